// The grid view's rows without a window: snipping, code marks, the code and text filter with its
// highlighting, the sorts, the options and the shared caption and width helpers.

#include <map>
#include <vector>

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include "core/KMiscOptions.h"
#include "core/SettingsTest.h"
#include "mainwindow/GridViewData.h"

namespace grid_view_data_test {

using namespace GridViewFrm;

// The broken bar parts a coding's name from the text of its memo; a coding without a memo ends
// with it.
const QChar kBar(0x00A6);

// A name as the coding commands write it, with an optional memo of a type.
QString coding(const QString& code, const QString& coder = QStringLiteral("ann"), int memoType = -1) {
    // With type 4 and coder "bo", Joy becomes "Joy:46000&bo%ABCDEFGHIJ-400", the bar and "a memo".
    // The first digit after the hyphen is the memo type. Without a memo the digits are "000", the
    // same as for type 0, so only the text behind the bar tells the two apart.
    QString name = code + QStringLiteral(":46000&") + coder + QStringLiteral("%ABCDEFGHIJ");
    if (memoType < 0) return name + QStringLiteral("-000") + kBar;
    return name + QStringLiteral("-%1%2").arg(memoType).arg(QStringLiteral("00")) + kBar + QStringLiteral("a memo");
}

// One case of the table in memory. A null text stands for a document that was never set and a text
// of blanks for one that is set but shows nothing; the sources below treat the two differently.
struct Case {
    quint32 record;
    QString text;
    QStringList codings;
};

// A case table held in a vector. The walk sets the current case, and the methods without a record
// number answer for it; documentText instead looks its case up by record, so it also works when no
// walk is under way.
class Source : public GridSource {
public:
    std::vector<Case> cases;
    // It is -1 when no case is current. storedDocument, caseDesc and visibleCodings index the
    // vector with it, so they may only be called from within a walk or, in SeekingSource, after a
    // seek that succeeded.
    int current = -1;
    // Counts the rereading of whole documents, which lets a test show that a filter does this for
    // cut rows only.
    int documentReads = 0;

