#pragma once

// "Code filtering": keeps the cases whose document in one variable is uncoded, coded, has fewer
// or more than n codes, or holds either, all or none of chosen codes. Apply counts the codes of
// every case into the case table's variable "NO_CODES" (added the first time through the
// table's restructure) and joins the condition on it to the case filter; Ignore takes the
// condition out again.

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QSpinBox;
class QToolButton;
class TMain;
struct RetrievalChoices;

class TCodeFilteringDlg : public QDialog {
    Q_OBJECT
public:
    explicit TCodeFilteringDlg(TMain& main);

    QComboBox* Var1 = nullptr;
    QComboBox* ConditionList = nullptr;
    QSpinBox* NbCodes = nullptr;
    QLabel* CodesLabel = nullptr;
    QListWidget* CodesList = nullptr;
    QToolButton* SpeedButton2 = nullptr;
    QPushButton* OKBtn = nullptr;
    QPushButton* BitBtn2 = nullptr;

    // Raised by the main window's command before the dialog is shown.
    bool firstActivation = true;
    void FormActivate();
    void ConditionListChange();
    void UpdateButtons();
    void SpeedButton2Click();
    void OKBtnClick();
    void BitBtn2Click();
    // Runs the code-selection tree; tests replace it.
    std::function<int(QDialog*)> execDialog;

    // Closing with Ignore (also Escape).
    static constexpr int Ignore = 2;
    void reject() override;

private:
    bool addNoCodesVariable();
    void rememberWidth();
    TMain& main_;
    // The condition, width, codes and variable chosen last, for the next window.
    RetrievalChoices& choices_;
};
