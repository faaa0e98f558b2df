/*
 * Checks the retrieval of codings from the single criterion up to the finished rows. The first
 * tests call the criteria directly on pairs of text spans or image areas. The fixture then runs
 * whole queries over two small cases held in memory and looks at the cells, the header, the log
 * and the counts of documents read. A further test sends touching codings through a plain reading
 * and through an index, which must agree. The last ones cover captions, check lists and the text
 * form in which a query is saved.
 */
#include <gtest/gtest.h>

#include "MemoryRetrievalSource.h"
#include "retrieval/coding/CodingIndex.h"
#include "retrieval/coding/CodingRetrieval.h"

namespace coding_retrieval_test {

using namespace CodeRetrievalFrm;
using namespace retrievaltest;

namespace {

// Character positions and paragraph numbers are set independently, so a criterion can be tried on
// paragraph distances without any real text behind them.
SegmentInfo text(int s, int e, int ps, int pe) {
    SegmentInfo seg;
    seg.SelStart = s;
    seg.SelEnd = e;
    seg.ParStart = ps;
    seg.ParEnd = pe;
    return seg;
}
SegmentInfo area(int l, int t, int r, int b) {
    SegmentInfo seg;
    seg.Rect = {l, t, r, b};
    return seg;
}

// The first segment is the candidate, the coding that would be retrieved, and the second is the
// condition coding it is compared with. "Enclosing" therefore means that a encloses b.
struct CriterionCase {
    const char* what;
    int criterion;
    SegmentInfo a, b;
    bool holds;
};

TEST(Criteria, TextCodingsAtTheirEdges) {
    // Paragraph distance runs from the end of one coding to the start of the other: with A in
    // paragraphs 0 to 1 and B in 3 it is 3 - 1 = 2, which the limit of 2 still allows, while B in
    // 4 gives 3. For "equal to" the differences at both ends are added: 1 + 2 = 3 passes and 2 + 2
    // = 4 does not.
    const CriterionCase cases[] = {
        {"equal: ends differ by 3 in all", EqualTo, text(10, 20, 0, 0), text(11, 22, 0, 0), true},
        {"equal: by 4 they do not", EqualTo, text(10, 20, 0, 0), text(12, 22, 0, 0), false},
        {"enclosing", Enclosing, text(10, 20, 0, 0), text(10, 20, 0, 0), true},
        {"enclosing: B sticks out", Enclosing, text(10, 20, 0, 0), text(9, 20, 0, 0), false},
        {"included in", IncludedIn, text(12, 18, 0, 0), text(10, 20, 0, 0), true},
        {"overlapping: B starts at A's end", Overlapping, text(10, 20, 0, 0), text(20, 30, 0, 0), true},
        {"overlapping: one apart", Overlapping, text(10, 20, 0, 0), text(21, 30, 0, 0), false},
        {"overlapping: B inside A", Overlapping, text(10, 40, 0, 0), text(20, 30, 0, 0), true},
        {"followed by: two paragraphs on", FollowedBy, text(0, 10, 0, 1), text(30, 40, 3, 3), true},
        {"followed by: three paragraphs on", FollowedBy, text(0, 10, 0, 1), text(30, 40, 4, 4), false},
        {"followed by: same paragraph", FollowedBy, text(0, 10, 1, 1), text(12, 14, 1, 1), true},
        {"followed by: B starts at A's end", FollowedBy, text(0, 10, 1, 1), text(10, 14, 1, 1), false},
        {"followed by: B before A", FollowedBy, text(20, 30, 1, 1), text(0, 10, 1, 1), false},
        {"preceded by", PrecededBy, text(20, 30, 3, 3), text(0, 10, 1, 1), true},
        {"preceded by: too far", PrecededBy, text(20, 30, 4, 4), text(0, 10, 1, 1), false},
        {"near: after", Near, text(0, 10, 0, 0), text(30, 40, 2, 2), true},
        {"near: before", Near, text(30, 40, 2, 2), text(0, 10, 0, 0), true},
        {"near: overlapping in the same paragraphs", Near, text(0, 10, 1, 1), text(5, 15, 1, 1), true},
        {"near: three away", Near, text(0, 10, 0, 0), text(30, 40, 3, 3), false},
    };
    for (const CriterionCase& c : cases) EXPECT_EQ(TextCriterion(c.criterion, c.a, c.b, 2), c.holds) << c.what;
    // Near does not depend on which coding is the candidate.
    for (const CriterionCase& c : cases)
        if (c.criterion == Near) {
            // Swapping the segments must give the same answer, for the rows that hold as well as
            // for the one three paragraphs away.
            EXPECT_EQ(TextCriterion(Near, c.b, c.a, 2), c.holds) << c.what;
        }
}

TEST(Criteria, ImageAreas) {
    // Areas have no reading order, so "followed by" and "preceded by" fail even where one area
    // lies right below the other. In the "near" row the gap runs from 10 to 15, exactly the limit
    // of 5, so the limit itself counts as near. For "equal to", 100 x 90 shared out of 100 x 100
    // is enough, while 50 x 50 out of 100 x 100 is not.
    const CriterionCase cases[] = {
        {"equal: 90 % shared", EqualTo, area(0, 0, 100, 100), area(0, 0, 100, 90), true},
        {"equal: 25 % shared", EqualTo, area(0, 0, 100, 100), area(50, 50, 150, 150), false},
        {"enclosing", Enclosing, area(0, 0, 100, 100), area(10, 10, 20, 20), true},
        {"included in", IncludedIn, area(10, 10, 20, 20), area(0, 0, 100, 100), true},
        {"overlapping", Overlapping, area(0, 0, 100, 100), area(50, 50, 150, 150), true},
        {"followed by never", FollowedBy, area(0, 0, 10, 10), area(0, 20, 10, 30), false},
        {"preceded by never", PrecededBy, area(0, 20, 10, 30), area(0, 0, 10, 10), false},
        {"near within 5", Near, area(0, 0, 10, 10), area(15, 0, 25, 10), true},
    };
    for (const CriterionCase& c : cases) EXPECT_EQ(ImageCriterion(c.criterion, c.a, c.b, 5), c.holds) << c.what;
}

// Two cases: Alice has Anger near Fear and Joy enclosing Fear; Bruno has Anger and Joy without Fear.
class Retrieval : public ::testing::Test {
protected:
    void SetUp() override {
        // Each letter stands for one coding with its own key. Anger and Joy have two letters each
        // so that both cases can hold them as separate codings.
        const QHash<QChar, QString> names = {{u'a', coding("Anger", 1)}, {u'j', coding("Joy", 2)},
                                             {u'f', coding("Fear", 3)},  {u'b', coding("Anger", 4)},
                                             {u'k', coding("Joy", 5)}};
        MemoryCase alice;
        alice.desc = QStringLiteral("Alice");
        // The word and paragraph counts of these texts are relied on below: Alice has 4 + 6 + 1 =
        // 11 words in three paragraphs, Bruno 4 + 1 = 5 in two. Changing a word here changes the
        // expected percentages.
        alice.documents.insert("TEXT", rtfOf(QStringLiteral("<aI was angry>a today.\nWe <jfeared <fthe storm>f and>j sang.\nEnd"), names));
        alice.values = {{"AGE", "34"}, {"CITY", "Oslo"}};
        MemoryCase bruno;
        bruno.desc = QStringLiteral("Bruno");
        bruno.documents.insert("TEXT", rtfOf(QStringLiteral("<bAngry>b one two three.\n<kGlad>k"), names));
        bruno.values = {{"AGE", "51"}, {"CITY", "Rome"}};
        source.cases = {alice, bruno};
        source.categories.insert("ANGER", "Feelings");
        q.memoList = {"TEXT"};
        q.docVars = {"TEXT"};
    }
    // Runs the query as it stands now, so a test can change q or options and call this again. The
    // log is emptied first and holds only the entries of the latest run.
    RetrievalResult run() {
        log.clear();
        options.keepLog = [this](const QString& code, const QString& text, const QString& details, int category) {
            // The number of walks is noted at the moment of logging, which lets a test prove that
            // the entry was written before the cases were visited.
            log.append({code, text, details, QString::number(category), QString::number(source.walks)});
        };
        return RetrieveCodings(q, source, options);
    }
    static QStringList column(const RetrievalResult& r, int col) {
        QStringList out;
        for (const HitRow& row : r.rows) out.append(row.cells.value(col));
        return out;
    }
    MemoryRetrievalSource source;
    CodingQuery q;
    RetrievalOptions options;
    QVector<QStringList> log;
};

TEST_F(Retrieval, RowsWithoutConditions) {
    q.codes = {"anger"};  // code names match without regard to case
    const RetrievalResult r = run();
    ASSERT_EQ(r.rows.size(), 2);
    // Columns 0 to 11 are the visible ones, so without added variables the locator is column 12,
    // the last of 13.
    EXPECT_EQ(r.base, 12);
    EXPECT_EQ(r.locatorColumn, 12);
    EXPECT_EQ(r.header.size(), 13);
    EXPECT_EQ(r.header[kPctWordsCol], QString("%") + QChar(0x00A0) + "Words");
    const QStringList& c = r.rows[0].cells;
    EXPECT_EQ(c[kCategoryCol], "Feelings");
    // The cell shows the name as it is spelled in the document, not the "anger" of the query.
    EXPECT_EQ(c[kCodeCol], "Anger");
    EXPECT_EQ(c[kCaseCol], "Alice");
    EXPECT_EQ(c[kTextCol], "I was angry");
    EXPECT_EQ(c[kCoderCol], "Ann");
    EXPECT_EQ(c[kWordsCol], "3");
    EXPECT_EQ(c[kPctWordsCol], "27.3%") << "3 of the document's 11 words";
    EXPECT_EQ(c[kVariableCol], "TEXT");
    // The locator holds the complete coding name, with key and coder, where the code column shows
    // only the part before the colon.
    EXPECT_EQ(c[12], "1\tTEXT\t" + coding("Anger", 1));
    EXPECT_EQ(r.rows[1].cells[kPctWordsCol], "20.0%") << "1 of 5";
    EXPECT_TRUE(r.header[kConditionCol].isEmpty());
}

TEST_F(Retrieval, PercentOfWordsFollowsPrecisionAndDecimalSeparator) {
    q.codes = {"Anger"};
    options.precision = 3;
    options.formatSettings.DecimalSeparator = u',';
    // 3 of 11 words is 27.2727 %, rounded to three places and written with the chosen separator.
    // With precision 0 no separator is written.
    EXPECT_EQ(run().rows[0].cells[kPctWordsCol], "27,273%");
    options.precision = 0;
    EXPECT_EQ(run().rows[1].cells[kPctWordsCol], "20%");
}

TEST_F(Retrieval, AddedVariablesTakeColumnElevenWithOneDocumentVariable) {
    q.codes = {"Joy"};
    q.addedVars = {"AGE", "CITY"};
    RetrievalResult r = run();
    EXPECT_EQ(r.header[11], "AGE");
    EXPECT_EQ(r.header[12], "CITY");
    // The locator does not directly follow the added variables: they end at column 12 and it is
    // 14, and below they end at 13 and it is 15. Code that needs it must use locatorColumn and not
    // count from the last variable.
    EXPECT_EQ(r.locatorColumn, 14);
    EXPECT_EQ(r.rows[0].cells[11], "34");
    EXPECT_EQ(r.rows[0].cells[12], "Oslo");
    EXPECT_EQ(r.rows[1].cells[12], "Rome");

    // The variable column depends on how many document variables the list offers, not on how many
    // are checked: docVars still holds only TEXT.
    q.memoList = {"TEXT", "NOTES"};  // a second document variable, unchecked
    r = run();
    EXPECT_EQ(r.header[11], "Variable");
    EXPECT_EQ(r.header[12], "AGE");
    EXPECT_EQ(r.header[13], "CITY");
    EXPECT_EQ(r.rows[0].cells[11], "TEXT");
    EXPECT_EQ(r.rows[0].cells[13], "Oslo");
    EXPECT_EQ(r.locatorColumn, 15);
}

TEST_F(Retrieval, TwoConditionsNameBothCriteriaAndRecordWhatTheyMet) {
    q.codes = {"Joy", "Anger"};
    q.isIf = true;
    q.criteria = Enclosing;
    q.codes2 = {"Fear"};
    q.isAnd = true;
    q.isAndOr = 1;  // or
    q.criteria2 = Near;
    q.codes22 = {"Fear"};
    const RetrievalResult r = run();
    // The second criterion is joined in lower case to the first. Bruno gives no row because his
    // document has no Fear to meet either condition.
    EXPECT_EQ(r.header[kConditionCol], "Enclosing/near");
    // Joy encloses Fear; Anger is only near it (one paragraph away), which "or" accepts.
    EXPECT_EQ(column(r, kCodeCol), QStringList({"Anger", "Joy"}));
    // Joy meets Fear under both criteria, as it encloses it and shares its paragraph, yet the name
    // appears only once in the cell.
    EXPECT_EQ(column(r, kConditionCol), QStringList({"Fear", "Fear"}));
    EXPECT_EQ(column(r, kCaseCol), QStringList({"Alice", "Alice"}));

    q.isAndOr = 0;  // and: only Joy meets both
    EXPECT_EQ(column(run(), kCodeCol), QStringList({"Joy"}));
}

TEST_F(Retrieval, IsNotKeepsEveryCandidateOfADocumentWithoutConditionCodings) {
    q.codes = {"Anger", "Joy"};
    q.isIf = true;
    q.isBool = 1;
    q.criteria = Near;
    q.codes2 = {"Fear"};
    const RetrievalResult r = run();
    EXPECT_EQ(column(r, kCaseCol), QStringList({"Bruno", "Bruno"})) << "Alice's codings are near Fear";
    // A negated condition is met by the absence of a coding, so there is no code to name and the
    // column stays without a heading.
    EXPECT_TRUE(r.header[kConditionCol].isEmpty());
}

TEST_F(Retrieval, FollowedByCountsParagraphs) {
    q.codes = {"Anger"};
    q.isIf = true;
    q.criteria = FollowedBy;
    q.codes2 = {"Joy"};
    q.distance = 1;
    // In both documents Anger stands in the first paragraph and Joy in the second, a distance of
    // 1. With distance 0 only a Joy in Anger's own paragraph would count, and there is none.
    EXPECT_EQ(column(run(), kCaseCol), QStringList({"Alice", "Bruno"}));
    q.distance = 0;
    EXPECT_TRUE(run().rows.isEmpty());
}

TEST_F(Retrieval, LogsTheQueryBeforeWalking) {
    q.codes = {"Anger", "Joy"};
    q.isIf = true;
    q.isBool = 1;
    q.criteria = Near;
    q.codes2 = {"Fear"};
    run();
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0][0], "ACR");
    EXPECT_EQ(log[0][1].split("\r\n"),
              QStringList({"<B>Search in:</B> TEXT", "<B>Codes:</B> Anger; Joy", "<B>Conditions:</B> is not near Fear",
                           "<B>Parameter:</B> 2 paragraphs"}));
    EXPECT_EQ(log[0][2], "");
    EXPECT_EQ(log[0][3], "6");
    // The walk count is still 0 because this is the first run in the test; after an earlier run on
    // the same source the number would say nothing.
    EXPECT_EQ(log[0][4], "0") << "written before the cases are walked";

