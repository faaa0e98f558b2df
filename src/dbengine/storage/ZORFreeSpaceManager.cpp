#include "dbengine/storage/ZORFreeSpaceManager.h"

#include "dbengine/core/ZORException.h"
#include "dbengine/core/ZORScopeGuard.h"
#include "dbengine/storage/ZORDiskPageManager.h"

#include <algorithm>
#include <limits>
#include <vector>
#include <utility>

namespace {

[[noreturn]] void RaiseCorrupt() { throw EZORException(20237, QStringLiteral("Invalid database format")); }

}  // namespace

TZORDatabaseFreeSpaceManager::TZORDatabaseFreeSpaceManager(TZORDiskPageManager* aPageManager)
    : LPageManager(aPageManager) {
    const TZORDBHeader& h = aPageManager->GetDbHeader();
    FPageCountInExtent = h.PageCountInExtent;
    FLastUsedPageNo = h.LastUsedPageNo;
    FTotalPageCount = h.TotalPageCount;
    const qint64 dataSize = aPageManager->PageDataSize();
    FPFSPage_PagesAddressed = dataSize * 8;
    FEAMPage_ExtentsAddressed = dataSize * 4;
    FEAMPage_PagesAddressed = FEAMPage_ExtentsAddressed * FPageCountInExtent;
    if (FPFSPage_PagesAddressed > 0 && FPFSPage_PagesAddressed <= std::numeric_limits<quint32>::max())
        FPFSTest.Set(quint32(FPFSPage_PagesAddressed));
    if (FEAMPage_PagesAddressed > 0 && FEAMPage_PagesAddressed <= std::numeric_limits<quint32>::max())
        FEAMTest.Set(quint32(FEAMPage_PagesAddressed));
}

void TZORDatabaseFreeSpaceManager::TMultipleTest::Set(quint32 aDivisor) {
    FDivisor = aDivisor;
    Shift = 0;
    quint32 odd = aDivisor;
    while ((odd & 1) == 0) {
        odd >>= 1;
        ++Shift;
    }
    // Newton's steps double the correct low bits of the inverse: 3, 6, 12, 24, 48.
    quint32 x = odd;
    for (int i = 0; i < 4; ++i) x *= 2 - odd * x;
    Inverse = x;
    Limit = std::numeric_limits<quint32>::max() / aDivisor;
}

bool TZORDatabaseFreeSpaceManager::IsMapPage(qint64 n) const {
    const qint64 P = FPFSPage_PagesAddressed, E = FEAMPage_PagesAddressed;
    if (n < 0) return false;
    // Every page read asks this: no division at all where the tests fit the geometry.
    if (n <= std::numeric_limits<quint32>::max() && FPFSTest.Divisor() != 0 && FPFSTest.Divisor() == P &&
        FEAMTest.Divisor() != 0 && FEAMTest.Divisor() == E) {
        const quint32 m = quint32(n);
        return FPFSTest.Divides(m) || FEAMTest.Divides(m) ||
               (m >= 1 && FPFSTest.Divides(m - 1) && FEAMTest.Divides(m - 1));
    }
    // 32-bit division is the cheaper one where everything fits.
    if (n <= std::numeric_limits<quint32>::max() && E <= std::numeric_limits<quint32>::max()) {
        const quint32 m = quint32(n), p = quint32(P), e = quint32(E);
        return m % p == 0 || m % e == 0 || (m >= 1 && (m - 1) % p == 0 && (m - 1) % e == 0);
    }
    return n % P == 0 || n % E == 0 || (n >= 1 && (n - 1) % P == 0 && (n - 1) % E == 0);
}

qint64 TZORDatabaseFreeSpaceManager::EAMPageNo(qint64 Index) const {
    const qint64 n = Index * FEAMPage_PagesAddressed;
    return n % FPFSPage_PagesAddressed == 0 ? n + 1 : n;
}

qint64 TZORDatabaseFreeSpaceManager::PFSPageOf(qint64 PageNo) const {
    return PageNo < 0 ? -1 : PFSPageNo(PageNo / FPFSPage_PagesAddressed);
}

qint64 TZORDatabaseFreeSpaceManager::EAMPageOf(qint64 PageNo) const {
    return PageNo < 0 ? -1 : EAMPageNo(PageNo / FPageCountInExtent / FEAMPage_ExtentsAddressed);
}

