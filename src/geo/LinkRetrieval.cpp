/*
 * Finds the hyperlinks that meet a set of conditions and turns them into hits and grid rows.
 * SearchLinks first reduces the criteria with Effective, then lets the LinkSource step through the
 * cases and gives each case in the grid view a Walker of its own, which collects link texts from
 * codings and from document text. A link text becomes a LinkHit only when SelectLink accepts it,
 * which combines ParseLink with the single filters. A hit keeps the raw link text and parses it
 * again on demand, so the grid, icon and date functions need nothing but the hit and its layout.
 */
#include "geo/LinkRetrieval.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "core/KMiscNumbers.h"
#include "core/KMiscText.h"
#include "document/CodingNames.h"
#include "document/Hyperlinks.h"
#include "document/ImageAreas.h"
#include "document/LongitudeEd.h"
#include "document/hvWPToolsVersionCompatibility.h"
#include "platform/richtext/FastBookmarks.h"
#include "platform/richtext/RichText.h"

namespace LinkRetrievalFrm {

namespace {

constexpr QChar kRS(0x1E);
constexpr QChar kUS(0x1F);

// Blank text, the missing-value marker and results that are not finite all give none, so callers
// have a single case to test. Zero is a real value, for example a latitude on the equator.
std::optional<double> number(const QString& text) {
    if (text.trimmed().isEmpty()) return std::nullopt;
    const double v = KMisc::RobustStrToFloat(text.trimmed());
    if (v == KMisc::SysMiss || !std::isfinite(v)) return std::nullopt;
    return v;
}

// An index outside the text counts as no letter, so TextMatches can ask for the neighbours of a
// match at either end of the link without a bounds check.
bool letterOrDigit(const QString& s, qsizetype i) {
    return i >= 0 && i < s.size() && s.at(i).isLetterOrNumber();
}

}  // namespace

QStringList FixedHeaders() {
    return {QString(),
            QStringLiteral("Case"),
            QStringLiteral("Document"),
            QStringLiteral("Code"),
            QStringLiteral("Link type"),
            QStringLiteral("Link/Label"),
            QStringLiteral("Description"),
            QStringLiteral("Latitude"),
            QStringLiteral("Longitude"),
            QStringLiteral("Date"),
            QStringLiteral("To Date")};
}

QStringList TypeNames() {
    return {QStringLiteral("Web Page"),      QStringLiteral("External File"), QStringLiteral("Geographic Location"),
            QStringLiteral("Time Stamp/Range"), QStringLiteral("Another Case"), QStringLiteral("Text or Coded Segment")};
}

// Types 0 and 1 use the whole target as label, the geographic and time types their first field.
// Other types have an empty label, which the grid shows as an empty cell.
QString ParsedLink::label() const {
    if (type == 0 || type == 1) return target;
    if (type == kTypeGeographic || type == kTypeTime) return fields.value(0);
    return {};
}

// The stored order is longitude (field 1) before latitude (field 2), the reverse of the grid
// columns. A target with too few fields yields an empty text here and so none.
std::optional<double> ParsedLink::latitude() const {
    if (type != kTypeGeographic) return std::nullopt;
    return number(fields.value(2));
}

std::optional<double> ParsedLink::longitude() const {
    if (type != kTypeGeographic) return std::nullopt;
    return number(fields.value(1));
}

// A geographic target has two coordinates between label and start, which a time target lacks.
// Start, end and icon therefore sit two fields later there: 3, 4 and 5 instead of 1, 2 and 3.
std::optional<kv::rt::TDateTime> ParsedLink::start() const {
    if (type == kTypeGeographic) return number(fields.value(3));
    if (type == kTypeTime) return number(fields.value(1));
    return std::nullopt;
}

std::optional<kv::rt::TDateTime> ParsedLink::end() const {
    if (type == kTypeGeographic) return number(fields.value(4));
    if (type == kTypeTime) return number(fields.value(2));
    return std::nullopt;
}

QString ParsedLink::iconReference() const {
    if (type == kTypeGeographic) return fields.value(5);
    if (type == kTypeTime) return fields.value(3);
    return {};
}

ParsedLink ParseLink(const QString& link) {
    ParsedLink p;
    if (link.isEmpty()) return p;
    const QChar t = link.at(0);
    // A first character that is not a digit gives a type of 100 or more, which TypeTicked rejects
    // and for which TypeNames has no entry.
    p.type = t.isDigit() ? t.digitValue() : 100 + t.unicode();
    if (p.type == 6) p.type = 5;
    p.target = link.section(kRS, 1, 1);
    // Without an end index the section runs to the end of the text, so a description that itself
    // contains U+001E is kept whole.
    p.description = link.section(kRS, 2);
    p.fields = p.target.split(kUS);
    return p;
}

ControlState RefreshButtons(const Criteria& c, int documentVariablesChosen, int codesTicked) {
    ControlState s;
    // The mask has bits 2 and 3 set, value 12. Ticking types 2 and 3 (12) allows the date
    // condition but not the area; type 2 alone (4) allows both; adding type 0 (5) allows neither,
    // because web links have no date.
    const unsigned dated = (1u << kTypeGeographic) | (1u << kTypeTime);
    s.codes = c.where == Where::Codings;
    s.textControls = c.withText;
    s.date = c.types != 0 && (c.types & ~dated) == 0;
    s.area = s.date && !(c.types & (1u << kTypeTime));
    s.run = c.types != 0 && documentVariablesChosen > 0;
    // Ticked codes are required only while the code condition is usable. With links in the text
    // included, s.codes is off and an empty code list does not block the run.
    if (c.withCodes && s.codes && codesTicked == 0) s.run = false;
    if (c.withText && c.text.trimmed().isEmpty()) s.run = false;
    return s;
}

Criteria Effective(const Criteria& c) {
    // The 1 stands in for a chosen document variable: it influences only s.run, which is not read
    // here. The text condition needs no reduction, since its controls follow withText itself.
    const ControlState s = RefreshButtons(c, 1, int(c.codes.size()));
    Criteria e = c;
    e.withCodes = c.withCodes && s.codes;
    e.withDate = c.withDate && s.date;
    e.inArea = c.inArea && s.area;
    return e;
}

unsigned ToggleAllTypes(unsigned types) {
    // 0x3F is one bit for each of the types 0 to 5. A partial choice such as 0x04 becomes 0x3F,
    // and only the full set becomes 0.
    return (types & 0x3Fu) == 0x3Fu ? 0u : 0x3Fu;
}

// Takes degrees and works in radians. One degree of longitude on the equator, from (0, 0) to (0,
// 1), gives about 111.23 km with the kilometre radius.
double Distance(double lat1, double lon1, double lat2, double lon2, bool miles) {
    const long double k = 3.14159265358979323846264338327950288L / 180;
    const long double p1 = lat1 * k, p2 = lat2 * k, l1 = lon1 * k, l2 = lon2 * k;
    const long double a = std::sin((p1 - p2) / 2), b = std::sin((l1 - l2) / 2);
    long double h = a * a + std::cos(p1) * std::cos(p2) * b * b;
    // Rounding can push h slightly beyond 1 for nearly opposite points, and asin of a root above 1
    // would be NaN, which fails every radius comparison.
    h = std::clamp(h, 0.0L, 1.0L);
    const long double r = miles ? kEarthRadiusMiles : kEarthRadiusKm;
    return double(2 * r * std::asin(std::sqrt(h)));
}

bool TextMatches(const QString& link, const Criteria& c) {
    const Qt::CaseSensitivity cs = c.caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    if (c.text.isEmpty()) return false;
    const qsizetype at = link.indexOf(c.text, 0, cs);
    // The first character is the type digit, never a match.
    if (at < 1) return false;
    // The separators U+001E and U+001F are neither letters nor digits, so a word that fills a
    // whole field counts as a whole word.
    if (c.wholeWord && (letterOrDigit(link, at - 1) || letterOrDigit(link, at + c.text.size()))) return false;
    return true;
}

bool InArea(const ParsedLink& link, const Criteria& c) {
    if (link.type != kTypeGeographic) return false;
    const auto lat = link.latitude(), lon = link.longitude();
    // A link without both coordinates is outside every area, whatever the radius; a point exactly
    // at the radius is inside.
    if (!lat || !lon) return false;
    return Distance(c.latitude, c.longitude, *lat, *lon, c.miles) <= c.radius;
}

bool InDateRange(const ParsedLink& link, const Criteria& c) {
    if (link.type != kTypeGeographic && link.type != kTypeTime) return false;
    const auto start = link.start();
    if (!start) return false;
    // A link without an end is treated as a single moment. The tests ask for overlap, not
    // containment: a link from day 5 to day 9 meets Between 8 and 12, because 9 >= 8 and 5 <= 12.
    const double end = link.end().value_or(*start);
    switch (c.dateOperator) {
        case DateOperator::After:
            return end >= c.date1;
        case DateOperator::Before:
            return *start <= c.date1;
        case DateOperator::Between:
            return end >= c.date1 && *start <= c.date2;
    }
    return false;
}

bool TypeTicked(const ParsedLink& link, unsigned types) {
    // The range test must come before the shift, since shifting by -1 (an empty link) or by 100
    // and more is undefined.
    return link.type >= 0 && link.type <= 5 && (types & (1u << link.type));
}

// The text filter runs on the raw link before any parsing. Codings without a link arrive here as
// empty text and end at the first test.
bool SelectLink(const QString& link, const Criteria& c) {
    if (link.isEmpty()) return false;
    if (c.withText && !TextMatches(link, c)) return false;
    const ParsedLink p = ParseLink(link);
    if (c.inArea && !InArea(p, c)) return false;
    if (c.withDate && !InDateRange(p, c)) return false;
    return TypeTicked(p, c.types);
}

QString LinkHit::key() const {
    return QString::number(record) + u'\t' + variable + u'\t' + position + u'\t' + link + u'\t' + iconName;
}

QStringList GridLayout::headers() const {
    QStringList h = FixedHeaders();
    if (codedSegment) h << QStringLiteral("Coded Segment");
    if (memo) h << QStringLiteral("Memo");
    h << variables;
    return h;
}

QStringList GridCells(const LinkHit& hit, const GridLayout& layout, const kv::rt::TFormatSettings& fs) {
    // All cells start out empty and are filled by column number, so what a link lacks leaves its
    // cell blank. EmptyColumns depends on this to find columns to hide.
    QStringList cells(layout.columnCount());
    const ParsedLink p = hit.parsed();
    cells[kColKey] = hit.key();
    cells[kColCase] = hit.caseDesc;
    cells[kColDocument] = hit.variable;
    cells[kColCode] = hit.code;
    cells[kColType] = TypeNames().value(p.type);
    cells[kColLabel] = p.label();
    cells[kColDescription] = p.description;
    if (p.type == kTypeGeographic) {
        if (const auto lat = p.latitude()) cells[kColLatitude] = LongitudeEd::LatitudeToString(*lat, fs);
        if (const auto lon = p.longitude()) cells[kColLongitude] = LongitudeEd::LongitudeToString(*lon, fs);
    }
    if (const auto s = p.start()) cells[kColDate] = KMisc::DateOrTimeToStr(*s, fs);
    if (const auto e = p.end()) cells[kColToDate] = KMisc::DateOrTimeToStr(*e, fs);
    if (layout.codedSegment && !hit.image) cells[layout.codedSegmentColumn()] = hit.codedSegment;
    if (layout.memo) cells[layout.memoColumn()] = hit.memo;
    // value(i) gives an empty text when the hit has fewer values than the layout has variables, so
    // the row keeps its full width.
    for (int i = 0; i < layout.variables.size(); ++i) cells[layout.firstVariableColumn() + i] = hit.values.value(i);
    return cells;
}

QVector<int> EmptyColumns(const QVector<QStringList>& rows) {
    QVector<int> out;
    // With no rows at all the test holds for each column, and all five from description to end
    // date are returned.
    for (int col = kColDescription; col <= kColToDate; ++col)
        if (std::all_of(rows.begin(), rows.end(), [col](const QStringList& r) { return r.value(col).isEmpty(); }))
            out << col;
    return out;
}

bool AnyStartDate(const QVector<LinkHit>& hits) {
    return std::any_of(hits.begin(), hits.end(), [](const LinkHit& h) { return h.parsed().start().has_value(); });
}

bool AnyLatitude(const QVector<LinkHit>& hits) {
    return std::any_of(hits.begin(), hits.end(), [](const LinkHit& h) { return h.parsed().latitude().has_value(); });
}

LinkSource::~LinkSource() = default;

QString IconShortName(const ParsedLink& link, const QStringList& builtInIcons) {
    const QString ref = link.iconReference();
    bool ok = false;
    // The number is read from the three characters after the first. "G0" gives 0 and so the first
    // built-in entry, of which "folder/name" is cut to "name"; "G501my.png" gives 501 and so the
    // file name "my.png". Text that is no number, or an index beyond the list, gives an empty
    // name.
    const int n = ref.mid(1, 3).toInt(&ok);
    if (!ok || n < 0) return {};
    if (n >= 500) return ref.mid(4);
    const QString entry = builtInIcons.value(n);
    return entry.contains(u'/') ? entry.section(u'/', 1) : entry;
}

namespace {

// Collects the hits of one case. It holds references to the search's data and must not outlive the
// SearchLinks call that creates it; the case description is fetched at the first hit, so cases
// without hits never ask for it.
struct Walker {
    LinkSource& source;
    const Criteria& c;
    const SearchOptions& o;
    QVector<LinkHit>& hits;
    quint32 record = 0;
    QString caseDesc;
    bool haveDesc = false;

