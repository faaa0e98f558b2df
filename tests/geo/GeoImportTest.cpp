// Location lists made from elsewhere: gazetteer entries from service rows (names cut and
// title-cased, near duplicates dropped, regions named), and places read from KML, KMZ and GPX
// files, cross-checked against the GIS peer's reading of the same files.

#include "geo/GeoImport.h"
#include "support/TempDir.h"
#include "support/ZipMaker.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cmath>

#include <gtest/gtest.h>

namespace geo_import_test {

namespace {

using namespace GeoImport;

// Hyphens, blanks and apostrophes start a new word, giving Saint-Étienne and L'Isle. A display
// name is trimmed and cut at the first "(" or "/" before it is title-cased.
TEST(GazetteerText, NamesAreCutTitleCasedAndNearDuplicatesDropped) {
    // A digit neither starts nor ends a word: the letter after " 2" still starts one.
    EXPECT_EQ(Titlecase(QStringLiteral("SAINT-ÉTIENNE 2nd l'isle")), QStringLiteral("Saint-Étienne 2Nd L'Isle"));
    EXPECT_EQ(DisplayName(QStringLiteral("  NEW YORK (Manhattan), NY")), QStringLiteral("New York"));
    EXPECT_EQ(DisplayName(QStringLiteral("bozen/bolzano")), QStringLiteral("Bozen"));
    // The cell at index 5 is the identifier, and 20000000 is the first value refused. A row too
    // short to have one counts as -1, which lies below the limit and is accepted.
    EXPECT_TRUE(RegionOffered({"R", "", "", "", "", "19999999", "X"}));
    EXPECT_FALSE(RegionOffered({"R", "", "", "", "", "20000000", "X"}));
    EXPECT_TRUE(RegionOffered({"R"})) << "a missing identifier counts as -1";

    // A region's name is its first cell and its code the last; the code is what the fourth cell of
    // a city refers to.
    const QVector<QStringList> regions{{"OHIO", "", "", "", "", "5165418", "OH"}, {"COLORADO", "", "", "", "", "5417618", "CO"}};
    const QVector<QStringList> cities{{"Springfield (city)", "39.80", "-83.81", "OH"},
                                      {"Springfield", "39.75", "-83.80", "OH"},  // 0.05 away: the same place
                                      {"Springfield", "37.20", "-93.29", "OH"},  // far away: another one
                                      {"Denver", "39.74", "-104.98", "CO"},
                                      {"Nowhere", "1", "2", "ZZ"}};
    // Near duplicates are found after the name is cut, so "Springfield (city)" and "Springfield"
    // are compared as equals and the first of them stays. Name alone is not enough: the one at
    // 37.20 is kept. The code ZZ matches no region, so Nowhere stands without one. Coordinates are
    // passed on as text, trailing zeros included.
    EXPECT_EQ(GazetteerEntries(cities, regions),
              (QStringList{"Springfield, OHIO\t39.80\t-83.81\t", "Springfield, OHIO\t37.20\t-93.29\t",
                           "Denver, COLORADO\t39.74\t-104.98\t", "Nowhere\t1\t2\t"}));
    // The parts are joined by " - " and the languages by blanks. The region "All" adds no part,
    // and a slash becomes "_" because it would otherwise act as a folder separator.
    EXPECT_EQ(GazetteerFileName(QStringLiteral("/p"), QStringLiteral("United States"), QStringLiteral("Ohio"), {"ENG", "FRA"}),
              QStringLiteral("/p/United States - Ohio - ENG FRA.locx"));
    EXPECT_EQ(GazetteerFileName(QStringLiteral("/p"), QStringLiteral("A/B"), QStringLiteral("All"), {"ENG"}),
              QStringLiteral("/p/A_B - ENG.locx")) << "a name never leaves the folder";
}

TEST(PlaceLabels, LabelsFromTemplates) {
    const QStringList header{"NAME", "LATITUDE", "LONGITUDE"};
    const QStringList row{"Lyon", "45.7", "4.8"};
    // Field names in braces are matched to the header without regard to case, and the text around
    // them is kept.
    EXPECT_EQ(GetGISDesc(QStringLiteral("{name} ({Latitude})"), header, row), QStringLiteral("Lyon (45.7)"));
    EXPECT_EQ(GetGISDesc(QStringLiteral("{CITY}"), header, row), QStringLiteral("<none>"));
}

// KML writes longitude before latitude, with an optional altitude. The placemarks cover a
// character reference, a position without altitude, none at all, and a line. The one without a
// position stands between others, so a position carried over from Köln would show.
const char kKml[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document>\n"
    "<Placemark><name>Caf&#233; Paris</name><Point><coordinates>2.35,48.85,0</coordinates></Point></Placemark>\n"
    "<Placemark><name>Köln</name><Point><coordinates>6.96,50.94</coordinates></Point></Placemark>\n"
    "<Placemark><name>No place</name><description>nothing here</description></Placemark>\n"
    "<Placemark><name>Route</name><LineString><coordinates>-3.7,40.42,0 2.17,41.39,0</coordinates></LineString></Placemark>\n"
    "</Document></kml>\n";

// GPX gives the position in attributes, so a waypoint can lack just one of the two. In the last
// one another element comes before the name.
const char kGpx[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<gpx version=\"1.1\" creator=\"test\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
    "<wpt lat=\"45.75\" lon=\"4.85\"><name>Lyon &amp; around</name></wpt>\n"
    "<wpt lon=\"12.5\"><name>No latitude</name></wpt>\n"
    "<wpt lat=\"-33.87\" lon=\"151.21\"><ele>3</ele><name>Sydney</name></wpt>\n"
    "</gpx>\n";

class PlaceFiles : public kvtest::TempDirTest {
protected:
    // The peer's points of a file: name -> (lon, lat).
    static QMap<QString, std::pair<double, double>> peerPoints(const QString& file, const QString& layer) {
        // Runs ogrinfo read-only and picks names and points out of its printed text. A missing
        // program makes the EXPECT fail, so the caller looks for it first.
        QMap<QString, std::pair<double, double>> out;
        QProcess p;
        QStringList args{QStringLiteral("-ro"), QStringLiteral("-q"), file};
        if (!layer.isEmpty()) args << layer;
        else args.insert(1, QStringLiteral("-al"));
        p.start(QStandardPaths::findExecutable(QStringLiteral("ogrinfo")), args);
        EXPECT_TRUE(p.waitForFinished(30000));
        const QString text = QString::fromUtf8(p.readAllStandardOutput());
        // Kept from line to line, because a feature's name is printed before its geometry.
        QString name;
        for (const QString& line : text.split(u'\n')) {
            const QRegularExpressionMatch n = QRegularExpression(QStringLiteral("^\\s*[Nn]ame \\(String\\) = (.*)$")).match(line);
            if (n.hasMatch()) name = n.captured(1).trimmed();
            // Matches points with or without a Z value. A LINESTRING does not match, so Route
            // never enters the map.
            const QRegularExpressionMatch pt = QRegularExpression(QStringLiteral("POINT (?:Z )?\\(([-0-9.]+) ([-0-9.]+)")).match(line);
            if (pt.hasMatch() && !name.isEmpty()) out.insert(name, {pt.captured(1).toDouble(), pt.captured(2).toDouble()});
        }
        return out;
    }
};

TEST_F(PlaceFiles, KmlKmzAndGpxPlacesAgreeWithTheGisPeer) {
    const QString kml = writeFile(QStringLiteral("places.kml"), kKml);
    TReadResult r = ImportKMZ(kml);
    ASSERT_TRUE(r.error.isEmpty());
    ASSERT_EQ(r.places.size(), 3);
    // Three places and one unreadable entry account for the four placemarks.
    EXPECT_EQ(r.unreadable, 1) << "a placemark without a position is left out, not given the last one's";
    EXPECT_EQ(r.places[0].name, QStringLiteral("Café Paris"));
    EXPECT_DOUBLE_EQ(r.places[0].longitude, 2.35);
    EXPECT_DOUBLE_EQ(r.places[0].latitude, 48.85);
    EXPECT_DOUBLE_EQ(r.places[1].latitude, 50.94) << "without the altitude the same latitude";
    EXPECT_EQ(r.places[1].name, QStringLiteral("Köln"));
    EXPECT_DOUBLE_EQ(r.places[2].latitude, 40.42) << "a line's first point";

    // The same document zipped.
    const QString kmz = path(QStringLiteral("places.kmz"));
    ASSERT_TRUE(kvtest::MakeZip(kmz, {{QByteArray("doc.kml"), QByteArray(kKml)}}));
    const TReadResult z = ImportKMZ(kmz);
    ASSERT_TRUE(z.error.isEmpty()) << z.error.toStdString();
    EXPECT_EQ(z.places.size(), 3);

    const QString gpx = writeFile(QStringLiteral("walk.gpx"), kGpx);
    const TReadResult g = ImportGPX(gpx);
    ASSERT_EQ(g.places.size(), 2);
    EXPECT_EQ(g.unreadable, 1) << "a waypoint without latitude is not written as a huge negative number";
    EXPECT_EQ(g.places[0].name, QStringLiteral("Lyon & around"));
    EXPECT_DOUBLE_EQ(g.places[1].longitude, 151.21);

    // Placed after the checks on fixed values, which therefore run on a machine without ogrinfo
    // too; just the comparison below is skipped.
    if (QStandardPaths::findExecutable(QStringLiteral("ogrinfo")).isEmpty()) GTEST_SKIP() << "ogrinfo (gdal-bin) is not installed";
    for (const auto& [file, layer, result] :
         {std::tuple{kml, QString(), r}, std::tuple{kmz, QString(), z}, std::tuple{gpx, QStringLiteral("waypoints"), g}}) {
        const auto peer = peerPoints(file, layer);
        // Places that the peer does not report as points, such as Route, are passed over. The
        // count keeps that from hiding an empty peer result: each file has two named points that
        // must have been compared.
        int compared = 0;
        for (const TPlace& p : result.places) {
            if (!peer.contains(p.name)) continue;
            EXPECT_NEAR(peer[p.name].first, p.longitude, 2e-6) << p.name.toStdString();
            EXPECT_NEAR(peer[p.name].second, p.latitude, 2e-6) << p.name.toStdString();
            ++compared;
        }
        EXPECT_GE(compared, 2) << file.toStdString();
    }
}

TEST_F(PlaceFiles, DamagedOrMissingFilesSayWhy) {
    // The three errors differ by stage: a file that cannot be opened, one that opens but is no
    // archive, and a sound archive without a KML document in it.
    EXPECT_TRUE(ImportKMZ(path(QStringLiteral("missing.kml"))).error.startsWith(QStringLiteral("Cannot open")));
    const QString notZip = writeFile(QStringLiteral("fake.kmz"), "not a zip at all");
    EXPECT_TRUE(ImportKMZ(notZip).error.startsWith(QStringLiteral("Cannot read"))) << ImportKMZ(notZip).error.toStdString();
    const QString empty = path(QStringLiteral("empty.kmz"));
    ASSERT_TRUE(kvtest::MakeZip(empty, {{QByteArray("readme.txt"), QByteArray("hello")}}));
    EXPECT_TRUE(ImportKMZ(empty).error.contains(QStringLiteral("holds no KML document")));
    // Unclosed and nonsense sections give nothing rather than garbage.
    EXPECT_TRUE(ReadKmlText(QStringLiteral("<Placemark><name>x</name><coordinates>a,b</coordinates>")).places.isEmpty());
    // The section is complete and its numbers parse, but they are outside the range of a longitude
    // and latitude, so it is counted as unreadable instead of becoming a place.
    const TReadResult nonsense = ReadKmlText(QStringLiteral("<Placemark><coordinates>999,999</coordinates></Placemark>"));
    EXPECT_TRUE(nonsense.places.isEmpty());
    EXPECT_EQ(nonsense.unreadable, 1);
}

// A file of many placemarks is read from front to back once: every placemark in order, a line's
// first point whatever blank (space, tab, line end) parts it from the next.
TEST(PlaceTexts, EveryPlacemarkOfALargeFileInOrder) {
    const char* const blanks[] = {" ", "\t", "\n", "\r\n"};
    QString kml = QStringLiteral("<kml><Document>");
    const int n = 50000;
    // For i = 777 the coordinates are "57,57,0", a tab, then "97,1,0". The expected place is the
    // first point, 57 and 57; a blank that was not recognised would run the two points together.
    for (int i = 0; i < n; ++i)
        kml += QStringLiteral("<Placemark><name>P%1</name><LineString><coordinates>%2,%3,0%4%5,1,0</coordinates>"
                              "</LineString></Placemark>\n")
                   .arg(i)
                   .arg(i % 180)
                   .arg(i % 90)
                   .arg(QLatin1String(blanks[i % 4]))
                   .arg(i % 170);
    kml += QStringLiteral("</Document></kml>");
    const TReadResult r = ReadKmlText(kml);
    ASSERT_EQ(r.places.size(), n);
    EXPECT_EQ(r.unreadable, 0);
    // The first four indexes cover the four blanks, since i % 4 selects them; 777 and the last
    // check that names and positions have not shifted against each other further on.
    for (int i : {0, 1, 2, 3, 777, n - 1}) {
        EXPECT_EQ(r.places[i].name, QStringLiteral("P%1").arg(i));
        EXPECT_DOUBLE_EQ(r.places[i].longitude, i % 180) << i;
        EXPECT_DOUBLE_EQ(r.places[i].latitude, i % 90) << i;
    }
    QString gpx = QStringLiteral("<gpx>");
    for (int i = 0; i < n; ++i) gpx += QStringLiteral("<wpt lat=\"%1\" lon=\"%2\"><name>W%3</name></wpt>").arg(i % 90).arg(i % 180).arg(i);
    gpx += QStringLiteral("</gpx>");
    const TReadResult g = ReadGpxText(gpx);
    ASSERT_EQ(g.places.size(), n);
    EXPECT_EQ(g.places[n - 1].name, QStringLiteral("W%1").arg(n - 1));
}

TEST_F(PlaceFiles, AppendingKeepsWhatTheListHad) {
    // Written without a byte order mark and with a tab at the end of its line, to see what
    // rewriting does to both.
    const QString list = writeFile(QStringLiteral("Mine.loc"), "Zurich\t47.37\t8.54\t\r\n");
    QString error;
    ASSERT_TRUE(AppendToList(list, {QStringLiteral("Aarau\t47.39\t8.04")}, error)) << error.toStdString();
    const QByteArray bytes = readFile(list);
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    // The mark of three bytes is now in front and is skipped here. The new entry comes before the
    // old one and gets a line end, and the old line is unchanged down to its trailing tab.
    EXPECT_EQ(QString::fromUtf8(bytes.mid(3)), QStringLiteral("Aarau\t47.39\t8.04\r\nZurich\t47.37\t8.54\t\r\n"));
    // Missing folders are not created: the call fails and says why in error.
    EXPECT_FALSE(AppendToList(path(QStringLiteral("no/such/folder/x.loc")), {QStringLiteral("a")}, error));
    EXPECT_FALSE(error.isEmpty());
}

}  // namespace

}  // namespace geo_import_test
