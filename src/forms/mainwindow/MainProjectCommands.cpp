// The Project menu of the main window: new, open, save, backup, repair, the menu level and closing.

#include "forms/mainwindow/MainUnit.h"

#include "codebook/FastChangeCodes.h"
#include "core/DataM.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/KMiscOptions.h"
#include "core/KMiscWorkFiles.h"
#include "document/CodingCommands.h"
#include "forms/ai/AIAssistant.h"
#include "forms/import/NewFrm.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/mainwindow/GridViewFrm.h"
#include "forms/mainwindow/SplitterWnd.h"
#include "forms/retrieval/CodeSequence.h"
#include "forms/retrieval/KeywordRetrievalFrm.h"
#include "forms/retrieval/QueryFrm.h"
#include "forms/retrieval/TextRetrievalFrm.h"
#include "mainwindow/MainRights.h"
#include "mainwindow/MainState.h"
#include "mainwindow/MenuModes.h"
#include "mainwindow/ProjectLifecycle.h"
#include "mainwindow/StartupFiles.h"
#include "mainwindow/StartupSettings.h"
#include "teamwork/CommandLog.h"
#include "textmining/Thesaurus.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QToolButton>
#include <functional>

using namespace MainUnit;

namespace {

// Runs a save, which closes and opens the case table again, and then shows the case that was
// current before it, marked in the case list, rather than the table's first.
void keepCaseThroughSave(TDM* dm, TCasesPane& cases, const std::function<bool()>& save) {
    // Record 0 stands for no case to return to: a null data module, an inactive table and an empty
    // table all give it. A case at record 7 gives 7, and MoveToRecord(7) follows the save.
    const bool atCase = dm && dm->Table1.Active() && !dm->Table1.IsEmpty();
    const quint32 record = atCase ? dm->Table1.AdsGetRecordNum() : 0;
    save();
    // A record above 0 proves that dm is not null, so only the table is tested again, because the
    // save may have left it closed.
    if (record > 0 && dm->Table1.Active()) cases.MoveToRecord(record);
}

}  // namespace

// Applies a menu level: the options and the user's rights go into MenuModeVisibility, which
// answers with a map from item name to visible or hidden, and that map is then carried over to the
// menu item by item.
void TMain::SetMenu(int mode) {
    try {
        const TAdvancedOptions advanced = ParseAdvancedOptions(
            KMisc::GetLpjOption(QStringLiteral("Settings"), QStringLiteral("Advanced options"), QString()));
        // These four flags are stored before the test for an empty map, so they follow the options
        // even when the level itself is not changed.
        MenuEditFrm::HideADC = advanced.hideADC;
        MenuEditFrm::HideQueries = advanced.hideQueries;
        MenuEditFrm::HideCA = advanced.hideCA;
        MenuEditFrm::HideHeatmap = advanced.hideHeatmap;
        const QString shortMenu =
            KMisc::GetLpjOption(QStringLiteral("Settings"), QStringLiteral("Short menu"), QString());
        const QHash<QString, bool> visible = MenuModeVisibility(mode, shortMenu, false, KMisc::UserRights);
        // An empty map means no change: the level, the checked item and the hidden names all stay
        // as they were.
        if (visible.isEmpty()) return;
        MenuEditFrm::MenuLevel = mode;
        // Any mode other than full or simple checks Custom1. closeEvent reads these check marks to
        // store the level, so they must agree with the mode applied here.
        checkMode(mode == mmFull ? QStringLiteral("Full1")
                                 : mode == mmSimple ? QStringLiteral("Basic1") : QStringLiteral("Custom1"));
        // The set is built anew, so that names hidden by the level before do not linger. Its keys
        // are in lower case, and a lookup has to lower its name as well.
        modeHidden_.clear();
        for (auto it = visible.begin(); it != visible.end(); ++it) {
            setItemVisible(it.key(), it.value());
            if (!it.value()) modeHidden_.insert(it.key().toLower());
        }
    } catch (...) {
        // The menu stays as far as the steps got.
    }
}

void TMain::Full1Click() {
    SimpleMenuMode = false;
    SetMenu(mmFull);
}

