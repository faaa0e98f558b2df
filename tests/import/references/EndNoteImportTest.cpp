// The working case table made from an older reference library: record files written and
// removed, fields as integer, string or document variables by their longest value, one case
// per reference or per reference and chosen group, the labels, and attached documents taken
// from the library's "PDF" folder only.

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include "core/KMiscEncoding.h"
#include "core/KMiscVariables.h"
#include "core/ScriptedUi.h"
#include "import/references/EndNoteImport.h"
#include "platform/dbf/DbfFormat.h"
#include "platform/richtext/RichText.h"
#include "support/QtPrint.h"
#include "support/TempDir.h"
#include "core/hvSystemUtils.h"

#include "EndNoteTableFiles.h"

namespace endnote_import_test {

using namespace hvEndNoteFrm;
using namespace endnote_files;

// The first group covers how line breaks inside a value are folded so that a reference fits on one
// line of a record file; the second covers links, and the third how a link becomes a path below
// the library's folder.
TEST(EndNoteRecordLines, LineBreaksAndLinks) {
    const QChar u(0x1F);
    EXPECT_EQ(RecordLine(QStringLiteral("a\r\nb\rc\nd")), QStringLiteral("a") + u + "b" + u + "c" + u + "d");
    // Two breaks in a row leave one separator, but three leave two, as when pairs are replaced in
    // a single pass: the first two become one and the third stays.
    EXPECT_EQ(RecordLine(QStringLiteral("a\r\n\r\nb")), QStringLiteral("a") + u + "b");
    EXPECT_EQ(RecordLine(QStringLiteral("a\n\n\nb")), QStringLiteral("a") + u + u + "b");
    // The match ignores case and may stand after other text.
    EXPECT_TRUE(IsLinkHttp(QStringLiteral("see Https://x")));
    EXPECT_FALSE(IsLinkHttp(QStringLiteral("internal-pdf://a.pdf")));
    EXPECT_EQ(GetLinkInternal(QStringLiteral("internal-pdf://12/a.pdf")), QStringLiteral("12/a.pdf"));
    EXPECT_EQ(GetLinkInternal(QStringLiteral("http://x/a.pdf")), QString());

    // The test creates no such folder or file, so the answers rest on the path text alone. The
    // root is cleaned first to have the same form as the results compared with it.
    const QString root = QDir::cleanPath(QDir::tempPath() + QStringLiteral("/lib.Data/PDF"));
    EXPECT_EQ(AttachedFile(root, QStringLiteral("12/a.pdf")), root + QStringLiteral("/12/a.pdf"));
    EXPECT_EQ(AttachedFile(root, QStringLiteral("12\\a.pdf")), root + QStringLiteral("/12/a.pdf"));
    // Climbing out, an absolute path, climbing out after a valid folder, nothing at all, and the
    // parent itself. In "12/../../x.pdf" the first ".." returns to the root and the second leaves
    // it.
    for (const char* outside : {"../../etc/passwd", "/etc/passwd", "12/../../x.pdf", "", ".."})
        EXPECT_EQ(AttachedFile(root, QString::fromLatin1(outside)), QString()) << outside;
}

// makeLibrary() writes the library's files, open() reads them into library, and a test then calls
// WriteEndNoteTable and opens the table as dbf, from which f() and document() read.
class EndNoteImportTest : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        KMisc::StringFieldType = QStringLiteral("NVARCHAR");
        QDir().mkpath(path(QStringLiteral("work")));
        // The closing slash is needed: the tests append file names such as KVDProj.DBF directly.
        work = path(QStringLiteral("work/"));
        hvSystemUtils::gvTempDir = path(QStringLiteral("private/"));
        QDir().mkpath(hvSystemUtils::gvTempDir);
    }
    void TearDown() override {
        // Undoes the set-up from the inside out: the library is closed while the global temporary
        // folder still points to this test's own, then the globals are reset, then the base
        // fixture ends.
        library.CloseEndNote();
        hvSystemUtils::ResetSystemVariables();
        TempDirTest::TearDown();
    }
    // A library of n references with the columns of a real one: an id, the type, an author of
    // `authorLength` characters, an abstract, and for the first a link to an attached file.
    QString makeLibrary(int n, int authorLength, const QByteArray& link = QByteArray()) {
        const QString enl = writeFile(QStringLiteral("lib/Fishing.enl"), QByteArray());
        std::vector<Column> columns;
        // One list of columns serves both the table definition and the records below, so the two
        // cannot disagree about order or type.
        for (const QString& name : ColumnNames())
            columns.push_back({name.toUtf8(), name == u"id" ? kLong : name == u"reference_type" ? kTiny : kMediumBlob});
        writeFile(QStringLiteral("lib/Fishing.Data/rdb/refs.frm"), frm(columns));
        const int author = int(ColumnNames().indexOf(QStringLiteral("author")));
        const int abstract = int(ColumnNames().indexOf(QStringLiteral("abstract")));
        const int linkToPdf = int(ColumnNames().indexOf(QStringLiteral("link_to_pdf")));
        MydBuilder m;
        for (int i = 0; i < n; ++i) {
            // One bit per column, set while the field is empty; seven bytes have room for 56
            // columns.
            QByteArray record = QByteArray(7, '\xFF');  // every field empty, then the ones filled
            QByteArray values;
            const QByteArray l = i == 0 ? link : QByteArray();
            for (int c = 0; c < int(columns.size()); ++c) {
                QByteArray v;
                // Ids run from 100, so record r of the table has id 99 + r. This branch and the
                // next go by position and need id and reference_type to be the first two columns;
                // the others are found by name.
                if (c == 0) v = le32(100 + i);
                else if (c == 1) v = QByteArray(1, char(i % 3));
                else if (c == author) v = medium(QByteArray(authorLength - 1, 'a') + char('0' + i % 10));
                else if (c == abstract) v = medium(i == 0 ? QByteArray(300, 'x') + "\r\nend" : QByteArray("short"));
                else if (c == linkToPdf && !l.isEmpty()) v = medium(l);
                else continue;
                // Reached for filled columns only, as the others continue above. Column 10, for
                // example, clears bit 2 of byte 1. The values are appended in column order and
                // carry no column number, so the bits alone tell which fields they belong to.
                record[c / 8] = char(record[c / 8] & ~(1 << (c % 8)));
                values += v;
            }
            m.block1(record + values);
        }
        writeFile(QStringLiteral("lib/Fishing.Data/rdb/refs.myd"), m.bytes);
        return enl;
    }
    // The steps are taken in this order for each library: its file information, its groups, its
    // references.
    void open(const QString& enl) {
        ASSERT_TRUE(library.GetEndnoteFileInfo(enl));
        library.GetGroups();
        ASSERT_TRUE(library.GetEndNoteReferences());
    }
    const kv::dbf::DbfField& f(const char* name) {
        const int i = dbf->fieldIndex(QString::fromLatin1(name));
        // A missing field is reported by name, and field 0 stands in for it so that the index
        // stays valid.
        EXPECT_GE(i, 0) << name;
        return dbf->fields()[size_t(std::max(i, 0))];
    }
    // Gives the plain text of a document variable, whatever markup it is stored with.
    QString document(quint32 rec, const char* name) {
        richtext::RichText editor;
        editor.LoadFromBytes(dbf->bytes(dbf->record(rec), f(name)));
        return editor.Text();
    }

    ScriptedUi ui;
    ThvEndNote library;
    QString work;
    std::unique_ptr<kv::dbf::DbfFile> dbf;
};

