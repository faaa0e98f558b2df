#pragma once

// Page encryption of a database: the algorithm choices, the password record the database passes
// down, and the keyed page cipher.
//
// A database's key is derived once, when it is created or opened, from the password and a random
// salt kept in the file's crypto header, by PBKDF2-HMAC-SHA256 with ZORKeyDerivationRounds rounds;
// the derived key length is that of the algorithm choice (16 or 32 bytes; 8 for single DES). Each
// buffer (a page's data, the password check block) is enciphered on its own in cmCTS mode, starting
// from a vector made from the salt and the buffer's number, so no two pages share a keystream start.

#include "dbengine/codecs/ZORCipher.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <memory>
#include <utility>

enum TZORCryptoAlgorithm : quint8 {
    craRijndael_128,
    craRijndael_256,
    craDES_Single,
    craDES_Triple,
    craBlowfish,
    craTwofish_128,
    craTwofish_256,
    craSquare
};
inline constexpr int ZORCryptoAlgorithmCount = 8;

// Lets go of one holder's share of a secret's bytes. The bytes are shared between the holders of
// one password (copies share until written to); the last one to let go overwrites them before they
// go back to the heap. Overwriting through a shared array would copy the secret first and leave
// the shared bytes as they were.
void ZORWipeSecret(QByteArray& Secret);

// A password as the engine passes it on: every copy shares the one buffer, and the last copy to
// go wipes it.
struct TZORPassword {
    TZORPassword() = default;
    TZORPassword(QByteArray Password, TZORCryptoAlgorithm CryptoAlgorithm = craRijndael_128)
        : FPassword(std::move(Password)), FCryptoAlgorithm(CryptoAlgorithm) {}
    TZORPassword(const TZORPassword&) = default;
    TZORPassword& operator=(const TZORPassword&) = default;
    ~TZORPassword() { ZORWipeSecret(FPassword); }

    const QByteArray& Password() const { return FPassword; }
    // Wipes the secret as the last copy going would.
    void Wipe() { ZORWipeSecret(FPassword); }
    TZORCryptoAlgorithm CryptoAlgorithm() const { return FCryptoAlgorithm; }
    // The algorithm the file's header names, once the header is read.
    void SetCryptoAlgorithm(TZORCryptoAlgorithm Value) { FCryptoAlgorithm = Value; }

private:
    QByteArray FPassword;
    TZORCryptoAlgorithm FCryptoAlgorithm = craRijndael_128;
};

// "Rijndael_128", "Rijndael_256", "DES_Single", ...
QString ZORCryptoAlgorithmName(TZORCryptoAlgorithm Algorithm);
// The key hash the algorithm choice pairs with its cipher when a cipher is keyed from a password.
TZORHashKind ZORCryptoAlgorithmHash(TZORCryptoAlgorithm Algorithm);
// A fresh, unkeyed cipher of the algorithm's class; null for a choice this build cannot code.
std::unique_ptr<TCipher> ZORCreateCipher(TZORCryptoAlgorithm Algorithm);
bool ZORCryptoAlgorithmAvailable(TZORCryptoAlgorithm Algorithm);

QByteArray ZORSHA256(const QByteArray& Data);
QByteArray ZORPBKDF2_SHA256(const QByteArray& Password, const QByteArray& Salt, int Rounds, int Length);

inline constexpr int ZORKeyDerivationRounds = 100000;
inline constexpr int ZORSaltSize = 16;

// The keyed page cipher of one open database. It keeps only the derived key (wiped when freed),
// never the password; it makes a fresh cipher for every buffer, so threads may share it.
class TZORPageCrypto {
public:
    TZORPageCrypto(TZORCryptoAlgorithm Algorithm, const QByteArray& Password, const QByteArray& Salt);
    ~TZORPageCrypto();
    TZORPageCrypto(const TZORPageCrypto&) = delete;
    TZORPageCrypto& operator=(const TZORPageCrypto&) = delete;

    TZORCryptoAlgorithm Algorithm() const { return FAlgorithm; }
    // Code Size bytes in place; BufferNo picks the vector (a page number, or -1 for the password
    // check block). False when anything fails; never raises.
    bool EncryptBuffer(void* Buffer, qint64 Size, qint64 BufferNo) const;
    bool DecryptBuffer(void* Buffer, qint64 Size, qint64 BufferNo) const;

private:
    bool Code(void* Buffer, qint64 Size, qint64 BufferNo, bool Encrypt) const;
    TZORCryptoAlgorithm FAlgorithm;
    QByteArray FKey;
    QByteArray FSalt;
};
