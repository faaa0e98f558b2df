/*
 * Reads and writes xBase tables and the memo files beside them, byte by byte. parse turns a header
 * into fields with offsets and flag bits; getters and setters work on a raw record image by those
 * offsets, and writeRecord or appendRecord stores the image. Records are read in cached chunks,
 * and a change reaches the file before the cache. Long values live in a MemoFile while the record
 * holds a block number. A value that would overwrite old blocks waits in pendingMemos_ until its
 * record is written; flush later brings the memo file's next-free pointer up to date.
 */
#include "platform/dbf/DbfFormat.h"
#include "platform/dbf/MemoStamps.h"

#include "platform/runtime/CodePage.h"
#include "platform/runtime/FileHandle.h"

#include <QFileInfo>
#include <QSet>
#include <QSaveFile>
#include <QtEndian>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <limits>
#include <mutex>
#include <new>
#include <unordered_map>

namespace kv::dbf {

namespace {

QString fieldName(const DbfField& f) {
    return QString::fromLatin1(f.name);
}

// The Qt endian readers accept any address, which matters because fields start at odd offsets in a
// record. Table files and dBASE IV memo blocks are little-endian, FPT memo files big-endian.
quint32 readLE32(const char* p) {
    return qFromLittleEndian<quint32>(p);
}
quint16 readLE16(const char* p) {
    return qFromLittleEndian<quint16>(p);
}
quint32 readBE32(const char* p) {
    return qFromBigEndian<quint32>(p);
}
quint16 readBE16(const char* p) {
    return qFromBigEndian<quint16>(p);
}

// Writes go straight to the operating system (the files are opened unbuffered for writing) and
// each one is checked, so that a full disk or a failing device reaches the caller that made the
// change instead of vanishing in a later flush.
void writeAt(QFile& file, qint64 pos, const QByteArray& bytes, const QString& what) {
    if (!file.seek(pos) || file.write(bytes) != bytes.size())
        throw EDbfError(QStringLiteral("Cannot write %1: %2").arg(what, file.errorString()));
}

QIODevice::OpenMode openModeFor(bool readOnly) {
    return readOnly ? QIODevice::ReadOnly : QIODevice::ReadWrite | QIODevice::Unbuffered;
}

// Also true for n = 0, so callers that need at least one such byte test the first one themselves.
bool isAllOf(const char* p, int n, char c) {
    for (int i = 0; i < n; ++i)
        if (p[i] != c) return false;
    return true;
}

// Spaces and zero bytes both count as blank, since programs differ in how they fill an empty
// field.
bool isBlankBytes(const char* p, int n) {
    for (int i = 0; i < n; ++i)
        if (p[i] != ' ' && p[i] != '\0') return false;
    return true;
}

// QString::number(value, 'g', 15) without its slow path for most values: when the shortest form
// that reads back as the value has at most 15 digits, rounding to 15 digits gives those same
// digits (any 15-digit decimal survives a trip through a double), so no tie can round either
// way and the fast conversion writes the same text. Longer values take Qt's own path.
QString numberG15(double value) {
    if (value == 0) return QStringLiteral("0");  // Qt writes no sign for negative zero
    if (!std::isfinite(value)) return QString::number(value, 'g', 15);
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    int digits = 0;
    // Counts the digits of the mantissa and stops at the exponent. 0.25 is written "2.5e-01" and
    // counts 2; 0.1 + 0.2 needs 17 digits and so goes to Qt's conversion.
    for (const char* p = buf; p < r.ptr && *p != 'e'; ++p) digits += *p >= '0' && *p <= '9';
    if (r.ec != std::errc() || digits > 15) return QString::number(value, 'g', 15);
    r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
    if (r.ec != std::errc()) return QString::number(value, 'g', 15);
    return QString::fromLatin1(buf, r.ptr - buf);
}

// d.toString("yyyy-MM-dd") for the years a table can hold, without parsing the format each time.
QString isoDate(const QDate& d) {
    if (!d.isValid()) return {};
    int y = 0, m = 0, day = 0;
    d.getDate(&y, &m, &day);
    // Four digit places are filled by hand below, so a year outside 1 to 9999 has to go through
    // Qt.
    if (y < 1 || y > 9999) return d.toString(QStringLiteral("yyyy-MM-dd"));
    const char16_t text[10] = {char16_t(u'0' + y / 1000),     char16_t(u'0' + y / 100 % 10),
                               char16_t(u'0' + y / 10 % 10),  char16_t(u'0' + y % 10),
                               u'-',                          char16_t(u'0' + m / 10),
                               char16_t(u'0' + m % 10),       u'-',
                               char16_t(u'0' + day / 10),     char16_t(u'0' + day % 10)};
    return QString(reinterpret_cast<const QChar*>(text), 10);
}

// Julian day of 1 January 4713 BC is 0; the format stores 0 for an empty date-time.
constexpr qint64 kMsPerDay = 86400000;

// Pairs the language mark in byte 29 of a table header with the Windows or DOS code page it names.
// Both searches below take the first match, and no mark or page occurs twice.
struct CodePageMark {
    quint8 mark;
    int codePage;
};
constexpr CodePageMark kCodePages[] = {
    {0x01, 437},  {0x02, 850},  {0x03, 1252}, {0x04, 10000}, {0x64, 852},   {0x65, 866},   {0x66, 865},
    {0x67, 861},  {0x6A, 737},  {0x6B, 857},  {0x78, 950},   {0x79, 949},   {0x7A, 936},   {0x7B, 932},
    {0x7C, 874},  {0x7D, 1255}, {0x7E, 1256}, {0x96, 10007}, {0x97, 10029}, {0x98, 10006}, {0xC8, 1250},
    {0xC9, 1251}, {0xCA, 1254}, {0xCB, 1253}, {0xCC, 1257},
};

}  // namespace

// Tells whether the record holds a block number instead of the value. Varbinary is not among them:
// its bytes lie in the record itself.
bool isMemoKind(FieldKind kind) {
    switch (kind) {
        case FieldKind::Memo:
        case FieldKind::BinaryMemo:
        case FieldKind::Image:
        case FieldKind::Blob:
        case FieldKind::Picture:
            return true;
        default:
            return false;
    }
}

bool DbfField::isMemoLike() const {
    return isMemoKind(kind);
}

// Some kinds share a letter, so the letter alone does not bring the kind back. readFieldDescriptor
// tells WideChar from Char by the binary flag and our mark, BinaryMemo from Memo by the binary
// flag, and AutoInc from Integer by its flag bits. A kind added to the enum needs a case here and
// a matching one there.
char typeLetterOf(FieldKind kind) {
    switch (kind) {
        case FieldKind::Char:
        case FieldKind::WideChar:
            return 'C';
        case FieldKind::Varchar:
            return 'V';
        case FieldKind::Varbinary:
            return 'Q';
        case FieldKind::Integer:
        case FieldKind::AutoInc:
            return 'I';
        case FieldKind::Double:
            return 'B';
        case FieldKind::Numeric:
            return 'N';
        case FieldKind::Float:
            return 'F';
        case FieldKind::Currency:
            return 'Y';
        case FieldKind::Logical:
            return 'L';
        case FieldKind::Date:
            return 'D';
        case FieldKind::DateTime:
            return 'T';
        case FieldKind::Memo:
        case FieldKind::BinaryMemo:
            return 'M';
        case FieldKind::Image:
            return 'G';
        case FieldKind::Blob:
            return 'W';
        case FieldKind::Picture:
            return 'P';
        case FieldKind::NullFlags:
            return '0';
    }
    return 'C';
}

// Several kinds share one number: Double, Numeric and Float do, and so do the binary memo kinds
// and Varbinary. The number therefore cannot be turned back into a kind.
int dataTypeOf(FieldKind kind) {
    switch (kind) {
        case FieldKind::Char:
        case FieldKind::Varchar:
            return 1;
        case FieldKind::Integer:
            return 3;
        case FieldKind::AutoInc:
            return 14;
        case FieldKind::Logical:
            return 5;
        case FieldKind::Double:
        case FieldKind::Numeric:
        case FieldKind::Float:
            return 6;
        case FieldKind::Currency:
            return 7;
        case FieldKind::Date:
            return 9;
        case FieldKind::DateTime:
            return 11;
        case FieldKind::Memo:
            return 16;
        case FieldKind::BinaryMemo:
        case FieldKind::Image:
        case FieldKind::Blob:
        case FieldKind::Picture:
        case FieldKind::Varbinary:
            return 15;
        case FieldKind::WideChar:
            return 24;
        case FieldKind::NullFlags:
            return 12;
    }
    return 0;
}

// With preferExisting the three spellings are tried on disk, which matters where file names are
// case-sensitive. Otherwise, or when none exists, the new name follows the table's extension:
// "CASES.DBF" gives "CASES.FPT" and "cases.dbf" gives "cases.fpt". An extension without letters
// counts as lower case.
QString memoPathFor(const QString& tablePath, bool preferExisting) {
    const QFileInfo fi(tablePath);
    const QString base = fi.path() + QLatin1Char('/') + fi.completeBaseName();
    if (preferExisting)
        for (const char* ext : {".fpt", ".FPT", ".Fpt"})
            if (QFileInfo::exists(base + QLatin1String(ext))) return base + QLatin1String(ext);
    const QString suffix = fi.suffix();
    const bool upper = !suffix.isEmpty() && suffix == suffix.toUpper() && suffix != suffix.toLower();
    return base + (upper ? QStringLiteral(".FPT") : QStringLiteral(".fpt"));
}

// Day 0 is how the format spells an empty date, and negative days are treated the same way: both
// give an invalid QDate.
QDate julianToDate(qint32 jd) {
    return jd <= 0 ? QDate() : QDate::fromJulianDay(jd);
}

// Returns 0 for a mark that is not in the list, which DbfCodec takes as Windows-1252.
int codePageOfMark(quint8 mark) {
    for (const auto& c : kCodePages)
        if (c.mark == mark) return c.codePage;
    return 0;
}

// A page without a mark is written as 0x03, the mark of Windows-1252. The header then names 1252
// whatever page the caller asked for.
quint8 markOfCodePage(int codePage) {
    for (const auto& c : kCodePages)
        if (c.codePage == codePage) return c.mark;
    return 0x03;
}

DbfCodec::DbfCodec(int codePage) : codePage_(codePage ? codePage : 1252) {
    // page_ is set on every path out of the constructor, either to the page asked for or to
    // Windows-1252, so decode and encode use it without a test.
    if (codePage_ != 1252) {
        try {
            page_ = kv::rt::TCodePage::ForName(QString::number(codePage_));
        } catch (const std::exception&) {
            page_.reset();  // a mark we cannot convert reads as Windows-1252 rather than not at all
        }
    }
    if (!page_) page_ = kv::rt::TCodePage::Windows1252();
}

QString DbfCodec::decode(QByteArrayView bytes) const {
    // Bytes below 0x80 are taken as ASCII in every code page, so a text made of them alone skips
    // the conversion. The first byte from 0x80 up sends the whole text through the page.
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80) return page_->ToUnicode(bytes.data(), bytes.size());
    return QString::fromLatin1(bytes);
}

QByteArray DbfCodec::encode(const QString& text) const {
    // The mirror of decode: pure ASCII is copied, and one character from 0x80 up sends the whole
    // text through the code page.
    for (QChar c : text)
        if (c.unicode() >= 0x80) return page_->FromUnicode(text);
    return text.toLatin1();
}

// ---------------------------------------------------------------------------------------------
// Layout of new tables