    void walk(const std::function<bool(quint32, int, int)>& visit) override {
        for (size_t i = 0; i < cases.size(); ++i) {
            // The current case must be set before the visitor is called, because the visitor asks
            // for the document and the codings of that case. A visitor that returns false ends the
            // walk early.
            current = int(i);
            if (!visit(cases[i].record, int(i), int(cases.size()))) break;
        }
        current = -1;
    }
    QByteArray storedDocument(const QString&) override { return cases[current].text.toUtf8(); }
    QString caseDesc() override { return QStringLiteral("Case %1").arg(cases[current].record); }
    QStringList visibleCodings(const QByteArray&) override { return cases[current].codings; }
    QString documentText(quint32 record, const QString&) override {
        ++documentReads;
        for (const Case& c : cases)
            if (c.record == record) return c.text;
        return {};
    }
};

// Joy and Fear have colours, and other codes get none, which is how "Plain" comes to be written
// without a FONT tag. "Secret" is hidden and must not appear in the marks at all.
CodeMarkLists colours() {
    CodeMarkLists l;
    l.colorOf = [](const QString& code) -> std::optional<KMisc::TColor> {
        if (code == QLatin1String("Joy")) return KMisc::RGBColor(255, 0, 16);
        if (code == QLatin1String("Fear")) return KMisc::RGBColor(0, 128, 0);
        return std::nullopt;
    };
    l.hidden = {QStringLiteral("Secret")};
    return l;
}

// A text of exactly the maximum stays whole, and one character more brings the cut and the notice.
// Blanks and controls at the start go before the length is measured, so 4 of them before 20
// letters still fit into 20. Without a blank near the end the cut falls right at the maximum.
TEST(GridViewSnip, CutsOnlyBeyondTheMaximumAtTheLastBlanks) {
    const QString exact(20, u'x');
    EXPECT_EQ(SnipText(exact, 20), exact);
    EXPECT_EQ(SnipText(QStringLiteral("\t \r\n") + exact, 20), exact);  // leading controls go

    const QString longer = exact + u'y';
    EXPECT_EQ(SnipText(longer, 20), exact + QStringLiteral("...</P></P>") + kSnipNotice);
    EXPECT_EQ(WideSnipText(longer, 20), exact + QStringLiteral("...\r\n\r\n") + kSnipNotice);
    EXPECT_TRUE(IsSnipped(SnipText(longer, 20)));

    // Two blanks among the last 13 characters: the cut comes before the earlier one.
    const QString words = QStringLiteral("abcdefghij klm nopqrstuvwxyz");
    EXPECT_EQ(SnipText(words, 20), QStringLiteral("abcdefghij...</P></P>") + kSnipNotice);
    // A blank before the last 13 characters does not count.
    EXPECT_EQ(LastSpacePosition(QStringLiteral("ab cdefghijklmnopq")), QStringLiteral("ab cdefghijklmnopq"));
    // Characters below 9 are kept by the 8-bit form but dropped by the wide form.
    EXPECT_EQ(SnipText(QString(QChar(1)) + QStringLiteral("a"), 5), QString(QChar(1)) + QStringLiteral("a"));
    EXPECT_EQ(WideSnipText(QString(QChar(1)) + QStringLiteral("a"), 5), QStringLiteral("a"));
}

// "Find similar" takes the rows' texts as a person reads them: no snip tail or notice, no link
// marks or line breaks, one line per row.
TEST(GridViewSnip, ExampleTextLeavesOutWhatTheCutAdded) {
    // The first 30 characters are "Alice talked about the harbour", and the last 13 of them, "t
    // the harbour", hold two blanks. The cut before the earlier one leaves "Alice talked about",
    // and both forms of the tail must be recognised and removed to get back to it.
    const QString longer = QStringLiteral("Alice talked about the harbour and the storm that came at night");
    EXPECT_EQ(ExampleText({SnipText(longer, 30), WideSnipText(longer, 30)}),
              QStringLiteral("Alice talked about\r\nAlice talked about\r\n"));
    // The link goes with its marks and the text between them, the tab becomes a blank, and the
    // control character and the outer blanks disappear.
    EXPECT_EQ(ExampleText({QStringLiteral("  One\ttwo <LK>link</LK>three\x02 ")}), QStringLiteral("One two three\r\n"));
    EXPECT_EQ(ExampleText({}), QString());
}

TEST(GridViewMarks, OneLinePerCodeWithColourAndMemoMarker) {
    // Joy is coded three times and only one coding has a memo, yet its single line must carry the
    // memo marker. The codings are given out of order, so the expected text also shows that the
    // lines are sorted by code name. The hidden code leaves neither a line nor a gap.
    const QStringList names = {coding(QStringLiteral("Joy")), coding(QStringLiteral("Joy"), QStringLiteral("bo"), 4),
                               coding(QStringLiteral("Joy")), coding(QStringLiteral("Plain")),
                               coding(QStringLiteral("Secret")), coding(QStringLiteral("Fear"))};
    EXPECT_EQ(CodeMarkString(names, colours()),
              QStringLiteral("<B><FONT COLOR=\"#008000\">Fear</FONT></B>\r\n"
                             "<B><FONT COLOR=\"#ff0010\">Joy</FONT></B><B><FONT COLOR=\"#d94343\">  [C]</FONT></B>\r\n"
                             "<B>Plain</B>"));
    // The count is taken from the finished mark string, so hidden and repeated codes are not in
    // it: six codings give 3.
    EXPECT_EQ(CodeCount(CodeMarkString(names, colours())), 3);
    EXPECT_EQ(CodeCount(QString()), 0);
}

TEST(GridViewMarks, MemoTypesAndTheirColours) {
    // The position in this list is the memo type, so the order matters. The entry for type 4 is
    // the colour of the "[C]" marker in the test above.
    const char* written[] = {"#d9d900", "#00d900", "#00d9d9", "#9d9dd9", "#d94343", "#d9924c"};
    for (int t = 0; t < 6; ++t) {
        EXPECT_EQ(MemoMarkerColor(t), QString::fromLatin1(written[t])) << t;
        EXPECT_EQ(CodingMemoType(coding(QStringLiteral("A"), QStringLiteral("c"), t)), t);
    }
    // A memo counts only if text other than blanks follows the bar, whatever the digit says:
    // "-300" with two blanks behind it gives -1. A memo text after a name without a hyphen is
    // taken as type 0.
    EXPECT_EQ(CodingMemoType(coding(QStringLiteral("A"))), -1);  // no memo text
    EXPECT_EQ(CodingMemoType(QStringLiteral("A:1&c%KEY") + kBar + QStringLiteral("memo")), 0);  // no "-"
    EXPECT_EQ(CodingMemoType(QStringLiteral("A:1&c%KEY-300") + kBar + QStringLiteral("  ")), -1);
}

TEST(GridViewFilter, CodeConditions) {
    // The filter looks at the finished mark string and not at the codings, so the three inputs are
    // strings with no, one and two codes; a null string stands for an uncoded row.
    const QString none;
    const QString one = CodeMarkString({coding(QStringLiteral("Joy"))}, colours());
    const QString two = CodeMarkString({coding(QStringLiteral("Joy")), coding(QStringLiteral("Fear"))}, colours());
    // An empty code list is the case to watch: ContainsEither then matches no row, while
    // ContainsAll and DontContain match every row. The number is a strict bound, so LessThan 2
    // takes rows with no or one code and LessThan 0 takes none.
    const struct {
        int type, n;
        QStringList codes;
        bool none, one, two;
    } cases[] = {
        {IsUncoded, 1, {}, true, false, false},
        {IsCoded, 1, {}, false, true, true},
        {MoreThan, 0, {}, false, true, true},
        {LessThan, 0, {}, false, false, false},
        {LessThan, 2, {}, true, true, false},
        {ContainsEither, 1, {}, false, false, false},
        {ContainsEither, 1, {"Fear", "Other"}, false, false, true},
        {ContainsAll, 1, {}, true, true, true},
        {ContainsAll, 1, {"Fear", "Joy"}, false, false, true},
        {DontContain, 1, {"Fear"}, true, true, false},
        {DontContain, 1, {}, true, true, true},
        {ContainsEither, 1, {"joy"}, false, false, false},  // names compare with regard to case
    };
    for (const auto& c : cases) {
        GridFilter f;
        f.codeFilter = true;
        f.codeFilterType = c.type;
        f.nbCodes = c.n;
        f.codes = c.codes;
        EXPECT_EQ(MatchCodeFilter(none, f), c.none) << c.type << " " << c.n;
        EXPECT_EQ(MatchCodeFilter(one, f), c.one) << c.type << " " << c.n;
        EXPECT_EQ(MatchCodeFilter(two, f), c.two) << c.type << " " << c.n;
    }
    // The coded row would fail IsUncoded, so its passing shows that the type has no effect while
    // codeFilter is left unset.
    GridFilter off;
    off.codeFilterType = IsUncoded;
    EXPECT_TRUE(MatchCodeFilter(one, off));
}

TEST(GridViewFilter, CloudWordsJoinTheTextFilter) {
    // This local Case hides the struct of the same name used by the sources. The brackets around
    // "harbour OR calm" make the cloud's words apply to both alternatives, while a single word
    // needs none.
    struct Case {
        bool filterOn;
        const char* expression;
        const char* expected;
    } cases[] = {
        {false, "harbour", "STORM"},                 // the filter is off: the words alone
        {true, "  ", "STORM"},                       // a blank expression
        {true, "harbour", "harbour AND STORM"},      // one word joins as it is
        {true, "harbour OR calm", "(harbour OR calm) AND STORM"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GridViewFrm::CloudWordsFilter(c.filterOn, QString::fromLatin1(c.expression), QStringLiteral("STORM")),
                  QString::fromLatin1(c.expected))
            << c.expression;
}

TEST(GridViewWordSearch, ExpressionsAndTheirErrors) {
    // Words match whole and without regard to case, so "APP" is not found in "apple". The matched
    // words are reported in capitals even when the expression as a whole fails, and a word under
    // NOT is left out of them although the text holds it: it must not be highlighted as a hit.
    const struct {
        const char* expression;
        const char* text;
        bool result;
        QStringList matched;
    } cases[] = {
        {"APPLE", "an apple a day", true, {"APPLE"}},
        {"APP", "an apple a day", false, {}},
        {"APPLE AND PEAR", "apple, pear", true, {"APPLE", "PEAR"}},
        {"APPLE PEAR", "apple only", false, {"APPLE"}},
        {"APPLE OR PEAR", "pear only", true, {"PEAR"}},
        {"APPLE AND NOT PEAR", "apple only", true, {"APPLE"}},
        {"APPLE AND NOT PEAR", "apple, pear", false, {"APPLE"}},
        {"(APPLE OR PEAR) AND DAY", "a pear a day", true, {"PEAR", "DAY"}},
    };
    for (const auto& c : cases) {
        auto s = NewGridWordSearch();
        QString error;
        ASSERT_TRUE(s->Prepare(QString::fromLatin1(c.expression), error)) << c.expression << error.toStdString();
        EXPECT_EQ(s->Evaluate(QString::fromLatin1(c.text)), c.result) << c.expression;
        EXPECT_EQ(s->MatchedWords(), c.matched) << c.expression;
    }
    // Brackets that do not pair, an operator without its operand and an empty expression are all
    // refused at Prepare, each with a message, so Evaluate is never reached with them.
    for (const char* bad : {"APPLE)", "(APPLE", "APPLE AND", "OR PEAR", ""}) {
        auto s = NewGridWordSearch();
        QString error;
        EXPECT_FALSE(s->Prepare(QString::fromLatin1(bad), error)) << bad;
        EXPECT_FALSE(error.isEmpty()) << bad;
    }
    auto s = NewGridWordSearch();
    QString error;
    s->Prepare(QStringLiteral("APPLE)"), error);
    // The position is counted from 1: the stray bracket is the sixth character of "APPLE)".
    EXPECT_EQ(error, QStringLiteral("Missing open parenthesis at 6"));
}

// Loads six cases, of which four give rows: records 3, 7, 9 and 12 at row indexes 0 to 3. The
// tests go back and forth between record numbers and row indexes, so a case added in the middle
// would shift the indexes they use.
class GridRowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both last words lie beyond the maximum of 30 given to Load, so they are missing from the
        // row's text. Of the 30 characters kept, 24 are the letter x, and the last 13 have no
        // blank to cut at.
        const QString longText = QStringLiteral("start ") + QString(40, u'x') + QStringLiteral(" hidden treasure");
        src.cases = {
            {3, QStringLiteral("The cat sat."), {coding(QStringLiteral("Joy"))}},
            {5, QStringLiteral("   "), {}},  // blank: no row
            {7, longText, {coding(QStringLiteral("Joy")), coding(QStringLiteral("Fear"))}},
            {9, QStringLiteral("A dog and a cat."), {}},
            {11, QString(), {}},
            {12, QStringLiteral("Birds sing."), {coding(QStringLiteral("Fear"))}},
        };
        rows.Load(src, QStringLiteral("DOC"), 30, colours());
    }
    QStringList records() const {
        QStringList r;
        for (const GridRow& row : rows.rows()) r << QString::number(row.record);
        return r;
    }
    // Rows that a filter hides stay in the list with their flag cleared, so this differs from
    // records() only after a filter has been applied.
    QStringList shownRecords() const {
        QStringList r;
        for (const GridRow& row : rows.rows())
            if (row.shown) r << QString::number(row.record);
        return r;
    }
    Source src;
    TGridRows rows;
};

