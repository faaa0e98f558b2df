#pragma once

// The coding table ("Coding Table"): a retrieval's hits, one per row, with the codes that already
// cover each hit, beside the codebook. The user ticks, double-clicks or drags codes onto rows,
// takes them off and writes memos; nothing reaches a document until "Apply", which writes every
// row's new, removed and memo-changed codings. The work is done by the document library's coding
// table logic; this window wires it to the widgets.

#include <QDialog>
#include <QPoint>
#include <QString>
#include <QVector>

#include <functional>

#include "document/CodingTable.h"
#include "retrieval/text/DragFilter.h"

class QAbstractItemModel;
class QCheckBox;
class QLineEdit;
class QMenu;
class QMimeData;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;
class QTableWidget;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TMain;
class TCodingTableModel;
class TDragFilterDlg;

// Makes a record the main window's current case (saving the document shown first; the whole
// case is read again with readCase, else only its document) and shows a document variable.
// Whether the record is current afterwards.
bool ShowCaseDocument(TMain& main, quint32 record, const QString& variable, bool readCase);
// A hit of a hit list shown: its case read and document variable shown (ShowCaseDocument), then
// its coding selected in the image viewer (image) or the document view. Whether the coding is
// selected in the document view (always false for an image).
bool ShowHitCoding(TMain& main, quint32 record, const QString& variable, const QString& coding, bool image);

class TDragDropDlg : public QDialog {
    Q_OBJECT
public:
    explicit TDragDropDlg(TMain& main);
    ~TDragDropDlg() override;

    // The hand-over of a retrieval window: the caller is hidden, the table filled from the
    // caller's grid (text and key columns), shown modally, and the caller shown again.
    static void ShowCodingTable(TMain& main, QWidget* caller, QTableWidget* grid, int textCol, int kind, int keyCol,
                                int keyLayout);

    // Fills the table; hits' keys are shortened in place for key layout 2.
    void LoadData(QVector<DragDropFrm::SourceHit>& hits, int kind, int keyLayout);

    QLineEdit* SearchCode = nullptr;
    QCheckBox* ViewCheckBox = nullptr;
    QPushButton* NewCodeBtn = nullptr;
    QTreeWidget* CodeList = nullptr;
    QToolButton* QuoteBtn = nullptr;
    QToolButton* DelBtn = nullptr;
    QToolButton* TrackingBtn = nullptr;
    QToolButton* FilterBtn = nullptr;
    QToolButton* RemoveCodeBtn = nullptr;
    QToolButton* CommentBtn = nullptr;
    QToolButton* SaveBtn2 = nullptr;
    QToolButton* PrintBtn2 = nullptr;
    QPushButton* ApplyBtn = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QTableView* HitGrid = nullptr;

    // The rows, all of them (also those the filter hides), counted from 0.
    DragDropFrm::Row row(int index) const;
    int rowCount() const;
    int visibleRowCount() const;
    // The row of the current grid line (0-based among all rows), -1 when none.
    int currentRow() const;
    void selectRow(int row);

    // Runs a dialog modally (the memo, filter and code dialogs); tests replace it.
    std::function<int(QDialog*)> execDialog;
    // Shows a popup menu (Remove, Memo) below a button; tests replace it to pick an item.
    std::function<void(QMenu*, const QPoint&)> popupMenu;

    void SearchCodeChange();
    void ViewCheckBoxClick();
    void HitGridSelectCell();
    void CodeListItemChecked();
    void CodeListDblClick(QTreeWidgetItem* item);

    // Dragging a code onto a row: the drag's data for a tree item (none for a category, which
    // cannot be dragged); whether a code may be dropped on a grid line (the line's hit does not
    // hold it yet); the drop, which adds the code to the row.
    QMimeData* CodeListStartDrag(QTreeWidgetItem* item) const;
    bool HitGridDragOver(const QString& code, int gridLine) const;
    bool HitGridDragDrop(const QString& code, int gridLine);
    // Dragging a row from the grid's first column onto a code: the drag's data for a row
    // (0-based among all rows), whether the row may be dropped on a tree item, and the drop.
    static QString RowMimeType();
    QMimeData* HitGridStartDrag(int row) const;
    bool CodeListDragOver(int row, QTreeWidgetItem* item) const;
    bool CodeListDragDrop(int row, QTreeWidgetItem* item);
    void CreateNewCode();
    void RemoveCodeBtnClick();
    void RemoveCode(const QString& caption);
    void CommentBtnClick();
    void CommentCode(const QString& caption);
    void DelBtnClick();
    bool RestoreDeletedRow();
    void isTrackingClick();
    void QuoteBtnClick();
    void SaveBtn2Click();
    void PrintBtn2Click();
    void FilterBtnClick();
    void ApplyBtnClick();
    // Whether the table may close: asks before pending changes are lost.
    bool FormCloseQuery();

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildCodesSide();
    QWidget* buildTableSide();
    void connectControls();
    // A menu under the button of the current row's own code lines, each item prefix + line; the
    // item picked goes to pick with its caption.
    void offerCodeLines(QToolButton* under, const QString& prefix, void (TDragDropDlg::*pick)(const QString&));
    int runDialog(QDialog* dialog);
    void fillTree();
    QString tagOf(const QString& code) const;
    bool isFree(int row, const QString& code) const;
    void appendCode(int row, const QString& code);
    void setCell(int row, int column, const QString& text);
    void showCaption();
    void ResizeIfNeeded(int viewRow);
    void resizeVisible();
    bool LocateDocument(const QString& key, bool readCase);
    QStringList treeCodes() const;
    bool codeListEvent(QEvent* event);
    bool hitGridEvent(QEvent* event);
    void runDrag(QWidget* source, QMimeData* data);

    TMain& main_;
    TCodingTableModel* model_ = nullptr;
    QSortFilterProxyModel* proxy_ = nullptr;
    int kind_ = -1;
    bool loading_ = false;
    bool filtered_ = false;
    bool applying_ = false;
    QVector<bool> blocks_;
    TDragFilterDlg* filterDlg_ = nullptr;
    DragFilterFrm::TRowFilter filter_;
    // The drag in progress: where the mouse went down, on which tree item or grid row.
    QPoint pressPos_;
    QTreeWidgetItem* pressedItem_ = nullptr;
    int pressedRow_ = -1;
    bool rowDragArmed_ = false;
};
