/*
 * Lets the user tick the e-mail fields to import and has zMbox turn the mailbox into working
 * files. ImportMbox sets the output folder and the file name, then shows the dialog;
 * btnImportClick does the conversion and closes the dialog when it succeeds, so an accepted dialog
 * means that the files were made. A row's position in the list is the field's index, so the rows
 * must not be sorted or filtered.
 */
#include "forms/import/MboxFrm.h"

#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

TfrmMbox::TfrmMbox(QWidget* owner) : QDialog(owner) {
    setWindowTitle(QStringLiteral("Import Mbox"));
    setSizeGripEnabled(true);
    GroupBox2 = new QGroupBox(QStringLiteral("Select Fields"));
    chkVarList = new QListWidget;
    chkVarList->setObjectName(QStringLiteral("chkVarList"));
    for (int i = 0; i < MboxImport::kMboxFieldCount; ++i) {
        // Giving the list as parent appends the item to it, which puts field i at row i.
        auto* item = new QListWidgetItem(MboxImport::FieldDisplayName(i), chkVarList);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        item->setCheckState(Qt::Checked);
    }
    auto* groupBox = new QVBoxLayout(GroupBox2);
    groupBox->addWidget(chkVarList);
    menuFieldsRight = new QMenu(this);
    miCheckAll = menuFieldsRight->addAction(QStringLiteral("Check All"));
    miUncheckAll = menuFieldsRight->addAction(QStringLiteral("Uncheck All"));
    chkVarList->setContextMenuPolicy(Qt::CustomContextMenu);
    // The position arrives in the viewport's coordinates, so it is the viewport that maps it to
    // the screen.
    connect(chkVarList, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { menuFieldsRight->popup(chkVarList->viewport()->mapToGlobal(at)); });
    connect(miCheckAll, &QAction::triggered, this, [this] { tickAll(true); });
    connect(miUncheckAll, &QAction::triggered, this, [this] { tickAll(false); });
    // Connected after the list is filled, because setting the check states above would otherwise
    // call CheckButtons before btnImport exists.
    connect(chkVarList, &QListWidget::itemChanged, this, [this] { CheckButtons(); });

    btnImport = new QPushButton(QStringLiteral("Import"));
    btnImport->setObjectName(QStringLiteral("btnImport"));
    // Keeps Enter in the field list from starting the import.
    btnImport->setAutoDefault(false);
    connect(btnImport, &QPushButton::clicked, this, &TfrmMbox::btnImportClick);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnImport);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(GroupBox2);
    layout->addLayout(buttons);

    zMbox.OnProgress = [](const QString& caption, double percent) { KMisc::SetGaugeDlg(caption, percent, false); };
}

// Each item that changes calls CheckButtons through itemChanged. The last call settles the button
// even when no item changed.
void TfrmMbox::tickAll(bool ticked) {
    for (int i = 0; i < chkVarList->count(); ++i) chkVarList->item(i)->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
    CheckButtons();
}

// Import is available while at least one field is ticked, so the conversion is not started from
// the button with an empty field list.
void TfrmMbox::CheckButtons() {
    bool any = false;
    for (int i = 0; i < chkVarList->count(); ++i) any = any || chkVarList->item(i)->checkState() == Qt::Checked;
    btnImport->setEnabled(any);
}

bool TfrmMbox::ImportMbox(const QString& sMboxFileName, const QString& sPath) {
    // Set before exec, since the conversion runs from the Import button while the dialog is open.
    zMbox.OutputFolder = sPath.isEmpty() ? KMisc::TempPath : sPath;
    sFileName = sMboxFileName;
    CheckButtons();
    return exec() == QDialog::Accepted;
}

void TfrmMbox::btnImportClick() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Fields are passed as row numbers in text form: ticks on rows 0 and 3 give "0" and "3".
    QStringList indices;
    for (int i = 0; i < chkVarList->count(); ++i)
        if (chkVarList->item(i)->checkState() == Qt::Checked) indices << QString::number(i);
    // The same zMbox serves each attempt, so it is cleared before another try after a failure.
    zMbox.Clear();
    const bool made = zMbox.MboxToKVD(sFileName, indices);
    // The gauge and the cursor are reset before the result is looked at, so both outcomes leave
    // them restored.
    KMisc::SetGaugeDlg(QString(), 0, false);
    QApplication::restoreOverrideCursor();
    if (!made) {
        // The dialog stays open, so that the user can try again or close it.
        KMisc::ErrorMessage(zMbox.LastError());
        return;
    }
    // Unreadable or oversized messages do not make the import fail. The counts are shown in one
    // message, a line for each kind that occurred, and the dialog is then accepted.
    if (zMbox.UnreadableCount() > 0 || zMbox.SkippedCount() > 0) {
        QStringList notes;
        if (zMbox.UnreadableCount() > 0)
            notes << QStringLiteral("%1 message(s) could not be read; their fields are empty.").arg(zMbox.UnreadableCount());
        if (zMbox.SkippedCount() > 0)
            notes << QStringLiteral("%1 message(s) were too large and were not imported.").arg(zMbox.SkippedCount());
        KMisc::hvShowMessage(notes.join(u'\n'));
    }
    accept();
}
