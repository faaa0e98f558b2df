// The main window's side of teamwork merging: "Step 3 - Merge..." with its two dialogs, the
// synchronisation of coders' copies, the check for changed copies when a project opens, and
// sending a copy to a coder by e-mail.

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>

#include "codebook/Codebook.h"
#include "core/DataM.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/KMiscOptions.h"
#include "core/KMiscReportViewer.h"
#include "core/KMiscText.h"
#include "document/CodingNames.h"
#include "forms/document/DocumentCoding.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/mainwindow/GridViewFrm.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/richtext/WPRichText.h"
#include "forms/teamwork/AutoMergeFrm.h"
#include "forms/teamwork/MergeFrm.h"
#include "forms/teamwork/MergeHitFrm.h"
#include "forms/teamwork/SendProjectFrm.h"
#include "mainwindow/CaseFilter.h"
#include "mainwindow/MainState.h"
#include "mainwindow/ProjectExport.h"
#include "mainwindow/ProjectFiles.h"
#include "platform/dbf/AdsTable.h"
#include "platform/office/OfficePackage.h"
#include "platform/office/ZipWriter.h"
#include "platform/richtext/RichText.h"
#include "teamwork/SendMail.h"
#include "teamwork/Users.h"

// Merges coders' work into the open project and hands copies back. Merge2Click merges one chosen
// package through a dialog, while SynchronizeNow merges the files listed in the user table and can
// then let PushNow copy the saved project out to them. Both require the case filter off and
// pending edits stored, note the current record and field count first, and reload the case pane
// from them afterwards. Their found and unmatched codings go to the same hits dialog, wired by
// connectMergeResult. CheckForFileToMerge and Automate1Click lead into synchronising or pushing;
// Send1Click only zips and mails a copy.
bool TMain::FilterRemoved() {
    if (FilterEx::CaseFilterExpression.isEmpty()) return true;
    if (KMisc::Confirmer(QStringLiteral(
            "Cannot merge projects when a filter is active! Do you want to disable the current filter?")))
        cases_->MainFilterBtnClick(false);
    // The expression is read again instead of relying on the answer: it is still set when the user
    // declines, and also if the filter button did not clear it. Callers stop on false.
    return FilterEx::CaseFilterExpression.isEmpty();
}

// True means the caller may go on, either because there are no warnings or because the user chose
// to ignore them. NO opens the project properties and returns false, so the command ends there and
// has to be started again once the users' settings are changed.
bool TMain::CheckTeamworkConditions() {
    const QString warning = teamwork::TeamworkWarnings(teamwork::UserTable::Load());
    if (warning.isEmpty()) return true;
    if (KMisc::Confirmer(
            warning + u'\r' +
            QStringLiteral("Click YES to ignore warnings and continue process. Click NO to open the "
                           "User's settings dialog box.")))
        return true;
    ProjectPropertiesClick(true);
    return false;
}

