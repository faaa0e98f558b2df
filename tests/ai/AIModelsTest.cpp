// The model table, prices and context warnings, the service list and the hardware warning.
#include <QFile>
#include <QUrl>

#include <gtest/gtest.h>

#include "ai/AIKeys.h"
#include "ai/AIModels.h"
#include "AITestSupport.h"

namespace {

using namespace AIModels;

// Looks up five rows of the table as constructed, then swaps in a single row to probe the size
// limits. After setRows the first group could no longer be found, so the order of the two halves
// matters.
TEST(AIModelsTest, PricingAndContextLabel) {
    TModelTable table;
    struct Case {
        QString engine, model;
        int size;
        double in, out;
        int context;
        QString label;
        TPricing::Level level;
    };
    const Case cases[] = {
        {QStringLiteral("Gemini"), QStringLiteral("Default"), 10, 0.075, 0.30, 1000, QStringLiteral("Context size: 1000K"), TPricing::Fine},
        {QStringLiteral("OpenAI"), QStringLiteral("Default"), 10, 2.5, 10, 128, QStringLiteral("Context size: 128K"), TPricing::Fine},
        {QStringLiteral("Perplexity"), QStringLiteral("sonar-reasoning"), 10, 1, 5, 64, QStringLiteral("Context size: 64K"), TPricing::Fine},
        {QStringLiteral("DeepSeek"), QStringLiteral("Default"), 10, 0, 0, 64, QStringLiteral("Context size: 64K"), TPricing::Fine},
        {QStringLiteral("Claude"), QStringLiteral("claude-3-5-haiku-latest"), 10, 0.8, 4, 200, QStringLiteral("Context size: 200K"), TPricing::Fine},
    };
    // A size of 10 tokens lies far below half of the smallest context here, 64K, so each case must
    // come back as Fine, with the label free of a prefix.
    for (const Case& c : cases) {
        const TPricing p = GetModelPricing(table, c.engine, c.model, c.size);
        EXPECT_DOUBLE_EQ(p.inputPrice, c.in) << c.engine.toStdString();
        EXPECT_DOUBLE_EQ(p.outputPrice, c.out) << c.engine.toStdString();
        EXPECT_EQ(p.contextSize, c.context) << c.engine.toStdString();
        EXPECT_EQ(p.label, c.label);
        EXPECT_EQ(p.level, c.level);
    }
    // "128/16": the label names the output, the limit is 131 072 tokens.
    table.setRows({QStringLiteral("Engine\tModel\tContext\tInput $\tOutput $\tDefault"),
                   QStringLiteral("OpenAI\tbig\t128/16\t1\t2\tN")});
    struct Limit {
        int size;
        TPricing::Level level;
        QString label;
    };
    const Limit limits[] = {
        {65536, TPricing::Fine, QStringLiteral("Context size: 128K - Output: 16K")},
        {65537, TPricing::Warning, QStringLiteral("WARNING! Context size: 128K - Output: 16K")},
        {131072, TPricing::Warning, QStringLiteral("WARNING! Context size: 128K - Output: 16K")},
        {131073, TPricing::Error, QStringLiteral("ERROR: Context size: 128K - Output: 16K")},
    };
    // The table stays the same and the size alone moves the level. 128K is 131072 tokens and half
    // of it is 65536. A size equal to half is still Fine and one more token warns; a size equal to
    // the whole limit still warns and one more token is an error. Both limits therefore belong to
    // the milder level.
    for (const Limit& l : limits) {
        const TPricing p = GetModelPricing(table, QStringLiteral("OpenAI"), QStringLiteral("big"), l.size);
        EXPECT_EQ(p.level, l.level) << l.size;
        EXPECT_EQ(p.label, l.label) << l.size;
    }
}

TEST(AIModelsTest, ModelListsFollowTheTable) {
    TModelTable table;
    EXPECT_EQ(table.ModelsFor(QStringLiteral("DeepSeek")), QStringList{QStringLiteral("Default")});
    const QStringList mistral = table.ModelsFor(QStringLiteral("Mistral"));
    EXPECT_EQ(mistral.size(), 6);
    // value(1) gives an empty string if the list is too short, so a shrunken table fails the
    // comparison instead of reading past the end of the list.
    EXPECT_EQ(mistral.value(1), QStringLiteral("mistral-large-latest"));
    // Every model row has its six fields.
    for (const QString& row : TModelTable::BuiltIn())
        if (!row.isEmpty()) {
            // split keeps empty fields, so a row with a blank column still counts six. An empty
            // row would split into one field, which is why such rows are passed over.
            EXPECT_EQ(row.split(u'\t').size(), 6) << row.toStdString();
        }
}

TEST(AIModelsTest, EstimateCaption) {
    // Prices are per million tokens: 1234567 x 2.5 / 1000000 = 3.0864, shown as $3.086. The rate
    // is the output price over the input price, 10 / 2.5 = 4.0.
    EXPECT_EQ(EstimateCaption(1234567, 2.5, 10),
              QStringLiteral("AI Query - Prompt tokens \u2248 1,234,567  ($3.086 + output tokens at 4.0x prompt token rate)"));
    // With an input price of 0 there is no ratio to form, so the part about output tokens is
    // dropped while the amount is still shown with three decimals.
    EXPECT_EQ(EstimateCaption(12, 0, 0), QStringLiteral("AI Query - Prompt tokens \u2248 12  ($0.000)"));
}

TEST(AIModelsTest, HardwareWarningNamesEachShortfall) {
    // With no shortfall the result is wholly empty, without even the heading, so a caller can tell
    // from isEmpty whether there is something to show.
    EXPECT_TRUE(HardwareWarning(true, true, true).isEmpty());
    const QString all = HardwareWarning(false, false, false);
    EXPECT_TRUE(all.contains(QStringLiteral("RECOMMENDATIONS:")));
    EXPECT_TRUE(all.contains(QStringLiteral("dedicated graphic card")));
    EXPECT_TRUE(all.contains(QStringLiteral("At least 8 GB")));
    EXPECT_TRUE(all.contains(QStringLiteral("4 cores or more")));
    EXPECT_TRUE(all.contains(QStringLiteral("please consider upgrading your computer")));
    // Just the second flag is false here, which ties that flag to the memory line and shows that
    // lines for met requirements stay out.
    const QString memory = HardwareWarning(true, false, true);
    EXPECT_FALSE(memory.contains(QStringLiteral("graphic card")));
    EXPECT_TRUE(memory.contains(QStringLiteral("At least 8 GB")));
}

class AIServiceListTest : public AIFixture {
protected:
    ScriptedUi ui;
};

// Runs CheckInstalledServices twice on one object, first with no server on the port and then with
// one. The second call has to rebuild the list: if it appended, OpenAI and Mistral would appear
// twice in Names.
TEST_F(AIServiceListTest, EnginesWithKeysThenTheLocalServer) {
    TFileKeyStore keys(path(QStringLiteral("keys")));
    QString error;
    ASSERT_TRUE(keys.set(QStringLiteral("OpenAI"), QStringLiteral("sk-openai-key"), error));
    ASSERT_TRUE(keys.set(QStringLiteral("Mistral"), QStringLiteral("mistral-key"), error));
    TAIServiceList services;
    // No server on this port.
    QTcpServer closed;
    // Port 0 lets the system pick a free port. The number must be read before close, because a
    // closed QTcpServer reports port 0.
    closed.listen(QHostAddress::LocalHost, 0);
    services.OllamaPort = closed.serverPort();
    closed.close();
    services.CheckInstalledServices(keys);
    EXPECT_EQ(services.Names(), (QStringList{QStringLiteral("OpenAI"), QStringLiteral("Mistral")}));
    // The number belongs to the engine and is not its place in the list: Mistral stands second
    // here, yet its number is 4.
    EXPECT_EQ(services.NumberOf(QStringLiteral("Mistral")), 4);
    EXPECT_EQ(services.AIServices.value(QStringLiteral("Mistral")), QStringLiteral("mistral-key"));
    EXPECT_FALSE(services.OllamaAvailable);

    FakeLlmServer local;
    local.answerTags = true;
    local.tags = {QStringLiteral("llama3:8b"), QStringLiteral("tiny:latest")};
    services.OllamaPort = local.port();
    services.CheckInstalledServices(keys);
    EXPECT_EQ(services.Names(), (QStringList{QStringLiteral("OpenAI"), QStringLiteral("Mistral"), QStringLiteral("Ollama")}));
    EXPECT_EQ(services.OllamaModels, local.tags);

    // A server that answers otherwise says so.
    FakeLlmServer broken;
    broken.plan.push_back({500, "{}"});
    services.OllamaPort = broken.port();
    QString message;
    // The return value -1 means that no model list was obtained. OllamaAvailable still stays true,
    // because a status of 500 shows that something answered, whereas the closed port above left it
    // false.
    EXPECT_EQ(services.GetOllamaModels(services.OllamaModels, &message), -1);
    EXPECT_TRUE(services.OllamaAvailable);
    EXPECT_EQ(message, QStringLiteral("Ollama is installed but not responding properly. Status Code: 500"));
}

// Without any engine the user hears why: a local server that was set up but does not answer
// is named as unreachable, with its address; only with none set up is the engine "not
// configured".
TEST_F(AIServiceListTest, ALocalServerSetUpButDownIsToldUnreachable) {
    // Both spellings are separate variables where environment names are case sensitive. They are
    // taken away so that a host set on the machine running the test cannot stand in for the empty
    // setting of the second case.
    const QByteArray envHost = qgetenv("OLLAMA_HOST"), envHost2 = qgetenv("Ollama_host");
    qunsetenv("OLLAMA_HOST");
    qunsetenv("Ollama_host");
    TFileKeyStore keys(path(QStringLiteral("keys")));
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost, 0);
    const QString down = QStringLiteral("127.0.0.1:%1").arg(closed.serverPort());
    closed.close();
    FakeLlmServer up;
    up.answerTags = true;
    up.tags = {QStringLiteral("tiny:latest")};
    const struct {
        QString setting;
        // An empty text marks the case in which an engine is found and no explanation is due.
        const char* startsWith;
    } cases[] = {
        {down, "The local model server set up at 127.0.0.1:"},
        {QString(), "No AI engine is currently configured."},
        {QStringLiteral("127.0.0.1:%1").arg(up.port()), ""},  // it answers: an engine is there
    };
    for (const auto& c : cases) {
        TAIServiceList services;
        services.ReadHostSetting(c.setting);
        // With no setting the port would stay at its default, where the machine running the test
        // may have a real server. Moving it to the closed port keeps the case free of engines.
        // This has to follow ReadHostSetting and come before the check.
        if (c.setting.isEmpty()) services.OllamaPort = QUrl(QStringLiteral("http://") + down).port();
        services.CheckInstalledServices(keys);
        if (!*c.startsWith) {
            EXPECT_EQ(services.Names(), QStringList{QStringLiteral("Ollama")});
            continue;
        }
        EXPECT_TRUE(services.AvailableServices.isEmpty()) << c.setting.toStdString();
        const QString text = services.NoEngineText();
        EXPECT_TRUE(text.startsWith(QString::fromLatin1(c.startsWith))) << text.toStdString();
        if (!c.setting.isEmpty()) {
            // The full address with its port must be in the text, since the prefix compared above
            // stops before the port number.
            EXPECT_TRUE(text.contains(down + QStringLiteral(" cannot be reached"))) << text.toStdString();
            EXPECT_FALSE(text.contains(QStringLiteral("not configured"))) << text.toStdString();
        }
    }
    // The environment belongs to the whole process, so the values are put back for the tests that
    // run after this one.
    if (!envHost.isEmpty()) qputenv("OLLAMA_HOST", envHost);
    if (!envHost2.isEmpty()) qputenv("Ollama_host", envHost2);
}

