#pragma once

// The project's command log as its viewer reads it: the entries of the log table (LogT of the
// support database, written by TDM::KeepLog) with the four TAB-separated parts of their options
// split apart, the cascading user, category and command filters, notes, and deleting and
// clearing entries. Undo and re-run act on the entries read here (CommandUndo, CommandRerun).
//
// An entry's stored options: user name, TAB, note, TAB, text, TAB, details; the details keep
// their own TABs as U+0000, so that the four parts stay four.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <vector>

class TDM;
class TDataSet;

namespace teamwork {

// One entry of the log.
struct LogEntry {
    int sessionNo = 0;
    QDateTime date;
    QString code;     // as stored, without padding
    QString user;     // part 1
    QString note;     // part 2
    QString text;     // part 3: "<B>Label: </B>value" lines
    QString details;  // part 4 with its TABs restored
    QString stored;   // the options exactly as stored, which tell this entry from its neighbours
    QByteArray bookmark;  // where it was read in the log table

    QString dateText() const;
    // The command's text and category label (LogFrm::LogName).
    QString command() const;
    QString category() const;
    // The code, a TAB and the details: what undo and re-run read, split into TAB tokens.
    QString codeAndDetails() const { return code + u'\t' + details; }
};

// The project's switches of the categories that are logged (section "OPTIONS" of the open
// project's options file: "Log Project", "Log Variables", "Log Cases", "Log Codebook",
// "Log Analysis", "Log Coding", each on unless set off) into DataM::LogString; access entries
// (opening, closing) are always logged.
void ReadLogSwitches();

// Splits stored options into the four parts (missing parts empty, U+0000 in the details made
// TAB again) and puts them back together.
LogEntry EntryOfOptions(const QString& options);
QString OptionsOfEntry(const LogEntry& entry);

// The three lists of the filter panel; an empty choice (shown as "<all>") lets every entry
// through.
inline const QString kAll = QStringLiteral("<all>");
struct LogFilter {
    QString user;      // compared exactly
    QString category;  // compared exactly
    QString text;      // the command's text, compared without regard to case
};

class TCommandLog {
public:
    // The log of the project open in dm, as the current user with the given rights string sees
    // it. The log table is looked up in dm at each use, since compaction reopens it.
    TCommandLog(TDM& dm, QString currentUser, QString rights);

    // Reads every entry the user may see: all with right 12, else only the user's own.
    void Fill();
    // The same in parts, for a window that shows a long log before it is read to its end:
    // BeginFill forgets what was read, each FillMore reads up to count more table rows. True
    // once the last row was read.
    void BeginFill();
    bool FillMore(int count);
    bool Filled() const { return filled_; }
    const std::vector<LogEntry>& Entries() const { return entries_; }
    const LogEntry& Entry(int row) const { return entries_.at(size_t(row)); }
    int Count() const { return int(entries_.size()); }
    // Sorted without duplicates, over every entry read.
    QStringList Users() const;
    QStringList Categories() const;
    QStringList Texts() const;
    // Whether the user list is offered at all (the administrator only).
    bool ShowsUsers() const;

    // The rows (indexes into Entries) the filter lets through, in log order. Level 1 applies the
    // user only, 2 the user and the category, 3 all three.
    std::vector<int> Apply(const LogFilter& filter, int level = 3) const;
    // The categories and texts of some rows, sorted without duplicates (the cascade's lists).
    QStringList CategoriesOf(const std::vector<int>& rows) const;
    QStringList TextsOf(const std::vector<int>& rows) const;

    // Makes the log-table row of an entry the table's current row: the same session, date, code
    // and stored options. False when it is gone.
    bool Locate(int row);
    // Stores a note with an entry. False, changing nothing, when its table row is gone.
    bool SaveNote(int row, const QString& note);
    // Marks an entry as reverted: its code's first letter becomes "U", in the table and here.
    bool MarkReverted(int row);

    // Whether undo and re-run are offered for an entry.
    bool UndoEnabled(int row) const;
    bool RerunEnabled(int row) const;

    // Deleting entries, for the administrator only (others are told and nothing changes).
    // Ctrl+Delete: one entry unless it is an access entry; Shift+Delete: one entry; both: every
    // entry read except the access entries. The database is compacted afterwards. Returns the
    // number of entries deleted.
    enum class DeleteKeys { Ctrl, Shift, CtrlShift };
    int Delete(DeleteKeys keys, int row);
    // Empties the log after asking, for the administrator only. True when it was emptied.
    bool Clear();

private:
    TDataSet* table() const;
    bool locate(const LogEntry& entry);
    void compact();
    bool administrator(const QString& refusal) const;

    TDM& dm_;
    QString user_, rights_;
    std::vector<LogEntry> entries_;
    QByteArray after_;  // the last table row read by FillMore
    bool filled_ = false;
};

}  // namespace teamwork