// Gives the hits dialog its access to the case pane as callbacks, so the dialog needs no knowledge
// of the main window. Both callers run it on a local dialog before the rows are set and the dialog
// is shown.
void TMain::connectMergeResult(TMergedHitDlg& dlg) {
    dlg.showRow = [this](const QString& locator, const QString& name, bool placed) {
        try {
            // The locator holds four tab-separated parts: record number, selection start,
            // selection length and variable. With 12, 340, 25 and NOTES the pane shows variable
            // NOTES of record 12 and selects 25 characters from 340. Fewer than four parts are
            // ignored.
            const QStringList parts = locator.split(u'\t');
            if (parts.size() < 4) return;
            // The variable is switched first, and only if another one is shown. The selection has
            // to come last, since its positions belong to the document that is on screen after
            // both steps.
            if (cases_->shownVariable() != parts[3]) cases_->GetTextVar(parts[3]);
            cases_->MoveToRecord(parts[0].toUInt());
            richtext::RichText& doc = cases_->memo()->Memo();
            // A coding that was placed exists as a bookmark and is selected by its name. One that
            // found no place has no bookmark, so the start and length from the locator are used.
            if (placed)
                doc.BookmarkSelect(name, true);
            else
                doc.SetSelection(parts[1].toInt(), parts[2].toInt());
            cases_->memo()->viewport()->update();
        } catch (...) {
        }
    };
    // Codes the text now selected in the pane with the name from the dialog's row. The dialog gets
    // false both for an empty selection and when AddBookmark refuses.
    dlg.assignCode = [this](const QString& name) {
        TWPRichText* memo = cases_->memo();
        if (memo->Memo().SelLength() <= 0) return false;
        // The document may be shown read only. That is lifted just for adding the bookmark and
        // then put back to what it was, so coding from the dialog does not open the text for
        // editing.
        const bool readOnly = memo->ReadOnly();
        memo->SetReadOnly(false);
        const bool done = MainUnit::AddBookmark(memo->Memo(), name);
        // The selection shrinks to its start, so 340 with length 25 becomes 340 with length 0. A
        // second call without a new selection then stops at the length check above.
        memo->Memo().SetSelection(memo->Memo().SelStart(), 0);
        memo->SetReadOnly(readOnly);
        if (done) {
            // The mark comes before SaveModifications, so that the new bookmark counts as a change
            // to be stored.
            memo->Memo().SetModified(true);
            cases_->SaveModifications();
            KMisc::ProjectModified = true;
            memo->viewport()->update();
        }
        return done;
    };
    dlg.printGrid = [this](const QString& title, QTableView* grid) { PrintTheGrid(title, grid); };
    dlg.saveGrid = [this](const QString& title, QTableView* grid) {
        SaveTableToDisk(true, title, grid, false, true);
    };
}

