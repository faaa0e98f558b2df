/*
 * Stores the fixed-size records of one table in pages of the database file. TZORSmallRecordPage
 * handles a single page, a bitmap of used slots followed by the slots; TZORDiskRecordManager finds
 * the pages through a page index that holds a record count for each. Adding and deleting must keep
 * three things in step: the bitmap, the count in the index and FRecordCount. Walks go through
 * Step, which returns a pointer into a page pinned by THeldPage, so the pointer is good only while
 * that page is held. Init must run before any record is touched, because it sets the sizes and the
 * layout plan.
 */
#include "dbengine/engine/ZORDiskRecordManager.h"

#include "dbengine/core/ZORScopeGuard.h"
#include "dbengine/core/ZORStreams.h"
#include "dbengine/core/ZORException.h"
#include "dbengine/engine/ZORFieldManager.h"
#include "dbengine/index/ZORBTree.h"
#include "dbengine/index/ZORBTreePageIndex.h"
#include "dbengine/index/ZORBTreePageManagerStore.h"
#include "dbengine/storage/ZORDatabaseFile.h"
#include "dbengine/storage/ZORDiskPageManager.h"
#include "dbengine/storage/ZORPageManager.h"

#include <QtEndian>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>

namespace {

const QString RecordNotFound = QStringLiteral("Record not found");

// Page states a valid page can carry (the top ones mark unreadable and removed pages).
constexpr qint32 MaxValidPageState = 2147483645;

}  // namespace

// A record costs its size plus one bit of the bitmap, 0.125 byte; the byte taken off leaves room
// for rounding the bitmap up. With 4000 bytes and records of 100, 3999 / 100.125 gives 39 slots,
// which need 5 + 3900 = 3905 bytes. A result of 0 means that not even one record fits.
qint32 ZORMaxRecordsOnPage(qint32 PageDataSize, qint32 DiskRecordBufferSize) {
    if (PageDataSize <= 1 || DiskRecordBufferSize <= 0) return 0;
    return qint32(std::trunc(double(PageDataSize - 1) / (double(DiskRecordBufferSize) + 0.125)));
}

// ---- TZORSmallRecordPage ------------------------------------------------------------------------

TZORSmallRecordPage::TZORSmallRecordPage(TZORPage* Page, qint32 RecordBufferSize, qint32 MaxRecordsOnPage)
    : LPage(Page),
      FData(Page->GetPageData()),
      FRecordBufferSize(RecordBufferSize),
      FMaxRecordsOnPage(MaxRecordsOnPage),
      FRecordDataOffset(MaxRecordsOnPage / 8 + (MaxRecordsOnPage % 8 ? 1 : 0)) {
    // The bitmap is rounded up to whole bytes: 39 slots take 39 / 8 = 4 plus 1, so slot 0 starts
    // at offset 5. The sum is made in 64 bits so that large sizes cannot wrap round and pass.
    if (MaxRecordsOnPage <= 0 || RecordBufferSize <= 0 ||
        qint64(FRecordDataOffset) + qint64(MaxRecordsOnPage) * RecordBufferSize > Page->GetPageDataSize())
        throw EZORException(20140, QStringLiteral("Invalid number of records on page"));
}

// Slot 10 is bit 2 of byte 1, so its mask is 4. The slot is not checked against the page, which is
// up to the caller. The page becomes dirty here, which also covers the bytes AddRecord copied just
// before.
void TZORSmallRecordPage::SetUsed(qint32 Slot, bool Used) {
    char& byte = FData[Slot / 8];
    const quint8 mask = quint8(1u << (Slot % 8));
    byte = char(Used ? quint8(byte) | mask : quint8(byte) & ~mask);
    LPage->SetIsDirty(true);
}

bool TZORSmallRecordPage::FindUnusedRecordSlot(qint32& Slot) const {
    // A byte of used slots is passed over at once; the first clear bit is the first free slot,
    // unless it lies past the last slot of the page.
    for (qint32 b = 0; b < FRecordDataOffset; ++b) {
        const quint8 bits = quint8(FData[b]);
        if (bits == 0xFF) continue;
        const qint32 i = b * 8 + std::countr_one(bits);
        // The last byte may have spare bits: with 39 slots a last byte of 0x7F gives 32 + 7 = 39,
        // which is no slot, so the page is full.
        if (i >= FMaxRecordsOnPage) return false;
        Slot = i;
        return true;
    }
    return false;
}

// Counted from the bitmap at each call, so it is right at once after a slot is set or cleared.
qint64 TZORSmallRecordPage::GetRecordCount() const {
    qint64 n = 0;
    for (qint32 i = 0; i < FMaxRecordsOnPage; ++i) n += IsUsed(i) ? 1 : 0;
    return n;
}

// Takes the lowest free slot, so a slot freed by DeleteRecord is filled again and slot order is
// not the order of insertion. RecordID is left alone when the page is full.
void TZORSmallRecordPage::AddRecord(const char* RecordBuffer, TZORPageItemID& RecordID) {
    qint32 slot = -1;
    if (!FindUnusedRecordSlot(slot))
        throw EZORException(20141, QStringLiteral("Cannot add record to page. Page is full"));
    std::memcpy(Slot(slot), RecordBuffer, size_t(FRecordBufferSize));
    SetUsed(slot, true);
    RecordID.PageNo = LPage->PageNo();
    RecordID.PageItemNo = quint16(slot);
}

bool TZORSmallRecordPage::UpdateRecord(const char* RecordBuffer, const TZORPageItemID& RecordID) {
    if (!IsUsed(RecordID.PageItemNo)) return false;
    std::memcpy(Slot(RecordID.PageItemNo), RecordBuffer, size_t(FRecordBufferSize));
    // The bitmap does not change, so SetUsed is not called and the page has to be marked dirty
    // here.
    LPage->SetIsDirty(true);
    return true;
}

