#include "mainwindow/StartupSettings.h"

#include "core/KMiscOptions.h"

namespace MainUnit {

namespace {

const QString kOptions = QStringLiteral("OPTIONS");
// [MRU] holds keys "1" to "10".
constexpr int kMRUKeys = 10;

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

TProgramSettings ReadProgramSettings(const QString& defaultFolder) {
    TProgramSettings s;
    s.language = readInt("Language", 9);
    s.codePanel = readInt("Code Panel", 100);
    s.leftPanel = readInt("Left panel", 200);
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

QStringList ReadMRU(const std::function<bool(const QString&)>& exists) {
    QStringList list;
    for (int key = kMRUKeys; key >= 1; --key) {
        const QString name = KMisc::GetProgramOption(QStringLiteral("MRU"), QString::number(key), QString());
        if (name.isEmpty() || !exists(name)) continue;
        list.removeAll(name);
        list.prepend(name);
    }
    return list;
}

void WriteMRU(const QStringList& list) {
    for (int i = 0; i < list.size() && i < kMRUKeys; ++i)
        KMisc::SetProgramOption(QStringLiteral("MRU"), QString::number(i + 1), list.at(i));
}

void WriteClosingSettings(const TClosingSettings& s) {
    KMisc::SetProgramOption(kOptions, QStringLiteral("Code Panel"), s.codePanel);
    KMisc::SetProgramOption(kOptions, QStringLiteral("Left panel"), s.leftPanel);
    KMisc::SetProgramOption(kOptions, QStringLiteral("Pane 1"), s.pane1);
    KMisc::SetProgramOption(kOptions, QStringLiteral("Pane 2"), s.pane2);
    KMisc::SetProgramOption(kOptions, QStringLiteral("Pane 3"), s.pane3);
    KMisc::SetProgramOption(kOptions, QStringLiteral("Language"), s.language);
    KMisc::SetProgramOption(kOptions, QStringLiteral("Export format"), s.exportFormat);
    if (s.menuLevel >= 1 && s.menuLevel <= 3)
        KMisc::SetProgramOption(kOptions, QStringLiteral("Menu level"), s.menuLevel);
}

}  // namespace MainUnit
