/*
 * Builds a quotation matrix, shows it in a grid and lets the user rework it. m_ is the master
 * copy: commands that change contents, headers or shape alter m_ first and then rewrite the grid
 * through fill() or showCell(). Each cell has two faces, the rich document that CellDelegate
 * paints and the plain item text behind it. AdjustRows() measures the documents at the current
 * column widths, so it has to run after the grid has been given the matrix's shape. While several
 * widths are set at once, the dialog's own blockSignals() state serves as a flag that holds
 * AdjustRows() back.
 */
#include "forms/retrieval/FrameworkFrm.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <set>

#include "core/CaseTableHost.h"
#include "core/KMiscMessages.h"
#include "core/KMiscText.h"
#include "document/CommentMemo.h"
#include "forms/document/commentfrm.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/retrieval/CodeRetrievalFrm.h"
#include "forms/retrieval/FrameworkEditor.h"
#include "forms/retrieval/FrameworkSettingsFrm.h"
#include "forms/retrieval/MyInputQueryFrm.h"
#include "platform/dbf/AdsTable.h"

using namespace FrameworkFrm;

namespace {

// Paints each cell's document in place of its plain text, which the exports read.
class CellDelegate : public QStyledItemDelegate {
public:
    // Keeps a reference to the dialog's matrix, so a matrix moved into m_ later is painted without
    // telling the delegate.
    CellDelegate(Matrix& m, QObject* parent) : QStyledItemDelegate(parent), m_(m) {}
    // Draws in two passes: the style paints the item with its text cleared, which gives
    // background, selection and focus, and the cell's document is then drawn on top. Cells without
    // a document fall back to the standard painting.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const Cell* cell = cellOf(index);
        if (!cell || !cell->doc) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem o = option;
        initStyleOption(&o, index);
        o.text.clear();
        QStyle* style = o.widget ? o.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &o, painter, o.widget);
        painter->save();
        // The document draws from its own origin, so the painter is moved to the cell's corner and
        // clipped to the cell's size; without the clip a document taller than its row would run
        // into the row below.
        painter->translate(option.rect.topLeft());
        painter->setClipRect(QRect(QPoint(0, 0), option.rect.size()));
        // The wrap width must be the one AdjustRows() measured with, or the lines would break
        // differently and no longer fit the row height.
        cell->doc->setTextWidth(option.rect.width());
        cell->doc->drawContents(painter, QRectF(QPointF(0, 0), option.rect.size()));
        painter->restore();
    }

private:
    // Returns null for an index outside the matrix, which makes paint() use the standard drawing
    // instead of reading past the cells.
    const Cell* cellOf(const QModelIndex& index) const {
        if (index.row() < 0 || index.row() >= m_.rows() || index.column() < 0 || index.column() >= m_.columns())
            return nullptr;
        return &m_.cells[index.row()][index.column()];
    }
    Matrix& m_;
};

QToolButton* toolButton(QWidget* parent, QHBoxLayout* bar, const char* name, const char* tip) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(QString::fromLatin1(tip));
    b->setToolTip(QString::fromLatin1(tip));
    bar->addWidget(b);
    return b;
}

}  // namespace

