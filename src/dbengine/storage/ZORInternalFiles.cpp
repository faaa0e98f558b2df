#include "dbengine/storage/ZORInternalFiles.h"

#include "dbengine/codecs/ZORCompression.h"
#include "dbengine/core/ZORException.h"
#include "dbengine/core/ZORScopeGuard.h"
#include "dbengine/storage/ZORDiskPageManager.h"
#include "dbengine/storage/ZORPageManager.h"

#include <QByteArray>
#include <QSet>
#include <QVarLengthArray>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace {

struct TFileHeader {
    qint32 Size = 0;
    qint32 DecompressedSize = 0;
    quint8 Algorithm = 0;
};

TFileHeader LoadHeader(const char* Data) {
    TFileHeader h;
    h.Size = qFromLittleEndian<qint32>(Data + 1);
    h.DecompressedSize = qFromLittleEndian<qint32>(Data + 5);
    h.Algorithm = quint8(Data[9]);
    return h;
}

void StoreHeader(char* Data, const TFileHeader& h) {
    Data[0] = char(ZORInternalFileHeaderSize);
    qToLittleEndian<qint32>(h.Size, Data + 1);
    qToLittleEndian<qint32>(h.DecompressedSize, Data + 5);
    Data[9] = char(h.Algorithm);
}

// A page too small for the file header would have it written past the page's end.
void CheckPageHoldsHeader(const TZORPageManager* PageManager) {
    if (PageManager->PageDataSize() <= ZORInternalFileHeaderSize)
        throw EZORException(20237, QStringLiteral("Invalid database format"));
}

[[noreturn]] void RaiseBrokenChain(qint32 LinksWalked) {
    throw EZORException(
        20300,
        QStringLiteral(
            "Error getting %d-th table file page. Probably database is corrupted and needs repair."),
        {LinksWalked});
}

// One pinned page, put back on every path.
class TPinnedPage {
public:
    TPinnedPage(TZORPageManager* PageManager, TZORPage* Page) : FManager(PageManager), FPage(Page) {}
    ~TPinnedPage() {
        if (!FPage) return;
        try {
            FManager->PutPage(FPage);
        } catch (...) {
        }
    }
    TPinnedPage(const TPinnedPage&) = delete;
    TPinnedPage& operator=(const TPinnedPage&) = delete;

    TZORPage* operator->() const { return FPage; }
    TZORPage* Get() const { return FPage; }
    void Swap(TPinnedPage& Other) { std::swap(FPage, Other.FPage); }
    void Put() {
        TZORPage* p = std::exchange(FPage, nullptr);
        if (p) FManager->PutPage(p);
    }

private:
    TZORPageManager* FManager;
    TZORPage* FPage;
};

// Decompresses stored content that must yield at least Needed bytes; damage or a short result
// raises the table-corruption error with the codec's own reason.
QByteArray Unpack(quint8 Algorithm, const QByteArray& Stored, qint32 Decompressed, qint32 Needed) {
    qint64 outSize = Decompressed;
    QByteArray out;
    const TZORCodecResult unpacked = ZORInternalDecompressBuffer(TZORCompressionAlgorithm(Algorithm),
                                                                 Stored.constData(), Stored.size(), outSize, out);
    if (!unpacked || outSize < Needed)
        throw EZORException(20189,
                            QStringLiteral("Table file decompression error. Possible table corruption (%s)"),
                            {unpacked ? QStringLiteral("content shorter than its size") : unpacked.Error()});
    return out;
}

}  // namespace

void ZORRaiseClosedInternalFile(int Code, const char* Operation) {
    throw EZORException(Code, QStringLiteral("Cannot perform this operation (%s) on closed internal file"),
                        {QString::fromLatin1(Operation)});
}

qint64 ZORInternalFilePageCount(qint64 Size, int PageDataSize) {
    return (std::max<qint64>(Size, 0) + ZORInternalFileHeaderSize + PageDataSize - 1) / PageDataSize;
}

// ---- transacted files -------------------------------------------------------------------------

