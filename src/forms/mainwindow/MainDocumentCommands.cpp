// The Document menu's clipboard and spelling commands, and the Cases menu's view of the case list.

#include "forms/mainwindow/MainUnit.h"

#include "core/DataM.h"
#include "core/KMiscFolders.h"
#include "core/KMiscOptions.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/richtext/WPRichText.h"
#include "forms/textmining/UnknownWordsFrm.h"
#include "forms/textmining/hvSpellCheckerFrm.h"
#include "forms/textmining/hvSpellConfigFrm.h"
#include "mainwindow/MainRights.h"
#include "mainwindow/ProjectLifecycle.h"
#include "mainwindow/SessionOptions.h"
#include "textmining/HvSpellcheck.h"

#include <QApplication>
#include <QMenu>
#include <QTableWidget>
#include <QTreeWidget>

using namespace MainUnit;

// Binds the menu items to the document, the case list and the cases pane. It needs cases_ and the
// menus to exist already, since it uses them at once.
void TMain::connectCaseCommands() {
    // The document's clipboard commands follow its selection.
    onCommand(menuItem(QStringLiteral("CutCmd")), [this] {
        // Read before the cut, which removes the selection and with it the length.
        const int length = cases_->memo()->Memo().SelLength();
        if (cases_->memo()->View().Cut()) {
            KMisc::ProjectModified = true;
            ++DataM::ActionsSinceBackup;
            // Whole tens of characters count: cutting 25 adds 2, cutting 9 adds nothing.
            if (cases_->options) cases_->options->indexUpdate += length / 10;
        }
        UpdateEditCommands();
    });
    onCommand(menuItem(QStringLiteral("CopyCmd")), [this] {
        cases_->memo()->View().Copy();
        UpdateEditCommands();
    });
    onCommand(menuItem(QStringLiteral("PasteCmd")), [this] {
        // While the variables grid or its editor has the focus, a paste is the grid's.
        QWidget* focus = QApplication::focusWidget();
        QWidget* grid = cases_->dataGrid();
        if (focus && grid && (focus == grid || grid->isAncestorOf(focus))) return;
        if (cases_->memo()->View().Paste()) {
            // Marked as changed only when the paste did something; a refused paste leaves the
            // project and the backup count alone.
            KMisc::ProjectModified = true;
            ++DataM::ActionsSinceBackup;
            if (cases_->options) cases_->options->indexUpdate += 1;
            recoverPastedLinks();
        }
        UpdateEditCommands();
    });
    // The states are refreshed on each selection change and again when the menu opens, because a
    // project opened or closed need not move the selection.
    connect(cases_->memo(), &TWPRichText::SelectionChanged, this, &TMain::UpdateEditCommands);
    connect(menu(QStringLiteral("EditMenu")), &QMenu::aboutToShow, this, &TMain::UpdateEditCommands);
    UpdateEditCommands();
    onCommand(menuItem(QStringLiteral("FilterCmd")), cases_, &TCasesPane::FilterCmdClick);
    onCommand(menuItem(QStringLiteral("CaseDescriptor")), cases_, &TCasesPane::CaseDescriptorClick);
    onCommand(menuItem(QStringLiteral("Expandall2")), cases_->recordList(), &QTreeWidget::expandAll);
    onCommand(menuItem(QStringLiteral("Collapseall2")), cases_->recordList(), &QTreeWidget::collapseAll);
    onCommand(menuItem(QStringLiteral("AllcasesMnu")), cases_, &TCasesPane::FixParagraphsAllCases);
    connect(menu(QStringLiteral("RecordMenu")), &QMenu::aboutToShow, this, [this] {
        // Pending changes are saved before the menu shows, so its commands start from stored data.
        cases_->SaveModifications();
        const bool tree = cases_->descriptor().tree;
        // Expanding and collapsing make sense only while the case list is a tree.
        for (const char* name : {"Expandall2", "Collapseall2", "N18"}) setItemVisible(QString::fromLatin1(name), tree);
        const bool view = HasRight(KMisc::UserRights, 14);
        setItemEnabled(QStringLiteral("FilterCmd"), view && project_->isOpen());
        setItemEnabled(QStringLiteral("CaseDescriptor"), view && project_->isOpen());
    });
    // The button may be absent; the menu command for filtering works without it.
    if (QAction* filter = findChild<QAction*>(QStringLiteral("MainFilterBtn"))) {
        filter->setCheckable(true);
        filter->setEnabled(true);
        onCommand(filter, cases_, &TCasesPane::MainFilterBtnClick);
    }
}

// Copying needs a selection, pasting a writable document, and cutting needs both. Without an open
// project all three are off.
void TMain::UpdateEditCommands() {
    TWPRichText* memo = cases_->memo();
    const bool selection = project_->isOpen() && memo->Memo().SelLength() > 0;
    const bool writable = project_->isOpen() && !memo->ReadOnly();
    menuItem(QStringLiteral("CutCmd"))->setEnabled(selection && writable);
    menuItem(QStringLiteral("CopyCmd"))->setEnabled(selection);
    menuItem(QStringLiteral("PasteCmd"))->setEnabled(writable);
}

// The execDialog hook, where set, runs the dialog in place of its own exec.
void TMain::Settings1Click() {
    if (execDialog)
        execDialog(spellConfigDlg_);
    else
        spellConfigDlg_->exec();
}

// Builds the speller on demand and rebuilds it after the dictionaries change. The result is false
// when loading left no speller; callers must then stop, because they dereference it.
bool TMain::EnsureSpeller() {
    if (!KMisc::SpellerLoaded || !KMisc::ASpeller || KMisc::DictionariesChanged) {
        spellConfigDlg_->LoadSpellerOptions();
        KMisc::SetHvDictionaryOptions(KMisc::ASpeller, KMisc::SpellerLoaded, spellConfigDlg_->Choice());
        if (KMisc::ASpeller) KMisc::ASpeller->SetPhonetic(true);
    }
    return KMisc::ASpeller != nullptr;
}

void TMain::Currentdocument1Click() {
    if (!project_->isOpen() || !EnsureSpeller()) return;
    TWPRichText* memo = cases_->memo();
    // The hook is handed over at each run, so a change to it since the last run takes effect.
    spellCheckDlg_->execDialog = execDialog;
    spellCheckDlg_->SpellCheckDocument(*KMisc::ASpeller, memo->Memo(), true, false, false);
    // Repaints the document, as the check works on the text behind the view.
    memo->viewport()->update();
    if (cases_->options) cases_->options->indexUpdate += 1;
}

// Runs the dialog afresh each time, then discards its data together with the speller.
void TMain::Unknowwords1Click() {
    if (!project_->isOpen() || !EnsureSpeller()) return;
    unknownWordsDlg_->Reinitialise = true;
    unknownWordsDlg_->execDialog = execDialog;
    if (execDialog)
        execDialog(unknownWordsDlg_);
    else
        unknownWordsDlg_->exec();
    unknownWordsDlg_->ClearData();
    // Dropping the speller and its flag together makes the next EnsureSpeller load it again.
    KMisc::ASpeller.reset();
    KMisc::SpellerLoaded = false;
}