// Asks for another project, reads what it holds, lets the user choose in the merge dialog and
// reports the result. Everything after the file check, whether success, refusal or cancel, runs
// through the common ending that restores the record and closes the other project.
void TMain::Merge2Click() {
    if (!project_->isOpen() || !dm_) return;
    if (!FilterRemoved()) return;
    // The merge works on the tables, so text still being edited in the pane must be stored there
    // before it starts.
    cases_->SaveModifications();
    QString filter = QStringLiteral("Korvadel project (*.hprj)");
    QString file;
    // When the hook is set it replaces the file dialog, as execDialog does for the dialogs below.
    // An empty name means the user cancelled.
    if (chooseDataFile)
        file = chooseDataFile(QStringLiteral("Merge"));
    else
        file = QFileDialog::getOpenFileName(this, QStringLiteral("Merge"),
                                            QFileInfo(KMisc::ProjectFile).absolutePath(), filter);
    if (file.isEmpty()) return;
    const QFileInfo chosen(file);
    // The choice is compared with its extension replaced by .hprj and in upper case, so
    // d:/work/plan.hprj counts as the open project D:/Work/Plan.hprj.
    if ((chosen.absolutePath() + u'/' + chosen.completeBaseName() + QStringLiteral(".hprj")).toUpper() ==
        QFileInfo(KMisc::ProjectFile).absoluteFilePath().toUpper()) {
        KMisc::hvShowMessage(QStringLiteral("Cannot merge a file to itself!"));
        return;
    }
    // 0 stands for an empty table. The reload raises it to 1, so that cases added by the merge can
    // be shown, and the final MoveToRecord is skipped for it.
    const quint32 record = dm_->Table1.IsEmpty() ? 0 : dm_->Table1.AdsGetRecordNum();
    MergeFrm::TProjectMerge merge(*dm_, coding().codebook());
    merge.PublicFileToMerge = chosen.absoluteFilePath();
    merge.caseDescription = [this] { return cases_->GetDesc(); };
    merge.progress = [](const QString& text, double percent) {
        // Calls with a negative percentage do not reach the gauge, and their text is dropped with
        // them.
        if (percent >= 0) KMisc::SetGaugeDlg(text, percent, false);
    };
    TMergeDlg dlg(merge, this);
    TMergedHitDlg hits(this);
    connectMergeResult(hits);
    // The window takes no input while the other file is read. It is enabled again, and the cursor
    // restored, before a message or dialog can appear.
    setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool read = merge.ReadFileInfo();
    QApplication::restoreOverrideCursor();
    setEnabled(true);
    // Compared again after the merge: a different count means variables were added.
    const int fieldsBefore = dm_->Table1.FieldCount();
    if (!read) {
        KMisc::ErrorMessage(merge.Error);
    } else if (!merge.CanMerge) {
        KMisc::hvShowMessage(QStringLiteral("Cannot merge this file! No matching document variable."));
    } else {
        // The flag stays up through the dialog and the result messages and is lowered before the
        // pane reloads. The second reset after the branch covers a cancelled dialog.
        MergeFrm::Merging = true;
        // This happens before the dialog opens, so the word index is cleared even if the user then
        // cancels.
        dm_->ClearWordIndex();
        // The dialog was constructed before the other file was read, so its lists can be filled
        // only here, after ReadFileInfo has succeeded.
        dlg.LoadLists();
        // The backup is handed over as a callback, so it is made when the dialog asks for it and
        // not merely because the command was chosen.
        dlg.backup = [this] { return project_->backupProject(dateBackup_); };
        const int result = execDialog ? execDialog(&dlg) : dlg.exec();
        // Closing the dialog with OK is not enough; it must also report that a merge took place
        // before anything is logged or reloaded.
        if (result == QDialog::Accepted && dlg.merged()) {
            dm_->KeepLog(QStringLiteral("PMG"), chosen.absoluteFilePath(), QString(), 2);
            // Counts of zero are left out, and a blank line parts variables and cases from
            // codings. With 2 variables, 0 cases and 15 codings the report has the variable line,
            // the blank line and the coding line. With all counts at zero no report appears,
            // though an error text is still shown.
            QString text;
            if (merge.VarAdded > 0) text += QStringLiteral("  %1 new variable(s)\r\n").arg(merge.VarAdded);
            if (merge.CasesAdded > 0) text += QStringLiteral("  %1 new case(s)\r\n").arg(merge.CasesAdded);
            if (!text.isEmpty()) text += QStringLiteral("\r\n");
            if (merge.CodingAdded > 0)
                text += QStringLiteral("  %1 new coded segment(s)\r\n").arg(merge.CodingAdded);
            if (merge.CodingNotFound > 0)
                text += QStringLiteral("  %1 unmatched coded segment(s)\r\n").arg(merge.CodingNotFound);
            if (!merge.Error.isEmpty()) KMisc::ErrorMessage(merge.Error);
            if (!text.isEmpty()) KMisc::hvShowMessage(QStringLiteral("MERGE RESULTS\r\n\r\n") + text);
            MergeFrm::Merging = false;
            if (dlg.changed()) KMisc::ProjectModified = true;
            // New variables change the columns the pane works with, so it is rebuilt through
            // StructureChanged; otherwise loading the record list again is enough.
            if (dm_->Table1.FieldCount() != fieldsBefore)
                cases_->StructureChanged(std::max<quint32>(1, record));
            else
                cases_->LoadRecordList(std::max<quint32>(1, record));
            // One found or unmatched coding is enough to open the list, so a merge without misses
            // can be looked through as well.
            if (merge.CodingAdded + merge.CodingNotFound > 0) {
                hits.SetRows(merge.FoundRows, merge.NotFoundRows);
                if (execDialog)
                    execDialog(&hits);
                else
                    hits.exec();
            }
        }
        MergeFrm::Merging = false;
    }
    // The hits dialog may have moved the pane to other cases, so the record noted at the start is
    // shown again.
    if (record > 0 && dm_->Table1.Active()) cases_->MoveToRecord(record);
    readRecord();
    // Reached on success, refusal and cancel alike, after the dialogs that work with the merge
    // have ended.
    merge.CloseOther();
    if (gridView_->GridViewMode()) gridView_->LoadGrid(true);
    enableSaveCommand();
}

