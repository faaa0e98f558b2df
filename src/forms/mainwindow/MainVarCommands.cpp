// The main window's commands that add and delete cases and variables and put variables in a new
// order, with the Variables menu's Transform rules and the pop-up menus of the variables grid and
// the case list. The work itself is done by the variable commands of the main-window logic.

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QTableWidget>
#include <QTreeWidget>
#include <exception>

#include "core/CaseTableHost.h"
#include "core/DataM.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/KMiscOptions.h"
#include "core/KMiscValueLabels.h"
#include "core/KMiscVariables.h"
#include "core/fastdb.h"
#include "document/ImageStore.h"
#include "forms/import/NewFileFrm.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/mainwindow/DelMultipleFrm.h"
#include "forms/core/KMiscForms.h"
#include "forms/mainwindow/DelVarFrm.h"
#include "forms/mainwindow/DuplicateListFrm.h"
#include "forms/mainwindow/FindDuplicatesFrm.h"
#include "forms/mainwindow/GridViewFrm.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/mainwindow/NewDocVarFrm.h"
#include "forms/mainwindow/NewRecordFrm.h"
#include "import/documents/DocumentConversion.h"
#include "platform/richtext/RichText.h"
#include "forms/mainwindow/SpreadSheetFrm.h"
#include "forms/mainwindow/VarPropertiesFrm.h"
#include "forms/mainwindow/Varorder.h"
#include "mainwindow/MainRights.h"
#include "mainwindow/ProjectLifecycle.h"
#include "mainwindow/VariableCommands.h"
#include "mainwindow/VariablesGrid.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"

using namespace MainUnit;

namespace {

// Tells the user why a command stopped; the tables were left as they were.
void reportFailure(const std::exception& e) {
    // The exception's text goes to the user as it stands, decoded as UTF-8, so code that throws
    // into these commands has to word its message for a user.
    KMisc::hvShowMessage(QString::fromUtf8(e.what()));
}

// What the Transform submenus offer depends on the variable of the grid's current row.
TransformInput transformInputOf(TAdsTable* table, const QString& name, bool popup) {
    // A null or closed table, or a name without a field, leaves f null. The result then carries
    // just the name, the pop-up flag and the user's right, and its other members keep their
    // defaults.
    TField* f = table && table->Active() ? table->FindField(name) : nullptr;
    TransformInput in;
    in.name = name;
    in.popup = popup;
    in.mayModifyVariables = HasRight(KMisc::UserRights, kRightModifyVariables);
    if (f) {
        // The type is read first, so if a later lookup throws, the type stays set and the flags
        // not yet reached keep their defaults. The exception must not leave here, because this
        // runs while a menu is opening.
        try {
            in.type = f->DataType();
            const int varNo = KMisc::GetVarNo(name);
            in.hasLabels = KMisc::AnyLabel(varNo);
            // The variable number is tested before the cast: a negative number turned into size_t
            // would become a huge index into NVar.
            in.readOnly = varNo >= 0 && KMisc::NVar[size_t(varNo)]->ReadOnly;
            // IsDocVar is asked for blob fields alone; for other types the first test already
            // settles it.
            in.documentVariable = in.type == ftBlob && fastdb::IsDocVar(*table, name);
            // The field's value in the current case is taken as a file name and looked up with the
            // project file's folder as the base. The answer can therefore differ from case to case
            // for the same variable.
            in.documentFound =
                (in.type == ftString || in.type == ftWideString) &&
                DocumentFound(f->AsString(), QFileInfo(KMisc::ProjectFile).absolutePath());
        } catch (const std::exception&) {
            // The menu is prepared with what could be read.
        }
    }
    return in;
}

// The pop-up's Transform items: each runs its Variables-menu twin, except the two that read a
// nominal variable's labels, which exist in the pop-up only (their tags 100 and 101). A caption
// given beside a twin is the pop-up's own wording of the twin's command.
struct PopupTransformItem {
    // Object name of the pop-up's own action. The same string is looked up in the set that
    // TransformMenuFor returns, so an item whose name is not in that set stays hidden.
    const char* name;
    // Object name of the main-menu action to trigger. An empty string, not a null pointer, marks
    // an item without a twin, since the code tests the first character.
    const char* twin;
    const char* caption;  // for the items without a twin
    // Passed to StringDate1Click for items without a twin; for the others it is not used.
    int tag;
};
// The rows are added to the submenu in this order. In a caption "&&" shows as one ampersand,
// because Qt reads a single one as the mark of a shortcut letter.
const PopupTransformItem kPopupTransformItems[] = {
    {"IntoNominal", "asNominal", "", 0},           {"intoDocument", "asDocument", "", 0},
    {"StringNumeric1", "StringNumeric2", "", 0},   {"StringDate2", "StringDate1", "", 0},
    {"StringDateTime2", "StringDateTime1", "", 0}, {"intoInteger", "asInteger", "", 0},
    {"intoString2", "asString2", "", 0},           {"IntoNominal2", "AsNominal2", "", 0},
    {"intoFloat", "asFloat", "", 0},               {"intoString3", "AsString3", "", 0},
    {"IntoNominal3", "AsNominal3", "", 0},         {"intoString", "asString", "", 0},
    {"NominalDate1", "", "Nominal -> Date", 100},  {"NominalDateTime1", "", "Nominal -> Date && Time", 101},
    {"DateString1", "DateString2", "", 0},         {"DateNominal1", "DateNominal2", "", 0},
    {"DocumentToString2", "DocumentToString", "", 0}, {"FilenameDocuments1", "FilenameDocument1", "", 0},
    {"Binning1", "Binning2", "", 0},               {"TransformDate1", "TransformDate2", "", 0},
    {"ComputeNumber1", "ComputeNumber2", "Numerical Compute...", 0},
};

}  // namespace

