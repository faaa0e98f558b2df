#pragma once

// "Export to Tableau" / "Export to Power BI": one row per case with the chosen variables and the
// codes of the calling analysis window, handed to Tableau as a packaged data source or to Power BI
// as a data source description over a CSV file, then opened with the desktop's program for it or
// saved where the user says. The table and the files are TableauExport's and ThvTableau's.

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class TMain;

class TTableauExportDlg : public QDialog {
    Q_OBJECT
public:
    TTableauExportDlg(TMain& main, QWidget* caller);

    // Set by the caller: "Run Tableau" (true) or "Run Power BI" (false).
    bool Tableau = true;
    // Fills the dialog from the calling window ("Coding by Variable" when fromCodingByVariable,
    // else "Coding Frequency"), shows it modally; returns the file written, empty when none.
    QString Execute(bool fromCodingByVariable);
    void RefreshButtons();
    // "Run" (save is false: the work folder's temp file, opened) and "Save" (asks for the file).
    void RunBtnClick(bool save);

    QComboBox* TypeList = nullptr;
    QCheckBox* isMultinomial = nullptr;
    QLabel* NbVariablesLabel = nullptr;
    QSpinBox* NbVariables = nullptr;
    QLabel* PrefixLabel = nullptr;
    QLineEdit* Prefix = nullptr;
    QLabel* SortByLabel = nullptr;
    QComboBox* SortBy = nullptr;
    QListWidget* VarList = nullptr;
    QPushButton* RunBtn = nullptr;
    QPushButton* SaveBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

    // Hooks: the modal run, the save dialog (filter; empty answer = cancelled) and the opening
    // of the written file (false: no program took it). Unset: exec, the file dialog, the main
    // window's desktop opener.
    std::function<int(QDialog*)> execDialog;
    std::function<QString(const QString& filter)> chooseSaveFile;
    std::function<bool(const QString& file)> openFile;

    QString filter() const;
    const QStringList& codes() const { return codes_; }
    const QStringList& docVars() const { return docVars_; }

private:
    void fillVariables();
    QString writeFile(const QString& target, const QVector<QStringList>& grid);

    TMain& main_;
    QWidget* caller_;
    QStringList codes_;
    QStringList docVars_;
    QString written_;
};
