/*
 * Checks RTF reading and writing by comparing what RichText holds after a load with expected text,
 * bookmarks, links, pictures and formatting. The reading tests feed short hand-written RTF
 * strings, the round-trip tests save a document and load the result again, and one test hands the
 * saved RTF to LibreOffice and reads back its conversion. Bookmark results are often compared with
 * FastBookmarkList, a second reader of the same bytes that must agree with the full load. Layout
 * and formatting are compared as text made by dump, so a failure shows the differing paragraph.
 * The code page tests change a setting shared by the whole program and put it back before
 * checking.
 */
#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "DocDump.h"
#include "platform/richtext/FastBookmarks.h"
#include "platform/richtext/RichText.h"
#include "platform/richtext/RtfWriter.h"
#include "platform/runtime/CodePage.h"
#include "support/CpuTime.h"
#include "support/TempDir.h"

namespace rtf_test {

using namespace richtext;
using richtext_test::dump;

namespace {

// Encodes a small image as real PNG bytes in memory. The single red pixel at the corner keeps the
// picture from being one flat colour; setting it needs a width and height of at least 1.
QByteArray pngBytes(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::darkCyan);
    img.setPixel(0, 0, qRgb(255, 0, 0));
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return out;
}

// Looks only at direct children of the root frame, so a table nested in a cell is never returned.
// The result is null when there is no such table, and callers assert on that before using it.
QTextTable* firstTable(const QTextDocument* doc) {
    for (QTextFrame* f : doc->rootFrame()->childFrames())
        if (auto* t = qobject_cast<QTextTable*>(f)) return t;
    return nullptr;
}

// Selects from the first to the last position of the cell and returns the selection as Qt spells
// it: paragraphs are parted by U+2029 rather than a line feed, and an embedded object shows as
// U+FFFC. Expected strings must use the same characters. The row and column must lie inside the
// table.
QString cellText(QTextTable* t, int r, int c) {
    QTextCursor a = t->cellAt(r, c).firstCursorPosition();
    a.setPosition(t->cellAt(r, c).lastCursorPosition().position(), QTextCursor::KeepAnchor);
    return a.selectedText();
}

// --- Reading --------------------------------------------------------------------------------

struct ReadCase {
    // Becomes part of the test's name, so it must be unique within the list and hold only
    // characters that gtest accepts there.
    const char* name;
    // Turned into a QByteArray from a plain C string, so a case cannot contain a NUL byte: the
    // input would end there.
    const char* rtf;
    const char* text;       // UTF-8, paragraphs joined by CR LF
    const char* bookmarks;  // names joined by "|"
};

class RtfRead : public ::testing::TestWithParam<ReadCase> {};

// Runs each case through three paths: the full load, the fast bookmark scan over the same bytes,
// and a save followed by a second load. The second load is compared with the first one, so it
// shows a loss in saving separately from a mistake in reading.
TEST_P(RtfRead, TextAndBookmarks) {
    const ReadCase& c = GetParam();
    RichText rt;
    ASSERT_TRUE(rt.LoadFromBytes(QByteArray(c.rtf), LoadFormat::Rtf));
    // Headers and hidden runs are absent from the expected text, and footnote text follows the
    // body: "Body", a footnote "Note" and "." give "Body." and then "Note" as its own paragraph.
    EXPECT_EQ(rt.Text(), QString::fromUtf8(c.text));
    const QString expected = QString::fromUtf8(c.bookmarks);
    // Splitting an empty string would give a list holding one empty name, so a case without
    // bookmarks has to be mapped to an empty list by hand.
    EXPECT_EQ(rt.BookmarkList(), expected.isEmpty() ? QStringList() : expected.split(u'|'));
    EXPECT_EQ(FastBookmarkList(QByteArray(c.rtf)), rt.BookmarkList()) << "the fast scan agrees with the load";
    RichText again;
    ASSERT_TRUE(again.LoadFromBytes(rt.SaveToRtf()));
    EXPECT_EQ(again.Text(), rt.Text()) << "what was read is saved";
    EXPECT_EQ(again.BookmarkList(), rt.BookmarkList());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RtfRead,
    ::testing::Values(
        ReadCase{"paragraphs", R"({\rtf1\ansi Hello\par World\par})", "Hello\r\nWorld", ""},
        ReadCase{"controlWordSpaceIsConsumed", R"({\rtf1{\*\generator x;}Hello\par World})", "Hello\r\nWorld",
                 ""},
        ReadCase{"ansi1252", R"({\rtf1\ansi\ansicpg1252 caf\'e9})", "café", ""},
        ReadCase{"ansi1251", R"({\rtf1\ansi\ansicpg1251 \'e9})", "й", ""},
        ReadCase{"fontCharset",
                 R"({\rtf1\ansi{\fonttbl{\f0\fcharset0 A;}{\f1\fcharset204 B;}}\f1 \'e9\f0 \'e9})", "йé", ""},
        ReadCase{"doubleByte", R"({\rtf1\ansi{\fonttbl{\f0\fcharset128 M;}}\f0 \'82\'a0x})", "あx", ""},
        ReadCase{"fontNumberTwiceFirstCounts",
                 R"({\rtf1\ansi{\fonttbl{\f3\fcharset204 A;}{\f3\fcharset0 B;}}\f3 \'e9\f9 \'e9})", "йé", ""},
        ReadCase{"unicodeFallback", R"({\rtf1\uc1\u8220\'93x\u8221?})", "“x”", ""},
        ReadCase{"unicodeNoFallback", R"({\rtf1\uc0\u8220 x})", "“x", ""},
        ReadCase{"unicodeTwoFallback", R"({\rtf1\uc2\u8220\'93\'94x})", "“x", ""},
        ReadCase{"unicodeNegative", R"({\rtf1\u-3913?})", "\xef\x82\xb7", ""},
        ReadCase{"surrogatePair", R"({\rtf1\u-10179?\u-8704?})", "😀", ""},
        ReadCase{"escapesAndSymbols", R"({\rtf1 a\{b\}c\\d\~e\tab f\emdash\line g})",
                 "a{b}c\\d\xc2\xa0"
                 "e\tf—\ng",
                 ""},
        ReadCase{"headerSkippedFootnoteKeptAfterTheBody", R"({\rtf1{\header Head}Body{\footnote Note}.})",
                 "Body.\r\nNote", ""},
        ReadCase{"footnoteWithoutNumber", R"({\rtf1\ansi Before{\footnote\pard Note text} after.\par})",
                 "Before after.\r\nNote text", ""},
        ReadCase{"footnotesNumbered",
                 R"({\rtf1 A{\super\chftn}{\*\footnote\pard\plain{\super\chftn} One}B{\super\chftn}{\footnote{\super\chftn} Two\par Lines\par}C\par})",
                 "A1B2C\r\n1 One\r\n2 Two\r\nLines", ""},
        ReadCase{"footnoteHoldsNoBookmarkOrLink",
                 R"({\rtf1 a{\footnote n{\*\bkmkstart X}o{\*\bkmkend X}{\field{\*\fldinst HYPERLINK "u"}{\fldrslt te}}}b})",
                 "ab\r\nnote", ""},
        ReadCase{"footnoteInATable",
                 R"({\rtf1\trowd\cellx100\pard\intbl a{\footnote N}\cell\row\pard b})", "\r\na\r\nb\r\nN", ""},
        ReadCase{"footnoteCutOff", R"({\rtf1 a{\footnote N)", "a\r\nN", ""},
        ReadCase{"unknownOptionalSkipped", R"({\rtf1{\*\foo {\*\bkmkstart X}bar{\*\bkmkend X}}visible})",
                 "visible", ""},
        ReadCase{"hiddenText", R"({\rtf1 a{\v hidden}b\v c\v0 d})", "abd", ""},
        ReadCase{"bookmarks", R"({\rtf1 a{\*\bkmkstart A}b{\*\bkmkstart B}c{\*\bkmkend A}d{\*\bkmkend B}})",
                 "abcd", "A|B"},
        ReadCase{"bookmarkNameEscapes",
                 R"({\rtf1{\*\bkmkstart x\'e9\u8224?\{\}\\ y}t{\*\bkmkend x\'e9\u8224?\{\}\\ y}})", "t",
                 "xé†{}\\ y"},
        ReadCase{"endWithoutStart", R"({\rtf1 a{\*\bkmkend X}b})", "ab", ""},
        ReadCase{"endBeforeStart", R"({\rtf1 a{\*\bkmkend X}b{\*\bkmkstart X}c})", "abc", ""},
        ReadCase{"repeatedStart", R"({\rtf1{\*\bkmkstart X}a{\*\bkmkstart X}b{\*\bkmkend X}c{\*\bkmkend X}})",
                 "abc", "X"},
        ReadCase{"emptyName", R"({\rtf1{\*\bkmkstart }a{\*\bkmkend }})", "a", ""},
        ReadCase{"unbalancedOpen", R"({\rtf1 a{\b b{\*\bkmkstart X}c{\*\bkmkend X})", "abc", "X"},
        ReadCase{"unbalancedClose", R"({\rtf1 a}}}b)", "a", ""},
        ReadCase{"hugeBin", R"({\rtf1 a{\pict\bin2147483647 xx}b})", "a", ""},
        ReadCase{"binHidesBraces", R"({\rtf1 a{\pict\pngblip\bin3 }{\}b})", "ab", ""},
        ReadCase{"fieldLink",
                 R"({\rtf1 see {\field{\*\fldinst HYPERLINK "http://x.org/"}{\fldrslt here}} now})",
                 "see here now", ""},
        ReadCase{"fontTableAlternativeName", R"({\rtf1{\fonttbl{\f0 Serif{\*\falt Times};}}\f0 x})", "x", ""},
        ReadCase{"linkEndsWithParagraphMark",
                 R"({\rtf1 {\field{\*\fldinst HYPERLINK "u"}{\fldrslt a\par}}b})", "a\r\nb", ""},
        ReadCase{"fieldLeftOpen", R"({\rtf1 x{\field{\*\fldinst HYPERLINK "u"}{\fldrslt a\par b\par})",
                 "xa\r\nb", ""},
        ReadCase{"nothing", R"({\rtf1})", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Asking for RTF explicitly must not fall back to reading the bytes as plain text. The fast scan
// likewise has to find nothing when bkmkstart is just a word in the text and not a control word.
TEST(RtfRead, NotRtfIsRefused) {
    RichText rt;
    EXPECT_FALSE(rt.LoadFromBytes("plain text", LoadFormat::Rtf));
    EXPECT_TRUE(FastBookmarkList("bkmkstart x").isEmpty());
}

// A link lives in one paragraph, as saving writes it: one whose result runs on into more
// paragraphs or a table ends with its first paragraph, and saving and loading again keep it.
TEST(RtfRead, ALinkRunningPastItsParagraphEndsThereAndSurvivesSaving) {
    // In the first shape only "ab" stays linked, while "cd" and "e" become ordinary text. In the
    // second the link's result runs into a table row, and the link must still end before the table
    // begins.
    const QByteArray shapes[] = {
        R"({\rtf1 x{\field{\*\fldinst HYPERLINK "u"}{\fldrslt ab\par cd\par}}e})",
        R"({\rtf1 x{\field{\*\fldinst HYPERLINK "u"}{\fldrslt ab\trowd\cellx100\cellx200\intbl c\cell d\cell\row\pard f\par}}g})",
    };
    for (const QByteArray& rtf : shapes) {
        SCOPED_TRACE(rtf.toStdString());
        RichText doc;
        ASSERT_TRUE(doc.LoadFromBytes(rtf, LoadFormat::Rtf));
        const auto links = doc.Hyperlinks();
        // Exactly one link: the part cut off must not come back as a second link to the same
        // target.
        ASSERT_EQ(links.size(), 1);
        EXPECT_EQ(links[0].target, QStringLiteral("u"));
        EXPECT_EQ(links[0].text, QStringLiteral("ab"));
        RichText again;
        ASSERT_TRUE(again.LoadFromBytes(doc.SaveToRtf(), LoadFormat::Rtf));
        ASSERT_EQ(again.Hyperlinks().size(), 1);
        EXPECT_EQ(again.Hyperlinks()[0].text, QStringLiteral("ab"));
        EXPECT_EQ(again.Text(), doc.Text());
        // Text() leaves out characters that take up a position, such as bookmark markers, so equal
        // text alone would not show that positions were kept.
        EXPECT_EQ(again.CharCount(), doc.CharCount());
    }
}

// Saving wrote one level of tables and dropped the text of any table inside a cell.
TEST(RtfWrite, ATableInsideACellKeepsItsTextInThatCell) {
    // Built with Qt's own document classes and passed straight to writeRtf over its full range, so
    // the nested table comes from Qt and not from the RTF reader.
    QTextDocument doc;
    QTextCursor c(&doc);
    c.insertText("before");
    QTextTable* outer = c.insertTable(1, 2);
    c = outer->cellAt(0, 0).firstCursorPosition();
    c.insertText("a");
    QTextTable* inner = c.insertTable(2, 1);
    inner->cellAt(0, 0).firstCursorPosition().insertText("in1");
    inner->cellAt(1, 0).firstCursorPosition().insertText("in2");
    // The last position of the inner table is still inside its last cell. Moving on one block
    // reaches the paragraph behind that table but still in the outer cell, which is where "z"
    // belongs.
    c = inner->lastCursorPosition();
    c.movePosition(QTextCursor::NextBlock);
    c.insertText("z");
    outer->cellAt(0, 1).firstCursorPosition().insertText("b");
    RichText back;
    ASSERT_TRUE(back.LoadFromBytes(writeRtf(&doc, 0, doc.characterCount()), LoadFormat::Rtf));
    QTextTable* t = firstTable(back.document());
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->columns(), 2);
    // The inner table comes back as paragraphs of the outer cell in reading order, a, in1, in2, z.
    // The outer table still has its two columns, and "b" stays in the second one.
    const QChar par = QChar::ParagraphSeparator;
    EXPECT_EQ(cellText(t, 0, 0), QStringLiteral("a") + par + "in1" + par + "in2" + par + "z");
    EXPECT_EQ(cellText(t, 0, 1), "b");
}

// Opens 200000 groups, far more than a reader that calls itself once per group could count on
// having stack for. The bookmark starts before the nesting and ends after it, so the reader must
// also find its way back to the outer level.
TEST(RtfRead, DeepNestingLoadsEveryLevelsText) {
    QByteArray rtf = "{\\rtf1 start{\\*\\bkmkstart A}";
    rtf += QByteArray(200000, '{') + "deep" + QByteArray(200000, '}');
    rtf += "{\\*\\bkmkend A}end}";
    RichText rt;
    ASSERT_TRUE(rt.LoadFromBytes(rtf));
    EXPECT_EQ(rt.Text(), "startdeepend");
    EXPECT_EQ(rt.BookmarkList(), QStringList{"A"});
}

// Groups beyond the depth limit share the deepest group's state: their text stays, and whatever
// they start that would need their own group (a destination) is passed over with the group.
TEST(RtfRead, GroupsBeyondTheDepthLimitKeepTheirText) {
    // The inner text is set 600 groups deep, past the depth limit. A case added here needs RTF
    // that closes every group it opens, or the closing braces added around it would no longer
    // match.
    struct Case {
        const char* name;
        const char* inner;  // placed 600 groups deep
        const char* text;
        const char* bookmarks;
    } cases[] = {
        {"plain", "deep text", "<deep text>", ""},
        {"nestedFurther", "a{b{c}d}e", "<abcde>", ""},
        {"unicodeAndEscapes", "caf\\'e9 \\u8224?\\{x\\}", "<café †{x}>", ""},
        {"skippedDestinationEndsWithItsGroup", "a{\\*\\foo hidden{more}}b{\\header h}c", "<abc>", ""},
        {"destinationThenTextInTheSameGroup", "a{x{\\fonttbl{\\f0 F;}}y}b", "<axyb>", ""},
        {"bookmarkPassedOver", "a{\\*\\bkmkstart D}b{\\*\\bkmkend D}c", "<abc>", ""},
        {"linkResultReadAsText", "{\\field{\\*\\fldinst HYPERLINK \"u\"}{\\fldrslt shown}}", "<shown>", ""},
        {"paragraphs", "a\\par b", "<a\r\nb>", ""},
    };
    // The angle brackets stand at shallow depth on either side of the deep part, so the result
    // shows that reading carries on normally after the groups close. Bookmark A surrounds it all
    // and must be the only one found: D, which starts too deep, is passed over.
    for (const Case& c : cases) {
        QByteArray rtf = "{\\rtf1 {\\*\\bkmkstart A}<";
        rtf += QByteArray(600, '{') + c.inner + QByteArray(600, '}');
        rtf += ">{\\*\\bkmkend A}}";
        RichText rt;
        ASSERT_TRUE(rt.LoadFromBytes(rtf)) << c.name;
        EXPECT_EQ(rt.Text(), QString::fromUtf8(c.text)) << c.name;
        EXPECT_EQ(rt.BookmarkList(), QStringList{"A"}) << c.name;
        // The fast scan has to apply the same depth rule, otherwise it would report D where the
        // full load does not.
        EXPECT_EQ(FastBookmarkList(rtf), rt.BookmarkList()) << c.name;
    }
}

// Documents switch fonts at every run of text: a large font table must not make each switch
// cost a walk over the whole table.
TEST(RtfRead, ManyFontsAndSwitchesLoadInLinearTime) {
    // Each font is selected twice, making 200000 switches. A walk over the table on every switch
    // would cost up to 100000 steps each time.
    const int fonts = 100000;
    QByteArray rtf = "{\\rtf1\\ansi{\\fonttbl";
    for (int i = 0; i < fonts; ++i) rtf += "{\\f" + QByteArray::number(i) + "\\fcharset204 F;}";
    rtf += "}";
    // 7919 shares no factor with 100000, so the steps visit every font number before repeating and
    // jump around the table: 0, 7919, 15838 and so on. The largest product is 199999 * 7919 =
    // 1583792081, which still fits an int; a font count above about 135000 would not.
    for (int i = 0; i < 2 * fonts; ++i) rtf += "\\f" + QByteArray::number((i * 7919) % fonts) + " \\'e9";
    rtf += "}";
    // Started once the input is built, so the limit measures loading and not the string building
    // above.
    kvtest::ThreadCpuTimer timer;
    RichText rt;
    ASSERT_TRUE(rt.LoadFromBytes(rtf));
    EXPECT_LT(timer.elapsedMs(), 15000) << "a lookup per switch that walks the table took 43 s";
    // Every font has charset 204, which is Windows-1251, where byte E9 is U+0439. One letter per
    // switch also proves that the space after each font number was taken as its delimiter and not
    // as text.
    EXPECT_EQ(rt.Text(), QString(2 * fonts, QChar(0x0439)));
}

// Backslashes are escaped twice in a field instruction. The raw string holds four in the path
// case; reading RTF escapes leaves two, and the quoting rules of the field leave one. A switch
// such as \l is escaped only once, so it is written with two. The \l part is joined to the target
// after a #, and the \o tip is dropped.
TEST(RtfRead, HyperlinkFields) {
    struct Case {
        const char* instruction;
        const char* target;
    } cases[] = {
        {R"(HYPERLINK "http://x.org/a b")", "http://x.org/a b"},
        {R"( HYPERLINK \\l "anchor" )", "#anchor"},
        {R"(HYPERLINK "doc.odt" \\l "part" \\o "tip")", "doc.odt#part"},
        {R"(HYPERLINK "<LK>ABCDEFGHIJ</LK>")", "<LK>ABCDEFGHIJ</LK>"},
        {R"(HYPERLINK "C:\\\\dir\\\\f.txt")", "C:\\dir\\f.txt"},
    };
    for (const Case& c : cases) {
        // Both the instruction and the result sit in one more group than they need, so the reader
        // must gather them through nested groups.
        RichText rt;
        const QByteArray rtf =
            QByteArray("{\\rtf1 a{\\field{\\*\\fldinst {") + c.instruction + "}}{\\fldrslt {\\ul link}}}b}";
        ASSERT_TRUE(rt.LoadFromBytes(rtf));
        const QVector<HyperlinkSpan> links = rt.Hyperlinks();
        ASSERT_EQ(links.size(), 1) << c.instruction;
        EXPECT_EQ(links[0].target, QString::fromUtf8(c.target)) << c.instruction;
        EXPECT_EQ(links[0].text, "link");
        // Only the letter a comes before the link, yet its text is expected at 2: positions count
        // more than the visible letters.
        EXPECT_EQ(links[0].pos, 2);
    }
    RichText other;
    ASSERT_TRUE(other.LoadFromBytes(R"({\rtf1 {\field{\*\fldinst PAGE}{\fldrslt 7}}})"));
    EXPECT_TRUE(other.Hyperlinks().isEmpty()) << "other fields show their result only";
    EXPECT_EQ(other.Text(), "7");
}

// Each run switches on one group of properties inside its own braces, so anything that leaked out
// of a group would show in the next run. The second paragraph starts with \pard and must have lost
// the indents, spacing and tabs of the first.
TEST(RtfRead, FormattingTheProgramShows) {
    const QByteArray rtf =
        R"({\rtf1\ansi{\fonttbl{\f0 Serif;}{\f1 Sans;}}{\colortbl;\red255\green0\blue0;\red0\green0\blue255;}
\pard\qc\li720\ri360\fi-360\sb120\sa240\tqr\tx2880\tx4320 {\b bold}{\i\f1 it}{\ul\fs28 big}{\strike\cf1\highlight7 x}{\cb2 y}{\super 2}\par
\pard\qj plain\par})";
    RichText rt;
    ASSERT_TRUE(rt.LoadFromBytes(rtf));
    // Font sizes are in half points, so \fs28 is 14pt. \tqr applies to the next \tx only, which
    // makes the stop at 2880 a right tab and the one at 4320 a plain one. The colour table starts
    // with an empty entry 0, so \cf1 is red and \cb2 blue; \highlight7 lies beyond that table and
    // still has to give yellow, from the fixed highlight colours.
    EXPECT_EQ(dump(rt.document()),
              "[C li=720 ri=360 fi=-360 sb=120 sa=240 tab1@2880 tab0@4320]{b|bold}{i Sans|it}{u 14pt|big}"
              "{s fg#ff0000 bg#ffff00|x}{ bg#0000ff|y}{^|2}\n"
              "[J]{|plain}\n");
}

TEST(RtfRead, LineSpacing) {
    struct Case {
        const char* words;
        QTextBlockFormat::LineHeightTypes type;
        double height;  // percent, or pixels of the twips given
    };
    // With \slmult1 a value of 240 means single spacing, so 360 / 240 gives 150 percent. With
    // \slmult0 the value is in twips, 15 to a pixel, so 300 gives 20 pixels; a positive value is a
    // minimum and a negative one an exact height.
    const Case cases[] = {
        {"\\sl360\\slmult1", QTextBlockFormat::ProportionalHeight, 150},
        {"\\sl480\\slmult1", QTextBlockFormat::ProportionalHeight, 200},
        {"\\sl300\\slmult0", QTextBlockFormat::MinimumHeight, 20},
        {"\\sl-300\\slmult0", QTextBlockFormat::FixedHeight, 20},
        {"\\sl0", QTextBlockFormat::SingleHeight, 0},
    };
    for (const Case& c : cases) {
        RichText rt;
        // The second paragraph exists only to show that \pard puts the line spacing back to
        // single.
        ASSERT_TRUE(rt.LoadFromBytes(QByteArray("{\\rtf1\\pard") + c.words + " spaced\\par\\pard plain}"));
        const QTextBlockFormat first = rt.document()->begin().blockFormat();
        EXPECT_EQ(first.lineHeightType(), int(c.type)) << c.words;
        EXPECT_NEAR(first.lineHeight(), c.height, 0.01) << c.words;
        // \pard ends the spacing.
        EXPECT_EQ(rt.document()->begin().next().blockFormat().lineHeightType(), int(QTextBlockFormat::SingleHeight))
            << c.words;
        // What was read is written back the same way.
        RichText again;
        ASSERT_TRUE(again.LoadFromBytes(rt.SaveToRtf()));
        const QTextBlockFormat back = again.document()->begin().blockFormat();
        EXPECT_EQ(back.lineHeightType(), first.lineHeightType()) << c.words;
        EXPECT_NEAR(back.lineHeight(), first.lineHeight(), 0.01) << c.words;
    }
}

// A paragraph's \ls number leads through the override table to a list id and from there to the
// list's number format: \ls1 goes to id 7 and format 23, a bullet, and \ls2 to id 8 and format 0,
// decimal. "two" has no \ls of its own and stays in the list because no \pard came between. The
// last two items use the older \pn groups instead of the tables.
TEST(RtfRead, BulletsAndNumbers) {
    const QByteArray rtf =
        R"({\rtf1{\*\listtable{\list{\listlevel\levelnfc23}\listid7}{\list{\listlevel\levelnfc0}\listid8}}
{\*\listoverridetable{\listoverride\listid7\ls1}{\listoverride\listid8\ls2}}
\pard\ls1 one\par two\par\pard\ls2 three\par\pard{\*\pn\pnlvlbody\pndec}four\par\pard{\*\pn\pnlvlblt}five\par\pard six})";
    RichText rt;
    ASSERT_TRUE(rt.LoadFromBytes(rtf));
    EXPECT_EQ(
        dump(rt.document()),
        "[ bullet]{|one}\n[ bullet]{|two}\n[ num]{|three}\n[ num]{|four}\n[ bullet]{|five}\n[]{|six}\n");
}

