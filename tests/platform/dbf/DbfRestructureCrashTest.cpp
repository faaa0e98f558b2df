// A process killed while it restructures or packs a table must leave a table that opens with
// either the old or the new fields, holding every value. The writer runs in a child process that
// the test traces: it is killed just before its n-th call that changes a file (write, rename,
// unlink, truncate), for every n up to the number of such calls the operation makes.

#include "platform/dbf/DbfTable.h"
#include "support/KilledAtWrite.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace dbf_restructure_crash_test {

using namespace kv::dbf;

namespace {

using Snapshot = std::vector<std::map<QString, QString>>;

class DbfRestructureCrashTest : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        kvtest::TempDirTest::SetUp();
        settings::reset();
        base = path("base/KVDProj.DBF");
        QDir().mkpath(path("base"));
        DbfTable::createTable(base, QStringLiteral("R3C_N0,C,12;NAME,C,10,0,NULL;AGE,I,4,NULL;DOC,BINARY,10;"
                                                   "NOTE,MEMO,10"));
        DbfTable t;
        t.open(base);
        for (int i = 1; i <= 6; ++i) {
            t.append();
            t.setString(0, QStringLiteral("KEY%1").arg(i));
            t.setString(1, QStringLiteral("name%1").arg(i));
            t.setInteger(2, 20 + i);
            t.setString(3, QStringLiteral("{\\rtf1 document %1 %2}").arg(i).arg(QString(200, u'x')));
            t.setString(4, QStringLiteral("memo %1").arg(i));
            t.post();
        }
        t.gotoRecord(3);
        t.deleteRecord();  // a deleted record, which a pack drops
        t.close();
        original = snapshot(base);
    }

    static Snapshot snapshot(const QString& file) {
        DbfTable t;
        t.open(file);
        Snapshot out;
        for (t.first(); !t.eof(); t.next()) {
            std::map<QString, QString> row;
            for (int i = 0; i < t.fieldCount(); ++i) row[t.fieldName(i)] = t.asString(i);
            out.push_back(row);
        }
        return out;
    }
    static QStringList fields(const QString& file) {
        DbfTable t;
        t.open(file);
        QStringList out;
        for (int i = 0; i < t.fieldCount(); ++i) out << t.fieldName(i);
        return out;
    }
    QString freshCopy(int n) {
        const QString dir = path(QStringLiteral("run%1").arg(n));
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        for (const char* f : {"KVDProj.DBF", "KVDProj.FPT"})
            QFile::copy(path("base/") + QLatin1String(f), dir + u'/' + QLatin1String(f));
        return dir + QStringLiteral("/KVDProj.DBF");
    }

    // Kills the operation at each of its file changes in turn; every time, the table must open
    // with the old or the new fields, every value of the fields it keeps, and no work files left.
    void killEverywhere(const std::function<void(const QString&)>& operation, const QStringList& newFields,
                        const std::map<QString, QString>& renamed = {}) {
#if defined(__x86_64__)
        bool killed = false;
        const QString probe = freshCopy(0);
        const int calls = kvtest::RunKilledAt([&] { operation(probe); }, 0, killed);
        if (calls < 0) {
            GTEST_SKIP() << "this system does not let a test trace its child process";
        }
        ASSERT_GT(calls, 0);
        ASSERT_EQ(fields(probe), newFields);
        const QStringList oldFields = fields(base);
        int sawOld = 0, sawNew = 0;
        for (int dieAt = 1; dieAt <= calls; ++dieAt) {
            SCOPED_TRACE(dieAt);
            const QString file = freshCopy(dieAt);
            ASSERT_EQ(kvtest::RunKilledAt([&] { operation(file); }, dieAt, killed), dieAt);
            ASSERT_TRUE(killed);
            const QStringList now = fields(file);
            const bool isNew = now == newFields;
            ASSERT_TRUE(isNew || now == oldFields) << now.join(u',').toStdString();
            (isNew ? sawNew : sawOld)++;
            const Snapshot after = snapshot(file);
            ASSERT_EQ(after.size(), original.size());
            for (size_t r = 0; r < original.size(); ++r)
                for (const auto& [name, value] : original[r]) {
                    const auto ren = renamed.find(name);
                    const QString target = isNew && ren != renamed.end() ? ren->second : name;
                    const auto it = after[r].find(target);
                    if (it != after[r].end()) {
                        EXPECT_EQ(it->second, value) << name.toStdString();
                    }
                }
            const QStringList left = QDir(QFileInfo(file).path()).entryList(QDir::Files);
            EXPECT_EQ(left.size(), now.contains(QStringLiteral("NOTE")) || now.contains(QStringLiteral("DOC")) ? 2 : 1)
                << left.join(u' ').toStdString();
        }
        if (oldFields != newFields) {
            EXPECT_GT(sawOld, 0);
        }
        EXPECT_GT(sawNew, 0);
#else
        (void)operation;
        (void)newFields;
        (void)renamed;
        GTEST_SKIP() << "the child is traced through the x86-64 registers";
#endif
    }

    QString base;
    Snapshot original;
};

TEST_F(DbfRestructureCrashTest, AddingAField) {
    killEverywhere([](const QString& f) { DbfTable::restructure(f, QStringLiteral("SCORE,DOUBLE,10,2,NULL"), {}, {}); },
                   {"R3C_N0", "NAME", "AGE", "DOC", "NOTE", "SCORE"});
}

TEST_F(DbfRestructureCrashTest, DeletingTheMemoFields) {
    killEverywhere([](const QString& f) { DbfTable::restructure(f, {}, QStringLiteral("DOC;NOTE"), {}); },
                   {"R3C_N0", "NAME", "AGE"});
}

TEST_F(DbfRestructureCrashTest, RetypingAndRenaming) {
    killEverywhere(
        [](const QString& f) { DbfTable::restructure(f, {}, {}, QStringLiteral("NAME,LABEL,C,30,0,NULL")); },
        {"R3C_N0", "LABEL", "AGE", "DOC", "NOTE"}, {{"NAME", "LABEL"}});
}

TEST_F(DbfRestructureCrashTest, Reordering) {
    killEverywhere(
        [](const QString& f) {
            DbfTable::restructure(f, {}, {}, QStringLiteral("NOTE,NOTE,MEMO,10,(2);AGE,AGE,I,4,NULL,(3)"));
        },
        {"R3C_N0", "NOTE", "AGE", "NAME", "DOC"});
}

TEST_F(DbfRestructureCrashTest, Packing) {
    // A pack keeps the fields: the table must hold the same cases whether it finished or not.
    killEverywhere(
        [](const QString& f) {
            DbfTable t;
            t.open(f);
            t.pack();
        },
        {"R3C_N0", "NAME", "AGE", "DOC", "NOTE"});
}

}  // namespace
}  // namespace dbf_restructure_crash_test
