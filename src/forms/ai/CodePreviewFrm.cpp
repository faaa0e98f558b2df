/*
 * Shows a proposed coding for review: a tree of codes with their counts beside a grid of cases,
 * both drawn from one TCodingPreview that the dialog refers to but does not own. A command changes
 * the preview first, then redraws what it touched, with fillTree for the codes, fillGrid for the
 * cases and StatClick for the figures. StatClick writes into existing tree rows, so it has to
 * follow fillTree. Check boxes and the filter link the two halves: ticks mirror the codes of the
 * selected case, and the filter hides cases by the selected code. Applying, charting and table
 * output are left to callbacks set from outside.
 */
#include "forms/ai/CodePreviewFrm.h"

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>

#include "codebook/CodeTreeModel.h"
#include "core/KMiscMessages.h"
#include "forms/ai/AIAssistant.h"

namespace {
// Data role under which a tree row keeps the address of its CodeItem, stored as a quintptr. Each
// reader has to ask for that same type, or the value comes back as zero.
constexpr int kItemRole = Qt::UserRole + 1;

// The code tree: a drop is handed to the preview, which decides where the item goes.
class PreviewTree : public QTreeWidget {
public:
    using QTreeWidget::QTreeWidget;
    // Receives the row being moved and the row under the cursor. While it is empty, drops have no
    // effect.
    std::function<void(QTreeWidgetItem* dragged, QTreeWidgetItem* target)> dropped;

protected:
    // The base class is not called, so the widget never moves a row by itself; the rows change
    // only when the dialog rebuilds the tree from the preview. A drop on empty space has no target
    // and is ignored.
    void dropEvent(QDropEvent* event) override {
        QTreeWidgetItem* target = itemAt(event->position().toPoint());
        QTreeWidgetItem* dragged = currentItem();
        // With a move action Qt would delete the dragged row from the view once the drag ends.
        // Reporting IgnoreAction, yet accepting the event, keeps the row in place until the
        // preview has decided.
        event->setDropAction(Qt::IgnoreAction);
        event->accept();
        if (dropped && dragged && target) dropped(dragged, target);
    }
};
}  // namespace

using AIOpenEnded::TCodingPreview;
using codebook::CodeItem;

