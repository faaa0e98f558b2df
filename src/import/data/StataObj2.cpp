/*
 * Loads Stata data files of formats 113 to 115, which have a fixed layout, and 117 and 118, which
 * are tagged, and hands out their values record by record. Opening walks the file once through a
 * StataSource to fill vars_, labels_ and dataStart_; records and long-string bodies stay on disk
 * until a value is asked for. An old file whose texts turn out to be UTF-8 is walked a second
 * time. Afterwards First and Next move curObs_, and the ReadVar methods find their cell through
 * recordPtr plus the offset that layoutRecord gave the variable. CloseStataFile resets this state
 * and also runs at the start of an open.
 */
#include "import/data/StataObj2.h"

#include "import/data/StataBytes.h"
#include "import/data/StataText.h"

#include <QByteArrayView>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryFile>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace stata_detail;

namespace stata_detail {

// Reads a file front to back with every length checked against the file size, so that a
// damaged count or length gives an error instead of a read out of bounds or a huge allocation.
class StataSource {
public:
    // The size is passed in once and stays the limit for later checks; reading is expected to
    // start at offset 0, because pos_ is counted here and not asked of the file.
    StataSource(QFile& f, qint64 size) : f_(f), size_(size) {}

    bool ok() const { return ok_; }
    const QString& error() const { return error_; }
    qint64 pos() const { return pos_; }
    qint64 remaining() const { return size_ - pos_; }
    bool swap = false;

    // Keeps the first error, since whatever fails later is usually a consequence of it. Returns
    // false so that callers can return its result directly.
    bool fail(const QString& why) {
        if (ok_) error_ = why;
        ok_ = false;
        return false;
    }

    // Compares n with the bytes left instead of adding it to pos_, so a huge length cannot
    // overflow the sum. A negative n is refused too, and after an earlier failure the answer is
    // false whatever n is.
    bool need(qint64 n, const char* what) {
        if (!ok_) return false;
        if (n < 0 || n > remaining())
            return fail(QStringLiteral("%1 runs past the end of the file").arg(what));
        return true;
    }

    // The length is checked before the read, so a damaged count never leads to an allocation
    // larger than the file. On failure the result is empty, so test ok() before indexing into it.
    QByteArray bytes(qint64 n, const char* what) {
        if (!need(n, what)) return {};
        QByteArray b = f_.read(n);
        if (b.size() != n) {
            fail(QStringLiteral("cannot read %1").arg(what));
            return {};
        }
        pos_ += n;
        return b;
    }

    // Moves by seeking, so large data sections are passed without being read. A length of 0 is
    // allowed and leaves the position as it is.
    void skip(qint64 n, const char* what) {
        if (!need(n, what)) return;
        pos_ += n;
        if (!f_.seek(pos_)) fail(QStringLiteral("cannot read %1").arg(what));
    }

    // The next n bytes without moving past them (shorter at the end of the file).
    QByteArray peek(qint64 n) {
        // Running short here is no error: loops that probe for an optional tag just see different
        // bytes and stop.
        if (!ok_) return {};
        QByteArray b = f_.peek(std::min(n, remaining()));
        return b;
    }

    // Looks before it moves, so the offset in the error message is where the tag should have
    // started.
    bool expect(const char* tag) {
        const qsizetype len = qsizetype(std::strlen(tag));
        if (!ok_) return false;
        if (peek(len) != QByteArray(tag, len))
            return fail(QStringLiteral("\"%1\" expected at offset %2").arg(tag).arg(pos_));
        skip(len, tag);
        return ok_;
    }

    // Gives 0 after a failure, which lets a run of fields be read with one ok() test at the end.
    // Where 0 has a meaning of its own, as in an end marker, ok() has to be tested first.
    template <class T>
    T num(const char* what) {
        const QByteArray b = bytes(sizeof(T), what);
        return ok_ ? load<T>(b.constData(), swap) : T{};
    }

private:
    QFile& f_;
    qint64 size_;
    qint64 pos_ = 0;
    bool ok_ = true;
    QString error_;
};

}  // namespace stata_detail

namespace {

// Days from 1960 to 1 January 0001 and to 31 December 9999, the calendar dates can be shown in.
const double kFirstDay = double(kEpoch.daysTo(QDate(1, 1, 1)));
// This is the start of the last day, so range tests use "less than kLastDay + 1" to keep the hours
// of that day inside.
const double kLastDay = double(kEpoch.daysTo(QDate(9999, 12, 31)));

// Old-layout type codes as the 117/118 codes the rest of the object works with.
quint16 typeFromOldCode(quint8 code) {
    // String codes are the same in both schemes, the code being the width: 10 stays 10. Codes 0
    // and 245 to 250 give 0, which readFixedLayout reports as an unknown type.
    switch (code) {
        case 251:
            return kTypeByte;
        case 252:
            return kTypeInt;
        case 253:
            return kTypeLong;
        case 254:
            return kTypeFloat;
        case 255:
            return kTypeDouble;
        default:
            return code >= 1 && code <= 244 ? code : 0;
    }
}

// Gives the kind by storage alone; refineKind later turns numbers with a date format into dates. A
// bad code would come out as skDouble, so the readers reject such codes themselves.
quint8 kindFromType(quint16 code) {
    switch (storedType(code)) {
        case Stored::Str:
            return skString;
        case Stored::StrL:
            return skLongString;
        case Stored::Byte:
            return skByte;
        case Stored::Int:
            return skInt;
        case Stored::Long:
            return skLong;
        case Stored::Float:
            return skFloat;
        case Stored::Double:
        case Stored::Bad:
            break;
    }
    return skDouble;
}

// Plain ASCII passes as well, so a true result does not yet tell UTF-8 from a code page;
// beyondAscii supplies the other half of that test.
bool isUtf8(const QByteArray& bytes) {
    return QByteArrayView(bytes).isValidUtf8();
}

// The cast matters where char is signed: byte 0xE9 would otherwise compare as -23 and never exceed
// 127.
bool beyondAscii(QByteArrayView bytes) {
    return std::any_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) > 127; });
}