    q.isAnd = true;
    q.isAndOr = 1;
    q.criteria = Enclosing;
    q.criteria2 = EqualTo;
    q.codes22 = {"Joy", "Fear"};
    q.addedVars = {"AGE"};
    q.onlyImageVars = true;
    // The "not" belongs to the first condition alone, so the second reads "is equal to". Unlike
    // the query with "near" above, this one has no parameter line.
    EXPECT_EQ(CRInfo(q).split("\r\n"),
              QStringList({"<B>Search in:</B> TEXT", "<B>Codes:</B> Anger; Joy", "<B>Conditions:</B> is not enclosing Fear",
                           "<B>or:</B> is equal to Joy; Fear", "<B>Add variables:</B> AGE"}));
}

TEST_F(Retrieval, PrefilterOnlySkipsDocumentsWithoutTheCodes) {
    q.codes = {"Anger"};
    const RetrievalResult on = run();
    options.usePrefilter = false;
    const RetrievalResult off = run();
    ASSERT_EQ(on.rows.size(), off.rows.size());
    // The pre-filter may save reading but must not change a result, so each row has to be
    // identical in all its cells.
    for (int i = 0; i < on.rows.size(); ++i) EXPECT_EQ(on.rows[i].cells, off.rows[i].cells);

    // A short code name switches the pre-filter off: every document with codings is read.
    options.usePrefilter = true;
    q.codes = {"Fear"};
    EXPECT_EQ(run().documentsRead, 1) << "only Alice's document mentions Fear";
    // One short name is enough to switch the filter off for the whole query, Fear included. "Jo"
    // finds nothing itself, since a name must match as a whole and Joy is a different code.
    q.codes = {"Fear", "Jo"};
    const RetrievalResult shortName = run();
    EXPECT_EQ(shortName.documentsRead, 2);
    EXPECT_EQ(column(shortName, kCodeCol), QStringList({"Fear"}));
    EXPECT_EQ(shortName.documentsLoaded, 0) << "documents written by the program need no editor";
}

