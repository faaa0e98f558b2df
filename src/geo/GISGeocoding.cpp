/*
 * Finds coordinates, and for IP addresses also place names, for the cases of a table by asking a
 * geocoding service. Run walks the table once to collect keys, sends the distinct ones in batches
 * through Geocode, then walks it again to match each case to its answer and applies all values as
 * one change. Keys and answer rows are tied together by position alone, so the order set by
 * DistinctKeys must hold until PlanValues is done. The remaining functions build keys and turn
 * answers into counts and a table of failures.
 */
#include "geo/GISGeocoding.h"

#include <QElapsedTimer>
#include <QLocale>
#include <QSet>

#include <algorithm>
#include <cmath>

#include "core/DataM.h"
#include "core/KMiscMessages.h"
#include "core/KMiscVariables.h"
#include "geo/GeoService.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "statistics/CaseTableChange.h"

namespace GIS_Geocoding2 {

using GeoService::kFieldSep;
using GeoService::kPartSep;
using GeoService::kRowSep;

namespace {

// The position in this table is the kindIndex of a request, so reordering rows changes what an
// index means; the service constant in each row is what the other functions switch on. The number
// is the batch value that Run hands to Geocode.
const TKind kGeoKinds[kKindCount] = {
    {QStringLiteral("Postal codes & Countries"), skPostal, QStringLiteral("getPostalCodeCoordinates"),
     QStringLiteral("PostalCodeList"), 500, QStringLiteral("Postal Codes")},
    {QStringLiteral("Cities, States/Provinces & Countries"), skCity, QStringLiteral("getCityCoordinatesEx"),
     QStringLiteral("CityList"), 500, QStringLiteral("Cities")},
    {QStringLiteral("States/Provinces & Countries"), skRegion, QStringLiteral("getRegionCoordinatesEx"),
     QStringLiteral("RegionList"), 500, QStringLiteral("States/Provinces")},
    {QStringLiteral("Countries"), skCountry, QStringLiteral("getCountryCoordinates"), QStringLiteral("CountryList"), 500,
     QStringLiteral("Countries")},
    {QStringLiteral("IP Addresses"), skIP, QStringLiteral("getIPAddressCoordinates"), QStringLiteral("IPAddressList"),
     2000, QStringLiteral("IP Addresses")},
    {QStringLiteral("Unstructured location string"), skLocation, QStringLiteral("getLocationCoordinates"),
     QStringLiteral("LocationList"), 100, QStringLiteral("Location string")},
};

bool anyLetter(const QString& s) {
    return std::any_of(s.begin(), s.end(), [](QChar c) { return c.isLetter(); });
}

// Parsed in the C locale, so a decimal point is understood whatever the user's settings. A missing
// or unreadable field gives -1.0e9, which is below every code in ReasonOf and is therefore treated
// as a failure, not as a coordinate.
double fieldNumber(const QStringList& fields, int i) {
    bool ok = false;
    const double v = QLocale::c().toDouble(fields.value(i).trimmed(), &ok);
    return ok ? v : -1.0e9;
}

// The one ordering for keys: DistinctKeys sorts with it and FindKey searches with it, and a binary
// search needs both to agree.
int compareNoCase(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive); }

}  // namespace

const TKind* KindAt(int index) { return index >= 0 && index < kKindCount ? &kGeoKinds[index] : nullptr; }

const TKind* KindOfService(int service) {
    for (const TKind& k : kGeoKinds)
        if (k.service == service) return &k;
    return nullptr;
}

// Swaps the service's own separators for newline and tab, on which the code below splits rows and
// fields.
QString GeoReformat(const QString& text) {
    QString s = text;
    s.replace(kRowSep, u'\n');
    s.replace(kFieldSep, u'\t');
    return s;
}

QString StrIfAnyAlpha(const QString& text) { return anyLetter(text) ? text : QString(); }

