/*
 * Keeps a list of hits in step with a table widget and runs the commands on it. THitList owns the
 * data: rows_ has the header at index 0 and hits from 1, while gridToHit_ maps each grid row to
 * its hit, with 0 for a group heading. Changes to the set of hits or to the grouping go through
 * fillGrid, which rebuilds map and grid and then emits hitsChanged. Selecting a row is translated
 * through the map and handed to the service, which shows the hit. THitTableCommands adds the AI
 * and hand-over buttons to any table, THitTextDelegate draws marked text, and
 * THitListClassifySource lets a classifier walk the same list.
 */
#include "forms/retrieval/HitListFrm.h"

#include <algorithm>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QBoxLayout>
#include <QLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QToolButton>
#include <QTextDocument>
#include <QTabWidget>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QWidget>

#include "core/KMiscMessages.h"
#include "core/KMiscOptions.h"
#include "document/CodingCommands.h"
#include "document/MarginHints.h"
#include "forms/core/CheckLists.h"
#include "forms/mainwindow/GridExport.h"
#include "forms/services/WindowServices.h"
#include "retrieval/coding/CodingRetrieval.h"

// Both paint and sizeHint convert the cell here, so the height measured for a row belongs to the
// text that is drawn in it.
QString THitTextDelegate::CellRichText(const QString& cell) {
    return MainUnit::HintToRichText(cell);
}

// Paints in two layers: the style draws the cell without its text, giving background, selection
// and focus, and a text document then draws the formatted text on top.
void THitTextDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QString cell = opt.text;
    // Emptied before the style draws, or the raw cell text would appear underneath the formatted
    // one.
    opt.text.clear();
    QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
    QTextDocument doc;
    doc.setDefaultFont(opt.font);
    doc.setDocumentMargin(2);
    doc.setHtml(CellRichText(cell));
    const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, opt.widget);
    // Multi-line rows wrap the text at the column's width.
    if (const auto* view = qobject_cast<const QTableView*>(opt.widget); view && view->wordWrap())
        doc.setTextWidth(text.width());
    // The painter is shared with the other cells, so the shift and the clip made here must be
    // undone by the restore at the end.
    painter->save();
    // The origin moves to the text area first, which is why the clip rectangle below starts at
    // 0,0. The clip keeps long text out of the neighbouring cells.
    painter->translate(text.topLeft());
    painter->setClipRect(QRect(QPoint(0, 0), text.size()));
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = opt.palette;
    // The document does not know about selection, so its text colour is chosen here to stay
    // readable on the highlight.
    context.palette.setColor(QPalette::Text, opt.palette.color(opt.state & QStyle::State_Selected
                                                                    ? QPalette::HighlightedText
                                                                    : QPalette::Text));
    doc.documentLayout()->draw(painter, context);
    painter->restore();
}

// No cell rectangle is available yet, so the wrap width is estimated from the column: 300 pixels
// gives 292, and a very narrow column counts as 20. The height is never less than what the
// standard delegate asks for.
QSize THitTextDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    QTextDocument doc;
    doc.setDefaultFont(opt.font);
    doc.setDocumentMargin(2);
    doc.setHtml(CellRichText(opt.text));
    if (const auto* view = qobject_cast<const QTableView*>(opt.widget); view && view->wordWrap())
        doc.setTextWidth(std::max(20, view->columnWidth(index.column()) - 8));
    return QSize(int(doc.idealWidth()), std::max(int(doc.size().height()), QStyledItemDelegate::sizeHint(option, index).height()));
}

THitList::THitList(QTableWidget* grid, QWidget* window, HitList::Traits traits)
    : QObject(window), grid_(grid), window_(window), traits_(std::move(traits)) {
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->horizontalHeader()->setSectionsMovable(true);
    grid_->verticalHeader()->setDefaultSectionSize(18);
    grid_->verticalHeader()->hide();
    // Hits start at 1, so a group heading (0) or no row (-1) does not reach the service.
    connect(grid_, &QTableWidget::currentCellChanged, this, [this](int row, int, int, int) {
        if (HitAt(row) > 0) HitGridSelectCell(HitAt(row));
    });
    // With a map of 0, 1, 2, 0, 3 a click on grid row 0 stops at the next 0 and covers rows 1 and
    // 2. Clicks on hits return at once.
    connect(grid_, &QTableWidget::cellClicked, this, [this](int row, int) {
        if (HitAt(row) != 0) return;
        // A group row folds or unfolds the hits under it.
        int end = row + 1;
        while (end < gridToHit_.size() && gridToHit_[end] > 0) ++end;
        // The first row under the heading decides for the whole group, so a partly unfolded group
        // ends up uniform after one click. An empty group has nothing to fold.
        const bool fold = row + 1 < end && !grid_->isRowHidden(row + 1);
        for (int r = row + 1; r < end; ++r) grid_->setRowHidden(r, fold);
    });
    // Both are watched because key presses go to whichever has the focus: undoing a deletion works
    // from either, the coding shortcuts from the grid alone.
    window_->installEventFilter(this);
    grid_->installEventFilter(this);
}

