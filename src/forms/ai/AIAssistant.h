#pragma once

#include <QObject>
#include <QStringList>
#include <QPair>
#include <QVector>

#include <functional>
#include <memory>

#include "ai/AIEngine.h"
#include "ai/AIServiceList.h"
#include "ai/AITransform.h"
#include "ai/CodingPreview.h"
#include "forms/ai/AIUsageFrm.h"

class QDialog;
class QMenu;
class QTableView;
class QWidget;
class TAdsTable;
class TAIKeyStore;
class TAIPromptDlg;
class TAIProjectSettingsDlg;
class TAPIKeySettings;
class TAIDocTransformDlg;
class TAIQuestionsDlg;
class TAIScriptSelectionDlg;
class TCodingPreviewDlg;
class TDM;
struct TExtractPort;

namespace codebook {
class Codebook;
}

namespace services {
class GridOutput;
class ProjectContext;
class ReportPages;
class SavedQueries;
class StatusLine;
class TableChart;
}

namespace AIOpenEnded {
struct Response;
}

// What the AI coding of open-ended answers works on: the open project's case table and
// codebook, the document variables, and the main window's steps around a bulk change.
struct TOpenEndedPort {
    TAdsTable* table = nullptr;
    codebook::Codebook* codebook = nullptr;
    QStringList variables;   // the document variables
    QString currentVariable;
    QString coder;           // the current coder
    int* hue = nullptr;      // the hue of new categories
    std::function<void()> saveModifications;  // the shown document reaches the table first
    std::function<void()> afterApply;         // code trees, document and marks shown again
    std::function<void(const QString& code, const QString& options, const QString& details, int category)> keepLog;
};

// What the text transformation works on: the data module of the open project (its case table,
// variables and command log), the text variables, and the main window's steps around a change.
struct TTransformPort {
    TDM* dm = nullptr;
    QStringList textVariables;  // string and document variables, in field order
    std::function<void()> saveModifications;  // the shown document reaches the table first
    std::function<void()> afterStore;         // the case and the variables shown again
};

struct TSentimentPort;  // forms/ai/AISentimentPort.h

// The AI windows of the program and what they share: the service list, the key store, the
// request engine with its AI Query dialog, and the settings and usage windows. The main window
// owns one and reaches every AI command through it.
class TAIAssistant : public QObject {
    Q_OBJECT
public:
    // The shared services the AI windows use.
    struct Services {
        services::GridOutput& grid;        // save, print, report of a table
        services::ReportPages& report;     // the result editor's answers
        services::ProjectContext& project;  // the open project's name
        services::StatusLine& status;      // the engine's state
        services::TableChart& chart;       // the bar chart of an item table
        services::SavedQueries& queries;   // the table query's saved queries
    };
    TAIAssistant(QWidget* window, const Services& services);
    ~TAIAssistant() override;

    // Runs every modal window of the AI commands; tests put their own in place.
    std::function<int(QDialog*)> execDialog;
    // Pops up a menu of commands under a button and returns the tag of the one chosen, 0 when
    // none was (the table query's menu); tests choose without a menu.
    std::function<int(QMenu* menu, QWidget* button)> chooseFromMenu;
    // Asks the user for a question with the history of a purpose ("AI Assistant", "AI Custom
    // Queries", "AI Table Question"); empty when cancelled.
    std::function<QString(const QString& purpose)> askQuestion;

    TAIEngine& engine() { return *engine_; }
    TAIServiceList& services() { return services_; }
    TAIKeyStore& keys() { return *keys_; }
    TAIPromptDlg& promptDlg() { return *prompt_; }
    TAIQuestionsDlg& questionsDlg();
    TAIProjectSettingsDlg& projectSettings();
    TAPIKeySettings& keySettings();

