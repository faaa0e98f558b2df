// The coding margin without its window: columns and label places, the access filter, the
// entries of a laid-out document and the picture they make.

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include <QImage>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include "document/CodingMargin.h"
#include "DocNotation.h"
#include "platform/richtext/RichText.h"
#include "platform/richtext/TextView.h"

namespace coding_margin_test {

using namespace MainUnit;

namespace {

ThvBookmarkData entry(int startL, int endL, int middleL) {
    ThvBookmarkData e;
    e.StartL = startL;
    e.EndL = endL;
    e.MiddleL = middleL;
    e.Name = QStringLiteral("c");
    return e;
}

std::vector<int> levels(const QVector<ThvBookmarkData>& list) {
    std::vector<int> x;
    for (const auto& e : list) x.push_back(e.MarkLevel);
    return x;
}

TEST(MarginColumnsTest, OverlappingCodingsSpreadOverColumnsAndFreeThemWhenTheyEnd) {
    // Three codings of the same lines.
    QVector<ThvBookmarkData> same = {entry(10, 40, 20), entry(10, 40, 20), entry(10, 40, 20)};
    LayoutColumns(same, 500, 14);
    EXPECT_EQ(levels(same), (std::vector<int>{5, 15, 25}));

    // A coding starting on the line after another's end goes back to column 0; one starting
    // one pixel before that end (EndL >= StartL + 2) is still blocked.
    QVector<ThvBookmarkData> after = {entry(10, 40, 20), entry(39, 60, 45), entry(10, 41, 60)};
    LayoutColumns(after, 500, 14);
    EXPECT_EQ(after[1].MarkLevel, 5);
    QVector<ThvBookmarkData> blocked = {entry(10, 40, 20), entry(38, 60, 45)};
    LayoutColumns(blocked, 500, 14);
    EXPECT_EQ(blocked[1].MarkLevel, 15);

    // From the 31st overlapping coding on, all share column 30.
    QVector<ThvBookmarkData> many(33, entry(10, 40, 20));
    LayoutColumns(many, 500, 14);
    EXPECT_EQ(many[29].MarkLevel, 295);
    EXPECT_EQ(many[30].MarkLevel, 305);
    EXPECT_EQ(many[32].MarkLevel, 305);

    // Entries below the picture or above its top are left where they are.
    QVector<ThvBookmarkData> hidden = {entry(10, 40, 20), entry(600, 640, 610), entry(-40, 0, -20)};
    LayoutColumns(hidden, 500, 14);
    EXPECT_EQ(levels(hidden), (std::vector<int>{5, 5, 5}));
}

TEST(MarginColumnsTest, ALabelTooCloseBelowAnEarlierOneMovesDownByALabelHeight) {
    QVector<ThvBookmarkData> list = {entry(10, 40, 20), entry(12, 80, 30), entry(100, 140, 120)};
    LayoutColumns(list, 500, 14);
    EXPECT_EQ(list[1].MiddleL, 44);   // 20 <= 30 <= 34: pushed
    EXPECT_EQ(list[2].MiddleL, 120);  // far enough below
}

// Labels print across every column: two codings of the same passage, or one whose label would
// reach into an earlier one's from above, never share a label line.
TEST(MarginColumnsTest, NoTwoLabelsOverlapWhateverTheirOrder) {
    struct Case {
        const char* what;
        QVector<ThvBookmarkData> list;
    };
    const std::vector<Case> cases = {
        {"same passage three times", {entry(10, 40, 20), entry(10, 40, 20), entry(10, 40, 20)}},
        {"a shorter coding of the same first line", {entry(10, 60, 30), entry(10, 30, 22)}},
        {"pushed into a third label", {entry(10, 40, 20), entry(12, 40, 21), entry(30, 60, 35)}},
        {"far apart", {entry(10, 20, 12), entry(100, 120, 105)}},
    };
    for (Case c : cases) {
        const QVector<ThvBookmarkData> before = c.list;
        LayoutColumns(c.list, 500, 14);
        for (int i = 0; i < c.list.size(); ++i) {
            EXPECT_GE(c.list[i].MiddleL, before[i].MiddleL) << c.what;  // labels only move down
            for (int j = 0; j < i; ++j)
                EXPECT_GE(std::abs(c.list[i].MiddleL - c.list[j].MiddleL), 14)
                    << c.what << ": labels " << j << " and " << i;
        }
    }
}

TEST(MarginAccessTest, OtherCodersAreFilteredUnlessTheUserMaySeeThem) {
    const QStringList all = {QStringLiteral("A:45000&Ann%K123456789-000\u00a6"),
                             QStringLiteral("B:45000&Bob%K123456789-000\u00a6"),
                             QStringLiteral("C:45000&ann+bob%K123456789\u00a6"),
                             QStringLiteral("D:45000&Anna%K123456789\u00a6"), QStringLiteral("linkend")};
    struct Case {
        const char* rights;
        const char* user;
        QStringList kept;
    };
    const std::vector<Case> cases = {
        {"11111110", "Ann", {all[0], all[2]}},
        {"11111110", "bob", {all[1], all[2]}},
        {"11111111", "Ann", {all[0], all[1], all[2], all[3]}},
    };
    for (const Case& c : cases) {
        QStringList names = all;
        CheckCodeListAccess(names, QString::fromLatin1(c.rights), QString::fromLatin1(c.user));
        EXPECT_EQ(names, c.kept) << c.rights << " " << c.user;
    }
}

TEST(MarginNamesTest, VirtualNamesAndMemoBoxTypes) {
    const QStringList groups = {QStringLiteral("Joy\tEmotion"), QStringLiteral("Fear\tEmotion")};
    EXPECT_EQ(VirtualBookmarkName(QStringLiteral("Fear:1&a%k"), groups), QStringLiteral("Emotion:1&a%k"));
    EXPECT_EQ(VirtualBookmarkName(QStringLiteral("Fearless:1&a%k"), groups), QStringLiteral("Fearless:1&a%k"));
    EXPECT_EQ(MemoBoxType(QStringLiteral("A:1&a%KKKKKKKKKK-300\u00a6x")), 3);
    EXPECT_EQ(MemoBoxType(QStringLiteral("A:1&a%KKKKKKKKKK\u00a6x")), 0);
    EXPECT_EQ(MemoBoxType(QStringLiteral("A:1&a%K-5\u00a6")), 5);
    EXPECT_EQ(MemoBoxType(QStringLiteral("A:1&a%-5\u00a6")), 0);  // the part is too short
}

class MarginViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        view = std::make_unique<richtext::TextView>(&rt);
        view->SetClientSize(QSize(300, 400));
    }
    richtext::RichText rt;
    std::unique_ptr<richtext::TextView> view;
};