THitTableCommands::THitTableCommands(QTableWidget* grid, QWidget* window, services::AiTableQuery& ai,
                                     services::CompanionHandOver& companion)
    : QObject(window), grid_(grid), window_(window), ai_(ai), companion_(companion) {
    // The window's show and activation events are the moments at which the buttons are brought up
    // to date.
    window_->installEventFilter(this);
}

QToolButton* THitTableCommands::MakeAiQueryButton(QWidget* parent) {
    aiBtn_ = CheckLists::tool(QStringLiteral("AIQueryBtn"), QStringLiteral("AI"),
                              QStringLiteral("Run an AI Query on the table below"), parent);
    connect(aiBtn_, &QToolButton::clicked, this, &THitTableCommands::AIQueryBtnClick);
    // Sets the new button's state at once, so it does not stay enabled over an empty list until
    // the next activation.
    Refresh();
    return aiBtn_;
}

// The column function is stored and called at each hand-over, so the columns may change after the
// button was made.
QToolButton* THitTableCommands::MakeHandOverButton(QWidget* parent,
                                                   std::function<std::pair<int, int>()> textColumns) {
    textColumns_ = std::move(textColumns);
    handOverBtn_ = CheckLists::tool(QStringLiteral("RunLexmetra"), QStringLiteral("Lexmetra"),
                                    QStringLiteral("Run Lexmetra on retrieved segments"), parent);
    connect(handOverBtn_, &QToolButton::clicked, this, &THitTableCommands::RunLexmetraClick);
    Refresh();
    return handOverBtn_;
}

// A window that knows its own hit count supplies listed. Otherwise a single cell with text is
// enough, and the scan stops at the first one.
bool THitTableCommands::hasHit() const {
    if (listed) return listed();
    for (int r = 0; r < grid_->rowCount(); ++r)
        for (int c = 0; c < grid_->columnCount(); ++c)
            if (const QTableWidgetItem* item = grid_->item(r, c); item && !item->text().isEmpty()) return true;
    return false;
}

// A button needs both hits and an empty reason from its service. A reason is added to the hint on
// a second line; a list that is merely empty disables the button but leaves the hint as it is.
// Buttons that were not made are passed over.
void THitTableCommands::Refresh() {
    const bool hit = hasHit();
    // A button that cannot be used says why in its hint.
    auto set = [](QToolButton* button, const QString& hint, bool hit, const QString& why) {
        button->setEnabled(hit && why.isEmpty());
        button->setToolTip(why.isEmpty() ? hint : hint + QStringLiteral("\n") + why);
    };
    if (aiBtn_) set(aiBtn_, QStringLiteral("Run an AI Query on the table below"), hit, ai_.WhyNotAsk());
    if (handOverBtn_) {
        // Without a handOverOffered function the hand-over counts as offered, so a window needs to
        // set one only to restrict it.
        const bool offered = !handOverOffered || handOverOffered();
        set(handOverBtn_, QStringLiteral("Run Lexmetra on retrieved segments"), hit && offered,
            companion_.WhyNotHandOver());
    }
}

void THitTableCommands::AIQueryBtnClick() {
    // The state is checked afresh before asking, because the engine may have gone or the list
    // emptied since the last refresh.
    Refresh();
    if (!aiBtn_ || !aiBtn_->isEnabled()) return;
    ai_.AskAboutTable(grid_, QStringLiteral("AI Query"));
    // Gives the window the chance to restore its caption and row heights once the query is done
    // with the grid.
    if (afterQuery) afterQuery();
}

void THitTableCommands::RunLexmetraClick() {
    Refresh();
    if (!handOverBtn_ || !handOverBtn_->isEnabled()) return;
    // With no column function both positions are -1, which stands for no text column as in the
    // lookups elsewhere.
    const std::pair<int, int> text = textColumns_ ? textColumns_() : std::pair<int, int>{-1, -1};
    // A window that keeps its own rows supplies them through handOverGrid; otherwise the visible
    // grid is read directly.
    companion_.HandOverGrid(handOverGrid ? handOverGrid() : services::HandOverGridOf(*grid_), text.first, text.second);
    window_->raise();
    window_->activateWindow();
}

