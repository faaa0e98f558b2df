#pragma once

// Printing documents as they look in the main window: the view (and the coding margin beside it)
// copied screen by screen into a tall strip, cut into pages at blank pixel rows, each page
// stretched onto the printable rectangle under an optional header line; memos of codings as
// numbered notes under each document or in one closing "Notes" section.

#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVector>

namespace PrintDocFrm {

// The settings of section [PRINTING] of the program settings.
struct TPrintDocSettings {
    bool codeMarks = true;
    bool documentOnly = true;  // "Current case", else "All cases"
    int margin = 0;            // 0 small, 1 normal, 2 wide
    bool header = true, caseDesc = true, date = true, pageNo = true;
    bool footnote = false, endnote = false;
};
TPrintDocSettings LoadPrintDocSettings();
void SavePrintDocSettings(const TPrintDocSettings& settings);

struct TPrintArea {
    QRect rect;            // the printable rectangle, header excluded (printer pixels)
    int headerHeight = 0;  // printer pixels
    double ratio = 0;      // height / width of the printable rectangle
};
// The printable area of a page of that size at that resolution.
TPrintArea PreparePrinter(int pageWidth, int pageHeight, int dpiX, int dpiY, int marginIndex, bool header);

// The row a page cut at bottom moves to: from bottom upwards over (bottom - top) / 20 + 1 rows,
// the first row whose pixels all equal their left neighbour; without one, the lowest row with
// the fewest changes (fewer than 2000). bottom itself when it lies past the strip.
int FindPageBreak(const QImage& strip, int top, int bottom);

// The strip's height without its trailing white rows: from 16 rows above the bottom upwards,
// the first row holding anything not white, plus 15.
int TrimEnd(const QImage& strip, int height);

// Appends a capture below the strip's first height rows, dropping the overlap rows at the
// capture's top that the strip already shows; the strip grows as needed.
void JoinBitmap(QImage& strip, int& height, const QImage& capture, int overlap);

// The note lines of one coding's memo: the memo split into its texts (memos of several types are
// separated by character 31), trailing line breaks removed, blank ones dropped; each line is
// number TAB label ": " TAB text.
QStringList NoteLines(int number, const QString& memo, const QString& label);

// The notes as rich text: one paragraph per note line with a hanging indent of 400 twips, the
// first line of a number as number ")" TAB, later lines of it as TAB; the label bold, the text
// regular, in Tahoma 9.
QString NotesHtml(const QStringList& noteLines);

}  // namespace PrintDocFrm
