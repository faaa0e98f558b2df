#pragma once

// Coding frequency without its window: one pass over the cases counts, for every listed code, its
// codings, the cases that hold one, and on request the words and image pixels its codings cover,
// in the chosen document and image variables. The window shows the grid this builds.

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

namespace CodeList2 {

// Columns of the table.
enum TColumn {
    colCategory = 0, colCode, colDescription, colCount, colPctCodes, colCases, colPctCases,
    colWords, colPctWords, colPixels, colPctImage
};
QStringList Headers();

// One document or image variable of the current case as the pass reads it.
struct FreqDocument {
    bool isImage = false;
    // Text: the stored text holds at least one bookmark.
    bool hasBookmarks = false;
    // The coding names the current user may see, grouped codes already renamed to their group.
    QStringList codings;
    // Coverage only. Text: the words of the document and, by code folded to lower case, the
    // words its codings cover (overlaps once). Image: its size and, by folded code, the union of
    // its areas, both in thousands of pixels.
    double words = 0;
    QHash<QString, double> coveredWords;
    double imageK = 0;
    QHash<QString, double> codePixels;
};

class FreqSource {
public:
    virtual ~FreqSource();
    // Makes each case current in turn (the current case restored afterwards); visit returns
    // false to stop.
    virtual void walk(const std::function<bool(int index, int count)>& visit) = 0;
    // False for a case the grid filter leaves out.
    virtual bool inGridView() { return true; }
    virtual bool isImageVar(const QString& variable) = 0;
    virtual FreqDocument document(const QString& variable, bool isImage, bool coverage) = 0;
};

// A code row: its category path ("\" at top level), name and description.
struct CodeRow {
    QString category, code, description;
};

struct FreqOptions {
    QStringList docVars;  // ticked variables, in list order
    QVector<CodeRow> rows;
    bool coverage = false;
    std::function<void(int percent)> progress;  // at most every 100 ms
};

struct FreqResult {
    QVector<QStringList> grid;  // row 0 the headers; 7 columns, 9 with coverage, 11 with images too
    double codings = 0;         // T: every coding found, listed code or not
    int cases = 0;              // C: every case searched
    double words = 0;           // W: words of searched documents holding bookmarks
    double pixels = 0;          // P: thousands of pixels of every searched image
    bool anyText = false;
    bool anyGraphic = false;
    int errors = 0;             // cases whose reading failed part-way (the rest of the case skipped)
};

FreqResult RunCodeFrequency(const FreqOptions& options, FreqSource& source);

// "12.5%" for a share; the cell stays empty when the denominator is 0.
QString Percent(double value, double total);

// The option text logged with "ACF": "Search in:", "Codes:" and "Coverage" lines.
QString CVInfo(const QString& memoListText, const QString& codesText, bool coverage);
// The document variables of a logged option text: the first option line from its first "[" on.
QString LoggedMemoList(const QStringList& optionLines);

// The codes a retrieval of the selected rows asks for: "[" + each row's member codes joined by
// ";" + "]"; expand gives a code's members ("a;b;" for a group, the code itself otherwise).
QString RetrievalCodes(const QStringList& rowCodes, const std::function<QString(const QString&)>& expand);

}  // namespace CodeList2
