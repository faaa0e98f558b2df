// Consolidation of codings in one document: which codings merge, and what the merged coding is
// called and covers.

#include <vector>

#include <QHash>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include "codebook/ConsolidateFrm.h"
#include "core/KMiscNumbers.h"
#include "document/DocNotation.h"
#include "platform/richtext/RichText.h"

namespace consolidate_test {

using ConsolidateFrm::ConsolidateSettings;
using ConsolidateFrm::ConsolidateThisMemo;

namespace {

const QChar kBar(0xA6);

// The key gets a "-000" suffix here, so a ten-letter key makes a fourteen-character key part. The
// memo is all that follows the first bar, and without a memo the name ends in the bar.
QString coding(const QString& code, const QString& coder, const QString& key, const QString& memo = QString()) {
    return code + QStringLiteral(":45000&") + coder + u'%' + key + QStringLiteral("-000") + kBar + memo;
}

// A gap of 0 also switches gapAllowed off, so only touching or overlapping codings can merge under
// the defaults. The coder is ann and every right is granted; a test that needs less changes the
// result afterwards.
ConsolidateSettings settings(int gap = 0, bool across = false) {
    ConsolidateSettings s;
    s.wordGap = gap;
    s.gapAllowed = gap > 0;
    s.acrossCoders = across;
    s.rights = QStringLiteral("11111111");
    s.user = QStringLiteral("ann");
    return s;
}

// Every bookmark as "covered text" in document order.
QStringList spans(richtext::RichText& rt) {
    // Reading the text moves the selection in rt, which is why the document isn't taken as const.
    QStringList out;
    for (const QString& name : rt.BookmarkList()) {
        rt.BookmarkSelect(name, true);
        out << rt.SelText();
    }
    return out;
}

TEST(ConsolidateTest, WhichCodingsMerge) {
    // A, B and C share code and coder and differ only in key. F differs from them in code and O in
    // coder, so each of these two tests one reason not to merge.
    const QHash<QChar, QString> names = {
        {u'A', coding("Joy", "ann", "AAAAAAAAAA")}, {u'B', coding("Joy", "ann", "BBBBBBBBBB")},
        {u'C', coding("Joy", "ann", "CCCCCCCCCC")}, {u'F', coding("Fear", "ann", "FFFFFFFFFF")},
        {u'O', coding("Joy", "bob", "OOOOOOOOOO")}};
    struct Case {
        const char* what;
        const char* doc;
        ConsolidateSettings s;
        // Counts joins, not resulting codings: three codings that end as one give 2.
        int merges;
        QStringList after;
    };
    // In the notation "<A" opens coding A and ">A" closes it, so "<Aab<Bcd>Aef>B" has A over
    // "abcd" and B over "cdef", and their union is "abcdef". The number 42 doesn't use up the word
    // gap. The row of dots holds no word at all, so there it is the length limit, 12 characters
    // per allowed word, that keeps the codings apart.
    const std::vector<Case> cases = {
        {"touching, no gap allowed", "x<Aab>A<Bcd>By", settings(), 1, {"abcd"}},
        {"overlapping", "x<Aab<Bcd>Aef>By", settings(), 1, {"abcdef"}},
        {"one inside the other", "<Aab<Bcd>Bef>A", settings(), 1, {"abcdef"}},
        {"three in a row become one", "<Aa>A<Bb>B<Cc>C", settings(), 2, {"abc"}},
        {"a blank apart without a gap", "<Aab>A <Bcd>B", settings(), 0, {"ab", "cd"}},
        {"other codes stay", "<Aab>A<Fcd>F", settings(), 0, {"ab", "cd"}},
        {"other coders stay", "<Aab>A<Ocd>O", settings(), 0, {"ab", "cd"}},
        {"three words and a number within a gap of 3", "<Aab>A and, then 42 more <Bcd>B", settings(3), 1,
         {"ab and, then 42 more cd"}},
        {"four words are too many", "<Aab>A and then one more <Bcd>B", settings(3), 0, {"ab", "cd"}},
        {"30 characters are beyond 2 x 12", "<Aab>A ...........................<Bcd>B", settings(2), 0, {"ab", "cd"}},
    };
    for (const Case& c : cases) {
        richtext::RichText rt;
        doctest::build(rt, QString::fromLatin1(c.doc), names);
        EXPECT_EQ(ConsolidateThisMemo(rt, c.s), c.merges) << c.what;
        EXPECT_EQ(spans(rt), c.after) << c.what;
    }
}

TEST(ConsolidateTest, TheMergedCodingsName) {
    richtext::RichText rt;
    const QHash<QChar, QString> names = {{u'A', coding("Joy", "ann", "AAAAAAAAAA")},
                                         {u'B', coding("Joy", "bob", "BBBBBBBBBB")}};
    doctest::build(rt, QStringLiteral("<Aab>A<Bcd>B"), names);
    ASSERT_EQ(ConsolidateThisMemo(rt, settings(0, true)), 1);
    const QStringList list = rt.BookmarkList();
    ASSERT_EQ(list.size(), 1);
    // Coders are joined by a plus sign, the new key is exactly ten characters without the
    // fixture's suffix, and the closing bar right before the end means an empty memo.
    const QRegularExpression shape(QStringLiteral("^Joy:(\\d+)&ann\\+bob%(.{10})\u00a6$"));
    const auto m = shape.match(list[0]);
    ASSERT_TRUE(m.hasMatch()) << list[0].toStdString();
    // Both sources carry 45000, so the number has to be taken anew at the merge, not copied from
    // either of them.
    EXPECT_EQ(m.captured(1), KMisc::NowStr());
    EXPECT_NE(m.captured(2), QStringLiteral("AAAAAAAAAA"));
}

TEST(ConsolidateTest, MemosAreCarriedTypeByType) {
    // The unit separator divides a memo into its six texts, and the dagger joins two texts of the
    // same type.
    const QChar us(0x1F), nb(0xA0), dagger(0x2020);
    struct Case {
        const char* what;
        QString memoA, memoB, merged;
    };
    // In the last case the memos split into a, empty, c and empty, b, d. Position by position this
    // gives a, b and c-dagger-d: the dagger appears only where both sides have text. The no-break
    // space, sixth in both memos, comes out once.
    const std::vector<Case> cases = {
        {"two single memos", "one", "two", QStringLiteral("one") + dagger + QStringLiteral("two")},
        {"only the second", "", "two", "two"},
        {"none", "", "", ""},
        {"six texts each", QStringLiteral("a") + us + us + QStringLiteral("c") + us + us + us + nb,
         QString(us) + QStringLiteral("b") + us + QStringLiteral("d") + us + us + us + nb,
         QStringLiteral("a") + us + QStringLiteral("b") + us + QStringLiteral("c") + dagger + QStringLiteral("d") + us +
             us + us + nb},
    };
    for (const Case& c : cases) {
        richtext::RichText rt;
        doctest::build(rt, QStringLiteral("<Aab>A<Bcd>B"),
                       {{u'A', coding("Joy", "ann", "AAAAAAAAAA", c.memoA)}, {u'B', coding("Joy", "ann", "BBBBBBBBBB", c.memoB)}});
        ASSERT_EQ(ConsolidateThisMemo(rt, settings()), 1) << c.what;
        const QString name = rt.BookmarkList().value(0);
        EXPECT_EQ(name.mid(name.indexOf(kBar) + 1), c.merged) << c.what;
    }
}

// Each of the three pairs touches and agrees in code and coder, so each would merge in an
// unrestricted run. The code setting holds back F and G, and the last digit of the rights holds
// back O and P.
TEST(ConsolidateTest, ARestrictedRunLeavesOtherCodesAndHiddenCodersAlone) {
    richtext::RichText rt;
    const QHash<QChar, QString> names = {
        {u'A', coding("Joy", "ann", "AAAAAAAAAA")}, {u'B', coding("Joy", "ann", "BBBBBBBBBB")},
        {u'F', coding("Fear", "ann", "FFFFFFFFFF")}, {u'G', coding("Fear", "ann", "GGGGGGGGGG")},
        {u'O', coding("Joy", "bob", "OOOOOOOOOO")}, {u'P', coding("Joy", "bob", "PPPPPPPPPP")}};
    doctest::build(rt, QStringLiteral("<Aa>A<Bb>B <Ff>F<Gg>G <Oo>O<Pp>P"), names);
    ConsolidateSettings s = settings();
    s.code = QStringLiteral("Joy");
    s.rights = QStringLiteral("11111110");  // may not see bob's codings
    EXPECT_EQ(ConsolidateThisMemo(rt, s), 1);
    EXPECT_EQ(spans(rt), (QStringList{"ab", "f", "g", "o", "p"}));
}

TEST(ConsolidateTest, WordsAreRunsOfLetters) {
    // The limit of 5 isn't reached here, so this is the true count: and, then, more.
    EXPECT_EQ(ConsolidateFrm::NWords(QStringLiteral(" and, then 42 more "), 5), 3);
    // Counting stops at one past the limit, so six words with a limit of 2 give 3, enough to tell
    // that there are too many.
    EXPECT_EQ(ConsolidateFrm::NWords(QStringLiteral("a b c d e f"), 2), 3);
    // Accented letters belong to a word and the apostrophe ends one: école, d, été.
    EXPECT_EQ(ConsolidateFrm::NWords(QStringLiteral("école d'été"), 9), 3);
    EXPECT_EQ(ConsolidateFrm::NWords(QString(), 0), 0);
}

// A logged run's options are read back from its option lines, as the command log's Repeat hands
// them over (bold marks removed); what is missing or unreadable keeps its default.
TEST(ConsolidateTest, LoggedOptionsAreReadBack) {
    struct Case {
        const char* what;
        QStringList lines;
        QStringList documents;
        bool gap;
        // Stays at the default of 5 whenever the gap is off, even if a number was passed when the
        // text was written.
        int words;
    };
    auto plain = [](QString text) {
        return text.remove(QStringLiteral("<B>")).remove(QStringLiteral("</B>")).split(QStringLiteral("\r\n"));
    };
    // The "Merged codes" line is a result and must not disturb the options. A gap of 0 words is
    // still an allowed gap, unlike no gap. An unreadable or out-of-range number turns the gap off,
    // yet the documents line beside it is still read.
    const Case cases[] = {
        {"written", plain(ConsolidateFrm::ConsolidateOptionsText({"TEXT", "NOTES"}, true, QStringLiteral("4")) +
                          QStringLiteral("\r\nMerged codes: 2")),
         {"TEXT", "NOTES"}, true, 4},
        {"no gap", plain(ConsolidateFrm::ConsolidateOptionsText({"TEXT"}, false, QStringLiteral("4"))), {"TEXT"}, false, 5},
        {"no documents", plain(ConsolidateFrm::ConsolidateOptionsText({}, true, QStringLiteral("0"))), {}, true, 0},
        {"unreadable gap", {"Documents: [A]", "Separated by no more than: many words"}, {"A"}, false, 5},
        {"gap out of range", {"Separated by no more than: 5000 words"}, {}, false, 5},
        {"empty", {}, {}, false, 5},
    };
    for (const Case& c : cases) {
        const ConsolidateFrm::LoggedConsolidation r = ConsolidateFrm::ReadConsolidateOptions(c.lines);
        EXPECT_EQ(r.documents, c.documents) << c.what;
        EXPECT_EQ(r.gapAllowed, c.gap) << c.what;
        EXPECT_EQ(r.wordGap, c.words) << c.what;
    }
}

}  // namespace

}  // namespace consolidate_test
