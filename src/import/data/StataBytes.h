#pragma once

// Byte-level helpers shared by the reading and writing halves of TStataObj. Internal to the
// library: callers work with TStataObj only.

#include <QByteArray>
#include <QDate>
#include <QString>

#include <bit>
#include <cstdint>
#include <cstring>

class QFile;

namespace stata_detail {

// How a value is stored in a data record, derived from the 117/118 type code.
enum class Stored { Str, StrL, Byte, Int, Long, Float, Double, Bad };

constexpr quint16 kTypeDouble = 65526, kTypeFloat = 65527, kTypeLong = 65528, kTypeInt = 65529,
                  kTypeByte = 65530, kTypeStrL = 32768;

inline Stored storedType(quint16 code) {
    switch (code) {
        case kTypeDouble:
            return Stored::Double;
        case kTypeFloat:
            return Stored::Float;
        case kTypeLong:
            return Stored::Long;
        case kTypeInt:
            return Stored::Int;
        case kTypeByte:
            return Stored::Byte;
        case kTypeStrL:
            return Stored::StrL;
        default:
            return code >= 1 && code <= 2045 ? Stored::Str : Stored::Bad;
    }
}

inline int storedSize(quint16 code) {
    switch (storedType(code)) {
        case Stored::Str:
            return code;
        case Stored::StrL:
            return 8;
        case Stored::Byte:
            return 1;
        case Stored::Int:
            return 2;
        case Stored::Long:
            return 4;
        case Stored::Float:
            return 4;
        case Stored::Double:
            return 8;
        case Stored::Bad:
            break;
    }
    return 0;
}

// Missing-value codes: the first value of each type's missing range. Anything from there up
// (and any NaN, which no valid file holds) reads as missing.
constexpr qint8 kByteMissing = 101;
constexpr qint16 kInt16Missing = 32741;
constexpr qint32 kLongMissing = 2147483621;
constexpr quint32 kFloatMissingBits = 0x7f000000u;             // 2^127
constexpr quint64 kDoubleMissingBits = 0x7fe0000000000000ull;  // 2^1023
constexpr double kFloatMissing = 0x1p127;
constexpr double kDoubleMissing = 0x1p1023;
// Smallest values each integer type can hold; below that Stata has no room either.
constexpr qint64 kByteMin = -127, kIntMin = -32767, kLongMin = -2147483647;

// Dates count days, and date-times milliseconds, from 1 January 1960.
inline const QDate kEpoch(1960, 1, 1);

// Records are read from a file in blocks of about this size.
constexpr qint64 kBlockBytes = 1 << 20;

template <class U>
inline U bswap(U v) {
    if constexpr (sizeof(U) == 1)
        return v;
    else if constexpr (sizeof(U) == 2)
        return U(__builtin_bswap16(uint16_t(v)));
    else if constexpr (sizeof(U) == 4)
        return U(__builtin_bswap32(uint32_t(v)));
    else
        return U(__builtin_bswap64(uint64_t(v)));
}

// Loads a value stored in the file's byte order (swap set for the other byte order).
template <class T>
inline T load(const char* p, bool swap) {
    if constexpr (std::is_floating_point_v<T>) {
        using U = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;
        U u;
        std::memcpy(&u, p, sizeof u);
        if (swap) u = bswap(u);
        return std::bit_cast<T>(u);
    } else {
        T v;
        std::memcpy(&v, p, sizeof v);
        if (swap) v = T(bswap(std::make_unsigned_t<T>(v)));
        return v;
    }
}

template <class T>
inline void store(char* p, T value, bool swap) {
    if constexpr (std::is_floating_point_v<T>) {
        using U = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;
        U u = std::bit_cast<U>(value);
        if (swap) u = bswap(u);
        std::memcpy(p, &u, sizeof u);
    } else {
        auto u = std::make_unsigned_t<T>(value);
        if (swap) u = bswap(u);
        std::memcpy(p, &u, sizeof u);
    }
}

// Appends a little-endian value (everything we write is little-endian).
template <class T>
inline void put(QByteArray& out, T value) {
    char b[sizeof(T)];
    store(b, value, false);
    out.append(b, sizeof(T));
}

// Cuts encoded text to at most maxBytes without splitting a UTF-8 sequence.
inline QByteArray fitBytes(QByteArray bytes, qsizetype maxBytes, bool utf8) {
    if (bytes.size() <= maxBytes) return bytes;
    qsizetype cut = maxBytes;
    if (utf8)
        while (cut > 0 && (uchar(bytes[cut]) & 0xC0) == 0x80) --cut;
    bytes.truncate(cut);
    return bytes;
}

// Bytes up to the first NUL.
inline QByteArray untilNul(const char* p, qsizetype len) {
    const void* z = std::memchr(p, 0, size_t(len));
    return QByteArray(p, z ? static_cast<const char*>(z) - p : len);
}

}  // namespace stata_detail
