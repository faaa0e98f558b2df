#pragma once

#include <QDialog>
#include <QStringList>

#include <functional>

class QLabel;
class QListWidget;
class QPushButton;

// "Select variables": the source's variables the project lacks, and those to add.
class TSelectVar : public QDialog {
    Q_OBJECT
public:
    explicit TSelectVar(QWidget* parent = nullptr);

    void setVariables(const QStringList& newVariables);
    QStringList toAdd() const;
    void IncludeBtnClick();
    void OKBtnClick();

    QListWidget* ListBox1;  // "&New variables:"
    QListWidget* VarToAdd;  // "&Variables to add:"
    QPushButton* IncludeBtn;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;

private:
    bool fromNew_ = true;
};

// "Append variables": adds variables of another data file or project to the open one,
// matching its records to the cases by key variables.
class TJoinMatch : public QDialog {
    Q_OBJECT
public:
    explicit TJoinMatch(QWidget* parent = nullptr);

    // The whole command: asks for the file (through chooseFile), the keys and the variables,
    // adds and fills them. True when variables were added.
    bool Execute();

    void IncludeBtnClick();
    void OKBtnClick();
    void BitBtn1Click();  // "&Select"
    QStringList keys() const;

    // The data-file dialog; empty on Cancel.
    std::function<QString()> chooseFile;
    // Shows a dialog modally (tests drive it); unset, its exec runs.
    std::function<int(QDialog*)> execDialog;

    QListWidget* ListBox1;  // "&Common variables:"
    QListWidget* ListBox2;  // "&Key variables:"
    QPushButton* IncludeBtn;
    QPushButton* BitBtn1;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
    TSelectVar* SelectVar;

private:
    int run(QDialog* d) { return execDialog ? execDialog(d) : d->exec(); }
    bool fromCommon_ = true;
};
