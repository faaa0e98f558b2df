// A REFI-QDA package made into a new project: hand-built packages in the forms other tools
// write, a package of our own export carried back with every selection on its characters, and
// hostile packages refused.

#include "core/DataModuleFixture.h"

#include "codebook/Codebook.h"
#include "core/Encryp.h"
#include "core/KMiscNumbers.h"
#include "core/KMiscValueLabels.h"
#include "core/KMiscVariables.h"
#include "document/CodingNames.h"
#include "document/ImageAreas.h"
#include "document/ImageStore.h"
#include "exchange/QdpxImport.h"
#include "exchange/hvImportXMLProject.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/office/DocxWriter.h"
#include "platform/richtext/RichText.h"
#include "platform/runtime/IniFiles.h"
#include "support/ZipMaker.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>

#include <map>
#include <vector>

#include <sys/stat.h>
#include <zip.h>

namespace qdpx_import_test {

namespace {

using hvImportXML::ImportQDPXfile;
using hvImportXML::QdpxImportResult;
using hvImportXML::SelectionPlacer;

// One imported case: its FILENAME, its document's text and its codings (code, coder, memo,
// covered text) in document order.
struct ImportedCoding {
    // The five strings are what GetCodeInfo splits out of one bookmark's name, plus the text
    // between its markers. The date is filled in but no test compares it.
    QString code, coder, memo, text, date;
};
// hasDocument tells a case whose DOCUMENT is null, or whose table has no such column, from a case
// with an empty text. In both of the first two, text and codings keep their empty defaults.
struct ImportedCase {
    int file = 0;
    QString text;
    std::vector<ImportedCoding> codings;
    bool hasDocument = false;
};

// Two projects live side by side in these tests. The importer writes KVDProj files into the "work"
// folder, which cases() and option() read back, while dm and its Table1 belong to the fixture's
// own project, filled with makeCases and used for exports and for storing pictures.
class QdpxImportTest : public kvtest::DataModuleTest {
protected:
    // An override replaces the base's SetUp, so that one is called explicitly, and first, before
    // the import target folder is made.
    void SetUp() override {
        DataModuleTest::SetUp();
        QDir().mkpath(path("work"));
    }

    // Members are pairs of the name inside the zip and its bytes. With the default name, repeated
    // calls in one test give the same path, so a package has to be imported before the next one is
    // made. The check is an EXPECT because a gtest ASSERT cannot be used in a function that
    // returns a value.
    QString package(const std::vector<std::pair<QByteArray, QByteArray>>& members, const char* name = "in.qdpx") {
        const QString file = path(QString::fromLatin1(name));
        EXPECT_TRUE(kvtest::MakeZip(file, members));
        return file;
    }

    // WriteDocx writes to a path, not to memory, so the file is written and read back to get the
    // bytes for a zip member. The file itself stays in the test's folder and plays no part in the
    // import.
    static QByteArray docx(const QString& text, const QString& file) {
        richtext::RichText doc;
        doc.InsertText(text);
        kv::office::WriteDocx(doc, file);
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }

    // The cases of the work folder's new table.
    std::vector<ImportedCase> cases() {
        // Opens the imported table on its own, apart from dm, and walks it in record order. Each
        // record gives one entry, so the indexes the tests use (got[0], got[1]) are record
        // positions, while the FILENAME number is kept in file.
        std::vector<ImportedCase> out;
        TAdsTable t;
        t.DatabaseName = path("work");
        t.TableName = QStringLiteral("KVDProj.DBF");
        t.Open();
        const bool documents = t.FindField(QStringLiteral("DOCUMENT")) != nullptr;
        for (t.First(); !t.Eof(); t.Next()) {
            ImportedCase c;
            c.file = t.FieldByName(QStringLiteral("FILENAME"))->AsInteger();
            // The order of the two conditions matters: the field is looked up by name only once
            // FindField has shown that the column exists.
            if (documents && !t.FieldByName(QStringLiteral("DOCUMENT"))->IsNull()) {
                richtext::RichText doc;
                doc.LoadFromBytes(t.FieldByName(QStringLiteral("DOCUMENT"))->AsVariant().toByteArray());
                c.hasDocument = true;
                c.text = doc.Text();
                // A coding is a bookmark in the document: its name carries code, date, coder, memo
                // and key, and its span marks the covered characters. The key is read because
                // GetCodeInfo gives it, then dropped.
                for (const richtext::BookmarkSpan& s : doc.Bookmarks()) {
                    ImportedCoding coding;
                    QString key;
                    MainUnit::GetCodeInfo(s.name, coding.code, coding.date, coding.coder, coding.memo, key);
                    // The length runs from the first covered character up to the end marker, so
                    // neither marker lands in the text. The round-trip test passes its expected
                    // text through PlainTextOfFlat too, so both sides have the same paragraph
                    // ends.
                    coding.text = richtext::PlainTextOfFlat(doc.TextRange(s.textStart(), s.endMarker - s.textStart()));
                    c.codings.push_back(coding);
                }
            }
            out.push_back(c);
        }
        // Closed here because a test may go on to open the same table again itself, as the astral
        // round trip does right after calling cases().
        t.Close();
        return out;
    }

