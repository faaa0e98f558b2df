#pragma once

#include <QDialog>

#include <memory>

#include "statistics/Binning.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTableWidget;
class QTableWidgetItem;
class TDM;

namespace CaseTableChange {
class TUndoSnapshot;
}

// The "Binning" dialog: classes over the values of a numeric variable, generated and edited
// here, and each case's class number stored in an integer variable labelled by class. The class
// computation and the storing are the statistics library's.
class TBinningDlg : public QDialog {
    Q_OBJECT
public:
    // Reads the variable's values (every case, whatever the filter).
    TBinningDlg(TDM& dm, const QString& variable, CaseTableChange::TUndoSnapshot* undo, QWidget* parent = nullptr);
    ~TBinningDlg() override;
    // False when the variable has no value that reads as a number: there is nothing to bin.
    bool HasValues() const { return binning_->Loaded(); }
    QString changedVariable() const { return changed_; }

private:
    void RefreshButtons(bool recompute);
    void btnGenerateClick();
    void UpdateForm();
    void UpdateGrid();
    void GetMissingValues();
    void BinGridEditCellDone(QTableWidgetItem* item);
    void CheckButtons();
    void OKBtnClick();

    TDM& dm_;
    QString variable_;
    CaseTableChange::TUndoSnapshot* undo_;
    QString changed_;
    BinningFrm::TBinValues values_;
    std::unique_ptr<ThvBinning> binning_;
    bool recompute_ = false;
    bool updating_ = false;

    QSpinBox* seBins;
    QRadioButton* isEqualIntervals;
    QRadioButton* isEqualFrequencies;
    QLineEdit* edtStart;
    QLineEdit* edtInc;
    QRadioButton* rbIncludeBoundary;
    QRadioButton* rbExcludeBoundary;
    QPushButton* btnGenerate;
    QTableWidget* BinGrid;
    QRadioButton* isOverwrite;
    QRadioButton* isNew;
    QLineEdit* NewVarName;
    QLabel* lblWarning;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
};
