/*
 * Checks the search for links in case documents, from the dialog's criteria down to the cells of
 * the result grid. The first tests take the parts one at a time: which controls are usable, then
 * the text, date, area and type conditions on single link texts. The LinkSearch tests run the
 * whole path against an in-memory source: SearchLinks walks the cases, reads coding marks and
 * hyperlinks out of RTF, looks up the link behind each id and applies the criteria. Its hits then
 * go to GridCells and the column helpers. Reading a position out of KML text is tested at the end.
 */
#include <gtest/gtest.h>

#include <QHash>
#include <QImage>

#include <stdexcept>

#include "geo/LinkRetrieval.h"
#include "platform/runtime/DateTime.h"

namespace link_retrieval_test {

namespace {

using namespace LinkRetrievalFrm;

// RS parts type digit, field block and description; US parts the fields within the block.
const QChar RS(0x1E), US(0x1F);

// Coordinates are passed as text, so that a test can supply a decimal comma or a word that is no
// number.
QString geo(const QString& label, const QString& lon, const QString& lat, const QString& start = {},
            const QString& end = {}, const QString& icon = QStringLiteral("G2"), const QString& desc = {}) {
    return QStringLiteral("2") + RS + QStringList{label, lon, lat, start, end, icon}.join(US) + RS + desc;
}

// A type 3 link has no coordinate fields, so its start date sits right after the label, where a
// type 2 link has its longitude.
QString timeLink(const QString& label, const QString& start, const QString& end = {}, const QString& desc = {}) {
    return QStringLiteral("3") + RS + QStringList{label, start, end, QStringLiteral("G0")}.join(US) + RS + desc;
}

// Each row sets the ticks of the dialog and lists the expected state in the order run, codes,
// textControls, date, area.
TEST(LinkRetrievalControls, FollowTheTicksAsTheDialogShowsThem) {
    struct Case {
        unsigned types;
        Where where;
        bool withCodes;
        int codesTicked;
        bool withText;
        const char* text;
        int docVars;
        ControlState expected;
    };
    // The types are a bit mask in which bit n stands for the link type with digit n: 1 << 2 is
    // geographic, 1 << 3 is time, and bit 0 is web.
    const unsigned g = 1u << 2, t = 1u << 3, web = 1u;
    const Case cases[] = {
        // Only geographic: date and area usable.
        {g, Where::Both, false, 0, false, "", 1, {true, false, false, true, true}},
        // Geographic and time: date but no area.
        {g | t, Where::Both, false, 0, false, "", 1, {true, false, false, true, false}},
        // A web type too: neither.
        {g | web, Where::Both, false, 0, false, "", 1, {true, false, false, false, false}},
        // No type, or no document variable: no search.
        {0, Where::Both, false, 0, false, "", 1, {false, false, false, false, false}},
        {g, Where::Both, false, 0, false, "", 0, {false, false, false, true, true}},
        // Codes apply only on coding stripes; ticked with no code: no search.
        {g, Where::Codings, true, 0, false, "", 1, {false, true, false, true, true}},
        {g, Where::Codings, true, 2, false, "", 1, {true, true, false, true, true}},
        {g, Where::Both, true, 0, false, "", 1, {true, false, false, true, true}},
        // A blank text condition stops the search.
        {g, Where::Both, false, 0, true, "  ", 1, {false, false, true, true, true}},
        {g, Where::Both, false, 0, true, "x", 1, {true, false, true, true, true}},
    };
    for (const Case& c : cases) {
        Criteria cr;
        cr.types = c.types;
        cr.where = c.where;
        cr.withCodes = c.withCodes;
        cr.withText = c.withText;
        cr.text = QString::fromLatin1(c.text);
        const ControlState s = RefreshButtons(cr, c.docVars, c.codesTicked);
        // The loop variable refers into the array, so subtracting the array's start gives the
        // index of the failing row.
        EXPECT_EQ(s.run, c.expected.run) << &c - cases;
        EXPECT_EQ(s.codes, c.expected.codes) << &c - cases;
        EXPECT_EQ(s.textControls, c.expected.textControls) << &c - cases;
        EXPECT_EQ(s.date, c.expected.date) << &c - cases;
        EXPECT_EQ(s.area, c.expected.area) << &c - cases;
    }
    // 0x3F has all six type bits set, so the toggle clears them. Any gap, such as 0x04 with only
    // the geographic bit, sets the full mask instead.
    EXPECT_EQ(ToggleAllTypes(0x3F), 0u);
    EXPECT_EQ(ToggleAllTypes(0x04), 0x3Fu);
}

// A tick can stay in the criteria while its control is disabled. Effective returns criteria in
// which such a tick no longer counts: with time links included the area is dropped, but the date
// still applies.
TEST(LinkRetrievalControls, AreaTickedWithTimeTypeIsNotApplied) {
    Criteria c;
    c.types = (1u << 2) | (1u << 3);
    c.inArea = true;
    c.withDate = true;
    const Criteria e = Effective(c);
    EXPECT_FALSE(e.inArea);
    EXPECT_TRUE(e.withDate);
}

// Only the first occurrence counts. Searching "2" in the Paris link meets the type digit first and
// fails, although "2.35" further on contains it too. A whole word may also end at the end of the
// text, as "mill" does.
TEST(LinkRetrievalFilters, TextConditionSkipsTheTypeDigitAndHonoursWholeWords) {
    struct Case {
        QString link;
        const char* text;
        bool caseSensitive, wholeWord, expected;
    };
    const Case cases[] = {
        {geo("Paris", "2.35", "48.85"), "2", false, false, false},  // its first occurrence is the type digit
        {geo("Paris", "2.35", "48.85"), "paris", false, false, true},
        {geo("Paris", "2.35", "48.85"), "paris", true, false, false},
        {geo("x", "1", "1", {}, {}, QStringLiteral("G2"), QStringLiteral("the old mill")), "old", true, true, true},
        {geo("x", "1", "1", {}, {}, QStringLiteral("G2"), QStringLiteral("the oldmill")), "old", true, true, false},
        {geo("x", "1", "1", {}, {}, QStringLiteral("G2"), QStringLiteral("the mill")), "mill", false, true, true},
        {geo("x", "1", "1", {}, {}, QStringLiteral("G2"), QStringLiteral("the mill")), "MILL", true, false, false},
    };
    for (const Case& c : cases) {
        Criteria cr;
        cr.withText = true;
        cr.text = QString::fromLatin1(c.text);
        cr.caseSensitive = c.caseSensitive;
        cr.wholeWord = c.wholeWord;
        EXPECT_EQ(TextMatches(c.link, cr), c.expected) << c.text << " in " << c.link.toStdString();
    }
}

// A link counts as a range from start to end. The one from May 1 to July 1 passes all three
// operators, because it begins before June 1, ends after it and covers the window up to June 30. A
// link without a start date fails whichever operator is set.
TEST(LinkRetrievalFilters, DateConditionKeepsRangesThatOverlap) {
    using kv::rt::EncodeDate;
    const double d1 = EncodeDate(2020, 6, 1), d2 = EncodeDate(2020, 6, 30);
    // Fixed notation with four decimals keeps an exponent out of the link text.
    auto num = [](double v) { return QString::number(v, 'f', 4); };
    const QString spanning = timeLink("span", num(EncodeDate(2020, 5, 1)), num(EncodeDate(2020, 7, 1)));
    const QString before = timeLink("before", num(EncodeDate(2020, 5, 1)));
    const QString after = geo("after", "1", "1", num(EncodeDate(2020, 7, 2)));
    const QString noStart = geo("none", "1", "1");
    // The appended ",5" is half a day, so this is noon on June 15 written with a decimal comma,
    // which has to be read as well as a point.
    const QString commaDecimal = timeLink("comma", QString::number(EncodeDate(2020, 6, 15)) + QStringLiteral(",5"));
    struct Case {
        QString link;
        DateOperator op;
        bool expected;
    };
    const Case cases[] = {
        {spanning, DateOperator::Before, true}, {spanning, DateOperator::After, true},
        {spanning, DateOperator::Between, true}, {before, DateOperator::Before, true},
        {before, DateOperator::After, false},   {before, DateOperator::Between, false},
        {after, DateOperator::After, true},     {after, DateOperator::Before, false},
        {after, DateOperator::Between, false},  {noStart, DateOperator::After, false},
        {noStart, DateOperator::Before, false}, {commaDecimal, DateOperator::Between, true},
        {QStringLiteral("0") + RS + QStringLiteral("http://x") + RS, DateOperator::After, false},
    };
    for (const Case& c : cases) {
        Criteria cr;
        cr.dateOperator = c.op;
        cr.date1 = d1;
        cr.date2 = d2;
        EXPECT_EQ(InDateRange(ParseLink(c.link), cr), c.expected) << c.link.toStdString() << " op " << int(c.op);
    }
}

// The boundary belongs to the area. The radius is set to the very distance computed for London and
// has to match, then to the next smaller double, which has to fail.
TEST(LinkRetrievalFilters, AreaKeepsAPointExactlyAtTheRadius) {
    Criteria c;
    c.latitude = 48.8566;
    c.longitude = 2.3522;
    const double d = Distance(c.latitude, c.longitude, 51.5074, -0.1278, false);
    EXPECT_NEAR(d, 343.9, 1.0) << "Paris to London";
    // The flag changes only the sphere radius, from kilometres to miles, so the quotient is the
    // same for any two distinct points, about 0.6214.
    EXPECT_NEAR(Distance(c.latitude, c.longitude, 51.5074, -0.1278, true) / d, 3959.87123 / 6372.795, 1e-12);
    const QString london = geo("London", "-0.1278", "51.5074");
    c.radius = d;
    EXPECT_TRUE(InArea(ParseLink(london), c));
    c.radius = std::nextafter(d, 0.0);
    EXPECT_FALSE(InArea(ParseLink(london), c));
    // A radius of zero still accepts the centre itself, since the distance 0 is not greater than
    // 0.
    c.radius = 0;
    EXPECT_TRUE(InArea(ParseLink(geo("here", "2,3522", "48,8566")), c)) << "decimal comma, at the centre";
    EXPECT_FALSE(InArea(ParseLink(geo("bad", "east", "48")), c)) << "an unreadable coordinate";
    // A time link has no coordinates and so lies in no area, whatever the radius.
    EXPECT_FALSE(InArea(ParseLink(timeLink("t", "1")), c));
}

// Type 6 has no bit of its own and passes through bit 5. Type 7 and an empty link are refused even
// with all six bits set.
TEST(LinkRetrievalFilters, TypesSixAsFiveAndAboveNeverListed) {
    Criteria c;
    c.types = 0x3F;
    EXPECT_TRUE(SelectLink(QStringLiteral("6") + RS + QStringLiteral("k:1/v") + RS, c));
    EXPECT_FALSE(SelectLink(QStringLiteral("7") + RS + QStringLiteral("k:1/v") + RS, c));
    EXPECT_FALSE(SelectLink(QString(), c));
    // With bit 5 alone, no other type can be what lets the link through.
    c.types = 1u << 5;
    EXPECT_TRUE(SelectLink(QStringLiteral("6") + RS + QStringLiteral("k:1/v") + RS, c));
}

// Two cases with documents whose codings and hyperlinks carry links.
class FakeSource : public LinkSource {
public:
    struct Case {
        QString desc;
        QStringList links;  // bookmark id TAB link text
        // Document variable name to the RTF bytes stored for this case.
        QHash<QString, QByteArray> docs;
        QString region;
        // Makes storedDocument throw, to stand for a document that cannot be read.
        bool broken = false;
    };
    QVector<Case> cases;
    // Index of the case that the other methods answer for. The walk moves it, so their results
    // depend on when they are called.
    int current = 0;
    // Compared with the complete coding name, not with the code alone.
    QStringList hiddenCodings;

