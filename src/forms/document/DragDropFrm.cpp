/*
 * Shows coded text segments as table rows beside the code tree and lets the user change their
 * codes and memos before applying the changes to the documents. ShowCodingTable collects the hits
 * of a grid, LoadData turns them into the rows of TCodingTableModel, and a sorting and filtering
 * proxy stands between that model and HitGrid. Ticks, double-clicks and drags edit cells of the
 * model; ApplyBtnClick then walks the changed rows, opens each one's document and hands the row to
 * ApplyRow. Methods pass model rows to each other, except where a parameter is a view row or grid
 * line, and loading_ keeps handlers still while the table fills.
 */
#include "core/KMiscFolders.h"
#include "forms/document/DragDropFrm.h"
#include "forms/document/MMEditFrm.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTableWidget>
#include <QTextDocument>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QItemSelectionModel>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>

#include "codebook/Codebook.h"
#include "codebook/CodeTreeModel.h"
#include "core/CaseTableHost.h"
#include "core/DataM.h"
#include "core/KMiscMessages.h"
#include "core/KMiscNumbers.h"
#include "core/KMiscOptions.h"
#include "core/KMiscText.h"
#include "document/CodingCommands.h"
#include "document/CodingNames.h"
#include "forms/codebook/CodebookCommands.h"
#include "forms/core/FlashFrm.h"
#include "forms/document/DocumentCoding.h"
#include "forms/document/DragFilterFrm.h"
#include "forms/document/MemoTypeFrm.h"
#include "forms/document/commentfrm.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/mainwindow/GridViewFrm.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/richtext/WPRichText.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/richtext/RichText.h"
#include "retrieval/coding/HitList.h"

using namespace DragDropFrm;

namespace {

const QString kTitle = QStringLiteral("Drag and drop list");

// Tree items in these states can be dragged, double-clicked onto a row or picked up as newly
// defined codes; the other states are refused there.
bool isCodeState(int state) {
    return state == 2 || state == 3 || state == 4;
}

// Row 0 holds the titles, as every hit list keeps them, so that deleting and restoring rows is
// the hit lists' own.
const QStringList kHeaders = {QStringLiteral("Text"), QStringLiteral("Codes"), QString(), QString(), QString(), QString()};

}  // namespace

// The rows of the table as the grid shows them; the cells of columns 0 and 1 are HTML.
class TCodingTableModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;
    // Starts with the title row alone, so that rowCount() is 0 before the first load. An entirely
    // empty list would make it -1.
    HitList::Rows rows{kHeaders};

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(rows.size()) - 1; }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : kColumnCount; }
    // Model row n is rows[n + 1], because the title row sits at index 0: the first hit, row 0, is
    // read from rows[1].
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid()) return {};
        const QString& cell = rows[index.row() + 1][index.column()];
        if (role == Qt::DisplayRole || role == Qt::EditRole) return cell;
        // Header-click sorting compares what the user reads.
        if (role == Qt::UserRole) return index.column() == kCodesCol ? PlainOf(cell) : KMisc::NoHighlight(cell);
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole) return kHeaders.value(section);
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    // A reset drops the view's current index and row heights, so callers select a row and measure
    // the heights again afterwards.
    void reset(const HitList::Rows& r) {
        beginResetModel();
        rows = r;
        endResetModel();
    }
    // Takes a model row and skips the title row itself. The signal makes the proxy look at the row
    // again, so under an active sort the row can move in the view.
    void setCell(int row, int column, const QString& text) {
        rows[row + 1][column] = text;
        emit dataChanged(index(row, column), index(row, column));
    }
    // Flags the rows in place and tells the views once: a copy of the rows and a change signal
    // per row made filtering a large table slow.
    int filterRows(const DragFilterFrm::FilterSettings& settings, const DragFilterFrm::TRowFilter& filter) {
        const int passing = DragFilterFrm::FilterRows(rows, settings, filter, 1);
        // The proxy filters on this column, so one signal over its whole height is enough to
        // refresh the filter. Without rows there is no valid last index to name, hence the test.
        if (rowCount() > 0) emit dataChanged(index(0, kFlagCol), index(rowCount() - 1, kFlagCol));
        return passing;
    }
};

namespace {

// Draws the HTML of the text and codes cells.
class HtmlDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Lays the cell out as a document as wide as the column and draws it with the painter moved to
    // the cell's corner, because the document draws from its own origin. The clip keeps long
    // content out of the neighbouring cells, and save and restore undo the shift for the next
    // cell. Only the text column gets the selection colour behind it.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const bool selected = opt.state & QStyle::State_Selected;
        painter->save();
        if (selected && index.column() == kTextCol) painter->fillRect(opt.rect, opt.palette.highlight());
        QTextDocument doc;
        doc.setDefaultFont(opt.font);
        doc.setTextWidth(opt.rect.width());
        doc.setHtml(html(index));
        painter->translate(opt.rect.topLeft());
        painter->setClipRect(QRect(QPoint(0, 0), opt.rect.size()));
        doc.drawContents(painter);
        painter->restore();
    }
    // The height depends on the width the text wraps at, so it uses the same layout as paint(). A
    // rectangle without a width counts as 300, and narrow ones are raised to 50: a width of 20 is
    // measured at 50, one of 450 at 450.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QTextDocument doc;
        doc.setDefaultFont(option.font);
        doc.setTextWidth(std::max(50, option.rect.width() > 0 ? option.rect.width() : 300));
        doc.setHtml(html(index));
        return QSize(int(doc.idealWidth()), int(doc.size().height()));
    }

private:
    // Escapes the whole cell and then turns angle brackets and quotes back, so the lasting effect
    // is on ampersands: "A & B" reaches the document with its ampersand escaped and is shown as
    // typed. Line ends become HTML breaks, since a plain line end would be drawn as a space.
    static QString html(const QModelIndex& index) {
        QString s = index.data().toString().toHtmlEscaped();
        // The cell's own tags stay markup; only text outside them was escaped.
        s.replace(QStringLiteral("&lt;"), QStringLiteral("<")).replace(QStringLiteral("&gt;"), QStringLiteral(">"));
        s.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
        s.replace(QStringLiteral("\r\n"), QStringLiteral("<br>"));
        return s;
    }
};