void TZORDatabaseFreeSpaceManager::CheckPageNoForSystemPages(qint32 PageNo) const {
    if (IsMapPage(PageNo))
        throw EZORException(30434, QStringLiteral("Cannot delete PFS or EAM page. PageNo=%d"), {PageNo});
}

void TZORDatabaseFreeSpaceManager::ReloadCounts() {
    LPageManager->LoadDBHeader();
    LPageManager->ValidateDBHeader();
    const TZORDBHeader& h = LPageManager->GetDbHeader();
    // The map geometry was fixed at open; another process cannot change it.
    if (h.PageCountInExtent != FPageCountInExtent) RaiseCorrupt();
    // Another process grew or cut the file: a map page cut off and written anew may carry the
    // state of the one kept here, so no kept page is trusted.
    if (h.TotalPageCount != FTotalPageCount) DropMapPages();
    FLastUsedPageNo = h.LastUsedPageNo;
    FTotalPageCount = h.TotalPageCount;
}

void TZORDatabaseFreeSpaceManager::SaveCountsIfChanged(qint32 OldLastUsed, qint32 OldTotal) {
    TZORDBHeader& h = LPageManager->GetDbHeader();
    h.LastUsedPageNo = FLastUsedPageNo;
    h.TotalPageCount = FTotalPageCount;
    if (FLastUsedPageNo != OldLastUsed || FTotalPageCount != OldTotal) LPageManager->SaveDBHeader(true);
}

void TZORDatabaseFreeSpaceManager::ReadMapPage(TZORPage& Page, qint64 PageNo, quint16 Expected, int ErrorCode) {
    if (PageNo < 0 || PageNo >= FTotalPageCount) RaiseCorrupt();
    Page.SetPageNo(qint32(PageNo));
    Page.SetSessionID(ZORSystemSessionID);
    Page.SetEncryptionEnabled(false);
    if (!LPageManager->InternalReadPage(&Page))
        throw EZORException(20299, QStringLiteral("Error reading database file page. Page No: %d, type %d"),
                            {qint32(PageNo), int(Expected)});
    CheckPageType(Page.GetPageHeader()->PageType, Expected, ErrorCode);
}

void TZORDatabaseFreeSpaceManager::DropMapPages() { FMapPages.clear(); }

TZORPage& TZORDatabaseFreeSpaceManager::MapPage(qint64 PageNo, quint16 Expected, int ErrorCode) {
    if (PageNo < 0 || PageNo >= FTotalPageCount) RaiseCorrupt();
    if (auto it = FMapPages.find(PageNo); it != FMapPages.end()) {
        TKeptMapPage& kept = it->second;
        bool current = true;
        // Every write of a page moves its state on, so an equal state is an unchanged page.
        if ((LPageManager->MultiUser() || FCheckKept) && (FHold == 0 || kept.CheckedInHold != FHold)) {
            current = LPageManager->InternalReadPageState(qint32(PageNo)) == kept.Page->GetPageHeader()->State;
            if (current) kept.CheckedInHold = FHold;
        }
        if (current) {
            CheckPageType(kept.Page->GetPageHeader()->PageType, Expected, ErrorCode);
            return *kept.Page;
        }
        FMapPages.erase(it);
    }
    auto page = std::make_unique<TZORPage>(LPageManager);
    ReadMapPage(*page, PageNo, Expected, ErrorCode);
    TKeptMapPage& kept = FMapPages[PageNo];
    kept.Page = std::move(page);
    kept.CheckedInHold = FHold;
    return *kept.Page;
}

bool TZORDatabaseFreeSpaceManager::WritesDeferred() const {
    return !LPageManager->MultiUser() && LPageManager->DatabaseFile().AccessMode() == amReadWrite;
}

bool TZORDatabaseFreeSpaceManager::HasUnwrittenChanges() const {
    if (FCountsUnwritten) return true;
    for (const auto& entry : FMapPages)
        if (entry.second.Changed) return true;
    return false;
}

std::vector<qint32> TZORDatabaseFreeSpaceManager::ChangedMapPages() const {
    std::vector<qint32> changed;
    for (const auto& [pageNo, kept] : FMapPages)
        if (kept.Changed) changed.push_back(qint32(pageNo));
    std::sort(changed.begin(), changed.end());
    return changed;
}