// The rows have two and three cells, so the grid takes the width of the wider row and the first
// row gets an empty cell at its end.
TEST(RtfRead, Tables) {
    const QByteArray rtf = R"({\rtf1 before\par
\trowd\cellx1000\cellx2000\intbl A{\*\bkmkstart T}1\cell B\par B2\cell\row
\trowd\cellx1000\cellx2000\cellx3000\intbl C\cell\cell E{\*\bkmkend T}\cell\row
\pard after})";
    RichText rt;
    ASSERT_TRUE(rt.LoadFromBytes(rtf));
    QTextTable* t = firstTable(rt.document());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->rows(), 2);
    EXPECT_EQ(t->columns(), 3);
    // The bookmark's start marker is a character of its own in the document, seen here as U+FFFC
    // between A and 1. Text() does not show it.
    EXPECT_EQ(cellText(t, 0, 0),
              "A\xef\xbf\xbc"
              "1");
    EXPECT_EQ(cellText(t, 0, 1), QString("B") + QChar::ParagraphSeparator + "B2");
    EXPECT_EQ(cellText(t, 1, 0), "C");
    EXPECT_EQ(cellText(t, 1, 1), "");
    // The blank paragraph after B2 is the cell added to fill up the first row, and the one between
    // C and E is the cell that the input leaves empty.
    EXPECT_EQ(rt.Text(), "before\r\nA1\r\nB\r\nB2\r\n\r\nC\r\n\r\nE\r\nafter");
    EXPECT_EQ(rt.BookmarkList(), QStringList{"T"});
    // T starts in the middle of the first cell and ends in the last one, so its selection runs
    // across cell and row borders and includes both empty cells.
    ASSERT_TRUE(rt.BookmarkSelect("T", true));
    EXPECT_EQ(rt.SelText(), "1\r\nB\r\nB2\r\n\r\nC\r\n\r\nE");
}

