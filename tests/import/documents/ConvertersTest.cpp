/*
 * Checks the conversion of word-processing files to RTF and the import of presentations into a
 * rich text editor. The document tests call hvWordDOCToRTF, either inside a session opened by
 * hvCreateWordObject or alone, and compare the converter's start counters before and after. The
 * presentation tests call PPTtoRTF and inspect the text and colours left in the editor. Messages
 * meant for the user are collected in ui.plain, which lets a test compare them or require that
 * none appeared. Some tests rely on prepared document fixtures, others write their own small
 * packages.
 */
#include "import/documents/hvComObjUtilities.h"
#include "import/documents/hvImportPowerPoint.h"

#include <QColor>
#include <QFile>
#include <QFileInfo>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

#include "DocumentFixtures.h"
#include "core/ScriptedUi.h"
#include "platform/office/OfficeConverter.h"
#include "platform/office/OfficePackage.h"
#include "platform/office/OfficeReaders.h"
#include "platform/richtext/RichText.h"
#include "support/TempDir.h"
#include "support/ZipMaker.h"

namespace converters_test {

using namespace hvComObjUtilities;

namespace {

class ConvertersTest : public kvtest::TempDirTest {
protected:
    // Runs even when an ASSERT ended the test early, so a session opened by one test cannot still
    // be running when another requires that there is none.
    void TearDown() override { hvDestroyWordObject(); }
    ScriptedUi ui;

