/*
 * Checks that a database created with a password keeps its content unreadable on disk, opens again
 * only with that password, and reports a changed page instead of returning it. A test creates a
 * database through one page manager, stores text in an internal file and lets that manager go. The
 * start page number returned by the write is then enough to read the text back through a second
 * manager. Other checks look at the raw bytes of the database file, finding a page by its offset,
 * so they see what lies on disk and not what a manager deciphers.
 */
#include "dbengine/codecs/ZORSecurity.h"
#include "dbengine/core/ZORException.h"
#include "dbengine/storage/ZORDiskPageManager.h"
#include "dbengine/storage/ZORInternalFiles.h"

#include "StorageTestSupport.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include <cstring>

namespace encrypted_database_test {

using storagetest::ReadAll;
using storagetest::WriteAll;

namespace {

constexpr int kPageSize = 1024;
// Byte offset of page 0 in the file. Page n starts at 380 + n * 1024, so page 2 is at 2428.
constexpr qint64 kFirstPage = 380;

class EncryptedDatabaseTest : public kvtest::TempDirTest {
protected:
    QString db() const { return path(QStringLiteral("secret.db")); }

    // The algorithm passed here is the same for every file, whatever the file was created with.
    // The algorithm test relies on the manager reporting the file's own one after opening.
    static void Open(TZORDiskPageManager& m, const QString& file, const QByteArray& password) {
        bool ro = false, repair = false, multi = true;
        m.OpenDatabase(file, {password, craRijndael_128}, ro, repair, false, multi);
    }

    // Turns the outcome of an open into a comparable number: the NativeError of the exception, or
    // 0 when the open succeeds. Each attempt gets a fresh manager.
    static int OpenError(const QString& file, const QByteArray& password) {
        TZORDiskPageManager m;
        try {
            Open(m, file, password);
        } catch (const EZORException& e) {
            return e.NativeError;
        }
        return 0;
    }

    // A transacted file holding content, written by session 0.
    static qint32 Store(TZORDiskPageManager& m, const QByteArray& content) {
        TZORInternalDBTransactedAccessFile f(&m, pgtTableMetaData);
        f.CreateFile(0);
        // Algorithm 0 stores the bytes uncompressed, so text that cannot be found in the raw file
        // has been enciphered and not merely packed.
        f.WriteFile(0, content.constData(), qint32(content.size()), 0, 0);
        m.ApplyChanges(0);
        return f.GetStartPageNo();
    }

    static QByteArray Load(TZORDiskPageManager& m, qint32 start) {
        TZORInternalDBTransactedAccessFile f(&m, pgtTableMetaData);
        f.OpenFile(start);
        // The size is asked first because ReadFile refuses a count above it.
        QByteArray out(f.GetSize(0), '\0');
        f.ReadFile(0, out.data(), qint32(out.size()));
        return out;
    }

    // Repeats a phrase of 50 characters and cuts the result to n, so Text(100) is the phrase
    // twice.
    static QByteArray Text(int n) {
        QByteArray b;
        while (b.size() < n) b += "plain words that must not be readable in the file ";
        return b.left(n);
    }