std::vector<DbfField> layoutFields(const std::vector<FieldSpec>& specs, int* recordLength) {
    // Checks the field list and gives each field its place in the record. Names are stored trimmed
    // and in upper case, so two names that differ in case alone are duplicates. *recordLength gets
    // the full length, including the deletion mark and the hidden flags field.
    if (specs.empty()) throw EDbfError(QStringLiteral("A table needs at least one field"));
    if (static_cast<int>(specs.size()) > kMaxFields)
        throw EDbfError(QStringLiteral("Too many fields: %1 (at most %2)").arg(specs.size()).arg(kMaxFields));
    std::vector<DbfField> out;
    // One extra place is reserved for the null-flags field that may follow the caller's fields.
    out.reserve(specs.size() + 1);
    // A table may have two thousand fields: names are checked against a set, not each other.
    QSet<QByteArray> seen;
    seen.reserve(static_cast<qsizetype>(specs.size()));
    // Byte 0 of a record is its deletion mark, so the first field starts at offset 1.
    int offset = 1;
    // Numbers the bits of the null-flags field. parse hands them out in the same order, field by
    // field with the length bit before the null bit, and the two must stay alike or stored flags
    // are read for the wrong field. A nullable Varchar in front takes bits 0 and 1, and the next
    // nullable field gets bit 2.
    int bits = 0;
    for (const FieldSpec& s : specs) {
        DbfField f;
        const QString name = s.name.trimmed().toUpper();
        if (name.isEmpty()) throw EDbfError(QStringLiteral("A field has no name"));
        if (name.size() > kMaxFieldNameLength)
            throw EDbfError(QStringLiteral("Field name %1 is longer than %2 characters")
                                .arg(name)
                                .arg(kMaxFieldNameLength));
        // isDigit also accepts digits of other scripts, which the test against 127 shuts out; the
        // name must survive toLatin1 below unchanged.
        for (QChar c : name)
            if (!(c.isDigit() || (c >= u'A' && c <= u'Z') || c == u'_') || c.unicode() > 127)
                throw EDbfError(
                    QStringLiteral("Field name %1 holds a character other than A-Z, 0-9 and _").arg(name));
        if (!name[0].isLetter() && name[0] != u'_')
            throw EDbfError(QStringLiteral("Field name %1 does not begin with a letter").arg(name));
        f.name = name.toLatin1();
        if (seen.contains(f.name)) throw EDbfError(QStringLiteral("Duplicate field name %1").arg(name));
        seen.insert(f.name);
        f.kind = s.kind;
        f.type = typeLetterOf(s.kind);
        switch (s.kind) {
            case FieldKind::Char:
            case FieldKind::Varchar:
            case FieldKind::Varbinary:
                f.length = s.width;
                if (f.length < 1 || f.length > 254)
                    throw EDbfError(
                        QStringLiteral("Field %1: width %2 is outside 1 to 254").arg(name).arg(s.width));
                if (s.kind == FieldKind::Varbinary) f.flags |= kFlagBinary;
                break;
            case FieldKind::WideChar:
                // Unicode text is kept as UTF-16LE in a character field marked binary (no code
                // page translation), two bytes per character.
                if (s.width < 1 || s.width > 127)
                    throw EDbfError(QStringLiteral("Field %1: Unicode width %2 is outside 1 to 127")
                                        .arg(name)
                                        .arg(s.width));
                // f.length counts bytes while the spec counts characters: 20 characters take 40
                // bytes. The limit of 127 keeps the byte width within the 254 that the one-byte
                // width of the header is used for.
                f.length = s.width * 2;
                f.flags |= kFlagBinary;
                break;
            case FieldKind::Numeric:
            case FieldKind::Float:
                f.length = s.width;
                f.decimals = s.decimals;
                // With decimals the width must also hold the point and one digit before it: width
                // 5 allows up to 3 decimals, as in "9.999". A width of 5 with 4 decimals is
                // refused.
                if (f.length < 1 || f.length > 20 || f.decimals < 0 || f.decimals > 18 ||
                    (f.decimals > 0 && f.decimals > f.length - 2))
                    throw EDbfError(QStringLiteral("Field %1: width %2 with %3 decimals is not possible")
                                        .arg(name)
                                        .arg(s.width)
                                        .arg(s.decimals));
                break;
            case FieldKind::Integer:
            case FieldKind::AutoInc:
                f.length = 4;
                break;
            case FieldKind::Double:
                f.length = 8;
                // Decimals do not change how a Double is stored, so a value out of range is pulled
                // into 0 to 18 instead of refused.
                f.decimals = qBound(0, s.decimals, 18);
                break;
            case FieldKind::Currency:
            case FieldKind::Date:
            case FieldKind::DateTime:
                f.length = 8;
                break;
            case FieldKind::Logical:
                f.length = 1;
                break;
            case FieldKind::Memo:
            case FieldKind::Image:
            case FieldKind::Blob:
            case FieldKind::Picture:
                // New tables keep the block number as a 4-byte integer. The 10-character form of
                // older tables is still read and updated, but not created.
                f.length = 4;
                if (s.kind == FieldKind::Blob) f.flags |= kFlagBinary;
                break;
            case FieldKind::BinaryMemo:
                f.length = 4;
                f.flags |= kFlagBinary;
                break;
            case FieldKind::NullFlags:
                throw EDbfError(QStringLiteral("Field %1: the null-flags field cannot be defined").arg(name));
        }
        // Varchar and Varbinary need a bit that tells whether the last byte holds the length, even
        // when the field is not nullable.
        if (s.kind == FieldKind::Varchar || s.kind == FieldKind::Varbinary) f.varBit = bits++;
        if (s.nullable) {
            f.flags |= kFlagNullable;
            f.nullBit = bits++;
        }
        f.offset = offset;
        offset += f.length;
        out.push_back(f);
    }
    // The flags field goes behind all the others, so it moves none of their offsets. Its length is
    // the number of bits rounded up to whole bytes: 8 bits take 1 byte, 9 bits take 2. It is
    // marked as a system field, which keeps it out of the visible fields.
    if (bits > 0) {
        DbfField nf;
        nf.name = "_NullFlags";
        nf.type = '0';
        nf.kind = FieldKind::NullFlags;
        nf.flags = kFlagSystem | kFlagBinary;
        nf.length = (bits + 7) / 8;
        nf.offset = offset;
        offset += nf.length;
        out.push_back(nf);
    }
    // Checked after the flags field is added, since its bytes count towards the record too.
    if (offset > kMaxRecordLength)
        throw EDbfError(
            QStringLiteral("Record length %1 exceeds %2 bytes").arg(offset).arg(kMaxRecordLength));
    if (recordLength) *recordLength = offset;
    return out;
}

// ---------------------------------------------------------------------------------------------
// Memo files

namespace {

// What was written into each memo file of the process since it was opened. Kept beside the files
// (keyed by the open file object, which only MemoFile::open makes, and which starts afresh each
// time) so that readers can stamp values without reading them.
struct MemoSerials {
    // The serial that stands for a value not written since the file was opened. It is newer than
    // the serials of earlier openings, so a stamp kept from one of those does not match.
    quint64 opened = 0;
    quint32 firstNew = 0;  // the next-free block at opening: from here on only this session's values
    std::unordered_map<quint32, quint64> written;  // first block of a value -> serial of its last write
};
// One counter serves all memo files, so a serial is not given out twice in the process, whichever
// file it belongs to.
std::atomic<quint64> lastMemoSerial{0};
// Guards the map below and the entries in it; each function that touches them takes it first.
std::mutex memoSerialsLock;
// A static inside the function is built on first use, so the order in which globals are
// initialized does not matter.
std::unordered_map<const MemoFile*, MemoSerials>& memoSerials() {
    static std::unordered_map<const MemoFile*, MemoSerials> serials;
    return serials;
}

void noteMemoOpened(const MemoFile* file, quint32 nextFree) {
    // Resets the entry instead of adding one, because a new MemoFile can get the address of one
    // that was freed; the old write serials must not apply to it.
    const std::lock_guard<std::mutex> lock(memoSerialsLock);
    MemoSerials& s = memoSerials()[file];
    s = MemoSerials();
    s.opened = ++lastMemoSerial;
    s.firstNew = nextFree;
}

void noteMemoWritten(const MemoFile* file, quint32 block) {
    // A block written twice gets a new serial each time. That is how a value replaced in place is
    // noticed although its block number stays the same.
    const std::lock_guard<std::mutex> lock(memoSerialsLock);
    memoSerials()[file].written[block] = ++lastMemoSerial;
}

}  // namespace

// Gives a value a stamp made of its first block and a serial, without reading the value. While the
// stamp stays the same, so does the value; false means that no stamp can be given and the caller
// has to read it.
bool memoStampOf(const DbfFile& file, const char* rec, const DbfField& f, MemoStamp& stamp) {
    if (!f.isMemoLike()) return false;
    quint32 block = 0;
    try {
        // A NULL field counts as block 0 whatever pointer its bytes still hold. A pointer that
        // cannot be read gives no stamp.
        block = file.isNull(rec, f) ? 0 : file.memoBlock(rec, f);
    } catch (const EDbfError&) {
        return false;
    }
    stamp.block = block;
    const MemoFile* memo = file.memo();
    if (!memo) {
        // Without a memo file every value reads empty, and stays so while the file is open.
        stamp.serial = 0;
        return block == 0;
    }
    const std::lock_guard<std::mutex> lock(memoSerialsLock);
    const auto it = memoSerials().find(memo);
    if (it == memoSerials().end()) return false;
    const MemoSerials& s = it->second;
    stamp.serial = s.opened;
    // An empty value has no blocks of its own, so the serial of the opening is enough; filling the
    // field changes the block and with it the stamp.
    if (block == 0) return true;
    // A block written in this session carries the serial of its last write, whether it was
    // appended or overwritten.
    const auto w = s.written.find(block);
    if (w != s.written.end()) {
        stamp.serial = w->second;
        return true;
    }
    // Past the blocks the file had when opened, values begin only where this session wrote one;
    // a pointer elsewhere there is damaged, and a later value may come to lie under it.
    return block < s.firstNew;
}

namespace {
// Memo pointers from here up stand for values held back until their record is written; the memo
// file never grows into them (at 64-byte blocks that leaves it 240 GB).
constexpr quint32 kFirstPendingMemo = 0xF0000000u;
}  // namespace

std::unique_ptr<MemoFile> MemoFile::open(const QString& path, MemoFlavor flavor, bool readOnly) {
    std::unique_ptr<MemoFile> m(new MemoFile);
    m->flavor_ = flavor;
    // Only FPT files can be written; both DBT flavors are opened read-only even when the table
    // itself is writable.
    m->readOnly_ = readOnly || flavor != MemoFlavor::Fpt;
    m->file_.setFileName(path);
    if (!m->file_.open(openModeFor(m->readOnly_)))
        throw EDbfError(QStringLiteral("Cannot open the memo file %1: %2").arg(path, m->file_.errorString()));
    m->fileSize_ = m->file_.size();
    // All three flavors begin with a 512-byte header. A shorter file is accepted for dBASE III,
    // because nothing is read from its header.
    QByteArray head = m->file_.read(512);
    if (head.size() < 512 && flavor != MemoFlavor::Dbt3)
        throw EDbfError(QStringLiteral("The memo file %1 is damaged: its header is incomplete").arg(path));
    if (flavor == MemoFlavor::Fpt) {
        m->nextFree_ = readBE32(head.constData());
        m->blockSize_ = readBE16(head.constData() + 6);
        if (m->blockSize_ == 0)
            throw EDbfError(QStringLiteral("The memo file %1 is damaged: its block size is 0").arg(path));
        // A next-free pointer behind the file's end or inside the header would let new memos
        // overwrite old ones or leave holes; start after the last whole block instead.
        const qint64 minBlock = (512 + m->blockSize_ - 1) / m->blockSize_;
        // Both bounds round up. With 64-byte blocks the 512-byte header fills blocks 0 to 7, so
        // minBlock is 8; a file of 1000 bytes gives endBlock 16, and its half-filled block 15 is
        // left alone.
        const qint64 endBlock = (m->fileSize_ + m->blockSize_ - 1) / m->blockSize_;
        if (m->nextFree_ < minBlock || m->nextFree_ < endBlock)
            m->nextFree_ = static_cast<quint32>(qMax(minBlock, endBlock));
    } else if (flavor == MemoFlavor::Dbt4) {
        m->blockSize_ = readLE16(head.constData() + 20);
        // A zero block size is read as 512 here, while the same zero in an FPT file is an error
        // above.
        if (m->blockSize_ == 0) m->blockSize_ = 512;
    } else {
        m->blockSize_ = 512;
    }
    // The read-only DBT flavors take no new values, so every block counts as one that was there at
    // opening. For FPT the limit is taken after the repair above, because new blocks start from
    // the repaired value.
    noteMemoOpened(m.get(), m->flavor_ == MemoFlavor::Fpt ? m->nextFree_ : std::numeric_limits<quint32>::max());
    return m;
}