TZORInternalDBTransactedAccessFile::TZORInternalDBTransactedAccessFile(TZORPageManager* PageManager,
                                                                       quint16 PageTypeID)
    : FPageTypeID(PageTypeID), LPageManager(PageManager) {}

void TZORInternalDBTransactedAccessFile::CheckOpened(const char* Operation) const {
    if (FStartPageNo == -1) ZORRaiseClosedInternalFile(30389, Operation);
}

void TZORInternalDBTransactedAccessFile::CreateFile(qint32 SessionID) {
    if (FStartPageNo != -1)
        throw EZORException(
            30383, QStringLiteral("Cannot create internal file. File already exists. StartPageNo=%d"),
            {FStartPageNo});
    CheckPageHoldsHeader(LPageManager);
    TPinnedPage page(LPageManager, LPageManager->AddPage(SessionID, FPageTypeID));
    StoreHeader(page->GetPageData(), {});
    page->SetIsDirty(true);
    const qint32 pageNo = page->PageNo();
    page.Put();
    FStartPageNo = pageNo;
}

void TZORInternalDBTransactedAccessFile::OpenFile(qint32 StartPageNo) {
    if (StartPageNo != -1) FStartPageNo = StartPageNo;
}

void TZORInternalDBTransactedAccessFile::DeleteFile(qint32 SessionID, qint32 StartPageNo) {
    if (StartPageNo != -1) FStartPageNo = StartPageNo;
    // A damaged chain may loop back on itself; the walk must end all the same.
    QSet<qint32> visited;
    for (qint32 pageNo = FStartPageNo; pageNo != -1;) {
        if (visited.contains(pageNo)) RaiseBrokenChain(qint32(visited.size()));
        visited.insert(pageNo);
        TPinnedPage page(LPageManager, LPageManager->GetPage(SessionID, pageNo, FPageTypeID));
        const qint32 next = page->GetPageHeader()->NextPageNo;
        page.Put();
        LPageManager->RemovePage(SessionID, pageNo);
        pageNo = next;
    }
    FStartPageNo = -1;
}

void TZORInternalDBTransactedAccessFile::InitFileHeader(qint32 SessionID) {
    if (FStartPageNo == -1) throw EZORException(20301, QStringLiteral("Invalid page number"));
    CheckPageHoldsHeader(LPageManager);
    TZORPage* raw = nullptr;
    {
        struct TIgnoreCRC {
            TZORPageManager* m;
            bool saved;
            ~TIgnoreCRC() { m->SetIgnoreCRCErrors(saved); }
        } ignore{LPageManager, LPageManager->IgnoreCRCErrors()};
        LPageManager->SetIgnoreCRCErrors(true);
        raw = LPageManager->GetPage(SessionID, FStartPageNo, FPageTypeID);
    }
    TPinnedPage page(LPageManager, raw);
    // The change counter survives: other processes compare it to decide whether to re-read.
    const qint32 state = page->GetPageHeader()->State;
    page->InitHeader();
    page->GetPageHeader()->State = state;
    page->GetPageHeader()->PageType = FPageTypeID;
    StoreHeader(page->GetPageData(), {});
    page->SetIsDirty(true);
    page.Put();
}

void TZORInternalDBTransactedAccessFile::GetFileSize(qint32 SessionID, qint32& Size, qint32& DecompressedSize,
                                                     quint8& CompressionAlgorithm, bool& FileWasChanged,
                                                     bool SyncronizeAllowed) {
    // No room for the content: only the header is read.
    bool read = false;
    GetFileSizeAndContent(SessionID, Size, DecompressedSize, CompressionAlgorithm, FileWasChanged,
                          SyncronizeAllowed, nullptr, -1, read);
}