TEST_F(Retrieval, PrefilterIgnoresTheCaseOfCodeNames) {
    const QHash<QChar, QString> names = {{u'a', coding("anger", 7)}};
    source.cases[1].documents["TEXT"] = rtfOf(QStringLiteral("<awild>a"), names);
    q.codes = {"ANGER"};
    // Both documents must pass the pre-filter although neither spells the name as the query does;
    // a filter that minded case would drop them before their codings were compared.
    EXPECT_EQ(column(run(), kCodeCol), QStringList({"Anger", "anger"}));
}

TEST_F(Retrieval, CodingsWithoutColonOrHiddenFromTheUserAreIgnored) {
    const QHash<QChar, QString> names = {{u'x', "Anger"}, {u'o', coding("Anger", 9, "Bob")}, {u'a', coding("Anger", 8)}};
    source.cases[1].documents["TEXT"] = rtfOf(QStringLiteral("<xa>x <ob>o <ac>a"), names);
    struct Restricted : MemoryRetrievalSource {
        // A coding name carries its coder between & and %, so this hides Bob's codings and leaves
        // those of other coders visible.
        bool mayView(const QString& name) override { return !name.contains("&Bob%"); }
    } restricted;
    restricted.cases = source.cases;
    q.codes = {"Anger"};
    const RetrievalResult r = RetrieveCodings(q, restricted, options);
    // Of the three codings in Bruno's document only the last remains: the first has no colon after
    // its name and the second is Bob's.
    EXPECT_EQ(column(r, kTextCol), QStringList({"I was angry", "c"}));
}