TFrameworkDlg::TFrameworkDlg(TMain& main, QWidget* parent) : QDialog(parent), main_(main) {
    setObjectName(QStringLiteral("FrameworkDlg"));
    setWindowTitle(QStringLiteral("Quotation matrix"));
    setSizeGripEnabled(true);
    resize(1000, 700);
    auto* bar = new QHBoxLayout;
    TransposeBtn = toolButton(this, bar, "TransposeBtn", "Transpose table");
    EditBtn = toolButton(this, bar, "EditBtn", "Edit the cell content");
    MemoBtn = toolButton(this, bar, "MemoBtn", "Add or edit a cell memo");
    AdjustBtn = toolButton(this, bar, "AdjustBtn", "Adjust row heights");
    AdjustBtn->setCheckable(true);
    // Set before the toggled signal is connected further down, so it does not start a row
    // adjustment on a grid that has no matrix yet.
    AdjustBtn->setChecked(true);
    SmallerBtn = toolButton(this, bar, "SmallerBtn", "Decrease default font size");
    BiggerBtn = toolButton(this, bar, "BiggerBtn", "Increase default font size");
    WidthBtn = toolButton(this, bar, "WidthBtn", "Column widths...");
    RemoveRowBtn = toolButton(this, bar, "RemoveRowBtn", "Selected row");
    RemoveColBtn = toolButton(this, bar, "RemoveColBtn", "Selected column");
    ReportBtn = toolButton(this, bar, "ReportBtn", "Append table to report");
    SaveBtn = toolButton(this, bar, "SaveBtn", "Save table to disk");
    PrintBtn = toolButton(this, bar, "PrintBtn", "Print");
    bar->addStretch();
    FGrid = new QTableWidget(this);
    FGrid->setObjectName(QStringLiteral("FGrid"));
    FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FGrid->setWordWrap(true);
    // The delegate takes m_ by reference and is owned by the grid.
    FGrid->setItemDelegate(new CellDelegate(m_, FGrid));
    FGrid->horizontalHeader()->setSectionsMovable(true);
    FGrid->verticalHeader()->setSectionsMovable(true);
    FGrid->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    FGrid->verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
    auto* v = new QVBoxLayout(this);
    v->addLayout(bar);
    v->addWidget(FGrid, 1);
    ReportBtn->setVisible(main_.reportPagesOffered());

    connect(TransposeBtn, &QToolButton::clicked, this, &TFrameworkDlg::TransposeClick);
    connect(EditBtn, &QToolButton::clicked, this, [this] { EditCell(FGrid->currentRow(), FGrid->currentColumn()); });
    connect(FGrid, &QTableWidget::cellDoubleClicked, this, [this](int r, int c) { EditCell(r, c); });
    connect(MemoBtn, &QToolButton::clicked, this, &TFrameworkDlg::MemoClick);
    connect(AdjustBtn, &QToolButton::toggled, this, [this] { AdjustRows(); });
    connect(SmallerBtn, &QToolButton::clicked, this, [this] { Zoom(-1); });
    connect(BiggerBtn, &QToolButton::clicked, this, [this] { Zoom(1); });
    connect(WidthBtn, &QToolButton::clicked, this, &TFrameworkDlg::ColumnWidthsClick);
    connect(RemoveRowBtn, &QToolButton::clicked, this, &TFrameworkDlg::RemoveRows);
    connect(RemoveColBtn, &QToolButton::clicked, this, &TFrameworkDlg::RemoveColumns);
    connect(ReportBtn, &QToolButton::clicked, this, &TFrameworkDlg::AppendClick);
    connect(SaveBtn, &QToolButton::clicked, this, &TFrameworkDlg::SaveClick);
    connect(PrintBtn, &QToolButton::clicked, this, &TFrameworkDlg::PrintClick);
    // A column dragged to a new width rewraps its documents, so the row heights are worked out
    // again. The test looks at the dialog's own signal state; blocking the dialog does not stop
    // the header from emitting, it only makes this handler do nothing.
    connect(FGrid->horizontalHeader(), &QHeaderView::sectionResized, this, [this] {
        if (!signalsBlocked()) AdjustRows();
    });
}

// Every modal dialog started through here can be answered by execDialog; when that is empty the
// dialog runs its normal exec().
int TFrameworkDlg::run(QDialog* d) {
    return execDialog ? execDialog(d) : d->exec();
}