void TZORInternalDBTransactedAccessFile::GetFileSizeAndContent(qint32 SessionID, qint32& Size,
                                                               qint32& DecompressedSize,
                                                               quint8& CompressionAlgorithm, bool& FileWasChanged,
                                                               bool SyncronizeAllowed, char* Buffer, qint32 Capacity,
                                                               bool& Read) {
    CheckOpened("GetSize");
    CheckPageHoldsHeader(LPageManager);
    TPinnedPage page(LPageManager,
                     LPageManager->GetPage(SessionID, FStartPageNo, FPageTypeID, SyncronizeAllowed));
    const TFileHeader h = LoadHeader(page->GetPageData());
    Size = h.Size;
    DecompressedSize = h.DecompressedSize;
    CompressionAlgorithm = h.Algorithm;
    FileWasChanged = page->Reloaded();
    // Plain content is read by its stated length, whatever the stored size says, as ReadFile
    // reads it.
    Read = h.Algorithm == 0 && h.DecompressedSize >= 0 && h.DecompressedSize <= Capacity &&
           qint64(h.DecompressedSize) + ZORInternalFileHeaderSize <= LPageManager->PageDataSize();
    if (Read && h.DecompressedSize > 0)
        std::memcpy(Buffer, page->GetPageData() + ZORInternalFileHeaderSize, size_t(h.DecompressedSize));
    page.Put();
}

qint32 TZORInternalDBTransactedAccessFile::GetSize(qint32 SessionID) {
    CheckOpened("GetSize");
    qint32 size = 0, decompressed = 0;
    quint8 algorithm = 0;
    bool changed = false;
    GetFileSize(SessionID, size, decompressed, algorithm, changed);
    return decompressed;
}

void TZORInternalDBTransactedAccessFile::SetFileSize(qint32 SessionID, qint32 NewSize,
                                                     qint32 DecompressedSize, quint8 CompressionAlgorithm) {
    CheckOpened("SetSize");
    CheckPageHoldsHeader(LPageManager);
    const int D = LPageManager->PageDataSize();
    TPinnedPage first(LPageManager, LPageManager->GetPage(SessionID, FStartPageNo, FPageTypeID));
    TFileHeader h = LoadHeader(first->GetPageData());
    const qint64 oldCount = ZORInternalFilePageCount(h.Size >= 0 ? h.Size : NewSize, D);
    const qint64 newCount = ZORInternalFilePageCount(NewSize, D);

    // Walks from the first page to the page with index Target; cur is that page afterwards.
    TZORPage* cur = first.Get();
    TPinnedPage curPin(LPageManager, nullptr);
    auto walkTo = [&](qint64 Target) {
        for (qint64 walked = 0; walked < Target; ++walked) {
            const qint32 next = cur->GetPageHeader()->NextPageNo;
            if (next == -1) RaiseBrokenChain(qint32(walked));
            TPinnedPage nextPin(LPageManager, LPageManager->GetPage(SessionID, next, FPageTypeID));
            curPin.Swap(nextPin);
            cur = curPin.Get();
        }
    };

    if (newCount > oldCount) {
        walkTo(oldCount - 1);
        for (qint64 i = oldCount; i < newCount; ++i) {
            TPinnedPage added(LPageManager, LPageManager->AddPage(SessionID, FPageTypeID));
            cur->GetPageHeader()->NextPageNo = added->PageNo();
            cur->SetIsDirty(true);
            curPin.Swap(added);
            cur = curPin.Get();
        }
    } else if (newCount < oldCount) {
        // The pages behind the new end leave the chain and the file, so that a file that shrank
        // and grew again never strands pages; removal waits for the session's apply.
        walkTo(newCount - 1);
        qint32 pageNo = cur->GetPageHeader()->NextPageNo;
        cur->GetPageHeader()->NextPageNo = -1;
        cur->SetIsDirty(true);
        QSet<qint32> visited{first->PageNo(), cur->PageNo()};
        while (pageNo != -1 && !visited.contains(pageNo)) {
            visited.insert(pageNo);
            TPinnedPage page(LPageManager, LPageManager->GetPage(SessionID, pageNo, FPageTypeID));
            const qint32 next = page->GetPageHeader()->NextPageNo;
            page.Put();
            LPageManager->RemovePage(SessionID, pageNo);
            pageNo = next;
        }
    }
    curPin.Put();

    h.Size = NewSize;
    h.DecompressedSize = DecompressedSize;
    h.Algorithm = CompressionAlgorithm;
    StoreHeader(first->GetPageData(), h);
    first->SetIsDirty(true);
    first.Put();
}

