#pragma once

// The engine's locale: the format settings its casts between text and numbers or dates use, and
// the locale that orders its strings. Both start as the user's and can be replaced (tests run the
// engine in more than one locale); ResetZORLocale brings back the user's.

#include "platform/runtime/FormatSettings.h"
#include "platform/runtime/StringCompare.h"

const kv::rt::TFormatSettings& ZORFormatSettings();
void SetZORFormatSettings(const kv::rt::TFormatSettings& Settings);

// The locale of string comparison ("the user's default locale"); LOCALE_USER_DEFAULT until set.
kv::rt::LCID ZORDefaultLocale();
void SetZORDefaultLocale(kv::rt::LCID Locale);

void ResetZORLocale();
