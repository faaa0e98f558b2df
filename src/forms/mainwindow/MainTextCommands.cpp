// The main window's text-wide commands and output: Find and Replace, which go on through the
// cases, redaction, the project notepad and printing the codebook.

#include "forms/mainwindow/MainUnit.h"

#include <exception>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>

#include "core/CaseTableHost.h"
#include "core/DataM.h"
#include "core/KMiscMessages.h"
#include "core/KMiscWorkFiles.h"
#include "document/DocumentEditing.h"
#include "document/FindReplace.h"
#include "document/Redaction.h"
#include "forms/document/DocumentCoding.h"
#include "forms/codebook/PrintTreeFrm.h"
#include "forms/document/FindDialog.h"
#include "forms/document/KeepNote.h"
#include "forms/document/PrintDocFrm.h"
#include "forms/document/RedactFrm.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/richtext/WPRichText.h"
#include "mainwindow/ProjectLifecycle.h"
#include "mainwindow/SessionOptions.h"
#include "platform/dbf/AdsTable.h"

namespace {

// Searches, replaces and redacts text in the shown document and across the cases, and opens the
// notepad and print dialogs. A search starts in the view at the selection; when that fails and
// allCases_ is set, it goes on in the case table, and the view then moves to the case found.
// Because the table is read directly, pending edits are saved before each pass and the case is
// read again after it. BulkPass quiets the view meanwhile. The dialogs for finding, replacing and
// redacting and the notepad are made on first use and kept.
const QString kNotFound = QStringLiteral("Search string not found!");

// The switches a bulk pass over the cases turns off in the view, back on at the end whatever
// happened.
class BulkPass {
public:
    // Sets fixed values and does not remember the earlier ones, so passes must not be nested: the
    // inner one would switch the view back on too early.
    BulkPass(TCasesPane& cases) : cases_(cases) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        cases_.memo()->setUpdatesEnabled(false);
        cases_.memo()->SetSilentMode(true);
        cases_.batchMode = true;
        DataM::FastBrowsing = true;
    }
    // Undoes the steps in reverse order, so the memo draws again only after batch mode and silent
    // mode are off.
    ~BulkPass() {
        DataM::FastBrowsing = false;
        cases_.batchMode = false;
        cases_.memo()->SetSilentMode(false);
        cases_.memo()->setUpdatesEnabled(true);
        QApplication::restoreOverrideCursor();
    }

private:
    // A reference, so the pane must outlive the pass.
    TCasesPane& cases_;
};

}  // namespace

void TMain::connectFindCommands() {
    onCommand(menuItem(QStringLiteral("Searchtext1")), &TMain::Searchtext1Click);
    onCommand(menuItem(QStringLiteral("Replacetext1")), &TMain::Replacetext1Click);
    onCommand(menuItem(QStringLiteral("RedactSelection")), &TMain::RedactSelection2Click);
    onCommand(menuItem(QStringLiteral("Redact1")), &TMain::Redact1Click);
    onCommand(menuItem(QStringLiteral("Notepad1")), &TMain::Notepad1Click);
    onCommand(menuItem(QStringLiteral("Print3")), &TMain::PrintCodeBookClick);
    onCommand(menuItem(QStringLiteral("DocumentCodes1")), &TMain::PrintDocBtnClick);
}

void TMain::PrintDocBtnClick() {
    if (!project_->isOpen()) return;
    // Stores the edits first, so that the dialog finds them in the case.
    cases_->SaveModifications();
    TPrintDocDlg dialog(*this, true);
    runDialog(&dialog);
}

void TMain::PrintCodeBookClick() {
    if (!project_->isOpen()) return;
    // Made afresh each time: its settings are read when it is made and written when it goes.
    TPrintTreeDlg dialog(*coding_, this);
    dialog.move(geometry().center() - dialog.rect().center());
    runDialog(&dialog);
}

void TMain::Notepad1Click() {
    if (!project_->isOpen()) return;
    // The callback hands over dm_ as it is at the time of the call, so the kept notepad is not
    // tied to the value dm_ had when it was made.
    if (!notepad_) notepad_ = new TKeepNote([this] { return dm_; }, this);
    notepad_->show();
    notepad_->raise();
    notepad_->activateWindow();
}

void TMain::storeNotepad(bool hide) {
    // A notepad that was not made or is not visible is left alone.
    if (!notepad_ || !notepad_->isVisible()) return;
    if (hide)
        notepad_->hide();
    else
        notepad_->SaveNote();
}

TRedactDlg& TMain::redactDlg() {
    if (!redactDlg_) redactDlg_ = new TRedactDlg(*this);
    return *redactDlg_;
}

