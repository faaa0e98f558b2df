/*
 * Lists the project's memos in a grid and keeps the main window on the coding of the selected
 * line. FormActivate collects the memos into rows_, fillGrid turns them into lines with optional
 * group headings, and applyHidden hides lines by memo type and folding. Grid lines and memo rows
 * are numbered separately, and gridToRow_ and rowToGrid_ convert between them. Selecting a line
 * goes through HitGridSelectCell to followRow, which shows the document and selects the coding.
 * Editing, recoding and removing work on that coding through MainUnit::CurrentGCodeS and then
 * bring rows_ and the grid up to date.
 */
#include "mainwindow/ProjectLifecycle.h"
#include "forms/document/CommentListFrm.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "core/CaseTableHost.h"
#include "core/DataM.h"
#include "core/KMiscMessages.h"
#include "core/KMiscOptions.h"
#include "core/KMiscText.h"
#include "codebook/Codebook.h"
#include "codebook/CodeTreeModel.h"
#include "document/CodingCommands.h"
#include "document/CodingNames.h"
#include "document/CommentMemo.h"
#include "forms/core/KMiscForms.h"
#include "forms/document/DocumentCoding.h"
#include "forms/document/DragDropFrm.h"
#include "forms/document/MMEditFrm.h"
#include "forms/document/MemoTypeFrm.h"
#include "forms/document/commentfrm.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/mainwindow/GridExport.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/retrieval/CodeRetrievalFrm.h"
#include "forms/richtext/WPRichText.h"
#include "document/DocumentEditing.h"
#include "platform/dbf/AdsTable.h"
#include "platform/richtext/RichText.h"

using CommentListFrm::MemoRow;

namespace {

const QString kTitle = QStringLiteral("List of memos");
// The order must match the cells list in fillGrid. Columns are otherwise found by these header
// texts, so a changed caption must be changed in the GetColPos calls too.
const QStringList kColumns = {QStringLiteral("Type"),  QStringLiteral("Memo"), QStringLiteral("Case"),
                              QStringLiteral("Code"),  QStringLiteral("Coder"), QStringLiteral("Date"),
                              QStringLiteral("Text"),  QStringLiteral("Variable"), QStringLiteral("Recinfo")};
// This entry sits at index 0 of the type list, which applyHidden takes to mean no filter.
const QString kAllMemos = QStringLiteral("All memos");

}  // namespace

