/*
 * Builds small DBF tables and their memo files in a temporary folder, then checks what the table
 * layer stores, reads and refuses. Most tests go through DbfTable: createTable writes the files, a
 * first handle fills records between append or edit and post, and a second open reads the values
 * back from disk. Tests for damaged, outdated or very large tables change raw header bytes between
 * two opens, using offsets taken from the header itself. The bulk test works one level lower, on
 * DbfFile and raw record buffers. Handles are closed or destroyed before the files are read or
 * rewritten behind them.
 */
#include "platform/dbf/DbfTable.h"
#include "support/TempDir.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QtEndian>

#include <gtest/gtest.h>

#include <memory>
#include <new>

namespace dbf_format_test {

using namespace kv::dbf;

namespace {

class DbfFormatTest : public kvtest::TempDirTest {
protected:
    // The extension's case carries over to the memo file: KVDProj.DBF gets KVDProj.FPT, while
    // ok.dbf gets ok.fpt. Tests that open the memo file by name rely on this on a case-sensitive
    // file system.
    QString table(const QString& name = QStringLiteral("KVDProj.DBF")) { return path(name); }

    // A file that cannot be opened comes back as an empty array, so the header test asserts sizes
    // before it looks at single bytes.
    static QByteArray readAll(const QString& p) {
        QFile f(p);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
    // ASSERT_TRUE returns from this helper only, which must therefore be void; the calling test
    // runs on after a failure. The bytes reach the disk when f is destroyed on return.
    static void writeAll(const QString& p, const QByteArray& b) {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(b);
    }
};

// Seven of the eleven fields are marked NULL: NAME, AGE, SCORE, OK, BORN, SEEN and DOC. The check
// of the empty second record lists the same seven, so both lists must change together.
const QString kAllTypes = QStringLiteral(
    "R3C_N0,C,12;NAME,CHAR,20,0,NULL;WNAME,NVARCHAR,10;AGE,INTEGER,4,NULL;SCORE,DOUBLE,10,2,NULL;"
    "OK,LOGICAL,1,NULL;BORN,DATE,8,NULL;SEEN,TIMESTAMP,8,NULL;NOTE,MEMO,10;DOC,BINARY,10,NULL;PIC,IMAGE,10");

TEST_F(DbfFormatTest, EveryWrittenTypeRoundTripsThroughTheFiles) {
    DbfTable::createTable(table(), kAllTypes);
    // 7 + 5000 + 1 = 5008 bytes, so the value runs over many 64-byte memo blocks and has to come
    // back joined without a gap.
    const QByteArray longDoc = QByteArray("{\\rtf1 ") + QByteArray(5000, 'x') + "}";
    {
        DbfTable t;
        t.open(table());
        t.append();
        t.setString(t.fieldNo("R3C_N0"), "ABCDEFGHIJ");
        t.setString(t.fieldNo("NAME"), QString::fromUtf8("Grüße"));
        t.setString(t.fieldNo("WNAME"), QString::fromUtf8("Łódź 東京"));
        t.setInteger(t.fieldNo("AGE"), -42);
        t.setFloat(t.fieldNo("SCORE"), 3.25);
        t.setBoolean(t.fieldNo("OK"), true);
        t.setDate(t.fieldNo("BORN"), QDate(1969, 7, 20));
        t.setDateTime(t.fieldNo("SEEN"), QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58)));
        t.setString(t.fieldNo("NOTE"), QString::fromUtf8("line one\r\nline two é"));
        t.setBytes(t.fieldNo("DOC"), longDoc);
        t.setString(t.fieldNo("PIC"), "IMG=12345\tcaption");
        t.post();
        t.append();  // a second record left entirely empty
        t.post();
        t.close();
    }
    // A new handle on the closed files, so the values below come from disk and not from the edit
    // buffer of the writer.
    DbfTable t;
    t.open(table(), OpenMode::ReadOnly);
    ASSERT_EQ(t.recordCount(false), 2u);
    EXPECT_EQ(t.fieldCount(), 11);  // _NullFlags stays hidden
    EXPECT_EQ(t.asString(t.fieldNo("R3C_N0")), "ABCDEFGHIJ");
    EXPECT_EQ(t.asString(t.fieldNo("NAME")), QString::fromUtf8("Grüße"));
    EXPECT_EQ(t.asString(t.fieldNo("WNAME")), QString::fromUtf8("Łódź 東京"));
    EXPECT_EQ(t.asInteger(t.fieldNo("AGE")), -42);
    EXPECT_DOUBLE_EQ(t.asFloat(t.fieldNo("SCORE")), 3.25);
    EXPECT_TRUE(t.asBoolean(t.fieldNo("OK")));
    EXPECT_EQ(t.asDate(t.fieldNo("BORN")), QDate(1969, 7, 20));
    EXPECT_EQ(t.asDateTime(t.fieldNo("SEEN")), QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58)));
    EXPECT_EQ(t.asString(t.fieldNo("NOTE")), QString::fromUtf8("line one\r\nline two é"));
    EXPECT_EQ(t.asBytes(t.fieldNo("DOC")), longDoc);
    EXPECT_EQ(t.asString(t.fieldNo("PIC")), "IMG=12345\tcaption");

    // Data-type numbers as callers compare them.
    const struct {
        // DOC and PIC share number 15, so a caller cannot tell BINARY from IMAGE by the type
        // alone.
        const char* field;
        int type;
    } types[] = {{"R3C_N0", 1}, {"WNAME", 24}, {"AGE", 3},   {"SCORE", 6}, {"OK", 5},
                 {"BORN", 9},   {"SEEN", 11},  {"NOTE", 16}, {"DOC", 15},  {"PIC", 15}};
    for (const auto& c : types) EXPECT_EQ(t.dataType(t.fieldNo(c.field)), c.type) << c.field;

    // Opening leaves the cursor on record 1, which is why one next() reaches the empty record.
    t.next();
    ASSERT_FALSE(t.eof());
    for (const char* nullable : {"NAME", "AGE", "SCORE", "OK", "BORN", "SEEN", "DOC"})
        EXPECT_TRUE(t.isNull(t.fieldNo(nullable))) << nullable;
    // As text a NULL integer is empty, not "0"; callers can show it without asking isNull first.
    EXPECT_EQ(t.asString(t.fieldNo("AGE")), "");
    EXPECT_TRUE(t.asString(t.fieldNo("NOTE")).isEmpty());
}

