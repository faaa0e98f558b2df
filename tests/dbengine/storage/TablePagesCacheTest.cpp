#include "dbengine/storage/ZORTablePagesCache.h"

#include "dbengine/storage/ZORDiskPageManager.h"

#include "StorageTestSupport.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>

namespace table_pages_cache_test {

using storagetest::NativeError;

namespace {

constexpr qint32 kTable = 7;
constexpr qint32 kOtherTable = 8;

TEST(TablePagesCacheManager, WorkStateNeedsALockAndALoadedState) {
    TZORDiskTablePagesCacheManager c;
    qint32 state = 0;
    EXPECT_FALSE(c.GetWorkTableState(0, state));
    c.BeginWorkWithTable(0, kTable);
    EXPECT_FALSE(c.GetWorkTableState(0, state));
    c.SetIsMostUpdatedLoaded(0, kTable, 5);  // loaded, but no lock
    EXPECT_FALSE(c.GetWorkTableState(0, state));
    EXPECT_EQ(state, 5);

    // The first lock starts from a blank state.
    c.TableIsSLocked(0, kTable);
    EXPECT_FALSE(c.GetIsMostUpdatedLoaded(0, kTable));
    EXPECT_FALSE(c.GetWorkTableState(0, state));
    EXPECT_EQ(state, -1);
    c.SetIsMostUpdatedLoaded(0, kTable, 6);
    c.SetIsMostUpdatedLoaded(0, kTable, 9);  // already loaded: kept
    ASSERT_TRUE(c.GetWorkTableState(0, state));
    EXPECT_EQ(state, 6);

    // A read-write lock counts as well; the state lasts until the last lock goes.
    c.TableIsRWLocked(0, kTable);
    c.TableIsSUnlocked(0, kTable);
    EXPECT_TRUE(c.GetWorkTableState(0, state));
    c.TableIsSUnlocked(0, kTable);  // no shared lock left to count down
    EXPECT_TRUE(c.GetWorkTableState(0, state));
    c.TableIsRWUnlocked(0, kTable);
    EXPECT_FALSE(c.GetWorkTableState(0, state));
    EXPECT_FALSE(c.GetIsMostUpdatedLoaded(0, kTable));
    EXPECT_EQ(state, -1);
}

TEST(TablePagesCacheManager, NestedWorkUsesTheLastTableBegun) {
    TZORDiskTablePagesCacheManager c;
    for (qint32 table : {kTable, kOtherTable}) c.TableIsSLocked(1, table);
    c.SetIsMostUpdatedLoaded(1, kTable, 10);
    c.SetIsMostUpdatedLoaded(1, kOtherTable, 20);
    qint32 state = 0;
    c.BeginWorkWithTable(1, kTable);
    c.BeginWorkWithTable(1, kOtherTable);
    ASSERT_TRUE(c.GetWorkTableState(1, state));
    EXPECT_EQ(state, 20);
    qint32 table = -1;
    ASSERT_TRUE(c.GetWorkTableState(1, table, state));
    EXPECT_EQ(table, kOtherTable);
    c.BeginWorkWithTable(1, kTable);
    c.EndWorkWithTable(1, kTable);
    ASSERT_TRUE(c.GetWorkTableState(1, state));
    EXPECT_EQ(state, 20);
    c.EndWorkWithTable(1, kOtherTable);
    ASSERT_TRUE(c.GetWorkTableState(1, state));
    EXPECT_EQ(state, 10);
    // Other sessions keep their own books.
    EXPECT_FALSE(c.GetWorkTableState(0, state));
}

TEST(TablePagesCacheManager, SessionEntriesByIdPlusTwo) {
    TZORDiskTablePagesCacheManager c;
    c.TableIsSLocked(ZORSystemSessionID, kTable);
    ASSERT_EQ(c.FSessionInfo.size(), 1u);
    ASSERT_TRUE(c.FSessionInfo[0]);
    EXPECT_EQ(c.FSessionInfo[0]->TableInfo().at(0).TableSLockCount(), 1);
    c.BeginWorkWithTable(3, kTable);
    ASSERT_EQ(c.FSessionInfo.size(), 6u);
    EXPECT_FALSE(c.FSessionInfo[1]);
    EXPECT_EQ(c.FSessionInfo[5]->WorkTableIDs().size(), 1u);
    EXPECT_EQ(NativeError([&] { c.BeginWorkWithTable(-3, kTable); }), 20186);
}

// Counts what the page manager reads from the file: whole pages and page states.
class TCountingPageManager : public TZORDiskPageManager {
public:
    bool InternalReadPage(TZORPage* Page) override {
        ++reads;
        return TZORDiskPageManager::InternalReadPage(Page);
    }
    qint32 InternalReadPageState(qint32 PageNo) override {
        ++stateReads;
        return TZORDiskPageManager::InternalReadPageState(PageNo);
    }
    int reads = 0;
    int stateReads = 0;
};

class TablePagesCacheTest : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        kvtest::TempDirTest::SetUp();
        {
            TZORDiskPageManager creator;
            creator.CreateAndOpenDatabase(db(), {}, 256);
        }
        Open(writer, true);
        TZORPage* p = writer.AddPage(0, pgtTableRecord);
        pageNo = p->PageNo();
        std::memcpy(p->GetPageData(), "v1", 2);
        writer.PutPage(p);
        writer.ApplyChanges(0);
    }