// Builds the key for one case, or an empty string when the case has nothing to look up. Parts
// after the first may be empty but keep their separator, so FailureTable can find each part by
// position.
QString GetGeoInfo(const TKeySpec& spec, const std::function<QString(const QString&)>& fieldText) {
    auto value = [&](const QString& var) { return var.isEmpty() ? QString() : fieldText(var).trimmed(); };
    QString first = value(spec.var1);
    // Place names need at least one letter, so a numeric code such as "99" counts as no name.
    // Postal codes and IP addresses may consist of digits and are exempt.
    if (spec.service != skPostal && spec.service != skIP) first = StrIfAnyAlpha(first);
    if (first.isEmpty()) return {};
    // The default steps in when no variable is chosen and also when its value has no letter: with
    // the default "Canada", "99" gives "Canada" and "France" stays "France".
    auto part = [&](const QString& var, const QString& def) {
        if (var.isEmpty()) return def.trimmed();
        const QString v = value(var);
        return anyLetter(v) ? v : def.trimmed();
    };
    switch (spec.service) {
        case skPostal:
        case skRegion: return first + kPartSep + part(spec.var2, spec.default2);
        // var3 goes before var2 here. FailureTable depends on this order when it reads part 1 as
        // the country and part 2 as the region.
        case skCity: return first + kPartSep + part(spec.var3, spec.default3) + kPartSep + part(spec.var2, spec.default2);
        default: return first;
    }
}

QStringList DistinctKeys(QStringList keys) {
    // Each key once, however its differently cased twins fall in the case-blind order.
    QSet<QString> seen;
    QStringList out;
    for (const QString& k : keys)
        if (!seen.contains(k)) {
            seen.insert(k);
            out << k;
        }
    // Duplicates are dropped by exact text but sorted without regard to case, so "Paris" and
    // "paris" both remain, side by side. The stable sort keeps the one seen first in front, and
    // FindKey returns that one for either spelling.
    std::stable_sort(out.begin(), out.end(), [](const QString& a, const QString& b) { return compareNoCase(a, b) < 0; });
    return out;
}

// Binary search, valid only on a list sorted as DistinctKeys leaves it. Returns -1 when the key is
// absent, otherwise its index, which is also the index of its answer row.
int FindKey(const QStringList& sortedKeys, const QString& key) {
    const auto it = std::lower_bound(sortedKeys.begin(), sortedKeys.end(), key,
                                     [](const QString& a, const QString& b) { return compareNoCase(a, b) < 0; });
    if (it == sortedKeys.end() || compareNoCase(*it, key) != 0) return -1;
    return int(it - sortedKeys.begin());
}

// Sends the keys batch by batch and appends the answers, so rows[i] belongs to keys[i]. On an
// error it returns the rows of the batches finished so far together with the message; connected
// stays false when the kind is unknown or the connection fails.
TGeocodeOutcome Geocode(GeoService::TGeoService& service, const QStringList& keys, int serviceKind, int batch,
                        const QStringList& ipFields, const std::function<void(int)>& progress) {
    TGeocodeOutcome out;
    const TKind* kind = KindOfService(serviceKind);
    if (!kind || !service.Connect()) return out;
    out.connected = true;
    service.Destination(QStringLiteral("gisService"));
    service.Operation(kind->operation);
    for (qsizetype at = 0; at < keys.size();) {
        // last is an inclusive index. With 1000 keys and a batch of 500, the first round sends
        // keys 0 to 500 and reports 501 * 100 / 1000 = 50 percent; the second sends 501 to 999 and
        // reports 100. Progress is reported before the batch is sent.
        const qsizetype last = std::min<qsizetype>(at + batch, keys.size() - 1);
        const QStringList part = keys.mid(at, last - at + 1);
        if (progress) progress(int((last + 1) * 100 / keys.size()));
        service.SetParameter(kind->listParameter, GeoService::JoinList(part));
        if (serviceKind == skIP && !ipFields.isEmpty())
            service.AddParameter(QStringLiteral("FieldList"), GeoService::JoinList(ipFields));
        if (!service.Execute()) {
            out.error = service.ErrorMessage();
            if (out.error.isEmpty()) out.error = QStringLiteral("The geocoding service failed");
            return out;
        }
        QStringList rows = GeoReformat(service.ResultAsString()).split(u'\n');
        // Splitting an empty string still yields one empty row, which would pass as the answer to
        // a batch of one key.
        if (service.ResultAsString().isEmpty()) rows.clear();
        // Rows are matched to keys by position: a batch answered with another number of rows
        // would hand cases the coordinates of other keys.
        if (rows.size() != part.size()) {
            out.error = QStringLiteral("The geocoding service answered ") + QString::number(rows.size()) +
                        QStringLiteral(" places for ") + QString::number(part.size()) + QStringLiteral(" values");
            return out;
        }
        out.rows << rows;
        at = last + 1;
    }
    return out;
}