void TMain::Basic1Click() {
    // Of the three level commands only this one sets the flag; the other two clear it. It is set
    // before SetMenu runs.
    SimpleMenuMode = true;
    SetMenu(mmSimple);
}

void TMain::Custom1Click() {
    SimpleMenuMode = false;
    SetMenu(mmCustom);
}

void TMain::File1Click() {
    const bool open = project_->isOpen();
    // Save needs an open project with changes. This test replaces whatever enableSaveCommand set
    // before, since that method turns the item on without asking the project.
    setItemEnabled(QStringLiteral("Save1"), open && project_->isModified());
    // The team work item depends on the right alone and so can be used with no project open, while
    // merging and automating need both.
    setItemEnabled(QStringLiteral("TeamWork"), HasRight(KMisc::UserRights, 1));
    setItemEnabled(QStringLiteral("Merge2"), open && HasRight(KMisc::UserRights, 1));
    setItemEnabled(QStringLiteral("Automate1"), open && HasRight(KMisc::UserRights, 1));
    setItemEnabled(QStringLiteral("Log1"), HasRight(KMisc::UserRights, 13) && open);
}

// Has to run after each change of MyMRU, because the menu items hold copies of the names and do
// not follow the list by themselves.
void TMain::RebuildMRU() {
    QMenu* reopen = menu(QStringLiteral("Reopenproject1"));
    reopen->clear();
    for (int i = 0; i < MyMRU.size(); ++i) {
        const QString file = MyMRU.at(i);
        // The ampersand makes the digit after it the access key: the first file, at i = 0, becomes
        // "&1" and its path. The path is filled in last, so a percent sign in it is not taken for
        // a place marker.
        QAction* a = reopen->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(QDir::toNativeSeparators(file)));
        // The name is captured by value, because the list may have changed by the time the item is
        // chosen.
        onCommand(a, [this, file] { OpenTheFile(file); });
    }
    menuItem(QStringLiteral("Reopenproject1"))->setEnabled(!MyMRU.isEmpty());
}

void TMain::OpenTheFile(const QString& fileName) {
    // Pending edits and notes belong to the project that is open now, so they are stored before
    // another one takes its place.
    cases_->SaveModifications();
    storeNotepad(true);
    // The flag covers just the call to openProject. The catch turns an exception into a failed
    // opening, so that the flag is cleared in that case too.
    OpeningInProgress = true;
    bool opened = false;
    try {
        opened = project_->openProject(fileName);
    } catch (...) {
        opened = false;
    }
    OpeningInProgress = false;
    if (opened) {
        // A change of codings that a killed run had committed is finished now.
        try {
            // Runs before the panes are told of the project, so that they read the codings in
            // their finished state. A standard exception from it is shown, and the opening goes
            // on.
            if (TAdsTable* table = CaseHost().Table1(); table && table->Active())
                codebook::RecoverCodingsPass(*table, CaseHost().ImageTable());
        } catch (const std::exception& e) {
            KMisc::hvShowMessage(QString::fromUtf8(e.what()));
        }
        SetFolders(project_->projectFile());
        // The categories this project logs.
        teamwork::ReadLogSwitches();
        AddMRU(MyMRU, fileName);
        RebuildMRU();
        // Figures of the project open before (the grid view's coded share) are not this one's.
        for (int i = 1; i < 3; ++i) status_[i]->clear();
        cases_->ProjectOpened();
        queryDlg_->GetQueryTypes();
        // The Text Retrieval window rebuilds its lists at its next opening.
        searchDlgReset_ = true;
        // A window that exists is reset at once, and the flag still makes its next opening a full
        // one. A window not yet made needs the flag only.
        if (searchDlg_) searchDlg_->InitAll(true);
        keywordDlgReset_ = true;
        if (keywordDlg_) keywordDlg_->InitAll(true);
        qbeDlgReset_ = true;
        // The finder's results belong to the project they were found in.
        if (codeSequenceForm_) codeSequenceForm_->ProjectOpened();
        if (ai_) ai_->ProjectOpened();
    } else {
        // A false result and an exception both end here, and the panes are told that no project is
        // open.
        cases_->ProjectClosed();
        QueryFrm::ExistingQueryTypes.clear();
    }
    ResetView();
    monitorProject(opened);
    // An administrator hears of coders' copies that changed since they were last merged.
    if (opened) CheckForFileToMerge();
}

