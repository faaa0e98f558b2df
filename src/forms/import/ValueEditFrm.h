#pragma once

#include "import/data/NewFile.h"

#include <QDialog>
#include <QString>
#include <QStringList>

class QComboBox;
class QPlainTextEdit;
class QPushButton;

// "Value editor": the value labels of one nominal variable, one per line, or a link to the
// labels of another variable (of the open project, or of the list being designed).
class TValueEditForm : public QDialog {
    Q_OBJECT
public:
    // grid: the variables being designed; values and linkToVar: what the variable has now.
    TValueEditForm(const NewFile::VariableGrid& grid, const QStringList& values, const QString& linkToVar,
                   QWidget* owner = nullptr);

    QPlainTextEdit* Memo1;
    QComboBox* LinkTo;
    QPushButton* ElGraphicButton1;  // OK
    QPushButton* CancelBtn;

    void FormActivate();
    void LinkToChange();
    void ElGraphicButton1Click();

    // After OK: the labels (trimmed, without empty lines and repeats) and the borrowed variable
    // (empty for "<none>").
    QStringList values() const;
    QString linkedVariable() const;

private:
    const NewFile::VariableGrid& grid_;
    QString linkToVar_;
};
