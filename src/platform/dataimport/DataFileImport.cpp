/*
 * Imports a delimited text file into a DBF table in two passes over the same bytes. The first
 * takes variable names from the header line, narrows each column to the strictest type that all
 * its values fit, and counts the records up to the first unsound one. The column layout is then
 * adjusted until a record fits the table format. The second pass reads exactly the counted records
 * again and writes them to a table in a temporary folder beside the target, which is renamed into
 * place at the end. Both passes rely on the same parsing functions, so a change to what one
 * accepts affects typing and writing alike.
 */
#include "platform/dataimport/DataFileImport.h"

#include "core/ExtractDates.h"
#include "core/KMiscNumbers.h"
#include "core/KMiscVariables.h"
#include "platform/dataimport/DelimitedText.h"
#include "platform/dbf/DbfFieldDefs.h"
#include "platform/dbf/DbfFormat.h"
#include "platform/dbf/DbfTable.h"
#include "platform/richtext/RtfWriter.h"
#include "platform/runtime/DateTime.h"
#include "platform/runtime/FormatSettings.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QTime>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace kv::dataimport {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// UTF-16 units of a field's text, counted on its bytes.
qsizetype utf16Length(QByteArrayView raw, bool utf8) {
    // Text that is not UTF-8 is counted as one unit per byte. In UTF-8, "é" (C3 A9) gives 1 and a
    // four-byte character gives 2.
    if (!utf8) return raw.size();
    qsizetype n = 0;
    for (char ch : raw) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c & 0xC0) != 0x80) ++n;  // each lead byte starts a character
        if (c >= 0xF0) ++n;           // beyond the basic plane: a surrogate pair
    }
    return n;
}

// The first of d, m and y in the system's short date format decides: "dd.mm.yyyy" gives DMY,
// "yyyy-mm-dd" gives YMD. A format with none of them counts as MDY.
ExtractDates::dFormat systemDateOrder() {
    const QString f = kv::rt::SystemFormatSettings().ShortDateFormat.toLower();
    for (QChar c : f) {
        if (c == u'd') return ExtractDates::DMY;
        if (c == u'y') return ExtractDates::YMD;
        if (c == u'm') return ExtractDates::MDY;
    }
    return ExtractDates::MDY;
}

// The number of words (letters or digits) in a text.
int wordCount(const QString& text) {
    int n = 0;
    bool in = false;
    for (QChar c : text) {
        const bool w = c.isLetterOrNumber();
        if (w && !in) ++n;
        in = w;
    }
    return n;
}

// One definition in the form "name,type,width,decimals", with NULL added for all kinds but
// documents. A number column with two decimals named PRICE becomes "PRICE,DOUBLE,10,2,NULL".
QString fieldDefinition(const QString& name, const ColumnType& t, const QString& stringType) {
    switch (t.kind) {
        case ColumnKind::Integer:
            return name + QStringLiteral(",I,4,0,NULL");
        case ColumnKind::Number:
            return name + QStringLiteral(",DOUBLE,10,") + QString::number(t.decimals) + QStringLiteral(",NULL");
        case ColumnKind::Date:
            return name + QStringLiteral(",D,10,0,NULL");
        case ColumnKind::DateTime:
            return name + QStringLiteral(",TIMESTAMP,10,0,NULL");
        case ColumnKind::Document:
            return name + QStringLiteral(",BINARY,10,0");
        case ColumnKind::Text:
            break;
    }
    // A column without any value can have width 0, so at least 1 is written.
    return name + u',' + stringType + u',' + QString::number(std::max(1, t.width)) + QStringLiteral(",0,NULL");
}

QString fieldList(const QStringList& names, const std::vector<ColumnType>& types, const QString& stringType) {
    // The key column R3C_N0 comes first, so the column at index c of the text file is field c + 1
    // of the table. The import depends on this shift.
    QString list = QStringLiteral("R3C_N0,C,12,0,NULL;");
    for (size_t i = 0; i < types.size(); ++i) list += fieldDefinition(names[int(i)], types[i], stringType) + u';';
    return list;
}