TCodingPreviewDlg::TCodingPreviewDlg(TCodingPreview& preview, QWidget* parent) : QDialog(parent), preview_(preview) {
    setObjectName(QStringLiteral("CodingPreviewDlg"));
    setWindowTitle(QStringLiteral("Coding Preview"));
    auto* layout = new QVBoxLayout(this);
    auto* tools = new QHBoxLayout;
    // Adds each button to the bar as it is made, so the order of the calls below is the order on
    // screen.
    const auto button = [&](const QString& text, const QString& hint, const char* name) {
        auto* b = new QPushButton(text, this);
        b->setToolTip(hint);
        b->setObjectName(QString::fromLatin1(name));
        tools->addWidget(b);
        return b;
    };
    ApplyBtn_ = button(QStringLiteral("Apply"), QStringLiteral("Apply all changes"), "ApplyBtn");
    NewBtn_ = button(QStringLiteral("New..."), QStringLiteral("Create a new code"), "NewCodeBtn");
    EditBtn_ = button(QStringLiteral("Edit..."), QStringLiteral("Edit the code or category"), "EditCodeBtn");
    DeleteBtn_ = button(QStringLiteral("Delete..."), QStringLiteral("Delete the code"), "DeleteCodeBtn");
    MergeBtn_ = button(QStringLiteral("Merge..."),
                       QStringLiteral("Merge the code into another one or code into the selected category"), "MergeBtn");
    FilterBtn_ = button(QStringLiteral("Filter"), QStringLiteral("Filter rows to display those matching the selected item"),
                        "FilterBtn");
    FilterBtn_->setCheckable(true);
    CheckBtn_ = button(QStringLiteral("Check boxes"), QStringLiteral("Display check boxes allows one to  add or remove codes"),
                       "ViewCheckBox");
    CheckBtn_->setCheckable(true);
    GraphBtn_ = button(QStringLiteral("Chart"), QStringLiteral("Chart the current code statistics"), "Graph");
    auto* graphMenu = new QMenu(GraphBtn_);
    graphMenu->addAction(QStringLiteral("Frequency..."), this, [this] { Frequency1Click(false); });
    graphMenu->addAction(QStringLiteral("Case percent..."), this, [this] { Frequency1Click(true); });
    GraphBtn_->setMenu(graphMenu);
    OutputBtn_ = button(QStringLiteral("Table"), QStringLiteral("Save, print, append or copy the table"), "OutputBtn");
    auto* outputMenu = new QMenu(OutputBtn_);
    outputMenu->addAction(QStringLiteral("Save table to disk"), this, &TCodingPreviewDlg::SaveBtn2Click);
    outputMenu->addAction(QStringLiteral("Print table"), this, &TCodingPreviewDlg::PrintBtn2Click);
    outputMenu->addAction(QStringLiteral("Append table to report"), this, &TCodingPreviewDlg::SaveToReportClick);
    outputMenu->addAction(QStringLiteral("Copy table as HTML"), this, [this] { CopyTable(true); });
    outputMenu->addAction(QStringLiteral("Copy table as text"), this, [this] { CopyTable(false); });
    OutputBtn_->setMenu(outputMenu);
    AIBtn_ = button(QStringLiteral("AI"), QStringLiteral("Run AI based operation"), "AIBtn");
    auto* aiMenu = new QMenu(AIBtn_);
    RefineItem_ = aiMenu->addAction(QStringLiteral("Refine..."), this, &TCodingPreviewDlg::Refine1Click);
    // The caption is set each time the menu opens, because the selection may have changed since.
    // With a code named Price selected it reads Refine "Price"..., and with a category or nothing
    // selected the item is disabled.
    connect(aiMenu, &QMenu::aboutToShow, this, [this] {
        const CodeItem* item = selectedItem();
        const bool code = TCodingPreview::IsACode(item);
        RefineItem_->setEnabled(code);
        RefineItem_->setText(code ? QStringLiteral("Refine \"%1\"...").arg(item->Name()) : QStringLiteral("Refine..."));
    });
    aiMenu->addAction(QStringLiteral("Stability Test..."), this, &TCodingPreviewDlg::CrosscheckBtnClick)
        ->setToolTip(QStringLiteral("Evaluate agreement between two classification outputs (same or different models)."));
    AIBtn_->setMenu(aiMenu);
    tools_ = tools;
    tools->addStretch();
    layout->addLayout(tools);
    auto* split = new QSplitter(this);
    auto* tree = new PreviewTree(split);
    CodeList_ = tree;
    // InternalMove lets rows be dragged within this tree; PreviewTree takes over what the drop
    // does.
    CodeList_->setDragDropMode(QAbstractItemView::InternalMove);
    tree->dropped = [this](QTreeWidgetItem* dragged, QTreeWidgetItem* target) { dropped(dragged, target); };
    CodeList_->setColumnCount(3);
    CodeList_->setHeaderLabels({QStringLiteral("Codes"), QStringLiteral("Freq"), QStringLiteral("%")});
    AGrid_ = new QTableWidget(0, 3, split);
    AGrid_->setHorizontalHeaderLabels({QStringLiteral("Case"), QStringLiteral("Text"), QStringLiteral("Codes")});
    AGrid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    AGrid_->setSelectionMode(QAbstractItemView::SingleSelection);
    AGrid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    AGrid_->setWordWrap(true);
    AGrid_->setContextMenuPolicy(Qt::CustomContextMenu);
    split->setStretchFactor(1, 2);
    layout->addWidget(split);
    gridMenu_ = new QMenu(this);
    connect(ApplyBtn_, &QPushButton::clicked, this, &TCodingPreviewDlg::ApplyBtnClick);
    connect(NewBtn_, &QPushButton::clicked, this, &TCodingPreviewDlg::NewCodeBtnClick);
    connect(EditBtn_, &QPushButton::clicked, this, &TCodingPreviewDlg::EditCodeBtnClick);
    connect(DeleteBtn_, &QPushButton::clicked, this, &TCodingPreviewDlg::DeleteCodeBtnClick);
    connect(MergeBtn_, &QPushButton::clicked, this, &TCodingPreviewDlg::Merge1Click);
    connect(FilterBtn_, &QPushButton::toggled, this, &TCodingPreviewDlg::FilterBtnClick);
    connect(CheckBtn_, &QPushButton::toggled, this, &TCodingPreviewDlg::ViewCheckBoxClick);
    // Another case may hold other codes, so the ticks are read again whenever the current cell
    // changes.
    connect(AGrid_, &QTableWidget::currentCellChanged, this, [this] { refreshTicks(); });
    connect(CodeList_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* row, int column) {
        // itemChanged also fires for changes made by code. ticking_ masks the check states set by
        // ViewCheckBoxClick and refreshTicks, and the column test masks the figures that StatClick
        // writes to columns 1 and 2. Without them a mere redraw would add or remove codings.
        if (ticking_ || column != 0 || !CheckBtn_->isChecked()) return;
        const auto* item = reinterpret_cast<const CodeItem*>(row->data(0, kItemRole).value<quintptr>());
        if (!TCodingPreview::IsACode(item)) return;
        tick(item->Name(), row->checkState(0) == Qt::Checked);
    });
    connect(CodeList_, &QTreeWidget::currentItemChanged, this, [this] {
        refreshButtons();
        if (FilterBtn_->isChecked()) applyFilter();
    });
    connect(AGrid_, &QTableWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const int row = selectedRow();
        if (row < 0) return;
        // The menu is rebuilt for each request, since its Remove submenu lists the codes of the
        // current case.
        gridMenu_->clear();
        gridMenu_->addAction(QStringLiteral("Add coding..."), this, &TCodingPreviewDlg::Add1Click);
        QMenu* remove = gridMenu_->addMenu(QStringLiteral("Remove"));
        for (const QString& code : preview_.Rows()[row].codes) {
            QString caption = code;
            // A single ampersand in a menu caption marks a shortcut letter and disappears.
            // Doubled, it is shown: R&D is passed as R&&D and reads R&D.
            caption.replace(u'&', QStringLiteral("&&"));
            // The code is captured by value because popup returns at once and the loop's reference
            // is gone by the time the action runs. The uncut name is passed on, not the caption
            // with doubled ampersands.
            remove->addAction(caption, this, [this, code] { RemoveCode(code); })->setToolTip(code);
        }
        gridMenu_->popup(AGrid_->viewport()->mapToGlobal(at));
    });
    // The signals are connected and the buttons exist by now, which fillTree and fillGrid rely on:
    // both read the state of the check box and filter buttons. StatClick comes last as it needs
    // the tree rows.
    fillTree();
    fillGrid();
    StatClick();
    // A preview whose codes cannot be edited hides these four buttons; codings can still be added
    // to and removed from cases.
    NewBtn_->setVisible(preview_.EditableCodes);
    EditBtn_->setVisible(preview_.EditableCodes);
    DeleteBtn_->setVisible(preview_.EditableCodes);
    MergeBtn_->setVisible(preview_.EditableCodes);
    resize(1000, 640);
}