// Reads the documents of the hits through the case table, one case at a time.
class TableHitDocuments : public HitDocuments {
public:
    TableHitDocuments(TAdsTable& table, TMain& main) : table_(table), main_(main) {}
    // An empty or unreadable document clears the editor, so that the text of the hit loaded before
    // is not taken for this one's.
    void load(quint32 record, const QString& variable, richtext::RichText& editor) override {
        QByteArray bytes;
        stored(record, variable, bytes);
        if (bytes.isEmpty() || !editor.LoadFromBytes(bytes)) editor.Clear();
    }
    // Moves the case table to the record and leaves it there; TDragDropDlg::LoadData goes back to
    // record 1 after the walk. Record 0 and records past the end throw. A variable that does not
    // exist and one that is no blob field both end as a null pointer after the cast and throw the
    // same error.
    bool stored(quint32 record, const QString& variable, QByteArray& bytes) override {
        if (record == 0 || record > table_.AdsGetRecordCount(false))
            throw std::runtime_error(QStringLiteral("Record %1 not found").arg(record).toStdString());
        table_.AdsGotoRecord(record);
        TField* f = table_.FindField(variable);
        auto* blob = dynamic_cast<TBlobField*>(f);
        if (!blob) throw std::runtime_error(QStringLiteral("Field %1 not found").arg(variable).toStdString());
        bytes = blob->AsBytes();
        return true;
    }
    // CheckCodeListAccess works on a list it is given by reference, so a single name is wrapped in
    // a list and counts as viewable if it is still there afterwards.
    bool mayView(const QString& name) override {
        QStringList one{name};
        MainUnit::CheckCodeListAccess(one, KMisc::UserRights, main_.currentUser());
        return !one.isEmpty();
    }

private:
    TAdsTable& table_;
    TMain& main_;
};

}  // namespace

// Both sides must be built before connectControls() and the event filters, since these use
// CodeList, HitGrid and their viewports. Drag and drop events arrive at the viewports, not at the
// views themselves, which is why the viewports accept drops and are watched.
TDragDropDlg::TDragDropDlg(TMain& main) : QDialog(&main), main_(main) {
    setObjectName(QStringLiteral("DragDropDlg"));
    setWindowTitle(QStringLiteral("Coding Table"));
    setSizeGripEnabled(true);
    resize(1000, 640);
    auto* split = new QSplitter(this);
    split->addWidget(buildCodesSide());
    split->addWidget(buildTableSide());
    split->setStretchFactor(1, 1);
    auto* box = new QVBoxLayout(this);
    box->addWidget(split);
    connectControls();
    installEventFilter(this);
    HitGrid->installEventFilter(this);
    CodeList->viewport()->setAcceptDrops(true);
    CodeList->viewport()->installEventFilter(this);
    HitGrid->viewport()->setAcceptDrops(true);
    HitGrid->viewport()->installEventFilter(this);
}

// The code tree with its search and its check boxes.
QWidget* TDragDropDlg::buildCodesSide() {
    auto* left = new QWidget(this);
    SearchCode = new QLineEdit(left);
    SearchCode->setObjectName(QStringLiteral("SearchCode"));
    ViewCheckBox = new QCheckBox(QStringLiteral("Show check boxes"), left);
    ViewCheckBox->setObjectName(QStringLiteral("ViewCheckBox"));
    // Set before connectControls() runs, so ViewCheckBoxClick does not start on a tree that is not
    // there yet.
    ViewCheckBox->setChecked(true);
    NewCodeBtn = new QPushButton(QStringLiteral("Define new code"), left);
    NewCodeBtn->setObjectName(QStringLiteral("NewCodeBtn"));
    CodeList = new QTreeWidget(left);
    CodeList->setObjectName(QStringLiteral("CodeList"));
    CodeList->setHeaderHidden(true);
    CodeList->setToolTip(QStringLiteral("Codebook"));
    auto* leftBox = new QVBoxLayout(left);
    leftBox->setContentsMargins(0, 0, 0, 0);
    leftBox->addWidget(SearchCode);
    leftBox->addWidget(ViewCheckBox);
    leftBox->addWidget(NewCodeBtn);
    leftBox->addWidget(CodeList, 1);
    return left;
}

// The table of coded segments under its tool bar.
QWidget* TDragDropDlg::buildTableSide() {
    auto* right = new QWidget(this);
    auto* bar = new QHBoxLayout;
    auto tool = [&](QToolButton*& b, const char* name, const QString& text, const QString& hint) {
        b = new QToolButton(right);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(text);
        b->setToolTip(hint);
        bar->addWidget(b);
    };
    tool(QuoteBtn, "QuoteBtn", QStringLiteral("Quote"), QStringLiteral("Append the selected text to the report"));
    tool(DelBtn, "DelBtn", QStringLiteral("Delete"), QStringLiteral("Delete hit from the list"));
    tool(TrackingBtn, "TrackingBtn", QStringLiteral("Synchronize"), QStringLiteral("Synchronize table with main window"));
    TrackingBtn->setCheckable(true);
    tool(FilterBtn, "FilterBtn", QStringLiteral("Filter"), QStringLiteral("Filter rows"));
    tool(RemoveCodeBtn, "RemoveCodeBtn", QStringLiteral("Remove"), QStringLiteral("Remove a code"));
    tool(CommentBtn, "CommentBtn", QStringLiteral("Memo"), QStringLiteral("Attach or edit a memo"));
    tool(SaveBtn2, "SaveBtn2", QStringLiteral("Save"), QStringLiteral("Save table to disk"));
    tool(PrintBtn2, "PrintBtn2", QStringLiteral("Print"), QStringLiteral("Print table"));
    bar->addStretch(1);
    ApplyBtn = new QPushButton(QStringLiteral("Apply"), right);
    ApplyBtn->setObjectName(QStringLiteral("ApplyBtn"));
    ApplyBtn->setToolTip(QStringLiteral("Apply all changes"));
    BitBtn1 = new QPushButton(QStringLiteral("Cancel "), right);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setToolTip(QStringLiteral("Cancel all changes and exit"));
    bar->addWidget(ApplyBtn);
    bar->addWidget(BitBtn1);

    model_ = new TCodingTableModel(this);
    proxy_ = new QSortFilterProxyModel(this);
    proxy_->setSourceModel(model_);
    // Sorting asks the model for this role, which answers the cells without their markup; with the
    // display role, rows would be ordered by their colour tags.
    proxy_->setSortRole(Qt::UserRole);
    proxy_->setSortCaseSensitivity(Qt::CaseInsensitive);
    // The flag column holds the result of the row filter. While the pattern is empty each row
    // passes; FilterBtnClick sets one that lets only flagged rows through.
    proxy_->setFilterKeyColumn(kFlagCol);
    HitGrid = new QTableView(right);
    HitGrid->setObjectName(QStringLiteral("HitGrid"));
    HitGrid->setModel(proxy_);
    HitGrid->setItemDelegate(new HtmlDelegate(HitGrid));
    HitGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    HitGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    HitGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    HitGrid->setSortingEnabled(true);
    // Enabling sorting sorts the view by a column at once. Column -1 takes that back, so the rows
    // first appear in the order in which they were loaded.
    HitGrid->sortByColumn(-1, Qt::AscendingOrder);
    HitGrid->verticalHeader()->hide();
    HitGrid->horizontalHeader()->setStretchLastSection(false);
    HitGrid->setColumnWidth(kTextCol, 450);
    HitGrid->setColumnWidth(kCodesCol, 250);
    // The columns from the key on carry the row's data for the code, such as its document key,
    // memos and filter flag. They are hidden but travel with the row through sorting.
    for (int c = kKeyCol; c < kColumnCount; ++c) HitGrid->setColumnHidden(c, true);
    auto* rightBox = new QVBoxLayout(right);
    rightBox->setContentsMargins(0, 0, 0, 0);
    rightBox->addLayout(bar);
    rightBox->addWidget(HitGrid, 1);
    return right;
}

