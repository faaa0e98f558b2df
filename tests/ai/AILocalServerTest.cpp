// The real client against a real local model server: a tiny model written by a script, served
// over the prebuilt engine that npm installs into the build folder. The tests skip, saying why,
// only where that server cannot be installed or started here.
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QTcpServer>

#include <gtest/gtest.h>

#include "ai/AIKeys.h"
#include "ai/AiRetrieval.h"
#include "ai/AIScriptFiles.h"
#include "ai/AITableQuery.h"
#include "ai/AITransform.h"
#include "AITestSupport.h"

namespace {

// Runs the real client, the engine and the features built on them against a small model server
// started under node. The server is started once for the whole suite, and each test then points
// its services at the port that was picked, or skips if the start failed. The model's full reply
// in these tests is one sentence without any number. That makes it a check of the transport and
// also of the rule that a reply naming no unit, case or row changes nothing. The build folder
// keeps the packages, a copy of the server script and the model between runs.
const QString kDir = QStringLiteral(KV_AI_LOCAL_DIR);
const QString kSources = QStringLiteral(KV_AI_LOCAL_SOURCES);

// Owns the node process from launch to destruction. When start returns false, why holds the reason
// that the skipped tests print.
class LocalModelServer {
public:
    QString why;  // why it does not run
    int port = 0;

