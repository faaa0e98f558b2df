/*
 * Wraps a libzip handle that is opened read-only from a file or from bytes in memory and discarded
 * with the object. The caller gets an object only with an open archive, so the other methods use
 * the handle without testing it. Members are found by their UTF-8 name, unpacked whole into memory
 * and checked against the size in the directory; XML members pass a further check of their
 * attributes.
 */
#include "platform/sheets/ZipArchive.h"

#include "platform/runtime/XmlLimits.h"
#include "platform/sheets/Workbook.h"

#include <QFile>

#include <algorithm>

#include <zip.h>

namespace kv::sheets {

struct ZipArchive::Impl {
    zip_t* archive = nullptr;
    // libzip reads this buffer in place, so it must stay unchanged until the destructor has
    // discarded the archive.
    QByteArray bytes;  // the buffer an archive opened from memory reads
};

ZipArchive::ZipArchive() : d(std::make_unique<Impl>()) {}

ZipArchive::~ZipArchive() {
    if (d->archive) zip_discard(d->archive);
}

std::unique_ptr<ZipArchive> ZipArchive::openFile(const QString& fileName) {
    std::unique_ptr<ZipArchive> z(new ZipArchive);
    int error = 0;
    z->d->archive = zip_open(QFile::encodeName(fileName).constData(), ZIP_RDONLY, &error);
    if (!z->d->archive) throw ESheetError(QStringLiteral("Cannot open %1 as a workbook").arg(fileName));
    return z;
}

std::unique_ptr<ZipArchive> ZipArchive::openBytes(const QByteArray& bytes) {
    std::unique_ptr<ZipArchive> z(new ZipArchive);
    z->d->bytes = bytes;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* src = zip_source_buffer_create(z->d->bytes.constData(), zip_uint64_t(z->d->bytes.size()), 0, &error);
    if (src) {
        z->d->archive = zip_open_from_source(src, ZIP_RDONLY, &error);
        // A successful open takes over the source; after a failed one it is still ours to free.
        if (!z->d->archive) zip_source_free(src);
    }
    zip_error_fini(&error);
    if (!z->d->archive) throw ESheetError(QStringLiteral("The data is no workbook"));
    return z;
}

bool ZipArchive::contains(const QString& name) const {
    return zip_name_locate(d->archive, name.toUtf8().constData(), 0) >= 0;
}

QStringList ZipArchive::names() const {
    QStringList out;
    const zip_int64_t n = zip_get_num_entries(d->archive, 0);
    for (zip_int64_t i = 0; i < n; ++i)
        if (const char* name = zip_get_name(d->archive, zip_uint64_t(i), 0)) out << QString::fromUtf8(name);
    return out;
}

QByteArray ZipArchive::read(const QString& name, qint64 limit) const {
    const QByteArray n = name.toUtf8();
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(d->archive, n.constData(), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        throw ESheetError(QStringLiteral("The workbook has no part %1").arg(name));
    if (st.size > zip_uint64_t(limit))
        throw ESheetError(QStringLiteral("The workbook part %1 is too large").arg(name));
    zip_file_t* f = zip_fopen(d->archive, n.constData(), 0);
    if (!f) throw ESheetError(QStringLiteral("The workbook part %1 cannot be read").arg(name));
    // Grown as the data arrives, so that a directory entry that lies about its size costs nothing.
    QByteArray out;
    // Reserves the stated size but at most 16 MiB; a larger member makes the array grow.
    out.reserve(qsizetype(std::min<zip_uint64_t>(st.size, 16u << 20)));
    char chunk[1 << 16];
    zip_int64_t got = 0;
    bool overlong = false;
    for (;;) {
        const zip_int64_t r = zip_fread(f, chunk, sizeof chunk);
        // 0 is the end and a negative value an error; an error that leaves the count short is
        // caught by the size check below.
        if (r <= 0) break;
        got += r;
        // Tested before the append, so out never holds more than the stated size. With 100000
        // stated bytes and full chunks the reads give 65536, 34464 and then 0.
        if (zip_uint64_t(got) > st.size) {
            overlong = true;
            break;
        }
        out.append(chunk, qsizetype(r));
    }
    zip_fclose(f);
    if (overlong || zip_uint64_t(got) != st.size)
        throw ESheetError(QStringLiteral("The workbook part %1 is damaged").arg(name));
    return out;
}

QByteArray ZipArchive::readXml(const QString& name, qint64 limit) const {
    QByteArray bytes = read(name, limit);
    if (const QString refused = kv::rt::XmlAttributeLimitError(bytes); !refused.isEmpty())
        throw ESheetError(QStringLiteral("The workbook part %1 cannot be read: %2").arg(name, refused));
    return bytes;
}

}  // namespace kv::sheets
