#pragma once

// Finding and closing the report viewer, a separate program that shows the report pages from
// the same support database. Commands that write or copy the support database ask it to close
// first. No viewer is shipped on this platform: the probe finds none unless one is installed.

#include <QString>

#include <functional>

namespace KMisc {

// Whether a top-level window of that class runs, as the installed probe tells; false without
// one.
bool isApplicationRunning(const QString& windowClass);
// The report viewer's window: class "TPageholdM".
bool IsPageholdRunning();
// Asks a running report viewer to close; nothing when none runs.
void ClosePagehold();
// Before a command that writes the support database: false at once when no viewer runs;
// otherwise the user is asked to close it, and true (after "Failed!") when it still runs 250 ms
// later. The caller abandons its command when the result is true.
bool IsStillPageholdRunning();

// The probe and the close request of a viewer (window class -> running); tests install theirs.
extern std::function<bool(const QString& windowClass)> WindowClassProbe;
extern std::function<void(const QString& windowClass)> PostCloseMessage;

}  // namespace KMisc
