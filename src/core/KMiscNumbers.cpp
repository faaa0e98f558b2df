/*
 * Turns loosely written text into numbers, compares list rows by number, date or frequency, and
 * draws random keys. Failed conversions are reported by value, SysMiss or MissingInt, and the
 * comparisons reuse SysMiss so that unreadable rows still get a place in the order. GetFirstNumber
 * only collects characters and leaves the conversion to RobustStrToFloat. Random draws share one
 * process-wide generator, so RandSeed changes what later Random and RandomKey calls return.
 */
#include "core/KMiscNumbers.h"

#include "core/FastStringList.h"
#include "platform/runtime/NumberFormat.h"


#include <cmath>
#include <random>

namespace KMisc {

double RobustStrToFloat(const QString& text, const kv::rt::TFormatSettings& fs) {
    double value = 0;
    if (kv::rt::TryStrToFloat(text, value, fs) && value != SysMiss) return value;
    // Second try with the first foreign mark swapped for the settings' own: with "." set, "3,5" is
    // retried as "3.5".
    QString other = text;
    if (fs.DecimalSeparator == u'.') {
        const qsizetype p = other.indexOf(u',');
        if (p >= 0) other[p] = u'.';
    } else {
        const qsizetype p = other.indexOf(u'.');
        if (p >= 0) other[p] = u',';
    }
    return kv::rt::TryStrToFloat(other, value, fs) ? value : SysMiss;
}

namespace {

bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

}  // namespace

int GetFirstInteger(const QString& text, int searchLimit) {
    QString digits;
    bool negative = false;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (isDigit(c)) {
            // A minus counts only directly before the first digit: "-12" is negative, "- 12" is
            // not.
            if (digits.isEmpty() && i > 0 && text.at(i - 1) == u'-') negative = true;
            digits += c;
            continue;
        }
        if (c == u',') {
            // The comma is skipped, not stored, so "1,250" collects "1250"; a comma before the
            // first digit ends the search.
            if (!digits.isEmpty() && i + 1 < n && isDigit(text.at(i + 1))) continue;  // thousands
            break;
        }
        if (!digits.isEmpty()) break;
        // Tested only while no digit has been found, so a number that starts within the limit may
        // run past it.
        if (i + 1 >= searchLimit) break;
    }
    bool ok = false;
    const int value = digits.toInt(&ok);
    // No digits, or more than an int holds.
    if (!ok) return MissingInt;
    return negative ? -value : value;
}

double GetFirstNumber(const QString& text, const kv::rt::TFormatSettings& fs) {
    QString number;
    bool anyDigit = false;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (isDigit(c)) {
            if (!anyDigit && i > 0 && text.at(i - 1) == u'-') number += u'-';
            number += c;
            anyDigit = true;
            continue;
        }
        if (c == u'.' || c == u',') {
            // A mark is kept only between digits or dots, so "12, then" stops at "12".
            const bool before = i > 0 && (isDigit(text.at(i - 1)) || text.at(i - 1) == u'.');
            const bool after = i + 1 < n && (isDigit(text.at(i + 1)) || text.at(i + 1) == u'.');
            if (before && after) {
                number += c;
                continue;
            }
            break;
        }
        if (anyDigit) break;
    }
    return RobustStrToFloat(number, fs);
}

QString NowStr() {
    return QString::number(qint64(std::trunc(kv::rt::Now())));
}

QString DateOrTimeToStr(kv::rt::TDateTime value, const kv::rt::TFormatSettings& fs) {
    // The fraction is the time of day; 1e-8 of a day is under a millisecond and counts as
    // midnight.
    const double fraction = std::fabs(value - std::trunc(value));
    QString s = fraction < 1e-8 ? kv::rt::DateToStr(value, fs) : kv::rt::DateTimeToStr(value, fs);
    // The blank in the pattern leaves the marker after the time intact: "10:30:00 AM" becomes
    // "10:30 AM", while a final ":00" stays.
    const qsizetype zeroSeconds = s.indexOf(QStringLiteral(":00 "));
    if (zeroSeconds >= 0) s.remove(zeroSeconds, 3);
    return s.trimmed();
}

namespace {

int sign(double a, double b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

double itemNumber(const FastStringList& list, int index) {
    // Unreadable items become SysMiss and so sort before ordinary numbers.
    return kv::rt::StrToFloatDef(list.Strings(index), SysMiss);
}

double itemDate(const FastStringList& list, int index) {
    kv::rt::TDateTime value = 0;
    return kv::rt::TryStrToDate(list.Strings(index), value) ? value : SysMiss;
}

}  // namespace

int CompareFloats(const FastStringList& list, int index1, int index2) {
    return sign(itemNumber(list, index1), itemNumber(list, index2));
}

int CompareDates(const FastStringList& list, int index1, int index2) {
    return sign(itemDate(list, index1), itemDate(list, index2));
}

int CompareFreq(const FastStringList& list, int index1, int index2) {
    const qint64 a = list.Tag(index1), b = list.Tag(index2);
    if (a != b) return a < b ? -1 : 1;
    const int c = QString::compare(list.Strings(index1), list.Strings(index2), Qt::CaseSensitive);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int CompareDFreq(const FastStringList& list, int index1, int index2) {
    const qint64 a = list.Tag(index1), b = list.Tag(index2);
    // Only the counts are reversed against CompareFreq; ties still run in ascending text order, so
    // 5 "b", 5 "a", 9 "c" gives c, a, b.
    if (a != b) return a > b ? -1 : 1;
    const int c = QString::compare(list.Strings(index1), list.Strings(index2), Qt::CaseSensitive);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

namespace {

// Seeded once, from the system's random source: seeding from the clock (again) would let two
// runs, or two seedings within one clock tick, draw the same keys.
std::mt19937_64& generator() {
    static std::mt19937_64 g = [] {
        std::random_device source;
        std::seed_seq seed{source(), source(), source(), source()};
        return std::mt19937_64(seed);
    }();
    return g;
}

// The key alphabet as stored keys use it: "Q" stands where "W" would, so keys never hold a "W".
const char kKeyAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVQXYZabcdefghijklmnopqrstuvwxyz";
// RandomKey indexes the alphabet with Random(62), so both lengths must change together.
static_assert(sizeof(kKeyAlphabet) - 1 == 62);

}  // namespace

void Randomize() {
    generator();
}

void RandSeed(quint64 seed) {
    generator().seed(seed);
}

int Random(int range) {
    // Also covers zero and negative ranges, for which the distribution's bounds would be invalid.
    if (range <= 1) return 0;
    return std::uniform_int_distribution<int>(0, range - 1)(generator());
}

QString RandomKey() {
    QString key(10, Qt::Uninitialized);
    for (QChar& c : key) c = QChar(char16_t(kKeyAlphabet[Random(62)]));
    return key;
}

}  // namespace KMisc
