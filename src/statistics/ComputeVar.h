#pragma once

// Case variables made from codings, without the window: for every case of the table's order and
// filter, how each chosen code was applied in the searched document variables (occurrence,
// frequency, words, rate per 1000 words), stored as one variable per code, as polynomial codes,
// as code names or as one compound text; or, in extraction mode, the coded material itself
// (text, rich text, a number or a date read from it), optionally deleting the coded text.
//
// Every value is computed before anything is written; the new variables and their values then
// go into the case table in one swap of its files (CaseTableChange), so a stopped or failed run
// changes nothing. Cases the filter hides keep the values they had in a replaced variable.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <functional>
#include <vector>

#include "platform/runtime/FormatSettings.h"

class TDM;

namespace CaseTableChange {
class TUndoSnapshot;
}

namespace ComputeVar {

enum TMeasure { cmOccurrence = 0, cmFrequency = 1, cmWordCount = 2, cmRate = 3 };
enum TOutput { okDichotomous, okNumeric, okPolynomial, okMultiString, okCompound };
enum TDataType { dtDocument, dtString, dtInteger, dtFloat, dtDate, dtDateTime };
enum TRemoveMarks { rmAllCodings, rmExtractionCodings, rmNoCoding };

// The measure list's texts; items 2 and 3 name pixels when only images are searched.
QStringList MeasureTexts(bool onlyImages);
QStringList DataTypeTexts();
inline const QString kMixedKinds = QStringLiteral("This analysis can't be performed on text and graphic data");

struct TOptions {
    bool extraction = false;
    int measure = cmOccurrence;
    int output = okPolynomial;
    QStringList codes;     // the checked codes, in dialog order
    QStringList allCodes;  // every code the list offers, for "VAR" names
    QStringList searched;  // the checked document and image variables, in list order
    bool prefixNaming = false;
    QString prefix = QStringLiteral("CODE");
    int nbVar = 3;
    bool ordered = false;
    // Extraction.
    int dataType = dtDocument;
    bool firstOnly = false;
    QString delimiter = QStringLiteral("; ");
    int stringSize = 50;
    int dateOrder = 0;  // 0 MDY, 1 DMY, 2 YMD
    int removeMarks = rmNoCoding;
    bool deleteText = false;
    // Words (or pixels) of each case are totalled also when the measure does not need them.
    bool countTotal = false;
    // Variables whose values each row carries as the user reads them (label, number, text).
    QStringList addedVariables;
};

// The longest prefix the edit keeps: 7 characters when several codes are checked, else 10.
int PrefixLimit(int checkedCodes);
// Whether OK and the preview may run.
bool CanRun(const TOptions& o);

struct TNaming {
    QStringList names;        // the new variables, in creation order
    QStringList definitions;  // their field definitions
    QStringList replaced;     // those that exist already (dropped and made again)
    int newCount = 0;
};
// The names and field definitions of a run; exists tells whether the case table has a field of
// that name (without regard to case).
TNaming BuildNames(const TOptions& o, const std::function<bool(const QString&)>& exists,
                   const QString& stringFieldType);

// The option lines logged with "VCO", each ended by CR LF.
QString CVInfo(const TOptions& o, const QString& measureText);
QString LogText(const TOptions& o, const QString& measureText, int newCount, int replacedCount);
// A list as the check lists show it: the items between "[" and "]", separated by ";".
QString ListText(const QStringList& items);
QStringList ListItems(const QString& text);

// What the pass reads of the project.
class TCaseSource {
public:
    virtual ~TCaseSource();
    // Makes each case of the table's order and filter current in turn (record, index, count);
    // visit returns false to stop.
    virtual void walk(const std::function<bool(quint32, int, int)>& visit) = 0;
    virtual QString caseDesc() = 0;
    virtual bool isImage(const QString& variable) = 0;
    // The stored rich text of a document variable of the current case.
    virtual QByteArray storedDocument(const QString& variable) = 0;
    // The area text of an image variable of the current case (header line, then one line per
    // area coding); empty when the case has no picture.
    virtual QString areaText(const QString& variable) { (void)variable; return QString(); }
    // Drops the codings the current user may not see.
    virtual void accessFilter(QStringList& names) { (void)names; }
    // Renames the codings of codes grouped under a virtual group to the group.
    virtual void groupFilter(QStringList& names) { (void)names; }
    // A variable's value in the current case as the user reads it: its value label, the number
    // with the variable's decimals, "(missing)", or the field's text.
    virtual QString variableText(const QString& variable) { (void)variable; return QString(); }
};

// The open project's case table as the pass reads it.
class TTableSource : public TCaseSource {
public:
    explicit TTableSource(TDM& dm);
    void walk(const std::function<bool(quint32, int, int)>& visit) override;
    QString caseDesc() override { return desc ? desc() : QString(); }
    bool isImage(const QString& variable) override;
    QByteArray storedDocument(const QString& variable) override;
    QString areaText(const QString& variable) override;
    void accessFilter(QStringList& names) override {
        if (access) access(names);
    }
    void groupFilter(QStringList& names) override {
        if (groups) groups(names);
    }
    QString variableText(const QString& variable) override;

    std::function<QString()> desc;
    std::function<void(QStringList&)> access;
    std::function<void(QStringList&)> groups;
    std::function<bool(const QString&)> imageVariable;

private:
    TDM& dm_;
};

// The result of the pass: one row per visited case.
struct TCaseRow {
    quint32 record = 0;
    QString desc;
    QVector<QVariant> values;  // one per new variable, as stored
    QStringList cells;         // one per new variable, as the preview shows them
    QStringList added;         // the added variables' texts
    qint64 total = 0;          // words (or pixels) of the searched documents
    int codings = 0;           // codings the user may see in them
    // Documents whose coded text was deleted, with their new rich text.
    std::vector<std::pair<QString, QByteArray>> rewritten;
};
struct TPassResult {
    std::vector<TCaseRow> rows;
    int maxFound = 0;  // the most codes found in one case (counting outputs)
    bool stopped = false;
};

// Runs the pass. forRun: values for the case table (and the coded text deleted, when asked);
// otherwise the preview's cells only. progress gets the percentage of cases; false stops.
TPassResult ComputeRows(const TOptions& o, TCaseSource& source, bool forRun,
                        const kv::rt::TFormatSettings& fs = kv::rt::SystemFormatSettings(),
                        const std::function<bool(int)>& progress = {});

// The first number a text holds, as extraction reads it.
double NumberOfText(const QString& text, const kv::rt::TFormatSettings& fs);

enum TRunResult { rrDone, rrMixedKinds, rrTooMany, rrDeclined, rrNothing, rrStopped, rrFailed };
struct TRunOutcome {
    TRunResult result = rrDone;
    TNaming naming;
    int maxFound = 0;
    bool warned = false;  // the warning on too many codes was shown
};

// The whole run: checks, confirmation, "VCO" log entry, the one change of the case table,
// descriptions and value labels. warningShown is the dialog's flag (kept while the program
// runs); undo receives the files as they were before the change.
TRunOutcome Run(TDM& dm, TCaseSource& source, const TOptions& o, const QString& measureText, bool& warningShown,
                CaseTableChange::TUndoSnapshot* undo = nullptr,
                const kv::rt::TFormatSettings& fs = kv::rt::SystemFormatSettings(),
                const std::function<bool(int)>& progress = {});

}  // namespace ComputeVar