void TZORDatabaseFreeSpaceManager::WriteChangedMapPages() {
    for (qint32 pageNo : ChangedMapPages()) {
        TKeptMapPage& kept = FMapPages.at(pageNo);
        // A failed write leaves the page marked: the kept image is still the only record of what
        // was handed out, and the next write tries again.
        LPageManager->InternalWritePage(kept.Page.get());
        kept.Changed = false;
    }
}

void TZORDatabaseFreeSpaceManager::WriteMapPage(TZORPage& Page) {
    const qint64 pageNo = Page.PageNo();
    if (WritesDeferred()) {
        if (auto it = FMapPages.find(pageNo); it != FMapPages.end() && it->second.Page.get() == &Page) {
            it->second.Changed = true;
            return;
        }
    }
    {
        const auto cleanUp = ZOROnThrow([&] { FMapPages.erase(pageNo); });
        LPageManager->InternalWritePage(&Page);
    }
}

void TZORDatabaseFreeSpaceManager::WriteNewMapPage(qint64 PageNo, quint16 PageType) {
    FMapPages.erase(PageNo);
    auto page = std::make_unique<TZORPage>(LPageManager);
    page->SetPageNo(qint32(PageNo));
    page->SetSessionID(ZORSystemSessionID);
    page->SetEncryptionEnabled(false);
    page->AllocPageBuffer();
    page->GetPageHeader()->PageType = PageType;
    page->GetPageData()[0] = 1;
    const bool deferred = WritesDeferred();
    if (!deferred) LPageManager->InternalWritePage(page.get());
    TKeptMapPage& kept = FMapPages[PageNo];
    kept.Page = std::move(page);
    kept.CheckedInHold = FHold;
    kept.Changed = deferred;
}

qint32 TZORDatabaseFreeSpaceManager::GrowthStep() const {
    if (FTotalPageCount == 0) return 6;
    return std::max<qint32>(FTotalPageCount / 10, FPageCountInExtent);
}

// ---- allocation -------------------------------------------------------------------------------

void TZORDatabaseFreeSpaceManager::ChangeUnderHeaderLock(int ErrorCode, const std::function<void()>& Change) {
    if (WritesDeferred() && HasUnwrittenChanges()) {
        // Nobody else changes the header or the maps: the counts kept here are current, and the
        // header in memory follows them for the page manager to write.
        TZORDBHeader& h = LPageManager->GetDbHeader();
        const qint32 oldLast = FLastUsedPageNo, oldTotal = FTotalPageCount;
        {
            const auto cleanUp = ZOROnThrow([&] {
                // The kept pages stay: they are the only record of the pages handed out since the
                // last write. A page marked past the old last used one is skipped when the file
                // grows, as after a crash.
                FLastUsedPageNo = oldLast;
                FTotalPageCount = h.TotalPageCount;
                h.LastUsedPageNo = FLastUsedPageNo;
                if (FTotalPageCount != oldTotal) FCountsUnwritten = true;
            });
            Change();
        }
        h.LastUsedPageNo = FLastUsedPageNo;
        h.TotalPageCount = FTotalPageCount;
        if (FLastUsedPageNo != oldLast || FTotalPageCount != oldTotal) FCountsUnwritten = true;
        return;
    }
    if (!LPageManager->WaitForLock([this] { return LPageManager->LockDBHeader(); }))
        throw EZORException(ErrorCode, QStringLiteral("Database is locked"));
    // Alone on the file, the change itself stays in memory; it starts from the file's header and
    // from kept pages checked against the file.
    const bool deferred = WritesDeferred();
    qint32 oldLast = 0, oldTotal = 0;
    bool loaded = false;
    const quint64 outerHold = FHold;
    FHold = ++FHoldCount;
    FCheckKept = deferred;
    {
        const auto cleanUp = ZOROnThrow([&] {
            FCheckKept = false;
            FHold = outerHold;
            if (deferred && loaded) {
                // The kept pages may already hold map pages that exist nowhere else; they stay, as
                // on any deferred change that fails.
                TZORDBHeader& h = LPageManager->GetDbHeader();
                FLastUsedPageNo = oldLast;
                FTotalPageCount = h.TotalPageCount;
                h.LastUsedPageNo = FLastUsedPageNo;
                if (FTotalPageCount != oldTotal) FCountsUnwritten = true;
            } else {
                // Whatever the failed change left in the kept pages is read again from the file.
                DropMapPages();
                // A grown file keeps its new size in the header even when marking failed afterwards;
                // the last used page goes back, as the page the change meant to take may lie past the
                // end of a file that could not grow, and the header must never point beyond its end.
                // A page marked before the failure is skipped when the file grows, as after a crash.
                try {
                    if (loaded) {
                        FLastUsedPageNo = oldLast;
                        SaveCountsIfChanged(oldLast, oldTotal);
                    }
                } catch (const std::exception&) {
                    // Clean-up only: it must not hide the outcome already on its way to the caller.
                }
            }
            LPageManager->UnlockDBHeader();
        });
        ReloadCounts();
        loaded = true;
        oldLast = FLastUsedPageNo;
        oldTotal = FTotalPageCount;
        Change();
        FCheckKept = false;
        if (deferred) {
            TZORDBHeader& h = LPageManager->GetDbHeader();
            h.LastUsedPageNo = FLastUsedPageNo;
            h.TotalPageCount = FTotalPageCount;
            if (FLastUsedPageNo != oldLast || FTotalPageCount != oldTotal) FCountsUnwritten = true;
        } else {
            SaveCountsIfChanged(oldLast, oldTotal);
        }
    }
    FHold = outerHold;
    LPageManager->UnlockDBHeader();
}