// Only builds and connects the controls; the grid is filled by FormActivate. multiLines is held as
// a reference, read in FormActivate and written in closeEvent, so the caller's variable must
// outlive the dialog.
TCommentListDlg::TCommentListDlg(TMain& main, bool& multiLines, QWidget* parent)
    : QDialog(parent), main_(main), multiLines_(multiLines) {
    setObjectName(QStringLiteral("CommentListDlg"));
    setWindowTitle(QStringLiteral("Memo list"));
    setSizeGripEnabled(true);
    resize(1000, 600);
    auto* bar = new QHBoxLayout;
    bar->addWidget(new QLabel(QStringLiteral("Type:"), this));
    MemoType = new QComboBox(this);
    MemoType->setObjectName(QStringLiteral("MemoType"));
    bar->addWidget(MemoType);
    isMultiLines = new QCheckBox(QStringLiteral("Multilines"), this);
    isMultiLines->setObjectName(QStringLiteral("isMultiLines"));
    bar->addWidget(isMultiLines);
    // Creates a button, stores it in the member passed by reference and adds it to the bar, so the
    // order of the calls is the order on screen.
    auto tool = [&](QToolButton*& b, const char* name, const QString& text, const QString& hint) {
        b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(text);
        b->setToolTip(hint);
        bar->addWidget(b);
    };
    tool(EditMemoBtn, "EditMemoBtn", QStringLiteral("Edit"), QStringLiteral("Edit current memo"));
    tool(RecodeBtn, "RecodeBtn", QStringLiteral("Recode"), QStringLiteral("Recode currently selected row"));
    tool(RemoveCodeBtn, "RemoveCodeBtn", QStringLiteral("Remove"), QStringLiteral("Remove coding"));
    tool(SaveToReport, "SaveToReport", QStringLiteral("Report"),
         QStringLiteral("Append table to report\nPress SHIFT key to edit/enter description"));
    tool(SaveItem, "SaveItem", QStringLiteral("Save"), QStringLiteral("Save to disk"));
    tool(PrintSegments, "PrintSegments", QStringLiteral("Print"), QStringLiteral("Print list"));
    tool(GroupBtn, "GroupBtn", QStringLiteral("Group"), QStringLiteral("Group rows"));
    GroupMenu = new QMenu(this);
    GroupMenu->setObjectName(QStringLiteral("GroupMenu"));
    using CommentListFrm::MemoGrouping;
    const std::pair<const char*, MemoGrouping> groupings[] = {{"None", MemoGrouping::None},
                                                              {"Memo Type", MemoGrouping::MemoType},
                                                              {"Category", MemoGrouping::Category},
                                                              {"Code", MemoGrouping::Code},
                                                              {"Coder", MemoGrouping::Coder}};
    // Each action carries its grouping as an integer, by which SetGrouping finds the one to check.
    // None starts out checked, as the menu is built before any grouping is chosen.
    for (const auto& [caption, by] : groupings) {
        QAction* a = GroupMenu->addAction(QString::fromLatin1(caption));
        a->setCheckable(true);
        a->setChecked(by == MemoGrouping::None);
        a->setData(int(by));
        connect(a, &QAction::triggered, this, [this, by] { SetGrouping(by); });
    }
    GroupMenu->addSeparator();
    GroupMenu->addAction(QStringLiteral("Collapse All"), this, [this] { CollapseAll(true); });
    GroupMenu->addAction(QStringLiteral("Expand all"), this, [this] { CollapseAll(false); });
    GroupBtn->setMenu(GroupMenu);
    GroupBtn->setPopupMode(QToolButton::InstantPopup);
    bar->addStretch(1);

    HitGrid = new QTableWidget(this);
    HitGrid->setObjectName(QStringLiteral("HitGrid"));
    HitGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    HitGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    HitGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Moving a column changes only its visual place. The logical index stays the same, so
    // GetColPos and the cell writes keep working.
    HitGrid->horizontalHeader()->setSectionsMovable(true);
    HitGrid->verticalHeader()->hide();
    HitGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* box = new QVBoxLayout(this);
    box->addLayout(bar);
    box->addWidget(HitGrid, 1);

    // A heading gives row -1, which HitGridSelectCell ignores and UpdateButtons answers by
    // disabling the buttons.
    connect(HitGrid, &QTableWidget::currentCellChanged, this, [this](int row, int, int, int) {
        HitGridSelectCell(memoRowAt(row));
        UpdateButtons();
    });
    connect(HitGrid, &QTableWidget::cellDoubleClicked, this, [this](int line, int) {
        // Only headings fold; a double click on a memo line does nothing. The bounds test also
        // covers an empty list, where the grid still has one blank line but gridToRow_ has no
        // entries.
        if (line < 0 || line >= gridToRow_.size() || gridToRow_[line] >= 0) return;
        folded_[line] = !folded_[line];
        applyHidden();
    });
    connect(MemoType, &QComboBox::currentIndexChanged, this, &TCommentListDlg::MemoTypeChange);
    // Word wrap alone does not change row heights, so they are fitted to the contents when it is
    // switched on and set back to the default when it is switched off.
    connect(isMultiLines, &QCheckBox::toggled, this, [this](bool on) {
        HitGrid->setWordWrap(on);
        if (on)
            HitGrid->resizeRowsToContents();
        else
            for (int r = 0; r < HitGrid->rowCount(); ++r) HitGrid->setRowHeight(r, HitGrid->verticalHeader()->defaultSectionSize());
    });
    connect(EditMemoBtn, &QToolButton::clicked, this, &TCommentListDlg::Edit1Click);
    connect(RecodeBtn, &QToolButton::clicked, this, &TCommentListDlg::RecodeBtnClick);
    connect(RemoveCodeBtn, &QToolButton::clicked, this, &TCommentListDlg::RemoveCodeBtnClick);
    connect(SaveToReport, &QToolButton::clicked, this,
            [this] { main_.AppendGridToReport(kTitle, QString(), HitGrid); });
    connect(SaveItem, &QToolButton::clicked, this, [this] { main_.SaveTableToDisk(true, kTitle, HitGrid, true, true); });
    connect(PrintSegments, &QToolButton::clicked, this, [this] { main_.PrintTheGrid(kTitle, HitGrid); });
    // The menu is built anew at each request and copies the enabled state of the buttons, so
    // UpdateButtons stays the one place that decides what is allowed.
    connect(HitGrid, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        QMenu menu(this);
        menu.addAction(QStringLiteral("Copy to clipboard"), this, &TCommentListDlg::Copytoclipboard1Click);
        menu.addAction(QStringLiteral("Edit memo..."), this, &TCommentListDlg::Edit1Click)->setEnabled(EditMemoBtn->isEnabled());
        menu.addAction(QStringLiteral("Delete coding"), this, &TCommentListDlg::RemoveCodeBtnClick)
            ->setEnabled(RemoveCodeBtn->isEnabled());
        menu.addAction(QStringLiteral("Recode..."), this, &TCommentListDlg::RecodeBtnClick)->setEnabled(RecodeBtn->isEnabled());
        menu.exec(HitGrid->viewport()->mapToGlobal(p));
    });
}

