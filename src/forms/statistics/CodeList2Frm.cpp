/*
 * Runs a dialog that counts how often codes were applied in the case table's document and image
 * variables and shows the counts as a table and as a code tree. The ticked variables and codes
 * become options for CodeList2::RunCodeFrequency, which reads the cases through the
 * TableFreqSource adapter; its result lands in grid_, which feeds the table, the tree and the
 * retrieval. Row 0 of grid_ holds the headings, so a table row is one less than its grid index.
 * FirstActivation has to fill the lists before a search or a logged run can use them. While code
 * changes the widgets, busy_ silences their signal handlers, and RefreshButtons then brings the
 * buttons up to date.
 */
#include "forms/statistics/CodeList2Frm.h"

#include "forms/exchange/TableauExportFrm.h"

#include <QApplication>

#include <algorithm>
#include <QCheckBox>
#include <QClipboard>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "codebook/Codebook.h"
#include "codebook/CodeTreeModel.h"
#include "core/CaseTableHost.h"
#include "core/DataM.h"
#include "core/KMiscColors.h"
#include "core/KMiscMessages.h"
#include "core/KMiscText.h"
#include "core/fastdb.h"
#include "document/DocumentEditing.h"
#include "document/ImageAreas.h"
#include "forms/charts/BarChart.h"
#include "forms/codebook/CodeSelectionFrm.h"
#include "forms/codebook/CodebookDialogs.h"
#include "forms/core/GridSearchBar.h"
#include "forms/core/CheckLists.h"
#include "forms/document/DocumentCoding.h"
#include "forms/geo/GISMappingFrm.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/statistics/CaseTableSource.h"
#include "forms/statistics/TreeGridFrm.h"
#include "geo/GISMapping.h"
#include "platform/dbf/AdsTable.h"

namespace CodeList2Frm {
// The separators at both ends let FirstActivation look for ";name;" and so match whole names only.
QString OldCodeS;
// Read by showGrid to decide whether the word columns get any width, so a search sets it before
// showing its grid.
bool AnyText = false;
bool anyGraphic = false;
bool AnyWordCount = false;

void ResetCodeList2Frm() {
    OldCodeS.clear();
    AnyText = anyGraphic = AnyWordCount = false;
}
}  // namespace CodeList2Frm

using namespace CodeList2Frm;
using CheckLists::checkedItems;
using CheckLists::fillCheckList;

namespace {

// Joins the ticked names as "[a;b]". With nothing ticked the result is "[]", two characters long,
// and the length tests in GetMemoList and RefreshButtons depend on that.
QString checkListText(const QListWidget* list) {
    return QStringLiteral("[") + checkedItems(list).join(u';') + QStringLiteral("]");
}

// The inverse of checkListText: "[Notes; Photo]" gives "Notes" and "Photo". The brackets are
// optional, empty parts are dropped and blanks around each name are trimmed, so "[]" gives an
// empty list.
QStringList namesOfText(QString text) {
    text = text.trimmed();
    if (text.startsWith(u'[')) text.remove(0, 1);
    if (text.endsWith(u']')) text.chop(1);
    QStringList names;
    for (const QString& n : text.split(u';', Qt::SkipEmptyParts)) names << n.trimmed();
    return names;
}

// The case table as the coding-frequency pass reads it: documents through the crosstab's own
// reader, images through their area lines.
class TableFreqSource : public CodeList2::FreqSource {
public:
    TableFreqSource(TAdsTable& table, TMain& main) : table_(table), cross_(table, main, {}) {}

