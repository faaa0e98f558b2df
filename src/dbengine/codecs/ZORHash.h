#pragma once

// The key hashes: MD4 and the two RIPEMD variants built on its frame (RIPEMD-128 and RIPEMD-256).
// They turn a database password into cipher key bytes and also serve as protections of their own
// (paCalc digests, the other actions use the digest as a keystream).

#include "dbengine/codecs/ZORProtection.h"

#include <QByteArray>
#include <QtGlobal>

#include <memory>

class THash : public TProtection {
public:
    explicit THash(TProtectionRef AProtection = nullptr) : TProtection(std::move(AProtection)) {}

    virtual void Init() = 0;
    virtual void Calc(const void* Data, qint64 DataSize) = 0;
    virtual void Done() = 0;
    // The digest bytes after Done (writable, so that a caller can scramble them in place).
    virtual quint8* DigestKey() = 0;
    virtual int DigestKeySize() const = 0;
    QByteArray Digest() { return QByteArray(reinterpret_cast<const char*>(DigestKey()), DigestKeySize()); }

    void CodeInit(TPAction Action) override;
    void CodeDone(TPAction Action) override;
    void CodeBuf(void* Buffer, qint64 Size, TPAction Action) override;
};

// MD4 padding and length rule shared by the three: the bit length is 8 x a 32-bit byte count, so
// lengths are exact up to 512 MiB (passwords are far shorter).
class THash_MD4 : public THash {
public:
    explicit THash_MD4(TProtectionRef AProtection = nullptr);
    ~THash_MD4() override;

    void Init() override;
    void Calc(const void* Data, qint64 DataSize) override;
    void Done() override;
    quint8* DigestKey() override { return FDigestBytes; }
    int DigestKeySize() const override { return 16; }

protected:
    virtual void Transform(const quint32* Block);
    quint32 FCount = 0;
    quint8 FBuffer[64] = {};
    quint32 FDigest[8] = {};
    quint8 FDigestBytes[32] = {};
};

class THash_RipeMD128 : public THash_MD4 {
public:
    using THash_MD4::THash_MD4;

protected:
    void Transform(const quint32* Block) override;
};

class THash_RipeMD256 : public THash_MD4 {
public:
    using THash_MD4::THash_MD4;
    void Init() override;
    int DigestKeySize() const override { return 32; }

protected:
    void Transform(const quint32* Block) override;
};

enum class TZORHashKind { MD4, RipeMD128, RipeMD256 };
std::shared_ptr<THash> ZORMakeHash(TZORHashKind Kind);
