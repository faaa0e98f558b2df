// Documents into a project: the conversion's routes and its after-work, the common folder and
// relative folders, the new case table's variables, a create pass with failures, retries and
// Stop, the options dialog's enabling and the folder search.

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QUrl>

#include <gtest/gtest.h>

#include "DocumentFixtures.h"
#include "core/KMiscEncoding.h"
#include "core/KMiscMessages.h"
#include "core/ScriptedUi.h"
#include "core/fastdb.h"
#include "import/documents/DocumentConversion.h"
#include "import/documents/DocumentProject.h"
#include "import/documents/FolderSearch.h"
#include "import/documents/ImportOptions.h"
#include "platform/dbf/DbfFormat.h"
#include "platform/richtext/RichText.h"
#include "support/TempDir.h"

#include <unistd.h>

namespace document_project_test {

using namespace ImportDocFrm;

// The bookmark C1 encloses "coded" and "bold" is set in bold, so one sample checks that bookmarks
// go, that bold stays, and that the text reads "Hello bold coded world" whichever way it was
// converted.
const QByteArray kRtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Times;}}\\f0 Hello {\\b bold} "
                        "{\\*\\bkmkstart C1}coded{\\*\\bkmkend C1} world\\par}";

// The conversion and the project keep their settings in globals, so they are put back both before
// and after a test. Without the first reset a test could inherit settings from a test that has no
// fixture; without the second it would hand its own on, for example ConversionThreads.
class DocumentsTest : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        ResetConversionSettings();
        ResetDocumentProject();
        // Set after the two resets, so that neither can put another pause back. Tests with failing
        // files then go through their retries without waiting.
        RetryPauseMs = 0;
        KMisc::StopRequested = false;
    }
    void TearDown() override {
        ResetConversionSettings();
        ResetDocumentProject();
        KMisc::StopRequested = false;
    }
    // Stands in for the user interface. Tests read the messages it gathered, or hang a function on
    // onProcessEvents to act in the middle of a create pass.
    ScriptedUi ui;
};

TEST(DocumentRoutes, TheNameOfTheFileDecidesTheRoute) {
    // These paths need not exist: the route has to come out of the name alone. Mixed-case names
    // such as deck.PPTX and report.DOC check that case does not matter.
    struct Case {
        const char* name;
        Route route;
    } cases[] = {
        {"/d/notes.rtf.txt", Route::Rtf},       // ".RTF" is tested before ".TXT"
        {"/d/notes.txt", Route::Text},          {"/d/book.epub", Route::Epub},
        {"/d/deck.PPTX", Route::PowerPoint},    {"/d/deck.ppt", Route::PowerPoint},
        {"/d/page.htm", Route::Html},           {"/d/page.html", Route::Html},
        {"/d/report.docx", Route::Word},        {"/d/report.DOC", Route::Word},
        {"/d/paper.pdf", Route::Pdf},           {"/d/letter.odt", Route::OpenDocument},
        {"/d/talk.trs", Route::Transcript},     {"/d/old.wpd", Route::WordProcessor},
        {"/d/old.wri", Route::WordProcessor},   {"/d/sheet.xyz", Route::Other},
        {"/d/photo.JPG", Route::Image},         {"/d/photo.png", Route::Image},
        // A folder's name does not send the files inside it down another route.
        {"/d/data.htm/report.doc", Route::Word}, {"/d/x.pdf/notes.txt", Route::Text},
    };
    // The last two rows guard against searching the whole path: in /d/data.htm/report.doc the text
    // ".htm" comes first, yet the route must be Word.
    for (const Case& c : cases) EXPECT_EQ(RouteOf(QString::fromLatin1(c.name)), c.route) << c.name;
    // Only these wait for the outside converter, which a batch runs on its own thread.
    for (const char* name : {"/d/a.doc", "/d/a.ppt", "/d/a.xyz"}) EXPECT_TRUE(NeedsOutsideConverter(QString::fromLatin1(name))) << name;
    // The newer formats share a route with the older ones but not their way of converting:
    // report.docx and report.DOC are both Route::Word, while a.doc needs the outside converter and
    // a.docx does not.
    for (const char* name : {"/d/a.docx", "/d/a.pptx", "/d/a.odt", "/d/a.rtf", "/d/a.pdf", "/d/a.wpd"})
        EXPECT_FALSE(NeedsOutsideConverter(QString::fromLatin1(name))) << name;
    // A shortened extension is enough here, since "JP" passes as a graphic, but a name without a
    // dot must not pass.
    EXPECT_TRUE(isGraphicFileExtension(QStringLiteral("a.JP")));
    EXPECT_FALSE(isGraphicFileExtension(QStringLiteral("noextension")));
    // The create pass writes the fast-PDF choice as a boolean's text; "T" reads as on too.
    for (const char* on : {"T", "-1", "1", "true"}) EXPECT_TRUE(FastPDFOptionIsOn(QString::fromLatin1(on))) << on;
    // An empty text and an unknown word both count as off, so an option that was never written
    // reads as off.
    for (const char* off : {"F", "0", "", "no"}) EXPECT_FALSE(FastPDFOptionIsOn(QString::fromLatin1(off))) << off;
}

