/*
 * Finds paragraphs, sentences or documents that resemble an example, and lets the user grade the
 * suggestions and search again from those grades. Controls on the first page are gathered into a
 * QbeOptions value, the search object fills its hits and grades, and these are drawn on the second
 * page; rows graded relevant are copied to the third page for coding, reports and export. Hits and
 * grades are parallel lists whose index is also the row of the suggestion table. After a run
 * everything works from lastRun_, not from the controls, so later edits on the first page cannot
 * disagree with the results shown. The flag filling_ is raised while code changes the controls, so
 * that handlers do not take those changes for user choices.
 */
#include "forms/retrieval/QueryByExampleFrm.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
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
#include "core/KMiscFolders.h"
#include "core/KMiscOptions.h"
#include "core/KMiscText.h"
#include "document/CodingMargin.h"
#include "forms/core/CheckLists.h"
#include "forms/document/DocumentCoding.h"
#include "forms/document/DragDropFrm.h"
#include "forms/mainwindow/GridExport.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/retrieval/ClusteredRetrievalFrm.h"
#include "forms/retrieval/HitListFrm.h"
#include "forms/services/WindowServices.h"
#include "forms/retrieval/TextRetrievalFrm.h"
#include "forms/retrieval/RetrievalFrame.h"
#include "forms/textmining/ClassifyFrm.h"
#include "forms/textmining/StopWordsFrm.h"
#include "forms/richtext/WPRichText.h"
#include "mainwindow/GridIOUnit.h"
#include "mainwindow/ProjectFiles.h"
#include "platform/dbf/AdsTable.h"
#include "platform/richtext/RichText.h"
#include "retrieval/coding/CodingRetrieval.h"
#include "textmining/StopWordsFrm.h"

using namespace QueryByExampleFrm;
using CheckLists::checkedItems;
using CheckLists::checkItems;
using CheckLists::checkList;
using CheckLists::fillCheckList;
using CheckLists::tool;

namespace {

// These two texts fill positions 0 and 1 of the stop list box, and the rest of the code tells them
// apart by position, not by text. Anything put before them would break StopListNamesChange and the
// enabling of the Edit button.
const QString kNoStopList = QStringLiteral("<none>");
const QString kCustomStopList = QStringLiteral("<Custom List>");
const QString kTitle = QStringLiteral("Query by Example");
const QString kCaptionStart = QStringLiteral("Query by example - ");

// Gives the mark shown in column 0 of the suggestions: a check for relevant, a cross for
// irrelevant, and a question mark for any other value, which covers undefined rows.
QString gradeText(int grade) {
    switch (grade) {
    case GradeRelevant:
        return QStringLiteral("\u2714");
    case GradeIrrelevant:
        return QStringLiteral("\u2718");
    default:
        return QStringLiteral("?");
    }
}

}  // namespace

// The order matters: the three pages come first because the retrieval frame takes HitGrid,
// DragBtn, ClassifyBtn and classifyHost_ from them, and the signals are connected last because
// they need both the widgets and hits_.
TQueryByExampleDlg::TQueryByExampleDlg(TMain& main, services::WindowServices& services)
    : QDialog(&main), main_(main), services_(services) {
    setObjectName(QStringLiteral("QueryByExampleDlg"));
    setWindowTitle(kTitle);
    setSizeGripEnabled(true);
    setMinimumSize(675, 460);
    resize(834, 550);
    OvcNotebook1 = new QTabWidget(this);
    OvcNotebook1->setObjectName(QStringLiteral("OvcNotebook1"));
    auto* page1 = new QWidget(OvcNotebook1);
    auto* page2 = new QWidget(OvcNotebook1);
    auto* page3 = new QWidget(OvcNotebook1);
    OvcNotebook1->addTab(page1, QStringLiteral("Search Criterion"));
    OvcNotebook1->addTab(page2, QStringLiteral("Search Results"));
    OvcNotebook1->addTab(page3, QStringLiteral("Selected Hits"));

    buildCriterionPage(page1);

    buildResultsPage(page2);

    buildHitsPage(page3);
    auto* top = new QVBoxLayout(this);
    top->addWidget(OvcNotebook1);

    frame_ = new TRetrievalFrame(*this, HitGrid, {QChar(), kTitle, kTitle, kTitle}, services_.grid, main_.queryDlg(), main_);
    hits_ = &frame_->makeHitList(HitList::Traits{kCaptionStart, 0, u'\t'});
    // The unit is read through a lambda each time it is needed, so the hit service follows the
    // latest run although it is built before any run exists.
    frame_->setHitService(std::unique_ptr<HitList::CodingService>(
        NewTextHitService(main_, *hits_, [this] { return lastRun_.unit; }, [] { return QString(); })));
    frame_->attachCoding([this] { return main_.canCode(); }, main_.coding());
    hits_->AttachMultilines(isMultilines);
    hits_->EnableCopyMenu();
    hits_->shortcutKeys = true;
    hits_->AddTableCommands(services_.ai, services_.companion, nullptr, DragBtn, false, true);
    otherTree_ = new codebook::CodeTreeModel(this);
    // The results and hits pages stay closed until a run has suggestions and a row has been graded
    // relevant.
    OvcNotebook1->setTabEnabled(1, false);
    OvcNotebook1->setTabEnabled(2, false);
    frame_->attachClassifyPanel(MainClassifyServices(main_, QStringLiteral("Query by example")), ClassifyBtn, classifyHost_,
                                [this] { return main_.casesPane().memo()->Memo().Text(); },
                                [this] {
        // The text column is looked up by its heading in row 0 of the hit list. Before hits are
        // filled in there is no such heading, and indexOf then gives -1.
        return TRetrievalFrame::ClassifyColumns{0, int(hits_->rows().value(0).indexOf(QStringLiteral("Text"))), 0};
                                });

    // The search keeps its index through these two callbacks. Without a data module loading
    // answers nullopt, the same as no stored index, and storing does nothing.
    search_.loadIndex = [this](int type) -> std::optional<QString> {
        TDM* dm = main_.dataModule();
        return dm ? dm->FindMiscData(type) : std::nullopt;
    };
    search_.storeIndex = [this](int type, const QString& content) {
        if (TDM* dm = main_.dataModule()) dm->StoreMiscData(type, content);
    };
    search_.indexing = [] { KMisc::SetGaugeDlg(QStringLiteral("Indexing"), 0, false); };
    // The return value tells the search whether to go on: false once the user has asked to stop.
    search_.progress = [](int percent) {
        KMisc::SetGaugeDlg(QString(), percent, true);
        return !KMisc::StopRequested;
    };

    connectSignals();
}

