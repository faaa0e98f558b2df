#pragma once

// Plain text as the smallest rich text a document variable holds: one paragraph a line, every
// character beyond ASCII as a Unicode escape, so that no code page is needed to read it back.

#include <QByteArray>
#include <QString>

QByteArray PlainTextToRtf(const QString& text);
