/*
 * Counts and picks the tokens of a delimited text and makes unique identifiers. The character
 * overloads and hvCountToken all end in the string form of hvCount, so its start and overlap rules
 * hold for them too. No state is kept between calls.
 */
#include "core/hvUtils.h"

#include <QUuid>

namespace hvTokenUtils {

int hvCount(const QString& text, const QString& delimiter, int start) {
    if (delimiter.isEmpty()) return 0;
    qsizetype pos;  // 0-based
    if (start <= 0) {
        pos = text.indexOf(delimiter);
        if (pos < 0) return 0;
    } else {
        // A 1-based start is taken as an occurrence without looking at the text there, so the
        // count begins at 1.
        pos = start - 1;
    }
    // The search moves on by one character, not by the delimiter's length: "aa" in "aaa" counts 2.
    int count = 1;
    while ((pos = text.indexOf(delimiter, pos + 1)) >= 0) ++count;
    return count;
}

int hvCount(const QString& text, QChar delimiter, int start) {
    return hvCount(text, QString(delimiter), start);
}

int hvCountToken(const QString& text, const QString& delimiter, int start) {
    if (text.isEmpty()) return 0;
    return hvCount(text, delimiter, start) + 1;
}

int hvCountToken(const QString& text, QChar delimiter, int start) {
    return hvCountToken(text, QString(delimiter), start);
}

QString hvGetTokenAtPos(const QString& text, int n, const QString& delimiter, const QString& defaultValue) {
    if (n < 1) return defaultValue;
    QString token;
    // A text without the delimiter is one token, so only n = 1 can find it.
    if (delimiter.isEmpty() || !text.contains(delimiter)) {
        if (n != 1) return defaultValue;
        token = text;
    } else {
        qsizetype from = 0;
        for (int i = 1; i < n; ++i) {
            const qsizetype d = text.indexOf(delimiter, from);
            if (d < 0) return defaultValue;
            from = d + delimiter.size();
        }
        const qsizetype end = text.indexOf(delimiter, from);
        // For "a,,b", n = 3 gives from = 3 and takes the rest, "b"; n = 2 gives an empty token,
        // hence the default.
        token = text.mid(from, end < 0 ? -1 : end - from);
    }
    return token.isEmpty() ? defaultValue : token;
}

}  // namespace hvTokenUtils

namespace hvMiscUtils {

QString hvCreateUniqueId(const QString& separator, bool shortForm) {
    const QUuid id = QUuid::createUuid();
    auto hex = [](quint64 v, int digits) {
        return QStringLiteral("%1").arg(v, digits, 16, QLatin1Char('0')).toUpper();
    };
    if (shortForm) return hex(id.data2, 4);
    // Folds the last six bytes into one 48-bit number, which prints as exactly 12 digits.
    quint64 tail = 0;
    for (int i = 2; i < 8; ++i) tail = (tail << 8) | id.data4[i];
    return hex(id.data1, 8) + separator + hex(id.data2, 4) + separator + hex(id.data3, 4) + separator +
           hex((quint64(id.data4[0]) << 8) | id.data4[1], 4) + separator + hex(tail, 12);
}

}  // namespace hvMiscUtils