TEST_F(AIServiceListTest, LoopbackOnlyNeverAsksAnotherHost) {
    TAIServiceList services;
    services.LoopbackOnly = true;
    // The host is not a loopback one, so with LoopbackOnly set the call has to end with -1 and
    // leave OllamaAvailable false.
    services.OllamaHost = QStringLiteral("192.0.2.1");
    EXPECT_EQ(services.GetOllamaModels(services.OllamaModels), -1);
    EXPECT_FALSE(services.OllamaAvailable);
}

// A server that answers with a redirect is not followed anywhere: neither the model list, asked
// at every check of what engines there are, nor a chat request. The place redirected to would
// else receive the request (and, for a chat, its key and text) without the user choosing it, and
// with "Internet forbidden" a loopback server could send it off this computer.
TEST_F(AIServiceListTest, NoRequestFollowsARedirect) {
    FakeLlmServer elsewhere;
    elsewhere.answerTags = true;
    elsewhere.tags = {QStringLiteral("elsewhere:latest")};
    const struct {
        const char* route;
        bool loopbackOnly;
    } cases[] = {{"model list", false}, {"model list", true}, {"chat", false}, {"chat", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.route) + (c.loopbackOnly ? ", Internet forbidden" : ""));
        // A new server for each case, so that its request count below starts from zero.
        FakeLlmServer redirecting;
        FakeLlmServer::Reply moved{302, "{}"};
        // The target path fits the route, so a client that followed the redirect would reach a
        // usable address on the other server and be recorded there. The location is set before
        // push_back, which stores a copy of the reply.
        moved.location = elsewhere.base().toUtf8() + (std::string(c.route) == "chat" ? "/api/chat" : "/api/tags");
        redirecting.plan.push_back(moved);
        if (std::string(c.route) == "model list") {
            TAIServiceList services;
            services.LoopbackOnly = c.loopbackOnly;
            services.OllamaPort = redirecting.port();
            QString message;
            EXPECT_EQ(services.GetOllamaModels(services.OllamaModels, &message), -1);
            EXPECT_TRUE(services.OllamaModels.isEmpty());
            EXPECT_EQ(message, QStringLiteral("Ollama is installed but not responding properly. Status Code: 302"));
        } else {
            TAIClient client;
            client.service = TAIClient::aiOllama;
            client.loopbackOnly = c.loopbackOnly;
            client.setBaseUrl(TAIClient::aiOllama, QUrl(redirecting.base()));
            // The start value differs from any HTTP status, so the 302 expected below can only
            // have come from the signal.
            int status = -1;
            QEventLoop loop;
            // Connected before Execute so that the signal cannot be missed. With the loop as
            // context object, the connection ends when the loop is destroyed.
            QObject::connect(&client, &TAIClient::executed, &loop,
                             [&](const TAIClient::Response&, const QString&, int s) {
                                 status = s;
                                 loop.quit();
                             });
            client.Execute();
            loop.exec();
            EXPECT_EQ(status, 302);
        }
        // Exactly one request means that the redirect was neither followed on the same server nor
        // answered with another try.
        EXPECT_EQ(redirecting.requests.size(), 1);
        EXPECT_TRUE(elsewhere.requests.isEmpty());
        // This server is shared by the four cases. Clearing its list keeps a failure in one case
        // from showing up again in the next.
        elsewhere.requests.clear();
    }
}

