// Our B+-tree against SQLite on the same keys: 1,000,000 random 32-bit integers and 1,000,000
// random 20-character strings are inserted, then each is looked up by its key, then the whole
// index is scanned in order. SQLite keeps an indexed table in memory without a journal; our tree
// runs on the in-memory page store and on index pages of a disk database in a temporary folder
// (one commit after the inserts, which the insert figure includes). The disk database runs once
// with the page manager's own cache of at most 1,000 pages, far smaller than the index, and once
// with a cache that holds the whole index, which separates the tree's work from the cache's.
// SQLite runs a second time on a file in a temporary folder with a cache of 1,000 pages of the
// same size, the peer of our disk tree with its own 1,000-page cache.
#include "dbengine/index/ZORBTreeIndex.h"
#include "dbengine/index/ZORBTreePageManagerStore.h"
#include "dbengine/storage/ZORDiskPageManager.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int KeyCount = 1000000;
constexpr int StringLength = 20;
constexpr int StringSize = StringLength + 1;
constexpr qint32 Session = 1;

enum class TKeyKind { Int, Text };
enum class TBackEnd { SQLite, SQLiteFileCache1000, Memory, Disk, DiskWholeCache };

struct TKeys {
    std::vector<qint32> Ints;
    std::vector<char> Texts;  // KeyCount strings of StringSize bytes, zero-terminated
    const char* Text(int i) const { return Texts.data() + size_t(i) * StringSize; }
};

const TKeys& Keys() {
    static const TKeys keys = [] {
        TKeys k;
        std::mt19937 rng(20261213);
        k.Ints.resize(KeyCount);
        for (qint32& v : k.Ints) v = qint32(rng());
        k.Texts.assign(size_t(KeyCount) * StringSize, 0);
        std::uniform_int_distribution<int> letter(0, 25);
        for (int i = 0; i < KeyCount; ++i)
            for (int c = 0; c < StringLength; ++c)
                k.Texts[size_t(i) * StringSize + c] = char('a' + letter(rng));
        return k;
    }();
    return keys;
}

// ---- SQLite ------------------------------------------------------------------------------------

void Check(int rc, sqlite3* db) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(sqlite3_errmsg(db));
}

struct TSqliteIndex {
    TSqliteIndex(TKeyKind Kind, bool OnFile) : Kind(Kind) {
        const std::string name =
            OnFile ? Folder.filePath(QStringLiteral("bench.sqlite")).toStdString() : std::string(":memory:");
        Check(sqlite3_open(name.c_str(), &Db), Db);
        if (OnFile) {
            Exec("PRAGMA page_size=4096");
            Exec("PRAGMA cache_size=1000");
        }
        Exec("PRAGMA journal_mode=OFF");
        Exec("PRAGMA synchronous=OFF");
        Exec(Kind == TKeyKind::Int ? "CREATE TABLE t(id INTEGER PRIMARY KEY, k INTEGER)"
                                   : "CREATE TABLE t(id INTEGER PRIMARY KEY, k TEXT)");
        Exec("CREATE INDEX ix ON t(k)");
    }
    ~TSqliteIndex() { sqlite3_close(Db); }

    void Exec(const char* Sql) { Check(sqlite3_exec(Db, Sql, nullptr, nullptr, nullptr), Db); }
    sqlite3_stmt* Prepare(const char* Sql) {
        sqlite3_stmt* s = nullptr;
        Check(sqlite3_prepare_v2(Db, Sql, -1, &s, nullptr), Db);
        return s;
    }
    void BindKey(sqlite3_stmt* s, int Column, int i) {
        if (Kind == TKeyKind::Int)
            sqlite3_bind_int(s, Column, Keys().Ints[size_t(i)]);
        else
            sqlite3_bind_text(s, Column, Keys().Text(i), StringLength, SQLITE_STATIC);
    }