void TMain::Redact1Click() {
    if (!project_->isOpen()) return;
    runDialog(&redactDlg());
}

void TMain::Searchtext1Click() {
    // Read at each opening of the dialog: holding Alt limits the search to the current case.
    allCases_ = !KMisc::IsAltDown();
    if (!dlgFind_) {
        dlgFind_ = new TFindDialog(false, this);
        connect(dlgFind_, &TFindDialog::Find, this, [this] { ProcessFindDialog(dlgFind_); });
        connect(dlgFind_, &TFindDialog::Closed, this, &TMain::dlgFindClose);
    }
    const richtext::RichText& rt = cases_->memo()->Memo();
    // Selected text becomes the search text; without a selection the dialog keeps its earlier one.
    if (rt.SelLength() > 0) dlgFind_->SetFindText(rt.SelText());
    dlgFind_->show();
    dlgFind_->raise();
}

void TMain::Replacetext1Click() {
    allCases_ = !KMisc::IsAltDown();
    // The count starts again with the command, not with each button press, so single replacements
    // and a later Replace All add up.
    replaceCount_ = 0;
    if (!dlgReplace_) {
        dlgReplace_ = new TFindDialog(true, this);
        connect(dlgReplace_, &TFindDialog::Find, this, [this] { ProcessFindDialog(dlgReplace_); });
        connect(dlgReplace_, &TFindDialog::Replace, this, &TMain::dlgReplaceReplace);
    }
    const richtext::RichText& rt = cases_->memo()->Memo();
    if (rt.SelLength() > 0) dlgReplace_->SetFindText(rt.SelText());
    dlgReplace_->show();
    dlgReplace_->raise();
}

void TMain::dlgFindClose() {
    coding_->RefreshMarks(true);
}

// Looks in the shown document first and goes to other cases only if allCases_ permits. An empty
// pattern ends it without a message.
void TMain::ProcessFindDialog(TFindDialog* dialog) {
    if (!dialog || !project_->isOpen()) return;
    coding_->ClearCurrentCode();
    const richtext::FindOptions options = dialog->Options();
    const QString pattern = MainUnit::FixControl(dialog->FindText());
    if (pattern.isEmpty()) return;
    TWPRichText* memo = cases_->memo();
    richtext::RichText& rt = memo->Memo();
    // Starts beyond the current selection so that the same match is not found again. With 4
    // characters selected at 10, a forward search starts at 14 and a backward one at 10.
    const int from = options.backward ? rt.SelStart() : rt.SelStart() + rt.SelLength();
    const MainUnit::TextMatch match = MainUnit::FindText(rt, pattern, from, options);
    if (match.found()) {
        rt.SetSelection(match.pos, match.len);
        memo->ScrollToPosition(match.pos);
        memo->viewport()->update();
        return;
    }
    if (!allCases_) {
        rt.ClearSelection();
        KMisc::hvShowMessage(kNotFound);
        return;
    }
    FindNextOneInNewCase(pattern, options);
}

// Searches the table for another case with the pattern, shows that case and selects the match.
// Returns true only if the text was also found in the view. Image variables are not searched.
bool TMain::FindNextOneInNewCase(const QString& pattern, const richtext::FindOptions& options) {
    TAdsTable* table = CaseHost().Table1();
    TWPRichText* memo = cases_->memo();
    const QString variable = cases_->shownVariable();
    MainUnit::CaseMatch match;
    if (table && table->Active() && !table->IsEmpty() &&
        MainUnit::KindOfDocVar(*table, variable) != MainUnit::DocVarKind::Image) {
        cases_->SaveModifications();
        const int count = table->RecordCount();
        auto show = [this, count](quint32 record) {
            if (status_[0]) status_[0]->setText(QStringLiteral("%1 / %2").arg(record).arg(count));
        };
        try {
            // Lives inside the try block, so the view and cursor are restored before the handler
            // shows its message and before the case is read below.
            BulkPass pass(*cases_);
            QElapsedTimer shown;
            shown.start();
            match = MainUnit::FindInOtherCases(*table, variable, pattern, options, [&](quint32 record) {
                // Updates the status at most about once a second, so that a long search is not
                // slowed by drawing.
                if (shown.elapsed() > 1000) {
                    show(record);
                    shown.restart();
                }
                return true;
            });
        } catch (const std::exception& e) {
            KMisc::hvShowMessage(QString::fromUtf8(e.what()));
        }
        // Tested apart from match.found: a record number alone is enough to move the view. After
        // an exception no new match was assigned.
        if (match.record > 0) {
            show(match.record);
            cases_->MoveToRecord(match.record);
            cases_->ReadRecord(false, true, true);
            coding_->ForceBookmarkRefresh();
        }
    }
    richtext::RichText& rt = memo->Memo();
    if (match.found) {
        // Searches again in the loaded text, since the position has to be one in the view. A
        // backward search starts at the end, a forward one at 0.
        const MainUnit::TextMatch found =
            MainUnit::FindText(rt, pattern, options.backward ? rt.CharCount() : 0, options);
        if (found.found()) {
            rt.SetSelection(found.pos, found.len);
            memo->ScrollToPosition(found.pos);
            memo->viewport()->update();
            return true;
        }
    }
    rt.ClearSelection();
    KMisc::hvShowMessage(kNotFound);
    return false;
}

