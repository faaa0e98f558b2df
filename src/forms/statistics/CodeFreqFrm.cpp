/*
 * Cross-tabulates codes against a case variable in a dialog, shows the result as a tree and as a
 * table, and hands it to charts, plots, exports and lists of segments. RunClick turns the controls
 * into options, lets RunCrosstab read the cases through a TableCrosstabSource, stores the outcome
 * in result_, grid_ and the CodeFreqFrm globals, and ends in StatListChange, which adds the
 * statistic and redraws both pages. Row 0 of grid_ holds the headers and column 0 the codes, so
 * row r of CrossGrid is row r + 1 of grid_. While busy_ is set, code can fill the controls without
 * starting a run; changed_ marks choices newer than the table. FillLists has to fill the lists
 * before a search is possible.
 */
#include "forms/statistics/CodeFreqFrm.h"

#include "forms/statistics/CaseTableSource.h"

#include "forms/retrieval/FrameworkSettingsFrm.h"

#include "forms/retrieval/HitFrm.h"

#include "forms/exchange/TableauExportFrm.h"
#include "forms/geo/GISMappingFrm.h"
#include "geo/GISMapping.h"

#include <QApplication>

#include <climits>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QStyleOptionHeader>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QSet>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "forms/core/CheckLists.h"
#include "codebook/Codebook.h"
#include "codebook/CodeTreeModel.h"
#include "core/CaseTableHost.h"
#include "core/DataM.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/KMiscNumbers.h"
#include "core/KMiscOptions.h"
#include "core/KMiscText.h"
#include "core/KMiscValueLabels.h"
#include "core/KMiscVariables.h"
#include "document/CodingMargin.h"
#include "document/DocumentEditing.h"
#include "document/KMiscCodedText.h"
#include "forms/charts/BubblePlotDFM.h"
#include "forms/charts/Opgraph.h"
#include "forms/document/DocumentCoding.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/mainwindow/GridExport.h"
#include "forms/mainwindow/GridViewFrm.h"
#include "mainwindow/MenuModes.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/multivariate/HeatMapFrm.h"
#include "forms/multivariate/PcoFrm.h"
#include "forms/retrieval/CodeRetrievalFrm.h"
#include "forms/statistics/DateTransformFrm.h"
#include "statistics/VarStatistics.h"
#include "forms/retrieval/QueryFrm.h"
#include "forms/statistics/TopWordFrm.h"
#include "forms/statistics/TreeGridFrm.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/richtext/FastBookmarks.h"
#include "platform/richtext/RichText.h"
#include "platform/runtime/TempFiles.h"
#include "statistics/DatePeriods.h"

using namespace CodeFreq;

namespace CodeFreqFrm {
// Null until a run has delivered a matrix; the heatmap and the correspondence plot test it before
// they go on. The last run's result_ shares ownership of it.
std::shared_ptr<VMatrix> CrossMatrix;
QStringList InclusionList;
QStringList TempValue;
// Number of value columns in the grid. They are columns 1 to NbCrossCols; column 0 holds the codes
// and the columns beyond hold the statistics.
int NbCrossCols = 0;
// The three Current texts are taken at the moment of a run, so that titles describe the table on
// screen even after the lists have been set to something else.
QString CurrentDisplayList;
QString CurrentCountList;
// For a combination this is both names joined by kCombineSep, not the entry of the list.
QString CurrentVarList;
bool CombineMode = false;
bool CrossByDate = false;
// -1 means that the period has not been asked for yet. VarListChange sets it back, so RunClick
// asks again for a newly chosen date variable and reuses the answer on later runs.
int CrossPeriodKind = -1;
// The pair chosen in TCombineVarDlg. RunClick also writes CombineVar1 in a run without a
// combination: the single variable's name, or nothing when the cases are the columns.
QString CombineVar1, CombineVar2;
// True when single cells can be chosen, false for whole rows. Change it through SetCellSelectMode,
// which keeps the table's behaviour, its colours and the menu's tick in step.
bool CellSelectMode = false;

// Puts the globals back to their starting values. A dialog's own grid_ and result_ are not
// touched, and a matrix that a result_ still shares lives on.
void ResetCodeFreqFrm() {
    CrossMatrix.reset();
    InclusionList.clear();
    TempValue.clear();
    NbCrossCols = 0;
    CurrentDisplayList.clear();
    CurrentCountList.clear();
    CurrentVarList.clear();
    CombineMode = false;
    CrossByDate = false;
    CrossPeriodKind = -1;
    CombineVar1.clear();
    CombineVar2.clear();
    CellSelectMode = false;
}

// In the working folder, which is this user's and this program's own: the system's temporary
// folder is shared by every user and every running copy.
QString DataFilePath() {
    // The name is fixed, so each run replaces the file of the run before and the destructor knows
    // what to remove. An empty TempPath falls back on the system's temporary folder.
    return QDir(KMisc::TempPath.isEmpty() ? QDir::tempPath() : KMisc::TempPath).filePath(QStringLiteral("LXDATA.TAB"));
}
}  // namespace CodeFreqFrm

using namespace CodeFreqFrm;

namespace {

// This entry and the next are recognised by their text in options(), VarListChange and RunClick,
// so the list has to show exactly these strings.
const QString kCases = QStringLiteral("<cases>");
const QString kCombine = QStringLiteral("<combine...>");
// The same letter goes to SaveQuery and LoadQuery and is looked up in ExistingQueryTypes, which
// decides whether loading is offered; the three uses have to agree.
const QChar kCodeFreqFrmQueryType = u'V';

using CheckLists::checkedItems;
using CheckLists::fillCheckList;

// The ticked names in one string: A and B give "[A;B]", no tick gives "[]". checkFromText reads
// this form back, so both have to keep the same brackets and separator.
QString checkListText(const QListWidget* list) {
    return QStringLiteral("[") + checkedItems(list).join(u';') + QStringLiteral("]");
}

// Sets the tick of each item, on or off, so names missing from the text lose theirs, and an empty
// text or "[]" clears the list. Brackets are optional, letter case is ignored, and names that the
// list does not hold are passed over. The ticks send itemChanged, so callers hold busy_ meanwhile.
void checkFromText(QListWidget* list, const QString& text) {
    QString t = text.trimmed();
    if (t.startsWith(u'[')) t.remove(0, 1);
    if (t.endsWith(u']')) t.chop(1);
    QStringList names;
    for (const QString& n : t.split(u';', Qt::SkipEmptyParts)) names << n.trimmed().toCaseFolded();
    for (int i = 0; i < list->count(); ++i)
        list->item(i)->setCheckState(names.contains(list->item(i)->text().toCaseFolded()) ? Qt::Checked
                                                                                           : Qt::Unchecked);
}

// The crosstab's column header: the value columns' texts turned by 90 degrees while the toggle is
// down, so that a table of many values stays narrow.
class RotatedHeader : public QHeaderView {
public:
    explicit RotatedHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}
    bool rotated = false;
    // Set from NbCrossCols by isVerticalClick. Only these sections turn; the codes before them and
    // the statistics after them stay flat.
    int valueColumns = 0;
    // In pixels, worked out by isVerticalClick from the header texts. At 0 the header keeps its
    // ordinary height.
    int rotatedHeight = 0;

    // With valueColumns at 3, sections 1, 2 and 3 turn, while 0 (the codes) and 4 (the first
    // statistic) do not.
    bool turns(int logical) const { return rotated && logical >= 1 && logical <= valueColumns; }

    // The table view takes the height of its header row from here, so turned texts get their room
    // only through this override.
    QSize sizeHint() const override {
        QSize s = QHeaderView::sizeHint();
        if (rotated && rotatedHeight > 0) s.setHeight(rotatedHeight);
        return s;
    }

protected:
    void paintSection(QPainter* p, const QRect& rect, int logical) const override {
        if (!turns(logical)) {
            QHeaderView::paintSection(p, rect, logical);
            return;
        }
        // The base class would paint the text flat, so a turned section has its frame drawn by the
        // style alone, without a text in the option, and its text added afterwards.
        QStyleOptionHeader opt;
        initStyleOption(&opt);
        opt.rect = rect;
        opt.section = logical;
        p->save();
        style()->drawControl(QStyle::CE_HeaderSection, &opt, p, this);
        // With the origin at the section's bottom left corner and a turn of -90 degrees, x runs up
        // the section and y to the right. The text rectangle therefore swaps its sides: a section
        // 20 wide and 100 high gives a rectangle 100 by 20, and the text reads upwards from the
        // bottom.
        p->translate(rect.left(), rect.bottom());
        p->rotate(-90);
        p->drawText(QRect(0, 0, rect.height(), rect.width()), Qt::AlignLeft | Qt::AlignVCenter,
                    u' ' + model()->headerData(logical, Qt::Horizontal).toString().trimmed());
        // Takes back the shift and the turn, which would otherwise carry over to the sections
        // painted next.
        p->restore();
    }
    // A turned section needs just the height of one text line and 4 pixels as its width.
    // resizeColumnsToContents asks for this size, but a wider cell below still widens the column.
    QSize sectionSizeFromContents(int logical) const override {
        if (!turns(logical)) return QHeaderView::sectionSizeFromContents(logical);
        return {fontMetrics().height() + 4, rotatedHeight};
    }
};

// A name without a field gives false. Fields with a time beside the date count as dates too.
bool isDateField(TAdsTable& t, const QString& name) {
    TField* f = t.FindField(name);
    return f && (f->DataType() == ftDate || f->DataType() == ftDateTime);
}


}  // namespace

// ---------------------------------------------------------------------------------------------