// Checks for an open table, asks RunEvenIfTooBig() about the size, builds the matrix with a
// progress callback, then hands it to setMatrix() and runs the window modally. The settings dialog
// must still hold its choices, because they are read from its controls here.
bool TFrameworkDlg::Execute(TFrameworkSettingsDlg& settings, bool crosstab) {
    TAdsTable* t = CaseHost().Table1();
    if (!t || !t->Active()) return false;
    BuildInput in = settings.BuildInputOf(crosstab);
    // The number of columns to expect: one per crosstab header, otherwise one per record, counting
    // under the filter if the table is filtered.
    const int n = crosstab ? int(in.columnHeaders.size()) : int(t->AdsGetRecordCount(t->Filtered()));
    if (!RunEvenIfTooBig(n, in.settings.removeEmpty)) return false;
    std::unique_ptr<CodeRetrievalFrm::RetrievalSource> source = NewTableRetrievalSource(main_);
    if (!source) return false;
    // Returning false tells the builder that a stop was requested.
    in.progress = [](const QString& text, int percent) {
        KMisc::SetGaugeDlg(text, percent, true);
        return !KMisc::StopRequested;
    };
    // Cleared before the build, since a stop left over from an earlier run would make the first
    // progress call return false.
    KMisc::StopRequested = false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    Matrix m;
    try {
        m = BuildMatrix(in, *source);
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    // Reached after a normal build and after a caught exception alike. Override cursors form a
    // stack, so this one restore has to match the one set above.
    KMisc::SetGaugeDlg(QString(), 0, false);
    QApplication::restoreOverrideCursor();
    setMatrix(std::move(m), in.settings.fontName, in.settings.fontSize);
    run(this);
    return true;
}

// Takes over the matrix and lays out the grid from scratch. The order matters: fill() creates the
// rows and columns, the widths follow, and the heights come last because they depend on the
// wrapping.
void TFrameworkDlg::setMatrix(Matrix m, const QString& fontName, int fontSize) {
    m_ = std::move(m);
    fontName_ = fontName;
    fontSize_ = fontSize;
    QFont header(fontName_, fontSize_);
    header.setBold(true);
    FGrid->horizontalHeader()->setFont(header);
    FGrid->verticalHeader()->setFont(header);
    fill();
    blockSignals(true);
    // Columns get at least 400 pixels: one at 100 grows to 400, one already at 600 stays. The
    // block avoids a full AdjustRows() for each column.
    for (int c = 0; c < FGrid->columnCount(); ++c) FGrid->setColumnWidth(c, std::max(400, FGrid->columnWidth(c)));
    blockSignals(false);
    for (int r = 0; r < FGrid->rowCount(); ++r) FGrid->setRowHeight(r, 400);
    // These heights remain only when the adjust button is up; otherwise AdjustRows() replaces
    // them.
    FGrid->verticalHeader()->resizeSections(QHeaderView::ResizeToContents);
    AdjustRows();
}

// Rewrites the grid from m_. The counts are set before the labels because labels beyond the
// current row or column count are ignored.
void TFrameworkDlg::fill() {
    FGrid->clear();
    FGrid->setRowCount(m_.rows());
    FGrid->setColumnCount(m_.columns());
    FGrid->setVerticalHeaderLabels(m_.rowHeaders);
    FGrid->setHorizontalHeaderLabels(m_.columnHeaders);
    for (int r = 0; r < m_.rows(); ++r)
        for (int c = 0; c < m_.columns(); ++c) showCell(r, c);
}

// Puts a fresh item in the cell; setItem() takes ownership and deletes the old one. Since the item
// is new, a memo that has been emptied leaves no old tool tip behind.
void TFrameworkDlg::showCell(int row, int column) {
    const Cell& cell = m_.cells[row][column];
    auto* item = new QTableWidgetItem(cell.text());
    if (!cell.memo.isEmpty())
        item->setToolTip(KMisc::FixComments(cell.memo, true, MemoTypeFrm::MemoTypeStrings, cell.memoType));
    FGrid->setItem(row, column, item);
}

// Sets each row to its tallest document plus 4 pixels, never below 24: documents 60 and 100 high
// give max(24, 64, 104) = 104. Does nothing while the button is up, so callers need not check it.
void TFrameworkDlg::AdjustRows() {
    if (!AdjustBtn->isChecked()) return;
    for (int r = 0; r < m_.rows(); ++r) {
        int height = 24;
        for (int c = 0; c < m_.columns(); ++c) {
            const Cell& cell = m_.cells[r][c];
            if (!cell.doc) continue;
            cell.doc->setTextWidth(FGrid->columnWidth(c));
            height = std::max(height, int(cell.doc->size().height()) + 4);
        }
        FGrid->setRowHeight(r, height);
    }
}

// After the swap the columns are the former rows, so the old widths mean nothing and all go back
// to 400.
void TFrameworkDlg::TransposeClick() {
    Transpose(m_);
    fill();
    blockSignals(true);
    for (int c = 0; c < FGrid->columnCount(); ++c) FGrid->setColumnWidth(c, 400);
    blockSignals(false);
    // Caps a row at what fits in the visible grid: a height of 600 with a header of 25 gives 545.
    // With the adjust button down, AdjustRows() then sets the heights anew.
    const int most = std::max(40, FGrid->height() - FGrid->horizontalHeader()->height() - 30);
    for (int r = 0; r < FGrid->rowCount(); ++r) FGrid->setRowHeight(r, std::min(FGrid->rowHeight(r), most));
    AdjustRows();
}

// The range check also covers the -1 that the grid reports when there is no current cell. Nothing
// is changed unless the editor is accepted.
bool TFrameworkDlg::EditCell(int row, int column) {
    if (row < 0 || column < 0 || row >= m_.rows() || column >= m_.columns()) return false;
    Cell& cell = m_.cells[row][column];
    TFrameEditorDlg editor(true, this);
    QTextDocument empty;
    editor.setDocument(cell.doc ? *cell.doc : empty);
    if (run(&editor) != QDialog::Accepted) return false;
    // The editor's document goes away with the editor at the end of this method, so the cell keeps
    // a clone of its own.
    cell.doc.reset(editor.Memo->document()->clone());
    showCell(row, column);
    AdjustRows();
    return true;
}

void TFrameworkDlg::MemoClick() {
    const int row = FGrid->currentRow(), column = FGrid->currentColumn();
    if (row < 0 || column < 0 || row >= m_.rows() || column >= m_.columns()) return;
    Cell& cell = m_.cells[row][column];
    TCommentDlg dlg(main_.memoTypeDlg(), this);
    dlg.SetCommentStrings(cell.memo, cell.memoType);
    run(&dlg);
    cell.memo = dlg.GetCommentString();
    // A negative tag is stored as type 0.
    cell.memoType = std::max(0, dlg.Tag());
    showCell(row, column);
}

// Changes the default size and the size of each text fragment by the same step, so differences in
// size within a cell survive until the floor of 1 point is reached.
void TFrameworkDlg::Zoom(int delta) {
    fontSize_ = std::max(1, fontSize_ + delta);
    QFont header = FGrid->horizontalHeader()->font();
    header.setPointSize(fontSize_);
    FGrid->horizontalHeader()->setFont(header);
    FGrid->verticalHeader()->setFont(header);
    for (QVector<Cell>& row : m_.cells)
        for (Cell& cell : row) {
            if (!cell.doc) continue;
            for (QTextBlock b = cell.doc->begin(); b.isValid(); b = b.next())
                for (auto it = b.begin(); !it.atEnd(); ++it) {
                    const QTextFragment f = it.fragment();
                    QTextCursor c(cell.doc.get());
                    c.setPosition(f.position());
                    c.setPosition(f.position() + f.length(), QTextCursor::KeepAnchor);
                    QTextCharFormat size;
                    // A fragment without a size of its own counts as having the old default. From
                    // 8 with a step of 1, fontSize_ is already 9, so such a fragment goes from 9 -
                    // 1 = 8 to 9, while one set to 12 goes to 13.
                    const double now = f.charFormat().fontPointSize() > 0 ? f.charFormat().fontPointSize() : fontSize_ - delta;
                    size.setFontPointSize(std::max(1.0, now + delta));
                    // The format carries nothing but the size, so merging leaves bold, color and
                    // the rest alone.
                    c.mergeCharFormat(size);
                }
        }
    // The table model does not know that the documents changed, so the repaint has to be asked
    // for.
    FGrid->viewport()->update();
    AdjustRows();
}

void TFrameworkDlg::ColumnWidthsClick() {
    // Proposes the first column's width, or 400 in a grid without columns.
    int width = FGrid->columnCount() > 0 ? FGrid->columnWidth(0) : 400;
    if (!MyInputQuery(this, QStringLiteral("Column widths"), QStringLiteral("Width (between 100 and 1000):"), width, 100,
                      1000, execDialog))
        return;
    blockSignals(true);
    for (int c = 0; c < FGrid->columnCount(); ++c) FGrid->setColumnWidth(c, width);
    blockSignals(false);
    AdjustRows();
}

// Removes the rows of all selected cells, or the current row when nothing is selected. The set
// reduces several cells of one row to a single entry.
void TFrameworkDlg::RemoveRows() {
    std::set<int> rows;
    for (const QModelIndex& i : FGrid->selectionModel()->selectedIndexes()) rows.insert(i.row());
    if (rows.empty() && FGrid->currentRow() >= 0) rows.insert(FGrid->currentRow());
    // Goes from the highest index down so that the remaining ones stay right: for rows 1 and 3,
    // removing 1 first would move 3 to 2.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        m_.rowHeaders.removeAt(*it);
        m_.cells.removeAt(*it);
    }
    // A grid is never left without a row to work in.
    if (m_.rows() == 0) {
        m_.rowHeaders.append(QString());
        // Header and cells are added together, because the grid and the delegate index both by the
        // same row number.
        m_.cells.append(QVector<Cell>(m_.columns()));
    }
    fill();
    AdjustRows();
}

