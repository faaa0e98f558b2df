#pragma once

// The date and location extractor without its window: the pass over every case's documents,
// one paragraph or sentence at a time, that lists each unit naming a date or a gazetteer place;
// the corrections the user makes to a hit's places; and the coding of hits with a geographic or
// time link attached to each new coding.
//
// Hit grid columns: 0 the hit address (hidden), then "Case #", "Case", "Variable", with dates
// "Type" and "Date", with places "Location", and "Text". Hit address, fields joined by TAB: case
// record number, document variable, paragraph number (from 1); for sentences also the sentence's
// offset in its paragraph and its length, as text retrieval writes them, so that the main
// window's text-hit display selects the unit.

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

#include "geo/LocationExtractor.h"
#include "platform/runtime/FormatSettings.h"
#include "retrieval/coding/HitList.h"

namespace TextRetrievalFrm {
class TextRetrievalSource;
}

namespace LocationFinder {

// The options of the search page.
struct ExtractorQuery {
    QStringList docVars;  // ticked in "Search in:"
    bool sentences = false;
    bool uncodedOnly = false;
    bool dates = true;
    DateOptions dateOptions;
    bool places = false;
};

// The gazetteer of a run: the names the location search lists (in its order) and the loaded
// lines behind them (for associated terms and conflict entries).
struct ExtractorGazetteer {
    QStringList names;
    QStringList lines;
    QStringList nonPlacePhrases;
    QStringList abbreviations;  // the lines of "abbr.lst"
};

struct ExtractorOptions {
    kv::rt::TFormatSettings formatSettings = kv::rt::SystemFormatSettings();
    // Percentage of the cases done, at most every 250 ms. Returns false to stop.
    std::function<bool(int percent)> progress;
};

struct ExtractorResult {
    QStringList header;
    QVector<QStringList> rows;  // hit rows, the hit address in column 0
    bool stopped = false;
};

QStringList ExtractorHeader(const ExtractorQuery& q);
ExtractorResult RunExtractor(const ExtractorQuery& q, const ExtractorGazetteer& gazetteer,
                             TextRetrievalFrm::TextRetrievalSource& source, const ExtractorOptions& options);

// --- A hit's places ------------------------------------------------------------------------

// The place lines of a "Location" cell (lines ended by CR LF), and back.
QStringList LocationLines(const QString& cell);
QString LocationCell(const QStringList& lines);
// A place line with its non-breaking spaces as blanks: the name as the lists hold it.
QString PlaceName(const QString& line);
// The text before the first comma, in capitals: what two lines naming one place share.
QString CommaShortName(const QString& line);
// Whether two lines of the cell share that short name (the hit cannot be tagged at once).
bool HasNamesakes(const QString& cell);

// The edits of the location menu over the hit rows (row 0 the titles). Each returns the rows
// (from 1) that changed; a row whose "Location" and "Date" are then both empty is the caller's to
// remove. everywhere: every hit, else the given row only.
QVector<int> RemovePlace(HitList::Rows& rows, int column, int row, const QString& line, bool everywhere);
QVector<int> KeepOnlyPlace(HitList::Rows& rows, int column, int row, const QString& line, bool everywhere);
QVector<int> RemoveAllPlaces(HitList::Rows& rows, int column, int row, bool everywhere);
// How many other hits name that line, or have exactly the row's "Location".
int OtherHitsWithPlace(const HitList::Rows& rows, int column, int row, const QString& line);
int OtherHitsWithSameLocation(const HitList::Rows& rows, int column, int row);
// Whether another line of the row has the line's short name (cut as the extractor cuts names).
bool HasOtherOfSameShortName(const HitList::Rows& rows, int column, int row, const QString& line);
// The rows (from 1) whose "Location" holds more than one line.
QVector<int> RowsWithSeveralPlaces(const HitList::Rows& rows, int column);
// Whether a hit row is left with neither a place nor a date.
bool HitEmptied(const QStringList& row, int locationColumn, int dateColumn);

// --- Coding and tagging ----------------------------------------------------------------------

// How a "code all" run treats hits with several places.
enum class MultiMode { None = 0, Skip = 1, NoGeotag = 2, EachPlace = 3 };

// The codings one hit receives: for each, the place line its link names (empty: no place). An
// empty list: the hit is not coded. Without tagging, or without places, one coding; with
// several places: none in Skip mode, one without a place in NoGeotag mode (a dated hit still
// gets its time link), else one per place.
QStringList CodingsOfHit(const QString& locationCell, bool tagging, MultiMode mode);

// What tagging needs of the project.
struct TagServices {
    bool tagging = false;
    MultiMode mode = MultiMode::None;
    kv::rt::TFormatSettings formatSettings = kv::rt::SystemFormatSettings();
    // The current case's identifier (its "R3C_N0").
    std::function<QString()> caseId;
    // Writes a link row for a coding's key.
    std::function<void(const QString& caseId, const QString& key, const QString& link)> appendLink;
    // The coordinates of a place name in the loaded lists; false (both empty) when it is in none.
    std::function<bool(const QString& name, QString& latitude, QString& longitude)> coordinates;
};

// Codes one hit row: the hit is shown, then each of its codings is made on the selection and,
// with tagging, gets its link. storeNow writes the document after the last coding. Returns the
// keys of the new codings.
QStringList CodeHit(const HitList::Rows& rows, int row, const QString& code, const HitList::Traits& traits,
                    HitList::CodingService& service, const TagServices& tags, bool storeNow);
// Codes every hit in bulk mode (the caller has asked first); one "KHA" names the keys.
QStringList CodeAllHits(HitList::Rows& rows, const QString& code, const QString& docVarList, int variableColumn,
                        const HitList::Traits& traits, HitList::CodingService& service, const TagServices& tags);

// --- Rules ------------------------------------------------------------------------------------

// The placemarks of a KML text pasted into the rules dialog, as lines of name, latitude,
// longitude and description (TAB-separated, coordinates in general number format), sorted.
// Coordinates come from "latitude" and "longitude" elements, else from "coordinates" (longitude
// first); a placemark whose coordinates cannot be read gets empty ones.
QStringList PlacemarksOfKml(const QString& kml, const kv::rt::TFormatSettings& fs = kv::rt::SystemFormatSettings());

}  // namespace LocationFinder
