/*
 * Checks functions that read or repair coded text: paragraph positions, bookmark lookup, text with
 * or without given codes, hyperlinks and broken lines. Documents are written in a short notation
 * that build turns into rich text, where bookmark and link markers take up positions of their own.
 * visible turns such text back into readable characters, with a slash for a paragraph end.
 * Expected positions therefore count markers, while extracted text leaves them out.
 */
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

#include <gtest/gtest.h>

#include "DocNotation.h"
#include "document/KMiscCodedText.h"
#include "document/ParagraphRepair.h"
#include "document/hvWPToolsVersionCompatibility.h"
#include "platform/richtext/RichText.h"

namespace coded_text_test {

namespace {

using doctest::build;
using doctest::visible;

// Codings of the notation's one-letter bookmarks.
const QHash<QChar, QString> kNames = {
    {u'A', QStringLiteral("Love:45000&Ann%AAAAAAAAAA-000")},   {u'B', QStringLiteral("Love:45000&Bob%BBBBBBBBBB-000")},
    {u'C', QStringLiteral("Hate:45000&Ann%CCCCCCCCCC-000")},   {u'D', QStringLiteral("Joy:45000&Ann%DDDDDDDDDD")},
    {u'E', QStringLiteral("Love:45001&Ann%EEEEEEEEEE-100")},
};

TEST(ParagraphPositions, MarkersAndParagraphEndsTakeOnePositionEach) {
    richtext::RichText rt;
    build(rt, "ab<Acd\n\nef>A[gh]\nlast", kNames);
    EXPECT_EQ(visible(rt.TextRange(0, rt.CharCount())), "ab<cd//ef><gh>/last/");
    using namespace hvWPToolsVersionCompatibility;
    // The first paragraph holds a, b, a marker, c, d and its end, six positions in all, so the
    // empty one starts at 6 and the third at 7. That one has two letters, three markers, two
    // linked letters and an end, which puts the last at 15.
    EXPECT_EQ(hvGetPositionOfAllParagraphs(rt), QVector<int>({0, 6, 7, 15}));
    EXPECT_EQ(hvGetPositionOfParagraph(rt, 2), 7);
    EXPECT_EQ(hvGetPositionOfParagraph(rt, 4), -1);
    EXPECT_EQ(hvGetPositionOfParagraph(rt, -1), -1);
    // Paragraph 3 starts at 15, and an offset of 2 gives 17.
    EXPECT_EQ(hvGetPositionOf(rt, 3, 2), 17);
    EXPECT_EQ(hvGetPositionOf(rt, 4, 0), -1) << "a paragraph index past the last gives -1";
}

TEST(LocateBookmarks, GivesTheMarkerPositionsOfTheNamedCodings) {
    richtext::RichText rt;
    build(rt, "x<Aab<Ccd>Ae\nf>Cg<Bh>B<Di", kNames);  // D has no end marker
    QStringList names = {kNames[u'C'], kNames[u'A'], kNames[u'D'], QStringLiteral("Other:1&x%y")};
    // An entry is put in beforehand to show that the call replaces the list instead of adding to
    // it.
    QVector<KMisc::PosSet> list = {{"stale", "stale", 1, 2}};
    KMisc::LocateBookmarks(rt, names, list);

    QStringList sorted = {kNames[u'A'], kNames[u'C'], kNames[u'D'], QStringLiteral("Other:1&x%y")};
    // The names are sorted without regard to case, yet the found codings come in document order:
    // Love at 1 stands before Hate at 4.
    sorted.sort(Qt::CaseInsensitive);
    EXPECT_EQ(names, sorted) << "the name list is left sorted";

    ASSERT_EQ(list.size(), 2) << "B is not asked for, D has no end marker";
    EXPECT_EQ(list[0].name, kNames[u'A']);
    EXPECT_EQ(list[0].code, "Love");
    EXPECT_EQ(list[0].start, 1);
    EXPECT_EQ(list[0].end, 7);
    EXPECT_EQ(list[1].code, "Hate");
    EXPECT_EQ(list[1].start, 4);
    EXPECT_EQ(list[1].end, 11);
}

TEST(CodeText, SegmentsOfOneCodeOneLineEach) {
    // Each merged segment gives its text and a line end. In the overlapping case A covers abcd and
    // B covers cdef, which makes a single abcdef. A groups entry is a code, a tab and its group,
    // so "Hate\tFeelings" makes Hate's text count for Feelings.
    const struct {
        const char* what;
        const char* notation;
        const char* code;
        QStringList groups;
        const char* text;
    } cases[] = {
        {"one coding", "ab<Acd>Aef", "Love", {}, "cd\r\n"},
        {"nested codings of one code merge", "<Aa<Bbc>Bdef>A", "Love", {}, "abcdef\r\n"},
        {"overlapping codings merge, the later end stays", "<Aab<Bcd>Aef>Bg", "Love", {}, "abcdef\r\n"},
        {"codings on separate paragraphs", "<Aab>A\ncd\n<Bef>B", "Love", {}, "ab\r\nef\r\n"},
        {"other codes' markers inside are left out", "<Aa<Cb>Cc>A", "Love", {}, "abc\r\n"},
        {"other code", "<Aab>A<Ccd>C", "Hate", {}, "cd\r\n"},
        {"a coding across paragraphs", "x<Aab\ncd>Ay", "Love", {}, "ab\r\ncd\r\n"},
        {"no coding of the code", "<Aab>A", "Joy", {}, ""},
        {"grouped code counts as its group", "<Aab>A<Ccd>C", "Feelings", {"Hate\tFeelings"}, "cd\r\n"},
        {"group and own codings together", "<Aab>A<Ccd>C", "Love", {"Hate\tLove"}, "ab\r\ncd\r\n"},
    };
    for (const auto& c : cases) {
        richtext::RichText rt;
        build(rt, QString::fromUtf8(c.notation), kNames);
        EXPECT_EQ(KMisc::FastGetTextWithCode2(rt, c.code, c.groups), QString::fromUtf8(c.text)) << c.what;
    }
}

TEST(CodeText, MergesSegmentsGivenOutOfOrder) {
    // The first coding of "abcdef" covers positions 1-2, the second 0-3: one segment 0-3 results.
    richtext::RichText rt;
    build(rt, "abcdef");
    // The end is exclusive here: 1, 3 covers positions 1 and 2. The Hate segment spans the whole
    // text and must not widen the result.
    const QVector<KMisc::CodedSegment> segments = {{"Love", 1, 3}, {"Love", 0, 4}, {"Hate", 0, 6}};
    EXPECT_EQ(KMisc::FastGetTextWithCode2(rt, "Love", segments, {}), "abcd\r\n");
}

TEST(CutOut, RemovesTheChosenCodesWithTheirText) {
    // A coding is cut only if its code is in the semicolon list and its full name is in names. In
    // "name not listed stays" A and B share the code Love, but only A is listed, so b goes and c
    // stays. Text inside a cut coding goes whatever else marks it.
    const struct {
        const char* what;
        const char* notation;
        const char* codes;
        const char* names;  // letters of the codings listed
        const char* rest;
    } cases[] = {
        {"one code", "ab<Acd>Aef", ";Love;", "A", "abef"},
        {"overlapping codings go as one", "a<Ab<Bc>Ad>Be", ";Love;", "AB", "ae"},
        {"another code's markers inside go too", "a<Ab<Cc>Cd>Ae", ";Love;", "AC", "ae"},
        {"code not listed stays", "a<Ab>A<Cc>Cd", ";Love;", "AC", "acd"},
        {"name not listed stays", "a<Ab>A<Bc>Bd", ";Love;", "A", "acd"},
        {"several codes", "a<Ab>A<Cc>Cd<Dx>De", ";Love;Joy;", "ACD", "acde"},
        {"across paragraphs", "ab<Ac\nd>Ae\nf", ";Love;", "A", "abe\r\nf"},
        {"code framed by semicolons only", "a<Ab>A", ";Lov;", "A", "ab"},
    };
    for (const auto& c : cases) {
        richtext::RichText rt;
        build(rt, QString::fromUtf8(c.notation), kNames);
        QStringList names;
        // Turns the letters of a case into full names, since the function compares names and not
        // codes.
        for (char letter : QByteArray(c.names)) names << kNames[QChar(letter)];
        EXPECT_EQ(KMisc::FastGetTextWithoutCodes(rt, QString::fromUtf8(c.codes), names), QString::fromUtf8(c.rest))
            << c.what;
    }
}

TEST(Hyperlinks, EnumeratedInDocumentOrderWithTheirTextPositions) {
    richtext::RichText rt;
    build(rt, "see [here] and\nthere [t<Axt>A]", kNames);
    QStringList seen;
    hvWPToolsVersionCompatibility::hvEnumHyperlinks(rt, [&](const QString& source, const QString& text, int pos, int len) {
        seen << QStringLiteral("%1|%2|%3|%4").arg(source, text).arg(pos).arg(len);
    });
    // The position is that of the first text character, one after the link's marker. The length
    // counts text only: txt spans positions 22 to 25 because a bookmark marker stands inside, yet
    // its length is 3.
    EXPECT_EQ(seen, QStringList({"T|here|5|4", "T|txt|22|3"}));
    hvWPToolsVersionCompatibility::hvEnumHyperlinks(rt, {});  // no callback: nothing to do
}

TEST(Nocode, TellsWhetherTextHoldsMarkers) {
    // True means that none of the characters 1, 2 and 3 occurs. Line ends and tabs are allowed,
    // and empty text counts as having no markers.
    EXPECT_TRUE(KMisc::Nocode(QStringLiteral("plain text\r\n\t")));
    EXPECT_TRUE(KMisc::Nocode(QString()));
    for (char16_t c : {u'\x01', u'\x02', u'\x03'}) EXPECT_FALSE(KMisc::Nocode(QStringLiteral("ab") + QChar(c)));
}

TEST(FixParagraphs, JoinsLinesBrokenInsideSentences) {
    // A break stays after a full stop, question mark or exclamation mark and next to an empty
    // line. Otherwise it becomes a blank, or is deleted where a blank already stands beside it. In
    // "several breaks" the two after a and b are replaced and the one after "c." stays, which
    // makes 2 fixes.
    const struct {
        const char* what;
        const char* before;
        const char* after;
        int fixes;
    } cases[] = {
        {"break after a full stop stays", "the end.\nNext", "the end.\nNext", 0},
        {"break inside a sentence becomes a blank", "the\ncat", "the cat", 1},
        {"empty line stays", "one\n\ntwo", "one\n\ntwo", 0},
        {"break after a blank is deleted", "word \nnext", "word next", 1},
        {"break before a blank is deleted", "word\n next", "word next", 1},
        {"question and exclamation end sentences", "why?\nso!\nyes", "why?\nso!\nyes", 0},
        {"blanks before the break do not hide the full stop", "end. \nx", "end. \nx", 0},
        {"several breaks", "a\nb\nc.\nd", "a b c.\nd", 2},
        {"markers are not significant", "a<A\n>Ab", "a< >b", 1},
    };
    for (const auto& c : cases) {
        richtext::RichText rt;
        build(rt, QString::fromUtf8(c.before), {});
        EXPECT_EQ(MainUnit::FixParagraphs(rt, 1), c.fixes) << c.what;
        // The last paragraph end is left out because the table does not write it. The slashes are
        // turned back into line breaks for the comparison, which works as no case has a slash of
        // its own.
        QString text = visible(rt.TextRange(0, rt.CharCount() - 1));
        text.replace(u'/', u'\n');
        EXPECT_EQ(text, QString::fromUtf8(c.after)) << c.what;
        EXPECT_EQ(rt.SelLength(), 0) << c.what;
    }
}

TEST(FixParagraphs, SelectionModeWorksOnTheSelectionOnly) {
    richtext::RichText rt;
    build(rt, "a\nb\nc\nd");
    // Positions 2 to 4 hold b, a paragraph end and c, so the breaks after a and c lie outside and
    // stay.
    rt.SetSelection(2, 3);  // "b/c"
    EXPECT_EQ(MainUnit::FixParagraphs(rt, 0), 1);
    EXPECT_EQ(visible(rt.TextRange(0, rt.CharCount())), "a/b c/d/");

    rt.SetSelection(0, 2);  // too short to hold a break between two characters
    EXPECT_EQ(MainUnit::FixParagraphs(rt, 0), 0);
    // The short selection is still set, but mode 2 is not bound by it and joins both remaining
    // breaks.
    EXPECT_EQ(MainUnit::FixParagraphs(rt, 2), 2);
    EXPECT_EQ(visible(rt.TextRange(0, rt.CharCount())), "a b c d/");
}

}  // namespace

}  // namespace coded_text_test