// Makes the widest text columns documents until a record fits the table format; false when no
// text column is left to move out of the record.
bool fitRecord(const QStringList& names, std::vector<ColumnType>& types, const QString& stringType,
               QString& error) {
    // Each failed round turns one text column into a document, so the loop ends at the latest when
    // no text column wider than 1 is left. With widths 200, 254 and 254 the second column goes
    // first, since only a strictly greater width replaces the choice.
    for (;;) {
        try {
            std::vector<kv::dbf::FieldSpec> specs;
            for (const auto& d : kv::dbf::parseFieldList(fieldList(names, types, stringType))) specs.push_back(d.spec);
            int length = 0;
            // Called for its check alone: a layout that does not fit throws, and the length is not
            // used.
            kv::dbf::layoutFields(specs, &length);
            return true;
        } catch (const kv::dbf::EDbfError& e) {
            ColumnType* widest = nullptr;
            for (ColumnType& t : types)
                if (t.kind == ColumnKind::Text && t.width > 1 && (!widest || t.width > widest->width)) widest = &t;
            if (!widest) {
                error = e.message();
                return false;
            }
            widest->kind = ColumnKind::Document;
        }
    }
}

// Limits the progress callback to one call per half second, so that it can be asked after every
// record. It keeps a reference to the options, which must outlive it.
class Progress {
public:
    explicit Progress(const DelimitedImportOptions& o) : o_(o) { timer_.start(); }
    // True when the user asked to stop.
    bool step(const QString& text, qint64 done, qint64 total) {
        // Without a callback, or too soon after the last call, the answer is "go on"; a wish to
        // stop is therefore noticed only when the callback is next called.
        if (!o_.progress || timer_.elapsed() < 500) return false;
        timer_.restart();
        return o_.progress(text, total > 0 ? 100.0 * double(done) / double(total) : 0.0);
    }

private:
    const DelimitedImportOptions& o_;
    QElapsedTimer timer_;
};

// "yyyy-mm-dd" read on the bytes, the common form of exported dates; an invalid QDate when the
// value has another form.
QDate isoDate(QByteArrayView raw) {
    if (raw.size() != 10 || raw[4] != '-' || raw[7] != '-') return {};
    int part[3] = {0, 0, 0};
    const int from[3] = {0, 5, 8}, len[3] = {4, 2, 2};
    for (int p = 0; p < 3; ++p)
        for (int i = from[p]; i < from[p] + len[p]; ++i) {
            if (!isDigit(raw[i])) return {};
            part[p] = part[p] * 10 + (raw[i] - '0');
        }
    // The digits may still name no real day: "2021-02-30" gives an invalid QDate here.
    return QDate(part[0], part[1], part[2]);
}

// On POSIX systems std::rename replaces an existing target and fails across file systems, where
// QFile::rename may fall back to copying. The staged table lies beside its target for this reason.
bool renameFile(const QString& from, const QString& to) {
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

}  // namespace

// Accepts an optional sign and up to ten digits, nothing else, not even blanks around them. On
// failure value is left as it was, so a caller must set it beforehand or check the result.
bool ParseInteger(QByteArrayView raw, qint64& value) {
    qsizetype i = 0;
    const qsizetype n = raw.size();
    bool neg = false;
    if (i < n && (raw[i] == '-' || raw[i] == '+')) neg = raw[i++] == '-';
    // Ten digits at most keep the sum below far from overflowing 64 bits; the 32-bit range is
    // tested afterwards.
    if (i >= n || n - i > 10) return false;
    // A leading zero marks a code ("007"), which a number would lose.
    if (raw[i] == '0' && n - i > 1) return false;
    qint64 v = 0;
    for (; i < n; ++i) {
        if (!isDigit(raw[i])) return false;
        v = v * 10 + (raw[i] - '0');
    }
    if (neg) v = -v;
    // The integer field holds 32 bits; its smallest value marks NULL in older tables.
    if (v > 2147483647LL || v < -2147483647LL) return false;
    value = v;
    return true;
}