// Brings the main window in line after a command that may have replaced, closed or reopened the
// project. Its callers pass no result, so it asks the project itself whether one is open.
void TMain::projectChanged() {
    // The grid view shows the documents of one project; another project starts without it.
    if (gridView_ && gridView_->GridViewMode()) {
        // setChecked does not emit clicked, so the button's state is set first and the handler is
        // then called directly.
        if (auto* btn = findChild<QToolButton*>(QStringLiteral("GridViewBtn"))) btn->setChecked(false);
        GridViewBtn2Click();
    }
    if (project_->isOpen()) {
        SetFolders(project_->projectFile());
        AddMRU(MyMRU, project_->projectFile());
        RebuildMRU();
        // Only fields 1 and 2 are cleared here. Field 0 is emptied when no project is open, below
        // and in readRecord.
        for (int i = 1; i < 3; ++i) status_[i]->clear();
        cases_->ProjectOpened();
        queryDlg_->GetQueryTypes();
    } else {
        cases_->ProjectClosed();
        QueryFrm::ExistingQueryTypes.clear();
        status_[0]->clear();
    }
    ResetView();
    updateCompanionItems();
}

void TMain::UpdateCaption() {
    // An open project names its file; closing it leaves the plain name.
    if (project_->isOpen())
        setWindowTitle(QStringLiteral("Korvadel - ") + QFileInfo(project_->projectFile()).fileName());
    else if (windowTitle().startsWith(QLatin1String("Korvadel - ")))
        setWindowTitle(QStringLiteral("Korvadel"));
}

void TMain::readRecord() {
    TAdsTable* table = CaseHost().Table1();
    if (!project_->isOpen() || !table || !table->Active()) {
        status_[0]->clear();
        return;
    }
    cases_->ReadRecord();
}

QString TMain::currentUser() {
    return MainUnit::CurrentUser;
}

bool TMain::documentModified() {
    return cases_->DocumentModified();
}

void TMain::saveMemoIfModified() {
    cases_->SaveModifications();
}

void TMain::enableSaveCommand() {
    setItemEnabled(QStringLiteral("Save1"), true);
}

void TMain::Newproject1Click() {
    // The lifecycle object decides when the dialog runs, through this callback. If runNewDialog is
    // set, it takes the place of exec and gets the same dialog.
    project_->newProject([this] {
        TNewDlg dialog(this);
        if (runNewDialog)
            runNewDialog(dialog);
        else
            dialog.exec();
    });
    // Runs whatever the outcome was, since projectChanged handles both an open and a closed
    // project.
    projectChanged();
}

void TMain::Saveas1Click() {
    if (!project_->isOpen()) return;
    keepCaseThroughSave(dm_, *cases_, [this] { return project_->saveProjectAs(); });
    projectChanged();
}

void TMain::BackupCmdClick() {
    if (!project_->isOpen()) return;
    project_->backupProject(dateBackup_);
    ResetView();
}

void TMain::Restore1Click() {
    project_->restoreProject();
    projectChanged();
}

void TMain::Packfile1Click() {
    if (!project_->isOpen()) return;
    cases_->SaveModifications();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The Ctrl key is read before the work starts, as it may be released while the repair runs.
    const bool repairSupport = KMisc::IsCtrlDown();
    project_->packAndRepair(repairSupport);
    QApplication::restoreOverrideCursor();
    // The case table was closed and opened again: the panes read it anew.
    projectChanged();
}

void TMain::RestartSavingPrompt() {
    // Starting a running timer begins its interval again, so the user gets the full time from now.
    // A stopped timer is left stopped.
    if (savingPrompt_->isActive()) savingPrompt_->start();
    SavePromptDue = false;
}

