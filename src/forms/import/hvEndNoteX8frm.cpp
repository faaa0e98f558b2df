/*
 * Takes in a reference library for a new project: finds or unpacks its data folder, reads its
 * database and writes the working case table. ImportEndNoteX leads and passes a library in the
 * older layout to TEndNoteImportDlg. For the newer layout it fills both lists from library_, and
 * btnOKClick turns the ticks into a Choice and the fields' Visible flags before WriteTable runs.
 * The writing happens while the dialog is still open, so accept means that it succeeded. library_
 * and dataFolder_ carry the state from the reading to the OK click.
 */
#include "forms/import/hvEndNoteX8frm.h"

#include "core/KMiscContainers.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/KMiscOptions.h"
#include "forms/import/hvEndNoteFrm.h"
#include "import/documents/DocumentConversion.h"
#include "import/references/EndNoteTables.h"
#include "mainwindow/ProjectFiles.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

using namespace hvEndNoteX8frm;

namespace {


// Restores the cursor when its scope ends. The unnamed namespace keeps it apart from the struct of
// the same name behind TEndNoteImportDlg.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

// Passing list to the constructor appends the item and makes the list its owner. The calls after
// that can send itemChanged, so the caller blocks the list's signals first. data is an index into
// the library's fields or groups, or -1 for all references.
QListWidgetItem* addItem(QListWidget* list, const QString& text, int data) {
    auto* item = new QListWidgetItem(text, list);
    item->setData(Qt::UserRole, data);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
    return item;
}

}  // namespace

TEndNoteX8Dlg::TEndNoteX8Dlg(QWidget* owner) : QDialog(owner) {
    setWindowTitle(QStringLiteral("Select the variables"));
    setObjectName(QStringLiteral("EndNoteX8Dlg"));
    gbVariables = new QGroupBox(QStringLiteral("Select variables to import:"), this);
    chkListField = new QListWidget(gbVariables);
    chkListField->setObjectName(QStringLiteral("chkListField"));
    (new QVBoxLayout(gbVariables))->addWidget(chkListField);
    gbGroups = new QGroupBox(QStringLiteral("Groups"), this);
    tvGroups = new QListWidget(gbGroups);
    tvGroups->setObjectName(QStringLiteral("tvGroups"));
    (new QVBoxLayout(gbGroups))->addWidget(tvGroups);
    const hvEndNoteFrm::LibraryOptions parts = hvEndNoteFrm::BuildLibraryDialog(this, gbVariables, gbGroups);
    gbOptions = parts.gbOptions;
    chkPDF = parts.chkPDF;
    chkRemoveImage = parts.chkRemoveImage;
    chkOnDisk = parts.chkOnDisk;
    FastPDF = parts.FastPDF;
    btnOK = parts.btnOK;
    btnCancel = parts.btnCancel;

    for (auto [list, check, uncheck] : {std::tuple{chkListField, "Check All", "Uncheck All"},
                                        std::tuple{tvGroups, "Check all groups", "Uncheck all groups"}}) {
        list->setContextMenuPolicy(Qt::ActionsContextMenu);
        auto* on = new QAction(QString::fromLatin1(check), list);
        auto* off = new QAction(QString::fromLatin1(uncheck), list);
        // A plain copy of the pointer, because a lambda could not capture a structured binding
        // before C++20.
        QListWidget* target = list;
        connect(on, &QAction::triggered, this, [this, target] { tick(target, true); });
        connect(off, &QAction::triggered, this, [this, target] { tick(target, false); });
        list->addAction(on);
        list->addAction(off);
        connect(list, &QListWidget::itemChanged, this, [this] { RefreshButtons(); });
    }
    connect(chkPDF, &QCheckBox::clicked, this, [this] { RefreshButtons(); });
    connect(btnOK, &QPushButton::clicked, this, &TEndNoteX8Dlg::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Not a member of this class, so it is set for each new dialog. What it holds after the
    // writing goes to CreateLPJIfNotExists.
    DefaultCaseDesc = QStringLiteral("Case #{CASENUM}");
}

bool TEndNoteX8Dlg::ImportEndNoteX(const QString& libraryFile) {
    // btnOKClick works out this folder again and must follow the same rule, or it would not work
    // where the .tab files were read.
    QString work = WorkFolder.isEmpty() ? KMisc::TempPath2 : WorkFolder;
    if (!work.endsWith(u'/')) work += u'/';
    const QFileInfo library(libraryFile);
    QString database;
    if (!library.fileName().toLower().contains(QStringLiteral(".enlx"))) {
        // The data folder lies beside the library and shares its name up to the last dot:
        // "My.refs.enl" leads to "My.refs.Data/".
        dataFolder_ = hvEndNoteFrm::FindPathNoCase(library.absolutePath(), library.completeBaseName() + QStringLiteral(".Data")) + u'/';
    } else {
        // A folder of its own, emptied first: extraction keeps files that are already there, and
        // those of an earlier library must not be taken for this one's.
        dataFolder_ = work + QStringLiteral("EndNoteLibrary/");
        QDir(dataFolder_).removeRecursively();
        try {
            KMisc::ExtractZipFile(library.absoluteFilePath(), dataFolder_, QString(), QStringLiteral("*.*"));
        } catch (const std::exception& e) {
            KMisc::hvShowMessage(QString::fromUtf8(e.what()));
            return false;
        }
    }
    // sdb/sdb.eni marks the newer layout and rdb/refs.myd the older one, and the newer is tried
    // first. A library with neither is refused with a message.
    database = hvEndNoteFrm::FindPathNoCase(dataFolder_, QStringLiteral("sdb/sdb.eni"));
    if (!QFileInfo(database).isFile()) {
        if (QFileInfo(hvEndNoteFrm::FindPathNoCase(dataFolder_, QStringLiteral("rdb/refs.myd"))).isFile()) {
            // Gets this dialog's parent, since this dialog itself is not shown on that path. The
            // older dialog reads, asks and writes by itself, so its answer is returned as it is.
            TEndNoteImportDlg older(parentWidget());
            return older.ImportEndNote(libraryFile, work);
        }
        KMisc::hvShowMessage(QStringLiteral("Cannot read this EndNote file!"));
        return false;
    }
    {
        WaitCursor wait;
        QStringList errors;
        // Has to come before the three reads, which take their .tab files from the folder given
        // here. Errors are shown one by one and do not stop the reading.
        library_.Dump(database, work, &errors);
        for (const QString& e : errors) KMisc::hvShowMessage(e);
        const std::vector<int> offered = library_.ReadReferences(work + QStringLiteral("refs.tab"));
        library_.ReadGroups(work + QStringLiteral("groups.tab"));
        library_.ReadFiles(work + QStringLiteral("files.tab"));
        // Filling the lists would otherwise run RefreshButtons for one row after another. Both
        // blockers end with this block, before the dialog opens.
        const QSignalBlocker quietFields(chkListField);
        const QSignalBlocker quietGroups(tvGroups);
        chkListField->clear();
        // offered holds field indexes, so the row keeps its index: row 0 need not be field 0.
        for (int i : offered) addItem(chkListField, library_.Fields()[size_t(i)].Name, i);
        tvGroups->clear();
        // -1 can't be a group index, so btnOKClick tells this row from the groups, which count
        // from 0.
        addItem(tvGroups, QStringLiteral("All references (%1)").arg(library_.ReferenceCount()), -1);
        for (size_t g = 0; g < library_.Groups().size(); ++g)
            addItem(tvGroups, library_.Groups()[g].Name + QStringLiteral(" (%1)").arg(library_.Groups()[g].Count), int(g));
    }
    // Needs the filled field list, as it ticks rows by their names. Groups are not remembered and
    // start unticked, so OK stays disabled until the user picks one.
    LoadOptions();
    RefreshButtons();
    const bool made = exec() == QDialog::Accepted;
    // Runs after Cancel as well, unlike in TEndNoteImportDlg, which saves only after OK.
    SaveOptions();
    return made;
}

void TEndNoteX8Dlg::LoadOptions() {
    hvEndNoteFrm::LoadLibraryOptions(chkListField, {gbOptions, chkPDF, chkRemoveImage, chkOnDisk, FastPDF, btnOK, btnCancel});
}

void TEndNoteX8Dlg::SaveOptions() {
    hvEndNoteFrm::SaveLibraryOptions(chkListField, {gbOptions, chkPDF, chkRemoveImage, chkOnDisk, FastPDF, btnOK, btnCancel});
}

// OK needs a tick in both lists, and the all references row counts for the second.
void TEndNoteX8Dlg::RefreshButtons() {
    auto any = [](const QListWidget* list) {
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->checkState() == Qt::Checked) return true;
        return false;
    };
    btnOK->setEnabled(any(chkListField) && any(tvGroups));
    chkRemoveImage->setEnabled(chkPDF->isChecked());
}

