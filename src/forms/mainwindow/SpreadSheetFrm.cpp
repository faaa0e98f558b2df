/*
 * Builds a grid dialog over the cases of a table and passes the user's edits to a
 * SpreadsheetModel, where they wait for Apply. The view reads through a colouring proxy with the
 * model's own rows and columns, so grid positions go to the model unchanged. The clipboard
 * commands start from one bounding rectangle of the selected cells, and the last copied block is
 * remembered to tell the dialog's own clipboard text from other text. Saving, printing and
 * following a record are callbacks, and an unset one makes its command do nothing.
 */
#include "forms/mainwindow/SpreadSheetFrm.h"

#include <QColor>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QMenu>
#include <QToolButton>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QInputDialog>
#include <QKeyEvent>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include <exception>

#include "core/KMiscMessages.h"
#include "core/UiServices.h"
#include "core/KMiscValueLabels.h"
#include "core/KMiscVariables.h"
#include "mainwindow/SpreadsheetModel.h"

using MainUnit::SpreadsheetModel;

namespace {

// The list entry that asks for a label instead of being one. ListDelegate compares it by its exact
// text, so the lists must offer it in this spelling.
const QString kNewValue = QStringLiteral("<new value>");

// The marks: changed cells light cyan, read-only columns a pale grey.
class MarkedModel : public QIdentityProxyModel {
public:
    explicit MarkedModel(SpreadsheetModel& m, QObject* parent) : QIdentityProxyModel(parent), m_(m) {
        setSourceModel(&m);
    }
    QVariant data(const QModelIndex& index, int role) const override {
        // Column 0 gets no mark. A changed cell is tested first, so the cyan wins over the grey
        // where both would apply.
        if (role == Qt::BackgroundRole && index.column() > 0) {
            if (m_.modified(index.row(), index.column())) return QColor(206, 255, 255);
            if (m_.readOnly(index.column())) return QColor(250, 248, 241);
        }
        if (role == Qt::TextAlignmentRole && index.column() == 0) return int(Qt::AlignCenter);
        return QIdentityProxyModel::data(index, role);
    }

private:
    // The source model under its own type, because modified() and readOnly() are not part of the
    // QAbstractItemModel interface.
    SpreadsheetModel& m_;
};

// Label and boolean columns are edited with their lists.
class ListDelegate : public QStyledItemDelegate {
public:
    ListDelegate(TSpreadsheetEditor& editor, SpreadsheetModel& m) : QStyledItemDelegate(&editor), e_(editor), m_(m) {}
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QStringList items = m_.listItems(index.column());
        // A column without a list falls back to the standard editor, and the two methods below
        // tell the cases apart by the editor's type alone.
        if (items.isEmpty()) return QStyledItemDelegate::createEditor(parent, option, index);
        auto* combo = new QComboBox(parent);
        combo->setMaxVisibleItems(30);
        combo->addItems(items);
        return combo;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        if (auto* combo = qobject_cast<QComboBox*>(editor)) {
            // A cell text that is not in the list gives -1, which leaves the box with no entry
            // chosen.
            combo->setCurrentIndex(combo->findText(index.data().toString()));
            return;
        }
        QStyledItemDelegate::setEditorData(editor, index);
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        if (auto* combo = qobject_cast<QComboBox*>(editor)) {
            if (combo->currentText() == kNewValue) {
                // NewLabel marks the cell itself once a label was given, so nothing is written
                // here. The request entry must not reach setData, or its text would become the
                // cell's value.
                e_.NewLabel(index.row(), index.column());
                return;
            }
            model->setData(index, combo->currentText());
            return;
        }
        QStyledItemDelegate::setModelData(editor, model, index);
    }

private:
    TSpreadsheetEditor& e_;
    SpreadsheetModel& m_;
};

}  // namespace

