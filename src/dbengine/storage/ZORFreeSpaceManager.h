#pragma once

// Which page numbers of a disk database are in use. Two kinds of map pages live in the file:
// PFS pages (one bit per page) and EAM pages (two bits per extent, so that full extents are
// skipped four at a time). Map pages bypass the page cache and are changed under the header lock.
// This object keeps the map pages it has read: alone on the file it trusts them; when other
// processes share the file it compares each kept page's state on the disk with its own, once per
// hold of the header lock, and reads the page again when another process wrote it.
// Alone on a file open for writing, a change to the maps and the page counts stays in memory until
// the page manager writes it (with the next commit, or at close): nobody else reads the maps, and
// a page handed out that never reached the maps on the disk needs nothing after a crash. The
// first change after a write checks the header and the kept pages against the file once, as a
// shared file does on every change, so that a process that was not alone after all (one that
// opened the file to read while another wrote it) starts from what is there.

#include <QtGlobal>

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

class TZORDiskPageManager;
class TZORPage;

class TZORDatabaseFreeSpaceManager {
public:
    explicit TZORDatabaseFreeSpaceManager(TZORDiskPageManager* aPageManager);

    // A newly allocated page number (the argument is kept for callers; it does not steer).
    qint32 GetPage(qint32 DesiredStartPageNo = -1);
    void FreePage(qint32 PageNo);
    void CheckPageNoForSystemPages(qint32 PageNo) const;
    bool GetPageUsageFromPFS(qint32 PageNo);

    bool IsMapPage(qint64 PageNo) const;
    qint64 PFSPageNo(qint64 Index) const { return Index * FPFSPage_PagesAddressed; }
    qint64 EAMPageNo(qint64 Index) const;
    // The PFS and the EAM page that cover a page; -1 for a negative number.
    qint64 PFSPageOf(qint64 PageNo) const;
    qint64 EAMPageOf(qint64 PageNo) const;

    qint64 EAMPage_PagesAddressed() const { return FEAMPage_PagesAddressed; }
    void SetEAMPage_PagesAddressed(qint64 Value) { FEAMPage_PagesAddressed = Value; }
    qint32 LastUsedPageNo() const { return FLastUsedPageNo; }
    void SetLastUsedPageNo(qint32 Value) { FLastUsedPageNo = Value; }
    qint64 PFSPage_PagesAddressed() const { return FPFSPage_PagesAddressed; }
    void SetPFSPage_PagesAddressed(qint64 Value) { FPFSPage_PagesAddressed = Value; }
    bool SuppressDBHeaderErrors() const { return FSuppressDBHeaderErrors; }
    void SetSuppressDBHeaderErrors(bool Value) { FSuppressDBHeaderErrors = Value; }
    qint32 TotalPageCount() const { return FTotalPageCount; }
    void SetTotalPageCount(qint32 Value) { FTotalPageCount = Value; }
private:
    TZORDiskPageManager* LPageManager;
    qint32 FPageCountInExtent = 0;
    qint64 FPFSPage_PagesAddressed = 0;
    qint64 FEAMPage_ExtentsAddressed = 0;
    qint64 FEAMPage_PagesAddressed = 0;
    qint32 FLastUsedPageNo = -1;
    qint32 FTotalPageCount = 0;
    bool FSuppressDBHeaderErrors = false;
public:

    // Forgets the kept map pages: the next use of each reads it from the file.
    void DropMapPages();

    // Whether changes wait in memory for WriteChangedMapPages (the file is this process's alone).
    bool WritesDeferred() const;
    // Whether the maps or the counts changed since they were last written.
    bool HasUnwrittenChanges() const;
    // The page manager wrote the header with the counts.
    void CountsWritten() { FCountsUnwritten = false; }
    // The kept map pages changed since they were last written, in ascending order.
    std::vector<qint32> ChangedMapPages() const;
    // Writes the changed map pages; the counts are already in the page manager's header, which
    // the caller writes after them.
    void WriteChangedMapPages();

private:
    // Whether a 32-bit number is a multiple of Divisor, by one multiplication: the divisor's odd
    // part inverted modulo 2^32, rotated by its power of two.
    struct TMultipleTest {
        quint32 Inverse = 0;
        quint32 Limit = 0;

        void Set(quint32 aDivisor);
        quint32 Divisor() const { return FDivisor; }
        bool Divides(quint32 n) const {
            const quint32 q = n * Inverse;
            return ((q >> Shift) | (q << ((32 - Shift) & 31))) <= Limit;
        }

    private:
        quint32 FDivisor = 0;
        int Shift = 0;
    };
    // Set up for the geometry at open; IsMapPage divides when the fields were changed since.
    TMultipleTest FPFSTest;
    TMultipleTest FEAMTest;

    struct TKeptMapPage {
        std::unique_ptr<TZORPage> Page;
        // The hold of the header lock in which the page was last known current.
        quint64 CheckedInHold = 0;
        // Changed in memory and not written yet (only while writes are deferred).
        bool Changed = false;
    };
    // Runs Change on the counts reloaded under the header lock and saves them when they changed,
    // after a failed change too; ErrorCode is the operation's code for a lock that cannot be had.
    void ChangeUnderHeaderLock(int ErrorCode, const std::function<void()>& Change);
    void ReloadCounts();
    void SaveCountsIfChanged(qint32 OldLastUsed, qint32 OldTotal);
    void ReadMapPage(TZORPage& Page, qint64 PageNo, quint16 Expected, int ErrorCode);
    // The current image of a map page, read from the file only when no kept copy is current.
    TZORPage& MapPage(qint64 PageNo, quint16 Expected, int ErrorCode);
    // Writes a kept map page; a failed write drops it, as its image may no longer be the file's.
    void WriteMapPage(TZORPage& Page);
    void WriteNewMapPage(qint64 PageNo, quint16 PageType);
    qint32 ReuseFreePage();
    qint32 SearchEAM(qint64 Index);
    qint32 AddPageAtEnd();
    qint32 GrowthStep() const;
    void MarkPFS(qint64 PageNo, bool Used);
    void MarkEAM(qint64 PageNo);
    qint32 FindLastUsedPage();
    void Shrink();

    std::unordered_map<qint64, TKeptMapPage> FMapPages;
    bool FCountsUnwritten = false;
    // Kept pages are compared with the file during the current hold even when alone on it.
    bool FCheckKept = false;
    // Counts the holds of the header lock taken to change the maps; 0 while none is held.
    quint64 FHold = 0;
    quint64 FHoldCount = 0;
};