// The input holds the same picture as PNG and as a metafile copy, then another metafile. Only the
// PNG may take up a place, so a single picture character stands between a and b, and nothing
// between b and c.
TEST(RtfRead, Pictures) {
    const QByteArray png = pngBytes(4, 3);
    const QByteArray rtf = "{\\rtf1 a{\\*\\shppict{\\pict\\pngblip\\picw4\\pich3\\picwgoal600\\pichgoal450 " +
                           png.toHex() + "}}{\\nonshppict{\\pict\\wmetafile8 0102}}b{\\pict\\emfblip 0102}c}";
    RichText rt;
    ASSERT_TRUE(rt.LoadFromBytes(rtf));
    EXPECT_EQ(rt.PictureCount(), 1) << "the metafile copies are not shown";
    EXPECT_EQ(rt.TextRange(0, 4), QString("a") + QChar(1) + "bc");
    QTextCursor c(rt.document());
    // charFormat() describes the character before the cursor, so position 2 gives the format of
    // the picture at position 1.
    c.setPosition(2);
    // The stored bytes must equal the ones written into the RTF: the picture is kept as it came,
    // not decoded and encoded again.
    EXPECT_EQ(c.charFormat().property(kPictureDataProperty).toByteArray(), png);
    EXPECT_EQ(c.charFormat().intProperty(kPictureWidthProperty), 600);
    // Setting a width makes the document lay itself out. The goal height of 450 twips is 30 pixels
    // at 15 twips each, so any smaller total means the picture got no room.
    rt.document()->setTextWidth(500);
    EXPECT_GE(rt.document()->size().height(), 30.0) << "the picture's height takes part in the layout";
}

