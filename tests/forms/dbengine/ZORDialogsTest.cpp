/*
 * Drives the engine's dialogs through FormsZORUiServices without a user: the progress window, the
 * password dialog and the message boxes. The progress tests hold the object that showWait returns,
 * let real time pass on the event loop and look at the TfrmWait behind it together with a second
 * program window. The modal tests queue an answer first and then make the blocking call, because
 * the answer runs inside that call's own event loop. The last test switches the process-wide
 * services that ZORUi returns, and takes its local object out again before that object goes.
 */
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "dbengine/components/ZORUiServices.h"
#include "forms/dbengine/FormsZORUiServices.h"
#include "forms/dbengine/ZORPassDlg.h"
#include "forms/dbengine/ZORWaitFrm.h"

namespace zor_dialogs_test {

namespace {

// The engine's progress window that the services created (there is at most one per test).
TfrmWait* waitForm() {
    // The window is looked up among the application's top-level widgets, hidden ones included, so
    // a form still waiting for its timer is found too. Null means that it no longer exists.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* form = qobject_cast<TfrmWait*>(w)) return form;
    return nullptr;
}

// Runs `answer` on the modal window that `ask` opens, once it is up.
template <class Dialog>
void answerModal(const std::function<void(Dialog*)>& answer) {
    // The zero timer fires only when an event loop runs, so this must be called before the
    // blocking call. The answers capture the test's locals by reference, which holds because that
    // call returns only after the dialog was answered.
    QTimer::singleShot(0, [answer] {
        Dialog* dialog = nullptr;
        static_cast<void>(QTest::qWaitFor(
            [&] { return (dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget())) != nullptr; }, 5000));
        ASSERT_NE(dialog, nullptr);
        answer(dialog);
    });
}

// A program window behind the progress window, which the window must disable while shown.
class WaitWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        main_.setObjectName(QStringLiteral("Main"));
        main_.resize(400, 300);
        main_.show();
    }
    bool shows() {
        // False both for a hidden form and for none at all; tests that must tell these apart ask
        // waitForm().
        TfrmWait* form = waitForm();
        return form && form->isVisible();
    }
    bool appearsWithin(int ms) {
        return QTest::qWaitFor([&] { return shows(); }, ms);
    }

    QWidget main_;
    FormsZORUiServices ui_;
};

TEST_F(WaitWindowTest, AppearsOnlyAfterHalfASecondAndDisablesTheOtherWindows) {
    // Started before showWait, so the lower bound of 500 ms covers the whole delay and a slow
    // machine can only lengthen it.
    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<ZORWaitWindow> wait = ui_.showWait(QStringLiteral("Compacting Database..."));
    TfrmWait* form = waitForm();
    ASSERT_NE(form, nullptr);
    // The form is built at once and merely kept hidden, which is why its captions can be read
    // before it appears.
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Please Wait..."));
    EXPECT_EQ(form->btnCancel->text(), QStringLiteral("Abort"));
    EXPECT_EQ(form->btnBgMode->text(), QStringLiteral("Background Mode"));
    // 300 ms is inside the half second. The other window must still be enabled here: disabling
    // belongs to showing the form, not to starting the operation.
    QTest::qWait(300);
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(main_.isEnabled());

    ASSERT_TRUE(appearsWithin(5000));
    EXPECT_GE(clock.elapsed(), 500);
    EXPECT_EQ(form->lMessage->text(), QStringLiteral("Compacting Database..."));
    EXPECT_EQ(form->pb->value(), 0);
    EXPECT_TRUE(form->IsShown());
    EXPECT_FALSE(main_.isEnabled());

    wait->setProgress(40);
    EXPECT_EQ(form->pb->value(), 40);
    // close() hides the form but does not destroy it, so the pointer can still be read below; the
    // form goes with the wait object.
    wait->close();
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(form->IsClosed());
    EXPECT_TRUE(main_.isEnabled());
}

