// The margin under the mouse (hints, cursors, Ctrl+click), the link commands of the document
// menu and of the coding popup, coded text marked in the text, the resize tool and the choice
// among several codings, driven in the main window as a user drives them.

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>

#include "core/KMiscOptions.h"
#include "document/Hyperlinks.h"
#include "document/LinkCommands.h"
#include "forms/document/CodingWindowFixture.h"
#include "forms/document/DocumentLinks.h"
#include "forms/document/commentfrm.h"
#include "forms/document/HighlightSettingsFrm.h"
#include "forms/document/HyperlinkFrm.h"
#include "forms/document/ResizeFrm.h"
#include "forms/document/SelectBookmarkFrm.h"
#include "forms/mainwindow/GridViewFrm.h"
#include "mainwindow/CaseFilter.h"

namespace margin_links_test {

namespace {

using codingtest::CodingWindow;

// Adds the steps these tests share to the common window fixture: coding a passage, answering the
// link dialog, and finding and hovering over margin entries. The helpers work on the live window,
// so they change its selection and its current coding.
class MarginLinks : public CodingWindow {
protected:
    void TearDown() override {
        // Link state and filter expression are globals that outlive the window. A filter left
        // behind would, for one, change the message for a case that is not found.
        HyperlinkFrm::ResetHyperlinkFrm();
        FilterEx::CaseFilterExpression.clear();
        CodingWindow::TearDown();
    }
    // Codes a passage with a code from the coding bar; the coding's name.
    QString code(const QString& text, const QString& codeName) {
        selectByText(text);
        chooseCode(codeName);
        QTest::mouseClick(coding().codeBtn(), Qt::LeftButton);
        // The click does not hand back the new coding's name, so it is searched for by code and
        // text. Both are needed: after "Alice" and "harbour" are coded with Joy, two names start
        // with "Joy:" and only the selected text tells them apart.
        for (const QString& n : codings())
            if (n.startsWith(codeName + u':')) {
                // Selecting is how the text is read, so on success the passage stays selected.
                // Tests that need a fresh first click clear the selection themselves.
                doc().BookmarkSelect(n, true);
                if (doc().SelText() == text) return n;
            }
        // An empty name means that no coding has both this code and exactly this text.
        return {};
    }
    // Fills the link dialog in when a command opens it.
    void answerLinkDialog(int type, const QString& text, const QString& description) {
        // The values are captured by copy because the callback runs later, when a command opens
        // the dialog and this function's parameters are gone.
        links().execLinkDialog = [type, text, description](THyperLinkDlg* d) {
            d->Linktype->setCurrentIndex(type);
            d->LinkText->setText(text);
            d->Description->setPlainText(description);
            d->OkBtnClick();
            // The dialog's own result is passed on instead of a fixed Accepted, so the command
            // sees what OK really led to.
            return d->result();
        };
    }
    TDocumentLinks& links() { return coding().links(); }
    // The event is sent straight to the widget with no button held. It is handled before this
    // returns, so hint and cursor can be checked at once, and the real mouse pointer plays no
    // part.
    void moveOver(QWidget* w, QPoint at, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QMouseEvent e(QEvent::MouseMove, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::NoButton, Qt::NoButton, mods);
        QApplication::sendEvent(w, &e);
    }
    // An index holds only as long as the margin's list stays the same, so tests look it up again
    // after a command that changes a coding.
    int entryOf(const QString& name) { return coding().margin().IndexOf(name); }
    QPoint middleOf(int entry) {
        const MainUnit::ThvBookmarkData& e = coding().margin().LocationList.at(entry);
        // The point lies 4 pixels right of the bracket's level and halfway down. nearbyint takes
        // halves to the even number in the default rounding mode: 10 and 11 give 10.5, which
        // becomes 10, while 11 and 12 give 11.5, which becomes 12.
        return QPoint(e.MarkLevel + 4, int(std::nearbyint((e.StartL + e.EndL) / 2.0)));
    }
};

TEST_F(MarginLinks, HoverShowsTheCodingsHintAndTheMemoCursor) {
    openWithCodes();
    const QString joy = code(QStringLiteral("the harbour"), QStringLiteral("Joy"));
    ASSERT_FALSE(joy.isEmpty());
    const int at = entryOf(joy);
    ASSERT_GE(at, 0);
    moveOver(marginImage(), middleOf(at));
    EXPECT_EQ(marginImage()->cursor().shape(), Qt::PointingHandCursor);  // no memo yet
    const QString hint = marginImage()->toolTip();
    EXPECT_TRUE(hint.contains(QStringLiteral("<B>Category: </B>Emotions"))) << hint.toStdString();
    EXPECT_TRUE(hint.contains(QStringLiteral("<B>Code: </B>Joy"))) << hint.toStdString();
    EXPECT_TRUE(hint.contains(QStringLiteral("<B>Coder: </B>Admin"))) << hint.toStdString();

    // With a memo the middle of the bracket shows the cross; off the margin entry, nothing.
    coding().execDialog = [](QDialog* d) {
        auto* dialog = qobject_cast<TCommentDlg*>(d);
        if (!dialog) return int(QDialog::Rejected);
        dialog->memoBox()->setPlainText(QStringLiteral("A <calm> day"));
        dialog->accept();
        return int(QDialog::Accepted);
    };
    popup(at, "EdMemo");
    // The entry is found through the current coding and not through joy, so the test does not rely
    // on name or index staying the same once a memo is added.
    const int again = coding().margin().IndexOf(MainUnit::CurrentGCodeS);
    ASSERT_GE(again, 0);
    moveOver(marginImage(), middleOf(again));
    EXPECT_EQ(marginImage()->cursor().shape(), Qt::CrossCursor);
    // The memo is shown as text, its angle brackets escaped.
    EXPECT_TRUE(marginImage()->toolTip().contains(QStringLiteral("A &lt;calm&gt; day"))) << marginImage()->toolTip().toStdString();
    // The bottom right corner lies away from the bracket. The hint and cursor of the last position
    // must be taken back there, not just left unchanged.
    moveOver(marginImage(), QPoint(marginImage()->width() - 1, marginImage()->height() - 1));
    EXPECT_TRUE(marginImage()->toolTip().isEmpty());
    EXPECT_EQ(marginImage()->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(MarginLinks, TheCodeTreesHintComesOnTheThirdTickAndGoesOverTheText) {
    openWithCodes();
    QTreeWidgetItem* joy = treeItem(QStringLiteral("Joy"));
    ASSERT_NE(joy, nullptr);
    QWidget* viewport = coding().codeList()->viewport();
    const QRect row = coding().codeList()->visualItemRect(joy);
    // Makes sure the point really hits Joy's row; in a collapsed or scrolled tree the hover below
    // would test some other item.
    ASSERT_EQ(coding().codeList()->itemAt(row.center()), joy) << row.x() << "," << row.y() << " " << row.width();
    moveOver(viewport, row.center());
    ASSERT_TRUE(coding().codeHintTimer()->isActive());
    EXPECT_EQ(coding().codeHintTimer()->interval(), 200);
    // The slot is called by hand to avoid waiting. At 200 ms a tick, the third one stands for a
    // hover of 600 ms.
    coding().CodeHintTimerTimer();
    coding().CodeHintTimerTimer();
    EXPECT_FALSE(QToolTip::isVisible());
    coding().CodeHintTimerTimer();
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), joy->toolTip(0));
    moveOver(memo()->viewport(), QPoint(5, 5));
    EXPECT_FALSE(coding().codeHintTimer()->isActive());
    // Qt hides a tool tip with a delay, so its going is polled for up to 3 seconds, while the
    // timer must have stopped at once.
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 3000));
}

