/*
 * Holds the filled cells of a sheet, picks a workbook reader by file extension, and turns numbers
 * into the text a spreadsheet format code gives them. A sheet appends each text to one shared
 * string and records its key, offset and length; the records are sorted and rid of duplicates only
 * when a read needs it, with settled_ telling whether that is still to do. FormatNumber chooses a
 * section of the code, splits it into tokens and hands them to the date or the plain formatter,
 * which work on decimal digits or calendar fields.
 */
#include "platform/sheets/Workbook.h"

#include "platform/runtime/FloatDigits.h"

#include <QDate>
#include <QFileInfo>
#include <QLocale>
#include <QStringList>
#include <QTime>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>

namespace kv::sheets {

ESheetError::ESheetError(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}

QString TooManyCellsMessage() {
    return QStringLiteral("The workbook holds more than %1 filled cells, more than can be imported at once. Save the part "
                          "to import as a workbook of its own and import that.")
        .arg(kMaxCells);
}

namespace {

// The row fills the high 32 bits, so ascending keys run row by row and by column within a row: row
// 2, column 3 gives 0x200000003. The searches and filledCells rely on this order and layout.
quint64 cellKey(int row, int column) {
    return (quint64(quint32(row)) << 32) | quint32(column);
}

}  // namespace

void Sheet::settle() const {
    if (settled_) return;
    // Stable, so that of two texts given to one cell the later one ends last and is kept.
    std::stable_sort(cells_.begin(), cells_.end(), [](const Cell& a, const Cell& b) { return a.key < b.key; });
    // Compacts in place: kept stands one past the last record retained, and a record with the same
    // key overwrites that one instead of advancing. Only the record goes; the replaced text stays
    // in texts_, so the other offsets remain valid.
    auto kept = cells_.begin();
    for (auto it = cells_.begin(); it != cells_.end(); ++it) {
        if (kept != cells_.begin() && (kept - 1)->key == it->key) *(kept - 1) = *it;
        else *kept++ = *it;
    }
    cells_.erase(kept, cells_.end());
    settled_ = true;
}

QString Sheet::cell(int row, int column) const {
    // A position outside the filled extent is answered before settle, so it costs no sort.
    if (row < 0 || column < 0 || row >= rows_ || column >= columns_) return QString();
    settle();
    const quint64 key = cellKey(row, column);
    const auto it = std::lower_bound(cells_.begin(), cells_.end(), key, [](const Cell& c, quint64 k) { return c.key < k; });
    if (it == cells_.end() || it->key != key) return QString();
    return texts_.mid(it->offset, it->length);
}

void Sheet::setCell(int row, int column, const QString& text) {
    // An empty text is ignored, not stored, so it does not clear a text given to the cell earlier.
    if (text.isEmpty() || row < 0 || column < 0 || row >= kMaxRows || column >= kMaxColumns) return;
    // Cells given twice count twice here: readers give each cell once, and a file that repeats
    // one is bounded all the same.
    if (qint64(cells_.size()) >= kMaxCells) throw ESheetError(TooManyCellsMessage());
    const quint64 key = cellKey(row, column);
    // Cells given in ascending order need no sort later. An equal key also unsettles the sheet,
    // because settle must then drop the earlier record.
    if (!cells_.empty() && key <= cells_.back().key) settled_ = false;
    // The offset is the length of texts_ before the append, so the record has to be made first.
    cells_.push_back({key, texts_.size(), text.size()});
    texts_ += text;
    rows_ = std::max(rows_, row + 1);
    columns_ = std::max(columns_, column + 1);
}

qint64 Sheet::cellCount() const {
    // Settling first makes a cell that was given twice count once.
    settle();
    return qint64(cells_.size());
}

std::vector<Sheet::FilledCell> Sheet::filledCells(int firstRow, int firstColumn, int lastRow, int lastColumn) const {
    std::vector<FilledCell> out;
    if (firstRow > lastRow || firstColumn > lastColumn) return out;
    settle();
    // The search starts at column 0 of the first row and the loop filters the columns. A negative
    // row is raised to 0, since cellKey would turn it into a huge unsigned number.
    const quint64 from = cellKey(std::max(0, firstRow), 0);
    auto it = std::lower_bound(cells_.begin(), cells_.end(), from, [](const Cell& c, quint64 k) { return c.key < k; });
    for (; it != cells_.end(); ++it) {
        const int row = int(it->key >> 32), column = int(it->key & 0xFFFFFFFFu);
        // Keys ascend by row, so nothing after this record can lie in the range.
        if (row > lastRow) break;
        if (column >= firstColumn && column <= lastColumn)
            out.push_back({row, column, QStringView(texts_).mid(it->offset, it->length)});
    }
    return out;
}

Workbook ReadWorkbook(const QString& fileName) {
    // The extension alone decides, not the content; a name with another extension or none goes to
    // the xlsx reader.
    const QString ext = QFileInfo(fileName).suffix().toLower();
    if (ext == u"xls") return ReadXls(fileName);
    if (ext == u"ods") return ReadOds(fileName);
    return ReadXlsx(fileName);
}

QString BuiltInFormat(int id) {
    switch (id) {
        case 0: return QStringLiteral("General");
        case 1: return QStringLiteral("0");
        case 2: return QStringLiteral("0.00");
        case 3: return QStringLiteral("#,##0");
        case 4: return QStringLiteral("#,##0.00");
        case 9: return QStringLiteral("0%");
        case 10: return QStringLiteral("0.00%");
        case 11: return QStringLiteral("0.00E+00");
        // The fraction formats are shown as General, since formatPlain has no notion of a
        // fraction.
        case 12: case 13: return QStringLiteral("General");
        case 14: return QStringLiteral("mm/dd/yy");
        case 15: return QStringLiteral("d-mmm-yy");
        case 16: return QStringLiteral("d-mmm");
        case 17: return QStringLiteral("mmm-yy");
        case 18: return QStringLiteral("h:mm AM/PM");
        case 19: return QStringLiteral("h:mm:ss AM/PM");
        case 20: return QStringLiteral("h:mm");
        case 21: return QStringLiteral("h:mm:ss");
        case 22: return QStringLiteral("m/d/yy h:mm");
        case 37: return QStringLiteral("#,##0 ;(#,##0)");
        case 38: return QStringLiteral("#,##0 ;(#,##0)");
        case 39: return QStringLiteral("#,##0.00;(#,##0.00)");
        case 40: return QStringLiteral("#,##0.00;(#,##0.00)");
        case 45: return QStringLiteral("mm:ss");
        case 46: return QStringLiteral("[h]:mm:ss");
        case 47: return QStringLiteral("mm:ss");
        case 48: return QStringLiteral("##0.0E+0");
        case 49: return QStringLiteral("@");
        // An unknown id gives an empty code, which FormatNumber shows as General.
        default: return QString();
    }
}

namespace {

// A magnitude's shortest decimal form (the fewest digits that read back as the same double):
// value = 0.digits x 10^exponent, digits without leading zeros ("0" for zero).
struct Decimal {
    // For 12.5 the digits are "125" and the exponent is 2, that is 0.125 x 10^2.
    std::string digits;
    int exponent = 0;

