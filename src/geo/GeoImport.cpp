/*
 * Turns rows from a geocoding service into gazetteer entries and reads named points out of KML,
 * KMZ and GPX files. The file readers first get the whole document as text, from disk or from an
 * archive member, and pass it to a parser that searches for tags directly instead of building an
 * XML tree. A coordinate that cannot be read travels as NaN until the parser's last test, which
 * either keeps the place or adds one to the unreadable count. The functions share no state, and a
 * file that cannot be read is reported through the error text.
 */
#include "geo/GeoImport.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSaveFile>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/KMiscEncoding.h"
#include "core/KMiscMarkup.h"
#include "core/KMiscNumbers.h"
#include "platform/office/OfficePackage.h"
#include "platform/runtime/CodePage.h"

namespace GeoImport {

namespace {

// NaN compares unequal even to itself, so a missing coordinate has to be detected with
// std::isfinite and not with ==.
constexpr double kNoCoordinate = std::numeric_limits<double>::quiet_NaN();
constexpr qint64 kMaxPlacesFile = qint64(256) << 20;

double readLenient(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return kNoCoordinate;
    const double v = KMisc::RobustStrToFloat(t);
    // The missing-value marker and infinities both become NaN, so callers have a single case to
    // test.
    return v == KMisc::SysMiss || !std::isfinite(v) ? kNoCoordinate : v;
}

// Tries the user's locale first, so "48,85" reads as 48.85 where the comma is the decimal sign,
// and falls back to the lenient reader for other spellings.
double readLocale(const QString& text) {
    bool ok = false;
    const double v = QLocale().toDouble(text.trimmed(), &ok);
    if (ok && std::isfinite(v)) return v;
    return readLenient(text);
}

// The content of the first element of that name inside a section; empty and false when none.
bool elementText(const QString& section, const QString& name, QString& text) {
    const QString open = u'<' + name;
    qsizetype at = 0;
    while ((at = section.indexOf(open, at, Qt::CaseInsensitive)) >= 0) {
        const qsizetype after = at + open.size();
        // The name must end here: a search for "name" steps over "<names>" but accepts "<name>"
        // and "<name id=...>".
        if (after < section.size() && (section[after] == u'>' || section[after].isSpace())) break;
        at = after;
    }
    if (at < 0) return false;
    const qsizetype start = section.indexOf(u'>', at);
    if (start < 0) return false;
    const qsizetype end = section.indexOf(QStringLiteral("</") + name, start, Qt::CaseInsensitive);
    if (end < 0) return false;
    text = section.mid(start + 1, end - start - 1);
    // The opening marker has 9 characters and the closing one 3, hence the 12: an empty CDATA
    // section of 12 characters gives an empty text.
    if (text.startsWith(QLatin1String("<![CDATA[")) && text.endsWith(QLatin1String("]]>"))) text = text.mid(9, text.size() - 12);
    return true;
}

// Bytes as text: a byte-order mark says the encoding; otherwise UTF-8 when they are valid UTF-8,
// else the 8-bit code page.
QString decodeText(const QByteArray& bytes) {
    if (bytes.startsWith("\xEF\xBB\xBF") || bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
        return kv::rt::BomOrAnsiToString(bytes);
    // Stateless makes a sequence cut off at the end of the bytes count as an error instead of
    // being held back for a next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder converts only when its result is turned into a QString, so the type must be
    // spelled out here for hasError to have something to report.
    const QString text = utf8.decode(bytes);
    if (!utf8.hasError()) return text;
    return kv::rt::BomOrAnsiToString(bytes);
}

bool readFileText(const QString& fileName, QString& text, QString& error) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("Cannot open ") + fileName + QStringLiteral(": ") + f.errorString();
        return false;
    }
    // Checked before reading, so an oversized file is refused without being loaded into memory.
    if (f.size() > kMaxPlacesFile) {
        error = fileName + QStringLiteral(" is too large to be read as a list of places");
        return false;
    }
    text = decodeText(f.readAll());
    return true;
}

}  // namespace

QString Titlecase(const QString& text) {
    QString s = text.toLower();
    bool start = true;
    for (QChar& c : s) {
        if (c.isLetter()) {
            if (start) c = c.toUpper();
            // A digit leaves the flag as it is: "a1b" becomes "A1b", while "2e" at the start of a
            // word becomes "2E".
            start = false;
        } else if (!c.isDigit()) {
            start = true;
        }
    }
    return s;
}

QString DisplayName(const QString& cityName) {
    QString s = cityName;
    // Cutting at one sign after the other leaves the text before the earliest of them: "Frankfurt
    // (Oder), X" becomes "Frankfurt (Oder)", then "Frankfurt ". A name that starts with such a
    // sign ends up empty, and GazetteerEntries leaves it out.
    for (QChar cut : {u',', u'(', u'/'}) {
        const qsizetype at = s.indexOf(cut);
        if (at >= 0) s = s.left(at);
    }
    return Titlecase(s.trimmed());
}

