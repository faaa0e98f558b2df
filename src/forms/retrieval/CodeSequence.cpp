/*
 * Finds pairs of coded segments in which one code is followed by, or overlaps, another within a
 * set distance, and shows them as a matrix of code pairs, a list of pairs and the hits of one
 * chosen pair. The controls are read into a SequenceQuery, RunSearch fills tables_ from it, and
 * the matrix, the list and the pair chooser are built from tables_; the text of a pair's hits is
 * read from the case table when that pair is chosen. rowCodes_, colCodes_ and lastQuery_ keep what
 * the last run used, so ticks changed afterwards leave the results alone. The hit list and the
 * saved queries belong to frame_, which needs the pages built first.
 */
#include "forms/retrieval/CodeSequence.h"

#include <QApplication>
#include <array>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "codebook/Codebook.h"
#include "codebook/CodeTreeModel.h"
#include "core/CaseTableHost.h"
#include "core/DataM.h"
#include "core/KMiscMessages.h"
#include "core/KMiscText.h"
#include "forms/core/CheckLists.h"
#include "forms/document/DocumentCoding.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/retrieval/CodeRetrievalFrm.h"
#include "forms/retrieval/HitListFrm.h"
#include "forms/services/WindowServices.h"
#include "forms/retrieval/QueryFrm.h"
#include "forms/retrieval/TextRetrievalFrm.h"
#include "forms/retrieval/RetrievalFrame.h"
#include "forms/richtext/WPRichText.h"
#include "forms/textmining/ClassifyFrm.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/richtext/RichText.h"
#include "platform/runtime/FormatSettings.h"
#include "statistics/SequenceStats.h"

using namespace CodeSequence;

namespace {

// Passed to the frame as the type of this window's queries; the coding retrieval window uses "C",
// so the two kinds stay apart.
const QChar kCodeSequenceQueryType = u'S';
// The order counts: refreshView and colourCells go by the index, where 1 turns the colours off and
// 2 is the mode without numbers.
const QStringList kViewModes = {QStringLiteral("Colors & numbers"), QStringLiteral("Numbers only"),
                                QStringLiteral("Colors only")};

// A sequence hit shows both segments and what lies between them.
class SequenceHitService : public TMainCodingService {
public:
    using TMainCodingService::TMainCodingService;
    // The locator in column 3 holds record, variable, start and end, split by tabs. With 12, MEMO,
    // 40 and 95 it makes record 12 current, shows MEMO and selects 55 characters from position 40.
    bool showHit(int row) override {
        const QStringList f = hits_.rows().value(row).value(3).split(u'\t');
        // The heading row and the blank row of a pair without hits have an empty locator, which
        // splits into one part, so they end here.
        if (f.size() < 4) return false;
        if (!showCase(f[0].toUInt(), f[1])) return false;
        const int start = f[2].toInt(), end = f[3].toInt();
        // The length is held at 0 or more, so an end before the start gives an empty selection.
        main_.casesPane().memo()->Memo().SetSelection(start, std::max(0, end - start));
        return true;
    }
};

// AppendRTF is given its content as RTF bytes, so plain text goes through a RichText object first.
QByteArray plainTextRtf(const QString& text) {
    richtext::RichText rt;
    rt.InsertText(text);
    return rt.SaveToRtf();
}

using CheckLists::checkList;
using CheckLists::tool;

// The print, save and report buttons of one result page.
void outputButtons(const QString& prefix, QWidget* parent, QToolButton*& print, QToolButton*& save,
                   QToolButton*& report) {
    // The buttons come back through the reference parameters, so one call sets three members. The
    // prefix goes into the object names: "Matrix" gives MatrixPrintBtn, MatrixSaveBtn and
    // MatrixReportBtn.
    print = tool(prefix + QStringLiteral("PrintBtn"), QStringLiteral("Print"), QStringLiteral("Print"), parent);
    save = tool(prefix + QStringLiteral("SaveBtn"), QStringLiteral("Save"), QStringLiteral("Save table to disk"), parent);
    report = tool(prefix + QStringLiteral("ReportBtn"), QStringLiteral("Report"), QStringLiteral("Append table to report"),
                  parent);
}

// The cells are read-only because they mirror the search results; colouring, the cell summary and
// the button states read the cell texts back.
QTableWidget* grid(const QString& name, QWidget* parent) {
    auto* g = new QTableWidget(parent);
    g->setObjectName(name);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return g;
}

}  // namespace

// The order of the steps matters: the pages come first, since the frame takes HitGrid, the table
// commands take HitsReportBtn and the classification panel takes ClassifyBtn and classifyHost_.
// The signals are connected last, when frame_ and hits_ exist for the handlers that use them.
TCodeSequenceForm::TCodeSequenceForm(TMain& main, services::WindowServices& services)
    : QDialog(&main), main_(main), services_(services) {
    setObjectName(QStringLiteral("CodeSequenceForm"));
    setWindowTitle(QStringLiteral("Code Sequences Finder"));
    setSizeGripEnabled(true);
    resize(775, 646);
    Notebook = new QTabWidget(this);
    QWidget* pages[4];
    // The titles must stay in the order of SettingsPage, MatrixPage, ListPage and HitsPage, which
    // serve both as indexes into pages and as tab numbers.
    const char* titles[] = {"Search Expression", "Frequency Matrix", "Frequency List", "Search hits"};
    for (int i = 0; i < 4; ++i) {
        pages[i] = new QWidget(Notebook);
        Notebook->addTab(pages[i], QString::fromLatin1(titles[i]));
    }

    buildSettingsPage(pages[SettingsPage]);

    buildResultPages(pages);
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(Notebook);

    // The result pages write their own tables out; the frame keeps the queries and the hits.
    frame_ = new TRetrievalFrame(*this, HitGrid, {kCodeSequenceQueryType, QString(), QString(), QString()},
                                 services_.grid, main_.queryDlg(), main_);
    hits_ = &frame_->makeHitList(HitList::Traits{QStringLiteral("Code Sequences Finder: "), 3, u'\t'});
    // The caption counts the sequences of the pair shown, set when a pair is chosen; a new search
    // leaves the plain caption over its matrix.
    hits_->countInCaption = false;
    // Column 3 carries the locator that showHit takes apart; it has to stay in the rows but is of
    // no use to the reader.
    hits_->hiddenColumns = {3};
    // The service keeps a reference to the hit list, so the list has to be made before it.
    frame_->setHitService(std::make_unique<SequenceHitService>(main_, *hits_));
    frame_->attachCoding([this] { return main_.canCode(); }, main_.coding());
    // The segments of both codes of the pair are the text handed over.
    hits_->AddTableCommands(services_.ai, services_.companion, nullptr, HitsReportBtn, false, true,
                            [] { return std::pair{1, 2}; });
    // Row 0 of the hit rows is the heading and hits start at row 1, which is why the handlers test
    // for a current row above 0.
    hits_->SetRows({{QStringLiteral("Case"), QString(), QString(), QString()}});
    // The result pages stay closed until a run has found at least one pair.
    for (int p : {MatrixPage, ListPage, HitsPage}) Notebook->setTabEnabled(p, false);
    frame_->attachClassifyPanel(MainClassifyServices(main_, QStringLiteral("Code sequences")), ClassifyBtn, classifyHost_,
                                [this] { return main_.casesPane().memo()->Memo().Text(); },
                                [this] {
        // A hit is a pair of segments: both texts are classified together.
        Notebook->setCurrentIndex(HitsPage);
        return TRetrievalFrame::ClassifyColumns{3, Classification::kSequenceText, 0};
                                });

    connectSignals();
    // The starting values were set before the signals were connected, so no handler has run yet
    // and the button states are worked out here.
    RefreshButtons();
    UpdateButtons();
}