// Runs after buildTableSide(), because HitGrid gets the selection model used here only when its
// model is set. Setting another model later would need this connection made again.
void TDragDropDlg::connectControls() {
    connect(SearchCode, &QLineEdit::textChanged, this, &TDragDropDlg::SearchCodeChange);
    connect(ViewCheckBox, &QCheckBox::toggled, this, &TDragDropDlg::ViewCheckBoxClick);
    connect(NewCodeBtn, &QPushButton::clicked, this, &TDragDropDlg::CreateNewCode);
    // This signal also comes when code changes a tick, so methods that set ticks block CodeList's
    // signals first. Otherwise showing a row's codes would rebuild that row's cell.
    connect(CodeList, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem*, int) { CodeListItemChecked(); });
    connect(CodeList, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int) { CodeListDblClick(item); });
    connect(HitGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { HitGridSelectCell(); });
    connect(HitGrid->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { resizeVisible(); });
    // After a sort other rows fall into each block of 200, so all blocks count as unmeasured again
    // and the visible ones are measured at once.
    connect(HitGrid->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this, [this] {
        std::fill(blocks_.begin(), blocks_.end(), true);
        resizeVisible();
    });
    connect(QuoteBtn, &QToolButton::clicked, this, &TDragDropDlg::QuoteBtnClick);
    connect(DelBtn, &QToolButton::clicked, this, &TDragDropDlg::DelBtnClick);
    connect(TrackingBtn, &QToolButton::clicked, this, &TDragDropDlg::isTrackingClick);
    connect(FilterBtn, &QToolButton::clicked, this, &TDragDropDlg::FilterBtnClick);
    connect(RemoveCodeBtn, &QToolButton::clicked, this, &TDragDropDlg::RemoveCodeBtnClick);
    connect(CommentBtn, &QToolButton::clicked, this, &TDragDropDlg::CommentBtnClick);
    connect(SaveBtn2, &QToolButton::clicked, this, &TDragDropDlg::SaveBtn2Click);
    connect(PrintBtn2, &QToolButton::clicked, this, &TDragDropDlg::PrintBtn2Click);
    connect(ApplyBtn, &QPushButton::clicked, this, &TDragDropDlg::ApplyBtnClick);
    // Asks here and then calls the base class, because the dialog's own reject() would put the
    // same question a second time.
    connect(BitBtn1, &QPushButton::clicked, this, [this] {
        if (FormCloseQuery()) QDialog::reject();
    });
}

TDragDropDlg::~TDragDropDlg() = default;

// Runs a dialog modally unless execDialog is set; then that function runs it and supplies the
// result.
int TDragDropDlg::runDialog(QDialog* dialog) {
    return execDialog ? execDialog(dialog) : dialog->exec();
}

// Gathers the rows of the caller's grid that have a key, and opens nothing if there are none. The
// caller is hidden while the table is open. A missing text item gives an empty text, but a missing
// or empty key leaves the row out.
void TDragDropDlg::ShowCodingTable(TMain& main, QWidget* caller, QTableWidget* grid, int textCol, int kind, int keyCol,
                                   int keyLayout) {
    QVector<SourceHit> hits;
    hits.reserve(grid->rowCount());
    for (int r = 0; r < grid->rowCount(); ++r) {
        const QTableWidgetItem* text = grid->item(r, textCol);
        const QTableWidgetItem* key = grid->item(r, keyCol);
        if (!key || key->text().isEmpty()) continue;
        hits.append({text ? text->text() : QString(), key->text()});
    }
    if (hits.isEmpty()) return;
    TDragDropDlg dlg(main);
    if (caller) caller->setVisible(false);
    // Shows the caller again on every way out, including an exception from LoadData or from the
    // dialog.
    struct ShowAgain {
        QWidget* w;
        ~ShowAgain() {
            if (w) w->setVisible(true);
        }
    } again{caller};
    dlg.LoadData(hits, kind, keyLayout);
    // LoadData takes the hits by reference and can change their keys, which are copied back to the
    // grid here. The index h moves on only at rows with a non-empty key, the same test as in the
    // collecting loop, so hit h still belongs to row r even if rows in between were skipped.
    if (keyLayout == 2)
        for (int r = 0, h = 0; r < grid->rowCount() && h < hits.size(); ++r)
            if (QTableWidgetItem* key = grid->item(r, keyCol); key && !key->text().isEmpty()) key->setText(hits[h++].key);
    if (main.execDialog)
        main.execDialog(&dlg);
    else
        dlg.exec();
}

// Splits the code's colour number with red in the lowest byte, then green, then blue: 255 gives
// pure red and 65280 pure green. A code that is not in the codebook counts as 0 and comes out
// black.
QString TDragDropDlg::tagOf(const QString& code) const {
    const codebook::CodeItem* item = main_.coding().codebook().Tree().FindItem(code);
    const qint32 c = item ? item->Color() : 0;
    return ColorTag(QColor(c & 0xff, (c >> 8) & 0xff, (c >> 16) & 0xff));
}

// Builds the tree anew, which loses ticks and check boxes; ViewCheckBoxClick puts the boxes back
// and sets the ticks from the current row. Signals stay blocked so that filling does not count as
// ticking.
void TDragDropDlg::fillTree() {
    const QSignalBlocker block(CodeList);
    TDocumentCoding::FillCodeTree(CodeList, main_.coding().codebook().Tree());
    ViewCheckBoxClick();
}