// Clears the bit and nothing else; the record's bytes stay in the slot until another record takes
// it.
bool TZORSmallRecordPage::DeleteRecord(const TZORPageItemID& RecordID) {
    if (!IsUsed(RecordID.PageItemNo)) return false;
    SetUsed(RecordID.PageItemNo, false);
    return true;
}

bool TZORSmallRecordPage::GetRecordBuffer(const TZORPageItemID& RecordID, char* RecordBuffer) const {
    if (!IsUsed(RecordID.PageItemNo)) return false;
    std::memcpy(RecordBuffer, Slot(RecordID.PageItemNo), size_t(FRecordBufferSize));
    return true;
}

// Raises on an empty page instead of reporting it. The record manager removes a page with its last
// record, so a page named by the index is expected to hold at least one.
void TZORSmallRecordPage::GetFirstRecordID(TZORPageItemID& RecordID) const {
    for (qint32 i = 0; i < FMaxRecordsOnPage; ++i)
        if (IsUsed(i)) {
            RecordID.PageNo = LPage->PageNo();
            RecordID.PageItemNo = quint16(i);
            return;
        }
    throw EZORException(20143, QStringLiteral("Record not found. PageNo=%d, PageRecordCount=%d"),
                        {LPage->PageNo(), GetRecordCount()});
}

void TZORSmallRecordPage::GetLastRecordID(TZORPageItemID& RecordID) const {
    for (qint32 i = FMaxRecordsOnPage - 1; i >= 0; --i)
        if (IsUsed(i)) {
            RecordID.PageNo = LPage->PageNo();
            RecordID.PageItemNo = quint16(i);
            return;
        }
    throw EZORException(20144, RecordNotFound);
}

bool TZORSmallRecordPage::GetNextRecordID(TZORPageItemID& RecordID) const {
    const auto* bits = reinterpret_cast<const quint8*>(FData);
    // A byte at a time: the lowest slot in use at or after i in it is found at once.
    qint32 i = qint32(RecordID.PageItemNo) + 1;
    while (i < FMaxRecordsOnPage) {
        // The shift drops the slots before i. After slot 9, i is 10 and byte 1 is shifted by 2; if
        // binary 100 is left, two zeros are counted and the next slot is 12.
        const unsigned rest = unsigned(bits[i / 8]) >> (i % 8);
        if (rest != 0) {
            i += std::countr_zero(rest);
            // Bits past the last slot are no slots.
            if (i >= FMaxRecordsOnPage) return false;
            RecordID.PageNo = LPage->PageNo();
            RecordID.PageItemNo = quint16(i);
            return true;
        }
        // Nothing is left in this byte, so go on with the first slot of the next one, for instance
        // from 10 to 16.
        i = (i / 8 + 1) * 8;
    }
    return false;
}

// A position past the last slot is cut back, so the search then starts at the last slot; slot 0
// has nothing before it. RecordID keeps its value when false is returned, as in GetNextRecordID.
bool TZORSmallRecordPage::GetPriorRecordID(TZORPageItemID& RecordID) const {
    for (qint32 i = qMin<qint32>(RecordID.PageItemNo, FMaxRecordsOnPage) - 1; i >= 0; --i)
        if (IsUsed(i)) {
            RecordID.PageNo = LPage->PageNo();
            RecordID.PageItemNo = quint16(i);
            return true;
        }
    return false;
}

// RecNoOnPage counts the used slots from 0: with slots 0, 3 and 5 in use, 1 gives slot 3, and 3
// raises 20146.
void TZORSmallRecordPage::GetRecordID(qint32 RecNoOnPage, TZORPageItemID& RecordID) const {
    qint32 seen = 0;
    for (qint32 i = 0; i < FMaxRecordsOnPage; ++i) {
        if (!IsUsed(i)) continue;
        if (seen++ == RecNoOnPage) {
            RecordID.PageNo = LPage->PageNo();
            RecordID.PageItemNo = quint16(i);
            return;
        }
    }
    throw EZORException(20146, RecordNotFound);
}

// The inverse of GetRecordID: with slots 0, 3 and 5 in use, slot 5 gives 2. It counts the used
// slots before the record and does not check that the record itself exists.
void TZORSmallRecordPage::GetRecNoOnPage(const TZORPageItemID& RecordID, qint32& RecNoOnPage) const {
    RecNoOnPage = 0;
    const qint32 end = qMin<qint32>(RecordID.PageItemNo, FMaxRecordsOnPage);
    for (qint32 i = 0; i < end; ++i) RecNoOnPage += IsUsed(i) ? 1 : 0;
}

// ---- TZORDiskRecordManager ----------------------------------------------------------------------

TZORDiskRecordManager::TZORDiskRecordManager(TZORPageManager* PageManager, TZORBaseFieldManager* FieldManager,
                                             qint32 TableID)
    : FIndexStore(std::make_unique<TZORBTreePageManagerStore>(PageManager)),
      FRecordPageIndex(std::make_unique<TZORBTreeRecordPageIndex>(FIndexStore.get())),
      LPageManager(PageManager),
      LDiskPageManager(dynamic_cast<TZORDiskPageManager*>(PageManager)),
      LFieldManager(FieldManager),
      FTableID(TableID) {}

TZORDiskRecordManager::~TZORDiskRecordManager() = default;

