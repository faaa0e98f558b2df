/*
 * Answers geocoding operations with rows of text, either from gazetteer files held in memory or
 * from a place-search web service. Execute clears the last result and error and hands the named
 * operation to the perform method of the service in use. Lookups take a packed list of keys, which
 * SplitList takes apart, and produce one row per key in the same order: longitude and latitude, or
 * a failure code with suggestions. The offline service fills its tables once and searches them
 * afterwards; the web service sends one request per key and spaces them by the time of the last
 * one. A place that is not found fails just its own row, while a network error or unusable answer
 * fails the whole call.
 */
#include "geo/GeoService.h"
#include "platform/ipc/OutboundRequest.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <cmath>

#ifdef KV_HAVE_MAXMINDDB
#include <maxminddb.h>
#endif

namespace GeoService {

namespace {

// Characters 1 to 32 cover the blank, tab and line breaks, so "New York" gets quotes while "Oslo"
// does not. An empty item needs none here; JoinList treats the one case where it matters.
bool needsQuotes(const QString& item) {
    for (QChar c : item)
        if ((c.unicode() >= 1 && c.unicode() <= 32) || c == u'"' || c == kRowSep) return true;
    return false;
}

// Fixed notation with a point whatever the locale is: 2.35 becomes "2.350000".
QString number(double v) { return QString::number(v, 'f', 6); }

// Longitude comes first in a found row, both here and in the arguments; the city lists made by the
// offline perform put latitude first.
QString foundRow(double lon, double lat) { return number(lon) + kFieldSep + number(lat); }

// Reads a tab-separated UTF-8 file line by line; false when it cannot be opened.
bool eachLine(const QString& file, const std::function<void(const QStringList&)>& take) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return false;
    while (!f.atEnd()) {
        QByteArray line = f.readLine();
        while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
        // Blank lines and lines starting with "#" are skipped. The fields handed on are not
        // trimmed, so the callers do that themselves.
        if (line.isEmpty() || line.startsWith('#')) continue;
        take(QString::fromUtf8(line).split(u'\t'));
    }
    return true;
}

// Reads with the C locale, because the files and the service write a decimal point. After a false
// return the value is not to be used; text such as "inf" or "nan" is refused as well.
bool readDouble(const QString& text, double& value) {
    bool ok = false;
    value = QLocale::c().toDouble(text.trimmed(), &ok);
    return ok && std::isfinite(value);
}

}  // namespace

QString JoinList(const QStringList& items) {
    // A lone empty item would join to an empty text, which SplitList reads as no items at all; the
    // pair of quotes keeps the two apart.
    if (items.size() == 1 && items[0].isEmpty()) return QStringLiteral("\"\"");
    QStringList out;
    out.reserve(items.size());
    for (const QString& item : items) {
        if (!needsQuotes(item)) {
            out << item;
            continue;
        }
        QString q = item;
        // Quotes inside an item are doubled, so a"b is written as "a""b" and SplitList can tell
        // them from the closing one.
        q.replace(u'"', QStringLiteral("\"\""));
        out << u'"' + q + u'"';
    }
    return out.join(kRowSep);
}

// The inverse of JoinList. Inside quotes a row separator is plain content and a doubled quote
// stands for one.
QStringList SplitList(const QString& text) {
    QStringList out;
    if (text.isEmpty()) return out;
    QString current;
    bool quoted = false, wasQuoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"') {
                if (i + 1 < text.size() && text[i + 1] == u'"') {
                    current += u'"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                current += c;
            }
        } else if (c == u'"' && current.isEmpty() && !wasQuoted) {
            // A quote opens a quoted item just at the item's start; further on in an unquoted item
            // it is an ordinary character.
            quoted = wasQuoted = true;
        } else if (c == kRowSep) {
            out << current;
            current.clear();
            wasQuoted = false;
        } else {
            current += c;
        }
    }
    // The last item has no separator after it and is added here. A text that ends in a separator
    // therefore yields a final empty item, and a text of two quotes yields one empty item.
    out << current;
    return out;
}

// The code fills the two places where a found row has longitude and latitude, so both kinds of row
// have the same leading columns. Up to five suggestions follow.
QString FailureRow(int code, const QStringList& suggestions) {
    QStringList f{QString::number(code), QString::number(code)};
    f << suggestions.mid(0, 5);
    return f.join(kFieldSep);
}

