#pragma once

#include <QString>
#include <QUrl>

// The program's places on the web and its contact address, kept here and nowhere else, and the
// address each Help menu item opens.
namespace MainUnit {

// The maker's real addresses replace these before a release; until then they lie under a name
// reserved for examples, so that no click lands on somebody else's site.
inline constexpr char kProductHomePage[] = "https://www.halvern.example/korvadel/";
inline constexpr char kMakerHomePage[] = "https://www.halvern.example/";
inline constexpr char kProductNewsPage[] = "https://www.halvern.example/korvadel/whats-new/";
inline constexpr char kMakerForum[] = "https://forum.halvern.example/";
inline constexpr char kSupportAddress[] = "support@halvern.example";

enum class THelpLink { ProductHome, MakerHome, WhatsNew, Forum, Contact };

// Whether the item is refused while the internet is forbidden (the forum alone is not).
bool HelpLinkNeedsInternet(THelpLink link);

// The address an item opens. Web pages carry the install's suffix (the first line of
// "info.lnk") appended. The e-mail item writes to the project's own contact when the project
// switched it on and gave one, else to the maker's support; the address is taken as an address
// only, so a "?" or "&" in it cannot add a subject, a body or an attachment to the message.
QUrl HelpLinkAddress(THelpLink link, const QString& urlSuffix, bool customEmail, const QString& customAddress);

}  // namespace MainUnit
