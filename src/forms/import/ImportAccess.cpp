/*
 * Offers the tables of an Access database, previews the chosen one and imports it as the case
 * table of a new project. The file name edit and the table list link the steps: listing and
 * preview each build their own short-lived database object from the file name, and the import is
 * given the same names. Filling the table list fires its change signal, so OpenMDB also loads the
 * first table's preview without calling for it. ProjectFileName is meant to be read once the
 * dialog has been accepted.
 */
#include "forms/import/ImportAccess.h"

#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "import/data/ImportAccess.h"
#include "platform/access/MdbDatabase.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

constexpr int kPreviewRows = 100;

}  // namespace

TImportAccessDlg::TImportAccessDlg(QWidget* owner) : QDialog(owner) {
    setWindowTitle(QStringLiteral("Import MS Access"));
    FileNameEdit = new QLineEdit;
    BrowseBtn = new QPushButton(QStringLiteral("..."));
    TableNames = new QComboBox;
    FieldList = new QListWidget;
    Grid = new QTableWidget;
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    PreviewBtn = new QPushButton(QStringLiteral("« Preview"));
    CreateBtn = new QPushButton(QStringLiteral("Import"));
    CancelBtn = new QPushButton(QStringLiteral("Cancel"));
    CreateBtn->setEnabled(false);

    auto* file = new QHBoxLayout;
    file->addWidget(FileNameEdit, 1);
    file->addWidget(BrowseBtn);
    auto* table = new QHBoxLayout;
    table->addWidget(new QLabel(QStringLiteral("Table:")));
    table->addWidget(TableNames, 1);
    auto* middle = new QHBoxLayout;
    middle->addWidget(FieldList);
    middle->addWidget(Grid, 3);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(PreviewBtn);
    buttons->addStretch();
    buttons->addWidget(CreateBtn);
    buttons->addWidget(CancelBtn);
    auto* box = new QVBoxLayout(this);
    box->addLayout(file);
    box->addLayout(table);
    box->addLayout(middle, 1);
    box->addLayout(buttons);

    connect(BrowseBtn, &QPushButton::clicked, this, [this] {
        const QString chosen = QFileDialog::getOpenFileName(this, QString(), QFileInfo(FileNameEdit->text()).path(),
                                                            QStringLiteral("MS Access (*.mdb *.accdb)"));
        if (chosen.isEmpty()) return;
        FileNameEdit->setText(chosen);
        OpenMDB();
    });
    connect(TableNames, &QComboBox::currentIndexChanged, this, [this] { TableNamesChange(); });
    connect(CreateBtn, &QPushButton::clicked, this, &TImportAccessDlg::CreateBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(PreviewBtn, &QPushButton::clicked, this, &TImportAccessDlg::PreviewBtnClick);
}

bool TImportAccessDlg::OpenMDB() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QStringList tables;
    QString error;
    try {
        kv::access::MdbDatabase db(FileNameEdit->text());
        tables = ImportAccess::OfferedTables(db.tableNames());
    } catch (const kv::access::EAccessError& e) {
        // The text is kept rather than shown here, so that the wait cursor is gone and the list
        // already emptied when the user reads it.
        error = e.message();
    }
    QApplication::restoreOverrideCursor();
    // Clearing a filled list moves its index to -1, and adding names to an empty one selects the
    // first; each change runs TableNamesChange, which empties the preview and then loads it.
    TableNames->clear();
    TableNames->addItems(tables);
    if (!error.isEmpty()) KMisc::hvShowMessage(error);
    CreateBtn->setEnabled(TableNames->currentIndex() >= 0);
    return error.isEmpty();
}

void TImportAccessDlg::TableNamesChange() {
    Grid->clear();
    // clear() keeps the grid's size, so the size is set back to the two heading rows; otherwise a
    // longer table shown before would leave blank rows behind.
    Grid->setRowCount(2);
    Grid->setColumnCount(2);
    FieldList->clear();
    CreateBtn->setEnabled(TableNames->currentIndex() >= 0);
    if (TableNames->currentIndex() < 0) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        kv::access::MdbDatabase db(FileNameEdit->text());
        const QString table = TableNames->currentText();
        const std::vector<kv::access::FieldInfo> fields = db.fields(table);
        // The extra column on the left holds the row numbers, which is why field c goes to grid
        // column c + 1.
        Grid->setColumnCount(int(fields.size()) + 1);
        for (int c = 0; c < int(fields.size()); ++c) {
            FieldList->addItem(fields[size_t(c)].name);
            Grid->setItem(0, c + 1, new QTableWidgetItem(fields[size_t(c)].name));
            Grid->setItem(1, c + 1, new QTableWidgetItem(QString::number(fields[size_t(c)].type)));
        }
        int row = 2;
        db.readRows(table, kPreviewRows, [&](const QStringList& values) {
            Grid->setRowCount(row + 1);
            // Rows 0 and 1 hold names and type codes, so data starts at grid row 2, numbered 1;
            // the hundredth data row sits at grid row 101.
            Grid->setItem(row, 0, new QTableWidgetItem(QString::number(row - 1)));
            for (int c = 0; c < values.size(); ++c) Grid->setItem(row, c + 1, new QTableWidgetItem(values[c]));
            ++row;
            return true;
        });
    } catch (const kv::access::EAccessError& e) {
        QApplication::restoreOverrideCursor();
        KMisc::hvShowMessage(e.message());
        return;
    }
    QApplication::restoreOverrideCursor();
}

void TImportAccessDlg::PreviewBtnClick() {
    const bool open = !Grid->isVisible();
    // Only visibility changes: TableNamesChange fills the grid even while it is hidden, so nothing
    // has to be read again here.
    Grid->setVisible(open);
    PreviewBtn->setText(open ? QStringLiteral("« Preview") : QStringLiteral("Preview »"));
    adjustSize();
}

void TImportAccessDlg::CreateBtnClick() {
    if (TableNames->currentIndex() < 0) return;
    // Without an installed callback the name is empty, which counts as a cancel.
    const QString chosen = AskProjectName ? AskProjectName() : QString();
    if (chosen.isEmpty()) return;
    const QFileInfo fi(chosen);
    // Only the last suffix is replaced: "/work/study.v2.txt" becomes "/work/study.v2.hprj", and a
    // name already ending in ".hprj" stays the same.
    ProjectFileName = fi.path() + u'/' + fi.completeBaseName() + QStringLiteral(".hprj");
    const QString base = BaseName.isEmpty() ? QDir(KMisc::TempPath2).filePath(QStringLiteral("KVDProj")) : BaseName;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool ok = ImportAccess::ImportAccessTable(FileNameEdit->text(), TableNames->currentText(), base);
    QApplication::restoreOverrideCursor();
    // A failed import leaves the dialog open with the same file and table chosen.
    if (ok) accept();
}