TEST_F(Retrieval, EmbeddedObjectsAtTheEdgesAreLeftOutOfPositions) {
    // Joy's markers stand around Fear's: once the markers at its edges are skipped, Joy covers
    // exactly Fear's characters, so Fear is enclosed by it.
    const QHash<QChar, QString> names = {{u'j', coding("Joy", 1)}, {u'f', coding("Fear", 2)}};
    source.cases = {source.cases[0]};
    source.cases[0].documents["TEXT"] = rtfOf(QStringLiteral("a <j<fstorm>f>j b"), names);
    q.codes = {"Fear"};
    q.isIf = true;
    // Fear is the candidate and has to enclose Joy, whose markers lie outside Fear's. If those
    // markers counted as characters, Joy would stick out on both sides and the row would be lost.
    q.criteria = Enclosing;
    q.codes2 = {"Joy"};
    EXPECT_EQ(column(run(), kConditionCol), QStringList({"Joy"}));
}

// Codings that touch or coincide compare by the text as the reader counts it: the hidden markers
// between them take no place. Each case runs by reading the document and through the index.
class StampedOnce : public MemoryRetrievalSource {
public:
    CodingIndex index;
    bool documentStamp(const QString&, DocumentStamp& stamp) override {
        // A constant stamp tells the index that the document has not changed since it was last
        // read. That holds only because the test never alters a document after the first pass; an
        // edit would go unnoticed here.
        stamp.first = 1;
        return true;
    }
    CodingIndex* codingIndex() override { return &index; }
};

