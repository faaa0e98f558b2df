/*
 * Enciphers and deciphers buffers with several block ciphers in chaining, byte-stream, checksum
 * and single-block modes. Init or InitKey must come first: they build the derived cipher's key
 * schedule and the start vector. EncodeBuffer and DecodeBuffer then run the chosen mode and call
 * the derived Encode or Decode on one block at a time. FFeedback carries the chain from one call
 * to the next, and Done sets it back to FVector. Fixed lookup tables are shared by all objects of
 * a cipher, while key schedules belong to each object. A locked registry creates cipher objects by
 * name.
 */
#include "dbengine/codecs/ZORCipher.h"

#include <QtEndian>

#include <array>
#include <cstring>
#include <mutex>
#include <utility>

// ---- base: keys, modes --------------------------------------------------------------------------

TCipher::TCipher(int BufSize, int KeySize, TProtectionRef AProtection)
    : TProtection(std::move(AProtection)),
      FKeySize(KeySize),
      FBufSize(BufSize),
      FBuffer(size_t(BufSize)),
      FVector(size_t(BufSize)),
      FFeedback(size_t(BufSize)) {
    // A new object starts with no flags set and known bytes in its buffers, so it counts as having
    // no key until Init has run.
    WipeState();
}

// Clears the block buffers of the base class only. The derived part is already destroyed here, so
// WipeKey could no longer reach a key schedule.
TCipher::~TCipher() {
    ZORWipe(FBuffer.data(), FBufSize);
    ZORWipe(FVector.data(), FBufSize);
    ZORWipe(FFeedback.data(), FBufSize);
}

// A change of kind drops the hash object, and the next call of Hash builds one of the new kind.
// Setting the same kind again keeps the object. The key in use is not affected, since the hash
// only matters while InitKey runs.
void TCipher::SetHashClass(TZORHashKind Value) {
    if (Value == FHashClass) return;
    FHashClass = Value;
    FHash.reset();
}

THash& TCipher::Hash() {
    if (!FHash) FHash = ZORMakeHash(FHashClass);
    return *FHash;
}

// Returns the object to the state before Init: flags, buffers and key schedule all go. Init calls
// this first so that nothing of an earlier key or vector gets into the new one.
void TCipher::Protect() {
    WipeState();
    WipeKey();
}

void TCipher::WipeState() {
    FFlags = 0;
    // Several passes of fixed patterns; the last one left in the vector is the block that Init
    // enciphers when no vector is given.
    for (quint8 pattern : {quint8(0x55), quint8(0xAA), quint8(0xFF)}) {
        std::memset(FVector.data(), pattern, size_t(FBufSize));
        std::memset(FFeedback.data(), pattern, size_t(FBufSize));
        std::memset(FBuffer.data(), pattern, size_t(FBufSize));
    }
}

// Size is brought into the range 0 to FKeySize, so a longer key is cut without an error and a
// negative size counts as an empty key. The SetupKey methods copy Size bytes into fixed arrays and
// rely on this limit.
void TCipher::Init(const void* Key, int Size, const void* IVector) {
    Protect();
    if (Size < 0) Size = 0;
    if (Size > FKeySize) Size = FKeySize;
    SetupKey(static_cast<const quint8*>(Key), Size);
    if (IVector) {
        std::memcpy(FVector.data(), IVector, size_t(FBufSize));
    } else {
        // The vector holds 0xFF in every byte at this point, left there by WipeState. Enciphering
        // it needs the new key schedule, so SetupKey has to come before. The same key therefore
        // gives the same vector each time.
        Encode(FVector.data());
    }
    // FVector keeps the start value from here on, and only FFeedback moves while data is coded.
    // Done depends on this to begin again.
    FFeedback = FVector;
    FFlags |= 2;
}

// Hashes a key of any length and uses the digest as the cipher key. FKeySize limits how much of it
// is used: a 20-byte digest with a 16-byte key size gives its first 16 bytes. The digest is
// overwritten only after Init has read it.
void TCipher::InitKey(const QByteArray& Key, const void* IVector) {
    THash& hash = Hash();
    hash.Init();
    hash.Calc(Key.constData(), Key.size());
    hash.Done();
    const int n = qMin(hash.DigestKeySize(), FKeySize);
    Init(hash.DigestKey(), n, IVector);
    // The plain digest must not stay behind in the hash object.
    EncodeBuffer(hash.DigestKey(), hash.DigestKey(), hash.DigestKeySize());
    // Enciphering the digest has moved the feedback register on. Without this step the first real
    // data would be coded from that position and not from the vector.
    Done();
    FFlags |= 1;
}

// Ends a run: the last register value is saved in FBuffer and the register goes back to the
// vector. The MAC modes write no output, so this saved block is their result. When the register
// still equals the vector, FBuffer is left as it is.
void TCipher::Done() {
    if (FFeedback != FVector) {
        FBuffer = FFeedback;
        FFeedback = FVector;
    }
}

void TCipher::CheckInitialized() const {
    if (!Initialized())
        throw ECipherException(3, QStringLiteral("%1 is not initialized call Init() or InitKey() before.").arg(ClassName()));
}

// The tail rule of the block modes: the register enciphered once more is the keystream.
void TCipher::EncodeTail(const quint8* in, quint8* out, int n, bool mac) {
    // T becomes the enciphered register and its first n bytes serve as keystream. Since the step
    // is a plain XOR, DecodeBuffer calls the same method for its tail. A tail is always shorter
    // than one block, so T is long enough.
    quint8* T = FBuffer.data();
    quint8* F = FFeedback.data();
    std::memcpy(T, F, size_t(FBufSize));
    Encode(T);
    if (!mac) {
        for (int i = 0; i < n; ++i) out[i] = in[i] ^ T[i];
    }
    // The register is changed as well, so data coded after a tail does not meet the same keystream
    // again.
    XORBuffers(T, F, FBufSize, F);
}

