#pragma once

#include <QString>

// The wildcard matcher: "*" any run, "?" one character, "#" one digit or "#" itself; the whole
// text must match, case-sensitively.
namespace WideMatch {

bool FastWideMatch(const char16_t* pattern, const char16_t* text);
bool isWideMatch(const QString& pattern, const QString& text);

}  // namespace WideMatch