// Here the content overrules the name. RouteOf gives Word for a .doc name, but when a file of that
// name exists and holds RTF, FalseDoc recognises it and the RTF route is taken.
TEST_F(DocumentsTest, AnRtfFileWithAWordExtensionTakesTheRtfRoute) {
    const QString falseDoc = writeFile(QStringLiteral("letter.doc"), kRtf);
    // Four bytes, and not RTF: the look at the content must cope with a file this short and answer
    // no.
    const QString shortDoc = writeFile(QStringLiteral("short.doc"), "tiny");
    EXPECT_TRUE(FalseDoc(falseDoc));
    EXPECT_EQ(RouteOf(falseDoc), Route::Rtf);
    EXPECT_FALSE(FalseDoc(shortDoc));
    richtext::RichText editor;
    // Converting goes the same way as RouteOf, so this .doc is read as RTF and needs no outside
    // converter.
    ASSERT_TRUE(ConvertDocFile(editor, falseDoc, false, false));
    EXPECT_EQ(editor.Text(), QStringLiteral("Hello bold coded world"));
}

TEST_F(DocumentsTest, ConversionDropsTheDocumentsOwnBookmarksAndCanDropItsFormatting) {
    const QString rtf = writeFile(QStringLiteral("a.rtf"), kRtf);
    richtext::RichText editor;
    ASSERT_TRUE(ConvertDocFile(editor, rtf, false, false));
    // The bookmark's text "coded" stays in the document; what goes is the mark around it. Bold
    // survives, because formatting was not asked to be removed.
    EXPECT_TRUE(editor.BookmarkList().isEmpty());
    EXPECT_TRUE(editor.SaveToRtf().contains("\\b"));

    // The third argument asks for the formatting to be removed. The stored bytes are then no RTF
    // at all but plain UTF-8 text.
    const StoredDocument plain = ConvertForStoring(rtf, false, true, true);
    ASSERT_TRUE(plain.ok);
    // The first three bytes, EF BB BF, are the UTF-8 byte order mark; the text follows straight
    // after them.
    EXPECT_EQ(plain.bytes, QByteArray("\xEF\xBB\xBFHello bold coded world"));
}

TEST_F(DocumentsTest, TextAndWebPagesAndPicturesConvertAsTheirRoutesSay) {
    const QString txt = writeFile(QStringLiteral("notes.txt"), "First line\r\nCaf\xC3\xA9 second");
    const QString html = writeFile(QStringLiteral("page.html"),
                                   "<html><body><p>Web <b>page</b></p><p>Two</p></body></html>");
    const QString png = writeFile(QStringLiteral("photo.png"), "\x89PNG\r\n");
    richtext::RichText editor;
    ASSERT_TRUE(ConvertDocFile(editor, txt, false, false));
    // Paragraphs are separated by CR LF in the editor's text, and the two bytes C3 A9 must arrive
    // as the single character é, which shows that the file was read as UTF-8.
    EXPECT_EQ(editor.Text(), QStringLiteral("First line\r\nCaf\u00e9 second"));
    ASSERT_TRUE(ConvertDocFile(editor, html, false, false));
    EXPECT_EQ(editor.Text(), QStringLiteral("Web page\r\nTwo"));
    // HTMLFilename is a global that the web page route sets as a side effect; the fixture's resets
    // keep it from reaching the next test.
    EXPECT_EQ(HTMLFilename, html);
    // A picture has no text to convert, so the call returns false. The editor still held the web
    // page from the call before, so the empty text also shows that a refused file leaves no
    // earlier document behind.
    EXPECT_FALSE(ConvertDocFile(editor, png, false, false));
    EXPECT_TRUE(editor.Text().isEmpty());
    // Text files keep their look: the paragraph spacing is stored with them.
    const StoredDocument stored = ConvertForStoring(txt, false, false, true);
    ASSERT_TRUE(stored.ok);
    // The stored form is RTF here, since formatting was kept, and \sb is RTF's space before a
    // paragraph.
    EXPECT_TRUE(stored.bytes.contains("\\sb70")) << stored.bytes.constData();
}

