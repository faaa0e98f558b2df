/*
 * Joins the codebook's menu items, popup menu, search box and code tree to the operations on the
 * codebook model. A command typically checks that the codebook may be edited, takes the selected
 * row's name, looks the item up in the model, changes it and saves. A save calls OnCodebookSaved,
 * which refills the tree and applies the search again, so the selection is carried over by name
 * and not by row. Function members such as execDialog, chooseOpenFile and askText, when set, stand
 * in for the dialogs. The event filter at the end handles drops on the tree and its Ctrl+F key.
 */
#include "forms/codebook/CodebookCommands.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QDragMoveEvent>
#include <QFontMetrics>
#include <QDropEvent>
#include <QFileDialog>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QSet>
#include <QSignalBlocker>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include "codebook/CodeDefinition.h"
#include "codebook/CodeTreeCommands.h"
#include "codebook/Codebook.h"
#include "codebook/CodebookFiles.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/KMiscOptions.h"
#include "core/UiServices.h"
#include "mainwindow/ProjectLifecycle.h"
#include "document/CodingCommands.h"
#include "document/CodingNames.h"
#include "document/DocumentEditing.h"
#include "core/CaseTableHost.h"
#include "platform/dbf/AdsTable.h"
#include "forms/codebook/CategoryEditFrm.h"
#include "forms/codebook/EditCode.h"
#include "forms/document/DocumentCoding.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/mainwindow/GridViewFrm.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/richtext/WPRichText.h"
#include "platform/richtext/RichText.h"

using namespace codebook;

namespace {

// Export3Click looks for "*.qdc" in the filter chosen from this list, so that pattern must stay in
// the REFI-QDA entry and out of the other one.
const QString kExportFilter = QStringLiteral("Korvadel codebook (*.kcb);;REFI-QDA codebook (*.qdc)");
// Both ways of asking for a file in Codesystem1Click get this same list. The file dialog starts on
// its first entry, which takes in the formats of the entries after it.
const QString kImportFilter = QStringLiteral(
    "All sources (*.lpj *.cat *.hprj *.hpj *.kcb *.qdc *.lmodel);;Korvadel project (*.lpj *.hprj *.hpj);;"
    "Korvadel Codebook (*.kcb);;Lexmetra dictionary (*.cat *.lmodel);;REFI-QDA codebook (*.qdc)");

}  // namespace

// Passing main as the QObject parent ties this object's lifetime to the main window, which matters
// because main and the coding object are kept as references. The widgets taken from the coding
// object may be missing, so each is tested before it is connected.
TCodebookCommands::TCodebookCommands(TMain& main, TDocumentCoding& coding)
    : QObject(&main), main_(main), coding_(coding), codebook_(coding.codebook()) {
    setObjectName(QStringLiteral("CodebookCommands"));
    // A menu item is found by its object name, and a name that is not found is skipped without a
    // message. Renaming an action in the menu therefore disconnects its command silently.
    auto connectItem = [&](const char* name, void (TCodebookCommands::*slot)()) {
        if (QAction* a = main.menuItem(QString::fromLatin1(name))) connect(a, &QAction::triggered, this, slot);
    };
    connectItem("Add3", &TCodebookCommands::AddCodeClick);
    connectItem("Edit1", &TCodebookCommands::EditCodeClick);
    connectItem("VirtualMerge1", &TCodebookCommands::VirtualGroupClick);
    connectItem("Hide2", &TCodebookCommands::Hide1Click);
    connectItem("SortCodebook1", &TCodebookCommands::SortCodebookCLick);
    connectItem("ExpandallCodes", &TCodebookCommands::ExpandallCodesClick);
    connectItem("CollapseallCodes", &TCodebookCommands::CollapseallCodesClick);
    connectItem("Codesystem1", &TCodebookCommands::Codesystem1Click);
    connectItem("Export3", &TCodebookCommands::Export3Click);
    connectItem("Listshortcuts1", &TCodebookCommands::Listshortcuts1Click);
    // Qt ignores setChecked on an action that is not checkable, so without this the ticks set in
    // CodeMenuClick would not appear.
    for (const char* name : {"VirtualMerge1", "Hide2"})
        if (QAction* a = main.menuItem(QString::fromLatin1(name))) a->setCheckable(true);
    // aboutToShow comes before the menu is drawn, so the items' states are worked out afresh at
    // each opening and need not follow every change of selection.
    if (QMenu* menu = main.menu(QStringLiteral("CodeMenu")))
        connect(menu, &QMenu::aboutToShow, this, &TCodebookCommands::CodeMenuClick);
    connectItem("SetCodeName1", &TCodebookCommands::SetCodeName1Click);

    // Built before the tree is connected, so that popup_ and items_ are set by the time a right
    // click can reach CodePopupPopup.
    buildPopup();
    const TCodingWidgets& widgets = coding.widgets();
    if (QToolBar* bar = widgets.codingBar) {
        plusBtn_ = new QToolButton(bar);
        plusBtn_->setObjectName(QStringLiteral("CodePlusBtn"));
        plusBtn_->setText(QStringLiteral("+"));
        plusBtn_->setToolTip(QStringLiteral("Create code and apply it "));
        bar->addWidget(plusBtn_);
        connect(plusBtn_, &QToolButton::clicked, this, &TCodebookCommands::CodePlusBtnClick);
    }
    if (QTreeWidget* tree = coding.codeList()) connectTree(tree);
    search_ = widgets.searchCode;
    searchBtn_ = widgets.searchBtn;
    if (searchBtn_) buildSearchModes();
    if (search_) connect(search_, &QLineEdit::textChanged, this, &TCodebookCommands::applySearch);
    if (QToolButton* colors = widgets.codeColorBtn)
        connect(colors, &QToolButton::clicked, this, &TCodebookCommands::CodeColorBtnClick);

    // Every save refills the tree; the filter and the selection are put back afterwards.
    auto previous = codebook_.OnCodebookSaved;
    // The handler found here is called first, because afterFill works on the rows the tree has at
    // that moment; in the reverse order it would search rows about to be replaced. Code that sets
    // OnCodebookSaved later has to chain in the same way, or the search is no longer applied after
    // a save.
    codebook_.OnCodebookSaved = [this, previous] {
        if (previous) previous();
        afterFill();
        // The grid view's code box follows the codebook while the grid view is shown.
        if (main_.gridView().GridViewMode()) ReLoadCodeList(main_.gridView().CodeList2);
    };
    // KeepLog passes the category second and has no details, whereas log takes the category last;
    // the lambda reorders the arguments and fills in empty details.
    codebook_.KeepLog = [this](const QString& code, int category, const QString& text) { log(code, text, QString(), category); };
}