qint32 TZORDatabaseFreeSpaceManager::GetPage(qint32) {
    qint32 result = -1;
    ChangeUnderHeaderLock(20231, [this, &result] {
        result = ReuseFreePage();
        if (result < 0) result = AddPageAtEnd();
        FLastUsedPageNo = std::max(FLastUsedPageNo, result);
    });
    return result;
}

qint32 TZORDatabaseFreeSpaceManager::ReuseFreePage() {
    if (FLastUsedPageNo == -1 || FTotalPageCount <= 0) return -1;
    const qint64 lastEAM = (qint64(FTotalPageCount) - 1) / FEAMPage_PagesAddressed;
    qint32 found = SearchEAM(lastEAM);
    for (qint64 k = 0; found < 0 && k < lastEAM; ++k) found = SearchEAM(k);
    return found;
}

qint32 TZORDatabaseFreeSpaceManager::SearchEAM(qint64 Index) {
    const qint64 eamNo = EAMPageNo(Index);
    if (eamNo >= FTotalPageCount) return -1;
    TZORPage& eam = MapPage(eamNo, pgtEAM, 30423);
    const auto* data = reinterpret_cast<const quint8*>(eam.GetPageData());
    qint64 extent = -1;
    for (int b = 0; b < eam.GetPageDataSize() && extent < 0; ++b) {
        if (data[b] == 0xFF) continue;
        for (int j = 0; j < 4; ++j) {
            if (((data[b] >> (2 * j)) & 2) == 0) {
                extent = Index * FEAMPage_ExtentsAddressed + qint64(b) * 4 + j;
                break;
            }
        }
    }
    if (extent < 0) return -1;
    const qint64 P = FPFSPage_PagesAddressed;
    const qint64 first = extent * FPageCountInExtent, last = first + FPageCountInExtent - 1;
    qint64 candidate = -1;
    for (qint64 k = first / P; k <= last / P; ++k) {
        if (PFSPageNo(k) >= FTotalPageCount) break;
        TZORPage& pfs = MapPage(PFSPageNo(k), pgtPFS, 30423);
        const auto* bits = reinterpret_cast<const quint8*>(pfs.GetPageData());
        for (int b = 0; b < pfs.GetPageDataSize(); ++b) {
            if (bits[b] == 0xFF) continue;
            int bit = 0;
            while (bits[b] & (1 << bit)) ++bit;
            candidate = k * P + qint64(b) * 8 + bit;
            break;
        }
    }
    if (candidate < 0 || candidate >= FTotalPageCount) return -1;
    // Map pages are always marked used; a clear bit on one is damage, not a free page.
    if (IsMapPage(candidate)) RaiseCorrupt();
    MarkPFS(candidate, true);
    MarkEAM(candidate);
    return qint32(candidate);
}