TEST_F(MarginViewTest, EntriesFollowTheLinesAndTheCodebookLists) {
    const QHash<QChar, QString> names = {
        {u'A', QStringLiteral("Joy:45000&Ann%KKKKKKKKKK-200\u00a6memo")},
        {u'B', QStringLiteral("Fear:45000&Ann%LLLLLLLLLL-000\u00a6")},
        {u'C', QStringLiteral("Hidden:45000&Ann%MMMMMMMMMM\u00a6")},
        {u'D', QStringLiteral("nolink")}};
    doctest::build(rt, QStringLiteral("<Afirst>A line\nsecond <Bline\nthird>B <Cline>C <Dx>D"), names);
    view->FinishLayout();
    MarginLists lists;
    lists.colorOf = [](const QString& name) { return name == QLatin1String("Joy") ? 0x00FF00 : 255; };
    lists.invisible = {QStringLiteral("Hidden")};
    lists.caseLinks = {QStringLiteral("KKKKKKKKKK\tthe link")};

    CodingMargin margin;
    ASSERT_TRUE(margin.Compute(*view, true, lists, QStringLiteral("11111111"), QStringLiteral("Ann"), 400));
    ASSERT_EQ(margin.LocationList.size(), 2);
    const ThvBookmarkData& joy = margin.LocationList[0];
    const ThvBookmarkData& fear = margin.LocationList[1];
    EXPECT_EQ(joy.Name, QStringLiteral("Joy"));
    EXPECT_EQ(joy.Color, 0x00FF00);
    EXPECT_TRUE(joy.AComment);
    EXPECT_EQ(joy.ACommentColor, 2);
    EXPECT_EQ(joy.Hyperlink, QStringLiteral("the link"));
    EXPECT_EQ(joy.StartCP, 1);
    EXPECT_EQ(fear.Color, 255);
    EXPECT_FALSE(fear.AComment);
    // Fear runs from the second line to the third, below Joy's single line.
    const richtext::LineRect first = view->LineRectOf(0);
    EXPECT_EQ(joy.StartL, first.top + 4);
    EXPECT_EQ(joy.EndL, first.top + first.height + 4);
    EXPECT_GT(fear.StartL, joy.StartL);
    EXPECT_GT(fear.EndL, fear.StartL + first.height);
    EXPECT_EQ(fear.MarkLevel, 5);  // Joy ended before Fear began

    // Drawn: the bracket's stem in Joy's colour at x + 4, the memo box beside the label.
    QImage picture(200, 400, QImage::Format_RGB32);
    int currentNo = -1;
    margin.Paint(picture, joy.BookmarkName, currentNo, lists);
    EXPECT_EQ(currentNo, 0);
    // The memo box covers the top of a one-line bracket: its foot shows the colour.
    EXPECT_EQ(picture.pixelColor(joy.MarkLevel, joy.EndL - 1), QColor(0, 255, 0));
    EXPECT_EQ(picture.pixelColor(joy.MarkLevel + 4, joy.MiddleL + 5), QColor(0, 255, 255));  // type 2: cyan
    EXPECT_EQ(picture.pixelColor(150, 300), QColor(Qt::white));

    // Printed with memos, Joy's label carries its note number; Fear, without a number, is drawn as before.
    EXPECT_EQ(MarginLabel(QStringLiteral("Joy"), 0), QStringLiteral("Joy"));
    EXPECT_EQ(MarginLabel(QStringLiteral("Joy"), 3), QStringLiteral("Joy (3)"));
    auto rightmostInk = [](const QImage& img, int top, int bottom) {
        int right = -1;
        for (int y = std::max(0, top); y < std::min(img.height(), bottom); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (img.pixelColor(x, y) != QColor(Qt::white)) right = std::max(right, x);
        return right;
    };
    QImage numbered(200, 400, QImage::Format_RGB32);
    margin.Paint(numbered, joy.BookmarkName, currentNo, lists, {{joy.BookmarkName, 1}});
    const int labelBottom = joy.MiddleL + margin.LabelHeight();
    EXPECT_GT(rightmostInk(numbered, joy.MiddleL, labelBottom), rightmostInk(picture, joy.MiddleL, labelBottom) + 5);
    const int fearBottom = fear.MiddleL + margin.LabelHeight();
    if (fear.MiddleL >= labelBottom) {
        EXPECT_EQ(rightmostInk(numbered, fear.MiddleL, fearBottom), rightmostInk(picture, fear.MiddleL, fearBottom));
    }

    // A scroll moves the entries without a rebuild.
    const int before = fear.StartL;
    view->SetClientSize(QSize(300, 20));
    view->SetTopOffset(5);
    ASSERT_EQ(view->TopOffset(), 5);
    margin.Compute(*view, false, lists, QStringLiteral("11111111"), QStringLiteral("Ann"), 400);
    EXPECT_EQ(margin.LocationList[1].StartL, before - 5);
    bool middle = false;
    const ThvBookmarkData& moved = margin.LocationList[1];
    // Joy's bracket ends on the pixel where Fear's begins: the earlier entry wins it.
    EXPECT_EQ(margin.IsOverCode(moved.MarkLevel + 2, moved.StartL, middle), 0);
    EXPECT_EQ(margin.IsOverCode(moved.MarkLevel + 2, moved.StartL + 1, middle), 1);
    EXPECT_EQ(margin.IsOverCode(moved.MarkLevel + 7, moved.StartL + 1, middle), -1);
    EXPECT_EQ(margin.IsOverCode(moved.MarkLevel + 6, (moved.StartL + moved.EndL) / 2, middle), 1);
    EXPECT_TRUE(middle);
}

// The margin's picture may begin above the view's text (toolbars and the ruler sit over the text
// only): its entries move down by the view's top, so each bracket stays beside its lines.
TEST_F(MarginViewTest, EntriesSitBesideTheirLinesWhenThePictureStartsAboveTheText) {
    const QHash<QChar, QString> names = {{u'A', QStringLiteral("Joy:45000&Ann%KKKKKKKKKK\u00a6")},
                                         {u'B', QStringLiteral("Fear:45000&Ann%LLLLLLLLLL\u00a6")}};
    doctest::build(rt, QStringLiteral("first line\nsecond <Aline>A\nthird <Bline>B"), names);
    view->FinishLayout();
    MarginLists lists;
    CodingMargin flat, shifted;
    shifted.SetViewTop(48);
    ASSERT_TRUE(flat.Compute(*view, true, lists, QStringLiteral("11111111"), QStringLiteral("Ann"), 400));
    ASSERT_TRUE(shifted.Compute(*view, true, lists, QStringLiteral("11111111"), QStringLiteral("Ann"), 448));
    ASSERT_EQ(shifted.LocationList.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const richtext::LineRect line = view->LineRectOf(flat.LocationList[i].StartCP);
        EXPECT_EQ(flat.LocationList[i].StartL, line.top + 4);
        EXPECT_EQ(shifted.LocationList[i].StartL, line.top + 4 + 48);
        EXPECT_EQ(shifted.LocationList[i].EndL, flat.LocationList[i].EndL + 48);
    }
    // A click beside the second coding's lines on the picture finds that coding, after a scroll too.
    bool middle = false;
    const ThvBookmarkData& fear = shifted.LocationList[1];
    EXPECT_EQ(shifted.IsOverCode(fear.MarkLevel + 4, fear.StartL + 2, middle), 1);
    view->SetClientSize(QSize(300, 30));
    view->SetTopOffset(3);
    const int scrolled = view->TopOffset();
    shifted.Compute(*view, false, lists, QStringLiteral("11111111"), QStringLiteral("Ann"), 78);
    EXPECT_EQ(shifted.LocationList[1].StartL, flat.LocationList[1].StartL + 48 - scrolled);
}

TEST_F(MarginViewTest, TypingBeforeTheCodingsMovesThemAtTheNextRedraw) {
    doctest::build(rt, QStringLiteral("intro\n<Aone>A\n<Btwo>B"),
                   {{u'A', QStringLiteral("A:1&Ann%KKKKKKKKKK\u00a6")}, {u'B', QStringLiteral("B:1&Ann%LLLLLLLLLL\u00a6")}});
    view->FinishLayout();
    MarginLists lists;
    CodingMargin margin;
    margin.Compute(*view, true, lists, QStringLiteral("11111111"), QStringLiteral("Ann"), 400);
    const int startL = margin.LocationList[1].StartL;
    rt.SetSelStart(0);
    rt.InsertText(QStringLiteral("new paragraph\r\n"));
    view->FinishLayout();
    margin.Compute(*view, false, lists, QStringLiteral("11111111"), QStringLiteral("Ann"), 400);
    EXPECT_GT(margin.LocationList[1].StartL, startL);
    EXPECT_EQ(margin.LocationList[1].StartCP, rt.Bookmarks()[1].startMarker + 1);
}

// A document long enough to be laid out a part at a time: 300 paragraphs with 400 codings, some
// running over three paragraphs, many sharing lines, some with memos.
QByteArray longCodedDocument() {
    std::mt19937 rng(11);
    const char* words[] = {"interview", "the", "participant", "said", "that", "community", "work", "was", "and"};
    std::vector<QByteArray> paragraphs;
    for (int p = 0; p < 300; ++p) {
        QByteArray text;
        while (text.size() < 300) {
            text += words[rng() % std::size(words)];
            text += ' ';
        }
        paragraphs.push_back(text);
    }
    std::vector<std::multimap<int, QByteArray>> marks(paragraphs.size());
    for (int i = 0; i < 400; ++i) {
        const int p1 = int(rng() % paragraphs.size());
        const int p2 = std::min<int>(int(paragraphs.size()) - 1, p1 + int(rng() % 4));
        int o1 = int(rng() % 290), o2 = int(rng() % 290);
        if (p1 == p2 && o2 <= o1) std::swap(o1, o2), o2 += 5;
        const QByteArray name = "Code" + QByteArray::number(i % 12) + ":45000&Ann%K" + QByteArray::number(1000000000 + i) +
                                (i % 5 == 0 ? "-300\\u166?a memo" : "-000\\u166?");
        marks[p1].emplace(o1, "{\\*\\bkmkstart " + name + "}");
        marks[p2].emplace(o2, "{\\*\\bkmkend " + name + "}");
    }
    QByteArray rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fnil Liberation Serif;}}\n";
    for (size_t i = 0; i < paragraphs.size(); ++i) {
        rtf += "\\pard\\plain ";
        int at = 0;
        for (const auto& [off, mark] : marks[i]) {
            rtf += paragraphs[i].mid(at, off - at);
            rtf += mark;
            at = off;
        }
        rtf += paragraphs[i].mid(at) + "\\par\n";
    }
    return rtf + "}";
}

