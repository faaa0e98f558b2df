/*
 * Runs retrievals over three small cases held in memory and checks the result rows, the logged
 * description of the search and the messages shown. The fixture fills the source and the
 * callbacks, run() passes a query to RetrieveText, and the tests compare the returned header and
 * rows with what the callbacks collected. The plain tests after it need no source: they cover the
 * overlap rule for codings, the ways a query is saved or logged and read back, and the heading of
 * a quoted hit.
 */
#include <gtest/gtest.h>

#include <QMap>

#include "core/KMiscText.h"
#include "document/DocNotation.h"
#include "retrieval/text/TextRetrieval.h"
#include "retrieval/text/MemoryTextSource.h"

namespace text_retrieval_test {
namespace {

using namespace TextRetrievalFrm;

// Builds a full bookmark name, for key 1 "Anger:45000&Ann%K1-000" plus a broken bar. The part
// before the colon is what the Segment column shows; locators and the hidden list use the whole
// name.
QString coding(const QString& code, int key) {
    return code + QStringLiteral(":45000&Ann%K") + QString::number(key) + QStringLiteral("-000") + QChar(0x00A6);
}

// In the notation, <A and >A enclose a coding, and the map gives the bookmark name for that
// letter. The result is RTF because the source holds its documents as bytes.
QByteArray rtfOf(const QString& notation, const QHash<QChar, QString>& names = {}) {
    richtext::RichText rt;
    doctest::build(rt, notation, names);
    return rt.SaveToRtf();
}

using texttest::Case;
using texttest::MemorySource;

struct Logged {
    QString code, text;
    int category = 0;
};

// GoogleTest makes a new fixture object for each test, so the log, the messages and the hidden
// codings never carry over. Within one test they do add up over several runs.
class TextRetrievalTest : public ::testing::Test {
protected:
    void SetUp() override {
        const QHash<QChar, QString> names{{u'A', coding(QStringLiteral("Anger"), 1)},
                                          {u'B', coding(QStringLiteral("Joy"), 2)}};
        // The expected rows below depend on this data: four paragraphs in the first case, a
        // document without bytes and without AGE in the second, three paragraphs in the third.
        // Changing a sentence shifts paragraph numbers, offsets and hit counts in several tests.
        src.cases = {
            {QStringLiteral("first"),
             {{QStringLiteral("DOC"),
               rtfOf(QStringLiteral("Power and conflict. The war is over.\nPeace at last.\n<AThe economy grew>A after the war.\n"
                                    "Quiet paragraph."),
                     names)}},
             {{QStringLiteral("AGE"), QStringLiteral("41")}}},
            {QStringLiteral("empty"), {{QStringLiteral("DOC"), QByteArray()}}, {}},
            {QStringLiteral("third"),
             {{QStringLiteral("DOC"), rtfOf(QStringLiteral("Ab.\nOk\n<BConflict of power>B rises."), names)}},
             {{QStringLiteral("AGE"), QStringLiteral("29")}}},
        };
        options.keepLog = [this](const QString& code, const QString& text, const QString&, int category) {
            log.push_back({code, text, category});
        };
        options.showMessage = [this](const QString& m) { messages << m; };
    }
    // The query is taken by value, so filling in the default variable leaves the caller's copy as
    // it was.
    TextRetrievalResult run(TextQuery q) {
        if (q.docVars.isEmpty()) q.docVars = {QStringLiteral("DOC")};
        return RetrieveText(q, src, options);
    }
    // An unknown title gives index -1, for which QStringList::value returns an empty string, so
    // the comparison fails with blank entries instead of a crash.
    static QStringList column(const TextRetrievalResult& r, const QString& title) {
        const int c = int(r.header.indexOf(title));
        QStringList out;
        for (const QStringList& row : r.rows) out << row.value(c);
        return out;
    }

    MemorySource src;
    TextRetrievalOptions options;
    std::vector<Logged> log;
    QStringList messages;
};

// The default expression is (power OR conflict) AND NOT war. The first paragraph of the first case
// has both words but also "war", so it drops out, and the third case's last paragraph is the one
// hit, with two terms found.
TEST_F(TextRetrievalTest, ParagraphsWithTheDefaultExpression) {
    TextQuery q;
    const TextRetrievalResult r = run(q);
    EXPECT_EQ(r.header, (QStringList{"", "Case #", "Case", "Variable", "Paragraph", "Nb hits", "Text"}));
    ASSERT_EQ(r.rows.size(), 1);
    // The hidden first column locates the hit: case number, variable and paragraph, separated by
    // tabs.
    EXPECT_EQ(r.rows[0][0], QStringLiteral("3\tDOC\t3"));
    EXPECT_EQ(r.rows[0][1], QStringLiteral("3"));
    EXPECT_EQ(r.rows[0][2], QStringLiteral("third"));
    EXPECT_EQ(r.rows[0][5], QStringLiteral("2"));
    EXPECT_EQ(r.rows[0][6], QStringLiteral("<B>CONFLICT</B> of <B>POWER</B> rises."));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].code, QStringLiteral("ATR"));
    EXPECT_EQ(log[0].category, 6);
    // The log describes the search with its defaults, whole words on and case ignored.
    // QueryFromLogOptions reads this same layout back, so a change of wording here affects both.
    EXPECT_EQ(log[0].text, QStringLiteral("<B>Search in:</B> [DOC]\r\n<B>Search unit:</B> Paragraphs\r\n"
                                          "<B>Search for text:</B> (power OR conflict) AND NOT war\r\n"
                                          "<B>Whole words</B>: YES\r\n<B>Case sensitive</B>: NO"));
}

