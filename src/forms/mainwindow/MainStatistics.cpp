// The main window's commands of variable statistics and recoding.

#include "codebook/Codebook.h"
#include "core/DataM.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/KMiscOptions.h"
#include "core/KMiscText.h"
#include "core/KMiscVariables.h"
#include "document/CodingMargin.h"
#include "document/DocumentEditing.h"
#include "forms/charts/ChartFreqFrm.h"
#include "forms/document/DocumentCoding.h"
#include "forms/geo/GISGeocodingFrm.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/mainwindow/GridViewFrm.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/statistics/BinningFrm.h"
#include "forms/statistics/CombineDocFrm.h"
#include "forms/statistics/ComputeVarFrm.h"
#include "forms/statistics/DocToStrFrm.h"
#include "forms/statistics/ExportStatFrm.h"
#include "forms/statistics/NumericTransformFrm.h"
#include "forms/statistics/RecodeFrm.h"
#include "forms/statistics/StringToDateFrm.h"
#include "forms/statistics/StringToNumericFrm.h"
#include "forms/statistics/TransformDateFrm.h"
#include "forms/statistics/TransformVarFrm.h"
#include "forms/statistics/VarStatisticsFrm.h"
#include "mainwindow/GridIOUnit.h"
#include "mainwindow/MainState.h"
#include "mainwindow/ProjectLifecycle.h"
#include "platform/dataset/Fields.h"
#include "statistics/CaseTableChange.h"
#include "statistics/ComputeVar.h"
#include "statistics/ExportStat.h"
#include "statistics/StringToDate.h"
#include "statistics/TransformVar.h"
#include "statistics/VarStatistics.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QUrl>

// Opens the dialogs that analyse, recode, compute, convert or undo variables, and brings the view
// up to date afterwards. The commands first store pending edits of the current case, because the
// dialogs work on the case table and not on the editor. Those that can change the table's
// structure note the current record, run the dialog, and on a change call StructureChanged with
// that record and enable the save command. Most single-variable conversions share this path
// through runTransformation. They also share variableUndo_, a snapshot that the dialogs receive
// and UndoVariables1Click restores.
QString TMain::SelectedVariable() const {
    const QTableWidget* grid = cases_->dataGrid();
    const int row = grid->currentRow();
    if (row < 0 || !grid->item(row, 0)) return {};
    return grid->item(row, 0)->text();
}

void TMain::Crosstab1Click() {
    if (!project_->isOpen() || !dm_) return;
    cases_->SaveModifications();
    // Declared before the statistics dialog, which holds a pointer to it, so that it is destroyed
    // after that dialog.
    TChartFreqDlg chart(colorPaletteDlg_, this);
    chart.appendChart = [this](const QString& title, const QString& description, const kv::chart::TChart& c) {
        return AppendChartToReport(title, description, c);
    };
    TVarStatisticsDlg dlg(*this, *dm_, &chart, this);
    dlg.FirstActivation = true;
    dlg.FGrid->setRowCount(1);
    dlg.CGrid->setRowCount(2);
    dlg.CGrid->setColumnCount(2);
    dlg.ComputeFreqBtn->setEnabled(true);
    dlg.Pager->setCurrentIndex(0);
    dlg.DisplayList->setCurrentIndex(0);
    // A variable shared with the dialog's own unit, so it has to be set before exec. It is empty
    // when no row is selected.
    VarStatisticsFrm::CurrentVarName = SelectedVariable();
    dlg.exec();
}

void TMain::Recode1Click() {
    if (!project_->isOpen() || !dm_) return;
    const QString var = SelectedVariable();
    if (var.isEmpty() || !dm_->Table1.FindField(var)) return;
    cases_->SaveModifications();
    // The first visible row, noted so that the grid can be scrolled back after ReadRecord. It is
    // -1 when no row lies at the top, and the scrolling is then left out.
    const int top = cases_->dataGrid()->rowAt(0);
    {
        // The inner block destroys the dialog before the case is read again. No result is asked
        // for, so the refresh follows even when nothing was recoded.
        TRecodeDlg dlg(*dm_, this);
        dlg.Execute(var);
    }
    cases_->ReadRecord(true, false, true);
    if (top >= 0)
        cases_->dataGrid()->scrollToItem(cases_->dataGrid()->item(top, 0), QAbstractItemView::PositionAtTop);
}

void TMain::ComputeNumber2Click() {
    if (!project_->isOpen() || !dm_) return;
    cases_->SaveModifications();
    bool computed = false;
    {
        TNumericTransformDlg dlg(*dm_, caseFilterExpression(), this);
        computed = dlg.exec() == QDialog::Accepted;
    }
    // A dialog that was not accepted leaves the view and the save command as they were.
    if (!computed) return;
    cases_->ReadRecord(true, false, true);
    enableSaveCommand();
}