TCommentListDlg::~TCommentListDlg() = default;

// Returns the logical column with this header text, or -1 when there is none.
int TCommentListDlg::GetColPos(const QString& header) const {
    for (int c = 0; c < HitGrid->columnCount(); ++c)
        if (const QTableWidgetItem* h = HitGrid->horizontalHeaderItem(c); h && h->text() == header) return c;
    return -1;
}

// Must run before the dialog is shown. While activating_ is set, HitGridSelectCell and
// MemoTypeChange return at once, so filling the controls does not move the main window.
void TCommentListDlg::FormActivate() {
    activating_ = true;
    lastInfo_.clear();
    lastRecord_ = 0;
    rows_.clear();
    QVector<int> types;
    TAdsTable* t = ActiveCaseTable();
    if (t) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // Changes still held in the cases pane are saved before the memos are collected, so that
        // the list can include them.
        main_.casesPane().SaveModifications();
        QStringList docVars;
        for (int i = 0; i < t->FieldCount(); ++i) {
            const QString name = t->Fields()[i]->FieldName();
            const MainUnit::DocVarKind kind = MainUnit::KindOfDocVar(*t, name);
            // Only document and image variables are searched for memos.
            if (kind == MainUnit::DocVarKind::Document || kind == MainUnit::DocVarKind::Image) docVars.append(name);
        }
        std::unique_ptr<CodeRetrievalFrm::RetrievalSource> source = NewTableRetrievalSource(main_);
        // With no source, or no open table, rows_ stays empty and the dialog still opens, with an
        // empty list.
        if (source) {
            CommentListFrm::MemoListResult r = CommentListFrm::CollectMemos(*source, docVars, MemoTypeFrm::MemoTypeStrings);
            rows_ = std::move(r.rows);
            types = r.types;
        }
        QApplication::restoreOverrideCursor();
    }
    fillGrid();
    {
        // Clearing and filling the combo would otherwise send an index change for each step.
        const QSignalBlocker block(MemoType);
        MemoType->clear();
        MemoType->addItem(kAllMemos);
        // applyHidden compares the text of these entries with the label of each row, so both have
        // to use the same wording.
        for (int type : types) MemoType->addItem(MemoTypeFrm::GetMemoLabelI(type));
        MemoType->setCurrentIndex(0);
    }
    SaveToReport->setVisible(main_.reportPagesOffered());
    setWindowTitle(CommentListFrm::MemoListCaption(int(rows_.size())));
    activating_ = false;
    {
        const QSignalBlocker block(isMultiLines);
        isMultiLines->setChecked(multiLines_);
    }
    HitGrid->setWordWrap(multiLines_);
    if (multiLines_) HitGrid->resizeRowsToContents();
    // activating_ is already false here and signals are on, so selecting the first memo also shows
    // its document in the main window.
    if (!rows_.isEmpty()) HitGrid->setCurrentCell(gridLineOf(0), 0);
    UpdateButtons();
}

