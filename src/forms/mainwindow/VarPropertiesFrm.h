#pragma once

#include <QDialog>
#include <QString>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTabWidget;
class TAdsTable;

// "Label Reordering": the labels of one label list in a new order. OK recodes the cases of every
// variable sharing the list, unless the dialog only orders a caller's own list.
class TLabelOrderDlg : public QDialog {
    Q_OBJECT
public:
    explicit TLabelOrderDlg(QWidget* parent = nullptr);
    QListWidget* ListBox1;
    QPushButton* UpBtn;
    QPushButton* DownBtn;
    QPushButton* OkBtn;
    bool OrderOnly = false;
    void Move(int delta);
};

// "Rename variable ": a new name, upper case, at most 10 letters, digits and "_", beginning with
// a letter.
class TSetNameDlg : public QDialog {
    Q_OBJECT
public:
    explicit TSetNameDlg(const QString& name, QWidget* parent = nullptr);
    QLineEdit* VarName;
    QPushButton* OkBtn;
};

// "Resize string variable": the new width of a string variable, 1 to 1000 characters.
class TResizeStringDlg : public QDialog {
    Q_OBJECT
public:
    explicit TResizeStringDlg(int size, QWidget* parent = nullptr);
    QSpinBox* SizeVar;
    QPushButton* OkBtn;
};

// "Variable Editor": the properties, value labels and missing values of one variable at a time.
class TVarPropertiesDlg : public QDialog {
    Q_OBJECT
public:
    TVarPropertiesDlg(TAdsTable& table, QWidget* parent = nullptr);

    void LoadLabels(const QString& name);
    void SaveModifications();

    // Set when a label change touches the case descriptor: the opener reloads the case list.
    bool RefreshCaseList = false;
    // The description template of the case descriptor, which a rename follows.
    QString* descriptionTemplate = nullptr;
    std::function<void(const QString&, const QString&, const QString&, int)> keepLog;
    std::function<int(QDialog*)> execDialog;
    // Told after the case table was rebuilt (rename) or recoded (label reordering).
    std::function<void()> tableChanged;

    QTabWidget* OvcNotebook1;
    QLabel* TypeLabel;
    QLineEdit* ShortDescS;
    QLineEdit* LongDescS;
    QCheckBox* isReadOnly;
    QPushButton* RenameBtn;
    QPushButton* ResizeBtn;
    QPushButton* ChangeToRTF;
    QListWidget* LabelList;
    QLineEdit* TheLabel;
    QPushButton* AddBtn;
    QPushButton* RemoveBtn;
    QPushButton* EditBtn;
    QPushButton* ReorderBtn;
    QComboBox* LinkTo;
    QLineEdit* Missing1;
    QLineEdit* Missing2;
    QLineEdit* Missing3;
    QPushButton* PrevBtn;
    QPushButton* NextBtn;
    QPushButton* CloseBtn;

    QString CurrentVarS;
    int CurrentVarNo = -1;
    int CurrentVarLabelNo = -1;

    void AddClick();
    void RemoveClick();
    void EditClick();
    void ReorderClick();
    void RenameClick();
    void ResizeBtnClick();
    void ChangeToRTFClick();
    void Step(int delta);

private:
    int run(QDialog* d);
    void log(const QString& code, const QString& text, const QString& details = {});
    void UpdateButtons();
    TAdsTable& table_;
    QWidget* propertiesPage_ = nullptr;
    QWidget* valuesPage_ = nullptr;
    QWidget* missingPage_ = nullptr;
    bool LoadingVar = false, LabelsChanged = false, DescChanged = false, MissingChanged = false;
};
