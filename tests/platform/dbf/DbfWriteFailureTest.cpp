// Failed writes to a table or its memo file must reach the caller, and must not leave the table
// in memory claiming what the files do not hold. The failures are real ones from the operating
// system: a file-size limit stands in for a full disk, and a descriptor swapped for a read-only
// one for a device that refuses every write.

#include "platform/dbf/DbfTable.h"
#include "support/FileSizeLimit.h"
#include "support/TempDir.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <vector>

namespace dbf_write_failure_test {

using namespace kv::dbf;

namespace {

using kvtest::FileSizeLimit;

// Every descriptor this process holds on `path` refuses writes (EBADF) until restored; reads
// and locks go on working.
class RefuseWrites {
public:
    explicit RefuseWrites(const QString& path) {
        const QString target = QFileInfo(path).canonicalFilePath();
        const QDir fds(QStringLiteral("/proc/self/fd"));
        for (const QString& name : fds.entryList(QDir::Files | QDir::System)) {
            const int fd = name.toInt();
            if (QFileInfo(fds.filePath(name)).symLinkTarget() != target) continue;
            const int readOnly = ::open(QFile::encodeName(target).constData(), O_RDONLY | O_CLOEXEC);
            if (readOnly < 0) continue;
            swapped_.push_back({fd, ::dup(fd)});
            ::dup2(readOnly, fd);
            ::close(readOnly);
        }
    }
    ~RefuseWrites() { restore(); }
    void restore() {
        for (const auto& [fd, saved] : swapped_) {
            ::dup2(saved, fd);
            ::close(saved);
        }
        swapped_.clear();
    }
    bool active() const { return !swapped_.empty(); }

private:
    std::vector<std::pair<int, int>> swapped_;
};

class DbfWriteFailureTest : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        table_ = path(QStringLiteral("cases.dbf"));
        DbfTable::createTable(table_, QStringLiteral("NAME,CHAR,20;NOTE,MEMO,10"));
        DbfTable t;
        t.open(table_);
        for (const char* name : {"first", "second", "third"}) addRecord(t, name, QString::fromLatin1(name) + " note");
        t.close();
    }

    static void addRecord(DbfTable& t, const QString& name, const QString& note) {
        t.append();
        t.setString(t.fieldNo(QStringLiteral("NAME")), name);
        t.setString(t.fieldNo(QStringLiteral("NOTE")), note);
        t.post();
    }

    // The names and notes as a fresh open of the files reads them.
    std::vector<QString> stored() const {
        DbfTable t;
        t.open(table_, OpenMode::ReadOnly);
        std::vector<QString> out;
        for (t.first(); !t.eof(); t.next())
            out.push_back(t.asString(t.fieldNo(QStringLiteral("NAME"))) + QLatin1Char('|') +
                          t.asString(t.fieldNo(QStringLiteral("NOTE"))));
        return out;
    }

    static qint64 sizeOf(const QString& p) { return QFileInfo(p).size(); }

    QString table_;
    const std::vector<QString> original_{QStringLiteral("first|first note"), QStringLiteral("second|second note"),
                                         QStringLiteral("third|third note")};
};

TEST_F(DbfWriteFailureTest, AppendOnAFullDiskIsReportedAndTheTableStaysWhole) {
    DbfTable t;
    t.open(table_);
    {
        FileSizeLimit full(sizeOf(table_));
        ASSERT_TRUE(full.active());
        t.append();
        t.setString(t.fieldNo(QStringLiteral("NAME")), QStringLiteral("fourth"));
        try {
            t.post();
            FAIL() << "appending past a full disk reported success";
        } catch (const EDbfError& e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Cannot write the table"))) << qPrintable(e.message());
        }
        EXPECT_EQ(t.recordCount(false), 3u);
        t.cancel();
    }
    // Once there is room again the table takes new records where the failed one would have gone.
    addRecord(t, QStringLiteral("fourth"), QStringLiteral("fourth note"));
    t.close();
    std::vector<QString> expected = original_;
    expected.push_back(QStringLiteral("fourth|fourth note"));
    EXPECT_EQ(stored(), expected);
}

TEST_F(DbfWriteFailureTest, AMemoThatCannotGrowIsReportedAndOverwritesNothing) {
    const QString memo = memoPathFor(table_);
    DbfTable t;
    t.open(table_);
    {
        FileSizeLimit full(sizeOf(memo));
        ASSERT_TRUE(full.active());
        t.first();
        t.edit();
        EXPECT_THROW(t.setString(t.fieldNo(QStringLiteral("NOTE")), QString(500, QLatin1Char('x'))), EDbfError);
        t.cancel();
    }
    // The blocks the failed value would have taken are still free for the next one.
    addRecord(t, QStringLiteral("fourth"), QStringLiteral("fourth note"));
    t.close();
    std::vector<QString> expected = original_;
    expected.push_back(QStringLiteral("fourth|fourth note"));
    EXPECT_EQ(stored(), expected);
}

TEST_F(DbfWriteFailureTest, ARefusedWriteFailsThePostAndTheCloseAndChangesNothing) {
    DbfTable t;
    t.open(table_);
    {
        RefuseWrites refuse(table_);
        ASSERT_TRUE(refuse.active());
        t.first();
        t.edit();
        t.setString(t.fieldNo(QStringLiteral("NAME")), QStringLiteral("changed"));
        EXPECT_THROW(t.post(), EDbfError);
        t.cancel();
        // The record in memory still shows what the file holds.
        t.first();
        EXPECT_EQ(t.asString(t.fieldNo(QStringLiteral("NAME"))), QStringLiteral("first"));

        t.append();
        t.setString(t.fieldNo(QStringLiteral("NAME")), QStringLiteral("fourth"));
        EXPECT_THROW(t.post(), EDbfError);
        t.cancel();
        EXPECT_EQ(t.recordCount(false), 3u);
    }
    t.close();
    EXPECT_EQ(stored(), original_);
}

TEST_F(DbfWriteFailureTest, CloseReportsAHeaderThatCannotBeWritten) {
    DbfTable t;
    t.open(table_);
    t.first();
    t.edit();
    t.setString(t.fieldNo(QStringLiteral("NAME")), QStringLiteral("changed"));
    t.post();
    RefuseWrites refuse(table_);
    ASSERT_TRUE(refuse.active());
    EXPECT_THROW(t.close(), EDbfError);
    refuse.restore();
    t.close();
    std::vector<QString> expected = original_;
    expected[0] = QStringLiteral("changed|first note");
    EXPECT_EQ(stored(), expected);
}

}  // namespace

}  // namespace dbf_write_failure_test