// The blank document and the one that was never set are both left out. Record 9 has a text but no
// codes, which is why only three of the four rows count as coded.
TEST_F(GridRowsTest, OnlyNonEmptyDocumentsGetARow) {
    EXPECT_EQ(records(), QStringList({"3", "7", "9", "12"}));
    EXPECT_EQ(rows.Coded(), 3);
    EXPECT_EQ(rows.rows()[0].desc, QStringLiteral("Case 3"));
    EXPECT_TRUE(IsSnipped(rows.rows()[1].text));
    EXPECT_TRUE(rows.InList(9));
    EXPECT_FALSE(rows.InList(5));
    EXPECT_FALSE(rows.InList(11));
}

TEST_F(GridRowsTest, AWordBeyondTheSnipIsFoundAndHighlighted) {
    GridFilter f;
    f.textFilter = true;
    f.expression = QStringLiteral("treasure");
    QString error;
    ASSERT_EQ(rows.ApplyFilter(f, src, error), TGridRows::FilterOutcome::Applied);
    EXPECT_EQ(shownRecords(), QStringList({"7"}));
    EXPECT_TRUE(rows.InList(7));
    EXPECT_FALSE(rows.InList(3));
    // Rows shown in full are searched in the text they already hold. Reading every document again
    // would find the same rows, only more slowly, so the count is what guards this.
    EXPECT_EQ(src.documentReads, 1);  // only the snipped row reads its whole document
}