// Codes not listed, including the -1.0e9 that fieldNumber returns for unreadable text, end in the
// default text.
QString ReasonOf(int code) {
    switch (code) {
        case -9999: return QStringLiteral("Invalid request");
        case -9998: return QStringLiteral("Coordinates not found");
        case -9997: return QStringLiteral("Invalid postal code");
        case -9996: return QStringLiteral("No postal code for this country");
        case -9995: return QStringLiteral("Country not found");
        case -9994: return QStringLiteral("Postal code not found");
        case -9993: return QStringLiteral("Postal code pattern not found");
        case -9992: return QStringLiteral("City not found");
        case -9991: return QStringLiteral("Region not found");
        case -9990: return QStringLiteral("Subregion not found");
        case -9987: return QStringLiteral("Invalid IP address");
        case -9986: return QStringLiteral("IP Address not found");
        case -9985: return QStringLiteral("Reserved IP address");
        default: return QStringLiteral("Unknown error");
    }
}

// Starts at field 2 because the first two hold the coordinates or error codes, and skips fields
// without letters.
QString GetClosestMatch(const QStringList& fields) {
    QStringList found;
    for (int i = 2; i < 7 && i < fields.size(); ++i)
        if (anyLetter(fields[i])) found << fields[i];
    QString s = found.join(u'\n');
    for (qsizetype i = 0; i < s.size(); ++i) {
        // A character keeps its case at the start or after a newline, space, comma or hyphen, and
        // is lowered elsewhere: "SAINT-DENIS" becomes "Saint-Denis". Nothing is raised, so "paris"
        // stays as it is.
        const bool keep = i == 0 || s[i - 1] == u'\n' || s[i - 1] == u' ' || s[i - 1] == u',' || s[i - 1] == u'-';
        if (!keep) s[i] = s[i].toLower();
    }
    return s;
}

// Counts distinct keys, whereas PlanValues counts cases. Field 0 is the longitude, so -180 or more
// is a real answer; a row without a readable number counts as not found.
TCounts CountKeys(const QStringList& rows) {
    TCounts c;
    for (const QString& row : rows) {
        const double v = fieldNumber(row.split(u'\t'), 0);
        if (v >= -180) ++c.found;
        else if (v == -9999 || v == -9997) ++c.invalid;
        else ++c.notFound;
    }
    return c;
}

// Expects the lines PlanValues makes: the key, a tab, then the answer row. The header and the
// cells of a row are chosen by separate switches on the same service kind, so a column added to
// one must be added to the other.
TFailureTable FailureTable(int serviceKind, bool stateChosen, const QStringList& failureLines) {
    TFailureTable t;
    const QString reason = QStringLiteral("Error : ");
    const QString closest = QStringLiteral("Closest Match");
    bool withMatch = true;
    switch (serviceKind) {
        case skIP: t.header = {QStringLiteral("IP Address"), reason}; withMatch = false; break;
        case skCountry: t.header = {QStringLiteral("Country"), reason}; withMatch = false; break;
        case skPostal: t.header = {QStringLiteral("Postal Code"), QStringLiteral("Country"), reason, closest}; break;
        case skCity:
            t.header = stateChosen ? QStringList{QStringLiteral("City"), QStringLiteral("Region"), QStringLiteral("Country"), reason, closest}
                                   : QStringList{QStringLiteral("City"), QStringLiteral("Country"), reason, closest};
            break;
        case skRegion: t.header = {QStringLiteral("Region"), QStringLiteral("Country"), reason, QStringLiteral("Closes Match")}; break;
        default: t.header = {QString(), reason}; withMatch = false; break;
    }
    for (const QString& line : failureLines) {
        const int tab = int(line.indexOf(u'\t'));
        const QString key = line.left(tab);
        const QStringList fields = line.mid(tab + 1).split(u'\t');
        const QStringList parts = key.split(kPartSep);
        QStringList row;
        switch (serviceKind) {
            case skPostal:
            case skRegion: row << parts.value(0) << parts.value(1); break;
            case skCity:
                row << parts.value(0);
                // City keys are stored as city, country, region, while the header reads City,
                // Region, Country; hence part 2 before part 1.
                if (stateChosen) row << parts.value(2);
                row << parts.value(1);
                break;
            default: row << key; break;
        }
        row << ReasonOf(int(fieldNumber(fields, 0)));
        if (withMatch) row << GetClosestMatch(fields);
        t.rows << row;
    }
    return t;
}

