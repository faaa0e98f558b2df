// Merging one code into another over a project of 20,000 documents holding 100,000 codings of
// the two codes (five each, three of the merged code): the pass reads every document, renames
// 60,000 codings and swaps in the rewritten case table.
//
// There is no peer: the figure is compared with the goal of 10 s for the whole merge.

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "codebook/FastChangeCodes.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/richtext/RichText.h"

namespace {

constexpr int kDocuments = 20000;

QTemporaryDir& workFolder() {
    static QTemporaryDir dir;
    return dir;
}

QByteArray oneDocument() {
    richtext::RichText rt;
    QString text;
    for (int i = 0; i < 12; ++i)
        text += QStringLiteral("The harbour was calm in the morning and the boats went out before the storm. ");
    rt.InsertText(text);
    // Five codings of 40 characters, 150 characters apart (each earlier one adds two markers).
    const char* codes[] = {"Anger", "Blame", "Anger", "Blame", "Anger"};
    for (int i = 0; i < 5; ++i) {
        rt.SetSelection(i * 150 + 2 * i, 40);
        rt.BookmarkInput(QString::fromLatin1(codes[i]) + QStringLiteral(":46000&Ann%K%1-000\u00a6").arg(i, 9, 10, QChar(u'0')));
    }
    return rt.SaveToRtf();
}

// The project's case table, made once; each run works on a fresh copy.
QString masterTable() {
    static QString file = [] {
        const QString f = workFolder().filePath(QStringLiteral("master.dbf"));
        AdsCreateTable(f, QStringLiteral("R3C_N0,C,10;TEXT,BINARY,10,NULL"));
        TAdsTable t;
        t.TableName = f;
        t.Open();
        const QByteArray doc = oneDocument();
        for (int i = 0; i < kDocuments; ++i) {
            t.Append();
            t.Fields()[0]->SetAsString(QString::number(i));
            static_cast<TBlobField*>(t.Fields()[1])->SetAsBytes(doc);
            t.Post();
        }
        return f;
    }();
    return file;
}

void copyTable(const QString& from, const QString& to) {
    for (const QString& ext : {QStringLiteral(".dbf"), QStringLiteral(".fpt")}) {
        const QString a = from.chopped(4) + ext, b = to.chopped(4) + ext;
        QFile::remove(b);
        QFile::copy(a, b);
    }
}

void BM_MergeTwoCodesOver20000Documents(benchmark::State& state) {
    const QString master = masterTable();
    const QString work = workFolder().filePath(QStringLiteral("KVDProj.dbf"));
    int matched = 0;
    for (auto _ : state) {
        state.PauseTiming();
        copyTable(master, work);
        TAdsTable table;
        table.TableName = work;
        table.Open();
        codebook::CodingsPassTarget target;
        target.table = &table;
        target.documents = {QStringLiteral("TEXT")};
        state.ResumeTiming();
        matched = codebook::FastChangeCodes(target, QStringLiteral("Anger"), QStringLiteral("Blame")).matched;
    }
    state.counters["renamed"] = matched;
}
BENCHMARK(BM_MergeTwoCodesOver20000Documents)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
