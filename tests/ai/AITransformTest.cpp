// Text transformation and extraction against the scripted server: the values read from answers,
// the numbered answers read back (a number this run did not send is reported and dropped), the
// blocks, and whole runs stored into the case table through the data module, with their undo and
// a run that fails halfway kept or dropped as the user chooses.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include "AITestSupport.h"
#include "ai/AITransform.h"
#include "core/DataModuleFixture.h"

namespace ai_transform_test {

namespace {

using namespace AITransform;

// Checks the transformation helpers one by one, then drives whole runs through a TAIEngine pointed
// at a local FakeLlmServer. In those runs a four-record table is cut into blocks, the onRequest
// handler queues a reply to the request being handled, and the answers read back go through
// StoreAnswers and, in one test, UndoStore. The record number ties the steps together: it is the
// <n> mark in a block, the number found in the request and the key in byRecord. The target
// variable has to be created with AddOrReplaceVariable before answers are stored. The KMisc
// settings are shared by the whole process, so the fixture sets them before a test and resets them
// after it.
struct IntCase {
    const char* text;
    std::optional<int> value;
};

TEST(TransformValues, IntegersAndDecimalsAreReadFromAnswers) {
    // A comma between digits is skipped as a thousands separator, while the comma in "7, or 8"
    // ends the number. Reading stops at a decimal point, so "-3.5" gives -3 and is not rounded to
    // -4. A minus sign counts even straight after a letter, and a value too large for an int gives
    // no value instead of a wrapped one.
    const IntCase ints[] = {{"1,250 items", 1250}, {"-3.5", -3},    {"about 7, or 8", 7}, {"none", std::nullopt},
                            {"a-12b", -12},        {"99999999999", std::nullopt}, {"", std::nullopt}};
    for (const IntCase& c : ints) EXPECT_EQ(FirstInteger(QString::fromUtf8(c.text)), c.value) << c.text;
    EXPECT_EQ(FirstDouble("-3.5"), -3.5);
    EXPECT_EQ(FirstDouble("1,250 items"), 1.0) << "a comma ends a decimal number";
    // The full stop that closes the sentence is not taken as part of the number.
    EXPECT_EQ(FirstDouble("score: 4.25."), 4.25);
    EXPECT_EQ(FirstDouble("no number"), std::nullopt);
}

TEST(TransformValues, LongerLabelsAreTriedFirstAndAWholeMatchWins) {
    // Blank lines and the carriage return are dropped here; a "\r" left on "Very positive" would
    // keep it from matching an answer.
    const QStringList labels = LabelsOf("Positive\n\nVery positive\r\nNegative\n");
    ASSERT_EQ(labels, (QStringList{"Positive", "Very positive", "Negative"}));
    // The result is the label's position counted from 1, with 0 for no match. Case is ignored.
    EXPECT_EQ(MatchLabel(labels, "positive"), 1);
    // This answer contains both "positive" and "very positive". Trying labels in list order would
    // give 1; trying the longer one first gives 2.
    EXPECT_EQ(MatchLabel(labels, "It is very positive"), 2);
    EXPECT_EQ(MatchLabel(labels, "rather NEGATIVE overall"), 3);
    EXPECT_EQ(MatchLabel(labels, "neutral"), 0);
}

TEST(TransformValues, TheFieldTypeFollowsTheTaskAndTheWidestAnswer) {
    EXPECT_EQ(TypeDefinition("String", 40), "NVARCHAR,40");
    // The same task type gives a document field once the widest answer is too long for a string
    // field, so the width has to be measured before the variable is created.
    EXPECT_EQ(TypeDefinition("STRING", 1202), kDocumentDefinition);
    // A nominal variable holds the number of the matched label, hence an integer field whatever
    // the width.
    EXPECT_EQ(TypeDefinition("Nominal", 3), "Integer,4,NULL");
    EXPECT_EQ(TypeDefinition("whole number", 3), "Integer,4,NULL");
    EXPECT_EQ(TypeDefinition("Decimal", 3), "Double,10,2,NULL");
    EXPECT_EQ(TypeDefinition("DOCUMENT", 3), kDocumentDefinition);
    // The expected 1202 is two more than the 1200 letters, which matches the two blanks that
    // follow them.
    EXPECT_EQ(MaxAnswerWidth({"<1> abc", "  <2>" + QString(1200, u'x') + "  ", "no mark"}), 1202);
    // The line has seven characters but no numbered mark, so its own length is not what comes
    // back.
    EXPECT_EQ(MaxAnswerWidth({"nothing"}), 3);
}

TEST(TransformAnswers, OnlyRecordsSentAreTakenAndEverythingElseIsReported) {
    const QStringList lines{"Here are the results:", "<1> Good", "<7>", "first line", "second line",
                            "<99> stray",            "<x> not a number",  "<1> again", "<3>   spaced  "};
    // The second argument lists the records sent. Records 1, 3 and 7 can receive answers; 99
    // cannot, although its line is well formed.
    const Answers a = ReadAnswers(lines, {1, 3, 7});
    EXPECT_EQ(a.byRecord.value(1), "again");
    // An answer may start on the line after its mark. Lines added that way each end with a line
    // feed, the last one included, while the one-line answer of record 3 is simply trimmed.
    EXPECT_EQ(a.byRecord.value(7), "first line\nsecond line\n");
    EXPECT_EQ(a.byRecord.value(3), "spaced");
    EXPECT_FALSE(a.byRecord.contains(99));
    EXPECT_EQ(a.byRecord.size(), 3);
    EXPECT_TRUE(a.problems.contains("Record 99 was not sent in this run; its answer was left out."));
    EXPECT_TRUE(a.problems.contains("Record 1 was answered twice; the last answer was kept."));
    EXPECT_TRUE(a.problems.contains("Text before the first numbered answer belongs to no case; it was left out."));
    // "<x>" is no number: its line belongs to the answer before it (record 99, dropped).
    EXPECT_EQ(a.problems.size(), 3);
}

TEST(TransformBlocksTest, BlocksFollowTheirLimits) {
    // An entry takes 46 characters: "<1>" and a line feed, 40 letters, then two line feeds. Two
    // entries make 92, and a third would pass the limit of 100, so case 3 opens the second block
    // and the empty case 4 joins it.
    QVector<Case> cases{{1, QString(40, u'a')}, {2, QString(40, u'b')}, {3, QString(40, u'c')}, {4, QString()}};
    const QStringList t = TransformBlocks(cases, 100);
    ASSERT_EQ(t.size(), 2);
    EXPECT_TRUE(t[0].startsWith("<1>\n" + QString(40, u'a') + "\n\n<2>\n"));
    EXPECT_TRUE(t[1].startsWith("<3>\n"));
    EXPECT_TRUE(t[1].contains("<4>\n")) << "a case without text keeps its numbered entry";
    // One case longer than the block size still goes, alone.
    EXPECT_EQ(TransformBlocks({{1, QString(500, u'x')}, {2, "y"}}, 100).size(), 2);
    // Extraction: a document over 15,000 characters closes the block it joins.
    const QStringList e = ExtractionBlocks({{1, "short"}, {2, QString(15001, u'z')}, {3, "after"}});
    // Document 2 goes into the block that already holds "short" and closes it, which leaves
    // "after" to start a new one.
    ASSERT_EQ(e.size(), 2);
    EXPECT_TRUE(e[0].contains("<2>\n"));
    EXPECT_TRUE(e[1].startsWith("<3>\nafter"));
}

TEST(TransformPrompts, ExtractionAndSummaryInstructions) {
    const QString extract = ExtractionInstruction(false, "the complaints");
    EXPECT_TRUE(extract.contains("Please extract from those documents the complaints.\n"));
    EXPECT_TRUE(extract.endsWith("example::\n\n<n>\nthe extracted text"));
    // A topic made of blanks counts as no topic, so the " on " clause is left out altogether.
    EXPECT_FALSE(ExtractionInstruction(true, "  ").contains(" on "));
    // The topic is trimmed, yet the expected text has two blanks before "on". The check pins the
    // exact wording sent to the model, so changing that spacing breaks it.
    EXPECT_TRUE(ExtractionInstruction(true, " prices paid ").contains("summary  on prices paid.\n"));
    EXPECT_EQ(InsertQuestion("a $question$ b $QUESTION$", "Q?"), "a Q? b Q?");
}

// --- Whole runs on a case table ------------------------------------------------------------------

QString UserOf(const FakeLlmServer::Request& r) {
    // The user text is taken from the last message, which passes over a system message placed
    // before it.
    const QJsonArray messages = QJsonDocument::fromJson(r.body).object().value(QStringLiteral("messages")).toArray();
    return messages.last().toObject().value(QStringLiteral("content")).toString();
}

QList<qint64> NumbersSent(const FakeLlmServer::Request& r) {
    QList<qint64> out;
    // MultilineOption lets ^ and $ match at line ends; without it a mark inside the text would not
    // be found. The mark must fill its line, so a number quoted within a sentence is not counted
    // as a case.
    static const QRegularExpression line(QStringLiteral("^<(\\d+)>$"), QRegularExpression::MultilineOption);
    auto it = line.globalMatch(UserOf(r));
    while (it.hasNext()) out << it.next().captured(1).toLongLong();
    return out;
}

StoreRequest Store(const QString& variable, const QString& type, const QStringList& labels) {
    StoreRequest r;
    r.variable = variable;
    r.variableType = type;
    r.labels = labels;
    return r;
}

class TransformRunTest : public kvtest::DataModuleTest {
protected:
    // The base set-up comes first because path() and dm are used right after it. The temporary
    // folder, log and ini paths are then moved under path(), so a run writes there and not in the
    // user's own files.
    void SetUp() override {
        DataModuleTest::SetUp();
        KMisc::TempPath = path(QStringLiteral("work")) + u'/';
        QDir().mkpath(KMisc::TempPath);
        KMisc::AILogFile = path(QStringLiteral("AI.Log"));
        KMisc::HalvernIni = path(QStringLiteral("shared.ini"));
        KMisc::Inifilename = path(QStringLiteral("user.ini"));
        KMisc::StopRequested = false;
        ASSERT_TRUE(dm->OpenSupDB());
        makeCases(QStringLiteral("R3C_N0,CHAR,10;REVIEW,NVARCHAR,60;SCORE,INTEGER,4,NULL"),
                  {{"K1", "It is very positive", 5}, {"K2", "1,250 items arrived", 6}, {"K3", "Just fine", 7},
                   {"K4", "Broken on arrival", 8}});
        services.AIServices[QStringLiteral("OpenAI")] = QStringLiteral("sk-transform-0123456789");
        services.AvailableServices = {{QStringLiteral("OpenAI"), 0}};
        engine = std::make_unique<TAIEngine>(services, clock);
        // Requests for the OpenAI service go to the local server from here on, so the tests need
        // no network.
        engine->client().setBaseUrl(TAIClient::aiOpenAI, QUrl(server.base() + QStringLiteral("/v1")));
        // Service and model are separated by a tab, and the service part is the same name used as
        // key in AIServices.
        engine->AILastModel = QStringLiteral("OpenAI\tgpt-4o-mini");
        // Each request is answered from the numbers it sent, plus a line for a record never sent.
        server.onRequest = [this](const FakeLlmServer::Request& r) {
            ++requests;
            // The counter is raised before this comparison, so failAt counts requests from 1 and
            // its default of 0 never matches.
            if (failAt == requests) {
                // The reply is put at the front of the plan so that it answers the request now
                // being handled, ahead of anything already queued.
                server.plan.push_front({503, "{\"error\":\"busy\"}"});
                return;
            }
            QStringList lines;
            for (qint64 n : NumbersSent(r)) lines << u'<' + QString::number(n) + QStringLiteral("> ") + reply.value(n);
            lines << QStringLiteral("<42> stray answer");
            server.plan.push_front({200, FakeLlmServer::Chat(lines.join(u'\n'))});
        };
    }
    // The engine is destroyed first, while the clock, the service list and the data module still
    // exist.
    void TearDown() override {
        engine.reset();
        KMisc::StopRequested = false;
        KMisc::ResetFolders();
        DataModuleTest::TearDown();
    }