void TZORInternalDBTransactedAccessFile::WriteFile(qint32 SessionID, const void* Buffer, qint32 Count,
                                                   quint8 Algorithm, quint8 CompressionMode) {
    CheckOpened("WriteFile");
    Count = std::max(Count, 0);
    const char* stored = static_cast<const char*>(Buffer);
    qint32 storedSize = Count;
    QByteArray packed;
    // Empty content has nothing to compress and is kept plain.
    if (Count == 0) Algorithm = 0;
    if (Algorithm != 0) {
        TZORCompressedStreamBlockHeader header;
        if (!ZORInternalCompressBuffer(TZORCompressionAlgorithm(Algorithm), CompressionMode, stored, Count,
                                       packed, header))
            throw EZORException(20187, QStringLiteral("Table file compression error"));
        stored = packed.constData();
        storedSize = qint32(packed.size());
    }
    const int D = LPageManager->PageDataSize();
    // A file that was and stays within its first page (a table's counters, written for every
    // record stored) takes its new header and content in one visit of that page: SetFileSize
    // would change no link of the chain, and the loop below would get the same page again.
    if (qint64(storedSize) + ZORInternalFileHeaderSize <= D) {
        CheckPageHoldsHeader(LPageManager);
        TPinnedPage first(LPageManager, LPageManager->GetPage(SessionID, FStartPageNo, FPageTypeID));
        TFileHeader h = LoadHeader(first->GetPageData());
        if (ZORInternalFilePageCount(h.Size >= 0 ? h.Size : storedSize, D) == 1) {
            h.Size = storedSize;
            h.DecompressedSize = Count;
            h.Algorithm = Algorithm;
            StoreHeader(first->GetPageData(), h);
            if (storedSize > 0)
                std::memcpy(first->GetPageData() + ZORInternalFileHeaderSize, stored, size_t(storedSize));
            first->SetIsDirty(true);
            first.Put();
            return;
        }
    }
    SetFileSize(SessionID, storedSize, Count, Algorithm);

    qint32 written = 0;
    int offset = ZORInternalFileHeaderSize;
    for (qint32 pageNo = FStartPageNo; written < storedSize;) {
        if (pageNo == -1) RaiseBrokenChain(written);
        TPinnedPage page(LPageManager, LPageManager->GetPage(SessionID, pageNo, FPageTypeID));
        const qint32 n = std::min<qint32>(D - offset, storedSize - written);
        std::memcpy(page->GetPageData() + offset, stored + written, size_t(n));
        page->SetIsDirty(true);
        written += n;
        offset = 0;
        pageNo = page->GetPageHeader()->NextPageNo;
        page.Put();
    }
}

template <class TTake, class TLoop>
qint32 TZORInternalDBTransactedAccessFile::WalkStored(qint32 SessionID, qint32 Wanted, bool SynchronizeAllowed,
                                                      TTake Take, TLoop Loop) {
    const int D = LPageManager->PageDataSize();
    qint32 got = 0;
    int offset = ZORInternalFileHeaderSize;
    // A damaged chain may point back to a page it passed; followed, it would deliver the same
    // pages over and over until any declared size is reached. Most files are a page or two, read
    // for every table a statement opens: their pages are looked up in place, longer chains hashed.
    constexpr qsizetype FewPages = 16;
    QVarLengthArray<qint32, FewPages> few;
    QSet<qint32> many;
    for (qint32 pageNo = FStartPageNo; got < Wanted && pageNo != -1;) {
        const bool seen = many.isEmpty() ? std::find(few.cbegin(), few.cend(), pageNo) != few.cend()
                                         : many.contains(pageNo);
        if (seen) {
            Loop(qint32(many.isEmpty() ? few.size() : many.size()));
            return got;
        }
        if (many.isEmpty() && few.size() < FewPages) {
            few.append(pageNo);
        } else {
            if (many.isEmpty()) many = QSet<qint32>(few.cbegin(), few.cend());
            many.insert(pageNo);
        }
        TPinnedPage page(LPageManager,
                         LPageManager->GetPage(SessionID, pageNo, FPageTypeID, SynchronizeAllowed));
        const qint32 n = std::min<qint32>(D - offset, Wanted - got);
        const bool more = Take(page->GetPageData() + offset, n, got);
        got += n;
        offset = 0;
        pageNo = page->GetPageHeader()->NextPageNo;
        page.Put();
        if (!more) break;
    }
    return got;
}

