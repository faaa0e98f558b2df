/*
 * Reads ZIP containers through libzip and reports what fails as an EOfficeError that names the
 * archive. An archive is opened read-only and stays open as long as its object lives; its members
 * are then looked up by name, read whole into memory under the caller's limit, or unpacked into a
 * folder. Unpacking goes over the entries twice: the first pass judges names, links and declared
 * sizes, the second inflates and counts the bytes that really arrive.
 */
#include "platform/office/OfficePackage.h"

#include "platform/runtime/XmlLimits.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <sys/stat.h>
#include <zip.h>

namespace kv::office {

namespace {

struct ZipFileCloser {
    void operator()(zip_file_t* f) const {
        if (f) zip_fclose(f);
    }
};
using ZipFilePtr = std::unique_ptr<zip_file_t, ZipFileCloser>;

// Unix archivers keep the file's st_mode in the upper 16 bits of the external attributes:
// 0xA1FF0000 shifts down to 0xA1FF, octal 120777, which S_ISLNK accepts. The bits have this
// meaning only when the entry says it was made on Unix, hence the test of opsys first.
bool isSymlink(zip_t* archive, zip_uint64_t index) {
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &opsys, &attributes) != 0) return false;
    return opsys == ZIP_OPSYS_UNIX && S_ISLNK(attributes >> 16);
}

}  // namespace

struct OfficePackage::Impl {
    zip_t* archive = nullptr;
};

OfficePackage::OfficePackage() : d(std::make_unique<Impl>()) {}

OfficePackage::~OfficePackage() {
    // zip_discard closes without writing anything back. The pointer is null when zip_open failed,
    // because open() makes the object before it tries the file.
    if (d->archive) zip_discard(d->archive);
}

std::unique_ptr<OfficePackage> OfficePackage::open(const QString& fileName) {
    std::unique_ptr<OfficePackage> p(new OfficePackage);
    p->fileName_ = fileName;
    int error = 0;
    p->d->archive = zip_open(QFile::encodeName(fileName).constData(), ZIP_RDONLY, &error);
    if (!p->d->archive) throw EOfficeError(QStringLiteral("%1 is not a readable document package.").arg(fileName));
    return p;
}

bool OfficePackage::contains(const QString& member) const {
    return zip_name_locate(d->archive, member.toUtf8().constData(), 0) >= 0;
}

QStringList OfficePackage::members() const {
    QStringList out;
    const zip_int64_t n = zip_get_num_entries(d->archive, 0);
    for (zip_int64_t i = 0; i < n; ++i)
        if (const char* name = zip_get_name(d->archive, zip_uint64_t(i), 0)) out << QString::fromUtf8(name);
    return out;
}

