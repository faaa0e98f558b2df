#pragma once

// A page store for one process's passing needs (the index pages of temporary tables and the pages
// of session-private temporary indexes): pages are 4096 bytes without a header and live in a memory
// page store up to a limit, and beyond it in an anonymous temporary file that vanishes with the
// manager. Page n is a memory page when temporary files are disabled or n is below the limit, else
// it sits at offset n x 4096 of the file. File page numbers are never reused.

#include "dbengine/core/ZORTypes.h"
#include "dbengine/storage/ZORPageManager.h"

#include <QtGlobal>

#include <memory>

class TZORFileStream;
class TZORMemoryPageManager;

class TZORTemporaryPageManager : public TZORPageManager {
public:
    static constexpr quint16 TemporaryPageSize = 4096;

    // MaxMemoryPageCount: pages kept in memory before the file is used; below 0, a tenth of the
    // free memory at this moment.
    explicit TZORTemporaryPageManager(bool DisableTempFiles, qint32 MaxMemoryPageCount = -1);
    ~TZORTemporaryPageManager() override;

    void InternalAddPage(TZORPage* Page) override;
    void InternalRemovePage(qint32 PageNo) override;
    bool InternalReadPage(TZORPage* Page) override;
    void InternalWritePage(TZORPage* Page) override;

    qint32 MaxMemoryPageCount() const { return FMaxMemoryPageCount; }
    qint32 AllocatedPageCount() const { return FAllocatedPageCount; }
    bool HasTempFile() const { return FTempPageFile != nullptr; }
    bool IsMemoryPage(qint32 PageNo) const { return FDisableTempFiles || PageNo < FMaxMemoryPageCount; }

private:
    void CreateTempFile();
    void CheckAllocated(qint32 PageNo, int ErrorCode) const;

    TZORBitsArray FAllocatedPageMap;
    qint32 FAllocatedPageCount = 0;
    std::unique_ptr<TZORFileStream> FTempPageFile;
    qint32 FMaxMemoryPageCount = 0;
    std::unique_ptr<TZORMemoryPageManager> FMemoryPageManager;
    bool FDisableTempFiles = false;
};
