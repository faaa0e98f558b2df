#pragma once

// The coded-segments report of a coding retrieval, without the report window: every hit with its
// reference (case, code, coder, date, conditions, document variable, added variables) as a list
// of paragraphs, each with its indent, alignment, colour and style, which the window then writes
// one by one. Keeping the layout here lets its rules be checked paragraph by paragraph.

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

namespace ReportOptionsFrm {

// The switches of the coding report, kept in section "REPORT" of the program settings.
extern bool RO_CaseLabel, RO_DocVar, RO_CodeName, RO_Coder, RO_CodingDate, RO_Variables, RO_Comment,
    RO_Conditions, RO_ManyCodes, RO_ManyDocs, RO_GroupSegments, RO_Separator;
extern int RO_Layout;  // 0 reference then segment (indented), 1 segment then reference (flush right)
extern int RO_Color;   // colour of references, 0x00BBGGRR
inline constexpr int kDefaultRefColor = 13066243;

// Reads (and writes) the switches from (to) the settings file; a missing or unreadable file
// gives the defaults.
void LoadReportOptions(const QString& iniFile);
void SaveReportOptions(const QString& iniFile);
void ResetReportOptions();

}  // namespace ReportOptionsFrm

namespace CodingReport {

// One run of a reference line: a label (bold) or a value, both in the reference colour.
struct Run {
    QString text;
    bool label = false;
    bool operator==(const Run&) const = default;
};

struct Paragraph {
    enum Kind {
        Title,      // centred bold title, 12 points
        Text,       // text at an indent in a colour
        Reference,  // a new left-aligned paragraph made of runs
        RightReference,  // a new right-aligned paragraph made of runs
        Italic,     // italic text at an indent
        Picture,    // the coded area of hit row `row`, pasted into the paragraph before
    };
    Kind kind = Text;
    QString text;
    int indent = 0;  // twips
    int color = 0;   // 0x00BBGGRR, for Text
    QVector<Run> runs;
    int row = 0;     // Picture: the hit row
    bool operator==(const Paragraph&) const = default;
};

// The report's options and the hit list it reads.
struct Input {
    QString title;        // the option string of the pass, bold marks removed
    QStringList header;   // the hit grid's titles
    QVector<QStringList> rows;  // hit rows 1..n, ungrouped
    int locatorColumn = 12;
    int firstAddedColumn = 11;  // the first added variable's column
    int addedCount = 0;
    bool conditionsShown = false;
    int codesChecked = 1;       // codes checked in the Codes list
    int docVarsChecked = 1;     // document variables checked
    int projectDocVars = 1;     // document variables of the project
    QChar paragraphMark = QChar(0x00B6);
    // The code's colour, 255 (red) when it has none; and whether a document variable holds images.
    std::function<int(const QString& code)> codeColor;
    std::function<bool(const QString& variable)> isImageVar;
};

// The reference key of row r (from 0) that consecutive rows are compared by.
QString HeaderText(const Input& in, int r);
// A hit's cleaned text back in paragraphs: runs of paragraph marks reduced to one, each then two
// line feeds.
QString RestoreReturns(const QString& text, QChar paragraphMark);
// The report, with the report switches as they stand.
QVector<Paragraph> BuildReport(const Input& in);

}  // namespace CodingReport
