#pragma once

// Printing the codebook, laid out without a printer: every category and code on its own line,
// indented by level with a small picture in front, optional description and keyword lines, in
// up to seven columns per page with an optional title and footer. The layout is a list of
// drawing steps in printer pixels that the print dialog paints page by page.

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

namespace codebook {
class CodeTreeModel;
}

namespace PrintTree {

// The settings of section [Printing] of the project options file.
struct TPrintSettings {
    QString titleText;  // "Codebook of %s" with the project's name unless set
    int fontSize = 8;   // 3 to 20
    int columns = 2;    // 1 to 7
    bool title = false, footer = true, filename = true, pageNumber = true, date = true;
    bool pageBreak = false, splitCat = false, description = false, keywords = false;
};
// Read and written in the project options file; the title as UTF-8 text.
TPrintSettings LoadPrintSettings(const QString& projectName);
void SavePrintSettings(const TPrintSettings& settings);

// The fonts text is measured and drawn in.
enum class TFontKind { Regular, Bold, Italic, Title, Footer };

// What the layout needs to know of the printer.
struct TPage {
    int width = 0, height = 0;  // printer pixels
    int ppiw = 0, ppih = 0;     // pixels per inch, horizontally and vertically
    int physicalTop = 0;        // the printer's physical top offset
    std::function<int(const QString&, TFontKind)> textWidth;
    std::function<int(const QString&, TFontKind)> textHeight;
};

// round(x): to the nearest integer, an exact half to the even neighbour.
int Round(double x);

struct TLayoutValues {
    int m = 0;             // margin
    int columnWidth = 0;   // W
    int indent = 0;        // I, the width of "TTT"
    int h = 0;             // the height of "QWq"
    int top = 0;
    int topMargin = 0;
    int rowsPerColumn = 0;
    double lineStep = 0;   // inches
};
TLayoutValues ComputeLayout(const TPage& page, const TPrintSettings& settings);
// x offset of column c (from 1).
int ColumnOffset(const TPage& page, const TLayoutValues& layout, int column, int columns);
// y of row k of a column.
int RowY(const TPage& page, const TLayoutValues& layout, int k);

// Cuts a line into pieces that fit the width: the longest start that fits; when the cut falls
// inside a word and a blank follows the first character, back to the last blank, but never to
// fewer than 10 characters. Pieces and the rest are trimmed.
QStringList FixDescription(const QString& line, int width, const std::function<int(const QString&)>& textWidth);

// The extra lines of a code: its description's lines when asked for and not blank, and
// "KEYWORDS: " with the keyword lines joined by ", " (a final "," removed) when asked for.
QStringList ExtraLines(const QString& description, const QString& keywords, const TPrintSettings& settings);

struct TDrawStep {
    enum Kind { Picture, Text, NewPage } kind = Text;
    int page = 1;
    int x = 0, y = 0;
    int side = 0;             // pictures: the square's side
    bool category = false;    // pictures: a category's picture, else a code's
    TFontKind font = TFontKind::Regular;
    QString text;
    bool rightAligned = false;  // x is where the text ends
    bool centred = false;       // x is the middle of the text
};

struct TCodebookLine {
    QString name;
    int level = 0;
    bool category = false;
    QString description, keywords;
};
// The code tree's items in tree order.
QVector<TCodebookLine> CodebookLines(const codebook::CodeTreeModel& tree);

// The whole job: every page's steps in order, a NewPage step between pages.
QVector<TDrawStep> LayoutCodebook(const QVector<TCodebookLine>& lines, const TPage& page,
                                  const TPrintSettings& settings, const QString& projectName,
                                  const QString& today);

}  // namespace PrintTree