// Makes the controls with their defaults (both codes Any, second must follow first, maximum
// distance on) and then lays them out. The defaults are set before connectSignals, so they trigger
// no refresh.
void TCodeSequenceForm::buildSettingsPage(QWidget* p0) {
    MemoList = checkList(QStringLiteral("MemoList"), p0);
    auto radio = [](const char* name, const char* text, QWidget* parent) {
        auto* r = new QRadioButton(QString::fromLatin1(text), parent);
        r->setObjectName(QString::fromLatin1(name));
        return r;
    };
    AnyCode1 = radio("AnyCode1", "Any", p0);
    SelectedCode1 = radio("SelectedCode1", "Selected", p0);
    xCodeList1 = checkList(QStringLiteral("xCodeList1"), p0);
    AnyCode2 = radio("AnyCode2", "Any", p0);
    SelectedCode2 = radio("SelectedCode2", "Selected", p0);
    xCodeList2 = checkList(QStringLiteral("xCodeList2"), p0);
    CanOverlap = radio("CanOverlap", "", p0);
    CanOverlap->setText(CanOverlapCaption());
    MustFollow = radio("MustFollow", "", p0);
    MustFollow->setText(MustFollowCaption());
    // Qt makes radio buttons under one parent exclude each other. All six start on p0, and four of
    // them end up in the criterion box, so without a group for each pair, choosing an option for
    // the second code would clear the one for the first.
    for (auto [a, b] : {std::pair{AnyCode1, SelectedCode1}, {AnyCode2, SelectedCode2}, {CanOverlap, MustFollow}}) {
        auto* group = new QButtonGroup(this);
        group->addButton(a);
        group->addButton(b);
    }
    AnyCode1->setChecked(true);
    AnyCode2->setChecked(true);
    MustFollow->setChecked(true);
    Maximum = new QCheckBox(p0);
    Maximum->setObjectName(QStringLiteral("Maximum"));
    Maximum->setChecked(true);
    NbSeparators = new QSpinBox(p0);
    NbSeparators->setObjectName(QStringLiteral("NbSeparators"));
    // The spin box clamps what SetQuery gives it: a loaded distance of 120000 would stand as
    // 99999. Zero is a valid distance.
    NbSeparators->setRange(0, 99999);
    SeparatorType = CheckLists::combo(QStringLiteral("SeparatorType"), SeparatorTypeTexts(), p0);
    // The index itself is stored as the query's unit, so SeparatorTypeTexts must keep the order of
    // the unit constants.
    SeparatorType->setCurrentIndex(Codes);
    RunBtn = new QPushButton(QStringLiteral("Search"), p0);
    RunBtn->setObjectName(QStringLiteral("RunBtn"));
    RunBtn->setToolTip(QStringLiteral("Search coded segments"));
    // Push buttons in a QDialog are auto-default, so Enter pressed in another control could start
    // a search; this turns that off.
    RunBtn->setAutoDefault(false);
    SaveQueryBtn = tool(QStringLiteral("SaveQueryBtn"), QStringLiteral("Save"), QStringLiteral("Save query"), p0);
    LoadQueryBtn = tool(QStringLiteral("LoadQueryBtn"), QStringLiteral("Load"),
                        QStringLiteral("Load a previously saved query"), p0);
    {
        auto* criterion = new QGroupBox(QStringLiteral("Criterion:"), p0);
        auto* g = new QGridLayout(criterion);
        g->addWidget(new QLabel(QStringLiteral("Search in:"), criterion), 0, 0);
        g->addWidget(MemoList, 1, 0, 2, 1);
        g->addWidget(new QLabel(QStringLiteral("First code:"), criterion), 0, 1);
        auto* c1 = new QHBoxLayout;
        c1->addWidget(AnyCode1);
        c1->addWidget(SelectedCode1);
        g->addLayout(c1, 1, 1);
        g->addWidget(xCodeList1, 2, 1);
        g->addWidget(new QLabel(QStringLiteral("Second code:"), criterion), 0, 2);
        auto* c2 = new QHBoxLayout;
        c2->addWidget(AnyCode2);
        c2->addWidget(SelectedCode2);
        g->addLayout(c2, 1, 2);
        g->addWidget(xCodeList2, 2, 2);
        auto* minimum = new QGroupBox(QStringLiteral("Minimum distance"), p0);
        auto* mv = new QVBoxLayout(minimum);
        mv->addWidget(CanOverlap);
        mv->addWidget(MustFollow);
        auto* maximum = new QGroupBox(QStringLiteral("Maximum distance"), p0);
        auto* mh = new QHBoxLayout(maximum);
        mh->addWidget(Maximum);
        mh->addWidget(new QLabel(QStringLiteral("Must be separated by no more than"), maximum));
        mh->addWidget(NbSeparators);
        mh->addWidget(SeparatorType);
        mh->addStretch();
        auto* buttons = new QHBoxLayout;
        buttons->addWidget(LoadQueryBtn);
        buttons->addWidget(SaveQueryBtn);
        buttons->addStretch();
        buttons->addWidget(RunBtn);
        auto* v = new QVBoxLayout(p0);
        v->addWidget(criterion, 1);
        v->addWidget(minimum);
        v->addWidget(maximum);
        v->addLayout(buttons);
    }
}

