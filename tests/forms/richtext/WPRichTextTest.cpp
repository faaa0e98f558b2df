/*
 * Drives the rich text editor as a user would, with mouse and key events, and checks the document,
 * the view and the signals that result. The fixture gives every test a shown editor holding a
 * short text with four overlapping codings; some tests then load a text of their own. Results are
 * read back in a notation where <A opens coding A and >A closes it. These markers take up a
 * position each in the document but are not part of its text, so positions run ahead of the
 * visible characters. Dialogs are answered through a replaceable function instead of being shown,
 * and the silent mode test at the end needs no fixture.
 */
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontDialog>
#include <QMimeData>
#include <QMouseEvent>
#include <QPrinter>
#include <QProcess>
#include <QRadioButton>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

#include <gtest/gtest.h>

#include "forms/richtext/WPDialogs.h"
#include "forms/richtext/WPRichText.h"
#include "platform/richtext/ViewFixture.h"
#include "support/TempDir.h"
#include "support/QtPrint.h"

namespace wp_rich_text_test {

using viewtest::notationOf;

namespace {

// Sets up the editor and sends it raw mouse events. The coded text is ab<Acd<Bef>Agh>Bij, then a
// paragraph kl<Cmn<Dop>Dqr>Cst. Counting markers, a is 0, <A is 2, c is 3, <B is 5 and g is 9.
class WPRichTextTest : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        kvtest::TempDirTest::SetUp();
        editor_ = std::make_unique<TWPRichText>();
        editor_->resize(500, 300);
        // Text and font are both set on the document directly, so AfterLoad comes after them to
        // bring the view up to date.
        doctest::build(editor_->Memo(), viewtest::kCodedDoc);
        viewtest::useFont(editor_->Memo());
        editor_->View().AfterLoad();
        editor_->show();
        editor_->setFocus();
        // Clicks are aimed at positions taken from the layout, so the window has to be on screen
        // at its final size first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(editor_.get()));
    }

    // A point on the left part of the character at pos, where a click puts the caret before it.
    QPoint before(int pos) const {
        const QRect a = editor_->View().CaretRect(pos);
        return QPoint(a.x() + 1, a.center().y());
    }