void TZORInternalDBTransactedAccessFile::GatherStored(qint32 SessionID, qint32 Size, qint32 Wanted,
                                                      bool SynchronizeAllowed, char* Target, QByteArray* Work) {
    const qint32 got = WalkStored(
        SessionID, Wanted, SynchronizeAllowed,
        [&](const char* Data, qint32 Count, qint32 At) {
            if (Target)
                std::memcpy(Target + At, Data, size_t(Count));
            else
                Work->append(Data, Count);
            return true;
        },
        [](qint32 Walked) { RaiseBrokenChain(Walked); });
    if (got < Wanted)
        throw EZORException(
            30388, QStringLiteral("Cannot read internal file. FileSize=%d. BytesRead=%d. BytesExpected=%d"),
            {Size, got, Wanted});
}

void TZORInternalDBTransactedAccessFile::ReadFile(qint32 SessionID, void* Buffer, qint32 Count,
                                                  bool SynchronizeAllowed) {
    CheckOpened("ReadFile");
    qint32 size = 0, decompressed = 0;
    quint8 algorithm = 0;
    bool changed = false;
    GetFileSize(SessionID, size, decompressed, algorithm, changed, SynchronizeAllowed);
    if (decompressed < Count)
        throw EZORException(30387, QStringLiteral("Cannot read internal file. FileSize=%d. ReadSize=%d"),
                            {decompressed, Count});
    if (Count <= 0) return;

    // Plain content goes straight to the caller; stored compressed bytes are gathered page by
    // page, so that a damaged size cannot ask for memory the chain never holds.
    if (algorithm == 0) {
        GatherStored(SessionID, size, Count, SynchronizeAllowed, static_cast<char*>(Buffer), nullptr);
        return;
    }
    QByteArray work;
    GatherStored(SessionID, size, size, SynchronizeAllowed, nullptr, &work);
    const QByteArray out = Unpack(algorithm, work, decompressed, Count);
    std::memcpy(Buffer, out.constData(), size_t(Count));
}

QByteArray TZORInternalDBTransactedAccessFile::ReadAll(qint32 SessionID) {
    qint32 decompressed = 0;
    quint8 algorithm = 0;
    const QByteArray stored = ReadStored(SessionID, decompressed, algorithm);
    return Unpacked(stored, decompressed, algorithm);
}

QByteArray TZORInternalDBTransactedAccessFile::ReadStored(qint32 SessionID, qint32& DecompressedSize,
                                                          quint8& CompressionAlgorithm) {
    CheckOpened("ReadFile");
    qint32 size = 0, decompressed = 0;
    quint8 algorithm = 0;
    bool changed = false;
    GetFileSize(SessionID, size, decompressed, algorithm, changed);
    DecompressedSize = decompressed;
    CompressionAlgorithm = algorithm;
    if (decompressed <= 0) return {};
    if (size < 0 || (algorithm == 0 && decompressed > size))
        throw EZORException(30387, QStringLiteral("Cannot read internal file. FileSize=%d. ReadSize=%d"),
                            {size, decompressed});
    // The bytes are gathered as the chain delivers them, so memory follows what the file holds,
    // not what its header claims.
    QByteArray stored;
    GatherStored(SessionID, size, algorithm == 0 ? decompressed : size, true, nullptr, &stored);
    return stored;
}