// The field definitions must be complete by now, since the layout plan is built from their
// offsets. Record count and table state start again at 0, so LoadMostUpdated has to come after
// this call.
void TZORDiskRecordManager::Init(qint32 RecordBufferSize, qint32 DiskRecordBufferSize, qint32 FieldCount) {
    FRecordBufferSize = RecordBufferSize;
    FDiskRecordBufferSize = DiskRecordBufferSize;
    FTempDiskRecordBuffer.assign(size_t(qMax(DiskRecordBufferSize, 0)), 0);
    FMaxRecordsOnPage = ZORMaxRecordsOnPage(LPageManager->PageDataSize(), DiskRecordBufferSize);
    if (FMaxRecordsOnPage == 0)
        throw EZORException(20174,
                            QStringLiteral("Cannot create table. Record is too large to fit in current database "
                                           "page. Please increase page size of database file or decrease record "
                                           "size"));
    FRecordPageIndex->SetMaxRecordsOnPage(FMaxRecordsOnPage);
    FRecordCount = 0;
    ResetTableState(0);
    FLastAutoIncValues.assign(size_t(qMax(FieldCount, 0)), 0);
    BuildLayoutPlan();
}

// Turns the field definitions into plain byte copies between the memory and the disk record, plus
// the gaps to zero on each side. An early return leaves FPlanFieldCount at -1, and the conversions
// then go through the field manager. Call it again when offsets or sizes change: LayoutPlanFits
// notices nothing but a different number of fields.
void TZORDiskRecordManager::BuildLayoutPlan() {
    // Shared by all managers of the process, so no two plans carry the same serial; WalkRecords
    // passes it to the test along with this plan's offsets. Relaxed order is enough, because only
    // the uniqueness of the number counts.
    static std::atomic<quint64> lastPlanSerial{0};
    FPlanSerial = lastPlanSerial.fetch_add(1, std::memory_order_relaxed) + 1;
    FCopyRuns.clear();
    FMemoryGaps.clear();
    FDiskGaps.clear();
    FPlanFieldCount = -1;
    if (!LFieldManager) return;
    const TZORFieldDefs& defs = LFieldManager->FieldDefs();
    const qint32 count = defs.GetCount();
    const qint32 memorySize = defs.GetMemoryRecordBufferSize();
    const qint32 diskSize = defs.GetDiskRecordBufferSize();
    std::vector<TByteRun> runs;
    // The null flags lie at offset 0 of both records and are copied like a field.
    runs.push_back({0, 0, TZORFieldDefs::NullFlagsSize(count)});
    for (qint32 i = 0; i < count; ++i) {
        const TZORFieldDef* def = defs.ReadDef(i);
        // A run covers the bytes stored on disk. If a field takes more room in memory, the rest
        // becomes a gap that DiskToMemory zeroes.
        runs.push_back({def->MemoryOffset(), def->DiskOffset(), def->DiskDataSize()});
    }
    // A layout the runs cannot describe plainly (overlaps, anything outside a buffer) keeps the
    // field manager's own conversion.
    std::vector<char> memoryUsed(size_t(qMax(memorySize, 0)), 0), diskUsed(size_t(qMax(diskSize, 0)), 0);
    for (const TByteRun& r : runs) {
        if (r.Size < 0 || r.MemoryOffset < 0 || r.DiskOffset < 0 || qint64(r.MemoryOffset) + r.Size > memorySize ||
            qint64(r.DiskOffset) + r.Size > diskSize)
            return;
        for (qint32 k = 0; k < r.Size; ++k) {
            // Each byte may belong to one run on either side; with an overlap the result would
            // depend on the order of the copies.
            if (memoryUsed[size_t(r.MemoryOffset + k)] || diskUsed[size_t(r.DiskOffset + k)]) return;
            memoryUsed[size_t(r.MemoryOffset + k)] = diskUsed[size_t(r.DiskOffset + k)] = 1;
        }
    }
    for (const TByteRun& r : runs) {
        if (r.Size == 0) continue;
        if (!FCopyRuns.empty()) {
            TByteRun& last = FCopyRuns.back();
            // Runs are joined only when they touch on both sides. Sizes 2 and 4 at offsets 0 and 2
            // in memory and on disk become one run of 6; a next field at memory 8 but disk 6
            // starts a new one.
            if (last.MemoryOffset + last.Size == r.MemoryOffset && last.DiskOffset + last.Size == r.DiskOffset) {
                last.Size += r.Size;
                continue;
            }
        }
        FCopyRuns.push_back(r);
    }
    // Collects each stretch of bytes no run has claimed: a map of 1 1 0 0 1 gives one gap of 2
    // bytes at offset 2. The offset of the other side is set to 0 and not used.
    auto gaps = [](const std::vector<char>& used, std::vector<TByteRun>& out, bool memory) {
        for (size_t k = 0; k < used.size();) {
            if (used[k]) {
                ++k;
                continue;
            }
            size_t end = k;
            while (end < used.size() && !used[end]) ++end;
            out.push_back({memory ? qint32(k) : 0, memory ? 0 : qint32(k), qint32(end - k)});
            k = end;
        }
    };
    gaps(memoryUsed, FMemoryGaps, true);
    gaps(diskUsed, FDiskGaps, false);
    // Set after everything else, as a count of 0 or more is what marks the plan as usable.
    FPlanFieldCount = count;
    FPlanMemorySize = memorySize;
    FPlanDiskSize = diskSize;
}

// The test for -1 comes first, so the field manager, which may be null when no plan was built, is
// not touched in that case.
bool TZORDiskRecordManager::LayoutPlanFits() const {
    return FPlanFieldCount >= 0 && FPlanFieldCount == LFieldManager->FieldDefs().GetCount();
}

