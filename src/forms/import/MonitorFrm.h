#pragma once

#include "import/documents/Monitoring.h"

#include <QDialog>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;
class TDM;

// "Monitoring Settings": which outside source the project watches, and one check of it. Made
// once with the main window; the settings shown are those of the project last loaded.
class TMonitorDlg : public QDialog {
    Q_OBJECT
public:
    explicit TMonitorDlg(QWidget* parent = nullptr);

    void LoadMonitoringInfo();
    void SaveMonitoringInfo();
    void RefreshButtons();
    // One check of the source; manual when the user asked for it with "Check Now".
    void Monitor(bool manual);
    // Whether the recorded data file changed since it was recorded (asks whether to append).
    bool FileModified();
    void btnOkClick();
    void btnCheckNowClick();

    // The data module (picture table and the list of files left in place); set by the window.
    TDM* dataModule = nullptr;
    // Runs the Cases menu's append from a data file with the file recorded here.
    std::function<void()> appendFromMonitoredFile;
    // Rebuilds the case list and shows the current case after cases were added.
    std::function<void()> casesAdded;
    // The folder dialog titled "Document storage folder"; empty on Cancel.
    std::function<QString(const QString& current)> chooseFolder;
    // Marks the settings for reloading before the dialog is next shown.
    bool ReloadPending = true;

    Monitoring::Watcher& watcher() { return *watcher_; }
    const Monitoring::Settings& settings() const { return settings_; }
    // The data file of the last check.
    QString MonitorFilename;

    QRadioButton* rbNoMonitoring;
    QRadioButton* rbMonitorFolder;
    QRadioButton* rbMonitorFile;
    QRadioButton* rbOnline;
    QLabel* lblfile;
    QLabel* lblOnline;
    QWidget* pnlMonitor;
    QLineEdit* edFolder;
    QPushButton* btnOpen;
    QComboBox* cbDocvar;
    QComboBox* cbFilename;
    QComboBox* cbAction;
    QWidget* pnlStorageFolder;
    QLineEdit* edStorageFolder;
    QPushButton* BtnFolderSelect;
    QPushButton* btnOk;
    QPushButton* btnCancel;
    QPushButton* btnCheckNow;

private:
    void checkFolder(bool manual);
    Monitoring::Settings settings_;
    Monitoring::Watcher* watcher_;
};
