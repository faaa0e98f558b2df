#pragma once

// Packs named parts into a ZIP archive in memory, so that a fuzz target can vary the XML inside
// a workbook instead of the archive around it (whose checksums stop almost every mutation).

#include <QByteArray>
#include <QString>

#include <utility>
#include <vector>

#include <zip.h>

inline QByteArray ZipOfParts(const std::vector<std::pair<QString, QByteArray>>& parts) {
    QByteArray out;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!buffer) return out;
    zip_source_keep(buffer);
    zip_t* z = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (!z) {
        zip_source_free(buffer);
        zip_error_fini(&error);
        return out;
    }
    for (const auto& [name, bytes] : parts) {
        // The archive copies the bytes when it is closed; they live until then in `parts`.
        zip_source_t* s = zip_source_buffer(z, bytes.constData(), zip_uint64_t(bytes.size()), 0);
        if (!s) continue;
        const zip_int64_t index = zip_file_add(z, name.toUtf8().constData(), s, ZIP_FL_OVERWRITE);
        if (index < 0)
            zip_source_free(s);
        else
            zip_set_file_compression(z, zip_uint64_t(index), ZIP_CM_STORE, 0);  // deflating costs most of a run
    }
    if (zip_close(z) == 0 && zip_source_open(buffer) == 0) {
        char chunk[65536];
        zip_int64_t n;
        while ((n = zip_source_read(buffer, chunk, sizeof chunk)) > 0) out.append(chunk, qsizetype(n));
        zip_source_close(buffer);
    } else {
        zip_discard(z);
    }
    zip_source_free(buffer);
    zip_error_fini(&error);
    return out;
}

// The input split at lines of "=====" into at most `count` parts.
inline std::vector<QByteArray> SplitParts(const QByteArray& input, int count) {
    std::vector<QByteArray> parts;
    qsizetype from = 0;
    while (int(parts.size()) < count - 1) {
        const qsizetype at = input.indexOf("\n=====\n", from);
        if (at < 0) break;
        parts.push_back(input.mid(from, at - from));
        from = at + 7;
    }
    parts.push_back(input.mid(from));
    return parts;
}