    QString db() const { return path(QStringLiteral("cache.db")); }

    void Open(TZORDiskPageManager& m, bool multiUser) {
        bool ro = false, repair = false, multi = multiUser;
        m.OpenDatabase(db(), {}, ro, repair, false, multi);
    }

    void Rewrite(const char* text) {
        TZORPage* p = writer.GetPage(0, pageNo, pgtTableRecord);
        std::memcpy(p->GetPageData(), text, 2);
        p->SetIsDirty(true);
        writer.PutPage(p);
        writer.ApplyChanges(0);
    }

    // Gets and puts the page as session 0; returns its first two data bytes.
    static QByteArray Get(TZORDiskPageManager& m, qint32 n) {
        TZORPage* p = m.GetPage(0, n, pgtTableRecord);
        const QByteArray text(p->GetPageData(), 2);
        m.PutPage(p);
        return text;
    }

    // Session 0 of the reader takes a shared lock on the table, loads its state and works with it.
    void StartWork(TZORDiskPageManager& m, qint32 tableState, qint32 table = kTable) {
        TZORDiskTablePagesCacheManager* c = m.TablePagesCacheManager();
        c->TableIsSLocked(0, table);
        c->SetIsMostUpdatedLoaded(0, table, tableState);
        c->BeginWorkWithTable(0, table);
    }
    void EndWork(TZORDiskPageManager& m, qint32 table = kTable) {
        TZORDiskTablePagesCacheManager* c = m.TablePagesCacheManager();
        c->EndWorkWithTable(0, table);
        c->TableIsSUnlocked(0, table);
    }

    TZORDiskPageManager writer;
    qint32 pageNo = -1;
};

TEST_F(TablePagesCacheTest, WithoutTableWorkEveryCachedPageIsChecked) {
    TCountingPageManager reader;
    Open(reader, true);
    EXPECT_EQ(Get(reader, pageNo), QByteArray("v1"));
    EXPECT_EQ(reader.reads, 1);
    EXPECT_EQ(Get(reader, pageNo), QByteArray("v1"));
    EXPECT_EQ(reader.reads, 1);
    EXPECT_EQ(reader.stateReads, 1);
    Rewrite("v2");
    EXPECT_EQ(Get(reader, pageNo), QByteArray("v2"));
    EXPECT_EQ(reader.reads, 2);
    EXPECT_EQ(reader.stateReads, 2);
}