// Latitude and longitude must come first: NewFieldDefinitions recognises the coordinates by
// positions 0 and 1. kindIndex has to be negative or a valid position in kGeoKinds.
QStringList OutputNames(const TRunRequest& r) {
    QStringList out;
    if (r.latLon) out << r.latName << r.lonName;
    if (r.kindIndex >= 0 && KindAt(r.kindIndex)->service == skIP) {
        if (r.city) out << r.cityName;
        if (r.state) out << r.stateName;
        if (r.country) out << r.countryName;
    }
    return out;
}

bool AnyOutputExists(TDM& dm, const TRunRequest& r) {
    TAdsTable& t = dm.Table1;
    if (!t.Active()) return false;
    // The coordinates count as existing only as a pair, while one IP output is enough on its own.
    if (r.latLon && t.FindField(r.latName) && t.FindField(r.lonName)) return true;
    if (r.kindIndex >= 0 && KindAt(r.kindIndex)->service == skIP)
        for (const auto& [on, name] : {std::pair{r.city, r.cityName}, {r.state, r.stateName}, {r.country, r.countryName}})
            if (on && t.FindField(name)) return true;
    return false;
}

namespace {

// The current case as the run reads it: its key for the service, or none when the case keeps the
// values it has (keep asked, and none of the outputs missing).
class CaseReader {
public:
    CaseReader(TAdsTable& t, const TRunRequest& request, const QStringList& outputs)
        : t_(t), request_(request), outputs_(outputs) {}

    // A field the table lacks, a null, blank text and the text "0" all count as empty, so with
    // keep set a case holding 0 is looked up again.
    bool isEmptyValue(const QString& name) const {
        TField* f = t_.FindField(name);
        if (!f || f->IsNull()) return true;
        const QString v = f->AsString().trimmed();
        return v.isEmpty() || v == QLatin1String("0");
    }