TEST(RetrievalPositions, TouchingAndCoincidingCodingsCompareByTheirText) {
    struct Case {
        const char* notation;  // over "alpha beta gamma delta epsilon"
        int criterion;
        int hits;
    };
    // Positions count the plain text without markers. In the first row A covers "alpha", 0 to 5,
    // and B runs on over " be" to 8, so the ends differ by 0 + 3. The second row swaps the opening
    // markers, which must make no difference.
    const Case cases[] = {
        // A on 0-5, B on 0-8: the ends differ by 3, within the tolerance of "equal to".
        {"<a<balpha>a be>bta gamma delta epsilon", EqualTo, 1},
        {"<b<aalpha>a be>bta gamma delta epsilon", EqualTo, 1},
        {"<a<balpha>a be>bta gamma delta epsilon", IncludedIn, 1},
        // A on 0-5, B on 0-9: by 4 it is not.
        {"<a<balpha>a bet>ba gamma delta epsilon", EqualTo, 0},
        // A on 0-5, B on 5-10: they meet at 5, so they overlap and B does not follow A.
        {"<aalpha>a<b beta>b gamma delta epsilon", Overlapping, 1},
        {"<aalpha>a<b beta>b gamma delta epsilon", FollowedBy, 0},
        // A on 0-5, B on 6-10 follows it.
        {"<aalpha>a <bbeta>b gamma delta epsilon", FollowedBy, 1},
        {"<aalpha>a <bbeta>b gamma delta epsilon", Overlapping, 0},
        // B on 0-5 precedes A on 5-10 only with a character between them.
        {"<balpha>b<a beta>a gamma delta epsilon", PrecededBy, 0},
        {"<balpha>b <abeta>a gamma delta epsilon", PrecededBy, 1},
        // Identical spans enclose each other.
        {"<a<balpha>b>a beta gamma delta epsilon", Enclosing, 1},
    };
    const QHash<QChar, QString> names = {{u'a', coding("A", 1)}, {u'b', coding("B", 2)}};
    for (const Case& c : cases) {
        CodingQuery q;
        q.memoList = q.docVars = {"TEXT"};
        q.codes = {"A"};
        q.isIf = true;
        // The distance keeps its default, and the whole text is one paragraph, so character
        // positions alone decide the order criteria.
        q.criteria = c.criterion;
        q.codes2 = {"B"};
        MemoryCase one;
        one.desc = QStringLiteral("One");
        one.documents.insert("TEXT", rtfOf(QString::fromLatin1(c.notation), names));
        MemoryRetrievalSource plain;
        plain.cases = {one};
        EXPECT_EQ(RetrieveCodings(q, plain, RetrievalOptions()).rows.size(), c.hits)
            << c.notation << " " << CriteriaTexts()[c.criterion].toStdString();
        // This source is made outside the loop over the passes so that its index survives from the
        // first pass to the second.
        StampedOnce stamped;
        stamped.cases = {one};
        for (int pass = 0; pass < 2; ++pass)  // the second pass answers from the index alone
            EXPECT_EQ(RetrieveCodings(q, stamped, RetrievalOptions()).rows.size(), c.hits)
                << c.notation << " " << CriteriaTexts()[c.criterion].toStdString() << " indexed, pass " << pass;
    }
}

