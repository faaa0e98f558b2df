// The append commands of the main window that read another data file or project.

#include "forms/mainwindow/MainUnit.h"

#include "core/CaseTableHost.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/KMiscOptions.h"
#include "forms/import/ImportDocFrm.h"
#include "forms/import/JoinAddFrm.h"
#include "forms/import/JoinVarFrm.h"
#include "forms/import/MonitorFrm.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/mainwindow/GridViewFrm.h"
#include "import/documents/DocumentProject.h"
#include "mainwindow/ProjectLifecycle.h"
#include "platform/dbf/AdsTable.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QListWidget>

namespace {

// The files the append commands read: projects, and the data files they convert.
const char* const kDataFileFilter =
    "Korvadel project (*.hprj);;Korvadel 4.0 to 6.0 (*.hpj);;Older project (*.lpj);;Excel (*.xls *.xlsx);;"
    "Tab delimited (*.tab *.tsv);;Comma separated (*.csv);;MS Access (*.mdb);;Stata (*.dta);;SPSS (*.sav)";

}  // namespace

void TMain::Appendfromadatafile1Click(bool fromMonitor) {
    if (!project_->isOpen()) return;
    cases_->SaveModifications();
    TAdsTable* table = CaseHost().Table1();
    if (!table || !table->Active()) return;
    const int before = table->RecordCount();

    QString file;
    if (fromMonitor) {
        file = KMisc::GetLpjOption(QStringLiteral("MONITOR"), QStringLiteral("Source"), QString()).section(u'\t', 1, 1);
    } else if (chooseDataFile) {
        file = chooseDataFile(QStringLiteral("Append from a data file"));
    } else {
        file = QFileDialog::getOpenFileName(this, QStringLiteral("Append from a data file"), KMisc::Datapath,
                                            QString::fromLatin1(kDataFileFilter));
    }
    if (file.isEmpty()) return;

    TJoinAdd dialog(this);
    dialog.execDialog = execDialog;
    int added = 0;
    // Should the program end while the cases come in, a recovery tells that they came in part.
    const KMisc::UnfinishedWork appending(
        QStringLiteral("cases were appended from %1 to the %2 cases the project held: the recovered project holds "
                       "those cases and only the part of the appended ones that had come in by then.")
            .arg(QDir::toNativeSeparators(file))
            .arg(before));
    if (fromMonitor) {
        // The watched file may be being written: the append reads a copy taken while it held
        // still, and records the file itself.
        const QString copy = Monitoring::SteadyCopy(
            file, KMisc::TempPath + QStringLiteral("monitored.") + QFileInfo(file).suffix());
        if (copy.isEmpty()) {
            KMisc::ErrorMessage(QStringLiteral("Cannot read %1").arg(file));
            return;
        }
        added = dialog.AppendFile(copy, file);
        QFile::remove(copy);
    } else {
        added = dialog.AppendFile(file);
    }
    if (added > 0) {
        KMisc::ProjectModified = true;
        cases_->LoadRecordList(quint32(std::max(1, table->RecordCount())));
        if (gridView_->GridViewMode() && table->RecordCount() != before) gridView_->LoadGrid(true);
    } else {
        readRecord();
    }
    enableSaveCommand();
}

void TMain::Append1Click() {
    if (!project_->isOpen()) return;
    cases_->SaveModifications();
    TJoinMatch dialog(this);
    dialog.execDialog = execDialog;
    dialog.chooseFile = [this] {
        if (chooseDataFile) return chooseDataFile(QStringLiteral("Append variables"));
        return QFileDialog::getOpenFileName(this, QStringLiteral("Append variables"), KMisc::Datapath,
                                            QString::fromLatin1(kDataFileFilter));
    };
    if (!dialog.Execute()) return;
    KMisc::ProjectModified = true;
    TAdsTable* table = CaseHost().Table1();
    cases_->LoadRecordList(table && table->Active() ? quint32(std::max(1, table->RecNo())) : 1);
    if (gridView_->GridViewMode()) gridView_->LoadGrid(true);
    enableSaveCommand();
}

TMonitorDlg& TMain::monitorDlg() {
    if (!monitorDlg_) {
        monitorDlg_ = new TMonitorDlg(this);
        monitorDlg_->dataModule = dm_;
        monitorDlg_->appendFromMonitoredFile = [this] { Appendfromadatafile1Click(true); };
        monitorDlg_->casesAdded = [this] {
            TAdsTable* table = CaseHost().Table1();
            cases_->LoadRecordList(table && table->Active() ? quint32(std::max(1, table->RecNo())) : 1);
            if (gridView_->GridViewMode()) gridView_->LoadGrid(true);
            enableSaveCommand();
        };
    }
    return *monitorDlg_;
}

void TMain::Monitorexternalsource1Click() {
    if (!project_->isOpen()) return;
    cases_->SaveModifications();
    TMonitorDlg& dlg = monitorDlg();
    dlg.ReloadPending = true;
    dlg.LoadMonitoringInfo();
    if ((execDialog ? execDialog(&dlg) : dlg.exec()) == QDialog::Accepted) enableSaveCommand();
    readRecord();
}

void TMain::monitorProject(bool opened) {
    TMonitorDlg& dlg = monitorDlg();
    if (!opened) {
        dlg.watcher().stop();
        return;
    }
    dlg.LoadMonitoringInfo();
    dlg.Monitor(false);
}

TImportDocDlg& TMain::importDocDlg() {
    if (!importDocDlg_) importDocDlg_ = new TImportDocDlg(this);
    return *importDocDlg_;
}

void TMain::Appenddocuments1Click() {
    if (!project_->isOpen()) return;
    cases_->SaveModifications();
    ImportDocFrm::CreateMode = false;
    TImportDocDlg& dlg = importDocDlg();
    dlg.FileList2->clear();
    dlg.currentDocumentVariable = [this] { return project_->currentDocumentVariable(); };
    if (dlg.exec() != QDialog::Accepted) return;
    TAdsTable* table = CaseHost().Table1();
    cases_->LoadRecordList(table && table->Active() ? quint32(std::max(1, table->RecNo())) : 1);
    if (gridView_->GridViewMode()) gridView_->LoadGrid(true);
    enableSaveCommand();
}
