#include "core/hvCompression.h"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <cstdio>

#include <memory>
#include <stdexcept>
#include <string>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QTemporaryFile>

#include "core/KMiscContainers.h"
#include "core/KMiscEncoding.h"
#include "core/KMiscOptions.h"
#include "platform/runtime/CodePage.h"

namespace hvCompression {

namespace {

QMutex errorLock;
QString lastError;

const char* const kEntryName = "Data";

struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

QByteArray passwordBytes(const QString& password) {
    return kv::rt::StringToAnsi(password.isEmpty() ? DefaultPassword() : password);
}

std::runtime_error failure(zip_t* archive) {
    return std::runtime_error(zip_strerror(archive));
}

// libzip writes the archive when it is closed; it is written beside the target and renamed over
// it, so that a failed write never leaves half a container in place of a good one.
void writeContainer(const QByteArray& data, const QString& fileName, const QString& password) {
    QTemporaryFile temp(QFileInfo(fileName).absolutePath() + QStringLiteral("/.container.XXXXXX"));
    if (!temp.open()) throw std::runtime_error("Cannot create " + fileName.toStdString());
    temp.close();
    int error = 0;
    std::unique_ptr<zip_t, ArchiveCloser> archive(
        zip_open(QFile::encodeName(temp.fileName()).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error));
    if (!archive) throw std::runtime_error("Cannot create " + fileName.toStdString());

    // The source copies the bytes, so the buffer may go before the archive is written.
    zip_source_t* source = zip_source_buffer_create(nullptr, 0, 0, nullptr);
    if (!source) throw failure(archive.get());
    if (zip_source_begin_write(source) != 0 ||
        zip_source_write(source, data.constData(), static_cast<zip_uint64_t>(data.size())) < 0 ||
        zip_source_commit_write(source) != 0) {
        zip_source_free(source);
        throw failure(archive.get());
    }
    const zip_int64_t index = zip_file_add(archive.get(), kEntryName, source, ZIP_FL_OVERWRITE);
    if (index < 0) {
        zip_source_free(source);
        throw failure(archive.get());
    }
    const QByteArray key = passwordBytes(password);
    if (zip_set_file_compression(archive.get(), index, ZIP_CM_DEFLATE, 1) != 0 ||
        zip_file_set_encryption(archive.get(), index, ZIP_EM_AES_128, key.constData()) != 0 ||
        zip_file_set_mtime(archive.get(), index, QDateTime::currentSecsSinceEpoch(), 0) != 0)
        throw failure(archive.get());
    if (zip_close(archive.get()) != 0) throw failure(archive.get());
    archive.release();  // closed and freed by zip_close

    // The new file reaches the disk before it takes the old one's place, and rename replaces the
    // old one in a single step: a crash at any point leaves the old container or the new one.
    const QByteArray written = QFile::encodeName(temp.fileName());
    const int fd = ::open(written.constData(), O_RDONLY | O_CLOEXEC);
    const bool synced = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
    if (!synced || ::rename(written.constData(), QFile::encodeName(fileName).constData()) != 0)
        throw std::runtime_error("Cannot write " + fileName.toStdString());
    temp.setAutoRemove(false);
}

QByteArray readContainer(const QString& fileName, const QString& password) {
    int error = 0;
    std::unique_ptr<zip_t, ArchiveCloser> archive(
        zip_open(QFile::encodeName(fileName).constData(), ZIP_RDONLY, &error));
    if (!archive) throw std::runtime_error("Cannot open " + fileName.toStdString());
    // Every container is enciphered: a plain entry would be read whatever the password, so a file
    // that anyone could write would pass for one written with the key.
    zip_stat_t st;
    if (zip_stat(archive.get(), kEntryName, ZIP_FL_ENC_GUESS, &st) != 0) throw failure(archive.get());
    if (!(st.valid & ZIP_STAT_ENCRYPTION_METHOD) || st.encryption_method == ZIP_EM_NONE)
        throw std::runtime_error("Data: the entry is not encrypted");
    // A few megabytes of archive can unpack to gigabytes: the declared size is checked first and
    // the bytes actually unpacked are counted, since the declaration may lie.
    const qint64 limit = KMisc::MaxUnpackedSize();
    auto tooLarge = [&] {
        return std::runtime_error("Data: the entry unpacks to more than " +
                                  std::to_string(limit / (1024 * 1024)) + " MB");
    };
    if ((st.valid & ZIP_STAT_SIZE) && st.size > static_cast<zip_uint64_t>(limit)) throw tooLarge();
    const QByteArray key = passwordBytes(password);
    std::unique_ptr<zip_file_t, EntryCloser> entry(
        zip_fopen_encrypted(archive.get(), kEntryName, ZIP_FL_ENC_GUESS, key.constData()));
    if (!entry) throw failure(archive.get());
    QByteArray data;
    char buffer[1 << 16];
    for (;;) {
        const zip_int64_t n = zip_fread(entry.get(), buffer, sizeof buffer);
        if (n < 0) throw std::runtime_error(zip_file_strerror(entry.get()));
        if (n == 0) break;
        if (data.size() + n > limit) throw tooLarge();
        data.append(buffer, static_cast<qsizetype>(n));
    }
    // Closing checks the authentication code of an AES entry: a wrong password that slipped past
    // the short check fails here.
    if (zip_fclose(entry.release()) != 0) throw std::runtime_error("Data: authentication failed");
    return data;
}

}  // namespace

QString DefaultPassword() {
    return KMisc::GetProgramOption(QStringLiteral("OPTIONS"), QStringLiteral("Container Password"),
                                   QStringLiteral("{A1D3F9C2-7B40-4E6A-9C15-2F8E6D0B4A37}"));
}

bool hvCompressToFile(const QString& text, const QString& fileName, const QString& password) {
    try {
        writeContainer(kv::rt::StringToAnsi(text), fileName, password);
        return true;
    } catch (const std::exception& e) {
        SetErrorMessage(QStringLiteral("hvCompressToFile error: ") + QString::fromUtf8(e.what()));
        return false;
    }
}

bool hvCompressToFile(const QStringList& list, const QString& fileName, const QString& password) {
    QString text;
    for (const QString& line : list) text += line + QStringLiteral("\r\n");
    return hvCompressToFile(text, fileName, password);
}

bool hvDecompressFromFile(const QString& fileName, QString& text, const QString& password) {
    try {
        text = kv::rt::AnsiToString(readContainer(fileName, password));
        return true;
    } catch (const std::exception& e) {
        SetErrorMessage(QStringLiteral("hvDecompressFromFile error: ") + QString::fromUtf8(e.what()));
        return false;
    }
}

bool hvCompressBytesToFile(const QByteArray& bytes, const QString& fileName, const QString& password) {
    try {
        writeContainer(bytes, fileName, password);
        return true;
    } catch (const std::exception& e) {
        SetErrorMessage(QStringLiteral("hvCompressToFile error: ") + QString::fromUtf8(e.what()));
        return false;
    }
}

bool hvDecompressBytesFromFile(const QString& fileName, QByteArray& bytes, const QString& password) {
    try {
        bytes = readContainer(fileName, password);
        return true;
    } catch (const std::exception& e) {
        SetErrorMessage(QStringLiteral("hvDecompressFromFile error: ") + QString::fromUtf8(e.what()));
        return false;
    }
}

bool hvDecompressFromFile(const QString& fileName, QStringList& list, const QString& password) {
    QString text;
    if (!hvDecompressFromFile(fileName, text, password)) return false;
    list = KMisc::SplitLines(text);
    return true;
}

void SetErrorMessage(const QString& text) {
    QMutexLocker lock(&errorLock);
    lastError = text;
}

QString LastErrorMessage() {
    QMutexLocker lock(&errorLock);
    return lastError;
}

}  // namespace hvCompression