// pages is indexed by the page constants and must hold all four entries; the settings page is
// already built and is left alone here.
void TCodeSequenceForm::buildResultPages(QWidget* const* pages) {
    buildMatrixPage(pages[MatrixPage]);
    buildListPage(pages[ListPage]);
    buildHitsPage(pages[HitsPage]);
}

void TCodeSequenceForm::buildMatrixPage(QWidget* p1) {
    MatrixType = CheckLists::combo(QStringLiteral("MatrixType"), MatrixTypeTexts(), p1);
    // MatrixTypeChange falls back to this same kind when nothing is selected in the box.
    MatrixType->setCurrentIndex(ZValue);
    ViewMode = CheckLists::combo(QStringLiteral("ViewMode"), kViewModes, p1);
    ViewMode->setCurrentIndex(0);
    ElTrackbar1 = new QSlider(Qt::Horizontal, p1);
    ElTrackbar1->setObjectName(QStringLiteral("ElTrackbar1"));
    // MaxHeat takes this value together with the largest cell value to set the top of the colour
    // scale.
    ElTrackbar1->setRange(0, 99);
    ElTrackbar1->setToolTip(QStringLiteral("Change contrast"));
    FindBtn = new QPushButton(QStringLiteral("Search selected segments"), p1);
    FindBtn->setObjectName(QStringLiteral("FindBtn"));
    FindBtn->setAutoDefault(false);
    CellSummary = new QLabel(p1);
    CellSummary->setObjectName(QStringLiteral("CellSummary"));
    // FMatrixSelectCell puts <br> between the lines of the summary, which would show as plain
    // characters without the rich text format.
    CellSummary->setTextFormat(Qt::RichText);
    CellSummary->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    FMatrix = grid(QStringLiteral("FMatrix"), p1);
    outputButtons(QStringLiteral("Matrix"), p1, MatrixPrintBtn, MatrixSaveBtn, MatrixReportBtn);
    {
        auto* bar = new QHBoxLayout;
        bar->addWidget(new QLabel(QStringLiteral("Show:"), p1));
        bar->addWidget(MatrixType);
        bar->addWidget(new QLabel(QStringLiteral("View:"), p1));
        bar->addWidget(ViewMode);
        bar->addWidget(ElTrackbar1);
        bar->addWidget(FindBtn);
        bar->addStretch();
        bar->addWidget(MatrixPrintBtn);
        bar->addWidget(MatrixSaveBtn);
        bar->addWidget(MatrixReportBtn);
        auto* body = new QHBoxLayout;
        body->addWidget(CellSummary);
        body->addWidget(FMatrix, 1);
        auto* v = new QVBoxLayout(p1);
        v->addLayout(bar);
        v->addLayout(body, 1);
    }
}

void TCodeSequenceForm::buildListPage(QWidget* p2) {
    ListGrid = grid(QStringLiteral("ListGrid"), p2);
    // The number 12 is repeated in the loops that fill, blank and read the list, and column 11 has
    // its heading set by a run. A column added here has to be added there and in ListRow as well.
    ListGrid->setColumnCount(12);
    ListGrid->setHorizontalHeaderLabels(ListHeaders());
    ListGrid->verticalHeader()->hide();
    // RunBtnClick writes cells by row number in pair order. With sorting on, rows would move while
    // they are being filled and cells would land beside the wrong pair.
    ListGrid->setSortingEnabled(false);
    outputButtons(QStringLiteral("List"), p2, ListPrintBtn, ListSaveBtn, ListReportBtn);
    {
        auto* bar = new QHBoxLayout;
        bar->addStretch();
        bar->addWidget(ListPrintBtn);
        bar->addWidget(ListSaveBtn);
        bar->addWidget(ListReportBtn);
        auto* v = new QVBoxLayout(p2);
        v->addLayout(bar);
        v->addWidget(ListGrid, 1);
    }
}

void TCodeSequenceForm::buildHitsPage(QWidget* p3) {
    SeqList = new QComboBox(p3);
    SeqList->setObjectName(QStringLiteral("SeqList"));
    HitGrid = grid(QStringLiteral("HitGrid"), p3);
    CodeList2 = new QComboBox(p3);
    CodeList2->setObjectName(QStringLiteral("CodeList2"));
    CodeBtn = tool(QStringLiteral("CodeBtn"), QStringLiteral("Code"), QStringLiteral("Code selected hit"), p3);
    CodeAllBtn = tool(QStringLiteral("CodeAllBtn"), QStringLiteral("Code all"), QStringLiteral("Code all hits"), p3);
    DelBtn = tool(QStringLiteral("DelBtn"), QStringLiteral("Delete"), QStringLiteral("Delete hit from the list"), p3);
    QuoteBtn = tool(QStringLiteral("QuoteBtn"), QStringLiteral("Quote"),
                    QStringLiteral("Append selected text as a quote to the report"), p3);
    ClassifyBtn = tool(QStringLiteral("ClassifyBtn"), QStringLiteral("Classify"),
                       QStringLiteral("Show/hide automatic document classification panel"), p3);
    ClassifyBtn->setCheckable(true);
    // An empty holder handed to the frame for the classification panel. It starts hidden, and a
    // hidden widget takes no room in the layout, so the hits then have the full height.
    classifyHost_ = new QWidget(p3);
    classifyHost_->setObjectName(QStringLiteral("ClassifyHost"));
    classifyHost_->hide();
    outputButtons(QStringLiteral("Hits"), p3, HitsPrintBtn, HitsSaveBtn, HitsReportBtn);
    {
        auto* top = new QHBoxLayout;
        top->addWidget(new QLabel(QStringLiteral("Sequence:"), p3));
        top->addWidget(SeqList, 1);
        top->addWidget(HitsPrintBtn);
        top->addWidget(HitsSaveBtn);
        top->addWidget(HitsReportBtn);
        top->addWidget(ClassifyBtn);
        auto* bar = new QHBoxLayout;
        bar->addWidget(new QLabel(QStringLiteral("Code:"), p3));
        bar->addWidget(CodeList2, 1);
        bar->addWidget(CodeBtn);
        bar->addWidget(CodeAllBtn);
        bar->addWidget(DelBtn);
        bar->addWidget(QuoteBtn);
        auto* v = new QVBoxLayout(p3);
        v->addLayout(top);
        v->addLayout(bar);
        v->addWidget(HitGrid, 3);
        v->addWidget(classifyHost_, 2);
    }
}


