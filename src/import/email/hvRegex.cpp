/*
 * Finds IPv4 addresses in mail header text and picks the public one nearest the sender. The header
 * is cut into its "Received: " lines, the address search takes the delimited matches out of each,
 * and those whose start marks them as private are dropped. Both searches run on UTF-8 bytes, so
 * match offsets are applied to the bytes before anything is turned back into a QString. Results
 * are appended to the caller's list, which is not cleared first.
 */
#include "import/email/hvRegex.h"

#include "platform/mail/LimitedRegex.h"

#include <stdexcept>

namespace hvRegex {

namespace {

using kv::mail::LimitedRegex;

const LimitedRegex& ipPattern() {
    static const LimitedRegex re(QByteArrayLiteral(
        "[ \\(\\[](25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\.(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\."
        "(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\.(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)[ \\)\\]]"));
    return re;
}

const LimitedRegex& privatePattern() {
    static const LimitedRegex re(QByteArrayLiteral(
        "^(?:(127\\.0\\.0\\.1)|(10\\.)|(172\\.1[6-9]\\.)|(172\\.2[0-9]\\.)|(172\\.3[0-1]\\.)|(192\\.168\\.)|localhost)"));
    return re;
}

bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

}  // namespace

QString _TrimIPAddress(const QString& matched) {
    QString s = matched.trimmed();
    if (!s.isEmpty() && !isDigit(s.front())) s.remove(0, 1);
    if (!s.isEmpty() && !isDigit(s.back())) s.chop(1);
    return s;
}

bool hvGetIPAddressesFromText(const QString& text, QStringList* list) {
    if (!list) return false;
    const QByteArray bytes = text.toUtf8();
    bool found = false;
    qsizetype from = 0;
    while (from <= bytes.size()) {
        const LimitedRegex::Match m = ipPattern().Find(bytes, from);
        if (!m) break;
        *list << _TrimIPAddress(QString::fromUtf8(bytes.mid(m.start, m.end - m.start)));
        found = true;
        from = m.end > m.start ? m.end : m.start + 1;
    }
    return found;
}

bool hvGetLinesStartingWith(const QString& prefix, const QString& text, QStringList* list) {
    if (!list) return false;
    std::unique_ptr<LimitedRegex> re;
    try {
        LimitedRegex::Options o;
        o.multiLine = true;
        re = std::make_unique<LimitedRegex>("^" + prefix.toUtf8() + ".*", o);
    } catch (const std::invalid_argument&) {
        return false;  // a prefix that is no pattern finds nothing
    }
    const QByteArray bytes = text.toUtf8();
    bool found = false;
    qsizetype from = 0;
    while (from <= bytes.size()) {
        const LimitedRegex::Match m = re->Find(bytes, from);
        if (!m) break;
        QByteArray line = bytes.mid(m.start, m.end - m.start);
        if (line.endsWith('\r')) line.chop(1);  // "." stops at LF only; CR LF ends a line too
        *list << QString::fromUtf8(line);
        found = true;
        // A prefix pattern may match nothing, as an empty one does on an empty line; moving on by
        // one byte keeps the loop from finding the same place forever.
        from = m.end > m.start ? m.end : m.start + 1;
    }
    return found;
}

bool hvIsPrivateIPAddress(const QString& address) {
    return bool(privatePattern().Find(address.toUtf8()));
}

QString hvGetIPAddressFromEmailHeader(const QString& header) {
    QStringList lines;
    hvGetLinesStartingWith(QStringLiteral("Received: "), header, &lines);
    QStringList publicAddresses;
    for (const QString& line : lines) {
        QStringList found;
        hvGetIPAddressesFromText(line, &found);
        for (const QString& a : found)
            if (!hvIsPrivateIPAddress(a)) publicAddresses << a;
    }
    // Each mail server puts its line above the earlier ones, so the last address left is the one
    // nearest the sender.
    return publicAddresses.isEmpty() ? QString() : publicAddresses.last();
}

}  // namespace hvRegex
