/*
 * Checks the hashes, block ciphers, page encryption and cipher registry against published vectors,
 * outside implementations and their own inverse. The vectors settle single blocks and digests;
 * round trips and peers cover chaining, partial last blocks and unusual key lengths. A cipher
 * object keeps state between calls: Init or InitKey sets the key and the starting vector, coding a
 * buffer moves the chaining register on, and Done sets the register back. Tests therefore call
 * Done wherever a new message begins. The outside results come from Python and from a peer program
 * for Square, and a peer that does not run is a failure, not a skip.
 */
#include "dbengine/codecs/ZORCipher.h"
#include "dbengine/codecs/ZORHash.h"
#include "dbengine/codecs/ZORSecurity.h"

#include <gtest/gtest.h>

#include "CodecTestData.h"
#include "support/ReferenceScript.h"

#include <QByteArray>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace cipher_test {

namespace {

QByteArray Hex(const char* text) { return QByteArray::fromHex(text); }

using codectest::Random;
using kvtest::SystemPython;

// Runs a Python snippet with Input on its standard input; empty when Python fails.
QByteArray RunPython(const QString& Script, const QByteArray& Input, QString* Error = nullptr) {
    QProcess p;
    p.start(SystemPython(), {QStringLiteral("-c"), Script});
    if (!p.waitForStarted(10000)) return {};
    p.write(Input);
    // Closing the input gives the script its end of file; one that reads its input to the end
    // would otherwise wait without finishing.
    p.closeWriteChannel();
    p.waitForFinished(60000);
    // Taken before the exit code is looked at, so the caller has Python's own message when the
    // result is empty. A failed start returns earlier and leaves Error as it was.
    if (Error) *Error = QString::fromUtf8(p.readAllStandardError());
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return {};
    return p.readAllStandardOutput();
}

// ---- hashes -------------------------------------------------------------------------------------

struct HashCase {
    TZORHashKind Kind;
    const char* Input;
    // Lowercase hex, because it is compared as text with what toHex writes.
    const char* Digest;
};

// MD4: RFC 1320, appendix A.5. RIPEMD-128 and RIPEMD-256: the test values published with the
// algorithms by their designers (Dobbertin, Bosselaers, Preneel).
const HashCase HashVectors[] = {
    {TZORHashKind::MD4, "", "31d6cfe0d16ae931b73c59d7e0c089c0"},
    {TZORHashKind::MD4, "a", "bde52cb31de33e46245e05fbdbd6fb24"},
    {TZORHashKind::MD4, "abc", "a448017aaf21d8525fc10ae87aa6729d"},
    {TZORHashKind::MD4, "message digest", "d9130a8164549fe818874806e1c7014b"},
    {TZORHashKind::MD4, "abcdefghijklmnopqrstuvwxyz", "d79e1c308aa5bbcdeea8ed63df412da9"},
    {TZORHashKind::MD4, "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "e33b4ddc9c38f2199c3e7b164fcc0536"},
    {TZORHashKind::RipeMD128, "", "cdf26213a150dc3ecb610f18f6b38b46"},
    {TZORHashKind::RipeMD128, "a", "86be7afa339d0fc7cfc785e72f578d33"},
    {TZORHashKind::RipeMD128, "abc", "c14a12199c66e4ba84636b0f69144c77"},
    {TZORHashKind::RipeMD128, "message digest", "9e327b3d6e523062afc1132d7df9d1b8"},
    {TZORHashKind::RipeMD128, "abcdefghijklmnopqrstuvwxyz", "fd2aa607f71dc8f510714922b371834e"},
    {TZORHashKind::RipeMD128, "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "3f45ef194732c2dbb2c4a2c769795fa3"},
    {TZORHashKind::RipeMD256, "", "02ba4c4e5f8ecd1877fc52d64d30e37a2d9774fb1e5d026380ae0168e3c5522d"},
    {TZORHashKind::RipeMD256, "a", "f9333e45d857f5d90a91bab70a1eba0cfb1be4b0783c9acfcd883a9134692925"},
    {TZORHashKind::RipeMD256, "abc", "afbd6e228b9d8cbbcef5ca2d03e6dba10ac0bc7dcbe4680e1e42d2e975459b65"},
    {TZORHashKind::RipeMD256, "message digest", "87e971759a1ce47a514d5c914c392c9018c7c46bc14465554afcdf54a5070c0e"},
    {TZORHashKind::RipeMD256, "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "06fdcc7a409548aaf91368c06a6275b553e3f099bf0ea4edfd6778df89a890dd"},
};

TEST(KeyHashTest, PublishedVectors) {
    for (const HashCase& c : HashVectors) {
        auto h = ZORMakeHash(c.Kind);
        // Init, Calc and Done have to run in this order before the digest is read.
        h->Init();
        // The length leaves out the terminating zero, so the empty string is hashed as zero bytes.
        h->Calc(c.Input, qint64(qstrlen(c.Input)));
        h->Done();
        EXPECT_EQ(h->Digest().toHex(), QByteArray(c.Digest)) << int(c.Kind) << " \"" << c.Input << '"';
    }
}

TEST(KeyHashTest, FeedingInPiecesGivesTheSameDigest) {
    const QByteArray data = Random(300, 7);
    for (auto kind : {TZORHashKind::MD4, TZORHashKind::RipeMD128, TZORHashKind::RipeMD256}) {
        auto whole = ZORMakeHash(kind);
        // The lengths surround the 64-byte block. Padding takes one marker byte and eight length
        // bytes, so 55 still fits one block (55 + 9 = 64) while 56 needs a second; 119 and 120 do
        // the same for two blocks.
        for (int len : {0, 55, 56, 63, 64, 65, 119, 120, 300}) {
            // One object serves all lengths, so Init must also clear what the previous digest left
            // behind. The object fed in pieces is new each time.
            whole->Init();
            whole->Calc(data.constData(), len);
            whole->Done();
            auto pieces = ZORMakeHash(kind);
            pieces->Init();
            // Seven does not divide 64, so pieces cross block borders. For length 55 this gives
            // seven pieces of 7 and one of 6; for length 0 Calc is not called at all.
            for (int pos = 0; pos < len; pos += 7) pieces->Calc(data.constData() + pos, qMin(7, len - pos));
            pieces->Done();
            EXPECT_EQ(pieces->Digest(), whole->Digest()) << int(kind) << " length " << len;
        }
    }
}

TEST(KeyHashTest, Sha256AndPbkdf2) {
    // FIPS 180-2, appendix B.1; RFC 7914, section 11.
    EXPECT_EQ(ZORSHA256("abc").toHex(), QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    // The 64 bytes are two SHA-256 outputs, so the block counter inside the derivation is covered
    // as well.
    EXPECT_EQ(ZORPBKDF2_SHA256("passwd", "salt", 1, 64).toHex(),
              QByteArray("55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
                         "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"));
    // A password longer than the HMAC block is hashed first; Python's hashlib agrees.
    const QByteArray longPassword(100, 'p');
    // Forty bytes are one whole 32-byte output and 8 bytes of the next, which tests the cut in the
    // last one. The high iteration count tests the repeated step that the vector above, with one
    // iteration, does not reach.
    const QByteArray peer = RunPython(
        QStringLiteral("import hashlib,sys; print(hashlib.pbkdf2_hmac('sha256', b'p'*100, b'NaCl', 1000, 40).hex())"), {});
    if (peer.isEmpty()) FAIL() << "python3 did not run (it is in deps/debian-packages.txt)";
    // Python's print ends with a newline, hence the trim.
    EXPECT_EQ(ZORPBKDF2_SHA256(longPassword, "NaCl", 1000, 40).toHex(), peer.trimmed());
}

// ---- block ciphers ------------------------------------------------------------------------------

struct CipherCase {
    // A factory and not an object, so each use starts with a fresh cipher and no key or chaining
    // state from an earlier case.
    std::function<std::unique_ptr<TCipher>()> Make;
    const char* Key;
    const char* Plain;
    const char* Cipher;
    const char* Source;
};

// Hides the concrete class behind the base pointer, so that tables and loops can hold different
// ciphers side by side.
template <class C>
std::function<std::unique_ptr<TCipher>()> Maker() {
    return [] { return std::make_unique<C>(); };
}

const std::vector<CipherCase>& CipherVectors() {
    // Built at the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const std::vector<CipherCase> cases = {
        {Maker<TCipher_Rijndael>(), "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
         "69c4e0d86a7b0430d8cdb78070b4c55a", "FIPS-197 C.1"},
        {Maker<TCipher_Rijndael>(), "000102030405060708090a0b0c0d0e0f1011121314151617",
         "00112233445566778899aabbccddeeff", "dda97ca4864cdfe06eaf70a0ec0d7191", "FIPS-197 C.2"},
        {Maker<TCipher_Rijndael>(), "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
         "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089", "FIPS-197 C.3"},
        {Maker<TCipher_1DES>(), "133457799bbcdff1", "0123456789abcdef", "85e813540f0ab405",
         "the worked example of the DES standard's tutorial literature (Grabbe)"},
        {Maker<TCipher_1DES>(), "0123456789abcdef", "4e6f772069732074", "3fa40e8a984d4815",
         "FIPS 81, appendix B (\"Now is t\")"},
        {Maker<TCipher_3DES>(), "0123456789abcdef23456789abcdef01456789abcdef0123", "5468652071756663",
         "a826fd8ce53b855f", "NIST SP 800-67 rev. 1, example B.1, first block"},
        {Maker<TCipher_Blowfish>(), "0000000000000000", "0000000000000000", "4ef997456198dd78",
         "Schneier's Blowfish test vectors"},
        {Maker<TCipher_Blowfish>(), "ffffffffffffffff", "ffffffffffffffff", "51866fd5b85ecb8a",
         "Schneier's Blowfish test vectors"},
        {Maker<TCipher_Blowfish>(), "0123456789abcdef", "1111111111111111", "61f9c3802281b096",
         "Schneier's Blowfish test vectors"},
        {Maker<TCipher_Twofish>(), "00000000000000000000000000000000", "00000000000000000000000000000000",
         "9f589f5cf6122c32b6bfec2f2ae8c35a", "Twofish paper, appendix (128-bit key)"},
        {Maker<TCipher_Twofish>(), "0123456789abcdeffedcba98765432100011223344556677",
         "00000000000000000000000000000000", "cfd1d2e5a9be9cdf501f13b892bd2248", "Twofish paper (192-bit key)"},
        {Maker<TCipher_Twofish>(), "0123456789abcdeffedcba987654321000112233445566778899aabbccddeeff",
         "00000000000000000000000000000000", "37527be0052334b89f0cfccae87cfa20", "Twofish paper (256-bit key)"},
    };
    return cases;
}

TEST(BlockCipherTest, PublishedSingleBlockVectors) {
    for (const CipherCase& c : CipherVectors()) {
        auto cipher = c.Make();
        const QByteArray key = Hex(c.Key);
        cipher->Init(key.constData(), int(key.size()), nullptr);
        QByteArray block = Hex(c.Plain);
        // Encode works in place on one block of BufSize bytes, so a vector of the wrong length
        // must stop the test before memory past the buffer is touched.
        ASSERT_EQ(block.size(), cipher->BufSize()) << c.Source;
        cipher->Encode(reinterpret_cast<quint8*>(block.data()));
        EXPECT_EQ(block.toHex(), QByteArray(c.Cipher)) << cipher->ClassName().toStdString() << ": " << c.Source;
        // Deciphers the block just produced, so the same key setup has to serve both directions.
        cipher->Decode(reinterpret_cast<quint8*>(block.data()));
        EXPECT_EQ(block.toHex(), QByteArray(c.Plain)) << cipher->ClassName().toStdString() << ": " << c.Source;
    }
}

// Triple DES on wide blocks and Square have no entry in the vector table above; through this list
// the round-trip and chaining tests reach them too.
std::vector<std::function<std::unique_ptr<TCipher>()>> AllCiphers() {
    return {Maker<TCipher_Rijndael>(), Maker<TCipher_Blowfish>(), Maker<TCipher_1DES>(), Maker<TCipher_3DES>(),
            Maker<TCipher_3TDES>(),    Maker<TCipher_Twofish>(),  Maker<TCipher_Square>()};
}

TEST(BlockCipherTest, RijndaelRoundsFollowTheKeyLength) {
    const QByteArray key(32, 'k');
    // A key length between the standard ones counts as the next larger: 20 bytes get the 12 rounds
    // of a 24-byte key, 25 bytes the 14 of a 32-byte key. An empty key gets 10. The buffer holds
    // 32 bytes, so no size listed reads past it.
    for (auto [size, rounds] : {std::pair{16, 10}, {20, 12}, {24, 12}, {25, 14}, {32, 14}, {0, 10}}) {
        TCipher_Rijndael c;
        c.Init(key.constData(), size, nullptr);
        EXPECT_EQ(c.Rounds(), rounds) << size;
    }
}

TEST(BlockCipherTest, EveryModeRoundTripsEveryLengthUpTo100) {
    const QByteArray data = Random(100, 11);
    // Long enough for the largest block used here, the 24 bytes of TCipher_3TDES.
    const QByteArray iv = Random(32, 12);
    for (const auto& make : AllCiphers()) {
        // ECB is left out because it refuses partial blocks, and the MAC modes because they write
        // no output to decipher.
        for (TCipherMode mode : {cmCTS, cmCBC, cmCFB, cmOFB}) {
            auto enc = make();
            auto dec = make();
            enc->SetMode(mode);
            dec->SetMode(mode);
            enc->InitKey("secret", iv.constData());
            dec->InitKey("secret", iv.constData());
            // One pair of ciphers handles all 101 lengths, so the Done calls after each buffer are
            // what make every length a message of its own.
            for (int len = 0; len <= 100; ++len) {
                QByteArray buf = data.left(len);
                enc->EncodeBuffer(buf.constData(), buf.data(), len);
                enc->Done();
                // Below one block the coded bytes are not required to differ: zero bytes cannot,
                // and a single byte may match by chance.
                if (len >= enc->BufSize()) {
                    EXPECT_NE(buf, data.left(len));
                }
                // Source and destination are the same memory here and in the encoding above, so
                // coding in place is part of what is tested.
                dec->DecodeBuffer(buf.constData(), buf.data(), len);
                dec->Done();
                ASSERT_EQ(buf, data.left(len)) << enc->ClassName().toStdString() << " mode " << int(mode) << " length " << len;
            }
        }
    }
}

TEST(BlockCipherTest, ChainingCarriesOverUntilDone) {
    const QByteArray data = Random(4100, 3);
    for (const auto& make : AllCiphers()) {
        auto c = make();
        // No mode is set, so this checks the mode a new cipher starts with, with a null starting
        // vector.
        c->InitKey("pw", nullptr);
        const int b = c->BufSize();
        QByteArray whole = data.left(2 * b);
        c->EncodeBuffer(whole.constData(), whole.data(), whole.size());
        c->Done();
        QByteArray split = data.left(2 * b);
        // Two calls of one block each, with no Done between them, must match one call of two
        // blocks. That holds only if the register is carried from the first call to the second.
        c->EncodeBuffer(split.constData(), split.data(), b);
        c->EncodeBuffer(split.constData() + b, split.data() + b, b);
        EXPECT_EQ(split, whole) << c->ClassName().toStdString();
        c->Done();
        // After Done the next message starts from the vector again.
        QByteArray again = data.left(2 * b);
        c->EncodeBuffer(again.constData(), again.data(), again.size());
        EXPECT_EQ(again, whole) << c->ClassName().toStdString();
    }
}

TEST(BlockCipherTest, MacModesWriteNothingAndEndInTheRegister) {
    const QByteArray data = Random(50, 5);
    TCipher_Rijndael c;
    c.InitKey("mac", nullptr);
    for (TCipherMode mode : {cmCTSMAC, cmCBCMAC, cmCFBMAC}) {
        c.SetMode(mode);
        // The previous mode left the register moved on; this starts the new mode from the vector.
        c.Done();
        // Filled with a known letter so that a single written byte would show.
        QByteArray out(50, 'x');
        c.EncodeBuffer(data.constData(), out.data(), data.size());
        EXPECT_EQ(out, QByteArray(50, 'x')) << int(mode);
        // The result of a MAC mode is read from the register, since the output buffer stays as it
        // was.
        const QByteArray mac = c.Feedback();
        EXPECT_NE(mac, c.Vector());
        QByteArray changed = data;
        // Flips one bit in byte 40, which lies in the third 16-byte block. The 2 bytes after the
        // last whole block also follow it, so the change has to carry through to the final
        // register.
        changed[40] = char(changed[40] ^ 1);
        c.Done();
        c.EncodeBuffer(changed.constData(), out.data(), changed.size());
        EXPECT_NE(c.Feedback(), mac) << int(mode);
    }
}

TEST(BlockCipherTest, EcbRefusesAPartialBlock) {
    TCipher_Rijndael c;
    c.InitKey("k", nullptr);
    c.SetMode(cmECB);
    QByteArray buf = Random(20, 1);
    // Twenty bytes are one 16-byte block and a remainder of 4, for which ECB has no rule.
    EXPECT_THROW(c.EncodeBuffer(buf.constData(), buf.data(), 20), ECipherException);
    QByteArray whole = Random(32, 1), copy = whole;
    // The same object is used after the exception, so a refused call must leave it able to code
    // two whole blocks and decode them again.
    c.EncodeBuffer(whole.constData(), whole.data(), 32);
    c.DecodeBuffer(whole.constData(), whole.data(), 32);
    EXPECT_EQ(whole, copy);
}

TEST(BlockCipherTest, UseWithoutKeyRaisesCode3) {
    TCipher_Twofish c;
    QByteArray buf(16, 0);
    try {
        c.EncodeBuffer(buf.constData(), buf.data(), 16);
        // Reached when the call returns normally; without it a cipher that accepted the missing
        // key would pass.
        FAIL() << "no exception";
    } catch (const ECipherException& e) {
        EXPECT_EQ(e.ErrorCode, 3);
        // The message begins with the name of the concrete class, so it depends on which cipher
        // was used.
        EXPECT_EQ(e.Message(), QStringLiteral("TCipher_Twofish is not initialized call Init() or InitKey() before."));
    }
    c.InitKey("x", nullptr);
    // After Protect a cipher that had a key behaves as one without, checked here through decoding
    // where the case above used encoding.
    c.Protect();
    EXPECT_THROW(c.DecodeBuffer(buf.constData(), buf.data(), 16), ECipherException);
}

TEST(BlockCipherTest, TripleDesOnWideBlocksKeepsTheLastPartApart) {
    TCipher_3TDES c;
    c.InitKey("triple", nullptr);
    const QByteArray plain = Random(24, 9);
    QByteArray a = plain, b = plain;
    // XOR with a value other than zero changes each of the bytes 16 to 23, the last 8 of the
    // 24-byte block.
    for (int i = 16; i < 24; ++i) b[i] = char(b[i] ^ 0x5A);
    c.Encode(reinterpret_cast<quint8*>(a.data()));
    c.Encode(reinterpret_cast<quint8*>(b.data()));
    // The first 16 bytes of output do not depend on the last 8 of input, so they must be equal
    // although the blocks differ.
    EXPECT_EQ(a.left(16), b.left(16));
    EXPECT_NE(a.mid(16), b.mid(16));
    // A fresh cipher with the same password deciphers it.
    TCipher_3TDES d;
    d.InitKey("triple", nullptr);
    d.Decode(reinterpret_cast<quint8*>(a.data()));
    EXPECT_EQ(a, plain);
}

TEST(BlockCipherTest, KeyFromPasswordLeavesNoPlainDigest) {
    TCipher_Rijndael c;
    c.InitKey("password", nullptr);
    EXPECT_TRUE(c.HasHashKey());
    auto h = ZORMakeHash(TZORHashKind::RipeMD256);
    h->Init();
    h->Calc("password", 8);
    h->Done();
    // Once the key is set, the cipher's hash object must no longer show the digest of the
    // password.
    EXPECT_NE(c.Hash().Digest(), h->Digest());
    // The key is the digest: a cipher keyed with the digest bytes codes the same.
    TCipher_Rijndael direct;
    // RIPEMD-256 gives 32 bytes, all of which serve as the key. If InitKey used another hash or a
    // shorter part, the two outputs below would differ.
    direct.Init(h->DigestKey(), 32, nullptr);
    // Forty bytes are two whole blocks and a tail of 8, so the comparison covers the handling of a
    // partial block as well.
    QByteArray x = Random(40, 2), y = x;
    c.EncodeBuffer(x.constData(), x.data(), x.size());
    direct.EncodeBuffer(y.constData(), y.data(), y.size());
    EXPECT_EQ(x, y);
}

// CBC over whole blocks is the standard mode, so Python's cryptography package (built on OpenSSL)
// must give the same bytes for the ciphers it knows.
TEST(BlockCipherTest, CbcAgreesWithPeer) {
    struct PeerCase {
        std::function<std::unique_ptr<TCipher>()> Make;
        int KeySize;
        // A Python expression that takes the place of %1 in the script, where the variable key is
        // already defined.
        const char* Algorithm;
    };
    const PeerCase cases[] = {{Maker<TCipher_Rijndael>(), 16, "algorithms.AES(key)"},
                              {Maker<TCipher_Rijndael>(), 32, "algorithms.AES(key)"},
                              {Maker<TCipher_3DES>(), 24, "algorithms.TripleDES(key)"},
                              {Maker<TCipher_Blowfish>(), 16, "Blowfish(key)"}};
    // The script reads one byte for the key length, one for the vector length, then key, vector
    // and data without separators. Blowfish is looked up in two places because its module depends
    // on the installed package version.
    const QString script = QStringLiteral(
        "import sys, warnings\n"
        "warnings.simplefilter('ignore')\n"
        "from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes\n"
        "try:\n"
        "    from cryptography.hazmat.decrepit.ciphers.algorithms import Blowfish\n"
        "except ImportError:\n"
        "    Blowfish = algorithms.Blowfish\n"
        "d = sys.stdin.buffer.read()\n"
        "kl, bl = d[0], d[1]\n"
        "key, iv, data = d[2:2+kl], d[2+kl:2+kl+bl], d[2+kl+bl:]\n"
        "e = Cipher(%1, modes.CBC(iv)).encryptor()\n"
        "sys.stdout.write((e.update(data) + e.finalize()).hex())\n");
    for (const PeerCase& pc : cases) {
        auto c = pc.Make();
        const QByteArray key = Random(pc.KeySize, 21), iv = Random(c->BufSize(), 22);
        // Forty whole blocks, since the script adds no padding and CBC there would reject a
        // partial one.
        const QByteArray data = Random(c->BufSize() * 40, 23);
        c->SetMode(cmCBC);
        c->Init(key.constData(), int(key.size()), iv.constData());
        QByteArray mine = data;
        c->EncodeBuffer(mine.constData(), mine.data(), mine.size());
        QByteArray input;
        // One byte is enough for each length: the longest key has 32 bytes and the longest vector
        // 16. The order must match the slicing in the script.
        input += char(key.size());
        input += char(iv.size());
        input += key + iv + data;
        QString error;
        const QByteArray peer = RunPython(script.arg(QString::fromLatin1(pc.Algorithm)), input, &error);
        if (peer.isEmpty()) FAIL() << "python3-cryptography did not run (it is in deps/debian-packages.txt): " << error.toStdString();
        // The script writes without a newline, so its output is compared as it comes.
        EXPECT_EQ(mine.toHex(), peer) << c->ClassName().toStdString() << " key " << pc.KeySize;
    }
}

// Square has no standard vectors to hand, so an outside library's Square (in a peer program built
// for this test) codes the same random keys, vectors and data in every mode; block tails, the
// engine's own chaining and keys shorter or longer than 16 bytes included.
TEST(BlockCipherTest, SquareAgreesWithPeerInEveryMode) {
    struct Case {
        TCipherMode Mode;
        bool Encode;
        QByteArray Key, IV, Data;
    };
    std::vector<Case> cases;
    // Raised before each use, so every key, vector and data block gets a seed of its own and the
    // cases stay the same from run to run.
    quint32 seed = 100;
    for (TCipherMode mode : {cmCTS, cmCBC, cmCFB, cmOFB, cmECB, cmCTSMAC, cmCBCMAC, cmCFBMAC}) {
        for (bool encode : {true, false}) {
            // Sixteen stands twice to try a second random key of full length. The others cover an
            // empty key, a short one and one that is too long.
            for (int keyLength : {0, 5, 16, 16, 21}) {
                for (int length : {0, 1, 15, 16, 17, 48, 100}) {
                    // ECB keeps only the lengths 0, 16 and 48. That makes 490 cases for the seven
                    // other modes and 30 for ECB, 520 in all.
                    if (mode == cmECB && length % 16 != 0) continue;
                    cases.push_back({mode, encode, Random(keyLength, ++seed), Random(16, ++seed), Random(length, ++seed)});
                }
            }
        }
    }
    // An empty value is sent as a dash, because the fields of a line are separated by spaces and
    // an empty one would be lost. The same function writes the expected side, so an empty result
    // is a dash there too.
    auto hex = [](const QByteArray& b) { return b.isEmpty() ? QByteArray("-") : b.toHex(); };
    QByteArray input;
    for (const Case& c : cases)
        input += QByteArray::number(int(c.Mode)) + (c.Encode ? " e " : " d ") + hex(c.Key) + ' ' + hex(c.IV) + ' ' +
                 hex(c.Data) + '\n';

    QProcess peer;
    peer.start(QStringLiteral(KV_SQUARE_PEER), {});
    ASSERT_TRUE(peer.waitForStarted(10000)) << "the Square peer (built with the tests) did not start";
    peer.write(input);
    // Ends the peer's input, so that it can tell that no more cases follow.
    peer.closeWriteChannel();
    ASSERT_TRUE(peer.waitForFinished(60000));
    ASSERT_EQ(peer.exitCode(), 0) << peer.readAllStandardError().toStdString();
    const QList<QByteArray> answers = peer.readAllStandardOutput().split('\n');
    // At least as many and not exactly as many, because splitting after a final newline leaves one
    // empty element at the end.
    ASSERT_GE(answers.size(), qsizetype(cases.size()));

    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        TCipher_Square cipher;
        // The mode is set before the key and vector, and a new cipher is made for each case, so no
        // register state passes between cases.
        cipher.SetMode(c.Mode);
        cipher.Init(c.Key.constData(), int(c.Key.size()), c.IV.constData());
        QByteArray mine = c.Data;
        if (c.Encode) {
            cipher.EncodeBuffer(mine.constData(), mine.data(), mine.size());
        } else {
            cipher.DecodeBuffer(mine.constData(), mine.data(), mine.size());
        }
        // An answer line holds the coded data, a space and the chaining register. The register is
        // what makes the MAC cases meaningful, as their data comes back unchanged.
        EXPECT_EQ(hex(mine) + ' ' + cipher.Feedback().toHex(), answers[qsizetype(i)])
            << "mode " << int(c.Mode) << (c.Encode ? " encode" : " decode") << ", key length " << c.Key.size()
            << ", data length " << c.Data.size();
    }
}

// ---- page cipher --------------------------------------------------------------------------------

TEST(PageCryptoTest, PagesRoundTripAndDifferByNumberAndSalt) {
    // The size is no multiple of 16 (253 blocks and 8 bytes), so ciphers with 16-byte blocks also
    // meet a partial block at the end of the page.
    const QByteArray page = Random(4056, 31);
    for (int a = 0; a < ZORCryptoAlgorithmCount; ++a) {
        const auto alg = TZORCryptoAlgorithm(a);
        if (!ZORCryptoAlgorithmAvailable(alg)) continue;
        TZORPageCrypto crypto(alg, "pass word", "0123456789abcdef");
        QByteArray p1 = page, p2 = page;
        ASSERT_TRUE(crypto.EncryptBuffer(p1.data(), p1.size(), 1));
        ASSERT_TRUE(crypto.EncryptBuffer(p2.data(), p2.size(), 2));
        EXPECT_NE(p1, page) << a;
        // Comparing the first 8 bytes shows that the page number acts from the very start; equal
        // pages would otherwise be recognisable by their beginning.
        EXPECT_NE(p1.left(8), p2.left(8)) << "same start on two pages, algorithm " << a;
        // The salt differs in the case of its last letter alone, which must be enough to change
        // the start of the page.
        TZORPageCrypto otherSalt(alg, "pass word", "0123456789abcdeF");
        QByteArray p3 = page;
        otherSalt.EncryptBuffer(p3.data(), p3.size(), 1);
        EXPECT_NE(p1.left(8), p3.left(8)) << a;
        // Only the page number used for encrypting brings the page back, so p1 is read as page 1.
        ASSERT_TRUE(crypto.DecryptBuffer(p1.data(), p1.size(), 1));
        EXPECT_EQ(p1, page) << a;
    }
}

TEST(PageCryptoTest, AlgorithmNames) {
    EXPECT_EQ(ZORCryptoAlgorithmName(craRijndael_128), QStringLiteral("Rijndael_128"));
    EXPECT_EQ(ZORCryptoAlgorithmName(craDES_Triple), QStringLiteral("DES_Triple"));
    EXPECT_EQ(ZORCryptoAlgorithmName(craSquare), QStringLiteral("Square"));
    // Each algorithm must be available, so while this holds the page test above skips none of
    // them.
    for (int a = 0; a < ZORCryptoAlgorithmCount; ++a) EXPECT_TRUE(ZORCryptoAlgorithmAvailable(TZORCryptoAlgorithm(a))) << a;
    EXPECT_EQ(ZORCreateCipher(craSquare)->ClassName(), QStringLiteral("TCipher_Square"));
}

}  // namespace

namespace {

TEST(CipherRegistryTest, StartsWithRijndaelAndDerivesNames) {
    EXPECT_TRUE(CipherList().contains(QStringLiteral("Rijndael=")));
    // Asserted first because the next line calls a method on the result without checking it.
    ASSERT_NE(CreateRegisteredCipher(QStringLiteral("Rijndael")), nullptr);
    EXPECT_EQ(CreateRegisteredCipher(QStringLiteral("Rijndael"))->ClassName(), QStringLiteral("TCipher_Rijndael"));
    // With no short name given, the entry is named by dropping the TCipher_ prefix, and its
    // description after the equals sign is empty.
    RegisterCipher(QStringLiteral("TCipher_Twofish"), [] { return std::unique_ptr<TCipher>(new TCipher_Twofish); });
    EXPECT_TRUE(CipherList().contains(QStringLiteral("Twofish=")));
    // Registering the same class name again replaces its entry: the list then shows TF with its
    // description, and the derived name Twofish is gone.
    RegisterCipher(QStringLiteral("TCipher_Twofish"), [] { return std::unique_ptr<TCipher>(new TCipher_Twofish); },
                   QStringLiteral("TF"), QStringLiteral("128-bit blocks"));
    EXPECT_TRUE(CipherList().contains(QStringLiteral("TF=128-bit blocks")));
    EXPECT_FALSE(CipherList().contains(QStringLiteral("Twofish=")));
    EXPECT_EQ(CreateRegisteredCipher(QStringLiteral("TF"))->BufSize(), 16);
    // An unknown name gives null and no exception, so callers have to test the pointer.
    EXPECT_EQ(CreateRegisteredCipher(QStringLiteral("Serpent")), nullptr);
}

}  // namespace

}  // namespace cipher_test