// Whether the window comes up depends on the bar when the half second is over.
TEST_F(WaitWindowTest, AnOperationMoreThanHalfDoneByThenNeverShowsIt) {
    // The limit lies between 50 and 51: exactly half done still shows the window, one more keeps
    // it away.
    const struct {
        int progress;
        bool shown;
    } cases[] = {{60, false}, {100, false}, {51, false}, {50, true}, {10, true}};
    for (const auto& c : cases) {
        std::unique_ptr<ZORWaitWindow> wait = ui_.showWait(QStringLiteral("Copying table"));
        wait->setProgress(c.progress);
        if (c.shown) {
            EXPECT_TRUE(appearsWithin(5000)) << c.progress;
        } else {
            // An absence can only be checked by waiting well past the 500 ms at which the window
            // would have come.
            QTest::qWait(800);
            EXPECT_FALSE(shows()) << c.progress;
        }
        // The form must be gone as soon as its owner is, not at a later turn of the event loop; a
        // leftover could be the one waitForm() finds in the next round.
        wait.reset();
        EXPECT_EQ(waitForm(), nullptr);
        EXPECT_TRUE(main_.isEnabled());
    }
}

TEST_F(WaitWindowTest, ClosedBeforeTheTimerItNeverAppears) {
    std::unique_ptr<ZORWaitWindow> wait = ui_.showWait(QStringLiteral("Repairing Database..."));
    // The timer is still pending here, and closing must keep it from showing the form later.
    wait->close();
    QTest::qWait(800);
    EXPECT_FALSE(shows());
    EXPECT_TRUE(main_.isEnabled());
}

TEST_F(WaitWindowTest, MakeVisibleShowsItAtOnce) {
    std::unique_ptr<ZORWaitWindow> wait = ui_.showWait(QStringLiteral("Repairing Database..."));
    // No events are processed between this call and the checks, so both the showing and the
    // disabling have to happen inside it.
    wait->makeVisible();
    EXPECT_TRUE(shows());
    EXPECT_FALSE(main_.isEnabled());
    // Destroying the object without close() must also enable the other windows again.
    wait.reset();
    EXPECT_TRUE(main_.isEnabled());
}

TEST_F(WaitWindowTest, AbortAndEscapeSetTerminatedWithoutClosing) {
    // The button, the Escape key and the window's own close request. Qt hides a widget on close()
    // unless the close event is ignored, so the last one shows that the form refuses it.
    const std::function<void(TfrmWait*)> presses[] = {
        [](TfrmWait* form) { QTest::mouseClick(form->btnCancel, Qt::LeftButton); },
        [](TfrmWait* form) { QTest::keyClick(form, Qt::Key_Escape); },
        [](TfrmWait* form) { form->close(); },
    };
    for (const auto& press : presses) {
        std::unique_ptr<ZORWaitWindow> wait = ui_.showWait(QStringLiteral("Importing table"));
        ASSERT_TRUE(appearsWithin(5000));
        EXPECT_FALSE(wait->terminated());
        press(waitForm());
        // Aborting only raises a flag for the running operation to read; the window stays until
        // that operation calls close().
        EXPECT_TRUE(wait->terminated());
        EXPECT_TRUE(shows());
        wait->close();
        EXPECT_FALSE(shows());
    }
}

TEST_F(WaitWindowTest, BackgroundModeMinimisesAndTheWindowComesBackOnRestore) {
    std::unique_ptr<ZORWaitWindow> wait = ui_.showWait(QStringLiteral("Restructuring table"));
    ASSERT_TRUE(appearsWithin(5000));
    TfrmWait* form = waitForm();
    QTest::mouseClick(form->btnBgMode, Qt::LeftButton);
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(main_.isMinimized());
    // The program window has to be enabled while minimised, or the user could not work with it
    // after bringing it back.
    EXPECT_TRUE(main_.isEnabled());

    // The user brings the program back: the window returns after the timer, same message.
    wait->setProgress(30);
    main_.showNormal();
    // Restoring does not show the form directly. It starts the same wait again, and at 30 the bar
    // is still below the limit.
    EXPECT_FALSE(form->isVisible());
    ASSERT_TRUE(appearsWithin(5000));
    EXPECT_EQ(form->lMessage->text(), QStringLiteral("Restructuring table"));
    EXPECT_FALSE(main_.isEnabled());

    // Past half-way when the program comes back: the window stays away.
    QTest::mouseClick(form->btnBgMode, Qt::LeftButton);
    wait->setProgress(70);
    main_.showNormal();
    QTest::qWait(800);
    EXPECT_FALSE(form->isVisible());

    // Closing in Background Mode brings the program's windows back.
    QTest::mouseClick(form->btnBgMode, Qt::LeftButton);
    EXPECT_TRUE(main_.isMinimized());
    wait->close();
    EXPECT_FALSE(main_.isMinimized());
    EXPECT_TRUE(main_.isEnabled());
}