void TZORDiskRecordManager::DiskToMemory(const char* Disk, char* Memory) const {
    if (!LayoutPlanFits()) {
        LFieldManager->DiskRecordBufferToMemRecordBuffer(Disk, Memory);
        return;
    }
    // Without this, bytes that have no counterpart on disk would keep what the buffer held before.
    for (const TByteRun& g : FMemoryGaps) std::memset(Memory + g.MemoryOffset, 0, size_t(g.Size));
    for (const TByteRun& r : FCopyRuns) std::memcpy(Memory + r.MemoryOffset, Disk + r.DiskOffset, size_t(r.Size));
}

// The number of bytes DiskToMemory fills: with a plan, the runs and gaps together cover exactly
// the memory record.
qint32 TZORDiskRecordManager::ReadRecordSize() const {
    return LayoutPlanFits() ? FPlanMemorySize : LFieldManager->MemoryRecordBufferSize();
}

void TZORDiskRecordManager::MemoryToDisk(const char* Memory, char* Disk) const {
    if (!LayoutPlanFits()) {
        LFieldManager->MemRecordBufferToDiskRecordBuffer(Memory, Disk);
        return;
    }
    // FTempDiskRecordBuffer is used for one record after another, so the gaps are zeroed to keep
    // old bytes from getting into the page.
    for (const TByteRun& g : FDiskGaps) std::memset(Disk + g.DiskOffset, 0, size_t(g.Size));
    for (const TByteRun& r : FCopyRuns) std::memcpy(Disk + r.DiskOffset, Memory + r.MemoryOffset, size_t(r.Size));
}

void TZORDiskRecordManager::CreateRecordPageIndex(qint32 SessionID) {
    FRecordPageIndex->CreateIndex(SessionID);
}

// The metadata is a single little-endian number, the root page of the page index, with -1 for no
// index.
void TZORDiskRecordManager::LoadMetadata(TZORStream* Stream) {
    qint32 root = -1;
    LoadDataFromStream(&root, 4, Stream, 20294);
    root = qFromLittleEndian(root);
    // Checked before the index is opened on it: in a file of 100 pages, -1 and 0 to 99 pass, while
    // -2 and 100 are reported as corruption.
    if (root < -1 || (root >= 0 && root >= LPageManager->GetPageCount())) ZORRaiseCorruptDatabase();
    FRecordPageIndex->OpenIndex(root);
}

void TZORDiskRecordManager::SaveMetadata(TZORStream* Stream) const {
    const qint32 root = qToLittleEndian(FRecordPageIndex->RootPageNo());
    SaveDataToStream(&root, 4, Stream, 20295);
}

// Reads 8 bytes, the table state and then an unsigned 32-bit record count, and moves Offset past
// them for the next reader. The 64-bit sum keeps a huge Offset from wrapping round and passing the
// check.
void TZORDiskRecordManager::LoadMostUpdated(const char* Buf, qint32 BufSize, qint32& Offset) {
    if (Offset < 0 || qint64(Offset) + 8 > BufSize) ZORRaiseCorruptDatabase();
    LoadTableState(qFromLittleEndian<qint32>(Buf + Offset));
    FRecordCount = qFromLittleEndian<quint32>(Buf + Offset + 4);
    Offset += 8;
}

// Must write the same 8 bytes in the same order as LoadMostUpdated reads them. A short buffer is
// the caller's mistake here and not corruption, hence the other error.
void TZORDiskRecordManager::SaveMostUpdated(char* Buf, qint32 BufSize, qint32& Offset) const {
    if (Offset < 0 || qint64(Offset) + 8 > BufSize)
        throw EZORException(20094, QStringLiteral("Buffer is too small"));
    qToLittleEndian<qint32>(FTableState, Buf + Offset);
    qToLittleEndian<quint32>(quint32(FRecordCount), Buf + Offset + 4);
    Offset += 8;
}

// The view points into the page's data, so the page must stay pinned for as long as the view is
// used. Raises 20140 when the slots do not fit the page.
TZORSmallRecordPage TZORDiskRecordManager::View(TZORPage* Page) const {
    return TZORSmallRecordPage(Page, FDiskRecordBufferSize, FMaxRecordsOnPage);
}

// With CheckType the page manager is asked for a table record page. Without it a page of any type
// is returned, and the caller has to ask IsRecordPageValid. Callers put the result in a page
// holder and must expect null.
TZORPage* TZORDiskRecordManager::PinRecordPage(qint32 SessionID, qint32 PageNo, bool CheckType) {
    // A page number from a record id or the page index names a page of the file, never its first;
    // one beyond the end fails in the read.
    if (PageNo < 1) return nullptr;
    return LPageManager->GetPage(SessionID, PageNo, CheckType ? quint16(pgtTableRecord) : ZORAnyPageType);
}

// The header is not looked at when header errors are suppressed or the file is older than
// ZORMinimalVersion. Otherwise state, type and owner must fit; the owner check keeps a stale
// record ID from reading another table's page.
bool TZORDiskRecordManager::IsRecordPageValid(TZORPage* Page) const {
    if (TZORDiskPageManager* disk = LDiskPageManager) {
        if (disk->FreeSpaceManager() && disk->FreeSpaceManager()->SuppressDBHeaderErrors()) return true;
        if (disk->GetDbHeader().Version < ZORMinimalVersion) return true;
    }
    const TZORDiskPageHeader* h = Page->GetPageHeader();
    return h->State <= MaxValidPageState && h->PageType == pgtTableRecord && h->ObjectID == FTableID;
}

// ---- changes ------------------------------------------------------------------------------------

