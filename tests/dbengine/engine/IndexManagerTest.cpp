// The index and constraint managers on a disk table of a real database file: every index kept in
// step with random inserts, updates and deletes (checked against a plain model of the rows),
// commit and rollback, a failed split undone, constraints with their codes and names, temporary
// indexes, and two databases committing side by side.
#include "dbengine/engine/ZORIndexManager.h"

#include "DiskTableSupport.h"
#include "support/TempDir.h"

#include "dbengine/core/ZORStreams.h"
#include "dbengine/engine/ZORBTreeRecordIndex.h"
#include "dbengine/index/ZORBTreePageIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace index_manager_test {

namespace {

using enginetest::NativeError;

using disktest::TFailingPageManager;

// An empty Name or Code stands for null, since Fill derives their null flags from emptiness. ID
// and Grp need flags of their own because 0 is a valid value for both.
struct TRow {
    bool IDNull = false;
    qint32 ID = 0;
    std::string Name;
    bool GrpNull = false;
    qint32 Grp = 0;
    std::string Code;
};

// Table People: ID integer, Name string(20), GRP integer, CODE string(10). Indexes: the primary
// key on ID, Name, (GRP, Name) and a unique CODE. Constraints: the primary key, CODE unique, Name
// not null, GRP from 0 to 9.
class IndexManagerTest : public kvtest::TempDirTest {
protected:
    // Each object is built on the one before it: page manager, database data, table, cursor. The
    // fields must be in place before Start, and the indexes are made through the cursor. The
    // closing ApplyChanges commits the empty table with its indexes, so a later CancelChanges in a
    // test goes back to this state and not to a file without a table.
    void Create(quint16 PageSize = 4096) {
        pm = std::make_unique<TFailingPageManager>();
        pm->CreateAndOpenDatabase(path("p.db"), {}, PageSize);
        database = std::make_unique<disktest::TTestDatabaseData>(pm.get());
        table = std::make_unique<disktest::TDiskTable>(database.get(), "People");
        table->AddField("ID", aftInteger);
        table->AddField("Name", aftString, 20);
        table->AddField("GRP", aftInteger);
        table->AddField("CODE", aftString, 10);
        table->Start(1, true);
        cursor = std::make_unique<disktest::TTableCursor>(table.get(), &session);

        pkID = AddIndex("PK_ID", {"ID"}, true, true);
        nameID = AddIndex("IX_NAME", {"Name"}, false, false);
        grpID = AddIndex("IX_GRP_NAME", {"GRP", "Name"}, false, false);
        codeID = AddIndex("UQ_CODE", {"CODE"}, true, false);
        TZORBaseConstraintManager& constraints = *table->ConstraintManager();
        // The two index constraints are added first, so they become definitions 0 and 1, the
        // not-null one 2 and the check 3. ConstraintsRefuseWithTheirCodes reads the automatic
        // names by these numbers.
        for (qint32 id : {pkID, codeID})
            constraints.AddConstraintFromIndex(table->IndexManager()->IndexDefs().GetIndexDef(
                table->IndexManager()->IndexDefs().GetDefNumberByObjectId(id)));
        TZORConstraintDefNotNull* notNull = constraints.ConstraintDefs().AddNotNull();
        notNull->SetTableName("People");
        notNull->SetColumnName("Name");
        TZORConstraintDefCheck* check = constraints.ConstraintDefs().AddCheck();
        check->SetTableName("People");
        check->SetColumnName("GRP");
        // Both bounds are inclusive: the tests have 9 accepted, 10 refused with 30030 and -1
        // refused with 30029.
        TZORVariant low, high;
        low.SetDataAsSignedInt32(0);
        high.SetDataAsSignedInt32(9);
        check->SetMinValue(low);
        check->SetMaxValue(high);
        // Automatic names are built from the table and column names, as in
        // "$C_NotNull$People$Name", so those must be set before this call.
        constraints.FillConstraintAutoNames();
        constraints.LinkObjectIds();
        pm->ApplyChanges(1);
    }

