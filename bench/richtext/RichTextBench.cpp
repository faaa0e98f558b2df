// Load, lay out and save a 2 MB RTF document carrying 5,000 codings; list its bookmarks with the
// fast scanner; and, when LibreOffice is installed, the same file converted by it for comparison.

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextDocument>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>

#include "platform/richtext/FastBookmarks.h"
#include "platform/richtext/RichText.h"

namespace {

constexpr int kCodings = 5000;

QByteArray makeDocument() {
    std::mt19937 rng(7);
    static const char* words[] = {
        "interview", "the", "participant", "said", "that", "community", "caf\\'e9",
        "work",      "was", "important",   "and",  "we",   "discussed", "\\u8220?quotes\\u8221?"};
    QList<QByteArray> paragraphs;
    qsizetype total = 0;
    while (total < 1900 * 1024) {
        QByteArray p;
        while (p.size() < 400) {
            p += words[rng() % std::size(words)];
            p += ' ';
        }
        total += p.size();
        paragraphs.append(p);
    }
    // Marker insertions per paragraph, by byte offset at word boundaries.
    std::vector<std::multimap<int, QByteArray>> marks(paragraphs.size());
    auto wordStart = [&](int par) {
        const QByteArray& p = paragraphs[par];
        int off = int(rng() % p.size());
        while (off > 0 && p[off - 1] != ' ') --off;
        return off;
    };
    for (int i = 0; i < kCodings; ++i) {
        const int p1 = int(rng() % paragraphs.size());
        const int p2 = std::min<int>(int(paragraphs.size()) - 1, p1 + int(rng() % 3));
        int o1 = wordStart(p1), o2 = wordStart(p2);
        if (p1 == p2 && o2 < o1) std::swap(o1, o2);
        if (p1 == p2 && o1 == o2) {
            // An empty span would need a position inside a word; end at the next word instead.
            const qsizetype next = paragraphs[p1].indexOf(' ', o1);
            o2 = next < 0 ? int(paragraphs[p1].size()) : int(next) + 1;
        }
        const QByteArray name = "Code " + QByteArray::number(i % 40) + ":45000&Ann%K" +
                                QByteArray::number(1000000000 + i) + "-000\\u166?memo \\u8224? line";
        marks[p1].emplace(o1, "{\\*\\bkmkstart " + name + "}");
        marks[p2].emplace(o2, "{\\*\\bkmkend " + name + "}");
    }
    QByteArray rtf = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fnil Liberation Serif;}}\n";
    for (int i = 0; i < paragraphs.size(); ++i) {
        rtf += "\\pard\\plain ";
        int at = 0;
        for (const auto& [off, text] : marks[i]) {
            rtf += paragraphs[i].mid(at, off - at);
            rtf += text;
            at = off;
        }
        rtf += paragraphs[i].mid(at);
        rtf += (i % 7 == 0) ? "{\\b bold words}\\par\n" : "\\par\n";
    }
    rtf += "}";
    return rtf;
}

const QByteArray& document() {
    static const QByteArray doc = makeDocument();
    return doc;
}

void BM_Load(benchmark::State& state) {
    for (auto _ : state) {
        richtext::RichText rt;
        rt.LoadFromBytes(document());
        benchmark::DoNotOptimize(rt.CharCount());
    }
    state.SetBytesProcessed(state.iterations() * document().size());
}

void BM_LoadAndLayout(benchmark::State& state) {
    for (auto _ : state) {
        richtext::RichText rt;
        rt.LoadFromBytes(document());
        rt.SetPageWidth(800);
        benchmark::DoNotOptimize(rt.document()->size());
    }
}

void BM_Save(benchmark::State& state) {
    richtext::RichText rt;
    rt.LoadFromBytes(document());
    for (auto _ : state) benchmark::DoNotOptimize(rt.SaveToRtf());
}

void BM_BookmarkList(benchmark::State& state) {
    richtext::RichText rt;
    rt.LoadFromBytes(document());
    for (auto _ : state) benchmark::DoNotOptimize(rt.BookmarkList());
}

void BM_BookmarkInputOnLoadedDocument(benchmark::State& state) {
    richtext::RichText rt;
    rt.LoadFromBytes(document());
    int n = 0;
    for (auto _ : state) {
        rt.SetSelection(1000 + n * 10, 20);
        benchmark::DoNotOptimize(rt.BookmarkInput(QString("New coding %1").arg(n++)));
    }
}

void BM_FastBookmarkList(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(richtext::FastBookmarkList(document()));
    state.SetBytesProcessed(state.iterations() * document().size());
}

// The peer: LibreOffice converting the same file (start-up included, as a caller would pay it).
void BM_LibreOfficeConvert(benchmark::State& state) {
    const QString soffice = QStandardPaths::findExecutable("soffice");
    if (soffice.isEmpty()) {
        state.SkipWithError("LibreOffice (soffice) is not installed");
        return;
    }
    QTemporaryDir dir;
    QFile f(dir.filePath("doc.rtf"));
    f.open(QIODevice::WriteOnly);
    f.write(document());
    f.close();
    for (auto _ : state) {
        QProcess p;
        p.start(soffice, {"-env:UserInstallation=file://" + dir.filePath("profile"), "--headless",
                          "--convert-to", "odt", "--outdir", dir.path(), f.fileName()});
        p.waitForFinished(600000);
    }
}

}  // namespace

BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAndLayout)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BookmarkList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BookmarkInputOnLoadedDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FastBookmarkList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibreOfficeConvert)->Unit(benchmark::kMillisecond)->Iterations(2);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    {
        // The document is made before timing starts; say what it holds.
        richtext::RichText rt;
        rt.LoadFromBytes(document());
        std::printf("document: %lld bytes, %d paragraphs, %lld bookmarks (fast list: %lld)\n",
                    static_cast<long long>(document().size()), rt.ParagraphCount(),
                    static_cast<long long>(rt.BookmarkList().size()),
                    static_cast<long long>(richtext::FastBookmarkList(document()).size()));
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
