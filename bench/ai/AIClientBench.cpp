// The request engine against the real local model server: one request through the engine
// (prompt, send, wait, answer, usage log) next to the same request as a bare HTTP exchange on a
// socket, whose time is the model's and the server's alone; the difference is the client's own
// cost. Then 1,000 short requests in one run, with the resident memory before and after.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "ai/AIEngine.h"
#include "ai/AIServiceList.h"
#include "core/KMiscFolders.h"

namespace {

// Starts a Node process that serves a tiny model on a free local port, then times requests to it
// by two routes: raw bytes on a socket, and an engine's Prepare, Execute and Wait. The process
// starts once, at the first call of server(), and the benchmarks skip with an error when it did
// not come up. An EngineRun points the global paths in KMisc into its own temporary folder, so it
// must exist before an engine request is made. The application object in main has to be created
// first, because the process and the sockets depend on it.
const QString kDir = QStringLiteral(KV_AI_LOCAL_DIR);
const QString kSources = QStringLiteral(KV_AI_LOCAL_SOURCES);

// An early return leaves up false, which is how a failed start reaches the benchmarks; port has a
// meaning only when up is true.
struct Server {
    QProcess node;
    int port = 0;
    bool up = false;
    Server() {
        if (!QFile::exists(kDir + QStringLiteral("/node_modules/node-llama-cpp/package.json"))) return;
        // QFile::copy does not overwrite, so without the removal a script left from an earlier run
        // would be started instead of the current one.
        QFile::remove(kDir + QStringLiteral("/nlc_server.mjs"));
        QFile::copy(kSources + QStringLiteral("/nlc_server.mjs"), kDir + QStringLiteral("/nlc_server.mjs"));
        // The model file is generated once and stays in kDir for later runs. A Python that cannot
        // be started also gives a nonzero result and ends the start here.
        if (!QFile::exists(kDir + QStringLiteral("/tiny.gguf")) &&
            QProcess::execute(QStringLiteral("python3"), {kSources + QStringLiteral("/make_tiny_gguf.py"),
                                                          kDir + QStringLiteral("/tiny.gguf")}) != 0)
            return;
        {
            // Port 0 lets the system pick a free port. The end of this block destroys the probe
            // and closes its listener, so that Node can bind the same port.
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            port = probe.serverPort();
        }
        node.setWorkingDirectory(kDir);
        // With both channels merged, the word awaited below is found whether the script prints it
        // to stdout or stderr.
        node.setProcessChannelMode(QProcess::MergedChannels);
        node.start(QStringLiteral("node"), {QStringLiteral("nlc_server.mjs"), QStringLiteral("tiny.gguf"), QString::number(port)});
        // Output is collected because the word may arrive split over two reads. The loop also ends
        // when the process exits or stays silent for 60 s, and up then stays false.
        QByteArray out;
        while (!out.contains("listening") && node.waitForReadyRead(60000)) out += node.readAll();
        up = out.contains("listening");
    }
    // Waiting after the kill keeps the QProcess from being destroyed while its child still runs.
    ~Server() {
        node.kill();
        node.waitForFinished(5000);
    }
};

Server& server() {
    static Server s;
    return s;
}

const QByteArray kBody = "{\"model\":\"tiny\",\"messages\":[{\"role\":\"user\",\"content\":\"Say hello.\"}],"
                         "\"stream\":false,\"options\":{\"temperature\":0.1}}";

// The same request as the engine sends, on a bare socket: the model's and the server's time.
void BM_BareHttpRequest(benchmark::State& state) {
    if (!server().up) return state.SkipWithError("no local model server");
    for (auto _ : state) {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, quint16(server().port));
        s.waitForConnected(5000);
        // Connection: close asks the server to end the connection after its answer, which is what
        // ends the read loop. The length is taken from kBody, so the body can be edited freely.
        s.write("POST /api/chat HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " +
                QByteArray::number(kBody.size()) + "\r\nConnection: close\r\n\r\n" + kBody);
        QByteArray reply;
        while (s.state() == QAbstractSocket::ConnectedState && s.waitForReadyRead(30000)) reply += s.readAll();
        // Bytes can still be buffered when the socket leaves the connected state; the loop stops
        // there without reading them.
        reply += s.readAll();
        // Checks the text, so that an error page or an empty reply is not timed as a success.
        if (!reply.contains("Hello from the tiny test model.")) state.SkipWithError("unexpected answer");
    }
}

// The services and the clock are declared before the engine that receives them, so they are
// destroyed after it.
struct EngineRun {
    QTemporaryDir dir;
    TRealClock clock;
    TAIServiceList services;
    std::unique_ptr<TAIEngine> engine;
    EngineRun() {
        KMisc::TempPath = dir.path() + u'/';
        KMisc::AILogFile = dir.path() + QStringLiteral("/AI.Log");
        services.OllamaPort = server().port;
        services.GetOllamaModels(services.OllamaModels);
        services.AvailableServices = {{QStringLiteral("Ollama"), 6}};
        services.AIServices = {{QStringLiteral("Ollama"), QString()}};
        engine = std::make_unique<TAIEngine>(services, clock);
        engine->AILastModel = QStringLiteral("Ollama\ttiny");
    }
    // Sends the same user text as kBody. AIComplete is read after Wait has returned, and it is the
    // sole test of success here: the answer's text is not compared.
    bool ask() {
        engine->Prepare();
        engine->UserTxt = QStringLiteral("Say hello.");
        engine->Execute(2, QStringLiteral("Generic"));
        engine->Wait();
        return engine->AIComplete;
    }
};

void BM_EngineRequest(benchmark::State& state) {
    if (!server().up) return state.SkipWithError("no local model server");
    // Built outside the loop, so that fetching the model list and creating the engine are not
    // timed.
    EngineRun run;
    for (auto _ : state)
        if (!run.ask()) state.SkipWithError("no answer");
}

long ResidentKB() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    // For "VmRSS:   20480 kB", mid(6) drops the label, trimmed the padding, and the first part of
    // the split gives 20480. Without such a line the result is 0.
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

// 1,000 short requests in one run: the memory after the first 100 and after all of them.
void BM_ThousandRequestsMemory(benchmark::State& state) {
    if (!server().up) return state.SkipWithError("no local model server");
    for (auto _ : state) {
        EngineRun run;
        long after100 = 0;
        for (int i = 0; i < 1000; ++i) {
            if (!run.ask()) return state.SkipWithError("no answer");
            // i is 99 at the hundredth answer, so one-time allocations of the first requests
            // already count in the baseline.
            if (i == 99) after100 = ResidentKB();
        }
        state.counters["rss_after_100_kB"] = double(after100);
        state.counters["rss_after_1000_kB"] = double(ResidentKB());
    }
}

BENCHMARK(BM_BareHttpRequest)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_EngineRequest)->Unit(benchmark::kMillisecond)->MinTime(3);
// One iteration is already a thousand requests.
BENCHMARK(BM_ThousandRequestsMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