// Meant to run once, after the main menu and the case pane exist: it reads the texts of menu
// actions and the widgets of cases_. A second run would build second pop-ups and connect the
// commands twice.
void TMain::connectVariableCommands() {
    onCommand(menuItem(QStringLiteral("Add1")), &TMain::Add1Click);
    onCommand(menuItem(QStringLiteral("Deletemultiple1")), &TMain::Deletemultiple1Click);
    onCommand(menuItem(QStringLiteral("Add2")), &TMain::Add2Click);
    onCommand(menuItem(QStringLiteral("FindDuplicatesCmd")), &TMain::FindDuplicatesCmdClick);
    onCommand(menuItem(QStringLiteral("Delete2")), &TMain::DeleteVariableClick);
    onCommand(menuItem(QStringLiteral("Editlabels1")), &TMain::Editlabels1Click);
    onCommand(menuItem(QStringLiteral("Spreadsheet1")), &TMain::Spreadsheet1Click);
    // The menu is prepared each time it opens, so its items follow the variable, project and
    // rights of that moment and nothing has to update them in between.
    connect(menu(QStringLiteral("VariableMenu")), &QMenu::aboutToShow, this, &TMain::VariableMenuClick);
    onCommand(menuItem(QStringLiteral("FilenameDocument1")), &TMain::FilenameDocument1Click);
    onCommand(menuItem(QStringLiteral("Reorder1")), &TMain::Reorder1Click);
    onCommand(menuItem(QStringLiteral("Classify1")), &TMain::Classify1Click);

    // The case list's pop-up.
    recordPopup_ = new QMenu(this);
    recordPopup_->setObjectName(QStringLiteral("RecordPopupMenu"));
    QAction* addCase = recordPopup_->addAction(QStringLiteral("Add Case..."));
    addCase->setObjectName(QStringLiteral("Addrecord1"));
    QAction* deleteCases = recordPopup_->addAction(QStringLiteral("Delete Cases..."));
    deleteCases->setObjectName(QStringLiteral("Deletemultiple2"));
    onCommand(addCase, &TMain::Add1Click);
    onCommand(deleteCases, &TMain::Deletemultiple1Click);
    // Visibility is copied from the main-menu items at each opening, so hiding a command there
    // hides it here too. Enabling depends on an open project alone.
    connect(recordPopup_, &QMenu::aboutToShow, this, [this, addCase, deleteCases] {
        addCase->setVisible(menuItem(QStringLiteral("Add1"))->isVisible());
        addCase->setEnabled(project_->isOpen());
        deleteCases->setVisible(menuItem(QStringLiteral("Deletemultiple1"))->isVisible());
        deleteCases->setEnabled(project_->isOpen());
    });
    // One pop-up serves both lists. The casts give the two list widgets a common type for the
    // loop, and the custom policy is what makes Qt send the signal connected below.
    for (QWidget* list : {static_cast<QWidget*>(cases_->recordList()), static_cast<QWidget*>(cases_->flatList())}) {
        list->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(list, &QWidget::customContextMenuRequested, this,
                [this, list](const QPoint& at) { recordPopup_->popup(list->mapToGlobal(at)); });
    }

    // The variables grid's pop-up.
    varPopup_ = new QMenu(this);
    varPopup_->setObjectName(QStringLiteral("VarPopup"));
    QAction* addVar = varPopup_->addAction(QStringLiteral("Add Variables..."));
    addVar->setObjectName(QStringLiteral("AddVar"));
    QAction* deleteVar = varPopup_->addAction(QStringLiteral("Delete Variables..."));
    deleteVar->setObjectName(QStringLiteral("Deletevar"));
    QAction* reorder = varPopup_->addAction(QStringLiteral("Reorder..."));
    reorder->setObjectName(QStringLiteral("Reorder2"));
    varPopup_->addSeparator();
    QAction* properties = varPopup_->addAction(QStringLiteral("Edit Properties..."));
    properties->setObjectName(QStringLiteral("Editvalues1"));
    onCommand(addVar, &TMain::Add2Click);
    onCommand(deleteVar, &TMain::DeleteVariableClick);
    onCommand(reorder, &TMain::Reorder1Click);
    onCommand(properties, &TMain::Editlabels1Click);
    QMenu* transform = varPopup_->addMenu(QStringLiteral("Transform"));
    transform->setObjectName(QStringLiteral("TransformPopup"));
    for (const PopupTransformItem& i : kPopupTransformItems) {
        // The twin must already exist in the main menu, because its text is read here and its
        // trigger connected below.
        QAction* twin = *i.twin ? menuItem(QString::fromLatin1(i.twin)) : nullptr;
        // The twin's text is copied once, so a later change of its wording does not reach the
        // pop-up. ComputeNumber1 has both a twin and a caption: it shows "Numerical Compute..."
        // but runs ComputeNumber2.
        QAction* a = transform->addAction(twin && !*i.caption ? twin->text() : QString::fromLatin1(i.caption));
        a->setObjectName(QString::fromLatin1(i.name));
        const int tag = i.tag;
        // Triggering the twin runs whatever is connected to it, so the command is wired in one
        // place. The two nominal items have no twin and call StringDate1Click with 100 or 101.
        if (twin)
            connect(a, &QAction::triggered, twin, &QAction::trigger);
        else
            onCommand(a, [this, tag] { StringDate1Click(tag); });
    }
    // The items are shown or hidden when the submenu itself opens. The names are matched against
    // the pop-up's set, hence the true passed to transformInputOf.
    connect(transform, &QMenu::aboutToShow, this, [this, transform] {
        TAdsTable* table = CaseHost().Table1();
        const QString name = currentVariable();
        const TransformMenu m = TransformMenuFor(transformInputOf(table, name, true));
        transform->setTitle(m.caption);
        for (QAction* a : transform->actions()) a->setVisible(m.shown.count(a->objectName()) > 0);
    });
    // Whether Transform is enabled has to be settled as the parent menu opens: a disabled submenu
    // cannot be opened, so its own aboutToShow would come too late.
    connect(varPopup_, &QMenu::aboutToShow, this, [this, addVar, deleteVar, reorder, properties, transform] {
        {
            TAdsTable* table = CaseHost().Table1();
            const QString name = currentVariable();
            TField* f = table && table->Active() ? table->FindField(name) : nullptr;
            const TransformMenu m = TransformMenuFor(transformInputOf(table, name, true));
            transform->menuAction()->setEnabled(project_->isOpen() && f && m.enabled);
            transform->setTitle(m.caption);
        }
        properties->setVisible(menuItem(QStringLiteral("Editlabels1"))->isVisible());
        properties->setEnabled(project_->isOpen() && HasRight(KMisc::UserRights, kRightModifyVariables));
        // The pop-up's items take the visibility of their main-menu twins.
        addVar->setVisible(menuItem(QStringLiteral("Add2"))->isVisible());
        deleteVar->setVisible(menuItem(QStringLiteral("Delete2"))->isVisible());
        reorder->setVisible(menuItem(QStringLiteral("Reorder1"))->isVisible());
        // Deleting and reordering ask for the right to modify variables as well as an open
        // project; adding asks here for the open project alone.
        const bool may = project_->isOpen() && HasRight(KMisc::UserRights, kRightModifyVariables);
        addVar->setEnabled(project_->isOpen());
        deleteVar->setEnabled(may);
        reorder->setEnabled(may);
        // Pending edits are stored as the menu opens, before a command is picked from it.
        cases_->SaveModifications();
    });
    varPopup_->addSeparator();
    QAction* hidePanel = varPopup_->addAction(QStringLiteral("Hide Variable Panel"));
    hidePanel->setObjectName(QStringLiteral("Hidepanel1"));
    connect(hidePanel, &QAction::triggered, this, [this] { paneCommand(TPaneCommand::HideVariables); });
    QTableWidget* grid = cases_->dataGrid();
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    // The position counts from the viewport, which lies below the grid's header, so it is mapped
    // through the viewport and not through the grid.
    connect(grid, &QWidget::customContextMenuRequested, this,
            [this, grid](const QPoint& at) { varPopup_->popup(grid->viewport()->mapToGlobal(at)); });
}