    // The crosstab reader also hands over a record number, which this pass has no use for; the
    // visitor's return value goes back to the reader unchanged.
    void walk(const std::function<bool(int, int)>& visit) override {
        cross_.walk([&](quint32, int index, int count) { return visit(index, count); });
    }
    bool inGridView() override { return cross_.inGridView(); }
    bool isImageVar(const QString& variable) override { return fastdb::IsImageVar(table_, variable); }
    // Reads one variable of the case the walk currently stands on. Images and texts fill different
    // fields of the result: codings and pixels for the former, codings and word counts for the
    // latter.
    CodeList2::FreqDocument document(const QString& variable, bool isImage, bool coverage) override {
        CodeList2::FreqDocument d;
        d.isImage = isImage;
        if (isImage) {
            const QStringList lines = MMEdit::AreaLines(cross_.areaText(variable));
            // An image without area lines comes back with isImage set and no codings.
            if (lines.isEmpty()) return d;
            d.imageK = MMEdit::ImageAreaK(lines);
            // GBookmarkGetList rewrites the list it is given, so it works on a copy; the untouched
            // lines are still needed below to measure pixels.
            QStringList names = lines;
            MMEdit::GBookmarkGetList(names);
            cross_.filter(names);
            d.codings = names;
            if (coverage)
                for (const QString& name : names) {
                    // The code is the part of the coding before the first colon. Pixels are
                    // measured once per code and stored under its case-folded name, so a code
                    // applied to three areas, or spelt with different capitals, still gets a
                    // single entry computed from all the lines.
                    const QString code = name.section(u':', 0, 0);
                    if (!d.codePixels.contains(code.toCaseFolded()))
                        d.codePixels.insert(code.toCaseFolded(), MMEdit::GetCodePixels(code, lines));
                }
            return d;
        }
        // Words are counted by the crosstab reader, which is told through the coverage flag
        // whether they are wanted.
        const CodeFreq::CaseDocument c = cross_.document(variable, coverage);
        d.hasBookmarks = c.hasBookmarks;
        d.codings = c.codings;
        d.words = c.total;
        d.coveredWords = c.coveredWords;
        return d;
    }

private:
    TAdsTable& table_;
    TableCrosstabSource cross_;
};

QToolButton* toolButton(QToolBar* bar, const QString& name, const QString& text, const QString& hint) {
    auto* b = new QToolButton(bar);
    b->setObjectName(name);
    b->setText(text);
    b->setToolTip(hint);
    bar->addWidget(b);
    return b;
}

}  // namespace

