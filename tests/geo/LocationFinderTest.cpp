/*
 * Checks the search for dates and places in documents, then the edits and codings made on its
 * hits, using small data whose outcome can be worked out by hand. A fixture feeds rich-text
 * documents and a one-place gazetteer to the extractor and reads back the rows. The hit tests
 * start from ready-made rows, the first being the header, and pass them to functions that edit the
 * place cells or code the hits through a fake service and callbacks. The remaining tests turn KML
 * text into list lines and edit location lists in a temporary folder.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "core/ExtractDates.h"
#include "document/DocNotation.h"
#include "geo/LocationFinder.h"
#include "geo/LocationLists.h"
#include "platform/runtime/DateTime.h"
#include "platform/runtime/NumberFormat.h"
#include "retrieval/text/MemoryTextSource.h"

namespace location_finder_test {
namespace {

using namespace LocationFinder;

const QChar kNbsp(0x00A0);

// Builds a place cell in the form the rows hold it: non-breaking spaces inside a name and a line
// break after each place, the last included. Expectations can then compare whole cells.
QString cell(const QStringList& places) {
    QString c;
    // The loop variable is a copy because replace() changes the string it is called on. An empty
    // list gives an empty cell.
    for (QString p : places) c += p.replace(u' ', kNbsp) + QStringLiteral("\r\n");
    return c;
}

// In the notation, <A and A> enclose a coded stretch, and names maps the letter A to the text of
// that coding.
QByteArray rtfOf(const QString& notation, const QHash<QChar, QString>& names = {}) {
    richtext::RichText rt;
    doctest::build(rt, notation, names);
    return rt.SaveToRtf();
}

// For example, "Sea" with key 1 gives "Sea:45000&Ann%K1-000" followed by a broken bar.
QString coding(const QString& code, int key) {
    return code + QStringLiteral(":45000&Ann%K") + QString::number(key) + QStringLiteral("-000") + QChar(0x00A6);
}

// Supplies two cases, one with three paragraphs and one whose document has no bytes. The date
// extractor keeps its state outside the fixture, so it is initialized before each test and
// released after it, and LastYear is reset so that no earlier test's value carries over.
class ExtractorRun : public ::testing::Test {
protected:
    void SetUp() override {
        ExtractDates::InitializeDateExtractor(kv::rt::TFormatSettings::EnglishUS());
        ExtractDates::LastYear = 0;
        src.cases = {
            {QStringLiteral("first"),
             {{QStringLiteral("DOC"),
               rtfOf(QStringLiteral("On March 5 1998 we reached Lyon. It rained.\nNothing here.\n<AThe ship left Lyon>A quietly."),
                     {{u'A', coding(QStringLiteral("Sea"), 1)}})}},
             {}},
            {QStringLiteral("empty"), {{QStringLiteral("DOC"), QByteArray()}}, {}},
        };
        gazetteer.names = {QStringLiteral("Lyon, France")};
        gazetteer.lines = {QStringLiteral("Lyon, France\t45.76\t4.83")};
        options.formatSettings = kv::rt::TFormatSettings::EnglishUS();
    }
    void TearDown() override { ExtractDates::FreeMemory(); }
    // The query is taken by value: setting docVars here leaves the caller's q alone, so a test can
    // flip one option and run it again.
    ExtractorResult run(ExtractorQuery q) {
        q.docVars = {QStringLiteral("DOC")};
        return RunExtractor(q, gazetteer, src, options);
    }
    // Finds the column by its title, because switching dates off removes columns and shifts the
    // later ones. An unknown title gives index -1, for which value() returns an empty string.
    static QString at(const ExtractorResult& r, int row, const char* title) {
        return r.rows.value(row).value(int(r.header.indexOf(QString::fromLatin1(title))));
    }

    texttest::MemorySource src;
    ExtractorGazetteer gazetteer;
    ExtractorOptions options;
};

TEST_F(ExtractorRun, ParagraphsWithDatesAndPlaces) {
    ExtractorQuery q;
    q.places = true;
    const ExtractorResult r = run(q);
    EXPECT_EQ(r.header, QStringList({"", "Case #", "Case", "Variable", "Type", "Date", "Location", "Text"}));
    ASSERT_EQ(r.rows.size(), 2) << "the empty paragraph and the empty document give nothing";
    // The key holds the case number, the variable and the paragraph number counted from 1.
    // Paragraphs without a hit are counted too, which is why the second row below ends in 3.
    EXPECT_EQ(r.rows[0][0], QStringLiteral("1\tDOC\t1"));
    EXPECT_EQ(at(r, 0, "Type"), QStringLiteral("Full date"));
    EXPECT_EQ(at(r, 0, "Date"), QStringLiteral("3/5/1998"));
    // The text says just "Lyon", while the cell gets the full gazetteer name. In the text column
    // the matched words are put in capitals and bold.
    EXPECT_EQ(at(r, 0, "Location"), cell({"Lyon, France"}));
    EXPECT_EQ(at(r, 0, "Text"), QStringLiteral("On <B>MARCH</B> <B>5</B> <B>1998</B> we reached <B>LYON</B>. It rained."));
    EXPECT_EQ(r.rows[1][0], QStringLiteral("1\tDOC\t3"));
    EXPECT_EQ(at(r, 1, "Type"), QString());
    EXPECT_EQ(at(r, 1, "Case"), QStringLiteral("first"));

    // The third paragraph is enclosed by the Sea coding, so just the first one remains.
    q.uncodedOnly = true;
    EXPECT_EQ(run(q).rows.size(), 1) << "the paragraph holding a whole coding is passed over";
    q.uncodedOnly = false;
    q.dates = false;
    const ExtractorResult placesOnly = run(q);
    // Without dates, both the Type and the Date column disappear. Both paragraphs name Lyon, so
    // the number of rows stays at two.
    EXPECT_EQ(placesOnly.header, QStringList({"", "Case #", "Case", "Variable", "Location", "Text"}));
    EXPECT_EQ(placesOnly.rows.size(), 2);
    q.places = false;
    EXPECT_TRUE(run(q).rows.isEmpty()) << "nothing to search for";
}

TEST_F(ExtractorRun, SentencesAreAddressedWithinTheirParagraph) {
    ExtractorQuery q;
    q.places = true;
    q.dates = false;
    q.sentences = true;
    const ExtractorResult r = run(q);
    ASSERT_EQ(r.rows.size(), 2);
    EXPECT_TRUE(r.rows[0][0].startsWith(QStringLiteral("1\tDOC\t1\t0\t"))) << r.rows[0][0].toStdString();
    // The text is the matching sentence alone, without "It rained.", and the date is left unmarked
    // because dates are off. Both hits lie in the opening sentence of their paragraph, hence the 0
    // in the fourth field of their keys.
    EXPECT_EQ(at(r, 0, "Text"), QStringLiteral("On March 5 1998 we reached <B>LYON</B>."));
    EXPECT_TRUE(r.rows[1][0].startsWith(QStringLiteral("1\tDOC\t3\t0\t")));
}

// The hit rows of a small result: the "Location" and "Date" columns, the others left empty.
HitList::Rows hits() {
    return {{"", "Case #", "Date", "Location"},
            {"1\tD\t1", "1", "", cell({"Paris, France", "Paris, Texas"})},
            {"1\tD\t2", "1", "1/2/1990", cell({"Paris, France", "Paris, Texas", "Lyon"})},
            {"2\tD\t1", "2", "", cell({"Paris, Texas"})},
            {"2\tD\t2", "2", "", cell({"Paris, France", "Paris, Texas"})}};
}

// Column 3 holds the places, column 2 the date, and row 0 is the header, so hits are numbered from
// 1. The editing functions return the rows they changed; each block starts from fresh rows because
// they edit in place.
TEST(HitPlaces, EditsOfTheLocationMenu) {
    // A place is passed as it stands in the cell, with non-breaking spaces but without the closing
    // line break, which trimmed() takes off.
    const QString texas = cell({"Paris, Texas"}).trimmed();
    {
        HitList::Rows rows = hits();
        EXPECT_EQ(RemovePlace(rows, 3, 1, texas, false), QVector<int>({1}));
        EXPECT_EQ(rows[1][3], cell({"Paris, France"}));
        EXPECT_EQ(rows[4][3], cell({"Paris, France", "Paris, Texas"}));
        // Row 1 has already lost this place, so rows 2, 3 and 4 are counted, and the call for all
        // hits below reports those three without row 1.
        EXPECT_EQ(OtherHitsWithPlace(rows, 3, 1, texas), 3);
        EXPECT_EQ(RemovePlace(rows, 3, 1, texas, true), QVector<int>({2, 3, 4}));
        EXPECT_TRUE(HitEmptied(rows[3], 3, 2)) << "its only place is gone and it has no date";
        // Row 2 still has two places and a date; a hit counts as emptied when both columns are
        // blank.
        EXPECT_FALSE(HitEmptied(rows[2], 3, 2));
    }
    {
        // "Select" one Paris on one hit, then on every hit: the namesakes go, Lyon stays.
        const QString france = cell({"Paris, France"}).trimmed();
        HitList::Rows rows = hits();
        EXPECT_TRUE(HasOtherOfSameShortName(rows, 3, 1, france));
        EXPECT_FALSE(HasOtherOfSameShortName(rows, 3, 2, cell({"Lyon"}).trimmed()));
        KeepOnlyPlace(rows, 3, 1, france, false);
        EXPECT_EQ(rows[4][3], cell({"Paris, France", "Paris, Texas"}));
        // Row 1 was reduced by the previous call and does not change again, so it is missing from
        // the result.
        EXPECT_EQ(KeepOnlyPlace(rows, 3, 1, france, true), QVector<int>({2, 3, 4}));
        EXPECT_EQ(rows[2][3], cell({"Paris, France", "Lyon"}));
        EXPECT_EQ(rows[3][3], cell({})) << "a hit naming only the other Paris loses it";
        EXPECT_TRUE(RowsWithSeveralPlaces(rows, 3) == QVector<int>({2}));
    }
    {
        HitList::Rows rows = hits();
        // The whole cell has to agree: row 4 matches row 1, but row 2, which has Lyon as well,
        // does not. RemoveAllPlaces follows the same rule and leaves row 2 intact.
        EXPECT_EQ(OtherHitsWithSameLocation(rows, 3, 1), 1);
        EXPECT_EQ(RemoveAllPlaces(rows, 3, 1, true), QVector<int>({1, 4}));
        EXPECT_EQ(rows[2][3], cell({"Paris, France", "Paris, Texas", "Lyon"}));
    }
    // Namesakes share the part before the comma; sharing the country does not count.
    EXPECT_TRUE(HasNamesakes(cell({"Paris, France", "Paris, Texas"})));
    EXPECT_FALSE(HasNamesakes(cell({"Paris, France", "Lyon, France"})));
}

TEST(HitCoding, CodingsOfAHitByMode) {
    const QString two = cell({"Paris, France", "Lyon, France"});
    // The expected list has one entry per coding to be made. An empty string stands for a coding
    // without a place, while an empty list means the hit is not coded at all. Skip passes over
    // hits with several places, so a single place or none is still coded.
    struct Case {
        QString location;
        bool tagging;
        MultiMode mode;
        QStringList codings;
    } cases[] = {
        {two, false, MultiMode::None, {""}},
        {two, true, MultiMode::None, LocationLines(two)},
        {two, true, MultiMode::EachPlace, LocationLines(two)},
        {two, true, MultiMode::Skip, {}},
        {two, true, MultiMode::NoGeotag, {""}},
        {cell({"Lyon"}), true, MultiMode::Skip, LocationLines(cell({"Lyon"}))},
        {"", true, MultiMode::Skip, {""}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CodingsOfHit(c.location, c.tagging, c.mode), c.codings) << c.location.toStdString() << int(c.mode);
}

// Codes what it is asked to and keeps what happened.
class FakeCoding : public HitList::CodingService {
public:
    bool showHit(int row) override {
        shown << row;
        return true;
    }
    // Keys run K1, K2 and so on within one object, so each new fake starts again at K1. The
    // recorded "|store" suffix shows which call was asked to store the document.
    QString codeSelection(const QString& code, bool storeNow) override {
        const QString key = QStringLiteral("K%1").arg(++made);
        codings << code + u'|' + key + (storeNow ? QStringLiteral("|store") : QString());
        return key;
    }
    QString caseDesc() override { return QStringLiteral("case"); }
    void keepLog(const QString& code, const QString&, const QString&, int) override { logged << code; }
    int made = 0;
    QList<int> shown;
    QStringList codings, logged;
};

TEST(HitCoding, TagsEachCodingWithItsPlaceAndDate) {
    // These two control characters delimit the link text: f encloses the body and p separates its
    // fields.
    const QChar f(30), p(31);
    const kv::rt::TFormatSettings us = kv::rt::TFormatSettings::EnglishUS();
    HitList::Rows rows{{"", "Case #", "Date", "Location"},
                       {"1\tD\t1", "1", "3/5/1998", cell({"Paris, France", "Lyon, France"})},
                       {"1\tD\t2", "1", "", cell({"Paris, France", "Paris, Texas"})},
                       {"2\tD\t1", "2", "1/2/1990", ""}};
    QStringList links;
    TagServices tags;
    tags.tagging = true;
    tags.formatSettings = us;
    tags.caseId = [] { return QStringLiteral("C1"); };
    tags.appendLink = [&](const QString& c, const QString& k, const QString& l) { links << c + u'|' + k + u'|' + l; };
    // The name arrives with ordinary spaces although the cell holds non-breaking ones. Returning
    // false leaves both coordinate fields of the link empty, as for Paris below.
    tags.coordinates = [](const QString& name, QString& lat, QString& lon) {
        if (name != QLatin1String("Lyon, France")) return false;
        lat = QStringLiteral("45.76");
        lon = QStringLiteral("4.83");
        return true;
    };
    const HitList::Traits traits{QString(), 0, u'\t'};
    const QString day = kv::rt::FloatToStr(kv::rt::EncodeDate(1998, 3, 5));

    FakeCoding one;
    EXPECT_EQ(CodeHit(rows, 1, "Joy", traits, one, tags, true), QStringList({"K1", "K2"}));
    EXPECT_EQ(one.codings, QStringList({"Joy|K1", "Joy|K2|store"})) << "the document is stored after the last coding";
    // Longitude comes before latitude in the link, the reverse of the callback's argument order.
    EXPECT_EQ(links, QStringList({"C1|K1|2" + QString(f) + "Paris, France" + p + p + p + day + p + p + "G0" + f,
                                  "C1|K2|2" + QString(f) + "Lyon, France" + p + "4.83" + p + "45.76" + p + day + p + p + "G0" + f}));

    links.clear();
    tags.mode = MultiMode::Skip;
    rows[1][3] = cell({"Lyon, France"});
    // The run works on a copy, so rows keeps its contents for the CodeHit call further down.
    HitList::Rows all = rows;
    FakeCoding every;
    EXPECT_EQ(CodeAllHits(all, "Joy", "[D]", -1, traits, every, tags), QStringList({"K1", "K2"}));
    EXPECT_EQ(every.shown, QList<int>({1, 3})) << "the hit with two places is not coded";
    EXPECT_EQ(every.codings, QStringList({"Joy|K1|store", "Joy|K2|store"}))
        << "the hit left uncoded was the last of the first document: the one before it stores it";
    // Two coded hits give two KHM entries, and one KHA entry closes the run.
    EXPECT_EQ(every.logged, QStringList({"KHM", "KHM", "KHA"}));
    const QString jan2 = kv::rt::FloatToStr(kv::rt::EncodeDate(1990, 1, 2));
    EXPECT_EQ(links.value(1), "C1|K2|3" + QString(f) + "Automatic time-tagging" + p + jan2 + p + p + "G0" + f)
        << "a dated hit without places gets a time link";

    links.clear();
    tags.tagging = false;
    FakeCoding plain;
    // The mode is still Skip and row 2 has two places, yet it is coded once: the mode has no say
    // while tagging is off.
    EXPECT_EQ(CodeHit(rows, 2, "Joy", traits, plain, tags, true), QStringList({"K1"}));
    EXPECT_TRUE(links.isEmpty());
}

TEST(RulePlacemarks, PlacemarksOfPastedKml) {
    const kv::rt::TFormatSettings us = kv::rt::TFormatSettings::EnglishUS();
    const QString kml = QStringLiteral(
        "<?xml version=\"1.0\"?><kml><Document><name>doc</name>"
        "<Placemark id=\"b\"><name>Brest &amp; port</name><description>west</description>"
        "<LookAt><longitude>-4.49</longitude><latitude>48.39</latitude></LookAt></Placemark>"
        "<Placemark><name><![CDATA[Albi]]></name><Point><coordinates>2.15,43.93,0</coordinates></Point></Placemark>"
        "<Placemark><name>Nowhere</name><Point><coordinates>east</coordinates></Point></Placemark>"
        "</Document></kml>");
    // Each line is name, latitude, longitude and description, sorted by name, so Albi comes first
    // although it stands second in the KML. Point coordinates are written longitude first and are
    // swapped here. Entities and CDATA are resolved, and a placemark with unreadable coordinates
    // is kept with empty fields.
    EXPECT_EQ(PlacemarksOfKml(kml, us), QStringList({"Albi\t43.93\t2.15\t", "Brest & port\t48.39\t-4.49\twest",
                                                     "Nowhere\t\t\t"}));
    EXPECT_TRUE(PlacemarksOfKml(QStringLiteral("<kml>no marks</kml>"), us).isEmpty());
    EXPECT_TRUE(PlacemarksOfKml(QStringLiteral("<Placemark><name>cut"), us).isEmpty()) << "an element never closed";
}

TEST(LocationListEdits, TermsAndDeletionsReachEveryListInItsOwnForm) {
    QTemporaryDir dir;
    // The closing slash is needed because file names are appended directly to the folder.
    const QString folder = dir.path() + u'/';
    ASSERT_TRUE(SearchGISFrm::SaveLocationFile(folder + "Towns.locx", {"Paris, France\t48.86\t2.35", "Lyon\t45.76\t4.83"}));
    ASSERT_TRUE(SearchGISFrm::SaveLocationFile(folder + "Other.loc", {"Paris, France\t48.8\t2.3\told", "Nice\t43.7\t7.26"}));
    // A damaged zipped list is read as empty and must not be replaced by an empty list.
    {
        QFile broken(folder + "Broken.locx");
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write("PK\x03\x04 not really a zip");
    }
    // The non-breaking space in the name still matches the plain space in the lists. The terms are
    // added to the line that had none and replace "old" in the other list.
    ASSERT_TRUE(SearchGISFrm::SetContext(folder, QStringLiteral("Paris,") + kNbsp + "France", "river;Seine"));
    QStringList lines;
    QString from;
    SearchGISFrm::LoadLocationFile(folder + "Towns.loc", lines, &from);
    // The plain name was asked for, but just the zipped file exists, so the name actually used is
    // reported.
    EXPECT_EQ(from, folder + "Towns.locx");
    EXPECT_EQ(lines, QStringList({"Paris, France\t48.86\t2.35\triver;Seine", "Lyon\t45.76\t4.83"}));
    SearchGISFrm::LoadLocationFile(folder + "Other.loc", lines);
    EXPECT_EQ(lines, QStringList({"Paris, France\t48.8\t2.3\triver;Seine", "Nice\t43.7\t7.26"}));

    ASSERT_TRUE(SearchGISFrm::DeleteLocation(folder, "Paris, France"));
    SearchGISFrm::LoadLocationFile(folder + "Towns.loc", lines);
    EXPECT_EQ(lines, QStringList({"Lyon\t45.76\t4.83"}));
    SearchGISFrm::LoadLocationFile(folder + "Other.loc", lines);
    EXPECT_EQ(lines, QStringList({"Nice\t43.7\t7.26"}));
    EXPECT_FALSE(QFile::exists(folder + "Towns.loc")) << "no plain copy of the zipped list";
    // A place stored without a list name goes where its name is already listed.
    ASSERT_TRUE(SearchGISFrm::AddOrChangeLocation(folder, "Nice", 43.71, 7.26, "Promenade"));
    SearchGISFrm::LoadLocationFile(folder + "Other.loc", lines);
    EXPECT_EQ(lines, QStringList({"Nice\t43.71\t7.26\tPromenade"}));
    ASSERT_TRUE(SearchGISFrm::AddOrChangeLocation(folder, "Albi", 43.93, 2.15, "", "Towns"));
    SearchGISFrm::LoadLocationFile(folder + "Towns.loc", lines);
    // The new place is appended without sorting, and its empty terms leave a closing tab.
    EXPECT_EQ(lines, QStringList({"Lyon\t45.76\t4.83", "Albi\t43.93\t2.15\t"}));

    QFile broken(folder + "Broken.locx");
    ASSERT_TRUE(broken.open(QIODevice::ReadOnly));
    // The damaged list has been through every edit above and must still hold its original bytes.
    EXPECT_EQ(broken.readAll(), QByteArray("PK\x03\x04 not really a zip"));
}

}  // namespace
}  // namespace location_finder_test