TCombineVarDlg::TCombineVarDlg(const QStringList& variables, QWidget* parent) : QDialog(parent) {
    // Both lists offer the same names and open on the pair held in the globals. A name that is not
    // offered gives index -1, which leaves its list without a choice and OK disabled.
    setObjectName(QStringLiteral("CombineVarDlg"));
    setWindowTitle(QStringLiteral("Combination of Variables"));
    auto* layout = new QGridLayout(this);
    Var1 = new QComboBox(this);
    Var2 = new QComboBox(this);
    Var1->addItems(variables);
    Var2->addItems(variables);
    Var1->setCurrentIndex(int(variables.indexOf(CombineVar1)));
    Var2->setCurrentIndex(int(variables.indexOf(CombineVar2)));
    layout->addWidget(Var1, 0, 0);
    layout->addWidget(Var2, 0, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    OkBtn = buttons->button(QDialogButtonBox::Ok);
    layout->addWidget(buttons, 1, 0, 1, 2);
    // Only OK writes the globals; after Cancel the former pair still stands.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        CombineVar1 = Var1->currentText();
        CombineVar2 = Var2->currentText();
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Connected after the starting choices are set, so opening the dialog cannot raise the message
    // about equal variables.
    connect(Var1, &QComboBox::currentIndexChanged, this, [this] { changed(Var1); });
    connect(Var2, &QComboBox::currentIndexChanged, this, [this] { changed(Var2); });
    // changed() has not run yet at this point, so equal starting choices have to be tested here as
    // well as missing ones.
    OkBtn->setEnabled(Var1->currentIndex() >= 0 && Var2->currentIndex() >= 0 && Var1->currentIndex() != Var2->currentIndex());
}

// Refuses the same variable in both lists by emptying the list just changed and leaving the other
// alone. With Var1 on AGE, choosing AGE in Var2 shows the message, empties Var2 and disables OK.
void TCombineVarDlg::changed(QComboBox* which) {
    if (Var1->currentIndex() >= 0 && Var1->currentIndex() == Var2->currentIndex()) {
        const QString m = QStringLiteral("The two variables should be different!");
        if (showMessage)
            showMessage(m);
        else
            KMisc::hvShowMessage(m);
        // Without the block, emptying the list would call this method again from within itself.
        QSignalBlocker block(which);
        which->setCurrentIndex(-1);
    }
    // Equality needs no test here: an equal pair has just lost one of its choices.
    OkBtn->setEnabled(Var1->currentIndex() >= 0 && Var2->currentIndex() >= 0);
}

// ---------------------------------------------------------------------------------------------

TCodeFreqDlg::TCodeFreqDlg(TMain& main, QWidget* parent) : QDialog(parent), main_(main) {
    // The widgets come first, then the menus, then the signals, because connectSignals connects
    // objects that the steps before it create. The lists of documents, codes and variables stay
    // empty until FillLists runs from showEvent or LoadLogOptions.
    setObjectName(QStringLiteral("CodeFreqDlg"));
    setWindowTitle(QStringLiteral("Coding by Variable"));
    setSizeGripEnabled(true);
    auto* top = new QVBoxLayout(this);
    auto* options = new QGridLayout;
    top->addLayout(options);

    buildOptions(options);

    buildButtons(top);

    OfficePager = new QTabWidget(this);
    TreePage = new QWidget(this);
    CrossGrid = new QTableWidget(this);
    CrossGrid->setObjectName(QStringLiteral("CrossGrid"));
    CrossGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    CrossGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    CrossGrid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // isVerticalClick casts the table's horizontal header to RotatedHeader without a test, so no
    // other class of header may be put in its place.
    CrossGrid->setHorizontalHeader(new RotatedHeader(CrossGrid));
    // Column 0 holds the codes: no row numbers beside them, on screen or in the copies.
    CrossGrid->verticalHeader()->hide();
    // The tree has to be page 0 and the table page 1: several methods compare the pager's index
    // with these numbers.
    OfficePager->addTab(TreePage, QStringLiteral("Tree"));
    OfficePager->addTab(CrossGrid, QStringLiteral("Table"));
    top->addWidget(OfficePager, 1);

    // Created without a parent, so the destructor has to delete it. FillLists attaches it to
    // TreePage.
    tree_ = new TTreeGridDlg(nullptr);

    buildMenus();

    connectSignals();
    // Creation state: code frequency, no statistic, counts, the tree page, rows selected whole.
    SetCellSelectMode(false);
    // The signals are connected by now; busy_ keeps the first filling of the lists from starting a
    // run.
    busy_ = true;
    CountList->addItems(CountTexts(false, false));
    CountList->setCurrentIndex(cmFrequency);
    StatList->addItems(StatTexts(cmFrequency));
    DisplayList->addItems(DisplayTexts(cmFrequency, false));
    busy_ = false;
    resize(900, 600);
}

// Labels go into columns 0 and 2 with their controls in 1 and 3; the search button and the tails
// stand in column 4. As this runs before connectSignals, the starting choices set here call no
// handler.
void TCodeFreqDlg::buildOptions(QGridLayout* options) {
    MemoList = new QListWidget(this);
    MemoList->setObjectName(QStringLiteral("MemoList"));
    MemoList->setMaximumHeight(70);
    options->addWidget(new QLabel(QStringLiteral("Search in:"), this), 0, 0);
    options->addWidget(MemoList, 0, 1);

    CodeAll = new QRadioButton(QStringLiteral("All"), this);
    CodeSelected = new QRadioButton(QStringLiteral("Selected:"), this);
    CodeAll->setChecked(true);
    CodesList = new QListWidget(this);
    CodesList->setObjectName(QStringLiteral("CodesList"));
    CodesList->setMaximumHeight(90);
    auto* codesBox = new QHBoxLayout;
    codesBox->addWidget(CodeAll);
    codesBox->addWidget(CodeSelected);
    codesBox->addWidget(CodesList, 1);
    options->addWidget(new QLabel(QStringLiteral("Codes:"), this), 1, 0);
    options->addLayout(codesBox, 1, 1);

    VarList = new QComboBox(this);
    VarList->setObjectName(QStringLiteral("VarList"));
    CountList = new QComboBox(this);
    CountList->setObjectName(QStringLiteral("CountList"));
    DisplayList = new QComboBox(this);
    DisplayList->setObjectName(QStringLiteral("DisplayList"));
    StatList = new QComboBox(this);
    StatList->setObjectName(QStringLiteral("StatList"));
    options->addWidget(new QLabel(QStringLiteral("Tabulate with:"), this), 0, 2);
    options->addWidget(VarList, 0, 3);
    options->addWidget(new QLabel(QStringLiteral("Count:"), this), 1, 2);
    options->addWidget(CountList, 1, 3);
    options->addWidget(new QLabel(QStringLiteral("Display:"), this), 2, 2);
    options->addWidget(DisplayList, 2, 3);
    options->addWidget(new QLabel(QStringLiteral("Statistic:"), this), 3, 2);
    options->addWidget(StatList, 3, 3);
    // Radio buttons exclude each other within one parent. The box is the parent of the two tails,
    // so they do not interfere with "All" and "Selected:", whose parent is the dialog.
    // UpdateButtons also hides both tails at once through this box.
    auto* tails = new QGroupBox(QStringLiteral("Probability:"), this);
    tails->setObjectName(QStringLiteral("TailsPanel"));
    auto* tailsLayout = new QHBoxLayout(tails);
    OneTail = new QRadioButton(QStringLiteral("1 tail"), tails);
    TwoTails = new QRadioButton(QStringLiteral("2 tails"), tails);
    OneTail->setChecked(true);
    tailsLayout->addWidget(OneTail);
    tailsLayout->addWidget(TwoTails);
    options->addWidget(tails, 3, 4);

    RunBtn = new QPushButton(QStringLiteral("Search"), this);
    RunBtn->setObjectName(QStringLiteral("RunBtn"));
    RunBtn->setToolTip(QStringLiteral("Search coded segments"));
    options->addWidget(RunBtn, 0, 4);
}

void TCodeFreqDlg::buildButtons(QVBoxLayout* top) {
    auto* buttons = new QHBoxLayout;
    ChartBtn = new QPushButton(QStringLiteral("Chart selected rows"), this);
    TopWordsBtn = new QPushButton(QStringLiteral("Deviation Table"), this);
    BubbleBtn = new QPushButton(QStringLiteral("Bubble plot"), this);
    BubbleBtn->setObjectName(QStringLiteral("BubbleBtn"));
    HeatBtn = new QPushButton(QStringLiteral("Heatmap"), this);
    HeatBtn->setObjectName(QStringLiteral("HeatBtn"));
    PCOBtn = new QPushButton(QStringLiteral("Correspondence plot"), this);
    PCOBtn->setObjectName(QStringLiteral("PCOBtn"));
    PCOBtn->setToolTip(QStringLiteral("Correspondence plot"));
    SelectItemsBtn = new QPushButton(QStringLiteral("Select items"), this);
    FrameworkBtn = new QPushButton(QStringLiteral("Quotation table"), this);
    FrameworkBtn->setObjectName(QStringLiteral("FrameworkBtn"));
    SelectItemsBtn->setCheckable(true);
    TableauBtn = new QPushButton(QStringLiteral("Run Tableau"), this);
    TableauBtn->setObjectName(QStringLiteral("TableauBtn"));
    PowerBIBtn = new QPushButton(QStringLiteral("Run Power BI"), this);
    PowerBIBtn->setObjectName(QStringLiteral("PowerBIBtn"));
    MappingBtn = new QPushButton(QStringLiteral("Map"), this);
    MappingBtn->setObjectName(QStringLiteral("MappingBtn"));
    MappingBtn->setToolTip(QStringLiteral("Map selected items"));
    SaveQueryBtn = new QPushButton(QStringLiteral("Save query"), this);
    LoadQueryBtn = new QPushButton(QStringLiteral("Load a previously saved query"), this);
    PrintBtn = new QPushButton(QStringLiteral("Print"), this);
    PrintBtn->setObjectName(QStringLiteral("PrintBtn"));
    SaveBtn = new QPushButton(QStringLiteral("Save table to disk"), this);
    SaveBtn->setObjectName(QStringLiteral("SaveBtn"));
    SaveToReport = new QPushButton(QStringLiteral("Append table to report"), this);
    SaveToReport->setObjectName(QStringLiteral("SaveToReport"));
    SaveToReport->setToolTip(QStringLiteral("Append table to report\nPress SHIFT key to edit/enter description"));
    CopyBtn = new QPushButton(QStringLiteral("Copy to clipboard"), this);
    CopyBtn->setObjectName(QStringLiteral("CopyBtn"));
    CopyTreeMenu = new QMenu(this);
    CopyAsBitmap1 = CopyTreeMenu->addAction(QStringLiteral("Copy as bitmap"));
    CopyAsMetafile1 = CopyTreeMenu->addAction(QStringLiteral("Copy as Metafile"));
    isVertical = new QPushButton(QStringLiteral("Vertical headers"), this);
    isVertical->setObjectName(QStringLiteral("isVertical"));
    isVertical->setCheckable(true);
    // Hidden until UpdateButtons finds a table to show on the table page.
    isVertical->hide();
    // Two rows, the analyses over the table's outputs: in one row they would make the window
    // wider than a laptop's screen, the saving buttons beyond its right edge.
    for (QPushButton* b : {ChartBtn, TopWordsBtn, PCOBtn, HeatBtn, BubbleBtn, FrameworkBtn, MappingBtn, TableauBtn, PowerBIBtn})
        buttons->addWidget(b);
    buttons->addStretch();
    top->addLayout(buttons);
    auto* outputs = new QHBoxLayout;
    for (QPushButton* b : {SelectItemsBtn, CopyBtn, SaveQueryBtn, LoadQueryBtn, PrintBtn, SaveBtn, SaveToReport, isVertical})
        outputs->addWidget(b);
    outputs->addStretch();
    top->addLayout(outputs);
}

void TCodeFreqDlg::buildMenus() {
    // The segments behind the chosen rows, from the grid's and the tree's menus.
    RetrieveSegments1 = new QAction(QStringLiteral("Retrieve Segments..."), this);
    RetrieveSegments1->setObjectName(QStringLiteral("RetrieveSegments1"));
    connect(RetrieveSegments1, &QAction::triggered, this, &TCodeFreqDlg::Search1Click);
    // The separator and RetrieveSegments1 sit in the context menus of both pages, as one action
    // may belong to several widgets. The chart and map entries exist once for each page.
    auto* separator = new QAction(this);
    separator->setSeparator(true);
    Chart1 = new QAction(QStringLiteral("Chart..."), this);
    Chart1->setObjectName(QStringLiteral("Chart1"));
    Chart2 = new QAction(QStringLiteral("Chart..."), this);
    Chart2->setObjectName(QStringLiteral("Chart2"));
    Rowselect1 = new QAction(QStringLiteral("Row select"), this);
    Rowselect1->setObjectName(QStringLiteral("Rowselect1"));
    Rowselect1->setCheckable(true);
    Rowselect1->setChecked(true);
    SelectItems1 = new QAction(QStringLiteral("Select Items"), this);
    SelectItems1->setObjectName(QStringLiteral("SelectItems1"));
    Map1 = new QAction(QStringLiteral("Map..."), this);
    Map1->setObjectName(QStringLiteral("Map1"));
    Map2 = new QAction(QStringLiteral("Map..."), this);
    Map2->setObjectName(QStringLiteral("Map2"));
    CopyGridMenu = new QMenu(QStringLiteral("Copy"), this);
    // The position in this list is the mode that CopyGrid receives: 0 the table, 1 the cells, 2
    // the cells with headers. A new order here needs the same change there. The doubled ampersand
    // shows as a single one, since one alone would mark a shortcut key.
    const QStringList copyItems{QStringLiteral("Table"), QStringLiteral("Cells"), QStringLiteral("Cells && headers")};
    for (int mode = 0; mode < copyItems.size(); ++mode)
        connect(CopyGridMenu->addAction(copyItems[mode]), &QAction::triggered, this, [this, mode] { CopyGrid(mode); });
    CrossGrid->setContextMenuPolicy(Qt::ActionsContextMenu);
    CrossGrid->addActions({CopyGridMenu->menuAction(), Chart1, Map2, RetrieveSegments1, separator, Rowselect1});
    TreePage->setContextMenuPolicy(Qt::ActionsContextMenu);
    TreePage->addActions({Chart2, Map1, RetrieveSegments1, separator, SelectItems1});
}

void TCodeFreqDlg::connectSignals() {
    connect(RunBtn, &QPushButton::clicked, this, &TCodeFreqDlg::RunClick);
    connect(ChartBtn, &QPushButton::clicked, this, [this] { ChartBtnClick(); });
    connect(TopWordsBtn, &QPushButton::clicked, this, &TCodeFreqDlg::TopWordsBtnClick);
    connect(BubbleBtn, &QPushButton::clicked, this, &TCodeFreqDlg::BubbleBtnClick);
    connect(HeatBtn, &QPushButton::clicked, this, &TCodeFreqDlg::HeatBtnClick);
    connect(PCOBtn, &QPushButton::clicked, this, &TCodeFreqDlg::PCOBtnClick);
    connect(FrameworkBtn, &QPushButton::clicked, this, &TCodeFreqDlg::FrameworkBtnClick);
    connect(SaveQueryBtn, &QPushButton::clicked, this, &TCodeFreqDlg::SaveQueryClick);
    connect(TableauBtn, &QPushButton::clicked, this, [this] { TableauBtnClick(true); });
    connect(PowerBIBtn, &QPushButton::clicked, this, [this] { TableauBtnClick(false); });
    connect(MappingBtn, &QPushButton::clicked, this, [this] { MappingBtnClick(); });
    connect(Map1, &QAction::triggered, this, [this] { MappingBtnClick(); });
    // The table's own entry passes true, which skips the test for chosen rows and leaves the map's
    // source mode as the dialog sets it.
    connect(Map2, &QAction::triggered, this, [this] { MappingBtnClick(true); });
    connect(PrintBtn, &QPushButton::clicked, this, &TCodeFreqDlg::PrintClick);
    connect(SaveBtn, &QPushButton::clicked, this, &TCodeFreqDlg::SaveClick);
    connect(SaveToReport, &QPushButton::clicked, this, &TCodeFreqDlg::SaveToReportClick);
    connect(LoadQueryBtn, &QPushButton::clicked, this, &TCodeFreqDlg::LoadQueryClick);
    // The tree's check boxes follow the button, and the menu entry only toggles the button, so
    // both ways leave the same state.
    connect(SelectItemsBtn, &QPushButton::toggled, this, [this](bool on) { tree_->ShowCheckBoxes(on); });
    connect(SelectItems1, &QAction::triggered, this, [this] { SelectItemsBtn->toggle(); });
    connect(Chart1, &QAction::triggered, this, [this] { ChartBtnClick(); });
    connect(Chart2, &QAction::triggered, this, [this] { ChartBtnClick(); });
    connect(Rowselect1, &QAction::triggered, this, &TCodeFreqDlg::Rowselect1Click);
    connect(isVertical, &QPushButton::clicked, this, &TCodeFreqDlg::isVerticalClick);
    connect(CopyBtn, &QPushButton::clicked, this, [this] {
        CopyTreeMenu->popup(CopyBtn->mapToGlobal(QPoint(CopyBtn->width(), CopyBtn->height())));
    });
    connect(CopyAsBitmap1, &QAction::triggered, this, [this] { tree_->SaveToBitmap(); });
    connect(CopyAsMetafile1, &QAction::triggered, this, [this] { tree_->SaveToMetafile(); });
    // In cell-select mode a double click on a count lists the segments behind it.
    connect(CrossGrid, &QTableWidget::cellDoubleClicked, this, [this](int row, int column) {
        // Only the value columns have cases behind them; a double click on a code or on a
        // statistic does nothing.
        if (!CellSelectMode || column < 1 || column > NbCrossCols) return;
        // The table has no row for the headers, so its row 0 is row 1 of grid_. An empty cell has
        // no segments to list.
        if (grid_.value(row + 1).value(column).trimmed().isEmpty()) return;
        Search1Click();
    });
    connect(MemoList, &QListWidget::itemChanged, this, [this] {
        // Set even while busy_ holds, so that ticks changed by code also count as newer than the
        // table; only the refresh of the buttons waits.
        changed_ = true;
        if (!busy_) UpdateButtons();
    });
    connect(CodesList, &QListWidget::itemChanged, this, [this](QListWidgetItem* it) {
        changed_ = true;
        if (busy_) return;
        // Ticking a code chooses "Selected:".
        if (it->checkState() == Qt::Checked) CodeSelected->setChecked(true);
        UpdateButtons();
    });
    connect(CodeAll, &QRadioButton::toggled, this, [this] {
        changed_ = true;
        // With "All" chosen the ticks have no effect, so the list is greyed.
        CodesList->setEnabled(!CodeAll->isChecked());
        if (!busy_) UpdateButtons();
    });
    connect(VarList, &QComboBox::currentIndexChanged, this, [this] {
        changed_ = true;
        // Choosing the combine entry opens a dialog from VarListChange, which must not happen
        // while code sets the list.
        if (!busy_) VarListChange();
    });
    // A new count or display runs the crosstab at once, provided a search is possible or a table
    // already stands. changed_ is set before UpdateButtons, because the state of the search button
    // is derived from it.
    auto rerun = [this] {
        if (busy_) return;
        changed_ = true;
        UpdateButtons();
        if (RunBtn->isEnabled() || !grid_.isEmpty()) RunClick();
    };
    connect(CountList, &QComboBox::currentIndexChanged, this, rerun);
    connect(DisplayList, &QComboBox::currentIndexChanged, this, rerun);
    // A new statistic does not mark the options as changed: it can be added to the present grid
    // without reading the cases again.
    connect(StatList, &QComboBox::currentIndexChanged, this, [this] {
        if (!busy_) StatListChange();
    });
    // Watching one of the two buttons is enough: they exclude each other, so a switch in either
    // direction toggles OneTail.
    connect(OneTail, &QRadioButton::toggled, this, [this] {
        if (!busy_) StatListChange();
    });
    connect(OfficePager, &QTabWidget::currentChanged, this, [this] {
        if (!busy_) UpdateButtons();
    });
}

// The choices are read from the widgets, so they are stored while the widgets still exist. The
// tree is detached from its page before it is deleted, and the data file of the last run goes with
// the dialog.
TCodeFreqDlg::~TCodeFreqDlg() {
    storeOptions();
    tree_->Detach();
    delete tree_;
    QFile::remove(DataFilePath());
}

// When the execDialog hook is set, it takes the place of the modal loop and its result counts as
// the user's answer.
int TCodeFreqDlg::runDialog(QDialog* dlg) { return execDialog ? execDialog(dlg) : dlg->exec(); }

void TCodeFreqDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    SaveToReport->setVisible(main_.reportPagesOffered());
    ShowFeatureButtons();
    // FillLists clears refill_, so showing the dialog again keeps ticks and choices until a refill
    // is requested.
    if (refill_) FillLists();
}

