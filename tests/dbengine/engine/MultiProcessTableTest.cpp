// Several processes on one database file in multi-user mode: what one commits the other sees
// without reopening, a rollback puts the counters back, and two writers working at the same time
// leave every index in step with the records.

#include "dbengine/engine/ZORDiskTableData.h"

#include "LocalTableSupport.h"
#include "ProcessSupport.h"
#include "support/TempDir.h"

#include "dbengine/engine/ZORPreparedSearch.h"
#include "dbengine/expr/ZORExpression.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

namespace multi_process_table_test {

using localtest::AddField;
using localtest::AddIndex;
using localtest::Dump;
using localtest::NewSession;
using localtest::TTableCursor;

namespace {

using proctest::Spawn;
using proctest::TChannel;
using proctest::TChildGuard;
using proctest::Wait;

class MultiProcessTableTest : public localtest::TLocalEngineTest {
protected:

    QString db() const { return path(QStringLiteral("shared.sup")); }

    // People: ID (unique), Val, Name, Note (a ZLIB memo); indexes on ID, Val and (Name, Val).
    void CreatePeople() {
        localtest::CreateDatabase(db());
        auto session = NewSession(db(), true);
        session->SetConnected(true);
        TZORFieldDefs fields;
        AddField(fields, QStringLiteral("ID"), aftInteger);
        AddField(fields, QStringLiteral("Val"), aftInteger);
        AddField(fields, QStringLiteral("Name"), aftString, 24);
        AddField(fields, QStringLiteral("Note"), aftMemo, 0, acaZLIB);
        TZORIndexDefs indexes;
        AddIndex(indexes, QStringLiteral("ByID"), {QStringLiteral("ID")}, true);
        AddIndex(indexes, QStringLiteral("ByVal"), {QStringLiteral("Val")});
        AddIndex(indexes, QStringLiteral("ByNameVal"), {QStringLiteral("Name"), QStringLiteral("Val")});
        TTableCursor cursor(session.get(), QStringLiteral("People"));
        cursor.Create(&fields, &indexes);
    }
};

TEST_F(MultiProcessTableTest, ACommitIsSeenWithoutReopeningAndARollbackRestoresTheCounters) {
    CreatePeople();
    TChannel channel;
    pid_t child = Spawn([&] {
        auto session = NewSession(db(), true);
        session->SetConnected(true);
        TTableCursor cursor(session.get(), QStringLiteral("People"));
        cursor.Open();
        if (channel.FromParent() != 'i') return 2;
        cursor.StartInsert();
        cursor.Set(QStringLiteral("ID"), 1);
        cursor.Set(QStringLiteral("Name"), QStringLiteral("from the child"));
        cursor.SetBlob(QStringLiteral("Note"), QByteArray(20000, 'n'));
        cursor.PostInsert();
        channel.ToParent('1');
        if (channel.FromParent() != 't') return 3;
        session->StartTransaction();
        for (int i = 2; i < 5; ++i) {
            cursor.StartInsert();
            cursor.Set(QStringLiteral("ID"), i);
            cursor.PostInsert();
        }
        if (cursor.GetRecordCount() != 4) return 4;
        channel.ToParent('2');
        if (channel.FromParent() != 'r') return 5;
        session->Rollback();
        if (cursor.GetRecordCount() != 1) return 6;
        channel.ToParent('3');
        return 0;
    });
    TChildGuard guard(child);

    auto session = NewSession(db(), true);
    session->SetConnected(true);
    TTableCursor cursor(session.get(), QStringLiteral("People"));
    cursor.Open();
    EXPECT_EQ(cursor.GetRecordCount(), 0);
    channel.ToChild('i');
    ASSERT_EQ(channel.FromChild(), '1');
    EXPECT_EQ(cursor.GetRecordCount(), 1);
    ASSERT_TRUE(cursor.First());
    EXPECT_EQ(cursor.Get(QStringLiteral("Name")).toString(), QStringLiteral("from the child"));
    EXPECT_EQ(cursor.GetBlob(QStringLiteral("Note")), QByteArray(20000, 'n'));
    channel.ToChild('t');
    ASSERT_EQ(channel.FromChild(), '2');
    // What is not committed is not seen.
    EXPECT_EQ(cursor.GetRecordCount(), 1);
    channel.ToChild('r');
    ASSERT_EQ(channel.FromChild(), '3');
    EXPECT_EQ(Wait(child), 0);
    EXPECT_EQ(cursor.GetRecordCount(), 1);
    // And this process goes on writing from the stored counters.
    cursor.StartInsert();
    cursor.Set(QStringLiteral("ID"), 2);
    cursor.PostInsert();
    EXPECT_EQ(cursor.GetRecordCount(), 2);
}

// Two processes take turns storing rows with short memos of one size, each one committing before
// the other goes on; now and then the second also deletes one of its older rows first. The memos
// share BLOB pages, so each process stores on a page the other changed since it last saw it (a
// deletion and an append leave the page with as many values as before, laid out alike), and must
// add its value beside the other's, never over one of them nor under an id already given.
TEST_F(MultiProcessTableTest, TurnsOfAppendsToSharedBlobPagesKeepEveryValue) {
    localtest::CreateDatabase(db());
    {
        auto session = NewSession(db(), true);
        session->SetConnected(true);
        TZORFieldDefs fields;
        AddField(fields, QStringLiteral("ID"), aftInteger);
        AddField(fields, QStringLiteral("Note"), aftMemo);
        TTableCursor(session.get(), QStringLiteral("Notes")).Create(&fields);
    }
    constexpr int Turns = 40;
    const auto note = [](int Id) {
        return QByteArray("memo of row ") + QByteArray::number(Id).rightJustified(6, '0');
    };
    const auto append = [&](TTableCursor& Cursor, int Id) {
        Cursor.StartInsert();
        Cursor.Set(QStringLiteral("ID"), Id);
        Cursor.SetBlob(QStringLiteral("Note"), note(Id));
        Cursor.PostInsert();
    };
    // The second process deletes its oldest row in every third turn: rows 1, 3, 5 ... in order.
    const auto deletesIn = [](int Turn) { return Turn % 3 == 2; };
    TChannel channel;
    pid_t child = Spawn([&] {
        auto session = NewSession(db(), true);
        session->SetConnected(true);
        TTableCursor cursor(session.get(), QStringLiteral("Notes"));
        cursor.Open();
        std::vector<TZORPageItemID> mine;
        for (int turn = 0; turn < Turns; ++turn) {
            if (channel.FromParent() != 'a') return 2;
            if (deletesIn(turn)) {
                cursor.CurrentRecordID = mine.front();
                mine.erase(mine.begin());
                cursor.FirstPosition = cursor.LastPosition = false;
                if (cursor.GetRecordBuffer(grmCurrent) != grrOK) return 3;
                cursor.Delete();
            }
            append(cursor, 2 * turn + 1);
            mine.push_back(cursor.CurrentRecordID);
            channel.ToParent('d');
        }
        return 0;
    });
    TChildGuard guard(child);

    auto session = NewSession(db(), true);
    session->SetConnected(true);
    TTableCursor cursor(session.get(), QStringLiteral("Notes"));
    cursor.Open();
    std::set<int> expected;
    int deleted = 0;
    for (int turn = 0; turn < Turns; ++turn) {
        append(cursor, 2 * turn);
        expected.insert(2 * turn);
        channel.ToChild('a');
        ASSERT_EQ(channel.FromChild(), 'd');
        if (deletesIn(turn)) expected.erase(2 * deleted++ + 1);
        expected.insert(2 * turn + 1);
    }
    EXPECT_EQ(Wait(child), 0);

    // Read back by this process, which has the pages cached, and by a fresh one.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        std::unique_ptr<TZORLocalSession> fresh;
        std::unique_ptr<TTableCursor> reader;
        if (pass == 1) {
            cursor.Close();
            session.reset();
            ResetZORLocalSession();
            fresh = NewSession(db(), true);
            fresh->SetConnected(true);
            reader = std::make_unique<TTableCursor>(fresh.get(), QStringLiteral("Notes"));
            reader->Open();
        }
        TTableCursor& c = pass == 0 ? cursor : *reader;
        EXPECT_EQ(c.GetRecordCount(), qint64(expected.size()));
        std::set<int> seen;
        for (bool ok = c.First(); ok; ok = c.Next()) {
            const int id = c.Get(QStringLiteral("ID")).toInt();
            seen.insert(id);
            EXPECT_EQ(c.GetBlob(QStringLiteral("Note")), note(id)) << id;
        }
        EXPECT_EQ(seen, expected);
    }
}

// Two writers, each inserting its own rows and updating rows it inserted before, interleaved
// through the table lock. Afterwards every index lists exactly the table's records, in order.
TEST_F(MultiProcessTableTest, TwoWritersLeaveEveryIndexInStepWithTheRecords) {
    CreatePeople();
    constexpr int Operations = 1000;
    const auto writer = [&](int Who) {
        return [&, Who] {
            auto session = NewSession(db(), true);
            // The other writer's commits hold the header lock now and then.
            session->SetOpenTryCount(4500);
            session->SetConnected(true);
            TTableCursor cursor(session.get(), QStringLiteral("People"));
            cursor.Open();
            std::mt19937 random(quint32(Who * 7919));
            std::vector<TZORPageItemID> mine;
            int id = Who * 100000;
            for (int op = 0; op < Operations; ++op) {
                if (mine.empty() || random() % 3 != 0) {
                    cursor.StartInsert();
                    cursor.Set(QStringLiteral("ID"), id++);
                    cursor.Set(QStringLiteral("Val"), int(random() % 50));
                    cursor.Set(QStringLiteral("Name"), QStringLiteral("w%1 %2").arg(Who).arg(random() % 20));
                    if (op % 10 == 0) cursor.SetBlob(QStringLiteral("Note"), QByteArray(300 + op, char('a' + Who)));
                    cursor.PostInsert();
                    mine.push_back(cursor.CurrentRecordID);
                } else {
                    cursor.CurrentRecordID = mine[random() % mine.size()];
                    cursor.FirstPosition = cursor.LastPosition = false;
                    if (cursor.GetRecordBuffer(grmCurrent) != grrOK) return 3;
                    cursor.StartEdit();
                    cursor.Set(QStringLiteral("Val"), int(random() % 50));
                    cursor.Set(QStringLiteral("Name"), QStringLiteral("w%1 u%2").arg(Who).arg(random() % 20));
                    cursor.PostUpdate();
                }
            }
            return 0;
        };
    };
    pid_t a = Spawn(writer(1));
    TChildGuard guardA(a);
    pid_t b = Spawn(writer(2));
    TChildGuard guardB(b);
    EXPECT_EQ(Wait(a), 0);
    EXPECT_EQ(Wait(b), 0);

    auto session = NewSession(db(), true);
    session->SetConnected(true);
    TTableCursor cursor(session.get(), QStringLiteral("People"));
    cursor.Open();
    const QStringList physical = Dump(cursor);
    EXPECT_EQ(cursor.GetRecordCount(), qint64(physical.size()));
    int ones = 0, twos = 0;
    for (bool ok = cursor.First(); ok; ok = cursor.Next()) (cursor.Get(QStringLiteral("ID")).toInt() < 200000 ? ones : twos)++;
    EXPECT_GT(ones, Operations / 2);
    EXPECT_GT(twos, Operations / 2);
    QStringList sortedPhysical = physical;
    sortedPhysical.sort();
    for (const QString& index : {QStringLiteral("ByID"), QStringLiteral("ByVal"), QStringLiteral("ByNameVal")}) {
        SCOPED_TRACE(index.toStdString());
        cursor.SetIndexName(index);
        ASSERT_NE(cursor.IndexID(), -1);
        QStringList viaIndex = Dump(cursor);
        EXPECT_EQ(viaIndex.size(), physical.size());
        // In key order.
        std::vector<std::pair<QString, int>> keys;
        for (bool ok = cursor.First(); ok; ok = cursor.Next())
            keys.push_back({cursor.Get(QStringLiteral("Name")).toString(), cursor.Get(QStringLiteral("Val")).toInt()});
        if (index == QStringLiteral("ByVal")) {
            EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end(),
                                       [](const auto& x, const auto& y) { return x.second < y.second; }));
        }
        if (index == QStringLiteral("ByNameVal")) {
            EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
        }
        viaIndex.sort();
        EXPECT_EQ(viaIndex, sortedPhysical);
    }
}

