/*
 * Runs the temporary record and page managers with small memory limits and checks what they keep
 * in memory, what they spill to a file and what remains once they are gone. The fixture points the
 * temp folder at the test's own directory, so OpenTempFiles can count spill files through the
 * process's descriptors while Files shows whether one has a name. Records carry contents derived
 * from their number and pages a fill byte, so data read back can be checked without a second copy.
 * The tests also pin the numbering, the navigation results and the native error codes.
 */
#include "dbengine/engine/ZORTemporaryRecordManager.h"
#include "dbengine/storage/ZORTemporaryPageManager.h"

#include "dbengine/core/ZORStreams.h"
#include "dbengine/core/ZORMemory.h"

#include "StorageTestSupport.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace temporary_managers_test {

using storagetest::NativeError;

namespace {

constexpr qint32 Session = 0;
constexpr qint32 RecordSize = 24;

// Temporary files go into the test's own folder, so that what they leave behind can be seen.
class TemporaryManagersTest : public kvtest::TempDirTest {
protected:
    // The base set-up runs first, because path() is read right after it to redirect the managers'
    // temporary files.
    void SetUp() override {
        TempDirTest::SetUp();
        SetZORTempFolder(path());
    }
    // The folder setting lives outside the fixture, so it is replaced here and does not carry over
    // into later tests.
    void TearDown() override { SetZORTempFolder(QString()); }

    // Files of the folder that this process still holds open, named or not.
    int OpenTempFiles() const {
        // The links under /proc/self/fd name resolved paths. Without the canonical form a temp
        // directory reached through a symbolic link would match nothing and the count would be 0.
        const QString folder = QFileInfo(path()).canonicalFilePath();
        int count = 0;
        // Linux shows the link of an unlinked file with " (deleted)" after its path, so it looks
        // like a broken link. QDir::System is needed to list such entries, and the prefix
        // comparison still matches them.
        for (const QFileInfo& fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files))
            if (fd.symLinkTarget().startsWith(folder + QLatin1Char('/'))) ++count;
        return count;
    }
    // Hidden files are listed too, so a leftover whose name starts with a dot would also be
    // noticed.
    QStringList Files() const { return QDir(path()).entryList(QDir::Files | QDir::Hidden); }
};

// Byte i of record n is (n * 7 + i) & 0x7F: record 1 starts with 7, 8, 9, and record 39 with 273 &
// 127 = 17. Contents repeat only after 128 records, more than any test here stores, so a mixed-up
// record shows.
std::vector<char> Record(qint64 n) {
    std::vector<char> r(RecordSize);
    for (qint32 i = 0; i < RecordSize; ++i) r[size_t(i)] = char((n * 7 + i) & 0x7F);
    return r;
}

// Makes one navigation call. Position, flags and result all travel in info, so passing the same
// info again continues from where the last step ended.
TZORGetRecordResult Step(TZORTemporaryRecordManager& rm, TZORNavigationInfo& info, TZORGetRecordMode Mode) {
    info.GetRecordMode = Mode;
    rm.GetRecordBuffer(Session, info);
    return info.GetRecordResult;
}

// The record numbers a walk in one direction reaches, each checked against what was stored.
std::vector<qint64> Walk(TZORTemporaryRecordManager& rm, bool Forward) {
    std::vector<char> buffer(RecordSize);
    TZORNavigationInfo info;
    info.RecordBuffer = buffer.data();
    // The walk starts outside the records, before the first or after the last, so that the first
    // step already yields a record. A successful step clears both flags; otherwise the loop would
    // start over each time.
    info.FirstPosition = Forward;
    info.LastPosition = !Forward;
    std::vector<qint64> seen;
    // Any result but grrOK ends the loop, an error as well as the end of the table. Callers
    // therefore compare the whole list of numbers to notice a walk that stopped early.
    while (Step(rm, info, Forward ? grmNext : grmPrior) == grrOK) {
        const qint64 n = qint64(ZORTemporaryRecNo(info.RecordID));
        EXPECT_EQ(buffer, Record(n)) << "record " << n;
        seen.push_back(n);
    }
    return seen;
}

// The numbers Walk should return: a Count of 3 gives 0, 1, 2 forward and 2, 1, 0 backward.
std::vector<qint64> Range(qint64 Count, bool Forward) {
    std::vector<qint64> r;
    for (qint64 i = 0; i < Count; ++i) r.push_back(Forward ? i : Count - 1 - i);
    return r;
}

