#pragma once

// The subcategory picker ("Create Subcategory"): the categories under a "<ROOT>" entry, fully
// expanded; entries too deep for another level are disabled. Choosing one sets SubCatPath.

#include <QDialog>
#include <QString>

class QTreeWidget;
class QTreeWidgetItem;

namespace codebook {
class CodeTreeModel;
}

class TSubCatDlg : public QDialog {
    Q_OBJECT
public:
    TSubCatDlg(const codebook::CodeTreeModel& tree, int maxLevels, QWidget* parent = nullptr);
    QTreeWidget* CatTree() const { return tree_; }
    // Chooses an entry as a click does; false for a disabled one.
    bool Choose(QTreeWidgetItem* item);

    // The chosen path followed by "\", empty for the root.
    static QString SubCatPath;

private:
    QTreeWidget* tree_ = nullptr;
};