TEST_F(EndNoteImportTest, RecordFilesAreWrittenInChunksAndRemoved) {
    open(makeLibrary(5, 10));
    int progressCalls = 0;
    const QStringList files = SaveRecordsToDisk(library, work, 2, [&](double) { ++progressCalls; });
    // Five references at two per file make files of 2, 2 and 1 lines; the last line is that of id
    // 104.
    ASSERT_EQ(files.size(), 3);
    QStringList lines;
    KMisc::RobustLoadFromFile(lines, files[2]);
    EXPECT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("104")));
    // Removed by hand, so that a record file found after the import below can only come from the
    // import.
    for (const QString& file : files) QFile::remove(file);

    // The whole import writes them too, and leaves none behind.
    for (ThvFieldInfo& field : library.Fields()) field.FActive = true;
    EndNoteImportOptions options;
    // Small chunks again, so the import has several files to clean up and not just one.
    options.linesPerRecordFile = 2;
    QString error;
    ASSERT_TRUE(WriteEndNoteTable(library, work, options, {}, &error)) << error.toStdString();
    EXPECT_TRUE(QDir(work).entryList({QStringLiteral("record_list_*")}).isEmpty());
    dbf = kv::dbf::DbfFile::open(work + QStringLiteral("KVDProj.DBF"), true);
    EXPECT_EQ(dbf->recordCount(), 5u);
}

