#pragma once

// A guard run over an XML text before a stream reader sees it. The reader checks each attribute
// of a start tag against all those before it, so the cost of one tag grows with the square of
// its attributes: a few megabytes holding one element of 200,000 attributes would keep it busy
// for minutes. No real document comes near kMaxXmlAttributes on one element, so a text that
// does is refused before it is parsed. Every reader of an XML file of outside origin asks this
// one guard.
//
// The attributes are counted on characters, not bytes: a file in UTF-16 or UTF-32 (by its
// byte-order mark, its first character, or the encoding its declaration names) is decoded as
// the reader will decode it, since there a byte of a character (0x22 of U+4E22) may look like a
// quote or an equals sign. UTF-8 and the other ASCII-compatible encodings are scanned as bytes,
// which counts them exactly.

#include <QByteArrayView>
#include <QString>
#include <QStringView>

class QIODevice;

namespace kv::rt {

inline constexpr qsizetype kMaxXmlAttributes = 1000;

// The most attributes written on any one start tag of the text, found in one linear pass
// without parsing it. Comments, CDATA sections, processing instructions and declarations are
// passed over; quoted values are not looked into.
qsizetype MostXmlAttributes(QByteArrayView text);
qsizetype MostXmlAttributes(QStringView text);

// The message for a text whose element carries more than kMaxXmlAttributes attributes; empty
// when none does.
QString XmlAttributeLimitError(QByteArrayView text);
QString XmlAttributeLimitError(QStringView text);

// Reads the device through once from where it stands, in pieces, and puts it back there. False,
// with error naming the line, when a start tag carries more than maxAttributes attributes.
bool XmlAttributesBounded(QIODevice& device, QString& error, qsizetype maxAttributes = kMaxXmlAttributes);

}  // namespace kv::rt
