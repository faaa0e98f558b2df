/*
 * Carries out a prepared change of the case table as one rewrite, keeps file copies that can
 * reverse it, and saves the value labels of a variable. In ApplyWithUndo, TUndoSnapshot::Take
 * copies the files first, then Apply hands RestructureCaseTable a callback that fills the
 * rewritten table, and the copies are dropped if Apply returns false. The callback throws EStopped
 * when the user stops; Apply turns both that and a failure into false, and only the failure
 * carries an error text.
 */
#include "statistics/CaseTableChange.h"

#include "core/DataM.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/KMiscOptions.h"
#include "core/KMiscValueLabels.h"
#include "core/KMiscVariables.h"
#include "platform/dbf/AdsTable.h"
#include "platform/dbf/DbfFormat.h"
#include "platform/dbf/DbfTable.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cmath>
#include <exception>

namespace CaseTableChange {

namespace {

using kv::dbf::DbfTable;
using kv::dbf::FieldKind;

// Memo counts as text because it is written with setString; Store excludes it again when cutting
// text to a field's width.
bool IsTextKind(FieldKind k) {
    return k == FieldKind::Char || k == FieldKind::WideChar || k == FieldKind::Varchar ||
           k == FieldKind::Memo;
}
bool IsBytesKind(FieldKind k) {
    return k == FieldKind::BinaryMemo || k == FieldKind::Image || k == FieldKind::Varbinary;
}

// Text and byte fields are emptied with an empty value; the other kinds are set to null.
void Clear(DbfTable& t, int i, FieldKind k) {
    if (IsTextKind(k))
        t.setString(i, QString());
    else if (IsBytesKind(k))
        t.setBytes(i, QByteArray());
    else
        t.setNull(i);
}

// A number or date that does not convert leaves its field null, so the record's other fields are
// still written.
void Store(DbfTable& t, int i, const QVariant& v) {
    const FieldKind k = t.field(i).kind;
    if (!v.isValid() || v.isNull()) {
        Clear(t, i, k);
        return;
    }
    switch (k) {
        case FieldKind::Integer: {
            bool ok = false;
            const double d =
                v.typeId() == QMetaType::QString ? v.toString().trimmed().toDouble(&ok) : v.toDouble(&ok);
            // The range is tested before rounding and is the same on both sides: 2147483647.4 and
            // -2147483648 both become null.
            if (!ok || !std::isfinite(d) || std::fabs(d) > 2147483647.0)
                t.setNull(i);
            else
                t.setInteger(i, qint64(std::nearbyint(d)));
            return;
        }
        case FieldKind::Double: {
            bool ok = false;
            const double d =
                v.typeId() == QMetaType::QString ? v.toString().trimmed().toDouble(&ok) : v.toDouble(&ok);
            if (!ok || !std::isfinite(d))
                t.setNull(i);
            else
                t.setFloat(i, d);
            return;
        }
        // Text is not parsed as a date: only QDate and QDateTime are accepted, and the latter
        // loses its time of day.
        case FieldKind::Date:
            if (v.typeId() == QMetaType::QDate || v.typeId() == QMetaType::QDateTime)
                t.setDate(i, v.toDate());
            else
                t.setNull(i);
            return;
        case FieldKind::DateTime:
            if (v.typeId() == QMetaType::QDateTime)
                t.setDateTime(i, v.toDateTime());
            else if (v.typeId() == QMetaType::QDate)
                t.setDateTime(i, QDateTime(v.toDate(), QTime(0, 0)));
            else
                t.setNull(i);
            return;
        // For text, QVariant::toBool gives false for an empty string, "0" and "false", and true
        // for anything else.
        case FieldKind::Logical:
            t.setBoolean(i, v.toBool());
            return;
        default:
            break;
    }
    if (IsBytesKind(k)) {
        t.setBytes(i, v.typeId() == QMetaType::QByteArray ? v.toByteArray() : v.toString().toUtf8());
        return;
    }
    if (IsTextKind(k)) {
        QString text = v.toString();
        // A fixed-width field keeps what fits; the table cuts, we only avoid surprises there.
        if (k != FieldKind::Memo && t.field(i).length > 0) {
            // The length of a WideChar field is halved to get QString units: a length of 20 leaves
            // room for 10.
            const int width = k == FieldKind::WideChar ? t.field(i).length / 2 : t.field(i).length;
            if (text.size() > width) text.truncate(width);
        }
        t.setString(i, text);
        return;
    }
    t.setNull(i);
}

// The old content stays on disk until the new file is in place: the copy is written beside the
// target, the target is set aside as .~prev, and only then is the copy renamed. If that last
// rename fails, the old file gets its name back.
bool CopyOver(const QString& from, const QString& to, QString* error) {
    const QString tmp = to + QStringLiteral(".~undo");
    // QFile::copy does not overwrite, so a leftover of an earlier run would make it fail; the same
    // goes for the rename to .~prev below.
    QFile::remove(tmp);
    if (!QFile::copy(from, tmp)) {
        if (error) *error = QStringLiteral("Cannot write ") + tmp;
        return false;
    }
    QFile::remove(to + QStringLiteral(".~prev"));
    if (QFileInfo::exists(to) && !QFile::rename(to, to + QStringLiteral(".~prev"))) {
        QFile::remove(tmp);
        if (error) *error = QStringLiteral("Cannot replace ") + to;
        return false;
    }
    if (!QFile::rename(tmp, to)) {
        QFile::rename(to + QStringLiteral(".~prev"), to);
        if (error) *error = QStringLiteral("Cannot replace ") + to;
        return false;
    }
    QFile::remove(to + QStringLiteral(".~prev"));
    return true;
}

}  // namespace

bool Apply(TDM& dm, const TChange& change, const std::function<bool(int)>& progress, QString* error) {
    if (error) error->clear();
    TAdsTable& table = dm.Table1;
    const QString path = table.FileName();
    // 0 stands for no current record, and the jump back at the end is then skipped.
    const quint32 current = table.Active() && !table.Eof() ? table.AdsGetRecordNum() : 0;
    auto writeValues = [&] {
        if (change.values.empty()) return;
        DbfTable t;
        t.open(DbfTable::rewritePath(path));
        const size_t total = change.values.size();
        size_t done = 0;
        // Remembers each field number by name, also the negative one of an unknown name, whose
        // values are skipped.
        QHash<QString, int> fieldNo;
        for (const auto& [record, values] : change.values) {
            // The percentage counts finished records: with 50 records the first reports 0 and the
            // last 98. A stop has to leave as an exception, since a plain return would look like a
            // completed write.
            if (progress && !progress(int(done * 100 / total))) throw EStopped{};
            ++done;
            t.gotoRecord(record);
            // The table has no such record, so nothing may be written to the one it stands on
            // instead.
            if (t.recNo() != record) continue;
            t.edit();
            for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
                auto f = fieldNo.constFind(it.key());
                if (f == fieldNo.constEnd()) f = fieldNo.insert(it.key(), t.fieldNo(it.key()));
                if (f.value() >= 0) Store(t, f.value(), it.value());
            }
            t.post();
        }
        t.close();
    };
    bool ok = true;
    try {
        if (change.addList.isEmpty() && change.dropList.isEmpty() && change.changeList.isEmpty()) {
            // Values only: the same rewrite beside the table, with nothing added.
            dm.RestructureCaseTable(QString(), QString(), QString(), {}, writeValues);
        } else {
            dm.RestructureCaseTable(change.addList, change.dropList, change.changeList, {}, writeValues);
        }
    } catch (const EStopped&) {
        // The error text stays empty here, which is how ApplyWithUndo recognises a stop.
        ok = false;
    } catch (const std::exception& e) {
        ok = false;
        if (error) *error = QString::fromUtf8(e.what());
    }
    if (ok) KMisc::ProjectModified = true;
    if (table.Active() && current != 0) {
        try {
            table.AdsGotoRecord(current);
        } catch (const std::exception&) {
            // The case may be gone from the filter; the first stays current.
        }
    }
    return ok;
}

