// The addresses the Help menu opens: web pages with the install's suffix, the e-mail contact of
// the project or of the maker, and a project's contact that tries to smuggle more into the mail.

#include <gtest/gtest.h>

#include <QUrlQuery>

#include "mainwindow/HelpLinks.h"

namespace help_links_test {

using MainUnit::HelpLinkAddress;
using MainUnit::THelpLink;

TEST(HelpLinks, WebPagesCarryTheSuffixAndOnlyTheForumIgnoresTheBan) {
    struct Case {
        THelpLink link;
        const char* page;
        bool needsInternet;
    };
    const Case cases[] = {
        {THelpLink::ProductHome, MainUnit::kProductHomePage, true},
        {THelpLink::MakerHome, MainUnit::kMakerHomePage, true},
        {THelpLink::WhatsNew, MainUnit::kProductNewsPage, true},
        {THelpLink::Forum, MainUnit::kMakerForum, false},
    };
    for (const Case& c : cases) {
        const QString page = QString::fromLatin1(c.page);
        SCOPED_TRACE(page.toStdString());
        EXPECT_TRUE(page.startsWith(QLatin1String("https://")));
        EXPECT_EQ(HelpLinkAddress(c.link, QString(), false, QString()).toString(), page);
        // The suffix of "info.lnk" is taken as it stands, its line end left behind.
        const QUrl withSuffix = HelpLinkAddress(c.link, QStringLiteral("?src=cd2024\r\n"), true, QStringLiteral("x@y.org"));
        EXPECT_EQ(withSuffix.toString(), page + QStringLiteral("?src=cd2024"));
        EXPECT_EQ(QUrlQuery(withSuffix).queryItemValue(QStringLiteral("src")), QStringLiteral("cd2024"));
        EXPECT_EQ(MainUnit::HelpLinkNeedsInternet(c.link), c.needsInternet);
    }
    EXPECT_TRUE(MainUnit::HelpLinkNeedsInternet(THelpLink::Contact));
}

TEST(HelpLinks, TheContactIsTheProjectsWhenSwitchedOnElseTheMakers) {
    const QString support = QStringLiteral("mailto:") + QString::fromLatin1(MainUnit::kSupportAddress);
    struct Case {
        bool custom;
        const char* address;
        QString expected;
    };
    const Case cases[] = {
        {false, "", support},
        {false, "team@study.org", support},             // switched off: the address is not used
        {true, "team@study.org", "mailto:team@study.org"},
        {true, "  team@study.org ", "mailto:team@study.org"},
        {true, "", support},                            // switched on without an address
        {true, "   ", support},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.address) + (c.custom ? " on" : " off"));
        const QUrl mail = HelpLinkAddress(THelpLink::Contact, QStringLiteral("?src=x"), c.custom, QString::fromUtf8(c.address));
        EXPECT_EQ(mail.toString(), c.expected) << "no suffix on the mail address";
    }
}

TEST(HelpLinks, AProjectsContactCannotAddHeadersOrAttachments) {
    const QUrl mail = HelpLinkAddress(THelpLink::Contact, QString(), true,
                                      QStringLiteral("team@study.org?attach=/home/u/.ssh/id_rsa&subject=hi"));
    EXPECT_EQ(mail.scheme(), QStringLiteral("mailto"));
    EXPECT_FALSE(mail.hasQuery()) << mail.toString().toStdString();
    EXPECT_EQ(mail.path(), QStringLiteral("team@study.org?attach=/home/u/.ssh/id_rsa&subject=hi"));
    EXPECT_TRUE(mail.toString(QUrl::FullyEncoded).contains(QLatin1String("%3Fattach"))) << mail.toString().toStdString();
}

}  // namespace help_links_test
