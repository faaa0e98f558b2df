#pragma once

// Coding by variable without the window: one pass over the cases counts the codings of the
// listed codes per value of a tabulating variable (or per case, per combination of two
// variables, or per date period), builds the crosstab as the grid shows it, the per-case data
// lines the association statistics read back, and the statistic columns.

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>

#include "platform/runtime/FormatSettings.h"
#include "statistics/CodeFreqStats.h"
#include "statistics/Pmat3.h"

class TDatePeriods;

namespace CodeFreq {

enum TCountMeasure { cmOccurrence = 0, cmFrequency = 1, cmWordCount = 2, cmPercentWords = 3 };
enum TDisplay { dmCount = 0, dmRowPercent, dmColumnPercent, dmTotalPercent, dmColumnCase, dmDocument, dmResidual };
enum TTabMode { tmVariable = 0, tmCases, tmCombine };

// The texts of the lists, by index.
QStringList CountTexts(bool imageVars, bool mixed);
// The display list for a count measure; residual items are added by the caller when wanted.
QStringList DisplayTexts(int countMeasure, bool severalDocVars);
inline const QString kStandardizedResidual = QStringLiteral("Standardized Residual");
inline const QString kAdjustedResidual = QStringLiteral("Adjusted Residual");
// The display a list text stands for.
TDisplay DisplayOfText(const QString& text);
// The statistic list for a count measure ("Chi-square" only for code occurrence).
QStringList StatTexts(int countMeasure);

// Separator between the two labels of a combination.
inline const QString kCombineSep = QString(QChar(0x00A0)) + u'&' + QChar(0x00A0);

// One document of a case as the pass needs it.
struct CaseDocument {
    bool isImage = false;
    // Text: the stored text holds at least one bookmark.
    bool hasBookmarks = false;
    // The coding names the current user may see, grouped codes already renamed to their group.
    QStringList codings;
    // Words of the document (text) or thousands of pixels (image); only for word measures.
    double total = 0;
    // Word measures: the words each code covers in a text document (overlaps once), by code
    // folded to lower case; the pixel area of each coding of an image, by coding name.
    QHash<QString, double> coveredWords;
    QHash<QString, double> codingPixels;
};

// What the pass reads of the project. walk makes each case current in turn and restores the
// current case afterwards.
class CrosstabSource {
public:
    virtual ~CrosstabSource();
    virtual void walk(const std::function<bool(quint32 record, int index, int count)>& visit) = 0;
    virtual bool inGridView() { return true; }
    // The text of a variable in the current case; false when the value is missing (null, a
    // declared missing value, the missing number, an empty text).
    virtual bool value(const QString& variable, QString& text) = 0;
    // The text a value key is shown by (its label when it has one).
    virtual QString valueOrLabel(const QString& variable, const QString& key) { return key.isEmpty() ? variable : key; }
    virtual QString caseDesc() = 0;
    // A document variable of the current case; wordMeasure asks for totals and covered words.
    virtual CaseDocument document(const QString& variable, bool wordMeasure) = 0;
};

struct CrosstabOptions {
    QStringList docVars;  // the ticked document variables, in list order
    QStringList codes;    // the listed codes, in list order
    bool allCodes = true;
    int mode = tmVariable;
    QString var1, var2;   // the tabulating variable(s)
    bool isDate1 = false, isDate2 = false;
    const TDatePeriods* periods = nullptr;  // date grouping, when a variable is a date
    int countMeasure = cmFrequency;
    TDisplay display = dmCount;
    int precision = 1;
    kv::rt::TFormatSettings formatSettings = kv::rt::SystemFormatSettings();
    std::function<bool(int percent)> progress;  // at most every 200 ms; false stops
};

struct CrosstabResult {
    // Row 0: "" then the column headers; column 0: the row labels.
    QVector<QStringList> grid;
    std::shared_ptr<VMatrix> crossMatrix;  // rows x value columns, before the display transform
    QStringList inclusionList;             // row labels
    QStringList tempValue;                 // header of every value met, dropped ones included
    int nbCrossCols = 0;
    QStringList columnKeys;                // value key of each column, in column order
    QVector<quint32> columnRecords;        // "<cases>": the record of each column
    QVector<int> columnCases, columnDocs;  // counters of each column's value
    QVector<double> columnTotals;          // words or thousands of pixels of each column
    QStringList dataLines;                 // the lines of the per-case data file
    int casesRead = 0;
    bool stopped = false;
    QStringList errors;                    // "Error 12 at ...", "Error 13 at ..."
};

CrosstabResult RunCrosstab(const CrosstabOptions& options, CrosstabSource& source);

// The value key of the source's current case as a run tabulates it (a date as its period, a
// combination as two values joined by a TAB); false when a missing value leaves the case out, and
// always for a tabulation by case, whose key is the record number.
bool CaseKey(const CrosstabOptions& options, CrosstabSource& source, QString& key);
// The column header a value key is shown by.
QString KeyHeader(const CrosstabOptions& options, CrosstabSource& source, const QString& key);

// Re-applies a display to the counts of a result (the grid's cells are rewritten).
void ApplyDisplay(CrosstabResult& result, int countMeasure, TDisplay display, int precision,
                  const kv::rt::TFormatSettings& fs = kv::rt::SystemFormatSettings());

// The statistic columns: appends "statistic text" and "P value" to the grid (columns k+1,
// k+2) from the per-case data lines. listedCodes are the codes the data lines hold, in order.
// refused is set when the F-test meets more than 254 value columns; nothing is added then.
// progress gets the caption of the step ("Computing statistics" while the values are gathered,
// "Computing" while the rows are computed) and the percentage done: at each step's start, then
// at most every 200 ms.
void AddStatistic(QVector<QStringList>& grid, int nbCrossCols, int statKind, const QString& statText, bool twoTails,
                  const QStringList& dataLines, const QStringList& listedCodes, bool* refused = nullptr,
                  const kv::rt::TFormatSettings& fs = kv::rt::SystemFormatSettings(),
                  const std::function<void(const QString&, double)>& progress = {});

// The option text of a run ("ACV" log entry, report description).
struct CVOptions {
    QString memoList, codes, varList, count, statistic, display;
    bool tailsShown = false;
    bool oneTail = false;
};
QString CVInfo(const CVOptions& o);

// Saved query of type "V": eight fields joined by character 30, and back.
struct SavedQuery {
    QString memoList;
    bool selected = false;
    QString codesList;
    QString varList;
    int count = 0, display = 0, stat = 0;
    bool oneTail = false;
};
QString SavedQueryContent(const SavedQuery& q);
// False when the content has not the eight fields; q keeps what could not be read.
bool QueryFromContent(const QString& content, SavedQuery& q);

}  // namespace CodeFreq