    // Cases are identified by their record number in the table, which is also the number sent to
    // the model. The walk leaves the table at its end, so a test that needs a given record must go
    // to it again.
    QVector<Case> cases() {
        QVector<Case> out;
        for (dm->Table1.First(); !dm->Table1.Eof(); dm->Table1.Next())
            out.push_back({qint64(dm->Table1.AdsGetRecordNum()), dm->Table1.FieldByName("REVIEW")->AsString().trimmed()});
        return out;
    }
    // Values are compared as text, which lets an empty integer field show as "" and stay distinct
    // from a stored 0.
    QStringList column(const QString& field) {
        QStringList out;
        for (dm->Table1.First(); !dm->Table1.Eof(); dm->Table1.Next())
            out << dm->Table1.FieldByName(field)->AsString().trimmed();
        return out;
    }
    // With a block size of 10000 the four short reviews travel in one request. With 30, the first
    // two reviews of 19 characters each cannot share a block, so the run needs several requests.
    RunRequest request(int blockSize) {
        RunRequest r;
        r.cases = cases();
        r.blocks = TransformBlocks(r.cases, blockSize);
        r.systemPrompt = QStringLiteral("You rate reviews.");
        r.userPrompt = QStringLiteral("For each document, give a number.");
        r.ruleType = 100;
        r.ruleName = QStringLiteral("Custom");
        return r;
    }

