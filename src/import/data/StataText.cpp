#include "import/data/StataText.h"

#include <QLocale>

#include <charconv>
#include <cmath>

namespace stata_detail {

QString ansiDecode(const QByteArray& bytes) {
    return QString::fromLatin1(bytes);
}

QByteArray ansiEncode(const QString& text) {
    return text.toLatin1();
}

bool ansiEncodable(const QString& text) {
    for (QChar c : text)
        if (c.unicode() > 0xFF) return false;
    return true;
}

QString numberText(double value, bool isFloat) {
    char buf[64];
    std::to_chars_result r = isFloat ? std::to_chars(buf, buf + sizeof buf, float(value))
                                     : std::to_chars(buf, buf + sizeof buf, value);
    return QString::fromLatin1(buf, r.ptr - buf);
}

bool parseNumber(const QString& text, double* value) {
    bool ok = false;
    const double v = QLocale::c().toDouble(text.trimmed(), &ok);
    if (ok && std::isfinite(v)) *value = v;
    return ok && std::isfinite(v);
}

QString dateText(const QDate& date) {
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

QString dateTimeText(const QDateTime& dateTime) {
    return dateTime.toString(dateTime.time().msec() ? QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")
                                                    : QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

}  // namespace stata_detail