// Source and Dest may be the same buffer, because each block passes through T before it is
// written. Data may come in several calls, as the register goes on where it stopped. In the
// chained block modes every call but the last must then bring whole blocks, since a tail is coded
// by another rule.
void TCipher::EncodeBuffer(const void* Source, void* Dest, qint64 DataSize) {
    CheckInitialized();
    const auto* in = static_cast<const quint8*>(Source);
    auto* out = static_cast<quint8*>(Dest);
    const int B = FBufSize;
    quint8* T = FBuffer.data();
    quint8* F = FFeedback.data();
    // Integer division rounds down to whole blocks: 37 bytes with B = 16 give full = 32 and tail =
    // 5.
    const qint64 full = DataSize / B * B;
    const int tail = int(DataSize - full);
    switch (FMode) {
        case cmCTS:
        case cmCBC:
        case cmCTSMAC:
        case cmCBCMAC: {
            // The four modes differ in two points only: mac keeps the result out of Dest, and cts
            // selects how the register is fed.
            const bool mac = FMode == cmCTSMAC || FMode == cmCBCMAC;
            const bool cts = FMode == cmCTS || FMode == cmCTSMAC;
            for (qint64 pos = 0; pos < full; pos += B) {
                XORBuffers(in + pos, F, B, T);
                Encode(T);
                if (!mac) std::memcpy(out + pos, T, size_t(B));
                // CTS XORs the cipher block into the old register, so the register gathers all
                // blocks so far. CBC replaces it by the latest cipher block. DecodeBuffer must
                // follow the same rule or everything after the first block comes out wrong.
                if (cts) {
                    XORBuffers(T, F, B, F);
                } else {
                    std::memcpy(F, T, size_t(B));
                }
            }
            if (tail) EncodeTail(in + full, out + full, tail, mac);
            break;
        }
        case cmCFB:
        case cmOFB:
        case cmCFBMAC:
            // These modes work byte by byte and encipher a whole block for each byte, using only
            // T[0]. They have no tail, and data may be split between calls at any byte.
            for (qint64 i = 0; i < DataSize; ++i) {
                std::memcpy(T, F, size_t(B));
                Encode(T);
                const quint8 c = in[i] ^ T[0];
                // The register moves one byte to the left and takes the new byte at its end. The
                // ranges overlap, which memmove allows and memcpy does not.
                std::memmove(F, F + 1, size_t(B - 1));
                // OFB feeds back the keystream byte, so its register never depends on the data.
                // The CFB modes feed back the cipher byte.
                F[B - 1] = FMode == cmOFB ? T[0] : c;
                if (FMode != cmCFBMAC) out[i] = c;
            }
            break;
        case cmECB:
            // The check comes before the loop, so a wrong length changes neither Dest nor the
            // register.
            if (tail) throw ECipherException(5, QStringLiteral("%1: ECB mode codes whole blocks only.").arg(ClassName()));
            for (qint64 pos = 0; pos < full; pos += B) {
                std::memcpy(T, in + pos, size_t(B));
                Encode(T);
                std::memcpy(out + pos, T, size_t(B));
            }
            break;
    }
}

void TCipher::DecodeBuffer(const void* Source, void* Dest, qint64 DataSize) {
    CheckInitialized();
    // OFB XORs the same keystream in both directions, and the MAC modes compute the same value
    // whichever way the data goes. Both can use the encoder as it is.
    if (FMode == cmCTSMAC || FMode == cmCBCMAC || FMode == cmCFBMAC || FMode == cmOFB) {
        EncodeBuffer(Source, Dest, DataSize);
        return;
    }
    const auto* in = static_cast<const quint8*>(Source);
    auto* out = static_cast<quint8*>(Dest);
    const int B = FBufSize;
    quint8* T = FBuffer.data();
    quint8* F = FFeedback.data();
    const qint64 full = DataSize / B * B;
    const int tail = int(DataSize - full);
    // Holds the cipher block while Dest, which may be the same memory as Source, is overwritten.
    // Its 32 bytes are the longest block this method can take; a cipher with a larger FBufSize
    // needs a larger array.
    std::array<quint8, 32> C{};
    switch (FMode) {
        case cmCTS:
        case cmCBC:
            for (qint64 pos = 0; pos < full; pos += B) {
                std::memcpy(C.data(), in + pos, size_t(B));
                std::memcpy(T, C.data(), size_t(B));
                Decode(T);
                XORBuffers(T, F, B, out + pos);
                // The register is fed from the saved cipher bytes, as in encoding, and only after
                // the XOR above has used its old value.
                if (FMode == cmCTS) {
                    XORBuffers(C.data(), F, B, F);
                } else {
                    std::memcpy(F, C.data(), size_t(B));
                }
            }
            if (tail) EncodeTail(in + full, out + full, tail, false);
            break;
        case cmCFB:
            for (qint64 i = 0; i < DataSize; ++i) {
                std::memcpy(T, F, size_t(B));
                // CFB enciphers the register in decoding too; the block cipher's Decode is not
                // used in this mode.
                Encode(T);
                // The cipher byte is read before out[i] is written, since both may be the same
                // byte, and it is what goes into the register.
                const quint8 c = in[i];
                std::memmove(F, F + 1, size_t(B - 1));
                F[B - 1] = c;
                out[i] = c ^ T[0];
            }
            break;
        case cmECB:
            if (tail) throw ECipherException(5, QStringLiteral("%1: ECB mode codes whole blocks only.").arg(ClassName()));
            for (qint64 pos = 0; pos < full; pos += B) {
                std::memcpy(T, in + pos, size_t(B));
                Decode(T);
                std::memcpy(out + pos, T, size_t(B));
            }
            break;
        default:
            break;
    }
    ZORWipe(C.data(), qint64(C.size()));
}

// Every action but paCalc starts from the vector. With paCalc the register keeps its position, so
// the calculation goes on from what was coded before. The key must be set already, as nothing here
// sets one.
void TCipher::CodeInit(TPAction Action) {
    CheckInitialized();
    if (Action == paWipe) throw kv::rt::Exception(QStringLiteral("Not implemented 12"));
    if (Action != paCalc) Done();
    TProtection::CodeInit(Action);
}

// The base class finishes first, and only then does the register go back to the vector, again for
// every action but paCalc.
void TCipher::CodeDone(TPAction Action) {
    TProtection::CodeDone(Action);
    if (Action == paWipe) throw kv::rt::Exception(QStringLiteral("Not implemented 12"));
    if (Action != paCalc) Done();
}

// The order is mirrored between the directions: encoding runs the base class's step and then this
// cipher, decoding runs this cipher and then the base step. Swapping one of them alone would break
// the round trip. An action missing from Actions() leaves the buffer untouched by this cipher.
void TCipher::CodeBuf(void* Buffer, qint64 Size, TPAction Action) {
    if (Action == paDecode) {
        if (Actions() & ActionBit(paDecode)) DecodeBuffer(Buffer, Buffer, Size);
        TProtection::CodeBuf(Buffer, Size, Action);
    } else {
        TProtection::CodeBuf(Buffer, Size, Action);
        if (Actions() & ActionBit(Action)) EncodeBuffer(Buffer, Buffer, Size);
    }
}

// ---- arithmetic in GF(2^8) ----------------------------------------------------------------------