// When execDialog is set it answers in place of the dialog's own loop, and its result is compared
// with QDialog::Accepted like that of exec. Dialogs opened directly with exec pass this hook by.
int TMain::runDialog(QDialog* dialog) {
    return execDialog ? execDialog(dialog) : dialog->exec();
}

// Without a keepLog function in the case pane the entry is dropped silently, so the commands need
// not test for a log.
void TMain::logVariableCommand(const QString& code, const QString& options, const QString& details, int category) {
    if (cases_->keepLog) cases_->keepLog(code, options, details, category);
}

// With no current row, or an empty cell in it, the first row stands in; an empty grid gives an
// empty name. Callers have to cope with a name that matches no field.
QString TMain::currentVariable() const {
    QTableWidget* grid = cases_->dataGrid();
    const int row = grid->currentRow();
    if (row < 0 || !grid->item(row, 0)) return grid->rowCount() > 0 && grid->item(0, 0) ? grid->item(0, 0)->text() : QString();
    return grid->item(row, 0)->text().trimmed();
}

void TMain::Add1Click() {
    TAdsTable* table = CaseHost().Table1();
    if (!project_->isOpen() || !table || !dm_) return;
    cases_->SaveModifications();
    // Switched on for the dialog and the new record, and off again near the end. A new early
    // return between the two calls would leave it attached.
    dm_->AttachBeforePost(*table, true);
    DataM::SuppressReloadByImport = false;
    TNewRecordDlg dlg(*table, GridVariableNames(*table), KMisc::TempPath, this);
    dlg.execDialog = execDialog;
    const bool ok = runDialog(&dlg) == QDialog::Accepted;
    // Cleared again after the dialog, so a value set while it was open does not last beyond this
    // command.
    DataM::SuppressReloadByImport = false;
    // Zero stands for no current case. If AddCase throws, this number is kept and the list returns
    // to the case shown before; on success the new record's number replaces it.
    quint32 record = table->Active() && !table->Eof() ? table->AdsGetRecordNum() : 0;
    if (ok) {
        // The variable commands know no window: they write to the log through this function, which
        // leads to the case pane's keepLog.
        const LogCommand log = [this](const QString& c, const QString& o, const QString& d, int cat) {
            logVariableCommand(c, o, d, cat);
        };
        TDataSet* images = dm_->MMTable;
        // The catch below takes standard exceptions, so the matching enable call is reached after
        // such a failure too.
        dm_->Table1DisableControls();
        try {
            const NewCaseResult r = AddCase(*table, dlg.entries(), KMisc::TempPath, dlg.images(),
                                            [images](const QString& file) {
                                                return images ? MMEditFrm::AppendMMFile(*images, file) : QString();
                                            },
                                            log);
            if (r.documentFailed) KMisc::hvShowMessage(QStringLiteral("Cannot retrieve memo"));
            record = r.record;
        } catch (const std::exception& e) {
            // A failure can leave the table inserting or editing. Cancel drops the half-filled
            // record and returns to browsing before the list below is reloaded.
            if (table->State() != dsBrowse) table->Cancel();
            reportFailure(e);
        }
        dm_->Table1EnableControls();
        // The texts of this case were stored; what is left of them belongs to no case.
        for (const NewCaseEntry& e : dlg.entries()) QFile::remove(NewCaseTextFile(KMisc::TempPath, e.variable));
        cases_->LoadRecordList(record);
        // The grid view is reloaded just while it is showing; otherwise there is nothing on screen
        // to renew.
        if (gridView_->GridViewMode()) gridView_->LoadGrid(true);
    }
    dm_->ClearWordIndex();
    dm_->AttachBeforePost(*table, false);
    cases_->ReadRecord();
}

