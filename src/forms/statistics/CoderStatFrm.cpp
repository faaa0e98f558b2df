/*
 * Turns the ticked documents, codes and coders into one AgreementQuery, runs it through data_ and
 * draws the agreement table, the case list and the segment list from the stored results. RunClick
 * is where the search happens; a changed criterion, statistic or common-absences box redraws from
 * data_ through DisplayAgreementTable. The widgets themselves hold the options, and
 * windowOptions() copies them for the log text and the saved queries. Selecting a row in a hit
 * list moves the main window, so filling or filtering these lists has to hold that navigation
 * back. FormActivate must fill the check lists before ticks from a query or the log can be
 * applied.
 */
#include "forms/statistics/CoderStatFrm.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "forms/core/CheckLists.h"
#include "codebook/Codebook.h"
#include "codebook/CodeTreeModel.h"
#include "core/DataM.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/KMiscOptions.h"
#include "core/KMiscText.h"
#include "document/CodingCommands.h"
#include "document/DocumentEditing.h"
#include "forms/codebook/CodebookDialogs.h"
#include "forms/core/KMiscForms.h"
#include "forms/document/DocumentCoding.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/retrieval/CodeRetrievalFrm.h"
#include "forms/retrieval/QueryFrm.h"
#include "forms/richtext/WPRichText.h"
#include "mainwindow/MenuModes.h"
#include "platform/dbf/AdsTable.h"
#include "platform/richtext/RichText.h"
#include "core/CaseTableHost.h"
#include "retrieval/coding/SavedQueries.h"

using namespace CoderStatFrm;

namespace {

// Saving, loading and the test that enables the Load button all use this one letter; they must
// agree or saved queries would not be found again.
const QChar kCoderStatFrmQueryType = u'I';

using CheckLists::checkList;
using CheckLists::combo;
using CheckLists::tool;

// Starts as a read-only table that selects whole rows; CrossGrid goes back to selecting single
// cells after this call.
QTableWidget* grid(const QString& name, QWidget* parent) {
    auto* g = new QTableWidget(parent);
    g->setObjectName(name);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->verticalHeader()->setVisible(false);
    return g;
}

// Fills a grid from rows whose first is the header; centred columns from `centreFrom` to `centreTo`.
void fillGrid(QTableWidget* g, const QVector<QStringList>& rows, int centreFrom, int centreTo) {
    // clear() drops the items and headers but keeps the dimensions, so both counts are set again
    // below. With no rows at all, value(0) gives an empty header and the grid ends up with 0
    // columns and 0 rows; with 4 rows it gets 3, and source row 1 lands in grid row 0.
    g->clear();
    const QStringList header = rows.value(0);
    g->setColumnCount(int(header.size()));
    g->setHorizontalHeaderLabels(header);
    g->setRowCount(int(std::max<qsizetype>(0, rows.size() - 1)));
    for (int r = 1; r < rows.size(); ++r)
        for (int c = 0; c < rows[r].size(); ++c) {
            auto* item = new QTableWidgetItem(rows[r][c]);
            // Both ends are included: 1 to 5 centres five columns and leaves column 0 as it is.
            if (c >= centreFrom && c <= centreTo) item->setTextAlignment(Qt::AlignCenter);
            // The table takes ownership of the item, and its next clear() deletes it.
            g->setItem(r - 1, c, item);
        }
}

// The category path of a code-tree item: its categories' names from the top, joined by "\".
QString categoryPath(const codebook::CodeItem* item) {
    QStringList path;
    // The walk stops at the item that has no parent, so the root's name stays out. For root, A, B
    // and then the item, prepend builds "A\B"; an item directly under the root gives an empty
    // path.
    for (const codebook::CodeItem* p = item->Parent(); p && p->Parent(); p = p->Parent()) path.prepend(p->Name());
    return path.join(u'\\');
}

}  // namespace

