// Document conversion against its peers on the same files: 200 ten-page Word files turned into
// RTF by our reader and by LibreOffice converting the whole batch in one run, and a 100-page
// PDF turned into rich text by poppler in our process and into text by pdftotext.

#include "import/documents/hvComObjUtilities.h"
#include "platform/pdf/PdfText.h"
#include "platform/richtext/RtfWriter.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPdfWriter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextDocument>

#include <benchmark/benchmark.h>

namespace {

// Times document converters on inputs that the program makes for itself. Each benchmark first
// calls makeDocxFiles or makePdf, which build their input in a shared temporary folder on the
// first call, so that making the files stays outside the timed loop. Our readers run inside this
// process, while the peers are started as child processes and write to names of their own in the
// same folder. An input that cannot be made, or a peer program that is not found, ends that
// benchmark with a message instead of a time.
constexpr int kFiles = 200;

QTemporaryDir& benchDir() {
    static QTemporaryDir dir;
    return dir;
}

QString docxFolder() {
    return benchDir().filePath(QStringLiteral("docx"));
}

QString sentence(int i) {
    return QStringLiteral("Sentence %1 of the benchmark text, with words that a report on interviews would hold. ").arg(i);
}

// Ten pages of text (about 5,000 words) through python3-docx, copied kFiles times.
bool makeDocxFiles() {
    // -1 means not tried, 0 failed and 1 made. It goes to 0 before the work starts, so an early
    // return leaves the failure remembered and the second Word benchmark does not run Python
    // again.
    static int made = -1;
    if (made >= 0) return made == 1;
    made = 0;
    QDir().mkpath(docxFolder());
    const QString first = QDir(docxFolder()).filePath(QStringLiteral("doc000.docx"));
    // The script numbers the sentences p*5+s, so they run from 0 to 499 over the 100 paragraphs.
    // Every seventh paragraph from 0 to 98 is bold, which gives the converters 15 formatted runs.
    const QString script = QStringLiteral(
        "import docx,sys\nd=docx.Document()\nfor p in range(100):\n"
        "    para=d.add_paragraph('Paragraph %d. ' % p + ' '.join('Sentence %d of the benchmark text, with words that a report on interviews would hold.' % (p*5+s) for s in range(5)))\n"
        "    if p % 7 == 0: para.runs[0].bold = True\n"
        "d.save(sys.argv[1])\n");
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, first});
    // waitForFinished also returns false when the process could not start, so an absent
    // interpreter ends here too.
    if (!py.waitForFinished(120000) || py.exitCode() != 0) return false;
    // Starts at 1 because doc000.docx is the source of the copies.
    for (int i = 1; i < kFiles; ++i)
        QFile::copy(first, QDir(docxFolder()).filePath(QStringLiteral("doc%1.docx").arg(i, 3, 10, QLatin1Char('0'))));
    made = 1;
    return true;
}

QString pdfFile() {
    return benchDir().filePath(QStringLiteral("hundred.pdf"));
}

bool makePdf() {
    if (QFile::exists(pdfFile())) return true;
    QString html;
    // 4,000 one-sentence paragraphs, aimed at 40 to a page. The page count is read back below
    // because the real number depends on the layout.
    for (int i = 0; i < 100 * 40; ++i) html += QStringLiteral("<p>") + sentence(i) + QStringLiteral("</p>");
    QTextDocument doc;
    doc.setHtml(html);
    QPdfWriter writer(pdfFile());
    doc.print(&writer);
    return kv::pdf::PdfPageCount(pdfFile()) >= 100;
}

void BM_OursDocxToRtf(benchmark::State& state) {
    if (!makeDocxFiles()) return state.SkipWithError("python3-docx could not make the files");
    const QString out = benchDir().filePath(QStringLiteral("ours"));
    QDir().mkpath(out);
    for (auto _ : state)
        for (int i = 0; i < kFiles; ++i) {
            // The number is padded to three digits as in makeDocxFiles, so i = 7 reads doc007.docx
            // and writes doc007.rtf.
            const QString name = QStringLiteral("doc%1").arg(i, 3, 10, QLatin1Char('0'));
            if (!hvComObjUtilities::hvWordDOCToRTF(QDir(docxFolder()).filePath(name + ".docx"), QDir(out).filePath(name + ".rtf"), true, false))
                return state.SkipWithError("conversion failed");
        }
    state.counters["files"] = kFiles;
}

void BM_LibreOfficeBatchDocxToRtf(benchmark::State& state) {
    if (!makeDocxFiles()) return state.SkipWithError("python3-docx could not make the files");
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty()) return state.SkipWithError("LibreOffice is not installed");
    QStringList files;
    for (int i = 0; i < kFiles; ++i) files << QDir(docxFolder()).filePath(QStringLiteral("doc%1.docx").arg(i, 3, 10, QLatin1Char('0')));
    for (auto _ : state) {
        // A fresh profile keeps the run apart from a LibreOffice that is already open under the
        // user's own profile. Setting the profile up is part of the measured time.
        QTemporaryDir profile;
        const QString out = benchDir().filePath(QStringLiteral("lo"));
        QProcess p;
        p.start(soffice, QStringList{"-env:UserInstallation=file://" + profile.path(), "--headless", "--convert-to", "rtf", "--outdir", out} + files);
        // The last file of the batch stands for the whole of it. The name is kFiles - 1 written
        // out, so it has to change together with kFiles.
        if (!p.waitForFinished(-1) || !QFile::exists(QDir(out).filePath(QStringLiteral("doc199.rtf"))))
            return state.SkipWithError("LibreOffice failed");
    }
    state.counters["files"] = kFiles;
}

void BM_OursPdfToRichText(benchmark::State& state) {
    if (!makePdf()) return state.SkipWithError("no PDF");
    for (auto _ : state) {
        // A new document for each iteration, so each conversion starts from an empty one.
        QTextDocument doc;
        kv::pdf::PdfToDocument(pdfFile(), &doc);
        benchmark::DoNotOptimize(richtext::writeRtf(&doc, 0, doc.characterCount()));
    }
}

void BM_PdftotextToText(benchmark::State& state) {
    if (!makePdf()) return state.SkipWithError("no PDF");
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdftotext.isEmpty()) return state.SkipWithError("pdftotext is not installed");
    for (auto _ : state) {
        QProcess p;
        p.start(pdftotext, {pdfFile(), benchDir().filePath(QStringLiteral("hundred.txt"))});
        p.waitForFinished(-1);
    }
}

BENCHMARK(BM_OursDocxToRtf)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_LibreOfficeBatchDocxToRtf)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_OursPdfToRichText)->Unit(benchmark::kMillisecond)->Iterations(3);
// The work of a child process does not show in the CPU column, so the peers are to be compared by
// wall time.
BENCHMARK(BM_PdftotextToText)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    // Has to come before the application object, which picks its platform plugin when it is
    // constructed. Offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
