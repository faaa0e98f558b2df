#pragma once

// A cursor over one case table: navigation in natural or index order, the filter, the edit
// buffer, in-memory indexes and the table-level operations (create, copy, pack, restructure).
// Index files are not kept on disk: an index lives as long as the open table and is rebuilt
// from its expression when the table is opened again.

#include "platform/dbf/DbfFieldDefs.h"
#include "platform/dbf/DbfFormat.h"
#include "platform/dbf/XbaseExpr.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace kv::dbf {

// Client settings shared by every table of the process, as the table client keeps them.
namespace settings {
XSettings& current();
void setExact(bool exact);
void setDateFormat(const QString& format);
void reset();  // exact off, date format "MM/DD/YYYY"
}  // namespace settings

enum class OpenMode { Exclusive, ReadOnly };
enum class EditState { Browse, Edit, Insert };

// An in-memory index: record numbers in key order.
struct DbfIndex {
    QString tag;
    QString expression;
    bool custom = false;  // starts empty; records join by addCustomKey
    std::unique_ptr<XExpr> key;
    struct Entry {
        QString s;
        // The first four UTF-16 units of s, big-endian, zero-padded: most comparisons end here
        // without touching the strings.
        quint64 prefix = 0;
        double n = 0;
        quint32 recno = 0;
    };
    std::vector<Entry> entries;
};

using ProgressCallback = std::function<void(int percent)>;

class DbfTable : private XRecordSource {
public:
    DbfTable();
    ~DbfTable() override;

    // Table files ----------------------------------------------------------------------------
    // Creates an empty Visual FoxPro table from a field list ("name,TYPE,len[,dec][,NULL];...").
    static void createTable(const QString& path, const QString& fieldList, int codePage = 1252);
    static void createTable(const QString& path, const std::vector<FieldSpec>& specs, int codePage = 1252);
    // Rewrites a closed table with fields added, dropped and changed; keeps every record,
    // deleted flags and memo. The old files are replaced only when the new ones are complete.
    // beforeSwap runs when the new table is complete at rewritePath(path) and nothing is swapped
    // yet; what it throws discards it.
    static void restructure(const QString& path, const QString& addList, const QString& dropList,
                            const QString& changeList, const ProgressCallback& progress = {},
                            const std::function<void()>& beforeSwap = {});

    // Renames fields of a closed table in its header alone, where nothing but their names changes
    // (changeList as for restructure); every record stays as it is. False, with nothing touched,
    // where a change needs the table rewritten. beforePatch gets the field names the table will
    // have and runs when nothing is written yet; what it throws leaves the table as it was. The
    // names go in with one write, so a process killed at any point leaves the old or the new ones.
    static bool renameInPlace(const QString& path, const QString& changeList,
                              const std::function<void(const QStringList& newNames)>& beforePatch = {});

    // Opening finishes a rewrite of the table files that a killed process left committed, and
    // (unless read-only) throws away one it left unfinished.
    void open(const QString& path, OpenMode mode = OpenMode::Exclusive);
    static void recoverTableFiles(const QString& path, bool discardUnfinished);
    void close();
    bool isOpen() const { return file_ != nullptr; }
    const QString& path() const { return path_; }
    DbfFile* file() const { return file_.get(); }

    // Fields (visible ones, 0-based) ---------------------------------------------------------
    int fieldCount() const;
    int fieldNo(const QString& name) const;  // -1 when absent
    const DbfField& field(int i) const;
    QString fieldName(int i) const;
    int dataType(int i) const;
    std::vector<FieldSpec> specs() const { return file_->specs(); }

    // Navigation -----------------------------------------------------------------------------
    void first();
    void last();
    void next();
    void prior();
    bool eof() const { return eof_; }
    bool bof() const { return bof_; }
    bool isEmpty() const;
    quint32 recNo() const { return recno_; }  // physical record number, 0 when none
    // Goes to a physical record; hidden (deleted or filtered) records can be reached this way.
    void gotoRecord(quint32 recno);
    // Respecting the filter (and hiding deleted records) or the physical count.
    quint32 recordCount(bool respectFilter) const;
    // Position of the current record in the current order, counting only visible records.
    quint32 keyNo() const;
    bool locate(const QString& fieldName, const QString& value);
    bool locateExpr(const QString& expression, bool fromFirst);
    bool isVisible(quint32 recno) const;

    // Filter ---------------------------------------------------------------------------------
    // Throws EDbfError when the text is not a valid logical expression.
    void setFilter(const QString& expression);
    QString filter() const { return filterText_; }
    void setFiltered(bool on);
    bool filtered() const { return filtered_; }

    // Expressions on the current record ------------------------------------------------------
    bool isExprValid(const QString& expression, QString* error = nullptr) const;
    XType exprType(const QString& expression) const;  // throws EDbfError when invalid
    bool evalLogical(const QString& expression) const;
    XValue evaluate(const QString& expression) const;

    // Indexes --------------------------------------------------------------------------------
    void createIndex(const QString& tag, const QString& expression, bool custom = false);
    int indexCount() const { return static_cast<int>(indexes_.size()); }
    void setIndexByOrder(int order);  // 0: natural order; 1..: indexes in creation order
    void setIndexByName(const QString& tag);
    int indexOrder() const { return order_; }
    QString indexTag() const;  // tag of the current index; empty in natural order
    void closeAllIndexes();
    void addCustomKey();  // adds the current record to the current custom index

