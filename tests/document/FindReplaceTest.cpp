// Find and replace in documents with codings: matches read the text as the user sees it, and
// replacements keep every coding, growing or shrinking with the text; Replace All over the cases
// starts at the current case and writes back each changed document.

#include <vector>

#include <QList>

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include "core/VariableFixture.h"
#include "document/DocNotation.h"
#include "document/DocumentEditing.h"
#include "document/FindReplace.h"
#include "platform/dbf/AdsTable.h"
#include "platform/richtext/RichText.h"

namespace find_replace_test {

using namespace MainUnit;

namespace {

// Shows every position but the final one, with markers and paragraph ends made readable. Names are
// lost on the way: a document built from "ab<Acd>A" reads "ab<cd>".
QString shown(const richtext::RichText& rt) {
    return doctest::visible(rt.TextRange(0, rt.CharCount() - 1));
}

// A paragraph end becomes a single \r, the one position it takes in a document, and not the \r\n
// that Text gives. A caret before another letter, or at the very end with nothing after it, stays
// as typed.
TEST(FixControlTest, TabsAndParagraphEndsInAnyCase) {
    EXPECT_EQ(FixControl(QStringLiteral("a^tb^Tc")), QStringLiteral("a\tb\tc"));
    EXPECT_EQ(FixControl(QStringLiteral("end^p^Pnext")), QStringLiteral("end\r\rnext"));
    EXPECT_EQ(FixControl(QStringLiteral("^x ^")), QStringLiteral("^x ^"));
}

// One document and one replacement over it. The expected text has no coding names, because visible
// turns each start marker into a bare "<".
struct ReplaceCase {
    const char* what;
    const char* document;  // DocNotation
    const char* find;      // before FixControl
    const char* replacement;
    bool matchCase, wholeWord;
    const char* expected;  // as doctest::visible shows it
    int count;
};

// The new text goes where the first matched letter stood. For "bc" in "ab<cd>ef" that is b,
// outside the coding, so the result is "aX<d>ef"; for "de" it is d, inside, so the coding grows to
// "<cXY>". Markers within a match are kept, not replaced.
TEST(ReplaceAllInDocumentTest, CodingsGrowShrinkAndKeepTheirOtherEnd) {
    // When the match covers a whole coding and more, its markers end up side by side as an empty
    // coding, "X<>". Replacing "a" with "aa" in "aa" gives four letters and a count of 2, since
    // the search goes on behind the inserted text; searching it again would never end.
    const std::vector<ReplaceCase> cases = {
        {"the whole coded text", "ab<Acd>Aef", "cd", "XYZ", false, false, "ab<XYZ>ef", 1},
        {"inside a coding", "<Aabcdef>A", "cd", "X", false, false, "<abXef>", 1},
        {"across a coding's start", "ab<Acd>Aef", "bc", "X", false, false, "aX<d>ef", 1},
        {"across a coding's end", "ab<Acd>Aef", "de", "XY", false, false, "ab<cXY>f", 1},
        {"at a coding's first character", "ab<Acd>Aef", "c", "QQ", false, false, "ab<QQd>ef", 1},
        {"at a coding's last character", "ab<Acd>Aef", "d", "", false, false, "ab<c>ef", 1},
        {"over a whole coding and more", "a<Abc>Ad", "abcd", "X", false, false, "X<>", 1},
        {"two codings, one match each", "<Acat>A and <Bcat>B", "cat", "dog", false, false, "<dog> and <dog>", 2},
        {"paragraph ends", "one\ntwo\nthree", "^p", " ", false, false, "one two three", 2},
        {"whole words only", "cat catalog cat", "cat", "dog", false, true, "dog catalog dog", 2},
        {"letter case", "Cat cat CAT", "cat", "x", true, false, "Cat x CAT", 1},
        {"the new text is not searched again", "aa", "a", "aa", false, false, "aaaa", 2},
        {"nothing found", "abc", "zz", "y", false, false, "abc", 0},
    };
    for (const ReplaceCase& c : cases) {
        richtext::RichText rt;
        doctest::build(rt, QString::fromUtf8(c.document));
        richtext::FindOptions o;
        o.matchCase = c.matchCase;
        o.wholeWord = c.wholeWord;
        // Both strings pass through FixControl, so "^p" in the find column reaches the search as
        // \r.
        const int n = ReplaceAllInDocument(rt, FixControl(QString::fromUtf8(c.find)),
                                           FixControl(QString::fromUtf8(c.replacement)), o);
        EXPECT_EQ(n, c.count) << c.what;
        EXPECT_EQ(shown(rt), QString::fromUtf8(c.expected)) << c.what;
        // build leaves Modified false, so a true here can come only from the replacement; a search
        // without a match must not mark the document as changed.
        EXPECT_EQ(rt.Modified(), c.count > 0) << c.what;
        // Every coding of the document is still whole.
        EXPECT_EQ(rt.Bookmarks().size(), QString::fromUtf8(c.document).count(u'<')) << c.what;
    }
}

TEST(ReplaceAllInDocumentTest, TabsBecomeBlanks) {
    richtext::RichText rt;
    rt.InsertText(QStringLiteral("a\tb\tc"));
    EXPECT_EQ(ReplaceAllInDocument(rt, FixControl(QStringLiteral("^t")), QStringLiteral(" "), {}), 2);
    EXPECT_EQ(rt.Text(), QStringLiteral("a b c"));
}

// A change can be refused by the read-only state or by the OnChangeRequest handler. Either way the
// count is 0 and the text stays.
TEST(ReplaceAllInDocumentTest, ARefusedChangeReplacesNothing) {
    richtext::RichText rt;
    doctest::build(rt, QStringLiteral("cat"));
    rt.SetReadOnly(true);
    EXPECT_EQ(ReplaceAllInDocument(rt, QStringLiteral("cat"), QStringLiteral("dog"), {}), 0);
    // Read-only is lifted so that the second refusal comes from the handler alone.
    rt.SetReadOnly(false);
    rt.OnChangeRequest = [] { return false; };
    EXPECT_EQ(ReplaceAllInDocument(rt, QStringLiteral("cat"), QStringLiteral("dog"), {}), 0);
    EXPECT_EQ(rt.Text(), QStringLiteral("cat"));
}

// Positions count markers, while the searched text skips them, so a match can be longer than the
// text looked for. Forward, a match must start at the given position or later; backward, it must
// end there or before.
TEST(FindTextTest, ForwardAndBackwardOverMarkers) {
    richtext::RichText rt;
    // a0 b1 <2 c3 d4 >5 e6 f7 /8 a9 b10 c11
    doctest::build(rt, QStringLiteral("ab<Acd>Aef\nabc"));
    richtext::FindOptions o;
    TextMatch m = FindText(rt, QStringLiteral("bc"), 0, o);
    EXPECT_EQ(m.pos, 1);
    EXPECT_EQ(m.len, 3);  // b, the start marker, c
    // The first "bc" starts at 1, before the given 2, so the search goes on to the one at 10.
    m = FindText(rt, QStringLiteral("bc"), 2, o);
    EXPECT_EQ(m.pos, 10);
    EXPECT_EQ(m.len, 2);
    EXPECT_FALSE(FindText(rt, QStringLiteral("bc"), 11, o).found());
    o.backward = true;
    m = FindText(rt, QStringLiteral("ab"), rt.CharCount(), o);
    EXPECT_EQ(m.pos, 9);
    // The match at 9 would end at 11, past the limit, so the one at 0 is next. With a limit of 1
    // even that fails, as it ends at 2.
    m = FindText(rt, QStringLiteral("ab"), 9, o);
    EXPECT_EQ(m.pos, 0);
    EXPECT_FALSE(FindText(rt, QStringLiteral("ab"), 1, o).found());
    // The options are shared by all the searches here, so the direction has to be set back.
    o.backward = false;
    m = FindText(rt, QStringLiteral("f\r"), 0, o);
    EXPECT_EQ(m.pos, 7);
    EXPECT_EQ(m.len, 2);
}

// Five cases, each with "cat" twice and "case" once, followed by its own number, so that counts
// and search hits can be traced to a case.
class ReplaceOverCasesTest : public kvtest::VariableTest {
protected:
    void SetUp() override {
        VariableTest::SetUp();
        std::vector<QVariantList> rows;
        for (int i = 1; i <= 5; ++i)
            rows.push_back({QStringLiteral("K%1").arg(i), QByteArray("{\\rtf1\\ansi the cat of case ") +
                                                              QByteArray::number(i) + " met a cat\\par}", i});
        makeTable("R3C_N0,C,10;TEXT,BINARY,10,NULL;AGE,INTEGER,4", rows);
        KMisc::SetAsDocument("TEXT", QString());
    }
    // Reads the cases the current filter lets through and leaves the table past the last one.
    // Tests check the current record before calling it, and move to a case again before going on.
    QStringList texts() {
        QStringList all;
        richtext::RichText rt;
        for (host.table.First(); !host.table.Eof(); host.table.Next()) {
            LoadDocument(host.table, "TEXT", rt);
            all << rt.Text();
        }
        return all;
    }
};

// Cases 3, 4 and 5 have two matches each, which makes 6. The first two cases stay as they are: the
// pass does not wrap round to the start.
TEST_F(ReplaceOverCasesTest, FromTheThirdOfFiveCasesToTheLast) {
    host.table.First();
    host.table.Next();
    host.table.Next();
    const quint32 third = host.table.AdsGetRecordNum();
    const int n = ReplaceAllFromCurrentCase(host.table, "TEXT", "cat", "dog", {});
    EXPECT_EQ(n, 6);
    EXPECT_EQ(host.table.AdsGetRecordNum(), third);
    EXPECT_EQ(texts(), (QStringList{"the cat of case 1 met a cat", "the cat of case 2 met a cat",
                                    "the dog of case 3 met a dog", "the dog of case 4 met a dog",
                                    "the dog of case 5 met a dog"}));
}

TEST_F(ReplaceOverCasesTest, AFilterKeepsCasesOutAndAStopEndsThePass) {
    host.table.SetFilter("AGE<>2");
    host.table.SetFiltered(true);
    // The pass begins at the current case, so the table is moved to the first one the filter lets
    // through. Cases 1, 3, 4 and 5 have one match each, hence 4.
    host.table.First();
    EXPECT_EQ(ReplaceAllFromCurrentCase(host.table, "TEXT", "case", "CASE", {}), 4);
    // With the filter off, index 1 in the list is case 2 again.
    host.table.SetFiltered(false);
    EXPECT_EQ(texts().at(1), QStringLiteral("the cat of case 2 met a cat"));
    EXPECT_EQ(texts().at(4), QStringLiteral("the cat of CASE 5 met a cat"));
    // Nothing to find and an unknown variable change nothing.
    host.table.First();
    // An empty search text gives 0 at once instead of matching at every position.
    EXPECT_EQ(ReplaceAllFromCurrentCase(host.table, "TEXT", "", "x", {}), 0);
    EXPECT_EQ(ReplaceAllFromCurrentCase(host.table, "NOSUCH", "cat", "x", {}), 0);
}

// The search begins in the neighbouring case, calls visit with the record number of each case it
// tries, and puts the table back where it was, found or not.
TEST_F(ReplaceOverCasesTest, FindGoesOnInTheFollowingOrPrecedingCases) {
    host.table.AdsGotoRecord(2);
    QList<quint32> visited;
    const auto visit = [&](quint32 record) {
        visited << record;
        // True lets the search go on.
        return true;
    };
    CaseMatch m = FindInOtherCases(host.table, "TEXT", "case 4", {}, visit);
    EXPECT_TRUE(m.found);
    EXPECT_EQ(m.record, 4u);
    EXPECT_EQ(visited, (QList<quint32>{3, 4}));
    EXPECT_EQ(host.table.AdsGetRecordNum(), 2u);
    // Case 2's own match does not count: the search starts in the next case.
    m = FindInOtherCases(host.table, "TEXT", "case 2", {});
    EXPECT_FALSE(m.found);
    // Without a match, the record is that of the last case tried, here 5.
    EXPECT_EQ(m.record, 5u);
    richtext::FindOptions back;
    back.backward = true;
    host.table.AdsGotoRecord(4);
    // Default options ignore letter case, so "CASE 1" finds "case 1".
    m = FindInOtherCases(host.table, "TEXT", "CASE 1", back);
    EXPECT_TRUE(m.found);
    EXPECT_EQ(m.record, 1u);
    host.table.AdsGotoRecord(1);
    m = FindInOtherCases(host.table, "TEXT", "cat", back);
    EXPECT_FALSE(m.found);
    // No case comes before the first, so none is tried and the record is 0, although case 1 itself
    // holds the word.
    EXPECT_EQ(m.record, 0u);
    EXPECT_EQ(host.table.AdsGetRecordNum(), 1u);
}

}  // namespace

}  // namespace find_replace_test
