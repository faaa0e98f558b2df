/*
 * Computes MD4, RIPEMD-128 and RIPEMD-256 digests and lets a digest act as a data transform. Calc
 * gathers input into 64-byte blocks and hands each full one to the virtual Transform, Done pads
 * the rest and writes out the digest bytes, and ZORMakeHash picks the class. Init must come before
 * a new message, because Done leaves the running state as it is. CodeBuf builds on that: it hashes
 * chunk after chunk without Init, so each digest depends on the ones before it.
 */
#include "dbengine/codecs/ZORHash.h"

#include <QtEndian>

#include <cstring>

// ---- the hash as a protection -------------------------------------------------------------------

void THash::CodeInit(TPAction Action) {
    // Refused before Init runs, so a hash already under way keeps its state.
    if (Action == paWipe) throw kv::rt::Exception(QStringLiteral("Not implemented 12"));
    Init();
    TProtection::CodeInit(Action);
}

void THash::CodeDone(TPAction Action) {
    TProtection::CodeDone(Action);
    // With paCalc the digest is still open and Done closes it. The other actions called Done after
    // each chunk in CodeBuf, so what is left is keystream state, which Init discards.
    if (Action == paCalc) {
        Done();
    } else {
        Init();
    }
}

void THash::CodeBuf(void* Buffer, qint64 Size, TPAction Action) {
    // The base class step runs before the hash step here but after it for paDecode, so decoding
    // undoes the two in reverse order.
    if (Action != paDecode) TProtection::CodeBuf(Buffer, Size, Action);
    auto* data = static_cast<quint8*>(Buffer);
    const int n = DigestKeySize();
    if (Action == paCalc) {
        Calc(Buffer, Size);
    } else if (Action == paScramble || Action == paWipe) {
        // Each chunk is overwritten with its digest, which cannot be turned back into the data.
        // With a 16-byte digest, 40 bytes are handled as 16, 16 and 8, and the tail takes the
        // first 8 digest bytes.
        for (qint64 pos = 0; pos < Size; pos += n) {
            const qint64 chunk = qMin<qint64>(n, Size - pos);
            Calc(data + pos, chunk);
            Done();
            std::memcpy(data + pos, DigestKey(), size_t(chunk));
        }
    } else {
        // The digest hashed again before every chunk is the keystream.
        for (qint64 pos = 0; pos < Size; pos += n) {
            // The keystream depends on the hash state and not on the data, so the same XOR encodes
            // and decodes. A call starts a new digest for its first chunk: with a 16-byte digest,
            // two calls of 8 bytes use two digests where one call of 16 uses one. Decoding must
            // therefore split the data as encoding did.
            const qint64 chunk = qMin<qint64>(n, Size - pos);
            QByteArray previous = Digest();
            Calc(previous.constData(), previous.size());
            Done();
            XORBuffers(data + pos, DigestKey(), chunk, data + pos);
        }
    }
    if (Action == paDecode) TProtection::CodeBuf(Buffer, Size, Action);
}

// ---- MD4 frame ----------------------------------------------------------------------------------

THash_MD4::THash_MD4(TProtectionRef AProtection) : THash(std::move(AProtection)) { THash_MD4::Init(); }

THash_MD4::~THash_MD4() {
    // All three arrays can hold password bytes or key bytes made from them.
    ZORWipe(FBuffer, sizeof(FBuffer));
    ZORWipe(FDigest, sizeof(FDigest));
    ZORWipe(FDigestBytes, sizeof(FDigestBytes));
}

void THash_MD4::Init() {
    FCount = 0;
    std::memset(FBuffer, 0, sizeof(FBuffer));
    std::memset(FDigestBytes, 0, sizeof(FDigestBytes));
    // MD4 and RIPEMD-128 work on the first four words; the last four are the second half of the
    // RIPEMD-256 state.
    static const quint32 Start[8] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476,
                                     0x76543210, 0xFEDCBA98, 0x89ABCDEF, 0x01234567};
    std::memcpy(FDigest, Start, sizeof(FDigest));
}

namespace {

// Reads the words as little-endian on any host. Transform is protected, so the call comes in as a
// lambda created inside a member function, which has access.
void TransformBytes(THash_MD4* self, const quint8* bytes, void (*call)(THash_MD4*, const quint32*)) {
    quint32 block[16];
    for (int i = 0; i < 16; ++i) block[i] = qFromLittleEndian<quint32>(bytes + 4 * i);
    call(self, block);
}

}  // namespace

void THash_MD4::Calc(const void* Data, qint64 DataSize) {
    const auto* in = static_cast<const quint8*>(Data);
    auto call = [](THash_MD4* h, const quint32* b) { h->Transform(b); };
    while (DataSize > 0) {
        // The low six bits of FCount are the fill level of FBuffer. With 60 bytes held and 10
        // arriving, 4 complete the block and the other 6 start the next one.
        const int used = int(FCount & 63);
        const int take = int(qMin<qint64>(64 - used, DataSize));
        std::memcpy(FBuffer + used, in, size_t(take));
        FCount += quint32(take);
        in += take;
        DataSize -= take;
        if (used + take == 64) TransformBytes(this, FBuffer, call);
    }
}