namespace {

// The coder files of the open project, from its user table.
QVector<AutoMergeFrm::CoderFile> mainCoderFiles() {
    return AutoMergeFrm::GetUserfilelist(teamwork::UserTable::Load());
}

}  // namespace

// Merges the coders' files without a selection dialog, going by the stored options. It is started
// from the teamwork dialog and from the check made when a project opens, so it does its own checks
// for an open project, teamwork warnings and the filter.
void TMain::SynchronizeNow() {
    if (!project_->isOpen() || !dm_) return;
    const AutoMergeFrm::Options options = AutoMergeFrm::Options::Load();
    if (!CheckTeamworkConditions()) return;
    if (!FilterRemoved()) return;
    cases_->SaveModifications();
    // The backup stands between the save and the merge: after the save so that the latest edits
    // belong to it, and before the merge so that it holds the state to go back to.
    if (options.backup) BackupCmdClick();
    const quint32 record = dm_->Table1.IsEmpty() ? 0 : dm_->Table1.AdsGetRecordNum();
    const int fieldsBefore = dm_->Table1.FieldCount();
    AutoMergeFrm::TSynchronizer sync(*dm_, coding().codebook());
    sync.caseDescription = [this] { return cases_->GetDesc(); };
    sync.progress = [](const QString& text, double percent) {
        if (percent >= 0) KMisc::SetGaugeDlg(text, percent, false);
    };
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const AutoMergeFrm::SyncResult result = sync.Run(options, mainCoderFiles());
    QApplication::restoreOverrideCursor();
    KMisc::SetGaugeDlg(QString(), 0, false);
    // Messages appear one by one and problems together in one box, both even when no file was
    // merged.
    for (const QString& m : result.messages) KMisc::hvShowMessage(m);
    if (!result.problems.isEmpty()) KMisc::hvShowMessage(result.problems.join(QStringLiteral("\r\n")));
    if (result.merged > 0) {
        KMisc::hvShowMessage(QStringLiteral("%1 file(s) merged").arg(result.merged) + QStringLiteral("\r\r") +
                             result.summary);
        // Unlike Merge2Click, this asks first and only when something went unmatched: 12 found and
        // 0 unmatched codings open no list here.
        if (result.codingNotFound > 0 &&
            KMisc::Confirmer(QStringLiteral("%1 coding(s) not found. Do you want to review those?")
                                 .arg(result.codingNotFound))) {
            TMergedHitDlg hits(this);
            connectMergeResult(hits);
            hits.SetRows(sync.lastFound(), sync.lastNotFound());
            if (execDialog)
                execDialog(&hits);
            else
                hits.exec();
        }
        // Set before the push is offered, because PushNow saves only a project that counts as
        // modified and copies the package as saved.
        KMisc::ProjectModified = true;
        if (options.push &&
            KMisc::Confirmer(QStringLiteral("Are you sure you want to overwrite the merged project?")))
            PushNow(false);
    }
    // This reload also runs when nothing was merged, with record 0 raised to 1 as in Merge2Click.
    if (dm_->Table1.FieldCount() != fieldsBefore)
        cases_->StructureChanged(std::max<quint32>(1, record));
    else
        cases_->LoadRecordList(std::max<quint32>(1, record));
    readRecord();
    enableSaveCommand();
}