// Asks through the askText callback if one is set, otherwise in an input dialog. Cancelling the
// dialog yields an empty string, so callers cannot tell it from an empty entry.
QString TCodingPreviewDlg::ask(const QString& caption, const QString& prompt, const QString& preset) {
    if (askText) return askText(caption, prompt, preset);
    return QInputDialog::getText(this, caption, prompt, QLineEdit::Normal, preset);
}

// Returns the index of the choice picked, or -1 when the dialog is cancelled. The dialog hands
// back text, so of two equal choices the first index is returned.
int TCodingPreviewDlg::choose(const QString& question, const QStringList& choices) {
    if (askChoice) return askChoice(question, choices);
    bool ok = false;
    const QString picked = QInputDialog::getItem(this, windowTitle(), question, choices, 0, false, &ok);
    return ok ? int(choices.indexOf(picked)) : -1;
}

void TCodingPreviewDlg::fillTree() {
    CodeList_->clear();
    // Maps each item already added to its row, so that a child can find its parent's row. Items
    // must therefore come parent first; an item whose parent has no row yet, or has none at all,
    // becomes a top-level row.
    QHash<const CodeItem*, QTreeWidgetItem*> shown;
    for (const CodeItem* item : preview_.Tree().Items()) {
        QTreeWidgetItem* parent = shown.value(item->Parent());
        auto* row = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(CodeList_);
        row->setText(0, item->Name());
        row->setToolTip(0, item->Column(0));
        // The row keeps a bare pointer into the preview's tree and owns nothing. After items are
        // added, removed or merged the rows have to be rebuilt before they are read again.
        row->setData(0, kItemRole, QVariant::fromValue(quintptr(item)));
        if (item->IsCategory()) {
            QFont bold = row->font(0);
            bold.setBold(true);
            row->setFont(0, bold);
        }
        shown.insert(item, row);
    }
    CodeList_->expandAll();
    CodeList_->resizeColumnToContents(0);
    refreshButtons();
    // New rows have no check boxes, so they are put back if the button is on.
    if (CheckBtn_ && CheckBtn_->isChecked()) ViewCheckBoxClick(true);
}