bool TZORDiskRecordManager::AddRecord(qint32 SessionID, const char* RecordBuffer, TZORPageItemID& RecordID) {
    // Finds a page with room or adds one, fills a slot and then raises the page's count in the
    // index. Count and state are remembered so that the clean-up can put them back.
    const qint64 oldCount = FRecordCount;
    const qint32 oldState = FTableState;
    TZORPageHolder page;
    bool newPage = false;
    bool slotTaken = false;
    TZORPageItemID id;
    // The search only reads the page index, and the count of a page found is raised in one write
    // after every check: only an entry added for a new page (or for one whose entry moved) can
    // fail half-way, so only that needs the step that keeps the images of the pages it touches.
    // The leaf with the page found stays pinned from the search to that write.
    qint32 pageNo = -1;
    TZORKeyPath found;
    TZORIndexPageHolder foundLeaf;
    // Besides the page number the search returns where its index entry sits, so that
    // TryAddRecordAt can raise the count without searching again.
    const bool pageFound = FRecordPageIndex->FindPageForNewRecord(SessionID, pageNo, found, foundLeaf);
    {
        const auto cleanUp = ZOROnThrow([&] {
            // Nothing of the failed step may stay behind: a slot marked used that the page index does
            // not count would be a record no walk finds and no insert reuses.
            FRecordCount = oldCount;
            ResetTableState(oldState);
            try {
                // The index is put right before the record page. The holder called page is
                // declared outside this block, so the page is still pinned while its slot is
                // freed, and a page added for this record is removed last.
                foundLeaf.Reset();
                FIndexStore->RollbackStep();
                if (slotTaken) View(page.get()).DeleteRecord(id);
                if (newPage) LPageManager->RemovePage(SessionID, page->PageNo());
            } catch (const std::exception&) {
                // Clean-up only: it must not hide the outcome already on its way to the caller.
            }
        });
        if (pageFound) {
            page.Reset(PinRecordPage(SessionID, pageNo, true));
            if (!page) ZORRaiseCorruptDatabase();
        } else {
            page.Reset(LPageManager->AddPage(SessionID, pgtTableRecord));
            newPage = true;
            // The new page is marked as this table's own; IsRecordPageValid and
            // RebuildRecordPageIndex recognise it by this number.
            page->GetPageHeader()->ObjectID = FTableID;
        }
        MemoryToDisk(RecordBuffer, FTempDiskRecordBuffer.data());
        View(page.get()).AddRecord(FTempDiskRecordBuffer.data(), id);
        // Set only now, because id names no slot until the view's AddRecord has returned.
        slotTaken = true;
        ++FRecordCount;
        ++FTableState;
        // A new page has no index entry yet and goes straight to the full insert. For a page that
        // was found, the full way is taken only when its entry could not be raised in place; the
        // leaf is let go before that step begins.
        if (newPage || !FRecordPageIndex->TryAddRecordAt(SessionID, id.PageNo, 1, found, &foundLeaf)) {
            foundLeaf.Reset();
            FIndexStore->BeginStep(SessionID);
            FRecordPageIndex->AddRecord(SessionID, id.PageNo, 1);
            FIndexStore->EndStep();
        }
    }
    // Written after the last call that can fail, so the caller's RecordID is unchanged after an
    // exception.
    RecordID = id;
    return true;
}

// The record keeps its slot and ID, so page index and record count stay as they are and only the
// table state moves on. An unused slot or a page number below 1 gives false with nothing changed.
bool TZORDiskRecordManager::UpdateRecord(qint32 SessionID, const char* RecordBuffer,
                                         const TZORPageItemID& RecordID) {
    TZORPageHolder page(PinRecordPage(SessionID, RecordID.PageNo, true));
    if (!page) return false;
    MemoryToDisk(RecordBuffer, FTempDiskRecordBuffer.data());
    if (!View(page.get()).UpdateRecord(FTempDiskRecordBuffer.data(), RecordID)) return false;
    ++FTableState;
    return true;
}

bool TZORDiskRecordManager::DeleteRecord(qint32 SessionID, const TZORPageItemID& RecordID) {
    TZORPageHolder page(PinRecordPage(SessionID, RecordID.PageNo, true));
    if (!page) return false;
    const TZORSmallRecordPage view = View(page.get());
    // Serves as the test that the slot is in use; the bytes read are not needed afterwards.
    if (!view.GetRecordBuffer(RecordID, FTempDiskRecordBuffer.data())) return false;
    // The bit is still set at this point, hence the minus one.
    const qint64 newCount = view.GetRecordCount() - 1;
    // The index is told first: when it refuses, the slot is still in use and nothing changed.
    FRecordPageIndex->DeleteRecord(SessionID, RecordID.PageNo, qint32(newCount));
    // The view above is const, so a second one on the same page does the change.
    TZORSmallRecordPage(page.get(), FDiskRecordBufferSize, FMaxRecordsOnPage).DeleteRecord(RecordID);
    --FRecordCount;
    ++FTableState;
    // The page goes back with its last record, as GetFirstRecordID and GetLastRecordID raise on a
    // page without any.
    if (newCount == 0) LPageManager->RemovePage(SessionID, RecordID.PageNo);
    return true;
}

// All page numbers are collected before the first page is removed, so that the walk through the
// index never has to pass a removed page. The index keeps existing, without entries; Delete drops
// it too.
void TZORDiskRecordManager::Empty(qint32 SessionID) {
    std::vector<qint32> pages;
    qint32 pageNo = -1;
    if (FRecordPageIndex->RootPageNo() != -1 && FRecordPageIndex->GetFirstRecordPage(SessionID, pageNo)) {
        do pages.push_back(pageNo);
        while (FRecordPageIndex->GetNextRecordPage(SessionID, pageNo, pageNo));
    }
    for (qint32 p : pages) LPageManager->RemovePage(SessionID, p);
    ResetTableState(0);
    if (FRecordPageIndex->RootPageNo() != -1) FRecordPageIndex->EmptyIndex(SessionID);
    FRecordCount = 0;
}

