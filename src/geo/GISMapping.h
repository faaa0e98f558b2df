#pragma once

// The hand-over of an analysis to the map viewer without the mapping dialog: the data table
// "GISTemp.tab" and the settings file "GISTemp.ini" written into the temporary folder, the field
// names the table's header carries, the markers generated for the topics, and the base maps,
// shapefiles and coordinate variables the map-services folder and the project offer.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <vector>

#include "geo/LinkRetrieval.h"
#include "platform/runtime/FormatSettings.h"

namespace GISMapping {

inline constexpr QChar kUnitSep{0x1F};

// Source modes: who opened the dialog.
enum TSourceMode { smCodingRetrieval = 1, smCodingFrequency = 2, smCodingByVariable = 3, smLinks = 4 };

// A column title as a field name of the viewer's table: capitals, letters, digits and "_", at most
// 10 characters, "_" added to an SQL keyword; "VAR1" for an empty title.
QString FixFieldName(const QString& text);
bool IsSqlKeyword(const QString& word);

// The projection's code: the 8 characters after the first ":" of its name, cut before a ")".
QString ProjectionCode(const QString& projectionName);

struct IniSettings {
    int mode = smCodingByVariable;
    QString publicFileName;
    QStringList topics;                // checked, in list order
    int coordinates = 0;               // 1 latitude & longitude, 2 projected, 0 none
    QStringList coordinateFields;      // two names, each empty when missing
    QStringList fieldNames;            // mode 2: the fixed names of headers 1, 2, 4 and 5
    QString caseField = QStringLiteral("Case");
    QString topicField = QStringLiteral("Code");
    QString projection;                // the projection's name; empty for none
    QStringList dates;                 // date and date-time variables
    QString baseMap;                   // "None" or empty: no line
    QString vectorFile;                // only when its ".shp" exists
    QStringList markers;               // one per topic
    QStringList pointMarkers;          // link maps: the "Line#" lines of the rows with an icon
};
// "GISTemp.ini": 8-bit text in the ANSI code page, CR LF line ends.
QByteArray IniText(const IniSettings& s);

// Modes 1 to 3: the header (fixed names) and, per topic in order, every row whose code cell
// contains the topic's text; aggregated rows of one case join their text cells with " [...] ".
struct TableSource {
    QStringList header;
    QVector<QStringList> rows;
    int codeColumn = -1;
    int caseColumn = -1;
    int textColumn = -1;
};
QByteArray TableText(const TableSource& source, const QStringList& topics, bool aggregate);
// A cell as the table writes it: quoted when it holds a blank, a control character or a quote.
QString TableCell(const QString& cell);
// Modes 1 to 3: the columns the table leaves out of an analysis's hits: the first (key) column,
// and the coder and date columns unless asked for.
void DropColumns(TableSource& source, bool coderName, bool codingDate);
// Mode 2: the case and topic fields and the field names, from the hit list's header (column 0
// the key, then case, variable, grouping, code, text).
void SetHitListFields(IniSettings& s, const QStringList& hitHeader);

// Link maps (mode 4), from the hits of a link retrieval and its grid's layout.
// The topics: the distinct codes of the hits, sorted.
QStringList LinkTopics(const QVector<LinkRetrievalFrm::LinkHit>& hits);
// The coordinate, topic and case fields and the dates the link grid shows, in capitals.
void SetLinkFields(IniSettings& s, const QVector<LinkRetrievalFrm::LinkHit>& hits,
                   const LinkRetrievalFrm::GridLayout& layout);
// One line per grid row, header first, of every shown column from column 1 on: the header as
// case-table field names, latitude and longitude in decimal degrees, dates as day numbers; line
// breaks (and tabs, which would split a cell) inside a cell become U+2020.
QByteArray LinkTableText(const QVector<LinkRetrievalFrm::LinkHit>& hits, const LinkRetrievalFrm::GridLayout& layout,
                         const kv::rt::TFormatSettings& fs = kv::rt::SystemFormatSettings());
// The icon file a link map's row names: the place-mark folder's file of the icon's name, or that
// name plus ".png"; otherwise the icon of the reference drawn 32 pixels large into a 38 x 38
// picture, written into workFolder as name ".bmp" and name ".png". Empty when the link has no
// icon or it cannot be drawn.
QString LinkIconFile(const QString& iconName, const QString& iconReference, const QString& placemarkFolder,
                     const QString& workFolder);
// "[POINT MARKERS]" lines: row n (from 1) with an icon file gives "Line#n=" code, the number of
// rows up to n with that code, the icon file and the marker size, joined by code 31.
QStringList PointMarkerLines(const QStringList& codes, const QStringList& iconFiles, const QString& size);

// Marker specifications for n topics: symbol, fill, size, outline colour, outline flag, TAB
// separated; colours as Windows colour values (blue in the high byte). order: 1 symbols and
// colours together, 2 symbols first, 3 colours first.
struct MarkerSettings {
    int order = 1;
    std::vector<quint32> palette;  // Windows colour values, in the palette's order
    int size = 8;
    bool outline = false;
    quint32 outlineColor = 0;
};
QStringList GenerateMarkers(int n, const MarkerSettings& settings);

// The base maps of the map-services folder: "None", online services, rasters, the registered
// rasters that still exist, "Other...". Shapefiles likewise.
QStringList BaseMapList(const QString& gisFolder);
QStringList ShapefileList(const QString& gisFolder);

// The georeference file beside a raster: its full name plus "w", plus "." and the first and
// third letters of its extension and "w", or plus ".wld"; empty when none exists.
QString WorldFileOf(const QString& raster);
// Registers a map file kept where it is in a list of the map-services folder ("rasters.lst",
// "vectors.lst"): entries whose file is gone or that name the same file are dropped, the path is
// appended. False with the reason when the list cannot be written.
bool RegisterMapFile(const QString& listFile, const QString& path, QString& error);
// Copies a raster or shapefile with its companions (its world files; a shapefile's index,
// attribute, projection and code-page files) into the map-services folder. The originals stay
// where they are, and nothing else of their folder is touched. False with the reason when a copy
// fails (what was copied is removed again).
bool CopyToGISFolder(const QString& file, const QString& gisFolder, QString& error);

// The coordinate variable of one role: the stored name when it is offered, else the first
// offered default name; "<none>" when neither.
QString ChooseCoordinateVariable(const QStringList& floatVariables, const QString& stored, const QString& defaultName);

}  // namespace GISMapping
