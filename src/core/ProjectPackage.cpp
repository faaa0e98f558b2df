#include "core/ProjectPackage.h"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/KMiscFolders.h"

namespace ProjectPackage {

namespace {

struct ArchiveDiscard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryClose {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using Archive = std::unique_ptr<zip_t, ArchiveDiscard>;

[[noreturn]] void fail(const QString& what, const QString& detail) {
    throw KMisc::EZipError((what + QStringLiteral(": ") + detail).toStdString());
}

QString openErrorText(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

// Flushes a file (or folder) to the disk, so that a rename that follows cannot outrun its data.
void syncPath(const QString& path, bool folder) {
    const int fd = ::open(QFile::encodeName(path).constData(), (folder ? O_DIRECTORY : 0) | O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// A name is a member only as a bare base name: anything that could name a folder is refused
// even when it would end up inside the target.
// The archive library writes a package to "<package>.XXXXXX" beside it and renames that over
// the package when complete; a crash in between leaves the file behind, as large as the
// package. Once a later write of the package succeeded, those older than that write are ours
// and stale.
void removeStaleTemporaries(const QString& package, const QDateTime& writeStarted) {
    const QFileInfo info(package);
    const QString prefix = info.fileName() + QLatin1Char('.');
    const QDir dir = info.absoluteDir();
    for (const QFileInfo& f : dir.entryInfoList({prefix + QStringLiteral("??????")}, QDir::Files | QDir::Hidden)) {
        const QString suffix = f.fileName().mid(prefix.size());
        const bool random = suffix.size() == 6 && std::all_of(suffix.begin(), suffix.end(), [](QChar c) {
                                return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
                            });
        if (!random || f.fileName().compare(prefix + suffix, Qt::CaseSensitive) != 0) continue;
        if (f.lastModified() >= writeStarted) continue;
        // What the library left is an archive begun, or nothing yet.
        QFile file(f.absoluteFilePath());
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QByteArray head = file.read(2);
        file.close();
        if (!head.isEmpty() && head != "PK") continue;
        QFile::remove(f.absoluteFilePath());
    }
}

bool isBareName(const QString& name) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return false;
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.contains(QLatin1Char(':')))
        return false;
    return !name.contains(QChar(0));
}

// A new file at path, open for writing. Whatever stands there (a working file of an earlier
// session, or a link planted to carry the member elsewhere) is removed first, and the file is
// created exclusively without following links, so a link put there in the meantime is refused
// rather than written through.
int createFresh(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    if (::unlink(native.constData()) != 0 && errno != ENOENT)
        fail(path, QString::fromLocal8Bit(std::strerror(errno)));
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) fail(path, QString::fromLocal8Bit(std::strerror(errno)));
    return fd;
}

// The file a package path stands for: a link is followed to the file it names, through further
// links, so that a save replaces the real package rather than the link. A link that names a
// missing file gives that file's path; a loop of links is refused.
QString resolvedPackagePath(const QString& path) {
    QString current = QFileInfo(path).absoluteFilePath();
    for (int hops = 0; hops < 40; ++hops) {
        const QFileInfo info(current);
        if (!info.isSymLink()) return current;
        current = QFileInfo(info.symLinkTarget()).absoluteFilePath();
    }
    fail(path, QStringLiteral("too many levels of links"));
}

}  // namespace

QStringList SaveOrder() {
    return {QStringLiteral("KVDProj.FPT"),     QStringLiteral("KVDProj.DBF"),     QStringLiteral("KVDProj.SUP"),
            QStringLiteral("KVDProj.LPJ"),     QStringLiteral("KVDProj.STR"),     QStringLiteral("KVDProj.VLB"),
            QStringLiteral("KVDProj.OPT"),     QStringLiteral("KVDProj.SET"),     QStringLiteral("KVDProj.QRY"),
            QStringLiteral("KVDProj.lpj.bak"), QStringLiteral("KVDProj.vlb.bak"), QStringLiteral("KVDProj.str.bak")};
}

bool IsKnownMember(const QString& entryName) {
    if (!isBareName(entryName)) return false;
    QStringList members = SaveOrder();
    members << QStringLiteral("KVDProj.KCB");
    // A reader package names its files after itself.
    for (const QString& member : members) {
        const QString reader = QStringLiteral("KVDReader") + member.mid(7);
        if (entryName.compare(member, Qt::CaseInsensitive) == 0 || entryName.compare(reader, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

ExtractResult Extract(const QString& packageFile, const QString& folder, const QStringList& passwords,
                      const Progress& progress) {
    int code = 0;
    Archive archive(zip_open(QFile::encodeName(packageFile).constData(), ZIP_RDONLY, &code));
    if (!archive) fail(packageFile, openErrorText(code));
    if (!QDir().mkpath(folder)) fail(folder, QStringLiteral("the folder cannot be created"));
    const QString base = KMisc::FixPath(QDir(folder).absolutePath());

    ExtractResult result;
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    KMisc::CheckZipEntryCount(packageFile, count);
    // A package of a few megabytes could otherwise fill the disk.
    KMisc::UnpackBudget budget(packageFile);
    for (zip_int64_t i = 0; i < count; ++i) {
        if (progress) progress(double(i) / double(count));
        zip_stat_t st;
        if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS, &st) != 0)
            fail(packageFile, QString::fromUtf8(zip_strerror(archive.get())));
        const QString name = (st.valid & ZIP_STAT_NAME) && st.name ? QString::fromUtf8(st.name) : QString();
        if (!IsKnownMember(name)) {
            result.refused << name;
            continue;
        }
        if (st.valid & ZIP_STAT_SIZE) budget.admit(st.size);
        // Enciphered entries: the first password that opens the entry reads it.
        std::unique_ptr<zip_file_t, EntryClose> entry;
        QStringList tries = passwords;
        if (tries.isEmpty()) tries << QString();
        for (const QString& password : tries) {
            const QByteArray key = password.toLatin1();
            entry.reset(zip_fopen_index_encrypted(archive.get(), static_cast<zip_uint64_t>(i), 0,
                                                  password.isEmpty() ? nullptr : key.constData()));
            if (entry) break;
        }
        if (!entry) fail(name, QString::fromUtf8(zip_strerror(archive.get())));

        // The working folder is rebuilt from the package at every open, so its files need no
        // flush to the disk of their own.
        const QString target = base + name;
        const int fd = createFresh(target);
        QFile out;
        if (!out.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            fail(target, out.errorString());
        }
        // A member cut short by any failure is removed, so that no half file passes for it.
        struct Unfinished {
            QFile& out;
            const QString& target;
            bool done = false;
            ~Unfinished() {
                if (done) return;
                out.close();
                QFile::remove(target);
            }
        } unfinished{out, target};
        char buffer[1 << 16];
        for (;;) {
            const zip_int64_t n = zip_fread(entry.get(), buffer, sizeof buffer);
            if (n < 0) fail(name, QString::fromUtf8(zip_file_strerror(entry.get())));
            if (n == 0) break;
            budget.spend(n);
            if (out.write(buffer, n) != n) fail(target, out.errorString());
        }
        out.close();
        if (out.error() != QFileDevice::NoError) fail(target, out.errorString());
        unfinished.done = true;
        result.extracted << name;
    }
    if (progress) progress(1.0);
    return result;
}

QStringList Write(const WriteRequest& request) {
    const QDateTime started = QDateTime::currentDateTime();
    const QString target = resolvedPackagePath(request.packageFile);
    const QByteArray targetName = QFile::encodeName(target);
    int code = 0;
    // An existing package keeps the entries that are not written again; one that cannot be read
    // as an archive is replaced by a package of every member.
    Archive archive;
    bool all = request.rewriteAll;
    if (!request.replace && QFileInfo::exists(target)) archive.reset(zip_open(targetName.constData(), ZIP_CHECKCONS, &code));
    if (!archive) {
        archive.reset(zip_open(targetName.constData(), ZIP_CREATE | ZIP_TRUNCATE, &code));
        if (!archive) fail(target, openErrorText(code));
        all = true;
    }

    QStringList written;
    const QString folder = KMisc::FixPath(request.sourceFolder);
    for (const QString& member : request.members) {
        const QStringList found = KMisc::FindFilesNoCase(folder, member);
        if (found.isEmpty()) continue;
        const zip_int64_t existing = zip_name_locate(archive.get(), member.toUtf8().constData(), ZIP_FL_NOCASE);
        if (!all && existing >= 0 && !request.rewrite.contains(member.toUpper())) continue;

        zip_source_t* source = zip_source_file(archive.get(), QFile::encodeName(found.first()).constData(), 0, -1);
        if (!source) fail(found.first(), QString::fromUtf8(zip_strerror(archive.get())));
        zip_int64_t index = existing;
        if (existing >= 0) {
            if (zip_file_replace(archive.get(), static_cast<zip_uint64_t>(existing), source, 0) < 0) index = -1;
        } else {
            index = zip_file_add(archive.get(), member.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
        }
        if (index < 0) {
            zip_source_free(source);
            fail(member, QString::fromUtf8(zip_strerror(archive.get())));
        }
        const auto idx = static_cast<zip_uint64_t>(index);
        const bool ok = request.store
                            ? zip_set_file_compression(archive.get(), idx, ZIP_CM_STORE, 0) == 0
                            : zip_set_file_compression(archive.get(), idx, ZIP_CM_DEFLATE,
                                                       static_cast<zip_uint32_t>(qBound(1, request.level, 9))) == 0;
        if (!ok) fail(member, QString::fromUtf8(zip_strerror(archive.get())));
        // The packages of the light and reader editions must be readable by those editions, which
        // know only the traditional cipher; it hides the members from listing tools, nothing more.
        if (!request.password.isEmpty()) {
            const QByteArray key = request.password.toLatin1();
            if (zip_file_set_encryption(archive.get(), idx, ZIP_EM_TRAD_PKWARE, key.constData()) != 0)
                fail(member, QString::fromUtf8(zip_strerror(archive.get())));
        }
        written << member;
    }

    if (request.progress) {
        // libzip reports while zip_close writes; the function outlives the archive's close.
        zip_register_progress_callback_with_state(
            archive.get(), 0.01,
            [](zip_t*, double done, void* state) { (*static_cast<const Progress*>(state))(done); }, nullptr,
            const_cast<Progress*>(&request.progress));
    }
    // The archive is written to a new file beside the package and renamed over it when complete.
    zip_t* raw = archive.release();
    if (zip_close(raw) != 0) {
        const QString text = QString::fromUtf8(zip_strerror(raw));
        zip_discard(raw);
        fail(target, text);
    }
    syncPath(target, false);
    syncPath(QFileInfo(target).absolutePath(), true);
    removeStaleTemporaries(target, started);
    return written;
}

bool KeepBackup(const QString& linkedPackageFile, const QString& backupFile) {
    if (!QFileInfo(linkedPackageFile).isFile()) return false;
    // A hard link to a link would follow the package to its next content.
    QString packageFile;
    try {
        packageFile = resolvedPackagePath(linkedPackageFile);
    } catch (const KMisc::EZipError&) {
        return false;
    }
    // A package is only ever replaced by renaming, never written in place, so a hard link is a
    // lasting copy of its present content; where links are not possible the file is copied.
    const QString temporary = backupFile + QStringLiteral(".~tmp");
    QFile::remove(temporary);
    if (::link(QFile::encodeName(packageFile).constData(), QFile::encodeName(temporary).constData()) == 0) {
        if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(backupFile).constData()) == 0)
            return true;
        QFile::remove(temporary);
    }
    return KMisc::CopyFile2(packageFile, backupFile);
}

}  // namespace ProjectPackage