bool SetLabelLines(const QString& variable, const QStringList& lines) {
    KMisc::VariableInfo* v = KMisc::GetVar(variable);
    if (!v) return false;
    v->LinkToVar = -1;
    v->ValueLabel = lines;
    v->ValueLabel2.Clear();
    // The tag is the text before the first blank, kept with its line's index: "3 = 'High'" gives
    // "3". The index lets a tag find its line in ValueLabel after the sort.
    for (qsizetype i = 0; i < lines.size(); ++i)
        v->ValueLabel2.AddTagged(lines[i].section(u' ', 0, 0), int(i));
    v->ValueLabel2.Sort();
    try {
        KMisc::SaveValueLabels();
        KMisc::SaveStructure();
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
        return false;
    }
    return true;
}

// Code 2 with the label Don't know gives 2 = 'Don''t know'.
QString LabelLine(const QString& code, const QString& label) {
    QString quoted = label;
    quoted.replace(u'\'', QStringLiteral("''"));
    return code + QStringLiteral(" = '") + quoted + u'\'';
}

bool SetCodeLabels(const QString& variable, const QStringList& labels) {
    QStringList lines;
    for (qsizetype i = 0; i < labels.size(); ++i) lines << LabelLine(QString::number(i + 1), labels[i]);
    return SetLabelLines(variable, lines);
}