// Reads an optional sign, digits and at most one "." or ",", without exponent or grouping. "1,5"
// gives 1.5 with one decimal, ".5" is accepted, while "5." and "1,234.50" are refused. Neither
// output is touched on failure.
bool ParseNumber(QByteArrayView raw, double& value, int* decimals) {
    qsizetype i = 0;
    const qsizetype n = raw.size();
    char buf[64];
    int b = 0;
    // At most 40 characters go into the buffer of 64, which leaves room for the closing zero.
    if (n == 0 || n > 40) return false;
    if (raw[i] == '-' || raw[i] == '+') buf[b++] = raw[i++];
    const qsizetype intStart = i;
    while (i < n && isDigit(raw[i])) buf[b++] = raw[i++];
    const qsizetype intDigits = i - intStart;
    // As with integers, "007" and "00.5" are taken as codes; "0.5" has a single digit before the
    // separator and passes.
    if (intDigits > 1 && raw[intStart] == '0') return false;
    int dec = 0;
    if (i < n && (raw[i] == '.' || raw[i] == ',')) {
        buf[b++] = '.';
        ++i;
        while (i < n && isDigit(raw[i])) {
            buf[b++] = raw[i++];
            ++dec;
        }
        if (dec == 0) return false;
    }
    if (i != n || (intDigits == 0 && dec == 0)) return false;
    // More digits than a double keeps would change the value; such a column stays text.
    if (intDigits + dec > 15) return false;
    buf[b] = '\0';
    value = std::strtod(buf, nullptr);
    if (decimals) *decimals = dec;
    return true;
}

// Both outputs are set only when the value is a date. Lengths outside 6 to 40 are refused before
// the costlier reading starts.
bool ParseDateValue(const QString& text, double& dateTime, bool& hasTime) {
    const QString t = text.trimmed();
    if (t.size() < 6 || t.size() > 40) return false;
    // ISO dates are read directly: they are common in exported data and need no guessing.
    if (t.size() >= 10 && t[4] == u'-' && t[7] == u'-') {
        // A value of this form that names no real day falls through to the general reading below.
        // A valid day followed by something that is not a time is refused at once.
        const QDate d = QDate::fromString(t.left(10), Qt::ISODate);
        if (d.isValid()) {
            QTime time(0, 0);
            if (t.size() > 10) {
                const QString rest = t.mid(11);
                if (t[10] != u'T' && t[10] != u' ') return false;
                time = QTime::fromString(rest, Qt::ISODate);
                if (!time.isValid()) time = QTime::fromString(rest, QStringLiteral("HH:mm"));
                if (!time.isValid()) return false;
            }
            // Midnight counts as no time, so a column holding only "2021-04-05 00:00" and the like
            // becomes a plain date column.
            hasTime = time != QTime(0, 0);
            dateTime = kv::rt::EncodeDateTime(d.year(), d.month(), d.day(), time.hour(), time.minute(),
                                              time.second(), time.msec());
            return true;
        }
    }
    // Otherwise the whole value must be a date of three parts, with an optional time of day, so
    // that a sentence that merely mentions a date stays text.
    bool anyDigit = false;
    for (QChar c : t) anyDigit = anyDigit || c.isDigit();
    // The time is removed before counting: "5 April 2021 14:30" leaves the three words a date
    // needs, while a longer sentence is refused.
    if (!anyDigit || wordCount(ExtractDates::RemoveTime(t)) != 3) return false;
    // The user's order decides between readings of numeric dates; a date the other orders
    // read ("5 April 2021" where months come first) is still a date.
    kv::rt::TDateTime v = 0;
    const ExtractDates::dFormat first = systemDateOrder();
    // The system's order is tried first and the others only until one succeeds, so "03/04/2021"
    // follows the user's setting.
    bool found = ExtractDates::RobustStrToDate(t, v, first);
    for (ExtractDates::dFormat o : {ExtractDates::MDY, ExtractDates::DMY, ExtractDates::YMD})
        if (!found && o != first) found = ExtractDates::RobustStrToDate(t, v, o);
    if (!found) return false;
    // The fraction of the day is the time; the tolerance of 1e-9 day, about 0.09 milliseconds,
    // absorbs rounding.
    hasTime = std::fabs(v - std::floor(v)) > 1e-9;
    dateTime = v;
    return true;
}