// Creates the controls with their starting values and lays them out. No signal is connected yet,
// so setting these values runs none of the handlers.
void TQueryByExampleDlg::buildCriterionPage(QWidget* page1) {
    SearchUnit = CheckLists::combo(QStringLiteral("SearchUnit"), UnitTexts(), page1);
    SearchUnit->setCurrentIndex(UnitParagraphs);
    MemoList = checkList(QStringLiteral("MemoList"), page1);
    SampleBtn = new QRadioButton(QStringLiteral("Sample text"), page1);
    SampleBtn->setObjectName(QStringLiteral("SampleBtn"));
    SampleBtn->setChecked(true);
    CodedBtn = new QRadioButton(QStringLiteral("Coded segments"), page1);
    CodedBtn->setObjectName(QStringLiteral("CodedBtn"));
    OtherBtn = new QRadioButton(QStringLiteral("Other project:"), page1);
    OtherBtn->setObjectName(QStringLiteral("OtherBtn"));
    OtherProjectName = new QLineEdit(page1);
    OtherProjectName->setObjectName(QStringLiteral("OtherProjectName"));
    OtherProjectName->setReadOnly(true);
    OpenBtn = tool(QStringLiteral("OpenBtn"), QStringLiteral("..."), QStringLiteral("Choose another project"), page1);
    // The group makes the three sources exclusive: checking one unchecks the one before it, and
    // both then send toggled, which is why the handlers look at the new state.
    auto* sourceGroup = new QButtonGroup(this);
    sourceGroup->addButton(SampleBtn);
    sourceGroup->addButton(CodedBtn);
    sourceGroup->addButton(OtherBtn);
    SampleText = new QPlainTextEdit(page1);
    SampleText->setObjectName(QStringLiteral("SampleText"));
    ExamplesList = checkList(QStringLiteral("ExamplesList"), page1);
    NonExamplesList = checkList(QStringLiteral("NonExamplesList"), page1);
    VarList = checkList(QStringLiteral("VarList"), page1);
    MinCriteria = new QDoubleSpinBox(page1);
    MinCriteria->setObjectName(QStringLiteral("MinCriteria"));
    MinCriteria->setDecimals(3);
    MinCriteria->setRange(0, 0.1);  // a value outside is replaced by the nearer bound
    MinCriteria->setSingleStep(0.001);
    MinCriteria->setValue(0.001);
    StopListNames = CheckLists::combo(QStringLiteral("StopListNames"), {}, page1);
    EditBtn = tool(QStringLiteral("EditBtn"), QStringLiteral("Edit"), QStringLiteral("Edit custom stop word list"), page1);
    MaxSuggestions = new QSpinBox(page1);
    MaxSuggestions->setObjectName(QStringLiteral("MaxSuggestions"));
    // Qt clamps what is set here, so a logged value of 5 becomes 10 and one of 20000 becomes
    // 10000.
    MaxSuggestions->setRange(10, 10000);
    MaxSuggestions->setSingleStep(50);
    MaxSuggestions->setValue(200);
    FuzzyBox = new QCheckBox(QStringLiteral("Fuzzy string matching"), page1);
    FuzzyBox->setObjectName(QStringLiteral("FuzzyBox"));
    UntaggedBox = new QCheckBox(QStringLiteral("Do not retrieve already tagged segments"), page1);
    UntaggedBox->setObjectName(QStringLiteral("UntaggedBox"));
    RunBtn = new QPushButton(QStringLiteral("Search"), page1);
    RunBtn->setObjectName(QStringLiteral("RunBtn"));
    RunBtn->setToolTip(QStringLiteral("Perform search"));
    // In a dialog a push button is an auto default button unless told otherwise, and Enter in a
    // line edit would then start a search.
    RunBtn->setAutoDefault(false);

    auto* g = new QGridLayout(page1);
    g->addWidget(new QLabel(QStringLiteral("Unit:"), page1), 0, 0);
    g->addWidget(SearchUnit, 0, 1);
    g->addWidget(new QLabel(QStringLiteral("In:"), page1), 1, 0);
    g->addWidget(MemoList, 1, 1);
    auto* source = new QGroupBox(QStringLiteral("Starting Example:"), page1);
    auto* sg = new QGridLayout(source);
    sg->addWidget(SampleBtn, 0, 0);
    auto* sources = new QHBoxLayout;
    sources->addWidget(CodedBtn);
    sources->addWidget(OtherBtn);
    sources->addWidget(OtherProjectName, 1);
    sources->addWidget(OpenBtn);
    sg->addLayout(sources, 0, 1);
    // The sample text and the two code lists sit in different rows of the same grid.
    // RefreshButtons shows one or the other according to the chosen source.
    sg->addWidget(SampleText, 1, 0, 1, 2);
    sg->addWidget(new QLabel(QStringLiteral("Examples:"), source), 2, 0);
    sg->addWidget(new QLabel(QStringLiteral("Non examples:"), source), 2, 1);
    sg->addWidget(ExamplesList, 3, 0);
    sg->addWidget(NonExamplesList, 3, 1);
    g->addWidget(source, 2, 0, 1, 2);
    auto* options = new QGroupBox(page1);
    auto* og = new QGridLayout(options);
    og->addWidget(new QLabel(QStringLiteral("Add variables:"), options), 0, 0);
    og->addWidget(VarList, 1, 0, 1, 3);
    og->addWidget(new QLabel(QStringLiteral("Minimum criteria:"), options), 2, 0);
    og->addWidget(MinCriteria, 2, 1);
    og->addWidget(new QLabel(QStringLiteral("Stop words:"), options), 3, 0);
    og->addWidget(StopListNames, 3, 1);
    og->addWidget(EditBtn, 3, 2);
    og->addWidget(new QLabel(QStringLiteral("Maximum suggestions:"), options), 4, 0);
    og->addWidget(MaxSuggestions, 4, 1);
    og->addWidget(FuzzyBox, 5, 0, 1, 3);
    og->addWidget(UntaggedBox, 6, 0, 1, 3);
    g->addWidget(options, 0, 2, 3, 1);
    auto* run = new QHBoxLayout;
    run->addStretch();
    run->addWidget(RunBtn);
    g->addLayout(run, 3, 0, 1, 3);
}

// Builds the suggestion table and its tools. The table cannot be edited and selects whole rows,
// which the grade menu depends on, since it asks for the selected rows.
void TQueryByExampleDlg::buildResultsPage(QWidget* page2) {
    SGrid = new QTableWidget(page2);
    SGrid->setObjectName(QStringLiteral("SGrid"));
    SGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    SGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    SGrid->verticalHeader()->hide();
    RunAgainBtn = new QPushButton(QStringLiteral("Search again"), page2);
    RunAgainBtn->setObjectName(QStringLiteral("RunAgainBtn"));
    // Enter in the find field must move to the next match, not press this button.
    RunAgainBtn->setAutoDefault(false);
    isMultilines1 = tool(QStringLiteral("isMultilines1"), QStringLiteral("Multilines"), QStringLiteral("Multilines"), page2);
    isMultilines1->setCheckable(true);
    SearchTable = tool(QStringLiteral("SearchTable"), QStringLiteral("Search"), QStringLiteral("Search table"), page2);
    SearchTable->setCheckable(true);
    SearchEdit = new QLineEdit(page2);
    SearchEdit->setObjectName(QStringLiteral("SearchEdit"));
    SearchEdit->setPlaceholderText(QStringLiteral("Find"));
    SearchEdit->hide();
    SGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    // Starts in the single line state, in agreement with the unchecked Multilines button;
    // fitSuggestionRows changes both together.
    SGrid->setWordWrap(false);
    auto* v2 = new QVBoxLayout(page2);
    auto* head = new QHBoxLayout;
    head->addWidget(new QLabel(
        QStringLiteral(" Select relevant and irrelevant items by clicking on the question marks on the left of each row."),
        page2));
    head->addStretch();
    head->addWidget(isMultilines1);
    head->addWidget(SearchTable);
    v2->addLayout(head);
    v2->addWidget(SGrid);
    v2->addWidget(SearchEdit);
    auto* again = new QHBoxLayout;
    again->addStretch();
    again->addWidget(RunAgainBtn);
    v2->addLayout(again);
}

