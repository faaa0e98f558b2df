/*
 * Reads and writes settings as named sections of key=value lines, editing the lines in place
 * rather than rebuilding the text. The shared accessors in TCustomIniFile get a document from
 * readDocument(), search or edit its lines, and call changed() after an edit. TMemIniFile loads
 * once and keeps that document, writing it out in UpdateFile(). TIniFile refreshes its document on
 * each call, from a process-wide cache or from disk, and saves on changed(). An edit must
 * therefore reach changed() before readDocument() is called again, or the refresh discards it. The
 * cache's mutex guards the cache entries, not the documents.
 */
#include "platform/runtime/IniFiles.h"

#include "platform/runtime/CodePage.h"
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/NumberFormat.h"

#include <sys/stat.h>
#include <time.h>

#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringList>

#include <map>
#include <mutex>

namespace kv::rt {

namespace {
// Settings files hold a few hundred lines; a larger one is damaged or hostile.
constexpr qint64 kMaxIniFileSize = 16 * 1024 * 1024;
}  // namespace

// The file as lines, so that comments, blank lines and the order of everything survive a write.
class IniDocument {
public:
    // Held without their line breaks; save() puts eol after each one.
    QStringList lines;
    QString eol = QStringLiteral("\r\n");

    // A file that cannot be opened, such as one not yet created, gives an empty document with CRLF
    // breaks.
    void load(const QString& fileName) {
        lines.clear();
        eol = QStringLiteral("\r\n");
        QFile f(fileName);
        if (!f.open(QIODevice::ReadOnly)) return;
        // Refused rather than read as empty, so that no write replaces it with a few lines.
        if (f.size() > kMaxIniFileSize)
            throw EIniFileException(
                QStringLiteral("The settings file %1 is larger than %2 MB and is not read")
                    .arg(fileName)
                    .arg(kMaxIniFileSize / (1024 * 1024)));
        // One byte more than the limit is asked for, because a read of exactly the limit could not
        // tell a file that just fits from one that grew after the size check.
        const QByteArray bytes = f.read(kMaxIniFileSize + 1);
        if (bytes.size() > kMaxIniFileSize)
            throw EIniFileException(QStringLiteral("The settings file %1 grew while it was read").arg(fileName));
        // LF is chosen only when the file has no CR at all; mixed breaks, or a file without any
        // break, keep CRLF.
        if (!bytes.contains('\r') && bytes.contains('\n')) eol = QStringLiteral("\n");
        static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
        if (IsValidUtf8(bytes) || bytes.startsWith("\xEF\xBB\xBF")) {
            lines = Utf8OrAnsiToString(bytes).split(breaks);
        } else {
            // The original wrote some values as UTF-8 bytes and others in the code page, into
            // one file; each line is read the way it was written.
            QString text = AnsiToString(bytes);
            // Splitting the decoded text gives as many lines as the byte scan below finds, since
            // both break at CRLF, CR and LF; the two must stay in step for each line to meet its
            // own bytes.
            lines = text.split(breaks);
            qsizetype start = 0;
            for (QString& line : lines) {
                qsizetype end = bytes.indexOf('\n', start);
                const qsizetype cr = bytes.indexOf('\r', start);
                // The nearer of the two breaks ends the line. In "a\r\nb" the LF is at 2 and the
                // CR at 1, so the line ends at 1 and, with both break bytes skipped, the next
                // starts at 3.
                if (cr >= 0 && (end < 0 || cr < end)) end = cr;
                if (end < 0) end = bytes.size();
                const QByteArray raw = bytes.mid(start, end - start);
                // A line that is not valid UTF-8 keeps the code page text it got from the split.
                if (IsValidUtf8(raw)) line = QString::fromUtf8(raw);
                start = end + (bytes.mid(end, 2) == "\r\n" ? 2 : 1);
            }
        }
        // A closing line break leaves an empty last element. Kept, it would add a blank line at
        // every load and save; only one is dropped, so real blank lines at the end survive.
        if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    }

    // QSaveFile writes to a temporary file and puts it under the real name in commit(), so a
    // failed write leaves the old file untouched. The output is UTF-8 with one kind of line break,
    // whatever mixture was loaded.
    void save(const QString& fileName) const {
        QSaveFile f(fileName);
        bool ok = f.open(QIODevice::WriteOnly);
        if (ok) {
            QString text;
            for (const QString& line : lines) {
                text += line;
                text += eol;
            }
            const QByteArray bytes = text.toUtf8();
            ok = f.write(bytes) == bytes.size() && f.commit();
        }
        if (!ok) throw EIniFileException(QStringLiteral("Unable to write to %1").arg(fileName));
    }

