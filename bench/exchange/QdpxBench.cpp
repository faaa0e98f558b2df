// A project of 2,000 documents holding 50,000 codings (25 each, some of them on characters
// outside the basic plane) written as a REFI-QDA project package, and that package read back
// into a new project's case table with every coding placed again.
//
// There is no peer: the figures are compared with the goal of 10 s for each direction.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "core/KMiscFolders.h"
#include "core/KMiscVariables.h"
#include "exchange/QdpxImport.h"
#include "exchange/hvImportXMLProject.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/richtext/RichText.h"

namespace {

constexpr int kDocuments = 2000;
constexpr int kCodingsPerDocument = 25;

QTemporaryDir& folder() {
    static QTemporaryDir dir;
    return dir;
}

QByteArray oneDocument() {
    richtext::RichText rt;
    QString text;
    for (int p = 0; p < 5; ++p) {
        for (int i = 0; i < 6; ++i)
            text += QStringLiteral("The harbour was calm \U0001F30A in the morning and the boats went out early. ");
        text += QStringLiteral("\r\n");
    }
    rt.InsertText(text);
    for (int i = 0; i < kCodingsPerDocument; ++i) {
        rt.SetSelection(i * 80 + 2 * i, 30);
        rt.BookmarkInput(QStringLiteral("Code %1:46000&Ann%K%2-000\u00a6").arg(i % 7).arg(i, 9, 10, QChar(u'0')));
    }
    return rt.SaveToRtf();
}

// The project, made once: its options file with a codebook and its case table, open.
TAdsTable& project() {
    static TAdsTable* table = [] {
        const QString dbf = folder().filePath(QStringLiteral("KVDProj.DBF"));
        QFile options(folder().filePath(QStringLiteral("KVDProj.LPJ")));
        options.open(QIODevice::WriteOnly);
        options.write("[OPTIONS]\r\n[CODES]\r\nAll\t0\r\n");
        for (int i = 0; i < 7; ++i) options.write(QStringLiteral("\\Code %1\t\t\t\t255\t2\t\t\r\n").arg(i).toUtf8());
        options.close();
        AdsCreateTable(dbf, QStringLiteral("R3C_N0,C,10;TEXT,BINARY,10,NULL"));
        auto* t = new TAdsTable;
        t->TableName = dbf;
        t->Open();
        const QByteArray doc = oneDocument();
        for (int i = 0; i < kDocuments; ++i) {
            t->Append();
            t->Fields()[0]->SetAsString(QString::number(i));
            static_cast<TBlobField*>(t->Fields()[1])->SetAsBytes(doc);
            t->Post();
        }
        KMisc::DbfFile = dbf;
        KMisc::ReadStructure(*t);
        KMisc::SetAsDocument(QStringLiteral("TEXT"), QString());
        return t;
    }();
    return *table;
}

QString packageFile() {
    return folder().filePath(QStringLiteral("project.qdpx"));
}

void BM_ExportPackage(benchmark::State& state) {
    hvImportXML::QdpxProject p;
    p.table = &project();
    p.optionsFile = folder().filePath(QStringLiteral("KVDProj.LPJ"));
    for (auto _ : state) hvImportXML::SaveProjectToQDPX(packageFile(), false, p);
    state.counters["codings"] = kDocuments * kCodingsPerDocument;
}
BENCHMARK(BM_ExportPackage)->Unit(benchmark::kSecond)->Iterations(1);

void BM_ImportPackage(benchmark::State& state) {
    if (!QFile::exists(packageFile())) {
        hvImportXML::QdpxProject p;
        p.table = &project();
        p.optionsFile = folder().filePath(QStringLiteral("KVDProj.LPJ"));
        hvImportXML::SaveProjectToQDPX(packageFile(), false, p);
    }
    const QString work = folder().filePath(QStringLiteral("work"));
    QDir().mkpath(work);
    int codings = 0;
    for (auto _ : state) {
        const hvImportXML::QdpxImportResult r = hvImportXML::ImportQDPXfile(packageFile(), work);
        if (!r.ok) state.SkipWithError(r.error.toStdString().c_str());
        codings = r.codings;
    }
    state.counters["codings"] = codings;
}
BENCHMARK(BM_ImportPackage)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