    // The value times 10^shift: a percentage is moved in its decimal form, since multiplying
    // the double by 100 would round it anew (0.0045 would become 0.44999999999999996).
    Decimal(double magnitude, int shift) {
        // The shortest scientific form of a double takes well under 64 characters, so the
        // conversion cannot run out of room.
        char buffer[64];
        const auto written = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific);
        const std::string_view text(buffer, size_t(written.ptr - buffer));
        const size_t e = text.find('e');
        for (const char c : text.substr(0, e))
            if (c != '.') digits += c;
        // Scientific form has one digit before the point, hence the 1 added. 0.0045 is written
        // 4.5e-03, giving "45" and exponent -2; a shift of 2 makes it 0, which reads 0.45. Zero
        // takes no shift, as its digit has no place to move to.
        exponent = std::atoi(std::string(text.substr(e + 1)).c_str()) + 1 + (digits == "0" ? 0 : shift);
    }
    // Keeps the first `keep` digits, rounding half away from zero as a spreadsheet rounds what it
    // shows, so that 2.675 (stored a little below) shows 2.68 at two decimals.
    void roundTo(int keep) {
        // A negative count means the value is below a tenth of the last place shown and so rounds
        // to zero: 0.004 at one decimal has exponent -2 and a count of -1.
        if (keep < 0) digits.clear();
        else kv::rt::RoundDigits(digits, size_t(keep), exponent);
        if (digits.empty()) digits = "0";
    }
    // Positions outside the digits read as zero, which supplies both the padding after the last
    // digit and the zeros between the point and the first one.
    char at(int i) const { return i >= 0 && size_t(i) < digits.size() ? digits[size_t(i)] : '0'; }
};

// The magnitude with exactly `decimals` digits after the point ("12.30", "0.07", "3").
QString fixedDecimals(double magnitude, int decimals, int shift) {
    Decimal d(magnitude, shift);
    // Digits before the point plus decimals is the number to keep: 2.675 at two decimals has
    // exponent 1, keeps 3 digits and becomes 2.68.
    if (d.digits != "0") d.roundTo(d.exponent + decimals);
    QString out;
    if (d.digits == "0" || d.exponent <= 0) out += u'0';
    else
        for (int i = 0; i < d.exponent; ++i) out += QLatin1Char(d.at(i));
    if (decimals > 0) {
        out += u'.';
        // With a negative exponent the index starts below zero: 0.07 has digit "7" and exponent
        // -1, so indexes -1 and 0 read "07".
        for (int i = 0; i < decimals; ++i) out += QLatin1Char(d.digits == "0" ? '0' : d.at(d.exponent + i));
    }
    return out;
}

// The magnitude as a mantissa of `decimals` decimals and its power of ten ("1.50", 3).
QString scientificDecimals(double magnitude, int decimals, int shift, int& power) {
    Decimal d(magnitude, shift);
    if (d.digits == "0") {
        power = 0;
    } else {
        d.roundTo(decimals + 1);
        // The mantissa has one digit before the point where Decimal has none, hence the 1 taken
        // off: 1500 has exponent 4 and power 3. The exponent is read after rounding, which may
        // carry into a new digit.
        power = d.exponent - 1;
    }
    QString out(QLatin1Char(d.at(0)));
    if (decimals > 0) out += u'.';
    for (int i = 1; i <= decimals; ++i) out += QLatin1Char(d.at(i));
    return out;
}

QString general(double v) {
    if (!std::isfinite(v)) return QStringLiteral("#NUM!");
    // Whole numbers below 1e15 are written out in full; the bound also keeps the cast to qint64 in
    // range.
    if (v == std::floor(v) && std::fabs(v) < 1e15) return QString::number(qint64(v));
    // Fifteen significant digits hide the binary remainder, so 0.1 + 0.2 shows 0.3.
    QString s = QString::number(v, 'g', 15);
    return s.replace(u'e', u'E');
}

// One section of a format code, split into literal text and placeholders: a character that
// stands for itself is kept as it is, quoted text and "\x" escapes become plain literal marks.
struct Token {
    // A placeholder's text is one character or a bracketed unit such as "[h]", so it is not empty.
    // A literal may be empty, as from two quotes in a row, so test literal before reading the
    // first character.
    QString text;
    bool literal;
};

std::vector<Token> tokenize(const QString& section) {
    std::vector<Token> out;
    for (qsizetype i = 0; i < section.size(); ++i) {
        const QChar c = section.at(i);
        if (c == u'"') {
            const qsizetype end = section.indexOf(u'"', i + 1);
            // A quote that is not closed takes the rest of the section as literal text.
            const qsizetype stop = end < 0 ? section.size() : end;
            out.push_back({section.mid(i + 1, stop - i - 1), true});
            i = stop;
        } else if (c == u'\\' && i + 1 < section.size()) {
            out.push_back({section.mid(++i, 1), true});
        } else if (c == u'_' && i + 1 < section.size()) {
            // An underscore asks for a gap as wide as the next character; in text it becomes one
            // blank and that character is dropped.
            out.push_back({QStringLiteral(" "), true});
            ++i;
        } else if (c == u'*' && i + 1 < section.size()) {
            ++i;  // a fill character takes no room in text
        } else if (c == u'[') {
            const qsizetype end = section.indexOf(u']', i);
            // Only elapsed-time units survive, in lower case. Dropping a colour such as "[Red]"
            // here also keeps its letters from being taken for date fields.
            const QString inside = end < 0 ? QString() : section.mid(i + 1, end - i - 1).toLower();
            if (inside == u"h" || inside == u"hh" || inside == u"m" || inside == u"mm" || inside == u"s" || inside == u"ss")
                out.push_back({u'[' + inside + u']', false});
            i = end < 0 ? section.size() : end;  // colours, conditions and locales show nothing
        } else {
            out.push_back({QString(c), false});
        }
    }
    return out;
}

bool isDateFormat(const std::vector<Token>& tokens) {
    for (const Token& t : tokens) {
        // Letters in quoted or escaped text do not count, so a code like 0 "days" stays a number
        // format.
        if (t.literal) continue;
        const QChar c = t.text.at(0).toLower();
        if (c == u'y' || c == u'm' || c == u'd' || c == u'h' || c == u's' || t.text.startsWith(u'[')) return true;
    }
    return false;
}

QString formatDate(double value, const std::vector<Token>& tokens, bool date1904) {
    // Counted from 30 December 1899, day 61 is 1 March 1900. In the 1904 system day 0 is 1 January
    // 1904.
    const QDate epoch = date1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 30);
    double days = std::floor(value);
    qint64 seconds = qint64(std::llround((value - days) * 86400.0));
    // Rounding to whole seconds can fill the day: a fraction of 0.999999 gives 86400, which is
    // midnight of the next day and not hour 24.
    if (seconds >= 86400) {
        days += 1;
        seconds -= 86400;
    }
    // Three million days is some 8,200 years either side of the epoch; a number beyond that is
    // shown as a plain number.
    if (std::fabs(days) > 3e6) return general(value);
    const QDate date = epoch.addDays(qint64(days));
    const int hour = int(seconds / 3600), minute = int(seconds / 60 % 60), second = int(seconds % 60);
    bool ampm = false;
    // An unquoted A anywhere in the section switches every hour field to the 12-hour clock, so
    // this must be known before the first field is written.
    for (const Token& t : tokens)
        if (!t.literal && (t.text.compare(u"A", Qt::CaseInsensitive) == 0)) ampm = true;
    // Runs of the same letter form one field.
    std::vector<Token> fields;
    for (const Token& t : tokens) {
        if (!t.literal && !fields.empty() && !fields.back().literal && !t.text.startsWith(u'[') &&
            fields.back().text.at(0).toLower() == t.text.at(0).toLower() && QStringLiteral("ymdhs").contains(t.text.at(0).toLower()))
            fields.back().text += t.text;
        else
            fields.push_back(t);
    }
    // AM/PM: the letters A, M, /, P, M in a row.
    QString out;
    // The C locale gives English month and day names whatever the user's language.
    const QLocale c = QLocale::c();
    for (size_t i = 0; i < fields.size(); ++i) {
        const Token& f = fields[i];
        if (f.literal) {
            out += f.text;
            continue;
        }
        const QString low = f.text.toLower();
        const QChar k = low.at(0);
        if (low.startsWith(u'[')) {
            // Elapsed units count from day 0 and do not wrap: 1.5 under "[h]:mm:ss" is 129600
            // seconds and shows 36:00:00.
            const qint64 total = qint64(days) * 86400 + seconds;
            if (low.contains(u'h')) out += QString::number(total / 3600);
            else if (low.contains(u'm')) out += QString::number(total / 60);
            else out += QString::number(total);
        } else if (k == u'y') {
            out += low.size() <= 2 ? QStringLiteral("%1").arg(date.year() % 100, 2, 10, QChar(u'0'))
                                   : QString::number(date.year());
        } else if (k == u'm' && low.size() <= 2) {
            // Minutes right after hours or right before seconds, else the month.
            bool minutes = false;
            // Looks back to the nearest date or time field, passing over separators and literals.
            // In "m/d/yy h:mm" the second m finds h and means minutes; the first has nothing
            // before it and finds d after it, so it is the month.
            for (size_t j = i; j-- > 0;) {
                const QChar f0 = fields[j].text.isEmpty() ? QChar() : fields[j].text.at(0).toLower();
                if (fields[j].literal || !QStringLiteral("ymdhs[").contains(f0)) continue;
                minutes = f0 == u'h' || fields[j].text.toLower().startsWith(QStringLiteral("[h"));
                break;
            }
            // Looks ahead only when the field before was no hour, which settles "mm:ss" as
            // minutes.
            for (size_t j = i + 1; !minutes && j < fields.size(); ++j) {
                const QChar f0 = fields[j].text.isEmpty() ? QChar() : fields[j].text.at(0).toLower();
                if (fields[j].literal || !QStringLiteral("ymdhs[").contains(f0)) continue;
                minutes = f0 == u's' || fields[j].text.toLower().startsWith(QStringLiteral("[s"));
                break;
            }
            const int n = minutes ? minute : date.month();
            out += low.size() == 2 ? QStringLiteral("%1").arg(n, 2, 10, QChar(u'0')) : QString::number(n);
        } else if (k == u'm') {
            const QString name = c.monthName(date.month(), low.size() == 3 ? QLocale::ShortFormat : QLocale::LongFormat);
            // Five letters ask for the initial of the month alone.
            out += low.size() == 5 ? name.left(1) : name;
        } else if (k == u'd') {
            if (low.size() <= 2)
                out += low.size() == 2 ? QStringLiteral("%1").arg(date.day(), 2, 10, QChar(u'0')) : QString::number(date.day());
            else
                out += c.dayName(date.dayOfWeek(), low.size() == 3 ? QLocale::ShortFormat : QLocale::LongFormat);
        } else if (k == u'h') {
            int h = hour;
            // Hours 0 and 12 both show as 12, and 13 shows as 1.
            if (ampm) h = h % 12 == 0 ? 12 : h % 12;
            out += low.size() >= 2 ? QStringLiteral("%1").arg(h, 2, 10, QChar(u'0')) : QString::number(h);
        } else if (k == u's') {
            out += low.size() >= 2 ? QStringLiteral("%1").arg(second, 2, 10, QChar(u'0')) : QString::number(second);
        } else if (k == u'a' && i + 4 < fields.size() && fields[i + 2].text == u"/") {
            out += hour < 12 ? QStringLiteral("AM") : QStringLiteral("PM");
            // Steps over M, /, P and M, which would otherwise be written again, the M as a month
            // or minute.
            i += 4;
        } else if (k == u'a' && i + 2 < fields.size() && fields[i + 1].text == u"/") {
            out += hour < 12 ? QStringLiteral("A") : QStringLiteral("P");
            i += 2;
        } else {
            // Separators such as the colon, slash and hyphen stand for themselves.
            out += f.text;
        }
    }
    return out;
}