// Fills the table from the hits, reading their documents through the case table. While loading_ is
// set, row changes, ticks and scrolling have no effect, so no handler works on half-filled data.
// hits is an in-out argument, see ShowCodingTable.
void TDragDropDlg::LoadData(QVector<SourceHit>& hits, int kind, int keyLayout) {
    loading_ = true;
    kind_ = kind;
    filtered_ = false;
    proxy_->setFilterRegularExpression(QString());
    // The deleted row is kept by HitList and not by this dialog, so one left from an earlier list
    // could otherwise be brought back into this table with Ctrl+Z.
    HitList::ForgetDeletedRow();
    fillTree();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    LoadResult result;
    TAdsTable* t = ActiveCaseTable();
    if (t) {
        // Must come before the walk through the hits: that moves the case table to other records,
        // and pending edits belong to the current one.
        main_.casesPane().SaveModifications();
        main_.gridView().DisableGridView();
        // The earlier value is kept and put back after the walk, since the setting is shared and
        // may already have been on.
        const bool fast = DataM::FastBrowsing;
        DataM::FastBrowsing = true;
        main_.casesPane().batchMode = true;
        TableHitDocuments documents(*t, main_);
        result = DragDropFrm::LoadData(hits, kind, keyLayout, documents, [this](const QString& c) { return tagOf(c); });
        DataM::FastBrowsing = fast;
        main_.casesPane().batchMode = false;
        main_.gridView().EnableGridView();
        // The walk leaves the table on whichever record was read last, so table and cases pane are
        // brought back together on record 1.
        if (t->AdsGetRecordCount(false) > 0) {
            t->AdsGotoRecord(1);
            main_.casesPane().MoveToRecord(1);
            main_.casesPane().ReadRecord();
        }
    }
    HitList::Rows rows{kHeaders};
    rows.append(result.rows);
    // With no result rows only the title row is there, and one blank row is added so that the grid
    // still has a row 0.
    if (rows.size() < 2) rows.append(QStringList(kColumnCount));
    model_->reset(rows);
    // One flag for each block of 200 view rows, true meaning not yet measured. The count is
    // generous: 450 hits and the title row give 451 / 200 + 2 = 4 flags, while blocks 0 to 2 are
    // used.
    blocks_ = QVector<bool>(int(rows.size()) / 200 + 2, true);
    QApplication::restoreOverrideCursor();
    // Cleared before selectRow(0) below, because HitGridSelectCell returns at once while it is set
    // and the tree would not show the first row's codes.
    loading_ = false;
    ResizeIfNeeded(0);
    showCaption();
    // Reported last, when the wait cursor is gone and the rows that were read are already in the
    // table.
    if (!result.error.isEmpty()) KMisc::ErrorMessage(result.error);
    if (rowCount() > 0) selectRow(0);
}

// Takes a model row and returns a copy, so changes to it must go back through setCell. An index
// past the end gives an empty row, but -1 gives the title row; callers therefore test for "no row"
// themselves.
DragDropFrm::Row TDragDropDlg::row(int index) const {
    return model_->rows.value(index + 1);
}

int TDragDropDlg::rowCount() const {
    return model_->rowCount();
}

// Counts what the filter lets through, whereas rowCount() counts all rows.
int TDragDropDlg::visibleRowCount() const {
    return proxy_->rowCount();
}

// Translates the view's position to the model row, which stays the same under sorting and
// filtering. Without a current cell the answer is -1.
int TDragDropDlg::currentRow() const {
    const QModelIndex i = HitGrid->currentIndex();
    return i.isValid() ? proxy_->mapToSource(i).row() : -1;
}

// A row hidden by the filter, or a number out of range such as -1, has no index in the view, and
// the selection then stays as it is.
void TDragDropDlg::selectRow(int r) {
    const QModelIndex i = proxy_->mapFromSource(model_->index(r, 0));
    if (i.isValid()) HitGrid->setCurrentIndex(i);
}

void TDragDropDlg::setCell(int r, int column, const QString& text) {
    model_->setCell(r, column, text);
}

void TDragDropDlg::showCaption() {
    const int all = HitList::HitCount(model_->rows);
    setWindowTitle(TableCaption(all, filtered_ ? visibleRowCount() : all, filtered_));
}

// Measures heights in blocks of 200 view rows, each once, because laying out the HTML of all rows
// at the start would be slow. View row 450 lies in block 2 and measures rows 400 to 599, or up to
// the last row if there are fewer.
void TDragDropDlg::ResizeIfNeeded(int viewRow) {
    const int b = viewRow / 200;
    if (viewRow < 0 || viewRow >= proxy_->rowCount() || b >= blocks_.size() || !blocks_[b]) return;
    // Cleared before the loop: resizing can move the scroll bar, which leads back here through
    // resizeVisible, and the block must then count as done.
    blocks_[b] = false;
    const int last = std::min(proxy_->rowCount(), 200 * b + 200);
    for (int r = 200 * b; r < last; ++r) HitGrid->resizeRowToContents(r);
}

// Measures the blocks at the top and bottom edge of the viewport. If the rows end above the bottom
// edge, the last row is used. Otherwise it looks one row further, so with row 199 at the bottom,
// row 200 already brings block 1 in.
void TDragDropDlg::resizeVisible() {
    if (loading_) return;
    const int top = HitGrid->rowAt(0);
    ResizeIfNeeded(std::max(0, top));
    const int below = HitGrid->rowAt(HitGrid->viewport()->height() - 1);
    ResizeIfNeeded(below < 0 ? proxy_->rowCount() - 1 : below + 1);
}

// Goes to the first code in tree order that starts with the text, ignoring case and outer spaces:
// "ang" finds "Anger". With no match the text turns red and the current item stays.
void TDragDropDlg::SearchCodeChange() {
    const QString want = SearchCode->text().trimmed().toUpper();
    QPalette p = SearchCode->palette();
    p.setColor(QPalette::Text, Qt::black);
    if (want.isEmpty()) {
        SearchCode->setPalette(p);
        return;
    }
    for (QTreeWidgetItemIterator it(CodeList); *it; ++it)
        if ((*it)->text(0).toUpper().startsWith(want)) {
            CodeList->setCurrentItem(*it);
            CodeList->scrollToItem(*it);
            SearchCode->setPalette(p);
            return;
        }
    p.setColor(QPalette::Text, Qt::red);
    SearchCode->setPalette(p);
}

// Adds or removes the check boxes of the tree and then lets HitGridSelectCell set the ticks for
// the current row.
void TDragDropDlg::ViewCheckBoxClick() {
    {
        // Without the block each change of an item would run CodeListItemChecked and rebuild the
        // current row's codes from a half-changed tree. It ends before HitGridSelectCell, which
        // blocks for itself.
        const QSignalBlocker block(CodeList);
        for (QTreeWidgetItemIterator it(CodeList); *it; ++it) {
            QTreeWidgetItem* item = *it;
            const int state = item->data(0, Qt::UserRole).toInt();
            // Items in these states never get a check box, so they stay out of the ticks from
            // which a cell is rebuilt.
            if (ViewCheckBox->isChecked() && state != 0 && state != 6 && state != 7) {
                item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
                if (item->data(0, Qt::CheckStateRole).isNull()) item->setCheckState(0, Qt::Unchecked);
            } else {
                item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
                // Taking the flag away only stops the user from ticking; the box is drawn as long
                // as the item holds a check state, so the state is removed as well.
                item->setData(0, Qt::CheckStateRole, QVariant());
            }
        }
    }
    HitGridSelectCell();
}

bool TDragDropDlg::isFree(int r, const QString& code) const {
    return IsFree(row(r).value(kCodesCol), code);
}

