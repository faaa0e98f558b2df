#pragma once

// "Code Selection": ticks the codes applied at least so many times, or in at least so many
// cases, in the chosen document and image variables. One dialog for the run, kept by the main
// window, so that the last choice and threshold stay.

#include <QDialog>
#include <QStringList>

#include <functional>

class QComboBox;
class QListWidget;
class QSpinBox;
class TMain;

class TCodeSelectionDlg : public QDialog {
    Q_OBJECT
public:
    explicit TCodeSelectionDlg(TMain& main, QWidget* parent = nullptr);

    // Asks for the threshold over the ticked variables of docVars; on OK ticks exactly the codes
    // of codes that reach it. False on Cancel.
    bool SelectCodes(const QListWidget* docVars, QListWidget* codes);
    // Asks for the threshold over the variables; on OK the codes that reach it, one per line,
    // sorted; on Cancel an empty text.
    QString GetCodeList(const QStringList& variables);
    // The codes reaching the threshold in the variables over the cases of the case table.
    QStringList ComputeFreq(const QStringList& variables);

    // Tests answer the modal run.
    std::function<int(QDialog*)> execDialog;

    QComboBox* FreqType = nullptr;  // 0 "Case occurrence", 1 "Frequency"
    QSpinBox* MinFreq = nullptr;

private:
    TMain& main_;
};
