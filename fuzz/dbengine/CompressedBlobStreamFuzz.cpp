// Opens a compressed BLOB stream over a container built from the input, reads it in small pieces,
// appends to it and truncates it. Damaged chains must end in an engine error, never in a crash, an
// out-of-bounds access or an allocation the input cannot justify.
#include "dbengine/codecs/ZORCompression.h"
#include "dbengine/core/ZORException.h"
#include "platform/runtime/Exceptions.h"

#include <QtEndian>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Layout: flags (1), block size (4), block count (2), start position (1), then the container.
    if (size < 8) return 0;
    const uint8_t flags = data[0];
    TZORBLOBDescriptor d;
    const qint32 rawBlockSize = qFromLittleEndian<qint32>(data + 1);
    d.BlockSize = (flags & 4) ? rawBlockSize : 1 + (rawBlockSize & 0x3FFF);
    d.NumBlocks = qFromLittleEndian<quint16>(data + 5);
    d.StartPosition = data[7];
    d.CompressionAlgorithm = (flags & 1) ? acaBZIP : acaZLIB;
    d.CompressionMode = (flags & 1) ? 1 : 6;
    TZORMemoryStream container;
    if (size > 8) container.Write(data + 8, qint64(size - 8));
    try {
        TZORCompressedBLOBStream s(&container, d, false, (flags & 2) != 0);
        char buf[4096];
        while (s.Read(buf, sizeof buf) > 0) {
        }
        if (flags & 8) {
            s.Seek(0, soEnd);
            s.Write("appended bytes", 14);
        }
        if (flags & 16) s.SetSize(s.GetSize() / 2);
        s.Seek(0, soBeginning);
        while (s.Read(buf, 1000) > 0) {
        }
    } catch (const EZORException&) {
    } catch (const kv::rt::Exception&) {
    }
    return 0;
}