bool THitTableCommands::eventFilter(QObject* watched, QEvent* event) {
    // An engine or a companion set up meanwhile (or taken away) shows at the next activation.
    // Asking may wait on a local model server in an event loop of its own. Run from the window's
    // show, that loop would come before the window's modal run has started, and a window closed
    // meanwhile would leave that run going on a hidden window, the main window taking no clicks.
    // The buttons are therefore refreshed once the window's own event loop runs.
    if (watched == window_ && (event->type() == QEvent::Show || event->type() == QEvent::WindowActivate) &&
        !refreshQueued_) {
        // Showing a window usually brings an activation as well. The flag folds such events into
        // one queued refresh.
        refreshQueued_ = true;
        // Passing this as the context ties the queued call to the object: if it is destroyed
        // first, Qt drops the call.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Cleared before the refresh, not after it, so an activation that arrives while
                // Refresh is waiting can queue a new one.
                refreshQueued_ = false;
                Refresh();
            },
            Qt::QueuedConnection);
    }
    // The event is passed on in each case; this filter watches and does not consume.
    return QObject::eventFilter(watched, event);
}

// Creates the commands on the first call and returns the same object afterwards, so the services
// given in later calls are not used.
THitTableCommands& THitList::TableCommands(services::AiTableQuery& ai, services::CompanionHandOver& companion) {
    if (tableCommands_) return *tableCommands_;
    tableCommands_ = new THitTableCommands(grid_, window_, ai, companion);
    // The list's own count is used instead of the grid scan, since group headings would also count
    // as cells with text.
    tableCommands_->listed = [this] { return NbHits() > 0; };
    tableCommands_->afterQuery = [this] {
        ShowNbHits();
        if (multilines_) FitRows();
    };
    // The hit rows as the window keeps them (group rows are only drawn), with the grid's hidden
    // and zero-width columns left out.
    tableCommands_->handOverGrid = [this] {
        textmining::HandOverGrid out;
        // The header goes along as the first row, in the order of rows_, so column numbers found
        // in rows_[0] fit the grid handed over.
        for (const QStringList& row : rows_) out.cells << row;
        const int columns = rows_.isEmpty() ? 0 : int(rows_[0].size());
        for (int c = 0; c < columns; ++c) {
            // The grouping column is hidden on screen because its values stand in the headings. It
            // is still handed over, unless hiddenColumns names it, since the headings themselves
            // are not.
            const bool hidden = c >= grid_->columnCount() || hiddenColumns.contains(c) ||
                                (c != groupColumn_ && grid_->isColumnHidden(c));
            out.hidden << hidden;
            // Qt reports width 0 for a hidden column, which the grouping column is, so a kept
            // column gets at least 1 and is not mistaken for one left out.
            out.widths << (hidden ? 0 : std::max(1, grid_->columnWidth(c)));
        }
        return out;
    };
    // Each rebuild of the grid can turn an empty list into a filled one or the reverse, so the
    // buttons follow it.
    connect(this, &THitList::hitsChanged, tableCommands_, &THitTableCommands::Refresh);
    return *tableCommands_;
}

namespace {

// The box layout (at any depth below root) that holds the widget.
QBoxLayout* layoutHolding(QLayout* root, QWidget* widget) {
    // A layout item that is a widget or a spacer has no layout and arrives here as null, which
    // ends the recursion on that branch.
    if (!root) return nullptr;
    // indexOf finds direct members only, which is why nested layouts have to be searched one by
    // one.
    if (auto* box = qobject_cast<QBoxLayout*>(root); box && box->indexOf(widget) >= 0) return box;
    for (int i = 0; i < root->count(); ++i)
        if (QBoxLayout* found = layoutHolding(root->itemAt(i)->layout(), widget)) return found;
    return nullptr;
}

}  // namespace