    void Insert() {
        Exec("BEGIN");
        sqlite3_stmt* s = Prepare("INSERT INTO t(id, k) VALUES(?, ?)");
        for (int i = 0; i < KeyCount; ++i) {
            sqlite3_bind_int(s, 1, i + 1);
            BindKey(s, 2, i);
            Check(sqlite3_step(s), Db);
            sqlite3_reset(s);
        }
        sqlite3_finalize(s);
        Exec("COMMIT");
    }

    qint64 Lookup() {
        sqlite3_stmt* s = Prepare("SELECT id FROM t WHERE k = ?");
        qint64 sum = 0;
        for (int i = 0; i < KeyCount; ++i) {
            BindKey(s, 1, i);
            if (sqlite3_step(s) != SQLITE_ROW) throw std::runtime_error("key not found");
            sum += sqlite3_column_int(s, 0);
            sqlite3_reset(s);
        }
        sqlite3_finalize(s);
        return sum;
    }

    qint64 Scan() {
        sqlite3_stmt* s = Prepare("SELECT k, id FROM t ORDER BY k");
        qint64 n = 0;
        while (sqlite3_step(s) == SQLITE_ROW) {
            if (Kind == TKeyKind::Int)
                benchmark::DoNotOptimize(sqlite3_column_int(s, 0));
            else
                benchmark::DoNotOptimize(sqlite3_column_text(s, 0));
            benchmark::DoNotOptimize(sqlite3_column_int(s, 1));
            ++n;
        }
        sqlite3_finalize(s);
        return n;
    }

    TKeyKind Kind;
    QTemporaryDir Folder;
    sqlite3* Db = nullptr;
};

// ---- our tree ----------------------------------------------------------------------------------

struct TOurIndex {
    TOurIndex(TKeyKind Kind, TBackEnd BackEnd) : Kind(Kind) {
        // One column, stored whole in the key (nothing cut), as an index on that column keeps it.
        std::vector<TZORKeyColumnDef> cols(1);
        if (Kind == TKeyKind::Int)
            cols[0] = {0, 1, 4, 0, bftSignedInt32, false, false};
        else
            cols[0] = {0, 1, StringSize, 0, bftVarchar, false, false};
        KeyRef.AssignColumns(cols, 1 + cols[0].DataSize, nullptr);
        KeyRef.SetReferenceSize(6);
        if (BackEnd == TBackEnd::Disk || BackEnd == TBackEnd::DiskWholeCache) {
            Pages = std::make_unique<TZORDiskPageManager>();
            if (BackEnd == TBackEnd::DiskWholeCache) Pages->SetCacheCapacity(1000000);
            Pages->CreateAndOpenDatabase(Folder.filePath(QStringLiteral("bench.db")), {});
            Store = std::make_unique<TZORBTreePageManagerStore>(Pages.get());
        } else {
            // The same data area as a disk page of the default size.
            Store = std::make_unique<TZORMemoryIndexPageStore>(ZORDefaultPageSize - ZORDiskPageHeaderSize);
        }
        Tree = std::make_unique<TZORBTreeIndexBase>(Store.get(), &KeyRef);
        Tree->CreateTree(Session);
        Commit();
    }

    void Commit() {
        if (Pages) Pages->ApplyChanges(Session);
    }

    void MakeKey(int i, char* Key) const {
        Key[0] = 0;
        if (Kind == TKeyKind::Int)
            std::memcpy(Key + 1, &Keys().Ints[size_t(i)], 4);
        else
            std::memcpy(Key + 1, Keys().Text(i), StringSize);
    }

    void Insert() {
        char key[1 + StringSize], ref[6];
        for (int i = 0; i < KeyCount; ++i) {
            MakeKey(i, key);
            WriteRecordRef(ref, {i + 1, 0});
            Tree->InsertEntry(Session, key, ref);
        }
        Commit();
    }

    qint64 Lookup() {
        char key[1 + StringSize], ref[6];
        TZORKeyPath position;
        qint64 sum = 0;
        for (int i = 0; i < KeyCount; ++i) {
            MakeKey(i, key);
            if (!Tree->FindByCondition(Session, true, key, scEqual, position))
                throw std::runtime_error("key not found");
            Tree->GetEntry(Session, position, nullptr, ref);
            sum += ReadRecordRef(ref).PageNo;
        }
        return sum;
    }