// The numbers tie the operation to its list parameter, its not-found code, its query and the
// switch in the offline perform, so these places must change together. Names are matched exactly;
// -1 marks an operation that is not a lookup by key.
int ServiceOfOperation(const QString& operation) {
    static const QHash<QString, int> kinds = {{QStringLiteral("getIPAddressCoordinates"), 0},
                                              {QStringLiteral("getPostalCodeCoordinates"), 1},
                                              {QStringLiteral("getCityCoordinatesEx"), 2},
                                              {QStringLiteral("getCountryCoordinates"), 3},
                                              {QStringLiteral("getRegionCoordinatesEx"), 4},
                                              {QStringLiteral("getLocationCoordinates"), 5}};
    return kinds.value(operation, -1);
}

namespace {
QString listParameterOf(int service) {
    switch (service) {
        case 0: return QStringLiteral("IPAddressList");
        case 1: return QStringLiteral("PostalCodeList");
        case 2: return QStringLiteral("CityList");
        case 3: return QStringLiteral("CountryList");
        case 4: return QStringLiteral("RegionList");
        case 5: return QStringLiteral("LocationList");
        default: return {};
    }
}
int notFoundCode(int service) {
    switch (service) {
        case 0: return geIPAddressNotFound;
        case 1: return gePostalCodeNotFound;
        case 2: return geCityNotFound;
        case 3: return geCountryNotFound;
        case 4: return geRegionNotFound;
        default: return geCoordinatesNotFound;
    }
}
}  // namespace

TGeoService::~TGeoService() = default;

// Clearing the error here matters beyond tidiness: the web service's perform recognises a failed
// request by an error text that is no longer empty.
bool TGeoService::Execute() {
    result_.clear();
    error_.clear();
    if (operation_.isEmpty()) {
        error_ = QStringLiteral("No operation was named");
        return false;
    }
    return perform(operation_, params_, result_, error_);
}

// ---------------------------------------------------------------------------------------------
// Offline gazetteer files

TOfflineGeoService::TOfflineGeoService(QString folder) : folder_(std::move(folder)) {}
TOfflineGeoService::~TOfflineGeoService() = default;

QString TOfflineGeoService::Where() const { return QStringLiteral("gazetteer files in ") + QDir::toNativeSeparators(folder_); }

// Connecting is optional for the files, since perform loads them on first use too.
bool TOfflineGeoService::Connect() { return load(); }