// A web page's pictures were dropped even with "Remove Images" off: those in the page and those
// beside it come in; one outside the page's folder is not read.
TEST_F(DocumentsTest, AWebPagesPicturesComeInUnlessImagesAreRemoved) {
    // A real picture is encoded in memory, so that the same bytes can serve as an embedded picture
    // and as files inside and outside the page's folder.
    QImage image(5, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    writeFile(QStringLiteral("site/img/beside.png"), png);
    writeFile(QStringLiteral("outside.png"), png);
    // Four pictures between five letters: one embedded as data, one in a folder below the page,
    // one reached by climbing with "..", and one named by an absolute file URL. The last two name
    // a file that exists, so a missing file cannot be the reason they stay out.
    const QString html = writeFile(QStringLiteral("site/page.html"),
                                   "<p>a<img src=\"data:image/png;base64," + png.toBase64() + "\">b<img src=\"img/beside.png\" "
                                   "width=\"10\">c<img src=\"../outside.png\">d<img src=\"" +
                                       QUrl::fromLocalFile(path(QStringLiteral("outside.png"))).toEncoded() + "\">e</p>");
    richtext::RichText editor;
    ASSERT_TRUE(ConvertDocFile(editor, html, false, false));
    EXPECT_EQ(editor.Text(), "abcde");
    // A picture takes one position in the editor. Counting from 0, "a" is at 0, the embedded
    // picture at 1, "b" at 2 and the picture beside the page at 3. Were the two outside pictures
    // read as well, they would stand at 5 and 7.
    EXPECT_TRUE(editor.IsPicture(1));
    EXPECT_TRUE(editor.IsPicture(3));
    EXPECT_FALSE(editor.IsPicture(5));
    EXPECT_FALSE(editor.IsPicture(7));
    const StoredDocument stored = ConvertForStoring(html, false, false, true);
    ASSERT_TRUE(stored.ok);
    richtext::RichText back;
    ASSERT_TRUE(back.LoadFromBytes(stored.bytes));
    // Loading the stored bytes into a fresh editor shows that the pictures travel inside them and
    // do not depend on the files on disk.
    EXPECT_EQ(back.PictureCount(), 2) << "the pictures are stored with the document";

    // The third argument removes the images. The same editor is used again, so a count of 0 also
    // shows that the pictures of the earlier conversion were replaced.
    ASSERT_TRUE(ConvertDocFile(editor, html, true, false));
    EXPECT_EQ(editor.PictureCount(), 0);
}

// A failure is handed back in the result with its reason, not shown to the user: a create pass
// goes through many files and names the failed ones together at its end. The last check therefore
// expects no message at all.
TEST_F(DocumentsTest, AMissingOrDamagedFileFailsWithItsReason) {
    const StoredDocument missing = ConvertForStoring(path(QStringLiteral("gone.rtf")), false, false, true);
    EXPECT_FALSE(missing.ok);
    EXPECT_FALSE(missing.error.isEmpty());
    // A file without content counts as a failure, not as a document with empty text.
    const QString empty = writeFile(QStringLiteral("empty.txt"), "");
    EXPECT_FALSE(ConvertForStoring(empty, false, false, true).ok);
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(DocumentsTest, WordOpenDocumentAndPdfFilesComeInWithTheirText) {
    // Declares dir and skips the rest of the test when LibreOffice is not installed. The first use
    // may take long, because it makes the documents.
    KV_REQUIRE_DOCUMENT_FIXTURES(dir);
    richtext::RichText editor;
    for (const char* name : {"words.docx", "words.odt"}) {
        ASSERT_TRUE(ConvertDocFile(editor, dir + QString::fromLatin1(name), false, false)) << name;
        EXPECT_TRUE(editor.Text().startsWith(QStringLiteral("The first paragraph of the test document."))) << name;
    }
    // Both settings of the fast-PDF choice are tried, as either must bring in the text. Only a
    // part of the sentence is looked for, so the two need not agree on the layout around it.
    for (bool fast : {true, false}) {
        const StoredDocument pdf = ConvertForStoring(dir + QStringLiteral("words.pdf"), false, false, fast);
        ASSERT_TRUE(pdf.ok) << fast;
        richtext::RichText back;
        back.LoadFromBytes(pdf.bytes);
        EXPECT_TRUE(back.Text().contains(QStringLiteral("The first paragraph"))) << fast;
    }
}

TEST(DocumentFolders, TheCommonFolderAndEachFilesFolderUnderIt) {
    struct Case {
        QStringList files;
        QString common;
    } cases[] = {
        {{"/data/A/1.txt", "/data/B/2.txt"}, "/data/"},
        {{"/data/A/1.txt", "/data/A/2.txt"}, "/data/"},  // cut back to the parent
        {{"/data/Alpha/1.txt", "/data/Alps/2.txt"}, "/data/"},
        {{"/data/A/x/1.txt", "/data/A/y/2.txt", "/data/B/3.txt"}, "/data/"},
        {{"/1.txt"}, "/"},
    };
    // What the files share as text may end inside a folder's name: "/data/Alpha/" and
    // "/data/Alps/" have "/data/Alp" in common. Cutting back to the separator leaves "/data/", a
    // real folder, with its slash at the end.
    for (const Case& c : cases) EXPECT_EQ(CutToSeparator(FindCommonPath(c.files)), c.common) << c.files.join(' ').toStdString();

    // ExtractRelativePath measures against this global. With "/data/" set, two files in /data/A
    // both give "A", which is why the common folder is cut back to the parent: with "/data/A/"
    // they would have no folder name left.
    DocumentsLocation = QStringLiteral("/data/");
    EXPECT_EQ(ExtractRelativePath(QStringLiteral("/data/A/1.txt")), QStringLiteral("A"));
    EXPECT_EQ(ExtractRelativePath(QStringLiteral("/data/A/x/1.txt")), QStringLiteral("A/x"));
    // A file directly in the common folder has no folder under it, so the result is empty.
    EXPECT_EQ(ExtractRelativePath(QStringLiteral("/data/1.txt")), QString());
    // A file that does not lie under the common folder keeps its full folder, so it can still be
    // told apart from the others.
    EXPECT_EQ(ExtractRelativePath(QStringLiteral("/other/B/1.txt")), QStringLiteral("/other/B"));
    // With no common folder set, the full folder comes back. Clearing it also matters for later
    // tests, since this one has no fixture that resets the global.
    DocumentsLocation.clear();
    EXPECT_EQ(ExtractRelativePath(QStringLiteral("/data/A/1.txt")), QStringLiteral("/data/A"));
}

TEST(DocumentTable, VariablesComeInTheirOrderWithTheirWidths) {
    ImportChoices c;
    c.location = c.date = c.subject = c.title = c.rating = c.geodata = true;
    // The two widths lie on either side of the limit: 149 still gives a text column, 150 already
    // gives a document column.
    MetadataWidths w;
    w.subject = 149;
    w.title = 150;
    const QString list = CreateFieldList({"/d/ab.txt", "/d/p.jpg"}, c, w, QStringLiteral("NVARCHAR"));
    QStringList names, defs;
    // Definitions end with a semicolon, the last one too, so splitting leaves an empty part that
    // has to be skipped. Inside a definition the name comes first, up to the first comma.
    for (const QString& d : list.split(u';', Qt::SkipEmptyParts)) {
        names << d.section(u',', 0, 0);
        defs << d;
    }
    // The order matters to whatever reads the table by position. IMAGE and the metadata columns
    // are there because one of the two files is a picture.
    EXPECT_EQ(names, QStringList({"R3C_N0", "FILE", "FOLDER", "CREATED", "DOCUMENT", "IMAGE", "SUBJECT", "TITLE",
                                  "RATING", "LONGITUDE", "LATITUDE"}));
    EXPECT_EQ(defs[1], QStringLiteral("FILE,NVARCHAR,10,0,NULL"));  // ab.txt is 6 long; at least 10
    EXPECT_EQ(defs[6], QStringLiteral("SUBJECT,NVARCHAR,149,0,NULL"));
    EXPECT_EQ(defs[7], QStringLiteral("TITLE,BINARY,10,0"));  // 150 or more: a document variable

    // Documents only: no picture variables, whatever was ticked.
    const QString docs = CreateFieldList({"/d/a-long-file-name.txt"}, c, w, QStringLiteral("CHAR"));
    // The file name is 20 characters long with its extension, more than the least width of 10, so
    // FILE becomes 20 wide. FOLDER is an integer, a code whose label is kept apart from the table.
    EXPECT_EQ(docs, QStringLiteral("R3C_N0,C,12,0,NULL;FILE,CHAR,20,0,NULL;FOLDER,I,4,0,NULL;"
                                   "CREATED,TIMESTAMP,10,0,NULL;DOCUMENT,BINARY,10,0;"));
    // No files are passed here, so the picture variables are listed whether or not there are
    // pictures. Names sit between tabs, and the empty places after TITLE and SUBJECT are part of
    // the expected text.
    EXPECT_EQ(BuildAllFieldNames(c),
              QStringLiteral("\tFILE\tDOCUMENT\tFOLDER\tCREATED\tTITLE\t\t\t\tSUBJECT\t\t\t\tRATING\tLONGITUDE\tLATITUDE\t"));
    EXPECT_EQ(FailedFilesMessage({"/a/x.txt", "/a/y.txt", "/a/z.txt"}),
              QStringLiteral("The following 3 file(s) could not be imported:\r\n\r\n/a/x.txt\r\n/a/y.txt\r\n/a/z.txt\r\n"));
}

// Reads a written table back from disk, so that the tests check what was stored and not what the
// pass reports about itself.
class DocumentTableTest : public DocumentsTest {
protected:
    // The records of the written table: FILE, FOLDER label and document text per case.
    struct Row {
        QString file, folder;
        QByteArray document;
    };
    // The table must have FILE and DOCUMENT columns: their indexes are used unchecked, and a
    // column that is not found would index outside the fields. FOLDER may be absent, as it is
    // written only on request, and then stays empty in the row.
    std::vector<Row> rows(const QString& folder) {
        std::vector<Row> out;
        auto t = kv::dbf::DbfFile::open(QDir(folder).filePath(QStringLiteral("KVDProj.DBF")), true);
        const auto& f = t->fields();
        // The label file is optional. Without it the list stays empty and a folder code gets no
        // label.
        QStringList vlb;
        if (QFileInfo::exists(QDir(folder).filePath(QStringLiteral("KVDProj.VLB"))))
            KMisc::RobustLoadFromFile(vlb, QDir(folder).filePath(QStringLiteral("KVDProj.VLB")));
        // Records are numbered from 1, so the loop runs up to and including the count.
        for (quint32 r = 1; r <= t->recordCount(); ++r) {
            const char* rec = t->record(r);
            Row row;
            row.file = t->text(rec, f[size_t(t->fieldIndex(QStringLiteral("FILE")))]);
            if (const int i = t->fieldIndex(QStringLiteral("FOLDER")); i >= 0) {
                const qint64 code = t->integer(rec, f[size_t(i)]);
                // A label line has the form 1 = 'A'. Matching the code together with " = " keeps
                // code 1 from taking the line of code 10, and the part between the first two
                // quotes is the label, here A.
                for (const QString& line : vlb)
                    if (line.startsWith(QString::number(code) + QStringLiteral(" = "))) row.folder = line.section(u'\'', 1, 1);
            }
            row.document = t->bytes(rec, f[size_t(t->fieldIndex(QStringLiteral("DOCUMENT")))]);
            out.push_back(row);
        }
        return out;
    }
};

TEST_F(DocumentTableTest, OneCasePerFileWithItsFolderAndFailedFilesNamedOnce) {
    QStringList files;
    // Three good files and two that fail in different ways: gone.txt is named but never written,
    // and empty.txt has no content.
    files << writeFile(QStringLiteral("in/A/one.txt"), "One") << writeFile(QStringLiteral("in/A/two.rtf"), kRtf)
          << writeFile(QStringLiteral("in/B/three.html"), "<p>Three</p>") << path(QStringLiteral("in/B/gone.txt"))
          << writeFile(QStringLiteral("in/B/empty.txt"), "");
    ImportChoices c;
    c.location = true;
    // Must be set before the table is written, because the folder labels are taken relative to it.
    // The files lie in in/A and in/B, so the common folder is in/ and the labels are A and B.
    DocumentsLocation = CutToSeparator(FindCommonPath(files));
    EXPECT_EQ(DocumentsLocation, path(QStringLiteral("in/")));
    QDir().mkpath(path(QStringLiteral("out")));
    int tries = 0;
    ui.onProcessEvents = [&] { ++tries; };
    const PassResult r = WriteDocumentTable(files, c, {}, path(QStringLiteral("out")), QStringLiteral("NVARCHAR"), {});
    ASSERT_TRUE(r.error.isEmpty()) << r.error.toStdString();
    EXPECT_EQ(r.imported, 3);
    // Failed files are tried again, yet they are named once and in the order of the list.
    EXPECT_EQ(r.failed, QStringList({files[3], files[4]}));
    const auto got = rows(path(QStringLiteral("out")));
    // A failed file leaves no empty case behind: five files went in and three records came out.
    ASSERT_EQ(got.size(), 3u);
    // FILE holds the name without its extension, although the column is made wide enough for the
    // whole name.
    EXPECT_EQ(got[0].file, QStringLiteral("one"));
    EXPECT_EQ(got[0].folder, QStringLiteral("A"));
    EXPECT_EQ(got[1].file, QStringLiteral("two"));
    EXPECT_EQ(got[2].folder, QStringLiteral("B"));
    richtext::RichText back;
    back.LoadFromBytes(got[1].document);
    EXPECT_EQ(back.Text(), QStringLiteral("Hello bold coded world"));
    EXPECT_TRUE(back.BookmarkList().isEmpty());
}

TEST_F(DocumentTableTest, RemovedFormattingIsStoredAsUtf8AfterAByteOrderMark) {
    const QStringList files = {writeFile(QStringLiteral("in/a.rtf"), kRtf)};
    ImportChoices c;
    c.removeFormatting = true;
    QDir().mkpath(path(QStringLiteral("out")));
    // The metadata function is left empty, which is enough as long as the list holds no pictures.
    ASSERT_TRUE(WriteDocumentTable(files, c, {}, path(QStringLiteral("out")), QStringLiteral("NVARCHAR"), {}).error.isEmpty());
    const auto got = rows(path(QStringLiteral("out")));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].document, QByteArray("\xEF\xBB\xBFHello bold coded world"));
}

