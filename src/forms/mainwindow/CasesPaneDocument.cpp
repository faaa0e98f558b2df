// The cases pane's document view: the document variable shown, its loading, keys and repairs.

#include "forms/mainwindow/CasesPane.h"

#include <exception>

#include <QAbstractTableModel>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QColor>
#include <QFont>
#include <QPalette>
#include <QComboBox>
#include <QEvent>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTableView>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

#include <functional>
#include <QVBoxLayout>

#include "core/CaseTableHost.h"
#include "core/DataM.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/KMiscOptions.h"
#include "core/KMiscValueLabels.h"
#include "core/KMiscVariables.h"
#include "core/KMiscWorkFiles.h"
#include "document/DocumentEditing.h"
#include "forms/mainwindow/CaseDescFrm.h"
#include "forms/mainwindow/FilterEx.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/richtext/WPRichText.h"
#include "mainwindow/CaseFilter.h"
#include "mainwindow/MainRights.h"
#include "mainwindow/MainState.h"
#include "mainwindow/SessionOptions.h"
#include "mainwindow/VariablesGrid.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/richtext/RichText.h"

using namespace MainUnit;

// Keeps the document view on one document variable of the current case. GetTextVar rebuilds the
// selector and tab bar from the table's document variables and ends in LoadMemo, which stores
// pending edits, then loads the variable the selector shows and sets whether it may be edited. The
// shown variable's name, kept in shownVar_, is what the editing mode and both bulk passes work
// from. Those passes store pending edits first, change the table directly, then have the record
// read again so that the view matches it.
void TCasesPane::GetTextVar(const QString& name) {
    TAdsTable* t = table();
    if (!textList_ || !t) return;
    const QStringList names = DocumentVariables(*t);
    {
        // Clearing and refilling would otherwise signal a changed selection for each intermediate
        // state, before the list is complete.
        const QSignalBlocker blockList(textList_);
        textList_->clear();
        textList_->addItems(names);
    }
    if (textTabs_) {
        const QSignalBlocker blockTabs(textTabs_);
        while (textTabs_->count() > 0) textTabs_->removeTab(0);
        for (const QString& n : names) {
            const int at = textTabs_->addTab(n);
            textTabs_->setTabToolTip(at, KMisc::GetVarDesc(n));
        }
    }
    if (names.isEmpty()) {
        shownVar_.clear();
        memo_->Clear();
        return;
    }
    // A name that is not in the list gives index -1, which becomes 0: with two variables listed
    // and an unknown name, the first one is shown.
    const int at = qMax(0, names.indexOf(name));
    {
        const QSignalBlocker blockList(textList_);
        textList_->setCurrentIndex(at);
    }
    if (textTabs_) {
        const QSignalBlocker blockTabs(textTabs_);
        textTabs_->setCurrentIndex(at);
    }
    LoadMemo();
}

// Rights and the variable's own read-only mark both count. The menu item's check follows the
// result, so call this again whenever shownVar_ changes.
void TCasesPane::setEditorMode() {
    const bool readOnly = !DocumentEditable(rights(), DocumentReadonly(shownVar_));
    memo_->SetReadOnly(readOnly);
    if (QAction* item = main_.menuItem(QStringLiteral("MemoReadOnly"))) item->setChecked(readOnly);
}

void TCasesPane::LoadMemo() {
    // The document shown before is written into its own field before another one is bound.
    SaveModifications();
    TAdsTable* t = table();
    const QString name = textList_ ? textList_->currentText() : QString();
    // The check comes after SaveModifications, so even in batch mode the edits of the old document
    // are handed over before the load is skipped.
    if (!t || name.isEmpty() || batchMode) return;
    // Built before shownVar_ is replaced, because the line holds both the variable being left and
    // the one being loaded.
    const QString line = LoadMemoTraceLine(t->IsEmpty() ? 0 : t->AdsGetRecordNum(), shownVar_, name, memo_->Memo().Modified(),
                                           t->State() == dsEdit || t->State() == dsInsert);
    if (trace)
        trace(line);
    else
        KMisc::Trace(line);
    if (clearMargin) clearMargin();
    shownVar_ = name;
    if (options) options->lastDoc = name;
    // The flag covers just the load. Exceptions are caught below, so it is reset and the remaining
    // steps run even when loading throws.
    loadingMemo_ = true;
    try {
        switch (KindOfDocVar(*t, name)) {
        case DocVarKind::Document:
        case DocVarKind::Memo:
            LoadDocument(*t, name, memo_->Memo());
            break;
        case DocVarKind::Image:
            memo_->Clear();
            if (showImage) showImage(name);
            break;
        case DocVarKind::None:
            memo_->Clear();
            break;
        }
    } catch (const std::exception&) {
    }
    loadingMemo_ = false;
    if (clearCurrentCoding) clearCurrentCoding();
    totalMemoSize_ = memo_->Memo().Text().size();
    setEditorMode();
    // Must follow setEditorMode, which sets the mode from rights and the variable's mark and would
    // undo this.
    if (KindOfDocVar(*t, name) == DocVarKind::Image) memo_->SetReadOnly(true);
    memo_->SetTopOffset(0);
    memo_->viewport()->update();
    if (QLabel* panel2 = main_.statusPanel(2)) panel2->clear();
    // Comes last, so the listener finds the new text, its size and the editing mode in place.
    if (documentLoaded) documentLoaded();
}