// Puts the wanted buttons into bar, right after the given widget or at the end. If no bar is
// given, the layout holding that widget is looked up.
THitTableCommands& THitList::AddTableCommands(services::AiTableQuery& ai, services::CompanionHandOver& companion,
                                              QBoxLayout* bar, QWidget* after, bool withAi, bool withHandOver,
                                              std::function<std::pair<int, int>()> textColumns) {
    THitTableCommands& commands = TableCommands(ai, companion);
    QWidget* parent = after ? after->parentWidget() : grid_->parentWidget();
    if (!bar && after) bar = layoutHolding(parent->layout(), after);
    // With no layout to put them in, the buttons are not made, but the commands object is still
    // returned for the caller to use.
    if (!bar) return commands;
    // If after is not a member of the given bar, indexOf is -1 and the buttons go to the front.
    int at = after ? bar->indexOf(after) + 1 : bar->count();
    if (withAi) bar->insertWidget(at++, commands.MakeAiQueryButton(parent));
    if (withHandOver) {
        // By default the column titled "Text" is looked up in the current header on each call. An
        // empty list has no header and gives -1, so the hand-over is then not offered.
        if (!textColumns)
            textColumns = [this] {
                const int text = int(rows_.value(0).indexOf(QStringLiteral("Text")));
                return std::pair{text, text};
            };
        bar->insertWidget(at, commands.MakeHandOverButton(parent, textColumns));
        commands.handOverOffered = [textColumns] { return textColumns().first >= 0; };
    }
    // The refresh made while creating the button ran before handOverOffered was set, so the state
    // is worked out once more.
    commands.Refresh();
    return commands;
}

// Rebuilds the grid from rows_ in steps that depend on each other: the map first, then cells and
// headings, then hidden columns, delegate, column order and heights. Signals of the grid are
// blocked, so the rebuild does not show any hit by itself.
void THitList::fillGrid() {
    const QSignalBlocker block(grid_);
    const int columns = rows_.isEmpty() ? 0 : int(rows_[0].size());
    // A column outside the header, such as -1, means no grouping.
    const bool grouped = groupColumn_ >= 0 && groupColumn_ < columns;
    gridToHit_.clear();
    if (grouped) {
        // Each group adds a 0 for its heading and then its hits: groups with hits 1, 3 and 2 give
        // the map 0, 1, 3, 0, 2.
        for (const HitList::HitGroup& g : HitList::GroupRows(rows_, groupColumn_)) {
            gridToHit_.append(0);
            gridToHit_.append(g.rows);
        }
    } else {
        for (int r = 1; r < rows_.size(); ++r) gridToHit_.append(r);
    }
    grid_->clear();
    // Clearing the table does not remove spans, and those left by old headings would cover the
    // cells of ordinary rows.
    grid_->clearSpans();
    grid_->setColumnCount(columns);
    grid_->setRowCount(int(gridToHit_.size()));
    if (!rows_.isEmpty()) grid_->setHorizontalHeaderLabels(rows_[0]);
    QFont bold = grid_->font();
    bold.setBold(true);
    const QBrush shadow = grid_->palette().brush(QPalette::Dark);
    for (int g = 0; g < gridToHit_.size(); ++g) {
        // A row folded away in the previous fill would stay hidden, now with another hit in it.
        grid_->setRowHidden(g, false);
        const int r = gridToHit_[g];
        if (r == 0) {
            // The group's value, bold and white on the button shadow, across the row.
            auto* item = new QTableWidgetItem(rows_[gridToHit_.value(g + 1)].value(groupColumn_));
            item->setFont(bold);
            item->setForeground(Qt::white);
            item->setBackground(shadow);
            grid_->setItem(g, 0, item);
            // A single column needs no span, and Qt warns about one that covers a single cell.
            if (columns > 1) grid_->setSpan(g, 0, 1, columns);
            continue;
        }
        for (int c = 0; c < columns; ++c) {
            auto* item = new QTableWidgetItem(rows_[r].value(c));
            if (c != CodeRetrievalFrm::kTextCol) item->setTextAlignment(Qt::AlignCenter);
            grid_->setItem(g, c, item);
        }
    }
    for (int c = 0; c < columns; ++c)
        grid_->setColumnHidden(c, hiddenColumns.contains(c) || (grouped && c == groupColumn_));
    // The found words are marked in the hit text: shown bold, in a column wide enough to read.
    if (!textDelegate_) textDelegate_ = new THitTextDelegate(grid_);
    // The text column can sit elsewhere under a new header, so the delegate is first taken off
    // wherever it was set before.
    for (int c = 0; c < grid_->columnCount(); ++c)
        if (grid_->itemDelegateForColumn(c) == textDelegate_) grid_->setItemDelegateForColumn(c, nullptr);
    const int textColumn = rows_.isEmpty() ? -1 : int(rows_[0].indexOf(QStringLiteral("Text")));
    if (textColumn >= 0) {
        grid_->setItemDelegateForColumn(textColumn, textDelegate_);
        grid_->setColumnWidth(textColumn, kTextColumnWidth);
    }
    applyColumnOrder();
    if (multilines_) FitRows();
    ShowNbHits();
    // Emitted last, so listeners see the finished grid and the new count. The blocker silences the
    // grid's signals, not this object's.
    emit hitsChanged();
}

