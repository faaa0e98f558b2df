/*
 * Walks through the stages that turn lines such as "MARY: Hello" into coded speaker turns, each
 * stage on small inputs built in the test. ExtractSpeakers counts the names,
 * ConsolidateSpeakerList groups them, ReturnValidName fits a name to the codebook, and
 * SpeakersCategory and AddSpeakerCodes put the codes into the tree. FindTurns then splits a
 * document by the same markers, and its result goes to CodeTurns, which writes the bookmarks. The
 * category has to exist before codes are added, and turns have to be found before they are coded.
 */
#include <gtest/gtest.h>

#include "codebook/CodeTreeModel.h"
#include "document/DocNotation.h"
#include "platform/richtext/RichText.h"
#include "retrieval/text/SpeakerSegments.h"

namespace speaker_segments_test {
namespace {

using namespace SpeakerCodingFrm;

SpeakerParams defaults() {
    return SpeakerParams{};
}

struct ExtractCase {
    const char* what;
    SpeakerParams params;
    QString text;
    NameCounts expected;
};

class ExtractTable : public ::testing::TestWithParam<ExtractCase> {};

// The whole map is compared, so a name too many fails a row just as a missing name does.
TEST_P(ExtractTable, CountsTheSpeakerLines) {
    NameCounts counts;
    ExtractSpeakers(GetParam().text, GetParam().params, counts);
    EXPECT_EQ(counts, GetParam().expected) << GetParam().what;
}

SpeakerParams mixedCase() {
    SpeakerParams p;
    p.upperCase = false;
    return p;
}
SpeakerParams maxLength(int n) {
    SpeakerParams p;
    p.maxLength = n;
    return p;
}
// The include flag decides whether the "@" stays in the counted name; the prefix is required in
// both settings, so a line without it yields nothing.
SpeakerParams prefixed(bool include) {
    SpeakerParams p;
    p.usePrefix = true;
    p.prefix = QStringLiteral("@");
    p.includePrefix = include;
    return p;
}

// The expected maps fix the limits. "12:30 the time" offers "12", which has no letter, and ":
// nothing" offers an empty name, so both are dropped. With a maximum of 50, a name of 50
// characters is refused and one of 49 is counted. In "x @ANN: hi" the prefix may stand inside the
// line, and what precedes it is ignored.
INSTANTIATE_TEST_SUITE_P(
    Lines, ExtractTable,
    ::testing::Values(
        ExtractCase{"upper-case names only", defaults(), "MARY: Hello\nMary: Hi\nMARY: Again", {{"MARY", 2}}},
        ExtractCase{"any case when the rule is off", mixedCase(), "MARY: Hello\r\nMary: Hi", {{"MARY", 1}, {"Mary", 1}}},
        ExtractCase{"remarks in braces are stripped", defaults(), "INTERVIEWER {laughs}: so\nINTERVIEWER: yes",
                    {{"INTERVIEWER", 2}}},
        ExtractCase{"a name that is only a remark stays", mixedCase(), "{pause}: ...", {{"{pause}", 1}}},
        ExtractCase{"a name must hold a letter", defaults(), "12:30 the time\n: nothing", {}},
        ExtractCase{"lines without the suffix carry no name", defaults(), "NO MARKER HERE", {}},
        ExtractCase{"a name of exactly the maximum length is rejected", maxLength(50),
                    QString(50, u'A') + ": long\n" + QString(49, u'B') + ": fits", {{QString(49, u'B'), 1}}},
        ExtractCase{"the prefix starts the name, left out", prefixed(false), "x @ANN: hi\nBOB: no", {{"ANN", 1}}},
        ExtractCase{"the prefix starts the name, kept", prefixed(true), "@ANN: hi", {{"@ANN", 1}}}));

TEST(ConsolidateSpeakerList, VariantsStandUnderTheirBaseAndShortNamesGo) {
    // BOB has the highest count and still goes, because three letters are too few, while ANNA with
    // four stays. RARE, met once, falls below the 2 passed in the call.
    const NameCounts counts{{"JOHN", 12}, {"JOHN SMITH", 7}, {"BOB", 30}, {"ANNA", 5}, {"RARE", 1}};
    const QVector<SpeakerEntry> e = ConsolidateSpeakerList(counts, 2);
    ASSERT_EQ(e.size(), 3);
    // Entries come in order of name, not of count: ANNA with 5 precedes JOHN with 12. A base is
    // shown with one leading blank and a variant with six, which makes the indentation in the
    // list.
    EXPECT_EQ(e[0].display(), QStringLiteral(" ANNA"));
    EXPECT_EQ(e[1].display(), QStringLiteral(" JOHN"));
    EXPECT_EQ(e[1].count, 12);
    EXPECT_EQ(e[2].display(), QStringLiteral("      JOHN SMITH"));
    EXPECT_EQ(e[2].count, 7);
    EXPECT_EQ(ProposalSource(e[2]), QStringLiteral("JOHN")) << "a variant proposes its base's code";
}

TEST(ReturnValidName, CleansAndFollowsTheCodebook) {
    // The flag tells categories (true) from codes (false), and the two are treated differently: a
    // clash with a category adds a number, a match with a code reuses that code's spelling.
    ExistingCodes existing;
    existing.add(QStringLiteral("Speakers"), true);
    existing.add(QStringLiteral("Speakers_1"), true);
    existing.add(QStringLiteral("Mary"), false);
    // In "X & Y" the ampersand becomes a blank, giving three in a row; a single pass turns the
    // first pair into one, so two are left. "SPEAKERS" gets _2 because both the plain name and _1
    // are taken.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"SPEAKERS", "SPEAKERS_2"},      // a category's name takes the first free number
        {"MARY", "Mary"},                // an existing code as the codebook spells it
        {"DR. A;B:C", "DR. A B C"},      // separators become blanks
        {"X & Y", "X  Y"},                // pairs of blanks become one, once
        {"  NEW ONE ", "NEW ONE"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReturnValidName(QString::fromUtf8(c.in), existing), QString::fromUtf8(c.out)) << c.in;
    SpeakerEntry longName{QStringLiteral("SMITH, JOHN"), QString(), 3};
    EXPECT_EQ(ProposalSource(longName), QStringLiteral("SMITH, JOHN")) << "comma before the ninth character";
    // Here the comma is the twelfth character, so the title behind it is cut off; in "SMITH, JOHN"
    // it is the sixth, and the whole name is kept.
    SpeakerEntry withTitle{QStringLiteral("INTERVIEWER, DR"), QString(), 3};
    EXPECT_EQ(ProposalSource(withTitle), QStringLiteral("INTERVIEWER"));
}

TEST(SpeakersCategory, ChoosesOrMakesTheCategory) {
    {
        codebook::CodeTreeModel tree;
        codebook::CodeItem* cat = SpeakersCategory(tree);
        ASSERT_NE(cat, nullptr);
        EXPECT_EQ(cat->Name(), QStringLiteral("Speakers"));
        EXPECT_EQ(SpeakersCategory(tree), cat) << "an existing category is used";
    }
    {
        codebook::CodeTreeModel tree;
        codebook::CodeItem* other = tree.AddItem(tree.Root(), {QStringLiteral("People"), true, 0, 0, false, {""}});
        // A code, not a category, already holds the name in lower case. Names are compared without
        // regard to case, so the new category has to become "Speakers(1)", and it goes to the root
        // rather than under People.
        tree.AddItem(other, {QStringLiteral("speakers"), false, 0, 2, false, QStringList(6)});
        codebook::CodeItem* cat = SpeakersCategory(tree);
        ASSERT_NE(cat, nullptr);
        EXPECT_EQ(cat->Name(), QStringLiteral("Speakers(1)"));
        EXPECT_EQ(cat->Parent(), tree.Root());
    }
}

TEST(AddSpeakerCodes, AddsNewCodesWithTheirColoursUnderTheCategory) {
    codebook::CodeTreeModel tree;
    codebook::CodeItem* people = tree.AddItem(tree.Root(), {QStringLiteral("People"), true, 0, 0, false, {""}});
    tree.AddItem(people, {QStringLiteral("Mary"), false, 7, 2, false, QStringList(6)});
    codebook::CodeItem* cat = SpeakersCategory(tree);
    const qint32 green = ToCodebookColor(Palette()[1]);
    // Three entries give a count of 1: JOHN is new, MARY matches the existing "Mary" despite the
    // case, and the empty name is skipped.
    EXPECT_EQ(AddSpeakerCodes(tree, cat, {{"JOHN", ToCodebookColor(Palette()[0])}, {"MARY", green}, {"", green}}), 1);
    const codebook::CodeItem* john = tree.FindItem(QStringLiteral("JOHN"));
    ASSERT_NE(john, nullptr);
    EXPECT_EQ(john->Parent(), cat);
    EXPECT_EQ(john->Color(), 33 | (106 << 8) | (63 << 16));
    EXPECT_EQ(john->Columns().size(), 6);
    EXPECT_EQ(tree.FindItem(QStringLiteral("Mary"))->Color(), 7) << "an existing code keeps its colour";
    EXPECT_EQ(cat->Color(), 0xFFFFFF);
}

TEST(ColorEachRow, SameCodeSameColourAndThePaletteWraps) {
    EXPECT_EQ(ColorEachRow({"A", "A", "B", "C", "C"}), (QVector<int>{0, 0, 1, 2, 2}));
    // With 22 different codes and 20 colours, row 19 takes the last palette index and row 20
    // starts again at 0.
    QStringList many;
    for (int i = 0; i < 22; ++i) many << QString::number(i);
    const QVector<int> colours = ColorEachRow(many);
    EXPECT_EQ(colours[19], 19);
    EXPECT_EQ(colours[20], 0);
    EXPECT_EQ(Palette().size(), 20);
}

TEST(CodeTurns, CodesEveryTurnOfTheChosenSpeakersAndShortNamesStillEndTurns) {
    richtext::RichText doc;
    // Seven lines make five turns: MARY, BOB, JOHN, INTERVIEWER, MARY. The title stands before the
    // first marker and belongs to none, and "She goes on." has no marker, so it continues MARY's
    // turn.
    doctest::build(doc,
                   QStringLiteral("Title line\nMARY: Hello there.\nShe goes on.\nBOB: Short name.\nJOHN: Yes indeed.\n"
                                  "INTERVIEWER {laughs}: not a match.\nMARY: Back again."),
                   {});
    // BOB is mapped to an empty code and INTERVIEWER is not in the map at all; both still end the
    // turn before them, and both get an empty code.
    const QHash<QString, QString> map{{"MARY", "Mary"}, {"JOHN", "JOHN"}, {"BOB", ""}};
    const QVector<Turn> turns = FindTurns(doc, defaults(), map);
    ASSERT_EQ(turns.size(), 5);
    EXPECT_EQ(turns[1].code, QString()) << "BOB ends MARY's turn but is not coded";
    EXPECT_EQ(turns[3].code, QString());
    int n = 0;
    // The counter rises with each call of the lambda, so the bookmark names record the order of
    // coding. K0 lands on the last turn, which shows that the work runs from the end of the
    // document to its start.
    EXPECT_EQ(CodeTurns(doc, turns, [&](const QString& code) { return code + QStringLiteral(":1&Ann%K") + QString::number(n++); }),
              3);
    // Keying by bookmark name works because the counter makes the names unique; without it the two
    // turns of Mary would fall into one entry.
    QMap<QString, QString> coded;
    for (const richtext::BookmarkSpan& b : doc.Bookmarks())
        coded[b.name] = richtext::PlainTextOfFlat(doc.TextRange(b.textStart(), b.endMarker - b.textStart()));
    ASSERT_EQ(coded.size(), 3);
    EXPECT_EQ(coded.value("Mary:1&Ann%K0"), QStringLiteral("Back again."));
    EXPECT_EQ(coded.value("JOHN:1&Ann%K1"), QStringLiteral("Yes indeed."));
    EXPECT_EQ(coded.value("Mary:1&Ann%K2"), QStringLiteral("Hello there.\r\nShe goes on."));
}

TEST(CodeTurns, ADocumentWithoutMarkersHasNoTurns) {
    richtext::RichText doc;
    doctest::build(doc, QStringLiteral("Nothing to see"), {});
    EXPECT_TRUE(FindTurns(doc, defaults(), {{"MARY", "Mary"}}).isEmpty());
    richtext::RichText empty;
    EXPECT_TRUE(FindTurns(empty, defaults(), {{"MARY", "Mary"}}).isEmpty());
}

TEST(SelectTextOnly, TrimsAtMostFourAtEachEndOfLongSelections) {
    richtext::RichText doc;
    doctest::build(doc, QStringLiteral("      middle text      "), {});
    // The text is 6 blanks, 11 characters and 6 blanks, 23 in all. Four go at each end, so the
    // start moves to 4, the length becomes 23 - 8 = 15, and two blanks remain on either side.
    int start = 0, length = 23;
    SelectTextOnly(doc, start, length);
    EXPECT_EQ(start, 4);
    EXPECT_EQ(length, 15);
    start = 0;
    length = 7;
    SelectTextOnly(doc, start, length);
    EXPECT_EQ(length, 7) << "short selections stay";
}

}  // namespace
}  // namespace speaker_segments_test
