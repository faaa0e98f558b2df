/*
 * Supplies the key derivation and buffer coding behind page encryption. A password and salt go
 * through PBKDF2, built on the small SHA-256 here, into a key whose length depends on the
 * algorithm choice; TZORPageCrypto keeps that key and the salt. Each coding call then builds a new
 * cipher, makes its starting vector from the salt and the buffer number, and codes the buffer in
 * place. The coding calls change nothing in the object, so they may come in any order.
 */
#include "dbengine/codecs/ZORSecurity.h"

#include <QtEndian>

#include <cstring>

QString ZORCryptoAlgorithmName(TZORCryptoAlgorithm Algorithm) {
    static const char* const Names[ZORCryptoAlgorithmCount] = {"Rijndael_128", "Rijndael_256", "DES_Single",
                                                                "DES_Triple",   "Blowfish",     "Twofish_128",
                                                                "Twofish_256",  "Square"};
    return int(Algorithm) < ZORCryptoAlgorithmCount ? QString::fromLatin1(Names[Algorithm]) : QString();
}

// DerivedKeyLength reads this answer too, so moving a choice from one group to the other can
// change its key length, and files keyed with the old length would no longer decrypt.
TZORHashKind ZORCryptoAlgorithmHash(TZORCryptoAlgorithm Algorithm) {
    switch (Algorithm) {
        case craRijndael_256:
        case craBlowfish:
        case craTwofish_256:
            return TZORHashKind::RipeMD256;
        default:
            return TZORHashKind::RipeMD128;
    }
}

// Both sizes of Rijndael share one class, as do both of Twofish; what tells them apart is the
// length of the key later given to Init.
std::unique_ptr<TCipher> ZORCreateCipher(TZORCryptoAlgorithm Algorithm) {
    switch (Algorithm) {
        case craRijndael_128:
        case craRijndael_256:
            return std::make_unique<TCipher_Rijndael>();
        case craDES_Single:
            return std::make_unique<TCipher_1DES>();
        case craDES_Triple:
            return std::make_unique<TCipher_3TDES>();
        case craBlowfish:
            return std::make_unique<TCipher_Blowfish>();
        case craTwofish_128:
        case craTwofish_256:
            return std::make_unique<TCipher_Twofish>();
        case craSquare:
            return std::make_unique<TCipher_Square>();
    }
    return nullptr;
}

bool ZORCryptoAlgorithmAvailable(TZORCryptoAlgorithm Algorithm) { return ZORCreateCipher(Algorithm) != nullptr; }

// ---- SHA-256 and PBKDF2 -------------------------------------------------------------------------