// Gathers what the coding dialogs offer: code names from the codebook tree, and the table's fields
// sorted into document variables and others. The tree is passed as a pointer into the codebook, so
// the result must not outlive it.
TCodingVarsInput TMain::codingVarsInput() {
    TCodingVarsInput in;
    in.tree = &coding().codebook().Tree();
    for (const codebook::CodeItem* item : coding().codebook().Tree().Items()) {
        // Items in other states, such as ordinary categories, are left out of the list.
        const int st = item->State();
        if (st == codebook::kCodeNormal || st == codebook::kCodeHidden || st == codebook::kCategoryVirtual)
            in.codes << item->Name();
    }
    if (TAdsTable* t = CaseHost().Table1())
        for (int i = 0; i < t->FieldCount(); ++i) {
            TField* f = t->Fields()[i];
            const QString name = f->FieldName();
            const MainUnit::DocVarKind kind = MainUnit::KindOfDocVar(*t, name);
            // An image variable goes into both docVars and imageVars, a document variable into
            // docVars alone. The continue keeps both out of otherVars.
            if (kind == MainUnit::DocVarKind::Document || kind == MainUnit::DocVarKind::Image) {
                in.docVars << name;
                if (kind == MainUnit::DocVarKind::Image) in.imageVars << name;
                continue;
            }
            // This field is kept out of the lists whatever the case of its name.
            if (name.compare(QStringLiteral("R3C_N0"), Qt::CaseInsensitive) == 0) continue;
            switch (f->DataType()) {
                case ftString:
                case ftWideString:
                case ftFixedChar:
                case ftFixedWideChar:
                case ftSmallint:
                case ftInteger:
                case ftBoolean:
                case ftFloat:
                case ftDate:
                case ftDateTime:
                    in.otherVars << name;
                    break;
                // A field of a type not listed above is dropped without notice, so a new field
                // type has to be added there to be offered.
                default:
                    break;
            }
        }
    in.currentDocVar = cases_->shownVariable();
    // With no variable shown, the first document variable in field order is taken. The name stays
    // empty if the table has none.
    if (in.currentDocVar.isEmpty() && !in.docVars.isEmpty()) in.currentDocVar = in.docVars.first();
    return in;
}

// Wraps the case table for the coding dialogs and supplies what it needs from the window through
// callbacks. They capture this and the source refers to *dm_, so dm_ must be set on entry and the
// source must not outlive either.
std::unique_ptr<ComputeVar::TTableSource> TMain::codingSource() {
    auto source = std::make_unique<ComputeVar::TTableSource>(*dm_);
    source->desc = [this] { return cases_->GetDesc(); };
    // Takes the list by reference, together with the user's rights and name, so access is judged
    // when the source asks and not when it is built.
    source->access = [this](QStringList& names) {
        MainUnit::CheckCodeListAccess(names, KMisc::UserRights, currentUser());
    };
    source->groups = [this](QStringList& names) { coding().codebook().GetVirtualCodes(names); };
    source->imageVariable = [](const QString& name) {
        TAdsTable* t = CaseHost().Table1();
        return t && MainUnit::KindOfDocVar(*t, name) == MainUnit::DocVarKind::Image;
    };
    return source;
}

void TMain::Compute1Click(bool extraction, const QString& logOptions) {
    if (!project_->isOpen() || !dm_) return;
    cases_->SaveModifications();
    TAdsTable& table = dm_->Table1;
    // 0 stands for no current record, as with a closed table or one at its end. The number is
    // taken before the dialog runs, since the dialog may move the table.
    const quint32 record = table.Active() && !table.Eof() ? table.AdsGetRecordNum() : 0;
    // Made on first use and then kept by the window, so the snapshot outlives the dialog that
    // fills it.
    if (!variableUndo_) variableUndo_ = std::make_unique<CaseTableChange::TUndoSnapshot>();
    auto source = codingSource();
    bool changed = false;
    // The grid view is switched off while the dialog may alter the table beneath it, and on again
    // before StructureChanged refreshes the window.
    gridView().DisableGridView();
    {
        TComputeVarDlg dlg(*dm_, codingVarsInput(), *source, extraction, variableUndo_.get(), this);
        if (!logOptions.isEmpty()) dlg.LoadLogOptions(logOptions);
        // An optional hook that sees the dialog after any logged options are loaded and before it
        // is run.
        if (codingDialogPrepared) codingDialogPrepared(dlg);
        runDialog(&dlg);
        // Read inside the block, while the dialog still exists.
        changed = dlg.changed();
    }
    gridView().EnableGridView();
    if (!changed) return;
    cases_->StructureChanged(record);
    enableSaveCommand();
}