// Narrows the type step by step: integer, then number, then date. A possibility once ruled out
// never returns, so 1, 2.5, "abc" passes from integer to number to text. Empty values say nothing
// about the type and are skipped.
void ColumnTyper::add(QByteArrayView raw, bool utf8) {
    if (raw.isEmpty()) return;
    any_ = true;
    // Measured even while the column still looks numeric, because a later value may turn it into
    // text that must hold this one too.
    width_ = std::max(width_, utf16Length(raw, utf8));
    if (canInt_) {
        qint64 v;
        if (ParseInteger(raw, v)) {
            // Remembered because values accepted as numbers are never tried as dates. Without it,
            // a column of 5 and "2021-04-05" would end as a date column.
            numericSeen_ = true;
            return;
        }
        canInt_ = false;
    }
    if (canNum_) {
        double v;
        int dec = 0;
        if (ParseNumber(raw, v, &dec)) {
            decimals_ = std::max(decimals_, dec);
            numericSeen_ = true;
            return;
        }
        canNum_ = false;
    }
    if (canDate_) addDate(raw, utf8);
}

void ColumnTyper::addDate(QByteArrayView raw, bool utf8) {
    // The short test spares decoding and guessing for the common form, which never carries a time.
    if (isoDate(raw).isValid()) return;
    double v;
    bool time = false;
    if (ParseDateValue(FieldDecoder(utf8).decode(raw), v, time))
        hasTime_ = hasTime_ || time;
    else
        canDate_ = false;
}

ColumnType ColumnTyper::result() const {
    ColumnType t;
    // A column without values keeps the default type.
    if (!any_) return t;
    // A column of integers and decimals together is a number column; numbers and dates
    // together are text.
    if (canInt_) {
        t.kind = ColumnKind::Integer;
    } else if (canNum_) {
        t.kind = ColumnKind::Number;
        t.decimals = std::min(decimals_, 15);
    } else if (canDate_ && !numericSeen_) {
        t.kind = hasTime_ ? ColumnKind::DateTime : ColumnKind::Date;
    } else {
        // A column wider than the limit becomes a document instead of losing text. With a limit of
        // 254, a width of 254 stays text and 255 does not.
        t.kind = width_ > textLimit_ ? ColumnKind::Document : ColumnKind::Text;
        t.width = int(std::min<qsizetype>(width_, textLimit_));
    }
    return t;
}

// Returns one name per title, in the same order, all different from each other and from the key
// column R3C_N0, which is reserved from the start.
QStringList VariableNamesFromTitles(const QStringList& titles) {
    QStringList names;
    QSet<QString> taken{QStringLiteral("R3C_N0")};
    for (int i = 0; i < titles.size(); ++i) {
        QString name = KMisc::FixVarName(titles[i].trimmed());
        // A title that yields no name starting with A to Z is named by its position: VAR3 for the
        // third column. Such a name can collide as well; if VAR2 is already taken, a second one
        // becomes VAR22.
        if (name.isEmpty() || name[0] < u'A' || name[0] > u'Z') name = QStringLiteral("VAR") + QString::number(i + 1);
        if (taken.contains(name)) {
            // Numbered after the first: AGE, AGE2, AGE3 ..., cut so that the number fits.
            for (int k = 2;; ++k) {
                // Names that need a number are cut to ten characters including it: a second
                // OCCUPATION becomes OCCUPATIO2.
                const QString suffix = QString::number(k);
                const QString candidate = name.left(10 - suffix.size()) + suffix;
                if (!taken.contains(candidate)) {
                    name = candidate;
                    break;
                }
            }
        }
        taken.insert(name);
        names << name;
    }
    return names;
}

QByteArray PlainTextToRtf(const QString& text) {
    QByteArray out = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 ";
    QString t = text;
    // CR LF must be replaced before a lone CR, or each Windows line break would give two
    // paragraphs.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(u'\r', u'\n');
    const QStringList paragraphs = t.split(u'\n');
    for (int i = 0; i < paragraphs.size(); ++i) {
        // The mark is written between paragraphs, not after the last; an empty line remains as an
        // empty paragraph.
        if (i > 0) out += "\\par ";
        out += richtext::rtfEscape(paragraphs[i], true);
    }
    out += '}';
    return out;
}