TEST_F(TemporaryManagersTest, RecordsSpillToAFileThatIsGoneAfterwards) {
    {
        // The last argument limits the records held in memory to 5, and false leaves temp files
        // allowed. Of the 40 records added below, 35 must therefore live outside the memory cache.
        TZORTemporaryRecordManager rm(RecordSize, 3, 2, false, 5);
        for (qint64 n = 0; n < 40; ++n) {
            TZORPageItemID id;
            ASSERT_TRUE(rm.AddRecord(Session, Record(n).data(), id));
            ASSERT_EQ(ZORTemporaryRecNo(id), quint64(n));
            // The newest record is readable at once, also while it waits in the write buffer.
            std::vector<char> buffer(RecordSize);
            TZORNavigationInfo info;
            info.RecordBuffer = buffer.data();
            info.RecordID = id;
            ASSERT_EQ(Step(rm, info, grmCurrent), grrOK);
            ASSERT_EQ(buffer, Record(n));
        }
        EXPECT_EQ(rm.RecordCount(), 40);
        EXPECT_EQ(rm.CachedRecordCount(), 5);
        EXPECT_TRUE(rm.HasTempFile());
        // One open descriptor in the folder proves that the spill file exists, although the
        // listing checked next finds no name for it.
        EXPECT_EQ(OpenTempFiles(), 1);
        // The file has no name from the start: a killed process leaves nothing behind either.
        EXPECT_TRUE(Files().isEmpty()) << Files().join(',').toStdString();
        EXPECT_EQ(Walk(rm, true), Range(40, true));
        EXPECT_EQ(Walk(rm, false), Range(40, false));

        // Emptying closes the file but leaves the manager usable, and numbering begins at 0 again,
        // as the walk over the eight new records confirms.
        rm.Empty(Session);
        EXPECT_EQ(OpenTempFiles(), 0);
        EXPECT_EQ(rm.RecordCount(), 0);
        // Filling again after emptying starts over in memory.
        for (qint64 n = 0; n < 8; ++n) {
            TZORPageItemID id;
            ASSERT_TRUE(rm.AddRecord(Session, Record(n).data(), id));
        }
        EXPECT_EQ(Walk(rm, true), Range(8, true));
        // Eight records exceed the limit of five, so a file is open again.
        EXPECT_EQ(OpenTempFiles(), 1);
    }
    // The manager was destroyed at the end of the inner scope, which must have closed its file.
    EXPECT_EQ(OpenTempFiles(), 0);
    EXPECT_TRUE(Files().isEmpty());
}

TEST_F(TemporaryManagersTest, RecordsStayInMemoryWithTempFilesDisabled) {
    // With true for the fourth argument the limit of 5 no longer counts: all 50 records stay
    // cached instead of spilling.
    TZORTemporaryRecordManager rm(RecordSize, 3, 2, true, 5);
    for (qint64 n = 0; n < 50; ++n) {
        TZORPageItemID id;
        ASSERT_TRUE(rm.AddRecord(Session, Record(n).data(), id));
    }
    EXPECT_FALSE(rm.HasTempFile());
    EXPECT_EQ(rm.CachedRecordCount(), 50);
    EXPECT_EQ(OpenTempFiles(), 0);
    EXPECT_EQ(Walk(rm, true), Range(50, true));
}

TEST_F(TemporaryManagersTest, DefaultRecordLimitIsATenthOfFreeMemory) {
    // A tenth of the free memory divided by the record size: 2,400,000 free bytes would give
    // 10,000 records. Free memory can change between this reading and the manager's own, hence the
    // tolerance of a tenth, plus 1 for small values.
    const qint64 expected = MemoryManager().GetFreeMemorySize() / 10 / RecordSize;
    TZORTemporaryRecordManager rm(RecordSize, 10, 1000, false);
    EXPECT_NEAR(double(rm.MaxCachedRecordCount()), double(expected), double(expected) * 0.1 + 1);
    TZORTemporaryPageManager pm(false);
    const qint64 pages = MemoryManager().GetFreeMemorySize() / 10 / 4096;
    EXPECT_NEAR(double(pm.MaxMemoryPageCount()), double(pages), double(pages) * 0.1 + 1);
}

