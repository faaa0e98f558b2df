#pragma once

// The memo list ("Memo list"): every coding memo of the project, one row per memo text, coloured
// by memo type. Selecting a row shows its coding in the main window; from the list the user edits
// the memo, recodes or removes the coding, filters by memo type, and saves, prints, copies or
// reports the grid. The rows are collected by the coding retrieval library's memo list.

#include <QDialog>
#include <QString>
#include <QVector>

#include <functional>

#include "retrieval/coding/MemoList.h"

class QCheckBox;
class QComboBox;
class QMenu;
class QTableWidget;
class QToolButton;
class TMain;

class TCommentListDlg : public QDialog {
    Q_OBJECT
public:
    // multiLines: whether rows show all their lines; the list starts with it and leaves the
    // user's choice in it when it closes, for the next list.
    TCommentListDlg(TMain& main, bool& multiLines, QWidget* parent = nullptr);
    ~TCommentListDlg() override;

    QComboBox* MemoType = nullptr;
    QCheckBox* isMultiLines = nullptr;
    QToolButton* EditMemoBtn = nullptr;
    QToolButton* RecodeBtn = nullptr;
    QToolButton* RemoveCodeBtn = nullptr;
    QToolButton* SaveToReport = nullptr;
    QToolButton* SaveItem = nullptr;
    QToolButton* PrintSegments = nullptr;
    // "Group rows": a menu of the groupings ("None", "Memo Type", "Category", "Code", "Coder")
    // and "Collapse All", "Expand all".
    QToolButton* GroupBtn = nullptr;
    QMenu* GroupMenu = nullptr;
    QTableWidget* HitGrid = nullptr;

    // The column of a header, -1 when there is none.
    int GetColPos(const QString& header) const;
    const QVector<CommentListFrm::MemoRow>& memoRows() const { return rows_; }

    // Fills the list from the open project.
    void FormActivate();
    void HitGridSelectCell(int row);
    void Edit1Click();
    void RecodeBtnClick();
    void RemoveCodeBtnClick();
    void MemoTypeChange();
    void UpdateButtons();
    void Copytoclipboard1Click();
    // Gathers the rows under a heading per group; a heading's double click folds its rows.
    void SetGrouping(CommentListFrm::MemoGrouping by);
    CommentListFrm::MemoGrouping Grouping() const { return grouping_; }
    void CollapseAll(bool collapse);
    // The memo row (index into memoRows) shown on a grid line; -1 for a heading or nothing.
    int memoRowAt(int gridLine) const;
    int gridLineOf(int memoRow) const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void fillGrid();
    int currentRow() const;
    bool followRow(int row);

    TMain& main_;
    bool& multiLines_;
    QVector<CommentListFrm::MemoRow> rows_;
    QString lastInfo_;
    quint32 lastRecord_ = 0;
    bool activating_ = true;
    CommentListFrm::MemoGrouping grouping_ = CommentListFrm::MemoGrouping::None;
    QVector<int> gridToRow_;  // per grid line the memo row, -1 for a group heading
    QVector<int> rowToGrid_;
    QVector<bool> folded_;    // per grid line of a heading: its rows are hidden
    void applyHidden();
};