// --- Round trips ----------------------------------------------------------------------------

// Names that carry every character coding names are known to hold, plus the RTF specials.
QString specialName(int i, std::mt19937& rng) {
    static const char16_t specials[] = {0x001A, 0x001F, 0x00A0, 0x00A6, 0x2020, u'{', u'}',   u'\\',
                                        u' ',   0x00E9, 0x65E5, u'"',   u';',   u'?', 0x00FF, u'\t'};
    QString memo;
    const int n = int(rng() % 24);
    for (int k = 0; k < n; ++k) {
        if (rng() % 9 == 0)
            memo += QString::fromUtf8("😀");
        else
            memo += QChar(specials[rng() % std::size(specials)]);
    }
    return QString("Code %1:45000&Ann%K%2-100").arg(i).arg(i, 9, 10, QChar(u'0')) + QChar(0x00A6) + memo;
}

// Fills a document with mixed formatting, one table, one picture, links and the given number of
// bookmarks, in that order, so that bookmarks can fall across everything else. The ASSERT inside
// needs the void return type and ends only this function, which is why the caller counts the
// bookmarks again.
void buildRichDocument(RichText& rt, int bookmarks, unsigned seed) {
    // The output of mt19937 is fixed by the C++ standard and is reduced with % rather than a
    // library distribution, so one seed gives the same choices everywhere. Adding or moving a call
    // to rng changes everything generated after it.
    std::mt19937 rng(seed);
    rt.Clear();
    QTextCursor c(rt.document());
    static const char* words[] = {"alpha",   "beta",        "gämma",     "δέλτα",  "日本語",
                                  "{brace}", "back\\slash", "tab\there", "emoji😀", "plain"};
    static const char* families[] = {"Liberation Serif", "DejaVu Sans"};
    static const QColor colors[] = {QColor(200, 0, 0), QColor(0, 120, 0), QColor(10, 20, 250)};
    for (int p = 0; p < 40; ++p) {
        // A cleared document already has one empty paragraph, which the first turn uses.
        if (p > 0) c.insertBlock();
        QTextBlockFormat bf;
        switch (rng() % 4) {
            case 1:
                bf.setAlignment(Qt::AlignHCenter);
                break;
            case 2:
                bf.setAlignment(Qt::AlignRight);
                break;
            case 3:
                bf.setAlignment(Qt::AlignJustify);
                break;
            default:
                break;
        }
        // Lengths are given as twips divided by 15 to get pixels. All of them come out whole, such
        // as 720 / 15 = 48, so converting them back to twips loses nothing.
        if (rng() % 3 == 0) bf.setLeftMargin(720 / 15.0);
        if (rng() % 4 == 0) bf.setTextIndent(-360 / 15.0);
        if (rng() % 5 == 0) bf.setBottomMargin(120 / 15.0);
        if (rng() % 6 == 0) bf.setTabPositions({QTextOption::Tab(2880 / 15.0, QTextOption::RightTab)});
        // insertBlock copies the format of the paragraph before it; setting the whole format here
        // stops alignment and indents from running on. It must come before createList, since
        // replacing the format afterwards would take the paragraph out of its list.
        c.setBlockFormat(bf);
        // Picks paragraphs 3, 13, 23 and 33; 3 and 23 get bullets, 13 and 33 numbers.
        if (p % 10 == 3) {
            QTextListFormat lf;
            lf.setStyle(p % 20 == 3 ? QTextListFormat::ListDisc : QTextListFormat::ListDecimal);
            c.createList(lf);
        }
        const int runs = 2 + int(rng() % 5);
        for (int r = 0; r < runs; ++r) {
            QTextCharFormat f;
            if (rng() % 3 == 0) f.setFontWeight(QFont::Bold);
            if (rng() % 4 == 0) f.setFontItalic(true);
            if (rng() % 5 == 0) f.setFontUnderline(true);
            if (rng() % 9 == 0) f.setFontStrikeOut(true);
            // Both sizes are whole numbers of half points, 21 and 28, so RTF can store them
            // exactly.
            if (rng() % 3 == 0) f.setFontPointSize(rng() % 2 ? 10.5 : 14);
            if (rng() % 3 == 0) f.setFontFamilies({families[rng() % 2]});
            if (rng() % 4 == 0) f.setForeground(colors[rng() % 3]);
            if (rng() % 7 == 0) f.setBackground(colors[rng() % 3]);
            QString text;
            for (int w = 0; w < 4; ++w) text += QString::fromUtf8(words[rng() % std::size(words)]) + " ";
            c.insertText(text, f);
        }
        if (p == 20) {
            c.insertBlock();
            QTextTable* t = c.insertTable(2, 3);
            for (int cell = 0; cell < 6; ++cell)
                t->cellAt(cell / 3, cell % 3).firstCursorPosition().insertText(QString("cell %1").arg(cell));
            // Steps out of the last cell into the paragraph behind the table. Without it the
            // remaining paragraphs would all be written into that cell.
            c = t->lastCursorPosition();
            c.movePosition(QTextCursor::NextBlock);
            c.insertText("after the table");
        }
        if (p == 30) {
            // The picture goes in through RichText's selection and not through the cursor, so the
            // selection is first set from the cursor, and the cursor is then taken from where the
            // selection ended up.
            rt.SetSelStart(c.position());
            rt.InsertPicture({PictureKind::Png, pngBytes(5, 4), 750, 600});
            c.setPosition(rt.SelStart());
        }
    }
    // Links on single words, away from each other.
    for (int p = 1; p < 40; p += 7) {
        const int start = rt.PositionOfParagraph(p);
        rt.SetSelection(start, 5);
        // A link lives in one paragraph, so a place where the five positions run over a
        // paragraph's end is skipped.
        if (!rt.SelText().contains(QChar(u'\r'))) rt.InputHyperlink(QString("<LK>LINK%1</LK>").arg(p));
    }
    // Paragraph 2 is not among those visited above (1, 8, 15 and so on), so this link does not
    // touch another. Its target holds quotes and a backslash, which the field instruction has to
    // escape.
    rt.SetSelection(rt.PositionOfParagraph(2), 4);
    rt.InputHyperlink("http://example.org/?a=1&b=\"q\"\\x");
    for (int i = 0; i < bookmarks; ++i) {
        // Read again on each turn, because the bookmark added before has put its own markers into
        // the document and made it longer.
        const int count = rt.CharCount();
        const int s = int(rng() % (count - 1));
        // Lengths run from 0 to 299, so bookmarks may be empty, nest or partly overlap.
        const int len = int(rng() % 300);
        rt.SetSelection(s, len);
        ASSERT_TRUE(rt.BookmarkInput(specialName(i, rng)));
    }
    rt.SetSelStart(0);
}

