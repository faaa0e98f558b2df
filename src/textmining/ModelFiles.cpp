/*
 * Turns a model file into lines of text and picks sections, fields and numbers out of those lines.
 * ReadModelText looks at the first two bytes: a ZIP archive goes through libzip and readEntry,
 * anything else through inflateRaw. Both paths hold the unpacked size to the same limit, then pass
 * their bytes to decode, and the text is split into lines. The section, field and number helpers
 * keep no state and work on those lines alone, so they can be called in whatever order a loader
 * needs.
 */
#include "textmining/ModelFiles.h"

#include <zip.h>
#include <zlib.h>

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>

#include <memory>
#include <stdexcept>
#include <string>

#include "core/KMiscContainers.h"
#include "platform/runtime/CodePage.h"
#include "textmining/NewLXClass.h"

namespace ModelFiles {

namespace {

// zip_discard closes the archive without writing anything back, which suits one opened read-only.
// The unique_ptr runs it on the exception paths as well.
struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
// Ignores the result of zip_fclose, so readEntry releases the entry and closes it by hand where
// that result matters.
struct EntryCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

std::runtime_error failure(const QString& fileName, const QString& why) {
    return std::runtime_error((fileName + QStringLiteral(": ") + why).toStdString());
}

std::runtime_error tooLarge(const QString& fileName) {
    return failure(fileName, QStringLiteral("the model is larger than the unpacking limit"));
}

// A byte-order mark decides; without one the entry that the writer stores in UTF-8 is read as
// UTF-8 and anything else in the system code page.
QString decode(const QByteArray& bytes, bool utf8) {
    // The mark itself is cut off; left in, it would become part of the first field of the first
    // line.
    if (bytes.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(bytes.mid(3));
    if (bytes.startsWith("\xFF\xFE")) return QStringDecoder(QStringDecoder::Utf16LE)(bytes.mid(2));
    if (bytes.startsWith("\xFE\xFF")) return QStringDecoder(QStringDecoder::Utf16BE)(bytes.mid(2));
    return utf8 ? QString::fromUtf8(bytes) : kv::rt::Utf8OrAnsiToString(bytes);
}

// Reads one entry wholly into memory. An encrypted entry is tried with each model password in
// turn; a plain one gets a list of one empty string, so the loop runs exactly once.
QByteArray readEntry(zip_t* archive, zip_int64_t index, const QString& fileName, const zip_stat_t& st) {
    const qint64 limit = KMisc::MaxUnpackedSize();
    // Refuses an oversized entry before any unpacking, but only when the archive states a size at
    // all.
    if ((st.valid & ZIP_STAT_SIZE) && st.size > zip_uint64_t(limit)) throw tooLarge(fileName);
    const bool encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
    const QStringList tries = encrypted ? NewLXClass::ModelPasswords() : QStringList{QString()};
    for (const QString& password : tries) {
        // Held in a variable because zip_fopen_index_encrypted gets a pointer into these bytes.
        const QByteArray key = kv::rt::StringToAnsi(password);
        std::unique_ptr<zip_file_t, EntryCloser> entry(
            encrypted ? zip_fopen_index_encrypted(archive, zip_uint64_t(index), 0, key.constData())
                      : zip_fopen_index(archive, zip_uint64_t(index), 0));
        if (!entry) continue;
        QByteArray data;
        char buffer[1 << 15];
        bool ok = true;
        for (;;) {
            const zip_int64_t n = zip_fread(entry.get(), buffer, sizeof buffer);
            if (n < 0) {
                ok = false;  // a wrong password that passed the one-byte check fails here
                break;
            }
            if (n == 0) break;
            // The declared size may lie: the bytes themselves are counted.
            if (data.size() + n > limit) throw tooLarge(fileName);
            data.append(buffer, qsizetype(n));
        }
        // release() hands the entry over, so that EntryCloser does not close it a second time.
        // After a failed read or close the next password, if there is one, is tried.
        if (ok && zip_fclose(entry.release()) == 0) return data;
    }
    if (encrypted) throw failure(fileName, QStringLiteral("the model cannot be opened with the model passwords"));
    throw failure(fileName, QStringLiteral("the archive is damaged"));
}

// Unpacks a bare deflate stream block by block. The z_stream does not free itself, so inflateEnd
// has to come before each throw that follows a successful inflateInit2.
QByteArray inflateRaw(const QByteArray& packed, const QString& fileName) {
    const qint64 limit = KMisc::MaxUnpackedSize();
    z_stream z{};
    // Negative window bits tell zlib to expect raw deflate data without header or checksum.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) throw failure(fileName, QStringLiteral("cannot unpack"));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.constData()));
    z.avail_in = uInt(packed.size());
    QByteArray out;
    char buffer[1 << 15];
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) {
            inflateEnd(&z);
            throw failure(fileName, QStringLiteral("the file is not a model"));
        }
        // avail_out is the unused rest of the buffer: with 768 of 32768 bytes left, 32000 are
        // appended.
        out.append(buffer, qsizetype(sizeof buffer - z.avail_out));
        // Checked after each block, so the output passes the limit by at most one buffer before it
        // is refused.
        if (out.size() > limit) {
            inflateEnd(&z);
            throw tooLarge(fileName);
        }
        // Input used up and room left in the buffer means that inflate has nothing more to give,
        // so the stream was cut off before its end mark. A full buffer may still have output
        // pending and goes round again.
        if (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0) {
            inflateEnd(&z);
            throw failure(fileName, QStringLiteral("the file is not a model"));
        }
    }
    inflateEnd(&z);
    return out;
}

// Models written before 2015 call format 6 "7".
void fixOldFormat(QStringList& lines) {
    if (lines.isEmpty()) return;
    QStringList fields = lines.first().split(u'\t');
    // Index 10 is field 11 counted from 1; the size test keeps shorter first lines from being read
    // out of bounds.
    if (fields.size() > 10 && fields[10] == QStringLiteral("7")) {
        fields[10] = QStringLiteral("6");
        lines.first() = fields.join(u'\t');
    }
}

}  // namespace