// Builds the widgets and wires the signals but leaves the lists empty and the tree undocked; both
// wait for FirstActivation, so creating the window reads neither the codebook nor the case table.
TCodeListDlg::TCodeListDlg(TMain& main, QWidget* parent) : QDialog(parent), main_(main) {
    setObjectName(QStringLiteral("CodeListDlg"));
    setWindowTitle(QStringLiteral("Coding Frequency"));
    setSizeGripEnabled(true);
    auto* top = new QVBoxLayout(this);
    auto* options = new QGridLayout;
    top->addLayout(options);

    MemoList = CheckLists::checkList(QStringLiteral("MemoList"), this);
    MemoList->setMaximumHeight(70);
    options->addWidget(new QLabel(QStringLiteral("Search in:"), this), 0, 0);
    options->addWidget(MemoList, 0, 1);
    CodeAll = new QRadioButton(QStringLiteral("All"), this);
    CodeAll->setObjectName(QStringLiteral("CodeAll"));
    CodeSelected = new QRadioButton(QStringLiteral("Selected:"), this);
    CodeSelected->setObjectName(QStringLiteral("CodeSelected"));
    CodeAll->setChecked(true);
    CodesList = CheckLists::checkList(QStringLiteral("CodesList"), this);
    CodesList->setMaximumHeight(90);
    CodeTreeBtn = new QPushButton(QStringLiteral("..."), this);
    CodeTreeBtn->setObjectName(QStringLiteral("CodeTreeBtn"));
    CodeTreeBtn->setToolTip(QStringLiteral("Select codes"));
    ShowFreq2btn = new QPushButton(QStringLiteral("Freq..."), this);
    ShowFreq2btn->setObjectName(QStringLiteral("ShowFreq2btn"));
    ShowFreq2btn->setToolTip(QStringLiteral("Select codes on frequency/case occurrence"));
    auto* codes = new QHBoxLayout;
    codes->addWidget(CodeAll);
    codes->addWidget(CodeSelected);
    codes->addWidget(CodesList, 1);
    codes->addWidget(CodeTreeBtn);
    codes->addWidget(ShowFreq2btn);
    options->addWidget(new QLabel(QStringLiteral("Codes:"), this), 1, 0);
    options->addLayout(codes, 1, 1);
    isWordCount = new QCheckBox(QStringLiteral("Coverage"), this);
    isWordCount->setObjectName(QStringLiteral("isWordCount"));
    options->addWidget(isWordCount, 0, 2);
    SearchBtn = new QPushButton(QStringLiteral("Search"), this);
    SearchBtn->setObjectName(QStringLiteral("SearchBtn"));
    SearchBtn->setToolTip(QStringLiteral("Perform search"));
    options->addWidget(SearchBtn, 1, 2);

    auto* bar = new QToolBar(this);
    TableauBtn = toolButton(bar, QStringLiteral("TableauBtn"), QStringLiteral("Tableau"), QStringLiteral("Run Tableau"));
    PowerBIBtn = toolButton(bar, QStringLiteral("PowerBIBtn"), QStringLiteral("Power BI"), QStringLiteral("Run Power BI"));
    ViewCheckboxBtn = toolButton(bar, QStringLiteral("ViewCheckboxBtn"), QStringLiteral("Select"), QStringLiteral("Select items"));
    ViewCheckboxBtn->setCheckable(true);
    ToClipboardBtn = toolButton(bar, QStringLiteral("ToClipboardBtn"), QStringLiteral("Copy"), QStringLiteral("Copy to clipboard"));
    MultilinesBtn = toolButton(bar, QStringLiteral("MultilinesBtn"), QStringLiteral("Multilines"), QStringLiteral("Multilines"));
    MultilinesBtn->setCheckable(true);
    SearchTableBtn = toolButton(bar, QStringLiteral("SearchTableBtn"), QStringLiteral("Search"), QStringLiteral("Search table"));
    SearchTableBtn->setCheckable(true);
    ChartFrequency = toolButton(bar, QStringLiteral("ChartFrequency"), QStringLiteral("Chart"), QStringLiteral("Chart selected rows"));
    MappingBtn = toolButton(bar, QStringLiteral("MappingBtn"), QStringLiteral("Map"), QStringLiteral("Map selected items"));
    SaveToReport = toolButton(bar, QStringLiteral("SaveToReport"), QStringLiteral("Report"),
                              QStringLiteral("Append table to report\nPress SHIFT key to edit/enter description"));
    SaveBtn = toolButton(bar, QStringLiteral("SaveBtn"), QStringLiteral("Save"), QStringLiteral("Save segments to disk"));
    PrintBtn = toolButton(bar, QStringLiteral("PrintBtn"), QStringLiteral("Print"), QStringLiteral("Print segment list"));
    top->addWidget(bar);

    Pages = new QTabWidget(this);
    TreePage = new QWidget(this);
    VCodeList = new QTableWidget(this);
    VCodeList->setObjectName(QStringLiteral("VCodeList"));
    VCodeList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    VCodeList->setSelectionBehavior(QAbstractItemView::SelectRows);
    VCodeList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    VCodeList->setSortingEnabled(false);
    TablePage = new QWidget(this);
    auto* tableBox = new QVBoxLayout(TablePage);
    tableBox->setContentsMargins(0, 0, 0, 0);
    tableBox->setSpacing(0);
    tableBox->addWidget(VCodeList, 1);
    SearchBar = new TGridSearchBar(VCodeList, TablePage);
    SearchBar->hide();
    tableBox->addWidget(SearchBar);
    Pages->addTab(TreePage, QStringLiteral("Tree"));
    Pages->addTab(TablePage, QStringLiteral("Table"));
    top->addWidget(Pages, 1);
    // Created without a parent, so Qt does not delete it with the window; the destructor does that
    // after detaching it from the page.
    tree_ = new TTreeGridDlg(nullptr);

    CopyItem = new QAction(QStringLiteral("Copy to clipboard"), this);
    RetrieveSegments1 = new QAction(QStringLiteral("Retrieve Segments..."), this);
    RetrieveSegments1->setObjectName(QStringLiteral("RetrieveSegments1"));
    auto* separator = new QAction(this);
    separator->setSeparator(true);
    SelectItemsItem = new QAction(QStringLiteral("Select items"), this);
    // Both pages share the same action objects, so enabling or hiding one in RefreshButtons
    // changes the two context menus together.
    for (QWidget* w : {static_cast<QWidget*>(VCodeList), TreePage}) {
        w->setContextMenuPolicy(Qt::ActionsContextMenu);
        w->addActions({CopyItem, RetrieveSegments1, separator, SelectItemsItem});
    }

    connect(SearchBtn, &QPushButton::clicked, this, &TCodeListDlg::ShowStatClick);
    connect(ChartFrequency, &QToolButton::clicked, this, &TCodeListDlg::ChartFrequencyClick);
    connect(MappingBtn, &QToolButton::clicked, this, &TCodeListDlg::MappingBtnClick);
    connect(TableauBtn, &QToolButton::clicked, this, [this] { TableauBtnClick(true); });
    connect(PowerBIBtn, &QToolButton::clicked, this, [this] { TableauBtnClick(false); });
    connect(RetrieveSegments1, &QAction::triggered, this, &TCodeListDlg::RetrieveSegments1Click);
    connect(CodeTreeBtn, &QPushButton::clicked, this, &TCodeListDlg::CodeTreeBtnClick);
    connect(ShowFreq2btn, &QPushButton::clicked, this, &TCodeListDlg::ShowFreq2btnClick);
    connect(SearchTableBtn, &QToolButton::toggled, this, &TCodeListDlg::SearchTableClick);
    // Closing the bar releases the button.
    connect(SearchBar, &TGridSearchBar::closed, this, [this] { SearchTableBtn->setChecked(false); });
    connect(PrintBtn, &QToolButton::clicked, this, &TCodeListDlg::PrintClick);
    connect(SaveBtn, &QToolButton::clicked, this, &TCodeListDlg::SaveClick);
    connect(SaveToReport, &QToolButton::clicked, this, &TCodeListDlg::SaveToReportClick);
    CopyTreeMenu = new QMenu(this);
    CopyAsBitmap1 = CopyTreeMenu->addAction(QStringLiteral("Copy as bitmap"));
    CopyAsMetafile1 = CopyTreeMenu->addAction(QStringLiteral("Copy as Metafile"));
    connect(CopyAsBitmap1, &QAction::triggered, this, [this] { tree_->SaveToBitmap(); });
    connect(CopyAsMetafile1, &QAction::triggered, this, [this] { tree_->SaveToMetafile(); });
    // This button is visible on the tree page only, where it offers the two picture formats; the
    // check also covers a click arriving while the table is shown.
    connect(ToClipboardBtn, &QToolButton::clicked, this, [this] {
        if (!treeShown()) {
            CopyClick();
            return;
        }
        CopyTreeMenu->popup(ToClipboardBtn->mapToGlobal(QPoint(ToClipboardBtn->width(), ToClipboardBtn->height())));
    });
    connect(CopyItem, &QAction::triggered, this, &TCodeListDlg::CopyClick);
    connect(ViewCheckboxBtn, &QToolButton::toggled, this, [this](bool on) { tree_->ShowCheckBoxes(on); });
    // Goes through the button instead of calling the tree, so the button's pressed state and the
    // tree's check boxes stay in step.
    connect(SelectItemsItem, &QAction::triggered, this, [this] { ViewCheckboxBtn->toggle(); });
    // Turning wrapping on or off does not change the row heights by itself, so they are recomputed
    // each time.
    connect(MultilinesBtn, &QToolButton::toggled, this, [this](bool on) {
        VCodeList->setWordWrap(on);
        VCodeList->resizeRowsToContents();
    });
    connect(MemoList, &QListWidget::itemChanged, this, [this] {
        if (!busy_) RefreshButtons();
    });
    // The busy_ test matters more here than in the other handlers: without it, restoring or
    // loading ticks from code would switch the choice from "All" to "Selected:".
    connect(CodesList, &QListWidget::itemChanged, this, [this] {
        if (busy_) return;
        // Any change of the ticks chooses "Selected:".
        CodeSelected->setChecked(true);
        RefreshButtons();
    });
    connect(CodeAll, &QRadioButton::toggled, this, [this] {
        if (!busy_) RefreshButtons();
    });
    connect(Pages, &QTabWidget::currentChanged, this, [this] {
        if (!busy_) RefreshButtons();
    });
    // The placeholder and each new grid are written into the same table widget, so its selection
    // model stays the same and one connection is enough.
    connect(VCodeList->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (!busy_) RefreshButtons();
    });
    resize(900, 600);
}

