#pragma once

// Location lists made from elsewhere: a gazetteer of the cities of a country or region built from
// the geocoding service's rows, and the placemarks of KML or KMZ files or the waypoints of GPX
// files read as rows of a name and its coordinates.

#include <QString>
#include <QStringList>
#include <QVector>

namespace GeoImport {

// Lower case, then upper case for the first letter and every letter after a character that is
// neither a letter nor a digit.
QString Titlecase(const QString& text);
// A city name as listed: cut before its first ",", then "(", then "/", trimmed, title-cased.
QString DisplayName(const QString& cityName);
// Whether a region row (field 6 its identifier) is offered: identifiers below 20,000,000; a
// missing one counts as -1.
bool RegionOffered(const QStringList& regionFields);

// The entries of a gazetteer: per city row (name, latitude, longitude, region code) in the order
// received, "display name, region" TAB latitude TAB longitude TAB, where the region is field 1
// of the last region row whose field 7 is the city's region code. A row with the display name and
// region code of the row before it whose latitude differs by at most 0.1 is left out.
QStringList GazetteerEntries(const QVector<QStringList>& cityRows, const QVector<QStringList>& regionRows);
// The list's file name: folder, country, " - " region (unless all regions), " - ", the language
// codes joined by blanks, ".locx".
QString GazetteerFileName(const QString& folder, const QString& country, const QString& region,
                          const QStringList& languages);

// A placemark or waypoint read from a file. Coordinates that could not be read are NaN.
struct TPlace {
    QString name;
    double latitude, longitude;
};
struct TReadResult {
    QVector<TPlace> places;
    int unreadable = 0;  // placemarks or waypoints without coordinates, left out
    QString error;       // the file could not be read: nothing else holds
};
// KML text, or a KMZ archive's first ".kml" member when the name contains ".KMZ".
TReadResult ImportKMZ(const QString& fileName);
TReadResult ReadKmlText(const QString& text);
TReadResult ImportGPX(const QString& fileName);
TReadResult ReadGpxText(const QString& text);

// The label of a row: the template with every "{header}" (any case) replaced by the row's cell of
// that column; "<none>" when nothing was replaced.
QString GetGISDesc(const QString& templ, const QStringList& header, const QStringList& row);

// Adds lines to a ".loc" list (read in whatever encoding it has), sorted, written as UTF-8 with a
// byte-order mark; false with the reason when it cannot be written.
bool AppendToList(const QString& fileName, const QStringList& lines, QString& error);

}  // namespace GeoImport