TEST_F(DocumentTableTest, StopKeepsTheCasesDoneAndRetriesNothing) {
    // One conversion thread keeps the files in a predictable order, so that the missing first file
    // has failed by the time Stop takes effect.
    ConversionThreads = 1;
    QStringList files;
    files << path(QStringLiteral("in/gone.txt"));
    for (int i = 0; i < 40; ++i) files << writeFile(QStringLiteral("in/f%1.txt").arg(i, 2, 10, QChar(u'0')), "Text");
    ui.onProcessEvents = [&] { KMisc::StopRequested = true; };  // Stop at the first look at the progress
    QDir().mkpath(path(QStringLiteral("out")));
    const PassResult r = WriteDocumentTable(files, {}, {}, path(QStringLiteral("out")), QStringLiteral("NVARCHAR"), {});
    ASSERT_TRUE(r.error.isEmpty());
    EXPECT_TRUE(r.stopped);
    // How many files get through before the stop is noticed is not fixed, so only the upper bound
    // is checked, and then that the count agrees with the records on disk.
    EXPECT_LT(r.imported, 40);
    EXPECT_EQ(int(rows(path(QStringLiteral("out"))).size()), r.imported);
    EXPECT_EQ(r.failed, QStringList({files[0]}));  // named, not retried after the stop
}

