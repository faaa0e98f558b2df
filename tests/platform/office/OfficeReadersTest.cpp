/*
 * Builds minimal Word and OpenDocument packages from XML snippets, reads them with ReadDocx or
 * ReadOdt and checks the resulting text, tables and pictures. The fixture keeps two results of a
 * read: doc comes straight from the reader, and stored is doc written as RTF and loaded again, so
 * readDocx or readOdt must run before either is looked at. The timing test calls the readers
 * directly and measures them alone.
 */
#include "platform/office/OfficeReaders.h"

#include "platform/richtext/RichText.h"
#include "platform/richtext/RtfWriter.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "support/Sanitizers.h"
#include "support/TempDir.h"
#include "support/ZipMaker.h"

namespace office_readers_test {

namespace {

const QByteArray kWordHead =
    R"(<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" )"
    R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" )"
    R"(xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing" )"
    R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" )"
    R"(xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture"><w:body>)";
const QByteArray kWordTail = "</w:body></w:document>";

// Has no style or fo prefix and opens the text element at once, which leaves no place for
// automatic styles; a test that needs those writes its own head.
const QByteArray kOdfHead =
    R"(<?xml version="1.0" encoding="UTF-8"?><office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" )"
    R"(xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" )"
    R"(xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" xmlns:xlink="http://www.w3.org/1999/xlink" )"
    R"(xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"><office:body><office:text>)";
const QByteArray kOdfTail = "</office:text></office:body></office:document-content>";

// The text goes in unescaped, so it must already be valid XML. xml:space keeps blanks at its ends.
QByteArray wordPara(const QByteArray& text) {
    return "<w:p><w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r></w:p>";
}

// Width and height differ, 4 by 3, so a size check would notice them swapped. The buffer has to be
// open for writing before save, which encodes into the returned array.
QByteArray imageBytes(const char* format) {
    QImage img(4, 3, QImage::Format_RGB32);
    img.fill(Qt::darkCyan);
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, format);
    return out;
}

QByteArray wordRels(const QByteArray& body) {
    return R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)" +
           body + "</Relationships>";
}

// The extent is in EMU, 914400 to the inch. The id must match a Relationship in the rels part,
// through which the picture's member is found.
QByteArray drawing(const char* id, int cx, int cy) {
    return QByteArray("<w:r><w:drawing><wp:inline><wp:extent cx=\"") + QByteArray::number(cx) + "\" cy=\"" +
           QByteArray::number(cy) + "\"/><a:graphic><a:graphicData><pic:pic><pic:blipFill><a:blip r:embed=\"" + id +
           "\"/></pic:blipFill></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>";
}

// Walks the frame tree depth first and adds one for a table but nothing for other frames, so the
// result is the number of tables on the deepest path: 0 without a table, 2 for a table inside a
// cell of another.
int tableNesting(const QTextFrame* frame) {
    int deepest = 0;
    for (const QTextFrame* child : frame->childFrames())
        deepest = std::max(deepest, tableNesting(child) + (qobject_cast<const QTextTable*>(child) ? 1 : 0));
    return deepest;
}

QTextTable* firstTable(const QTextDocument* doc) {
    for (QTextFrame* f : doc->rootFrame()->childFrames())
        if (auto* t = qobject_cast<QTextTable*>(f)) return t;
    return nullptr;
}

// Selects from the first to the last position of the cell. selectedText gives a paragraph break as
// U+2029, so a cell of two paragraphs reads c1, U+2029, c2.
QString cellText(QTextTable* t, int r, int c) {
    QTextCursor a = t->cellAt(r, c).firstCursorPosition();
    a.setPosition(t->cellAt(r, c).lastCursorPosition().position(), QTextCursor::KeepAnchor);
    return a.selectedText();
}