void TZORDiskRecordManager::Delete(qint32 SessionID) {
    // Has to come first, because the record pages are found through the index that is dropped
    // next.
    Empty(SessionID);
    if (FRecordPageIndex->RootPageNo() != -1) FRecordPageIndex->DropIndex(SessionID);
}

// ---- reading ------------------------------------------------------------------------------------

bool TZORDiskRecordManager::ReadRecord(const TZORSmallRecordPage& Page, const TZORPageItemID& RecordID,
                                       char* RecordBuffer) {
    const char* slot = Page.RecordSlot(RecordID);
    if (!slot) return false;
    // A null buffer just asks whether the slot holds a record.
    if (RecordBuffer) DiskToMemory(slot, RecordBuffer);
    return true;
}

// Tells where a piece of the memory record lies in the stored one. With a run at memory 8, disk 6,
// size 10, the 4 bytes at memory 12 lie at 6 + (12 - 8) = 10. A piece that is not wholly inside
// one run gives -1.
qint32 TZORDiskRecordManager::StoredOffset(qint32 MemoryOffset, qint32 Size) const {
    if (!LayoutPlanFits() || MemoryOffset < 0 || Size <= 0) return -1;
    for (const TByteRun& r : FCopyRuns)
        if (MemoryOffset >= r.MemoryOffset && qint64(MemoryOffset) + Size <= qint64(r.MemoryOffset) + r.Size)
            return r.DiskOffset + (MemoryOffset - r.MemoryOffset);
    return -1;
}

inline void TZORDiskRecordManager::Found(TZORNavigationInfo& Info, const TZORPageItemID& RecordID) {
    // With both end flags cleared, the next step starts from this record and no longer from an end
    // of the table.
    Info.RecordID = RecordID;
    Info.FirstPosition = false;
    Info.LastPosition = false;
    Info.GetRecordResult = grrOK;
}

// Lets a walk keep one page pinned over many records. PageView points into Page, so it must be
// reset before Page is; PageNo is -1 while nothing is held, and Valid is worked out once per page.
struct TZORDiskRecordManager::THeldPage {
    TZORPageHolder Page;
    qint32 PageNo = -1;
    bool Valid = false;
    std::optional<TZORSmallRecordPage> PageView;
};

// Pinning a page the walk already holds gives the same page: nothing in between changed it.
TZORPage* TZORDiskRecordManager::Hold(qint32 SessionID, THeldPage& Held, qint32 PageNo, bool CheckType) {
    if (Held.Page && Held.PageNo == PageNo) return Held.Page.get();
    Held.PageView.reset();
    Held.Page.Reset(PinRecordPage(SessionID, PageNo, CheckType));
    Held.PageNo = Held.Page ? PageNo : -1;
    Held.Valid = Held.Page && IsRecordPageValid(Held.Page.get());
    return Held.Page.get();
}

// The view of the held page, made when first asked for (and raising then what View raises).
inline const TZORSmallRecordPage& TZORDiskRecordManager::HeldView(THeldPage& Held) const {
    if (!Held.PageView) Held.PageView.emplace(View(Held.Page.get()));
    return *Held.PageView;
}

void TZORDiskRecordManager::GetRecordBuffer(qint32 SessionID, TZORNavigationInfo& Info) {
    // The other modes read the record at Info.RecordID directly. With an end flag set there is no
    // such record, so they go through Step as well and get grrError; an empty table gives grrEOF.
    if (FRecordCount != 0 && !Info.FirstPosition && !Info.LastPosition && Info.GetRecordMode != grmNext &&
        Info.GetRecordMode != grmPrior) {
        GetCurrentRecord(SessionID, Info);
        return;
    }
    THeldPage held;
    const char* slot = Step(SessionID, Info, held);
    if (slot && Info.RecordBuffer) DiskToMemory(slot, Info.RecordBuffer);
}

// Steps until the test accepts a record or the walk ends; at the end the result that Step put in
// Info stays. One held page serves the whole walk.
void TZORDiskRecordManager::WalkRecords(qint32 SessionID, TZORNavigationInfo& Info, TZORRecordWalkTest& Test) {
    if (Info.GetRecordMode != grmNext && Info.GetRecordMode != grmPrior) {
        TZORBaseRecordManager::WalkRecords(SessionID, Info, Test);
        return;
    }
    // If the test can work on stored bytes, a record it turns down need not be converted to the
    // memory layout. It asks for offsets through StoredOffset and gets -1 for a piece that is not
    // stored in one stretch.
    const bool stored = LayoutPlanFits() &&
                        Test.PrepareStoredTest([this](qint32 Offset, qint32 Size) { return StoredOffset(Offset, Size); },
                                               FPlanSerial);
    const bool forward = Info.GetRecordMode == grmNext;
    THeldPage held;
    const char* slot = Step(SessionID, Info, held);
    while (slot) {
        // TestStored only sorts records out early; a record that passes is still converted and
        // shown to Accept, which has the last word.
        if (!stored || Test.TestStored(slot)) {
            if (Info.RecordBuffer) DiskToMemory(slot, Info.RecordBuffer);
            if (Test.Accept(Info.RecordBuffer, Info.RecordID)) return;
        }
        // Most steps stay on the page the walk holds; a step proper goes on to the next page.
        slot = StepOnHeldPage(Info, held, forward);
        if (!slot) slot = Step(SessionID, Info, held);
    }
}

