// The code tree of the main window over a codebook of 5,000 codes in 8 levels (four top-level
// categories, each branching in two down to the seventh level, twenty codes in each of the
// deepest categories): filling the tree view, filtering it at each key typed into the search
// bar, and one drag and drop of a code to another category, with the codebook written into the
// project options file and the view refilled, as the program does after every change.
//
// There is no peer: the figures are compared with the goal of 50 ms per step.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTreeWidget>

#include "codebook/CodeTreeCommands.h"
#include "codebook/Codebook.h"
#include "core/KMiscFolders.h"
#include "core/KMiscOptions.h"
#include "forms/codebook/CodebookCommands.h"
#include "forms/document/DocumentCoding.h"

namespace {

using namespace codebook;

QTemporaryDir& folder() {
    static QTemporaryDir dir;
    return dir;
}

Codebook& book() {
    static Codebook* b = [] {
        auto* cb = new Codebook;
        CodeTreeModel& tree = cb->Tree();
        int codes = 0, categories = 0;
        std::function<void(CodeItem*, int)> grow = [&](CodeItem* parent, int level) {
            if (level == 7) {
                for (int i = 0; i < 20; ++i)
                    tree.AddItem(parent, {QStringLiteral("Code %1").arg(++codes), false, 0x336699, kCodeNormal, false,
                                          {QStringLiteral("about it"), "0-1", "", "", "", ""}});
                return;
            }
            for (int i = 0; i < (level == 0 ? 4 : 2); ++i) {
                CodeItem* c = tree.AddItem(parent, {QStringLiteral("Category %1").arg(++categories), true, 255,
                                                    kCategoryNormal, false, {QString()}});
                grow(c, level + 1);
            }
        };
        grow(tree.Root(), 0);
        KMisc::LpjFile = folder().filePath(QStringLiteral("KVDProj.lpj"));
        return cb;
    }();
    return *b;
}

QTreeWidget& view() {
    static QTreeWidget* w = [] {
        auto* t = new QTreeWidget;
        t->setHeaderHidden(true);
        t->resize(300, 800);
        t->show();
        return t;
    }();
    return *w;
}

void BM_ShowCodeTree(benchmark::State& state) {
    Codebook& cb = book();
    // The window exists and has been shown once, as in the program.
    TDocumentCoding::FillCodeTree(&view(), cb.Tree());
    QApplication::processEvents();
    for (auto _ : state) {
        TDocumentCoding::FillCodeTree(&view(), cb.Tree());
        QApplication::processEvents();
    }
    state.counters["codes"] = double(cb.Tree().ItemCount());
}
BENCHMARK(BM_ShowCodeTree)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_FilterAsYouTypePerKey(benchmark::State& state) {
    Codebook& cb = book();
    TDocumentCoding::FillCodeTree(&view(), cb.Tree());
    const QString typed = QStringLiteral("code 123");
    QElapsedTimer clock;
    qint64 nanoseconds = 0;
    int keys = 0;
    for (auto _ : state) {
        for (int n = 1; n <= typed.size(); ++n) {
            clock.start();
            TCodebookCommands::FilterCodeTree(&view(), cb.Tree(), typed.left(n));
            QApplication::processEvents();
            nanoseconds += clock.nsecsElapsed();
            ++keys;
        }
    }
    state.counters["ms_per_key"] = double(nanoseconds) / 1e6 / keys;
}
BENCHMARK(BM_FilterAsYouTypePerKey)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_DragAndDropOneCode(benchmark::State& state) {
    Codebook& cb = book();
    cb.OnCodebookSaved = [&cb] { TDocumentCoding::FillCodeTree(&view(), cb.Tree()); };
    CodeTreeModel& tree = cb.Tree();
    int n = 0;
    QElapsedTimer clock;
    qint64 dropNs = 0, saveNs = 0, eventsNs = 0;
    for (auto _ : state) {
        // Alternately to the first and the last deepest category.
        CodeItem* code = tree.FindItem(QStringLiteral("Code %1").arg(100 + n));
        CodeItem* target = tree.FindItem(n % 2 ? QStringLiteral("Category 8") : QStringLiteral("Category 508"));
        clock.start();
        DropOnItem(tree, code, target, {});
        dropNs += clock.nsecsElapsed();
        clock.start();
        cb.SaveCodebook();
        saveNs += clock.nsecsElapsed();
        clock.start();
        QApplication::processEvents();
        eventsNs += clock.nsecsElapsed();
        ++n;
    }
    state.counters["drop_ms"] = double(dropNs) / 1e6 / n;
    state.counters["save_and_fill_ms"] = double(saveNs) / 1e6 / n;
    state.counters["paint_ms"] = double(eventsNs) / 1e6 / n;
}
// The parts of one save of the codebook: its lines, the options file rewritten, the derived lists.
void BM_SaveParts(benchmark::State& state) {
    Codebook& cb = book();
    QElapsedTimer c;
    qint64 a = 0, b = 0, d = 0, e = 0;
    QStringList lines;
    for (auto _ : state) {
        c.start();
        lines = Codebook::CodebookLines(cb.Tree());
        a += c.nsecsElapsed();
        c.start();
        SaveIniSection2(KMisc::LpjFile, QStringLiteral("[CODES]"), lines, false);
        b += c.nsecsElapsed();
        c.start();
        cb.GetColorList();
        d += c.nsecsElapsed();
        c.start();
        cb.GetInvisibleList();
        e += c.nsecsElapsed();
    }
    const double n = double(state.iterations()) * 1e6;
    state.counters["lines"] = a / n;
    state.counters["ini"] = b / n;
    state.counters["colors"] = d / n;
    state.counters["invisible"] = e / n;
}
BENCHMARK(BM_SaveParts)->Unit(benchmark::kMillisecond)->Iterations(10);

BENCHMARK(BM_DragAndDropOneCode)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
