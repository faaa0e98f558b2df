#pragma once

// Finding dates and gazetteer places in text units (paragraphs or sentences) and narrowing the
// places a found name may stand for. Headless: the extractor window feeds it the units of the
// documents and shows what it returns.

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

#include "platform/runtime/DateTime.h"

namespace LocationFinder {

// The short name of a gazetteer name, in capitals: the name cut before the first of ",", ".",
// "/", ":", ";", "\" or a blank followed by "-" (looking from the second character on), trimmed.
QString ShortName(const QString& name);
// The trimmed text after the cut point; empty for a name without one.
QString Qualifier(const QString& name);

// A short name found in a unit, with the position in the gazetteer's name list of the first name
// that has it.
struct FoundName {
    QString name;
    int position = 0;
    bool operator==(const FoundName& o) const { return name == o.name && position == o.position; }
};

// The gazetteer indexed for one run. Both indexes are hash tables: a unit costs one look-up per
// distinct word, however many names the gazetteer holds.
class Gazetteer {
   public:
    // names: the gazetteer's names in list order (the order the search dialog lists them).
    explicit Gazetteer(QStringList names);

    const QStringList& Names() const { return names_; }
    int IndexedCount() const { return static_cast<int>(nameIndex_.size()); }

    // The short names found in the unit's text, in name order, each once; a name found inside a
    // longer found name is dropped. nonPlacePhrases: upper-case phrases that are not places; the
    // first occurrence of each is removed from the text before names are matched.
    QList<FoundName> Find(const QString& text, const QStringList& nonPlacePhrases = {}) const;

   private:
    QStringList names_;
    QHash<QString, int> nameIndex_;                  // short name -> first position
    // The short names of several words, by their first word; a run is looked up by the text that
    // follows each occurrence of that word, not by trying every name of the run.
    struct Run {
        QSet<QString> names;
        qsizetype longest = 0;
    };
    QHash<QString, Run> firstWordIndex_;
};

// What a list says about a place name, for the choice among candidates.
struct PlaceFacts {
    // Field 4 of the first line beginning with the name (the associated terms).
    std::function<QString(const QString& name)> context;
    // Whether the name is a conflict entry (coordinates exactly "0" and "0").
    std::function<bool(const QString& name)> isConflict;
};
// Facts read from loaded list lines (the lines behind the gazetteer's names).
PlaceFacts FactsOfList(const QStringList& lines);

// Expands every found name of a unit into its candidate places and keeps those the evidence
// speaks for: qualifiers written in the unit (or as abbreviations from "abbr.lst" lines), then
// associated terms in the unit, then in the whole document. found loses the names whose conflict
// entries were dropped. Returns the "Location" cell: each place on a line ended by CR LF, inner
// blanks as non-breaking spaces; "X" when no candidate is left.
QString SelectOrExpandLocation(const QString& unitText, QList<FoundName>& found, const Gazetteer& gazetteer,
                               const PlaceFacts& facts, const QStringList& abbreviations,
                               const QString& documentText);

// Whether the qualifier is written in the text as a whole word (case matters), or one of its
// abbreviations is; an abbreviation that occurs in the candidates' own names or equals the found
// name does not count.
bool WordInString(const QString& qualifier, const QString& text, const QStringList& abbreviations,
                  const QString& candidatesText, const QString& foundName);

// The date test of a unit.
enum class DateOrder { MDY, DMY, YMD };
struct DateOptions {
    DateOrder order = DateOrder::MDY;
    bool singleYears = false;
    int fromYear = 1900;
    int toYear = 2011;
};
struct DateHit {
    QString kind;  // "Full date", "Day & Month", "Month & Year", "Month only", "Year only"; empty: none
    kv::rt::TDateTime date = 0;
    QStringList tokens;  // the words the date was read from, for marking
};
DateHit AnyDate(const QString& text, const DateOptions& options);

// The unit's text with each date token and found place marked: "<B>", the word in capitals, "</B>",
// as whole words ignoring case.
QString MarkWords(const QString& text, const QStringList& words);

// One unit tested as the extractor run does: its date (when dates are searched) and its places
// (when a gazetteer is given). A unit becomes a hit when either finds something; a unit whose
// places were all ruled out ("X") stays only with a date, its location then empty.
struct UnitSearch {
    bool dates = true;
    DateOptions dateOptions;
    const Gazetteer* gazetteer = nullptr;  // none: places are not searched
    PlaceFacts facts;
    QStringList nonPlacePhrases;
    QStringList abbreviations;
};
struct UnitHit {
    QString type;  // the date kind; empty without a date
    kv::rt::TDateTime date = 0;
    QString location;  // the "Location" cell; empty without places
    QString text;      // the unit with dates and places marked
};
bool SearchUnit(const QString& unitText, const QString& documentText, const UnitSearch& search, UnitHit& hit);

// The text of the link a tagged coding gets: a place (with or without a date) or a date alone;
// empty for neither. Coordinates are texts as the location lists give them (empty when the
// place is in none); the date is written as its day number in the user's number format.
QString TagLinkText(const QString& place, const QString& latitude, const QString& longitude, bool hasDate,
                    kv::rt::TDateTime date);

}  // namespace LocationFinder
