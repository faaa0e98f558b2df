/*
 * Turns a map's settings file and the table beside it into a KML file with a drawn icon for each
 * topic; a separate helper tells whether a program is running. WriteKml drives the work: it reads
 * the settings, then the table whose columns they name, writes the topic styles, and has the rows
 * placed and then written as placemarks. All the writing steps share one XML stream, so the order
 * of the calls is the order of the elements in the file. The result object gathers the counts and
 * the error text along the way.
 */
#include "platform/mapviewer/MapViewer.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QSaveFile>
#include <QXmlStreamWriter>

#include "platform/runtime/CodePage.h"

namespace kv::mapviewer {

namespace {

constexpr QChar kUnitSep(0x1F);

// The lowest byte is red and the third is blue, the reverse of the usual RGB order: 33023 (0x80FF)
// gives red 255, green 128, blue 0.
QColor fromWindows(quint32 value) { return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF)); }

// The table's cell as written: quoted cells lose their quotes and doubled quotes.
QString unquote(const QString& cell) {
    if (cell.size() >= 2 && cell.startsWith(u'"') && cell.endsWith(u'"')) {
        QString s = cell.mid(1, cell.size() - 2);
        s.replace(QStringLiteral("\"\""), QStringLiteral("\""));
        return s;
    }
    return cell;
}

bool readNumber(const QString& text, double& value) {
    bool ok = false;
    value = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok) value = QLocale::c().toDouble(QString(text.trimmed()).replace(u',', u'.'), &ok);
    return ok;
}

// The same rule as the table's header: a title as a field name (capitals, "_", at most 10).
QString fieldKey(const QString& title) {
    // Both sides of a column comparison go through this, so quotes, spaces and case do not matter:
    // "Case Name" becomes CASENAME, and Publication_Year is cut to PUBLICATIO.
    QString s = title.toUpper();
    s.remove(QRegularExpression(QStringLiteral("[^A-Z0-9_]")));
    return s.left(10);
}

}  // namespace

