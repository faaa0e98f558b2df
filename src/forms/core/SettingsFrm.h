#pragma once

#include <functional>

#include <QDialog>

#include "mainwindow/StartupSettings.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;

// "Program settings": the editor of the program settings the main window read at start, and at
// the same time the place the rest of the run reads them from. Ok leaves the new values for the
// main window to store; Cancel puts back only the five values remembered when it was shown
// (folders, decimal places, backup date, next colour): the scheme is applied the moment it is
// picked, and the other boxes keep what the user set until the program ends.
class TSettingDlg : public QDialog {
    Q_OBJECT
public:
    explicit TSettingDlg(QWidget* parent = nullptr);

    // Fills the controls from the settings as read (the keys nobody edits here ride along).
    void Load(const MainUnit::TProgramSettings& settings);
    // The settings as the controls hold them now.
    MainUnit::TProgramSettings Settings() const;
    // The style number of the scheme chosen (stored under "Style no").
    int StyleNo() const;
    // The lightness of the chosen scheme's border colour.
    int Luminosity() const { return luminosity_; }

    // Remembers the five values Cancel restores.
    void FormActivate();
    // Cancel.
    void ElPopupButton2Click();
    // Applies the chosen scheme at once and stores its number in the shared settings file.
    void StyleListChange();
    // The internet box: the program-wide switch follows it at once.
    void isInternetForbiddenClick();
    // An administrator file forbids the internet: the box is ticked and cannot be changed.
    void ForbidInternet();
    // Puts the folder chosen in the folder dialog (title given) into the edit.
    void SetDir(QLineEdit* edit, const QString& title);

    // Gives the chosen scheme to the windows (the main window installs it).
    std::function<void(const MainUnit::TColorScheme&)> applyScheme;
    // The folder dialog; tests put their own in place. Empty on Cancel.
    std::function<QString(const QString& folder, const QString& title)> chooseFolder;

    QTabWidget* PageControl1;
    QLineEdit *ProjectDir, *OutputDir, *TempDir;
    QPushButton *OpenExclusionL, *SpeedButton2, *ElGraphicButton1;
    QRadioButton *isWindowsTempDir, *isCustomTempDir;
    QSpinBox *Precision, *MaxText, *MaxRowHeight, *NbMinutes;
    QComboBox* StyleList;
    QCheckBox *IsAutosizeRows, *PromptToSave, *AddDateToBackup, *isAutoUpdate, *DisplayLPJ, *isUseOLE,
        *DisplayStartup, *NewColor, *isFlatGrid, *isWine, *isInternetForbidden;
    QPushButton *OkBtn, *ElPopupButton2;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    MainUnit::TProgramSettings loaded_;
    struct Remembered {
        QString project, output;
        int precision = 1;
        bool dateBackup = true, newColor = false;
    } remembered_;
    int luminosity_ = 0;
};