// With all false it replaces the selection and searches on; with no selection it only searches, so
// the first press finds and the next one replaces. With all true it works through the table.
void TMain::dlgReplaceReplace(bool all) {
    TFindDialog* dialog = dlgReplace_;
    if (!dialog || !project_->isOpen()) return;
    const QString replacement = MainUnit::FixControl(dialog->ReplaceText());
    TWPRichText* memo = cases_->memo();
    richtext::RichText& rt = memo->Memo();
    // Keeps the total for the message and adds to the pending index updates, if options are
    // present.
    auto counted = [this](int n) {
        replaceCount_ += n;
        if (cases_->options) cases_->options->indexUpdate += n;
    };
    if (!all) {
        if (rt.SelLength() == 0) {
            ProcessFindDialog(dialog);
            return;
        }
        // A replacement that fails is not counted, but the search still goes on.
        if (rt.ReplaceSelection(replacement)) {
            rt.ClearSelection();
            rt.SetModified(true);
            memo->viewport()->update();
            counted(1);
        }
        ProcessFindDialog(dialog);
        return;
    }

    const QString pattern = MainUnit::FixControl(dialog->FindText());
    const richtext::FindOptions options = dialog->Options();
    // The pattern and options are taken from the dialog before it closes.
    dialog->close();
    TAdsTable* table = CaseHost().Table1();
    const QString variable = cases_->shownVariable();
    int replaced = 0;
    if (table && table->Active() && !table->IsEmpty() && !memo->ReadOnly() && !pattern.isEmpty() &&
        MainUnit::KindOfDocVar(*table, variable) != MainUnit::DocVarKind::Image) {
        cases_->SaveModifications();
        // The pass moves the table, so the record is noted here and shown again afterwards, even
        // if an exception ended the pass.
        const quint32 record = table->AdsGetRecordNum();
        const int count = table->RecordCount();
        try {
            BulkPass pass(*cases_);
            replaced = MainUnit::ReplaceAllFromCurrentCase(*table, variable, pattern, replacement, options,
                                                           [&](double) {
                                                               if (status_[0])
                                                                   status_[0]->setText(QStringLiteral("%1 / %2")
                                                                                           .arg(table->AdsGetRecordNum())
                                                                                           .arg(count));
                                                               return true;
                                                           });
        } catch (const std::exception& e) {
            KMisc::hvShowMessage(QString::fromUtf8(e.what()));
        }
        cases_->MoveToRecord(record);
        cases_->ReadRecord(false, true, true);
        coding_->ForceBookmarkRefresh();
    }
    counted(replaced);
    // Shows the total since the command was opened: 3 single replacements followed by 12 here give
    // 15.
    KMisc::hvShowMessage(QString::number(replaceCount_) + QStringLiteral(" replacements"));
}

void TMain::RedactSelection2Click() {
    TWPRichText* memo = cases_->memo();
    // When nothing was redacted the rest is skipped, so the case is neither saved nor read again.
    if (!project_->isOpen() || !RedactFrm::RedactSelectedText(memo->Memo())) return;
    memo->viewport()->update();
    // The redacted text goes into the case at once, and the case table drops the old copy it
    // kept, so that the words survive neither in the working files nor in the view's undo steps.
    cases_->SaveModifications();
    TAdsTable* table = CaseHost().Table1();
    if (table && table->Active()) {
        try {
            // Has to follow SaveModifications, as the old copy arises when the redacted text is
            // stored.
            RedactFrm::DropOldDocumentVersions(*table);
        } catch (const std::exception& e) {
            KMisc::hvShowMessage(QString::fromUtf8(e.what()));
        }
        // Loads the stored text into the view again, also when dropping the old copies failed.
        cases_->ReadRecord(false, true, true);
    }
    // The word index may still hold the redacted words, so it is cleared too.
    if (dm_) dm_->ClearWordIndex();
    coding_->ForceBookmarkRefresh();
    AskForSaving();
}