// Copies the saved project to the coders' files. True comes from the dialog's button and adds the
// teamwork check and a report; false comes from SynchronizeNow, which has made that check itself.
void TMain::PushNow(bool fromButton) {
    if (!project_->isOpen()) return;
    if (fromButton && !CheckTeamworkConditions()) return;
    // A push copies the package as saved: the merged master is saved first, so that what the
    // coders receive holds the merge.
    if (project_->isModified()) Save1Click();
    QVector<AutoMergeFrm::CoderFile> files = mainCoderFiles();
    // Push gets three callbacks and so needs no window of its own: one asks a yes or no question,
    // one asks for a file name, empty on cancel, and one stores a coder's changed path.
    const AutoMergeFrm::PushResult result = AutoMergeFrm::Push(
        KMisc::ProjectFile, files, [](const QString& q) { return KMisc::Confirmer(q); },
        [this](const QString&) {
            if (chooseDataFile) return chooseDataFile(QStringLiteral("Project file"));
            return QFileDialog::getSaveFileName(this, QStringLiteral("Project file"), KMisc::Datapath,
                                                QStringLiteral("Project file (*.hprj)"));
        },
        [](const AutoMergeFrm::CoderFile& file) {
            // The table is loaded anew for each changed path, so a second change in the same push
            // builds on the first one already saved. A row outside the table is ignored.
            teamwork::UserTable users = teamwork::UserTable::Load();
            if (file.row >= 0 && file.row < users.users.size()) {
                users.users[file.row].file = file.path;
                users.Save();
            }
        });
    if (fromButton) {
        KMisc::hvShowMessage(QStringLiteral("%1 file(s) copied.").arg(result.copied));
        if (!result.problems.isEmpty())
            KMisc::hvShowMessage(QStringLiteral("%1 files(S) could not be copied.").arg(result.inUse) +
                                 QStringLiteral("\r\r") + result.problems.join(QStringLiteral("\r\n")));
    }
}

// The dialog only offers the choices; its two buttons run back through SynchronizeNow and PushNow.
// Its options are loaded before it is shown, with key variables taken from the open data.
void TMain::Automate1Click() {
    if (!project_->isOpen() || !dm_) return;
    TAutomergeDlg dlg(this);
    dlg.GetOptions(AutoMergeFrm::KeyVariableChoices(*dm_));
    dlg.synchronize = [this] { SynchronizeNow(); };
    dlg.push = [this] { PushNow(true); };
    if (execDialog)
        execDialog(&dlg);
    else
        dlg.exec();
}

// Looks for changed coder files and offers to synchronise. Users whose rights do not start with 1
// are never asked, and a project without coder files ends the check quietly.
void TMain::CheckForFileToMerge() {
    if (!project_->isOpen() || !KMisc::UserRights.startsWith(u'1')) return;
    // Waiting events are handled first, so the main window can finish drawing before the files are
    // checked and a message covers it.
    QApplication::processEvents();
    const QVector<AutoMergeFrm::CoderFile> files = mainCoderFiles();
    if (files.isEmpty()) return;
    const AutoMergeFrm::OpenCheck check = AutoMergeFrm::CheckCoderFiles(files, KMisc::ProjectFile);
    if (!check.missing.isEmpty()) {
        QString list;
        for (const QString& m : check.missing) list += QStringLiteral("\r\n") + m;
        KMisc::hvShowMessage(QStringLiteral("The following teamwork files are not found:") + list);
    }
    if (check.changed == 0) return;
    // When every changed file is in use nothing can be merged now, so the user is told to wait: 3
    // changed and 3 in use. With 3 changed and 1 in use the question below is asked.
    if (check.changed == check.inUse) {
        KMisc::hvShowMessage(
            QStringLiteral("%1 of %2 project files have been modified. File(s) currently open. Try later!")
                .arg(check.changed)
                .arg(check.listSize));
        return;
    }
    if (KMisc::Confirmer(
            QStringLiteral("%1 of %2 project files have been modified. %3 files(s) in use. Do you want to "
                           "attempt synchronizing your project?")
                .arg(check.changed)
                .arg(check.listSize)
                .arg(check.inUse)))
        SynchronizeNow();
}