namespace {

const quint32 K256[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// A SHA-256 state that can be copied, so that HMAC's inner and outer key blocks are hashed once.
struct Sha256 {
    quint32 H[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    quint8 Buf[64] = {};
    quint64 Len = 0;

    void Block(const quint8* p) {
        quint32 w[64];
        for (int i = 0; i < 16; ++i) w[i] = qFromBigEndian<quint32>(p + 4 * i);
        for (int i = 16; i < 64; ++i) {
            const quint32 s0 = ROR(w[i - 15], 7) ^ ROR(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const quint32 s1 = ROR(w[i - 2], 17) ^ ROR(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        quint32 a = H[0], b = H[1], c = H[2], d = H[3], e = H[4], f = H[5], g = H[6], h = H[7];
        for (int i = 0; i < 64; ++i) {
            const quint32 t1 = h + (ROR(e, 6) ^ ROR(e, 11) ^ ROR(e, 25)) + ((e & f) ^ (~e & g)) + K256[i] + w[i];
            const quint32 t2 = (ROR(a, 2) ^ ROR(a, 13) ^ ROR(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        H[0] += a;
        H[1] += b;
        H[2] += c;
        H[3] += d;
        H[4] += e;
        H[5] += f;
        H[6] += g;
        H[7] += h;
    }
    // Bytes collect in Buf and Block runs as soon as it is full, so Len & 63 is the number of
    // bytes waiting. With 60 waiting and 10 arriving, 4 complete the block and 6 start the next
    // one.
    void Update(const void* data, qint64 n) {
        const auto* p = static_cast<const quint8*>(data);
        while (n > 0) {
            const int used = int(Len & 63);
            const int take = int(qMin<qint64>(64 - used, n));
            std::memcpy(Buf + used, p, size_t(take));
            Len += quint64(take);
            p += take;
            n -= take;
            if (used + take == 64) Block(Buf);
        }
    }
    void Final(quint8* out) {
        // The length has to be taken before padding, because Update counts the padding bytes in
        // Len as well. A 3-byte message gives 24 bits; 0x80 brings it to 4 bytes, 52 zeros to 56,
        // and the length field to 64, which runs the last Block.
        const quint64 bits = Len * 8;
        const quint8 pad = 0x80;
        Update(&pad, 1);
        const quint8 zero = 0;
        while ((Len & 63) != 56) Update(&zero, 1);
        quint8 len[8];
        qToBigEndian(bits, len);
        Update(len, 8);
        for (int i = 0; i < 8; ++i) qToBigEndian(H[i], out + 4 * i);
    }
    ~Sha256() { ZORWipe(this, sizeof(*this)); }
};

}  // namespace

void ZORWipeSecret(QByteArray& Secret) {
    if (Secret.isDetached() && !Secret.isEmpty()) ZORWipe(Secret.data(), Secret.size());
    Secret = QByteArray();
}

QByteArray ZORSHA256(const QByteArray& Data) {
    Sha256 s;
    s.Update(Data.constData(), Data.size());
    QByteArray out(32, Qt::Uninitialized);
    s.Final(reinterpret_cast<quint8*>(out.data()));
    return out;
}

QByteArray ZORPBKDF2_SHA256(const QByteArray& Password, const QByteArray& Salt, int Rounds, int Length) {
    quint8 key[64] = {};
    // HMAC works on a key of exactly 64 bytes: a longer password is replaced by its 32-byte
    // digest, a shorter one is used as it is, and the zeros set above fill the rest.
    if (Password.size() > 64) {
        const QByteArray h = ZORSHA256(Password);
        std::memcpy(key, h.constData(), 32);
    } else {
        std::memcpy(key, Password.constData(), size_t(Password.size()));
    }
    Sha256 inner, outer;
    quint8 pad[64];
    for (int i = 0; i < 64; ++i) pad[i] = key[i] ^ 0x36;
    inner.Update(pad, 64);
    for (int i = 0; i < 64; ++i) pad[i] = key[i] ^ 0x5C;
    outer.Update(pad, 64);
    ZORWipe(key, sizeof(key));
    ZORWipe(pad, sizeof(pad));
    // Copying the two prepared states saves hashing the key blocks again in every round. data and
    // out may be the same buffer, as in the round loop, since the inner hash has read all its
    // input before Final writes out.
    auto hmac = [&](const void* data, qint64 n, quint8* out) {
        Sha256 i = inner;
        i.Update(data, n);
        i.Final(out);
        Sha256 o = outer;
        o.Update(out, 32);
        o.Final(out);
    };
    QByteArray result;
    // Each pass yields 32 bytes, and the block number, starting at 1, keeps the passes different.
    // A Length of 40 takes two passes, 64 bytes, cut to 40 at the end; a Length of 0 takes none.
    for (quint32 block = 1; result.size() < Length; ++block) {
        QByteArray first = Salt;
        quint8 be[4];
        qToBigEndian(block, be);
        first.append(reinterpret_cast<const char*>(be), 4);
        quint8 u[32], t[32];
        hmac(first.constData(), first.size(), u);
        std::memcpy(t, u, 32);
        for (int r = 1; r < Rounds; ++r) {
            hmac(u, 32, u);
            for (int j = 0; j < 32; ++j) t[j] ^= u[j];
        }
        result.append(reinterpret_cast<const char*>(t), 32);
        ZORWipe(u, sizeof(u));
        ZORWipe(t, sizeof(t));
    }
    result.truncate(Length);
    return result;
}

// ---- page cipher --------------------------------------------------------------------------------

namespace {

// The smaller of the hash size and the cipher's key size wins: a 16-byte digest against single
// DES's 8-byte key gives 8.
int DerivedKeyLength(TZORCryptoAlgorithm Algorithm, const TCipher& Cipher) {
    const int digest = ZORCryptoAlgorithmHash(Algorithm) == TZORHashKind::RipeMD256 ? 32 : 16;
    return qMin(digest, Cipher.KeySize());
}

}  // namespace

TZORPageCrypto::TZORPageCrypto(TZORCryptoAlgorithm Algorithm, const QByteArray& Password, const QByteArray& Salt)
    : FAlgorithm(Algorithm), FSalt(Salt) {
    const std::unique_ptr<TCipher> cipher = ZORCreateCipher(Algorithm);
    // Without a cipher the key stays empty, and Code answers an empty key with false, so a choice
    // that cannot be coded shows up at the first buffer rather than here.
    if (cipher) FKey = ZORPBKDF2_SHA256(Password, Salt, ZORKeyDerivationRounds, DerivedKeyLength(Algorithm, *cipher));
}

TZORPageCrypto::~TZORPageCrypto() {
    if (!FKey.isEmpty()) ZORWipe(FKey.data(), FKey.size());
}

bool TZORPageCrypto::Code(void* Buffer, qint64 Size, qint64 BufferNo, bool Encrypt) const {
    try {
        std::unique_ptr<TCipher> cipher = ZORCreateCipher(FAlgorithm);
        if (!cipher || FKey.isEmpty()) return false;
        // The seed is the salt, four fixed bytes and the number as eight little-endian bytes. This
        // layout must stay as it is, or stored pages no longer decrypt. Number -1 becomes eight
        // 0xFF bytes, which no page number from 0 up can give.
        QByteArray seed = FSalt;
        seed.append("page", 4);
        quint8 no[8];
        qToLittleEndian(quint64(BufferNo), no);
        seed.append(reinterpret_cast<const char*>(no), 8);
        QByteArray vector = ZORSHA256(seed);
        // The 24-byte block of the triple-DES variant takes a second round of the digest.
        vector += ZORSHA256(vector);
        cipher->Init(FKey.constData(), int(FKey.size()), vector.constData());
        cipher->SetMode(cmCTS);
        if (Encrypt) {
            cipher->EncodeBuffer(Buffer, Buffer, Size);
        } else {
            cipher->DecodeBuffer(Buffer, Buffer, Size);
        }
        cipher->Protect();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool TZORPageCrypto::EncryptBuffer(void* Buffer, qint64 Size, qint64 BufferNo) const {
    return Code(Buffer, Size, BufferNo, true);
}

bool TZORPageCrypto::DecryptBuffer(void* Buffer, qint64 Size, qint64 BufferNo) const {
    return Code(Buffer, Size, BufferNo, false);
}
