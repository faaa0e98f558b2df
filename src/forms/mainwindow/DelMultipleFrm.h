#pragma once

#include <QDialog>

#include <vector>

#include "mainwindow/CaseList.h"

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// "Delete Cases": the cases as the main window lists them (a tree with its groups, or a flat
// list), each with a check box; the main window's command deletes the checked ones.
class TDelMultipleDlg : public QDialog {
    Q_OBJECT
public:
    explicit TDelMultipleDlg(QWidget* parent = nullptr);

    // Fills the tree from the main window's case nodes; the case of preselect is checked.
    void setCases(const std::vector<MainUnit::CaseNode>& nodes, quint32 preselect);
    // The record numbers of the checked cases, in tree order.
    std::vector<quint32> checkedRecords() const;
    int checkedCount() const;

    QTreeWidget* RecordList;
    QPushButton* OkBtn;
    QPushButton* CancelBtn;

    void SelectAll(bool checked);

private:
    void ItemChanged(QTreeWidgetItem* item);
    void UpdateCaption();
    bool updating_ = false;
};