// A hit is marked by putting the word in capitals between bold tags. Before the next filter marks
// its own words the old text has to come back, letters included: "cat" returns in lower case,
// which taking out the tags alone would not do.
TEST_F(GridRowsTest, ASecondFilterHighlightsOnlyItsOwnWords) {
    GridFilter f;
    f.textFilter = true;
    f.expression = QStringLiteral("cat");
    QString error;
    ASSERT_EQ(rows.ApplyFilter(f, src, error), TGridRows::FilterOutcome::Applied);
    EXPECT_EQ(shownRecords(), QStringList({"3", "9"}));
    EXPECT_EQ(rows.rows()[0].text, QStringLiteral("The <B>CAT</B> sat."));

    f.expression = QStringLiteral("dog OR sat");
    ASSERT_EQ(rows.ApplyFilter(f, src, error), TGridRows::FilterOutcome::Applied);
    EXPECT_EQ(rows.rows()[0].text, QStringLiteral("The cat <B>SAT</B>."));
    EXPECT_EQ(rows.rows()[2].text, QStringLiteral("A <B>DOG</B> and a cat."));

    // Case sensitivity leaves the expression applied.
    f.caseSensitive = true;
    // The lower-case expression still has to find "Birds" with caseSensitive switched on.
    f.expression = QStringLiteral("birds");
    ASSERT_EQ(rows.ApplyFilter(f, src, error), TGridRows::FilterOutcome::Applied);
    EXPECT_EQ(shownRecords(), QStringList({"12"}));

    rows.RemoveHighlighting();
    EXPECT_EQ(rows.rows()[3].text, QStringLiteral("Birds sing."));
}

