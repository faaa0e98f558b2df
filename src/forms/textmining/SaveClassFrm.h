#pragma once

// "Save classification data": which classification results become case variables, and their
// names.

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;

class TSaveClassDlg : public QDialog {
    Q_OBJECT
public:
    explicit TSaveClassDlg(QWidget* parent = nullptr);

    bool SavePredicted() const;
    QString VarName() const;
    bool SaveScores() const;
    QString VarPrefix() const;

    void CheckButtons();
    void OKBtnClick();

private:
    QCheckBox* isSavePredicted = nullptr;
    QLineEdit* VarName_ = nullptr;
    QCheckBox* isSaveScores = nullptr;
    QLineEdit* VarPrefix_ = nullptr;
    QPushButton* OKBtn = nullptr;
};
