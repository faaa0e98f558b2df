/*
 * Does the image and text work of printing from screen captures. JoinBitmap stacks captures into
 * one strip, TrimEnd finds where its content ends, FindPageBreak moves a cut to a quiet pixel row,
 * and PreparePrinter gives the rectangle and ratio of a page. The strip can have more rows than
 * are filled, so the filled height is passed beside the image. For memos, NoteLines makes
 * tab-separated lines whose three fields NotesHtml takes apart again, so both must agree on that
 * form.
 */
#include "document/PrintDoc.h"

#include <algorithm>
#include <cmath>

#include <QPainter>

#include "core/KMiscOptions.h"

namespace PrintDocFrm {

namespace {

const QString kSection = QStringLiteral("PRINTING");

// Halves go to the even neighbour in the default rounding mode: 2.5 becomes 2, where std::round
// would give 3.
int round(double x) {
    return int(std::nearbyint(x));
}

// Reads the row as 32-bit pixels, so the image must be in such a format; JoinBitmap creates its
// strips as RGB32. The mask leaves the alpha byte out of the comparison.
bool rowIsWhite(const QImage& image, int y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x)
        if ((row[x] & 0xFFFFFF) != 0xFFFFFF) return false;
    return true;
}

// A row of one colour counts 0 whatever the colour, so a page can also be cut inside a shaded
// area. Needs 32-bit pixels, as rowIsWhite does.
int changesInRow(const QImage& image, int y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    int changes = 0;
    for (int x = 1; x < image.width(); ++x)
        if ((row[x] & 0xFFFFFF) != (row[x - 1] & 0xFFFFFF)) ++changes;
    return changes;
}

QString escaped(const QString& s) {
    return s.toHtmlEscaped();
}

}  // namespace

TPrintDocSettings LoadPrintDocSettings() {
    using KMisc::GetProgramOption;
    TPrintDocSettings s;
    s.codeMarks = GetProgramOption(kSection, QStringLiteral("Codemarks"), true);
    s.documentOnly = GetProgramOption(kSection, QStringLiteral("Document only"), true);
    // The clamp keeps a stored value outside 0 to 2 from reaching the settings.
    s.margin = std::clamp(GetProgramOption(kSection, QStringLiteral("Margin"), 0), 0, 2);
    s.header = GetProgramOption(kSection, QStringLiteral("Header"), true);
    s.caseDesc = GetProgramOption(kSection, QStringLiteral("Case descriptor"), true);
    s.date = GetProgramOption(kSection, QStringLiteral("Date"), true);
    s.pageNo = GetProgramOption(kSection, QStringLiteral("Page no"), true);
    s.footnote = GetProgramOption(kSection, QStringLiteral("Footnote"), false);
    s.endnote = GetProgramOption(kSection, QStringLiteral("Endnote"), false);
    return s;
}

void SavePrintDocSettings(const TPrintDocSettings& s) {
    using KMisc::SetProgramOption;
    // The names must match those in LoadPrintDocSettings, or a saved setting would come back as
    // its default.
    SetProgramOption(kSection, QStringLiteral("Codemarks"), s.codeMarks);
    SetProgramOption(kSection, QStringLiteral("Document only"), s.documentOnly);
    SetProgramOption(kSection, QStringLiteral("Margin"), s.margin);
    SetProgramOption(kSection, QStringLiteral("Header"), s.header);
    SetProgramOption(kSection, QStringLiteral("Case descriptor"), s.caseDesc);
    SetProgramOption(kSection, QStringLiteral("Date"), s.date);
    SetProgramOption(kSection, QStringLiteral("Page no"), s.pageNo);
    SetProgramOption(kSection, QStringLiteral("Footnote"), s.footnote);
    SetProgramOption(kSection, QStringLiteral("Endnote"), s.endnote);
}

// For 2550 x 3300 pixels at 300 dpi, margin 1 and a header, the margins are 210 and the header 90.
// The rectangle then starts at (210, 300) and is 2130 wide and 2790 high, a ratio of about 1.31. A
// page with no width left gets ratio 0 instead of a division by zero.
TPrintArea PreparePrinter(int pageWidth, int pageHeight, int dpiX, int dpiY, int marginIndex, bool header) {
    static const double inches[] = {0.354331, 0.7, 1.0};
    const double inch = inches[std::clamp(marginIndex, 0, 2)];
    TPrintArea a;
    a.headerHeight = header ? round(0.3 * dpiY) : 0;
    const int mx = round(inch * dpiX);
    const int my = round(inch * dpiY);
    a.rect = QRect(QPoint(mx, my + a.headerHeight), QPoint(pageWidth - mx - 1, pageHeight - my - 1));
    const int width = pageWidth - 2 * mx;
    const int height = pageHeight - my - (my + a.headerHeight);
    a.ratio = width > 0 ? double(height) / width : 0;
    return a;
}

