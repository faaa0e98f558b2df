/*
 * Shows the levels of an XML file as a tree, turns the level the user clicks into a table, and
 * writes the chosen columns to a tab file. data_ reads the file and holds the current table, and
 * the three views are filled from it: prepare fills XMLTree, a click there fills AGrid and
 * VarList, and the ticks in VarList hide or show grid columns. A row of VarList, a column of AGrid
 * and an entry of data_.titles() with the same index belong together, so their order must not
 * change. filling_ marks changes made by code, which VarListClickCheck then ignores.
 */
#include "forms/import/ImportXMLFrm.h"

#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <vector>

TImportXMLDlg::TImportXMLDlg(QWidget* owner) : QDialog(owner) {
    setWindowTitle(QStringLiteral("Importation of XML data"));
    setSizeGripEnabled(true);
    XMLTree = new QTreeWidget;
    XMLTree->setHeaderHidden(true);
    AGrid = new QTableWidget;
    AGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    VarList = new QListWidget;
    Okbtn = new QPushButton(QStringLiteral("OK"));
    CancelBtn = new QPushButton(QStringLiteral("Cancel"));

    auto* left = new QWidget;
    auto* leftBox = new QVBoxLayout(left);
    leftBox->setContentsMargins(0, 0, 0, 0);
    leftBox->addWidget(new QLabel(QStringLiteral("Select last level to import:")));
    leftBox->addWidget(XMLTree);
    leftBox->addWidget(new QLabel(QStringLiteral("Variables to import:")));
    leftBox->addWidget(VarList);
    auto* right = new QWidget;
    auto* rightBox = new QVBoxLayout(right);
    rightBox->setContentsMargins(0, 0, 0, 0);
    rightBox->addWidget(new QLabel(QStringLiteral("Data to be Imported:")));
    rightBox->addWidget(AGrid);
    auto* split = new QSplitter;
    split->addWidget(left);
    split->addWidget(right);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Okbtn);
    buttons->addWidget(CancelBtn);
    auto* box = new QVBoxLayout(this);
    box->addWidget(split);
    box->addLayout(buttons);
    resize(900, 600);

    connect(XMLTree, &QTreeWidget::itemClicked, this, [this] { XMLTreeClick(); });
    connect(VarList, &QListWidget::itemChanged, this, &TImportXMLDlg::VarListClickCheck);
    connect(Okbtn, &QPushButton::clicked, this, &TImportXMLDlg::OkbtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    CheckButtons();
}

void TImportXMLDlg::ClearAllData() {
    filling_ = true;
    XMLTree->clear();
    VarList->clear();
    AGrid->clear();
    // Leaves a blank grid to look at. Its two rows would satisfy the row test in CheckButtons, but
    // the empty VarList keeps OK off until a level is clicked.
    AGrid->setColumnCount(1);
    AGrid->setRowCount(2);
    filling_ = false;
}

bool TImportXMLDlg::prepare(const QString& fileName) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ClearAllData();
    QString error;
    const bool ok = data_.loadFile(fileName, error);
    if (ok) {
        std::vector<QTreeWidgetItem*> items;
        for (const TXmlDataImport::NodeData& level : data_.levels()) {
            // A parent is found by its index among the items made so far, so it has to come before
            // its children. Parent levels -1, 0, 0, 1 give one root with two children, and the
            // fourth item below the first child. An index that is negative or not yet made gives a
            // top-level item.
            QTreeWidgetItem* parent =
                level.parentLevel >= 0 && size_t(level.parentLevel) < items.size() ? items[size_t(level.parentLevel)] : nullptr;
            auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(XMLTree);
            item->setText(0, level.caption);
            // Taken before push_back, the size is this level's own index, which XMLTreeClick later
            // passes to getCurrentData.
            item->setData(0, Qt::UserRole, int(items.size()));
            items.push_back(item);
        }
        XMLTree->expandAll();
        if (XMLTree->topLevelItemCount() > 0) XMLTree->scrollToItem(XMLTree->topLevelItem(0));
        QString caption = windowTitle();
        // Drops the file name of an earlier load, so that a second file replaces it: "Importation
        // of XML data - a.xml" becomes "Importation of XML data - b.xml".
        const qsizetype dash = caption.indexOf(QStringLiteral(" - "));
        if (dash >= 0) caption = caption.left(dash);
        setWindowTitle(caption + QStringLiteral(" - ") + QFileInfo(fileName).fileName());
    }
    QApplication::restoreOverrideCursor();
    // Shown only after the wait cursor is gone. The tree and lists were cleared before loading, so
    // a failed read leaves them empty and OK off.
    if (!ok) KMisc::hvShowMessage(error);
    CheckButtons();
    return ok;
}