// Rebuilds the grid and both line maps from rows_ and grouping_. Signals are blocked, so the
// current line changes without a report; folding and hidden lines are not carried over, and
// callers apply the filter and choose the current cell afterwards.
void TCommentListDlg::fillGrid() {
    const QSignalBlocker block(HitGrid);
    HitGrid->clear();
    // Spans are not removed by clear, so without this an old heading's span would cover the cells
    // of a memo line.
    HitGrid->clearSpans();
    HitGrid->setColumnCount(int(kColumns.size()));
    HitGrid->setHorizontalHeaderLabels(kColumns);
    // The grid's lines: the memo rows in list order, or under the heading of each group.
    gridToRow_.clear();
    rowToGrid_.fill(-1, rows_.size());
    QVector<QString> headings;
    // The callback names a code's category, which is its parent item, but only if that parent has
    // a parent of its own. In a tree of root, Feelings and Joy, Joy gives Feelings, while Feelings
    // gives an empty name because its parent is the root. A code not found in the codebook gives
    // an empty name too.
    const QVector<CommentListFrm::MemoGroup> groups = CommentListFrm::GroupMemoRows(
        rows_, grouping_, [this](const QString& code) {
            const codebook::CodeItem* item = main_.coding().codebook().Tree().FindItem(code);
            const codebook::CodeItem* parent = item ? item->Parent() : nullptr;
            return parent && parent->Parent() ? parent->Name() : QString();
        });
    if (groups.isEmpty()) {
        for (int r = 0; r < rows_.size(); ++r) gridToRow_.append(r);
    } else {
        // With one group of rows 0 and 2 and another of row 1, gridToRow_ becomes -1, 0, 2, -1, 1.
        // The loop below turns that into rowToGrid_ 1, 4, 2.
        for (const CommentListFrm::MemoGroup& g : groups) {
            gridToRow_.append(-1);
            headings.append(g.title);
            for (int r : g.rows) gridToRow_.append(r);
        }
    }
    for (int line = 0; line < gridToRow_.size(); ++line)
        if (gridToRow_[line] >= 0) rowToGrid_[gridToRow_[line]] = line;
    folded_.fill(false, gridToRow_.size());
    // An empty list still gets one blank line, which has no entry in gridToRow_, so memoRowAt
    // returns -1 for it.
    HitGrid->setRowCount(std::max<int>(1, int(gridToRow_.size())));
    int heading = 0;
    for (int line = 0; line < gridToRow_.size(); ++line) {
        if (gridToRow_[line] < 0) {
            // Headings were stored in the order of their lines, so a running counter is enough to
            // match them.
            auto* item = new QTableWidgetItem(headings.value(heading++));
            QFont f = item->font();
            f.setBold(true);
            item->setFont(f);
            item->setData(Qt::UserRole, -1);
            item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            item->setToolTip(QStringLiteral("Double click to fold or unfold the group"));
            HitGrid->setItem(line, 0, item);
            // The span stops one column short because the last column, Recinfo, is hidden.
            HitGrid->setSpan(line, 0, 1, int(kColumns.size()) - 1);
            continue;
        }
        const int r = gridToRow_[line];
        const MemoRow& m = rows_[r];
        // These must stay in the order of kColumns, as the loop below uses one index for both.
        const QStringList cells = {m.label, m.memo, m.caseDesc, m.code, m.coder, m.date, m.text, m.variable, m.recinfo};
        const QColor back = TCommentDlg::TypeColor(m.type);
        for (int c = 0; c < cells.size(); ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            item->setBackground(back);
            const QString& h = kColumns[c];
            if (h != QLatin1String("Memo") && h != QLatin1String("Text")) item->setTextAlignment(Qt::AlignCenter);
            // The first cell carries the memo type as a number; headings carry -1 in the same
            // place.
            if (c == 0) item->setData(Qt::UserRole, m.type);
            if (h == QLatin1String("Text") && !m.picture.isNull()) item->setData(Qt::DecorationRole, m.picture);
            HitGrid->setItem(line, c, item);
        }
    }
    for (int c = 0; c < kColumns.size(); ++c) HitGrid->setColumnWidth(c, 30);
    HitGrid->setColumnWidth(GetColPos(QStringLiteral("Memo")), 400);
    HitGrid->setColumnWidth(GetColPos(QStringLiteral("Text")), 500);
    // These columns fit their contents up to 600 pixels, so one long case description cannot push
    // the others out of view. Memo and Text keep fixed widths, as their texts can be very long.
    for (const char* h : {"Type", "Case", "Code", "Coder", "Date", "Variable"}) {
        const int c = GetColPos(QString::fromLatin1(h));
        HitGrid->resizeColumnToContents(c);
        HitGrid->setColumnWidth(c, std::min(600, HitGrid->columnWidth(c)));
    }
    // The column is hidden but its cells exist, and RecodeBtnClick writes to them.
    HitGrid->setColumnHidden(GetColPos(QStringLiteral("Recinfo")), true);
}

