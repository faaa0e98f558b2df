// The request engine against a scripted server: answers, every failure status, waits on the
// virtual clock, multi-block runs, cancelling, the usage log and the Internet switch.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include "AITestSupport.h"

namespace {

using Delivery = FakeLlmServer::Delivery;

// The same key is stored for both engines, so one search for this text in a log or a message is
// enough to show whether the key leaked, whichever engine sent the request.
const QString kKey = QStringLiteral("sk-test-secret-0123456789");

// SetUp points the OpenAI and Claude addresses at the scripted server, and the engine gets its
// time from the virtual clock. A test scripts answers in server.plan, starts a request through ask
// or ExecuteMultiple, then reads what the engine, the recorded user interface, the clock and the
// log file hold. Tests that use another engine replace AILastModel, and sometimes the service
// list, before asking.
class AIEngineTest : public AIFixture {
protected:
    void SetUp() override {
        AIFixture::SetUp();
        services.AIServices[QStringLiteral("OpenAI")] = kKey;
        services.AIServices[QStringLiteral("Claude")] = kKey;
        services.AvailableServices = {{QStringLiteral("OpenAI"), 0}, {QStringLiteral("Claude"), 2}};
        engine = std::make_unique<TAIEngine>(services, clock);
        // Without these two redirections the requests would go to the public services instead of
        // the scripted server, and server.requests would stay empty.
        engine->client().setBaseUrl(TAIClient::aiOpenAI, QUrl(server.base() + QStringLiteral("/v1")));
        engine->client().setBaseUrl(TAIClient::aiClaude, QUrl(server.base() + QStringLiteral("/v1")));
        // Engine name and model name, separated by a tab. With no project model in force this is
        // what the next request uses, so a test changes engine by assigning this one string.
        engine->AILastModel = QStringLiteral("OpenAI\tgpt-4o-mini");
    }
    void TearDown() override {
        // The engine goes first, while the fixture's own environment and the objects the engine
        // was built from still exist.
        engine.reset();
        AIFixture::TearDown();
    }
    // One request with rule type 2 (the caller reads the answer).
    void ask(int rule = 2) {
        // Prepare has to come before the texts are set, because it starts a new request: texts
        // left by an earlier one do not carry over into it.
        engine->Prepare();
        engine->UserTxt = QStringLiteral("Name the colour.");
        engine->DataTxt = QStringLiteral("The sky is blue.");
        engine->Execute(rule, QStringLiteral("Generic"));
        // Results are read right after ask returns, so the request must have ended by then,
        // including any retries, countdowns and rate-limit waits inside it.
        engine->Wait();
    }
    // Covers the messages recorded in ui.messages; those the engine shows the plain way land in
    // ui.plain and are checked there.
    QStringList messageTexts() const {
        QStringList out;
        for (const auto& m : ui.messages) out << m.message;
        return out;
    }
    // Writes the numbered block files a multi-block run reads, counted from 1. The blank line
    // after the tag is deliberate: it gives the run something to fold. Each QFile is closed at the
    // end of its loop pass, so the text is on disk before the engine opens it.
    void writeBlocks(int n) {
        for (int p = 1; p <= n; ++p) {
            QFile f(TAIEngine::BlockFile(p));
            // A failed ASSERT leaves this helper but not the test that called it: the test is
            // marked as failed and still runs on with the blocks written so far.
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QStringLiteral("<%1>\r\n\r\nblock %1 text\r\n").arg(p).toUtf8());
        }
    }

    ScriptedUi ui;
    // Sleeps are recorded rather than waited for. clock.count(ms) gives how many sleeps had
    // exactly that length, which is how the tests tell the 1000 ms countdown, the 500 ms
    // rate-limit slices and the pause between blocks apart.
    VirtualClock clock;
    // Requests take the entries of plan in the order they were pushed, and each is kept in
    // requests. That list grows over a whole test, so a loop either clears it every round or
    // compares with the size it had before.
    FakeLlmServer server;
    TAIServiceList services;
    // Declared last, so it would also be destroyed first, before the clock and services it was
    // built from.
    std::unique_ptr<TAIEngine> engine;
};

TEST_F(AIEngineTest, OneRequestAnswersCountsAndLogsOneLineWithoutTheKey) {
    server.plan.push_back({200, FakeLlmServer::Chat(QStringLiteral("Blue.\nClear sky."), 120, 30)});
    ask();
    ASSERT_EQ(server.requests.size(), 1);
    const auto& r = server.requests[0];
    EXPECT_EQ(r.path, "/v1/chat/completions");
    EXPECT_EQ(r.headers.value("authorization"), "Bearer " + kKey.toUtf8());
    const QJsonObject body = QJsonDocument::fromJson(r.body).object();
    EXPECT_EQ(body.value(QStringLiteral("model")).toString(), QStringLiteral("gpt-4o-mini"));
    // The last message is the user's: the instruction, an empty line, then the data, joined with
    // CR LF pairs.
    EXPECT_EQ(body.value(QStringLiteral("messages")).toArray().last().toObject().value(QStringLiteral("content")).toString(),
              QStringLiteral("Name the colour.\r\n\r\nThe sky is blue."));
    EXPECT_TRUE(engine->AIComplete);
    // The answer text is split at its line feed, giving one list entry per line.
    EXPECT_EQ(engine->AIResponse, (QStringList{QStringLiteral("Blue."), QStringLiteral("Clear sky.")}));
    EXPECT_EQ(engine->AIPromptTokens, 120);
    EXPECT_EQ(engine->AICompletionTOkens, 30);
    // The request asked for gpt-4o-mini, yet AIModel holds the name given in the answer, and the
    // log's MODEL column shows that one too. The cost below still follows the rates of the model
    // asked for: 120 prompt tokens give 0.000018 dollars and 30 completion tokens another
    // 0.000018, 0.000036 together.
    EXPECT_EQ(engine->AIModel, QStringLiteral("gpt-4o-2024"));
    // gpt-4o-mini: 0.15 and 0.6 dollars per million tokens.
    EXPECT_NEAR(engine->AISessionCost, 120 * 0.15 / 1e6 + 30 * 0.6 / 1e6, 1e-12);
    const QStringList log = logLines();
    // The first logged request creates the file with its header, so one request makes two lines.
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[0], QStringLiteral("PROJECT\tDATE\tENGINE\tMODEL\tRULE\tPROMPT\tCOMPLETION\tTOKENS\tTIME\tESTIMATE\tCOST"));
    const QStringList f = log[1].split(u'\t');
    ASSERT_EQ(f.size(), 11);
    EXPECT_EQ(f[0], QStringLiteral("Study"));
    EXPECT_EQ(f[2], QStringLiteral("OpenAI"));
    EXPECT_EQ(f[3], QStringLiteral("gpt-4o-2024"));
    EXPECT_EQ(f[4], QStringLiteral("Generic"));
    // Columns 5 to 7 are PROMPT, COMPLETION and TOKENS, the last being the sum 120 + 30 = 150.
    // Later tests read the same three columns.
    EXPECT_EQ(f.mid(5, 3), (QStringList{QStringLiteral("120"), QStringLiteral("30"), QStringLiteral("150")}));
    // The whole file is searched, not just the columns checked above, so a key written into any
    // field would fail here.
    EXPECT_FALSE(QString::fromUtf8(readFile(KMisc::AILogFile)).contains(kKey));
}