// Writes the header alone: the first free block behind it and the block size, both big-endian. For
// 64-byte blocks the first free block is 8. The size has to be above 0 and fit 16 bits, and an
// existing file of that name is emptied.
void MemoFile::createFpt(const QString& path, int blockSize) {
    QByteArray head(512, '\0');
    qToBigEndian<quint32>(static_cast<quint32>((512 + blockSize - 1) / blockSize), head.data());
    qToBigEndian<quint16>(static_cast<quint16>(blockSize), head.data() + 6);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(head) != head.size() || !f.flush())
        throw EDbfError(QStringLiteral("Cannot create the memo file %1: %2").arg(path, f.errorString()));
}

// Returns the value that starts at a block. Block 0 is the empty value, not an error, while a
// pointer or length that leads past the file's end throws. *isText tells the type stored with an
// FPT value and stays true for the DBT flavors, which this code does not ask.
QByteArray MemoFile::read(quint32 block, bool* isText) {
    if (isText) *isText = true;
    if (block == 0) return {};
    // The product is formed in 64 bits, since a damaged block number times the block size can
    // exceed 32.
    const qint64 pos = static_cast<qint64>(block) * blockSize_;
    const QString where = QStringLiteral("The memo pointer %1 lies past the end of the memo file %2")
                              .arg(block)
                              .arg(file_.fileName());
    // A dBASE III value has no stored length: it runs to the first 0x1A byte. It is read 512 bytes
    // at a time until that mark or the file's end, so a value without a mark ends with the file.
    if (flavor_ == MemoFlavor::Dbt3) {
        if (pos >= fileSize_) throw EDbfError(where);
        file_.seek(pos);
        QByteArray out;
        while (!file_.atEnd()) {
            QByteArray chunk = file_.read(512);
            if (chunk.isEmpty()) break;
            const int end = chunk.indexOf('\x1A');
            if (end >= 0) {
                out += chunk.left(end);
                break;
            }
            out += chunk;
        }
        return out;
    }
    // The other flavors put 8 bytes before the value, and those must lie inside the file before
    // they can be read.
    if (pos + 8 > fileSize_) throw EDbfError(where);
    file_.seek(pos);
    const QByteArray head = file_.read(8);
    if (head.size() != 8) throw EDbfError(where);
    qint64 length;
    // dBASE IV blocks begin with FF FF, and their length counts the 8 header bytes too: a stored
    // 20 means 12 bytes of value, and anything below 8 is damage.
    if (flavor_ == MemoFlavor::Dbt4) {
        if (static_cast<unsigned char>(head[0]) != 0xFF || static_cast<unsigned char>(head[1]) != 0xFF)
            throw EDbfError(QStringLiteral("The memo block %1 is damaged").arg(block));
        length = static_cast<qint64>(readLE32(head.constData() + 4)) - 8;
        if (length < 0) throw EDbfError(QStringLiteral("The memo block %1 is damaged").arg(block));
    } else {
        // FPT keeps the type first, 1 for text, then the length of the value without the 8 header
        // bytes.
        if (isText) *isText = readBE32(head.constData()) == 1;
        length = readBE32(head.constData() + 4);
    }
    // Tested before the read, so that a damaged length does not ask for a buffer of up to 4 GB.
    if (pos + 8 + length > fileSize_)
        throw EDbfError(QStringLiteral("The memo at block %1 runs past the end of the memo file %2")
                            .arg(block)
                            .arg(file_.fileName()));
    QByteArray data = file_.read(length);
    if (data.size() != length) throw EDbfError(where);
    return data;
}

// Tells whether a value of size bytes can take the blocks of the one at oldBlock. With 64-byte
// blocks an old value of 100 bytes holds 2 blocks, as (8 + 100 + 63) / 64 is 2; a new one of 120
// bytes fits them, one of 121 needs a third.
bool MemoFile::fitsInPlace(quint32 oldBlock, qint64 size) {
    if (oldBlock == 0) return false;
    const qint64 need = (8 + size + blockSize_ - 1) / blockSize_;
    const qint64 pos = static_cast<qint64>(oldBlock) * blockSize_;
    // Refuses blocks inside the file header and pointers behind the end. Held-back pointers, which
    // start at 0xF0000000, normally end here too.
    if (pos < 512 || pos + 8 > fileSize_) return false;
    file_.seek(pos + 4);
    const QByteArray len = file_.read(4);
    if (len.size() != 4) return false;
    const qint64 oldNeed = (8 + static_cast<qint64>(readBE32(len.constData())) + blockSize_ - 1) / blockSize_;
    // Reusing the old blocks is safe only when they really end before the next memo.
    return oldNeed >= need && pos + oldNeed * blockSize_ <= static_cast<qint64>(nextFree_) * blockSize_;
}

// DbfFile::setBytes calls this as well, so that a read-only memo file is reported when the value
// is set and not when the record is written.
void MemoFile::requireWritable() const {
    if (readOnly_) throw EDbfError(QStringLiteral("The memo file %1 is read-only").arg(file_.fileName()));
}

// Stores a value and returns its first block, which the caller has to put into the record. It
// reuses the blocks at oldBlock when the value fits them and appends otherwise; oldBlock 0 forces
// new blocks.
quint32 MemoFile::write(const QByteArray& data, bool isText, quint32 oldBlock) {
    requireWritable();
    // An empty value takes no blocks; the pointer 0 stands for it.
    if (data.isEmpty()) return 0;
    const qint64 need = (8 + static_cast<qint64>(data.size()) + blockSize_ - 1) / blockSize_;
    quint32 block = fitsInPlace(oldBlock, data.size()) ? oldBlock : 0;
    const bool appended = block == 0;
    if (appended) {
        // Block numbers from kFirstPendingMemo up mean held-back values, so a stored value must
        // not reach them, or its pointer would be taken for one of those.
        if (static_cast<qint64>(nextFree_) + need > kFirstPendingMemo)
            throw EDbfError(QStringLiteral("The memo file %1 is full").arg(file_.fileName()));
        block = nextFree_;
    }
    // Readers that keep what they learned from a value must see it change even if the write
    // below fails half-way.
    noteMemoWritten(this, block);
    // Header and value go out in one write: type, then length, both big-endian, then the bytes.
    // The length leaves out the 8 header bytes, as read expects.
    QByteArray out(8, '\0');
    qToBigEndian<quint32>(isText ? 1u : 0u, out.data());
    qToBigEndian<quint32>(static_cast<quint32>(data.size()), out.data() + 4);
    out += data;
    const qint64 pos = static_cast<qint64>(block) * blockSize_;
    // Pad the last block so that the file always ends on a block boundary.
    out.append(QByteArray(need * blockSize_ - out.size(), '\0'));
    writeAt(file_, pos, out, QStringLiteral("the memo file %1").arg(file_.fileName()));
    // The blocks are taken only once they hold the value, so a failed write leaves them free.
    if (appended) {
        nextFree_ += static_cast<quint32>(need);
        headerDirty_ = true;
    }
    // read and fitsInPlace compare with fileSize_ instead of asking the file, so it has to follow
    // each write. Overwriting old blocks leaves it as it is.
    fileSize_ = qMax(fileSize_, pos + out.size());
    // The next-free pointer is written when the table is flushed or closed; a file whose pointer
    // lags behind its end is repaired on open, so no memo is ever overwritten.
    return block;
}

void MemoFile::flush() {
    // Does nothing until a value has been appended; overwriting in place does not move the
    // pointer.
    if (readOnly_ || !headerDirty_) return;
    // Just the first 4 bytes are written, so the block size behind them stays as it is. The flag
    // is cleared after the write, so a failed flush can be tried again.
    QByteArray next(4, '\0');
    qToBigEndian<quint32>(nextFree_, next.data());
    writeAt(file_, 0, next, QStringLiteral("the memo file %1").arg(file_.fileName()));
    headerDirty_ = false;
}

// ---------------------------------------------------------------------------------------------
// Tables

DbfFile::~DbfFile() {
    // Every change was written and checked when it was made; what is left here is the header's
    // date and the memo file's next-free pointer, which opening repairs. A destructor cannot
    // report, so the failure is only logged; callers who need to know call flush() first.
    try {
        flush();
    } catch (const EDbfError& e) {
        qWarning("%s", qUtf8Printable(e.message()));
    }
    // The share is given up after the file is closed, so another program cannot get hold of the
    // table while it is still open here.
    file_.close();
    share_.reset();
}

// Makes a table from bytes in memory. file_ stays closed, which is how record, writeRecord and the
// append methods know to use data_. No memo file is opened, so reading a memo field with a block
// number throws.
std::unique_ptr<DbfFile> DbfFile::fromBytes(const QByteArray& image) {
    std::unique_ptr<DbfFile> t(new DbfFile);
    t->parse(image, image.size());
    const qint64 need = static_cast<qint64>(t->recordCount_) * t->recordLength_;
    // mid copies just the records, so the end mark and anything after it are left out. parse has
    // already made sure that need fits the image.
    t->data_ = image.mid(t->headerLength_, need);
    return t;
}

// Reads the structure without taking a share or looking for a memo file, so a missing memo file is
// no error here. The records are not loaded: the result serves fields and counts, and record must
// not be called on it.
std::unique_ptr<DbfFile> DbfFile::readHeader(const QString& path) {
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        throw EDbfError(QStringLiteral("Cannot open the table %1: %2").arg(path, in.errorString()));
    std::unique_ptr<DbfFile> t(new DbfFile);
    t->path_ = path;
    t->readOnly_ = true;
    const qint64 size = in.size();
    // The header length is a 16-bit number, so this many bytes hold any header; the real file size
    // is passed along for the check of the record count.
    t->parse(in.read(qMin<qint64>(size, 65536 + 32)), size);
    return t;
}

// Opens a table for use and, when a field needs it, its memo file. A writable table is taken
// exclusively, while a read-only one lets other readers in. If any step throws, the unique_ptr
// destroys the half-open table, which closes the file and frees the share.
std::unique_ptr<DbfFile> DbfFile::open(const QString& path, bool readOnly) {
    std::unique_ptr<DbfFile> t(new DbfFile);
    t->path_ = path;
    t->readOnly_ = readOnly;
    int shareError = 0;
    // The share is taken before the file is opened for reading, so the header is not read while
    // another program holds the table exclusively.
    t->share_ = kv::rt::TFileHandle::Open(path, readOnly ? kv::rt::faRead : kv::rt::faReadWrite,
                                          readOnly ? kv::rt::fsShareRead : kv::rt::fsExclusive,
                                          kv::rt::TFileCreation::OpenExisting, &shareError);
    if (!t->share_) {
        if (shareError == kv::rt::kSharingViolation)
            throw EDbfError(QStringLiteral("The table %1 is in use").arg(path));
        throw EDbfError(QStringLiteral("Cannot open the table %1: %2")
                            .arg(path, QString::fromLocal8Bit(strerror(shareError))));
    }
    t->file_.setFileName(path);
    if (!t->file_.open(openModeFor(readOnly)))
        throw EDbfError(QStringLiteral("Cannot open the table %1: %2").arg(path, t->file_.errorString()));
    const qint64 size = t->file_.size();
    QByteArray head = t->file_.read(qMin<qint64>(size, 65536 + 32));
    t->parse(head, size);
    // Records are read when they are first needed, so opening costs the same for any size.
    t->perChunk_ = static_cast<quint32>(qMax(1, kChunkBytes / t->recordLength_));

    // The memo file is looked for because of the fields, not the memo flag in the header.
    bool hasMemo = false;
    for (const DbfField& f : t->fields_) hasMemo = hasMemo || f.isMemoLike();
    if (hasMemo) {
        const QFileInfo fi(path);
        // Signatures 0x83 and 0x8B mark dBASE tables with a DBT memo file; all others use FPT. A
        // file of the wrong kind beside the table is passed over, so a table with signature 0x83
        // does not pick up a .fpt.
        const bool dbt = t->signature_ == 0x83 || t->signature_ == 0x8B;
        const QString base = fi.path() + QLatin1Char('/') + fi.completeBaseName();
        QString memoPath;
        for (const char* ext : {".fpt", ".FPT", ".Fpt", ".dbt", ".DBT", ".Dbt"}) {
            const QString p = base + QLatin1String(ext);
            const bool isDbt = QByteArray(ext).toLower() == ".dbt";
            if (isDbt == dbt && QFileInfo::exists(p)) {
                memoPath = p;
                break;
            }
        }
        // A missing memo file stops the opening. Otherwise each memo would fail one by one when it
        // is read.
        if (memoPath.isEmpty()) throw EDbfError(QStringLiteral("The memo file of %1 is missing").arg(path));
        const MemoFlavor flavor =
            !dbt ? MemoFlavor::Fpt : (t->signature_ == 0x8B ? MemoFlavor::Dbt4 : MemoFlavor::Dbt3);
        t->memo_ = MemoFile::open(memoPath, flavor, readOnly);
    }
    return t;
}