// Builds the page for the relevant rows. The hit list, the coding table and the classify panel are
// attached to these widgets afterwards by the constructor.
void TQueryByExampleDlg::buildHitsPage(QWidget* page3) {
    HitGrid = new QTableWidget(page3);
    HitGrid->setObjectName(QStringLiteral("HitGrid"));
    CodeList2 = new QComboBox(page3);
    CodeList2->setObjectName(QStringLiteral("CodeList2"));
    CodeBtn = tool(QStringLiteral("CodeBtn"), QStringLiteral("Code"), QStringLiteral("Code selected hit"), page3);
    CodeAllBtn = tool(QStringLiteral("CodeAllBtn"), QStringLiteral("Code all"), QStringLiteral("Code all hits"), page3);
    DelBtn = tool(QStringLiteral("DelBtn"), QStringLiteral("Delete"), QStringLiteral("Delete hit from the list"), page3);
    ReportBtn = tool(QStringLiteral("ReportBtn"), QStringLiteral("Report"), QStringLiteral("Append table to report"), page3);
    SaveBtn = tool(QStringLiteral("SaveBtn"), QStringLiteral("Save"), QStringLiteral("Save retrieved text to disk"), page3);
    PrintBtn = tool(QStringLiteral("PrintBtn"), QStringLiteral("Print"), QStringLiteral("Print retrieved text"), page3);
    isMultilines = tool(QStringLiteral("isMultilines"), QStringLiteral("Multilines"), QStringLiteral("Multilines"), page3);
    DragBtn = tool(QStringLiteral("DragBtn"), QStringLiteral("Coding Table"),
                   QStringLiteral("Display Results using the Coding Table"), page3);
    QuoteBtn = tool(QStringLiteral("QuoteBtn"), QStringLiteral("Quote"),
                    QStringLiteral("Append selected text as a quote to the Pagehold"), page3);
    NewCodeBtn = tool(QStringLiteral("NewCodeBtn"), QStringLiteral("New"), QStringLiteral("Define new code"), page3);
    ClassifyBtn = tool(QStringLiteral("ClassifyBtn"), QStringLiteral("Classify"),
                       QStringLiteral("Classify the hits with a classification model"), page3);
    ClassifyBtn->setCheckable(true);
    classifyHost_ = new QWidget(page3);
    classifyHost_->setObjectName(QStringLiteral("ClassifyHost"));
    // The panel's place is hidden at first, so the hit table has the full height; when shown, the
    // two share it 3 to 2.
    classifyHost_->hide();
    auto* v3 = new QVBoxLayout(page3);
    auto* bar = new QHBoxLayout;
    for (QToolButton* b : {isMultilines, SaveBtn, PrintBtn, ReportBtn, DelBtn, DragBtn, ClassifyBtn}) bar->addWidget(b);
    bar->addStretch();
    bar->addWidget(new QLabel(QStringLiteral("CODE:"), page3));
    bar->addWidget(CodeList2);
    bar->addWidget(CodeBtn);
    bar->addWidget(CodeAllBtn);
    bar->addWidget(NewCodeBtn);
    bar->addWidget(QuoteBtn);
    v3->addLayout(bar);
    v3->addWidget(HitGrid, 3);
    v3->addWidget(classifyHost_, 2);
}


// Ties the controls to their handlers. Most changes on the first page lead to RefreshButtons, and
// changes to hits or to the chosen code lead to updateButtons.
void TQueryByExampleDlg::connectSignals() {
    connect(SearchUnit, &QComboBox::currentIndexChanged, this, &TQueryByExampleDlg::RefreshButtons);
    connect(MemoList, &QListWidget::itemChanged, this, &TQueryByExampleDlg::RefreshButtons);
    connect(SampleText, &QPlainTextEdit::textChanged, this, &TQueryByExampleDlg::RefreshButtons);
    // Toggled also arrives when the button goes off. The source is set just for the button going
    // on, but the refresh runs both times.
    connect(SampleBtn, &QRadioButton::toggled, this, [this](bool on) {
        if (on) shownSource_ = SourceSampleText;
        RefreshButtons();
    });
    connect(CodedBtn, &QRadioButton::toggled, this, [this](bool on) {
        // SetOptions checks this button with filling_ raised and sets the source and ticks itself,
        // so rebuilding the lists here would get in its way.
        if (!on || filling_) return;
        shownSource_ = SourceCodedSegments;
        fillExampleLists();
        RefreshButtons();
    });
    connect(OtherBtn, &QRadioButton::toggled, this, [this](bool on) {
        // Checking the button may open a file dialog, and a cancelled dialog moves the choice back
        // to Coded segments.
        if (on && !filling_) OtherOpClick();
    });
    connect(OpenBtn, &QToolButton::clicked, this, &TQueryByExampleDlg::OpenBtnClick);
    connect(isMultilines1, &QToolButton::toggled, this, &TQueryByExampleDlg::fitSuggestionRows);
    connect(SearchTable, &QToolButton::toggled, this, [this](bool down) {
        SearchEdit->setVisible(down);
        if (down) SearchEdit->setFocus();
    });
    connect(SearchEdit, &QLineEdit::returnPressed, this, &TQueryByExampleDlg::SearchNext);
    connect(SGrid, &QWidget::customContextMenuRequested, this, &TQueryByExampleDlg::showSuggestionsMenu);
    connect(DragBtn, &QToolButton::clicked, this, &TQueryByExampleDlg::DragBtnClick);
    connect(QuoteBtn, &QToolButton::clicked, this, &TQueryByExampleDlg::QuoteBtnClick);
    connect(NewCodeBtn, &QToolButton::clicked, this, &TQueryByExampleDlg::NewCodeBtnClick);
    for (QListWidget* l : {ExamplesList, NonExamplesList})
        connect(l, &QListWidget::itemChanged, this, &TQueryByExampleDlg::exampleListsChanged);
    // The activated signal comes from a choice by the user, not from code setting the index, so
    // refilling the box in FormActivate does not throw away the stored index.
    connect(StopListNames, &QComboBox::activated, this, [this] {
        // Another stop list makes other terms: both stored indexes go.
        if (TDM* dm = main_.dataModule()) dm->ClearWordIndex();
        search_.ForgetIndex();
        StopListNamesChange();
    });
    connect(EditBtn, &QToolButton::clicked, this, [this] {
        TStopwordsDlg dlg(this);
        dlg.Execute();
        StopListNamesChange();
    });
    connect(RunBtn, &QPushButton::clicked, this, &TQueryByExampleDlg::RunBtnClick);
    connect(RunAgainBtn, &QPushButton::clicked, this, &TQueryByExampleDlg::RunAgainBtnClick);
    connect(SGrid, &QTableWidget::cellClicked, this, [this](int row, int column) {
        // Column 0 holds the grade mark. A click elsewhere in the row just selects it.
        if (column == 0) GradeClick(row, QApplication::keyboardModifiers().testFlag(Qt::ShiftModifier));
    });
    connect(OvcNotebook1, &QTabWidget::currentChanged, this, [this](int page) {
        // The hits are rebuilt from the grades on each switch to this page, so a grade click need
        // not touch the hit list.
        if (page == 2) FillSelectedHits();
        if (page == 0) setWindowTitle(kCaptionStart + QStringLiteral("Search Criterion"));
        if (page == 1) setWindowTitle(kCaptionStart + QString::number(search_.hits.size()) + QStringLiteral(" suggestions"));
    });
    connect(CodeBtn, &QToolButton::clicked, this, &TQueryByExampleDlg::CodeBtnClick);
    connect(CodeAllBtn, &QToolButton::clicked, this, &TQueryByExampleDlg::CodeAllBtnClick);
    connect(DelBtn, &QToolButton::clicked, this, [this] {
        hits_->DelBtnClick();
        updateButtons();
    });
    connect(ReportBtn, &QToolButton::clicked, this, &TQueryByExampleDlg::ReportBtnClick);
    connect(SaveBtn, &QToolButton::clicked, this, &TQueryByExampleDlg::SaveBtnClick);
    connect(PrintBtn, &QToolButton::clicked, this, &TQueryByExampleDlg::PrintBtnClick);
    connect(CodeList2, &QComboBox::currentTextChanged, this, &TQueryByExampleDlg::updateButtons);
    connect(hits_, &THitList::hitsChanged, this, &TQueryByExampleDlg::updateButtons);
}