// Gives -1 for a heading, for the blank line of an empty list and for a line out of range, so
// callers need a single test.
int TCommentListDlg::memoRowAt(int line) const {
    return line >= 0 && line < gridToRow_.size() ? gridToRow_[line] : -1;
}

int TCommentListDlg::gridLineOf(int r) const {
    return r >= 0 && r < rowToGrid_.size() ? rowToGrid_[r] : -1;
}

// A line hidden by the filter or by folding can still be the grid's current line. It counts as no
// selection, so the buttons never act on a memo the user cannot see.
int TCommentListDlg::currentRow() const {
    const int line = HitGrid->currentRow();
    return line >= 0 && !HitGrid->isRowHidden(line) ? memoRowAt(line) : -1;
}

// The check marks are set before the early return, because clicking the grouping already in use
// has just unchecked its action.
void TCommentListDlg::SetGrouping(CommentListFrm::MemoGrouping by) {
    for (QAction* a : GroupMenu->actions())
        if (a->isCheckable()) a->setChecked(a->data().toInt() == int(by));
    if (by == grouping_) return;
    // Has to be read before fillGrid, which replaces the line maps; the memo's row number stays
    // valid, as rows_ does not change.
    const int r = currentRow();
    grouping_ = by;
    fillGrid();
    if (isMultiLines->isChecked()) HitGrid->resizeRowsToContents();
    applyHidden();
    // The same memo is selected again on its new line, so the main window need not follow it. With
    // signals blocked the buttons must be updated by hand.
    const QSignalBlocker block(HitGrid);
    if (gridLineOf(r) >= 0) HitGrid->setCurrentCell(gridLineOf(r), 0);
    UpdateButtons();
}

// Entries of folded_ count only on heading lines, so the others are left alone. Without grouping
// there are no headings and nothing changes.
void TCommentListDlg::CollapseAll(bool collapse) {
    for (int line = 0; line < gridToRow_.size(); ++line)
        if (gridToRow_[line] < 0) folded_[line] = collapse;
    applyHidden();
}

void TCommentListDlg::applyHidden() {
    // A line shows when its group is unfolded and its memo type passes the filter; a heading
    // shows while any of its rows would.
    const QString label = MemoType->currentIndex() > 0 ? MemoType->currentText() : QString();
    int heading = -1;
    bool anyInGroup = false;
    // Whether a heading shows is known only once its whole group has been seen, so this runs at
    // the next heading and once more after the loop for the last group. Without grouping, heading
    // stays -1 and it does nothing.
    auto closeGroup = [&] {
        if (heading >= 0) HitGrid->setRowHidden(heading, !anyInGroup);
    };
    for (int line = 0; line < gridToRow_.size(); ++line) {
        const int r = gridToRow_[line];
        if (r < 0) {
            closeGroup();
            heading = line;
            anyInGroup = false;
            continue;
        }
        const bool passes = label.isEmpty() || rows_[r].label == label;
        // Folding is left out of this test on purpose: a folded group with one matching row keeps
        // its heading visible, so it can be unfolded again.
        anyInGroup = anyInGroup || passes;
        HitGrid->setRowHidden(line, !passes || (heading >= 0 && folded_[heading]));
    }
    closeGroup();
    UpdateButtons();
}

