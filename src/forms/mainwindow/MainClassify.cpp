// The main window's document classification and the Python editor it keeps for the run.

#include <QFileDialog>

#include "core/CaseTableHost.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/KMiscOptions.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/textmining/ClassifyDocFrm.h"
#include "forms/textmining/PythonFrm.h"
#include "mainwindow/MainRights.h"
#include "mainwindow/VariablesGrid.h"
#include "mainwindow/ProjectLifecycle.h"
#include "platform/dbf/AdsTable.h"

// Classifies documents through two dialogs that are built on first use, parented to the main
// window and kept, so later runs meet the same objects. The classification dialog reaches the
// window only through the callbacks handed to it here. Classify1Click checks the project, the
// table and the right before it saves pending changes, prepares the dialog and runs it.
TPythonDlg& TMain::pythonDlg() {
    if (!pythonDlg_) pythonDlg_ = new TPythonDlg(this);
    return *pythonDlg_;
}

TClassifyDocDlg& TMain::classifyDocDlg() {
    if (!classifyDocDlg_) {
        TClassifyDocDlg::Services s;
        s.modelsFolder = [] { return KMisc::ModelsPath; };
        s.currentDocVar = [this] { return cases_->shownVariable(); };
        s.browse = [this](const QString& start) {
            // The member is read when the callback runs; by then it holds the dialog built below,
            // which becomes the file dialog's parent.
            return QFileDialog::getOpenFileName(classifyDocDlg_, QString(), start,
                                                QStringLiteral("Classifier model (*.lclas)"));
        };
        s.editPythonScript = [this] { runDialog(&pythonDlg()); };
        s.hooks.tableReopened = [this] { KMisc::ProjectModified = true; };
        s.hooks.readRecord = [this] {
            TAdsTable* table = CaseHost().Table1();
            // Record 0 stands for no current case: table missing, closed or past its end.
            cases_->StructureChanged(table && table->Active() && !table->Eof() ? table->AdsGetRecordNum() : 0);
        };
        classifyDocDlg_ = new TClassifyDocDlg(std::move(s), this);
    }
    return *classifyDocDlg_;
}

void TMain::Classify1Click() {
    TAdsTable* table = CaseHost().Table1();
    if (!project_->isOpen() || !table) return;
    // The run creates variables: the right is checked here, not only where the item is enabled.
    if (!MainUnit::HasRight(KMisc::UserRights, MainUnit::kRightModifyVariables)) return;
    cases_->SaveModifications();
    // Called only so that the editor exists before the dialog is prepared.
    pythonDlg();
    TClassifyDocDlg& dlg = classifyDocDlg();
    dlg.SetPrepare();
    runDialog(&dlg);
    enableSaveCommand();
}