    qint64 Scan() {
        char key[1 + StringSize], ref[6];
        TZORKeyPath position;
        qint64 n = 0;
        if (!Tree->GetFirstPosition(Session, position)) return 0;
        do {
            Tree->GetEntry(Session, position, key, ref);
            benchmark::DoNotOptimize(key);
            ++n;
        } while (Tree->GetNextPosition(Session, position));
        return n;
    }

    TKeyKind Kind;
    TZORRecordKeyRef KeyRef;
    QTemporaryDir Folder;
    std::unique_ptr<TZORDiskPageManager> Pages;
    std::unique_ptr<TZORIndexPageStore> Store;
    std::unique_ptr<TZORBTreeIndexBase> Tree;
};

// ---- phases ------------------------------------------------------------------------------------

struct TIndex {
    virtual ~TIndex() = default;
    virtual void Insert() = 0;
    virtual qint64 Lookup() = 0;
    virtual qint64 Scan() = 0;
};

template <class T>
struct TIndexOf : TIndex {
    template <class... A>
    explicit TIndexOf(A... Args) : Index(Args...) {}
    void Insert() override { Index.Insert(); }
    qint64 Lookup() override { return Index.Lookup(); }
    qint64 Scan() override { return Index.Scan(); }
    T Index;
};

std::unique_ptr<TIndex> MakeIndex(TKeyKind Kind, TBackEnd BackEnd) {
    if (BackEnd == TBackEnd::SQLite || BackEnd == TBackEnd::SQLiteFileCache1000)
        return std::make_unique<TIndexOf<TSqliteIndex>>(Kind, BackEnd == TBackEnd::SQLiteFileCache1000);
    return std::make_unique<TIndexOf<TOurIndex>>(Kind, BackEnd);
}

// The index filled by the insert phase serves the lookup and scan phases after it.
std::map<std::string, std::unique_ptr<TIndex>>& Filled() {
    static std::map<std::string, std::unique_ptr<TIndex>> filled;
    return filled;
}

void Phase(benchmark::State& state, TKeyKind Kind, TBackEnd BackEnd, int What, const std::string& Name) {
    Keys();
    auto& slot = Filled()[Name];
    if (What == 0) {
        slot = MakeIndex(Kind, BackEnd);
    } else if (!slot) {
        slot = MakeIndex(Kind, BackEnd);
        slot->Insert();
    }
    for (auto _ : state) {
        if (What == 0) {
            slot->Insert();
        } else if (What == 1) {
            benchmark::DoNotOptimize(slot->Lookup());
        } else if (slot->Scan() != KeyCount) {
            state.SkipWithError("scan did not see every key");
        }
    }
    state.SetItemsProcessed(KeyCount);
    if (What == 2) slot.reset();
}

const bool Registered = [] {
    const std::pair<TKeyKind, const char*> kinds[] = {{TKeyKind::Int, "Int32"}, {TKeyKind::Text, "Text20"}};
    const std::pair<TBackEnd, const char*> ends[] = {{TBackEnd::SQLite, "SQLite"},
                                                     {TBackEnd::SQLiteFileCache1000, "SQLiteFileCache1000"},
                                                     {TBackEnd::Memory, "TreeMemory"},
                                                     {TBackEnd::Disk, "TreeDisk"},
                                                     {TBackEnd::DiskWholeCache, "TreeDiskWholeCache"}};
    const char* phases[] = {"Insert", "Lookup", "Scan"};
    for (const auto& [kind, kindName] : kinds)
        for (const auto& [end, endName] : ends)
            for (int what = 0; what < 3; ++what) {
                const std::string name = std::string(kindName) + "/" + endName;
                benchmark::RegisterBenchmark((name + "/" + phases[what]).c_str(),
                                             [=](benchmark::State& s) { Phase(s, kind, end, what, name); })
                    ->Iterations(1)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
            }
    return true;
}();

}  // namespace

BENCHMARK_MAIN();