TEST_F(TemporaryManagersTest, RecordNavigationEdges) {
    TZORTemporaryRecordManager rm(RecordSize, 10, 1000, false, 100);
    std::vector<char> buffer(RecordSize);
    TZORNavigationInfo info;
    info.RecordBuffer = buffer.data();
    // An empty table ends every walk at once, whatever the mode and flags.
    for (bool first : {false, true}) {
        for (TZORGetRecordMode mode : {grmCurrent, grmNext, grmPrior}) {
            info.FirstPosition = first;
            info.LastPosition = !first;
            EXPECT_EQ(Step(rm, info, mode), grrEOF);
        }
    }
    for (qint64 n = 0; n < 3; ++n) {
        TZORPageItemID id;
        rm.AddRecord(Session, Record(n).data(), id);
    }
    // Each case sets the flags and RecordID, takes one step, and names the result and the RecordID
    // afterwards. With three records, LastPosition and grmPrior reach record 2, while
    // FirstPosition and grmPrior give grrBOF. Neither outside position has a current record, so
    // grmCurrent is an error there. A failed step leaves RecordID as it was.
    struct Case {
        bool first, last;
        qint64 from;
        TZORGetRecordMode mode;
        TZORGetRecordResult result;
        qint64 reached;
    } cases[] = {
        {true, false, 0, grmNext, grrOK, 0},   {true, false, 0, grmPrior, grrBOF, 0},
        {true, false, 0, grmCurrent, grrError, 0}, {false, true, 0, grmPrior, grrOK, 2},
        {false, true, 0, grmNext, grrEOF, 0},  {false, true, 0, grmCurrent, grrError, 0},
        {false, false, 2, grmNext, grrEOF, 2}, {false, false, 0, grmPrior, grrBOF, 0},
        {false, false, 1, grmCurrent, grrOK, 1}, {false, false, 3, grmCurrent, grrError, 3},
        {false, false, 1, grmNext, grrOK, 2},  {false, false, 1, grmPrior, grrOK, 0},
    };
    for (const Case& c : cases) {
        info.FirstPosition = c.first;
        info.LastPosition = c.last;
        info.RecordID = ZORTemporaryRecordID(quint64(c.from));
        EXPECT_EQ(Step(rm, info, c.mode), c.result) << c.from << ' ' << int(c.mode);
        EXPECT_EQ(qint64(ZORTemporaryRecNo(info.RecordID)), c.reached) << c.from << ' ' << int(c.mode);
        if (c.result == grrOK) {
            EXPECT_EQ(buffer, Record(c.reached));
            // Walk relies on this: with a flag still set, the next step would start from the
            // outside position again.
            EXPECT_FALSE(info.FirstPosition || info.LastPosition);
        }
    }
}

TEST_F(TemporaryManagersTest, RecordsAreAppendOnly) {
    TZORTemporaryRecordManager rm(RecordSize, 10, 1000, false, 100);
    TZORPageItemID id;
    rm.AddRecord(Session, Record(0).data(), id);
    // Taken after the add, so that the comparison below shows whether a refused update or delete
    // moved the state.
    const qint32 state = rm.TableState();
    EXPECT_FALSE(rm.UpdateRecord(Session, Record(5).data(), id));
    EXPECT_FALSE(rm.DeleteRecord(Session, id));
    EXPECT_EQ(rm.RecordCount(), 1);
    EXPECT_EQ(rm.TableState(), state);
    EXPECT_EQ(Walk(rm, true), Range(1, true));
    // This number counts from 1, so record 0 gives 1. An ID past the last record gives -1.
    EXPECT_EQ(rm.GetApproximateRecNo(Session, id), 1);
    EXPECT_EQ(rm.GetApproximateRecNo(Session, ZORTemporaryRecordID(1)), -1);
    EXPECT_EQ(NativeError([] { TZORTemporaryRecordManager(0, 10, 1000, false); }), 10124);
}

TEST_F(TemporaryManagersTest, RecordNumbersUseAllFortyEightBits) {
    // The low 32 bits go to PageNo and the 16 above them to PageItemNo. The low half has its top
    // bit set, so the check below casts PageNo to quint32 to compare it without a sign.
    const quint64 big = (quint64(0x1234) << 32) | 0x89ABCDEFu;
    const TZORPageItemID id = ZORTemporaryRecordID(big);
    EXPECT_EQ(quint32(id.PageNo), 0x89ABCDEFu);
    EXPECT_EQ(id.PageItemNo, 0x1234);
    EXPECT_EQ(ZORTemporaryRecNo(id), big);
    TZORTemporaryRecordManager rm(RecordSize, 10, 1000, false, 100);
    // Record 2^32 comes after record 2^32 - 1 although its PageNo is smaller.
    EXPECT_LT(rm.CompareRecordID(ZORTemporaryRecordID(0xFFFFFFFFu), ZORTemporaryRecordID(quint64(1) << 32)), 0);
    EXPECT_EQ(rm.CompareRecordID(id, id), 0);
}

// Adds a page filled with Fill through the page manager and applies it; returns its number.
qint32 AddFilled(TZORPageManager& pm, char Fill) {
    TZORPageHolder page(pm.AddPage(Session, pgtTableIndex));
    std::memset(page->GetPageData(), Fill, 4096);
    // The number is read while the holder still has the page, and the holder lets go before the
    // changes are applied.
    const qint32 no = page->PageNo();
    page.Reset();
    pm.ApplyChanges(Session);
    return no;
}

