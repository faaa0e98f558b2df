/*
 * Runs an action so that a std::exception ends in a false result and, unless it concerns the
 * clipboard, a message.
 */
#include "mainwindow/UncaughtErrors.h"

#include <exception>

namespace MainUnit {

bool ShowsUncaughtError(const QString& message) {
    return !message.toLower().contains(QStringLiteral("clipboard"));
}

bool RunGuarded(const std::function<bool()>& deliver, const std::function<void(const QString&)>& report) {
    try {
        // Anything thrown that is not a std::exception passes through to the caller.
        return deliver();
    } catch (const std::exception& e) {
        const QString message = QString::fromUtf8(e.what());
        if (!report || !ShowsUncaughtError(message)) return false;
        try {
            report(message);
        } catch (const std::exception&) {
            // The message box itself failed: there is nobody left to tell.
        }
        return false;
    }
}

}  // namespace MainUnit