TQueryByExampleDlg::~TQueryByExampleDlg() = default;

QStringList TQueryByExampleDlg::allDocVars() const {
    QStringList docs, vars;
    DocumentAndCaseVariables(docs, vars);
    return docs;
}

// Brings the controls up to date with the project. A fresh call resets variables, stop lists,
// index and pages; otherwise the code lists alone are refilled and the rest of the user's choices
// stays.
void TQueryByExampleDlg::FormActivate(bool fresh) {
    const QStringList codes = main_.coding().codebook().Tree().CodeNames();
    // Filling the lists sends itemChanged for the items. With the flag up exampleListsChanged
    // ignores them and does not save half filled lists as the user's choice.
    filling_ = true;
    if (fresh) {
        QStringList docs, vars;
        DocumentAndCaseVariables(docs, vars);
        MemoList->clear();
        fillCheckList(MemoList, docs);
        const QString current = main_.casesPane().shownVariable();
        // Ticks the variable shown in the cases pane, or the first document variable when none is
        // shown. With documents NOTES and MEMO and nothing shown, NOTES is ticked.
        checkItems(MemoList, {current.isEmpty() && !docs.isEmpty() ? docs.first() : current});
        fillCheckList(VarList, vars);
        search_.ForgetIndex();
        OvcNotebook1->setCurrentIndex(0);
        OvcNotebook1->setTabEnabled(1, false);
        OvcNotebook1->setTabEnabled(2, false);
        const QSignalBlocker block(StopListNames);
        StopListNames->clear();
        StopListNames->addItems(QStringList{kNoStopList, kCustomStopList} + ClusteredRetrievalFrm::StopListFileNames());
        // The last stop list is found again by its text, as its position shifts when files come or
        // go. A list that is gone gives -1 and falls back to position 0, no stop list.
        const int at = StopListNames->findText(lastStopList_);
        StopListNames->setCurrentIndex(at >= 0 ? at : 0);
        // Setting the index from code sends no activated signal, so the words must be loaded by
        // hand. This also stores the list chosen by the fallback as the last one.
        StopListNamesChange();
        const bool multi = KMisc::GetProgramOption(QStringLiteral("OPTIONS"), QStringLiteral("Multilines"), false);
        isMultilines1->setChecked(multi);
        hits_->SetMultilines(multi);
    }
    // While another project is the source the lists hold that project's codes, and this project's
    // codes must not replace them.
    if (shownSource_ != SourceOtherProject) {
        fillCheckList(ExamplesList, codes);
        fillCheckList(NonExamplesList, codes);
    }
    const QString box = CodeList2->currentText();
    CodeList2->clear();
    CodeList2->addItems(codes);
    // Keeps the chosen code across the refill by name. With codes A, B, C and B chosen the index
    // is 1; if B has been deleted, indexOf gives -1 and the box is left without a choice, which
    // disables coding.
    CodeList2->setCurrentIndex(fresh ? -1 : int(codes.indexOf(box)));
    filling_ = false;
    RefreshButtons();
}

// Loads the words for the chosen position: 0 gives none, 1 the custom list, and above 1 the file
// with the shown name. A file that fails gives a message and the search goes on with what the list
// then holds.
void TQueryByExampleDlg::StopListNamesChange() {
    const int choice = StopListNames->currentIndex();
    // An empty box has index -1 and must not wipe the remembered name.
    if (choice >= 0) lastStopList_ = StopListNames->currentText();
    stopWords_.clear();
    if (choice == 1)
        stopWords_ = ClusteredRetrievalFrm::StopWordsOf(StopWordsFrm::CustomStopList);
    else if (choice > 1 && !ClusteredRetrievalFrm::LoadStopListWords(StopListNames->currentText(), stopWords_))
        KMisc::hvShowMessage(QStringLiteral("Problem loading file!"));
    // The search gets its own set, so a word listed twice counts once. It must be renewed whenever
    // stopWords_ changes.
    search_.stops = QSet<QString>(stopWords_.begin(), stopWords_.end());
    RefreshButtons();
}

// Takes a snapshot of the first page. RefreshButtons also calls it on nearly each change, so it
// must stay free of side effects.
QbeOptions TQueryByExampleDlg::Options() const {
    QbeOptions o;
    // A box without a choice has index -1, which becomes unit 0.
    o.unit = std::max(0, SearchUnit->currentIndex());
    o.docVars = checkedItems(MemoList);
    o.addedVars = checkedItems(VarList);
    // Coded segments is the fallback when neither of the other two buttons is checked.
    o.source = SampleBtn->isChecked() ? SourceSampleText : OtherBtn->isChecked() ? SourceOtherProject : SourceCodedSegments;
    o.otherProject = other_.chosen;
    o.sampleText = SampleText->toPlainText();
    o.exampleCodes = checkedItems(ExamplesList);
    o.nonExampleCodes = checkedItems(NonExamplesList);
    o.minimum = MinCriteria->value();
    o.maxSuggestions = MaxSuggestions->value();
    o.fuzzy = FuzzyBox->isChecked();
    o.untagged = UntaggedBox->isChecked();
    return o;
}