// Needs the pages, frame_ and hits_ in place, as it connects to widgets of all of them.
void TCodeSequenceForm::connectSignals() {
    for (QListWidget* list : {MemoList, xCodeList1, xCodeList2})
        connect(list, &QListWidget::itemChanged, this, &TCodeSequenceForm::RefreshButtons);
    // The element type is spelled out because the list mixes radio buttons and a check box, from
    // which the compiler can't deduce a common pointer type.
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{AnyCode1, SelectedCode1, AnyCode2, SelectedCode2,
                                                                       CanOverlap, MustFollow, Maximum})
        connect(b, &QAbstractButton::toggled, this, &TCodeSequenceForm::RefreshButtons);
    connect(RunBtn, &QPushButton::clicked, this, &TCodeSequenceForm::RunBtnClick);
    // The frame gets three functions: the name offered for a query, the text to save, and what to
    // do with a loaded text. The last argument runs the button refresh.
    frame_->attachQueryButtons(SaveQueryBtn, LoadQueryBtn,
                               {[] { return QStringLiteral("Sequence analysis"); },
                                [this] { return SavedQueryContent(Query()); },
                                [this](const QString& content) {
                                    // Starts from the controls as they stand, so a setting that
                                    // the saved text doesn't touch keeps its present value.
                                    SequenceQuery q = Query();
                                    QueryFromSavedContent(content, q);
                                    SetQuery(q);
                                }},
                               [this] { RefreshButtons(); });
    connect(MatrixType, &QComboBox::currentIndexChanged, this, &TCodeSequenceForm::MatrixTypeChange);
    connect(ViewMode, &QComboBox::currentIndexChanged, this, &TCodeSequenceForm::refreshView);
    // Moving the slider changes the scale but not the cells, so the maximum found by refreshView
    // is used again and only the colours are redone.
    connect(ElTrackbar1, &QSlider::valueChanged, this, [this] {
        maxHeat_ = MaxHeat(ElTrackbar1->value(), maxV_);
        colourCells();
    });
    connect(FMatrix, &QTableWidget::currentCellChanged, this,
            [this](int row, int column) { FMatrixSelectCell(row, column); });
    connect(FMatrix, &QTableWidget::cellDoubleClicked, this, [this] { Searchhits1Click(); });
    connect(FindBtn, &QPushButton::clicked, this, &TCodeSequenceForm::Searchhits1Click);
    // Qt sends activated when the user picks an item and not when code changes it. Filling the box
    // during a run therefore doesn't load hits for its first pair.
    connect(SeqList, &QComboBox::activated, this, &TCodeSequenceForm::SeqListChange);
    connect(CodeBtn, &QToolButton::clicked, this, &TCodeSequenceForm::CodeBtnClick);
    connect(CodeAllBtn, &QToolButton::clicked, this, &TCodeSequenceForm::CodeAllBtnClick);
    connect(DelBtn, &QToolButton::clicked, this, &TCodeSequenceForm::DelBtnClick);
    connect(QuoteBtn, &QToolButton::clicked, this, &TCodeSequenceForm::QuoteBtnClick);
    connect(CodeList2, &QComboBox::currentTextChanged, this, &TCodeSequenceForm::UpdateButtons);
    connect(hits_, &THitList::hitsChanged, this, &TCodeSequenceForm::UpdateButtons);
    // The three buttons of each page stand in the order print, save, report, which the positions
    // 0, 1 and 2 below rely on.
    const std::pair<int, std::array<QToolButton*, 3>> outputsOf[] = {
        {MatrixPage, {MatrixPrintBtn, MatrixSaveBtn, MatrixReportBtn}},
        {ListPage, {ListPrintBtn, ListSaveBtn, ListReportBtn}},
        {HitsPage, {HitsPrintBtn, HitsSaveBtn, HitsReportBtn}}};
    for (const auto& [page, b] : outputsOf) {
        // The page number is copied into the lambda, since the loop variable is gone by the time
        // the button is clicked.
        connect(b[0], &QToolButton::clicked, this, [this, page = page] { PrintClick(page); });
        connect(b[1], &QToolButton::clicked, this, [this, page = page] { SaveClick(page); });
        connect(b[2], &QToolButton::clicked, this, [this, page = page] { AppendClick(page); });
    }
}

TCodeSequenceForm::~TCodeSequenceForm() = default;

// Drops the results and lists of the project shown before. tables_ is cleared first, so that
// MatrixTypeChange finds no frequencies and leaves the matrix empty. The check lists stay empty
// until FillLists runs.
void TCodeSequenceForm::ProjectOpened() {
    tables_.clear();
    rowCodes_.clear();
    colCodes_.clear();
    SeqList->clear();
    // One blank row is kept; UpdateButtons looks at its third cell and, finding no text, turns the
    // list's buttons off.
    ListGrid->setRowCount(1);
    for (int c = 0; c < 12; ++c) ListGrid->setItem(0, c, new QTableWidgetItem());
    MatrixTypeChange();
    hits_->SetRows({{QStringLiteral("Case"), QString(), QString(), QString()}});
    for (int p : {MatrixPage, ListPage, HitsPage}) Notebook->setTabEnabled(p, false);
    Notebook->setCurrentIndex(SettingsPage);
    MemoList->clear();
    xCodeList1->clear();
    xCodeList2->clear();
    UpdateButtons();
}