// Reads a stored number; missing tells whether it lies in the type's missing range.
double readNumber(const char* cell, Stored st, bool swap, bool* missing) {
    // The number is returned even when it is missing, because the raw modes of ReadVarAsInteger
    // and ReadVarAsFloat pass it on.
    switch (st) {
        case Stored::Byte: {
            // 100 is the largest ordinary byte value; 101 to 127 are the 27 missing codes.
            const qint8 v = load<qint8>(cell, swap);
            *missing = v > 100;
            return v;
        }
        case Stored::Int: {
            const qint16 v = load<qint16>(cell, swap);
            *missing = v > 32740;
            return v;
        }
        case Stored::Long: {
            const qint32 v = load<qint32>(cell, swap);
            *missing = v > 2147483620;
            return v;
        }
        case Stored::Float: {
            // The test is written as "not less than" so that a NaN, for which comparisons are
            // false, counts as missing. The double case does the same.
            const float v = load<float>(cell, swap);
            *missing = !(v < float(kFloatMissing));
            return v;
        }
        case Stored::Double: {
            const double v = load<double>(cell, swap);
            *missing = !(v < kDoubleMissing);
            return v;
        }
        default:
            *missing = true;
            return 0;
    }
}

// Which missing value a stored missing number is: 0 for ".", 1 to 26 for ".a" to ".z", -1 for
// numbers in the missing range that name none of them.
int missingIndex(const char* cell, Stored st, bool swap) {
    // Stays -1 for string storage, which has no missing codes.
    qint64 k = -1;
    switch (st) {
        case Stored::Byte:
            // A byte of 103 gives 2, that is ".b".
            k = qint64(load<qint8>(cell, swap)) - 101;
            break;
        case Stored::Int:
            k = qint64(load<qint16>(cell, swap)) - 32741;
            break;
        case Stored::Long:
            k = qint64(load<qint32>(cell, swap)) - 2147483621;
            break;
        case Stored::Float: {
            // Works on the bits, where consecutive missing codes lie 0x800 apart: 0x7f000800
            // leaves 0x800, and shifting by 11 gives 1 for ".a". Low bits that are not zero lie
            // between two codes and name none.
            const quint32 d = load<quint32>(cell, swap) - 0x7f000000u;
            k = (d & 0x7ffu) == 0 ? qint64(d >> 11) : -1;
            break;
        }
        case Stored::Double: {
            // Same scheme with steps of 2^40: 0x7fe0010000000000 gives 1.
            const quint64 d = load<quint64>(cell, swap) - 0x7fe0000000000000ull;
            k = (d & 0xffffffffffull) == 0 ? qint64(d >> 40) : -1;
            break;
        }
        default:
            break;
    }
    // Ordinary numbers end up negative or, after the unsigned subtraction wraps, far above 26, so
    // this one range test turns them away.
    return k >= 0 && k <= 26 ? int(k) : -1;
}

bool isIntegerStored(Stored st) {
    return st == Stored::Byte || st == Stored::Int || st == Stored::Long;
}

// Separates formats that count days from other "%t" formats such as "%tm", whose numbers count
// other units and must not be turned into a calendar day. The bare "%d" is accepted for the old
// layouts alone.
bool isDayFormat(const QString& fmt, bool oldFormat) {
    if (fmt.contains(QLatin1String("%td")) || fmt.contains(QLatin1String("%-td"))) return true;
    return oldFormat && (fmt.contains(QLatin1String("%d")) || fmt.contains(QLatin1String("%-d")));
}

}  // namespace

TStataObj::TStataObj() = default;

// Destruction can write to disk, since closing saves long strings that are still pending.
TStataObj::~TStataObj() {
    CloseStataFile();
}

void TStataObj::setMessageHandler(std::function<void(const QString&)> handler) {
    handler_ = std::move(handler);
}

// The text is stored before the handler runs, so messages are kept even when no handler is set.
void TStataObj::message(const QString& text) {
    messages_.append(text);
    if (handler_) handler_(text);
}

// Sets the error without announcing it; openAs sends the message once it has cleaned up. Returns
// false so that a reader can end with it.
bool TStataObj::fail(const QString& detail) {
    lastError_ = QStringLiteral("The Stata file is damaged: %1.").arg(detail);
    return false;
}

// Setting eof_ makes recordPtr return null until First has run on a newly read file. lastError_
// and messages_ are left alone, so they outlive a close.
void TStataObj::clearState() {
    vars_.clear();
    nameIndex_.clear();
    labels_.clear();
    dataLabel_.clear();
    timeStamp_.clear();
    sortList_.clear();
    n_ = curObs_ = recordSize_ = dataStart_ = 0;
    std::fill(std::begin(map_), std::end(map_), 0);
    eof_ = true;
    editing_ = false;
    editBuf_.clear();
    swap_ = false;
    block_.clear();
    blockFirst_ = blockCount_ = 0;
    rangeWarned_.clear();
}