TEST_F(DocumentTableTest, PicturesGetTheirMetadataAndWaitForThePictureStore) {
    // The contents are no real pictures. Metadata comes from the function below and the pictures
    // themselves are not stored in this pass, so nothing has to decode them.
    QStringList files = {writeFile(QStringLiteral("in/a.jpg"), "jpeg"), writeFile(QStringLiteral("in/b.jpg"), "jpeg"),
                         writeFile(QStringLiteral("in/c.jpg"), "jpeg"), writeFile(QStringLiteral("in/d.txt"), "Text")};
    // Stands in for reading metadata from a picture. a.jpg has usable values, b.jpg has no title
    // and a longitude of 0, and c.jpg has a rating that cannot be turned into a number.
    auto meta = [&](const QString& file, const QString& key) -> QString {
        const QString name = QFileInfo(file).fileName();
        if (key == QLatin1String("Title")) return name == QLatin1String("a.jpg") ? QStringLiteral("Harbour") : QString();
        if (key == QLatin1String("Rating")) return name == QLatin1String("c.jpg") ? QStringLiteral("four") : QStringLiteral("3");
        // The decimal comma is on purpose: "2,35" must be stored as 2.35, the same as if it had
        // been written with a point.
        if (key == QLatin1String("Longitude")) return name == QLatin1String("a.jpg") ? QStringLiteral("2,35") : QStringLiteral("0");
        if (key == QLatin1String("Latitude")) return QStringLiteral("48.85");
        return QString();
    };
    ImportChoices c;
    c.title = c.rating = c.geodata = true;
    MetadataWidths w;
    // Just the length of "Harbour", and below the limit of 150, so TITLE is a text column that the
    // test can read with text().
    w.title = 7;
    QDir().mkpath(path(QStringLiteral("out")));
    const PassResult r = WriteDocumentTable(files, c, w, path(QStringLiteral("out")), QStringLiteral("NVARCHAR"), meta);
    ASSERT_TRUE(r.error.isEmpty()) << r.error.toStdString();
    // a.jpg, b.jpg and d.txt. One unusable value fails the whole file, so c.jpg gets no case at
    // all.
    EXPECT_EQ(r.imported, 3);
    EXPECT_EQ(r.failed, QStringList({files[2]}));  // its rating is no integer
    // The pictures that did get a case are handed back for a later step, with the file's path as
    // the second part of the pair. c.jpg is not among them, as it has no case to attach a picture
    // to.
    ASSERT_EQ(r.pictures.size(), 2);
    EXPECT_EQ(r.pictures[0].second, files[0]);

    auto t = kv::dbf::DbfFile::open(path(QStringLiteral("out/KVDProj.DBF")), true);
    auto f = [&](const char* name) { return t->fields()[size_t(t->fieldIndex(QString::fromLatin1(name)))]; };
    const char* a = t->record(1);
    const char* b = t->record(2);
    EXPECT_EQ(t->text(a, f("TITLE")), QStringLiteral("Harbour"));
    EXPECT_EQ(t->integer(a, f("RATING")), 3);
    EXPECT_DOUBLE_EQ(t->number(a, f("LONGITUDE")), 2.35);
    EXPECT_DOUBLE_EQ(t->number(a, f("LATITUDE")), 48.85);
    EXPECT_TRUE(t->isNull(b, f("LONGITUDE")) || t->isBlank(b, f("LONGITUDE")));  // a longitude of 0 stays empty
    // b.jpg does report a latitude of 48.85, but it is dropped together with the longitude: the
    // two are written as a pair or not at all.
    EXPECT_TRUE(t->isNull(b, f("LATITUDE")) || t->isBlank(b, f("LATITUDE")));
    // d.txt is the fourth file but the third record, because c.jpg left none.
    EXPECT_EQ(t->text(t->record(3), f("FILE")), QStringLiteral("d"));
}