void TMain::Add2Click() {
    TAdsTable* table = CaseHost().Table1();
    if (!project_->isOpen() || !table) return;
    cases_->SaveModifications();
    // Read before the form runs, so that StructureChanged can be given the case that was current
    // when the command started.
    const quint32 record = table->Active() && !table->Eof() ? table->AdsGetRecordNum() : 0;
    // The form adds to the open project; the new-project command sets the other mode itself.
    NewFile::CreationMode = false;
    TNewFileForm form(this);
    KMisc::CenterToMainFormMonitor(&form, true);
    const bool added = runDialog(&form) == QDialog::Accepted;
    if (!added) return;
    KMisc::ProjectModified = true;
    cases_->StructureChanged(record);
    enableSaveCommand();
}

void TMain::Deletemultiple1Click() {
    TAdsTable* table = CaseHost().Table1();
    if (!project_->isOpen() || !table || !dm_) return;
    cases_->SaveModifications();
    quint32 record = table->Active() && !table->Eof() ? table->AdsGetRecordNum() : 0;
    TDelMultipleDlg dlg(this);
    dlg.setCases(cases_->nodes(), record);
    if (runDialog(&dlg) == QDialog::Accepted) {
        const LogCommand log = [this](const QString& c, const QString& o, const QString& d, int cat) {
            logVariableCommand(c, o, d, cat);
        };
        try {
            // A failure is reported but does not end the command: the list is reloaded afterwards
            // in either case and shows what the table now holds.
            DeleteCases(*table, dlg.checkedRecords(), log);
        } catch (const std::exception& e) {
            reportFailure(e);
        }
        // A remembered number beyond the count is given up. With record 12 and a count of 10 after
        // the deletion, 10 < 12 sets it to 0; record 8 would be kept.
        if (table->AdsGetRecordCount(false) < record) record = 0;
        cases_->LoadRecordList(record);
        dm_->ClearWordIndex();
        if (gridView_->GridViewMode()) gridView_->LoadGrid(true);
    }
    KMisc::ProjectModified = true;
    enableSaveCommand();
    readRecord();
}