    VirtualClock clock;
    FakeLlmServer server;
    TAIServiceList services;
    std::unique_ptr<TAIEngine> engine;
    int requests = 0, failAt = 0;
    // Keyed by record number and picked to cover the conversions: 1 and 4 carry a label but no
    // number, 2 has a thousands separator and 3 is a negative decimal.
    QHash<qint64, QString> reply{{1, "It is very positive"}, {2, "1,250 items"}, {3, "-3.5"}, {4, "Positive"}};
};

TEST_F(TransformRunTest, IntegerAnswersAreStoredForTheCasesSentOnlyAndUndone) {
    RunOutcome o = AITransform::Run(*engine, request(10000), {});
    ASSERT_TRUE(o.finished);
    ASSERT_TRUE(o.kept);
    EXPECT_TRUE(o.answers.problems.contains("Record 42 was not sent in this run; its answer was left out."));
    QString name = QStringLiteral("RATING");
    ASSERT_EQ(dm->AddOrReplaceVariable(QString(), name, TypeDefinition("INTEGER", MaxAnswerWidth(o.answerLines))), 0);
    const StoreRecord rec = StoreAnswers(*dm, Store(name, "INTEGER", {}), o.answers);
    // Answers 1 and 4 hold no number, so their fields stay empty and are not set to 0.
    EXPECT_EQ(column(name), (QStringList{"", "1250", "-3", ""}));
    // The store record has an entry for all four answered cases, including the two whose value is
    // empty.
    EXPECT_EQ(rec.values.size(), 4);
    EXPECT_EQ(dm->Table1.AdsGetRecordCount(false), 4u) << "the stray number added no case";
    // A later edit of case 2 stands; the others go back.
    dm->Table1.AdsGotoRecord(2);
    dm->Table1.Edit();
    dm->Table1.FieldByName(name)->SetAsInteger(77);
    dm->Table1.Post();
    // The undo compares the present value with the one stored: case 2 now holds 77 and not 1250,
    // so it is skipped. Cases 1, 3 and 4 are counted, even though 1 and 4 were empty all along.
    EXPECT_EQ(UndoStore(*dm, rec), 3) << "every value still as the store left it";
    EXPECT_EQ(column(name), (QStringList{"", "77", "", ""}));
}

TEST_F(TransformRunTest, NominalAndDecimalAnswers) {
    RunOutcome o = AITransform::Run(*engine, request(10000), {});
    ASSERT_TRUE(o.kept);
    QString nominal = QStringLiteral("TONE");
    ASSERT_EQ(dm->AddOrReplaceVariable(QString(), nominal, TypeDefinition("Nominal", 3)), 0);
    StoreAnswers(*dm, Store(nominal, "Nominal", LabelsOf("Positive\nVery positive")), o.answers);
    // "It is very positive" matches label 2 and "Positive" label 1. The answers of cases 2 and 3
    // match none, and the 0 from MatchLabel is stored as an empty field.
    EXPECT_EQ(column(nominal), (QStringList{"2", "", "", "1"}));
    // The labels were saved with the variable by the store, so the value 2 can be shown as its
    // text.
    EXPECT_EQ(KMisc::SortValueOrLabel(nominal, "2"), "Very positive");
    QString decimal = QStringLiteral("AMOUNT");
    ASSERT_EQ(dm->AddOrReplaceVariable(QString(), decimal, TypeDefinition("Decimal", 3)), 0);
    StoreAnswers(*dm, Store(decimal, "Decimal", {}), o.answers);
    dm->Table1.AdsGotoRecord(3);
    EXPECT_DOUBLE_EQ(dm->Table1.FieldByName(decimal)->AsFloat(), -3.5);
    dm->Table1.AdsGotoRecord(2);
    // The same answer gives 1250 in an integer variable and 1.0 here, because a decimal number
    // ends at the comma.
    EXPECT_DOUBLE_EQ(dm->Table1.FieldByName(decimal)->AsFloat(), 1.0);
}

TEST_F(TransformRunTest, ARunStoppedHalfwayKeepsOrDropsItsAnswersAsTheUserChooses) {
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep);
        // Without this reset the second pass would go on counting from the first, and failAt would
        // no longer fall on its second block.
        requests = 0;
        failAt = 2;  // the second block is refused and the retry answered "No"
        int asked = 0;
        // The callback is how the run asks whether to keep a partial result; its return value ends
        // up in o.kept.
        RunOutcome o = AITransform::Run(*engine, request(30), [&] {
            ++asked;
            return keep;
        });
        EXPECT_FALSE(o.finished);
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(o.kept, keep);
        EXPECT_TRUE(o.answerLines.contains("<1> It is very positive")) << "the answer file is read either way";
        if (keep) {
            // The first block was answered before the failure, so record 1 is there. The stray
            // record 42 in the same reply is still left out.
            EXPECT_EQ(o.answers.byRecord.keys(), (QList<qint64>{1})) << "only the answered block";
        } else {
            EXPECT_TRUE(o.answers.byRecord.isEmpty());
            EXPECT_TRUE(QFile::exists(TAIEngine::ResponseFile())) << "declining deletes nothing";
        }
    }
}

}  // namespace

}  // namespace ai_transform_test