// Reads the folder into the tables on the first successful call and returns at once after that.
// Both failures come before a table is touched, so a later call can try again once the folder is
// in order. Files that cannot be opened, and lines with too few fields, are passed over without an
// error.
bool TOfflineGeoService::load() {
    if (loaded_) return true;
    loadError_.clear();
    const QDir dir(folder_);
    if (folder_.isEmpty() || !dir.exists()) {
        loadError_ = QStringLiteral("The gazetteer folder does not exist: ") + QDir::toNativeSeparators(folder_);
        return false;
    }
    // Sorting by name fixes the reading order, which decides which record wins where postal codes
    // repeat or populations tie.
    const QStringList cityFiles = dir.entryList({QStringLiteral("cities*.txt")}, QDir::Files, QDir::Name);
    const QStringList postalFiles = dir.entryList({QStringLiteral("postal*.txt")}, QDir::Files, QDir::Name);
    const QStringList mmdb = dir.entryList({QStringLiteral("*.mmdb")}, QDir::Files, QDir::Name);
    // One kind of file is enough; lookups that need the others then answer with their failure
    // codes.
    if (!dir.exists(QStringLiteral("countryInfo.txt")) && cityFiles.isEmpty() && postalFiles.isEmpty() && mmdb.isEmpty()) {
        loadError_ = QStringLiteral("The gazetteer folder holds no gazetteer files: ") + QDir::toNativeSeparators(folder_);
        return false;
    }
    eachLine(dir.filePath(QStringLiteral("countryInfo.txt")), [this](const QStringList& f) {
        if (f.size() < 6 || f[0].trimmed().size() != 2) return;
        const QString code = f[0].trimmed().toUpper();
        countryNames_.insert(code, f[4].trimmed());
        // The key is in upper case because countryCode looks names up that way.
        countryByName_.insert(f[4].trimmed().toUpper(), code);
        capitals_.insert(code, f[5].trimmed());
    });
    eachLine(dir.filePath(QStringLiteral("admin1CodesASCII.txt")), [this](const QStringList& f) {
        if (f.size() < 2) return;
        // The first field joins country and region: "US.CA" gives country "US" and code "CA". A
        // missing dot, or nothing before it, drops the line.
        const int dot = int(f[0].indexOf(u'.'));
        if (dot <= 0) return;
        Region r;
        r.country = f[0].left(dot).toUpper();
        r.code = f[0].mid(dot + 1);
        r.name = f[1].trimmed();
        bool ok = false;
        r.id = f.value(3).trimmed().toLongLong(&ok);
        // The -1 keeps a region without an identifier in the list, while getCitiesInRegion cannot
        // select it, as it asks for an identifier of 0 or more.
        if (!ok) r.id = -1;
        regions_ << r;
    });
    for (const QString& file : cityFiles)
        eachLine(dir.filePath(file), [this](const QStringList& f) {
            // Field 11 is the last one required. The population in field 15 may be missing and
            // then counts as 0.
            if (f.size() < 11) return;
            City c;
            if (!readDouble(f[4], c.lat) || !readDouble(f[5], c.lon)) return;
            if (c.lat < -90 || c.lat > 90 || c.lon < -180 || c.lon > 180) return;
            c.name = f[1].trimmed();
            if (c.name.isEmpty()) return;
            c.country = f[8].trimmed().toUpper();
            c.region = f[10].trimmed();
            c.population = f.value(14).trimmed().toLongLong();
            // The name index stores positions, because a pointer into cities_ could become invalid
            // while the list still grows.
            const int at = int(cities_.size());
            cities_ << c;
            cityByName_[c.name.toUpper()] << at;
            const QString ascii = f[2].trimmed().toUpper();
            // The second spelling is indexed when it differs, so "Zürich" is also found as
            // "Zurich" and a city with equal spellings is not listed twice under one key.
            if (!ascii.isEmpty() && ascii != c.name.toUpper()) cityByName_[ascii] << at;
        });
    for (const QString& file : postalFiles)
        eachLine(dir.filePath(file), [this](const QStringList& f) {
            if (f.size() < 11) return;
            Postal p;
            if (!readDouble(f[9], p.lat) || !readDouble(f[10], p.lon)) return;
            const QString country = f[0].trimmed().toUpper();
            // Lets postalRow tell a country without postal data from a code that is unknown in a
            // country that has some.
            postalCountries_.insert(country);
            const QString key = country + kPartSep + f[1].trimmed().toUpper();
            // The first record of a code wins; later places sharing that code are ignored.
            if (!postal_.contains(key)) postal_.insert(key, p);
        });
    // Just the path is kept; ipRow opens the database for each lookup.
    if (!mmdb.isEmpty()) mmdbFile_ = dir.filePath(mmdb.first());
    loaded_ = true;
    return true;
}

QString TOfflineGeoService::countryCode(const QString& text) const {
    const QString t = text.trimmed().toUpper();
    if (t.isEmpty()) return {};
    // Two letters are taken as a code when the country table knows them, or unchecked when no
    // country table was loaded. Other text, and unknown pairs of letters, are looked up as a
    // country name; an empty result means not recognised.
    if (t.size() == 2 && (countryNames_.contains(t) || countryNames_.isEmpty())) return t;
    return countryByName_.value(t);
}

// Accepts the region's name or its code in any letter case and returns the code as the file spells
// it, which is what the cities carry. The country must already be an upper-case code.
QString TOfflineGeoService::regionCode(const QString& country, const QString& text) const {
    const QString t = text.trimmed();
    for (const Region& r : regions_)
        if (r.country == country && (r.name.compare(t, Qt::CaseInsensitive) == 0 || r.code.compare(t, Qt::CaseInsensitive) == 0))
            return r.code;
    return {};
}

// Picks the most populous city of that name; on equal populations the one loaded first stays. An
// empty country or region means no restriction, so callers must reject an unrecognised one before
// calling if it should count as an error. The pointer leads into cities_, and null means no match.
const TOfflineGeoService::City* TOfflineGeoService::bestCity(const QString& name, const QString& country,
                                                              const QString& region) const {
    const City* best = nullptr;
    for (int i : cityByName_.value(name.trimmed().toUpper())) {
        const City& c = cities_[i];
        if (!country.isEmpty() && c.country != country) continue;
        if (!region.isEmpty() && c.region != region) continue;
        if (!best || c.population > best->population) best = &c;
    }
    return best;
}

