/*
 * Lets the user rearrange clusters of similar text items and give codes to items or whole
 * clusters, then writes the result into the case documents. LoadDataFromList() fills table_, and
 * the grid is a drawing of it: clicks, menus and drops change table_ first, then redraw through
 * afterCodeChange() when codes change or afterMembershipChange() when rows move. Selecting a cell
 * drives the suggestion list, the tick marks and the optional tracking in the main window. busy_,
 * settingChecks_ and fitting_ keep signals raised by these updates from acting as user input.
 * ApplyBtnClick() sends the pending codings to the documents through Host.
 */
#include "forms/retrieval/ClusteredCodingFrm.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QInputDialog>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QToolButton>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "codebook/CodeTreeModel.h"
#include "codebook/Codebook.h"
#include "core/CaseTableHost.h"
#include "core/DataM.h"
#include "core/FastStringList.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/KMiscText.h"
#include "core/KMiscVariables.h"
#include "document/CodingMargin.h"
#include "document/CodingCommands.h"
#include "document/CodingNames.h"
#include "forms/document/DocumentCoding.h"
#include "forms/document/DragDropFrm.h"
#include "forms/document/commentfrm.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/mainwindow/GridViewFrm.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/richtext/WPRichText.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/richtext/RichText.h"
#include "retrieval/text/ClusterNames.h"
#include "retrieval/text/HCluster.h"
#include "textmining/InvIndexUnit.h"
#include "textmining/StopWordsFrm.h"

using namespace ClusteredCodingFrm;

namespace {

// The order carries meaning. Column 0 stands for the whole cluster and a higher column for the
// single item, which the handlers test with "> ColClusterCodes". The columns from ColLocator on
// are hidden by fillGrid(), and copyTable() stops at ColItemCodes.
enum Column { ColClusterCodes = 0, ColSimilarity, ColText, ColItemCodes, ColLocator, ColCodings, ColMemos, ColCluster, ColItem,
              ColKeywords, ColumnCount };

const QString kDropTitle = QStringLiteral("Drag and drop list");
const QColor kOddCluster = QColor(0xFF, 0xFF, 0xE8);

// Cells written in the grid component's HTML subset.
class HtmlCells : public QStyledItemDelegate {
public:
    HtmlCells(QList<int> columns, QObject* parent) : QStyledItemDelegate(parent), columns_(std::move(columns)) {}

    // Paints in two passes: the style draws the cell with its text emptied, which gives
    // background, selection and focus, and a QTextDocument then draws the markup on top. Columns
    // not listed keep the standard painting.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        if (!columns_.contains(index.column())) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QString html = opt.text;
        // Without this the style would print the raw tags underneath the formatted text.
        opt.text.clear();
        opt.widget->style()->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
        QTextDocument doc;
        doc.setDefaultFont(opt.font);
        doc.setHtml(html);
        doc.setTextWidth(opt.rect.width());
        painter->save();
        painter->translate(opt.rect.topLeft());
        // The document wraps to the cell's width but may be taller than the row, so it is clipped
        // to keep it out of the cell below.
        painter->setClipRect(QRect(QPoint(0, 0), opt.rect.size()));
        QAbstractTextDocumentLayout::PaintContext ctx;
        // The document layout takes its default text color from this context and not from the
        // painter. Colors set by FONT tags inside the markup still win over it.
        ctx.palette.setColor(QPalette::Text, opt.palette.color(opt.state & QStyle::State_Selected ? QPalette::HighlightedText
                                                                                                  : QPalette::Text));
        if (auto fg = index.data(Qt::ForegroundRole); fg.canConvert<QBrush>() && !(opt.state & QStyle::State_Selected))
            ctx.palette.setColor(QPalette::Text, fg.value<QBrush>().color());
        doc.documentLayout()->draw(painter, ctx);
        painter->restore();
    }

    // Gives the height the wrapped markup needs. The width has to be the real column width,
    // because a narrower column wraps into more lines and so needs a taller row. Two pixels are
    // added to the document height.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        if (!columns_.contains(index.column())) return QStyledItemDelegate::sizeHint(option, index);
        QTextDocument doc;
        doc.setDefaultFont(option.font);
        doc.setHtml(index.data().toString());
        const auto* view = qobject_cast<const QTableView*>(option.widget);
        const int width = view ? view->columnWidth(index.column()) : option.rect.width();
        if (width > 0) doc.setTextWidth(width);
        return QSize(int(doc.idealWidth()), int(doc.size().height()) + 2);
    }

private:
    QList<int> columns_;
};

QToolButton* tool(QWidget* parent, const char* name, const QString& text, const QString& hint) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(text);
    b->setToolTip(hint);
    return b;
}

// Leaves out the editable flag, so a cell's text changes through code alone, while the drag and
// drop flags let each cell start or receive a drag.
QTableWidgetItem* cell(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled);
    return item;
}

// Uses the default locale, so 0.4 reads "0.40" or "0,40". The result is for display; code that
// needs the number takes it from the table or the suggestion.
QString twoDecimals(double v) {
    return QLocale().toString(v, 'f', 2);
}

struct DragInfo {
    int mode = 0;
    int row = -1;
    int column = -1;
    QString code;
};

// Undoes makeDrag(). Data without the window's own format gives the defaults, mode 0 and row -1,
// which the callers' mode and row tests turn away.
DragInfo readDrag(const QMimeData* mime) {
    DragInfo d;
    if (!mime || !mime->hasFormat(kDragMime)) return d;
    const QStringList f = QString::fromUtf8(mime->data(kDragMime)).split(u'\t');
    d.mode = f.value(0).toInt();
    d.row = f.value(1).toInt();
    d.column = f.value(2).toInt();
    // The code comes last and is joined again from the fourth field on, so a tab inside a code
    // name survives the split.
    d.code = f.mid(3).join(u'\t');
    return d;
}

// Packs a drag into one tab-separated UTF-8 text: mode, row, column, code. A row drag from row 4,
// column 2 ends in "4", "2" and an empty code. The order has to match readDrag().
QMimeData* makeDrag(int mode, int row, int column, const QString& code) {
    auto* mime = new QMimeData;
    mime->setData(kDragMime, (QString::number(mode) + u'\t' + QString::number(row) + u'\t' + QString::number(column) +
                              u'\t' + code)
                                 .toUtf8());
    return mime;
}

}  // namespace

// --- Drop targets -----------------------------------------------------------------------------------