namespace {

// The product in GF(2^8) modulo the polynomial poly (with its x^8 bit).
quint8 GFMul(quint8 a, quint8 b, int poly) {
    // Multiplies by shifting and XORing, with int operands so that bit 8 is still there for the
    // reduction. With a = 0x80, b = 2 and poly = 0x11B, x becomes 0x100, is reduced to 0x1B, and
    // the second bit of b adds it: the result is 0x1B.
    int r = 0, x = a;
    while (b) {
        if (b & 1) r ^= x;
        x <<= 1;
        if (x & 0x100) x ^= poly;
        b >>= 1;
    }
    return quint8(r);
}

// The inverse of x in GF(2^8) modulo poly; 0 for 0. Only the S-box tables ask, once each.
quint8 GFInverse(quint8 x, int poly) {
    // Tries every y until the product is 1. For x = 0 the condition fails at once and the function
    // returns 0, as the S-box definitions need.
    for (int y = 1; y < 256 && x; ++y)
        if (GFMul(x, quint8(y), poly) == 1) return quint8(y);
    return 0;
}

}  // namespace

// ---- Rijndael (AES) -----------------------------------------------------------------------------

namespace {

// Doubles in the AES field: the cast drops bit 8, and 0x1B is the rest of the polynomial 0x11B. So
// 0x80 gives 0x1B and 0x40 gives 0x80.
inline quint8 XTime(quint8 x) { return quint8((x << 1) ^ ((x & 0x80) ? 0x1B : 0)); }

// The general product built on XTime, used by Decode with factors up to 14, which take at most
// four turns of the loop.
quint8 GMul(quint8 a, quint8 b) {
    quint8 r = 0;
    while (b) {
        if (b & 1) r ^= a;
        a = XTime(a);
        b >>= 1;
    }
    return r;
}

// The S-box from its definition: the inverse in GF(2^8) followed by the affine map.
struct AesTables {
    quint8 S[256];
    quint8 Inv[256];
    AesTables() {
        for (int x = 0; x < 256; ++x) {
            const quint8 inv = GFInverse(quint8(x), 0x11B);
            auto rot = [](quint8 b, int n) { return quint8((b << n) | (b >> (8 - n))); };
            // For x = 0 the inverse is 0 and S[0] is 0x63. For x = 1 the rotations give 0x01 ^
            // 0x02 ^ 0x04 ^ 0x08 ^ 0x10 = 0x1F, and S[1] is 0x7C. Inv is filled from the same
            // value, so the two tables always match.
            const quint8 s = inv ^ rot(inv, 1) ^ rot(inv, 2) ^ rot(inv, 3) ^ rot(inv, 4) ^ 0x63;
            S[x] = s;
            Inv[s] = quint8(x);
        }
    }
};

// A function-local static is built on the first call, and the language makes that one construction
// safe between threads. The later table functions rely on the same rule.
const AesTables& Aes() {
    static const AesTables t;
    return t;
}

inline quint32 SubWord(quint32 w) {
    const quint8* S = Aes().S;
    return quint32(S[w >> 24]) << 24 | quint32(S[(w >> 16) & 0xFF]) << 16 | quint32(S[(w >> 8) & 0xFF]) << 8 |
           S[w & 0xFF];
}

// The state is stored column by column, four bytes to a key word, with the word's highest byte
// first. This matches the big-endian reading of the key in SetupKey; changing one without the
// other gives a different cipher.
void AddRoundKey(quint8* s, const quint32* k) {
    for (int c = 0; c < 4; ++c) {
        s[4 * c] ^= quint8(k[c] >> 24);
        s[4 * c + 1] ^= quint8(k[c] >> 16);
        s[4 * c + 2] ^= quint8(k[c] >> 8);
        s[4 * c + 3] ^= quint8(k[c]);
    }
}

}  // namespace

void TCipher_Rijndael::SetupKey(const quint8* Key, int Size) {
    // The key is zero-padded to the next of 16, 24 or 32 bytes.
    const int nk = Size <= 16 ? 4 : Size <= 24 ? 6 : 8;
    // Keys of 4, 6 or 8 words give 10, 12 or 14 rounds. One round key more than there are rounds
    // is needed, so the longest schedule takes 4 * 15 = 60 words.
    FRounds = nk + 6;
    quint8 key[32] = {};
    if (Size > 0) std::memcpy(key, Key, size_t(Size));
    for (int i = 0; i < nk; ++i) FKey[i] = qFromBigEndian<quint32>(key + 4 * i);
    ZORWipe(key, sizeof(key));
    quint8 rcon = 1;
    for (int i = nk; i < 4 * (FRounds + 1); ++i) {
        quint32 t = FKey[i - 1];
        // Each nk-th word is rotated, passed through the S-box and mixed with a round constant
        // that doubles every time. With a 16-byte key this happens ten times, and the constant
        // runs from 1 to 0x80 and then 0x1B and 0x36.
        if (i % nk == 0) {
            t = SubWord(ROL(t, 8)) ^ (quint32(rcon) << 24);
            rcon = XTime(rcon);
        } else if (nk > 6 && i % nk == 4) {
            t = SubWord(t);
        }
        FKey[i] = FKey[i - nk] ^ t;
    }
}

void TCipher_Rijndael::WipeKey() {
    ZORWipe(FKey, sizeof(FKey));
    FRounds = 0;
}

void TCipher_Rijndael::Encode(quint8* s) {
    const quint8* S = Aes().S;
    AddRoundKey(s, FKey);
    for (int round = 1; round <= FRounds; ++round) {
        quint8 t[16];
        // SubBytes and ShiftRows together: row r moves r columns to the left.
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r) t[4 * c + r] = S[s[4 * ((c + r) & 3) + r]];
        // The last round leaves out the column mixing. Decode depends on this, as it begins with a
        // key addition and goes straight to the inverse substitution.
        if (round != FRounds) {
            for (int c = 0; c < 4; ++c) {
                quint8* col = t + 4 * c;
                const quint8 a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
                // With the sum of the column at hand, each new byte needs one doubling: a0 ^ all ^
                // 2(a0 ^ a1) equals 2a0 ^ 3a1 ^ a2 ^ a3. The old bytes are copied first because
                // the column is overwritten.
                const quint8 all = a0 ^ a1 ^ a2 ^ a3;
                col[0] = a0 ^ all ^ XTime(a0 ^ a1);
                col[1] = a1 ^ all ^ XTime(a1 ^ a2);
                col[2] = a2 ^ all ^ XTime(a2 ^ a3);
                col[3] = a3 ^ all ^ XTime(a3 ^ a0);
            }
        }
        std::memcpy(s, t, 16);
        AddRoundKey(s, FKey + 4 * round);
    }
}