// A row without a label cannot be edited, recoded or removed, nor can a heading or a hidden line.
void TCommentListDlg::UpdateButtons() {
    const int r = currentRow();
    const bool on = r >= 0 && !rows_[r].label.isEmpty();
    EditMemoBtn->setEnabled(on);
    RecodeBtn->setEnabled(on);
    RemoveCodeBtn->setEnabled(on);
}

// Shows the document of a row and selects its coding there. Returns false for a bad row number or
// when the document cannot be shown; the current coding is then left as it was.
bool TCommentListDlg::followRow(int r) {
    if (r < 0 || r >= rows_.size()) return false;
    const QString info = rows_[r].recinfo;
    // The recinfo text holds the record number, the variable and the coding's name, separated by
    // tabs. The name is joined again from the third field on, so a name that itself contains tabs
    // stays whole.
    const QStringList f = info.split(u'\t');
    const quint32 record = f.value(0).toUInt();
    const QString variable = f.value(1);
    const QString name = f.mid(2).join(u'\t');
    if (!ShowCaseDocument(main_, record, variable, true)) return false;
    TAdsTable* t = ActiveCaseTable();
    TCasesPane& cases = main_.casesPane();
    lastRecord_ = record;
    // In an image the coding is an area, selected in the image window; in a text it is a bookmark,
    // which is first moved to and then selected.
    if (MainUnit::KindOfDocVar(*t, variable) == MainUnit::DocVarKind::Image) {
        main_.mmEditDlg().GBookmarkSelect(name);
    } else {
        richtext::RichText& view = cases.memo()->Memo();
        view.BookmarkMoveTo(name);
        view.BookmarkSelect(name, true);
    }
    // Edit1Click and RecodeBtnClick read this name after the call to learn which coding they work
    // on. The position in the margin is looked up after the marks are refreshed, so that it fits
    // the current marks.
    MainUnit::CurrentGCodeS = name;
    main_.coding().RefreshMarks(true);
    MainUnit::CurrentCodeNo = main_.coding().margin().IndexOf(name);
    return true;
}