// The rule number decides where an answer is delivered: 10 hands the text to the view, 7 opens a
// message that starts with the rule number and two carriage returns, and 101 appends the text to
// the response file with CR LF at its end.
TEST_F(AIEngineTest, AnswersOfRuleTypesGoWhereTheyBelong) {
    RecordingView view(*engine);
    engine->setView(&view);
    server.plan.push_back({200, FakeLlmServer::Chat(QStringLiteral("shown"))});
    ask(10);
    EXPECT_EQ(view.texts, QStringList{QStringLiteral("shown")});
    ASSERT_FALSE(view.infos.isEmpty());
    EXPECT_TRUE(view.infos.last().startsWith(QStringLiteral("MODEL: OpenAI - gpt-4o-2024    TOKENS prompt: 11")));

    server.plan.push_back({200, FakeLlmServer::Chat(QStringLiteral("into the message window"))});
    ask(7);
    EXPECT_TRUE(messageTexts().contains(QStringLiteral("7\r\rinto the message window")));

    server.plan.push_back({200, FakeLlmServer::Chat(QStringLiteral("appended"))});
    ask(101);
    EXPECT_EQ(readFile(TAIEngine::ResponseFile()), QByteArray("appended\r\n"));
}

TEST_F(AIEngineTest, PromptLinesFollowTheProjectOptions) {
    struct Case {
        const char *role, *about, *language;
        const char *system, *user;
    };
    // The first row passes the length test for both texts and names a language other than English,
    // so it yields all three lines. In the second, "short" has exactly 5 characters, the longest
    // length that is still ignored, and "tiny" has 4.
    const Case cases[] = {
        {"sociologist", "interviews of nurses", "French", "You are sociologist",
         "The data consist of interviews of nurses\nPlease answer in French"},
        {"short", "tiny", "English", "", ""},  // 5 characters or fewer add nothing; English adds nothing
        {"", "", "", "", ""},
    };
    for (const Case& c : cases) {
        KMisc::SetLpjOption(QStringLiteral("GenAI"), QStringLiteral("Role"), c.role);
        KMisc::SetLpjOption(QStringLiteral("GenAI"), QStringLiteral("About"), c.about);
        KMisc::SetLpjOption(QStringLiteral("GenAI"), QStringLiteral("Language"), c.language);
        // The empty results expected in the second and third rows hold only because the lines
        // built for the row before are gone by the time AddTopic and AddLanguage run.
        engine->Prepare();
        engine->AddTopic();
        engine->AddLanguage();
        EXPECT_EQ(engine->SystemTxt, QString::fromUtf8(c.system)) << c.role;
        EXPECT_EQ(engine->UserTxt, QString::fromUtf8(c.user)) << c.role;
    }
    // "$LANG$" becomes the project language, English when it has none.
    server.plan.push_back({200, FakeLlmServer::Chat(QStringLiteral("ok"))});
    engine->Prepare();
    // The marker is written in lower case here, so the replacement must ignore case. The last row
    // of the table left the project language empty, which is why English is put in.
    engine->UserTxt = QStringLiteral("Answer in $lang$.");
    engine->Execute(2, QStringLiteral("Generic"));
    engine->Wait();
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_TRUE(server.requests[0].body.contains("Answer in English."));
}

// These statuses end the request at once: a message without a yes/no choice, StopRequested set, no
// second attempt. The status without a text of its own takes the other route, the plain message
// carrying its number.
TEST_F(AIEngineTest, StoppingStatusesShowTheirMessageAndLogNothing) {
    struct Case {
        int status;
        QString message;
        bool plain;
    };
    // The server's body is part of the message for 400 alone; there the key is replaced by eight
    // asterisks. The 401 row receives the same body and shows a fixed text.
    const Case cases[] = {
        {400, QStringLiteral("Bad request!\n\n{\"error\":\"bad ********\"}"), false},
        {401, QStringLiteral("Authorization failure! Check API Key."), false},
        {403, QStringLiteral("Forbidden! Verify your API key or account permission."), false},
        {404, QStringLiteral("Not found!"), false},
        {409, QStringLiteral("A Conflict occurs"), false},
        {413, QStringLiteral("The request exceeds the maximum size"), false},
        {402, QStringLiteral("Unhandled server response #402"), true},
    };
    for (const Case& c : cases) {
        // Each round expects exactly one message, so those of the round before must go first.
        ui.messages.clear();
        ui.plain.clear();
        // The 400 answer echoes the key: the message never shows it.
        server.plan.push_back({c.status, "{\"error\":\"bad " + kKey.toUtf8() + "\"}"});
        ask();
        EXPECT_TRUE(KMisc::StopRequested) << c.status;
        EXPECT_FALSE(engine->AIComplete) << c.status;
        EXPECT_FALSE(engine->AIBusy) << c.status;
        if (c.plain) {
            ASSERT_EQ(ui.plain.size(), 1u);
            EXPECT_EQ(ui.plain[0], c.message);
        } else {
            ASSERT_EQ(ui.messages.size(), 1u) << c.status;
            EXPECT_EQ(ui.messages[0].message, c.message);
            EXPECT_FALSE(ui.messages[0].yesNo);
        }
    }
    // Seven cases, seven requests: none of these statuses was tried again.
    EXPECT_EQ(server.requests.size(), 7);
    EXPECT_FALSE(QFile::exists(KMisc::AILogFile));
}