// Undoes Encode from the last step to the first, with the round keys in falling order. Each pass
// reverses the substitution and row shift of one round, then removes the key and the mixing of the
// round before.
void TCipher_Rijndael::Decode(quint8* s) {
    const quint8* Inv = Aes().Inv;
    AddRoundKey(s, FKey + 4 * FRounds);
    for (int round = FRounds - 1; round >= 0; --round) {
        quint8 t[16];
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r) t[4 * ((c + r) & 3) + r] = Inv[s[4 * c + r]];
        std::memcpy(s, t, 16);
        AddRoundKey(s, FKey + 4 * round);
        // Round key 0 was added before any column was mixed, so no mixing is undone after it.
        if (round != 0) {
            for (int c = 0; c < 4; ++c) {
                quint8* col = s + 4 * c;
                const quint8 a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
                // The factors 14, 11, 13 and 9 form the inverse of the 2, 3, 1, 1 mixing in
                // Encode.
                col[0] = GMul(a0, 14) ^ GMul(a1, 11) ^ GMul(a2, 13) ^ GMul(a3, 9);
                col[1] = GMul(a0, 9) ^ GMul(a1, 14) ^ GMul(a2, 11) ^ GMul(a3, 13);
                col[2] = GMul(a0, 13) ^ GMul(a1, 9) ^ GMul(a2, 14) ^ GMul(a3, 11);
                col[3] = GMul(a0, 11) ^ GMul(a1, 13) ^ GMul(a2, 9) ^ GMul(a3, 14);
            }
        }
    }
}

// ---- Blowfish -----------------------------------------------------------------------------------

#include "dbengine/codecs/ZORBlowfishPi.inc"

// The additions wrap at 32 bits and mix with XOR, so the order given by the parentheses is part of
// the cipher.
quint32 TCipher_Blowfish::F(quint32 x) const {
    return ((FS[0][x >> 24] + FS[1][(x >> 16) & 0xFF]) ^ FS[2][(x >> 8) & 0xFF]) + FS[3][x & 0xFF];
}

// Sixteen rounds, each changing one half and swapping. The swap after the loop cancels the last
// one, and the final two words of FP are then added. SetupKey uses this too, while the tables are
// still being built.
void TCipher_Blowfish::EncryptHalves(quint32& l, quint32& r) const {
    for (int i = 0; i < 16; ++i) {
        l ^= FP[i];
        r ^= F(l);
        std::swap(l, r);
    }
    std::swap(l, r);
    r ^= FP[16];
    l ^= FP[17];
}

void TCipher_Blowfish::SetupKey(const quint8* Key, int Size) {
    // The constant table holds the 18 start words of FP first and the start values of FS from word
    // 18 on.
    std::memcpy(FP, BlowfishPi, sizeof(FP));
    std::memcpy(FS, BlowfishPi + 18, sizeof(FS));
    // An empty key leaves the P-array at its constants, and the test also keeps the remainder by
    // Size below from dividing by zero.
    if (Size > 0) {
        // Key bytes cycled over the P-array, four to a word, most significant first.
        int k = 0;
        for (quint32& p : FP) {
            quint32 w = 0;
            for (int j = 0; j < 4; ++j) {
                // A 3-byte key K0 K1 K2 gives the words K0K1K2K0, K1K2K0K1 and so on; k runs on
                // from one word to the next.
                w = (w << 8) | Key[k];
                k = (k + 1) % Size;
            }
            p ^= w;
        }
    }
    // Each result is the input of the next step and is stored at once, so later steps run on
    // tables that are already partly replaced. The order, FP before FS and from the lowest index
    // up, therefore decides the schedule.
    quint32 l = 0, r = 0;
    for (int i = 0; i < 18; i += 2) {
        EncryptHalves(l, r);
        FP[i] = l;
        FP[i + 1] = r;
    }
    for (auto& box : FS) {
        for (int i = 0; i < 256; i += 2) {
            EncryptHalves(l, r);
            box[i] = l;
            box[i + 1] = r;
        }
    }
}

void TCipher_Blowfish::WipeKey() {
    ZORWipe(FP, sizeof(FP));
    ZORWipe(FS, sizeof(FS));
}

void TCipher_Blowfish::Encode(quint8* Block) {
    quint32 l = qFromBigEndian<quint32>(Block), r = qFromBigEndian<quint32>(Block + 4);
    EncryptHalves(l, r);
    qToBigEndian(l, Block);
    qToBigEndian(r, Block + 4);
}

void TCipher_Blowfish::Decode(quint8* Block) {
    quint32 l = qFromBigEndian<quint32>(Block), r = qFromBigEndian<quint32>(Block + 4);
    // The same rounds as in EncryptHalves with FP taken backwards: 17 down to 2 here, then 1 and
    // 0. F itself needs no inverse, since it is only XORed into the other half.
    for (int i = 17; i > 1; --i) {
        l ^= FP[i];
        r ^= F(l);
        std::swap(l, r);
    }
    std::swap(l, r);
    r ^= FP[1];
    l ^= FP[0];
    qToBigEndian(l, Block);
    qToBigEndian(r, Block + 4);
}

// ---- DES ----------------------------------------------------------------------------------------

namespace {

// Bit positions count from 1 at the most significant bit, as the standard writes them.
const quint8 PC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43,
                        35, 27, 19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54,
                        46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
// Picks 48 of the 56 key bits for one round, eight groups of six.
const quint8 PC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                        26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                        51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
// The shifts add up to 28, the width of a key half, so both halves are back at their start after
// 16 rounds.
const quint8 Shifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};
const quint8 IP[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                       62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                       57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                       61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};
// Widens 32 bits to 48 by using the edge bits of each group of four twice, which gives every S-box
// six bits.
const quint8 E[48] = {32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11,
                      12, 13, 12, 13, 14, 15, 16, 17, 16, 17, 18, 19, 20, 21, 20, 21,
                      22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};