// Rows with the same recinfo belong to one coding, so moving between its memos does not load the
// document again. lastInfo_ is set before the attempt, so a row that fails is not tried again
// until another one has been selected.
void TCommentListDlg::HitGridSelectCell(int r) {
    if (activating_ || r < 0 || r >= rows_.size()) return;
    if (rows_[r].recinfo.isEmpty() || rows_[r].recinfo == lastInfo_) return;
    lastInfo_ = rows_[r].recinfo;
    try {
        followRow(r);
    } catch (const std::exception& e) {
        // A row whose coding cannot be shown leaves the main window as it was.
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
}

// Unlike a selection, this calls followRow directly and so goes to the coding even if it was the
// last one shown. The user may have moved elsewhere in the main window since then.
void TCommentListDlg::Edit1Click() {
    const int r = currentRow();
    if (r < 0) return;
    lastInfo_.clear();
    if (!followRow(r)) return;
    const QString oldName = MainUnit::CurrentGCodeS;
    // The dialog opens on the memo text of the row's type; an image's coding is an area of the image.
    TAdsTable* t = ActiveCaseTable();
    if (t && MainUnit::KindOfDocVar(*t, rows_[r].variable) == MainUnit::DocVarKind::Image)
        main_.mmEditDlg().EdMemoOfType(rows_[r].type);
    else
        main_.coding().EdMemoOfType(rows_[r].type);
    const QString newName = MainUnit::CurrentGCodeS;
    // The list is refreshed only when the coding's name changed during the edit; with the same
    // name the rows stay as they are.
    if (newName == oldName) return;
    CommentListFrm::AfterMemoEdit(rows_, r, oldName, newName, MemoTypeFrm::MemoTypeStrings);
    lastInfo_ = rows_.value(r).recinfo;
    fillGrid();
    // fillGrid has dropped the hidden lines, so the type filter is applied again. Rows may have
    // gone as well, hence the limit on the row number below; an empty list gives line -1 and no
    // current cell.
    MemoTypeChange();
    const QSignalBlocker block(HitGrid);
    HitGrid->setCurrentCell(gridLineOf(std::min(r, int(rows_.size()) - 1)), 0);
}

// Compares the coding's name before and after the command. An empty or unchanged name means that
// nothing was recoded, and the list is left alone.
void TCommentListDlg::RecodeBtnClick() {
    const int r = currentRow();
    if (r < 0) return;
    lastInfo_.clear();
    followRow(r);
    const QString oldName = MainUnit::CurrentGCodeS;
    main_.coding().Recodeto1Click();
    const QString name = MainUnit::CurrentGCodeS;
    if (name.isEmpty() || name == oldName) return;
    const QString code = MainUnit::CodeOfName(name);
    for (int i = 0; i < rows_.size(); ++i) {
        // One coding can fill several rows, so all of them are checked. The tab in front makes the
        // whole name match: without it, the name AB would also match a row whose name is XAB.
        if (!rows_[i].recinfo.endsWith(u'\t' + oldName)) continue;
        // Cuts off the old name and adds the new one. Record 7, variable DOC and name AB make 8
        // characters with the two tabs; the first 6 are kept and the new name follows.
        rows_[i].recinfo = rows_[i].recinfo.left(rows_[i].recinfo.size() - oldName.size()) + name;
        rows_[i].code = code;
        // The cells are changed in place instead of calling fillGrid, so folding, filter and
        // current line stay as they are.
        HitGrid->item(gridLineOf(i), GetColPos(QStringLiteral("Recinfo")))->setText(rows_[i].recinfo);
        HitGrid->item(gridLineOf(i), GetColPos(QStringLiteral("Code")))->setText(code);
    }
    lastInfo_ = rows_[r].recinfo;
    UpdateButtons();
}

// Deletes the coding of the current row in the document and then takes its rows out of the list.
void TCommentListDlg::RemoveCodeBtnClick() {
    const int r = currentRow();
    if (r < 0) return;
    lastInfo_.clear();
    followRow(r);
    // Section 2 runs from the third field to the end, so a name with tabs stays whole, as in
    // followRow. It goes into CurrentGCodeS because the delete command takes no argument.
    const QString name = rows_[r].recinfo.section(u'\t', 2);
    MainUnit::CurrentGCodeS = name;
    main_.coding().Deletebookmark1Click();
    // Every row of the coding goes with it: its other memo texts would point at nothing.
    const QString info = rows_[r].recinfo;
    // Will be the row to select afterwards, lowered by one for each row removed above it. With r =
    // 5 and rows 3, 5 and 6 removed it becomes 4, where the former row 7 now stands.
    int at = r;
    // Going backwards means a removal shifts only rows that were already checked.
    for (int i = int(rows_.size()) - 1; i >= 0; --i)
        if (rows_[i].recinfo == info) {
            rows_.removeAt(i);
            if (i < r) --at;
        }
    lastInfo_.clear();
    fillGrid();
    MemoTypeChange();
    // Signals are not blocked here, so the main window moves on to the memo that is now selected.
    // When the removed rows were the last ones, the new last row is taken.
    if (!rows_.isEmpty()) HitGrid->setCurrentCell(gridLineOf(std::min(at, int(rows_.size()) - 1)), 0);
    main_.coding().RefreshMarks(true);
    UpdateButtons();
}

// Also called after fillGrid to put the filter back, not only when the combo changes.
void TCommentListDlg::MemoTypeChange() {
    if (activating_) return;
    applyHidden();
}

void TCommentListDlg::Copytoclipboard1Click() {
    GridIOUnit::ToClipboard(HitGrid, true);
}

// Writes the choice to the caller's variable, from which the next FormActivate sets the box again.
void TCommentListDlg::closeEvent(QCloseEvent* event) {
    multiLines_ = isMultiLines->isChecked();
    QDialog::closeEvent(event);
}

// Does nothing without an open project. The list is filled before the dialog runs, and the dialog
// is destroyed on return, so each call collects the memos anew; only the multi-line choice is
// kept, in memoListMultiLines_.
void TMain::Listcomments1Click() {
    if (!project().isOpen()) return;
    TCommentListDlg dlg(*this, memoListMultiLines_, this);
    KMisc::FormPositionToMainCenter(&dlg);
    // execDialog, when set, runs the dialog in place of the usual modal loop.
    dlg.FormActivate();
    if (execDialog)
        execDialog(&dlg);
    else
        dlg.exec();
}