void TMain::FindDuplicatesCmdClick() {
    TAdsTable* table = CaseHost().Table1();
    if (!project_->isOpen() || !table || !dm_) return;
    cases_->SaveModifications();
    const quint32 record = table->Active() && !table->Eof() ? table->AdsGetRecordNum() : 0;
    // Declared before the search dialog, which is given a reference to it: locals are destroyed in
    // reverse order, so the list outlives the dialog.
    TDuplicateListDlg list(*this, this);
    TFindDuplicatesDlg dlg(*this, *table, list, this);
    KMisc::LoadFormOptions(&dlg);
    dlg.execDialog = [this](QDialog* d) { return runDialog(d); };
    // The answer is not looked at. The dialog may have changed the project before it was closed,
    // so its three flags decide what is reloaded.
    runDialog(&dlg);
    // A change of cases reloads the list from 0. The remembered record is used just when the
    // structure changed and the cases did not.
    if (dlg.casesChanged) {
        cases_->LoadRecordList(0);
        dm_->ClearWordIndex();
    } else if (dlg.structureChanged) {
        cases_->StructureChanged(record);
    }
    if (dlg.filterChanged) cases_->LoadRecordList(0);
    if (gridView_->GridViewMode()) gridView_->LoadGrid(true);
    enableSaveCommand();
    cases_->ReadRecord();
}

