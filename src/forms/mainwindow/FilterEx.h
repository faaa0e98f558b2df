#pragma once

// "Filtering cases": up to four rows of variable, operator and criterion. The rows' rules and
// the expression they make live in the case-filter logic; this window shows and edits them.

#include <QDialog>
#include <QString>

#include <array>

#include "mainwindow/CaseFilter.h"

class QComboBox;
class QDateEdit;
class QListWidget;
class QPushButton;

class TSimpleQuery : public QDialog {
    Q_OBJECT
public:
    // The result of "&Ignore".
    static constexpr int Ignore = 2;

    explicit TSimpleQuery(QWidget* parent = nullptr);

    // Rebuilds the variable lists from the open project's variables (FormActivate).
    void RebuildLists();
    FilterEx::FilterRows rows() const;
    void setRows(const FilterEx::FilterRows& rows);
    // Prepares row k (1 to 4) for a variable, and applies an operator.
    void SetVar(const QString& variable, int k);
    void SetOperator(const QString& op, int k);
    // Enables rows up to one past the complete ones and shows each row's criterion control.
    void DisplayControls();

    // The saved-query store the Save and Load buttons use (not owned; none hides them).
    void setQueryStore(FilterEx::SavedQueryStore* store);
    // Shows the Save and Load buttons unless the menu level is simple or there is no store;
    // Load is enabled while the store holds filters.
    void UpdateQueryButtons();
    void SaveQueryBtnClick();
    void LoadQueryBtnClick();

    QComboBox* var(int k) const { return row_[k - 1].var; }
    QComboBox* op(int k) const { return row_[k - 1].op; }
    QComboBox* criteria(int k) const { return row_[k - 1].criteria; }
    QListWidget* valueList(int k) const { return row_[k - 1].values; }
    QDateEdit* date(int k) const { return row_[k - 1].date; }
    QComboBox* join(int k) const { return row_[k - 1].join; }

private:
    struct Row {
        QComboBox* var = nullptr;
        QComboBox* op = nullptr;
        QComboBox* criteria = nullptr;
        QListWidget* values = nullptr;
        QDateEdit* date = nullptr;
        QComboBox* join = nullptr;  // rows 2 to 4
    };
    std::array<Row, FilterEx::kRows> row_;
    bool filling_ = false;
    QPushButton* loadQuery_ = nullptr;
    QPushButton* saveQuery_ = nullptr;
    FilterEx::SavedQueryStore* queryStore_ = nullptr;
};