// Sorts the fields of the active case table into documents to search and variables to tabulate
// with, lists the codes and puts the stored choices back. busy_ holds throughout, and the
// UpdateButtons at the end works once on the finished lists. Without an active table no document
// and no variable is listed; the codes still come from the codebook.
void TCodeFreqDlg::FillLists() {
    busy_ = true;
    tree_->Attach(2, TreePage);
    QStringList docs, vars;
    imageVars_.clear();
    dateVars_.clear();
    if (TAdsTable* t = ActiveCaseTable()) {
        for (int i = 0; i < t->FieldCount(); ++i) {
            TField* f = t->Fields()[i];
            const QString name = f->FieldName();
            const MainUnit::DocVarKind kind = MainUnit::KindOfDocVar(*t, name);
            // Images are documents too, but are noted apart, since UpdateButtons offers other
            // count measures when images are among the ticked ones.
            if (kind == MainUnit::DocVarKind::Document || kind == MainUnit::DocVarKind::Image) {
                docs << name;
                if (kind == MainUnit::DocVarKind::Image) imageVars_ << name;
                continue;
            }
            // Whatever other kind KindOfDocVar reports is offered neither as a document nor as a
            // variable; the same holds for R3C_N0 in any letter case.
            if (kind != MainUnit::DocVarKind::None || name.compare(QStringLiteral("R3C_N0"), Qt::CaseInsensitive) == 0)
                continue;
            // A field type not named here stays out of the tabulation list.
            switch (f->DataType()) {
                case ftString:
                case ftFixedChar:
                case ftWideString:
                case ftFixedWideChar:
                case ftSmallint:
                case ftInteger:
                case ftBoolean:
                case ftFloat:
                case ftDate:
                case ftDateTime: vars << name; break;
                default: break;
            }
            // Date fields are in the tabulation list as well; this second list tells RunClick to
            // group their values into periods.
            if (isDateField(*t, name)) dateVars_ << name;
        }
    }
    // Has to be read before the list is filled. Only the first filling ticks a default, so a
    // refill does not add one to the user's own choice.
    const bool first = MemoList->count() == 0;
    fillCheckList(MemoList, docs);
    if (first) {
        // The document variable the main window shows starts ticked.
        const QString shown = main_.casesPane().shownVariable();
        // When the main window shows no variable, the first document is ticked instead.
        for (int i = 0; i < MemoList->count(); ++i)
            if (MemoList->item(i)->text() == shown || (shown.isEmpty() && i == 0))
                MemoList->item(i)->setCheckState(Qt::Checked);
    }
    QStringList codes;
    for (const codebook::CodeItem* item : main_.coding().codebook().Tree().Items()) {
        // Normal codes, hidden codes and virtual categories can be tabulated; items in another
        // state are left out.
        const int s = item->State();
        if (s == codebook::kCodeNormal || s == codebook::kCodeHidden || s == codebook::kCategoryVirtual)
            codes << item->Name();
    }
    fillCheckList(CodesList, codes);
    // A refill counts as a change of the lists, as their ticks may differ from the last search.
    if (MemoList->count() > 0 || CodesList->count() > 0) changed_ = true;
    // With the variables AGE and SEX the list reads cases, AGE, SEX, combine, and starts on AGE.
    // The combine entry needs two variables and has to come last, as VarListChange counts back
    // from it. Without a variable the list starts on the cases.
    VarList->clear();
    VarList->addItem(kCases);
    VarList->addItems(vars);
    if (vars.size() >= 2) VarList->addItem(kCombine);
    VarList->setCurrentIndex(VarList->count() > 1 ? 1 : 0);
    previousVar_ = VarList->currentIndex();
    refill_ = false;
    restoreStoredOptions();
    busy_ = false;
    UpdateButtons();
}