// Text keeps what was stored: blanks at the end of a variable-length value are part of it, and a
// Unicode field too short for the text never keeps half of a surrogate pair.
TEST_F(DbfFormatTest, TextFieldsKeepWholeValues) {
    DbfTable::createTable(table(), QStringLiteral("V,VARCHAR,10,0,NULL;W,NVARCHAR,20"));
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    // W holds 20 UTF-16 units and the emoji takes two. 19 + 2 = 21 does not fit, and a cut at 20
    // would leave half a pair, so 19 letters come back; 18 + 2 = 20 fits whole. In the last row W
    // loses its trailing blank, because a fixed-width field cannot tell it from padding, while V
    // keeps the blanks in "ab  ".
    const struct {
        QString varchar, wide;
        QString wideBack;
    } cases[] = {
        {QStringLiteral("ab  "), QString(19, u'x') + emoji, QString(19, u'x')},
        {QStringLiteral("  "), QString(18, u'y') + emoji, QString(18, u'y') + emoji},
        {QStringLiteral("full value"), emoji + QStringLiteral(" z "), emoji + QStringLiteral(" z")},
    };
    {
        DbfTable t;
        t.open(table());
        for (const auto& c : cases) {
            t.append();
            t.setString(t.fieldNo("V"), c.varchar);
            t.setString(t.fieldNo("W"), c.wide);
            t.post();
        }
        t.close();
    }
    DbfTable t;
    t.open(table(), OpenMode::ReadOnly);
    for (const auto& c : cases) {
        ASSERT_FALSE(t.eof());
        EXPECT_EQ(t.asString(t.fieldNo("V")), c.varchar);
        EXPECT_EQ(t.asString(t.fieldNo("W")), c.wideBack);
        t.next();
    }
}

