/*
 * Looks up the callback registered for a logged entry's code and passes it the entry's options
 * through the shared LogFrm::LogOptionList, which is filled just before the call.
 */
#include "teamwork/CommandRerun.h"

#include "core/DataM.h"
#include "core/KMiscMessages.h"
#include "teamwork/CommandLog.h"
#include "teamwork/LogCodes.h"

#include <QRegularExpression>

#include <algorithm>

namespace teamwork {

void RerunDispatch::Register(const QString& code, std::function<void()> loadLogOptions) {
    // Registering a code again replaces its earlier callback.
    windows_.insert(code, std::move(loadLogOptions));
}

QStringList RerunDispatch::Codes() const {
    QStringList codes = windows_.keys();
    codes.sort();
    return codes;
}

QStringList RerunDispatch::OptionLines(const QString& text) {
    QString plain = text;
    plain.remove(QStringLiteral("<B>")).remove(QStringLiteral("</B>"));
    // "\r\n" is tried first, so a Windows line break splits once; blank lines are kept.
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    return plain.split(breaks);
}

QString RerunDispatch::NotAvailable(const QString& code) {
    return QStringLiteral("Call back of ") + u'"' + LogFrm::LogName(code) + u'"' + QStringLiteral(" not available yet!");
}

bool RerunDispatch::Rerun(const LogEntry& entry) const {
    const auto it = windows_.constFind(entry.code);
    // Calling an empty std::function would throw, so it counts as unregistered.
    if (it == windows_.constEnd() || !*it) {
        KMisc::hvShowMessage(NotAvailable(entry.code));
        return false;
    }
    LogFrm::LogOptionList = OptionLines(entry.text);
    // The list belongs to this re-run only, whatever the window does with it.
    struct Emptied {
        // Runs even when the callback throws.
        ~Emptied() { LogFrm::LogOptionList.clear(); }
    } emptied;
    (*it)();
    return true;
}

}  // namespace teamwork
