/*
 * Checks the rich text model through one flat numbering in which a text character, a paragraph
 * end, a marker and a picture take one position each. build() writes a document from a short
 * notation straight through a QTextCursor, and spans() and visible() turn what the model reports
 * back into short strings to compare. The tests of kept text set two readings against each other:
 * scanMarkers() and TextRange() against a plain walk through the QTextDocument. The tests of many
 * codings compare differences of the counter markerScanWork(). Where a test runs a list of steps,
 * they share one document, so their order matters.
 */
#include <functional>

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <gtest/gtest.h>

#include "DocDump.h"
#include "platform/richtext/DocumentMarkers.h"
#include "platform/richtext/RichText.h"

namespace rich_text_test {

using namespace richtext;

namespace {

// Builds a document from a small notation: "<X" a start marker of bookmark X, ">X" its end
// marker, "[" and "]" a link to "T" around text, "\n" a paragraph end.
void build(RichText& rt, const QString& notation) {
    // Clearing comes before the cursor is made, so the notation goes into an empty document and
    // its first character lands at position 0.
    rt.Clear();
    QTextCursor c(rt.document());
    // A marker is one object replacement character whose format carries the object type, the kind
    // and, except for a link end, a name. Writing it by hand rather than through BookmarkInput
    // lets the notation produce documents that call would not, such as an end without a start or
    // one name used twice.
    auto marker = [&](MarkerKind kind, const QString& name) {
        QTextCharFormat f;
        f.setObjectType(kMarkerObjectType);
        f.setProperty(kMarkerKindProperty, int(kind));
        if (!name.isEmpty()) f.setProperty(kMarkerNameProperty, name);
        c.insertText(QString(QChar::ObjectReplacementCharacter), f);
    };
    for (int i = 0; i < notation.size(); ++i) {
        const QChar ch = notation[i];
        if (ch == u'<' || ch == u'>') {
            // The ++i takes the next character as the name, so a name in the notation is one
            // character long and does not appear in the text: "<Aab>A" gives four positions, not
            // six.
            marker(ch == u'<' ? MarkerKind::BookmarkStart : MarkerKind::BookmarkEnd, notation.mid(++i, 1));
        } else if (ch == u'[') {
            marker(MarkerKind::HyperlinkStart, QStringLiteral("T"));
        } else if (ch == u']') {
            marker(MarkerKind::HyperlinkEnd, QString());
        } else if (ch == u'\n') {
            c.insertBlock();
        } else {
            c.insertText(QString(ch));
        }
    }
    // Tests of the change request start from an unmodified document, so the trace left by building
    // it is wiped here.
    rt.SetModified(false);
}

// "B@0:2-4" stands for bookmark B in paragraph 0 with its start marker at 2 and its end marker at
// 4. The entries keep the order Bookmarks() returns, so a comparison checks that order as well.
QString spans(const RichText& rt) {
    QStringList out;
    for (const BookmarkSpan& b : rt.Bookmarks())
        out << QString("%1@%2:%3-%4").arg(b.name).arg(b.paragraph).arg(b.startMarker).arg(b.endMarker);
    return out.join(' ');
}

// TextRange() gives a picture as character 1, a start marker as 2, an end marker as 3 and a
// paragraph end as a carriage return. A plain "<" in the text looks the same as a start marker
// afterwards, so this string alone does not tell them apart.
QString visible(QString s) {
    s.replace(QChar(2), QLatin1String("<"))
        .replace(QChar(3), QLatin1String(">"))
        .replace(QChar(1), QLatin1String("*"));
    s.replace(u'\r', u'/');
    return s;
}

// The flat string ends with the paragraph end that closes the document: "ab" is read as "ab/",
// three positions. An empty spans string means the document has no complete bookmark.
struct PositionCase {
    const char* name;
    const char* notation;
    const char* flat;  // every position as read: < start marker, > end marker, / paragraph end
    const char* spans;
    QVector<int> paragraphStarts;
};

class Positions : public ::testing::TestWithParam<PositionCase> {};

// The expected strings fix the numbering, and the loop then checks that PositionOfParagraph and
// ParagraphOf undo each other at the paragraph starts.
TEST_P(Positions, MarkersAndParagraphsTakeOnePositionEach) {
    const PositionCase& c = GetParam();
    RichText rt;
    build(rt, QString::fromUtf8(c.notation));
    EXPECT_EQ(visible(rt.TextRange(0, rt.CharCount())), QString::fromUtf8(c.flat));
    EXPECT_EQ(spans(rt), QString::fromUtf8(c.spans));
    EXPECT_EQ(rt.PositionOfAllParagraphs(), c.paragraphStarts);
    for (int p = 0; p < c.paragraphStarts.size(); ++p) {
        EXPECT_EQ(rt.PositionOfParagraph(p), c.paragraphStarts[p]);
        EXPECT_EQ(rt.ParagraphOf(c.paragraphStarts[p]), p);
    }
    // The number of paragraphs is the first index that does not exist, and both lookups must
    // answer -1 for it rather than fall back to the last paragraph.
    EXPECT_EQ(rt.PositionOfParagraph(int(c.paragraphStarts.size())), -1);
    EXPECT_EQ(rt.PositionOf(int(c.paragraphStarts.size()), 0), -1);
}

// Each bookmark is deleted from a freshly built document, so the shifts come from that one
// deletion and not from those tried before it.
TEST_P(Positions, RemovingABookmarkShiftsLaterPositionsByOnePerMarker) {
    const PositionCase& c = GetParam();
    RichText probe;
    build(probe, QString::fromUtf8(c.notation));
    const QVector<BookmarkSpan> before = probe.Bookmarks();
    for (const BookmarkSpan& gone : before) {
        RichText rt;
        build(rt, QString::fromUtf8(c.notation));
        // Text() leaves markers out, so its length must stay the same when a bookmark is deleted
        // without its text.
        const int textBefore = int(rt.Text().size());
        ASSERT_TRUE(rt.BookmarkDelete(gone.name, true, false));
        EXPECT_EQ(rt.Text().size(), textBefore);
        // A position drops by one for each deleted marker in front of it. In "nested", deleting B
        // with markers at 2 and 4 moves the end of A from 6 to 4, while its start at 0 stays.
        auto shifted = [&](int pos) { return pos - (pos > gone.startMarker) - (pos > gone.endMarker); };
        QVector<BookmarkSpan> expected;
        for (const BookmarkSpan& b : before)
            if (b.name != gone.name) expected.append(b);
        const QVector<BookmarkSpan> after = rt.Bookmarks();
        ASSERT_EQ(after.size(), expected.size()) << gone.name.toStdString();
        for (int i = 0; i < after.size(); ++i) {
            EXPECT_EQ(after[i].name, expected[i].name);
            EXPECT_EQ(after[i].startMarker, shifted(expected[i].startMarker));
            EXPECT_EQ(after[i].endMarker, shifted(expected[i].endMarker));
        }
    }
}

// In "emptyParagraphs" positions 0 and 1 are paragraph ends, the start marker is at 2, a and b at
// 3 and 4, two more paragraph ends at 5 and 6, and the end marker at 9, which gives the starts 0,
// 1, 2, 6, 7 and 11. In "strayMarkers" B has two start markers, at 2 and 4, and one end at 6: the
// first start counts, and the unpaired markers of A and C still take their positions.
INSTANTIATE_TEST_SUITE_P(
    Documents, Positions,
    ::testing::Values(
        PositionCase{"plain", "ab", "ab/", "", {0}}, PositionCase{"one", "<Aab>A", "<ab>/", "A@0:0-3", {0}},
        PositionCase{"shareStart", "<A<Bab>A>B", "<<ab>>/", "A@0:0-4 B@0:1-5", {0}},
        PositionCase{"nested", "<Aa<Bb>Bc>A", "<a<b>c>/", "A@0:0-6 B@0:2-4", {0}},
        PositionCase{"overlapping", "<Aa<Bb>Ac>B", "<a<b>c>/", "A@0:0-4 B@0:2-6", {0}},
        PositionCase{"touching", "<Aab>A<Bcd>B", "<ab><cd>/", "A@0:0-3 B@0:4-7", {0}},
        PositionCase{"empty", "a<A>Ab", "a<>b/", "A@0:1-2", {0}},
        PositionCase{"emptyParagraphs", "\n\n<Aab\n\ncd>A\n", "//<ab//cd>//", "A@2:2-9", {0, 1, 2, 6, 7, 11}},
        PositionCase{"acrossParagraphs", "x<Ay\nz>A", "x<y/z>/", "A@0:1-5", {0, 4}},
        PositionCase{"withLink", "a[<Bb]>Bc", "a<<b>>c/", "B@0:2-5", {0}},
        PositionCase{"strayMarkers", ">Aa<Bb<Bc>B<C", ">a<b<c></", "B@0:2-6", {0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RichTextSelection, PositionsPastTheEndGoToTheEnd) {
    RichText rt;
    build(rt, "abc\ndef");
    // Three letters, a paragraph end, three letters and the closing paragraph end make 8
    // positions. The last place for the caret is 7, in front of the closing end.
    ASSERT_EQ(rt.CharCount(), 8);
    rt.SetSelStart(100);
    EXPECT_EQ(rt.SelStart(), 7);
    rt.SetSelection(5, 100);
    EXPECT_EQ(rt.SelStart(), 5);
    // The start at 5 is valid and is kept; the length alone is cut, from 100 to the 2 positions
    // left before the closing paragraph end.
    EXPECT_EQ(rt.SelLength(), 2);
    rt.SetSelStart(-3);
    EXPECT_EQ(rt.SelStart(), 0);
    // Reading past the end gives a null character instead of clamping as the selection does.
    EXPECT_EQ(rt.CharAt(8), QChar());
    EXPECT_EQ(rt.CharAt(3), QChar(u'\r'));
}

TEST(RichTextBookmarks, InputSelectMoveAndDelete) {
    RichText rt;
    build(rt, "hello world");
    QVector<bool> events;
    rt.OnBookmarkChange = [&](bool refresh) { events.append(refresh); };

    rt.SetSelection(6, 5);
    ASSERT_TRUE(rt.BookmarkInput("w"));
    EXPECT_TRUE(events.isEmpty()) << "inserting raises no change event";
    // The start marker takes position 6 and pushes "world" to 7, and the selection follows the
    // text, so a caller that stored 6 would now point at the marker.
    EXPECT_EQ(rt.SelStart(), 7);
    EXPECT_EQ(rt.SelText(), "world");
    EXPECT_FALSE(rt.BookmarkInput("w")) << "names are unique";
    EXPECT_FALSE(rt.BookmarkInput(""));

    rt.SetSelStart(0);
    ASSERT_TRUE(rt.BookmarkSelect("w", true));
    EXPECT_EQ(rt.SelStart(), 7);
    EXPECT_EQ(rt.SelLength(), 5);
    // The second argument chooses what is selected: true takes the text between the markers, 7 to
    // 11, and false takes the markers too, 6 to 12, which makes 7 positions.
    ASSERT_TRUE(rt.BookmarkSelect("w", false));
    EXPECT_EQ(rt.SelStart(), 6);
    EXPECT_EQ(rt.SelLength(), 7);
    // The two selections reported false; the deletion further down reports true. A handler can
    // tell from this whether the set of bookmarks has changed.
    EXPECT_EQ(events, QVector<bool>({false, false}));
    EXPECT_FALSE(rt.BookmarkSelect("nope", true));

    rt.SetSelStart(0);
    ASSERT_TRUE(rt.BookmarkMoveTo("w"));
    EXPECT_EQ(rt.SelStart(), 7);

    ASSERT_TRUE(rt.BookmarkDelete("w", true, false));
    EXPECT_EQ(rt.Text(), "hello world");
    EXPECT_TRUE(rt.BookmarkList().isEmpty());
    EXPECT_EQ(events.last(), true);
    EXPECT_FALSE(rt.BookmarkDelete("w"));
}

TEST(RichTextBookmarks, DeletingWithTextKeepsOtherMarkers) {
    RichText rt;
    build(rt, "a<Xb<Yc>Yd<Ze>Xf>Zg");
    // X spans the whole of Y and the start of Z. Its text b, c, d and e goes with its own two
    // markers, but the markers of the others stay: Y is left empty at 1 and 2, and Z now starts at
    // 3, in front of f.
    ASSERT_TRUE(rt.BookmarkDelete("X", true, true));
    EXPECT_EQ(visible(rt.TextRange(0, rt.CharCount())), "a<><f>g/");
    EXPECT_EQ(spans(rt), "Y@0:1-2 Z@0:3-5");
}

TEST(RichTextBookmarks, DeleteRemovesAStrayMarkerLeftByAnEdit) {
    RichText rt;
    build(rt, "ab<Acd>Aef");
    // An edit that took the start marker away leaves the end behind.
    QTextCursor c(rt.document());
    // Positions 2 to 3 hold just the start marker of A, so removing them through the cursor leaves
    // its end marker without a partner.
    c.setPosition(2);
    c.setPosition(3, QTextCursor::KeepAnchor);
    c.removeSelectedText();
    EXPECT_TRUE(rt.BookmarkList().isEmpty());
    // BookmarkList() does not show a lone end marker, yet deletion by name must still find it,
    // report success and take it out of the flat text.
    EXPECT_TRUE(rt.BookmarkDelete("A"));
    EXPECT_EQ(visible(rt.TextRange(0, rt.CharCount())), "abcdef/");
}

TEST(RichTextBookmarks, NamesWithAnyCharacters) {
    const QString names[] = {
        QString::fromUtf8("Love:45000&Ann%ABCDEFGHIJ-100¦\x1f"
                          "A†B\x1f\x1f\x1f\x1f\xc2\xa0"),
        QString::fromUtf8("tab\x1ahere {brace} back\\slash"),
        QString::fromUtf8("  leading and trailing  "),
        QString::fromUtf8("日本語 😀 ") + QString(5000, u'x'),
    };
    RichText rt;
    build(rt, "0123456789");
    for (int i = 0; i < 4; ++i) {
        // Each earlier coding put a start marker in front, so position i lies right behind the
        // last one. The start markers therefore stand at 0, 1, 2 and 3, and BookmarkList() returns
        // the names in the order they were entered.
        rt.SetSelection(i, 3);
        ASSERT_TRUE(rt.BookmarkInput(names[i]));
    }
    EXPECT_EQ(rt.BookmarkList(), QStringList(std::begin(names), std::end(names)));
    for (const QString& n : names) EXPECT_TRUE(rt.BookmarkSelect(n, true));
}

TEST(RichTextHyperlinks, InputReadEnumerateSelectAndDelete) {
    RichText rt;
    build(rt, "see here now");
    rt.SetSelection(4, 4);
    ASSERT_TRUE(rt.InputHyperlink("<LK>ABCDEFGHIJ</LK>"));
    const QVector<HyperlinkSpan> links = rt.Hyperlinks();
    ASSERT_EQ(links.size(), 1);
    EXPECT_EQ(links[0].target, "<LK>ABCDEFGHIJ</LK>");
    EXPECT_EQ(links[0].text, "here");
    EXPECT_EQ(links[0].pos, 5);  // start marker at 4, text from 5
    EXPECT_EQ(links[0].len, 4);
    EXPECT_EQ(rt.TextRange(links[0].pos, links[0].len), "here");

    QString text, target;
    rt.SetSelStart(7);
    ASSERT_TRUE(rt.ReadHyperlink(text, target));
    EXPECT_EQ(text, "here");
    rt.SetSelStart(1);
    EXPECT_FALSE(rt.ReadHyperlink(text, target));
    // The text still held "here" from the successful read, so this shows that a failed read
    // empties both outputs and leaves no old value behind.
    EXPECT_TRUE(text.isEmpty() && target.isEmpty());

    rt.SetSelection(5, 2);
    EXPECT_FALSE(rt.InputHyperlink("X")) << "links do not nest";
    rt.SetSelection(0, 3);
    EXPECT_FALSE(rt.InputHyperlink("")) << "a link needs a target";

    rt.SetSelStart(0);
    // The target is found whatever its case, unlike bookmark names, where "A" and "a" are two
    // different names.
    ASSERT_TRUE(rt.SelectHyperlinkByTarget("<lk>abcdefghij</lk>"));
    EXPECT_EQ(rt.SelText(), "here");

    rt.SetSelStart(6);
    // A caret inside the link is enough to delete it. Both markers go and the text stays, so the
    // count returns to 12 characters and the closing paragraph end.
    ASSERT_TRUE(rt.DeleteHyperlink());
    EXPECT_TRUE(rt.Hyperlinks().isEmpty());
    EXPECT_EQ(rt.Text(), "see here now");
    EXPECT_EQ(rt.CharCount(), 13);
}

TEST(RichTextHyperlinks, HitTestOnTheLaidOutDocument) {
    RichText rt;
    build(rt, "plain words then [linked words] and more");
    rt.SetPageWidth(2000);
    // Without a layout the lines have no geometry, and the hit test and the line lookup below both
    // need it.
    rt.document()->size();  // lays the document out
    QString target, text;
    EXPECT_FALSE(rt.ReadHyperlinkFromXY(5, 5, target, text));
    // Find the x of the link's middle from the layout itself.
    QTextCursor c(rt.document());
    c.setPosition(rt.Hyperlinks()[0].pos + 3);
    const QTextBlock block = c.block();
    const QTextLine line = block.layout()->lineForTextPosition(c.positionInBlock());
    const QPointF origin = block.layout()->position();
    // cursorToX counts from the layout's own origin, so the block's position is added to get
    // document coordinates. The extra pixel moves the point off the edge between two characters
    // and onto the link text.
    const double x = origin.x() + line.cursorToX(c.positionInBlock()) + 1;
    EXPECT_TRUE(rt.ReadHyperlinkFromXY(x, origin.y() + line.y() + line.height() / 2, target, text));
    EXPECT_EQ(target, "T");
    EXPECT_EQ(text, "linked words");
    EXPECT_FALSE(rt.ReadHyperlinkFromXY(x, 5000, target, text));
}

TEST(RichTextText, CharactersSelectionAndParagraphs) {
    RichText rt;
    build(rt, "ab<Xc\nd>Xe");
    EXPECT_EQ(rt.CharAt(2), QChar(2));
    EXPECT_EQ(rt.CharAt(6), QChar(3));
    rt.SelectAll();
    // The paragraph end takes one position in the flat text but comes out as two characters here,
    // so lengths of SelText() and Text() cannot be used as positions. The markers at 2 and 6 are
    // left out, as is the closing paragraph end.
    EXPECT_EQ(rt.SelText(), "abc\r\nde");
    EXPECT_EQ(rt.Text(), "abc\r\nde");
    EXPECT_EQ(rt.ParagraphCount(), 2);
    EXPECT_EQ(rt.ParagraphOf(6), 1);
}

TEST(RichTextText, ReplaceNeverDeletesAMarker) {
    RichText rt;
    build(rt, "ab<Xcd>Xef");
    // The second argument is a length: 6 positions from 1 reach up to the e at 6. The new text
    // goes in front of the markers that are kept, so X ends up empty behind the Z.
    ASSERT_TRUE(rt.ReplaceText(1, 6, "Z"));  // b, start marker, c, d, end marker, e
    EXPECT_EQ(visible(rt.TextRange(0, rt.CharCount())), "aZ<>f/");
    EXPECT_EQ(rt.BookmarkList(), QStringList{"X"});
}

TEST(RichTextText, InsertTextTakesTheTextFormatNotTheMarkers) {
    RichText rt;
    build(rt, "ab<Xcd>X");
    QTextCursor c(rt.document());
    c.setPosition(0);
    c.setPosition(2, QTextCursor::KeepAnchor);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    c.mergeCharFormat(bold);
    // The neighbour on the left is a marker, so the format has to come from the b in front of it,
    // the last bold character; the c on the right is not bold.
    rt.SetSelStart(3);  // right after the start marker
    ASSERT_TRUE(rt.InsertText("Q\r\nR"));
    EXPECT_EQ(visible(rt.TextRange(0, rt.CharCount())), "ab<Q/Rcd>/");
    QTextCursor probe(rt.document());
    // QTextCursor::charFormat() describes the character before the cursor, so position 4 asks
    // about the inserted Q at 3.
    probe.setPosition(4);
    EXPECT_EQ(markerKindOf(probe.charFormat()), MarkerKind::None);
    EXPECT_EQ(probe.charFormat().fontWeight(), QFont::Bold);
    EXPECT_EQ(rt.BookmarkList(), QStringList{"X"});
}

struct FindCase {
    const char* name;
    const char* pattern;
    int from;
    bool matchCase, wholeWord, backward;
    int expected;
};

class Find : public ::testing::TestWithParam<FindCase> {};

TEST_P(Find, FindsInTheFlatText) {
    const FindCase& c = GetParam();
    RichText rt;
    // In the flat text "cat" begins at 0, inside "scatter" at 5, at 12, and at 17 right behind the
    // start marker at 16.
    build(rt, "Cat scatter cat\n<Xcat>X end.");
    EXPECT_EQ(rt.Find(QString::fromUtf8(c.pattern), c.from, {c.matchCase, c.wholeWord, c.backward}),
              c.expected);
}

// Going back, a match must end at or before the starting position: from 12 the word at 12 is not
// taken and 5 is found, and from 2 the "Cat" at 0 to 2 reaches too far, giving -1. A marker counts
// as a word boundary, so the whole word at 17 is found, and a carriage return in the pattern
// matches a paragraph end.
INSTANTIATE_TEST_SUITE_P(Options, Find,
                         ::testing::Values(FindCase{"anyCase", "cat", 0, false, false, false, 0},
                                           FindCase{"matchCase", "cat", 0, true, false, false, 5},
                                           FindCase{"wholeWord", "cat", 1, false, true, false, 12},
                                           FindCase{"wholeWordAfterMarker", "cat", 13, false, true, false,
                                                    17},
                                           FindCase{"backward", "cat", 12, false, false, true, 5},
                                           FindCase{"backwardWholeWord", "cat", 12, false, true, true, 0},
                                           FindCase{"paragraphEnd", "cat\r", 0, false, false, false, 12},
                                           FindCase{"notFound", "dog", 0, false, false, false, -1},
                                           FindCase{"backwardFromStart", "cat", 2, false, false, true, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RichTextEditing, ReadOnlyAndTheChangeRequest) {
    RichText rt;
    build(rt, "abc");
    rt.SetReadOnly(true);
    rt.SetSelection(0, 1);
    EXPECT_FALSE(rt.InsertText("x"));
    EXPECT_FALSE(rt.BookmarkInput("A"));
    EXPECT_EQ(rt.Text(), "abc");
    rt.SetReadOnly(false);

    int asked = 0;
    bool grant = false;
    rt.OnChangeRequest = [&] {
        ++asked;
        return grant;
    };
    EXPECT_FALSE(rt.BookmarkInput("A"));
    EXPECT_EQ(rt.Text(), "abc");
    // A refused request must leave the text, the markers and the modified flag as they were.
    EXPECT_FALSE(rt.Modified());
    grant = true;
    EXPECT_TRUE(rt.BookmarkInput("A"));
    EXPECT_TRUE(rt.InsertText("x"));
    // The refused bookmark asked once and the granted one a second time. The insertion after it
    // finds the document already modified and does not ask.
    EXPECT_EQ(asked, 2) << "asked until granted, then not again";
    EXPECT_TRUE(rt.Modified());
    rt.SetModified(false);
    grant = false;
    EXPECT_FALSE(rt.InsertText("y")) << "a saved document asks again";
}

TEST(RichTextEditing, UndoPointsSeparateTyping) {
    RichText rt;
    build(rt, "");
    rt.InsertText("one");
    rt.InsertText(" two");
    // Without this call there would be nothing to separate " three" from the typing before it.
    // "one" and " two" have no such point between them, so the second Undo takes both back
    // together.
    rt.SaveChanging();
    rt.InsertText(" three");
    EXPECT_EQ(rt.Text(), "one two three");
    rt.Undo();
    EXPECT_EQ(rt.Text(), "one two");
    rt.Undo();
    EXPECT_EQ(rt.Text(), "");
    EXPECT_TRUE(rt.CanRedo());
    rt.Redo();
    EXPECT_EQ(rt.Text(), "one two");

    rt.SetSelection(0, 3);
    rt.BookmarkInput("B");
    rt.Undo();
    EXPECT_TRUE(rt.BookmarkList().isEmpty()) << "a bookmark is one undo step";
    EXPECT_EQ(rt.Text(), "one two");
}

TEST(RichTextPictures, InsertCountAndRemove) {
    RichText rt;
    build(rt, "a<Xb>X");
    rt.SetSelStart(1);
    // The bytes are no real image, so inserting and counting must work without decoding them. The
    // explicit length gives the nine bytes of the array.
    ASSERT_TRUE(rt.InsertPicture({PictureKind::Png, QByteArray("\x89PNG fake", 9), 300, 150}));
    EXPECT_EQ(rt.PictureCount(), 1);
    EXPECT_EQ(rt.CharAt(1), QChar(1));
    // Pictures and markers are the same object replacement character in the QTextDocument, so the
    // removal has to go by the format; going by the character would take the bookmark too.
    rt.RemoveGraphics();
    EXPECT_EQ(rt.PictureCount(), 0);
    EXPECT_EQ(rt.BookmarkList(), QStringList{"X"});
}

TEST(RichTextDocuments, ManyLiveAtOnceWithoutAWindow) {
    std::vector<std::unique_ptr<RichText>> docs;
    for (int i = 0; i < 50; ++i) {
        docs.push_back(std::make_unique<RichText>());
        build(*docs.back(), QString("doc %1 <Aword>A").arg(i));
    }
    // Reading starts after all fifty are built, so anything shared between live documents would
    // show as wrong text here.
    for (int i = 0; i < 50; ++i) EXPECT_EQ(docs[i]->Text(), QString("doc %1 word").arg(i));
}

// The markers and the text the model keeps between edits must read as a fresh walk through the
// document would, whatever the edit was: the answer to "where are the codings" is built on them.
// Every marker, from a walk through all pieces of every paragraph.
QVector<MarkerAt> walkMarkers(const QTextDocument* doc) {
    // Neighbouring characters of equal format form one fragment, so two link ends side by side
    // arrive together. That is why the characters of a fragment are tested one by one, and why the
    // position is the fragment's start plus the index.
    QVector<MarkerAt> out;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            const MarkerKind kind = markerKindOf(frag.charFormat());
            if (kind == MarkerKind::None) continue;
            for (int i = 0; i < frag.length(); ++i)
                if (frag.text()[i] == QChar::ObjectReplacementCharacter)
                    out.append({frag.position() + i, kind, frag.charFormat().stringProperty(kMarkerNameProperty)});
        }
    return out;
}
QString freshMarkers(const QTextDocument* doc) {
    QStringList out;
    for (const MarkerAt& m : walkMarkers(doc)) out << QString("%1%2%3").arg(m.pos).arg(int(m.kind)).arg(m.name);
    return out.join(' ');
}
// The strings are put together exactly as in freshMarkers(), so a difference comes from
// scanMarkers() and not from the formatting.
QString keptMarkers(const QTextDocument* doc) {
    QStringList out;
    for (const MarkerAt& m : scanMarkers(doc)) out << QString("%1%2%3").arg(m.pos).arg(int(m.kind)).arg(m.name);
    return out.join(' ');
}
QString freshFlat(const QTextDocument* doc) {
    QString out;
    for (int i = 0; i < doc->characterCount(); ++i) {
        const QChar c = doc->characterAt(i);
        out += c == QChar::ParagraphSeparator || c.unicode() == 0xfdd0 || c.unicode() == 0xfdd1 ? QChar(u'\r')
               : c == QChar::LineSeparator                                                     ? QChar(u'\n')
               : c == QChar::ObjectReplacementCharacter                                        ? QChar(1)
                                                                                               : c;
    }
    // The loop above turned every object into 1, the sign for a picture. The marker positions are
    // overwritten afterwards, so what is still 1 is an object that is no marker.
    for (const MarkerAt& m : walkMarkers(doc))
        out[m.pos] = m.kind == MarkerKind::BookmarkStart || m.kind == MarkerKind::HyperlinkStart ? QChar(2) : QChar(3);
    return out;
}

TEST(RichTextKeptText, EveryKindOfEditReadsAsAFreshWalk) {
    struct Step {
        const char* what;
        std::function<void(RichText&)> edit;
    };
    // The steps build on one another: "undo" takes back the deletion before it, and "bookmark
    // after reload" works on the loaded text. Moving or removing one changes what the later ones
    // test.
    const Step steps[] = {
        {"bookmark", [](RichText& rt) { rt.SetSelection(3, 4); rt.BookmarkInput("N"); }},
        {"typing before markers", [](RichText& rt) { rt.SetSelStart(1); rt.InsertText("xy"); }},
        {"typing a paragraph end", [](RichText& rt) { rt.SetSelStart(4); rt.InsertText("\r\n"); }},
        {"replace over markers", [](RichText& rt) { rt.ReplaceText(2, 6, "Q"); }},
        {"delete with text", [](RichText& rt) { rt.BookmarkDelete("X", true, true); }},
        {"undo", [](RichText& rt) { rt.Undo(); }},
        {"redo", [](RichText& rt) { rt.Redo(); }},
        {"bold over markers", [](RichText& rt) {
             QTextCursor c(rt.document());
             c.setPosition(0);
             // This covers everything up to the closing paragraph end. Merging a format changes no
             // character, yet it splits and joins fragments, and the markers must keep their kind
             // and name through it.
             c.setPosition(rt.CharCount() - 1, QTextCursor::KeepAnchor);
             QTextCharFormat f;
             f.setFontWeight(QFont::Bold);
             c.mergeCharFormat(f);
         }},
        {"link", [](RichText& rt) { rt.SetSelection(1, 2); rt.InputHyperlink("http://x"); }},
        {"remove all", [](RichText& rt) { rt.RemoveAllBookmarks(); }},
        {"undo remove all", [](RichText& rt) { rt.Undo(); }},
        {"picture", [](RichText& rt) { rt.SetSelStart(2); rt.InsertPicture({PictureKind::Png, QByteArray("png", 3), 20, 20}); }},
        {"large paste", [](RichText& rt) { rt.SetSelStart(1); rt.InsertText(QString(6000, u'w') + "<"); }},
        {"reload", [](RichText& rt) { rt.LoadFromBytes("{\\rtf1 a{\\*\\bkmkstart K}b{\\*\\bkmkend K}c\\par d}"); }},
        {"bookmark after reload", [](RichText& rt) { rt.SetSelection(4, 1); rt.BookmarkInput("M"); }},
        {"clear", [](RichText& rt) { rt.Clear(); }},
    };
    RichText rt;
    build(rt, "a<Xbc<Yde>Yf\ng>Xh[ij]k");
    rt.Text();  // the kept text exists before the first edit
    for (const Step& step : steps) {
        step.edit(rt);
        // The pasted text ends in a plain "<", which visible() shows like a start marker.
        // Comparing the markers with position, kind and name settles which of the two it is.
        EXPECT_EQ(keptMarkers(rt.document()), freshMarkers(rt.document())) << step.what;
        EXPECT_EQ(visible(rt.TextRange(0, rt.CharCount())), visible(freshFlat(rt.document()))) << step.what;
    }
}

TEST(RichTextKeptText, AnEditNotYetReportedIsReadFromTheDocument) {
    RichText rt;
    build(rt, "a<Xbc>Xd");
    ASSERT_EQ(rt.BookmarkList(), QStringList{"X"});
    // Inside an edit block the document reports its change only at the end.
    QTextCursor c(rt.document());
    c.beginEditBlock();
    c.setPosition(0);
    c.insertText("zz");
    EXPECT_EQ(keptMarkers(rt.document()), freshMarkers(rt.document()));
    // The two characters put in at 0 move the start marker from 1 to 3. value(0) returns an empty
    // span if the list is empty, so a failure is reported instead of reading past the list.
    EXPECT_EQ(rt.Bookmarks().value(0).startMarker, 3);
    c.endEditBlock();
    EXPECT_EQ(keptMarkers(rt.document()), freshMarkers(rt.document()));
}


// Codings are put into a document one by one, often thousands into one paragraph (an import, an
// autocoding run). What each costs must not grow with the codings already there: the scans of a
// change are counted, for a number of codings and for twice as many.
struct ManyCodingsCase {
    const char* name;
    // The document for n codings, and where coding i goes: [start, start + length).
    QString (*text)(int n);
    // The range is given in positions as they stand when coding i goes in, so it has to allow for
    // the markers of codings 0 to i - 1 that lie in front of it or inside it.
    void (*place)(int i, int n, int& start, int& length);
};

const ManyCodingsCase kManyCodings[] = {
    {"one paragraph, each coding its own word",
     [](int n) { return QString("word ").repeated(n); },
     // From the last word back, so that the markers put before do not move the next word.
     [](int i, int n, int& start, int& length) {
         start = 5 * (n - 1 - i);
         length = 4;
     }},
    {"one paragraph, the codings overlapping five at a time",
     [](int n) { return QString("word ").repeated(n); },
     // Coding i covers words i to i + 4, from the last coding back: each new one ends where the
     // one after it has its start marker.
     [](int i, int n, int& start, int& length) {
         const int word = n - 1 - i;
         start = 5 * word;
         // For i = 4 the five words take 5 * 5 - 1 = 24 positions and the four start markers
         // inside add 4, so the length is 28. For i = 0 just the last word is left, with length 4.
         length = 5 * std::min(5, i + 1) - 1 + std::min(4, i);  // the start markers inside
     }},
    {"one paragraph, every tenth coding a long passage",
     [](int n) { return QString("long passage ").repeated(40) + QString("word ").repeated(n); },
     [](int i, int n, int& start, int& length) {
         // The passage is 13 * 40 = 520 characters long, so the words begin there. The long
         // codings start at 0, 10 and so on up to 290, and the furthest ends at 490, still inside
         // the passage.
         start = 520 + 5 * (n - 1 - i);
         length = 4;
         if (i % 10 == 0) {  // 200 characters of the passage before the words
             start = 10 * (i / 10 % 30);
             length = 200;
         }
     }},
    // Every coding open before the first closes, as a file writes them with each start tag
    // before any end tag: each new coding spans the markers of all put in before it.
    {"one paragraph, every coding around all the codings after it",
     [](int n) { return QString("word ").repeated(n); },
     [](int i, int n, int& start, int& length) {
         start = 5 * (n - 1 - i);
         // The end is the text length plus two markers for each coding already in, which makes the
         // length 5 + 7 * i. For n = 400 and i = 1 the range runs from 1990 to 2002, 12 positions.
         // Over 400 codings the lengths add up to about 560,000, far more than the work the test
         // allows.
         length = 5 * n + 2 * i - start;
     }},
    {"many codings of one short text",
     [](int) { return QString("A short text that many selections of a project all code."); },
     [](int i, int, int& start, int& length) {
         start = 0;
         // The text has 56 characters and each earlier coding added two markers around it, so the
         // range covers the text and all markers so far.
         length = 56 + 2 * i;
     }},
    {"a paragraph each",
     [](int n) { return QString("word\n").repeated(n); },
     [](int i, int n, int& start, int& length) {
         start = 5 * (n - 1 - i);
         length = 4;
     }},
};

qint64 codingWork(const ManyCodingsCase& c, int n, QStringList* names = nullptr) {
    RichText rt;
    rt.LoadFromBytes("\xEF\xBB\xBF" + c.text(n).toUtf8(), LoadFormat::Utf8);
    // The counter keeps running, so the work is a difference. It is read after loading and again
    // before BookmarkList(), which keeps the scans of both out of the result.
    const qint64 before = markerScanWork();
    for (int i = 0; i < n; ++i) {
        int start = 0, length = 0;
        c.place(i, n, start, length);
        rt.SetSelection(start, length);
        EXPECT_TRUE(rt.BookmarkInput(QString("code %1").arg(i))) << c.name << " coding " << i;
    }
    const qint64 work = markerScanWork() - before;
    if (names) *names = rt.BookmarkList();
    return work;
}

TEST(RichTextManyCodings, EachCodingCostsWhatItTouches) {
    for (const ManyCodingsCase& c : kManyCodings) {
        QStringList names;
        const qint64 small = codingWork(c, 400, &names);
        const qint64 large = codingWork(c, 800);
        EXPECT_EQ(names.size(), 400) << c.name;
        // Linear: twice the codings, about twice the work (the old scans gave four times).
        EXPECT_LE(large, small * 5 / 2) << c.name << ": " << small << " then " << large;
        // A coding costs its own stretch of text, twice (markers and pictures), not the paragraph.
        EXPECT_LE(small, 400 * 100 + 2 * c.text(400).size()) << c.name;
    }
}

TEST(RichTextManyCodings, ShortAndLongRangesFindTheSameMarkers) {
    RichText rt;
    build(rt, "a<Xbc<Yde>Yf\ng>Xh[ij]k\n<Z" + QString(80, u'w') + ">Z");
    rt.SetSelStart(3);
    // The picture is the same character in the document as a marker, so a scan that went by the
    // character alone would report one marker too many.
    ASSERT_TRUE(rt.InsertPicture({PictureKind::Png, QByteArray("\x89PNG fake", 9), 20, 20}));
    const QVector<MarkerAt> all = walkMarkers(rt.document());
    const int count = rt.CharCount();
    for (int from = 0; from < count; ++from)
        for (int to : {from + 1, from + 3, from + kNarrowScan, from + kNarrowScan + 1, count}) {
            QStringList expected, found;
            for (const MarkerAt& m : all)
                if (m.pos >= from && m.pos < to) expected << QString("%1%2%3").arg(m.pos).arg(int(m.kind)).arg(m.name);
            for (const MarkerAt& m : scanMarkers(rt.document(), from, to))
                found << QString("%1%2%3").arg(m.pos).arg(int(m.kind)).arg(m.name);
            ASSERT_EQ(found, expected) << from << ".." << to;
        }
}

TEST(RichTextManyCodings, KeptNamesFollowInsertsDeletesAndUndo) {
    RichText rt;
    build(rt, "alpha beta gamma");
    const struct {
        const char* step;
        std::function<bool(RichText&)> run;
        bool expected;
    } steps[] = {
        {"a new name", [](RichText& r) { r.SetSelection(0, 5); return r.BookmarkInput("A"); }, true},
        {"the same name again", [](RichText& r) { r.SetSelection(7, 4); return r.BookmarkInput("A"); }, false},
        {"a name differing in case", [](RichText& r) { r.SetSelection(7, 4); return r.BookmarkInput("a"); }, true},
        {"the name once deleted", [](RichText& r) { return r.BookmarkDelete("A") && r.BookmarkInput("A"); }, true},
        {"a name taken back by undo",
         [](RichText& r) {
             // Closing the undo step here makes the Undo() below take back the bookmark U and
             // nothing entered before it.
             r.SaveChanging();
             r.SetSelection(14, 3);
             if (!r.BookmarkInput("U")) return false;
             r.Undo();
             r.SetSelection(14, 3);
             return r.BookmarkInput("U");
         },
         true},
        {"a name read from a stored document",
         [](RichText& r) {
             // U is now in the document because it was read from RTF, not entered. The name must
             // still count as taken, so the kept names have to be renewed by a load.
             r.LoadFromBytes(r.SaveToRtf(), LoadFormat::Rtf);
             r.SetSelection(1, 2);
             return r.BookmarkInput("U");
         },
         false},
    };
    for (const auto& s : steps) {
        EXPECT_EQ(s.run(rt), s.expected) << s.step;
        EXPECT_EQ(keptMarkers(rt.document()), freshMarkers(rt.document())) << s.step;
    }
    QStringList names = rt.BookmarkList();
    // BookmarkList() follows the positions in the document, which the steps have mixed up. Sorting
    // makes the comparison independent of them and puts capitals before small letters.
    names.sort();
    EXPECT_EQ(names, (QStringList{"A", "U", "a"}));
}

}  // namespace

}  // namespace rich_text_test
