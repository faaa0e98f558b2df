// The cases pane over 50,000 cases (20 fields, two labelled numbers, a document variable):
// opening the case list grouped in a tree (sort index, descriptions, group nodes and the tree
// widget's items), applying a filter to the flat list, and moving to the next case when both
// cases hold a 1 MB document (the variables grid's texts and the document loaded into the view).
//
// There is no peer: the figures are compared with the goal of 200 ms each.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTreeWidget>

#include "core/CaseTableHost.h"
#include "core/KMiscValueLabels.h"
#include "core/KMiscVariables.h"
#include "document/DocumentEditing.h"
#include "mainwindow/CaseList.h"
#include "mainwindow/VariablesGrid.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/dbf/DbfTable.h"
#include "platform/richtext/RichText.h"

using namespace MainUnit;

namespace {

// Measures the work behind the cases pane on one large table. table() writes the file on first
// use, opens it and sets up the variables, and the benchmarks then share that open table,
// including its filter, indexes and current record. The list benchmarks go from a request through
// LoadCaseList to nodes, which fillTree turns into widget items; the variants leave out one half
// to show where the time goes. As the state is shared, a benchmark that filters has to clear the
// filter, and the one that moves between records resets filter and indexes first.
constexpr int kRows = 50000;

QTemporaryDir& folder() {
    static QTemporaryDir dir;
    return dir;
}

QByteArray bigDocument() {
    QByteArray rtf = "{\\rtf1\\ansi ";
    while (rtf.size() < 1024 * 1024) {
        rtf += "The harbour was quiet in the winter, and the storms came late that year.";
        // The opening is 12 bytes and the sentence 72, so the first test sees 84, a multiple of 7.
        // Each further round adds 5 + 72 = 77, also a multiple, so each sentence ends a paragraph.
        rtf += rtf.size() % 7 == 0 ? "\\par " : " ";
    }
    return rtf + "}";
}

TAdsTable& table() {
    // The lambda runs once, on the first call. The table is never deleted, so the reference stays
    // valid for all benchmarks.
    static TAdsTable* t = [] {
        const QString file = folder().filePath(QStringLiteral("KVDProj.DBF"));
        // The order fixes the field numbers used by the setters below: 0 to 4 are the fields named
        // here, 5 to 12 are S0 to S7, 13 to 17 are D0 to D4, 18 is BORN and 19 is TEXT.
        QStringList f{QStringLiteral("R3C_N0,C,10"), QStringLiteral("NAME,C,20,0,NULL"),
                      QStringLiteral("REGION,I,4,NULL"), QStringLiteral("SEX,I,4,NULL"), QStringLiteral("AGE,I,4,NULL")};
        for (int i = 0; i < 8; ++i) f << QStringLiteral("S%1,C,20,0,NULL").arg(i);
        for (int i = 0; i < 5; ++i) f << QStringLiteral("D%1,DOUBLE,10,2,NULL").arg(i);
        f << QStringLiteral("BORN,D,8,NULL") << QStringLiteral("TEXT,BINARY,10");
        kv::dbf::DbfTable::createTable(file, f.join(u';'));
        kv::dbf::DbfTable core;
        core.open(file);
        const QByteArray big = bigDocument();
        for (int r = 0; r < kRows; ++r) {
            core.append();
            core.setString(0, QStringLiteral("K%1").arg(r, 9, 10, QLatin1Char('0')));
            core.setString(1, QStringLiteral("P%1").arg(r + 1, 5, 10, QLatin1Char('0')));
            core.setInteger(2, 1 + r % 12);
            // Region and sex both follow r, and 12 is even, so each region holds one sex only:
            // region 1 has just sex 1, region 2 just sex 2. The tree therefore gets one
            // second-level group in each region.
            core.setInteger(3, 1 + r % 2);
            core.setInteger(4, 18 + r % 70);
            for (int i = 0; i < 8; ++i) core.setString(5 + i, QStringLiteral("word%1").arg((r + i) % 97));
            for (int i = 0; i < 5; ++i) core.setFloat(13 + i, r * 0.25 + i);
            core.setDate(18, QDate(1950, 1, 1).addDays(r % 20000));
            // Rows 100 and 101 are records 101 and 102, as record numbers start at 1.
            // BM_NextCaseWith1MBDocument relies on these two numbers.
            core.setBytes(19, r == 100 || r == 101 ? big : QByteArray("{\\rtf1 short text}"));
            core.post();
        }
        // The file is closed here before the data set opens it under the same name.
        core.close();
        auto* opened = new TAdsTable;
        opened->DatabaseName = folder().path();
        opened->TableName = QStringLiteral("KVDProj.DBF");
        opened->Open();
        // Has to come before the GetVar calls, which look up the variables of this structure.
        KMisc::ReadStructure(*opened);
        QStringList regions;
        // arg replaces both places of %1, so i = 3 gives 3 = 'Region 3'.
        for (int i = 1; i <= 12; ++i) regions << QStringLiteral("%1 = 'Region %1'").arg(i);
        KMisc::GetVar(QStringLiteral("REGION"))->ValueLabel = regions;
        KMisc::GetVar(QStringLiteral("SEX"))->ValueLabel = {QStringLiteral("1 = 'Male'"), QStringLiteral("2 = 'Female'")};
        KMisc::SetAsDocument(QStringLiteral("TEXT"), QString());
        return opened;
    }();
    return *t;
}

CaseListRequest treeRequest() {
    CaseListRequest r;
    r.descriptionTemplate = QStringLiteral("{NAME} #{CASENUM}");
    r.descVars = {QStringLiteral("NAME")};
    r.primary = QStringLiteral("REGION");
    r.secondary = QStringLiteral("SEX");
    r.tree = true;
    return r;
}

// The tree widget's items as the window builds them.
void fillTree(QTreeWidget& tree, const std::vector<CaseNode>& nodes) {
    // With updates off the widget does not repaint while it is emptied and filled.
    tree.setUpdatesEnabled(false);
    tree.clear();
    QList<QTreeWidgetItem*> top;
    // The latest group at level 0 and at level 1. A node hangs under the group one level above it,
    // so the nodes must arrive with each group ahead of its members.
    QTreeWidgetItem* parents[2] = {nullptr, nullptr};
    for (const CaseNode& n : nodes) {
        auto* item = new QTreeWidgetItem(QStringList{n.text});
        item->setData(0, Qt::UserRole, n.record);
        if (n.level == 0)
            top << item;
        else
            parents[n.level - 1]->addChild(item);
        // Cases never become parents. With region and sex as groups, a case at level 2 goes under
        // parents[1], and the next sex group replaces that entry.
        if (!n.isCase && n.level < 2) parents[n.level] = item;
    }
    // The top items go in with one call after their children are attached, so the widget is not
    // told of each item separately.
    tree.insertTopLevelItems(0, top);
    tree.setUpdatesEnabled(true);
}

void BM_OpenCaseListTree(benchmark::State& state) {
    TAdsTable& t = table();
    // The widget outlives the iterations, so from the second one on the time includes clearing the
    // previous items.
    QTreeWidget tree;
    for (auto _ : state) {
        const CaseListResult result = LoadCaseList(t, treeRequest());
        fillTree(tree, result.nodes);
        benchmark::DoNotOptimize(result.listed);
    }
}
BENCHMARK(BM_OpenCaseListTree)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same list read through the data set record by record, as it was read before the
// one-pass read: the figure the one-pass read is compared with.
void BM_OpenCaseListTreeDataSetWalk(benchmark::State& state) {
    TAdsTable& t = table();
    QTreeWidget tree;
    CaseListRequest r = treeRequest();
    // Only the way of reading differs from treeRequest, so the two tree figures can be compared
    // directly.
    r.read = CaseListRead::DataSet;
    for (auto _ : state) {
        const CaseListResult result = LoadCaseList(t, r);
        fillTree(tree, result.nodes);
        benchmark::DoNotOptimize(result.listed);
    }
}
BENCHMARK(BM_OpenCaseListTreeDataSetWalk)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same without the widget, and the flat list without grouping: where the time goes.
void BM_CaseTreeNodesOnly(benchmark::State& state) {
    TAdsTable& t = table();
    for (auto _ : state) benchmark::DoNotOptimize(LoadCaseList(t, treeRequest()).listed);
}
BENCHMARK(BM_CaseTreeNodesOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CaseTreeWidgetOnly(benchmark::State& state) {
    TAdsTable& t = table();
    // Loaded once outside the loop, so only the building of items is timed.
    const CaseListResult result = LoadCaseList(t, treeRequest());
    QTreeWidget tree;
    for (auto _ : state) fillTree(tree, result.nodes);
}
BENCHMARK(BM_CaseTreeWidgetOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_OpenFlatList(benchmark::State& state) {
    TAdsTable& t = table();
    CaseListRequest r;
    r.descriptionTemplate = QStringLiteral("Case #{CASENUM}");
    r.tree = false;
    for (auto _ : state) benchmark::DoNotOptimize(LoadCaseList(t, r).listed);
}
BENCHMARK(BM_OpenFlatList)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ApplyFilterFlatList(benchmark::State& state) {
    TAdsTable& t = table();
    CaseListRequest r;
    r.descriptionTemplate = QStringLiteral("Case #{CASENUM}");
    r.tree = false;
    for (auto _ : state) {
        // The $ operator tests whether the left text is contained in the right one. P1 occurs only
        // in the names P10000 to P19999, and the age test keeps 57 of every 70 rows, so about
        // 8,100 cases remain.
        r.filterExpression = QStringLiteral("  (AGE>30) AND ('P1' $ TRIM(NAME))");
        const CaseListResult result = LoadCaseList(t, r);
        benchmark::DoNotOptimize(result.listed);
    }
    // The table is shared, and a filter left on would narrow what later benchmarks see.
    t.SetFiltered(false);
}
BENCHMARK(BM_ApplyFilterFlatList)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_NextCaseWith1MBDocument(benchmark::State& state) {
    TAdsTable& t = table();
    t.SetFiltered(false);
    t.AdsCloseAllIndexes();
    richtext::RichText view;
    quint32 record = 101;
    for (auto _ : state) {
        // The first pass goes to 102, then the two records alternate, so each iteration really
        // changes the case and loads a large document.
        record = record == 101 ? 102 : 101;
        t.AdsGotoRecord(record);
        QStringList values;
        // Builds the grid text of each field, as moving to a case refreshes all rows of the
        // variables grid.
        for (int i = 0; i < t.FieldCount(); ++i) values << GridValueText(t, *t.Fields()[i]);
        LoadDocument(t, QStringLiteral("TEXT"), view);
        benchmark::DoNotOptimize(values.size());
    }
    state.counters["chars"] = view.CharCount();
}
BENCHMARK(BM_NextCaseWith1MBDocument)->Unit(benchmark::kMillisecond)->Iterations(6);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The tree widget needs a QApplication; a QGuiApplication is not enough for widgets.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
