/*
 * Runs data through a chain of linked protection objects and converts the result between raw bytes
 * and text formats. The base coding steps only pass the call to the next link, so a derived class
 * adds its own transform and the chain ends at an object without a link. CodeBuffer and CodeStream
 * bracket the data steps with CodeInit and CodeDone; CodeFile and CodeString are built on
 * CodeStream. The text formats live in one process-wide list guarded by a mutex, which StrToFormat
 * and FormatToStr search by number.
 */
#include "dbengine/codecs/ZORProtection.h"

#include "dbengine/core/ZORScopeGuard.h"
#include "dbengine/core/ZORStreams.h"
#include "platform/runtime/FileHandle.h"

#include <QFileInfo>

#include <cstring>
#include <mutex>

// ---- protection ---------------------------------------------------------------------------------

TProtection::TProtection(TProtectionRef AProtection) : FProtection(std::move(AProtection)) {}

TProtection::~TProtection() = default;

// Walks the chain that starts at Value and throws before assigning if it reaches this object, so a
// failed call leaves the old link in place. With A linked to B, giving B the link A visits A, then
// B, and is refused. A cycle would make the forwarding calls below recurse without end. A null
// Value just removes the link.
void TProtection::SetProtection(const TProtectionRef& Value) {
    if (Value == FProtection) return;
    for (TProtection* p = Value.get(); p; p = p->FProtection.get()) {
        if (p == this)
            throw EProtection(QStringLiteral("Circular Protection detected, Protection Object is invalid."));
    }
    FProtection = Value;
}

void TProtection::CodeInit(TPAction Action) {
    if (FProtection) FProtection->CodeInit(Action);
}

void TProtection::CodeDone(TPAction Action) {
    if (FProtection) FProtection->CodeDone(Action);
}

// Without a link the base leaves the buffer unchanged.
void TProtection::CodeBuf(void* Buffer, qint64 Size, TPAction Action) {
    if (FProtection) FProtection->CodeBuf(Buffer, Size, Action);
}

qint64 TProtection::CodeBuffer(void* Buffer, qint64 BufferSize, TPAction Action) {
    CodeInit(Action);
    {
        // The guard is set only after CodeInit has returned, so a CodeInit that throws is not
        // followed by CodeDone.
        const auto cleanUp = ZORFinally([&] { CodeDone(Action); });
        CodeBuf(Buffer, BufferSize, Action);
    }
    return BufferSize;
}

// Codes DataSize bytes from the current position of Source; a negative size means the whole stream
// from its start. A null Dest means coding in place. A source that ends early stops the loop
// without an error.
void TProtection::CodeStream(TZORStream* Source, TZORStream* Dest, qint64 DataSize, TPAction Action) {
    if (!Source) return;
    if (!Dest) Dest = Source;
    if (DataSize < 0) {
        DataSize = Source->GetSize();
        Source->SetPosition(0);
    }
    CodeInit(Action);
    {
        const auto cleanUp = ZOROnThrow([&] { CodeDone(Action); });
        constexpr qint64 ChunkSize = 4096;
        QByteArray buffer(ChunkSize, Qt::Uninitialized);
        qint64 sourcePos = Source->GetPosition();
        qint64 destPos = Dest->GetPosition();
        qint64 done = 0;
        while (done < DataSize) {
            const qint64 want = qMin(ChunkSize, DataSize - done);
            qint64 got = 0;
            // Calculation only reads, so the source simply advances and Dest is left untouched.
            if (Action == paCalc) {
                got = Source->Read(buffer.data(), want);
                if (got <= 0) break;
                CodeBuf(buffer.data(), got, Action);
            } else {
                // Both positions are kept apart, so coding a stream in place reads each chunk
                // before it is overwritten.
                Source->SetPosition(sourcePos);
                got = Source->Read(buffer.data(), want);
                if (got <= 0) break;
                sourcePos = Source->GetPosition();
                CodeBuf(buffer.data(), got, Action);
                Dest->SetPosition(destPos);
                if (Dest->Write(buffer.constData(), got) != got)
                    throw kv::rt::EInOutError(QStringLiteral("Stream write error"));
                destPos = Dest->GetPosition();
            }
            // Counts what was really read, so a short read just leads to another pass. For 10000
            // bytes with full reads the chunks are 4096, 4096 and 1808.
            done += got;
        }
    }
    // Stands outside the guarded block: inside it, an exception from CodeDone itself would make
    // the guard call CodeDone a second time.
    CodeDone(Action);
}