    QString key() const {
        // One empty output is enough to need a key. An output that is not in the table yet counts
        // as empty, so adding a variable makes every case eligible.
        if (request_.keep && std::none_of(outputs_.begin(), outputs_.end(), [&](const QString& n) {
                return isEmptyValue(n);
            }))
            return QString();
        return GetGeoInfo(request_.keys, [this](const QString& name) {
            TField* f = t_.FindField(name);
            return f ? f->AsString() : QString();
        });
    }

private:
    // References, not copies: the reader sees whichever record the table stands on, and the
    // request and the output list must outlive it.
    TAdsTable& t_;
    const TRunRequest& request_;
    const QStringList& outputs_;
};

// What leaves this computer is shown first, and goes only when the user agrees.
bool ConfirmSending(GeoService::TGeoService& service, const QStringList& keys) {
    QStringList sample;
    for (int i = 0; i < keys.size() && i < 10; ++i) {
        QString k = keys[i];
        // Shows the parts of a key readably; only this sample is altered, not the keys that are
        // sent.
        k.replace(kPartSep, QStringLiteral(", "));
        sample << k;
    }
    if (keys.size() > 10) sample << QStringLiteral("...");
    return KMisc::Confirmer(QString::number(keys.size()) + QStringLiteral(" distinct values will be sent to ") +
                            service.Where() + QStringLiteral(":\n") + sample.join(u'\n') +
                            QStringLiteral("\nNothing else about the cases or about you is sent. Send them?"));
}

// The definitions of the outputs the table does not have yet.
QString NewFieldDefinitions(TAdsTable& t, const TRunRequest& request, const QStringList& outputs) {
    // Definitions have the form name,type,length,NULL and are joined by semicolons, for example
    // "CITY,CHAR,60,NULL" when no string type is set.
    const QString stringType = KMisc::StringFieldType.isEmpty() ? QStringLiteral("CHAR") : KMisc::StringFieldType;
    QStringList defs;
    for (int i = 0; i < outputs.size(); ++i) {
        if (t.FindField(outputs[i])) continue;
        // i counts existing outputs as well, so positions 0 and 1 remain the coordinates even if
        // one of them is skipped above.
        const bool coordinate = request.latLon && i < 2;
        defs << outputs[i] +
                    (coordinate ? QStringLiteral(",DOUBLE,10,NULL") : u',' + stringType + QStringLiteral(",60,NULL"));
    }
    return defs.join(u';');
}

// Output names by their field in a row: longitude, latitude, then the asked IP fields.
QVector<std::pair<QString, int>> OutputTargets(const TRunRequest& request, int service) {
    QVector<std::pair<QString, int>> targets;
    if (request.latLon) targets << std::pair{request.lonName, 0} << std::pair{request.latName, 1};
    // The numbering has no gaps because Run requests only the wanted IP fields. With state and
    // country but no city, the state is field 2 and the country field 3. The order here must match
    // that of ipFields in Run.
    int next = 2;
    if (service == skIP) {
        if (request.city) targets << std::pair{request.cityName, next++};
        if (request.state) targets << std::pair{request.stateName, next++};
        if (request.country) targets << std::pair{request.countryName, next++};
    }
    return targets;
}

// The second walk: every case's values from the service's answer to its key, into the change;
// the cases found and not found counted, the failed keys listed once each, sorted.
void PlanValues(TAdsTable& t, const TRunRequest& request, const CaseReader& reader,
                const QVector<std::pair<QString, int>>& targets, int total, TRunResult& out,
                CaseTableChange::TChange& change) {
    QStringList failures;
    int walked = 0;
    QElapsedTimer shown;
    shown.start();
    for (t.First(); !t.Eof(); t.Next()) {
        ++walked;
        // Computed afresh, and equal to the key of the first walk because the table is not written
        // in between: new values gather in change, so the test for empty outputs still sees the
        // old ones.
        const QString key = reader.key();
        if (key.isEmpty()) continue;
        const int at = FindKey(out.keys, key);
        // Keys the service never answered (it failed before their batch) leave the case as it was.
        if (at < 0 || at >= out.rows.size()) continue;
        const QStringList fields = out.rows[at].split(u'\t');
        const double latitude = fieldNumber(fields, 1);
        const quint32 rec = t.AdsGetRecordNum();
        // Error codes lie near -9999, far below any latitude, so -1000 separates them from real
        // answers.
        if (latitude >= -1000) {
            CaseTableChange::TRecordValues& values = change.values[rec];
            for (const auto& [name, field] : targets) {
                // With keep set only the gaps are filled: a case with a latitude but no longitude
                // gets just the longitude.
                if (request.keep && !reader.isEmptyValue(name)) continue;
                if (field < 2) values.insert(name, fieldNumber(fields, field));
                else values.insert(name, fields.value(field).trimmed());
            }
            ++out.cases.found;
        } else {
            // A failed look-up clears what is known only when the user chose to replace it.
            if (!request.keep && request.latLon) {
                CaseTableChange::TRecordValues& values = change.values[rec];
                values.insert(request.latName, QVariant());
                values.insert(request.lonName, QVariant());
            }
            if (latitude < -9000) {
                const QString line = key + u'\t' + out.rows[at];
                // The sorted insert lists a failed key once however many cases share it, while the
                // counters below rise for each of those cases.
                const auto pos = std::lower_bound(failures.begin(), failures.end(), line);
                if (pos == failures.end() || *pos != line) failures.insert(pos, line);
                if (latitude == -9999 || latitude == -9997) ++out.cases.invalid;
                else ++out.cases.notFound;
            }
        }
        // The gauge is refreshed at most about every 300 ms, so that drawing it does not slow the
        // walk.
        if (shown.elapsed() >= 300) {
            KMisc::SetGaugeDlg(QStringLiteral("Storing Coordinates"), 100.0 * walked / total, false);
            shown.restart();
        }
    }
    out.failures = failures;
}

}  // namespace