TEST_F(MarginLinks, ASecondClickOpensThePopupUnlessTheUserMayNotCode) {
    openWithCodes();
    const QString joy = code(QStringLiteral("the harbour"), QStringLiteral("Joy"));
    const int at = entryOf(joy);
    int shown = 0;
    // Counting takes the place of opening the menu, which would wait for a user.
    coding().popupMenu = [&shown](QMenu*, const QPoint&) { ++shown; };
    // Coding left the passage selected. Without clearing it, the first click below would already
    // count as the second.
    doc().SetSelection(0, 0);
    QTest::mouseClick(marginImage(), Qt::LeftButton, Qt::NoModifier, bracketOf(at));
    EXPECT_EQ(MainUnit::CurrentGCodeS, joy);
    EXPECT_EQ(doc().SelText(), QStringLiteral("the harbour"));
    // Already selected: the left button opens the popup too.
    QTest::mouseClick(marginImage(), Qt::LeftButton, Qt::NoModifier, bracketOf(at));
    EXPECT_EQ(shown, 1);
    const QString rights = KMisc::UserRights;
    // A '0' at index 6 takes away the right to code. The rights are global, so they are put back
    // right after the click and before any check.
    KMisc::UserRights[6] = u'0';
    QTest::mouseClick(marginImage(), Qt::RightButton, Qt::NoModifier, bracketOf(at));
    KMisc::UserRights = rights;
    // The refused right click leaves the count at 1, yet the coding stays current: only the popup
    // is held back.
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(MainUnit::CurrentGCodeS, joy);
    // The callback refers to the local counter, which is gone once the test body ends, while the
    // window lives on until TearDown.
    coding().popupMenu = nullptr;
}