namespace {

// One 32-byte field descriptor of the table header, its kind told by its type and checked
// against the width that kind needs; Offset is where the field starts in a record.
DbfField readFieldDescriptor(const char* d, bool vfp, int offset) {
    DbfField f;
    // The name has 11 bytes and ends at the first zero byte; qstrnlen also copes with a name that
    // fills all 11.
    f.name = QByteArray(d, qstrnlen(d, 11)).trimmed();
    f.type = static_cast<char>(QChar::toUpper(static_cast<uint>(static_cast<unsigned char>(d[11]))));
    f.length = static_cast<unsigned char>(d[16]);
    f.decimals = static_cast<unsigned char>(d[17]);
    // Byte 18 holds flags in Visual FoxPro tables alone. In older ones it is ignored, so none of
    // their fields is nullable, binary or Unicode.
    f.flags = vfp ? static_cast<quint8>(d[18]) : 0;
    f.autoNext = readLE32(d + 19);
    f.autoStep = static_cast<quint8>(d[23]);
    // The offset is the sum of the widths before the field; the offset stored in the descriptor at
    // byte 12 is not used.
    f.offset = offset;
    const QString n = QString::fromLatin1(f.name);
    // Kinds of fixed size are later read with that many bytes from the record, so another width
    // would make those reads run into the next field.
    auto needLength = [&](int len) {
        if (f.length != len)
            throw EDbfError(QStringLiteral("Field %1 of type %2 has width %3 instead of %4")
                                .arg(n)
                                .arg(QChar(f.type))
                                .arg(f.length)
                                .arg(len));
    };
    switch (f.type) {
        case 'C':
            // Other programs mark a character field binary to keep its bytes from code-page
            // translation; only the fields we write as Unicode carry our mark as well.
            f.kind = (vfp && (f.flags & kFlagBinary) && f.length % 2 == 0 &&
                      std::memcmp(d + kWideMarkOffset, kWideMark, kWideMarkSize) == 0)
                         ? FieldKind::WideChar
                         : FieldKind::Char;
            break;
        case 'V':
            f.kind = FieldKind::Varchar;
            break;
        case 'Q':
            f.kind = FieldKind::Varbinary;
            break;
        case 'N':
            f.kind = FieldKind::Numeric;
            break;
        case 'F':
            f.kind = FieldKind::Float;
            break;
        case 'I':
            needLength(4);
            // All bits of kFlagAutoInc have to be set, so the result is compared with the mask and
            // not just with 0.
            f.kind = (f.flags & kFlagAutoInc) == kFlagAutoInc ? FieldKind::AutoInc : FieldKind::Integer;
            break;
        case 'B':
            needLength(8);
            f.kind = FieldKind::Double;
            break;
        case 'Y':
            needLength(8);
            f.kind = FieldKind::Currency;
            break;
        case 'D':
            needLength(8);
            f.kind = FieldKind::Date;
            break;
        case 'T':
            needLength(8);
            f.kind = FieldKind::DateTime;
            break;
        case 'L':
            needLength(1);
            f.kind = FieldKind::Logical;
            break;
        case 'M':
            f.kind = (f.flags & kFlagBinary) ? FieldKind::BinaryMemo : FieldKind::Memo;
            break;
        case 'G':
            f.kind = FieldKind::Image;
            break;
        case 'W':
            f.kind = FieldKind::Blob;
            break;
        case 'P':
            f.kind = FieldKind::Picture;
            break;
        case '0':
            f.kind = FieldKind::NullFlags;
            break;
        default:
            throw EDbfError(QStringLiteral("Field %1 has the unknown type %2").arg(n, QChar(f.type)));
    }
    // A memo pointer is either a 4-byte integer or 10 characters of decimal digits; memoBlock and
    // setMemoBlock choose between the two by this width.
    if (f.isMemoLike() && f.length != 4 && f.length != 10)
        throw EDbfError(QStringLiteral("Memo field %1 has width %2").arg(n).arg(f.length));
    if (f.length == 0) throw EDbfError(QStringLiteral("Field %1 has width 0").arg(n));
    return f;
}

}  // namespace

// Reads the header and fills the fields, their offsets and their flag bits. head has to hold the
// whole header but need not hold the records; fileSize is the length of the whole file. Later code
// relies on what is checked here and does not test offsets again.
void DbfFile::parse(const QByteArray& head, qint64 fileSize) {
    if (head.size() < 32) throw EDbfError(QStringLiteral("Not a table file: the header is incomplete"));
    const char* h = head.constData();
    signature_ = static_cast<quint8>(h[0]);
    switch (signature_) {
        case 0x02:
        case 0x03:
        case 0x30:
        case 0x31:
        case 0x32:
        case 0x83:
        case 0x8B:
        case 0xF5:
        case 0xFB:
            break;
        default:
            throw EDbfError(QStringLiteral("Not a table file of a known kind (signature 0x%1)")
                                .arg(signature_, 2, 16, QLatin1Char('0')));
    }
    // From here on vfp decides whether descriptor flags count.
    const bool vfp = isVisualFoxPro();
    recordCount_ = readLE32(h + 4);
    headerLength_ = readLE16(h + 8);
    recordLength_ = readLE16(h + 10);
    tableFlags_ = static_cast<quint8>(h[28]);
    codePageMark_ = static_cast<quint8>(h[29]);
    codec_ = DbfCodec(codePageOfMark(codePageMark_));
    // The smallest header is 32 bytes and the end mark of the field list, which makes 33.
    if (headerLength_ < 33 || headerLength_ > head.size())
        throw EDbfError(QStringLiteral("The table header is damaged: its length %1 does not fit the file")
                            .arg(headerLength_));
    if (recordLength_ < 1) throw EDbfError(QStringLiteral("The table header is damaged: record length 0"));
    // Computed in 64 bits, because 32-bit count times 16-bit length can overflow. A file longer
    // than this is accepted: the end mark follows the records, and a crash while appending can
    // leave a record that is not counted.
    const qint64 need =
        static_cast<qint64>(headerLength_) + static_cast<qint64>(recordCount_) * recordLength_;
    if (need > fileSize)
        throw EDbfError(
            QStringLiteral("The table file is shorter than its header says (%1 records of %2 bytes)")
                .arg(recordCount_)
                .arg(recordLength_));

    fields_.clear();
    int pos = 32;
    int offset = 1;
    int bits = 0;
    bool terminated = false;
    // The descriptors follow in 32-byte steps until 0x0D. What stands between that mark and the
    // end of the header is not read.
    while (pos < headerLength_) {
        if (h[pos] == '\x0D') {
            terminated = true;
            break;
        }
        if (pos + 32 > headerLength_)
            throw EDbfError(QStringLiteral("The field list is longer than the table header"));
        DbfField f = readFieldDescriptor(h + pos, vfp, offset);
        // Bits are handed out in the order layoutFields uses: the length bit of a field first,
        // then its null bit. The flags field itself gets none.
        if (f.kind == FieldKind::Varchar || f.kind == FieldKind::Varbinary) f.varBit = bits++;
        if (vfp && (f.flags & kFlagNullable) && f.kind != FieldKind::NullFlags) f.nullBit = bits++;
        offset += f.length;
        // Tested for each field, so that every stored offset and width lies inside the record. A
        // record longer than its fields is accepted.
        if (offset > recordLength_)
            throw EDbfError(
                QStringLiteral("The fields are longer than the record (%1 bytes)").arg(recordLength_));
        if (f.kind == FieldKind::NullFlags) nullFlagsField_ = static_cast<int>(fields_.size());
        fields_.push_back(f);
        pos += 32;
    }
    if (!terminated)
        throw EDbfError(QStringLiteral("The field list is not terminated inside the table header"));
    if (fields_.empty()) throw EDbfError(QStringLiteral("The table has no fields"));
    // The bits handed out must all lie inside the flags field, since isNull and hasStoredLength
    // read them without a bounds check. 9 bits need a field of 2 bytes.
    if (bits > 0) {
        if (nullFlagsField_ < 0 || fields_[nullFlagsField_].length * 8 < bits)
            throw EDbfError(QStringLiteral("The table's null flags are missing or too short"));
    }
    // visible_ holds indexes into fields_, so hidden fields can be skipped while the physical
    // positions stay usable.
    visible_.clear();
    for (int i = 0; i < static_cast<int>(fields_.size()); ++i)
        if (!fields_[i].isHidden()) visible_.push_back(i);
}

// Writes an empty table and, if a field needs one, an empty memo file. Files of the same name are
// replaced, memo file included, even when the new table has no memo field.
void DbfFile::create(const QString& path, const std::vector<FieldSpec>& specs, int codePage) {
    int recLen = 0;
    const std::vector<DbfField> fields = layoutFields(specs, &recLen);
    bool hasMemo = false, hasVar = false;
    for (const DbfField& f : fields) {
        hasMemo = hasMemo || f.isMemoLike();
        hasVar = hasVar || f.kind == FieldKind::Varchar || f.kind == FieldKind::Varbinary ||
                 f.kind == FieldKind::Blob;
    }
    // The header is 32 bytes, 32 for each field, the end mark and 263 bytes left at zero: 10
    // fields give 32 + 320 + 1 + 263 = 616. The flags field counts as a field here.
    const int headerLength = 32 + 32 * static_cast<int>(fields.size()) + 1 + 263;
    if (headerLength > 65535) throw EDbfError(QStringLiteral("Too many fields for one table header"));
    QByteArray head(headerLength, '\0');
    char* h = head.data();
    // Varchar, Varbinary and Blob came later to Visual FoxPro and need signature 0x32; other
    // tables get 0x30.
    h[0] = static_cast<char>(hasVar ? 0x32 : 0x30);
    const QDate today = QDate::currentDate();
    // The year is kept in one byte as years since 1900, so it stays at 255 after 2155.
    h[1] = static_cast<char>(today.year() - 1900 > 255 ? 255 : today.year() - 1900);
    h[2] = static_cast<char>(today.month());
    h[3] = static_cast<char>(today.day());
    qToLittleEndian<quint16>(static_cast<quint16>(headerLength), h + 8);
    qToLittleEndian<quint16>(static_cast<quint16>(recLen), h + 10);
    h[28] = static_cast<char>(hasMemo ? 0x02 : 0x00);
    h[29] = static_cast<char>(markOfCodePage(codePage));
    int pos = 32;
    for (const DbfField& f : fields) {
        char* d = h + pos;
        // At most 10 of the 11 bytes are filled, so a zero byte ends the name.
        std::memcpy(d, f.name.constData(), qMin<qsizetype>(f.name.size(), 10));
        d[11] = f.type;
        qToLittleEndian<quint32>(static_cast<quint32>(f.offset), d + 12);
        d[16] = static_cast<char>(f.length);
        d[17] = static_cast<char>(f.decimals);
        d[18] = static_cast<char>(f.flags);
        // The binary flag alone would read back as a plain Char; this mark is what makes
        // readFieldDescriptor see a Unicode field.
        if (f.kind == FieldKind::WideChar) std::memcpy(d + kWideMarkOffset, kWideMark, kWideMarkSize);
        if (f.kind == FieldKind::AutoInc) {
            // A counter or step of 0 becomes 1; a step of 0 would give every record the same
            // number.
            qToLittleEndian<quint32>(f.autoNext ? f.autoNext : 1, d + 19);
            d[23] = static_cast<char>(f.autoStep ? f.autoStep : 1);
        }
        pos += 32;
    }
    h[pos] = '\x0D';

    // Another letter case of the memo name would be found first by a later open.
    for (QString old = memoPathFor(path, true); QFileInfo::exists(old); old = memoPathFor(path, true))
        if (!QFile::remove(old)) throw EDbfError(QStringLiteral("Cannot replace the memo file %1").arg(old));
    // The memo file is made before the table, so when that fails no new table is written that
    // lacks its memo file.
    if (hasMemo) MemoFile::createFpt(memoPathFor(path, false));
    QFile out(path);
    // 0x1A is the end-of-file mark behind the records. With no records it follows the header
    // directly, and the first append writes over it.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(head) != head.size() ||
        out.write("\x1A", 1) != 1 || !out.flush())
        throw EDbfError(QStringLiteral("Cannot create the table %1: %2").arg(path, out.errorString()));
}

