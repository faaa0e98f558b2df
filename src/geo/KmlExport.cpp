/*
 * Turns retrieval hits that carry a geographic link into a KML document, then saves it either
 * plain, with its icons and pictures copied beside it, or packed into a KMZ archive. BuildKml
 * gathers the lines and the user icons they name. For a hit with coordinates it calls GetHint,
 * which may also save the hit's picture in the work folder and append its name to the context's
 * list. BuildKml therefore runs first, and WriteKml or SaveKmz is then given that same work folder
 * and picture list. Both savers bring in icons and pictures by bare file name, matching the
 * references inside the document.
 */
#include "geo/KmlExport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cmath>
#include <cstdio>
#include <exception>
#include <utility>

#include "core/KMiscMarkup.h"
#include "core/KMiscNumbers.h"
#include "core/KMiscText.h"
#include "document/GeoLinks.h"
#include "platform/office/ZipWriter.h"

namespace KmlExport {

using LinkRetrievalFrm::LinkHit;
using LinkRetrievalFrm::ParsedLink;

namespace {

// The text goes in as it stands, so the caller encodes it first where that is needed.
QString bold(const QString& t) {
    return QStringLiteral("<B>") + t + QStringLiteral("</B>");
}

// Judges a single UTF-16 unit. A surrogate such as 0xD800 passes the >= 0x20 test, so the caller
// has to deal with surrogates before asking.
bool xmlChar(char16_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c != 0xFFFE && c != 0xFFFF);
}

// Keeps complete surrogate pairs, drops a surrogate standing alone and drops whatever xmlChar
// refuses. XML 1.0 forbids these characters even as numeric references, so escaping could not keep
// them. XmlText relies on every high surrogate in the result being followed by its low one.
QString withoutBadChars(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out += c;
            out += text.at(++i);
        } else if (!c.isSurrogate() && xmlChar(c.unicode())) {
            out += c;
        }
    }
    return out;
}

QString dateShown(double day, const kv::rt::TFormatSettings& fs) {
    return KMisc::DateOrTimeToStr(day, fs);
}

// Reads the three characters after the first one, so "x501pin.png" gives 501 and the user's file
// name starts at position 4. A reference that is empty or has no number there gives -1.
int iconNumber(const QString& ref) {
    bool ok = false;
    const int n = ref.mid(1, 3).toInt(&ok);
    return ok && n >= 0 ? n : -1;
}

}  // namespace

// Escapes for element text and attribute values alike, hence both kinds of quote. Everything above
// 127 becomes a decimal reference: U+00E9 turns into "&#233;".
QString XmlText(const QString& text) {
    const QString clean = withoutBadChars(text);
    QString out;
    out.reserve(clean.size());
    for (qsizetype i = 0; i < clean.size(); ++i) {
        const QChar c = clean.at(i);
        switch (c.unicode()) {
            case u'&': out += QStringLiteral("&amp;"); break;
            case u'<': out += QStringLiteral("&lt;"); break;
            case u'>': out += QStringLiteral("&gt;"); break;
            case u'"': out += QStringLiteral("&quot;"); break;
            case u'\'': out += QStringLiteral("&apos;"); break;
            default:
                // A pair must become one reference to the whole code point, U+1F600 giving
                // "&#128512;"; references to the two halves would not be valid XML. The extra step
                // of i passes over the low half.
                if (c.isHighSurrogate() && i + 1 < clean.size()) {
                    out += QStringLiteral("&#%1;").arg(uint(QChar::surrogateToUcs4(c, clean.at(i + 1))));
                    ++i;
                } else if (c.unicode() > 127) {
                    out += QStringLiteral("&#%1;").arg(uint(c.unicode()));
                } else {
                    out += c;
                }
        }
    }
    return out;
}

// A CDATA section ends at the first "]]>" and knows no escapes, so the sequence is split over two
// sections: the first closes after "]]" and the next opens with ">". A reader joins them back into
// the original text.
QString CdataText(const QString& text) {
    QString s = withoutBadChars(text);
    s.replace(QStringLiteral("]]>"), QStringLiteral("]]]]><![CDATA[>"));
    return s;
}