// Works on a copy of the ID and leaves Info alone when it returns null, so that Step can carry on
// from the same record.
const char* TZORDiskRecordManager::StepOnHeldPage(TZORNavigationInfo& Info, THeldPage& Held, bool Forward) {
    if (!Held.Page || !Held.Valid || Held.PageNo != Info.RecordID.PageNo || Info.FirstPosition || Info.LastPosition)
        return nullptr;
    const TZORSmallRecordPage& view = HeldView(Held);
    TZORPageItemID id = Info.RecordID;
    if (!(Forward ? view.GetNextRecordID(id) : view.GetPriorRecordID(id))) return nullptr;
    const char* slot = view.RecordSlot(id);
    if (!slot) throw EZORException(Forward ? 20145 : 20147, RecordNotFound);
    Found(Info, id);
    return slot;
}

const char* TZORDiskRecordManager::Step(qint32 SessionID, TZORNavigationInfo& Info, THeldPage& Held) {
    // An empty table gives grrEOF in either direction. After that the end flags come before the
    // mode, since Info.RecordID is not used when one of them is set.
    if (FRecordCount == 0) {
        Info.GetRecordResult = grrEOF;
        return nullptr;
    }
    if (Info.FirstPosition) return StepFirst(SessionID, Info, Held);
    if (Info.LastPosition) return StepLast(SessionID, Info, Held);
    if (Info.GetRecordMode == grmNext) return StepNext(SessionID, Info, Held);
    return StepPrior(SessionID, Info, Held);
}

// Before the first record only grmNext leads anywhere: grmPrior gives grrBOF and other modes give
// grrError.
const char* TZORDiskRecordManager::StepFirst(qint32 SessionID, TZORNavigationInfo& Info, THeldPage& Held) {
    if (Info.GetRecordMode != grmNext) {
        Info.GetRecordResult = Info.GetRecordMode == grmPrior ? grrBOF : grrError;
        return nullptr;
    }
    qint32 pageNo = -1;
    TZORPage* page = nullptr;
    // Pinned without the type check, so that a page of the wrong kind is caught by Held.Valid and
    // ends as grrError.
    if (FRecordPageIndex->GetFirstRecordPage(SessionID, pageNo)) page = Hold(SessionID, Held, pageNo, false);
    if (!page || !Held.Valid) {
        Info.GetRecordResult = grrError;
        return nullptr;
    }
    const TZORSmallRecordPage& view = HeldView(Held);
    TZORPageItemID id;
    view.GetFirstRecordID(id);
    const char* slot = view.RecordSlot(id);
    if (!slot) throw EZORException(20143, RecordNotFound);
    Found(Info, id);
    return slot;
}

// The mirror of StepFirst: after the last record only grmPrior moves, and grmNext gives grrEOF.
const char* TZORDiskRecordManager::StepLast(qint32 SessionID, TZORNavigationInfo& Info, THeldPage& Held) {
    if (Info.GetRecordMode != grmPrior) {
        Info.GetRecordResult = Info.GetRecordMode == grmNext ? grrEOF : grrError;
        return nullptr;
    }
    qint32 pageNo = -1;
    TZORPage* page = nullptr;
    if (FRecordPageIndex->GetLastRecordPage(SessionID, pageNo)) page = Hold(SessionID, Held, pageNo, false);
    if (!page || !Held.Valid) {
        Info.GetRecordResult = grrError;
        return nullptr;
    }
    const TZORSmallRecordPage& view = HeldView(Held);
    TZORPageItemID id;
    view.GetLastRecordID(id);
    const char* slot = view.RecordSlot(id);
    if (!slot) throw EZORException(20144, RecordNotFound);
    Found(Info, id);
    return slot;
}

const char* TZORDiskRecordManager::StepNext(qint32 SessionID, TZORNavigationInfo& Info, THeldPage& Held) {
    TZORPage* page = Hold(SessionID, Held, Info.RecordID.PageNo, false);
    // If the cursor's page is gone or belongs to something else, a forward walk ends here, while
    // StepPrior starts again from the last record.
    if (!page || !Held.Valid) {
        Info.GetRecordResult = grrEOF;
        return nullptr;
    }
    TZORPageItemID id = Info.RecordID;
    if (HeldView(Held).GetNextRecordID(id)) {
        const char* slot = HeldView(Held).RecordSlot(id);
        if (!slot) throw EZORException(20145, RecordNotFound);
        Found(Info, id);
        return slot;
    }
    // The page has no later record, so the index is asked for the page that follows this one.
    qint32 nextNo = -1;
    if (!FRecordPageIndex->GetNextRecordPage(SessionID, Info.RecordID.PageNo, nextNo)) {
        Info.GetRecordResult = grrEOF;
        return nullptr;
    }
    // This page number comes from the index and not from a cursor that may be out of date, so here
    // the type is checked and a missing page is corruption, not the end of the walk.
    page = Hold(SessionID, Held, nextNo, true);
    if (!page) ZORRaiseCorruptDatabase();
    const TZORSmallRecordPage& view = HeldView(Held);
    view.GetFirstRecordID(id);
    const char* slot = view.RecordSlot(id);
    if (!slot) throw EZORException(20146, RecordNotFound);
    Found(Info, id);
    return slot;
}