TEST_F(DbfFormatTest, ClearingANumberMakesItNullNotZero) {
    DbfTable::createTable(table(), QStringLiteral("N,INTEGER,4,NULL;F,DOUBLE,10,2,NULL;PLAIN,INTEGER,4"));
    DbfTable t;
    t.open(table());
    t.append();
    // Fields are addressed by position here: 0 is N, 1 is F and 2 is PLAIN.
    t.setInteger(0, 0);
    t.setFloat(1, 0.0);
    // A value other than 0, so that the fallback to 0 after setNull shows up as a change.
    t.setInteger(2, 7);
    t.post();
    EXPECT_FALSE(t.isNull(0)) << "a stored 0 is a value";
    t.edit();
    t.setNull(0);
    t.setNull(1);
    t.setNull(2);
    t.post();
    t.close();
    // Reopened so that the NULL marks are read from the file rather than from the record still in
    // memory.
    t.open(table());
    EXPECT_TRUE(t.isNull(0));
    EXPECT_TRUE(t.isNull(1));
    EXPECT_TRUE(t.evalLogical("ISNULL(N) AND ISNULL(F)"));
    // A field that cannot hold NULL falls back to its empty value.
    EXPECT_FALSE(t.evalLogical("ISNULL(PLAIN)"));
    EXPECT_EQ(t.asInteger(2), 0);
}

TEST_F(DbfFormatTest, WrittenHeaderIsVisualFoxProWithItsMemoFile) {
    DbfTable::createTable(table(), QStringLiteral("R3C_N0,C,12;DOC,BINARY,10"));
    const QByteArray h = readAll(table());
    // The fixed part of a DBF header is 32 bytes; bytes 28 and 29 are read below, so a shorter
    // file must stop the test here.
    ASSERT_GE(h.size(), 32);
    EXPECT_EQ(static_cast<unsigned char>(h[0]), 0x30);
    EXPECT_EQ(static_cast<unsigned char>(h[29]), 0x03) << "code page mark of Windows-1252";
    EXPECT_TRUE(h[28] & 0x02) << "memo flag";
    const QByteArray memo = readAll(path("KVDProj.FPT"));
    // With no memo stored yet the file is its 512-byte header alone.
    ASSERT_EQ(memo.size(), 512) << "memo file follows the table's upper-case extension";
    // Memo headers are big-endian, unlike the table header. With 64-byte blocks the first memo
    // lands in block 512 / 64 = 8, the number that later tests use to find or reset it.
    EXPECT_EQ(qFromBigEndian<quint16>(memo.constData() + 6), 64);
}

TEST_F(DbfFormatTest, LimitsAreRefusedWithClearErrors) {
    // Builds a definition with distinct names: fields(2, 1) gives "F0,C,1;F1,C,1".
    auto fields = [](int count, int width) {
        QStringList l;
        for (int i = 0; i < count; ++i) l << QStringLiteral("F%1,C,%2").arg(i).arg(width);
        return l.join(u';');
    };
    // The largest field count that is accepted; the first case below goes one over it.
    EXPECT_NO_THROW(DbfTable::createTable(table("max.dbf"), fields(2030, 1)));
    {
        DbfTable t;
        t.open(table("max.dbf"));
        EXPECT_EQ(t.fieldCount(), 2030);
    }
    // Each definition breaks one rule while staying inside the others. 300 fields of 220 bytes
    // respect both the count and the width limit, yet make 66000 bytes, more than the 16-bit
    // record length can express. "A" and "a" clash because names are compared without regard to
    // case.
    const struct {
        QString list;
        const char* message;
    } cases[] = {
        {fields(2031, 1), "Too many fields"},
        {QStringLiteral("ELEVENCHARS,C,5"), "longer than 10"},
        {fields(300, 220), "Record length"},
        {QStringLiteral("A,C,255"), "outside 1 to 254"},
        {QStringLiteral("A,C,5;a,I"), "Duplicate"},
        {QStringLiteral("1A,C,5"), "begin with a letter"},
        {QStringLiteral("A B,C,5"), "holds a character"},
        {QStringLiteral("A,WHATEVER,5"), "Unknown field type"},
        {QStringLiteral("A,C"), "no width"},
    };
    for (const auto& c : cases) {
        const QString p = table("bad.dbf");
        try {
            DbfTable::createTable(p, c.list);
            // Shortened because the list of 2031 fields would flood the test log.
            ADD_FAILURE() << "accepted: " << c.list.left(60).toStdString();
        } catch (const EDbfError& e) {
            EXPECT_TRUE(e.message().contains(QLatin1String(c.message))) << e.message().toStdString();
        }
        // The path is the same for every case, so a file left by one refusal would also fail the
        // cases after it. The definition has to be checked before the file is created.
        EXPECT_FALSE(QFile::exists(p)) << "nothing is written for a refused definition";
    }
}

