/*
 * Keeps a cursor over one table file and lets callers move it, filter it, order it by in-memory
 * indexes, evaluate expressions against it, and edit a record. Reads go through current(), which
 * yields the edit buffer while a record is being edited and the stored record otherwise. A move
 * posts a pending edit first and then asks stepFrom for the next record that passes() accepts.
 * Filters and index keys look at other records by setting evalRecord_ for a moment, so the cursor
 * stays put. Structure changes, packing and bulk value changes write a complete new table beside
 * the old one and then swap the files under a marker that recoverTableFiles can act on later.
 */
#include "platform/dbf/DbfTable.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <cstdio>

namespace kv::dbf {

namespace settings {
namespace {
// One instance serves all tables in the process. Expressions are handed these settings when they
// are evaluated, not when they are compiled, so a change reaches filters that are already set.
XSettings g_settings;
}
XSettings& current() {
    return g_settings;
}
void setExact(bool exact) {
    g_settings.exact = exact;
}
void setDateFormat(const QString& format) {
    g_settings.dateFormat = format;
}
void reset() {
    g_settings = XSettings();
}
}  // namespace settings

namespace {

// QFile::rename refuses a target that exists, while rename on POSIX systems replaces it in one
// step. The file swap below depends on that replacement.
bool renameOver(const QString& from, const QString& to) {
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// Kinds that are read and written as numbers. Conversions, expression types and the as... readers
// all branch on this one test.
bool isNumericKind(FieldKind k) {
    return k == FieldKind::Integer || k == FieldKind::AutoInc || k == FieldKind::Double ||
           k == FieldKind::Numeric || k == FieldKind::Float || k == FieldKind::Currency;
}

// Moves one value between tables of possibly different structure. A value that the new type
// cannot hold (a text that is no number, say) leaves the field empty rather than failing the
// whole rewrite; an unreadable source value fails it, so that nothing is silently lost.
void transferField(const DbfFile& src, const char* srec, const DbfField& sf, const DbfFile& dst,
                   QByteArray& drec, const DbfField& df) {
    // NULL is settled before any conversion, so the reads below can take it that the source holds
    // a value or a blank.
    if (src.isNull(srec, sf)) {
        dst.clear(drec, df);
        return;
    }
    // Equal kind and width allow a plain byte copy. Memo-like fields are excluded because their
    // content lies outside the record, and Char and WideChar go through text conversion even at
    // equal width.
    if (sf.kind == df.kind && sf.length == df.length && !sf.isMemoLike() && sf.varBit < 0 &&
        sf.kind != FieldKind::Char && sf.kind != FieldKind::WideChar) {
        std::memcpy(drec.data() + df.offset, srec + sf.offset, df.length);
        // The target image starts as a blank record, in which a nullable field is NULL, so the
        // copied bytes count only once the flag is cleared.
        if (df.nullable()) dst.setNull(drec, df, false);
        return;
    }
    // A blank Char going into a Date, for example, becomes an empty date without the spaces being
    // parsed. Between numeric kinds, and from a Logical, the conversion below runs even on a
    // blank.
    if (src.isBlank(srec, sf) && !(isNumericKind(sf.kind) && isNumericKind(df.kind)) &&
        sf.kind != FieldKind::Logical) {
        dst.clear(drec, df);
        return;
    }
    try {
        if (df.isMemoLike()) {
            // Binary content is passed on as bytes; reading it as text would put it through
            // character conversion.
            if (sf.isMemoLike() || sf.kind == FieldKind::Varbinary)
                dst.setBytes(drec, df, src.bytes(srec, sf));
            else
                dst.setText(drec, df, src.text(srec, sf));
        } else if (isNumericKind(df.kind)) {
            // Text is trimmed before it is parsed, so a Char value of "  42  " arrives as 42.
            if (isNumericKind(sf.kind) || sf.kind == FieldKind::Logical)
                dst.setNumber(drec, df, src.number(srec, sf));
            else
                dst.setText(drec, df, src.text(srec, sf).trimmed());
        } else if (df.kind == FieldKind::Logical) {
            if (sf.kind == FieldKind::Logical)
                dst.setLogical(drec, df, src.logical(srec, sf));
            else
                dst.setText(drec, df, src.text(srec, sf));
        } else if (df.kind == FieldKind::Date || df.kind == FieldKind::DateTime) {
            if (sf.kind == FieldKind::Date || sf.kind == FieldKind::DateTime)
                dst.setDateTime(drec, df, src.dateTime(srec, sf));
            else
                dst.setText(drec, df, src.text(srec, sf));
        } else {
            dst.setText(drec, df, src.text(srec, sf));
        }
    } catch (const EDbfError&) {
        if (sf.isMemoLike()) throw;  // a damaged memo must not vanish quietly
        dst.clear(drec, df);
    }
}

// How the fields of one table go into another. A value that keeps its type and width moves as its
// bytes. Such fields that lie side by side in both tables move as one block, so that a rename or a
// drop in a wide table costs a few copies a record rather than one conversion a value.
struct CopyPlan {
    // One block copy: byte offsets in the source and target record images, and the length they
    // share.
    struct Run {
        int from;
        int to;
        int length;
    };
    // A field whose bytes travel in a run still needs its NULL state carried over, and this holds
    // what that takes. The pointers lead into the field lists of both files, so the files must
    // outlive the plan.
    struct Plain {
        const DbfField* source;
        const DbfField* target;
        // False means the source field cannot be NULL, which saves the isNull call for every
        // record.
        bool mayBeNull;
        // Where NULL is one bit on both sides, it is read and cleared in place.
        bool bitOnly;
        // Offset in the source record of the byte with the NULL bit. It has meaning only when
        // bitOnly is set.
        int sourceByte;
        char sourceMask;
        int targetByte;  // -1 where the target has no bit to clear
        char targetMask;
    };
    std::vector<Run> runs;
    std::vector<Plain> plain;
    std::vector<bool> moved;  // per target field: moved as bytes
};

// Settles once per table what would otherwise be decided for every value. sourceOf and mayReplace
// are indexed by the position among the visible target fields, the same j that FillRecord uses.
CopyPlan PlanCopy(const DbfFile& src, const DbfFile& out, const std::vector<int>& sourceOf,
                  const std::vector<bool>& mayReplace) {
    CopyPlan plan;
    const std::vector<int>& dvis = out.visible();
    // Takes the first hidden field as the holder of the NULL bits and returns its offset in the
    // record, or -1 for a table without one.
    auto nullFlagsAt = [](const DbfFile& f) {
        for (const DbfField& x : f.fields())
            if (x.isHidden()) return x.offset;
        return -1;
    };
    const int sourceFlags = nullFlagsAt(src);
    const int targetFlags = nullFlagsAt(out);
    plan.moved.assign(dvis.size(), false);
    for (size_t j = 0; j < dvis.size(); ++j) {
        // New fields have no source bytes, and fields that may be replaced can get their bytes
        // from the callback, so both are left to the value-by-value path.
        if (sourceOf[j] < 0 || mayReplace[j]) continue;
        const DbfField& sf = src.fields()[sourceOf[j]];
        const DbfField& df = out.fields()[dvis[j]];
        // The same test that guards the byte copy in transferField, made here once per field.
        if (!(sf.kind == df.kind && sf.length == df.length && !sf.isMemoLike() && sf.varBit < 0 &&
              sf.kind != FieldKind::Char && sf.kind != FieldKind::WideChar))
            continue;
        plan.moved[j] = true;
        // These kinds are treated as able to be NULL through what the field itself holds. A look
        // at the flag bit is not enough for them, so they keep the full isNull call.
        const bool spelledNull =
            sf.kind == FieldKind::Numeric || sf.kind == FieldKind::Float || sf.kind == FieldKind::Date;
        CopyPlan::Plain p{&sf, &df, sf.nullBit >= 0 || spelledNull, false, 0, 0, -1, 0};
        if (!spelledNull && sf.nullBit >= 0 && sourceFlags >= 0) {
            p.bitOnly = true;
            // NULL bit 10, for example, lies in byte 10 / 8 = 1 of the flags field under the mask
            // 1 << 2 = 4.
            p.sourceByte = sourceFlags + sf.nullBit / 8;
            p.sourceMask = static_cast<char>(1 << (sf.nullBit % 8));
            // Without a NULL bit in the target, targetByte keeps its -1 and FillRecord has nothing
            // to clear.
            if (df.nullBit >= 0 && targetFlags >= 0) {
                p.targetByte = targetFlags + df.nullBit / 8;
                p.targetMask = static_cast<char>(1 << (df.nullBit % 8));
            }
        }
        plan.plain.push_back(p);
        // A field joins the last run only if it follows directly in both tables. Take source
        // fields at 1 (4 bytes), 5 (8 bytes) and 13 (10 bytes) with the middle one dropped: the
        // target has 1 and 5. The first run ends at 5 in the source, the next field starts at 13,
        // so a second run {13, 5, 10} begins.
        if (!plan.runs.empty() && plan.runs.back().from + plan.runs.back().length == sf.offset &&
            plan.runs.back().to + plan.runs.back().length == df.offset)
            plan.runs.back().length += df.length;
        else
            plan.runs.push_back({sf.offset, df.offset, df.length});
    }
    return plan;
}

// Record r of the source (at rec) into the target's record image, which holds a blank record.
void FillRecord(const DbfFile& src, const char* rec, quint32 r, DbfFile& out, const CopyPlan& plan,
                const std::vector<int>& sourceOf, const std::vector<bool>& mayReplace,
                const DbfTable::ValueReplacement& replaced, QByteArray& image) {
    const std::vector<int>& dvis = out.visible();
    // Taken once for the whole record, so nothing called below may resize the image or make it
    // share its buffer while data is in use.
    char* data = image.data();
    for (const CopyPlan::Run& run : plan.runs) std::memcpy(data + run.to, rec + run.from, run.length);
    // NULL handling follows the block copies because clear() has to overwrite bytes that a run has
    // just brought in.
    for (const CopyPlan::Plain& p : plan.plain) {
        if (p.bitOnly) {
            if (rec[p.sourceByte] & p.sourceMask)
                out.clear(image, *p.target);
            else if (p.targetByte >= 0)
                data[p.targetByte] = static_cast<char>(data[p.targetByte] & ~p.targetMask);
        } else if (p.mayBeNull && src.isNull(rec, *p.source)) {
            // The slower path, for kinds that can be NULL by content and for flags that could not
            // be located.
            out.clear(image, *p.target);
        } else if (p.target->nullable()) {
            out.setNull(image, *p.target, false);
        }
    }
    for (size_t j = 0; j < dvis.size(); ++j) {
        if (plan.moved[j]) continue;
        const DbfField& df = out.fields()[dvis[j]];
        if (sourceOf[j] < 0) continue;  // new fields start empty (NULL where allowed)
        if (mayReplace[j]) {
            // A null pointer from the callback means the value stays as it is and is converted
            // below like any other. The callback gets the target position j, not the source index.
            if (const QByteArray* bytes = replaced(r, static_cast<int>(j))) {
                if (df.isMemoLike())
                    out.setBytes(image, df, *bytes);
                else
                    out.setText(image, df, QString::fromUtf8(*bytes));
                continue;
            }
        }
        transferField(src, rec, src.fields()[sourceOf[j]], out, image, df);
    }
}

// Writes a new table at `target` with `specs`, filling field j from source field sourceOf[j]
// (-1: a new, empty field). Deleted records are kept with their flag unless skipDeleted.
// replaced, when set, may give field j of record r other bytes: the memo-like fields, or those
// that replaceable names (a field that is not memo-like takes the bytes as UTF-8 text).
void rewriteTable(const DbfFile& src, const QString& target, const std::vector<FieldSpec>& specs,
                  const std::vector<int>& sourceOf, bool skipDeleted,
                  const std::function<bool(quint32)>& include, const ProgressCallback& progress,
                  const DbfTable::ValueReplacement& replaced = {}, const std::vector<int>& replaceable = {}) {
    // The new table takes the code page of the source. It is created first and then opened again
    // for writing.
    DbfFile::create(target, specs, src.codec().codePage());
    std::unique_ptr<DbfFile> out = DbfFile::open(target, false);
    // j counts the visible target fields, while sourceOf[j] is an index into all fields of the
    // source, hidden ones included.
    const std::vector<int>& dvis = out->visible();
    // Asked once per field rather than once per value.
    std::vector<bool> mayReplace(dvis.size(), false);
    if (replaced)
        for (size_t j = 0; j < dvis.size(); ++j)
            mayReplace[j] = replaceable.empty()
                                ? out->fields()[dvis[j]].isMemoLike()
                                : std::find(replaceable.begin(), replaceable.end(), static_cast<int>(j)) !=
                                      replaceable.end();
    const CopyPlan plan = PlanCopy(src, *out, sourceOf, mayReplace);
    bool hasMemo = false;
    for (const DbfField& f : out->fields()) hasMemo = hasMemo || f.isMemoLike();
    // Records go out in batches where no memo value waits on its record being written.
    const int batchRecords = hasMemo ? 1 : qMax(1, (1 << 20) / qMax(1, out->recordLength()));
    // Holds whole record images end to end. With records of 200 bytes a batch has 1048576 / 200 =
    // 5242 of them; a record longer than a mebibyte still gets a batch of one.
    QByteArray batch;
    int inBatch = 0;
    auto flushBatch = [&] {
        if (inBatch == 0) return;
        if (inBatch == 1)
            out->appendRecord(batch);
        else
            out->appendRecords(batch);
        batch.resize(0);  // keeps the buffer for the next batch
        inBatch = 0;
    };
    // Built once and copied in front of every record, so that no value of the previous record can
    // show through in a field left empty.
    const QByteArray blank = out->blankRecord();
    // May start uninitialized because the blank record is copied over it in full before each use.
    QByteArray image(blank.size(), Qt::Uninitialized);
    if (batchRecords > 1) batch.reserve(static_cast<qsizetype>(batchRecords) * blank.size());
    // Record numbers run from 1 to n. With n = 0 the loop is skipped, and with it the division by
    // n.
    const quint32 n = src.recordCount();
    int lastPercent = -1;
    for (quint32 r = 1; r <= n; ++r) {
        const char* rec = src.record(r);
        // The first byte of a record is its deletion flag. Deleted records drop out here, before
        // include is asked.
        if (skipDeleted && rec[0] == '*') continue;
        if (include && !include(r)) continue;
        char* data = image.data();
        std::memcpy(data, blank.constData(), blank.size());
        // A flag byte other than '*' is written as a space.
        data[0] = rec[0] == '*' ? '*' : ' ';
        FillRecord(src, rec, r, *out, plan, sourceOf, mayReplace, replaced, image);
        if (batchRecords == 1) {
            out->appendRecord(image);
        } else {
            batch.append(image.constData(), image.size());
            if (++inBatch >= batchRecords) flushBatch();
        }
        // Reached only by records that were written. If the last one is skipped, no call with 100
        // follows.
        if (progress) {
            // Widened to 64 bits because r * 100 overflows 32 bits from record 42949673 on. The
            // callback runs only when the whole percentage changes.
            const int percent = static_cast<int>(static_cast<qint64>(r) * 100 / n);
            if (percent != lastPercent) {
                lastPercent = percent;
                progress(percent);
            }
        }
    }
    // The last batch is usually not full and would otherwise be lost.
    flushBatch();
    out->flush();
}

// Puts the freshly written files in place of the old ones so that a process killed at any point
// leaves a table that opens as the old one or as the new one:
//   1. the new files are complete beside the old ones ("name~rw.dbf" and its memo file);
//   2. a marker "<table>.~swap" is made (written aside, then renamed in) naming what happens to
//      the memo file: "memo=new" (moved in), "memo=remove" (the new table has none) or
//      "memo=none";
//   3. the memo file is moved over (or removed), then the table file; each rename replaces its
//      target at once;
//   4. the marker is removed.
// Before the marker exists the old files are untouched and the new ones are thrown away when the
// table is next opened; once it exists the next open finishes the moves (RecoverTableFiles).
QString swapMarkerPath(const QString& path) {
    return path + QStringLiteral(".~swap");
}

// Callers release their own DbfFile on the table before this. A failure is thrown, and the marker
// left on disk or taken away tells the caller whether the new files are still needed.
void replaceTableFiles(const QString& path, const QString& tmpPath, bool newHasMemo) {
    const QString memo = memoPathFor(path);
    const bool oldHasMemo = QFileInfo::exists(memo);
    const QString tmpMemo = memoPathFor(tmpPath);
    const QString marker = swapMarkerPath(path);
    const QByteArray how = newHasMemo ? "memo=new" : (oldHasMemo ? "memo=remove" : "memo=none");
    {
        QFile out(marker + QStringLiteral(".tmp"));
        // The whole text must be written and flushed before the rename, since the presence of the
        // marker is what commits the swap.
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(how) != how.size() || !out.flush())
            throw EDbfError(QStringLiteral("Cannot replace the table %1").arg(path));
        out.close();
        if (!renameOver(out.fileName(), marker)) {
            QFile::remove(out.fileName());
            throw EDbfError(QStringLiteral("Cannot replace the table %1").arg(path));
        }
    }
    // Nothing of the old table has changed until the first move succeeds.
    const bool memoMoved = newHasMemo ? renameOver(tmpMemo, memo) : (!oldHasMemo || QFile::remove(memo));
    // With the marker gone this counts as an unfinished rewrite again: discardTemp then removes
    // the new files and the old table stands.
    if (!memoMoved) {
        QFile::remove(marker);
        throw EDbfError(QStringLiteral("Cannot replace the memo file %1").arg(memo));
    }
    if (!renameOver(tmpPath, path))
        // The marker stays: the next open of the table finishes the move.
        throw EDbfError(QStringLiteral("Cannot move the rewritten table over %1").arg(path));
    // Goes last. Without it, the next open would treat the swap as done and would not look for
    // files to move.
    QFile::remove(marker);
}

// Stays in the directory of the table, so that the final step is a rename within one directory.
// "/data/cases.dbf" gives "/data/cases~rw.dbf", and a path without a suffix gets ".dbf".
QString tempTablePath(const QString& path) {
    const QFileInfo fi(path);
    return fi.path() + QLatin1Char('/') + fi.completeBaseName() + QStringLiteral("~rw.") +
           (fi.suffix().isEmpty() ? QStringLiteral("dbf") : fi.suffix());
}

// Tells the swap whether the rewrite made a memo file that has to move along with the table.
bool hasMemoField(const std::vector<FieldSpec>& specs) {
    for (const FieldSpec& s : specs)
        if (isMemoKind(s.kind)) return true;
    return false;
}

// Results are ignored because either file may be missing, such as the memo file of a table without
// memo fields.
void removeTemp(const QString& tmp) {
    QFile::remove(tmp);
    QFile::remove(memoPathFor(tmp));
}

// Throws the new files of an unfinished rewrite away, unless a marker says they are to be moved in.
void discardTemp(const QString& path, const QString& tmp) {
    // Once the marker exists the new memo file may already be in place, and the temporary table
    // file is then the one that matches it.
    if (!QFileInfo::exists(swapMarkerPath(path))) removeTemp(tmp);
}

// Evaluates against a chosen record while the cursor stays where it is.
class RecordScope {
public:
    // Holds references to the two evaluation members of the table, so a nested scope hands back
    // the values of the outer one. The record pointer must stay valid for as long as the scope
    // lives.
    RecordScope(quint32& recno, const char*& rec, quint32 r, const char* p) : recno_(recno), rec_(rec) {
        oldRecno_ = recno;
        oldRec_ = rec;
        recno = r;
        rec = p;
    }
    // Also runs when the evaluation throws, so no later read is left pointing at the wrong record.
    ~RecordScope() {
        recno_ = oldRecno_;
        rec_ = oldRec_;
    }

private:
    quint32& recno_;
    const char*& rec_;
    quint32 oldRecno_;
    const char* oldRec_;
};

}  // namespace

DbfTable::DbfTable() = default;

DbfTable::~DbfTable() {
    // No close handler runs from the destructor.
    beforeClose = nullptr;
    try {
        close();
    } catch (...) {
    }
}

// ---------------------------------------------------------------------------------------------
// Table files

void DbfTable::createTable(const QString& path, const QString& fieldList, int codePage) {
    std::vector<FieldSpec> specs;
    // Only the field descriptions are taken over; positions in the list have no effect on a new
    // table.
    for (const FieldDefinition& d : parseFieldList(fieldList)) specs.push_back(d.spec);
    createTable(path, specs, codePage);
}

void DbfTable::createTable(const QString& path, const std::vector<FieldSpec>& specs, int codePage) {
    int len = 0;
    layoutFields(specs, &len);  // refuse before any file is touched
    QFile::remove(path);
    // The memo file goes as well, so that a new table without memo fields does not end up beside
    // the memo file of its predecessor.
    QFile::remove(memoPathFor(path));
    DbfFile::create(path, specs, codePage);
}

// Applies drops, then changes, then additions to a plan of the fields, places them, and writes the
// whole table anew. All three lists are parsed before any file is touched, and the old table stays
// in place until the swap.
void DbfTable::restructure(const QString& path, const QString& addList, const QString& dropList,
                           const QString& changeList, const ProgressCallback& progress,
                           const std::function<void()>& beforeSwap) {
    const std::vector<FieldDefinition> adds = parseFieldList(addList);
    const QStringList drops = parseDropList(dropList);
    const std::vector<FieldChange> changes = parseChangeList(changeList);

    // Has to come first: an earlier rewrite uses the same temporary name, and its swap may still
    // have to be finished before the table can be read.
    recoverTableFiles(path, true);
    std::unique_ptr<DbfFile> src = DbfFile::open(path, true);
    // source is an index into the fields of the old table, or -1 for an added one. position counts
    // from 1, and 0 means that no place was asked for.
    struct Slot {
        FieldSpec spec;
        int source;
        int position;
    };
    std::vector<Slot> plan;
    const std::vector<FieldSpec> old = src->specs();
    for (size_t i = 0; i < old.size(); ++i) plan.push_back({old[i], src->visible()[i], 0});
    // Searches the plan as it stands at the moment, ignoring case and surrounding spaces in the
    // name asked for.
    auto find = [&](const QString& name) {
        for (size_t i = 0; i < plan.size(); ++i)
            if (plan[i].spec.name.compare(name.trimmed(), Qt::CaseInsensitive) == 0)
                return static_cast<int>(i);
        return -1;
    };
    for (const QString& d : drops) {
        const int i = find(d);
        if (i < 0)
            throw EDbfError(QStringLiteral("Cannot drop the field %1: the table has no such field").arg(d));
        plan.erase(plan.begin() + i);
    }
    for (const FieldChange& c : changes) {
        const int i = find(c.oldName);
        if (i < 0)
            throw EDbfError(
                QStringLiteral("Cannot change the field %1: the table has no such field").arg(c.oldName));
        Slot& s = plan[i];
        // A change that names no type is a plain rename or move and keeps kind, width, decimals
        // and nullability.
        if (c.def.typeGiven) {
            s.spec.kind = c.def.spec.kind;
            s.spec.width = c.def.spec.width;
            s.spec.decimals = c.def.spec.decimals;
            s.spec.nullable = c.def.spec.nullable;
        }
        s.spec.name = c.def.spec.name;
        if (c.def.position > 0) s.position = c.def.position;
    }
    // Runs after drops and renames, so a name they have freed can be given to a new field in the
    // same call.
    for (const FieldDefinition& a : adds) {
        if (find(a.spec.name) >= 0)
            throw EDbfError(
                QStringLiteral("Cannot add the field %1: a field of that name exists").arg(a.spec.name));
        plan.push_back({a.spec, -1, a.position});
    }
    // Fields with a position take it (or the next free place); the others keep their order.
    const int n = static_cast<int>(plan.size());
    // placed[p] is the plan index of the field that goes to place p, or -1 while the place is
    // free.
    std::vector<int> placed(n, -1);
    for (int i = 0; i < n; ++i) {
        if (plan[i].position <= 0) continue;
        // A position past the end means the last place, and a taken place passes the field on to
        // the right, then round to the start. With 4 fields, two asking for position 4: the first
        // gets index 3, the second runs off the end and takes index 0. A free place is certain
        // because fewer than n fields have been placed.
        int p = qMin(plan[i].position, n) - 1;
        while (p < n && placed[p] >= 0) ++p;
        if (p >= n) {
            p = 0;
            while (placed[p] >= 0) ++p;
        }
        placed[p] = i;
    }
    int next = 0;
    for (int i = 0; i < n; ++i) {
        // The rest fill the gaps from the left. A, B, C and a new D with position 2 give D index
        // 1, then A 0, B 2 and C 3: the order is A, D, B, C.
        if (plan[i].position > 0) continue;
        while (placed[next] >= 0) ++next;
        placed[next] = i;
    }
    std::vector<FieldSpec> specs;
    std::vector<int> sourceOf;
    for (int p = 0; p < n; ++p) {
        specs.push_back(plan[placed[p]].spec);
        sourceOf.push_back(plan[placed[p]].source);
    }
    int len = 0;
    // An impossible layout is refused here, before the temporary files are made.
    layoutFields(specs, &len);

    const QString tmp = tempTablePath(path);
    try {
        // Deleted records are kept, so record numbers are the same before and after.
        rewriteTable(*src, tmp, specs, sourceOf, false, {}, progress);
        src.reset();
        // The new table is complete and the old one still untouched, so an exception from the
        // handler abandons the change without loss.
        if (beforeSwap) beforeSwap();
    } catch (...) {
        src.reset();
        removeTemp(tmp);
        throw;
    }
    src.reset();
    try {
        replaceTableFiles(path, tmp, hasMemoField(specs));
    } catch (...) {
        // Unlike the failure above, this one may come after the swap was committed, so the new
        // files go only if no marker is there.
        discardTemp(path, tmp);
        throw;
    }
}

// Renames fields by patching the header, without copying records. False means the change needs the
// full rewrite and the field descriptors were not touched; an unknown field throws.
bool DbfTable::renameInPlace(const QString& path, const QString& changeList,
                             const std::function<void(const QStringList& newNames)>& beforePatch) {
    const std::vector<FieldChange> changes = parseChangeList(changeList);
    recoverTableFiles(path, true);
    std::vector<DbfField> old;
    std::vector<FieldSpec> specs;
    {
        // The inner block closes the table again before the header is opened for writing below.
        std::unique_ptr<DbfFile> src = DbfFile::open(path, true);
        old = src->fields();
        specs = src->specs();
    }
    int len = 0;
    // A table laid out otherwise than this program lays out its own is left to the rewrite.
    {
        const std::vector<DbfField> own = layoutFields(specs, &len);
        // Compares just the number of fields; offsets, flags and the rest are compared once the
        // changes have been applied.
        if (own.size() != old.size()) return false;
    }
    for (const FieldChange& c : changes) {
        auto it = std::find_if(specs.begin(), specs.end(), [&](const FieldSpec& s) {
            return s.name.compare(c.oldName.trimmed(), Qt::CaseInsensitive) == 0;
        });
        if (it == specs.end())
            throw EDbfError(
                QStringLiteral("Cannot change the field %1: the table has no such field").arg(c.oldName));
        // Moving a field moves its bytes in every record, which a header patch cannot do.
        if (c.def.position > 0) return false;
        // A type may be given as long as it comes out the same as before; the comparison below
        // decides.
        if (c.def.typeGiven) {
            it->kind = c.def.spec.kind;
            it->width = c.def.spec.width;
            it->decimals = c.def.spec.decimals;
            it->nullable = c.def.spec.nullable;
        }
        it->name = c.def.spec.name;
    }
    const std::vector<DbfField> renamed = layoutFields(specs, &len);
    if (renamed.size() != old.size()) return false;
    // Apart from the name, everything that tells how record bytes are read must be equal. Widening
    // a field from 10 to 12, for example, changes its length and sends the caller to the rewrite.
    for (size_t i = 0; i < old.size(); ++i) {
        const DbfField& a = old[i];
        const DbfField& b = renamed[i];
        if (a.type != b.type || a.flags != b.flags || a.offset != b.offset || a.length != b.length ||
            a.decimals != b.decimals || a.kind != b.kind || a.nullBit != b.nullBit || a.varBit != b.varBit)
            return false;
    }
    QStringList names;
    for (const DbfField& f : renamed)
        if (!f.isHidden()) names << QString::fromLatin1(f.name);
    // Called when the rename is known to be possible but nothing is written yet, so an exception
    // here leaves the header as it was.
    if (beforePatch) beforePatch(names);

    QFile file(path);
    // The file starts with a 32-byte header, followed by one 32-byte descriptor per field, hidden
    // fields included.
    const int descriptors = 32 * static_cast<int>(old.size());
    QByteArray head;
    // If the open fails, head stays empty, so the size check below covers that case and a file
    // that is too short.
    if (file.open(QIODevice::ReadWrite)) head = file.read(32 + descriptors);
    if (head.size() != 32 + descriptors)
        throw EDbfError(QStringLiteral("Cannot rename the fields of the table %1").arg(path));
    const QDate today = QDate::currentDate();
    // The date of last change has one byte for the year, counted from 1900: 2025 is stored as 125.
    // Years past 2155 stay at 255.
    head[1] = static_cast<char>(today.year() - 1900 > 255 ? 255 : today.year() - 1900);
    head[2] = static_cast<char>(today.month());
    head[3] = static_cast<char>(today.day());
    for (size_t i = 0; i < renamed.size(); ++i) {
        char* d = head.data() + 32 + 32 * static_cast<int>(i);
        // The name has 11 bytes. Zeroing them first removes the tail of a longer old name, and
        // copying at most 10 leaves a closing zero.
        std::memset(d, 0, 11);
        std::memcpy(d, renamed[i].name.constData(), qMin<qsizetype>(renamed[i].name.size(), 10));
    }
    // Byte 0 is left alone, and the rest goes back in a single write. The record count is part of
    // it and returns as it was read, so no record may be appended between the read and this write.
    if (!file.seek(1) || file.write(head.constData() + 1, head.size() - 1) != head.size() - 1 || !file.flush())
        throw EDbfError(QStringLiteral("Cannot rename the fields of the table %1: %2").arg(path, file.errorString()));
    return true;
}

// Finishes a committed swap or clears away an uncommitted one. Each move first checks that its
// file is still there, so the function can itself be interrupted and run again. With
// discardUnfinished false, leftovers without a marker stay where they are.
void DbfTable::recoverTableFiles(const QString& path, bool discardUnfinished) {
    const QString tmp = tempTablePath(path);
    const QString marker = swapMarkerPath(path);
    if (QFileInfo::exists(marker)) {
        QFile in(marker);
        const QByteArray how = in.open(QIODevice::ReadOnly) ? in.readAll().trimmed() : QByteArray();
        in.close();
        const QString memo = memoPathFor(path);
        const QString tmpMemo = memoPathFor(tmp);
        // A missing temporary memo file means that this move was made before the interruption.
        if (how == "memo=new" && QFileInfo::exists(tmpMemo) && !renameOver(tmpMemo, memo))
            throw EDbfError(QStringLiteral("Cannot finish the rewrite of the memo file %1").arg(memo));
        if (how == "memo=remove") QFile::remove(memo);
        if (QFileInfo::exists(tmp) && !renameOver(tmp, path))
            throw EDbfError(QStringLiteral("Cannot finish the rewrite of the table %1").arg(path));
        QFile::remove(marker);
        return;
    }
    if (!discardUnfinished) return;
    // A marker that was not renamed into place does not count: the swap had not been committed.
    QFile::remove(marker + QStringLiteral(".tmp"));
    // Files an older version moved aside and did not put back.
    const QString aside = path + QStringLiteral(".~old");
    // Put back only when the table itself is missing, so an existing table is not overwritten.
    if (!QFileInfo::exists(path) && QFileInfo::exists(aside)) {
        renameOver(aside, path);
        if (QFileInfo::exists(memoPathFor(path) + QStringLiteral(".~old")))
            renameOver(memoPathFor(path) + QStringLiteral(".~old"), memoPathFor(path));
    }
    // Without a marker nothing shows that these files are complete, so they cannot be used.
    removeTemp(tmp);
}

void DbfTable::open(const QString& path, OpenMode mode) {
    close();
    // Must run before the file is opened, so that file_ is bound to the table as it is after a
    // finished swap.
    recoverTableFiles(path, mode != OpenMode::ReadOnly);
    file_ = DbfFile::open(path, mode == OpenMode::ReadOnly);
    path_ = path;
    mode_ = mode;
    state_ = EditState::Browse;
    // Sets the cursor and the end flags, and fires the scroll handlers.
    first();
}

void DbfTable::close() {
    if (!file_) return;
    // The handler still sees an open table, with a pending edit if there is one.
    if (beforeClose) beforeClose();
    // Closing drops an unposted edit, whereas moving the cursor posts it.
    if (state_ != EditState::Browse) cancel();
    file_->flush();
    file_.reset();
    // Indexes live in memory only and belong to the open file, so they have to be created again
    // after the next open.
    indexes_.clear();
    order_ = 0;
    recno_ = 0;
    eof_ = bof_ = true;
    filter_.reset();
    filterText_.clear();
    filtered_ = false;
}

// ---------------------------------------------------------------------------------------------
// Fields

void DbfTable::requireOpen() const {
    if (!file_) throw EDbfError(QStringLiteral("The table is not open"));
}

// Counts the visible fields, and gives 0 for a closed table instead of throwing.
int DbfTable::fieldCount() const {
    return file_ ? static_cast<int>(file_->visible().size()) : 0;
}

// The index returned is the position among the visible fields, which is what the methods taking a
// field index expect. An unknown name gives -1.
int DbfTable::fieldNo(const QString& name) const {
    requireOpen();
    const QString n = name.trimmed();
    const auto& vis = file_->visible();
    for (size_t i = 0; i < vis.size(); ++i)
        if (QString::fromLatin1(file_->fields()[vis[i]].name).compare(n, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    return -1;
}

// Turns a visible position into the field description. The range check here also covers fieldNo's
// -1 when it is passed on unchecked.
const DbfField& DbfTable::raw(int i) const {
    requireOpen();
    if (i < 0 || i >= fieldCount()) throw EDbfError(QStringLiteral("Field index %1 out of range").arg(i));
    return file_->fields()[file_->visible()[i]];
}

const DbfField& DbfTable::field(int i) const {
    return raw(i);
}
QString DbfTable::fieldName(int i) const {
    return QString::fromLatin1(raw(i).name);
}
int DbfTable::dataType(int i) const {
    return dataTypeOf(raw(i).kind);
}

// ---------------------------------------------------------------------------------------------
// Expressions

int DbfTable::fieldIndex(const QString& name) const {
    return fieldNo(name);
}

// fieldValue picks its reader by this type, so a new kind must be considered in both. Kinds not
// named here, memos among them, are strings.
XType DbfTable::fieldType(int i) const {
    const FieldKind k = raw(i).kind;
    if (isNumericKind(k)) return XType::Numeric;
    if (k == FieldKind::Logical) return XType::Logical;
    if (k == FieldKind::Date) return XType::Date;
    if (k == FieldKind::DateTime) return XType::DateTime;
    return XType::String;
}

XValue DbfTable::fieldValue(int i) const {
    const DbfField& f = raw(i);
    const XType t = fieldType(i);
    // A record set by a RecordScope takes precedence over the cursor and its edit buffer; this is
    // how filters and index keys reach other records.
    const char* rec = evalRecord_ ? evalRecord_ : current();
    if (!rec) {
        // At an empty position every field reads blank, as a fresh record would.
        if (t == XType::String)
            return XValue::string(QString(
                f.kind == FieldKind::WideChar ? f.length / 2 : (f.isMemoLike() ? 0 : f.length), u' '));
        XValue v;
        v.type = t;
        return v;
    }
    try {
        if (file_->isNull(rec, f)) return XValue::nullOf(t);
        switch (t) {
            case XType::Numeric:
                return XValue::number(file_->number(rec, f));
            case XType::Logical:
                return XValue::logical(file_->logical(rec, f));
            case XType::Date:
                return XValue::date(file_->date(rec, f));
            case XType::DateTime:
                return XValue::dateTime(file_->dateTime(rec, f));
            case XType::String:
                // Fixed-width fields come padded, in step with the spaces returned when there is
                // no record.
                return XValue::string(f.isMemoLike() ? file_->text(rec, f) : file_->paddedText(rec, f));
        }
    } catch (const EDbfError& e) {
        // One damaged cell must not stop a filter or an index over the whole table.
        file_->reportDamage(evalRecord_ ? evalRecno_ : recno_, f, e.message());
        return XValue::nullOf(t);
    }
    return {};
}

// Looks at the record under evaluation first, while deleted() looks at the cursor's record alone.
bool DbfTable::recordDeleted() const {
    const char* rec = evalRecord_ ? evalRecord_ : current();
    return rec && rec[0] == '*';
}

std::unique_ptr<XExpr> DbfTable::compileOrThrow(const QString& text) const {
    requireOpen();
    QString error;
    auto e = XExpr::compile(text, *this, &error);
    if (!e) throw EDbfError(QStringLiteral("Invalid expression \"%1\": %2").arg(text, error));
    return e;
}

bool DbfTable::isExprValid(const QString& expression, QString* error) const {
    if (!file_) {
        if (error) *error = QStringLiteral("The table is not open");
        return false;
    }
    return XExpr::compile(expression, *this, error) != nullptr;
}

XType DbfTable::exprType(const QString& expression) const {
    return compileOrThrow(expression)->type();
}

// Sets no RecordScope itself, so fields come from the cursor's record or, during an edit, from the
// unposted values.
bool DbfTable::evalLogical(const QString& expression) const {
    auto e = compileOrThrow(expression);
    if (e->type() != XType::Logical)
        throw EDbfError(QStringLiteral("The expression \"%1\" is not a logical expression").arg(expression));
    return e->isTrue(*this, settings::current());
}

XValue DbfTable::evaluate(const QString& expression) const {
    return compileOrThrow(expression)->evaluate(*this, settings::current());
}

// ---------------------------------------------------------------------------------------------
// Visibility and navigation

bool DbfTable::passes(quint32 r) const {
    // The record number must already lie between 1 and the record count; the callers see to that.
    const char* rec = file_->record(r);
    if (rec[0] == '*') return false;  // deleted records are hidden
    // A filter text may be set while filtering is off, so both conditions are needed.
    if (!filtered_ || !filter_) return true;
    // Only the evaluation members change, and the scope puts them back, so the method still leaves
    // the table as it found it.
    auto* self = const_cast<DbfTable*>(this);
    RecordScope scope(self->evalRecno_, self->evalRecord_, r, rec);
    const XValue v = filter_->evaluate(*this, settings::current());
    // A filter that comes out NULL hides the record.
    return !v.null && v.b;
}

bool DbfTable::isVisible(quint32 recno) const {
    requireOpen();
    if (recno < 1 || recno > file_->recordCount()) return false;
    // An ordinary index holds every record and so decides nothing here. A custom one shows only
    // the records that were added to it.
    if (DbfIndex* idx = currentIndex(); idx && idx->custom) {
        bool in = false;
        for (const auto& e : idx->entries)
            if (e.recno == recno) in = true;
        if (!in) return false;
    }
    return passes(recno);
}

const char* DbfTable::current() const {
    // While editing, readers see the values not yet posted.
    if (state_ != EditState::Browse) return buffer_.constData();
    // The pointer is null when there is no current record, and each reader turns that into its own
    // empty value.
    if (recno_ == 0 || !file_ || recno_ > file_->recordCount()) return nullptr;
    return file_->record(recno_);
}

DbfIndex* DbfTable::currentIndex() const {
    // Orders count from 1, and 0 stands for plain record order.
    if (order_ <= 0 || order_ > static_cast<int>(indexes_.size())) return nullptr;
    return indexes_[order_ - 1].get();
}

bool DbfTable::keyLess(const DbfIndex& idx, const DbfIndex::Entry& a, const DbfIndex::Entry& b) {
    if (idx.key && idx.key->type() == XType::String) {
        // The prefix packs the first four UTF-16 units of the key, so most different strings are
        // settled by one integer comparison. It sorts the same way as the full comparison.
        if (a.prefix != b.prefix) return a.prefix < b.prefix;
        // Keys repeat a lot (a name per case): settle equal ones with a plain byte compare.
        const bool same = a.s.size() == b.s.size() &&
                          std::memcmp(a.s.constData(), b.s.constData(), size_t(a.s.size()) * sizeof(QChar)) == 0;
        if (!same) return QStringView(a.s).compare(QStringView(b.s)) < 0;
    } else if (a.n != b.n) {
        return a.n < b.n;
    }
    // The record number breaks ties. Equal keys stay in record order and no two entries compare
    // equal, so lower_bound has exactly one place for each.
    return a.recno < b.recno;
}

// Computes the key from the stored record, not from the edit buffer, so a changed record has to be
// written first.
DbfIndex::Entry DbfTable::keyOf(DbfIndex& idx, quint32 recno) {
    DbfIndex::Entry e;
    e.recno = recno;
    RecordScope scope(evalRecno_, evalRecord_, recno, file_->record(recno));
    const XValue v = idx.key->evaluate(*this, settings::current());
    switch (v.type) {
        case XType::String: {
            e.s = v.s;
            const qsizetype len = std::min<qsizetype>(e.s.size(), 4);
            // The first character ends up in the highest 16 bits and missing ones count as 0: "AB"
            // gives 0x0041004200000000.
            for (qsizetype i = 0; i < 4; ++i) e.prefix = (e.prefix << 16) | (i < len ? e.s.at(i).unicode() : 0u);
            break;
        }
        case XType::Numeric:
            // NULL gets a value far below ordinary numbers, so such records come first.
            e.n = v.null ? -1e308 : v.n;
            break;
        case XType::Logical:
            e.n = v.b ? 1 : 0;
            break;
        case XType::Date:
            e.n = static_cast<double>(v.jd);
            break;
        case XType::DateTime:
            // Joins day and time into one count of milliseconds. For present-day dates that is
            // about 2.1e14, well within what a double holds exactly.
            e.n = static_cast<double>(v.jd) * 86400000.0 + static_cast<double>(v.ms);
            break;
    }
    return e;
}

void DbfTable::buildIndex(DbfIndex& idx) {
    idx.entries.clear();
    // A custom index starts empty and is filled by addCustomKey.
    if (idx.custom) return;
    const quint32 n = file_->recordCount();
    idx.entries.reserve(n);
    // Deleted and filtered records get entries too. They are skipped while stepping, so neither a
    // new filter nor a deletion calls for a rebuild.
    for (quint32 r = 1; r <= n; ++r) idx.entries.push_back(keyOf(idx, r));
    std::sort(idx.entries.begin(), idx.entries.end(),
              [&idx](const DbfIndex::Entry& a, const DbfIndex::Entry& b) { return keyLess(idx, a, b); });
}

void DbfTable::indexRemove(DbfIndex& idx, quint32 recno) {
    // Searches by record number, because the record may already hold its new values and its old
    // key can no longer be computed. A record without an entry is no error.
    for (size_t i = 0; i < idx.entries.size(); ++i)
        if (idx.entries[i].recno == recno) {
            idx.entries.erase(idx.entries.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
}

void DbfTable::indexInsert(DbfIndex& idx, DbfIndex::Entry e) {
    // Relies on the entries being sorted by the same keyLess that buildIndex uses.
    auto it = std::lower_bound(
        idx.entries.begin(), idx.entries.end(), e,
        [&idx](const DbfIndex::Entry& a, const DbfIndex::Entry& b) { return keyLess(idx, a, b); });
    idx.entries.insert(it, std::move(e));
}

// The next visible record after (dir +1) or before (dir -1) `from` in the current order;
// from 0 starts at the beginning (or the end). Returns 0 when there is none.
quint32 DbfTable::stepFrom(quint32 from, int dir) const {
    if (DbfIndex* idx = currentIndex()) {
        const auto& es = idx->entries;
        const std::ptrdiff_t count = static_cast<std::ptrdiff_t>(es.size());
        std::ptrdiff_t p;
        if (from == 0) {
            p = dir > 0 ? 0 : count - 1;
        } else {
            // A record stands in an index once, so the hinted entry holding it is its place.
            std::ptrdiff_t at = -1;
            // Makes a walk from record to record cheap. The hint is checked against the entry it
            // points to, so an outdated one costs a search and not a wrong result.
            if (stepHint_ >= 0 && stepHint_ < count && es[stepHint_].recno == from)
                at = stepHint_;
            else
                for (std::ptrdiff_t i = 0; i < count; ++i)
                    if (es[i].recno == from) {
                        at = i;
                        break;
                    }
            if (at < 0) {
                // A record outside a custom index: continue from where its key would stand.
                DbfIndex::Entry key = const_cast<DbfTable*>(this)->keyOf(*idx, from);
                // With keys 10, 20 and 30 in the index and a record of key 25, the place found is
                // index 2. Going forward starts there, at 30; going back starts at index 1, at 20.
                auto it = std::lower_bound(es.begin(), es.end(), key,
                                           [idx](const DbfIndex::Entry& a, const DbfIndex::Entry& b) {
                                               return keyLess(*idx, a, b);
                                           });
                at = it - es.begin();
                p = dir > 0 ? at : at - 1;
            } else {
                p = at + dir;
            }
        }
        for (; p >= 0 && p < count; p += dir)
            if (passes(es[p].recno)) {
                stepHint_ = p;
                return es[p].recno;
            }
        return 0;
    }
    // Signed and 64 bits wide, so that stepping back from record 1 gives 0 and ends the loop
    // instead of wrapping around.
    const qint64 n = file_->recordCount();
    qint64 r = from == 0 ? (dir > 0 ? 1 : n) : static_cast<qint64>(from) + dir;
    for (; r >= 1 && r <= n; r += dir)
        if (passes(static_cast<quint32>(r))) return static_cast<quint32>(r);
    return 0;
}

void DbfTable::first() {
    requireOpen();
    // The edit is posted before the step so that the search sees the new values. If post throws,
    // the cursor does not move.
    if (state_ != EditState::Browse) post();
    if (beforeScroll) beforeScroll();
    recno_ = stepFrom(0, 1);
    // With no visible record both flags are set; otherwise only bof_ is, through the next line.
    eof_ = bof_ = recno_ == 0;
    bof_ = true;
    if (afterScroll) afterScroll();
}

void DbfTable::last() {
    requireOpen();
    if (state_ != EditState::Browse) post();
    if (beforeScroll) beforeScroll();
    recno_ = stepFrom(0, -1);
    bof_ = recno_ == 0;
    eof_ = true;
    if (afterScroll) afterScroll();
}

void DbfTable::next() {
    requireOpen();
    if (state_ != EditState::Browse) post();
    // On an empty position there is nowhere to go, and the scroll handlers are not called.
    if (eof_ && recno_ == 0) return;
    if (beforeScroll) beforeScroll();
    const quint32 r = recno_ == 0 ? 0 : stepFrom(recno_, 1);
    if (r == 0) {
        // A loop that runs until eof_ thus handles the last record once and ends with the step
        // after it.
        eof_ = true;  // the cursor stays on the last record, as data sets do
    } else {
        recno_ = r;
        eof_ = false;
    }
    bof_ = false;
    if (afterScroll) afterScroll();
}

void DbfTable::prior() {
    requireOpen();
    if (state_ != EditState::Browse) post();
    if (beforeScroll) beforeScroll();
    const quint32 r = recno_ == 0 ? 0 : stepFrom(recno_, -1);
    // Stepping back from the first record likewise leaves the cursor on it and just sets bof_.
    if (r == 0) {
        bof_ = true;
    } else {
        recno_ = r;
        bof_ = false;
    }
    eof_ = recno_ == 0;
    if (afterScroll) afterScroll();
}

bool DbfTable::isEmpty() const {
    requireOpen();
    // Stops at the first visible record, so it is cheaper than counting.
    return stepFrom(0, 1) == 0;
}

void DbfTable::gotoRecord(quint32 recno) {
    requireOpen();
    if (state_ != EditState::Browse) post();
    if (beforeScroll) beforeScroll();
    // Checked after the post, which may have added the very record asked for. Deleted and filtered
    // records are accepted, since visibility is not tested here.
    if (recno < 1 || recno > file_->recordCount()) {
        recno_ = 0;
        eof_ = bof_ = true;
    } else {
        recno_ = recno;
        eof_ = bof_ = false;
    }
    if (afterScroll) afterScroll();
}

quint32 DbfTable::recordCount(bool respectFilter) const {
    requireOpen();
    // The plain count includes deleted records.
    if (!respectFilter) return file_->recordCount();
    quint32 count = 0;
    if (DbfIndex* idx = currentIndex(); idx && idx->custom) {
        for (const auto& e : idx->entries)
            if (passes(e.recno)) ++count;
        return count;
    }
    // An ordinary index changes the order but not the number, so counting goes in record order.
    const quint32 n = file_->recordCount();
    for (quint32 r = 1; r <= n; ++r)
        if (passes(r)) ++count;
    return count;
}

quint32 DbfTable::keyNo() const {
    requireOpen();
    if (recno_ == 0) return 0;
    quint32 k = 0;
    // Walks from the first visible record, so the cost grows with the position. The result counts
    // from 1, and 0 means that the current record is not visible.
    for (quint32 r = stepFrom(0, 1); r != 0; r = stepFrom(r, 1)) {
        ++k;
        if (r == recno_) return k;
    }
    return 0;
}

bool DbfTable::locate(const QString& name, const QString& value) {
    requireOpen();
    const int i = fieldNo(name);
    if (i < 0) throw EDbfError(QStringLiteral("Field %1 not found").arg(name));
    const DbfField& f = raw(i);
    // Goes through the visible records in the current order and compares the stored text exactly,
    // case included. Without a match the cursor stays where it was.
    for (quint32 r = stepFrom(0, 1); r != 0; r = stepFrom(r, 1)) {
        if (file_->text(file_->record(r), f) == value) {
            gotoRecord(r);
            return true;
        }
    }
    return false;
}

bool DbfTable::locateExpr(const QString& expression, bool fromFirst) {
    auto e = compileOrThrow(expression);
    if (e->type() != XType::Logical)
        throw EDbfError(QStringLiteral("The expression \"%1\" is not a logical expression").arg(expression));
    // Without fromFirst the search begins at the current record itself, so a caller looking for
    // the next match has to move on first.
    for (quint32 r = fromFirst ? stepFrom(0, 1) : recno_; r != 0; r = stepFrom(r, 1)) {
        RecordScope scope(evalRecno_, evalRecord_, r, file_->record(r));
        if (e->isTrue(*this, settings::current())) {
            // gotoRecord posts edits and calls handlers, whose expressions must read the cursor's
            // record and not the one still set by the scope.
            evalRecord_ = nullptr;
            gotoRecord(r);
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Filter and indexes

void DbfTable::setFilter(const QString& expression) {
    requireOpen();
    if (expression.trimmed().isEmpty()) {
        filter_.reset();
        filterText_.clear();
        return;
    }
    // Compiled and checked before the old filter is replaced, so an invalid text leaves the
    // previous filter in force.
    auto e = compileOrThrow(expression);
    if (e->type() != XType::Logical)
        throw EDbfError(QStringLiteral("The filter \"%1\" is not a logical expression").arg(expression));
    filter_ = std::move(e);
    filterText_ = expression;
    // The current record may no longer pass the new filter, so the cursor goes to the first that
    // does.
    if (filtered_) first();
}

void DbfTable::setFiltered(bool on) {
    requireOpen();
    if (filtered_ == on) return;
    filtered_ = on;
    first();
}

void DbfTable::createIndex(const QString& tag, const QString& expression, bool custom) {
    requireOpen();
    // An empty expression gives an index in record order.
    const QString expr = expression.trimmed().isEmpty() ? QStringLiteral("RECNO()") : expression;
    auto idx = std::make_unique<DbfIndex>();
    idx->tag = tag.trimmed().toUpper();
    idx->expression = expr;
    idx->custom = custom;
    idx->key = compileOrThrow(expr);
    // Built before it enters the list, so an error while compiling or building leaves the existing
    // indexes as they were.
    buildIndex(*idx);
    for (auto& old : indexes_)
        if (old->tag == idx->tag) {
            // Takes the slot of the old index with this tag, which keeps the order numbers of all
            // indexes valid. A new index is not made current.
            old = std::move(idx);
            return;
        }
    indexes_.push_back(std::move(idx));
}

void DbfTable::setIndexByOrder(int order) {
    requireOpen();
    if (order < 0 || order > static_cast<int>(indexes_.size()))
        throw EDbfError(QStringLiteral("Index order %1 does not exist").arg(order));
    order_ = order;
    first();
}

void DbfTable::setIndexByName(const QString& tag) {
    requireOpen();
    // An empty tag goes back to record order.
    if (tag.trimmed().isEmpty()) {
        setIndexByOrder(0);
        return;
    }
    for (size_t i = 0; i < indexes_.size(); ++i)
        if (indexes_[i]->tag.compare(tag.trimmed(), Qt::CaseInsensitive) == 0) {
            setIndexByOrder(static_cast<int>(i) + 1);
            return;
        }
    throw EDbfError(QStringLiteral("Index tag %1 not found").arg(tag));
}

QString DbfTable::indexTag() const {
    const DbfIndex* idx = currentIndex();
    return idx ? idx->tag : QString();
}

void DbfTable::closeAllIndexes() {
    indexes_.clear();
    order_ = 0;
}

void DbfTable::addCustomKey() {
    requireOpen();
    DbfIndex* idx = currentIndex();
    // With no index selected, the last one in the list is used, so a custom index can be filled
    // before it is made current.
    if (!idx && !indexes_.empty()) idx = indexes_.back().get();
    if (!idx || !idx->custom) throw EDbfError(QStringLiteral("There is no custom index to add a key to"));
    if (recno_ == 0) throw EDbfError(QStringLiteral("There is no current record"));
    // Removing first keeps the record at one entry when it is added twice, and stepFrom depends on
    // that.
    indexRemove(*idx, recno_);
    indexInsert(*idx, keyOf(*idx, recno_));
}

// ---------------------------------------------------------------------------------------------
// Reading fields

bool DbfTable::isNull(int i) const {
    const char* rec = current();
    if (!rec) return true;
    const DbfField& f = raw(i);
    // Binary numbers have no blank form: 0 is a value, and only the NULL flag makes them empty.
    if (f.kind == FieldKind::Integer || f.kind == FieldKind::AutoInc || f.kind == FieldKind::Double ||
        f.kind == FieldKind::Currency)
        return file_->isNull(rec, f);
    return file_->isBlank(rec, f);
}

QString DbfTable::asString(int i) const {
    const char* rec = current();
    return rec ? file_->text(rec, raw(i)) : QString();
}

qint64 DbfTable::asInteger(int i) const {
    const char* rec = current();
    if (!rec) return 0;
    const DbfField& f = raw(i);
    if (isNumericKind(f.kind) || f.kind == FieldKind::Logical) return file_->integer(rec, f);
    // Text must be a whole number: " 42 " gives 42, an empty field gives 0, and "4.2" throws.
    const QString t = file_->text(rec, f).trimmed();
    if (t.isEmpty()) return 0;
    bool ok = false;
    const qint64 v = t.toLongLong(&ok);
    if (!ok) throw EDbfError(QStringLiteral("'%1' is not a valid integer value").arg(t));
    return v;
}

double DbfTable::asFloat(int i) const {
    const char* rec = current();
    if (!rec) return 0;
    const DbfField& f = raw(i);
    if (f.kind == FieldKind::Date || f.kind == FieldKind::DateTime) {
        // Dates read as numbers count days from 30 December 1899, as date-time values do.
        const QDateTime t = file_->dateTime(rec, f);
        if (!t.isValid()) return 0;
        // 1 January 1900 at 06:00 is two days and a quarter after the base date and reads as 2.25.
        return static_cast<double>(t.date().toJulianDay() - QDate(1899, 12, 30).toJulianDay()) +
               t.time().msecsSinceStartOfDay() / 86400000.0;
    }
    if (isNumericKind(f.kind) || f.kind == FieldKind::Logical) return file_->number(rec, f);
    const QString t = file_->text(rec, f).trimmed();
    if (t.isEmpty()) return 0;
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok) throw EDbfError(QStringLiteral("'%1' is not a valid floating point value").arg(t));
    return v;
}

bool DbfTable::asBoolean(int i) const {
    const char* rec = current();
    if (!rec) return false;
    const DbfField& f = raw(i);
    if (f.kind == FieldKind::Logical || isNumericKind(f.kind)) return file_->logical(rec, f);
    const QString t = file_->text(rec, f).trimmed().toUpper();
    // Text other than these words counts as false and raises no error.
    return t == u"T" || t == u"TRUE" || t == u"Y" || t == u"YES" || t == u"1";
}

QDate DbfTable::asDate(int i) const {
    const char* rec = current();
    if (!rec) return {};
    const DbfField& f = raw(i);
    if (f.kind == FieldKind::Date || f.kind == FieldKind::DateTime) return file_->date(rec, f);
    // Text is parsed by asDateTime, which throws if it is no date.
    return asDateTime(i).date();
}

QDateTime DbfTable::asDateTime(int i) const {
    const char* rec = current();
    if (!rec) return {};
    const DbfField& f = raw(i);
    if (f.kind == FieldKind::Date || f.kind == FieldKind::DateTime) return file_->dateTime(rec, f);
    const QString t = file_->text(rec, f).trimmed();
    if (t.isEmpty()) return {};
    // ISO text with or without a time is accepted: "2024-03-05" gives that day at 00:00.
    QDateTime d = QDateTime::fromString(t, Qt::ISODate);
    if (!d.isValid()) d = QDateTime(QDate::fromString(t, Qt::ISODate), QTime(0, 0));
    if (!d.isValid()) throw EDbfError(QStringLiteral("'%1' is not a valid date and time").arg(t));
    return d;
}

QByteArray DbfTable::asBytes(int i) const {
    const char* rec = current();
    return rec ? file_->bytes(rec, raw(i)) : QByteArray();
}

bool DbfTable::deleted() const {
    const char* rec = current();
    return rec && rec[0] == '*';
}

// ---------------------------------------------------------------------------------------------
// Editing

void DbfTable::requireEdit() {
    requireOpen();
    if (state_ == EditState::Browse)
        throw EDbfError(QStringLiteral("The table is not in edit or insert mode"));
}

void DbfTable::append() {
    requireOpen();
    if (mode_ == OpenMode::ReadOnly) throw EDbfError(QStringLiteral("The table is opened read-only"));
    if (state_ != EditState::Browse) post();
    if (beforeInsert) beforeInsert();
    // The new record exists only in the buffer until post. recno_ keeps its value, so cancel leads
    // back to the record that was current.
    buffer_ = file_->blankRecord();
    state_ = EditState::Insert;
    if (afterInsert) afterInsert();
}

void DbfTable::edit() {
    requireOpen();
    if (mode_ == OpenMode::ReadOnly) throw EDbfError(QStringLiteral("The table is opened read-only"));
    // A second call during an edit or insert keeps the values entered so far.
    if (state_ != EditState::Browse) return;
    if (recno_ == 0) {
        append();
        return;
    }
    if (beforeEdit) beforeEdit();
    // A copy of the record's bytes, so the stored record stays as it is until post.
    buffer_ = QByteArray(file_->record(recno_), file_->recordLength());
    state_ = EditState::Edit;
    if (afterEdit) afterEdit();
}

void DbfTable::post() {
    requireEdit();
    if (beforePost) beforePost();
    if (state_ == EditState::Browse) return;  // the handler may have cancelled
    // If storing throws, state and buffer are still there, and the caller can correct the values
    // and post again, or cancel.
    if (state_ == EditState::Insert)
        recno_ = storeNew(buffer_);
    else
        storeAt(recno_, buffer_);
    // Back to Browse before afterPost runs, because a handler that moves the cursor would
    // otherwise post a second time.
    state_ = EditState::Browse;
    buffer_.clear();
    eof_ = bof_ = false;
    if (afterPost) afterPost();
}

void DbfTable::cancel() {
    if (state_ == EditState::Browse) return;
    // Must come before the buffer is cleared, since the pending memo values are found through it.
    file_->discardPendingMemos(buffer_.constData());
    state_ = EditState::Browse;
    buffer_.clear();
}

void DbfTable::deleteRecord() {
    requireOpen();
    if (mode_ == OpenMode::ReadOnly) throw EDbfError(QStringLiteral("The table is opened read-only"));
    // A new record that was not posted is not in the file, so dropping the buffer is all there is
    // to do.
    if (state_ == EditState::Insert) {
        cancel();
        return;
    }
    cancel();
    if (recno_ == 0) throw EDbfError(QStringLiteral("There is no current record to delete"));
    if (beforeDelete) beforeDelete();
    // Marked before stepping, so the search no longer stops at it. Its index entries remain, which
    // lets stepFrom still find its place.
    markDeleted(recno_);
    if (beforeScroll) beforeScroll();
    const quint32 old = recno_;
    quint32 r = stepFrom(old, 1);
    // With nothing after the deleted record the cursor falls back to the one before; with none
    // there either, the position is empty.
    if (r == 0) r = stepFrom(old, -1);
    recno_ = r;
    eof_ = bof_ = r == 0;
    if (afterScroll) afterScroll();
}

void DbfTable::setNull(int i) {
    requireEdit();
    // Like the setters that follow, this works on the edit buffer; the stored record changes at
    // post.
    file_->clear(buffer_, raw(i));
}

void DbfTable::setString(int i, const QString& v) {
    requireEdit();
    file_->setText(buffer_, raw(i), v);
}

void DbfTable::setInteger(int i, qint64 v) {
    requireEdit();
    file_->setInteger(buffer_, raw(i), v);
}

void DbfTable::setFloat(int i, double v) {
    requireEdit();
    file_->setNumber(buffer_, raw(i), v);
}

void DbfTable::setBoolean(int i, bool v) {
    requireEdit();
    file_->setLogical(buffer_, raw(i), v);
}

void DbfTable::setDate(int i, const QDate& v) {
    requireEdit();
    file_->setDate(buffer_, raw(i), v);
}

void DbfTable::setDateTime(int i, const QDateTime& v) {
    requireEdit();
    file_->setDateTime(buffer_, raw(i), v);
}

void DbfTable::setBytes(int i, const QByteArray& v) {
    requireEdit();
    file_->setBytes(buffer_, raw(i), v);
}

// Unlike gotoRecord, this neither posts an edit nor calls the scroll handlers. A number past the
// end gives an empty position.
void DbfTable::setPosition(quint32 recno) {
    requireOpen();
    recno_ = recno <= file_->recordCount() ? recno : 0;
    eof_ = bof_ = recno_ == 0;
}

// Call it after the record is written, because keyOf reads the stored record. isNew saves the
// search for an old entry that cannot exist.
void DbfTable::reindex(quint32 recno, bool isNew) {
    for (auto& idx : indexes_) {
        // Which records a custom index holds is up to the caller, so storing a record does not
        // change it.
        if (idx->custom) continue;
        if (!isNew) indexRemove(*idx, recno);
        indexInsert(*idx, keyOf(*idx, recno));
    }
}

// Leaves cursor and edit state alone; post sets those with the number returned.
quint32 DbfTable::storeNew(const QByteArray& image) {
    requireOpen();
    if (mode_ == OpenMode::ReadOnly) throw EDbfError(QStringLiteral("The table is opened read-only"));
    const quint32 r = file_->appendRecord(image);
    reindex(r, true);
    return r;
}

void DbfTable::storeAt(quint32 recno, const QByteArray& image) {
    requireOpen();
    if (mode_ == OpenMode::ReadOnly) throw EDbfError(QStringLiteral("The table is opened read-only"));
    file_->writeRecord(recno, image);
    reindex(recno, false);
}

void DbfTable::markDeleted(quint32 recno) {
    requireOpen();
    if (recno < 1 || recno > file_->recordCount())
        throw EDbfError(QStringLiteral("Record %1 does not exist").arg(recno));
    // Works on a copy of the whole record in which only the flag byte changes.
    QByteArray rec(file_->record(recno), file_->recordLength());
    rec[0] = '*';
    file_->writeRecord(recno, rec);
}

// ---------------------------------------------------------------------------------------------
// Whole-table operations

void DbfTable::copyTable(const QString& destination) const {
    requireOpen();
    const std::vector<FieldSpec> specs = file_->specs();
    std::vector<int> sourceOf(file_->visible().begin(), file_->visible().end());
    // Must be refused before the removals below, which would delete the source itself.
    if (QFileInfo(destination).absoluteFilePath() == QFileInfo(path_).absoluteFilePath())
        throw EDbfError(QStringLiteral("A table cannot be copied onto itself"));
    QFile::remove(destination);
    QFile::remove(memoPathFor(destination));
    try {
        // isVisible applies the filter and a custom index as well, so the copy holds what the user
        // of the cursor can see. Records are written in record order, whichever index is current.
        rewriteTable(*file_, destination, specs, sourceOf, true, [this](quint32 r) { return isVisible(r); },
                     {});
    } catch (...) {
        // Half-written files at the destination are taken away again.
        removeTemp(destination);
        throw;
    }
}

void DbfTable::pack() {
    // The remaining records are numbered anew without gaps, so record numbers kept from before no
    // longer apply.
    rewriteInPlace(true, {}, {}, {});
}

void DbfTable::rewriteWithValues(const ValueReplacement& replaced, const std::function<void()>& beforeSwap,
                                 const std::vector<int>& fields) {
    // Deleted records are kept in this rewrite, so the number still names the same record
    // afterwards.
    const quint32 at = isOpen() ? recno_ : 0;
    rewriteInPlace(false, replaced, beforeSwap, fields);
    if (at > 0) gotoRecord(at);
}

void DbfTable::rewriteInPlace(bool skipDeleted, const ValueReplacement& replaced,
                              const std::function<void()>& beforeSwap, const std::vector<int>& fields) {
    requireOpen();
    if (mode_ == OpenMode::ReadOnly) throw EDbfError(QStringLiteral("The table is opened read-only"));
    // The rewrite reads stored records, so a pending edit has to be in the file first.
    if (state_ != EditState::Browse) post();
    const std::vector<FieldSpec> specs = file_->specs();
    std::vector<int> sourceOf(file_->visible().begin(), file_->visible().end());
    const QString tmp = tempTablePath(path_);
    try {
        rewriteTable(*file_, tmp, specs, sourceOf, skipDeleted, {}, {}, replaced, fields);
        // The last point at which an exception leaves the table open and unchanged; after it the
        // files are swapped.
        if (beforeSwap) beforeSwap();
    } catch (...) {
        removeTemp(tmp);
        throw;
    }
    reopenAfterRewrite();
}

// Tells where the new table lies while beforeSwap runs.
QString DbfTable::rewritePath(const QString& path) {
    return tempTablePath(path);
}

// Swaps the files and brings the object back to its former order and filter. It does not use
// close(), so beforeClose is not called, and path_ and mode_ stay set.
void DbfTable::reopenAfterRewrite() {
    const QString path = path_;
    const QString tmp = tempTablePath(path);
    // Tag, expression and kind are enough to make an index again; its keys are computed from the
    // new file.
    std::vector<std::pair<QString, std::pair<QString, bool>>> indexDefs;
    for (const auto& idx : indexes_) indexDefs.push_back({idx->tag, {idx->expression, idx->custom}});
    const int order = order_;
    const QString filterText = filterText_;
    const bool filtered = filtered_;
    // Read while the file is still open, as the next steps release it.
    const bool hasMemo = hasMemoField(file_->specs());
    file_->flush();
    file_.reset();
    try {
        replaceTableFiles(path, tmp, hasMemo);
    } catch (...) {
        discardTemp(path, tmp);
        // After a failure the table is opened again, whichever state the files are in: with a
        // marker present the moves are tried once more, without one the old table is still there.
        recoverTableFiles(path, false);
        file_ = DbfFile::open(path, mode_ == OpenMode::ReadOnly);
        throw;
    }
    file_ = DbfFile::open(path, mode_ == OpenMode::ReadOnly);
    indexes_.clear();
    // Made in the old sequence, so the saved order number selects the same index as before.
    for (const auto& d : indexDefs) createIndex(d.first, d.second.first, d.second.second);
    order_ = order;
    // Switched off so that setFilter does not call first() and fire handlers before everything is
    // restored. The single call at the end does that.
    filtered_ = false;
    if (!filterText.isEmpty()) setFilter(filterText);
    filtered_ = filtered;
    first();
}

}  // namespace kv::dbf