const char* TZORDiskRecordManager::StepPrior(qint32 SessionID, TZORNavigationInfo& Info, THeldPage& Held) {
    TZORPage* page = Hold(SessionID, Held, Info.RecordID.PageNo, false);
    if (!page || !Held.Valid) {
        // The cursor's page has vanished: start again from the end.
        Held.PageView.reset();
        Held.Page.Reset();
        // Everything held is cleared first, so that Hold pins afresh even if the last page has the
        // number just refused.
        Held.PageNo = -1;
        return StepLast(SessionID, Info, Held);
    }
    TZORPageItemID id = Info.RecordID;
    if (HeldView(Held).GetPriorRecordID(id)) {
        const char* slot = HeldView(Held).RecordSlot(id);
        if (!slot) throw EZORException(20147, RecordNotFound);
        Found(Info, id);
        return slot;
    }
    qint32 priorNo = -1;
    if (!FRecordPageIndex->GetPriorRecordPage(SessionID, Info.RecordID.PageNo, priorNo)) {
        Info.GetRecordResult = grrBOF;
        return nullptr;
    }
    // As in StepNext, a page named by the index must be a record page, and the walk enters it at
    // its last record.
    page = Hold(SessionID, Held, priorNo, true);
    if (!page) ZORRaiseCorruptDatabase();
    const TZORSmallRecordPage& view = HeldView(Held);
    view.GetLastRecordID(id);
    const char* slot = view.RecordSlot(id);
    if (!slot) throw EZORException(20148, RecordNotFound);
    Found(Info, id);
    return slot;
}

// A page that cannot be pinned, a page that is not this table's and an unused slot all give
// grrError, and Info keeps its position.
void TZORDiskRecordManager::GetCurrentRecord(qint32 SessionID, TZORNavigationInfo& Info) {
    TZORPageHolder page(PinRecordPage(SessionID, Info.RecordID.PageNo, false));
    if (!page || !IsRecordPageValid(page.get()) || !ReadRecord(View(page.get()), Info.RecordID, Info.RecordBuffer)) {
        Info.GetRecordResult = grrError;
        return;
    }
    Found(Info, Info.RecordID);
}

// Orders by page and then by slot, so page 3 slot 9 comes before page 4 slot 0.
qint32 TZORDiskRecordManager::CompareRecordID(const TZORPageItemID& RecordID1, const TZORPageItemID& RecordID2) {
    if (RecordID1.PageNo != RecordID2.PageNo) return RecordID1.PageNo < RecordID2.PageNo ? -1 : 1;
    if (RecordID1.PageItemNo != RecordID2.PageItemNo) return RecordID1.PageItemNo < RecordID2.PageItemNo ? -1 : 1;
    return 0;
}

// Half the record count whichever record is asked for, so 1001 records give 500. GetRecNo works
// out the real number, at the cost of reading the page and the index.
qint64 TZORDiskRecordManager::GetApproximateRecNo(qint32, const TZORPageItemID&) {
    return FRecordCount / 2;
}

// Record numbers start at 1, those in the index at 0. With 39 records on the first page and 20 on
// the second, RecNo 45 is looked up as 44, which is number 5 on the second page, its sixth used
// slot.
void TZORDiskRecordManager::SetRecNo(qint32 SessionID, qint64 RecNo, TZORPageItemID& RecordID) {
    qint32 pageNo = -1, onPage = 0;
    FRecordPageIndex->GetRecordByRecNo(SessionID, RecNo - 1, pageNo, onPage);
    TZORPageHolder page(PinRecordPage(SessionID, pageNo, true));
    if (!page) ZORRaiseCorruptDatabase();
    View(page.get()).GetRecordID(onPage, RecordID);
}

// The way back from SetRecNo: 5 used slots before the record plus 39 records on the page before
// make 44, and the final increment gives 45.
void TZORDiskRecordManager::GetRecNo(qint32 SessionID, const TZORPageItemID& RecordID, qint64& RecNo) {
    TZORPageHolder page(PinRecordPage(SessionID, RecordID.PageNo, true));
    if (!page) throw EZORException(20114, QStringLiteral("Invalid page number"));
    qint32 onPage = 0;
    View(page.get()).GetRecNoOnPage(RecordID, onPage);
    FRecordPageIndex->GetRecNoByRecord(SessionID, RecordID.PageNo, onPage, RecNo);
    ++RecNo;
}

// Builds the index again from the record pages themselves, without relying on the old index or the
// old count. FRecordCount becomes the sum of what was found.
void TZORDiskRecordManager::RebuildRecordPageIndex(qint32 SessionID) {
    FRecordPageIndex->CreateIndex(SessionID);
    FRecordCount = 0;
    TZORDiskPageManager* disk = LDiskPageManager;
    // Taken once, so pages the growing index adds at the end of the file are not visited.
    const qint32 pageCount = LPageManager->GetPageCount();
    for (qint32 no = 1; no < pageCount; ++no) {
        // A page that cannot be read or has another type raises and is passed over, so one bad
        // page does not stop the rebuild.
        try {
            if (disk && disk->FreeSpaceManager() && disk->FreeSpaceManager()->IsMapPage(no)) continue;
            TZORPageHolder page(LPageManager->GetPage(SessionID, no, pgtTableRecord));
            if (page->GetPageHeader()->ObjectID != FTableID || !IsRecordPageValid(page.get())) continue;
            // The header alone does not show whether the page is still in use, so the free space
            // manager is asked too.
            if (disk && !disk->FreeSpaceManager()->GetPageUsageFromPFS(no)) continue;
            const qint64 count = View(page.get()).GetRecordCount();
            // An empty page is left out, because a walk that reached it would raise.
            if (count == 0) continue;
            FRecordPageIndex->AddRecord(SessionID, no, qint32(count));
            // Raised after the index has taken the page, so a page whose entry failed is not
            // counted.
            FRecordCount += count;
        } catch (const EZORException&) {
        }
    }
}

void TZORDiskRecordManager::ValidateRecordPageIndex(qint32 SessionID) {
    // The index is checked against FRecordCount, so the count must have been loaded or rebuilt
    // before.
    FRecordPageIndex->Validate(SessionID, FRecordCount);
}