int FindPageBreak(const QImage& strip, int top, int bottom) {
    if (bottom >= strip.height() || bottom <= top) return bottom;
    const int rows = (bottom - top) / 20 + 1;
    int best = -1, fewest = 2000;
    // With top 0 and bottom 1000 this tries 51 rows, 1000 up to 950. Staying below top means that
    // a cut found here moves the page start forward.
    for (int y = bottom; y > bottom - rows && y > top; --y) {
        const int changes = changesInRow(strip, y);
        if (changes == 0) return y;
        // The strict comparison keeps the lower of two equally busy rows, which leaves more on the
        // page.
        if (changes < fewest) {
            fewest = changes;
            best = y;
        }
    }
    return best >= 0 ? best : bottom;
}

// With the last ink in row 700 of 1000 the result is 715. A strip found white keeps 15 rows, or
// its height if that is less.
int TrimEnd(const QImage& strip, int height) {
    height = std::min(height, strip.height());
    for (int y = height - 16; y >= 0; --y)
        if (!rowIsWhite(strip, y)) return std::min(height, y + 15);
    return std::min(height, 0 + 15);
}

void JoinBitmap(QImage& strip, int& height, const QImage& capture, int overlap) {
    // An overlap larger than the capture adds no rows, so height never shrinks.
    overlap = std::clamp(overlap, 0, capture.height());
    const int add = capture.height() - overlap;
    const int width = std::max(strip.width(), capture.width());
    // With 800 of 1000 rows filled, a capture of 300 rows and an overlap of 50 need 1050 rows, so
    // the strip grows to 2000. Doubling spares a full copy on each append, and the white fill lets
    // unused rows and the space beside narrow captures count as blank.
    if (strip.isNull() || strip.height() < height + add || strip.width() < width) {
        QImage grown(width, std::max(height + add, strip.height() * 2), QImage::Format_RGB32);
        grown.fill(Qt::white);
        QPainter p(&grown);
        if (!strip.isNull()) p.drawImage(0, 0, strip, 0, 0, strip.width(), height);
        p.end();
        strip = grown;
    }
    QPainter p(&strip);
    p.drawImage(0, height, capture, 0, overlap, capture.width(), add);
    p.end();
    height += add;
}

QStringList NoteLines(int number, const QString& memo, const QString& label) {
    QStringList lines;
    for (QString text : memo.split(QChar(31))) {
        while (text.endsWith(u'\r') || text.endsWith(u'\n')) text.chop(1);
        // The trimming is only for the test; a text that is kept retains its own blanks.
        if (text.trimmed().isEmpty()) continue;
        lines << QString::number(number) + u'\t' + label + QStringLiteral(": ") + u'\t' + text;
    }
    return lines;
}

QString NotesHtml(const QStringList& noteLines) {
    QString html = QStringLiteral("<html><body style=\"font-family:Tahoma; font-size:9pt\">");
    QString last;
    for (const QString& line : noteLines) {
        const QString number = line.section(u'\t', 0, 0);
        const QString label = line.section(u'\t', 1, 1);
        // Takes everything from the third field on, so tabs inside a memo survive.
        const QString text = line.section(u'\t', 2);
        // A hanging indent of 400 twips: 20 points.
        html += QStringLiteral("<p style=\"margin-left:20pt; text-indent:-20pt; margin-top:0; margin-bottom:0\">");
        // Only neighbouring lines are compared, so the lines of one coding must follow each other
        // for its number to appear once.
        html += number != last ? escaped(number) + QStringLiteral(")&nbsp;&nbsp;") : QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;");
        html += QStringLiteral("<b>") + escaped(label) + QStringLiteral("</b>") +
                escaped(text).replace(u'\n', QStringLiteral("<br>")) + QStringLiteral("</p>");
        last = number;
    }
    return html + QStringLiteral("</body></html>");
}

}  // namespace PrintDocFrm