void TCodingPreviewDlg::fillGrid() {
    const QVector<TCodingPreview::Row>& rows = preview_.Rows();
    AGrid_->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        // A con's row carries its store key, the case's number negated.
        auto* number = new QTableWidgetItem(QString::number(rows[r].number < 0 ? -rows[r].number : rows[r].number));
        number->setTextAlignment(Qt::AlignCenter);
        AGrid_->setItem(r, 0, number);
        AGrid_->setItem(r, 1, new QTableWidgetItem(rows[r].text));
        // One code per line within the cell. When codesColumn_ is 3, column 2 is free for the
        // sentiment label, which is why the column is never written as a fixed number.
        AGrid_->setItem(r, codesColumn_, new QTableWidgetItem(rows[r].codes.join(u'\n')));
        if (codesColumn_ == 3) AGrid_->setItem(r, 2, new QTableWidgetItem(sentimentLabel(r)));
    }
    AGrid_->resizeColumnToContents(0);
    // The width is fixed before the rows are fitted, because the height of wrapped text depends on
    // it.
    AGrid_->setColumnWidth(1, 380);
    AGrid_->resizeRowsToContents();
    applyFilter();
}

// Has the preview recount first, then copies the result to each tree row. An item without
// statistics gets blank cells, not zeros.
void TCodingPreviewDlg::StatClick() {
    preview_.StatClick();
    for (QTreeWidgetItemIterator it(CodeList_); *it; ++it) {
        const auto* item = reinterpret_cast<const CodeItem*>((*it)->data(0, kItemRole).value<quintptr>());
        const TCodingPreview::Stat s = preview_.StatOf(item);
        (*it)->setText(1, s.set ? QString::number(s.count) : QString());
        (*it)->setText(2, s.set ? TCodingPreview::PercentText(s.percent) : QString());
    }
}

// Gives the count and percentage as displayed, parted by a space. An unknown name gives an empty
// string, while a row with blank figures gives a single space.
QString TCodingPreviewDlg::shownStat(const QString& name) const {
    const auto found = CodeList_->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? QString() : found.first()->text(1) + u' ' + found.first()->text(2);
}

CodeItem* TCodingPreviewDlg::selectedItem() const {
    QTreeWidgetItem* row = CodeList_->currentItem();
    return row ? reinterpret_cast<CodeItem*>(row->data(0, kItemRole).value<quintptr>()) : nullptr;
}

// Grid row r shows preview_.Rows()[r], so the index serves both. It is checked against the preview
// as well, and -1 means no usable row.
int TCodingPreviewDlg::selectedRow() const {
    const int row = AGrid_->currentRow();
    return row >= 0 && row < preview_.Rows().size() ? row : -1;
}

// Selects the first row at any depth with exactly this name, and returns false, leaving the
// selection alone, if there is none.
bool TCodingPreviewDlg::selectItem(const QString& name) {
    const auto found = CodeList_->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
    if (found.isEmpty()) return false;
    CodeList_->setCurrentItem(found.first());
    return true;
}

