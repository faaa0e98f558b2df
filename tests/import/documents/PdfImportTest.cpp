#include "import/documents/ImportPDF.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

#include "DocumentFixtures.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/ScriptedUi.h"
#include "platform/pdf/PdfText.h"
#include "platform/richtext/RichText.h"
#include "support/TempDir.h"

namespace pdf_import_test {

namespace {

// Stands for the PDF tool: reports what it is told and leaves the work files it is told to.
class ScriptedTool : public ImportDocFrm::PdfTool {
public:
    bool starts = true;
    QByteArray rtf;  // written as Temp.rtf when not empty
    bool stop = false;
    std::vector<QByteArray> updates;
    QString seenPdf;
    bool seenKeepPictures = false;

    bool Run(const QString& pdfFile, const QString& folder, bool keepPictures,
             const std::function<void(const QByteArray&)>& update) override {
        if (!starts) return false;
        seenPdf = pdfFile;
        seenKeepPictures = keepPictures;
        for (const QByteArray& u : updates) update(u);
        if (!rtf.isEmpty()) write(QDir(folder).filePath("Temp.rtf"), rtf);
        if (stop) write(QDir(folder).filePath("stop"), "");
        return true;
    }
    static void write(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
};

class PdfImportTest : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        KMisc::TempPath = path("work") + QLatin1Char('/');
        QDir().mkpath(KMisc::TempPath);
        KMisc::StopRequested = false;
        ImportDocFrm::ResetImportSettings();
        pdf = writeFile("in.pdf", "%PDF-1.4 stand-in");
    }
    void TearDown() override {
        ImportDocFrm::ResetImportSettings();
        KMisc::TempPath.clear();
        KMisc::StopRequested = false;
    }
    ScriptedUi ui;
    ScriptedTool tool;
    richtext::RichText editor;
    QString pdf;
};

TEST_F(PdfImportTest, ProgressShowsThePagesOfTheCaption) {
    const char sep = char(31);
    tool.updates = {QByteArray("x") + sep + "2" + sep + "10", QByteArray("x") + sep + "3",
                    QByteArray("x") + sep + "5" + sep + "0", QByteArray("x") + sep + "4" + sep + "8"};
    ImportDocFrm::StatusBarCaption.clear();
    ImportDocFrm::ImportPDFEx(pdf, editor, &tool);
    // Two fields, or a page count of 0, change nothing.
    ASSERT_EQ(ui.gauges.size(), 2u);
    EXPECT_EQ(ui.gauges[0].message, QStringLiteral("  (2 of 10 pages)"));
    EXPECT_EQ(ui.gauges[0].position, 20);
    EXPECT_FALSE(ui.gauges[0].showStop);
    EXPECT_EQ(ui.gauges[1].position, 50);
    EXPECT_EQ(ImportDocFrm::PDFFileInfo, QStringLiteral("  (4 of 8 pages)"));

    ImportDocFrm::StatusBarCaption = QStringLiteral("Reference 3");
    ImportDocFrm::hvAppMessenger1UpdateA(QByteArray("x") + sep + "1" + sep + "4");
    EXPECT_EQ(ImportDocFrm::PDFFileInfo, QStringLiteral("Reference 3  (1 of 4 pages)"));
}

TEST_F(PdfImportTest, TheWorkFilesDecideTheResult) {
    struct Case {
        const char* name;
        bool starts;
        QByteArray rtf;
        bool stop;
        bool result;
        bool stopRequested;
    };
    const Case cases[] = {
        {"rtfOnly", true, "{\\rtf1 converted}", false, true, false},
        {"stopOnly", true, "", true, false, true},
        {"both", true, "{\\rtf1 converted}", true, true, true},
        {"neither", true, "", false, false, false},
        {"cannotStart", false, "", false, false, false},
    };
    for (const Case& c : cases) {
        KMisc::StopRequested = false;
        editor.Clear();
        tool.starts = c.starts;
        tool.rtf = c.rtf;
        tool.stop = c.stop;
        EXPECT_EQ(ImportDocFrm::ImportPDFEx(pdf, editor, &tool), c.result) << c.name;
        EXPECT_EQ(KMisc::StopRequested, c.stopRequested) << c.name;
        EXPECT_EQ(editor.Text(), c.result ? QStringLiteral("converted") : QString()) << c.name;
        EXPECT_FALSE(QFileInfo::exists(KMisc::TempPath + "stop")) << c.name;
        EXPECT_FALSE(QFileInfo::exists(KMisc::TempPath + "Temp.rtf")) << c.name;
        // The copy the tool read is gone once its result was taken; without one it stays.
        EXPECT_EQ(QFileInfo::exists(KMisc::TempPath + "Temp.pdf"), !c.result) << c.name;
    }
    EXPECT_EQ(tool.seenPdf, KMisc::TempPath + "Temp.pdf");
}

TEST_F(PdfImportTest, PicturesAreKeptUnlessImagesOrFormattingAreRemoved) {
    tool.rtf = "{\\rtf1 x}";
    for (int flags = 0; flags < 4; ++flags) {
        ImportDocFrm::RemoveImages = flags & 1;
        ImportDocFrm::RemoveFormatting = flags & 2;
        ImportDocFrm::ImportPDFEx(pdf, editor, &tool);
        EXPECT_EQ(tool.seenKeepPictures, flags == 0) << flags;
    }
}

// Poppler in this process gives the text pdftotext gives, as plain text and as rich text.
TEST_F(PdfImportTest, PopplerReadsTheTextOfALibreOfficePdf) {
    KV_REQUIRE_DOCUMENT_FIXTURES(dir);
    const QString expected = kvtest::NormalisedText(kvtest::ReadUtf8(dir + "expected-pdf.txt"));
    ASSERT_FALSE(expected.isEmpty());
    std::vector<std::pair<int, int>> pages;
    EXPECT_EQ(kvtest::NormalisedText(kv::pdf::PdfPlainText(dir + "words.pdf")).toStdString(), expected.toStdString());

    // No tool given: the program's own.
    ASSERT_TRUE(ImportDocFrm::ImportPDFEx(dir + "words.pdf", editor));
    EXPECT_EQ(kvtest::NormalisedText(editor.Text()).toStdString(), expected.toStdString());
    const QTextCursor bold = editor.document()->find(QStringLiteral("bold"));
    ASSERT_FALSE(bold.isNull());
    EXPECT_EQ(bold.charFormat().fontWeight(), QFont::Bold);
    ASSERT_FALSE(ui.gauges.empty());
    EXPECT_EQ(ui.gauges.back().message, QStringLiteral("  (1 of 1 pages)"));
    EXPECT_EQ(ui.gauges.back().position, 100);
}

// A right-to-left page lists its words left to right with their letters in that order too; the
// document keeps them in reading order, as the PDF tool's own text does (its direction marks
// aside): the paragraph from its right end, the table row's Arabic cell before its Latin one.
TEST_F(PdfImportTest, RightToLeftTextIsStoredInReadingOrder) {
    KV_REQUIRE_DOCUMENT_FIXTURES(dir);
    QString expected = kvtest::ReadUtf8(dir + "expected-arabic-pdf.txt");
    static const QRegularExpression marks(QStringLiteral("[\\x{202A}-\\x{202E}]"));
    expected = kvtest::NormalisedText(expected.remove(marks));
    ASSERT_TRUE(expected.contains(QStringLiteral("\u0627\u0644\u0642\u0627\u0647\u0631\u0629 Cairo"))) << expected.toStdString();
    QTextDocument doc;
    kv::pdf::PdfToDocument(dir + "arabic.pdf", &doc);
    EXPECT_EQ(kvtest::NormalisedText(doc.toPlainText()).toStdString(), expected.toStdString());
}

// A PDF made by hand: a catalog, a page tree whose dictionary is given, and pages empty pages
// (objects 3 on), with the cross-reference table that points at them.
QByteArray handMadePdf(const QByteArray& pagesDict, int pages) {
    QByteArray out = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    QList<QByteArray> objects = {"<< /Type /Catalog /Pages 2 0 R >>", pagesDict};
    for (int i = 0; i < pages; ++i) objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>";
    for (int i = 0; i < objects.size(); ++i) {
        offsets << out.size();
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype o : offsets) out += QByteArray::number(o).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

QByteArray kidsOf(int pages) {
    QByteArray kids;
    for (int i = 0; i < pages; ++i) kids += QByteArray::number(i + 3) + " 0 R ";
    return kids;
}

TEST_F(PdfImportTest, HostilePdfsEndQuicklyWithAClearMessage) {
    QElapsedTimer timer;
    timer.start();
    // More pages than are imported: refused before any page is read.
    const int tooMany = kv::pdf::kMaxPdfPages + 1;
    const QString many = writeFile("many.pdf", handMadePdf("<< /Type /Pages /Kids [" + kidsOf(tooMany) + "] /Count " +
                                                               QByteArray::number(tooMany) + " >>", tooMany));
    try {
        kv::pdf::PdfPlainText(many);
        ADD_FAILURE() << "a PDF of " << tooMany << " pages was read";
    } catch (const kv::pdf::EPdfError& e) {
        EXPECT_TRUE(e.Message().contains("at most 20000 pages")) << e.Message().toStdString();
    }
    // A page count that the file does not hold, and a page tree that holds itself.
    EXPECT_NO_THROW(kv::pdf::PdfPlainText(writeFile("lying.pdf", handMadePdf("<< /Type /Pages /Kids [3 0 R] /Count 100000 >>", 1))));
    const QString loop = writeFile("loop.pdf", handMadePdf("<< /Type /Pages /Kids [2 0 R 3 0 R] /Count 2 >>", 1));
    try {
        QTextDocument doc;
        kv::pdf::PdfToDocument(loop, &doc);
    } catch (const kv::pdf::EPdfError&) {
    }
    EXPECT_THROW(kv::pdf::PdfPlainText(writeFile("junk.pdf", "not a pdf at all")), kv::pdf::EPdfError);
    EXPECT_THROW(kv::pdf::PdfPlainText(path("missing.pdf")), kv::pdf::EPdfError);
    EXPECT_LT(timer.elapsed(), 20000);

    // Through the import: the message is shown, the result is false, and the plain-text
    // fallback stays possible (no stop).
    ImportDocFrm::PopplerPdfTool poppler;
    EXPECT_FALSE(ImportDocFrm::ImportPDFEx(writeFile("junk2.pdf", "not a pdf"), editor, &poppler));
    EXPECT_FALSE(KMisc::StopRequested);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_TRUE(ui.messages[0].message.contains("not a readable PDF")) << ui.messages[0].message.toStdString();
}

}  // namespace

}  // namespace pdf_import_test