// The stored option is set before connecting and then applied by hand, so it takes effect exactly
// once, also when it is off and no toggle would occur.
void THitList::AttachMultilines(QToolButton* button) {
    multilinesBtn_ = button;
    button->setCheckable(true);
    button->setChecked(KMisc::GetProgramOption(QStringLiteral("OPTIONS"), QStringLiteral("Multilines"), false));
    connect(button, &QToolButton::toggled, this, &THitList::SetMultilines);
    SetMultilines(button->isChecked());
}

// May be called from code as well as from the button. In the first case the button is set quietly,
// since its signal would call this method again.
void THitList::SetMultilines(bool on) {
    multilines_ = on;
    if (multilinesBtn_ && multilinesBtn_->isChecked() != on) {
        const QSignalBlocker quiet(multilinesBtn_);
        multilinesBtn_->setChecked(on);
    }
    grid_->setWordWrap(on);
    FitRows();
}

// Heights lie between 18 and the configured maximum: with a maximum of 400, a hit that needs 520
// is cut to 400. Headings, and all rows without multilines, stay at 18. The maximum itself cannot
// go below 18.
void THitList::FitRows() {
    const int maxHeight =
        std::max(18, KMisc::GetProgramOption(QStringLiteral("OPTIONS"), QStringLiteral("Max row height"), 400));
    // Repainting is held back during the loop, as each height change would otherwise redraw the
    // grid; it must be switched on again at the end.
    grid_->setUpdatesEnabled(false);
    for (int r = 0; r < grid_->rowCount(); ++r) {
        if (!multilines_ || HitAt(r) == 0) {
            grid_->setRowHeight(r, 18);
            continue;
        }
        grid_->resizeRowToContents(r);
        if (grid_->rowHeight(r) > maxHeight) grid_->setRowHeight(r, maxHeight);
    }
    grid_->setUpdatesEnabled(true);
}

// Builds a hidden search line and ties its visibility to the button's checked state.
void THitList::AttachSearchFooter(QToolButton* button) {
    searchBtn_ = button;
    button->setCheckable(true);
    footer_ = new QWidget(grid_->parentWidget());
    footer_->setObjectName(QStringLiteral("SearchFooter"));
    auto* row = new QHBoxLayout(footer_);
    row->setContentsMargins(0, 0, 0, 0);
    auto* close = new QToolButton(footer_);
    close->setObjectName(QStringLiteral("SearchFooterClose"));
    close->setText(QStringLiteral("x"));
    close->setToolTip(QStringLiteral("Close"));
    searchEdit_ = new QLineEdit(footer_);
    searchEdit_->setObjectName(QStringLiteral("SearchFooterEdit"));
    searchEdit_->setPlaceholderText(QStringLiteral("Find"));
    auto* next = new QToolButton(footer_);
    next->setObjectName(QStringLiteral("SearchFooterNext"));
    next->setText(QStringLiteral("Find next"));
    row->addWidget(close);
    row->addWidget(searchEdit_, 1);
    row->addWidget(next);
    // The footer goes right under the grid.
    if (auto* box = qobject_cast<QBoxLayout*>(grid_->parentWidget() ? grid_->parentWidget()->layout() : nullptr)) {
        // A grid that lies deeper than its parent's own box layout is not found there, and the
        // footer then goes to the end.
        const int at = box->indexOf(grid_);
        box->insertWidget(at < 0 ? box->count() : at + 1, footer_);
    }
    footer_->hide();
    connect(button, &QToolButton::toggled, this, [this](bool down) {
        footer_->setVisible(down);
        if (down) searchEdit_->setFocus();
    });
    // Closing releases the button rather than hiding the footer directly, so the two cannot get
    // out of step.
    connect(close, &QToolButton::clicked, button, [button] { button->setChecked(false); });
    connect(searchEdit_, &QLineEdit::returnPressed, this, &THitList::SearchNext);
    connect(next, &QToolButton::clicked, this, &THitList::SearchNext);
}