bool TZORInternalDBTransactedAccessFile::StoredEquals(qint32 SessionID, const QByteArray& Stored,
                                                      qint32 DecompressedSize, quint8 CompressionAlgorithm) {
    CheckOpened("ReadFile");
    qint32 size = 0, decompressed = 0;
    quint8 algorithm = 0;
    bool changed = false;
    GetFileSize(SessionID, size, decompressed, algorithm, changed);
    if (decompressed != DecompressedSize || algorithm != CompressionAlgorithm) return false;
    if (decompressed <= 0) return Stored.isEmpty();
    if (size < 0 || (algorithm == 0 && decompressed > size)) return false;
    const qint32 wanted = algorithm == 0 ? decompressed : size;
    if (wanted != Stored.size()) return false;
    bool same = true;
    bool broken = false;
    const qint32 got = WalkStored(
        SessionID, wanted, true,
        [&](const char* Data, qint32 Count, qint32 At) {
            same = std::memcmp(Stored.constData() + At, Data, size_t(Count)) == 0;
            return same;
        },
        [&](qint32) { broken = true; });
    return same && !broken && got == wanted;
}

QByteArray TZORInternalDBTransactedAccessFile::Unpacked(const QByteArray& Stored, qint32 DecompressedSize,
                                                        quint8 CompressionAlgorithm) {
    if (DecompressedSize <= 0) return {};
    if (CompressionAlgorithm == 0) return Stored;
    QByteArray out = Unpack(CompressionAlgorithm, Stored, DecompressedSize, DecompressedSize);
    out.truncate(DecompressedSize);
    return out;
}

// ---- direct files -----------------------------------------------------------------------------

TZORInternalDBDirectAccessFile::TZORInternalDBDirectAccessFile(TZORDiskPageManager* PageManager,
                                                               quint16 PageTypeID)
    : FPageTypeID(PageTypeID), LPageManager(PageManager) {}

void TZORInternalDBDirectAccessFile::CheckOpened(const char* Operation) const {
    if (FStartPageNo == -1) ZORRaiseClosedInternalFile(20156, Operation);
}

qint32 TZORInternalDBDirectAccessFile::ReadChainLink(qint32 PageNo) {
    TZORDiskPageHeader header{};
    LPageManager->ReadPageRegion(reinterpret_cast<char*>(&header) + 1, PageNo, 1, ZORDiskPageHeaderSize - 1);
    if (qFromLittleEndian(header.PageType) != FPageTypeID)
        throw EZORException(20155, QStringLiteral("Invalid PageType found: %d but expecting: %d"),
                            {int(qFromLittleEndian(header.PageType)), int(FPageTypeID)});
    return qFromLittleEndian(header.NextPageNo);
}

void TZORInternalDBDirectAccessFile::Locate(qint32 Position, qint32& PageNo, qint32& Offset) const {
    const int D = LPageManager->PageDataSize();
    const qint64 index = (qint64(Position) + ZORInternalFileHeaderSize) / D;
    if (Position < 0 || Position > FFileSize || index >= FFilePages.ItemCount())
        throw EZORException(20159,
                            QStringLiteral("Seek position bigger than file size. FileSize=%d. Position=%d"),
                            {FFileSize, Position});
    PageNo = FFilePages.Items()[size_t(index)];
    Offset = int((qint64(Position) + ZORInternalFileHeaderSize) % D) + ZORDiskPageHeaderSize;
}