TEST_F(MarginLinks, ACodingsWebLinkIsFollowedWithCtrlAfterTheUserAgrees) {
    openWithCodes();
    const QString joy = code(QStringLiteral("the harbour"), QStringLiteral("Joy"));
    answerLinkDialog(0, QStringLiteral("http://example.org/harbour"), QStringLiteral("the port"));
    // The answer has to be in place before the command runs, since the dialog is opened and
    // answered within this call.
    popup(entryOf(joy), "CreateLink");
    const int at = entryOf(joy);
    ASSERT_GE(at, 0);
    const QString link = coding().margin().LocationList.at(at).Hyperlink;
    // The link's first argument is the dialog's type index written as a digit: index 0 gives '0'.
    EXPECT_EQ(link, HyperlinkFrm::MakeLink(u'0', "http://example.org/harbour", "the port"));
    // The link is also stored in the project, under the first ten characters of the coding's key.
    // The margin and this store are checked separately, here and after the removal at the end.
    EXPECT_EQ(parts->dataModule().GetLink(MainUnit::GetRKey(joy).left(10)), link);
    moveOver(marginImage(), bracketOf(at));
    EXPECT_TRUE(marginImage()->toolTip().contains(QStringLiteral("<B>Link: </B>"))) << marginImage()->toolTip().toStdString();

    QList<QUrl> opened;
    // Addresses are collected instead of being handed to the system, so no browser starts.
    links().openExternal = [&opened](const QUrl& u) { opened << u; };
    int popups = 0;
    coding().popupMenu = [&popups](QMenu*, const QPoint&) { ++popups; };
    // The first click is answered with No: the question must come up, and nothing may be opened.
    ui.answers = {UiServices::mrNo};
    QTest::mouseClick(marginImage(), Qt::LeftButton, Qt::ControlModifier, bracketOf(at));
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(ui.messages.back().message, QStringLiteral("Do you want to open http://example.org/harbour?"));
    ui.answers = {UiServices::mrYes};
    QTest::mouseClick(marginImage(), Qt::LeftButton, Qt::ControlModifier, bracketOf(at));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first(), QUrl(QStringLiteral("http://example.org/harbour")));
    // The coding was clicked before, so a plain second click would open the popup; with Ctrl the
    // click only follows the link.
    EXPECT_EQ(popups, 0);
    coding().popupMenu = nullptr;

    // A stored link that names no web address is not opened.
    links().TheMemoHyperLinkEvent(QStringLiteral("FromCode"), HyperlinkFrm::MakeLink(u'0', "file:///bin/sh", ""));
    // The count still stands at 1 from the web link above, so the refusal shows in the list as
    // well as in the message.
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(ui.messages.back().message, QStringLiteral("Not a web address: file:///bin/sh"));
    const QString script = path("run.sh");
    {
        // The block ends the file object's life, so the script is written and closed before a link
        // leads to it.
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n");
        // The execute permission marks the file as a program, which must be refused even though
        // the file exists.
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    }
    links().TheMemoHyperLinkEvent(QStringLiteral("FromCode"), HyperlinkFrm::MakeLink(u'1', script, ""));
    EXPECT_EQ(opened.size(), 1);
    EXPECT_TRUE(ui.messages.back().message.startsWith(QStringLiteral("This file is a program"))) << ui.messages.back().message.toStdString();

    // Removed from the popup: the row goes and the margin forgets the link.
    popup(entryOf(joy), "RemoveLink");
    EXPECT_TRUE(coding().margin().LocationList.at(entryOf(joy)).Hyperlink.isEmpty());
    EXPECT_TRUE(parts->dataModule().GetLink(MainUnit::GetRKey(joy).left(10)).isEmpty());
}

