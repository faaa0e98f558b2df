#pragma once

// Links between a place in a document and something else: a web page, a file, a place on the
// map, a moment, another case, or another place of the project. A link lives in two places: a
// row of the support database's Link table holds what it points to, and the document holds the
// link's end, either a hyperlink whose target is the stamp "<LK>" key "</LK>", or nothing when
// the link hangs on a coding (whose key then names the row).
//
// The row's Context, the link string, has three fields separated by U+001E:
//
//   type U+001E target U+001E description
//
//   "0" web address            "1" full path of a file
//   "2" label U+001F longitude U+001F latitude U+001F start U+001F end U+001F icon
//   "3" label U+001F start U+001F end U+001F icon
//   "4" record id "/" case label
//   "5" other end's key [end mark "A" or "B"] ":" record id "/" document variable (two-way)
//   "6" coding key ":" record id "/" document variable
//   "7" destination bookmark key ":" record id "/" document variable (one-way)
//
// Dates are date-time serial numbers written in the user's number format; icons are "G" and a
// number, followed by the name for user icons (500 and above).
//
// These are the link routines of the link dialog's unit without the dialog.

#include <QChar>
#include <QString>
#include <QStringList>

#include "platform/runtime/FormatSettings.h"

namespace HyperlinkFrm {

inline constexpr QChar kLinkFieldSep = QChar(0x1E);
inline constexpr QChar kLinkSubFieldSep = QChar(0x1F);

// The hyperlink target that marks a link end in the text.
QString LinkStamp(const QString& key);
// The key of a stamp: the target with every "<LK>" and "</LK>" removed (any case).
QString KeyOfStamp(const QString& target);
// A hyperlink of the editor's own to the web: its text or target holds "HTTP://" or "HTTPS://"
// (any case). It has no Link row.
bool IsWebLink(const QString& text, const QString& target);

struct LinkParts {
    QChar type;  // null for an empty link
    QString target;
    QString description;
};
LinkParts SplitLink(const QString& link);
QString MakeLink(QChar type, const QString& target, const QString& description);

// The target of types "5" to "7": key (with its end mark), record id and document variable.
struct DocumentTarget {
    QString key;
    QString caseId;
    QString variable;
};
DocumentTarget ParseDocumentTarget(const QString& target);
// The target of a type "5", "6" or "7" link.
QString MakeDocumentTarget(const QString& key, const QString& caseId, const QString& variable);

// The key to look for when a type "5" or "7" link is followed: in the case that holds the
// link's own end (sameCase) the fifth character switches between "1" and "2"; an eleventh
// character (the end mark) becomes "B" when it was "A", else "A".
QString FollowedKey(const QString& key, bool sameCase);

// The row key whose row a removed project hyperlink takes with it: the target field cut to its
// first ten characters and before any "¦".
QString RowKeyOfTarget(const QString& target);

// The place-mark icon of an icon field: the number from characters 2 to 4 (0 when they do not
// read as one) and, for user icons (500 and above), the name from character 5.
int IconNumber(const QString& field, QString* name = nullptr);

// The description of a link for hints and menus, in the hint markup (bold and font colour).
QString GetLinkDesc(const QString& link, const kv::rt::TFormatSettings& fs = kv::rt::SystemFormatSettings());

// The hint over a project hyperlink in the text, for the link string read from its row; empty
// for an empty link.
QString HyperlinkHint(const QString& link, const kv::rt::TFormatSettings& fs = kv::rt::SystemFormatSettings());

// What following a link does, decided without the window.
enum class FollowAction {
    None,       // nothing (an empty link, a time link)
    OpenWeb,    // open target (a web address) with the desktop
    OpenFile,   // open target (a file) with the desktop
    ShowPlace,  // a geographic link: the map file
    GoToCase,   // caseId
    GoToCoding, // caseId, variable, key (a coding key)
    GoToText,   // caseId, variable, key (a bookmark name, then the hyperlink of its first ten)
};
struct FollowPlan {
    FollowAction action = FollowAction::None;
    QString target;
    QString caseId;
    QString variable;
    QString key;
};
// The plan of following a hyperlink with the given text and target (URL). A text of "FromCode"
// means the URL already is a link string; otherwise a project link's URL is a stamp whose key
// getLink (key -> link string) turns into the link string. currentCaseId is the shown case's
// record id.
template <typename GetLink>
FollowPlan PlanFollow(const QString& text, const QString& url, const QString& currentCaseId, GetLink&& getLink);
// The same once the link string of a project link is known (link is ignored for web links and
// for "FromCode").
FollowPlan PlanFollowLink(const QString& text, const QString& url, const QString& link, const QString& currentCaseId);

}  // namespace HyperlinkFrm

template <typename GetLink>
HyperlinkFrm::FollowPlan HyperlinkFrm::PlanFollow(const QString& text, const QString& url,
                                                  const QString& currentCaseId, GetLink&& getLink) {
    const QString stripped = KeyOfStamp(url);
    if (IsWebLink(text, stripped) || text == QLatin1String("FromCode"))
        return PlanFollowLink(text, stripped, QString(), currentCaseId);
    return PlanFollowLink(text, stripped, getLink(stripped), currentCaseId);
}
