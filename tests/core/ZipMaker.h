#pragma once

#include <zip.h>

#include <utility>
#include <vector>

#include <QByteArray>
#include <QFile>
#include <QString>

// Writes a ZIP archive whose entries carry exactly the given names (also hostile ones such as
// "../x"), so that extraction can be tested against archives we did not make ourselves.
inline bool MakeZip(const QString& fileName, const std::vector<std::pair<QByteArray, QByteArray>>& entries) {
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(fileName).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) return false;
    for (const auto& [name, data] : entries) {
        zip_source_t* source =
            zip_source_buffer(archive, data.constData(), static_cast<zip_uint64_t>(data.size()), 0);
        if (!source || zip_file_add(archive, name.constData(), source, 0) < 0) {
            zip_source_free(source);
            zip_discard(archive);
            return false;
        }
    }
    return zip_close(archive) == 0;
}
