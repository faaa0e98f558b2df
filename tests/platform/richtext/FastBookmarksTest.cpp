#include <gtest/gtest.h>

#include <random>

#include "DocDump.h"
#include "platform/richtext/FastBookmarks.h"
#include "platform/richtext/RichText.h"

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
    FastBookmarkList("no rich text at all", list);
    EXPECT_TRUE(list.isEmpty());
}

TEST(PairBookmarkMarkers, StartsCountFromTheirFirstEnd) {
    const QVector<QPair<bool, QString>> markers = {{true, "A"},  {false, "B"}, {true, "B"}, {true, "A"},
                                                   {false, "A"}, {true, ""},   {false, ""}, {false, "A"},
                                                   {true, "C"},  {false, "B"}, {true, "D"}};
    EXPECT_EQ(pairBookmarkMarkers(markers), QStringList({"A", "B"}));
}

}  // namespace
