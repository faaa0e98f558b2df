#include "core/KMiscContainers.h"

#include <zip.h>

#include <memory>
#include <string>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include "core/KMiscOptions.h"
#include "platform/runtime/CodePage.h"

namespace KMisc {

namespace {

struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

QString errorText(zip_t* archive) {
    return QString::fromUtf8(zip_strerror(archive));
}

bool matchesMask(const QString& name, const QString& mask) {
    // "*.*" means every entry, with or without an extension.
    if (mask.isEmpty() || mask == QLatin1String("*.*") || mask == QLatin1String("*")) return true;
    const QRegularExpression pattern(QRegularExpression::wildcardToRegularExpression(
                                         mask, QRegularExpression::UnanchoredWildcardConversion),
                                     QRegularExpression::CaseInsensitiveOption);
    const QString anchored = QStringLiteral("\\A(?:") + pattern.pattern() + QStringLiteral(")\\z");
    return QRegularExpression(anchored, QRegularExpression::CaseInsensitiveOption).match(name).hasMatch();
}

bool isInside(const QString& canonicalFolder, const QString& canonicalPath) {
    return !canonicalPath.isEmpty() &&
           (canonicalPath == canonicalFolder || canonicalPath.startsWith(canonicalFolder + QLatin1Char('/')));
}

// The deepest part of path that exists already, with its links resolved; empty for a dangling
// link, through which creating folders would land wherever it points.
QString canonicalExistingPart(const QString& path) {
    QFileInfo info(path);
    while (!info.exists() && !info.isSymLink()) {
        const QString up = info.path();
        if (up == info.filePath()) return {};
        info = QFileInfo(up);
    }
    return info.canonicalFilePath();
}

}  // namespace

qint64 MaxUnpackedSize() {
    const int megabytes =
        GetProgramOption(QStringLiteral("OPTIONS"), QStringLiteral("Maximum unpacked size"), 256);
    return qint64(qMax(1, megabytes)) * 1024 * 1024;
}

QString SafeEntryPath(const QString& folder, const QString& entryName) {
    QString name = entryName;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (name.isEmpty() || name.startsWith(QLatin1Char('/'))) return {};
    // A drive letter ("C:") makes a name absolute on the system that wrote it.
    if (name.size() >= 2 && name[1] == QLatin1Char(':')) return {};
    const QStringList steps = name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (steps.isEmpty()) return {};
    for (const QString& step : steps)
        if (step == QLatin1String("..") || step == QLatin1String(".")) return {};
    QString base = folder;
    if (!base.endsWith(QLatin1Char('/'))) base += QLatin1Char('/');
    return base + steps.join(QLatin1Char('/'));
}

void ExtractZipFile(const QString& zipFile, const QString& folder, const QString& password,
                    const QString& mask) {
    if (!QDir().mkpath(folder)) throw EZipError("Cannot create folder " + folder.toStdString());
    if (!QFileInfo::exists(zipFile)) return;

    int error = 0;
    std::unique_ptr<zip_t, ArchiveCloser> archive(
        zip_open(QFile::encodeName(zipFile).constData(), ZIP_RDONLY, &error));
    if (!archive) {
        zip_error_t detail;
        zip_error_init_with_code(&detail, error);
        const std::string text = zip_error_strerror(&detail);
        zip_error_fini(&detail);
        throw EZipError(zipFile.toStdString() + ": " + text);
    }
    if (!password.isEmpty()) {
        const QByteArray key = kv::rt::StringToAnsi(password);
        zip_set_default_password(archive.get(), key.constData());
    }
    const QString root = QFileInfo(folder).canonicalFilePath();
    QStringList refused;
    const qint64 limit = MaxUnpackedSize();
    qint64 unpacked = 0;

    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        if (zip_stat_index(archive.get(), i, ZIP_FL_ENC_GUESS, &st) != 0)
            throw EZipError(errorText(archive.get()).toStdString());
        const QString name = QString::fromUtf8(st.name);
        const bool isFolder = name.endsWith(QLatin1Char('/')) || name.endsWith(QLatin1Char('\\'));
        QString baseName = name;
        baseName.replace(QLatin1Char('\\'), QLatin1Char('/'));
        while (baseName.endsWith(QLatin1Char('/'))) baseName.chop(1);
        baseName = baseName.mid(baseName.lastIndexOf(QLatin1Char('/')) + 1);
        if (!isFolder && !matchesMask(baseName, mask)) continue;

        const QString target = SafeEntryPath(folder, name);
        if (target.isEmpty()) {
            refused << name;
            continue;
        }
        const QString parent = isFolder ? target : QFileInfo(target).path();
        // A link already in the folder must not carry the entry, nor the folders made for it,
        // somewhere else: checked before anything is created, and again once the folders exist.
        if (!isInside(root, canonicalExistingPart(parent))) {
            refused << name;
            continue;
        }
        if (!QDir().mkpath(parent)) throw EZipError("Cannot create folder " + parent.toStdString());
        if (!isInside(root, QFileInfo(parent).canonicalFilePath())) {
            refused << name;
            continue;
        }
        if (isFolder) continue;
        const QFileInfo existing(target);
        if (existing.exists() || existing.isSymLink()) continue;  // never overwrite

        std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(archive.get(), i, 0));
        if (!entry) throw EZipError(name.toStdString() + ": " + errorText(archive.get()).toStdString());
        QSaveFile out(target);
        if (!out.open(QIODevice::WriteOnly)) throw EZipError("Cannot write " + target.toStdString());
        char buffer[1 << 16];
        for (;;) {
            const zip_int64_t n = zip_fread(entry.get(), buffer, sizeof buffer);
            if (n < 0) {
                out.cancelWriting();
                throw EZipError(name.toStdString() + ": " + zip_strerror(archive.get()));
            }
            if (n == 0) break;
            unpacked += n;
            if (unpacked > limit) {
                out.cancelWriting();
                throw EZipError(zipFile.toStdString() + ": the entries unpack to more than " +
                                std::to_string(limit / (1024 * 1024)) + " MB");
            }
            if (out.write(buffer, n) != n) {
                out.cancelWriting();
                throw EZipError("Cannot write " + target.toStdString());
            }
        }
        if (!out.commit()) throw EZipError("Cannot write " + target.toStdString());
        if (st.valid & ZIP_STAT_MTIME) {
            QFile written(target);
            if (written.open(QIODevice::ReadWrite))
                written.setFileTime(QDateTime::fromSecsSinceEpoch(st.mtime),
                                    QFileDevice::FileModificationTime);
        }
    }
    if (!refused.isEmpty())
        throw EZipError(zipFile.toStdString() + ": entries outside the target folder were not extracted: " +
                        refused.join(QStringLiteral(", ")).toStdString());
}

QString GetZipFileList(zip_t* archive) {
    QStringList names;
    const zip_int64_t count = archive ? zip_get_num_entries(archive, 0) : 0;
    for (zip_int64_t i = 0; i < count; ++i)
        if (const char* name = zip_get_name(archive, i, ZIP_FL_ENC_GUESS)) names << QString::fromUtf8(name);
    return names.join(QLatin1Char('\n'));
}

}  // namespace KMisc
