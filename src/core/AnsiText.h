#pragma once

#include <QByteArray>
#include <QString>

// The program's single-byte ("ANSI") code page, as containers and old settings store text.
namespace AnsiText {

QByteArray fromUnicode(const QString& text);
QString toUnicode(const QByteArray& bytes);

}  // namespace AnsiText