QStringList TOfflineGeoService::suggestions(const QString& name, const QString& country) const {
    // Names of the same country sharing the first three letters, most populous first.
    const QString head = name.trimmed().left(3).toUpper();
    // With fewer than three letters the list would be too broad to help, so none is given.
    if (head.size() < 3) return {};
    QVector<const City*> near;
    for (const City& c : cities_)
        if ((country.isEmpty() || c.country == country) && c.name.toUpper().startsWith(head)) near << &c;
    // The stable sort keeps cities of equal population in loading order, so the same request gets
    // the same suggestions.
    std::stable_sort(near.begin(), near.end(), [](const City* a, const City* b) { return a->population > b->population; });
    QStringList out;
    for (const City* c : near) {
        if (out.size() == 5) break;
        // Cities sharing a name take one place, so the five suggestions are different names.
        if (!out.contains(c->name)) out << c->name;
    }
    return out;
}

// The key holds city, country and region, the last two optional.
QString TOfflineGeoService::cityRow(const QString& key) const {
    const QStringList p = key.split(kPartSep);
    const QString country = countryCode(p.value(1));
    // A country that was given but not recognised is an error; going on would search all countries
    // instead.
    if (!p.value(1).trimmed().isEmpty() && country.isEmpty()) return FailureRow(geCountryNotFound);
    QString region;
    if (!p.value(2).trimmed().isEmpty()) {
        // A region needs its country: without one no region matches, as load keeps none with an
        // empty country, and the row reports the region as not found.
        region = regionCode(country, p.value(2));
        if (region.isEmpty()) return FailureRow(geRegionNotFound);
    }
    if (const City* c = bestCity(p.value(0), country, region)) return foundRow(c->lon, c->lat);
    return FailureRow(geCityNotFound, suggestions(p.value(0), country));
}

// The key holds region and country. The files give no coordinates for a region itself, so its most
// populous city stands for it.
QString TOfflineGeoService::regionRow(const QString& key) const {
    const QStringList p = key.split(kPartSep);
    const QString country = countryCode(p.value(1));
    // A blank country makes the request invalid, while an unknown one is reported as not found.
    if (country.isEmpty()) return FailureRow(p.value(1).trimmed().isEmpty() ? geInvalidRequest : geCountryNotFound);
    const QString region = regionCode(country, p.value(0));
    if (region.isEmpty()) return FailureRow(geRegionNotFound);
    const City* best = nullptr;
    for (const City& c : cities_)
        if (c.country == country && c.region == region && (!best || c.population > best->population)) best = &c;
    return best ? foundRow(best->lon, best->lat) : FailureRow(geCoordinatesNotFound);
}

QString TOfflineGeoService::countryRow(const QString& key) const {
    const QString country = countryCode(key);
    if (country.isEmpty()) return FailureRow(geCountryNotFound);
    // The capital stands for the country. When it is unnamed or missing from the city files, the
    // most populous city of the country is used.
    if (const City* c = bestCity(capitals_.value(country), country, QString())) return foundRow(c->lon, c->lat);
    const City* best = nullptr;
    for (const City& c : cities_)
        if (c.country == country && (!best || c.population > best->population)) best = &c;
    return best ? foundRow(best->lon, best->lat) : FailureRow(geCoordinatesNotFound);
}

// The key holds postal code and country, and both are required. The checks run from the general to
// the specific, so the code returned names the first thing that is wrong.
QString TOfflineGeoService::postalRow(const QString& key) const {
    const QStringList p = key.split(kPartSep);
    const QString code = p.value(0).trimmed().toUpper();
    if (code.isEmpty()) return FailureRow(geInvalidPostalCode);
    const QString country = countryCode(p.value(1));
    if (country.isEmpty()) return FailureRow(geCountryNotFound);
    if (!postalCountries_.contains(country)) return FailureRow(geNoPostalCodeForCountry);
    // The key must be built just as load builds it: country, separator, then the trimmed code in
    // upper case.
    const auto it = postal_.constFind(country + kPartSep + code);
    if (it == postal_.constEnd()) return FailureRow(gePostalCodeNotFound);
    return foundRow(it->lon, it->lat);
}