// Puts options back into the controls, as when a logged run is repeated. The lists must already be
// filled, because ticks can be set only on items that exist.
void TQueryByExampleDlg::SetOptions(const QbeOptions& o) {
    filling_ = true;
    // A unit outside the box's range, such as -1, leaves the present choice alone.
    if (o.unit >= 0 && o.unit < SearchUnit->count()) SearchUnit->setCurrentIndex(o.unit);
    checkItems(MemoList, o.docVars);
    checkItems(VarList, o.addedVars);
    (o.source == SourceSampleText ? SampleBtn : CodedBtn)->setChecked(true);
    // The handler of CodedBtn returns early while filling_ is up, so the source is set here. A run
    // on another project comes back as coded segments, since no project file is opened here.
    shownSource_ = o.source == SourceSampleText ? SourceSampleText : SourceCodedSegments;
    SampleText->setPlainText(o.sampleText);
    checkItems(ExamplesList, o.exampleCodes);
    checkItems(NonExamplesList, o.nonExampleCodes);
    MaxSuggestions->setValue(o.maxSuggestions);
    FuzzyBox->setChecked(o.fuzzy);
    UntaggedBox->setChecked(o.untagged);
    filling_ = false;
    RefreshButtons();
}

// Runs after a tick in either code list, removes conflicts and remembers the ticks. The example
// wins: with examples A, B and non-examples B, C, B is removed from the non-examples and C is
// left.
void TQueryByExampleDlg::exampleListsChanged() {
    if (filling_) return;
    // A code cannot be both an example and a non-example.
    const QStringList good = checkedItems(ExamplesList);
    QStringList bad = checkedItems(NonExamplesList);
    bool clash = false;
    for (const QString& code : good)
        if (bad.removeAll(code) > 0) clash = true;
    if (clash) {
        // Changing ticks sends itemChanged again; without the flag this method would call itself
        // in the middle of the correction.
        filling_ = true;
        checkItems(NonExamplesList, bad);
        filling_ = false;
        QApplication::beep();
    }
    // The choices of each project are kept apart.
    if (shownSource_ == SourceOtherProject) {
        otherGood_ = good;
        otherBad_ = bad;
    } else {
        thisGood_ = good;
        thisBad_ = bad;
    }
    RefreshButtons();
}

// Shows the controls that fit the source and decides whether a search may start. It is cheap and
// changes no options, so handlers can call it freely, even while filling_ is up.
void TQueryByExampleDlg::RefreshButtons() {
    const QbeOptions o = Options();
    const bool sample = o.source == SourceSampleText;
    SampleText->setVisible(sample);
    for (QListWidget* l : {ExamplesList, NonExamplesList}) l->setVisible(!sample);
    OtherProjectName->setEnabled(o.source == SourceOtherProject);
    OpenBtn->setVisible(o.source == SourceOtherProject);
    // The option to skip tagged segments is not offered when whole documents are retrieved.
    UntaggedBox->setEnabled(o.unit != UnitDocuments);
    EditBtn->setEnabled(StopListNames->currentIndex() == 1);
    // The texts are measured rather than the ticks counted: the ticked variables must give at
    // least 4 characters. The same limit holds for examples, so a sample of "  abc  " trims to 3
    // and is refused, while "abcd" is accepted.
    const bool docs = CodeRetrievalFrm::CheckListText(o.docVars).size() >= 4;
    const bool examples = sample ? o.sampleText.trimmed().size() > 3
                                 : CodeRetrievalFrm::CheckListText(o.exampleCodes).size() > 3 &&
                                       (o.source != SourceOtherProject || !other_.caseTable.isEmpty());
    // RunBtnClick relies on this state as its check of the input, so a new condition for starting
    // a search belongs here.
    RunBtn->setEnabled(docs && examples && ActiveCaseTable());
}

// Draws the hits in order, one row each, so that row and hit index are equal. Columns are grade,
// text, similarity, the added variables and a hidden locator; with two added variables there are 6
// columns, the variables in 3 and 4 and the locator in 5.
void TQueryByExampleDlg::fillSuggestions() {
    const QSignalBlocker block(SGrid);
    // The added columns must come from the options of the run, because each hit carries values for
    // those variables and not for what is ticked now.
    const QbeOptions& o = lastRun_;
    QStringList header{QString(), QStringLiteral("Text"), QStringLiteral("Similarity")};
    header << o.addedVars << QString();
    // Clearing removes items and headings but keeps the size of the table, so the column and row
    // counts are set anew below.
    SGrid->clear();
    SGrid->setColumnCount(int(header.size()));
    SGrid->setHorizontalHeaderLabels(header);
    SGrid->setRowCount(int(search_.hits.size()));
    for (int r = 0; r < int(search_.hits.size()); ++r) {
        const Hit& h = search_.hits[std::size_t(r)];
        auto put = [&](int c, const QString& text, Qt::Alignment align) {
            auto* item = new QTableWidgetItem(text);
            item->setTextAlignment(align | Qt::AlignVCenter);
            SGrid->setItem(r, c, item);
        };
        put(0, gradeText(search_.grades[std::size_t(r)]), Qt::AlignCenter);
        put(1, h.text, Qt::AlignLeft);
        // Scores are whole units of one ten-thousandth: 8734 is shown as 0.873.
        put(2, QString::number(h.score / 10000.0, 'f', 3), Qt::AlignCenter);
        for (int k = 0; k < h.added.size(); ++k) put(3 + k, h.added[k], Qt::AlignCenter);
        put(int(header.size()) - 1, h.Locator(u'\t'), Qt::AlignLeft);
    }
    SGrid->setColumnHidden(int(header.size()) - 1, true);
    SGrid->setColumnWidth(0, 35);
    // The stretch mode can be set only for a column that exists, so this follows setColumnCount.
    SGrid->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    // New rows have the default height, so in multiline mode they are fitted again after each
    // refill.
    if (isMultilines1->isChecked()) fitSuggestionRows();
}

// Sets buttons and tabs from three things: whether a row is graded relevant, what the hit list
// holds, and what the user may do. Anything that changes one of these must call it afterwards.
void TQueryByExampleDlg::updateButtons() {
    const bool anyRelevant = !search_.RelevantRows().empty();
    RunAgainBtn->setEnabled(anyRelevant);
    OvcNotebook1->setTabEnabled(2, anyRelevant);
    // Row 0 of the hit list is the heading, so a selected hit has a row above 0.
    const bool selected = hits_->CurrentRow() > 0 && hits_->NbHits() > 0;
    const bool canCode = main_.canCode() && CheckLists::UserHasRight(7);
    CodeBtn->setEnabled(selected && canCode && !CodeList2->currentText().isEmpty());
    CodeAllBtn->setEnabled(hits_->NbHits() > 0 && canCode && !CodeList2->currentText().isEmpty());
    DelBtn->setEnabled(selected);
    for (QToolButton* b : {ReportBtn, SaveBtn, PrintBtn}) b->setEnabled(hits_->NbHits() > 0);
    // The coding table takes paragraphs and sentences, not whole documents.
    DragBtn->setEnabled(hits_->NbHits() > 0 && canCode && lastRun_.unit != UnitDocuments);
    QuoteBtn->setEnabled(selected);
    const bool pages = main_.reportPagesOffered();
    QuoteBtn->setVisible(pages);
    // Coding controls vanish for a user who may not code, while a missing hit or code just
    // disables them.
    for (QWidget* w : std::initializer_list<QWidget*>{CodeBtn, CodeAllBtn, DragBtn, NewCodeBtn}) w->setVisible(canCode);
    NewCodeBtn->setEnabled(main_.canEditCodebook());
}