const quint8 P[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                      2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
// Row = outer bits of the 6-bit group, column = the inner four.
const quint8 SBox[8][64] = {
    {14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7, 0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8, 4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0, 15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13},
    {15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10, 3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5, 0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15, 13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9},
    {10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8, 13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1, 13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7, 1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12},
    {7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15, 13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9, 10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4, 3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14},
    {2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9, 14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6, 4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14, 11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3},
    {12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11, 10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8, 9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6, 4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13},
    {4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1, 13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6, 1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2, 6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12},
    {13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7, 1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2, 7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8, 2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11},
};

quint64 Permute(quint64 in, int inBits, const quint8* table, int outBits) {
    quint64 out = 0;
    // Entry p of a table names bit inBits - p counted from the low end: 58 with a 64-bit input
    // reads bit 6. The first entry ends up as the highest bit of the result.
    for (int i = 0; i < outBits; ++i) out = (out << 1) | ((in >> (inBits - table[i])) & 1);
    return out;
}

quint32 Feistel(quint32 r, const quint8* k) {
    const quint64 e = Permute(r, 32, E, 48);
    quint32 s = 0;
    for (int i = 0; i < 8; ++i) {
        const int six = int((e >> (42 - 6 * i)) & 0x3F) ^ k[i];
        // For six = 100011 in binary the outer bits give row 3 and the inner four give column 1,
        // so the first box is read at 3 * 16 + 1 = 49, which holds 12.
        const int row = ((six >> 4) & 2) | (six & 1);
        const int col = (six >> 1) & 0xF;
        s = (s << 4) | SBox[i][row * 16 + col];
    }
    return quint32(Permute(s, 32, P, 32));
}

}  // namespace

void TCipher_1DES::MakeSchedule(const quint8* Key8, Schedule& S) {
    const quint64 key = qFromBigEndian<quint64>(Key8);
    const quint64 cd = Permute(key, 64, PC1, 56);
    // PC1 has dropped every eighth key bit, and the 56 that remain are split into two halves that
    // rotate separately. The masks keep each one to 28 bits after a shift.
    quint32 c = quint32(cd >> 28) & 0x0FFFFFFF, d = quint32(cd) & 0x0FFFFFFF;
    for (int round = 0; round < 16; ++round) {
        for (int n = 0; n < Shifts[round]; ++n) {
            c = ((c << 1) | (c >> 27)) & 0x0FFFFFFF;
            d = ((d << 1) | (d >> 27)) & 0x0FFFFFFF;
        }
        const quint64 k = Permute((quint64(c) << 28) | d, 56, PC2, 48);
        // The round key is stored as eight 6-bit values, the form in which Feistel XORs it group
        // by group.
        for (int i = 0; i < 8; ++i) S.K[round][i] = quint8((k >> (42 - 6 * i)) & 0x3F);
    }
}

void TCipher_1DES::DESBlock(const Schedule& S, quint8* Block, bool Decrypt) {
    const quint64 ip = Permute(qFromBigEndian<quint64>(Block), 64, IP, 64);
    quint32 l = quint32(ip >> 32), r = quint32(ip);
    for (int round = 0; round < 16; ++round) {
        // Both directions run the same rounds; deciphering only takes the round keys from 15 down
        // to 0.
        const quint32 next = l ^ Feistel(r, S.K[Decrypt ? 15 - round : round]);
        l = r;
        r = next;
    }
    // The halves are joined in swapped order, which cancels the swap of the last round. Without it
    // the same routine could not decipher its own output.
    const quint64 pre = (quint64(r) << 32) | l;
    // The final permutation is the inverse of the initial one.
    quint64 out = 0;
    for (int i = 0; i < 64; ++i) {
        // IP read backwards: bit i goes back to the place it was taken from. For i = 0 the table
        // holds 58, so the highest bit goes to bit 6.
        if ((pre >> (63 - i)) & 1) out |= quint64(1) << (64 - IP[i]);
    }
    qToBigEndian(out, Block);
}

// A shorter key is filled up with zero bytes to eight, and bytes after the eighth are not used.
void TCipher_1DES::SetupKey(const quint8* Key, int Size) {
    quint8 key[8] = {};
    if (Size > 0) std::memcpy(key, Key, size_t(qMin(Size, 8)));
    MakeSchedule(key, FKeys[0]);
    ZORWipe(key, sizeof(key));
}

void TCipher_1DES::WipeKey() { ZORWipe(FKeys, sizeof(FKeys)); }

void TCipher_1DES::Encode(quint8* Block) { DESBlock(FKeys[0], Block, false); }
void TCipher_1DES::Decode(quint8* Block) { DESBlock(FKeys[0], Block, true); }

// Three independent schedules from 24 bytes, with missing bytes taken as zero. A 16-byte key
// therefore gets an all-zero third part; its first part is not used again.
void TCipher_3DES::SetupKey(const quint8* Key, int Size) {
    quint8 key[24] = {};
    if (Size > 0) std::memcpy(key, Key, size_t(qMin(Size, 24)));
    for (int i = 0; i < 3; ++i) MakeSchedule(key + 8 * i, FKeys[i]);
    ZORWipe(key, sizeof(key));
}

// Encipher, decipher, encipher: with three equal keys the first two steps cancel and the result is
// that of single DES. Decode runs the steps in reverse order with each direction turned round.
void TCipher_3DES::Encode(quint8* Block) {
    DESBlock(FKeys[0], Block, false);
    DESBlock(FKeys[1], Block, true);
    DESBlock(FKeys[2], Block, false);
}

void TCipher_3DES::Decode(quint8* Block) {
    DESBlock(FKeys[2], Block, true);
    DESBlock(FKeys[1], Block, false);
    DESBlock(FKeys[0], Block, true);
}

namespace {

// Bytes 4-7 change places with bytes 8-11; bytes 12-23 stay where they are.
void Exchange(quint8* Block) {
    // Applying the exchange twice restores the block, so Decode can use it unchanged as its own
    // inverse.
    quint8 t[4];
    std::memcpy(t, Block + 4, 4);
    std::memcpy(Block + 4, Block + 8, 4);
    std::memcpy(Block + 8, t, 4);
}

}  // namespace

// Works on 24 bytes as three DES blocks, one key to each pass. Between the passes the exchange
// moves half of the first block into the second and back, so the caller must always hand over all
// 24 bytes.
void TCipher_3TDES::Encode(quint8* Block) {
    for (int i = 0; i < 3; ++i) DESBlock(FKeys[0], Block + 8 * i, false);
    Exchange(Block);
    for (int i = 0; i < 3; ++i) DESBlock(FKeys[1], Block + 8 * i, true);
    Exchange(Block);
    for (int i = 0; i < 3; ++i) DESBlock(FKeys[2], Block + 8 * i, false);
}

void TCipher_3TDES::Decode(quint8* Block) {
    for (int i = 0; i < 3; ++i) DESBlock(FKeys[2], Block + 8 * i, true);
    Exchange(Block);
    for (int i = 0; i < 3; ++i) DESBlock(FKeys[1], Block + 8 * i, false);
    Exchange(Block);
    for (int i = 0; i < 3; ++i) DESBlock(FKeys[0], Block + 8 * i, true);
}

// ---- Twofish ------------------------------------------------------------------------------------