    // Accepts a header whose closing bracket is missing: "[Main]" and "[Main" both give "Main".
    // Text after the bracket is ignored.
    static bool sectionName(const QString& line, QString* name) {
        const QString t = line.trimmed();
        if (!t.startsWith(u'[')) return false;
        qsizetype end = t.indexOf(u']');
        if (end < 0) end = t.size();
        if (name) *name = t.mid(1, end - 1).trimmed();
        return true;
    }

    // Splits at the first '=', so "a=b=c" has the value "b=c". One pair of matching quotes around
    // the value is removed; a single quote character alone is kept. A commented-out entry such as
    // "; a=b" is no key, as its left side starts with ';'.
    static bool keyLine(const QString& line, QString* key, QString* value) {
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0) return false;
        const QString k = line.left(eq).trimmed();
        if (k.isEmpty() || k.startsWith(u';') || k.startsWith(u'[')) return false;
        if (key) *key = k;
        if (value) {
            QString v = line.mid(eq + 1).trimmed();
            if (v.size() >= 2 && v.front() == v.back() && (v.front() == u'"' || v.front() == u'\''))
                v = v.mid(1, v.size() - 2);
            *value = v;
        }
        return true;
    }

    // Returns the first match at or after from, so of several sections with the same name the
    // readers see only the first.
    qsizetype findSection(const QString& section, qsizetype from = 0) const {
        QString name;
        for (qsizetype i = from; i < lines.size(); ++i)
            if (sectionName(lines[i], &name) && name.compare(section, Qt::CaseInsensitive) == 0) return i;
        return -1;
    }

    // The index just past the section: the next header, or the number of lines for the last
    // section.
    qsizetype sectionEnd(qsizetype header) const {
        for (qsizetype i = header + 1; i < lines.size(); ++i)
            if (sectionName(lines[i], nullptr)) return i;
        return lines.size();
    }

    // The value is overwritten by each key line passed on the way, so after a result of -1 it may
    // hold another key's value and must not be used.
    qsizetype findKey(qsizetype header, const QString& ident, QString* value = nullptr) const {
        const qsizetype end = sectionEnd(header);
        QString key;
        for (qsizetype i = header + 1; i < end; ++i)
            if (keyLine(lines[i], &key, value) && key.compare(ident, Qt::CaseInsensitive) == 0) return i;
        return -1;
    }
};

namespace {

// Refuses names that would not read back the same: a ']' would end the header early and a line
// break would split it.
QString checkedSection(const QString& section) {
    const QString s = section.trimmed();
    if (s.isEmpty() || s.contains(u']') || s.contains(u'\r') || s.contains(u'\n'))
        throw EIniFileException(QStringLiteral("Invalid section name '%1'").arg(section));
    return s;
}

// Refuses what keyLine() would not return as this key: an '=' would cut it short, and a leading
// ';' or '[' would make the line a comment or a header.
QString checkedIdent(const QString& ident) {
    const QString k = ident.trimmed();
    if (k.isEmpty() || k.contains(u'=') || k.contains(u'\r') || k.contains(u'\n') || k.startsWith(u'[') ||
        k.startsWith(u';'))
        throw EIniFileException(QStringLiteral("Invalid key name '%1'").arg(ident));
    return k;
}

}  // namespace

TCustomIniFile::TCustomIniFile(const QString& fileName) : fileName_(fileName) {}

TCustomIniFile::~TCustomIniFile() = default;

QString TCustomIniFile::ReadString(const QString& section, const QString& ident,
                                   const QString& defaultValue) {
    const IniDocument& doc = readDocument();
    const qsizetype h = doc.findSection(section.trimmed());
    if (h < 0) return defaultValue;
    QString value;
    // The search runs before value is looked at, and its leftover content is ignored when the key
    // is missing.
    return doc.findKey(h, ident.trimmed(), &value) < 0 ? defaultValue : value;
}

// Names are checked before the document is fetched, so a refused call changes nothing. An existing
// entry is replaced as a whole line, including its old spelling and spacing.
void TCustomIniFile::WriteString(const QString& section, const QString& ident, const QString& value) {
    const QString s = checkedSection(section);
    const QString k = checkedIdent(ident);
    QString v = value;
    // The pair goes first so that CRLF becomes one blank, not two.
    v.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    v.replace(u'\r', u' ');
    v.replace(u'\n', u' ');
    IniDocument& doc = readDocument();
    const QString line = k + u'=' + v;
    const qsizetype h = doc.findSection(s);
    if (h < 0) {
        doc.lines << u'[' + s + u']' << line;
    } else {
        const qsizetype existing = doc.findKey(h, k);
        if (existing >= 0) {
            doc.lines[existing] = line;
        } else {
            // After the section's last entry, so that blank lines before the next section stay there.
            qsizetype pos = doc.sectionEnd(h);
            while (pos - 1 > h && doc.lines[pos - 1].trimmed().isEmpty()) --pos;
            // With the header at 0, a key at 1, a blank line at 2 and the next header at 3, pos
            // moves from 3 to 2. In a section without entries it stops right below the header.
            doc.lines.insert(pos, line);
        }
    }
    changed();
}