struct Shown {
    QStringList entries;  // name, x and y values of every entry down to the picture's bottom
    QImage picture;
};

Shown shown(const CodingMargin& margin, const MarginLists& lists, int height) {
    Shown s;
    for (const ThvBookmarkData& e : margin.LocationList) {
        if (e.StartL >= height) break;
        s.entries << QStringLiteral("%1 x%2 %3-%4 label %5")
                         .arg(e.BookmarkName)
                         .arg(e.MarkLevel)
                         .arg(e.StartL)
                         .arg(e.EndL)
                         .arg(e.MiddleL);
    }
    s.picture = QImage(200, height, QImage::Format_RGB32);
    int current = -1;
    margin.Paint(s.picture, QString(), current, lists);
    return s;
}

// The entry under points on and beside the brackets and labels of the entries shown.
QStringList under(const CodingMargin& margin, const QVector<ThvBookmarkData>& shownEntries, int height) {
    QStringList out;
    for (const ThvBookmarkData& e : shownEntries) {
        if (e.StartL >= height || e.EndL <= 0) continue;
        const int middle = (e.StartL + e.EndL) / 2;
        for (const QPoint pt : {QPoint(e.MarkLevel + 4, std::max(0, e.StartL + 1)), QPoint(e.MarkLevel + 4, middle),
                                QPoint(e.MarkLevel + 6, middle + 7), QPoint(e.MarkLevel + 12, e.MiddleL + 3)}) {
            bool overMiddle = false;
            const int at = margin.IsOverCode(pt.x(), pt.y(), overMiddle);
            out << QStringLiteral("%1,%2: %3 %4")
                       .arg(pt.x())
                       .arg(pt.y())
                       .arg(at < 0 ? QString() : margin.LocationList[at].BookmarkName)
                       .arg(overMiddle);
        }
    }
    return out;
}