// Renames a finished table and its companion files to the target name. The table must be closed
// and should lie on the target's file system, since files are renamed and not copied.
bool MoveTableInPlace(const QString& tmpTable, const QString& tableFile, QString& error) {
    const QFileInfo target(tableFile);
    const QFileInfo from(tmpTable);
    const QString base = target.absolutePath() + u'/' + target.completeBaseName();
    const QString fromBase = from.absolutePath() + u'/' + from.completeBaseName();
    // Companions follow the letter case of the table's extension: "DATA.DBF" gets "DATA.FPT",
    // "data.dbf" gets "data.fpt".
    const bool upper = target.suffix() == target.suffix().toUpper();
    // Companions first and the table last, so that a table never stands without its memo file.
    static const char* const companions[] = {".fpt", ".str", ".vlb"};
    // Source and destination alternate: even positions hold the present name, the next position
    // the new one.
    QStringList moves;
    for (const char* ext : companions) {
        const QString lower = QString::fromLatin1(ext);
        for (const QString& e : {lower, lower.toUpper()}) {
            if (!QFileInfo::exists(fromBase + e)) continue;
            moves << fromBase + e << base + (upper ? lower.toUpper() : lower);
        }
    }
    moves << tmpTable << target.absoluteFilePath();
    // Old files of that name go first, in every spelling, so that no stale companion stays.
    for (const char* ext : {".dbf", ".fpt", ".str", ".vlb"}) {
        QFile::remove(base + QString::fromLatin1(ext));
        QFile::remove(base + QString::fromLatin1(ext).toUpper());
    }
    for (int i = 0; i < moves.size(); i += 2) {
        if (!renameFile(moves[i], moves[i + 1])) {
            // Only the pairs before i have been moved, and their destinations stand at odd
            // positions. Removing them leaves no companion without its table; the former files are
            // already gone and are not brought back.
            for (int j = 1; j < i; j += 2) QFile::remove(moves[j]);
            error = QStringLiteral("Cannot write %1").arg(moves[i + 1]);
            return false;
        }
    }
    return true;
}

StagedTable::StagedTable() = default;
StagedTable::~StagedTable() = default;

// The working folder is made in the target's own folder, so that the later rename stays on one
// file system. QTemporaryDir replaces the X characters with a unique ending and removes the folder
// with its content when it is destroyed.
bool StagedTable::begin(const QString& tableFile, QString& error) {
    tableFile_ = tableFile;
    const QFileInfo target(tableFile);
    work_ = std::make_unique<QTemporaryDir>(target.absolutePath() + QStringLiteral("/.import-XXXXXX"));
    if (!work_->isValid()) {
        error = QStringLiteral("Cannot write in %1").arg(target.absolutePath());
        return false;
    }
    // The staged table carries the target's file name, so its companions get the right base name
    // too.
    tmpTable_ = work_->filePath(target.fileName());
    return true;
}

void StagedTable::create(const QString& fieldList) {
    kv::dbf::DbfTable::createTable(tmpTable_, fieldList);
    file_ = kv::dbf::DbfFile::open(tmpTable_, false);
    fields_.clear();
    // These pointers lead into the open file's field list and must not be used after close().
    for (int i : file_->visible()) fields_.push_back(&file_->fields()[size_t(i)]);
    blank_ = file_->blankRecord();
}

void StagedTable::append(const QByteArray& record) {
    // Records are gathered and written in blocks of at least 1 MiB: with 500 bytes per record, the
    // 2098th append writes the first block.
    batch_ += record;
    if (batch_.size() < (1 << 20)) return;
    file_->appendRecords(batch_);
    batch_.resize(0);  // keeps its room for the next batch
}

// Must run before moveInPlace: it writes the last partial batch and releases the file, which some
// systems refuse to rename while it is open. A second call does nothing.
void StagedTable::close() {
    if (!file_) return;
    if (!batch_.isEmpty()) file_->appendRecords(batch_);
    batch_.clear();
    file_->flush();
    file_.reset();
}