TUndoSnapshot::TUndoSnapshot() = default;
TUndoSnapshot::~TUndoSnapshot() {
    Drop();
}

// Take sets folder_ only after every copy has succeeded, so a folder name means a complete set.
bool TUndoSnapshot::Available() const {
    return !folder_.isEmpty() && project_ == KMisc::ProjectFile;
}

void TUndoSnapshot::Drop() {
    // QDir with an empty path means the current directory, which would be deleted without this
    // test.
    if (!folder_.isEmpty()) QDir(folder_).removeRecursively();
    folder_.clear();
    what_.clear();
    project_.clear();
    files_.clear();
}

// The previous snapshot goes first, even if the new one then fails, so only one change can be
// undone.
bool TUndoSnapshot::Take(TDM& dm, const QString& what) {
    Drop();
    const QString table = dm.Table1.FileName();
    if (table.isEmpty()) return false;
    const QString base = KMisc::TempPath.isEmpty() ? QFileInfo(table).absolutePath() : KMisc::TempPath;
    const QString folder =
        QDir(base).filePath(QStringLiteral("undo-") + QUuid::createUuid().toString(QUuid::Id128).left(12));
    if (!QDir().mkpath(folder)) return false;
    std::map<QString, QString> files;
    int n = 0;
    for (const QString& original :
         {table, kv::dbf::memoPathFor(table), KMisc::StructureFileName(), KMisc::ValueLabelFileName()}) {
        if (original.isEmpty() || files.count(original)) continue;
        if (!QFileInfo::exists(original)) {
            files[original] = QString();
            continue;
        }
        // Copies are numbered, so files with equal names from different folders cannot collide.
        const QString copy = QDir(folder).filePath(QString::number(++n));
        if (!QFile::copy(original, copy)) {
            QDir(folder).removeRecursively();
            return false;
        }
        files[original] = copy;
    }
    folder_ = folder;
    what_ = what;
    project_ = KMisc::ProjectFile;
    files_ = std::move(files);
    return true;
}

bool TUndoSnapshot::Restore(TDM& dm, QString* error) {
    // A snapshot of another project is deleted here, not merely refused.
    if (!Available()) {
        Drop();
        if (error) *error = QStringLiteral("Nothing to undo");
        return false;
    }
    dm.Table1.Close();
    bool ok = true;
    // The first failure ends the loop but keeps the snapshot, so Restore can be tried again; the
    // table is reopened either way.
    for (const auto& [original, copy] : files_) {
        if (copy.isEmpty()) {
            QFile::remove(original);
            continue;
        }
        if (!CopyOver(copy, original, error)) {
            ok = false;
            break;
        }
    }
    dm.ReopenCaseTable();
    KMisc::ProjectModified = true;
    if (ok) Drop();
    return ok;
}

TAllCasesPass::TAllCasesPass(TAdsTable& table)
    : table_(table),
      filtered_(table.Filtered()),
      current_(table.Active() && !table.Eof() ? table.AdsGetRecordNum() : 0) {
    // The filter state and the record were read in the initialiser list, before this switches the
    // filter off.
    table_.SetFiltered(false);
}

// The filter comes back before the jump, so the record is sought under the user's filter.
// Exceptions end here because the destructor may run while another one is passing through.
TAllCasesPass::~TAllCasesPass() {
    try {
        table_.SetFiltered(filtered_);
        if (current_) table_.AdsGotoRecord(current_);
    } catch (...) {
    }
}

TApplied ApplyWithUndo(TDM& dm, const TChange& change, const std::function<bool(int)>& progress,
                       TUndoSnapshot* undo, const QString& what) {
    if (undo && !undo->Take(dm, what)) {
        KMisc::hvShowMessage(QStringLiteral("Cannot keep a copy of the case table to undo the change"));
        return TApplied::Failed;
    }
    KMisc::SetGaugeDlg(QStringLiteral("Restructuring"), 0, false);
    QString error;
    const bool ok = Apply(dm, change, progress, &error);
    KMisc::SetGaugeDlg(QString(), 0, false);
    if (ok) return TApplied::Done;
    // The table is as it was, so the copy has nothing left to undo.
    if (undo) undo->Drop();
    if (!error.isEmpty()) KMisc::hvShowMessage(error);
    return error.isEmpty() ? TApplied::Stopped : TApplied::Failed;
}

}  // namespace CaseTableChange