void TProtection::CodeFile(const QString& Source, const QString& Dest, TPAction Action) {
    // A blank Dest, or one that differs from Source only in case, selects coding in place.
    // Calculation with a blank Dest still takes the first branch, which opens the source read-only
    // and creates no file.
    const bool separate = Source.compare(Dest, Qt::CaseInsensitive) != 0 && (!Dest.trimmed().isEmpty() || Action == paCalc);
    if (separate) {
        TZORFileStream source(Source, kv::rt::fmOpenRead | kv::rt::fmShareDenyNone);
        std::unique_ptr<TZORFileStream> dest;
        if (Action != paCalc) dest = std::make_unique<TZORFileStream>(Dest, kv::rt::fmCreate);
        CodeStream(&source, dest.get() ? dest.get() : &source, -1, Action);
        if (dest) dest->SetSize(dest->GetPosition());
    } else {
        TZORFileStream source(Source, kv::rt::fmOpenReadWrite | kv::rt::fmShareExclusive);
        CodeStream(&source, &source, -1, Action);
    }
}

// Decoding turns the text into bytes before the chain runs; the other actions run the chain first
// and format its result. Calculation does not write to the stream, so it returns the formatted
// source.
QByteArray TProtection::CodeString(const QByteArray& Source, TPAction Action, int Format) {
    if (Source.isEmpty()) return {};
    QByteArray bytes = Action == paDecode ? FormatToStr(Source.constData(), Source.size(), Format) : Source;
    TZORMemoryStream stream;
    stream.Write(bytes.constData(), bytes.size());
    // The size -1 makes CodeStream rewind first, which is needed because the Write above moved the
    // position.
    CodeStream(&stream, &stream, -1, Action);
    bytes = QByteArray(stream.Buffer(), qsizetype(stream.GetSize()));
    if (Action == paDecode) return bytes;
    return StrToFormat(bytes.constData(), bytes.size(), Format);
}

// ---- string formats -----------------------------------------------------------------------------

QByteArray TStringFormat::ToStr(const char* Value, qint64 Len) const { return QByteArray(Value, qsizetype(Len)); }
QByteArray TStringFormat::StrTo(const char* Value, qint64 Len) const { return QByteArray(Value, qsizetype(Len)); }
bool TStringFormat::IsValid(const char*, qint64, bool) const { return true; }

const char* TStringFormat_MIME64::CharTable() {
    return "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
}

// The terminator needs its own test because strchr also finds the zero at the end of the table.
// The pad passes as part of the table; its place and the total length are not checked.
bool TStringFormat_MIME64::IsValid(const char* Value, qint64 Len, bool ToBytes) const {
    if (!ToBytes) return true;
    const char* table = CharTable();
    for (qint64 i = 0; i < Len; ++i) {
        if (Value[i] == 0 || !std::strchr(table, Value[i])) return false;
    }
    return true;
}

// Packs three bytes into 24 bits and emits four 6-bit digits, with pads for missing bytes: "Ma"
// gives 19, 22, 4 and one pad, so "TWE=". Reading through unsigned char keeps bytes above 127 from
// sign-extending into the other digits.
QByteArray TStringFormat_MIME64::StrTo(const char* Value, qint64 Len) const {
    const char* table = CharTable();
    const auto* in = reinterpret_cast<const unsigned char*>(Value);
    QByteArray out;
    out.reserve(qsizetype((Len + 2) / 3 * 4));
    for (qint64 i = 0; i < Len; i += 3) {
        const qint64 n = qMin<qint64>(3, Len - i);
        quint32 v = quint32(in[i]) << 16;
        if (n > 1) v |= quint32(in[i + 1]) << 8;
        if (n > 2) v |= in[i + 2];
        out += table[(v >> 18) & 63];
        out += table[(v >> 12) & 63];
        out += n > 1 ? table[(v >> 6) & 63] : '=';
        out += n > 2 ? table[v & 63] : '=';
    }
    return out;
}

QByteArray TStringFormat_MIME64::ToStr(const char* Value, qint64 Len) const {
    const char* table = CharTable();
    // Only alphabet characters (the pad included) count; a text without its pads is completed.
    QByteArray digits;
    digits.reserve(qsizetype(Len + 3));
    for (qint64 i = 0; i < Len; ++i) {
        if (Value[i] != 0 && std::strchr(table, Value[i])) digits += Value[i];
    }
    while (digits.size() % 4) digits += '=';
    QByteArray out;
    out.reserve(digits.size() / 4 * 3);
    for (qsizetype i = 0; i < digits.size(); i += 4) {
        quint32 v = 0;
        int pads = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = digits[i + k];
            v <<= 6;
            if (c == '=') {
                ++pads;
            } else {
                v |= quint32(std::strchr(table, c) - table);
            }
        }
        // Each pad removes one output byte, so "TWE=" yields two. The lower bound covers a group
        // made of four pads.
        const int n = qMax(0, 3 - pads);
        for (int k = 0; k < n; ++k) out += char((v >> (16 - 8 * k)) & 0xFF);
    }
    return out;
}

