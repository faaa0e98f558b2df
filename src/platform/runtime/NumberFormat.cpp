/*
 * Converts integers, floating-point values, money amounts and booleans to text and back, and fills
 * the templates of FormatFloat and Format. Text for a double starts with FloatToDecimal, which
 * rounds the value into a FloatRec of digits, sign and decimal exponent; the helpers here then lay
 * those digits out. Parsing rests on parseInteger and TryStrToFloat: the Try functions around them
 * report failure as false, the plain StrTo functions throw EConvertError, and the Def functions
 * return the caller's default. Separators and currency layout come from TFormatSettings, not from
 * the process locale.
 */
#include "platform/runtime/NumberFormat.h"

#include "platform/runtime/Exceptions.h"
#include "platform/runtime/FloatDigits.h"

#include <locale.h>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <string>

namespace kv::rt {

namespace {

QString quoted(const QString& text) {
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

QString invalidFormat(const QString& spec) {
    return QStringLiteral("Format '%1' invalid or incompatible with argument").arg(spec);
}

// Inserts the thousand separator into a run of integer digits.
QString groupDigits(const QString& digits, QChar separator) {
    QString out;
    out.reserve(digits.size() + digits.size() / 3);
    const qsizetype n = digits.size();
    for (qsizetype i = 0; i < n; ++i) {
        out += digits[i];
        const qsizetype remaining = n - i - 1;
        // Groups are counted from the right, by the digits still to come: "1234567" gets a
        // separator after 1 (six left) and after 4 (three left). The test for remaining > 0 keeps
        // one from trailing the last digit.
        if (remaining > 0 && remaining % 3 == 0) out += separator;
    }
    return out;
}

// Empty text stands for zero, including a value that was rounded to zero, so callers test for it
// or pad it before taking the first digit.
QString digitText(const FloatRec& rec) {
    return QString::fromLatin1(rec.digits.data(), qsizetype(rec.digits.size()));
}

// The digits of a rounded value on either side of the point, without sign: the integer digits
// (none below one) and the decimal digits up to the last significant one.
void splitAtPoint(const FloatRec& rec, QString& intDigits, QString& decDigits) {
    const QString d = digitText(rec);
    // The exponent is the number of digits before the point: "12345" with exponent 3 splits into
    // "123" and "45", while "12" with exponent 4 is filled up to "1200" and has no decimals.
    if (rec.exponent > 0) {
        intDigits = d.leftJustified(rec.exponent, u'0', true);
        decDigits = d.mid(rec.exponent);
    } else {
        intDigits.clear();
        // A negative exponent counts the zeros between the point and the first digit: "5" with
        // exponent -1 is 0.05 and gives "05".
        decDigits = d.isEmpty() ? QString() : QString(-rec.exponent, u'0') + d;
    }
}

QString formatGeneral(const FloatRec& rec, int precision, const TFormatSettings& fs) {
    QString out;
    if (rec.negative) out += u'-';
    const QString d = digitText(rec);
    // Returns without using the sign already put in out, so a negative zero reads "0" and not
    // "-0".
    if (d.isEmpty()) return QStringLiteral("0");
    // Plain notation covers up to precision integer digits and at most three zeros after the
    // point: 0.0001 has exponent -3 and stays "0.0001", 0.00001 has exponent -4 and becomes
    // "1E-5".
    if (rec.exponent > precision || rec.exponent < -3) {
        out += d[0];
        if (d.size() > 1) {
            out += fs.DecimalSeparator;
            out += d.mid(1);
        }
        out += u'E';
        // The record places the point before its first digit, this notation after it, hence one
        // less.
        out += QString::number(rec.exponent - 1);
        return out;
    }
    if (rec.exponent <= 0) {
        out += u'0';
        out += fs.DecimalSeparator;
        out += QString(-rec.exponent, u'0');
        out += d;
        return out;
    }
    // All digits lie before the point, so trailing zeros dropped from the record are put back and
    // no separator is written: "12" with exponent 4 gives "1200".
    if (d.size() <= rec.exponent) {
        out += d;
        out += QString(rec.exponent - d.size(), u'0');
        return out;
    }
    out += d.left(rec.exponent);
    out += fs.DecimalSeparator;
    out += d.mid(rec.exponent);
    return out;
}

QString specialValue(const FloatRec& rec) {
    if (rec.nan) return QStringLiteral("NAN");
    return rec.negative ? QStringLiteral("-INF") : QStringLiteral("INF");
}

// The integer and decimal digits of a fixed-point rendering, without sign.
void fixedParts(const FloatRec& rec, int decimals, QString& intPart, QString& decPart) {
    splitAtPoint(rec, intPart, decPart);
    if (intPart.isEmpty()) intPart = QStringLiteral("0");
    // Makes the decimals exactly the requested length, since the record holds none past the last
    // significant one: 0.5 with two decimals gives "50".
    decPart = decPart.leftJustified(decimals, u'0', true);
}

// Expects the number without a sign, because the sign's place, or the parentheses used instead,
// depends on NegCurrFormat. With "1.50" and the currency string "EUR", negative format 8 gives
// "-1.50 EUR" and 15 gives "(1.50 EUR)". Format 0 and values outside the listed cases take the
// default branch.
QString placeCurrency(const QString& number, bool negative, const TFormatSettings& fs) {
    const QString& c = fs.CurrencyString;
    if (!negative) {
        switch (fs.CurrencyFormat) {
            case 1:
                return number + c;
            case 2:
                return c + u' ' + number;
            case 3:
                return number + u' ' + c;
            default:
                return c + number;
        }
    }
    switch (fs.NegCurrFormat) {
        case 1:
            return u'-' + c + number;
        case 2:
            return c + u'-' + number;
        case 3:
            return c + number + u'-';
        case 4:
            return u'(' + number + c + u')';
        case 5:
            return u'-' + number + c;
        case 6:
            return number + u'-' + c;
        case 7:
            return number + c + u'-';
        case 8:
            return u'-' + number + u' ' + c;
        case 9:
            return u'-' + c + u' ' + number;
        case 10:
            return number + u' ' + c + u'-';
        case 11:
            return c + u' ' + number + u'-';
        case 12:
            return c + u' ' + u'-' + number;
        case 13:
            return number + u'-' + u' ' + c;
        case 14:
            return u'(' + c + u' ' + number + u')';
        case 15:
            return u'(' + number + u' ' + c + u')';
        default:
            return u'(' + c + number + u')';
    }
}

// Created once, on first use, and kept for the life of the process. It lets TryStrToFloat call
// strtod_l with '.' as the decimal point whatever locale the process has set.
locale_t cLocale() {
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return loc;
}

// Integer text: leading blanks, sign, decimal digits or '$'/"0x" hexadecimal, nothing after.
// Hexadecimal may use the full unsigned width (so $FFFFFFFF is -1 for 32 bits).
bool parseInteger(const QString& text, int bits, qint64& out) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && (text[i] == u' ' || text[i] == u'\t')) ++i;
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    bool hex = false;
    if (i < n && text[i] == u'$') {
        hex = true;
        ++i;
    } else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        hex = true;
        // A bare 'x' is accepted as a prefix below as well, so "x1F" reads as 31.
        i += 2;
    } else if (i < n && (text[i] == u'x' || text[i] == u'X')) {
        hex = true;
        ++i;
    }
    // Empty text, a lone sign and a prefix without digits end here, so the loop below has at least
    // one character to judge.
    if (i >= n) return false;
    quint64 value = 0;
    const quint64 unsignedMax = bits == 32 ? 0xFFFFFFFFull : ~0ull;
    for (; i < n; ++i) {
        const char16_t c = text[i].unicode();
        int digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (hex && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (hex && c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            return false;
        const quint64 base = hex ? 16 : 10;
        // Tests before multiplying, so value cannot wrap. For 32 bits, 429496729 followed by 5
        // passes and makes 4294967295; followed by 6 the limit drops to 429496728 and the text is
        // refused.
        if (value > (unsignedMax - quint64(digit)) / base) return false;
        value = value * base + quint64(digit);
    }
    if (hex) {
        // Goes through the 32-bit types so that the top bit becomes the sign: $FFFFFFFF turns into
        // -1, and "-$FFFFFFFF" therefore into 1.
        qint64 v = bits == 32 ? qint64(qint32(quint32(value))) : qint64(value);
        out = negative ? -v : v;
        // Catches "-$80000000", whose negation, 2147483648, does not fit 32 bits. The out
        // parameter has been written by then, so a 32-bit caller must not use it after a false
        // result.
        if (negative && bits == 32 && (out < INT32_MIN || out > INT32_MAX)) return false;
        return true;
    }
    // The loop admits the full unsigned range, so decimal text is narrowed to the signed one here.
    // The negative side reaches one further: "-2147483648" is valid for 32 bits, "2147483648" is
    // not.
    const quint64 positiveMax = bits == 32 ? quint64(INT32_MAX) : quint64(INT64_MAX);
    if (negative) {
        if (value > positiveMax + 1) return false;
        // The lowest value is written as a constant because its magnitude has no positive signed
        // counterpart to negate in 64 bits.
        out = value == positiveMax + 1 ? (bits == 32 ? qint64(INT32_MIN) : INT64_MIN) : -qint64(value);
    } else {
        if (value > positiveMax) return false;
        out = qint64(value);
    }
    return true;
}

}  // namespace

QString IntToStr(qint64 value) {
    return QString::number(value);
}

QString UIntToStr(quint64 value) {
    return QString::number(value);
}

// The digits argument is a minimum width and does not cut: 255 with 4 gives "00FF", while 0x12345
// with 2 still gives "12345".
QString IntToHex(quint64 value, int digits) {
    return QString::number(value, 16).toUpper().rightJustified(digits, u'0');
}

// precision counts significant digits and is held to 1..18. The meaning of digits depends on the
// format: ffGeneral ignores it, ffExponent takes it as the least number of exponent digits (0 to
// 4), and the fixed formats take it as the number of decimals (0 to 18).
QString FloatToStrF(double value, TFloatFormat format, int precision, int digits, const TFormatSettings& fs) {
    precision = qBound(1, precision, 18);
    switch (format) {
        case ffGeneral: {
            const FloatRec rec = FloatToDecimal(value, precision, kNoDecimalLimit);
            if (rec.nan || rec.inf) return specialValue(rec);
            return formatGeneral(rec, precision, fs);
        }
        case ffExponent: {
            const FloatRec rec = FloatToDecimal(value, precision, kNoDecimalLimit);
            if (rec.nan || rec.inf) return specialValue(rec);
            QString d = digitText(rec);
            // Zero has no first digit to measure from, so its exponent is set to 0 rather than
            // derived.
            const int exponent = d.isEmpty() ? 0 : rec.exponent - 1;
            // Trailing zeros are kept in this format. 1234.5 with precision 6 and three exponent
            // digits pads "12345" to "123450" and gives "1.23450E+003". Since precision is at
            // least 1, the padding also guarantees that d[0] exists for zero.
            d = d.leftJustified(precision, u'0');
            QString out;
            if (rec.negative) out += u'-';
            out += d[0];
            if (precision > 1) {
                out += fs.DecimalSeparator;
                out += d.mid(1);
            }
            out += u'E';
            out += exponent < 0 ? u'-' : u'+';
            out += QString::number(std::abs(exponent)).rightJustified(qBound(0, digits, 4), u'0');
            return out;
        }
        case ffFixed:
        case ffNumber:
        case ffCurrency: {
            digits = qBound(0, digits, 18);
            const FloatRec rec = FloatToDecimal(value, precision, digits);
            if (rec.nan || rec.inf) return specialValue(rec);
            // With more integer digits than the precision covers, the tail would be invented
            // zeros, so formatGeneral takes over and, by the same comparison, picks scientific
            // notation: 1E20 at precision 18 has exponent 21 and gives "1E20".
            if (rec.exponent > precision) return formatGeneral(rec, precision, fs);
            QString intPart, decPart;
            fixedParts(rec, digits, intPart, decPart);
            // Grouping has to come before the decimals are attached, since groupDigits counts from
            // the end of the text it is given.
            if (format != ffFixed) intPart = groupDigits(intPart, fs.ThousandSeparator);
            QString number = intPart;
            if (digits > 0) {
                number += fs.DecimalSeparator;
                number += decPart;
            }
            // The number is still unsigned here; placeCurrency adds the sign where the settings
            // want it.
            if (format == ffCurrency) return placeCurrency(number, rec.negative, fs);
            return rec.negative ? u'-' + number : number;
        }
    }
    return QString();
}

// Fifteen significant digits hide binary noise, so 0.1 + 0.2 gives "0.3"; in return, two doubles
// that differ beyond those digits share one text.
QString FloatToStr(double value, const TFormatSettings& fs) {
    return FloatToStrF(value, ffGeneral, 15, 0, fs);
}

// Keeps four decimals: 1.23456 scales to 12345.6, rounds to 12346 and returns as 1.2346. The
// result is still a double, so it is the nearest one to that decimal value.
double RoundToCurrency(double value) {
    // nearbyint follows the current rounding mode, which is to-nearest-even unless someone
    // changed it; the currency type rounds the same way.
    return std::nearbyint(value * 10000.0) / 10000.0;
}

QString CurrToStr(double value, const TFormatSettings& fs) {
    return FloatToStrF(RoundToCurrency(value), ffGeneral, 15, 0, fs);
}

// Rounds to four decimals first and to the requested digits afterwards, so the text shows the
// stored currency amount, not the raw double.
QString CurrToStrF(double value, TFloatFormat format, int digits, const TFormatSettings& fs) {
    return FloatToStrF(RoundToCurrency(value), format, 18, digits, fs);
}

// ---------------------------------------------------------------------------------------------
// FormatFloat

namespace {

// What analyse learns about one section before rendering. The placeholder counts cover '0' and '#'
// on either side of the point, while minInt and minDec say how many digits must appear even when
// they are zeros. For "#,##0.0#" that is four integer and two decimal placeholders, with one digit
// required on each side.
struct FloatSection {
    QString text;
    int intPlaceholders = 0;
    int minInt = 0;
    int decPlaceholders = 0;
    int minDec = 0;
    bool thousands = false;
    bool scientific = false;
    bool hasPoint = false;
};

// Splits at semicolons outside quotes. The quotes stay in the text because analyse and
// renderSection need them to tell literals from placeholders. A null quote means outside; an
// unclosed one runs to the end of the format. The result holds at least one section, which may be
// empty.
QStringList splitSections(const QString& format) {
    QStringList sections;
    QString current;
    QChar quote;
    for (QChar c : format) {
        if (!quote.isNull()) {
            if (c == quote) quote = QChar();
            current += c;
        } else if (c == u'"' || c == u'\'') {
            quote = c;
            current += c;
        } else if (c == u';') {
            sections << current;
            current.clear();
        } else {
            current += c;
        }
    }
    sections << current;
    return sections;
}

FloatSection analyse(const QString& text) {
    FloatSection s;
    s.text = text;
    int firstZeroInt = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'"' || c == u'\'') {
            const qsizetype end = text.indexOf(c, i + 1);
            // Skips the literal, so placeholders inside quotes are not counted. renderSection
            // skips quotes in the same way; the two must agree or digits would land on the wrong
            // placeholders.
            i = end < 0 ? text.size() : end;
        } else if (c == u'0' || c == u'#') {
            if (!s.hasPoint) {
                if (c == u'0' && firstZeroInt < 0) firstZeroInt = s.intPlaceholders;
                ++s.intPlaceholders;
            } else {
                ++s.decPlaceholders;
                // The last '0' decides: in "0.0#0#" it is the third decimal, so three decimals are
                // required and the fourth is optional.
                if (c == u'0') s.minDec = s.decPlaceholders;
            }
        } else if (c == u'.') {
            s.hasPoint = true;
        } else if (c == u',') {
            s.thousands = true;
        } else if ((c == u'E' || c == u'e') && i + 1 < text.size() &&
                   (text[i + 1] == u'+' || text[i + 1] == u'-')) {
            s.scientific = true;
            // Stops here so that the zeros of the exponent are not counted as digit placeholders.
            break;
        }
    }
    // From the first '0' on, every integer placeholder is required, even a '#': "#0##" has minInt
    // 3.
    s.minInt = firstZeroInt < 0 ? 0 : s.intPlaceholders - firstZeroInt;
    return s;
}