// Gives a sign place (a blank when not negative), 14 decimals and a signed exponent of at least
// four digits: 2.3522 becomes " 2.35220000000000E+0000" and -0.00015 becomes
// "-1.50000000000000E-0004".
QString FixedScientific(double value) {
    // An infinity or NaN would print without an exponent to split at, so it is written as zero.
    if (!std::isfinite(value)) value = 0;
    char buf[64];
    // The absolute value is printed because the sign is put in front separately below.
    std::snprintf(buf, sizeof buf, "%.14E", std::fabs(value));
    const QString s = QString::fromLatin1(buf);
    const qsizetype e = s.indexOf(u'E');
    const int exponent = s.mid(e + 1).toInt();
    return QString(QChar(value < 0 ? u'-' : u' ')) + s.left(e) + QLatin1Char('E') +
           QLatin1Char(exponent < 0 ? '-' : '+') + QStringLiteral("%1").arg(std::abs(exponent), 4, 10, QLatin1Char('0'));
}

// Independent of the user's format settings, unlike dateShown: 5 March 2024 is always
// "2024-03-05", the order KML time elements expect.
QString KmlDate(double day) {
    int y = 0, m = 0, d = 0;
    kv::rt::DecodeDate(day, y, m, d);
    return QStringLiteral("%1-%2-%3").arg(y).arg(m, 2, 10, QLatin1Char('0')).arg(d, 2, 10, QLatin1Char('0'));
}

// Writes two styles that differ only in scale, plus the map joining them under "msn_" and the
// name. Placemarks refer to that map, so the name has to be escaped here exactly as it is in their
// styleUrl.
QStringList IconStyle(const QString& shortName, const QString& href) {
    const QString n = XmlText(shortName);
    QStringList out;
    for (const auto& [prefix, scale] : {std::pair{"sn_", "1.1"}, std::pair{"sh_", "1.4"}}) {
        out << QStringLiteral("  <Style id=\"%1%2\">").arg(QLatin1String(prefix), n) << QStringLiteral("    <IconStyle>")
            << QStringLiteral("      <scale>%1</scale>").arg(QLatin1String(scale)) << QStringLiteral("      <Icon>")
            << QStringLiteral("        <href>") + XmlText(href) + QStringLiteral("</href>") << QStringLiteral("      </Icon>")
            << QStringLiteral("    </IconStyle>") << QStringLiteral("  </Style>");
    }
    out << QStringLiteral("  <StyleMap id=\"msn_%1\">").arg(n) << QStringLiteral("    <Pair>")
        << QStringLiteral("      <styleUrl>#sn_%1</styleUrl>").arg(n) << QStringLiteral("      <key>normal</key>")
        << QStringLiteral("    </Pair>") << QStringLiteral("    <Pair>")
        << QStringLiteral("      <styleUrl>#sh_%1</styleUrl>").arg(n) << QStringLiteral("      <key>highlight</key>")
        << QStringLiteral("    </Pair>") << QStringLiteral("  </StyleMap>");
    return out;
}

// Builds the hint piece by piece in a fixed order, leaving out parts not asked for. With html
// false the values stay unencoded, though the tags around them are still written. The description
// ends with its own line break, while the later parts bring theirs in front.
QString GetHint(const LinkHit& hit, const HintOptions& o, const HintContext& ctx, bool html) {
    auto enc = [html](const QString& t) { return html ? KMisc::HtmlEncode(t) : t; };
    const ParsedLink p = hit.parsed();
    const kv::rt::TFormatSettings& fs = ctx.formatSettings;
    QString s;
    if (o.description && !p.description.isEmpty())
        s += bold(QStringLiteral("Description: ")) + enc(p.description) + QStringLiteral("<br/>");
    const auto start = p.start();
    if (o.time && start) {
        QString part = bold(QStringLiteral("Time: ")) + enc(dateShown(*start, fs));
        if (const auto end = p.end())
            part = bold(QStringLiteral("From ")) + part + bold(QStringLiteral(" to ")) + enc(dateShown(*end, fs));
        // The break is needed only when a description came before.
        s += s.isEmpty() ? part : QStringLiteral("<br>") + part;
    }
    if (o.caseDesc) s += QStringLiteral("<br/>") + bold(QStringLiteral("Case: ")) + enc(hit.caseDesc);
    if (o.document && !hit.variable.isEmpty())
        s += QStringLiteral("<br/>") + bold(QStringLiteral("Document: ")) + enc(hit.variable);
    if (o.code && !hit.code.isEmpty()) s += QStringLiteral("<br/>") + bold(QStringLiteral("Code: ")) + enc(hit.code);
    // The category is looked up from the code, so it needs both a code and a lookup function in
    // the context.
    if (o.category && !hit.code.isEmpty() && ctx.categoryOf)
        s += QStringLiteral("<br/>") + bold(QStringLiteral("Category: ")) + enc(ctx.categoryOf(hit.code));
    // Names and values are matched by position; where the hit has no value at an index, the name
    // is shown with an empty one.
    if (o.additionalVariables)
        for (int i = 0; i < ctx.layout.variables.size(); ++i)
            s += QStringLiteral("<br/>") + bold(enc(ctx.layout.variables[i]) + QStringLiteral(": ")) + enc(hit.values.value(i));
    if (o.codedSegment) {
        if (!hit.image) {
            const QString text = hit.onCoding() ? hit.codedSegment : hit.linkedText;
            s += QStringLiteral("<br/><br/>") + bold(QStringLiteral("Text: ")) + enc(text);
        } else if (html && !hit.picture.isNull() && ctx.pictures) {
            // The list's size serves as the next free number: image0.png, then image1.png. The
            // name is appended only after a successful save, so a failed one leaves no reference
            // in the hint and its number is used again.
            const QString name = QStringLiteral("image%1.png").arg(ctx.pictures->size());
            if (hit.picture.save(QDir(ctx.workFolder).filePath(name), "PNG")) {
                s += HyperlinkFrm::PictureFragment(name, hit.picture.width(), hit.picture.height());
                ctx.pictures->append(name);
            }
        }
    }
    if (o.memo && !hit.memo.isEmpty()) s += QStringLiteral("<br/><br/>") + bold(QStringLiteral("Memo: ")) + enc(hit.memo);
    return s;
}

