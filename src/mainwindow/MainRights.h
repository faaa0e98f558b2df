#pragma once

#include <QChar>
#include <QString>

// Reading the rights string: one character per right, counted from 1.
namespace MainUnit {

// The character at a position counted from 1; a NUL character past the end.
inline QChar RightAt(const QString& rights, int position) {
    return position >= 1 && position <= rights.size() ? rights.at(position - 1) : QChar();
}
// Whether the right at a position is granted ("1").
inline bool HasRight(const QString& rights, int position) {
    return RightAt(rights, position) == QLatin1Char('1');
}
// The menu mode that rights position 18 asks for: "0" or "1" full, "2" simple, "3" custom;
// 0 for any other character.
inline int MenuModeOfRights(const QString& rights) {
    const QChar c = RightAt(rights, 18);
    if (c == QLatin1Char('0') || c == QLatin1Char('1')) return 1;
    if (c == QLatin1Char('2')) return 2;
    if (c == QLatin1Char('3')) return 3;
    return 0;
}

}  // namespace MainUnit
