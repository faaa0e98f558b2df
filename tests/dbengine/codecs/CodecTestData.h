#pragma once

// Inputs the codec tests share.

#include <QByteArray>
#include <QRandomGenerator>
#include <QtGlobal>

namespace codectest {

// n bytes of every value, the same for the same seed.
inline QByteArray Random(qsizetype n, quint32 seed) {
    QRandomGenerator gen(seed);
    QByteArray b(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i) b[i] = char(gen.bounded(256));
    return b;
}

}  // namespace codectest
