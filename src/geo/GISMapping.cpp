/*
 * Turns analysis hits into the two byte texts a map viewer reads, a tab-separated table and an INI
 * file, and finds the map files and variables to go with them. For a hit list, DropColumns trims
 * the source and TableText writes it, while SetHitListFields puts equally cleaned names into the
 * settings. For links, SetLinkFields and LinkTableText both ask EmptyColumns which columns are
 * blank. IniText comes last, once fields, topics and markers are filled in. The text builders
 * write no files; LinkIconFile, RegisterMapFile and CopyToGISFolder do, and the map lists read the
 * folder again at each call.
 */
#include "geo/GISMapping.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPainter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>

#include "core/fastdb.h"
#include "geo/PlaceMarks.h"
#include "platform/runtime/CodePage.h"

namespace GISMapping {

namespace {

// Only A to Z count, so an accented capital such as É is no letter here: FixFieldName strips it
// from the front of a name and turns it into "_" further on.
bool isUpper(QChar c) { return c >= u'A' && c <= u'Z'; }
bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// Replaces each suffix wherever it stands in the name, in list order. A longer suffix must come
// before its own beginning: with ".tif" first, "a.tiff" would become "a (raster)f".
QString withoutSuffix(QString name, const QStringList& suffixes, const QString& replacement) {
    for (const QString& s : suffixes) name.replace(s, replacement, Qt::CaseInsensitive);
    return name;
}

// The existing files a registration list names, by file name.
QStringList registered(const QString& listFile) {
    QStringList out;
    QFile f(listFile);
    // A list that cannot be opened, as when nothing has been registered yet, simply adds no names.
    if (!f.open(QIODevice::ReadOnly)) return out;
    for (const QString& line : QString::fromUtf8(f.readAll()).split(u'\n')) {
        // Trimming also takes off the CR left over when CR LF text is split at the line feed; with
        // it the path would not be found.
        const QString path = line.trimmed();
        if (!path.isEmpty() && QFileInfo::exists(path)) out << QFileInfo(path).fileName();
    }
    return out;
}

}  // namespace

// The comparison is exact, so the word must already be in capitals, as FixFieldName passes it. The
// set is built on the first call and kept for later ones.
bool IsSqlKeyword(const QString& word) {
    static const QSet<QString> kKeywords = [] {
        const char* words[] = {
            "ABORT", "ACTION", "ADD", "AFTER", "ALL", "ALTER", "ALWAYS", "ANALYZE", "AND", "AS", "ASC", "ATTACH",
            "AUTOINCREMENT", "BEFORE", "BEGIN", "BETWEEN", "BY", "CASCADE", "CASE", "CAST", "CHECK", "COLLATE", "COLUMN",
            "COMMIT", "CONFLICT", "CONSTRAINT", "CREATE", "CROSS", "CURRENT", "CURRENT_DATE", "CURRENT_TIME",
            "CURRENT_TIMESTAMP", "DATABASE", "DEFAULT", "DEFERRABLE", "DEFERRED", "DELETE", "DESC", "DETACH", "DISTINCT",
            "DO", "DROP", "EACH", "ELSE", "END", "ESCAPE", "EXCEPT", "EXCLUDE", "EXCLUSIVE", "EXISTS", "EXPLAIN", "FAIL",
            "FILTER", "FIRST", "FOLLOWING", "FOR", "FOREIGN", "FROM", "FULL", "GENERATED", "GLOB", "GROUP", "GROUPS",
            "HAVING", "IF", "IGNORE", "IMMEDIATE", "IN", "INDEX", "INDEXED", "INITIALLY", "INNER", "INSERT", "INSTEAD",
            "INTERSECT", "INTO", "IS", "ISNULL", "JOIN", "KEY", "LAST", "LEFT", "LIKE", "LIMIT", "MATCH", "MATERIALIZED",
            "NATURAL", "NO", "NOT", "NOTHING", "NOTNULL", "NULL", "NULLS", "OF", "OFFSET", "ON", "OR", "ORDER", "OTHERS",
            "OUTER", "OVER", "PARTITION", "PLAN", "PRAGMA", "PRECEDING", "PRIMARY", "QUERY", "RAISE", "RANGE",
            "RECURSIVE", "REFERENCES", "REGEXP", "REINDEX", "RELEASE", "RENAME", "REPLACE", "RESTRICT", "RETURNING",
            "RIGHT", "ROLLBACK", "ROW", "ROWS", "SAVEPOINT", "SELECT", "SET", "TABLE", "TEMP", "TEMPORARY", "THEN",
            "TIES", "TO", "TRANSACTION", "TRIGGER", "UNBOUNDED", "UNION", "UNIQUE", "UPDATE", "USING", "VACUUM",
            "VALUES", "VIEW", "VIRTUAL", "WHEN", "WHERE", "WINDOW", "WITH", "WITHOUT"};
        QSet<QString> set;
        for (const char* w : words) set.insert(QString::fromLatin1(w));
        return set;
    }();
    return kKeywords.contains(word);
}

// For example, "2nd date!" loses its leading digit, becomes "ND_DATE_" and ends as "ND_DATE",
// while "Order" becomes "ORDER_" because ORDER is a keyword.
QString FixFieldName(const QString& text) {
    if (text.isEmpty()) return QStringLiteral("VAR1");
    QString s = text.toUpper();
    while (s.size() >= 2 && !isUpper(s[0])) s.remove(0, 1);
    for (qsizetype i = 1; i < s.size(); ++i)
        if (!isDigit(s[i]) && !isUpper(s[i]) && s[i] != u'_') s[i] = u'_';
    // One pass turns each pair of underscores into one, so the second pass is needed to bring runs
    // of three or four down to a single one.
    for (int pass = 0; pass < 2; ++pass) s.replace(QStringLiteral("__"), QStringLiteral("_"));
    // The cut comes before the underscore and keyword steps because it can create work for them:
    // "AGE_GROUP_2" is cut to "AGE_GROUP_" and then loses its last character.
    s = s.left(10);
    if (s.endsWith(u'_')) s.chop(1);
    if (IsSqlKeyword(s)) s += u'_';
    return s;
}

// A name such as "WGS 84 (EPSG:4326)" first gives "4326)", which the bracket test shortens to
// "4326". A name without a colon gives an empty code.
QString ProjectionCode(const QString& projectionName) {
    const int colon = int(projectionName.indexOf(u':'));
    if (colon < 0) return {};
    QString code = projectionName.mid(colon + 1, 8);
    const int close = int(code.indexOf(u')'));
    if (close >= 0) code.truncate(close);
    return code;
}

QByteArray IniText(const IniSettings& s) {
    const QString sep(kUnitSep);
    QStringList lines{QStringLiteral("[MAPPING]"), QStringLiteral("PUBLIC FILE NAME=") + s.publicFileName,
                      QStringLiteral("TOPICS=") + s.topics.join(sep)};
    QStringList dates = s.dates;
    // Link maps are placed by latitude and longitude, so the value 1 is fixed here and
    // s.coordinates is not read. The topic field also comes before the case field in this mode,
    // the reverse of the others.
    if (s.mode == smLinks) {
        lines << QStringLiteral("COORDINATES=1") << QStringLiteral("COORDINATE FIELDS=") + s.coordinateFields.join(sep)
              << QStringLiteral("TOPIC FIELD=") + s.topicField << QStringLiteral("CASE FIELD=") + s.caseField;
    } else {
        lines << QStringLiteral("COORDINATES=") + QString::number(s.coordinates)
              << QStringLiteral("COORDINATE FIELDS=") + s.coordinateFields.join(sep)
              << QStringLiteral("CASE FIELD=") + s.caseField << QStringLiteral("TOPIC FIELD=") + s.topicField;
        if (s.mode == smCodingFrequency) lines << QStringLiteral("FIELD NAMES=") + s.fieldNames.join(sep);
    }
    // An optional setting that is unset gets no line at all. "None", the first entry of the base
    // map and shapefile lists, counts as unset too.
    if (!s.projection.isEmpty()) lines << QStringLiteral("PROJECTION=") + ProjectionCode(s.projection);
    if (!dates.isEmpty()) lines << QStringLiteral("DATES=") + dates.join(sep);
    if (!s.baseMap.isEmpty() && s.baseMap != u"None") lines << QStringLiteral("BASE MAP=") + s.baseMap;
    if (!s.vectorFile.isEmpty() && s.vectorFile != u"None") lines << QStringLiteral("VECTOR FILE=") + s.vectorFile;
    lines << QStringLiteral("PLOT POINT=") + s.topics.join(sep) << QString() << QStringLiteral("[MARKERS]");
    // Markers belong to topics by position. With fewer markers than topics, value(i) gives empty
    // text and the topic still gets its line.
    for (int i = 0; i < s.topics.size(); ++i) lines << s.topics[i] + u'=' + s.markers.value(i);
    if (s.mode == smLinks) lines << QString() << QStringLiteral("[POINT MARKERS]") << s.pointMarkers;
    return kv::rt::StringToAnsi(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
}

// Quotes inside a quoted cell are doubled: say "hi" becomes "say ""hi""". An empty cell comes back
// as it is, without quotes.
QString TableCell(const QString& cell) {
    bool quote = false;
    for (QChar c : cell)
        if (c.unicode() <= 32 || c == u'"') {
            quote = true;
            break;
        }
    if (!quote) return cell;
    QString q = cell;
    q.replace(u'"', QStringLiteral("\"\""));
    return u'"' + q + u'"';
}

// All rows are walked once per topic, so the output is grouped by topic, and a row whose code cell
// contains two of the topics is written under both.
QByteArray TableText(const TableSource& source, const QStringList& topics, bool aggregate) {
    QStringList header;
    for (const QString& h : source.header) header << FixFieldName(h);
    QVector<QStringList> lines;
    for (const QString& topic : topics) {
        // Starting afresh for each topic keeps texts of different topics from being joined. An
        // index is kept rather than a reference because appending to lines may move its elements.
        int lastLine = -1;
        QString lastCase;
        for (const QStringList& row : source.rows) {
            if (!row.value(source.codeColumn).contains(topic)) continue;
            const QString caseText = row.value(source.caseColumn);
            // Only matches that follow each other are joined: cases A, A, B, A give three lines,
            // the last A on its own, so rows should arrive grouped by case. The joined line keeps
            // the other cells of its first row.
            if (aggregate && lastLine >= 0 && caseText == lastCase && source.textColumn >= 0) {
                QStringList& line = lines[lastLine];
                line[source.textColumn] += QStringLiteral(" [...] ") + row.value(source.textColumn);
                continue;
            }
            // The padding below gives short rows the header's width, so the text cell exists when
            // a later row of the same case is added to it.
            QStringList line = row;
            while (line.size() < source.header.size()) line << QString();
            lines << line;
            lastLine = int(lines.size() - 1);
            lastCase = caseText;
        }
    }
    QString out = header.join(u'\t') + QStringLiteral("\r\n");
    for (const QStringList& line : lines) {
        QStringList cells;
        for (const QString& c : line) cells << TableCell(c);
        out += cells.join(u'\t') + QStringLiteral("\r\n");
    }
    return kv::rt::StringToAnsi(out);
}

// Titles are compared exactly, so the header must not have gone through FixFieldName yet. Each
// call takes off one more first column, so call it once per source. The code, case and text column
// numbers are not shifted here; TableText needs them to fit the table as it is after the drop.
void DropColumns(TableSource& source, bool coderName, bool codingDate) {
    auto drop = [&](int c) {
        // A title that is not in the header gives -1, and there is nothing to remove.
        if (c < 0) return;
        source.header.removeAt(c);
        for (QStringList& row : source.rows)
            if (c < row.size()) row.removeAt(c);
    };
    // Positions shift with each removal, so every title is looked up just before its own drop, and
    // the key column goes last.
    if (!codingDate) drop(int(source.header.indexOf(QStringLiteral("Date"))));
    if (!coderName) drop(int(source.header.indexOf(QStringLiteral("Coder"))));
    drop(0);
}

// Positions count the key column, so pass the header as it was before DropColumns. The names get
// the same cleaning TableText gives its header, which lets the settings match the table; a missing
// column becomes "VAR1".
void SetHitListFields(IniSettings& s, const QStringList& hitHeader) {
    s.caseField = FixFieldName(hitHeader.value(1));
    s.topicField = FixFieldName(hitHeader.value(4));
    s.fieldNames.clear();
    for (int c : {1, 2, 4, 5}) s.fieldNames << FixFieldName(hitHeader.value(c));
}

namespace {

// Row r belongs to hit r; LinkTableText relies on this when it reads both lists with one index.
QVector<QStringList> linkRows(const QVector<LinkRetrievalFrm::LinkHit>& hits, const LinkRetrievalFrm::GridLayout& layout,
                              const kv::rt::TFormatSettings& fs) {
    QVector<QStringList> rows;
    for (const LinkRetrievalFrm::LinkHit& h : hits) rows << LinkRetrievalFrm::GridCells(h, layout, fs);
    return rows;
}

QString capitals(const QString& s) { return s.toUpper(); }

}  // namespace

QStringList LinkTopics(const QVector<LinkRetrievalFrm::LinkHit>& hits) {
    QStringList out;
    for (const LinkRetrievalFrm::LinkHit& h : hits)
        if (!out.contains(h.code)) out << h.code;
    out.sort();
    return out;
}

void SetLinkFields(IniSettings& s, const QVector<LinkRetrievalFrm::LinkHit>& hits, const LinkRetrievalFrm::GridLayout& layout) {
    using namespace LinkRetrievalFrm;
    const QStringList header = layout.headers();
    s.coordinates = 1;
    s.coordinateFields = {capitals(header.value(kColLatitude)), capitals(header.value(kColLongitude))};
    s.topicField = capitals(header.value(kColCode));
    s.caseField = capitals(header.value(kColCase));
    // The date format only shapes the cell texts; what counts here is which columns have no text
    // at all.
    const QVector<int> hidden = EmptyColumns(linkRows(hits, layout, kv::rt::SystemFormatSettings()));
    s.dates.clear();
    // The end date is considered only when the start date column has content, so the list holds
    // nothing, the start alone, or start and end in that order.
    if (!hidden.contains(kColDate)) {
        s.dates << capitals(header.value(kColDate));
        if (!hidden.contains(kColToDate)) s.dates << capitals(header.value(kColToDate));
    }
}

QByteArray LinkTableText(const QVector<LinkRetrievalFrm::LinkHit>& hits, const LinkRetrievalFrm::GridLayout& layout,
                         const kv::rt::TFormatSettings& fs) {
    using namespace LinkRetrievalFrm;
    const QVector<QStringList> rows = linkRows(hits, layout, fs);
    // Blank columns are judged on the grid's texts, before the conversion below, so a column stays
    // in the table even if some of its cells cannot be converted and end up empty.
    const QVector<int> hidden = EmptyColumns(rows);
    const QStringList header = layout.headers();
    QVector<int> shown;
    for (int c = 1; c < header.size(); ++c)
        if (!hidden.contains(c)) shown << c;
    auto flat = [](QString cell) {
        // CR LF must be replaced before the single characters, or one line break would leave two
        // marks.
        for (const char* brk : {"\r\n", "\r", "\n", "\t"}) cell.replace(QString::fromLatin1(brk), QString(QChar(0x2020)));
        return cell;
    };
    // QString::number ignores the locale, so the decimal sign is a point everywhere; fifteen
    // significant digits keep coordinates and the day fraction of dates precise.
    auto number = [](double v) { return QString::number(v, 'g', 15); };
    QStringList lines;
    {
        QStringList cells;
        for (int c : shown) cells << flat(fastdb::FixFieldName(header[c]));
        lines << cells.join(u'\t');
    }
    for (int r = 0; r < rows.size(); ++r) {
        const ParsedLink p = hits[r].parsed();
        QStringList cells;
        for (int c : shown) {
            QString cell = rows[r].value(c);
            if (c == kColLatitude || c == kColLongitude) {
                const std::optional<double> v = c == kColLatitude ? p.latitude() : p.longitude();
                // A link without a usable coordinate gets an empty cell, not 0, which would be a
                // real place on the map.
                cell = v ? number(*v) : QString();
            } else if (c == kColDate || c == kColToDate) {
                const std::optional<kv::rt::TDateTime> d = c == kColDate ? p.start() : p.end();
                // A date is written only where the grid shows one as well, so the table holds no
                // date the user could not see.
                cell = d && !cell.isEmpty() ? number(double(*d)) : QString();
            }
            cells << flat(cell);
        }
        lines << cells.join(u'\t');
    }
    return kv::rt::StringToAnsi(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
}

QString LinkIconFile(const QString& iconName, const QString& iconReference, const QString& placemarkFolder,
                     const QString& workFolder) {
    if (iconName.isEmpty()) return {};
    const QDir marks(placemarkFolder);
    // An empty folder name is not searched, because QDir would take it for the current directory.
    if (!placemarkFolder.isEmpty()) {
        if (QFileInfo(marks.filePath(iconName)).isFile()) return iconName;
        if (QFileInfo(marks.filePath(iconName + QStringLiteral(".png"))).isFile()) return iconName + QStringLiteral(".png");
    }
    const ChoosePlaceMarks::MarkPicture mark = ChoosePlaceMarks::GetplaceMarkIcon(iconReference, placemarkFolder, 32);
    if (mark.image.isNull()) return {};
    // The viewer's transparent colour fills the margin around the icon.
    const QColor transparent(0x80, 0x80, 0x00);
    // 38 is the 32 pixels asked for plus a margin of 3 on each side, which is why the icon is
    // drawn at 3, 3.
    QImage bitmap(38, 38, QImage::Format_RGB32);
    bitmap.fill(transparent);
    {
        QPainter p(&bitmap);
        p.drawImage(3, 3, mark.image);
    }
    // The bitmap has no alpha channel and marks its background by colour alone. The PNG copy gets
    // real transparency instead, by clearing every pixel of exactly that colour, inside the icon
    // as well.
    QImage png = bitmap.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < png.height(); ++y)
        for (int x = 0; x < png.width(); ++x)
            if (png.pixelColor(x, y) == transparent) png.setPixelColor(x, y, Qt::transparent);
    const QDir work(workFolder);
    const QString pngName = iconName + QStringLiteral(".png");
    // Both pictures must be written for the icon to count. An empty result makes PointMarkerLines
    // leave the row out.
    if (!bitmap.save(work.filePath(iconName + QStringLiteral(".bmp")), "BMP") || !png.save(work.filePath(pngName), "PNG"))
        return {};
    return pngName;
}

QStringList PointMarkerLines(const QStringList& codes, const QStringList& iconFiles, const QString& size) {
    QStringList out;
    QHash<QString, int> seen;
    const QString sep(kUnitSep);
    for (int n = 0; n < codes.size(); ++n) {
        // The count goes up before the icon test, so rows without an icon are counted too. Codes
        // A, B, A with icons for the last two rows give Line#2 with B and 1, and Line#3 with A and
        // 2.
        const int count = ++seen[codes[n]];
        if (iconFiles.value(n).isEmpty()) continue;
        out << QStringLiteral("Line#%1=").arg(n + 1) + codes[n] + sep + QString::number(count) + sep + iconFiles[n] + sep + size;
    }
    return out;
}

QStringList GenerateMarkers(int n, const MarkerSettings& settings) {
    QStringList out;
    int colors = int(settings.palette.size());
    // There are seven symbols, so with a colour count divisible by seven the joint cycle would
    // repeat early: 14 colours give only 14 different pairs, 13 give 91. One colour, the last of
    // the palette, is given up for this in every order.
    if (colors > 0 && colors % 7 == 0) --colors;
    // An empty palette gives no markers, and this return also keeps the divisions below from
    // dividing by zero.
    if (colors <= 0) return out;
    for (int k = 0; k < n; ++k) {
        int symbol = 0, color = 0;
        // With 16 colours, topic 20 (counted from 0) gets symbol 6 and colour 4 by default, symbol
        // 6 and colour 2 in order 2, and symbol 1 and colour 4 in order 3.
        switch (settings.order) {
            case 2: symbol = k % 7, color = (k / 7) % colors; break;
            case 3: symbol = (k / colors) % 7, color = k % colors; break;
            default: symbol = k % 7, color = k % colors; break;
        }
        const quint32 fill = settings.palette[size_t(color)];
        quint32 outlineColor = settings.outlineColor;
        bool outline = settings.outline;
        // White without an outline would not show on a light map.
        if (fill == 0xFFFFFF && !outline) {
            outlineColor = 0xC0C0C0;
            outline = true;
        }
        out << QStringList{QString::number(symbol), QString::number(fill), QString::number(settings.size),
                           QString::number(outlineColor), outline ? QStringLiteral("1") : QStringLiteral("0")}
                   .join(u'\t');
    }
    return out;
}

QStringList BaseMapList(const QString& gisFolder) {
    QStringList out{QStringLiteral("None")};
    const QDir dir(gisFolder);
    QStringList files = dir.entryList({QStringLiteral("*.ttkwp")}, QDir::Files);
    // The mask "*.tif*" also brings in names such as "a.tifw"; the renaming turns that into "a
    // (raster)w", which the ")w" test then drops.
    for (const char* mask : {"*.tif*", "*.png", "*.jpg", "*.bmp"})
        files << dir.entryList({QString::fromLatin1(mask)}, QDir::Files);
    files << registered(dir.filePath(QStringLiteral("rasters.lst")));
    for (QString name : files) {
        name.replace(QStringLiteral(".ttkwp"), QStringLiteral(" (online)"), Qt::CaseInsensitive);
        name = withoutSuffix(name, {QStringLiteral(".tiff"), QStringLiteral(".tif"), QStringLiteral(".png"),
                                    QStringLiteral(".jpg"), QStringLiteral(".bmp")},
                             QStringLiteral(" (raster)"));
        // World files ("x.tfw" turned "x (raster)w") are not maps.
        if (!name.contains(QStringLiteral(")w"))) out << name;
    }
    out << QStringLiteral("Other...");
    return out;
}

QStringList ShapefileList(const QString& gisFolder) {
    QStringList out{QStringLiteral("None")};
    const QDir dir(gisFolder);
    QStringList files = dir.entryList({QStringLiteral("*.shp")}, QDir::Files);
    files << registered(dir.filePath(QStringLiteral("vectors.lst")));
    for (QString name : files) out << name.remove(QStringLiteral(".shp"), Qt::CaseInsensitive);
    out << QStringLiteral("Other...");
    return out;
}

QString WorldFileOf(const QString& raster) {
    const QFileInfo info(raster);
    const QString ext = info.suffix();
    // The first candidate that exists wins: for "map.tif" these are "map.tifw", "map.tif.tfw" and
    // "map.tif.wld". An extension under three letters has no third letter to use, so the middle
    // form is left out.
    QStringList candidates{raster + u'w'};
    if (ext.size() >= 3) candidates << raster + u'.' + ext[0] + ext[2] + u'w';
    candidates << raster + QStringLiteral(".wld");
    for (const QString& c : candidates)
        if (QFileInfo(c).isFile()) return c;
    return {};
}

bool RegisterMapFile(const QString& listFile, const QString& path, QString& error) {
    QStringList kept;
    QFile in(listFile);
    // A list that cannot be opened counts as empty, so the first registration creates it.
    if (in.open(QIODevice::ReadOnly)) {
        for (const QString& line : QString::fromUtf8(in.readAll()).split(u'\n')) {
            const QString entry = line.trimmed();
            if (entry.isEmpty() || !QFileInfo(entry).isFile()) continue;
            // Folders are ignored in this comparison because the map lists show bare file names:
            // two entries called "town.shp" could not be told apart, so the newer one replaces the
            // older.
            if (QFileInfo(entry).fileName().compare(QFileInfo(path).fileName(), Qt::CaseInsensitive) == 0) continue;
            kept << entry;
        }
    }
    kept << QFileInfo(path).absoluteFilePath();
    // QSaveFile writes to a temporary file and replaces the list only at commit, so a failed write
    // leaves the old list as it was.
    QSaveFile out(listFile);
    const QByteArray bytes = (kept.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        error = QStringLiteral("Cannot write ") + listFile + QStringLiteral(": ") + out.errorString();
        return false;
    }
    return true;
}

bool CopyToGISFolder(const QString& file, const QString& gisFolder, QString& error) {
    const QFileInfo info(file);
    QStringList parts{info.absoluteFilePath()};
    if (info.suffix().compare(QLatin1String("shp"), Qt::CaseInsensitive) == 0) {
        // Only the last extension is taken off, so "a.b.shp" looks for "a.b.dbf". Extensions are
        // tried in small and capital letters because some file systems tell them apart.
        const QString base = info.absolutePath() + u'/' + info.completeBaseName();
        for (const char* ext : {"shx", "dbf", "prj", "cpg", "sbn", "sbx", "qix", "shp.xml"})
            for (const QString& e : {QString::fromLatin1(ext), QString::fromLatin1(ext).toUpper()})
                if (QFileInfo(base + u'.' + e).isFile() && !parts.contains(base + u'.' + e)) parts << base + u'.' + e;
    } else {
        const QString ext = info.suffix();
        // Every world file found goes along, whereas WorldFileOf stops at the first.
        QStringList worlds{file + u'w', file + QStringLiteral(".wld")};
        if (ext.size() >= 3) worlds << file + u'.' + ext[0] + ext[2] + u'w';
        for (const QString& w : worlds)
            if (QFileInfo(w).isFile()) parts << QFileInfo(w).absoluteFilePath();
    }
    QDir().mkpath(gisFolder);
    QStringList copied;
    for (const QString& p : parts) {
        const QString target = QDir(gisFolder).filePath(QFileInfo(p).fileName());
        // A file already in the target folder is left alone and kept out of copied; otherwise the
        // clean-up after a later failure would delete the original.
        if (QFileInfo(target).absoluteFilePath() == QFileInfo(p).absoluteFilePath()) continue;
        // QFile::copy does not overwrite, so a partial file left by an interrupted copy has to go
        // first.
        QFile::remove(target + QStringLiteral(".part"));
        // The data is copied under a temporary name, so an unfinished copy does not stand under
        // the final one. QFile::rename does not overwrite either, which is why an existing target
        // is removed just before it.
        if (!QFile::copy(p, target + QStringLiteral(".part")) ||
            (QFile::exists(target) && !QFile::remove(target)) || !QFile::rename(target + QStringLiteral(".part"), target)) {
            QFile::remove(target + QStringLiteral(".part"));
            for (const QString& c : copied) QFile::remove(c);
            error = QStringLiteral("Cannot copy ") + p + QStringLiteral(" to ") + gisFolder;
            return false;
        }
        copied << target;
    }
    return true;
}

QString ChooseCoordinateVariable(const QStringList& floatVariables, const QString& stored, const QString& defaultName) {
    // The result is spelled as in the list, even if the stored name differs in case. Escaping
    // makes the name match literally, and this kind of indexOf matches whole entries, so after the
    // contains test a position is always found.
    if (!stored.isEmpty() && floatVariables.contains(stored, Qt::CaseInsensitive))
        return floatVariables[floatVariables.indexOf(QRegularExpression(QRegularExpression::escape(stored),
                                                                        QRegularExpression::CaseInsensitiveOption))];
    for (const QString& v : floatVariables)
        if (v.compare(defaultName, Qt::CaseInsensitive) == 0) return v;
    return QStringLiteral("<none>");
}

}  // namespace GISMapping
