/*
 * Turns the codebook tree into a list of drawing steps for printing; nothing is drawn here.
 * CodebookLines flattens the tree, and LayoutCodebook walks those lines and emits text, picture
 * and new-page steps, each with its page number and position. Geometry comes from ComputeLayout,
 * ColumnOffset and RowY, with text sizes measured through TPage, while ExtraLines and
 * FixDescription break the descriptions and keywords of codes into pieces that fit a column. The
 * print settings are loaded and saved as project options under one section.
 */
#include "codebook/PrintTree.h"

#include <algorithm>
#include <cmath>

#include <QRegularExpression>

#include "codebook/CodeTreeModel.h"
#include "core/KMiscOptions.h"

namespace PrintTree {

namespace {

const QString kSection = QStringLiteral("Printing");

}  // namespace

TPrintSettings LoadPrintSettings(const QString& projectName) {
    using KMisc::GetLpjOption;
    TPrintSettings s;
    s.titleText = GetLpjOption(kSection, QStringLiteral("Title Text"), QStringLiteral("Codebook of %1").arg(projectName));
    // Stored numbers are forced into range, so a stored column count of 12 loads as 7. The option
    // names and the section must stay the same as in SavePrintSettings, or a saved choice is not
    // found again.
    s.fontSize = std::clamp(GetLpjOption(kSection, QStringLiteral("Font size"), 8), 3, 20);
    s.columns = std::clamp(GetLpjOption(kSection, QStringLiteral("Columns"), 2), 1, 7);
    s.title = GetLpjOption(kSection, QStringLiteral("Title"), false);
    s.footer = GetLpjOption(kSection, QStringLiteral("Footer"), true);
    s.filename = GetLpjOption(kSection, QStringLiteral("Filename"), true);
    s.pageNumber = GetLpjOption(kSection, QStringLiteral("Page Number"), true);
    s.date = GetLpjOption(kSection, QStringLiteral("Date"), true);
    s.pageBreak = GetLpjOption(kSection, QStringLiteral("Page Break"), false);
    s.splitCat = GetLpjOption(kSection, QStringLiteral("Separate categories"), false);
    s.description = GetLpjOption(kSection, QStringLiteral("Description"), false);
    s.keywords = GetLpjOption(kSection, QStringLiteral("Keywords"), false);
    return s;
}

void SavePrintSettings(const TPrintSettings& s) {
    using KMisc::SetLpjOption;
    SetLpjOption(kSection, QStringLiteral("Title Text"), s.titleText);
    SetLpjOption(kSection, QStringLiteral("Font size"), s.fontSize);
    SetLpjOption(kSection, QStringLiteral("Columns"), s.columns);
    SetLpjOption(kSection, QStringLiteral("Title"), s.title);
    SetLpjOption(kSection, QStringLiteral("Footer"), s.footer);
    SetLpjOption(kSection, QStringLiteral("Filename"), s.filename);
    SetLpjOption(kSection, QStringLiteral("Page Number"), s.pageNumber);
    SetLpjOption(kSection, QStringLiteral("Date"), s.date);
    SetLpjOption(kSection, QStringLiteral("Page Break"), s.pageBreak);
    SetLpjOption(kSection, QStringLiteral("Separate categories"), s.splitCat);
    SetLpjOption(kSection, QStringLiteral("Description"), s.description);
    SetLpjOption(kSection, QStringLiteral("Keywords"), s.keywords);
}

// Halves go to the even neighbour in the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
int Round(double x) {
    return int(std::nearbyint(x));
}

// With a width of 3000 and two columns, m is 100 and a column is (3000 - 210) / 2 = 1395 wide. The
// column count is clamped again because the settings need not come from LoadPrintSettings.
TLayoutValues ComputeLayout(const TPage& page, const TPrintSettings& s) {
    TLayoutValues l;
    const int columns = std::clamp(s.columns, 1, 7);
    l.m = page.width / 30;
    l.columnWidth = (page.width - Round(2.1 * l.m)) / columns;
    l.indent = page.textWidth(QStringLiteral("TTT"), TFontKind::Regular);
    l.h = std::max(1, page.textHeight(QStringLiteral("QWq"), TFontKind::Regular));
    l.lineStep = l.h * 1.1 / std::max(1, page.ppiw);
    // Kept relative to ppiw; RowY multiplies by ppih, so rows lie 1.1 text heights apart when the
    // two are equal and scale with their ratio otherwise.
    l.top = s.title ? Round(2.0 * page.textHeight(s.titleText, TFontKind::Title)) : page.height / 30;
    l.topMargin = std::max(page.physicalTop, page.height / 40);
    // Two rows are held back, and two more for the footer. With height 2400, topMargin 60, top 80
    // and h 20, 2260 / 22 rounds to 103, which leaves 99 rows with a footer.
    l.rowsPerColumn = Round((page.height - l.topMargin - l.top) / (l.h * 1.1)) - 2 - (s.footer ? 2 : 0);
    // LayoutCodebook takes remainders by this number, so it must never be zero, however small the
    // page.
    l.rowsPerColumn = std::max(1, l.rowsPerColumn);
    return l;
}

// Columns count from 1. With width 3000, m 100 and two columns, column 2 starts 2800 * 1 / 2 =
// 1400 to the right of column 1.
int ColumnOffset(const TPage& page, const TLayoutValues& l, int column, int columns) {
    if (column <= 1) return 0;
    return (page.width - 2 * l.m) * (column - 1) / std::max(1, columns);
}

// k counts from 1, so the first row already lies one line step below top.
int RowY(const TPage& page, const TLayoutValues& l, int k) {
    return l.top + Round(k * l.lineStep * page.ppih);
}

// Each round cuts one piece off the front and trims the remainder, so no piece is empty or starts
// with a blank. A blank line gives no pieces and so takes no row in the layout.
QStringList FixDescription(const QString& line, int width, const std::function<int(const QString&)>& textWidth) {
    QStringList pieces;
    QString rest = line.trimmed();
    while (!rest.isEmpty()) {
        // The longest start that fits, found by halving.
        int lo = 1, hi = int(rest.size());
        if (textWidth(rest) <= width) {
            lo = hi;
        } else {
            int fits = 0;
            while (lo <= hi) {
                const int mid = (lo + hi) / 2;
                if (textWidth(rest.left(mid)) <= width) {
                    fits = mid;
                    lo = mid + 1;
                } else {
                    hi = mid - 1;
                }
            }
            // At least one character is taken even when none fits; otherwise the remainder would
            // never shrink and the loop would not end.
            lo = std::max(1, fits);
            // Inside a word: back to the last blank, keeping at least 10 characters.
            if (lo < rest.size() && rest[lo] != u' ') {
                // If 12 characters of "description of codes" fit, the cut would fall before "of";
                // the blank at 11 is found and the piece becomes "description". With no blank at
                // 10 or later, the word itself is cut.
                const int blank = int(rest.lastIndexOf(u' ', lo - 1));
                if (blank > 0 && blank >= 10) lo = blank;
            }
        }
        pieces << rest.left(lo).trimmed();
        rest = rest.mid(lo).trimmed();
    }
    return pieces;
}

QStringList ExtraLines(const QString& description, const QString& keywords, const TPrintSettings& s) {
    // The two-character line end comes first in the pattern so that it counts as one break, not
    // two.
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n|\u2020"));
    QStringList lines;
    if (s.description && !description.trimmed().isEmpty()) lines << description.split(breaks);
    if (s.keywords) {
        QString k = keywords;
        k.replace(breaks, QStringLiteral(", "));
        k = k.trimmed();
        // A break at the end of the keywords leaves a comma behind: "A", break, "B", break becomes
        // "A, B," after trimming and then "A, B".
        if (k.endsWith(u',')) k.chop(1);
        if (!k.isEmpty()) lines << QStringLiteral("KEYWORDS: ") + k;
    }
    return lines;
}

QVector<TCodebookLine> CodebookLines(const codebook::CodeTreeModel& tree) {
    QVector<TCodebookLine> lines;
    for (const codebook::CodeItem* item : tree.Items()) {
        TCodebookLine l;
        l.name = item->Name();
        l.level = item->Level();
        const int state = item->State();
        l.category = item->IsCategory() || state == codebook::kCategoryNormal || state == codebook::kCategoryVirtual ||
                     state == codebook::kCategoryHidden;
        l.description = item->Column(0);
        l.keywords = item->Column(2);
        lines << l;
    }
    return lines;
}

QVector<TDrawStep> LayoutCodebook(const QVector<TCodebookLine>& lines, const TPage& page, const TPrintSettings& s,
                                  const QString& projectName, const QString& today) {
    QVector<TDrawStep> steps;
    const int columns = std::clamp(s.columns, 1, 7);
    int pageNo = 1, column = 1, row = 0;
    const TLayoutValues l = ComputeLayout(page, s);
    int offset = 0;

    // Returns the index of the new step so that the caller can still set its alignment.
    auto text = [&](int x, int y, const QString& t, TFontKind font) {
        TDrawStep d;
        d.kind = TDrawStep::Text;
        d.page = pageNo;
        d.x = x;
        d.y = y;
        d.text = t;
        d.font = font;
        steps << d;
        return steps.size() - 1;
    };
    auto printTitle = [&] {
        if (!s.title) return;
        const int top = Round(2.0 * page.textHeight(s.titleText, TFontKind::Title));
        steps[text(page.width / 2, top / 2, s.titleText, TFontKind::Title)].centred = true;
    };
    auto printFooter = [&] {
        if (!s.footer) return;
        const int y = page.height - Round(2.5 * page.textHeight(today, TFontKind::Footer));
        if (s.date) steps[text(page.width - page.width / 40, y, today, TFontKind::Footer)].rightAligned = true;
        if (s.pageNumber) text(page.width / 2, y, QString::number(pageNo), TFontKind::Footer);
        if (s.filename) text(page.width / 40, y, projectName, TFontKind::Footer);
    };
    // The footer goes first, while pageNo is still that of the page being closed; the title
    // follows the increment and lands on the new page. row is left to the caller, which needs 0 or
    // 1 depending on whether it has already counted its line.
    auto newPage = [&] {
        printFooter();
        TDrawStep d;
        d.kind = TDrawStep::NewPage;
        d.page = pageNo;
        steps << d;
        ++pageNo;
        printTitle();
        column = 1;
        offset = 0;
    };
    // Must run after a row is used and before row is incremented for the next. With 40 rows and
    // two columns, row 40 moves on to column 2 and row 80 opens a new page.
    auto checkLine = [&] {
        if (row % l.rowsPerColumn == 0) {
            if (column >= columns) {
                newPage();
                row = 0;
            } else {
                ++column;
            }
        }
        offset = ColumnOffset(page, l, column, columns);
    };
    // row runs on through all columns of a page, so it is wrapped here: with 40 rows per column,
    // row 41 is row 1 of column 2.
    auto rowOf = [&] { return (row - 1) % l.rowsPerColumn + 1; };
    const int side = Round(1.2 * Round(0.99 * l.h));

    printTitle();
    for (int i = 0; i < lines.size(); ++i) {
        const TCodebookLine& line = lines[i];
        ++row;
        const QStringList extra = line.category ? QStringList() : ExtraLines(line.description, line.keywords, s);
        if (s.pageBreak && line.category && i > 0) {
            newPage();
            // 1 rather than 0, because this category's own row was already counted above.
            row = 1;
        } else if (s.splitCat && line.category && row != 1) {
            // The row just counted stays blank and the category takes the next one: after a line
            // on row 12, row 13 is empty and the category stands on 14. The first row of a page
            // gets no gap.
            checkLine();
            ++row;
        }
        const int y = RowY(page, l, rowOf());
        TDrawStep pic;
        pic.kind = TDrawStep::Picture;
        pic.page = pageNo;
        pic.category = line.category;
        pic.x = Round((line.level - (line.category ? 0.7 : 0.65)) * l.indent) + offset + l.m;
        pic.y = y;
        pic.side = side;
        steps << pic;
        text(Round(line.level * l.indent) + offset + l.m + Round(0.04 * page.ppiw), y, line.name,
             line.category ? TFontKind::Bold : TFontKind::Regular);
        if (!extra.isEmpty()) {
            // Leaves out the column offset, since it also reduces the width available for
            // wrapping; the offset is added only after checkLine, which may change it.
            const int indentation = Round((line.level + 0.7) * l.indent) + l.m + Round(0.03 * page.ppiw);
            const auto italicWidth = [&](const QString& t) { return page.textWidth(t, TFontKind::Italic); };
            for (const QString& e : extra) {
                for (const QString& piece : FixDescription(e, l.columnWidth - indentation, italicWidth)) {
                    checkLine();
                    ++row;
                    text(indentation + offset, RowY(page, l, rowOf()), piece, TFontKind::Italic);
                }
            }
        }
        // Moves on now if the column is full, so that the next line's picture and name get the
        // right page and offset.
        checkLine();
    }
    printFooter();
    return steps;
}

}  // namespace PrintTree