TEST(ImportOptions, EnablingFollowsTheChosenFiles) {
    using namespace ImportOptionsFrm;
    // No metadata for any file, so the switches in the table below depend on the extensions alone.
    auto none = [](const QString&, const QString&) { return QString(); };
    struct Case {
        QStringList files;
        bool documentGroup, removeFormat, removeImage, imageGroup;
    } cases[] = {
        {{"a.txt"}, true, false, false, false},
        {{"a.odt"}, false, true, true, false},  // not in the list, yet formatting can go
        {{"a.doc"}, true, true, true, false},   // found inside ".docx"
        {{"a.png"}, false, false, false, true},
        {{"a.pdf", "b.txt"}, true, true, true, false},
    };
    // CheckFileInfo gathers facts about the chosen files and RefreshButtons turns them into
    // switches, so the dialog's rules can be tested without opening it. One file is enough to turn
    // a switch on: with a.pdf and b.txt formatting can go, though with a text file alone it
    // cannot.
    for (const Case& c : cases) {
        const Enabling e = RefreshButtons(CheckFileInfo(c.files, none), false);
        EXPECT_EQ(e.documentGroup, c.documentGroup) << c.files.join(' ').toStdString();
        EXPECT_EQ(e.removeFormat, c.removeFormat) << c.files.join(' ').toStdString();
        EXPECT_EQ(e.removeImage, c.removeImage) << c.files.join(' ').toStdString();
        EXPECT_EQ(e.imageGroup, c.imageGroup) << c.files.join(' ').toStdString();
        EXPECT_FALSE(e.title);
    }
    EXPECT_FALSE(RefreshButtons(CheckFileInfo({"a.rtf"}, none), true).removeImage);

    // The values are spread over different pictures, which shows that they are gathered over the
    // whole list and need not come from one file.
    auto meta = [](const QString& file, const QString& key) {
        if (file == QLatin1String("t.jpg") && key == QLatin1String("Title")) return QStringLiteral("A long title");
        if (file == QLatin1String("g.jpeg") && key == QLatin1String("Longitude")) return QStringLiteral("2.35");
        return QString();
    };
    const FileInfo info = CheckFileInfo({"t.jpg", "g.jpeg", "p.png"}, meta);
    // "A long title" has 12 characters; the width follows the text that was found.
    EXPECT_EQ(info.widths.title, 12);
    const Enabling e = RefreshButtons(info, false);
    EXPECT_TRUE(e.title);
    // A longitude without a latitude is enough to offer the geodata.
    EXPECT_TRUE(e.geodata);
    EXPECT_FALSE(e.rating);
    EXPECT_FALSE(e.subject);
}