// The order matters: the display and statistic lists are filled for the count measure, so the
// measure is restored first. FillLists calls this after the documents are ticked, since their
// number also decides which displays are offered. A stored count out of range is ignored.
void TCodeFreqDlg::restoreStoredOptions() {
    const QString section = QStringLiteral("CodeFreqDlg");
    const int count = KMisc::GetProgramOption(section, QStringLiteral("CountList"), int(cmFrequency));
    if (count >= 0 && count < CountList->count()) CountList->setCurrentIndex(count);
    // The display is stored as text, not as a position, because its place depends on the measure
    // and on the number of documents. A text that is not offered gives -1, which becomes the first
    // entry.
    const QString display = KMisc::GetProgramOption(section, QStringLiteral("DisplayList"), QStringLiteral("Count"));
    DisplayList->clear();
    DisplayList->addItems(DisplayTexts(CountList->currentIndex(), checkedItems(MemoList).size() > 1));
    DisplayList->setCurrentIndex(std::max(0, DisplayList->findText(display)));
    StatList->clear();
    StatList->addItems(StatTexts(CountList->currentIndex()));
    // The list may be shorter than when the choice was stored, so a position beyond its end falls
    // back to the first entry.
    const int stat = KMisc::GetProgramOption(section, QStringLiteral("StatList"), 0);
    StatList->setCurrentIndex(stat >= 0 && stat < StatList->count() ? stat : 0);
    (KMisc::GetProgramOption(section, QStringLiteral("OneTail"), true) ? OneTail : TwoTails)->setChecked(true);
}

// Section and keys have to match those in restoreStoredOptions. The ticked documents and codes and
// the variable are not stored.
void TCodeFreqDlg::storeOptions() {
    const QString section = QStringLiteral("CodeFreqDlg");
    KMisc::SetProgramOption(section, QStringLiteral("CountList"), CountList->currentIndex());
    KMisc::SetProgramOption(section, QStringLiteral("DisplayList"), DisplayList->currentText());
    KMisc::SetProgramOption(section, QStringLiteral("StatList"), StatList->currentIndex());
    KMisc::SetProgramOption(section, QStringLiteral("OneTail"), OneTail->isChecked());
}

// Fits the count, display and statistic lists to the ticked documents and then enables each button
// by what the choices and the table allow. The former value of busy_ is put back at the end
// instead of false, so a call from within a busy stretch does not end that stretch early.
void TCodeFreqDlg::UpdateButtons() {
    const bool wasBusy = busy_;
    busy_ = true;
    const QStringList docs = checkedItems(MemoList);
    int images = 0;
    for (const QString& d : docs) images += imageVars_.contains(d);
    // Mixed means images beside other documents: one image among two ticked documents is mixed,
    // two images are not. The three cases, no image, images only and mixed, each ask CountTexts
    // for their own list.
    const bool mixed = images > 0 && images < docs.size();
    const QStringList counts = CountTexts(images > 0 && !mixed, mixed);
    int count = CountList->currentIndex();
    // The position is kept when the new list still has it and otherwise goes to the first measure.
    if (count < 0 || count >= counts.size()) count = 0;
    // The list is cleared and refilled only when its texts really differ.
    if (counts != QStringList([&] {
            QStringList l;
            for (int i = 0; i < CountList->count(); ++i) l << CountList->itemText(i);
            return l;
        }())) {
        CountList->clear();
        CountList->addItems(counts);
    }
    CountList->setCurrentIndex(count);
    // The choice is remembered by its text, since the same display may stand at another position
    // in the new list. If it is gone, the first entry is taken.
    const QString display = DisplayList->currentText();
    QStringList displays = DisplayTexts(count, docs.size() > 1);
    // An entry for residuals already in the list is carried over by hand, and this has to happen
    // before the list is cleared.
    for (int i = 0; i < DisplayList->count(); ++i)
        if (DisplayOfText(DisplayList->itemText(i)) == dmResidual) displays << DisplayList->itemText(i);
    DisplayList->clear();
    DisplayList->addItems(displays);
    DisplayList->setCurrentIndex(std::max(0, DisplayList->findText(display)));

    // A search needs at least one document and either all codes or at least one ticked code.
    const bool canRun = !docs.isEmpty() && (CodeAll->isChecked() || !checkedItems(CodesList).isEmpty());
    // The search button goes off while the table on screen matches the choices. StatListChange
    // relies on this state to tell whether a new run is due.
    RunBtn->setEnabled(canRun && ActiveCaseTable() && (changed_ || grid_.isEmpty()));
    SaveQueryBtn->setEnabled(canRun && main_.queryDlg().hasStorage());
    LoadQueryBtn->setEnabled(main_.queryDlg().hasStorage() && QueryFrm::ExistingQueryTypes.contains(kCodeFreqFrmQueryType));
    // The charts, plots and statistics compare groups, so they need two value columns. The test
    // for an empty grid comes along because the next lines read grid_[0].
    const bool twoColumns = NbCrossCols >= 2 && !grid_.isEmpty();
    ChartBtn->setEnabled(twoColumns);
    // More than two rows means the header row and at least two codes. The width counts the code
    // and statistic columns too.
    BubbleBtn->setEnabled(twoColumns && grid_.size() > 2 && grid_[0].size() < 2000);
    HeatBtn->setEnabled(twoColumns && grid_.size() > 2 && grid_[0].size() < 2000);
    TopWordsBtn->setEnabled(twoColumns);
    PCOBtn->setEnabled(twoColumns);
    StatList->setEnabled(twoColumns);
    Chart1->setEnabled(twoColumns);
    Chart2->setEnabled(twoColumns);
    // The copy menu and the item boxes work on the tree, the turned headers on the table.
    const bool treePage = OfficePager->currentIndex() == 0;
    SelectItemsBtn->setEnabled(treePage);
    SelectItems1->setEnabled(treePage);
    CopyBtn->setEnabled(treePage);
    isVertical->setVisible(!treePage && !grid_.isEmpty());
    for (QPushButton* b : {PrintBtn, SaveBtn, SaveToReport, FrameworkBtn}) b->setEnabled(!grid_.isEmpty());
    // The code column and at least one further column, 1999 columns at most.
    const bool exportable = !grid_.isEmpty() && grid_[0].size() >= 2 && grid_[0].size() <= 1999;
    for (QPushButton* b : {MappingBtn, TableauBtn, PowerBIBtn}) b->setEnabled(exportable);
    Map1->setEnabled(exportable);
    Map2->setEnabled(exportable);

    // "Chi-square" only for code occurrence; a chosen one falls back to "None".
    const QStringList stats = StatTexts(count);
    // The length alone decides whether the list is filled again. A choice beyond the end of the
    // new list becomes entry 0: position 5 does not exist in a list of five.
    if (StatList->count() != stats.size()) {
        const int stat = StatList->currentIndex();
        StatList->clear();
        StatList->addItems(stats);
        StatList->setCurrentIndex(stat < stats.size() ? std::max(0, stat) : 0);
    }
    // One value column leaves nothing to compare, so the statistic goes back to "None". With no
    // table yet the choice stays as it is, ready for the first run.
    if (!twoColumns && !grid_.isEmpty()) StatList->setCurrentIndex(0);
    // One or two tails matter only for the two correlations. The whole box is hidden, and CVInfo
    // reads its visibility to know whether to report the tails.
    OneTail->parentWidget()->setVisible(StatList->currentIndex() == CodeFreqStats::skSpearman ||
                                        StatList->currentIndex() == CodeFreqStats::skPearson);
    busy_ = wasBusy;
}

