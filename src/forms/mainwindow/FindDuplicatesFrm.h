#pragma once

// "Find Duplicate Cases": finds the cases with equal values in the chosen variables (documents
// compared by their plain text) and either deletes the duplicates, after an optional review, or
// records the outcome in an indicator variable with an optional group index and case filter.

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class TAdsTable;
class TDuplicateListDlg;
class TField;
class TMain;

namespace MainUnit {
struct DuplicateSearch;
}

class TFindDuplicatesDlg : public QDialog {
    Q_OBJECT
public:
    TFindDuplicatesDlg(TMain& main, TAdsTable& table, TDuplicateListDlg& list, QWidget* parent = nullptr);
    ~TFindDuplicatesDlg() override;

    void FormActivate();
    void CheckButtons();
    // Runs the search and the chosen action; closes unless an overwrite was refused.
    void OkBtnClick();
    QStringList checkedVariables() const;

    QListWidget* VarList = nullptr;
    QRadioButton* IndicatorAction = nullptr;
    QRadioButton* DeleteAction = nullptr;
    QCheckBox* Review = nullptr;
    QLineEdit* IndicatorName = nullptr;
    QCheckBox* FilterData = nullptr;
    QComboBox* FilterChoice = nullptr;
    QCheckBox* CreateIndex = nullptr;
    QLineEdit* IndexName = nullptr;
    QPushButton* OkBtn = nullptr;

    // What the search changed, for the main window to reload: cases deleted, variables added,
    // the case filter set.
    bool casesChanged = false;
    bool structureChanged = false;
    bool filterChanged = false;
    // The modal run of the duplicate list; tests answer it.
    std::function<int(QDialog*)> execDialog;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString plainText(TField& field) const;
    // False when the user refused to overwrite an existing variable (the dialog stays open).
    bool indicatorAction(const MainUnit::DuplicateSearch& search, const QStringList& variables);
    void deleteAction(MainUnit::DuplicateSearch& search, const QStringList& variables);

    TMain& main_;
    TAdsTable& table_;
    TDuplicateListDlg& list_;
    bool first_ = true;
};
