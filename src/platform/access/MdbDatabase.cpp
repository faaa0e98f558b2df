/*
 * Reads table names, field descriptions and rows from an Access file through libmdb. The
 * constructor opens the file and loads the catalogue, on which the other methods rely. To get at a
 * table, they find its catalogue entry by name and build a TableDef that lives for that one call.
 * An open, lookup or table read that fails ends in EAccessError.
 */
#include "platform/access/MdbDatabase.h"

#include <QFile>

#include <mdbtools.h>

#include <vector>

namespace kv::access {

int MdbTypeCode(int storedType) {
    return storedType == MDB_NUMERIC ? 20 : storedType;
}

int MdbTextSize(int storedSize, bool twoBytesACharacter) {
    return twoBytesACharacter ? storedSize / 2 : storedSize;
}

struct MdbDatabase::Impl {
    MdbHandle* mdb = nullptr;

    // Only entries of type MDB_TABLE match, so another kind of object with the same name is passed
    // over. It throws instead of returning null, so callers use the result unchecked.
    MdbCatalogEntry* entry(const QString& table) const {
        for (unsigned int i = 0; i < mdb->num_catalog; ++i) {
            auto* e = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
            if (e->object_type == MDB_TABLE && QString::fromUtf8(e->object_name) == table) return e;
        }
        throw EAccessError(QStringLiteral("The database has no table %1").arg(table));
    }
};

namespace {

// A table definition with its columns read, freed on every way out.
struct TableDef {
    MdbTableDef* def = nullptr;
    explicit TableDef(MdbCatalogEntry* e) : def(mdb_read_table(e)) {
        if (!def) throw EAccessError(QStringLiteral("The table %1 cannot be read").arg(QString::fromUtf8(e->object_name)));
        mdb_read_columns(def);
    }
    ~TableDef() { mdb_free_tabledef(def); }
    TableDef(const TableDef&) = delete;
    TableDef& operator=(const TableDef&) = delete;
};

}  // namespace

MdbDatabase::MdbDatabase(const QString& fileName) : d(std::make_unique<Impl>()) {
    d->mdb = mdb_open(QFile::encodeName(fileName).constData(), MDB_NOFLAGS);
    if (!d->mdb) throw EAccessError(QStringLiteral("Cannot open %1 as an Access database").arg(fileName));
    if (!mdb_read_catalog(d->mdb, MDB_ANY)) {
        // The destructor does not run when the constructor throws, so the handle must be closed
        // here.
        mdb_close(d->mdb);
        d->mdb = nullptr;
        throw EAccessError(QStringLiteral("The database %1 is damaged").arg(fileName));
    }
    mdb_set_date_fmt(d->mdb, "%Y-%m-%d %H:%M:%S");
}

MdbDatabase::~MdbDatabase() {
    if (d->mdb) mdb_close(d->mdb);
}

QStringList MdbDatabase::tableNames() const {
    QStringList names;
    for (unsigned int i = 0; i < d->mdb->num_catalog; ++i) {
        auto* e = static_cast<MdbCatalogEntry*>(g_ptr_array_index(d->mdb->catalog, i));
        if (e->object_type == MDB_TABLE) names << QString::fromUtf8(e->object_name);
    }
    return names;
}

std::vector<FieldInfo> MdbDatabase::fields(const QString& table) const {
    TableDef t(d->entry(table));
    // Jet 3 files keep one byte a character; for the others a stored text size of 100 means 50
    // characters.
    const bool wide = !IS_JET3(d->mdb);
    std::vector<FieldInfo> out;
    for (unsigned int i = 0; i < t.def->num_cols; ++i) {
        auto* c = static_cast<MdbColumn*>(g_ptr_array_index(t.def->columns, i));
        FieldInfo f;
        f.name = QString::fromUtf8(c->name);
        f.type = MdbTypeCode(c->col_type);
        f.size = c->col_type == MDB_TEXT ? MdbTextSize(c->col_size, wide) : c->col_size;
        out.push_back(f);
    }
    return out;
}

void MdbDatabase::readRows(const QString& table, int maxRows, const std::function<bool(const QStringList&)>& row) const {
    TableDef t(d->entry(table));
    const unsigned int n = t.def->num_cols;
    std::vector<QByteArray> buffers(n, QByteArray(MDB_BIND_SIZE, '\0'));
    std::vector<int> lengths(n, 0);
    // Columns are numbered from 1 here. Each fetch writes into these addresses, so neither vector
    // may be resized before the loop ends. The byte arrays start as shared copies of one; the
    // non-const data() gives each its own memory.
    for (unsigned int i = 0; i < n; ++i) mdb_bind_column(t.def, int(i + 1), buffers[i].data(), &lengths[i]);
    mdb_rewind_table(t.def);
    for (int count = 0; (maxRows < 0 || count < maxRows) && mdb_fetch_row(t.def); ++count) {
        QStringList values;
        for (unsigned int i = 0; i < n; ++i) {
            // A length of 0 gives an empty text whatever an earlier row left in the buffer.
            const int len = std::clamp(lengths[i], 0, int(MDB_BIND_SIZE) - 1);
            values << QString::fromUtf8(buffers[i].constData(), qstrnlen(buffers[i].constData(), size_t(len)));
        }
        if (!row(values)) break;
    }
}

}  // namespace kv::access