// Refills the document variables and codes from the open project, then shows or hides the coding
// and report buttons according to the user's rights and the report pages.
void TCodeSequenceForm::FillLists() {
    QStringList docs, vars;
    DocumentAndCaseVariables(docs, vars);
    CheckLists::fillCheckList(MemoList, docs);
    // With nothing ticked, the variable shown in the main window is ticked. If none is shown, the
    // first document variable is taken, so that a search can usually start without a choice here.
    if (CheckLists::checkedItems(MemoList).isEmpty()) {
        const QString current = main_.casesPane().shownVariable();
        CheckLists::checkItems(MemoList, {current.isEmpty() && !docs.isEmpty() ? docs.first() : current});
    }
    const QStringList codes = main_.coding().codebook().Tree().CodeNames();
    CheckLists::fillCheckList(xCodeList1, codes);
    CheckLists::fillCheckList(xCodeList2, codes);
    // The chosen code is remembered by its text, as its position may change with the codebook. If
    // the code is gone, findText gives -1 and the box is left without a choice.
    const QString box = CodeList2->currentText();
    CodeList2->clear();
    CodeList2->addItems(codes);
    CodeList2->setCurrentIndex(box.isEmpty() ? -1 : CodeList2->findText(box));
    // An index of -1 would otherwise go into the query as its unit.
    if (SeparatorType->currentIndex() < 0) SeparatorType->setCurrentIndex(Codes);
    // Coding from this window takes both coding rights.
    const bool canCode = CheckLists::UserHasRight(5) && CheckLists::UserHasRight(7);
    for (QWidget* w : std::initializer_list<QWidget*>{CodeList2, CodeBtn, CodeAllBtn}) w->setVisible(canCode);
    const bool report = main_.reportPagesOffered();
    for (QWidget* w : std::initializer_list<QWidget*>{MatrixReportBtn, ListReportBtn, HitsReportBtn, QuoteBtn})
        w->setVisible(report);
    RefreshButtons();
}

// The ticked codes are copied even when a side is set to Any; selected1 and selected2 tell whether
// they count. The ticks thus survive a change to Any and back.
SequenceQuery TCodeSequenceForm::Query() const {
    SequenceQuery q;
    q.docVars = CheckLists::checkedItems(MemoList);
    q.selected1 = SelectedCode1->isChecked();
    q.codes1 = CheckLists::checkedItems(xCodeList1);
    q.selected2 = SelectedCode2->isChecked();
    q.codes2 = CheckLists::checkedItems(xCodeList2);
    q.canOverlap = CanOverlap->isChecked();
    q.maximum = Maximum->isChecked();
    q.n = NbSeparators->value();
    q.unit = SeparatorType->currentIndex();
    return q;
}

// Controls that change call RefreshButtons on the way, with the query half applied. The call at
// the end works out the state for the whole query, also when no control changed.
void TCodeSequenceForm::SetQuery(const SequenceQuery& q) {
    CheckLists::checkItems(MemoList, q.docVars);
    (q.selected1 ? SelectedCode1 : AnyCode1)->setChecked(true);
    CheckLists::checkItems(xCodeList1, q.codes1);
    (q.selected2 ? SelectedCode2 : AnyCode2)->setChecked(true);
    CheckLists::checkItems(xCodeList2, q.codes2);
    (q.canOverlap ? CanOverlap : MustFollow)->setChecked(true);
    Maximum->setChecked(q.maximum);
    NbSeparators->setValue(q.n);
    SeparatorType->setCurrentIndex(q.unit);
    RefreshButtons();
}

// A search needs a document variable, a code on each side set to Selected, and an open case table.
// It runs at each tick or option change, so it reads the controls afresh.
void TCodeSequenceForm::RefreshButtons() {
    const SequenceQuery q = Query();
    // The grey text only marks a list as not counting under Any; the list stays enabled and can
    // still be ticked.
    for (auto [list, any] : {std::pair{xCodeList1, AnyCode1}, {xCodeList2, AnyCode2}}) {
        QPalette pal = list->palette();
        pal.setColor(QPalette::Text, any->isChecked() ? QColor(Qt::lightGray) : QColor(Qt::black));
        list->setPalette(pal);
    }
    // A side set to Any passes whatever its ticks. A side set to Selected needs a check-list text
    // of at least four characters, the same measure as for the document variables below.
    const auto sideOk = [](bool selected, const QStringList& codes) {
        return !selected || CodeRetrievalFrm::CheckListText(codes).size() >= 4;
    };
    const bool search = CodeRetrievalFrm::CheckListText(q.docVars).size() >= 4 && sideOk(q.selected1, q.codes1) &&
                        sideOk(q.selected2, q.codes2);
    RunBtn->setEnabled(search && ActiveCaseTable());
    // Uses the button's own state, so the query buttons follow the same conditions as the search.
    frame_->refreshQueryButtons(RunBtn->isEnabled());
}

void TCodeSequenceForm::UpdateButtons() {
    // The list counts as filled when the third cell of its first row has text; the blank row left
    // by an empty run or a new project fails this.
    const bool list = ListGrid->rowCount() > 0 && ListGrid->item(0, 2) && !ListGrid->item(0, 2)->text().isEmpty();
    ListPrintBtn->setEnabled(list);
    ListSaveBtn->setEnabled(list);
    ListReportBtn->setEnabled(list);
    const bool hits = hits_->NbHits() > 0;
    for (QWidget* w : std::initializer_list<QWidget*>{HitsPrintBtn, HitsSaveBtn, HitsReportBtn}) w->setEnabled(hits);
    // The row must lie below the heading and have text for the first segment, which rules out the
    // blank row shown for a pair without hits.
    const bool current = hits && hits_->CurrentRow() > 0 &&
                         !hits_->rows().value(hits_->CurrentRow()).value(1).isEmpty();
    CodeBtn->setEnabled(current && !CodeList2->currentText().isEmpty() && main_.canCode());
    // Coding all hits has the same conditions as coding one, a current hit included, so this line
    // has to come after the one above.
    CodeAllBtn->setEnabled(CodeBtn->isEnabled());
    DelBtn->setEnabled(current);
    QuoteBtn->setEnabled(current);
}