    // Reading fields of the current record (the edit buffer while editing) ---------------------
    bool isNull(int i) const;
    QString asString(int i) const;
    qint64 asInteger(int i) const;
    double asFloat(int i) const;
    bool asBoolean(int i) const;
    QDate asDate(int i) const;
    QDateTime asDateTime(int i) const;
    QByteArray asBytes(int i) const;
    bool deleted() const;

    // Editing --------------------------------------------------------------------------------
    EditState state() const { return state_; }
    void append();
    void edit();
    void post();
    void cancel();
    void deleteRecord();  // marks the current record deleted and moves on
    void setNull(int i);  // integer and float fields become NULL, not 0, where the field allows it
    void setString(int i, const QString& v);
    void setInteger(int i, qint64 v);
    void setFloat(int i, double v);
    void setBoolean(int i, bool v);
    void setDate(int i, const QDate& v);
    void setDateTime(int i, const QDateTime& v);
    void setBytes(int i, const QByteArray& v);

    // Record-level access for a data set that keeps its own buffers ---------------------------
    // The next visible record after (dir +1) or before (dir -1) `from` in the current order;
    // from 0 starts at the beginning (or the end). 0 when there is none.
    quint32 step(quint32 from, int dir) const { return stepFrom(from, dir); }
    // Makes a record current without events (0: no current record).
    void setPosition(quint32 recno);
    // Stores record images, keeping the indexes up to date.
    quint32 storeNew(const QByteArray& image);
    void storeAt(quint32 recno, const QByteArray& image);
    void markDeleted(quint32 recno);

    // Whole-table operations on the open table ------------------------------------------------
    // Writes the visible records (filter respected, deleted ones left out) to a new table.
    void copyTable(const QString& destination) const;
    // Removes deleted records and unused memo blocks; record numbers close up.
    void pack();
    // Gives memo-like fields of some records new bytes: replaced(record, field) returns them, or
    // null to keep the stored value. The whole table is written beside the old files and swapped
    // in as pack does, keeping every record, its number and deleted flag, so that a process
    // killed at any moment leaves the old table or the new one. beforeSwap runs when the new
    // files are complete and nothing is swapped yet; what it throws discards them. The cursor
    // stays on its record. fields names the fields replaced is asked about (other fields keep
    // their values); empty names the memo-like ones. A field that is not memo-like takes the
    // bytes as UTF-8 text, read as its type reads text.
    using ValueReplacement = std::function<const QByteArray*(quint32 record, int field)>;
    void rewriteWithValues(const ValueReplacement& replaced, const std::function<void()>& beforeSwap = {},
                           const std::vector<int>& fields = {});
    // Where a rewrite of the table at path writes its new table file before the swap.
    static QString rewritePath(const QString& path);

    // Events, as the callers hook them.
    std::function<void()> beforePost, afterPost, beforeScroll, afterScroll, beforeClose, beforeDelete,
        beforeEdit, afterEdit, beforeInsert, afterInsert;

private:
    // XRecordSource
    int fieldIndex(const QString& name) const override;
    XType fieldType(int field) const override;
    XValue fieldValue(int field) const override;
    qint64 recordNumber() const override { return recno_; }
    bool recordDeleted() const override;

    const char* current() const;
    const DbfField& raw(int i) const;
    void requireOpen() const;
    void requireEdit();
    std::unique_ptr<XExpr> compileOrThrow(const QString& text) const;
    bool passes(quint32 recno) const;
    void reindex(quint32 recno, bool isNew);
    quint32 stepFrom(quint32 recno, int dir) const;  // next visible record in the current order
    DbfIndex* currentIndex() const;
    void buildIndex(DbfIndex& idx);
    DbfIndex::Entry keyOf(DbfIndex& idx, quint32 recno);
    void indexRemove(DbfIndex& idx, quint32 recno);
    void indexInsert(DbfIndex& idx, DbfIndex::Entry e);
    static bool keyLess(const DbfIndex& idx, const DbfIndex::Entry& a, const DbfIndex::Entry& b);
    void reopenAfterRewrite();
    // Writes the table beside itself (deleted records dropped or kept) and swaps it in.
    void rewriteInPlace(bool skipDeleted, const ValueReplacement& replaced, const std::function<void()>& beforeSwap,
                        const std::vector<int>& fields);

    QString path_;
    OpenMode mode_ = OpenMode::Exclusive;
    std::unique_ptr<DbfFile> file_;
    quint32 recno_ = 0;  // current record; 0 at an empty position
    bool eof_ = true;
    bool bof_ = true;
    EditState state_ = EditState::Browse;
    QByteArray buffer_;  // the record being edited or appended
    quint32 evalRecno_ = 0;
    const char* evalRecord_ = nullptr;  // set while an index key or filter is evaluated for a record

    QString filterText_;
    std::unique_ptr<XExpr> filter_;
    bool filtered_ = false;

    std::vector<std::unique_ptr<DbfIndex>> indexes_;
    int order_ = 0;
    // Where the last step in index order arrived: a walk's next step starts there instead of
    // searching the index for the current record. Checked against the entry before use, so a
    // changed index only costs the search.
    mutable std::ptrdiff_t stepHint_ = -1;
};

}  // namespace kv::dbf
