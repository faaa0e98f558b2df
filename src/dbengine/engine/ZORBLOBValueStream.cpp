#include "dbengine/engine/ZORBLOBValueStream.h"

#include "dbengine/core/ZORException.h"
#include "dbengine/core/ZORMetadata.h"

#include <QString>

namespace zorblobvalue {

TContainerHolder::TContainerHolder(bool DisableTempFiles, const char* Stored, qint64 StoredSize)
    : FContainer(std::make_unique<TZORTemporaryStream>(DisableTempFiles)) {
    if (Stored && StoredSize > 0) SaveDataToStream(Stored, StoredSize, FContainer.get(), 10117);
    FContainer->SetPosition(0);
}

}  // namespace zorblobvalue

TZORBLOBDescriptor TZORBLOBValueStream::DescriptorFor(const TZORFieldDef* Field, qint64 NumBlocks,
                                                      qint64 UncompressedSize) {
    if (Field->BLOBBlockSize() == 0)
        throw EZORException(10420, QStringLiteral("Stream block size = 0 is not allowed"));
    TZORBLOBDescriptor d;
    d.BlockSize = Field->BLOBBlockSize();
    d.CompressionAlgorithm = Field->BLOBCompressionAlgorithm();
    d.CompressionMode = Field->BLOBCompressionMode();
    d.NumBlocks = NumBlocks;
    d.UncompressedSize = UncompressedSize;
    d.StartPosition = 0;
    return d;
}

TZORBLOBValueStream::TZORBLOBValueStream(const TZORFieldDef* Field, bool DisableTempFiles, const char* Stored,
                                         qint64 StoredSize, qint64 NumBlocks, qint64 UncompressedSize)
    : TContainerHolder(DisableTempFiles, Stored, StoredSize),
      TZORCompressedBLOBStream(FContainer.get(), DescriptorFor(Field, NumBlocks, UncompressedSize), Stored == nullptr,
                               false) {}

TZORBLOBValueStream::~TZORBLOBValueStream() = default;

TZORCompressedBLOBStream* ZORCompressedStreamOf(TZORStream* Stream) {
    auto* compressed = dynamic_cast<TZORCompressedBLOBStream*>(Stream);
    if (!compressed) throw EZORException(10112, QStringLiteral("Nil pointer occured"));
    return compressed;
}