// The way back from layoutFields: hidden fields are left out, and a Unicode width turns from bytes
// into characters, so 40 bytes give 20. Passed to create, the list makes fields of the same kinds
// and widths.
std::vector<FieldSpec> DbfFile::specs() const {
    std::vector<FieldSpec> out;
    for (int i : visible_) {
        const DbfField& f = fields_[i];
        FieldSpec s;
        s.name = QString::fromLatin1(f.name);
        s.kind = f.kind;
        s.width = f.kind == FieldKind::WideChar ? f.length / 2 : f.length;
        s.decimals = f.decimals;
        s.nullable = f.nullable();
        out.push_back(s);
    }
    return out;
}

// Returns an index into fields_, not a position among the visible fields. Case and outer blanks do
// not matter; a hidden or unknown name gives -1.
int DbfFile::fieldIndex(const QString& name) const {
    const QByteArray n = name.trimmed().toUpper().toLatin1();
    for (int i : visible_)
        if (fields_[i].name.toUpper() == n) return i;
    return -1;
}

// Points into the cache or data_, not at a copy. The pointer lasts until its chunk is dropped,
// which a read of another record can cause, or for a table in memory until data_ changes.
const char* DbfFile::record(quint32 recno) const {
    Q_ASSERT(recno >= 1 && recno <= recordCount_);
    if (!file_.isOpen()) return data_.constData() + static_cast<qint64>(recno - 1) * recordLength_;
    // Record numbers start at 1 and chunks at 0. With 100 records to a chunk, record 250 is in
    // chunk 2 at place 49.
    const quint32 c = (recno - 1) / perChunk_;
    const qint64 at = static_cast<qint64>((recno - 1) % perChunk_) * recordLength_;
    // Neighboring records mostly share a chunk, so a scan gets by without the map lookup.
    if (c == lastChunk_) return lastData_ + at;
    return chunk(c) + at;
}

// Returns the start of a chunk, reading it when it is not cached. It also moves lastChunk_ and
// lastData_ to it, which record uses for its short way.
const char* DbfFile::chunk(quint32 c) const {
    auto it = chunks_.find(c);
    if (it == chunks_.end()) {
        if (chunks_.size() >= kMaxChunks) {
            // The least recently used one goes; a scan needs only the one it is in.
            auto oldest = chunks_.begin();
            // The search runs over all cached chunks, but only when a new one has to be read. The
            // chunk behind lastData_ has the newest tick, so it is not the one dropped while
            // others are held.
            for (auto i = chunks_.begin(); i != chunks_.end(); ++i)
                if (i->second.used < oldest->second.used) oldest = i;
            chunks_.erase(oldest);
        }
        const quint32 first = c * perChunk_;
        // The last chunk usually holds fewer records: 250 records with 100 to a chunk leave 50 for
        // chunk 2.
        const quint32 count = qMin(perChunk_, recordCount_ - first);
        const qint64 bytes = static_cast<qint64>(count) * recordLength_;
        // The last chunk of a writable table gets room for the whole chunk, so that appending
        // to it never moves records a caller holds.
        const size_t capacity =
            !readOnly_ && count < perChunk_ ? static_cast<size_t>(perChunk_) * recordLength_ : bytes;
        Chunk ch(static_cast<size_t>(bytes), capacity);
        if (!ch.data())
            throw EDbfError(QStringLiteral("Not enough memory to read the records of %1").arg(path_));
        // The chunk enters the map after it was read in full, so a failed read leaves nothing
        // half-filled in the cache.
        if (!file_.seek(headerLength_ + static_cast<qint64>(first) * recordLength_) ||
            file_.read(ch.data(), bytes) != bytes)
            throw EDbfError(QStringLiteral("Cannot read the records of %1").arg(path_));
        it = chunks_.emplace(c, std::move(ch)).first;
    }
    it->second.used = ++useTick_;
    lastChunk_ = c;
    lastData_ = it->second.data();
    return lastData_;
}

DbfFile::Chunk::Chunk(size_t size, size_t capacity) : size_(size), capacity_(qMax(size, capacity)) {
    // malloc leaves the memory unfilled, as the file read overwrites it. Failure does not throw
    // here: data() is null, and chunk tests that.
    data_ = static_cast<char*>(std::malloc(capacity_));
    if (!data_) size_ = capacity_ = 0;
}

DbfFile::Chunk::Chunk(Chunk&& other) noexcept
    : used(other.used), data_(other.data_), size_(other.size_), capacity_(other.capacity_) {
    // The source gives up its memory, or both destructors would free the same block. Moving keeps
    // the address, so pointers to the records stay good.
    other.data_ = nullptr;
    other.size_ = other.capacity_ = 0;
}

DbfFile::Chunk::~Chunk() {
    std::free(data_);
}

bool DbfFile::Chunk::append(const char* bytes, size_t n) {
    // Refuses instead of growing, since a larger block could lie elsewhere and break the pointers
    // callers hold. appendRecord then drops the chunk, and it is read again.
    if (!data_ || size_ + n > capacity_) return false;
    std::memcpy(data_ + size_, bytes, n);
    size_ += n;
    return true;
}

QByteArray DbfFile::blankRecord() const {
    // The blank in byte 0 marks the record as not deleted.
    QByteArray rec(recordLength_, ' ');
    // The null flags go first: clearing a nullable field sets its bit in them.
    for (const DbfField& f : fields_)
        if (f.isHidden()) std::memset(rec.data() + f.offset, 0, f.length);
    // New records start NULL in every nullable field, as a fresh append does in the format.
    for (const DbfField& f : fields_)
        if (!f.isHidden()) clear(rec, f);
    return rec;
}

// Replaces a stored record. Held-back memo values the image points to are stored first and their
// real block numbers put in, so the file does not receive a held-back pointer.
void DbfFile::writeRecord(quint32 recno, const QByteArray& pendingImage) {
    if (readOnly_) throw EDbfError(QStringLiteral("The table %1 is opened read-only").arg(path_));
    if (recno < 1 || recno > recordCount_ || pendingImage.size() != recordLength_)
        throw EDbfError(QStringLiteral("Record %1 does not exist").arg(recno));
    // Lists the held-back values that were written. They are dropped at the end, after the record
    // is in the file; if its write throws they are still there and the same image can be written
    // again.
    std::vector<quint32> stored;
    const QByteArray image = storePendingMemos(pendingImage, stored);
    // The file first: records in memory never show a change the file does not hold.
    if (!file_.isOpen()) {
        std::memcpy(data_.data() + static_cast<qint64>(recno - 1) * recordLength_, image.constData(),
                    recordLength_);
        forgetPendingMemos(stored);
        return;
    }
    writeAt(file_, headerLength_ + static_cast<qint64>(recno - 1) * recordLength_, image, tableWhat());
    // Updates the cached copy in place, so lastData_ and pointers held by callers show the new
    // content. A chunk that is not cached needs nothing: it will be read from the file.
    const auto it = chunks_.find((recno - 1) / perChunk_);
    if (it != chunks_.end())
        std::memcpy(it->second.data() + static_cast<qint64>((recno - 1) % perChunk_) * recordLength_,
                    image.constData(), recordLength_);
    dirty_ = true;
    forgetPendingMemos(stored);
}

// Adds a record at the end and returns its number. The image may hold held-back memo pointers;
// counter fields are overwritten with the next number, whatever the image has there.
quint32 DbfFile::appendRecord(const QByteArray& image) {
    if (readOnly_) throw EDbfError(QStringLiteral("The table %1 is opened read-only").arg(path_));
    if (image.size() != recordLength_) throw EDbfError(QStringLiteral("Wrong record size"));
    // Two limits: the record number has to fit 32 bits, and the file may not pass 2 GB, which is 1
    // << 31 bytes. The sum is formed in 64 bits so that it cannot wrap.
    if (recordCount_ == std::numeric_limits<quint32>::max() ||
        headerLength_ + (static_cast<qint64>(recordCount_) + 1) * recordLength_ > (qint64(1) << 31))
        throw EDbfError(QStringLiteral("The table %1 is full").arg(path_));
    std::vector<quint32> stored;
    QByteArray rec = storePendingMemos(image, stored);
    // Runs over the physical fields, hidden ones too, because i also gives the place of the
    // descriptor in the header.
    for (int i = 0; i < static_cast<int>(fields_.size()); ++i) {
        DbfField& f = fields_[i];
        if (f.kind != FieldKind::AutoInc) continue;
        qToLittleEndian<qint32>(static_cast<qint32>(f.autoNext), rec.data() + f.offset);
        // The record gets the number before the step: a counter at 7 with step 2 stores 7 and
        // moves on to 9.
        f.autoNext += f.autoStep ? f.autoStep : 1;
        if (file_.isOpen()) {
            // A counter that moved on for a record that then failed only leaves a gap.
            QByteArray n(4, '\0');
            qToLittleEndian<quint32>(f.autoNext, n.data());
            writeAt(file_, 32 + 32 * i + 19, n, tableWhat());
        }
    }
    if (file_.isOpen()) {
        // This is where the old end mark stands; the record writes over it and brings a new mark
        // behind itself.
        const qint64 pos = headerLength_ + static_cast<qint64>(recordCount_) * recordLength_;
        // The record goes first and the count after it, so a crash or a full disk between them
        // loses at most the new record and never leaves a count that points past the data.
        writeAt(file_, pos, rec + '\x1A', tableWhat());
        // The header gets the new count while recordCount_ still has the old one. The member
        // follows after all writes, so a failure leaves the table in memory as it was.
        writeHeaderCount(recordCount_ + 1);
        // A cached chunk that the new record belongs to grows within its reserved room.
        const auto it = chunks_.find(recordCount_ / perChunk_);
        // recordCount_ is still the old count, and thus the zero-based place of the new record.
        // When it opens a new chunk nothing is cached for it, and the chunk is read when asked
        // for.
        if (it != chunks_.end() && !it->second.append(rec.constData(), static_cast<size_t>(rec.size()))) {
            // Cannot happen with the room the last chunk gets; read it again rather than guess.
            if (lastChunk_ == it->first) lastChunk_ = std::numeric_limits<quint32>::max();
            chunks_.erase(it);
        }
    } else {
        data_.append(rec);
    }
    ++recordCount_;
    dirty_ = true;
    forgetPendingMemos(stored);
    return recordCount_;
}

