#pragma once

// Geocoding of case variables without windows: one lookup key per case from its postal code,
// city, state or province, country, IP address or free location text; the distinct keys sent in
// batches to the geocoding service; the answers written into latitude and longitude variables
// (and, for IP addresses, city, state and country variables); the counts, the failure list and
// the closest matches the result dialogs show.

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

class TDM;

namespace GeoService {
class TGeoService;
}

namespace GIS_Geocoding2 {

// One entry of the "From:" list.
struct TKind {
    QString item;        // as the list shows it
    int service;         // the service kind (0 IP addresses ... 5 location strings)
    QString operation;   // the service's operation
    QString listParameter;
    int batch;           // a request carries batch + 1 keys
    QString resultLabel; // the results dialog's first column
};
// By position in the "From:" list (0 postal codes, 1 cities, 2 states, 3 countries, 4 IP
// addresses, 5 location strings); nullptr outside it.
const TKind* KindAt(int index);
const TKind* KindOfService(int service);
inline constexpr int kKindCount = 6;
enum TServiceKind { skIP = 0, skPostal = 1, skCity = 2, skCountry = 3, skRegion = 4, skLocation = 5 };

// Character 29 becomes a line feed, character 30 a tab.
QString GeoReformat(const QString& text);
// The text when it holds a letter, else empty.
QString StrIfAnyAlpha(const QString& text);

// Where a case's key comes from.
struct TKeySpec {
    int service = skCity;
    QString var1, var2, default2, var3, default3;  // empty name: no variable chosen
};
// The case's key (parts joined by character 31), empty when it has none. fieldText gives the
// current case's text of a variable.
QString GetGeoInfo(const TKeySpec& spec, const std::function<QString(const QString&)>& fieldText);

// Sorted ignoring case, exact duplicates dropped, sorted again.
QStringList DistinctKeys(QStringList keys);
// The position of the first key equal to key ignoring case in a list sorted that way; -1.
int FindKey(const QStringList& sortedKeys, const QString& key);

// Sends the keys in batches and gives back one row per key ("lon<TAB>lat..."). connected is
// false when the service cannot be reached (nothing sent, nothing to tell). A failed batch ends
// the run with error set; rows then holds the rows of the batches before it. ipFields: "city",
// "region_name", "country" as asked for. progress gets the percentage sent.
struct TGeocodeOutcome {
    bool connected = false;
    QStringList rows;
    QString error;
};
TGeocodeOutcome Geocode(GeoService::TGeoService& service, const QStringList& keys, int serviceKind, int batch,
                        const QStringList& ipFields = {}, const std::function<void(int)>& progress = {});

// The reason shown for a failure code.
QString ReasonOf(int code);
// Up to five suggestions of a result row (fields 3 to 7 holding a letter), one per line, in
// lower case but for the first letter and every letter after a line feed, blank, comma or hyphen.
QString GetClosestMatch(const QStringList& fields);

struct TCounts {
    int found = 0, notFound = 0, invalid = 0;
};
// Key counts of result rows: field 1 from -180 up found, -9999 and -9997 invalid.
TCounts CountKeys(const QStringList& rows);

// The failure list: headings and one row per failure line ("key<TAB>row").
struct TFailureTable {
    QStringList header;
    QVector<QStringList> rows;
};
TFailureTable FailureTable(int serviceKind, bool stateChosen, const QStringList& failureLines);

// One run over the cases of the open project.
struct TRunRequest {
    int kindIndex = -1;
    TKeySpec keys;
    bool latLon = true;
    QString latName = QStringLiteral("LATITUDE"), lonName = QStringLiteral("LONGITUDE");
    bool city = false, state = false, country = false;  // IP addresses only
    QString cityName = QStringLiteral("CITY"), stateName = QStringLiteral("STATE"),
            countryName = QStringLiteral("COUNTRY");
    // "Do not overwrite existing values (if exist)", enabled and checked.
    bool keep = false;
};
struct TRunResult {
    bool asked = false;      // the question was answered or not needed
    bool sent = false;       // the service was reached
    bool stored = false;     // values were written
    TCounts cases;
    QStringList failures;    // sorted, each once
    QStringList rows, keys;  // the service's rows and the distinct keys
    int serviceKind = -1;
    QString resultLabel;
    QString error;           // the service's or the table's error, already shown
};
// The output variables a request names, in order latitude, longitude, city, state, country.
QStringList OutputNames(const TRunRequest& request);
// Whether any named output variable exists in the table (what enables the keep box).
bool AnyOutputExists(TDM& dm, const TRunRequest& request);

// Asks "Add %d and replace %d variables?" (unless keeping two existing ones), reads the keys,
// shows a remote service what will be sent and asks before sending, geocodes, and writes the
// answers in one change of the case table. Values a case already had are kept where no answer
// replaces them: in keep mode, and for keys the service never answered because it failed.
TRunResult Run(TDM& dm, GeoService::TGeoService& service, const TRunRequest& request);

}  // namespace GIS_Geocoding2