// Searches from the current hit, or from 0 if none is current. The search runs over rows_, so it
// also finds hits in folded groups.
void THitList::SearchNext() {
    if (!searchEdit_) return;
    // Hidden columns and the locator are left out, since a match there would select a row with
    // nothing visible to explain it.
    QList<int> skip = hiddenColumns;
    skip << traits_.locatorColumn;
    const int found = HitList::FindRow(rows_, searchEdit_->text(), std::max(0, CurrentRow()), skip);
    if (found < 0) {
        QApplication::beep();
        return;
    }
    SelectRow(found);
    grid_->scrollToItem(grid_->item(GridRowOf(found), 0));
}

void THitList::EnableCopyMenu() {
    copyMenu_ = true;
    grid_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grid_, &QWidget::customContextMenuRequested, this, &THitList::showCopyMenu);
}

// The row under the pointer becomes current first, which also shows its hit. Right of the last
// column columnAt gives -1, so column 0 is taken.
void THitList::showCopyMenu(const QPoint& at) {
    const int g = grid_->rowAt(at.y());
    if (g >= 0) grid_->setCurrentCell(g, std::max(0, grid_->columnAt(at.x())));
    QMenu menu(grid_);
    QAction* copy = menu.addAction(QStringLiteral("Copy to clipboard"));
    copy->setObjectName(QStringLiteral("Copytoclipboard1"));
    connect(copy, &QAction::triggered, this, [this] { GridIOUnit::ToClipboard(grid_, true); });
    const QPoint global = grid_->viewport()->mapToGlobal(at);
    // The menu is a local object, so a popupMenu replacement has to finish with it before
    // returning.
    if (popupMenu)
        popupMenu(&menu, global);
    else
        menu.exec(global);
}

// Loads the stored order for this form over the default and saves it again whenever the user drags
// a column.
void THitList::KeepColumnOrder(const QString& formName, const QStringList& defaultOrder) {
    orderForm_ = formName;
    order_ = defaultOrder.isEmpty() ? HitList::DefaultColumnOrder() : defaultOrder;
    KMisc::LoadColPos(orderForm_, order_);
    connect(grid_->horizontalHeader(), &QHeaderView::sectionMoved, this, [this](int logical, int, int newVisual) {
        // Moves made by applyColumnOrder raise the same signal and must not be taken for the
        // user's.
        if (ordering_ || rows_.isEmpty()) return;
        const QHeaderView* h = grid_->horizontalHeader();
        // The column now on the moved one's left, hidden ones passed over.
        QString left;
        // Suppose a hidden locator is followed by Code and Case, and Case is dragged before Code:
        // the left neighbour is the hidden locator, so left stays empty and Case is recorded as
        // coming first.
        for (int v = newVisual - 1; v >= 0 && left.isNull(); --v) {
            const int l = h->logicalIndex(v);
            if (!h->isSectionHidden(l)) left = rows_[0].value(l);
        }
        HitList::ColumnMoved(order_, rows_[0].value(logical), left);
        KMisc::SaveColPos(orderForm_, order_);
    });
}

// Places the columns from left to right. Each move takes a section from further right, so the
// positions already settled are not disturbed.
void THitList::applyColumnOrder() {
    if (orderForm_.isEmpty() || rows_.isEmpty()) return;
    ordering_ = true;
    QHeaderView* h = grid_->horizontalHeader();
    const QVector<int> shown = HitList::VisualOrder(order_, rows_[0]);
    for (int v = 0; v < shown.size(); ++v) {
        const int from = h->visualIndex(shown[v]);
        if (from >= 0 && from != v) h->moveSection(from, v);
    }
    ordering_ = false;
}

// Regrouping changes the grid rows but not the indexes in rows_, so the current hit can be
// selected again by its index.
void THitList::GroupBy(int column) {
    const int current = CurrentRow();
    groupColumn_ = column;
    fillGrid();
    if (current > 0) SelectRow(current);
}

// Gives the hit's index, 0 for a group heading and -1 outside the grid. Callers rely on a positive
// value meaning a real row of rows_.
int THitList::HitAt(int gridRow) const { return gridRow >= 0 && gridRow < gridToHit_.size() ? gridToHit_[gridRow] : -1; }

// Index 0 is refused because looking it up would find the first group heading.
int THitList::GridRowOf(int hitRow) const { return hitRow > 0 ? int(gridToHit_.indexOf(hitRow)) : -1; }