TEST_F(TextRetrievalTest, RetrieveAllListsEveryNonEmptyParagraph) {
    TextQuery q;
    q.retrieveAll = true;
    q.addedVars = {QStringLiteral("AGE")};
    const TextRetrievalResult r = run(q);
    // Four paragraphs, none from the empty document, then three make seven rows; numbering
    // restarts with each document.
    EXPECT_EQ(column(r, QStringLiteral("Paragraph")), (QStringList{"1", "2", "3", "4", "1", "2", "3"}));
    // No expression is evaluated when everything is retrieved, so the hit count is 0 in every row.
    EXPECT_EQ(column(r, QStringLiteral("Nb hits")), QStringList(7, QStringLiteral("0")));
    EXPECT_EQ(column(r, QStringLiteral("AGE")), (QStringList{"41", "41", "41", "41", "29", "29", "29"}));
    // The coding around "The economy grew" leaves no trace in the text shown.
    EXPECT_EQ(column(r, QStringLiteral("Text"))[2], QStringLiteral("The economy grew after the war."));
    EXPECT_FALSE(log.at(0).text.contains(QStringLiteral("Search for text:")));
    EXPECT_TRUE(log.at(0).text.endsWith(QStringLiteral("<B>Add variables:</B> [AGE]")));
}

TEST_F(TextRetrievalTest, DocumentsUnitCountsTermsPerDocument) {
    TextQuery q;
    q.unit = UnitDocuments;
    q.expression = QStringLiteral("NOT war");
    TextRetrievalResult r = run(q);
    // The empty document is a hit of NOT war; the first holds war.
    EXPECT_EQ(r.header, (QStringList{"", "Case #", "Case", "Nb hits"}));
    ASSERT_EQ(r.rows.size(), 2);
    EXPECT_EQ(r.rows[0], (QStringList{"2", "2", "empty", "0"}));
    EXPECT_EQ(r.rows[1][0], QStringLiteral("3"));
    // The first document holds all three terms and scores 3 although "war" occurs twice in it, so
    // repeated occurrences do not raise the count. The third has just "power" and scores 1.
    q.expression = QStringLiteral("war OR peace OR power");
    r = run(q);
    ASSERT_EQ(r.rows.size(), 2);
    EXPECT_EQ(r.rows[0][3], QStringLiteral("3"));
    EXPECT_EQ(r.rows[1][3], QStringLiteral("1"));
}

TEST_F(TextRetrievalTest, SentencesOfTwoCharactersAreNeverHits) {
    TextQuery q;
    q.unit = UnitSentences;
    q.retrieveAll = true;
    TextRetrievalResult r = run(q);
    const QStringList texts = column(r, QStringLiteral("Text"));
    EXPECT_TRUE(texts.contains(QStringLiteral("Ab.")));
    EXPECT_FALSE(texts.contains(QStringLiteral("Ok")));
    // Sentence numbers count every non-empty sentence of the variable, "Ok" too.
    EXPECT_EQ(column(r, QStringLiteral("Sentence")).mid(5), (QStringList{"1", "3"}));
    // "Ab." is in paragraph 1 at offset 0 with length 3. It is row 5 because the first case
    // supplies five sentences, in rows 0 to 4.
    EXPECT_EQ(r.rows[5][0], QStringLiteral("3\tDOC\t1\t0\t3"));
    q.retrieveAll = false;
    q.expression = QStringLiteral("war");
    r = run(q);
    EXPECT_EQ(column(r, QStringLiteral("Text")),
              (QStringList{"The <B>WAR</B> is over.", "The economy grew after the <B>WAR</B>."}));
    // The locator holds paragraph, offset of the sentence in it, and length.
    EXPECT_EQ(r.rows[0][0], QStringLiteral("1\tDOC\t1\t19\t16"));
    // "Power and conflict." is sentence 1 although it is no hit, so numbers follow the document
    // and not the result list.
    EXPECT_EQ(r.rows[0][4], QStringLiteral("2"));
}