// Runs the pass and fills the list, the chooser and the matrix from its tables, in that order. The
// hits page is left with a heading only until a pair is chosen.
void TCodeSequenceForm::RunBtnClick() {
    // busy_ keeps a second run from starting on the same tables_ if events are handled while the
    // pass reports its progress.
    if (busy_ || !RunBtn->isEnabled()) return;
    // Edits in the open document are stored first, so that the pass reads the text and codings as
    // the user sees them.
    main_.casesPane().SaveModifications();
    std::unique_ptr<CodeRetrievalFrm::RetrievalSource> source = NewTableRetrievalSource(main_);
    // There is no source without an open table. Leaving before busy_ is set keeps the window ready
    // for the next try.
    if (!source) return;
    busy_ = true;
    const SequenceQuery q = Query();
    // The reports, the quotes and the coding of all hits describe or use this query, not the
    // controls as they may stand later.
    lastQuery_ = q;
    ListGrid->horizontalHeaderItem(11)->setText(QStringLiteral("Expected"));
    const codebook::Codebook& cb = main_.coding().codebook();
    PassOptions options;
    options.knownCodes = cb.Tree().CodeNames();
    options.virtualGroups = cb.VirtualMergeList;
    options.hiddenCodes = cb.InvisibleList;
    options.keepLog = main_.casesPane().keepLog;
    // Called during the pass with the percentage done; it returns false once a stop has been
    // requested.
    options.progress = [](int percent) {
        KMisc::SetGaugeDlg(QStringLiteral("Searching..."), percent, true);
        return !KMisc::StopRequested;
    };
    // The matrix axes: the ticked codes of a side, or the whole codebook for Any. Three codes
    // selected first and Any second, with 40 codes in the book, make a matrix of 3 rows by 40
    // columns.
    rowCodes_ = q.selected1 ? q.codes1 : options.knownCodes;
    colCodes_ = q.selected2 ? q.codes2 : options.knownCodes;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // A failed pass shows its message and then falls through to the lines below, so the gauge and
    // cursor are put back and busy_ is cleared in that case too.
    try {
        RunSearch(q, *source, options, tables_);
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    KMisc::SetGaugeDlg(QString(), 0, false);
    QApplication::restoreOverrideCursor();
    // The pass has read through the case table, so the pane is loaded again from the current
    // record.
    main_.casesPane().ReadRecord();

    // The list and the chooser, in pair order.
    SeqList->clear();
    const ListFormat f{main_.precision(), kv::rt::SystemFormatSettings().DecimalSeparator};
    // With no pairs one row remains, and its blank cells let UpdateButtons see that the list is
    // empty. When there are pairs, setItem replaces these cells and deletes the old ones.
    ListGrid->setRowCount(std::max<qsizetype>(1, tables_.pairs.size()));
    for (int c = 0; c < 12; ++c) ListGrid->setItem(0, c, new QTableWidgetItem());
    for (int i = 0; i < tables_.pairs.size(); ++i) {
        // A pair key is the two codes joined by a tab: "ANGER", tab, "FEAR" gives a = ANGER from
        // before the first tab and b = FEAR from the rest.
        const QString a = tables_.pairs[i].section(u'\t', 0, 0), b = tables_.pairs[i].section(u'\t', 1);
        const QStringList row = ListRow(a, b, ComputePair(tables_, a, b), f);
        for (int c = 0; c < 12; ++c) {
            auto* item = new QTableWidgetItem(row[c]);
            item->setTextAlignment(Qt::AlignCenter);
            ListGrid->setItem(i, c, item);
        }
        // The item text is the link between the pages: Searchhits1Click looks a pair up by it and
        // SeqListChange splits it back into two codes.
        SeqList->addItem(PairItem(a, b));
    }
    ListGrid->resizeColumnToContents(0);
    ListGrid->resizeColumnToContents(1);
    const bool found = !tables_.pairs.isEmpty();
    for (int p : {MatrixPage, ListPage, HitsPage}) Notebook->setTabEnabled(p, found);
    // Hits still listed belong to a pair of the previous search.
    hits_->SetRows({{QStringLiteral("Case"), QString(), QString(), QString()}});
    setWindowTitle(QStringLiteral("Code Sequences Finder"));
    busy_ = false;
    // Comes after the list is filled, because the cell summary that this call refreshes is read
    // from ListGrid.
    MatrixTypeChange();
    if (found) Notebook->setCurrentIndex(MatrixPage);
    UpdateButtons();
}

// Rebuilds the matrix for the chosen statistic from tables_, without a new search, and then renews
// widths, colours and the summary of the current cell.
void TCodeSequenceForm::MatrixTypeChange() {
    FMatrix->clear();
    FMatrix->setRowCount(0);
    FMatrix->setColumnCount(0);
    // Before a first search, or after ProjectOpened, there is nothing to compute and the matrix
    // stays without rows and columns.
    if (tables_.freq.isEmpty()) return;
    if (MatrixType->currentIndex() < 0) MatrixType->setCurrentIndex(ZValue);
    const int kind = MatrixType->currentIndex();
    const ListFormat f{main_.precision(), kv::rt::SystemFormatSettings().DecimalSeparator};
    // Painting is held back while the cells are set, which matters with a full codebook on both
    // axes: 200 codes make 40000 cells.
    FMatrix->setUpdatesEnabled(false);
    FMatrix->setRowCount(int(rowCodes_.size()));
    FMatrix->setColumnCount(int(colCodes_.size()));
    FMatrix->setVerticalHeaderLabels(rowCodes_);
    QStringList headers;
    // The leading space is for display; code names are looked up in colCodes_ and not in the
    // headings.
    for (const QString& c : colCodes_) headers << u' ' + c;
    FMatrix->setHorizontalHeaderLabels(headers);
    for (int r = 0; r < rowCodes_.size(); ++r) {
        for (int c = 0; c < colCodes_.size(); ++c) {
            auto* item = new QTableWidgetItem();
            item->setTextAlignment(Qt::AlignCenter);
            const QString& a = rowCodes_[r];
            const QString& b = colCodes_[c];
            // A code that never occurs gives no statistic, so its cells stay blank.
            // FMatrixSelectCell keeps the search button off for a blank cell.
            if (tables_.frequency(a) > 0 && tables_.frequency(b) > 0)
                item->setText(MatrixCell(kind, ComputePair(tables_, a, b), f));
            FMatrix->setItem(r, c, item);
        }
    }
    FMatrix->setUpdatesEnabled(true);
    refreshView();
    // The grid need not report a new current cell after a refill, so the summary and the search
    // button are brought up to date directly.
    FMatrixSelectCell(FMatrix->currentRow(), FMatrix->currentColumn());
}

// Reads the cell texts back to find the largest value for the colour scale, then applies the view
// mode and column widths. It must run after the cells are filled.
void TCodeSequenceForm::refreshView() {
    const int kind = MatrixType->currentIndex();
    QVector<QStringList> cells;
    for (int r = 0; r < FMatrix->rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < FMatrix->columnCount(); ++c) row << (FMatrix->item(r, c) ? FMatrix->item(r, c)->text() : QString());
        cells << row;
    }
    // The values are parsed from the displayed text, so the separator must be the one that
    // MatrixTypeChange formatted them with.
    maxV_ = FindMax(cells, kind, kv::rt::SystemFormatSettings().DecimalSeparator);
    maxHeat_ = MaxHeat(ElTrackbar1->value(), maxV_);
    const bool colours = ViewMode->currentIndex() != 1;
    ElTrackbar1->setVisible(colours);
    FMatrix->setShowGrid(!colours);
    FMatrix->resizeColumnsToContents();
    // Each column gets 4 pixels beyond its contents, within 40 to 600: contents of 20 give 40, 100
    // give 104 and 700 give 600.
    for (int c = 0; c < FMatrix->columnCount(); ++c)
        FMatrix->setColumnWidth(c, std::min(600, std::max(40, FMatrix->columnWidth(c) + 4)));
    colourCells();
}