QString TOfflineGeoService::locationRow(const QString& key) const {
    // "City, region, country" or any leading part of it.
    QStringList parts = key.split(u',');
    for (QString& s : parts) s = s.trimmed();
    parts.removeAll(QString());
    if (parts.isEmpty()) return FailureRow(geInvalidRequest);
    QString country;
    // The last part is tried as a country only if something stands before it, so a single name is
    // looked up as a city first.
    if (parts.size() > 1) {
        country = countryCode(parts.last());
        if (!country.isEmpty()) parts.removeLast();
    }
    if (parts.size() == 0) return countryRow(country);
    QString region;
    // For "Springfield, Illinois, US" the country has been taken off by now and the second part
    // gives the region. A region that is not recognised stays empty and does not narrow the
    // search.
    if (parts.size() > 1 && !country.isEmpty()) region = regionCode(country, parts[1]);
    if (const City* c = bestCity(parts[0], country, region)) return foundRow(c->lon, c->lat);
    // Second try without the region, for a city that the files place in another one.
    if (const City* c = bestCity(parts[0], country, QString())) return foundRow(c->lon, c->lat);
    // A single name that is no city may still be a country.
    if (parts.size() == 1 && country.isEmpty() && !countryCode(parts[0]).isEmpty()) return countryRow(parts[0]);
    return FailureRow(geCoordinatesNotFound, suggestions(parts[0], country));
}

QString TOfflineGeoService::ipRow(const QString& key, const QStringList& fields) const {
    const QHostAddress address(key.trimmed());
    if (address.isNull()) return FailureRow(geInvalidIPAddress);
    // Addresses that belong to no public place get their own code before the database is
    // consulted.
    bool reserved = address.isLoopback() || address.isLinkLocal() || address.isMulticast() ||
                    address.isUniqueLocalUnicast() || address.isBroadcast();
    for (const char* net : {"10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16", "100.64.0.0/10", "0.0.0.0/8"})
        reserved = reserved || address.isInSubnet(QHostAddress::parseSubnet(QString::fromLatin1(net)));
    if (reserved) return FailureRow(geReservedIPAddress);
#ifdef KV_HAVE_MAXMINDDB
    if (!mmdbFile_.isEmpty()) {
        MMDB_s db;
        const QByteArray path = QFile::encodeName(mmdbFile_);
        // From here on nothing returns before MMDB_close, so the database is released on each
        // path; the row is built first and returned after closing.
        if (MMDB_open(path.constData(), MMDB_MODE_MMAP, &db) == MMDB_SUCCESS) {
            int gai = 0, status = 0;
            const QByteArray ip = key.trimmed().toLatin1();
            MMDB_lookup_result_s r = MMDB_lookup_string(&db, ip.constData(), &gai, &status);
            QString row;
            // The first value reports whether the address text could be parsed, the second whether
            // the database could be read. A lookup can succeed in both and still find no entry.
            if (gai == 0 && status == MMDB_SUCCESS && r.found_entry) {
                auto text = [&](std::initializer_list<const char*> path) {
                    MMDB_entry_data_s d;
                    std::vector<const char*> p(path);
                    // The library expects the path to end with a null pointer.
                    p.push_back(nullptr);
                    if (MMDB_aget_value(&r.entry, &d, p.data()) == MMDB_SUCCESS && d.has_data &&
                        d.type == MMDB_DATA_TYPE_UTF8_STRING)
                        return QString::fromUtf8(d.utf8_string, int(d.data_size));
                    return QString();
                };
                auto real = [&](const char* name, double& v) {
                    MMDB_entry_data_s d;
                    const char* p[] = {"location", name, nullptr};
                    if (MMDB_aget_value(&r.entry, &d, p) != MMDB_SUCCESS || !d.has_data) return false;
                    // Either floating-point type is accepted; with another type the value stays
                    // untouched and the lookup counts as failed.
                    if (d.type == MMDB_DATA_TYPE_DOUBLE) v = d.double_value;
                    else if (d.type == MMDB_DATA_TYPE_FLOAT) v = d.float_value;
                    else return false;
                    return true;
                };
                double lat = 0, lon = 0;
                // Without both coordinates the row stays empty and the address is reported as not
                // found.
                if (real("latitude", lat) && real("longitude", lon)) {
                    QStringList f{number(lon), number(lat)};
                    // Extra columns follow in the order asked for. A name missing from the
                    // database adds an empty column to keep the following ones in place, and a
                    // field other than these three adds none.
                    for (const QString& name : fields) {
                        if (name == QLatin1String("city")) f << text({"city", "names", "en"});
                        else if (name == QLatin1String("region_name")) f << text({"subdivisions", "0", "names", "en"});
                        else if (name == QLatin1String("country")) f << text({"country", "names", "en"});
                    }
                    row = f.join(kFieldSep);
                }
            }
            MMDB_close(&db);
            if (!row.isEmpty()) return row;
        }
    }
#else
    // Without the database library the requested fields have no use, and an address that passed
    // the checks above is answered as not found.
    Q_UNUSED(fields);
#endif
    return FailureRow(geIPAddressNotFound);
}

