/*
 * Checks how place names and dates are found in text units and turned into links. Names are first
 * cut to a short form, and the Gazetteer finds those in a unit. SelectOrExpandLocation then
 * narrows the places behind a short name by qualifiers, abbreviations, associated terms and
 * finally the whole document. SearchUnit joins this with the date search and marks the words
 * found, while TagLinkText builds the link text. The date tests share the global LastYear, so the
 * order of their calls affects the results.
 */
#include <gtest/gtest.h>

#include "core/ExtractDates.h"
#include "geo/LocationExtractor.h"

namespace {

using namespace LocationFinder;

// Keeps the order of the found list, so comparing the names also checks how Find sorts its result.
QStringList names(const QList<FoundName>& found) {
    QStringList out;
    for (const FoundName& f : found) out << f.name;
    return out;
}

// The short name is trimmed and put in capitals, and the qualifier is the rest after the cut. In
// "St. Louis, Missouri" the point comes first, giving "ST" and "Louis, Missouri". A hyphen
// separates only with blanks around it, and a separator in first position does not cut, as
// ".Hidden" shows.
TEST(ShortNames, CutAtTheFirstSeparatorFromTheSecondCharacter) {
    struct Case {
        const char* name;
        const char* shortName;
        const char* qualifier;
    } cases[] = {
        {"Paris, France", "PARIS", "France"},
        {"Paris", "PARIS", ""},
        {"St. Louis, Missouri", "ST", "Louis, Missouri"},
        {"Bad Ems/Rhein", "BAD EMS", "Rhein"},
        {"Alba - Iulia", "ALBA", "- Iulia"},
        {"Alba-Iulia", "ALBA-IULIA", ""},
        {".Hidden", ".HIDDEN", ""},
        {"  Lyon ; Rhône", "LYON", "Rhône"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ShortName(QString::fromUtf8(c.name)), QString::fromUtf8(c.shortName)) << c.name;
        EXPECT_EQ(Qualifier(QString::fromUtf8(c.name)), QString::fromUtf8(c.qualifier)) << c.name;
    }
}

// Results are sorted by name and not by place in the text: New York comes before Lyon in the
// sentence but after it in the list. "St. Ives" falls under the length rule because its short name
// is only "ST".
TEST(PlaceMatching, RulesOfTheMatcher) {
    const Gazetteer g({"Bo", "Brest, France", "Lyon", "New York, USA", "Rio de Janeiro", "St. Ives", "York, England",
                       QString::fromUtf8("Москва, Россия")});
    struct Case {
        const char* text;
        QStringList expected;
        const char* why;
    } cases[] = {
        {"We sailed from Brest", {"BREST"}, "a name that ends the unit, without punctuation"},
        {"We sailed from brest", {}, "lower-case words are not candidates"},
        {"Flights to New York and Lyon.", {"LYON", "NEW YORK"}, "the longest match wins over York"},
        {"Old York and New York", {"NEW YORK"}, "York found inside New York is dropped"},
        {"In Rio de Janeiro today", {"RIO DE JANEIRO"}, "a name of several words"},
        {"In Rio today", {}, "the first word alone is no name"},
        {"New plans for the NEW YORK office", {"NEW YORK"}, "a longer name after a later occurrence of its first word"},
        {"Bo and St. Ives", {}, "short names under three characters are never found"},
        {"LYON!", {"LYON"}, "capitals"},
        {"Lyonnais cheese", {}, "whole words only"},
        {"Встреча в Москва.", {QString::fromUtf8("МОСКВА")}, "non-Latin names"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(names(g.Find(QString::fromUtf8(c.text))), c.expected) << c.why;
}

TEST(PlaceMatching, PhrasesThatAreNotPlacesAreBlankedOutFirst) {
    const Gazetteer g({"Paris, France", "Lyon"});
    // The phrase is given in capitals but also matches mixed case in the text.
    EXPECT_TRUE(g.Find("Paris Hilton was in town", {"PARIS HILTON"}).isEmpty());
    EXPECT_EQ(names(g.Find("Paris Hilton left Paris", {"PARIS HILTON"})), QStringList({"PARIS"}))
        << "only the first occurrence of the phrase goes";
    const auto found = g.Find("From Lyon to Paris");
    ASSERT_EQ(found.size(), 2);
    // The number is the index of the entry in the name list, where Paris is 0 and Lyon is 1.
    EXPECT_EQ(found.at(0), (FoundName{"LYON", 1}));
    EXPECT_EQ(found.at(1), (FoundName{"PARIS", 0}));
}

// The name list as the search dialog lists it (sorted), with the lines behind it.
struct Towns {
    // Each line holds name, latitude, longitude and, where present, associated terms parted by
    // semicolons, with tabs between the columns. The bare "Paris" with zero coordinates is a
    // conflict entry: its term "Hilton" speaks for a meaning that is no place.
    QStringList lines{
        "Paris\t0\t0\tHilton",
        "Paris, France\t48.85\t2.35\tLouvre;Seine",
        "Paris, Texas\t33.66\t-95.56\tLamar \"Red River\"",
        "Paris-Plage\t50.52\t1.59",
        "Springfield, Illinois\t39.8\t-89.65",
        "Springfield, Massachusetts\t42.1\t-72.59",
    };
    QStringList nameList() const {
        QStringList out;
        for (const QString& l : lines) out << l.section('\t', 0, 0);
        return out;
    }
};

// Runs the whole path for one unit. The gazetteer and the facts come from the same lines in the
// same order, so an index found in one fits the other. The selection may remove entries from
// found, and keptNames receives what is left.
QString choose(const Towns& t, const QString& unit, const QString& document = {}, const QStringList& abbr = {},
               QStringList* keptNames = nullptr) {
    const Gazetteer g(t.nameList());
    QList<FoundName> found = g.Find(unit);
    const QString cell = SelectOrExpandLocation(unit, found, g, FactsOfList(t.lines), abbr, document);
    if (keptNames) *keptNames = names(found);
    return cell;
}

// Builds the expected cell text: blanks become no-break spaces and each place ends with CR LF. The
// list is taken by value because replace changes its strings.
QString cell(QStringList places) {
    QString out;
    for (QString& p : places) out += p.replace(' ', QChar(0x00A0)) + "\r\n";
    return out;
}

TEST(Disambiguation, TheNamedQualifierKeepsOnlyItsPlace) {
    Towns t;
    EXPECT_EQ(choose(t, "Springfield in Illinois is the capital"), cell({"Springfield, Illinois"}));
    EXPECT_EQ(choose(t, "Springfield, the capital", "Nothing else. Massachusetts elsewhere"),
              cell({"Springfield, Illinois", "Springfield, Massachusetts"}))
        << "without associated terms the document does not decide";
}

TEST(Disambiguation, AbbreviationsOfQualifiers) {
    Towns t;
    // Each line gives a qualifier, a tab and its abbreviations parted by semicolons.
    const QStringList abbr{"Massachusetts\tMA;Mass.", "Illinois\tIL"};
    EXPECT_EQ(choose(t, "Springfield MA fire", {}, abbr), cell({"Springfield, Massachusetts"}));
    EXPECT_EQ(choose(t, "Springfield IL fire", {}, abbr), cell({"Springfield, Illinois"}));
    // The last argument is the name that was found. Without this rule the word "Springfield" would
    // serve as evidence for its own qualifier.
    EXPECT_FALSE(WordInString("Illinois", "Springfield IL", {"Illinois\tSPRINGFIELD"}, "", "SPRINGFIELD"))
        << "an abbreviation equal to the found name does not count";
    EXPECT_FALSE(WordInString("Illinois", "Springfield IL", {"Illinois\tIL", "Illinois\tILL"}, "", "X"))
        << "the last matching line decides";
    EXPECT_TRUE(WordInString("Illinois", "Springfield, Illinois", {}, "", "X"));
    EXPECT_FALSE(WordInString("Illinois", "Springfield, illinois", {}, "", "X")) << "case matters";
}

TEST(Disambiguation, AssociatedTermsConflictsAndTheDocument) {
    Towns t;
    QStringList kept;
    // "LOUVRE" is a term of Paris, France, so this one place remains.
    EXPECT_EQ(choose(t, "Paris near the Louvre", {}, {}, &kept), cell({"Paris, France"}));
    EXPECT_EQ(kept, QStringList({"PARIS"})) << "the conflict entry had no evidence and went before its test";
    // Without evidence the conflict entry "Paris" survives to its test: it goes, and the name
    // loses its mark while its places stay.
    EXPECT_EQ(choose(t, "Paris again", {}, {}, &kept), cell({"Paris, France", "Paris, Texas"}));
    EXPECT_TRUE(kept.isEmpty());
    EXPECT_EQ(choose(t, "Paris along the red river road"), cell({"Paris, Texas"}))
        << "a quoted term keeps its blanks; terms match as substrings in capitals";
    EXPECT_EQ(choose(t, "Paris again", "Paris again\nThe Lamarque bridge"), cell({"Paris, Texas"}))
        << "the document decides when the unit does not; LAMAR inside a longer word counts";
    EXPECT_EQ(choose(t, "Paris again"), cell({"Paris, France", "Paris, Texas"}));
}

// Selection needs at least two candidates. This Lyon has zero coordinates like a conflict entry,
// yet it stays because there is nothing to choose between.
TEST(Disambiguation, ASingleCandidateStaysUntested) {
    Towns t;
    t.lines = QStringList{"Lyon\t0\t0"};
    QStringList kept;
    EXPECT_EQ(choose(t, "Lyon at night", {}, {}, &kept), cell({"Lyon"}));
    EXPECT_EQ(kept, QStringList({"LYON"}));
    // "X" stands for a unit in which no name was found, unlike the empty text left when all
    // candidates have been removed.
    EXPECT_EQ(choose(t, "Nothing here"), "X");
}

class Dates : public ::testing::Test {
   protected:
    void SetUp() override {
        ExtractDates::InitializeDateExtractor(kv::rt::TFormatSettings::EnglishUS());
        // The year last seen is global and fills in dates that lack one, so it is cleared to keep
        // one test from affecting the next.
        ExtractDates::LastYear = 0;
    }
    void TearDown() override { ExtractDates::FreeMemory(); }
};

// The rows have to run in this order. "June 12" takes 1998 from the row before it, and "October"
// and "May 2" take 2004 from "May 2004". A missing day or month counts as 1. Month names need a
// capital first letter followed by small ones, so "may", "march" and "MAY" are refused.
TEST_F(Dates, KindsOfDates) {
    DateOptions years;
    years.singleYears = true;
    struct Case {
        const char* text;
        DateOptions options;
        const char* kind;
        int y, m, d;
    } cases[] = {
        {"We met on March 5 1998 in Lyon", {}, "Full date", 1998, 3, 5},
        {"It rained on June 12 there", {}, "Day & Month", 1998, 6, 12},
        {"In May 2004 the port closed", {}, "Month & Year", 2004, 5, 1},
        {"In October they left", {}, "Month only", 2004, 10, 1},
        {"you may 2 go", {}, "", 0, 0, 0},
        {"the troops march 2004 on", {}, "", 0, 0, 0},
        {"MAY 2 was cold", {}, "", 0, 0, 0},
        {"May 2 was cold", {}, "Day & Month", 2004, 5, 2},
        {"Built in 1950", years, "Year only", 1950, 1, 1},
        {"Built in 1850", years, "", 0, 0, 0},
        {"Built in 1950", {}, "", 0, 0, 0},
    };
    for (const Case& c : cases) {
        const DateHit hit = AnyDate(c.text, c.options);
        EXPECT_EQ(hit.kind, QString(c.kind)) << c.text;
        if (!hit.kind.isEmpty() && c.y > 0) EXPECT_EQ(hit.date, kv::rt::EncodeDate(c.y, c.m, c.d)) << c.text;
    }
}

TEST_F(Dates, AUnitIsAHitForADateOrAPlace) {
    Towns t;
    t.lines << "Lyon\t0\t0" << "Lyon, France\t45.76\t4.83";
    // The new lines were appended at the end, so the list is sorted again before names and facts
    // are taken from it.
    t.lines.sort(Qt::CaseInsensitive);
    const Gazetteer g(t.nameList());
    UnitSearch search;
    // The search keeps only a pointer, so the gazetteer has to live as long as the search is used.
    search.gazetteer = &g;
    search.facts = FactsOfList(t.lines);
    UnitHit hit;
    ASSERT_TRUE(SearchUnit("On March 5 1998 we reached Springfield in Illinois", {}, search, hit));
    EXPECT_EQ(hit.type, "Full date");
    EXPECT_EQ(hit.date, kv::rt::EncodeDate(1998, 3, 5));
    EXPECT_EQ(hit.location, cell({"Springfield, Illinois"}));
    // The date words and the found name are marked and put in capitals. Illinois only helped to
    // choose the place and stays unmarked.
    EXPECT_EQ(hit.text, "On <B>MARCH</B> <B>5</B> <B>1998</B> we reached <B>SPRINGFIELD</B> in Illinois");

    EXPECT_FALSE(SearchUnit("nothing to see here", {}, search, hit));
    // Lyon's only places: the conflict entry and one town; without evidence the entry goes.
    ASSERT_TRUE(SearchUnit("Lyon by night", {}, search, hit));
    EXPECT_EQ(hit.location, cell({"Lyon, France"}));

    t.lines = QStringList{"Lyon\t0\t0", "Lyon, Nowhere\t0\t0"};
    const Gazetteer conflicts(t.nameList());
    // Gazetteer and facts are replaced together, since the indexes of one refer to the other.
    search.gazetteer = &conflicts;
    search.facts = FactsOfList(t.lines);
    EXPECT_FALSE(SearchUnit("Lyon by night", {}, search, hit)) << "no place left and no date: no hit";
    ASSERT_TRUE(SearchUnit("Lyon on June 12", {}, search, hit)) << "a date keeps the hit";
    EXPECT_EQ(hit.location, "");
    EXPECT_EQ(hit.type, "Day & Month");
}

TEST(Tagging, TheThreeLinkShapes) {
    const QChar f(30), p(31);
    const kv::rt::TDateTime day = kv::rt::EncodeDate(1998, 3, 5);
    // Fifteen significant digits keep the day number out of exponent form.
    const QString dayText = QString::number(day, 'g', 15);
    // The latitude is passed first but written after the longitude. The no-break space becomes a
    // plain blank, and the empty end date keeps its separator.
    EXPECT_EQ(TagLinkText(QString("Paris,") + QChar(0x00A0) + "France", "48.85", "2.35", true, day),
              "2" + QString(f) + "Paris, France" + p + "2.35" + p + "48.85" + p + dayText + p + p + "G0" + f);
    EXPECT_EQ(TagLinkText("Atlantis", "", "", false, 0),
              "2" + QString(f) + "Atlantis" + p + p + p + p + p + "G0" + f) << "a place in no list: no coordinates";
    // A date without a place gives a type 3 link with a fixed label, and with neither of them the
    // text is empty.
    EXPECT_EQ(TagLinkText("", "", "", true, day),
              "3" + QString(f) + "Automatic time-tagging" + p + dayText + p + p + "G0" + f);
    EXPECT_EQ(TagLinkText("", "", "", false, 0), "");
}

TEST(Marking, WholeWordsInCapitalsIgnoringCase) {
    // Matching ignores case but needs whole words, so Lyonnais is left alone.
    EXPECT_EQ(MarkWords("to lyon and Lyonnais, then LYON", {"Lyon"}),
              "to <B>LYON</B> and Lyonnais, then <B>LYON</B>");
    EXPECT_EQ(MarkWords("New York", {"NEW YORK", "YORK"}), "<B>NEW YORK</B>")
        << "a marked word is not marked again inside the mark";
}

}  // namespace