TEST_F(MarginLinks, CaseLinksMoveToTheCaseOrSayWhyNot) {
    openWithCodes();
    selectByText(QStringLiteral("harbour"));
    links().execLinkDialog = [this](THyperLinkDlg* d) {
        d->Linktype->setCurrentIndex(4);
        // A case link has no target until a case is picked, so OK stays disabled at first.
        EXPECT_FALSE(d->OkBtn->isEnabled());
        // A dialog within a dialog: the case list opened from the link dialog runs through the
        // main window's callback, which is set just for that one call and cleared after it.
        main->execDialog = [](QDialog* cases) {
            auto* list = cases->findChild<QTreeWidget*>();
            // The second case of the list is Bruno's.
            for (int i = 0; list && i < list->topLevelItemCount(); ++i)
                list->topLevelItem(i)->setCheckState(0, i == 1 ? Qt::Checked : Qt::Unchecked);
            return int(QDialog::Accepted);
        };
        d->OpenCaseBtnClick();
        main->execDialog = nullptr;
        EXPECT_TRUE(d->LinkText->text().startsWith(QStringLiteral("Case#2 - "))) << d->LinkText->text().toStdString();
        d->OkBtnClick();
        return d->result();
    };
    item("CreateLink1")->trigger();
    const auto spans = doc().Hyperlinks();
    ASSERT_EQ(spans.size(), 1);
    EXPECT_EQ(spans.first().text, QStringLiteral("harbour"));

    // Over the link the text shows where it leads; Ctrl+click on it moves to Bruno.
    const QRect caret = memo()->View().CaretRect(spans.first().pos + 2);
    moveOver(memo()->viewport(), caret.center());
    EXPECT_TRUE(memo()->viewport()->toolTip().contains(QStringLiteral("to jump to another case"))) << memo()->viewport()->toolTip().toStdString();
    QTest::mouseClick(memo()->viewport(), Qt::LeftButton, Qt::ControlModifier, caret.center());
    // The document now shown begins with Bruno's name, so the move went to the case ticked in the
    // list.
    EXPECT_TRUE(doc().Text().startsWith(QStringLiteral("Bruno"))) << doc().Text().toStdString();

    // A case that is gone.
    links().TheMemoHyperLinkEvent(QStringLiteral("FromCode"), HyperlinkFrm::MakeLink(u'4', "NOSUCHCASE/Case#9", ""));
    EXPECT_EQ(ui.messages.back().message, QStringLiteral("Case not found!"));
    // With a filter on, the case may merely be hidden, so the same link gives another message.
    // TearDown clears the expression.
    FilterEx::CaseFilterExpression = QStringLiteral("NAME = \"Bruno\"");
    links().TheMemoHyperLinkEvent(QStringLiteral("FromCode"), HyperlinkFrm::MakeLink(u'4', "NOSUCHCASE/Case#9", ""));
    EXPECT_EQ(ui.messages.back().message, QStringLiteral("Filter active. Case not found!"));
}