// Adds many records with one write of the file and one of the count. pendingImages holds whole
// records back to back. Returns the number of the last record, or the unchanged count for empty
// input.
quint32 DbfFile::appendRecords(const QByteArray& pendingImages) {
    if (readOnly_) throw EDbfError(QStringLiteral("The table %1 is opened read-only").arg(path_));
    if (recordLength_ <= 0 || pendingImages.size() % recordLength_ != 0)
        throw EDbfError(QStringLiteral("Wrong record size"));
    const qint64 count = pendingImages.size() / recordLength_;
    if (count == 0) return recordCount_;
    for (const DbfField& f : fields_)
        if (f.kind == FieldKind::AutoInc) {
            // Counters are numbered record by record.
            for (qint64 i = 0; i < count; ++i) appendRecord(pendingImages.mid(i * recordLength_, recordLength_));
            // Each appendRecord call updates the count by itself, so if one fails, the records
            // before it stay in the table.
            return recordCount_;
        }
    if (static_cast<qint64>(recordCount_) + count > std::numeric_limits<quint32>::max() ||
        headerLength_ + (static_cast<qint64>(recordCount_) + count) * recordLength_ > (qint64(1) << 31))
        throw EDbfError(QStringLiteral("The table %1 is full").arg(path_));
    std::vector<quint32> stored;
    QByteArray images = pendingImages;
    // Without held-back values no image can need a new pointer, so the copying record by record is
    // skipped.
    if (!pendingMemos_.empty())
        for (qint64 i = 0; i < count; ++i)
            images.replace(i * recordLength_, recordLength_,
                           storePendingMemos(pendingImages.mid(i * recordLength_, recordLength_), stored));
    if (file_.isOpen()) {
        const qint64 pos = headerLength_ + static_cast<qint64>(recordCount_) * recordLength_;
        // As for a single record, the data goes before the count: a crash in between leaves the
        // old count, and the table reads as before.
        writeAt(file_, pos, images + '\x1A', tableWhat());
        writeHeaderCount(recordCount_ + static_cast<quint32>(count));
        // The cached last chunk takes the records that fall into it; later chunks are read
        // from the file when asked for.
        const quint32 c = recordCount_ / perChunk_;
        const auto it = chunks_.find(c);
        if (it != chunks_.end()) {
            // The part of the new records that still belongs to the cached chunk. With 100 to a
            // chunk, 250 records and 80 new ones, chunk 2 holds 50 and takes 50 more; the other 30
            // belong to chunk 3.
            const qint64 fit = qMin<qint64>(count, perChunk_ - recordCount_ % perChunk_);
            if (!it->second.append(images.constData(), static_cast<size_t>(fit * recordLength_))) {
                if (lastChunk_ == it->first) lastChunk_ = std::numeric_limits<quint32>::max();
                chunks_.erase(it);
            }
        }
    } else {
        data_.append(images);
    }
    recordCount_ += static_cast<quint32>(count);
    dirty_ = true;
    forgetPendingMemos(stored);
    return recordCount_;
}

QString DbfFile::tableWhat() const {
    return QStringLiteral("the table %1").arg(path_);
}

// Rewrites the first 8 bytes: signature, date of change and record count. They are written as one
// piece, and the lengths behind them stay untouched, so the signature has to be repeated as it was
// read.
void DbfFile::writeHeaderCount(quint32 count) {
    QByteArray h(8, '\0');
    const QDate today = QDate::currentDate();
    h[0] = static_cast<char>(signature_);
    h[1] = static_cast<char>(qBound(0, today.year() - 1900, 255));
    h[2] = static_cast<char>(today.month());
    h[3] = static_cast<char>(today.day());
    qToLittleEndian<quint32>(count, h.data() + 4);
    writeAt(file_, 0, h, tableWhat());
}

void DbfFile::flush() {
    // A table in memory has no file to bring up to date, so it returns here.
    if (!dirty_ || !file_.isOpen()) return;
    // The count is already in the file after an append; writing it again brings the date up to
    // date after plain record changes. dirty_ is cleared last, so a flush that throws can be
    // repeated.
    writeHeaderCount(recordCount_);
    if (memo_) memo_->flush();
    dirty_ = false;
}

// ---------------------------------------------------------------------------------------------
// Reading values

bool DbfFile::isNull(const char* rec, const DbfField& f) const {
    // A field without a null bit goes on to the tests of the value below. For nullBit 10 the flag
    // is bit 2 of the second flags byte, from 10 / 8 = 1 and 10 % 8 = 2.
    if (f.nullBit >= 0 && nullFlagsField_ >= 0) {
        const DbfField& nf = fields_[nullFlagsField_];
        if ((static_cast<unsigned char>(rec[nf.offset + f.nullBit / 8]) >> (f.nullBit % 8)) & 1) return true;
    }
    // Tables without null flags spell NULL in the value itself: a number of asterisks (the
    // overflow mark, which GIS tools also write for a missing number) or a date of zeros.
    const char* p = rec + f.offset;
    switch (f.kind) {
        case FieldKind::Numeric:
        case FieldKind::Float:
            // The look at the first byte settles nearly all values without a call.
            return *p == '*' && isAllOf(p, f.length, '*');
        case FieldKind::Date:
            return *p == '0' && isAllOf(p, 8, '0');
        default:
            return false;
    }
}

// Tells whether a field holds nothing, from the record alone. Zero counts as blank in integer,
// double and currency fields, since they have no other way to show it without a null flag; in a
// Numeric field a written 0 is not blank.
bool DbfFile::isBlank(const char* rec, const DbfField& f) const {
    if (isNull(rec, f)) return true;
    const char* p = rec + f.offset;
    switch (f.kind) {
        case FieldKind::Char:
        case FieldKind::Varchar:
        case FieldKind::Numeric:
        case FieldKind::Float:
        case FieldKind::Date:
            return isBlankBytes(p, f.length);
        case FieldKind::WideChar:
            return text(rec, f).isEmpty();
        case FieldKind::Logical:
            // The format writes '?' or a blank for a logical value that was not set; a zero byte
            // is treated the same.
            return *p == ' ' || *p == '?' || *p == '\0';
        case FieldKind::DateTime:
            return readLE32(p) == 0 && readLE32(p + 4) == 0;
        case FieldKind::Integer:
        case FieldKind::AutoInc:
            return readLE32(p) == 0;
        case FieldKind::Double: {
            double d;
            // The value may start at any address in the record, so it is copied out instead of
            // read through a double pointer. Negative zero is blank too.
            std::memcpy(&d, p, 8);
            return d == 0.0;
        }
        case FieldKind::Currency:
            return qFromLittleEndian<qint64>(p) == 0;
        case FieldKind::Varbinary:
            return bytes(rec, f).isEmpty();
        case FieldKind::NullFlags:
            return false;
        default:
            // Just the memo kinds get here. The pointer is looked at and the value is not read; a
            // held-back value has a pointer other than 0, so it is not blank. A damaged pointer
            // throws.
            return memoBlock(rec, f) == 0;
    }
}

// Reads the block number in either form. "       123" in a 10-character field gives 123, and a
// field of blanks gives 0, the empty value. A result from kFirstPendingMemo up stands for a
// held-back value.
quint32 DbfFile::memoBlock(const char* rec, const DbfField& f) const {
    const char* p = rec + f.offset;
    if (f.length == 4) return readLE32(p);
    quint32 v = 0;
    bool seen = false;
    for (int i = 0; i < f.length; ++i) {
        const char c = p[i];
        // Blanks before the number are skipped and the first one after it ends the number, so it
        // may stand left or right in the field.
        if (c == ' ' || c == '\0') {
            if (seen) break;
            continue;
        }
        if (c < '0' || c > '9')
            throw EDbfError(QStringLiteral("The memo pointer of field %1 is damaged").arg(fieldName(f)));
        seen = true;
        // Worked out in 64 bits, because 10 digits can exceed 32: "9999999999" is reported as
        // damage instead of wrapping to some other block.
        const quint64 next = static_cast<quint64>(v) * 10 + (c - '0');
        if (next > std::numeric_limits<quint32>::max())
            throw EDbfError(QStringLiteral("The memo pointer of field %1 is damaged").arg(fieldName(f)));
        v = static_cast<quint32>(next);
    }
    return v;
}

void DbfFile::reportDamage(quint32 recno, const DbfField& f, const QString& message) const {
    // Keeps the first damage found and ignores later ones, so a table with many bad records logs
    // one warning.
    if (!damage_.isEmpty()) return;
    damage_ = QStringLiteral("The table %1 is damaged: record %2, field %3: %4")
                  .arg(path_)
                  .arg(recno)
                  .arg(fieldName(f), message);
    qWarning("%s", qUtf8Printable(damage_));
}

// Tells whether a Varchar or Varbinary value is shorter than its field. The bit set means that the
// last byte of the field holds the length.
bool DbfFile::hasStoredLength(const char* rec, const DbfField& f) const {
    if (f.varBit < 0 || nullFlagsField_ < 0) return false;
    const DbfField& nf = fields_[nullFlagsField_];
    return (static_cast<unsigned char>(rec[nf.offset + f.varBit / 8]) >> (f.varBit % 8)) & 1;
}

// Returns the raw bytes of a value: memo content, a short Varchar without its filling, or the
// whole field as stored, padding included. NULL and empty memos both give an empty array.
QByteArray DbfFile::bytes(const char* rec, const DbfField& f) const {
    if (isNull(rec, f)) return {};
    if (f.isMemoLike()) {
        const quint32 block = memoBlock(rec, f);
        if (block == 0) return {};
        // A held-back value is not in the memo file yet, so it has to be found here before the
        // file is asked.
        if (const PendingMemo* pending = pendingMemo(block)) return pending->data;
        if (!memo_)
            throw EDbfError(
                QStringLiteral("Field %1 needs the memo file, which is not open").arg(fieldName(f)));
        return memo_->read(block);
    }
    int len = f.length;
    // A width of 10 with "abc" has 3 in its last byte and gives 3 bytes. qMin keeps a damaged
    // length from reaching past the 9 bytes left for the value.
    if (hasStoredLength(rec, f))
        len = qMin(len - 1, static_cast<int>(static_cast<unsigned char>(rec[f.offset + f.length - 1])));
    return QByteArray(rec + f.offset, len);
}

// Gives character fields at their full width, blanks included. It does not test for NULL in Char
// and WideChar fields: those return whatever the record holds.
QString DbfFile::paddedText(const char* rec, const DbfField& f) const {
    if (f.kind == FieldKind::WideChar) {
        QString s(f.length / 2, Qt::Uninitialized);
        const char* p = rec + f.offset;
        for (int i = 0; i < s.size(); ++i) s[i] = QChar(qFromLittleEndian<quint16>(p + 2 * i));
        return s;
    }
    if (f.kind == FieldKind::Char) return codec_.decode(QByteArrayView(rec + f.offset, f.length));
    QString t = text(rec, f);
    // text has taken the filling off, so the width is made up again with blanks. A NULL Varchar
    // comes out as all blanks.
    if (f.kind == FieldKind::Varchar && t.size() < f.length) t = t.leftJustified(f.length, u' ');
    return t;
}

// Turns a value of any kind into text that does not depend on the user's locale. NULL and blank
// values give an empty string, except that a zero integer, double or currency value gives "0".
QString DbfFile::text(const char* rec, const DbfField& f) const {
    if (isNull(rec, f)) return {};
    const char* p = rec + f.offset;
    switch (f.kind) {
        // Trailing blanks and zero bytes are cut before decoding, while they are still single
        // bytes.
        case FieldKind::Char: {
            int n = f.length;
            while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == '\0')) --n;
            return codec_.decode(QByteArrayView(p, n));
        }
        case FieldKind::WideChar: {
            QString s = paddedText(rec, f);
            int n = s.size();
            while (n > 0 && (s[n - 1] == u' ' || s[n - 1] == QChar(0))) --n;
            s.truncate(n);
            return s;
        }
        case FieldKind::Varchar:
        case FieldKind::Memo:
        case FieldKind::BinaryMemo:
        case FieldKind::Image:
        case FieldKind::Blob:
        case FieldKind::Picture:
        case FieldKind::Varbinary: {
            QByteArray b = bytes(rec, f);
            // A value with its own stored length keeps its trailing blanks: they are part of it.
            if (f.kind == FieldKind::Varchar && !hasStoredLength(rec, f)) {
                int n = b.size();
                while (n > 0 && (b[n - 1] == ' ' || b[n - 1] == '\0')) --n;
                b.truncate(n);
            }
            // Binary kinds are decoded through the code page as well. Code that needs the exact
            // bytes has to call bytes.
            return codec_.decode(b);
        }
        case FieldKind::Logical:
            // Without this test an unset value would read as "False", since logical gives false
            // for anything but a yes.
            if (isBlank(rec, f)) return {};
            return logical(rec, f) ? QStringLiteral("True") : QStringLiteral("False");
        case FieldKind::Date:
            return isoDate(date(rec, f));
        case FieldKind::DateTime: {
            const QDateTime t = dateTime(rec, f);
            return t.isValid() ? t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
        }
        case FieldKind::Integer:
        case FieldKind::AutoInc:
            return QString::number(integer(rec, f));
        case FieldKind::Numeric:
        case FieldKind::Float:
            if (isBlankBytes(p, f.length)) return {};
            // The text gets as many decimals as the field has: a stored "1.5" in a field with 2
            // decimals gives "1.50".
            return QString::number(number(rec, f), 'f', f.decimals);
        case FieldKind::Double:
        case FieldKind::Currency:
            return numberG15(number(rec, f));
        case FieldKind::NullFlags:
            return {};
    }
    return {};
}

