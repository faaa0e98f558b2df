/*
 * Checks that program settings, the recent-projects list and the closing layout survive a trip
 * through the stored options, and that missing or odd values turn into the expected defaults.
 * Tests on the StartupSettings fixture store options through KMisc or a Write function, then read
 * them back with ReadProgramSettings, ReadMRU or GetProgramOption. The last cases need no fixture:
 * they cover the elapsed-time text, the refusal to close during a save, and the colour scheme
 * table with its lightness limits.
 */
#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include "core/KMiscOptions.h"
#include "core/SettingsTest.h"
#include "mainwindow/MainState.h"
#include "mainwindow/StartupSettings.h"

namespace startup_settings_test {

using namespace MainUnit;

namespace {

using StartupSettings = SettingsTest;

// Stores the value as text in the OPTIONS section, which lets a case put a non-number such as
// "junk" where a number is expected. Both strings are taken as Latin-1.
void set(const char* key, const char* value) {
    KMisc::SetProgramOption(QStringLiteral("OPTIONS"), QString::fromLatin1(key), QString::fromLatin1(value));
}

TEST_F(StartupSettings, DefaultsWhenNothingIsStored) {
    // The argument is the fallback for the project folder and the output folder alike, hence "/p/"
    // in both checks below.
    const TProgramSettings s = ReadProgramSettings(QStringLiteral("/p/"));
    EXPECT_EQ(s.language, 9);
    EXPECT_EQ(s.codePanel, 100);
    EXPECT_EQ(s.leftPanel, 200);
    // A pane size of -1 marks one that was not stored, as distinct from a real size.
    EXPECT_EQ(s.pane1, -1);
    EXPECT_TRUE(s.autoUpdate);
    EXPECT_EQ(s.exportFormat, 4);
    EXPECT_EQ(s.projectFolder, QStringLiteral("/p/"));
    EXPECT_EQ(s.outputFolder, QStringLiteral("/p/"));
    EXPECT_TRUE(s.defaultTemporary);
    EXPECT_EQ(s.precision, 1);
    EXPECT_EQ(s.style, QStringLiteral("Windows 10"));
    EXPECT_EQ(s.importTextLength, 150);
    EXPECT_FALSE(s.promptToSave);
    // The interval is 30 minutes in milliseconds, 1800000, and is worked out even though prompting
    // is off by default.
    EXPECT_EQ(s.savePromptIntervalMs(), 30 * 60000);
    EXPECT_EQ(s.maxRowHeight, 400);
    EXPECT_TRUE(s.displayStartup);
    EXPECT_FALSE(s.wineCrossover);
    EXPECT_TRUE(s.searchBar);
    EXPECT_EQ(s.menuModeToApply(), 1);
}

// Each row stores one option and reads one result through a captureless lambda, which converts to
// the plain function pointer; flags are cast to int to share the expected column. A left panel of
// 0 comes back as 30, 15 minutes become 15 * 60000 = 900000 ms, menu level 4 applies mode 0, and
// text that is no number falls back to mode 1.
TEST_F(StartupSettings, StoredValuesAndTheirSpecialCases) {
    const struct {
        const char* key;
        const char* value;
        int (*read)(const TProgramSettings&);
        int expected;
    } cases[] = {
        {"Left panel", "0", [](const TProgramSettings& s) { return s.leftPanel; }, 30},
        {"Left panel", "260", [](const TProgramSettings& s) { return s.leftPanel; }, 260},
        {"Prompt every", "15", [](const TProgramSettings& s) { return s.savePromptIntervalMs(); }, 900000},
        {"Menu level", "4", [](const TProgramSettings& s) { return s.menuModeToApply(); }, 0},
        {"Menu level", "2", [](const TProgramSettings& s) { return s.menuModeToApply(); }, 2},
        {"Menu level", "junk", [](const TProgramSettings& s) { return s.menuModeToApply(); }, 1},
        {"Display startup", "0", [](const TProgramSettings& s) { return int(s.displayStartup); }, 0},
        {"Pane 2", "120", [](const TProgramSettings& s) { return s.pane2; }, 120},
    };
    for (const auto& c : cases) {
        // Rows reuse the same keys, so both the options held in memory and the ini file are
        // cleared; otherwise one row's value could reach the next.
        KMisc::ResetOptions();
        QFile::remove(KMisc::Inifilename);
        set(c.key, c.value);
        EXPECT_EQ(c.read(ReadProgramSettings(QString())), c.expected) << c.key << "=" << c.value;
    }
}

// Four keys go in and two names come out: key 2 names a file that was not created and key 4
// repeats key 1, leaving a and c in key order. The existence check is passed in by the caller.
TEST_F(StartupSettings, RecentProjectsDropMissingFilesAndKeepTheirOrder) {
    const QString a = writeFile("a.hprj", "x"), c = writeFile("c.hprj", "x");
    KMisc::SetProgramOption(QStringLiteral("MRU"), QStringLiteral("1"), a);
    KMisc::SetProgramOption(QStringLiteral("MRU"), QStringLiteral("2"), path("gone.hprj"));
    KMisc::SetProgramOption(QStringLiteral("MRU"), QStringLiteral("3"), c);
    KMisc::SetProgramOption(QStringLiteral("MRU"), QStringLiteral("4"), a);  // a second copy
    const QStringList list = ReadMRU([](const QString& f) { return QFileInfo::exists(f); });
    EXPECT_EQ(list, QStringList({a, c}));

    // Written back from key "1"; keys beyond the list are left as they were.
    WriteMRU({c});
    EXPECT_EQ(KMisc::GetProgramOption(QStringLiteral("MRU"), QStringLiteral("1"), QString()), c);
    // This is still the value stored under key 3 above; the one-item list wrote key 1.
    EXPECT_EQ(KMisc::GetProgramOption(QStringLiteral("MRU"), QStringLiteral("3"), QString()), c);
}

TEST_F(StartupSettings, ClosingWritesTheLayoutAndTheCheckedMenuLevel) {
    // The final value is the menu level, and 0 means none is checked: the key is not written, so
    // the query below gets its own default of -1 back. The second call passes 2, which is stored.
    WriteClosingSettings({150, 0, 91, 92, 630, 12, 3, 0});
    EXPECT_EQ(KMisc::GetProgramOption(QStringLiteral("OPTIONS"), QStringLiteral("Code Panel"), 0), 150);
    EXPECT_EQ(KMisc::GetProgramOption(QStringLiteral("OPTIONS"), QStringLiteral("Pane 3"), 0), 630);
    EXPECT_EQ(KMisc::GetProgramOption(QStringLiteral("OPTIONS"), QStringLiteral("Language"), 0), 12);
    EXPECT_EQ(KMisc::GetProgramOption(QStringLiteral("OPTIONS"), QStringLiteral("Menu level"), -1), -1);
    WriteClosingSettings({150, 0, 91, 92, 630, 12, 3, 2});
    EXPECT_EQ(KMisc::GetProgramOption(QStringLiteral("OPTIONS"), QStringLiteral("Menu level"), -1), 2);
    EXPECT_EQ(ReadProgramSettings(QString()).leftPanel, 30);  // 0 read back as 30
}

TEST_F(StartupSettings, RecentListKeepsTenAndNeverAWorkingFile) {
    KMisc::TempPath = path("work/");
    QDir().mkpath(KMisc::TempPath);
    QStringList list;
    // Names go in at the front, so after twelve additions p11 leads and the two oldest, p0 and p1,
    // have dropped off. The files are not created here, so adding a name does not depend on the
    // file being there.
    for (int i = 0; i < 12; ++i) AddMRU(list, path(QStringLiteral("p%1.hprj").arg(i)));
    ASSERT_EQ(list.size(), MaxMRU);
    EXPECT_EQ(list.first(), path("p11.hprj"));
    // p5 is still in the list at this point; adding it again moves it to the front instead of
    // making a second entry.
    AddMRU(list, path("p5.hprj"));
    EXPECT_EQ(list.first(), path("p5.hprj"));
    EXPECT_EQ(list.count(path("p5.hprj")), 1);
    // A file in the working folder is ignored, so p5 stays first.
    AddMRU(list, KMisc::TempPath + QStringLiteral("KVDProj.DBF"));
    EXPECT_EQ(list.first(), path("p5.hprj"));
}

TEST(MainState, DelayAndCloseRefusal) {
    const QDateTime start(QDate(2024, 3, 5), QTime(10, 0, 0));
    // 3725 s is 3600 + 2 * 60 + 5. Parts are not padded, and zero hours or minutes are still
    // shown, as the next check expects.
    EXPECT_EQ(DelayS(start, start.addSecs(3725)), QStringLiteral("1h 2m 5s"));
    EXPECT_EQ(DelayS(start, start.addSecs(59)), QStringLiteral("0h 0m 59s"));
    // SavingInProgress is global state, so it is reset before the first check and again at the end
    // to keep a pending save from leaking into other tests.
    ResetMainState();
    EXPECT_TRUE(CloseRefusal().isEmpty());
    SavingInProgress = true;
    EXPECT_EQ(CloseRefusal(), QStringLiteral("Wait until the file is saved!"));
    ResetMainState();
}


// Fields whose defaults are checked above get different values here, so one that was not written
// would come back as its default and fail. The folder "/p/" given to the read differs from both
// stored folders for the same reason, and "Études" takes a non-ASCII letter through the file.
TEST_F(StartupSettings, ProgramSetupWritesWhatItReadsBack) {
    // The shared file's path has to be set before the write, which puts the scheme's number and
    // name there; a fourth argument of true reads from that file.
    KMisc::HalvernIni = path("Halvern.ini");
    TProgramSettings s;
    s.projectFolder = QStringLiteral("/home/r/Études/");
    s.outputFolder = QStringLiteral("/home/r/out/");
    s.precision = 3;
    s.importTextLength = 90;
    s.style = QStringLiteral("Office 2016 Gray");
    s.dateBackup = false;
    s.cycleColor = true;
    s.displayStartup = false;
    s.promptToSave = true;
    s.promptEvery = 45;
    s.maxRowHeight = 250;
    s.defaultTemporary = false;
    s.temporaryFolder = QStringLiteral("/tmp/kv");
    s.searchBar = false;
    // The scheme's number is passed beside the settings, which hold just its caption in style.
    WriteProgramSettings(s, 22);
    const TProgramSettings back = ReadProgramSettings(QStringLiteral("/p/"));
    EXPECT_EQ(back.projectFolder, s.projectFolder);
    EXPECT_EQ(back.outputFolder, s.outputFolder);
    EXPECT_EQ(back.precision, 3);
    EXPECT_EQ(back.importTextLength, 90);
    EXPECT_EQ(back.style, s.style);
    EXPECT_FALSE(back.dateBackup);
    EXPECT_TRUE(back.cycleColor);
    EXPECT_FALSE(back.displayStartup);
    EXPECT_TRUE(back.promptToSave);
    EXPECT_EQ(back.promptEvery, 45);
    EXPECT_EQ(back.maxRowHeight, 250);
    EXPECT_FALSE(back.defaultTemporary);
    EXPECT_EQ(back.temporaryFolder, s.temporaryFolder);
    EXPECT_FALSE(back.searchBar);
    // The scheme's number goes to both files, its name to the shared one only.
    EXPECT_EQ(KMisc::GetProgramOption(QStringLiteral("OPTIONS"), QStringLiteral("Style no"), 0), 22);
    EXPECT_EQ(KMisc::GetProgramOption(QStringLiteral("OPTIONS"), QStringLiteral("Style no"), 0, true), 22);
    EXPECT_EQ(KMisc::GetProgramOption(QStringLiteral("OPTIONS"), QStringLiteral("Style name"), QString(), true), s.style);
    EXPECT_TRUE(KMisc::GetProgramOption(QStringLiteral("OPTIONS"), QStringLiteral("Style name"), QString()).isEmpty());
}

TEST(ColorSchemes, NumbersCaptionsAndLightnessRules) {
    // Indexes into the table and style numbers are different things: index 0 has style number 6
    // and index 17 has 7.
    ASSERT_EQ(QString::fromLatin1(ColorScheme(0).name), QStringLiteral("System default"));
    ASSERT_EQ(QString::fromLatin1(ColorScheme(17).name), QStringLiteral("Whidbey"));
    // Two pairs of schemes share a style number.
    EXPECT_EQ(ColorScheme(ColorSchemeIndex(QStringLiteral("Office 2007 Silver"))).styleNo, 6);
    // The lookup ignores case. As this scheme and Office 2007 Silver both have number 6, a style
    // number alone does not identify a scheme.
    EXPECT_EQ(ColorScheme(ColorSchemeIndex(QStringLiteral("system default"))).styleNo, 6);
    EXPECT_EQ(ColorScheme(ColorSchemeIndex(QStringLiteral("Office 2010 Black"))).styleNo, 7);
    EXPECT_EQ(ColorScheme(ColorSchemeIndex(QStringLiteral("Whidbey"))).styleNo, 7);
    EXPECT_EQ(ColorScheme(ColorSchemeIndex(QStringLiteral("Office 2013 Grey"))).styleNo, 19);
    // An unknown caption falls back to the default scheme.
    EXPECT_EQ(ColorSchemeIndex(QStringLiteral("Purple haze")), ColorSchemeIndex(QStringLiteral("Windows 10")));
    // Exactly 150: black caption text and the tab colour on the menu bar; 151 the border colour.
    EXPECT_FALSE(CaptionTextWhite(150));
    EXPECT_FALSE(MenuGradientFromBorder(150));
    EXPECT_TRUE(MenuGradientFromBorder(151));
    // Caption text is white below 150 and the border colour is used above 150, so at exactly 150
    // both rules answer false.
    EXPECT_TRUE(CaptionTextWhite(149));
    // A grey has its own channel value as luminosity, 0x96 = 150. Pure red gives 127, which fits
    // half the sum of the largest and smallest channels, (255 + 0) / 2 rounded down, and not the
    // average of three, which would be 85.
    EXPECT_EQ(SchemeLuminosity(0x969696), 150);
    EXPECT_EQ(SchemeLuminosity(0xFF0000), 127);
}

}  // namespace

}  // namespace startup_settings_test
