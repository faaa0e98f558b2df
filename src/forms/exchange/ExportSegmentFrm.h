#pragma once

// "Export Segments to a New Project": the coded segments of chosen codes copied into a new
// project, one case per source case, per coding or per code and case. The work is done by
// SegmentExport; the window collects the choices, asks for the package and writes it.

#include <QDialog>
#include <QString>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QToolButton;
class TMain;

namespace ExportSegmentFrm {
// The choices of the dialog kept for the program run: the four list texts, the two combo
// indexes and the "keep coding" state, TAB-separated.
extern QString Options;
void ResetExportSegmentFrm();
}  // namespace ExportSegmentFrm

class TExportSegmentDlg : public QDialog {
    Q_OBJECT
public:
    explicit TExportSegmentDlg(TMain& main);

    QListWidget* MemoList = nullptr;
    QListWidget* CodeList1 = nullptr;
    QToolButton* SpeedButton3 = nullptr;
    QComboBox* SplitCase = nullptr;
    QComboBox* SplitVar = nullptr;
    QLabel* OtherCodesL = nullptr;
    QListWidget* CodeList2 = nullptr;
    QToolButton* SpeedButton2 = nullptr;
    QListWidget* VarList = nullptr;
    QCheckBox* KeepCoding = nullptr;
    QPushButton* CreateBtn = nullptr;
    QStatusBar* StatusBar = nullptr;
    QProgressBar* Gauge1 = nullptr;

    // Asks for the new project's file; unset, a file dialog does. Empty: cancelled.
    std::function<QString(const QString& folder)> chooseProjectFile;
    // Runs the code-selection tree modally; unset, its own exec runs.
    std::function<int(QDialog*)> execDialog;

    void FormCreate();
    void SplitCaseChange();
    void SplitVarChange();
    void CheckButtons();
    void SpeedButton3Click();
    void SpeedButton2Click();
    // Runs the export; true when the new project was written.
    bool CreateBtnClick();
    // The mode of the current choices (10 x case splitting + variable splitting + 10).
    int Mode() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void ResetCode2();
    void StoreOptions();
    void RestoreOptions();
    void EditInTree(QListWidget* list);

    TMain& main_;
    bool filling_ = false;
};