// NULL and blank numeric fields give 0, so a caller that has to tell them from a real 0 asks
// isNull or isBlank first.
double DbfFile::number(const char* rec, const DbfField& f) const {
    if (isNull(rec, f)) return 0;
    const char* p = rec + f.offset;
    switch (f.kind) {
        case FieldKind::Integer:
        case FieldKind::AutoInc:
            return static_cast<qint32>(readLE32(p));
        case FieldKind::Double: {
            double d;
            std::memcpy(&d, p, 8);
            return d;
        }
        case FieldKind::Currency:
            // Currency is a 64-bit integer in units of a ten-thousandth: a stored 123456 is
            // 12.3456.
            return static_cast<double>(qFromLittleEndian<qint64>(p)) / 10000.0;
        case FieldKind::Numeric:
        case FieldKind::Float: {
            // The digits are right-justified in the field, so the blanks have to go before the
            // conversion. Anything left that is no number throws.
            const QByteArray t = QByteArray(p, f.length).trimmed();
            if (t.isEmpty()) return 0;
            bool ok = false;
            const double d = t.toDouble(&ok);
            if (!ok) throw EDbfError(QStringLiteral("Field %1 holds no number").arg(fieldName(f)));
            return d;
        }
        case FieldKind::Logical:
            return logical(rec, f) ? 1 : 0;
        // Text kinds are converted when their content is a number. An empty text throws here,
        // while an empty Numeric field above gives 0.
        default: {
            bool ok = false;
            const double d = text(rec, f).trimmed().toDouble(&ok);
            if (!ok) throw EDbfError(QStringLiteral("Field %1 holds no number").arg(fieldName(f)));
            return d;
        }
    }
}

qint64 DbfFile::integer(const char* rec, const DbfField& f) const {
    if (f.kind == FieldKind::Integer || f.kind == FieldKind::AutoInc)
        return isNull(rec, f) ? 0 : static_cast<qint32>(readLE32(rec + f.offset));
    // Integer fields are read directly above; the others pass through a double, so large currency
    // amounts can lose their last digits.
    const double d = number(rec, f);
    // The limit lies just under the range of 64 bits, so llround cannot overflow. It rounds halves
    // away from zero: 2.5 gives 3 and -2.5 gives -3.
    if (!std::isfinite(d) || d > 9.2e18 || d < -9.2e18)
        throw EDbfError(QStringLiteral("Field %1 holds no whole number").arg(fieldName(f)));
    return static_cast<qint64>(std::llround(d));
}

bool DbfFile::logical(const char* rec, const DbfField& f) const {
    if (isNull(rec, f)) return false;
    // A field of another kind is true when its number is not 0, and one that holds no number
    // throws.
    if (f.kind != FieldKind::Logical) return number(rec, f) != 0;
    const char c = rec[f.offset];
    // Everything else is false, an unset value included; isBlank tells those apart.
    return c == 'T' || c == 't' || c == 'Y' || c == 'y';
}

// An empty date gives an invalid QDate, while one that cannot be read throws, so the two are not
// mixed up.
QDate DbfFile::date(const char* rec, const DbfField& f) const {
    if (isNull(rec, f)) return {};
    const char* p = rec + f.offset;
    if (f.kind == FieldKind::DateTime) return dateTime(rec, f).date();
    if (f.kind != FieldKind::Date)
        throw EDbfError(QStringLiteral("Field %1 holds no date").arg(fieldName(f)));
    if (isBlankBytes(p, 8)) return {};
    // Some writers pad a year below 1000 with blanks (" 9991231"); it is the same year.
    int digits[8];
    bool leading = true;
    for (int i = 0; i < 8; ++i) {
        const char c = p[i];
        // Blanks count as zeros in the first three places and before any digit: " 9991231" is read
        // as 09991231, the last day of 999. A blank later on is an error.
        if (c == ' ' && leading && i < 3) {
            digits[i] = 0;
            continue;
        }
        leading = false;
        if (c < '0' || c > '9')
            throw EDbfError(QStringLiteral("Field %1 holds an invalid date").arg(fieldName(f)));
        digits[i] = c - '0';
    }
    const int year = digits[0] * 1000 + digits[1] * 100 + digits[2] * 10 + digits[3];
    const QDate d(year, digits[4] * 10 + digits[5], digits[6] * 10 + digits[7]);
    // QDate refuses a day such as 31 February. Year 0 is tested as well, so that "00001231"
    // throws.
    if (!d.isValid() || year == 0)
        throw EDbfError(QStringLiteral("Field %1 holds an invalid date").arg(fieldName(f)));
    return d;
}

// The value is two 32-bit numbers, the Julian day and the milliseconds since midnight. Both at 0
// mean empty; a Date field gives midnight of its day.
QDateTime DbfFile::dateTime(const char* rec, const DbfField& f) const {
    if (isNull(rec, f)) return {};
    if (f.kind == FieldKind::Date) {
        const QDate d = date(rec, f);
        return d.isValid() ? QDateTime(d, QTime(0, 0)) : QDateTime();
    }
    if (f.kind != FieldKind::DateTime)
        throw EDbfError(QStringLiteral("Field %1 holds no date and time").arg(fieldName(f)));
    const char* p = rec + f.offset;
    const qint32 jd = static_cast<qint32>(readLE32(p));
    const qint32 ms = static_cast<qint32>(readLE32(p + 4));
    if (jd == 0 && ms == 0) return {};
    // Milliseconds must stay below one day, 86400000, as the time cannot hold more.
    if (jd < 0 || ms < 0 || ms >= kMsPerDay)
        throw EDbfError(QStringLiteral("Field %1 holds an invalid date and time").arg(fieldName(f)));
    // The format rounds to whole seconds on write; keep what is stored.
    return QDateTime(QDate::fromJulianDay(jd), QTime::fromMSecsSinceStartOfDay(ms));
}

// ---------------------------------------------------------------------------------------------
// Writing values

void DbfFile::setNull(QByteArray& rec, const DbfField& f, bool null) const {
    // A field without a flag can show NULL by being blank alone, so null = true clears it. null =
    // false has nothing to do, since the value written to it says enough.
    if (f.nullBit < 0 || nullFlagsField_ < 0) {
        if (null) clear(rec, f);
        return;
    }
    const DbfField& nf = fields_[nullFlagsField_];
    // Just the flag changes here: the bytes of the value stay, and readers skip them because
    // isNull is asked first.
    char& b = rec[nf.offset + f.nullBit / 8];
    if (null)
        b = static_cast<char>(b | (1 << (f.nullBit % 8)));
    else
        b = static_cast<char>(b & ~(1 << (f.nullBit % 8)));
}

// Empties a field in the way its kind shows empty: zeros for binary numbers, blanks for text and
// digits, pointer 0 for memos. A nullable field becomes NULL with it, so a setter that wants an
// empty value which is not NULL has to reset the flag afterwards.
void DbfFile::clear(QByteArray& rec, const DbfField& f) const {
    char* p = rec.data() + f.offset;
    if (f.isMemoLike()) {
        // The old memo blocks stay in the file until the table is packed, as the format expects.
        setMemoBlock(rec, f, 0);
    } else {
        switch (f.kind) {
            case FieldKind::Integer:
            case FieldKind::AutoInc:
            case FieldKind::Double:
            case FieldKind::Currency:
            case FieldKind::DateTime:
            case FieldKind::Varbinary:
                std::memset(p, 0, f.length);
                break;
            case FieldKind::WideChar:
                // Blanks in UTF-16LE, two bytes each: the character 0x20 and then 0.
                for (int i = 0; i + 1 < f.length; i += 2) {
                    p[i] = ' ';
                    p[i + 1] = '\0';
                }
                break;
            default:
                std::memset(p, ' ', f.length);
        }
    }
    if (f.nullable()) setNull(rec, f, true);
}

// Writes the pointer in the form memoBlock reads. The largest 32-bit number has 10 digits, so a
// held-back pointer fits the character form too; 0 is written there as blanks.
void DbfFile::setMemoBlock(QByteArray& rec, const DbfField& f, quint32 block) const {
    char* p = rec.data() + f.offset;
    if (f.length == 4) {
        qToLittleEndian<quint32>(block, p);
    } else {
        const QByteArray n =
            block ? QByteArray::number(block).rightJustified(f.length, ' ') : QByteArray(f.length, ' ');
        std::memcpy(p, n.constData(), f.length);
    }
}

// Stores a text in a field of any kind, converting it first. Text that is too long is cut, but a
// date or number that cannot be read throws; an empty text clears logical, date and number fields.
void DbfFile::setText(QByteArray& rec, const DbfField& f, const QString& value) const {
    char* p = rec.data() + f.offset;
    switch (f.kind) {
        case FieldKind::Char: {
            // The cut is made after encoding, since the width counts bytes, and the rest of the
            // field is filled with blanks.
            QByteArray b = codec_.encode(value).left(f.length);
            std::memset(p, ' ', f.length);
            std::memcpy(p, b.constData(), b.size());
            break;
        }
        case FieldKind::WideChar: {
            // The width in characters is half the bytes; a QString counts the same 16-bit units.
            QString s = value.left(f.length / 2);
            // Half a surrogate pair is no character: a value cut at the field's end loses the
            // whole last character instead.
            if (s.size() < value.size() && !s.isEmpty() && s.back().isHighSurrogate()) s.chop(1);
            for (int i = 0; i < f.length / 2; ++i)
                qToLittleEndian<quint16>(i < s.size() ? s[i].unicode() : quint16(' '), p + 2 * i);
            break;
        }
        case FieldKind::Varchar:
        case FieldKind::Varbinary:
            setBytes(rec, f, f.kind == FieldKind::Varchar ? codec_.encode(value) : value.toLatin1());
            return;
        case FieldKind::Memo:
        case FieldKind::BinaryMemo:
        case FieldKind::Image:
        case FieldKind::Blob:
        case FieldKind::Picture:
            setBytes(rec, f, codec_.encode(value));
            return;
        case FieldKind::Logical: {
            const QString v = value.trimmed().toUpper();
            if (v.isEmpty()) {
                clear(rec, f);
                return;
            }
            // Any other text that is not empty is stored as false, without an error.
            setLogical(rec, f,
                       v == u"T" || v == u"TRUE" || v == u"Y" || v == u"YES" || v == u".T." || v == u"1");
            return;
        }
        case FieldKind::Date:
        case FieldKind::DateTime: {
            const QString v = value.trimmed();
            if (v.isEmpty()) {
                clear(rec, f);
                return;
            }
            // Tries a date with time, then a plain date, then eight digits. "2024-03-05" and
            // "20240305" both give 5 March 2024, at midnight for a DateTime field.
            QDateTime t = QDateTime::fromString(v, Qt::ISODate);
            if (!t.isValid()) t = QDateTime(QDate::fromString(v, Qt::ISODate), QTime(0, 0));
            if (!t.isValid()) t = QDateTime(QDate::fromString(v, QStringLiteral("yyyyMMdd")), QTime(0, 0));
            if (!t.isValid())
                throw EDbfError(QStringLiteral("'%1' is not a valid date for field %2").arg(v, fieldName(f)));
            if (f.kind == FieldKind::Date)
                setDate(rec, f, t.date());
            else
                setDateTime(rec, f, t);
            return;
        }
        case FieldKind::NullFlags:
            return;
        default: {
            const QString v = value.trimmed();
            if (v.isEmpty()) {
                clear(rec, f);
                return;
            }
            bool ok = false;
            const double d = v.toDouble(&ok);
            if (!ok)
                throw EDbfError(
                    QStringLiteral("'%1' is not a valid number for field %2").arg(v, fieldName(f)));
            setNumber(rec, f, d);
            return;
        }
    }
    // Char and WideChar reach this line, so an empty text makes them empty but not NULL. The other
    // kinds returned above, where the setter they call or clear has settled the flag.
    if (f.nullable()) setNull(rec, f, false);
}

