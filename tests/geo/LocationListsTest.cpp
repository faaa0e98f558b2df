/*
 * Checks how location lists are stored, found and searched, where a line holds name, latitude,
 * longitude and optional associated terms, separated by tabs. Lists are written as plain .loc or
 * zipped .locx files in a temporary folder and read back, either through the list functions or as
 * raw lines and bytes where the stored form matters. The user's own list is tested for adding,
 * replacing and renaming, the zipped form for encoding, password and choice between two files, and
 * the lookups on lists in memory.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "core/KMiscEncoding.h"
#include "core/hvCompression.h"
#include "geo/LocationLists.h"

namespace {

using namespace SearchGISFrm;

// Reads the lines directly rather than through LoadLocationFile, so the tests see the order and
// text as stored.
QStringList readList(const QString& file) {
    QStringList l;
    KMisc::RobustLoadFromFile(l, file);
    return l;
}

// The steps build on one another: the rename works because the new coordinates equal those the
// preceding step gave to Pier.
TEST(UserLocations, AddReplaceAndRenameByCoordinates) {
    QTemporaryDir dir;
    const QString folder = dir.path() + "/";
    const QString file = folder + "User defined.loc";
    ASSERT_TRUE(AddUserLocation(folder, QStringLiteral("Pier"), 47.25, -1.5));
    ASSERT_TRUE(AddUserLocation(folder, QStringLiteral("harbour"), 10, 20));
    // A case-sensitive sort would put "Pier" first, since capitals come before small letters.
    // Whole numbers are written without decimals, so 10 stays "10".
    EXPECT_EQ(readList(file), QStringList({"harbour\t10\t20", "Pier\t47.25\t-1.5"})) << "sorted without regard to case";
    // The same name: its coordinates change.
    ASSERT_TRUE(AddUserLocation(folder, QStringLiteral("Pier"), 47.5, -1.25));
    EXPECT_EQ(readList(file), QStringList({"harbour\t10\t20", "Pier\t47.5\t-1.25"}));
    // A new name at exactly the coordinates of a line: that line is renamed.
    ASSERT_TRUE(AddUserLocation(folder, QStringLiteral("Quay"), 47.5, -1.25));
    EXPECT_EQ(readList(file), QStringList({"harbour\t10\t20", "Quay\t47.5\t-1.25"}));
    // A blank name changes nothing.
    ASSERT_TRUE(AddUserLocation(folder, QStringLiteral("  "), 1, 2));
    EXPECT_EQ(readList(file).size(), 2);
}

TEST(UserLocations, ALineWithAssociatedTermsIsNotRenamedByItsCoordinates) {
    QTemporaryDir dir;
    const QString folder = dir.path() + "/";
    KMisc::SaveStringsToFile({"Paris, France\t48.8566\t2.3522\tLouvre;Seine"}, folder + "User defined.loc", false);
    // The coordinates equal those of the Paris line, which would normally rename it. Because that
    // line carries terms that belong to its name, a second line is added instead.
    ASSERT_TRUE(AddUserLocation(folder, QStringLiteral("Lutetia"), 48.8566, 2.3522));
    EXPECT_EQ(readList(folder + "User defined.loc"),
              QStringList({"Lutetia\t48.8566\t2.3522", "Paris, France\t48.8566\t2.3522\tLouvre;Seine"}));
}

TEST(LocationFiles, OnlyListFilesAreReadAndWritten) {
    QTemporaryDir dir;
    const QString folder = dir.path() + "/";
    ASSERT_TRUE(SaveLocationFile(folder + "Ports.loc", {"Brest\t48.39\t-4.49", "Nantes\t47.22\t-1.55\tLoire"}));
    // The extension decides: anything but a list file is refused before a file is created.
    EXPECT_FALSE(SaveLocationFile(folder + "Ports.txt", {"x\t1\t2"}));
    EXPECT_FALSE(QFile::exists(folder + "Ports.txt"));
    {
        QFile f(folder + "Zipped.locx");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Just the opening signature of a zip file is written, enough to look like an archive but
        // impossible to unpack.
        f.write("PK\x03\x04");
    }
    KMisc::SaveStringsToFile({"x\t1\t2"}, folder + "Other.txt", false);
    // Names come from the extensions alone, so the damaged list appears and the text file does
    // not. The contents are not consulted.
    EXPECT_EQ(LocationListNames(folder), QStringList({"Ports", "Zipped"}));
    EXPECT_TRUE(LocationListNames(QString()).isEmpty()) << "no folder: never the working directory";
    // The "stale" entry shows that loading clears the list even when nothing can be read. Without
    // it, a call that left the list untouched would pass as well.
    QStringList list{"stale"};
    LoadLocationFile(folder + "Other.txt", list);
    EXPECT_TRUE(list.isEmpty()) << "another extension is never read";
    list = QStringList{"stale"};
    LoadLocationFile(folder + "Zipped.locx", list);
    EXPECT_TRUE(list.isEmpty()) << "a damaged archive reads as an empty list";
    LoadLocationFile(folder + "Missing.loc", list);
    EXPECT_TRUE(list.isEmpty());
    LoadLocationFile(folder + "Ports.loc", list);
    ASSERT_EQ(list.size(), 2);

    // The search looks at whole lines, associated terms included.
    EXPECT_EQ(FilterNames(list, QStringLiteral("loire")), QStringList({"Nantes"}));
    EXPECT_EQ(FilterNames(list, QString()), QStringList({"Brest", "Nantes"}));
    QString lat, lon;
    ASSERT_TRUE(GetLatitudeLongitude(list, QStringLiteral("Nantes"), lat, lon));
    EXPECT_EQ(lat, QStringLiteral("47.22"));
    EXPECT_EQ(lon, QStringLiteral("-1.55"));
    EXPECT_FALSE(GetLatitudeLongitude(list, QStringLiteral("Nant"), lat, lon)) << "the whole name is needed";
    // A failed lookup clears the output, which still held 47.22 from the successful call.
    EXPECT_TRUE(lat.isEmpty());
}

TEST(LocationFiles, TheSearchListIsSortedWithoutCaseAndKeepsEachLineOnce) {
    QStringList l{"b\t1\t1", "A\t2\t2", "a\t3\t3", "b\t1\t1"};
    // The two identical "b" lines become one. The "A" and "a" lines sort together but differ in
    // their coordinates, so both stay.
    SortUnique(l);
    EXPECT_EQ(l, QStringList({"A\t2\t2", "a\t3\t3", "b\t1\t1"}));
}

// Place names of several scripts, a name with a non-breaking space and associated terms.
const QStringList kWorldList{
    QString::fromUtf8("Αθήνα, Ελλάδα\t37.98\t23.73"),
    QString::fromUtf8("Москва, Россия\t55.75\t37.62\tКремль;Арбат"),
    QString::fromUtf8("東京, 日本\t35.68\t139.69"),
    QString::fromUtf8("Zürich, Schweiz\t47.37\t8.54"),
};

TEST(ZippedLists, NonLatinNamesSurviveBothForms) {
    QTemporaryDir dir;
    // The same list goes through both extensions, since the plain and the zipped form have their
    // own way of being written.
    for (const char* ext : {".loc", ".locx"}) {
        const QString file = dir.path() + "/World" + ext;
        ASSERT_TRUE(SaveLocationFile(file, kWorldList)) << ext;
        QStringList back;
        LoadLocationFile(file, back);
        EXPECT_EQ(back, kWorldList) << ext;
    }
}

TEST(ZippedLists, ALatinListIsWrittenInTheEightBitCodePage) {
    QTemporaryDir dir;
    const QString file = dir.path() + "/Ports.locx";
    const QStringList list{QString::fromUtf8("Zürich\t47.37\t8.54"), "Brest\t48.39\t-4.49"};
    ASSERT_TRUE(SaveLocationFile(file, list));
    QByteArray bytes;
    ASSERT_TRUE(hvCompression::hvDecompressBytesFromFile(file, bytes, QString()));
    // The u with umlaut is the single byte FC and no byte order mark precedes the text. Each line,
    // the last included, ends in CR LF. The escape stops at "r", which is not a hexadecimal digit.
    EXPECT_EQ(bytes, QByteArray("Z\xFCrich\t47.37\t8.54\r\nBrest\t48.39\t-4.49\r\n"))
        << "lists older programs wrote and read stay byte for byte the same";
}

TEST(ZippedLists, AListKeptOnlyZippedLoadsThroughItsPlainNameAndStaysZipped) {
    QTemporaryDir dir;
    const QString folder = dir.path() + "/";
    ASSERT_TRUE(SaveLocationFile(folder + "Towns.locx", {"Brest\t48.39\t-4.49"}));
    ASSERT_TRUE(SaveLocationFile(folder + "Both.loc", {"a\t1\t1"}));
    ASSERT_TRUE(SaveLocationFile(folder + "Both.locx", {"b\t2\t2"}));
    EXPECT_EQ(LocationListNames(folder), QStringList({"Both", "Both", "Towns"})) << "kept twice, listed twice";

    QStringList list;
    QString usedName;
    // The plain name is requested although just the zipped file exists; usedName receives the file
    // that was read.
    LoadLocationFile(folder + "Towns.loc", list, &usedName);
    EXPECT_EQ(list, QStringList({"Brest\t48.39\t-4.49"}));
    EXPECT_EQ(usedName, folder + "Towns.locx");
    list << "Nantes\t47.22\t-1.55";
    // Saving has to go to usedName. Saving under the requested name would create a plain
    // Towns.loc, which would from then on win over the zipped list.
    ASSERT_TRUE(SaveLocationFile(usedName, list));
    EXPECT_FALSE(QFile::exists(folder + "Towns.loc")) << "no plain copy appears";
    LoadLocationFile(folder + "Towns.loc", list);
    EXPECT_EQ(list.size(), 2);

    LoadLocationFile(folder + "Both.loc", list, &usedName);
    EXPECT_EQ(list, QStringList({"a\t1\t1"})) << "the plain file wins when both exist";
    EXPECT_EQ(usedName, folder + "Both.loc");
}

TEST(ZippedLists, AnArchiveWithAnotherPasswordReadsAsEmpty) {
    QTemporaryDir dir;
    const QString file = dir.path() + "/Other.locx";
    // Unlike the damaged files above, this is a sound archive; just the password differs from the
    // one the loader uses.
    ASSERT_TRUE(hvCompression::hvCompressToFile(QStringList{"x\t1\t2"}, file, QStringLiteral("not the one")));
    QStringList list{"stale"};
    LoadLocationFile(file, list);
    EXPECT_TRUE(list.isEmpty());
}

// A list we write must open with the common archiver, with the program's password, as one
// member named "Data" holding the lines.
TEST(ZippedLists, AWrittenListOpensWith7z) {
    const QString sevenZip = QStandardPaths::findExecutable(QStringLiteral("7z"));
    // The tool is optional on a test machine, so its absence skips the test instead of failing it.
    if (sevenZip.isEmpty()) GTEST_SKIP() << "7z (p7zip-full) is not installed";
    QTemporaryDir dir;
    const QString file = dir.path() + "/World.locx";
    ASSERT_TRUE(SaveLocationFile(file, kWorldList));

    QProcess list;
    // The -slt switch prints one "Path = " line for the archive and one per member, hence the
    // count of two below. The password must follow -p without a space.
    list.start(sevenZip, {"l", "-slt", "-p" + hvCompression::DefaultPassword(), file});
    ASSERT_TRUE(list.waitForFinished(30000));
    const QString listing = QString::fromLocal8Bit(list.readAllStandardOutput());
    EXPECT_EQ(list.exitCode(), 0) << listing.toStdString();
    EXPECT_EQ(listing.count(QStringLiteral("Path = ")), 2) << "the archive itself and one member";
    EXPECT_TRUE(listing.contains(QStringLiteral("Path = Data\n"))) << listing.toStdString();
    EXPECT_TRUE(listing.contains(QStringLiteral("AES-128"))) << listing.toStdString();

    QProcess extract;
    // With -so the member goes to standard output, so no extracted file has to be read back.
    extract.start(sevenZip, {"x", "-so", "-p" + hvCompression::DefaultPassword(), file, "Data"});
    ASSERT_TRUE(extract.waitForFinished(30000));
    EXPECT_EQ(extract.exitCode(), 0);
    const QByteArray data = extract.readAllStandardOutput();
    // These names do not fit the eight-bit code page, so the member is UTF-8 with a three-byte
    // mark in front, which mid(3) skips before the comparison.
    ASSERT_TRUE(data.startsWith("\xEF\xBB\xBF"));
    EXPECT_EQ(QString::fromUtf8(data.mid(3)), kWorldList.join("\r\n") + "\r\n");

    QProcess wrong;
    wrong.start(sevenZip, {"t", "-pwrong", file});
    ASSERT_TRUE(wrong.waitForFinished(30000));
    EXPECT_NE(wrong.exitCode(), 0) << "the member is enciphered";
}

TEST(ListLookups, ConflictsContextsAndPhrases) {
    const QStringList list{
        "Paris\t0\t0\tHilton;plaster",
        "Paris Hilton\t0\t0",
        "Paris, France\t48.8566\t2.3522\tLouvre;Seine",
        "Paris, Texas\t33.66\t-95.56\tLamar",
    };
    // The name has to equal a whole entry: "Par" is merely a beginning and does not count.
    EXPECT_TRUE(IsConflict(list, "Paris"));
    EXPECT_FALSE(IsConflict(list, "Paris, France"));
    EXPECT_FALSE(IsConflict(list, "Par"));
    // The terms of the bare "Paris" line come first, followed by the longer name "Paris Hilton".
    // The lines with a comma after Paris add nothing. The next check shows that a non-breaking
    // space in the name makes no difference.
    EXPECT_EQ(GetConflict(list, "Paris, France"), "Hilton;plaster;Paris Hilton");
    EXPECT_EQ(GetConflict(list, QString("Paris,") + QChar(0x00A0) + "Texas"), "Hilton;plaster;Paris Hilton");
    EXPECT_EQ(GetConflict(list, "Brest"), "");
    EXPECT_EQ(GetContext(list, "Paris, Texas"), "Lamar");
    // The comma rules out the bare "Paris" line and "Paris Hilton", so the France line is the
    // first match.
    EXPECT_EQ(GetContext(list, "Paris,"), "Louvre;Seine") << "the first line beginning with the name";
    EXPECT_EQ(GetContext(list, "Lyon"), "");
}

}  // namespace