bool RegionOffered(const QStringList& regionFields) {
    bool ok = false;
    qint64 id = regionFields.value(5).trimmed().toLongLong(&ok);
    // A failed conversion yields 0, so the -1 is set explicitly.
    if (!ok) id = -1;
    return id < 20000000;
}

QStringList GazetteerEntries(const QVector<QStringList>& cityRows, const QVector<QStringList>& regionRows) {
    QStringList out;
    QString prevName, prevRegion;
    double prevLat = kNoCoordinate;
    for (const QStringList& row : cityRows) {
        const QString name = DisplayName(row.value(0));
        const QString region = row.value(3);
        const double lat = readLenient(row.value(1));
        // The small addition absorbs binary rounding, since two decimal latitudes exactly 0.1
        // apart can differ by slightly more once stored. An unreadable latitude on either side
        // means the row is kept.
        const bool same = name == prevName && region == prevRegion && std::isfinite(lat) && std::isfinite(prevLat) &&
                          std::abs(lat - prevLat) <= 0.1 + 1e-9;
        // Remembered before the row is skipped, so each row is compared with its direct neighbour,
        // kept or not: of 10.00, 10.08 and 10.16 under one name and region, only the first stays.
        prevName = name;
        prevRegion = region;
        prevLat = lat;
        if (same || name.isEmpty()) continue;
        QString suffix;
        // There is no break, so a later match overwrites an earlier one. The test for an empty
        // code keeps a city without a region from matching region rows that lack field 7.
        for (const QStringList& r : regionRows)
            if (!region.isEmpty() && r.value(6) == region) suffix = QStringLiteral(", ") + r.value(0);
        out << name + suffix + u'\t' + row.value(1).trimmed() + u'\t' + row.value(2).trimmed() + u'\t';
    }
    return out;
}

QString GazetteerFileName(const QString& folder, const QString& country, const QString& region,
                          const QStringList& languages) {
    // France, Bretagne and the languages en and fr give "France - Bretagne - en fr.locx".
    QString name = country;
    if (!region.isEmpty() && region != QLatin1String("All")) name += QStringLiteral(" - ") + region;
    name += QStringLiteral(" - ") + languages.join(u' ') + QStringLiteral(".locx");
    // A name from the service never leaves the folder.
    name.replace(u'/', u'_');
    // Done on the name alone, before it is joined to the folder, whose own separators must stay.
    name.replace(u'\\', u'_');
    return QDir(folder).filePath(name);
}

TReadResult ReadKmlText(const QString& text) {
    TReadResult out;
    const QString open = QStringLiteral("<Placemark"), close = QStringLiteral("</Placemark>");
    // The search goes on from the end of each placemark: the text is read once, not copied again
    // for every placemark.
    for (qsizetype from = 0;;) {
        const qsizetype start = text.indexOf(open, from, Qt::CaseInsensitive);
        if (start < 0) break;
        const qsizetype end = text.indexOf(close, start, Qt::CaseInsensitive);
        // A placemark without its end tag stops the search; the places found so far are still
        // returned.
        if (end < 0) break;
        // The extra character skipped is the ">" or blank after the tag name. Attributes may
        // remain at the front, where elementText passes over them.
        const QString section = text.mid(start + open.size() + 1, end - start - open.size() - 1);
        from = end + close.size();
        TPlace p{QString(), kNoCoordinate, kNoCoordinate};
        QString name;
        if (elementText(section, QStringLiteral("name"), name)) p.name = KMisc::HtmlDecode(name).trimmed();
        QString lon, lat;
        // Both elements must be present; one alone sends the placemark on to its coordinates
        // element.
        if (elementText(section, QStringLiteral("longitude"), lon) && elementText(section, QStringLiteral("latitude"), lat)) {
            p.longitude = readLocale(lon);
            p.latitude = readLocale(lat);
        }
        QString coordinates;
        if ((!std::isfinite(p.longitude) || !std::isfinite(p.latitude)) &&
            elementText(section, QStringLiteral("coordinates"), coordinates)) {
            const QString c = coordinates.trimmed();
            const qsizetype comma = c.indexOf(u',');
            if (comma > 0) {
                p.longitude = readLenient(c.left(comma));
                // "2.35,48.85,0" leaves "48.85,0" here and the next comma cuts off the altitude.
                // In "2.35,48.85 2.36,48.86" that comma belongs to the second point, so "48.85
                // 2.36" remains and the blank ends it.
                QString rest = c.mid(comma + 1, 20);
                const qsizetype next = rest.indexOf(u',');
                if (next >= 0) rest = rest.left(next);
                // A blank separates the next point of a line or polygon: the first point counts.
                rest = rest.trimmed();
                const auto blank = std::find_if(rest.cbegin(), rest.cend(), [](QChar ch) { return ch.isSpace(); });
                if (blank != rest.cend() && blank != rest.cbegin()) rest = rest.left(blank - rest.cbegin());
                p.latitude = readLenient(rest);
            }
        }
        // The finite tests are needed beside the ranges, because a comparison with NaN is false
        // and would let the place through.
        if (!std::isfinite(p.latitude) || !std::isfinite(p.longitude) || std::abs(p.latitude) > 90 ||
            std::abs(p.longitude) > 180) {
            ++out.unreadable;
            continue;
        }
        out.places << p;
    }
    return out;
}

