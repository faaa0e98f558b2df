#pragma once

// The small token and identifier helpers that sit beside the shared routines.

#include <QString>

namespace hvTokenUtils {

// Occurrences of delimiter from start on (start 0: from the first occurrence, 0 when none).
// The occurrence at start counts as one; overlapping occurrences all count.
int hvCount(const QString& text, const QString& delimiter, int start);
int hvCount(const QString& text, QChar delimiter, int start);
// Number of tokens: hvCount plus one, 0 for an empty text.
int hvCountToken(const QString& text, const QString& delimiter, int start);
int hvCountToken(const QString& text, QChar delimiter, int start);
// The n-th token (from 1), or defaultValue when it is missing or empty.
QString hvGetTokenAtPos(const QString& text, int n, const QString& delimiter, const QString& defaultValue);

}  // namespace hvTokenUtils

namespace hvMiscUtils {

// A fresh GUID as upper-case hexadecimal groups joined by separator; the short form is the
// second group alone.
QString hvCreateUniqueId(const QString& separator, bool shortForm);

}  // namespace hvMiscUtils
