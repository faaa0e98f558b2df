// Co-occurrence of 500 codes over 20,000 documents holding 200,000 codings, counted within
// documents and by segment overlap from the stored rich text, then Jaccard similarities, average
// linkage and every work file: the whole computation the co-occurrence window runs when its
// Options page is left (goal: under 2 s). The peer is NumPy and SciPy on a table of the same
// codings (document, code): the document-by-code incidence product, Jaccard, and scipy's
// average linkage, timed by the script itself; "ratio" is ours / theirs in one run.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QVector>

#include <benchmark/benchmark.h>

#include <random>
#include <stdexcept>

#include "multivariate/cooccurrence/Cooccurrence.h"
#include "platform/richtext/FastBookmarks.h"
#include "retrieval/coding/CodingRetrieval.h"

namespace {

constexpr int kDocuments = 20000;
constexpr int kCodingsPerDocument = 10;
constexpr int kCodes = 500;

QString codeName(int c) {
    return QStringLiteral("Code%1").arg(c, 3, 10, QLatin1Char('0'));
}

struct Corpus {
    QVector<QByteArray> documents;
    QVector<QPair<int, int>> codings;  // document, code
};

// Documents as the program writes them: three paragraphs of words, codings as bookmarks around
// runs of words.
const Corpus& corpus() {
    static const Corpus c = [] {
        Corpus out;
        std::mt19937 rng(95);
        const char* words[] = {"calm", "storm", "harbour", "boat", "night", "fear", "joy", "water"};
        for (int d = 0; d < kDocuments; ++d) {
            QVector<QByteArray> before(61), after(61);
            for (int k = 0; k < kCodingsPerDocument; ++k) {
                const int a = int(rng() % 55), len = 1 + int(rng() % 5);
                // Codes cluster: a document draws most of its codes from one of 25 themes.
                const int theme = d % 25;
                const int code = (rng() % 4 != 0) ? theme * 20 + int(rng() % 20) : int(rng() % kCodes);
                const QByteArray name = codeName(code).toLatin1() + ":45000&Ann%K" + QByteArray::number(d) + "-" +
                                        QByteArray::number(k) + "-000\\'a6";
                before[a] += "{\\*\\bkmkstart " + name + "}";
                after[a + len] += "{\\*\\bkmkend " + name + "}";
                out.codings.append({d, code});
            }
            QByteArray rtf = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fnil Arial;}}\n\\pard\\plain\\f0\\fs20 ";
            for (int w = 0; w < 60; ++w) {
                rtf += after[w];
                if (w > 0) rtf += (w % 20 == 0) ? "\\par\n" : " ";
                rtf += before[w];
                rtf += words[rng() % std::size(words)];
            }
            rtf += after[60] + "\\par\n}";
            out.documents.append(rtf);
        }
        return out;
    }();
    return c;
}

class BenchSource : public CodeRetrievalFrm::RetrievalSource {
public:
    void walk(const std::function<bool(quint32, int, int)>& visit) override {
        for (current_ = 0; current_ < kDocuments; ++current_)
            if (!visit(quint32(current_ + 1), current_, kDocuments)) break;
    }
    bool isImageVar(const QString&) override { return false; }
    QByteArray storedDocument(const QString&) override { return corpus().documents[current_]; }
    QString caseDesc() override { return QStringLiteral("Case %1").arg(current_ + 1); }
    QString valueOrLabel(const QString&) override { return {}; }
    QString categoryOf(const QString& code) override { return code; }

private:
    int current_ = 0;
};

double runOurs(int occurrence, const QString& folder) {
    Cooccurrence::Options o;
    o.docVars = {QStringLiteral("TEXT")};
    for (int c = 0; c < kCodes; ++c) o.codes << codeName(c);
    o.occurrence = occurrence;
    o.coefficient = 0;
    Cooccurrence::PassOptions p;
    p.folder = folder;
    BenchSource source;
    QElapsedTimer t;
    t.start();
    const Cooccurrence::Result r = Cooccurrence::OutputSimilarityMatrix(o, source, p);
    const double ms = t.nsecsElapsed() / 1e6;
    if (!r.ready || r.items.size() != kCodes) throw std::runtime_error("the computation did not finish");
    return ms;
}

void BM_Cooccurrence(benchmark::State& state) {
    corpus();
    QTemporaryDir dir;
    for (auto _ : state) {
        const double ms = runOurs(int(state.range(0)), dir.path());
        state.SetIterationTime(ms / 1000);
        state.counters["ms"] = ms;
        state.counters["under_2s"] = ms < 2000 ? 1 : 0;
    }
}
BENCHMARK(BM_Cooccurrence)
    ->Arg(Cooccurrence::WithinDocument)
    ->Arg(Cooccurrence::SegmentOverlap)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Ours and the NumPy/SciPy peer, within documents, in one run.
void BM_Ratio(benchmark::State& state) {
    corpus();
    QTemporaryDir dir;
    const QString table = QDir(dir.path()).filePath(QStringLiteral("codings.txt"));
    {
        QFile f(table);
        if (!f.open(QIODevice::WriteOnly)) {
            state.SkipWithError("cannot write the table of codings");
            return;
        }
        QTextStream out(&f);
        for (const auto& [doc, code] : corpus().codings) out << doc << ' ' << code << '\n';
    }
    const QString python = QFileInfo::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    for (auto _ : state) {
        const double ours = runOurs(Cooccurrence::WithinDocument, dir.path());
        QProcess p;
        p.start(python, {QStringLiteral(KV_COOCCURRENCE_SCRIPT), table, QString::number(kDocuments),
                         QString::number(kCodes)});
        if (!p.waitForFinished(-1) || p.exitCode() != 0) {
            state.SkipWithError("the python3-numpy / python3-scipy peer failed");
            return;
        }
        const double theirs = QString::fromUtf8(p.readAllStandardOutput()).trimmed().toDouble() * 1000;
        state.SetIterationTime((ours + theirs) / 1000);
        state.counters["ours_ms"] = ours;
        state.counters["numpy_ms"] = theirs;
        state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
    }
}
BENCHMARK(BM_Ratio)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
