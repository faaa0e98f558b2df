/*
 * Checks the conversion of a map's settings file and its tab-separated table into KML, and the
 * drawing of the marker images. The file-based tests put GISTemp.ini and GISTemp.tab into the
 * fixture's temporary folder, pass the settings path to WriteKml, then walk the resulting XML and
 * compare the text of chosen elements in document order. Expected failures are read from the
 * result's error text. The marker test needs no files and looks at single pixels. One test also
 * has ogrinfo read the KML, where that program is installed.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QXmlStreamReader>

#include "platform/mapviewer/MapViewer.h"
#include "support/TempDir.h"

namespace map_viewer_test {

using kv::mapviewer::WriteKml;

class MapViewerTest : public kvtest::TempDirTest {
protected:
    // Writes settings with two topics and their markers and returns the path for WriteKml. Lists
    // inside a value are separated by U+001F, the fields of a marker by tabs. The argument fills
    // COORDINATES: "1" is accepted as latitude and longitude, "2" is refused. Every call uses the
    // same file name, so only the latest settings are on disk.
    QString settings(const QString& coordinates = QStringLiteral("1")) {
        const QString u(QChar(0x1F));
        return writeFile(QStringLiteral("GISTemp.ini"),
                         ("[MAPPING]\r\nPUBLIC FILE NAME=/p/Study.hprj\r\nTOPICS=Joy" + u + "Fear\r\nCOORDINATES=" + coordinates +
                          "\r\nCOORDINATE FIELDS=LATITUDE" + u + "LONGITUDE\r\nCASE FIELD=Case\r\nTOPIC FIELD=Code\r\n"
                          "PLOT POINT=Joy" + u + "Fear\r\n\r\n[MARKERS]\r\nJoy=1\t255\t12\t0\t1\r\nFear=4\t16711680\t8\t0\t0\r\n")
                             .toLatin1());
    }
};

TEST_F(MapViewerTest, TableBecomesKmlFoldersPerTopic) {
    const QString ini = settings();
    // The cells cover quoting, a byte outside ASCII (E9 for é), characters XML must escape, and a
    // decimal comma: 48,5 has to come out as 48.5. Of the four rows two are placed and two
    // skipped.
    writeFile(QStringLiteral("GISTemp.tab"),
              "CASE_\tCODE\tTEXT\tLATITUDE\tLONGITUDE\r\n"
              "Alice\tJoy\tcalm\t47.25\t-1.5\r\n"
              "\"Caf\xE9 & co\"\tFear\t\"the <storm>\"\t48,5\t2\r\n"
              "Bruno\tFear\tfar\t\t2\r\n"  // no latitude: left out
              "Carl\tFear\tsea\t91\t2\r\n");  // not a latitude
    const kv::mapviewer::MapResult r = WriteKml(ini);
    ASSERT_FALSE(r.kmlFile.isEmpty()) << r.error.toStdString();
    EXPECT_EQ(r.placemarks, 2);
    EXPECT_EQ(r.skipped, 2);

    QXmlStreamReader xml(readFile(r.kmlFile));
    QStringList seen;
    // readElementText moves the reader to the end tag of the element and raises an error if it
    // meets a child element, so the elements collected here must hold text only.
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement &&
            (xml.name() == u"name" || xml.name() == u"coordinates" || xml.name() == u"styleUrl"))
            seen << xml.readElementText();
    // A parse error also ends the loop above, so without this check a broken document would look
    // like a short list.
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    // KML puts longitude first: latitude 47.25 and longitude -1.5 become "-1.5,47.25". The style
    // number follows the topic's place in TOPICS, so Joy is 1 and Fear is 2.
    EXPECT_EQ(seen, (QStringList{"Study", "Joy", "Alice", "#marker1", "-1.5,47.25", "Fear", "Café & co", "#marker2", "2,48.5"}));
    EXPECT_FALSE(QImage(path("GISTemp_marker1.png")).isNull());

    const QString ogr = QStandardPaths::findExecutable(QStringLiteral("ogrinfo"));
    // The skip returns from the test here, after all checks that need no outside program have run.
    if (ogr.isEmpty()) GTEST_SKIP() << "ogrinfo (gdal-bin) is not installed";
    QProcess peer;
    peer.start(ogr, {QStringLiteral("-ro"), QStringLiteral("-al"), r.kmlFile});
    ASSERT_TRUE(peer.waitForFinished(30000));
    const QString out = QString::fromUtf8(peer.readAllStandardOutput());
    EXPECT_EQ(peer.exitCode(), 0) << peer.readAllStandardError().toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("Layer name: Joy"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("POINT (-1.5 47.25"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("Café & co"))) << out.toStdString();
}

// Every ticked topic with rows gets its folder, whether its rows come in the table's topic order
// or a row stands under several topics; a padded case cell names its place without the blanks.
TEST_F(MapViewerTest, FourTopicsGiveFourFoldersOfTrimmedNames) {
    const QString u(QChar(0x1F));
    const QString ini = writeFile(
        QStringLiteral("GISTemp.ini"),
        ("[MAPPING]\r\nPUBLIC FILE NAME=/p/Study.hprj\r\nTOPICS=Joy" + u + "Fear" + u + "Hope" + u + "Anger" +
         "\r\nCOORDINATES=1\r\nCOORDINATE FIELDS=LATITUDE" + u + "LONGITUDE\r\nCASE FIELD=Case\r\nTOPIC FIELD=Code\r\n"
         "\r\n[MARKERS]\r\nJoy=1\t255\t12\t0\t1\r\nFear=4\t16711680\t8\t0\t0\r\nHope=2\t65280\t8\t0\t0\r\n"
         "Anger=3\t0\t8\t0\t0\r\n")
            .toLatin1());
    writeFile(QStringLiteral("GISTemp.tab"),
              "CASE_\tCODE\tLATITUDE\tLONGITUDE\r\n"
              "\" Alice\"\tJoy\t1\t1\r\n"
              "Bruno\tJoy\t2\t2\r\n"
              "\"Carl \"\tFear\t3\t3\r\n"
              "Dora\tHope\t4\t4\r\n"
              "Eve\tAnger\t5\t5\r\n"
              "Fred\tAnger\t6\t6\r\n");
    const kv::mapviewer::MapResult r = WriteKml(ini);
    ASSERT_FALSE(r.kmlFile.isEmpty()) << r.error.toStdString();
    EXPECT_EQ(r.placemarks, 6);
    QXmlStreamReader xml(readFile(r.kmlFile));
    QStringList folders, places;
    // Holds the kind of the last Folder or Placemark opened until its name is read. It is empty at
    // the start, so the document's own name, which comes before any folder, goes into neither
    // list.
    QString in;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        if (xml.name() == u"Folder" || xml.name() == u"Placemark") in = xml.name().toString();
        if (xml.name() == u"name" && !in.isEmpty()) {
            (in == u"Folder" ? folders : places) << xml.readElementText();
            in.clear();
        }
    }
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(folders, (QStringList{"Joy", "Fear", "Hope", "Anger"}));
    EXPECT_EQ(places, (QStringList{"Alice", "Bruno", "Carl", "Dora", "Eve", "Fred"}));
}

TEST_F(MapViewerTest, WhatItCannotShowIsSaid) {
    EXPECT_FALSE(WriteKml(path(QStringLiteral("none.ini"))).error.isEmpty());
    // The table written next is valid, so the coordinate setting is the only cause left for the
    // refusal. This result must be checked before settings() is called again, since that replaces
    // the same file.
    const QString projected = settings(QStringLiteral("2"));
    writeFile(QStringLiteral("GISTemp.tab"), "CASE_\tCODE\tLATITUDE\tLONGITUDE\r\nA\tJoy\t1\t1\r\n");
    EXPECT_EQ(WriteKml(projected).error, QStringLiteral("Only latitudes and longitudes can be shown on the desktop's map."));
    const QString ini = settings();
    writeFile(QStringLiteral("GISTemp.tab"), "CASE_\tCODE\r\nA\tJoy\r\n");
    EXPECT_EQ(WriteKml(ini).error, QStringLiteral("The map's table has no coordinates."));
    QFile::remove(path(QStringLiteral("GISTemp.tab")));
    EXPECT_TRUE(WriteKml(ini).error.startsWith(QStringLiteral("Cannot read ")));
}

// A link map lists its rows in grid order, links on no coding under an empty topic, and names
// each row's own icon when one was written beside the settings.
TEST_F(MapViewerTest, LinkMapRowsInGridOrderWithTheirOwnIcons) {
    // TOPICS begins with the separator, which makes the first topic empty, and its marker is the
    // line with nothing before the equals sign. Line#2 and Line#3 count the table's rows from 1
    // without the heading: Bruno and Carl.
    const QString u(QChar(0x1F));
    const QString ini = writeFile(
        QStringLiteral("GISTemp.ini"),
        ("[MAPPING]\r\nPUBLIC FILE NAME=/p/Study.hprj\r\nTOPICS=" + u + "Fear\r\nCOORDINATES=1\r\nCOORDINATE FIELDS=LATITUDE" + u +
         "LONGITUDE\r\nTOPIC FIELD=CODE\r\nCASE FIELD=CASE\r\nPLOT POINT=" + u + "Fear\r\n\r\n[MARKERS]\r\n=1\t255\t12\t0\t1\r\n"
         "Fear=4\t16711680\t8\t0\t0\r\n\r\n[POINT MARKERS]\r\nLine#2=Fear" + u + "1" + u + "pin.png" + u + "24\r\nLine#3=" + u +
         "1" + u + "gone.png" + u + "24\r\n")
            .toLatin1());
    // Only pin.png is created. Carl's gone.png does not exist, so his row falls back to the marker
    // of its topic, #marker1, while Bruno gets #line2.
    QImage pin(38, 38, QImage::Format_ARGB32);
    pin.fill(Qt::red);
    ASSERT_TRUE(pin.save(path(QStringLiteral("pin.png"))));
    writeFile(QStringLiteral("GISTemp.tab"),
              "CASE\tCODE\tLATITUDE\tLONGITUDE\r\nAlice\tFear\t1\t2\r\nBruno\tFear\t3\t4\r\nCarl\t\t5\t6\r\n");
    const kv::mapviewer::MapResult r = WriteKml(ini);
    ASSERT_FALSE(r.kmlFile.isEmpty()) << r.error.toStdString();
    EXPECT_EQ(r.placemarks, 3);
    QXmlStreamReader xml(readFile(r.kmlFile));
    QStringList seen;
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement &&
            (xml.name() == u"name" || xml.name() == u"coordinates" || xml.name() == u"styleUrl" || xml.name() == u"href"))
            seen << xml.readElementText();
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    // The icon files come first, then the folders in the order of TOPICS. Carl is therefore listed
    // before Alice although his row is last in the table; within Fear the rows keep their order.
    EXPECT_EQ(seen, (QStringList{"Study", "GISTemp_marker1.png", "GISTemp_marker2.png", "pin.png", "", "Carl", "#marker1",
                                 "6,5", "Fear", "Alice", "#marker2", "2,1", "Bruno", "#line2", "4,3"}));
}

TEST(MapMarkers, DrawnInTheirColourAndSize) {
    // Windows colour values: red in the low byte.
    const QImage circle = kv::mapviewer::DrawMarker(QStringLiteral("1\t255\t16\t0\t0"));
    ASSERT_EQ(circle.size(), QSize(16, 16));
    EXPECT_EQ(circle.pixelColor(8, 8), QColor(255, 0, 0));
    EXPECT_EQ(circle.pixelColor(0, 0).alpha(), 0) << "a circle leaves the corners clear";
    // 16711680 is 0xFF0000, which has only the high byte set, and that byte is blue. The square
    // fills the pixel next to its corner.
    const QImage square = kv::mapviewer::DrawMarker(QStringLiteral("0\t16711680\t10\t0\t0"));
    EXPECT_EQ(square.pixelColor(1, 1), QColor(0, 0, 255));
    // A marker naming a picture that cannot be found still gives an image, with its centre left
    // clear.
    EXPECT_EQ(kv::mapviewer::DrawMarker(QStringLiteral("8|missing.png\t0\t12\t0\t0")).pixelColor(6, 6).alpha(), 0);
}

}  // namespace map_viewer_test