namespace {

// The two fixed byte permutations, built from their four 4-bit tables each.
struct TwofishTables {
    quint8 Q[2][256];
    TwofishTables() {
        static const quint8 T[2][4][16] = {
            {{0x8, 0x1, 0x7, 0xD, 0x6, 0xF, 0x3, 0x2, 0x0, 0xB, 0x5, 0x9, 0xE, 0xC, 0xA, 0x4},
             {0xE, 0xC, 0xB, 0x8, 0x1, 0x2, 0x3, 0x5, 0xF, 0x4, 0xA, 0x6, 0x7, 0x0, 0x9, 0xD},
             {0xB, 0xA, 0x5, 0xE, 0x6, 0xD, 0x9, 0x0, 0xC, 0x8, 0xF, 0x3, 0x2, 0x4, 0x7, 0x1},
             {0xD, 0x7, 0xF, 0x4, 0x1, 0x2, 0x6, 0xE, 0x9, 0xB, 0x3, 0x0, 0x8, 0x5, 0xC, 0xA}},
            {{0x2, 0x8, 0xB, 0xD, 0xF, 0x7, 0x6, 0xE, 0x3, 0x1, 0x9, 0x4, 0x0, 0xA, 0xC, 0x5},
             {0x1, 0xE, 0x2, 0xB, 0x4, 0xC, 0x3, 0x7, 0x6, 0xD, 0xA, 0x5, 0xF, 0x9, 0x0, 0x8},
             {0x4, 0xC, 0x7, 0x5, 0x1, 0x6, 0x9, 0xA, 0x0, 0xE, 0xD, 0x8, 0x2, 0xB, 0x3, 0xF},
             {0xB, 0x9, 0x5, 0x1, 0xC, 0x3, 0xD, 0xE, 0x6, 0x4, 0x7, 0xF, 0x2, 0x0, 0x8, 0xA}}};
        // Rotates a 4-bit value one place to the right: 1 becomes 8. The mask removes what the
        // left shift pushes above bit 3.
        auto ror4 = [](int x) { return ((x >> 1) | (x << 3)) & 0xF; };
        for (int q = 0; q < 2; ++q) {
            for (int x = 0; x < 256; ++x) {
                // Two rounds of mixing and table lookup on the two halves of x. For q = 0 and x =
                // 0 the lookups give 8 and 0xE, then a3 = 6 and b3 = 0xF, which lead to 9 and 0xA,
                // so Q[0][0] is 0xA9.
                int a = x >> 4, b = x & 0xF;
                int a1 = a ^ b, b1 = (a ^ ror4(b) ^ (8 * a)) & 0xF;
                int a2 = T[q][0][a1], b2 = T[q][1][b1];
                int a3 = a2 ^ b2, b3 = (a2 ^ ror4(b2) ^ (8 * a2)) & 0xF;
                int a4 = T[q][2][a3], b4 = T[q][3][b3];
                Q[q][x] = quint8(16 * b4 + a4);
            }
        }
    }
};

const TwofishTables& Twofish() {
    static const TwofishTables t;
    return t;
}

const quint8 MDS[4][4] = {{0x01, 0xEF, 0x5B, 0x5B}, {0x5B, 0xEF, 0xEF, 0x01}, {0xEF, 0x5B, 0x01, 0xEF}, {0xEF, 0x01, 0xEF, 0x5B}};
const quint8 RS[4][8] = {{0x01, 0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E},
                         {0xA4, 0x56, 0x82, 0xF3, 0x1E, 0xC6, 0x68, 0xE5},
                         {0x02, 0xA1, 0xFC, 0xC1, 0x47, 0xAE, 0x3D, 0x19},
                         {0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E, 0x03}};

// Multiplies one matrix column by one byte and packs the four products into a word, row 0 lowest.
// XORing the words of the four columns gives the full matrix product, which is how H and G use it.
quint32 MDSColumn(int col, quint8 y) {
    quint32 z = 0;
    for (int row = 0; row < 4; ++row) z |= quint32(GFMul(MDS[row][col], y, 0x169)) << (8 * row);
    return z;
}

// The byte permutation of lane i (0..3) under the key words L[0..k-1], before the MDS matrix.
quint8 HByte(int i, quint8 y, const quint32* L, int k) {
    const auto& Q = Twofish().Q;
    // Reads byte i of key word w, so each lane sees only its own byte of the key words.
    auto lb = [&](int w) { return quint8(L[w] >> (8 * i)); };
    static const int Q4[4] = {1, 0, 0, 1}, Q3[4] = {1, 1, 0, 0};
    static const int QA[4] = {0, 1, 0, 1}, QB[4] = {0, 0, 1, 1}, QC[4] = {1, 0, 1, 0};
    // Longer keys add stages in front: k = 4 passes both lines, k = 3 only the second, and k = 2
    // goes straight to the common part. L must hold at least k words.
    if (k == 4) y = Q[Q4[i]][y] ^ lb(3);
    if (k >= 3) y = Q[Q3[i]][y] ^ lb(2);
    return Q[QC[i]][Q[QB[i]][Q[QA[i]][y] ^ lb(1)] ^ lb(0)];
}

quint32 H(quint32 X, const quint32* L, int k) {
    quint32 z = 0;
    for (int i = 0; i < 4; ++i) z ^= MDSColumn(i, HByte(i, quint8(X >> (8 * i)), L, k));
    return z;
}

}  // namespace

void TCipher_Twofish::SetupKey(const quint8* Key, int Size) {
    // The key is zero-padded to 16, 24 or 32 bytes and set up for that length.
    const int k = Size <= 16 ? 2 : Size <= 24 ? 3 : 4;
    quint8 key[32] = {};
    if (Size > 0) std::memcpy(key, Key, size_t(Size));
    quint32 me[4] = {}, mo[4] = {}, s[4] = {};
    for (int i = 0; i < k; ++i) {
        // Even key words go to me and odd ones to mo, read with the lowest byte first as the data
        // blocks are.
        me[i] = qFromLittleEndian<quint32>(key + 8 * i);
        mo[i] = qFromLittleEndian<quint32>(key + 8 * i + 4);
        quint32 w = 0;
        for (int row = 0; row < 4; ++row) {
            quint8 v = 0;
            for (int j = 0; j < 8; ++j) v ^= GFMul(RS[row][j], key[8 * i + j], 0x14D);
            w |= quint32(v) << (8 * row);
        }
        // The words for the S-boxes are stored in reverse: with k = 2 the first eight key bytes
        // give s[1] and the next eight s[0].
        s[k - 1 - i] = w;
    }
    constexpr quint32 rho = 0x01010101;
    for (int i = 0; i < 20; ++i) {
        // Multiplying by rho puts the same number into all four bytes, so the inputs to H run from
        // 0 to 39 in every lane. All sums wrap at 32 bits.
        const quint32 a = H(2 * i * rho, me, k);
        const quint32 b = ROL(H((2 * i + 1) * rho, mo, k), 8);
        FK[2 * i] = a + b;
        FK[2 * i + 1] = ROL(a + 2 * b, 9);
    }
    // The key-dependent part of each lane is worked out for all 256 bytes, which leaves G with
    // four lookups. FSBox thus holds key material, and WipeKey clears it along with FK.
    for (int lane = 0; lane < 4; ++lane)
        for (int x = 0; x < 256; ++x) FSBox[lane][x] = MDSColumn(lane, HByte(lane, quint8(x), s, k));
    ZORWipe(key, sizeof(key));
    ZORWipe(me, sizeof(me));
    ZORWipe(mo, sizeof(mo));
    ZORWipe(s, sizeof(s));
}