bool TOfflineGeoService::perform(const QString& operation, const QMap<QString, QString>& params, QString& result,
                                 QString& error) {
    // Loading here makes a prior Connect unnecessary.
    if (!load()) {
        error = loadError_;
        return false;
    }
    QStringList rows;
    const int service = ServiceOfOperation(operation);
    if (service >= 0) {
        // An empty list gives no rows, an empty result and still success.
        const QStringList keys = SplitList(params.value(listParameterOf(service)));
        const QStringList fields = SplitList(params.value(QStringLiteral("FieldList")));
        for (const QString& key : keys) {
            switch (service) {
                case 0: rows << ipRow(key, fields); break;
                case 1: rows << postalRow(key); break;
                case 2: rows << cityRow(key); break;
                case 3: rows << countryRow(key); break;
                case 4: rows << regionRow(key); break;
                default: rows << locationRow(key); break;
            }
        }
    } else if (operation == QLatin1String("getCountryList")) {
        for (auto it = countryNames_.constBegin(); it != countryNames_.constEnd(); ++it)
            rows << it.key() + kFieldSep + it.value().toUpper();
    } else if (operation == QLatin1String("getRegionsInCountry")) {
        // This operation takes a country code, not a name, since the text is compared directly
        // with the regions' codes. In the rows the identifier is field 6 and the code field 7,
        // with four empty fields after the name, which is the layout RegionOffered and
        // GazetteerEntries read.
        const QString country = params.value(QStringLiteral("CountryCode")).trimmed().toUpper();
        for (const Region& r : regions_)
            if (r.country == country)
                rows << QStringList{r.name.toUpper(), {}, {}, {}, {}, QString::number(r.id), r.code}.join(kFieldSep);
    } else if (operation == QLatin1String("getCitiesInCountry") || operation == QLatin1String("getCitiesInRegion")) {
        QString country = params.value(QStringLiteral("CountryCode")).trimmed().toUpper();
        QString region;
        if (operation == QLatin1String("getCitiesInRegion")) {
            // The identifier decides both region and country, so a CountryCode sent along is
            // overridden by the region's own.
            const qint64 id = params.value(QStringLiteral("RegionGeoId")).toLongLong();
            for (const Region& r : regions_)
                if (r.id == id && id >= 0) {
                    country = r.country;
                    region = r.code;
                }
            if (region.isEmpty()) {
                error = QStringLiteral("Region not found");
                return false;
            }
        }
        // The fields are name, latitude, longitude and region code, in the order GazetteerEntries
        // expects. An empty region takes in the whole country.
        for (const City& c : cities_)
            if (c.country == country && (region.isEmpty() || c.region == region))
                rows << QStringList{c.name, number(c.lat), number(c.lon), c.region}.join(kFieldSep);
    } else {
        error = QStringLiteral("The gazetteer files do not answer \"") + operation + u'"';
        return false;
    }
    result = rows.join(kRowSep);
    return true;
}

// ---------------------------------------------------------------------------------------------
// A place-search web service

THttpGeoService::THttpGeoService(THttpSettings settings) : s_(std::move(settings)) {}
THttpGeoService::~THttpGeoService() = default;

// Gives host and port alone, as in "localhost:8080", which keeps the path and query out of
// messages. An address without a host is shown as it was typed.
QString THttpGeoService::Where() const {
    const QUrl url(s_.baseUrl);
    return url.host().isEmpty() ? s_.baseUrl : url.host() + (url.port() > 0 ? u':' + QString::number(url.port()) : QString());
}

// Requires an http or https address with a host and then leaves the decision to MayAsk, which also
// gets the loopback setting. No message is set here; perform supplies one.
bool THttpGeoService::Connect() {
    const QUrl url(s_.baseUrl);
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) ||
        url.host().isEmpty())
        return false;
    return kv::ipc::MayAsk(url, s_.loopbackOnly);
}

