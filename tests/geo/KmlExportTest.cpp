/*
 * Checks the KML export by turning a small set of link hits into a document, then into files on
 * disk. The fixture prepares four hits, a hint context and an icon list in a temporary folder.
 * BuildKml makes the lines from them and also fills the picture list through a pointer in the
 * context, so it has to run before the document and that list go to WriteKml or SaveKmz. Some
 * tests compare the generated text directly, while others let xmllint, unzip and ogrinfo read the
 * result. Where those tools are missing, the remaining checks are skipped.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include "geo/KmlExport.h"
#include "platform/runtime/DateTime.h"
#include "support/TempDir.h"

namespace kml_export_test {

namespace {

using namespace KmlExport;
using LinkRetrievalFrm::LinkHit;

// ASCII record and unit separators. RS parts the type digit, the field block and the description
// of a link, and US parts the fields inside the block.
const QChar RS(0x1E), US(0x1F);

// Builds a type 2 link. Longitude comes before latitude in the block, and both are written with
// six decimals, so -77.0428 becomes "-77.042800". Empty dates still keep their separators, which
// holds the later fields in place.
QString geo(const QString& label, double lon, double lat, const QString& start, const QString& end, const QString& icon,
            const QString& desc = {}) {
    return QStringLiteral("2") + RS +
           QStringList{label, QString::number(lon, 'f', 6), QString::number(lat, 'f', 6), start, end, icon}.join(US) + RS +
           desc;
}

QString day(int y, int m, int d) {
    return QString::number(kv::rt::EncodeDate(y, m, d));
}

// The width is constant because a positive number gets a blank where the minus sign would stand:
// sign, digit, point, 14 decimals, E, exponent sign and four exponent digits make 1+1+1+14+1+1+4 =
// 23.
TEST(KmlNumbers, CoordinatesInTheTwentyThreeCharacterForm) {
    const std::pair<double, const char*> cases[] = {
        {1.5, " 1.50000000000000E+0000"},
        {-77.0428, "-7.70428000000000E+0001"},
        {0, " 0.00000000000000E+0000"},
        {0.000123, " 1.23000000000000E-0004"},
        {-180, "-1.80000000000000E+0002"},
    };
    for (const auto& [v, text] : cases) {
        EXPECT_EQ(FixedScientific(v), QLatin1String(text)) << v;
        EXPECT_EQ(FixedScientific(v).size(), 23);
    }
    // The added 0.75 is a time of day, 18:00, which must not show up in the date or push it to the
    // next day.
    EXPECT_EQ(KmlDate(kv::rt::EncodeDate(1925, 3, 7) + 0.75), QStringLiteral("1925-03-07"));
    // Markup characters become entities, é becomes its code point 233, and U+0001 is dropped
    // because XML 1.0 does not allow that character even in escaped form.
    EXPECT_EQ(XmlText(QStringLiteral("A & B <c> é") + QChar(0x01)), QStringLiteral("A &amp; B &lt;c&gt; &#233;"));
    // A literal "]]>" would close the section early, so it is split: "]]" ends one section and ">"
    // opens the next. A parser joins both back to the original text.
    EXPECT_EQ(CdataText(QStringLiteral("a]]>b")), QStringLiteral("a]]]]><![CDATA[>b"));
}

class KmlFiles : public kvtest::TempDirTest {
protected:
    // An overriding SetUp replaces the base one, so the base has to be called explicitly, and
    // before the first use of path().
    void SetUp() override {
        TempDirTest::SetUp();
        QDir().mkpath(path(QStringLiteral("icons")));
        QDir().mkpath(path(QStringLiteral("work")));
        QDir().mkpath(path(QStringLiteral("out")));
        QImage icon(8, 8, QImage::Format_ARGB32);
        icon.fill(Qt::red);
        // The file name equals the iconName of the third hit, which is how the export can find the
        // user's icon in this folder.
        icon.save(path(QStringLiteral("icons/100-mine.png")), "PNG");
        auto hit = [](const QString& link, const QString& icon, const QString& caseDesc, const QString& code = {}) {
            LinkHit h;
            h.record = 1;
            h.variable = QStringLiteral("Interview");
            // Without a code the position is made of two numbers parted by RS; with one it is a
            // coding name that begins with the code.
            h.position = code.isEmpty() ? QStringLiteral("3") + RS + QStringLiteral("4")
                                        : code + QStringLiteral(":45000&ann%KEY");
            h.link = link;
            h.iconName = icon;
            h.caseDesc = caseDesc;
            h.code = code;
            // The segment carries a CDATA end mark on purpose, so each description built from
            // these hits has to cope with it.
            h.codedSegment = QStringLiteral("went to ]]> the city");
            // Values pair by position with context.layout.variables, so this one belongs to
            // "Région".
            h.values = {QStringLiteral("Süd")};
            return h;
        };
        // The tests pick hits by index, so their order matters. The first has a start and an end
        // and gives a TimeSpan, the second only a start and gives a TimeStamp, the third has no
        // date but a user icon, and the fourth is a time link without coordinates.
        hits = {hit(geo(QStringLiteral("Café & Bar"), 2.3522, 48.8566, day(1925, 3, 7), day(1925, 4, 1), QStringLiteral("G8")),
                    QStringLiteral("A"), QStringLiteral("Alice"), QStringLiteral("Travel")),
                hit(geo(QStringLiteral("Lima"), -77.0428, -12.0464, day(2021, 1, 2), {}, QStringLiteral("G8")),
                    QStringLiteral("A"), QStringLiteral("Bob")),
                hit(geo(QStringLiteral("Mine"), 10.75, 59.91, {}, {}, QStringLiteral("G500100-mine.png")),
                    QStringLiteral("100-mine.png"), QStringLiteral("Eve")),
                hit(QStringLiteral("3") + RS + QStringList{QStringLiteral("Meeting"), day(2020, 1, 1), {}, QStringLiteral("G0")}.join(US) + RS,
                    QStringLiteral("ylw-pushpin"), QStringLiteral("Dan"))};
        context.layout.variables = {QStringLiteral("Région")};
        context.workFolder = path(QStringLiteral("work"));
        // The context keeps only the address of the fixture's list. BuildKml adds the names of the
        // pictures it writes there, and the tests hand the same list to the writers.
        context.pictures = &pictures;
        context.categoryOf = [](const QString& code) { return code == QLatin1String("Travel") ? QStringLiteral("Moves") : QString(); };
        context.formatSettings = kv::rt::TFormatSettings::Invariant();
        // Nine entries make index 8 valid. "G8" in a link thus leads to "paddle/A", whose last
        // part gives the style name "A".
        icons = QStringList(9, QStringLiteral("pushpin/ylw-pushpin"));
        icons[8] = QStringLiteral("paddle/A");
    }

    // Returns standard output followed by standard error, so a failed check can print both. If the
    // program does not start or runs longer than 60 seconds, the result is empty and exitCode
    // keeps its earlier value.
    static QString run(const QString& program, const QStringList& args, int* exitCode = nullptr) {
        QProcess p;
        p.start(program, args);
        if (!p.waitForFinished(60000)) return {};
        if (exitCode) *exitCode = p.exitCode();
        return QString::fromUtf8(p.readAllStandardOutput()) + QString::fromUtf8(p.readAllStandardError());
    }

    QVector<LinkHit> hits;
    QStringList pictures;
    HintContext context;
    QStringList icons;
};

TEST_F(KmlFiles, DocumentHasOneStylePairPerIconAndTimeElements) {
    const KmlDocument doc = BuildKml(hits, {}, context, icons);
    const QString text = doc.lines.join(u'\n');
    EXPECT_TRUE(doc.lines.first().startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")));
    EXPECT_EQ(text.count(QStringLiteral("<Style id=\"sn_A\">")), 1) << "two rows share icon 8";
    EXPECT_EQ(text.count(QStringLiteral("<StyleMap id=\"msn_100-mine.png\">")), 1);
    EXPECT_FALSE(text.contains(QStringLiteral("ylw-pushpin\">"))) << "icon 0 gets no style";
    EXPECT_EQ(text.count(QStringLiteral("<Placemark>")), 3) << "the time link has no place";
    EXPECT_EQ(text.count(QStringLiteral("<TimeSpan><begin>1925-03-07</begin><end>1925-04-01</end></TimeSpan>")), 1);
    EXPECT_EQ(text.count(QStringLiteral("<TimeStamp><when>2021-01-02</when></TimeStamp>")), 1);
    // KML wants longitude first, and the numbers have to appear in the fixed scientific form
    // without the leading blank that positive values get.
    EXPECT_TRUE(text.contains(QStringLiteral("<coordinates>-7.70428000000000E+0001,-1.20464000000000E+0001</coordinates>")));
    EXPECT_TRUE(text.contains(QStringLiteral("<name>Caf&#233; &amp; Bar</name>")));
    EXPECT_TRUE(text.contains(QStringLiteral("<href>100-mine.png</href>"))) << "no folder of this computer";
    EXPECT_FALSE(text.contains(path())) << "no local path";
    EXPECT_FALSE(text.contains(QStringLiteral("file:")));
    EXPECT_EQ(doc.userIcons, QStringList{QStringLiteral("100-mine.png")});
    // The category comes from the categoryOf callback, which knows only "Travel", the code of the
    // first hit.
    EXPECT_TRUE(text.contains(QStringLiteral("<B>Category: </B>Moves")));
    EXPECT_TRUE(text.contains(QStringLiteral("<B>R&#233;gion: </B>S&#252;d")));

    // Default options write the time elements, so only the switched-off case needs its own options
    // object.
    ExportOptions noTime;
    noTime.withTime = false;
    const QString plain = BuildKml(hits, noTime, context, icons).lines.join(u'\n');
    EXPECT_FALSE(plain.contains(QStringLiteral("<TimeSpan>")));
    EXPECT_FALSE(plain.contains(QStringLiteral("<TimeStamp>")));
}

TEST_F(KmlFiles, NoLatitudeGivesAnEmptyFolder) {
    const KmlDocument doc = BuildKml({hits[3]}, {}, context, icons);
    const QString text = doc.lines.join(u'\n');
    // The folder and its name are still written when no hit has a place. The comparison includes
    // line breaks and indentation.
    EXPECT_TRUE(text.contains(QStringLiteral("  <Folder>\n    <name>Link Retrieval</name>\n  </Folder>")));
}

TEST_F(KmlFiles, HintWithoutHtmlForTheTimeline) {
    HintOptions o;
    const QString hint = GetHint(hits[0], o, context, false);
    EXPECT_TRUE(hint.contains(QStringLiteral("<B>Case: </B>Alice")));
    EXPECT_TRUE(hint.contains(QStringLiteral("<B>From </B><B>Time: </B>")));
    // With the last argument false the segment comes back unescaped, so "]]>" stays as it is,
    // although the bold tags remain.
    EXPECT_TRUE(hint.contains(QStringLiteral("went to ]]> the city")));
    // Switching an option off removes the heading together with its value.
    o.caseDesc = false;
    o.codedSegment = false;
    const QString less = GetHint(hits[0], o, context, false);
    EXPECT_FALSE(less.contains(QStringLiteral("Case:")));
    EXPECT_FALSE(less.contains(QStringLiteral("Text:")));
}

// The written files as a GIS reader and an XML parser see them.
TEST_F(KmlFiles, KmlAndKmzReadBackInPeers) {
    const KmlDocument doc = BuildKml(hits, {}, context, icons);
    QString error;
    const QString kml = path(QStringLiteral("out/links.kml"));
    const QString kmz = path(QStringLiteral("out/links.kmz"));
    ASSERT_TRUE(WriteKml(kml, doc, path(QStringLiteral("icons")), context.workFolder, pictures, error)) << error.toStdString();
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("out/100-mine.png")))) << "the user icon travels beside the file";
    ASSERT_TRUE(SaveKmz(kmz, doc, path(QStringLiteral("icons")), context.workFolder, pictures, error)) << error.toStdString();
    EXPECT_FALSE(readFile(kml).contains(path().toUtf8()));

    const QString xmllint = QStandardPaths::findExecutable(QStringLiteral("xmllint"));
    const QString ogrinfo = QStandardPaths::findExecutable(QStringLiteral("ogrinfo"));
    const QString unzip = QStandardPaths::findExecutable(QStringLiteral("unzip"));
    // The skip comes after the writing checks, so those have already run on a machine without the
    // tools.
    if (xmllint.isEmpty() || ogrinfo.isEmpty() || unzip.isEmpty()) GTEST_SKIP() << "xmllint, ogrinfo or unzip missing";

    int rc = -1;
    QString out = run(xmllint, {QStringLiteral("--noout"), kml}, &rc);
    EXPECT_EQ(rc, 0) << out.toStdString();

    out = run(unzip, {QStringLiteral("-l"), kmz}, &rc);
    EXPECT_EQ(rc, 0) << out.toStdString();
    // White space before the name and a line break after it prove that the member lies at the root
    // of the archive.
    EXPECT_TRUE(out.contains(QRegularExpression(QStringLiteral("\\sDoc\\.kml\\n")))) << out.toStdString();
    EXPECT_TRUE(out.contains(QRegularExpression(QStringLiteral("\\s100-mine\\.png\\n")))) << out.toStdString();
    // The first line of the listing names the archive with its full path, slashes included, so it
    // is cut off before the search.
    EXPECT_FALSE(out.section(u'\n', 1).contains(u'/')) << "members without folders: " << out.toStdString();

    for (const QString& file : {kml, kmz}) {
        out = run(ogrinfo, {QStringLiteral("-ro"), QStringLiteral("-al"), file}, &rc);
        EXPECT_EQ(rc, 0) << out.toStdString();
        EXPECT_EQ(out.count(QStringLiteral("POINT (")), 3) << out.toStdString();
        // The reader prints x before y, hence longitude first. The pattern accepts extra digits,
        // and the tolerance below absorbs their rounding.
        const QRegularExpression lima(QStringLiteral("POINT \\((-77\\.04\\d*) (-12\\.04\\d*)"));
        const QRegularExpressionMatch m = lima.match(out);
        ASSERT_TRUE(m.hasMatch()) << out.toStdString();
        EXPECT_NEAR(m.captured(1).toDouble(), -77.0428, 2e-6);
        EXPECT_NEAR(m.captured(2).toDouble(), -12.0464, 2e-6);
        // The reader has resolved "&#233;" and "&amp;", so the original label returning shows that
        // the text was escaped exactly once.
        EXPECT_TRUE(out.contains(QStringLiteral("Café & Bar"))) << out.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("1925/03/07"))) << out.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("1925/04/01"))) << out.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("2021/01/02"))) << out.toStdString();
    }
}

TEST_F(KmlFiles, AnImageCodingShowsItsPictureWhichTheArchiveCarries) {
    LinkHit image = hits[1];
    image.image = true;
    // 300 by 150 is scaled by 0.8 to 240 by 120 in the img tag, keeping the 2:1 shape.
    image.picture = QImage(300, 150, QImage::Format_RGB32);
    image.picture.fill(Qt::blue);
    const KmlDocument doc = BuildKml({image}, {}, context, icons);
    // Stops the test on failure, since SaveKmz below takes this list to know which pictures to
    // pack.
    ASSERT_EQ(pictures, QStringList{QStringLiteral("image0.png")});
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("work/image0.png"))));
    const QString text = doc.lines.join(u'\n');
    EXPECT_TRUE(text.contains(QStringLiteral("<img src='image0.png' width='240' height='120'>"))) << text.toStdString();
    QString error;
    const QString kmz = path(QStringLiteral("out/pictures.kmz"));
    ASSERT_TRUE(SaveKmz(kmz, doc, path(QStringLiteral("icons")), context.workFolder, pictures, error)) << error.toStdString();
    const QString unzip = QStandardPaths::findExecutable(QStringLiteral("unzip"));
    if (unzip.isEmpty()) GTEST_SKIP() << "unzip missing";
    int rc = -1;
    const QString out = run(unzip, {QStringLiteral("-l"), kmz}, &rc);
    EXPECT_TRUE(out.contains(QRegularExpression(QStringLiteral("\\simage0\\.png\\n")))) << out.toStdString();
}

TEST_F(KmlFiles, UnwritableTargetsReportAndKeepWhatWasThere) {
    const KmlDocument doc = BuildKml(hits, {}, context, icons);
    QString error;
    // The parent folders do not exist, so the target cannot be opened. The writer has to return
    // false with a message.
    EXPECT_FALSE(WriteKml(path(QStringLiteral("missing/dir/x.kml")), doc, {}, {}, {}, error));
    EXPECT_FALSE(error.isEmpty());
    const QString kmz = writeFile(QStringLiteral("out/old.kmz"), "before");
    EXPECT_FALSE(SaveKmz(path(QStringLiteral("missing/dir/x.kmz")), doc, {}, {}, {}, error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(readFile(kmz), QByteArray("before"));
}

}  // namespace

}  // namespace kml_export_test