// Starts a first search from the present controls. The work runs from saving edits through the
// search to redrawing, and each way out after the wait cursor is set must restore the cursor and
// lower isRetrieving.
void TQueryByExampleDlg::RunBtnClick() {
    TAdsTable* t = ActiveCaseTable();
    if (!t || !RunBtn->isEnabled()) return;
    // Edits pending in the cases pane are saved first, so that the search reads the text the user
    // sees.
    main_.casesPane().SaveModifications();
    const QbeOptions o = Options();
    // From here on this copy describes the results: their columns, report heading, coding rules
    // and the next Search again.
    lastRun_ = o;
    if (main_.casesPane().keepLog) main_.casesPane().keepLog(QStringLiteral("AQE"), QRInfo(o), QString(), 6);
    // Both sources are made before the wait cursor and the retrieving flag are set, so the plain
    // returns here have nothing to undo.
    std::unique_ptr<TextRetrievalFrm::TextRetrievalSource> source = NewTableTextSource(main_);
    if (!source) return;
    std::unique_ptr<TextRetrievalFrm::TextRetrievalSource> whole = NewAllCasesTextSource(main_, true);
    if (!whole) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    hits_->isRetrieving = true;
    bool any = false;
    std::unique_ptr<OtherProject::CaseTableSource> other;
    QStringList otherVars;
    if (o.source == SourceOtherProject) {
        // The callback decides which codes of the other project this user may see. It passes a
        // list of one name through the access check, and the name is refused if the list comes
        // back empty.
        other = std::make_unique<OtherProject::CaseTableSource>(other_.caseTable, [this](const QString& name) {
            QStringList one{name};
            MainUnit::CheckCodeListAccess(one, KMisc::UserRights, main_.currentUser());
            return !one.isEmpty();
        });
        if (!other->open()) {
            // The flag and the cursor are put back before the message, or the box would show under
            // a wait cursor.
            hits_->isRetrieving = false;
            QApplication::restoreOverrideCursor();
            KMisc::hvShowMessage(other->error());
            return;
        }
        otherVars = other->documentVariables();
    }
    try {
        // Examples are read from the other project when there is one, otherwise from the same
        // source that is searched.
        any = search_.Run(o, *source, *whole, other ? static_cast<TextRetrievalFrm::TextRetrievalSource*>(other.get()) : source.get(),
                          allDocVars(), otherVars);
    } catch (const std::exception& e) {
        // Hits and grades are cleared together because their lengths must agree; fillSuggestions
        // reads a grade for each hit. The result stays false, so the results page is closed below.
        search_.hits.clear();
        search_.grades.clear();
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    KMisc::SetGaugeDlg(QString(), 0, false);
    hits_->isRetrieving = false;
    QApplication::restoreOverrideCursor();
    main_.casesPane().ReadRecord();
    fillSuggestions();
    // Leaves just an empty heading row, so hits of an earlier run cannot be coded or printed under
    // the new options.
    hits_->SetRows({{QString()}});
    OvcNotebook1->setTabEnabled(1, any);
    updateButtons();
    if (!any) {
        OvcNotebook1->setTabEnabled(2, false);
        KMisc::hvShowMessage(kNoHit);
        return;
    }
    // Switching the page also updates the title with the number of suggestions, so the hits must
    // be final by now.
    OvcNotebook1->setCurrentIndex(1);
    RunAgainBtn->setEnabled(false);
    updateButtons();
    // There is at least one row here. Making it current gives the find field a place to start
    // from.
    SGrid->setCurrentCell(0, 1);
}

// Searches again with the grades given so far. It uses the options of the last run, so changes
// made on the first page since then have no effect until a new search is started there.
void TQueryByExampleDlg::RunAgainBtnClick() {
    TAdsTable* t = ActiveCaseTable();
    if (!t) return;
    const QbeOptions o = lastRun_;
    std::unique_ptr<TextRetrievalFrm::TextRetrievalSource> source = NewTableTextSource(main_);
    if (!source) return;
    std::unique_ptr<TextRetrievalFrm::TextRetrievalSource> whole = NewAllCasesTextSource(main_, true);
    if (!whole) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    hits_->isRetrieving = true;
    bool any = false;
    try {
        // No source for another project is passed, unlike in the first run.
        any = search_.RunAgain(o, *source, *whole, allDocVars());
    } catch (const std::exception& e) {
        // Nothing is cleared on failure, unlike in the first run; the table is drawn from whatever
        // hits and grades the search object then holds.
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    KMisc::SetGaugeDlg(QString(), 0, false);
    hits_->isRetrieving = false;
    QApplication::restoreOverrideCursor();
    main_.casesPane().ReadRecord();
    fillSuggestions();
    updateButtons();
    if (!any) KMisc::hvShowMessage(kNoHit);
}

// Moves the clicked row to its next grade, then lets PropagateGrade carry that grade to other rows
// by their texts and the Shift key. The row must have its new grade before that call.
void TQueryByExampleDlg::GradeClick(int row, bool shift) {
    // The check is against the grades, not the table, since the row is used as an index into them.
    if (row < 0 || row >= int(search_.grades.size())) return;
    search_.grades[std::size_t(row)] = NextGrade(search_.grades[std::size_t(row)]);
    QStringList texts;
    for (const Hit& h : search_.hits) texts << h.text;
    PropagateGrade(search_.grades, texts, row, shift);
    // Propagation can change rows other than the clicked one, so each mark is rewritten. Changing
    // the item texts in place keeps the selection and the scroll position.
    for (int r = 0; r < SGrid->rowCount(); ++r)
        if (QTableWidgetItem* item = SGrid->item(r, 0)) item->setText(gradeText(search_.grades[std::size_t(r)]));
    updateButtons();
}

// Copies the relevant suggestions to the hit list. Row 0 is the heading; columns are locator, case
// number, case, variable and text, with the added variables from 5 on. Other methods use these
// positions as plain numbers, 3 for the variable and 4 for the text, so a new column must go after
// them.
void TQueryByExampleDlg::FillSelectedHits() {
    HitList::Rows rows;
    QStringList header{QString(), QStringLiteral("Case #"), QStringLiteral("Case"), QStringLiteral("Variable"),
                       QStringLiteral("Text")};
    header << lastRun_.addedVars;
    rows << header;
    for (const int r : search_.RelevantRows()) {
        const Hit& h = search_.hits[std::size_t(r)];
        // The locator the shared hit service reads: record, variable, paragraph[, offset, length].
        QString locator = QString::number(h.record) + u'\t' + h.variable + u'\t' + QString::number(h.paragraph);
        // A hit with an offset adds two fields: record 12, variable MEMO, paragraph 3, offset 40
        // and length 25 give 12, MEMO, 3, 40, 25 with tabs between. With a negative offset the
        // locator ends after the paragraph.
        if (h.offset >= 0) locator += u'\t' + QString::number(h.offset) + u'\t' + QString::number(h.length);
        QStringList row{locator, QString::number(h.record), h.caseDesc, h.variable, h.text};
        row << h.added;
        rows << row;
    }
    // The locator in column 0 is for the hit service and not for the reader.
    hits_->hiddenColumns = {0};
    // Results in the classify panel belong to the rows about to be replaced.
    frame_->classifyPanel().ClearGrid();
    hits_->SetRows(rows);
    // Row 1 is the first hit, as row 0 is the heading.
    if (hits_->NbHits() > 0) hits_->SelectRow(1);
    updateButtons();
}

// Restores a logged run. The fresh activation comes first because it fills the lists that are then
// ticked and gives defaults; values found in the log are laid over the current options.
void TQueryByExampleDlg::LoadLogOptions() {
    FormActivate(true);
    frame_->applyLoggedRun([this](const QStringList& options) {
        QbeOptions o = Options();
        OptionsFromLog(options, o);
        SetOptions(o);
    });
}

void TQueryByExampleDlg::CodeBtnClick() {
    frame_->codeCurrentHit(CodeList2->currentText());
    updateButtons();
}

// Codes all hits with the chosen code. When several variables were searched, 3 names the column
// that holds each hit's variable; with a single variable -1 is passed, as one name serves them
// all.
void TQueryByExampleDlg::CodeAllBtnClick() {
    frame_->codeAllHits(CodeList2->currentText(), lastRun_.docVars, lastRun_.docVars.size() > 1 ? 3 : -1);
    updateButtons();
}

void TQueryByExampleDlg::ReportBtnClick() {
    if (hits_->NbHits() == 0) return;
    // The description comes from the run that made the hits, not from the controls.
    frame_->appendTableToReport(QRInfo(lastRun_), false);
}

void TQueryByExampleDlg::SaveBtnClick() {
    if (hits_->NbHits() == 0) return;
    frame_->saveTable();
}

void TQueryByExampleDlg::PrintBtnClick() {
    if (hits_->NbHits() == 0) return;
    frame_->printTable();
}

// Refills both code lists for the current source and restores the ticks kept for it. Callers must
// set shownSource_ first, since it selects both the codes and the ticks.
void TQueryByExampleDlg::fillExampleLists() {
    // The blocker below covers the filling of each list but not the ticking after it. Without the
    // flag the first restored tick would be stored as the whole choice and the other ticks would
    // be lost.
    filling_ = true;
    const bool otherProject = shownSource_ == SourceOtherProject;
    const QStringList codes =
        otherProject ? otherTree_->CodeNames() : main_.coding().codebook().Tree().CodeNames();
    for (QListWidget* l : {ExamplesList, NonExamplesList}) {
        const QSignalBlocker block(l);
        l->clear();
        fillCheckList(l, codes);
    }
    checkItems(ExamplesList, otherProject ? otherGood_ : thisGood_);
    checkItems(NonExamplesList, otherProject ? otherBad_ : thisBad_);
    filling_ = false;
}

// Runs when Other project gets checked. It reuses a project already chosen if its file still
// exists, otherwise asks for one, and goes back to Coded segments when none is opened.
void TQueryByExampleDlg::OtherOpClick() {
    // A cancelled dialog leaves its time in cancel_. If the button is checked again right after
    // that, the dialog is not opened a second time.
    if (cancel_.justCancelled(QDateTime::currentMSecsSinceEpoch())) {
        // This sends toggled, and the handler of CodedBtn brings back this project's codes and
        // ticks.
        CodedBtn->setChecked(true);
        return;
    }
    if (!other_.optionsFile.isEmpty() && QFileInfo::exists(other_.optionsFile)) {
        try {
            // The codes are read again even for a known project, so the lists reflect the file as
            // it is now.
            main_.coding().codebook().LoadCodeFile(other_.optionsFile, *otherTree_, false);
        } catch (const std::exception& e) {
            KMisc::hvShowMessage(QString::fromUtf8(e.what()));
        }
        shownSource_ = SourceOtherProject;
        fillExampleLists();
        RefreshButtons();
        return;
    }
    if (!OpenOtherProject()) {
        cancel_.cancelled(QDateTime::currentMSecsSinceEpoch());
        CodedBtn->setChecked(true);
    }
}

void TQueryByExampleDlg::OpenBtnClick() {
    if (cancel_.justCancelled(QDateTime::currentMSecsSinceEpoch())) return;
    if (!OtherBtn->isChecked()) {
        // Checking the button runs OtherOpClick, which asks for the file if needed. Going on from
        // here would open a second dialog.
        OtherBtn->setChecked(true);
        return;
    }
    OpenOtherProject();
}

// Asks for a project and loads its codes. False means cancelled or failed, and other_, the shown
// name and the remembered ticks are then still those of the earlier project, because they are
// replaced only after the codes have loaded.
bool TQueryByExampleDlg::OpenOtherProject() {
    const QString chosen =
        chooseProjectFile ? chooseProjectFile()
                          : QFileDialog::getOpenFileName(this, QStringLiteral("Other project"), KMisc::Datapath,
                                                         QStringLiteral("Korvadel projects (*.lpj *.hpj *.hprj)"));
    if (chosen.isEmpty()) return false;
    OtherProject::Files files;
    if (!OtherProject::Open(chosen, files)) return false;
    try {
        main_.coding().codebook().LoadCodeFile(files.optionsFile, *otherTree_, false);
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
        return false;
    }
    other_ = files;
    OtherProjectName->setText(chosen);
    // The old ticks name codes of the earlier project and would tick codes here that happen to
    // share a name.
    otherGood_.clear();
    otherBad_.clear();
    {
        // A toggled signal would call OtherOpClick and load the same codes again. The other radio
        // buttons still go off, as the group does not depend on this button's signals.
        const QSignalBlocker quiet(OtherBtn);
        OtherBtn->setChecked(true);
    }
    shownSource_ = SourceOtherProject;
    fillExampleLists();
    RefreshButtons();
    raise();
    return true;
}

// Qt calls this for accepting, rejecting and closing alike, so the cleanup sits here. A project
// that was not opened from a package has no extracted files and stays chosen for the next time.
void TQueryByExampleDlg::done(int result) {
    // The other project's extracted files go with the window.
    if (other_.package) {
        MainUnit::DeleteKDPTemp();
        // The paths now point to deleted files; with the record emptied, the next choice of Other
        // project asks for a file.
        other_ = {};
        OtherProjectName->clear();
        // The source must leave the closed project. The handler of CodedBtn then refills the lists
        // with this project's codes.
        if (OtherBtn->isChecked()) CodedBtn->setChecked(true);
    }
    QDialog::done(result);
}

// Builds and shows the menu for grading or copying the selected suggestions.
void TQueryByExampleDlg::showSuggestionsMenu(const QPoint& at) {
    const int row = SGrid->rowAt(at.y());
    // A click on an unselected row selects it, while a click inside a selection keeps all its
    // rows. Below the last row rowAt gives -1 and the selection is left alone.
    if (row >= 0 && !SGrid->selectionModel()->isRowSelected(row, QModelIndex())) SGrid->selectRow(row);
    QMenu menu(SGrid);
    QMenu* grades = menu.addMenu(QStringLiteral("Set selection as"));
    grades->setObjectName(QStringLiteral("Setselectionas1"));
    const struct {
        const char* name;
        const char* caption;
        int grade;
    } items[] = {{"Relevant1", "Relevant", GradeRelevant},
                 {"Irrelevant1", "Irrelevant", GradeIrrelevant},
                 {"Undefined1", "Undefined", GradeUndefined}};
    for (const auto& i : items) {
        QAction* a = grades->addAction(QString::fromLatin1(i.caption));
        a->setObjectName(QString::fromLatin1(i.name));
        // Each action keeps its own copy of the grade, as the handler runs after the loop has
        // ended.
        const int grade = i.grade;
        connect(a, &QAction::triggered, this, [this, grade] { SetSelectionAs(grade); });
    }
    QAction* copy = menu.addAction(QStringLiteral("Copy to clipboard"));
    copy->setObjectName(QStringLiteral("Copytoclipboard1"));
    connect(copy, &QAction::triggered, this, [this] { GridIOUnit::ToClipboard(SGrid, true); });
    // The position arrives in viewport coordinates, so it is mapped from the viewport and not from
    // the table, whose origin includes the headings.
    const QPoint global = SGrid->viewport()->mapToGlobal(at);
    if (popupMenu)
        popupMenu(&menu, global);
    else
        menu.exec(global);
}

// Gives all selected rows one grade. Unlike GradeClick it passes no texts on, so rows with equal
// text are not brought into play.
void TQueryByExampleDlg::SetSelectionAs(int grade) {
    QList<int> rows;
    // Table rows can serve as hit indexes because fillSuggestions writes them in hit order and the
    // table is not sorted.
    for (const QModelIndex& i : SGrid->selectionModel()->selectedRows()) rows << i.row();
    SetGrades(search_.grades, rows, grade);
    for (int r = 0; r < SGrid->rowCount(); ++r)
        if (QTableWidgetItem* item = SGrid->item(r, 0)) item->setText(gradeText(search_.grades[std::size_t(r)]));
    updateButtons();
}

// Finds the next suggestion containing the typed text, or beeps. FindRow counts a heading as row
// 0, so its numbers are one above those of the table: from table row 4 it is given 5, and a match
// at 8 selects table row 7.
void TQueryByExampleDlg::SearchNext() {
    HitList::Rows rows{{QStringLiteral("Text")}};
    for (const Hit& h : search_.hits) rows.append({h.text});
    const int found = HitList::FindRow(rows, SearchEdit->text(), SGrid->currentRow() + 1);
    if (found < 0) {
        QApplication::beep();
        return;
    }
    SGrid->setCurrentCell(found - 1, 1);
}

// Sets word wrap and row heights to match the Multilines button: 18 for each row when off, the
// height of the contents up to a limit when on.
void TQueryByExampleDlg::fitSuggestionRows() {
    const bool on = isMultilines1->isChecked();
    SGrid->setWordWrap(on);
    // The limit never falls below the single line height: an option of 10 acts as 18. With the
    // default of 400, a row needing 620 is cut to 400.
    const int maxHeight =
        std::max(18, KMisc::GetProgramOption(QStringLiteral("OPTIONS"), QStringLiteral("Max row height"), 400));
    for (int r = 0; r < SGrid->rowCount(); ++r) {
        if (!on) {
            SGrid->setRowHeight(r, 18);
            continue;
        }
        SGrid->resizeRowToContents(r);
        if (SGrid->rowHeight(r) > maxHeight) SGrid->setRowHeight(r, maxHeight);
    }
}

// Opens the coding table on the hits. The 4 is the text column that FillSelectedHits writes.
void TQueryByExampleDlg::DragBtnClick() {
    if (!DragBtn->isEnabled()) return;
    // Kinds of the coding table: 1 whole paragraphs, 2 character ranges (sentences).
    const int kind = lastRun_.unit == UnitSentences ? 2 : 1;
    // A window shown modally would end its own session when hidden: it stays under the table.
    TDragDropDlg::ShowCodingTable(main_, isModal() ? nullptr : this, HitGrid, 4, kind, 0, 0);
}

// Appends the text selected in the cases pane to the report as a quote; the current hit supplies
// the title, case and variable. It needs a report table, a hit row, a case number and a selection,
// and does nothing if one is missing.
void TQueryByExampleDlg::QuoteBtnClick() {
    TDM* dm = main_.dataModule();
    const int row = hits_->CurrentRow();
    if (!dm || !dm->OutTable || row < 1) return;
    try {
        const QStringList cells = hits_->rows().value(row);
        // Reading cells by value gives an empty text when a row is short or absent, so this also
        // covers a row that no longer exists.
        if (cells.value(1).isEmpty()) return;
        const richtext::RichText& view = main_.casesPane().memo()->Memo();
        if (view.SelLength() <= 0) return;
        dm->AppendRTF(QueryByExampleFrm::QuoteTitle(cells.value(4)),
                      QueryByExampleFrm::QuoteHeader(cells.value(2), cells.value(3), lastRun_), 7, view.SelTextAsRtf());
    } catch (const std::exception& e) {
        // A quote that cannot be written leaves the report and the hits as they were.
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
}

// Defines a code and selects it at once, so that it can be applied to the hits. A cancelled
// definition gives an empty name and changes nothing.
void TQueryByExampleDlg::NewCodeBtnClick() {
    if (!main_.project().isOpen() || !main_.canEditCodebook()) return;
    const QString name = main_.DefineNewCode(this, main_.execDialog);
    if (name.isEmpty()) return;
    const QStringList codes = main_.coding().codebook().Tree().CodeNames();
    CodeList2->clear();
    CodeList2->addItems(codes);
    CodeList2->setCurrentIndex(CodeList2->findText(name, Qt::MatchExactly));
    // With coded segments as the source the new code must also appear among the examples, and the
    // ticks are restored. The lists of another project are unaffected, and under Sample text they
    // are refilled when Coded segments is next chosen.
    if (shownSource_ == SourceCodedSegments) fillExampleLists();
    updateButtons();
}

TClassifyDlg& TQueryByExampleDlg::classifyPanel() {
    return frame_->classifyPanel();
}