// The order matters: a pending save comes before in_ and scratch_ are dropped, because
// readStrlBody takes long-string bodies from those two files.
void TStataObj::CloseStataFile() {
    if (out_) discardOutput();
    // A long string edited in place lives in the scratch file until the file is written anew;
    // closing without that would lose it.
    if (strlsPending_ && in_ && !SaveStataFile()) message(QStringLiteral("Cannot write to %1.").arg(inName_));
    // Cleared whether or not the save worked, so a second close, such as the one from the
    // destructor, does not try again.
    strlsPending_ = false;
    in_.reset();
    inName_.clear();
    inSize_ = 0;
    scratch_.reset();
    clearState();
    version_ = kFormat113;
    utf8Text_ = false;
    fixedRelease_ = 113;
}

// Records are packed without padding: a byte, a double and a 5-byte string get offsets 0, 1 and 9
// in a record of 14 bytes. It has to run again whenever a size or the set of variables changes.
void TStataObj::layoutRecord() {
    qint64 offset = 0;
    for (TVarInfo& v : vars_) {
        v.offset = qint32(offset);
        offset += v.size;
    }
    recordSize_ = offset;
}

// Whether the N records can stand in the bytes left of the file. A record without variables takes
// no bytes, yet every record is walked and written: such records count as one byte each, so
// that a tiny file cannot declare 2^63 of them.
bool TStataObj::fitsTheFile(qint64 remaining) const {
    // Dividing avoids the product n_ * recordSize_, which could overflow before it is known to be
    // sensible. With 100 bytes left and records of 14, the quotient is 7, so 7 records pass and 8
    // do not. recordSize_ must already be set by layoutRecord.
    return n_ <= remaining / std::max<qint64>(1, recordSize_);
}

// Walks from the last variable to the first, so that for names x, y, x the entry for x ends up as
// 0 and not 2. The index goes stale when variables are renamed, added or removed.
void TStataObj::rebuildNameIndex() {
    nameIndex_.clear();
    // Later duplicates do not hide the first variable of a name.
    for (int i = int(vars_.size()) - 1; i >= 0; --i) nameIndex_.insert(vars_[size_t(i)].name, i);
}

// The exact lookup comes first so that "Age" and "age" stay distinct when both exist; the slower
// scan returns the first name that differs in case alone. Returns -1 if there is none.
int TStataObj::IndexOfVar(const QString& name) const {
    auto it = nameIndex_.constFind(name);
    if (it != nameIndex_.constEnd()) return it.value();
    // Names are case-sensitive in the file; a caller spelling a name in another case still
    // finds it when nothing matches exactly.
    for (size_t i = 0; i < vars_.size(); ++i)
        if (vars_[i].name.compare(name, Qt::CaseInsensitive) == 0) return int(i);
    return -1;
}

// "%tc" is tested before "%t", which it contains. The match is case-sensitive, so "%tC" becomes
// skDate, and as isDayFormat rejects it, its values are shown as plain numbers. Strings keep their
// kind whatever their format says.
void TStataObj::refineKind(TVarInfo& v, bool oldFormat) const {
    const Stored st = storedType(v.typeCode);
    if (st == Stored::Str || st == Stored::StrL || st == Stored::Bad) return;
    const QString& f = v.format;
    if (f.contains(QLatin1String("%tc")) || f.contains(QLatin1String("%-tc")))
        v.kind = skDateTime;
    else if (f.contains(QLatin1String("%t")) || f.contains(QLatin1String("%-t")) ||
             (oldFormat && (f.contains(QLatin1String("%d")) || f.contains(QLatin1String("%-d")))))
        v.kind = skDate;
}

QByteArray TStataObj::encodeText(const QString& text) const {
    return utf8Text_ ? text.toUtf8() : ansiEncode(text);
}

// Besides decoding, this notes for holdsUtf8Text what the texts of an old file look like, so text
// met while opening should pass through here. In UTF-8 mode a text that is not valid UTF-8 falls
// back to the code page on its own, without affecting the others.
QString TStataObj::decodeText(const QByteArray& bytes) const {
    if (!utf8Text_) {
        sniffValidUtf8_ = sniffValidUtf8_ && isUtf8(bytes);
        sniffBeyondAscii_ = sniffBeyondAscii_ || beyondAscii(bytes);
    }
    if (utf8Text_ && isUtf8(bytes)) return QString::fromUtf8(bytes);
    return ansiDecode(bytes);
}

// ---------------------------------------------------------------------------------------------
// Opening

bool TStataObj::OpenStataFile(const QString& fileName) {
    // The first pass takes old files as code page text. Names, formats and label lists are decoded
    // during the parse, so a change of encoding needs a full second pass and not just a switched
    // flag.
    if (!openAs(fileName, false)) return false;
    // Texts already decoded as the code page are read again as UTF-8.
    if (!utf8Text_ && holdsUtf8Text()) return openAs(fileName, true);
    return true;
}

