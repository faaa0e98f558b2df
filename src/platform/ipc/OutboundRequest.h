#pragma once

#include <QNetworkRequest>
#include <QString>
#include <QUrl>

namespace kv::ipc {

// Every request the program sends to an outside service (a language model, its model list, a
// geocoder) is made here, so that one rule holds for all of them: a redirect is never followed.
// A redirect would take the request, with its key and its text, to a host the user did not set
// up, and past the rule that with "Internet forbidden" only this computer is asked.

// Whether the host names this computer: "localhost" and its sub-names, or a loopback address.
bool IsLoopbackHost(const QString& host);

// Whether a request to the address may be sent: any address, or only this computer's when the
// Internet is forbidden.
bool MayAsk(const QUrl& url, bool loopbackOnly);

// A request to the address that answers a redirect with the redirect itself (its status), never
// by asking the place it names.
QNetworkRequest OutboundRequest(const QUrl& url);

}  // namespace kv::ipc
