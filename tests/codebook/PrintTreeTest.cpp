// Printing the codebook laid out without a printer: the layout values, the wrapping of extra
// lines, and where items, columns, pages, titles and footers fall.

#include <QString>
#include <QStringList>
#include <QVector>

#include <gtest/gtest.h>

#include "codebook/PrintTree.h"

namespace print_tree_test {

using namespace PrintTree;

namespace {

// Every character 10 pixels wide and every line 20 high, whatever the font.
TPage page(int width, int height) {
    TPage p;
    p.width = width;
    p.height = height;
    p.ppiw = p.ppih = 300;
    p.textWidth = [](const QString& t, TFontKind) { return int(t.size()) * 10; };
    // The title is the one font of a different height, so a top of 80 can only come from the title
    // and not from the ordinary lines.
    p.textHeight = [](const QString&, TFontKind k) { return k == TFontKind::Title ? 40 : 20; };
    return p;
}

int width10(const QString& t) {
    return int(t.size()) * 10;
}

TEST(PrintTreeLayoutTest, ValuesFollowThePageAndTheSettings) {
    TPrintSettings s;
    const TPage p = page(2000, 3000);
    TLayoutValues l = ComputeLayout(p, s);
    EXPECT_EQ(l.m, 66);
    EXPECT_EQ(l.columnWidth, (2000 - 139) / 2);
    EXPECT_EQ(l.indent, 30);
    EXPECT_EQ(l.h, 20);
    EXPECT_EQ(l.top, 100);
    EXPECT_EQ(l.topMargin, 75);
    EXPECT_EQ(l.rowsPerColumn, 128 - 4);  // round(2825 / 22) - 2, and 2 fewer with a footer
    // Rows count from 1 and lie 22 apart for text 20 high, so row 1 is already one step below top.
    EXPECT_EQ(RowY(p, l, 1), 100 + 22);
    EXPECT_EQ(RowY(p, l, 10), 100 + 220);
    s.footer = false;
    EXPECT_EQ(ComputeLayout(p, s).rowsPerColumn, 126);
    s.title = true;
    s.titleText = QStringLiteral("Codebook of Study");
    EXPECT_EQ(ComputeLayout(p, s).top, 80);  // twice the title's height
    s.columns = 3;
    l = ComputeLayout(p, s);
    EXPECT_EQ(ColumnOffset(p, l, 1, 3), 0);
    // Twice m, 132, comes off the width first: 1868 / 3 gives 622, and 3736 / 3 gives 1245.
    // Multiplying before dividing matters, since 2 * 622 would be one pixel short.
    EXPECT_EQ(ColumnOffset(p, l, 2, 3), (2000 - 132) / 3);
    EXPECT_EQ(ColumnOffset(p, l, 3, 3), (2000 - 132) * 2 / 3);
    // A half goes to the even neighbour, so 2.5 goes down and 3.5 up; std::round would give 3 and
    // 4.
    EXPECT_EQ(Round(2.5), 2);
    EXPECT_EQ(Round(3.5), 4);
}

// At 10 pixels a character, a width of 100 holds ten. "alpha beta" just fits, but the only blank
// in "ab cdefghi..." comes after two characters, too early to break at, so that line is cut at
// ten. An empty line gives no piece, and a width of 5, less than one character, still takes one at
// a time so that wrapping advances.
TEST(PrintTreeLayoutTest, DescriptionsWrapAtBlanksButNotBelowTenCharacters) {
    struct Case {
        const char* line;
        int width;
        QStringList pieces;
    } cases[] = {
        {"alpha beta gamma", 100, {"alpha beta", "gamma"}},
        {"short words here and more", 150, {"short words", "here and more"}},
        {"abcdefghijklmnopqrstuvwxy", 100, {"abcdefghij", "klmnopqrst", "uvwxy"}},
        {"ab cdefghijklmnopqrstu", 100, {"ab cdefghi", "jklmnopqrs", "tu"}},
        {"  fits  ", 100, {"fits"}},
        {"", 100, {}},
        {"xyz", 5, {"x", "y", "z"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FixDescription(QString::fromUtf8(c.line), c.width, width10), c.pieces) << c.line;
}

TEST(PrintTreeLayoutTest, ExtraLinesOfDescriptionAndKeywords) {
    TPrintSettings s;
    EXPECT_TRUE(ExtraLines(QStringLiteral("about"), QStringLiteral("k"), s).isEmpty());
    s.description = s.keywords = true;
    // Each description line stays a line of its own, while the keywords are joined into one; the
    // line break that ends them adds no empty keyword.
    EXPECT_EQ(ExtraLines(QStringLiteral("first\r\nsecond"), QStringLiteral("alpha\r\nbeta\r\n"), s),
              (QStringList{"first", "second", "KEYWORDS: alpha, beta"}));
    EXPECT_EQ(ExtraLines(QStringLiteral("   "), QString(), s), QStringList());
}

// Gives n + 1 lines, a category at level 0 and n codes at level 1.
QVector<TCodebookLine> codes(int n) {
    QVector<TCodebookLine> lines;
    lines.push_back({QStringLiteral("Cat"), 0, true, {}, {}});
    for (int i = 1; i <= n; ++i) lines.push_back({QStringLiteral("Code%1").arg(i), 1, false, {}, {}});
    return lines;
}

QVector<TDrawStep> texts(const QVector<TDrawStep>& steps) {
    QVector<TDrawStep> t;
    for (const TDrawStep& d : steps)
        if (d.kind == TDrawStep::Text) t << d;
    return t;
}

// Returns the first text step with exactly this text, or null. The pointer leads into the caller's
// vector, so it holds only while that vector lives unchanged.
const TDrawStep* find(const QVector<TDrawStep>& steps, const QString& text) {
    for (const TDrawStep& d : steps)
        if (d.kind == TDrawStep::Text && d.text == text) return &d;
    return nullptr;
}

TEST(PrintTreeLayoutTest, ColumnsFillThenANewPageRepeatsTitleAndFooter) {
    TPrintSettings s;
    s.columns = 3;
    s.title = true;
    s.titleText = QStringLiteral("Codebook of Study");
    // Three rows per column: round((240 - 6 - 80) / 22) - 4 = 3.
    const TPage p = page(600, 240);
    const TLayoutValues l = ComputeLayout(p, s);
    ASSERT_EQ(l.rowsPerColumn, 3);
    const QVector<TDrawStep> steps = LayoutCodebook(codes(10), p, s, QStringLiteral("Study"), QStringLiteral("1/2/2026"));
    int newPages = 0;
    // The first page has no NewPage step, so one such step means two pages.
    for (const TDrawStep& d : steps) newPages += d.kind == TDrawStep::NewPage;
    EXPECT_EQ(newPages, 1);  // 11 lines, 9 to a page
    const TDrawStep* cat = find(steps, "Cat");
    ASSERT_NE(cat, nullptr);
    EXPECT_EQ(cat->font, TFontKind::Bold);
    EXPECT_EQ(cat->x, 0 + l.m + Round(0.04 * 300));
    EXPECT_EQ(cat->y, RowY(p, l, 1));
    // Cat, Code1 and Code2 fill the first column, so Code3 opens the second. Its x adds one level
    // of indent, 30, to the column offset, m and 12.
    const TDrawStep* c3 = find(steps, "Code3");
    ASSERT_NE(c3, nullptr);
    EXPECT_EQ(c3->x, Round(1 * 30.0) + ColumnOffset(p, l, 2, 3) + l.m + 12);
    EXPECT_EQ(c3->y, RowY(p, l, 1));
    // Code8 is the ninth line and takes the last row of the third column, so Code9 starts page 2
    // in its first column, where the offset is 0.
    const TDrawStep* c9 = find(steps, "Code9");
    ASSERT_NE(c9, nullptr);
    EXPECT_EQ(c9->page, 2);
    EXPECT_EQ(c9->x, 30 + l.m + 12);
    EXPECT_EQ(c9->y, RowY(p, l, 1));
    // Title and footer on both pages: the title centred, the date right-aligned.
    int titles = 0, dates = 0;
    QStringList numbers;
    for (const TDrawStep& d : texts(steps)) {
        if (d.font == TFontKind::Title) {
            ++titles;
            EXPECT_TRUE(d.centred);
            EXPECT_EQ(d.x, 300);
            EXPECT_EQ(d.y, 40);
        }
        if (d.font == TFontKind::Footer && d.text == "1/2/2026") {
            ++dates;
            EXPECT_TRUE(d.rightAligned);
            EXPECT_EQ(d.x, 600 - 15);
        }
        if (d.font == TFontKind::Footer && d.x == 300) numbers << d.text;
    }
    EXPECT_EQ(titles, 2);
    EXPECT_EQ(dates, 2);
    EXPECT_EQ(numbers, (QStringList{"1", "2"}));
}

TEST(PrintTreeLayoutTest, EveryCategoryAfterTheFirstItemStartsAPage) {
    TPrintSettings s;
    s.pageBreak = true;
    QVector<TCodebookLine> lines = codes(2);
    lines.push_back({QStringLiteral("Sub"), 1, true, {}, {}});
    lines.push_back({QStringLiteral("Last"), 2, false, {}, {}});
    const TPage p = page(2000, 3000);
    const TLayoutValues l = ComputeLayout(p, s);
    const QVector<TDrawStep> steps = LayoutCodebook(lines, p, s, QStringLiteral("Study"), QStringLiteral("d"));
    // Cat is a category too, but as the first item it causes no break, which would leave page 1
    // empty. Sub breaks although it is nested at level 1.
    EXPECT_EQ(find(steps, "Cat")->page, 1);
    EXPECT_EQ(find(steps, "Code2")->page, 1);
    EXPECT_EQ(find(steps, "Sub")->page, 2);
    EXPECT_EQ(find(steps, "Sub")->y, RowY(p, l, 1));
    EXPECT_EQ(find(steps, "Last")->y, RowY(p, l, 2));
}

TEST(PrintTreeLayoutTest, KeywordsPrintItalicUnderTheirCode) {
    TPrintSettings s;
    s.keywords = true;
    s.splitCat = true;
    QVector<TCodebookLine> lines = codes(1);
    lines[1].keywords = QStringLiteral("alpha\r\nbeta\r\n");
    lines.push_back({QStringLiteral("Other"), 0, true, {}, {}});
    const TPage p = page(2000, 3000);
    const TLayoutValues l = ComputeLayout(p, s);
    const QVector<TDrawStep> steps = LayoutCodebook(lines, p, s, QStringLiteral("Study"), QStringLiteral("d"));
    const TDrawStep* k = find(steps, "KEYWORDS: alpha, beta");
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->font, TFontKind::Italic);
    // Cat takes row 1, Code1 row 2 and its keywords row 3; splitCat keeps row 4 empty, so Other
    // lands in row 5.
    EXPECT_EQ(k->y, RowY(p, l, 3));
    // The keywords stand further right than their code: 51 + 9 = 60 past m, against 30 + 12 = 42
    // for the code itself.
    EXPECT_EQ(k->x, Round(1.7 * 30) + l.m + Round(0.03 * 300));
    // The next category has an empty row before it.
    EXPECT_EQ(find(steps, "Other")->y, RowY(p, l, 5));
}

}  // namespace

}  // namespace print_tree_test
