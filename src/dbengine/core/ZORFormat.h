#pragma once

#include <QString>
#include <QVariantList>

// Formats an engine message ("%s", "%d", "%u", "%x", "%f", "%g", "%e" with optional "-", width and
// precision, "%%"). Returns false when a directive has no argument or one of the wrong kind, so
// that the caller can fall back to the unformatted text instead of losing the message.
bool ZORTryFormat(const QString& Format, const QVariantList& Args, QString& Result);