TEST_F(Retrieval, ImageAreasMeetConditionsWithoutOrder) {
    // The first line gives the picture's size, 200 by 100, and each line after it gives one area
    // with its coding name.
    source.cases = {MemoryCase{"Photo case", {}, {{"PHOTO", QString("K\t200\t100\r\n[0,0,100,100] " + coding("Anger", 1) +
                                                                   "\r\n[10,10,50,50] " + coding("Fear", 2) + "\r\n")}},
                               {}}};
    q.memoList = q.docVars = {"PHOTO"};
    q.codes = {"Anger"};
    q.isIf = true;
    q.criteria = Enclosing;
    q.codes2 = {"Fear"};
    RetrievalResult r = run();
    ASSERT_EQ(r.rows.size(), 1);
    // For an area the words column holds its size, 100 x 100 = 10000 shown as 10.0k, and the
    // percentage is its share of the picture: 10000 of 20000.
    EXPECT_EQ(r.rows[0].cells[kWordsCol], "10.0k");
    EXPECT_EQ(r.rows[0].cells[kPctWordsCol], "50.0%");
    EXPECT_EQ(r.rows[0].cells[kConditionCol], "") << "image matches name no condition code";
    // "Followed by" never holds between areas, so its negation always does and the Anger area is
    // kept.
    q.isBool = 1;
    q.criteria = FollowedBy;
    EXPECT_EQ(run().rows.size(), 1) << "is not followed by keeps every area";
}