bool StagedTable::moveInPlace(QString& error) {
    return MoveTableInPlace(tmpTable_, tableFile_, error);
}

namespace {

// One value of the text file into its field of the record, as the column's kind reads it; a
// value that does not read as a date leaves the field empty.
void setValue(kv::dbf::DbfFile* file, QByteArray& rec, const kv::dbf::DbfField& f, ColumnKind kind,
              QByteArrayView v, const FieldDecoder& decoder) {
    switch (kind) {
        case ColumnKind::Integer: {
            qint64 i = 0;
            // The result is not checked because the first pass made the column an integer column
            // only after ParseInteger accepted each of its values; the same holds for ParseNumber
            // below. Empty values must not be passed here, or they would be stored as 0.
            ParseInteger(v, i);
            file->setInteger(rec, f, i);
            break;
        }
        case ColumnKind::Number: {
            double d = 0;
            ParseNumber(v, d);
            file->setNumber(rec, f, d);
            break;
        }
        case ColumnKind::Date:
        case ColumnKind::DateTime: {
            if (const QDate iso = isoDate(v); iso.isValid()) {
                if (kind == ColumnKind::Date)
                    file->setDate(rec, f, iso);
                else
                    file->setDateTime(rec, f, QDateTime(iso, QTime(0, 0)));
                // A date without time goes into a date-and-time column as midnight.
                break;
            }
            double d = 0;
            bool time = false;
            if (!ParseDateValue(decoder.decode(v), d, time)) break;
            if (kind == ColumnKind::Date)
                file->setDate(rec, f, kv::rt::DateTimeToQDate(d));
            else
                file->setDateTime(rec, f, QDateTime(kv::rt::DateTimeToQDate(d), kv::rt::DateTimeToQTime(d)));
            break;
        }
        case ColumnKind::Text:
            file->setText(rec, f, decoder.decode(v));
            break;
        case ColumnKind::Document:
            // Documents are stored as RTF, also those that fitRecord turned from text columns to
            // shorten the record.
            file->setBytes(rec, f, PlainTextToRtf(decoder.decode(v)));
            break;
    }
}

}  // namespace