QString formatPlain(double value, const std::vector<Token>& tokens) {
    // Placeholders: 0 # ? . , % E; everything else before the first and after the last is text.
    qsizetype first = -1, last = -1;
    // Finds the first and last digit placeholder. What lies between them becomes the pattern; what
    // lies outside becomes prefix or suffix.
    for (qsizetype i = 0; i < qsizetype(tokens.size()); ++i)
        if (!tokens[size_t(i)].literal && QStringLiteral("0#?").contains(tokens[size_t(i)].text)) {
            if (first < 0) first = i;
            last = i;
        }
    QString prefix, suffix;
    int percent = 0;
    for (qsizetype i = 0; i < qsizetype(tokens.size()); ++i) {
        const Token& t = tokens[size_t(i)];
        // Each percent sign, wherever it stands, moves the value two decimal places: 0.125 under
        // "0.0%" gives 12.5 and the suffix "%".
        if (!t.literal && t.text == u"%") ++percent;
        if (first >= 0 && i >= first && i <= last) continue;
        if (!t.literal && t.text == u"%") {
            (i < first || first < 0 ? prefix : suffix) += u'%';
            continue;
        }
        (i < first || first < 0 ? prefix : suffix) += t.text;
    }
    // Without a digit placeholder the number itself does not show, as in a zero section that holds
    // just a dash.
    if (first < 0) return prefix + suffix;
    QString pattern;
    for (qsizetype i = first; i <= last; ++i) pattern += tokens[size_t(i)].text;

    const qsizetype e = pattern.indexOf(u'E', 0, Qt::CaseInsensitive);
    const qsizetype dot = pattern.indexOf(u'.');
    // The whole part ends at the point, or at the E when there is no point, so "#,##0.00" splits
    // into "#,##0" and "00".
    const QString intPart = pattern.left(dot < 0 ? (e < 0 ? pattern.size() : e) : dot);
    const QString fracPart = dot < 0 ? QString() : pattern.mid(dot + 1, (e < 0 ? pattern.size() : e) - dot - 1);
    int decimals = 0;
    for (const QChar ch : fracPart)
        if (ch == u'0' || ch == u'#' || ch == u'?') ++decimals;
    if (e >= 0) {
        int exp = 0;
        const QString mant = scientificDecimals(std::fabs(value), decimals, 2 * percent, exp);
        // The 2 stands for the E and its sign: "0.00E+00" has 8 characters with E at 4, which
        // leaves 2 exponent digits, and 12345 shows 1.23E+04.
        const int expDigits = int(pattern.size() - e - 2);
        const QString s = mant + u'E' + (exp < 0 ? u'-' : u'+') + QStringLiteral("%1").arg(std::abs(exp), std::max(1, expDigits), 10, QChar(u'0'));
        return prefix + (value < 0 ? QStringLiteral("-") : QString()) + s + suffix;
    }
    const bool group = intPart.contains(u',');
    int minInt = 0;
    for (const QChar ch : intPart)
        if (ch == u'0') ++minInt;
    // The magnitude is formatted alone; the sign is decided at the end, once the rounded digits
    // are known.
    QString s = fixedDecimals(std::fabs(value), decimals, 2 * percent);
    // Optional decimals ("#") drop their trailing zeros.
    int required = 0;
    // Only the zeros before the first optional placeholder are required: "0.0##" has 3 decimals
    // and 1 required, so 1.5 is first 1.500 and then 1.5.
    for (const QChar ch : fracPart) {
        if (ch == u'0') ++required;
        else if (ch == u'#' || ch == u'?') break;
    }
    if (decimals > required) {
        while (s.endsWith(u'0') && s.size() - s.indexOf(u'.') - 1 > required) s.chop(1);
        // When no decimal is left the point goes too: 3 under "0.##" shows 3.
        if (s.endsWith(u'.')) s.chop(1);
    }
    qsizetype point = s.indexOf(u'.');
    QString whole = point < 0 ? s : s.left(point);
    const QString frac = point < 0 ? QString() : s.mid(point);
    // A whole part without a required digit shows no lone zero, so 0.5 under "#.00" is .50.
    if (whole == u"0" && minInt == 0) whole.clear();
    while (whole.size() < minInt) whole.prepend(u'0');
    // Separators go in from the right, so an insertion does not shift the positions still to come:
    // 1234567 takes one at 4 and then at 1. Padding comes first so that added zeros are grouped as
    // well.
    if (group)
        for (qsizetype i = whole.size() - 3; i > 0; i -= 3) whole.insert(i, u',');
    QString result = whole + frac;
    // A negative value that rounds to zero loses its sign: -0.004 under "0.00" shows 0.00.
    bool nonZero = false;
    for (const QChar ch : result)
        if (ch >= u'1' && ch <= u'9') nonZero = true;
    return prefix + (value < 0 && nonZero ? QStringLiteral("-") : QString()) + result + suffix;
}

}  // namespace