// The pages are built first because the menu loop needs CrossGrid and ListGrid2. The check lists
// stay empty here; FormActivate fills them at the first showing or from LoadLogOptions.
TCoderStat::TCoderStat(TMain& main) : QDialog(&main), main_(main) {
    setObjectName(QStringLiteral("CoderStat"));
    setWindowTitle(QStringLiteral("Inter-coders agreement"));
    setSizeGripEnabled(true);
    resize(900, 620);

    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    auto* analysis = new QWidget(PageControl);
    auto* hits = new QWidget(PageControl);
    PageControl->addTab(analysis, QStringLiteral("Analysis"));
    PageControl->addTab(hits, QStringLiteral("List of Hits"));

    buildAnalysisPage(analysis);

    buildHitsPage(hits);
    auto* top = new QVBoxLayout(this);
    top->addWidget(PageControl);

    PopupMenu = new QMenu(this);
    Copytoclipboard1 = PopupMenu->addAction(QStringLiteral("Copy to clipboard"));
    Copytoclipboard1->setObjectName(QStringLiteral("Copytoclipboard1"));
    // Both tables share one menu action; Copytoclipboard1Click decides by the current page which
    // of them it copies.
    for (QTableWidget* t : {CrossGrid, ListGrid2}) {
        t->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(t, &QWidget::customContextMenuRequested, this, [this, t](const QPoint& at) {
            // On ListGrid2 a change of row here also reaches ListGrid2SelectCell, so a right click
            // can move the main window to another case.
            if (QTableWidgetItem* item = t->itemAt(at)) t->setCurrentItem(item);
            // A scroll area reports this position in viewport coordinates, so it is mapped from
            // the viewport; mapping from the table would shift the menu by the header's size.
            PopupMenu->popup(t->viewport()->mapToGlobal(at));
        });
    }

    // Connecting after the widgets are built keeps their initial values from calling slots
    // half-way through construction. That is also why the two calls below set the first state by
    // hand.
    connectSignals();
    criterionControls();
    UpdateButtons();
}

void TCoderStat::buildAnalysisPage(QWidget* analysis) {
    MemoList = checkList(QStringLiteral("MemoList"), analysis);
    CodeList1 = checkList(QStringLiteral("CodeList1"), analysis);
    CodersList = checkList(QStringLiteral("CodersList"), analysis);
    CodeTreeBtn = tool(QStringLiteral("CodeTreeBtn"), QStringLiteral("Tree..."),
                       QStringLiteral("Select the codes in the code tree"), analysis);
    // The index in this box is compared with SegmentsOverlap and passed on as the criterion, so
    // the order of the texts must match the criterion values.
    AgreeType = combo(QStringLiteral("AgreeType"), CriterionTexts(), analysis);
    OverlapLabel = new QLabel(QStringLiteral("Overlap:"), analysis);
    Overlap = new QSpinBox(analysis);
    Overlap->setObjectName(QStringLiteral("Overlap"));
    // The spin box clamps to this range, so a loaded threshold of 150 would become 100.
    Overlap->setRange(0, 100);
    Overlap->setSingleStep(5);
    Overlap->setValue(90);
    PercentLabel = new QLabel(QStringLiteral("%"), analysis);
    StatList = combo(QStringLiteral("StatList"), StatisticTexts(), analysis);
    // Criterion, statistic and overlap are kept with the window's options.
    for (QWidget* w : {static_cast<QWidget*>(AgreeType), static_cast<QWidget*>(StatList), static_cast<QWidget*>(Overlap)})
        w->setProperty("Tag", 1);
    // DisplayAgreementTable reads this box directly, so it acts on results already found;
    // windowOptions() does not copy it.
    IsCommon = new QCheckBox(QStringLiteral("Common absences as agreements"), analysis);
    IsCommon->setObjectName(QStringLiteral("IsCommon"));
    RunBtn = new QPushButton(QStringLiteral("Search"), analysis);
    RunBtn->setObjectName(QStringLiteral("RunBtn"));
    RunBtn->setToolTip(QStringLiteral("Search coded segments"));
    LoadQueryBtn = tool(QStringLiteral("LoadQueryBtn"), QStringLiteral("Load"),
                        QStringLiteral("Load a previously saved query"), analysis);
    SaveQueryBtn = tool(QStringLiteral("SaveQueryBtn"), QStringLiteral("Save"), QStringLiteral("Save query"), analysis);
    PrintBtn = tool(QStringLiteral("PrintBtn"), QStringLiteral("Print"), QStringLiteral("Print agreement table"), analysis);
    SaveBtn = tool(QStringLiteral("SaveBtn"), QStringLiteral("Save table"), QStringLiteral("Save agreement table to disk"),
                   analysis);
    SaveToReport = tool(QStringLiteral("SaveToReport"), QStringLiteral("Report"),
                        QStringLiteral("Append table to report\nPress SHIFT key to edit/enter description"), analysis);
    CrossGrid = grid(QStringLiteral("CrossGrid"), analysis);
    // Cells rather than rows are selectable, so that a block of the table can be copied.
    CrossGrid->setSelectionBehavior(QAbstractItemView::SelectItems);

    auto* g = new QGridLayout(analysis);
    g->addWidget(new QLabel(QStringLiteral("Search in:"), analysis), 0, 0);
    g->addWidget(MemoList, 1, 0);
    auto* codesHead = new QHBoxLayout;
    codesHead->addWidget(new QLabel(QStringLiteral("Codes:"), analysis));
    codesHead->addStretch(1);
    codesHead->addWidget(CodeTreeBtn);
    g->addLayout(codesHead, 0, 1);
    g->addWidget(CodeList1, 1, 1);
    g->addWidget(new QLabel(QStringLiteral("Coders:"), analysis), 0, 2);
    g->addWidget(CodersList, 1, 2);
    auto* options = new QHBoxLayout;
    options->addWidget(new QLabel(QStringLiteral("Agreement criterion:"), analysis));
    options->addWidget(AgreeType);
    options->addWidget(OverlapLabel);
    options->addWidget(Overlap);
    options->addWidget(PercentLabel);
    options->addWidget(new QLabel(QStringLiteral("Statistic:"), analysis));
    options->addWidget(StatList);
    options->addWidget(IsCommon);
    options->addStretch(1);
    g->addLayout(options, 2, 0, 1, 3);
    auto* buttons = new QHBoxLayout;
    for (QToolButton* b : {PrintBtn, SaveBtn, LoadQueryBtn, SaveQueryBtn, SaveToReport}) buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(RunBtn);
    g->addLayout(buttons, 3, 0, 1, 3);
    g->addWidget(CrossGrid, 4, 0, 1, 3);
    // Row 4 is the sole row with a stretch factor, so spare height goes to the agreement table.
    g->setRowStretch(4, 2);
}

