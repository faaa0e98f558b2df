#pragma once

// The coding table's "Filter Rows" dialog: a keyword expression over the hit text, a test on the
// number of codes of a row and a test on chosen codes. The tests themselves live in the text
// retrieval library's row filter.

#include <QDialog>

#include <functional>

#include "retrieval/text/DragFilter.h"

class QCheckBox;
class QComboBox;
class QListWidget;
class QPushButton;
class QSpinBox;
namespace codebook {
class Codebook;
}

class TDragFilterDlg : public QDialog {
    Q_OBJECT
public:
    enum { ApplyResult = 1, IgnoreResult = 5 };
    // The codes offered are the codebook's.
    TDragFilterDlg(const codebook::Codebook& codebook, QWidget* parent);
    ~TDragFilterDlg() override;

    QCheckBox* IsTextSearch = nullptr;
    QComboBox* SearchExpression = nullptr;
    QCheckBox* WholeWord = nullptr;
    QCheckBox* CaseSensitive = nullptr;
    QCheckBox* isCoding = nullptr;
    QComboBox* CodingTest = nullptr;
    QSpinBox* NbCodes = nullptr;
    QCheckBox* isSelectedCodes = nullptr;
    QComboBox* CodeListBool = nullptr;
    QListWidget* CodeList = nullptr;
    QPushButton* ApplyBtn = nullptr;
    QPushButton* IgnoreBtn = nullptr;

    // Shows the dialog modally (through execDialog when set): ApplyResult or IgnoreResult.
    int Run();
    std::function<int(QDialog*)> execDialog;
    DragFilterFrm::FilterSettings Settings() const;
    const DragFilterFrm::TRowFilter& Filter() const { return filter_; }

    void RefreshButtons();
    // Apply: a bad expression keeps the dialog open.
    void ApplyBtnClick();

private:
    void fillCodes();

    const codebook::Codebook& codebook_;
    DragFilterFrm::TRowFilter filter_;
    bool optionsRestored_ = false;
};
