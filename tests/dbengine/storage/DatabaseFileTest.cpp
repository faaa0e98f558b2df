#include "dbengine/storage/ZORDatabaseFile.h"

#include "StorageTestSupport.h"
#include "support/TempDir.h"
#include "support/Unprivileged.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>

namespace database_file_test {

using storagetest::NativeError;

namespace {

class DatabaseFileTest : public kvtest::TempDirTest {};

// Sixteen signature characters and a header size field, as they stand at a database start.
QByteArray SignatureWithHeaderSize(qint16 headerSize) {
    QByteArray b(ZORDatabaseSignature, ZORSignatureLength);
    b.append(reinterpret_cast<const char*>(&headerSize), 2);
    b.append(QByteArray(ZORDBHeaderSize - 2, '\0'));
    return b;
}

TEST_F(DatabaseFileTest, FindSignatureAcrossBlocks) {
    const qint64 block = ZORSignatureScanBlock, sig = ZORSignatureLength;
    struct Case {
        const char* name;
        QByteArray content;
        bool found;
        qint64 offset;
    } cases[] = {
        {"at start", SignatureWithHeaderSize(76), true, 0},
        {"inside first block", QByteArray(123, 'x') + SignatureWithHeaderSize(76), true, 123},
        // The signature begins 5 bytes before the end of the first 10000-byte block.
        {"straddles block border", QByteArray(block - 5, 'x') + SignatureWithHeaderSize(76), true, block - 5},
        {"just inside overlap", QByteArray(block - sig, 'D') + SignatureWithHeaderSize(76), true,
         block - sig},
        {"third block", QByteArray(3 * block + 17, '\0') + SignatureWithHeaderSize(76), true, 3 * block + 17},
        // A header of the wrong size is not a database start: the scan goes on to the next one.
        {"wrong header size skipped",
         SignatureWithHeaderSize(75) + QByteArray(40, 'y') + SignatureWithHeaderSize(76), true, 16 + 76 + 40},
        {"no signature", QByteArray(2 * block + 300, 'D'), false, 0},
        {"signature cut by end of file", QByteArray(50, 'x') + QByteArray(ZORDatabaseSignature, 10), false,
         0},
        {"empty file", QByteArray(), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writeFile(QStringLiteral("f.bin"), c.content);
        TZORDatabaseFile f;
        f.OpenFile(path, amReadOnly, smShareDenyNone);
        f.SetPosition(7);
        qint64 offset = -1;
        EXPECT_EQ(f.FindSignature(offset), c.found);
        if (c.found) {
            EXPECT_EQ(offset, c.offset);
        }
        // The search leaves the file pointer where it was.
        EXPECT_EQ(f.GetPosition(), 7);
        f.CloseFile();
    }
}

TEST_F(DatabaseFileTest, ShortReadRaisesCallersCode) {
    const QString path = writeFile(QStringLiteral("f.bin"), QByteArray(10, 'a'));
    TZORDatabaseFile f;
    f.OpenFile(path, amReadOnly, smShareDenyNone);
    char buffer[20];
    EXPECT_EQ(NativeError([&] { f.ReadBuffer(buffer, 20, 0, 12345); }), 12345);
    EXPECT_EQ(NativeError([&] { f.ReadBuffer(buffer, 10, 0, 12345); }), 0);
    // The Boolean form takes a short read at the end for what it is and tells how much arrived.
    qint64 got = -1;
    EXPECT_TRUE(f.ReadBuffer(buffer, 20, 5, &got));
    EXPECT_EQ(got, 5);
}

// The bytes read ahead serve the reads that follow only while nothing may have changed the file
// under them: after each of these, a read inside what was read ahead sees the file as it is now.
TEST_F(DatabaseFileTest, ReadAheadIsForgottenWhenTheFileMayHaveChanged) {
    QByteArray pattern(20000, '\0');
    for (int i = 0; i < pattern.size(); ++i) pattern[i] = char('a' + i % 23);
    struct Case {
        const char* name;
        // Changes the bytes at 5000 from outside unless the object writes them itself.
        bool outside;
        bool lockedBefore;
        std::function<void(TZORDatabaseFile&)> action;
    } cases[] = {
        {"written through the object", false, false,
         [](TZORDatabaseFile& f) { f.WriteBuffer("CHANGED", 7, 5000, 1); }},
        {"size changed", true, false, [](TZORDatabaseFile& f) { f.SetSize(30000); }},
        {"lock taken", true, false, [](TZORDatabaseFile& f) { EXPECT_TRUE(f.LockByte(40000, 1)); }},
        {"lock let go", true, true, [](TZORDatabaseFile& f) { EXPECT_TRUE(f.UnlockByte(40000, 1)); }},
        {"closed and opened", true, false,
         [](TZORDatabaseFile& f) {
             const QString name = f.FileName();
             f.CloseFile();
             f.OpenFile(name, amReadWrite, smShareDenyNone);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString p = writeFile(QStringLiteral("ahead.db"), pattern);
        TZORDatabaseFile f;
        f.OpenFile(p, amReadWrite, smShareDenyNone);
        if (c.lockedBefore) {
            ASSERT_TRUE(f.LockByte(40000, 1));
        }
        char buffer[16] = {};
        qint64 got = 0;
        ASSERT_TRUE(f.ReadBufferAhead(buffer, 16, 0, 16384, &got));
        ASSERT_EQ(got, 16);
        EXPECT_EQ(QByteArray(buffer, 16), pattern.left(16));
        if (c.outside) {
            QFile other(p);
            ASSERT_TRUE(other.open(QIODevice::ReadWrite));
            ASSERT_TRUE(other.seek(5000));
            ASSERT_EQ(other.write("CHANGED", 7), 7);
        }
        c.action(f);
        ASSERT_TRUE(f.ReadBufferAhead(buffer, 16, 4996, 16384, &got));
        ASSERT_EQ(got, 16);
        EXPECT_EQ(QByteArray(buffer, 16), pattern.mid(4996, 4) + "CHANGED" + pattern.mid(5007, 5));
        f.CloseFile();
    }
}

// Reads inside what was read ahead give the file's bytes; one that runs past the end of the file
// gets what is there, as a plain read does.
TEST_F(DatabaseFileTest, ReadAheadGivesWhatPlainReadsGive) {
    QByteArray content(10000, '\0');
    for (int i = 0; i < content.size(); ++i) content[i] = char(i * 7 + i / 251);
    const QString p = writeFile(QStringLiteral("ahead.db"), content);
    TZORDatabaseFile f;
    f.OpenFile(p, amReadOnly, smShareDenyNone);
    struct Read {
        qint64 position, count, ahead, expected;
    } reads[] = {
        {0, 100, 4096, 100},       // fills the window
        {100, 200, 4096, 200},     // inside it
        {3996, 100, 4096, 100},    // its last bytes
        {4000, 200, 4096, 200},    // partly past it: read anew
        {9900, 200, 4096, 100},    // past the end of the file
        {9950, 50, 4096, 50},      // inside the short window
        {20000, 10, 4096, 0},      // beyond the file
        {500, 64, 0, 64},          // no read ahead asked for
    };
    for (const Read& r : reads) {
        SCOPED_TRACE(r.position);
        QByteArray buffer(int(r.count), '\xEE');
        qint64 got = -1;
        ASSERT_TRUE(f.ReadBufferAhead(buffer.data(), r.count, r.position, r.ahead, &got));
        ASSERT_EQ(got, r.expected);
        EXPECT_EQ(buffer.left(int(got)), content.mid(int(r.position), int(r.expected)));
        EXPECT_EQ(f.GetPosition(), r.position + got);
    }
}

TEST_F(DatabaseFileTest, ClosedAndOpenedChecks) {
    TZORDatabaseFile f;
    char b = 0;
    EXPECT_EQ(NativeError([&] { f.ReadBuffer(&b, 1, 0, 1); }), 30376);
    EXPECT_EQ(NativeError([&] { f.LockByte(0, 1); }), 30376);
    EXPECT_EQ(NativeError([&] { f.CreateAndOpenFile(QString()); }), 30374);
    EXPECT_EQ(NativeError([&] { f.OpenFile(path("missing"), amReadWrite, smShareDenyNone); }), 30364);
    EXPECT_EQ(NativeError([&] { f.OpenFile(path("x"), 7, smShareDenyNone); }), 30366);
    EXPECT_EQ(NativeError([&] { f.OpenFile(path("x"), amReadOnly, 9); }), 30367);
    f.CreateAndOpenFile(path("new.db"));
    EXPECT_EQ(NativeError([&] { f.OpenFile(path("new.db"), amReadWrite, smShareDenyNone); }), 30377);
}

TEST_F(DatabaseFileTest, CreateReplacesReadOnlyFile) {
    const QString p = writeFile(QStringLiteral("ro.db"), QByteArray("old content"));
    kvtest::runUnprivileged(path(), [&] {
        QFile::setPermissions(p, QFile::ReadOwner);
        TZORDatabaseFile f;
        f.CreateAndOpenFile(p);
        EXPECT_EQ(f.GetSize(), 0);
        f.WriteBuffer("abc", 3, 0, 1);
        f.CloseFile();
        EXPECT_EQ(readFile(p), QByteArray("abc"));
    });
}

TEST_F(DatabaseFileTest, LocksConflictBetweenHandlesAndProbeLeavesRangeFree) {
    const QString p = writeFile(QStringLiteral("l.db"), QByteArray(100, '\0'));
    TZORDatabaseFile a, b;
    a.OpenFile(p, amReadWrite, smShareDenyNone);
    b.OpenFile(p, amReadWrite, smShareDenyNone);
    EXPECT_FALSE(b.IsRegionLocked(10, 5));
    // The probe must not have left its own lock behind.
    EXPECT_TRUE(a.LockByte(10, 5));
    EXPECT_FALSE(b.LockByte(12, 1));
    EXPECT_TRUE(b.IsByteLocked(12));
    EXPECT_TRUE(b.LockByte(15, 1));
    EXPECT_TRUE(a.UnlockByte(10, 5));
    EXPECT_TRUE(b.LockByte(12, 1));
}

// A lock request that fails because the file is lost must never read as a granted lock, neither
// the first time nor on later refusals of the same object.
TEST_F(DatabaseFileTest, CriticalLockFailureIsReportedAsFailure) {
    const QString p = writeFile(QStringLiteral("c.db"), QByteArray(100, '\0'));
    TZORDatabaseFile a, other;
    a.OpenFile(p, amReadWrite, smShareDenyNone);
    other.OpenFile(p, amReadWrite, smShareDenyNone);

    // Lost on the first try and on the retry after the reconnect.
    a.SimulateLockError(EIO, 2);
    EXPECT_FALSE(a.LockByte(4, 1));
    EXPECT_FALSE(a.UnlockByte(4, 1));

    // Once the file answers again, an ordinary refusal is still a refusal.
    ASSERT_TRUE(other.LockByte(4, 1));
    EXPECT_FALSE(a.LockByte(4, 1));
    EXPECT_FALSE(a.WasCriticalError());

    // A critical failure that a reconnect cures gets the real answer of the retry.
    a.SimulateLockError(EIO, 1);
    EXPECT_FALSE(a.LockByte(4, 1));  // other still holds the byte
    ASSERT_TRUE(other.UnlockByte(4, 1));
    a.SimulateLockError(EIO, 1);
    EXPECT_TRUE(a.LockByte(4, 1));
    EXPECT_TRUE(other.IsByteLocked(4));
}

}  // namespace

}  // namespace database_file_test
