#pragma once

#include <QtCore/qnamespace.h>
#include <QString>

#include <memory>

// Everything the logic below the windows needs from the user: messages, yes/no questions, the
// progress gauge with its Stop button, short notices and the keyboard state. The windows install
// the real implementation at start-up; tests install a scripted one, so that every command that
// asks something runs headless.
class UiServices {
public:
    // Modal results as the message window returns them.
    enum ModalResult { mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };

    // One update of the progress window, already decided by KMisc::SetGaugeDlg.
    struct GaugeUpdate {
        bool visible = false;   // false: empty the label and close the window
        QString message;        // the label text
        int position = 0;       // the bar, 0 to 100
        bool showStop = false;  // whether the Stop button is shown
    };

    virtual ~UiServices();

    // Shows a message modally; returns mrYes or mrNo when yesNo is set, mrOk otherwise.
    virtual int messageDlg(const QString& message, const QString& caption, bool yesNo) = 0;
    // A question that may also be called off: mrYes, mrNo or mrCancel. Without a Cancel button
    // of its own it is a yes/no question.
    virtual int yesNoCancel(const QString& message, const QString& caption) { return messageDlg(message, caption, true); }
    // An error message box with a single OK button, after the default beep.
    virtual void errorBox(const QString& message) = 0;
    // A plain message box, used where the program's own message window may not be available.
    virtual void plainMessage(const QString& message) = 0;
    virtual void updateGauge(const GaugeUpdate& update) = 0;
    // Lets pending window events run, so that a long operation stays responsive and sees Stop.
    virtual void processEvents() = 0;
    // A transient notice that hides itself after durationMs.
    virtual void flash(const QString& text, int durationMs) = 0;
    virtual Qt::KeyboardModifiers keyboardModifiers() = 0;

    // The window that tells the user an outside program is running (KMisc::ShellExec3). It
    // is shown only when asked, and goes away with the object.
    class WaitWindow {
    public:
        virtual ~WaitWindow();
        virtual bool isShown() const = 0;
        // Shows it, unless the program is not the active one.
        virtual void show() = 0;
    };
    // A wait window with the message; none where nothing can be shown.
    virtual std::unique_ptr<WaitWindow> waitWindow(const QString& message);
};

// The installed services; a silent stand-in (OK and No to everything) until one is installed.
UiServices& Ui();
// Installs services (not owned); nullptr puts the silent stand-in back. Process-wide on purpose:
// every layer's messages go to the one user through the one set of windows made in main.
void InstallUiServices(UiServices* services);
