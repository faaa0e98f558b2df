// A new project's case table from 1,000 mixed documents (200 each of text, RTF, Word, web page
// and one-page PDF files), converted on two worker threads and written case by case, in
// documents per second. The goal is at least 20 a second on two cores.

#include "import/documents/DocumentProject.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextDocument>

#include <benchmark/benchmark.h>

namespace {

// Measures how fast a folder of mixed documents becomes one case table. mixedFiles makes one
// specimen of each kind and multiplies it to kEach files, and the benchmark passes the whole list
// to WriteDocumentTable once for each pair of thread count and fast PDF setting. The files are
// made on the first call and shared by the later pairs. Thread count, retry pause and documents
// location are static settings of ImportDocFrm, so they are set before the table is written.
constexpr int kEach = 200;

QTemporaryDir& benchDir() {
    static QTemporaryDir dir;
    return dir;
}

QString paragraph(int i) {
    return QStringLiteral("Interview %1: the respondent spoke about the harbour, the boats that left at dawn and the "
                          "families who waited on the pier for news that came late. ")
        .arg(i);
}

bool write(const QString& file, const QByteArray& bytes) {
    QFile f(file);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The mixed folder, made once; empty when a kind could not be made.
QStringList mixedFiles() {
    static QStringList files;
    static bool tried = false;
    if (tried) return files;
    // Set before the work, so a failure is not tried again for the next pair of arguments.
    tried = true;
    const QString in = benchDir().filePath(QStringLiteral("in"));
    QDir().mkpath(in);
    QString text;
    for (int p = 0; p < 12; ++p) text += paragraph(p) + QStringLiteral("\r\n");
    QString rtf = QStringLiteral("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 ");
    QString html = QStringLiteral("<html><body>");
    for (int p = 0; p < 12; ++p) {
        // Paragraphs 0, 3, 6 and 9 are bold. The braces make each a group of its own, so the bold
        // ends with the paragraph.
        rtf += (p % 3 == 0 ? QStringLiteral("{\\b ") + paragraph(p) + u'}' : paragraph(p)) + QStringLiteral("\\par ");
        html += QStringLiteral("<p>") + paragraph(p) + QStringLiteral("</p>");
    }
    rtf += u'}';
    html += QStringLiteral("</body></html>");
    const QString docx = QDir(in).filePath(QStringLiteral("w0.docx"));
    QProcess py;
    // With -c the script's own arguments start at sys.argv[1]: the target file, then the paragraph
    // that is added twelve times.
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral("-c"),
              QStringLiteral("import docx,sys\nd=docx.Document()\nfor p in range(12): d.add_paragraph(sys.argv[2] * 1)\n"
                             "d.save(sys.argv[1])\n"),
              docx, paragraph(0)});
    if (!py.waitForFinished(120000) || py.exitCode() != 0) return files;
    const QString pdf = QDir(in).filePath(QStringLiteral("p0.pdf"));
    {
        // The block ends the writer's life before the loop below copies p0.pdf.
        QTextDocument doc;
        doc.setPlainText(text);
        QPdfWriter writer(pdf);
        doc.print(&writer);
    }
    for (int i = 0; i < kEach; ++i) {
        const QString n = QString::number(i);
        // The order matters: made[0] to made[2] are written from memory below, made[3] and made[4]
        // are copies of the Word and PDF specimens.
        QStringList made = {QDir(in).filePath(QStringLiteral("t") + n + QStringLiteral(".txt")),
                            QDir(in).filePath(QStringLiteral("r") + n + QStringLiteral(".rtf")),
                            QDir(in).filePath(QStringLiteral("h") + n + QStringLiteral(".html")),
                            QDir(in).filePath(QStringLiteral("w") + n + QStringLiteral(".docx")),
                            QDir(in).filePath(QStringLiteral("p") + n + QStringLiteral(".pdf"))};
        if (!write(made[0], text.toUtf8()) || !write(made[1], rtf.toLatin1()) || !write(made[2], html.toUtf8()))
            return {};
        // For i = 0 the names are w0.docx and p0.pdf, the specimens themselves, and QFile::copy
        // does not overwrite an existing file.
        if (i > 0 && (!QFile::copy(docx, made[3]) || !QFile::copy(pdf, made[4]))) return {};
        files << made;
    }
    return files;
}

void BM_ProjectTableFromMixedDocuments(benchmark::State& state) {
    const QStringList files = mixedFiles();
    // Compares the full count, 5 * 200 = 1,000, because after a failure part way a later call
    // returns the names gathered until then, not an empty list.
    if (files.size() != 5 * kEach) return state.SkipWithError("the documents could not be made (python3-docx?)");
    ImportDocFrm::ConversionThreads = int(state.range(0));
    ImportDocFrm::RetryPauseMs = 0;
    ImportDocFrm::ImportChoices choices;
    choices.location = true;
    choices.date = true;
    choices.fastPdf = state.range(1) != 0;
    int run = 0;
    for (auto _ : state) {
        // The number counts within one call and starts from out0 again for the next pair of
        // arguments.
        const QString out = benchDir().filePath(QStringLiteral("out%1").arg(run++));
        QDir().mkpath(out);
        ImportDocFrm::DocumentsLocation = ImportDocFrm::CutToSeparator(ImportDocFrm::FindCommonPath(files));
        const ImportDocFrm::PassResult r =
            ImportDocFrm::WriteDocumentTable(files, choices, {}, out, QStringLiteral("NVARCHAR"), {});
        // One document short is enough to drop the run, so a rate is only reported for a complete
        // table.
        if (r.imported != files.size() || !r.error.isEmpty()) return state.SkipWithError("documents failed");
    }
    // The value is taken as the same for each iteration and divided by the time of one: 1,000
    // documents in 50 seconds give 20.
    state.counters["docs_per_s"] = benchmark::Counter(double(files.size()), benchmark::Counter::kIsIterationInvariantRate);
}

// Real time is needed because the conversion happens on worker threads, whose work the main
// thread's CPU time would not show. The pairs are two threads without and with fast PDF, then one
// thread without it.
BENCHMARK(BM_ProjectTableFromMixedDocuments)
    ->ArgNames({"threads", "fastpdf"})
    ->Args({2, 0})
    ->Args({2, 1})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