void TZORInternalDBDirectAccessFile::CreateFile(qint32 Size) {
    if (FStartPageNo != -1)
        throw EZORException(
            20157, QStringLiteral("Cannot create internal file. File already exists. StartPageNo=%d"),
            {FStartPageNo});
    CheckPageHoldsHeader(LPageManager);
    Size = std::max(Size, 0);
    const qint64 pages = ZORInternalFilePageCount(Size, LPageManager->PageDataSize());
    TPinnedPage first(LPageManager, LPageManager->AddPage(ZORSystemSessionID, FPageTypeID));
    // Other processes read and write these pages straight in the file: they are never enciphered.
    first->SetEncryptionEnabled(false);
    StoreHeader(first->GetPageData(), {Size, 0, 0});
    TPinnedPage cur(LPageManager, nullptr);
    TZORPage* last = first.Get();
    for (qint64 i = 1; i < pages; ++i) {
        TPinnedPage added(LPageManager, LPageManager->AddPage(ZORSystemSessionID, FPageTypeID));
        added->SetEncryptionEnabled(false);
        last->GetPageHeader()->NextPageNo = added->PageNo();
        cur.Swap(added);
        last = cur.Get();
    }
    cur.Put();
    const qint32 startPageNo = first->PageNo();
    first.Put();
    FStartPageNo = startPageNo;
    FFileSize = Size;
    FFilePages.SetSize(0);
}

void TZORInternalDBDirectAccessFile::OpenFile(qint32 StartPageNo) {
    CheckPageHoldsHeader(LPageManager);
    FStartPageNo = StartPageNo;
    FFilePages.SetSize(0);
    FFileSize = 0;
    {
        const auto cleanUp = ZOROnThrow([&] {
            FStartPageNo = -1;
            FFilePages.SetSize(0);
            FFileSize = 0;
        });
        const int D = LPageManager->PageDataSize();
        const qint32 stored = std::max(GetSize(), 0);
        const qint64 needed = ZORInternalFilePageCount(stored, D);
        qint32 pageNo = FStartPageNo;
        for (qint64 i = 0; i < needed && pageNo != -1; ++i) {
            const qint32 next = ReadChainLink(pageNo);
            FFilePages.Append(pageNo);
            pageNo = next;
        }
        // Only what the chain holds can be addressed.
        FFileSize =
            qint32(std::min<qint64>(stored, qint64(FFilePages.ItemCount()) * D - ZORInternalFileHeaderSize));
    }
}

qint32 TZORInternalDBDirectAccessFile::GetSize() {
    CheckOpened("GetSize");
    char header[ZORInternalFileHeaderSize];
    LPageManager->ReadPageRegion(header, FStartPageNo, ZORDiskPageHeaderSize, ZORInternalFileHeaderSize);
    return LoadHeader(header).Size;
}

void TZORInternalDBDirectAccessFile::DeleteFile(qint32 StartPageNo) {
    if (StartPageNo != -1) FStartPageNo = StartPageNo;
    QSet<qint32> visited;
    for (qint32 pageNo = FStartPageNo; pageNo != -1;) {
        if (visited.contains(pageNo)) RaiseBrokenChain(qint32(visited.size()));
        visited.insert(pageNo);
        const qint32 next = ReadChainLink(pageNo);
        LPageManager->RemovePage(ZORSystemSessionID, pageNo);
        pageNo = next;
    }
    FStartPageNo = -1;
    FFilePages.SetSize(0);
    FFileSize = 0;
}

qint32 TZORInternalDBDirectAccessFile::ReadBuffer(void* Buffer, qint32 Count, qint32 Position) {
    CheckOpened("DirectReadBuffer");
    qint32 pageNo = 0, offset = 0;
    Locate(Position, pageNo, offset);
    Count = std::min(Count, FFileSize - Position);
    char* out = static_cast<char*>(Buffer);
    const qint64 firstIndex = (qint64(Position) + ZORInternalFileHeaderSize) / LPageManager->PageDataSize();
    qint32 got = 0;
    for (qint64 index = firstIndex; got < Count && index < FFilePages.ItemCount(); ++index) {
        pageNo = FFilePages.Items()[size_t(index)];
        ReadChainLink(pageNo);
        const qint32 n = std::min<qint32>(LPageManager->PageSize() - offset, Count - got);
        LPageManager->ReadPageRegion(out + got, pageNo, offset, n);
        got += n;
        offset = ZORDiskPageHeaderSize;
    }
    return got;
}