TEST(CodingRetrievalTexts, CaptionsCheckListsAndCodesToRetrieve) {
    // The two numbers are the hits shown and the hits in all. The total is written only when they
    // differ, and the singular is used for exactly one.
    EXPECT_EQ(HitsCaption("Code retrieval - ", 3, 3), "Code retrieval - 3 Hits");
    EXPECT_EQ(HitsCaption("Code retrieval - ", 1, 1), "Code retrieval - 1 Hit");
    EXPECT_EQ(HitsCaption("Code retrieval - ", 0, 0), "Code retrieval - 0 Hits");
    EXPECT_EQ(HitsCaption("Code retrieval - ", 2, 5), "Code retrieval - 2 of 5 Hits");
    EXPECT_EQ(CheckListText({"A", "B"}), "[A;B]");
    EXPECT_EQ(CheckListText({}), "[]");
    EXPECT_EQ(CheckListItems("[A;B]"), QStringList({"A", "B"}));
    // The empty list must come back as no items, not as a list with one empty name.
    EXPECT_TRUE(CheckListItems("[]").isEmpty());
    EXPECT_EQ(CodesToRetrieve("Joy", false, {}), "[Joy]");
    EXPECT_EQ(CodesToRetrieve("Feelings", true, {"Joy", "Fear"}), "[Joy;Fear]");
    // A category gives the codes it contains instead of its own name; one without codes gives an
    // empty text, not "[]".
    EXPECT_EQ(CodesToRetrieve("Empty", true, {}), "");
}

}  // namespace

namespace {

TEST(CodingRetrievalTexts, SavedQueryContentRoundTrips) {
    CodingQuery q;
    q.docVars = {"TEXT", "NOTES"};
    q.codes = {"Anger"};
    q.isIf = true;
    q.isBool = 1;
    q.criteria = Near;
    q.codes2 = {"Fear", "Joy"};
    q.addedVars = {"AGE"};
    // Values that differ from the defaults are chosen, here 7 where a new query has 2, so that a
    // field lost on the way shows up in the query read back.
    q.distance = 7;
    const QString content = SavedQueryContent(q);
    // Character 30 parts the fields, and there are always 13 places even though this query has no
    // second condition, so a field can be found by its position.
    EXPECT_EQ(content.split(QChar(30)).size(), 13);
    EXPECT_FALSE(content.contains(u'\t'));
    CodingQuery back;
    QueryFromSavedContent(content, back);
    EXPECT_EQ(back.docVars, q.docVars);
    EXPECT_EQ(back.codes, q.codes);
    EXPECT_TRUE(back.isIf);
    EXPECT_EQ(back.isBool, 1);
    EXPECT_EQ(back.criteria, int(Near));
    EXPECT_EQ(back.codes2, q.codes2);
    EXPECT_FALSE(back.isAnd);
    EXPECT_TRUE(back.codes22.isEmpty()) << "no second condition, no codes";
    EXPECT_EQ(back.addedVars, q.addedVars);
    EXPECT_EQ(back.distance, 7);
    CodingQuery damaged;
    // This content stops after four of the 13 fields, and the fourth, the index for "is" or "is
    // not", is out of range. The fields that are missing leave the query as it was, so the
    // distance is still the default 2.
    QueryFromSavedContent(QString("[A]") + QChar(30) + "[B]" + QChar(30) + "T" + QChar(30) + "9", damaged);
    EXPECT_EQ(damaged.isBool, 0) << "an index out of range leaves the control as it was";
    EXPECT_EQ(damaged.distance, 2);
}

}  // namespace

}  // namespace coding_retrieval_test