TEST(AIHostTest, HostAndPortFromSettingOrEnvironment) {
    struct Case {
        QString text, host;
        int port;
    };
    const Case cases[] = {
        {QStringLiteral(""), QStringLiteral("127.0.0.1"), 11434},
        {QStringLiteral("gpu-box"), QStringLiteral("gpu-box"), 11434},
        {QStringLiteral("gpu-box:8080"), QStringLiteral("gpu-box"), 8080},
        {QStringLiteral("http://10.0.0.5:11500/"), QStringLiteral("10.0.0.5"), 11500},
    };
    for (const Case& c : cases) {
        // ParseHostPort overwrites only what the text supplies, so the defaults are set anew for
        // each case. An empty text changes neither, a bare name changes the host and leaves port
        // 11434, and a full URL loses its scheme and closing slash.
        QString host = QStringLiteral("127.0.0.1");
        int port = 11434;
        ParseHostPort(c.text, host, port);
        EXPECT_EQ(host, c.host) << c.text.toStdString();
        EXPECT_EQ(port, c.port) << c.text.toStdString();
    }
    struct Loop {
        const char* host;
        bool loopback;
    };
    const Loop loops[] = {{"127.0.0.1", true}, {"localhost", true}, {"::1", true}, {"[::1]", true},
                          {"127.3.4.5", true}, {"10.0.0.1", false}, {"api.openai.com", false}};
    // The whole 127 block counts as loopback and not just its first address, and the IPv6 form is
    // accepted with or without its brackets.
    for (const Loop& l : loops) EXPECT_EQ(IsLoopbackHost(QString::fromLatin1(l.host)), l.loopback) << l.host;
}

