#pragma once

// Code pages of RTF text: the document's \ansicpg, a font's \fcharset or \cpg.

#include <QByteArray>
#include <QString>

namespace richtext::rtf {

// Windows code page of an RTF character set; 0 when the set has none of its own (the document's
// code page applies).
int codePageOfCharset(int charset);

// Decodes single- or double-byte text of a Windows code page; 0 means the program's ANSI code
// page (Windows-1252 unless the settings name another).
QString decodeCodePage(const QByteArray& bytes, int codePage);

}  // namespace richtext::rtf
