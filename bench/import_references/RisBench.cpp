// RIS reference import: records a second for a file of ordinary references (authors, title,
// journal, year, keywords and a 1,000-character abstract, every field ticked), and the time for
// one record whose abstract is a single 5 MB field.

#include "core/KMiscVariables.h"
#include "import/references/RisImport.h"

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Times the RIS importer from file to table. Both benchmarks compose their records in memory and
// hand them to importAll, which writes them to a temporary file once and then scans and imports
// that file in the timed loop. The scan has to come first, because the labels it finds are turned
// into the list of fields to import.
QString writeRis(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString file = dir.filePath(name);
    QFile f(file);
    if (f.open(QIODevice::WriteOnly)) f.write(bytes);
    return file;
}

QByteArray references(int count) {
    // The sentence is 69 bytes with its closing space, so 15 of them make 1,035.
    const QByteArray abstract = QByteArray("An abstract of an ordinary length about interviews and their coding. ").repeated(15);
    QByteArray out;
    for (int i = 0; i < count; ++i) {
        const QByteArray n = QByteArray::number(i);
        // A record runs from its TY line to its ER line. The repeated AU and KW tags give the
        // importer fields with three values each.
        out += "TY  - JOUR\r\nAU  - Author, First " + n + "\r\nAU  - Second, Writer\r\nAU  - Third, Person\r\n"
               "TI  - A title of reference " + n + " on qualitative methods\r\nJO  - Journal of Studies\r\n"
               "PY  - 2004/05/17/\r\nVL  - 12\r\nSP  - 100\r\nEP  - 120\r\nKW  - interviews\r\nKW  - coding\r\n"
               "KW  - methods\r\nAB  - " + abstract + "\r\nER  - \r\n";
    }
    return out;
}

void importAll(benchmark::State& state, const QByteArray& bytes, int records) {
    QTemporaryDir dir;
    KMisc::StringFieldType = QStringLiteral("NVARCHAR");
    const QString file = writeRis(dir, QStringLiteral("refs.ris"), bytes);
    for (auto _ : state) {
        // The reader is made inside the loop, so the time covers both passes over the file, the
        // scan and the import.
        ImportRISFrm::TRisReader reader;
        if (!reader.Scan(file, nullptr)) state.SkipWithError("scan failed");
        ImportRISFrm::RisOptions options;
        // Ticks every label that the scan found, so no field of the file is left out of the
        // measurement.
        for (const QString& label : reader.FoundLabels()) options.fields.push_back(ImportRISFrm::LabelToFieldNo(label));
        QString error;
        if (!reader.Import(file, dir.filePath(QStringLiteral("KVDProj.DBF")), options, {}, &error))
            state.SkipWithError(error.toStdString().c_str());
    }
    // The total over all iterations divided by the time. The time is CPU time, as the
    // registrations do not ask for real time.
    state.counters["records/s"] = benchmark::Counter(double(records) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_RisOrdinaryReferences(benchmark::State& state) {
    const int records = int(state.range(0));
    importAll(state, references(records), records);
}

void BM_RisOneFiveMegabyteField(benchmark::State& state) {
    // 1 << 20 is 1,048,576 repeats of 5 bytes, so the abstract is 5,242,880 bytes on one line.
    importAll(state, "TY  - JOUR\r\nTI  - Long\r\nAB  - " + QByteArray("word ").repeated(1 << 20) + "\r\nER  - \r\n", 1);
}

}  // namespace

BENCHMARK(BM_RisOrdinaryReferences)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RisOneFiveMegabyteField)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