    void press(QPoint at, Qt::MouseButtons buttons = Qt::LeftButton) {
        QMouseEvent e(QEvent::MouseButtonPress, at, editor_->viewport()->mapToGlobal(at), Qt::LeftButton, buttons,
                      Qt::NoModifier);
        QApplication::sendEvent(editor_->viewport(), &e);
    }
    // In a move no button changes, so the event's own button is none, while the held buttons must
    // include the left one; without that it would be plain hovering and not a drag.
    void moveTo(QPoint at) {
        QMouseEvent e(QEvent::MouseMove, at, editor_->viewport()->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                      Qt::NoModifier);
        QApplication::sendEvent(editor_->viewport(), &e);
    }
    // The held buttons are those left after the event, so none, although the left one is named as
    // the button released.
    void release(QPoint at) {
        QMouseEvent e(QEvent::MouseButtonRelease, at, editor_->viewport()->mapToGlobal(at), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(editor_->viewport(), &e);
    }

    std::unique_ptr<TWPRichText> editor_;
};

// Position 3 lies just behind the marker <A, so the typed letters must land inside coding A.
TEST_F(WPRichTextTest, ClickTypeAndReadBack) {
    int selectionSignals = 0;
    QObject::connect(editor_.get(), &TWPRichText::SelectionChanged, [&] { ++selectionSignals; });
    QTest::mouseClick(editor_->viewport(), Qt::LeftButton, Qt::NoModifier, before(3));
    EXPECT_EQ(editor_->Memo().SelStart(), 3);
    // At least one signal, as a click may report the change more than once.
    EXPECT_GE(selectionSignals, 1);
    QTest::keyClicks(editor_.get(), "XY");
    EXPECT_EQ(notationOf(editor_->Memo()), "ab<AXYcd<Bef>Agh>Bij\nkl<Cmn<Dop>Dqr>Cst");
    QTest::keyClick(editor_.get(), Qt::Key_Backspace);
    EXPECT_EQ(notationOf(editor_->Memo()), "ab<AXcd<Bef>Agh>Bij\nkl<Cmn<Dop>Dqr>Cst");
    // The deletion and the typing are undone one after the other.
    QTest::keyClick(editor_.get(), Qt::Key_Z, Qt::ControlModifier);
    // The first undo brings back only the Y. The second removes X and Y together: letters typed in
    // a row form one step.
    EXPECT_EQ(notationOf(editor_->Memo()), "ab<AXYcd<Bef>Agh>Bij\nkl<Cmn<Dop>Dqr>Cst");
    QTest::keyClick(editor_.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(notationOf(editor_->Memo()), viewtest::kCodedDoc);
    EXPECT_EQ(editor_->Memo().BookmarkList(), QStringList({"A", "B", "C", "D"}));
}

// A picture placed beside its paragraph is drawn at the paragraph's left with the text running
// on its right, and a click on it selects it.
TEST_F(WPRichTextTest, APictureBesideTheTextIsShownThereAndAClickSelectsIt) {
    richtext::RichText& m = editor_->Memo();
    QString words;
    for (int i = 0; i < 40; ++i) words += QStringLiteral("word ");
    ASSERT_TRUE(m.LoadFromBytes(words.toLatin1(), richtext::LoadFormat::Ansi));
    editor_->View().AfterLoad();
    // A flat colour that nothing else on the page has, so that the picture can be found again by
    // its pixels.
    QImage picture(10, 10, QImage::Format_RGB32);
    picture.fill(QColor(200, 0, 200));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    m.SetSelStart(0);
    // The size is in twips, 1440 to the inch. At 96 pixels to the inch that is 15 twips a pixel,
    // so 900 gives 60.
    ASSERT_TRUE(m.InsertPicture({richtext::PictureKind::Png, png, 900, 900}));  // 60 x 60 pixels
    // The picture takes one position in the document, so this selects exactly the picture, to
    // which the placement is then applied.
    m.SetSelection(0, 1);
    ASSERT_TRUE(editor_->View().SetPicturePlacement(richtext::PicturePosition::Paragraph, richtext::PictureWrap::Both));

    // Where the picture is drawn, and whether text is drawn to its right on the same rows.
    const QImage shot = editor_->RenderToImage();
    // Starts empty and grows by each pixel of the picture's colour, ending as the smallest
    // rectangle around all of them.
    QRect box;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (shot.pixelColor(x, y) == QColor(200, 0, 200)) box |= QRect(x, y, 1, 1);
    ASSERT_FALSE(box.isEmpty()) << "the picture is drawn";
    EXPECT_NEAR(box.width(), 60, 2);
    EXPECT_NEAR(box.height(), 60, 2);
    bool textBeside = false;
    for (int y = box.top(); y <= box.bottom() && !textBeside; ++y)
        for (int x = box.right() + 2; x < shot.width() && !textBeside; ++x)
            textBeside = shot.pixelColor(x, y).lightness() < 100;
    EXPECT_TRUE(textBeside) << "text runs on the picture's right";

    // Moves the caret off the picture, which is still selected from above; otherwise the click
    // could do nothing and the checks would still hold.
    m.SetSelStart(5);
    QTest::mouseClick(editor_->viewport(), Qt::LeftButton, Qt::NoModifier, box.center());
    EXPECT_EQ(m.SelStart(), 0);
    EXPECT_EQ(m.SelLength(), 1);
    EXPECT_EQ(editor_->View().SelectedObject(), 0);
    // A click on the text beside it puts the caret there, as any click in text does.
    QTest::mouseClick(editor_->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(box.right() + 20, box.center().y()));
    EXPECT_EQ(m.SelLength(), 0);
    EXPECT_GT(m.SelStart(), 1);
}

// The drag runs from before c at 3 to before g at 9. The 6 positions hold four letters and the
// markers <B and >A.
TEST_F(WPRichTextTest, MouseDragAndShiftKeysSelect) {
    press(before(3));
    moveTo(before(9));
    release(before(9));
    EXPECT_EQ(editor_->Memo().SelStart(), 3);
    EXPECT_EQ(editor_->Memo().SelLength(), 6);
    EXPECT_EQ(editor_->Memo().SelText(), "cdef");  // the markers inside are not text
    QTest::keyClick(editor_.get(), Qt::Key_Left, Qt::ShiftModifier);
    // One key press moves the end from 9 to 7, over the marker >A and the f in front of it, so a
    // marker never costs a key press of its own.
    EXPECT_EQ(editor_->Memo().SelText(), "cde");
    // Copy and paste through the clipboard: RTF and plain text offered, the text pasted back.
    QTest::keyClick(editor_.get(), Qt::Key_C, Qt::ControlModifier);
    const QMimeData* clip = QApplication::clipboard()->mimeData();
    ASSERT_NE(clip, nullptr);
    EXPECT_TRUE(clip->hasFormat("text/rtf"));
    EXPECT_EQ(clip->text(), "cde");
    // Moves to the end of the document and drops the selection, so that the paste adds text
    // instead of replacing the copied part.
    QTest::keyClick(editor_.get(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(editor_.get(), Qt::Key_V, Qt::ControlModifier);
    // The copied range had the marker <B inside, yet only the letters arrive: pasting makes no
    // second start of B.
    EXPECT_EQ(notationOf(editor_->Memo()), "ab<Acd<Bef>Agh>Bij\nkl<Cmn<Dop>Dqr>Cstcde");
}

// Setting handled in KeyDown or KeyPressed stops the editor's own action, so Delete and q leave
// the document as it was. KeyUp comes after the action: the text recorded there already begins
// with the w.
TEST_F(WPRichTextTest, KeySignalsComeBeforeAndAfterTheEffect) {
    QString atKeyUp;
    QObject::connect(editor_.get(), &TWPRichText::KeyDown, [&](int key, Qt::KeyboardModifiers, bool* handled) {
        if (key == Qt::Key_Delete) *handled = true;  // the owner deletes codings itself
    });
    QObject::connect(editor_.get(), &TWPRichText::KeyPressed, [&](const QString& text, bool* handled) {
        if (text == "q") *handled = true;
    });
    QObject::connect(editor_.get(), &TWPRichText::KeyUp,
                     [&](int, Qt::KeyboardModifiers) { atKeyUp = editor_->Memo().Text(); });
    editor_->Memo().SetSelStart(0);
    QTest::keyClick(editor_.get(), Qt::Key_Delete);
    QTest::keyClick(editor_.get(), Qt::Key_Q);
    EXPECT_EQ(notationOf(editor_->Memo()), viewtest::kCodedDoc);
    QTest::keyClick(editor_.get(), Qt::Key_W);
    EXPECT_TRUE(atKeyUp.startsWith("wab"));
}

// The owner is asked before the first change only, so three letters give one question; returning
// true lets the change go ahead.
TEST_F(WPRichTextTest, ChangeRequestBeforeTheFirstChangeAndReadOnly) {
    int asked = 0;
    editor_->Memo().OnChangeRequest = [&] {
        ++asked;
        return true;
    };
    editor_->Memo().SetSelStart(0);
    QTest::keyClicks(editor_.get(), "abc");
    EXPECT_EQ(asked, 1);
    editor_->SetReadOnly(true);
    QTest::keyClicks(editor_.get(), "zz");
    QTest::keyClick(editor_.get(), Qt::Key_Backspace);
    // The typed abc followed by the document's own ab: neither the z's nor the backspace had an
    // effect while read-only.
    EXPECT_TRUE(editor_->Memo().Text().startsWith("abcab"));
}

// The scroll bar and the view's offset are two ways to the same position. Setting the bar to 120
// moves the view, and scrolling the view by 30 moves the bar to 150; each step has to announce at
// least one update.
TEST_F(WPRichTextTest, ScrollBarFollowsTheView) {
    QString text;
    for (int i = 0; i < 100; ++i) text += QStringLiteral("Line %1\n").arg(i);
    doctest::build(editor_->Memo(), text);
    editor_->View().AfterLoad();
    int updates = 0;
    QObject::connect(editor_.get(), &TWPRichText::Updated, [&] { ++updates; });
    editor_->verticalScrollBar()->setValue(120);
    EXPECT_EQ(editor_->TopOffset(), 120);
    editor_->ScrollBy(30);
    EXPECT_EQ(editor_->verticalScrollBar()->value(), 150);
    EXPECT_GE(updates, 2);
    EXPECT_EQ(editor_->ClientHeight(), editor_->viewport()->height());
}

TEST_F(WPRichTextTest, FormattingDialogsApplyWhatTheUserChose) {
    // The selection starts in the first paragraph and runs past its end at 14, so paragraph
    // settings have to reach the second one, which is checked below.
    editor_->Memo().SetSelection(3, 17);
    // Stands in for running the dialog: it recognises the dialog by its type, fills in its fields
    // and reports that it was accepted. The editor then applies the values as if a user had
    // entered them.
    editor_->ExecDialog = [](QDialog* d) {
        if (auto* p = qobject_cast<TParagraphDlg*>(d)) {
            p->Alignment->setCurrentIndex(1);
            p->LeftIndent->setValue(1.27);
            p->RightToLeft->setChecked(true);
        } else if (auto* b = qobject_cast<TBorderDlg*>(d)) {
            b->Width->setValue(1.5);
        } else if (auto* t = qobject_cast<TTabsDlg*>(d)) {
            t->Position->setValue(2.54);
            t->Kind->setCurrentIndex(2);
            // Comes last, as it makes a tab of the position and kind set just before.
            t->AddTab();
        } else if (auto* u = qobject_cast<TBulletsDlg*>(d)) {
            u->Numbers->setChecked(true);
        } else if (auto* g = qobject_cast<TPageDlg*>(d)) {
            g->MarginLeft->setValue(1.27);
        } else if (auto* f = qobject_cast<QFontDialog*>(d)) {
            QFont font(QStringLiteral("DejaVu Sans"), 14);
            font.setBold(true);
            f->setCurrentFont(font);
        }
        return int(QDialog::Accepted);
    };
    ASSERT_TRUE(editor_->ParagraphDialog());
    ASSERT_TRUE(editor_->BorderDialog());
    ASSERT_TRUE(editor_->TabsDialog());
    ASSERT_TRUE(editor_->BulletsDialog());
    ASSERT_TRUE(editor_->PageDialog());
    ASSERT_TRUE(editor_->FontDialog());
    const QTextBlock second = editor_->Memo().document()->findBlockByNumber(1);
    const QTextBlockFormat f = second.blockFormat();
    EXPECT_EQ(f.alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_EQ(f.layoutDirection(), Qt::RightToLeft);
    // The dialogs take centimetres: 1.27 is half an inch, so 48 pixels here and 720 twips for the
    // page margin. The tab at 2.54 is one inch, 96 pixels.
    EXPECT_NEAR(f.leftMargin(), 48, 0.1);  // half an inch
    ASSERT_EQ(f.tabPositions().size(), 1);
    EXPECT_EQ(f.tabPositions()[0].type, QTextOption::RightTab);
    EXPECT_NEAR(f.tabPositions()[0].position, 96, 0.1);
    // Entered as 1.5 points, at 20 twips a point.
    EXPECT_EQ(editor_->View().CurrentBorder().widthTwips, 30);
    ASSERT_NE(second.textList(), nullptr);
    EXPECT_EQ(second.textList()->format().style(), QTextListFormat::ListDecimal);
    EXPECT_EQ(editor_->View().Page().marginLeft, 720);
    EXPECT_EQ(editor_->View().SelectionFont().fontWeight(), QFont::Bold);
    // Formatting must leave both the text and the coding markers where they were.
    EXPECT_EQ(notationOf(editor_->Memo()), viewtest::kCodedDoc);
    // A cancelled dialog changes nothing.
    editor_->ExecDialog = [](QDialog*) { return int(QDialog::Rejected); };
    EXPECT_FALSE(editor_->BulletsDialog());
    // The block is a live handle into the document, so this asks for its present list, which the
    // rejected dialog must not have removed.
    EXPECT_NE(second.textList(), nullptr);
}

TEST_F(WPRichTextTest, PrintsThirtyPagesThroughTheSystemPrinterAsPdf) {
    QString text;
    for (int i = 1; i <= 30; ++i) text += QStringLiteral("Printed page %1 with <%2a coding>%2 on it\n").arg(i).arg(QChar(u'a' + i - 1));
    // Without this the last line end would open a 31st, empty paragraph, which would get a page of
    // its own in the loop below.
    text.chop(1);
    doctest::build(editor_->Memo(), text);
    // Starts at the second paragraph: 29 breaks between 30 paragraphs make 30 pages.
    for (QTextBlock b = editor_->Memo().document()->begin().next(); b.isValid(); b = b.next()) {
        QTextBlockFormat f;
        f.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
        QTextCursor(b).mergeBlockFormat(f);
    }
    editor_->View().AfterLoad();
    const QString file = path("printed.pdf");
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file);
    EXPECT_EQ(editor_->Print(&printer), 30);
    const QString pdftotext = QStandardPaths::findExecutable("pdftotext");
    // Only the look into the file depends on the tool; the page count has been checked by then.
    if (pdftotext.isEmpty()) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    QProcess p;
    p.start(pdftotext, {file, "-"});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QStringList pages = QString::fromUtf8(p.readAllStandardOutput()).split(u'\f');
    // Thirty form feeds cut the output into 31 parts, the last one being what follows the final
    // page.
    ASSERT_EQ(pages.size(), 31);  // pdftotext ends every page with a form feed
    // The words must run on without a trace of the markers, which shows that codings are not
    // printed as text.
    for (int i = 0; i < 30; ++i)
        EXPECT_TRUE(pages[i].contains(QStringLiteral("Printed page %1 with a coding on it").arg(i + 1)))
            << pages[i].toStdString();
    EXPECT_TRUE(editor_->PrintToPdf(path("again.pdf")));
}

}  // namespace

// Entering silent mode puts the toolbar aside and leaving it puts it back. Only a real change may
// do this: if the second switch-on stored the toolbar again, it would store the null pointer now
// in place and lose the bar. The second switch-off must likewise leave the restored one alone.
TEST(WPRichTextSilentModeTest, SilentModeDetachesTheToolbarUntilItEnds) {
    TWPRichText editor;
    QWidget bar;
    editor.SetToolBar(&bar);
    editor.SetSilentMode(true);
    EXPECT_EQ(editor.ToolBar(), nullptr);
    editor.SetSilentMode(true);  // no change: the stored toolbar stays
    editor.SetSilentMode(false);
    EXPECT_EQ(editor.ToolBar(), &bar);
    editor.SetSilentMode(false);
    EXPECT_EQ(editor.ToolBar(), &bar);
    EXPECT_FALSE(editor.SilentMode());
}

}  // namespace wp_rich_text_test