// For these statuses the user is asked first. Yes starts a countdown of one-second sleeps and then
// sends the same request again; No sets StopRequested.
TEST_F(AIEngineTest, RetryStatusesAskThenCountDownAndSendAgain) {
    struct Case {
        int status;
        Delivery delivery;
        QString question;
    };
    // The countdown phrase follows every question, even those that already ask about retrying, so
    // the 502, 503 and 504 texts ask twice.
    const QString tail = QStringLiteral(" Do you want to retry in 5 seconds?");
    const Case cases[] = {
        {500, Delivery::Whole, QStringLiteral("Internal Server Error!") + tail},
        {502, Delivery::Whole, QStringLiteral("Temporary server issue! Do you want to retry?") + tail},
        {503, Delivery::Whole, QStringLiteral("Server Unavailable! Do you want to retry?") + tail},
        {504, Delivery::Whole, QStringLiteral("Gateway timeout! Do you want to retry?") + tail},
        {529, Delivery::Whole, QStringLiteral("Rate of requests exceeded! Wait!") + tail},
        // A 200 whose body is no answer, and one cut short, count as a bad gateway.
        {200, Delivery::Whole, QStringLiteral("Temporary server issue! Do you want to retry?") + tail},
        {200, Delivery::Broken, QStringLiteral("Temporary server issue! Do you want to retry?") + tail},
    };
    for (const Case& c : cases) {
        server.requests.clear();
        ui.messages.clear();
        clock.sleeps.clear();
        // One Yes for one question. The answer is used up by it, which is why the 503 request
        // after the loop, with nothing queued, is treated as a No.
        ui.answers = {UiServices::mrYes};
        // The two rows with status 200 fail in different ways. The Broken one has a complete,
        // valid answer that is cut during delivery; the Whole one arrives entirely but its JSON
        // ends in the middle. The remaining rows carry a small error object.
        const QByteArray body = c.status == 200 ? (c.delivery == Delivery::Broken ? FakeLlmServer::Chat(QStringLiteral("half"))
                                                                                   : QByteArray("{\"choices\": [ {"))
                                                : QByteArray("{\"error\":\"busy\"}");
        server.plan.push_back({c.status, body, c.delivery});
        server.plan.push_back({200, FakeLlmServer::Chat(QStringLiteral("second time"))});
        ask();
        ASSERT_EQ(ui.messages.size(), 1u) << c.status;
        EXPECT_EQ(ui.messages[0].message, c.question);
        EXPECT_EQ(server.requests.size(), 2) << c.status;
        EXPECT_EQ(clock.count(1000), 5) << c.status;  // the countdown 5 to 1
        EXPECT_EQ(engine->AIResponse, QStringList{QStringLiteral("second time")}) << c.status;
    }
    // "No" stops without sending again.
    server.requests.clear();
    ui.messages.clear();
    server.plan.push_back({503, "{}"});
    ask();
    EXPECT_EQ(server.requests.size(), 1);
    EXPECT_TRUE(KMisc::StopRequested);
}

// A request without any reply has no HTTP status, so it is handled as status 0. The text between
// the checked beginning and end is left open. No answer is queued for the question, so the request
// stops there.
TEST_F(AIEngineTest, TimeOutIsStatusZeroWithItsQuestion) {
    // This limit runs in real time, unlike the sleeps on the virtual clock, so it is kept short
    // for a server that does not reply.
    TAIClient::TimeoutMs = 300;
    server.plan.push_back({200, {}, Delivery::Hang});
    ask();
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_TRUE(ui.messages[0].message.startsWith(QStringLiteral("The system took too long to respond. You can try again\n")));
    EXPECT_TRUE(ui.messages[0].message.endsWith(QStringLiteral("  - Select a smaller or faster model. Do you want to retry in 5 seconds?")));
    EXPECT_TRUE(KMisc::StopRequested);
    EXPECT_FALSE(engine->AIBusy);
}

// Taking the first piece for the whole answer would give incomplete JSON, which counts as a bad
// gateway and would raise the retry question instead of completing.
TEST_F(AIEngineTest, SlowAnswerInPiecesIsReadWhole) {
    server.plan.push_back({200, FakeLlmServer::Chat(QStringLiteral("arrived slowly")), Delivery::Slow, 40});
    ask();
    EXPECT_TRUE(engine->AIComplete);
    EXPECT_EQ(engine->AIResponse, QStringList{QStringLiteral("arrived slowly")});
}