// A filter with nothing switched on is Removed and leaves no case list. NoHit and Rejected both
// leave all four rows on show, so a search that fails never empties the grid; only Rejected sets
// an error text.
TEST_F(GridRowsTest, FilterOutcomes) {
    GridFilter f;
    QString error;
    EXPECT_EQ(rows.ApplyFilter(f, src, error), TGridRows::FilterOutcome::Removed);
    EXPECT_TRUE(rows.GridCaseList().empty());

    f.textFilter = true;
    f.expression = QStringLiteral("nothing");
    EXPECT_EQ(rows.ApplyFilter(f, src, error), TGridRows::FilterOutcome::NoHit);
    EXPECT_EQ(rows.Shown(), 4);

    f.expression = QStringLiteral("(cat");
    EXPECT_EQ(rows.ApplyFilter(f, src, error), TGridRows::FilterOutcome::Rejected);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(rows.Shown(), 4);

    f.textFilter = false;
    f.codeFilter = true;
    f.codeFilterType = ContainsAll;  // nothing checked: every row
    EXPECT_EQ(rows.ApplyFilter(f, src, error), TGridRows::FilterOutcome::Applied);
    EXPECT_EQ(rows.Shown(), 4);
    f.codeFilterType = MoreThan;
    f.nbCodes = 0;
    EXPECT_EQ(rows.ApplyFilter(f, src, error), TGridRows::FilterOutcome::Applied);
    EXPECT_EQ(shownRecords(), QStringList({"3", "7", "12"}));

    // RemoveRows takes row indexes, not record numbers: index 0 is record 3.
    rows.RemoveRows({0});
    EXPECT_EQ(shownRecords(), QStringList({"7", "12"}));
    EXPECT_TRUE(rows.InList(3));  // the set waits for the next filter
}

TEST_F(GridRowsTest, SortsAndTheirReversal) {
    // Records 3, 9 and 12 have one, no and one code and count as equal, so they keep the order
    // they had and only record 7 with two codes moves behind them. Asking for the same kind again
    // turns the order round.
    rows.Sort(4, false, &src);  // number of codes: one code and none sort together
    EXPECT_EQ(records(), QStringList({"3", "9", "12", "7"}));
    rows.Sort(4, false, &src);
    EXPECT_EQ(records(), QStringList({"7", "12", "9", "3"}));
    EXPECT_EQ(rows.LastSortKind(), 4);

    // A change of kind starts in ascending order again, although the last sort was a reversed one.
    // The order by text ignores case: "start" comes before "The", which it would not by character
    // code.
    rows.Sort(2, false, &src);
    EXPECT_EQ(records(), QStringList({"9", "12", "7", "3"}));
    rows.Sort(5, false, &src);
    EXPECT_EQ(records(), QStringList({"3", "7", "9", "12"}));
    // The lengths are 11 for record 12, 12 for record 3, 16 for record 9 and 62 for record 7.
    rows.Sort(3, false, &src);  // the snipped row counts its whole document
    EXPECT_EQ(records(), QStringList({"12", "3", "9", "7"}));
}