// Saves the ticks for the next window of this run. The tree has to leave its page before it is
// deleted, and both happen here while the page still exists.
TCodeListDlg::~TCodeListDlg() {
    OldCodeS = u';' + checkedItems(CodesList).join(u';') + u';';
    tree_->Detach();
    delete tree_;
}

// Modal dialogs opened through here can be answered by the execDialog callback instead of a real
// event loop. The export and mapping windows receive the same callback, so their own dialogs
// follow it too.
int TCodeListDlg::runDialog(QDialog* dlg) { return execDialog ? execDialog(dlg) : dlg->exec(); }

void TCodeListDlg::TableauBtnClick(bool tableau) {
    TTableauExportDlg dlg(main_, this);
    dlg.Tableau = tableau;
    dlg.execDialog = execDialog;
    dlg.Execute(false);
    raise();
}

// Show events arrive every time the window reappears, so first_ limits the filling to the first
// one.
void TCodeListDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (first_) FirstActivation();
}

// Clearing first_ at the start means that a later show event, such as the one after
// LoadLogOptions, does not fill the lists again and lose the ticks just set.
void TCodeListDlg::FirstActivation() {
    first_ = false;
    busy_ = true;
    tree_->Attach(1, TreePage);
    tree_->ShowCheckBoxes(ViewCheckboxBtn->isChecked());
    // With an empty grid showGrid puts up the headings and one blank row, so the table page is not
    // bare before the first search.
    grid_.clear();
    showGrid();
    QStringList codes;
    for (const codebook::CodeItem* item : main_.coding().codebook().Tree().Items()) {
        const int s = item->State();
        // The same three states are accepted in codeRows; the two tests must agree, or a code
        // could be offered here and then left out of the count.
        if (s == codebook::kCodeNormal || s == codebook::kCodeHidden || s == codebook::kCategoryVirtual)
            codes << item->Name();
    }
    CodesList->clear();
    fillCheckList(CodesList, codes);
    // With ";Price;Cost;" remembered, "Cost" is ticked but "Cos" is not, because the name is
    // compared together with its separators.
    for (int i = 0; i < CodesList->count(); ++i)
        if (OldCodeS.contains(u';' + CodesList->item(i)->text() + u';'))
            CodesList->item(i)->setCheckState(Qt::Checked);
    // Set after the ticks are restored, so the window opens on "All" while the remembered codes
    // stay ready under "Selected:".
    CodeAll->setChecked(true);
    GetMemoList();
    SaveToReport->setVisible(main_.reportPagesOffered());
    busy_ = false;
    // The handlers were silent during the filling, so the buttons are brought up to date once
    // here.
    RefreshButtons();
}