void TZORInternalDBDirectAccessFile::WriteBuffer(const void* Buffer, qint32 Count, qint32 Position) {
    CheckOpened("DirectWriteBuffer");
    if (qint64(Position) + Count > FFileSize)
        throw EZORException(
            20158, QStringLiteral("Cannot write after end of file. FileSize=%d. Position=%d, Count=%d"),
            {FFileSize, Position, Count});
    qint32 pageNo = 0, offset = 0;
    Locate(Position, pageNo, offset);
    const char* in = static_cast<const char*>(Buffer);
    const qint64 firstIndex = (qint64(Position) + ZORInternalFileHeaderSize) / LPageManager->PageDataSize();
    qint32 written = 0;
    for (qint64 index = firstIndex; written < Count && index < FFilePages.ItemCount(); ++index) {
        pageNo = FFilePages.Items()[size_t(index)];
        ReadChainLink(pageNo);
        const qint32 n = std::min<qint32>(LPageManager->PageSize() - offset, Count - written);
        LPageManager->WritePageRegion(in + written, pageNo, offset, n);
        written += n;
        offset = ZORDiskPageHeaderSize;
    }
}

bool TZORInternalDBDirectAccessFile::LockFile() {
    CheckOpened("LockFile");
    return LPageManager->LockPageByte(FStartPageNo, 0);
}

bool TZORInternalDBDirectAccessFile::UnlockFile() {
    CheckOpened("UnlockFile");
    return LPageManager->UnlockPageByte(FStartPageNo, 0);
}

bool TZORInternalDBDirectAccessFile::LockByte(qint32 ByteNo) {
    CheckOpened("LockByte");
    qint32 pageNo = 0, offset = 0;
    Locate(ByteNo, pageNo, offset);
    return LPageManager->LockPageByte(pageNo, offset);
}

bool TZORInternalDBDirectAccessFile::UnlockByte(qint32 ByteNo) {
    CheckOpened("UnlockByte");
    qint32 pageNo = 0, offset = 0;
    Locate(ByteNo, pageNo, offset);
    return LPageManager->UnlockPageByte(pageNo, offset);
}

bool TZORInternalDBDirectAccessFile::IsByteLocked(qint32 ByteNo) {
    CheckOpened("IsByteLocked");
    qint32 pageNo = 0, offset = 0;
    Locate(ByteNo, pageNo, offset);
    return LPageManager->IsPageByteLocked(pageNo, offset);
}

bool TZORInternalDBDirectAccessFile::IsRegionLocked(qint32 ByteNo, qint32 ByteCount) {
    CheckOpened("IsRegionLocked");
    if (ByteCount <= 0) return false;
    const int D = LPageManager->PageDataSize();
    const int pageSize = LPageManager->PageSize();
    const qint32 lastByte =
        qint32(std::min<qint64>(qint64(ByteNo) + ByteCount - 1, std::numeric_limits<qint32>::max()));
    qint32 firstPage = 0, firstOffset = 0, lastPage = 0, lastOffset = 0;
    Locate(ByteNo, firstPage, firstOffset);
    Locate(lastByte, lastPage, lastOffset);
    const qint64 firstIndex = (qint64(ByteNo) + ZORInternalFileHeaderSize) / D;
    const qint64 lastIndex = (qint64(lastByte) + ZORInternalFileHeaderSize) / D;
    if (firstIndex == lastIndex) return LPageManager->IsPageRegionLocked(firstPage, firstOffset, ByteCount);
    if (LPageManager->IsPageRegionLocked(firstPage, firstOffset, pageSize - firstOffset)) return true;
    for (qint64 index = firstIndex + 1; index < lastIndex; ++index)
        if (LPageManager->IsPageRegionLocked(FFilePages.Items()[size_t(index)], ZORDiskPageHeaderSize, D))
            return true;
    return LPageManager->IsPageRegionLocked(lastPage, ZORDiskPageHeaderSize,
                                            lastOffset - ZORDiskPageHeaderSize + 1);
}
