// Monitoring of outside sources: the settings as stored, the rule that tells a changed data
// file, the files a watched folder offers, their import as cases, and the watch itself.

#include "import/documents/Monitoring.h"

#include "core/KMiscOptions.h"
#include "core/KMiscValueLabels.h"
#include "core/VariableFixture.h"
#include "platform/runtime/DateTime.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace monitoring_test {
namespace {

// Checks monitoring against real files in a temporary project, where the drop folder plays the
// watched folder and the kept folder receives moved files. The settings tests go through the
// project file, while the rule tests need no project at all. The import tests hand one list from
// call to call: NewFiles skips what is on it, and ImportFiles adds the files it imported but left
// in place. The last test takes a single watcher through a folder, a stop and then a data file.
class MonitoringTest : public kvtest::VariableTest {
protected:
    // The base class sets up first, since path() and writeFile() come from it. The project file
    // starts with an empty options section, so no monitoring setting is stored when a test begins.
    void SetUp() override {
        VariableTest::SetUp();
        KMisc::LpjFile = path(QStringLiteral("KVDProj.lpj"));
        writeFile(QStringLiteral("KVDProj.lpj"), "[OPTIONS]\r\n");
        QDir().mkpath(path(QStringLiteral("drop")));
        QDir().mkpath(path(QStringLiteral("kept")));
    }
    // The project path is a global, so it is emptied here to keep it from reaching the next test.
    void TearDown() override {
        KMisc::LpjFile.clear();
        VariableTest::TearDown();
    }
    // The storage folder is filled in whatever the action is, so a test can switch the same
    // settings to MoveFiles later.
    Monitoring::Settings folderSettings(int action) {
        Monitoring::Settings s;
        s.type = Monitoring::Folder;
        s.folder = path(QStringLiteral("drop"));
        s.documentVariable = QStringLiteral("TEXT");
        s.fileVariable = QStringLiteral("FILE");
        s.action = action;
        s.storageFolder = path(QStringLiteral("kept"));
        return s;
    }
};

TEST_F(MonitoringTest, SettingsAreStoredAndReadBackWithTheirDefaults) {
    Monitoring::Settings none = Monitoring::LoadSettings();
    EXPECT_EQ(none.type, Monitoring::NoMonitoring);
    EXPECT_EQ(none.frequency, 1);
    EXPECT_EQ(none.unit, 2);
    // A stored type outside the known ones reads back as no monitoring instead of being passed on
    // as 7.
    KMisc::SetLpjOption(QStringLiteral("MONITOR"), QStringLiteral("Type"), 7);
    EXPECT_EQ(Monitoring::LoadSettings().type, Monitoring::NoMonitoring);

    Monitoring::Settings s = folderSettings(Monitoring::LeaveFiles);
    // The accented letters check that a folder name outside ASCII survives being written to the
    // project file and read again.
    s.folder = QStringLiteral("/data/d\u00e9p\u00f4t");
    Monitoring::SaveSettings(s);
    EXPECT_TRUE(KMisc::ProjectModified);
    const Monitoring::Settings back = Monitoring::LoadSettings();
    EXPECT_EQ(back.type, Monitoring::Folder);
    EXPECT_EQ(back.folder, s.folder);
    EXPECT_EQ(back.documentVariable, QStringLiteral("TEXT"));
    EXPECT_EQ(back.action, Monitoring::LeaveFiles);
}

TEST(MonitoringRules, AChangedDataFileIsOneOfALaterDayOrMoreThanAHundredBytesLarger) {
    // The source is one tab-separated string: the kind, the path, the day number and the size in
    // bytes.
    const Monitoring::RecordedFile r = Monitoring::ParseSource(QStringLiteral("File\t/d/a.csv\t45000\t1000"));
    EXPECT_EQ(r.file, QStringLiteral("/d/a.csv"));
    EXPECT_EQ(r.day, 45000);
    EXPECT_EQ(r.size, 1000);
    // The fraction of a day number is the time of day, so 45000.9 is late on the recorded day and
    // 45001.0 is the first moment of the next.
    const QDateTime sameDay = kv::rt::DateTimeToQDateTime(45000.9);
    const QDateTime nextDay = kv::rt::DateTimeToQDateTime(45001.0);
    // With 1000 bytes recorded, 1100 is exactly a hundred more and still counts as unchanged; 1101
    // is the first size that counts. A later day is enough by itself, even at the same size.
    EXPECT_FALSE(Monitoring::FileModified(r, sameDay, 1100));
    EXPECT_TRUE(Monitoring::FileModified(r, sameDay, 1101));
    EXPECT_TRUE(Monitoring::FileModified(r, nextDay, 1000));
    // On the same day a smaller file does not count as changed, however much it shrank.
    EXPECT_FALSE(Monitoring::FileModified(r, sameDay, 10));

    // A source without day and size is still accepted, and -1 marks both as unknown.
    const Monitoring::RecordedFile bare = Monitoring::ParseSource(QStringLiteral("File\t/d/a.csv"));
    EXPECT_EQ(bare.day, -1);
    EXPECT_EQ(bare.size, -1);
    // A source of another kind names no file, which the empty path tells the caller.
    EXPECT_TRUE(Monitoring::ParseSource(QStringLiteral("Qualtrics\x1eid")).file.isEmpty());
    for (const char* ok : {"/d/a.csv", "/d/a.XLSX", "/d/a.sav", "/d/a.dta", "/d/a.tab"})
        EXPECT_TRUE(Monitoring::SupportedDataFile(QString::fromLatin1(ok))) << ok;
    // The whole extension has to match: ".c" is not taken for the start of ".csv", and a name
    // without an extension is refused.
    for (const char* no : {"/d/a.hprj", "/d/a", "/d/a.c", "/d/a.docx"})
        EXPECT_FALSE(Monitoring::SupportedDataFile(QString::fromLatin1(no))) << no;
}

TEST_F(MonitoringTest, DroppedDocumentsBecomeCasesAndWhatIsLeftInPlaceIsNotOfferedAgain) {
    makeTable(QStringLiteral("R3C_N0,C,12;TEXT,BINARY,10;FILE,I,4,0,NULL"));
    // Variables count from 0 here, so 2 is FILE. Its label list is not empty when the import
    // starts.
    KMisc::FastAddNewLabel(2, QStringLiteral("older"));
    writeFile(QStringLiteral("drop/first.txt"), "First words.");
    writeFile(QStringLiteral("drop/Second.TXT"), "Second words.");
    writeFile(QStringLiteral("drop/picture.png"), "not for a document variable");

    QStringList left;
    QStringList found = Monitoring::NewFiles(path(QStringLiteral("drop")), false, left);
    // The extension matches in either case, and the order ignores case too: by character code
    // "Second.TXT" would come before "first.txt".
    ASSERT_EQ(found, QStringList({path(QStringLiteral("drop/first.txt")), path(QStringLiteral("drop/Second.TXT"))}));
    // The flag turns the choice round: true offers the picture and leaves out the two text files.
    EXPECT_EQ(Monitoring::NewFiles(path(QStringLiteral("drop")), true, left),
              QStringList{path(QStringLiteral("drop/picture.png"))});

    EXPECT_EQ(Monitoring::ImportFiles(host.table, nullptr, folderSettings(Monitoring::LeaveFiles), false, found, left), 2);
    // Files that stay in the folder are put on the list, as nothing in the folder itself shows
    // that they were imported.
    EXPECT_EQ(left, found);
    EXPECT_TRUE(QFile::exists(found[0]));
    EXPECT_EQ(host.table.RecordCount(), 2);
    // Code 1 already belongs to 'older', so the two new files get 0 and 2. The labels are the file
    // names without extension, added after the existing one.
    EXPECT_EQ(KMisc::GetVar("FILE")->ValueLabel, QStringList({"1 = 'older'", "0 = 'first'", "2 = 'Second'"}));
    const auto r = rows();
    EXPECT_EQ(r[0].at(QStringLiteral("FILE")).toInt(), 0);
    EXPECT_EQ(r[1].at(QStringLiteral("FILE")).toInt(), 2);
    EXPECT_TRUE(r[0].at(QStringLiteral("TEXT")).toByteArray().contains("First words."));
    EXPECT_NE(r[0].at(QStringLiteral("R3C_N0")).toString().trimmed(), r[1].at(QStringLiteral("R3C_N0")).toString().trimmed());

    // A second check offers only what came since.
    writeFile(QStringLiteral("drop/third.txt"), "Third.");
    EXPECT_EQ(Monitoring::NewFiles(path(QStringLiteral("drop")), false, left),
              QStringList{path(QStringLiteral("drop/third.txt"))});
}

TEST_F(MonitoringTest, ImportedFilesAreDeletedOrMovedAndUnreadableOnesStay) {
    makeTable(QStringLiteral("R3C_N0,C,12;TEXT,BINARY,10"));
    const QString a = writeFile(QStringLiteral("drop/a.txt"), "Alpha.");
    const QString b = writeFile(QStringLiteral("drop/b.txt"), "");  // converts to no text
    QStringList left;
    Monitoring::Settings s = folderSettings(Monitoring::DeleteFiles);
    // This value stands for no file variable, which fits a table made without a FILE field.
    s.fileVariable = QStringLiteral("<none>");
    EXPECT_EQ(Monitoring::ImportFiles(host.table, nullptr, s, false, {a, b}, left), 1);
    EXPECT_FALSE(QFile::exists(a));
    // The empty file gave no case, so the delete action does not touch it and the count above is
    // 1, not 2.
    EXPECT_TRUE(QFile::exists(b));
    // The deleted file needs no entry, and the one that failed gets none either, so a later check
    // would offer it again.
    EXPECT_TRUE(left.isEmpty());

    const QString c = writeFile(QStringLiteral("drop/c.txt"), "Gamma.");
    s.action = Monitoring::MoveFiles;
    EXPECT_EQ(Monitoring::ImportFiles(host.table, nullptr, s, false, {c}, left), 1);
    EXPECT_FALSE(QFile::exists(c));
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("kept/c.txt"))));
    // One record from a.txt and one from c.txt; b.txt added none.
    EXPECT_EQ(host.table.RecordCount(), 2);
}

