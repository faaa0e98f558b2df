#pragma once

#include <functional>

#include <QString>
#include <QStringList>

// The program settings the main window reads at its first activation and writes back at close,
// with their defaults, read through the program options (never raising).
namespace MainUnit {

struct TProgramSettings {
    int language = 9;
    int codePanel = 100;
    int leftPanel = 200;          // a stored 0 gives 30
    int pane1 = -1, pane2 = -1, pane3 = -1;  // -1: the left panel's height div 3
    bool autoUpdate = true;
    int exportFormat = 4;
    QString projectFolder;        // default: the projects folder
    QString temporaryFolder;
    bool defaultTemporary = true;
    QString outputFolder;         // default: the projects folder
    int precision = 1;
    QString style = QStringLiteral("Windows 10");
    int importTextLength = 150;
    bool dateBackup = true;
    bool cycleColor = false;
    bool autosizeRows = true;
    bool promptToSave = false;
    int promptEvery = 30;         // minutes
    int maxRowHeight = 400;
    bool displayStartup = true;
    bool wineCrossover = false;
    bool displayLpj = true;
    bool importOle = false;
    bool searchBar = true;
    int menuLevel = 1;

    // The save reminder's interval in milliseconds.
    int savePromptIntervalMs() const { return promptEvery * 60000; }
    // The mode the menu level asks for, or 0 (any other value leaves the menu as designed).
    int menuModeToApply() const { return menuLevel >= 1 && menuLevel <= 3 ? menuLevel : 0; }
};

// Writes what "Program Setup..." writes after Ok: every key the dialog edits, the folders and the
// scheme's name as UTF-8 text; "Style no" to both settings files and "Style name" to the shared
// one only. The layout keys and the recent projects are written at close instead.
void WriteProgramSettings(const TProgramSettings& settings, int styleNo);

// The eighteen colour schemes of "Color scheme:", in list order: the caption, the style number
// stored under "Style no", and the three colours the scheme gives the windows.
struct TColorScheme {
    const char* name;
    int styleNo;
    unsigned page, border, tabBack;  // 0xRRGGBB
};
constexpr int kColorSchemeCount = 18;
const TColorScheme& ColorScheme(int index);
// The index of a scheme by its caption (any case); unknown captions give "Windows 10".
int ColorSchemeIndex(const QString& name);
// The lightness (0 to 255) of a 0xRRGGBB colour, as the colour routines count it.
int SchemeLuminosity(unsigned rgb);
// The active panel's caption text is white on a dark border colour (lightness below 150).
inline bool CaptionTextWhite(int luminosity) { return luminosity < 150; }
// The menu bar's gradient takes the border colour on a light one (lightness above 150), the
// tab background otherwise.
inline bool MenuGradientFromBorder(int luminosity) { return luminosity > 150; }

// Reads the table above from the program settings file (section OPTIONS); defaultFolder stands
// for the projects folder.
TProgramSettings ReadProgramSettings(const QString& defaultFolder);

// The recent projects of [MRU] "1" to "10": keys "10" down to "1" are each put at the head, so
// key "1" ends first; names of files that exist no more are dropped.
QStringList ReadMRU(const std::function<bool(const QString&)>& exists);
// Item i under key i + 1; keys beyond the list are left as they were.
void WriteMRU(const QStringList& list);

// The layout and choices written back when the main window closes.
struct TClosingSettings {
    int codePanel = 0, leftPanel = 0, pane1 = 0, pane2 = 0, pane3 = 0;
    int language = 9;
    int exportFormat = 4;
    int menuLevel = 0;  // 0: no mode is checked, nothing written
};
void WriteClosingSettings(const TClosingSettings& settings);

}  // namespace MainUnit
