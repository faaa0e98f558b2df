#pragma once

// The engine's locale: the format settings its casts between text and numbers or dates use, and
// the locale that orders its strings. Both start as the user's and can be replaced (tests run the
// engine in more than one locale); ResetZORLocale brings back the user's.

#include "platform/runtime/FormatSettings.h"

#include <QLocale>
#include <QString>

const kv::rt::TFormatSettings& ZORFormatSettings();
void SetZORFormatSettings(const kv::rt::TFormatSettings& Settings);

// The locale of string comparison and LIKE ("the user's default locale").
QLocale ZORDefaultLocale();
void SetZORDefaultLocale(const QLocale& Locale);

void ResetZORLocale();

// Locale-aware three-way comparison of two texts (-1, 0, 1), word sort, optionally ignoring case.
int ZORCompareText(const QString& A, const QString& B, bool CaseInsensitive, const QLocale& Locale);
