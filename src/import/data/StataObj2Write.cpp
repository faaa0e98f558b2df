// The writing half of TStataObj: variable definitions, value labels, records, long strings,
// finishing a file and re-saving a file that was read.

#include "import/data/StataBytes.h"
#include "import/data/StataObj2.h"
#include "import/data/StataText.h"
#include "platform/runtime/NumberFormat.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSaveFile>
#include <QSet>
#include <QTemporaryFile>

#include <cmath>
#include <limits>

using namespace stata_detail;

namespace {

// Counted in QChars, not bytes. The header name fields are 33 bytes wide for this length plus a
// NUL; release 118 uses 129, since a UTF-8 character can take four bytes (32 * 4 + 1).
constexpr int kMaxNameLength = 32;
// Longest value label Stata takes; a longer one could not be read back whole.
constexpr int kMaxLabelBytes = 32000;
// Observation counts of 113 and 117 are 4-byte fields and Stata counts them as signed.
constexpr qint64 kMaxObs4 = std::numeric_limits<qint32>::max();

// Used by AddVariable for kinds whose format needs no decimals. Dates must get a %t format,
// because their cells hold plain day or millisecond counts that Stata would otherwise show as bare
// numbers.
QString kindDefaultFormat(quint8 kind) {
    switch (kind) {
        case skDate:
            return QStringLiteral("%td");
        case skDateTime:
            return QStringLiteral("%tc");
        default:
            return QStringLiteral("%8.0g");
    }
}

// The storage type behind a kind. A day count fits a long, but a date-time falls to the double
// default: milliseconds outgrow 32 bits after about 25 days. skString must not be passed, because
// its type code is its width, which AddVariable sets itself.
quint16 kindTypeCode(quint8 kind) {
    switch (kind) {
        case skLongString:
            return kTypeStrL;
        case skByte:
            return kTypeByte;
        case skLong:
        case skDate:
            return kTypeLong;
        case skInt:
            return kTypeInt;
        case skFloat:
            return kTypeFloat;
        default:
            return kTypeDouble;
    }
}

// Translates a 117/118 type code into the one-byte code of formats 113 to 115. A string's code is
// its own width there, so width 20 gives 20 and the numeric types sit above 244. The result 0
// means that the old formats have no such type.
quint8 oldCode(quint16 typeCode) {
    switch (storedType(typeCode)) {
        case Stored::Str:
            return typeCode <= 244 ? quint8(typeCode) : 0;
        case Stored::Byte:
            return 251;
        case Stored::Int:
            return 252;
        case Stored::Long:
            return 253;
        case Stored::Float:
            return 254;
        case Stored::Double:
            return 255;
        default:
            return 0;
    }
}

// Swaps the numbers of one record from the other byte order into ours.
void swapRecord(char* rec, const std::vector<TVarInfo>& vars) {
    // Needs v.offset and v.typeCode as layoutRecord left them. Floats and doubles are moved as
    // unsigned integers of the same width, so that missing-value bit patterns survive exactly.
    // Strings and single bytes have no byte order and stay as they are.
    for (const TVarInfo& v : vars) {
        char* p = rec + v.offset;
        switch (storedType(v.typeCode)) {
            case Stored::Int:
                store(p, load<quint16>(p, true), false);
                break;
            case Stored::Long:
            case Stored::Float:
                store(p, load<quint32>(p, true), false);
                break;
            case Stored::Double:
            case Stored::StrL:
                store(p, load<quint64>(p, true), false);
                break;
            default:
                break;
        }
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Variables and value labels

bool TStataObj::CreateStataFile(const QString& fileName, quint8 version) {
    // Starts the writing sequence: CreateStataFile, AddVariable and labels, StoreHeader, then
    // Append, SaveAs... and Post(true) for each record, and FinalizeStataFile at the end. An open
    // input file or an unfinished output is given up first, since both share the variable list and
    // record state.
    if (in_) CloseStataFile();
    if (out_) discardOutput();
    if (version != kFormat113 && version != kRelease117 && version != kRelease118) {
        message(QStringLiteral("Invalid file or version."));
        return false;
    }
    // Has to be set before variables are added: AddVariable takes its width limits and its
    // replacements for unsupported kinds from version_, and text encoding follows utf8Text_.
    version_ = version;
    utf8Text_ = version == kRelease118;
    fixedRelease_ = 113;
    swap_ = false;
    n_ = curObs_ = 0;
    eof_ = true;
    editing_ = false;
    // Variables may already be defined at this point. Their long-string slots point into the
    // previous scratch file, so they shrink to the unused slot for observation 0; Append adds one
    // per record.
    for (TVarInfo& v : vars_)
        if (v.kind == skLongString) v.strls.assign(1, TStrlsInfo{});
    // The file appears under its name only when it is finished; until then it is written
    // beside it, so an export that stops half-way leaves nothing behind.
    auto out = std::make_unique<QSaveFile>(fileName);
    // Dropping the old scratch file forces ensureScratch to make an empty one.
    // FinalizeStataFile(true) copies the whole scratch file, so bodies left from an earlier export
    // would end up in this one.
    scratch_.reset();
    if (!out->open(QIODevice::WriteOnly) || !ensureScratch()) {
        message(QStringLiteral("Cannot create stata file."));
        return false;
    }
    // out_ is set only once both files are open. After a failure it stays null, which makes
    // StoreHeader, Append and FinalizeStataFile refuse to work.
    out_ = std::move(out);
    return true;
}

// Can be called repeatedly: an existing scratch file is kept with its contents, because the slots
// in strls hold offsets into it. SaveAsString calls it as well, for long strings edited in a file
// that was opened for reading.
bool TStataObj::ensureScratch() {
    if (scratch_) return true;
    // A private, uniquely named file: a fixed name in the shared temporary folder could be
    // planted or raced by another user or another export.
    auto f = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/kvStataXXXXXX.strls"));
    if (!f->open()) return false;
    scratch_ = std::move(f);
    return true;
}

// The two overloads call each other without looping: this one hands on only long strings, and the
// other comes back here with skString or a numeric kind. The third argument is the width in bytes
// of a string or the number of decimals of a float or double; other kinds ignore it.
bool TStataObj::AddVariable(const QString& name, const QString& label, int widthOrDecimals, quint8 kind) {
    if (kind == skLongString) return AddVariable(name, label, kind);
    if (kind > skDouble) {
        message(QStringLiteral("Unknown variable kind %1.").arg(kind));
        return false;
    }
    TVarInfo v;
    v.name = name;
    v.label = label;
    // A name too long for the file keeps its full text as the label.
    if (name.trimmed().size() > kMaxNameLength) v.label = name;
    FixStataName(v.name);
    v.kind = kind;
    if (kind == skString) {
        const int limit = version_ == kFormat113 ? 244 : 2045;
        // An empty column still gets width 1, because the width doubles as the type code and 0 is
        // no string type.
        int width = std::max(1, widthOrDecimals);
        if (width > limit) {
            message(QStringLiteral("Size reduced to %1 characters").arg(limit));
            width = limit;
        }
        v.typeCode = quint16(width);
        v.format = QStringLiteral("%%1s").arg(width);
    } else {
        v.typeCode = kindTypeCode(kind);
        // QString::arg fills the lowest-numbered marker, so in "%10.%1f" it replaces %1 and leaves
        // %10 alone: two decimals give "%10.2f". Writing the width as a marker numbered below 1
        // digit's %1 is not possible, so the literal 10 is unaffected.
        v.format = kind == skFloat || kind == skDouble
                       ? QStringLiteral("%10.%1f").arg(std::max(0, widthOrDecimals))
                       : kindDefaultFormat(kind);
    }
    v.size = storedSize(v.typeCode);
    v.oldTypeCode = oldCode(v.typeCode);
    // Cells are packed without padding: after a long at offset 0, the next variable starts at 4.
    // The offset depends on the variable before it, so the order of vars_ is the order of cells in
    // the record.
    v.offset = vars_.empty() ? 0 : vars_.back().offset + vars_.back().size;
    vars_.push_back(std::move(v));
    // With duplicate names the first variable keeps the index entry, so access by name reaches
    // that one until FixVariableNames has made the names distinct and rebuilt the index.
    if (!nameIndex_.contains(vars_.back().name)) nameIndex_.insert(vars_.back().name, int(vars_.size()) - 1);
    layoutRecord();
    return true;
}

bool TStataObj::AddVariable(const QString& name, const QString& label, quint8 kind) {
    switch (kind) {
        case skString:
            message(QStringLiteral("A fixed-width string needs a width."));
            return false;
        case skLongString:
            if (version_ == kFormat113) {
                message(
                    QStringLiteral("Long strings are not supported in STATA 8 to 12. Long strings are "
                                   "converted to short strings."));
                // The variable becomes an ordinary skString, so SaveAsString later cuts its texts
                // to 244 bytes instead of writing to the scratch file. The minus sign in the
                // format left-aligns it.
                if (!AddVariable(name, label, 244, skString)) return false;
                vars_.back().format = QStringLiteral("%-244s");
                return true;
            } else {
                TVarInfo v;
                v.name = name;
                v.label = name.trimmed().size() > kMaxNameLength ? name : label;
                FixStataName(v.name);
                v.kind = skLongString;
                v.typeCode = kTypeStrL;
                // The record holds only an 8-byte key; the text itself goes to the strls section.
                // One slot per observation, plus the unused slot 0, lets the observation number
                // index strls directly.
                v.size = 8;
                v.format = QStringLiteral("%10s");
                v.strls.assign(size_t(n_) + 1, TStrlsInfo{});
                v.offset = vars_.empty() ? 0 : vars_.back().offset + vars_.back().size;
                vars_.push_back(std::move(v));
                if (!nameIndex_.contains(vars_.back().name))
                    nameIndex_.insert(vars_.back().name, int(vars_.size()) - 1);
                layoutRecord();
                return true;
            }
        case skFloat:
        case skDouble:
            return AddVariable(name, label, 2, kind);
        case skDateTime:
            if (version_ == kFormat113) {
                message(
                    QStringLiteral("DateTime format is not supported in STATA 8 to 12. DateTime format is "
                                   "converted to Date format."));
                // The stored kind is then skDate, so SaveAsDate writes the day count and drops the
                // time of day.
                return AddVariable(name, label, 0, skDate);
            }
            return AddVariable(name, label, 0, kind);
        default:
            return AddVariable(name, label, 0, kind);
    }
}

void TStataObj::FixStataName(QString& name) {
    // The steps run in a fixed order: the percent sign must become PCT before other symbols turn
    // into underscores, and accents must lose their marks before the letter test. "% Größe"
    // becomes "PCT Größe", then "PCT Große", and finally "PCT_Gro_e", as ß has no plain letter
    // here. An empty name stays empty; FixVariableNames and GridToStataFile rely on that to
    // recognise untitled columns.
    name.replace(QLatin1Char('%'), QLatin1String("PCT"));
    name = name.trimmed();
    for (QChar& c : name) {
        const char16_t u = c.unicode();
        char plain = 0;
        if (u >= 192 && u <= 198)
            plain = 'A';
        else if (u == 199)
            plain = 'C';
        else if (u >= 200 && u <= 203)
            plain = 'E';
        else if (u >= 204 && u <= 207)
            plain = 'I';
        else if (u == 208)
            plain = 'D';
        else if (u == 209)
            plain = 'N';
        else if ((u >= 210 && u <= 214) || u == 216)
            plain = 'O';
        else if (u >= 217 && u <= 220)
            plain = 'U';
        else if (u == 221 || u == 376)
            plain = 'Y';
        else if (u >= 224 && u <= 230)
            plain = 'a';
        else if (u == 231)
            plain = 'c';
        else if (u >= 232 && u <= 235)
            plain = 'e';
        else if (u >= 236 && u <= 239)
            plain = 'i';
        else if (u == 240 || (u >= 242 && u <= 246) || u == 248)
            plain = 'o';
        else if (u == 241)
            plain = 'n';
        else if (u >= 249 && u <= 252)
            plain = 'u';
        else if (u == 253 || u == 255)
            plain = 'y';
        if (plain) c = QLatin1Char(plain);
    }
    auto isLetter = [](QChar c) {
        return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
               (c >= QLatin1Char('a') && c <= QLatin1Char('z'));
    };
    // A name may not start with a digit, so "2nd" becomes "_2nd". For "-x" the added underscore
    // and the replaced minus meet as "__x", which the replacement below shortens to "_x".
    if (!name.isEmpty() && !isLetter(name[0]) && name[0] != QLatin1Char('_')) name.prepend(QLatin1Char('_'));
    for (QChar& c : name)
        if (!isLetter(c) && !(c >= QLatin1Char('0') && c <= QLatin1Char('9')) && c != QLatin1Char('_'))
            c = QLatin1Char('_');
    name.replace(QLatin1String("__"), QLatin1String("_"));
    // Cutting comes last because PCT and the leading underscore can lengthen the name.
    name.truncate(kMaxNameLength);
}

void TStataObj::FixVariableNames() {
    // The first pass makes each name valid by itself, and the second makes them distinct. They
    // cannot be merged, since two different titles such as "a b" and "a-b" become equal only after
    // cleaning. An untitled third variable is called Var3.
    for (size_t i = 0; i < vars_.size(); ++i) {
        TVarInfo& v = vars_[i];
        if (v.name.size() > kMaxNameLength) v.label = v.name;
        FixStataName(v.name);
        if (v.name.isEmpty()) v.name = QStringLiteral("Var%1").arg(i + 1);
    }
    // Holds the names of all variables before any renaming, so that a generated name also avoids
    // variables further down the list. For a, a, a2 the second variable skips a2 and becomes a3.
    QSet<QString> taken;
    for (const TVarInfo& v : vars_) taken.insert(v.name);
    for (size_t i = 0; i < vars_.size(); ++i) {
        const QString base = vars_[i].name;
        int number = 2;
        for (size_t j = i + 1; j < vars_.size(); ++j) {
            if (vars_[j].name != base) continue;
            // The numbered name must not meet another variable's name either, or the file
            // would hold two variables of one name.
            QString candidate;
            do {
                const QString digits = QString::number(number++);
                // The base is shortened to make room for the digits: a name of 32 characters keeps
                // 31 and gets "2". Since number only grows, the search reaches a free name.
                candidate = base.left(kMaxNameLength - digits.size()) + digits;
            } while (taken.contains(candidate));
            vars_[j].name = candidate;
            taken.insert(candidate);
        }
    }
    // Renaming has made the entries from AddVariable stale, and the SaveAs... overloads that take
    // a name look variables up through this index.
    rebuildNameIndex();
}

void TStataObj::AddLabel(const QString& list, qint32 value, const QString& label) {
    // The lookup creates the list when it does not exist yet. Entries keep the order in which they
    // were added, and writeTail writes them in that order.
    TLabelList& entries = labels_[list];
    auto it =
        std::find_if(entries.begin(), entries.end(), [&](const VLabels& e) { return e.value == value; });
    // An empty label means removal, so a value can be unlabelled again through the same call.
    if (label.isEmpty()) {
        if (it != entries.end()) entries.erase(it);
    } else if (it != entries.end()) {
        // One value has one label; a second entry for it would make the table ambiguous.
        it->label = label;
    } else {
        entries.push_back({value, label});
    }
}

void TStataObj::AssociateLabelList(const QString& varName, const QString& list) {
    // Call this after the labels are added and the names are final: the width comes from the
    // list's present entries, and variables are matched by exact name. A longest label of 12
    // characters gives "%-12.0g"; 5 is raised to 8 and 60 lowered to 40. Without such a list the
    // default format is used.
    QString format = QStringLiteral("%-8.0g");
    auto it = labels_.constFind(list);
    if (it != labels_.constEnd()) {
        qsizetype longest = 0;
        for (const VLabels& e : it.value()) longest = std::max(longest, e.label.size());
        format = QStringLiteral("%-%1.0g").arg(std::clamp<qsizetype>(longest, 8, 40));
    }
    for (TVarInfo& v : vars_)
        if (v.name == varName) {
            v.valueLabelName = list;
            v.format = format;
        }
}

QString TStataObj::GetTimeStamp(const QDateTime& when) {
    // The C locale keeps the month in English whatever the user's language. The result is 17
    // characters long, which is the length byte that writeHeader puts before it in the tagged
    // releases.
    return QLocale::c().toString(when, QStringLiteral("dd MMM yyyy HH:mm"));
}

// ---------------------------------------------------------------------------------------------
// Header

QByteArray TStataObj::textField(const QString& text, int width) const {
    // Cut so that a NUL always ends the field, and never inside a character.
    QByteArray b = fitBytes(encodeText(text), width - 1, utf8Text_);
    // The field is padded to exactly width bytes. Readers find the next variable's entry by
    // multiplying widths, so one short field would shift everything behind it.
    b.append(QByteArray(width - b.size(), '\0'));
    return b;
}

bool TStataObj::StoreHeader(qint64 n) {
    if (!out_) {
        message(QStringLiteral("No Stata file is being written."));
        return false;
    }
    // From here on the variable list must stay as it is: types, names and formats go into the file
    // now, and each record written later has to match them. The count n is provisional; writeTail
    // replaces it with the number of records appended.
    layoutRecord();
    // The number of variables is a 2-byte field, which would wrap to 0 at 65536.
    if (vars_.size() > 65535) {
        message(QStringLiteral("A Stata file holds at most 65535 variables."));
        return false;
    }
    if (!writeHeader(*out_, n)) {
        message(QStringLiteral("Cannot write stata file."));
        return false;
    }
    // Prepared once so that Append can copy a ready record instead of visiting each variable
    // again.
    missingRecord_ = QByteArray(recordSize_, '\0');
    fillMissing(missingRecord_.data());
    return true;
}

bool TStataObj::writeHeader(QFileDevice& out, qint64 n) {
    // The header is built in memory from file position 0, so h.size() at any moment is the file
    // offset of what comes next. That is how the positions of the observation count and of the
    // sections are collected for writeTail to fill in.
    const int k = int(vars_.size());
    QByteArray h;
    if (version_ == kFormat113) {
        // A file read in the layout of 114 or 115 keeps it: their wider format field holds
        // display formats that 113's twelve bytes would cut.
        h.append(char(fixedRelease_)).append(char(2)).append(char(1)).append(char(0));
        put<quint16>(h, quint16(k));
        // Four header bytes and the 2-byte variable count come before it, so the count of
        // observations lies at offset 6 in the fixed layout.
        outNPos_ = h.size();
        put<quint32>(h, quint32(n));
        h.append(QByteArray(81, '\0'));
        h.append(GetTimeStamp().toLatin1().left(17).leftJustified(17, ' ')).append('\0');
        for (const TVarInfo& v : vars_) h.append(char(v.oldTypeCode));
        for (const TVarInfo& v : vars_) h.append(textField(v.name, 33));
        h.append(QByteArray(2 * (k + 1), '\0'));
        for (const TVarInfo& v : vars_) h.append(textField(v.format, fixedRelease_ == 113 ? 12 : 49));
        for (const TVarInfo& v : vars_) h.append(textField(v.valueLabelName, 33));
        for (const TVarInfo& v : vars_) h.append(textField(v.label, 81));
        // A zero type byte and a zero 4-byte length end the expansion fields, of which none are
        // written. The records follow immediately.
        h.append(QByteArray(5, '\0'));
    } else {
        const bool v118 = version_ == kRelease118;
        // Field widths include the terminating NUL and differ between the two releases, as 118
        // leaves room for UTF-8. writeTail uses the same name width for the value-label lists, so
        // both places must change together.
        const int nameW = v118 ? 129 : 33, fmtW = v118 ? 57 : 49, lblW = v118 ? 321 : 81;
        h.append("<stata_dta><header><release>").append(v118 ? "118" : "117");
        h.append("</release><byteorder>LSF</byteorder><K>");
        put<quint16>(h, quint16(k));
        h.append("</K><N>");
        outNPos_ = h.size();
        if (v118)
            put<quint64>(h, quint64(n));
        else
            put<quint32>(h, quint32(n));
        h.append("</N><label>");
        // This is the length prefix of an empty data label: two bytes in 118, one byte in 117.
        h.append(QByteArray(v118 ? 2 : 1, '\0'));
        h.append("</label><timestamp>").append(char(17));
        h.append(GetTimeStamp().toLatin1().left(17).leftJustified(17, ' '));
        h.append("</timestamp></header>");
        // The map lists 14 file offsets, one per section, each pointing at the section's opening
        // tag. Entries 1 to 9 are known while the header is built; writeTail adds the others once
        // the data is out.
        std::fill(std::begin(outMap_), std::end(outMap_), 0);
        outMap_[1] = h.size();
        h.append("<map>");
        outMapPos_ = h.size();
        // Reserves 112 bytes of zeros. The map stands before the sections it describes, so
        // writeTail has to come back and overwrite them without changing the length.
        h.append(QByteArray(14 * 8, '\0'));
        h.append("</map>");
        outMap_[2] = h.size();
        h.append("<variable_types>");
        for (const TVarInfo& v : vars_) put<quint16>(h, v.typeCode);
        h.append("</variable_types>");
        outMap_[3] = h.size();
        h.append("<varnames>");
        for (const TVarInfo& v : vars_) h.append(textField(v.name, nameW));
        h.append("</varnames>");
        outMap_[4] = h.size();
        h.append("<sortlist>").append(QByteArray(2 * (k + 1), '\0')).append("</sortlist>");
        outMap_[5] = h.size();
        h.append("<formats>");
        for (const TVarInfo& v : vars_) h.append(textField(v.format, fmtW));
        h.append("</formats>");
        outMap_[6] = h.size();
        h.append("<value_label_names>");
        for (const TVarInfo& v : vars_) h.append(textField(v.valueLabelName, nameW));
        h.append("</value_label_names>");
        outMap_[7] = h.size();
        h.append("<variable_labels>");
        for (const TVarInfo& v : vars_) h.append(textField(v.label, lblW));
        h.append("</variable_labels>");
        outMap_[8] = h.size();
        h.append("<characteristics></characteristics>");
        outMap_[9] = h.size();
        h.append("<data>");
    }
    // Leaves the file position right behind the header, where Post(true) and copyRecords put the
    // first record.
    return out.write(h) == h.size();
}

// ---------------------------------------------------------------------------------------------
// Records

void TStataObj::fillMissing(char* rec) const {
    for (const TVarInfo& v : vars_) fillMissing(rec, v);
}

// Uses swap_ because the record may belong to an opened file of the other byte order that is
// edited in place. Missing floats and doubles are stored as bit patterns, which avoids any
// conversion. Strings and long-string keys become zero bytes, meaning an empty text and no
// reference.
void TStataObj::fillMissing(char* rec, const TVarInfo& v) const {
    char* p = rec + v.offset;
    switch (storedType(v.typeCode)) {
        case Stored::Byte:
            store<qint8>(p, kByteMissing, swap_);
            break;
        case Stored::Int:
            store<qint16>(p, kInt16Missing, swap_);
            break;
        case Stored::Long:
            store<qint32>(p, kLongMissing, swap_);
            break;
        case Stored::Float:
            store<quint32>(p, kFloatMissingBits, swap_);
            break;
        case Stored::Double:
            store<quint64>(p, kDoubleMissingBits, swap_);
            break;
        default:
            std::memset(p, 0, size_t(v.size));
            break;
    }
}

void TStataObj::Append() {
    if (!out_) {
        message(QStringLiteral("No Stata file is being written."));
        return;
    }
    // n_ is the count that writeTail finally stores in the header, so each Append should be
    // followed by one Post(true) to put its record into the file.
    ++n_;
    curObs_ = n_;
    if (missingRecord_.size() != recordSize_) {
        missingRecord_ = QByteArray(recordSize_, '\0');
        fillMissing(missingRecord_.data());
    }
    editBuf_ = missingRecord_;
    // Separates the buffer from the shared template, so that values stored for this observation
    // cannot leak into missingRecord_ and from there into later records.
    editBuf_.detach();
    for (TVarInfo& v : vars_)
        if (v.kind == skLongString) v.strls.resize(size_t(n_) + 1);
    editing_ = true;
}

void TStataObj::Edit() {
    // Cleared first, so a record that cannot be read leaves the object out of edit mode and the
    // SaveAs... calls refuse instead of changing an old buffer. On success the record is copied,
    // and changes reach the file only with Post(false).
    editing_ = false;
    const char* rec = recordPtr();
    if (!rec) return;
    editBuf_ = QByteArray(rec, recordSize_);
    editing_ = true;
}

void TStataObj::storeNumber(int var, double value) {
    // Callers have already checked edit mode and the index. The value is tested against the range
    // of the storage type and then written, or replaced by the missing code.
    TVarInfo& v = vars_[size_t(var)];
    char* p = editBuf_.data() + v.offset;
    const Stored st = storedType(v.typeCode);
    // NaN and infinities fail here for every type. The upper limits lie below the type's missing
    // codes: a byte could hold 101 to 127, but Stata reads those as missing, so 101 is refused.
    bool fits = std::isfinite(value);
    switch (st) {
        case Stored::Byte:
            fits = fits && value >= kByteMin && value <= 100;
            break;
        case Stored::Int:
            fits = fits && value >= kIntMin && value <= 32740;
            break;
        case Stored::Long:
            fits = fits && value >= kLongMin && value <= 2147483620;
            break;
        case Stored::Float:
            // Tested after rounding to float, because a double just under the limit could round up
            // onto the missing code.
            fits = fits && std::abs(double(float(value))) < kFloatMissing;
            break;
        case Stored::Double:
            fits = fits && std::abs(value) < kDoubleMissing;
            break;
        default:
            return;
    }
    if (!fits) {
        // Writing it anyway would wrap round or land in the missing range: another number.
        if (!rangeWarned_.contains(v.name)) {
            // One message per variable name: a long column of oversized values would otherwise
            // produce a message for each record.
            rangeWarned_.append(v.name);
            message(QStringLiteral("Value %1 does not fit variable %2 and is stored as missing.")
                        .arg(numberText(value, false, fs_), v.name));
        }
        fillMissing(editBuf_.data(), v);
        return;
    }
    // The casts to whole types cut off fractions, so SaveAsDouble rounds before it comes here. The
    // range check above has to come first, since converting an out-of-range double to an integer
    // is undefined in C++.
    switch (st) {
        case Stored::Byte:
            store<qint8>(p, qint8(value), swap_);
            break;
        case Stored::Int:
            store<qint16>(p, qint16(value), swap_);
            break;
        case Stored::Long:
            store<qint32>(p, qint32(value), swap_);
            break;
        case Stored::Float:
            store<float>(p, float(value), swap_);
            break;
        case Stored::Double:
            store<double>(p, value, swap_);
            break;
        default:
            break;
    }
}

QByteArray TStataObj::gsoRecord(quint32 v, quint64 o, quint8 type, const QByteArray& body) const {
    // One strls entry: tag, variable, observation, type, length, body. The observation takes 8
    // bytes in 118 and 4 in 117, so the part before the body is 20 or 16 bytes long. SaveAsString
    // puts finished entries into the scratch file, and writeTail builds them anew when re-saving.
    QByteArray g("GSO");
    put<quint32>(g, v);
    if (version_ == kRelease118)
        put<quint64>(g, o);
    else
        put<quint32>(g, quint32(o));
    g.append(char(type));
    put<quint32>(g, quint32(body.size()));
    g.append(body);
    return g;
}

void TStataObj::SaveAsString(int var, const QString& value) {
    if (!editing_) {
        message(QStringLiteral("Not in edit mode."));
        return;
    }
    if (var < 0 || size_t(var) >= vars_.size()) return;
    TVarInfo& v = vars_[size_t(var)];
    char* p = editBuf_.data() + v.offset;
    switch (v.kind) {
        case skString: {
            // The width counts encoded bytes. A text that fills the field completely has no NUL
            // behind it, unlike the header fields. Clearing the whole cell first removes the rest
            // of a longer text when an edited record gets a shorter one.
            const QByteArray b = fitBytes(encodeText(value), v.size, utf8Text_);
            std::memset(p, 0, size_t(v.size));
            std::memcpy(p, b.constData(), size_t(b.size()));
            return;
        }
        case skLongString: {
            if (storedType(v.typeCode) != Stored::StrL) return;
            // An empty long string is a zero key without a body, the same as in a fresh record.
            if (value.isEmpty()) {
                store<quint64>(p, 0, swap_);
                return;
            }
            if (!ensureScratch()) {
                message(QStringLiteral("Cannot write the long-string file."));
                return;
            }
            QByteArray body = encodeText(value);
            // The NUL belongs to the body and is counted in its length, as text entries of type
            // 130 require.
            body.append('\0');
            const QByteArray g = gsoRecord(quint32(var + 1), quint64(curObs_), 130, body);
            // Writes at the end, because a reader may have moved the scratch file's position.
            // Saving the same cell twice appends a second entry, and the slot then refers to the
            // later one.
            const qint64 at = scratch_->size();
            if (!scratch_->seek(at) || scratch_->write(g) != g.size()) {
                message(QStringLiteral("Cannot write the long-string file."));
                return;
            }
            if (size_t(curObs_) >= v.strls.size()) v.strls.resize(size_t(curObs_) + 1);
            // The slot points at the body, not at the entry's tag. In 117 the text "abc" has a
            // 4-byte body in a 20-byte entry, so an entry at 0 gives position 16.
            v.strls[size_t(curObs_)] =
                TStrlsInfo{false, quint32(body.size()), at + g.size() - body.size(), 130};
            // Packs variable and observation, both counted from 1, into 8 bytes. Variable 1 in
            // observation 3 gives 3 * 65536 + 1 = 196609 in 118, where the variable has 16 bits,
            // and 3 * 2^32 + 1 in 117, where each half has 32.
            const quint64 key = version_ == kRelease118 ? quint64(var + 1) | (quint64(curObs_) << 16)
                                                        : quint64(var + 1) | (quint64(curObs_) << 32);
            store<quint64>(p, key, swap_);
            return;
        }
        case skByte:
        case skInt:
        case skLong: {
            qint64 i = 0;
            // Text that does not convert changes nothing: an appended record keeps its missing
            // value and an edited one its old value. Going through SaveAsInteger applies the range
            // check of storeNumber.
            if (kv::rt::TryStrToInt64(value.trimmed(), i)) SaveAsInteger(var, i);
            return;
        }
        case skFloat:
        case skDouble: {
            double d = 0;
            if (parseNumber(value, &d, fs_)) storeNumber(var, d);
            return;
        }
        default:
            return;
    }
}

void TStataObj::SaveAsInteger(int var, qint64 value) {
    if (!editing_) {
        message(QStringLiteral("Not in edit mode"));
        return;
    }
    if (var < 0 || size_t(var) >= vars_.size()) return;
    // String variables receive the decimal digits as text. Date kinds are ignored, so a day count
    // cannot be stored by this route; SaveAsDate is the way to set them.
    switch (vars_[size_t(var)].kind) {
        case skString:
        case skLongString:
            SaveAsString(var, QString::number(value));
            return;
        case skByte:
        case skInt:
        case skLong:
        case skFloat:
        case skDouble:
            storeNumber(var, double(value));
            return;
        default:
            return;
    }
}

void TStataObj::SaveAsDouble(int var, double value) {
    if (!editing_) {
        message(QStringLiteral("Not in edit mode"));
        return;
    }
    if (var < 0 || size_t(var) >= vars_.size()) return;
    switch (vars_[size_t(var)].kind) {
        case skByte:
        case skInt:
        case skLong:
            // Rounded before the range check, so for a byte 100.4 is stored as 100 while 100.6
            // becomes 101 and is stored as missing. In the default rounding mode halves go to the
            // even neighbour: 2.5 gives 2.
            storeNumber(var, std::nearbyint(value));
            return;
        case skFloat:
        case skDouble:
            storeNumber(var, value);
            return;
        default:
            return;
    }
}

void TStataObj::SaveAsDate(int var, const QDateTime& value) {
    if (!editing_) {
        message(QStringLiteral("Not in edit mode"));
        return;
    }
    if (var < 0 || size_t(var) >= vars_.size() || !value.isValid()) return;
    // The calendar day counts, so a time of day before 1960 does not move the date forward.
    const qint64 days = kEpoch.daysTo(value.date());
    switch (vars_[size_t(var)].kind) {
        case skDate:
            storeNumber(var, double(days));
            return;
        case skDateTime:
            // Date and time are taken as the value shows them, without converting time zones. 31
            // December 1959 18:00 is day -1 plus 64,800,000 ms, giving -21,600,000, six hours
            // before the epoch.
            storeNumber(var, double(days) * 86400000.0 + value.time().msecsSinceStartOfDay());
            return;
        default:
            return;
    }
}

void TStataObj::SaveAsString(const QString& varName, const QString& value) {
    // The overloads that take a name drop the value without a message when no variable has that
    // name. Each call costs a lookup, so loops over many records do better with the index.
    const int i = IndexOfVar(varName);
    if (i >= 0) SaveAsString(i, value);
}
void TStataObj::SaveAsInteger(const QString& varName, qint64 value) {
    const int i = IndexOfVar(varName);
    if (i >= 0) SaveAsInteger(i, value);
}
void TStataObj::SaveAsDouble(const QString& varName, double value) {
    const int i = IndexOfVar(varName);
    if (i >= 0) SaveAsDouble(i, value);
}
void TStataObj::SaveAsDate(const QString& varName, const QDateTime& value) {
    const int i = IndexOfVar(varName);
    if (i >= 0) SaveAsDate(i, value);
}

bool TStataObj::Post(bool toOutput) {
    // Ends the editing of one record. With toOutput the buffer is appended to the file being
    // created; otherwise it overwrites the current observation in the opened file. Edit mode ends
    // even when the write fails.
    if (!editing_) return false;
    editing_ = false;
    if (toOutput) {
        if (!out_ || out_->write(editBuf_) != editBuf_.size()) {
            message(QStringLiteral("Cannot write stata file."));
            return false;
        }
        return true;
    }
    if (!in_ || curObs_ < 1 || curObs_ > n_) return false;
    // The input is reopened for writing at the first change. If that is refused, it is opened
    // read-only again so that reading can go on.
    if (!(in_->openMode() & QIODevice::WriteOnly)) {
        in_->close();
        if (!in_->open(QIODevice::ReadWrite)) {
            in_->open(QIODevice::ReadOnly);
            message(QStringLiteral("Cannot write to %1.").arg(inName_));
            return false;
        }
    }
    // Observations count from 1: with data at 500 and records of 20 bytes, observation 3 starts at
    // 540. The record length is unchanged, so nothing behind it moves.
    const qint64 at = dataStart_ + (curObs_ - 1) * recordSize_;
    if (!in_->seek(at) || in_->write(editBuf_) != editBuf_.size() || !in_->flush()) {
        message(QStringLiteral("Cannot write to %1.").arg(inName_));
        return false;
    }
    // The cached block may contain this observation. Without the copy, moving back to it would
    // show the old values although the file has the new ones.
    if (curObs_ >= blockFirst_ && curObs_ < blockFirst_ + blockCount_)
        std::memcpy(block_.data() + (curObs_ - blockFirst_) * recordSize_, editBuf_.constData(),
                    size_t(recordSize_));
    // The record now holds a key whose body exists only in the scratch file. The flag notes that
    // SaveStataFile is needed to bring the body into the strls section, which cannot grow in
    // place.
    for (const TVarInfo& v : vars_)
        if (v.kind == skLongString && size_t(curObs_) < v.strls.size() &&
            v.strls[size_t(curObs_)].position >= 0 && !v.strls[size_t(curObs_)].inSource)
            strlsPending_ = true;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Finishing

bool TStataObj::checkLabelsWritable() {
    // Runs before writeTail, so that a list that does not fit stops the file instead of being cut
    // or altered. UTF-8 files can hold any character, hence the encoding test is for the older
    // text form only.
    const bool ansi = !utf8Text_;
    // One less than the name width in writeTail, which leaves room for the NUL. Names are checked
    // in characters as well as bytes.
    const int nameBytes = version_ == kRelease118 ? 128 : 32;
    auto refuse = [&](const QString& why) {
        message(QStringLiteral("The value labels cannot be written: %1 The Stata file was not created.")
                    .arg(why));
        return false;
    };
    for (auto it = labels_.constBegin(); it != labels_.constEnd(); ++it) {
        const QString& list = it.key();
        if (list.isEmpty()) return refuse(QStringLiteral("a value-label list has no name."));
        if (list.size() > kMaxNameLength || encodeText(list).size() > nameBytes ||
            (ansi && !ansiEncodable(list)))
            return refuse(QStringLiteral("the list name \"%1\" does not fit the file.").arg(list));
        qint64 text = 0;
        for (const VLabels& e : it.value()) {
            if (ansi && !ansiEncodable(e.label))
                return refuse(
                    QStringLiteral("the label \"%1\" of value %2 in list \"%3\" has characters this "
                                   "version cannot hold.")
                        .arg(e.label)
                        .arg(e.value)
                        .arg(list));
            const qint64 bytes = encodeText(e.label).size();
            if (bytes > kMaxLabelBytes)
                return refuse(
                    QStringLiteral("the label of value %1 in list \"%2\" is longer than %3 characters.")
                        .arg(e.value)
                        .arg(list)
                        .arg(kMaxLabelBytes));
            // The added byte is the NUL that ends each label in the table.
            text += bytes + 1;
        }
        // The same sum that writeTail stores as the table length: two 4-byte counts, an offset and
        // a value per entry, and the text. The labels "No" and "Yes" give 8 + 16 + 7 = 31.
        if (8 + 8 * qint64(it.value().size()) + text > std::numeric_limits<qint32>::max())
            return refuse(QStringLiteral("the list \"%1\" is too large.").arg(list));
    }
    return true;
}

bool TStataObj::writeTail(QFileDevice& out, bool longStringsFromTemp) {
    const bool v118 = version_ == kRelease118;
    const int nameW = v118 ? 129 : 33;
    const bool tagged = version_ != kFormat113;
    auto write = [&](const QByteArray& b) { return out.write(b) == b.size(); };

    // Expects the output position directly behind the last record. The closing tags are written in
    // file order while the remaining map offsets are noted, and only then are the map and the
    // count filled in.
    if (tagged) {
        if (!write("</data>")) return false;
        outMap_[10] = out.pos();
        if (!write("<strls>")) return false;
        // A new file takes its long strings from the scratch file, which already holds complete
        // entries. A re-save must collect them from two places, since bodies may lie in the old
        // file or, after editing, in the scratch file.
        if (longStringsFromTemp || !in_) {
            if (scratch_ && scratch_->size() > 0) {
                if (!scratch_->seek(0)) return false;
                while (!scratch_->atEnd()) {
                    const QByteArray chunk = scratch_->read(65536);
                    // The file is not at its end here, so an empty chunk means a read error.
                    if (chunk.isEmpty() || !write(chunk)) return false;
                }
            }
        } else {
            // Re-save: every long string a record refers to is written once, body and type as
            // they were, so that no value is lost or changed on the way.
            std::vector<std::vector<bool>> written(vars_.size());
            // Starts from the keys in the records instead of from the slots, so bodies that no
            // record refers to any more are left behind.
            const bool allWritten = readRecordBlocks([&](QByteArray& recs, qint64 count) {
                for (qint64 r = 0; r < count; ++r) {
                    const char* rec = recs.constData() + r * recordSize_;
                    for (const TVarInfo& var : vars_) {
                        if (var.kind != skLongString || storedType(var.typeCode) != Stored::StrL) continue;
                        quint32 v = 0;
                        quint64 o = 0;
                        const TStrlsInfo* slot = strlSlot(rec + var.offset, &v, &o);
                        if (!slot) continue;
                        // Marked by the key's variable and observation, not by the cell that holds
                        // it: several cells may refer to one long string. The marks for a variable
                        // are allocated when it is first met.
                        std::vector<bool>& done = written[size_t(v - 1)];
                        if (done.empty()) done.assign(vars_[size_t(v - 1)].strls.size(), false);
                        if (done[size_t(o)]) continue;
                        done[size_t(o)] = true;
                        // One unreadable value is skipped; the rest of the file still goes out.
                        QByteArray body;
                        if (!readStrlBody(*slot, &body)) continue;
                        if (!write(gsoRecord(v, o, slot->gsoType, body))) return false;
                    }
                }
                return true;
            });
            if (!allWritten) return false;
        }
        if (!write("</strls>")) return false;
        outMap_[11] = out.pos();
        if (!write("<value_labels>")) return false;
    }
    for (auto it = labels_.constBegin(); it != labels_.constEnd(); ++it) {
        // The table has three parallel parts. For 1 "No" and 2 "Yes" the offsets are 0 and 3, the
        // values 1 and 2, and the text is "No" and "Yes", each with a NUL. An offset is taken
        // before its label is appended.
        QByteArray offsets, values, text;
        for (const VLabels& e : it.value()) {
            put<quint32>(offsets, quint32(text.size()));
            put<qint32>(values, e.value);
            text.append(encodeText(e.label)).append('\0');
        }
        QByteArray t;
        if (tagged) t.append("<lbl>");
        put<quint32>(t, quint32(8 + offsets.size() + values.size() + text.size()));
        t.append(textField(it.key(), nameW)).append(QByteArray(3, '\0'));
        put<quint32>(t, quint32(it.value().size()));
        put<quint32>(t, quint32(text.size()));
        t.append(offsets).append(values).append(text);
        if (tagged) t.append("</lbl>");
        if (!write(t)) return false;
    }
    if (tagged) {
        if (!write("</value_labels>")) return false;
        outMap_[12] = out.pos();
        if (!write("</stata_dta>")) return false;
        outMap_[13] = out.pos();
        // The first map entry is the start of the file and the last its end, so the map is
        // complete only after the closing tag is written.
        outMap_[0] = 0;
        QByteArray m;
        for (qint64 o : outMap_) put<quint64>(m, quint64(o));
        if (!out.seek(outMapPos_) || !write(m)) return false;
    }
    // Replaces the provisional count from the header with n_, using the field width writeHeader
    // chose. Seeking back is fine here because nothing is appended afterwards.
    QByteArray nField;
    if (v118)
        put<quint64>(nField, quint64(n_));
    else
        put<quint32>(nField, quint32(n_));
    return out.seek(outNPos_) && write(nField);
}

void TStataObj::discardOutput() {
    if (!out_) return;
    // Removes the temporary output. A file that already exists under the final name is left
    // untouched.
    out_->cancelWriting();
    out_.reset();
}

bool TStataObj::FinalizeStataFile(bool longStringsFromTemp) {
    if (!out_) {
        message(QStringLiteral("No Stata file is being written."));
        return false;
    }
    editing_ = false;
    // Checked at the end because the number of records is known only now. A larger count would not
    // fit the 4-byte header field.
    if (version_ != kRelease118 && n_ > kMaxObs4) {
        message(QStringLiteral(
                    "This Stata version holds at most %1 observations. The Stata file was not created.")
                    .arg(kMaxObs4));
        discardOutput();
        return false;
    }
    if (!checkLabelsWritable()) {
        discardOutput();
        return false;
    }
    // The file takes its final name with commit, after the map and count are in place. The label
    // check comes earlier because it gives its own, more precise message.
    if (!writeTail(*out_, longStringsFromTemp) || !out_->commit()) {
        message(QStringLiteral("Cannot write stata file."));
        discardOutput();
        return false;
    }
    out_.reset();
    // The scratch file is deleted only after the commit, since writeTail reads the long strings
    // from it.
    scratch_.reset();
    return true;
}

bool TStataObj::copyRecords(QFileDevice& out) {
    // Uses the offsets set by layoutRecord. Turning the numbers round has to happen before the
    // write, as the header already declares little-endian data.
    return readRecordBlocks([&](QByteArray& recs, qint64 count) {
        // The new file is little-endian, so records of the other byte order are turned round.
        if (swap_)
            for (qint64 r = 0; r < count; ++r) swapRecord(recs.data() + r * recordSize_, vars_);
        return out.write(recs) == recs.size();
    });
}

bool TStataObj::SaveStataFile() {
    if (!in_) return false;
    strlsPending_ = false;
    // Name and position are kept in locals because reopening the file at the end sets both anew.
    const QString target = inName_;
    const qint64 obs = curObs_;
    editing_ = false;
    layoutRecord();
    // Written beside the file and renamed over it at the end: an error leaves the file as it was.
    out_ = std::make_unique<QSaveFile>(target);
    bool ok = out_->open(QIODevice::WriteOnly);
    // Each step runs only if the one before succeeded. The records are read from in_ while the new
    // file grows beside it, so the input must stay open until writeTail has also fetched the long
    // strings.
    ok = ok && writeHeader(*out_, n_) && copyRecords(*out_);
    if (ok) {
        // A separate check from the one in FinalizeStataFile, which this path does not use; a
        // label that does not fit leaves the original file in place.
        const bool labelsOk = checkLabelsWritable();
        ok = labelsOk && writeTail(*out_, false) && out_->commit();
    }
    if (!ok) {
        discardOutput();
        return false;
    }
    // Released before reading again; the commit has already put the new file under the target
    // name.
    out_.reset();
    // Read the new file, so that further reads and in-place edits go to it and not to the old
    // one that was just replaced.
    if (!OpenStataFile(target)) return false;
    while (curObs_ < obs && !eof_) Next();
    return true;
}
