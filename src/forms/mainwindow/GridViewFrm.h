#pragma once

// The grid view of documents: one row per case with a non-empty document, docked above the
// document view while grid-view mode is on. The rows, the filter and the sorts live in
// GridViewFrm::TGridRows; this window shows them, reads the case table for them and codes whole
// documents from its code box or from a code dragged onto it.

#include <QAbstractTableModel>
#include <QDialog>
#include <QFont>
#include <QHash>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVector>
#include <QWidget>

#include <functional>
#include <memory>
#include <utility>

#include "mainwindow/GridViewData.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QMimeData;
class QTimer;
class QSpinBox;
class QToolButton;
class QVBoxLayout;
class TMain;
class TNumEdit;

namespace GridViewFrm {
// The filter button is down and the option to filter all retrievals is checked: every pass over
// the cases skips a case the grid view's filter left out.
extern bool GridFilterForAll;
}  // namespace GridViewFrm

// The filter drop-down.
class TGridFilterDlg : public QDialog {
    Q_OBJECT
public:
    explicit TGridFilterDlg(QWidget* parent = nullptr);
    // The code names the list offers (the code tree's normal codes and virtual groups, in tree
    // order); the previous check marks are kept by name.
    void Prepare(const QStringList& codes);
    void RefreshButtons();
    GridViewFrm::GridFilter Filter() const;
    // Takes the code condition and remembers the expression in the history list.
    void OkBtnClick();

    QCheckBox* isTextFilter;
    QComboBox* SearchExpression;
    QCheckBox* isWholeword;
    QCheckBox* isCaseSensitive;
    QCheckBox* isCodeFilter;
    QComboBox* CodeFilter;
    QSpinBox* NbCodes;
    QLabel* codesLabel;
    QListWidget* CodesList;
    QToolButton* OkBtn;
    QToolButton* SpeedButton1;
    int CodeFilterType = GridViewFrm::ContainsEither;
};

// "Grid view options".
class TGridOptionsDlg : public QDialog {
    Q_OBJECT
public:
    explicit TGridOptionsDlg(QWidget* parent = nullptr);
    ~TGridOptionsDlg() override;
    GridViewFrm::GridOptions Options() const;
    void btnOkClick();

    TNumEdit* MaxTextLength;
    // The length in the box, brought into the allowed range.
    int MaxLength() const;
    QCheckBox* isGridFilter;
    QCheckBox* isIgnoreNonAlpha;
};

class TGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TGridModel(GridViewFrm::TGridRows& rows, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Rows dragged out of the grid (onto the code tree) carry this format.
    static QString RowsMimeType();
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    // Rebuilds the list of rows in view: every row, or only those marked shown while the row
    // filter is on.
    void Refresh(bool rowFilter);
    bool rowFilter() const { return rowFilter_; }
    // The index into the rows of a row in view; -1 when none.
    int RowAt(int viewRow) const { return viewRow >= 0 && viewRow < int(shown_.size()) ? shown_[viewRow] : -1; }
    int ViewRowOf(int rowIndex) const;
    void CellChanged(int viewRow, int column);
    // Takes out of view the rows that were read and hold no text.
    void DropEmptyRows();
    // Whether the case table is filtered or the grid filter applies to retrievals.
    std::function<bool()> filteredLook;

private:
    GridViewFrm::TGridRows& rows_;
    std::vector<int> shown_;
    bool rowFilter_ = false;
    mutable bool dropPending_ = false;
};

// Cells with bold and coloured words, as the code marks and the highlighted words need.
class THtmlDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    static QString CellHtml(const QString& text);

private:
    // Sizes of cells already laid out, by width and text, for one font: the column widths are
    // measured over a thousand rows whose code marks mostly repeat.
    mutable QHash<std::pair<int, QString>, QSize> sizes_;
    mutable QFont sizesFont_;
};

class TGridView : public QWidget {
    Q_OBJECT
public:
    explicit TGridView(TMain& main, QWidget* parent = nullptr);
    ~TGridView() override;

    QTableView* DVGrid() const { return grid_; }
    TGridModel& model() { return *model_; }
    GridViewFrm::TGridRows& rows() { return rows_; }
    TGridFilterDlg& filterDlg() { return *filterDlg_; }
    TGridOptionsDlg& optionsDlg() { return *optionsDlg_; }
    // Runs a dialog modally; tests replace it to fill the dialog in and close it.
    std::function<int(QDialog*)> execDialog;

    bool GridViewMode() const { return gridViewMode_; }
    bool GridViewEnabled() const { return gridViewEnabled_; }
    const QString& CurrentGridVar() const { return rows_.variable(); }
    int GridMaxTextLength() const { return gridMaxTextLength_; }
    QStringList& AutocodeList() { return autocodeList_; }

    void LoadGrid(bool all = true);
    bool IsInGrid(int caseNo) const;
    void EnableGridView();
    void DisableGridView();
    void SetGridViewEnableMode(bool value);
    void AttachBoth();
    void Detach();

    void UpdateCodeMarks(bool filterOnOff);
    void UpdateCurrentCodeMarks(int rowNo = 0);
    void UpdateCasedescs(bool currentOnly);
    void ApplyCodeToRows(const QString& code, bool toAll);
    void ApplyCodeToRow(const QString& code, int rowIndex, bool multiple);
    void MoveToClosestRecord(quint32 recNo);
    void SelectDataGridRow();
    void DVGridSelectCell(int viewRow);
    void ResizeVisibleRows(bool force);

