/*
 * Decides from the host text alone, with no name lookup, whether an address is this computer, and
 * builds requests that leave redirects to the caller.
 */
#include "platform/ipc/OutboundRequest.h"

#include <QHostAddress>

namespace kv::ipc {

bool IsLoopbackHost(const QString& host) {
    const QString h = host.trimmed().toLower();
    if (h == QLatin1String("localhost") || h.endsWith(QLatin1String(".localhost"))) return true;
    QHostAddress address;
    QString bare = h;
    // QHostAddress parses IPv6 without brackets, so "[::1]" becomes "::1" first.
    if (bare.startsWith(u'[') && bare.endsWith(u']')) bare = bare.mid(1, bare.size() - 2);
    return address.setAddress(bare) && address.isLoopback();
}

bool MayAsk(const QUrl& url, bool loopbackOnly) {
    return !loopbackOnly || IsLoopbackHost(url.host());
}

QNetworkRequest OutboundRequest(const QUrl& url) {
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    return request;
}

}  // namespace kv::ipc