    // A missing section or key gives the empty default and no error, so a comparison with a
    // non-empty value fails when the importer did not write the entry.
    QString option(const char* section, const char* key) {
        kv::rt::TIniFile ini(path("work/KVDProj.lpj"));
        return ini.ReadString(QString::fromLatin1(section), QString::fromLatin1(key), QString());
    }
};

// The Project element is left open on purpose: the documents built on this head append their
// content and their own closing tag.
const char* const kHead =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Project xmlns=\"urn:QDA-XML:project:1.0\" name=\"Study\" "
    "origin=\"Hand made\">";
// Ann's guid, shared so that the user's definition and the creatingUser attributes that point to
// it cannot drift apart.
const char* const kUser1 = "{00000000-0000-0000-0000-0000000000A1}";

// The 17.103 example and its neighbours: the selection is placed on the same characters whatever
// line ends or tabs the plain text has, and the placement stays on the text.
TEST(SelectionPlacement, CountsTheCharactersBothSidesHaveAlike) {
    // In the rich text a paragraph end takes one position, in the plain text one or two. So "ab",
    // its paragraph end and "cd" stand at 0-1, 2 and 3-4, and "cd" is expected at 3 in the first
    // two rows although the plain text has it at 4 with CR LF and at 3 with LF alone.
    richtext::RichText doc;
    doc.InsertText(QStringLiteral("ab\r\ncd"));
    // Each row gives a plain text, a half-open range in it and the expected place in the rich
    // text. In the tab row, 2 to 7 covers b, CR, LF, c and d; the tab has no partner in the rich
    // text, so the range starts at 1 and is 4 long: b, one paragraph end, c, d. In the row ending
    // at 500, the range is cut after the closing paragraph end, which makes it 3 long from
    // position 3.
    const struct {
        const char* name;
        QString plain;
        qint64 start, end;
        int richStart, richLength;  // -1: not placed
    } cases[] = {
        {"cd after CR LF", QStringLiteral("ab\r\ncd\r\n"), 4, 6, 3, 2},
        {"cd after LF", QStringLiteral("ab\ncd\n"), 3, 5, 3, 2},
        {"the paragraph end", QStringLiteral("ab\r\ncd\r\n"), 1, 4, 1, 2},
        {"a tab in the plain text only", QStringLiteral("a\tb\r\ncd\r\n"), 2, 7, 1, 4},
        {"past the end", QStringLiteral("ab\r\ncd\r\n"), 4, 500, 3, 3},
        {"wholly past the end", QStringLiteral("ab\r\ncd\r\n"), 400, 500, -1, -1},
        {"empty", QStringLiteral("ab\r\ncd\r\n"), 2, 2, -1, -1},
        {"negative", QStringLiteral("ab\r\ncd\r\n"), -3, 1, -1, -1},
    };
    // Every row gets a new placer, since the matching depends on that row's plain text. A negative
    // start, an empty range and a range wholly past the text must return false and are not moved
    // to the nearest character.
    for (const auto& c : cases) {
        const SelectionPlacer placer(c.plain, doc);
        int start = -1, length = -1;
        const bool placed = placer.Place(c.start, c.end, start, length);
        EXPECT_EQ(placed, c.richStart >= 0) << c.name;
        // Positions are compared only when a placement was both made and expected; the check above
        // has already reported a disagreement between the two.
        if (placed && c.richStart >= 0) {
            EXPECT_EQ(start, c.richStart) << c.name;
            EXPECT_EQ(length, c.richLength) << c.name;
        }
    }
    // A tab inside the rich text as well: a letter, a tab and a letter are found whole.
    richtext::RichText tabbed;
    // Unlike the tab row above, the tab is now on both sides and has to be matched, not skipped: 0
    // to 3 must give x, tab and y, not x, y and the space.
    tabbed.InsertText(QStringLiteral("x\ty z"));
    int start = 0, length = 0;
    ASSERT_TRUE(SelectionPlacer(QStringLiteral("x\ty z\r\n"), tabbed).Place(0, 3, start, length));
    EXPECT_EQ(tabbed.TextRange(start, length), QStringLiteral("x\ty"));
    // Characters outside the basic plane count once.
    richtext::RichText astral;
    // The package counts whole characters, a QString counts UTF-16 units. Range 1 to 3 is the
    // letter a and the second astral character, which lie at units 2 to 5. Counting units on the
    // plain side would start in the middle of the emoji's surrogate pair.
    astral.InsertText(QStringLiteral("\U0001F600a\U00020000b"));
    ASSERT_TRUE(SelectionPlacer(astral.Text(), astral).Place(1, 3, start, length));
    EXPECT_EQ(astral.TextRange(start, length), QStringLiteral("a\U00020000"));
}

// A package as other tools write it: users, a nested codebook with a code that has sub-codes,
// variables and cases (not taken), text sources with a rich-text file, with a plain-text path
// without "internal://", and with inline text, a PDF source, a picture source with an area
// coding, an audio source, notes on a coding and on a selection, and an empty <Sets/>.
TEST_F(QdpxImportTest, AHandBuiltPackageOfEveryKindOfSource) {
    const QString docxFile = path("a.docx");
    // The rich text has no line end after "epsilon.", while a.txt in the package has one, so the
    // two forms differ in length as well as in format.
    const QByteArray richA = docx(QStringLiteral("Alpha beta gamma.\r\nDelta epsilon."), docxFile);
    // At 30 by 20 pixels the image holds the whole area coded below, from (1,2) to (10,12).
    QImage image(30, 20, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray png;
    {
        QBuffer b(&png);
        b.open(QIODevice::WriteOnly);
        image.save(&b, "PNG");
    }
    QByteArray pdf;
    {
        // The order of declaration counts: painter, writer and buffer are destroyed in reverse, so
        // the PDF is finished while the buffer is still open, and the block has ended before the
        // bytes go into the package.
        QBuffer b(&pdf);
        b.open(QIODevice::WriteOnly);
        QPdfWriter writer(&b);
        QPainter painter(&writer);
        painter.setFont(QFont(QStringLiteral("Sans"), 12));
        painter.drawText(QPointF(500, 800), QStringLiteral("Portable words"));
    }
    // Positions are half-open and count CR and LF separately. In source A, 6 to 10 is "beta"; the
    // first line has 17 characters, its line end takes 17 and 18, and "Delta" is 19 to 24. In the
    // inline source, 7 to 12 is "words". Notes B codes its first four characters with a guid
    // ending in CC that the codebook does not define. Fear is defined with a bare lower-case guid
    // and referred to in braces and capitals.
    const QByteArray qde = QByteArray(kHead) +
        "<Users><User guid=\"" + kUser1 + "\" name=\"Ann\"/><User guid=\"{00000000-0000-0000-0000-0000000000A2}\" "
        "name=\"Bo:b\"/></Users>"
        "<CodeBook><Codes>"
        "<Code guid=\"{00000000-0000-0000-0000-0000000000C1}\" name=\"Mood\" isCodable=\"false\">"
        "<Code guid=\"{00000000-0000-0000-0000-0000000000C2}\" name=\"Joy\" isCodable=\"true\" color=\"#00FF00\">"
        "<Description>Glad</Description>"
        "<Code guid=\"{00000000-0000-0000-0000-0000000000C3}\" name=\"Bliss\" isCodable=\"1\"/></Code>"
        "<Code guid=\"c4000000-0000-0000-0000-000000000000\" name=\"Fear\" isCodable=\"true\"/>"
        "</Code></Codes></CodeBook>"
        "<Variables><Variable guid=\"{00000000-0000-0000-0000-0000000000F1}\" name=\"Age\" typeOfVariable=\"Integer\"/>"
        "</Variables>"
        "<Cases><Case guid=\"{00000000-0000-0000-0000-0000000000E1}\" name=\"One\"><VariableValue>"
        "<VariableRef targetGUID=\"{00000000-0000-0000-0000-0000000000F1}\"/><IntegerValue>4</IntegerValue>"
        "</VariableValue><SourceRef targetGUID=\"{00000000-0000-0000-0000-0000000000B1}\"/></Case></Cases>"
        "<Sources>"
        "<TextSource guid=\"{00000000-0000-0000-0000-0000000000B1}\" name=\"Interview A.docx\" "
        "richTextPath=\"internal://a.docx\" plainTextPath=\"internal://a.txt\">"
        "<PlainTextSelection guid=\"{00000000-0000-0000-0000-0000000000D1}\" startPosition=\"6\" endPosition=\"10\" "
        "creatingUser=\"" + kUser1 + "\" creationDateTime=\"2024-03-04T05:06:07Z\">"
        "<Coding guid=\"{00000000-0000-0000-0000-0000000000D2}\" creatingUser=\"" + kUser1 + "\">"
        "<CodeRef targetGUID=\"{00000000-0000-0000-0000-0000000000C2}\"/>"
        "<NoteRef targetGUID=\"{00000000-0000-0000-0000-0000000000A9}\"/></Coding></PlainTextSelection>"
        "<PlainTextSelection guid=\"{00000000-0000-0000-0000-0000000000D3}\" startPosition=\"19\" endPosition=\"24\" "
        "creatingUser=\"{00000000-0000-0000-0000-0000000000A2}\">"
        "<Coding guid=\"{00000000-0000-0000-0000-0000000000D4}\"><CodeRef targetGUID=\"C4000000-0000-0000-0000-000000000000\"/>"
        "</Coding><NoteRef targetGUID=\"{00000000-0000-0000-0000-0000000000A9}\"/></PlainTextSelection>"
        "</TextSource>"
        "<TextSource guid=\"{00000000-0000-0000-0000-0000000000B2}\" name=\"Notes B.txt\" plainTextPath=\"b.txt\">"
        "<PlainTextSelection guid=\"{00000000-0000-0000-0000-0000000000D5}\" startPosition=\"0\" endPosition=\"4\">"
        "<Coding guid=\"{00000000-0000-0000-0000-0000000000D6}\"><CodeRef targetGUID=\"{00000000-0000-0000-0000-0000000000CC}\"/>"
        "</Coding></PlainTextSelection></TextSource>"
        "<TextSource guid=\"{00000000-0000-0000-0000-0000000000B3}\" name=\"Inline\">"
        "<PlainTextContent>Inline words here</PlainTextContent>"
        "<PlainTextSelection guid=\"{00000000-0000-0000-0000-0000000000D7}\" startPosition=\"7\" endPosition=\"12\">"
        "<Coding guid=\"{00000000-0000-0000-0000-0000000000D8}\"><CodeRef targetGUID=\"{00000000-0000-0000-0000-0000000000C3}\"/>"
        "</Coding></PlainTextSelection></TextSource>"
        "<PDFSource guid=\"{00000000-0000-0000-0000-0000000000B4}\" name=\"Report\" path=\"internal://r.pdf\"/>"
        "<PictureSource guid=\"{00000000-0000-0000-0000-0000000000B5}\" name=\"Photo\" path=\"internal://p.png\">"
        "<PictureSelection guid=\"{00000000-0000-0000-0000-0000000000D9}\" firstX=\"1\" firstY=\"2\" secondX=\"10\" "
        "secondY=\"12\" creatingUser=\"" + kUser1 + "\" creationDateTime=\"2023-01-02T03:04:05\">"
        "<Coding guid=\"{00000000-0000-0000-0000-0000000000DA}\"><CodeRef targetGUID=\"{00000000-0000-0000-0000-0000000000C2}\"/>"
        "</Coding></PictureSelection></PictureSource>"
        "<AudioSource guid=\"{00000000-0000-0000-0000-0000000000B6}\" name=\"interview\" path=\"internal://interview.mp3\"/>"
        "</Sources>"
        "<Notes><Note guid=\"{00000000-0000-0000-0000-0000000000A9}\"><PlainTextContent>Look\nagain</PlainTextContent></Note>"
        "</Notes><Sets/><Description>About\nthis</Description></Project>";
    // b.txt starts with a UTF-8 byte order mark and has bare LF line ends, and the test expects
    // neither in the imported text. The audio member can be three bytes long, because its source
    // is turned down by type.
    const QString file = package({{"project.qde", qde},
                                  {"Sources/a.docx", richA},
                                  {"Sources/a.txt", "Alpha beta gamma.\r\nDelta epsilon.\r\n"},
                                  {"Sources/b.txt", "\xEF\xBB\xBFNote one\nsecond line\n"},
                                  {"Sources/r.pdf", pdf},
                                  {"Sources/p.png", png},
                                  {"Sources/interview.mp3", "ID3"}});
    const QdpxImportResult r = ImportQDPXfile(file, path("work"));
    // An ASSERT, since the checks that follow read the tables and options a successful import
    // leaves behind.
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    // The source is called just "interview", and the told name has the extension of its path. The
    // three leading spaces belong to the entry: Report() prints these lists as indented lines
    // under a heading.
    EXPECT_EQ(r.unsupported, QStringList{QStringLiteral("   interview.mp3")});
    EXPECT_TRUE(r.missing.isEmpty()) << r.missing.join(u',').toStdString();
    EXPECT_TRUE(r.Report().startsWith(QStringLiteral("The following file types are not supported:\r\n   interview.mp3")));
    EXPECT_TRUE(r.Report().contains(QStringLiteral("The following codings were not taken over")));

    const std::vector<ImportedCase> got = cases();
    // Six sources give five cases: the audio source gets none, while the picture gets a case
    // without a document.
    ASSERT_EQ(got.size(), 5u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(got[size_t(i)].file, i + 1);
    // The rich text: its codings on the characters the plain text's positions name.
    ASSERT_EQ(got[0].codings.size(), 2u);
    EXPECT_EQ(got[0].text, QStringLiteral("Alpha beta gamma.\r\nDelta epsilon."));
    EXPECT_EQ(got[0].codings[0].text, QStringLiteral("beta"));
    EXPECT_EQ(got[0].codings[0].code, QStringLiteral("_Joy")) << "a code with sub-codes codes through its copy";
    EXPECT_EQ(got[0].codings[0].coder, QStringLiteral("Ann"));
    // The note reads "Look", a line break, "again". Each memo is searched for one word, so the
    // test does not fix how a memo stores the break.
    EXPECT_TRUE(got[0].codings[0].memo.contains(QStringLiteral("Look"))) << got[0].codings[0].memo.toStdString();
    EXPECT_EQ(got[0].codings[1].text, QStringLiteral("Delta"));
    EXPECT_EQ(got[0].codings[1].code, QStringLiteral("Fear")) << "guids match without braces and case";
    // The second coding has no creatingUser of its own, so its coder comes from the selection
    // around it. The colon in the package's "Bo:b" arrives as an underscore, here as in the coder
    // list checked below.
    EXPECT_EQ(got[0].codings[1].coder, QStringLiteral("Bo_b")) << "the selection's note stands for the coding's";
    EXPECT_TRUE(got[0].codings[1].memo.contains(QStringLiteral("again")));
    // A plain-text path without "internal://"; a coding of a code guid nobody has is left out
    // and told, never stored without a code.
    EXPECT_TRUE(got[1].codings.empty());
    // The byte order mark is gone, the LF between the lines has become CR LF, and the final LF has
    // not added an empty paragraph.
    EXPECT_EQ(got[1].text, QStringLiteral("Note one\r\nsecond line"));
    // The told line has the source's name and the positions as the package gives them, so a user
    // can find the place in the original.
    EXPECT_EQ(r.leftOut, QStringList{QStringLiteral("   Notes B.txt, characters 0 to 4: left out, its code is not in the "
                                                    "codebook")});
    // Inline text.
    ASSERT_EQ(got[2].codings.size(), 1u);
    EXPECT_EQ(got[2].codings[0].text, QStringLiteral("words"));
    EXPECT_EQ(got[2].codings[0].code, QStringLiteral("Bliss")) << "isCodable \"1\" is a code";
    // The PDF's text.
    EXPECT_TRUE(got[3].text.contains(QStringLiteral("Portable words"))) << got[3].text.toStdString();
    // The picture's case has no text. The image and its area wait in r.pictures until a project is
    // open to store them.
    EXPECT_FALSE(got[4].hasDocument);

    // FILENAME's labels name the sources with their files' extensions.
    ASSERT_EQ(r.pictures.size(), 1u);
    // An area line starts with firstX, firstY, secondX, secondY in brackets and then the code. The
    // code is _Joy and not Joy, for the same reason as in the text: Joy has a sub-code and so
    // became a category.
    EXPECT_EQ(r.pictures[0].areas.size(), 1u);
    EXPECT_TRUE(r.pictures[0].areas[0].startsWith(QStringLiteral("[1,2,10,12] _Joy:"))) << r.pictures[0].areas[0].toStdString();
    QFile vlb(path("work/KVDProj.VLB"));
    ASSERT_TRUE(vlb.open(QIODevice::ReadOnly));
    // Report and Photo get their extensions from their paths, while names that already end in one,
    // such as "Notes B.txt", do not get it twice.
    const QString labels = QString::fromUtf8(vlb.readAll());
    for (const char* label : {"1 = 'Interview A.docx'", "2 = 'Notes B.txt'", "4 = 'Report.pdf'", "5 = 'Photo.png'"})
        EXPECT_TRUE(labels.contains(QLatin1String(label))) << label << " in " << labels.toStdString();

    // The options: cases named by their sources, the description, the codebook one level
    // deeper under "Codebook", the coder list without passwords.
    EXPECT_EQ(option("OPTIONS", "Description"), QStringLiteral("{FILENAME}"));
    // An ini value has to fit on one line, so the line break in the project's description is
    // stored as a dagger character.
    EXPECT_EQ(option("OPTIONS", "File desc"), QStringLiteral("About\u2020this"));
    // Four codes of the package make six lines: "Codebook" is added on top and _Joy beside its
    // category Joy. Tabs mark the depth of a category, backslashes that of a code. Mood is not
    // codable and becomes a category at depth one, Joy follows at two, and _Joy and Bliss stand at
    // three. The description "Glad" is checked on _Joy, the line that codings use.
    const QStringList codes = codebook::GetIniSection(path("work/KVDProj.lpj"), QStringLiteral("[CODES]"), false);
    ASSERT_EQ(codes.size(), 6);
    EXPECT_TRUE(codes[0].startsWith(QStringLiteral("Codebook\t")));
    EXPECT_TRUE(codes[1].startsWith(QStringLiteral("\tMood\t")));
    EXPECT_TRUE(codes[2].startsWith(QStringLiteral("\t\tJoy\t")));
    EXPECT_TRUE(codes[3].startsWith(QStringLiteral("\\\\\\_Joy\tGlad\t")));
    EXPECT_TRUE(codes[4].startsWith(QStringLiteral("\\\\\\Bliss\t")));
    EXPECT_TRUE(codes[5].startsWith(QStringLiteral("\\\\Fear\t")));
    // Admin comes first although the package has no such user; the package's users follow in their
    // order.
    EXPECT_EQ(codebook::ReadCoderNames(path("work/KVDProj.lpj"), 1), QStringList({"Admin", "Ann", "Bo_b"}));
    EXPECT_EQ(Encryp::DecryptW(option("COLORS", "Colour #2"), Encryp::CoderListKey()).section(u'/', 1, 1), QString())
        << "no built-in password";

    // Once the project is open, the picture goes into the picture table with its area.
    makeCases("R3C_N0,C,12;FILENAME,INTEGER,4,NULL;IMAGE,BINARY,10,NULL", {{"K1", 5, QVariant()}});
    ASSERT_TRUE(dm->OpenSupDB());
    // A copy, because r is const and storing can change the result, for example by adding to its
    // unreadable list.
    QdpxImportResult stored = r;
    // The key ties the picture to a record of the open table. The import cannot know it, so it is
    // set by hand here to the case whose FILENAME is 5, the picture's number.
    stored.pictures[0].key = QStringLiteral("K1");
    hvImportXML::StoreQdpxPictures(stored, dm->Table1, *dm->MMTable);
    // Table1 is placed on its record again before the field is read, so the test does not rely on
    // where storing left it.
    dm->Table1.First();
    // IMAGE holds only a reference. The areas are kept in the picture table and are looked up
    // through that reference.
    const QString reference = dm->Table1.FieldByName(QStringLiteral("IMAGE"))->AsString().trimmed();
    ASSERT_FALSE(reference.isEmpty());
    const QStringList areas = MMEdit::AreaLines(MMEditFrm::ReadAreas(*dm->MMTable, reference));
    // One line comes before the area's own, so the coding is at index 1 of two.
    ASSERT_EQ(areas.size(), 2);
    EXPECT_TRUE(areas[1].startsWith(QStringLiteral("[1,2,10,12] _Joy:")));
}

// Text outside the basic plane (emoji, CJK extension B) goes out and comes back with every
// selection on the same characters, and its positions written again are the same.
TEST_F(QdpxImportTest, AstralTextRoundTripsWithEverySelectionOnItsCharacters) {
    // In UTF-16 units the first emoji is 0-1, the two CJK characters 9-12, "old" 14-16 and the
    // rocket 23-24, with the paragraph end counted as one position (17). The ranges below rest on
    // this count: 14 to 25 is "old", the paragraph end, "next", a space and the whole rocket.
    const QString text = QStringLiteral("\U0001F600 smile \U00020000\U00020001 old\r\nnext \U0001F680 line");
    richtext::RichText doc;
    doc.InsertText(text);
    // Codings on the emoji, on the two CJK characters, and across the paragraph end.
    const struct {
        const char* code;
        int from, to;  // UTF-16 positions in the typed text
    } codings[] = {{"Emoji", 0, 2}, {"Old", 9, 13}, {"Across", 14, 25}};
    // Holds the ends of the codings made so far, in positions of the typed text. Each end puts a
    // marker character into the document, which moves the text behind it by one.
    std::vector<int> markers;
    std::map<QString, QString> want;
    for (const auto& c : codings) {
        // Turns a typed position into the present one by adding one for each marker at or before
        // it. When "Old" is coded, the markers are 0 and 2, so 9 to 13 becomes 11 to 15; for
        // "Across" there are four, and 14 to 25 becomes 18 to 29. Without this the later
        // selections would slip to the left and could split a surrogate pair.
        auto shifted = [&](int p) {
            int n = p;
            for (int m : markers) n += m <= p ? 1 : 0;
            return n;
        };
        const QString name = MainUnit::FormCodingName(QString::fromLatin1(c.code), QStringLiteral("45000"),
                                                      QStringLiteral("Admin"), KMisc::RandomKey());
        doc.SetSelection(shifted(c.from), shifted(c.to) - shifted(c.from));
        // Taken before BookmarkInput adds this coding's markers, so it holds just the covered
        // characters. The codings do not overlap, so no earlier marker lies inside either.
        want[QString::fromLatin1(c.code)] = doc.TextRange(doc.SelStart(), doc.SelLength());
        ASSERT_TRUE(doc.BookmarkInput(name));
        // Recorded only after both ends were shifted, and unshifted, because the lambda compares
        // typed positions with typed positions.
        markers.push_back(c.from);
        markers.push_back(c.to);
    }
    // The codebook must list the three codes the bookmarks use, since the import leaves out a
    // coding whose code it does not find there.
    writeFile(QStringLiteral("KVDProj.LPJ"), "[OPTIONS]\r\n[CODES]\r\nAll\t0\r\n\\Emoji\t\t\t\t255\t2\t\t\r\n"
                                             "\\Old\t\t\t\t255\t2\t\t\r\n\\Across\t\t\t\t255\t2\t\t\r\n");
    makeCases("R3C_N0,C,10;TEXT,BINARY,10,NULL", {{"K1", doc.SaveToRtf()}});
    KMisc::SetAsDocument("TEXT", QString());
    // The exporter gets its table and options file through this struct. Here both belong to the
    // fixture's project, and the package is then imported into the work folder, so the two do not
    // mix.
    hvImportXML::QdpxProject project;
    project.table = &dm->Table1;
    project.optionsFile = KMisc::LpjFile;
    ASSERT_TRUE(hvImportXML::SaveProjectToQDPX(path("out.qdpx"), false, project));

    const QdpxImportResult r = ImportQDPXfile(path("out.qdpx"), path("work"));
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    const std::vector<ImportedCase> got = cases();
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(got[0].codings.size(), 3u);
    for (const ImportedCoding& c : got[0].codings) {
        // Has to come before want[c.code]: operator[] on a map adds an empty entry for an unknown
        // key, which would blur the real failure.
        ASSERT_TRUE(want.count(c.code)) << c.code.toStdString();
        EXPECT_EQ(c.text, richtext::PlainTextOfFlat(want[c.code])) << c.code.toStdString();
    }

    // Exported again from the imported document: the same positions.
    auto positions = [](const QByteArray& rtf) {
        // Loads a document and gives, for each code, the start and end the exporter's position
        // counter assigns. The map is keyed by code, which is enough only because each code is
        // used once in this text.
        richtext::RichText d;
        d.LoadFromBytes(rtf);
        // Despite the name GetUTF8Pos, the count is in whole characters and not in bytes: the
        // emoji, four bytes in UTF-8 and two units in UTF-16, has to come out as 0 to 1.
        const hvImportXML::TextPositions pos(d);
        std::map<QString, std::pair<int, int>> out;
        for (const richtext::BookmarkSpan& s : d.Bookmarks())
            out[MainUnit::CodeOfName(s.name)] = {pos.GetUTF8Pos(s.textStart()), pos.GetUTF8Pos(s.endMarker)};
        return out;
    };
    // The table is opened directly because cases() gives only text and codings, and the positions
    // need the stored document itself.
    TAdsTable t;
    t.DatabaseName = path("work");
    t.TableName = QStringLiteral("KVDProj.DBF");
    t.Open();
    t.First();
    const auto again = positions(t.FieldByName(QStringLiteral("DOCUMENT"))->AsVariant().toByteArray());
    t.Close();
    // The original goes through the same save, load and count as the imported document, so a
    // difference can only come from the trip through the package.
    const auto first = positions(doc.SaveToRtf());
    EXPECT_EQ(again, first);
    // The emoji is one character: the selection on it is one long.
    EXPECT_EQ(first.at("Emoji"), std::make_pair(0, 1));
}

// What a package holds but cannot be taken over as it is: every selection out of its text, cut
// at its end or of an unknown code, every source that is there but cannot be read, each told
// with the source's name as the package gives it.
TEST_F(QdpxImportTest, WhatCannotBeTakenOverIsToldByTheSourcesName) {
    // The text is "Hello world", 11 characters. A start inside it with an end beyond is cut, so 6
    // to 40 keeps "world", while a start beyond it leaves nothing to keep. C1 and C9 are the last
    // two digits of the code's guid, and only C1 is defined in the codebook below.
    const struct {
        const char* start;
        const char* end;
        const char* code;
        const char* told;  // empty: taken whole
    } selections[] = {
        {"0", "5", "C1", ""},
        {"6", "40", "C1", "   Story, characters 6 to 40: cut at the end of the text (11 characters)"},
        {"50", "60", "C1", "   Story, characters 50 to 60: left out, outside the text of 11 characters"},
        {"4", "4", "C1", "   Story, characters 4 to 4: left out, these positions make no selection"},
        {"0", "2", "C9", "   Story, characters 0 to 2: left out, its code is not in the codebook"},
    };
    QByteArray qde = QByteArray(kHead) +
        "<CodeBook><Codes><Code guid=\"{00000000-0000-0000-0000-0000000000C1}\" name=\"Mood\" isCodable=\"true\"/>"
        "</Codes></CodeBook><Sources><TextSource guid=\"{00000000-0000-0000-0000-0000000000B1}\" name=\"Story\" "
        "plainTextPath=\"internal://s.txt\">";
    QStringList told;
    int n = 0;
    for (const auto& c : selections) {
        // The counter goes into the guids, so that each selection and each coding has its own.
        ++n;
        qde += "<PlainTextSelection guid=\"{00000000-0000-0000-0000-0000000001" + QByteArray::number(10 + n) +
               "}\" startPosition=\"" + c.start + "\" endPosition=\"" + c.end +
               "\"><Coding guid=\"{00000000-0000-0000-0000-0000000002" + QByteArray::number(10 + n) +
               "}\"><CodeRef targetGUID=\"{00000000-0000-0000-0000-0000000000" + c.code + "}\"/></Coding></PlainTextSelection>";
        // Expected lines are collected in the order of the selections. The whole lists are
        // compared later, so the importer has to tell them in document order.
        if (*c.told) told << QString::fromLatin1(c.told);
    }
    qde += "</TextSource>"
           "<PDFSource guid=\"{00000000-0000-0000-0000-0000000000B2}\" name=\"Broken report\" path=\"internal://bad.pdf\"/>"
           "<PDFSource guid=\"{00000000-0000-0000-0000-0000000000B3}\" name=\"Absent report\" path=\"internal://no.pdf\"/>"
           "<PictureSource guid=\"{00000000-0000-0000-0000-0000000000B4}\" name=\"Harbour photo\" path=\"internal://h.png\"/>"
           "</Sources></Project>";
    // Not const: storing the pictures further down adds to this result's unreadable list.
    QdpxImportResult r = ImportQDPXfile(package({{"project.qde", qde},
                                                 {"Sources/s.txt", "Hello world"},
                                                 {"Sources/bad.pdf", "%PDF-1.4 this is no document"},
                                                 {"Sources/h.png", "\x89PNG\r\n\x1a\n broken"}}),
                                        path("work"));
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.leftOut, told);
    // Missing and unreadable are kept apart: no.pdf is not in the package at all, while bad.pdf is
    // there but gives no text.
    EXPECT_EQ(r.missing, QStringList{QStringLiteral("   Absent report")});
    // The broken picture is not listed yet. Its bytes are found unreadable only when it is stored,
    // so this list grows below.
    EXPECT_EQ(r.unreadable, QStringList{QStringLiteral("   Broken report")});
    const std::vector<ImportedCase> got = cases();
    ASSERT_EQ(got.size(), 2u);  // the story and the picture's case
    ASSERT_EQ(got[0].codings.size(), 2u);
    EXPECT_EQ(got[0].codings[0].text, QStringLiteral("Hello"));
    EXPECT_EQ(got[0].codings[1].text, QStringLiteral("world")) << "cut at the end of the text";

    // The picture is in the package but no picture: named as the user knows it, not by the
    // file of the unpacked package.
    makeCases("R3C_N0,C,12;FILENAME,INTEGER,4,NULL;IMAGE,BINARY,10,NULL", {{"K1", 4, QVariant()}});
    ASSERT_TRUE(dm->OpenSupDB());
    // The import keeps the broken picture as an entry to be stored; without one there would be
    // nothing to set the key on.
    ASSERT_EQ(r.pictures.size(), 1u);
    r.pictures[0].key = QStringLiteral("K1");
    hvImportXML::StoreQdpxPictures(r, dm->Table1, *dm->MMTable);
    // The name joins the list made by the import, so a report shown to the user has to be built
    // after the pictures are stored.
    EXPECT_EQ(r.unreadable, QStringList({"   Broken report", "   Harbour photo"}));
    const QString report = r.Report();
    EXPECT_TRUE(report.contains(QStringLiteral("The following sources are in the package but cannot be read:\r\n   "
                                               "Broken report\r\n   Harbour photo")))
        << report.toStdString();
    EXPECT_FALSE(report.contains(QStringLiteral("h.png"))) << report.toStdString();
    dm->Table1.First();
    // A picture that cannot be read leaves no reference behind in its case.
    EXPECT_TRUE(dm->Table1.FieldByName(QStringLiteral("IMAGE"))->AsString().trimmed().isEmpty());
}

// Exported and imported again and again, a project keeps one level of codebook and one
// administrator: the import's "Codebook" category is not written out, and the administrator's
// user of the package is the project's administrator.
TEST_F(QdpxImportTest, RoundTripsNeitherNestTheCodebookNorAddUsers) {
    // The user "admin" differs from the project's "Admin" only in case and must not become a
    // second coder. Mood with Joy below it, and Fear beside it, give the codebook both a category
    // and a code at its top level.
    const QByteArray qde = QByteArray(kHead) +
        "<Users><User guid=\"" + kUser1 + "\" name=\"Ann\"/><User guid=\"{00000000-0000-0000-0000-0000000000A2}\" "
        "name=\"admin\"/></Users><CodeBook><Codes>"
        "<Code guid=\"{00000000-0000-0000-0000-0000000000C1}\" name=\"Mood\" isCodable=\"false\">"
        "<Code guid=\"{00000000-0000-0000-0000-0000000000C2}\" name=\"Joy\" isCodable=\"true\"/></Code>"
        "<Code guid=\"{00000000-0000-0000-0000-0000000000C3}\" name=\"Fear\" isCodable=\"true\"/>"
        "</Codes></CodeBook><Sources><TextSource guid=\"{00000000-0000-0000-0000-0000000000B1}\" name=\"A\">"
        "<PlainTextContent>Some words</PlainTextContent></TextSource></Sources></Project>";
    // Names the package to import next: first the hand-built one, then the one each round exports.
    QString next = package({{"project.qde", qde}});
    makeCases("R3C_N0,C,10;TEXT,BINARY,10,NULL", {{"K1", QVariant()}});
    KMisc::SetAsDocument("TEXT", QString());
    QStringList firstCodes, firstUsers;
    // Round 0 sets what rounds 1 and 2 are compared with. Two repeats are needed to see growth
    // that goes on, such as one more "Codebook" level or one more user per trip.
    for (int round = 0; round < 3; ++round) {
        // Each round gets a folder of its own, so leftovers of an earlier import cannot make a
        // later one look right.
        const QString work = path(QStringLiteral("work%1").arg(round));
        QDir().mkpath(work);
        const QdpxImportResult r = ImportQDPXfile(next, work);
        ASSERT_TRUE(r.ok) << round << ": " << r.error.toStdString();
        const QString options = work + QStringLiteral("/KVDProj.lpj");
        // The lines are cut down to their level marks and name before they are compared. Colours,
        // descriptions and the other columns are therefore not part of this test.
        QStringList codes = codebook::GetIniSection(options, QStringLiteral("[CODES]"), false);
        // The level marks and the name of each line.
        for (QString& line : codes) line = QRegularExpression(QStringLiteral("^[\\t\\\\]*[^\\t]*")).match(line).captured(0);
        const QStringList users = codebook::ReadCoderNames(options, 1);
        if (round == 0) {
            firstCodes = codes;
            firstUsers = users;
            EXPECT_EQ(users, QStringList({"Admin", "Ann"}));
            EXPECT_EQ(codes.value(0), QStringLiteral("Codebook"));
        } else {
            EXPECT_EQ(codes, firstCodes) << "round " << round;
            EXPECT_EQ(users, firstUsers) << "round " << round;
        }
        // Only the options file changes from round to round; the table is the fixture's single
        // case with an empty document. So the codebook and the coders are what travels through the
        // packages.
        hvImportXML::QdpxProject project;
        project.table = &dm->Table1;
        project.optionsFile = options;
        next = path(QStringLiteral("round%1.qdpx").arg(round));
        ASSERT_TRUE(hvImportXML::SaveProjectToQDPX(next, false, project)) << round;
    }
}

// Hostile and broken packages: refused with a reason before anything is built, and no file
// outside the package is read into the project.
TEST_F(QdpxImportTest, HostileAndBrokenPackagesAreRefused) {
    // Lies beside the work folder and in none of the packages, so its words could reach the
    // project only if the importer followed a path or link out of the package.
    const QString secret = writeFile(QStringLiteral("secret.txt"), "top secret words");
    const QByteArray minimal = QByteArray(kHead) + "<Sources><TextSource guid=\"{00000000-0000-0000-0000-0000000000B1}\" "
                                                   "name=\"A\" plainTextPath=\"internal://a.txt\"/></Sources></Project>";
    QByteArray deep = QByteArray(kHead) + "<CodeBook><Codes>";
    // The elements are never closed, so the document is also cut short. The expected reason is the
    // depth, which means the limit has to stop the reader long before it comes to the broken end.
    for (int i = 0; i < 20000; ++i) deep += "<Code guid=\"" + QByteArray::number(i) + "\" name=\"c\" isCodable=\"true\">";
    QByteArray crowded = QByteArray(kHead) + "<Users><User";
    // The names a0, a1 and so on are all different, because XML forbids the same attribute twice
    // and the document would be turned down for that instead.
    for (int i = 0; i < 200000; ++i) crowded += " a" + QByteArray::number(i) + "=\"1\"";
    crowded += "/></Users></Project>";
    const QByteArray gone = QByteArray(kHead) + "<Sources>"
        "<TextSource guid=\"{00000000-0000-0000-0000-0000000000C1}\" name=\"Gone 1\" plainTextPath=\"internal://g1.txt\"/>"
        "<TextSource guid=\"{00000000-0000-0000-0000-0000000000C2}\" name=\"Gone 2\" plainTextPath=\"internal://g2.txt\"/>"
        "</Sources></Project>";
    const struct {
        const char* name;
        std::vector<std::pair<QByteArray, QByteArray>> members;
        const char* reason;
    } packages[] = {
        {"a member climbing out", {{"project.qde", minimal}, {"../evil.txt", "x"}}, ""},
        {"an absolute member", {{"project.qde", minimal}, {"/tmp/evil.txt", "x"}}, ""},
        {"no project document", {{"Sources/a.txt", "x"}}, ".qde file not found!"},
        {"a damaged document", {{"project.qde", "<Project><Sources>"}}, "damaged"},
        {"another root", {{"project.qde", "<CodeBook/>"}}, "no REFI-QDA project"},
        {"a codebook 20,000 levels deep", {{"project.qde", deep}}, "deeper than 100 levels"},
        // The stream reader compares each attribute of an element with all before it.
        {"200,000 attributes on one element", {{"project.qde", crowded}}, "more than 1000 attributes"},
        // A project whose every source is missing is no project: it fails and names them.
        {"every source missing", {{"project.qde", gone}}, "not found in the package:\r\n   Gone 1\r\n   Gone 2"},
    };
    for (const auto& c : packages) {
        // All packages go into the same work folder, one after another, and each has to fail for
        // its own reason.
        const QdpxImportResult r = ImportQDPXfile(package(c.members), path("work"));
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_FALSE(r.error.isEmpty()) << c.name;
        EXPECT_TRUE(r.error.contains(QLatin1String(c.reason))) << c.name << ": " << r.error.toStdString();
        // This is one level above the work folder, where "../evil.txt" would land if it were
        // unpacked relative to it.
        EXPECT_FALSE(QFile::exists(path("evil.txt"))) << c.name;
        EXPECT_FALSE(QFile::exists(QStringLiteral("/tmp/evil.txt"))) << c.name;
    }
    {
        // The block closes the file, which flushes it to disk before the import opens it.
        QFile notZip(path("plain.qdpx"));
        notZip.open(QIODevice::WriteOnly);
        notZip.write("not a zip archive");
    }
    EXPECT_FALSE(ImportQDPXfile(path("plain.qdpx"), path("work")).ok);
    {
        // A member that is a link would let a source name any file of the system.
        const QString file = path("link.qdpx");
        int err = 0;
        // libzip is used directly because MakeZip takes only names and bytes, and this member also
        // needs file attributes.
        zip_t* z = zip_open(QFile::encodeName(file).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
        ASSERT_TRUE(z);
        const QByteArray target = secret.toUtf8();
        // The last argument, 0, tells libzip not to free the buffer. It does not copy it either
        // and reads it only in zip_close, so minimal and target must stay alive until then.
        zip_file_add(z, "project.qde", zip_source_buffer(z, minimal.constData(), zip_uint64_t(minimal.size()), 0), 0);
        const zip_int64_t at =
            zip_file_add(z, "Sources/a.txt", zip_source_buffer(z, target.constData(), zip_uint64_t(target.size()), 0), 0);
        ASSERT_GE(at, 0);
        // Unix archives keep the file mode in the upper 16 bits of the external attributes, hence
        // the shift. With the link type set there, the member's content is the path the link
        // points to, and no longer the text of a file.
        zip_file_set_external_attributes(z, zip_uint64_t(at), 0, ZIP_OPSYS_UNIX, zip_uint32_t(S_IFLNK | 0777) << 16);
        // Nothing is written until zip_close, so the import can only come after it.
        ASSERT_EQ(zip_close(z), 0);
        const QdpxImportResult r = ImportQDPXfile(file, path("work"));
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.error.isEmpty());
    }

    // Sources that name files outside the package are left out and named, whatever the form of
    // the path; the package's own sources are taken.
    const QByteArray outside = QByteArray(kHead) + "<Sources>"
        "<TextSource guid=\"{00000000-0000-0000-0000-0000000000B1}\" name=\"Abs\" plainTextPath=\"" + secret.toUtf8() + "\"/>"
        "<TextSource guid=\"{00000000-0000-0000-0000-0000000000B2}\" name=\"Up\" plainTextPath=\"internal://../../secret.txt\"/>"
        "<TextSource guid=\"{00000000-0000-0000-0000-0000000000B3}\" name=\"Url\" plainTextPath=\"file://" + secret.toUtf8() + "\"/>"
        "<TextSource guid=\"{00000000-0000-0000-0000-0000000000B4}\" name=\"Mine\" plainTextPath=\"internal://a.txt\"/>"
        "</Sources></Project>";
    const QdpxImportResult r = ImportQDPXfile(package({{"project.qde", outside}, {"Sources/a.txt", "own words"}}), path("work"));
    // One source that can be read is enough for the import to succeed; with every source missing,
    // as in the table above, it fails.
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.missing, QStringList({"   Abs", "   Up", "   Url"}));
    const std::vector<ImportedCase> got = cases();
    ASSERT_EQ(got.size(), 1u);
    // FILENAME follows the source's place among all sources of the package, so the only case made
    // has number 4 and not 1.
    EXPECT_EQ(got[0].file, 4);
    EXPECT_EQ(got[0].text, QStringLiteral("own words"));
}

}  // namespace

}  // namespace qdpx_import_test