class OfficeReadersTest : public kvtest::TempDirTest {
public:
    // The file read by our reader and then, as an import stores it, written as RTF and read back.
    void read(const QString& name, const std::vector<std::pair<QByteArray, QByteArray>>& members,
              std::function<void(const QString&, QTextDocument*)> reader) {
        // A failed ASSERT here returns from this helper alone; the calling test goes on with
        // whatever doc and stored then hold.
        const QString file = path(name);
        ASSERT_TRUE(kvtest::MakeZip(file, members));
        doc = std::make_unique<QTextDocument>();
        reader(file, doc.get());
        // Checks on stored therefore cover the reader, the RTF writer and the RTF loader together;
        // checks on doc cover the reader alone.
        ASSERT_TRUE(stored.LoadFromBytes(richtext::writeRtf(doc.get(), 0, doc->characterCount()), richtext::LoadFormat::Rtf));
    }
    void readDocx(const QByteArray& body, std::vector<std::pair<QByteArray, QByteArray>> more = {}) {
        more.emplace_back("word/document.xml", kWordHead + body + kWordTail);
        read("t.docx", more, kv::office::ReadDocx);
    }
    void readOdt(const QByteArray& body, std::vector<std::pair<QByteArray, QByteArray>> more = {}) {
        more.emplace_back("content.xml", kOdfHead + body + kOdfTail);
        read("t.odt", more, kv::office::ReadOdt);
    }
    std::unique_ptr<QTextDocument> doc;  // as the reader made it
    richtext::RichText stored;           // as an import stores it
};

// Notes were dropped; they are kept after the body, as a conversion to text keeps them, with
// their number where the body refers to them.
TEST_F(OfficeReadersTest, DocxFootnotesAndEndnotesFollowTheBody) {
    const QByteArray notesHead = R"(<?xml version="1.0"?><w:footnotes xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)";
    // The part lists id 7 before id 2 and starts with a separator note, so neither its order nor
    // the ids can give the expected numbers.
    const QByteArray footnotes =
        notesHead +
        R"(<w:footnote w:type="separator" w:id="-1"><w:p><w:r><w:separator/></w:r></w:p></w:footnote>)"
        R"(<w:footnote w:id="7"><w:p><w:r><w:footnoteRef/></w:r><w:r><w:t xml:space="preserve"> Second note</w:t></w:r></w:p></w:footnote>)"
        R"(<w:footnote w:id="2"><w:p><w:r><w:footnoteRef/></w:r><w:r><w:t xml:space="preserve"> Note text</w:t></w:r></w:p>)"
        R"(<w:p><w:r><w:t>Its second paragraph</w:t></w:r></w:p></w:footnote></w:footnotes>)";
    const QByteArray endnotes =
        R"(<?xml version="1.0"?><w:endnotes xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
        R"(<w:endnote w:id="1"><w:p><w:r><w:endnoteRef/></w:r><w:r><w:t xml:space="preserve"> At the end</w:t></w:r></w:p></w:endnote></w:endnotes>)";
    // The body refers to 2 first and to 7 second, so these become footnotes 1 and 2. The endnote
    // counts on its own from 1, which is why Then is followed by 21: footnote 2, endnote 1.
    readDocx(R"(<w:p><w:r><w:t>Before</w:t></w:r><w:r><w:footnoteReference w:id="2"/></w:r><w:r><w:t xml:space="preserve"> after.</w:t></w:r></w:p>)"
             R"(<w:p><w:r><w:t>Then</w:t></w:r><w:r><w:footnoteReference w:id="7"/></w:r><w:r><w:endnoteReference w:id="1"/></w:r></w:p>)",
             {{"word/footnotes.xml", footnotes}, {"word/endnotes.xml", endnotes}});
    // Footnotes come in order of reference, then the endnote. The separator leaves no line, and a
    // note's number stands only before its first paragraph.
    EXPECT_EQ(stored.Text(), "Before1 after.\r\nThen21\r\n1 Note text\r\nIts second paragraph\r\n2 Second note\r\n1 At the end");
}