void TMain::DeleteVariableClick() {
    TAdsTable* table = CaseHost().Table1();
    if (!project_->isOpen() || !table || !dm_) return;
    cases_->SaveModifications();
    const quint32 record = table->Active() && !table->Eof() ? table->AdsGetRecordNum() : 0;
    TDelVarDlg dlg(this);
    dlg.setVariables(EditableVariableNames(*table));
    const bool ok = runDialog(&dlg) == QDialog::Accepted;
    if (dlg.remaining().isEmpty()) {
        KMisc::hvShowMessage(QStringLiteral("Cannot delete all variables!"));
        return;
    }
    const QStringList names = dlg.toDelete();
    // The question comes last in the test, so it is asked after the dialog was accepted with at
    // least one name. Three names give "Are you sure you want to delete 3 variable(s)?".
    if (!ok || names.isEmpty() ||
        !KMisc::Confirmer(QStringLiteral("Are you sure you want to delete ") + QString::number(names.size()) +
                          QStringLiteral(" variable(s)?"))) {
        cases_->ReadRecord(false, true);
        return;
    }
    const LogCommand log = [this](const QString& c, const QString& o, const QString& d, int cat) {
        logVariableCommand(c, o, d, cat);
    };
    // The document view leaves a document variable that is about to go.
    if (names.contains(cases_->shownVariable())) {
        // Takes the first document variable, in table order, that is not being deleted. If DOC1 of
        // DOC1 and DOC2 goes, DOC2 is shown; if none remains, the name stays empty. This must
        // precede the deletion, while the fields can still be read.
        QString kept;
        for (const QString& n : EditableVariableNames(*table))
            if (!names.contains(n) && table->FieldByName(n)->DataType() == ftBlob && fastdb::IsDocVar(*table, n)) {
                kept = n;
                break;
            }
        cases_->GetTextVar(kept);
    }
    // Declared outside the try because it is read after it. If packing the images throws, the
    // deletion's result is already stored here and the word index is still cleared for a deleted
    // document variable.
    DeletedVariables what;
    try {
        what = DeleteVariables(names, log);
        // Packing runs after the deletion, and just when an image variable went and an image store
        // is there.
        if (what.image && dm_->MMTable) PackImageStore(*table, *dm_->MMTable);
    } catch (const std::exception& e) {
        reportFailure(e);
    }
    if (what.document) dm_->ClearWordIndex();
    // Reached after a failure too, so the window is rebuilt from the table as it now is.
    cases_->StructureChanged(record);
    if (gridView_->GridViewMode()) gridView_->LoadGrid(true);
    enableSaveCommand();
}

