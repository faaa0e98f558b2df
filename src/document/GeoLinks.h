#pragma once

// Geographic and time links without the link dialog: composing their link strings and reading
// them back, the places of KML text (one or several placemarks), the one-placemark KML file that
// opens a geographic link in a map viewer, and the date proposed from a selected text.
//
// A geographic link: "2" RS label US longitude US latitude US start US end US icon RS
// description; a time link: "3" RS label US start US end US icon RS description (RS U+001E, US
// U+001F). Dates are day numbers as decimal text; the icon field is "G", the icon number and,
// for user icons (500 and above), the icon's name.

#include <QString>
#include <QStringList>

#include <optional>

#include "platform/runtime/DateTime.h"

class TDataSet;

namespace HyperlinkFrm {

struct GeoTimeLink {
    QString label;
    QString longitude, latitude;  // as shown
    bool isDate1 = false, isDate2 = false;
    kv::rt::TDateTime date1 = 0, date2 = 0;
    int iconNo = 0;
    QString userIconName;  // empty for built-in icons
    QString description;
};

QString GetGEOLink(const GeoTimeLink& in);
QString GetTimeLink(const GeoTimeLink& in);
// Reads a link string of type "2" or "3" back; other types fill only label and description.
// Coordinates go through the robust number reading and back to text; an icon field that does
// not parse gives icon 0.
GeoTimeLink SetLink(const QString& stamp);

// One place of KML text.
struct Placemark {
    QString name, description;
    QString latitude, longitude;
    // name TAB latitude TAB longitude TAB description: the line the place list keeps.
    QString line() const;
};
// The placemarks of KML text, sorted by their lines. Names and descriptions are HTML-decoded;
// coordinates come from "longitude" and "latitude" elements, else from "coordinates".
QList<Placemark> NewExtractGeoLocation(const QString& fileContent);
// The KML text of a file: a ".kmz" file is a ZIP archive whose first "*.kml" member is read.
// Empty with a message in error when the file cannot be read.
QString ReadKmlFile(const QString& fileName, QString& error);

// Where icons come from: the user's place-mark folder and the built-in icon list ("folder/name"
// entries, index = icon number).
struct IconSource {
    QString userIconFolder;
    QStringList builtIn;
    // The address of the public map-icon set the built-in entries are relative to.
    QString mapIconBase = QStringLiteral("https://maps.example.org/mapfiles/kml/");
};
// The icon's name in KML styles: a user icon's own name (500 and above), else the built-in
// entry after its first "/".
QString KmlIconName(int iconNo, const QString& userIconName, const IconSource& icons);
// The style pair of an icon ("sn_", "sh_" and the style map "msn_"); nothing for icon 0.
QStringList AddIconStyle(int iconNo, const QString& userIconName, const IconSource& icons);
// The lines of the single-link KML file of a geographic link. balloon: the description
// element's content as built (not encoded). Coordinates are written as plain decimals.
QStringList SingleLinkKml(const QString& link, const QString& balloon, const IconSource& icons);
// Writes "temp.kml" into folder (UTF-8, replaced whole); the file's name, empty when it could
// not be written.
QString CreateKML(const QString& link, const QString& balloon, const QString& folder, const IconSource& icons);

// What the balloon of a single-link map file shows; empty parts are left out.
struct BubbleParts {
    QString description;
    QString start, end;  // dates as shown
    QString caseDesc, document, code, category;
    QString text;        // the coded or selected text, cleaned
    QString picture;     // an image coding's picture fragment, as built
    QString memo;
};
// The sections of the balloon the user chose in the placemark balloon settings; the text,
// picture and memo of the coding are always shown.
struct BalloonSections {
    bool description = true, time = true, caseDesc = true, document = true, code = true, category = true;
};
// The balloon: bold captions, texts from the project encoded, wrapped in the font and CDATA
// markers.
QString GetBubble(const BubbleParts& b, const BalloonSections& sections = {});

// The picture of an image coding for a balloon: the coding's area of the referenced picture is
// written as a PNG file (replaced whole) and the HTML fragment that shows it, scaled to fit
// 240 x 180, is returned; empty when the area or the file could not be made.
QString SaveGoogleGraphic(TDataSet& images, const QString& reference, const QString& codingName,
                          const QString& fileName);
// The fragment of a picture file of w x h pixels: a link to it and its image, scaled down to fit
// 240 x 180 keeping the proportions.
QString PictureFragment(const QString& fileName, int w, int h);

// The date proposed for a link from a selected text: a full date, a partial date, the first of
// a month noted, or 1 January of a year noted; none otherwise.
std::optional<kv::rt::TDateTime> AnyDate(const QString& text);

// The OK rule of the dialog's types: 0 the link text starts with "http" (any case), 1 the file
// exists, 2 and 3 the trimmed text is not empty, 4 a case was chosen, 5 always.
bool LinkOkEnabled(int type, const QString& linkText, bool caseChosen);
// "http://" put in front of a web address that holds neither "http://" nor "https://".
QString CompleteWebAddress(const QString& text);

}  // namespace HyperlinkFrm