void THash_MD4::Done() {
    const quint32 bits = FCount * 8u;
    int used = int(FCount & 63);
    auto call = [](THash_MD4* h, const quint32* b) { h->Transform(b); };
    FBuffer[used++] = 0x80;
    // The length needs the last 8 bytes of a block. A 55-byte message leaves used at 56 and fits;
    // a 56-byte one leaves 57, so this block is filled with zeros and the length goes into an
    // extra one.
    if (used > 56) {
        std::memset(FBuffer + used, 0, size_t(64 - used));
        TransformBytes(this, FBuffer, call);
        used = 0;
    }
    std::memset(FBuffer + used, 0, size_t(64 - used));
    // The upper half of the 64-bit length field, bytes 60 to 63, stays zero from the memset.
    qToLittleEndian<quint32>(bits, FBuffer + 56);
    TransformBytes(this, FBuffer, call);
    // DigestKeySize is virtual, so this writes four words for the 16-byte digests and all eight
    // for RIPEMD-256.
    for (int i = 0; i < DigestKeySize() / 4; ++i) qToLittleEndian<quint32>(FDigest[i], FDigestBytes + 4 * i);
    // FCount and FDigest are kept. After a 10-byte message, a further Calc without Init writes at
    // offset 10 behind ten zero bytes; resetting them here would change the keystream of CodeBuf.
    std::memset(FBuffer, 0, sizeof(FBuffer));
}