// Brings the buttons, the main window's document (if synchronizing) and the ticks of the tree in
// line with the current row. It is also called after each edit of a cell, so the tree follows the
// cell and not the other way round.
void TDragDropDlg::HitGridSelectCell() {
    if (loading_) return;
    const int r = currentRow();
    const Row cells = row(r);
    const bool plain = r >= 0 && !PlainOf(cells.value(kCodesCol)).trimmed().isEmpty();
    // Remove and Memo need a code to work on, so they are off when the cell has no readable text
    // or no row is current.
    RemoveCodeBtn->setEnabled(plain);
    CommentBtn->setEnabled(plain);
    if (r >= 0 && TrackingBtn->isChecked()) {
        try {
            if (LocateDocument(cells.value(kKeyCol), true)) {
                richtext::RichText& view = main_.casesPane().memo()->Memo();
                view.SetSelStart(0);
                SelectSegment(view, kind_, cells.value(kKeyCol), cells.value(kTextCol));
                main_.casesPane().memo()->update();
            }
        } catch (const std::exception& e) {
            // Following the row is a courtesy: a hit that cannot be shown leaves the view.
            KMisc::hvShowMessage(QString::fromUtf8(e.what()));
        }
    }
    const QString raw = RawOf(cells.value(kCodesCol));
    // The ticks set below would otherwise run CodeListItemChecked, which ends by calling this
    // method again.
    const QSignalBlocker block(CodeList);
    for (QTreeWidgetItemIterator it(CodeList); *it; ++it) {
        QTreeWidgetItem* item = *it;
        const bool checkable = item->flags() & Qt::ItemIsUserCheckable;
        if (!checkable) continue;
        const QString name = item->text(0);
        // A code named in a relation line is not free, as its coding already touches this segment.
        // For a cell with "(within Anger)" the item Anger is ticked, disabled and not bold.
        // Without a current row all items are free.
        const bool free = r < 0 || (!PlainOf(cells.value(kCodesCol)).contains(QStringLiteral("(within ") + name + u')') &&
                                    !PlainOf(cells.value(kCodesCol)).contains(QStringLiteral("(includes ") + name + u')') &&
                                    !PlainOf(cells.value(kCodesCol)).contains(QStringLiteral("(overlaps ") + name));
        // The name is looked for between the brackets of the markup, so the code "Fear" is not
        // found inside a line for "Fear of loss".
        item->setCheckState(0, (raw.contains(u'>' + name + u'<') || !free) ? Qt::Checked : Qt::Unchecked);
        item->setDisabled(!free);
        QFont f = item->font(0);
        f.setBold(free);
        item->setFont(0, f);
    }
}

QStringList TDragDropDlg::treeCodes() const {
    QStringList out;
    for (QTreeWidgetItemIterator it(CodeList); *it; ++it) out.append((*it)->text(0));
    return out;
}

// Rebuilds the codes cell of the current row from all ticked items. The second value tells the
// row's own codes from those disabled by HitGridSelectCell, which stand for relation lines and
// would be lost if they were left out.
void TDragDropDlg::CodeListItemChecked() {
    const int r = currentRow();
    if (r < 0 || loading_) return;
    QVector<TickedCode> ticked;
    for (QTreeWidgetItemIterator it(CodeList); *it; ++it)
        if (((*it)->flags() & Qt::ItemIsUserCheckable) && (*it)->checkState(0) == Qt::Checked)
            ticked.append({(*it)->text(0), !(*it)->isDisabled()});
    setCell(r, kCodesCol, RebuildCell(ticked, row(r).value(kMemoCol), [this](const QString& c) { return tagOf(c); }));
    // Blocked so that emptying the field does not start a search.
    const QSignalBlocker block(SearchCode);
    SearchCode->clear();
    HitGrid->resizeRowToContents(HitGrid->currentIndex().row());
    HitGridSelectCell();
}

// Adds one code to a row's cell without going through the ticks, so it also works while the check
// boxes are hidden. Callers check isFree first; this method does not.
void TDragDropDlg::appendCode(int r, const QString& code) {
    setCell(r, kCodesCol, AppendCode(row(r).value(kCodesCol), tagOf(code), code));
    const QSignalBlocker block(SearchCode);
    SearchCode->clear();
    // The view counts rows in its own order, so the model row is translated before its height is
    // set.
    HitGrid->resizeRowToContents(proxy_->mapFromSource(model_->index(r, 0)).row());
    HitGridSelectCell();
}

// Adds the code only if it is free for the current row. The cell is asked as well as the item,
// because items without a check box are not disabled by HitGridSelectCell.
void TDragDropDlg::CodeListDblClick(QTreeWidgetItem* item) {
    const int r = currentRow();
    if (!item || r < 0 || !isCodeState(item->data(0, Qt::UserRole).toInt())) return;
    if (item->isDisabled() || !isFree(r, item->text(0))) return;
    appendCode(r, item->text(0));
}

// A format of its own, so that the code tree reacts to rows of this table and ignores other things
// dragged over it.
QString TDragDropDlg::RowMimeType() {
    return QStringLiteral("application/x-korvadel-hitrow");
}

// Returns null for items that are no codes, and runDrag then starts nothing. The name is stored as
// UTF-8, as hitGridEvent reads it.
QMimeData* TDragDropDlg::CodeListStartDrag(QTreeWidgetItem* item) const {
    if (!item || !isCodeState(item->data(0, Qt::UserRole).toInt())) return nullptr;
    auto* data = new QMimeData;
    data->setData(TDocumentCoding::CodeMimeType(), item->text(0).toUtf8());
    return data;
}

// gridLine is a view row and is -1 when the pointer is not over a row. It is turned into a model
// row, since sorting and filtering make the two differ.
bool TDragDropDlg::HitGridDragOver(const QString& code, int gridLine) const {
    if (code.isEmpty() || gridLine < 0 || gridLine >= proxy_->rowCount()) return false;
    const int r = proxy_->mapToSource(proxy_->index(gridLine, 0)).row();
    return r >= 0 && isFree(r, code);
}

// Checks again, because a drop can come without a matching move before it. The model row is found
// first and used from then on, as the changed cell may move the row in the view.
bool TDragDropDlg::HitGridDragDrop(const QString& code, int gridLine) {
    if (!HitGridDragOver(code, gridLine)) return false;
    const int r = proxy_->mapToSource(proxy_->index(gridLine, 0)).row();
    selectRow(r);
    appendCode(r, code);
    return true;
}

// The payload is the model row as decimal text, which CodeListDragDrop can use directly, whatever
// the sort order.
QMimeData* TDragDropDlg::HitGridStartDrag(int r) const {
    if (r < 0 || r >= rowCount()) return nullptr;
    auto* data = new QMimeData;
    data->setData(RowMimeType(), QByteArray::number(r));
    return data;
}

