#pragma once

// Text forms the Stata object shows and accepts: single-byte (ANSI) text of the older layouts,
// numbers and dates, in the program's code page and format settings. Internal to the library.

#include "platform/runtime/FormatSettings.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>

namespace stata_detail {

QString ansiDecode(const QByteArray& bytes);
QByteArray ansiEncode(const QString& text);
// True when every character of the text has a place in the single-byte code page.
bool ansiEncodable(const QString& text);

// The program's number text; a float shows the digits it holds, not those of its double.
QString numberText(double value, bool isFloat, const kv::rt::TFormatSettings& fs);
// Number typed by the user or found in a grid; false when the text is not one.
bool parseNumber(const QString& text, double* value, const kv::rt::TFormatSettings& fs);
QString dateText(const QDate& date, const kv::rt::TFormatSettings& fs);
QString dateTimeText(const QDateTime& dateTime, const kv::rt::TFormatSettings& fs);

}  // namespace stata_detail