// popup_ has to exist before popupItem is called, since that function appends to it. Printing and
// retrieving are slots of the main window, not of this class, so those two actions are made and
// connected by hand.
void TCodebookCommands::buildPopup() {
    TMain& main = main_;
    popup_ = new QMenu(&main);
    popup_->setObjectName(QStringLiteral("CodePopup"));
    items_.add = popupItem("AddCode1", QStringLiteral("Add Code..."), &TCodebookCommands::AddCodeClick);
    items_.edit = popupItem("EditCode1", QStringLiteral("Edit Code..."), &TCodebookCommands::EditCodeClick);
    popup_->addSeparator();
    items_.virtualMerge = popupItem("VirtualMerge2", QStringLiteral("Virtual Grouping"), &TCodebookCommands::VirtualGroupClick);
    items_.hide = popupItem("Hide1", QStringLiteral("Hide Coding Stripes"), &TCodebookCommands::Hide1Click);
    items_.sort = popupItem("SortCodebook2", QStringLiteral("Sort Codebook"), &TCodebookCommands::SortCodebookCLick);
    items_.print = popup_->addAction(QStringLiteral("Print Codebook..."));
    items_.print->setObjectName(QStringLiteral("PrintCodebook1"));
    connect(items_.print, &QAction::triggered, &main, &TMain::PrintCodeBookClick);
    items_.expand = popupItem("Expandall1", QStringLiteral("Expand All"), &TCodebookCommands::ExpandallCodesClick);
    items_.collapse = popupItem("Collapseall1", QStringLiteral("Collapse All"), &TCodebookCommands::CollapseallCodesClick);
    popup_->addSeparator();
    items_.retrieve = popup_->addAction(QStringLiteral("Retrieve Segments..."));
    items_.retrieve->setObjectName(QStringLiteral("Retrieve1"));
    connect(items_.retrieve, &QAction::triggered, &main, &TMain::Retrieve1Click);
    popup_->addSeparator();
    // In a Qt menu text a single ampersand marks the shortcut letter; two of them show one real
    // ampersand.
    items_.drag = popupItem("DragCode", QStringLiteral("Drag && Drop"), &TCodebookCommands::DragCodeClick);
    items_.searchBar = popupItem("Searchbar1", QStringLiteral("View Search Bar"), &TCodebookCommands::Searchbar1Click);
    for (QAction* a : {items_.virtualMerge, items_.hide, items_.drag, items_.searchBar}) a->setCheckable(true);
    // setChecked does not emit triggered, so setting the tick here does not run DragCodeClick and
    // flip the setting.
    items_.drag->setChecked(dragAllowed_);
    connect(popup_, &QMenu::aboutToShow, this, &TCodebookCommands::CodePopupPopup);
}

// The code tree: its popup, drops onto it, and its selection followed by the coding bar.
void TCodebookCommands::connectTree(QTreeWidget* tree) {
    // With this policy Qt emits customContextMenuRequested and leaves showing a menu to the
    // handler below.
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tree, &QWidget::customContextMenuRequested, this, [this, tree](const QPoint& pos) {
        // The row under the pointer becomes the current one first, because the popup's commands
        // act on the current row. A click on empty space keeps the earlier selection.
        if (QTreeWidgetItem* item = tree->itemAt(pos)) tree->setCurrentItem(item);
        const QPoint global = tree->viewport()->mapToGlobal(pos);
        // When the popupMenu function is set, it decides what is done with the menu and
        // aboutToShow may not be sent, so the items are brought up to date by hand.
        if (popupMenu) {
            CodePopupPopup();
            popupMenu(popup_, global);
        } else {
            popup_->exec(global);
        }
    });
    codeTree_ = tree;
    // Both pointers are kept so that eventFilter can recognise its sender by comparing addresses,
    // without calling into the tree.
    codeViewport_ = tree->viewport();
    tree->viewport()->setAcceptDrops(true);
    // Two filters are needed: an item view gets its drag and drop events on the viewport, and its
    // key presses on the view itself.
    codeViewport_->installEventFilter(this);
    tree->installEventFilter(this);
    // Selecting a code puts it into the coding bar's selector.
    connect(tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        // There is no current row when, for instance, the tree has been cleared for a refill; the
        // coding bar then keeps its code.
        if (!item) return;
        const CodeItem* code = codebook_.Tree().FindItem(item->text(0));
        if (!code || code->IsCategory() || !coding_.codeList2()) return;
        const int at = coding_.codeList2()->findText(code->Name());
        // findText gives -1 for a name that is not in the list, and setting index -1 would empty
        // the selector.
        if (at >= 0) coding_.codeList2()->setCurrentIndex(at);
    });
}