TEST(MarginLazyLayoutTest, AScrollFarDownShowsWhatAFullLayoutShows) {
    const QByteArray rtf = longCodedDocument();
    const QSize client(300, 400);
    MarginLists lists;
    lists.colorOf = [](const QString& name) { return qint32(qHash(name) & 0xffffff); };
    const QString rights = QStringLiteral("11111111"), user = QStringLiteral("Ann");

    // Opened as the program opens a document: only what is shown is laid out.
    richtext::RichText lazyText;
    richtext::TextView lazy(&lazyText);
    lazy.SetClientSize(client);
    ASSERT_TRUE(lazyText.LoadFromBytes(rtf, richtext::LoadFormat::Rtf));
    lazy.AfterLoad();
    CodingMargin lazyMargin;
    ASSERT_TRUE(lazyMargin.Compute(lazy, true, lists, rights, user, client.height()));
    ASSERT_EQ(lazyMargin.LocationList.size(), 400);
    const QTextBlock last = lazyText.document()->lastBlock();
    EXPECT_TRUE(!last.layout() || last.layout()->lineCount() == 0) << "opening laid out the whole document";

    richtext::RichText fullText;
    richtext::TextView full(&fullText);
    full.SetClientSize(client);
    ASSERT_TRUE(fullText.LoadFromBytes(rtf, richtext::LoadFormat::Rtf));
    full.AfterLoad();
    full.FinishLayout();
    const int bottom = full.ContentHeight() - client.height();
    ASSERT_GT(bottom, 20 * client.height());

    // Down in steps and in one jump far down, then back up; the lazy margin is only moved along
    // (as after a scroll), the full one built afresh each time.
    for (const int offset : {0, 250, 3000, bottom * 2 / 3, bottom * 2 / 3 + 37, bottom, 1200}) {
        lazy.SetTopOffset(offset);
        full.SetTopOffset(offset);
        ASSERT_EQ(lazy.TopOffset(), full.TopOffset()) << offset;
        lazyMargin.Compute(lazy, false, lists, rights, user, client.height());
        CodingMargin fullMargin;
        fullMargin.Compute(full, true, lists, rights, user, client.height());
        const Shown a = shown(lazyMargin, lists, client.height());
        const Shown b = shown(fullMargin, lists, client.height());
        EXPECT_FALSE(b.entries.isEmpty()) << offset;
        EXPECT_EQ(a.entries, b.entries) << offset;
        EXPECT_TRUE(a.picture == b.picture) << offset;
        EXPECT_EQ(under(lazyMargin, fullMargin.LocationList, client.height()),
                  under(fullMargin, fullMargin.LocationList, client.height()))
            << offset;
    }
    // Once all is laid out the two lists are the same entries in the same order.
    lazy.FinishLayout();
    lazyMargin.Compute(lazy, false, lists, rights, user, client.height());
    CodingMargin fullMargin;
    fullMargin.Compute(full, true, lists, rights, user, client.height());
    ASSERT_EQ(lazyMargin.LocationList.size(), fullMargin.LocationList.size());
    for (int i = 0; i < lazyMargin.LocationList.size(); ++i) {
        EXPECT_EQ(lazyMargin.LocationList[i].BookmarkName, fullMargin.LocationList[i].BookmarkName) << i;
        EXPECT_EQ(lazyMargin.LocationList[i].StartL, fullMargin.LocationList[i].StartL) << i;
        EXPECT_EQ(lazyMargin.LocationList[i].MiddleL, fullMargin.LocationList[i].MiddleL) << i;
    }
}

}  // namespace

}  // namespace coding_margin_test