TReadResult ImportKMZ(const QString& fileName) {
    TReadResult out;
    QString text;
    if (fileName.toUpper().contains(QLatin1String(".KMZ"))) {
        try {
            const auto zip = kv::office::OfficePackage::open(fileName);
            QString member;
            for (const QString& m : zip->members())
                if (m.endsWith(QLatin1String(".kml"), Qt::CaseInsensitive)) {
                    member = m;
                    break;
                }
            if (member.isEmpty()) {
                out.error = fileName + QStringLiteral(" holds no KML document");
                return out;
            }
            // The archive read is given the same size limit as a plain file.
            text = decodeText(zip->read(member, kMaxPlacesFile));
        } catch (const std::exception& e) {
            out.error = QStringLiteral("Cannot read ") + fileName + QStringLiteral(": ") + QString::fromUtf8(e.what());
            return out;
        }
    } else if (!readFileText(fileName, text, out.error)) {
        return out;
    }
    return ReadKmlText(text);
}

TReadResult ReadGpxText(const QString& text) {
    TReadResult out;
    const QString open = QStringLiteral("<wpt"), close = QStringLiteral("</wpt>");
    auto attribute = [](const QString& tag, const char* name) {
        const QString key = QString::fromLatin1(name) + QStringLiteral("=\"");
        qsizetype at = 0;
        while ((at = tag.indexOf(key, at, Qt::CaseInsensitive)) >= 0) {
            // The key must start the tag or follow a blank, so lat=" inside a longer attribute
            // name does not count.
            if (at == 0 || tag[at - 1].isSpace()) break;
            at += key.size();
        }
        if (at < 0) return kNoCoordinate;
        const qsizetype from = at + key.size();
        const qsizetype to = tag.indexOf(u'"', from);
        if (to < 0) return kNoCoordinate;
        const QString value = tag.mid(from, to - from);
        // A "<" in the value means that the closing quote was missing and the text ran on into
        // other markup.
        return value.contains(u'<') ? kNoCoordinate : readLenient(value);
    };
    for (qsizetype from = 0;;) {
        qsizetype start = text.indexOf(open, from, Qt::CaseInsensitive);
        // Steps over longer tag names that merely begin with "<wpt"; a blank or ">" has to follow.
        while (start >= 0 && start + open.size() < text.size() && !text[start + open.size()].isSpace() &&
               text[start + open.size()] != u'>')
            start = text.indexOf(open, start + 1, Qt::CaseInsensitive);
        if (start < 0) break;
        const qsizetype end = text.indexOf(close, start, Qt::CaseInsensitive);
        if (end < 0) break;
        const QString section = text.mid(start, end - start);
        from = end + close.size();
        // The attributes are looked up in the start tag alone, so those of nested elements are not
        // mistaken for the waypoint's.
        const QString tag = section.left(section.indexOf(u'>'));
        TPlace p{QString(), attribute(tag, "lat"), attribute(tag, "lon")};
        QString name;
        if (elementText(section, QStringLiteral("name"), name)) p.name = KMisc::HtmlDecode(name).trimmed();
        if (!std::isfinite(p.latitude) || !std::isfinite(p.longitude) || std::abs(p.latitude) > 90 ||
            std::abs(p.longitude) > 180) {
            ++out.unreadable;
            continue;
        }
        out.places << p;
    }
    return out;
}

TReadResult ImportGPX(const QString& fileName) {
    TReadResult out;
    QString text;
    if (!readFileText(fileName, text, out.error)) return out;
    return ReadGpxText(text);
}

QString GetGISDesc(const QString& templ, const QStringList& header, const QStringList& row) {
    QString s = templ;
    bool replaced = false;
    for (int c = 0; c < header.size(); ++c) {
        const QString key = u'{' + header[c] + u'}';
        if (s.contains(key, Qt::CaseInsensitive)) {
            // A row shorter than the header supplies an empty text, which still counts as a
            // replacement.
            s.replace(key, row.value(c), Qt::CaseInsensitive);
            replaced = true;
        }
    }
    return replaced ? s : QStringLiteral("<none>");
}

bool AppendToList(const QString& fileName, const QStringList& lines, QString& error) {
    QStringList list;
    if (QFile::exists(fileName)) KMisc::RobustLoadFromFile(list, fileName);
    list.removeAll(QString());
    list << lines;
    // QString's own order goes by character code, so "Zug" sorts before "aachen". Duplicates are
    // kept.
    std::sort(list.begin(), list.end());
    // QSaveFile writes to a temporary file and replaces the list on commit, so a failed write
    // leaves the old list in place.
    QSaveFile out(fileName);
    const QByteArray bytes = "\xEF\xBB\xBF" + (list.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        error = QStringLiteral("Cannot write ") + fileName + QStringLiteral(": ") + out.errorString();
        return false;
    }
    return true;
}

}  // namespace GeoImport