    // The two option lists get one entry per field, so they stay as long as Fields. The result is
    // the object id of the new index; Walk and OpenIndex take that id, while IndexDefs() has to
    // translate it into a definition number first.
    qint32 AddIndex(const QString& Name, const QStringList& Fields, bool Unique, bool Primary) {
        TZORIndexDef def;
        def.SetName(Name);
        QStringList asc, cases;
        for (qsizetype i = 0; i < Fields.size(); ++i) {
            asc << "ASC";
            cases << "CASE";
        }
        def.AssignByNames(Fields, asc, cases);
        def.SetUnique(Unique);
        def.SetPrimary(Primary);
        return table->IndexManager()->CreateIndex(cursor.get(), &def);
    }

    // Clearing the whole buffer first matters for the strings: they are copied without a
    // terminator, and Read relies on the zero byte that follows them. The caller must keep Name
    // within 20 and Code within 10 characters, as no length is checked here. The numbers 0 to 3
    // follow the order of the AddField calls in Create.
    void Fill(char* Buffer, const TRow& Row) const {
        const TZORFieldDefs& defs = table->FFieldDefs;
        std::memset(Buffer, 0, size_t(cursor->RecordBufferSize()));
        SetNullFlag(Row.IDNull, 0, Buffer);
        std::memcpy(Buffer + defs.GetDef(0)->MemoryOffset(), &Row.ID, 4);
        SetNullFlag(Row.Name.empty(), 1, Buffer);
        std::memcpy(Buffer + defs.GetDef(1)->MemoryOffset(), Row.Name.data(), Row.Name.size());
        SetNullFlag(Row.GrpNull, 2, Buffer);
        std::memcpy(Buffer + defs.GetDef(2)->MemoryOffset(), &Row.Grp, 4);
        SetNullFlag(Row.Code.empty(), 3, Buffer);
        std::memcpy(Buffer + defs.GetDef(3)->MemoryOffset(), Row.Code.data(), Row.Code.size());
    }
    // The inverse of Fill. The null flags of Name and Code are not looked at, because a cleared
    // string reads as empty, and empty already means null in a TRow.
    TRow Read(const char* Buffer) const {
        const TZORFieldDefs& defs = table->FFieldDefs;
        TRow row;
        row.IDNull = CheckNullFlag(0, Buffer);
        std::memcpy(&row.ID, Buffer + defs.GetDef(0)->MemoryOffset(), 4);
        row.Name = Buffer + defs.GetDef(1)->MemoryOffset();
        row.GrpNull = CheckNullFlag(2, Buffer);
        std::memcpy(&row.Grp, Buffer + defs.GetDef(2)->MemoryOffset(), 4);
        row.Code = Buffer + defs.GetDef(3)->MemoryOffset();
        return row;
    }

    // The outcome code of each operation; 0 when it succeeded, and then the model follows.
    int Insert(const TRow& Row) {
        // InsertRecord takes the new row from the cursor's current buffer and leaves the id of the
        // stored record in CurrentRecordID. The model keeps that id, since Update and Delete
        // address records by it.
        Fill(cursor->FCurrentRecordBuffer, Row);
        const int code = NativeError([&] { table->InsertRecord(cursor.get()); });
        if (code == 0) model[Row.ID] = {Row, cursor->CurrentRecordID};
        return code;
    }
    // ID is the key the row has now and must be in the model, as at() throws otherwise; Row may
    // carry another key. The engine gets the old row in the edit buffer and the new one in the
    // current buffer, which lets it tell which index keys change.
    int Update(qint32 ID, const TRow& Row) {
        cursor->CurrentRecordID = model.at(ID).second;
        Fill(cursor->FEditRecordBuffer, model.at(ID).first);
        Fill(cursor->FCurrentRecordBuffer, Row);
        const int code = NativeError([&] { EXPECT_TRUE(table->UpdateRecord(cursor.get())); });
        if (code == 0) {
            // The record id is copied out before erase destroys the entry holding it. Updating row
            // 5 to ID 8 removes entry 5 and adds entry 8 with the same record id; with an
            // unchanged ID the entry is simply replaced.
            const TZORPageItemID rid = model.at(ID).second;
            model.erase(ID);
            model[Row.ID] = {Row, rid};
        }
        return code;
    }
    int Delete(qint32 ID) {
        cursor->CurrentRecordID = model.at(ID).second;
        const int code = NativeError([&] { EXPECT_TRUE(table->DeleteRecord(cursor.get())); });
        if (code == 0) model.erase(ID);
        return code;
    }

