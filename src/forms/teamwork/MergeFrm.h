#pragma once

// "Merge Projects": the first page chooses the document variables (and other common variables)
// that pair the cases of both projects, the second shows what the other project would bring
// and which parts to import. The work is the merge model's (MergeFrm::TProjectMerge).

#include <QDialog>

#include <functional>

#include "teamwork/ProjectMerge.h"

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;
class QStackedWidget;

class TMergeDlg : public QDialog {
    Q_OBJECT

public:
    TMergeDlg(MergeFrm::TProjectMerge& merge, QWidget* parent = nullptr);

    // Shows the lists read by the model's ReadFileInfo.
    void LoadLists();
    // "Next": the matching pass; the second page when keys are unique.
    void Next1Click();
    void Prev2Click();
    // "Merge": a backup first when asked (backup returns false when none was written), then the
    // merge; the dialog stays open when the backup failed.
    void MergeBtnClick();
    void CheckButton();
    void RefreshButtons();
    bool merged() const { return merged_; }
    bool changed() const { return changed_; }

    // The backup command of the main window; unset, no backup can be made.
    std::function<bool()> backup;

private:
    void readChoices();
    MergeFrm::TProjectMerge& merge_;
    QStackedWidget* Pages = nullptr;
    QListWidget* DocVar = nullptr;
    QListWidget* MatchVar = nullptr;
    QListWidget* NewVar = nullptr;
    QLabel* Info[5] = {};
    QCheckBox* ImportCoding = nullptr;
    QCheckBox* ImportCases = nullptr;
    QCheckBox* ImportVariables = nullptr;
    QCheckBox* ImportLog = nullptr;
    QCheckBox* ImportReports = nullptr;
    QCheckBox* MakeBackup = nullptr;
    QPushButton* NextBtn = nullptr;
    QPushButton* MergeBtn = nullptr;
    bool merged_ = false;
    bool changed_ = false;
    bool docVarToggled_ = false;
};
