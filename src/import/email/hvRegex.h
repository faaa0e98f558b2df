#pragma once

// IPv4 addresses in mail headers: finding them in text, telling private ones from public ones,
// and the public address of the hop nearest the sender from a message's "Received: " lines.
// The searches run with bounded work (a header built to make them backtrack without end counts
// as holding no address).

#include <QString>
#include <QStringList>

namespace hvRegex {

// Appends every address found in the text, in order; whether one was found. No list: false.
bool hvGetIPAddressesFromText(const QString& text, QStringList* list);
// The public address of the last "Received: " line that holds one; empty when none does.
QString hvGetIPAddressFromEmailHeader(const QString& header);
// Appends every line that begins with the prefix (a regular expression, used as it is); whether
// one was found. No list: false.
bool hvGetLinesStartingWith(const QString& prefix, const QString& text, QStringList* list);
// Loopback 127.0.0.1, 10/8, 172.16/12, 192.168/16 and "localhost".
bool hvIsPrivateIPAddress(const QString& address);
// A matched address without its delimiters.
QString _TrimIPAddress(const QString& matched);

}  // namespace hvRegex