// The search button's menu: search (select the next match) or filter (show the matches only).
void TCodebookCommands::buildSearchModes() {
    // Changing the mode runs applySearch at once on the text already typed. Going from filter to
    // search in this way also brings back the rows that the filter had hidden.
    searchBtn_->setEnabled(true);
    searchBtn_->setText(QStringLiteral("Search"));
    searchBtn_->setPopupMode(QToolButton::InstantPopup);
    auto* modes = new QMenu(searchBtn_);
    QAction* s = modes->addAction(QStringLiteral("Search"));
    s->setObjectName(QStringLiteral("SearchMode"));
    QAction* f = modes->addAction(QStringLiteral("Filter"));
    f->setObjectName(QStringLiteral("FilterMode"));
    connect(s, &QAction::triggered, this, [this] {
        filterMode_ = false;
        searchBtn_->setText(QStringLiteral("Search"));
        applySearch();
    });
    connect(f, &QAction::triggered, this, [this] {
        filterMode_ = true;
        searchBtn_->setText(QStringLiteral("Filter"));
        applySearch();
    });
    searchBtn_->setMenu(modes);
}

// Actions are appended, so the order of the calls in buildPopup is the order in the menu. The
// popup owns the action; callers just keep the pointer.
QAction* TCodebookCommands::popupItem(const char* name, const QString& caption, void (TCodebookCommands::*slot)()) {
    QAction* a = popup_->addAction(caption);
    a->setObjectName(QString::fromLatin1(name));
    connect(a, &QAction::triggered, this, slot);
    return a;
}

// Callers compare the result with QDialog::Accepted, so a function put into execDialog must return
// the same codes as exec.
int TCodebookCommands::runDialog(QDialog* dialog) {
    return execDialog ? execDialog(dialog) : dialog->exec();
}

bool TCodebookCommands::shiftDown() const {
    return Ui().keyboardModifiers() & Qt::ShiftModifier;
}

void TCodebookCommands::log(const QString& code, const QString& text, const QString& details, int category) {
    // The log keeps its own failures to itself: an entry that cannot be written stops nothing.
    TCasesPane& cases = main_.casesPane();
    if (cases.keepLog) cases.keepLog(code, text, details, category);
}

// The row and the model item are joined by the text in column 0, looked up afresh on each call.
// The result is null without a tree, without a current row or when the model has no such name, and
// callers have to test for that.
CodeItem* TCodebookCommands::SelectedItem() const {
    QTreeWidget* tree = coding_.codeList();
    QTreeWidgetItem* item = tree ? tree->currentItem() : nullptr;
    return item ? codebook_.Tree().FindItem(item->text(0)) : nullptr;
}

// Finds the row by its exact name at any depth and takes the first one. Making it current also
// fires the handler in connectTree, so for a code the coding bar follows. An unknown name changes
// nothing.
void TCodebookCommands::SelectItem(const QString& name) {
    QTreeWidget* tree = coding_.codeList();
    if (!tree) return;
    const auto found = tree->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
    if (found.isEmpty()) return;
    tree->setCurrentItem(found.first());
    tree->scrollToItem(found.first());
}

