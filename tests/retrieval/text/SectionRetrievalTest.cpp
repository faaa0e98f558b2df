/*
 * Checks section retrieval from the text search up to the rows of the hit list. Helpers build a
 * query for one of three ways a section can end, and the table runs FindSections over plain
 * strings, where a section is a start and a length in the flat text. Further tests send queries
 * through their log and saved forms and back. The last ones run whole retrievals over documents in
 * memory and read the locator in a row's first cell, which leads back to the section. Locators
 * hold positions, so a coding added to a document means shifting the rows that follow.
 */
#include <gtest/gtest.h>

#include "core/KMiscText.h"
#include "document/CodingNames.h"
#include "document/DocNotation.h"
#include "platform/richtext/RichText.h"
#include "retrieval/text/MemoryTextSource.h"
#include "retrieval/text/SectionRetrieval.h"

namespace section_retrieval_test {
namespace {

using namespace SegmentationFrm;

// A document's flat text as the model reads it: paragraphs ended by CR, the last one included.
QString flatOf(const QString& paragraphs) {
    QString f = paragraphs;
    f.replace(u'\n', u'\r');
    return f + u'\r';
}

// QString::mid clips a range that runs past the end, so an overlong section betrays itself by the
// closing CR: a length of 40 after "ABC" in "xxABCde" must give "de", not "de\r".
QStringList sectionTexts(const QString& flat, const QVector<Section>& sections) {
    QStringList out;
    for (const Section& s : sections) out << flat.mid(s.start, s.length);
    return out;
}

// The two flags say whether the delimiters themselves belong to the section: with for the start,
// after for the end. The end string may list alternatives separated by | or blanks.
SectionQuery stringEnd(const QString& start, bool with, const QString& end, bool after) {
    SectionQuery q;
    q.startText = start;
    q.startIncluded = with;
    q.endRule = EndAtString;
    q.endText = end;
    q.endIncluded = after;
    return q;
}

// The length counts from behind the start text even when that text is included: "ABC" with 4 on
// "xxABCdefghij" gives the seven characters "ABCdefg".
SectionQuery fixedLength(const QString& start, bool with, int n) {
    SectionQuery q;
    q.startText = start;
    q.startIncluded = with;
    q.endRule = EndAfterLength;
    q.length = n;
    return q;
}

// Sets no end rule, so it relies on the paragraph end being the default of SectionQuery.
SectionQuery paragraphEnd(const QString& start, bool with) {
    SectionQuery q;
    q.startText = start;
    q.startIncluded = with;
    return q;
}

// One table row. An empty expected list means that the query must find no section at all.
struct Case {
    const char* what;
    QString text;  // paragraphs separated by \n
    SectionQuery query;
    QStringList expected;
};

class FindSectionsTable : public ::testing::TestWithParam<Case> {};

TEST_P(FindSectionsTable, FindsTheSectionsOfADocument) {
    const Case& c = GetParam();
    const QString flat = flatOf(c.text);
    EXPECT_EQ(sectionTexts(flat, FindSections(flat, c.query)), c.expected) << c.what;
}

// Takes the query by value, so it can wrap another helper's result inside a table row. Queries are
// case-sensitive unless changed here.
SectionQuery caseInsensitive(SectionQuery q) {
    q.caseSensitive = false;
    return q;
}
SectionQuery wholeWords(SectionQuery q) {
    q.wholeWords = true;
    return q;
}

// An end delimiter that is not included stays available as the next start, which is how "Q:" to
// "Q:" finds neighbouring sections; an included one is used up. Among alternatives the position
// decides first: in "S x B y A z" B stands at 4 and A at 8, so "A|B" stops at B. In "S xAB" both
// AB and A match at 3, and the order in the list decides. Blanks and CRs are trimmed before an
// excluded end but kept after the start, hence " one\rA: yes" with its leading blank.
INSTANTIATE_TEST_SUITE_P(
    Delimiters, FindSectionsTable,
    ::testing::Values(
        Case{"{BOD} with the paragraph end gives the first paragraph, once", "First one.\nSecond.\nThird.",
             paragraphEnd("{BOD}", false), {"First one."}},
        Case{"{BOD} is only recognised as written", "{bod} x\nSecond.", paragraphEnd("{bod}", false), {" x"}},
        Case{"Q: to the next Q:, nothing after the last", "Q: one\nA: yes\nQ: two\nA: no",
             stringEnd("Q:", false, "Q:", false), {" one\rA: yes"}},
        Case{"Q: to the next Q: or the end of the document", "Q: one\nA: yes\nQ: two\nA: no",
             stringEnd("Q:", false, "Q:|{EOD}", false), {" one\rA: yes", " two\rA: no"}},
        Case{"{EOD} is recognised in any letter case", "Q: one\nQ: two", stringEnd("Q:", true, "Q:|{eod}", false),
             {"Q: one", "Q: two"}},
        Case{"the nearer alternative wins", "S x B y A z", stringEnd("S", true, "A|B", true), {"S x B"}},
        Case{"on a tie the earlier alternative wins", "S xAB", stringEnd("S", true, "AB|A", true), {"S xAB"}},
        Case{"an unquoted alternative ends at blanks", "S one of two", stringEnd("S", true, "end of part", true),
             {"S one of"}},
        Case{"a quoted alternative keeps its blanks", "S one of two end of part.",
             stringEnd("S", true, "\"end of part\"", true), {"S one of two end of part"}},
        Case{"^p as a quoted end delimiter ends at the paragraph", "S one\nrest",
             stringEnd("S", true, "\"^p\"", false), {"S one"}},
        Case{"fixed length with the start", "xxABCdefghij", fixedLength("ABC", true, 4), {"ABCdefg"}},
        Case{"fixed length after the start", "xxABCdefghij", fixedLength("ABC", false, 4), {"defg"}},
        Case{"a fixed length never runs past the document", "xxABCde", fixedLength("ABC", false, 40), {"de"}},
        Case{"a start that does not occur gives nothing", "no delimiter", paragraphEnd("Q:", false), {}},
        Case{"a missing end delimiter drops the rest of the document", "S one\nS two", stringEnd("S", true, "E", true),
             {}},
        Case{"with before, blanks and paragraph ends in front of the end stay out", "S one  \n\nE",
             stringEnd("S", true, "E", false), {"S one"}},
        Case{"only blanks between the delimiters make no section", "S   E", stringEnd("S", false, "E", false), {}},
        Case{"a start inside a section starts nothing", "S a S b E S c E", stringEnd("S", true, "E", true),
             {"S a S b E", "S c E"}},
        Case{"case-insensitive delimiters", "QUESTION one\nquestion two", caseInsensitive(paragraphEnd("question", false)),
             {" one", " two"}},
        Case{"case-sensitive delimiters", "QUESTION one\nquestion two", paragraphEnd("question", false), {" two"}},
        Case{"whole words only", "Qx no\nQ yes", wholeWords(paragraphEnd("Q", false)), {" yes"}},
        Case{"^t in the start delimiter is a tab", "a\tb one\nab two", paragraphEnd("a^Tb", false), {" one"}},
        Case{"^p in the start delimiter crosses a paragraph end", "Part\nBody one\nPart\nBody two",
             paragraphEnd("Part^p", false), {"Body one", "Body two"}}));

TEST(FindSections, ASoftLineBreakCutsTheParagraphSection) {
    // Written out directly because flatOf would turn the \n into a CR and so into a paragraph end.
    const QString flat = QStringLiteral("S one\ntwo\rnext\r");  // \n: a line break inside the paragraph
    EXPECT_EQ(sectionTexts(flat, FindSections(flat, paragraphEnd("S", true))), QStringList{"S one"});
}

TEST(FindSections, ACarriageReturnStartWithBeforeEndsWithoutLooping) {
    // The end moved back over blanks lands before the start: the finder must still move on.
    const QString flat = flatOf(QStringLiteral("a\n\n\nb\n\nc"));
    const QVector<Section> found = FindSections(flat, stringEnd("^p", false, "\"^p\"", false));
    // The bound allows at most one section per character, here nine. A finder that stays in place
    // would exceed it or never return.
    EXPECT_LE(found.size(), flat.size());
}

TEST(EndAlternatives, SplitsQuotesAndRecognisesTheEndOfDocument) {
    bool eod = false;
    // The empty piece between the two bars is dropped, a blank separates B from the quoted text,
    // and {Eod} sets the flag instead of joining the list.
    EXPECT_EQ(EndAlternatives(QStringLiteral("A||B \"c d\"|{Eod}"), &eod), (QStringList{"A", "B", "c d"}));
    EXPECT_TRUE(eod);
    // The flag is still true from the call above, so this also proves that it is cleared when no
    // {EOD} is given.
    EXPECT_EQ(EndAlternatives(QStringLiteral("x"), &eod), QStringList{"x"});
    EXPECT_FALSE(eod);
}

TEST(SectionQueryText, LogLinesReadBackIntoTheSameQuery) {
    const SectionQuery queries[] = {
        [] {
            SectionQuery q = stringEnd("Q:", false, "Q:|{EOD}", true);
            q.docVars = {"DOC", "NOTES"};
            return q;
        }(),
        [] {
            SectionQuery q = fixedLength("ABC", true, 120);
            q.docVars = {"DOC"};
            q.caseSensitive = false;
            return q;
        }(),
        [] {
            SectionQuery q = paragraphEnd("{BOD}", false);
            q.docVars = {"DOC"};
            return q;
        }(),
    };
    // The log text is cut at its line ends and read into a fresh query.
    for (const SectionQuery& q : queries) {
        const QString info = SRInfo(q);
        SectionQuery back;
        QueryFromLogOptions(KMisc::NoHighlight(info).split(QStringLiteral("\r\n")), back);
        EXPECT_EQ(back.docVars, q.docVars) << info.toStdString();
        EXPECT_EQ(back.startText, q.startText);
        EXPECT_EQ(back.startIncluded, q.startIncluded);
        EXPECT_EQ(back.endRule, q.endRule);
        EXPECT_EQ(back.caseSensitive, q.caseSensitive);
        // The log names the details of the rule in use, so end text and length are compared just
        // for the rule they belong to.
        if (q.endRule == EndAtString) {
            EXPECT_EQ(back.endText, q.endText);
            EXPECT_EQ(back.endIncluded, q.endIncluded);
        }
        if (q.endRule == EndAfterLength) {
            EXPECT_EQ(back.length, q.length);
        }
    }
    // Pins the exact wording, since reading a log back depends on it. A query without variables
    // shows empty brackets.
    const SectionQuery q = stringEnd("Q:", false, "Q:", false);
    EXPECT_EQ(KMisc::NoHighlight(SRInfo(q)),
              QStringLiteral("Search in: []\r\nafter: Q:\r\nSection ends: before string delimiter: Q:\r\nCase sensitive: YES"));
}

TEST(SectionQueryText, SavedQueriesKeepEveryFieldAndStopAtADamagedOne) {
    SectionQuery q = stringEnd("Q:", true, "A|\"b c\"", true);
    q.docVars = {"DOC"};
    q.length = 77;
    q.caseSensitive = false;
    EXPECT_EQ(SavedQueryDescription(q), QStringLiteral("Search for segments starting with \"Q:\""));
    SectionQuery back;
    QueryFromSavedContent(SavedQueryContent(q), back);
    EXPECT_EQ(SavedQueryContent(back), SavedQueryContent(q));

    // Fields are joined by character 30. Field 6 has to be a number, so "lots" stops the reading
    // there.
    QStringList fields = SavedQueryContent(q).split(QChar(30));
    fields[6] = QStringLiteral("lots");
    SectionQuery damaged;
    QueryFromSavedContent(fields.join(QChar(30)), damaged);
    EXPECT_EQ(damaged.endText, q.endText) << "fields before the damaged one are read";
    // The saved value is false; true is what the fresh query started with, which shows that
    // nothing after field 6 was taken.
    EXPECT_TRUE(damaged.caseSensitive) << "fields after it keep their value";
    // Field 3 comes before the damaged field 6 and is therefore still read. The earlier read left
    // EndAtString in the query, so the change to the fixed length must come from the "9".
    fields[3] = QStringLiteral("9");
    QueryFromSavedContent(fields.join(QChar(30)), damaged);
    EXPECT_EQ(damaged.endRule, EndAfterLength) << "an unknown end rule is the fixed length";
}

// Builds a document from the test notation and returns its RTF, the form in which the memory
// source holds documents. In the notation <A and >A enclose a coding, and names gives the coding
// name for each letter.
QByteArray rtfOf(const QString& notation, const QHash<QChar, QString>& names = {}) {
    richtext::RichText rt;
    doctest::build(rt, notation, names);
    return rt.SaveToRtf();
}

TEST(RetrieveSections, ListsSectionsOfEveryTickedVariableAndLogsFirst) {
    texttest::MemorySource src;
    const QHash<QChar, QString> names{{u'A', QStringLiteral("Joy:45000&Ann%K1-000") + QChar(0x00A6)}};
    // The second case has an empty DOC and no NOTES; it must add no row and not disturb the run.
    src.cases = {
        {QStringLiteral("first"),
         {{QStringLiteral("DOC"), rtfOf(QStringLiteral("Q: <Aone>A here\nQ: two words"), names)},
          {QStringLiteral("NOTES"), rtfOf(QStringLiteral("Q: note"))}},
         {}},
        {QStringLiteral("second"), {{QStringLiteral("DOC"), QByteArray()}}, {}},
    };
    QStringList logged;
    SectionRetrievalOptions options;
    // The lambda writes to logged by reference, so both runs below report into the same list.
    options.keepLog = [&](const QString& code, const QString& text, const QString&, int category) {
        EXPECT_EQ(category, 6);
        logged << code + u' ' + text;
    };
    SectionQuery q = paragraphEnd("Q:", false);
    q.docVars = {"DOC", "NOTES"};
    const SectionRetrievalResult r = RetrieveSections(q, src, options);
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged[0].startsWith(QStringLiteral("ASR ")));
    EXPECT_EQ(r.header, HeaderFor());
    ASSERT_EQ(r.rows.size(), 3);
    // The first cell is the locator, checked separately below. The fifth cell is the number of
    // sections in that document, not a running index, so both DOC rows say 2. The text cell drops
    // the leading blank and the coding markers.
    EXPECT_EQ(r.rows[0].mid(1), (QStringList{"1", "first", "DOC", "2", "one here"}));
    EXPECT_EQ(r.rows[1].mid(1), (QStringList{"1", "first", "DOC", "2", "two words"}));
    EXPECT_EQ(r.rows[2].mid(1), (QStringList{"1", "first", "NOTES", "1", "note"}));
    // The locator selects the section with the coding's markers inside it.
    quint32 record = 0;
    int start = 0, length = 0;
    QString var;
    ASSERT_TRUE(ReadLocator(r.rows[0][0], record, start, length, var));
    EXPECT_EQ(record, 1u);
    EXPECT_EQ(var, QStringLiteral("DOC"));
    // "Q:" takes positions 0 and 1, and the start delimiter is excluded.
    EXPECT_EQ(start, 2);
    EXPECT_EQ(length, 11);  // " one here" plus the two markers

