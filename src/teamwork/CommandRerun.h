#pragma once

// Running a logged analysis again: the entry's text, one option per line with its bold marks
// removed, goes into LogFrm::LogOptionList, and the window registered for the entry's code
// reopens with those options (its LoadLogOptions). The list is emptied again afterwards.

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>

namespace teamwork {

struct LogEntry;

class RerunDispatch {
public:
    // The window that re-runs entries of a code.
    void Register(const QString& code, std::function<void()> loadLogOptions);
    bool Registered(const QString& code) const { return windows_.contains(code); }
    QStringList Codes() const;

    // The option lines of an entry's text: "<B>" and "</B>" removed, one line per option.
    static QStringList OptionLines(const QString& text);
    // The message for a code nothing re-runs: Call back of "<text>" not available yet!
    static QString NotAvailable(const QString& code);

    // Re-runs the entry; false, after telling the user, when no window re-runs its code.
    bool Rerun(const LogEntry& entry) const;

private:
    QHash<QString, std::function<void()>> windows_;
};

}  // namespace teamwork