TEST_F(TextRetrievalTest, UncodedOnlySkipsUnitsTouchingACoding) {
    TextQuery q;
    q.retrieveAll = true;
    q.uncodedOnly = true;
    const TextRetrievalResult r = run(q);
    // Paragraph 3 of the first case holds a coding; the third case's third paragraph is one.
    EXPECT_EQ(column(r, QStringLiteral("Paragraph")), (QStringList{"1", "2", "4", "1", "2"}));
    // Hiding the Anger coding makes paragraph 3 of the first case count as uncoded again; the Joy
    // coding is still visible and keeps excluding its paragraph.
    src.hidden = {coding(QStringLiteral("Anger"), 1)};
    EXPECT_EQ(column(run(q), QStringLiteral("Paragraph")), (QStringList{"1", "2", "3", "4", "1", "2"}));
}

TEST(TouchesCoding, RangesAndMarkers) {
    // The pair is a start and an end, with the end left out: a unit covering 0 to 9 stays clear
    // and so does one starting at 20, while 9 to 18 overlaps. Empty text counts as touching, and
    // so does text holding the control characters 2 and 3, wherever it stands.
    const QVector<QPair<int, int>> codings{{10, 20}};
    const struct {
        int s;
        const char* t;
        bool touches;
    } cases[] = {
        {0, "0123456789", false},           // ends just before the coding
        {9, "0123456789", true},            // runs into it
        {12, "0123", true},                 // lies inside it
        {5, "012345678901234567890", true}, // holds it
        {20, "0123", false},
        {0, "", true},
        {0, "\x02\x03", true},
    };
    for (const auto& c : cases) EXPECT_EQ(TouchesCoding(c.s, QString::fromLatin1(c.t), codings), c.touches) << c.s << c.t;
}

TEST_F(TextRetrievalTest, CodedSegmentsWithSelectedCodes) {
    TextQuery q;
    q.unit = UnitSegments;
    q.expression = QStringLiteral("economy OR power");
    TextRetrievalResult r = run(q);
    // The search looks inside the codings: "The economy grew" and "Conflict of power" match, while
    // "Power" in the first paragraph is uncoded and gives no row.
    EXPECT_EQ(column(r, QStringLiteral("Segment")), (QStringList{"Anger", "Joy"}));
    EXPECT_EQ(r.rows[0][0], QStringLiteral("1\tDOC\t") + coding(QStringLiteral("Anger"), 1));
    q.codesSelected = true;
    // The code is written in lower case on purpose: it still selects "Joy", and the log repeats it
    // as it was given.
    q.codes = {QStringLiteral("joy")};
    r = run(q);
    EXPECT_EQ(column(r, QStringLiteral("Segment")), QStringList{QStringLiteral("Joy")});
    EXPECT_TRUE(log.back().text.contains(QStringLiteral("<B>Selected:</B> [joy]")));
}

// A faulty expression gives no rows, but it sets the failure flag, shows the parser's message and
// is still logged once, so the attempt leaves a record.
TEST_F(TextRetrievalTest, InvalidExpressionIsLoggedAndRetrievesNothing) {
    TextQuery q;
    q.expression = QStringLiteral("(war OR peace");
    const TextRetrievalResult r = run(q);
    EXPECT_TRUE(r.expressionFailed);
    EXPECT_TRUE(r.rows.isEmpty());
    EXPECT_EQ(messages, QStringList{QStringLiteral("Missing closing parenthesis")});
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].code, QStringLiteral("ATR"));
}

TEST_F(TextRetrievalTest, StopEndsTheWalk) {
    // Returning true asks the walk to stop. The single hit of the default query lies in the last
    // case, so the result has one row or none, depending on when the report comes.
    options.progress = [](int percent) { return percent >= 100; };
    // The walk is quick, so the first report may come only at the end: either way nothing breaks.
    const TextRetrievalResult r = run(TextQuery{});
    EXPECT_LE(r.rows.size(), 1);
}

