#pragma once

// Link retrieval without its window: the conditions a hyperlink must meet (type, text, date
// range, distance from a point), which controls of the conditions are usable, the walk over the
// cases that finds the links in the text of documents and on codings, and the rows of the
// result grid.
//
// A link text is: type digit, U+001E, target, U+001E, description. Geographic targets (type 2)
// are label, longitude, latitude, start, end, icon; time targets (type 3) label, start, end,
// icon; their fields are separated by U+001F.

#include <QImage>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <optional>

#include "platform/runtime/DateTime.h"
#include "platform/runtime/FormatSettings.h"

namespace LinkRetrievalFrm {

// Result grid columns; the coded segment, memo and variable columns follow the fixed ones.
enum Column {
    kColKey = 0,
    kColCase,
    kColDocument,
    kColCode,
    kColType,
    kColLabel,
    kColDescription,
    kColLatitude,
    kColLongitude,
    kColDate,
    kColToDate,
    kFixedColumns
};
QStringList FixedHeaders();
// The link dialog's type names, index = type.
QStringList TypeNames();

inline constexpr int kTypeGeographic = 2;
inline constexpr int kTypeTime = 3;
inline constexpr double kEarthRadiusKm = 6372.795;
inline constexpr double kEarthRadiusMiles = 3959.87123;

struct ParsedLink {
    int type = -1;  // -1 for an empty link; 6 already counted as 5
    QString target, description;
    QStringList fields;  // the target split at U+001F
    QString label() const;
    // Decimal degrees; none when the link is not geographic or the field does not read.
    std::optional<double> latitude() const;
    std::optional<double> longitude() const;
    // Day numbers; none when missing. A missing end is not the start here.
    std::optional<kv::rt::TDateTime> start() const;
    std::optional<kv::rt::TDateTime> end() const;
    // "G" number [file name], or empty.
    QString iconReference() const;
};
ParsedLink ParseLink(const QString& link);

enum class Where { Text, Codings, Both };
enum class DateOperator { After = 0, Before = 1, Between = 2 };

struct Criteria {
    unsigned types = 1u << kTypeGeographic;  // bit t: type t (5 also takes 6)
    Where where = Where::Both;
    bool withCodes = false;
    QStringList codes;
    bool currentCaseOnly = false;
    bool withText = false;
    QString text;
    bool caseSensitive = false, wholeWord = false;
    bool withDate = false;
    DateOperator dateOperator = DateOperator::After;
    kv::rt::TDateTime date1 = 0, date2 = 0;
    bool inArea = false;
    double radius = 100;
    bool miles = false;
    double latitude = 1, longitude = 1;
};

// Which controls of the conditions can be used.
struct ControlState {
    bool run = false;
    bool codes = false;        // "Associated with codes:", its list and selection button
    bool textControls = false; // the text box, "Case sensitive", "Whole word"
    bool date = false;         // "Date and time:" (the operator and dates follow it)
    bool area = false;         // "Geographic area within:" and what follows it
};
ControlState RefreshButtons(const Criteria& c, int documentVariablesChosen, int codesTicked);
// The criteria as a search applies them: conditions on disabled controls are off (a disabled
// area condition is also unticked in the dialog).
Criteria Effective(const Criteria& c);
// Double-click on the type box: all six types, or none when all six were ticked.
unsigned ToggleAllTypes(unsigned types);

// Great-circle distance by the haversine formula, in kilometres or miles.
double Distance(double lat1, double lon1, double lat2, double lon2, bool miles);

// The filters, each on its own; SelectLink applies the effective ones in order and never keeps
// an empty link.
bool TextMatches(const QString& link, const Criteria& c);
bool InArea(const ParsedLink& link, const Criteria& c);
bool InDateRange(const ParsedLink& link, const Criteria& c);
bool TypeTicked(const ParsedLink& link, unsigned types);
bool SelectLink(const QString& link, const Criteria& c);

// One hit of the search.
struct LinkHit {
    quint32 record = 0;
    QString variable;  // the document or image variable holding the link
    QString position;  // a coding name, or start U+001E length
    QString link;      // the stored link text
    QString iconName;  // the icon's short name in KML styles
    QString caseDesc;
    QString code;      // empty for a link in the text
    QString codingName;
    QString memo;
    QString codedSegment;
    QString linkedText;  // a link in the text: the text it is attached to
    QImage picture;    // an image coding's coded area
    bool image = false;
    QStringList values;  // one per chosen variable