// On return, ok tells whether the table was written. An error text together with ok means a
// partial import: the records before the unsound line are in the table. A stop by the user sets
// stopped and leaves ok false.
DelimitedImportResult ImportDelimitedFile(const QString& textFile, const QString& tableFile,
                                          const DelimitedImportOptions& options) {
    DelimitedImportResult r;
    QFile in(textFile);
    if (!in.open(QIODevice::ReadOnly)) {
        r.error = QStringLiteral("Cannot open %1: %2").arg(textFile, in.errorString());
        return r;
    }
    const qint64 size = in.size();
    // Mapping spares a copy of the file; when it fails, the bytes are read into whole. Both in and
    // whole must live as long as data, which only points into them.
    const uchar* mapped = size > 0 ? in.map(0, size) : nullptr;
    QByteArray whole;
    if (size > 0 && !mapped) {
        whole = in.readAll();
        mapped = reinterpret_cast<const uchar*>(whole.constData());
    }
    const QByteArrayView data(reinterpret_cast<const char*>(mapped), size);
    const int bom = Utf8BomLength(data);
    // A byte-order mark settles UTF-8; otherwise the decoder is chosen from the bytes. The same
    // decoder serves titles and values.
    const FieldDecoder decoder = bom ? FieldDecoder(true) : DecoderFor(data);
    const bool utf8 = decoder.utf8();
    Progress progress(options);
    const QString name = QFileInfo(textFile).fileName();

    // Pass 1: names, field count, types, and how far the file is sound.
    DelimitedReader reader(data, options.separator);
    auto status = reader.next();
    if (status == DelimitedReader::Status::End) {
        r.error = QStringLiteral("The file %1 holds no data").arg(name);
        return r;
    }
    if (status == DelimitedReader::Status::UnclosedQuote) {
        r.error = QStringLiteral("Line %1: a quoted value is not closed").arg(reader.recordLine());
        r.stoppedAtLine = reader.recordLine();
        return r;
    }
    QStringList titles;
    for (QByteArrayView f : reader.fields()) titles << decoder.decode(f);
    // One more than the titles, for the key column R3C_N0.
    if (titles.size() + 1 > kv::dbf::kMaxFields) {
        r.error = QStringLiteral("Too many variables - maximum 2030");
        return r;
    }
    r.names = VariableNamesFromTitles(titles);
    const size_t columns = size_t(titles.size());
    std::vector<ColumnTyper> typers(columns, ColumnTyper(options.textLimit));
    QString stopReason;
    for (;;) {
        status = reader.next();
        if (status == DelimitedReader::Status::End) break;
        if (status == DelimitedReader::Status::UnclosedQuote) {
            r.stoppedAtLine = reader.recordLine();
            stopReason = QStringLiteral("a quoted value is not closed");
            break;
        }
        const auto& fields = reader.fields();
        // Each record must have as many values as the header. The first one that differs ends the
        // reading, but the records before it are kept.
        if (fields.size() != columns) {
            r.stoppedAtLine = reader.recordLine();
            stopReason = QStringLiteral("%1 values where the first line has %2").arg(fields.size()).arg(columns);
            break;
        }
        for (size_t c = 0; c < columns; ++c) typers[c].add(fields[c], utf8);
        ++r.records;
        // The total is twice the file size because there are two passes: this one covers 0 to 50
        // percent, the second 50 to 100. Halfway through the second, 1.5 of 2 sizes are done,
        // which shows as 75.
        if (progress.step(QStringLiteral("Reading %1").arg(name), reader.position(), size * 2)) {
            r.stopped = true;
            return r;
        }
    }
    if (r.stoppedAtLine)
        r.error = QStringLiteral("Line %1: %2; the data were read up to that line").arg(r.stoppedAtLine).arg(stopReason);
    for (const ColumnTyper& t : typers) r.types.push_back(t.result());
    QString layoutError;
    // Types may change here from text to document, so the field list and the values written below
    // must both use r.types as it stands after this call.
    if (!fitRecord(r.names, r.types, options.stringType, layoutError)) {
        r.error = layoutError;
        return r;
    }

    // Pass 2: the values, into a table under a temporary name beside the target.
    StagedTable staged;
    if (!staged.begin(tableFile, r.error)) return r;
    try {
        staged.create(fieldList(r.names, r.types, options.stringType));
        kv::dbf::DbfFile* file = &staged.file();
        const std::vector<const kv::dbf::DbfField*>& fields = staged.fields();
        const QByteArray& blank = staged.blank();
        QByteArray rec = blank;
        // QByteArray shares its bytes when copied; detaching gives rec a buffer of its own, so
        // that blank stays unchanged.
        rec.detach();
        DelimitedReader values(data, options.separator);
        values.next();  // the header
        // Runs by count and not by reader status: the first pass found exactly these records
        // sound, so the line that stopped it is not reached.
        for (qint64 n = 0; n < r.records; ++n) {
            values.next();
            const auto& raw = values.fields();
            // One record buffer for the whole import, so that no record costs an allocation.
            std::memcpy(rec.data(), blank.constData(), size_t(blank.size()));
            // Field 0 is the key column, filled with a random key for each record.
            file->setText(rec, *fields[0], KMisc::RandomKey());
            for (size_t c = 0; c < columns; ++c) {
                const QByteArrayView v = raw[c];
                // The field keeps its content from the blank record.
                if (v.isEmpty()) continue;
                setValue(file, rec, *fields[c + 1], r.types[c].kind, v, decoder);
            }
            staged.append(rec);
            if (progress.step(QStringLiteral("Importing %1").arg(name), size + values.position(), size * 2)) {
                r.stopped = true;
                return r;  // the temporary folder goes with its files
            }
        }
        // Inside the try block because writing the last batch can fail like any other write.
        staged.close();
    } catch (const kv::dbf::EDbfError& e) {
        r.error = e.message();
        return r;
    }

    // Up to here an existing table under the target name has not been touched; errors and stops
    // above leave it as it was.
    if (!staged.moveInPlace(r.error)) return r;
    r.ok = true;
    return r;
}

}  // namespace kv::dataimport
