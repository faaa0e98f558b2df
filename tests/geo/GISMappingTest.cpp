#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "geo/GISMapping.h"
#include "support/TempDir.h"

namespace gis_mapping_test {

using namespace GISMapping;

namespace {
const QString U(kUnitSep);
}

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
    s.coordinateFields = {QStringLiteral("COORD_X"), QString()};
    s.projection = QStringLiteral("UTM (EPSG:32633)");
    s.dates = {QStringLiteral("BORN")};
    s.baseMap = QStringLiteral("None");
    s.vectorFile = QStringLiteral("world");
    s.markers = {QStringLiteral("0\t255\t8\t0\t0")};
    const QString expected = "[MAPPING]\r\nPUBLIC FILE NAME=/home/a/Study.hprj\r\nTOPICS=Joy" + U +
                             "Fear\r\nCOORDINATES=2\r\nCOORDINATE FIELDS=COORD_X" + U +
                             "\r\nCASE FIELD=Case\r\nTOPIC FIELD=Code\r\nPROJECTION=32633\r\nDATES=BORN\r\n"
                             "VECTOR FILE=world\r\nPLOT POINT=Joy" + U + "Fear\r\n\r\n[MARKERS]\r\nJoy=0\t255\t8\t0\t0\r\nFear=\r\n";
    EXPECT_EQ(QString::fromLatin1(IniText(s)), expected);
    // The code page of the program: a name outside it is not written as UTF-8.
    s.topics = {QStringLiteral("Café")};
    EXPECT_TRUE(IniText(s).contains("TOPICS=Caf\xE9\r\n"));
}

TEST(GISMapping, TableRowsPerTopicWithAggregation) {
    TableSource src;
    src.header = {QStringLiteral("Case"), QStringLiteral("Code"), QStringLiteral("Text")};
    src.codeColumn = 1;
    src.caseColumn = 0;
    src.textColumn = 2;
    src.rows = {{"Alice", "Joy", "one"},     {"Alice", "Joy", "two"},   {"Alice", "Joy", "three"},
                {"Bruno", "Joyful", "\"yes\""}, {"Alice", "Fear", "storm"}};
    // "Joy" is the beginning of "Joyful": that row is written under both topics.
    const QString text = QString::fromLatin1(TableText(src, {QStringLiteral("Joy"), QStringLiteral("Joyful")}, true));
    EXPECT_EQ(text, QStringLiteral("CASE_\tCODE\tTEXT\r\n"
                                   "Alice\tJoy\t\"one [...] two [...] three\"\r\n"
                                   "Bruno\tJoyful\t\"\"\"yes\"\"\"\r\n"
                                   "Bruno\tJoyful\t\"\"\"yes\"\"\"\r\n"));
    const QString plain = QString::fromLatin1(TableText(src, {QStringLiteral("Fear")}, false));
    EXPECT_EQ(plain, QStringLiteral("CASE_\tCODE\tTEXT\r\nAlice\tFear\tstorm\r\n"));
}

TEST(GISMapping, GeneratedMarkers) {
    auto field = [](const QString& marker, int i) { return marker.split(u'\t').value(i).toInt(); };
    MarkerSettings excel;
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
    for (quint32 c = 100; c < 114; ++c) fourteen.palette.push_back(c);
    const QStringList b = GenerateMarkers(15, fourteen);
    EXPECT_EQ(field(b[14], 0), 0);
    EXPECT_EQ(field(b[14], 1), 101);
    // Symbols first and colours first.
    fourteen.order = 2;
    EXPECT_EQ(field(GenerateMarkers(8, fourteen)[7], 1), 101);
    fourteen.order = 3;
    EXPECT_EQ(field(GenerateMarkers(14, fourteen)[13], 0), 1);
    // White without outline gets a silver one.
    MarkerSettings white;
    white.palette = {0xFFFFFF};
    EXPECT_EQ(GenerateMarkers(1, white)[0], QStringLiteral("0\t16777215\t8\t12632256\t1"));
}

class GISFolderTest : public kvtest::TempDirTest {};

TEST_F(GISFolderTest, BaseMapsAndShapefiles) {
    for (const char* f : {"Wikimedia.ttkwp", "relief.tif", "relief.tfw", "shore.png", "shore.pngw", "world.shp"})
        writeFile(QString::fromLatin1(f), "x");
    const QString outside = writeFile(QStringLiteral("elsewhere/scan.jpg"), "x");
    writeFile(QStringLiteral("rasters.lst"), (outside + "\n" + path("elsewhere/gone.bmp") + "\n").toUtf8());
    writeFile(QStringLiteral("vectors.lst"), (path("elsewhere/gone.shp") + "\n").toUtf8());
    EXPECT_EQ(BaseMapList(path()),
              (QStringList{"None", "Wikimedia (online)", "relief (raster)", "shore (raster)", "scan (raster)", "Other..."}));
    EXPECT_EQ(ShapefileList(path()), (QStringList{"None", "world", "Other..."}));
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
    ASSERT_TRUE(CopyToGISFolder(path(QStringLiteral("maps/a.png")), gis, error)) << error.toStdString();
    ASSERT_TRUE(CopyToGISFolder(path(QStringLiteral("maps/roads.shp")), gis, error));
    QStringList inGis = QDir(gis).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(inGis, (QStringList{"a.png", "a.pngw", "roads.dbf", "roads.shp"}));
    for (const char* kept : {"maps/a.png", "maps/a.docx", "maps/roads.shp", "maps/roads.txt"})
        EXPECT_TRUE(QFile::exists(path(QString::fromLatin1(kept)))) << kept;
    EXPECT_EQ(BaseMapList(gis), (QStringList{"None", "a (raster)", "Other..."}));

    // Registered twice, listed once; a file since deleted drops out.
    const QString list = path(QStringLiteral("GIS/rasters.lst"));
    ASSERT_TRUE(RegisterMapFile(list, path(QStringLiteral("maps/c.tif")), error));
    ASSERT_TRUE(RegisterMapFile(list, path(QStringLiteral("maps/c.tif")), error));
    ASSERT_TRUE(RegisterMapFile(list, path(QStringLiteral("maps/b.png")), error));
    QFile::remove(path(QStringLiteral("maps/b.png")));
    ASSERT_TRUE(RegisterMapFile(list, path(QStringLiteral("maps/a.png")), error));
    EXPECT_EQ(QString::fromUtf8(readFile(list)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts),
              (QStringList{path(QStringLiteral("maps/c.tif")), path(QStringLiteral("maps/a.png"))}));
    EXPECT_FALSE(RegisterMapFile(path(QStringLiteral("nowhere/x/rasters.lst")), path(QStringLiteral("maps/a.png")), error));
    EXPECT_FALSE(error.isEmpty());
}

}  // namespace gis_mapping_test