// A cursor keeps the search it prepared for Locate while the table stays as it was, although every
// read in multi-user mode loads the stored counters again; a change another process commits makes
// the next Locate prepare its search anew, and find what the changed table holds.
TEST_F(MultiProcessTableTest, AKeptSearchIsMadeAnewAfterAnotherProcessCommits) {
    CreatePeople();
    TChannel channel;
    pid_t child = Spawn([&] {
        // Opened once the parent has filled the table and waits.
        if (channel.FromParent() != 'u') return 2;
        auto session = NewSession(db(), true);
        session->SetConnected(true);
        TTableCursor cursor(session.get(), QStringLiteral("People"));
        cursor.Open();
        // The first record holding 3 takes another value.
        if (!cursor.Find(QStringLiteral("Val"), 3)) return 3;
        cursor.StartEdit();
        cursor.Set(QStringLiteral("Val"), 33);
        cursor.PostUpdate();
        channel.ToParent('1');
        return 0;
    });
    TChildGuard guard(child);

    auto session = NewSession(db(), true);
    session->SetConnected(true);
    TTableCursor cursor(session.get(), QStringLiteral("People"));
    cursor.Open();
    for (int i = 1; i <= 300; ++i) {
        cursor.StartInsert();
        cursor.Set(QStringLiteral("ID"), i);
        cursor.Set(QStringLiteral("Val"), i % 10);
        cursor.PostInsert();
    }
    TZORExpression search;
    search.ParseForFilter(&cursor, QStringLiteral("Val = 3"), false, false);
    const auto locate = [&] {
        cursor.FirstPosition = true;
        EXPECT_TRUE(cursor.TableData()->Locate(&cursor, &search));
        return cursor.Get(QStringLiteral("ID")).toInt();
    };
    const auto serial = [&] {
        const TZORPreparedSearch* kept = cursor.PreparedSearch(true, true).get();
        return kept ? kept->Serial() : 0;
    };
    EXPECT_EQ(locate(), 3);
    const quint64 first = serial();
    ASSERT_NE(first, 0u);
    EXPECT_EQ(locate(), 3);
    EXPECT_EQ(serial(), first);

    channel.ToChild('u');
    ASSERT_EQ(channel.FromChild(), '1');
    EXPECT_EQ(Wait(child), 0);
    EXPECT_EQ(locate(), 13);
    const quint64 second = serial();
    EXPECT_NE(second, first);
    EXPECT_EQ(locate(), 13);
    EXPECT_EQ(serial(), second);
}

