#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// A container that keeps one text as the single AES-enciphered entry "Data" of a ZIP file
// (location lists and monitoring data are stored this way).
namespace hvCompression {

// The password used when a caller gives none: the program setting [OPTIONS] "Container
// Password", whose default is the value every existing container was written with.
QString DefaultPassword();

// Writes the container, replacing any file of that name whole; true on success.
bool hvCompressToFile(const QString& text, const QString& fileName, const QString& password);
// The same with the lines of list, each followed by a line break.
bool hvCompressToFile(const QStringList& list, const QString& fileName, const QString& password);
// Reads the container's text; true on success. A missing file or entry, a wrong password or a
// damaged archive gives false.
bool hvDecompressFromFile(const QString& fileName, QString& text, const QString& password);
// On success the list is replaced by the text's lines; on failure it is left as it was.
bool hvDecompressFromFile(const QString& fileName, QStringList& list, const QString& password);

// The same for an entry whose bytes the caller encodes and decodes itself.
bool hvCompressBytesToFile(const QByteArray& bytes, const QString& fileName, const QString& password);
bool hvDecompressBytesFromFile(const QString& fileName, QByteArray& bytes, const QString& password);

void SetErrorMessage(const QString& text);
QString LastErrorMessage();

}  // namespace hvCompression
