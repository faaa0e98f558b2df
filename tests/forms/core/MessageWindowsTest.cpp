/*
 * Drives the program's small message windows as real widgets and checks their measured layout,
 * which buttons they show and what dismisses them. Some tests build a window and fill it directly,
 * while others call KMisc functions after installing a FormsUiServices object, so that the request
 * reaches the window through the services. The installed services, the window pointers and flags
 * such as KMisc::StopRequested are shared by the whole process. A test that installs services
 * therefore takes them out again before its own services object is destroyed, and clicks that must
 * land in a blocking call are queued on a timer beforehand.
 */
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include "core/KMiscMessages.h"
#include "core/KMiscShell.h"
#include "forms/core/CustomMessageFrm.h"
#include "forms/core/FlashFrm.h"
#include "forms/core/FormsUiServices.h"
#include "forms/core/ProgressFrm.h"
#include "forms/core/WaitDlgFrm.h"

namespace message_windows_test {

namespace {

QSize screenSize() {
    return QGuiApplication::primaryScreen()->geometry().size();
}

TEST(MessageWindow, AShortMessageSitsInTheLabel) {
    TCustomMessageDlg dlg;
    dlg.Prepare(QStringLiteral("Saved."), QString(), false);
    EXPECT_FALSE(dlg.Label1->isHidden());
    EXPECT_TRUE(dlg.Memo1->isHidden());
    // The width follows the label but never drops below 200: a label 100 wide would give 142, so
    // 200 wins, while one 300 wide gives 342.
    EXPECT_EQ(dlg.width(), std::max(dlg.Label1->width() + 2 * 16 + 10, 200));
    EXPECT_GE(dlg.height(), 4 * 8 + dlg.Label1->height() + dlg.Panel1->height());
    // In whole pixels, less than y + 1 means at most y, so the label and the button panel are at
    // least 10 pixels apart.
    EXPECT_LT(dlg.Label1->y() + dlg.Label1->height() + 10, dlg.Panel1->y() + 1);
    EXPECT_FALSE(dlg.OkBtn->isHidden());
    EXPECT_TRUE(dlg.YesBtn->isHidden());
    EXPECT_TRUE(dlg.NoBtn->isHidden());
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral(" "));
}

TEST(MessageWindow, LongAndMultiLineMessagesGoToTheWrappedMemo) {
    // The first two are 600 characters each, one without any place to break and one with spaces.
    // The last two are short, so it is their line break alone that sends them to the memo, in
    // either line ending.
    const QString cases[] = {QString(600, QLatin1Char('x')), QStringLiteral("word ").repeated(120),
                             QStringLiteral("First line\r\nSecond line"),
                             QStringLiteral("First line\nSecond line")};
    for (const QString& message : cases) {
        TCustomMessageDlg dlg;
        dlg.Prepare(message, QStringLiteral("Caption"), true);
        EXPECT_FALSE(dlg.Memo1->isHidden()) << message.left(20).toStdString();
        EXPECT_TRUE(dlg.Label1->isHidden());
        // The memo's width stays between 215 and 565, the same 15 being added to both limits.
        EXPECT_LE(dlg.Memo1->width(), 550 + 15);
        EXPECT_GE(dlg.Memo1->width(), 200 + 15);
        EXPECT_EQ(dlg.width(), dlg.Memo1->width() + 2 * dlg.Memo1->x());
        EXPECT_LE(dlg.Memo1->y() + dlg.Memo1->height() + 10, dlg.Panel1->y());
        // Carriage returns are dropped on both sides because the editor gives its lines back
        // separated by a line feed alone.
        EXPECT_EQ(dlg.Memo1->toPlainText().remove('\r'), QString(message).remove('\r'));
        EXPECT_FALSE(dlg.YesBtn->isHidden());
        EXPECT_FALSE(dlg.NoBtn->isHidden());
        EXPECT_TRUE(dlg.OkBtn->isHidden());
    }
}

TEST(MessageWindow, AMessageTallerThanTheScreenScrolls) {
    TCustomMessageDlg dlg;
    dlg.Prepare(QStringLiteral("line\n").repeated(2000), QString(), false);
    // The height is capped at 50 less than the screen's, and the window is centred: on a screen
    // 1080 high that makes it 1030 high with its top at 25.
    EXPECT_EQ(dlg.height(), screenSize().height() - 50);
    EXPECT_EQ(dlg.Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(dlg.y(), (screenSize().height() - dlg.height()) / 2);
}

// The window answers through its buttons only: closing it from the title bar does nothing.
TEST(MessageWindow, OnlyTheButtonsAnswer) {
    FormsUiServices ui;
    InstallUiServices(&ui);
    bool stillOpen = false;
    // Confirmer does not return until the window is answered, so the clicks are queued first and
    // run from the event loop inside that call. The visibility is stored in a local because the
    // window is gone by the time Confirmer returns.
    QTimer::singleShot(0, [&] {
        TCustomMessageDlg* dlg = CustomMessageFrm::CustomMessageDlg;
        ASSERT_NE(dlg, nullptr);
        dlg->close();
        QTest::keyClick(dlg, Qt::Key_Escape);
        stillOpen = dlg->isVisible();
        // This click gives the answer that lets Confirmer return; without it the test would hang.
        QTest::mouseClick(dlg->NoBtn, Qt::LeftButton);
    });
    EXPECT_FALSE(KMisc::Confirmer(QStringLiteral("Delete the code?")));
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(CustomMessageFrm::CustomMessageDlg, nullptr);

    QTimer::singleShot(0,
                       [] { QTest::mouseClick(CustomMessageFrm::CustomMessageDlg->YesBtn, Qt::LeftButton); });
    EXPECT_TRUE(KMisc::Confirmer(QStringLiteral("Delete the code?")));
    InstallUiServices(nullptr);
}

class ProgressTest : public ::testing::Test {
protected:
    void SetUp() override { InstallUiServices(&ui_); }
    // The services go first, while ui_ still exists. Freeing the window lets the next test start
    // from its untouched height, and the message state is reset with it.
    void TearDown() override {
        InstallUiServices(nullptr);
        ProgressFrm::FreeProgressDlg();
        KMisc::ResetMessages();
    }
    FormsUiServices ui_;
};

TEST_F(ProgressTest, TheBarShowsRoundedPercentagesAndCloses) {
    TProgressDlg* dlg = ProgressFrm::ProgressDlg();
    // Halves go to the even neighbour, so 37.5 gives 38 but 36.5 gives 36, and a negative
    // percentage is held at 0.
    const struct {
        double percentage;
        int bar;
    } cases[] = {{37.5, 38}, {36.5, 36}, {-4, 0}, {100, 100}};
    for (const auto& c : cases) {
        KMisc::SetGaugeDlg(QStringLiteral("Counting words"), c.percentage, false);
        EXPECT_TRUE(dlg->isVisible());
        EXPECT_EQ(dlg->ProgressBar1->value(), c.bar) << c.percentage;
        EXPECT_EQ(dlg->Label1->text(), QStringLiteral("Counting words"));
    }
    // An empty text is the request to close: the window hides and its label is emptied.
    KMisc::SetGaugeDlg(QString(), 0, false);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_TRUE(dlg->Label1->text().isEmpty());
    KMisc::SetGaugeDlg(QString(), 0, false);  // closing a closed window is harmless
    EXPECT_FALSE(dlg->isVisible());
}

TEST_F(ProgressTest, StopButtonAppearsOnceAndSetsTheStopFlag) {
    TProgressDlg* dlg = ProgressFrm::ProgressDlg();
    // Taken before any call asks for the stop button, so this is the height the window must return
    // to once the button goes.
    const int shortHeight = dlg->height();
    KMisc::SetGaugeDlg(QStringLiteral("Searching"), 10, true);
    const int tallHeight = dlg->height();
    // A second request with the button already showing must not make the window grow again.
    KMisc::SetGaugeDlg(QStringLiteral("Searching"), 20, true);
    EXPECT_EQ(dlg->height(), tallHeight);
    // Taken together the two heights differ by the button's height plus 8: a button 25 high makes
    // the window 33 taller.
    EXPECT_EQ(tallHeight, dlg->StopButton->y() + dlg->StopButton->height() + 10);
    EXPECT_EQ(shortHeight, dlg->StopButton->y() + 2);
    EXPECT_TRUE(dlg->StopButton->isVisible());
    EXPECT_TRUE(ProgressFrm::StopVisible);

    // Cleared first, so that only the click can account for the flag being set.
    KMisc::StopRequested = false;
    QTest::mouseClick(dlg->StopButton, Qt::LeftButton);
    EXPECT_TRUE(KMisc::StopRequested);

    KMisc::SetGaugeDlg(QStringLiteral("Searching"), 30, false);
    EXPECT_FALSE(dlg->StopButton->isVisible());
    EXPECT_EQ(dlg->height(), shortHeight);
}

TEST(FlashWindow, ShowsTheNoticeAndHidesItselfAfterTheDuration) {
    TFlashDlg* flash = FlashFrm::FlashDlg();
    flash->Execute(QStringLiteral("Page added"), 50);
    EXPECT_TRUE(flash->isVisible());
    EXPECT_EQ(flash->Panel1->text(), QStringLiteral("Page added"));
    EXPECT_EQ(flash->size(), QSize(223, 41));
    // The wait keeps the event loop running so that the 50 ms timer can fire. It ends as soon as
    // the window hides, and 2000 ms is only the limit for a slow machine.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !flash->isVisible(); }, 2000));
    FlashFrm::FreeFlashDlg();
}

TEST(WaitWindow, OkClosesOnlyAfterTheProgramEnded) {
    bool running = true;
    // The callback reads the local by reference, so changing running later changes what the window
    // learns at the next click on OK.
    TWaitDlg dlg([&] { return running; });
    dlg.Label1->setText(QStringLiteral("Waiting for the statistics program to finish its work..."));
    dlg.show();
    EXPECT_EQ(dlg.width(), dlg.Label1->width() + 3 * dlg.Image1->x() + dlg.Image1->width() + 5);
    QTest::mouseClick(dlg.BitBtn1, Qt::LeftButton);
    EXPECT_TRUE(dlg.isVisible());
    running = false;
    QTest::mouseClick(dlg.BitBtn1, Qt::LeftButton);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

TEST(WaitWindow, AnOutsideProgramsRunShowsItThroughTheServices) {
    FormsUiServices services;
    // The window exists from here on but stays hidden until show() is called. The returned object
    // governs its life: after the reset at the end the global pointer is null again.
    std::unique_ptr<UiServices::WaitWindow> wait = services.waitWindow(QStringLiteral("Busy running the tool"));
    ASSERT_NE(WaitDlgFrm::WaitDlg, nullptr);
    TWaitDlg* dlg = WaitDlgFrm::WaitDlg;
    EXPECT_EQ(dlg->Label1->text(), QStringLiteral("Busy running the tool"));
    EXPECT_FALSE(wait->isShown());

    // Only while one of the program's windows is active.
    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    wait->show();
    EXPECT_TRUE(wait->isShown());
    EXPECT_TRUE(dlg->isVisible());

    // Its OK reads whether the program still runs.
    KMisc::ShellExecRunning = false;
    QTest::mouseClick(dlg->BitBtn1, Qt::LeftButton);
    EXPECT_FALSE(wait->isShown());
    wait.reset();
    EXPECT_EQ(WaitDlgFrm::WaitDlg, nullptr);
}

}  // namespace

}  // namespace message_windows_test