// Returns how far it came: asked once the user has agreed or no question was needed, sent once the
// service was connected, stored once the change was applied. The table's data is not altered
// before Apply, so each earlier return leaves it as it was.
TRunResult Run(TDM& dm, GeoService::TGeoService& service, const TRunRequest& request) {
    TRunResult out;
    const TKind* kind = KindAt(request.kindIndex);
    TAdsTable& t = dm.Table1;
    if (!kind || request.keys.var1.isEmpty() || !t.Active()) return out;
    out.serviceKind = kind->service;
    out.resultLabel = kind->resultLabel;
    const QStringList outputs = OutputNames(request);
    if (outputs.isEmpty()) return out;
    int existing = 0;
    for (const QString& name : outputs) existing += t.FindField(name) ? 1 : 0;
    const int added = int(outputs.size()) - existing;
    // With only the coordinates wanted and one of them present, the user is asked to add 1 and
    // replace 1. When two outputs exist and keep is set, the question is left out.
    if (!(existing == 2 && request.keep) &&
        !KMisc::Confirmer(QStringLiteral("Add %1 and replace %2 variables?").arg(added).arg(existing)))
        return out;
    out.asked = true;
    const CaseReader reader(t, request, outputs);

    // First walk: the keys.
    const quint32 current = !(t.Eof() && t.Bof()) ? t.AdsGetRecordNum() : 0;
    // At least 1, because the gauge percentages divide by it.
    const int total = std::max(1, dm.Table1FilteredRecordCount());
    // Shared exit for the stops after the first walk, which has left the table at its end: the
    // user gets the former record back.
    auto giveUp = [&] {
        KMisc::SetGaugeDlg(QString(), 0, false);
        if (current) t.AdsGotoRecord(current);
        return out;
    };
    QElapsedTimer shown;
    shown.start();
    QStringList keys;
    int read = 0;
    for (t.First(); !t.Eof(); t.Next()) {
        const QString key = reader.key();
        if (!key.isEmpty()) keys << key;
        ++read;
        if (shown.elapsed() >= 300) {
            KMisc::SetGaugeDlg(QStringLiteral("Reading Data"), 100.0 * read / total, false);
            shown.restart();
        }
    }
    out.keys = DistinctKeys(keys);
    if (out.keys.isEmpty()) return giveUp();
    if (service.Remote() && !ConfirmSending(service, out.keys)) return giveUp();

    QStringList ipFields;
    if (kind->service == skIP) {
        if (request.city) ipFields << QStringLiteral("city");
        if (request.state) ipFields << QStringLiteral("region_name");
        if (request.country) ipFields << QStringLiteral("country");
    }
    KMisc::SetGaugeDlg(QStringLiteral("Geocoding"), 0, false);
    const TGeocodeOutcome sent = Geocode(service, out.keys, kind->service, kind->batch, ipFields,
                                         [](int pc) { KMisc::SetGaugeDlg(QStringLiteral("Geocoding"), pc, false); });
    out.sent = sent.connected;
    // May be shorter than out.keys when a later batch failed. The answers that did arrive are
    // still stored, and PlanValues skips the cases whose keys have none.
    out.rows = sent.rows;
    if (!sent.error.isEmpty()) {
        out.error = sent.error;
        KMisc::SetGaugeDlg(QString(), 0, false);
        KMisc::hvShowMessage(sent.error);
    }
    if (out.rows.isEmpty()) return giveUp();

    // Second walk: the values of every case, written in one change of the table.
    CaseTableChange::TChange change;
    change.addList = NewFieldDefinitions(t, request, outputs);
    PlanValues(t, request, reader, OutputTargets(request, kind->service), total, out, change);
    // The second walk also ends behind the last record, so the position is restored before the
    // change is applied, and once more after everything is written.
    if (current) t.AdsGotoRecord(current);
    QString error;
    const bool ok = CaseTableChange::Apply(dm, change, {}, &error);
    KMisc::SetGaugeDlg(QString(), 0, false);
    if (!ok) {
        out.error = error;
        if (!error.isEmpty()) KMisc::hvShowMessage(error);
        return out;
    }
    out.stored = true;
    if (request.latLon) {
        KMisc::SetVarDecimal(request.latName, 5);
        KMisc::SetVarDecimal(request.lonName, 5);
    }
    // The values are already in the table at this point, so a failure to save the structure is
    // shown to the user but leaves stored set.
    try {
        KMisc::SaveStructure();
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    if (current) t.AdsGotoRecord(current);
    return out;
}

}  // namespace GIS_Geocoding2