// Rebuilds the variable list from the active case table and carries the ticks over by name.
// Without an active table the list ends up empty. The former busy_ value is put back at the end
// because FirstActivation calls this with the flag already set.
void TCodeListDlg::GetMemoList() {
    const bool wasBusy = busy_;
    busy_ = true;
    const QString before = checkListText(MemoList);
    QStringList names;
    imageVars_.clear();
    if (TAdsTable* t = ActiveCaseTable())
        for (int i = 0; i < t->FieldCount(); ++i) {
            const QString name = t->Fields()[i]->FieldName();
            const MainUnit::DocVarKind kind = MainUnit::KindOfDocVar(*t, name);
            if (kind == MainUnit::DocVarKind::Document || kind == MainUnit::DocVarKind::Image) names << name;
            if (kind == MainUnit::DocVarKind::Image) imageVars_ << name;
        }
    MemoList->clear();
    fillCheckList(MemoList, names);
    const QStringList ticked = namesOfText(before);
    for (int i = 0; i < MemoList->count(); ++i) {
        // A text longer than "[]" means something was ticked, and then only those names are ticked
        // again; a variable new to the table stays unticked. An empty list, as on the first
        // filling, and one without ticks both read "[]", and every variable is then ticked.
        const bool on = before.size() > 2 ? ticked.contains(MemoList->item(i)->text()) : true;
        MemoList->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    }
    busy_ = wasBusy;
}

// Lists the codes to count in codebook order: all of them under "All", otherwise those ticked in
// CodesList.
QVector<CodeList2::CodeRow> TCodeListDlg::codeRows() const {
    const QStringList ticked = checkedItems(CodesList);
    QVector<CodeList2::CodeRow> rows;
    for (const codebook::CodeItem* item : main_.coding().codebook().Tree().Items()) {
        const int s = item->State();
        if (s != codebook::kCodeNormal && s != codebook::kCodeHidden && s != codebook::kCategoryVirtual) continue;
        if (!CodeAll->isChecked() && !ticked.contains(item->Name())) continue;
        QStringList path;
        // Climbs to the top but stops before the item that has no parent, so the root's name stays
        // out of the path. A code "Polite" in "Staff" within "Service" gets "Service\Staff".
        for (const codebook::CodeItem* p = item->Parent(); p && p->Parent(); p = p->Parent()) path.prepend(p->Name());
        // A code directly under the root has no path and is given a single backslash instead of an
        // empty text.
        rows.append({path.isEmpty() ? QStringLiteral("\\") : path.join(u'\\'), item->Name(), item->Column(0)});
    }
    return rows;
}