TSpreadsheetEditor::TSpreadsheetEditor(TAdsTable& table, QWidget* parent)
    : QDialog(parent), model_(std::make_unique<SpreadsheetModel>(table)) {
    setObjectName(QStringLiteral("SpreadsheetEditor"));
    setWindowTitle(QStringLiteral("Spreadsheet Editor"));
    setSizeGripEnabled(true);
    AGrid = new QTableView(this);
    AGrid->setObjectName(QStringLiteral("AGrid"));
    AGrid->setModel(new MarkedModel(*model_, this));
    AGrid->setItemDelegate(new ListDelegate(*this, *model_));
    AGrid->setSortingEnabled(true);
    AGrid->horizontalHeader()->setSortIndicatorShown(true);
    AGrid->verticalHeader()->hide();
    auto tool = [this](const QString& text, const QString& hint, const char* name) {
        auto* b = new QToolButton(this);
        b->setText(text);
        b->setToolTip(hint);
        b->setObjectName(QLatin1String(name));
        return b;
    };
    CutBtn = tool(QStringLiteral("Cut"), QStringLiteral("Cut to clipboard"), "CutBtn");
    CopyBtn = tool(QStringLiteral("Copy"), QStringLiteral("Copy to clipboard"), "CopyBtn");
    PasteBtn = tool(QStringLiteral("Paste"), QStringLiteral("Paste from clipboard"), "PasteBtn");
    AlignBtn = tool(QStringLiteral("Align"), QStringLiteral("Align"), "AlignBtn");
    PropertiesBtn = tool(QStringLiteral("Properties..."), QStringLiteral("Properties..."), "PropertiesBtn");
    StatisticsBtn = tool(QStringLiteral("Statistics..."), QStringLiteral("Statistics..."), "StatisticsBtn");
    SaveBtn = tool(QStringLiteral("Save"), QStringLiteral("Save table to disk"), "SaveBtn");
    PrintBtn = tool(QStringLiteral("Print"), QStringLiteral("Print table"), "PrintBtn");
    SyncBtn = tool(QStringLiteral("Synchronize"), QStringLiteral("Synchronize table with main window"), "SyncBtn");
    // The pressed state is the setting itself: the row-change handler below reads it at each move,
    // and toggled reports both directions to SynchronizeClick.
    SyncBtn->setCheckable(true);

    GridPopup = new QMenu(this);
    GridPopup->setObjectName(QStringLiteral("GridPopup"));
    Cut1 = GridPopup->addAction(QStringLiteral("Cut"));
    Cut1->setObjectName(QStringLiteral("Cut1"));
    Cut1->setShortcut(QKeySequence::Cut);
    Copy1 = GridPopup->addAction(QStringLiteral("Copy"));
    Copy1->setObjectName(QStringLiteral("Copy1"));
    Copy1->setShortcut(QKeySequence::Copy);
    Paste1 = GridPopup->addAction(QStringLiteral("Paste"));
    Paste1->setObjectName(QStringLiteral("Paste1"));
    Paste1->setShortcut(QKeySequence::Paste);
    QMenu* align = GridPopup->addMenu(QStringLiteral("Align"));
    AlignLeft1 = align->addAction(QStringLiteral("Left"));
    AlignCenter1 = align->addAction(QStringLiteral("Center"));
    AlignRight1 = align->addAction(QStringLiteral("Right"));
    for (QAction* a : {AlignLeft1, AlignCenter1, AlignRight1}) a->setCheckable(true);
    // The button opens the same submenu as the context menu, so both share the three actions and
    // their check marks.
    AlignBtn->setMenu(align);
    AlignBtn->setPopupMode(QToolButton::InstantPopup);
    GridPopup->addSeparator();
    QAction* props = GridPopup->addAction(QStringLiteral("Properties..."));
    QAction* stats = GridPopup->addAction(QStringLiteral("Statistics..."));
    GridPopup->addSeparator();
    QAction* save = GridPopup->addAction(QStringLiteral("Save table to disk"));
    QAction* print = GridPopup->addAction(QStringLiteral("Print table"));
    // The clipboard keys work while the grid has the focus.
    for (QAction* a : {Cut1, Copy1, Paste1}) {
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        AGrid->addAction(a);
    }
    // The view answers the clipboard keys itself with the current cell only; the editor's own
    // commands take them instead.
    AGrid->installEventFilter(this);
    AGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    // The commands are brought up to date just before the menu opens, because a change of the
    // clipboard alone does not call CheckButtons. The alignment is compared as a whole value, so
    // one with further flags ticks none of the three. The position arrives in viewport
    // coordinates, hence the mapping through the viewport.
    connect(AGrid, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        CheckButtons();
        const Qt::Alignment a = model_->alignment(AGrid->currentIndex().column());
        AlignLeft1->setChecked(a == Qt::AlignLeft);
        AlignCenter1->setChecked(a == Qt::AlignHCenter);
        AlignRight1->setChecked(a == Qt::AlignRight);
        GridPopup->popup(AGrid->viewport()->mapToGlobal(at));
    });
    connect(Cut1, &QAction::triggered, this, &TSpreadsheetEditor::Cut1Click);
    connect(Copy1, &QAction::triggered, this, &TSpreadsheetEditor::Copy1Click);
    connect(Paste1, &QAction::triggered, this, &TSpreadsheetEditor::Paste1Click);
    connect(CutBtn, &QToolButton::clicked, this, &TSpreadsheetEditor::Cut1Click);
    connect(CopyBtn, &QToolButton::clicked, this, &TSpreadsheetEditor::Copy1Click);
    connect(PasteBtn, &QToolButton::clicked, this, &TSpreadsheetEditor::Paste1Click);
    connect(AlignLeft1, &QAction::triggered, this, [this] { AlignClick(Qt::AlignLeft); });
    connect(AlignCenter1, &QAction::triggered, this, [this] { AlignClick(Qt::AlignHCenter); });
    connect(AlignRight1, &QAction::triggered, this, [this] { AlignClick(Qt::AlignRight); });
    connect(props, &QAction::triggered, this, &TSpreadsheetEditor::PropertiesClick);
    connect(PropertiesBtn, &QToolButton::clicked, this, &TSpreadsheetEditor::PropertiesClick);
    connect(stats, &QAction::triggered, this, &TSpreadsheetEditor::StatisticsClick);
    connect(StatisticsBtn, &QToolButton::clicked, this, &TSpreadsheetEditor::StatisticsClick);
    auto saveIt = [this] {
        if (saveTable) saveTable(QStringLiteral("Data table"), AGrid);
    };
    auto printIt = [this] {
        if (printTable) printTable(QStringLiteral("Data table"), AGrid);
    };
    connect(save, &QAction::triggered, this, saveIt);
    connect(SaveBtn, &QToolButton::clicked, this, saveIt);
    connect(print, &QAction::triggered, this, printIt);
    connect(PrintBtn, &QToolButton::clicked, this, printIt);
    connect(SyncBtn, &QToolButton::toggled, this, &TSpreadsheetEditor::SynchronizeClick);

    ApplyBtn = new QPushButton(QStringLiteral("Apply"), this);
    ApplyBtn->setObjectName(QStringLiteral("ApplyBtn"));
    ApplyBtn->setToolTip(QStringLiteral("Apply all changes"));
    CloseBtn = new QPushButton(QStringLiteral("Close"), this);
    CloseBtn->setObjectName(QStringLiteral("CloseBtn"));
    CloseBtn->setToolTip(QStringLiteral("Cancel all changes and exit"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ApplyBtn);
    for (QToolButton* b : {CutBtn, CopyBtn, PasteBtn, AlignBtn, PropertiesBtn, StatisticsBtn, SaveBtn, PrintBtn, SyncBtn})
        buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(CloseBtn);
    auto* box = new QVBoxLayout(this);
    box->addLayout(buttons);
    box->addWidget(AGrid);
    connect(ApplyBtn, &QPushButton::clicked, this, &TSpreadsheetEditor::ApplyBtnClick);
    connect(CloseBtn, &QPushButton::clicked, this, &TSpreadsheetEditor::CloseClick);
    // The view makes its selection model in setModel, so these connections must come after that
    // call. Another setModel would bring a new selection model and leave both of them behind.
    connect(AGrid->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TSpreadsheetEditor::CheckButtons);
    // Moving within one row sends nothing; only a new current row is translated to its record and
    // passed on.
    connect(AGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& now) {
        if (SyncBtn->isChecked() && now.isValid() && moveToRecord) moveToRecord(model_->recordOf(now.row()));
    });
    resize(800, 500);
    // Nothing is selected yet, so this starts the clipboard commands disabled.
    CheckButtons();
}