// Text fields up to the widest Unicode string the table holds are strings; longer ones are
// documents, so that no value is cut.
TEST_F(EndNoteImportTest, FieldsBecomeVariablesByTheirLongestValue) {
    // 127 is the longest author still kept as a string and 128 the first that becomes a document,
    // so the pair pins the limit from both sides.
    for (int length : {127, 128}) {
        SCOPED_TRACE(length);
        // The same library object is used for both rounds. The second library is written under the
        // names of the first, so the first is closed before its files are replaced.
        library.CloseEndNote();
        open(makeLibrary(3, length));
        for (ThvFieldInfo& field : library.Fields())
            field.FActive = field.FOriginalName == u"id" || field.FOriginalName == u"reference_type" ||
                            field.FOriginalName == u"author" || field.FOriginalName == u"abstract";
        QString error;
        ASSERT_TRUE(WriteEndNoteTable(library, work, EndNoteImportOptions{}, {}, &error)) << error.toStdString();
        dbf = kv::dbf::DbfFile::open(work + QStringLiteral("KVDProj.DBF"), true);
        ASSERT_EQ(dbf->recordCount(), 3u);
        EXPECT_EQ(f("ID").kind, kv::dbf::FieldKind::Integer);
        // Record 2 is the second reference, with id 100 + 1; record 3 has the type 2 % 3 = 2.
        EXPECT_EQ(dbf->integer(dbf->record(2), f("ID")), 101);
        EXPECT_EQ(dbf->integer(dbf->record(3), f("REFERENCE")), 2);
        if (length == 127) {
            EXPECT_FALSE(f("AUTHOR").isMemoLike());
            EXPECT_EQ(dbf->text(dbf->record(1), f("AUTHOR")).size(), 127);
        } else {
            EXPECT_TRUE(f("AUTHOR").isMemoLike());
            EXPECT_EQ(document(1, "AUTHOR").size(), 128);
        }
        // A long abstract keeps its line break as a real one.
        EXPECT_TRUE(f("ABSTRACT").isMemoLike());
        EXPECT_EQ(document(1, "ABSTRACT"), QString(300, u'x') + QStringLiteral("\r\nend"));
        // The link column was not activated above, so it must be absent. Names in the table are
        // cut to ten characters, hence the missing last letter.
        EXPECT_EQ(dbf->fieldIndex(QStringLiteral("LINK_TO_PD")), -1);
        QStringList labels;
        KMisc::RobustLoadFromFile(labels, work + QStringLiteral("KVDProj.VLB"));
        EXPECT_TRUE(labels.contains(QStringLiteral("2 = 'Thesis'"))) << labels.join(u'|').toStdString();
        // The references here have types 0 to 2, so a label for 37 shows that the type names are
        // written whether or not a reference uses them.
        EXPECT_TRUE(labels.contains(QStringLiteral("37 = 'Unpublished work'")));
    }
}

TEST_F(EndNoteImportTest, AttachedDocumentsComeFromThePdfFolderOnly) {
    writeFile(QStringLiteral("lib/Fishing.Data/PDF/12/paper.txt"), "The attached paper.");
    // This file really exists where "../../secret.txt" leads from the PDF folder, so the empty
    // document expected below comes from refusing the path and not from failing to find a file.
    writeFile(QStringLiteral("lib/secret.txt"), "Not the library's.");
    for (const char* link : {"internal-pdf://12/paper.txt", "internal-pdf://../../secret.txt", "http://example.org/a.pdf"}) {
        SCOPED_TRACE(link);
        library.CloseEndNote();
        // makeLibrary gives the link to the first reference alone; the second serves as the case
        // without an attachment.
        open(makeLibrary(2, 5, QByteArray(link)));
        // With id as the one active field, ARTICLE can only come from importDocuments.
        for (ThvFieldInfo& field : library.Fields()) field.FActive = field.FOriginalName == u"id";
        EndNoteImportOptions options;
        options.importDocuments = true;
        QString error;
        ASSERT_TRUE(WriteEndNoteTable(library, work, options, {}, &error)) << error.toStdString();
        dbf = kv::dbf::DbfFile::open(work + QStringLiteral("KVDProj.DBF"), true);
        ASSERT_EQ(dbf->recordCount(), 2u);
        // A link that is not taken leaves an empty document; the import itself still succeeds and
        // keeps both records.
        const QString first = document(1, "ARTICLE");
        if (QByteArray(link) == "internal-pdf://12/paper.txt")
            EXPECT_EQ(first, QStringLiteral("The attached paper."));
        else
            EXPECT_EQ(first, QString());
        EXPECT_EQ(document(2, "ARTICLE"), QString());
    }
}

}  // namespace endnote_import_test