int TCustomIniFile::ReadInteger(const QString& section, const QString& ident, int defaultValue) {
    // A missing key arrives as an empty string, which leaves the choice of the default to the
    // conversion.
    return StrToIntDef(ReadString(section, ident, QString()), defaultValue);
}

void TCustomIniFile::WriteInteger(const QString& section, const QString& ident, int value) {
    WriteString(section, ident, IntToStr(value));
}

bool TCustomIniFile::ReadBool(const QString& section, const QString& ident, bool defaultValue) {
    // Any integer other than 0 counts as true, while WriteBool() stores just 1 or 0.
    return ReadInteger(section, ident, defaultValue ? 1 : 0) != 0;
}

void TCustomIniFile::WriteBool(const QString& section, const QString& ident, bool value) {
    WriteString(section, ident, value ? QStringLiteral("1") : QStringLiteral("0"));
}

double TCustomIniFile::ReadFloat(const QString& section, const QString& ident, double defaultValue,
                                 const TFormatSettings& fs) {
    return StrToFloatDef(ReadString(section, ident, QString()), defaultValue, fs);
}

void TCustomIniFile::WriteFloat(const QString& section, const QString& ident, double value,
                                const TFormatSettings& fs) {
    WriteString(section, ident, FloatToStr(value, fs));
}

// Names that differ only in case are listed once, in the spelling met first.
QStringList TCustomIniFile::ReadSections() {
    const IniDocument& doc = readDocument();
    QStringList out;
    QString name;
    for (const QString& line : doc.lines)
        if (IniDocument::sectionName(line, &name) && !out.contains(name, Qt::CaseInsensitive)) out << name;
    return out;
}

QStringList TCustomIniFile::ReadSection(const QString& section) {
    const IniDocument& doc = readDocument();
    QStringList out;
    const qsizetype h = doc.findSection(section.trimmed());
    if (h < 0) return out;
    const qsizetype end = doc.sectionEnd(h);
    QString key;
    for (qsizetype i = h + 1; i < end; ++i)
        if (IniDocument::keyLine(doc.lines[i], &key, nullptr) && !out.contains(key, Qt::CaseInsensitive))
            out << key;
    return out;
}

// The pairs are rebuilt from the parsed parts, so spacing and enclosing quotes are gone. For a
// repeated key the first entry counts, as it does in ReadString().
QStringList TCustomIniFile::ReadSectionValues(const QString& section) {
    const IniDocument& doc = readDocument();
    QStringList out;
    QStringList seen;
    const qsizetype h = doc.findSection(section.trimmed());
    if (h < 0) return out;
    const qsizetype end = doc.sectionEnd(h);
    QString key, value;
    for (qsizetype i = h + 1; i < end; ++i) {
        if (!IniDocument::keyLine(doc.lines[i], &key, &value) || seen.contains(key, Qt::CaseInsensitive))
            continue;
        seen << key;
        out << key + u'=' + value;
    }
    return out;
}

bool TCustomIniFile::SectionExists(const QString& section) {
    return readDocument().findSection(section.trimmed()) >= 0;
}

bool TCustomIniFile::ValueExists(const QString& section, const QString& ident) {
    const IniDocument& doc = readDocument();
    const qsizetype h = doc.findSection(section.trimmed());
    return h >= 0 && doc.findKey(h, ident.trimmed()) >= 0;
}

void TCustomIniFile::EraseSection(const QString& section) {
    IniDocument& doc = readDocument();
    bool any = false;
    // Every section of that name goes, so that a duplicate cannot take the erased one's place.
    for (qsizetype h = doc.findSection(section.trimmed()); h >= 0;
         h = doc.findSection(section.trimmed(), h)) {
        // After the removal h is the index of whatever followed the section, so the next search
        // can continue from there without missing a header.
        doc.lines.remove(h, doc.sectionEnd(h) - h);
        any = true;
    }
    if (any) changed();
}

void TCustomIniFile::DeleteKey(const QString& section, const QString& ident) {
    IniDocument& doc = readDocument();
    const qsizetype h = doc.findSection(section.trimmed());
    if (h < 0) return;
    bool any = false;
    // Repeats until no entry is left, since a remaining duplicate would otherwise become the key's
    // value. Only the first section of that name is searched.
    for (qsizetype k = doc.findKey(h, ident.trimmed()); k >= 0; k = doc.findKey(h, ident.trimmed())) {
        doc.lines.removeAt(k);
        any = true;
    }
    if (any) changed();
}

TMemIniFile::TMemIniFile(const QString& fileName)
    : TCustomIniFile(fileName), doc_(std::make_unique<IniDocument>()) {
    doc_->load(fileName_);
}

