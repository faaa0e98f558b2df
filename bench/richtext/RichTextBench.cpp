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

#include "BenchDocument.h"
#include "platform/richtext/FastBookmarks.h"
#include "platform/richtext/RichText.h"

namespace {

using benchdoc::document;

// Times the rich text editor on one shared RTF document, from loading and layout to saving and
// bookmark work, with a LibreOffice conversion beside it. Benchmarks of loading make a new editor
// in each iteration, while those of saving, listing and adding bookmarks load once before the loop
// so that loading stays out of their figures. main() makes the document before any benchmark runs.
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
        // The width is set before the size is asked for, so the size returned belongs to a layout
        // at 800.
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

// The editor is kept across iterations, so each one works on a document that holds the codings
// added before it. Starts move on by 10 with a length of 20, so neighbouring selections overlap by
// half: 1000, 1010, 1020.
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
    // Closing writes out buffered bytes before the other process opens the file.
    f.close();
    for (auto _ : state) {
        QProcess p;
        // A profile inside the temporary directory keeps the run apart from the user's own
        // LibreOffice settings. The second iteration finds the profile left by the first.
        p.start(soffice, {"-env:UserInstallation=file://" + dir.filePath("profile"), "--headless",
                          "--convert-to", "odt", "--outdir", dir.path(), f.fileName()});
        // Waits up to ten minutes, as the default of 30 seconds could cut a slow conversion short.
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
    // Has to come before the application object, which picks its platform plugin when constructed.
    // A value already set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    {
        // The document is made before timing starts; say what it holds.
        richtext::RichText rt;
        rt.LoadFromBytes(document());
        // Prints the bookmark counts of the editor and of the fast scanner side by side, so a
        // difference between them shows before the timings.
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
