#pragma once

// "List of duplicate cases": the primary and duplicate cases of a search, one group under
// another, for the user to review before they are deleted. "Keep" spares a whole group.

#include <QDialog>
#include <QStringList>

#include <functional>
#include <vector>

class QPushButton;
class QTableWidget;
class QToolButton;
class TMain;

namespace MainUnit {
struct DuplicateSearch;
}

class TDuplicateListDlg : public QDialog {
    Q_OBJECT
public:
    TDuplicateListDlg(TMain& main, QWidget* parent = nullptr);

    // One row per case: its record number and its cells, under the variables' names; rows are
    // brought together by group.
    struct Row {
        quint32 record = 0;
        QStringList cells;
        QString key;  // the group's duplicate key
    };
    void Fill(const QStringList& variables, const std::vector<Row>& rows, MainUnit::DuplicateSearch& search);
    // "Keep": the selected row's group leaves the deletion and the list.
    void BitBtn3Click();

    QTableWidget* DupGrid = nullptr;
    QPushButton* OkBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
    QPushButton* BitBtn3 = nullptr;
    QToolButton* SaveBtn = nullptr;
    QToolButton* PrintBtn = nullptr;

private:
    TMain& main_;
    MainUnit::DuplicateSearch* search_ = nullptr;
    std::vector<QString> keys_;  // per grid row from 1
};
