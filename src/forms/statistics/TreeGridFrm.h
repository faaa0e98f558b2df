#pragma once

// The tree view of a per-code table: the code tree pruned to the codes that have a row, the
// table's columns beside them. One instance for the run, docked into the "Tree" page of
// whichever analysis window uses it.

#include <QImage>
#include <QPixmap>
#include <QStringList>
#include <QVector>
#include <QWidget>

#include <functional>

class QPainter;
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

    // The tree as a picture, for printing, saving and the report: every item, also those of
    // collapsed categories, with the columns beside them, whatever part of the tree is scrolled
    // into view.
    QImage CreateImage() const;
    QPixmap Picture() const;
    // The picture on the clipboard, as a bitmap, or as a scalable (SVG) drawing in the place of
    // the metafile.
    void SaveToBitmap() const;
    void SaveToMetafile() const;
    // Prints the picture on the printer the user picks.
    void Print();
    // Saves the picture in the file the user names (.png, .jpg or .bmp by its extension);
    // false when nothing was written (the user was told why, unless they cancelled).
    bool SaveToDisk();
    // The file for SaveToDisk and the printing of Print; tests put their own in place.
    std::function<QString()> askPictureFile;
    std::function<void(const QPixmap&)> printPicture;

    static constexpr int kRowHeight = 18;
    static constexpr int kHeaderHeight = 20;

private:
    void itemChanged(QTreeWidgetItem* item, int column);
    QSize imageSize() const;
    void paintImage(QPainter& p) const;

    int owner_ = 0;
    bool checkBoxes_ = false;
    bool cascading_ = false;
};
