#pragma once

// Code pages of RTF text: the document's \ansicpg, a font's \fcharset or \cpg.

#include <QByteArray>
#include <QString>

namespace richtext::rtf {

// Windows code page of an RTF character set; 0 when the set has none of its own (the document's
// code page applies).
int codePageOfCharset(int charset);

// Decodes single- or double-byte text of a Windows code page; 0 means Windows-1252. Bytes the
// code page cannot map come out as U+FFFD, never as nothing, so text keeps its length.
QString decodeCodePage(const QByteArray& bytes, int codePage);

}  // namespace richtext::rtf