// Works in two stages: it rounds the value to the digits the section has room for, then walks the
// section text and puts those digits in place of the placeholders, copying the rest. roundedToZero
// tells FormatFloat that nothing but zero was left after rounding.
QString renderSection(const FloatSection& s, double absValue, bool negative, const TFormatSettings& fs,
                      bool* roundedToZero) {
    QString intDigits, decDigits;
    int exponentValue = 0;
    if (s.scientific) {
        const int intCount = qMax(1, s.intPlaceholders);
        const int precision = qBound(1, intCount + s.decPlaceholders, 18);
        const FloatRec rec = FloatToDecimal(absValue, precision, kNoDecimalLimit);
        QString d = digitText(rec);
        *roundedToZero = d.isEmpty();
        d = d.leftJustified(precision, u'0');
        intDigits = d.left(intCount);
        decDigits = d.mid(intCount);
        // The exponent makes up for the digits shown before the point. 1234.5 in "0.00E+00" rounds
        // to "123" with record exponent 4; one digit goes in front, so the exponent is 3 and the
        // text is "1.23E+03".
        exponentValue = *roundedToZero ? 0 : rec.exponent - intCount;
        while (decDigits.size() > s.minDec && decDigits.endsWith(u'0')) decDigits.chop(1);
    } else {
        const FloatRec rec = FloatToDecimal(absValue, 18, s.decPlaceholders);
        *roundedToZero = rec.digits.empty();
        // Leaves the integer part empty for values below one, so "#.##" shows 0.5 as ".5"; a '0'
        // placeholder brings the leading zero back through minInt.
        splitAtPoint(rec, intDigits, decDigits);
        decDigits = decDigits.leftJustified(s.minDec, u'0');
        intDigits = intDigits.rightJustified(s.minInt, u'0');
    }

    QString out;
    // Waits for the rounding result, so -0.001 in "0.00" gives "0.00" and not "-0.00".
    if (negative && !*roundedToZero) out += u'-';
    const qsizetype L = intDigits.size();
    // Positive when the value has more integer digits than the section has placeholders, negative
    // when it has fewer. The surplus goes out before the first placeholder: 1234567 in "000-000"
    // has an excess of 1 and gives "1234-567".
    const qsizetype excess = L - s.intPlaceholders;
    int intIndex = 0;
    int decIndex = 0;
    bool afterPoint = false;
    bool intEmitted = false;
    auto emitIntDigit = [&](qsizetype pos) {
        out += intDigits[pos];
        const qsizetype remaining = L - pos - 1;
        if (s.thousands && remaining > 0 && remaining % 3 == 0) out += fs.ThousandSeparator;
    };
    auto emitAllInt = [&]() {
        for (qsizetype p = 0; p < L; ++p) emitIntDigit(p);
        intEmitted = true;
    };
    const QString& t = s.text;
    for (qsizetype i = 0; i < t.size(); ++i) {
        const QChar c = t[i];
        if (c == u'"' || c == u'\'') {
            qsizetype end = t.indexOf(c, i + 1);
            if (end < 0) end = t.size();
            out += t.mid(i + 1, end - i - 1);
            i = end;
        } else if ((c == u'0' || c == u'#') && !afterPoint) {
            if (intIndex == 0)
                for (qsizetype p = 0; p < excess; ++p) emitIntDigit(p);
            const qsizetype pos = intIndex + excess;
            // A negative position belongs to a leading placeholder without a digit, which prints
            // nothing: 12 in "#,##0" leaves the first two empty.
            if (pos >= 0) emitIntDigit(pos);
            ++intIndex;
            if (intIndex == s.intPlaceholders) intEmitted = true;
        } else if (c == u'0' || c == u'#') {
            if (decIndex < decDigits.size()) out += decDigits[decIndex];
            ++decIndex;
        } else if (c == u'.' && !afterPoint) {
            afterPoint = true;
            // Reached when no placeholder stands before the point; the integer digits still have
            // to appear, so 12.5 in ".00" gives "12.50".
            if (!intEmitted) emitAllInt();
            // Without decimals left there is no separator either: 3 in "0.##" gives "3".
            if (!decDigits.isEmpty()) out += fs.DecimalSeparator;
        } else if (c == u',') {
            // Only asks for grouping; the separators go where the digits fall.
        } else if (s.scientific && (c == u'E' || c == u'e') && i + 1 < t.size() &&
                   (t[i + 1] == u'+' || t[i + 1] == u'-')) {
            if (!intEmitted) emitAllInt();
            out += c;
            // A minus is written for a negative exponent in both forms; "E+" also writes the plus,
            // "E-" leaves it out.
            if (exponentValue < 0)
                out += u'-';
            else if (t[i + 1] == u'+')
                out += u'+';
            i += 2;
            int zeros = 0;
            while (i < t.size() && t[i] == u'0') {
                ++zeros;
                ++i;
            }
            // The scan stopped one past the last zero, and the outer loop will advance again;
            // without this step the next character would be lost.
            --i;
            out += QString::number(std::abs(exponentValue)).rightJustified(zeros, u'0');
        } else {
            out += c;
        }
    }
    if (!intEmitted && s.intPlaceholders == 0 && !s.hasPoint && L > 0 && (s.decPlaceholders > 0))
        emitAllInt();
    return out;
}

}  // namespace

