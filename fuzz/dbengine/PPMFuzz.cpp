// Decodes PPM blocks built from the input against an expected size, and compresses the input and
// reads it back. Damaged blocks must end in a failed block, never in a crash, a write past the
// output or a loop that does not end.
#include "dbengine/codecs/ZORPPM.h"

#include <QByteArray>
#include <QtEndian>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Layout: mode (1), expected size (2, little-endian), then a block (mode even) or plain bytes
    // to round-trip at a level taken from the mode (mode odd).
    if (size < 3 || size > 200000) return 0;
    const uint8_t mode = data[0];
    const qint64 expected = qFromLittleEndian<quint16>(data + 1);
    const char* body = reinterpret_cast<const char*>(data + 3);
    const qint64 n = qint64(size - 3);
    if ((mode & 1) == 0) {
        // Small models only: the memory field would otherwise let every input reserve 256 MiB.
        QByteArray block(body, qsizetype(n));
        if (block.size() >= 4) block[1] = char(block[1] & 0xF0);
        QByteArray out(qsizetype(expected + 16), '\x5A');
        const qint64 got = PPMDecompressBuffer(block.constData(), block.size(), out.data(), expected);
        if (got < 0 || got > expected) abort();
        for (qsizetype i = qsizetype(expected); i < out.size(); ++i)
            if (out[i] != '\x5A') abort();
        return 0;
    }
    const TZORPPMParams p = PPMLevelParams(1 + (mode >> 1) % 4);
    QByteArray packed(qsizetype(n + n / 20 + 50), '\0');
    const qint64 m = PPMCompressBuffer(body, n, packed.data(), packed.size(), p.Order, p.MemoryMiB);
    if (m == 0) return 0;
    QByteArray back(qsizetype(n + 1), '\0');
    const qint64 got = PPMDecompressBuffer(packed.constData(), m, back.data(), n);
    if (got != n || QByteArray(body, qsizetype(n)) != back.left(qsizetype(n))) abort();
    return 0;
}