// Describes the current choices for the log; "All" stands in for the code list so that a full
// count does not write out every name.
QString TCodeListDlg::CVInfo() const {
    return CodeList2::CVInfo(checkListText(MemoList), CodeAll->isChecked() ? QStringLiteral("All") : checkListText(CodesList),
                             isWordCount->isChecked());
}

// Runs the count and replaces the previous result in the grid, the table and the tree. The order
// after the pass matters: the flags and grid_ are set first because showGrid and CreateTreeGrid
// read them.
void TCodeListDlg::ShowStatClick() {
    TAdsTable* t = ActiveCaseTable();
    if (!t) return;
    // Called before the pass and paired with ReadRecord after it, since the pass walks the same
    // case table the pane works on.
    main_.casesPane().SaveModifications();
    CodeList2::FreqOptions o;
    o.rows = codeRows();
    o.docVars = checkedItems(MemoList);
    o.coverage = isWordCount->isChecked();
    OldCodeS = u';' + checkedItems(CodesList).join(u';') + u';';
    AnyWordCount = o.coverage;
    if (main_.casesPane().keepLog) main_.casesPane().keepLog(QStringLiteral("ACF"), CVInfo(), QString(), 6);
    o.progress = [](int percent) { KMisc::SetGaugeDlg(QString::number(percent) + u'%', percent, false); };
    QApplication::setOverrideCursor(Qt::WaitCursor);
    CodeList2::FreqResult r;
    {
        // The inner block ends the reader's life before the pane reads its record again. If the
        // count throws, the assignment to r never happens, so r keeps its initial state and the
        // lines below show that in place of the old result; the progress display and the cursor
        // are still put back.
        TableFreqSource source(*t, main_);
        try {
            r = CodeList2::RunCodeFrequency(o, source);
        } catch (const std::exception& e) {
            KMisc::hvShowMessage(QString::fromUtf8(e.what()));
        }
    }
    KMisc::SetGaugeDlg(QString(), 0, false);
    QApplication::restoreOverrideCursor();
    main_.casesPane().ReadRecord();
    AnyText = r.anyText;
    anyGraphic = r.anyGraphic;
    grid_ = r.grid;
    main_.barChartDlg().AdjustLists();
    showGrid();
    // When no tree can be built, its tab is disabled and the table page is brought forward, so the
    // user is not left on a page without content.
    const bool ok = tree_->CreateTreeGrid(main_.coding().codebook().Tree().Root(), grid_, 3, 1);
    Pages->setTabEnabled(0, ok);
    if (!ok) Pages->setCurrentIndex(1);
    RefreshButtons();
}

// Writes grid_ into the table widget, moving each grid row up by one because the headings go into
// the table's header. An empty grid gives seven headings and one blank row.
void TCodeListDlg::showGrid() {
    const bool wasBusy = busy_;
    busy_ = true;
    VCodeList->clear();
    // For an empty grid the size less one is -1, hence the lower bound of 0.
    const int rows = std::max<int>(0, int(grid_.size()) - 1);
    const int cols = grid_.isEmpty() ? 7 : int(grid_[0].size());
    VCodeList->setColumnCount(cols);
    VCodeList->setRowCount(grid_.isEmpty() ? 1 : rows);
    VCodeList->setHorizontalHeaderLabels(grid_.isEmpty() ? CodeList2::Headers().mid(0, 7) : grid_[0]);
    for (int r = 1; r <= rows; ++r)
        for (int c = 0; c < cols; ++c) {
            // Using value() turns a cell missing from a row shorter than the headings into an
            // empty text.
            auto* item = new QTableWidgetItem(grid_[r].value(c));
            item->setTextAlignment(c >= 3 ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter);
            VCodeList->setItem(r - 1, c, item);
        }
    VCodeList->resizeColumnsToContents();
    // Long texts would otherwise push the counts out of sight, so a column fitted at 900 pixels is
    // cut to 400 while one of 120 stays as it is.
    for (int c = 0; c < cols; ++c) VCodeList->setColumnWidth(c, std::min(400, VCodeList->columnWidth(c)));
    // The word columns have no place when only images were searched.
    if (cols > CodeList2::colPctWords && !AnyText) {
        // The columns shrink to zero width instead of being removed, so table and grid columns
        // keep the same numbers.
        VCodeList->setColumnWidth(CodeList2::colWords, 0);
        VCodeList->setColumnWidth(CodeList2::colPctWords, 0);
    }
    if (MultilinesBtn->isChecked()) VCodeList->resizeRowsToContents();
    busy_ = wasBusy;
}

