/*
 * Converts text to and from windows-1252 bytes, with a new Qt converter per call so that no state
 * carries over.
 */
#include "core/AnsiText.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace AnsiText {

QByteArray fromUnicode(const QString& text) {
    QStringEncoder encoder("windows-1252");
    return encoder(text);
}

QString toUnicode(const QByteArray& bytes) {
    QStringDecoder decoder("windows-1252");
    return decoder(bytes);
}

}  // namespace AnsiText