// An answer larger than the bound is not read past it, whether it declares its length or not:
// the request stops with a message that says why, and nothing is logged. One within the bound,
// sent without a length, is read whole.
TEST_F(AIEngineTest, AnswersPastTheSizeBoundAreRefusedWithTheirReason) {
    // The bound is 65,536 bytes, and the "64 KB" in the expected message is this value. The large
    // answer has 204,800 characters of text. The fitting one has 61,440, which leaves 4,096 bytes
    // for the JSON around the text; raising it close to the bound would turn it into a refusal.
    TAIClient::MaxReplyBytes = 64 * 1024;
    const QByteArray big = FakeLlmServer::Chat(QString(200 * 1024, u'x'));
    const QByteArray fits = FakeLlmServer::Chat(QString(60 * 1024, u'y'));
    // The Huge row sends just the start of a JSON object, so its refusal has to come from the
    // declared length and not from the bytes received. The two rows with the big body go over the
    // bound while being read.
    const struct {
        const char* what;
        Delivery delivery;
        QByteArray body;
        bool refused;
    } cases[] = {
        {"no length, too much sent", Delivery::Unsized, big, true},
        {"a length past the bound", Delivery::Huge, "{\"choices\":[", true},
        {"declared length, too much sent", Delivery::Whole, big, true},
        {"no length, within the bound", Delivery::Unsized, fits, false},
    };
    for (const auto& c : cases) {
        ui.messages.clear();
        // A refused answer leaves this flag set. Clearing it makes the check further down prove
        // that this round set it, not the one before.
        KMisc::StopRequested = false;
        server.plan.push_back({200, c.body, c.delivery});
        ask();
        EXPECT_EQ(engine->AIComplete, !c.refused) << c.what;
        EXPECT_FALSE(engine->AIBusy) << c.what;
        if (c.refused) {
            ASSERT_EQ(ui.messages.size(), 1u) << c.what;
            EXPECT_TRUE(ui.messages[0].message.startsWith(
                QStringLiteral("The answer of the AI engine is larger than 64 KB and was not read.")))
                << ui.messages[0].message.toStdString();
            EXPECT_TRUE(KMisc::StopRequested) << c.what;
        } else {
            EXPECT_TRUE(ui.messages.empty()) << c.what;
            EXPECT_EQ(engine->AIResponse.join(QString()).size(), 60 * 1024) << c.what;
        }
    }
    // Only the last case was read and logged; the three refusals added no line.
    EXPECT_EQ(logLines().size(), 2) << "the header and the one answer read";
}

// On status 429 the OpenAI path looks in the answer for the time to wait, shows it in the gauge,
// sleeps in 500 ms slices and sends again without asking the user.
TEST_F(AIEngineTest, RateLimitOfOpenAIWaitsWhatTheAnswerSays) {
    struct Case {
        QByteArray body;
        int waitedSlices;  // 500 ms slices until the wait has passed
        int gaugeSeconds;
    };
    // The numbers fit the named time plus 2 seconds, with the loop ending on the first slice past
    // it. For 20s that is 22,000 ms: 44 slices just reach it, the 45th passes it. For 350ms it is
    // 2,350 ms, hence 5 slices and a gauge cut to 2 seconds. A text that merely says "later" gets
    // 5 seconds: 10 slices reach it, the 11th passes it.
    const Case cases[] = {
        {"{\"error\":{\"message\":\"Rate limit reached. Please try again in 20s. Visit the page.\"}}", 45, 22},
        {"{\"error\":{\"message\":\"Rate limit reached. Please try again in 350ms. Visit the page.\"}}", 5, 2},
        {"{\"error\":{\"message\":\"Too busy, retry later.\"}}", 11, 5},
    };
    for (const Case& c : cases) {
        server.requests.clear();
        clock.sleeps.clear();
        ui.gauges.clear();
        server.plan.push_back({429, c.body});
        server.plan.push_back({200, FakeLlmServer::Chat(QStringLiteral("after the wait"))});
        ask();
        EXPECT_EQ(server.requests.size(), 2);
        EXPECT_EQ(clock.count(500), c.waitedSlices) << c.body.constData();
        const QString label = QStringLiteral("Too many requests - Waiting for %1 seconds").arg(c.gaugeSeconds);
        // The gauge may show other texts as well, so it is enough that one of them is the waiting
        // label.
        EXPECT_TRUE(std::any_of(ui.gauges.begin(), ui.gauges.end(), [&](const auto& g) { return g.message == label; }))
            << c.body.constData();
        EXPECT_EQ(engine->AIResponse, QStringList{QStringLiteral("after the wait")});
    }
    // Without the phrase, "later" or "wait": "429a" and the answer, and a stop.
    server.requests.clear();
    server.plan.push_back({429, "{\"error\":\"quota exhausted\"}"});
    ask();
    // One request means there was no wait and no second attempt; the 429 is final here.
    EXPECT_EQ(server.requests.size(), 1);
    EXPECT_TRUE(KMisc::StopRequested);
    EXPECT_EQ(ui.messages.back().message, QStringLiteral("429a\t{\"error\":\"quota exhausted\"}"));
}

// For Claude the body of a 429 is not searched for a time. It is shown behind "429b" and a tab,
// the engine waits a fixed time, then sends again without a question.
TEST_F(AIEngineTest, RateLimitOfOtherEnginesWaitsTenSeconds) {
    engine->AILastModel = QStringLiteral("Claude\tDefault");
    server.plan.push_back({429, "{\"type\":\"error\"}"});
    server.plan.push_back({200, "{\"model\":\"claude-x\",\"content\":[{\"type\":\"text\",\"text\":\"hi\"}],"
                                "\"usage\":{\"input_tokens\":5,\"output_tokens\":0}}"});
    ask();
    EXPECT_EQ(ui.messages[0].message, QStringLiteral("429b\t{\"type\":\"error\"}"));
    // 20 slices of 500 ms make exactly 10 seconds; the loop needs one more to be past it.
    EXPECT_EQ(clock.count(500), 21);
    ASSERT_EQ(server.requests.size(), 2);
    EXPECT_EQ(server.requests[0].path, "/v1/messages");
    // Claude receives the key in a header of its own, without the "Bearer " prefix used for
    // OpenAI.
    EXPECT_EQ(server.requests[0].headers.value("x-api-key"), kKey.toUtf8());
    // Claude's completion of 0 takes the total, and the total becomes prompt + completion.
    EXPECT_EQ(engine->AICompletionTOkens, 5);
    // Traced with the answer above: 5 prompt tokens and 0 completion tokens give a total of 5, the
    // completion takes that 5, and the total is then formed again as 5 + 5 = 10.
    EXPECT_EQ(engine->AITotalTokens, 10);
}