bool TCodeListDlg::treeShown() const { return Pages->currentWidget() == TreePage; }

// Gives one flag per grid row, so selecting table row 2 sets flag 3 and the header's flag 0 stays
// false. The tree page supplies its own choice through SelectLines.
QVector<bool> TCodeListDlg::selectedRows() const {
    if (treeShown()) return tree_->SelectLines(grid_, 1);
    // Before the first search grid_ is empty and so is this vector; the bound check below then
    // drops a selection of the blank row.
    QVector<bool> out(grid_.size(), false);
    for (const QModelIndex& i : VCodeList->selectionModel()->selectedRows())
        if (i.row() + 1 < out.size()) out[i.row() + 1] = true;
    return out;
}

// Derives the state of the buttons from the page shown, the grid, the ticks and the selection. It
// must run after any of these changes from code, because the handlers do nothing while busy_ is
// set.
void TCodeListDlg::RefreshButtons() {
    const bool tableShown = !treeShown();
    MultilinesBtn->setVisible(tableShown);
    SearchTableBtn->setVisible(tableShown);
    ViewCheckboxBtn->setVisible(!tableShown);
    ToClipboardBtn->setVisible(!tableShown);
    SelectItemsItem->setVisible(!tableShown);
    // The size is tested first because grid_[1] exists only when there is a data row; a first row
    // without a path or other text in its first cell counts as no result.
    const bool hasRows = grid_.size() > 1 && !grid_[1].value(0).isEmpty();
    for (QToolButton* b : {ViewCheckboxBtn, SaveBtn, PrintBtn, SaveToReport, ToClipboardBtn, MultilinesBtn, SearchTableBtn})
        b->setEnabled(hasRows);
    TableauBtn->setEnabled(hasRows);
    PowerBIBtn->setEnabled(hasRows);
    // The row test also guards grid_[0], which an empty grid does not have.
    ChartFrequency->setEnabled(hasRows && grid_[0].size() > 4);
    MappingBtn->setEnabled(ChartFrequency->isEnabled());
    // Both length tests mean at least one tick, as "[]" has two characters. The ticked codes count
    // only when "All" is off, and an active case table is needed too.
    SearchBtn->setEnabled(checkListText(MemoList).size() >= 3 &&
                          (CodeAll->isChecked() || checkListText(CodesList).size() > 2) && ActiveCaseTable());
    bool anySelected = false;
    for (bool b : selectedRows()) anySelected = anySelected || b;
    RetrieveSegments1->setEnabled(hasRows && anySelected);
}

// "Selected:" is chosen before the code tree opens and stays chosen if that dialog is cancelled;
// the ticks themselves change only when it is accepted.
void TCodeListDlg::CodeTreeBtnClick() {
    CodeSelected->setChecked(true);
    TSelectTreeForm form(main_.coding().codebook().Tree(), this);
    form.LoadItems(CodesList);
    if (runDialog(&form) == QDialog::Accepted) {
        busy_ = true;
        form.SaveItems(CodesList);
        busy_ = false;
    }
    RefreshButtons();
}

// The picker works directly on the two check lists, so busy_ covers the whole call. Unlike the
// code tree, cancelling it leaves the choice between "All" and "Selected:" alone.
void TCodeListDlg::ShowFreq2btnClick() {
    TCodeSelectionDlg& picker = main_.codeSelectionDlg();
    busy_ = true;
    const bool chosen = picker.SelectCodes(MemoList, CodesList);
    busy_ = false;
    // The picker ticks codes, and any change of the ticks chooses "Selected:".
    if (chosen) CodeSelected->setChecked(true);
    RefreshButtons();
}

// Follows the button's state, so closing the bar from its own side releases the button and comes
// back here to hide it.
void TCodeListDlg::SearchTableClick(bool on) {
    if (on) {
        // In the main window's colours, as the rest of its panels.
        SearchBar->setPalette(main_.palette());
        SearchBar->show();
        SearchBar->edit()->setFocus();
    } else {
        SearchBar->hide();
    }
}