TEST_F(MonitoringTest, AWatchedFolderSaysWhenAFileArrives) {
    Monitoring::Watcher watcher;
    // The spy has to be connected before the file is written, or the signal could be missed.
    QSignalSpy spy(&watcher, &Monitoring::Watcher::changed);
    watcher.watch(folderSettings(Monitoring::LeaveFiles));
    EXPECT_EQ(watcher.watched(), QStringList{path(QStringLiteral("drop"))});
    writeFile(QStringLiteral("drop/new.txt"), "New.");
    // The wait runs the event loop in which the change is reported, and ends at the first signal
    // or after ten seconds.
    EXPECT_TRUE(spy.wait(10000));
    watcher.stop();
    EXPECT_TRUE(watcher.watched().isEmpty());

    // A data file is watched by itself; a steady copy is taken of it.
    const QString csv = writeFile(QStringLiteral("data.csv"), "ID\n1\n");
    Monitoring::Settings s;
    s.type = Monitoring::DataFile;
    // The recorded size 5 is the length of the text just written, two lines with their line ends.
    s.source = QStringLiteral("File\t") + csv + QStringLiteral("\t1\t5");
    watcher.watch(s);
    EXPECT_EQ(watcher.watched(), QStringList{csv});
    EXPECT_EQ(Monitoring::SteadyCopy(csv, path(QStringLiteral("copy.csv"))), path(QStringLiteral("copy.csv")));
    EXPECT_EQ(readFile(path(QStringLiteral("copy.csv"))), QByteArray("ID\n1\n"));
    // A copy that worked returns the target path; a source that does not exist gives an empty
    // string.
    EXPECT_TRUE(Monitoring::SteadyCopy(path(QStringLiteral("none.csv")), path(QStringLiteral("c2.csv"))).isEmpty());
}

}  // namespace
}  // namespace monitoring_test