// True when the texts examined are all valid UTF-8 and at least one goes beyond ASCII. An "é"
// stored as C3 A9 points to UTF-8, while a lone E9 is invalid and settles for the code page. The
// header texts were judged while parsing, so the data are scanned only if those left the question
// open.
bool TStataObj::holdsUtf8Text() {
    if (!sniffValidUtf8_) return false;
    bool valid = true, beyond = sniffBeyondAscii_;
    // Returns valid so that a scan can stop at the first text that is not UTF-8.
    auto look = [&](QByteArrayView text) {
        valid = isUtf8(text.toByteArray());
        beyond = beyond || beyondAscii(text);
        return valid;
    };
    std::vector<const TVarInfo*> strings, longStrings;
    for (const TVarInfo& v : vars_) {
        if (v.kind == skString) strings.push_back(&v);
        if (v.kind == skLongString) longStrings.push_back(&v);
    }
    if (!strings.empty()) {
        // The result is false both for a failed read and for an invalid text; either way the file
        // stays with the code page.
        const bool read = readRecordBlocks([&](QByteArray& records, qint64 count) {
            for (qint64 r = 0; r < count; ++r)
                for (const TVarInfo* v : strings) {
                    const char* cell = records.constData() + r * recordSize_ + v->offset;
                    if (!look(QByteArrayView(cell, qstrnlen(cell, uint(v->size))))) return false;
                }
            return true;
        });
        if (!read || !valid) return false;
    }
    for (const TVarInfo* v : longStrings)
        for (const TStrlsInfo& slot : v->strls) {
            // Type 130 marks text; other long strings are binary and say nothing about the
            // encoding. A negative position means that there is no body to read.
            if (slot.position < 0 || slot.gsoType != 130) continue;
            QByteArray body;
            if (!readStrlBody(slot, &body)) return false;
            if (!look(QByteArrayView(body.constData(), qstrnlen(body.constData(), uint(body.size())))))
                return false;
        }
    // Pure ASCII is valid UTF-8 too but gives no reason to read the file again.
    return beyond;
}

// Any file still open is closed first, so a failed open does not leave the previous one in place.
bool TStataObj::openAs(const QString& fileName, bool utf8Text) {
    CloseStataFile();
    sniffValidUtf8_ = true;
    sniffBeyondAscii_ = false;
    lastError_.clear();
    auto f = std::make_unique<QFile>(fileName);
    if (!f->open(QIODevice::ReadOnly)) {
        lastError_ = QStringLiteral("Cannot open %1.").arg(fileName);
        message(lastError_);
        return false;
    }
    in_ = std::move(f);
    inName_ = fileName;
    inSize_ = in_->size();

    // Peeking leaves the file at offset 0, where StataSource begins to count. 40 bytes cover the
    // 28 of the opening tags and the 3 release digits.
    const QByteArray head = in_->peek(40);
    bool ok = false;
    // Fixed layouts begin with the release number as a byte, while tagged files begin with "<",
    // which is 60, so the two cannot be confused. The three fixed releases share kFormat113 here,
    // and fixedRelease_ keeps the exact one.
    if (!head.isEmpty() && uchar(head[0]) >= 113 && uchar(head[0]) <= 115) {
        version_ = kFormat113;
        utf8Text_ = utf8Text;
        ok = readFixedLayout();
    } else {
        static const QByteArray kTagged("<stata_dta><header><release>");
        const QByteArray release = head.startsWith(kTagged) ? head.mid(kTagged.size(), 3) : QByteArray();
        if (release == "117" || release == "118") {
            version_ = release == "117" ? kRelease117 : kRelease118;
            // Release 118 is UTF-8 by definition; 117 is treated so only on the second pass.
            utf8Text_ = utf8Text || version_ == kRelease118;
            ok = readTagged();
        } else {
            lastError_ = QStringLiteral("Invalid file or version.");
        }
    }
    if (!ok) {
        // The close drops whatever was half read, variables and labels included, before the error
        // is reported.
        const QString error = lastError_;
        CloseStataFile();
        lastError_ = error;
        message(error);
        return false;
    }
    layoutRecord();
    rebuildNameIndex();
    First();
    return true;
}

// Hands the records over in order, in blocks of whole records: at 14 bytes each, 1048576 / 14
// gives 74898 per block, and a record larger than a block comes alone. Returns false if a read
// falls short or the callback stops. It bypasses block_ but moves the file position, which
// recordPtr copes with by seeking before it reads.
bool TStataObj::readRecordBlocks(const std::function<bool(QByteArray& records, qint64 count)>& use) {
    const qint64 perBlock = std::max<qint64>(1, kBlockBytes / std::max<qint64>(1, recordSize_));
    for (qint64 first = 1; first <= n_; first += perBlock) {
        const qint64 count = std::min(perBlock, n_ - first + 1);
        if (!in_->seek(dataStart_ + (first - 1) * recordSize_)) return false;
        QByteArray records = in_->read(count * recordSize_);
        if (records.size() != count * recordSize_ || !use(records, count)) return false;
    }
    return true;
}

