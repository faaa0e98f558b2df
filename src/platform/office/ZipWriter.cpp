/*
 * Builds a ZIP archive with libzip in one of two modes, a temporary file beside the target or a
 * growable memory source, and both share the same adding and closing code. Adding a member only
 * registers a source with the open archive; its data is read and compressed when commit() closes
 * it. Commit then either renames the temporary file over the target or copies the memory source
 * into a byte array. A null archive pointer marks a writer whose commit has already closed or
 * discarded it.
 */
#include "platform/office/ZipWriter.h"

#include "platform/runtime/TempFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cstdio>
#include <list>

#include <zip.h>

namespace kv::office {

struct ZipWriter::Impl {
    // In a memory writer this is only a label for error messages.
    QString target;
    std::unique_ptr<QTemporaryFile> temp;
    zip_t* archive = nullptr;
    // The writer without a file writes into this source, kept past the archive's close.
    zip_source_t* memory = nullptr;
    QByteArray written;
    // libzip reads buffers when the archive is closed: they must live until then.
    std::list<QByteArray> buffers;

    [[noreturn]] void fail(const QString& why) {
        throw EOfficeError(QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(target), why));
    }
    // libzip takes over the source only when the add succeeds, so a negative index means it must
    // be freed here. The error text is copied first, before another call can change it.
    void added(zip_int64_t index, zip_source_t* source) {
        if (index < 0) {
            const QString why = QString::fromUtf8(zip_strerror(archive));
            if (source) zip_source_free(source);
            fail(why);
        }
        zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_DEFLATE, 9);
    }
    void readMemory() {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_source_stat(memory, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) || zip_source_open(memory) != 0)
            fail(QStringLiteral("the archive cannot be read back"));
        written.resize(qsizetype(st.size));
        const zip_int64_t n = zip_source_read(memory, written.data(), st.size);
        zip_source_close(memory);
        // A short read counts as failure too, and the partial bytes are dropped so that Bytes()
        // never returns a truncated archive.
        if (n < 0 || zip_uint64_t(n) != st.size) {
            written.clear();
            fail(QStringLiteral("the archive cannot be read back"));
        }
    }
};

ZipWriter::ZipWriter(const QString& fileName) : d(std::make_unique<Impl>()) {
    d->target = fileName;
    const QFileInfo info(fileName);
    if (!info.absoluteDir().exists()) d->fail(QStringLiteral("the folder does not exist"));
    // The same folder keeps both names on one file system, which rename needs.
    d->temp = std::make_unique<QTemporaryFile>(info.absoluteDir().filePath(QStringLiteral(".zip-XXXXXX")));
    if (!d->temp->open()) d->fail(d->temp->errorString());
    // Closing gives up only the handle: the name stays reserved, and the object still deletes the
    // file on destruction unless told otherwise.
    d->temp->close();
    int error = 0;
    d->archive = zip_open(QFile::encodeName(d->temp->fileName()).constData(), ZIP_TRUNCATE | ZIP_CREATE, &error);
    if (!d->archive) d->fail(QStringLiteral("the archive cannot be created"));
}

ZipWriter::ZipWriter() : d(std::make_unique<Impl>()) {
    d->target = QStringLiteral("(memory)");
    zip_error_t error;
    zip_error_init(&error);
    d->memory = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (d->memory) {
        // The archive takes one reference and drops it on close; this one keeps the bytes.
        zip_source_keep(d->memory);
        d->archive = zip_open_from_source(d->memory, ZIP_TRUNCATE, &error);
    }
    zip_error_fini(&error);
    if (!d->archive) {
        if (d->memory) zip_source_free(d->memory);
        d->memory = nullptr;
        d->fail(QStringLiteral("the archive cannot be created"));
    }
}

ZipWriter::~ZipWriter() {
    // Discarding drops uncommitted members without writing them; after commit the pointer is null.
    if (d->archive) zip_discard(d->archive);
    if (d->memory) zip_source_free(d->memory);
}

QByteArray ZipWriter::Bytes() const {
    return d->written;
}

void ZipWriter::add(const QString& name, const QByteArray& bytes) {
    const QByteArray& kept = d->buffers.emplace_back(bytes);
    // The final 0 leaves ownership of the bytes with the list, whose elements do not move as it
    // grows.
    zip_source_t* source = zip_source_buffer(d->archive, kept.constData(), zip_uint64_t(kept.size()), 0);
    if (!source) d->fail(QString::fromUtf8(zip_strerror(d->archive)));
    d->added(zip_file_add(d->archive, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE), source);
}

void ZipWriter::addFile(const QString& name, const QString& path) {
    if (!QFileInfo(path).isFile()) d->fail(QStringLiteral("%1 is missing").arg(QDir::toNativeSeparators(path)));
    // Offset 0 with length -1 takes the whole file.
    zip_source_t* source = zip_source_file(d->archive, QFile::encodeName(path).constData(), 0, -1);
    if (!source) d->fail(QString::fromUtf8(zip_strerror(d->archive)));
    d->added(zip_file_add(d->archive, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE), source);
}

void ZipWriter::commit() {
    if (!d->archive) d->fail(QStringLiteral("the archive was already written"));
    if (zip_close(d->archive) != 0) {
        // A failed close leaves the archive open, so its message is copied before the discard
        // frees it.
        const QString why = QString::fromUtf8(zip_strerror(d->archive));
        zip_discard(d->archive);
        d->archive = nullptr;
        d->fail(why);
    }
    d->archive = nullptr;
    d->buffers.clear();
    if (d->memory) {
        d->readMemory();
        return;
    }
    const QString tempName = d->temp->fileName();
    // A temporary file is private to its owner; the written file is an ordinary one.
    kv::rt::SetNewFileMode(tempName);
    // rename(2) replaces the target in one step.
    if (std::rename(QFile::encodeName(tempName).constData(), QFile::encodeName(d->target).constData()) != 0)
        d->fail(QStringLiteral("the file cannot be replaced"));
    // The temporary name is gone after the rename, so nothing is left to remove; on any earlier
    // failure automatic removal still cleans up.
    d->temp->setAutoRemove(false);
}

}  // namespace kv::office
