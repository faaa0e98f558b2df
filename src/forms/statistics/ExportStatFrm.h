#pragma once

#include "forms/statistics/ComputeVarFrm.h"
#include "statistics/ExportStat.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTableWidget;

namespace ExportStatFrm {
// The value labels of the last polynomial table, empty otherwise; and whether the warning on
// too many codes was shown since the lists last changed.
extern QString VLabels;
extern bool WarningShown;
void ResetExportStatFrm();
}  // namespace ExportStatFrm

// The "Export Code Statistics" dialog: one row per case with the chosen codes' statistics. It
// never writes to the project; the main window saves its grid. The table is the statistics
// library's.
class TExportStatDlg : public QDialog {
    Q_OBJECT
public:
    TExportStatDlg(const TCodingVarsInput& input, ComputeVar::TCaseSource& source, QWidget* parent = nullptr);
    ~TExportStatDlg() override;

    // The table of the last OK (and preview), its headers as the column headers.
    QTableWidget* grid() const { return DGrid; }
    // The option text logged with "PES".
    QString ESInfo() const;
    // Restores logged options ("Export:", "of:", "in:", "Add variables:" and the check boxes).
    void LoadLogOptions(const QString& optionText);
    ExportStat::TExportOptions exportOptions() const;
    bool imagesSearched() const;

private:
    void UpdateButtons();
    void Compute();
    void OkBtnClick();
    void PreviewBtnClick();
    QString wordsCaption() const;

    TCodingVarsInput input_;
    ComputeVar::TCaseSource& source_;
    bool updating_ = false;

    QComboBox* StatType;
    QListWidget* CodesList;
    QListWidget* MemoList;
    QRadioButton* Occ1;
    QRadioButton* Occ2;
    QRadioButton* Occ3;
    QRadioButton* Occ4;
    QRadioButton* Occ5;
    QLabel* NbVarLabel;
    QSpinBox* NbVar;
    QCheckBox* isOrdered;
    QListWidget* VarList;
    QCheckBox* isCaseDesc;
    QCheckBox* isTotalCodes;
    QCheckBox* IsTotalWords;
    QTableWidget* DGrid;
    QPushButton* PreviewBtn;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
};