// Makes a copy of the project in the temporary folder, zips it and passes it to the mail program.
// The work sits in the dialog's send callback, which returns false when no folder was chosen or
// the copy failed.
void TMain::Send1Click() {
    if (!project_->isOpen() || !dm_ || !dm_->Table1.Active()) return;
    if (MainUnit::InternetForbidden) {
        KMisc::hvShowMessage(QStringLiteral("Internet connection forbidden!"));
        return;
    }
    if (KMisc::IsStillPageholdRunning() || !CheckTeamworkConditions()) return;
    cases_->SaveModifications();
    const QFileInfo package(KMisc::ProjectFile);
    // A filter is allowed here, unlike for merging, because the dialog can limit the copy to the
    // filtered cases. It counts as active only when it is switched on and its text is not blank.
    const bool filterActive = dm_->Table1.Filtered() && !dm_->Table1.Filter().trimmed().isEmpty();
    TSendProjectDlg dlg(package.completeBaseName(), filterActive, this);
    bool sent = false;
    // The callback uses this method's locals by reference, which holds because the dialog runs and
    // ends within the method.
    dlg.send = [&](TSendProjectDlg& d) {
        QString folder;
        if (d.keepCopy()) {
            folder =
                chooseExportFolder
                    ? chooseExportFolder(QStringLiteral("Store copy in which folder"), package.absolutePath())
                    : QFileDialog::getExistingDirectory(this, QStringLiteral("Store copy in which folder"),
                                                        package.absolutePath());
            if (folder.isEmpty()) return false;
        }
        const QString work = KMisc::FixPath(KMisc::TempPath2);
        const QString copy = work + d.projectName() + QStringLiteral(".hprj");
        // For a project name of Study the kept file is Study.hprj.ZIP in the chosen folder, and
        // the one that is not kept is Study.ZIP in the temporary folder.
        const QString zip = d.keepCopy()
                                ? KMisc::FixPath(folder) + QFileInfo(copy).fileName() + QStringLiteral(".ZIP")
                                : work + d.projectName() + QStringLiteral(".ZIP");
        QApplication::setOverrideCursor(Qt::WaitCursor);
        QString message;
        // The package is made only if the data copy succeeded. Only SendCopy is given the message
        // to fill, so a failed export falls back to the general text below.
        bool ok = ProjectExport::SendCopy(*dm_, d.filteredOnly(), d.clearOutput(), dm_->DB2, &message) &&
                  project_->exportPackage(KMisc::TempPath2, copy, false);
        if (ok) {
            // An error while zipping becomes the message and clears ok, so the cursor, the gauge
            // and the record are still put right before it is shown.
            try {
                KMisc::SetGaugeDlg(QStringLiteral("Storing data file"), 0, false);
                kv::office::ZipWriter writer(zip);
                writer.addFile(QFileInfo(copy).fileName(), copy);
                writer.commit();
            } catch (const std::exception& e) {
                message = QString::fromLocal8Bit(e.what());
                ok = false;
            }
            KMisc::SetGaugeDlg(QString(), 0, false);
            // The unzipped copy goes whether or not zipping worked; the writer has already been
            // destroyed at the end of the try block.
            QFile::remove(copy);
        }
        QApplication::restoreOverrideCursor();
        readRecord();
        if (!ok) {
            KMisc::ErrorMessage(
                message.isEmpty() ? QStringLiteral("The copy of the project could not be made.") : message);
            return false;
        }
        // A mail client that cannot take the message ends the command; the ZIP stays where it is.
        QString error;
        if (!teamwork::SendMail(d.recipients(), QStringLiteral("Copy of project ") + package.fileName(),
                                QStringLiteral("The attached ZIP file contains a copy of the ") +
                                    package.fileName() + QStringLiteral(" project."),
                                zip, &error))
            KMisc::ErrorMessage(error + u'\r' + zip);
        else
            sent = true;
        // True even if the mail program refused, as the copy itself was made. Only sent tells the
        // two apart, and without it no log entry is written.
        return true;
    };
    if (execDialog)
        execDialog(&dlg);
    else
        dlg.exec();
    if (sent)
        dm_->KeepLog(QStringLiteral("PSD"), KMisc::Bold(QStringLiteral("Send: ")) + dlg.projectName(),
                     QString(), 2);
}
