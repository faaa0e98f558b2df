/*
 * Builds small EPUB books as zip archives in a temporary folder and imports them into a rich text
 * editor. The importer goes from the container to the package, from there through the spine to the
 * chapters, and joins their text in the editor. KMisc::TempPath, a global, must name the working
 * folder before an import, as books are unpacked there. The tests check reading order, pictures,
 * refusals, that books cannot reach files outside themselves, and that no unpacked folder is left.
 * The last test tries the text scanners directly, without a book.
 */
#include "import/documents/hvEpubImporter.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QFileInfo>

#include <gtest/gtest.h>

#include "core/KMiscFolders.h"
#include "core/ScriptedUi.h"
#include "platform/runtime/Exceptions.h"
#include "platform/richtext/RichText.h"
#include "support/TempDir.h"
#include "support/ZipMaker.h"

namespace epub_test {

using hvEpubImporter::TEpubBook;

namespace {

// The entry point of a book: full-path names the package, and the chapters' paths are taken from
// the folder it lies in, here OEBPS.
const QByteArray kContainer =
    "<?xml version=\"1.0\"?><container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">"
    "<rootfiles><rootfile full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/></rootfiles></container>";

// The head's title "t" must not turn up in the imported text, so the tests can compare against the
// paragraph alone.
QByteArray chapter(const QByteArray& text) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>t</title></head>"
           "<body><p>" + text + "</p></body></html>";
}

// A package whose manifest lists the chapters in another order than the spine reads them.
QByteArray package(const QByteArray& manifest = "manifest", const QByteArray& spineRefs = "<itemref idref=\"c2\"/><itemref idref=\"C1\"/>") {
    // Two traps are built in. The spine asks for "C1" while the manifest says "c1", so ids must
    // match without regard to case, and the href of the second chapter has an escaped ampersand
    // that must be decoded before the file is looked for.
    return "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"2.0\"><metadata>"
           "<dc:title>A &amp; B</dc:title><dc:creator opf:role=\"aut\">Ann Author</dc:creator><dc:language>en</dc:language>"
           "</metadata><" + manifest + "><item id=\"c1\" href=\"text/one.html\" media-type=\"application/xhtml+xml\"/>"
           "<item id=\"c2\" href=\"text/two&amp;more.html\" media-type=\"application/xhtml+xml\"/></" + manifest + ">"
           "<spine toc=\"ncx\">" + spineRefs + "</spine></package>";
}

class EpubTest : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // A subfolder of its own, so that leftovers() sees what the importer left and not the
        // books, which lie one level higher. The slash at the end is needed if names are appended
        // directly to the path.
        KMisc::TempPath = path("work") + QLatin1Char('/');
        QDir().mkpath(KMisc::TempPath);
    }
    void TearDown() override { KMisc::TempPath.clear(); }

    // Makes a complete book around the given package. The member names must fit the hrefs in
    // package(), which are relative to OEBPS; extra members are added at the end.
    QString makeBook(const QString& name, const QByteArray& opf, std::vector<std::pair<QByteArray, QByteArray>> extra = {}) {
        std::vector<std::pair<QByteArray, QByteArray>> members = {
            {"mimetype", "application/epub+zip"},
            {"META-INF/container.xml", kContainer},
            {"OEBPS/content.opf", opf},
            {"OEBPS/text/one.html", chapter("Chapter one text.")},
            {"OEBPS/text/two&more.html", chapter("Chapter two text.")}};
        members.insert(members.end(), extra.begin(), extra.end());
        const QString file = path(name);
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot
        // stand in a function that returns one.
        EXPECT_TRUE(kvtest::MakeZip(file, members));
        return file;
    }
    // The extraction folders left in the working folder.
    QStringList leftovers() const { return QDir(path("work")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot); }

    ScriptedUi ui;
    richtext::RichText editor;
};

