// The AI table query without its window: rows numbered and cut into blocks as the model sees
// them, the instructions, and filter answers in every form a model writes them.
#include <gtest/gtest.h>

#include "ai/AIEngine.h"
#include "ai/AITableQuery.h"

namespace ai_table_query_test {

namespace {

using namespace AITableQuery;

// Used in place of the token estimate, so block sizes can be worked out by counting characters.
int byLength(const QString& text) { return int(text.size()); }

TEST(AITableQuery, TextColumnIsTheGivenNumberOrTheColumnTitledText) {
    const QStringList titles{QString(), QStringLiteral("Case"), QStringLiteral("Text"), QStringLiteral("Text")};
    // A number from 1 up to the last column is taken as it is. With -1 or 0 the titles are
    // searched and the first "Text" wins, column 2 and not 3. A number past the end gives -1 and
    // does not fall back to the search.
    struct Case {
        int colNo;
        int expected;
    } cases[] = {{-1, 2}, {0, 2}, {1, 1}, {3, 3}, {4, -1}};
    for (const Case& c : cases) EXPECT_EQ(TextColumn(titles, c.colNo), c.expected) << c.colNo;
    // The title is compared with its case, so "text" is not found.
    EXPECT_EQ(TextColumn({QStringLiteral("Case"), QStringLiteral("text")}, -1), -1);
}

TEST(AITableQuery, RowsAreNumberedFromOneAndEmptyRowsAreNotSent) {
    const Blocks b = BuildBlocks({QStringLiteral("  The <B>power</B> grid "), QString(), QStringLiteral("  "),
                                  QStringLiteral("Peace")},
                                 false, byLength);
    // Numbers follow the position in the grid, not the count of rows sent: rows 2 and 3 are blank,
    // so Peace is <4>. Markup and outer blanks are removed, and a line with a single blank closes
    // each entry.
    EXPECT_EQ(b.dataText, QStringLiteral("<1>\nThe power grid\n \n<4>\nPeace\n \n"));
    // With false as the second argument everything goes into dataText; with true the text goes
    // into blocks and dataText stays empty.
    EXPECT_TRUE(b.blocks.isEmpty());
    EXPECT_EQ(b.rowsSent, (QVector<int>{1, 4}));
}

TEST(AITableQuery, EachRowBlocksCloseBeforeTheRowThatWouldPassTheLimit) {
    // Entries of 1 000, 3 000, 2 000 and 6 000 characters under an estimate of one token a
    // character: 1 000 + 3 000 fit; 2 000 would pass 5 000 and starts a block; 6 000 goes alone.
    auto row = [](int entrySize) {
        // An entry also holds its number line and closing line. Taking these off makes the whole
        // entry exactly entrySize long, which holds for rows 1 to 9 because their numbers have one
        // digit.
        const int overhead = int(RowEntry(1, QString()).size());
        return QString(entrySize - overhead, u'x');
    };
    const Blocks b = BuildBlocks({row(1000), row(3000), row(2000), row(6000)}, true, byLength);
    ASSERT_EQ(b.blocks.size(), 3);
    EXPECT_TRUE(b.blocks[0].startsWith(QStringLiteral("<1>\n")));
    EXPECT_TRUE(b.blocks[0].contains(QStringLiteral("<2>\n")));
    EXPECT_TRUE(b.blocks[1].startsWith(QStringLiteral("<3>\n")));
    EXPECT_TRUE(b.blocks[2].startsWith(QStringLiteral("<4>\n")));
    // A row is not split, so a block with a single row may be larger than the limit.
    EXPECT_EQ(b.maxBlockSize, 6000);
    EXPECT_EQ(b.multipleDataTokens, 12000);
    EXPECT_TRUE(b.dataText.isEmpty());
}

TEST(AITableQuery, AFirstRowLargerThanTheLimitWritesNoEmptyBlock) {
    const Blocks b = BuildBlocks({QString(6000, u'y'), QStringLiteral("small")}, true, byLength);
    // The first row passes the limit while the block is still empty. Closing the block at that
    // point would add an empty one and make three.
    ASSERT_EQ(b.blocks.size(), 2);
    EXPECT_TRUE(b.blocks[0].startsWith(QStringLiteral("<1>\n")));
    EXPECT_TRUE(b.blocks[1].startsWith(QStringLiteral("<2>\n")));
}

TEST(AITableQuery, TheEnginesEstimateDecidesTheBlocks) {
    QStringList rows;
    for (int i = 0; i < 40; ++i) rows << QString(1000, u'a');  // about 250 tokens a row
    const Blocks b = BuildBlocks(rows, true, [](const QString& t) { return TAIEngine::TokenEstimate(t); });
    EXPECT_GT(b.blocks.size(), 1);
    // No single row comes near the limit here, so the exception for an oversized row does not
    // apply and each block has to fit.
    for (const QString& block : b.blocks) EXPECT_LE(TAIEngine::TokenEstimate(block), kBlockTokens);
    EXPECT_EQ(b.rowsSent.size(), 40);
}

TEST(AITableQuery, InstructionsAskForRowNumbers) {
    // The whole text is compared, since the reply form it asks for, one number in angle brackets
    // on each line, is what FilterRows reads back.
    EXPECT_EQ(FilterInstruction(QStringLiteral("about energy")),
              QStringLiteral("For each of the following text identified with a \"<n>\" line where n is the document "
                             "number, please identify rows about energy\nDo not explain or comment, report only the "
                             "document number of the relevant document, one document number per line using a format "
                             "like this:\n<5>\n<27>"));
    // The answer format is added only when each row is to get its own answer.
    EXPECT_FALSE(QuestionInstruction(QStringLiteral("Q?"), false).contains(QStringLiteral("<1> your answer")));
    EXPECT_TRUE(QuestionInstruction(QStringLiteral("Q?"), true).endsWith(QStringLiteral("<1> your answer\n<2> your answer")));
    EXPECT_TRUE(QuestionInstruction(QStringLiteral("Q?"), true).contains(QStringLiteral("exerpt number.\nQ?\n")));
}

TEST(AITableQuery, FilterAnswersInEveryFormAModelWrites) {
    // The kept rows come back in ascending order and without duplicates: 27, 5, 5 gives 5, 27. The
    // number with eleven digits does not fit an int and names no row.
    struct Case {
        QStringList lines;
        QVector<int> keep;
    } cases[] = {
        {{QStringLiteral("<5>"), QStringLiteral("<27>")}, {5, 27}},
        {{QStringLiteral("- <5>")}, {5}},                     // three characters before the number
        {{QStringLiteral("Row <5>")}, {}},                    // five: nothing
        {{QStringLiteral("5"), QStringLiteral(" 7 ")}, {5, 7}},  // a bare number names its row
        {{QStringLiteral("Row 5 is relevant")}, {}},          // text without "<" names nothing
        {{QStringLiteral("<27>"), QStringLiteral("<5>"), QStringLiteral("<5>")}, {5, 27}},
        {{QStringLiteral("<99999999999>")}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(FilterRows(c.lines, 30).keep, c.keep) << c.lines.join(u'|').toStdString();
}

TEST(AITableQuery, FilterHidesEveryOtherRowAndReportsRowsThatDoNotExist) {
    // With five rows, 2 and 4 are kept and 1, 3 and 5 hidden. Row 9 is reported but does not stop
    // the filter from being applied.
    const FilterOutcome f = FilterRows({QStringLiteral("<2>"), QStringLiteral("<4>"), QStringLiteral("<9>")}, 5);
    EXPECT_TRUE(f.apply);
    EXPECT_EQ(f.keep, (QVector<int>{2, 4}));
    EXPECT_EQ(f.hide, (QVector<int>{1, 3, 5}));
    EXPECT_EQ(f.unknown, (QVector<int>{9}));
    EXPECT_EQ(UnknownRowsMessage(f.unknown), QStringLiteral("The answer names rows that are not in the table: 9"));
    EXPECT_TRUE(UnknownRowsMessage({}).isEmpty());
}

TEST(AITableQuery, AnAnswerNamingNoRowOfTheGridChangesNothing) {
    for (const QStringList& lines : {QStringList{}, QStringList{QStringLiteral("I cannot tell.")},
                                     QStringList{QStringLiteral("<0>"), QStringLiteral("<40>")}}) {
        // Rows run from 1 to 5, so neither 0 nor 40 counts. The hide list stays empty, because
        // hiding each row not named would blank the whole grid.
        const FilterOutcome f = FilterRows(lines, 5);
        EXPECT_FALSE(f.apply);
        EXPECT_TRUE(f.hide.isEmpty());
    }
}

TEST(AITableQuery, DocumentAssistantInstructions) {
    EXPECT_EQ(DocInstruction(Summary, QString()), QStringLiteral("Please provide a summary of the following text:"));
    EXPECT_EQ(DocInstruction(BulletSummary, QString()),
              QStringLiteral("Please provide a bullet point summary of the following text:"));
    // The user's own question is sent as typed, with no wording added around it.
    EXPECT_EQ(DocInstruction(OwnQuestion, QStringLiteral("Who speaks?")), QStringLiteral("Who speaks?"));
}

}  // namespace

}  // namespace ai_table_query_test