// Updates a hit in place, both in rows_ and in the grid, without a rebuild. The header row cannot
// be replaced this way, and with signals blocked the change does not count as a selection.
void THitList::SetRow(int row, const QStringList& cells) {
    if (row < 1 || row >= rows_.size()) return;
    rows_[row] = cells;
    const QSignalBlocker block(grid_);
    const int g = GridRowOf(row);
    for (int c = 0; c < cells.size() && c < grid_->columnCount() && g >= 0; ++c)
        if (QTableWidgetItem* item = grid_->item(g, c)) item->setText(cells[c]);
}

// A header without hits gets one blank row, so the grid is not bare. The remembered deletion
// belongs to the old list and is dropped, and so is the last locator, or a first hit equal to the
// last one shown would not be shown again.
void THitList::SetRows(const HitList::Rows& rows) {
    rows_ = rows;
    if (rows_.size() < 2 && !rows_.isEmpty()) rows_.append(QStringList(rows_[0].size()));
    HitList::ForgetDeletedRow();
    lastLocator_.clear();
    fillGrid();
}

// Lists the hits with column 0 as hidden locator. The hits page opens if there are any; otherwise
// it is disabled and page 0 comes forward. The page is changed before the first hit is selected.
bool THitList::ShowResult(const QStringList& header, const QVector<QStringList>& hits, QTabWidget* pages,
                          int hitsPage) {
    HitList::Rows rows{header};
    rows.append(hits);
    setLocatorColumn(0);
    hiddenColumns = {0};
    SetRows(rows);
    const bool any = NbHits() > 0;
    pages->setTabEnabled(hitsPage, any);
    pages->setCurrentIndex(any ? hitsPage : 0);
    if (any) SelectRow(1);
    return any;
}

// The count is kept in nbHits_ even when the caption is not used, since CodeAllBtnClick relies on
// it.
void THitList::ShowNbHits() {
    nbHits_ = HitList::HitCount(rows_);
    if (countInCaption) window_->setWindowTitle(CodeRetrievalFrm::HitsCaption(traits_.title, nbHits_, nbHits_));
}

// Gives an index into rows_, not a grid row; on a group heading it is -1, as if nothing were
// selected.
int THitList::CurrentRow() const {
    const int r = HitAt(grid_->currentRow());
    return r > 0 ? r : -1;
}

// A hit in a folded group is unfolded first, alone. Changing the current cell triggers the normal
// selection path unless the grid's signals are blocked.
void THitList::SelectRow(int row) {
    const int g = GridRowOf(row);
    if (g < 0) return;
    grid_->setRowHidden(g, false);
    grid_->setCurrentCell(g, 0);
}

// Selects and shows a hit and reports whether that worked. Unlike a selection by the user it shows
// the hit even if it was the last one shown, which a walk through the list needs.
bool THitList::ShowRow(int row) {
    if (!service || row < 1 || row >= rows_.size() || HitList::RowEmpty(rows_[row])) return false;
    {
        // With signals on, selecting would already show the hit and the call below would do it a
        // second time. The block ends before the service is called.
        const QSignalBlocker quiet(grid_);
        SelectRow(row);
    }
    lastLocator_ = rows_[row].value(traits_.locatorColumn);
    try {
        return service->showHit(row);
    } catch (...) {
        return false;
    }
}

// Blank rows, rebuilds and running retrievals are passed over. The locator is remembered before
// the service is called, so a hit that failed is not tried again by merely selecting it once more.
void THitList::HitGridSelectCell(int row) {
    if (deleting_ || isRetrieving || !service || row < 1 || row >= rows_.size()) return;
    if (HitList::RowEmpty(rows_[row])) return;
    const QString locator = rows_[row].value(traits_.locatorColumn);
    if (locator == lastLocator_) return;  // the same hit is not shown again
    lastLocator_ = locator;
    try {
        service->showHit(row);
    } catch (...) {
        // A hit that cannot be shown leaves the main window as it was.
    }
}

void THitList::DelBtnClick() {
    const int row = CurrentRow();
    if (row < 1) return;
    // Keeps the rebuild from showing hits. It is reset before SelectRow, so the neighbour that
    // becomes current is shown.
    deleting_ = true;
    HitList::SaveAndDeleteRow(rows_, row);
    fillGrid();
    deleting_ = false;
    // The hit that moved up takes the deleted one's index. After deleting row 5 of 5, rows_ has 5
    // entries with the header, so min(5, 4) selects row 4. With no hit left the index is 0 and
    // SelectRow does nothing.
    SelectRow(std::min(row, int(rows_.size()) - 1));
}