TEST_F(TemporaryManagersTest, PagesSpillToAFileThatIsGoneAfterwards) {
    {
        // Memory takes 4 pages, so 8 of the 12 added below belong in the file.
        TZORTemporaryPageManager pm(false, 4);
        // Evict at once, so that reads come from the store and not the cache.
        pm.SetCacheCapacity(1);
        std::vector<qint32> numbers;
        for (int i = 0; i < 12; ++i) numbers.push_back(AddFilled(pm, char('a' + i)));
        EXPECT_EQ(numbers, (std::vector<qint32>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
        EXPECT_TRUE(pm.HasTempFile());
        EXPECT_EQ(OpenTempFiles(), 1);
        EXPECT_TRUE(Files().isEmpty());
        // Reading backwards with a cache of one page fetches the pages afresh. The first and last
        // of the 4096 bytes show that a page came back whole and from its own place.
        for (int i = 11; i >= 0; --i) {
            TZORPageHolder page(pm.GetPage(Session, i, pgtTableIndex));
            EXPECT_EQ(page->GetPageData()[0], char('a' + i));
            EXPECT_EQ(page->GetPageData()[4095], char('a' + i));
        }
        // A file page freed leaves a hole; memory numbers are reused only while memory has room.
        pm.RemovePage(Session, 6);
        pm.ApplyChanges(Session);
        // Page 6 lay beyond the four memory pages, so its number is not handed out again and the
        // new page gets 12.
        EXPECT_EQ(AddFilled(pm, 'x'), 12);
        EXPECT_EQ(NativeError([&] { TZORPageHolder(pm.GetPage(Session, 6, pgtTableIndex)); }), 10396);
        // This page is built by hand because GetPage already refuses number 6. Only so can the
        // write to a freed page be tried, which has an error code of its own.
        TZORPage page(&pm);
        page.SetPageNo(6);
        page.AllocPageBuffer();
        EXPECT_EQ(NativeError([&] { pm.InternalWritePage(&page); }), 10397);
        // Twelve pages, less the removed one, plus the new one.
        EXPECT_EQ(pm.GetPageCount(), 12);
    }
    EXPECT_EQ(OpenTempFiles(), 0);
    EXPECT_TRUE(Files().isEmpty());
}

TEST_F(TemporaryManagersTest, MemoryPagesAreReusedBelowTheLimit) {
    // Three pages stay below the limit of four, so the freed number 1 is given out again.
    TZORTemporaryPageManager pm(false, 4);
    AddFilled(pm, 'a');
    AddFilled(pm, 'b');
    AddFilled(pm, 'c');
    pm.RemovePage(Session, 1);
    pm.ApplyChanges(Session);
    EXPECT_EQ(AddFilled(pm, 'd'), 1);
    EXPECT_FALSE(pm.HasTempFile());
}

TEST_F(TemporaryManagersTest, CancelledPagesGoBack) {
    TZORTemporaryPageManager pm(false, 2);
    AddFilled(pm, 'a');
    AddFilled(pm, 'b');
    // The two earlier pages fill the memory limit, so page 2 is the first beyond it. Cancelling
    // must take it back there too: the count returns to 2 and reading it fails as for a page that
    // was freed.
    TZORPageHolder page(pm.AddPage(Session, pgtTableIndex));
    EXPECT_EQ(page->PageNo(), 2);
    page.Reset();
    pm.CancelChanges(Session);
    EXPECT_EQ(pm.GetPageCount(), 2);
    EXPECT_EQ(NativeError([&] { TZORPageHolder(pm.GetPage(Session, 2, pgtTableIndex)); }), 10396);
}

TEST_F(TemporaryManagersTest, PagesStayInMemoryWithTempFilesDisabled) {
    TZORTemporaryPageManager pm(true, 2);
    pm.SetCacheCapacity(1);
    // The limit of 2 is ignored with temp files disabled. Fill values up to 119 fit a char whether
    // or not it is signed.
    for (int i = 0; i < 120; ++i) ASSERT_EQ(AddFilled(pm, char(i)), i);
    EXPECT_FALSE(pm.HasTempFile());
    EXPECT_EQ(OpenTempFiles(), 0);
    for (int i = 0; i < 120; ++i) {
        TZORPageHolder page(pm.GetPage(Session, i, pgtTableIndex));
        ASSERT_EQ(page->GetPageData()[100], char(i));
    }
}

}  // namespace

}  // namespace temporary_managers_test