// Both lists sit in the same layout, and DisplayAgreementTable shows one of them: segments for the
// overlap criterion, cases for the others.
void TCoderStat::buildHitsPage(QWidget* hits) {
    ViewLabel = new QLabel(QStringLiteral("View:"), hits);
    // ViewWhatChange works with the index: 0 is Disagreement, 1 is Agreement and 2 filters
    // nothing. Reordering the texts would change the filter.
    ViewWhat = combo(QStringLiteral("ViewWhat"),
                     {QStringLiteral("Disagreement"), QStringLiteral("Agreement"), QStringLiteral("Both")}, hits);
    isMultiLines = tool(QStringLiteral("isMultiLines"), QStringLiteral("Multilines"), QStringLiteral("Multilines"), hits);
    isMultiLines->setCheckable(true);
    PrintSegments = tool(QStringLiteral("PrintSegments"), QStringLiteral("Print"), QStringLiteral("Print segment list"), hits);
    SaveItem = tool(QStringLiteral("SaveItem"), QStringLiteral("Save"), QStringLiteral("Save segments to disk"), hits);
    SaveToReport2 = tool(QStringLiteral("SaveToReport2"), QStringLiteral("Report"),
                         QStringLiteral("Append table to report\nPress SHIFT key to edit/enter description"), hits);
    ListGrid2 = grid(QStringLiteral("ListGrid2"), hits);
    ListGrid = grid(QStringLiteral("ListGrid"), hits);
    // One row at a time, since the current row is the place the main window goes to.
    ListGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    ListGrid2->setSelectionMode(QAbstractItemView::SingleSelection);
    auto* v = new QVBoxLayout(hits);
    auto* bar = new QHBoxLayout;
    bar->addWidget(ViewLabel);
    bar->addWidget(ViewWhat);
    bar->addWidget(isMultiLines);
    bar->addStretch(1);
    for (QToolButton* b : {PrintSegments, SaveItem, SaveToReport2}) bar->addWidget(b);
    v->addLayout(bar);
    v->addWidget(ListGrid2);
    v->addWidget(ListGrid);
}