void TCipher_Twofish::WipeKey() {
    ZORWipe(FK, sizeof(FK));
    ZORWipe(FSBox, sizeof(FSBox));
}

quint32 TCipher_Twofish::G(quint32 x) const {
    return FSBox[0][x & 0xFF] ^ FSBox[1][(x >> 8) & 0xFF] ^ FSBox[2][(x >> 16) & 0xFF] ^ FSBox[3][x >> 24];
}

// FK is used in three parts: words 0-3 are XORed into the input, 4-7 into the output, and 8-39
// serve the rounds, two for each.
void TCipher_Twofish::Encode(quint8* Block) {
    quint32 r[4];
    for (int i = 0; i < 4; ++i) r[i] = qFromLittleEndian<quint32>(Block + 4 * i) ^ FK[i];
    for (int round = 0; round < 16; ++round) {
        const quint32 t0 = G(r[0]), t1 = G(ROL(r[1], 8));
        // The two words are rotated on different sides of the XOR: r[2] after it, r[3] before it.
        // Decode has to rotate the other way and on the opposite side.
        r[2] = ROR(r[2] ^ (t0 + t1 + FK[2 * round + 8]), 1);
        r[3] = ROL(r[3], 1) ^ (t0 + 2 * t1 + FK[2 * round + 9]);
        std::swap(r[0], r[2]);
        std::swap(r[1], r[3]);
    }
    // The index shifted by two cancels the swap made at the end of the last round.
    for (int i = 0; i < 4; ++i) qToLittleEndian<quint32>(r[(i + 2) & 3] ^ FK[i + 4], Block + 4 * i);
}

void TCipher_Twofish::Decode(quint8* Block) {
    quint32 r[4];
    for (int i = 0; i < 4; ++i) r[(i + 2) & 3] = qFromLittleEndian<quint32>(Block + 4 * i) ^ FK[i + 4];
    for (int round = 15; round >= 0; --round) {
        // The swap comes first here because Encode makes it last. It puts r[0] and r[1] back as
        // they were when G was computed, so the same t0 and t1 come out again.
        std::swap(r[0], r[2]);
        std::swap(r[1], r[3]);
        const quint32 t0 = G(r[0]), t1 = G(ROL(r[1], 8));
        r[2] = ROL(r[2], 1) ^ (t0 + t1 + FK[2 * round + 8]);
        r[3] = ROR(r[3] ^ (t0 + 2 * t1 + FK[2 * round + 9]), 1);
    }
    for (int i = 0; i < 4; ++i) qToLittleEndian<quint32>(r[i] ^ FK[i], Block + 4 * i);
}

// ---- Square -------------------------------------------------------------------------------------

namespace {

// The field is GF(2^8) modulo x^8+x^7+x^6+x^5+x^4+x^2+1. A block is a 4x4 byte matrix, row i
// being bytes 4i..4i+3. A round is theta (each row times c(x) = 2 + x + x^2 + 3x^3 modulo x^4+1),
// gamma (the S-box on every byte), pi (transposition) and the key addition; the cipher is theta^-1,
// the key addition of round key 0 and eight rounds. Applying theta to the first eight round keys
// lets a round run as theta(pi(gamma(.))) on state that is theta of the plain one, which four
// tables of 32-bit words do at once.
constexpr int SquarePoly = 0x1F5;

// gamma: the inverse in the field (0 stays 0), then the affine map that takes bit i to the byte
// listed here, plus 0xB1.
constexpr quint8 SquareAffine[8] = {0x7F, 0xDA, 0xBC, 0x78, 0xF0, 0x60, 0xC0, 0x80};
// The S-box value of 0, since the inverse of 0 is 0 and no affine byte is added.
constexpr quint8 SquareAffineConstant = 0xB1;
constexpr quint8 SquareTheta[4] = {0x02, 0x01, 0x01, 0x03};  // c(x), lowest coefficient first
constexpr quint8 SquareThetaInv[4] = {0x0E, 0x09, 0x0D, 0x0B};  // d(x): c(x) d(x) = 1 modulo x^4+1

struct SquareTables {
    quint8 S[256], Si[256];
    // T[k][a]: the row words that a byte a in row k adds to the row of its column after gamma,
    // pi and theta; Ti the same for the inverse round.
    quint32 T[4][256], Ti[4][256];