bool TStataObj::readFixedLayout() {
    StataSource s(*in_, inSize_);
    const quint8 format = s.num<quint8>("format");
    fixedRelease_ = format;
    // 1 means most significant byte first and 2 least significant first. The swap flag must be set
    // before K, the first number longer than a byte.
    const quint8 byteOrder = s.num<quint8>("byte order");
    if (byteOrder != 1 && byteOrder != 2) return fail(QStringLiteral("unknown byte order %1").arg(byteOrder));
    swap_ = s.swap = byteOrder == 1;
    s.skip(2, "file type");
    const quint16 k = s.num<quint16>("K");
    n_ = s.num<quint32>("N");
    dataLabel_ = decodeText(untilNul(s.bytes(81, "data label").constData(), 81));
    const QByteArray ts = s.bytes(18, "timestamp");
    timeStamp_ = decodeText(untilNul(ts.constData(), ts.size()));
    const int fmtWidth = format == 113 ? 12 : 49;
    // Checked before vars_ is sized from k. A variable takes 162 bytes of descriptors in format
    // 113 and 199 in 114 and 115; the extra 2 are the closing entry of the sort list.
    if (!s.need(qint64(k) * (1 + 33 + 2 + fmtWidth + 33 + 81) + 2, "variable descriptors"))
        return fail(s.error());

    vars_.resize(k);
    const QByteArray types = s.bytes(k, "type list");
    for (int i = 0; i < k && s.ok(); ++i) {
        TVarInfo& v = vars_[size_t(i)];
        v.oldTypeCode = quint8(types[i]);
        v.typeCode = typeFromOldCode(v.oldTypeCode);
        if (v.typeCode == 0)
            return fail(QStringLiteral("unknown type %1 of variable %2").arg(v.oldTypeCode).arg(i + 1));
        v.kind = kindFromType(v.typeCode);
        v.size = storedSize(v.typeCode);
    }
    // Descriptors are stored by column: k cells of one width for the names, then k for the
    // formats, and so on. The calls below must therefore keep the order of the file.
    auto texts = [&](int width, auto assign, const char* what) {
        const QByteArray b = s.bytes(qint64(k) * width, what);
        for (int i = 0; i < k && s.ok(); ++i)
            assign(vars_[size_t(i)],
                   decodeText(untilNul(b.constData() + qint64(i) * width, width)).trimmed());
    };
    texts(
        33, [](TVarInfo& v, QString t) { v.name = t; }, "names");
    // Reads k + 1 entries, because the list has room for all variables and a terminating 0.
    for (int i = 0; i <= k && s.ok(); ++i) sortList_.push_back(s.num<quint16>("sort list"));
    texts(
        fmtWidth, [](TVarInfo& v, QString t) { v.format = t; }, "formats");
    texts(
        33, [](TVarInfo& v, QString t) { v.valueLabelName = t; }, "value-label names");
    texts(
        81, [](TVarInfo& v, QString t) { v.label = t; }, "variable labels");
    if (!s.ok()) return fail(s.error());
    // Has to wait until the formats are read, as they decide which numbers are dates.
    for (TVarInfo& v : vars_) refineKind(v, true);

    for (;;) {
        const quint8 type = s.num<quint8>("expansion field");
        const quint32 len = s.num<quint32>("expansion field");
        // Tested before the end marker: a failed read gives 0 for both fields and would otherwise
        // pass for the regular end.
        if (!s.ok()) return fail(s.error());
        if (type == 0 && len == 0) break;
        s.skip(len, "expansion field");
    }
    dataStart_ = s.pos();
    // Needed here already, since the size check and the skip over the data use recordSize_; openAs
    // repeats it at no harm.
    layoutRecord();
    if (!fitsTheFile(s.remaining())) return fail(QStringLiteral("the data run past the end of the file"));
    s.skip(n_ * recordSize_, "data");
    // This layout has no closing mark after the data, so label tables are read until the file
    // ends.
    while (s.ok() && s.remaining() > 0)
        if (!readValueLabelTable(s)) break;
    return s.ok() ? true : fail(s.error());
}

