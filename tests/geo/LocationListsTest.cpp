#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "core/KMiscEncoding.h"
#include "geo/LocationLists.h"

namespace {

using namespace SearchGISFrm;

QStringList readList(const QString& file) {
    QStringList l;
    KMisc::RobustLoadFromFile(l, file);
    return l;
}

TEST(UserLocations, AddReplaceAndRenameByCoordinates) {
    QTemporaryDir dir;
    const QString folder = dir.path() + "/";
    const QString file = folder + "User defined.loc";
    ASSERT_TRUE(AddUserLocation(folder, QStringLiteral("Pier"), 47.25, -1.5));
    ASSERT_TRUE(AddUserLocation(folder, QStringLiteral("harbour"), 10, 20));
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
    ASSERT_TRUE(AddUserLocation(folder, QStringLiteral("Lutetia"), 48.8566, 2.3522));
    EXPECT_EQ(readList(folder + "User defined.loc"),
              QStringList({"Lutetia\t48.8566\t2.3522", "Paris, France\t48.8566\t2.3522\tLouvre;Seine"}));
}

TEST(LocationFiles, OnlyPlainListsAreReadAndWritten) {
    QTemporaryDir dir;
    const QString folder = dir.path() + "/";
    ASSERT_TRUE(SaveLocationFile(folder + "Ports.loc", {"Brest\t48.39\t-4.49", "Nantes\t47.22\t-1.55\tLoire"}));
    EXPECT_FALSE(SaveLocationFile(folder + "Ports.txt", {"x\t1\t2"}));
    EXPECT_FALSE(QFile::exists(folder + "Ports.txt"));
    {
        QFile f(folder + "Zipped.locx");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("PK\x03\x04");
    }
    KMisc::SaveStringsToFile({"x\t1\t2"}, folder + "Other.txt", false);
    EXPECT_EQ(LocationListNames(folder), QStringList({"Ports"}));
    EXPECT_TRUE(LocationListNames(QString()).isEmpty()) << "no folder: never the working directory";
    QStringList list{"stale"};
    LoadLocationFile(folder + "Other.txt", list);
    EXPECT_TRUE(list.isEmpty()) << "another extension is never read";
    LoadLocationFile(folder + "Zipped.locx", list);
    EXPECT_TRUE(list.isEmpty());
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
    EXPECT_TRUE(lat.isEmpty());
}

TEST(LocationFiles, TheSearchListIsSortedWithoutCaseAndKeepsEachLineOnce) {
    QStringList l{"b\t1\t1", "A\t2\t2", "a\t3\t3", "b\t1\t1"};
    SortUnique(l);
    EXPECT_EQ(l, QStringList({"A\t2\t2", "a\t3\t3", "b\t1\t1"}));
}

}  // namespace
