#pragma once

#include <vector>

#include <QDialog>

#include "mainwindow/MenuModes.h"

class QCheckBox;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// The custom menu editor: the project's list of menu items that custom mode hides, and the
// advanced features the other windows hide at the custom level. Both travel with the project.
class TMenuEditDlg : public QDialog {
    Q_OBJECT
public:
    explicit TMenuEditDlg(QWidget* parent = nullptr);

    // Builds the tree from the project's options and reloads the four feature flags.
    void ReadMenuItems();
    // Writes "Short menu" and "Advanced options" and empties the tree.
    void OkBtnClick();

    QTreeWidget* menuTree() const { return menuTree_; }
    QCheckBox* isADC() const { return isADC_; }
    QCheckBox* isSaveQueries() const { return isSaveQueries_; }
    QCheckBox* isCA() const { return isCA_; }
    QCheckBox* isHeatmap() const { return isHeatmap_; }
    QPushButton* okButton() const { return ok_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void MenuTreeItemChecked(QTreeWidgetItem* item);

    QTreeWidget* menuTree_;
    QCheckBox *isADC_, *isSaveQueries_, *isCA_, *isHeatmap_;
    QPushButton* ok_;
    bool filling_ = false;
};
