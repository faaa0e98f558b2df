#pragma once

#include "import/data/NewFile.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTableWidget;
class TValueEditForm;

// "Variable Definition": the user lists variables (name, type, description, value labels) and
// then creates a blank project with exactly these variables (NewFile::CreationMode) or adds them
// to the open project. Nothing is written before "Create"; the work is NewFile's.
class TNewFileForm : public QDialog {
    Q_OBJECT
public:
    explicit TNewFileForm(QWidget* owner = nullptr);

    QTableWidget* VarGrid;
    QLineEdit* varName;
    QLineEdit* varDesc;
    QComboBox* DataType;
    QRadioButton* isInteger;
    QRadioButton* isFloat;
    QSpinBox* VarNbDec;
    QSpinBox* StringLen;
    QComboBox* ValueList;
    QPushButton* EditBtn;
    QLabel* LinkToVar;
    QPushButton* AddVarBtn;
    QPushButton* RemoveBtn;
    QPushButton* UpBtn;
    QPushButton* DownBtn;
    QPushButton* CreateBtn;
    QPushButton* CancelBtn;

    // The save dialog of a new project ("Korvadel file|*.lpj") given its folder; empty when
    // cancelled. Tests replace it.
    std::function<QString(const QString& folder)> chooseProjectFile;
    // Shows the value editor modally and gives its result.
    std::function<int(TValueEditForm& editor)> runValueEditor;

    const NewFile::VariableGrid& grid() const { return grid_; }

    void AddVarBtnClick();
    void RemoveBtnClick();
    void UpBtnClick();
    void DownBtnClick();
    void EditBtnClick();
    void CreateBtnClick();
    void ClearData();
    void DataTypeChange();
    void UpdateButton();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    NewFile::NewVariable entry() const;
    QStringList existingFields() const;
    void showGrid(int selectRow);
    int selectedIndex() const;

    NewFile::VariableGrid grid_;
};
