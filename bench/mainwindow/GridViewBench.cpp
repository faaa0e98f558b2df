// The grid view of documents over 100,000 cases whose documents are 2 KB of rich text with two
// codings each: opening the grid (the records walked, the rows of the first screen and of the
// column widths read, the columns and visible rows fitted, the first screen painted), scrolling
// a page into rows not read yet, reading every row (what the first filter or sort after opening
// waits for), and highlighting a filter's words.
//
// There is no peer: the figures are compared with the goals of 300 ms for the first screen,
// 16 ms for a page and 100 ms for the highlighted words of 10,000 cells. The documents come
// from memory, so that the figures are those of the grid, not of the case table's disk reads.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHeaderView>
#include <QPixmap>
#include <QScrollBar>
#include <QTableView>

#include "forms/mainwindow/GridViewFrm.h"
#include "mainwindow/GridViewData.h"
#include "platform/richtext/FastBookmarks.h"

namespace grid_view_bench {

using namespace GridViewFrm;

constexpr int kCases = 100000;

QByteArray document(int i) {
    QByteArray rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 ";
    rtf += "{\\*\\bkmkstart Joy:46000&ann%ABCDEFGHI" + QByteArray::number(i % 10) + "-000\xa6}";
    int n = 0;
    while (rtf.size() < 2048) {
        rtf += "The harbour was quiet in the winter of " + QByteArray::number(1900 + (i + n) % 120) +
               ", and the storms came late that year. ";
        if (++n % 4 == 0) rtf += "\\par ";
        if (n == 3) rtf += "{\\*\\bkmkend Joy:46000&ann%ABCDEFGHI" + QByteArray::number(i % 10) + "-000\xa6}";
    }
    return rtf + "}";
}

class MemorySource : public GridSource {
public:
    MemorySource() {
        docs_.reserve(kCases);
        for (int i = 0; i < kCases; ++i) docs_.push_back(document(i));
    }
    void walk(const std::function<bool(quint32, int, int)>& visit) override {
        for (int i = 0; i < kCases; ++i) {
            current_ = i;
            if (!visit(quint32(i + 1), i, kCases)) break;
        }
    }
    QByteArray storedDocument(const QString&) override { return docs_[current_]; }
    QString caseDesc() override { return QStringLiteral("Case #%1").arg(current_ + 1); }
    QStringList visibleCodings(const QByteArray& stored) override { return richtext::FastBookmarkList(stored); }
    QString documentText(quint32, const QString&) override { return {}; }
    // As the case table tells a memo without a block: from the record, not the document.
    bool mayHoldText(const QString&) override { return !docs_[current_].isEmpty(); }
    bool seek(quint32 record) override {
        if (record < 1 || record > quint32(kCases)) return false;
        current_ = int(record) - 1;
        return true;
    }

private:
    std::vector<QByteArray> docs_;
    int current_ = 0;
};

MemorySource& source() {
    static MemorySource s;
    return s;
}

CodeMarkLists lists() {
    CodeMarkLists l;
    l.colorOf = [](const QString&) -> std::optional<KMisc::TColor> { return KMisc::RGBColor(0, 160, 0); };
    return l;
}

TGridRows& loadedRows() {
    static TGridRows rows;
    static bool loaded = false;
    if (!loaded) {
        rows.Load(source(), QStringLiteral("TEXT"), 1000, lists());
        loaded = true;
    }
    return rows;
}

void BM_GridLoadRows(benchmark::State& state) {
    source();
    for (auto _ : state) {
        TGridRows rows;
        rows.Load(source(), QStringLiteral("TEXT"), 1000, lists());
        benchmark::DoNotOptimize(rows.Loaded());
    }
}
BENCHMARK(BM_GridLoadRows)->Unit(benchmark::kMillisecond)->Iterations(3);

struct GridWindow {
    explicit GridWindow(TGridRows& rows) : model(rows) {
        view.setModel(&model);
        view.setItemDelegate(new THtmlDelegate(&view));
        view.setWordWrap(true);
        view.setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
        view.resize(1000, 600);
        view.setColumnWidth(0, 120);
        view.setColumnWidth(1, 700);
        view.setColumnWidth(2, 120);
        for (int c = 3; c <= 6; ++c) view.setColumnHidden(c, true);
        view.verticalHeader()->setDefaultSectionSize(60);
    }
    GridWindow() : GridWindow(loadedRows()) {}
    void render() { view.grab(); }
    // As the grid view sizes its columns after a load: the description and the codes to their
    // contents (measured, as the view does, on up to 1000 rows), the text the rest.
    void fitColumns() {
        const int width = view.viewport()->width();
        view.resizeColumnToContents(0);
        view.setColumnWidth(0, std::min(view.columnWidth(0) + 4, std::max(40, width / 4)));
        view.resizeColumnToContents(2);
        view.setColumnWidth(2, view.columnWidth(2) + 6);
        view.setColumnWidth(1, std::max(100, width - view.columnWidth(0) - view.columnWidth(2) - 20));
    }
    // As the grid view fits the heights of the rows in sight.
    void fitVisibleRows() {
        const int top = std::max(0, view.rowAt(0));
        const int last = std::min(model.rowCount() - 1, top + view.viewport()->height() / std::max(1, view.horizontalHeader()->height()));
        QStyleOptionViewItem opt;
        opt.font = view.font();
        opt.widget = &view;
        for (int r = top; r <= last; ++r) {
            int height = 0;
            for (int c = 0; c < 3; ++c) height = std::max(height, view.itemDelegate()->sizeHint(opt, model.index(r, c)).height());
            view.setRowHeight(r, std::min(500, height + 4));
        }
    }
    TGridModel model;
    QTableView view;
};

// Opening the grid as the grid view does: only the records walked, then the rows the first
// screen and the column widths need read in one pass, the columns and rows fitted, painted.
void BM_GridOpen(benchmark::State& state) {
    source();
    for (auto _ : state) {
        TGridRows rows;
        rows.Open(source(), QStringLiteral("TEXT"), 1000, lists());
        rows.ReadFirst(1001);
        GridWindow w(rows);
        w.model.Refresh(false);
        w.view.show();
        w.fitColumns();
        w.fitVisibleRows();
        w.render();
        if (w.model.rowCount() != kCases) state.SkipWithError("rows missing");
    }
}
BENCHMARK(BM_GridOpen)->Unit(benchmark::kMillisecond)->Iterations(5);

// A page down in the middle of an opened grid, where no row has been read yet: the rows coming
// into sight are read, fitted and painted.
void BM_GridScrollUnreadPage(benchmark::State& state) {
    TGridRows rows;
    rows.Open(source(), QStringLiteral("TEXT"), 1000, lists());
    rows.ReadFirst(1001);
    GridWindow w(rows);
    w.model.Refresh(false);
    w.view.show();
    w.fitColumns();
    w.view.scrollTo(w.model.index(kCases / 2, 0), QAbstractItemView::PositionAtTop);
    w.fitVisibleRows();
    w.render();
    QScrollBar* bar = w.view.verticalScrollBar();
    for (auto _ : state) {
        bar->setValue(bar->value() + bar->pageStep());
        w.fitVisibleRows();
        w.render();
    }
}
BENCHMARK(BM_GridScrollUnreadPage)->Unit(benchmark::kMillisecond)->Iterations(50);

// Every row read after opening, as the first filter or sort waits for.
void BM_GridReadAll(benchmark::State& state) {
    source();
    for (auto _ : state) {
        TGridRows rows;
        rows.Open(source(), QStringLiteral("TEXT"), 1000, lists());
        rows.ReadAll();
        benchmark::DoNotOptimize(rows.Loaded());
    }
}
BENCHMARK(BM_GridReadAll)->Unit(benchmark::kMillisecond)->Iterations(1);

// From rows in memory to a painted first screen: the model's rows in view and the HTML cells.
void BM_GridFirstScreen(benchmark::State& state) {
    loadedRows();
    for (auto _ : state) {
        GridWindow w;
        w.model.Refresh(false);
        w.render();
    }
}
BENCHMARK(BM_GridFirstScreen)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_GridScrollPage(benchmark::State& state) {
    GridWindow w;
    w.model.Refresh(false);
    w.render();
    QScrollBar* bar = w.view.verticalScrollBar();
    for (auto _ : state) {
        bar->setValue(bar->value() + bar->pageStep());
        w.render();
    }
}
BENCHMARK(BM_GridScrollPage)->Unit(benchmark::kMillisecond)->Iterations(50);

// A word filter over the rows: every row searched, the matched words set in bold.
void BM_GridFilterHighlight(benchmark::State& state) {
    GridFilter f;
    f.textFilter = true;
    f.expression = QStringLiteral("harbour OR storms");
    for (auto _ : state) {
        TGridRows& rows = loadedRows();
        QString error;
        benchmark::DoNotOptimize(rows.ApplyFilter(f, source(), error));
    }
    state.counters["rows"] = kCases;
}
BENCHMARK(BM_GridFilterHighlight)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace grid_view_bench