TEST(AIClientTest, AnswersOfEachServiceAreRead) {
    TAIClient::Response r;
    ASSERT_TRUE(TAIClient::ParseAnswer(TAIClient::aiGemini,
        "{\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"a\"},{\"text\":\"b\\nc\"}]}}],"
        "\"usageMetadata\":{\"promptTokenCount\":3,\"candidatesTokenCount\":4,\"totalTokenCount\":7},\"modelVersion\":\"g-1\"}", r));
    // The parts are joined first and cut into lines afterwards: "a" and "b\nc" make "ab\nc", which
    // gives the lines "ab" and "c". Cutting each part by itself would give three lines.
    EXPECT_EQ(r.Content, (QStringList{QStringLiteral("ab"), QStringLiteral("c")}));
    EXPECT_EQ(r.TotalTokens, 7);
    EXPECT_EQ(r.ServiceModel, QStringLiteral("g-1"));
    // Three ways to fail: valid JSON without a choice, text that is not JSON, and a JSON array
    // where an object is needed.
    EXPECT_FALSE(TAIClient::ParseAnswer(TAIClient::aiOpenAI, "{\"choices\":[]}", r));
    EXPECT_FALSE(TAIClient::ParseAnswer(TAIClient::aiOpenAI, "not json", r));
    EXPECT_FALSE(TAIClient::ParseAnswer(TAIClient::aiOllama, "[1,2]", r));

    TAIClient client;
    client.service = TAIClient::aiGemini;
    // Gemini takes the model in the address, here the default one, while Mistral below takes it in
    // the request body.
    EXPECT_EQ(client.requestUrl().toString(),
              QStringLiteral("https://generativelanguage.googleapis.com/v1beta/models/gemini-1.5-flash-latest:generateContent"));
    client.service = TAIClient::aiMistral;
    client.models[TAIClient::aiMistral] = QStringLiteral("mistral-small-latest");
    EXPECT_TRUE(client.requestBody().contains("\"model\":\"mistral-small-latest\""));
    // Answers in pieces.
    ASSERT_TRUE(TAIClient::ParseStream(TAIClient::aiOpenAI,
        "data: {\"model\":\"m\",\"choices\":[{\"delta\":{\"content\":\"Hel\"}}]}\n\n"
        "data: {\"choices\":[{\"delta\":{\"content\":\"lo\"}}],\"usage\":{\"prompt_tokens\":2,\"completion_tokens\":1,\"total_tokens\":3}}\n\n"
        "data: [DONE]\n\n", r));
    // The pieces "Hel" and "lo" are joined without a separator. The closing [DONE] is not JSON and
    // must end the stream without making the parse fail.
    EXPECT_EQ(r.Content, QStringList{QStringLiteral("Hello")});
    EXPECT_EQ(r.TotalTokens, 3);
    ASSERT_TRUE(TAIClient::ParseStream(TAIClient::aiOllama,
        "{\"model\":\"t\",\"message\":{\"content\":\"a\"},\"done\":false}\n"
        "{\"model\":\"t\",\"message\":{\"content\":\"b\"},\"done\":true,\"prompt_eval_count\":4,\"eval_count\":2}\n", r));
    EXPECT_EQ(r.Content, QStringList{QStringLiteral("ab")});
    // This stream carries no total, so it is the sum of both counts, 4 + 2 = 6.
    EXPECT_EQ(r.TotalTokens, 6);
    // One unreadable line makes the whole stream fail, even though the line before it held usable
    // text.
    EXPECT_FALSE(TAIClient::ParseStream(TAIClient::aiOllama, "{\"message\":{\"content\":\"a\"}}\n{broken\n", r));
    // The mask has eight characters whatever the key: the key here has nine, so its length does
    // not show.
    EXPECT_EQ(ScrubSecret(QStringLiteral("key sk-abcdef here"), QStringLiteral("sk-abcdef")), QStringLiteral("key ******** here"));
}

}  // namespace