// Serves both lists; in the group list it ticks the all references row too. The buttons are
// refreshed once, after the signals are free again.
void TEndNoteX8Dlg::tick(QListWidget* list, bool on) {
    {
        const QSignalBlocker quiet(list);
        for (int i = 0; i < list->count(); ++i) list->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    }
    RefreshButtons();
}

void TEndNoteX8Dlg::btnOKClick() {
    ImportDocFrm::FastPDFImport = FastPDF->isChecked();
    TEndNoteX8Library::Choice choice;
    choice.importDocuments = chkPDF->isChecked();
    choice.removeImages = chkRemoveImage->isChecked();
    choice.allReferences = false;
    // The all references row and group rows can be ticked together, as nothing in this dialog
    // unticks one for the other. Both then reach WriteTable in choice.
    for (int i = 0; i < tvGroups->count(); ++i) {
        if (tvGroups->item(i)->checkState() != Qt::Checked) continue;
        const int g = tvGroups->item(i)->data(Qt::UserRole).toInt();
        if (g < 0)
            choice.allReferences = true;
        else
            choice.groups.push_back(g);
    }
    // Clears flags left by an earlier OK whose writing failed. The count runs from 1 through
    // kFieldCount itself, so entry 0 is not touched.
    for (int i = 1; i <= kFieldCount; ++i) library_.Fields()[size_t(i)].Visible = false;
    for (int i = 0; i < chkListField->count(); ++i)
        if (chkListField->item(i)->checkState() == Qt::Checked)
            library_.Fields()[size_t(chkListField->item(i)->data(Qt::UserRole).toInt())].Visible = true;
    QString work = WorkFolder.isEmpty() ? KMisc::TempPath2 : WorkFolder;
    if (!work.endsWith(u'/')) work += u'/';
    QString error;
    bool made;
    {
        WaitCursor wait;
        made = library_.WriteTable(work, dataFolder_, choice,
                                   [](double percent) { KMisc::SetGaugeDlg(QStringLiteral("Creating Korvadel project"), percent, false); },
                                   &error);
        // Clears the gauge on success and failure alike, before a message can appear.
        KMisc::SetGaugeDlg(QString(), 0, false);
    }
    // A table that could not be made is told and the dialog stays, so that nothing is taken for
    // a project.
    if (!made) {
        KMisc::hvShowMessage(error);
        return;
    }
    // The new project's cases are described by their author and year when both were chosen.
    MainUnit::CreateLPJIfNotExists(work + QStringLiteral("KVDProj.DBF"), DefaultCaseDesc);
    // Ends exec in ImportEndNoteX, which then saves the options and returns true.
    accept();
}