TEST(ZORPassDialog, OkGivesTheTypedPassword) {
    FormsZORUiServices ui;
    // The old value must neither appear in the edit box nor survive an Ok.
    QString password = QStringLiteral("old");
    bool hidden = false;
    QString shownName;
    answerModal<TZORPassDialog>([&](TZORPassDialog* dlg) {
        hidden = dlg->Pass->echoMode() == QLineEdit::Password;
        shownName = dlg->lbName->text();
        EXPECT_TRUE(dlg->Pass->text().isEmpty());
        QTest::keyClicks(dlg->Pass, QStringLiteral("s3cret pw"));
        QTest::mouseClick(dlg->cbOk, Qt::LeftButton);
    });
    EXPECT_TRUE(ui.askPassword(QStringLiteral("Support"), password));
    EXPECT_EQ(password, QStringLiteral("s3cret pw"));
    EXPECT_TRUE(hidden);
    EXPECT_EQ(shownName, QStringLiteral("Support"));
}

TEST(ZORPassDialog, CancelLeavesThePasswordAsItWas) {
    const std::function<void(TZORPassDialog*)> cancels[] = {
        [](TZORPassDialog* dlg) { QTest::mouseClick(dlg->cbCancel, Qt::LeftButton); },
        [](TZORPassDialog* dlg) { QTest::keyClick(dlg, Qt::Key_Escape); },
    };
    for (const auto& cancel : cancels) {
        QString password = QStringLiteral("old");
        // The answer is queued anew in each round, since each one serves a single dialog.
        answerModal<TZORPassDialog>([&](TZORPassDialog* dlg) {
            EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Database authentication"));
            QTest::keyClicks(dlg->Pass, QStringLiteral("typed"));
            cancel(dlg);
        });
        // The free function is called directly here and takes the password first, the reverse of
        // askPassword.
        EXPECT_FALSE(PasswordDialog(password, QStringLiteral("Support")));
        EXPECT_EQ(password, QStringLiteral("old"));
    }
}

TEST(ZORMessageBoxes, QuestionsAndNoticesOfferTheEngineButtons) {
    FormsZORUiServices ui;
    const struct {
        QMessageBox::StandardButton press;
        bool answer;
    } confirms[] = {{QMessageBox::Yes, true}, {QMessageBox::No, false}};
    for (const auto& c : confirms) {
        // Copied out while the box is up and compared after the call has returned.
        QMessageBox::StandardButtons offered;
        answerModal<QMessageBox>([&](QMessageBox* box) {
            offered = box->standardButtons();
            QTest::mouseClick(box->button(c.press), Qt::LeftButton);
        });
        EXPECT_EQ(ui.confirm(QStringLiteral("Do you want to repair it?")), c.answer);
        EXPECT_EQ(offered, QMessageBox::Yes | QMessageBox::No);
    }

    const std::function<void(const QString&)> notices[] = {
        [&](const QString& m) { ui.information(m); },
        [&](const QString& m) { ui.warning(m); },
    };
    for (const auto& notice : notices) {
        QMessageBox::StandardButtons offered;
        QString text;
        answerModal<QMessageBox>([&](QMessageBox* box) {
            offered = box->standardButtons();
            text = box->text();
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        });
        notice(QStringLiteral("Table 'Link' lost 2 records."));
        EXPECT_EQ(offered, QMessageBox::Ok);
        EXPECT_EQ(text, QStringLiteral("Table 'Link' lost 2 records."));
    }
}

TEST(ZORUiInstall, TheWindowsAnswerUntilUninstalled) {
    FormsZORUiServices windows;
    InstallZORUiServices(&windows);
    EXPECT_EQ(&ZORUi(), &windows);
    // Null takes the windows out, yet ZORUi() still returns a usable object: it refuses the
    // password and leaves the caller's string alone.
    InstallZORUiServices(nullptr);
    EXPECT_EQ(dynamic_cast<FormsZORUiServices*>(&ZORUi()), nullptr);
    QString password = QStringLiteral("kept");
    EXPECT_FALSE(ZORUi().askPassword(QStringLiteral("Support"), password));
    EXPECT_EQ(password, QStringLiteral("kept"));
}

}  // namespace

}  // namespace zor_dialogs_test