// A process matches by its full executable path, its file name or its short name, ignoring case.
// The exe link of another user's process may not be readable, which leaves the short name; Linux
// cuts that to 15 characters, so a longer name is then not found.
bool processExists(const QString& name) {
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& pid : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        pid.toInt(&numeric);
        if (!numeric) continue;
        const QString exe = QFileInfo(proc.filePath(pid + QStringLiteral("/exe"))).symLinkTarget();
        QFile comm(proc.filePath(pid + QStringLiteral("/comm")));
        QString shortName;
        if (comm.open(QIODevice::ReadOnly)) shortName = QString::fromUtf8(comm.readAll()).trimmed();
        for (const QString& candidate : {exe, QFileInfo(exe).fileName(), shortName})
            if (!candidate.isEmpty() && candidate.compare(name, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

QImage DrawMarker(const QString& marker, const QString& pictureFolder) {
    const QStringList f = marker.split(u'\t');
    // The marker's tab-separated fields are symbol, fill colour, size, outline colour and "1" for
    // an outline. "1", "255", "16", "0", "1" give a 16-pixel red circle with a black edge. Missing
    // fields have defaults too: an empty marker becomes a red square of 4 pixels, since the absent
    // size reads as 0 and is raised to the minimum.
    const int size = std::clamp(f.value(2).toInt(), 4, 64);
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    const QString symbol = f.value(0);
    if (symbol.startsWith(QStringLiteral("8|"))) {
        const QImage picture(QDir(pictureFolder).filePath(symbol.mid(2)));
        // A picture that cannot be loaded gives a fully transparent image of the requested size,
        // not a null one.
        if (picture.isNull()) return image;
        QPainter p(&image);
        p.drawImage(QRect(0, 0, size, size), picture);
        return image;
    }
    bool ok = false;
    const quint32 fillValue = f.value(1).toUInt(&ok);
    const QColor fill = ok ? fromWindows(fillValue) : QColor(Qt::red);
    const quint32 outlineValue = f.value(3).toUInt(&ok);
    const QColor outline = ok ? fromWindows(outlineValue) : QColor(Qt::lightGray);
    const bool withOutline = f.value(4) == u"1";
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(withOutline ? QPen(outline, 1) : Qt::NoPen);
    p.setBrush(fill);
    // The half-pixel inset keeps the one-pixel outline inside the image: at size 16 the shape runs
    // from 0.5 to 15.5.
    const QRectF r(0.5, 0.5, size - 1.0, size - 1.0);
    const double q = size / 4.0;
    QPainterPath path;
    switch (symbol.toInt()) {
        case 1: path.addEllipse(r); break;
        case 2:  // plus sign, arms a quarter of the size wide
            path.addRect(QRectF(r.left(), r.center().y() - q / 2, r.width(), q));
            path.addRect(QRectF(r.center().x() - q / 2, r.top(), q, r.height()));
            path.setFillRule(Qt::WindingFill);
            path = path.simplified();
            break;
        case 3: {  // diagonal cross
            p.setPen(QPen(withOutline ? outline : fill, q + (withOutline ? 2 : 0), Qt::SolidLine, Qt::FlatCap));
            p.drawLine(QPointF(q, q), QPointF(size - q, size - q));
            p.drawLine(QPointF(size - q, q), QPointF(q, size - q));
            p.setPen(QPen(fill, q, Qt::SolidLine, Qt::FlatCap));
            p.drawLine(QPointF(q, q), QPointF(size - q, size - q));
            p.drawLine(QPointF(size - q, q), QPointF(q, size - q));
            return image;
        }
        // Cases 4 to 7 are triangles pointing up, down, left and right; each repeats its first
        // point to close the outline.
        case 4: path.addPolygon(QPolygonF{{r.center().x(), r.top()}, r.bottomRight(), r.bottomLeft(), {r.center().x(), r.top()}}); break;
        case 5: path.addPolygon(QPolygonF{r.topLeft(), r.topRight(), {r.center().x(), r.bottom()}, r.topLeft()}); break;
        case 6: path.addPolygon(QPolygonF{{r.left(), r.center().y()}, r.topRight(), r.bottomRight(), {r.left(), r.center().y()}}); break;
        case 7: path.addPolygon(QPolygonF{r.topLeft(), {r.right(), r.center().y()}, r.bottomLeft(), r.topLeft()}); break;
        default: path.addRect(r); break;
    }
    p.drawPath(path);
    return image;
}

namespace {

// What the map's settings file says: its [MAPPING] keys, its [MARKERS] topic lines and, for link
// maps, the icons of single data rows ([POINT MARKERS]).
struct MapSettings {
    QHash<QString, QString> mapping;
    QHash<QString, QString> markers;
    QHash<int, QString> pointIcons;
};

MapSettings ReadMapSettings(const QByteArray& bytes) {
    MapSettings m;
    QString section;
    for (QString line : kv::rt::AnsiToString(bytes).split(QStringLiteral("\r\n"))) {
        if (line.startsWith(u'[')) {
            section = line;
            continue;
        }
        // Only the first "=" separates, so a value may contain more of them. A key that occurs
        // twice in a section keeps its last value.
        const int eq = int(line.indexOf(u'='));
        if (eq < 0) continue;
        if (section == u"[MAPPING]") m.mapping.insert(line.left(eq), line.mid(eq + 1));
        else if (section == u"[MARKERS]") m.markers.insert(line.left(eq), line.mid(eq + 1));
        else if (section == u"[POINT MARKERS]" && line.startsWith(QStringLiteral("Line#")))
            m.pointIcons.insert(line.mid(5, eq - 5).toInt(), line.mid(eq + 1).split(kUnitSep).value(2));
    }
    return m;
}

void WriteIconStyle(QXmlStreamWriter& x, const QString& id, const QString& href) {
    x.writeStartElement(QStringLiteral("Style"));
    x.writeAttribute(QStringLiteral("id"), id);
    x.writeStartElement(QStringLiteral("IconStyle"));
    x.writeStartElement(QStringLiteral("Icon"));
    x.writeTextElement(QStringLiteral("href"), href);
    x.writeEndElement();
    x.writeEndElement();
    x.writeEndElement();
}

// The map's table: its header, the columns the map reads, and its data rows.
struct MapTable {
    QStringList header;
    QStringList lines;
    // -1 means the column was not found. Reading a cell at -1 yields an empty string, so a table
    // without a case or topic column still works; the coordinates are checked in ReadMapTable.
    int latCol = -1, lonCol = -1, caseCol = -1, topicCol = -1;
};

// The rows placed, gathered per topic: each row's cells followed by its style and coordinates.
struct Placed {
    // Holds indexes into rows, one list per topic in the topics' order. The last two cells of each
    // row are its style reference and its coordinates, which WritePlacemarks reads from the end.
    QVector<QVector<int>> byTopic;
    QVector<QStringList> rows;
};

// The tables of analyses list each topic's rows in turn (a row may come under several topics
// whose text it contains); a link map lists its rows in grid order. A row with no place on the
// globe is skipped and counted; a row with its own icon gets its own style.
Placed PlaceRows(QXmlStreamWriter& x, const MapTable& table, const QStringList& topics,
                 const QHash<int, QString>& pointIcons, const QString& folder, MapResult& result) {
    auto matches = [](const QString& code, const QString& topic) {
        return topic.isEmpty() ? code.isEmpty() : code.contains(topic);
    };
    Placed placed;
    placed.byTopic.resize(topics.size());
    int topic = 0;
    for (int n = 0; n < table.lines.size(); ++n) {
        QStringList cells = table.lines[n].split(u'\t');
        for (QString& c : cells) c = unquote(c);
        const QString code = cells.value(table.topicCol);
        // The search starts at the topic of the row before, runs to the last topic and only then
        // tries the earlier ones, so a row stays with the current topic while its text matches.
        // With topics A, B, C and B current, a row coded C moves on to C, and a following row
        // coded A wraps round to A.
        int t = topic;
        while (t < topics.size() && !matches(code, topics[t])) ++t;
        if (t >= topics.size()) {
            t = 0;
            while (t < topic && !matches(code, topics[t])) ++t;
            // A row that fits no topic is left out without counting as skipped, and the current
            // topic stays.
            if (t >= topic) continue;
        }
        topic = t;
        double lat = 0, lon = 0;
        if (!readNumber(cells.value(table.latCol), lat) || !readNumber(cells.value(table.lonCol), lon) || lat < -90 ||
            lat > 90 || lon < -180 || lon > 180) {
            ++result.skipped;
            continue;
        }
        while (cells.size() < table.header.size()) cells << QString();
        // A row's own icon, when the settings name one that was written beside them.
        const QString icon = pointIcons.value(n + 1);
        // Row numbers start at 1 for the first row after the header and count the rows left out as
        // well, so they agree with the settings' Line# keys. The style goes into the stream at
        // once, ahead of the folders that refer to it.
        if (!icon.isEmpty() && QFileInfo(QDir(folder).filePath(icon)).isFile()) {
            WriteIconStyle(x, QStringLiteral("line%1").arg(n + 1), icon);
            cells << QStringLiteral("#line%1").arg(n + 1);
        } else {
            cells << QStringLiteral("#marker%1").arg(t + 1);
        }
        // KML wants the longitude first: latitude 45.5 and longitude -73.25 become "-73.25,45.5".
        // Short rows were padded to the header's width above, so the two added cells never land
        // under a column title.
        cells << QString::number(lon, 'g', 12) + u',' + QString::number(lat, 'g', 12);
        placed.byTopic[t] << int(placed.rows.size());
        placed.rows << cells;
    }
    return placed;
}

// One folder per topic of its placemarks, each described by the row's other columns.
void WritePlacemarks(QXmlStreamWriter& x, const MapTable& table, const QStringList& topics, const Placed& placed,
                     MapResult& result) {
    for (int t = 0; t < topics.size(); ++t) {
        if (placed.byTopic[t].isEmpty()) continue;
        x.writeStartElement(QStringLiteral("Folder"));
        x.writeTextElement(QStringLiteral("name"), topics[t]);
        for (int r : placed.byTopic[t]) {
            const QStringList& cells = placed.rows[r];
            x.writeStartElement(QStringLiteral("Placemark"));
            // The case cell of a hit list may be padded; the place's name is the case's name.
            x.writeTextElement(QStringLiteral("name"), cells.value(table.caseCol).trimmed());
            // Titles and cells are escaped for HTML here, and the XML writer escapes the whole
            // text again. Both are needed: a viewer undoes the XML layer and then reads HTML, in
            // which a "<" from a cell must still show as text.
            QString description;
            for (int c = 0; c < table.header.size(); ++c)
                if (c != table.caseCol && c != table.latCol && c != table.lonCol)
                    description += QStringLiteral("<b>") + table.header[c].toHtmlEscaped() + QStringLiteral(":</b> ") +
                                   cells.value(c).toHtmlEscaped() + QStringLiteral("<br/>");
            x.writeTextElement(QStringLiteral("description"), description);
            x.writeTextElement(QStringLiteral("styleUrl"), cells[cells.size() - 2]);
            x.writeStartElement(QStringLiteral("Point"));
            x.writeTextElement(QStringLiteral("coordinates"), cells.last());
            x.writeEndElement();
            x.writeEndElement();
            ++result.placemarks;
        }
        x.writeEndElement();
    }
}

// Reads GISTemp.tab beside the settings; an error text when it cannot be read, is empty or has no
// coordinates.
QString ReadMapTable(const QString& folder, const QHash<QString, QString>& mapping, MapTable& table) {
    QFile tab(QDir(folder).filePath(QStringLiteral("GISTemp.tab")));
    if (!tab.open(QIODevice::ReadOnly)) return QStringLiteral("Cannot read ") + tab.fileName();
    table.lines = kv::rt::AnsiToString(tab.readAll()).split(QStringLiteral("\r\n"));
    while (!table.lines.isEmpty() && table.lines.last().isEmpty()) table.lines.removeLast();
    if (table.lines.isEmpty()) return QStringLiteral("The map's table is empty.");
    // Taking the header out leaves the first data row at index 0, which PlaceRows relies on when
    // it numbers the rows.
    table.header = table.lines.takeFirst().split(u'\t');
    auto column = [&](const QString& title) {
        const QString key = fieldKey(title);
        for (int c = 0; c < table.header.size(); ++c)
            if (fieldKey(table.header[c]) == key || fieldKey(table.header[c]) == key + u'_') return c;
        return -1;
    };
    const QStringList coordinates = mapping.value(QStringLiteral("COORDINATE FIELDS")).split(kUnitSep);
    table.latCol = column(coordinates.value(0));
    table.lonCol = column(coordinates.value(1));
    table.caseCol = column(mapping.value(QStringLiteral("CASE FIELD")));
    table.topicCol = column(mapping.value(QStringLiteral("TOPIC FIELD")));
    if (table.latCol < 0 || table.lonCol < 0) return QStringLiteral("The map's table has no coordinates.");
    return QString();
}

}  // namespace

MapResult WriteKml(const QString& iniFile) {
    MapResult result;
    QFile ini(iniFile);
    if (!ini.open(QIODevice::ReadOnly)) {
        result.error = QStringLiteral("Cannot read ") + iniFile;
        return result;
    }
    const MapSettings settings = ReadMapSettings(ini.readAll());
    const QHash<QString, QString>& mapping = settings.mapping;
    if (mapping.value(QStringLiteral("COORDINATES")) != u"1") {
        result.error = QStringLiteral("Only latitudes and longitudes can be shown on the desktop's map.");
        return result;
    }
    // A link map may have links on no coding: their topic is empty.
    QStringList topics = mapping.value(QStringLiteral("TOPICS")).split(kUnitSep);
    // Splitting an empty text still gives one empty entry. It is kept when the TOPICS key exists,
    // as the one topic of uncoded links, and dropped when the key is missing; with no topics
    // PlaceRows places nothing.
    if (topics.size() == 1 && topics[0].isEmpty() && !mapping.contains(QStringLiteral("TOPICS"))) topics.clear();

    const QString folder = QFileInfo(iniFile).absolutePath();
    MapTable table;
    result.error = ReadMapTable(folder, mapping, table);
    if (!result.error.isEmpty()) return result;

    const QString kmlPath = QDir(folder).filePath(QStringLiteral("GISTemp.kml"));
    // The text goes to a temporary file that replaces the KML file only on commit, so a failure on
    // the way leaves an earlier map as it was.
    QSaveFile out(kmlPath);
    if (!out.open(QIODevice::WriteOnly)) {
        result.error = QStringLiteral("Cannot write ") + kmlPath + QStringLiteral(": ") + out.errorString();
        return result;
    }
    QXmlStreamWriter x(&out);
    x.setAutoFormatting(true);
    x.writeStartDocument();
    x.writeStartElement(QStringLiteral("kml"));
    x.writeDefaultNamespace(QStringLiteral("http://www.opengis.net/kml/2.2"));
    x.writeStartElement(QStringLiteral("Document"));
    x.writeTextElement(QStringLiteral("name"), QFileInfo(mapping.value(QStringLiteral("PUBLIC FILE NAME"))).completeBaseName());
    for (int t = 0; t < topics.size(); ++t) {
        const QString icon = QStringLiteral("GISTemp_marker%1.png").arg(t + 1);
        DrawMarker(settings.markers.value(topics[t])).save(QDir(folder).filePath(icon), "PNG");
        WriteIconStyle(x, QStringLiteral("marker%1").arg(t + 1), icon);
    }
    // Must come before WritePlacemarks: it writes the single rows' styles directly under the
    // document and collects what the folders are built from.
    const Placed placed = PlaceRows(x, table, topics, settings.pointIcons, folder, result);
    WritePlacemarks(x, table, topics, placed, result);
    x.writeEndElement();
    x.writeEndElement();
    x.writeEndDocument();
    if (!out.commit()) {
        result.error = QStringLiteral("Cannot write ") + kmlPath;
        return result;
    }
    result.kmlFile = kmlPath;
    return result;
}

}  // namespace kv::mapviewer
