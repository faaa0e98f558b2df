#pragma once

// The files handed to the companion programs and the way they are started.
//
// The text-mining companion reads a temporary table "KVDTemp.dbf" (with its memo file), the
// value labels of its integer variables in "KVDTemp.VLB" and an options file "KVDTemp.LPJ", all
// in one work folder. Two kinds of table are written: one record per coded segment (CATEGORY,
// CODE, CASE, TEXTVAR, SEGMENT and copied case variables), and one record per row of a result
// grid (text columns as memo fields, every other column as an integer numbering its distinct
// values). The companions themselves are outside programs: they run only when the path the
// settings name (or the usual file in the program folder) is an executable file, started with
// an argument list and never through a shell.

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace textmining {

// "KVDTemp.dbf" in the folder (which ends with a separator).
QString HandOverTablePath(const QString& folder);
// Deletes the hand-over file set in the folder: the table, its memo file and value labels, and
// the options file too unless keepOptions.
void DeleteHandOverFiles(const QString& folder, bool keepOptions);

// --- Numbering shared by tables and value labels -----------------------------------------------

// The distinct names sorted without regard to case; of names that differ only in case the
// spelling met first is kept. A name's number is its position in this list, from 1.
QStringList NumberedNames(const QStringList& names);
// The 1-based number of name in a NumberedNames list (no regard to case); 0 when absent.
int NameNumber(const QStringList& numbered, const QString& name);
// One labelled variable of the value-label file: the header (name TAB count) and a line
// "value = 'label'" per label, from first upwards; with withRemain a first line "0 = 'Remain'"
// that the count includes.
QStringList ValueLabelSection(const QString& name, const QStringList& labels, bool withRemain = false);

// --- Result-grid hand-over ----------------------------------------------------------------------

// A string grid as the result windows show it: row 0 the titles, rows 1.. the data.
struct HandOverGrid {
    QList<QStringList> cells;  // cells[row][column]
    QList<int> widths;         // pixel width per column (missing: visible)
    QList<bool> hidden;        // hidden columns (missing: shown)
};

struct HandOverColumn {
    QString name;       // valid variable name made from the title
    int column = 0;     // grid column
    bool text = false;  // a text column (memo field) rather than a numbered variable
    QStringList values; // a variable's distinct values, sorted, first spelling kept
};

// The columns handed over, in column order: visible columns whose index is one of the two text
// columns, and every other visible column with at least 2 distinct values.
QList<HandOverColumn> GridHandOverColumns(const HandOverGrid& grid, int textColumn1, int textColumn2);
// The parameters behind the program: a blank, the quoted table path, a blank, each text
// column's name and a blank, "/ ", each variable's name and a blank.
QString GridHandOverParameters(const QString& tablePath, const QList<HandOverColumn>& columns);
// The value-label file of the grid table: each variable with its values, trimmed, as labels.
QStringList GridValueLabels(const QList<HandOverColumn>& columns);

struct HandOverResult {
    bool tableWritten = false;  // the table exists with its records
    int records = 0;
    QString error;              // why the table could not be written
    QString tablePath;
    QString parameters;         // for the grid hand-over
};

// Writes the grid's file set into folder (old table files deleted first, an options file left
// from an earlier run kept): the table and its value labels when the table can be created, then
// the options file with "Screen" and "From Numbrix" = false. The options keys are written also
// when the table cannot be.
HandOverResult WriteGridHandOver(const HandOverGrid& grid, int textColumn1, int textColumn2, const QString& folder,
                                 int screen);

// --- Coded-segment hand-over --------------------------------------------------------------------

enum class CopiedKind { Integer, Logical, Double, Date, DateTime, Other };

// A case variable copied into every record.
struct CopiedVariable {
    QString name;
    CopiedKind kind = CopiedKind::Other;
    QStringList labelLines;  // its value labels as the project keeps them ("1 = 'x'"); none: no section
};

struct SegmentRecord {
    int code = 0;             // number in the code list; 0 for the text outside the segments
    QString category;         // name of the code's category; empty: none
    QString caseDescription;
    int textVariable = 0;     // number in the list of document variables
    QString text;
    QStringList copied;       // one value (as text) per copied variable
};

struct SegmentHandOver {
    QStringList codes;          // the code list, in tree order (numbers 1..)
    QStringList categoryNames;  // every category name of the code tree (numbered by NumberedNames)
    QStringList textVariables;  // every listed document variable (numbers 1..)
    bool remainingText = false; // "Remain" labels for code and category 0
    QString caseWord = QStringLiteral("CASE");
    QList<CopiedVariable> copied;
    QList<SegmentRecord> records;
    bool legacyAnsi = false;    // value labels in the ANSI code page
};

// Writes the coded-segment file set into folder; records counts what was appended (0: nothing
// to hand over, or the table could not be created, with error set).
HandOverResult WriteSegmentHandOver(const SegmentHandOver& handOver, const QString& folder, int screen);

// The text-mining companion's parameters for the three choices: the table path quoted, then the
// text variables (or "SEGMENT / CODE CATEGORY" and the additional variables for a segment table),
// then " / " and the other variables when related to them.
QString CaseTableParameters(const QString& tablePath, const QStringList& textVariables,
                            const QStringList& otherVariables);
QString SegmentTableParameters(const QString& tablePath, const QStringList& additionalVariables);

// --- The content-analysis choices -----------------------------------------------------------------

// A check-list selection as one text: "[" + items joined by the delimiter + "]" ("[]" for none).
QString CheckListText(const QStringList& items, QChar delimiter);
// The items of such a text (none for "[]" or an empty text).
QStringList CheckListItems(const QString& text, QChar delimiter);

struct AnalysisChoice {
    QStringList textVariables;
    bool withVariables = false;
    QStringList otherVariables;
    // "Coded segments:" ("is" or, with isNot, "is not" the codes) rather than "All text ".
    bool codedSegments = false;
    bool isNot = false;
    QStringList codes;
    // "Assigned codes or category", with "Include category for remaining text".
    bool withCodes = false;
    bool remainingText = false;
};
// The command-log text of a content analysis: "Variables:", "Text to analyze:" (or "Coded
// segments:") and "In relation with:" lines, each label in bold, joined by CR LF; related to the
// codes, a fourth line says whether the remaining text is included.
QString AnalysisLogText(const AnalysisChoice& choice);
QString AnalysisLogText(const QStringList& textVariables, bool withVariables, const QStringList& otherVariables);
// The choices of a logged analysis; a text it cannot read gives no variables, related to nothing.
AnalysisChoice ReadAnalysisLog(const QString& logged);

// --- Starting the companions --------------------------------------------------------------------

enum class Companion { TextMining, Statistics };

// The companion's executable: the path that the program settings name ("COMPANIONS" /
// "Lexmetra" or "Numbrix"), else the usual file in the program folder. Empty when that is not an
// executable file: the companion is then neither started nor offered.
QString CompanionProgram(Companion companion);
// The hint shown on a companion's menu item when it cannot run.
QString CompanionMissingHint(Companion companion);
// Whether the installed version asks for an update before use.
bool TextMiningNeedsUpdate(double version);
bool StatisticsNeedsUpdate(double version);

}  // namespace textmining
