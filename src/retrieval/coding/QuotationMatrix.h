#pragma once

// The quotation matrix without the window: one row per code and one column per case (or per
// column of a crosstab), each cell a rich-text document collecting the coded passages of its code
// in the documents of its case, with memos, coder stamps and closing lines naming the case's
// added variables. Also the settings of the project's [QUOTATION] section, the column limit,
// transposing, and the check of the integer input box.

#include <QString>
#include <QStringList>
#include <QTextDocument>
#include <QVector>

#include <functional>
#include <memory>

#include "platform/runtime/FormatSettings.h"
#include "retrieval/coding/CodingRetrieval.h"

namespace FrameworkFrm {

enum Content { CodedText = 0, CodedTextAndMemos, CodedTextIfMemos, CommentsOnly };
const QStringList& ContentTexts();
enum Separator { EmptyLine = 0, CoderInfo, StringSeparator };

// The dialog's stored choices ([QUOTATION] of the project options file).
struct QuotationSettings {
    QString codes;             // "Codes": check-list text, empty for "All"
    QString addedVars = QStringLiteral("[]");
    bool caseDescriptor = true;
    int content = CodedText;
    int memoType = 0;          // 0 "Any", 1 to 6 the memo types 0 to 5
    bool quote = false;
    bool memoLabels = false;
    bool memoColor = false;
    QString fontName = QStringLiteral("Tahoma");
    int fontSize = 8;
    int separator = StringSeparator;
    QString stringSeparator = QStringLiteral("[...]");
    bool removeEmpty = false;
    int maximum = 20;
};
// Reads the section (missing keys take the defaults above).
QuotationSettings LoadQuotationSettings();
// Writes every key; "Codes" only when withCodes (the crosstab leaves it alone).
void SaveQuotationSettings(const QuotationSettings& s, bool withCodes);

// Every "[" and "]" made ";", so that each listed name stands between two ";".
QString WithSemiColumns(const QString& text);
// Whether a name is listed in such a text, compared whole.
bool NameListed(const QString& semiText, const QString& name);

// The column limit: up to 250 columns go on, up to 1000 ask first, more only when empty rows and
// columns are removed. Asks and tells through the user-interface services; false ends the command.
inline constexpr int kAskColumns = 250, kMaxColumns = 1000;
QString TooManyQuestion();
QString TooManyMessage();
QString StoppedMessage();
bool RunEvenIfTooBig(int n, bool removeEmpty);

// One cell: its document (none while it is empty), the number of excerpts that reached it and
// its memo with the memo's type.
struct Cell {
    std::shared_ptr<QTextDocument> doc;
    int count = 0;
    QString memo;
    int memoType = 0;
    bool empty() const { return !doc || doc->isEmpty(); }
    QString text() const { return doc ? doc->toPlainText() : QString(); }
};

struct Matrix {
    QStringList rowHeaders;    // codes
    QStringList columnHeaders; // case descriptions or crosstab headers
    QVector<QVector<Cell>> cells;  // [row][column]
    bool stopped = false;      // the 1000-column stop
    int rows() const { return int(rowHeaders.size()); }
    int columns() const { return int(columnHeaders.size()); }
};

// Rows become columns, with every cell's document and memo.
void Transpose(Matrix& m);

struct BuildInput {
    QStringList codes;      // the rows
    QStringList docVars;
    QStringList addedVars;
    QuotationSettings settings;
    int memoType = -1;      // -1 "Any", else 0 to 5
    bool crosstab = false;
    // Crosstab: the column headers and keys; columnKey gives the current case's key.
    QStringList columnHeaders, columnKeys;
    std::function<QString()> columnKey;
    int caseCount = 0;      // the cases the walk will visit (the menu's columns)
    QStringList virtualGroups;  // "code<TAB>group"
    QStringList memoLabels;     // the six memo-type labels
    kv::rt::TFormatSettings formatSettings = kv::rt::SystemFormatSettings();
    // "Reading Data - case" and the percentage; false stops.
    std::function<bool(const QString& text, int percent)> progress;
};

// Builds the matrix by walking the cases of the source. The 1000-column stop is told through
// the user-interface services.
Matrix BuildMatrix(const BuildInput& in, CodeRetrievalFrm::RetrievalSource& source);

// The integer input box's check of its text on OK.
enum class InputCheck { Ok, OutOfRange, Invalid };
InputCheck CheckIntegerInput(const QString& text, int minimum, int maximum, int& value);
QString RangeMessage(int minimum, int maximum);

}  // namespace FrameworkFrm
