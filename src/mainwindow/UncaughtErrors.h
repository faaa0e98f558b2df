#pragma once

// Errors no command caught: the program shows them and goes on, so that one failed click never
// ends a session with unsaved work. A clipboard another program holds is no error of ours: it is
// dropped without a word.

#include <QString>

#include <functional>

namespace MainUnit {

// Whether an uncaught error with this message is shown (false for clipboard errors).
bool ShowsUncaughtError(const QString& message);

// Runs deliver; an error it throws is handed to report when it is shown, and an error raised while
// reporting is swallowed. Returns deliver's answer, or false after an error.
bool RunGuarded(const std::function<bool()>& deliver, const std::function<void(const QString&)>& report);

}  // namespace MainUnit