// Stores a number, and throws when the field cannot hold it instead of cutting it. Kinds that are
// not numbers take it as text with up to 15 digits.
void DbfFile::setNumber(QByteArray& rec, const DbfField& f, double value) const {
    char* p = rec.data() + f.offset;
    switch (f.kind) {
        case FieldKind::Integer:
        case FieldKind::AutoInc: {
            // The test comes before rounding and also catches infinity and NaN, which llround
            // could not turn into a number.
            if (!std::isfinite(value) || value > 2147483647.0 || value < -2147483648.0)
                throw EDbfError(QStringLiteral("%1 is out of range for the integer field %2")
                                    .arg(value)
                                    .arg(fieldName(f)));
            qToLittleEndian<qint32>(static_cast<qint32>(std::llround(value)), p);
            break;
        }
        case FieldKind::Double:
            std::memcpy(p, &value, 8);
            break;
        case FieldKind::Currency: {
            // The limit times 10000 is 9.2e18, which still fits a signed 64-bit integer.
            if (!std::isfinite(value) || std::fabs(value) > 9.2e14)
                throw EDbfError(QStringLiteral("%1 is out of range for the currency field %2")
                                    .arg(value)
                                    .arg(fieldName(f)));
            qToLittleEndian<qint64>(std::llround(value * 10000.0), p);
            break;
        }
        case FieldKind::Numeric:
        case FieldKind::Float: {
            // The length is tested after rounding. With width 5 and 2 decimals 99.99 fits, while
            // 99.999 becomes "100.00", has 6 characters and throws.
            QByteArray t = QByteArray::number(value, 'f', f.decimals);
            if (!std::isfinite(value) || t.size() > f.length)
                throw EDbfError(QStringLiteral("%1 does not fit the field %2").arg(value).arg(fieldName(f)));
            t = t.rightJustified(f.length, ' ');
            std::memcpy(p, t.constData(), f.length);
            break;
        }
        case FieldKind::Logical:
            setLogical(rec, f, value != 0);
            return;
        default:
            setText(rec, f, QString::number(value, 'g', 15));
            return;
    }
    if (f.nullable()) setNull(rec, f, false);
}

void DbfFile::setInteger(QByteArray& rec, const DbfField& f, qint64 value) const {
    if (f.kind == FieldKind::Char || f.kind == FieldKind::WideChar || f.isMemoLike() ||
        f.kind == FieldKind::Varchar)
        setText(rec, f, QString::number(value));
    else
        setNumber(rec, f, static_cast<double>(value));
}

void DbfFile::setLogical(QByteArray& rec, const DbfField& f, bool value) const {
    // Character and memo fields take the word and number fields take 1 or 0. text gives the same
    // words back, and setText reads "True" as true.
    if (f.kind != FieldKind::Logical) {
        if (f.kind == FieldKind::Char || f.kind == FieldKind::WideChar || f.isMemoLike())
            setText(rec, f, value ? QStringLiteral("True") : QStringLiteral("False"));
        else
            setNumber(rec, f, value ? 1 : 0);
        return;
    }
    rec[f.offset] = value ? 'T' : 'F';
    if (f.nullable()) setNull(rec, f, false);
}

// An invalid date clears the field. A DateTime field gets midnight, and kinds that are no dates
// get the ISO text.
void DbfFile::setDate(QByteArray& rec, const DbfField& f, const QDate& value) const {
    if (!value.isValid()) {
        clear(rec, f);
        return;
    }
    if (f.kind == FieldKind::DateTime) {
        setDateTime(rec, f, QDateTime(value, QTime(0, 0)));
        return;
    }
    if (f.kind != FieldKind::Date) {
        setText(rec, f, value.toString(Qt::ISODate));
        return;
    }
    // The field has four places for the year, so others cannot be written.
    if (value.year() < 1 || value.year() > 9999)
        throw EDbfError(QStringLiteral("The date is out of range for field %1").arg(fieldName(f)));
    const QByteArray t = value.toString(QStringLiteral("yyyyMMdd")).toLatin1();
    std::memcpy(rec.data() + f.offset, t.constData(), 8);
    if (f.nullable()) setNull(rec, f, false);
}

// An invalid value clears the field. A Date field keeps just the day, so the time is lost there.
void DbfFile::setDateTime(QByteArray& rec, const DbfField& f, const QDateTime& value) const {
    if (!value.isValid()) {
        clear(rec, f);
        return;
    }
    if (f.kind == FieldKind::Date) {
        setDate(rec, f, value.date());
        return;
    }
    if (f.kind != FieldKind::DateTime) {
        setText(rec, f, value.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        return;
    }
    const qint64 jd = value.date().toJulianDay();
    // Day 0 is kept for the empty value and the day has 32 bits, so both ends are checked before
    // the conversion below narrows it.
    if (jd <= 0 || jd > std::numeric_limits<qint32>::max())
        throw EDbfError(QStringLiteral("The date is out of range for field %1").arg(fieldName(f)));
    char* p = rec.data() + f.offset;
    qToLittleEndian<qint32>(static_cast<qint32>(jd), p);
    qToLittleEndian<qint32>(value.time().msecsSinceStartOfDay(), p + 4);
    if (f.nullable()) setNull(rec, f, false);
}

// Stores raw bytes. For a memo field this may write to the memo file at once or hold the value
// back, and rec gets the pointer either way; the record must then go through writeRecord or an
// append, or be given up with discardPendingMemos.
void DbfFile::setBytes(QByteArray& rec, const DbfField& f, const QByteArray& value) const {
    if (f.isMemoLike()) {
        if (!memo_)
            throw EDbfError(
                QStringLiteral("Field %1 needs the memo file, which is not open").arg(fieldName(f)));
        // Asked first, because a held-back value would otherwise fail only when its record is
        // written.
        memo_->requireWritable();
        quint32 old = 0;
        try {
            old = memoBlock(rec.constData(), f);
        } catch (const EDbfError&) {
            old = 0;  // a damaged pointer is replaced, never followed
        }
        const bool isText = f.kind == FieldKind::Memo;
        // The blocks a value would be written over: those of the value it replaces, or of the
        // value that one replaced when it is itself still held back.
        const auto held = old >= kFirstPendingMemo ? pendingMemos_.find(old) : pendingMemos_.end();
        const quint32 over = held != pendingMemos_.end() ? held->second.oldBlock : old;
        quint32 pointer = 0;
        // Writing over the old blocks now would change the stored record even if the edit is
        // cancelled later. Such a value is therefore held back under a made-up pointer until the
        // record itself is written.
        if (!value.isEmpty() && memo_->fitsInPlace(over, value.size())) {
            // The field already had a held-back value: its bytes are exchanged, and the pointer
            // and the old blocks stay. Setting a field many times thus keeps one entry.
            if (held != pendingMemos_.end()) {
                held->second.data = value;
                held->second.isText = isText;
                pointer = old;
            } else {
                do {
                    // The counter runs through the range from 0xF0000000 and starts over at its
                    // end, so the loop skips pointers that are still in use.
                    pointer = kFirstPendingMemo + nextPendingPointer_++ % (0xFFFFFFFFu - kFirstPendingMemo);
                } while (pendingMemos_.count(pointer));
                pendingMemos_.emplace(pointer, PendingMemo{value, isText, over});
            }
        } else {
            // New blocks (or none, for an empty value) overwrite nothing: written at once.
            pointer = memo_->write(value, isText, 0);
            // The record points to the new blocks now, so nothing refers to the held-back value
            // any more.
            if (held != pendingMemos_.end()) pendingMemos_.erase(held);
        }
        // setMemoBlock leaves the null flag alone, so it is reset next: an empty value set this
        // way is empty, not NULL.
        setMemoBlock(rec, f, pointer);
        if (f.nullable()) setNull(rec, f, false);
        return;
    }
    // The field is filled first and the value laid over it. Both kinds have a length bit, given by
    // layoutFields or parse, so varBit and the flags field can be used without a test.
    if (f.kind == FieldKind::Varchar || f.kind == FieldKind::Varbinary) {
        char* p = rec.data() + f.offset;
        const QByteArray b = value.left(f.length);
        std::memset(p, f.kind == FieldKind::Varchar ? ' ' : '\0', f.length);
        std::memcpy(p, b.constData(), b.size());
        const DbfField& nf = fields_[nullFlagsField_];
        char& flag = rec[nf.offset + f.varBit / 8];
        // A short value puts its length into the last byte and sets the bit; a full one needs that
        // byte for itself and clears the bit. With width 10, "abc" stores a 3 in the last byte,
        // while 10 bytes store no length.
        if (b.size() < f.length) {
            p[f.length - 1] = static_cast<char>(b.size());
            flag = static_cast<char>(flag | (1 << (f.varBit % 8)));
        } else {
            flag = static_cast<char>(flag & ~(1 << (f.varBit % 8)));
        }
        if (f.nullable()) setNull(rec, f, false);
        return;
    }
    // The other kinds have no byte form of their own, so the bytes are taken as text in the
    // table's code page.
    setText(rec, f, codec_.decode(value));
}

const DbfFile::PendingMemo* DbfFile::pendingMemo(quint32 pointer) const {
    // Real block numbers lie below the limit, so most calls end here without a search. A pointer
    // in the range that is not in the map gives null too.
    if (pointer < kFirstPendingMemo) return nullptr;
    const auto it = pendingMemos_.find(pointer);
    return it == pendingMemos_.end() ? nullptr : &it->second;
}

// Writes the held-back values a record points to and returns the record with their real blocks.
// image stays as it was and the entries stay in the map: the caller passes done to
// forgetPendingMemos once the record is stored.
QByteArray DbfFile::storePendingMemos(const QByteArray& image, std::vector<quint32>& done) const {
    if (pendingMemos_.empty()) return image;
    QByteArray out = image;
    for (const DbfField& f : fields_) {
        if (!f.isMemoLike()) continue;
        quint32 pointer = 0;
        try {
            pointer = memoBlock(out.constData(), f);
        } catch (const EDbfError&) {
            continue;  // a damaged pointer stays as it is
        }
        const PendingMemo* pending = pendingMemo(pointer);
        if (!pending) continue;
        // MemoFile::write checks again whether the old blocks fit and appends if they do not, so
        // the pointer it returns has to be used, not oldBlock.
        setMemoBlock(out, f, memo_->write(pending->data, pending->isText, pending->oldBlock));
        done.push_back(pointer);
    }
    return out;
}

// Separate from storing, because the values may go only after the record write has succeeded.
void DbfFile::forgetPendingMemos(const std::vector<quint32>& done) const {
    for (quint32 pointer : done) pendingMemos_.erase(pointer);
}

// For an edit that is given up: drops the values held back for this record, while the old ones in
// the memo file were not touched. Values that were written to new blocks at once stay there
// unused. A null rec is allowed.
void DbfFile::discardPendingMemos(const char* rec) const {
    if (pendingMemos_.empty() || !rec) return;
    for (const DbfField& f : fields_) {
        if (!f.isMemoLike()) continue;
        try {
            // A damaged pointer cannot name a held-back value, so the exception is swallowed and
            // the next field is looked at.
            if (const quint32 pointer = memoBlock(rec, f); pointer >= kFirstPendingMemo) pendingMemos_.erase(pointer);
        } catch (const EDbfError&) {
        }
    }
}

}  // namespace kv::dbf