// Sets only the colours and leaves the cell texts in place in every mode, because refreshView and
// FMatrixSelectCell go on reading them.
void TCodeSequenceForm::colourCells() {
    const int kind = MatrixType->currentIndex();
    const bool colours = ViewMode->currentIndex() != 1;
    const bool numbers = ViewMode->currentIndex() != 2;
    const QChar sep = kv::rt::SystemFormatSettings().DecimalSeparator;
    for (int r = 0; r < FMatrix->rowCount(); ++r)
        for (int c = 0; c < FMatrix->columnCount(); ++c) {
            QTableWidgetItem* item = FMatrix->item(r, c);
            if (!item) continue;
            // An empty QVariant removes the colours of the previous mode or scale, so cells
            // skipped below go back to the grid's normal look.
            item->setData(Qt::BackgroundRole, QVariant());
            item->setData(Qt::ForegroundRole, QVariant());
            if (!colours) continue;
            // A cell without a number counts as 0, except for probabilities, where it is left
            // uncoloured and so isn't mistaken for a probability of 0.
            double v = 0;
            if (const auto n = CellNumber(item->text(), sep)) v = *n;
            else if (kind == Probability) continue;
            const std::optional<int> level = HeatLevel(v, kind, maxHeat_);
            if (!level) continue;
            item->setBackground(QColor(HeatBrush(*level, kind)));
            // The numbers flag goes to HeatFont because the text colour depends on whether the
            // figures are to be seen.
            item->setForeground(QColor(HeatFont(*level, kind, numbers)));
        }
}

// Finds a pair by the texts in the first two columns, so ListRow must put the two codes there
// unaltered. Gives -1 for a pair that isn't listed.
int TCodeSequenceForm::listRowOf(const QString& a, const QString& b) const {
    for (int r = 0; r < ListGrid->rowCount(); ++r)
        if (ListGrid->item(r, 0) && ListGrid->item(r, 0)->text() == a && ListGrid->item(r, 1) &&
            ListGrid->item(r, 1)->text() == b)
            return r;
    return -1;
}

// Shows the summary of a matrix cell and allows the hit search when the cell has a value. The
// figures come from the pair's list row instead of being computed again.
void TCodeSequenceForm::FMatrixSelectCell(int row, int column) {
    // Row and column are -1 when the grid has no current cell, as after it was emptied; the
    // summary is then cleared.
    const bool inside = row >= 0 && column >= 0 && row < rowCodes_.size() && column < colCodes_.size();
    const bool empty = !inside || !FMatrix->item(row, column) || FMatrix->item(row, column)->text().isEmpty();
    FindBtn->setEnabled(inside && !empty);
    if (!inside) {
        CellSummary->clear();
        return;
    }
    const QString a = rowCodes_[row], b = colCodes_[column];
    const int r = listRowOf(a, b);
    QStringList listRow;
    if (r >= 0)
        for (int c = 0; c < 12; ++c) listRow << (ListGrid->item(r, c) ? ListGrid->item(r, c)->text() : QString());
    // A pair without a list row is passed as a null pointer, so the summary has to do without its
    // figures.
    const QString summary = CodeSequence::CellSummary(a, b, r >= 0 ? &listRow : nullptr, empty);
    // The property keeps the summary with its plain line breaks; the label itself gets a copy with
    // <br> in their place.
    CellSummary->setProperty("summary", summary);
    CellSummary->setText(QString(summary).replace(QStringLiteral("\r\n"), QStringLiteral("<br>")));
}

// Reached from the button and from a double click. The double click also works on cells for which
// the button is off, so the bounds are tested again here.
void TCodeSequenceForm::Searchhits1Click() {
    const int row = FMatrix->currentRow(), column = FMatrix->currentColumn();
    if (row < 0 || column < 0 || row >= rowCodes_.size() || column >= colCodes_.size()) return;
    const int index = SeqList->findText(PairItem(rowCodes_[row], colCodes_[column]));
    // A pair that wasn't found by the search has no item in the chooser, and the window stays on
    // the matrix.
    if (index < 0) return;
    SeqList->setCurrentIndex(index);
    Notebook->setCurrentIndex(HitsPage);
    // Setting the index from code doesn't send activated, so the hits are loaded by this call.
    SeqListChange();
}

