/*
 * Splits decimal degrees into whole degrees, whole minutes and seconds, writes them as text with a
 * hemisphere letter, and reads that text back. Both text writers go through toText, which takes
 * its parts from DecodeLongitude. The text holds the sign only as the letter, so writing and
 * reading must use the same initials.
 */
#include "document/LongitudeEd.h"

#include <cmath>

#include "platform/runtime/NumberFormat.h"

namespace LongitudeEd {

namespace {

QString initialOf(const char* word) {
    return QString::fromLatin1(word).left(1);
}

// The parts come from the absolute value, so only the letter shows the sign. Seconds shown as
// 60.00 still read back as one full minute.
QString toText(double value, const QString& positive, const QString& negative, const kv::rt::TFormatSettings& fs) {
    const DMS d = DecodeLongitude(value);
    // Two decimals without carrying into the minutes: 59.996 seconds show as 60.00.
    return QString::number(d.degrees) + QStringLiteral("° ") + QString::number(d.minutes) + QStringLiteral("' ") +
           kv::rt::FloatToStrF(d.seconds, kv::rt::ffFixed, 18, 2, fs) + QStringLiteral("\" ") +
           (value < 0 ? negative : positive);
}

}  // namespace

QString EastInitial() { return initialOf("East"); }
QString WestInitial() { return initialOf("West"); }
QString NorthInitial() { return initialOf("North"); }
QString SouthInitial() { return initialOf("South"); }

// For example, -73.5078125 gives 73 degrees, then 30.46875 minutes, hence 30 whole minutes and
// 28.125 seconds, with negative set.
DMS DecodeLongitude(double value) {
    DMS d;
    const double a = std::fabs(value);
    d.degrees = int(std::trunc(a));
    const double m = (a - d.degrees) * 60;
    d.minutes = int(std::trunc(m));
    d.seconds = (m - d.minutes) * 60;
    d.negative = value < 0;
    return d;
}

double EncodeLongitude(int degrees, int minutes, bool negative, double seconds) {
    const double v = degrees + minutes / 60.0 + seconds / 3600.0;
    return negative ? -v : v;
}

QString LongitudeToString(double value, const kv::rt::TFormatSettings& fs) {
    return toText(value, EastInitial(), WestInitial(), fs);
}

QString LatitudeToString(double value, const kv::rt::TFormatSettings& fs) {
    return toText(value, NorthInitial(), SouthInitial(), fs);
}

double StringToDegree(const QString& text, const kv::rt::TFormatSettings& fs) {
    const int degreeMark = text.indexOf(u'°');
    if (degreeMark < 0) return 0;
    bool ok = false;
    const int degrees = text.left(degreeMark).trimmed().toInt(&ok);
    if (!ok) return 0;
    // Skips the mark and the blank after it, then takes two characters. Minutes of one digit bring
    // their mark along ("5'"), which has to go before the number parses.
    QString minuteText = text.mid(degreeMark + 2, 2).trimmed();
    if (minuteText.contains(u'\'')) minuteText = minuteText.left(1);
    const int minutes = minuteText.toInt(&ok);
    if (!ok) return 0;
    const int minuteMark = text.indexOf(u'\'');
    if (minuteMark < 0) return 0;
    QString secondText = text.mid(minuteMark + 1, 255).trimmed();
    const int quote = secondText.indexOf(u'"');
    if (quote >= 0) secondText = secondText.left(quote);
    double seconds = 0;
    if (!kv::rt::TryStrToFloat(secondText.trimmed(), seconds, fs)) return 0;
    double v = degrees + minutes / 60.0 + seconds / 3600.0;
    // The sign goes on last, so 45° 30' 0.00" S becomes -45.5 and not -44.5.
    if (text.contains(SouthInitial()) || text.contains(WestInitial())) v = -v;
    return v;
}

}  // namespace LongitudeEd