TEST_F(AIEngineTest, PauseClimbsToThirtySecondsAndAsksOnce) {
    // Every answer is a rate limit: the pause climbs 5 000, 7 000, ... 29 000; the 14th answer
    // would pass 30 000, so it is not sent again and the question comes once.
    for (int i = 0; i < 20; ++i) server.plan.push_back({429, "{\"message\":\"Please try again in 1s. Thanks\"}"});
    std::vector<int> delays;
    // The delay is noted as each request reaches the server, so the list shows the pause in force
    // for that request, before its answer raises it again.
    server.onRequest = [&](const FakeLlmServer::Request&) { delays.push_back(engine->AIRequestDelay); };
    ui.answers = {UiServices::mrNo};
    ask();
    ASSERT_EQ(server.requests.size(), 14);
    // The first request still has the starting pause of 100. Then come 13 values, 5000 to 29000 in
    // steps of 2000, which makes the 14 requests counted above.
    std::vector<int> expected{100};
    for (int d = 5000; d <= 29000; d += 2000) expected.push_back(d);
    EXPECT_EQ(delays, expected);
    // The next step would be 31,000; the pause is held at 30,000 instead.
    EXPECT_EQ(engine->AIRequestDelay, 30000);
    EXPECT_TRUE(engine->AIDelayAsked);
    // Other messages may be recorded during the waits, so the question is counted by its exact
    // text. AIDelayAsked records that it has been put.
    int asked = 0;
    for (const auto& m : ui.messages)
        asked += m.message == QStringLiteral("Delay between requests is at 30 seconds. DO you want to stop?");
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(engine->AIBusy);
}

// A run sends one request per block file, pauses before every block but the first, appends each
// answer to the response file, deletes the block files and writes a single log line with the
// summed counts.
TEST_F(AIEngineTest, ThreeBlockRunIsPacedAppendsAndLogsOneSummedLine) {
    writeBlocks(3);
    for (int p = 1; p <= 3; ++p)
        server.plan.push_back({200, FakeLlmServer::Chat(QStringLiteral("<%1> answer").arg(p), 100 * p, 10 * p)});
    engine->Prepare();
    engine->UserTxt = QStringLiteral("Code each unit.");
    EXPECT_TRUE(engine->ExecuteMultiple(3, 100, QStringLiteral("Open-ended")));
    ASSERT_EQ(server.requests.size(), 3);
    for (int p = 1; p <= 3; ++p)
        EXPECT_TRUE(server.requests[p - 1].body.contains(QStringLiteral("block %1 text").arg(p).toUtf8())) << p;
    // Block 1's blank line is folded.
    EXPECT_TRUE(server.requests[0].body.contains("<1>\\r\\nblock 1"));
    // The 100 is the starting request delay, not the rule number passed to ExecuteMultiple,
    // although both have the same value.
    EXPECT_EQ(clock.count(100), 2);  // the pause before blocks 2 and 3
    EXPECT_EQ(readFile(TAIEngine::ResponseFile()), QByteArray("<1> answer\r\n<2> answer\r\n<3> answer\r\n"));
    for (int p = 1; p <= 3; ++p) EXPECT_FALSE(QFile::exists(TAIEngine::BlockFile(p)));
    const QStringList log = logLines();
    ASSERT_EQ(log.size(), 2);
    const QStringList f = log[1].split(u'\t');
    // 100 + 200 + 300 prompt tokens and 10 + 20 + 30 completion tokens, 660 together.
    EXPECT_EQ(f.mid(5, 3), (QStringList{QStringLiteral("600"), QStringLiteral("60"), QStringLiteral("660")}));
    // Column 9 is ESTIMATE. It is compared with the engine's own sum rather than a fixed number,
    // and must be above zero so that two empty values cannot pass as equal.
    EXPECT_EQ(f[9].toInt(), engine->MultipleEstimatedTokens);
    EXPECT_GT(f[9].toInt(), 0);
    EXPECT_FALSE(engine->AIMultipleMode);
    EXPECT_TRUE(engine->QueryInfo(true).contains(QStringLiteral("TOKENS prompt: 600    Response: 60    Total: 660")));
}

TEST_F(AIEngineTest, StopDuringARunLogsTheRunOnce) {
    writeBlocks(3);
    server.plan.push_back({200, FakeLlmServer::Chat(QStringLiteral("one"), 50, 5)});
    server.plan.push_back({200, {}, Delivery::Hang});
    // The Stop button while block 2 waits.
    ui.onProcessEvents = [&] {
        // Two recorded requests mean block 1 has been answered and block 2 is on its way. The flag
        // is set from inside the engine's event processing, as a button press would be, so the
        // waiting loop has to notice it itself.
        if (server.requests.size() == 2) KMisc::StopRequested = true;
    };
    engine->Prepare();
    EXPECT_FALSE(engine->ExecuteMultiple(3, 100, QStringLiteral("Open-ended")));
    EXPECT_EQ(server.requests.size(), 2);
    EXPECT_FALSE(engine->AIBusy);
    // The network side must be idle too; otherwise a late reply to the abandoned request could
    // still arrive.
    EXPECT_FALSE(engine->client().Busy());
    const QStringList log = logLines();
    ASSERT_EQ(log.size(), 2);
    // The interrupted block adds nothing: the line holds block 1's 50 and 5 and their sum.
    EXPECT_EQ(log[1].split(u'\t').mid(5, 3), (QStringList{QStringLiteral("50"), QStringLiteral("5"), QStringLiteral("55")}));
    // What was answered stays.
    EXPECT_EQ(readFile(TAIEngine::ResponseFile()), QByteArray("one\r\n"));
}