// A filtered cursor keeps its search from step to step while the table stays as it was; what
// another process commits between two steps (a record that no longer passes, one that now does,
// one deleted, one added) is what the next steps find.
TEST_F(MultiProcessTableTest, FilteredStepsSeeWhatAnotherProcessCommittedBetweenThem) {
    CreatePeople();
    TChannel channel;
    pid_t child = Spawn([&] {
        if (channel.FromParent() != 'c') return 2;
        auto session = NewSession(db(), true);
        session->SetConnected(true);
        TTableCursor cursor(session.get(), QStringLiteral("People"));
        cursor.Open();
        const auto setVal = [&](int ID, int Val) {
            if (!cursor.Find(QStringLiteral("ID"), ID)) return false;
            cursor.StartEdit();
            cursor.Set(QStringLiteral("Val"), Val);
            cursor.PostUpdate();
            return true;
        };
        // 33 fails the filter from now on, 35 passes it, 1000 is new (added before any slot is
        // freed, so that it lies after the others), 53 is gone.
        if (!setVal(33, 34) || !setVal(35, 3)) return 3;
        cursor.StartInsert();
        cursor.Set(QStringLiteral("ID"), 1000);
        cursor.Set(QStringLiteral("Val"), 3);
        cursor.PostInsert();
        if (!cursor.Find(QStringLiteral("ID"), 53)) return 4;
        cursor.Delete();
        channel.ToParent('1');
        return 0;
    });
    TChildGuard guard(child);

    auto session = NewSession(db(), true);
    session->SetConnected(true);
    TTableCursor cursor(session.get(), QStringLiteral("People"));
    cursor.Open();
    for (int i = 1; i <= 300; ++i) {
        cursor.StartInsert();
        cursor.Set(QStringLiteral("ID"), i);
        cursor.Set(QStringLiteral("Val"), i % 10);
        cursor.PostInsert();
    }
    TZORExpression filter;
    filter.ParseForFilter(&cursor, QStringLiteral("Val = 3"), false, false);
    cursor.FFilterExpression = &filter;
    const auto id = [&] { return cursor.Get(QStringLiteral("ID")).toInt(); };
    ASSERT_TRUE(cursor.First());
    EXPECT_EQ(id(), 3);
    ASSERT_TRUE(cursor.Next());
    EXPECT_EQ(id(), 13);
    ASSERT_TRUE(cursor.Next());
    EXPECT_EQ(id(), 23);
    const TZORPreparedSearch* kept = cursor.PreparedSearch(false, true).get();
    ASSERT_NE(kept, nullptr);
    const quint64 serial = kept->Serial();
    ASSERT_TRUE(cursor.Next());
    EXPECT_EQ(id(), 33);
    EXPECT_EQ(cursor.PreparedSearch(false, true)->Serial(), serial);
    ASSERT_EQ(cursor.GetRecordBuffer(grmPrior), grrOK);
    EXPECT_EQ(id(), 23);

    channel.ToChild('c');
    ASSERT_EQ(channel.FromChild(), '1');
    EXPECT_EQ(Wait(child), 0);
    std::vector<int> seen;
    while (cursor.Next()) seen.push_back(id());
    std::vector<int> expected = {35};
    for (int i = 43; i <= 300; i += 10)
        if (i != 53) expected.push_back(i);
    expected.push_back(1000);
    EXPECT_EQ(seen, expected);
    cursor.FFilterExpression = nullptr;
}

}  // namespace

}  // namespace multi_process_table_test