// Goes over the hits twice, because the shared styles are written ahead of the folder of
// placemarks that refer to them. Hits without coordinates still take part in the first pass.
KmlDocument BuildKml(const QVector<LinkHit>& hits, const ExportOptions& options, const HintContext& context,
                     const QStringList& builtInIcons, const QString& mapIconBase) {
    KmlDocument doc;
    QStringList& out = doc.lines;
    out << QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")
        << QStringLiteral("<kml xmlns=\"http://earth.google.com/kml/2.0\">") << QStringLiteral("<Document>")
        << QStringLiteral("  <name>BalloonStyle.kml</name>") << QStringLiteral("  <open>1</open>");
    // User icons are named by their bare file names: the archive carries them beside the
    // document, and a plain document finds them beside itself.
    HyperlinkFrm::IconSource icons;
    icons.builtIn = builtInIcons;
    icons.mapIconBase = mapIconBase;
    QStringList styled;
    for (const LinkHit& h : hits) {
        const ParsedLink p = h.parsed();
        QString userName;
        const QString ref = p.iconReference();
        const int n = iconNumber(ref);
        // Both an unreadable number (-1) and icon 0 get no style.
        if (n <= 0) continue;
        if (n >= 500) userName = ref.mid(4);
        const QString shortName = HyperlinkFrm::KmlIconName(n, userName, icons);
        // Many hits may share an icon, yet a style id may occur only once in the document.
        if (shortName.isEmpty() || styled.contains(shortName)) continue;
        styled << shortName;
        // Numbers from 500 up are the user's own icons, referred to by file name; lower ones index
        // the built-in list and are addressed under mapIconBase.
        const QString href = n >= 500 ? userName : mapIconBase + builtInIcons.value(n) + QStringLiteral(".png");
        out << IconStyle(shortName, href);
        if (n >= 500 && !doc.userIcons.contains(userName)) doc.userIcons << userName;
    }
    out << QStringLiteral("  <Folder>") << QStringLiteral("    <name>Link Retrieval</name>");
    for (const LinkHit& h : hits) {
        const ParsedLink p = h.parsed();
        const auto lat = p.latitude();
        const auto lon = p.longitude();
        if (!lat || !lon) continue;
        // The hint's values are HTML-encoded inside GetHint and the whole is then made fit for
        // CDATA. XmlText would be wrong here, since references are not resolved inside CDATA and
        // its tags would appear as text.
        out << QStringLiteral("    <Placemark>")
            << QStringLiteral("      <name>") + XmlText(p.label()) + QStringLiteral("</name>")
            << QStringLiteral("      <description><![CDATA[<FONT face=\"Verdana\">") +
                   CdataText(GetHint(h, options.hint, context, true)) + QStringLiteral("</FONT>]]></description>");
        const auto start = p.start();
        // A start and an end give a TimeSpan, a start alone gives a TimeStamp, and without a start
        // no time is written.
        if (options.withTime && start) {
            if (const auto end = p.end())
                out << QStringLiteral("      <TimeSpan><begin>%1</begin><end>%2</end></TimeSpan>")
                           .arg(KmlDate(*start), KmlDate(*end));
            else
                out << QStringLiteral("      <TimeStamp><when>%1</when></TimeStamp>").arg(KmlDate(*start));
        }
        // The link works only if the hit's iconName equals the short name its style was written
        // under. KML wants longitude before latitude.
        out << QStringLiteral("      <styleUrl>#msn_") + XmlText(h.iconName) + QStringLiteral("</styleUrl>")
            << QStringLiteral("      <Point>")
            << QStringLiteral("        <coordinates>") + FixedScientific(*lon) + u',' + FixedScientific(*lat) +
                   QStringLiteral("</coordinates>")
            << QStringLiteral("      </Point>") << QStringLiteral("    </Placemark>");
    }
    out << QStringLiteral("  </Folder>") << QStringLiteral("</Document>") << QStringLiteral("</kml>");
    return doc;
}