    static QByteArray PageBytes(const QByteArray& file, qint32 pageNo) {
        return file.mid(kFirstPage + qint64(pageNo) * kPageSize, kPageSize);
    }
};

TEST_F(EncryptedDatabaseTest, EveryAvailableAlgorithmCreatesAndReopens) {
    const QByteArray content = Text(3000);
    for (int a = 0; a < ZORCryptoAlgorithmCount; ++a) {
        const auto alg = TZORCryptoAlgorithm(a);
        const QString file = path(QStringLiteral("db%1.db").arg(a));
        TZORDiskPageManager m;
        if (!ZORCryptoAlgorithmAvailable(alg)) {
            try {
                m.CreateAndOpenDatabase(file, {"pw", alg}, kPageSize);
                // FAIL leaves the test without raising an EZORException, so the handler below
                // cannot take it for the expected refusal.
                FAIL() << "algorithm " << a << " is not built but was accepted";
            } catch (const EZORException& e) {
                EXPECT_EQ(e.NativeError, 30445);
            }
            continue;
        }
        m.CreateAndOpenDatabase(file, {"pw", alg}, kPageSize);
        const qint32 start = Store(m, content);
        m.CloseDatabase();

        const QByteArray bytes = ReadAll(file);
        // Byte 43 is 0xFF in an encrypted file and byte 78 holds the algorithm's number. Both are
        // read here from the raw file, without the password.
        EXPECT_EQ(quint8(bytes[43]), 0xFF) << a;
        EXPECT_EQ(quint8(bytes[76 + 2]), a);
        EXPECT_EQ(bytes.indexOf("plain words"), -1) << "plain text in the file, algorithm " << a;

        TZORDiskPageManager r;
        Open(r, file, "pw");
        EXPECT_TRUE(r.GetEncrypted());
        EXPECT_EQ(r.GetPassword().CryptoAlgorithm(), alg);
        EXPECT_EQ(Load(r, start), content) << a;
    }
}

TEST_F(EncryptedDatabaseTest, WrongOrMissingPasswordIsRefused) {
    {
        TZORDiskPageManager m;
        m.CreateAndOpenDatabase(db(), {"right", craTwofish_256}, kPageSize);
        Store(m, Text(100));
    }
    // Its own code, apart from damage and locks, so that a caller knows to ask again.
    EXPECT_EQ(OpenError(db(), "wrong"), 20298);
    // Differs from the right password in case alone.
    EXPECT_EQ(OpenError(db(), "Right"), 20298);
    EXPECT_EQ(OpenError(db(), ""), 20298);
    EXPECT_EQ(OpenError(db(), "right"), 0);
    // The message names no password.
    TZORDiskPageManager m;
    try {
        Open(m, db(), "wrong");
    } catch (const EZORException& e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Database password is invalid.")));
        EXPECT_FALSE(e.Message().contains(QStringLiteral("wrong")));
    }
    // A refused open must leave the manager closed. Standing after the handler, this check also
    // covers an open that raised nothing.
    EXPECT_FALSE(m.GetIsOpened());
}

TEST_F(EncryptedDatabaseTest, OnlyMapAndDirectPagesStayPlain) {
    TZORDiskPageManager m;
    m.CreateAndOpenDatabase(db(), {"pw", craRijndael_256}, kPageSize);
    const qint32 start = Store(m, Text(2500));
    TZORInternalDBDirectAccessFile direct(&m, pgtTableLocks);
    // 100 bytes and the 10-byte file header fit into the 984 data bytes of one page, so the start
    // page is the whole file and comparing with directPage is enough below.
    direct.CreateFile(100);
    m.ApplyChanges(ZORSystemSessionID);
    direct.OpenFile(direct.GetStartPageNo());
    direct.WriteBuffer("LOCKS", 5, 0);
    const qint32 directPage = direct.GetStartPageNo();
    const qint32 total = m.GetDbHeader().TotalPageCount;
    m.CloseDatabase();

    const QByteArray file = ReadAll(db());
    int enciphered = 0, plain = 0;
    TZORDiskPageManager r;
    Open(r, db(), "pw");
    for (qint32 n = 0; n < total; ++n) {
        const QByteArray page = PageBytes(file, n);
        TZORDiskPageHeader h{};
        std::memcpy(&h, page.constData(), sizeof(h));
        // The manager is asked only which pages are map pages. The header fields come from the
        // copy of the file read before it was opened, so they are seen as they lie on disk.
        const bool isMap = r.FreeSpaceManager()->IsMapPage(n);
        // Pages of the last extension that were never used hold no page yet.
        if (std::memcmp(h.Signature, ZORPageSignature, 4) != 0 || h.State == ZORInvalidPageState) continue;
        if (isMap || n == directPage) {
            EXPECT_EQ(h.CRCType, 0) << "page " << n;
            ++plain;
        } else {
            EXPECT_EQ(h.CRCType, 1) << "page " << n;
            EXPECT_EQ(h.Cipherype, craRijndael_256) << "page " << n;
            ++enciphered;
        }
    }
    // 2500 bytes and the 10-byte file header take three pages of 984 data bytes. The plain pages
    // are at least one map page and the direct page.
    EXPECT_GE(enciphered, 3);
    EXPECT_GE(plain, 2);
    // The direct file's bytes lie plain where other processes read them.
    EXPECT_TRUE(PageBytes(file, directPage).contains("LOCKS"));
    EXPECT_EQ(Load(r, start), Text(2500));
    // Re-read through the cache of a fresh manager, the direct page stays plain when written again.
    TZORInternalDBDirectAccessFile again(&r, pgtTableLocks);
    again.OpenFile(directPage);
    char back[5] = {};
    EXPECT_EQ(again.ReadBuffer(back, 5, 0), 5);
    EXPECT_EQ(QByteArray(back, 5), QByteArray("LOCKS"));
}

TEST_F(EncryptedDatabaseTest, TamperedPageFailsItsCheck) {
    qint32 start = 0;
    {
        TZORDiskPageManager m;
        m.CreateAndOpenDatabase(db(), {"pw", craBlowfish}, kPageSize);
        start = Store(m, Text(500));
    }
    QByteArray file = ReadAll(db());
    // Skips the 40-byte page header and lands on byte 100 of the page data. Behind the 10-byte
    // file header that is content byte 90, well within the 500 stored.
    const qint64 at = kFirstPage + qint64(start) * kPageSize + 40 + 100;
    // Flipping one bit changes the byte whatever value it has, and the file keeps its length.
    file[at] = char(file[at] ^ 0x01);
    WriteAll(db(), file);
    TZORDiskPageManager r;
    // Opening stands outside the try, so it must still succeed; the damage has to show when the
    // page is read.
    Open(r, db(), "pw");
    try {
        Load(r, start);
        FAIL() << "a changed page was accepted";
    } catch (const EZORException& e) {
        EXPECT_TRUE(e.NativeError == 30446 || e.NativeError == 20299) << e.NativeError;
    }
}

TEST_F(EncryptedDatabaseTest, SaltMakesEveryDatabaseDifferent) {
    const QByteArray content = Text(900);
    QByteArray pages[2];
    for (int i = 0; i < 2; ++i) {
        const QString file = path(QStringLiteral("same%1.db").arg(i));
        TZORDiskPageManager m;
        m.CreateAndOpenDatabase(file, {"same password", craRijndael_128}, kPageSize);
        const qint32 start = Store(m, content);
        m.CloseDatabase();
        // The page header is cut off, so the difference must lie in the page data and not in a
        // header field.
        pages[i] = PageBytes(ReadAll(file), start).mid(40);
    }
    EXPECT_NE(pages[0], pages[1]);
}

TEST_F(EncryptedDatabaseTest, UnencryptedFileOpensWithAnyPassword) {
    {
        TZORDiskPageManager m;
        m.CreateAndOpenDatabase(db(), {}, kPageSize);
        Store(m, Text(100));
    }
    TZORDiskPageManager r;
    Open(r, db(), "anything");
    EXPECT_FALSE(r.GetEncrypted());
    const QByteArray file = ReadAll(db());
    // The same search must find nothing in an encrypted file; here it proves able to find stored
    // text.
    EXPECT_NE(file.indexOf("plain words"), -1);
}

}  // namespace

}  // namespace encrypted_database_test