void TCoderStat::connectSignals() {
    // Ticks set by code block this signal and call UpdateButtons once afterwards; ticks set by the
    // user arrive here one by one.
    for (QListWidget* list : {MemoList, CodeList1, CodersList})
        connect(list, &QListWidget::itemChanged, this, &TCoderStat::UpdateButtons);
    // Overlap has no connection in this method: RunClick hands its value to the search, so a new
    // threshold shows after the next search and not at once.
    connect(AgreeType, &QComboBox::currentIndexChanged, this, &TCoderStat::AgreeTypeChange);
    connect(StatList, &QComboBox::currentIndexChanged, this, &TCoderStat::AgreeTypeChange);
    // clicked fires for the user's own clicks and not for setChecked(), so setting the box from
    // code does not redraw the table.
    connect(IsCommon, &QCheckBox::clicked, this, &TCoderStat::AgreeTypeChange);
    connect(RunBtn, &QPushButton::clicked, this, &TCoderStat::RunClick);
    connect(CodeTreeBtn, &QToolButton::clicked, this, &TCoderStat::CodeTreeBtnClick);
    connect(SaveQueryBtn, &QToolButton::clicked, this, &TCoderStat::SaveQueryBtnClick);
    const QString agreement = QStringLiteral("Coders agreement");
    connect(PrintBtn, &QToolButton::clicked, this, [this, agreement] { main_.PrintTheGrid(agreement, CrossGrid); });
    connect(SaveBtn, &QToolButton::clicked, this,
            [this, agreement] { main_.SaveTableToDisk(true, agreement, CrossGrid, true, true); });
    connect(SaveToReport, &QToolButton::clicked, this,
            [this, agreement] { main_.AppendGridToReport(agreement, AGInfo(), CrossGrid); });
    // The list is looked up at the moment of the click, because the criterion may have changed
    // since the signals were connected.
    connect(PrintSegments, &QToolButton::clicked, this, [this] {
        const auto [grid, title] = shownList();
        main_.PrintTheGrid(title, grid);
    });
    connect(SaveItem, &QToolButton::clicked, this, [this] {
        const auto [grid, title] = shownList();
        main_.SaveTableToDisk(true, title, grid, true, true);
    });
    connect(SaveToReport2, &QToolButton::clicked, this, [this] {
        const auto [grid, title] = shownList();
        main_.AppendGridToReport(title, AGInfo(), grid);
    });
    connect(LoadQueryBtn, &QToolButton::clicked, this, &TCoderStat::LoadQueryBtnClick);
    connect(ViewWhat, &QComboBox::currentIndexChanged, this, &TCoderStat::ViewWhatChange);
    // Page 1 is the list of hits. Opening it applies the View filter again and selects the first
    // row left, which can move the main window.
    connect(PageControl, &QTabWidget::currentChanged, this, [this](int page) {
        if (page == 1) ViewWhatChange();
    });
    connect(isMultiLines, &QToolButton::toggled, this, &TCoderStat::MultiLinesClick);
    connect(Copytoclipboard1, &QAction::triggered, this, &TCoderStat::Copytoclipboard1Click);
    // The row is -1 when the table loses its current cell. navigating_ is false while
    // ViewWhatChange hides rows, so a current cell that shifts in that time does not move the main
    // window.
    connect(ListGrid, &QTableWidget::currentCellChanged, this, [this](int row) {
        if (navigating_ && row >= 0) ListGridSelectCell(row);
    });
    connect(ListGrid2, &QTableWidget::currentCellChanged, this, [this](int row) {
        if (row >= 0) ListGrid2SelectCell(row);
    });
}

// The options are saved here while the child widgets still exist, as the QWidget base destroys
// them later. An exception leaving a destructor would end the program, so a failed save is
// dropped.
TCoderStat::~TCoderStat() {
    try {
        KMisc::SaveFormOptions(this);
    } catch (...) {
    }
}

void TCoderStat::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Asked at each showing, so the report buttons follow the main window's present state and not
    // the one at construction.
    for (QToolButton* b : {SaveToReport, SaveToReport2}) b->setVisible(main_.reportPagesOffered());
    FormActivate();
}

// The event still goes to QDialog, which handles Escape and Enter.
void TCoderStat::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Alt) KMisc::RefreshForm(this);
    QDialog::keyPressEvent(event);
}

int TCoderStat::runDialog(QDialog* dialog) {
    return execDialog ? execDialog(dialog) : dialog->exec();
}

// --- Check lists ----------------------------------------------------------------------------

QStringList TCoderStat::checkedItems(const QListWidget* list) const {
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->checkState() == Qt::Checked) out.append(list->item(i)->text());
    return out;
}

// The ticked names as one text, the form that UpdateButtons tests and that windowOptions() stores;
// setCheckListText reads the same form back.
QString TCoderStat::checkListText(const QListWidget* list) const {
    return CodeRetrievalFrm::CheckListText(checkedItems(list));
}

void TCoderStat::setCheckListText(QListWidget* list, const QString& text) {
    // The given names replace the present ticks: items not named are unticked, names missing from
    // the list are ignored, and case does not matter.
    const QStringList names = CodeRetrievalFrm::CheckListItems(text);
    {
        // Without the blocker each changed item would run UpdateButtons on a half-updated list; it
        // runs once below instead.
        const QSignalBlocker block(list);
        for (int i = 0; i < list->count(); ++i)
            list->item(i)->setCheckState(names.contains(list->item(i)->text(), Qt::CaseInsensitive) ? Qt::Checked
                                                                                                   : Qt::Unchecked);
    }
    UpdateButtons();
}