// The search gets its folder, kinds and results through its arguments, so the temporary folder is
// all that these tests need.
class FolderSearchTest : public kvtest::TempDirTest {};

TEST_F(FolderSearchTest, FindsTheKindsByExtensionAndSurvivesALinkLoop) {
    using namespace ImportFoldersFrm;
    // The names cover the ways an extension can mislead: capitals must match, in notes.txt.bak the
    // last extension counts, and a name without a dot matches nothing.
    writeFile(QStringLiteral("root/readme.TXT"), "x");
    writeFile(QStringLiteral("root/notes.txt.bak"), "x");
    writeFile(QStringLiteral("root/noext"), "x");
    writeFile(QStringLiteral("root/sub/deep.txt"), "x");
    writeFile(QStringLiteral("root/sub/paper.docx"), "x");
    // The link points from inside the tree back to its root. A search that followed it would go
    // round root/sub/loop/sub/loop and find the same files again.
    ASSERT_EQ(symlink(path(QStringLiteral("root")).toLocal8Bit().constData(),
                      path(QStringLiteral("root/sub/loop")).toLocal8Bit().constData()),
              0);
    Kinds k;
    // Text files belong to the list even when no kind is ticked. The dots on both sides mark off
    // whole extensions, so that looking for ".doc." cannot hit ".docx.".
    EXPECT_EQ(KindsList(k), QStringLiteral("..txt."));
    k.word = true;
    EXPECT_EQ(KindsList(k), QStringLiteral("..txt.doc.docx."));

    QStringList found;
    QStringList visited;
    // The function is told about the folders by their path under the start, the start itself being
    // empty. It returns true and the search goes on.
    FileSearch(path(QStringLiteral("root")), KindsList(k), true, found, [&](const QString& p) {
        visited << p;
        return true;
    });
    // The order in which a folder lists its entries is not fixed, so the paths are sorted before
    // they are compared.
    found.sort();
    EXPECT_EQ(found, QStringList({path(QStringLiteral("root/readme.TXT")), path(QStringLiteral("root/sub/deep.txt")),
                                  path(QStringLiteral("root/sub/paper.docx"))}));
    // The link is missing from the list: it was not entered.
    EXPECT_EQ(visited, QStringList({QString(), QStringLiteral("sub")}));

    found.clear();
    // With the third argument false the search stays in the start folder, so deep.txt is not
    // found. The function for the folders can be left out.
    FileSearch(path(QStringLiteral("root")), KindsList(Kinds{}), false, found);
    EXPECT_EQ(found, QStringList({path(QStringLiteral("root/readme.TXT"))}));
}

}  // namespace document_project_test