// Writes each bookmark with the positions of both markers, so one list comparison covers names,
// order and places. A name must not have a digit right after a percent sign, since the later arg
// calls would fill it in as a place marker.
QStringList spanList(const RichText& rt) {
    QStringList out;
    for (const BookmarkSpan& b : rt.Bookmarks())
        out << QString("%1:%2-%3").arg(b.name).arg(b.startMarker).arg(b.endMarker);
    return out;
}

TEST(RtfRoundTrip, ManyOverlappingBookmarksWithSpecialNames) {
    RichText original;
    buildRichDocument(original, 2000, 42);
    // Checked before saving, so that a bookmark lost while building is not taken for one lost in
    // the RTF.
    ASSERT_EQ(original.BookmarkList().size(), 2000);
    const QByteArray rtf = original.SaveToRtf();

    RichText loaded;
    ASSERT_TRUE(loaded.LoadFromBytes(rtf));
    EXPECT_EQ(loaded.BookmarkList(), original.BookmarkList());
    // TextRange, unlike Text(), covers every position including the characters that stand for
    // objects, so it is the stricter comparison.
    EXPECT_EQ(richtext_test::firstDifference(loaded.TextRange(0, loaded.CharCount()),
                                             original.TextRange(0, original.CharCount())),
              "equal");
    EXPECT_EQ(spanList(loaded), spanList(original));
    EXPECT_EQ(richtext_test::firstDifference(dump(loaded.document()), dump(original.document())), "equal");
    ASSERT_EQ(loaded.Hyperlinks().size(), original.Hyperlinks().size());
    for (int i = 0; i < loaded.Hyperlinks().size(); ++i) {
        EXPECT_EQ(loaded.Hyperlinks()[i].target, original.Hyperlinks()[i].target);
        EXPECT_EQ(loaded.Hyperlinks()[i].pos, original.Hyperlinks()[i].pos);
        EXPECT_EQ(loaded.Hyperlinks()[i].len, original.Hyperlinks()[i].len);
    }
    EXPECT_EQ(loaded.PictureCount(), 1);
    // Latin-1 maps each byte to one character, which lets the text comparison point to the first
    // byte that differs.
    EXPECT_EQ(
        richtext_test::firstDifference(QString::fromLatin1(loaded.SaveToRtf()), QString::fromLatin1(rtf)),
        "equal")
        << "saving what was loaded gives the same bytes";
    EXPECT_EQ(FastBookmarkList(rtf), original.BookmarkList());
}

