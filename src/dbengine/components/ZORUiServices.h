#pragma once

// What the engine's components need from the user: a database password, whether to repair or
// convert a file, a message, and the progress window of long operations (copy, import,
// restructure, compaction, repair) with its Abort button. The engine links without widgets: the
// windows install the real services at start-up, tests install scripted ones.

#include <QString>

#include <memory>

// One long operation's progress window. It is created hidden and appears only when the
// operation is still at most half done after half a second.
class ZORWaitWindow {
public:
    virtual ~ZORWaitWindow();
    // Moves the bar (0 to 100) and lets pending window events run, so Abort can be seen.
    virtual void setProgress(int percent) = 0;
    // Shows the window at once (the repair does this at its start and at every report).
    virtual void makeVisible() = 0;
    // True once the user pressed Abort.
    virtual bool terminated() const = 0;
    virtual void close() = 0;
};

class ZORUiServices {
public:
    virtual ~ZORUiServices();
    // Asks for the password of the named database. True with the typed text in `password` when
    // the user pressed OK; false leaves `password` as it was.
    virtual bool askPassword(const QString& databaseName, QString& password) = 0;
    // A question with Yes and No; true for Yes.
    virtual bool confirm(const QString& message) = 0;
    // An information box with OK.
    virtual void information(const QString& message) = 0;
    // A warning box with OK.
    virtual void warning(const QString& message) = 0;
    // Creates the progress window for one operation, with its first message and the bar at 0.
    virtual std::unique_ptr<ZORWaitWindow> showWait(const QString& message) = 0;
};

// The installed services; a silent stand-in (no password, No to every question, a wait window
// that is never shown and never aborted) until one is installed.
ZORUiServices& ZORUi();
// Installs services (not owned); nullptr puts the silent stand-in back. Process-wide on purpose:
// the engine's questions reach the one user through the one set of windows made in main.
void InstallZORUiServices(ZORUiServices* services);