// A source that reads cases one by one, as the grid view reads them once opened: it tells an
// unset document from the record alone, and counts the documents it reads.
class SeekingSource : public Source {
public:
    int reads = 0;
    int seeks = 0;
    // Makes seek fail, to stand for a case that cannot be reached at the moment.
    bool refuse = false;
    // Answers from the current case without counting a read. Only a null text is ruled out here; a
    // document of blanks still counts as possible, because telling it from a real one would mean
    // reading it.
    bool mayHoldText(const QString&) override { return !cases[size_t(current)].text.isNull(); }
    bool seek(quint32 record) override {
        if (refuse) return false;
        ++seeks;
        for (size_t i = 0; i < cases.size(); ++i)
            if (cases[i].record == record) {
                // Unlike a walk, a seek leaves its case current, so the calls that follow can ask
                // for that case's document and codings.
                current = int(i);
                return true;
            }
        return false;
    }
    QByteArray storedDocument(const QString& variable) override {
        ++reads;
        // The base class has to be named here, or the call would run into this same method without
        // end.
        return Source::storedDocument(variable);
    }
};

// Holds the same cases twice: rows is filled by Load and serves as the reference, while opened is
// filled by Open and reads its rows on demand. The tests drive opened and then compare the two.
class OpenedRowsTest : public GridRowsTest {
protected:
    void SetUp() override {
        GridRowsTest::SetUp();  // the same cases, loaded whole into rows
        // This copy depends on the base SetUp having filled src. The separate source keeps the
        // counts clear of the reads that Load made.
        lazy.cases = src.cases;
        opened.Open(lazy, QStringLiteral("DOC"), 30, colours());
    }
    // Record, description, text, marks and filter mark of the rows that hold text.
    static QStringList cells(TGridRows& r) {
        QStringList out;
        for (int i = 0; i < int(r.rows().size()); ++i) {
            // At() reads a row that has not been read yet, so building this list completes the
            // grid as a side effect. Rows found empty are passed over because Load never makes
            // them, while Open keeps them in place so that the other indexes do not shift.
            const GridRow& row = r.At(i);
            if (row.empty) continue;
            out << QString::number(row.record) + u'|' + row.desc + u'|' + row.text + u'|' + row.marks + u'|' +
                       (row.shown ? u'T' : u'F');
        }
        return out;
    }
    SeekingSource lazy;
    TGridRows opened;
};

// The read counter is followed through every step: each row costs one read at its first use and
// none later, and opening costs nothing.
TEST_F(OpenedRowsTest, OpeningReadsNoDocumentAndRowsAreReadWhenAskedFor) {
    EXPECT_EQ(lazy.reads, 0);
    // Case 11 has no document at all; the blank document of case 5 is known only once read.
    ASSERT_EQ(opened.rows().size(), 5u);
    EXPECT_FALSE(opened.Complete());
    EXPECT_TRUE(opened.InList(5));  // settled only once every row is read
    EXPECT_FALSE(opened.InList(11));
    // Index 2 is record 7, as the blank case 5 keeps its place at index 1. The text is cut just as
    // Load would cut it.
    EXPECT_EQ(opened.At(2).text, QStringLiteral("start ") + QString(24, u'x') + QStringLiteral("...</P></P>") + kSnipNotice);
    EXPECT_EQ(lazy.reads, 1);
    EXPECT_TRUE(opened.At(1).empty);
    // Loaded() falls from 5 to 4 because the row just read turned out blank.
    EXPECT_EQ(opened.Loaded(), 4);
    opened.At(2);
    EXPECT_EQ(lazy.reads, 2);  // a row is read once

    // The result is the number of rows newly found blank, not the number read: two rows are read
    // here, and both hold text.
    EXPECT_EQ(opened.ReadFirst(4), 0);  // rows 0 and 3 left: case 5 was found blank before
    EXPECT_EQ(lazy.reads, 4);
    EXPECT_EQ(opened.ReadAll(), 0);
    EXPECT_TRUE(opened.Complete());
    EXPECT_EQ(lazy.reads, 5);
    EXPECT_FALSE(opened.InList(5));
    EXPECT_FALSE(opened.InList(11));
    EXPECT_TRUE(opened.InList(12));
    EXPECT_EQ(cells(opened), cells(rows));
    EXPECT_EQ(opened.Loaded(), rows.Loaded());
    EXPECT_EQ(opened.Coded(), rows.Coded());
}

