// File > "Command Log...": the log window over the open project, with what it needs of the main
// window to undo a command (keeping the document view and the case list in step) and the
// windows that run a logged analysis again.

#include <QFileInfo>

#include <memory>

#include "core/CaseTableHost.h"
#include "core/DataM.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/fastdb.h"
#include "forms/core/KMiscForms.h"
#include "forms/document/DocumentCoding.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/mainwindow/GridViewFrm.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/multivariate/Dendrodfm.h"
#include "forms/retrieval/CodeRetrievalFrm.h"
#include "forms/retrieval/CodeSequence.h"
#include "forms/retrieval/KeywordRetrievalFrm.h"
#include "forms/retrieval/QueryByExampleFrm.h"
#include "forms/retrieval/SegmentationFrm.h"
#include "forms/retrieval/TextRetrievalFrm.h"
#include "forms/statistics/CodeFreqFrm.h"
#include "forms/statistics/CodeList2Frm.h"
#include "forms/statistics/CoderStatFrm.h"
#include "forms/teamwork/LogFrm.h"
#include "mainwindow/MainRights.h"
#include "mainwindow/ProjectLifecycle.h"
#include "mainwindow/VariableCommands.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"

using namespace MainUnit;

teamwork::RerunDispatch TMain::rerunWindows() {
    teamwork::RerunDispatch d;
    // The long-lived windows take the options and stay open for the user to run them.
    d.Register(QStringLiteral("ATR"), [this] { searchDlg().LoadLogOptions(); });
    d.Register(QStringLiteral("ACR"), [this] { codeRetrieveDlg().LoadLogOptions(); });
    d.Register(QStringLiteral("AKR"), [this] { keywordRetrievalDlg().LoadLogOptions(); });
    d.Register(QStringLiteral("ACS"), [this] { codeSequenceForm().LoadLogOptions(); });
    d.Register(QStringLiteral("RAF"), [this] { cases_->LoadLogOptions(); });
    d.Register(QStringLiteral("PED"), [this] { ExportDocumentsClick(true); });
    // Made for the re-run with the logged options, then run as from their menus.
    d.Register(QStringLiteral("VCO"),
               [this] { Compute1Click(false, LogFrm::LogOptionList.join(QStringLiteral("\r\n"))); });
    d.Register(QStringLiteral("PES"),
               [this] { Codestatistics2Click(LogFrm::LogOptionList.join(QStringLiteral("\r\n"))); });
    d.Register(QStringLiteral("CCO"), [this] { coding_->ConsolidateAgain(LogFrm::LogOptionList); });
    d.Register(QStringLiteral("AWO"), [this] {
        contentAnalysisLog_ = LogFrm::LogOptionList.join(QStringLiteral("\r\n"));
        RunLexmetraClick();
        contentAnalysisLog_.clear();
    });
    d.Register(QStringLiteral("ASR"), [this] {
        TSegmentationDlg& dlg = segmentationDlg();
        dlg.LoadLogOptions();
        KMisc::FormPositionToMainCenter(&dlg);
        dlg.exec();
    });
    d.Register(QStringLiteral("AQE"), [this] {
        TQueryByExampleDlg& dlg = queryByExampleDlg();
        dlg.LoadLogOptions();
        KMisc::FormPositionToMainCenter(&dlg);
        dlg.exec();
    });
    // The others are made for the re-run and finish inside it.
    d.Register(QStringLiteral("ACF"), [this] {
        TCodeListDlg dlg(*this, this);
        dlg.LoadLogOptions();
    });
    d.Register(QStringLiteral("AAG"), [this] {
        TCoderStat dlg(*this);
        dlg.LoadLogOptions();
    });
    d.Register(QStringLiteral("ACV"), [this] {
        TCodeFreqDlg dlg(*this, this);
        dlg.FillLists();
        dlg.LoadLogOptions();
        dlg.exec();
    });
    d.Register(QStringLiteral("ACC"), [this] {
        auto window = std::make_unique<TDendrogram>(*this);
        QAction* item = menuItem(QStringLiteral("Bycode1"));
        window->OpenAs(item ? item->text() : QString(), true);
        window->LoadLogOptions();
    });
    return d;
}

void TMain::Log1Click() {
    if (!project_->isOpen() || !dm_) return;
    // The menu item follows right 13, but the right is checked where the command runs.
    if (!HasRight(KMisc::UserRights, 13)) {
        KMisc::hvShowMessage(QStringLiteral("You are not allowed to see the command log."));
        return;
    }
    cases_->SaveModifications();
    TAdsTable* table = CaseHost().Table1();
    auto record = [table] {
        return table && table->Active() && !table->Eof() ? table->AdsGetRecordNum() : 0u;
    };

    LogDlgSetup setup;
    setup.user = CurrentUser;
    setup.rights = KMisc::UserRights;
    setup.rerun = rerunWindows();
    setup.projectName = QFileInfo(KMisc::DbfFile).completeBaseName();
    setup.print = [this](const QString& title, QTableView* grid) { PrintTheGrid(title, grid); };
    setup.save = [this](const QString& title, QTableView* grid) {
        SaveTableToDisk(true, title, grid, false, true);
    };
    setup.appendToReport = [this](const QString& title, QTableView* grid) {
        AppendGridToReport(title, QString(), grid);
    };
    teamwork::UndoHost& host = setup.undoHost;
    host.saveDocument = [this] { cases_->SaveModifications(); };
    host.bulk = [this](bool on) { cases_->batchMode = on; };
    host.documentsChanged = [this] {
        cases_->ReadRecord(false, true, true);
        coding_->RefreshMarks(true);
        try {
            gridView_->UpdateCodeMarks(false);
        } catch (...) {
        }
        enableSaveCommand();
    };
    host.leaveVariables = [this, table](const QStringList& names) {
        if (!table || !names.contains(cases_->shownVariable())) return;
        // The view moves to another document variable before its own one goes or is renamed.
        QString kept;
        for (const QString& n : EditableVariableNames(*table))
            if (!names.contains(n) && table->FieldByName(n)->DataType() == ftBlob &&
                fastdb::IsDocVar(*table, n)) {
                kept = n;
                break;
            }
        cases_->GetTextVar(kept);
    };
    // The case descriptor's template follows a variable renamed back.
    QString descriptionTemplate = cases_->descriptionTemplate();
    host.descriptionTemplate = &descriptionTemplate;
    host.structureChanged = [this, record, &descriptionTemplate] {
        if (descriptionTemplate != cases_->descriptionTemplate())
            cases_->setDescriptionTemplate(descriptionTemplate);
        cases_->StructureChanged(record());
        if (gridView_->GridViewMode()) gridView_->LoadGrid(true);
        enableSaveCommand();
    };
    host.codebookChanged = [this] { enableSaveCommand(); };

    TLogDlg dlg(*dm_, coding_->codebook(), std::move(setup), this);
    dlg.exec();
}