TEST_F(EpubTest, ChaptersFollowTheSpineAndTheFolderIsGoneAfterwards) {
    TEpubBook book;
    // The extension in capitals must be accepted too.
    ASSERT_TRUE(book.OpenEpub(makeBook("Book.EPUB", package()), editor));
    EXPECT_EQ(editor.Text(), QStringLiteral("Chapter two text.\r\nChapter one text."));
    // The list follows the spine and not the manifest, which names one.html first.
    EXPECT_EQ(book.ManifestList(), QStringList({"text/two&more.html", "text/one.html"}));
    EXPECT_EQ(book.Title(), QStringLiteral("A & B"));
    EXPECT_EQ(book.Creator(), QStringLiteral("Ann Author"));
    EXPECT_EQ(book.Language(), QStringLiteral("en"));
    // The name of the folder can still be asked for after the import, but the folder itself is
    // gone.
    EXPECT_FALSE(QFileInfo::exists(book.ExtractionFolder()));
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(EpubTest, PicturesOfTheBookComeInAndOthersStayOut) {
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    image.save(&buffer, "PNG");
    writeFile("outside.png", png);
    QByteArray opf = package("manifest", "<itemref idref=\"c1\"/>");
    // Serves to get the path: the archive with the pictures is written over this one just below.
    const QString file = makeBook("pictures.epub", opf, {});
    // The chapter itself names one picture of the book, one outside it and one elsewhere.
    ASSERT_TRUE(kvtest::MakeZip(file, {{"META-INF/container.xml", kContainer},
                                       {"OEBPS/content.opf", opf},
                                       {"OEBPS/images/red.png", png},
                                       {"OEBPS/text/one.html",
                                        chapter("Before <img src=\"../images/red.png\"/> between <img src=\"../../../outside.png\"/>"
                                                "<img src=\"http://example.invalid/x.png\"/> after.")}}));
    // From OEBPS/text, "../images" stays inside the book, while three steps up leave it: the first
    // reaches OEBPS, the second the book's root, the third is already above it. The web address
    // must not be fetched.
    ASSERT_TRUE(hvEpubImporter::ImportEpub(file, editor));
    EXPECT_EQ(editor.PictureCount(), 1);
    // The picture counts as one replacement character in the text. Once that is removed, the
    // blanks before and after it meet, hence the two blanks; the pictures that were refused leave
    // no text behind.
    EXPECT_EQ(editor.Text().remove(QChar::ObjectReplacementCharacter), QStringLiteral("Before  between  after."));
}

TEST_F(EpubTest, APackageTwoFoldersDeepReadsItsChaptersFromThere) {
    // Works on a copy, because replace() changes the array it is called on.
    const QByteArray container = QByteArray(kContainer).replace("OEBPS/content.opf", "a/b/book.opf");
    const QString file = path("deep.epub");
    // The href text/one.html is read from the package's folder a/b, not from the root of the
    // archive.
    ASSERT_TRUE(kvtest::MakeZip(file, {{"META-INF/container.xml", container},
                                       {"a/b/book.opf", package("manifest", "<itemref idref=\"c1\"/>")},
                                       {"a/b/text/one.html", chapter("Deep chapter.")}}));
    ASSERT_TRUE(hvEpubImporter::ImportEpub(file, editor));
    EXPECT_EQ(editor.Text(), QStringLiteral("Deep chapter."));
}

TEST_F(EpubTest, WhatTheReaderDoesNotTake) {
    // Another extension or a missing file: false, and nothing touched.
    editor.LoadFromBytes("kept");
    // The extension decides before the content is looked at, and the editor is not cleared for a
    // file that is turned away.
    EXPECT_FALSE(hvEpubImporter::ImportEpub(writeFile("book.zip", "x"), editor));
    EXPECT_FALSE(hvEpubImporter::ImportEpub(path("none.epub"), editor));
    EXPECT_EQ(editor.Text(), QStringLiteral("kept"));
    editor.Clear();

    // Prefixed package elements are not found: no chapters, false.
    EXPECT_FALSE(hvEpubImporter::ImportEpub(makeBook("prefixed.epub", package("opf:manifest").replace("spine", "opf:spine")), editor));
    // No spine entries: false.
    EXPECT_FALSE(hvEpubImporter::ImportEpub(makeBook("nospine.epub", package("manifest", "")), editor));
    // A spine entry the manifest lacks, and a container without its package, raise.
    EXPECT_THROW(hvEpubImporter::ImportEpub(makeBook("lost.epub", package("manifest", "<itemref idref=\"zz\"/>")), editor),
                 kv::rt::Exception);
    // A proper zip archive with the right extension, but without a container there is no way to
    // the package. This raises, unlike the plain false for a file that is no book.
    const QString bare = path("bare.epub");
    ASSERT_TRUE(kvtest::MakeZip(bare, {{"mimetype", "application/epub+zip"}}));
    EXPECT_THROW(hvEpubImporter::ImportEpub(bare, editor), kv::rt::Exception);
    // The failed imports above, those that raised included, must have removed their folders as
    // well.
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(EpubTest, ABookCannotReachOutsideItsFolder) {
    // A member climbing out is refused before anything is unpacked.
    EXPECT_THROW(hvEpubImporter::ImportEpub(makeBook("climb.epub", package(), {{"../../planted.txt", "x"}}), editor),
                 kv::rt::Exception);
    // An exception alone would not prove much, as the file could have been written before it was
    // raised.
    EXPECT_FALSE(QFileInfo::exists(path("planted.txt")));
    // A spine entry that names a file outside the book is not read.
    QByteArray opf = package("manifest", "<itemref idref=\"c1\"/>");
    // Changes the href in the manifest, so the way through the spine stays valid and leads out of
    // the book: from OEBPS a second step up is already above its root.
    opf.replace("text/one.html", "../../../secret.txt");
    writeFile("secret.txt", "secret");
    EXPECT_THROW(hvEpubImporter::ImportEpub(makeBook("outside.epub", opf), editor), kv::rt::Exception);
    EXPECT_FALSE(editor.Text().contains("secret"));
    EXPECT_TRUE(leftovers().isEmpty());
}

// One run of the element scanner: the text and the element to look for, then what is expected in
// the attributes and what must be left of the text.
struct ScanCase {
    const char* name;
    const char* text;
    const char* element;
    const char* result;
    const char* rest;
};

TEST(EpubScanners, ElementsAreFoundByTextAndCutOut) {
    const ScanCase cases[] = {
        {"selfClosing", "<item id=\"a\"/><item id=\"b\"/>", "item", "  id=\"a\"", "<item id=\"b\"/>"},
        {"closed", "<rootfile full-path=\"x\"></rootfile>tail", "rootfile", "  full-path=\"x\">", "tail"},
        {"entities", "<item href=\"a&amp;b\"/>", "item", "  href=\"a&b\"", ""},
        {"itemIsNotItemref", "<itemref idref=\"x\"/>", "item", "", "<itemref idref=\"x\"/>"},
        {"bare", "<item>text</item>", "item", " >text", ""},
    };
    // The scanner changes text in place, cutting out the first match so that the next call finds
    // the following one: after item "a" the item "b" remains. One blank is put before whatever
    // follows the name, which is why <item>text</item> gives " >text". For <itemref> nothing
    // matches and the text stays whole.
    for (const ScanCase& c : cases) {
        QString text = QString::fromUtf8(c.text), attributes;
        TEpubBook::ExtractXMLSectionOrTag2(text, QString::fromUtf8(c.element), attributes);
        EXPECT_EQ(attributes, QString::fromUtf8(c.result)) << c.name;
        EXPECT_EQ(text, QString::fromUtf8(c.rest)) << c.name;
    }
    QString attributes = QStringLiteral(" id=\"one\" href=\"a b.html\""), value;
    // The value comes back without its quotes and the attribute is cut out, while the blank before
    // it stays behind.
    TEpubBook::ExtractXMLValue(attributes, QStringLiteral("href"), value);
    EXPECT_EQ(value, QStringLiteral("a b.html"));
    EXPECT_EQ(attributes, QStringLiteral(" id=\"one\" "));

    QString text = QStringLiteral("a<manifest>m</manifest>b"), section;
    TEpubBook::ExtractXMLSectionFast(text, QStringLiteral("<manifest>"), section, QStringLiteral("</manifest>"));
    EXPECT_EQ(section, QStringLiteral("<manifest>m</manifest>"));
    // The section is blanked, not cut: <manifest> has 10 characters, m has 1 and </manifest> has
    // 11, so 22 blanks take its place and the positions after it do not move.
    EXPECT_EQ(text, QStringLiteral("a") + QString(22, QLatin1Char(' ')) + QStringLiteral("b"));
    // section still holds the manifest here, so the check shows that a search without a match
    // empties the result instead of leaving the old one.
    TEpubBook::ExtractXMLSection(text, QStringLiteral("<spine>"), section, QStringLiteral("</spine>"));
    EXPECT_TRUE(section.isEmpty());

    EXPECT_EQ(TEpubBook::ExtractUrlFileDir(QStringLiteral("OEBPS/content.opf")), QStringLiteral("OEBPS"));
    // A package at the root of the archive has no folder, and the result is empty rather than a
    // dot or a slash.
    EXPECT_EQ(TEpubBook::ExtractUrlFileDir(QStringLiteral("content.opf")), QString());
}

}  // namespace

}  // namespace epub_test