bool TStataObj::readTagged() {
    StataSource s(*in_, inSize_);
    const bool v118 = version_ == kRelease118;
    const int nameW = v118 ? 129 : 33, fmtW = v118 ? 57 : 49, lblW = v118 ? 321 : 81;

    // Once a step has failed, later ones do nothing, so long runs of calls go without tests. ok()
    // is checked where a value is about to size or index something.
    s.expect("<stata_dta><header><release>");
    s.skip(3, "release");
    s.expect("</release><byteorder>");
    const QByteArray order = s.bytes(3, "byte order");
    if (s.ok() && order != "LSF" && order != "MSF") return fail(QStringLiteral("unknown byte order"));
    swap_ = s.swap = order == "MSF";
    s.expect("</byteorder><K>");
    const quint16 k = s.num<quint16>("K");
    s.expect("</K><N>");
    // N takes 8 bytes in 118 and 4 in 117. Values above the signed range are refused before the
    // conversion, which would make them negative.
    const quint64 n = v118 ? s.num<quint64>("N") : s.num<quint32>("N");
    if (s.ok() && n > quint64(std::numeric_limits<qint64>::max()))
        return fail(QStringLiteral("N out of range"));
    n_ = qint64(n);
    s.expect("</N><label>");
    const int labelLen = v118 ? s.num<quint16>("data label") : s.num<quint8>("data label");
    dataLabel_ = decodeText(s.bytes(labelLen, "data label"));
    s.expect("</label><timestamp>");
    const int tsLen = s.num<quint8>("timestamp");
    timeStamp_ = decodeText(s.bytes(tsLen, "timestamp").replace('\0', QByteArray()));
    s.expect("</timestamp></header>");
    s.expect("<map>");
    // The section offsets are stored but not followed here: sections are found by walking the tags
    // in order.
    for (qint64& m : map_) m = qint64(s.num<quint64>("map"));
    s.expect("</map>");
    if (!s.ok()) return fail(s.error());
    // A variable needs 640 bytes in 118 and 200 in 117. The tags in between are not counted, so
    // this is a lower bound that keeps a damaged K from sizing vars_.
    if (!s.need(qint64(k) * (2 + nameW + 2 + fmtW + nameW + lblW) + 2, "variable descriptors"))
        return fail(s.error());

    vars_.resize(k);
    s.expect("<variable_types>");
    for (int i = 0; i < k && s.ok(); ++i) {
        TVarInfo& v = vars_[size_t(i)];
        v.typeCode = s.num<quint16>("variable types");
        // Without the ok() test a failed read, which yields 0, would be reported as unknown type 0
        // instead of as the end of the file.
        if (s.ok() && storedType(v.typeCode) == Stored::Bad)
            return fail(QStringLiteral("unknown type %1 of variable %2").arg(v.typeCode).arg(i + 1));
        v.kind = kindFromType(v.typeCode);
        v.size = storedSize(v.typeCode);
        // Short strings have the same code in the old layouts; the rest get 0 here.
        v.oldTypeCode = v.typeCode <= 244 ? quint8(v.typeCode) : 0;
    }
    s.expect("</variable_types>");
    auto texts = [&](const char* open, const char* close, int width, auto assign) {
        s.expect(open);
        const QByteArray b = s.bytes(qint64(k) * width, open);
        for (int i = 0; i < k && s.ok(); ++i)
            assign(vars_[size_t(i)],
                   decodeText(untilNul(b.constData() + qint64(i) * width, width)).trimmed());
        s.expect(close);
    };
    texts("<varnames>", "</varnames>", nameW, [](TVarInfo& v, QString t) { v.name = t; });
    s.expect("<sortlist>");
    for (int i = 0; i <= k && s.ok(); ++i) sortList_.push_back(s.num<quint16>("sort list"));
    s.expect("</sortlist>");
    texts("<formats>", "</formats>", fmtW, [](TVarInfo& v, QString t) { v.format = t; });
    texts("<value_label_names>", "</value_label_names>", nameW,
          [](TVarInfo& v, QString t) { v.valueLabelName = t; });
    texts("<variable_labels>", "</variable_labels>", lblW, [](TVarInfo& v, QString t) { v.label = t; });
    if (!s.ok()) return fail(s.error());
    for (TVarInfo& v : vars_) refineKind(v, false);

    s.expect("<characteristics>");
    // Characteristics are stepped over by their length and not kept. The closing tag starts with
    // "</", so it ends the loop.
    while (s.ok() && s.peek(4) == "<ch>") {
        s.skip(4, "characteristic");
        s.skip(s.num<quint32>("characteristic"), "characteristic");
        s.expect("</ch>");
    }
    s.expect("</characteristics>");
    s.expect("<data>");
    if (!s.ok()) return fail(s.error());
    dataStart_ = s.pos();
    layoutRecord();
    if (!fitsTheFile(s.remaining())) return fail(QStringLiteral("the data run past the end of the file"));
    s.skip(n_ * recordSize_, "data");
    s.expect("</data>");
    if (!s.ok()) return fail(s.error());

    // N is now known to fit the file, so the long-string slots can be allocated.
    for (TVarInfo& v : vars_)
        if (v.kind == skLongString) v.strls.assign(size_t(n_) + 1, TStrlsInfo{});
    // Notes where each body lies instead of loading it; readStrlBody fetches it on demand. Slots
    // are indexed directly by observation number, which starts at 1, hence the n_ + 1 slots per
    // variable.
    s.expect("<strls>");
    while (s.ok() && s.peek(3) == "GSO") {
        s.skip(3, "long string");
        const quint32 v = s.num<quint32>("long string");
        const quint64 o = v118 ? s.num<quint64>("long string") : s.num<quint32>("long string");
        const quint8 type = s.num<quint8>("long string");
        const quint32 len = s.num<quint32>("long string");
        // Taken after the length field and before the skip, so it points at the first byte of the
        // body.
        const qint64 body = s.pos();
        s.skip(len, "long string");
        // A value no variable can reference is passed over.
        if (s.ok() && v >= 1 && v <= k && o <= quint64(n_) && vars_[v - 1].kind == skLongString)
            vars_[v - 1].strls[size_t(o)] = TStrlsInfo{true, len, body, type};
    }
    s.expect("</strls>");
    s.expect("<value_labels>");
    while (s.ok() && s.peek(5) == "<lbl>") {
        s.skip(5, "value labels");
        if (!readValueLabelTable(s)) break;
        s.expect("</lbl>");
    }
    s.expect("</value_labels>");
    s.expect("</stata_dta>");
    return s.ok() ? true : fail(s.error());
}

