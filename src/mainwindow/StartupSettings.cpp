/*
 * Moves the program's options between the settings store and plain structs, and answers questions
 * about the colour schemes. Writing is split in two: WriteProgramSettings stores the dialog's
 * choices, WriteClosingSettings the layout, language, export format and menu level. Reader and
 * writers meet only through the text of the keys. The recent projects live in a section of their
 * own, where the key number gives the rank.
 */
#include "mainwindow/StartupSettings.h"

#include "core/KMiscColors.h"
#include "core/KMiscOptions.h"

namespace MainUnit {

namespace {

const QString kOptions = QStringLiteral("OPTIONS");
// [MRU] holds keys "1" to "10".
constexpr int kMRUKeys = 10;

// The type of the default picks the form of GetProgramOption, which is why there is one wrapper
// each for numbers, switches and texts.
int readInt(const char* key, int def) {
    return KMisc::GetProgramOption(kOptions, QString::fromLatin1(key), def);
}
bool readBool(const char* key, bool def) {
    return KMisc::GetProgramOption(kOptions, QString::fromLatin1(key), def);
}
QString readText(const char* key, const QString& def) {
    return KMisc::GetProgramOption(kOptions, QString::fromLatin1(key), def);
}

}  // namespace

// Each member is overwritten here, so the defaults in these calls win over the initializers in
// TProgramSettings. A changed default belongs in both places.
TProgramSettings ReadProgramSettings(const QString& defaultFolder) {
    TProgramSettings s;
    s.language = readInt("Language", 9);
    s.codePanel = readInt("Code Panel", 100);
    s.leftPanel = readInt("Left panel", 200);
    // Only a stored 0 becomes 30, so a panel closed at no size can be seen again; a missing key
    // gives 200.
    if (s.leftPanel == 0) s.leftPanel = 30;
    s.pane1 = readInt("Pane 1", -1);
    s.pane2 = readInt("Pane 2", -1);
    s.pane3 = readInt("Pane 3", -1);
    s.autoUpdate = readBool("Auto-update", true);
    s.exportFormat = readInt("Export format", 4);
    s.projectFolder = readText("Project folder", defaultFolder);
    s.temporaryFolder = readText("Temporary folder", QString());
    s.defaultTemporary = readBool("Default temporary", true);
    s.outputFolder = readText("Output folder", defaultFolder);
    s.precision = readInt("Precision", 1);
    s.style = readText("Style", QStringLiteral("Windows 10"));
    s.importTextLength = readInt("Import text length", 150);
    s.dateBackup = readBool("Date Backup", true);
    s.cycleColor = readBool("Cycle color", false);
    s.autosizeRows = readBool("Autosize rows", true);
    s.promptToSave = readBool("Prompt to save", false);
    s.promptEvery = readInt("Prompt every", 30);
    s.maxRowHeight = readInt("Max row height", 400);
    s.displayStartup = readBool("Display Startup", true);
    s.wineCrossover = readBool("Wine/Crossover", false);
    s.displayLpj = readBool("Display LPJ", true);
    s.importOle = readBool("Import OLE", false);
    s.searchBar = readBool("Search bar", true);
    s.menuLevel = readInt("Menu level", 1);
    return s;
}

// The style number comes as a separate argument because TProgramSettings holds only the scheme's
// caption.
void WriteProgramSettings(const TProgramSettings& s, int styleNo) {
    auto set = [](const char* key, auto value) { KMisc::SetProgramOption(kOptions, QString::fromLatin1(key), value); };
    set("Project folder", s.projectFolder);
    set("Output folder", s.outputFolder);
    set("Precision", s.precision);
    set("Import text length", s.importTextLength);
    set("Style", s.style);
    set("Style no", styleNo);
    // The last argument, true, sends these two values to the shared settings file; the calls
    // without it go to the program's own.
    KMisc::SetProgramOption(kOptions, QStringLiteral("Style no"), styleNo, true);
    KMisc::SetProgramOption(kOptions, QStringLiteral("Style name"), s.style, true);
    set("Date Backup", s.dateBackup);
    set("Cycle color", s.cycleColor);
    set("Display startup", s.displayStartup);
    set("Wine/Crossover", s.wineCrossover);
    set("Import OLE", s.importOle);
    set("Display LPJ", s.displayLpj);
    set("Search bar", s.searchBar);
    set("Auto-update", s.autoUpdate);
    set("Autosize rows", s.autosizeRows);
    set("Max row height", s.maxRowHeight);
    set("Prompt to save", s.promptToSave);
    set("Prompt every", s.promptEvery);
    set("Default temporary", s.defaultTemporary);
    set("Temporary folder", s.temporaryFolder);
}

namespace {

// Pages, borders and tab backgrounds of the schemes; any set of eighteen under these names
// serves, so these are our own.
const TColorScheme kSchemes[kColorSchemeCount] = {
    {"System default", 6, 0xF0F0F0, 0xA0A0A0, 0xE3E3E3},
    {"Office 2003 Blue", 0, 0xE3EFFF, 0x6591CD, 0xC4DAFA},
    {"Office 2003 Silver", 1, 0xEEEEF4, 0x7C7C94, 0xE1E2EC},
    {"Office 2003 Olive", 2, 0xF4F7DE, 0x778D62, 0xDEE6C3},
    {"Office 2003 Classic", 3, 0xF5F4F2, 0x808080, 0xE1DED9},
    {"Office 2007 Luna", 4, 0xDFEBF7, 0x5B87C0, 0xC2D9F0},
    {"Office 2007 Obsidian", 5, 0x535353, 0x2C2C2C, 0x6E6E6E},
    {"Office 2007 Silver", 6, 0xF0F0F0, 0xA0A0A0, 0xE3E3E3},
    {"Office 2010 Black", 7, 0xF5F5F5, 0x3C3C3C, 0xD4D0C8},
    {"Office 2010 Blue", 13, 0xCFDDEE, 0x7E9CC5, 0xBACDE6},
    {"Office 2010 Silver", 14, 0xE9EDF1, 0xA5ACB5, 0xDCE1E6},
    {"Office 2013 Grey", 19, 0xF3F3F3, 0x5E5E5E, 0xDADADA},
    {"Office 2013 Light Gray", 18, 0xF8F8F8, 0xABABAB, 0xE7E7E7},
    {"Office 2013 White", 17, 0xFFFFFF, 0xD4D4D4, 0xF1F1F1},
    {"Office 2016 Gray", 22, 0xE6E6E6, 0x444444, 0xB2B2B2},
    {"Office 2016 White", 21, 0xFFFFFF, 0x2B579A, 0xF3F3F3},
    {"Windows 10", 20, 0xFFFFFF, 0x0078D7, 0xF0F0F0},
    {"Whidbey", 7, 0xF5F5F5, 0x3C3C3C, 0xD4D0C8},
};

}  // namespace

// An index outside 0 to 17 gives entry 16, "Windows 10". The reference points into a constant
// table and stays valid for the whole run.
const TColorScheme& ColorScheme(int index) {
    return kSchemes[index >= 0 && index < kColorSchemeCount ? index : 16];
}

// Entry 16 is also the answer for an unknown caption, so the result can go straight to
// ColorScheme. Rows added before "Windows 10" in the table mean changing the 16 in both functions.
int ColorSchemeIndex(const QString& name) {
    for (int i = 0; i < kColorSchemeCount; ++i)
        if (name.compare(QLatin1String(kSchemes[i].name), Qt::CaseInsensitive) == 0) return i;
    return 16;
}

// The colour is split into its parts first: 0x0078D7 gives red 0, green 120 and blue 215. The
// caller therefore need not know how RGBColor packs them.
int SchemeLuminosity(unsigned rgb) {
    return KMisc::GetLValue(KMisc::RGBColor(int((rgb >> 16) & 0xFF), int((rgb >> 8) & 0xFF), int(rgb & 0xFF)));
}

QStringList ReadMRU(const std::function<bool(const QString&)>& exists) {
    QStringList list;
    // A name found twice keeps its better rank. With "1" = A, "2" = B and "3" = A the list grows
    // from [A] to [B, A], and key "1" then moves A to the front: [A, B].
    for (int key = kMRUKeys; key >= 1; --key) {
        const QString name = KMisc::GetProgramOption(QStringLiteral("MRU"), QString::number(key), QString());
        if (name.isEmpty() || !exists(name)) continue;
        list.removeAll(name);
        list.prepend(name);
    }
    return list;
}

// Items after the tenth are not stored, as ReadMRU asks for ten keys only.
void WriteMRU(const QStringList& list) {
    for (int i = 0; i < list.size() && i < kMRUKeys; ++i)
        KMisc::SetProgramOption(QStringLiteral("MRU"), QString::number(i + 1), list.at(i));
}

void WriteClosingSettings(const TClosingSettings& s) {
    // These keys are the ones ReadProgramSettings asks for; a key renamed on one side only brings
    // the default back at the next start.
    KMisc::SetProgramOption(kOptions, QStringLiteral("Code Panel"), s.codePanel);
    KMisc::SetProgramOption(kOptions, QStringLiteral("Left panel"), s.leftPanel);
    KMisc::SetProgramOption(kOptions, QStringLiteral("Pane 1"), s.pane1);
    KMisc::SetProgramOption(kOptions, QStringLiteral("Pane 2"), s.pane2);
    KMisc::SetProgramOption(kOptions, QStringLiteral("Pane 3"), s.pane3);
    KMisc::SetProgramOption(kOptions, QStringLiteral("Language"), s.language);
    KMisc::SetProgramOption(kOptions, QStringLiteral("Export format"), s.exportFormat);
    // Any other level leaves the stored one in place for the next start.
    if (s.menuLevel >= 1 && s.menuLevel <= 3)
        KMisc::SetProgramOption(kOptions, QStringLiteral("Menu level"), s.menuLevel);
}

}  // namespace MainUnit
