/*
 * Checks the code frequency table: how many codings and cases a code has, and what share of the
 * words and image pixels it covers. The cases come from memory: walk sets the current case before
 * it calls the visitor, and inGridView and document then answer for that case, so they need a walk
 * in progress. Results are compared as grid cells and totals, and the last test covers the small
 * text helpers.
 */
#include "statistics/CodeList2.h"

#include <gtest/gtest.h>

#include <vector>

namespace code_list2_test {

using namespace CodeList2;

namespace {

struct MemCase {
    QHash<QString, FreqDocument> docs;
    bool inGrid = true;
};

class MemSource : public FreqSource {
public:
    std::vector<MemCase> cases;
    QStringList images;
    void walk(const std::function<bool(int, int)>& visit) override {
        for (size_t i = 0; i < cases.size(); ++i) {
            // Points into the vector, so cases must not grow while a walk runs. Before the first
            // walk there is no case to point to.
            current_ = &cases[i];
            if (!visit(int(i), int(cases.size()))) break;
        }
    }
    bool inGridView() override { return current_->inGrid; }
    bool isImageVar(const QString& v) override { return images.contains(v); }
    FreqDocument document(const QString& v, bool isImage, bool) override {
        // A variable without a document in this case yields a default FreqDocument, as PIC does
        // for the uncoded case in Sample(). The image flag comes from the caller and not from the
        // stored document.
        FreqDocument d = current_->docs.value(v);
        d.isImage = isImage;
        return d;
    }

private:
    const MemCase* current_ = nullptr;
};

FreqDocument Text(const QStringList& codings, double words = 0, QHash<QString, double> covered = {}) {
    FreqDocument d;
    d.codings = codings;
    // The flag follows the codings, so the uncoded 40-word document in Sample() reports no
    // bookmarks.
    d.hasBookmarks = !codings.isEmpty();
    d.words = words;
    d.coveredWords = covered;
    return d;
}

FreqDocument Image(const QStringList& codings, double k, QHash<QString, double> pixels = {}) {
    FreqDocument d;
    d.codings = codings;
    d.imageK = k;
    d.codePixels = pixels;
    return d;
}

FreqOptions Options(bool coverage, QStringList vars = {QStringLiteral("TEXT")}) {
    FreqOptions o;
    o.docVars = vars;
    o.coverage = coverage;
    o.rows = {{QStringLiteral("\\"), QStringLiteral("Joy"), QStringLiteral("glad")},
              {QStringLiteral("Moods"), QStringLiteral("Fear"), QString()},
              {QStringLiteral("Moods"), QStringLiteral("Hope"), QString()}};
    return o;
}

// Three cases: Joy twice in the first, an unlisted code, one case filtered out by the grid.
MemSource Sample() {
    MemSource s;
    s.images = {QStringLiteral("PIC")};
    MemCase a;
    a.docs.insert(QStringLiteral("TEXT"), Text({"Joy:1", "Joy:2", "Other:1"}, 100, {{"joy", 30}}));
    a.docs.insert(QStringLiteral("PIC"), Image({"Fear:3"}, 50, {{"fear", 5}}));
    MemCase b;
    b.docs.insert(QStringLiteral("TEXT"), Text({"Fear:4"}, 60, {{"fear", 6}}));
    b.docs.insert(QStringLiteral("PIC"), Image({}, 30));
    MemCase c;
    // The large figures make a leak visible: if this filtered case were read, the words would
    // total 1160 instead of 160.
    c.docs.insert(QStringLiteral("TEXT"), Text({"Joy:9"}, 1000, {{"joy", 1000}}));
    c.inGrid = false;
    MemCase d;  // uncoded: no words counted, but searched
    d.docs.insert(QStringLiteral("TEXT"), Text({}, 40));
    s.cases = {a, b, c, d};
    return s;
}

}  // namespace

TEST(CodeFrequency, CountsCodingsAndCasesOverTheCasesTheGridKeeps) {
    MemSource s = Sample();
    const FreqResult r = RunCodeFrequency(Options(false), s);
    EXPECT_EQ(r.cases, 3) << "the filtered case is not searched";
    EXPECT_EQ(r.codings, 4) << "every coding found, the unlisted code too";
    ASSERT_EQ(r.grid.size(), 4);
    EXPECT_EQ(r.grid[0], Headers().mid(0, 7));
    // A code applied twice in one case counts 2 codings and 1 case.
    EXPECT_EQ(r.grid[1], (QStringList{"\\", "Joy", "glad", "2", "50.0%", "1", "33.3%"}));
    // Percentages divide by the 4 codings found and the 3 cases searched. The unlisted code is
    // among the 4, so the listed rows need not add up to 100%.
    EXPECT_EQ(r.grid[2], (QStringList{"Moods", "Fear", "", "1", "25.0%", "1", "33.3%"}));
    // A code without codings keeps empty cells.
    EXPECT_EQ(r.grid[3], (QStringList{"Moods", "Hope", "", "", "", "", ""}));
    EXPECT_TRUE(r.anyText);
    EXPECT_FALSE(r.anyGraphic);
}

TEST(CodeFrequency, ColumnsFollowCoverageAndTheKindsOfVariables) {
    struct Case {
        bool coverage;
        QStringList vars;
        int columns;
    };
    const Case cases[] = {
        {false, {"TEXT", "PIC"}, 7},  // no coverage columns even with an image searched
        {true, {"TEXT"}, 9},
        {true, {"TEXT", "PIC"}, 11},
        {true, {"PIC"}, 11},
    };
    for (const Case& c : cases) {
        MemSource s = Sample();
        const FreqResult r = RunCodeFrequency(Options(c.coverage, c.vars), s);
        for (const QStringList& row : r.grid) EXPECT_EQ(row.size(), c.columns) << c.vars.join(',').toStdString();
    }
}

TEST(CodeFrequency, CoverageCountsWordsOfCodedDocumentsAndPixelsOfEveryImage) {
    MemSource s = Sample();
    const FreqResult r = RunCodeFrequency(Options(true, {"TEXT", "PIC"}), s);
    EXPECT_EQ(r.words, 160) << "the uncoded document adds no words";
    EXPECT_EQ(r.pixels, 80) << "the uncoded image adds its size";
    EXPECT_EQ(r.grid[1][colWords], "30");
    // 30 of 160 words is 18.75%, and the 5 of 80 pixels below are 6.25%. Both are exact halves at
    // the second decimal and go to the even digit, 18.8 and 6.2.
    EXPECT_EQ(r.grid[1][colPctWords], "18.8%");
    EXPECT_EQ(r.grid[2][colWords], "6");
    EXPECT_EQ(r.grid[2][colPixels], "5");
    EXPECT_EQ(r.grid[2][colPctImage], "6.2%") << "a half goes to the even neighbour";
    EXPECT_EQ(r.grid[2][colCount], "2") << "the image coding counts as well";
    EXPECT_EQ(r.grid[1][colPixels], "") << "no area, no cell";
}

TEST(CodeFrequency, ADamagedDocumentSkipsTheRestOfItsCaseOnly) {
    class Throwing : public MemSource {
    public:
        int calls = 0;
        FreqDocument document(const QString& v, bool isImage, bool c) override {
            // The first call is for the document of case a. That case still counts as searched, so
            // cases is 2, while its Joy coding is lost and the count of 1 comes from b.
            if (++calls == 1) throw std::runtime_error("damaged");
            return MemSource::document(v, isImage, c);
        }
    };
    Throwing s;
    MemCase a, b;
    a.docs.insert(QStringLiteral("TEXT"), Text({"Joy:1"}));
    b.docs.insert(QStringLiteral("TEXT"), Text({"Joy:2"}));
    s.cases = {a, b};
    const FreqResult r = RunCodeFrequency(Options(false), s);
    EXPECT_EQ(r.errors, 1);
    EXPECT_EQ(r.cases, 2);
    EXPECT_EQ(r.grid[1][colCount], "1");
}

TEST(CodeFrequency, OptionTextAndRetrievalCodes) {
    EXPECT_EQ(CVInfo("[TEXT]", "All", true),
              QStringLiteral("<B>Search in:</B> [TEXT]\r\n<B>Codes:</B> All\r\n<B>Coverage</B>L YES"));
    EXPECT_EQ(LoggedMemoList({"<B>Search in:</B> [TEXT;PIC]", "<B>Codes:</B> All"}), QStringLiteral("[TEXT;PIC]"));
    EXPECT_EQ(LoggedMemoList({"nothing"}), QString());
    // Group expands to its members with a semicolon after each. The closing bracket follows
    // directly, so a list ending in a group keeps its last semicolon, while a list of plain codes
    // has none at the end.
    auto expand = [](const QString& c) { return c == "Group" ? QStringLiteral("a;b;") : c; };
    EXPECT_EQ(RetrievalCodes({"Joy", "Group"}, expand), QStringLiteral("[Joy;a;b;]"));
    EXPECT_EQ(RetrievalCodes({"Joy", "Fear"}, expand), QStringLiteral("[Joy;Fear]"));
    // No codes give an empty text rather than a pair of brackets.
    EXPECT_EQ(RetrievalCodes({}, expand), QString());
    EXPECT_EQ(Percent(1, 3), QStringLiteral("33.3%"));
    EXPECT_EQ(Percent(1, 0), QString());
}

}  // namespace code_list2_test