// Puts the deleted row back at its old place and selects it. The deletion is remembered by the
// HitList functions rather than by this object, and SetRows discards it.
bool THitList::RestoreLastDeleted() {
    const int at = HitList::RestoreDeletedRow(rows_);
    if (at < 0) return false;
    deleting_ = true;
    fillGrid();
    deleting_ = false;
    SelectRow(at);
    return true;
}

QString THitList::CodeBtnClick(const QString& codeBoxText) {
    if (!service) return {};
    const int row = CurrentRow();
    // Forgetting the locator lets the same hit be shown again after coding, when the document may
    // look different.
    lastLocator_.clear();
    return HitList::CodeOneHit(rows_, row, HitList::CodeOfCodeBox(codeBoxText), traits_, *service);
}

// Codes the listed hits after an optional question and returns how many keys came back. It gives 0
// without a service, a code or hits, and also when the user declines.
int THitList::CodeAllBtnClick(const QString& codeBoxText, const QString& docVarList, int variableColumn, bool ask) {
    const QString code = HitList::CodeOfCodeBox(codeBoxText);
    if (!service || code.isEmpty() || nbHits_ == 0) return 0;
    if (ask && !KMisc::Confirmer(HitList::CodeAllQuestion(nbHits_))) return 0;
    bulk_ = true;
    const QStringList keys = HitList::CodeAllHits(rows_, code, docVarList, variableColumn, traits_, *service);
    bulk_ = false;
    lastLocator_.clear();
    // Coding can change the cells of rows_, so the grid is rebuilt from them before the first hit
    // is selected.
    fillGrid();
    SelectRow(1);
    return int(keys.size());
}

bool THitList::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == window_ || watched == grid_) && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // The modifiers must be exactly Ctrl, so Ctrl+Shift+Z passes on to the shortcut test
        // below. The key is consumed even when there is nothing to restore.
        if (key->key() == Qt::Key_Z && key->modifiers() == Qt::ControlModifier) {
            RestoreLastDeleted();
            return true;
        }
        if (watched == grid_ && shortcutKeys && service) {
            const Qt::KeyboardModifiers m = key->modifiers();
            // The keypad flag is masked out because it says where the key is, not that a modifier
            // is held down.
            if (key->key() == Qt::Key_F2 && (m & ~Qt::KeypadModifier) == Qt::NoModifier) {
                service->listShortcuts();
                return true;
            }
            // Alt rules the shortcut out, so Ctrl+Shift+Alt combinations remain available to
            // others.
            const bool ctrlShift = m.testFlag(Qt::ControlModifier) && m.testFlag(Qt::ShiftModifier) &&
                                   !m.testFlag(Qt::AltModifier);
            const QChar c = ctrlShift ? MainUnit::ShortcutKeyChar(key->key(), key->nativeScanCode()) : QChar();
            if (!c.isNull()) {
                // The exception is caught here because it must not travel through Qt's event
                // handling. The key still counts as handled.
                try {
                    service->codeByShortcut(c);
                } catch (...) {
                    // A shortcut that cannot be applied leaves the document as it was.
                }
                return true;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

THitListClassifySource::THitListClassifySource(THitList& hits, std::function<QString()> documentText)
    : hits_(hits), documentText_(std::move(documentText)) {}

QStringList THitListClassifySource::Header() const {
    return hits_.rows().value(0);
}

// Hits are numbered from 1 to this count, as in rows_. The blank row of an empty list is included,
// but SelectHit gives false for it.
int THitListClassifySource::HitCount() const {
    return std::max(0, int(hits_.rows().size()) - 1);
}

// Positions outside the list read as an empty string instead of failing.
QString THitListClassifySource::Cell(int row, int column) const {
    return hits_.rows().value(row).value(column);
}

bool THitListClassifySource::SelectHit(int row) {
    return hits_.ShowRow(row);
}

QString THitListClassifySource::DocumentText() {
    return documentText_ ? documentText_() : QString();
}

// An empty result from the service means that nothing was coded, and so does having no service.
bool THitListClassifySource::CodeSelection(const QString& code) {
    return hits_.service && !hits_.service->codeSelection(code, true).isEmpty();
}

void THitListClassifySource::BeginBulk() {
    if (hits_.service) hits_.service->beginBulk();
}

// Closes the bulk run first and then shows the current hit once more, so the document on screen
// reflects the codings just made.
void THitListClassifySource::EndBulk() {
    if (hits_.service) hits_.service->endBulk();
    if (hits_.CurrentRow() > 0) hits_.ShowRow(hits_.CurrentRow());
}