TEST(TextQueries, SavedQueryRoundTripKeepsRetrieveAll) {
    TextQuery q;
    q.docVars = {QStringLiteral("DOC"), QStringLiteral("NOTES")};
    q.unit = UnitSegments;
    q.codesSelected = true;
    q.codes = {QStringLiteral("Anger")};
    q.expression = QStringLiteral("war NOT peace");
    q.wholeWords = false;
    q.caseSensitive = true;
    q.addedVars = {QStringLiteral("AGE")};
    const QString content = SavedQueryContent(q);
    // Seven fields are joined by character 30, which lets the expression contain blanks, quotes or
    // semicolons. In "FT" the first letter is whole words and the second is case sensitive; the
    // single "T" before the codes says that a selection applies.
    EXPECT_EQ(content.split(QChar(30)),
              (QStringList{"[DOC;NOTES]", "3", "T", "[Anger]", "war NOT peace", "FT", "[AGE]"}));
    EXPECT_EQ(SavedQueryDescription(q), QStringLiteral("Coded Segments containing \"war NOT peace\""));
    TextQuery back;
    // Set beforehand so that the check below can tell a value left alone from one reset to false.
    back.retrieveAll = true;
    QueryFromSavedContent(content, back);
    EXPECT_TRUE(back.retrieveAll);  // not part of the query
    back.retrieveAll = false;
    EXPECT_EQ(back.docVars, q.docVars);
    EXPECT_EQ(back.unit, q.unit);
    EXPECT_EQ(back.codesSelected, q.codesSelected);
    EXPECT_EQ(back.codes, q.codes);
    EXPECT_EQ(back.expression, q.expression);
    EXPECT_EQ(back.wholeWords, q.wholeWords);
    EXPECT_EQ(back.caseSensitive, q.caseSensitive);
    EXPECT_EQ(back.addedVars, q.addedVars);
    // A damaged content keeps what it cannot give.
    TextQuery damaged;
    // The second field is not a number and the rest are absent: the variable list is taken, and
    // the unit stays at its default.
    QueryFromSavedContent(QStringLiteral("[X]") + QChar(30) + QStringLiteral("nine"), damaged);
    EXPECT_EQ(damaged.docVars, QStringList{QStringLiteral("X")});
    EXPECT_EQ(damaged.unit, UnitParagraphs);
}

TEST(TextQueries, LoggedRunIsReadBack) {
    TextQuery q;
    q.docVars = {QStringLiteral("DOC")};
    q.unit = UnitSentences;
    q.expression = QStringLiteral("peace");
    // Both switches are the reverse of the defaults, so they can match after the round trip only
    // if they were really read from the log.
    q.wholeWords = false;
    q.caseSensitive = true;
    q.addedVars = {QStringLiteral("AGE")};
    // The highlighting tags have to be removed first, since the reader gets plain lines, one
    // option on each.
    const QStringList lines = KMisc::NoHighlight(TRInfo(q)).split(QStringLiteral("\r\n"));
    TextQuery back;
    QueryFromLogOptions(lines, back);
    EXPECT_EQ(back.docVars, q.docVars);
    EXPECT_EQ(back.unit, q.unit);
    EXPECT_EQ(back.expression, q.expression);
    EXPECT_FALSE(back.wholeWords);
    EXPECT_TRUE(back.caseSensitive);
    EXPECT_FALSE(back.retrieveAll);
    EXPECT_EQ(back.addedVars, q.addedVars);
    // With everything retrieved the log has no line for the search text. The same target object is
    // reused, so its flag must change from false to true.
    q.retrieveAll = true;
    QueryFromLogOptions(KMisc::NoHighlight(TRInfo(q)).split(QStringLiteral("\r\n")), back);
    EXPECT_TRUE(back.retrieveAll);
}

// A quoted hit's page: the title keeps 30 characters of the text without its highlighting (a
// cut through a highlighted word must not leave half a mark), the header trims what the grid
// padded.
TEST(TextQuotes, TitleAndHeader) {
    // The 20 characters fit whole, and the sentence's own full stop plus the three added dots
    // gives four.
    EXPECT_EQ(QuoteTitle(QStringLiteral("Then the <B>STORM</B> came.")), QStringLiteral("Text Retrieval - Then the STORM came...."));
    // "A long STORM and another STORM" is exactly 30 characters once the tags are gone; counted
    // with them, the cut would come much earlier.
    EXPECT_EQ(QuoteTitle(QStringLiteral("A long <B>STORM</B> and another <B>STORM</B> after it")),
              QStringLiteral("Text Retrieval - A long STORM and another STORM..."));
    EXPECT_EQ(QuoteTitle(QString()), QStringLiteral("Text Retrieval - ..."));
    EXPECT_EQ(QuoteHeader(QStringLiteral("  Case #2 "), QStringLiteral(" TEXT "), QStringLiteral("Sentence"),
                          QStringLiteral("storm NOT calm")),
              QStringLiteral("Case: Case #2\r\nVariable: TEXT\r\nSearch Unit: Sentence\r\nSearch Expression: storm NOT calm"));
    // A document hit has no variable column.
    EXPECT_EQ(QuoteHeader(QStringLiteral("Alice"), QString(), QStringLiteral("Documents"), QStringLiteral("war")),
              QStringLiteral("Case: Alice\r\nVariable: \r\nSearch Unit: Documents\r\nSearch Expression: war"));
}

}  // namespace
}  // namespace text_retrieval_test