    // Reads the result back through the editor, so the comparison is on text and not on RTF
    // markup. The open is checked with EXPECT because ASSERT needs a function returning void.
    QString rtfText(const QString& rtfFile) {
        richtext::RichText editor;
        QFile f(rtfFile);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << rtfFile.toStdString();
        editor.LoadFromBytes(f.readAll(), richtext::LoadFormat::Rtf);
        return editor.Text();
    }
};

// The RTF of each Word-processing format holds the text LibreOffice's own text export gives.
TEST_F(ConvertersTest, DocumentsConvertToRtfWithLibreOfficesText) {
    KV_REQUIRE_DOCUMENT_FIXTURES(dir);
    ASSERT_TRUE(hvCreateWordObject(true));
    // Both counters are read after the session was opened. Sessions must then stay unchanged,
    // while the one extra instance shows that LibreOffice starts during a conversion and not when
    // the session is created.
    const int sessions = kv::office::OfficeConverter::SessionsStarted();
    const int instances = kv::office::OfficeConverter::InstancesStarted();
    for (const char* ext : {"docx", "odt", "doc"}) {
        const QString target = path(QStringLiteral("words-%1.rtf").arg(ext));
        // The last two arguments are overwrite and ShowErrors. With errors shown, the empty
        // ui.plain at the end proves that no conversion complained.
        ASSERT_TRUE(hvWordDOCToRTF(dir + "words." + ext, target, true, true)) << ext;
        const QString expected = kvtest::NormalisedText(kvtest::ReadUtf8(dir + "expected-" + ext + ".txt"));
        // Without this, a missing or empty expectation would match a conversion that produced no
        // text.
        ASSERT_FALSE(expected.isEmpty()) << ext;
        EXPECT_EQ(kvtest::NormalisedText(rtfText(target)), expected) << ext;
    }
    // A second old-format file goes to the same LibreOffice: one instance served the batch.
    ASSERT_TRUE(hvWordDOCToRTF(dir + "words.doc", path("again.rtf"), true, true));
    EXPECT_EQ(kv::office::OfficeConverter::SessionsStarted(), sessions);
    EXPECT_EQ(kv::office::OfficeConverter::InstancesStarted(), instances + 1);
    EXPECT_TRUE(ui.plain.empty());
}

TEST_F(ConvertersTest, OurReaderKeepsTheCharacterFormats) {
    KV_REQUIRE_DOCUMENT_FIXTURES(dir);
    QTextDocument doc;
    kv::office::ReadDocx(dir + "words.docx", &doc);
    // find selects the match and leaves the cursor at its end, and charFormat describes the
    // character before the cursor, so each check below looks at the last letter of the word found.
    QTextCursor bold = doc.find(QStringLiteral("bold"));
    QTextCursor italic = doc.find(QStringLiteral("italic"));
    QTextCursor plain = doc.find(QStringLiteral("Plain"));
    ASSERT_FALSE(bold.isNull());
    ASSERT_FALSE(italic.isNull());
    EXPECT_EQ(bold.charFormat().fontWeight(), QFont::Bold);
    EXPECT_TRUE(italic.charFormat().fontItalic());
    EXPECT_NE(plain.charFormat().fontWeight(), QFont::Bold);
    EXPECT_TRUE(doc.toPlainText().contains(QStringLiteral("words\tafter a tab.")));
}

TEST_F(ConvertersTest, ASingleConversionStartsAndEndsItsOwnConverter) {
    KV_REQUIRE_DOCUMENT_FIXTURES(dir);
    // The counterpart of the batch test: with no session open, the conversion has to start one,
    // use one instance and close the session again, so both counters rise by one and nothing is
    // left running.
    ASSERT_FALSE(WordObjectRunning());
    const int sessions = kv::office::OfficeConverter::SessionsStarted();
    const int instances = kv::office::OfficeConverter::InstancesStarted();
    ASSERT_TRUE(hvWordDOCToRTF(dir + "words.doc", path("single.rtf"), true, true));
    EXPECT_EQ(kv::office::OfficeConverter::SessionsStarted(), sessions + 1);
    EXPECT_EQ(kv::office::OfficeConverter::InstancesStarted(), instances + 1);
    EXPECT_FALSE(WordObjectRunning());
}

TEST_F(ConvertersTest, TheChecksComeBeforeAnyConversion) {
    // The content is no valid package, but the third case never gets that far: the existing target
    // stops it first.
    const QString doc = writeFile("report.docx", "not really a document");
    const QString existing = writeFile("report.rtf", "{\\rtf1 old}");
    struct Case {
        QString source, target;
        bool overwrite;
        QString message;
    };
    // The order of the checks shows here. macros.docm is not on disk either, yet the message is
    // about the unsupported type, so the extension is tested before existence. An empty target
    // means the source's name with the extension rtf, which is how report.docx collides with
    // report.rtf.
    const Case cases[] = {
        {path("macros.docm"), QString(), true, "File " + path("macros.docm") + " is not supported."},
        {path("missing.doc"), QString(), true, "File " + path("missing.doc") + " does not exist."},
        {doc, QString(), false, "File " + existing + " already exists."},
    };
    for (const Case& c : cases) {
        // The messages add up over calls, so the list is emptied before each one that is counted.
        ui.plain.clear();
        EXPECT_FALSE(hvWordDOCToRTF(c.source, c.target, c.overwrite, true));
        ASSERT_EQ(ui.plain.size(), 1u);
        EXPECT_EQ(ui.plain[0], c.message);
        // Without ShowErrors nothing is shown.
        ui.plain.clear();
        EXPECT_FALSE(hvWordDOCToRTF(c.source, c.target, c.overwrite, false));
        EXPECT_TRUE(ui.plain.empty());
    }
    // The refused overwrite must leave the old file byte for byte as it was.
    EXPECT_EQ(readFile(existing), QByteArray("{\\rtf1 old}"));

    // A damaged package is reported as a failed conversion and leaves no target behind.
    ui.plain.clear();
    // Now the target is free and overwriting allowed, so the checks pass and the reader itself
    // fails on the content. Only the start of the message is fixed, since the reason after the
    // blank line comes from the reader.
    EXPECT_FALSE(hvWordDOCToRTF(doc, path("out.rtf"), true, true));
    ASSERT_EQ(ui.plain.size(), 1u);
    EXPECT_TRUE(ui.plain[0].startsWith("Error converting file " + doc + ".\r\n\r\n")) << ui.plain[0].toStdString();
    EXPECT_FALSE(QFileInfo::exists(path("out.rtf")));
}

TEST(PowerPointIntegers, IsIntegerAsTheSlideNumberTestNeedsIt) {
    struct Case {
        const char* text;
        bool integer;
    };
    // Surrounding blanks are ignored and a minus sign is accepted, but -999 counts as no integer
    // although -3 does. Empty text, trailing letters and a decimal point are refused.
    for (const Case& c : {Case{"12", true}, Case{"-999", false}, Case{"12a", false}, Case{"", false}, Case{"-3", true},
                          Case{" 7 ", true}, Case{"1.5", false}})
        EXPECT_EQ(hvImportPowerPoint::IsInteger(QString::fromUtf8(c.text)), c.integer) << c.text;
}

class PowerPointTest : public kvtest::TempDirTest {
protected:
    ScriptedUi ui;
};

// A presentation written by hand, so that every part the reader looks at is known: a white
// title, a notes page with red text and a slide-number placeholder.
QByteArray slideXml(const QByteArray& shapes) {
    // Builds notes pages as well as slides, with the same root element for both.
    return "<?xml version=\"1.0\"?><p:sld xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
           "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"><p:cSld><p:spTree>" +
           shapes + "</p:spTree></p:cSld></p:sld>";
}

QByteArray shape(const QByteArray& runs) {
    return "<p:sp><p:txBody><a:bodyPr/>" + runs + "</p:txBody></p:sp>";
}

TEST_F(PowerPointTest, SlidesComeBlackNotesKeepTheirColourAndNumbersAreSkipped) {
    // slide2 is listed before slide1 on purpose: the slide order has to come from the id list in
    // presentation.xml, not from the order of the relationships.
    const QByteArray rels =
        "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/slide\" Target=\"slides/slide2.xml\"/>"
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/slide\" Target=\"slides/slide1.xml\"/>"
        "</Relationships>";
    const QByteArray presentation =
        "<?xml version=\"1.0\"?><p:presentation xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><p:sldIdLst>"
        "<p:sldId id=\"256\" r:id=\"rId1\"/><p:sldId id=\"257\" r:id=\"rId2\"/></p:sldIdLst></p:presentation>";
    const QByteArray slide1 = slideXml(
        shape("<a:p><a:r><a:rPr b=\"1\"><a:solidFill><a:srgbClr val=\"FFFFFF\"/></a:solidFill></a:rPr><a:t>White title</a:t></a:r></a:p>") +
        shape("<a:p><a:endParaRPr/></a:p>") +  // an empty placeholder has no text
        shape("<a:p><a:r><a:t>Line one</a:t></a:r></a:p><a:p><a:r><a:t>Line two</a:t></a:r></a:p>"));
    // The target is relative to the slide's own folder: ../notesSlides from ppt/slides leads to
    // ppt/notesSlides, where the package below stores the page.
    const QByteArray slide1Rels =
        "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId9\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/notesSlide\" Target=\"../notesSlides/notesSlide1.xml\"/>"
        "</Relationships>";
    // The field's 12 stands in a paragraph of its own and must be missing from the expected text,
    // while the red note stays.
    const QByteArray notes1 = slideXml(
        shape("<a:p><a:r><a:rPr><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill></a:rPr><a:t>Red note</a:t></a:r></a:p>") +
        shape("<a:p><a:fld type=\"slidenum\"><a:t>12</a:t></a:fld></a:p>"));
    // This slide gets no relationships part, which has to be read as a slide without notes.
    const QByteArray slide2 = slideXml(shape("<a:p><a:r><a:t>Second</a:t></a:r></a:p>"));
    const QString file = path("deck.pptx");
    ASSERT_TRUE(kvtest::MakeZip(file, {{"ppt/presentation.xml", presentation},
                                       {"ppt/_rels/presentation.xml.rels", rels},
                                       {"ppt/slides/slide1.xml", slide1},
                                       {"ppt/slides/_rels/slide1.xml.rels", slide1Rels},
                                       {"ppt/notesSlides/notesSlide1.xml", notes1},
                                       {"ppt/slides/slide2.xml", slide2}}));
    richtext::RichText editor;
    // Text put in beforehand shows that an import replaces the editor's content instead of adding
    // to it.
    editor.LoadFromBytes("old text");
    ASSERT_TRUE(hvImportPowerPoint::PPTtoRTF(file, editor, false, true));
    // Each paragraph ends in CR LF and each slide in a form feed, the last slide too. Notes come
    // after the slide's text but before its form feed, and the empty placeholder adds no blank
    // line.
    EXPECT_EQ(editor.Text(), QStringLiteral("White title\r\nLine one\r\nLine two\r\nRed note\r\n\fSecond\r\n\f"));
    QTextCursor title = editor.document()->find(QStringLiteral("White title"));
    // White text would vanish on a white page, so slide text turns black. The bold of the same run
    // survives, and the red of the note is kept because notes are not recoloured.
    EXPECT_EQ(title.charFormat().foreground().color(), QColor(Qt::black));
    EXPECT_EQ(title.charFormat().fontWeight(), QFont::Bold);
    EXPECT_EQ(editor.document()->find(QStringLiteral("Line one")).charFormat().foreground().color(), QColor(Qt::black));
    EXPECT_EQ(editor.document()->find(QStringLiteral("Red note")).charFormat().foreground().color(), QColor(Qt::red));

    // Without notes only the slides' own text remains.
    ASSERT_TRUE(hvImportPowerPoint::PPTtoRTF(file, editor, false, false));
    EXPECT_EQ(editor.Text(), QStringLiteral("White title\r\nLine one\r\nLine two\r\n\fSecond\r\n\f"));

    // A damaged presentation raises, for the conversion to count the file as not imported.
    EXPECT_THROW(hvImportPowerPoint::PPTtoRTF(writeFile("bad.pptx", "PK no zip"), editor, false, true), kv::rt::Exception);
}

TEST_F(PowerPointTest, LibreOfficeDecksGiveOneFormFeedPerSlideInBothFormats) {
    KV_REQUIRE_DOCUMENT_FIXTURES(dir);
    for (const char* ext : {"pptx", "ppt"}) {
        richtext::RichText editor;
        ASSERT_TRUE(hvImportPowerPoint::PPTtoRTF(dir + "deck." + ext, editor, false, true)) << ext;
        const QString text = editor.Text();
        // One form feed per slide makes three for this deck, and the old binary format must give
        // the same count as the new one.
        EXPECT_EQ(text.count(QChar(0x0C)), 3) << ext;
        for (const char* words : {"First slide", "Opening words", "White words", "Closing words", "A note on the second slide"})
            EXPECT_TRUE(text.contains(QString::fromUtf8(words))) << ext << ": " << words << " in " << text.toStdString();
        // The position of the second slide's title is the dividing mark: the first slide's body
        // and its note both have to come before it.
        EXPECT_LT(text.indexOf("Opening words"), text.indexOf("Second slide")) << ext;
        EXPECT_LT(text.indexOf("A note on the first slide"), text.indexOf("Second slide")) << ext;
        const QTextCursor white = editor.document()->find(QStringLiteral("White words"));
        // A null cursor would make the colour check below say nothing about the words, so the loop
        // stops here if they are not found.
        ASSERT_FALSE(white.isNull()) << ext;
        EXPECT_EQ(white.charFormat().foreground().color(), QColor(Qt::black)) << ext;
    }
}

}  // namespace

}  // namespace converters_test