void TMain::Reorder1Click() {
    TAdsTable* table = CaseHost().Table1();
    if (!project_->isOpen() || !table) return;
    cases_->SaveModifications();
    const quint32 record = table->Active() && !table->Eof() ? table->AdsGetRecordNum() : 0;
    TVarOrderDlg dlg(this);
    // The dialog gets the editable variables in their present order and hands back the list that
    // ReorderVariables applies.
    dlg.setNames(EditableVariableNames(*table));
    if (runDialog(&dlg) != QDialog::Accepted) return;
    const LogCommand log = [this](const QString& c, const QString& o, const QString& d, int cat) {
        logVariableCommand(c, o, d, cat);
    };
    try {
        ReorderVariables(dlg.names(), log);
    } catch (const std::exception& e) {
        reportFailure(e);
    }
    // Waiting events are handled before the window is rebuilt. Other slots can run at this point,
    // so do not rely here on a state that they might change.
    QApplication::processEvents();
    cases_->StructureChanged(record);
    enableSaveCommand();
}

void TMain::FilenameDocument1Click() {
    TAdsTable* table = CaseHost().Table1();
    if (!project_->isOpen() || !table) return;
    cases_->SaveModifications();
    // The source is the grid's current variable, read before the dialog opens, so nothing done
    // while it is open can change the choice.
    const QString source = currentVariable();
    TNewDocVarDlg dlg(*table, this);
    if (runDialog(&dlg) != QDialog::Accepted) return;
    const quint32 record = table->Active() && !table->Eof() ? table->AdsGetRecordNum() : 0;
    // Gives the file's content as RTF, or an empty array if it cannot be converted. One bad file
    // thus does not stop the run over the remaining cases.
    const auto convert = [](const QString& file) -> QByteArray {
        richtext::RichText converted;
        try {
            if (!ImportDocFrm::ConvertDocFile(converted, file, false, false)) return {};
        } catch (const std::exception&) {
            return {};  // a file that cannot be read leaves that case's document as it was
        }
        return converted.SaveToRtf();
    };
    try {
        // The folder passed is the one that transformInputOf gives to DocumentFound, so the menu
        // and the command look for files from the same place.
        FilenameToDocument(source, dlg.name(), QFileInfo(KMisc::ProjectFile).absolutePath(), convert);
    } catch (const std::exception& e) {
        reportFailure(e);
    }
    // Tested here because this command, unlike those that add or delete cases, does not ask for
    // dm_ at its start.
    if (dm_) dm_->ClearWordIndex();
    cases_->StructureChanged(record);
    enableSaveCommand();
}

void TMain::VariableMenuClick() {
    TAdsTable* table = CaseHost().Table1();
    const QString name = currentVariable();
    TField* f = table && table->Active() ? table->FindField(name) : nullptr;
    const TransformInput in = transformInputOf(table, name, false);
    const TransformMenu m = TransformMenuFor(in);
    if (QAction* t = menuItem(QStringLiteral("Transform1"))) {
        t->setText(m.caption);
        // Without a field for the current variable, as with an empty grid, the submenu stays
        // disabled whatever the rules say.
        t->setEnabled(f && m.enabled);
    }
    for (const QString& item : TransformItemNames(false)) setItemVisible(item, m.shown.count(item) > 0);
    // Has to follow the loop, since it overrides what the rules chose for this item: the computing
    // command is shown for a variable of whatever type.
    setItemVisible(QStringLiteral("ComputeNumber2"), true);
    setItemEnabled(QStringLiteral("Recode1"), m.recodeEnabled);
    // Restructuring commands are for a developer's machine only.
    setItemVisible(QStringLiteral("Restructure1"), KMisc::DeveloperMode);
    // These commands need both an open project and the right to modify variables. The right was
    // already read into the input above.
    setItemEnabled(QStringLiteral("Editlabels1"), project_->isOpen() && in.mayModifyVariables);
    setItemEnabled(QStringLiteral("Spreadsheet1"), project_->isOpen() && in.mayModifyVariables);
    setItemEnabled(QStringLiteral("Reorder1"), project_->isOpen() && in.mayModifyVariables);
    setItemEnabled(QStringLiteral("Classify1"), project_->isOpen() && in.mayModifyVariables);
    cases_->SaveModifications();
}