// Each case damages a valid table in one way; opening or reading must fail with a message
// and must not read outside the data.
#if !defined(__SANITIZE_ADDRESS__)
// A table described correctly but larger than the memory allowed (a sparse file of 4.2 GB here)
// opens and reads, since records are read on demand, and no allocation failure escapes.
TEST_F(DbfFormatTest, ATableLargerThanTheMemoryOpensAndReads) {
    DbfTable::createTable(table("big.dbf"), QStringLiteral("NAME,C,250"));
    QByteArray head = readAll(table("big.dbf"));
    const quint16 headerLength = qFromLittleEndian<quint16>(head.constData() + 8);
    const quint16 recordLength = qFromLittleEndian<quint16>(head.constData() + 10);
    // At 251 bytes a record (delete flag plus 250) this makes 4,267,000,000 bytes, about twice the
    // address space the child process gets.
    const quint32 records = 17000000;
    qToLittleEndian<quint32>(records, head.data() + 4);
    {
        QFile f(table("big.dbf"));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // Only the fixed part with the new record count is rewritten; the field descriptors behind
        // it stay. The resize then extends the file without storing data.
        ASSERT_EQ(f.write(head.left(32)), 32);
        ASSERT_TRUE(f.resize(qint64(headerLength) + qint64(records) * recordLength + 1));
    }
    // The limit would stay in force for the rest of the test program, so it is set in a child
    // process. The child reports through its exit code and leaves with _exit, which skips
    // destructors and exit handlers that belong to the parent.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // 2 GiB of address space, for both the soft and the hard limit. AddressSanitizer reserves
        // far more than that for itself, so the test cannot run in such a build.
        const rlimit limit{1ull << 31, 1ull << 31};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(2);
        try {
            DbfTable t;
            t.open(table("big.dbf"), OpenMode::ReadOnly);
            if (t.recordCount(false) != records) ::_exit(5);
            // The file is all zeros: a record of NUL bytes reads as a blank name.
            for (quint32 r : {1u, records / 2, records}) {
                // First, middle and last record: the last one starts beyond 4,000,000,000 bytes,
                // where a 32-bit signed offset would overflow.
                t.gotoRecord(r);
                if (!t.asString(0).isEmpty()) ::_exit(5);
            }
            ::_exit(0);
        } catch (const EDbfError&) {
            ::_exit(4);
        } catch (const std::bad_alloc&) {
            ::_exit(3);
        }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal, such as a crash on a failed allocation, has no exit code and
    // fails here.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "no memory limit can be set here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "3: allocation failure escaped, 4: the layer's error, 5: wrong values";
}
#endif

// Records are read on demand and only some of them are kept: a table larger than what is kept
// reads every record right in both directions, and changes reach the records read again later.
TEST_F(DbfFormatTest, RecordsReadOnDemandStayRightAcrossChunks) {
    DbfTable::createTable(table("many.dbf"), QStringLiteral("K,C,250"));
    QByteArray d = readAll(table("many.dbf"));
    const int headerLength = qFromLittleEndian<quint16>(d.constData() + 8);
    const quint32 records = 70000;  // about 17.6 MB, more than the records kept in memory
    // Cuts off the end mark of the empty table so that records can follow the header directly; the
    // mark is added again after the last one.
    d.truncate(headerLength);
    // 251 is the blank delete flag plus the 250 characters of K; the last byte is for the end
    // mark.
    d.reserve(headerLength + qsizetype(records) * 251 + 1);
    for (quint32 r = 1; r <= records; ++r)
        d += ' ' + QByteArray::number(r).leftJustified(250, ' ');
    d += '\x1A';
    qToLittleEndian<quint32>(records, d.data() + 4);
    writeAll(table("many.dbf"), d);

    DbfTable t;
    t.open(table("many.dbf"));
    ASSERT_EQ(t.recordCount(false), records);
    quint32 r = 0, wrong = 0;
    // Record r holds the text of its own number, so a wrong chunk or offset shows as a mismatch.
    // Mismatches are counted, since an expectation per record could print 70000 failures. r also
    // counts the records visited.
    for (t.first(); !t.eof(); t.next()) wrong += t.asString(0) != QString::number(++r);
    EXPECT_EQ(r, records);
    EXPECT_EQ(wrong, 0u);
    // Jumps back and forth between distant records, so that chunks are dropped and loaded again
    // out of sequence.
    for (quint32 x : {records, 1u, records / 2, 4200u, records - 1, 2u}) {
        t.gotoRecord(x);
        EXPECT_EQ(t.asString(0), QString::number(x));
    }
    t.gotoRecord(3);
    t.edit();
    t.setString(0, QStringLiteral("changed"));
    t.post();
    t.append();
    t.setString(0, QStringLiteral("new"));
    t.post();
    for (t.first(); !t.eof(); t.next()) (void)t.asString(0);  // pushes record 3 out of memory
    t.gotoRecord(3);
    EXPECT_EQ(t.asString(0), "changed");
    // The appended record has number 70001, directly after the original ones.
    t.gotoRecord(records + 1);
    EXPECT_EQ(t.asString(0), "new");
    t.close();
    t.open(table("many.dbf"), OpenMode::ReadOnly);
    t.gotoRecord(3);
    EXPECT_EQ(t.asString(0), "changed");
    t.last();
    EXPECT_EQ(t.asString(0), "new");
}

