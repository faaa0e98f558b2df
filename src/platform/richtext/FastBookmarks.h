#pragma once

#include <QByteArray>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

namespace richtext {

// The bookmark names of a stored RTF text, without building a document: the names a full load
// would list, in the same order. Escapes in names (\'xx in the text's code page, \uN) are decoded
// here, so no caller ever needs to fall back to loading the document.
void FastBookmarkList(const QByteArray& rtf, QStringList& list);
QStringList FastBookmarkList(const QByteArray& rtf);

// Which bookmarks a sequence of start and end markers (true = start, in text order) holds: a
// start counts from its first end after it; an empty name, a name already used, and ends without
// an open start are ignored. The document model applies the same rule.
QStringList pairBookmarkMarkers(const QVector<QPair<bool, QString>>& markers);

}  // namespace richtext