qint32 TZORDatabaseFreeSpaceManager::AddPageAtEnd() {
    const qint64 P = FPFSPage_PagesAddressed, E = FEAMPage_PagesAddressed;
    const bool first = FLastUsedPageNo == -1;
    const qint64 lastPFS = first ? -1 : std::max<qint64>((qint64(FTotalPageCount) - 1) / P, 0);
    const qint64 lastEAM = first ? -1 : std::max<qint64>((qint64(FTotalPageCount) - 1) / E, 0);
    // A process that died between marking a page and saving the header leaves the page's bit set
    // beyond the last used page the header knows: that page is taken, not handed out again.
    auto marked = [this, P](qint64 PageNo) {
        const qint64 pfsNo = (PageNo / P) * P;
        TZORPage& pfs = MapPage(pfsNo, pgtPFS, 30424);
        const qint64 bitNo = PageNo - pfsNo;
        return ((quint8(pfs.GetPageData()[bitNo / 8]) >> (bitNo % 8)) & 1) != 0;
    };
    qint64 n = qint64(FLastUsedPageNo) + 1;
    while (IsMapPage(n) || (!first && n < FTotalPageCount && marked(n))) ++n;
    qint64 step = GrowthStep();
    if (FTotalPageCount + step <= n) step = n - FTotalPageCount + 1;
    while (IsMapPage(FTotalPageCount + step - 1)) ++step;
    if (qint64(FTotalPageCount) + step > std::numeric_limits<qint32>::max())
        ZORRaiseIntegerOverflow(30426, QStringLiteral("Page count"));
    FLastUsedPageNo = qint32(n);
    const qint64 oldTotal = FTotalPageCount;
    LPageManager->ExtendFile(qint32(step));
    FTotalPageCount = LPageManager->GetDbHeader().TotalPageCount;
    // The same death after the file grew leaves bits for pages past the header's old end in the
    // last map page that stays; they describe nothing yet and would make the new pages look used.
    if (const qint64 pfsNo = (oldTotal / P) * P; pfsNo < oldTotal) {
        TZORPage& pfs = MapPage(pfsNo, pgtPFS, 30424);
        bool changed = false;
        for (qint64 page = oldTotal; page < std::min<qint64>(pfsNo + P, FTotalPageCount); ++page) {
            auto& byte = reinterpret_cast<quint8&>(pfs.GetPageData()[(page - pfsNo) / 8]);
            const quint8 mask = quint8(1u << ((page - pfsNo) % 8));
            if (byte & mask) {
                byte = quint8(byte & ~mask);
                changed = true;
            }
        }
        if (changed) WriteMapPage(pfs);
    }
    const qint64 newLastPFS = (qint64(FTotalPageCount) - 1) / P;
    const qint64 newLastEAM = (qint64(FTotalPageCount) - 1) / E;
    for (qint64 k = lastPFS + 1; k <= newLastPFS; ++k) WriteNewMapPage(PFSPageNo(k), pgtPFS);
    for (qint64 k = lastEAM + 1; k <= newLastEAM; ++k)
        if (EAMPageNo(k) < FTotalPageCount) WriteNewMapPage(EAMPageNo(k), pgtEAM);
    for (qint64 k = lastEAM + 1; k <= newLastEAM; ++k)
        if (EAMPageNo(k) < FTotalPageCount) MarkPFS(EAMPageNo(k), true);
    for (qint64 k = lastPFS + 1; k <= newLastPFS; ++k) MarkEAM(PFSPageNo(k));
    MarkPFS(n, true);
    MarkEAM(n);
    return qint32(n);
}

// ---- marking ----------------------------------------------------------------------------------

void TZORDatabaseFreeSpaceManager::MarkPFS(qint64 PageNo, bool Used) {
    if (PageNo < 0 || PageNo >= FTotalPageCount)
        throw EZORException(30430, QStringLiteral("Page: %d cannot be addressed. TotalPageCount=%d"),
                            {PageNo, FTotalPageCount});
    const qint64 P = FPFSPage_PagesAddressed;
    TZORPage& pfs = MapPage((PageNo / P) * P, pgtPFS, 30424);
    const qint64 bitNo = PageNo % P;
    auto& byte = reinterpret_cast<quint8&>(pfs.GetPageData()[bitNo / 8]);
    const quint8 mask = quint8(1u << (bitNo % 8));
    if (Used && (byte & mask)) throw EZORException(30425, QStringLiteral("Page: %d already used"), {PageNo});
    if (!Used && !(byte & mask)) throw EZORException(30427, QStringLiteral("Page: %d already free"), {PageNo});
    byte = Used ? quint8(byte | mask) : quint8(byte & ~mask);
    WriteMapPage(pfs);
}