// Picks one of up to three sections, for positive, negative and zero values. A missing or empty
// second or third section falls back to the first. NaN, infinities and an empty format bypass the
// sections and go to FloatToStr.
QString FormatFloat(const QString& format, double value, const TFormatSettings& fs) {
    if (std::isnan(value) || std::isinf(value)) return FloatToStr(value, fs);
    const QStringList sections = splitSections(format);
    if (format.isEmpty()) return FloatToStr(value, fs);
    auto section = [&](int i) -> QString { return i < sections.size() ? sections[i] : QString(); };
    bool useNegativeSection = false;
    QString chosen = section(0);
    if (value < 0 && !section(1).isEmpty()) {
        chosen = section(1);
        useNegativeSection = true;
    } else if (value == 0 && !section(2).isEmpty()) {
        chosen = section(2);
    }
    const FloatSection s = analyse(chosen);
    bool zero = false;
    // A negative section brings its own sign, so none is added for it: -5 in "0.00;(0.00)" gives
    // "(5.00)", while in "0.00" alone it gives "-5.00".
    const QString out = renderSection(s, std::fabs(value), value < 0 && !useNegativeSection, fs, &zero);
    // The choice above used the unrounded value. If rounding left zero, the zero section is used
    // after all: 0.001 in "0.00;-0.00;nil" gives "nil".
    if (zero && value != 0 && !section(2).isEmpty()) {
        bool ignored = false;
        return renderSection(analyse(section(2)), 0.0, false, fs, &ignored);
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Parsing

bool TryStrToInt(const QString& text, int& value) {
    // Parses into a local, so value keeps its content when the text is refused.
    qint64 v = 0;
    if (!parseInteger(text, 32, v)) return false;
    value = int(v);
    return true;
}

int StrToInt(const QString& text) {
    int v = 0;
    if (!TryStrToInt(text, v))
        throw EConvertError(quoted(text) + QStringLiteral(" is not a valid integer value"));
    return v;
}

int StrToIntDef(const QString& text, int defaultValue) {
    int v = 0;
    return TryStrToInt(text, v) ? v : defaultValue;
}

// Hands value straight to parseInteger, whose 64-bit failure paths return before writing it, so it
// is unchanged after a false result.
bool TryStrToInt64(const QString& text, qint64& value) {
    return parseInteger(text, 64, value);
}

qint64 StrToInt64(const QString& text) {
    qint64 v = 0;
    if (!TryStrToInt64(text, v))
        throw EConvertError(quoted(text) + QStringLiteral(" is not a valid integer value"));
    return v;
}

qint64 StrToInt64Def(const QString& text, qint64 defaultValue) {
    qint64 v = 0;
    return TryStrToInt64(text, v) ? v : defaultValue;
}

// Checks the syntax itself and builds a plain copy with '.' as the point, then leaves the
// conversion to strtod_l. So words such as "INF" and hexadecimal floats are refused, and so are
// thousand separators. Surrounding white space is accepted, and value is written only on success.
bool TryStrToFloat(const QString& text, double& value, const TFormatSettings& fs) {
    qsizetype i = 0;
    qsizetype n = text.size();
    while (i < n && text[i].isSpace()) ++i;
    while (n > i && text[n - 1].isSpace()) --n;
    std::string ascii;
    ascii.reserve(size_t(n - i) + 1);
    if (i < n && (text[i] == u'+' || text[i] == u'-')) ascii += char(text[i++].unicode());
    int mantissaDigits = 0;
    // Compares with '0' to '9' rather than asking for any Unicode digit, so the cast to char loses
    // nothing.
    while (i < n && text[i].unicode() >= u'0' && text[i].unicode() <= u'9') {
        ascii += char(text[i++].unicode());
        ++mantissaDigits;
    }
    if (i < n && text[i] == fs.DecimalSeparator) {
        ascii += '.';
        ++i;
        while (i < n && text[i].unicode() >= u'0' && text[i].unicode() <= u'9') {
            ascii += char(text[i++].unicode());
            ++mantissaDigits;
        }
    }
    // One digit on either side of the point is enough: ".5" and "5." pass, "." alone does not.
    if (mantissaDigits == 0) return false;
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        ascii += 'e';
        ++i;
        if (i < n && (text[i] == u'+' || text[i] == u'-')) ascii += char(text[i++].unicode());
        int expDigits = 0;
        while (i < n && text[i].unicode() >= u'0' && text[i].unicode() <= u'9') {
            ascii += char(text[i++].unicode());
            ++expDigits;
        }
        if (expDigits == 0) return false;
    }
    // Anything left over fails the text, for example "1.5" when the decimal separator is a comma.
    if (i != n) return false;
    errno = 0;
    char* end = nullptr;
    const double v = strtod_l(ascii.c_str(), &end, cLocale());
    // ERANGE is also reported for values too small to represent normally; those are accepted as
    // the tiny number or zero that strtod_l returns, and only overflow is refused.
    if (errno == ERANGE && std::isinf(v)) return false;
    value = v;
    return true;
}

double StrToFloat(const QString& text, const TFormatSettings& fs) {
    double v = 0;
    if (!TryStrToFloat(text, v, fs))
        throw EConvertError(quoted(text) + QStringLiteral(" is not a valid floating point value"));
    return v;
}

double StrToFloatDef(const QString& text, double defaultValue, const TFormatSettings& fs) {
    double v = 0;
    return TryStrToFloat(text, v, fs) ? v : defaultValue;
}

bool TryStrToCurr(const QString& text, double& value, const TFormatSettings& fs) {
    double v = 0;
    if (!TryStrToFloat(text, v, fs)) return false;
    // The currency type holds 64-bit integers of ten-thousandths.
    if (std::fabs(v) > 922337203685477.5807) return false;
    value = RoundToCurrency(v);
    return true;
}

double StrToCurr(const QString& text, const TFormatSettings& fs) {
    double v = 0;
    if (!TryStrToCurr(text, v, fs))
        throw EConvertError(quoted(text) + QStringLiteral(" is not a valid floating point value"));
    return v;
}

// Both forms can be read back by TryStrToBool, which matches the words without regard to case and
// takes any non-zero number, such as "-1", as true.
QString BoolToStr(bool value, bool useBoolStrs) {
    if (useBoolStrs) return value ? QStringLiteral("True") : QStringLiteral("False");
    return value ? QStringLiteral("-1") : QStringLiteral("0");
}

bool TryStrToBool(const QString& text, bool& value) {
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
        value = true;
        return true;
    }
    if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
        value = false;
        return true;
    }
    double d = 0;
    // Uses the invariant settings, so what counts as a number here does not depend on the user's
    // separators.
    if (TryStrToFloat(t, d, TFormatSettings::Invariant())) {
        value = d != 0;
        return true;
    }
    return false;
}

