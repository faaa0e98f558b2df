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
