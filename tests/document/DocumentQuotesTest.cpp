/*
 * Checks the titles, source notes and RTF made for quotations, the states of the document menus,
 * and the saving and print placement of pictures. Most tests hand plain values to a function and
 * compare the result, so they share no state and can run in any order. The menu tests are tables
 * of inputs with expected states, and the popup test relies on the cut rule that the Document
 * menu's table also covers. Two tests go further: one sends a coded text through QuoteRtf and
 * loads it again, the other writes picture files to a temporary folder and reads them back.
 */
#include <gtest/gtest.h>

#include <QImageReader>
#include <QTemporaryDir>

#include "document/PictureOutput.h"
#include "document/Quotations.h"
#include "platform/richtext/RichText.h"

namespace document_quotes_test {

namespace {

using namespace MainUnit;

// A text title uses the trimmed first argument, or the selection when that is empty, cuts it to 50
// characters and adds dots in any case. A grid title gets dots only when something was cut off.
TEST(Quotations, Titles) {
    const QString long120 = QString(120, u'a');
    EXPECT_EQ(TextQuoteTitle(QString(), long120), QString(50, u'a') + "...");
    EXPECT_EQ(TextQuoteTitle(QStringLiteral("  clip  "), QStringLiteral("sel")), QStringLiteral("clip..."));
    EXPECT_EQ(TextQuoteTitle(QString(), QStringLiteral("short ")), QStringLiteral("short..."))
        << "a text quotation's title always ends with the dots";
    const QString exactly50 = QString(50, u'b');
    EXPECT_EQ(GridQuoteTitle(exactly50), exactly50);
    // The cut at 50 keeps 49 letters and one blank; the blank is dropped before the dots are
    // added.
    EXPECT_EQ(GridQuoteTitle(QString(49, u'c') + QStringLiteral("  more")), QString(49, u'c') + "...");
    EXPECT_EQ(QuoteInfo(QStringLiteral(" Alice "), QStringLiteral("TEXT")), QStringLiteral("CASE=Alice\r\nVARIABLE=TEXT"));
}

TEST(Quotations, QuoteRtfLeavesCodingsBehind) {
    richtext::RichText view;
    view.LoadFromBytes(QByteArrayLiteral("Alice talked about the harbour."), richtext::LoadFormat::Ansi);
    view.SetReadOnly(false);
    // "Alice " fills positions 0 to 5, so six positions from 6 are the word "talked".
    view.SetSelection(6, 6);
    ASSERT_TRUE(view.BookmarkInput(QStringLiteral("Joy:44000&ann%ABCDEFGHIJ\u00a6")));
    // Selects all the content, so both markers of the coding lie inside the quoted range.
    view.SetSelection(0, view.CharCount() - 1);
    richtext::RichText back;
    // Loading into a second document shows what the RTF itself carries.
    back.LoadFromBytes(QuoteRtf(view), richtext::LoadFormat::Rtf);
    EXPECT_TRUE(back.BookmarkList().isEmpty());
    // Without this, an empty quotation would pass the check for codings too. The phrase runs
    // across the end of the coded word.
    EXPECT_TRUE(back.Text().contains(QStringLiteral("talked about")));
}

// A zoom must be a whole number above zero, blanks around it allowed; other input gives no value.
// The menu rows start from one input with all but objectMarks set and change a few fields each.
TEST(Quotations, ZoomAndMenuStates) {
    EXPECT_EQ(ParseZoom(QStringLiteral(" 130 ")), 130);
    EXPECT_FALSE(ParseZoom(QStringLiteral("0")).has_value());
    EXPECT_FALSE(ParseZoom(QStringLiteral("1.5")).has_value());
    EXPECT_FALSE(ParseZoom(QStringLiteral("big")).has_value());

    struct Case {
        const char* what;
        DocumentMenuInput in;
        DocumentMenuStates expected;
    };
    DocumentMenuInput all;
    all.selection = all.editable = all.clipboardAny = all.savesRtf = all.linkPending = all.modifyRight = true;
    all.hyperlinkAtCaret = true;
    // Taking away editable alone turns off cut, redact, paste, replace, import, spelling,
    // hyperlink and format, while copying, quoting and the four link items stay on.
    DocumentMenuInput readOnly = all;
    readOnly.editable = false;
    // Two fields change together here, and just the last three items go off: create, remove and
    // edit link.
    DocumentMenuInput marks = all;
    marks.objectMarks = true;
    marks.hyperlinkAtCaret = false;
    // Three inputs are off at once, so this row shows their joint result and not which of them
    // closes an item.
    DocumentMenuInput plain = all;
    plain.savesRtf = false;
    plain.selection = false;
    plain.modifyRight = false;
    const Case cases[] = {
        {"everything", all, {true, true, true, true, true, true, true, true, true, true, true, true, true, true}},
        {"read only", readOnly, {false, false, true, true, false, false, false, false, false, false, true, true, true, true}},
        {"object marks", marks, {true, true, true, true, true, true, true, true, true, true, true, false, false, false}},
        {"plain text, no selection", plain,
         {false, false, false, false, true, true, true, true, true, false, true, false, true, true}},
    };
    for (const Case& c : cases) {
        const DocumentMenuStates s = EditMenuStates(c.in);
        // Both arrays must list the items in the same order, since they are compared by index and
        // a failure names only that index: item 9, counted from 0, is format.
        const bool got[] = {s.cut, s.redact, s.copy, s.saveQuote, s.paste, s.replace, s.import, s.spelling,
                            s.hyperlink, s.format, s.setAsDestination, s.createLink, s.removeLink, s.editLink};
        const bool want[] = {c.expected.cut, c.expected.redact, c.expected.copy, c.expected.saveQuote,
                             c.expected.paste, c.expected.replace, c.expected.import, c.expected.spelling,
                             c.expected.hyperlink, c.expected.format, c.expected.setAsDestination,
                             c.expected.createLink, c.expected.removeLink, c.expected.editLink};
        for (size_t i = 0; i < std::size(got); ++i) EXPECT_EQ(got[i], want[i]) << c.what << " item " << i;
        EXPECT_EQ(s.editLink, s.removeLink) << "Edit... goes with Remove";
    }
}

// Visible and enabled are separate answers: an item can be hidden and still count as enabled, as
// in the row with no code chosen.
TEST(Quotations, DocumentPopupStates) {
    struct Case {
        const char* what;
        QString code;
        bool selection, editable, savesRtf, assignRight, anyDoc;
        // Code as visible, enabled; format items; find similar; format and hyperlink submenus
        bool visible, enabled, format, similar, menus;
    };
    // The rows fit these rules: "Code as" shows with a code, the right to assign and an RTF
    // document, and is enabled with a selection and that right. Format items need an editable RTF
    // document, find similar needs a selection and a codable document, and the submenus need only
    // editable.
    const Case cases[] = {
        {"all granted", "Joy", true, true, true, true, true, true, true, true, true, true},
        {"no code chosen", "", true, true, true, true, true, false, true, true, true, true},
        {"no right to code", "Joy", true, true, true, false, true, false, false, true, true, true},
        {"plain text document", "Joy", true, true, false, true, true, false, true, false, true, true},
        {"nothing selected", "Joy", false, true, true, true, true, true, false, true, false, true},
        {"read only", "Joy", true, false, true, true, true, true, true, false, true, false},
        {"no document variable", "Joy", true, true, true, true, false, true, true, true, false, true},
    };
    for (const Case& c : cases) {
        DocumentPopupInput in;
        in.code = c.code;
        in.menu.selection = c.selection;
        in.menu.editable = c.editable;
        in.menu.savesRtf = c.savesRtf;
        in.assignRight = c.assignRight;
        in.anyCodableDoc = c.anyDoc;
        const DocumentPopupStates s = MemoMenuStates(in);
        EXPECT_EQ(s.codeAsVisible, c.visible) << c.what;
        EXPECT_EQ(s.codeAsEnabled, c.enabled) << c.what;
        EXPECT_EQ(s.formatItems, c.format) << c.what;
        EXPECT_EQ(s.findSimilar, c.similar) << c.what;
        EXPECT_EQ(s.formatMenu, c.menus) << c.what;
        EXPECT_EQ(s.hyperlinkMenu, c.menus) << c.what;
        // The shared items follow the Document menu's rules.
        EXPECT_EQ(s.menu.cut, c.selection && c.editable) << c.what;
    }
    // The caption is built from the code alone, put in double quotes.
    DocumentPopupInput joy;
    joy.code = QStringLiteral("Joy");
    EXPECT_EQ(MemoMenuStates(joy).codeAsCaption, QStringLiteral("Code as \"Joy\""));
}

// The filter number decides both the extension and the format written, so the name's own ending,
// .xyz, is replaced.
TEST(PictureOutput, SavedInTheChosenFormat) {
    QTemporaryDir dir;
    QImage picture(30, 20, QImage::Format_RGB32);
    picture.fill(qRgb(200, 40, 40));
    const struct {
        int filter;
        const char* ext;
        const char* format;
    } cases[] = {{1, ".PNG", "png"}, {2, ".BMP", "bmp"}, {3, ".JPG", "jpeg"}};
    for (const auto& c : cases) {
        const QString file = PictureFileName(dir.filePath("chart.xyz"), c.filter);
        EXPECT_TRUE(file.endsWith(QLatin1String(c.ext))) << file.toStdString();
        // Stops the test on failure, as the reads below need the file.
        ASSERT_TRUE(WritePicture(picture, file, c.filter));
        QImageReader reader(file);
        EXPECT_EQ(reader.format(), QByteArray(c.format));
        const QImage back = reader.read();
        ASSERT_EQ(back.size(), QSize(30, 20));
        // JPEG is lossy, so the red value at the middle may be off by up to 3.
        EXPECT_NEAR(qRed(back.pixel(15, 10)), 200, 3);
    }
    // A name without an extension gets one added. A missing folder is not created and a null image
    // is not written; both give false.
    EXPECT_EQ(PictureFileName(dir.filePath("noext"), 2), dir.filePath("noext.BMP"));
    EXPECT_FALSE(WritePicture(picture, dir.filePath("missing/folder/x.png"), 1));
    EXPECT_FALSE(WritePicture(QImage(), dir.filePath("x.png"), 1));
}

TEST(PictureOutput, PrintPlacement) {
    // Twice as wide as high: landscape, 92 % of the page height tall.
    EXPECT_TRUE(PictureLandscape(QSize(400, 200)));
    // A square picture counts as portrait: landscape needs more width than height.
    EXPECT_FALSE(PictureLandscape(QSize(200, 200)));
    const QRect r = PicturePrintRect(QSize(1000, 700), QSize(400, 200));
    EXPECT_EQ(r.top(), 28);
    // QRect's bottom is top plus height minus 1, hence the added 1. The 644 used leave 56 of the
    // 700, split into 28 above and 28 below.
    EXPECT_EQ(r.bottom() + 1, 672);
    EXPECT_EQ(r.height(), 644) << "92 % of 700";
    EXPECT_EQ(r.left(), 15);
    // The width follows from the height: 644 times 400 / 200 is 1288, which is not shrunk to the
    // page's 1000.
    EXPECT_EQ(r.width(), 1288) << "wider than the page at that height: printed at that size";
}

}  // namespace

}  // namespace document_quotes_test