// A failed save is shown to the user and not passed on, so callers carry on as after a good one.
// An empty name means that there is nothing to select again.
void TCodebookCommands::saveAndKeepSelection(const QString& name) {
    try {
        codebook_.SaveCodebook();
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    // This has to come after the save: the save runs applySearch, which in search mode may itself
    // have moved the selection to a match.
    if (!name.isEmpty()) SelectItem(name);
}

void TCodebookCommands::afterFill() {
    applySearch();
}

// --- Adding and editing ---------------------------------------------------------------------

void TCodebookCommands::AddCodeClick() {
    if (!main_.project().isOpen() || !main_.canEditCodebook()) return;
    TEditCodeDlg dialog(codebook_, &main_);
    dialog.keepLog = [this](const QString& c, const QString& t, const QString& d, int k) { log(c, t, d, k); };
    dialog.Initialize(CodeDialogMode::ManyCodes, SelectedItem());
    // How the dialog was closed is not looked at here, unlike in the other dialogs: the save
    // follows in any case, and ResultCode just decides which row is selected. A null result gives
    // an empty name and no new selection.
    runDialog(&dialog);
    const CodeItem* last = dialog.ResultCode();
    saveAndKeepSelection(last ? last->Name() : QString());
    codebook_.CodebookChanged = true;
}

void TCodebookCommands::EditCodeClick() {
    if (!main_.project().isOpen() || !main_.canEditCodebook()) return;
    CodeItem* item = SelectedItem();
    if (!item) return;
    main_.casesPane().SaveModifications();
    // A category has a dialog of its own and returns from here, so the renaming of codings below
    // concerns codes alone.
    if (item->IsCategory()) {
        TCategoryEditDlg dialog(codebook_, item, &main_);
        if (runDialog(&dialog) != QDialog::Accepted) return;
        codebook_.CodebookChanged = true;
        SelectItem(item->Name());
        return;
    }
    TEditCodeDlg dialog(codebook_, &main_);
    dialog.keepLog = [this](const QString& c, const QString& t, const QString& d, int k) { log(c, t, d, k); };
    dialog.Initialize(CodeDialogMode::Edit, item);
    if (runDialog(&dialog) != QDialog::Accepted) return;
    codebook_.CodebookChanged = true;
    const QString name = dialog.ResultCode() ? dialog.ResultCode()->Name() : QString();
    // The codings in the documents carry the code's name, so a new name has to be written into
    // them as well. Any other edit leaves the documents untouched.
    if (dialog.Renamed() && !name.isEmpty()) renameCodings(dialog.OldName(), name);
    if (!name.isEmpty()) SelectItem(name);
}

// Carries a code's new name into the codings stored in the case table. The sequence matters:
// pending changes are stored, batch mode covers the run through the documents, and the current
// record is read again at the end. Without an open table there is nothing to rename.
void TCodebookCommands::renameCodings(const QString& oldName, const QString& newName) {
    TAdsTable* table = CaseHost().Table1();
    if (!table || !table->Active()) return;
    TCasesPane& cases = main_.casesPane();
    cases.SaveModifications();
    QStringList documents;
    // Of the document variables, only those whose kind is Document are passed on to the renaming.
    for (const QString& v : MainUnit::DocumentVariables(*table))
        if (MainUnit::KindOfDocVar(*table, v) == MainUnit::DocVarKind::Document) documents << v;
    cases.batchMode = true;
    // Clears a stop request left over from an earlier long operation, so that it is not taken for
    // one made during this run.
    KMisc::StopRequested = false;
    try {
        RenameCodeInAllDocuments(*table, documents, oldName, newName, [](double percent) {
            KMisc::SetGaugeDlg(QStringLiteral("Renaming codings"), percent, false);
            return true;
        });
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    // Reached after a caught exception too, so a failed renaming does not leave the cases pane in
    // batch mode or the progress display open.
    cases.batchMode = false;
    KMisc::SetGaugeDlg(QString(), 0, false);
    // The renaming worked on the table, not on the text in the memo. The record is read again and
    // the marks redrawn so that the screen shows the new name.
    cases.ReadRecord(false, true, true);
    coding_.RefreshMarks(true);
}

void TCodebookCommands::CodePlusBtnClick() {
    if (!main_.project().isOpen() || !main_.canEditCodebook()) return;
    richtext::RichText& memo = main_.casesPane().memo()->Memo();
    // Tested before the dialog opens: without selected text there is nothing to apply the code to,
    // and the user should not create one for that.
    if (memo.SelLength() <= 0) return;
    // Copied now because the memo's selection may not survive the dialog; the values are put back
    // before the coding is made.
    const int start = memo.SelStart(), length = memo.SelLength();
    TEditCodeDlg dialog(codebook_, &main_);
    dialog.keepLog = [this](const QString& c, const QString& t, const QString& d, int k) { log(c, t, d, k); };
    dialog.Initialize(CodeDialogMode::OneCode, SelectedItem());
    if (runDialog(&dialog) != QDialog::Accepted || !dialog.ResultCode()) return;
    const QString name = dialog.ResultCode()->Name();
    codebook_.CodebookChanged = true;
    memo.SetSelection(start, length);
    // CodeBtnClick is given no code, so the new name is put into the coding bar's selector before
    // the call.
    if (QComboBox* box = coding_.codeList2()) box->setCurrentIndex(box->findText(name));
    coding_.CodeBtnClick();
    SelectItem(name);
}

// --- Grouping, hiding, sorting ------------------------------------------------------------------

void TCodebookCommands::VirtualGroupClick() {
    CodeItem* item = SelectedItem();
    if (!item || !item->IsCategory() || !main_.canEditCodebook()) return;
    // A copy of the name, because the save refills the tree and the row has to be found again by
    // its text.
    const QString name = item->Name();
    VirtualGroup(codebook_.Tree(), item, shiftDown());
    saveAndKeepSelection(name);
    // The result is not used; the call is made for its effect on the codebook. It follows the save
    // here, as it does in CodeListDragDrop.
    codebook_.GetInvisibleList();
}

void TCodebookCommands::Hide1Click() {
    CodeItem* item = SelectedItem();
    if (!item) return;
    const QString name = item->Name();
    HideStripes(codebook_.Tree(), item, shiftDown());
    saveAndKeepSelection(name);
}

void TCodebookCommands::SortCodebookCLick() {
    // Three items are the fewest that get sorted, the same limit as for the item in CodeMenuClick.
    // With one or two the command ends before it asks anything.
    if (!main_.canEditCodebook() || codebook_.Tree().ItemCount() <= 2) return;
    const CodeItem* selected = SelectedItem();
    const QString name = selected ? selected->Name() : QString();
    // Yes gives true and sorts codes and categories; No gives false and sorts the codes alone. No
    // is thus an answer, not a way to cancel.
    sortCategoriesToo_ = KMisc::Confirmer(QStringLiteral("Do you want to sort both codes and categories?\n"
                                                         "(click \"No\" to sort on codes only)"));
    SortCodebook(codebook_.Tree(), sortCategoriesToo_);
    saveAndKeepSelection(name);
}

void TCodebookCommands::ExpandallCodesClick() {
    // Opens the rows in the view only; the model is not changed and nothing is saved.
    if (QTreeWidget* tree = coding_.codeList()) tree->expandAll();
}

void TCodebookCommands::CollapseallCodesClick() {
    if (QTreeWidget* tree = coding_.codeList()) tree->collapseAll();
}

// --- Files ---------------------------------------------------------------------------------

void TCodebookCommands::Export3Click() {
    // The same limit as in CodeMenuClick, where the item is enabled from two items up.
    if (codebook_.Tree().ItemCount() < 2) return;
    QString file;
    bool exchange = false;
    // This route gives a file name and no filter, so exchange stays false; it can become true only
    // through the dialog.
    if (chooseSaveFile) {
        file = chooseSaveFile(kExportFilter);
    } else {
        QFileDialog dialog(&main_, QString(), KMisc::ModelsPath, kExportFilter);
        dialog.setObjectName(QStringLiteral("SaveCodebookDlg"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(QStringLiteral("kcb"));
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
            file = dialog.selectedFiles().first();
            // The chosen filter decides, not the typed name: "REFI-QDA codebook (*.qdc)" contains
            // the pattern and gives true, "Korvadel codebook (*.kcb)" gives false.
            exchange = dialog.selectedNameFilter().contains(QLatin1String("*.qdc"));
        }
    }
    if (file.isEmpty()) return;
    // An empty result is the sign that the file could not be written.
    if (ExportCodebookFile(codebook_.Tree(), file, exchange).isEmpty())
        KMisc::hvShowMessage(QStringLiteral("Cannot write the file ") + file);
}

void TCodebookCommands::Codesystem1Click() {
    if (!main_.project().isOpen() || !main_.canEditCodebook()) return;
    QString file;
    if (chooseOpenFile) {
        file = chooseOpenFile(kImportFilter);
    } else {
        QFileDialog dialog(&main_, QString(), QString(), kImportFilter);
        dialog.setObjectName(QStringLiteral("OpenDialog2"));
        dialog.setFileMode(QFileDialog::ExistingFile);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) file = dialog.selectedFiles().first();
    }
    if (file.isEmpty()) return;
    main_.casesPane().SaveModifications();
    // Unlike the export, the import gets the whole codebook and not just its tree. CodebookChanged
    // is raised only when it returns true; otherwise the flag keeps its value.
    if (ImportCodebookFile(codebook_, file,
                           [this](const QString& c, const QString& t, const QString& d, int k) { log(c, t, d, k); }))
        codebook_.CodebookChanged = true;
}

// --- Other commands ------------------------------------------------------------------------

void TCodebookCommands::Listshortcuts1Click() {
    KMisc::hvShowMessage(ShortcutListText(codebook_.Tree()));
}

void TCodebookCommands::DragCodeClick() {
    // The member holds the setting and the tick is made to follow it. eventFilter asks it just for
    // codes dragged within the tree; text and grid rows can still be dropped when it is off.
    dragAllowed_ = !dragAllowed_;
    items_.drag->setChecked(dragAllowed_);
}

void TCodebookCommands::Searchbar1Click() {
    QWidget* panel = coding_.widgets().searchPanel;
    if (!panel) return;
    panel->setVisible(!panel->isVisible());
    // The visibility is read back and not assumed, because a panel inside a hidden parent stays
    // invisible even after setVisible(true).
    items_.searchBar->setChecked(panel->isVisible());
}

// Runs on each change of the text, on a change of mode and after a refill of the tree. New rows
// start out visible, so a filter has to be applied to them again.
void TCodebookCommands::applySearch() {
    QTreeWidget* tree = coding_.codeList();
    if (!tree || !search_) return;
    const QString text = search_->text();
    // Starts as true so that an empty search box is not coloured as a failed search.
    bool matched = true;
    if (filterMode_ && !text.isEmpty()) {
        matched = FilterCodeTree(tree, codebook_.Tree(), text);
    } else {
        // Also reached in filter mode when the text is empty: showing every row is what removes
        // the filter.
        for (QTreeWidgetItemIterator it(tree); *it; ++it) (*it)->setHidden(false);
        if (!text.isEmpty()) {
            const CodeItem* hit = SearchTreeItem(codebook_.Tree(), text);
            matched = hit != nullptr;
            // Without a match the selection stays where it was; just the red text tells the user.
            if (hit) SelectItem(hit->Name());
        }
    }
    QPalette p = search_->palette();
    p.setColor(QPalette::Text, matched ? QColor(Qt::black) : QColor(255, 0, 0));
    search_->setPalette(p);
}

// Asks the model which items to show, then hides the rows whose names are not among them. Qt does
// not show a child whose parent is hidden, so the set must also hold the branch above a match.
// Returns false when nothing is left to show.
bool TCodebookCommands::FilterCodeTree(QTreeWidget* tree, const CodeTreeModel& model, const QString& text) {
    const QSet<const CodeItem*> shown = FilterTreeItems(model, text);
    QSet<QString> names;
    for (const CodeItem* it : shown) names.insert(it->Name());
    // With updates off the tree is repainted once at the end and not after each row; the test
    // below also spares rows whose state does not change.
    tree->setUpdatesEnabled(false);
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        const bool hide = !names.contains((*it)->text(0));
        if ((*it)->isHidden() != hide) (*it)->setHidden(hide);
    }
    tree->setUpdatesEnabled(true);
    return !shown.isEmpty();
}

void TCodebookCommands::FindCode() {
    const QVector<CodeItem*> items = codebook_.Tree().Items();
    // The search starts from the selected item's place in the model's flat list. With nothing
    // selected, indexOf gives -1.
    findStart_ = int(items.indexOf(SelectedItem()));
    // The input box starts with the last text searched for. Cancelling it gives an empty string,
    // and then no search is made.
    const QString text = askFindText ? askFindText()
                                     : QInputDialog::getText(&main_, QStringLiteral("Find"), QStringLiteral("Find what:"),
                                                             QLineEdit::Normal, findText_);
    if (!text.isEmpty()) FindCodeFind(text);
}

// A hit becomes the next starting point: with the selection at 4 and a hit at 9, findStart_ is 9
// afterwards and a repeated call goes on from there. A negative result leaves findStart_ as it
// was.
void TCodebookCommands::FindCodeFind(const QString& text) {
    findText_ = text;
    const int hit = FindCodeNext(codebook_.Tree(), text, findStart_);
    if (hit < 0) {
        KMisc::hvShowMessage(QStringLiteral("String not found!"));
        return;
    }
    findStart_ = hit;
    SelectItem(codebook_.Tree().Items().at(hit)->Name());
}

// --- Menus ---------------------------------------------------------------------------------

void TCodebookCommands::CodeMenuClick() {
    main_.casesPane().SaveModifications();
    const CodeItem* item = SelectedItem();
    const int count = codebook_.Tree().ItemCount();
    const bool modify = main_.project().isOpen() && main_.canEditCodebook();
    // Disabling matters as well as hiding, since a disabled action cannot be triggered by its
    // shortcut. The items that just look at or export the codebook stay visible and are greyed out
    // when the tree is too small.
    auto set = [this](const char* name, bool visible, bool enabled) {
        if (QAction* a = main_.menuItem(QString::fromLatin1(name))) {
            a->setVisible(visible);
            a->setEnabled(enabled);
        }
    };
    set("Add3", modify, modify);
    set("Edit1", modify, modify && item);
    set("SortCodebook1", modify, modify && count > 2);
    set("Codesystem1", modify, modify);
    // Grouped codes and virtual or hidden categories cannot have their stripes switched from this
    // menu.
    const bool hideEnabled = item && item->State() != kCodeGrouped && item->State() != kCategoryVirtual &&
                             item->State() != kCategoryHidden;
    // Has to run before the tick of Hide2 is read from Checked() below. The cast is needed because
    // the function takes an item it may change, while item is const here.
    if (item && item->IsCategory()) RecomputeCategoryCheck(codebook_.Tree(), const_cast<CodeItem*>(item), false);
    set("Hide2", true, modify && hideEnabled);
    if (QAction* a = main_.menuItem(QStringLiteral("Hide2"))) a->setChecked(item && item->Checked());
    set("VirtualMerge1", true, modify && item && item->IsCategory() && ParentNotMerged(item));
    if (QAction* a = main_.menuItem(QStringLiteral("VirtualMerge1")))
        a->setChecked(item && item->State() == kCategoryVirtual);
    set("ExpandallCodes", true, count > 1);
    set("CollapseallCodes", true, count > 1);
    set("Export3", true, count >= 2);
}

void TCodebookCommands::CodePopupPopup() {
    const CodeItem* item = SelectedItem();
    const int count = codebook_.Tree().ItemCount();
    const bool modify = main_.project().isOpen() && main_.canEditCodebook();
    // Takes the actions themselves and not names, as in CodeMenuClick; buildPopup has made them
    // all, so no test for null is needed.
    auto set = [](QAction* a, bool visible, bool enabled) {
        a->setVisible(visible);
        a->setEnabled(enabled);
    };
    set(items_.add, modify, modify);
    set(items_.edit, modify, item != nullptr);
    // Both directions are allowed: a normal category can be grouped and a virtual one ungrouped. A
    // category in another state, or one for which ParentNotMerged is false, cannot.
    const bool grouping = item && item->IsCategory() &&
                          (item->State() == kCategoryNormal || item->State() == kCategoryVirtual) && ParentNotMerged(item);
    set(items_.virtualMerge, true, modify && grouping);
    items_.virtualMerge->setChecked(item && item->State() == kCategoryVirtual);
    // As in CodeMenuClick, this comes before Checked() is read for the tick, but here it is
    // limited to categories in the normal state.
    if (item && item->IsCategory() && item->State() == kCategoryNormal)
        RecomputeCategoryCheck(codebook_.Tree(), const_cast<CodeItem*>(item), true);
    set(items_.hide, item && item->State() != kCodeGrouped && item->State() != kCategoryVirtual, modify);
    items_.hide->setChecked(item && item->Checked());
    set(items_.sort, modify, modify && count > 1);
    // Printing is shown here whenever its twin in the main menu is visible, or when there is no
    // such item.
    const QAction* printTwin = main_.menuItem(QStringLiteral("Print3"));
    set(items_.print, !printTwin || printTwin->isVisible(), count > 1);
    set(items_.expand, true, count > 1);
    set(items_.collapse, true, count > 1);
    set(items_.retrieve, true, main_.project().isOpen() && count > 1);
    set(items_.drag, modify, modify);
}

void TCodebookCommands::CodeColorBtnClick() {
    QToolButton* button = coding_.widgets().codeColorBtn;
    if (!button) return;
    // The choice is stored only while a project is open; the trees are refilled in either case.
    if (main_.project().isOpen())
        KMisc::SetLpjOption(QStringLiteral("OPTIONS"), QStringLiteral("Code color"), button->isChecked());
    const CodeItem* selected = SelectedItem();
    const QString name = selected ? selected->Name() : QString();
    coding_.FillCodeTrees();
    // Nothing is saved here, so OnCodebookSaved does not run and the search has to be applied by
    // hand. The selection comes after it, because the search may select a match of its own.
    afterFill();
    if (!name.isEmpty()) SelectItem(name);
}

void TCodebookCommands::SetCodeName1Click() {
    QString name = MainUnit::CurrentUser;
    const QString caption = QStringLiteral("Enter coder's name"), prompt = QStringLiteral("Name:");
    bool ok = false;
    if (askText) {
        ok = askText(caption, prompt, name);
    } else {
        name = QInputDialog::getText(&main_, caption, prompt, QLineEdit::Normal, name, &ok);
    }
    if (!ok) return;
    // Trimmed before the check, so a name made of blanks becomes empty and is refused.
    name = name.trimmed();
    // The coder's name is a field of every new coding's name: the separators of those fields
    // would make the codings unreadable.
    if (!MainUnit::CoderNameAllowed(name)) {
        // The forbidden characters are split into single ones and joined with blanks, so that the
        // user can tell them apart in the message.
        KMisc::hvShowMessage(QStringLiteral("A coder's name must not be empty nor contain any of ") +
                             MainUnit::CoderNameForbidden().split(QString(), Qt::SkipEmptyParts).join(u' '));
        return;
    }
    MainUnit::CurrentUser = name;
}

void TCodebookCommands::ReLoadCodeList(QComboBox* combo) {
    if (!combo) return;
    const QString before = combo->currentText();
    // Emptying and filling the box would otherwise report changes of the current code that the
    // user did not make. The signals stay blocked until the function returns.
    const QSignalBlocker block(combo);
    combo->clear();
    const QFontMetrics metrics(main_.font());
    QVector<QPair<int, int>> widths;
    for (const CodeItem* item : codebook_.Tree().Items()) {
        // The item's state goes along as the entry's user data, so whoever draws or reads the box
        // can get it without the model.
        combo->addItem(item->Name(), item->State());
        widths.append({metrics.horizontalAdvance(item->Name()), item->Level()});
    }
    // If the earlier name has gone, findText gives -1 and the box is left without a current entry.
    combo->setCurrentIndex(combo->findText(before, Qt::MatchExactly));
    // An editable box may hold typed text that is no entry's name; it is put back so that a refill
    // does not lose it.
    if (combo->currentIndex() < 0 && combo->isEditable()) combo->setEditText(before);
    // The open list may be wider than the box itself; each name's width is passed with its level
    // so that indentation can be allowed for.
    combo->view()->setMinimumWidth(DropDownWidth(combo->width(), widths));
}

void TCodebookCommands::ReLoadCodeCheckList(QListWidget* list) {
    if (!list) return;
    // Ticks are remembered by name, as the entries themselves are deleted by clear(). A code that
    // has been renamed or removed since then loses its tick.
    QSet<QString> checked;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->checkState() == Qt::Checked) checked.insert(list->item(i)->text());
    // The window's own handlers of a tick must not take the refill for the user's choice.
    const QSignalBlocker block(list);
    list->clear();
    for (const auto& [name, parent] : CodeCheckListItems(codebook_.Tree())) {
        // Giving the list to the constructor appends the entry and makes the list its owner.
        auto* item = new QListWidgetItem(name, list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setData(Qt::UserRole, parent);
        item->setCheckState(checked.contains(name) ? Qt::Checked : Qt::Unchecked);
    }
    // Puts down the flag that the editing commands raise, now that the list agrees with the
    // codebook. ReLoadCodeList does not touch it.
    codebook_.CodebookChanged = false;
}

// Codes the dropped rows or text with the selected code, so eventFilter makes the row under the
// pointer current before calling. The result becomes the drop's accepted state.
bool TCodebookCommands::CodeListDropFromOutside(bool fromGrid, bool ctrl) {
    if (!main_.project().isOpen() || !main_.canCode()) return false;
    const CodeItem* item = SelectedItem();
    if (!item || item->IsCategory()) return false;
    try {
        if (fromGrid) {
            main_.gridView().ApplyCodeToRows(item->Name(), false);
            return true;
        }
        richtext::RichText& memo = main_.casesPane().memo()->Memo();
        if (memo.SelLength() <= 0) return false;
        // Whether a coding was made is judged by the number of bookmarks: 12 before and 13 after
        // gives true, 12 and 12 gives false.
        const int codingsBefore = int(memo.Bookmarks().size());
        coding_.AddCodeInmemo(item->Name(), ctrl);
        return int(memo.Bookmarks().size()) > codingsBefore;
    } catch (const std::exception& e) {
        // Stopped here because this runs inside an event filter, and Qt does not support
        // exceptions passing through its event handling.
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
        return false;
    }
}

// --- Drag and drop inside the tree ---------------------------------------------------------------

bool TCodebookCommands::CodeListDragDrop(const QString& draggedName, QTreeWidgetItem* target) {
    if (!target || !main_.canEditCodebook()) return false;
    CodeItem* dragged = codebook_.Tree().FindItem(draggedName);
    CodeItem* onto = codebook_.Tree().FindItem(target->text(0));
    // The same test is made while the pointer moves, but the drop repeats it, since the move
    // merely decides what the pointer shows.
    if (!CanDropOnItem(dragged, onto, MaxLevels())) return false;
    try {
        // When DropOnItem returns false or throws, the function ends before the save and the drop
        // is reported as refused.
        if (!DropOnItem(codebook_.Tree(), dragged, onto,
                        [this](const QString& c, const QString& t, const QString& d, int k) { log(c, t, d, k); }))
            return false;
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
        return false;
    }
    saveAndKeepSelection(draggedName);
    codebook_.GetInvisibleList();
    return true;
}

bool TCodebookCommands::eventFilter(QObject* watched, QEvent* event) {
    // The type is looked at first: while the window is torn down the tree's parts still send
    // events, and the tree is no longer whole enough to be asked anything.
    const auto type = event->type();
    if ((type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::Drop) && watched == codeViewport_) {
        QTreeWidget* tree = coding_.codeList();
        // One cast serves the three event types, because Qt's drag enter and drag move events
        // derive from QDropEvent.
        auto* e = static_cast<QDropEvent*>(event);
        const QMimeData* data = e->mimeData();
        // Rows of the grid view dropped on a code are coded with it.
        if (data && data->hasFormat(TGridView::RowsMimeType()) && main_.gridView().GridRowsDragging()) {
            QTreeWidgetItem* target = tree->itemAt(e->position().toPoint());
            // The state is read from the row's own data, not from the model. Values 2 to 4 count
            // as a code: 3 passes, 1 does not, and without a row under the pointer the value is 0.
            const int state = target ? target->data(0, Qt::UserRole).toInt() : 0;
            const bool onCode = target && state >= 2 && state <= 4 && main_.canCode();
            if (type == QEvent::Drop) {
                e->setAccepted(onCode);
                if (onCode) main_.gridView().ApplyCodeToRows(target->text(0), false);
                return true;
            }
            // Entering is accepted anywhere, because Qt sends no move events to a widget that
            // refused the enter event. From then on each move is judged by the row under it.
            e->setAccepted(type == QEvent::DragEnter || onCode);
            if (e->isAccepted()) e->acceptProposedAction();
            return true;
        }
        // Only the code tree gives a code's name in this form.
        const bool fromTree = data && data->hasFormat(TDocumentCoding::CodeMimeType());
        const bool fromGrid = data && data->hasFormat(TGridModel::RowsMimeType());
        const bool fromText = data && data->hasFormat(TWPRichText::SelectionMimeType());
        if (!fromTree && (fromGrid || fromText)) {
            // Text or rows from outside: coded with the code under the pointer, which becomes the
            // selected one.
            QTreeWidgetItem* target = tree->itemAt(e->position().toPoint());
            const CodeItem* code = target ? codebook_.Tree().FindItem(target->text(0)) : nullptr;
            const bool ok = code && !code->IsCategory() && main_.project().isOpen() && main_.canCode();
            // CodeListDropFromOutside works on the selected code, so the target has to be current
            // before the drop. The test avoids setting it again on each small move.
            if (ok && tree->currentItem() != target) tree->setCurrentItem(target);
            if (type == QEvent::Drop) {
                const bool ctrl = e->modifiers().testFlag(Qt::ControlModifier);
                // When ok is false the call is skipped, so a drop on a category or on empty space
                // codes nothing and is refused.
                e->setAccepted(ok && CodeListDropFromOutside(fromGrid, ctrl));
                return true;
            }
            e->setAccepted(ok);
            if (ok) e->acceptProposedAction();
            return true;
        }
        // Returning false hands the event on to the tree's own handling, whereas true ends it
        // here.
        if (!fromTree || !dragAllowed_) return false;
        const QString dragged = QString::fromUtf8(data->data(TDocumentCoding::CodeMimeType()));
        QTreeWidgetItem* target = tree->itemAt(e->position().toPoint());
        if (type == QEvent::Drop) {
            e->setAccepted(CodeListDragDrop(dragged, target));
            return true;
        }
        // Entering is accepted anywhere here too; a move needs a row under the pointer and passes
        // the same level check as the drop itself.
        const bool ok = type == QEvent::DragEnter ||
                        (target && main_.canEditCodebook() &&
                         CanDropOnItem(codebook_.Tree().FindItem(dragged), codebook_.Tree().FindItem(target->text(0)),
                                       MaxLevels()));
        e->setAccepted(ok);
        if (ok) e->acceptProposedAction();
        return true;
    }
    if (type == QEvent::KeyPress && watched == codeTree_) {
        auto* key = static_cast<QKeyEvent*>(event);
        // The modifiers must be exactly Ctrl, so Ctrl+Shift+F goes on to the tree like any other
        // key.
        if (key->modifiers() == Qt::ControlModifier && key->key() == Qt::Key_F) {
            FindCode();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
