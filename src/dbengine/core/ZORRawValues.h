#pragma once

// Numbers as they lie in record buffers and typed values: native byte order, any alignment,
// and the 10-byte extended float of the stored format.

#include <cstring>

#include "dbengine/core/ZORTypes.h"

namespace ZORRaw {

template <class T>
inline T Load(const void* p) {
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

inline long double LoadExtended(const void* p) {
    unsigned char bytes[sizeof(long double)] = {};
    std::memcpy(bytes, p, 10);
    long double v;
    std::memcpy(&v, bytes, sizeof(long double));
    return v;
}

inline qint64 LoadInteger(const void* p, TZORBaseFieldType t) {
    switch (t) {
        case bftSignedInt8:
            return Load<qint8>(p);
        case bftSignedInt16:
            return Load<qint16>(p);
        case bftSignedInt32:
            return Load<qint32>(p);
        case bftSignedInt64:
            return Load<qint64>(p);
        case bftUnsignedInt8:
            return Load<quint8>(p);
        case bftUnsignedInt16:
            return Load<quint16>(p);
        default:
            return Load<quint32>(p);
    }
}

inline long double LoadFloat(const void* p, TZORBaseFieldType t) {
    if (t == bftSingle) return Load<float>(p);
    if (t == bftExtended) return LoadExtended(p);
    return Load<double>(p);
}

}  // namespace ZORRaw