void THash_MD4::Transform(const quint32* X) {
    quint32 a = FDigest[0], b = FDigest[1], c = FDigest[2], d = FDigest[3];
    auto F = [](quint32 x, quint32 y, quint32 z) { return (x & y) | (~x & z); };
    auto G = [](quint32 x, quint32 y, quint32 z) { return (x & y) | (x & z) | (y & z); };
    auto H = [](quint32 x, quint32 y, quint32 z) { return x ^ y ^ z; };
    static const int S1[4] = {3, 7, 11, 19}, S2[4] = {3, 5, 9, 13}, S3[4] = {3, 9, 11, 15};
    // Order in which rounds two and three read the message words; round one reads them as they
    // come.
    static const int R2[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
    static const int R3[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
    auto step = [](quint32& w, quint32 f, quint32 x, quint32 k, int s) { w = ROL(w + f + x + k, s); };
    // The registers do not move; the step number modulo 4 selects which one is updated, in the
    // order a, d, c, b.
    for (int i = 0; i < 16; ++i) {
        if ((i & 3) == 0) step(a, F(b, c, d), X[i], 0, S1[0]);
        if ((i & 3) == 1) step(d, F(a, b, c), X[i], 0, S1[1]);
        if ((i & 3) == 2) step(c, F(d, a, b), X[i], 0, S1[2]);
        if ((i & 3) == 3) step(b, F(c, d, a), X[i], 0, S1[3]);
    }
    for (int i = 0; i < 16; ++i) {
        const quint32 x = X[R2[i]], k = 0x5A827999;
        if ((i & 3) == 0) step(a, G(b, c, d), x, k, S2[0]);
        if ((i & 3) == 1) step(d, G(a, b, c), x, k, S2[1]);
        if ((i & 3) == 2) step(c, G(d, a, b), x, k, S2[2]);
        if ((i & 3) == 3) step(b, G(c, d, a), x, k, S2[3]);
    }
    for (int i = 0; i < 16; ++i) {
        const quint32 x = X[R3[i]], k = 0x6ED9EBA1;
        if ((i & 3) == 0) step(a, H(b, c, d), x, k, S3[0]);
        if ((i & 3) == 1) step(d, H(a, b, c), x, k, S3[1]);
        if ((i & 3) == 2) step(c, H(d, a, b), x, k, S3[2]);
        if ((i & 3) == 3) step(b, H(c, d, a), x, k, S3[3]);
    }
    // Adding the old state back in makes the block function one-way.
    FDigest[0] += a;
    FDigest[1] += b;
    FDigest[2] += c;
    FDigest[3] += d;
}

// ---- RIPEMD -------------------------------------------------------------------------------------

namespace {

// Message word order and rotations of the four rounds, left line then right line.
const quint8 RL[64] = {0, 1, 2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 7, 4,  13, 1,  10, 6,
                       15, 3, 12, 0,  9,  5,  2,  14, 11, 8,  3,  10, 14, 4,  9,  15, 8, 1,  2,  7,  0,  6,
                       13, 11, 5, 12, 1,  9,  11, 10, 0,  8,  12, 4,  13, 3,  7,  15, 14, 5, 6,  2};
// The right line reads the same sixteen words in a different order from the left.
const quint8 RR[64] = {5,  14, 7,  0, 9, 2,  11, 4, 13, 6,  15, 8,  1,  10, 3,  12, 6,  11, 3, 7,  0,  13,
                       5,  10, 14, 15, 8, 12, 4,  9, 1,  2,  15, 5,  1,  3,  7,  14, 6,  9,  11, 8, 12, 2,
                       10, 0,  4,  13, 8, 6,  4,  1, 3,  11, 15, 0,  5,  12, 2,  13, 9,  7,  10, 14};
const quint8 SL[64] = {11, 14, 15, 12, 5,  8,  7,  9,  11, 13, 14, 15, 6,  7,  9,  8,  7,  6,  8,  13, 11, 9,
                       7,  15, 7,  12, 15, 9,  11, 7,  13, 12, 11, 13, 6,  7,  14, 9,  13, 15, 14, 8,  13, 6,
                       5,  12, 7,  5,  11, 12, 14, 15, 14, 15, 9,  8,  9,  14, 5,  6,  8,  6,  5,  12};
const quint8 SR[64] = {8,  9,  9,  11, 13, 15, 15, 5,  7,  7,  8,  11, 14, 14, 12, 6,  9,  13, 15, 7, 12, 8,
                       9,  11, 7,  7,  12, 7,  6,  15, 13, 11, 9,  7,  15, 11, 8,  6,  6,  14, 12, 13, 5, 14,
                       13, 13, 7,  5,  15, 5,  8,  11, 14, 14, 6,  14, 6,  9,  12, 9,  12, 5,  15, 8};
const quint32 KL[4] = {0x00000000, 0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC};
const quint32 KR[4] = {0x50A28BE6, 0x5C4DD124, 0x6D703EF3, 0x00000000};

inline quint32 RF(int round, quint32 x, quint32 y, quint32 z) {
    switch (round) {
        case 0:
            return x ^ y ^ z;
        case 1:
            return (x & y) | (~x & z);
        case 2:
            return (x | ~y) ^ z;
        default:
            return (x & z) | (y & ~z);
    }
}

// One step of either line: the four registers rotate through A.
inline void RStep(quint32& a, quint32& b, quint32& c, quint32& d, quint32 f, quint32 x, quint32 k, int s) {
    const quint32 t = ROL(a + f + x + k, s);
    a = d;
    d = c;
    c = b;
    b = t;
}

}  // namespace

void THash_RipeMD128::Transform(const quint32* X) {
    quint32 a = FDigest[0], b = FDigest[1], c = FDigest[2], d = FDigest[3];
    quint32 a2 = a, b2 = b, c2 = c, d2 = d;
    for (int j = 0; j < 64; ++j) {
        const int r = j / 16;
        RStep(a, b, c, d, RF(r, b, c, d), X[RL[j]], KL[r], SL[j]);
        RStep(a2, b2, c2, d2, RF(3 - r, b2, c2, d2), X[RR[j]], KR[r], SR[j]);
    }
    // The results of both lines are added crosswise to the old state. The new word 0 waits in t
    // because the old one is still needed for word 3.
    const quint32 t = FDigest[1] + c + d2;
    FDigest[1] = FDigest[2] + d + a2;
    FDigest[2] = FDigest[3] + a + b2;
    FDigest[3] = FDigest[0] + b + c2;
    FDigest[0] = t;
}

// The MD4 frame already loads all eight words, so nothing has to be added.
void THash_RipeMD256::Init() { THash_MD4::Init(); }

void THash_RipeMD256::Transform(const quint32* X) {
    quint32 a = FDigest[0], b = FDigest[1], c = FDigest[2], d = FDigest[3];
    // The right line has its own half of the state, and the swaps after each round are the sole
    // exchange between the halves.
    quint32 a2 = FDigest[4], b2 = FDigest[5], c2 = FDigest[6], d2 = FDigest[7];
    for (int j = 0; j < 64; ++j) {
        const int r = j / 16;
        RStep(a, b, c, d, RF(r, b, c, d), X[RL[j]], KL[r], SL[j]);
        RStep(a2, b2, c2, d2, RF(3 - r, b2, c2, d2), X[RR[j]], KR[r], SR[j]);
        // After each round one register changes sides: A, then B, C and D.
        if (j % 16 == 15) {
            quint32* left[4] = {&a, &b, &c, &d};
            quint32* right[4] = {&a2, &b2, &c2, &d2};
            std::swap(*left[r], *right[r]);
        }
    }
    FDigest[0] += a;
    FDigest[1] += b;
    FDigest[2] += c;
    FDigest[3] += d;
    FDigest[4] += a2;
    FDigest[5] += b2;
    FDigest[6] += c2;
    FDigest[7] += d2;
}

// The object comes initialised by its constructor and without an inner protection. A value outside
// the enumeration gives nullptr.
std::shared_ptr<THash> ZORMakeHash(TZORHashKind Kind) {
    switch (Kind) {
        case TZORHashKind::MD4:
            return std::make_shared<THash_MD4>();
        case TZORHashKind::RipeMD128:
            return std::make_shared<THash_RipeMD128>();
        case TZORHashKind::RipeMD256:
            return std::make_shared<THash_RipeMD256>();
    }
    return nullptr;
}