bool StrToBool(const QString& text) {
    bool v = false;
    if (!TryStrToBool(text, v))
        throw EConvertError(quoted(text) + QStringLiteral(" is not a valid boolean value"));
    return v;
}

// ---------------------------------------------------------------------------------------------
// Format

quint64 TVarRec::asUInt64() const {
    switch (kind_) {
        case vtInt32:
            // Narrows to 32 bits first, so -1 shows as FFFFFFFF in hexadecimal and not as sixteen
            // F digits.
            return quint64(quint32(qint32(i_)));
        case vtInt64:
            return quint64(i_);
        default:
            return u_;
    }
}

// Each specifier has the form %[index:][-][width][.precision]type, with the type letter in either
// case. Arguments are taken in order through next, and an index moves that position for the
// specifiers after it too: "%1:s %0:s" swaps two strings, and a plain "%s" after "%0:s" takes
// argument 1. A type that does not match its argument, or too few arguments, raises EConvertError.
QString Format(const QString& format, std::initializer_list<TVarRec> args, const TFormatSettings& fs) {
    const TVarRec* argv = args.begin();
    const int argc = int(args.size());
    QString out;
    out.reserve(format.size() + 16);
    int next = 0;
    const qsizetype n = format.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = format[i];
        if (c != u'%') {
            out += c;
            continue;
        }
        if (i + 1 < n && format[i + 1] == u'%') {
            out += u'%';
            ++i;
            continue;
        }
        const qsizetype start = i;
        ++i;
        // Evaluated when an error is raised, so the message shows the specifier up to the
        // character reached.
        auto specText = [&]() { return format.mid(start, qMin(i + 1, n) - start); };
        auto takeArg = [&]() -> const TVarRec& {
            if (next >= argc)
                throw EConvertError(QStringLiteral("No argument for format '%1'").arg(specText()));
            return argv[next++];
        };
        // A number or '*' (taken from the arguments); -1 when neither stands here.
        auto readNumber = [&]() -> int {
            if (i < n && format[i] == u'*') {
                ++i;
                const TVarRec& a = takeArg();
                if (!a.isInteger()) throw EConvertError(invalidFormat(specText()));
                return int(a.asInt64());
            }
            if (i >= n || !format[i].isDigit()) return -1;
            int v = 0;
            while (i < n && format[i].isDigit()) {
                // The cap of 1048576 keeps a long run of digits from overflowing int and limits
                // the padding a written width can ask for.
                v = qMin(v * 10 + (format[i].unicode() - u'0'), 1 << 20);
                ++i;
            }
            return v;
        };
        // This number may be an index or a width; the ':' behind it decides. As an index it is
        // moved to next and width is cleared, so that the width can be read afterwards.
        int width = readNumber();
        if (i < n && format[i] == u':') {
            ++i;
            next = qMax(0, width);
            width = -1;
        }
        bool left = false;
        if (width < 0 && i < n && format[i] == u'-') {
            left = true;
            ++i;
        }
        if (width < 0) width = readNumber();
        int precision = -1;
        if (i < n && format[i] == u'.') {
            ++i;
            precision = readNumber();
            // A point without a number means precision 0, which differs from -1, the mark for no
            // precision given.
            if (precision < 0) precision = 0;
        }
        if (i >= n) throw EConvertError(invalidFormat(specText()));
        const char16_t type = format[i].toUpper().unicode();
        QString piece;
        switch (type) {
            case u'D':
            case u'U':
            case u'X': {
                const TVarRec& a = takeArg();
                if (!a.isInteger()) throw EConvertError(invalidFormat(specText()));
                bool negative = false;
                QString digits;
                if (type == u'D' && a.kind() != TVarRec::vtUInt32 && a.kind() != TVarRec::vtUInt64) {
                    const qint64 v = a.asInt64();
                    negative = v < 0;
                    // Subtracting in unsigned arithmetic gives the right magnitude even for the
                    // lowest 64-bit value, which has no positive signed counterpart.
                    digits = QString::number(negative ? quint64(0) - quint64(v) : quint64(v));
                } else if (type == u'X') {
                    digits = QString::number(a.asUInt64(), 16).toUpper();
                } else {
                    digits = QString::number(a.asUInt64());
                }
                // For integers the precision is the least number of digits. The sign is added
                // after the padding, so "%.4d" turns -42 into "-0042".
                digits = digits.rightJustified(precision, u'0');
                piece = negative ? u'-' + digits : digits;
                break;
            }
            case u'E':
            case u'F':
            case u'G':
            case u'N':
            case u'M': {
                const TVarRec& a = takeArg();
                // Integers are not converted, so passing one to "%f" raises the error.
                if (a.kind() != TVarRec::vtDouble) throw EConvertError(invalidFormat(specText()));
                const double v = a.asDouble();
                switch (type) {
                    case u'E':
                        // Here precision means significant digits, as for 'G'; for 'F', 'N' and
                        // 'M' it means decimals, with 18 significant digits allowed.
                        piece = FloatToStrF(v, ffExponent, precision < 0 ? 15 : precision, 3, fs);
                        break;
                    case u'F':
                        piece = FloatToStrF(v, ffFixed, 18, precision < 0 ? 2 : precision, fs);
                        break;
                    case u'G':
                        piece = FloatToStrF(v, ffGeneral, precision < 0 ? 15 : precision, 3, fs);
                        break;
                    case u'N':
                        piece = FloatToStrF(v, ffNumber, 18, precision < 0 ? 2 : precision, fs);
                        break;
                    default:
                        piece = FloatToStrF(v, ffCurrency, 18,
                                            precision < 0 ? fs.CurrencyDecimals : precision, fs);
                }
                break;
            }
            case u'S': {
                const TVarRec& a = takeArg();
                if (a.kind() != TVarRec::vtString) throw EConvertError(invalidFormat(specText()));
                // For strings the precision is a maximum length: "%.3s" shortens "abcdef" to
                // "abc".
                piece = precision >= 0 ? a.asString().left(precision) : a.asString();
                break;
            }
            case u'P': {
                const TVarRec& a = takeArg();
                if (a.kind() != TVarRec::vtPointer) throw EConvertError(invalidFormat(specText()));
                piece = IntToHex(a.asUInt64(), int(sizeof(void*) * 2));
                break;
            }
            default:
                throw EConvertError(invalidFormat(specText()));
        }
        // Width is a minimum: longer text is not cut, and -1 adds nothing. "%5d" gives 42 three
        // leading blanks, "%-5d" three trailing ones.
        out += left ? piece.leftJustified(width) : piece.rightJustified(width);
    }
    return out;
}

}  // namespace kv::rt