    // The rows in the order of an index, walked through the index manager.
    std::vector<TRow> Walk(qint32 IndexID) {
        std::vector<TRow> rows;
        std::vector<char> buffer(size_t(cursor->RecordBufferSize()));
        // FirstPosition is set once, ahead of the loop, and the loop changes nothing in info. The
        // position between two calls is therefore whatever the manager leaves in info.
        TZORNavigationInfo info;
        info.IndexID = IndexID;
        info.GetRecordMode = grmNext;
        info.FirstPosition = true;
        info.RecordBuffer = buffer.data();
        for (;;) {
            table->IndexManager()->GetRecordBuffer(1, info, nullptr, 0);
            // Any result but grrOK ends the walk, not just the end of the index. A walk cut short
            // shows up in the callers as missing rows.
            if (info.GetRecordResult != grrOK) break;
            rows.push_back(Read(buffer.data()));
        }
        return rows;
    }

    // For each index the model rows are reduced to their key values, sorted, and compared with the
    // keys met on a walk. Because whole rows are not compared, rows with equal keys may come in
    // either order. The structure of each tree, the record count and the record page index are
    // checked as well.
    void ExpectIndexesAsModel() {
        std::vector<TRow> rows;
        for (const auto& entry : model) rows.push_back(entry.second.first);
        using Key = std::tuple<bool, qint32, std::string>;
        // One key type serves all four indexes, with unused parts held constant. The ASSERT leaves
        // just this lambda, so the remaining indexes are still checked after a failure.
        auto check = [&](qint32 IndexID, auto KeyOf) {
            std::vector<Key> expected, walked;
            for (const TRow& r : rows) expected.push_back(KeyOf(r));
            std::sort(expected.begin(), expected.end());
            for (const TRow& r : Walk(IndexID)) walked.push_back(KeyOf(r));
            EXPECT_EQ(walked, expected) << "index " << IndexID;
            auto* index = dynamic_cast<TZORBTreeRecordIndex*>(table->IndexManager()->OpenIndex(IndexID));
            ASSERT_NE(index, nullptr);
            index->CheckIntegrity(1);
        };
        check(pkID, [](const TRow& r) { return Key{false, r.ID, ""}; });
        check(nameID, [](const TRow& r) { return Key{false, 0, r.Name}; });
        // Nulls sort first: the leading flag is false for a null group and true otherwise. The Grp
        // value of a null row is replaced by 0, as RandomRow may have put a 7 there that must not
        // influence the order. Such a row gives {false, 0, name}, ahead of {true, 0, name}.
        check(grpID, [](const TRow& r) { return Key{!r.GrpNull, r.GrpNull ? 0 : r.Grp, r.Name}; });
        check(codeID, [](const TRow& r) { return Key{false, 0, r.Code}; });
        EXPECT_EQ(table->Records->RecordCount(), qint64(model.size()));
        table->Records->ValidateRecordPageIndex(1);
    }

    // Names have 3 to 12 letters, which fits the 20 of the field. Drawing from just a to f
    // produces many shared beginnings and some equal names, which puts the non-unique indexes to
    // work.
    static std::string RandomName(std::mt19937& rng) {
        std::string s;
        const int n = 3 + int(rng() % 10);
        for (int i = 0; i < n; ++i) s += char('a' + rng() % 6);
        return s;
    }
    // Grp stays within 0 to 9, so the check constraint accepts each random row. Code is derived
    // from ID, so two rows clash on CODE exactly when they clash on the primary key, and the tests
    // can expect the primary key's code for a duplicate.
    TRow RandomRow(std::mt19937& rng, qint32 ID) {
        TRow r;
        r.ID = ID;
        r.Name = RandomName(rng);
        r.GrpNull = rng() % 10 == 0;
        r.Grp = qint32(rng() % 10);
        r.Code = "c" + std::to_string(ID);
        return r;
    }

    // Counters that the table files would keep, taken and put back around a rollback.
    std::vector<char> Counters() const {
        // Save produces the definitions and the counters together; the definitions go to a stream
        // that is dropped.
        TZORMemoryStream unused;
        std::vector<char> counters;
        table->Save(&unused, counters);
        return counters;
    }
    // Both readers share one offset: the records take their part and move it on to where the field
    // manager's part starts. Swapping the two calls would make each read the other's bytes.
    void RestoreCounters(const std::vector<char>& Counters) {
        qint32 offset = 0;
        table->Records->LoadMostUpdated(Counters.data(), qint32(Counters.size()), offset);
        table->FieldManager()->LoadMostUpdated(Counters.data(), qint32(Counters.size()), offset);
    }

