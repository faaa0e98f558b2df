// AI text retrieval without its window: the four units cut from documents (sentence numbers
// that count the short sentences never sent, the uncoded-only filter, codings the user may not
// see), the blocks and their size limit, the unit numbers read from reply lines, the hit rows,
// the saved-query and history formats, and whole runs against the scripted server.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include "AITestSupport.h"
#include "ai/AiRetrieval.h"
#include "core/KMiscText.h"
#include "document/DocNotation.h"
#include "retrieval/text/MemoryTextSource.h"

namespace ai_retrieval_test {

namespace {

using namespace AiRetrieval;
using texttest::MemorySource;

// Follows a unit of text from the document to the hit list, using small coded documents held in
// memory. CutUnits fills two parallel lists, keys and texts, and a unit's position in them,
// counted from 1, is the number the model sees. GetNumber reads that number back from a reply
// line, and HitRows uses it to find the key, which tells where the text came from. The units given
// to HitRows must therefore come from the same query that was sent. Other tests cover the
// saved-query and history formats, and the last ones send blocks through a TAIEngine to a
// FakeLlmServer whose handler queues the replies.
QString aiCoding(const QString& code, int key) {
    return code + QStringLiteral(":45000&Ann%K") + QString::number(key) + QStringLiteral("-000") + QChar(0x00A6);
}

// The letters in the notation stand for codings: "<A" opens and ">A" closes the one that names
// holds under A. Text without codings needs no names.
QByteArray aiRtf(const QString& notation, const QHash<QChar, QString>& names = {}) {
    richtext::RichText rt;
    doctest::build(rt, notation, names);
    return rt.SaveToRtf();
}

// The units of a run as "n: key | text", for readable comparisons.
QStringList Listed(const Units& u) {
    QStringList out;
    // The printed number is the list position plus one, the same number a reply would use for the
    // unit. Tabs in the key become commas to keep the expected strings readable.
    for (int i = 0; i < u.keys.size(); ++i)
        out << QString::number(i + 1) + QStringLiteral(": ") + QString(u.keys[i]).replace(u'\t', u',') +
                   QStringLiteral(" | ") + u.texts[i];
    return out;
}

class AiUnitsTest : public ::testing::Test {
protected:
    void SetUp() override {
        const QHash<QChar, QString> names{{u'A', aiCoding(QStringLiteral("Anger"), 1)},
                                          {u'B', aiCoding(QStringLiteral("Joy"), 2)}};
        // The second case has an empty DOC and no NOTES, so it gives no unit. It is there to show
        // that the third case still keeps its case number 3.
        src.cases = {
            {QStringLiteral("first"),
             {{QStringLiteral("DOC"), aiRtf(QStringLiteral("The war is over. Ok\n<AThe economy grew>A after the war.\n"
                                                           "Quiet paragraph."),
                                            names)},
              {QStringLiteral("NOTES"), aiRtf(QStringLiteral("A note about <Bjoy>B."), names)}},
             {{QStringLiteral("AGE"), QStringLiteral("41")}}},
            {QStringLiteral("empty"), {{QStringLiteral("DOC"), QByteArray()}}, {}},
            {QStringLiteral("third"), {{QStringLiteral("DOC"), aiRtf(QStringLiteral("Peace at last."))}},
             {{QStringLiteral("AGE"), QStringLiteral("29")}}},
        };
    }
    // Searches DOC and NOTES in that order, which makes their indexes in the keys 0 and 1.
    Units cut(int unit, bool uncoded = false) {
        Query q;
        q.docVars = {QStringLiteral("DOC"), QStringLiteral("NOTES")};
        q.unit = unit;
        q.uncodedOnly = uncoded;
        return CutUnits(q, src);
    }
    MemorySource src;
};

TEST_F(AiUnitsTest, DocumentsAndParagraphsAreNumberedAcrossCasesAndVariables) {
    const Units docs = cut(UnitDocuments);
    // A document key is the case number, counted from 1, and the index of the variable in docVars,
    // counted from 0. The third unit is "3\t0" because the empty case 2 uses up a case number but
    // no unit number.
    EXPECT_EQ(docs.keys, (QStringList{"1\t0", "1\t1", "3\t0"}));
    ASSERT_EQ(docs.texts.size(), 3);
    EXPECT_EQ(docs.texts[0].trimmed(), "The war is over. Ok\r\nThe economy grew after the war.\r\nQuiet paragraph.");
    EXPECT_EQ(docs.texts[2].trimmed(), "Peace at last.");
    // The third field of the key is the paragraph number, which starts again at 1 in each document
    // while the unit number runs on.
    EXPECT_EQ(Listed(cut(UnitParagraphs)),
              (QStringList{"1: 1,0,1 | The war is over. Ok", "2: 1,0,2 | The economy grew after the war.",
                           "3: 1,0,3 | Quiet paragraph.", "4: 1,1,1 | A note about joy.", "5: 3,0,1 | Peace at last."}));
    // A paragraph touching a coding is left out but still counted.
    EXPECT_EQ(Listed(cut(UnitParagraphs, true)),
              (QStringList{"1: 1,0,1 | The war is over. Ok", "2: 1,0,3 | Quiet paragraph.",
                           "3: 3,0,1 | Peace at last."}));
}

// The sentence key holds case, variable, paragraph, start and length, followed by the sentence
// number within the document. "The economy grew after the war." has 31 characters, and the two
// markers around its coding make the length 33. It is sentence 3 because "Ok" took number 2.
TEST_F(AiUnitsTest, SentencesCountTheShortOnesTheyNeverSend) {
    // "Ok" is sentence 2 of the document: counted, never sent. Lengths count the coding markers.
    EXPECT_EQ(Listed(cut(UnitSentences)),
              (QStringList{"1: 1,0,1,0,16,1,1 | The war is over.", "2: 1,0,2,0,33,3,1 | The economy grew after the war.",
                           "3: 1,0,3,0,16,4,1 | Quiet paragraph.", "4: 1,1,1,0,19,1,1 | A note about joy.",
                           "5: 3,0,1,0,14,1,1 | Peace at last."}));
    // Dropping coded sentences renumbers the units but not the sentences: "Quiet paragraph."
    // becomes unit 2 and is still sentence 4.
    EXPECT_EQ(Listed(cut(UnitSentences, true)),
              (QStringList{"1: 1,0,1,0,16,1,1 | The war is over.", "2: 1,0,3,0,16,4,1 | Quiet paragraph.",
                           "3: 3,0,1,0,14,1,1 | Peace at last."}));
}

// For segments the last part of the key is the whole coding string, not just the code name, so the
// hit can be traced to that coding.
TEST_F(AiUnitsTest, CodedSegmentsFollowTheCodeChoiceAndTheUsersRights) {
    Query q;
    q.docVars = {QStringLiteral("DOC"), QStringLiteral("NOTES")};
    q.unit = UnitSegments;
    EXPECT_EQ(Listed(CutUnits(q, src)), (QStringList{"1: 1,0," + aiCoding("Anger", 1) + " | The economy grew",
                                                      "2: 1,1," + aiCoding("Joy", 2) + " | joy"}));
    q.codesSelected = true;
    // The chosen code is written in lower case while the coding says "Joy": codes are matched
    // without regard to case.
    q.codes = {QStringLiteral("joy")};
    EXPECT_EQ(CutUnits(q, src).keys.size(), 1);
    // The code choice is switched off again so that the missing "Anger" segment can be explained
    // by the hidden list alone.
    q.codesSelected = false;
    src.hidden = {aiCoding("Anger", 1)};
    const Units u = CutUnits(q, src);
    ASSERT_EQ(u.keys.size(), 1);
    EXPECT_TRUE(u.keys[0].endsWith(aiCoding("Joy", 2)));
}

TEST(AiBlocks, AnOverlongUnitClosesItsBlockAndBlankTextsAreNotStored) {
    BlockWriter w;
    EXPECT_TRUE(w.store("first", "k1"));
    // A refused text uses up no number and adds no key, which is why the next stored unit is 2 and
    // the keys stay in step with the marks.
    EXPECT_FALSE(w.store(" \r\n ", "blank"));
    EXPECT_TRUE(w.store(QString(kBlockChars, u'x'), "k2"));
    EXPECT_TRUE(w.store("after", "k3"));
    // The last unit sits in a block that is still open; flush() closes it so that it appears in
    // blocks().
    w.flush();
    ASSERT_EQ(w.blocks().size(), 2);
    // The long unit joins the block already begun and is not cut, so a block can be longer than
    // kBlockChars.
    EXPECT_EQ(w.blocks()[0], " \n<1>\nfirst\n \n<2>\n" + QString(kBlockChars, u'x'));
    EXPECT_EQ(w.blocks()[1], " \n<3>\nafter");
    EXPECT_EQ(w.keys(), (QStringList{"k1", "k2", "k3"}));
}

TEST(AiReply, TheNumberMustBeginWithinTheFirstFiveCharacters) {
    // In "Doc 12" the first digit is the fifth character and the number is read in full, whereas
    // in "abcde7" it is the sixth and the line gives -1. A line without a number and one too large
    // for an int also give -1, which keeps them apart from a real "<0>". When a line holds two
    // numbers the first one counts.
    const struct {
        const char* line;
        int number;
    } cases[] = {{"<12>", 12},       {"Doc 12", 12},  {"Document 12", -1}, {"12", 12},         {"- <5>", 5},
                 {"abcd7x", 7},       {"abcde7", -1},  {"", -1},           {"<>", -1},         {"<0>", 0},
                 {"<99999999999>", -1}, {"<2147483647>", 2147483647}, {"<3> and <4>", 3}};
    for (const auto& c : cases) EXPECT_EQ(GetNumber(QString::fromUtf8(c.line)), c.number) << c.line;
}

TEST_F(AiUnitsTest, HitRowsFollowTheReplyAndSkipWhatTheRunDidNotSend) {
    Query q;
    q.docVars = {QStringLiteral("DOC"), QStringLiteral("NOTES")};
    q.unit = UnitSentences;
    q.addedVars = {QStringLiteral("AGE")};
    const Units u = CutUnits(q, src);
    // The first column has no title: it carries the key data that locates the hit. The added
    // variables come last, after the text.
    EXPECT_EQ(HeaderFor(q), (QStringList{"", "Case #", "Case", "Variable", "Sentence", "Text", "AGE"}));
    // The run has five units. The opening sentence has no number, 0 and 7 are outside 1 to 5, and
    // the number in "Document 2" begins too late. That leaves "<1>", "Doc 5" and the second "<1>",
    // in the order of the reply.
    const QVector<QStringList> rows =
        HitRows({"Here are the hits:", "<1>", "<0>", "<7>", "Doc 5", "<1>", "Document 2"}, u, q);
    ASSERT_EQ(rows.size(), 3);
    // The variable index in the key is turned into its name, and the sentence number moves from
    // the key to its own column.
    EXPECT_EQ(rows[0], (QStringList{"1\tDOC\t1\t0\t16", "1", "first", "DOC", "1", "The war is over.", "41"}));
    EXPECT_EQ(rows[1], (QStringList{"3\tDOC\t1\t0\t14", "3", "third", "DOC", "1", "Peace at last.", "29"}));
    EXPECT_EQ(rows[2], rows[0]) << "a unit named twice is listed twice";

    q.unit = UnitSegments;
    q.addedVars.clear();
    // The units are cut again after the change of unit, since HitRows reads the key according to
    // q.unit and a segment key has other fields than a sentence key.
    const Units s = CutUnits(q, src);
    EXPECT_EQ(HeaderFor(q), (QStringList{"", "Case #", "Case", "Variable", "Code: ", "Text"}));
    const QVector<QStringList> seg = HitRows({"<2>"}, s, q);
    ASSERT_EQ(seg.size(), 1);
    // The first column keeps the full coding string, while the visible code column shows just the
    // name.
    EXPECT_EQ(seg[0], (QStringList{"1\tNOTES\t" + aiCoding("Joy", 2), "1", "first", "NOTES", "Joy", "joy"}));

    q.unit = UnitDocuments;
    // Whole documents are listed without a text column.
    EXPECT_EQ(HeaderFor(q), (QStringList{"", "Case #", "Case", "Variable"}));
    EXPECT_EQ(HitRows({"<3>"}, CutUnits(q, src), q),
              (QVector<QStringList>{{"3\tDOC", "3", "third", "DOC"}}));
}

TEST(AiOptions, LogTextSavedQueriesAndHistory) {
    Query q;
    q.docVars = {"DOC", "NOTES"};
    q.unit = UnitSegments;
    q.codesSelected = true;
    q.codes = {"Joy"};
    q.condition = "about money\nor debts";
    q.addedVars = {"AGE"};
    EXPECT_EQ(TRInfo(q), "<B>Search in:</B> [DOC;NOTES]\r\n<B>Search unit:</B> Coded Segments\r\n"
                         "<B>Selected:</B> [Joy]\r\n<B>Add variables:</B> [AGE]");
    EXPECT_EQ(SavedQueryDescription(q), "Coded Segments containing \"about money\nor debts\"");
    const QString content = SavedQueryContent(q);
    // Five separators make six fields, one for each setting restored below. The line break inside
    // the condition is no separator, so the condition comes back whole.
    EXPECT_EQ(content.count(QChar(30)), 5);
    Query back;
    QueryFromSavedContent(content, back);
    EXPECT_EQ(back.docVars, q.docVars);
    EXPECT_EQ(back.unit, UnitSegments);
    EXPECT_TRUE(back.codesSelected);
    EXPECT_EQ(back.codes, q.codes);
    EXPECT_EQ(back.condition, q.condition);
    EXPECT_EQ(back.addedVars, q.addedVars);
    // A malformed unit stops the restoring there: what follows keeps its value.
    Query partial;
    partial.condition = "kept";
    // The first field is restored before the bad unit is met, so docVars changes. The "T" after it
    // is not read, and codesSelected stays false.
    QueryFromSavedContent("[DOC]" + QString(QChar(30)) + "x" + QString(QChar(30)) + "T", partial);
    EXPECT_EQ(partial.docVars, QStringList{"DOC"});
    EXPECT_FALSE(partial.codesSelected);
    EXPECT_EQ(partial.condition, "kept");

    QStringList history{"Older question"};
    // A new question is trimmed and placed at the top of the list.
    AddToHistory(history, "  about MONEY\r\nor debts ");
    // This question is already listed in another case, so it is not added again, and the old entry
    // keeps its spelling and its place.
    AddToHistory(history, "older QUESTION");
    EXPECT_EQ(history, (QStringList{"about MONEY\r\nor debts", "Older question"}));
    // The carriage return and line feed together become one dagger character, so a question of
    // several lines fits on one.
    EXPECT_EQ(HistoryLine(history[0]), QString("about MONEY") + QChar(0x2020) + "or debts");
    // Long questions are cut to 100 characters before the dots are added, giving 103 in all.
    EXPECT_EQ(HistoryLine(QString(120, u'q')), QString(100, u'q') + "...");
}

class AiHistoryTest : public AIFixture {};

TEST_F(AiHistoryTest, OnlyTheFirstThirtyQuestionsAreReadBack) {
    QStringList history;
    // The questions contain a line break on purpose: they must come back as 30 entries and not be
    // split into separate lines.
    for (int i = 1; i <= 32; ++i) history << QStringLiteral("question %1\r\nsecond line").arg(i);
    history << QStringLiteral("QUESTION 1\r\nSECOND LINE");
    SaveHistory(history);
    const QStringList back = LoadHistory();
    ASSERT_EQ(back.size(), 30);
    // The list is cut from its end, so the questions at the top are the ones that survive.
    EXPECT_EQ(back[0], "question 1\r\nsecond line");
    EXPECT_EQ(back[29], "question 30\r\nsecond line");
}

// --- Whole runs against the scripted server ---------------------------------------------------------

QString AiUserOf(const FakeLlmServer::Request& r) {
    const QJsonArray messages = QJsonDocument::fromJson(r.body).object().value(QStringLiteral("messages")).toArray();
    return messages.last().toObject().value(QStringLiteral("content")).toString();
}

class AiRunTest : public AIFixture {
protected:
    void SetUp() override {
        AIFixture::SetUp();
        services.AIServices[QStringLiteral("OpenAI")] = QStringLiteral("sk-retrieval-0123456789");
        services.AvailableServices = {{QStringLiteral("OpenAI"), 0}};
        engine = std::make_unique<TAIEngine>(services, clock);
        engine->client().setBaseUrl(TAIClient::aiOpenAI, QUrl(server.base() + QStringLiteral("/v1")));
        engine->AILastModel = QStringLiteral("OpenAI\tgpt-4o-mini");
        // The engine runs with no view attached, as these tests open no window.
        engine->setView(nullptr);
    }
    // The engine is released before the base fixture is torn down, while the server and clock
    // members still exist.
    void TearDown() override {
        engine.reset();
        AIFixture::TearDown();
    }
    VirtualClock clock;
    FakeLlmServer server;
    TAIServiceList services;
    std::unique_ptr<TAIEngine> engine;
};

TEST_F(AiRunTest, EveryBlockIsSentWithTheInstructionAndTheRepliesAreRead) {
    QStringList blocks{" \n<1>\nalpha", " \n<2>\nbeta"};
    QStringList users;
    server.onRequest = [&](const FakeLlmServer::Request& r) {
        users << AiUserOf(r);
        // The request has just been added to users, so a size of 1 means the first block. The
        // second reply has a line without a number to show that such lines are passed over later.
        server.plan.push_front({200, FakeLlmServer::Chat(users.size() == 1 ? "<1>" : "Doc 2\nnothing here")});
    };
    const RunOutcome o = AiRetrieval::Run(*engine, blocks, "mentioning a letter\nof the alphabet");
    ASSERT_TRUE(o.finished);
    ASSERT_EQ(users.size(), 2);
    EXPECT_TRUE(users[0].contains(ConditionLine("mentioning a letter\nof the alphabet") + "\n\nDo not explain or comment"));
    // Neither block contains a unit 27, so this mark can come only from the instruction sent along
    // with the block.
    EXPECT_TRUE(users[0].contains("<27>"));
    EXPECT_TRUE(users[0].contains("<1>\nalpha"));
    EXPECT_TRUE(users[1].contains("<2>\nbeta"));
    QStringList numbers;
    for (const QString& l : o.lines)
        if (GetNumber(l) > 0) numbers << QString::number(GetNumber(l));
    // The lines of both replies end up in one list, in the order the blocks were sent. "nothing
    // here" gives -1 and is filtered out.
    EXPECT_EQ(numbers, (QStringList{"1", "2"}));
}

TEST_F(AiRunTest, AFailedRunGivesNoReplyLines) {
    server.onRequest = [&](const FakeLlmServer::Request&) {
        // A refused key ends the run: it is reported as not finished and gives no lines, so a
        // caller has to check finished before taking an empty list for "no hits".
        server.plan.push_front({401, "{\"error\":{\"message\":\"bad key\"}}"});
    };
    const RunOutcome o = AiRetrieval::Run(*engine, {" \n<1>\nalpha"}, "anything");
    EXPECT_FALSE(o.finished);
    EXPECT_TRUE(o.lines.isEmpty());
    // Nothing to send: no request at all.
    const int before = int(server.requests.size());
    // An empty block list also counts as not finished. The request count is compared with the one
    // taken just before because the failed run above has already reached the server.
    EXPECT_FALSE(AiRetrieval::Run(*engine, {}, "anything").finished);
    EXPECT_EQ(int(server.requests.size()), before);
}

}  // namespace

}  // namespace ai_retrieval_test