QString THttpGeoService::queryOf(int service, const QString& key) const {
    const QStringList p = key.split(kPartSep);
    QUrlQuery q;
    auto add = [&q](const char* name, const QString& value) {
        // Blank parts are left out, so the service is not asked to match an empty country or
        // state.
        if (!value.trimmed().isEmpty()) q.addQueryItem(QString::fromLatin1(name), value.trimmed());
    };
    switch (service) {
        case 1: add("postalcode", p.value(0)); add("country", p.value(1)); break;
        // A key of Paris and FR gives "city=Paris&country=FR&format=jsonv2&limit=5".
        case 2: add("city", p.value(0)); add("country", p.value(1)); add("state", p.value(2)); break;
        case 3: add("country", p.value(0)); break;
        case 4: add("state", p.value(0)); add("country", p.value(1)); break;
        default: add("q", p.value(0)); break;
    }
    q.addQueryItem(QStringLiteral("format"), QStringLiteral("jsonv2"));
    // Five matches the number of suggestions that FailureRow keeps.
    q.addQueryItem(QStringLiteral("limit"), QStringLiteral("5"));
    return q.toString(QUrl::FullyEncoded);
}

// Builds the address of a request for display. It uses the same path rule and query as get, so a
// change there belongs here too, but the service key is not part of it.
QString THttpGeoService::ShownRequest(int service, const QString& key) const {
    QUrl url(s_.baseUrl);
    // Both "/geo" and "/geo/" lead to "/geo/search", without a doubled slash.
    url.setPath(url.path().endsWith(u'/') ? url.path() + QStringLiteral("search") : url.path() + QStringLiteral("/search"));
    url.setQuery(queryOf(service, key), QUrl::StrictMode);
    return url.toDisplayString();
}

