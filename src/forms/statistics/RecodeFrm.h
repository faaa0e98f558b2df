#pragma once

#include "statistics/Recode.h"

#include <QDialog>

#include <functional>

class QComboBox;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QRadioButton;
class TDM;

// The "Recode" dialog: old values of a variable mapped to new ones, into the variable itself or
// into a new variable. The mapping and the pass over the cases are the statistics library's.
class TRecodeDlg : public QDialog {
    Q_OBJECT
public:
    explicit TRecodeDlg(TDM& dm, QWidget* parent = nullptr);

    // Prepares the dialog for the variable and shows it modally. The values in preselected (the
    // rows chosen in the frequency table) start selected. Returns the dialog's result.
    int Execute(const QString& varName, const QStringList& preselected = {});

    std::function<int(QDialog*)> execDialog;

    void RecodeBtnClick();
    void RemoveLine(int line);
    void Sort1Click();
    void CheckButtons();
    void NewVarNameChange();
    void OKBtnClick();

    const RecodeFrm::TRecodeEditor& editor() const { return editor_; }
    RecodeFrm::TRecodeResult lastResult() const { return result_; }

    QRadioButton* isOverwrite;
    QRadioButton* isNew;
    QLineEdit* NewVarName;
    QListWidget* VList;
    QComboBox* VList2;
    QPushButton* RecodeBtn;
    QListWidget* RList;
    QMenu* VListPopup;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refill();

    TDM& dm_;
    RecodeFrm::TRecodeSource source_;
    RecodeFrm::TRecodeEditor editor_;
    RecodeFrm::TRecodeResult result_ = RecodeFrm::rrFailed;
    bool editingName_ = false;
};