bool TDragDropDlg::CodeListDragOver(int r, QTreeWidgetItem* item) const {
    if (!item || r < 0 || r >= rowCount()) return false;
    const bool code = isCodeState(item->data(0, Qt::UserRole).toInt()) || (item->flags() & Qt::ItemIsUserCheckable);
    return code && isFree(r, item->text(0));
}

// The counterpart of HitGridDragDrop: a row dropped on a code has the same effect as the code
// dropped on the row.
bool TDragDropDlg::CodeListDragDrop(int r, QTreeWidgetItem* item) {
    if (!CodeListDragOver(r, item)) return false;
    selectRow(r);
    appendCode(r, item->text(0));
    const QSignalBlocker block(CodeList);
    CodeList->setCurrentItem(item);
    return true;
}

// Blocks until the drag ends. The button release goes to the drag and not to the source widget, so
// the state of the press is cleared here; a leftover one could start another drag at the next
// move. QDrag takes over the data.
void TDragDropDlg::runDrag(QWidget* source, QMimeData* data) {
    if (!data) return;
    auto* drag = new QDrag(source);
    drag->setMimeData(data);
    drag->exec(Qt::CopyAction);
    pressedItem_ = nullptr;
    pressedRow_ = -1;
    rowDragArmed_ = false;
}

// Handles the mouse and drop events of the tree's viewport; true means the event goes no further.
// Press and release are passed on, so that selecting and ticking keep working.
bool TDragDropDlg::codeListEvent(QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* me = static_cast<QMouseEvent*>(event);
            pressPos_ = me->position().toPoint();
            pressedItem_ = me->button() == Qt::LeftButton ? CodeList->itemAt(pressPos_) : nullptr;
            return false;
        }
        case QEvent::MouseMove: {
            auto* me = static_cast<QMouseEvent*>(event);
            if (!pressedItem_ || !(me->buttons() & Qt::LeftButton) ||
                (me->position().toPoint() - pressPos_).manhattanLength() < QApplication::startDragDistance())
                return false;
            QTreeWidgetItem* item = pressedItem_;
            // Forgotten before the drag starts, because exec() handles events while it runs and a
            // further move must not start a second drag.
            pressedItem_ = nullptr;
            runDrag(CodeList, CodeListStartDrag(item));
            return true;
        }
        case QEvent::MouseButtonRelease:
            pressedItem_ = nullptr;
            return false;
        case QEvent::DragEnter:
        // The enter event is a subclass of the move event, so one cast serves both.
        case QEvent::DragMove: {
            auto* e = static_cast<QDragMoveEvent*>(event);
            const QMimeData* data = e->mimeData();
            const bool isRow = data && data->hasFormat(RowMimeType());
            // A row entering is taken so that the moves follow; each move asks about the item under it.
            const bool ok = isRow && (event->type() == QEvent::DragEnter ||
                                      CodeListDragOver(data->data(RowMimeType()).toInt(),
                                                       CodeList->itemAt(e->position().toPoint())));
            if (ok) e->acceptProposedAction();
            else e->ignore();
            return true;
        }
        case QEvent::Drop: {
            auto* e = static_cast<QDropEvent*>(event);
            const QMimeData* data = e->mimeData();
            if (data && data->hasFormat(RowMimeType()) &&
                CodeListDragDrop(data->data(RowMimeType()).toInt(), CodeList->itemAt(e->position().toPoint())))
                e->acceptProposedAction();
            else e->ignore();
            return true;
        }
        default:
            return false;
    }
}

// The same for the table's viewport: rows leave it as drags and codes are dropped on it. The row
// pressed is kept as a model row.
bool TDragDropDlg::hitGridEvent(QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* me = static_cast<QMouseEvent*>(event);
            pressPos_ = me->position().toPoint();
            const QModelIndex at = HitGrid->indexAt(pressPos_);
            pressedRow_ = at.isValid() ? proxy_->mapToSource(at).row() : -1;
            // Only the first column starts a drag, so that text can still be selected elsewhere.
            rowDragArmed_ = me->button() == Qt::LeftButton && at.isValid() && at.column() == 0;
            return false;
        }
        case QEvent::MouseMove: {
            auto* me = static_cast<QMouseEvent*>(event);
            if (!rowDragArmed_ || !(me->buttons() & Qt::LeftButton) ||
                (me->position().toPoint() - pressPos_).manhattanLength() < 4)
                return false;
            rowDragArmed_ = false;
            runDrag(HitGrid, HitGridStartDrag(pressedRow_));
            return true;
        }
        case QEvent::MouseButtonRelease:
            rowDragArmed_ = false;
            return false;
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* e = static_cast<QDragMoveEvent*>(event);
            const QMimeData* data = e->mimeData();
            const bool isCode = data && data->hasFormat(TDocumentCoding::CodeMimeType());
            const bool ok = isCode && HitGridDragOver(QString::fromUtf8(data->data(TDocumentCoding::CodeMimeType())),
                                                      HitGrid->indexAt(e->position().toPoint()).row());
            // A code is let in even over a row that cannot take it, since the pointer may go on to
            // one that can; each later move is decided by its own row.
            if (ok || (isCode && event->type() == QEvent::DragEnter)) e->acceptProposedAction();
            else e->ignore();
            return true;
        }
        case QEvent::Drop: {
            auto* e = static_cast<QDropEvent*>(event);
            const QMimeData* data = e->mimeData();
            if (data && data->hasFormat(TDocumentCoding::CodeMimeType()) &&
                HitGridDragDrop(QString::fromUtf8(data->data(TDocumentCoding::CodeMimeType())),
                                HitGrid->indexAt(e->position().toPoint()).row()))
                e->acceptProposedAction();
            else e->ignore();
            return true;
        }
        default:
            return false;
    }
}

// Finds a new code by comparing the tree's names before and after the command, as the command does
// not return one. If the user cancels, no name is new and the row stays as it is. Only the first
// new code that is free for the row is added.
void TDragDropDlg::CreateNewCode() {
    SearchCode->clear();
    const QStringList old = treeCodes();
    main_.codebookCommands().AddCodeClick();
    fillTree();
    HitGridSelectCell();
    // A new code is ticked on the current row.
    const int r = currentRow();
    if (r < 0) return;
    for (QTreeWidgetItemIterator it(CodeList); *it; ++it)
        if (!old.contains((*it)->text(0)) && isCodeState((*it)->data(0, Qt::UserRole).toInt()) &&
            isFree(r, (*it)->text(0))) {
            appendCode(r, (*it)->text(0));
            break;
        }
}

void TDragDropDlg::RemoveCodeBtnClick() {
    offerCodeLines(RemoveCodeBtn, QStringLiteral("Remove "), &TDragDropDlg::RemoveCode);
}

