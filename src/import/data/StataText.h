#pragma once

// Text forms the Stata object shows and accepts: single-byte (ANSI) text of the older layouts,
// numbers and dates. Internal to the library.

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>

namespace stata_detail {

QString ansiDecode(const QByteArray& bytes);
QByteArray ansiEncode(const QString& text);
// True when every character of the text has a place in the single-byte code page.
bool ansiEncodable(const QString& text);

// Shortest text that reads back as the same number (at float precision when isFloat).
QString numberText(double value, bool isFloat);
// Number typed by the user or found in a grid; false when the text is not one.
bool parseNumber(const QString& text, double* value);
QString dateText(const QDate& date);
QString dateTimeText(const QDateTime& dateTime);

}  // namespace stata_detail