namespace {

// The bytes must be UTF-8 as the XML declaration says, since descriptions keep their non-ASCII
// characters unescaped.
QByteArray documentBytes(const KmlDocument& doc) {
    return doc.lines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n";
}

// A bare file name, or empty for a name that would lead out of its folder.
QString bareName(const QString& name) {
    const QString n = QFileInfo(name).fileName();
    return n == name && !n.isEmpty() && n != QLatin1String(".") && n != QLatin1String("..") ? n : QString();
}

}  // namespace

// The result and the error text speak for the document alone; an icon or picture that cannot be
// copied does not change them.
bool WriteKml(const QString& fileName, const KmlDocument& doc, const QString& iconFolder, const QString& workFolder,
              const QStringList& pictures, QString& error) {
    error.clear();
    // QSaveFile replaces the target only on commit, so a failed write leaves an earlier file as it
    // was. Nothing is copied beside it in that case.
    QSaveFile f(fileName);
    if (!f.open(QIODevice::WriteOnly) || f.write(documentBytes(doc)) < 0 || !f.commit()) {
        error = QStringLiteral("Cannot write ") + fileName;
        return false;
    }
    const QDir target = QFileInfo(fileName).absoluteDir();
    // A name with a folder part is passed over, so copies land only in the document's own folder.
    auto besides = [&](const QString& folder, const QString& name) {
        const QString bare = bareName(name);
        if (bare.isEmpty()) return;
        const QString to = target.filePath(bare);
        const QString from = QDir(folder).filePath(bare);
        // A file already there under that name is kept, and a file is not copied onto itself when
        // source and target folder are the same.
        if (!QFileInfo::exists(to) && QFileInfo(from).absoluteFilePath() != QFileInfo(to).absoluteFilePath())
            QFile::copy(from, to);
    };
    for (const QString& icon : doc.userIcons) besides(iconFolder, icon);
    for (const QString& picture : pictures) besides(workFolder, picture);
    return true;
}

// Members lie at the top level of the archive next to Doc.kml, so the bare names used in the
// document resolve there. An exception from the zip writer is turned into the error text and
// false.
bool SaveKmz(const QString& fileName, const KmlDocument& doc, const QString& iconFolder, const QString& workFolder,
             const QStringList& pictures, QString& error) {
    error.clear();
    try {
        kv::office::ZipWriter zip(fileName);
        zip.add(QStringLiteral("Doc.kml"), documentBytes(doc));
        // Starting with the document's own name keeps a later member from taking it. Names are
        // compared without regard to case, so "Pin.png" and "pin.png" yield one member, the first.
        QStringList added{QStringLiteral("Doc.kml")};
        auto member = [&](const QString& folder, const QString& name) {
            const QString bare = bareName(name);
            const QString path = QDir(folder).filePath(bare);
            // A file that is missing is passed over and the archive is still made.
            if (bare.isEmpty() || added.contains(bare, Qt::CaseInsensitive) || !QFileInfo::exists(path)) return;
            zip.addFile(bare, path);
            added << bare;
        };
        // Only icons with ".png" in their name are packed; pictures need no such test, as GetHint
        // names them that way.
        for (const QString& icon : doc.userIcons)
            if (icon.contains(QLatin1String(".png"), Qt::CaseInsensitive)) member(iconFolder, icon);
        for (const QString& picture : pictures) member(workFolder, picture);
        // Commit comes last, after all members have been added.
        zip.commit();
    } catch (const std::exception& e) {
        error = QStringLiteral("Cannot write ") + fileName + QStringLiteral(": ") + QString::fromLocal8Bit(e.what());
        return false;
    }
    return true;
}

}  // namespace KmlExport