// The marks expected are the citation texts in the file, 1 and i. The three blanks inside the
// first note fold to one, as ODF treats white space, and text:tab becomes a tab character.
TEST_F(OfficeReadersTest, OdtNotesFollowTheBody) {
    readOdt(R"(<text:p>Before<text:note text:id="n1" text:note-class="footnote"><text:note-citation>1</text:note-citation>)"
            R"(<text:note-body><text:p>Note   text</text:p><text:p>More<text:tab/>here</text:p></text:note-body></text:note> after.</text:p>)"
            R"(<text:p>Next<text:note text:note-class="endnote"><text:note-citation>i</text:note-citation><text:note-body><text:p>End</text:p></text:note-body></text:note></text:p>)");
    EXPECT_EQ(stored.Text(), "Before1 after.\r\nNexti\r\n1 Note text\r\nMore\there\r\ni End");
}

// Tables were flattened into one paragraph per cell; they are tables of the document model, and
// tables nested deeper than the model holds give their text to the enclosing cell.
TEST_F(OfficeReadersTest, TablesStayTablesInBothFormats) {
    auto wordTable = [](const QList<QList<QByteArray>>& rows) {
        QByteArray t = "<w:tbl><w:tblPr/><w:tblGrid><w:gridCol/><w:gridCol/></w:tblGrid>";
        for (const auto& row : rows) {
            t += "<w:tr>";
            for (const QByteArray& cell : row) t += "<w:tc><w:tcPr/>" + cell + "</w:tc>";
            t += "</w:tr>";
        }
        return t + "</w:tbl>";
    };
    auto odfTable = [](const QList<QList<QByteArray>>& rows) {
        QByteArray t = "<table:table><table:table-column table:number-columns-repeated=\"2\"/>";
        for (const auto& row : rows) {
            t += "<table:table-row>";
            for (const QByteArray& cell : row) t += "<table:table-cell>" + cell + "</table:table-cell>";
            t += "</table:table-row>";
        }
        return t + "</table:table>";
    };
    // Pairs each format's builders with its read helper, so one set of checks runs on both. The
    // lambdas taking the fixture also leave the helper's second argument at its default.
    struct Format {
        const char* name;
        std::function<QByteArray(const QByteArray&)> para;
        std::function<QByteArray(const QList<QList<QByteArray>>&)> table;
        std::function<void(OfficeReadersTest*, const QByteArray&)> read;
    } formats[] = {
        {"docx", wordPara, wordTable, [](OfficeReadersTest* t, const QByteArray& b) { t->readDocx(b); }},
        {"odt", [](const QByteArray& s) { return "<text:p>" + s + "</text:p>"; }, odfTable,
         [](OfficeReadersTest* t, const QByteArray& b) { t->readOdt(b); }},
    };
    for (const Format& f : formats) {
        SCOPED_TRACE(f.name);
        f.read(this, f.para("before") + f.table({{f.para("a"), f.para("b")}, {f.para("c1") + f.para("c2"), f.para("d")}}) + f.para("after"));
        QTextTable* t = firstTable(stored.document());
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->rows(), 2);
        EXPECT_EQ(t->columns(), 2);
        EXPECT_EQ(cellText(t, 0, 0), "a");
        EXPECT_EQ(cellText(t, 0, 1), "b");
        EXPECT_EQ(cellText(t, 1, 0), QStringLiteral("c1") + QChar::ParagraphSeparator + "c2");
        EXPECT_EQ(cellText(t, 1, 1), "d");
        EXPECT_TRUE(stored.Text().startsWith("before")) << stored.Text().toStdString();
        EXPECT_TRUE(stored.Text().endsWith("after")) << stored.Text().toStdString();

        // Builds from the inside out: i = 0 wraps core with L0 and i = 6 wraps the lot with L6, so
        // in reading order the labels count down from L6 to L0.
        QByteArray nested = f.para("core");
        for (int i = 0; i < 7; ++i) nested = f.table({{f.para("L" + QByteArray::number(i)) + nested}});
        f.read(this, nested + f.para("end"));
        // Seven levels go in and exactly kMaxTableNesting of them must remain as tables, measured
        // on the reader's own result.
        EXPECT_EQ(tableNesting(doc->rootFrame()), richtext::kMaxTableNesting);
        QString text = stored.Text();
        // Line breaks are taken out because the check is about the order of the text and that none
        // is lost or doubled, not about where a flattened level breaks its lines.
        EXPECT_EQ(text.remove(QStringLiteral("\r\n")), "L6L5L4L3L2L1L0coreend");
    }
}