// Works like RemoveRows(), but a column has no container of its own: its cell has to be taken out
// of every row along with its header.
void TFrameworkDlg::RemoveColumns() {
    std::set<int> columns;
    for (const QModelIndex& i : FGrid->selectionModel()->selectedIndexes()) columns.insert(i.column());
    if (columns.empty() && FGrid->currentColumn() >= 0) columns.insert(FGrid->currentColumn());
    for (auto it = columns.rbegin(); it != columns.rend(); ++it) {
        m_.columnHeaders.removeAt(*it);
        for (QVector<Cell>& row : m_.cells) row.removeAt(*it);
    }
    // As with rows, one blank column is put back when none is left, with an empty cell in each
    // row.
    if (m_.columns() == 0) {
        m_.columnHeaders.append(QString());
        for (QVector<Cell>& row : m_.cells) row.append(Cell());
    }
    fill();
    AdjustRows();
}

// This and the two commands below pass on the grid widget, not m_, so they depend on fill() and
// showCell() having kept the item texts current.
void TFrameworkDlg::AppendClick() {
    main_.AppendGridToReport(QStringLiteral("Quotation matrix"), QString(), FGrid);
}

void TFrameworkDlg::SaveClick() {
    main_.SaveTableToDisk(true, QStringLiteral("Quotation grid"), FGrid, false, true);
}

void TFrameworkDlg::PrintClick() {
    main_.PrintTheGrid(QStringLiteral("Quotation matrix"), FGrid);
}