TEST_F(TablePagesCacheTest, InSingleUserUseCachedPagesAreNeverChecked) {
    writer.CloseDatabase();
    TCountingPageManager reader;
    Open(reader, false);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Get(reader, pageNo), QByteArray("v1"));
    EXPECT_EQ(reader.reads, 1);
    EXPECT_EQ(reader.stateReads, 0);
}

TEST_F(TablePagesCacheTest, PagesOfAnUnchangedTableAreUsedAsTheyAre) {
    TCountingPageManager reader;
    Open(reader, true);
    EXPECT_EQ(Get(reader, pageNo), QByteArray("v1"));  // cached before any table work
    StartWork(reader, 1);
    EXPECT_EQ(Get(reader, pageNo), QByteArray("v1"));  // checked once, then known current for state 1
    EXPECT_EQ(reader.stateReads, 1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Get(reader, pageNo), QByteArray("v1"));
    EXPECT_EQ(reader.stateReads, 1);
    EXPECT_EQ(reader.reads, 1);
    EndWork(reader);

    // Released and locked again, with the table's state unchanged: still no check.
    StartWork(reader, 1);
    EXPECT_EQ(Get(reader, pageNo), QByteArray("v1"));
    EXPECT_EQ(reader.stateReads, 1);
    EXPECT_EQ(reader.reads, 1);
    EndWork(reader);

    // After the last lock went, the page is checked again.
    Get(reader, pageNo);
    EXPECT_EQ(reader.stateReads, 2);
}

TEST_F(TablePagesCacheTest, PagesOfAChangedTableAreReadAgain) {
    TCountingPageManager reader;
    Open(reader, true);
    StartWork(reader, 1);
    EXPECT_EQ(Get(reader, pageNo), QByteArray("v1"));
    EndWork(reader);

    Rewrite("v2");  // another process changes the table: its state moves on
    StartWork(reader, 2);
    EXPECT_EQ(Get(reader, pageNo), QByteArray("v2"));
    EXPECT_EQ(reader.reads, 2);
    EXPECT_EQ(reader.stateReads, 1);
    EXPECT_EQ(Get(reader, pageNo), QByteArray("v2"));
    EXPECT_EQ(reader.stateReads, 1);
    EXPECT_EQ(reader.reads, 2);

    // Work with a nested table checks against that table's state.
    TZORDiskTablePagesCacheManager* c = reader.TablePagesCacheManager();
    c->TableIsSLocked(0, kOtherTable);
    c->SetIsMostUpdatedLoaded(0, kOtherTable, 40);
    c->BeginWorkWithTable(0, kOtherTable);
    Get(reader, pageNo);
    EXPECT_EQ(reader.stateReads, 2);
    c->EndWorkWithTable(0, kOtherTable);
    Get(reader, pageNo);
    EXPECT_EQ(reader.stateReads, 3);  // the page was last stamped for the nested table's state
    Get(reader, pageNo);
    EXPECT_EQ(reader.stateReads, 3);
}

// A page a dropped table freed and a table made since took over (a restructure, a table dropped
// and made anew by another process) is no longer current because the new table's state happens to
// be the number the old one had.
TEST_F(TablePagesCacheTest, APageOfAnotherTableAtTheSameStateIsReadAgain) {
    TCountingPageManager reader;
    Open(reader, true);
    StartWork(reader, 3);
    EXPECT_EQ(Get(reader, pageNo), QByteArray("v1"));
    EndWork(reader);

    Rewrite("v2");
    StartWork(reader, 3, kOtherTable);
    EXPECT_EQ(Get(reader, pageNo), QByteArray("v2"));
    EXPECT_EQ(reader.reads, 2);
    // Checked once, it is then current for the new table and its state.
    EXPECT_EQ(Get(reader, pageNo), QByteArray("v2"));
    EXPECT_EQ(reader.reads, 2);
    const int checks = reader.stateReads;
    EXPECT_EQ(Get(reader, pageNo), QByteArray("v2"));
    EXPECT_EQ(reader.stateReads, checks);
    EndWork(reader, kOtherTable);
}

}  // namespace

}  // namespace table_pages_cache_test
