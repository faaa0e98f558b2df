/*
 * Feeds small hand-made inputs to the functions that prepare a map and compares the exact text,
 * lists and files that come back. The results have to fit together: the settings written by
 * IniText for links name columns that LinkTableText then produces, and marker lines pair with
 * topics by position. The tests on settings therefore fill an IniSettings first, partly through
 * SetHitListFields or SetLinkFields, and call IniText last. The folder tests build their files
 * under path() and run as a sequence, where a later expectation depends on the files that earlier
 * steps copied, registered or deleted.
 */
#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include "geo/GISMapping.h"
#include "platform/runtime/CodePage.h"
#include "support/TempDir.h"

namespace gis_mapping_test {

using namespace GISMapping;

namespace {
// Shared by the expected texts below, so that they are put together with the same separator that
// the code under test uses between list items.
const QString U(kUnitSep);
}

// Names become upper case and anything that is not a plain letter or digit turns into "_".
// "Longitude of place" becomes LONGITUDE_OF_PLACE, its first ten characters are LONGITUDE_, and
// the trailing "_" then goes. "Überblick" loses its first letter because Ü does not count as a
// letter here, while "7" has no letter at all and is kept rather than emptied.
TEST(GISMapping, FixedFieldNames) {
    const std::pair<const char*, const char*> rows[] = {
        {"", "VAR1"},
        {"Case", "CASE_"},  // an SQL keyword
        {"Select", "SELECT_"},
        {"Text", "TEXT"},
        {"1st name", "ST_NAME"},          // leading non-letters dropped
        {"a__b  c", "A_B_C"},             // runs of "_" collapsed
        {"Longitude of place", "LONGITUDE"},  // cut to 10, the trailing "_" dropped
        {"Überblick", "BERBLICK"},
        {"7", "7"},
    };
    for (const auto& [in, out] : rows) EXPECT_EQ(FixFieldName(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

// The code ends at the closing parenthesis, so " France" after it is not taken. It need not be a
// number, as LAMB93 shows, and a text without a code gives an empty string.
TEST(GISMapping, ProjectionCodeIsTheTextAfterTheColon) {
    EXPECT_EQ(ProjectionCode(QStringLiteral("WGS 84 / UTM zone 33N (EPSG:32633)")), QStringLiteral("32633"));
    EXPECT_EQ(ProjectionCode(QStringLiteral("Lambert (IGNF:LAMB93) France")), QStringLiteral("LAMB93"));
    EXPECT_EQ(ProjectionCode(QStringLiteral("no code")), QString());
}

TEST(GISMapping, SettingsFileLines) {
    IniSettings s;
    s.mode = smCodingByVariable;
    s.publicFileName = QStringLiteral("/home/a/Study.hprj");
    s.topics = {QStringLiteral("Joy"), QStringLiteral("Fear")};
    s.coordinates = 2;
    // The empty second name still has its place: the expected line ends in a separator after
    // COORD_X, so a reader can tell which of the two coordinates is unset.
    s.coordinateFields = {QStringLiteral("COORD_X"), QString()};
    s.projection = QStringLiteral("UTM (EPSG:32633)");
    s.dates = {QStringLiteral("BORN")};
    // "None" stands for no base map, and the expected text accordingly has no line for it, whereas
    // the vector file is written.
    s.baseMap = QStringLiteral("None");
    s.vectorFile = QStringLiteral("world");
    // There are two topics but one marker line. Markers are matched to topics by index, so Joy
    // gets this one and Fear is written with nothing after the "=".
    s.markers = {QStringLiteral("0\t255\t8\t0\t0")};
    const QString expected = "[MAPPING]\r\nPUBLIC FILE NAME=/home/a/Study.hprj\r\nTOPICS=Joy" + U +
                             "Fear\r\nCOORDINATES=2\r\nCOORDINATE FIELDS=COORD_X" + U +
                             "\r\nCASE FIELD=Case\r\nTOPIC FIELD=Code\r\nPROJECTION=32633\r\nDATES=BORN\r\n"
                             "VECTOR FILE=world\r\nPLOT POINT=Joy" + U + "Fear\r\n\r\n[MARKERS]\r\nJoy=0\t255\t8\t0\t0\r\nFear=\r\n";
    // Latin-1 maps each byte to the character of the same number, so this compares the output byte
    // for byte, line ends and separators included.
    EXPECT_EQ(QString::fromLatin1(IniText(s)), expected);
    // The code page of the program: a name outside it is not written as UTF-8.
    s.topics = {QStringLiteral("Café")};
    // One byte, E9, stands for the é; UTF-8 would have written the two bytes C3 A9.
    EXPECT_TRUE(IniText(s).contains("TOPICS=Caf\xE9\r\n"));
}

TEST(GISMapping, TableRowsPerTopicWithAggregation) {
    TableSource src;
    src.header = {QStringLiteral("Case"), QStringLiteral("Code"), QStringLiteral("Text")};
    src.codeColumn = 1;
    src.caseColumn = 0;
    src.textColumn = 2;
    // The column indexes above point into these rows. Three rows share case and code, so
    // aggregation has something to merge, and the quotes around "yes" test the escaping.
    src.rows = {{"Alice", "Joy", "one"},     {"Alice", "Joy", "two"},   {"Alice", "Joy", "three"},
                {"Bruno", "Joyful", "\"yes\""}, {"Alice", "Fear", "storm"}};
    // "Joy" is the beginning of "Joyful": that row is written under both topics.
    const QString text = QString::fromLatin1(TableText(src, {QStringLiteral("Joy"), QStringLiteral("Joyful")}, true));
    // With aggregation on, Alice's three texts are joined by " [...] " in one row and the text
    // cell is quoted, with inner quotes doubled. Bruno's row matches "Joy" by its beginning and
    // "Joyful" in full, hence the two equal lines. The header passes through the field name rules,
    // which is why Case appears as CASE_.
    EXPECT_EQ(text, QStringLiteral("CASE_\tCODE\tTEXT\r\n"
                                   "Alice\tJoy\t\"one [...] two [...] three\"\r\n"
                                   "Bruno\tJoyful\t\"\"\"yes\"\"\"\r\n"
                                   "Bruno\tJoyful\t\"\"\"yes\"\"\"\r\n"));
    // Without aggregation the text cell is written without quotes.
    const QString plain = QString::fromLatin1(TableText(src, {QStringLiteral("Fear")}, false));
    EXPECT_EQ(plain, QStringLiteral("CASE_\tCODE\tTEXT\r\nAlice\tFear\tstorm\r\n"));
}

TEST(GISMapping, GeneratedMarkers) {
    // A marker is a line of tab-separated numbers: symbol, colour, size, outline colour and
    // outline flag. value() returns an empty string past the end, which toInt() turns into 0, so a
    // field that is absent reads as 0.
    auto field = [](const QString& marker, int i) { return marker.split(u'\t').value(i).toInt(); };
    MarkerSettings excel;
    // Palette entry k holds k + 1, so the colour expected below also tells which entry was used.
    for (quint32 c = 1; c <= 22; ++c) excel.palette.push_back(c);
    const QStringList a = GenerateMarkers(8, excel);
    ASSERT_EQ(a.size(), 8);
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(field(a[k], 0), k % 7);
        EXPECT_EQ(field(a[k], 1), k + 1);  // colour k
        EXPECT_EQ(field(a[k], 2), 8);
    }
    // 14 colours: 13 used, so marker 14 is symbol 0 with colour 1, not a repeat of marker 0.
    MarkerSettings fourteen;
    // Entry i holds 100 + i. Marker 14 takes symbol 14 % 7 = 0 and colour entry 14 % 13 = 1, which
    // is 101. Cycling through all 14 entries would give 14 % 14 = 0 and repeat marker 0, since 14
    // is a multiple of the seven symbols.
    for (quint32 c = 100; c < 114; ++c) fourteen.palette.push_back(c);
    const QStringList b = GenerateMarkers(15, fourteen);
    EXPECT_EQ(field(b[14], 0), 0);
    EXPECT_EQ(field(b[14], 1), 101);
    // Symbols first and colours first.
    fourteen.order = 2;
    // In this order the symbol changes with each marker and the colour moves on after a full round
    // of seven, so marker 7 is the first with entry 1, which is 101.
    EXPECT_EQ(field(GenerateMarkers(8, fourteen)[7], 1), 101);
    fourteen.order = 3;
    // Here the colour runs first: markers 0 to 12 use up the 13 colours with symbol 0, and marker
    // 13 starts again with symbol 1.
    EXPECT_EQ(field(GenerateMarkers(14, fourteen)[13], 0), 1);
    // White without outline gets a silver one.
    MarkerSettings white;
    // 0xFFFFFF is 16777215 in decimal, and the silver outline 12632256 is 0xC0C0C0.
    white.palette = {0xFFFFFF};
    EXPECT_EQ(GenerateMarkers(1, white)[0], QStringLiteral("0\t16777215\t8\t12632256\t1"));
}

class GISFolderTest : public kvtest::TempDirTest {};

TEST_F(GISFolderTest, BaseMapsAndShapefiles) {
    for (const char* f : {"Wikimedia.ttkwp", "relief.tif", "relief.tfw", "shore.png", "shore.pngw", "world.shp"})
        writeFile(QString::fromLatin1(f), "x");
    const QString outside = writeFile(QStringLiteral("elsewhere/scan.jpg"), "x");
    // One registered raster exists and one does not. The list shows scan and leaves gone out, so
    // an entry is checked against the disk when the list is read. scan.jpg has no world file here
    // and is still offered.
    writeFile(QStringLiteral("rasters.lst"), (outside + "\n" + path("elsewhere/gone.bmp") + "\n").toUtf8());
    writeFile(QStringLiteral("vectors.lst"), (path("elsewhere/gone.shp") + "\n").toUtf8());
    // The order matters to the comparison: the fixed "None", the online map, the folder's own
    // rasters, the registered ones, then "Other...". World files such as shore.pngw do not become
    // entries themselves.
    EXPECT_EQ(BaseMapList(path()),
              (QStringList{"None", "Wikimedia (online)", "relief (raster)", "shore (raster)", "scan (raster)", "Other..."}));
    EXPECT_EQ(ShapefileList(path()), (QStringList{"None", "world", "Other..."}));
    // A folder that does not exist is no error; the two fixed entries remain.
    EXPECT_EQ(BaseMapList(path("none")), (QStringList{"None", "Other..."}));
}

TEST(GISMapping, CoordinateVariables) {
    const QStringList floats{QStringLiteral("Lat"), QStringLiteral("COORD_X"), QStringLiteral("LONGITUDE")};
    EXPECT_EQ(ChooseCoordinateVariable(floats, QString(), QStringLiteral("COORD_X")), QStringLiteral("COORD_X"));
    EXPECT_EQ(ChooseCoordinateVariable(floats, QStringLiteral("lat"), QStringLiteral("LATITUDE")), QStringLiteral("Lat"));
    EXPECT_EQ(ChooseCoordinateVariable(floats, QStringLiteral("GONE"), QStringLiteral("LONGITUDE")), QStringLiteral("LONGITUDE"));
    EXPECT_EQ(ChooseCoordinateVariable({}, QString(), QStringLiteral("LATITUDE")), QStringLiteral("<none>"));
}

TEST_F(GISFolderTest, FurtherMapsNeedAWorldFileAndKeepTheirOriginals) {
    // World files: the raster's full name plus "w", or ".pgw"-style after it, or ".wld".
    writeFile(QStringLiteral("maps/a.png"), "png");
    writeFile(QStringLiteral("maps/a.pngw"), "1\n0\n0\n-1\n0\n0\n");
    writeFile(QStringLiteral("maps/b.png"), "png");
    writeFile(QStringLiteral("maps/b.pgw"), "world file replacing the extension");
    writeFile(QStringLiteral("maps/c.tif"), "tif");
    writeFile(QStringLiteral("maps/c.tif.tfw"), "w");
    EXPECT_EQ(WorldFileOf(path(QStringLiteral("maps/a.png"))), path(QStringLiteral("maps/a.pngw")));
    EXPECT_EQ(WorldFileOf(path(QStringLiteral("maps/b.png"))), QString()) << "b.pgw is not looked for";
    EXPECT_EQ(WorldFileOf(path(QStringLiteral("maps/c.tif"))), path(QStringLiteral("maps/c.tif.tfw")));

    // Copied with its companions only; the user's other files and the originals stay.
    writeFile(QStringLiteral("maps/a.docx"), "the user's notes");
    writeFile(QStringLiteral("maps/roads.shp"), "shp");
    writeFile(QStringLiteral("maps/roads.dbf"), "dbf");
    writeFile(QStringLiteral("maps/roads.txt"), "unrelated");
    QString error;
    const QString gis = path(QStringLiteral("GIS"));
    // The test does not create the GIS folder itself, so the first copy also covers a destination
    // that is not there yet.
    ASSERT_TRUE(CopyToGISFolder(path(QStringLiteral("maps/a.png")), gis, error)) << error.toStdString();
    ASSERT_TRUE(CopyToGISFolder(path(QStringLiteral("maps/roads.shp")), gis, error));
    QStringList inGis = QDir(gis).entryList(QDir::Files, QDir::Name);
    // Companions are chosen by extension, not merely by a shared base name: a.pngw and roads.dbf
    // come along, a.docx and roads.txt do not. Sorting by name makes the comparison independent of
    // the order on disk.
    EXPECT_EQ(inGis, (QStringList{"a.png", "a.pngw", "roads.dbf", "roads.shp"}));
    for (const char* kept : {"maps/a.png", "maps/a.docx", "maps/roads.shp", "maps/roads.txt"})
        EXPECT_TRUE(QFile::exists(path(QString::fromLatin1(kept)))) << kept;
    EXPECT_EQ(BaseMapList(gis), (QStringList{"None", "a (raster)", "Other..."}));

    // Registered twice, listed once; a file since deleted drops out.
    const QString list = path(QStringLiteral("GIS/rasters.lst"));
    ASSERT_TRUE(RegisterMapFile(list, path(QStringLiteral("maps/c.tif")), error));
    ASSERT_TRUE(RegisterMapFile(list, path(QStringLiteral("maps/c.tif")), error));
    ASSERT_TRUE(RegisterMapFile(list, path(QStringLiteral("maps/b.png")), error));
    // b.png was registered while it existed. Registering the next file rewrites the list and drops
    // it, while c.tif, entered earlier, keeps its place before a.png.
    QFile::remove(path(QStringLiteral("maps/b.png")));
    ASSERT_TRUE(RegisterMapFile(list, path(QStringLiteral("maps/a.png")), error));
    EXPECT_EQ(QString::fromUtf8(readFile(list)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts),
              (QStringList{path(QStringLiteral("maps/c.tif")), path(QStringLiteral("maps/a.png"))}));
    // The list file may be new, but its folder is not created for it: the call fails and leaves a
    // message in error.
    EXPECT_FALSE(RegisterMapFile(path(QStringLiteral("nowhere/x/rasters.lst")), path(QStringLiteral("maps/a.png")), error));
    EXPECT_FALSE(error.isEmpty());
}


TEST(GISMapping, HitColumnsLeftOutAndTheFieldsOfACodeTable) {
    const QStringList hitHeader{"", "Case", "Variable", "CASENO", "Code", "Text", "Coder", "Date", "LATITUDE"};
    IniSettings s;
    s.mode = smCodingFrequency;
    // Fills the case, topic and field names from the header of a hit list, applying the field name
    // rules, so Case becomes CASE_. The unnamed first column, CASENO, Coder, Date and LATITUDE are
    // not among the names.
    SetHitListFields(s, hitHeader);
    EXPECT_EQ(s.caseField, QStringLiteral("CASE_"));
    EXPECT_EQ(s.topicField, QStringLiteral("CODE"));
    EXPECT_EQ(s.fieldNames, (QStringList{"CASE_", "VARIABLE", "CODE", "TEXT"}));
    EXPECT_TRUE(QString::fromLatin1(IniText(s)).contains("CASE FIELD=CASE_\r\nTOPIC FIELD=CODE\r\nFIELD NAMES=CASE_" + U +
                                                         "VARIABLE" + U + "CODE" + U + "TEXT\r\n"));

    struct Case {
        bool coder, date;
        QStringList header;
    };
    const Case cases[] = {
        {false, false, {"Case", "Variable", "CASENO", "Code", "Text", "LATITUDE"}},
        {true, false, {"Case", "Variable", "CASENO", "Code", "Text", "Coder", "LATITUDE"}},
        {true, true, {"Case", "Variable", "CASENO", "Code", "Text", "Coder", "Date", "LATITUDE"}},
    };
    for (const Case& c : cases) {
        TableSource t;
        t.header = hitHeader;
        t.rows = {{"1", "Alice", "Doc", "1", "Joy", "calm", "ann", "2026-01-02", "47.5"}};
        // The flags say whether the Coder and Date columns are kept. The unnamed key column goes
        // in each of these cases.
        DropColumns(t, c.coder, c.date);
        EXPECT_EQ(t.header, c.header) << c.coder << c.date;
        // Header and rows must lose the same columns. If a cell were removed at another index than
        // its heading, the first and last values checked below would no longer be Alice and 47.5.
        ASSERT_EQ(t.rows[0].size(), c.header.size());
        EXPECT_EQ(t.rows[0].first(), QStringLiteral("Alice")) << "the key column goes";
        EXPECT_EQ(t.rows[0].last(), QStringLiteral("47.5"));
    }
}

namespace {
const QChar RS(0x1E);

LinkRetrievalFrm::LinkHit linkHit(const QString& caseDesc, const QString& code, const QString& lat, const QString& lon,
                                  const QString& start, const QString& icon, const QString& iconName) {
    LinkRetrievalFrm::LinkHit h;
    h.record = 1;
    h.variable = QStringLiteral("Interview");
    h.position = QStringLiteral("5") + RS + QStringLiteral("3");
    h.caseDesc = caseDesc;
    h.code = code;
    h.codedSegment = QStringLiteral("line one\r\nline\ttwo");
    // The link is a record with two kinds of separator: RS around the block and U between its
    // items. Longitude comes before latitude in it, the reverse of this helper's parameters. The
    // empty item after the start is the end date.
    h.link = QStringLiteral("2") + RS + QStringList{"Place", lon, lat, start, QString(), icon}.join(U) + RS;
    h.iconName = iconName;
    return h;
}
}  // namespace

TEST(GISMapping, LinkMapSettingsAndTable) {
    using namespace LinkRetrievalFrm;
    GridLayout layout;
    layout.memo = false;
    const QVector<LinkHit> undated{linkHit("Alice", "Fear", "48.5", "2.25", {}, "G2", "pin"),
                                   linkHit("Bruno", "Joy", "-10", "20", {}, {}, {}),
                                   linkHit("Alice", "Fear", "1", "2", {}, "G2", "pin")};
    EXPECT_EQ(LinkTopics(undated), (QStringList{"Fear", "Joy"}));
    IniSettings s;
    s.mode = smLinks;
    s.dates = {QStringLiteral("BORN")};  // a case variable's date has no column in a link table
    // Replaces the BORN set above: with no dated link, the list of dates ends up empty and IniText
    // writes no DATES line.
    SetLinkFields(s, undated, layout);
    s.topics = LinkTopics(undated);
    s.markers = {QStringLiteral("m1"), QStringLiteral("m2")};
    // The number after "#" counts the points from 1, including those without an icon, so Joy uses
    // up 2 and gets no line. The number after the topic counts within that topic, which makes the
    // third point Fear's second.
    s.pointMarkers = PointMarkerLines({"Fear", "Joy", "Fear"}, {"pin.png", "", "pin.png"}, QStringLiteral("24"));
    EXPECT_EQ(s.pointMarkers, (QStringList{"Line#1=Fear" + U + "1" + U + "pin.png" + U + "24",
                                           "Line#3=Fear" + U + "2" + U + "pin.png" + U + "24"}));
    const QString ini = QString::fromLatin1(IniText(s));
    EXPECT_TRUE(ini.contains("TOPICS=Fear" + U + "Joy\r\nCOORDINATES=1\r\nCOORDINATE FIELDS=LATITUDE" + U +
                             "LONGITUDE\r\nTOPIC FIELD=CODE\r\nCASE FIELD=CASE\r\nPLOT POINT="))
        << ini.toStdString();
    EXPECT_FALSE(ini.contains(QStringLiteral("DATES="))) << "no link has a date: no date column is shown";
    EXPECT_TRUE(ini.endsWith("[MARKERS]\r\nFear=m1\r\nJoy=m2\r\n\r\n[POINT MARKERS]\r\nLine#1=Fear" + U + "1" + U +
                             "pin.png" + U + "24\r\nLine#3=Fear" + U + "2" + U + "pin.png" + U + "24\r\n"))
        << ini.toStdString();

    QVector<LinkHit> dated = undated;
    // One dated link is enough for the table to get a DATE column; the other rows then have an
    // empty cell there.
    dated[1] = linkHit("Bruno", "Joy", "-10", "20", QStringLiteral("45000.5"), {}, {});
    SetLinkFields(s, dated, layout);
    EXPECT_EQ(s.dates, QStringList{QStringLiteral("DATE")}) << "the end date stays hidden";
    const QStringList lines = kv::rt::AnsiToString(LinkTableText(dated, layout)).split(QStringLiteral("\r\n"));
    // A header, three rows, and the empty string that split() leaves after the final line end.
    ASSERT_EQ(lines.size(), 5) << lines.join(u'|').toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("CASE\tDOCUMENT\tCODE\tLINK_TYPE\tLINK_LABEL\tLATITUDE\tLONGITUDE\tDATE\tCODED_SEGM"));
    // A line end or tab inside the coded text would break the table, so each becomes one dagger,
    // with CR and LF together counting as one. The dagger is not a Latin-1 character, which is why
    // the bytes are read back through the code page. Column 5 is the latitude, although the link
    // stores the longitude first.
    EXPECT_EQ(lines[2].split(u'\t').mid(5), (QStringList{"-10", "20", "45000.5", QString::fromUtf16(u"line one\u2020line\u2020two")}));
    EXPECT_EQ(lines[1].split(u'\t').mid(5, 3), (QStringList{"48.5", "2.25", ""}));
    EXPECT_EQ(lines[4], QString());
}

class LinkIconTest : public kvtest::TempDirTest {};

// The place mark folder is searched first, with or without the extension in the name. An icon not
// found there is drawn into the work folder from its code, as PNG and BMP, and the PNG's name is
// returned. An empty name gives an empty result even when a code is present.
TEST_F(LinkIconTest, FoundInThePlaceMarkFolderOrDrawnIntoTheWorkFolder) {
    const QString marks = path("marks"), work = path("work");
    ASSERT_TRUE(QDir().mkpath(marks) && QDir().mkpath(work));
    writeFile(QStringLiteral("marks/A-tree.png"), "png");
    writeFile(QStringLiteral("marks/flag.png"), "png");
    EXPECT_EQ(LinkIconFile(QStringLiteral("A-tree.png"), QStringLiteral("G500A-tree.png"), marks, work), QStringLiteral("A-tree.png"));
    EXPECT_EQ(LinkIconFile(QStringLiteral("flag"), QStringLiteral("G3"), marks, work), QStringLiteral("flag.png"));
    EXPECT_FALSE(QFileInfo::exists(QDir(work).filePath(QStringLiteral("flag.png")))) << "an existing icon is not drawn again";
    EXPECT_EQ(LinkIconFile(QString(), QStringLiteral("G3"), marks, work), QString());

    EXPECT_EQ(LinkIconFile(QStringLiteral("dot"), QStringLiteral("G2"), marks, work), QStringLiteral("dot.png"));
    const QImage png(QDir(work).filePath(QStringLiteral("dot.png")));
    const QImage bmp(QDir(work).filePath(QStringLiteral("dot.bmp")));
    ASSERT_FALSE(png.isNull());
    ASSERT_FALSE(bmp.isNull());
    EXPECT_EQ(png.size(), QSize(38, 38));
    EXPECT_EQ(png.pixelColor(0, 0).alpha(), 0) << "the margin is transparent";
    // The same corner that is transparent in the PNG has this solid colour in the BMP.
    EXPECT_EQ(bmp.pixelColor(0, 0), QColor(0x80, 0x80, 0x00));
    EXPECT_FALSE(QFileInfo::exists(QDir(marks).filePath(QStringLiteral("dot.png")))) << "the user's icons are left alone";
}

}  // namespace gis_mapping_test