QByteArray OfficePackage::read(const QString& member, qint64 limit) const {
    const QByteArray n = member.toUtf8();
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(d->archive, n.constData(), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        throw EOfficeError(QStringLiteral("%1 has no part %2.").arg(fileName_, member));
    if (st.size > zip_uint64_t(limit))
        throw EOfficeError(QStringLiteral("The part %2 of %1 is too large.").arg(fileName_, member));
    ZipFilePtr f(zip_fopen(d->archive, n.constData(), 0));
    if (!f) throw EOfficeError(QStringLiteral("The part %2 of %1 cannot be read.").arg(fileName_, member));
    // Grown as the data arrives, so that a directory entry that lies about its size costs nothing.
    QByteArray out;
    // At most 16 MB is set aside at the start; a part stated as 500 MB grows from there.
    out.reserve(qsizetype(std::min<zip_uint64_t>(st.size, 16u << 20)));
    char chunk[1 << 16];
    zip_uint64_t got = 0;
    for (;;) {
        const zip_int64_t r = zip_fread(f.get(), chunk, sizeof chunk);
        if (r < 0) throw EOfficeError(QStringLiteral("The part %2 of %1 is damaged.").arg(fileName_, member));
        if (r == 0) break;
        got += zip_uint64_t(r);
        // A chunk that goes past the stated size is not appended, and the comparison after the
        // loop then refuses the part, as it does one that ends early. With 100 bytes stated and
        // 65536 inflated, got is 65536 and the loop ends with out still empty.
        if (got > st.size) break;
        out.append(chunk, qsizetype(r));
    }
    if (got != st.size) throw EOfficeError(QStringLiteral("The part %2 of %1 is damaged.").arg(fileName_, member));
    return out;
}

QByteArray OfficePackage::readXml(const QString& member, qint64 limit) const {
    QByteArray bytes = read(member, limit);
    if (const QString refused = kv::rt::XmlAttributeLimitError(bytes); !refused.isEmpty())
        throw EOfficeError(QStringLiteral("The part %2 of %1 cannot be read: %3").arg(fileName_, member, refused));
    return bytes;
}

void OfficePackage::extractAll(const QString& folder, const ExtractLimits& limits) const {
    const zip_int64_t n = zip_get_num_entries(d->archive, 0);
    if (n > limits.maxMembers)
        throw EOfficeError(QStringLiteral("%1 holds too many files (%2).").arg(fileName_).arg(n));
    // Every name is judged before anything is written, so a refused archive leaves nothing.
    QStringList names;
    qint64 declared = 0;
    for (zip_int64_t i = 0; i < n; ++i) {
        const char* raw = zip_get_name(d->archive, zip_uint64_t(i), 0);
        const QString name = raw ? QString::fromUtf8(raw) : QString();
        if (!IsSafeMemberName(name) || isSymlink(d->archive, zip_uint64_t(i)))
            throw EOfficeError(QStringLiteral("%1 holds a file named \"%2\" that would be written outside its folder.")
                                   .arg(fileName_, name));
        zip_stat_t st;
        zip_stat_init(&st);
        // Each size is cut to one byte above the total limit before it is added: a huge stated
        // size can then not turn negative in the conversion to qint64, and one such entry is still
        // enough to exceed the limit.
        if (zip_stat_index(d->archive, zip_uint64_t(i), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE))
            declared += qint64(std::min<zip_uint64_t>(st.size, zip_uint64_t(limits.maxTotalBytes) + 1));
        names << name;
    }
    if (declared > limits.maxTotalBytes)
        throw EOfficeError(QStringLiteral("%1 unpacks to more than %2 MB.").arg(fileName_).arg(limits.maxTotalBytes >> 20));

    const QDir root(folder);
    if (!root.mkpath(QStringLiteral(".")))
        throw EOfficeError(QStringLiteral("The folder %1 cannot be made.").arg(folder));
    qint64 total = 0;
    for (zip_int64_t i = 0; i < n; ++i) {
        QString name = names[int(i)];
        // The same replacement that IsSafeMemberName makes, so the name written is the name that
        // was judged.
        name.replace(QLatin1Char('\\'), QLatin1Char('/'));
        const QString target = root.filePath(name);
        // A name that ends in a slash stands for a folder and has no content to write.
        if (name.endsWith(QLatin1Char('/'))) {
            root.mkpath(name);
            continue;
        }
        root.mkpath(QFileInfo(name).path());
        ZipFilePtr in(zip_fopen_index(d->archive, zip_uint64_t(i), 0));
        if (!in) throw EOfficeError(QStringLiteral("The part %2 of %1 cannot be read.").arg(fileName_, name));
        QFile out(target);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw EOfficeError(QStringLiteral("The file %1 cannot be written.").arg(target));
        char chunk[1 << 16];
        qint64 member = 0;
        for (;;) {
            const zip_int64_t r = zip_fread(in.get(), chunk, sizeof chunk);
            if (r < 0) throw EOfficeError(QStringLiteral("The part %2 of %1 is damaged.").arg(fileName_, name));
            if (r == 0) break;
            member += r;
            total += r;
            // Counts what inflates, whatever the directory declared, and comes before the write,
            // so no chunk that crosses a limit reaches the disk.
            if (member > limits.maxMemberBytes || total > limits.maxTotalBytes)
                throw EOfficeError(
                    QStringLiteral("%1 unpacks to more than %2 MB.").arg(fileName_).arg(limits.maxTotalBytes >> 20));
            if (out.write(chunk, r) != r) throw EOfficeError(QStringLiteral("The file %1 cannot be written.").arg(target));
        }
    }
}

// Works on the name alone and touches no file. "..\x" is refused because it is read as "../x";
// "a..b/c" passes, since only a whole component equal to ".." counts.
bool IsSafeMemberName(const QString& name) {
    if (name.isEmpty() || name.contains(QChar(0))) return false;
    QString n = name;
    n.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (n.startsWith(QLatin1Char('/'))) return false;
    if (n.size() >= 2 && n[1] == QLatin1Char(':')) return false;  // a drive letter
    const QStringList parts = n.split(QLatin1Char('/'));
    for (const QString& part : parts)
        if (part == QLatin1String("..")) return false;
    return true;
}

}  // namespace kv::office