// Filtering and sorting need every text, so both must complete the grid on their own before they
// begin. The result has to equal that of a grid filled by Load, down to the marks, the order and
// the highlighting.
TEST_F(OpenedRowsTest, WholeGridPassesReadEveryRowFirstAndMatchALoad) {
    GridFilter f;
    f.textFilter = true;
    f.expression = QStringLiteral("cat OR treasure");
    QString error;
    ASSERT_EQ(opened.ApplyFilter(f, lazy, error), TGridRows::FilterOutcome::Applied);
    ASSERT_EQ(rows.ApplyFilter(f, src, error), TGridRows::FilterOutcome::Applied);
    EXPECT_TRUE(opened.Complete());
    EXPECT_EQ(cells(opened), cells(rows));
    EXPECT_EQ(opened.Shown(), 3);
    EXPECT_FALSE(opened.InList(5));

    TGridRows sorted, loaded;
    // A fresh source and a fresh grid are used because the filter above has already read every row
    // of opened, and a sort there would not show that it does so itself.
    SeekingSource other;
    other.cases = src.cases;
    sorted.Open(other, QStringLiteral("DOC"), 30, colours());
    loaded.Load(src, QStringLiteral("DOC"), 30, colours());
    sorted.Sort(3, false, &other);
    loaded.Sort(3, false, &src);
    EXPECT_TRUE(sorted.Complete());
    EXPECT_EQ(cells(sorted), cells(loaded));
}

// A row that cannot be reached is left unread and is not taken for an empty one, so the failure is
// not final: the same call succeeds once the source answers again. Taken as empty, the row would
// vanish from the grid for good.
TEST_F(OpenedRowsTest, ARowThatCannotBeReadNowStaysUnread) {
    lazy.refuse = true;
    EXPECT_FALSE(opened.At(0).read);
    EXPECT_EQ(opened.ReadFor(1000), 0);
    EXPECT_FALSE(opened.Complete());
    lazy.refuse = false;
    EXPECT_EQ(opened.At(0).text, QStringLiteral("The cat sat."));
    // The 1 is the blank document, found while the rows that were still open are read.
    EXPECT_EQ(opened.ReadFor(1000), 1);  // the blank document of case 5
    EXPECT_TRUE(opened.Complete());
}

