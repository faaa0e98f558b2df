#pragma once

// The geocoding service: place names, postal codes and IP addresses turned into coordinates, and
// the lists of countries, regions and cities a gazetteer is made of. Callers drive one session
// the same way whatever answers: name the destination and the operation, set its parameters,
// execute, then read the result text or the error text. Operation and parameters stay set until
// they are set again or cleared, so a caller may send several batches with a fresh value of the
// same parameter.
//
// Result layout (every operation): rows separated by character 29, the fields of a row by
// character 30, nothing after the last row. List values are sent as one text, the items joined by
// character 29 (JoinList).
//
// Three services answer here: the user's own gazetteer files read offline (TOfflineGeoService),
// a place-search web service of the user's choosing that answers in the usual JSON list of places
// (THttpGeoService), and, in tests, a scripted one. Nothing about the user is sent: the usage
// record the original library kept is not made.

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>

namespace GeoService {

inline constexpr QChar kRowSep{0x1D};
inline constexpr QChar kFieldSep{0x1E};
inline constexpr QChar kPartSep{0x1F};

// Items joined by character 29; an item holding a character from 1 to 32, a double quote or
// character 29 is quoted, inner quotes doubled; one empty item is sent as two double quotes.
QString JoinList(const QStringList& items);
// The inverse of JoinList.
QStringList SplitList(const QString& text);

// Failure codes a result row carries in place of a longitude.
enum TGeoError {
    geInvalidRequest = -9999,
    geCoordinatesNotFound = -9998,
    geInvalidPostalCode = -9997,
    geNoPostalCodeForCountry = -9996,
    geCountryNotFound = -9995,
    gePostalCodeNotFound = -9994,
    gePostalCodePatternNotFound = -9993,
    geCityNotFound = -9992,
    geRegionNotFound = -9991,
    geSubregionNotFound = -9990,
    geInvalidIPAddress = -9987,
    geIPAddressNotFound = -9986,
    geReservedIPAddress = -9985,
};
// A failure row: the code twice, then up to five suggestions.
QString FailureRow(int code, const QStringList& suggestions = {});

class TGeoService {
public:
    virtual ~TGeoService();

    // Whether the service can be reached at all (files present, address set).
    virtual bool Connect() = 0;
    // Where requests go, as the user may see it ("offline gazetteer in ...", a host name).
    virtual QString Where() const = 0;
    // Whether requests leave this computer (the user is then shown what will be sent).
    virtual bool Remote() const = 0;

    void Destination(const QString& name) { destination_ = name; }
    void Operation(const QString& name) { operation_ = name; }
    void SetParameter(const QString& name, const QString& value) { params_.insert(name, value); }
    void AddParameter(const QString& name, const QString& value) { params_.insert(name, value); }
    void ClearParameters() { params_.clear(); }
    // Performs the operation; false with ErrorMessage when it failed.
    bool Execute();
    bool Select() { return Execute(); }
    const QString& ResultAsString() const { return result_; }
    const QString& ErrorMessage() const { return error_; }

    const QString& operation() const { return operation_; }
    const QMap<QString, QString>& parameters() const { return params_; }

protected:
    // One operation with its parameters: the result text, or false with an error text fit to show.
    virtual bool perform(const QString& operation, const QMap<QString, QString>& params, QString& result,
                         QString& error) = 0;

private:
    QString destination_, operation_;
    QMap<QString, QString> params_;
    QString result_, error_;
};

// The user's own gazetteer files in one folder, read on first use:
//   "countryInfo.txt"   country code, ..., name (column 5), capital (column 6); "#" lines skipped
//   "admin1CodesASCII.txt"  "CC.code", name, ascii name, geographic identifier
//   "cities*.txt"       identifier, name, ascii name, alternate names, latitude, longitude,
//                       feature class, feature code, country code, cc2, region code, ..., population
//                       (column 15)
//   "postal*.txt"       country code, postal code, place, region name, region code, ..., latitude
//                       (column 10), longitude (column 11)
//   "*.mmdb"            an IP-address database (looked up when the program was built with a reader)
// All tab separated, UTF-8. Countries are placed at their capital, regions at their most populous
// city.
class TOfflineGeoService : public TGeoService {
public:
    explicit TOfflineGeoService(QString folder);
    ~TOfflineGeoService() override;
    bool Connect() override;
    QString Where() const override;
    bool Remote() const override { return false; }
    // Why Connect failed.
    const QString& loadError() const { return loadError_; }

protected:
    bool perform(const QString& operation, const QMap<QString, QString>& params, QString& result,
                 QString& error) override;

private:
    struct City {
        QString name;
        double lat = 0, lon = 0;
        QString country, region;
        qint64 population = 0;
    };
    struct Region {
        QString country, code, name;
        qint64 id = -1;
    };
    bool load();
    QString cityRow(const QString& key) const;
    QString regionRow(const QString& key) const;
    QString countryRow(const QString& key) const;
    QString postalRow(const QString& key) const;
    QString locationRow(const QString& key) const;
    QString ipRow(const QString& key, const QStringList& fields) const;
    // The country code of a code or name; empty when unknown.
    QString countryCode(const QString& text) const;
    QString regionCode(const QString& country, const QString& text) const;
    const City* bestCity(const QString& name, const QString& country, const QString& region) const;
    QStringList suggestions(const QString& name, const QString& country) const;

    QString folder_;
    bool loaded_ = false;
    QString loadError_;
    QVector<City> cities_;
    QHash<QString, QVector<int>> cityByName_;  // upper-cased name -> cities
    QMap<QString, QString> countryNames_;      // code -> name
    QHash<QString, QString> countryByName_;    // upper-cased name -> code
    QHash<QString, QString> capitals_;         // code -> capital
    QVector<Region> regions_;
    struct Postal {
        double lat = 0, lon = 0;
    };
    QHash<QString, Postal> postal_;  // "CC" + 0x1F + upper-cased code
    QSet<QString> postalCountries_;
    QString mmdbFile_;
};

// A place-search web service the user configured: GET <base>/search with the parts of a key as
// the usual structured parameters (postalcode, city, state, country) or q, format=jsonv2 and
// limit=5; the answer is a JSON list of places with "lat", "lon" and "display_name". One request
// per key, spaced by the rate limit. An optional key is sent as the "key" parameter and never
// shown or logged.
struct THttpSettings {
    QString baseUrl;
    QString apiKey;
    int minIntervalMs = 1000;      // at most one request per second unless the user sets otherwise
    int timeoutMs = 20000;
    qint64 maxReplyBytes = 1 << 20;
    bool loopbackOnly = false;     // "Internet forbidden": only this computer may be asked
};
class THttpGeoService : public TGeoService {
public:
    explicit THttpGeoService(THttpSettings settings);
    ~THttpGeoService() override;
    bool Connect() override;
    QString Where() const override;
    bool Remote() const override { return true; }
    // The request a key makes, with the key parameter left out (what the user is shown).
    QString ShownRequest(int service, const QString& key) const;
    // Requests made so far (tests).
    int requests() const { return requests_; }

protected:
    bool perform(const QString& operation, const QMap<QString, QString>& params, QString& result,
                 QString& error) override;

private:
    QByteArray get(const QString& query, QString& error);
    QString queryOf(int service, const QString& key) const;
    THttpSettings s_;
    qint64 lastRequest_ = 0;
    int requests_ = 0;
};

// The service a key kind is sent with: which operation and list parameter.
int ServiceOfOperation(const QString& operation);

}  // namespace GeoService