// Serves both layouts, which differ in the width of the name field. Failures are recorded in s,
// and the caller turns them into lastError_.
bool TStataObj::readValueLabelTable(StataSource& s) {
    const int nameW = version_ == kRelease118 ? 129 : 33;
    const quint32 len = s.num<quint32>("value-label table");
    const QByteArray name = s.bytes(nameW, "value-label table");
    s.skip(3, "value-label table");
    if (!s.ok()) return false;
    // The length covers what follows the name and its 3 bytes of padding, starting with two 4-byte
    // counts, so less than 8 is impossible.
    if (len < 8 || len > s.remaining()) return s.fail(QStringLiteral("value-label table of bad length"));
    const quint32 n = s.num<quint32>("value-label table");
    const quint32 txtLen = s.num<quint32>("value-label table");
    // Two labels with the texts "no" and "yes" take 7 bytes with their NULs, so the length must be
    // 8 + 16 + 7 = 31. The sum is done in 64 bits, as large counts would wrap in 32 and could
    // match by accident. Passing this also bounds n for the reserve below.
    if (8 + 8 * qint64(n) + qint64(txtLen) != qint64(len))
        return s.fail(QStringLiteral("value-label table with counts that do not match its length"));
    const QByteArray offs = s.bytes(4 * qint64(n), "value-label offsets");
    const QByteArray vals = s.bytes(4 * qint64(n), "value-label values");
    const QByteArray txt = s.bytes(txtLen, "value-label text");
    if (!s.ok()) return false;
    TLabelList list;
    list.reserve(n);
    for (quint32 i = 0; i < n; ++i) {
        // Offsets count from the start of the text block and need not follow the order of the
        // values. Requiring off < txtLen leaves at least one byte to search for the NUL.
        const quint32 off = load<quint32>(offs.constData() + 4 * qint64(i), s.swap);
        if (off >= txtLen) return s.fail(QStringLiteral("value label outside its table"));
        // A label ends at its NUL; the last one may end with the table.
        list.push_back({load<qint32>(vals.constData() + 4 * qint64(i), s.swap),
                        decodeText(untilNul(txt.constData() + off, txtLen - off))});
    }
    const QString listName = decodeText(untilNul(name.constData(), nameW)).trimmed();
    labels_.insert(listName, std::move(list));
    return true;
}

// ---------------------------------------------------------------------------------------------
// Navigation and reading values

void TStataObj::First() {
    // Observations are numbered from 1. Ending the edit state makes recordPtr serve file data
    // again instead of editBuf_.
    curObs_ = 1;
    editing_ = false;
    // An empty file has no first record to stand on.
    eof_ = n_ < 1;
}

void TStataObj::Next() {
    editing_ = false;
    // Past the last record curObs_ stays at n_ and eof_ alone marks the end, so loops must test
    // eof_ and not the number.
    if (curObs_ < n_)
        ++curObs_;
    else
        eof_ = true;
}

// The pointer refers to editBuf_ or block_, so it holds only until the cursor moves on or the
// block is replaced. Null means that there is no current record, that records are empty or that
// the read failed.
const char* TStataObj::recordPtr() {
    if (editing_) return editBuf_.constData();
    if (!in_ || eof_ || curObs_ < 1 || curObs_ > n_ || recordSize_ == 0) return nullptr;
    // The block starts at the current record and reaches forward, so walking with Next reads the
    // disk once per block; stepping back before blockFirst_ loads a new one.
    if (curObs_ < blockFirst_ || curObs_ >= blockFirst_ + blockCount_) {
        const qint64 count = std::min(n_ - curObs_ + 1, std::max<qint64>(1, kBlockBytes / recordSize_));
        block_.clear();
        // Emptied before the read, so that after a failure no later call takes the old range for
        // loaded data.
        blockCount_ = 0;
        if (!in_->seek(dataStart_ + (curObs_ - 1) * recordSize_)) return nullptr;
        block_ = in_->read(count * recordSize_);
        if (block_.size() != count * recordSize_) return nullptr;
        blockFirst_ = curObs_;
        blockCount_ = count;
    }
    return block_.constData() + (curObs_ - blockFirst_) * recordSize_;
}

const TStrlsInfo* TStataObj::strlSlot(const char* cell, quint32* var, quint64* obs) const {
    // 118 keys hold the variable in 2 bytes and the observation in 6; 117 keys hold 4 and 4.
    const int varBits = version_ == kRelease118 ? 16 : 32;
    const quint64 key = load<quint64>(cell, swap_);
    // The variable sits in the low bits of the loaded key and the observation above it. In a 118
    // file the key 327683 is 5 * 65536 + 3, thus variable 3 and observation 5.
    const quint64 v = key & ((quint64(1) << varBits) - 1);
    const quint64 o = key >> varBits;
    // Both numbers start at 1, so a key of 0 refers to nothing and gives null, as do references
    // outside the file or to a variable that is no long string.
    if (v < 1 || v > vars_.size() || o < 1) return nullptr;
    const TVarInfo& owner = vars_[size_t(v - 1)];
    if (owner.kind != skLongString || o >= owner.strls.size()) return nullptr;
    if (var) *var = quint32(v);
    if (obs) *obs = o;
    return &owner.strls[size_t(o)];
}

// The position counts within the file that inSource selects: the opened file, or the scratch file
// for bodies that did not come from it. A short read counts as failure.
bool TStataObj::readStrlBody(const TStrlsInfo& slot, QByteArray* body) {
    if (slot.position < 0) return false;
    QFileDevice* f = slot.inSource ? static_cast<QFileDevice*>(in_.get()) : scratch_.get();
    if (!f || !f->seek(slot.position)) return false;
    *body = f->read(slot.length);
    return body->size() == qsizetype(slot.length);
}

// A null slot, a binary value and a failed read all come back as empty text, without a message.
QByteArray TStataObj::readStrl(const char* cell) {
    const TStrlsInfo* slot = strlSlot(cell);
    QByteArray body;
    if (!slot || slot->gsoType != 130 || !readStrlBody(*slot, &body)) return {};
    return untilNul(body.constData(), body.size());
}