// Pictures were dropped; they come in as pictures of the document model at their shown size,
// those in formats the model does not hold as PNG. Links out of the package are not followed.
TEST_F(OfficeReadersTest, PicturesComeInFromBothFormats) {
    const QByteArray rels = wordRels(
        R"(<Relationship Id="rIdPng" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target="media/a.png"/>)"
        R"(<Relationship Id="rIdGif" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target="media/b.gif"/>)"
        R"(<Relationship Id="rIdGone" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target="media/none.png"/>)"
        R"(<Relationship Id="rIdOut" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target="file:///etc/x.png" TargetMode="External"/>)");
    // The drawings sit between x and y in one paragraph, so the two pictures that survive take
    // positions 1 and 2. b.gif holds BMP bytes, so its extension does not match its content.
    readDocx("<w:p><w:r><w:t>x</w:t></w:r>" + drawing("rIdPng", 914400, 457200) + drawing("rIdGif", 0, 0) +
                 drawing("rIdGone", 1, 1) + drawing("rIdOut", 1, 1) + "<w:r><w:t>y</w:t></w:r></w:p>",
             {{"word/_rels/document.xml.rels", rels}, {"word/media/a.png", imageBytes("PNG")}, {"word/media/b.gif", imageBytes("BMP")}});
    EXPECT_EQ(stored.Text(), "xy");
    ASSERT_EQ(stored.PictureCount(), 2);
    QTextCursor c(stored.document());
    // charFormat describes the character before the cursor, so position 2 gives the picture at
    // index 1, right after x.
    c.setPosition(2);
    // 914400 EMU is one inch, or 1440 twips, and 457200 is half of that. The image itself stays 4
    // by 3 pixels; only the shown size is set.
    EXPECT_EQ(c.charFormat().intProperty(richtext::kPictureWidthProperty), 1440);
    EXPECT_EQ(c.charFormat().intProperty(richtext::kPictureHeightProperty), 720);
    EXPECT_EQ(richtext::PictureImage(c.charFormat()).size(), QSize(4, 3));
    c.setPosition(3);
    EXPECT_EQ(c.charFormat().intProperty(richtext::kPictureKindProperty), int(richtext::PictureKind::Png));
    EXPECT_EQ(richtext::PictureImage(c.charFormat()).size(), QSize(4, 3));

    // 2.54cm and 1in are the same length, so both must come out as 1440. The hrefs that climb out
    // of the package or start at the root yield no picture, and the words of the text box do not
    // reach the text.
    readOdt(R"(<text:p>x<draw:frame svg:width="2.54cm" svg:height="1in"><draw:image xlink:href="Pictures/a.jpg"/></draw:frame>)"
            R"(<draw:frame><draw:image xlink:href="../outside.png"/></draw:frame><draw:frame><draw:image xlink:href="/etc/x.png"/></draw:frame>)"
            R"(<draw:frame><draw:text-box><text:p>box</text:p></draw:text-box></draw:frame>y</text:p>)",
            {{"Pictures/a.jpg", imageBytes("JPEG")}});
    EXPECT_EQ(stored.Text(), "xy");
    ASSERT_EQ(stored.PictureCount(), 1);
    c = QTextCursor(stored.document());
    c.setPosition(2);
    EXPECT_EQ(c.charFormat().intProperty(richtext::kPictureKindProperty), int(richtext::PictureKind::Jpeg));
    EXPECT_EQ(c.charFormat().intProperty(richtext::kPictureWidthProperty), 1440);
    EXPECT_EQ(c.charFormat().intProperty(richtext::kPictureHeightProperty), 1440);
}

// Every run of a paragraph laid the whole paragraph out again: a paragraph of many runs took
// time by the square of its length (one megabyte of runs, 34 s). A 20 MB paragraph of runs in
// alternating formats is read whole, well within a bound no linear reader comes near.
TEST_F(OfficeReadersTest, ALongParagraphOfManyRunsReadsInLinearTime) {
    struct Case {
        const char* name;
        QByteArray member, head, tail, open, plainRun, boldRun, close;
        std::vector<std::pair<QByteArray, QByteArray>> more;
        std::function<void(const QString&, QTextDocument*)> reader;
    };
    const QByteArray odtStyles =
        R"(<office:automatic-styles><style:style style:name="B" style:family="text"><style:text-properties fo:font-weight="bold"/></style:style></office:automatic-styles>)";
    const QByteArray odtHead =
        R"(<?xml version="1.0" encoding="UTF-8"?><office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" )"
        R"(xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" )"
        R"(xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0">)" +
        odtStyles + "<office:body><office:text>";
    const Case cases[] = {
        {"t.docx", "word/document.xml", kWordHead, kWordTail, "<w:p>", "<w:r><w:t>word </w:t></w:r>",
         "<w:r><w:rPr><w:b/></w:rPr><w:t>bold </w:t></w:r>", "</w:p>", {}, kv::office::ReadDocx},
        {"t.odt", "content.xml", odtHead, kOdfTail, "<text:p>", "<text:span>word </text:span>",
         R"(<text:span text:style-name="B">bold </text:span>)", "</text:p>", {}, kv::office::ReadOdt},
    };
    // Under the address sanitizer the time is out of reach; the text is still checked, on less.
    const qsizetype kBytes = qsizetype(kSanitized ? 4 : 20) << 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray xml = c.head + c.open;
        xml.reserve(kBytes + 1024);
        qsizetype pairs = 0;
        while (xml.size() < kBytes) {
            // Neighbouring runs differ in weight, so they cannot be joined into one, which would
            // hide the cost being measured.
            xml += c.plainRun;
            xml += c.boldRun;
            ++pairs;
        }
        xml += c.close + c.tail;
        const QString file = path(c.name);
        ASSERT_TRUE(kvtest::MakeZip(file, {{c.member, xml}}));
        xml.clear();
        // The reader is called without the fixture's RTF round trip, so the time measured is its
        // own.
        QTextDocument read;
        QElapsedTimer timer;
        timer.start();
        c.reader(file, &read);
        const qint64 ms = timer.elapsed();
        if (!kSanitized) {
            EXPECT_LT(ms, 30000) << pairs << " pairs of runs";
        }
        ASSERT_EQ(read.blockCount(), 1);
        // A pair gives ten characters, five for "word " and five for "bold ", so the trailing
        // blanks must be kept although these runs lack xml:space. characterCount includes the
        // paragraph's own end, hence minus one.
        EXPECT_EQ(read.characterCount() - 1, pairs * 10);
        QTextCursor at(&read);
        // With one pair this is position 8, and the character before it is the l of bold; minus 7
        // gives position 3, after the r of word.
        at.setPosition(int(pairs) * 10 - 2);  // inside the last bold run
        EXPECT_EQ(at.charFormat().fontWeight(), QFont::Bold);
        at.setPosition(int(pairs) * 10 - 7);  // inside the last plain one
        EXPECT_NE(at.charFormat().fontWeight(), QFont::Bold);
        // The reader must hand back a document with undo switched on but nothing to undo, so
        // reading the file is not itself an undoable step.
        EXPECT_TRUE(read.isUndoRedoEnabled());
        EXPECT_FALSE(read.isUndoAvailable());
    }
}

}  // namespace

}  // namespace office_readers_test