// Opens a menu below the button with one entry for each of the row's own codes and passes the
// chosen caption, prefix included, to pick; the pick methods strip the prefix. A row without own
// codes opens no menu. If popupMenu is set, it is called instead of showing the menu.
void TDragDropDlg::offerCodeLines(QToolButton* under, const QString& prefix, void (TDragDropDlg::*pick)(const QString&)) {
    const int r = currentRow();
    if (r < 0) return;
    QMenu menu(this);
    for (const QString& line : OwnCodeLines(row(r).value(kCodesCol))) {
        QAction* a = menu.addAction(prefix + line);
        connect(a, &QAction::triggered, this, [this, a, pick] { (this->*pick)(a->text()); });
    }
    if (menu.isEmpty()) return;
    const QPoint at = under->mapToGlobal(QPoint(0, under->height()));
    if (popupMenu)
        popupMenu(&menu, at);
    else
        menu.exec(at);
}

// Takes the menu caption or a bare name: "Remove Anger" loses its first 7 characters and leaves
// "Anger". With check boxes shown the cell is rebuilt from the codes that remain; with them hidden
// the other lines are kept exactly as they stand.
void TDragDropDlg::RemoveCode(const QString& captionIn) {
    const int r = currentRow();
    if (r < 0) return;
    const QString caption = KMisc::NoAccel(captionIn);
    const QString code = caption.startsWith(QStringLiteral("Remove ")) ? caption.mid(7) : caption;
    QStringList lines;
    for (const QString& line : row(r).value(kCodesCol).split(QStringLiteral("\r\n")))
        if (PlainOf(line) != code) lines.append(line);
    // The tree is the list of record: rebuilding from it rewrites relation lines as "within".
    QVector<TickedCode> ticked;
    // What remains is read from the cell and not from the ticks: a name found in the markup is the
    // row's own code, one that is only not free belongs to a relation line.
    const QString raw = RawOf(row(r).value(kCodesCol));
    for (QTreeWidgetItemIterator it(CodeList); *it; ++it) {
        const QString name = (*it)->text(0);
        if (name == code) continue;
        if (raw.contains(u'>' + name + u'<'))
            ticked.append({name, true});
        else if (!isFree(r, name) && isCodeState((*it)->data(0, Qt::UserRole).toInt()))
            ticked.append({name, false});
    }
    setCell(r, kCodesCol, ViewCheckBox->isChecked() ? RebuildCell(ticked, row(r).value(kMemoCol), [this](const QString& c) {
        return tagOf(c);
    })
                                                    : lines.join(QStringLiteral("\r\n")));
    HitGridSelectCell();
}

void TDragDropDlg::CommentBtnClick() {
    offerCodeLines(CommentBtn, QStringLiteral("Memo for "), &TDragDropDlg::CommentCode);
}

// Edits the memo of one code of the current row. "Memo for Anger" loses its first 9 characters and
// leaves "Anger".
void TDragDropDlg::CommentCode(const QString& caption) {
    const int r = currentRow();
    if (r < 0) return;
    QString code = caption;
    if (code.startsWith(QStringLiteral("Memo for "))) code = code.mid(9);
    code = KMisc::NoAccel(code.trimmed());
    TCommentDlg dlg(main_.memoTypeDlg(), this);
    dlg.setWindowTitle(QStringLiteral("Memo for ") + code);
    const QString old = MemoOfCode(row(r).value(kMemoCol), code);
    dlg.SetCommentStrings(old, 0);
    if (runDialog(&dlg) != QDialog::Accepted) return;
    const QString neu = MainUnit::FixComment(dlg.GetCommentString(), true);
    // The text is compared after FixComment, in the form in which it would be stored. An unchanged
    // memo leaves the row alone, so it does not turn up as a change.
    if (neu == old) return;
    // The memo waits in the row's hidden column until the changes are applied.
    setCell(r, kMemoCol, SetMemo(row(r).value(kMemoCol), code, neu));
    CodeListItemChecked();
}

// Works on a copy and resets the model, because HitList changes the list directly and the views
// would not notice. HitList counts the title row, hence r + 1. Changes pending on the row go with
// it, since applying reads only the rows still in the model.
void TDragDropDlg::DelBtnClick() {
    const int r = currentRow();
    if (r < 0) return;
    HitList::Rows rows = model_->rows;
    HitList::SaveAndDeleteRow(rows, r + 1);
    model_->reset(rows);
    blocks_ = QVector<bool>(int(rows.size()) / 200 + 2, true);
    resizeVisible();
    showCaption();
    // The row that moved up becomes current, or the new last one: after deleting row 4 of 5,
    // min(4, 3) selects row 3. An emptied table gives -1, which selectRow ignores.
    selectRow(std::min(r, rowCount() - 1));
}

// Brings back the row deleted last, at the place HitList reports. That place counts the title row,
// so the model row is one less; a negative one means there was nothing to restore.
bool TDragDropDlg::RestoreDeletedRow() {
    HitList::Rows rows = model_->rows;
    const int at = HitList::RestoreDeletedRow(rows);
    if (at < 0) return false;
    model_->reset(rows);
    blocks_ = QVector<bool>(int(rows.size()) / 200 + 2, true);
    resizeVisible();
    showCaption();
    selectRow(at - 1);
    return true;
}

// Makes the record current and opens the variable's document, saving pending edits before it
// leaves the old record. True says only that the table stands on the record; whether the variable
// is shown must be asked separately, as LocateDocument does.
bool ShowCaseDocument(TMain& main, quint32 record, const QString& variable, bool readCase) {
    TAdsTable* t = ActiveCaseTable();
    if (!t || record == 0) return false;
    TCasesPane& cases = main.casesPane();
    if (t->AdsGetRecordNum() != record) {
        cases.SaveModifications();
        cases.MoveToRecord(record);
        // If moving the cases pane did not bring the table to the record, the table is moved
        // directly.
        if (t->AdsGetRecordNum() != record) t->AdsGotoRecord(record);
        // readCase reads the whole case for display; otherwise just the document is loaded, which
        // is enough when many rows are worked through in turn.
        if (readCase)
            cases.ReadRecord();
        else
            cases.LoadMemo();
    }
    if (!variable.isEmpty() && cases.shownVariable() != variable) cases.GetTextVar(variable);
    return t->AdsGetRecordNum() == record;
}

// The result tells whether a coding was selected in the text. An image coding is selected in the
// picture window and answers false even though it is shown.
bool ShowHitCoding(TMain& main, quint32 record, const QString& variable, const QString& coding, bool image) {
    if (!ShowCaseDocument(main, record, variable, true)) return false;
    if (image) {
        main.mmEditDlg().GBookmarkSelect(coding);
        return false;
    }
    return main.casesPane().memo()->Memo().BookmarkSelect(coding, true);
}