// Lists the hits of the chosen pair. The positions come from tables_, while the segment texts are
// cut from documents fetched from the open case table through the function given to PairHitRows.
void TCodeSequenceForm::SeqListChange() {
    QString a, b;
    if (!SplitPairItem(SeqList->currentText(), a, b)) return;
    TAdsTable* t = ActiveCaseTable();
    if (!t) return;
    // Must come before the table is moved to other records, so that edits are stored with the case
    // they were made in.
    main_.casesPane().SaveModifications();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QVector<QStringList> rows;
    try {
        rows = PairHitRows(tables_, a, b, [&](quint32 record, const QString& var) -> QByteArray {
            t->AdsGotoRecord(record);
            // If the table doesn't arrive at the record asked for, empty bytes are returned rather
            // than the text of another case.
            if (t->AdsGetRecordNum() != record) return {};
            TField* f = t->FindField(var);
            // A missing field gives a null pointer here, and a field that isn't a blob does too;
            // both end in empty bytes.
            auto* blob = dynamic_cast<TBlobField*>(f);
            return blob ? blob->AsBytes() : QByteArray();
        });
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    // The reading above leaves the table on another record, so the pane is loaded from it again.
    main_.casesPane().ReadRecord();
    HitList::Rows all = {{QStringLiteral("Case"), a, b, QString()}};
    for (const QStringList& r : rows) all.append(r);
    // With no hits a row of four empty cells follows the heading. UpdateButtons knows it by its
    // empty second cell.
    if (all.size() == 1) all.append(QStringList(4));
    // Classification results refer to the hits listed before and are dropped with them.
    frame_->classifyPanel().ClearGrid();
    hits_->SetRows(all);
    // Counts the hits alone, without the heading or the blank row: 7 hits make 8 rows and the
    // caption says 7.
    setWindowTitle(QStringLiteral("Code Sequences Finder: ") + QString::number(rows.size()) + QStringLiteral(" hits"));
    HitGrid->resizeColumnToContents(0);
    if (!rows.isEmpty()) hits_->SelectRow(1);
    QApplication::restoreOverrideCursor();
    UpdateButtons();
}

// Puts a logged run back into the controls and stops there; the focus goes to the search button so
// the user can start it. The lists are filled first, because SetQuery ticks items that must
// already exist.
void TCodeSequenceForm::LoadLogOptions() {
    FillLists();
    // The rules read the logged lines themselves.
    frame_->applyLoggedRun([this](const QStringList&) {
        // As with a saved query, settings that the log lines don't give keep their present value.
        SequenceQuery q = Query();
        QueryFromLogOptions(q);
        SetQuery(q);
    });
    Notebook->setCurrentIndex(SettingsPage);
    show();
    raise();
    RunBtn->setFocus();
}

void TCodeSequenceForm::CodeBtnClick() {
    frame_->codeCurrentHit(CodeList2->currentText());
    UpdateButtons();
}

void TCodeSequenceForm::CodeAllBtnClick() {
    // Takes the document variables of the search that produced the hits, as the ticks may have
    // changed since.
    frame_->codeAllHits(CodeList2->currentText(), lastQuery_.docVars, -1);
    UpdateButtons();
}

void TCodeSequenceForm::DelBtnClick() {
    hits_->DelBtnClick();
    UpdateButtons();
}

// Appends both segments of the current hit to the report pages, with the pair and the distance
// settings of the search as its comment.
void TCodeSequenceForm::QuoteBtnClick() {
    const int row = hits_->CurrentRow();
    TDM* dm = main_.dataModule();
    // Row 0 is the heading, and without an output table there is nowhere to write.
    if (row < 1 || !dm || !dm->OutTable) return;
    // value gives a copy that lives until the end of the method, so the cells hold even if showing
    // the hit changes the rows.
    const QStringList& cells = hits_->rows().value(row);
    const QStringList& header = hits_->rows().value(0);
    if (cells.value(1).isEmpty()) return;
    try {
        hits_->service->showHit(row);
        const QString pair = SeqList->currentText();
        QString comment = pair + QStringLiteral("\r\nMinimum distance: ") +
                          (lastQuery_.canOverlap ? QStringLiteral("Can overlap first code")
                                                 : QStringLiteral("Must follow first code"));
        if (lastQuery_.maximum)
            comment += QStringLiteral("\r\nMust be separated by no more than: ") + QString::number(lastQuery_.n) + u' ' +
                       SeparatorTypeTexts().value(lastQuery_.unit);
        // Each text stands under its code: [ANGER], the first segment, a blank line, [FEAR], the
        // second segment. The code names come from the heading row set by SeqListChange.
        const QString content = u'[' + header.value(1) + QStringLiteral("]\r\n") + cells.value(1) +
                                QStringLiteral("\r\n\r\n[") + header.value(2) + QStringLiteral("]\r\n") + cells.value(2);
        dm->AppendRTF(QStringLiteral("Sequence Retrieval - ") + pair + QStringLiteral("..."), comment, 7,
                      plainTextRtf(content));
    } catch (const std::exception& e) {
        // A quote that cannot be written leaves the hits as they are.
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
}

// A page other than the matrix or the list gives the hit grid.
QTableWidget* TCodeSequenceForm::gridOf(int page) const {
    return page == MatrixPage ? FMatrix : page == ListPage ? ListGrid : HitGrid;
}

void TCodeSequenceForm::PrintClick(int page) {
    // Indexed by page number; the empty first entry stands for the settings page, which has no
    // grid to print.
    const char* titles[] = {"", "Grid of sequences", "List of sequences", "Sequence segments"};
    main_.PrintTheGrid(QString::fromLatin1(titles[page]), gridOf(page));
}

void TCodeSequenceForm::SaveClick(int page) {
    const char* titles[] = {"", "Sequence matrix", "Sequence list", "Sequence segments"};
    main_.SaveTableToDisk(true, QString::fromLatin1(titles[page]), gridOf(page), false, true);
}

void TCodeSequenceForm::AppendClick(int page) {
    // Describes the query that was run, so the report matches the grid even after the controls
    // have been changed.
    const QString info = CSInfo(lastQuery_);
    if (page == MatrixPage)
        main_.AppendGridToReport(QStringLiteral("Sequence matrix"),
                                 QStringLiteral("Show: ") + MatrixType->currentText() + QStringLiteral("\r\n") + info,
                                 FMatrix);
    else if (page == ListPage)
        main_.AppendGridToReport(QStringLiteral("Sequence list"), info, ListGrid);
    else
        main_.AppendGridToReport(QStringLiteral("Sequence segments"),
                                 QStringLiteral("Sequence: ") + SeqList->currentText() + QStringLiteral("\r\n") + info,
                                 HitGrid);
}

TClassifyDlg& TCodeSequenceForm::classifyPanel() {
    return frame_->classifyPanel();
}