QStringList ReadModelText(const QString& fileName, Reader reader) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) throw failure(fileName, QStringLiteral("the file cannot be opened"));
    // peek leaves the read position at the start, so readAll below still gets these two bytes.
    const QByteArray head = file.peek(2);
    QString text;
    bool beforeYear2015 = false;
    if (head == "PK") {
        file.close();
        int error = 0;
        std::unique_ptr<zip_t, ArchiveCloser> archive(zip_open(QFile::encodeName(fileName).constData(), ZIP_RDONLY, &error));
        if (!archive) throw failure(fileName, QStringLiteral("the archive is damaged"));
        const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
        if (count > KMisc::MaxZipEntries()) throw failure(fileName, QStringLiteral("the archive holds too many entries"));
        // -1 stands for "not found"; the first entry of each name is kept if the archive holds
        // several.
        zip_int64_t utf8 = -1, ansi = -1;
        for (zip_int64_t i = 0; i < count; ++i) {
            const char* name = zip_get_name(archive.get(), zip_uint64_t(i), ZIP_FL_ENC_GUESS);
            const QString n = name ? QString::fromUtf8(name) : QString();
            if (utf8 < 0 && n.compare(QStringLiteral("Model.text"), Qt::CaseInsensitive) == 0) utf8 = i;
            if (ansi < 0 && n.compare(QStringLiteral("Model.txt"), Qt::CaseInsensitive) == 0) ansi = i;
        }
        // Forgetting the UTF-8 entry here also makes decode below treat the text as the other
        // kind.
        if (reader == Reader::Legacy) utf8 = -1;
        if (utf8 < 0 && ansi < 0) throw failure(fileName, QStringLiteral("the archive holds no model"));
        const zip_int64_t index = utf8 >= 0 ? utf8 : ansi;
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive.get(), zip_uint64_t(index), 0, &st) != 0)
            throw failure(fileName, QString::fromUtf8(zip_strerror(archive.get())));
        // The archive's DOS date is local time; libzip turns it into a time_t the same way.
        if (st.valid & ZIP_STAT_MTIME)
            beforeYear2015 = QDateTime::fromSecsSinceEpoch(qint64(st.mtime)).date().year() < 2015;
        text = decode(readEntry(archive.get(), index, fileName, st), utf8 >= 0);
    } else {
        // The packed size is held to the unpacking limit too, before the file is read into memory.
        if (file.size() > KMisc::MaxUnpackedSize()) throw tooLarge(fileName);
        text = decode(inflateRaw(file.readAll(), fileName), false);
    }
    // "\r\n" comes first in the pattern so that it counts as one break and not as two. Empty lines
    // at the end are then dropped, while those inside the text stay.
    QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    while (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    if (lines.isEmpty()) throw failure(fileName, QStringLiteral("the model is empty"));
    if (reader == Reader::Current && beforeYear2015) fixOldFormat(lines);
    return lines;
}

QStringList Section(const QStringList& lines, const QString& header) {
    QStringList out;
    // The header must match a whole line, case included. A data line that starts with "[" would
    // end the section early.
    const qsizetype at = lines.indexOf(header);
    if (at < 0) return out;
    for (qsizetype i = at + 1; i < lines.size() && !lines[i].startsWith(u'['); ++i) out << lines[i];
    return out;
}

QString Field(const QString& line, int n) {
    return n < 1 ? QString() : line.section(u'\t', n - 1, n - 1);
}

double Number(const QString& text, bool* ok) {
    QString t = text.trimmed();
    // One separator is the decimal mark: the first "," becomes "." unless there is a "." already.
    if (!t.contains(u'.')) {
        const qsizetype comma = t.indexOf(u',');
        if (comma >= 0) t[comma] = u'.';
    }
    bool good = false;
    const double v = t.toDouble(&good);
    if (ok) *ok = good;
    return good ? v : 0.0;
}

double RequireNumber(const QString& text, const QString& where) {
    bool ok = false;
    const double v = Number(text, &ok);
    if (!ok) throw std::runtime_error(("\"" + text + "\" is not a number (" + where + ")").toStdString());
    return v;
}

// Stricter than RequireNumber: "3.0" and an empty field both throw.
int RequireInteger(const QString& text, const QString& where) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (!ok) throw std::runtime_error(("\"" + text + "\" is not an integer (" + where + ")").toStdString());
    return v;
}

}  // namespace ModelFiles