TEST_F(DbfFormatTest, DamagedFilesGiveClearErrors) {
    DbfTable::createTable(table("ok.dbf"), QStringLiteral("NAME,C,10;NOTE,MEMO,10"));
    {
        DbfTable t;
        t.open(table("ok.dbf"));
        t.append();
        t.setString(0, "x");
        t.setString(1, "memo text");
        t.post();
    }
    // The writing handle went out of scope above, so both files are complete when they are copied.
    const QByteArray good = readAll(table("ok.dbf"));
    const QByteArray goodMemo = readAll(path("ok.fpt"));
    const int headerLength = qFromLittleEndian<quint16>(good.constData() + 8);

    // damage changes copies of the table and memo bytes. failsOnOpen separates errors found in the
    // headers from those that only appear when a memo is followed, and message is a fragment the
    // error text must contain.
    struct Case {
        const char* name;
        std::function<void(QByteArray&, QByteArray&)> damage;
        bool failsOnOpen;
        const char* message;
    };
    const Case cases[] = {
        {"short header", [](QByteArray& d, QByteArray&) { d.truncate(20); }, true, "header is incomplete"},
        {"unknown signature", [](QByteArray& d, QByteArray&) { d[0] = 0x7F; }, true, "known kind"},
        {"header length past the file",
         [](QByteArray& d, QByteArray&) { qToLittleEndian<quint16>(60000, d.data() + 8); }, true, "header"},
        {"record count past the file",
         [](QByteArray& d, QByteArray&) { qToLittleEndian<quint32>(1000000, d.data() + 4); }, true,
         "shorter"},
        {"field list without terminator",
         [headerLength](QByteArray& d, QByteArray&) {
             d[32 + 64] = 'X';  // the 0x0D after two fields
             // The header now ends at byte 116, 20 bytes after the second descriptor and with no
             // 0x0D left, so the search for the terminator has to stop at the declared length.
             qToLittleEndian<quint16>(static_cast<quint16>(32 + 64 + 20), d.data() + 8);
             (void)headerLength;
         },
         true, "field list"},
        {"fields longer than the record",
         [](QByteArray& d, QByteArray&) { qToLittleEndian<quint16>(5, d.data() + 10); }, true,
         "longer than the record"},
        {"memo pointer past the memo file",
         [headerLength](QByteArray& d, QByteArray&) {
             // NOTE's pointer follows the delete flag and the ten bytes of NAME: 1 + 10 = 11.
             // Block 999999 lies far beyond this small memo file.
             qToLittleEndian<quint32>(999999, d.data() + headerLength + 11);
         },
         false, "past the end"},
        {"memo length past the memo file",
         [](QByteArray&, QByteArray& m) { qToBigEndian<quint32>(0x7FFFFFF0u, m.data() + 8 * 64 + 4); }, false,
         "past the end"},
        {"memo block size zero",
         [](QByteArray&, QByteArray& m) {
             m[6] = 0;
             m[7] = 0;
         },
         true, "block size"},
        {"missing memo file", [](QByteArray&, QByteArray& m) { m.clear(); }, true, "memo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray d = good, m = goodMemo;
        c.damage(d, m);
        writeAll(table("bad.dbf"), d);
        // Without this the memo file of the case before would still be there, and the missing memo
        // case would open. Empty memo bytes stand for no file.
        QFile::remove(path("bad.fpt"));
        if (!m.isEmpty()) writeAll(path("bad.fpt"), m);
        DbfTable t;
        try {
            t.open(table("bad.dbf"), OpenMode::ReadOnly);
            // A table that opens although its header is damaged has already failed, so its memo is
            // not read as well.
            if (c.failsOnOpen) {
                ADD_FAILURE() << "opened";
                continue;
            }
            (void)t.asString(1);
            ADD_FAILURE() << "read the damaged memo";
        } catch (const EDbfError& e) {
            EXPECT_TRUE(e.message().contains(QLatin1String(c.message), Qt::CaseInsensitive))
                << e.message().toStdString();
        }
    }
}

TEST_F(DbfFormatTest, DamagedMemoIsAPerFieldErrorOthersStayReadable) {
    DbfTable::createTable(table(), QStringLiteral("NAME,C,10;NOTE,MEMO,10"));
    DbfTable t;
    t.open(table());
    for (const char* n : {"one", "two"}) {
        t.append();
        t.setString(0, n);
        t.setString(1, QStringLiteral("memo of ") + n);
        t.post();
    }
    t.close();
    QByteArray d = readAll(table());
    const int headerLength = qFromLittleEndian<quint16>(d.constData() + 8);
    const int recordLength = qFromLittleEndian<quint16>(d.constData() + 10);
    // Record 2 starts one record length after the header, and the memo pointer is 11 bytes into
    // it. Record 1 keeps its valid pointer.
    qToLittleEndian<quint32>(0x00FFFFFF, d.data() + headerLength + recordLength + 11);  // record 2's memo
    writeAll(table(), d);

    t.open(table());
    EXPECT_EQ(t.asString(1), "memo of one");
    t.next();
    EXPECT_EQ(t.asString(0), "two");
    // The error must leave the cursor on record 2 and the table usable, as the edit that follows
    // depends on both.
    EXPECT_THROW(t.asString(1), EDbfError);
    // Rewriting the field replaces the bad pointer without following it.
    t.edit();
    t.setString(1, "repaired");
    t.post();
    EXPECT_EQ(t.asString(1), "repaired");
}

TEST_F(DbfFormatTest, ReadsDbase3TableWithItsDbtMemo) {
    // dBASE III: signature 0x83, sequential field offsets, 10-digit memo pointers, DBT blocks of
    // 512 bytes ending in 0x1A.
    QByteArray h(32, '\0');
    h[0] = static_cast<char>(0x83);
    qToLittleEndian<quint32>(1, h.data() + 4);
    const int fieldCount = 4;
    // 32 + 4 * 32 + 1 = 161 bytes: the fixed part, four descriptors and the 0x0D terminator.
    const int headerLength = 32 + 32 * fieldCount + 1;
    // Delete flag, NAME, AMOUNT, WHEN and REMARK, 32 bytes in all.
    const int recordLength = 1 + 8 + 5 + 8 + 10;
    qToLittleEndian<quint16>(headerLength, h.data() + 8);
    qToLittleEndian<quint16>(recordLength, h.data() + 10);
    // Bytes 12 to 15 of the descriptor stay zero, so the reader has to add up the widths to find
    // the fields: they start at 1, 9, 14 and 22.
    auto field = [](const char* name, char type, int len, int dec) {
        QByteArray f(32, '\0');
        std::memcpy(f.data(), name, strlen(name));
        f[11] = type;
        f[16] = static_cast<char>(len);
        f[17] = static_cast<char>(dec);
        return f;
    };
    h += field("NAME", 'C', 8, 0);
    h += field("AMOUNT", 'N', 5, 1);
    h += field("WHEN", 'D', 8, 0);
    h += field("REMARK", 'M', 10, 0);
    h += '\x0D';
    // The literal packs three parts: a blank delete flag, "Smith" padded to 8, and " 12.5" in 5
    // characters. The memo pointer is the text "1", right-aligned in 10 characters.
    h += QByteArray(" Smith    12.5") + "19991231" + "         1";
    h += '\x1A';
    writeAll(table("old.dbf"), h);
    // Block 0 is the header, so pointer 1 leads to byte 512, where the text begins.
    QByteArray memo(512, '\0');
    memo += QByteArray("old memo") + "\x1A\x1A";
    writeAll(path("old.dbt"), memo);

    DbfTable t;
    t.open(table("old.dbf"), OpenMode::ReadOnly);
    ASSERT_EQ(t.fieldCount(), 4);
    EXPECT_EQ(t.asString(0), "Smith");
    EXPECT_DOUBLE_EQ(t.asFloat(1), 12.5);
    // A numeric field with decimals reports the same type number as DOUBLE.
    EXPECT_EQ(t.dataType(1), 6);
    EXPECT_EQ(t.asDate(2), QDate(1999, 12, 31));
    EXPECT_EQ(t.asString(3), "old memo");
    EXPECT_EQ(t.file()->isVisualFoxPro(), false);
}

}  // namespace