    // Each step relies on the one before: lock, packages, script, model, port, launch. The lock is
    // a local object, so it is held until start returns, and another test program cannot change
    // the folder while this one is still setting up.
    bool start() {
        QDir().mkpath(kDir);
        // Test programs run side by side: one installs, the others wait for it.
        QLockFile lock(kDir + QStringLiteral("/install.lock"));
        // Zero keeps a lock from being judged stale by its age. With Qt's default of 30 seconds, a
        // waiting program could break the lock during a long install.
        lock.setStaleLockTime(0);
        // The wait is 15 minutes in milliseconds, longer than the 10 minutes npm is given below,
        // so a waiting program can outlast another one's slow install.
        if (!lock.tryLock(15 * 60 * 1000)) return fail(QStringLiteral("the model server's folder stays locked"));
        // The package's own manifest stands for a finished install, so later runs skip npm and
        // need no network for it.
        if (!QFile::exists(kDir + QStringLiteral("/node_modules/node-llama-cpp/package.json"))) {
            QProcess npm;
            npm.setProcessChannelMode(QProcess::MergedChannels);
            // Optional dependencies are left out, so the Linux package with the prebuilt engine is
            // named outright, at the same version as the main package.
            npm.start(QStringLiteral("npm"),
                      {QStringLiteral("install"), QStringLiteral("--prefix"), kDir, QStringLiteral("--omit=optional"),
                       QStringLiteral("--no-audit"), QStringLiteral("--no-fund"), QStringLiteral("-E"),
                       QStringLiteral("node-llama-cpp@3.21.1"), QStringLiteral("@node-llama-cpp/linux-x64@3.21.1")});
            if (!npm.waitForStarted(10000)) return fail(QStringLiteral("npm is not installed"));
            // The exit code means something only after npm has finished, hence the order of the
            // two tests. As the channels are merged, the last 400 bytes quoted in the reason
            // include what npm wrote to its error output.
            if (!npm.waitForFinished(600000) || npm.exitCode() != 0)
                return fail(QStringLiteral("npm could not install the model server: ") +
                            QString::fromUtf8(npm.readAll().right(400)));
        }
        // The script is run from the folder that holds its packages.
        const QString script = kDir + QStringLiteral("/nlc_server.mjs");
        // QFile::copy does not overwrite, so a copy left by an earlier run has to go first. This
        // also means that edits to the script in the source folder take effect on the next run.
        QFile::remove(script);
        if (!QFile::copy(kSources + QStringLiteral("/nlc_server.mjs"), script))
            return fail(QStringLiteral("cannot copy the server script"));
        // Unlike the script, the model is written only when absent, so after a change to its
        // generator tiny.gguf must be deleted to see the effect.
        if (!QFile::exists(kDir + QStringLiteral("/tiny.gguf"))) {
            const int rc = QProcess::execute(QStringLiteral("python3"), {kSources + QStringLiteral("/make_tiny_gguf.py"),
                                                                         kDir + QStringLiteral("/tiny.gguf")});
            if (rc != 0) return fail(QStringLiteral("the tiny model could not be written"));
        }
        {
            // Listening on port 0 lets the system pick a free port. The inner block ends the
            // probe's life before node starts, as node could not bind a port that the probe still
            // held.
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            port = probe.serverPort();
        }
        // The script and the model are passed as bare file names, which resolve only from this
        // folder.
        node_.setWorkingDirectory(kDir);
        node_.setProcessChannelMode(QProcess::MergedChannels);
        node_.start(QStringLiteral("node"),
                    {QStringLiteral("nlc_server.mjs"), QStringLiteral("tiny.gguf"), QString::number(port)});
        if (!node_.waitForStarted(10000)) return fail(QStringLiteral("node is not installed"));
        QByteArray out;
        // Output is gathered in one buffer because the awaited word may arrive split over two
        // reads. The 60 seconds apply to each wait, not to the whole start, and a process that
        // exits early ends the loop through the failed wait, with its output in the reason.
        while (!out.contains("listening")) {
            if (!node_.waitForReadyRead(60000)) return fail(QStringLiteral("the model server did not start: ") + QString::fromUtf8(out));
            out += node_.readAll();
        }
        return true;
    }
    // Also covers a start that failed after the launch, when node may still be running. The wait
    // after the kill lets the process end before its QProcess is destroyed.
    ~LocalModelServer() {
        if (node_.state() != QProcess::NotRunning) {
            node_.kill();
            node_.waitForFinished(5000);
        }
    }

private:
    // Returns false so that a failing step can record its reason and leave start in one statement.
    bool fail(const QString& reason) {
        why = reason;
        return false;
    }
    QProcess node_;
};

// Shared by every test of the suite, since starting the server is slow. The object is kept even
// when the start fails, because SetUp reads the reason from it.
LocalModelServer* server = nullptr;
bool started = false;

class AILocalServerTest : public AIFixture {
protected:
    static void SetUpTestSuite() {
        server = new LocalModelServer;
        started = server->start();
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        // The skip macro returns from SetUp at once, so neither the lines below nor the test body
        // run without a server.
        if (!started) GTEST_SKIP() << "no local model server: " << server->why.toStdString();
        AIFixture::SetUp();
        services.OllamaHost = QStringLiteral("127.0.0.1");
        // The port differs from run to run, so it has to be handed to each test's fresh service
        // list.
        services.OllamaPort = server->port;
    }
    ScriptedUi ui;
    TRealClock clock;
    TAIServiceList services;
};

TEST_F(AILocalServerTest, ModelListAndOneRequestThroughTheEngine) {
    QString error;
    TFileKeyStore keys(path(QStringLiteral("keys")));
    // The key store is empty here, so the only service listed is the local one, which is found by
    // asking the server and needs no key.
    services.CheckInstalledServices(keys);
    EXPECT_TRUE(services.OllamaAvailable);
    EXPECT_EQ(services.Names(), QStringList{QStringLiteral("Ollama")});
    EXPECT_EQ(services.OllamaModels, QStringList{QStringLiteral("tiny")});

    TAIEngine engine(services, clock);
    // The order matters: Prepare comes before the request's text is set, and the results are read
    // only after Wait has returned.
    engine.Prepare();
    engine.UserTxt = QStringLiteral("Say hello.");
    engine.Execute(2, QStringLiteral("Generic"));
    engine.Wait();
    EXPECT_TRUE(engine.AIComplete);
    EXPECT_EQ(engine.AIResponse, QStringList{QStringLiteral("Hello from the tiny test model.")});
    EXPECT_EQ(engine.AIService, QStringLiteral("Ollama"));
    EXPECT_EQ(engine.AIModel, QStringLiteral("tiny"));
}

TEST_F(AILocalServerTest, OpenAIStyleProtocolOfTheSameServer) {
    TAIClient client;
    client.service = TAIClient::aiOpenAI;
    client.models[TAIClient::aiOpenAI] = QStringLiteral("tiny");
    // Redirects the OpenAI service to the local port, so the same server answers through its other
    // protocol and no public service is contacted.
    client.setBaseUrl(TAIClient::aiOpenAI, QUrl(QStringLiteral("http://127.0.0.1:%1/v1").arg(server->port)));
    client.systemRole = QStringLiteral("Be brief.");
    client.context = QStringLiteral("Who are you?");
    client.loopbackOnly = true;
    // No answer has arrived while the status is negative, which is what the loop below tests.
    int status = -1;
    TAIClient::Response answer;
    QObject::connect(&client, &TAIClient::executed, [&](const TAIClient::Response& r, const QString&, int s) {
        answer = r;
        status = s;
    });
    client.Execute();
    // Gives up after 600 sleeps. The status is then still -1, so a lost answer fails the check
    // against 200 instead of hanging the test.
    for (int i = 0; i < 600 && status < 0; ++i) clock.sleep(100);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(answer.Content, QStringList{QStringLiteral("Hello from the tiny test model.")});
    EXPECT_EQ(answer.ServiceModel, QStringLiteral("tiny"));
}

TEST_F(AILocalServerTest, StreamedAnswersAndTokenLimitOfBothProtocols) {
    struct Case {
        TAIClient::Service service;
        bool stream;
        int maxTokens;
        QString answer;
    };
    const QString full = QStringLiteral("Hello from the tiny test model.");
    // A limit of 0 stands for no limit and expects the whole sentence. The row with a limit leaves
    // its answer empty, as that field is not compared there.
    const Case cases[] = {
        {TAIClient::aiOpenAI, true, 0, full},
        {TAIClient::aiOllama, true, 0, full},
        {TAIClient::aiOllama, false, 0, full},
        {TAIClient::aiOpenAI, false, 2, QString()},  // cut short: a part of the answer only
    };
    for (const Case& c : cases) {
        TAIClient client;
        client.service = c.service;
        client.models[c.service] = QStringLiteral("tiny");
        // The OpenAI address and the Ollama port both lead to the one server, so the row's service
        // alone decides which protocol is spoken.
        client.setBaseUrl(TAIClient::aiOpenAI, QUrl(QStringLiteral("http://127.0.0.1:%1/v1").arg(server->port)));
        client.ollamaPort = server->port;
        client.context = QStringLiteral("Hi.");
        client.stream = c.stream;
        client.maxTokens = c.maxTokens;
        int status = -1;
        TAIClient::Response answer;
        QObject::connect(&client, &TAIClient::executed, [&](const TAIClient::Response& r, const QString&, int s) {
            answer = r;
            status = s;
        });
        client.Execute();
        for (int i = 0; i < 600 && status < 0; ++i) clock.sleep(100);
        ASSERT_EQ(status, 200) << c.service << c.stream;
        if (c.maxTokens == 0) {
            EXPECT_EQ(answer.Content.join(u'\n'), c.answer) << c.service << c.stream;
        } else {
            const QString text = answer.Content.join(u'\n');
            EXPECT_FALSE(text.isEmpty());
            // Where two tokens end depends on the model's vocabulary, so the test asks only for a
            // non-empty beginning that is shorter than the full sentence.
            EXPECT_TRUE(full.startsWith(text)) << text.toStdString();
            EXPECT_LT(text.size(), full.size());
        }
    }
}

// An AI text retrieval against a real model that answers with no unit number: its reply is
// read, and it names no hit.
TEST_F(AILocalServerTest, ARetrievalReplyWithoutNumbersNamesNoHit) {
    TFileKeyStore keys(path(QStringLiteral("keys")));
    services.CheckInstalledServices(keys);
    ASSERT_TRUE(services.OllamaAvailable);
    TAIEngine engine(services, clock);
    AiRetrieval::BlockWriter blocks;
    blocks.store(QStringLiteral("The storm came."), QStringLiteral("1\t0\t1"));
    // The writer is flushed before its blocks are read, so that the single short unit is part of
    // what is sent.
    blocks.flush();
    const AiRetrieval::RunOutcome o = AiRetrieval::Run(engine, blocks.blocks(), QStringLiteral("mentioning a storm"));
    // A run can finish without finding anything: finished tells that the reply came, and the hits
    // are worked out separately from its lines.
    ASSERT_TRUE(o.finished);
    EXPECT_EQ(o.lines.join(u'\n').trimmed(), QStringLiteral("Hello from the tiny test model."));
    AiRetrieval::Units units;
    units.keys = blocks.keys();
    units.texts = blocks.texts();
    AiRetrieval::Query q;
    q.docVars = {QStringLiteral("DOC")};
    EXPECT_TRUE(AiRetrieval::HitRows(o.lines, units, q).isEmpty());
}

// A data script saved as a file and run over two cases by the real model: its prompts go out
// with the placeholders filled, every block is answered, and a reply that names no case stores
// nothing; the same script on the case shown puts the reply in the result window.
TEST_F(AILocalServerTest, ADataScriptRunsOverTheCasesAndOnTheCaseShown) {
    TFileKeyStore keys(path(QStringLiteral("keys")));
    services.CheckInstalledServices(keys);
    ASSERT_TRUE(services.OllamaAvailable);
    // This stored option supplies the text that replaces the role placeholder in the script below.
    KMisc::SetLpjOption(QStringLiteral("GenAI"), QStringLiteral("Role"), QStringLiteral("a careful editor"));
    AIScriptFiles::ScriptType script;
    script.PublicName = QStringLiteral("Word count");
    script.Name = QStringLiteral("WORDS");
    script.Role = QStringLiteral("$ROLE$");
    script.MultipleTask = QStringLiteral("For each <n> document, count its words. Answer in $LANG$.");
    script.SingleTask = QStringLiteral("Count the words of this document.");
    script.Variable = QStringLiteral("Integer number");
    script.Blocksize = 20;  // one case a block
    const QString file = path(QStringLiteral("Word count.aiscrt"));
    ASSERT_TRUE(AIScriptFiles::WriteScript(file, script));
    // The run takes its values from the script read back, not from the one filled in above, so a
    // field lost in the file would show up in the prompts.
    AIScriptFiles::ScriptType task;
    ASSERT_TRUE(AIScriptFiles::RetrieveScriptInfo(file, task));

    TAIEngine engine(services, clock);
    RecordingView view(engine);
    engine.setView(&view);
    AITransform::RunRequest request;
    request.cases = {{1, QStringLiteral("The storm came.")}, {2, QStringLiteral("All was calm.")}};
    request.blocks = AITransform::TransformBlocks(request.cases, task.Blocksize);
    ASSERT_EQ(request.blocks.size(), 2);
    request.systemPrompt = AITransform::InsertPlaceholders(task.Role);
    request.userPrompt = AITransform::InsertPlaceholders(task.MultipleTask);
    // The role placeholder expands to a whole sentence opening, with "You are" put before the
    // stored role. In the user prompt only the language is replaced, and <n> stays as written.
    EXPECT_EQ(request.systemPrompt, QStringLiteral("You are a careful editor"));
    EXPECT_EQ(request.userPrompt, QStringLiteral("For each <n> document, count its words. Answer in English."));
    request.ruleType = task.TypeNo;
    request.ruleName = task.Name;
    // With an empty third argument the run still ends as kept.
    const AITransform::RunOutcome o = AITransform::Run(engine, request, {});
    ASSERT_TRUE(o.finished);
    EXPECT_TRUE(o.kept);
    EXPECT_EQ(o.answerLines.count(QStringLiteral("Hello from the tiny test model.")), 2) << "one reply a block";
    EXPECT_TRUE(o.answers.byRecord.isEmpty()) << "no numbered line: no case gets a value";
    EXPECT_EQ(engine.AIService, QStringLiteral("Ollama"));

    // The engine is used again after the run, so it is prepared afresh before the one document and
    // its instruction are set.
    engine.Prepare();
    engine.DataTxt = QStringLiteral("The storm came.");
    engine.UserTxt = AITransform::InsertPlaceholders(task.SingleTask);
    engine.Execute(10, task.Name);
    engine.Wait();
    // The view was already attached during the run over the cases, yet it holds just this one
    // reply, so the block replies did not reach the result window's text.
    EXPECT_EQ(view.texts, QStringList{QStringLiteral("Hello from the tiny test model.")});
}

TEST_F(AILocalServerTest, ATableFilterAndAnExtractionWhoseReplyNamesNothingChangeNothing) {
    TFileKeyStore keys(path(QStringLiteral("keys")));
    services.CheckInstalledServices(keys);
    ASSERT_TRUE(services.OllamaAvailable);
    TAIEngine engine(services, clock);

    // The table filter: rows sent as numbered blocks; the tiny model names no row.
    const AITableQuery::Blocks rows = AITableQuery::BuildBlocks(
        {QStringLiteral("The storm came."), QStringLiteral("A calm day.")}, true,
        [](const QString& t) { return TAIEngine::TokenEstimate(t); });
    // Both rows are short enough to share one block, so a single request covers the table.
    ASSERT_EQ(rows.blocks.size(), 1);
    engine.Prepare();
    engine.UserTxt = AITableQuery::FilterInstruction(QStringLiteral("about storms"));
    // The number of files written is what ExecuteMultiple needs to know how many requests to make.
    const int files = AITransform::WriteBlocks(engine, rows.blocks);
    ASSERT_TRUE(engine.ExecuteMultiple(files, 100, QStringLiteral("AI Table Filter")));
    engine.Wait();
    // The reply is read back from the engine's response file, and 2 is the number of rows in the
    // table. As the reply names neither, the filter is not applied at all, which differs from
    // hiding both rows.
    const AITableQuery::FilterOutcome f = AITableQuery::FilterRows(AITransform::ReadAnswerFile(TAIEngine::ResponseFile()), 2);
    EXPECT_FALSE(f.apply);
    EXPECT_TRUE(f.hide.isEmpty());

    // The extraction of every case: no numbered answer, so nothing to store.
    AITransform::RunRequest request;
    request.cases = {{1, QStringLiteral("The storm came.")}, {2, QStringLiteral("A calm day.")}};
    request.blocks = AITransform::ExtractionBlocks(request.cases);
    request.userPrompt = AITransform::ExtractionInstruction(false, QStringLiteral("the weather"));
    request.ruleName = QStringLiteral("Extraction");
    const AITransform::RunOutcome o = AITransform::Run(engine, request, [] { return true; });
    // A reply that cannot be matched to a case still counts as a finished run, so callers must
    // look at the answers to learn whether there is anything to store.
    EXPECT_TRUE(o.finished);
    EXPECT_TRUE(o.answers.byRecord.isEmpty());
}

}  // namespace
