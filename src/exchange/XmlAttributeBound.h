#pragma once

// A bound on the attributes of one element of an exchanged XML file, checked before the stream
// reader sees the file. The reader compares each attribute of an element with those before it,
// so one element with hundreds of thousands of attributes takes minutes; the formats read here
// use a few dozen at most.

#include <QString>

class QIODevice;

namespace XmlBound {

inline constexpr int kMaxXmlAttributes = 1000;

// Reads the device through once from where it stands and puts it back there. False, with error
// naming the line, when a start tag carries more than maxAttributes attributes. Comments,
// character data sections, processing instructions and the document type are passed over.
bool AttributesBounded(QIODevice& device, QString& error, int maxAttributes = kMaxXmlAttributes);

}  // namespace XmlBound