bool TCodeFreqDlg::treeShown() const { return OfficePager->currentWidget() == TreePage; }

// Prints what the user sees: the tree draws itself, while the table goes through the main window
// with a title made from the display and the variable.
void TCodeFreqDlg::PrintClick() {
    if (treeShown())
        tree_->Print();
    else
        main_.PrintTheGrid(QStringLiteral("Code ") + DisplayList->currentText() + QStringLiteral(" for ") + variableText(),
                           CrossGrid);
}

void TCodeFreqDlg::SaveClick() {
    if (treeShown())
        tree_->SaveToDisk();
    else
        main_.SaveTableToDisk(true, QStringLiteral("Code ") + DisplayList->currentText() + QStringLiteral(" for ") + variableText(),
                              CrossGrid, true, true);
}

// The tree goes into the report as a picture, the table as a grid, both with the text of CVInfo as
// description of the options.
void TCodeFreqDlg::SaveToReportClick() {
    const QString title = QStringLiteral("Crosstab - ") + CountList->currentText() + QStringLiteral(" by ") + variableText();
    if (treeShown())
        main_.AppendPictureToReport(title, CVInfo(), tree_->Picture());
    else
        main_.AppendGridToReport(title, CVInfo(), CrossGrid);
}

// Whatever the new variable is, the period chosen for the former one no longer applies.
void TCodeFreqDlg::VarListChange() {
    CrossPeriodKind = -1;
    if (VarList->currentText() == kCombine) {
        QStringList vars;
        // The two fixed entries are no variables and cannot be combined.
        for (int i = 0; i < VarList->count(); ++i)
            if (VarList->itemText(i) != kCases && VarList->itemText(i) != kCombine) vars << VarList->itemText(i);
        TCombineVarDlg dlg(vars, this);
        if (runDialog(&dlg) != QDialog::Accepted) {
            // After Cancel the list goes to the entry before the combine entry, the last real
            // variable: of cases, AGE, SEX, combine, the count is 4 and position 2 is SEX. The
            // block keeps this from calling the method again.
            QSignalBlocker block(VarList);
            VarList->setCurrentIndex(VarList->count() - 2);
        }
    }
    previousVar_ = VarList->currentIndex();
    UpdateButtons();
}

// In the order of the list. With "All" chosen the ticks are ignored.
QStringList TCodeFreqDlg::listedCodes() const {
    QStringList out;
    for (int i = 0; i < CodesList->count(); ++i)
        if (CodeAll->isChecked() || CodesList->item(i)->checkState() == Qt::Checked) out << CodesList->item(i)->text();
    return out;
}

// The position in the list is itself the measure, so the texts have to come in the order of the cm
// constants. An empty list gives position -1, which becomes 0.
int TCodeFreqDlg::countMeasure() const { return std::max(0, CountList->currentIndex()); }

// After a run, the variable that was tabulated; before the first one, the choice in the list.
QString TCodeFreqDlg::variableText() const { return CurrentVarList.isEmpty() ? VarList->currentText() : CurrentVarList; }

QString TCodeFreqDlg::CVInfo() const {
    CVOptions o;
    o.memoList = checkListText(MemoList);
    o.codes = CodeAll->isChecked() ? QStringLiteral("All") : checkListText(CodesList);
    o.varList = VarList->currentText();
    o.count = CountList->currentText();
    o.statistic = StatList->currentText();
    o.display = DisplayList->currentText();
    // Asks whether the box would show if the dialog did, so the answer also holds while the dialog
    // itself is not on screen.
    o.tailsShown = OneTail->parentWidget()->isVisibleTo(this);
    o.oneTail = OneTail->isChecked();
    return CodeFreq::CVInfo(o);
}

// Reads the controls as they stand now, apart from measure and display, which the caller gives.
// With the cases as columns var1 holds the text of that entry, so mode has to be looked at first.
// Periods are left to the callers, since o.periods points to an object that must live as long as
// the run.
CrosstabOptions TCodeFreqDlg::options(int measure, CodeFreq::TDisplay display) const {
    CrosstabOptions o;
    o.docVars = checkedItems(MemoList);
    o.codes = listedCodes();
    o.allCodes = CodeAll->isChecked();
    const QString var = VarList->currentText();
    o.mode = var == kCases ? tmCases : var == kCombine ? tmCombine : tmVariable;
    o.var1 = o.mode == tmCombine ? CombineVar1 : var;
    o.var2 = CombineVar2;
    o.countMeasure = measure;
    o.display = display;
    o.precision = main_.precision();
    return o;
}

