// Documents written to files: the names of a run ("X", "X (2)", "X (3)"), the three naming
// modes, the four formats, empty documents skipped, unwritable ones listed, and stopping.

#include "exchange/DocumentExport.h"

#include "document/CodingNames.h"
#include "import/data/PlainRtf.h"
#include "platform/richtext/RichText.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace document_export_test {

namespace {

using namespace DocumentExport;

// One case of the pretended project: documents maps a variable name to the RTF bytes stored for
// it. A variable left out stands for a case without that document.
struct Case {
    QString descriptor;
    std::map<QString, QByteArray> documents;
};

// Stands in for the project during an export. walk() moves current through the cases, and the
// other methods answer for the case it points to, so they may be called only from inside the
// visit. Outside a walk current is -1, which as a size_t lies beyond any vector, and at() then
// throws.
class FakeSource : public Source {
public:
    std::vector<Case> cases;
    int current = -1;
    int stopAfter = -1;

    void walk(const std::function<bool(int, int)>& visit) override {
        // The loop variable is the member itself, because document() and the descriptors read it
        // while visit runs. A false from visit ends the walk early, and current is reset either
        // way.
        for (current = 0; current < int(cases.size()); ++current)
            if (!visit(current, int(cases.size()))) break;
        current = -1;
    }
    QByteArray document(const QString& variable) override {
        const auto& d = cases.at(size_t(current)).documents;
        const auto it = d.find(variable);
        // A missing variable answers with empty bytes rather than an error, the same as an empty
        // field.
        return it == d.end() ? QByteArray() : it->second;
    }
    QString caseDescriptor() override { return cases.at(size_t(current)).descriptor; }
    // Numbers start at 1 although the index starts at 0.
    QString recordNumber() override { return QString::number(current + 1); }
};

class DocumentExportTest : public kvtest::TempDirTest {
protected:
    QStringList filesIn(const QString& folder) {
        QStringList names = QDir(path(folder)).entryList(QDir::Files, QDir::Name);
        return names;
    }
    QString read(const QString& file) {
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        return QString::fromUtf8(f.readAll());
    }
};

// The book remembers every name it has handed out, made-up ones too. The second "X" already took
// "X (2)", so a request for "X (2)" itself becomes "X (2) (2)", and the next "X" moves on to 3.
TEST(DocumentNames, ARepeatedNameGetsTheSmallestFreeNumber) {
    NameBook book;
    EXPECT_EQ(book.Take("X"), QStringLiteral("X"));
    EXPECT_EQ(book.Take("X"), QStringLiteral("X (2)"));
    EXPECT_EQ(book.Take("X (2)"), QStringLiteral("X (2) (2)"));
    EXPECT_EQ(book.Take("X"), QStringLiteral("X (3)"));
    // Characters a file name cannot hold are removed, and the cleaned name is unique too.
    EXPECT_EQ(book.Take("a/b?"), QStringLiteral("ab"));
    EXPECT_EQ(book.Take("ab"), QStringLiteral("ab (2)"));
    // A name with nothing usable left gets a generated one beginning with "File_", so such a
    // document still gets a file and cannot climb out of the folder.
    EXPECT_TRUE(book.Take("../..").startsWith(QStringLiteral("File_")));
    EXPECT_TRUE(book.Take("///").startsWith(QStringLiteral("File_")));
}

TEST(DocumentNames, TheThreeNamingModes) {
    EXPECT_EQ(DocumentName(NameByDescriptor, "TEXT", "Ann", "4"), QStringLiteral("Ann"));
    EXPECT_EQ(DocumentName(NameByVariableAndDescriptor, "TEXT", "Ann", "4"), QStringLiteral("TEXT - Ann"));
    EXPECT_EQ(DocumentName(NameByVariableAndNumber, "TEXT", "Ann", "4"), QStringLiteral("TEXT - #4"));
}

// Three cases share a descriptor, so their files are told apart by number. A document of blanks
// and one that is absent both give no file, and neither counts as a failure or uses up a name.
TEST_F(DocumentExportTest, ThreeCasesOfOneDescriptorGiveThreeFilesAndEmptyDocumentsNone) {
    FakeSource source;
    for (int i = 0; i < 3; ++i) source.cases.push_back({"Interview", {{"TEXT", PlainTextToRtf("text " + QString::number(i))}}});
    source.cases.push_back({"Empty", {{"TEXT", PlainTextToRtf("   ")}}});
    source.cases.push_back({"Nothing", {}});
    Options o;
    o.variables = {"TEXT"};
    o.folder = path("out");
    QDir().mkpath(o.folder);
    const Result r = ExportDocuments(o, source);
    EXPECT_TRUE(r.failed.isEmpty());
    // The list is sorted by name, and a space sorts before a full stop, so the unnumbered file
    // comes last although it was written first.
    EXPECT_EQ(filesIn("out"), QStringList({"Interview (2).RTF", "Interview (3).RTF", "Interview.RTF"}));
    richtext::RichText doc;
    QFile f(path("out/Interview (3).RTF"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    ASSERT_TRUE(doc.LoadFromBytes(f.readAll()));
    // The numbers follow the order of the cases: the third case, with i = 2, is the one in
    // "Interview (3)".
    EXPECT_EQ(doc.Text(), QStringLiteral("text 2"));
}

TEST_F(DocumentExportTest, EachFormatWritesItsOwnFile) {
    richtext::RichText doc;
    // Each part of the text strains a different format: the umlaut and sharp s for ANSI, the angle
    // brackets and ampersand for HTML escaping, and the emoji, which needs two UTF-16 units, for
    // UTF-8.
    doc.InsertText(QStringLiteral("Grüße <b> & \U0001F600\r\nsecond"));
    // The coding covers "Grüße", so the RTF must bring it back and the page must show no trace of
    // it.
    doc.SetSelection(0, 5);
    ASSERT_TRUE(doc.BookmarkInput(MainUnit::FormCodingName("Joy", "45000", "ann", "K000000001")));
    FakeSource source;
    source.cases.push_back({"Ann", {{"TEXT", doc.SaveToRtf()}, {"NOTES", PlainTextToRtf("a note")}}});
    const struct {
        int format;
        const char* file;
    } formats[] = {{FormatRtf, "TEXT - Ann.RTF"}, {FormatHtml, "TEXT - Ann.HTML"}, {FormatAnsi, "TEXT - Ann.TXT"},
                   {FormatUtf8, "TEXT - Ann.TXT"}};
    for (const auto& f : formats) {
        Options o;
        o.variables = {"TEXT", "NOTES"};
        o.format = f.format;
        o.naming = NameByVariableAndDescriptor;
        // Each format has its own folder, because the ANSI and UTF-8 runs both produce "TEXT -
        // Ann.TXT".
        o.folder = path(QStringLiteral("out%1").arg(f.format));
        QDir().mkpath(o.folder);
        const Result r = ExportDocuments(o, source);
        ASSERT_EQ(r.written.size(), 2) << f.format;
        // Within a case the files are written in the order of o.variables, so TEXT is first and
        // NOTES second.
        EXPECT_EQ(QFileInfo(r.written[0]).fileName(), QString::fromLatin1(f.file));
        EXPECT_EQ(QFileInfo(r.written[1]).fileName(), QString::fromLatin1(f.file).replace("TEXT", "NOTES"));
        QFile out(r.written[0]);
        ASSERT_TRUE(out.open(QIODevice::ReadOnly));
        const QByteArray bytes = out.readAll();
        switch (f.format) {
            case FormatRtf: {
                richtext::RichText back;
                ASSERT_TRUE(back.LoadFromBytes(bytes));
                EXPECT_EQ(back.Text(), doc.Text());
                EXPECT_EQ(back.BookmarkList().size(), 1) << "the rich text keeps its codings";
                break;
            }
            case FormatHtml:
                EXPECT_TRUE(bytes.contains("&lt;b&gt; &amp;")) << bytes.toStdString();
                EXPECT_FALSE(bytes.contains('\x02')) << "no coding marks in the page";
                break;
            case FormatAnsi:
                // The literal is split after \xDF because a hex escape takes in every hex digit
                // that follows, and the "e" would become part of it. The comparison stops before
                // the emoji, which has no single-byte ANSI form.
                EXPECT_TRUE(bytes.startsWith("Gr\xFC\xDF" "e <b> &")) << bytes.toStdString();
                break;
            case FormatUtf8:
                // The file opens with the three-byte UTF-8 mark and keeps the carriage return and
                // line feed between its lines.
                EXPECT_EQ(bytes, "\xEF\xBB\xBF" + QStringLiteral("Grüße <b> & \U0001F600\r\nsecond").toUtf8());
                break;
        }
    }
}

TEST_F(DocumentExportTest, AnUnwritableDocumentIsListedAndTheOthersAreWritten) {
    FakeSource source;
    source.cases.push_back({"Ann", {{"TEXT", PlainTextToRtf("one")}}});
    source.cases.push_back({"Bob", {{"TEXT", PlainTextToRtf("two")}}});
    Options o;
    o.variables = {"TEXT"};
    o.folder = path("out");
    // A file cannot be opened for writing under the name of an existing folder, which makes Ann
    // fail on any platform without touching permissions.
    QDir().mkpath(path("out/Ann.RTF"));  // a folder where the file should go
    const Result r = ExportDocuments(o, source);
    // The list holds the document's name without its extension, and Bob, who comes after the
    // failure, is still written.
    EXPECT_EQ(r.failed, QStringList({"Ann"}));
    EXPECT_TRUE(QFileInfo(path("out/Bob.RTF")).isFile());
    EXPECT_EQ(FailureMessage(r.failed), QStringLiteral("The following files count not be exported!\r\rAnn"));
}

TEST_F(DocumentExportTest, StopEndsTheRunAndTheLogNamesEveryOption) {
    FakeSource source;
    for (int i = 0; i < 5; ++i) source.cases.push_back({QString::number(i), {{"TEXT", PlainTextToRtf("t")}}});
    Options o;
    o.variables = {"TEXT"};
    o.folder = path("out");
    o.naming = NameByVariableAndNumber;
    o.format = FormatUtf8;
    QDir().mkpath(o.folder);
    int calls = 0;
    // The stop callback answers false the first time and true from the second on, so one document
    // of the five is written before the run ends. What was written by then stays in the result,
    // with stopped set.
    const Result r = ExportDocuments(o, source, {}, [&] { return ++calls > 1; });
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.written.size(), 1);
    // The variable list goes into the log just as the caller words it, while format, naming and
    // folder are taken from the options.
    EXPECT_EQ(LogOptions(o, "[TEXT]"), QStringLiteral("<B>Documents in:</B> [TEXT]\r\n<B>File format:</B> Plain text file "
                                                      "(UTF-8)\r\n<B>Document names:</B> Variable name & case number\r\n"
                                                      "<B>Folder: </B>") +
                                           o.folder);
}

}  // namespace

}  // namespace document_export_test