    void FilterBtnClick();
    // The word cloud of the documents in the grid; a word picked there joins the text filter.
    void CloudBtnClick();
    // "Run an AI Query on the table below": a question about the documents shown.
    void AIQueryBtnClick();
    void ApplyFilter();
    void RemoveFilter();
    void SettingsDlgClick();
    void AlphabeticalClick();
    void TextlengthClick();
    void Numberofcodes2Click();
    void Recordnumber1Click();
    void CodeBtnClick();
    void codeallbtnClick();
    void DelBtnClick();
    void UpdateButtons();
    void UpdateStatusBar();
    // The codes of the current document, as "Remove " / "Memo for " items ("..." after a code
    // with several codings), and what choosing one does.
    void PopulatePopupMenu(QMenu* menu, const QString& prefix);
    void RemoveOrMemo(const QString& caption, const QString& prefix);
    // Picks one of several codings of a code; the first one when unset.
    std::function<QString(const QStringList& codings)> chooseCoding;
    // The selected rows in grid order as (case description, text without highlighting): what
    // "Save quote" quotes.
    QVector<std::pair<QString, QString>> SelectedQuotes() const;
    // The grid's popup: "Save quote" and the "Remove" and "Memo" submenus of the buttons.
    QMenu* GridPopup() const { return gridPopup_; }
    // Shows the grid popup at a point of the grid; tests put their own in place.
    std::function<void(QMenu*, const QPoint&)> popupMenu;
    // A code dragged from the code tree: accepted over a data row when it is a code.
    bool DragOver(int viewRow, int itemState) const;
    void DragDrop(int viewRow, const QString& code);
    // The selected rows dragged out of the grid to the left, onto a code of the code tree, which
    // codes them: set while that drag runs.
    bool GridRowsDragging() const { return rowsDragging_; }
    static QString RowsMimeType();
    // Runs the drag of rows; tests put their own in place of the platform's drag loop.
    std::function<void(const QMimeData& data)> runRowsDrag;
    // "Define new code": the code definition dialog; the new code goes into the code box.
    void SpeedButton4Click();
    // The selected rows' texts as the example of "Find similar" (see ExampleText).
    QString GetSelectedText() const;
    // "Find similar" by sentences (2), paragraphs (1) or documents (0), run at once, or
    // "Custom..." (runNow false, the dialog's own unit kept).
    void FindSimilarClick(int unit, bool runNow);
    // The current row's text from the document view after it changed (its code marks too).
    void UpdateCurrentCase();
    // The document view stored its text: the current case's row shows it, cut as the grid cuts.
    void TheMemoSaveData(const QString& viewText);
    // After a mouse release: the current row is scrolled into view row by row.
    void ScrollTimerTimer();

    QToolButton* FilterBtn;
    QToolButton* ReapplyFilterBtn;
    QToolButton* CloudBtn;
    QToolButton* AIQueryBtn;
    QToolButton* SortBtn;
    QToolButton* SettingsDlg;
    QToolButton* Zoom3DBtn;
    QToolButton* ElGraphicButton1;
    QComboBox* CodeList2;
    QToolButton* CodeBtn;
    QToolButton* codeallbtn;
    QToolButton* DelBtn;
    QToolButton* SaveToReport;
    QToolButton* SaveBtn2;
    QToolButton* PrintBtn2;
    QToolButton* RemoveCodeBtn;
    QToolButton* CommentBtn;
    QToolButton* QuoteBtn;
    QToolButton* SpeedButton4;
    QMenu* SortMenu;
    QTimer* ScrollTimer;
    // Reads the rows not yet read while the program is idle, so that the counts in the status
    // bar and the rows without text are settled without holding up the first screen.
    QTimer* ReadTimer;
    // Reads every row not yet read, as a pass over the whole grid needs.
    void ReadAllRows();
    // The rows read at once when the grid opens: those of the first screen and those the view
    // measures the column widths on (its resize precision, 1000 rows).
    int FirstRowsRead = 1000;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int runDialog(QDialog* dialog);
    void runSort(int kind);
    void fitColumns();
    void updateStatusbar2();
    void refreshCodeBox();
    QString chosenCode() const;
    std::vector<int> selectedRowIndexes() const;
    void restoreSelection(const std::vector<int>& rowIndexes);
    void readCaseOfRow(int rowIndex);
    void fontStep(int delta);
    GridViewFrm::CodeMarkLists codeMarkLists() const;
    void readMoreRows();
    // All rows were read at load: its counts go to the status bar.
    void rowsComplete();
    void noTextFound();

    TMain& main_;
    // Declared before the rows, which read through it until they are gone.
    std::unique_ptr<GridViewFrm::GridSource> lazy_;
    GridViewFrm::TGridRows rows_;
    TGridModel* model_ = nullptr;
    QTableView* grid_ = nullptr;
    QWidget* topPanel_ = nullptr;
    QLabel* codeLabel_ = nullptr;
    TGridFilterDlg* filterDlg_ = nullptr;
    TGridOptionsDlg* optionsDlg_ = nullptr;
    QStringList autocodeList_;
    int gridMaxTextLength_ = 500;
    bool gridViewMode_ = false;
    bool gridViewEnabled_ = true;
    bool busy_ = false;
    int lastTop_ = -1;
    qint64 lastFit_ = 0;
    QMenu* gridPopup_ = nullptr;
    bool rowsDragging_ = false;
    void startRowsDrag();

private:
    // The steps of building the window, in the order they run.
    void buildTopPanel(QVBoxLayout* v);
    void buildGrid(QVBoxLayout* v);
    void buildGridMenu();
    void connectSignals();
};