// Returns true when the key was dealt with here and false when the view should handle it as usual.
bool TCasesPane::onMemoKey(int key, Qt::KeyboardModifiers modifiers) {
    // Masking leaves other modifiers, such as the keypad's, out of the comparison, while an added
    // Shift or Meta makes it fail. The test precedes the read-only check, as the command makes its
    // own check of rights.
    if (key == Qt::Key_G && (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier |
                                          Qt::MetaModifier)) == (Qt::ControlModifier | Qt::AltModifier)) {
        RemoveGraphicsAllCases();
        return true;
    }
    if (memo_->ReadOnly()) return false;
    richtext::RichText& m = memo_->Memo();
    if ((key == Qt::Key_Backspace || key == Qt::Key_Delete) && m.SelLength() > 0) {
        // The key is swallowed when the selection may not be changed, so the view's own deletion
        // does not get it.
        if (!m.CanChange()) return true;
        DeleteAnyBookmarks(m);
        KMisc::ProjectModified = true;
        memo_->viewport()->update();
        return true;
    }
    return false;
}

void TCasesPane::RemoveGraphicsAllCases() {
    TAdsTable* t = table();
    if (!t || shownVar_.isEmpty() || KindOfDocVar(*t, shownVar_) != DocVarKind::Document) return;
    // It changes every document: only for a user who may modify documents.
    if (!HasRight(KMisc::UserRights, kRightModifyDocuments)) {
        KMisc::hvShowMessage(QStringLiteral("You do not have the right to use this command."));
        return;
    }
    if (!KMisc::Confirmer(QStringLiteral("Are you sure you want to remove all graphics from all documents?"))) return;
    SaveModifications();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    memo_->BeginUpdate();
    batchMode = true;
    int removed = 0;
    try {
        // The qualifier is needed: inside this class the bare name would find this method instead
        // of the function that does the pass.
        removed = MainUnit::RemoveGraphicsAllCases(*t, shownVar_);
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    memo_->EndUpdate();
    // Cleared before ReadRecord, since LoadMemo loads nothing while it is set.
    batchMode = false;
    ReadRecord(false, true, true);
    if (removed > 0) KMisc::ProjectModified = true;
    // The pictures' room in the memo file is given back by packing.
    main_.Packfile1Click();
    QApplication::restoreOverrideCursor();
}

void TCasesPane::FixParagraphsAllCases() {
    TAdsTable* t = table();
    if (!t || shownVar_.isEmpty() || KindOfDocVar(*t, shownVar_) == DocVarKind::Image) return;
    SaveModifications();
    const quint32 record = t->IsEmpty() ? 0 : t->AdsGetRecordNum();
    memo_->hide();
    DataM::FastBrowsing = true;
    // A stop request left from an earlier command would otherwise end this pass at its first
    // progress report.
    KMisc::StopRequested = false;
    int fixes = 0;
    try {
        // The callback shows the progress and returns false once a stop is requested, which tells
        // the pass to end.
        fixes = MainUnit::FixParagraphsAllCases(*t, shownVar_, [](double percent) {
            KMisc::SetGaugeDlg(QStringLiteral("Processing "), percent, true);
            return !KMisc::StopRequested;
        });
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    // Placed after the catch, so browsing, the gauge and the view are restored after a failure
    // too.
    DataM::FastBrowsing = false;
    KMisc::SetGaugeDlg(QString(), 0, false);
    memo_->show();
    // Goes back to the case that was current before the pass. Record 0 means the table was empty
    // and there is nowhere to return to.
    if (record > 0) t->AdsGotoRecord(record);
    ReadRecord(false, true, true);
    KMisc::hvShowMessage(QString::number(fixes) + QStringLiteral(" fixes to paragraphs"));
}
