/*
 * Reads the log table into a list in memory, answers filter queries from that list, and writes
 * notes, reverted marks and deletions back to the table. Rows are addressed by their index in the
 * list; before a single entry is changed or deleted, Locate turns its index into the table's
 * current row by comparing the stored values. The list is empty until Fill, or BeginFill followed
 * by FillMore calls, has run. After a successful edit the copy in memory is brought in line with
 * the table, because the next lookup compares against it.
 */
#include "teamwork/CommandLog.h"

#include "core/DataM.h"
#include "core/KMiscMessages.h"
#include "core/KMiscOptions.h"
#include "mainwindow/MainRights.h"
#include "platform/dataset/DataSet.h"
#include "platform/dataset/Fields.h"
#include "teamwork/LogCodes.h"

#include <QHash>

#include <algorithm>
#include <limits>
#include <set>

namespace teamwork {

namespace {

const QString kSessionNo = QStringLiteral("SessionNo");
const QString kLogDate = QStringLiteral("LogDate");
const QString kCommand = QStringLiteral("Command");
const QString kOptions = QStringLiteral("Options");

constexpr int kRightAdministrator = 1;
constexpr int kRightOtherUsersEntries = 12;

// The set has already dropped duplicates and sorted by character code, so capitals come before
// small letters: "Zoe" stands before "adam".
QStringList SortedOnce(const std::set<QString>& values) {
    return QStringList(values.begin(), values.end());
}

// Trimmed just as FillMore trims the code it keeps, so that a padded column value still equals
// LogEntry::code.
QString StoredCode(const TDataSet& table) {
    return table.FieldByName(kCommand)->AsString().trimmed();
}

}  // namespace

// The order of the keys fixes the slots: "Log Project" goes to slot 2 and so on up to "Log Coding"
// in slot 7. Slot 1 is set without reading an option, so reordering the keys would switch the
// wrong categories.
void ReadLogSwitches() {
    static const char* const keys[] = {"Log Project", "Log Variables", "Log Cases", "Log Codebook", "Log Analysis",
                                       "Log Coding"};
    DataM::LogString[1] = true;
    for (int i = 0; i < 6; ++i)
        DataM::LogString[size_t(i) + 2] =
            KMisc::GetLpjOption(QStringLiteral("OPTIONS"), QString::fromLatin1(keys[i]), true);
}

QString LogEntry::dateText() const {
    return date.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

QString LogEntry::command() const {
    return LogFrm::LogName(code);
}

QString LogEntry::category() const {
    return LogFrm::LogCategory(code);
}

// For example, "Ann", TAB, TAB, "Text", TAB, "A", U+0000, "B" gives user "Ann", an empty note,
// text "Text" and details "A", TAB, "B". Parts beyond the end of a short string come back empty,
// so no length check is needed.
LogEntry EntryOfOptions(const QString& options) {
    LogEntry e;
    const QStringList parts = options.split(u'\t');
    e.user = parts.value(0);
    e.note = parts.value(1);
    e.text = parts.value(2);
    // A writer that left a TAB in the details made more than four parts: they all belong to
    // the details.
    e.details = parts.size() > 3 ? QStringList(parts.mid(3)).join(u'\t') : QString();
    e.details.replace(QChar(u'\0'), QChar(u'\t'));
    e.stored = options;
    return e;
}

// Details that were stored with real TABs come out with U+0000 instead, so the result can differ
// from entry.stored even when nothing was edited.
QString OptionsOfEntry(const LogEntry& entry) {
    QString details = entry.details;
    details.replace(QChar(u'\t'), QChar(u'\0'));
    return entry.user + u'\t' + entry.note + u'\t' + entry.text + u'\t' + details;
}

TCommandLog::TCommandLog(TDM& dm, QString currentUser, QString rights)
    : dm_(dm), user_(std::move(currentUser)), rights_(std::move(rights)) {}

// Returns null when the project has no log table, which callers must check; a closed table is
// opened on the way.
TDataSet* TCommandLog::table() const {
    TDataSet* t = dm_.LogTable;
    if (!t) return nullptr;
    if (!t->Active()) t->Open();
    return t;
}

void TCommandLog::Fill() {
    BeginFill();
    FillMore(std::numeric_limits<int>::max());
}

void TCommandLog::BeginFill() {
    entries_.clear();
    after_.clear();
    filled_ = false;
}

// The count limits table rows, not entries: with 100 rows of which 30 are the user's own, the list
// grows by 30 only. After the last row, further calls return true without reading until BeginFill
// resets the state.
bool TCommandLog::FillMore(int count) {
    if (filled_) return true;
    TDataSet* t = table();
    // Having no table counts as read to the end, so a caller that repeats until true stops.
    if (!t) return filled_ = true;
    const bool everyone = MainUnit::HasRight(rights_, kRightOtherUsersEntries);
    t->SetFiltered(false);
    TField* session = t->FieldByName(kSessionNo);
    TField* date = t->FieldByName(kLogDate);
    TField* command = t->FieldByName(kCommand);
    TField* options = t->FieldByName(kOptions);
    // Read as a view reads its rows: the current row stays and no scroll events are raised.
    filled_ = t->ReadRecords(after_, count, [&](const TBookmark& bookmark) {
        // Recorded before the user check, so that the next part also resumes behind rows that were
        // skipped.
        after_ = bookmark;
        LogEntry e = EntryOfOptions(options->AsString());
        if (!everyone && e.user != user_) return true;
        e.sessionNo = session->AsInteger();
        e.date = date->AsDateTime();
        e.code = command->AsString().trimmed();
        e.bookmark = bookmark;
        entries_.push_back(std::move(e));
        return true;
    });
    return filled_;
}

// Covers the entries read so far; during a partial fill the list can still grow.
QStringList TCommandLog::Users() const {
    std::set<QString> s;
    for (const LogEntry& e : entries_) s.insert(e.user);
    return SortedOnce(s);
}

QStringList TCommandLog::Categories() const {
    std::vector<int> all(entries_.size());
    for (size_t i = 0; i < all.size(); ++i) all[i] = int(i);
    return CategoriesOf(all);
}

QStringList TCommandLog::Texts() const {
    std::vector<int> all(entries_.size());
    for (size_t i = 0; i < all.size(); ++i) all[i] = int(i);
    return TextsOf(all);
}

bool TCommandLog::ShowsUsers() const {
    return MainUnit::HasRight(rights_, kRightAdministrator);
}

// Conditions above the given level are ignored even when the filter holds a value for them: level
// 2 with a text chosen still narrows by user and category only.
std::vector<int> TCommandLog::Apply(const LogFilter& filter, int level) const {
    const bool byUser = !filter.user.isEmpty() && filter.user != kAll;
    const bool byCategory = level >= 2 && !filter.category.isEmpty() && filter.category != kAll;
    const bool byText = level >= 3 && !filter.text.isEmpty() && filter.text != kAll;
    std::vector<int> rows;
    rows.reserve(entries_.size());
    // The category and the text follow from the code; each code is looked up once.
    QHash<QString, bool> codeMatches;
    for (size_t i = 0; i < entries_.size(); ++i) {
        const LogEntry& e = entries_[i];
        if (byUser && e.user != filter.user) continue;
        if (byCategory || byText) {
            auto it = codeMatches.constFind(e.code);
            if (it == codeMatches.constEnd()) {
                QString label;
                // One lookup yields both values: the text as the result and the category through
                // label.
                const QString text = LogFrm::LogName(e.code, &label);
                const bool ok = (!byCategory || label == filter.category) &&
                                (!byText || text.compare(filter.text, Qt::CaseInsensitive) == 0);
                it = codeMatches.insert(e.code, ok);
            }
            if (!*it) continue;
        }
        rows.push_back(int(i));
    }
    return rows;
}

// Codes are gathered first, so a thousand rows sharing five codes cost five category lookups. An
// index outside the list throws, as at() checks it.
QStringList TCommandLog::CategoriesOf(const std::vector<int>& rows) const {
    std::set<QString> codes, s;
    for (int r : rows) codes.insert(entries_.at(size_t(r)).code);
    for (const QString& c : codes) s.insert(LogFrm::LogCategory(c));
    return SortedOnce(s);
}

QStringList TCommandLog::TextsOf(const std::vector<int>& rows) const {
    std::set<QString> codes, s;
    for (int r : rows) codes.insert(entries_.at(size_t(r)).code);
    // Entries without a code offer no command text to choose, though their category is still
    // listed by CategoriesOf.
    for (const QString& c : codes)
        if (!c.isEmpty()) s.insert(LogFrm::LogName(c));
    return SortedOnce(s);
}

// On success the table is left standing on the entry's row, which is what the edits and the
// deletion that follow work on.
bool TCommandLog::locate(const LogEntry& entry) {
    TDataSet* t = table();
    if (!t) return false;
    // Dates are kept to the second or finer, and two entries of one session may share one: the
    // code and the stored options tell them apart, so that nothing acts on a neighbour.
    t->SetFiltered(false);
    // The field objects read whichever row is current, so they are fetched once and serve for the
    // bookmark check and the whole walk.
    TField* session = t->FieldByName(kSessionNo);
    TField* date = t->FieldByName(kLogDate);
    TField* options = t->FieldByName(kOptions);
    auto same = [&] {
        return session->AsInteger() == entry.sessionNo && date->AsDateTime() == entry.date &&
               StoredCode(*t) == entry.code && options->AsString() == entry.stored;
    };
    // Straight to where the entry was read; the walk below finds it when that row moved.
    if (!entry.bookmark.isEmpty()) {
        try {
            if (t->BookmarkValid(entry.bookmark)) {
                t->GotoBookmark(entry.bookmark);
                // The values are compared even for a valid bookmark, since it may lead to a row
                // that no longer holds this entry.
                if (same()) return true;
            }
        } catch (const std::exception&) {
            // A stale bookmark: the walk below finds the entry.
        }
    }
    for (t->First(); !t->Eof(); t->Next()) {
        if (session->AsInteger() != entry.sessionNo || date->AsDateTime() != entry.date) continue;
        if (StoredCode(*t) == entry.code && options->AsString() == entry.stored) return true;
    }
    return false;
}

// Turns a bad index or a database error into false, so callers handle one kind of failure.
bool TCommandLog::Locate(int row) {
    if (row < 0 || row >= Count()) return false;
    try {
        return locate(entries_[size_t(row)]);
    } catch (const std::exception&) {
        return false;
    }
}

bool TCommandLog::SaveNote(int row, const QString& note) {
    if (row < 0 || row >= Count()) return false;
    LogEntry& e = entries_[size_t(row)];
    if (e.note == note) return true;
    TDataSet* t = table();
    if (!t || !Locate(row)) return false;
    // The edit is made on a copy, so a failed Post leaves the entry in the list as it was.
    LogEntry changed = e;
    changed.note = note;
    // A note is one part of the four: its TABs would split it.
    changed.note.replace(u'\t', u' ');
    const QString stored = OptionsOfEntry(changed);
    try {
        t->Edit();
        t->FieldByName(kOptions)->SetAsString(stored);
        t->Post();
    } catch (const std::exception&) {
        t->Cancel();
        return false;
    }
    // Without the new options here, the next Locate would compare the old ones and no longer find
    // the row.
    changed.stored = stored;
    e = changed;
    return true;
}

bool TCommandLog::MarkReverted(int row) {
    if (row < 0 || row >= Count()) return false;
    LogEntry& e = entries_[size_t(row)];
    TDataSet* t = table();
    if (!t || !Locate(row)) return false;
    const QString code = LogFrm::RevertedCode(e.code);
    try {
        t->Edit();
        t->FieldByName(kCommand)->SetAsString(code);
        t->Post();
    } catch (const std::exception&) {
        t->Cancel();
        return false;
    }
    // Changed only after Post succeeded; Locate compares the code too, so the list and the table
    // must agree.
    e.code = code;
    return true;
}

// An index outside the list, such as -1, gives false rather than an error.
bool TCommandLog::UndoEnabled(int row) const {
    return row >= 0 && row < Count() && LogFrm::IsUndoable(entries_[size_t(row)].code);
}

bool TCommandLog::RerunEnabled(int row) const {
    return row >= 0 && row < Count() && LogFrm::IsRerunnable(entries_[size_t(row)].code);
}

// Tells the user why the action is refused, unlike ShowsUsers, which tests the same right
// silently.
bool TCommandLog::administrator(const QString& refusal) const {
    if (MainUnit::HasRight(rights_, kRightAdministrator)) return true;
    KMisc::hvShowMessage(refusal);
    return false;
}

void TCommandLog::compact() {
    // The engine compacts a closed database only; the data module opens it again with its tables.
    try {
        dm_.closeSup();
        dm_.compactSup();
    } catch (const std::exception&) {
        // Clean-up only: it must not hide the outcome already on its way to the caller.
    }
    // Stands outside the try block so that the database is opened again even when closing or
    // compacting failed.
    dm_.openSupDb();
}

int TCommandLog::Delete(DeleteKeys keys, int row) {
    if (!administrator(QStringLiteral("Only the administrator may delete log entries.")))
        return 0;
    TDataSet* t = table();
    if (!t) return 0;
    int deleted = 0;
    try {
        if (keys == DeleteKeys::CtrlShift) {
            // One pass over the table: the entries read, other than opening and closing.
            std::set<std::pair<int, QString>> doomed;
            std::vector<bool> gone(entries_.size(), false);
            for (size_t i = 0; i < entries_.size(); ++i)
                if (entries_[i].category() != QStringLiteral("Access"))
                    doomed.insert({entries_[i].sessionNo, entries_[i].stored});
            t->SetFiltered(false);
            TField* session = t->FieldByName(kSessionNo);
            TField* options = t->FieldByName(kOptions);
            t->First();
            while (!t->Eof()) {
                // The category is tested again because the key holds only session and options: an
                // access row sharing both with a doomed entry must stay.
                if (LogFrm::LogCategory(StoredCode(*t)) != QStringLiteral("Access") &&
                    doomed.count({session->AsInteger(), options->AsString()})) {
                    // No Next here: deleting makes the following row current, and a further step
                    // would skip it.
                    t->Delete();
                    ++deleted;
                } else {
                    t->Next();
                }
            }
            std::vector<LogEntry> kept;
            for (LogEntry& e : entries_)
                if (e.category() == QStringLiteral("Access")) kept.push_back(std::move(e));
            entries_ = std::move(kept);
        } else {
            if (row < 0 || row >= Count()) return 0;
            // Only Ctrl spares access entries; with Shift they are deleted like others.
            if (keys == DeleteKeys::Ctrl && entries_[size_t(row)].category() == QStringLiteral("Access")) return 0;
            if (!Locate(row)) return 0;
            t->Delete();
            entries_.erase(entries_.begin() + row);
            deleted = 1;
        }
    } catch (const std::exception&) {
        // Failures while deleting are swallowed: what was deleted stays deleted, and the list
        // is read again below.
    }
    if (deleted > 0) {
        compact();
        // Reading again takes fresh bookmarks from the reopened table. Row indexes held from
        // before the call no longer apply.
        Fill();
    }
    return deleted;
}

// The right is checked before the question, so others see the refusal only; a declined question
// leaves the log untouched.
bool TCommandLog::Clear() {
    if (!administrator(QStringLiteral("Only the administrator may delete log entries."))) return false;
    if (!KMisc::Confirmer(QStringLiteral("Are you sur you want to delete all log entries?"))) return false;
    try {
        if (dm_.LogTable) dm_.LogTable->Close();
        if (dm_.DB1.tableExists(Sup::kLog)) dm_.DB1.deleteTable(Sup::kLog);
    } catch (const std::exception&) {
        // Clean-up only: it must not hide the outcome already on its way to the caller.
    }
    dm_.LogTable = nullptr;
    dm_.CreateLogTable();
    entries_.clear();
    Fill();
    return dm_.LogTable != nullptr;
}

}  // namespace teamwork