QString FormatNumber(double value, const QString& formatCode, bool date1904) {
    if (!std::isfinite(value)) return general(value);
    if (formatCode.isEmpty() || formatCode.compare(u"General", Qt::CaseInsensitive) == 0 || formatCode == u"@")
        return general(value);
    // Sections: positive; negative; zero; text. A negative value in its own section shows
    // without its sign.
    QStringList sections;
    QString current;
    bool quoted = false;
    for (const QChar ch : formatCode) {
        // The quotes stay in the section, since tokenize needs them; here they only keep a
        // semicolon inside quoted text from splitting it.
        if (ch == u'"') quoted = !quoted;
        if (ch == u';' && !quoted) {
            sections << current;
            current.clear();
        } else {
            current += ch;
        }
    }
    sections << current;
    QString section = sections[0];
    double v = value;
    if (value < 0 && sections.size() >= 2 && !sections[1].isEmpty()) {
        section = sections[1];
        // The section brings its own mark for negatives, so -1234 under "#,##0 ;(#,##0)" is passed
        // on as 1234 and shows (1,234).
        v = -value;
    } else if (value == 0 && sections.size() >= 3) {
        section = sections[2];
    }
    if (section.compare(u"General", Qt::CaseInsensitive) == 0) return general(v);
    const std::vector<Token> tokens = tokenize(section);
    // The test runs on the chosen section only, so one code may hold a date section and a number
    // section side by side.
    if (isDateFormat(tokens)) return formatDate(v, tokens, date1904);
    return formatPlain(v, tokens);
}

}  // namespace kv::sheets