// Replaces the whole list with signals blocked, so the caller has to call UpdateButtons itself.
// Names in ticked that are not among items have no effect.
void TCoderStat::fillCheckList(QListWidget* list, const QStringList& items, const QStringList& ticked) {
    const QSignalBlocker block(list);
    list->clear();
    for (const QString& name : items) {
        // Passing the list to the constructor adds the item to it and hands over ownership.
        auto* item = new QListWidgetItem(name, list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(ticked.contains(name, Qt::CaseInsensitive) ? Qt::Checked : Qt::Unchecked);
    }
}

// --- Activation and buttons -----------------------------------------------------------------

void TCoderStat::FormActivate() {
    // The query buttons are hidden at menu level 2, and at level 3 when HideQueries is set. This
    // part stands before the early return and so runs at each activation.
    const bool queries = !(MenuEditFrm::MenuLevel == 2 || (MenuEditFrm::MenuLevel == 3 && MenuEditFrm::HideQueries));
    LoadQueryBtn->setVisible(queries);
    SaveQueryBtn->setVisible(queries);
    if (!firstActivation_) return;
    // LoadLogOptions activates the window before showing it. With the flag cleared, the activation
    // from showEvent leaves the ticks taken from the log alone.
    firstActivation_ = false;
    PageControl->setCurrentIndex(0);

    QStringList codes;
    QVector<CodeEntry> entries;
    for (const codebook::CodeItem* item : main_.coding().codebook().Tree().Items()) {
        // Normal and hidden codes are offered along with virtual categories; ordinary categories
        // and codes in other states are passed over.
        const bool code = !item->IsCategory() && (item->State() == codebook::kCodeNormal ||
                                                  item->State() == codebook::kCodeHidden);
        const bool group = item->IsCategory() && item->State() == codebook::kCategoryVirtual;
        if (!code && !group) continue;
        codes.append(item->Name());
        entries.append({item->Name(), categoryPath(item)});
    }
    // The names start fully ticked. data_ gets the same names in the same order with their
    // category paths, so the two must be built together.
    fillCheckList(CodeList1, codes, codes);
    data_.SetCodes(entries);

    QStringList docs;
    // With no open case table the list stays empty and the Search button stays disabled.
    if (TAdsTable* t = ActiveCaseTable())
        for (int i = 0; i < t->FieldCount(); ++i) {
            const QString name = t->Fields()[i]->FieldName();
            const MainUnit::DocVarKind kind = MainUnit::KindOfDocVar(*t, name);
            if (kind == MainUnit::DocVarKind::Document || kind == MainUnit::DocVarKind::Image) docs.append(name);
        }
    // Of the documents, just the variable shown in the cases pane starts ticked.
    fillCheckList(MemoList, docs, {main_.casesPane().shownVariable()});
    const QStringList coders = codebook::ReadCoderNames(KMisc::LpjFile);
    fillCheckList(CodersList, coders, coders);
    // A box with no choice has index -1. Setting it to 0 emits a change, which passes through
    // AgreeTypeChange and redraws.
    if (AgreeType->currentIndex() < 0) AgreeType->setCurrentIndex(0);
    if (StatList->currentIndex() < 0) StatList->setCurrentIndex(0);
    criterionControls();
    UpdateButtons();
}

void TCoderStat::UpdateButtons() {
    // The tests work on the text from CheckListText: documents and codes need at least three
    // characters, and the coders' text must contain a ';'.
    const bool search = checkListText(MemoList).size() >= 3 && checkListText(CodersList).contains(u';') &&
                        checkListText(CodeList1).size() > 2;
    RunBtn->setEnabled(search);
    const bool store = main_.queryDlg().hasStorage();
    SaveQueryBtn->setEnabled(search && store);
    // Loading needs no ticks, just a query store that already holds a query of this window's type.
    LoadQueryBtn->setEnabled(store && QueryFrm::ExistingQueryTypes.contains(kCoderStatFrmQueryType));
    // The second cell of the first row tells whether there is a table to print or save; item()
    // gives null for a cell that was never filled.
    const QTableWidgetItem* first = CrossGrid->rowCount() > 0 ? CrossGrid->item(0, 1) : nullptr;
    const bool table = first && !first->text().isEmpty();
    for (QToolButton* b : {PrintBtn, SaveBtn, SaveToReport}) b->setEnabled(table);
}

std::pair<QTableWidget*, QString> TCoderStat::shownList() const {
    // isVisibleTo does not depend on the window being on screen. While the hits page is current,
    // the answer is the visibility that DisplayAgreementTable set.
    if (ListGrid->isVisibleTo(this)) return {ListGrid, QStringLiteral("Coders segments")};
    return {ListGrid2, QStringLiteral("Coded cases")};
}

void TCoderStat::criterionControls() {
    const bool overlap = AgreeType->currentIndex() == SegmentsOverlap;
    for (QWidget* w : {static_cast<QWidget*>(OverlapLabel), static_cast<QWidget*>(Overlap),
                       static_cast<QWidget*>(PercentLabel), static_cast<QWidget*>(IsCommon)})
        w->setVisible(overlap);
}

void TCoderStat::AgreeTypeChange() {
    criterionControls();
    DisplayAgreementTable();
}

// --- The search and its display -------------------------------------------------------------

WindowOptions TCoderStat::windowOptions() const {
    WindowOptions w;
    w.memoList = checkListText(MemoList);
    w.codeList = checkListText(CodeList1);
    w.codersList = checkListText(CodersList);
    w.criterion = AgreeType->currentIndex();
    w.overlap = Overlap->value();
    w.statistic = StatList->currentIndex();
    return w;
}

QString TCoderStat::AGInfo() const {
    return CoderStatFrm::AGInfo(windowOptions());
}

void TCoderStat::RunClick() {
    // The log entry is made before the checks below, so a search refused for too many coders is
    // logged as well.
    if (main_.casesPane().keepLog) main_.casesPane().keepLog(QStringLiteral("AAG"), AGInfo(), QString(), 6);
    // Shows the rows again that an earlier View filter hid, before new results are filled in.
    for (int r = 0; r < ListGrid->rowCount(); ++r) ListGrid->setRowHidden(r, false);
    AgreementQuery q;
    q.docVars = checkedItems(MemoList);
    q.codes = checkedItems(CodeList1);
    // coderList takes the whole list of coders, ticked or not, while coders below takes the ticked
    // ones.
    for (int i = 0; i < CodersList->count(); ++i) q.coderList.append(CodersList->item(i)->text());
    q.coders = checkedItems(CodersList);
    q.overlap = Overlap->value();
    q.virtualGroups = main_.coding().codebook().VirtualMergeList;
    // The earlier results are cleared before the redraw, so the tables do not go on showing an
    // answer to another question. This exit comes before the wait cursor is set.
    if (q.coders.size() > kMaxCoders) {
        data_.ClearResults();
        KMisc::hvShowMessage(TooManyCodersMessage());
        DisplayAgreementTable();
        return;
    }
    // Pending edits in the cases pane are stored first, because the search reads from the case
    // table.
    main_.casesPane().SaveModifications();
    std::unique_ptr<CodeRetrievalFrm::RetrievalSource> source = NewTableRetrievalSource(main_);
    // Must stay ahead of the wait cursor: returning after setOverrideCursor would leave the cursor
    // in place.
    if (!source) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    RunOptions options;
    options.progress = [](int percent) {
        KMisc::SetGaugeDlg(QStringLiteral("Searching..."), percent, true);
        // The return value carries the user's wish to stop back to the search: true to go on,
        // false once StopRequested is set.
        return !KMisc::StopRequested;
    };
    try {
        data_.Run(q, *source, options);
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    // Reached after a reported error too, so the gauge is closed and the cursor restored in both
    // cases. Override cursors stack, so the one set above needs exactly one restore.
    KMisc::SetGaugeDlg(QString(), 0, false);
    QApplication::restoreOverrideCursor();
    main_.casesPane().ReadRecord();
    DisplayAgreementTable();
    UpdateButtons();
    // The lists were filled with signals blocked, so nothing has navigated yet; this selection
    // sends the main window to the first segment through ListGridSelectCell.
    if (AgreeType->currentIndex() == SegmentsOverlap && ListGrid->rowCount() > 0) ListGrid->selectRow(0);
}

void TCoderStat::DisplayAgreementTable() {
    // LoadQueryBtnClick and LoadLogOptions can leave the box without a choice; -1 is then drawn as
    // criterion 0.
    const int criterion = std::max(0, AgreeType->currentIndex());
    const bool overlap = criterion == SegmentsOverlap;
    ViewLabel->setVisible(overlap);
    ViewWhat->setVisible(overlap);
    isMultiLines->setVisible(overlap);
    ListGrid->setVisible(overlap);
    ListGrid2->setVisible(!overlap);
    if (!data_.Searched()) {
        CrossGrid->clear();
        CrossGrid->setRowCount(0);
        return;
    }
    DisplayOptions o;
    o.criterion = criterion;
    o.statistic = std::max(0, StatList->currentIndex());
    o.isCommon = IsCommon->isChecked();
    o.precision = main_.precision();
    fillGrid(CrossGrid, AgreementTable(data_, o), 1, 5);
    QFont bold = CrossGrid->font();
    bold.setBold(true);
    // The last row holds the totals and is set in bold. With an empty grid total is -1, item()
    // returns null and nothing is touched.
    const int total = CrossGrid->rowCount() - 1;
    for (int c = 0; c < CrossGrid->columnCount(); ++c)
        if (QTableWidgetItem* item = CrossGrid->item(total, c)) item->setFont(bold);
    CrossGrid->resizeColumnsToContents();
    // Caps each column at 600 pixels, so a long name cannot push the figures out of view.
    for (int c = 0; c < CrossGrid->columnCount(); ++c)
        CrossGrid->setColumnWidth(c, std::min(CrossGrid->columnWidth(c), 600));

    // Refilling a table can change its current cell, and without the blockers here and below a
    // redraw would move the main window to another case.
    const QSignalBlocker block2(ListGrid2);
    if (!overlap) {
        const auto rows = CaseTable(data_, o);
        fillGrid(ListGrid2, rows, 0, int(rows.value(0).size()));
        ListGrid2->resizeColumnsToContents();
        // The last column holds the record number that ListGrid2SelectCell reads; it is hidden,
        // not removed.
        ListGrid2->setColumnHidden(ListGrid2->columnCount() - 1, true);
    }
    const QSignalBlocker block(ListGrid);
    // The segments are filled in for the other criteria too, while the list is hidden, so
    // switching to overlap needs no new search.
    QVector<QStringList> segments{SegmentHeader()};
    segments += data_.Segments();
    fillGrid(ListGrid, segments, 0, kSegText - 1);
    // The hidden key column tells ListGridSelectCell where a segment lies.
    ListGrid->setColumnHidden(kSegKey, true);
    ListGrid->resizeColumnsToContents();
    // The text column gets half the list's width but at least 100 pixels: a width of 800 gives
    // 400, a width of 150 gives 100.
    ListGrid->setColumnWidth(kSegText, std::max(100, ListGrid->width() / 2));
    // Row heights come after the column widths, because wrapped text needs its final width before
    // its height can be measured.
    MultiLinesClick();
    UpdateButtons();
}

void TCoderStat::ViewWhatChange() {
    // Hiding the current row may shift the current cell; navigation stays off until the filter is
    // done, so the main window does not jump through rows on the way.
    navigating_ = false;
    const int view = ViewWhat->currentIndex();
    int first = -1;
    for (int r = 0; r < ListGrid->rowCount(); ++r) {
        const QTableWidgetItem* agree = ListGrid->item(r, kSegAgreeWith);
        const QTableWidgetItem* disagree = ListGrid->item(r, kSegDisagreeWith);
        bool shown = true;
        // A segment with names in both columns, agreed by one coder and disputed by another,
        // appears under both views.
        if (view == 0) shown = disagree && !disagree->text().isEmpty();
        if (view == 1) shown = agree && !agree->text().isEmpty();
        ListGrid->setRowHidden(r, !shown);
        if (shown && first < 0) first = r;
    }
    navigating_ = true;
    // Done with navigation on again, so the main window goes to the first row that passed. If none
    // passed, the selection is left alone.
    if (first >= 0) ListGrid->selectRow(first);
}

void TCoderStat::ListGridSelectCell(int row) {
    try {
        const QTableWidgetItem* keyItem = ListGrid->item(row, kSegKey);
        if (!keyItem) return;
        const QString key = keyItem->text();
        // The key holds the record number, the variable and then the coding.
        const quint32 record = KMisc::GetToken(key, 1).toUInt();
        const QString variable = KMisc::GetToken(key, 2);
        // section counts from 0 and runs to the end, so a coding that has tabs itself stays whole:
        // "12", "DOC", "a", "b" joined by tabs gives "a", tab, "b".
        const QString coding = key.section(u'\t', 2);
        TAdsTable* t = ActiveCaseTable();
        // toUInt gives 0 for text that is not a number, so a damaged key stops here as well.
        if (!t || record == 0) return;
        TCasesPane& cases = main_.casesPane();
        // The edits of the present case are stored before leaving it.
        cases.SaveModifications();
        cases.MoveToRecord(record);
        // The move may not have reached the record; going on would mark the coding in the wrong
        // case.
        if (t->AdsGetRecordNum() != record) return;
        // The document is loaded only when another variable is on show, which spares a reload
        // while stepping through segments of one document.
        if (cases.shownVariable() != variable) cases.GetTextVar(variable);
        // Set ahead of the image test so that it holds for images too; they have no text to select
        // and return on the next step.
        MainUnit::CurrentGCodeS = coding;
        if (MainUnit::KindOfDocVar(*t, variable) == MainUnit::DocVarKind::Image) return;
        cases.memo()->Memo().BookmarkSelect(coding, true);
    } catch (...) {
        // A row whose case or coding has gone leads nowhere.
    }
}

void TCoderStat::ListGrid2SelectCell(int row) {
    try {
        const QTableWidgetItem* item = ListGrid2->item(row, ListGrid2->columnCount() - 1);
        if (!item) return;
        const quint32 record = item->text().toUInt();
        if (record == 0 || !ActiveCaseTable()) return;
        main_.casesPane().SaveModifications();
        main_.casesPane().MoveToRecord(record);
    } catch (...) {
    }
}

// Also called at the end of DisplayAgreementTable, since newly filled rows need their heights set
// for the present mode.
void TCoderStat::MultiLinesClick() {
    const bool multi = isMultiLines->isChecked();
    ListGrid->setWordWrap(multi);
    if (multi) {
        ListGrid->resizeRowsToContents();
        // A row shows six lines of text at most, plus 6 pixels: with a line spacing of 15 the
        // limit is 96.
        const int most = 6 * ListGrid->fontMetrics().lineSpacing() + 6;
        for (int r = 0; r < ListGrid->rowCount(); ++r)
            ListGrid->setRowHeight(r, std::min(ListGrid->rowHeight(r), most));
    } else {
        const int height = ListGrid->verticalHeader()->defaultSectionSize();
        for (int r = 0; r < ListGrid->rowCount(); ++r) ListGrid->setRowHeight(r, height);
    }
}

void TCoderStat::Copytoclipboard1Click() {
    QStringList lines;
    // The Analysis page copies the selected cells without headers; the other page copies the whole
    // case table with its header, whatever is selected.
    if (PageControl->currentIndex() == 0) {
        const QList<QTableWidgetSelectionRange> ranges = CrossGrid->selectedRanges();
        // Separate selected blocks are written one below another, not side by side as on screen;
        // empty cells still take their place between the tabs.
        for (const QTableWidgetSelectionRange& range : ranges)
            for (int r = range.topRow(); r <= range.bottomRow(); ++r) {
                QStringList cells;
                for (int c = range.leftColumn(); c <= range.rightColumn(); ++c)
                    cells.append(CrossGrid->item(r, c) ? CrossGrid->item(r, c)->text() : QString());
                lines.append(cells.join(u'\t'));
            }
    } else {
        QStringList header;
        const int shown = ListGrid2->columnCount() - 1;  // the record number stays out
        for (int c = 0; c < shown; ++c) header.append(ListGrid2->horizontalHeaderItem(c)->text());
        lines.append(header.join(u'\t'));
        for (int r = 0; r < ListGrid2->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < shown; ++c) cells.append(ListGrid2->item(r, c) ? ListGrid2->item(r, c)->text() : QString());
            lines.append(cells.join(u'\t'));
        }
    }
    // Tabs between cells and CR LF between rows let a spreadsheet split the text back into a
    // table.
    QGuiApplication::clipboard()->setText(lines.join(QStringLiteral("\r\n")));
}

// --- Codes, queries and the log -------------------------------------------------------------

void TCoderStat::CodeTreeBtnClick() {
    TSelectTreeForm form(main_.coding().codebook().Tree(), this);
    form.LoadItems(CodeList1);
    // The tree form starts from the present ticks and writes back on acceptance alone, so
    // cancelling leaves CodeList1 as it was.
    if (runDialog(&form) != QDialog::Accepted) return;
    form.SaveItems(CodeList1);
    UpdateButtons();
}

void TCoderStat::SaveQueryBtnClick() {
    main_.queryDlg().SaveQuery(kCoderStatFrmQueryType, QStringLiteral("Inter-coders agreement"), SavedQueryContent(windowOptions()));
    // The Load button depends on the stored query types, so it is checked again after saving.
    UpdateButtons();
}

void TCoderStat::LoadQueryBtnClick() {
    const QString content = main_.queryDlg().LoadQuery(kCoderStatFrmQueryType);
    // An empty content means there is nothing to apply, and the window keeps its options.
    if (!content.isEmpty()) {
        // Starts from the present options, so whatever the content does not set keeps its value.
        WindowOptions w = windowOptions();
        FromSavedQueryContent(content, w);
        setCheckListText(MemoList, w.memoList);
        setCheckListText(CodersList, w.codersList);
        // An index past the end becomes -1, no choice: with 4 entries, 7 gives -1. A changed index
        // redraws the results of the last search; loading a query does not start a new one.
        AgreeType->setCurrentIndex(w.criterion < AgreeType->count() ? w.criterion : -1);
        Overlap->setValue(w.overlap);
        StatList->setCurrentIndex(w.statistic < StatList->count() ? w.statistic : -1);
        setCheckListText(CodeList1, w.codeList);
    }
    UpdateButtons();
}

int TCoderStat::LoadLogOptions() {
    // The saved options come first so that the logged ones can override them. FormActivate has to
    // follow before any ticks are set, as a name can be ticked only once it is in the list.
    KMisc::LoadFormOptions(this);
    FormActivate();
    setCheckListText(MemoList, LogFrm::GetOptionStr(QStringLiteral("Search in:"), checkListText(MemoList)));
    setCheckListText(CodeList1, LogFrm::GetOptionStr(QStringLiteral("Codes:"), checkListText(CodeList1)));
    setCheckListText(CodersList, LogFrm::GetOptionStr(QStringLiteral("Coders:"), checkListText(CodersList)));
    // findText gives -1 for a text that is not in the box, which leaves it without a choice.
    AgreeType->setCurrentIndex(AgreeType->findText(LogFrm::GetOptionStr(QStringLiteral("Agreement criterion:"), QString())));
    StatList->setCurrentIndex(StatList->findText(LogFrm::GetOptionStr(QStringLiteral("Statistic:"), QString())));
    // The threshold is replaced only when the log has one; otherwise the saved value stays.
    if (LogFrm::isOptionStr(QStringLiteral("Overlap:")))
        Overlap->setValue(LogFrm::GetOptionStr(QStringLiteral("Overlap:"), QString::number(Overlap->value())).toInt());
    // Setting a box to the index it already has emits no signal, so the overlap controls are
    // brought up to date by hand.
    criterionControls();
    UpdateButtons();
    return runDialog(this);
}