bool TImportXMLDlg::loadXML(const QString& fileName) {
    if (!prepare(fileName)) return false;
    return exec() == QDialog::Accepted;
}

void TImportXMLDlg::XMLTreeClick() {
    QTreeWidgetItem* item = XMLTree->currentItem();
    if (!item) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Has to come first: showTable and the list below both read the titles and rows of the level
    // made current here.
    data_.getCurrentData(item->data(0, Qt::UserRole).toInt());
    showTable();
    // Setting flags and ticks sends itemChanged for each item, which would hide columns and count
    // ticks while the list is still incomplete.
    filling_ = true;
    VarList->clear();
    const std::vector<bool> checks = data_.getCheckboxesColumns();
    for (qsizetype c = 0; c < data_.titles().size(); ++c) {
        auto* v = new QListWidgetItem(data_.titles()[c], VarList);
        v->setFlags(v->flags() | Qt::ItemIsUserCheckable);
        v->setCheckState(checks[size_t(c)] ? Qt::Checked : Qt::Unchecked);
    }
    filling_ = false;
    // Catches up on what was held back: hides the unticked columns and sets OK. With no item
    // passed, nothing is ticked again, so a level without ticks leaves OK off.
    VarListClickCheck(nullptr);
    QApplication::restoreOverrideCursor();
}

void TImportXMLDlg::showTable() {
    const QStringList& titles = data_.titles();
    // Every row must hold at least as many cells as there are titles, as the loop below reads them
    // by column index.
    const auto& rows = data_.rows();
    AGrid->clear();
    AGrid->setColumnCount(int(titles.size()));
    AGrid->setRowCount(int(rows.size()));
    AGrid->setHorizontalHeaderLabels(titles);
    for (int r = 0; r < int(rows.size()); ++r)
        for (int c = 0; c < int(titles.size()); ++c) AGrid->setItem(r, c, new QTableWidgetItem(rows[size_t(r)][c]));
    // Sized from a sample of the rows, as a long table would take long to measure.
    for (int c = 0; c < AGrid->columnCount(); ++c) {
        AGrid->resizeColumnToContents(c);
        // Caps the width at 400 so that one long text does not push the other columns out of view:
        // 650 becomes 400, while 120 stays.
        AGrid->setColumnWidth(c, std::min(AGrid->columnWidth(c), 400));
    }
}

void TImportXMLDlg::VarListClickCheck(QListWidgetItem* item) {
    if (filling_) return;
    int checked = 0;
    for (int i = 0; i < VarList->count(); ++i)
        if (VarList->item(i)->checkState() == Qt::Checked) ++checked;
    // At least one variable stays checked.
    if (checked == 0 && item && item->checkState() == Qt::Unchecked) {
        // Ticking the item again sends itemChanged and enters this method a second time; the flag
        // makes that inner call return at once. Unticking the last of three variables thus leaves
        // it ticked and its column visible.
        filling_ = true;
        item->setCheckState(Qt::Checked);
        filling_ = false;
        checked = 1;
    }
    // Hiding keeps the column's index, so list rows and grid columns still match when it is shown
    // again.
    for (int i = 0; i < VarList->count() && i < AGrid->columnCount(); ++i)
        AGrid->setColumnHidden(i, VarList->item(i)->checkState() != Qt::Checked);
    CheckButtons();
}

void TImportXMLDlg::CheckButtons() {
    int checked = 0;
    for (int i = 0; i < VarList->count(); ++i)
        if (VarList->item(i)->checkState() == Qt::Checked) ++checked;
    // Both tests are needed: a level may have titles but no rows, or rows with no variable chosen.
    Okbtn->setEnabled(AGrid->rowCount() >= 1 && checked >= 1);
}

void TImportXMLDlg::OkbtnClick() {
    std::vector<bool> checks;
    // One flag for each list row, in the order of the titles, so writeTab can match flags to
    // columns by index.
    for (int i = 0; i < VarList->count(); ++i) checks.push_back(VarList->item(i)->checkState() == Qt::Checked);
    const QString file = tabFileName.isEmpty() ? QDir(KMisc::TempPath).filePath(QStringLiteral("KVDImport.tab")) : tabFileName;
    QString error;
    // A failed write keeps the dialog open, so loadXML returns true only when the tab file exists.
    if (!data_.writeTab(file, checks, error)) {
        KMisc::hvShowMessage(error);
        return;
    }
    accept();
}
