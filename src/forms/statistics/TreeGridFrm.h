#pragma once

// The tree view of a per-code table: the code tree pruned to the codes that have a row, the
// table's columns beside them. One instance for the run, docked into the "Tree" page of
// whichever analysis window uses it.

#include <QStringList>
#include <QVector>
#include <QWidget>

class QTreeWidget;
class QTreeWidgetItem;

namespace codebook {
class CodeItem;
}

class TTreeGridDlg : public QWidget {
    Q_OBJECT
public:
    explicit TTreeGridDlg(QWidget* parent = nullptr);

    // Docks into page for owner (1 coding frequency, 2 coding by variable, 3 AI crosstab);
    // nothing when already docked there.
    void Attach(int owner, QWidget* page);
    void Detach();
    int Owner() const { return owner_; }

    // Fills the tree from a table (row 0 headers, keyColumn the code names); false, and the tree
    // as it was, for a table of more than 1000 columns.
    bool CreateTreeGrid(const codebook::CodeItem* root, const QVector<QStringList>& grid, int firstDataColumn,
                        int keyColumn);
    // The table rows the tree selects: the checked items while check boxes show, otherwise the
    // current item. Index 0 is the header row.
    QVector<bool> SelectLines(const QVector<QStringList>& grid, int keyColumn) const;
    void ShowCheckBoxes(bool show);
    bool CheckBoxesShown() const { return checkBoxes_; }

    QTreeWidget* ElTree = nullptr;

private:
    void itemChanged(QTreeWidgetItem* item, int column);

    int owner_ = 0;
    bool checkBoxes_ = false;
    bool cascading_ = false;
};