void TCodingPreviewDlg::selectRow(int row) { AGrid_->selectRow(row); }

void TCodingPreviewDlg::refreshButtons() {
    const CodeItem* item = selectedItem();
    // The first item of the tree is taken as the root, which can be neither renamed nor merged. On
    // an empty tree value(0) gives null instead of failing.
    const bool notRoot = item && item != preview_.Tree().Items().value(0);
    EditBtn_->setEnabled(notRoot);
    MergeBtn_->setEnabled(notRoot);
    NewBtn_->setEnabled(notRoot);
    DeleteBtn_->setEnabled(TCodingPreview::IsACode(item));
}

void TCodingPreviewDlg::applyFilter() {
    // With the filter on but nothing selected, selectedItem is null too, so the rows shown are the
    // same as with the filter off.
    const QVector<int> shown = FilterBtn_->isChecked() ? preview_.FilterRows(selectedItem()) : preview_.FilterRows(nullptr);
    for (int r = 0; r < AGrid_->rowCount(); ++r) AGrid_->setRowHidden(r, !shown.contains(r));
}

void TCodingPreviewDlg::FilterBtnClick() { applyFilter(); }

void TCodingPreviewDlg::ApplyBtnClick() {
    // Without a callback the dialog simply closes as accepted. With one, a false result keeps it
    // open and the changes at hand.
    if (!apply || apply()) accept();
}

void TCodingPreviewDlg::NewCodeBtnClick() {
    const QString name = ask(QStringLiteral("Add a code"), QStringLiteral("Code name:"), QString());
    // The selected item tells the preview where the new code belongs. A non-empty result is a
    // message for the user; the tree is rebuilt either way.
    const QString message = preview_.NewCode(name, selectedItem());
    if (!message.isEmpty()) KMisc::hvShowMessage(message);
    fillTree();
    StatClick();
}

void TCodingPreviewDlg::EditCodeBtnClick() {
    CodeItem* item = selectedItem();
    // Repeats the test that enables the button, so a direct call with the root or nothing selected
    // does nothing.
    if (!item || item == preview_.Tree().Items().value(0)) return;
    const QString message = preview_.RenameCode(item, ask(QStringLiteral("Rename code"), QStringLiteral("New name"), item->Name()));
    if (!message.isEmpty()) KMisc::hvShowMessage(message);
    fillTree();
    // The grid cells spell out code names, so they are rewritten along with the tree.
    fillGrid();
    StatClick();
}

void TCodingPreviewDlg::DeleteCodeBtnClick() {
    CodeItem* item = selectedItem();
    // Only codes can be deleted; a category, or no selection, ends here before any question is
    // asked.
    if (!TCodingPreview::IsACode(item)) return;
    if (!KMisc::Confirmer(QStringLiteral("Are you sure you want to delete ") + item->Name() + u'?')) return;
    preview_.DeleteCode(item);
    fillTree();
    fillGrid();
}

void TCodingPreviewDlg::Merge1Click() {
    CodeItem* item = selectedItem();
    if (!item || item == preview_.Tree().Items().value(0)) return;
    // A category takes in the codes beneath it and needs only a confirmation; a single code needs
    // a target to be chosen.
    if (item->IsCategory()) {
        if (!KMisc::Confirmer(QStringLiteral("Are you sure you want to transform %1 to a code and merge all codes underneath it")
                                  .arg(item->Name().toUpper())))
            return;
        preview_.MergeCategory(item);
    } else {
        QStringList names;
        QVector<CodeItem*> targets;
        for (CodeItem* other : preview_.Tree().Items())
            if (other != item && TCodingPreview::IsACode(other)) {
                // Both lists grow together, so the index picked among the names is also the index
                // of the target item.
                names << other->Name();
                targets << other;
            }
        const int picked = choose(QStringLiteral("Merge ") + item->Name() + QStringLiteral(" into:"), names);
        if (picked < 0) return;
        preview_.MergeCode(item, targets[picked]);
    }
    fillTree();
    fillGrid();
    StatClick();
}

