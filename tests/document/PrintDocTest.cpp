// Printing documents without a printer: the printable area, page breaks at blank pixel rows,
// trailing white space cut, strips joined without their overlap, and the notes of memos.

#include <QImage>
#include <QPainter>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include "document/PrintDoc.h"

namespace print_doc_test {

using namespace PrintDocFrm;

namespace {

// A white strip with black rows of "text" where rows says so ('#' text, '.' blank; '|' a row
// that changes colour at every pixel but is no blank).
QImage strip(const QString& rows, int width = 40) {
    QImage image(width, int(rows.size()), QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int y = 0; y < rows.size(); ++y) {
        for (int x = 0; x < width; ++x) {
            if (rows[y] == u'#' && x % 4 < 2) image.setPixel(x, y, qRgb(0, 0, 0));
            if (rows[y] == u'|' && x % 2) image.setPixel(x, y, qRgb(0, 0, 0));
            if (rows[y] == u'-' && x == 5) image.setPixel(x, y, qRgb(0, 0, 0));
        }
    }
    return image;
}

TEST(PrintDocLayoutTest, PrintableAreaByMarginAndHeader) {
    struct Case {
        int margin;
        bool header;
        QRect rect;
        int headerHeight;
    } cases[] = {
        {0, true, QRect(QPoint(106, 196), QPoint(2550 - 106 - 1, 3300 - 106 - 1)), 90},
        {1, false, QRect(QPoint(210, 210), QPoint(2550 - 210 - 1, 3300 - 210 - 1)), 0},
        {2, true, QRect(QPoint(300, 390), QPoint(2550 - 300 - 1, 3300 - 300 - 1)), 90},
    };
    for (const Case& c : cases) {
        const TPrintArea a = PreparePrinter(2550, 3300, 300, 300, c.margin, c.header);
        EXPECT_EQ(a.rect, c.rect) << c.margin;
        EXPECT_EQ(a.headerHeight, c.headerHeight);
        EXPECT_DOUBLE_EQ(a.ratio, double(c.rect.height()) / c.rect.width());
    }
}

TEST(PrintDocLayoutTest, PageBreaksFallOnBlankRowsInTheLowestTwentieth) {
    // 41 rows: text everywhere, a blank row at 38 near the bottom.
    QString rows(41, u'#');
    rows[38] = u'.';
    EXPECT_EQ(FindPageBreak(strip(rows), 0, 40), 38);
    // A blank row above the lowest twentieth is not taken; the row with the fewest changes is.
    rows = QString(41, u'#');
    rows[20] = u'.';
    rows[39] = u'-';
    EXPECT_EQ(FindPageBreak(strip(rows), 0, 40), 39);
    // With nothing to choose from, the bottom stays; past the strip too.
    EXPECT_EQ(FindPageBreak(strip(QString(41, u'#')), 0, 40), 40);
    EXPECT_EQ(FindPageBreak(strip(QString(10, u'#')), 0, 40), 40);
}

TEST(PrintDocLayoutTest, TrailingWhiteRowsAreCut) {
    QString rows = QStringLiteral("##.#") + QString(60, u'.');
    EXPECT_EQ(TrimEnd(strip(rows), int(rows.size())), 3 + 15);
    EXPECT_EQ(TrimEnd(strip(QString(64, u'#')), 64), 63);
    EXPECT_EQ(TrimEnd(strip(QString(10, u'.')), 10), 10);
}

TEST(PrintDocLayoutTest, CapturesJoinWithoutTheirOverlap) {
    QImage s;
    int height = 0;
    JoinBitmap(s, height, strip(QStringLiteral("#.#.")), 0);
    EXPECT_EQ(height, 4);
    JoinBitmap(s, height, strip(QStringLiteral(".#..##")), 2);
    EXPECT_EQ(height, 8);
    EXPECT_EQ(s.pixel(0, 4), qRgb(255, 255, 255));
    EXPECT_EQ(s.pixel(0, 6), qRgb(0, 0, 0));
    EXPECT_EQ(s.pixel(0, 7), qRgb(0, 0, 0));
}

TEST(PrintDocNotesTest, EveryMemoTextANumberedLine) {
    EXPECT_EQ(NoteLines(3, QStringLiteral("Calm water.\r\n\u001f  \u001fSecond text\r\n"), QStringLiteral("Memo")),
              (QStringList{"3\tMemo: \tCalm water.", "3\tMemo: \tSecond text"}));
    EXPECT_TRUE(NoteLines(1, QStringLiteral(" \r\n"), QStringLiteral("Memo")).isEmpty());
    const QString html = NotesHtml({"1\tMemo: \tfirst", "1\tMemo: \tmore", "2\tIdea: \ta <b>"});
    EXPECT_EQ(html.count(QStringLiteral("1)")), 1);
    EXPECT_TRUE(html.contains(QStringLiteral("2)")));
    EXPECT_TRUE(html.contains(QStringLiteral("<b>Idea: </b>a &lt;b&gt;")));
}

}  // namespace

}  // namespace print_doc_test