// Defined here because the header only declares SpreadsheetModel, and the unique_ptr needs the
// complete type to delete it.
TSpreadsheetEditor::~TSpreadsheetEditor() = default;

// A failed load is reported and the header is still set up for whatever columns the model then
// has. The widths are set anew at each load, which also undoes those the user dragged.
void TSpreadsheetEditor::Loaddata() {
    try {
        model_->Load();
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    // Section -1 takes the sort arrow off the columns, so that the header does not show an order
    // from before the load.
    AGrid->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    for (int c = 0; c < model_->columnCount(); ++c) AGrid->setColumnWidth(c, c == 0 ? 60 : 110);
}

// The flash is reached only when Apply did not throw. The viewport is repainted in both cases,
// because the marks are asked from the model at painting time.
void TSpreadsheetEditor::ApplyBtnClick() {
    try {
        model_->Apply();
        Ui().flash(QStringLiteral("Saved!"), 500);
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    AGrid->viewport()->update();
}

void TSpreadsheetEditor::CloseClick() {
    // The question is asked only when something is pending; with no changes the dialog closes at
    // once.
    if (model_->pendingChanges() > 0 && !KMisc::Confirmer(QStringLiteral("Do you want to lose all changes?"))) return;
    accept();
}

// The label and the cell go separate ways: a new label is stored immediately by SaveValueLabels,
// while the cell is only marked in the model. Cancelling or entering only blanks leaves both
// alone.
void TSpreadsheetEditor::NewLabel(int row, int column) {
    QInputDialog prompt(this);
    prompt.setWindowTitle(QStringLiteral("Please enter value"));
    prompt.setLabelText(model_->variableOf(column) + u':');
    const int result = execDialog ? execDialog(&prompt) : prompt.exec();
    if (result != QDialog::Accepted) return;  // the cell keeps its text
    const QString label = prompt.textValue().trimmed();
    if (label.isEmpty()) return;
    const int varNo = KMisc::GetVarNo(model_->variableOf(column));
    QString shown = label;
    // LabelToValue giving back something other than the label means that the label is already
    // known. It is then not added again, but the cell still receives it below.
    if (KMisc::LabelToValue(varNo, label) != label) {
        KMisc::hvShowMessage(QStringLiteral("Label already exists!"));
    } else {
        const KMisc::VariableInfo* v = KMisc::NVar[size_t(varNo)].get();
        // A linked variable takes its labels from another one, so the new label must go to that
        // owner. With LinkToVar at 4 it is added to variable 4, with -1 to the variable itself.
        KMisc::AddNewLabel(v->LinkToVar >= 0 ? v->LinkToVar : varNo, label);
        KMisc::SaveValueLabels();
    }
    model_->markCell(row, column, shown);
}

// Gives the smallest rectangle around the selected cells, including unselected ones in between.
// Cells (2,1) and (5,3) give rows 2 to 5 and columns 1 to 3. With nothing selected the top stays
// -1, which empty() tests.
TSpreadsheetEditor::Rect TSpreadsheetEditor::selection() const {
    Rect r;
    const QModelIndexList cells = AGrid->selectionModel() ? AGrid->selectionModel()->selectedIndexes() : QModelIndexList();
    for (const QModelIndex& i : cells) {
        // The first cell sets all four edges, since qMin against the initial -1 would keep -1 for
        // good.
        if (r.empty()) {
            r = {i.row(), i.column(), i.row(), i.column()};
            continue;
        }
        r.top = qMin(r.top, i.row());
        r.left = qMin(r.left, i.column());
        r.bottom = qMax(r.bottom, i.row());
        r.right = qMax(r.right, i.column());
    }
    return r;
}

// Compares the clipboard with the copied block and derives the state of the three commands from
// it. The menu actions are set first and the tool buttons copy them, so the two cannot differ.
// Paste1Click and the key handling rely on the result.
void TSpreadsheetEditor::CheckButtons() {
    const Rect sel = selection();
    bool anyReadOnly = false;
    if (!sel.empty())
        for (int c = sel.left; c <= sel.right; ++c) anyReadOnly = anyReadOnly || model_->readOnly(c);
    const QString clip = QGuiApplication::clipboard()->text();
    bool paste = true;
    if (copied_.left < 0 || clip != copied_.text) {
        // Another program's text: pasted only where the last copied block could have gone.
        if (copied_.left >= 0) {
            // Once the clipboard has moved on, the block's position means nothing and is dropped.
            // copiedWritable_ is kept, as it still decides about the other text.
            copied_ = Block();
        }
        paste = copiedWritable_;
    } else if (!sel.empty()) {
        // The dialog's own block must go back to its columns. With rows 4 to 6 of columns 2 to 3
        // copied, the selection must start at column 2, end at 3 if it spans several columns, and
        // hold three rows. A block of one row accepts any number of rows, which Paste1Click then
        // fills.
        const bool several = sel.top != sel.bottom || sel.left != sel.right;
        const int blockRows = copied_.bottom - copied_.top + 1;
        if (sel.left != copied_.left) paste = false;
        if (several && sel.left != sel.right && sel.right != copied_.right) paste = false;
        if (blockRows > 1 && sel.bottom - sel.top + 1 != blockRows) paste = false;
    }
    Paste1->setEnabled(paste && !sel.empty());
    Cut1->setEnabled(!sel.empty() && !anyReadOnly);
    Copy1->setEnabled(!sel.empty());
    CutBtn->setEnabled(Cut1->isEnabled());
    CopyBtn->setEnabled(Copy1->isEnabled());
    PasteBtn->setEnabled(Paste1->isEnabled());
}

// Remembers the block together with its text, because CheckButtons recognises the block by
// comparing exactly this text with the clipboard. A single read-only column makes the whole block
// count as not writable.
void TSpreadsheetEditor::Copy1Click() {
    const Rect sel = selection();
    if (sel.empty()) return;
    copied_.text = model_->BlockText(sel.top, sel.left, sel.bottom, sel.right);
    copied_.left = sel.left;
    copied_.right = sel.right;
    copied_.top = sel.top;
    copied_.bottom = sel.bottom;
    copiedWritable_ = true;
    for (int c = sel.left; c <= sel.right; ++c) copiedWritable_ = copiedWritable_ && !model_->readOnly(c);
    QGuiApplication::clipboard()->setText(copied_.text);
    // Setting the clipboard does not change the selection, so the paste command has to be
    // refreshed by hand.
    CheckButtons();
}

// Copying goes first, while the cells still hold the text. Read-only columns are not tested here;
// CheckButtons disables the command for them, so a caller must look at Cut1 first, as eventFilter
// does.
void TSpreadsheetEditor::Cut1Click() {
    const Rect sel = selection();
    if (sel.empty()) return;
    Copy1Click();
    model_->Cut(sel.top, sel.left, sel.bottom, sel.right);
}

void TSpreadsheetEditor::Paste1Click() {
    // The clipboard may have changed since the last check. The call also drops an outdated block,
    // which sends other text into the first branch below.
    CheckButtons();
    if (!Paste1->isEnabled()) return;
    const Rect sel = selection();
    if (sel.empty()) return;
    const QString clip = QGuiApplication::clipboard()->text();
    const bool single = sel.top == sel.bottom && sel.left == sel.right;
    const bool sameSize = copied_.left >= 0 && sel.bottom - sel.top == copied_.bottom - copied_.top &&
                          sel.right - sel.left == copied_.right - copied_.left;
    // One selected cell, a selection of the block's own size and text from elsewhere are pasted
    // once, from the upper left corner of the selection.
    if (single || sameSize || copied_.left < 0 || clip != copied_.text) {
        QStringList badDates;
        model_->PasteBlock(clip, sel.top, sel.left, &badDates);
        // A refused date is told in a plain message box, as the grid's own check tells it.
        for (const QString& d : badDates) Ui().plainMessage(QStringLiteral("'%1' is not a valid date").arg(d));
        return;
    }
    // A block pasted into a larger selection is repeated down every selected row.
    std::vector<int> rows;
    // Rows without a selected cell in the block's first column are left out: with rows 5, 6 and 8
    // selected, row 7 is skipped. The indexes must come from the view's model, since the selection
    // belongs to the proxy and not to model_.
    for (int r = sel.top; r <= sel.bottom; ++r)
        if (AGrid->selectionModel()->isSelected(AGrid->model()->index(r, copied_.left))) rows.push_back(r);
    // Lines of the block are parted by CR and LF, so section 0 is its first row without the line
    // end.
    const QString firstLine = copied_.text.section(QStringLiteral("\r\n"), 0, 0);
    model_->PasteRepeated(firstLine, rows, copied_.left);
}

// Alignment belongs to whole columns. The current column is set even without a selection, and each
// column of the selection rectangle follows, however few of its cells are selected.
void TSpreadsheetEditor::AlignClick(Qt::Alignment a) {
    const Rect sel = selection();
    const int current = AGrid->currentIndex().column();
    if (current > 0) model_->setAlignment(current, a);
    if (!sel.empty())
        for (int c = sel.left; c <= sel.right; ++c) model_->setAlignment(c, a);
}

void TSpreadsheetEditor::PropertiesClick() {
    const int c = AGrid->currentIndex().column();
    // Stops both for -1, when there is no current cell, and for column 0.
    if (c <= 0 || !properties) return;
    properties(model_->variableOf(c));
    // New labels, names or read-only flags show once nothing waits for "Apply".
    if (model_->pendingChanges() == 0) Loaddata();
}

void TSpreadsheetEditor::StatisticsClick() {
    const int c = AGrid->currentIndex().column();
    if (c <= 0 || !statistics) return;
    if (model_->pendingChanges() > 0)
        KMisc::hvShowMessage(QStringLiteral("Please note that the statistics will not reflect changes that have not been saved!"));
    statistics(model_->variableOf(c));
}

// Pressing the button moves to the current row's record at once; later moves come from the
// row-change handler in the constructor. Releasing it moves nothing.
void TSpreadsheetEditor::SynchronizeClick(bool down) {
    const QModelIndex at = AGrid->currentIndex();
    if (down && at.isValid() && moveToRecord) moveToRecord(model_->recordOf(at.row()));
}

// Returning true keeps a clipboard key from the view, even when the command had nothing to do;
// otherwise the view would still act on it.
bool TSpreadsheetEditor::eventFilter(QObject* watched, QEvent* event) {
    if (watched == AGrid && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Copy)) {
            Copy1Click();
            return true;
        }
        if (key->matches(QKeySequence::Cut)) {
            // Unlike Paste1Click, Cut1Click does not check for itself, so the state is refreshed
            // and tested here.
            CheckButtons();
            if (Cut1->isEnabled()) Cut1Click();
            return true;
        }
        if (key->matches(QKeySequence::Paste)) {
            Paste1Click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