namespace {

// A next-free pointer that lags behind the memo file's end (a crash before the memo header was
// written) must not let new memos overwrite old ones.
TEST_F(DbfFormatTest, StaleMemoHeaderNeverOverwritesMemos) {
    DbfTable::createTable(table(), QStringLiteral("NOTE,MEMO,10"));
    {
        DbfTable t;
        t.open(table());
        t.append();
        t.setString(0, QString(300, u'a'));
        t.post();
    }
    QByteArray memo = readAll(path("KVDProj.FPT"));
    // The first four bytes name the next free block. The stored memo takes 8 + 300 = 308 bytes,
    // thus blocks 8 to 12, and a writer that believed this 8 would put the new text over it.
    qToBigEndian<quint32>(8, memo.data());  // back to the first block
    writeAll(path("KVDProj.FPT"), memo);
    DbfTable t;
    t.open(table());
    t.append();
    t.setString(0, QString(300, u'b'));
    t.post();
    t.first();
    EXPECT_EQ(t.asString(0), QString(300, u'a'));
    t.next();
    EXPECT_EQ(t.asString(0), QString(300, u'b'));
}

}  // namespace

namespace {

TEST_F(DbfFormatTest, RecordsAppendedInBulkReadBackAcrossChunks) {
    DbfTable::createTable(table("bulk.dbf"), QStringLiteral("K,C,250;N,INTEGER,4,NULL"));
    std::unique_ptr<DbfFile> f = DbfFile::open(table("bulk.dbf"), false);
    // visible() maps a field position to its index in fields(), which can also hold hidden fields
    // such as the null flags. k and n refer into f and must not be used after f.reset().
    const DbfField& k = f->fields()[size_t(f->visible()[0])];
    const DbfField& n = f->fields()[size_t(f->visible()[1])];
    // Starts from blankRecord() so that the buffer has the full record length and valid content
    // before the two fields are set.
    const auto record = [&](quint32 i) {
        QByteArray rec = f->blankRecord();
        f->setText(rec, k, QString::number(i));
        f->setInteger(rec, n, i);
        return rec;
    };
    for (quint32 i = 1; i <= 10; ++i) f->appendRecord(record(i));
    const char* held = f->record(10);  // the last chunk is now cached, and this record held
    QByteArray batch;
    // 1990 records joined without separators; appendRecords splits them by the record length.
    for (quint32 i = 11; i <= 2000; ++i) batch += record(i);  // beyond the cached chunk
    EXPECT_EQ(f->appendRecords(batch), 2000u);
    // The pointer from record(10) has to stay valid while the file grows in bulk.
    EXPECT_EQ(f->text(held, k), QStringLiteral("10"));
    // Seven bytes are not a whole number of records. The refusal must add nothing, which the later
    // count of 2000 confirms.
    EXPECT_THROW(f->appendRecords(QByteArray(7, ' ')), EDbfError);
    quint32 wrong = 0;
    for (quint32 i = 1; i <= 2000; ++i) wrong += f->integer(f->record(i), n) != qint64(i);
    EXPECT_EQ(wrong, 0u);
    f->flush();
    // Releases the file before DbfTable opens it.
    f.reset();

    DbfTable t;
    t.open(table("bulk.dbf"), OpenMode::ReadOnly);
    ASSERT_EQ(t.recordCount(false), 2000u);
    t.last();
    EXPECT_EQ(t.asString(0), QStringLiteral("2000"));
    EXPECT_EQ(readAll(table("bulk.dbf")).back(), '\x1A');
}

}  // namespace

}  // namespace dbf_format_test
