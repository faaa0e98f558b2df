// Coding in the main window: every way of applying a code, the margin's popup commands, the
// "Remove code" button, the memo dialogs, and consolidation, driven as a user drives them.

#include <QCheckBox>
#include <QDropEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QToolButton>

#include "forms/codebook/CodebookDialogs.h"
#include "forms/document/CodingWindowFixture.h"
#include "forms/document/MemoTypeFrm.h"
#include "forms/document/commentfrm.h"
#include "platform/runtime/IniFiles.h"

namespace document_coding_test {

namespace {

using codingtest::CodingWindow;
using MainUnit::CodeOfName;

// Drops a code from the code tree on a point of the document view.
void dropCode(TDocumentCoding& coding, TWPRichText* memo, QTreeWidgetItem* item, QPoint at) {
    // The drag start runs first, as in a real drag, and the payload is then built here: the code's
    // name in UTF-8 under the type the view looks for. It lives on the stack and outlasts both
    // events.
    coding.CodeListStartDrag(item);
    QMimeData data;
    data.setData(TDocumentCoding::CodeMimeType(), item->text(0).toUtf8());
    // The view takes a drop only after it accepted the drag entering it.
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(memo->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(memo->viewport(), &drop);
}

// A client point on the line of a position.
QPoint pointAt(TWPRichText* memo, int pos) {
    // One pixel right of the caret and at half its height, so the point falls inside the line and
    // not on the border to the next one.
    const QRect caret = memo->View().CaretRect(pos);
    return QPoint(caret.left() + 1, caret.center().y());
}

// The codings pile up through the test, one for each way of applying a code, and the totals at the
// end rely on that: Fear, Joy, Fear and Joy make four.
TEST_F(CodingWindow, DoubleClickDropAndShortcutCodeTheSelectionOrTheTextUnderThePoint) {
    openWithCodes();
    // Double click on a code codes the selection.
    selectByKeys(0, 5);
    QTreeWidgetItem* fear = treeItem(QStringLiteral("Fear"));
    ASSERT_NE(fear, nullptr);
    const QRect r = coding().codeList()->visualItemRect(fear);
    // The mouse events below are aimed at the item's rectangle, so the tree must be visible and
    // the item laid out.
    ASSERT_TRUE(coding().codeList()->isVisible()) << r.y();
    ASSERT_FALSE(r.isEmpty());
    // A double click is a click followed by the double-click event.
    QTest::mouseClick(coding().codeList()->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
    QTest::mouseDClick(coding().codeList()->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
    // The whole sequence of click and double click may code only once.
    ASSERT_EQ(codings().size(), 1);
    EXPECT_EQ(CodeOfName(codings().first()), QStringLiteral("Fear"));
    // A double click on a category codes nothing.
    selectByKeys(6, 6);
    // The handler is called directly, with a selection present, so only the item being a category
    // can stop it.
    coding().CodeListDblClick(treeItem(QStringLiteral("Emotions")));
    EXPECT_EQ(codings().size(), 1);

    // A drop without selection codes the paragraph under the point; with Alt only the sentence.
    doc().SetSelStart(0);
    // Asked from the document instead of counted by hand, because the first coding put markers
    // into the text and moved what follows.
    const int second = doc().PositionOfParagraph(1);
    dropCode(coding(), memo(), treeItem(QStringLiteral("Joy")), pointAt(memo(), second + 3));
    ASSERT_EQ(codings().size(), 2);
    QString joy = codings().last();
    doc().BookmarkSelect(joy, true);
    EXPECT_EQ(doc().SelText(), QStringLiteral("Then the storm came."));
    // A coding just made becomes the current one.
    EXPECT_EQ(MainUnit::CurrentGCodeS, joy);

    // The modifiers are scripted and not read from the keyboard. They are reset straight after the
    // drop, or the next steps would run with Alt as well.
    ui.modifiers = Qt::AltModifier;
    doc().SetSelStart(0);
    // In the plain text the second sentence runs from offset 31 to 44, so position 40 lies within
    // it even with the first coding's markers counted.
    dropCode(coding(), memo(), treeItem(QStringLiteral("Fear")), pointAt(memo(), 40));
    ui.modifiers = Qt::NoModifier;
    QStringList fears;
    // The list holds Joy's coding too, so Fear's are picked out by name: the double-clicked one
    // and the one just dropped.
    for (const QString& n : codings())
        if (CodeOfName(n) == QLatin1String("Fear")) fears << n;
    ASSERT_EQ(fears.size(), 2);
    doc().BookmarkSelect(fears.last(), true);
    // A sentence starts right behind the full stop of the one before, which is why the leading
    // space belongs to it.
    EXPECT_EQ(doc().SelText(), QStringLiteral(" It was calm."));

    // Ctrl+Shift+J codes the caret's paragraph with Joy's shortcut.
    const int before = codings().size();
    memo()->setFocus();
    doc().SetSelStart(doc().PositionOfParagraph(0) + 2);
    // J is the shortcut that openWithCodes() stored with Joy. There is no selection, so the
    // caret's paragraph is taken.
    QTest::keyClick(memo(), Qt::Key_J, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(codings().size(), before + 1);
    // One log entry for each successful coding; the double click on the category left none.
    EXPECT_EQ(logged().count(QStringLiteral("KMC")), 4);
    // The margin keeps one entry for each coding in the document.
    EXPECT_EQ(coding().margin().LocationList.size(), before + 1);
}

TEST_F(CodingWindow, CtrlAppliesAndSelectsAndAReadOnlyDocumentStaysReadOnly) {
    openWithCodes();
    // Coding writes markers into the text, so it has to work on a read-only document and must
    // leave it read-only again.
    memo()->SetReadOnly(true);
    selectByKeys(0, 5);
    chooseCode(QStringLiteral("Fear"));
    // click() carries no modifiers of its own, so Ctrl is supplied through the scripted ones.
    ui.modifiers = Qt::ControlModifier;
    coding().codeBtn()->click();
    ui.modifiers = Qt::NoModifier;
    ASSERT_EQ(codings().size(), 1);
    EXPECT_TRUE(memo()->ReadOnly());
    EXPECT_EQ(doc().SelText(), QStringLiteral("Alice"));
    EXPECT_EQ(MainUnit::CurrentGCodeS, codings().first());
    // The margin draws the current coding with its bracket one pixel wider to the left.
    const auto& e = coding().margin().LocationList.at(0);
    // Fear's colour is stored as 0xFF0000 with blue in the high byte, which is pure blue on
    // screen. The pixel left of MarkLevel is painted only for the current coding.
    EXPECT_EQ(coding().image()->picture().pixelColor(e.MarkLevel - 1, e.StartL + 2), QColor(0, 0, 255));
}

TEST_F(CodingWindow, ThePopupRecodesAndRemovesTheClickedCoding) {
    openWithCodes();
    selectByKeys(0, 5);
    chooseCode(QStringLiteral("Joy"));
    coding().codeBtn()->click();
    // The full name is kept because recoding may change only the part before the colon.
    const QString joy = codings().first();

    // Takes the place of the modal run: it checks that the clicked coding's code is preselected,
    // picks Fear and accepts.
    coding().execDialog = [](QDialog* d) {
        auto* dialog = qobject_cast<TSelectTreeForm*>(d);
        if (!dialog) return int(QDialog::Rejected);
        EXPECT_EQ(dialog->tree()->currentItem()->text(0), QStringLiteral("Joy"));
        dialog->tree()->setCurrentItem(dialog->tree()->findItems(QStringLiteral("Fear"), Qt::MatchRecursive).first());
        return int(QDialog::Accepted);
    };
    popup(0, "Recodeto1");
    ASSERT_EQ(codings().size(), 1);
    // Only the code's name is exchanged; everything from the first colon on stays as it was.
    EXPECT_EQ(codings().first(), QStringLiteral("Fear") + joy.mid(joy.indexOf(u':')));
    EXPECT_EQ(coding().margin().LocationList.at(0).Name, QStringLiteral("Fear"));
    EXPECT_TRUE(logged().contains(QStringLiteral("KRC")));

    popup(0, "Deletebookmark1");
    EXPECT_TRUE(codings().isEmpty());
    // Removing a coding takes its markers out and leaves the marked words in place.
    EXPECT_EQ(doc().Text().left(5), QStringLiteral("Alice"));
    EXPECT_TRUE(coding().margin().LocationList.isEmpty());
    EXPECT_TRUE(logged().contains(QStringLiteral("KRM")));
    // With no coding left there is nothing to remove, so the button is disabled.
    EXPECT_FALSE(coding().removeCodeBtn()->isEnabled());
}

TEST_F(CodingWindow, RemoveCodeAsksForTheCodesAndCtrlRemovesThemAll) {
    openWithCodes();
    // The starts are positions in the text with its markers, which grow with each round. What
    // counts is that three separate codings arise, two of them Joy.
    for (auto [from, code] : {std::pair{0, "Joy"}, std::pair{6, "Joy"}, std::pair{13, "Fear"}}) {
        selectByKeys(from, 5);
        chooseCode(QString::fromLatin1(code));
        coding().codeBtn()->click();
    }
    ASSERT_EQ(codings().size(), 3);
    ASSERT_TRUE(coding().removeCodeBtn()->isEnabled());
    QStringList listed;
    coding().execDialog = [&](QDialog* d) {
        auto* dialog = qobject_cast<TDelCodeDlg*>(d);
        for (int i = 0; i < dialog->SegmentList()->count(); ++i) listed << dialog->SegmentList()->item(i)->text();
        // Entry 1 is Joy, as the list compared below shows, and ticking it removes both of its
        // codings at once.
        dialog->SegmentList()->item(1)->setCheckState(Qt::Checked);
        return int(QDialog::Accepted);
    };
    coding().removeCodeBtn()->click();
    EXPECT_EQ(listed, (QStringList{"Fear (1)", "Joy (2)"}));
    ASSERT_EQ(codings().size(), 1);
    EXPECT_EQ(CodeOfName(codings().first()), QStringLiteral("Fear"));

    coding().execDialog = [](QDialog*) {
        // Ctrl skips the question, so reaching this hook at all is the failure.
        ADD_FAILURE() << "no dialog with Ctrl";
        return int(QDialog::Rejected);
    };
    ui.modifiers = Qt::ControlModifier;
    coding().removeCodeBtn()->click();
    ui.modifiers = Qt::NoModifier;
    EXPECT_TRUE(codings().isEmpty());
    // The log counts button presses, not codings: two entries for the three codings that went.
    EXPECT_EQ(logged().count(QStringLiteral("KDM")), 2);
}

TEST_F(CodingWindow, TheMemoDialogKeepsSixTextsAndItsLabelsReachTheSettings) {
    openWithCodes();
    selectByKeys(0, 5);
    chooseCode(QStringLiteral("Joy"));
    coding().codeBtn()->click();
    // The labels dialog belongs to the main window and is shared, so the memo dialog must open
    // this very object and not one of its own.
    TMemoTypeDlg* labelsOfMain = &main->memoTypeDlg();
    coding().execDialog = [labelsOfMain](QDialog* d) {
        auto* dialog = qobject_cast<TCommentDlg*>(d);
        dialog->memoBox()->setPlainText(QStringLiteral("first"));
        // Switching the type puts away the text typed so far under the type that was active, here
        // type 0, before the box is filled for the next one.
        dialog->typeButton(2)->click();
        dialog->memoBox()->setPlainText(QStringLiteral("line one\nline two"));
        dialog->typeButton(4)->click();
        dialog->memoBox()->setPlainText(QStringLiteral("warned"));
        // A cancelled labels dialog keeps nothing of what was typed into it.
        dialog->execLabels = [labelsOfMain](QDialog* l) {
            EXPECT_EQ(l, labelsOfMain);
            static_cast<TMemoTypeDlg*>(l)->edit(1)->setText(QStringLiteral("Dropped"));
            // The hook replaces the modal run, so the dialog's own reject() is called as its
            // Cancel would do.
            l->reject();
            return int(QDialog::Rejected);
        };
        dialog->ElGraphicButton1Click();
        // The labels dialog renames type 1 everywhere.
        dialog->execLabels = [labelsOfMain](QDialog* l) {
            EXPECT_EQ(l, labelsOfMain);
            // The same dialog object is opened again, so the text typed before the cancel must
            // have been replaced by the label in force.
            EXPECT_NE(static_cast<TMemoTypeDlg*>(l)->edit(1)->text(), QStringLiteral("Dropped"));
            static_cast<TMemoTypeDlg*>(l)->edit(1)->setText(QStringLiteral("Keep!"));
            l->accept();
            return int(QDialog::Accepted);
        };
        dialog->ElGraphicButton1Click();
        dialog->accept();
        return int(QDialog::Accepted);
    };
    popup(0, "EdMemo");
    const QString name = codings().first();
    const QChar us(0x1F);
    // Six texts parted by five 0x1F characters: types 0, 2 and 4 carry what was typed, 1 and 3 are
    // empty, and the last holds a single 0xA0. A line break is kept as a dagger, and the digits
    // 024 match the types that were filled.
    EXPECT_TRUE(name.endsWith(QStringLiteral("-024\u00a6first") + us + us + QStringLiteral("line one\u2020line two") + us +
                              us + QStringLiteral("warned") + us + QChar(0xA0)))
        << name.toStdString();
    EXPECT_EQ(coding().margin().LocationList.at(0).ACommentColor, 0);
    EXPECT_EQ(MemoTypeFrm::GetMemoLabelI(1), QStringLiteral("Keep!"));
    // The labels count from 0 in the program and from 1 in the settings, so label 1 is stored
    // under L2. It must reach both files.
    EXPECT_EQ(kv::rt::TIniFile(KMisc::LpjFile).ReadString(QStringLiteral("MEMOS"), QStringLiteral("L2"), QString()),
              QStringLiteral("Keep!"));
    EXPECT_EQ(kv::rt::TIniFile(KMisc::Inifilename).ReadString(QStringLiteral("MEMOS"), QStringLiteral("L2"), QString()),
              QStringLiteral("Keep!"));

    // Emptying every text deletes the memo: "-000" and nothing after the bar.
    coding().execDialog = [](QDialog* d) {
        auto* dialog = qobject_cast<TCommentDlg*>(d);
        // These are the types filled above; the memo goes only when none of them has text left.
        for (int t : {0, 2, 4}) {
            dialog->typeButton(t)->click();
            dialog->memoBox()->clear();
        }
        dialog->accept();
        return int(QDialog::Accepted);
    };
    popup(0, "EdMemo");
    EXPECT_TRUE(codings().first().endsWith(QStringLiteral("-000\u00a6"))) << codings().first().toStdString();
    EXPECT_TRUE(logged().contains(QStringLiteral("KDC")));
    // Cancelled, nothing changes.
    const QString kept = codings().first();
    coding().execDialog = [](QDialog*) { return int(QDialog::Rejected); };
    popup(0, "EdMemo");
    // The whole name is compared, because the memo is a part of it.
    EXPECT_EQ(codings().first(), kept);
}

TEST_F(CodingWindow, AutomaticAndManualConsolidation) {
    openWithCodes();
    // Automatic: an overlapping coding of the same code and coder merges into one.
    item("Automatically1")->trigger();
    // The menu item is a switch: one trigger turns it on, and the later one turns it off again.
    ASSERT_TRUE(item("Automatically1")->isChecked());
    chooseCode(QStringLiteral("Joy"));
    // The two selections share "talk", so the merged coding must reach from the start of the first
    // to the end of the second. They are found by text because the first coding's markers move the
    // positions.
    selectByText(QStringLiteral("Alice talk"));
    coding().codeBtn()->click();
    selectByText(QStringLiteral("talked abo"));
    coding().codeBtn()->click();
    ASSERT_EQ(codings().size(), 1);
    doc().BookmarkSelect(codings().first(), true);
    EXPECT_EQ(doc().SelText(), QStringLiteral("Alice talked abo"));
    // Switched off so that the next coding stays separate until the dialog merges it.
    item("Automatically1")->trigger();

    // Manual: the dialog merges codings separated by a few words, in every case, and logs it.
    selectByText(QStringLiteral("It"));
    coding().codeBtn()->click();
    ASSERT_EQ(codings().size(), 2);
    coding().execDialog = [](QDialog* d) {
        auto* dialog = qobject_cast<TConsolidateDlg*>(d);
        EXPECT_EQ(dialog->TickedDocuments(), QStringList{QStringLiteral("TEXT")});
        dialog->gapBox()->setChecked(true);
        // Between "abo" and "It" lie "ut", "the" and "harbour", three pieces, which just fits the
        // limit of 3.
        dialog->words()->setValue(3);
        return int(QDialog::Accepted);
    };
    item("Consolidate1")->trigger();
    EXPECT_EQ(ui.messages.back().message, QStringLiteral("1 codes have been merged!"));
    ASSERT_EQ(codings().size(), 1);
    doc().BookmarkSelect(codings().first(), true);
    // The merged coding also covers the words of the gap, not only the two coded pieces.
    EXPECT_EQ(doc().SelText(), QStringLiteral("Alice talked about the harbour. It"));
    EXPECT_TRUE(logged().contains(QStringLiteral("CCO")));

    // Nothing left to merge.
    item("Consolidate1")->trigger();
    // The same dialog settings apply again, but a single coding has no partner, so the message
    // changes.
    EXPECT_EQ(ui.messages.back().message, QStringLiteral("No code merging performed!"));
}

}  // namespace

}  // namespace document_coding_test