void TMain::Editlabels1Click() {
    TAdsTable* table = CaseHost().Table1();
    if (!project_->isOpen() || !table) return;
    cases_->SaveModifications();
    const quint32 record = table->Active() && !table->Eof() ? table->AdsGetRecordNum() : 0;
    TVarPropertiesDlg dlg(*table, this);
    // The dialog works on this copy through a pointer. The pane's template is set afterwards, and
    // just when the text differs.
    QString tmpl = cases_->descriptionTemplate();
    dlg.descriptionTemplate = &tmpl;
    dlg.keepLog = [this](const QString& c, const QString& o, const QString& d, int cat) {
        logVariableCommand(c, o, d, cat);
    };
    dlg.execDialog = execDialog;
    bool changed = false;
    // Sets a local flag while the dialog runs; the window is rebuilt once, after it has closed,
    // however often the table changed.
    dlg.tableChanged = [&changed] { changed = true; };
    dlg.LoadLabels(currentVariable());
    // Cleared after LoadLabels, so a value set while the labels were loading does not count as a
    // change.
    dlg.RefreshCaseList = false;
    runDialog(&dlg);
    // Called however the dialog was closed, so edits still pending in it are stored. It must come
    // before changed and RefreshCaseList are tested, as storing can still set them.
    dlg.SaveModifications();
    if (tmpl != cases_->descriptionTemplate()) cases_->setDescriptionTemplate(tmpl);
    // The widest refresh wins: a changed table rebuilds the structure, otherwise a changed list is
    // reloaded, and failing both the current case is read again.
    if (changed)
        cases_->StructureChanged(record);
    else if (dlg.RefreshCaseList)
        cases_->LoadRecordList(0);
    else
        cases_->ReadRecord(true, true);
    ResetView();
    enableSaveCommand();
}

void TMain::Spreadsheet1Click() {
    TAdsTable* table = CaseHost().Table1();
    if (!project_->isOpen() || !table) return;
    cases_->SaveModifications();
    const quint32 record = table->Active() && !table->Eof() ? table->AdsGetRecordNum() : 0;
    TSpreadsheetEditor dlg(*table, this);
    dlg.execDialog = execDialog;
    // The editor's column is found in the data grid as the user would pick it there.
    auto selectVariable = [this](const QString& name) {
        // A name that is not in the grid leaves the current row as it was.
        QTableWidget* grid = cases_->dataGrid();
        for (int r = 0; r < grid->rowCount(); ++r)
            if (grid->item(r, 0) && grid->item(r, 0)->text().trimmed() == name) grid->setCurrentCell(r, 0);
    };
    dlg.saveTable = [this](const QString& title, QTableView* grid) { SaveTableToDisk(true, title, grid, true, true); };
    dlg.printTable = [this](const QString& title, QTableView* grid) { PrintTheGrid(title, grid); };
    // The row is selected first because Editlabels1Click takes no name: it asks currentVariable,
    // which reads the grid. The properties open while the spreadsheet is still open.
    dlg.properties = [this, selectVariable](const QString& name) {
        selectVariable(name);
        Editlabels1Click();
    };
    dlg.statistics = [this, selectVariable](const QString& name) {
        selectVariable(name);
        Crosstab1Click();
    };
    dlg.moveToRecord = [this](quint32 record) { cases_->MoveToRecord(record); };
    // The hooks are set before the data is loaded, so they are in place from the first load on.
    dlg.Loaddata();
    runDialog(&dlg);
    // The list is reloaded whatever the dialog answered, because values can be edited in the
    // spreadsheet while it is open.
    cases_->LoadRecordList(record);
    if (gridView_->GridViewMode()) gridView_->LoadGrid(true);
    cases_->ReadRecord(true, true, true);
    // Comes last, so the window ends on the case where the command started even if moveToRecord
    // led elsewhere. Zero means there was no current case, and then no move is made.
    if (record) cases_->MoveToRecord(record);
    enableSaveCommand();
}
