/*
 * Builds and takes apart link strings and decides what following a link does, working on text
 * alone without a window or database. SplitLink is the common first step: the description, the
 * hint and the follow plan switch on the type character it returns, then divide the target
 * further, by sub-field separators for places and times or by ":" and "/" for places in documents.
 * Nothing is kept between calls. The two hint builders return markup, so a font tag they open has
 * to be closed again on each path, early exits for unreadable numbers included.
 */
#include "document/Hyperlinks.h"


#include <cmath>

#include "core/KMiscNumbers.h"
#include "core/KMiscText.h"
#include "document/LongitudeEd.h"

namespace HyperlinkFrm {

namespace {

const QString kCrLf = QStringLiteral("\r\n");
const QString kBlueOpen = QStringLiteral("<FONT color=\"ClBlue\">");
const QString kFontClose = QStringLiteral("</FONT>");

// A link may hold fewer fields than its type allows; a missing one reads as empty, so callers can
// ask for an index without checking the size.
QString field(const QStringList& fields, int index) {
    return index < fields.size() ? fields[index] : QString();
}

// A date or number sub-field; false when it does not read as a number.
bool number(const QString& text, double& value, const kv::rt::TFormatSettings& fs) {
    // SysMiss is the mark for text that does not read as a number, so callers must test the result
    // before they use value.
    value = KMisc::RobustStrToFloat(text.trimmed(), fs);
    return value != KMisc::SysMiss;
}

QString fileNamePart(const QString& path) {
    // lastIndexOf gives -1 for a separator that is absent, so the larger result is the last
    // separator of either kind, and -1 means the path is already a bare name.
    const qsizetype slash = std::max(path.lastIndexOf(u'\\'), path.lastIndexOf(u'/'));
    return slash >= 0 ? path.mid(slash + 1) : path;
}

// "Time: " start [" to " end], each value in blue; stops at a value that does not convert.
void appendTimes(QString& out, const QString& start, const QString& end, const kv::rt::TFormatSettings& fs) {
    double value = 0;
    if (start.trimmed().isEmpty()) return;
    if (!number(start, value, fs)) return;
    // The blue font opened by the caller is still open here, so it is closed before the bold
    // caption and a new one is opened for the value. That one stays open in turn until the end of
    // GetLinkDesc closes it.
    out += kFontClose + kCrLf + KMisc::InBold(QStringLiteral("Time: ")) + kBlueOpen + KMisc::DateOrTimeToStr(value, fs);
    if (end.trimmed().isEmpty()) return;
    if (!number(end, value, fs)) return;
    out += kFontClose + KMisc::InBold(QStringLiteral(" to ")) + kBlueOpen + KMisc::DateOrTimeToStr(value, fs);
}

}  // namespace

QString LinkStamp(const QString& key) {
    return QStringLiteral("<LK>") + key + QStringLiteral("</LK>");
}

// Text without the marks comes back unchanged, which lets PlanFollow send web addresses and link
// strings through here as well as stamps.
QString KeyOfStamp(const QString& target) {
    QString key = target;
    key.remove(QStringLiteral("<LK>"), Qt::CaseInsensitive);
    key.remove(QStringLiteral("</LK>"), Qt::CaseInsensitive);
    return key;
}

bool IsWebLink(const QString& text, const QString& target) {
    const QString both = (target + text).toUpper();
    return both.contains(QLatin1String("HTTP://")) || both.contains(QLatin1String("HTTPS://"));
}

LinkParts SplitLink(const QString& link) {
    LinkParts parts;
    if (link.isEmpty()) return parts;
    const QStringList fields = link.split(kLinkFieldSep);
    // The type is the first character of the string, not the whole first field. Fields after the
    // third are dropped, so a description must not hold the field separator.
    parts.type = link.at(0);
    parts.target = field(fields, 1);
    parts.description = field(fields, 2);
    return parts;
}

QString MakeLink(QChar type, const QString& target, const QString& description) {
    return QString(type) + kLinkFieldSep + target + kLinkFieldSep + description;
}

DocumentTarget ParseDocumentTarget(const QString& target) {
    DocumentTarget t;
    // Only the first colon, and the first slash after it, divide the target: "K1:12/A/B" gives key
    // "K1", case "12" and variable "A/B". Without a colon the whole text is the key.
    const qsizetype colon = target.indexOf(u':');
    t.key = colon >= 0 ? target.left(colon) : target;
    const QString rest = colon >= 0 ? target.mid(colon + 1) : QString();
    const qsizetype slash = rest.indexOf(u'/');
    t.caseId = slash >= 0 ? rest.left(slash) : rest;
    t.variable = slash >= 0 ? rest.mid(slash + 1) : QString();
    return t;
}

QString MakeDocumentTarget(const QString& key, const QString& caseId, const QString& variable) {
    return key + u':' + caseId + u'/' + variable;
}

// In the same case "abcd1efghiA" becomes "abcd2efghiB"; from another case only the end mark
// changes, giving "abcd1efghiB". The size tests keep shorter keys from being indexed past their
// end.
QString FollowedKey(const QString& key, bool sameCase) {
    QString k = key;
    if (sameCase && k.size() >= 5) {
        if (k[4] == u'1')
            k[4] = u'2';
        else if (k[4] == u'2')
            k[4] = u'1';
    }
    if (k.size() == 11) k[10] = k[10] == u'A' ? u'B' : u'A';
    return k;
}

QString RowKeyOfTarget(const QString& target) {
    QString key = target.left(10);
    const qsizetype bar = key.indexOf(QChar(0x00A6));
    if (bar >= 0) key.truncate(bar);
    return key;
}

int IconNumber(const QString& field, QString* name) {
    if (name) name->clear();
    bool ok = false;
    // "G512Home" gives 512 and the name "Home"; "G12" gives 12 and no name. The name was cleared
    // above, so a field that fails here leaves no old name with the caller.
    const int n = field.mid(1, 3).toInt(&ok);
    if (!ok || n < 0) return 0;
    if (n >= 500 && name) *name = field.mid(4);
    return n;
}

QString GetLinkDesc(const QString& link, const kv::rt::TFormatSettings& fs) {
    if (link.isEmpty()) return {};
    const LinkParts parts = SplitLink(link);
    const QStringList sub = parts.target.split(kLinkSubFieldSep);
    QString text;
    double value = 0;
    switch (parts.type.unicode()) {
    case u'0':
        text = parts.target;
        break;
    case u'1':
        text = fileNamePart(parts.target);
        break;
    case u'2': {
        text = field(sub, 0) + kFontClose + kCrLf;
        text += KMisc::InBold(QStringLiteral("Latitude: ")) + kBlueOpen;
        // Leaving early keeps the label and caption built so far; the font still open is closed by
        // the shared ending below the switch. Latitude is shown first although longitude comes
        // first in the link.
        if (!number(field(sub, 2), value, fs)) break;
        text += LongitudeEd::LatitudeToString(value) + kFontClose;
        text += KMisc::InBold(QStringLiteral("     Longitude: ")) + kBlueOpen;
        if (!number(field(sub, 1), value, fs)) break;
        text += LongitudeEd::LongitudeToString(value);
        appendTimes(text, field(sub, 3), field(sub, 4), fs);
        break;
    }
    case u'3':
        text = field(sub, 0);
        appendTimes(text, field(sub, 1), field(sub, 2), fs);
        break;
    case u'5':
        text = QStringLiteral("A coded segment");
        break;
    case u'4':
    case u'6':
        text = QStringLiteral("A location in a document");
        break;
    default:
        break;
    }
    QString out = kBlueOpen + text + kFontClose;
    if (!parts.description.isEmpty()) out += kCrLf + parts.description;
    return out;
}

QString HyperlinkHint(const QString& link, const kv::rt::TFormatSettings& fs) {
    if (link.isEmpty()) return {};
    const LinkParts parts = SplitLink(link);
    const QString blueOpen = QStringLiteral("<FONT color=\"clBlue\">");
    QString what;
    switch (parts.type.unicode()) {
    case u'0':
        what = QStringLiteral("web page: ") + blueOpen + parts.target + kFontClose;
        break;
    case u'1':
        what = QStringLiteral("file: ") + blueOpen + fileNamePart(parts.target) + kFontClose;
        break;
    case u'2': {
        const QStringList sub = parts.target.split(kLinkSubFieldSep);
        double lat = 0, lon = 0;
        // Unlike GetLinkDesc, the hint goes on with 0 for a coordinate that does not read as a
        // number.
        if (!number(field(sub, 2), lat, fs)) lat = 0;
        if (!number(field(sub, 1), lon, fs)) lon = 0;
        what = QStringLiteral("geographic location: ") + kCrLf + field(sub, 0) + kCrLf +
               KMisc::InBold(QStringLiteral("Latitude: ")) + LongitudeEd::LatitudeToString(lat) +
               KMisc::InBold(QStringLiteral("     Longitude: ")) + LongitudeEd::LongitudeToString(lon);
        break;
    }
    case u'3':
        what = QStringLiteral("time stamp: ");
        break;
    case u'4':
        what = QStringLiteral("another case");
        break;
    case u'6':
        what = QStringLiteral("coding stripe");
        break;
    case u'5':
    case u'7':
        what = QStringLiteral("a text location");
        break;
    default:
        what = QStringLiteral("Unknown ") + parts.target;
        break;
    }
    // The length counts the markup too. For a long "file: X" the text is split after the colon,
    // and +2 skips the blank that followed it, so X starts its own line.
    if (what.size() > 100) {
        const qsizetype colon = what.indexOf(u':');
        if (colon >= 0) what = what.left(colon + 1) + kCrLf + what.mid(colon + 2);
    }
    return QStringLiteral("Press <B>CTRL + click</B> to jump to ") + what + kCrLf + kCrLf + parts.description;
}

FollowPlan PlanFollowLink(const QString& text, const QString& url, const QString& link, const QString& currentCaseId) {
    FollowPlan plan;
    if (IsWebLink(text, url)) {
        const QString upper = url.toUpper();
        plan.action = FollowAction::OpenWeb;
        // With no web address in the URL, the visible text is the address. Otherwise the URL may
        // be a whole link string, from which only the target field is opened.
        if (!upper.contains(QLatin1String("HTTP://")) && !upper.contains(QLatin1String("HTTPS://")))
            plan.target = text;
        else
            plan.target = url.contains(kLinkFieldSep) ? field(url.split(kLinkFieldSep), 1) : url;
        return plan;
    }
    const QString linkString = text == QLatin1String("FromCode") ? url : link;
    if (linkString.isEmpty()) return plan;
    const LinkParts parts = SplitLink(linkString);
    plan.target = parts.target;
    switch (parts.type.unicode()) {
    case u'2':
        plan.action = FollowAction::ShowPlace;
        break;
    case u'3':
        // A time link keeps the action None, though its target is already filled in.
        break;
    case u'4':
        plan.action = FollowAction::GoToCase;
        plan.caseId = parts.target.section(u'/', 0, 0);
        break;
    case u'6':
    case u'5':
    case u'7': {
        const DocumentTarget t = ParseDocumentTarget(parts.target);
        plan.caseId = t.caseId;
        plan.variable = t.variable;
        if (parts.type == u'6') {
            plan.action = FollowAction::GoToCoding;
            plan.key = t.key;
        } else {
            plan.action = FollowAction::GoToText;
            // A coding key is used as stored, but a text link names its own end, so the key is
            // turned into that of the other end. Whether the fifth character switches depends on
            // the case being the one now shown.
            plan.key = FollowedKey(t.key, t.caseId == currentCaseId);
        }
        break;
    }
    case u'1':
        plan.action = FollowAction::OpenFile;
        break;
    default:
        plan.action = FollowAction::OpenWeb;
        break;
    }
    return plan;
}

}  // namespace HyperlinkFrm
