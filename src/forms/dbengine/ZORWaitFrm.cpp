/*
 * Runs the progress window through a cycle of waiting, shown, background and closed. Show arms the
 * timer, and the real appearance goes through showEvent to FormShow, which disables the other
 * windows; hideEvent leads to FormHide, which enables them again. Background Mode hides the window
 * and watches the application's events until a program window is restored, when the waiting starts
 * again. Abort only sets a flag for the operation to read, and Close ends the cycle.
 */
#include "forms/dbengine/ZORWaitFrm.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QHideEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QWidget>

#include "forms/core/KMiscForms.h"

TfrmWait::TfrmWait(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("frmWait"));
    setWindowTitle(QStringLiteral("Please Wait..."));
    setFixedSize(312, 118);
    setCursor(Qt::WaitCursor);
    // Closing the progress window is the end of an operation, never of the program.
    setAttribute(Qt::WA_QuitOnClose, false);

    lMessage = new QLabel(QStringLiteral("Wait..."), this);
    lMessage->setObjectName(QStringLiteral("lMessage"));
    lMessage->setAlignment(Qt::AlignCenter);
    lMessage->setWordWrap(true);
    lMessage->setGeometry(0, 0, 312, 49);

    pb = new QProgressBar(this);
    pb->setObjectName(QStringLiteral("pb"));
    pb->setRange(0, 100);
    pb->setValue(0);
    pb->setTextVisible(false);
    pb->setGeometry(16, 52, 280, 17);

    btnCancel = new QPushButton(QStringLiteral("Abort"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setGeometry(40, 80, 105, 25);
    btnCancel->setDefault(true);
    btnCancel->setCursor(Qt::ArrowCursor);
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });

    btnBgMode = new QPushButton(QStringLiteral("Background Mode"), this);
    btnBgMode->setObjectName(QStringLiteral("btnBgMode"));
    btnBgMode->setGeometry(167, 80, 105, 25);
    btnBgMode->setAutoDefault(false);
    btnBgMode->setCursor(Qt::ArrowCursor);
    connect(btnBgMode, &QPushButton::clicked, this, [this] { btnBgModeClick(); });

    ShowTimer = new QTimer(this);
    ShowTimer->setObjectName(QStringLiteral("ShowTimer"));
    ShowTimer->setInterval(500);
    ShowTimer->setSingleShot(true);
    // The half second is a promise to quick operations: a coarse timer could fire early.
    ShowTimer->setTimerType(Qt::PreciseTimer);
    connect(ShowTimer, &QTimer::timeout, this, [this] { ShowFormOnTimer(); });

    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

// FormHide is called directly because a hide during the base class destructor no longer reaches
// this class's hideEvent. It does nothing if the windows were already enabled again.
TfrmWait::~TfrmWait() {
    WatchRestore(false);
    // Never leave the program's windows disabled behind a window that goes away.
    FormHide();
}

// Leaves the bar alone, so Restore can reuse it in the middle of an operation. Calling it again
// while the timer runs starts the half second over.
void TfrmWait::Show(const QString& Text) {
    lMessage->setText(Text);
    FTerminated = false;
    btnCancel->setFocus();
    FIsShown = false;
    FIsClosed = false;
    ShowTimer->start();
}

// Runs only when events are being processed. The limit includes 50: at 50 the window appears, at
// 51 it does not, and as the timer fires once it stays hidden unless something shows it directly.
void TfrmWait::ShowFormOnTimer() {
    ShowTimer->stop();
    if (!FIsClosed && pb->value() <= 50) show();
    QCoreApplication::processEvents();
}

void TfrmWait::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Coming back from the window system's minimise is not a new showing.
    if (!event->spontaneous()) FormShow();
}

void TfrmWait::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    if (!event->spontaneous()) FormHide();
}

// FIsShown keeps a second call from replacing the list with one that lacks the windows already
// disabled, which would then stay disabled.
void TfrmWait::FormShow() {
    ShowTimer->stop();
    if (FIsShown) return;
    EActiveWindow = QApplication::activeWindow();
    EWindowList.clear();
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // Windows that were already disabled are left off the list, so FormHide does not enable
        // something another part of the program had disabled.
        if (window == this || !window->isVisible() || !window->isEnabled()) continue;
        window->setEnabled(false);
        EWindowList.append(window);
    }
    FIsShown = true;
}

// The list holds QPointers, so a window destroyed during the operation reads as null and is
// skipped. The other windows are enabled before the earlier active one is activated, since a
// disabled window cannot take input.
void TfrmWait::FormHide() {
    ShowTimer->stop();
    if (!FIsShown) return;
    for (const QPointer<QWidget>& window : EWindowList)
        if (window) window->setEnabled(true);
    EWindowList.clear();
    if (EActiveWindow && EActiveWindow != this && EActiveWindow->isVisible()) EActiveWindow->activateWindow();
    EActiveWindow = nullptr;
    FIsShown = false;
}

void TfrmWait::btnCancelClick() {
    FTerminated = true;
}

// Does not call QDialog::reject, so the window stays up after Escape or a close request until the
// operation itself calls Close.
void TfrmWait::reject() {
    btnCancelClick();
}

// Hiding comes before minimising, so FormHide has enabled the other windows by the time they are
// minimised and the user can bring them back.
void TfrmWait::btnBgModeClick() {
    WatchRestore(true);
    hide();
    KMisc::MinimizeApplication();
    QCoreApplication::processEvents();
}

// Watching stops first, so further state changes do not restart the wait. The window comes back
// half a second later, and only if the bar is not past 50.
void TfrmWait::Restore() {
    WatchRestore(false);
    Show(lMessage->text());
    QCoreApplication::processEvents();
}

// Watching must end before RestoreApplication, whose state changes would otherwise reach
// eventFilter and start the wait again through Restore.
void TfrmWait::Close() {
    WatchRestore(false);
    ShowTimer->stop();
    hide();
    RestoreApplication();
    // The owner of the operation frees the window.
    FIsClosed = true;
}

// FWatchingRestore makes repeated calls harmless, so Close and the destructor can both switch
// watching off. Without an application object there is nothing to filter, and the call returns.
void TfrmWait::WatchRestore(bool Watch) {
    if (Watch == FWatchingRestore || !qApp) return;
    FWatchingRestore = Watch;
    if (Watch)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

bool TfrmWait::eventFilter(QObject* watched, QEvent* event) {
    // In Background Mode: the first program window that leaves the minimised state means the
    // user wants to see the operation again.
    if (FWatchingRestore && event->type() == QEvent::WindowStateChange && watched != this) {
        auto* window = qobject_cast<QWidget*>(watched);
        if (window && window->isWindow() && window->isVisible() && !(window->windowState() & Qt::WindowMinimized))
            Restore();
    }
    // The event is passed on to the base class, so watching does not hold back events from other
    // objects.
    return QDialog::eventFilter(watched, event);
}

// Removes only the minimised flag, so a window that was maximised before comes back maximised.
void TfrmWait::RestoreApplication() {
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && (window->windowState() & Qt::WindowMinimized))
            window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
}
