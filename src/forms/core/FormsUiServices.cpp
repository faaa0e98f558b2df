/*
 * Answers the program's requests for user interaction with real windows. Questions and errors run
 * modally and hand back a result code, while the gauge and the notice go to shared windows fetched
 * from their own modules. The wait window is different: the caller owns the returned object, and
 * its lifetime is that of the dialog inside it.
 */
#include "forms/core/FormsUiServices.h"

#include <memory>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>

#include "core/KMiscShell.h"
#include "forms/core/CustomMessageFrm.h"
#include "forms/core/FlashFrm.h"
#include "forms/core/KMiscForms.h"
#include "forms/core/ProgressFrm.h"
#include "forms/core/WaitDlgFrm.h"

namespace {

// Picks the parent for the dialogs here. The result can be null, when there is neither a main
// window nor an active one; the dialog then has no parent.
QWidget* mainWindow() {
    if (QWidget* main = KMisc::MainForm()) return main;
    return QApplication::activeWindow();
}

// The "Wait!" window of one outside program's run; OK only closes it once the program ended.
class FormsWaitWindow final : public UiServices::WaitWindow {
public:
    // The lambda reads ShellExecRunning each time the dialog calls it, so the dialog sees the
    // current state and not the one at construction.
    explicit FormsWaitWindow(const QString& message)
        : dialog_(std::make_unique<TWaitDlg>([] { return KMisc::ShellExecRunning; }, mainWindow())) {
        dialog_->Label1->setText(message);
        WaitDlgFrm::WaitDlg = dialog_.get();
    }
    // The body runs before dialog_ is destroyed, so the global pointer is cleared while the window
    // still exists.
    ~FormsWaitWindow() override { WaitDlgFrm::WaitDlg = nullptr; }
    // Qt still reports a minimized window as visible, hence the second test.
    bool isShown() const override { return dialog_->isVisible() && !dialog_->isMinimized(); }
    void show() override {
        // While the user works in another program, the window waits for the next chance.
        if (!QApplication::activeWindow()) return;
        dialog_->show();
        dialog_->raise();
    }

private:
    std::unique_ptr<TWaitDlg> dialog_;
};

}  // namespace

int FormsUiServices::messageDlg(const QString& message, const QString& caption, bool yesNo) {
    TCustomMessageDlg dialog(mainWindow());
    return dialog.Execute(message, caption, yesNo);
}

int FormsUiServices::yesNoCancel(const QString& message, const QString& caption) {
    const auto answer = QMessageBox::question(mainWindow(), caption.isEmpty() ? QStringLiteral("Confirm") : caption,
                                              message, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                                              QMessageBox::Yes);
    // Anything but Yes or No becomes mrCancel, which includes leaving the box with Escape.
    return answer == QMessageBox::Yes ? mrYes : answer == QMessageBox::No ? mrNo : mrCancel;
}

void FormsUiServices::errorBox(const QString& message) {
    QApplication::beep();
    QMessageBox::critical(mainWindow(), QStringLiteral("Error"), message, QMessageBox::Ok);
}

void FormsUiServices::plainMessage(const QString& message) {
    QMessageBox::information(mainWindow(), QString(), message, QMessageBox::Ok);
}

void FormsUiServices::updateGauge(const GaugeUpdate& update) {
    // The one progress window every long operation shares, made at its first use.
    TProgressDlg* gauge = ProgressFrm::ProgressDlg();
    gauge->Apply(update);
}

void FormsUiServices::processEvents() {
    // Pending events are handled inside this call, so slots may run before it returns; a long
    // operation must be ready for that.
    QCoreApplication::processEvents();
}

void FormsUiServices::flash(const QString& text, int durationMs) {
    // The notice panel, made at its first use and kept.
    TFlashDlg* notice = FlashFrm::FlashDlg();
    notice->Execute(text, durationMs);
}

Qt::KeyboardModifiers FormsUiServices::keyboardModifiers() {
    // Asks the system for the keys held now. QGuiApplication::keyboardModifiers would give the
    // state of the last event handled, which can be stale during a long operation.
    return QGuiApplication::queryKeyboardModifiers();
}

std::unique_ptr<UiServices::WaitWindow> FormsUiServices::waitWindow(const QString& message) {
    return std::make_unique<FormsWaitWindow>(message);
}