TEST_F(MarginLinks, CodedTextModesAndTheirSettings) {
    openWithCodes();
    const QString joy = code(QStringLiteral("the harbour"), QStringLiteral("Joy"));
    doc().BookmarkSelect(joy, true);
    // One character past the start is surely inside the coded passage. The position is kept
    // because the selection is cleared next.
    const int inside = doc().SelStart() + 1;
    doc().SetSelection(0, 0);
    EXPECT_FALSE(coding().ColorsAt(inside).use);

    item("CodeView1")->trigger();
    EXPECT_TRUE(item("CodeView1")->isChecked());
    MainUnit::CharColors c = coding().ColorsAt(inside);
    EXPECT_TRUE(c.use);
    // The value holds blue in its highest byte: 0x80FFFF is red FF, green FF, blue 80, the same
    // colour as QColor(0xFF, 0xFF, 0x80) in the pixel check below.
    EXPECT_EQ(c.background, 0x80FFFF);
    // Painted: the light yellow shows in the view.
    // Painted: the light yellow shows behind the coded words and nowhere else on their line.
    doc().BookmarkSelect(joy, true);
    // Both ends are measured while the passage is selected; the selection is then cleared so that
    // its highlight does not cover the colour of the coding.
    const QRect from = memo()->View().CaretRect(doc().SelStart()), to = memo()->View().CaretRect(doc().SelStart() + doc().SelLength());
    doc().SetSelection(0, 0);
    // Counts yellow pixels in one row, just below the top of the line, from x0 up to but not
    // including x1. The view is painted anew on each call, so the count follows the current mode.
    auto yellowAt = [this, &from](int x0, int x1) {
        const QImage painted = memo()->RenderToImage();
        int yellow = 0;
        for (int x = x0; x < x1; ++x)
            if (painted.pixelColor(x, from.top() + 1) == QColor(0xFF, 0xFF, 0x80)) ++yellow;
        return yellow;
    };
    // More than half is enough, since letters may cover some of the background; left of the
    // passage not a single pixel may be yellow.
    EXPECT_GT(yellowAt(from.x(), to.x()), (to.x() - from.x()) / 2);
    EXPECT_EQ(yellowAt(0, from.x() - 1), 0);

    item("CodeView0")->trigger();
    EXPECT_EQ(yellowAt(from.x(), to.x()), 0);
    item("CodeView5")->trigger();
    c = coding().ColorsAt(inside);
    EXPECT_EQ(c.background, 0x00FF00);  // Joy is green: a channel sum under 350 takes white text
    EXPECT_EQ(c.text, 0xFFFFFF);

    // The settings dialog: the font side and bold, shown while the dialog is open.
    coding().execDialog = [this, inside](QDialog* d) {
        auto* dialog = qobject_cast<THighlightSettingsDlg*>(d);
        if (!dialog) return int(QDialog::Rejected);
        dialog->isBold->setChecked(true);
        // Checked before the dialog is accepted, so the change must already act on the text while
        // the dialog is open.
        EXPECT_TRUE(coding().ColorsAt(inside).bold);
        dialog->isFont->setChecked(true);
        dialog->accept();
        return int(QDialog::Accepted);
    };
    item("Settings2")->trigger();
    c = coding().ColorsAt(inside);
    // On the font side the code's colour moves from the background to the letters: green text on
    // white, where it was white on green before.
    EXPECT_EQ(c.background, 0xFFFFFF);
    EXPECT_EQ(c.text, 0x00FF00);
    EXPECT_TRUE(c.bold);

    // The mode is kept with the project.
    item("CodeView2")->trigger();
    save();
    // The mode is changed after saving, so that mode 2 can only come back from the stored project
    // and not from what the window still held.
    item("CodeView0")->trigger();
    reopen();
    EXPECT_EQ(coding().CodeViewMode(), 2);
    EXPECT_TRUE(item("CodeView2")->isChecked());
}

