#pragma once

#include <QByteArray>

class QTextDocument;

namespace richtext {

// Reads RTF into an empty document. Malformed input loads what can be read: unbalanced groups,
// stray or repeated bookmark markers, unknown destinations and oversized binary runs are passed
// over. False only when the bytes do not start as RTF.
bool readRtf(const QByteArray& rtf, QTextDocument* doc);

}  // namespace richtext
