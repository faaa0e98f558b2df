#pragma once

// "Code Combination": the list of codes in groups (group 1 BY group 2 BY ...) built from a copy
// of the code tree, the overlap threshold and the documents to search. What OK does is the
// caller's (CombineFrm in the codebook library does the work).

#include <QDialog>
#include <QStringList>

class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace codebook {
class CodeTreeModel;
}

class TCombineDlg : public QDialog {
    Q_OBJECT
public:
    // documents: the case table's document variables; shown: the one in the main window.
    TCombineDlg(const codebook::CodeTreeModel& tree, const QStringList& documents, const QString& shown,
                QWidget* parent = nullptr);

    // The list's entries, codes and separators.
    QStringList Entries() const;
    int Threshold() const;
    QStringList TickedDocuments() const;

    // The tree without the codes already in the list.
    void RefreshCodeList();
    void RefreshButtons();
    // The in-button and a double click in the tree: the selected codes join the list.
    void InBtnClick();
    // The out-button and a double click on a code entry: it leaves the list.
    void OutBtnClick();
    // The delete-button and a double click on a separator: it goes.
    void DelBtnClick();
    void ByBtnClick();
    // The search box: in filter mode the tree shows only matching items, else the first match is
    // selected.
    void SearchChange(const QString& text);

    QTreeWidget* CodeList = nullptr;
    QListWidget* ListBox = nullptr;
    QLineEdit* Edit1 = nullptr;
    QToolButton* FilterMode = nullptr;
    QToolButton* InBtn = nullptr;
    QToolButton* OutBtn = nullptr;
    QToolButton* DelBtn = nullptr;
    QToolButton* ByBtn = nullptr;
    QLabel* CombLabel = nullptr;
    QSpinBox* Overlap = nullptr;
    QListWidget* MemoList = nullptr;
    QPushButton* OkBtn = nullptr;

private:
    void layOut(QDialogButtonBox* buttons);
    void connectControls();
    void fillTree(QTreeWidgetItem* parent, const void* item);
    const codebook::CodeTreeModel& tree_;
};