// Documents whose shape is easy to lose: empty paragraphs at either end, tables first or last.
class RtfStructure : public ::testing::TestWithParam<const char*> {};

// Reads the parameter as a small drawing of the document: / starts a paragraph, T inserts a table
// of one row and two cells, and any other character is typed as it is. So "x/T" is a paragraph
// with x followed by a table. Nothing is compared with a hand-written result; the loaded document
// must equal the one that was built.
TEST_P(RtfStructure, SurvivesSaveAndLoad) {
    RichText rt;
    rt.Clear();
    QTextCursor c(rt.document());
    for (const char* p = GetParam(); *p; ++p) {
        if (*p == '/') {
            c.insertBlock();
        } else if (*p == 'T') {
            QTextTable* t = c.insertTable(1, 2);
            // Only the second cell gets text, so the empty first cell has to survive too.
            t->cellAt(0, 1).firstCursorPosition().insertText("cell");
            // Moves on to the paragraph behind the table, so that the next character of the shape
            // lands after it and not in the last cell.
            c = t->lastCursorPosition();
            c.movePosition(QTextCursor::NextBlock);
        } else {
            c.insertText(QString(QChar(*p)));
        }
    }
    RichText back;
    ASSERT_TRUE(back.LoadFromBytes(rt.SaveToRtf()));
    EXPECT_EQ(dump(back.document()), dump(rt.document())) << rt.SaveToRtf().constData();
    EXPECT_EQ(back.CharCount(), rt.CharCount());
}

// "x/T" names as xParT: text letters stay, each paragraph mark is spelt out.
std::string ShapeName(const ::testing::TestParamInfo<const char*>& info) {
    std::string name;
    for (const char* c = info.param; *c; ++c) name += *c == '/' ? std::string("Par") : std::string(1, *c);
    // The shape "" would give an empty test name, which gtest does not accept.
    return name.empty() ? "Empty" : name;
}

INSTANTIATE_TEST_SUITE_P(Shapes, RtfStructure,
                         ::testing::Values("", "x", "x/", "x//", "/x", "//", "T", "xT", "x/T", "Tx", "T/x",
                                           "xTy/", "x/T/"),
                         ShapeName);

// Outside RTF whose table marks are loose: a table paragraph that no cell or row mark closes, a
// table that the text simply ends in. Loading what was saved must keep every position, or the
// codings after the table move.
struct ReloadCase {
    const char* name;
    const char* rtf;
};

class RtfReload : public ::testing::TestWithParam<ReloadCase> {};

