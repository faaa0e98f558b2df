#pragma once

// The main window's codebook commands: the "Codes" menu and the code tree's popup menu (adding
// and editing codes and categories, virtual grouping, hiding coding stripes, sorting, expanding,
// importing and exporting the codebook, the list of shortcuts, retrieving a code's segments),
// the coding bar's "create code and apply it" button, moving items by drag and drop inside the
// tree, its search bar and find. The work is done by the codebook library.

#include <QObject>
#include <QPoint>
#include <QString>

#include <functional>

class QAction;
class QComboBox;
class QDialog;
class QLineEdit;
class QListWidget;
class QMenu;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TDocumentCoding;
class TMain;

namespace codebook {
class CodeItem;
class Codebook;
class CodeTreeModel;
}

class TCodebookCommands : public QObject {
    Q_OBJECT
public:
    TCodebookCommands(TMain& main, TDocumentCoding& coding);

    // --- Commands ------------------------------------------------------------------------
    void AddCodeClick();
    void EditCodeClick();
    void CodePlusBtnClick();
    void VirtualGroupClick();
    void Hide1Click();
    void SortCodebookCLick();
    void ExpandallCodesClick();
    void CollapseallCodesClick();
    void Codesystem1Click();
    void Export3Click();
    void Listshortcuts1Click();
    void DragCodeClick();
    void Searchbar1Click();
    // The colour button on the codes caption: codes in their colours while it is down; its state
    // is kept with the project.
    void CodeColorBtnClick();
    // Codes > "Coder Name...": the name new codings carry.
    void SetCodeName1Click();
    // The document view's selection or the grid view's selected rows coded with the tree's
    // selected code, dropped onto the tree. False when nothing was coded.
    bool CodeListDropFromOutside(bool fromGrid, bool ctrl);
    // A code tree combo refilled from the code tree, its text kept, its drop-down wide enough
    // for every item.
    void ReLoadCodeList(QComboBox* combo);
    // A code check list refilled with every code of the code tree in tree order, the ticks kept
    // by name; each item holds the tree index of its parent category (Qt::UserRole, its own
    // index at the top). Clears the codebook-changed flag: the caller's lists are up to date.
    void ReLoadCodeCheckList(QListWidget* list);
    // Find in the tree (Ctrl+F) and find next.
    void FindCode();
    void FindCodeFind(const QString& text);
    // Menu preparation.
    void CodeMenuClick();
    void CodePopupPopup();
    // A drop of a tree item on another item of the tree.
    bool CodeListDragDrop(const QString& draggedName, QTreeWidgetItem* target);

    // The search bar's filter over a tree view filled from the model: shows the items whose name
    // holds the text, with their ancestors; false when none does.
    static bool FilterCodeTree(QTreeWidget* tree, const codebook::CodeTreeModel& model, const QString& text);

    QMenu* CodePopup() const { return popup_; }
    QToolButton* CodePlusBtn() const { return plusBtn_; }
    // The selected item of the code tree, null when none.
    codebook::CodeItem* SelectedItem() const;
    // Selects the item of that name in the code tree.
    void SelectItem(const QString& name);

    // Tests replace these: running a dialog, choosing a file to write or read, the find text,
    // showing the popup.
    std::function<int(QDialog*)> execDialog;
    std::function<QString(const QString& filter)> chooseSaveFile;
    std::function<QString(const QString& filter)> chooseOpenFile;
    std::function<QString()> askFindText;
    // Asks for a text (caption, prompt, text in and out); false on Cancel.
    std::function<bool(const QString& caption, const QString& prompt, QString& text)> askText;
    std::function<void(QMenu*, const QPoint&)> popupMenu;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int runDialog(QDialog* dialog);
    void log(const QString& code, const QString& text, const QString& details, int category);
    void saveAndKeepSelection(const QString& name);
    void applySearch();
    // A renamed code's codings take the new name in every document.
    void renameCodings(const QString& oldName, const QString& newName);
    void afterFill();
    QAction* popupItem(const char* name, const QString& caption, void (TCodebookCommands::*slot)());
    bool shiftDown() const;
    void buildPopup();
    void connectTree(QTreeWidget* tree);
    void buildSearchModes();

    TMain& main_;
    TDocumentCoding& coding_;
    codebook::Codebook& codebook_;
    // Kept from when the filters were installed (see eventFilter).
    QObject* codeTree_ = nullptr;
    QObject* codeViewport_ = nullptr;
    QMenu* popup_ = nullptr;
    // The popup's items whose state follows the selection and the rights.
    struct PopupItems {
        QAction* add = nullptr;
        QAction* edit = nullptr;
        QAction* virtualMerge = nullptr;
        QAction* hide = nullptr;
        QAction* sort = nullptr;
        QAction* print = nullptr;
        QAction* expand = nullptr;
        QAction* collapse = nullptr;
        QAction* retrieve = nullptr;
        QAction* drag = nullptr;
        QAction* searchBar = nullptr;
    } items_;
    QToolButton* plusBtn_ = nullptr;
    QLineEdit* search_ = nullptr;
    QToolButton* searchBtn_ = nullptr;
    bool filterMode_ = false;
    bool sortCategoriesToo_ = false;
    bool dragAllowed_ = true;
    int findStart_ = -1;
    QString findText_;
};