void TZORDatabaseFreeSpaceManager::MarkEAM(qint64 PageNo) {
    if (PageNo < 0 || PageNo >= FTotalPageCount)
        throw EZORException(30431, QStringLiteral("Page: %d cannot be addressed. TotalPageCount=%d"),
                            {PageNo, FTotalPageCount});
    const qint64 extent = PageNo / FPageCountInExtent;
    TZORPage& eam = MapPage(EAMPageNo(extent / FEAMPage_ExtentsAddressed), pgtEAM, 30428);
    bool seenUsed = false, seenFree = false;
    const qint64 first = extent * FPageCountInExtent;
    for (qint64 p = first; p < first + FPageCountInExtent && !(seenUsed && seenFree); ++p) {
        if (p <= std::numeric_limits<qint32>::max() && GetPageUsageFromPFS(qint32(p)))
            seenUsed = true;
        else
            seenFree = true;
    }
    const quint8 entry = seenUsed && !seenFree ? 3 : 1;
    const qint64 i = extent % FEAMPage_ExtentsAddressed;
    auto& byte = reinterpret_cast<quint8&>(eam.GetPageData()[i / 4]);
    const int shift = int(2 * (i % 4));
    const quint8 updated = quint8((byte & ~(3u << shift)) | (entry << shift));
    if (updated == byte) return;
    byte = updated;
    WriteMapPage(eam);
}

bool TZORDatabaseFreeSpaceManager::GetPageUsageFromPFS(qint32 PageNo) {
    const qint64 P = FPFSPage_PagesAddressed;
    const qint64 pfsNo = (qint64(PageNo) / P) * P;
    if (PageNo < 0 || pfsNo > FLastUsedPageNo || pfsNo >= FTotalPageCount) return false;
    const TZORPage& pfs = MapPage(pfsNo, pgtPFS, 30430);
    const qint64 bitNo = PageNo % P;
    return (quint8(pfs.GetPageData()[bitNo / 8]) >> (bitNo % 8)) & 1;
}

// ---- release and shrinking --------------------------------------------------------------------

void TZORDatabaseFreeSpaceManager::FreePage(qint32 PageNo) {
    ChangeUnderHeaderLock(20232, [this, PageNo] {
        MarkPFS(PageNo, false);
        MarkEAM(PageNo);
        FLastUsedPageNo = FindLastUsedPage();
        Shrink();
    });
}

qint32 TZORDatabaseFreeSpaceManager::FindLastUsedPage() {
    if (FLastUsedPageNo == -1 || FTotalPageCount <= 0) return -1;
    const qint64 P = FPFSPage_PagesAddressed;
    for (qint64 k = (qint64(FTotalPageCount) - 1) / P; k >= 0; --k) {
        const TZORPage& pfs = MapPage(PFSPageNo(k), pgtPFS, 30432);
        const auto* bits = reinterpret_cast<const quint8*>(pfs.GetPageData());
        for (int b = pfs.GetPageDataSize() - 1; b >= 0; --b) {
            if (bits[b] == 0) continue;
            for (int bit = 7; bit >= 0; --bit) {
                const qint64 page = k * P + qint64(b) * 8 + bit;
                // Bits past the end of the file describe nothing.
                if ((bits[b] >> bit) & 1 && page < FTotalPageCount && !IsMapPage(page)) return qint32(page);
            }
        }
    }
    return -1;
}

void TZORDatabaseFreeSpaceManager::Shrink() {
    const qint32 step = GrowthStep();
    const qint64 unused = qint64(FTotalPageCount) - FLastUsedPageNo - 1;
    if (unused < step) return;
    const qint64 count = (unused / step) * step;
    const qint64 newTotal = FTotalPageCount - count;
    LPageManager->GetDbHeader().LastUsedPageNo = FLastUsedPageNo;
    // An EAM page cut off with the tail keeps its used bit in a PFS page that stays; clear it, or
    // growing over the same place again would find the new EAM page "already used".
    for (qint64 k = 0; EAMPageNo(k) < FTotalPageCount; ++k) {
        const qint64 eamNo = EAMPageNo(k);
        const qint64 pfsNo = (eamNo / FPFSPage_PagesAddressed) * FPFSPage_PagesAddressed;
        if (eamNo >= newTotal && pfsNo < newTotal) MarkPFS(eamNo, false);
    }
    LPageManager->TruncateFile(qint32(count));
    FTotalPageCount = LPageManager->GetDbHeader().TotalPageCount;
    for (auto it = FMapPages.begin(); it != FMapPages.end();)
        it = it->first >= FTotalPageCount ? FMapPages.erase(it) : std::next(it);
}
