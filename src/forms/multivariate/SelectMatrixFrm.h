#pragma once

// Chooses the row and the column items of the co-occurrence window's custom matrix: an item
// goes to the rows or to the columns, not both.

#include <QDialog>
#include <QStringList>

class QListWidget;
class QPushButton;
class QToolButton;

class TSelectMatrixDlg : public QDialog {
    Q_OBJECT
public:
    explicit TSelectMatrixDlg(QWidget* parent);

    QListWidget* CList = nullptr;    // the analysed items, in the order of the code tree or case list
    QListWidget* RowList = nullptr;
    QListWidget* ColList = nullptr;
    QToolButton* IncludeBtn = nullptr;
    QToolButton* Include2Btn = nullptr;
    QToolButton* ExcludeBtn = nullptr;
    QToolButton* Exclude2Btn = nullptr;
    QPushButton* OkBtn = nullptr;

    // The items offered; the earlier choice stays unless keepChoice is off.
    void setItems(const QStringList& items, bool keepChoice);
    QStringList rows() const;
    QStringList columns() const;

    void IncludeBtnClick(QListWidget* target);
    void ExcludeBtnClick(QListWidget* source);
    // After every change: chosen items are hidden from the tree, the buttons follow the selections.
    void updateState();
};
