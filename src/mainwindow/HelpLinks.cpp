/*
 * Maps a Help menu choice to the URL it opens: four choices take a fixed page with the trimmed
 * suffix appended, while the contact choice returns early with a mailto URL and no suffix.
 */
#include "mainwindow/HelpLinks.h"

namespace MainUnit {

bool HelpLinkNeedsInternet(THelpLink link) {
    return link != THelpLink::Forum;
}

QUrl HelpLinkAddress(THelpLink link, const QString& urlSuffix, bool customEmail, const QString& customAddress) {
    const char* page = nullptr;
    switch (link) {
    case THelpLink::ProductHome: page = kProductHomePage; break;
    case THelpLink::MakerHome: page = kMakerHomePage; break;
    case THelpLink::WhatsNew: page = kProductNewsPage; break;
    case THelpLink::Forum: page = kMakerForum; break;
    case THelpLink::Contact: {
        const QString own = customAddress.trimmed();
        QUrl mail;
        mail.setScheme(QStringLiteral("mailto"));
        // An own address of blanks alone trims to empty and falls back to support.
        mail.setPath(customEmail && !own.isEmpty() ? own : QString::fromLatin1(kSupportAddress), QUrl::DecodedMode);
        return mail;
    }
    }
    return QUrl(QString::fromLatin1(page) + urlSuffix.trimmed(), QUrl::TolerantMode);
}

}  // namespace MainUnit