    // Sets current before each visit, because the visitor asks the source for links, documents and
    // values of that case. Record numbers start at 1 while positions start at 0, so the second of
    // three cases is visited as (2, 1, 3). A false from the visitor ends the walk, and the
    // caller's current case is restored afterwards.
    void walk(bool currentOnly, const std::function<bool(quint32, int, int)>& visit) override {
        const int keep = current;
        if (currentOnly) {
            visit(quint32(current + 1), 0, 1);
        } else {
            for (int i = 0; i < cases.size(); ++i) {
                current = i;
                if (!visit(quint32(i + 1), i, int(cases.size()))) break;
            }
        }
        current = keep;
    }
    QStringList caseLinks() override { return cases[current].links; }
    // Searches the links of all cases and returns the first match, or an empty text when the id
    // has no row.
    QString linkText(const QString& id) override {
        for (const Case& c : cases)
            for (const QString& l : c.links)
                if (l.section(u'\t', 0, 0) == id) return l.section(u'\t', 1);
        return {};
    }
    bool isImageVar(const QString&) override { return false; }
    QByteArray storedDocument(const QString& v) override {
        if (cases[current].broken) throw std::runtime_error("unreadable");
        return cases[current].docs.value(v);
    }
    QString areaText(const QString&) override { return {}; }
    QImage areaPicture(const QString&, const QString&, int) override { return {}; }
    QString caseDesc() override { return cases[current].desc; }
    QString valueOrLabel(const QString& v) override {
        return v == QLatin1String("Region") ? cases[current].region : QString();
    }
    bool mayView(const QString& name) override { return !hiddenCodings.contains(name); }
};

QByteArray mark(bool start, const QString& name) {
    return QByteArray(start ? "{\\*\\bkmkstart " : "{\\*\\bkmkend ") + name.toUtf8().replace("\xc2\xa6", "\\u166?") + "}";
}

// The id travels in the field instruction between the LK tags, and the field result holds the text
// the reader sees.
QByteArray hyperlink(const QString& id, const char* shown) {
    return "{\\field{\\*\\fldinst HYPERLINK \"<LK>" + id.toUtf8() + "</LK>\"}{\\fldrslt " + shown + "}}";
}

class LinkSearch : public ::testing::Test {
protected:
    void SetUp() override {
        // The ten characters after "ann%" are the id under which the link is stored, so they have
        // to equal the first column of a row in one.links. What follows the broken bar is the
        // memo.
        const QString parisCoding = QStringLiteral("Travel:45000&ann%ABCDEFGHIJ-000") + QChar(0x00A6) + QStringLiteral("a memo");
        const QString fearCoding = QStringLiteral("Fear:45000&ann%KLMNOPQRST-000");
        FakeSource::Case one;
        one.desc = QStringLiteral("Alice");
        one.region = QStringLiteral("North");
        one.links = {QStringLiteral("ABCDEFGHIJ\t") + geo("Paris", "2.3522", "48.8566", QStringLiteral("43831"), {}, QStringLiteral("G8")),
                     QStringLiteral("KLMNOPQRST\t") + timeLink("Meeting", QStringLiteral("43900")),
                     QStringLiteral("TXT0000001\t") + geo("Oslo", "10.75", "59.91", {}, {}, QStringLiteral("G8"), QStringLiteral("north"))};
        // Holds two codings and two hyperlinks. TXT0000002 has no row in the links, so only three
        // of the four marks can become hits.
        one.docs[QStringLiteral("Interview")] =
            "{\\rtf1\\ansi We went " + mark(true, parisCoding) + "to Paris" + mark(false, parisCoding) + " and " +
            mark(true, fearCoding) + "feared" + mark(false, fearCoding) + " then " + hyperlink(QStringLiteral("TXT0000001"), "Oslo") +
            " and " + hyperlink(QStringLiteral("TXT0000002"), "web") + ".}";
        // Bob has a stored link to Lima, but no mark in his document refers to it, so the link
        // alone must not give a hit.
        FakeSource::Case two;
        two.desc = QStringLiteral("Bob");
        two.links = {QStringLiteral("UVWXYZ0123\t") + geo("Lima", "-77.0428", "-12.0464")};
        two.docs[QStringLiteral("Interview")] = "{\\rtf1\\ansi plain text without links}";
        // Shares Alice's links, but reading its document throws. The search has to carry on
        // without it, so the expected counts rest on the first case.
        FakeSource::Case three;
        three.desc = QStringLiteral("Broken");
        three.links = one.links;
        three.broken = true;
        source.cases = {one, two, three};
        options.documentVariables = {QStringLiteral("Interview")};
        options.layout.variables = {QStringLiteral("Region")};
        options.builtInIcons = QStringList(9, QStringLiteral("pushpin/x"));
        // Both Paris and Oslo name "G8", so their hits get the icon name "A".
        options.builtInIcons[8] = QStringLiteral("paddle/A");
        options.formatSettings = kv::rt::TFormatSettings::Invariant();
        options.formatSettings.DecimalSeparator = u'.';
    }
    FakeSource source;
    SearchOptions options;
};

TEST_F(LinkSearch, FindsLinksOnCodingsAndInTheTextWithTheirColumns) {
    Criteria c;
    c.types = 0x3F;
    const QVector<LinkHit> hits = SearchLinks(source, c, options);
    ASSERT_EQ(hits.size(), 3);
    // Codings first per document, then the hyperlinks of the text; a hyperlink without a link
    // row gives nothing.
    EXPECT_EQ(hits[0].code, QStringLiteral("Travel"));
    EXPECT_EQ(hits[0].memo, QStringLiteral("a memo"));
    EXPECT_EQ(hits[0].codedSegment, QStringLiteral("to Paris"));
    EXPECT_EQ(hits[0].iconName, QStringLiteral("A"));
    EXPECT_EQ(hits[1].code, QStringLiteral("Fear"));
    EXPECT_EQ(hits[2].code, QString());
    EXPECT_EQ(hits[2].memo, QString()) << "a link in the text has no memo";
    EXPECT_EQ(hits[2].linkedText, QStringLiteral("Oslo"));
    EXPECT_FALSE(hits[2].onCoding());
    EXPECT_TRUE(hits[0].onCoding());

    const QStringList cells = GridCells(hits[0], options.layout, options.formatSettings);
    ASSERT_EQ(cells.size(), options.layout.columnCount());
    EXPECT_EQ(cells[kColCase], QStringLiteral("Alice"));
    EXPECT_EQ(cells[kColDocument], QStringLiteral("Interview"));
    EXPECT_EQ(cells[kColType], QStringLiteral("Geographic Location"));
    EXPECT_EQ(cells[kColLabel], QStringLiteral("Paris"));
    // 48.8566 degrees leave 0.8566 * 60 = 51.396 minutes, and 0.396 * 60 = 23.76 seconds. A
    // positive latitude is marked N.
    EXPECT_EQ(cells[kColLatitude], QString::fromUtf16(u"48° 51' 23.76\" N"));
    EXPECT_EQ(cells[kColLongitude], QString::fromUtf16(u"2° 21' 7.92\" E"));
    EXPECT_FALSE(cells[kColDate].isEmpty());
    // These columns are asked from the layout because they come after the fixed ones, with the
    // chosen variables last.
    EXPECT_EQ(cells[options.layout.codedSegmentColumn()], QStringLiteral("to Paris"));
    EXPECT_EQ(cells[options.layout.memoColumn()], QStringLiteral("a memo"));
    EXPECT_EQ(cells[options.layout.firstVariableColumn()], QStringLiteral("North"));
    // The key joins record, variable and coding name with tabs and ends with the icon name, so a
    // row can be traced back to its place in the document.
    EXPECT_TRUE(cells[kColKey].startsWith(QStringLiteral("1\tInterview\t") + hits[0].codingName + u'\t'));
    EXPECT_TRUE(cells[kColKey].endsWith(QStringLiteral("\tA")));
    EXPECT_EQ(options.layout.headers().mid(kFixedColumns),
              (QStringList{QStringLiteral("Coded Segment"), QStringLiteral("Memo"), QStringLiteral("Region")}));
}

TEST_F(LinkSearch, WhereCodesAndCurrentCaseNarrowTheSearch) {
    Criteria c;
    c.types = 0x3F;
    // Only the Oslo hyperlink remains, since the other two hits lie on codings.
    c.where = Where::Text;
    EXPECT_EQ(SearchLinks(source, c, options).size(), 1);
    c.where = Where::Codings;
    c.withCodes = true;
    c.codes = {QStringLiteral("Fear")};
    const QVector<LinkHit> fear = SearchLinks(source, c, options);
    ASSERT_EQ(fear.size(), 1);
    EXPECT_EQ(fear[0].parsed().label(), QStringLiteral("Meeting"));
    // The code list stays filled but no longer applies. Of the two codings, hiding Fear leaves
    // just Travel.
    c.withCodes = false;
    source.hiddenCodings = {QStringLiteral("Fear:45000&ann%KLMNOPQRST-000")};
    EXPECT_EQ(SearchLinks(source, c, options).size(), 1) << "a coding the user may not see gives no hit";
    c.where = Where::Both;
    c.currentCaseOnly = true;
    source.current = 1;
    EXPECT_TRUE(SearchLinks(source, c, options).isEmpty()) << "Bob's document holds no link marks";
    // The current case has to be the same after a search as before it.
    EXPECT_EQ(source.current, 1);
}

TEST_F(LinkSearch, GeographicOnlyWithAreaAndEmptyColumns) {
    Criteria c;  // geographic only
    c.inArea = true;
    c.latitude = 48.8566;
    c.longitude = 2.3522;
    // Ten units around Paris exclude Oslo, while 5000 include it. Lima is absent both times
    // because no document refers to it.
    c.radius = 10;
    QVector<LinkHit> hits = SearchLinks(source, c, options);
    ASSERT_EQ(hits.size(), 1);
    EXPECT_EQ(hits[0].parsed().label(), QStringLiteral("Paris"));
    EXPECT_TRUE(AnyLatitude(hits));
    EXPECT_TRUE(AnyStartDate(hits));
    c.radius = 5000;
    hits = SearchLinks(source, c, options);
    ASSERT_EQ(hits.size(), 2);
    QVector<QStringList> rows;
    for (const LinkHit& h : hits) rows << GridCells(h, options.layout, options.formatSettings);
    // A column is empty only if no row fills it. Paris supplies start date, segment and memo and
    // Oslo the description, which leaves the end date.
    EXPECT_EQ(EmptyColumns(rows), (QVector<int>{kColToDate})) << "Oslo has a description, Paris a date";
    // The area tick is still set here. Meeting has no coordinates, so it can be found only if that
    // condition is ignored.
    c.types = 1u << 3;
    hits = SearchLinks(source, c, options);
    ASSERT_EQ(hits.size(), 1) << "the area does not apply with the time type";
    EXPECT_FALSE(AnyLatitude(hits));
}

TEST_F(LinkSearch, ProgressCanStopTheWalk) {
    Criteria c;
    c.types = 0x3F;
    int calls = 0;
    // The first call already returns false, as 1 < 1 does not hold. The result has to be empty
    // although the first case alone would give three hits.
    options.progress = [&calls](int) { return ++calls < 1; };
    EXPECT_TRUE(SearchLinks(source, c, options).isEmpty());
    EXPECT_EQ(calls, 1);
}

TEST(ExtractGeoLocation, ReadsLongitudeLatitudeOrCoordinates) {
    double lat = 0, lon = 0;
    ASSERT_TRUE(ExtractGeoLocation(QStringLiteral("<kml><Placemark><name>x</name><LookAt><longitude>-3.5</longitude>"
                                                  "<latitude>40.25</latitude></LookAt></Placemark></kml>"),
                                   lat, lon));
    EXPECT_DOUBLE_EQ(lat, 40.25);
    EXPECT_DOUBLE_EQ(lon, -3.5);
    // Coordinates list longitude, latitude and altitude, so 12.5 is the longitude. Blanks around
    // the list are skipped and the altitude is ignored.
    ASSERT_TRUE(ExtractGeoLocation(QStringLiteral("<kml><Placemark><Point><coordinates>  12.5,41.9,0 "
                                                  "</coordinates></Point></Placemark></kml>"),
                                   lat, lon));
    EXPECT_DOUBLE_EQ(lat, 41.9);
    EXPECT_DOUBLE_EQ(lon, 12.5);
    // Valid KML without a position and text that is no KML both return false.
    EXPECT_FALSE(ExtractGeoLocation(QStringLiteral("<kml><Placemark><name>x</name></Placemark></kml>"), lat, lon));
    EXPECT_FALSE(ExtractGeoLocation(QStringLiteral("no kml at all"), lat, lon));
}

}  // namespace

}  // namespace link_retrieval_test
