#pragma once

// Changes of case variables that either happen whole or not at all, and can be taken back.
//
// A transformation first computes every value it will write, touching nothing; then the table
// is rewritten beside itself once, new fields and values together, and swapped in. A run the
// user stops, or one that fails, therefore leaves every case as it was, and a finished one has
// changed every case it meant to change. Before the swap, the table's files (and the variable
// structure and value labels that describe them) are copied aside, so that the last change can
// be undone by putting them back.

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <map>

class TAdsTable;
class TDM;

namespace CaseTableChange {

// The values one record receives, by field name. An invalid QVariant empties the field; a
// QString, a number, a QDate, a QDateTime or (for documents) a QByteArray is stored by the
// field's own type: a number is rounded half to even for an integer field, and a value the
// field cannot hold empties it.
using TRecordValues = QHash<QString, QVariant>;

struct TChange {
    // Field lists as TAdsTable::Restructure takes them; all empty: the structure stays.
    QString addList, dropList, changeList;
    // By physical record number.
    std::map<quint32, TRecordValues> values;
};

// Thrown through the table rewrite when the user stops it; nothing is changed then.
struct EStopped {};

// Applies the change in one swap of the table files. progress gets the percentage of records
// written and returns false to stop. Returns false when nothing was changed (stopped, or the
// rewrite failed: error says why, empty when stopped); the case table is open again either way.
bool Apply(TDM& dm, const TChange& change, const std::function<bool(int)>& progress = {},
           QString* error = nullptr);

class TUndoSnapshot;

// A pass over every case, whatever the user's filter: the filter is off while the guard lives, and
// afterwards the filter and the record the table was on come back, also when the pass throws.
class TAllCasesPass {
public:
    explicit TAllCasesPass(TAdsTable& table);
    ~TAllCasesPass();
    TAllCasesPass(const TAllCasesPass&) = delete;
    TAllCasesPass& operator=(const TAllCasesPass&) = delete;

private:
    TAdsTable& table_;
    bool filtered_;
    quint32 current_;
};

// How a change carried out by ApplyWithUndo went.
enum class TApplied { Done, Stopped, Failed };

// Every transformation's way of carrying out its change: the undo copy taken first (when undo is
// given, described by what), the change applied under the progress window, and the copy dropped
// again when the change did not happen. What went wrong is told to the user; a stop is not.
TApplied ApplyWithUndo(TDM& dm, const TChange& change, const std::function<bool(int)>& progress,
                       TUndoSnapshot* undo, const QString& what);

// Replaces the value labels of a variable (and its link to borrowed labels) by one label per
// text, the codes counting from 1; an empty list only removes them. The labels and the structure
// are saved; false (after telling the user) when they cannot be written.
bool SetCodeLabels(const QString& variable, const QStringList& labels);
// The same with label lines as they stand ("value = 'label'").
bool SetLabelLines(const QString& variable, const QStringList& lines);
// A label line, a quote inside the label doubled.
QString LabelLine(const QString& code, const QString& label);

// The case table's files as they were before a change, kept in the working folder.
class TUndoSnapshot {
public:
    TUndoSnapshot();
    ~TUndoSnapshot();
    TUndoSnapshot(const TUndoSnapshot&) = delete;
    TUndoSnapshot& operator=(const TUndoSnapshot&) = delete;

    // Copies the open project's case table (table and memo files), structure and value-label
    // files aside; what is the text the undo command shows. False when a file cannot be copied
    // (the change should then not be made).
    bool Take(TDM& dm, const QString& what);
    // Only for the project the snapshot was taken of: the working folder's files of another
    // project must never be overwritten with it.
    bool Available() const;
    QString What() const { return what_; }
    // Puts the files back (each written beside its original and renamed over it) and reopens
    // the case table. False when no snapshot exists or a file cannot be restored (error says
    // which); the snapshot is dropped after a successful restore.
    bool Restore(TDM& dm, QString* error = nullptr);
    // Forgets the snapshot and deletes its copies.
    void Drop();

private:
    QString folder_;
    QString what_;
    QString project_;  // the project file open when the snapshot was taken
    // Original path -> copy (an empty copy: the file did not exist and is removed on restore).
    std::map<QString, QString> files_;
};

}  // namespace CaseTableChange