void TMain::AskForSaving() {
    // While another window is active the prompt stays due, and a later call can still ask.
    if (!SavePromptDue || !isActiveWindow()) return;
    if (project_->isOpen() &&
        KMisc::Confirmer(QStringLiteral("You worked at least %1 minutes since the last time you save. Do you want to "
                                        "save your project now?")
                             .arg(promptEveryMinutes_))) {
        keepCaseThroughSave(dm_, *cases_, [this] { return project_->saveProject(); });
        readRecord();
        ResetView();
    }
    // Cleared after either answer, and also without a project, so the question does not come back
    // until the flag is set again.
    SavePromptDue = false;
}

void TMain::Open1Click() {
    const QString file = QFileDialog::getOpenFileName(
        this, QStringLiteral("Open"), KMisc::Datapath,
        QStringLiteral("Korvadel projects (*.hprj *.hpj *.lpj *.lpz *.kdp *.klt *.dbf)"));
    if (!file.isEmpty()) OpenTheFile(file);
}

void TMain::Save1Click() {
    if (!project_->isOpen()) return;
    // Edits and notes go in before the project is saved, so that the saved file contains them. The
    // case is read again afterwards because the table was reopened.
    cases_->SaveModifications();
    storeNotepad(false);
    keepCaseThroughSave(dm_, *cases_, [this] { return project_->saveProject(); });
    readRecord();
    ResetView();
}

// Tells whether the exit may go on. With no project open it returns true at once, which lets
// Quit1Click and closeEvent both call it during the same exit.
bool TMain::closeProjectForExit() {
    if (!project_->isOpen()) return true;
    cases_->SaveModifications();
    storeNotepad(true);
    try {
        return project_->closeProjectOrCancel();
    } catch (...) {
        return true;
    }
}

void TMain::Quit1Click() {
    const QString refusal = CloseRefusal();
    if (!refusal.isEmpty()) {
        KMisc::hvShowMessage(refusal);
        return;
    }
    // A project whose save failed stays open, so that its changes are not thrown away.
    if (!closeProjectForExit()) return;
    // close sends a close event, so closeEvent runs its own checks. The project being closed by
    // now, they do not ask about it a second time.
    close();
}

void TMain::closeEvent(QCloseEvent* event) {
    // Closing the window by its frame does not pass through Quit1Click, so the refusal and the
    // project are checked here as well.
    const QString refusal = CloseRefusal();
    if (!refusal.isEmpty()) {
        KMisc::hvShowMessage(refusal);
        event->ignore();
        return;
    }
    // With AlreadyRunning set, the window closes without touching the project, the settings or the
    // temporary files.
    if (!KMisc::AlreadyRunning) {
        if (!closeProjectForExit()) {
            event->ignore();
            return;
        }
        TClosingSettings s;
        s.codePanel = codePanelWidth_;
        s.leftPanel = leftWidth_;
        auto size = [&](int id) { return pane(id)->paneSize(); };
        s.pane1 = size(kCasesPane);
        s.pane2 = size(kVariablesPane);
        s.pane3 = size(kCodesPane);
        s.language = languageSetting_;
        s.exportFormat = exportFormat_;
        // The level is stored as 1 for full, 2 for basic, 3 for custom and 0 if none is checked,
        // taken from the marks SetMenu made. With Basic1 checked, for example, 2 is written.
        s.menuLevel = menuItem(QStringLiteral("Full1"))->isChecked()    ? 1
                      : menuItem(QStringLiteral("Basic1"))->isChecked() ? 2
                      : menuItem(QStringLiteral("Custom1"))->isChecked() ? 3
                                                                          : 0;
        if (!KMisc::Inifilename.isEmpty()) {
            WriteClosingSettings(s);
            WriteMRU(MyMRU);
        }
        // Emptied only after WriteMRU has had the list; the other way round, an empty list would
        // be stored.
        MyMRU.clear();
        KMisc::SaveThesaurus(KMisc::IniPath);
        // Comes after closeProjectForExit, so that the project is done with its working files
        // before they are deleted.
        if (!KMisc::TempPath.isEmpty()) KMisc::DeleteKVDProjFiles(false);
    }
    event->accept();
}

