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
class QDialog;
class QLineEdit;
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

    TMain& main_;
    TDocumentCoding& coding_;
    codebook::Codebook& codebook_;
    // Kept from when the filters were installed (see eventFilter).
    QObject* codeTree_ = nullptr;
    QObject* codeViewport_ = nullptr;
    QMenu* popup_ = nullptr;
    QToolButton* plusBtn_ = nullptr;
    QLineEdit* search_ = nullptr;
    QToolButton* searchBtn_ = nullptr;
    bool filterMode_ = false;
    bool sortCategoriesToo_ = false;
    bool dragAllowed_ = true;
    int findStart_ = -1;
    QString findText_;
};
