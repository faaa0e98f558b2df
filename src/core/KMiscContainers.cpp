#include "core/KMiscContainers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include <memory>
#include <string>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QRandomGenerator>
#include <QSet>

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

// The entry-name filter of one extraction, built once: "*.*" means every entry, with or
// without an extension.
class NameMask {
public:
    explicit NameMask(const QString& mask) {
        if (mask.isEmpty() || mask == QLatin1String("*.*") || mask == QLatin1String("*")) return;
        const QString wildcard =
            QRegularExpression::wildcardToRegularExpression(mask, QRegularExpression::UnanchoredWildcardConversion);
        pattern_ = QRegularExpression(QStringLiteral("\\A(?:") + wildcard + QStringLiteral(")\\z"),
                                      QRegularExpression::CaseInsensitiveOption);
        pattern_.optimize();
        everything_ = false;
    }
    bool matches(const QString& name) const { return everything_ || pattern_.match(name).hasMatch(); }

private:
    bool everything_ = true;
    QRegularExpression pattern_;
};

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

// One extracted file on its way: a new file with a hidden name in the target's folder, renamed
// to the target when complete unless something appeared there meanwhile (never overwritten),
// and removed if it never gets there.
class EntryFile {
public:
    explicit EntryFile(const QString& target) : target_(QFile::encodeName(target)) {
        const QFileInfo info(target);
        const QString prefix = info.path() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".part");
        // Created as any new file is, so that the user's file mode mask applies.
        for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
            temporary_ = QFile::encodeName(prefix + QString::number(QRandomGenerator::global()->generate(), 36));
            fd_ = ::open(temporary_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd_ < 0 && errno != EEXIST) break;
        }
        if (fd_ < 0) throw EZipError("Cannot write " + target.toStdString());
    }
    ~EntryFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!done_) ::unlink(temporary_.constData());
    }
    EntryFile(const EntryFile&) = delete;
    EntryFile& operator=(const EntryFile&) = delete;

    void write(const char* data, qint64 size) {
        while (size > 0) {
            const ssize_t n = ::write(fd_, data, size_t(size));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) throw EZipError("Cannot write " + target_.toStdString());
            data += n;
            size -= n;
        }
    }
    // Gives the file its modification time (unless mtime is -1) and its name, where no file
    // stands under that name by now.
    void commit(time_t mtime) {
        if (mtime != time_t(-1)) {
            const timespec times[2] = {{0, UTIME_OMIT}, {mtime, 0}};
            ::futimens(fd_, times);
        }
        const int closed = ::close(fd_);
        fd_ = -1;
        if (closed != 0) throw EZipError("Cannot write " + target_.toStdString());
        if (::renameat2(AT_FDCWD, temporary_.constData(), AT_FDCWD, target_.constData(), RENAME_NOREPLACE) == 0) {
            done_ = true;
            return;
        }
        if (errno == EEXIST) return;  // appeared meanwhile: left as it is
        // A file system without the no-replace rename: a hard link makes the name only where none
        // stands, and where there are no links either, the name is checked first.
        if (errno == EINVAL || errno == ENOSYS) {
            if (::link(temporary_.constData(), target_.constData()) == 0) return;
            if (errno == EEXIST) return;
            struct stat st;
            if (::lstat(target_.constData(), &st) == 0) return;
            if (::rename(temporary_.constData(), target_.constData()) == 0) {
                done_ = true;
                return;
            }
        }
        throw EZipError("Cannot write " + target_.toStdString());
    }

private:
    QByteArray target_, temporary_;
    int fd_ = -1;
    bool done_ = false;
};

}  // namespace

qint64 MaxUnpackedSize() {
    const int megabytes =
        GetProgramOption(QStringLiteral("OPTIONS"), QStringLiteral("Maximum unpacked size"), 256);
    return qint64(qMax(1, megabytes)) * 1024 * 1024;
}

qint64 MaxZipEntries() {
    const int entries =
        GetProgramOption(QStringLiteral("OPTIONS"), QStringLiteral("Maximum zip entries"), 100000);
    return qMax(1, entries);
}

void CheckZipEntryCount(const QString& zipFile, qint64 count) {
    const qint64 limit = MaxZipEntries();
    if (count > limit)
        throw EZipError(zipFile.toStdString() + ": the archive holds " + std::to_string(count) +
                        " entries, more than the " + std::to_string(limit) +
                        " that the \"Maximum zip entries\" setting allows");
}

std::string UnpackedSizeExceeded(const QString& zipFile, qint64 limit) {
    return zipFile.toStdString() + ": the entries unpack to more than " + std::to_string(limit / (1024 * 1024)) +
           " MB, the \"Maximum unpacked size\" setting";
}

UnpackBudget::UnpackBudget(const QString& zipFile) : zipFile_(zipFile), limit_(MaxUnpackedSize()) {}

void UnpackBudget::admit(quint64 declaredSize) const {
    if (declaredSize > quint64(limit_ - unpacked_)) throw EZipError(UnpackedSizeExceeded(zipFile_, limit_));
}

void UnpackBudget::spend(qint64 bytes) {
    unpacked_ += bytes;
    if (unpacked_ > limit_) throw EZipError(UnpackedSizeExceeded(zipFile_, limit_));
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
    UnpackBudget budget(zipFile);

    const NameMask nameMask(mask);
    bool wroteAny = false;
    // Folders found inside the target once stay inside: only this extraction creates folders
    // there, so each is checked against links once rather than for every entry it holds.
    QSet<QString> checkedFolders;
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    CheckZipEntryCount(zipFile, count);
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
        if (!isFolder && !nameMask.matches(baseName)) continue;

        const QString target = SafeEntryPath(folder, name);
        if (target.isEmpty()) {
            refused << name;
            continue;
        }
        const QString parent = isFolder ? target : QFileInfo(target).path();
        if (!checkedFolders.contains(parent)) {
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
            checkedFolders.insert(parent);
        }
        if (isFolder) continue;
        const QFileInfo existing(target);
        if (existing.exists() || existing.isSymLink()) continue;  // never overwrite

        if (st.valid & ZIP_STAT_SIZE) budget.admit(st.size);
        std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(archive.get(), i, 0));
        if (!entry) throw EZipError(name.toStdString() + ": " + errorText(archive.get()).toStdString());
        // Written beside its name and put there only when complete, so that a crash leaves no
        // half file that later extractions would keep. No flush to the disk per entry: that was
        // what made an archive of many small entries take minutes; the folder's file system is
        // flushed once at the end instead.
        EntryFile out(target);
        char buffer[1 << 16];
        for (;;) {
            const zip_int64_t n = zip_fread(entry.get(), buffer, sizeof buffer);
            if (n < 0) throw EZipError(name.toStdString() + ": " + zip_strerror(archive.get()));
            if (n == 0) break;
            budget.spend(n);
            out.write(buffer, n);
        }
        out.commit((st.valid & ZIP_STAT_MTIME) ? st.mtime : time_t(-1));
        wroteAny = true;
    }
    if (wroteAny) {
        const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            ::syncfs(fd);
            ::close(fd);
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