void TCodingPreviewDlg::Add1Click() {
    const int row = selectedRow();
    if (row < 0) return;
    QStringList names;
    for (const CodeItem* item : preview_.Tree().Items())
        if (TCodingPreview::IsACode(item)) names << item->Name();
    const int picked = choose(QStringLiteral("Code selection"), names);
    if (picked < 0) return;
    preview_.AddCoding(row, names[picked]);
    // Only one case changed, so its cell and height are refreshed instead of refilling the grid.
    // The height has to follow because each code takes a line of its own.
    AGrid_->item(row, codesColumn_)->setText(preview_.Rows()[row].codes.join(u'\n'));
    AGrid_->resizeRowToContents(row);
    StatClick();
}

void TCodingPreviewDlg::RemoveCode(const QString& code) {
    const int row = selectedRow();
    if (row < 0) return;
    // The cell is rewritten from the preview afterwards, so it shows what is really stored even if
    // the code was not there to remove.
    preview_.RemoveCoding(row, code);
    AGrid_->item(row, codesColumn_)->setText(preview_.Rows()[row].codes.join(u'\n'));
    AGrid_->resizeRowToContents(row);
    StatClick();
}

void TCodingPreviewDlg::dropped(QTreeWidgetItem* dragged, QTreeWidgetItem* target) {
    const auto of = [](QTreeWidgetItem* row) { return reinterpret_cast<CodeItem*>(row->data(0, kItemRole).value<quintptr>()); };
    // Copied now because fillTree deletes the dragged row; the name is what selectItem uses to
    // find its successor. If MoveItem refuses, nothing is redrawn.
    const QString name = dragged->text(0);
    // Deferred: the tree is rebuilt, and the drop's items must outlive the event.
    if (preview_.MoveItem(of(dragged), of(target)))
        QMetaObject::invokeMethod(
            this,
            [this, name] {
                fillTree();
                StatClick();
                selectItem(name);
            },
            Qt::QueuedConnection);
}

// Does what dragging the current row onto the named one would do, without a mouse event. An
// unknown name or no current row changes nothing.
void TCodingPreviewDlg::DropOn(const QString& targetName) {
    const auto found = CodeList_->findItems(targetName, Qt::MatchExactly | Qt::MatchRecursive);
    if (CodeList_->currentItem() && !found.isEmpty()) dropped(CodeList_->currentItem(), found.first());
}

// --- Chart, output and check boxes --------------------------------------------------------------

void TCodingPreviewDlg::Frequency1Click(bool percent) {
    // Values are held as whole tenths, so one chart call serves both kinds: a count of 12 becomes
    // 120 and 33.33 percent becomes 333.
    struct Bar {
        QString name;
        int tenths;
    };
    QVector<Bar> bars;
    for (const CodeItem* item : preview_.Tree().Items()) {
        if (!TCodingPreview::IsACode(item)) continue;
        const TCodingPreview::Stat s = preview_.StatOf(item);
        bars.push_back({item->Name(), int(std::lround((percent ? s.percent : s.count) * 10))});
    }
    // Largest first, and by name where the tenths are equal. Rounding comes before sorting, so
    // 33.33 and 33.28 percent both count as 333 and are ordered by name.
    std::stable_sort(bars.begin(), bars.end(), [](const Bar& a, const Bar& b) {
        if (a.tenths != b.tenths) return a.tenths > b.tenths;
        return a.name < b.name;
    });
    QStringList labels;
    QVector<int> tenths;
    for (const Bar& b : bars) {
        labels << b.name;
        tenths << b.tenths;
    }
    // The root's name stands for what was asked in the chart title; an empty tree leaves it blank.
    const CodeItem* root = preview_.Tree().Items().value(0);
    const QString name = root ? root->Name() : QString();
    const QString title = percent ? QStringLiteral("Responses to %1 in percentage").arg(name)
                                  : QStringLiteral("Frequency of responses to %1").arg(name);
    if (chart) chart(labels, tenths, preview_.NResponses, percent, title);
}