// The cases state no expected text, because the point is that a load settles on one reading and
// saving keeps it. The first load sets the standard, and the second must match it in length, text,
// structure and finally in saved bytes.
TEST_P(RtfReload, KeepsTextAndPositions) {
    RichText rt;
    ASSERT_TRUE(rt.LoadFromBytes(QByteArray(GetParam().rtf), LoadFormat::Rtf));
    const QByteArray saved = rt.SaveToRtf();
    RichText again;
    ASSERT_TRUE(again.LoadFromBytes(saved, LoadFormat::Rtf));
    EXPECT_EQ(again.CharCount(), rt.CharCount()) << saved.constData();
    EXPECT_EQ(again.Text(), rt.Text()) << saved.constData();
    EXPECT_EQ(dump(again.document()), dump(rt.document())) << saved.constData();
    EXPECT_EQ(again.SaveToRtf(), saved) << "a second save writes the same bytes";
}

// The cases leave out closing \cell or \row marks, or put empty paragraphs right next to a table.
// In the last one, two cell borders are declared but neither a cell nor the row is ever closed.
INSTANTIATE_TEST_SUITE_P(
    Cases, RtfReload,
    ::testing::Values(
        ReloadCase{"tableParagraphsWithoutCellMarks", R"({\rtf\intbl\par\par)"},
        ReloadCase{"tableParagraphWithText", R"({\rtf1\intbl a\par b\par})"},
        ReloadCase{"rowThenUnclosedTableParagraphs", R"({\rtf1\trowd\cellx1000\intbl a\cell\row\intbl b\par\par})"},
        ReloadCase{"unclosedCellAtEnd", R"({\rtf1\trowd\cellx1000\intbl a\cell b})"},
        ReloadCase{"unclosedRowAtEnd", R"({\rtf1\trowd\cellx1000\cellx2000\intbl a\cell b\cell})"},
        ReloadCase{"emptyParagraphAfterTable", R"({\rtf1\trowd\cellx1000\intbl a\cell\row\pard\par})"},
        ReloadCase{"twoEmptyParagraphsAfterTable", R"({\rtf1\trowd\cellx1000\intbl a\cell\row\pard\par\par})"},
        ReloadCase{"textThenTableThenEmpty", R"({\rtf1 x\par\trowd\cellx1000\intbl a\cell\row\pard\par})"},
        ReloadCase{"cellWithTrailingParagraph", R"({\rtf1\trowd\cellx1000\intbl a\par\cell\row})"},
        ReloadCase{"tableParagraphAfterRowEnd", R"({\rtf1\trowd\cellx1000\intbl a\cell\row\intbl\par})"},
        ReloadCase{"unclosedTableEndsInEmptyParagraphs", R"({\rtf1 x\par\trowd\cellx100\cellx200\intbl a\par item\par\par\par})"}),
    [](const ::testing::TestParamInfo<ReloadCase>& info) { return std::string(info.param.name); });

TEST(RtfRoundTrip, WriterSpellsBookmarksPlainly) {
    RichText rt;
    rt.LoadFromBytes("x y", LoadFormat::Ansi);
    rt.SetSelection(0, 1);
    const QString name = QString("a{b}c\\d") + QChar(0x00A6) + QChar(0x001F) + QChar(0x2020) + "\r\nz";
    ASSERT_TRUE(rt.BookmarkInput(name));
    const QByteArray rtf = rt.SaveToRtf();
    const QByteArray spelled = R"(a\{b\}c\\d\u166?\u31?\u8224?\u13?\u10?z)";
    EXPECT_TRUE(rtf.contains("{\\*\\bkmkstart " + spelled + "}")) << rtf.constData();
    // The end mark must spell the name exactly like the start mark, as the name is all that ties
    // the two together.
    EXPECT_TRUE(rtf.contains("{\\*\\bkmkend " + spelled + "}"));
    RichText back;
    back.LoadFromBytes(rtf);
    EXPECT_EQ(back.BookmarkList(), QStringList{name});
}

TEST(RtfRoundTrip, SelectionAsRtfKeepsWholeBookmarksOnly) {
    RichText rt;
    rt.LoadFromBytes(
        R"({\rtf1 ab{\*\bkmkstart In}cd{\*\bkmkend In}e{\*\bkmkstart Out}f\par g{\*\bkmkend Out}h})");
    rt.SetSelection(1, 7);  // b, start In, c, d, end In, e, start Out
    RichText part;
    ASSERT_TRUE(part.LoadFromBytes(rt.SelTextAsRtf()));
    EXPECT_EQ(part.Text(), "bcde");
    // Out has its start marker inside the selection but its end beyond it, so it is left out
    // altogether instead of being saved as half a bookmark.
    EXPECT_EQ(part.BookmarkList(), QStringList{"In"});
}

// --- Documents made by LibreOffice ------------------------------------------------------------

TEST(RtfLibreOffice, FixtureReadsWithTextBookmarksLinksTableAndPicture) {
    QFile f(kvtest::fixturePath("richtext/libreoffice.rtf"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray rtf = f.readAll();
    RichText rt;
    ASSERT_TRUE(rt.LoadFromBytes(rtf));
    const QString love = QString::fromUtf8("Love:45000&Ann%ABCDEFGHIJ-000¦");
    const QString joy = QString::fromUtf8("Joy:45001&Bob%UVWXYZ0123-100¦Line one†Line two");
    // The names come in the order in which the bookmarks start, so Outer stands before the Inner
    // it contains.
    EXPECT_EQ(rt.BookmarkList(), QStringList({love, "Outer", "Inner", "InCell", joy}));
    EXPECT_EQ(FastBookmarkList(rtf), rt.BookmarkList());
    const std::pair<QString, QString> spans[] = {{love, "first coded"},
                                                 {"Outer", "Nested codings here"},
                                                 {"Inner", "codings"},
                                                 {"InCell", "one"},
                                                 {joy, "with marks"}};
    for (const auto& [name, text] : spans) {
        ASSERT_TRUE(rt.BookmarkSelect(name, true));
        EXPECT_EQ(rt.SelText(), text) << name.toStdString();
    }
    const QVector<HyperlinkSpan> links = rt.Hyperlinks();
    ASSERT_EQ(links.size(), 2);
    EXPECT_EQ(links[0].target, "http://example.org/page");
    EXPECT_EQ(links[0].text, "web link");
    // LibreOffice makes a relative target absolute; the key survives inside it.
    EXPECT_TRUE(links[1].target.contains("%3CLK%3EKLMNOPQRST%3C/LK%3E")) << links[1].target.toStdString();
    EXPECT_EQ(links[1].text, "project link");
    QTextTable* t = firstTable(rt.document());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->rows(), 2);
    EXPECT_EQ(t->columns(), 2);
    EXPECT_EQ(cellText(t, 1, 1), "cell four");
    EXPECT_EQ(rt.PictureCount(), 1);
    EXPECT_TRUE(rt.Text().contains(QString::fromUtf8("bold and café.")));
}

// Bookmark names and paragraph texts of a flat OpenDocument text.
void readFlatOdt(const QByteArray& xml, QStringList& names, QStringList& paragraphs) {
    // Also ends on malformed XML, since the reader reports the end after an error; the lists then
    // hold what was read up to there.
    QXmlStreamReader r(xml);
    QString current;
    // Counts the open paragraph and heading elements. One inside another, as in a text box, adds
    // its text to the outer one, and only closing the outermost adds an entry to the list.
    int depth = 0;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            if (r.name() == u"bookmark-start" || r.name() == u"bookmark")
                names << r.attributes().value("text:name").toString();
            if (r.name() == u"p" || r.name() == u"h") {
                if (depth++ == 0) current.clear();
            }
            // OpenDocument collapses runs of spaces and writes further spaces and tabs as
            // elements, so they have to be put back as characters here.
            if (r.name() == u"s") current += u' ';
            if (r.name() == u"tab") current += u'\t';
        } else if (r.isCharacters() && depth > 0) {
            current += r.text();
        } else if (r.isEndElement() && (r.name() == u"p" || r.name() == u"h")) {
            if (--depth == 0) paragraphs << current;
        }
    }
}