// The key holds the record in field 1 and the variable in field 2. A record that is not a number
// becomes 0, which ShowCaseDocument refuses. The document must be opened before the shown variable
// is compared.
bool TDragDropDlg::LocateDocument(const QString& key, bool readCase) {
    const QString variable = KeyField(key, 2);
    return ShowCaseDocument(main_, KeyField(key, 1).toUInt(), variable, readCase) &&
           main_.casesPane().shownVariable() == variable;
}

// Switching on follows the current row at once; switching off leaves the document where it is.
void TDragDropDlg::isTrackingClick() {
    if (!TrackingBtn->isChecked()) return;
    HitGridSelectCell();
}

// Quotes the selection in the main window's document, not the row, whose text only goes into the
// description. Nothing is added while the selection is empty.
void TDragDropDlg::QuoteBtnClick() {
    TDM* dm = main_.dataModule();
    const int r = currentRow();
    if (!dm || !dm->OutTable || r < 0) return;
    try {
        richtext::RichText& view = main_.casesPane().memo()->Memo();
        if (view.SelLength() <= 0) return;
        dm->AppendRTF(QStringLiteral("Coding Table"),
                      QStringLiteral("Case: ") + main_.casesPane().GetDesc() + QStringLiteral("\r\n") +
                          KMisc::NoHighlight(row(r).value(kTextCol)).trimmed(),
                      7, view.SelTextAsRtf());
    } catch (const std::exception& e) {
        // A quote that cannot be written leaves the report as it was.
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
}

void TDragDropDlg::SaveBtn2Click() {
    main_.SaveTableToDisk(true, kTitle, HitGrid, true, true);
}

void TDragDropDlg::PrintBtn2Click() {
    main_.PrintTheGrid(kTitle, HitGrid);
}

void TDragDropDlg::FilterBtnClick() {
    // Created once and kept, so that the settings are still there the next time the filter is
    // opened.
    if (!filterDlg_) filterDlg_ = new TDragFilterDlg(main_.coding().codebook(), this);
    filterDlg_->execDialog = execDialog;
    const int result = filterDlg_->Run();
    // The old filter goes before the result is looked at, so closing the dialog in another way
    // than applying shows all rows again.
    proxy_->setFilterRegularExpression(QString());
    filtered_ = false;
    if (result == TDragFilterDlg::ApplyResult) {
        const DragFilterFrm::FilterSettings s = filterDlg_->Settings();
        const int passing = model_->filterRows(s, filterDlg_->Filter());
        // A filter that no row passes is not switched on; the user gets the message and the full
        // table.
        if (passing == 0) {
            KMisc::hvShowMessage(QStringLiteral("No hit!"));
        } else {
            proxy_->setFilterRegularExpression(QRegularExpression(QStringLiteral("^1$")));
            filtered_ = true;
        }
    }
    std::fill(blocks_.begin(), blocks_.end(), true);
    resizeVisible();
    showCaption();
}

// Writes the pending changes of all rows, including those hidden by the filter, after one question
// with their counts.
void TDragDropDlg::ApplyBtnClick() {
    // Starts at the second row, as the title row is no hit.
    const Changes changes = CountChanges(DragDropFrm::Rows(model_->rows.begin() + 1, model_->rows.end()));
    if (changes.total() == 0) {
        KMisc::hvShowMessage(QStringLiteral("No changes!"));
        return;
    }
    if (!KMisc::Confirmer(ApplyQuestion(changes))) return;
    applying_ = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    TCasesPane& cases = main_.casesPane();
    ApplyHost host;
    host.coder = main_.currentUser();
    host.day = [] { return KMisc::NowStr(); };
    host.randomKey = [] { return KMisc::RandomKey(); };
    host.target.editor = &cases.memo()->Memo();
    host.target.keepLog = cases.keepLog;
    // Called back to open a row's document and, if asked, select its segment. Record, variable,
    // case description and editor are set anew each time, as they must belong to the document the
    // codes go into. False tells that the document or segment was not found.
    host.locate = [&](const Row& r, bool select) {
        if (!LocateDocument(r.value(kKeyCol), false)) return false;
        host.target.editor = &cases.memo()->Memo();
        host.target.record = KeyField(r.value(kKeyCol), 1).toUInt();
        host.target.variable = KeyField(r.value(kKeyCol), 2);
        host.target.caseDesc = cases.GetDesc();
        if (select) {
            host.target.editor->SetSelStart(0);
            return SelectSegment(*host.target.editor, kind_, r.value(kKeyCol), r.value(kTextCol));
        }
        return true;
    };
    QString failure;
    try {
        for (int r = 0; r < rowCount(); ++r) {
            Row cells = row(r);
            if (CountRow(cells).total() == 0) continue;
            ApplyRow(cells, host);
            // ApplyRow can change these two columns of its copy, so they are put back into the
            // model, where the next count of changes reads them.
            for (int c : {kExactCol, kMemoCol}) model_->setCell(r, c, cells[c]);
        }
        cases.SaveModifications();
        auto* flash = new TFlashDlg(this);
        flash->setAttribute(Qt::WA_DeleteOnClose);
        flash->Execute(QStringLiteral("Saved!"), 500);
    } catch (const std::exception& e) {
        failure = QString::fromLocal8Bit(e.what());
    }
    // Runs after a failure too, because the rows before the failing one may already have changed
    // their documents and the marks must show that.
    main_.coding().ForceBookmarkRefresh();
    main_.coding().RefreshMarks(true);
    main_.gridView().UpdateCodeMarks(true);
    QApplication::restoreOverrideCursor();
    applying_ = false;
    if (!failure.isEmpty()) KMisc::ErrorMessage(failure);
}

// True when the dialog may close: either nothing is pending or the user agreed to lose it.
bool TDragDropDlg::FormCloseQuery() {
    const Changes changes = CountChanges(DragDropFrm::Rows(model_->rows.begin() + 1, model_->rows.end()));
    if (changes.total() > 0 && !KMisc::Confirmer(LoseQuestion(changes.total()))) return false;
    return true;
}

void TDragDropDlg::closeEvent(QCloseEvent* event) {
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Escape closes a dialog through reject(), so the question is put here as well.
void TDragDropDlg::reject() {
    if (FormCloseQuery()) QDialog::reject();
}

// Passes the viewports' events to their handlers and catches what these throw, since exceptions
// must not travel through Qt's event loop. An event that failed counts as handled.
bool TDragDropDlg::eventFilter(QObject* watched, QEvent* event) {
    try {
        if (watched == CodeList->viewport() && codeListEvent(event)) return true;
        if (watched == HitGrid->viewport() && hitGridEvent(event)) return true;
    } catch (const std::exception& e) {
        // A failed drag or drop leaves the row as it was.
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
        return true;
    }
    if ((watched == this || watched == HitGrid) && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Ctrl+Z is taken only while a deleted row is kept; otherwise the key goes on as usual.
        if (key->key() == Qt::Key_Z && key->modifiers() == Qt::ControlModifier && HitList::HasDeletedRow()) {
            RestoreDeletedRow();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