    // True when an engine can be used; otherwise says what to set up and offers the settings.
    bool CheckIfAnyAIService();
    // True when an engine can be used, asking nothing.
    bool HasAIService();
    // File > AI Setup.
    void EngineSettings();
    void ProjectSettings();
    void Usage();
    // Help > "AI Assistant...": one free question.
    void Assistant();
    // "Run an AI Query on the table below": its menu under the button, then a row filter the
    // answer drives, a question about the rows as a whole or one answer per row, or every row
    // shown again. The rows' text is in the column titled "Text", or in column colNo when above 0.
    void TableQuery(QTableView* grid, const QString& caption, QWidget* button = nullptr, int colNo = -1);
    // Edit > "AI Assist": a summary, a bullet-point summary or the answer to a question about the
    // whole text of the document shown (task: AITableQuery::DocTask).
    void DocumentQuery(int task, const QString& documentText);
    // Variables > AI Operations > "Extract / Summarize...": passages about a subject, or a
    // summary, of one document variable, for the current case (shown) or every case (stored).
    void Extract(const TExtractPort& port);
    // The AI text extractor: the elements of information the user lists, asked of every case's
    // document; the collected answers are shown.
    void TextExtractor(const TExtractPort& port);
    // The extractor's blocks: a line "<record>" TAB text (line breaks as U+2020) per document; a
    // block is closed when its text plus the last document's passes 1,000 characters or it holds
    // 100 lines.
    static QStringList ExtractorBlocks(const QVector<QPair<qint64, QString>>& documents);
    static QString ExtractorInstruction(const QString& elements);
    // Analyze > AI Analysis scripts > "Open-Ended Analysis && Codings...".
    void OpenEnded(const TOpenEndedPort& port);
    // Analyze > AI Analysis scripts > "Case and Feature-Level Sentiment...".
    void Sentiment(const TSentimentPort& port);
    // Removes again the codes and codings the last apply of an AI coding made; false when there
    // is none to undo.
    bool UndoOpenEnded(const TOpenEndedPort& port);
    // Variables > "Analyse / Transform...": the text transformation. Its dialog keeps its
    // choices for the program's run.
    void Transform(const TTransformPort& port);
    // Variables > AI Operations > "Select/Edit/Create Data Scripts...".
    void SelectScripts();
    // Puts back the values the last transformation stored; false when there is none to undo.
    bool UndoTransform(const TTransformPort& port);
    // The project's AI options are loaded again (a project was opened).
    void ProjectOpened();

private:
    int runModal(QDialog* dialog);
    void refreshServices();
    // The two ways of the text transformation: the answer for the case shown, or every case
    // numbered, sent and its answers stored. True closes the dialog.
    bool transformCurrentCase(const TTransformPort& port, const AIScriptFiles::ScriptType& task,
                              const QStringList& variables);
    bool transformAllCases(const TTransformPort& port, const AIScriptFiles::ScriptType& task, const QStringList& variables,
                           int output, const QString& newName, const QString& what);

    // Steps the open-ended coding and the sentiment analysis share.
    // The answers of a document variable, read under the progress window. False when the run
    // is not to go on: nothing was read (which is said), or Stop was pressed and the answers read
    // so far are not to be used.
    bool collectAnswers(const TOpenEndedPort& port, const QString& variable, bool uncodedOnly, bool goOnWhenStopped,
                        QVector<AIOpenEnded::Response>& responses);
    // The preview's chart and table commands and its model operations (refinement, stability).
    void wirePreview(TCodingPreviewDlg& dialog, AIOpenEnded::TCodingPreview& preview);
    // The preview's "Apply": apply codes the documents with the request it is handed; what it did
    // is kept for the undo and written to the command log under logTitle. False when it failed.
    bool applyCodings(const TOpenEndedPort& port, const QString& variable, const QString& logTitle,
                      const std::function<AIOpenEnded::ApplyRecord(const AIOpenEnded::ApplyRequest&)>& apply);

    QWidget* window_;
    Services shared_;
    // The table buttons of the AI windows, on the shared grid output.
    TAIUsageDlg::TableCommands table_;
    TRealClock clock_;
    TAIServiceList services_;
    std::unique_ptr<TAIKeyStore> keys_;
    std::unique_ptr<TAIEngine> engine_;
    TAIPromptDlg* prompt_ = nullptr;
    AIOpenEnded::ApplyRecord lastCoding_;
    bool hasLastCoding_ = false;
    TAIDocTransformDlg* transform_ = nullptr;
    TAIQuestionsDlg* questions_ = nullptr;
    TAIScriptSelectionDlg* scripts_ = nullptr;
    AITransform::StoreRecord lastTransform_;
    bool hasLastTransform_ = false;
    TAIProjectSettingsDlg* projectSettings_ = nullptr;
    TAPIKeySettings* keySettings_ = nullptr;
};

// The text of a grid's shown rows, TAB-separated under its column titles, for a model to read.
QString GridAsText(QTableView* grid);