    ParsedLink parsed() const { return ParseLink(link); }
    bool onCoding() const { return position.contains(QLatin1Char(':')); }
    // Grid column 0: record TAB variable TAB position TAB link TAB icon name.
    QString key() const;
};

// The grid's optional columns.
struct GridLayout {
    bool codedSegment = true;
    bool memo = true;
    QStringList variables;
    int codedSegmentColumn() const { return codedSegment ? kFixedColumns : -1; }
    int memoColumn() const { return memo ? kFixedColumns + (codedSegment ? 1 : 0) : -1; }
    int firstVariableColumn() const { return kFixedColumns + (codedSegment ? 1 : 0) + (memo ? 1 : 0); }
    int columnCount() const { return firstVariableColumn() + int(variables.size()); }
    QStringList headers() const;
};
// The cells of a hit's grid row (the coded segment of an image coding is its picture, not text).
QStringList GridCells(const LinkHit& hit, const GridLayout& layout,
                      const kv::rt::TFormatSettings& fs = kv::rt::SystemFormatSettings());
// Columns 6 to 10 empty in every row (hidden in the grid; column 0 is always hidden).
QVector<int> EmptyColumns(const QVector<QStringList>& rows);
// "Create a timeline" needs a start date, "Export" and "Map items" a latitude, in some row.
bool AnyStartDate(const QVector<LinkHit>& hits);
bool AnyLatitude(const QVector<LinkHit>& hits);

// The cases and links a search reads. The main window's project implements it; tests use a
// small fake.
class LinkSource {
public:
    virtual ~LinkSource();
    // Visits every case (only the current one with currentOnly); visit(record, index, count)
    // returns false to stop. The case that was current is current again afterwards.
    virtual void walk(bool currentOnly, const std::function<bool(quint32, int, int)>& visit) = 0;
    // The current case's link rows: bookmark id TAB link text.
    virtual QStringList caseLinks() = 0;
    // The link text stored under a bookmark id; empty when there is none.
    virtual QString linkText(const QString& bookmarkId) = 0;
    virtual bool isImageVar(const QString& variable) = 0;
    virtual QByteArray storedDocument(const QString& variable) = 0;
    virtual QString areaText(const QString& variable) = 0;
    virtual QImage areaPicture(const QString& variable, const QString& codingName, int maxSize) = 0;
    virtual QString caseDesc() = 0;
    virtual QString valueOrLabel(const QString& variable) = 0;
    virtual bool inGridView() { return true; }
    virtual bool mayView(const QString& codingName) {
        (void)codingName;
        return true;
    }
};

struct SearchOptions {
    QStringList documentVariables;
    GridLayout layout;
    // The placemark icons' names: built-in entries "folder/name", index = icon number.
    QStringList builtInIcons;
    // Percentage of the walk; false stops.
    std::function<bool(int)> progress;
    kv::rt::TFormatSettings formatSettings = kv::rt::SystemFormatSettings();
};
// Runs a search. A case that cannot be read is skipped and the search goes on.
QVector<LinkHit> SearchLinks(LinkSource& source, const Criteria& criteria, const SearchOptions& options);

// The icon's short name of a link ("" when the link has no icon number).
QString IconShortName(const ParsedLink& link, const QStringList& builtInIcons);

// Coordinates of KML text: the first placemark's "longitude" and "latitude" elements, else the
// first two numbers of its "coordinates". False when neither gives two numbers.
bool ExtractGeoLocation(const QString& kml, double& latitude, double& longitude);

}  // namespace LinkRetrievalFrm
