/*
 * Turns the data of geographic and time links into stamp strings and back, reads placemarks from
 * KML or KMZ files, and writes a link out as a small KML document with an HTML balloon. A stamp is
 * built by GetGEOLink or GetTimeLink and taken apart by SetLink, so the three must agree on
 * sub-field order. On import, ReadKmlFile supplies the text that NewExtractGeoLocation searches.
 * On export, PictureFragment and GetBubble prepare the balloon that CreateKML passes to
 * SingleLinkKml, where style ids and references must match. File and picture failures come back as
 * empty results, not exceptions.
 */
#include "document/GeoLinks.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/ExtractDates.h"
#include "core/KMiscEncoding.h"
#include "core/KMiscMarkup.h"
#include "core/KMiscNumbers.h"
#include "document/Hyperlinks.h"
#include "document/ImageAreas.h"
#include "document/ImageCoding.h"
#include "document/ImageStore.h"
#include "platform/runtime/NumberFormat.h"
#include "platform/sheets/ZipArchive.h"

namespace HyperlinkFrm {

namespace {

// Applied to the label and the description before they go into a stamp; each tab becomes one
// blank, so the length stays the same.
QString noTabs(QString s) {
    return s.replace(QLatin1Char('\t'), QLatin1Char(' '));
}

// Written as a day number in the invariant format, so a stamp made under one locale reads back
// under another: noon of day 45000 is "45000.5". readDate is the inverse.
QString dateText(kv::rt::TDateTime d) {
    return kv::rt::FloatToStr(d, kv::rt::TFormatSettings::Invariant());
}

// SetLink reads the number from the three characters after the "G" and a user icon's name from
// index 4 on, so user icon numbers must have three digits: 500 with "flag" gives "G500flag".
QString iconField(const GeoTimeLink& in) {
    return QStringLiteral("G") + QString::number(in.iconNo) + in.userIconName;
}

// Blank or unreadable text gives no value instead of day 0, which would be a real date.
std::optional<kv::rt::TDateTime> readDate(const QString& text) {
    if (text.trimmed().isEmpty()) return std::nullopt;
    double v = 0;
    if (!kv::rt::TryStrToFloat(text.trimmed(), v, kv::rt::TFormatSettings::Invariant())) return std::nullopt;
    return v;
}

// The text between <tag ...> and </tag>, cut from rest (what follows the closing tag stays).
std::optional<QString> cutSection(QString& rest, const QString& tag) {
    // The tag is matched without its closing bracket, so an opening tag with attributes is found
    // too.
    const int open = rest.indexOf(QLatin1Char('<') + tag, 0, Qt::CaseInsensitive);
    if (open < 0) return std::nullopt;
    const int gt = rest.indexOf(QLatin1Char('>'), open);
    if (gt < 0) return std::nullopt;
    const QString close = QStringLiteral("</") + tag + QLatin1Char('>');
    const int end = rest.indexOf(close, gt, Qt::CaseInsensitive);
    if (end < 0) return std::nullopt;
    const QString inner = rest.mid(gt + 1, end - gt - 1);
    // rest changes only on success, and then loses everything before the section as well. Callers
    // must therefore cut sections in the order in which they occur.
    rest = rest.mid(end + close.size());
    return inner;
}

QString stripCdata(QString s) {
    s = s.trimmed();
    // 9 is the length of the opening mark and 12 that of both marks: a wrapped "ab" has 14
    // characters, and mid(9, 2) returns "ab".
    if (s.startsWith(QLatin1String("<![CDATA[")) && s.endsWith(QLatin1String("]]>"))) s = s.mid(9, s.size() - 12);
    return s;
}

// A coordinate as a plain decimal: what any KML reader takes.
QString plainNumber(const QString& text) {
    const double v = KMisc::RobustStrToFloat(text, kv::rt::TFormatSettings::Invariant());
    // Unreadable text becomes 0, so the coordinates element never gets an empty or non-numeric
    // part.
    if (v == KMisc::SysMiss) return QStringLiteral("0");
    // Fixed notation keeps exponents out. The loop then trims zeros only while a decimal point is
    // left: "12.50000000" ends as "12.5", and "10.00000000" as "10", not "1".
    QString s = QString::number(v, 'f', 8);
    while (s.contains(QLatin1Char('.')) && (s.endsWith(QLatin1Char('0')) || s.endsWith(QLatin1Char('.')))) s.chop(1);
    // A tiny negative value such as -0.000000001 rounds to "-0.00000000" and is trimmed to "-0".
    return s == QLatin1String("-0") ? QStringLiteral("0") : s;
}

// Month and day are padded to two digits as KML dates require: 5 March 2021 gives "2021-03-05".
// The time of day is dropped.
QString ymd(kv::rt::TDateTime d) {
    int y = 0, m = 0, day = 0;
    kv::rt::DecodeDate(d, y, m, day);
    return QStringLiteral("%1-%2-%3").arg(y).arg(m, 2, 10, QLatin1Char('0')).arg(day, 2, 10, QLatin1Char('0'));
}

}  // namespace

// Sub-fields in order: label, longitude, latitude, start, end, icon. SetLink finds them by
// position, so a new one can't be put in between without changing both.
QString GetGEOLink(const GeoTimeLink& in) {
    const QChar us = kLinkSubFieldSep;
    QString dates;
    if (in.isDate1) {
        dates = dateText(in.date1) + us;
        if (in.isDate2) dates += dateText(in.date2);
    } else {
        // The separator between start and end is written even without dates, which keeps the icon
        // in sixth place. An end date without a start is dropped.
        dates = us;
    }
    return QStringLiteral("2") + kLinkFieldSep + noTabs(in.label) + us + in.longitude + us + in.latitude + us + dates +
           us + iconField(in) + kLinkFieldSep + noTabs(in.description);
}

// Sub-fields in order: label, start, end, icon. The start is written whatever isDate1 says, since
// a time link is built around it.
QString GetTimeLink(const GeoTimeLink& in) {
    const QChar us = kLinkSubFieldSep;
    return QStringLiteral("3") + kLinkFieldSep + noTabs(in.label) + us + dateText(in.date1) + us +
           (in.isDate2 ? dateText(in.date2) : QString()) + us + iconField(in) + kLinkFieldSep + noTabs(in.description);
}

GeoTimeLink SetLink(const QString& stamp) {
    GeoTimeLink out;
    const LinkParts parts = SplitLink(stamp);
    const QStringList sub = parts.target.split(kLinkSubFieldSep);
    // Counts from 1 and gives empty text past the end, so a stamp with fewer sub-fields can still
    // be read.
    auto field = [&sub](int n) { return n - 1 < sub.size() ? sub[n - 1] : QString(); };
    out.label = field(1);
    out.description = parts.description;
    QString start, end, icon;
    if (parts.type == QLatin1Char('2')) {
        // An unreadable coordinate becomes empty here, not 0, so it can't be mistaken for a place
        // on the equator or the prime meridian.
        auto coordinate = [](const QString& t) {
            const double v = KMisc::RobustStrToFloat(t, kv::rt::TFormatSettings::Invariant());
            return v == KMisc::SysMiss ? QString() : kv::rt::FloatToStr(v, kv::rt::TFormatSettings::Invariant());
        };
        out.longitude = coordinate(field(2));
        out.latitude = coordinate(field(3));
        start = field(4);
        end = field(5);
        icon = field(6);
    } else if (parts.type == QLatin1Char('3')) {
        start = field(2);
        end = field(3);
        icon = field(4);
    } else {
        // Other link types keep just the label and description; dates, icon and coordinates stay
        // at their defaults.
        return out;
    }
    bool ok = false;
    // Takes at most three characters, so the unpadded "G7" yields 7; a missing icon field yields
    // 0.
    out.iconNo = icon.mid(1, 3).toInt(&ok);
    if (!ok) out.iconNo = 0;
    if (out.iconNo >= 500) out.userIconName = icon.mid(4);
    const auto d1 = readDate(start), d2 = readDate(end);
    // The flags depend on whether text is present, the values on whether it is a number. An end
    // counts only together with a start.
    out.isDate1 = !start.isEmpty();
    out.isDate2 = out.isDate1 && !end.isEmpty();
    if (d1) out.date1 = *d1;
    if (d2) out.date2 = *d2;
    return out;
}

// Latitude comes before longitude here, the reverse of KML's coordinates order.
// NewExtractGeoLocation also sorts by this line, so changing the field order changes the order of
// its result.
QString Placemark::line() const {
    return name + QLatin1Char('\t') + latitude + QLatin1Char('\t') + longitude + QLatin1Char('\t') + description;
}

QList<Placemark> NewExtractGeoLocation(const QString& fileContent) {
    QList<Placemark> out;
    const int first = fileContent.indexOf(QLatin1String("<Placemark"), 0, Qt::CaseInsensitive);
    if (first < 0) return out;
    QString rest = fileContent.mid(first);
    while (true) {
        // Each pass shortens rest by one placemark, which ends the loop; a placemark without a
        // closing tag stops the reading and those found so far are kept.
        std::optional<QString> body = cutSection(rest, QStringLiteral("Placemark"));
        if (!body) break;
        QString in = *body;
        Placemark p;
        // The CDATA wrapper is removed before entities are decoded, so text that merely spells out
        // such a wrapper in entities is kept as text.
        auto text = [](const QString& raw) { return KMisc::HtmlDecode(stripCdata(raw)).trimmed(); };
        if (auto v = cutSection(in, QStringLiteral("name"))) p.name = text(*v);
        if (auto v = cutSection(in, QStringLiteral("description"))) p.description = text(*v);
        // The search for separate longitude and latitude elements works on a copy, because its
        // cuts would otherwise remove the coordinates element needed as fallback.
        QString probe = in;
        const auto lon = cutSection(probe, QStringLiteral("longitude"));
        const auto lat = cutSection(probe, QStringLiteral("latitude"));
        auto number = [](const std::optional<QString>& t) {
            return t && KMisc::RobustStrToFloat(t->trimmed(), kv::rt::TFormatSettings::Invariant()) != KMisc::SysMiss;
        };
        // Both must be readable numbers; one alone isn't combined with a half taken from
        // coordinates.
        if (number(lon) && number(lat)) {
            p.longitude = lon->trimmed();
            p.latitude = lat->trimmed();
        } else if (auto c = cutSection(in, QStringLiteral("coordinates"))) {
            const QString coords = c->trimmed();
            const int comma = coords.indexOf(QLatin1Char(','));
            if (comma > 0) {
                p.longitude = coords.left(comma).trimmed();
                // KML puts longitude first and may add an altitude: "8.5,47.3,0" gives longitude
                // 8.5 and latitude 47.3. Only 20 characters are examined, so a long list of points
                // isn't copied.
                const QString after = coords.mid(comma + 1, 20);
                const int next = after.indexOf(QLatin1Char(','));
                p.latitude = (next >= 0 ? after.left(next) : after.section(QRegularExpression(QStringLiteral("\\s")), 0, 0))
                                 .trimmed();
            }
        }
        // A placemark without usable coordinates is still listed, with both left empty.
        out.append(p);
    }
    // Sorting is by name first, by character code, so capitals come before small letters.
    std::sort(out.begin(), out.end(), [](const Placemark& a, const Placemark& b) { return a.line() < b.line(); });
    return out;
}

QString ReadKmlFile(const QString& fileName, QString& error) {
    error.clear();
    // 64 MiB, checked against a plain file's size before it is read and handed to the archive
    // reader for a packed one.
    constexpr qint64 kLimit = 64 * 1024 * 1024;
    if (!fileName.toUpper().contains(QLatin1String(".KMZ"))) {
        QFile f(fileName);
        if (!f.open(QIODevice::ReadOnly)) {
            error = QStringLiteral("Cannot read ") + fileName;
            return {};
        }
        if (f.size() > kLimit) {
            error = fileName + QStringLiteral(" is too large");
            return {};
        }
        return QString::fromUtf8(f.readAll());
    }
    try {
        std::unique_ptr<kv::sheets::ZipArchive> zip = kv::sheets::ZipArchive::openFile(fileName);
        // The first entry ending in .kml, in the archive's own order, is the one read; others are
        // ignored.
        for (const QString& name : zip->names())
            if (name.endsWith(QLatin1String(".kml"), Qt::CaseInsensitive))
                return QString::fromUtf8(zip->read(name, kLimit));
        error = QStringLiteral("No placemarks!");
    } catch (const std::exception& e) {
        // Archive errors are turned into the message, so callers need to check only error.
        error = fileName + QStringLiteral(": ") + QString::fromLocal8Bit(e.what());
    }
    return {};
}

// Drops the part of a built-in entry before its first slash: "a/b" gives "b". A number outside the
// list gives an empty name. Style ids and the references to them both come from here.
QString KmlIconName(int iconNo, const QString& userIconName, const IconSource& icons) {
    if (iconNo >= 500) return userIconName;
    const QString entry = iconNo >= 0 && iconNo < icons.builtIn.size() ? icons.builtIn[iconNo] : QString();
    return entry.contains(QLatin1Char('/')) ? entry.section(QLatin1Char('/'), 1) : entry;
}

QStringList AddIconStyle(int iconNo, const QString& userIconName, const IconSource& icons) {
    if (iconNo <= 0) return {};
    const QString name = KmlIconName(iconNo, userIconName, icons);
    // Unlike the id, the address keeps the whole built-in entry with its folder. The user icon
    // folder is joined directly to the name, so it must end with a separator.
    const QString href =
        iconNo >= 500 ? QUrl::fromLocalFile(icons.userIconFolder + userIconName).toString()
                      : icons.mapIconBase + (iconNo < icons.builtIn.size() ? icons.builtIn[iconNo] : QString()) +
                            QStringLiteral(".png");
    QStringList out;
    // Two styles differing only in scale: the icon grows from 1.1 to 1.4 when highlighted. The
    // StyleMap below joins them under the "msn_" id that a placemark refers to.
    for (const auto& [prefix, scale] : {std::pair{"sn_", "1.1"}, std::pair{"sh_", "1.4"}}) {
        out << QStringLiteral("  <Style id=\"%1%2\">").arg(QLatin1String(prefix), name.toHtmlEscaped())
            << QStringLiteral("    <IconStyle>") << QStringLiteral("      <scale>%1</scale>").arg(QLatin1String(scale))
            << QStringLiteral("      <Icon>") << QStringLiteral("        <href>") + href.toHtmlEscaped() + QStringLiteral("</href>")
            << QStringLiteral("      </Icon>") << QStringLiteral("    </IconStyle>") << QStringLiteral("  </Style>");
    }
    const QString n = name.toHtmlEscaped();
    out << QStringLiteral("  <StyleMap id=\"msn_%1\">").arg(n) << QStringLiteral("    <Pair>")
        << QStringLiteral("      <styleUrl>#sn_%1</styleUrl>").arg(n) << QStringLiteral("      <key>normal</key>")
        << QStringLiteral("    </Pair>") << QStringLiteral("    <Pair>")
        << QStringLiteral("      <styleUrl>#sh_%1</styleUrl>").arg(n) << QStringLiteral("      <key>highlight</key>")
        << QStringLiteral("    </Pair>") << QStringLiteral("  </StyleMap>");
    return out;
}

// The balloon is inserted as it is, so it must already be valid inside XML, as the CDATA section
// from GetBubble is; the label is encoded here.
QStringList SingleLinkKml(const QString& link, const QString& balloon, const IconSource& icons) {
    const GeoTimeLink g = SetLink(link);
    const LinkParts parts = SplitLink(link);
    // Coordinates are taken from the stamp's own text and formatted by plainNumber, not from
    // SetLink's values. Indexes 1 and 2 here are SetLink's fields 2 and 3.
    const QStringList sub = parts.target.split(kLinkSubFieldSep);
    QStringList out;
    out << QStringLiteral("<kml xmlns=\"http://www.opengis.net/kml/2.2\">") << QStringLiteral("<Document>");
    out << AddIconStyle(g.iconNo, g.userIconName, icons);
    out << QStringLiteral("  <Placemark>") << QStringLiteral("    <name>") + KMisc::HtmlEncode(g.label) + QStringLiteral("</name>")
        << QStringLiteral("    <description>") + balloon + QStringLiteral("</description>");
    if (g.isDate1) {
        if (g.isDate2)
            out << QStringLiteral("      <TimeSpan><begin>%1</begin><end>%2</end></TimeSpan>").arg(ymd(g.date1), ymd(g.date2));
        else
            out << QStringLiteral("      <TimeStamp><when>%1</when></TimeStamp>").arg(ymd(g.date1));
    }
    // Must be built exactly like the StyleMap id in AddIconStyle, escaping included, or the
    // placemark loses its icon.
    out << QStringLiteral("      <styleUrl>#msn_") + KmlIconName(g.iconNo, g.userIconName, icons).toHtmlEscaped() +
               QStringLiteral("</styleUrl>")
        << QStringLiteral("    <Point>")
        << QStringLiteral("      <coordinates>%1,%2</coordinates>")
               .arg(plainNumber(sub.value(1)), plainNumber(sub.value(2)))
        << QStringLiteral("    </Point>") << QStringLiteral("  </Placemark>") << QStringLiteral("</Document>")
        << QStringLiteral("</kml>");
    return out;
}

// The file name is fixed, so each call for the same folder replaces the previous file. QSaveFile
// swaps the new content in at commit, so a failed write leaves the old file intact and returns an
// empty name.
QString CreateKML(const QString& link, const QString& balloon, const QString& folder, const IconSource& icons) {
    const QString name = QDir(folder).filePath(QStringLiteral("temp.kml"));
    QSaveFile f(name);
    if (!f.open(QIODevice::WriteOnly)) return {};
    f.write(SingleLinkKml(link, balloon, icons).join(QStringLiteral("\r\n")).toUtf8() + "\r\n");
    return f.commit() ? name : QString();
}

// Description, text and memo are encoded here. The remaining parts go in as given, so the caller
// must pass them as finished HTML; picture is meant to hold markup such as PictureFragment
// returns.
QString GetBubble(const BubbleParts& b, const BalloonSections& sections) {
    auto bold = [](const QString& t) { return QStringLiteral("<B>") + t + QStringLiteral("</B>"); };
    const QChar nbsp(0x00A0);
    QString s;
    if (sections.description && !b.description.isEmpty())
        s += bold(QStringLiteral("Description: ")) + KMisc::HtmlEncode(b.description) + QStringLiteral("<br/>");
    if (sections.time && !b.start.isEmpty()) {
        QString time = bold(QStringLiteral("Time:") + nbsp) + b.start;
        // With an end, the "Time:" caption is replaced as a whole by "From ... to ...".
        if (!b.end.isEmpty())
            time = bold(QStringLiteral("From") + nbsp) + b.start + bold(nbsp + QStringLiteral("to") + nbsp) + b.end;
        s += (s.isEmpty() ? QString() : QStringLiteral("<br>")) + time;
    }
    auto line = [&](bool on, const char* caption, const QString& v) {
        if (on && !v.isEmpty()) s += QStringLiteral("<br/>") + bold(QString::fromLatin1(caption)) + v;
    };
    line(sections.caseDesc, "Case: ", b.caseDesc);
    line(sections.document, "Document: ", b.document);
    line(sections.code, "Code: ", b.code);
    line(sections.category, "Category: ", b.category);
    // Text, picture and memo have no switch in sections; they appear whenever they aren't empty.
    if (!b.text.isEmpty()) s += QStringLiteral("<br/><br/>") + bold(QStringLiteral("Text: ")) + KMisc::HtmlEncode(b.text);
    s += b.picture;
    if (!b.memo.isEmpty()) s += QStringLiteral("<br/><br/>") + bold(QStringLiteral("Memo: ")) + KMisc::HtmlEncode(b.memo);
    return QStringLiteral("<![CDATA[<FONT face=\"Verdana\">") + s + QStringLiteral("</FONT>]]>");
}

// Fits the shown size into 240 by 180, keeping the proportions and never enlarging. The second
// step only shrinks, so the width limit still holds: 480 by 600 becomes 240 by 300, then 144 by
// 180.
QString PictureFragment(const QString& fileName, int w, int h) {
    if (w > 240) {
        h = int(std::nearbyint(double(h) * 240 / w));
        w = 240;
    }
    if (h > 180) {
        w = int(std::nearbyint(double(w) * 180 / h));
        h = 180;
    }
    return QStringLiteral("<br/><br/><a href='%1'><img src='%1' width='%2' height='%3'></a>").arg(fileName).arg(w).arg(h);
}

QString SaveGoogleGraphic(TDataSet& images, const QString& reference, const QString& codingName,
                          const QString& fileName) {
    try {
        const QStringList lines = MMEdit::AreaLines(MMEditFrm::ReadAreas(images, reference));
        // LoadCurrentPicture works on the current record, so the image must be located right
        // before it.
        if (lines.isEmpty() || !MMEditFrm::LocateImage(images, reference)) return {};
        const MMEditFrm::DecodedPicture picture = MMEditFrm::LoadCurrentPicture(images);
        if (picture.image.isNull()) return {};
        const QImage area = MMEditFrm::GetBitmap(codingName, lines, picture.image, 10000);
        QSaveFile f(fileName);
        // The order matters: nothing is opened for an empty area, and without the final commit
        // QSaveFile discards what was written. The content is PNG whatever the extension of
        // fileName.
        if (area.isNull() || !f.open(QIODevice::WriteOnly) || !area.save(&f, "PNG") || !f.commit()) return {};
        return PictureFragment(fileName, area.width(), area.height());
    } catch (const std::exception&) {
        return {};
    }
}

// Tries the strictest reading first, then ever looser ones. The found flags and values are shared
// ExtractDates state, not results of these calls, so the order of calls matters and no other date
// parsing may come in between.
std::optional<kv::rt::TDateTime> AnyDate(const QString& text) {
    using namespace ExtractDates;
    kv::rt::TDateTime d = 0;
    if (RobustStrToDate(text, d, MDY)) return d;
    if (RobustPartialDate(text, d, pMD)) return d;
    if (LongMonthFound) {
        if (RobustPartialDate(text, d, pMY)) return d;
        kv::rt::TDateTime first = 0;
        // A month name with a year stands for the first of that month. Once a month name was
        // found, the year-only reading below is not tried.
        if (YearFound && kv::rt::TryEncodeDate(YearValue, LongMonthIndex, 1, first)) return first;
        return std::nullopt;
    }
    // A bare year becomes 1 January, but only from 1900 to 2200, so that other numbers aren't
    // taken for years.
    if (YearFound && YearValue >= 1900 && YearValue <= 2200) return kv::rt::EncodeDate(YearValue, 1, 1);
    return std::nullopt;
}

bool LinkOkEnabled(int type, const QString& linkText, bool caseChosen) {
    switch (type) {
    case 0:
        return linkText.toLower().startsWith(QLatin1String("http"));
    case 1:
        // A relative path is looked up from the current directory, so the answer can change with
        // it.
        return !linkText.isEmpty() && QFileInfo::exists(linkText);
    case 2:
    case 3:
        return !linkText.trimmed().isEmpty();
    case 4:
        return caseChosen;
    default:
        return true;
    }
}

QString CompleteWebAddress(const QString& text) {
    const QString lower = text.toLower();
    // The scheme is searched for anywhere in the text, and the lowercase copy serves only this
    // test: the address returned keeps its letter case.
    if (lower.contains(QLatin1String("http://")) || lower.contains(QLatin1String("https://"))) return text;
    return QStringLiteral("http://") + text;
}

}  // namespace HyperlinkFrm
