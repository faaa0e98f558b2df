/*
 * Holds the quick scans of raw RTF, FastBookmarkList and FastDocumentLayout, against what a full
 * load into RichText reports for the same bytes. Two seeded generators supply the documents:
 * randomRtf mixes in structures the layout scan may refuse, plainRtf keeps to what it must answer
 * for. FastDocumentLayout returns false to refuse, and its result is compared only after it
 * returned true. Fixed cases then pin down single escapes and structures, and the pairing rule is
 * tried on a bare list of markers.
 */
#include <gtest/gtest.h>

#include <random>

#include "DocDump.h"
#include "platform/richtext/FastBookmarks.h"
#include "platform/richtext/RichText.h"

namespace fast_bookmarks_test {

using namespace richtext;

namespace {

// Random RTF built from the pieces that decide whether a bookmark counts: names spelled with
// escapes in fonts of different code pages, stray, repeated and reversed markers, markers in
// skipped destinations, in hidden text, in table cells, in link results and inside binary data.
QByteArray randomRtf(std::mt19937& rng) {
    static const char* names[] = {"A",        "B",          "x\\'e9y",       "\\u8224?z", "s p",
                                  "br\\{\\}", "nbsp\\~end", "\\uc0\\u233 q", "\\'82\\'a0"};
    auto name = [&] { return QByteArray(names[rng() % std::size(names)]); };
    QByteArray out = "{\\rtf1\\ansi";
    if (rng() % 3 == 0) out += "\\ansicpg1251";
    out += "{\\fonttbl{\\f0\\fcharset0 A;}{\\f1\\fcharset204 B;}{\\f2\\fcharset128 C;}}\n";
    // Counts the groups opened by the bold piece. A lone closing brace is written only while this
    // is above zero, so that piece does not end the document's own group early.
    int open = 0;
    const int pieces = 5 + int(rng() % 40);
    for (int i = 0; i < pieces; ++i) {
        switch (rng() % 16) {
            case 0:
                out += "word caf\\'e9 ";
                break;
            case 1:
                out += "\\par ";
                break;
            case 2:
                out += "{\\b ";
                ++open;
                break;
            case 3:
                if (open > 0) {
                    out += "}";
                    --open;
                }
                break;
            case 4:
            case 5:
                out += "{\\*\\bkmkstart " + name() + "}";
                break;
            case 6:
            case 7:
                out += "{\\*\\bkmkend " + name() + "}";
                break;
            case 8:
                out += "{\\header {\\*\\bkmkstart " + name() + "}h{\\*\\bkmkend " + name() + "}}";
                break;
            case 9:
                out += "{\\*\\unknown {\\*\\bkmkstart " + name() + "}}";
                break;
            case 10:
                out += "\\trowd\\cellx100\\cellx200\\intbl a{\\*\\bkmkstart " + name() +
                       "}\\cell b\\cell\\row\\pard ";
                break;
            case 11:
                out += "{\\pict\\pngblip\\bin22 {\\*\\bkmkstart A}xxxxx}";
                break;
            case 12:
                out += "{\\field{\\*\\fldinst HYPERLINK \"u\"}{\\fldrslt {\\*\\bkmkend " + name() + "}t}}";
                break;
            case 13:
                out += (rng() % 3 == 0) ? "\\f1 " : (rng() % 2 ? "\\f2 " : "\\f0 ");
                break;
            case 14:
                out += "{\\v hidden{\\*\\bkmkstart " + name() + "}}";
                break;
            case 15:
                out += (rng() % 2) ? "\\uc2 " : "\\uc1 ";
                break;
        }
    }
    out += QByteArray(open, '}');
    if (rng() % 5) out += "}";  // sometimes the document's own group is left open
    return out;
}

TEST(FastBookmarkList, EqualsTheFullLoadOnGeneratedDocuments) {
    // A fixed seed gives the same documents on each run, so a failure can be repeated.
    std::mt19937 rng(20261213);
    int withBookmarks = 0;
    for (int n = 0; n < 1000; ++n) {
        const QByteArray rtf = randomRtf(rng);
        RichText rt;
        ASSERT_TRUE(rt.LoadFromBytes(rtf));
        const QStringList fast = FastBookmarkList(rtf);
        ASSERT_EQ(fast, rt.BookmarkList()) << rtf.constData();
        if (!fast.isEmpty()) ++withBookmarks;
    }
    // Without this the test could pass by comparing empty lists; more than 300 of the 1000
    // documents must list a bookmark.
    EXPECT_GT(withBookmarks, 300) << "the generator must give documents with bookmarks";
}

TEST(FastBookmarkList, DecodesEscapedNamesInsteadOfFallingBack) {
    const QByteArray rtf =
        R"({\rtf1\ansi\ansicpg1252{\*\bkmkstart Caf\'e9:45000&Ann%K\u166?}x{\*\bkmkend Caf\'e9:45000&Ann%K\u166?}})";
    EXPECT_EQ(FastBookmarkList(rtf), QStringList{QString::fromUtf8("Café:45000&Ann%K¦")});
}

TEST(FastBookmarkList, ListsOnlyBookmarksWithAnEnd) {
    QStringList list{"stale"};
    FastBookmarkList(R"({\rtf1{\*\bkmkstart Open}a{\*\bkmkstart Done}b{\*\bkmkend Done}})", list);
    EXPECT_EQ(list, QStringList{"Done"}) << "the list is cleared first";
    // The list still holds Done here, so an empty result shows that input that is not RTF clears
    // it too.
    FastBookmarkList("no rich text at all", list);
    EXPECT_TRUE(list.isEmpty());
}

void expectSameLayout(const DocLayout& fast, const DocLayout& full, const QByteArray& rtf) {
    ASSERT_EQ(fast.chars, full.chars) << rtf.constData();
    ASSERT_EQ(fast.objects, full.objects) << rtf.constData();
    ASSERT_EQ(fast.markers, full.markers) << rtf.constData();
    ASSERT_EQ(fast.paragraphStarts, full.paragraphStarts) << rtf.constData();
    // The sizes are asserted before the loop because it indexes both lists by the same i. A failed
    // ASSERT leaves this helper only, and the caller goes on.
    ASSERT_EQ(fast.bookmarks.size(), full.bookmarks.size()) << rtf.constData();
    for (qsizetype i = 0; i < fast.bookmarks.size(); ++i) {
        EXPECT_EQ(fast.bookmarks[i].name, full.bookmarks[i].name);
        EXPECT_EQ(fast.bookmarks[i].paragraph, full.bookmarks[i].paragraph);
        EXPECT_EQ(fast.bookmarks[i].startMarker, full.bookmarks[i].startMarker);
        EXPECT_EQ(fast.bookmarks[i].endMarker, full.bookmarks[i].endMarker);
    }
}

// RTF with only what the scan reads itself: text in several code pages and escapes, groups,
// paragraph and line breaks, tabs, and bookmarks that pair (nested, overlapping, touching, empty).
QByteArray plainRtf(std::mt19937& rng) {
    QByteArray out = "{\\rtf1\\ansi";
    if (rng() % 3 == 0) out += "\\ansicpg1251";
    out += "{\\fonttbl{\\f0\\fcharset0 A;}{\\f1\\fcharset204 B;}}\n";
    // Names started and not yet ended. Each name is used for one start, from C0:1&u%k upward, so
    // an end cannot belong to two starts.
    QVector<QByteArray> open;
    int next = 0, groups = 0;
    const int pieces = 5 + int(rng() % 50);
    for (int i = 0; i < pieces; ++i) {
        switch (rng() % 12) {
            case 0: out += "word caf\\'e9 "; break;
            case 1: out += "\\par "; break;
            case 2: out += "\\line "; break;
            case 3: out += "a\\tab b"; break;
            case 4: out += "\\u8224?x\\~y"; break;
            case 5:
                out += "{\\b ";
                ++groups;
                break;
            case 6:
                if (groups > 0) {
                    out += "}";
                    --groups;
                }
                break;
            case 7:
            case 8: {
                const QByteArray name = "C" + QByteArray::number(next++) + ":1&u%k";
                out += "{\\*\\bkmkstart " + name + "}";
                open.append(name);
                break;
            }
            case 9:
            case 10:
                if (!open.isEmpty()) {
                    // Ending a random open name, not the latest, is what makes ranges overlap as
                    // well as nest.
                    const int k = int(rng() % open.size());
                    out += "{\\*\\bkmkend " + open[k] + "}";
                    open.removeAt(k);
                }
                break;
            case 11: out += (rng() % 2) ? "\\f1 \\'e0\\'e1" : "\\f0 "; break;
        }
    }
    // Ends the names still open, since a start without an end is one of the things the layout scan
    // refuses, and a plain document must be answered for. The open groups are closed after that,
    // then the document.
    for (const QByteArray& name : open) out += "{\\*\\bkmkend " + name + "}";
    out += QByteArray(groups, '}');
    out += "}";
    return out;
}

// Whatever the scan vouches for must be exactly what the loaded document says; what it cannot
// tell it must refuse, never guess.
TEST(FastDocumentLayout, EqualsTheLoadedDocumentWheneverItAnswers) {
    std::mt19937 rng(20261214);
    int plainAnswered = 0;
    for (int n = 0; n < 1000; ++n) {
        // Even rounds give plain documents, 500 of the 1000, and none of those may be refused; the
        // documents of odd rounds may be.
        const bool plain = n % 2 == 0;
        const QByteArray rtf = plain ? plainRtf(rng) : randomRtf(rng);
        RichText rt;
        ASSERT_TRUE(rt.LoadFromBytes(rtf));
        DocLayout fast;
        if (!FastDocumentLayout(rtf, fast)) {
            EXPECT_FALSE(plain) << "plain documents must not fall back to loading: " << rtf.constData();
            continue;
        }
        if (plain) ++plainAnswered;
        expectSameLayout(fast, DocumentLayout(rt), rtf);
    }
    EXPECT_EQ(plainAnswered, 500);
}

TEST(FastDocumentLayout, AnswersForWhatTheProgramWritesAndRefusesStructure) {
    // Codings written by the program itself: nested, touching, across paragraphs, with tabs,
    // line breaks and characters outside the code page.
    RichText rt;
    rt.LoadFromBytes(QString::fromUtf8("Erste Zeile\tmit Tab\nzweite \u00e9t\u00e9\n\ndritte").toUtf8(), LoadFormat::Utf8);
    auto code = [&](int start, int len, const QString& name) {
        rt.SetSelection(start, len);
        ASSERT_TRUE(rt.BookmarkInput(name));
    };
    // By number the first two ranges overlap, 0 to 5 and 3 to 23, so the markers of one coding
    // fall inside the other.
    code(0, 5, QStringLiteral("A:1&u%k1"));
    code(3, 20, QStringLiteral("B:1&u%k2"));
    code(24, 4, QStringLiteral("C\u00e9:1&u%k3"));
    rt.SetSelection(8, 0);
    rt.InsertText(QString(QChar::LineSeparator));
    const QByteArray rtf = rt.SaveToRtf();
    RichText back;
    // The saved bytes go through a second document, so the scan is held against what loading them
    // gives and not against the live rt.
    ASSERT_TRUE(back.LoadFromBytes(rtf));
    DocLayout fast;
    ASSERT_TRUE(FastDocumentLayout(rtf, fast));
    expectSameLayout(fast, DocumentLayout(back), rtf);
    EXPECT_EQ(fast.bookmarks.size(), 3);
    // The first paragraph has 19 characters as loaded and the second range starts inside it and
    // runs past its end, so the end marker lies in paragraph 1, counting from 0.
    EXPECT_EQ(fast.paragraphOf(fast.bookmarks[1].endMarker), 1);

    // In turn: text in a table cell, hidden text, a bookmark B without an end, and a hyperlink.
    // Each also holds a complete bookmark A, so a finished bookmark does not save the document
    // from refusal.
    for (const char* refused : {R"({\rtf1 a{\*\bkmkstart A}b\intbl c\cell\row{\*\bkmkend A}})",
                                R"({\rtf1 a{\v h}{\*\bkmkstart A}b{\*\bkmkend A}})",
                                R"({\rtf1 {\*\bkmkstart A}b{\*\bkmkend A}{\*\bkmkstart B}c})",
                                R"({\rtf1 {\field{\*\fldinst HYPERLINK "u"}{\fldrslt t}}{\*\bkmkstart A}b{\*\bkmkend A}})"}) {
        DocLayout l;
        EXPECT_FALSE(FastDocumentLayout(refused, l)) << refused;
    }
}

// Texts where the scan's character count could part from the reader's: escapes and the
// characters that stand in for them, surrogate pairs, characters the document model turns into
// paragraph ends, and the structures only the reader can place. Each one the scan answers for must
// give the reader's layout; the plain ones it must answer for, the others it must refuse.
TEST(FastDocumentLayout, EscapesAndStructureGiveTheReadersPositionsOrARefusal) {
    struct Case {
        const char* rtf;
        bool answers;
        const char* what;
    };
    const Case cases[] = {
        {R"({\rtf1\ansi\ansicpg1252 Caf\'e9 na\u239?ve {\*\bkmkstart A}x{\*\bkmkend A}\par next})", true,
         "hex and Unicode escapes"},
        {R"({\rtf1\ansi\uc2 {\*\bkmkstart A}\u8220\'93\'94q\u8221??{\*\bkmkend A} after\par x})", true,
         "\\uc2 skips two stand-ins, hex or plain"},
        {R"({\rtf1\ansi{\uc0 \u8220 a}\u8221?b{\*\bkmkstart A}c{\*\bkmkend A}})", true,
         "\\uc0 inside a group, the default outside"},
        {R"({\rtf1\ansi\uc1 \u8220\{x{\*\bkmkstart A}y{\*\bkmkend A}})", true, "a control symbol as the stand-in"},
        {R"({\rtf1\ansi a\uc1\u-10179?\u-8704?b{\*\bkmkstart A}\u-10179?\u-8704?{\*\bkmkend A}c})", true,
         "a surrogate pair from negative escapes"},
        {R"({\rtf1\ansi\ansicpg1251{\fonttbl{\f0\fcharset0 A;}{\f1\fcharset204 B;}}\f1 \'c0\'c1{\*\bkmkstart A}\f0 \'e9{\*\bkmkend A}})",
         true, "code pages switched by font"},
        {R"({\rtf1\ansi a\line b\tab c\~d\_e\emdash f{\*\bkmkstart A}g\par\par{\*\bkmkend A}h\par})", true,
         "line breaks, tabs, named characters, empty paragraphs, a closing paragraph mark"},
        {R"({\rtf1\ansi a\u64976?b{\*\bkmkstart A}c{\*\bkmkend A}})", false,
         "a frame character, which the document model makes a paragraph end"},
        {R"({\rtf1\ansi a\u8233?b{\*\bkmkstart A}c{\*\bkmkend A}})", false, "a paragraph separator"},
        {R"({\rtf1\ansi a\u13?b{\*\bkmkstart A}c{\*\bkmkend A}})", false, "a carriage return by escape"},
        {R"({\rtf1\ansi a\u65532?b{\*\bkmkstart A}c{\*\bkmkend A}})", false, "an object replacement character"},
        {R"({\rtf1\ansi a{\v hidden}{\*\bkmkstart A}b{\*\bkmkend A}})", false, "hidden text"},
        {R"({\rtf1\ansi a\trowd\cellx1000\cellx2000\intbl x{\*\bkmkstart A}\cell y\cell\row\pard b{\*\bkmkend A}})",
         false, "a table"},
        {R"({\rtf1\ansi a{\pict\pngblip\picw2\pich2 89504e470d0a1a0a}{\*\bkmkstart A}b{\*\bkmkend A}})", false,
         "a picture"},
        {R"({\rtf1\ansi {\field{\*\fldinst HYPERLINK "http://x"}{\fldrslt link}}{\*\bkmkstart A}b{\*\bkmkend A}})",
         false, "a link"},
    };
    for (const Case& c : cases) {
        const QByteArray rtf(c.rtf);
        RichText rt;
        ASSERT_TRUE(rt.LoadFromBytes(rtf)) << c.what;
        // The reader finds one bookmark in each text, so a wrong character count ahead of it shows
        // as a shifted marker.
        ASSERT_EQ(rt.Bookmarks().size(), 1) << c.what;
        DocLayout fast;
        const bool answered = FastDocumentLayout(rtf, fast);
        EXPECT_EQ(answered, c.answers) << c.what;
        // Compared even where a refusal was expected, so an unwanted answer also has its positions
        // checked.
        if (answered) expectSameLayout(fast, DocumentLayout(rt), rtf);
    }
}

TEST(PairBookmarkMarkers, StartsCountFromTheirFirstEnd) {
    // true is a start. The B at index 1 ends nothing, as no start came before it; the start at 2
    // is ended at 9. A starts at 0 and again at 3 but is listed once, through its end at 4; the
    // end at 7 adds nothing. C and D have no end and are left out.
    const QVector<QPair<bool, QString>> markers = {{true, "A"},  {false, "B"}, {true, "B"}, {true, "A"},
                                                   {false, "A"}, {true, ""},   {false, ""}, {false, "A"},
                                                   {true, "C"},  {false, "B"}, {true, "D"}};
    EXPECT_EQ(pairBookmarkMarkers(markers), QStringList({"A", "B"}));
}

}  // namespace

}  // namespace fast_bookmarks_test