    SquareTables() {
        for (int x = 0; x < 256; ++x) {
            const quint8 inv = GFInverse(quint8(x), SquarePoly);
            quint8 s = SquareAffineConstant;
            for (int bit = 0; bit < 8; ++bit)
                if (inv & (1 << bit)) s ^= SquareAffine[bit];
            S[x] = s;
            Si[s] = quint8(x);
        }
        for (int k = 0; k < 4; ++k) {
            for (int a = 0; a < 256; ++a) {
                quint32 t = 0, ti = 0;
                for (int j = 0; j < 4; ++j) {
                    // The index counts round modulo 4, as the product is taken modulo x^4+1. For k
                    // = 1 and j = 0 it is -1 & 3 = 3, the factor 0x03.
                    t |= quint32(GFMul(SquareTheta[(j - k) & 3], S[a], SquarePoly)) << (8 * j);
                    ti |= quint32(GFMul(SquareThetaInv[(j - k) & 3], Si[a], SquarePoly)) << (8 * j);
                }
                T[k][a] = t;
                Ti[k][a] = ti;
            }
        }
    }
};

const SquareTables& Square() {
    static const SquareTables t;
    return t;
}

// Rows are read with the lowest byte first, so byte j here is also byte j of the row in memory.
inline quint8 RowByte(quint32 Row, int j) { return quint8(Row >> (8 * j)); }

// theta on one row.
quint32 SquareThetaRow(quint32 Row) {
    // Multiplies a row without the S-box. SetupKey needs this for the round keys, while the tables
    // combine it with gamma for the data.
    quint32 out = 0;
    for (int j = 0; j < 4; ++j) {
        quint8 b = 0;
        for (int k = 0; k < 4; ++k) b ^= GFMul(SquareTheta[(j - k) & 3], RowByte(Row, k), SquarePoly);
        out |= quint32(b) << (8 * j);
    }
    return out;
}

// Eight rounds of table steps, then gamma and pi alone and the last key; Key holds the nine round
// keys in the order the direction uses them.
void SquareRounds(quint8* Block, const quint32 (*Key)[4], const quint32 (*T)[256], const quint8* S) {
    quint32 r[4];
    for (int i = 0; i < 4; ++i) r[i] = qFromLittleEndian<quint32>(Block + 4 * i) ^ Key[0][i];
    // Seven rounds run on the tables. Row i of the result takes byte i from all four rows, which
    // performs the transposition, so the new rows are collected in n before r is replaced.
    for (int round = 1; round < 8; ++round) {
        quint32 n[4];
        for (int i = 0; i < 4; ++i)
            n[i] = T[0][RowByte(r[0], i)] ^ T[1][RowByte(r[1], i)] ^ T[2][RowByte(r[2], i)] ^
                   T[3][RowByte(r[3], i)] ^ Key[round][i];
        std::memcpy(r, n, sizeof(r));
    }
    // The eighth round uses the plain S-box, because theta is left out at the end; the last key is
    // stored without theta to match.
    for (int i = 0; i < 4; ++i) {
        quint32 out = 0;
        for (int j = 0; j < 4; ++j) out |= quint32(S[RowByte(r[j], i)]) << (8 * j);
        qToLittleEndian<quint32>(out ^ Key[8][i], Block + 4 * i);
    }
}

}  // namespace

void TCipher_Square::SetupKey(const quint8* Key, int Size) {
    quint8 key[16] = {};
    // Copies Size bytes into 16, so a longer size must not get here. A shorter key is filled up
    // with zeros.
    if (Size > 0) std::memcpy(key, Key, size_t(Size));
    quint32 k[9][4];
    for (int i = 0; i < 4; ++i) k[0][i] = qFromLittleEndian<quint32>(key + 4 * i);
    for (int t = 1; t <= 8; ++t) {
        // Row 0 takes row 3 rotated one byte to the left and the constant x^(t-1) in its first byte.
        k[t][0] = k[t - 1][0] ^ ROR(k[t - 1][3], 8) ^ (quint32(1) << (t - 1));
        // Each row uses the new row just above it, so the rows have to be computed in rising
        // order.
        for (int i = 1; i < 4; ++i) k[t][i] = k[t - 1][i] ^ k[t][i - 1];
    }
    for (int t = 0; t < 8; ++t)
        for (int i = 0; i < 4; ++i) FKeyE[t][i] = SquareThetaRow(k[t][i]);
    // Key 8 belongs to the round without theta and is taken over unchanged.
    std::memcpy(FKeyE[8], k[8], sizeof(k[8]));
    // The inverse rounds take the keys from the last to the first, the first with theta applied.
    for (int t = 0; t < 8; ++t) std::memcpy(FKeyD[t], k[8 - t], sizeof(k[0]));
    for (int i = 0; i < 4; ++i) FKeyD[8][i] = SquareThetaRow(k[0][i]);
    ZORWipe(key, sizeof(key));
    ZORWipe(k, sizeof(k));
}

void TCipher_Square::WipeKey() {
    ZORWipe(FKeyE, sizeof(FKeyE));
    ZORWipe(FKeyD, sizeof(FKeyD));
}

void TCipher_Square::Encode(quint8* Block) { SquareRounds(Block, FKeyE, Square().T, Square().S); }

// Deciphering is the same routine with the inverse tables and FKeyD, whose keys SetupKey has
// already put in reverse order.
void TCipher_Square::Decode(quint8* Block) { SquareRounds(Block, FKeyD, Square().Ti, Square().Si); }

// ---- registry -----------------------------------------------------------------------------------

namespace {

struct CipherEntry {
    QString ClassName;
    TCipherFactory Factory;
    QString Text;  // name=description
};

// A local static exists from the first call on, so a registration made while other static objects
// are being set up finds a ready lock.
std::mutex& RegistryLock() {
    static std::mutex lock;
    return lock;
}

// Must be called with RegistryLock held, also for reading, since a registration can move the
// entries in memory. The list starts with Rijndael.
std::vector<CipherEntry>& Registry() {
    static std::vector<CipherEntry> list{
        {QStringLiteral("TCipher_Rijndael"), [] { return std::unique_ptr<TCipher>(new TCipher_Rijndael); },
         QStringLiteral("Rijndael=")}};
    return list;
}

}  // namespace

void RegisterCipher(const QString& ClassName, TCipherFactory Factory, const QString& Name, const QString& Description) {
    QString name = Name.trimmed();
    if (name.isEmpty()) {
        // Without a name, one is taken from the class: "TCipher_Blowfish" loses its T and then
        // everything up to the first underscore, which leaves "Blowfish".
        name = ClassName.startsWith(QLatin1Char('T')) ? ClassName.mid(1) : ClassName;
        const qsizetype cut = name.indexOf(QLatin1Char('_'));
        if (cut >= 0) name = name.mid(cut + 1);
    }
    const QString text = name + QLatin1Char('=') + Description;
    std::lock_guard<std::mutex> guard(RegistryLock());
    for (CipherEntry& e : Registry()) {
        // A class registered again replaces its entry in place and keeps its position. The
        // comparison is case-sensitive, unlike the search by name.
        if (e.ClassName == ClassName) {
            e.Factory = Factory;
            e.Text = text;
            return;
        }
    }
    Registry().push_back({ClassName, Factory, text});
}

QStringList CipherList() {
    std::lock_guard<std::mutex> guard(RegistryLock());
    QStringList out;
    for (const CipherEntry& e : Registry()) out << e.Text;
    return out;
}

std::unique_ptr<TCipher> CreateRegisteredCipher(const QString& Name) {
    std::lock_guard<std::mutex> guard(RegistryLock());
    for (const CipherEntry& e : Registry()) {
        // Compares only the part before the first equals sign. If two classes share a name, the
        // earlier entry wins. The factory runs while the lock is held, so it must not call the
        // registry itself.
        if (e.Text.section(QLatin1Char('='), 0, 0).compare(Name, Qt::CaseInsensitive) == 0) return e.Factory();
    }
    // An unknown name gives null and no exception, so callers have to test the result.
    return nullptr;
}
