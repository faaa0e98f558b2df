#include "import/data/StataText.h"

#include "platform/runtime/CodePage.h"
#include "platform/runtime/DateTime.h"
#include "platform/runtime/NumberFormat.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace stata_detail {

QString ansiDecode(const QByteArray& bytes) {
    return kv::rt::AnsiToString(bytes);
}

QByteArray ansiEncode(const QString& text) {
    return kv::rt::StringToAnsi(text);
}

bool ansiEncodable(const QString& text) {
    // The code page writes '?' for what it cannot hold, so a lossless text comes back unchanged.
    return kv::rt::AnsiToString(kv::rt::StringToAnsi(text)) == text;
}

QString numberText(double value, bool isFloat, const kv::rt::TFormatSettings& fs) {
    if (isFloat && std::isfinite(value)) {
        // The shortest decimal that reads back as this float, so 0.1 shows as 0.1 and not as
        // the 0.100000001490116 its double carries.
        char buf[32];
        const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf - 1, float(value));
        *r.ptr = '\0';
        value = std::strtod(buf, nullptr);
    }
    return kv::rt::FloatToStr(value, fs);
}

bool parseNumber(const QString& text, double* value, const kv::rt::TFormatSettings& fs) {
    double v = 0;
    if (!kv::rt::TryStrToFloat(text.trimmed(), v, fs) || !std::isfinite(v)) return false;
    *value = v;
    return true;
}

QString dateText(const QDate& date, const kv::rt::TFormatSettings& fs) {
    return kv::rt::DateToStr(kv::rt::QDateToDateTime(date), fs);
}

QString dateTimeText(const QDateTime& dateTime, const kv::rt::TFormatSettings& fs) {
    return kv::rt::DateTimeToStr(kv::rt::QDateTimeToDateTime(dateTime), fs);
}

}  // namespace stata_detail
