#pragma once

#include <QString>
#include <QStringList>

// The engines, the table of models with their context sizes and prices, and what the estimate
// caption and the context label say about a request's size.
namespace AIModels {

// Engine names in the order the settings list shows them; "Ollama" is the local server.
QStringList OnlineEngines();
// The client's service number of an engine name; -1 for an unknown name.
int ServiceNumber(const QString& engine);

// The model table: a header row, one row per model (TAB-separated), empty lines between engines.
class TModelTable {
public:
    TModelTable();
    static QStringList BuiltIn();
    // Reads the file when it exists, else writes the built-in table to it. False when the file
    // exists and cannot be read (the built-in table stays in use).
    bool LoadOrWrite(const QString& fileName);
    const QStringList& rows() const { return rows_; }
    void setRows(const QStringList& rows) { rows_ = rows; }

    // "Default" and then the engine's models in table order.
    QStringList ModelsFor(const QString& engine) const;
    // The link text of the engine's "key" row; empty when none.
    QString KeyLink(const QString& engine) const;
    // The row of the model ("Default": the engine's row marked "Y"); empty when none.
    QString FindRow(const QString& engine, const QString& model) const;

private:
    QStringList rows_;
};

struct TPricing {
    double inputPrice = 0, outputPrice = 0;
    QString contextText;  // as shown in the label, "/" replaced
    int contextSize = 64;  // thousands of tokens
    enum Level { Fine, Warning, Error } level = Fine;
    QString label, hint;
};

// Prices and context of a model and the label for a request of maxSize estimated tokens.
TPricing GetModelPricing(const TModelTable& table, const QString& engine, const QString& model, int maxSize);
// "AI Query - Prompt tokens ≈ ..." with the cost of the prompt and the output price ratio.
QString EstimateCaption(qint64 tokens, double inputPrice, double outputPrice);

// The warning shown when the computer falls short for a local model; empty when it does not.
QString HardwareWarning(bool goodGraphics, bool goodMemory, bool goodProcessors);

// This computer's graphics memory (MB, the largest adapter's; 0 when unknown), total memory
// (GB, rounded) and logical processors, and the warning they call for.
struct THardware {
    qint64 graphicsMB = 0;
    int memoryGB = 0;
    int processors = 0;
};
THardware DetectHardware();
QString CheckIfGoodForOllama();

}  // namespace AIModels
