#pragma once

// Plain text to HTML/XML markup and back, and the small XML readers of the exchange-format
// importers. These readers serve files written the way this program writes them; they are no
// general XML parser.

#include <QByteArray>
#include <QString>

namespace KMisc {

// Line breaks become "<br/>" (itself encoded), the five markup characters become entities and
// every character above U+0080 a decimal character reference.
QString HtmlEncode(const QString& text);
// Character references and the five named entities decoded, "<br/>" made a line break.
// Raises kv::rt::EConvertError when a character reference holds no number.
QString HtmlDecode(const QString& text);
void RemoveHTMLTags(QString& text);
void RemoveHTMLTags(QByteArray& text);
// The section from startMarker through the next endMarker, removed from xml.
QString ExtractXMLSection(QString& xml, const QString& startMarker, const QString& endMarker);
// The decoded content of the first <tag>...</tag>, removed from xml.
QString ExtractXMLTag(QString& xml, const QString& tag);
// The first element of that name with or without attributes: a blank, then its decoded
// attributes and content; the element is removed from xml.
QString ExtractXMLSectionOrTag(QString& xml, const QString& tag);
// The value of the first attribute ` name="value"`; the attribute is removed from element.
QString ExtractXMLValue(QString& element, const QString& attribute);

}  // namespace KMisc
