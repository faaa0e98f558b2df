#pragma once

// The character tables of RTF shared by every reader of it, so that the document reader and the
// plain-text converter decode the same bytes to the same characters.

#include <QByteArrayView>

#include <optional>

namespace kv::rt::rtf {

// Windows code page of an RTF character set (\fcharset). 0 for a set that has no code page of
// its own, so the document's or the program's applies; empty for a set the table does not list.
// The symbol set (2) reads as Windows-1252: a symbol font's bytes stand for its own glyphs, which
// no code page names, so its text keeps the letters of its byte values, whatever the program's
// code page, and the reader keeps the font name beside them.
std::optional<int> charsetCodePage(int charset);

// The character a named-character control word stands for ("bullet", "emdash", "tab", ...), or 0.
char16_t namedCharacter(QByteArrayView word);

}  // namespace kv::rt::rtf