// An index out of range or the lack of a current record gives an empty string, the same as a
// missing date, so callers cannot tell these apart here.
QString TStataObj::ReadVarAsString(int var, bool withLabels) {
    if (var < 0 || size_t(var) >= vars_.size()) return {};
    const char* rec = recordPtr();
    if (!rec) return {};
    const TVarInfo& v = vars_[size_t(var)];
    const char* cell = rec + v.offset;
    const Stored st = storedType(v.typeCode);
    switch (v.kind) {
        case skString:
            return decodeText(untilNul(cell, v.size));
        case skLongString:
            return st == Stored::StrL ? decodeText(readStrl(cell)) : QString();
        case skDate: {
            bool missing = false;
            // Fractions of a day are floored, not truncated, so -0.5 falls on 31 December 1959 and
            // not on 1 January 1960.
            const double d = readNumber(cell, st, swap_, &missing);
            if (missing) return {};
            if (isDayFormat(v.format, version_ == kFormat113) && d >= kFirstDay && d < kLastDay + 1)
                return dateText(kEpoch.addDays(qint64(std::floor(d))), fs_);
            return numberText(d, st == Stored::Float, fs_);
        }
        case skDateTime: {
            bool missing = false;
            const double ms = readNumber(cell, st, swap_, &missing);
            if (missing) return {};
            // Outside the calendar the program can show, the number itself is the honest text.
            if (!(ms >= kFirstDay * 86400000.0 && ms < (kLastDay + 1) * 86400000.0))
                return numberText(ms, st == Stored::Float, fs_);
            const qint64 whole = qint64(std::floor(ms));
            // Rounds the day down, because plain division rounds toward zero and would leave a
            // negative time before 1960. For -1 ms the day is -1 and the rest 86399999, which is
            // 23:59:59.999 on 31 December 1959.
            const qint64 days = whole >= 0 ? whole / 86400000 : -((-whole + 86399999) / 86400000);
            return dateTimeText(
                QDateTime(kEpoch.addDays(days), QTime(0, 0).addMSecs(int(whole - days * 86400000)), Qt::UTC),
                fs_);
        }
        default: {
            bool missing = false;
            const double d = readNumber(cell, st, swap_, &missing);
            // With labels a missing value shows its label or "Missing"; without them it is empty.
            if (missing) return withLabels ? missingLabel(var, missingIndex(cell, st, swap_)) : QString();
            return withLabels ? GetLabelorValue(d, var) : numberText(d, st == Stored::Float, fs_);
        }
    }
}

// With raw set, the stored number comes back even from the missing range, so a byte of 101 gives
// 101 and not kIntMissing, and failures give 0. Dates qualify only when stored as integers;
// date-times and fractional types are refused.
qint32 TStataObj::ReadVarAsInteger(int var, bool raw) {
    if (var < 0 || size_t(var) >= vars_.size()) return raw ? 0 : kIntMissing;
    const TVarInfo& v = vars_[size_t(var)];
    const Stored st = storedType(v.typeCode);
    const bool integral =
        v.kind == skByte || v.kind == skInt || v.kind == skLong || (v.kind == skDate && isIntegerStored(st));
    const char* rec = recordPtr();
    if (!integral || !rec) return raw ? 0 : kIntMissing;
    bool missing = false;
    const double d = readNumber(rec + v.offset, st, swap_, &missing);
    return missing && !raw ? kIntMissing : qint32(d);
}

// Accepts all numeric kinds: dates come back as their stored count and date-times as milliseconds
// from 1960. With raw set, a result of 0 may also mean that nothing could be read.
double TStataObj::ReadVarAsFloat(int var, bool raw) {
    if (var < 0 || size_t(var) >= vars_.size()) return raw ? 0 : kRealMissing;
    const TVarInfo& v = vars_[size_t(var)];
    const Stored st = storedType(v.typeCode);
    const char* rec = recordPtr();
    if (v.kind == skString || v.kind == skLongString || !rec) return raw ? 0 : kRealMissing;
    bool missing = false;
    const double d = readNumber(rec + v.offset, st, swap_, &missing);
    return missing && !raw ? kRealMissing : d;
}

// Value-label tables give ".", ".a" ... ".z" the keys of the long type's missing codes.
QString TStataObj::missingLabel(int var, int index) const {
    const TVarInfo& v = vars_[size_t(var)];
    auto it = labels_.constFind(v.valueLabelName);
    if (index >= 0 && !v.valueLabelName.isEmpty() && it != labels_.constEnd()) {
        // The key does not depend on how the cell is stored: a byte of 103 has index 2 and looks
        // up 2147483623, just as the matching float code would.
        const qint32 key = qint32(2147483621 + index);
        for (const VLabels& e : it.value())
            if (e.value == key) return e.label;
    }
    return QStringLiteral("Missing");
}

QString TStataObj::GetLabelorValue(double value, int var) const {
    if (var < 0 || size_t(var) >= vars_.size()) return numberText(value, false, fs_);
    const TVarInfo& v = vars_[size_t(var)];
    // Labels are attached to whole numbers, so 2.0 finds the label of 2 while 2.5 is printed as it
    // is. The bound on the size comes before the conversion to qint32, which is undefined for
    // values that do not fit.
    auto it = labels_.constFind(v.valueLabelName);
    if (!v.valueLabelName.isEmpty() && it != labels_.constEnd() && value == std::trunc(value) &&
        std::abs(value) <= 2147483647.0) {
        for (const VLabels& e : it.value())
            if (e.value == qint32(value)) return e.label;
    }
    // Reached also when the list exists but has no entry for this value. The flag tells numberText
    // that the value was stored as a float.
    return numberText(value, storedType(v.typeCode) == Stored::Float, fs_);
}