TMemIniFile::~TMemIniFile() = default;

void TMemIniFile::UpdateFile() {
    doc_->save(fileName_);
}

// Without reload the document stays as it is and the next UpdateFile() writes it under the new
// name; with reload its contents are replaced and unsaved edits are lost.
void TMemIniFile::Rename(const QString& fileName, bool reload) {
    fileName_ = fileName;
    if (reload) doc_->load(fileName_);
}

IniDocument& TMemIniFile::readDocument() {
    return *doc_;
}

TIniFile::TIniFile(const QString& fileName)
    : TCustomIniFile(fileName), doc_(std::make_unique<IniDocument>()) {}

// Defined here because destroying doc_ needs the complete IniDocument type.
TIniFile::~TIniFile() = default;

namespace {

// What tells one version of a file from another without reading it.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    // No real file has this size, so an unfilled stamp matches none.
    off_t size = -1;
    timespec modified{};
    // The status change time also reveals a rewrite whose modification time was set back
    // afterwards.
    timespec changed{};

    bool operator==(const FileStamp& o) const {
        return device == o.device && inode == o.inode && size == o.size && sameTime(modified, o.modified) &&
               sameTime(changed, o.changed);
    }
    static bool sameTime(const timespec& a, const timespec& b) {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    }
};

bool stampOf(const QString& fileName, FileStamp* stamp) {
    struct stat st {};
    if (::stat(QFile::encodeName(fileName).constData(), &st) != 0) return false;
    stamp->device = st.st_dev;
    stamp->inode = st.st_ino;
    stamp->size = st.st_size;
    stamp->modified = st.st_mtim;
    stamp->changed = st.st_ctim;
    return true;
}

// Every program setting is read through a TIniFile of its own, so the files read last are kept
// for the whole process and read again only once they changed on disk. A change within the
// file system's time resolution of the reading could go unseen, so a file changed that recently
// is not trusted and is read again.
class IniCache {
public:
    // False sends the caller to the disk: the file cannot be examined, is not cached, has a
    // different stamp, or was read too soon after its last change. The document is left untouched
    // then.
    bool lookup(const QString& fileName, IniDocument* doc) {
        FileStamp now;
        if (!stampOf(fileName, &now)) return false;
        std::lock_guard lock(mutex_);
        const auto it = entries_.find(fileName);
        if (it == entries_.end() || !(it->second.stamp == now) || !settled(now, it->second.readAt)) return false;
        doc->lines = it->second.lines;
        doc->eol = it->second.eol;
        return true;
    }

    // readAt must be taken before the file is read or written. The stamp is taken afterwards, so
    // it may belong to a later change than the contents; that change is then too recent against
    // readAt, and lookup() refuses the entry.
    void store(const QString& fileName, const IniDocument& doc, const timespec& readAt) {
        FileStamp stamp;
        std::lock_guard lock(mutex_);
        if (!stampOf(fileName, &stamp)) {
            entries_.erase(fileName);
            return;
        }
        // A seventeenth file empties the whole cache, which costs only fresh reads; renewing an
        // entry already held does not.
        if (entries_.size() >= kMaxFiles && !entries_.count(fileName)) entries_.clear();
        entries_[fileName] = Entry{stamp, readAt, doc.lines, doc.eol};
    }

private:
    static constexpr size_t kMaxFiles = 16;
    static constexpr long kSettleNs = 2'000'000'000;

    static bool settled(const FileStamp& stamp, const timespec& readAt) {
        const auto ns = [](const timespec& t) { return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
        // Both times must lie more than two seconds before the reading. A file changed at 100 s
        // and read at 101 s is not settled, as 102 is not below 101; read at 103 s, it is.
        return ns(stamp.modified) + kSettleNs < ns(readAt) && ns(stamp.changed) + kSettleNs < ns(readAt);
    }

    struct Entry {
        FileStamp stamp;
        timespec readAt;
        QStringList lines;
        QString eol;
    };
    std::mutex mutex_;
    std::map<QString, Entry> entries_;
};

IniCache& iniCache() {
    static IniCache cache;
    return cache;
}

timespec wallClock() {
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return t;
}

}  // namespace

IniDocument& TIniFile::readDocument() {
    if (iniCache().lookup(fileName_, doc_.get())) return *doc_;
    const timespec readAt = wallClock();
    // Counts cache misses, including those where load() then throws.
    ++diskReads_;
    doc_->load(fileName_);
    iniCache().store(fileName_, *doc_, readAt);
    return *doc_;
}

void TIniFile::changed() {
    // Taken before the save, so the new file's times are normally not two seconds older and the
    // entry does not yet count as settled; the next call reads the file again.
    const timespec writtenAt = wallClock();
    doc_->save(fileName_);
    iniCache().store(fileName_, *doc_, writtenAt);
}

}  // namespace kv::rt
