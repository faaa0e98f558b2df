/*
 * Loads looks_ from the settings file in the constructor and stores them in the destructor, so
 * looks given to setLooks reach the file only then or through a direct SaveSettings.
 */
#include "forms/charts/EditBlocks.h"

#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "platform/runtime/IniFiles.h"

TEditBlocksDlg::TEditBlocksDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("EditBlocksDlg"));
    setWindowTitle(QStringLiteral("Edit Blocks"));
    ReadSettings(KMisc::Inifilename);
}

TEditBlocksDlg::~TEditBlocksDlg() { SaveSettings(KMisc::Inifilename); }

void TEditBlocksDlg::ReadSettings(const QString& fileName) {
    if (fileName.isEmpty()) return;
    try {
        kv::rt::TMemIniFile ini(fileName);
        looks_.read(ini);
    } catch (const std::exception&) {
        // An unreadable settings file leaves the defaults.
    }
}

// The destructor calls this, so exceptions are caught here: one that escaped a destructor would
// end the program.
void TEditBlocksDlg::SaveSettings(const QString& fileName) {
    if (fileName.isEmpty()) return;
    try {
        kv::rt::TMemIniFile ini(fileName);
        looks_.write(ini);
        ini.UpdateFile();
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
}