class RtfLibreOfficeConversion : public kvtest::TempDirTest {};

// LibreOffice is one of the Debian packages ./dev.sh installs, so this only skips where it was
// left out on purpose. An soffice that is there but does not start (a half-done install, a
// missing library) fails with that cause rather than as a difference in our RTF.
TEST_F(RtfLibreOfficeConversion, OurRtfShowsTheSameBookmarksInLibreOffice) {
    const QString soffice = QStandardPaths::findExecutable("soffice");
    if (soffice.isEmpty())
        GTEST_SKIP() << "LibreOffice (soffice) is not installed; ./dev.sh test installs libreoffice-writer-nogui";
    {
        // The profile lives in the test's own directory, which keeps the run apart from the user's
        // settings and from a LibreOffice that is already open.
        QProcess probe;
        probe.start(soffice, {"-env:UserInstallation=file://" + path("profile"), "--headless", "--version"});
        const bool finished = probe.waitForFinished(120000);
        // waitForFinished also returns false when the program could not be started, so it is
        // tested first and the exit status is read only for a process that ran to its end.
        ASSERT_TRUE(finished && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0 &&
                    probe.readAllStandardOutput().startsWith("LibreOffice"))
            << "LibreOffice is installed at " << soffice.toStdString()
            << " but does not run; reinstall libreoffice-writer-nogui. " << probe.errorString().toStdString()
            << " " << probe.readAllStandardError().constData();
    }
    RichText rt;
    rt.LoadFromBytes("The first passage.\r\nA second passage with more words.\r\nThird.", LoadFormat::Ansi);
    // XML cannot carry control characters, so these names keep to the printable specials. The
    // bookmarks do not nest: LibreOffice 7.4 renames nested bookmarks on RTF import, its own
    // RTF included ("Inner Copy 1").
    const QStringList names = {
        QString::fromUtf8("Love:45000&Ann%ABCDEFGHIJ-000¦"),
        QString::fromUtf8("Joy:45001&Bob%KLMNOPQRST-100¦Line one†Line\xc2\xa0two café"),
        QString::fromUtf8("Nested {x} \\ y")};
    rt.SetSelection(4, 5);  // first
    ASSERT_TRUE(rt.BookmarkInput(names[0]));
    // Counts the two markers just added: the first paragraph has 18 characters and its end mark,
    // 19 in all, and with the markers the second paragraph starts at 21. "A " takes 21 and 22, so
    // "second" begins at 23.
    rt.SetSelection(23, 6);  // in the second paragraph
    ASSERT_TRUE(rt.BookmarkInput(names[1]));
    // The second bookmark's markers now stand at 23 and 30, so 31 is the first position behind it
    // and the two do not overlap.
    rt.SetSelection(31, 7);  // a third, apart from the others
    ASSERT_TRUE(rt.BookmarkInput(names[2]));
    const QString rtfPath = writeFile("ours.rtf", rt.SaveToRtf());

    QProcess p;
    p.setWorkingDirectory(path());
    // Flat OpenDocument is a single XML file that can be read without unpacking. The output takes
    // the input's base name, hence ours.fodt below.
    p.start(soffice, {"-env:UserInstallation=file://" + path("profile"), "--headless", "--convert-to", "fodt",
                      "--outdir", path(), rtfPath});
    ASSERT_TRUE(p.waitForFinished(180000)) << "LibreOffice did not finish the conversion";
    // Success is judged by the file being there; the exit code and error output only go into the
    // message.
    ASSERT_TRUE(QFileInfo::exists(path("ours.fodt")))
        << "LibreOffice wrote no document (exit code " << p.exitCode() << "): "
        << p.readAllStandardError().constData();
    const QByteArray xml = readFile(path("ours.fodt"));
    QStringList seen, paragraphs;
    readFlatOdt(xml, seen, paragraphs);
    EXPECT_EQ(seen, rt.BookmarkList());
    // Text() joins paragraphs with CR LF, so splitting there gives one entry per paragraph to set
    // against those read from the XML.
    EXPECT_EQ(paragraphs, rt.Text().split("\r\n"));
}

}  // namespace

namespace {

// Neither input names a code page: the RTF has a bare \ansi and the other is plain bytes. Both
// must therefore read byte E9 by the program's setting, as the Cyrillic letter it is in 1251.
TEST(RtfCodePage, TextWithoutItsOwnCodePageFollowsTheProgramSetting) {
    kv::rt::SetAnsiCodePage("1251");
    RichText rtf, plain;
    rtf.LoadFromBytes(R"({\rtf1\ansi \'e9})");
    plain.LoadFromBytes("\xe9", LoadFormat::Ansi);
    // The setting is shared by the whole program, so it is put back as soon as the loads are done.
    // The texts were decoded during loading, so the checks below still see the effect of 1251.
    kv::rt::ResetAnsiCodePage();
    EXPECT_EQ(rtf.Text(), QString::fromUtf8("й"));
    EXPECT_EQ(plain.Text(), QString::fromUtf8("й"));
    RichText own;
    // \ansicpg1252 in the document decides here, and in that code page the same byte E9 is é.
    own.LoadFromBytes(R"({\rtf1\ansi\ansicpg1252 \'e9})");
    EXPECT_EQ(own.Text(), QString::fromUtf8("é"));
}

// A symbol font's bytes keep their own letters whatever the program's code page, as the
// plain-text converter reads them too.
TEST(RtfCodePage, SymbolFontTextIgnoresTheProgramCodePage) {
    kv::rt::SetAnsiCodePage("1251");
    RichText rt;
    // Charset 2 marks a symbol font. Byte E1 must stay U+00E1; read through 1251 it would become
    // the Cyrillic letter U+0431. Byte 61 is the same letter either way.
    rt.LoadFromBytes(R"({\rtf1\ansi{\fonttbl{\f0\fcharset2 Symbol;}}\f0 \'61\'e1})");
    kv::rt::ResetAnsiCodePage();
    EXPECT_EQ(rt.Text(), QString::fromUtf8("a\u00e1"));
}

}  // namespace

}  // namespace rtf_test