void TMain::GeocodeVariables(QWidget* parent) {
    if (!project_->isOpen() || !dm_) return;
    // Gazetteer files need no Internet; a web service on another computer does.
    if (MainUnit::InternetForbidden && GISGeocodingFrm::ServiceIsRemote()) {
        KMisc::hvShowMessage(QStringLiteral("Internet connection forbidden!"));
        return;
    }
    cases_->SaveModifications();
    TAdsTable& table = dm_->Table1;
    const quint32 record = table.Active() && !table.Eof() ? table.AdsGetRecordNum() : 0;
    bool changed = false;
    gridView().DisableGridView();
    {
        TGISGeocodingDlg dlg(*dm_, parent ? parent : this);
        dlg.execDialog = [this](QDialog* d) { return runDialog(d); };
        dlg.internetForbidden = MainUnit::InternetForbidden;
        dlg.printTable = [this](const QString& title, QTableView* grid) { PrintTheGrid(title, grid); };
        // Set only when report pages are offered; otherwise the dialog's callback stays
        // unassigned.
        if (reportPagesOffered())
            dlg.appendTable = [this](const QString& title, QTableView* grid) {
                AppendGridToReport(title, QString(), grid);
            };
        dlg.Execute();
        changed = dlg.changed();
    }
    gridView().EnableGridView();
    if (!changed) return;
    cases_->StructureChanged(record);
    enableSaveCommand();
}

// Gives the selected variable if it can be transformed. The result is empty with no open project,
// no selection, or a selected name that is not a field of the table, so callers need just one
// test.
QString TMain::transformedVariable() {
    if (!project_->isOpen() || !dm_) return {};
    const QString var = SelectedVariable();
    return var.isEmpty() || !dm_->Table1.FindField(var) ? QString() : var;
}

// Common frame of the transformations. The callback runs its dialog and returns the name of the
// changed variable, where an empty name means that nothing changed. It may also set
// clearWordIndex, which counts only together with a non-empty name.
void TMain::runTransformation(const std::function<QString(bool& clearWordIndex)>& run) {
    if (!project_->isOpen() || !dm_) return;
    cases_->SaveModifications();
    TAdsTable& table = dm_->Table1;
    const quint32 record = table.Active() && !table.Eof() ? table.AdsGetRecordNum() : 0;
    // Must precede the callback: the callers' lambdas fetch variableUndo_.get() when they run, and
    // would otherwise pass a null pointer the first time.
    if (!variableUndo_) variableUndo_ = std::make_unique<CaseTableChange::TUndoSnapshot>();
    bool clearWordIndex = false;
    if (run(clearWordIndex).isEmpty()) return;
    // A document variable that went or changed must not be found by its old words.
    if (clearWordIndex) dm_->ClearWordIndex();
    cases_->StructureChanged(record);
    enableSaveCommand();
}

void TMain::StringNumeric2Click() {
    const QString var = transformedVariable();
    if (var.isEmpty()) return;
    runTransformation([&](bool&) {
        TStringToNumericDlg dlg(*dm_, var, variableUndo_.get(), this);
        runDialog(&dlg);
        return dlg.changedVariable();
    });
}

void TMain::StringDate1Click(int tag) {
    const QString var = transformedVariable();
    if (var.isEmpty()) return;
    // Sets switches shared with the dialog's unit, so it comes before the dialog is made.
    Stringtodate::SetSwitchesFromTag(tag);
    runTransformation([&](bool&) {
        TStringToDateDlg dlg(*dm_, var, variableUndo_.get(), this);
        runDialog(&dlg);
        return dlg.changedVariable();
    });
}

void TMain::DocumentToStringClick() {
    const QString var = transformedVariable();
    if (var.isEmpty()) return;
    runTransformation([&](bool& clearWordIndex) {
        TDocToStringDlg dlg(*dm_, var, variableUndo_.get(), this);
        runDialog(&dlg);
        // Known only after the dialog has run, as it depends on whether the document variable was
        // replaced by the string.
        clearWordIndex = dlg.replacedDocument();
        return dlg.changedVariable();
    });
}

void TMain::Combine3Click() {
    // Needs no selected variable, so the checks are left to runTransformation.
    runTransformation([&](bool& clearWordIndex) {
        TCombineDocDlg dlg(
            *dm_, [this] { return cases_->GetDesc(); }, variableUndo_.get(), this);
        dlg.chooseFolder = chooseExportFolder;
        runDialog(&dlg);
        // Set whatever was combined; it has no effect if the dialog changed nothing.
        clearWordIndex = true;
        return dlg.changedVariable();
    });
}