// Block 2 first fails with 500 and is sent again after a Yes. Its failed attempt must not add to
// the sums, nor add block 1's counts a second time.
TEST_F(AIEngineTest, RetriedBlockCountsOnlyItsAnswer) {
    writeBlocks(2);
    ui.answers = {UiServices::mrYes};
    server.plan.push_back({200, FakeLlmServer::Chat(QStringLiteral("one"), 100, 10)});
    server.plan.push_back({500, "{}"});
    server.plan.push_back({200, FakeLlmServer::Chat(QStringLiteral("two"), 200, 20)});
    EXPECT_TRUE(engine->ExecuteMultiple(2, 100, QStringLiteral("Open-ended")));
    EXPECT_EQ(server.requests.size(), 3);
    // 100 + 200. Adding the counts left from block 1 at the failed attempt would give 400.
    EXPECT_EQ(engine->MultiplePromptTokens, 300);
    EXPECT_EQ(engine->MultipleCompletionTokens, 30);
    EXPECT_EQ(readFile(TAIEngine::ResponseFile()), QByteArray("one\r\ntwo\r\n"));
}

TEST_F(AIEngineTest, CancelledRequestLogsNoCountsOfAnEarlierAnswer) {
    server.plan.push_back({200, FakeLlmServer::Chat(QStringLiteral("first"), 500, 50)});
    ask();
    ASSERT_EQ(logLines().size(), 2);
    server.plan.push_back({200, {}, Delivery::Hang});
    ui.onProcessEvents = [&] {
        // The first request stays in the list, so the second entry is the hanging one.
        if (server.requests.size() == 2) KMisc::StopRequested = true;
    };
    ask();
    EXPECT_TRUE(engine->AICanceled);
    EXPECT_FALSE(engine->client().Busy());
    const QStringList log = logLines();
    ASSERT_EQ(log.size(), 3);
    // A cancelled single request does write a log line, unlike one ended by an error status. Its
    // counts must be zero, not the 500 and 50 still known from the first answer.
    EXPECT_EQ(log[2].split(u'\t').mid(5, 3), (QStringList{QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")}));
}

TEST_F(AIEngineTest, CancelBeforeTheFirstBlockLogsZerosAndDeletesTheBlocks) {
    RecordingView view(*engine);
    view.cancel = true;
    engine->setView(&view);
    // With the prompt set to be edited, the dialog appears before anything is sent, which gives
    // the view its chance to cancel.
    KMisc::SetLpjOption(QStringLiteral("GenAI"), QStringLiteral("Edit prompt"), true);
    writeBlocks(2);
    EXPECT_FALSE(engine->ExecuteMultiple(2, 100, QStringLiteral("Open-ended")));
    // The dialog opens once for the run, not once per block.
    EXPECT_EQ(view.shown, 1);
    EXPECT_TRUE(server.requests.isEmpty());
    EXPECT_FALSE(QFile::exists(TAIEngine::BlockFile(1)));
    const QStringList log = logLines();
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[1].split(u'\t').mid(5, 3), (QStringList{QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")}));
}

TEST_F(AIEngineTest, UnauthorizedBlockStopsTheRun) {
    writeBlocks(3);
    server.plan.push_back({200, FakeLlmServer::Chat(QStringLiteral("one"))});
    server.plan.push_back({401, "{}"});
    EXPECT_FALSE(engine->ExecuteMultiple(3, 100, QStringLiteral("Open-ended")));
    EXPECT_EQ(server.requests.size(), 2);
    // The header and one line for the run. A single request refused with 401 logs nothing, but a
    // run records what its earlier blocks used.
    EXPECT_EQ(logLines().size(), 2);
}

TEST_F(AIEngineTest, LayoutModeDecidesWhetherTheDialogShows) {
    RecordingView view(*engine);
    engine->setView(&view);
    struct Case {
        bool same, edit;
        int rule;
        int mode;
        bool shown;
    };
    // For rule 2, the two settings give four modes: editing alone is 0, both are 1, neither is 2,
    // and the project's model without editing is 3, the one mode that skips the dialog. Rules 10
    // and 100 with those same last settings get mode 1 instead and still show it.
    const Case cases[] = {
        {false, true, 2, 0, true},  {true, true, 2, 1, true},    {false, false, 2, 2, true},
        {true, false, 2, 3, false}, {true, false, 10, 1, true}, {true, false, 100, 1, true},
    };
    for (const Case& c : cases) {
        KMisc::SetLpjOption(QStringLiteral("GenAI"), QStringLiteral("Same model"), c.same);
        KMisc::SetLpjOption(QStringLiteral("GenAI"), QStringLiteral("Model"), QStringLiteral("OpenAI\tgpt-4o"));
        KMisc::SetLpjOption(QStringLiteral("GenAI"), QStringLiteral("Edit prompt"), c.edit);
        view.shown = 0;
        engine->Execute(c.rule, QStringLiteral("Generic"));
        engine->Wait();
        EXPECT_EQ(engine->LayoutMode(), c.mode);
        EXPECT_EQ(view.shown, c.shown ? 1 : 0);
        // With the setting on, the model comes from the project's "Model" entry, so ModelName is
        // gpt-4o even though AILastModel was set to gpt-4o-mini.
        if (c.same) {
            EXPECT_EQ(engine->ModelName, QStringLiteral("gpt-4o"));
        }
    }
}

// TSameModelKeeper notes the project's "Same model" and "Model" settings when it is created and
// restores them at the end of its scope, so a run may change both on the way. The braces around
// each keeper are therefore part of the test: the checks after them need its destructor to have
// run.
TEST_F(AIEngineTest, ARunPutsTheSameModelSettingBackAsItFoundIt) {
    const auto modelSent = [&] {
        return QJsonDocument::fromJson(server.requests.last().body).object().value(QStringLiteral("model")).toString();
    };
    // Nothing set and nothing changed: the project is not written at all.
    {
        const TSameModelKeeper keep;
        server.plan.push_back({200, FakeLlmServer::Chat(QStringLiteral("one"))});
        ask();
        EXPECT_EQ(modelSent(), QStringLiteral("gpt-4o-mini")) << "the last model";
    }
    // Rewriting unchanged settings would create the project file. This check works as long as no
    // project option is set earlier in the test.
    EXPECT_FALSE(QFile::exists(KMisc::LpjFile));

    KMisc::SetLpjOption(QStringLiteral("GenAI"), QStringLiteral("Same model"), true);
    KMisc::SetLpjOption(QStringLiteral("GenAI"), QStringLiteral("Model"), QStringLiteral("OpenAI\tgpt-4o"));
    {
        const TSameModelKeeper keep;
        server.plan.push_back({200, FakeLlmServer::Chat(QStringLiteral("two"))});
        ask();
        EXPECT_EQ(modelSent(), QStringLiteral("gpt-4o")) << "the project's model";
        // Switched off on the way: the requests that follow read it at once.
        KMisc::SetLpjOption(QStringLiteral("GenAI"), QStringLiteral("Same model"), false);
        KMisc::SetLpjOption(QStringLiteral("GenAI"), QStringLiteral("Model"), QString());
        // The request before also made the project's model the last model used, so switching the
        // setting off would not be enough to get back to gpt-4o-mini.
        EXPECT_EQ(engine->AILastModel, QStringLiteral("OpenAI\tgpt-4o"));
        engine->AILastModel = QStringLiteral("OpenAI\tgpt-4o-mini");
        server.plan.push_back({200, FakeLlmServer::Chat(QStringLiteral("three"))});
        ask();
        EXPECT_EQ(modelSent(), QStringLiteral("gpt-4o-mini"));
    }
    // Read after the scope has closed: both values changed inside it are back, and the request
    // that follows uses gpt-4o again.
    EXPECT_TRUE(TSameModelKeeper::SameModel());
    EXPECT_EQ(TSameModelKeeper::Model(), QStringLiteral("OpenAI\tgpt-4o"));
    server.plan.push_back({200, FakeLlmServer::Chat(QStringLiteral("four"))});
    ask();
    EXPECT_EQ(modelSent(), QStringLiteral("gpt-4o"));
}

TEST_F(AIEngineTest, InternetForbiddenSendsOnlyToTheLocalServer) {
    MainUnit::InternetForbidden = true;
    // The switch is checked against an engine that needs the Internet, so the request is refused
    // before anything reaches the server, even though the server is a local one.
    engine->EngineName = QStringLiteral("OpenAI");
    ask();
    EXPECT_TRUE(server.requests.isEmpty());
    ASSERT_EQ(ui.plain.size(), 1u);
    EXPECT_EQ(ui.plain[0], QStringLiteral("Internet connection forbidden!"));

    // The local server on the loopback is allowed.
    server.answerTags = true;
    server.tags = {QStringLiteral("tiny:latest")};
    services.OllamaHost = QStringLiteral("127.0.0.1");
    services.OllamaPort = server.port();
    services.LoopbackOnly = true;
    // Asking for the model list is itself a request to the server. It becomes entry 0 of
    // server.requests, so the chat request is entry 1 and the total below is 2.
    EXPECT_EQ(services.GetOllamaModels(services.OllamaModels), 1);
    services.AvailableServices = {{QStringLiteral("Ollama"), 6}};
    services.AIServices = {{QStringLiteral("Ollama"), QString()}};
    engine->AILastModel = QStringLiteral("Ollama\ttiny:latest");
    engine->EngineName.clear();  // nothing chosen before: the request's own engine passes the gate
    server.plan.push_back({200, FakeLlmServer::OllamaChat(QStringLiteral("local"), 9, 4)});
    ask();
    ASSERT_EQ(server.requests.size(), 2);
    EXPECT_EQ(server.requests[1].path, "/api/chat");
    EXPECT_EQ(engine->AIResponse, QStringList{QStringLiteral("local")});
    EXPECT_EQ(engine->AIPromptTokens, 9);
    EXPECT_EQ(engine->AICompletionTOkens, 4);
}

// Every request passes the engine's own gate, whether the caller prepared it or not: the
// service check, the project's AI options, and the Internet switch for the engine it will use.
TEST_F(AIEngineTest, EveryRequestPassesTheGate) {
    // Both hooks just count their calls. anyService answers false, meaning that the offer to set
    // up an engine was declined.
    int serviceOffers = 0, optionChecks = 0;
    TAIRequestGate gate;
    gate.anyService = [&] {
        ++serviceOffers;
        return false;
    };
    gate.projectOptions = [&] { ++optionChecks; };
    engine->setGate(gate);

    struct Case {
        const char* name;
        bool prepare;   // the caller starts with Prepare
        bool multiple;  // a run of blocks
        int checks;     // option checks for this request
    };
    // The expected count is 1 in every row: a request that was prepared must not be checked a
    // second time when it is executed, a request that skipped Prepare must still be checked, and a
    // run is checked once, not once per block.
    const Case cases[] = {
        {"prepared request", true, false, 1},
        {"request without Prepare", false, false, 1},
        {"prepared run", true, true, 1},
        {"run without Prepare", false, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        optionChecks = 0;
        // Requests add up over the loop, so each round measures its own share: two for a run of
        // two blocks, one otherwise.
        const int before = int(server.requests.size());
        if (c.prepare) engine->Prepare();
        engine->UserTxt = QStringLiteral("Name the colour.");
        if (c.multiple) {
            writeBlocks(2);
            server.plan.push_back({200, FakeLlmServer::Chat(QStringLiteral("<1> blue"), 5, 2)});
            server.plan.push_back({200, FakeLlmServer::Chat(QStringLiteral("<2> red"), 5, 2)});
            EXPECT_TRUE(engine->ExecuteMultiple(2, 100, QStringLiteral("Run")));
        } else {
            server.plan.push_back({200, FakeLlmServer::Chat(QStringLiteral("Blue."), 5, 2)});
            engine->Execute(2, QStringLiteral("Generic"));
            engine->Wait();
        }
        EXPECT_EQ(optionChecks, c.checks);
        EXPECT_EQ(int(server.requests.size()) - before, c.multiple ? 2 : 1);
    }
    EXPECT_EQ(serviceOffers, 0) << "services are there: nothing to offer";

    // No engine at all: the offer is made, and nothing goes out when it is declined.
    services.AvailableServices.clear();
    const int sent = int(server.requests.size());
    ask();
    writeBlocks(1);
    EXPECT_FALSE(engine->ExecuteMultiple(1, 100, QStringLiteral("Run")));
    // One offer for the single request and one for the run. Both were declined, so the number of
    // requests has not moved.
    EXPECT_EQ(serviceOffers, 2);
    EXPECT_EQ(int(server.requests.size()), sent);
    EXPECT_TRUE(engine->AICanceled);

    // An offer that sets an engine up lets the request go.
    gate.anyService = [&] {
        ++serviceOffers;
        // The offer fills the list the engine was lacking and answers true; the same request then
        // continues without the caller having to start it again.
        services.AvailableServices = {{QStringLiteral("OpenAI"), 0}};
        return true;
    };
    engine->setGate(gate);
    server.plan.push_back({200, FakeLlmServer::Chat(QStringLiteral("Blue."), 5, 2)});
    ask();
    EXPECT_EQ(serviceOffers, 3);
    EXPECT_EQ(int(server.requests.size()), sent + 1);
    EXPECT_EQ(engine->AIResponse, QStringList{QStringLiteral("Blue.")});
}

// With the Internet switched off a run of blocks is refused before its first block as well, and
// a local server that is not on the loopback counts as the Internet.
TEST_F(AIEngineTest, InternetForbiddenRefusesRunsAndRemoteLocalServers) {
    MainUnit::InternetForbidden = true;
    writeBlocks(2);
    engine->Prepare();
    EXPECT_FALSE(engine->ExecuteMultiple(2, 100, QStringLiteral("Run")));
    EXPECT_TRUE(server.requests.isEmpty());
    EXPECT_EQ(ui.plain, std::vector<QString>{QStringLiteral("Internet connection forbidden!")});
    // The refusal comes before any output of the run, so not even an empty response file is left.
    EXPECT_FALSE(QFile::exists(TAIEngine::ResponseFile()));

    services.OllamaAvailable = true;
    services.OllamaChecked = true;  // the computer was checked for the local server before
    // The local server is described as already checked, with its model known, so the refusal below
    // depends on its address alone.
    services.OllamaModels = {QStringLiteral("tiny")};
    services.AvailableServices = {{QStringLiteral("Ollama"), 6}};
    services.AIServices = {{QStringLiteral("Ollama"), QString()}};
    engine->AILastModel = QStringLiteral("Ollama\ttiny");
    services.OllamaHost = QStringLiteral("192.0.2.7");  // a documentation address: never reached
    ask();
    EXPECT_TRUE(server.requests.isEmpty());
    // One message for the refused run and one for the refused request.
    ASSERT_EQ(ui.plain.size(), 2u);
    EXPECT_EQ(ui.plain[1], QStringLiteral("Internet connection forbidden!"));
}

TEST_F(AIEngineTest, TokenEstimateWeighsCharactersAndRoundsHalfToEven) {
    struct Case {
        QString text;
        int tokens;
    };
    // Weights that fit the rows: nothing for control characters, 0.25 for a plain letter, 0.3 for
    // the accented letter, 0.35 for the Arabic one and 0.5 for the dash and the Chinese character.
    // The sum is rounded once, at the end. "ab" is the row that tells half-to-even from ordinary
    // rounding, which would give 1.
    const Case cases[] = {
        {QStringLiteral("\t\r\n\x01"), 0},
        {QStringLiteral("abcd"), 1},
        {QStringLiteral("ab"), 0},                  // 0.5 rounds to 0
        {QStringLiteral("abcdef"), 2},              // 1.5 rounds to 2
        {QString(2, QChar(0x2014)), 1},             // 2 x 0.5
        {QString(5, QChar(0x00E9)), 2},             // 1.5 -> 2
        {QString(10, QChar(0x0627)), 4},            // 3.5 -> 4
        {QString(3, QChar(0x4E2D)), 2},             // 1.5 -> 2
    };
    for (const Case& c : cases) EXPECT_EQ(TAIEngine::TokenEstimate(c.text), c.tokens) << c.text.toStdString();
}

TEST_F(AIEngineTest, ValuesReadFromRawAnswers) {
    struct Case {
        QString raw, key;
        int value;
        bool integer;
    };
    // Waiting times come back in milliseconds whatever their unit, so 1.5s gives 1500; a phrase
    // that is absent, or a number without a unit, gives 0. For integers, 0 means the key is absent
    // and -1 that no number follows it. The opening quote in the "eval_count" key matters: it
    // keeps the search from stopping inside "prompt_eval_count" and returning 26 instead of 9.
    const Case cases[] = {
        {QStringLiteral("Please try again in 20s. Visit"), QStringLiteral("Please try again in"), 20000, false},
        {QStringLiteral("Please try again in 350ms. Visit"), QStringLiteral("Please try again in"), 350, false},
        {QStringLiteral("Please try again in 1.5s. Visit"), QStringLiteral("Please try again in"), 1500, false},
        {QStringLiteral("nothing here"), QStringLiteral("Please try again in"), 0, false},
        {QStringLiteral("Please try again in 20"), QStringLiteral("Please try again in"), 0, false},
        {QStringLiteral("{\"prompt_eval_count\":26,\"eval_count\":9}"), QStringLiteral("\"prompt_eval_count\":"), 26, true},
        {QStringLiteral("{\"prompt_eval_count\":26,\"eval_count\":9}"), QStringLiteral("\"eval_count\":"), 9, true},
        {QStringLiteral("{\"eval_count\": x,"), QStringLiteral("\"eval_count\":"), -1, true},
        {QStringLiteral("{}"), QStringLiteral("\"eval_count\":"), 0, true},
    };
    for (const Case& c : cases) {
        const int v = c.integer ? TAIEngine::GetIntegerValue(c.raw, c.key) : TAIEngine::GetResponseValue(c.raw, c.key);
        EXPECT_EQ(v, c.value) << c.raw.toStdString();
    }
}

}  // namespace
