#pragma once

#include "dbengine/core/ZORException.h"
#include "dbengine/storage/ZORDatabaseFile.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstring>

namespace storagetest {

// The native code of the engine exception f raised; 0 when it raised none.
template <class F>
int ErrorCode(F f) {
    try {
        f();
    } catch (const EZORException& e) {
        return e.NativeError;
    }
    return 0;
}

inline QByteArray ReadAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

inline void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
}

inline TZORDBHeader HeaderAt(const QByteArray& file, qint64 start = 0) {
    TZORDBHeader h{};
    if (file.size() >= start + qint64(sizeof(h))) std::memcpy(&h, file.constData() + start, sizeof(h));
    return h;
}

inline void PutHeader(QByteArray& file, const TZORDBHeader& h, qint64 start = 0) {
    std::memcpy(file.data() + start, &h, sizeof(h));
}

}  // namespace storagetest