    // Returns null for a rejected link. Otherwise the pointer refers to the last element of hits
    // and is valid only until the next one is appended.
    LinkHit* add(const QString& link, const QString& variable, const QString& position, const QString& code,
             const QString& codingName, const QString& memo, const std::function<void(LinkHit&)>& segment) {
        if (!SelectLink(link, c)) return nullptr;
        LinkHit h;
        h.record = record;
        h.variable = variable;
        h.position = position;
        h.link = link;
        h.iconName = IconShortName(ParseLink(link), o.builtInIcons);
        if (!haveDesc) {
            caseDesc = source.caseDesc();
            haveDesc = true;
        }
        h.caseDesc = caseDesc;
        h.code = code;
        h.codingName = codingName;
        h.memo = memo;
        // The segment is fetched only after the link was accepted, because it may mean rendering a
        // picture or selecting text in the editor.
        if (o.layout.codedSegment && segment) segment(h);
        for (const QString& v : o.layout.variables) {
            try {
                h.values << source.valueOrLabel(v);
            } catch (const std::exception&) {
                // An unreadable variable still adds an empty value, so that the values stay in
                // step with the layout's variables.
                h.values << QString();
            }
        }
        hits << h;
        return &hits.back();
    }

    void visitCase() {
        const QStringList links = source.caseLinks();
        if (links.isEmpty()) return;
        const bool inText = c.where != Where::Codings;
        const bool onCodings = c.where != Where::Text;
        QStringList codes = c.codes;
        // binary_search below needs the codes in sorted order.
        codes.sort();
        for (const QString& var : o.documentVariables) {
            const bool image = source.isImageVar(var);
            QStringList names;
            richtext::RichText editor;
            bool loaded = false;
            if (image) {
                names = MMEdit::AreaLines(source.areaText(var));
                MMEdit::GBookmarkGetList(names);
            } else {
                const QByteArray stored = source.storedDocument(var);
                // A document with neither marker can hold neither links nor codings, so the costly
                // loading into the editor is spared.
                if (!stored.contains("HYPERLINK") && !stored.contains("bkmkstart")) continue;
                names = richtext::FastBookmarkList(stored);
                loaded = editor.LoadFromBytes(stored);
            }
            if (onCodings) {
                for (const QString& name : names) {
                    if (!source.mayView(name)) continue;
                    QString code, date, coder, memo, key;
                    MainUnit::GetCodeInfo(name, code, date, coder, memo, key, o.formatSettings);
                    if (c.withCodes && !std::binary_search(codes.begin(), codes.end(), code)) continue;
                    const QString k10 = key.left(10);
                    // An empty key would be contained in every entry and would attach the case's
                    // first link to the coding.
                    if (k10.isEmpty()) continue;
                    QString link;
                    for (const QString& entry : links)
                        if (entry.contains(k10)) {
                            link = entry.section(u'\t', 1);
                            break;
                        }
                    // When no entry matched, link is still empty and add drops the coding. The
                    // callback runs inside add, so capturing the local variables by reference is
                    // sound.
                    add(link, var, name, code, name, memo, [&](LinkHit& h) {
                        h.image = image;
                        if (image) {
                            h.picture = source.areaPicture(var, name, 200);
                        } else if (loaded && editor.BookmarkSelect(name, true)) {
                            int words = 0;
                            h.codedSegment = KMisc::CleanText(editor.SelText(), words, u' ', true).trimmed();
                        }
                    });
                }
            }
            if (inText && !image && loaded) {
                hvWPToolsVersionCompatibility::hvEnumHyperlinks(
                    editor, [&](const QString& target, const QString& shown, int position, int length) {
                        const QString id = HyperlinkFrm::KeyOfStamp(target);
                        if (id.isEmpty()) return;
                        const QString link = source.linkText(id);
                        LinkHit* h = add(link, var, QString::number(position) + kRS + QString::number(length),
                                         QString(), QString(), QString(), {});
                        if (h) h->linkedText = shown;
                    });
            }
        }
    }
};

}  // namespace

QVector<LinkHit> SearchLinks(LinkSource& source, const Criteria& criteria, const SearchOptions& options) {
    QVector<LinkHit> hits;
    const Criteria c = Effective(criteria);
    source.walk(c.currentCaseOnly, [&](quint32 record, int index, int count) {
        // The percentage is that of cases already done: index 3 of 8 reports 37. A false from the
        // callback ends the walk, and the hits found so far are still returned.
        if (options.progress && count > 0 && !options.progress(index * 100 / count)) return false;
        // Returning true skips only this case; false would stop the whole walk.
        if (!source.inGridView()) return true;
        Walker w{source, c, options, hits, record, QString(), false};
        try {
            w.visitCase();
        } catch (const std::exception&) {
            // The rest of a case that cannot be read is skipped; its complete hits stay.
        }
        return true;
    });
    return hits;
}

namespace {

// The content of the first <tag ...> ... </tag> in text; empty when either is missing.
QString section(const QString& text, const QString& tag) {
    const qsizetype open = text.indexOf(u'<' + tag, 0, Qt::CaseInsensitive);
    if (open < 0) return {};
    const qsizetype gt = text.indexOf(u'>', open);
    if (gt < 0) return {};
    const qsizetype close = text.indexOf(QStringLiteral("</") + tag + u'>', gt, Qt::CaseInsensitive);
    if (close < 0) return {};
    return text.mid(gt + 1, close - gt - 1);
}

}  // namespace

// The two outputs are written only on success, so a caller's earlier coordinates survive a false
// result.
bool ExtractGeoLocation(const QString& kml, double& latitude, double& longitude) {
    const QString placemark = section(kml, QStringLiteral("Placemark"));
    const auto lon = number(section(placemark, QStringLiteral("longitude")));
    const auto lat = number(section(placemark, QStringLiteral("latitude")));
    if (lon && lat) {
        latitude = *lat;
        longitude = *lon;
        return true;
    }
    const QString coords = section(placemark, QStringLiteral("coordinates")).trimmed();
    const qsizetype comma = coords.indexOf(u',');
    if (comma < 0) return false;
    const auto lon2 = number(coords.left(comma));
    // KML lists longitude first: "16.37,48.21,0" gives 16.37 before the comma, and the rest
    // "48.21,0" is cut at its next comma to 48.21. At most 20 characters are looked at, however
    // long the list of points is.
    const QString rest = coords.mid(comma + 1, 20);
    const auto lat2 = number(rest.section(u',', 0, 0));
    if (!lon2 || !lat2) return false;
    latitude = *lat2;
    longitude = *lon2;
    return true;
}

}  // namespace LinkRetrievalFrm