namespace ClusteredCodingFrm {

namespace {

// Checks the format alone. Whether the spot under the pointer takes the drag is asked on each
// move, in moveWith(), because the answer changes from cell to cell.
void enterWith(QDragEnterEvent* event) {
    if (event->mimeData()->hasFormat(kDragMime))
        event->acceptProposedAction();
    else
        event->ignore();
}

// A view whose accepts hook is not set refuses the drag wherever the pointer is.
void moveWith(const DropHooks& hooks, QDragMoveEvent* event) {
    if (hooks.accepts && hooks.accepts(event->mimeData(), event->position().toPoint()))
        event->acceptProposedAction();
    else
        event->ignore();
}

// The window does the work; the view's own drop would move its items about.
void dropWith(const DropHooks& hooks, QDropEvent* event) {
    if (hooks.dropped) hooks.dropped(event->mimeData(), event->position().toPoint());
    // After a drag that ends as a move, an item view removes the dragged items from itself.
    // Reporting a copy keeps the source view intact, since the hook has already changed the table
    // and redrawn what was needed.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

}  // namespace

// The hook builds the data from the window's state, so the items handed over by the view are not
// used. A null result means that the view starts no drag.
QMimeData* TDropGrid::mimeData(const QList<QTableWidgetItem*>&) const {
    return makeMime ? makeMime() : nullptr;
}
void TDropGrid::dragEnterEvent(QDragEnterEvent* event) {
    enterWith(event);
}
void TDropGrid::dragMoveEvent(QDragMoveEvent* event) {
    moveWith(hooks, event);
}
void TDropGrid::dropEvent(QDropEvent* event) {
    dropWith(hooks, event);
}

QMimeData* TDropTree::mimeData(const QList<QTreeWidgetItem*>&) const {
    return makeMime ? makeMime() : nullptr;
}
void TDropTree::dragEnterEvent(QDragEnterEvent* event) {
    enterWith(event);
}
void TDropTree::dragMoveEvent(QDragMoveEvent* event) {
    moveWith(hooks, event);
}
void TDropTree::dropEvent(QDropEvent* event) {
    dropWith(hooks, event);
}

TDropPanel::TDropPanel(QWidget* parent) : QFrame(parent) {
    setAcceptDrops(true);
    setFrameShape(QFrame::StyledPanel);
}

// The panel is a single target, so accepting once on entry is enough and there is no handler for
// moves. Bold text marks it as ready to take the drop.
void TDropPanel::dragEnterEvent(QDragEnterEvent* event) {
    if (hooks.accepts && hooks.accepts(event->mimeData(), event->position().toPoint())) {
        QFont f = font();
        f.setBold(true);
        setFont(f);
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void TDropPanel::dragLeaveEvent(QDragLeaveEvent*) {
    QFont f = font();
    f.setBold(false);
    setFont(f);
}

void TDropPanel::dropEvent(QDropEvent* event) {
    // Qt sends no leave event when a drag ends in a drop, so the bold font is taken off here. The
    // handler ignores its argument, which is why null will do.
    dragLeaveEvent(nullptr);
    if (hooks.dropped) hooks.dropped(event->mimeData(), event->position().toPoint());
    event->acceptProposedAction();
}

void TDropPanel::mouseDoubleClickEvent(QMouseEvent*) {
    if (doubleClicked) doubleClicked();
}

}  // namespace ClusteredCodingFrm

// --- Reading and writing the documents -----------------------------------------------------------

class TClusteredCodingDlg::Host : public DocumentHost {
public:
    explicit Host(TMain& main) : main_(main) {}

    // Reads a document straight from the case table and leaves the table on that record, so a
    // caller that reads many cases needs QuietReading around it to get the current case back. An
    // inactive table, an unreachable record or a field that is not a blob gives empty bytes.
    QByteArray storedDocument(quint32 record, const QString& variable) override {
        TAdsTable* t = CaseHost().Table1();
        if (!t || !t->Active()) return {};
        if (t->AdsGetRecordNum() != record) t->AdsGotoRecord(record);
        // Asks again after the move: if the table did not land on the record, its fields belong to
        // another case and must not be returned.
        if (t->AdsGetRecordNum() != record) return {};
        TField* f = t->FindField(variable);
        auto* blob = dynamic_cast<TBlobField*>(f);
        return blob ? blob->AsBytes() : QByteArray();
    }
    // Puts the name in a list of its own and lets the access check strike out what the current
    // user may not see. If the list comes back empty, the name is barred.
    bool mayView(const QString& name) override {
        QStringList one{name};
        MainUnit::CheckCodeListAccess(one, KMisc::UserRights, main_.currentUser());
        return !one.isEmpty();
    }
    // Opens the case in the main window and returns the text held by its pane, which stays the
    // owner. Null is returned if the case cannot be shown or the pane ended up on another
    // variable, so that codings cannot go into the wrong document.
    richtext::RichText* showDocument(quint32 record, const QString& variable) override {
        if (!ShowCaseDocument(main_, record, variable, false)) return nullptr;
        if (main_.casesPane().shownVariable() != variable || !main_.casesPane().memo()) return nullptr;
        return &main_.casesPane().memo()->Memo();
    }
    void store() override { main_.casesPane().SaveModifications(); }
    QString coder() override { return main_.currentUser(); }
    void progress(int percent) override { KMisc::SetGaugeDlg(QStringLiteral("Apply "), percent, false); }

private:
    TMain& main_;
};

namespace {

// Reads stored documents of other cases without the main window following each move, and puts
// the case that was current back afterwards.
class QuietReading {
public:
    explicit QuietReading(TMain& main) : main_(main) {
        // Pending edits are stored while their own case is still current, before the reading
        // starts to move the table.
        main_.casesPane().SaveModifications();
        TAdsTable* t = CaseHost().Table1();
        // Zero stands for "no record to return to", used when the table is closed or empty; Eof
        // and Bof together mean that it has no rows.
        record_ = t && t->Active() && !(t->Eof() && t->Bof()) ? t->AdsGetRecordNum() : 0;
        main_.gridView().DisableGridView();
        fast_ = DataM::FastBrowsing;
        DataM::FastBrowsing = true;
        main_.casesPane().batchMode = true;
    }
    // Runs when the scope is left by an exception as well, so a failed read does not leave the
    // grid view disabled or the table on a foreign case. The flags are put back before the record,
    // so the last move runs under the normal settings.
    ~QuietReading() {
        DataM::FastBrowsing = fast_;
        main_.casesPane().batchMode = false;
        main_.gridView().EnableGridView();
        TAdsTable* t = CaseHost().Table1();
        if (t && t->Active() && record_ != 0 && t->AdsGetRecordNum() != record_) t->AdsGotoRecord(record_);
    }

private:
    TMain& main_;
    quint32 record_ = 0;
    bool fast_ = false;
};

}  // namespace

// --- The window -------------------------------------------------------------------------------------

TClusteredCodingDlg::TClusteredCodingDlg(TMain& main, QWidget* parent) : QDialog(parent), main_(main) {
    setObjectName(QStringLiteral("ClusteredCodingDlg"));
    setWindowTitle(QStringLiteral("Clustered Coding"));
    setSizeGripEnabled(true);
    resize(969, 575);
    // Dialogs and popups are opened through replaceable functions. runDialog() falls back to
    // exec() if this one is empty, while showPopup() then shows nothing.
    execDialog = [](QDialog* d) { return d->exec(); };
    popupMenu = [](QMenu* m, const QPoint& at) { m->exec(at); };
    askFindText = [this] { return QInputDialog::getText(this, QStringLiteral("Find"), QStringLiteral("Find what:")); };

    auto* splitter = new QSplitter(Qt::Horizontal, this);

    // Left: the code tree and the "New code" target.
    QWidget* left = buildCodePanel(splitter);

    // Centre: the toolbar and the item grid.
    QWidget* centre = buildItemPanel(splitter);

    // Right: the suggested items.
    BGrid = new TDropGrid(splitter);
    BGrid->setObjectName(QStringLiteral("BGrid"));
    BGrid->setColumnCount(4);
    BGrid->setHorizontalHeaderLabels({QStringLiteral("Similarity"), QStringLiteral("Unclustered Items"), QString(), QString()});
    BGrid->verticalHeader()->hide();
    // Only the item text in column 1 holds markup; the score beside it is drawn as plain text.
    BGrid->setItemDelegate(new HtmlCells({1}, BGrid));
    BGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    BGrid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    BGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    BGrid->setDragEnabled(true);
    BGrid->setAcceptDrops(true);
    BGrid->setDragDropMode(QAbstractItemView::DragDrop);
    // Columns 2 and 3 carry the locator and the item number of each suggestion. They are filled by
    // ShowUnclustered() and kept out of sight.
    BGrid->setColumnHidden(2, true);
    BGrid->setColumnHidden(3, true);
    BGrid->setColumnWidth(0, 60);
    BGrid->horizontalHeader()->setStretchLastSection(false);
    BGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    splitter->addWidget(left);
    splitter->addWidget(centre);
    splitter->addWidget(BGrid);
    splitter->setSizes({200, 500, 250});

    StatusBar = new QLabel(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(splitter, 1);
    v->addWidget(StatusBar);

    // Popups.
    AGridPopup = new QMenu(this);
    AGridPopup->setObjectName(QStringLiteral("AGridPopup"));
    AGridPopup2 = new QMenu(this);
    AGridPopup2->setObjectName(QStringLiteral("AGridPopup2"));
    BGridPopup = new QMenu(this);
    BGridPopup->setObjectName(QStringLiteral("BGridPopup"));
    QAction* move = BGridPopup->addAction(QStringLiteral("Move to Cluster"), this, &TClusteredCodingDlg::Movetocluster1Click);
    move->setObjectName(QStringLiteral("Movetocluster1"));
    move->setShortcut(QKeySequence(QStringLiteral("Ctrl+M")));
    // Limits Ctrl+M to the moments when the suggestion grid has the focus. For that the action
    // must also be added to BGrid itself, since being in the popup menu does not make the grid
    // answer to the key.
    move->setShortcutContext(Qt::WidgetShortcut);
    BGrid->addAction(move);

    // Both calls use the widgets and menus made above, so they have to come last.
    connectSignals();

    installDragHooks();
}

QWidget* TClusteredCodingDlg::buildCodePanel(QSplitter* splitter) {
    auto* left = new QWidget(splitter);
    auto* lv = new QVBoxLayout(left);
    lv->setContentsMargins(2, 2, 2, 2);
    SearchCode = new QLineEdit(left);
    SearchCode->setObjectName(QStringLiteral("SearchCode"));
    SearchCode->setPlaceholderText(QStringLiteral("Search a code"));
    auto* leftBar = new QHBoxLayout;
    ViewCheckBox = tool(left, "ViewCheckBox", QStringLiteral("Check boxes"), QStringLiteral("Show check boxes"));
    ViewCheckBox->setCheckable(true);
    NewCodeBtn = tool(left, "NewCodeBtn", QStringLiteral("New"), QStringLiteral("Define new code"));
    leftBar->addWidget(SearchCode, 1);
    leftBar->addWidget(ViewCheckBox);
    leftBar->addWidget(NewCodeBtn);
    Panel4 = new TDropPanel(left);
    Panel4->setObjectName(QStringLiteral("Panel4"));
    auto* pv = new QHBoxLayout(Panel4);
    Panel4Caption = new QLabel(QString(14, u' ') + QStringLiteral("New code"), Panel4);
    AddNewCodeBtn = tool(Panel4, "AddNewCodeBtn", QStringLiteral("+"), QStringLiteral("Add a new code"));
    pv->addWidget(AddNewCodeBtn);
    pv->addWidget(Panel4Caption, 1);
    CodeList = new TDropTree(left);
    CodeList->setObjectName(QStringLiteral("CodeList"));
    CodeList->setToolTip(QStringLiteral("Codebook"));
    CodeList->setHeaderHidden(true);
    CodeList->setIndentation(20);
    CodeList->setSelectionMode(QAbstractItemView::SingleSelection);
    CodeList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    CodeList->setDragEnabled(true);
    CodeList->setAcceptDrops(true);
    CodeList->setDragDropMode(QAbstractItemView::DragDrop);
    lv->addLayout(leftBar);
    lv->addWidget(Panel4);
    lv->addWidget(CodeList, 1);
    return left;
}

QWidget* TClusteredCodingDlg::buildItemPanel(QSplitter* splitter) {
    auto* centre = new QWidget(splitter);
    auto* cv = new QVBoxLayout(centre);
    cv->setContentsMargins(2, 2, 2, 2);
    auto* bar = new QHBoxLayout;
    QuoteBtn = tool(centre, "QuoteBtn", QStringLiteral("Quote"), QStringLiteral("Append selected text as a quote to the Pagehold"));
    DelBtn = tool(centre, "DelBtn", QStringLiteral("Delete"), QStringLiteral("Delete hit from the list"));
    TrackingBtn = tool(centre, "TrackingBtn", QStringLiteral("Track"), QStringLiteral("Synchronize table with main window"));
    TrackingBtn->setCheckable(true);
    RemoveCodeBtn = tool(centre, "RemoveCodeBtn", QStringLiteral("Remove"), QStringLiteral("Remove a code"));
    CommentBtn = tool(centre, "CommentBtn", QStringLiteral("Memo"), QStringLiteral("Attach or edit a memo"));
    SaveBtn2 = tool(centre, "SaveBtn2", QStringLiteral("Save"), QStringLiteral("Save table to disk"));
    PrintBtn2 = tool(centre, "PrintBtn2", QStringLiteral("Print"), QStringLiteral("Print table"));
    ApplyBtn = new QPushButton(QStringLiteral("Apply"), centre);
    ApplyBtn->setObjectName(QStringLiteral("ApplyBtn"));
    ApplyBtn->setToolTip(QStringLiteral("Apply all changes"));
    ApplyBtn->setAutoDefault(false);
    BitBtn1 = new QPushButton(QStringLiteral("Cancel"), centre);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setToolTip(QStringLiteral("Cancel all changes and exit"));
    BitBtn1->setAutoDefault(false);
    for (QWidget* w : {static_cast<QWidget*>(QuoteBtn), static_cast<QWidget*>(DelBtn), static_cast<QWidget*>(TrackingBtn)})
        bar->addWidget(w);
    bar->addStretch(1);
    for (QWidget* w : {static_cast<QWidget*>(RemoveCodeBtn), static_cast<QWidget*>(CommentBtn),
                       static_cast<QWidget*>(SaveBtn2), static_cast<QWidget*>(PrintBtn2),
                       static_cast<QWidget*>(ApplyBtn), static_cast<QWidget*>(BitBtn1)})
        bar->addWidget(w);
    AGrid = new TDropGrid(centre);
    AGrid->setObjectName(QStringLiteral("AGrid"));
    AGrid->setColumnCount(ColumnCount);
    AGrid->setHorizontalHeaderLabels({QStringLiteral("Cluster Codes"), QStringLiteral("Similarity"),
                                      QStringLiteral("Clustered Items"), QStringLiteral("Item Codes"),
                                      QStringLiteral("Coordinates"), QStringLiteral("Memos"), QStringLiteral("Record"),
                                      QStringLiteral("Cluster"), QString(), QString()});
    AGrid->verticalHeader()->hide();
    AGrid->setItemDelegate(new HtmlCells({ColClusterCodes, ColText, ColItemCodes}, AGrid));
    AGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    AGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    AGrid->setDragEnabled(true);
    AGrid->setAcceptDrops(true);
    AGrid->setDragDropMode(QAbstractItemView::DragDrop);
    AGrid->setWordWrap(true);
    AGrid->setColumnWidth(ColClusterCodes, 110);
    AGrid->setColumnWidth(ColSimilarity, 60);
    AGrid->setColumnWidth(ColText, 420);
    AGrid->setColumnWidth(ColItemCodes, 140);
    AGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    cv->addLayout(bar);
    cv->addWidget(AGrid, 1);
    return centre;
}

// Joins the widgets to their handlers. Signals that also fire when the code itself changes a
// widget are filtered, either here or at the top of the handler.
void TClusteredCodingDlg::connectSignals() {
    connect(SearchCode, &QLineEdit::textChanged, this, &TClusteredCodingDlg::SearchCodeChange);
    connect(ViewCheckBox, &QToolButton::clicked, this, &TClusteredCodingDlg::ViewCheckBoxClick);
    connect(NewCodeBtn, &QToolButton::clicked, this, [this] { NewCodebtnClick(); });
    connect(AddNewCodeBtn, &QToolButton::clicked, this, &TClusteredCodingDlg::Panel4DoubleClick);
    Panel4->doubleClicked = [this] { Panel4DoubleClick(); };
    connect(CodeList, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) { CodeListDblClick(item); });
    // itemChanged also fires when followCheckMarks() sets fonts and ticks. Without the flag,
    // showing the codes of a row would be taken for the user adding and removing them.
    connect(CodeList, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item) {
        if (!settingChecks_) CodeListItemChecked(item);
    });
    // The signal gives row first and the handler takes column first, hence the swap.
    connect(AGrid, &QTableWidget::currentCellChanged, this, [this](int row, int column) { AGridSelectCell(column, row); });
    connect(AGrid, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        const QModelIndex at = AGrid->indexAt(p);
        // The clicked cell becomes the current one before the menus are filled, because
        // fillPopups(), the choice between the two menus and the menu commands read the current
        // cell and not the mouse position.
        if (at.isValid()) setCurrentCell(at.row(), at.column());
        fillPopups();
        showPopup(currentColumn() == ColClusterCodes ? AGridPopup2 : AGridPopup, AGrid->viewport()->mapToGlobal(p));
    });
    connect(BGrid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { showPopup(BGridPopup, BGrid->viewport()->mapToGlobal(p)); });
    // Row heights are worked out for the rows in view, so each scroll has to fit the rows that
    // have just appeared.
    connect(AGrid->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { fitVisibleRows(); });
    connect(QuoteBtn, &QToolButton::clicked, this, &TClusteredCodingDlg::QuoteBtnClick);
    connect(DelBtn, &QToolButton::clicked, this, &TClusteredCodingDlg::DelBtnClick);
    connect(TrackingBtn, &QToolButton::clicked, this, &TClusteredCodingDlg::TrackingBtnClick);
    connect(RemoveCodeBtn, &QToolButton::clicked, this, &TClusteredCodingDlg::RemoveCodeBtnClick);
    connect(CommentBtn, &QToolButton::clicked, this, &TClusteredCodingDlg::CommentBtnClick);
    connect(SaveBtn2, &QToolButton::clicked, this, &TClusteredCodingDlg::SaveBtn2Click);
    connect(PrintBtn2, &QToolButton::clicked, this, &TClusteredCodingDlg::PrintBtn2Click);
    connect(ApplyBtn, &QPushButton::clicked, this, &TClusteredCodingDlg::ApplyBtnClick);
    connect(BitBtn1, &QPushButton::clicked, this, &TClusteredCodingDlg::BitBtn1Click);
    auto* find = new QShortcut(QKeySequence(QStringLiteral("Ctrl+F")), this);
    connect(find, &QShortcut::activated, this, [this] {
        const QString text = askFindText ? askFindText() : QString();
        if (!text.isEmpty()) FindDialog1Find(text);
    });
    AGrid->installEventFilter(this);
}

// Drags: a code from the tree, a row or cluster from the item grid, rows of the suggestions.
void TClusteredCodingDlg::installDragHooks() {
    CodeList->makeMime = [this] { return codeMime(); };
    AGrid->makeMime = [this] { return rowMime(); };
    BGrid->makeMime = [this] { return suggestionMime(); };
    // Decides for each pointer position whether a drop would change anything; the cursor shows the
    // answer. The rules mirror those in DropCode(), and an index beyond the table is refused.
    AGrid->hooks.accepts = [this](const QMimeData* mime, const QPoint& p) {
        const QModelIndex at = AGrid->indexAt(p);
        if (busy_ || !at.isValid()) return false;
        const DragInfo d = readDrag(mime);
        const int r = at.row();
        switch (d.mode) {
        // Over the first column the code is meant for the whole cluster, elsewhere for the single
        // item, so the same code may be welcome in one column and refused in the other.
        case DragCode: return at.column() == ColClusterCodes ? table_.ClusterLacks(d.code, r) : !table_.CodeExists(d.code, r);
        // A row dropped on its own cluster would change nothing, so source and target must lie in
        // different clusters.
        case DragRow: return d.row >= 0 && d.row < table_.rowCount() && table_.row(d.row).cluster != table_.row(r).cluster;
        case DragSuggestions: return true;
        default: return false;
        }
    };
    AGrid->hooks.dropped = [this](const QMimeData* mime, const QPoint& p) {
        const QModelIndex at = AGrid->indexAt(p);
        if (at.isValid()) dropped(mime, at.row(), at.column());
    };
    // The tree takes rows from the item grid. On the first top-level item a drop defines a new
    // code; on a code it assigns that code, unless the cluster or the item has it already; other
    // entries, such as categories, refuse it.
    CodeList->hooks.accepts = [this](const QMimeData* mime, const QPoint& p) {
        const DragInfo d = readDrag(mime);
        QTreeWidgetItem* item = CodeList->itemAt(p);
        if (d.mode != DragRow || !item || d.row < 0 || d.row >= table_.rowCount()) return false;
        if (item == CodeList->topLevelItem(0)) return true;
        if (!IsCode(item)) return false;
        return d.column == ColClusterCodes ? !table_.HasClusterCode(item->text(0), d.row)
                                           : !table_.CodeExists(item->text(0), d.row);
    };
    CodeList->hooks.dropped = [this](const QMimeData* mime, const QPoint& p) {
        const DragInfo d = readDrag(mime);
        DropOnTree(d.row, d.column, CodeList->itemAt(p));
    };
    BGrid->hooks.accepts = [](const QMimeData* mime, const QPoint&) { return readDrag(mime).mode == DragRow; };
    BGrid->hooks.dropped = [this](const QMimeData* mime, const QPoint&) {
        const DragInfo d = readDrag(mime);
        DropOnSuggestions(d.row, d.column);
    };
    Panel4->hooks.accepts = [](const QMimeData* mime, const QPoint&) { return readDrag(mime).mode == DragRow; };
    Panel4->hooks.dropped = [this](const QMimeData* mime, const QPoint&) {
        const DragInfo d = readDrag(mime);
        DropOnNewCode(d.row, d.column);
    };
}

TClusteredCodingDlg::~TClusteredCodingDlg() = default;

int TClusteredCodingDlg::runDialog(QDialog* dialog) {
    return execDialog ? execDialog(dialog) : dialog->exec();
}

void TClusteredCodingDlg::showPopup(QMenu* menu, const QPoint& at) {
    if (popupMenu) popupMenu(menu, at);
}

// Returns -1 for no selection and also for a grid row beyond the table, which can occur while the
// two differ in size during a refill. Callers test for a negative row before they touch table_.
int TClusteredCodingDlg::currentRow() const {
    const int r = AGrid->currentRow();
    return r >= 0 && r < table_.rowCount() ? r : -1;
}

// With no current cell Qt gives -1, which is raised to 0 and so counts as the cluster column.
int TClusteredCodingDlg::currentColumn() const {
    return std::max(0, AGrid->currentColumn());
}

// Qt sends no currentCellChanged when the cell stays the same. The handler is then called
// directly, so that buttons, ticks and suggestions are renewed even though the selection did not
// move.
void TClusteredCodingDlg::setCurrentCell(int row, int column) {
    if (row < 0 || row >= table_.rowCount()) return;
    if (AGrid->currentRow() == row && AGrid->currentColumn() == column)
        AGridSelectCell(column, row);
    else
        AGrid->setCurrentCell(row, column);
}

// A tree entry is a code if its stored state is one of three; with any other state, or for a null
// item, the answer is no.
bool TClusteredCodingDlg::IsCode(const QTreeWidgetItem* item) {
    if (!item) return false;
    const int state = item->data(0, Qt::UserRole).toInt();
    return state == codebook::kCodeNormal || state == codebook::kCodeGrouped || state == codebook::kCodeHidden;
}

QTreeWidgetItem* TClusteredCodingDlg::findCode(const QString& name) const {
    for (QTreeWidgetItemIterator it(CodeList); *it; ++it)
        if (IsCode(*it) && (*it)->text(0) == name) return *it;
    return nullptr;
}

// Returns an opening FONT tag in the color of the code. For a name the codebook does not know, or
// for a category, it is empty and the text keeps its default color.
QString TClusteredCodingDlg::colorTag(const QString& code) const {
    const codebook::CodeItem* item = main_.coding().codebook().Tree().FindItem(code);
    if (!item || item->IsCategory()) return {};
    return QStringLiteral("<FONT COLOR=\"") + ColorToHtml(item->Color()) + QStringLiteral("\">");
}

// --- Filling -----------------------------------------------------------------------------------------

void TClusteredCodingDlg::fillCodeTree() {
    // Filling the tree sets items, which would otherwise be reported as ticks by the user.
    settingChecks_ = true;
    TDocumentCoding::FillCodeTree(CodeList, main_.coding().codebook().Tree());
    settingChecks_ = false;
    // The keyword lists the clusters lend go into the codes' fifth column text.
    for (const QString& code : main_.coding().codebook().Tree().CodeNames())
        if (!table_.codeKeywords.contains(code))
            table_.codeKeywords[code] = main_.coding().codebook().Tree().FindItem(code)->Column(5);
    // The rebuilt items have no boxes yet. This adds them if they are switched on and marks the
    // codes of the current row. On a first load table_ is still empty, so no row is followed.
    ViewCheckBoxClick();
}

// Starts the window on a new set of clusters. The units are copied, but the cluster and index
// pointers are kept and used by later selections and changes, so both objects must outlive the use
// of this window. Either may be null: without a cluster there are no suggestions and no similarity
// function, without an index no word lists.
void TClusteredCodingDlg::LoadDataFromList(const ClusteredRetrievalFrm::ClusterHandOver& handOver,
                                           const QStringList& units, const TMyCluster* cluster, TInverseIndex* index) {
    // Holds back AGridSelectCell() and the drops until table and grid agree again.
    busy_ = true;
    units_ = units;
    cluster_ = cluster;
    index_ = index;
    mode_ = handOver.unit == ClusteredRetrievalFrm::UnitSentences ? SentenceLocators : ParagraphLocators;
    Panel4Caption->setText(QString(14, u' ') + QStringLiteral("New code"));
    table_ = ClusterTable();
    fillCodeTree();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        WordsOf words;
        // Turns a text into its list of words by way of the index. Without an index the function
        // stays empty and is handed over as such.
        if (index_)
            words = [this](const QString& text) {
                FastStringList list;
                index_->FastTextToWordFreqList(text, list, false);
                return list.ToStringList();
            };
        table_.Load(handOver.items, handOver.keywords, words);
        if (cluster_)
            table_.meanSimilarity = [this](const QVector<int>& items, int item) {
                // The similarity routine reads the members of the cluster from this shared list
                // and not from an argument, so the list must be set right before each call.
                HCluster::CurrentClusterItems.assign(items.begin(), items.end());
                return cluster_->MeanSimilarity(item);
            };
        // Comes after meanSimilarity is set, so that the function is in place when the clusters
        // are numbered. The shared list is emptied afterwards, so no members linger for the next
        // user.
        table_.Renumber();
        HCluster::CurrentClusterItems.clear();
        {
            // Declared before the reading, so its destructor puts the current case back as soon as
            // the block ends, and before the handler below shows its message.
            QuietReading quiet(main_);
            Host host(main_);
            ReadExistingCodings(table_, host, mode_);
        }
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    // Placed after the handler, so cursor and busy_ are reset whether or not loading failed. The
    // grid then shows whatever rows the table holds.
    QApplication::restoreOverrideCursor();
    busy_ = false;
    // Marks the suggestion list as out of date, so that selecting the first row fills it for the
    // new clusters.
    shownCluster_ = 0;
    lastHandledRow_ = -1;
    fillGrid();
    DisplayCount();
    if (table_.rowCount() > 0) setCurrentCell(0, ColText);
}

// Writes one table row into its ten cells, creating items on first use and reusing them later.
// Colors and alignment are set again each time, because a row may have moved to another cluster
// since it was last drawn.
void TClusteredCodingDlg::refreshRow(int r) {
    const ClusterRow& row = table_.row(r);
    auto tag = [this](const QString& code) { return colorTag(code); };
    // Clusters alternate in background by their number, so 1 and 3 are tinted and 2 is not; this
    // shows where one ends and the next begins.
    const bool odd = row.cluster % 2 == 1;
    // A similarity below 0.4 turns score and text red: 0.35 is marked, 0.45 is not.
    const bool weak = row.similarity < 0.4;
    QStringList memoLines;
    // Each memo becomes a line of code, changed flag and text, separated by tabs. A changed memo
    // on code A gives "A", "1" and the memo.
    for (const MemoEntry& m : row.memos) memoLines << m.code + u'\t' + (m.changed ? u'1' : u'0') + u'\t' + m.memo;
    // The cluster's codes are written into its first row alone. That cell is spanned over the rest
    // of the cluster by fillGrid(), so text in the lower rows would not be seen.
    const QString cells[ColumnCount] = {table_.first(r) == r ? table_.ClusterCell(r, tag) : QString(),
                                        twoDecimals(row.similarity),
                                        row.shown,
                                        table_.ItemCell(r, tag),
                                        row.locator,
                                        row.codings.join(QStringLiteral("\r\n")),
                                        memoLines.join(QStringLiteral("\r\n")),
                                        QString::number(row.cluster),
                                        QString::number(row.item),
                                        row.keywords};
    for (int c = 0; c < ColumnCount; ++c) {
        QTableWidgetItem* item = AGrid->item(r, c);
        if (!item) {
            item = cell(QString());
            AGrid->setItem(r, c, item);
        }
        item->setText(cells[c]);
        // The empty brush matters as much as the tint: it takes off a color left by an earlier
        // drawing of the cell.
        if (odd)
            item->setBackground(kOddCluster);
        else
            item->setBackground(QBrush());
        if ((c == ColSimilarity || c == ColText) && weak)
            item->setForeground(Qt::red);
        else
            item->setForeground(QBrush());
        if (c == ColClusterCodes || c == ColSimilarity || c == ColItemCodes)
            item->setTextAlignment(Qt::AlignHCenter | (c == ColClusterCodes ? Qt::AlignVCenter : Qt::AlignTop));
    }
}

// Redraws the grid from table_. Needed when rows are added, removed or moved; for a change of
// codes in one row refreshRow() is enough.
void TClusteredCodingDlg::fillGrid() {
    const bool wasBusy = busy_;
    // Changing the row count moves the current cell, and its handler would run on a half-filled
    // grid. The former value is put back at the end, since the caller may itself be busy.
    busy_ = true;
    const int row = AGrid->currentRow(), column = AGrid->currentColumn();
    // Old spans go first, as they were laid out for the former cluster borders.
    AGrid->clearSpans();
    AGrid->setRowCount(table_.rowCount());
    for (int r = 0; r < table_.rowCount(); ++r) refreshRow(r);
    // Steps from cluster to cluster, not row by row. A cluster on rows 3 to 5 gets a span of 5 - 3
    // + 1 = 3 rows, and the loop goes on at row 6. A single row needs no span.
    for (int r = 0; r < table_.rowCount(); r = table_.last(r) + 1)
        if (table_.last(r) > r) AGrid->setSpan(r, ColClusterCodes, table_.last(r) - r + 1, 1);
    for (int c = ColLocator; c < ColumnCount; ++c) AGrid->setColumnHidden(c, true);
    // The cell is restored while busy_ is set, so its handler does nothing yet. Callers that want
    // buttons and side lists renewed call setCurrentCell() afterwards.
    if (row >= 0 && row < table_.rowCount()) AGrid->setCurrentCell(row, std::max(0, column));
    busy_ = wasBusy;
    fitVisibleRows();
}

void TClusteredCodingDlg::fitVisibleRows() {
    // Fitting rows moves the scroll bar, whose signal comes back here.
    if (fitting_ || table_.rowCount() == 0) return;
    fitting_ = true;
    int top = AGrid->rowAt(0);
    // rowAt() gives -1 when the rows end above the lower edge of the view. The range then runs to
    // the last row, but at most 50 rows past the top one, which bounds the work on a long table
    // whose rows are still low.
    int bottom = AGrid->rowAt(AGrid->viewport()->height());
    if (top < 0) top = 0;
    if (bottom < 0) bottom = std::min(table_.rowCount() - 1, top + 50);
    for (int r = top; r <= bottom; ++r) AGrid->resizeRowToContents(r);
    fitting_ = false;
}

void TClusteredCodingDlg::DisplayCount() {
    StatusBar->setText(CountText(table_.CodedCount(), table_.rowCount(), int(units_.size())));
}

// --- The current cell -----------------------------------------------------------------------------

void TClusteredCodingDlg::AGridSelectCell(int column, int row) {
    // While the grid is being filled, the current cell passes through rows that may not match the
    // table.
    if (busy_) return;
    const bool valid = row >= 0 && row < table_.rowCount();
    const bool itemColumn = column > ColClusterCodes;
    // In an item column Remove and Memo depend on the coding lines of that row. In the cluster
    // column they depend on the cluster codes, which are kept on the first row of the cluster.
    bool removable = false;
    if (valid)
        removable = itemColumn ? !table_.row(row).lines.isEmpty() : !table_.row(table_.first(row)).clusterCodes.isEmpty();
    RemoveCodeBtn->setEnabled(removable);
    CommentBtn->setEnabled(removable);
    DelBtn->setEnabled(valid && itemColumn);
    QuoteBtn->setEnabled(valid && itemColumn);
    // Reached with row -1 once the table is empty. The buttons have been switched off by then, and
    // nothing below has a row to work on.
    if (!valid) return;
    ShowUnclustered(row);
    followCheckMarks(row, column);
    if (TrackingBtn->isChecked()) {
        try {
            locateItem(row);
        } catch (const std::exception& e) {
            // Following the row in the main window is a courtesy; the grid works without it.
            KMisc::hvShowMessage(QString::fromUtf8(e.what()));
        }
    }
}

// Opens the case of a row and selects the item in its text. The first token of the locator is the
// record number and the second the variable; SelectItem() gets the whole locator and the text to
// find the place. False means that the document could not be shown or the item was not selected.
bool TClusteredCodingDlg::locateItem(int row) {
    const ClusterRow& r = table_.row(row);
    if (!ShowCaseDocument(main_, KMisc::GetToken(r.locator, 1).toUInt(), KMisc::GetToken(r.locator, 2), true))
        return false;
    TWPRichText* view = main_.casesPane().memo();
    if (!view) return false;
    return SelectItem(view->Memo(), r.locator, r.text, mode_);
}

// Switching tracking on goes to the current row at once, without waiting for the next change of
// cell. Switching it off leaves the main window where it is.
void TClusteredCodingDlg::TrackingBtnClick() {
    const int r = currentRow();
    if (TrackingBtn->isChecked() && r >= 0) {
        try {
            locateItem(r);
        } catch (const std::exception& e) {
            KMisc::hvShowMessage(QString::fromUtf8(e.what()));
        }
    }
}

// Makes the tree reflect the current cell: ticks show the codes of the item or cluster, and bold
// marks codes whose keywords stand out in it. The settingChecks_ flag covers the whole loop, since
// each font or tick set here raises itemChanged.
void TClusteredCodingDlg::followCheckMarks(int row, int column) {
    settingChecks_ = true;
    const QStringList duplicates = DuplicateKeywords(table_.codeKeywords);
    // The words to compare with are the item's own text in an item column and the cluster's
    // keywords in the cluster column.
    const QString upper = column > ColClusterCodes ? table_.row(row).text.toUpper() : table_.row(row).keywords;
    for (QTreeWidgetItemIterator it(CodeList); *it; ++it) {
        QTreeWidgetItem* item = *it;
        if (!IsCode(item)) continue;
        const QString code = item->text(0);
        bool ticked = false, enabled = true;
        if (column > ColClusterCodes) {
            // A code tied to the item by a relation is shown ticked but cannot be unticked by the
            // user, as its box is not checkable.
            const bool relation = table_.HasRelation(code, row);
            ticked = table_.ItemCodes(row).contains(code) || relation;
            enabled = !relation;
        } else {
            ticked = table_.HasClusterCode(code, row);
        }
        QFont font = item->font(0);
        font.setBold(KeywordStandsOut(code, table_.codeKeywords.value(code), upper, duplicates, StopWordsFrm::CustomStopList));
        item->setFont(0, font);
        // Bold is set whether or not the boxes are shown, so this test has to come after the font
        // and before the ticks; setting a check state would make a box appear.
        if (!ViewCheckBox->isChecked()) continue;
        item->setCheckState(0, ticked ? Qt::Checked : Qt::Unchecked);
        Qt::ItemFlags flags = item->flags();
        flags.setFlag(Qt::ItemIsUserCheckable, enabled);
        item->setFlags(flags);
    }
    settingChecks_ = false;
}

// Fills the suggestion grid with unclustered items similar to the cluster of the row. Two checks
// save the search: the same row returns at once, and another row of the same cluster keeps the
// list. Code that changes the clusters must therefore reset both lastHandledRow_ and
// shownCluster_, as afterMembershipChange() does.
void TClusteredCodingDlg::ShowUnclustered(int row) {
    if (busy_ || row == lastHandledRow_) return;
    lastHandledRow_ = row;
    if (row < 0 || row >= table_.rowCount()) return;
    const int cluster = table_.row(row).cluster;
    if (cluster != shownCluster_) {
        suggestions_.clear();
        if (cluster_) {
            const QVector<int> items = table_.clusterItems(row);
            // As with the mean similarity, the search takes the members of the cluster from this
            // shared list, so it is set just before the call and emptied after it.
            HCluster::CurrentClusterItems.assign(items.begin(), items.end());
            FastStringList similar;
            cluster_->GetSingleSimilar(kSuggestFrom, similar);
            HCluster::CurrentClusterItems.clear();
            QVector<QPair<double, int>> found;
            for (int i = 0; i < similar.Count(); ++i)
                found.append({QString(similar.Strings(i)).replace(u',', u'.').toDouble(), int(similar.Tag(i))});
            WordsOf words;
            if (index_)
                words = [this](const QString& text) {
                    FastStringList list;
                    index_->FastTextToWordFreqList(text, list, false);
                    return list.ToStringList();
                };
            // Row i of the grid shows suggestions_[i], and selectedSuggestions() relies on this
            // when it turns selected rows back into items.
            suggestions_ = RankSuggestions(found, units_, table_.row(row).keywords, words);
        }
        BGrid->clearContents();
        // With no suggestions one blank row remains. It has no entry in suggestions_, so selecting
        // or dragging it yields nothing.
        BGrid->setRowCount(std::max<int>(1, int(suggestions_.size())));
        for (int i = 0; i < suggestions_.size(); ++i) {
            const Suggestion& s = suggestions_[i];
            auto* score = cell(twoDecimals(s.score));
            score->setTextAlignment(Qt::AlignCenter);
            BGrid->setItem(i, 0, score);
            BGrid->setItem(i, 1, cell(s.shown));
            BGrid->setItem(i, 2, cell(s.locator));
            BGrid->setItem(i, 3, cell(QString::number(s.item)));
        }
        BGrid->clearSelection();
        shownCluster_ = cluster;
        // Remembers the first row of the cluster the list was made for. DropSuggestions() compares
        // it with the target to notice a drop on another cluster.
        suggestionsFor_ = table_.first(row);
        // The text column takes the width left beside the score. This precedes the row fitting,
        // because the heights depend on how the text wraps.
        BGrid->setColumnWidth(1, std::max(100, BGrid->viewport()->width() - BGrid->columnWidth(0) - 25));
        BGrid->resizeRowsToContents();
    }
}

// --- The code tree -----------------------------------------------------------------------------

void TClusteredCodingDlg::SearchCodeChange() {
    // Finds the first entry in tree order that starts with the typed text, regardless of case.
    // Categories can match too, as there is no IsCode() test.
    const QString typed = SearchCode->text().trimmed().toUpper();
    QPalette pal = SearchCode->palette();
    QTreeWidgetItem* match = nullptr;
    if (!typed.isEmpty())
        for (QTreeWidgetItemIterator it(CodeList); *it && !match; ++it)
            if ((*it)->text(0).toUpper().startsWith(typed)) match = *it;
    // Red tells the user that no entry starts with what was typed; the tree then keeps its current
    // item.
    pal.setColor(QPalette::Text, match ? Qt::black : Qt::red);
    SearchCode->setPalette(pal);
    if (match) {
        CodeList->setCurrentItem(match);
        CodeList->scrollToItem(match);
    }
}

void TClusteredCodingDlg::ViewCheckBoxClick() {
    // Adding or removing boxes raises itemChanged for each code, which must not count as ticking.
    settingChecks_ = true;
    for (QTreeWidgetItemIterator it(CodeList); *it; ++it) {
        if (!IsCode(*it)) continue;
        // Boxes are first added unticked and then set from the current row by followCheckMarks()
        // at the end. To take a box away its check state data is removed, since an unchecked state
        // would still draw an empty box.
        if (ViewCheckBox->isChecked()) {
            (*it)->setFlags((*it)->flags() | Qt::ItemIsUserCheckable);
            (*it)->setCheckState(0, Qt::Unchecked);
        } else {
            (*it)->setData(0, Qt::CheckStateRole, QVariant());
        }
    }
    settingChecks_ = false;
    const int r = currentRow();
    if (r >= 0) followCheckMarks(r, currentColumn());
}

// Opens the definition of a new code, with the preset as a proposal, and returns its name. Callers
// take an empty name to mean that no code was made. The tree is filled anew on the way, so tree
// items obtained before this call must not be used after it.
QString TClusteredCodingDlg::NewCodebtnClick(const QString& preset) {
    SearchCode->clear();
    // The keywords gathered here enter the codebook before the definition dialog works on it and
    // the tree is rebuilt from it.
    SaveCodeKeywords();
    const QString name = main_.DefineNewCode(this, [this](QDialog* d) { return runDialog(d); }, preset);
    fillCodeTree();
    if (QTreeWidgetItem* item = findCode(name)) CodeList->setCurrentItem(item);
    const int r = currentRow();
    // Called directly, as the current cell has not moved but the new tree items need their ticks
    // and bold marks.
    if (r >= 0) AGridSelectCell(currentColumn(), r);
    return name;
}

// Writes the keyword lists back to the codebook. Each code has its own try block, so one failure
// does not hold up the others, and the codebook is marked as changed only if at least one list
// differed.
void TClusteredCodingDlg::SaveCodeKeywords() {
    codebook::CodeTreeModel& tree = main_.coding().codebook().Tree();
    bool changed = false;
    for (auto it = table_.codeKeywords.cbegin(); it != table_.codeKeywords.cend(); ++it) {
        try {
            codebook::CodeItem* item = tree.FindItem(it.key());
            // Names the codebook does not have, categories and unchanged lists are passed over, so
            // a call with nothing new leaves the codebook untouched.
            if (!item || item->IsCategory() || item->Column(5) == it.value()) continue;
            // A code may have fewer columns stored than the codebook defines. The list is filled
            // up with empty strings first, because writing to index 5 of a shorter list is out of
            // bounds.
            QStringList columns = item->Columns();
            while (columns.size() < codebook::kCodeColumnCount) columns << QString();
            columns[5] = it.value();
            tree.SetColumns(item, columns);
            changed = true;
        } catch (const std::exception& e) {
            // A code that cannot take its keywords keeps the ones it had.
            KMisc::hvShowMessage(QString::fromUtf8(e.what()));
        }
    }
    if (changed) main_.coding().codebook().CodebookChanged = true;
}

// Adds the code to the cluster or to the item, depending on the current column. Entries that are
// not codes are ignored, and a code the item already has is left as it is.
void TClusteredCodingDlg::CodeListDblClick(QTreeWidgetItem* item) {
    const int r = currentRow();
    if (!IsCode(item) || r < 0) return;
    const QString code = item->text(0);
    if (currentColumn() == ColClusterCodes) {
        table_.AddClusterCode(r, code);
        afterCodeChange(r, ColClusterCodes);
        return;
    }
    if (table_.CodeExists(code, r)) return;
    table_.AddItemCode(r, code);
    SearchCode->clear();
    afterCodeChange(r, ColItemCodes);
}

// Handles a tick made by the user; the connection filters out those set by code. As on a double
// click, the current column decides whether cluster or item is meant, but here an unticked box
// also takes the code away.
void TClusteredCodingDlg::CodeListItemChecked(QTreeWidgetItem* item) {
    const int r = currentRow();
    if (!IsCode(item) || r < 0) return;
    const QString code = item->text(0);
    const bool ticked = item->checkState(0) == Qt::Checked;
    if (currentColumn() == ColClusterCodes) {
        if (ticked)
            table_.AddClusterCode(r, code);
        else
            table_.DeleteClusterCode(r, code);
        afterCodeChange(r, ColClusterCodes);
        return;
    }
    if (ticked)
        table_.AddItemCode(r, code);
    else
        table_.RemoveItemCode(r, code);
    SearchCode->clear();
    afterCodeChange(r, currentColumn());
}

// Redraws after codes were added or removed while the rows stayed in place. The first row of the
// cluster is drawn as well, as it holds the cell with the cluster codes.
void TClusteredCodingDlg::afterCodeChange(int row, int column) {
    const int head = table_.first(row);
    refreshRow(head);
    if (row != head) refreshRow(row);
    AGrid->resizeRowToContents(row);
    // Usually the same cell as before; setCurrentCell() then calls the handler itself, which
    // renews the ticks and buttons.
    setCurrentCell(row, column);
    DisplayCount();
}

// Redraws after rows were moved, added or taken out. The whole grid is filled again, because
// cluster numbers, spans and colors below the change may differ.
void TClusteredCodingDlg::afterMembershipChange(int row, int column) {
    // Forces ShowUnclustered() to search again. A cluster may keep its number while its members
    // change, so comparing numbers would not notice.
    shownCluster_ = 0;
    lastHandledRow_ = -1;
    fillGrid();
    // The row may have gone. If row 9 of ten rows was taken out, nine remain and 9 is clamped to
    // 8. With no rows left, the handler gets -1 and switches the buttons off.
    if (table_.rowCount() > 0) setCurrentCell(std::clamp(row, 0, table_.rowCount() - 1), column);
    else AGridSelectCell(column, -1);
    DisplayCount();
}

// --- Drag and drop -------------------------------------------------------------------------------

QMimeData* TClusteredCodingDlg::codeMime() const {
    // Categories cannot be dragged; the null result keeps the view from starting.
    QTreeWidgetItem* item = CodeList->currentItem();
    if (!IsCode(item)) return nullptr;
    return makeDrag(DragCode, -1, -1, item->text(0));
}

// Carries the column along, because it tells the target whether one item or, from the cluster
// column, the whole cluster is being moved.
QMimeData* TClusteredCodingDlg::rowMime() const {
    const int r = currentRow();
    if (r < 0) return nullptr;
    return makeDrag(DragRow, r, currentColumn(), QString());
}

// Sends the mode alone. The target asks selectedSuggestions() again on the drop, so the selection
// in BGrid must last until the drag has ended.
QMimeData* TClusteredCodingDlg::suggestionMime() const {
    if (selectedSuggestions().isEmpty()) return nullptr;
    return makeDrag(DragSuggestions, -1, -1, QString());
}

// Returns copies of the chosen suggestions, which stay valid when the list is cleared by a redraw.
QVector<Suggestion> TClusteredCodingDlg::selectedSuggestions() const {
    QVector<Suggestion> chosen;
    QList<int> rows;
    for (const QModelIndex& i : BGrid->selectionModel()->selectedRows()) rows << i.row();
    // With no row selected, the row holding the current cell is taken, if there is one.
    if (rows.isEmpty() && BGrid->currentRow() >= 0 && BGrid->currentIndex().isValid()) rows << BGrid->currentRow();
    // The selection may come in the order of the clicks. Sorted, rows 5 and 2 give 2 and 5, so the
    // items keep the order of the list.
    std::sort(rows.begin(), rows.end());
    for (int r : rows)
        if (r >= 0 && r < suggestions_.size()) chosen << suggestions_[r];
    return chosen;
}

void TClusteredCodingDlg::dropped(const QMimeData* mime, int targetRow, int targetColumn) {
    const DragInfo d = readDrag(mime);
    switch (d.mode) {
    case DragCode: DropCode(d.code, targetRow, targetColumn); break;
    case DragRow: DropRow(d.row, d.column, targetRow); break;
    case DragSuggestions: DropSuggestions(targetRow); break;
    default: break;
    }
}

// Gives a code to a cluster or an item. The tests of the drag hook are repeated here, so a call
// that did not pass through the hook follows the same rules; false means that nothing was changed.
bool TClusteredCodingDlg::DropCode(const QString& code, int row, int column) {
    if (busy_ || row < 0 || row >= table_.rowCount() || code.isEmpty()) return false;
    if (column == ColClusterCodes) {
        if (!table_.ClusterLacks(code, row)) return false;
        table_.AddClusterCode(row, code);
        afterCodeChange(row, ColClusterCodes);
    } else {
        if (table_.CodeExists(code, row)) return false;
        table_.AddItemCode(row, code);
        afterCodeChange(row, column);
    }
    SearchCode->clear();
    return true;
}

// Moves a whole cluster if the drag began in the cluster column, otherwise a single item, into the
// cluster of the target row.
bool TClusteredCodingDlg::DropRow(int sourceRow, int sourceColumn, int targetRow) {
    if (busy_ || sourceRow < 0 || sourceRow >= table_.rowCount() || targetRow < 0 || targetRow >= table_.rowCount())
        return false;
    if (sourceColumn == ColClusterCodes) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const int head = table_.MoveCluster(sourceRow, targetRow);
        QApplication::restoreOverrideCursor();
        if (head < 0) return false;
        // Selects the second row of the joined cluster, or its only one: for rows 4 to 6 that is
        // min(5, 6) = 5, for row 4 alone min(5, 4) = 4. The scroll below then brings its first row
        // into view.
        afterMembershipChange(std::min(head + 1, table_.last(head)), ColClusterCodes);
        AGrid->scrollToItem(AGrid->item(head, ColText));
        return true;
    }
    // Row numbers shift when an item moves, so its item number is kept to find the row it ends up
    // in.
    const int item = table_.row(sourceRow).item;
    if (!table_.MoveItem(sourceRow, targetRow)) return false;
    int at = 0;
    for (int r = 0; r < table_.rowCount(); ++r)
        if (table_.row(r).item == item) at = r;
    afterMembershipChange(at, std::max(1, sourceColumn));
    return true;
}

