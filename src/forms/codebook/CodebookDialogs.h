#pragma once

// Small dialogs over the codebook that the coding commands open: choosing one code ("Code
// selection"), ticking the codes whose codings a document loses ("Delete segment codes"), and
// the manual consolidation of codings ("Consolidate Codes").

#include <QDialog>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

#include "codebook/CodeTreeCommands.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QListWidget;
class QSpinBox;
class QTreeWidget;

namespace codebook {
class CodeItem;
class CodeTreeModel;
}  // namespace codebook

// The code-selection tree: a copy of the code tree for picking one code (the target of a
// recode or a merge) or for ticking many (the code lists of other windows).
class TSelectTreeForm : public QDialog {
    Q_OBJECT
public:
    explicit TSelectTreeForm(const codebook::CodeTreeModel& tree, QWidget* parent = nullptr);
    // A single pick starting at the code named selected: ReadTree in change mode.
    TSelectTreeForm(const codebook::CodeTreeModel& tree, const QString& selected, QWidget* parent = nullptr);
    QTreeWidget* tree() const { return tree_; }
    QPushButton* OkBtn() const { return ok_; }
    QLineEdit* Edit1() const { return search_; }
    QPushButton* DefineBtn() const { return define_; }
    QPushButton* FreqBtn() const { return freq_; }

    // Single pick: source is the item being changed or merged (null: any code).
    void ReadTree(const codebook::CodeItem* source, bool merge);
    // Multi-selection over a check list of code names; SaveItems writes the ticks back.
    void LoadItems(QListWidget* checkList);
    // LoadItems, offering the frequency selection over the ticked variables of docVars when
    // there are any: it ticks exactly the codes that codesByFrequency gives back.
    void LoadItemsWithStat(QListWidget* checkList, const QListWidget* docVars);
    void SaveItems(QListWidget* checkList) const;
    // The code-selection button of a window's code list: the form ("Code selection") on top,
    // loaded with the list's ticks, which go back on OK. True when the user took them.
    static bool PickInto(QWidget* parent, QListWidget* checkList, const codebook::CodeTreeModel& tree);
    // The chosen code; empty when a category or nothing is chosen.
    QString SelectedCode() const;
    // The ticked codes.
    QStringList CheckedCodes() const;
    // "Define new code": set by a caller that lets the user add a code; true when one was added.
    std::function<bool()> defineNewCode;
    // The frequency selection: the codes reaching a threshold in the variables, one per line,
    // empty on Cancel. Set by a caller of LoadItemsWithStat.
    std::function<QString(const QStringList& variables)> codesByFrequency;

private:
    void fill(const QVector<codebook::PickerItem>& items, bool checks);
    void updateOk();
    void search(const QString& text);
    void okClick();
    void freqClick();

    const codebook::CodeTreeModel& model_;
    QTreeWidget* tree_ = nullptr;
    QLineEdit* search_ = nullptr;
    QPushButton* define_ = nullptr;
    QPushButton* freq_ = nullptr;
    QPushButton* ok_ = nullptr;
    QStringList statVariables_;
    bool single_ = false;
    bool merge_ = false;
    QString source_;
};

// The codes of the shown document, each with its number of codings; "Delete" confirms.
class TDelCodeDlg : public QDialog {
    Q_OBJECT
public:
    // items: "code (count)" lines.
    TDelCodeDlg(const QStringList& items, QWidget* parent = nullptr);
    QListWidget* SegmentList() const { return list_; }
    void TickAll();
    // The ticked codes, without their counts.
    QStringList TickedCodes() const;

private:
    QListWidget* list_ = nullptr;
};

// Documents to consolidate, the word gap and whether coders are crossed.
class TConsolidateDlg : public QDialog {
    Q_OBJECT
public:
    // variables: the document variables; shown: the one in the main window; acrossAllowed: the
    // user may see other coders' codings and may change the project properties.
    TConsolidateDlg(const QStringList& variables, const QString& shown, bool acrossAllowed,
                    QWidget* parent = nullptr);
    QListWidget* MemoList() const { return memoList_; }
    QCheckBox* gapBox() const { return gap_; }
    QSpinBox* words() const { return words_; }
    QCheckBox* acrossBox() const { return across_; }
    QStringList TickedDocuments() const;
    // "[A;B]", kept for the next use of the dialog.
    QString CheckListText() const;
    // The choices of a logged run (its option lines): documents it named that still exist are
    // ticked, the others unticked.
    void LoadLogOptions(const QStringList& lines);

private:
    QListWidget* memoList_ = nullptr;
    QCheckBox* gap_ = nullptr;
    QSpinBox* words_ = nullptr;
    QCheckBox* across_ = nullptr;
};
