// Places found in 10,000 paragraphs against a gazetteer of 1,000,000 generated names (a tenth of
// them of two words), indexing included: what one extractor run costs beyond reading the
// documents (goal: under 5 s). The peer is a Python prototype of the same matching rules on
// dictionaries, given the same files and timed by the script itself; "ratio" is ours / theirs in
// one run.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <benchmark/benchmark.h>

#include <random>

#include "geo/LocationExtractor.h"

namespace {

constexpr int kNames = 1000000;
constexpr int kParagraphs = 10000;
constexpr int kWordsPerParagraph = 60;

struct Data {
    QStringList names;
    QStringList paragraphs;
};

QString syllableName(std::mt19937& rng) {
    static const char* syllables[] = {"ka", "lo", "mir", "van", "de", "tor", "bel", "os", "ria", "zen",
                                      "ul", "an", "ber", "go", "sta", "ne", "phi", "ru", "xa", "dor"};
    QString s;
    const int n = 2 + int(rng() % 3);
    for (int i = 0; i < n; ++i) s += QString::fromLatin1(syllables[rng() % 20]);
    s[0] = s[0].toUpper();
    return s;
}

const Data& data() {
    static const Data d = [] {
        Data out;
        std::mt19937 rng(2718);
        out.names.reserve(kNames);
        for (int i = 0; i < kNames; ++i) {
            QString name = syllableName(rng);
            if (i % 10 == 0) name = QStringLiteral("San ") + name;
            out.names << name + QStringLiteral(", Region") + QString::number(i % 500);
        }
        out.names.sort(Qt::CaseInsensitive);
        static const char* plain[] = {"the", "river", "was", "high", "and", "we", "walked", "to", "market", "in",
                                      "rain", "after", "School", "Monday", "people", "said", "it", "of", "boats"};
        for (int p = 0; p < kParagraphs; ++p) {
            QString text;
            for (int w = 0; w < kWordsPerParagraph; ++w) {
                if (!text.isEmpty()) text += u' ';
                // About one word in fifteen names a place of the gazetteer.
                if (rng() % 15 == 0)
                    text += out.names.at(int(rng() % kNames)).section(u',', 0, 0);
                else if (rng() % 6 == 0)
                    text += syllableName(rng);  // a capitalised word that is mostly no place
                else
                    text += QString::fromLatin1(plain[rng() % 19]);
            }
            out.paragraphs << text + u'.';
        }
        return out;
    }();
    return d;
}

// Milliseconds for indexing the gazetteer and matching every paragraph; found counts the names.
double runOurs(qint64& found) {
    QElapsedTimer t;
    t.start();
    const LocationFinder::Gazetteer gazetteer(data().names);
    found = 0;
    for (const QString& p : data().paragraphs) found += gazetteer.Find(p).size();
    return double(t.nsecsElapsed()) / 1e6;
}

void BM_FindPlaces(benchmark::State& state) {
    data();
    for (auto _ : state) {
        qint64 found = 0;
        const double ms = runOurs(found);
        state.SetIterationTime(ms / 1000);
        state.counters["ms"] = ms;
        state.counters["found"] = double(found);
        state.counters["under_5s"] = ms < 5000 ? 1 : 0;
    }
}
BENCHMARK(BM_FindPlaces)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

bool writeLines(const QString& file, const QStringList& lines) {
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly)) return false;
    QTextStream out(&f);
    for (const QString& l : lines) out << l << '\n';
    return true;
}

void BM_Ratio(benchmark::State& state) {
    QTemporaryDir dir;
    const QString names = dir.filePath(QStringLiteral("names.txt"));
    const QString paragraphs = dir.filePath(QStringLiteral("paragraphs.txt"));
    if (!writeLines(names, data().names) || !writeLines(paragraphs, data().paragraphs)) {
        state.SkipWithError("cannot write the gazetteer");
        return;
    }
    const QString python = QFileInfo::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    for (auto _ : state) {
        qint64 found = 0;
        const double ours = runOurs(found);
        QProcess p;
        p.start(python, {QStringLiteral(KV_LOCATION_SCRIPT), names, paragraphs});
        if (!p.waitForFinished(-1) || p.exitCode() != 0) {
            state.SkipWithError("the Python prototype failed");
            return;
        }
        const QStringList answer = QString::fromUtf8(p.readAllStandardOutput()).split(u' ');
        const double theirs = answer.value(0).toDouble() * 1000;
        state.SetIterationTime((ours + theirs) / 1000);
        state.counters["ours_ms"] = ours;
        state.counters["python_ms"] = theirs;
        state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
        // Both apply the same rules, so both find the same number of names.
        state.counters["same_found"] = answer.value(1).trimmed().toLongLong() == found ? 1 : 0;
    }
}
BENCHMARK(BM_Ratio)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