    logged.clear();
    q.startText = QStringLiteral("absent");
    EXPECT_TRUE(RetrieveSections(q, src, options).rows.isEmpty());
    EXPECT_EQ(logged.size(), 1) << "a run that finds nothing is logged too";
}

TEST(ShiftLaterSections, TheNextHitStillSelectsItsSectionAfterACoding) {
    richtext::RichText doc;
    doctest::build(doc, QStringLiteral("Q: first answer\nQ: second answer\nQ: third"), {});
    SectionQuery q = paragraphEnd("Q:", false);
    QString flat = doc.TextRange(0, doc.CharCount());
    // Row 0 is the header, so hit number r lies in rows[r] and its text in before[r - 1].
    HitList::Rows rows{HeaderFor()};
    for (const Section& s : FindSections(flat, q)) rows.append({Locator(3, s.start, s.length, "DOC")});
    rows.append({Locator(4, 20, 5, "DOC")});  // another case: never moves
    rows.append({Locator(3, 20, 5, "NOTES")});  // another document of the case: never moves
    ASSERT_EQ(rows.size(), 6);
    // Must be taken before the coding is added, because that changes the document's text and
    // positions.
    const QStringList before = sectionTexts(flat, FindSections(flat, q));

    quint32 record = 0;
    int start = 0, length = 0;
    QString var;
    ASSERT_TRUE(ReadLocator(rows[1][0], record, start, length, var));
    doc.SetSelection(start, length);
    ASSERT_TRUE(MainUnit::AddBookmark(doc, QStringLiteral("Joy:45000&Ann%KEY-000") + QChar(0x00A6)));
    // Row 1 was coded and its two markers lengthened the text by 2. The second section thus moves
    // from 18 to 20 and the third from 35 to 37. The two foreign rows start at 20, also behind the
    // coding, so their record or variable alone keeps them in place.
    ShiftLaterSections(rows, 1, 2);

    for (int r = 1; r <= 3; ++r) {
        ASSERT_TRUE(ReadLocator(rows[r][0], record, start, length, var));
        EXPECT_EQ(doc.TextRange(start, length), before[r - 1]) << r;
    }
    EXPECT_EQ(rows[4][0], Locator(4, 20, 5, "DOC"));
    EXPECT_EQ(rows[5][0], Locator(3, 20, 5, "NOTES"));
}

TEST(SectionLocator, DamagedLocatorsAreRefused) {
    quint32 record = 0;
    int start = 0, length = 0;
    QString var;
    // In turn: nothing at all, a missing variable, a record that is no number, and a negative
    // start.
    for (const char* bad : {"", "1\t2\t3", "x\t2\t3\tDOC", "1\t-2\t3\tDOC"})
        EXPECT_FALSE(ReadLocator(QString::fromLatin1(bad), record, start, length, var)) << bad;
    EXPECT_EQ(GridTraits().variableField, 4);
    // The row consists of the locator alone, so variable and record must both come out of it, and
    // the blank in the name must survive.
    EXPECT_EQ(HitList::VariableOf({Locator(7, 1, 2, "MY DOC")}, GridTraits()), QStringLiteral("MY DOC"));
    EXPECT_EQ(HitList::RecordOf({Locator(7, 1, 2, "MY DOC")}, GridTraits()), 7u);
}

}  // namespace
}  // namespace section_retrieval_test
