#pragma once

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>

#include <memory>

class QEvent;
class QHideEvent;
class QLabel;
class QObject;
class QProgressBar;
class QPushButton;
class QShowEvent;
class QTimer;

// The database engine's progress window for one long operation (copy, import, restructure,
// compaction, repair). It is created hidden; Show arms a half-second timer and the window
// appears only if the operation is then still at most half done, so quick operations never
// flash a window. While it is on screen the program's other windows are disabled, so the
// operation's event pumping lets through nothing but Abort and Background Mode.
class TfrmWait : public QDialog {
    Q_OBJECT
public:
    explicit TfrmWait(QWidget* owner = nullptr);
    ~TfrmWait() override;

    QLabel* lMessage;
    QProgressBar* pb;
    QPushButton* btnCancel;
    QPushButton* btnBgMode;
    QTimer* ShowTimer;

    // Starts waiting with a message: clears Abort, arms the timer. Nothing appears yet.
    void Show(const QString& Text);
    // The timer's tick: shows the window unless it was closed or the bar passed 50.
    void ShowFormOnTimer();
    void btnCancelClick();
    void btnBgModeClick();
    // The program came back from Background Mode: wait again with the same message.
    void Restore();
    // The operation ended: hides the window, brings the program back from Background Mode
    // and closes the window.
    void Close();

    bool IsShown() const { return FIsShown; }
    bool IsClosed() const { return FIsClosed; }
    // True once the user pressed Abort (Escape presses it too).
    bool Terminated() const { return FTerminated; }

    // Escape and the window system's close request mean Abort, not "close the window": the
    // operation decides how to stop and then closes the window itself.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormShow();
    void FormHide();
    void WatchRestore(bool Watch);
    static void RestoreApplication();

    // The windows disabled while the dialog is shown, and the window that was active before.
    QList<QPointer<QWidget>> EWindowList;
    QPointer<QWidget> EActiveWindow;
    bool FWatchingRestore = false;
    bool FIsShown = false;
    bool FIsClosed = false;
    bool FTerminated = false;
};