// This and the next two commands hand the grid to a callback of their own and do nothing if it is
// not set.
void TCodingPreviewDlg::SaveBtn2Click() {
    if (table.save) table.save(QStringLiteral("AI Open-ended"), AGrid_);
}
void TCodingPreviewDlg::PrintBtn2Click() {
    if (table.print) table.print(QStringLiteral("AI Open-ended"), AGrid_);
}
void TCodingPreviewDlg::SaveToReportClick() {
    if (table.report) table.report(QStringLiteral("AI Open-ended"), AGrid_);
}

void TCodingPreviewDlg::CopyTable(bool html) {
    const QString text = GridAsText(AGrid_);
    auto* data = new QMimeData;
    // Plain text is put on the clipboard in both modes, so a program that cannot paste HTML still
    // gets the table.
    data->setText(text);
    if (html) {
        QString out = QStringLiteral("<table border=\"1\">");
        // Rows are split at a carriage return with line feed and cells at tabs; a lone line feed
        // stays inside its cell. Cell text is escaped so that characters such as < are shown and
        // not read as tags.
        for (const QString& line : text.split(QStringLiteral("\r\n"))) {
            out += QStringLiteral("<tr>");
            for (const QString& cell : line.split(u'\t')) out += QStringLiteral("<td>") + cell.toHtmlEscaped() + QStringLiteral("</td>");
            out += QStringLiteral("</tr>");
        }
        data->setHtml(out + QStringLiteral("</table>"));
    }
    // The clipboard takes ownership of data, so it must not be deleted here.
    QApplication::clipboard()->setMimeData(data);
}

// Gives each code a check box or takes it away; categories have none. It runs both as the button's
// handler and when called directly.
void TCodingPreviewDlg::ViewCheckBoxClick(bool on) {
    ticking_ = true;
    for (QTreeWidgetItemIterator it(CodeList_); *it; ++it) {
        const auto* item = reinterpret_cast<const CodeItem*>((*it)->data(0, kItemRole).value<quintptr>());
        if (!TCodingPreview::IsACode(item)) continue;
        if (on)
            (*it)->setCheckState(0, Qt::Unchecked);
        else
            (*it)->setData(0, Qt::CheckStateRole, QVariant());
    }
    ticking_ = false;
    // Setting the button fires toggled and enters this method once more; by then the states agree,
    // so it goes no deeper. It has to precede refreshTicks, which does nothing while the button is
    // off.
    if (CheckBtn_->isChecked() != on) CheckBtn_->setChecked(on);
    refreshTicks();
}

void TCodingPreviewDlg::refreshTicks() {
    if (!CheckBtn_ || !CheckBtn_->isChecked()) return;
    const int row = selectedRow();
    // Without a selected case the list is empty, which clears all ticks.
    const QStringList codes = row >= 0 ? preview_.Rows()[row].codes : QStringList();
    ticking_ = true;
    for (QTreeWidgetItemIterator it(CodeList_); *it; ++it) {
        const auto* item = reinterpret_cast<const CodeItem*>((*it)->data(0, kItemRole).value<quintptr>());
        if (!TCodingPreview::IsACode(item)) continue;
        const bool held = std::any_of(codes.begin(), codes.end(), [&](const QString& c) {
            // Spaces around the stored name and its letter case are ignored, so a stored " price "
            // ticks the code Price.
            return c.trimmed().compare(item->Name(), Qt::CaseInsensitive) == 0;
        });
        (*it)->setCheckState(0, held ? Qt::Checked : Qt::Unchecked);
    }
    ticking_ = false;
}

void TCodingPreviewDlg::tick(const QString& name, bool on) {
    // The tick applies to the selected case; with none selected there is nothing to change in the
    // preview.
    const int row = selectedRow();
    if (row < 0) return;
    if (on)
        preview_.AddCoding(row, name);
    else
        preview_.RemoveCoding(row, name);
    AGrid_->item(row, codesColumn_)->setText(preview_.Rows()[row].codes.join(u'\n'));
    AGrid_->resizeRowToContents(row);
    StatClick();
    // Sets the boxes again from the preview, so they show the codes the case now holds and not
    // merely what was clicked.
    refreshTicks();
}