void TMain::TransformVarClick(const QString& caption) {
    const QString var = transformedVariable();
    if (var.isEmpty()) return;
    runTransformation([&](bool& clearWordIndex) {
        TTransformVarDlg dlg(*dm_, var, caption, variableUndo_.get(), this);
        // The kind is fixed once the dialog is constructed, so it can be read before the dialog
        // runs.
        clearWordIndex = dlg.kind() == TransformVarFrm::tkDocument;
        runDialog(&dlg);
        return dlg.changedVariable();
    });
}

void TMain::Binning2Click() {
    const QString var = transformedVariable();
    if (var.isEmpty()) return;
    runTransformation([&](bool&) {
        TBinningDlg dlg(*dm_, var, variableUndo_.get(), this);
        // Without values the dialog is not shown, and the empty name makes runTransformation stop
        // without a refresh.
        if (!dlg.HasValues()) {
            KMisc::hvShowMessage(QStringLiteral("There is no number to bin in ") + var);
            return QString();
        }
        runDialog(&dlg);
        return dlg.changedVariable();
    });
}

void TMain::TransformDate2Click() {
    const QString var = transformedVariable();
    if (var.isEmpty()) return;
    runTransformation([&](bool&) {
        TTransformDateDlg dlg(*dm_, var, variableUndo_.get(), this);
        runDialog(&dlg);
        return dlg.changedVariable();
    });
}

void TMain::UndoVariables1Click() {
    if (!project_->isOpen() || !dm_) return;
    if (!variableUndo_ || !variableUndo_->Available()) {
        KMisc::hvShowMessage(QStringLiteral("Nothing to undo"));
        return;
    }
    // Asked before pending edits are saved, so a refusal leaves the project untouched.
    if (!KMisc::Confirmer(QStringLiteral("Do you want to undo ") + variableUndo_->What() + u'?')) return;
    cases_->SaveModifications();
    TAdsTable& table = dm_->Table1;
    const quint32 record = table.Active() && !table.Eof() ? table.AdsGetRecordNum() : 0;
    QString error;
    // The refresh and the modified mark follow a failed restore as well as a successful one.
    if (!variableUndo_->Restore(*dm_, &error)) KMisc::hvShowMessage(error);
    cases_->StructureChanged(record);
    KMisc::ProjectModified = true;
    enableSaveCommand();
}

void TMain::Codestatistics2Click(const QString& logOptions) {
    if (!project_->isOpen() || !dm_) return;
    cases_->SaveModifications();
    auto source = codingSource();
    gridView().DisableGridView();
    // Not put in an inner block as elsewhere, because its grid, options and log text are still
    // needed after it closes.
    TExportStatDlg dlg(codingVarsInput(), *source, this);
    if (!logOptions.isEmpty()) dlg.LoadLogOptions(logOptions);
    if (codingDialogPrepared) codingDialogPrepared(dlg);
    const bool ok = runDialog(&dlg) == QDialog::Accepted;
    gridView().EnableGridView();
    if (!ok) return;
    const QString file =
        SaveTableToDisk(true, QStringLiteral("Save code statistics"), dlg.grid(), true, false);
    // An empty name means no file was saved, so nothing is logged and no labels are written.
    if (file.isEmpty()) return;
    logVariableCommand(QStringLiteral("PES"),
                       dlg.ESInfo() + QStringLiteral("\r\n") + KMisc::Bold(QStringLiteral("File: ")) + file,
                       QString(), 2);
    const QString labels = ExportStatFrm::VLabels;
    if (!labels.isEmpty() && file.toUpper().contains(QLatin1String(".DTA"))) {
        // A Stata file keeps them itself, as the value labels of its code columns.
        QString message;
        if (!GridIOUnit::AddStataCodeLabels(file, labels, dlg.exportOptions().compute.nbVar, &message))
            KMisc::hvShowMessage(message);
    } else if (!labels.isEmpty()) {
        QString written;
        if (ExportStat::WriteLabels(file, labels, &written))
            KMisc::hvShowMessage(QStringLiteral("Values labels stored in ") + written.toUpper());
        else
            KMisc::hvShowMessage(QStringLiteral("Cannot write ") + ExportStat::LabelsFileName(file));
    }
    // The openFile hook, when set, takes the place of the desktop's own handler.
    if (KMisc::Confirmer(QStringLiteral("Do you want to open the file?"))) {
        if (openFile)
            openFile(file);
        else
            QDesktopServices::openUrl(QUrl::fromLocalFile(file));
    }
}