namespace {

std::mutex gFormatsLock;

std::vector<std::shared_ptr<const TStringFormat>>& Formats() {
    static std::vector<std::shared_ptr<const TStringFormat>> list{std::make_shared<TStringFormat>(),
                                                                   std::make_shared<TStringFormat_MIME64>()};
    return list;
}

// A negative length means zero-terminated text, so callers must rule out null first.
qint64 EffectiveLength(const char* Value, qint64 Len) {
    if (Len >= 0) return Len;
    return qint64(std::strlen(Value));
}

}  // namespace

// Returns null for an unknown number. The list keeps ownership of the format returned.
const TStringFormat* StringFormat(int Format) {
    if (Format == -1) Format = DefaultStringFormat();
    std::lock_guard<std::mutex> guard(gFormatsLock);
    for (const auto& f : Formats()) {
        if (f->Format() == Format) return f.get();
    }
    return nullptr;
}

void RegisterStringFormats(const std::vector<std::shared_ptr<const TStringFormat>>& List) {
    std::lock_guard<std::mutex> guard(gFormatsLock);
    auto& formats = Formats();
    for (const auto& f : List) {
        // 0 and -1 cannot be registered: the converters answer 0 with an empty result, and -1
        // selects the default format.
        if (!f || f->Format() == 0 || f->Format() == -1) continue;
        bool replaced = false;
        for (auto& old : formats) {
            // A known number replaces its entry, so numbers stay unique and the last of several
            // duplicates in List wins.
            if (old->Format() == f->Format()) {
                old = f;
                replaced = true;
                break;
            }
        }
        if (!replaced) formats.push_back(f);
    }
}

QByteArray StrToFormat(const char* Value, qint64 Len, int Format) {
    if (!Value || Format == 0) return {};
    Len = EffectiveLength(Value, Len);
    if (Len == 0) return {};
    const TStringFormat* f = StringFormat(Format);
    if (!f) throw EStringFormat(QStringLiteral("String Format \"%1\" not exists.").arg(Format));
    if (!f->IsValid(Value, Len, false))
        throw EStringFormat(QStringLiteral("Input can not be convert to %1 Format.").arg(f->Name()));
    return f->StrTo(Value, Len);
}

QByteArray FormatToStr(const char* Value, qint64 Len, int Format) {
    if (!Value || Format == 0) return {};
    Len = EffectiveLength(Value, Len);
    if (Len == 0) return {};
    const TStringFormat* f = StringFormat(Format);
    if (!f) throw EStringFormat(QStringLiteral("String Format \"%1\" not exists.").arg(Format));
    if (!f->IsValid(Value, Len, true))
        throw EStringFormat(QStringLiteral("Input is not an valid %1 Format.").arg(f->Name()));
    return f->ToStr(Value, Len);
}

// ---- routines -----------------------------------------------------------------------------------

int MemCompare(const void* P1, const void* P2, qint64 Size) {
    const auto* a = static_cast<const unsigned char*>(P1);
    const auto* b = static_cast<const unsigned char*>(P2);
    for (qint64 i = 0; i < Size; ++i) {
        // Bytes compare as unsigned, so 0x80 against 0x7F gives 1.
        if (a[i] != b[i]) return int(a[i]) - int(b[i]);
    }
    return 0;
}

// Each byte is read before its own position is written, so Dest may be the same buffer as I1 or
// I2.
void XORBuffers(const void* I1, const void* I2, qint64 Size, void* Dest) {
    const auto* a = static_cast<const unsigned char*>(I1);
    const auto* b = static_cast<const unsigned char*>(I2);
    auto* d = static_cast<unsigned char*>(Dest);
    for (qint64 i = 0; i < Size; ++i) d[i] = a[i] ^ b[i];
}

void ZORWipe(void* Buffer, qint64 Size) {
    // Volatile stops the compiler from dropping the writes when the buffer is not read again.
    volatile auto* p = static_cast<volatile unsigned char*>(Buffer);
    for (qint64 i = 0; i < Size; ++i) p[i] = 0;
}