void TCodeFreqDlg::RunClick() {
    TAdsTable* t = ActiveCaseTable();
    if (!t) return;
    // Edits still pending in the main window have to reach the table before the cases are read.
    main_.casesPane().SaveModifications();
    const QString var = VarList->currentText();
    CombineMode = var == kCombine;
    setWindowTitle(QStringLiteral("Coding by Variable - ") +
                   (CombineMode ? CombineVar1 + QStringLiteral(" x ") + CombineVar2 : var));
    // This may replace the chosen count or display, so the measure and the Current texts are read
    // only afterwards.
    UpdateButtons();
    const int measure = countMeasure();
    CurrentVarList = CombineMode ? CombineVar1 + kCombineSep + CombineVar2 : var;
    CurrentDisplayList = DisplayList->currentText();
    CurrentCountList = CountList->currentText();
    CrosstabOptions o = options(measure, DisplayOfText(DisplayList->currentText()));
    // Dates are grouped into periods, asked once per tabulating variable.
    TDatePeriods periods;
    const bool isDate1 = !CombineMode && var != kCases && dateVars_.contains(var);
    if (!CombineMode) CombineVar1 = var == kCases ? QString() : var;
    if (isDate1) {
        CrossByDate = true;
        if (CrossPeriodKind < 0) {
            // Years remain the choice when the period dialog is cancelled.
            int kind = TDatePeriods::pkYears;
            if (askPeriodKind) {
                askPeriodKind(kind);
            } else {
                // The period dialog takes its input from these globals and leaves its answer in
                // PeriodKind, so they are set before it is created.
                DateTransformFrm::PeriodVar1IsDate = true;
                DateTransformFrm::PeriodVar2IsDate = false;
                DateTransformFrm::CombineVar1 = var;
                DateTransformFrm::CombineVar2.clear();
                TAdsTable* table = CaseHost().Table1();
                DateTransformFrm::Var1DateOnly = !(table && VarStatisticsFrm::IsDateTimeField(*table, var));
                DateTransformFrm::Var2DateOnly = false;
                TDateTransformDlg dlg(this);
                if (dlg.exec() == QDialog::Accepted) kind = DateTransformFrm::PeriodKind;
            }
            CrossPeriodKind = kind;
        }
        periods.PeriodKind = CrossPeriodKind;
        o.isDate1 = true;
        o.periods = &periods;
    }
    if (main_.casesPane().keepLog) main_.casesPane().keepLog(QStringLiteral("ACV"), CVInfo(), QString(), 6);

    // The options are kept for the hits and the quotation table, but without the pointer, because
    // periods is local to this call. Methods that need it build their own from CrossPeriodKind.
    runOptions_ = o;
    runOptions_.periods = nullptr;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    TableCrosstabSource source(*t, main_, o.codes);
    // Called during the run with the percentage done; returns false once a stop has been
    // requested.
    o.progress = [](int percent) {
        KMisc::SetGaugeDlg(QStringLiteral("Reading ") + QString::number(percent) + u'%', percent, true);
        return !KMisc::StopRequested;
    };
    try {
        result_ = RunCrosstab(o, source);
    } catch (const std::exception& e) {
        // A failed run leaves an empty result, not the former one, and the lines below pass that
        // emptiness on to the globals and the grid.
        result_ = {};
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    // The exception is caught above, so the gauge and the wait cursor are taken away after a
    // failure too.
    KMisc::SetGaugeDlg(QString(), 0, false);
    QApplication::restoreOverrideCursor();
    // The run made the cases current one after another, so the main window has to read its record
    // again.
    main_.casesPane().ReadRecord();

    // The per-case data file, for whoever reads the last run.
    QSaveFile file(DataFilePath());
    // QSaveFile replaces the file only at commit, so a write that fails leaves the former one
    // whole. If the file cannot be opened, the run goes on without it.
    if (file.open(QIODevice::WriteOnly)) {
        file.write(result_.dataLines.join(QStringLiteral("\r\n")).toUtf8());
        if (!result_.dataLines.isEmpty()) file.write("\r\n");
        file.commit();
    }
    // The globals are refreshed together with grid_, as NbCrossCols has to fit the grid it
    // describes. grid_ is a copy: the statistic is worked into it, while result_.grid stays as the
    // run gave it.
    CrossMatrix = result_.crossMatrix;
    InclusionList = result_.inclusionList;
    TempValue = result_.tempValue;
    NbCrossCols = result_.nbCrossCols;
    grid_ = result_.grid;
    // Has to be cleared before StatListChange, which starts a run when it finds changed options;
    // left set, the two methods would call each other without end.
    changed_ = false;
    UpdateButtons();
    StatListChange();
}

void TCodeFreqDlg::StatListChange() {
    // Comes first because it may reset the statistic to "None" and because the test below needs
    // the search button's present state.
    UpdateButtons();
    // Options changed since the last run: the statistic is computed on a new run, which comes
    // back here once the table is current.
    if (RunBtn->isEnabled() && changed_) {
        RunClick();
        return;
    }
    if (grid_.isEmpty()) return;
    // AddStatistic sets this when there are too many items for the F value. The list then goes
    // back to "None", with its signals blocked so that this method is not entered again, and the
    // tree is not rebuilt.
    bool refused = false;
    const int stat = StatList->currentIndex();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    AddStatistic(grid_, NbCrossCols, stat, StatList->currentText(), TwoTails->isChecked(), result_.dataLines,
                 listedCodes(), &refused, kv::rt::SystemFormatSettings(),
                 [](const QString& caption, double percent) { KMisc::SetGaugeDlg(caption, percent, false); });
    KMisc::SetGaugeDlg(QString(), 0, false);
    QApplication::restoreOverrideCursor();
    if (refused) {
        {
            QSignalBlocker block(StatList);
            StatList->setCurrentIndex(0);
        }
        KMisc::hvShowMessage(QStringLiteral("Too many items for computing F value!"));
    }
    showGrid();
    if (!refused) rebuildTree();
}

// The first row of grid_ becomes the header, so five grid rows give four table rows, and an empty
// grid gives none. The text of the corner cell is dropped.
void TCodeFreqDlg::showGrid() {
    CrossGrid->clear();
    const int rows = std::max<int>(0, int(grid_.size()) - 1);
    const int cols = grid_.isEmpty() ? 0 : int(grid_[0].size());
    CrossGrid->setRowCount(rows);
    CrossGrid->setColumnCount(cols);
    if (grid_.isEmpty()) return;
    QStringList header = grid_[0];
    if (!header.isEmpty()) header[0] = QString();
    CrossGrid->setHorizontalHeaderLabels(header);
    for (int r = 1; r <= rows; ++r)
        for (int c = 0; c < cols; ++c) {
            // value() gives an empty text where a row is shorter than the header row.
            auto* item = new QTableWidgetItem(grid_[r].value(c));
            const bool stat = c > NbCrossCols;
            // Codes stand left, counts in the middle and statistics, the columns beyond
            // NbCrossCols, on the right.
            item->setTextAlignment(c == 0 ? Qt::AlignLeft | Qt::AlignVCenter
                                          : (stat ? Qt::AlignRight : Qt::AlignHCenter) | Qt::AlignVCenter);
            CrossGrid->setItem(r - 1, c, item);
        }
    // Not a click here: the header needs its number of value columns and its height for the new
    // table, and the columns their widths.
    isVerticalClick();
}

// Up to 201 columns, that is the codes and 200 others, each is fitted to its contents with 8
// pixels to spare. In wider tables only the code column is measured and the rest get 40 pixels,
// since measuring that many columns takes long.
void TCodeFreqDlg::sizeColumns() {
    const int cols = CrossGrid->columnCount();
    if (cols <= 201) {
        CrossGrid->resizeColumnsToContents();
        for (int c = 0; c < cols; ++c) CrossGrid->setColumnWidth(c, CrossGrid->columnWidth(c) + 8);
    } else {
        CrossGrid->resizeColumnToContents(0);
        for (int c = 1; c < cols; ++c) CrossGrid->setColumnWidth(c, 40);
    }
}

// Reads the state of the toggle and applies it to the whole table, so showGrid can call it after
// filling the cells.
void TCodeFreqDlg::isVerticalClick() {
    auto* header = static_cast<RotatedHeader*>(CrossGrid->horizontalHeader());
    header->rotated = isVertical->isChecked();
    header->valueColumns = NbCrossCols;
    // As high as the widest header in bold, and a "W" more.
    QFont bold = header->font();
    bold.setBold(true);
    const QFontMetrics fm(bold);
    // If the widest header takes 80 pixels and a "W" 12, the height is 92. It is worked out for
    // flat headers too, but RotatedHeader uses it only when turned.
    int height = 0;
    for (int c = 1; c <= NbCrossCols && c < CrossGrid->columnCount(); ++c)
        if (const QTableWidgetItem* h = CrossGrid->horizontalHeaderItem(c))
            height = std::max(height, fm.horizontalAdvance(h->text().trimmed()) + fm.horizontalAdvance(u'W'));
    header->rotatedHeight = height;
    // The statistic columns are right-aligned beside flat headers only.
    for (int r = 0; r < CrossGrid->rowCount(); ++r)
        for (int c = NbCrossCols + 1; c < CrossGrid->columnCount(); ++c)
            if (QTableWidgetItem* item = CrossGrid->item(r, c))
                item->setTextAlignment((header->rotated ? Qt::AlignHCenter : Qt::AlignRight) | Qt::AlignVCenter);
    // A header of another height: the view lays out its margins again.
    header->updateGeometry();
    Q_EMIT header->geometriesChanged();
    header->viewport()->update();
    // Comes last: turned sections ask for a much smaller width than flat ones.
    sizeColumns();
}

// When no tree can be made from the table, its page is disabled and the table comes to the front.
void TCodeFreqDlg::rebuildTree() {
    const bool ok = tree_->CreateTreeGrid(main_.coding().codebook().Tree().Root(), grid_, 1, 0);
    OfficePager->setTabEnabled(0, ok);
    if (!ok) OfficePager->setCurrentIndex(1);
}

// One flag for each row of grid_, at the same index. With the tree in front the flags come from
// the tree; otherwise from the table's selection, moved by one for the header row, whose flag
// stays false.
QVector<bool> TCodeFreqDlg::selectedRows() const {
    QVector<bool> out(grid_.size(), false);
    if (OfficePager->currentIndex() == 0) return tree_->SelectLines(grid_, 0);
    for (const QModelIndex& i : CrossGrid->selectionModel()->selectedIndexes())
        if (i.row() + 1 < out.size()) out[i.row() + 1] = true;
    return out;
}

// Carries the tree's choice over to the table, replacing what was selected there, for the methods
// that read the table's selection. Grid row r is table row r - 1.
void TCodeFreqDlg::selectTreeRows() {
    const QVector<bool> rows = tree_->SelectLines(grid_, 0);
    CrossGrid->clearSelection();
    for (int r = 1; r < rows.size(); ++r)
        if (rows[r]) CrossGrid->selectionModel()->select(CrossGrid->model()->index(r - 1, 0),
                                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// Selects each row whose code equals the name exactly, letter case included. Without a match
// nothing stays selected.
void TCodeFreqDlg::selectRowsNamed(const QString& code) {
    CrossGrid->clearSelection();
    for (int r = 1; r < grid_.size(); ++r)
        if (grid_[r].value(0) == code)
            CrossGrid->selectionModel()->select(CrossGrid->model()->index(r - 1, 0),
                                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void TCodeFreqDlg::SetCellSelectMode(bool cells) {
    CellSelectMode = cells;
    CrossGrid->setSelectionBehavior(cells ? QAbstractItemView::SelectItems : QAbstractItemView::SelectRows);
    // Whole rows show in the button-shadow colour, chosen cells in the usual highlight.
    QPalette palette = QApplication::palette(CrossGrid);
    if (!cells) palette.setColor(QPalette::Highlight, palette.color(QPalette::Dark));
    CrossGrid->setPalette(palette);
    Rowselect1->setChecked(!cells);
}

void TCodeFreqDlg::Rowselect1Click() { SetCellSelectMode(!CellSelectMode); }

// Gathers the chosen rows and columns of the table into a TGraphFill and shows the chart. The
// select mode may be switched on the way, so each way out puts the former one back.
void TCodeFreqDlg::ChartBtnClick(QObject* sender) {
    const bool wasCells = CellSelectMode;
    // The tree's ticks choose whole rows, for this chart only.
    if (sender == nullptr && OfficePager->currentIndex() == 0) {
        SetCellSelectMode(false);
        selectTreeRows();
    }
    // Both are indexed like grid_, so entry 0 of either belongs to the header row or the code
    // column and is not charted.
    QVector<bool> rows(grid_.size(), false), columns(NbCrossCols + 1, false);
    bool anyRow = false;
    for (const QModelIndex& i : CrossGrid->selectionModel()->selectedIndexes()) {
        if (i.row() + 1 >= rows.size()) continue;
        rows[i.row() + 1] = anyRow = true;
        if (i.column() >= 1 && i.column() <= NbCrossCols) columns[i.column()] = true;
    }
    // Whole rows chart every value column.
    if (!CellSelectMode) columns.fill(true);
    if (!anyRow) {
        // In cell mode an empty selection ends without a message.
        if (!CellSelectMode) KMisc::hvShowMessage(QStringLiteral("Please select rows to chart"));
        SetCellSelectMode(wasCells);
        return;
    }
    Opgraph::TGraphFill fill;
    fill.fromCodeFreq = true;
    const QString display = CurrentDisplayList;
    fill.titleLines = {display + QStringLiteral(" of ") + CurrentCountList + QStringLiteral(" by ") + CurrentVarList};
    fill.leftTitle = display;
    fill.bottomTitle = CurrentVarList;
    // Headers here and cells below skip the same columns, which keeps each value under its own
    // header.
    for (int c = 1; c <= NbCrossCols; ++c)
        if (columns[c]) fill.columnHeaders << grid_[0].value(c);
    for (int r = 1; r < grid_.size(); ++r) {
        if (!rows.value(r)) continue;
        fill.rowLabels << grid_[r].value(0);
        QStringList cells;
        for (int c = 1; c <= NbCrossCols; ++c)
            if (columns[c]) cells << grid_[r].value(c);
        fill.cells.push_back(cells);
    }
    const CodeFreq::TDisplay d = DisplayOfText(display);
    // A plain count and a residual are no percentages. The column case and document displays are
    // percentages only when occurrences are counted: column case with cmOccurrence gives true,
    // with cmWordCount false.
    fill.percent = !(d == dmCount || ((d == dmColumnCase || d == dmDocument) && countMeasure() != cmOccurrence)) &&
                   d != dmResidual;
    TGraphDlg& graph = main_.graphDlg();
    graph.CurrentCountList = CurrentCountList;
    graph.CurrentVarList = CurrentVarList;
    // "Retrieve segments" on a bar: its code (the row) in the cases of its group (the column).
    graph.retrieveSegments = [this](const QString& series, const QString& label, bool switched) {
        // Normally a series is a code and a label a column. When the chart has them switched, a
        // bar with series "Male" and label "Trust" still means the code Trust in the column Male.
        ShowHits(CodesOfRow(switched ? label : series), {ColumnKey(switched ? series : label)});
    };
    graph.ShowChart(fill);
    // The chart window belongs to the main window, while the callback points to this dialog, so it
    // is removed as soon as the chart returns.
    graph.retrieveSegments = nullptr;
    SetCellSelectMode(wasCells);
}

void TCodeFreqDlg::CopyGrid(int mode) {
    if (mode == 0) {
        GridIOUnit::ToClipboard(CrossGrid, true);
        return;
    }
    // The block that holds every chosen cell; with headers, the header row above it and the
    // code names before it.
    int top = INT_MAX, bottom = -1, left = INT_MAX, right = -1;
    for (const QModelIndex& i : CrossGrid->selectionModel()->selectedIndexes()) {
        top = std::min(top, i.row());
        bottom = std::max(bottom, i.row());
        left = std::min(left, i.column());
        right = std::max(right, i.column());
    }
    // With nothing selected bottom is still -1, and the clipboard keeps what it had. With cells
    // (2,1) and (4,3) chosen, the block covers rows 2 to 4 and columns 1 to 3, nine cells,
    // including those between that were not chosen.
    if (bottom < 0) return;
    auto text = [this](int row, int column) {
        const QTableWidgetItem* item = CrossGrid->item(row, column);
        return item ? item->text() : QString();
    };
    const bool headers = mode == 2;
    // A block that starts at column 0 already holds the code names; adding them would repeat them.
    const bool labels = headers && left > 0;
    QString out;
    if (headers) {
        QStringList line;
        // An empty corner above the code names keeps the headers in line with their columns.
        if (labels) line << QString();
        for (int c = left; c <= right; ++c)
            line << (CrossGrid->horizontalHeaderItem(c) ? CrossGrid->horizontalHeaderItem(c)->text().trimmed() : QString());
        out += line.join(u'\t') + QStringLiteral("\r\n");
    }
    for (int r = top; r <= bottom; ++r) {
        QStringList line;
        if (labels) line << text(r, 0);
        for (int c = left; c <= right; ++c) line << text(r, c);
        out += line.join(u'\t') + QStringLiteral("\r\n");
    }
    QApplication::clipboard()->setText(out);
}

// Runs the crosstab once more with residuals as display and returns only its grid; grid_, result_
// and the globals stay as they are. Without an active table, or when the run fails, the grid is
// empty.
QVector<QStringList> TCodeFreqDlg::ResidualGrid() {
    TAdsTable* t = ActiveCaseTable();
    if (!t) return {};
    // Word counts are compared as shares of the column's words.
    int measure = countMeasure();
    if (measure == cmWordCount) measure = cmPercentWords;
    CrosstabOptions o = options(measure, dmResidual);
    TDatePeriods periods;
    // Uses the period of the last run, so the columns are grouped alike and the user is not asked
    // again.
    if (!CombineMode && dateVars_.contains(o.var1) && CrossPeriodKind >= 0) {
        periods.PeriodKind = CrossPeriodKind;
        o.isDate1 = true;
        o.periods = &periods;
    }
    TableCrosstabSource source(*t, main_, o.codes);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    CrosstabResult r;
    try {
        r = RunCrosstab(o, source);
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    QApplication::restoreOverrideCursor();
    main_.casesPane().ReadRecord();
    return r.grid;
}

// Collects the codes and column keys behind the present choice and returns false when there is no
// code. Codes are compared without regard to letter case, keys exactly. Whole rows, including
// those chosen in the tree, stand for all value columns.
bool TCodeFreqDlg::GetValueLists(QStringList& codes, QStringList& values) const {
    auto addCodes = [&](int r) {
        for (const QString& code : CodesOfRow(grid_[r].value(0)))
            if (!codes.contains(code, Qt::CaseInsensitive)) codes << code;
    };
    // The keys the run gave its columns: the very keys the list of hits compares each case's with.
    auto addValue = [&](int c) {
        const QString key = ColumnKey(grid_.value(0).value(c));
        if (!values.contains(key)) values << key;
    };
    if (CellSelectMode && OfficePager->currentIndex() == 1) {
        // Each chosen count: its row's code in its column's cases.
        for (const QModelIndex& i : CrossGrid->selectionModel()->selectedIndexes()) {
            const int r = i.row() + 1, c = i.column();
            // Chosen cells in the code column or among the statistics have no cases of their own
            // and are passed over.
            if (r >= grid_.size() || c < 1 || c > result_.nbCrossCols) continue;
            addCodes(r);
            addValue(c);
        }
    } else {
        const QVector<bool> rows = selectedRows();
        for (int r = 1; r < grid_.size(); ++r)
            if (rows.value(r)) addCodes(r);
        for (int c = 1; c <= result_.nbCrossCols; ++c) addValue(c);
    }
    codes.sort();
    values.sort();
    return !codes.isEmpty();
}

// One export dialog serves both programs; the flag is true for Tableau and false for Power BI.
void TCodeFreqDlg::TableauBtnClick(bool tableau) {
    TTableauExportDlg dlg(main_, this);
    dlg.Tableau = tableau;
    dlg.execDialog = execDialog;
    dlg.Execute(true);
    raise();
}

void TCodeFreqDlg::Search1Click() {
    QStringList codes, values;
    if (GetValueLists(codes, values)) ShowHits(codes, values);
}

// Finds the column by its header text and gives the key that the run compared the cases with. With
// the cases as columns this is the record number as text. The result's lists start at 0, so column
// 3 reads entry 2. A header that is not found comes back unchanged.
QString TCodeFreqDlg::ColumnKey(const QString& header) const {
    for (int c = 1; c <= result_.nbCrossCols && c < grid_.value(0).size(); ++c)
        if (grid_[0][c] == header)
            return runOptions_.mode == tmCases ? QString::number(result_.columnRecords.value(c - 1))
                                               : result_.columnKeys.value(c - 1);
    return header;
}

// One row may stand for several codes merged under a virtual name, so the answer is a list.
QStringList TCodeFreqDlg::CodesOfRow(const QString& label) const {
    return KMisc::VirtualToCode(label, main_.coding().codebook().VirtualMergeList).split(u';', Qt::SkipEmptyParts);
}

void TCodeFreqDlg::ShowHits(const QStringList& codes, const QStringList& values) {
    if (!ActiveCaseTable() || codes.isEmpty()) return;
    THitDlg hits(main_, main_.windowServices(), this);
    hits.execDialog = execDialog;
    SearchHits(hits, codes, values, QStringLiteral(";FILE;"));
    raise();
}

void TCodeFreqDlg::SearchHits(THitDlg& hits, const QStringList& codes, const QStringList& values,
                              const QString& varsToShow) {
    // Repeats the conditions of the last run, from runOptions_ and not from the controls, so that
    // a case gets the same key here as it did in the table and falls into the same column.
    TAdsTable* t = ActiveCaseTable();
    if (!t || codes.isEmpty()) return;
    hits.searchedVars = runOptions_.docVars;
    hits.groupColumnTitle = CurrentVarList;
    CrosstabOptions o = runOptions_;
    TDatePeriods periods;
    // runOptions_ was stored without its pointer to the periods, so they are built again from the
    // period kind.
    if (o.isDate1) {
        periods.PeriodKind = CrossPeriodKind;
        o.periods = &periods;
    }
    TableCrosstabSource source(*t, main_, o.codes);
    // With the cases as columns the keys are record numbers, and no function is needed to work
    // them out.
    if (o.mode != tmCases) {
        hits.caseKey = [&](quint32) {
            QString key;
            // A case without a key gives an empty text.
            return CaseKey(o, source, key) ? key : QString();
        };
        hits.groupText = [&](const QString& key) { return KeyHeader(o, source, key); };
    }
    const QString variable = o.mode == tmCases ? kCases : o.var1;
    try {
        hits.SearchSegments(variable, codes, varsToShow, values);
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    // Both functions refer to local variables of this method, while the hits dialog belongs to the
    // caller, so they have to go before the return. As exceptions are caught above, a failed
    // search gets here too.
    hits.caseKey = nullptr;
    hits.groupText = nullptr;
}

void TCodeFreqDlg::MappingBtnClick(bool gridMenu) {
    if (!gridMenu) {
        // The tree's choice is carried to the table first, so that both hold the same rows when
        // the map opens.
        if (treeShown()) selectTreeRows();
        bool any = false;
        for (bool b : selectedRows()) any = any || b;
        if (!any && !CellSelectMode) {
            KMisc::hvShowMessage(QStringLiteral("Please select rows to chart"));
            return;
        }
    }
    TGISMappingDlg map(main_, this);
    map.FromAnalysis = true;
    map.Refill = true;
    if (!gridMenu) map.SourceMode = GISMapping::smCodingByVariable;
    map.CurrentVarList = CurrentVarList;
    map.execDialog = execDialog;
    map.Execute();
    raise();
}

void TCodeFreqDlg::FrameworkBtnClick() {
    TAdsTable* t = ActiveCaseTable();
    if (!t || grid_.isEmpty()) return;
    main_.casesPane().SaveModifications();
    // The matrix takes this window's documents, codes and value columns.
    QuotationCrosstab cross;
    cross.docVars = runOptions_.docVars;
    // The codes come from the controls, the documents and the variable from the last run.
    cross.codeAll = CodeAll->isChecked();
    cross.codesText = checkListText(CodesList);
    cross.variable = runOptions_.mode == tmCases ? QString() : runOptions_.var1;
    // Headers and keys are added in pairs, so the same position in both lists means the same
    // column.
    for (int c = 1; c <= result_.nbCrossCols && c < grid_.value(0).size(); ++c) {
        cross.headers << grid_[0][c];
        cross.keys << ColumnKey(grid_[0][c]);
    }
    CrosstabOptions o = runOptions_;
    TDatePeriods periods;
    if (o.isDate1) {
        periods.PeriodKind = CrossPeriodKind;
        o.periods = &periods;
    }
    TableCrosstabSource source(*t, main_, o.codes);
    // Gives the key of the case that is current at the time of the call, in the same form as
    // ColumnKey: a record number when the cases are the columns, otherwise the key from CaseKey,
    // or nothing when the case has none. It refers to o and source, which therefore have to
    // outlive the settings dialog.
    cross.caseKey = [&]() -> QString {
        if (o.mode == tmCases) return QString::number(t->AdsGetRecordNum());
        QString key;
        return CaseKey(o, source, key) ? key : QString();
    };
    // Remembered because building the quotation table may move to other cases; 0 stands for an
    // empty table, where there is nothing to go back to.
    const quint32 record = t->IsEmpty() ? 0 : t->AdsGetRecordNum();
    {
        TFrameworkSettingsDlg settings(main_, this);
        settings.execDialog = execDialog;
        settings.Execute(&cross);
    }
    if (record > 0) main_.casesPane().MoveToRecord(record);
    raise();
}

void TCodeFreqDlg::TopWordsBtnClick() {
    if (NbCrossCols < 2) return;
    TTopWordsDlg dlg(*this, this);
    // The deviations are computed by a fresh run, so the display chosen for the table does not
    // matter here.
    dlg.Execute(ResidualGrid(), NbCrossCols);
}

void TCodeFreqDlg::BubbleBtnClick() {
    // The same conditions as for enabling the button, tested again because LoadData reads this
    // dialog's table.
    if (NbCrossCols < 2 || grid_.size() <= 2) return;
    TBubblePlotDlg bubbles(main_, this);
    bubbles.execDialog = execDialog;
    try {
        bubbles.LoadData(*this);
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
        return;
    }
    runDialog(&bubbles);
}

// Switches to the percentage that suits the count measure, copies the value columns without the
// statistics and lets the heatmap cluster rows and columns from CrossMatrix.
void TCodeFreqDlg::HeatBtnClick() {
    if (NbCrossCols < 2 || grid_.size() <= 2) return;
    THeatMapDlg heat(main_, this, this);
    heat.execDialog = execDialog;
    heat.setWindowTitle(QStringLiteral("Heatmap on ") + DisplayList->currentText());
    heat.Initialize();
    // Each count measure has the percentage that compares its groups.
    QString display, title;
    switch (countMeasure()) {
        case cmOccurrence:
            display = QStringLiteral("Column case percent");
            title = QStringLiteral("Heatmap: % of cases");
            break;
        case cmWordCount:
            display = QStringLiteral("Column percent");
            title = QStringLiteral("Heatmap: % of coded words");
            break;
        case cmPercentWords:
            display = QStringLiteral("Count");
            title = QStringLiteral("Heatmap: % of text");
            break;
        default:
            display = QStringLiteral("Column percent");
            title = QStringLiteral("Heatmap: % of codes");
            break;
    }
    if (DisplayList->currentText() != display) {
        const int i = DisplayList->findText(display);
        // Choosing the display runs the crosstab again.
        if (i >= 0) DisplayList->setCurrentIndex(i);
    }
    heat.setWindowTitle(title);
    // The new display has run the crosstab within this call, so the table and the matrix may be
    // others than those tested at the start, or gone.
    if (NbCrossCols < 2 || grid_.size() <= 2 || !CrossMatrix) return;
    QStringList headers, labels;
    QVector<QStringList> cells;
    for (int c = 1; c <= NbCrossCols; ++c) headers << grid_[0].value(c);
    double largest = 0;
    bool any = false;
    for (int r = 1; r < grid_.size(); ++r) {
        labels << grid_[r].value(0);
        QStringList line;
        for (int c = 1; c <= NbCrossCols; ++c) {
            QString text = grid_[r].value(c);
            // "45.2%" is passed on as "45.2", since CellValue has to read a plain number.
            if (const int pct = int(text.indexOf(u'%')); pct >= 0) text.remove(pct, 1);
            line << text;
            // Values that are no numbers are shown but not compared.
            double v = 0;
            if (!text.trimmed().isEmpty() && HeatMap::CellValue(text, v)) {
                // The first number sets the maximum instead of being compared with 0, so a table
                // of -3 and -1 gives -1.
                largest = any ? std::max(largest, v) : v;
                any = true;
            }
        }
        cells << line;
    }
    HeatMap::MaxHeat = HeatMap::RaisedMaxHeat(any ? largest : 0);
    heat.LoadGrid(headers, labels, cells);
    KMisc::SetGaugeDlg(QString(), 0, false);
    try {
        heat.RunClusterClick(*CrossMatrix);
        heat.UpdateLegend();
        heat.ResizeGrid();
        heat.Notebook->setCurrentIndex(0);
        runDialog(&heat);
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    // Also reached after a failure, as the exception is caught above.
    heat.ClearRessources();
    heat.Finalize();
}

void TCodeFreqDlg::PCOBtnClick() {
    // The plot needs two groups to compare and the matrix of the last run.
    if (NbCrossCols < 2 || !CrossMatrix) return;
    TPcoDLG pco(main_, *this);
    pco.setWindowTitle(QStringLiteral("CORRESPONDENCE ANALYSIS: ") + CurrentDisplayList);
    runDialog(&pco);
}

// Documents, codes and the variable are saved by name; count, display and statistic by position.
// The ticked codes are saved even when "All" is chosen, but LoadQueryClick then leaves them out.
void TCodeFreqDlg::SaveQueryClick() {
    SavedQuery q;
    q.memoList = checkListText(MemoList);
    q.selected = CodeSelected->isChecked();
    q.codesList = checkListText(CodesList);
    q.varList = VarList->currentText();
    q.count = CountList->currentIndex();
    q.display = DisplayList->currentIndex();
    q.stat = StatList->currentIndex();
    q.oneTail = OneTail->isChecked();
    main_.queryDlg().SaveQuery(kCodeFreqFrmQueryType, QStringLiteral("Coding comparison by ") + VarList->currentText(),
                               SavedQueryContent(q));
    UpdateButtons();
}

// Puts a saved query back in steps, because the later lists depend on the earlier choices. It
// fills the controls only; the search is left to the user. A cancelled choice or a content that
// cannot be read changes nothing.
void TCodeFreqDlg::LoadQueryClick() {
    const QString content = main_.queryDlg().LoadQuery(kCodeFreqFrmQueryType);
    SavedQuery q;
    if (content.isEmpty() || !QueryFromContent(content, q)) return;
    busy_ = true;
    checkFromText(MemoList, q.memoList);
    (q.selected ? CodeSelected : CodeAll)->setChecked(true);
    checkFromText(CodesList, q.selected ? q.codesList : QString());
    // A variable that the list does not hold leaves the present choice.
    if (const int v = VarList->findText(q.varList); v >= 0) VarList->setCurrentIndex(v);
    busy_ = false;
    // Fits the count list to the documents just ticked, so the saved position is looked up in the
    // right list. The next call does the same for the displays and statistics of the restored
    // count.
    UpdateButtons();
    busy_ = true;
    if (q.count >= 0 && q.count < CountList->count()) CountList->setCurrentIndex(q.count);
    busy_ = false;
    UpdateButtons();
    busy_ = true;
    if (q.display >= 0 && q.display < DisplayList->count()) DisplayList->setCurrentIndex(q.display);
    if (q.stat >= 0 && q.stat < StatList->count()) StatList->setCurrentIndex(q.stat);
    (q.oneTail ? OneTail : TwoTails)->setChecked(true);
    busy_ = false;
    UpdateButtons();
}

void TCodeFreqDlg::ShowFeatureButtons() {
    // The menu editor's "Hide the following features:" flags hide these in a custom menu, and the
    // simple menu leaves them out, as it does the saved queries.
    auto shown = [](bool hidden) {
        // The simple menu hides the buttons whatever the flags say, a custom menu hides those
        // whose flag is set, and other menu levels show them.
        return MenuEditFrm::MenuLevel != MainUnit::mmSimple && !(MenuEditFrm::MenuLevel == MainUnit::mmCustom && hidden);
    };
    HeatBtn->setVisible(shown(MenuEditFrm::HideHeatmap));
    PCOBtn->setVisible(shown(MenuEditFrm::HideCA));
}

// Sets the controls from the options of a log entry, in the same steps as LoadQueryClick, without
// starting a search. Entries are matched by their text, so those not found leave the present
// choice.
void TCodeFreqDlg::LoadLogOptions() {
    // Saved queries belong to the full menu, and to a custom one that keeps them.
    const bool queries = MenuEditFrm::MenuLevel != MainUnit::mmSimple &&
                         !(MenuEditFrm::MenuLevel == MainUnit::mmCustom && MenuEditFrm::HideQueries);
    SaveQueryBtn->setVisible(queries);
    LoadQueryBtn->setVisible(queries);
    ShowFeatureButtons();
    // The lists have to be full before names can be ticked in them, and a later filling would put
    // the stored options over those of the log.
    if (refill_) FillLists();
    busy_ = true;
    // The present ticks serve as default, so an entry without this option leaves them as they are.
    // Missing codes, in contrast, mean "All".
    checkFromText(MemoList, LogFrm::GetOptionStr(QStringLiteral("Search in:"), checkListText(MemoList)));
    const QString codes = LogFrm::GetOptionStr(QStringLiteral("Codes:"), QStringLiteral("All"));
    if (codes == QStringLiteral("All")) {
        checkFromText(CodesList, QString());
        CodeAll->setChecked(true);
    } else {
        checkFromText(CodesList, codes);
        CodeSelected->setChecked(true);
    }
    auto pick = [](QComboBox* box, const QString& text) {
        const int i = box->findText(text);
        if (i >= 0) box->setCurrentIndex(i);
    };
    pick(VarList, LogFrm::GetOptionStr(QStringLiteral("Tabulate with:"), VarList->currentText()));
    // As with a saved query, the count list is fitted to the documents first and the statistic and
    // display lists to the count, before a text is looked for in them.
    busy_ = false;
    UpdateButtons();
    busy_ = true;
    pick(CountList, LogFrm::GetOptionStr(QStringLiteral("Count:"), CountList->currentText()));
    busy_ = false;
    UpdateButtons();
    busy_ = true;
    pick(StatList, LogFrm::GetOptionStr(QStringLiteral("Statistic:"), StatList->currentText()));
    pick(DisplayList, LogFrm::GetOptionStr(QStringLiteral("Display:"), DisplayList->currentText()));
    // Without this option in the entry the tails stay as they are; with it, anything but "2 tails"
    // means one tail.
    if (LogFrm::isOptionStr(QStringLiteral("Probability:")))
        (LogFrm::GetOptionStr(QStringLiteral("Probability:"), QString()) == QStringLiteral("2 tails") ? TwoTails
                                                                                                     : OneTail)
            ->setChecked(true);
    busy_ = false;
    UpdateButtons();
}
