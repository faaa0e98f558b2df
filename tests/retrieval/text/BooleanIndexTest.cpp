#include <gtest/gtest.h>

#include <random>
#include <vector>

#include <QString>
#include <QStringList>

#include "retrieval/text/BooleanIndex.h"
#include "retrieval/text/BooleanSearch.h"

namespace boolean_index_test {
namespace {

using namespace TextRetrievalFrm;

// What the search gives reading every text: the units where the expression holds and their
// counts.
void scanHits(TBooleanSearch& search, const QStringList& texts, std::vector<int>& units, std::vector<int>& counts) {
    units.clear();
    counts.clear();
    for (int u = 0; u < texts.size(); ++u) {
        search.ResetCounts();
        const int n = search.FindTokenInstr(texts[u]);
        if (!search.Evaluate()) continue;
        units.push_back(u);
        counts.push_back(n);
    }
}

const char* const kWords[] = {"war",   "wars",  "warfare", "peace", "power", "powerful", "Power", "conflict",
                              "econ",  "economy", "economic", "macroeconomy", "cat", "cart", "cot", "1984",
                              "été",   "ÉTÉ",   "straße", "x2",    "2x",    "a",     "ab"};
const char* const kGlue[] = {" ", " ", " ", ", ", ". ", "-", "'", "\n", "  ", "#", "_", "/"};

class TRandomText {
public:
    explicit TRandomText(unsigned seed) : rng_(seed) {}
    int below(int n) { return int(rng_() % unsigned(n)); }
    QString word() { return QString::fromUtf8(kWords[below(int(std::size(kWords)))]); }
    QString text() {
        QString t;
        const int n = below(12);
        for (int i = 0; i < n; ++i) t += word() + QString::fromUtf8(kGlue[below(int(std::size(kGlue)))]);
        return t;
    }
    // A term the index answers: a word, or a word with "*" or "?" in it.
    QString term() {
        QString w = word();
        switch (below(5)) {
            case 0: return w.left(1 + below(int(w.size()))) + u'*';
            case 1: return u'*' + w.mid(below(int(w.size())));
            case 2: {
                if (w.size() < 2) return w;
                const int at = below(int(w.size()));
                return w.left(at) + u'?' + w.mid(at + 1);
            }
            default: return w;
        }
    }
    QString expression(int depth = 0) {
        if (depth > 3 || below(3) == 0) return (below(4) == 0 ? QStringLiteral("NOT ") : QString()) + term();
        static const char* const ops[] = {" AND ", " OR ", " AND NOT ", " "};
        const int op = below(4);
        // The typed form takes no second NOT right after AND NOT: a plain term follows it.
        const QString right = op == 2 ? term() : expression(depth + 1);
        QString e = expression(depth + 1) + QString::fromLatin1(ops[op]) + right;
        return below(2) ? QStringLiteral("(") + e + u')' : e;
    }

private:
    std::mt19937 rng_;
};

// Random expressions over random texts, every letter-case and whole-word choice: the index gives
// the units and counts reading every text gives.
TEST(BooleanIndex, AnswersAsTheScanOfTheTexts) {
    TRandomText random(31);
    for (int round = 0; round < 12; ++round) {
        QStringList texts;
        for (int u = 0; u < 150; ++u) texts << random.text();
        for (const bool caseSensitive : {false, true}) {
            TBooleanIndex index(caseSensitive);
            for (const QString& t : texts) index.AddUnit(t);
            ASSERT_EQ(index.UnitCount(), texts.size());
            for (int q = 0; q < 40; ++q) {
                const QString typed = random.expression();
                for (const bool wholeWords : {true, false}) {
                    TBooleanSearch search;
                    TBooleanSearch::Options o;
                    o.caseSensitive = caseSensitive;
                    o.wholeWords = wholeWords;
                    QString error;
                    ASSERT_TRUE(search.Prepare(typed, o, error)) << typed.toStdString() << ": " << error.toStdString();
                    std::vector<int> units, counts, scanUnits, scanCounts;
                    ASSERT_TRUE(IndexHits(search, index, units, &counts)) << typed.toStdString();
                    scanHits(search, texts, scanUnits, scanCounts);
                    EXPECT_EQ(units, scanUnits) << typed.toStdString() << " whole words " << wholeWords
                                                << " case " << caseSensitive;
                    EXPECT_EQ(counts, scanCounts) << typed.toStdString();
                }
            }
        }
    }
}

TEST(BooleanIndex, LeavesToTheTextsWhatWordsCannotAnswer) {
    const QStringList texts{QStringLiteral("human rights in 1984"), QStringLiteral("by e-mail #tag"),
                            QStringLiteral("war and peace")};
    TBooleanIndex index;
    for (const QString& t : texts) index.AddUnit(t);
    const struct {
        const char* typed;
        bool answered;
    } cases[] = {
        {"war", true},
        {"(war OR peace) AND NOT mail", true},
        {"wa* AND p?ace", true},
        {"\"human rights\"", false},  // a phrase spans words
        {"e-mail", false},            // punctuation inside the term
        {"19##", false},              // digits by "#"
        {"^#tag", false},             // a literal "#"
        {"[wp]ar", false},
        {"*", false},                 // no literal part
        {"war OR 19##", false},       // one term the index cannot answer is enough
    };
    for (const auto& c : cases) {
        TBooleanSearch search;
        QString error;
        ASSERT_TRUE(search.Prepare(QString::fromUtf8(c.typed), {}, error)) << c.typed;
        std::vector<int> units{99};
        EXPECT_EQ(IndexHits(search, index, units), c.answered) << c.typed;
        if (!c.answered) EXPECT_TRUE(units.empty()) << c.typed;
    }
    // An index that compares letter case otherwise than the search answers nothing.
    TBooleanSearch search;
    QString error;
    TBooleanSearch::Options o;
    o.caseSensitive = true;
    ASSERT_TRUE(search.Prepare(QStringLiteral("war"), o, error));
    std::vector<int> units;
    EXPECT_FALSE(IndexHits(search, index, units));
}

TEST(BooleanIndex, NotHoldsForEveryUnitWithoutTheWordAndNoMore) {
    // 130 units: the bits of the last word are only partly units, and NOT must not add any.
    TBooleanIndex index;
    for (int u = 0; u < 130; ++u) index.AddUnit(u % 3 == 0 ? QStringLiteral("war") : QStringLiteral("peace"));
    TBooleanSearch search;
    QString error;
    ASSERT_TRUE(search.Prepare(QStringLiteral("NOT war"), {}, error));
    std::vector<int> units, counts;
    ASSERT_TRUE(IndexHits(search, index, units, &counts));
    std::vector<int> expected;
    for (int u = 0; u < 130; ++u)
        if (u % 3 != 0) expected.push_back(u);
    EXPECT_EQ(units, expected);
    EXPECT_EQ(counts, std::vector<int>(expected.size(), 0));
    // An empty index has no hits, even for NOT.
    TBooleanIndex empty;
    ASSERT_TRUE(IndexHits(search, empty, units));
    EXPECT_TRUE(units.empty());
}

}  // namespace
}  // namespace boolean_index_test