    // The table's definitions and counters are carried over in memory, so they must be saved
    // before the table is destroyed. The objects go in the reverse order of their making, as each
    // was given a raw pointer to an earlier one. The rows themselves come back from the file, so
    // callers commit first.
    void Reopen() {
        TZORMemoryStream metadata;
        std::vector<char> counters;
        table->Save(&metadata, counters);
        cursor.reset();
        table.reset();
        database.reset();
        pm.reset();
        pm = std::make_unique<TFailingPageManager>();
        bool readOnly = false, repair = false, multiUser = false;
        pm->OpenDatabase(path("p.db"), {}, readOnly, repair, true, multiUser);
        database = std::make_unique<disktest::TTestDatabaseData>(pm.get());
        table = std::make_unique<disktest::TDiskTable>(database.get(), "People");
        // Load takes the place of the AddField, Start and AddIndex calls in Create. The index ids
        // held by the fixture stay in use afterwards.
        table->Load(&metadata, counters);
        cursor = std::make_unique<disktest::TTableCursor>(table.get(), &session);
    }

    // Members are destroyed from the last to the first, so the cursor goes before the table, the
    // table before the database data, and the session last. Keep this order when adding members.
    disktest::TTestSession session{1};
    std::unique_ptr<TFailingPageManager> pm;
    std::unique_ptr<disktest::TTestDatabaseData> database;
    std::unique_ptr<disktest::TDiskTable> table;
    std::unique_ptr<disktest::TTableCursor> cursor;
    qint32 pkID = -1, nameID = -1, grpID = -1, codeID = -1;
    // The rows the table should hold, by ID, each with the id of its stored record.
    std::map<qint32, std::pair<TRow, TZORPageItemID>> model;
};

TEST_F(IndexManagerTest, EveryIndexFollowsRandomChangesCommitsAndRollbacks) {
    Create();
    std::mt19937 rng(17);
    // The kinds are 0 for insert, 1 for update and 2 for delete; an empty model forces an insert,
    // as there is nothing to change. With ids drawn from just 400 values, duplicates come up
    // often. An ASSERT ends this lambda but not the test around it.
    auto randomOps = [&](int Count) {
        for (int op = 0; op < Count; ++op) {
            const qint32 id = qint32(rng() % 400);
            const unsigned kind = rng() % 3;
            if (kind == 0 || model.empty()) {
                // Looked up before the insert, because Insert adds the id to the model when it
                // succeeds.
                const bool taken = model.count(id) > 0;
                ASSERT_EQ(Insert(RandomRow(rng, id)), taken ? 30319 : 0);
            } else {
                auto it = model.begin();
                std::advance(it, rng() % model.size());
                // Copied, since Update and Delete erase the entry the iterator points to.
                const qint32 existing = it->first;
                if (kind == 1) {
                    // About half the updates keep their key and the others move to the random id.
                    // Moving onto another row's key must be refused, while keeping its own key is
                    // no clash.
                    TRow row = RandomRow(rng, rng() % 2 ? existing : id);
                    const bool clash = row.ID != existing && model.count(row.ID);
                    ASSERT_EQ(Update(existing, row), clash ? 30319 : 0);
                } else {
                    ASSERT_EQ(Delete(existing), 0);
                }
            }
        }
    };
    randomOps(600);
    ExpectIndexesAsModel();
    pm->ApplyChanges(1);

    // Model, counters and page usage are all taken right after the commit, so they describe the
    // state that CancelChanges returns to.
    const auto committed = model;
    const auto counters = Counters();
    const auto usage = disktest::PageUsage(*pm);
    randomOps(700);
    ExpectIndexesAsModel();
    // A rolled-back session leaves records, indexes and the free-space maps as they were.
    pm->CancelChanges(1);
    // Cancelling brings back the pages, while the counters live in the table object and the model
    // in the test. All three must agree again before the comparison.
    RestoreCounters(counters);
    model = committed;
    ExpectIndexesAsModel();
    disktest::ExpectSameUsage(usage, disktest::PageUsage(*pm));

    // More changes after the rollback show that the table can still be worked on, and reopening
    // compares what really reached the file.
    randomOps(300);
    pm->ApplyChanges(1);
    Reopen();
    ExpectIndexesAsModel();
}

TEST_F(IndexManagerTest, AFailedSplitLeavesEveryIndexAsItWas) {
    // Small pages fill after a few rows, so 600 inserts lead to many page additions and splits.
    Create(512);
    std::mt19937 rng(3);
    int failures = 0;
    for (qint32 id = 0; id < 600; ++id) {
        // Whatever page the insert adds first cannot be had: a record page, a page of the page
        // index or of one of the four trees, half-way through a split.
        pm->FailAt = 1;
        const int code = Insert(RandomRow(rng, id));
        // Switched off at once, so that the checks and the commit below can get pages. A failed
        // insert never enters the model, which is how the comparison notices anything left behind
        // by it.
        pm->FailAt = 0;
        if (code != 0) {
            ASSERT_EQ(code, 20064);
            ++failures;
        }
    }
    // Guards against the test passing without having met enough failures.
    ASSERT_GT(failures, 20);
    ExpectIndexesAsModel();
    // Nothing half-done reaches the file with the session's commit.
    pm->ApplyChanges(1);
    Reopen();
    ExpectIndexesAsModel();
    // Ids from 1000 on are unused, and so are their codes, so each of these inserts has to
    // succeed.
    for (qint32 id = 1000; id < 1100; ++id) ASSERT_EQ(Insert(RandomRow(rng, id)), 0);
    ExpectIndexesAsModel();
}

TEST_F(IndexManagerTest, ConstraintsRefuseWithTheirCodes) {
    Create();
    const TZORConstraintDefs& defs = table->ConstraintManager()->ConstraintDefs();
    EXPECT_EQ(defs.GetDef(2)->Name(), "$C_NotNull$People$Name");
    EXPECT_EQ(defs.GetDef(3)->Name(), "$C_Check$People$GRP");

    TRow row{false, 1, "ann", false, 5, "c1"};
    ASSERT_EQ(Insert(row), 0);
    struct TCase {
        const char* Name;
        TRow Row;
        int Code;
    };
    // The cases run in order against one table. A refused row must leave nothing behind: the later
    // case with ID 2 and code "c2" succeeds just because the earlier rows with ID 2 were not
    // stored. Each refused row breaks one rule, so its code is unambiguous.
    const std::vector<TCase> cases = {
        {"duplicate key", {false, 1, "bob", false, 1, "c9"}, 30319},
        {"all-null key", {true, 0, "bob", false, 1, "c9"}, 30330},
        {"duplicate unique", {false, 2, "bob", false, 1, "c1"}, 30320},
        {"null name", {false, 2, "", false, 1, "c2"}, 30026},
        {"below the minimum", {false, 2, "bob", false, -1, "c2"}, 30029},
        {"above the maximum", {false, 2, "bob", false, 10, "c2"}, 30030},
        {"the maximum itself", {false, 2, "bob", false, 9, "c2"}, 0},
        {"a null checked value", {false, 3, "cid", true, 0, "c3"}, 0},
    };
    for (const TCase& c : cases) EXPECT_EQ(Insert(c.Row), c.Code) << c.Name;
    EXPECT_EQ(table->BlobManager->CacheCount(), 0);
    ExpectIndexesAsModel();

    const QString message = enginetest::MessageOf([&] {
        // Here the constraints are checked on a loose buffer, with no insert. With the last but
        // one argument true, a violation is raised as an error whose text can be read.
        std::vector<char> buffer(size_t(cursor->RecordBufferSize()));
        Fill(buffer.data(), {false, 4, "dan", false, 12, "c4"});
        table->ConstraintManager()->CheckConstraints(1, buffer.data(), nullptr, true, {}, true, true);
    });
    EXPECT_TRUE(message.startsWith("Constraint '$C_Check$People$GRP' violated. Value in field 'GRP' cannot be "
                                   "greater than '9'"))
        << message.toStdString();
    std::vector<char> buffer(size_t(cursor->RecordBufferSize()));
    // The row breaks nothing but the uniqueness of ID 1. With the last but one argument false the
    // outcome is returned and not raised. The last argument decides whether the duplicate counts:
    // true gives a refusal, false lets the row pass.
    Fill(buffer.data(), {false, 1, "x", false, 1, "c7"});
    EXPECT_FALSE(table->ConstraintManager()->CheckConstraints(1, buffer.data(), nullptr, true, {}, false, true));
    EXPECT_TRUE(table->ConstraintManager()->CheckConstraints(1, buffer.data(), nullptr, true, {}, false, false));

    // Updating a record to its own key is no duplicate.
    TRow same = model.at(1).first;
    same.Name = "anne";
    EXPECT_EQ(Update(1, same), 0);
    ExpectIndexesAsModel();
}

TEST_F(IndexManagerTest, ConstraintNamesAndLinks) {
    Create();
    TZORBaseConstraintManager& constraints = *table->ConstraintManager();
    // The column already has a not-null constraint with the plain automatic name, so the second
    // needs a longer one. Just the common beginning and the greater length are expected, not the
    // exact ending.
    TZORConstraintDefNotNull* second = constraints.ConstraintDefs().AddNotNull();
    second->SetTableName("People");
    second->SetColumnName("Name");
    constraints.FillConstraintAutoNames();
    EXPECT_TRUE(second->Name().startsWith("$C_NotNull$People$Name"));
    EXPECT_GT(second->Name().size(), QString("$C_NotNull$People$Name").size());
    constraints.LinkObjectId(second);
    EXPECT_EQ(second->ColumnObjectID(), table->FFieldDefs.GetDef(1)->ObjectID());

    // Linking turns names into object ids, so a name that matches nothing is an error: 30027 for a
    // column, 30326 for an index.
    TZORConstraintDefNotNull* missing = constraints.ConstraintDefs().AddNotNull();
    missing->SetColumnName("NOPE");
    EXPECT_EQ(NativeError([&] { constraints.LinkObjectId(missing); }), 30027);
    TZORConstraintDefUnique* unique = constraints.ConstraintDefs().AddUnique();
    unique->SetIndexName("NOPE");
    EXPECT_EQ(NativeError([&] { constraints.LinkObjectId(unique); }), 30326);

    // Counted after the three additions above, so the difference of one is the unique constraint
    // made from the CODE index.
    const qint32 before = constraints.ConstraintDefs().GetCount();
    constraints.DeleteConstraintForIndexID(codeID);
    EXPECT_EQ(constraints.ConstraintDefs().GetCount(), before - 1);
}

TEST_F(IndexManagerTest, TemporaryIndexesAreFoundAgainAndFollowTheTable) {
    Create();
    std::mt19937 rng(9);
    for (qint32 id = 0; id < 50; ++id) ASSERT_EQ(Insert(RandomRow(rng, id)), 0);
    bool created = false;
    // UQ_CODE covers CODE alone, so no existing index fits these two fields and one is made. The
    // same lists given again must lead to the same id.
    const qint32 temp = table->IndexManager()->FindOrCreateIndex(cursor.get(), {"CODE", "ID"}, {"DESC", "ASC"},
                                                                 {"CASE", "CASE"}, created);
    EXPECT_TRUE(created);
    const qint32 again = table->IndexManager()->FindOrCreateIndex(cursor.get(), {"CODE", "ID"}, {"DESC", "ASC"},
                                                                  {"CASE", "CASE"}, created);
    EXPECT_FALSE(created);
    EXPECT_EQ(again, temp);
    EXPECT_EQ(Walk(temp).size(), 50u);

    // Changes reach the temporary index too; after a rollback it is rebuilt from the table.
    pm->ApplyChanges(1);
    const auto counters = Counters();
    for (qint32 id = 100; id < 120; ++id) ASSERT_EQ(Insert(RandomRow(rng, id)), 0);
    // The 50 committed rows and the 20 new ones.
    EXPECT_EQ(Walk(temp).size(), 70u);
    pm->CancelChanges(1);
    RestoreCounters(counters);
    bool changed = false;
    table->IndexManager()->SynchronizeTemporaryIndexes(cursor.get(), changed);
    EXPECT_TRUE(changed);
    EXPECT_EQ(Walk(temp).size(), 50u);
    // changed is still true from the call before, so the false expected here must have been
    // written by this call.
    table->IndexManager()->SynchronizeTemporaryIndexes(cursor.get(), changed);
    EXPECT_FALSE(changed);
    EXPECT_EQ(NativeError([&] { table->IndexManager()->OpenIndex(123456); }), 20018);
}

TEST_F(IndexManagerTest, TwoDatabasesCommitSideBySide) {
    // Each database data and table reaches its own page manager, whichever was made last.
    struct TDatabase {
        std::unique_ptr<TZORDiskPageManager> Pages;
        std::unique_ptr<disktest::TTestDatabaseData> Data;
        std::unique_ptr<disktest::TDiskTable> Table;
        std::unique_ptr<disktest::TTableCursor> Cursor;
        // The same order as in Reopen: each object goes before the one it was given a pointer to.
        void Close() {
            Cursor.reset();
            Table.reset();
            Data.reset();
            Pages.reset();
        }
    };
    // The table comes back without fields. The caller either adds them and calls Start, or loads
    // saved definitions.
    auto open = [&](TDatabase& d, const QString& Name, bool Create) {
        d.Pages = std::make_unique<TZORDiskPageManager>();
        if (Create) {
            d.Pages->CreateAndOpenDatabase(path(Name), {}, 4096);
        } else {
            bool readOnly = false, repair = false, multiUser = false;
            d.Pages->OpenDatabase(path(Name), {}, readOnly, repair, true, multiUser);
        }
        d.Data = std::make_unique<disktest::TTestDatabaseData>(d.Pages.get());
        d.Table = std::make_unique<disktest::TDiskTable>(d.Data.get(), Name);
    };
    TDatabase one, two;
    open(one, "one.db", true);
    open(two, "two.db", true);
    for (TDatabase* d : {&one, &two}) {
        d->Table->AddField("ID", aftInteger);
        d->Table->Start(1, true);
        // Committing the empty table first gives the later rollback of the second database
        // something to return to.
        d->Data->Commit(1, false);
        d->Cursor = std::make_unique<disktest::TTableCursor>(d->Table.get(), &session);
    }
    // Saved while both tables are empty, so the counters say nothing of the 100 rows to come. That
    // is why storedRecords counts the records on the pages.
    TZORMemoryStream metadata[2];
    std::vector<char> counters[2];
    one.Table->Save(&metadata[0], counters[0]);
    two.Table->Save(&metadata[1], counters[1]);
    for (qint32 i = 0; i < 100; ++i) {
        for (TDatabase* d : {&one, &two}) {
            std::memset(d->Cursor->FCurrentRecordBuffer, 0, size_t(d->Cursor->RecordBufferSize()));
            // The null flags of a single field take one byte, so the value of ID starts at offset
            // 1; the cleared flags byte marks it as not null.
            std::memcpy(d->Cursor->FCurrentRecordBuffer + 1, &i, 4);
            ASSERT_TRUE(d->Table->InsertRecord(d->Cursor.get()));
        }
    }
    // Both databases use session number 1, so a commit or rollback that reached the wrong page
    // manager would show in the counts below.
    one.Data->Commit(1, false);
    two.Data->Rollback(1);
    EXPECT_FALSE(one.Pages->SessionHasChanges(1));
    EXPECT_FALSE(two.Pages->SessionHasChanges(1));
    one.Close();
    two.Close();

    // What each file holds now: the first the records, the second none of them.
    auto storedRecords = [&](const QString& Name, int Which) {
        TDatabase d;
        open(d, Name, false);
        d.Table->Load(&metadata[Which], counters[Which]);
        TZORBTreeRecordPageIndex& pages = d.Table->Records->RecordPageIndex();
        qint64 n = 0;
        qint32 pageNo = -1;
        // A table without record pages gives false here, which leaves the count at 0. Further on,
        // pageNo serves as both the page to go on from and the place for the next one.
        if (pages.GetFirstRecordPage(1, pageNo)) {
            do {
                TZORPageHolder page(d.Pages->GetPage(1, pageNo, pgtTableRecord));
                n += TZORSmallRecordPage(page.get(), d.Table->Records->DiskRecordBufferSize(),
                                         d.Table->Records->MaxRecordsOnPage())
                         .GetRecordCount();
            } while (pages.GetNextRecordPage(1, pageNo, pageNo));
        }
        d.Close();
        return n;
    };
    EXPECT_EQ(storedRecords("one.db", 0), 100);
    EXPECT_EQ(storedRecords("two.db", 1), 0);
}

}  // namespace

}  // namespace index_manager_test