TEST_F(MarginLinks, ResizeMovesTheCodingsEdgesTenAtATimeWithCtrl) {
    openWithCodes();
    const QString joy = code(QStringLiteral("talked"), QStringLiteral("Joy"));
    coding().execResizeDialog = [this](QDialog* d) {
        auto* dialog = qobject_cast<TResizeDlg*>(d);
        EXPECT_NE(dialog, nullptr);
        if (!dialog) return int(QDialog::Rejected);
        EXPECT_TRUE(dialog->windowTitle().startsWith(QStringLiteral("RESIZE: Joy")));
        // The dialog's buttons take Ctrl from the window's services and not from the click, so it
        // is set there for the first button only.
        ui.modifiers = Qt::ControlModifier;
        QTest::mouseClick(dialog->OvcSpeedButton4, Qt::LeftButton);
        ui.modifiers = Qt::NoModifier;
        // Without Ctrl this moves the start by one. "talked" has 6 characters; ten more at the end
        // give "talked about the", and one less at the start leaves "alked about the".
        QTest::mouseClick(dialog->OvcSpeedButton2, Qt::LeftButton);
        return int(QDialog::Accepted);
    };
    popup(entryOf(joy), "Resize1");
    // Still one coding under its old name: resizing moves the coding and does not add a second
    // one.
    ASSERT_EQ(codings().size(), 1);
    EXPECT_EQ(codings().first(), joy);
    doc().BookmarkSelect(joy, true);
    EXPECT_EQ(doc().SelText(), QStringLiteral("alked about the"));
    EXPECT_TRUE(doc().Modified());

    // A resize that ends where it began changes nothing.
    coding().execResizeDialog = [](QDialog*) { return int(QDialog::Accepted); };
    popup(entryOf(joy), "Resize1");
    doc().BookmarkSelect(joy, true);
    EXPECT_EQ(doc().SelText(), QStringLiteral("alked about the"));
}

TEST_F(MarginLinks, TheGridViewAsksWhichOfSeveralCodings) {
    openWithCodes();
    // All three codings carry the same code, so only their text tells them apart in the dialog.
    const QString first = code(QStringLiteral("Alice"), QStringLiteral("Joy"));
    const QString second = code(QStringLiteral("harbour"), QStringLiteral("Joy"));
    const QString third = code(QStringLiteral("calm"), QStringLiteral("Joy"));
    ASSERT_EQ(codings().size(), 3);
    QStringList shown;
    main->execDialog = [&shown](QDialog* d) {
        auto* dialog = qobject_cast<TSelectBookmarkDlg*>(d);
        if (!dialog) return int(QDialog::Rejected);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Coded segment selection"));
        for (int r = 0; r < dialog->BGrid->rowCount(); ++r)
            shown << dialog->BGrid->item(r, 0)->text() + u' ' + dialog->BGrid->item(r, 1)->text();
        // Rows count from 0 while the first column counts from 1, so row 1 is the entry "2
        // harbour".
        dialog->BGrid->selectRow(1);
        dialog->BGridSelectCell(1, 1);
        dialog->accept();
        return int(QDialog::Accepted);
    };
    const QString chosen = main->gridView().chooseCoding({first, second, third});
    // The callback refers to the local list, so it is taken away before that list goes out of
    // scope.
    main->execDialog = nullptr;
    EXPECT_EQ(shown, (QStringList{"1 Alice", "2 harbour", "3 calm"}));
    EXPECT_EQ(chosen, second);
    // The choice does more than return a name: it also makes the coding current and selects its
    // passage in the document.
    EXPECT_EQ(MainUnit::CurrentGCodeS, second);
    EXPECT_EQ(doc().SelText(), QStringLiteral("harbour"));
}

}  // namespace

}  // namespace margin_links_test