// The flags are used only to refuse an empty selection; the chart is handed this window rather
// than the rows.
void TCodeListDlg::ChartFrequencyClick() {
    const QVector<bool> rows = selectedRows();
    if (!std::any_of(rows.begin(), rows.end(), [](bool b) { return b; })) {
        KMisc::hvShowMessage(QStringLiteral("Please select rows to chart"));
        return;
    }
    TBarChartDlg& chart = main_.barChartDlg();
    KMisc::BarChartPaletteIndex = chart.model.chart.PaletteIndex();
    // These settings have to be in place before DisplayChart runs.
    chart.model.SelectedIndex = -1;
    BarChart::RefreshNeeded = true;
    chart.DisplayChart(this);
}

void TCodeListDlg::MappingBtnClick() {
    const QVector<bool> rows = selectedRows();
    if (!std::any_of(rows.begin(), rows.end(), [](bool b) { return b; })) {
        KMisc::hvShowMessage(QStringLiteral("Please select rows to chart"));
        return;
    }
    // A fresh mapping window is built for each call, so its source settings are filled in before
    // Execute and are gone when it closes.
    TGISMappingDlg map(main_, this);
    map.Refill = true;
    map.SourceMode = GISMapping::smCodingFrequency;
    map.FromAnalysis = true;
    // The list of hits groups by record number under this title.
    map.CurrentVarList = QStringLiteral("CASENO");
    map.execDialog = execDialog;
    map.Execute();
    raise();
}

// Collects the code names of the selected rows and turns virtual codes into retrievable ones
// through the codebook's merge groups. If nothing remains, no retrieval starts. The search covers
// the variables ticked now, which may differ from those ticked when the grid was counted.
void TCodeListDlg::RetrieveSegments1Click() {
    const QVector<bool> rows = selectedRows();
    QStringList codes;
    for (int r = 1; r < grid_.size(); ++r)
        if (rows.value(r)) codes << grid_[r].value(CodeList2::colCode);
    const QStringList groups = main_.coding().codebook().VirtualMergeList;
    const QString text = CodeList2::RetrievalCodes(codes, [&](const QString& c) { return KMisc::VirtualToCode(c, groups); });
    if (text.isEmpty()) return;
    main_.FastRetrieve(text, checkListText(MemoList));
}

void TCodeListDlg::PrintClick() {
    if (treeShown())
        tree_->Print();
    else
        main_.PrintTheGrid(QStringLiteral("List of codes"), VCodeList);
}

void TCodeListDlg::SaveClick() {
    if (treeShown())
        tree_->SaveToDisk();
    else
        main_.SaveTableToDisk(true, QStringLiteral("List of codes"), VCodeList, true, true);
}

// The tree can only go into the report as a picture, while the table is added as a grid.
void TCodeListDlg::SaveToReportClick() {
    if (treeShown())
        main_.AppendPictureToReport(QStringLiteral("Code list "), QString(), tree_->Picture());
    else
        main_.AppendGridToReport(QStringLiteral("Code list "), QString(), VCodeList);
}

// On the table page the selected rows are copied as tab-separated lines without the headings; with
// no selection the clipboard receives an empty text.
void TCodeListDlg::CopyClick() {
    if (treeShown()) {
        tree_->SaveToBitmap();
        return;
    }
    QStringList lines;
    for (const QModelIndex& i : VCodeList->selectionModel()->selectedRows()) {
        QStringList cells;
        // A cell without an item still adds an empty text, which keeps the later columns aligned.
        // The blank row shown before a search consists of such cells.
        for (int c = 0; c < VCodeList->columnCount(); ++c)
            cells << (VCodeList->item(i.row(), c) ? VCodeList->item(i.row(), c)->text() : QString());
        lines << cells.join(u'\t');
    }
    QGuiApplication::clipboard()->setText(lines.join(QStringLiteral("\r\n")));
}

int TCodeListDlg::LoadLogOptions() {
    // The list must be filled before the logged names can be ticked. Left to the show event, the
    // filling would come afterwards and the ticks would find no entries.
    if (first_) FirstActivation();
    const QString memo = CodeList2::LoggedMemoList(LogFrm::LogOptionList);
    // The handler is silenced while the ticks change one by one, and the buttons are then
    // refreshed once.
    busy_ = true;
    CheckLists::checkItems(MemoList, namesOfText(memo));
    busy_ = false;
    RefreshButtons();
    return runDialog(this);
}