// Copies the chosen suggestions into the cluster of the target row and takes them off the list of
// unclustered items. With ask set, a target outside the cluster the suggestions were made for
// needs the user's consent; a refusal changes nothing.
bool TClusteredCodingDlg::DropSuggestions(int targetRow, bool ask) {
    if (busy_ || targetRow < 0 || targetRow >= table_.rowCount()) return false;
    const QVector<Suggestion> chosen = selectedSuggestions();
    if (chosen.isEmpty()) return false;
    if (ask && table_.first(targetRow) != suggestionsFor_ &&
        !KMisc::Confirmer(QStringLiteral("Are you sure you want to copy those items in this unrelated cluster?")))
        return false;
    // The new rows follow one another from the returned row on: three items inserted at 12 take
    // rows 12, 13 and 14.
    const int at = table_.InsertSuggestions(targetRow, chosen);
    QVector<int> added;
    for (int k = 0; k < chosen.size(); ++k) {
        added << at + k;
        HCluster::RemoveUnclusteredItem(chosen[k].item);
    }
    try {
        QuietReading quiet(main_);
        Host host(main_);
        // Passes the new rows, so the codings already in the documents are read for these and not
        // for the whole table again.
        ReadExistingCodings(table_, host, mode_, added);
    } catch (const std::exception& e) {
        // The items came in; their codings show after the next reading.
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    afterMembershipChange(at, ColText);
    return true;
}

// Assigns a code by dropping a row on the tree. The first top-level item asks for a new code, with
// a name suggested from keywords and texts if a whole cluster was dragged; a code item gives its
// own name.
void TClusteredCodingDlg::DropOnTree(int sourceRow, int sourceColumn, QTreeWidgetItem* target) {
    if (sourceRow < 0 || sourceRow >= table_.rowCount() || !target) return;
    try {
        QString code;
        if (target == CodeList->topLevelItem(0)) {
            const bool cluster = sourceColumn == ColClusterCodes;
            code = NewCodebtnClick(cluster ? ClusterNames::SuggestName(table_.row(sourceRow).keywords, [&] {
                QStringList texts;
                for (int r = table_.first(sourceRow); r <= table_.last(sourceRow); ++r) texts << table_.row(r).text;
                return texts;
            }())
                                           : QString());
            // No name means that the definition was given up, so the row keeps its codes.
            if (code.isEmpty()) return;
        } else if (IsCode(target)) {
            code = target->text(0);
        } else {
            return;
        }
        if (sourceColumn == ColClusterCodes) {
            table_.AddClusterCode(sourceRow, code);
            afterCodeChange(sourceRow, ColClusterCodes);
        } else {
            table_.AddItemCode(sourceRow, code);
            afterCodeChange(sourceRow, std::max(1, sourceColumn));
            // Looked up by name, because defining a new code rebuilds the tree and the target item
            // may no longer exist.
            if (QTreeWidgetItem* item = findCode(code)) CodeList->setCurrentItem(item);
            SearchCode->clear();
        }
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    DisplayCount();
}

// Takes an item, or from the cluster column a whole cluster, out of the table and returns it to
// the unclustered items. These are the pool the similarity search draws on, so the items can be
// suggested again.
void TClusteredCodingDlg::DropOnSuggestions(int sourceRow, int sourceColumn) {
    if (sourceRow < 0 || sourceRow >= table_.rowCount()) return;
    if (sourceColumn == ColClusterCodes) {
        for (int item : table_.TakeOutCluster(sourceRow)) HCluster::AddUnclusteredItem(item);
    } else {
        HCluster::AddUnclusteredItem(table_.TakeOut(sourceRow));
    }
    // The same row number now holds what followed the removed rows; the callee clamps it if the
    // end of the table was taken.
    afterMembershipChange(sourceRow, std::max(0, sourceColumn));
}

// Defines a new code and gives it to the dragged item or cluster. The proposed name comes from the
// keywords and texts of the cluster, or from the shown text of the single item.
void TClusteredCodingDlg::DropOnNewCode(int sourceRow, int sourceColumn) {
    if (sourceRow < 0 || sourceRow >= table_.rowCount()) return;
    const bool cluster = sourceColumn == ColClusterCodes;
    QString preset;
    if (cluster) {
        QStringList texts;
        for (int r = table_.first(sourceRow); r <= table_.last(sourceRow); ++r) texts << table_.row(r).text;
        preset = ClusterNames::SuggestName(table_.row(sourceRow).keywords, texts);
    } else {
        preset = ClusterNames::ItemName(table_.row(sourceRow).shown);
    }
    const QString code = NewCodebtnClick(preset);
    // The table has not been touched up to this point, so giving up the definition leaves no trace
    // in it.
    if (code.isEmpty()) return;
    if (cluster) {
        table_.AddClusterCode(sourceRow, code);
        afterCodeChange(sourceRow, ColClusterCodes);
    } else {
        table_.AddItemCode(sourceRow, code);
        afterCodeChange(sourceRow, std::max(1, sourceColumn));
        if (QTreeWidgetItem* item = findCode(code)) CodeList->setCurrentItem(item);
    }
}

void TClusteredCodingDlg::Panel4DoubleClick() {
    const int r = currentRow();
    if (r < 0) return;
    // A double click or the add button acts as if the current cell had been dropped here.
    DropOnNewCode(r, currentColumn());
}

// --- Menu commands -------------------------------------------------------------------------------

void TClusteredCodingDlg::fillPopups() {
    // The menus are built anew each time, because their entries depend on the codes of the current
    // row and on what can be split or merged there.
    AGridPopup->clear();
    AGridPopup2->clear();
    const int r = currentRow();
    const bool itemColumn = currentColumn() > ColClusterCodes;
    QMenu* split = AGridPopup->addMenu(QStringLiteral("Split"));
    split->setEnabled(itemColumn);
    QAction* above = split->addAction(QStringLiteral("Above"), this, &TClusteredCodingDlg::Above1Click);
    above->setObjectName(QStringLiteral("Above1"));
    // r is -1 when nothing is selected, and it is passed on as it is to the tests for splitting
    // and merging.
    above->setEnabled(table_.CanSplitAbove(r));
    QAction* below = split->addAction(QStringLiteral("Below"), this, &TClusteredCodingDlg::SplitBelow);
    below->setObjectName(QStringLiteral("Below1"));
    below->setEnabled(table_.CanSplitBelow(r));
    QAction* out = AGridPopup->addAction(QStringLiteral("Move out"), this, &TClusteredCodingDlg::Moveout1Click);
    out->setObjectName(QStringLiteral("Moveout1"));
    QMenu* remove = AGridPopup->addMenu(QStringLiteral("Remove"));
    QMenu* memo = AGridPopup->addMenu(QStringLiteral("Memo"));
    if (r >= 0)
        for (const QString& code : table_.ItemCodes(r)) {
            QString shown = code;
            // An ampersand in a menu text marks a shortcut letter and has to be doubled to be
            // seen, so "R&D" is written as "R&&D". The command captures the unaltered name, which
            // the table needs to find the code.
            shown.replace(u'&', QStringLiteral("&&"));
            remove->addAction(shown, this, [this, code] { RemoveCode(code); });
            memo->addAction(shown, this, [this, code] { CommentCode(code); });
        }
    QMenu* copy = AGridPopup->addMenu(QStringLiteral("Copy table"));
    copy->addAction(QStringLiteral("as HTML"), this, [this] { copyTable(true); });
    copy->addAction(QStringLiteral("as text"), this, [this] { copyTable(false); });

    QAction* category = AGridPopup2->addAction(QStringLiteral("Add to new category..."), this,
                                               &TClusteredCodingDlg::AddToNewCategoryClick);
    category->setObjectName(QStringLiteral("Addtonewcategory1"));
    QMenu* remove2 = AGridPopup2->addMenu(QStringLiteral("Remove"));
    if (r >= 0)
        for (const QString& code : table_.row(table_.first(r)).clusterCodes) {
            QString shown = code;
            shown.replace(u'&', QStringLiteral("&&"));
            remove2->addAction(shown, this, [this, code] { RemoveCode(code); });
        }
    QAction* previous = AGridPopup2->addAction(QStringLiteral("Merge with previous"), this,
                                               &TClusteredCodingDlg::Mergetoprevious1Click);
    previous->setObjectName(QStringLiteral("Mergetoprevious1"));
    previous->setEnabled(table_.CanMergePrevious(r));
    QAction* next = AGridPopup2->addAction(QStringLiteral("Merge with next"), this, &TClusteredCodingDlg::Mergetonext1Click);
    next->setObjectName(QStringLiteral("Mergetonext1"));
    next->setEnabled(table_.CanMergeNext(r));
    AGridPopup2->addMenu(QStringLiteral("Copy table"));
}

// Copies the four visible columns, hidden ones left out. As HTML the markup of the cells is kept;
// as text each row becomes a tab-separated line.
void TClusteredCodingDlg::copyTable(bool html) {
    QString out = html ? QStringLiteral("<table border=1>") : QString();
    auto plain = [](const QString& cellHtml) {
        QTextDocument doc;
        doc.setHtml(cellHtml);
        return doc.toPlainText();
    };
    // Row -1 stands for the heading line, which goes through the same code as the data rows.
    for (int r = -1; r < table_.rowCount(); ++r) {
        QStringList cells;
        for (int c = ColClusterCodes; c <= ColItemCodes; ++c) {
            const QString text = r < 0 ? AGrid->horizontalHeaderItem(c)->text() : AGrid->item(r, c)->text();
            // Line breaks and tabs inside a cell become spaces, since in the text form they would
            // start a new row or column.
            cells << (html ? text : plain(text).replace(u'\n', u' ').replace(u'\t', u' '));
        }
        out += html ? QStringLiteral("<tr><td>") + cells.join(QStringLiteral("</td><td>")) + QStringLiteral("</td></tr>")
                    : cells.join(u'\t') + QStringLiteral("\r\n");
    }
    if (html) {
        out += QStringLiteral("</table>");
        // Offers both forms at once, so a program that cannot paste HTML still gets plain text.
        auto* mime = new QMimeData;
        mime->setHtml(out);
        mime->setText(plain(out));
        QApplication::clipboard()->setMimeData(mime);
    } else {
        QApplication::clipboard()->setText(out);
    }
}

// Removes the only code at once and offers a menu if there are several. In the cluster column the
// codes are those of the cluster, otherwise those of the item.
void TClusteredCodingDlg::RemoveCodeBtnClick() {
    const int r = currentRow();
    if (r < 0) return;
    const QStringList codes = currentColumn() == ColClusterCodes ? table_.row(table_.first(r)).clusterCodes : table_.ItemCodes(r);
    if (codes.isEmpty()) return;
    if (codes.size() == 1) {
        RemoveCode(codes.first());
        return;
    }
    QMenu menu(this);
    for (const QString& code : codes) {
        QString shown = QStringLiteral("Remove ") + code;
        shown.replace(u'&', QStringLiteral("&&"));
        menu.addAction(shown, this, [this, code] { RemoveCode(code); });
    }
    // The menu is a local object, so the popup function has to wait until the user has chosen, as
    // QMenu::exec() does.
    showPopup(&menu, RemoveCodeBtn->mapToGlobal(QPoint(0, RemoveCodeBtn->height())));
}

// The current column decides whether the cluster or the single item loses the code, so the cell
// must not change between opening a menu and this call.
void TClusteredCodingDlg::RemoveCode(const QString& code) {
    const int r = currentRow();
    if (r < 0) return;
    if (currentColumn() == ColClusterCodes) {
        table_.DeleteClusterCode(r, code);
        afterCodeChange(r, ColClusterCodes);
    } else {
        table_.RemoveItemCode(r, code);
        afterCodeChange(r, currentColumn());
    }
}

void TClusteredCodingDlg::CommentBtnClick() {
    const int r = currentRow();
    if (r < 0) return;
    const QStringList codes = table_.ItemCodes(r);
    if (codes.isEmpty()) return;
    if (codes.size() == 1) {
        CommentCode(codes.first());
        return;
    }
    QMenu menu(this);
    for (const QString& code : codes) {
        QString shown = QStringLiteral("Memo for ") + code;
        shown.replace(u'&', QStringLiteral("&&"));
        menu.addAction(shown, this, [this, code] { CommentCode(code); });
    }
    showPopup(&menu, CommentBtn->mapToGlobal(QPoint(0, CommentBtn->height())));
}

// Edits the memo on one code of the current item. The old memo goes in through MemoOfName(), the
// result comes back through EncodeMemo(), and leaving the dialog without accepting it changes
// nothing.
void TClusteredCodingDlg::CommentCode(const QString& code) {
    const int r = currentRow();
    if (r < 0) return;
    const QString before = table_.MemoOf(r, code);
    QString memo;
    {
        TCommentDlg dialog(main_.memoTypeDlg(), this);
        dialog.setWindowTitle(QStringLiteral("Memo for ") + code);
        // The separator is put in front because MemoOfName() gets a name with its memo behind it;
        // here the name part is empty.
        dialog.SetCommentStrings(MainUnit::MemoOfName(MainUnit::kMemoSeparator + before), 0);
        if (runDialog(&dialog) != QDialog::Accepted) return;
        memo = MainUnit::EncodeMemo(dialog.GetCommentString().split(MainUnit::kMemoTypeSeparator));
    }
    // False means that the table did not take the memo, and the row needs no redraw.
    if (!table_.SetMemo(r, code, memo)) return;
    afterCodeChange(r, std::max(1, currentColumn()));
}

// Starts a new cluster at the current row if the table allows it. No row changes its place, but
// the clusters do, so the full redraw is needed.
void TClusteredCodingDlg::Above1Click() {
    const int r = currentRow();
    if (table_.SplitAbove(r)) afterMembershipChange(r, currentColumn());
}

void TClusteredCodingDlg::SplitBelow() {
    const int r = currentRow();
    if (table_.SplitBelow(r)) afterMembershipChange(r, currentColumn());
}

// The menu counterpart of dragging the current cell onto the suggestion grid.
void TClusteredCodingDlg::Moveout1Click() {
    const int r = currentRow();
    if (r < 0) return;
    DropOnSuggestions(r, currentColumn());
}

void TClusteredCodingDlg::Movetocluster1Click() {
    const int r = currentRow();
    if (r < 0 || selectedSuggestions().isEmpty()) return;
    // Asks no question: the suggestions on show were made for the cluster of the current row,
    // which is also the target.
    DropSuggestions(r, false);
}

void TClusteredCodingDlg::Mergetoprevious1Click() {
    const int r = currentRow();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const int head = table_.MergeWithPrevious(r);
    QApplication::restoreOverrideCursor();
    // A negative head means that nothing was merged, for instance with no neighbor to merge with.
    // The wait cursor is already gone by then.
    if (head >= 0) afterMembershipChange(r, currentColumn());
}

void TClusteredCodingDlg::Mergetonext1Click() {
    const int r = currentRow();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const int head = table_.MergeWithNext(r);
    QApplication::restoreOverrideCursor();
    if (head >= 0) afterMembershipChange(r, currentColumn());
}

void TClusteredCodingDlg::AddToNewCategoryClick() {
    const int r = currentRow();
    if (r < 0) return;
    // The column is fixed here, so the new code goes to the whole cluster whichever cell is
    // current.
    DropOnNewCode(r, ColClusterCodes);
}

// Works on the single item even where Moveout1Click() would take the whole cluster. The item is
// not lost but goes back to the unclustered ones.
void TClusteredCodingDlg::DelBtnClick() {
    const int r = currentRow();
    if (r < 0) return;
    HCluster::AddUnclusteredItem(table_.TakeOut(r));
    afterMembershipChange(r, currentColumn());
}

// Quotes the text selected in the main window's document, not the grid cell. The heading uses the
// first 30 characters of the current item, so the document should show that item; tracking sees to
// this.
void TClusteredCodingDlg::QuoteBtnClick() {
    TDM* dm = main_.dataModule();
    const int r = currentRow();
    if (!dm || r < 0) return;
    try {
        richtext::RichText& view = main_.casesPane().memo()->Memo();
        // Without a selection there is nothing to quote, and the report stays unchanged.
        if (view.SelLength() <= 0) return;
        dm->AppendRTF(QStringLiteral("Text Retrieval - ") + table_.row(r).text.left(30) + QStringLiteral("..."),
                      QStringLiteral("Case: ") + main_.casesPane().GetDesc(), 7, view.SelTextAsRtf());
    } catch (const std::exception& e) {
        // A quote that cannot be written leaves the report as it was.
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
}

void TClusteredCodingDlg::SaveBtn2Click() {
    // Saves the grid that has the focus. This works from the toolbar because a QToolButton does
    // not take the focus when clicked. If neither grid has it, nothing is saved.
    if (BGrid->hasFocus())
        main_.SaveTableToDisk(true, QStringLiteral("Suggested items"), BGrid, true, true);
    else if (AGrid->hasFocus())
        main_.SaveTableToDisk(true, kDropTitle, AGrid, true, true);
}

void TClusteredCodingDlg::PrintBtn2Click() {
    QTableWidget* grid = BGrid->hasFocus() ? BGrid : AGrid;
    // fitVisibleRows() sizes just the rows that have been on screen, so the rest are fitted before
    // printing; otherwise long texts there would be cut off.
    grid->resizeRowsToContents();
    main_.PrintTheGrid(kDropTitle, grid);
}

// --- Apply and close ------------------------------------------------------------------------------

void TClusteredCodingDlg::ApplyBtnClick() {
    // Counted first, so that with nothing pending the user gets a message and no question, and no
    // document is opened.
    const Changes pending = table_.CountChanges();
    if (pending.total() == 0) {
        KMisc::hvShowMessage(kNoChanges);
        return;
    }
    if (!KMisc::Confirmer(ApplyQuestion(pending))) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ApplyOutcome outcome;
    try {
        // Works without QuietReading, since Host::showDocument() brings each document into the
        // main window's pane, where it is coded and stored.
        Host host(main_);
        outcome = ApplyChanges(table_, host, mode_);
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    // Stands after the handler, so the gauge is reset, the bookmarks renewed and the cursor
    // restored even if applying broke off halfway.
    KMisc::SetGaugeDlg(QString(), 0, false);
    main_.coding().ForceBookmarkRefresh();
    QApplication::restoreOverrideCursor();
    if (outcome.notFound > 0)
        KMisc::hvShowMessage(QStringLiteral("%1 items could not be found in their documents and were not coded.")
                                 .arg(outcome.notFound));
    // Saving is proposed only if at least one coding was inserted, removed or renamed.
    if (outcome.inserted + outcome.removed + outcome.renamed > 0) main_.AskForSaving();
    // Drawn again because applying works on table_ itself, so codes and memo flags on show may be
    // out of date.
    fillGrid();
    DisplayCount();
}

void TClusteredCodingDlg::BitBtn1Click() {
    // The keywords belong to the codebook and not to the pending codings. They are written before
    // close() asks about the latter, whatever the answer turns out to be.
    SaveCodeKeywords();
    close();
}

// Searches from the row after the current one to the end. If nothing is found, the user may go on
// from the top, which takes in the current row as well. With no current row, -1 + 1 starts the
// search at row 0.
void TClusteredCodingDlg::FindDialog1Find(const QString& text) {
    int found = FindRow(table_, currentRow() + 1, text);
    if (found < 0) {
        if (!KMisc::Confirmer(kNotFoundQuestion)) return;
        found = FindRow(table_, 0, text);
        if (found < 0) return;
    }
    setCurrentCell(found, ColText);
    AGrid->scrollToItem(AGrid->item(found, ColText));
}

// Moves from a cluster to the next one, since the cluster cell spans its rows. From a cluster on
// rows 3 to 5 the next starts at 5 + 1 = 6; on the last cluster the key does nothing.
void TClusteredCodingDlg::AGridKeyDown() {
    const int r = currentRow();
    if (r < 0) return;
    const int next = table_.last(r) + 1;
    if (next >= table_.rowCount()) return;
    setCurrentCell(next, ColClusterCodes);
    // Scrolling to the last row and then to the first shows as much of the cluster as fits, and
    // its first row in any case.
    AGrid->scrollToItem(AGrid->item(table_.last(next), ColText));
    AGrid->scrollToItem(AGrid->item(next, ColText));
}

bool TClusteredCodingDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == AGrid && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // A plain Down key in the cluster column is taken over; returning true keeps the grid from
        // moving the cell a second time. Down with a modifier, other keys and other columns go on
        // to the grid.
        if (key->key() == Qt::Key_Down && key->modifiers() == Qt::NoModifier && currentColumn() == ColClusterCodes) {
            AGridKeyDown();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// With changes pending the user has to agree to lose them; without any, closing goes through with
// no question. Both closeEvent() and reject() rely on this.
bool TClusteredCodingDlg::mayClose() {
    const int total = table_.CountChanges().total();
    return total == 0 || KMisc::Confirmer(LoseChangesQuestion(total));
}

void TClusteredCodingDlg::closeEvent(QCloseEvent* event) {
    if (!mayClose()) {
        event->ignore();
        return;
    }
    // The base class handler would call reject(), which asks the same question again, so the
    // dialog is ended directly with the result of a cancelled one.
    QDialog::done(QDialog::Rejected);
    event->accept();
}

void TClusteredCodingDlg::reject() {
    // Escape asks as closing does.
    if (mayClose()) QDialog::reject();
}