// Sends one request and waits for its answer. Failure is reported through the error text with an
// empty return; an answer without content becomes an empty JSON array, which the caller reads as
// no places found.
QByteArray THttpGeoService::get(const QString& query, QString& error) {
    // One request at a time, no closer together than the rate limit.
    if (s_.minIntervalMs > 0 && lastRequest_ > 0) {
        // With an interval of 1000 ms, a last request at 5000 and the clock at 5400, the wait is
        // 600 ms.
        const qint64 wait = lastRequest_ + s_.minIntervalMs - QDateTime::currentMSecsSinceEpoch();
        if (wait > 0) {
            // A local event loop waits without blocking the thread's other events; user input is
            // held back meanwhile.
            QEventLoop pause;
            QTimer::singleShot(int(wait), &pause, &QEventLoop::quit);
            pause.exec(QEventLoop::ExcludeUserInputEvents);
        }
    }
    QUrl url(s_.baseUrl);
    url.setPath(url.path().endsWith(u'/') ? url.path() + QStringLiteral("search") : url.path() + QStringLiteral("/search"));
    QString full = query;
    // The key is added here and not in queryOf, so the query that ShownRequest displays does not
    // contain it. It is encoded first because the query is then set as already encoded text.
    if (!s_.apiKey.isEmpty())
        full += QStringLiteral("&key=") + QString::fromLatin1(QUrl::toPercentEncoding(s_.apiKey));
    url.setQuery(full, QUrl::StrictMode);
    QNetworkAccessManager net;
    QNetworkRequest request = kv::ipc::OutboundRequest(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Korvadel geocoding"));
    // Counts requests sent, including those that fail later.
    ++requests_;
    QNetworkReply* reply = net.get(request);
    QEventLoop loop;
    bool timedOut = false, tooLarge = false;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        // The flag is set before abort, which ends the reply and the loop; afterwards it is what
        // tells a timeout from other failures.
        timedOut = true;
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, &loop, [&](qint64 received, qint64 total) {
        // The total is -1 when the service does not announce a length, so the bytes received are
        // checked as well.
        if (received > s_.maxReplyBytes || total > s_.maxReplyBytes) {
            tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    timer.start(s_.timeoutMs);
    // The loop is entered just for an open reply; one that had already finished would send no
    // further signal to end it.
    if (!reply->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
    timer.stop();
    // Taken after the answer, so the interval runs from the end of one request to the start of the
    // next.
    lastRequest_ = QDateTime::currentMSecsSinceEpoch();
    // One byte more than allowed is read, so that the size test below can see an answer that
    // exceeds the limit.
    const QByteArray body = tooLarge || timedOut ? QByteArray() : reply->read(s_.maxReplyBytes + 1);
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QString networkError = reply->errorString();
    const QNetworkReply::NetworkError code = reply->error();
    reply->deleteLater();
    // The service's address is named without the request, which may carry the key.
    const QString where = Where();
    // The two aborts are tested first, because they also leave a network error behind and would
    // otherwise be reported as an unreachable service.
    if (timedOut) {
        error = QStringLiteral("The geocoding service at ") + where + QStringLiteral(" did not answer within ") +
                QString::number(s_.timeoutMs / 1000.0) + QStringLiteral(" seconds");
        return {};
    }
    if (tooLarge || body.size() > s_.maxReplyBytes) {
        error = QStringLiteral("The answer of the geocoding service at ") + where + QStringLiteral(" is larger than ") +
                QString::number(s_.maxReplyBytes) + QStringLiteral(" bytes and was not read");
        return {};
    }
    // Tested before the network error, since Qt reports statuses such as 404 as both and the
    // number says more.
    if (status.isValid() && status.toInt() != 200) {
        error = QStringLiteral("The geocoding service at ") + where + QStringLiteral(" answered HTTP ") +
                QString::number(status.toInt());
        return {};
    }
    if (code != QNetworkReply::NoError || !status.isValid()) {
        QString why = networkError;
        // Qt's error text can contain the requested address, so the key is masked and everything
        // from the question mark on is cut off.
        if (!s_.apiKey.isEmpty()) why.replace(s_.apiKey, QStringLiteral("***"));
        const int q = int(why.indexOf(u'?'));
        if (q >= 0) why = why.left(q);
        error = QStringLiteral("The geocoding service at ") + where + QStringLiteral(" cannot be reached: ") + why;
        return {};
    }
    return body.isEmpty() ? QByteArray("[]") : body;
}

bool THttpGeoService::perform(const QString& operation, const QMap<QString, QString>& params, QString& result,
                              QString& error) {
    if (!Connect()) {
        error = QStringLiteral("No geocoding service address is set");
        return false;
    }
    const int service = ServiceOfOperation(operation);
    if (service < 0) {
        error = QStringLiteral("The geocoding service at ") + Where() + QStringLiteral(" offers no \"") + operation +
                QStringLiteral("\"; gazetteers are made from gazetteer files");
        return false;
    }
    if (service == 0) {
        error = QStringLiteral("The geocoding service at ") + Where() +
                QStringLiteral(" does not look up IP addresses; use an IP-address database file");
        return false;
    }
    const QStringList keys = SplitList(params.value(listParameterOf(service)));
    QStringList rows;
    for (const QString& key : keys) {
        // A blank key gets its own failure row without a request, which keeps the rows in step
        // with the keys.
        if (key.trimmed().isEmpty()) {
            rows << FailureRow(geInvalidRequest);
            continue;
        }
        const QByteArray body = get(queryOf(service, key), error);
        // One failed request ends the call. The result is assigned only at the end, so rows
        // gathered so far are not returned.
        if (!error.isEmpty()) return false;
        QJsonParseError parse;
        const QJsonDocument doc = QJsonDocument::fromJson(body, &parse);
        if (parse.error != QJsonParseError::NoError || !doc.isArray()) {
            error = QStringLiteral("The geocoding service at ") + Where() +
                    QStringLiteral(" answered something that is not a list of places");
            return false;
        }
        const QJsonArray places = doc.array();
        QString row;
        QStringList names;
        for (const QJsonValue& v : places) {
            const QJsonObject o = v.toObject();
            double lat = 0, lon = 0;
            // Going through a variant accepts coordinates sent as JSON strings as well as numbers.
            // A value that is missing or out of range makes the place unusable.
            const bool ok = readDouble(o.value(QStringLiteral("lat")).toVariant().toString(), lat) &&
                            readDouble(o.value(QStringLiteral("lon")).toVariant().toString(), lon) && lat >= -90 &&
                            lat <= 90 && lon >= -180 && lon <= 180;
            // The first usable place wins, so the service's own ranking decides.
            if (ok && row.isEmpty()) row = foundRow(lon, lat);
            const QString name = o.value(QStringLiteral("display_name")).toString();
            if (!name.isEmpty()) names << name;
        }
        // The names are used when places came back but none had usable coordinates; FailureRow
        // keeps the first five.
        rows << (row.isEmpty() ? FailureRow(notFoundCode(service), names) : row);
    }
    result = rows.join(kRowSep);
    return true;
}

}  // namespace GeoService
