#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;
class TAdsTable;

// "Extract Document": asks for the document variable into which "Filename -> Document" loads
// the files named by the current variable. It closes with OK only on a name that can hold
// documents: a new one, or an existing document variable the user agrees to overwrite.
class TNewDocVarDlg : public QDialog {
    Q_OBJECT
public:
    explicit TNewDocVarDlg(TAdsTable& table, QWidget* parent = nullptr);

    // The name as checked by OK (upper case, at most 10 characters).
    QString name() const { return name_; }

    QLineEdit* NewVarName;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;

    void NewVarNameChange();
    void OKBtnClick();

private:
    TAdsTable& table_;
    QString name_;
    bool changing_ = false;
};
