#pragma once

// The base of the engine's ciphers and hashes: a protection transforms data for an action and may
// be chained to a further protection, which then sees the data before (encoding) or after
// (decoding) this one. The same transformation is offered over a buffer, a stream, a file or a
// string; strings travel as printable text through registered string formats.
//
// Failures here are general exceptions (kv::rt::Exception and its kinds below), not engine ones:
// the engine's own callers turn them into its errors at their boundary.

#include "platform/runtime/Exceptions.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <memory>
#include <vector>

class TZORStream;

enum TPAction : quint8 { paEncode, paDecode, paScramble, paCalc, paWipe };
// One bit per action, bit = ordinal.
using TPActions = quint8;
inline constexpr TPActions ZORAllActions = 0x1F;
inline constexpr TPActions ActionBit(TPAction A) { return TPActions(1u << A); }

class EProtection : public kv::rt::Exception {
public:
    using Exception::Exception;
};

class EStringFormat : public kv::rt::Exception {
public:
    using Exception::Exception;
};

class TProtection;
// Chains are held by shared ownership: a protection stays alive while anything chains to it.
using TProtectionRef = std::shared_ptr<TProtection>;

class TProtection {
public:
    explicit TProtection(TProtectionRef AProtection = nullptr);
    virtual ~TProtection();
    TProtection(const TProtection&) = delete;
    TProtection& operator=(const TProtection&) = delete;

    const TProtectionRef& Protection() const { return FProtection; }
    // A value whose own chain leads back to this object raises EProtection and changes nothing.
    void SetProtection(const TProtectionRef& Value);
    TPActions Actions() const { return FActions; }
    void SetActions(TPActions Value) { FActions = Value; }

    virtual void CodeInit(TPAction Action);
    virtual void CodeDone(TPAction Action);
    // Transforms Size bytes in place; the base forwards to the chained protection.
    virtual void CodeBuf(void* Buffer, qint64 Size, TPAction Action);

    // Codes DataSize bytes of Source into Dest (Dest null: in place); a negative DataSize means
    // the whole source from its start. paCalc only reads.
    void CodeStream(TZORStream* Source, TZORStream* Dest, qint64 DataSize, TPAction Action);
    // Codes the file Source into Dest, or in place when Dest is blank or names the same file.
    void CodeFile(const QString& Source, const QString& Dest, TPAction Action);
    // paDecode reads Source as text in Format and gives raw bytes; the other actions read raw
    // bytes and give text in Format.
    QByteArray CodeString(const QByteArray& Source, TPAction Action, int Format = -1);
    qint64 CodeBuffer(void* Buffer, qint64 BufferSize, TPAction Action);

private:
    TProtectionRef FProtection;
    TPActions FActions = ZORAllActions;
};

// ---- string formats -----------------------------------------------------------------------------

// A conversion between raw bytes and printable text. Formats are stateless; the registry holds one
// shared instance of each.
class TStringFormat {
public:
    virtual ~TStringFormat() = default;
    // Formatted text to raw bytes.
    virtual QByteArray ToStr(const char* Value, qint64 Len) const;
    // Raw bytes to formatted text.
    virtual QByteArray StrTo(const char* Value, qint64 Len) const;
    virtual QString Name() const { return QStringLiteral("copy Input to Output"); }
    virtual int Format() const { return 1; }
    // ToBytes: whether Value is text that converts to bytes; otherwise whether Value is bytes that
    // convert to text.
    virtual bool IsValid(const char* Value, qint64 Len, bool ToBytes) const;
};

class TStringFormat_MIME64 : public TStringFormat {
public:
    QByteArray ToStr(const char* Value, qint64 Len) const override;
    QByteArray StrTo(const char* Value, qint64 Len) const override;
    QString Name() const override { return QStringLiteral("MIME Base 64"); }
    int Format() const override { return 4196; }
    bool IsValid(const char* Value, qint64 Len, bool ToBytes) const override;
    // The 64 digits and, last, the pad character.
    static const char* CharTable();
};

inline constexpr int DefaultStringFormat() { return 4196; }

// The registered format whose id is Format (-1: the default format); null when none matches.
const TStringFormat* StringFormat(int Format);
// Raw bytes to text. Len < 0 means up to the first zero byte; no buffer, format 0 or length 0 give
// an empty result.
QByteArray StrToFormat(const char* Value, qint64 Len, int Format);
// Text to raw bytes, with the same conventions.
QByteArray FormatToStr(const char* Value, qint64 Len, int Format);
// Each format replaces the registered one of the same id in its place, or is appended.
void RegisterStringFormats(const std::vector<std::shared_ptr<const TStringFormat>>& Formats);

// ---- bit and buffer routines used by the ciphers ------------------------------------------------

inline quint32 ROL(quint32 Value, int Shift) {
    Shift &= 31;
    return Shift ? (Value << Shift) | (Value >> (32 - Shift)) : Value;
}
inline quint32 ROR(quint32 Value, int Shift) {
    Shift &= 31;
    return Shift ? (Value >> Shift) | (Value << (32 - Shift)) : Value;
}
inline quint32 BSwapInt(quint32 Value) { return __builtin_bswap32(Value); }
// 0 when equal, else the first differing bytes' difference (unsigned, first minus second).
int MemCompare(const void* P1, const void* P2, qint64 Size);
// Output may be one of the inputs.
void XORBuffers(const void* I1, const void* I2, qint64 Size, void* Dest);
// Overwrites memory that held key material, in a way the compiler does not remove.
void ZORWipe(void* Buffer, qint64 Size);