// A case table walked in the order of an index: the record numbers come in no order, and those
// past 9 come before the smaller ones as their digits would sort.
TEST(GridViewCaseSet, RecordsWalkedInAnyOrderAreFoundInTheGrid) {
    // Looking a record up must not rely on the order of the walk, whether as numbers or as digits,
    // so 12 comes first here and 100 stands before 5 and 9.
    SeekingSource src;
    src.cases = {{12, QStringLiteral("Birds sing."), {}},   {3, QStringLiteral("The cat sat."), {}},
                 {100, QStringLiteral("A dog."), {}},       {5, QStringLiteral("   "), {}},
                 {9, QStringLiteral("A cat and a dog."), {}}, {11, QString(), {}},
                 {20, QStringLiteral("Cats again."), {}}};
    TGridRows loaded, opened;
    loaded.Load(src, QStringLiteral("DOC"), 100, {});
    opened.Open(src, QStringLiteral("DOC"), 100, {});
    // Records 1, 10 and 101 do not exist and lie below, between and above the real ones, where a
    // search in a sorted list is most likely to slip.
    const struct {
        quint32 record;
        bool loaded;  // holds text
        bool opened;  // before its rows are read, also the blank document of case 5
    } cases[] = {{3, true, true}, {5, false, true}, {9, true, true},  {11, false, false}, {12, true, true},
                 {20, true, true}, {100, true, true}, {1, false, false}, {10, false, false}, {101, false, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(loaded.InList(c.record), c.loaded) << c.record;
        EXPECT_EQ(opened.InList(c.record), c.opened) << c.record;
    }
    opened.ReadAll();
    for (const auto& c : cases) EXPECT_EQ(opened.InList(c.record), c.loaded) << c.record;
    // The list comes out in ascending order although the walk was not, and case 5 has dropped out
    // now that its blank text has been read.
    EXPECT_EQ(opened.GridCaseList(), (std::vector<quint32>{3, 9, 12, 20, 100}));

    // The rows stay in the walk's order; the set of a filter holds the rows that passed.
    GridFilter f;
    f.textFilter = true;
    // Both forms are needed, since words match whole: "cat" alone would miss "Cats again.".
    f.expression = QStringLiteral("cat OR cats");
    QString error;
    ASSERT_EQ(opened.ApplyFilter(f, src, error), TGridRows::FilterOutcome::Applied);
    QStringList order;
    for (const GridRow& r : opened.rows())
        if (!r.empty) order << QString::number(r.record);
    // A filter hides rows without removing or moving them, so records 12 and 100 are still in this
    // list, while the case list that follows holds only the rows that passed.
    EXPECT_EQ(order, QStringList({"12", "3", "100", "9", "20"}));
    EXPECT_EQ(opened.GridCaseList(), (std::vector<quint32>{3, 9, 20}));
    for (quint32 record : {3u, 9u, 20u}) EXPECT_TRUE(opened.InList(record)) << record;
    for (quint32 record : {12u, 100u, 5u}) EXPECT_FALSE(opened.InList(record)) << record;
}

// With the second argument true the texts compare from their first letter on, as apple, mango and
// Zebra. By character code the quote and the bracket would put records 1 and 3 before "apple".
TEST(GridViewSort, AlphabeticalCanIgnoreLeadingNonLetters) {
    Source src;
    src.cases = {{1, QStringLiteral("\"Zebra\""), {}}, {2, QStringLiteral("apple"), {}}, {3, QStringLiteral("(mango"), {}}};
    TGridRows rows;
    rows.Load(src, QStringLiteral("DOC"), 100, {});
    rows.Sort(2, true, &src);
    QStringList order;
    for (const GridRow& r : rows.rows()) order << QString::number(r.record);
    EXPECT_EQ(order, QStringList({"2", "3", "1"}));
}

using GridViewOptions = SettingsTest;

TEST_F(GridViewOptions, DefaultsClampAndWriteBack) {
    GridOptions o;
    o.Read();
    EXPECT_EQ(o.maxLength, 1000);
    EXPECT_TRUE(o.gridFilter);
    EXPECT_FALSE(o.alphaOnly);
    // A stored length beyond the limit is brought down to 5000 when it is read, so a value altered
    // outside the program cannot get into the grid.
    KMisc::SetProgramOption(QStringLiteral("GRID"), QStringLiteral("Max length"), 99999);
    o.Read();
    EXPECT_EQ(o.maxLength, 5000);
    o.maxLength = 250;
    o.alphaOnly = true;
    o.Write();
    // Reading into a second object shows that the values went through the settings and were not
    // just left standing in the first.
    GridOptions back;
    back.Read();
    EXPECT_EQ(back.maxLength, 250);
    EXPECT_TRUE(back.alphaOnly);
}

TEST(GridHelpers, HitCaptions) {
    // The count starts at -1, a value the function does not give here, so each check shows that it
    // was really set.
    int count = -1;
    EXPECT_EQ(GridHitsCaption(QStringLiteral("Hits: "), 5, 12, false, count), QStringLiteral("Hits: 5 of 12 Hits"));
    EXPECT_EQ(count, 5);
    // The flag overrides the numbers: one row is passed in, but the caption and the count both say
    // 0. When both numbers agree, only one is shown, and "Hit" is singular only for exactly 1.
    EXPECT_EQ(GridHitsCaption(QStringLiteral("T "), 1, 1, true, count), QStringLiteral("T 0 Hits"));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(GridHitsCaption(QStringLiteral("T "), 1, 1, false, count), QStringLiteral("T 1 Hit"));
    EXPECT_EQ(GridHitsCaption(QStringLiteral("T "), 12, 12, false, count), QStringLiteral("T 12 Hits"));
}

TEST(GridHelpers, ExpandedWidthAndForcedCode) {
    // Each of the other columns takes its width plus 1, and 19 more are kept free. For 300 that
    // leaves 300 - 51 - 61 - 19 = 169, which is raised to the minimum of 400; for 1000 it leaves
    // 869.
    EXPECT_EQ(ExpandedColumnWidth(300, {50, 60}), 400);
    EXPECT_EQ(ExpandedColumnWidth(1000, {50, 60}), 1000 - 51 - 61 - 19);
    const QStringList texts = {"Cat", "Code A", "Cat2", "Code B"};
    // The numbers run parallel to the texts. Starting from the given row, rows with 0 or 1 are
    // passed over and the first one with 2 or 4 gives the code, so row 2 leads to "Code B". If no
    // such row follows, the result is empty.
    EXPECT_EQ(ForceCode(0, texts, {0, 2, 1, 4}), QStringLiteral("Code A"));
    EXPECT_EQ(ForceCode(2, texts, {0, 2, 1, 4}), QStringLiteral("Code B"));
    EXPECT_EQ(ForceCode(3, texts, {0, 2, 1, 0}), QString());
}

}  // namespace grid_view_data_test
