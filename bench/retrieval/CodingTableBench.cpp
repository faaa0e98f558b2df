// The coding table over 100,000 codings: 500 documents of 200 coded paragraphs each, one hit per
// paragraph. Loading locates every hit in its document (each document read once, from RTF)
// and classifies the codings around it; filtering runs a keyword expression with a wildcard and
// the code test over every row. Budgets: loading 1 s, filtering 50 ms. No peer program does
// this.

#include <QHash>
#include <QString>
#include <QVector>

#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <stdexcept>

#include "document/CodingNames.h"
#include "document/CodingTable.h"
#include "platform/richtext/RichText.h"
#include "retrieval/text/DragFilter.h"

using namespace DragDropFrm;

namespace {

constexpr int kDocuments = 500;
constexpr int kParagraphs = 200;

QByteArray makeDocument(int d) {
    richtext::RichText rt;
    QString text;
    for (int p = 0; p < kParagraphs; ++p) {
        if (p) text += u'\n';
        text += QStringLiteral("Paragraph %1 of document %2 speaks of the storm and education.").arg(p).arg(d);
    }
    rt.LoadFromBytes(text.toUtf8(), richtext::LoadFormat::Utf8);
    const QVector<int> starts = rt.PositionOfAllParagraphs();
    for (int p = kParagraphs - 1; p >= 0; --p) {
        rt.SetSelection(starts[p], 20);
        MainUnit::AddBookmark(rt, QStringLiteral("Code%1:45000&Ann%K%2x%3").arg(p % 7).arg(d).arg(p));
    }
    return rt.SaveToRtf();
}

const QVector<QByteArray>& documents() {
    static const QVector<QByteArray> docs = [] {
        QVector<QByteArray> out;
        for (int d = 0; d < kDocuments; ++d) out.append(makeDocument(d));
        return out;
    }();
    return docs;
}

class BenchDocuments : public HitDocuments {
public:
    void load(quint32 record, const QString&, richtext::RichText& editor) override {
        if (!editor.LoadFromBytes(documents().at(int(record) - 1))) throw std::runtime_error("bad document");
    }
    // As the case table hands them out.
    bool stored(quint32 record, const QString&, QByteArray& bytes) override {
        bytes = documents().at(int(record) - 1);
        return true;
    }
};

QVector<SourceHit> hits() {
    QVector<SourceHit> out;
    out.reserve(kDocuments * kParagraphs);
    for (int d = 1; d <= kDocuments; ++d)
        for (int p = 1; p <= kParagraphs; ++p)
            out.append({QStringLiteral("Paragraph %1 speaks of the storm").arg(p), QStringLiteral("%1\tTEXT\t%2").arg(d).arg(p)});
    return out;
}

QString tag(const QString&) {
    return QStringLiteral("<FONT COLOR=\"#ff0000\">");
}

void BM_LoadCodingTable(benchmark::State& state) {
    documents();
    BenchDocuments docs;
    for (auto _ : state) {
        QVector<SourceHit> h = hits();
        const LoadResult r = LoadData(h, KindParagraph, 0, docs, tag);
        if (r.rows.size() != kDocuments * kParagraphs) state.SkipWithError("rows missing");
        benchmark::DoNotOptimize(r.rows.size());
    }
    state.counters["codings"] = kDocuments * kParagraphs;
}

void BM_FilterRows(benchmark::State& state) {
    documents();
    BenchDocuments docs;
    QVector<SourceHit> h = hits();
    Rows rows = LoadData(h, KindParagraph, 0, docs, tag).rows;
    DragFilterFrm::TRowFilter filter;
    QString error;
    filter.Prepare(QStringLiteral("storm AND NOT educ*"), false, false, error);
    DragFilterFrm::FilterSettings s;
    s.codeTest = true;
    s.selectedCodes = {QStringLiteral("Code3")};
    for (auto _ : state) benchmark::DoNotOptimize(DragFilterFrm::FilterRows(rows, s, filter));
    state.counters["rows"] = double(rows.size());
}

}  // namespace

BENCHMARK(BM_LoadCodingTable)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FilterRows)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // The rows' cells are measured with fonts, which need a GUI application, not a screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
