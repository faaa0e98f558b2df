/*
 * Lets the user pick coded text segments as examples, searches documents for sentences or
 * paragraphs that resemble them, and then reviews, codes, deletes or exports the hits code by
 * code. The options controls are read into a query, the search fills result_, and choosing a code
 * in the results list rebuilds the hit grid from result_. Coding and deleting take hits out of
 * result_ and redraw from it, so result_ and not the grid holds the truth. Examples come from the
 * current project or another one; ticks are remembered separately for each, and filling_ keeps
 * programmatic list changes from overwriting them. Initialize fills the lists before a search can
 * be started.
 */
#include "forms/retrieval/SimilarRetrievalFrm.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QMouseEvent>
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
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "codebook/Codebook.h"
#include "codebook/CodeTreeModel.h"
#include "core/CaseTableHost.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/DataM.h"
#include "core/KMiscText.h"
#include "document/CodingMargin.h"
#include "forms/core/CheckLists.h"
#include "forms/core/KMiscForms.h"
#include "forms/document/DocumentCoding.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/mainwindow/GridViewFrm.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/retrieval/ClusteredRetrievalFrm.h"
#include "forms/retrieval/HitListFrm.h"
#include "forms/services/WindowServices.h"
#include "forms/retrieval/TextRetrievalFrm.h"
#include "forms/retrieval/RetrievalFrame.h"
#include "forms/richtext/WPRichText.h"
#include "mainwindow/ProjectFiles.h"
#include "platform/richtext/RichText.h"
#include "forms/textmining/StopWordsFrm.h"
#include "platform/dbf/AdsTable.h"
#include "retrieval/coding/CodingRetrieval.h"
#include "textmining/StopWordsFrm.h"

using namespace SimilarRetrievalFrm;
using CheckLists::checkedItems;
using CheckLists::checkItems;
using CheckLists::checkList;
using CheckLists::fillCheckList;
using CheckLists::tool;

namespace {

const QString kNoStopList = QStringLiteral("<None>");
const QString kCustomStopList = QStringLiteral("<Custom List>");
const QString kCaption = QStringLiteral("Coding Similarity Retrieval - ");
const QString kTitle = QStringLiteral("Code Similarity retrieval");

}  // namespace

// Build order matters here. Both pages must exist before frame_ wraps HitGrid, frame_ must exist
// before it can make the hit list, and the signals come last because their handlers use the
// widgets of both pages as well as hits_.
TSimilarRetrievalDlg::TSimilarRetrievalDlg(TMain& main, services::WindowServices& services)
    : QDialog(&main), main_(main), services_(services) {
    setObjectName(QStringLiteral("SimilarRetrievalDlg"));
    setWindowTitle(QStringLiteral("Similarity Retrieval"));
    setSizeGripEnabled(true);
    resize(860, 560);
    Pages = new QTabWidget(this);
    Pages->setObjectName(QStringLiteral("Pages"));
    auto* options = new QWidget(Pages);
    auto* results = new QWidget(Pages);
    Pages->addTab(options, QStringLiteral("Search Options"));
    Pages->addTab(results, QStringLiteral("Results"));

    buildOptionsPage(options);

    buildResultsPage(results);
    auto* top = new QVBoxLayout(this);
    top->addWidget(Pages);

    // frame_ takes HitGrid, so buildResultsPage has to run first; ReportBtn, handed to the table
    // commands below, comes from the same page.
    frame_ = new TRetrievalFrame(*this, HitGrid, {QChar(), kTitle, QStringLiteral("List of retrieved text segments"), kTitle},
                                 services_.grid, main_.queryDlg(), main_);
    hits_ = &frame_->makeHitList(HitList::Traits{kCaption, 0, u'\t'});
    // The unit is passed as a function that reads lastRun_ on each call. The service therefore
    // follows later searches without being rebuilt, and ignores a change of the
    // Sentences/Paragraphs choice made after the search.
    frame_->setHitService(std::unique_ptr<HitList::CodingService>(
        NewTextHitService(main_, *hits_, [this] { return lastRun_.unit; }, [] { return QString(); })));
    hits_->AttachMultilines(isMultilines);
    hits_->AddTableCommands(services_.ai, services_.companion, nullptr, ReportBtn, true, false);
    otherTree_ = new codebook::CodeTreeModel(this);
    // Several hits may be coded at once.
    HitGrid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The Results tab stays closed until RunBtnClick has filled it.
    Pages->setTabEnabled(1, false);

    // Connected only now because the builders call setChecked and setValue. With the connections
    // already in place, RefreshButtons would run and read widgets that had not been created yet.
    connectSignals();
}

void TSimilarRetrievalDlg::buildOptionsPage(QWidget* options) {
    QGroupBox* examples = buildExamplesGroup(options);
    QGroupBox* settings = buildSettingsGroup(options);
    QGroupBox* compare = buildCompareGroup(options);
    RunBtn = new QPushButton(QStringLiteral("Search"), options);
    RunBtn->setObjectName(QStringLiteral("RunBtn"));
    RunBtn->setToolTip(QStringLiteral("Perform search"));
    RunBtn->setAutoDefault(false);
    auto* og = new QGridLayout(options);
    og->addWidget(examples, 0, 0, 2, 1);
    og->addWidget(settings, 0, 1);
    og->addWidget(compare, 1, 1);
    auto* run = new QHBoxLayout;
    run->addStretch();
    run->addWidget(RunBtn);
    og->addLayout(run, 2, 0, 1, 2);
}

// Builds the source choice, the document list and the code list for the examples. MemoList2 and
// CodesList start empty; LoadMemoFields and ReadCodesList fill them for whichever source is
// chosen.
QGroupBox* TSimilarRetrievalDlg::buildExamplesGroup(QWidget* options) {
    auto* examples = new QGroupBox(QStringLiteral("Coded Examples:"), options);
    MemoList2 = checkList(QStringLiteral("MemoList2"), examples);
    AllCodes = new QRadioButton(QStringLiteral("All"), examples);
    AllCodes->setObjectName(QStringLiteral("AllCodes"));
    AllCodes->setChecked(true);
    SelectedCodes = new QRadioButton(QStringLiteral("Selected:"), examples);
    SelectedCodes->setObjectName(QStringLiteral("SelectedCodes"));
    // Radio buttons with the same parent exclude one another unless they are put into groups. This
    // box holds two independent pairs, so each pair gets its own group; AllCodes is grouped before
    // isCurrentProject is checked, otherwise that check would clear it.
    auto* codeChoice = new QButtonGroup(this);
    codeChoice->addButton(AllCodes);
    codeChoice->addButton(SelectedCodes);
    CodesList = checkList(QStringLiteral("CodesList"), examples);
    auto* eg = new QGridLayout(examples);
    isCurrentProject = new QRadioButton(QStringLiteral("Current Project"), examples);
    isCurrentProject->setObjectName(QStringLiteral("isCurrentProject"));
    isCurrentProject->setChecked(true);
    isOtherProject = new QRadioButton(QStringLiteral("Other Project:"), examples);
    isOtherProject->setObjectName(QStringLiteral("isOtherProject"));
    auto* sourceChoice = new QButtonGroup(this);
    sourceChoice->addButton(isCurrentProject);
    sourceChoice->addButton(isOtherProject);
    OtherProjectPath = new QLineEdit(examples);
    OtherProjectPath->setObjectName(QStringLiteral("OtherProjectPath"));
    // Read only, so the path can change only through OpenOtherProject, which also loads the
    // matching codebook. A typed path would leave the text and other_ out of step.
    OtherProjectPath->setReadOnly(true);
    OpenBtn = tool(QStringLiteral("OpenBtn"), QStringLiteral("..."), QStringLiteral("Choose another project"), examples);
    auto* source = new QHBoxLayout;
    source->addWidget(new QLabel(QStringLiteral("Source:"), examples));
    source->addWidget(isCurrentProject);
    source->addWidget(isOtherProject);
    source->addWidget(OtherProjectPath, 1);
    source->addWidget(OpenBtn);
    eg->addLayout(source, 0, 0, 1, 2);
    eg->addWidget(new QLabel(QStringLiteral("Documents:"), examples), 1, 0);
    eg->addWidget(MemoList2, 2, 0);
    auto* codesHead = new QHBoxLayout;
    codesHead->addWidget(new QLabel(QStringLiteral("Codes:"), examples));
    codesHead->addWidget(AllCodes);
    codesHead->addWidget(SelectedCodes);
    eg->addLayout(codesHead, 1, 1);
    eg->addWidget(CodesList, 2, 1);
    return examples;
}

QGroupBox* TSimilarRetrievalDlg::buildSettingsGroup(QWidget* options) {
    auto* settings = new QGroupBox(QStringLiteral("Similarity Settings"), options);
    StopListNames = CheckLists::combo(QStringLiteral("StopListNames"), {}, settings);
    StopListNames->setProperty("Tag", 1);
    EditBtn = tool(QStringLiteral("EditBtn"), QStringLiteral("Edit"), QStringLiteral("Edit custom stop word list"), settings);
    MinSimilarity = new QDoubleSpinBox(settings);
    MinSimilarity->setObjectName(QStringLiteral("MinSimilarity"));
    MinSimilarity->setProperty("Tag", 1);
    MinSimilarity->setDecimals(2);
    // The range is set before the value because a spin box clamps its value to the range in force.
    MinSimilarity->setRange(0.1, 0.9);
    MinSimilarity->setSingleStep(0.05);
    MinSimilarity->setValue(0.2);
    SpinEdit1 = new QSpinBox(settings);
    SpinEdit1->setObjectName(QStringLiteral("SpinEdit1"));
    // Goes into the query as the neighbours count, 2 to 20 with 6 as the default. Initialize hides
    // the box outside developer mode, but Query still reads its value.
    SpinEdit1->setRange(2, 20);
    SpinEdit1->setValue(6);
    auto* sg = new QGridLayout(settings);
    sg->addWidget(new QLabel(QStringLiteral("Stop words:"), settings), 0, 0);
    sg->addWidget(StopListNames, 0, 1);
    sg->addWidget(EditBtn, 0, 2);
    sg->addWidget(new QLabel(QStringLiteral("Minimum similarity level:"), settings), 1, 0);
    sg->addWidget(MinSimilarity, 1, 1);
    sg->addWidget(SpinEdit1, 2, 1);
    isCoded = new QCheckBox(QStringLiteral("Code"), settings);
    isCoded->setObjectName(QStringLiteral("isCoded"));
    sg->addWidget(isCoded, 2, 2);
    return settings;
}

QGroupBox* TSimilarRetrievalDlg::buildCompareGroup(QWidget* options) {
    auto* compare = new QGroupBox(QStringLiteral("Compare to:"), options);
    MemoList = checkList(QStringLiteral("MemoList"), compare);
    Sentences = new QRadioButton(QStringLiteral("Sentences"), compare);
    Sentences->setObjectName(QStringLiteral("Sentences"));
    Paragraphs = new QRadioButton(QStringLiteral("Paragraphs"), compare);
    Paragraphs->setObjectName(QStringLiteral("Paragraphs"));
    Paragraphs->setChecked(true);
    auto* unitChoice = new QButtonGroup(this);
    unitChoice->addButton(Sentences);
    unitChoice->addButton(Paragraphs);
    UncodedOnly = new QCheckBox(QStringLiteral("Uncoded text segments only"), compare);
    UncodedOnly->setObjectName(QStringLiteral("UncodedOnly"));
    for (QWidget* w : std::initializer_list<QWidget*>{AllCodes, SelectedCodes, Sentences, Paragraphs, UncodedOnly})
        w->setProperty("Tag", 1);
    auto* cg = new QGridLayout(compare);
    cg->addWidget(new QLabel(QStringLiteral("Search in:"), compare), 0, 0);
    cg->addWidget(MemoList, 1, 0, 3, 1);
    cg->addWidget(new QLabel(QStringLiteral("Search unit:"), compare), 0, 1);
    cg->addWidget(Sentences, 1, 1);
    cg->addWidget(Paragraphs, 2, 1);
    cg->addWidget(UncodedOnly, 3, 1);
    // The href only makes the text clickable. A QLabel does not open links by itself unless told
    // to, so a click arrives as linkActivated and runs Label10Click, which ignores the target.
    Label10 = new QLabel(QStringLiteral("<a href=\"codefilter\">click here.</a>"), compare);
    Label10->setObjectName(QStringLiteral("Label10"));
    Label10->setToolTip(QStringLiteral("Click to run the CODE FILTER command from the CASES menu."));
    Label10->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    auto* filterLine = new QHBoxLayout;
    filterLine->addWidget(new QLabel(QStringLiteral("To search only documents that have not been coded"), compare));
    filterLine->addWidget(Label10);
    filterLine->addStretch();
    cg->addLayout(filterLine, 4, 0, 1, 2);
    return compare;
}

void TSimilarRetrievalDlg::buildResultsPage(QWidget* results) {
    SearchCode = new QLineEdit(results);
    SearchCode->setObjectName(QStringLiteral("SearchCode"));
    SearchCode->setToolTip(QStringLiteral("Search a code"));
    CodeList = new QTreeWidget(results);
    CodeList->setObjectName(QStringLiteral("CodeList"));
    CodeList->setToolTip(QStringLiteral("Codebook"));
    CodeList->setHeaderHidden(true);
    HitGrid = new QTableWidget(results);
    HitGrid->setObjectName(QStringLiteral("HitGrid"));
    CodeList2 = new QComboBox(results);
    CodeList2->setObjectName(QStringLiteral("CodeList2"));
    CodeBtn = tool(QStringLiteral("CodeBtn"), QStringLiteral("Code"), QStringLiteral("Code selected hit"), results);
    CodeAllBtn = tool(QStringLiteral("CodeAllBtn"), QStringLiteral("Code all"), QStringLiteral("Code all hits"), results);
    DelBtn = tool(QStringLiteral("DelBtn"), QStringLiteral("Delete"), QStringLiteral("Delete hit from the list"), results);
    SaveBtn = tool(QStringLiteral("SaveBtn"), QStringLiteral("Save"), QStringLiteral("Save retrieved section to disk"), results);
    PrintBtn = tool(QStringLiteral("PrintBtn"), QStringLiteral("Print"), QStringLiteral("Print retrieved section"), results);
    ReportBtn = tool(QStringLiteral("ReportBtn"), QStringLiteral("Report"), QStringLiteral("Append table to report"), results);
    QuoteBtn = tool(QStringLiteral("QuoteBtn"), QStringLiteral("Quote"),
                    QStringLiteral("Append selected text as a quote to the Pagehold"), results);
    SpeedButton4 = tool(QStringLiteral("SpeedButton4"), QStringLiteral("New"), QStringLiteral("Define new code"), results);
    isMultilines = tool(QStringLiteral("isMultilines"), QStringLiteral("Multilines"), QStringLiteral("Multilines"), results);
    auto* left = new QWidget(results);
    auto* lv = new QVBoxLayout(left);
    lv->setContentsMargins(0, 0, 0, 0);
    lv->addWidget(SearchCode);
    lv->addWidget(CodeList);
    auto* right = new QWidget(results);
    auto* rv = new QVBoxLayout(right);
    rv->setContentsMargins(0, 0, 0, 0);
    // The button bar is a panel of its own so that eventFilter can catch a double click on its
    // empty area.
    Panel2 = new QWidget(right);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    auto* bar = new QHBoxLayout(Panel2);
    bar->setContentsMargins(0, 0, 0, 0);
    for (QToolButton* b : {SaveBtn, PrintBtn, ReportBtn, DelBtn, isMultilines}) bar->addWidget(b);
    bar->addStretch();
    bar->addWidget(new QLabel(QStringLiteral("CODE:"), Panel2));
    bar->addWidget(CodeList2);
    bar->addWidget(CodeBtn);
    bar->addWidget(CodeAllBtn);
    bar->addWidget(SpeedButton4);
    bar->addWidget(QuoteBtn);
    rv->addWidget(Panel2);
    rv->addWidget(HitGrid);
    auto* split = new QSplitter(results);
    split->addWidget(left);
    split->addWidget(right);
    split->setStretchFactor(1, 3);
    auto* resultsLayout = new QVBoxLayout(results);
    resultsLayout->addWidget(split);
}

// Wires the widgets once, at the end of construction. Slots of one signal run in the order they
// are connected, which matters for CodesList, where three slots share itemChanged.
void TSimilarRetrievalDlg::connectSignals() {
    for (QListWidget* l : {MemoList2, CodesList, MemoList})
        connect(l, &QListWidget::itemChanged, this, &TSimilarRetrievalDlg::RefreshButtons);
    // Ticking a code implies that only selected codes are wanted, so the choice leaves All.
    // Unticking does not switch it back.
    connect(CodesList, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (item->checkState() == Qt::Checked) SelectedCodes->setChecked(true);
    });
    // Needed besides the CodesList connection: on a tick, RefreshButtons runs first, while All is
    // still chosen, and only then does the choice move to Selected. This toggle refreshes again
    // with the final state.
    connect(AllCodes, &QRadioButton::toggled, this, &TSimilarRetrievalDlg::RefreshButtons);
    // The ticks of each source are remembered apart.
    connect(MemoList2, &QListWidget::itemChanged, this, [this] {
        if (filling_) return;
        (otherSource() ? otherDocs_ : thisDocs_) = checkedItems(MemoList2);
    });
    connect(CodesList, &QListWidget::itemChanged, this, [this] {
        if (filling_) return;
        (otherSource() ? otherCodes_ : thisCodes_) = checkedItems(CodesList);
    });
    // Both radio buttons emit toggled when the source changes; testing on lets only the newly
    // chosen one act. filling_ is set while OpenOtherProject selects the other project itself, and
    // that must not start the click handling again.
    connect(isCurrentProject, &QRadioButton::toggled, this, [this](bool on) {
        if (on && !filling_) isCurrentProjectClick();
    });
    connect(isOtherProject, &QRadioButton::toggled, this, [this](bool on) {
        if (on && !filling_) isOtherProjectClick();
    });
    connect(OpenBtn, &QToolButton::clicked, this, &TSimilarRetrievalDlg::OpenBtnClick);
    connect(Label10, &QLabel::linkActivated, this, &TSimilarRetrievalDlg::Label10Click);
    connect(QuoteBtn, &QToolButton::clicked, this, &TSimilarRetrievalDlg::QuoteBtnClick);
    connect(SpeedButton4, &QToolButton::clicked, this, &TSimilarRetrievalDlg::SpeedButton4Click);
    Panel2->installEventFilter(this);
    // The quote button follows the document view's selection.
    connect(main_.casesPane().memo(), &TWPRichText::SelectionChanged, this, &TSimilarRetrievalDlg::updateButtons);
    // activated fires only for a choice made by the user, not when the code fills the combo or
    // sets its index. That is why Initialize calls StopListNamesChange itself.
    connect(StopListNames, &QComboBox::activated, this, [this] { StopListNamesChange(); });
    // The words are read again once the editor closes, since stopWords_ is a copy that would
    // otherwise keep the old custom list.
    connect(EditBtn, &QToolButton::clicked, this, [this] {
        TStopwordsDlg dlg(this);
        dlg.Execute();
        StopListNamesChange();
    });
    connect(RunBtn, &QPushButton::clicked, this, &TSimilarRetrievalDlg::RunBtnClick);
    // The item is null when the list loses its current entry, and the grid is then left alone.
    connect(CodeList, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (item) ShowCode(item->text(0));
    });
    connect(SearchCode, &QLineEdit::textChanged, this, &TSimilarRetrievalDlg::SearchCodeChange);
    connect(CodeBtn, &QToolButton::clicked, this, &TSimilarRetrievalDlg::CodeBtnClick);
    connect(CodeAllBtn, &QToolButton::clicked, this, &TSimilarRetrievalDlg::CodeAllBtnClick);
    connect(DelBtn, &QToolButton::clicked, this, &TSimilarRetrievalDlg::DelBtnClick);
    connect(SaveBtn, &QToolButton::clicked, this, [this] {
        if (hits_->NbHits() > 0) frame_->saveTable();
    });
    connect(PrintBtn, &QToolButton::clicked, this, [this] {
        if (hits_->NbHits() > 0) frame_->printTable();
    });
    connect(ReportBtn, &QToolButton::clicked, this, [this] {
        if (hits_->NbHits() > 0) frame_->appendTableToReport(QString(), false);
    });
    connect(CodeList2, &QComboBox::currentTextChanged, this, &TSimilarRetrievalDlg::updateButtons);
    connect(hits_, &THitList::hitsChanged, this, &TSimilarRetrievalDlg::updateButtons);
}

// The options are saved in the destructor body, while the child widgets still exist; the QWidget
// base class deletes them only afterwards.
TSimilarRetrievalDlg::~TSimilarRetrievalDlg() {
    KMisc::SaveFormOptions(this);
}

// Brings the dialog up to date with the open project: lists, code box, stop lists and stored
// options. A std::exception is shown and ends the filling early, but the final RefreshButtons
// still runs, so the Search button matches whatever was loaded.
void TSimilarRetrievalDlg::Initialize() {
    try {
        Pages->setCurrentIndex(0);
        Pages->setTabEnabled(1, false);
        QStringList docs, vars;
        DocumentAndCaseVariables(docs, vars);
        const QString current = main_.casesPane().shownVariable();
        {
            // Signals are blocked while the list is rebuilt, so RefreshButtons does not run for
            // each item; it runs once at the end.
            const QSignalBlocker block(MemoList);
            MemoList->clear();
            fillCheckList(MemoList, docs);
            if (!current.isEmpty()) checkItems(MemoList, {current});
        }
        // The shown document is only a first suggestion. Ticks already remembered for this project
        // take precedence, and LoadMemoFields below applies them.
        if (thisDocs_.isEmpty() && !current.isEmpty()) thisDocs_ = {current};
        // The other project's files may have disappeared since they were chosen, because done
        // deletes the extracted files of a package. The codebook is loaded only if its file still
        // exists.
        if (otherSource() && !other_.optionsFile.isEmpty() && QFileInfo::exists(other_.optionsFile))
            main_.coding().codebook().LoadCodeFile(other_.optionsFile, *otherTree_, false);
        LoadMemoFields();
        ReadCodesList();
        const QStringList codes = main_.coding().codebook().Tree().CodeNames();
        CodeList2->clear();
        CodeList2->addItems(codes);
        // No code is preselected, and updateButtons keeps the coding buttons off while the box is
        // empty.
        CodeList2->setCurrentIndex(-1);
        {
            const QSignalBlocker block(StopListNames);
            StopListNames->clear();
            // Positions carry meaning: 0 is no list, 1 the custom list, and from 2 on the entries
            // are stop list files. StopListNamesChange and RefreshButtons test these indexes, so a
            // new fixed entry would require changes there.
            StopListNames->addItems(QStringList{kNoStopList, kCustomStopList} +
                                    ClusteredRetrievalFrm::StopListFileNames());
            StopListNames->setCurrentIndex(0);
        }
        // The stored options are loaded after the combo has its entries and before
        // StopListNamesChange, so the words loaded belong to the entry that is finally current.
        KMisc::LoadFormOptions(this);
        // A stored value out of range gives the default.
        if (MinSimilarity->value() > 0.9) MinSimilarity->setValue(0.2);
        SpinEdit1->setVisible(KMisc::DeveloperMode);
        isCoded->setVisible(KMisc::DeveloperMode);
        StopListNamesChange();
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    RefreshButtons();
}

// Reloads stopWords_ for the chosen entry. Index 0 leaves it empty, 1 takes the custom list, and
// 2, the first file entry, loads the list named by its text. Clearing first keeps words of the
// previous choice from staying behind.
void TSimilarRetrievalDlg::StopListNamesChange() {
    const int choice = StopListNames->currentIndex();
    stopWords_.clear();
    if (choice == 1)
        stopWords_ = ClusteredRetrievalFrm::StopWordsOf(StopWordsFrm::CustomStopList);
    else if (choice > 1 && !ClusteredRetrievalFrm::LoadStopListWords(StopListNames->currentText(), stopWords_))
        KMisc::hvShowMessage(QStringLiteral("Problem loading file!"));
    RefreshButtons();
}

// Takes a snapshot of the options controls. The ticked codes are included even when allCodes is
// set, so code using the query has to look at allCodes first. stopWords_ is copied, which keeps a
// query independent of later changes to the list.
SimilarityQuery TSimilarRetrievalDlg::Query() const {
    SimilarityQuery q;
    q.exampleDocVars = checkedItems(MemoList2);
    q.allCodes = AllCodes->isChecked();
    q.codes = checkedItems(CodesList);
    q.searchDocVars = checkedItems(MemoList);
    q.unit = Sentences->isChecked() ? UnitSentences : UnitParagraphs;
    q.uncodedOnly = UncodedOnly->isChecked();
    q.minSimilarity = MinSimilarity->value();
    q.neighbours = SpinEdit1->value();
    q.stopWords = stopWords_;
    return q;
}

// Search is offered only with documents to search, example documents, a code choice, a usable
// source and an active case table. RunBtnClick relies on this state instead of repeating the
// checks, so a new precondition belongs here.
void TSimilarRetrievalDlg::RefreshButtons() {
    const SimilarityQuery q = Query();
    const bool codesOk = q.allCodes || CodeRetrievalFrm::CheckListText(q.codes).size() > 3;
    // The file is checked on each refresh because it can vanish while other_ still names it.
    const bool sourceOk = !otherSource() || (!other_.optionsFile.isEmpty() && QFileInfo::exists(other_.optionsFile));
    RunBtn->setEnabled(CodeRetrievalFrm::CheckListText(q.searchDocVars).size() > 3 &&
                       CodeRetrievalFrm::CheckListText(q.exampleDocVars).size() > 3 && codesOk && sourceOk &&
                       ActiveCaseTable());
    OtherProjectPath->setEnabled(otherSource());
    QPalette pal = CodesList->palette();
    // With All chosen the codes are only greyed, not disabled, because ticking one is also the way
    // to switch to Selected.
    pal.setColor(QPalette::Text, q.allCodes ? Qt::gray : Qt::black);
    CodesList->setPalette(pal);
    EditBtn->setEnabled(StopListNames->currentIndex() == 1);
}

// Runs the search from start to finish: saves edits, builds the two text sources, calls
// FindSimilar, then fills the code list and opens the Results tab. A failure to get a source
// returns before the wait cursor and the isRetrieving flag are set, so nothing has to be undone on
// those paths.
void TSimilarRetrievalDlg::RunBtnClick() {
    TAdsTable* t = ActiveCaseTable();
    if (!t || !RunBtn->isEnabled()) return;
    main_.casesPane().SaveModifications();
    const SimilarityQuery q = Query();
    // The grid view is switched off when more than one document variable is searched and on for a
    // single one.
    if (q.searchDocVars.size() > 1)
        main_.gridView().DisableGridView();
    else
        main_.gridView().EnableGridView();
    // A copy of the query is kept because coding needs the unit and the documents of the search,
    // and the user may change the options while looking at the hits.
    lastRun_ = q;
    std::unique_ptr<TextRetrievalFrm::TextRetrievalSource> units = NewTableTextSource(main_);
    if (!units) return;
    std::unique_ptr<TextRetrievalFrm::TextRetrievalSource> examples;
    if (otherSource()) {
        // The current user's code access also applies to the other project. The check edits the
        // list it is given, so each name goes in alone, and a list that comes back empty means the
        // code may not be used.
        auto other = std::make_unique<OtherProject::CaseTableSource>(other_.caseTable, [this](const QString& name) {
            QStringList one{name};
            MainUnit::CheckCodeListAccess(one, KMisc::UserRights, main_.currentUser());
            return !one.isEmpty();
        });
        if (!other->open()) {
            KMisc::hvShowMessage(other->error());
            return;
        }
        examples = std::move(other);
    } else {
        examples = NewAllCasesTextSource(main_, false);
    }
    if (!examples) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    hits_->isRetrieving = true;
    // Cleared before the search, since a stop request left from an earlier operation would end
    // this one at its first progress report.
    KMisc::StopRequested = false;
    try {
        // Progress comes in two phases. The first callback always returns true, so a stop request
        // has no effect there; the second returns false once StopRequested is set, which makes the
        // comparison phase the one that can be stopped.
        result_ = FindSimilar(
            q, *examples, *units,
            [](int percent) {
                KMisc::SetGaugeDlg(QStringLiteral(" Retrieving segments "), percent, false);
                return true;
            },
            [](int percent) {
                KMisc::SetGaugeDlg(QStringLiteral(" Retrieving and comparing text units "), percent, true);
                return !KMisc::StopRequested;
            });
    } catch (const std::exception& e) {
        // Results of an earlier search must not pass for those of a failed one. The handler then
        // falls through, so the gauge, the isRetrieving flag and the cursor are restored on this
        // path as well.
        result_ = {};
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    KMisc::SetGaugeDlg(QString(), 0, false);
    hits_->isRetrieving = false;
    QApplication::restoreOverrideCursor();
    main_.casesPane().ReadRecord();
    if (result_.noExamples) {
        KMisc::hvShowMessage(kNoExample);
        return;
    }
    {
        // Blocked so that clearing the old items does not call ShowCode. The block ends with this
        // scope, and it has to, because selecting the first item below relies on the signal to
        // fill the grid.
        const QSignalBlocker block(CodeList);
        CodeList->clear();
        for (const CodeHits& c : result_.codes) new QTreeWidgetItem(CodeList, QStringList{c.code});
    }
    Pages->setTabEnabled(1, true);
    Pages->setCurrentIndex(1);
    // Selecting the first code triggers ShowCode. With no code found there is no item to select,
    // so the grid is emptied by a direct call with an empty name.
    if (CodeList->topLevelItemCount() > 0)
        CodeList->setCurrentItem(CodeList->topLevelItem(0));
    else
        ShowCode(QString());
}

// Finds the entry of the shown code by name. The pointer leads into result_.codes and is valid
// only until result_ is replaced; it is null when the shown name has no entry, so callers test it.
CodeHits* TSimilarRetrievalDlg::currentCode() {
    for (CodeHits& c : result_.codes)
        if (c.code == shownCode_) return &c;
    return nullptr;
}

// Rebuilds the grid for one code from result_. It is also the way to redraw after hits were
// removed, by passing shownCode_ again. The similarity level is read from the control and not from
// lastRun_, so a changed level applies the next time a code is shown.
void TSimilarRetrievalDlg::ShowCode(const QString& code) {
    shownCode_ = code;
    // Row 0 is the heading, so hits start at row 1. Columns are locator, similarity, text and hit
    // number; removeRows reads column 3, while rowTexts and the quote title read column 2, so a
    // moved column affects them too.
    HitList::Rows rows{{QString(), QStringLiteral("Similarity"), QStringLiteral("Text"), QString()}};
    if (const CodeHits* c = currentCode()) {
        const QVector<ShownHit> shown =
            HitsOfCode(result_, *c, MinSimilarity->value(), HighlightWords(code, stopWords_), stopWords_);
        for (const ShownHit& h : shown)
            rows.append({h.locator, h.scoreText, h.text, QString::number(h.hitNumber)});
        // The hits that can be shown are listed; the first that cannot is named.
        const QString tooBig = TooBigMessage(result_, *c);
        if (!tooBig.isEmpty()) KMisc::hvShowMessage(tooBig);
        // MatchFixedString ignores case. If this project has no such code, as can happen with
        // examples from another project, the box keeps its earlier choice.
        const int at = CodeList2->findText(code, Qt::MatchFixedString);
        if (at >= 0) CodeList2->setCurrentIndex(at);
    }
    // The locator and the hit number stay in the rows for the code to use but are hidden from the
    // user.
    hits_->hiddenColumns = {0, 3};
    hits_->SetRows(rows);
    if (hits_->NbHits() > 0) hits_->SelectRow(1);
    updateButtons();
}

// Jumps to the first code that begins with the typed text, ignoring case and outer spaces: "wor"
// finds "Work" but not "Homework". An empty box matches the first code. Without a match the text
// turns red and the current code stays selected.
void TSimilarRetrievalDlg::SearchCodeChange() {
    const QString wanted = SearchCode->text().trimmed().toUpper();
    QTreeWidgetItem* found = nullptr;
    for (int i = 0; i < CodeList->topLevelItemCount() && !found; ++i)
        if (CodeList->topLevelItem(i)->text(0).toUpper().startsWith(wanted)) found = CodeList->topLevelItem(i);
    QPalette pal = SearchCode->palette();
    pal.setColor(QPalette::Text, found ? Qt::black : Qt::red);
    SearchCode->setPalette(pal);
    // Making the item current also shows its hits, through currentItemChanged.
    if (found) CodeList->setCurrentItem(found);
}

// Sets the state of the results buttons from the grid row, the user's rights, the code box and the
// text selection. It is connected to the signals for those that change during use, and is called
// directly after the grid or the code box is refilled.
void TSimilarRetrievalDlg::updateButtons() {
    const bool row = hits_->CurrentRow() > 0 && hits_->NbHits() > 0;
    const bool canCode = main_.canCode() && CheckLists::UserHasRight(7);
    CodeBtn->setEnabled(row && canCode && !CodeList2->currentText().isEmpty());
    CodeAllBtn->setEnabled(CodeBtn->isEnabled());
    DelBtn->setEnabled(row);
    for (QToolButton* b : {SaveBtn, PrintBtn, ReportBtn}) b->setEnabled(row);
    TWPRichText* view = main_.casesPane().memo();
    // A quote takes the text selected in the document view, so a current hit alone is not enough.
    QuoteBtn->setEnabled(row && view && view->Memo().SelLength() > 0);
    const bool pages = main_.reportPagesOffered();
    QuoteBtn->setVisible(pages);
    ReportBtn->setVisible(pages);
    SpeedButton4->setEnabled(main_.canEditCodebook());
}

void TSimilarRetrievalDlg::removeRows(const QList<int>& rows) {
    // The coded or deleted hits leave the code's list too, so they do not come back.
    QList<int> numbers;
    // Grid rows are turned into hit numbers before anything is removed, because ShowCode renumbers
    // the rows. If row 2 carries hit number 5, then 5 goes to RemoveHits. Rows are thus safe to
    // pass in any order.
    for (const int r : rows) numbers << hits_->rows().value(r).value(3).toInt();
    if (CodeHits* c = currentCode()) RemoveHits(*c, numbers);
    ShowCode(shownCode_);
}

// Codes the selected hits one at a time with the code in the box. Each hit is first shown in its
// document, since codeSelection works on what is selected there. Only rows that were really coded
// leave the list; the others stay for another try.
void TSimilarRetrievalDlg::CodeBtnClick() {
    if (!main_.canCode() || !hits_->service) return;
    const QString code = HitList::CodeOfCodeBox(CodeList2->currentText());
    if (code.isEmpty()) return;
    QList<int> rows;
    // The table view counts hits from 0, while hits_->rows() has the heading at 0, hence the added
    // 1: the first table row is rows()[1].
    for (const QModelIndex& i : HitGrid->selectionModel()->selectedRows()) rows << i.row() + 1;
    // With nothing selected, the current row is used, so one click on a hit is enough.
    if (rows.isEmpty() && hits_->CurrentRow() > 0) rows << hits_->CurrentRow();
    // selectedRows promises no order. Sorting makes the loop follow the grid, so the last element
    // is the lowest selected row.
    std::sort(rows.begin(), rows.end());
    QList<int> coded;
    for (int k = 0; k < rows.size(); ++k) {
        const int row = rows[k];
        if (HitList::RowEmpty(hits_->rows().value(row)) || !hits_->service->showHit(row)) continue;
        const bool last = k + 1 == rows.size();
        // The last selected row asks for storing at once; for earlier ones HitList::StoreNow
        // decides. With rows 2, 3 and 5 selected, 5 is the last. The traits repeat the values
        // given to makeHitList in the constructor and have to stay equal to them.
        const bool storeNow = last || HitList::StoreNow(hits_->rows(), row, HitList::Traits{kCaption, 0, u'\t'});
        if (!hits_->service->codeSelection(code, storeNow).isEmpty()) coded << row;
    }
    main_.coding().ForceBookmarkRefresh();
    // Removal waits until the loop is over, because the row numbers still to be visited would
    // shift.
    if (!coded.isEmpty()) removeRows(coded);
}

// Hands the whole list to hits_ for coding, with the documents of the last search and not those
// ticked now. A result of 0 leaves the list as it is; any other result empties the code's list in
// result_, and ShowCode then draws only the heading.
void TSimilarRetrievalDlg::CodeAllBtnClick() {
    if (!main_.canCode()) return;
    const int coded = hits_->CodeAllBtnClick(CodeList2->currentText(), CodeRetrievalFrm::CheckListText(lastRun_.searchDocVars),
                                             -1);
    if (coded == 0) return;
    if (CodeHits* c = currentCode()) c->lines.clear();
    ShowCode(shownCode_);
    if (main_.gridView().GridViewMode()) main_.gridView().UpdateCodeMarks(false);
}

// Takes hits off the result list only; codings and documents are not touched. Uses the current row
// when no row is selected, as CodeBtnClick does.
void TSimilarRetrievalDlg::DelBtnClick() {
    QList<int> rows;
    for (const QModelIndex& i : HitGrid->selectionModel()->selectedRows()) rows << i.row() + 1;
    if (rows.isEmpty() && hits_->CurrentRow() > 0) rows << hits_->CurrentRow();
    if (!rows.isEmpty()) removeRows(rows);
}

bool TSimilarRetrievalDlg::otherSource() const {
    return isOtherProject->isChecked();
}

// Fills the list of example documents for the chosen source and restores the ticks remembered for
// it. If no other project has been opened yet, the list is left empty, which also keeps Search
// disabled.
void TSimilarRetrievalDlg::LoadMemoFields() {
    QStringList docs, vars;
    if (otherSource()) {
        if (!other_.caseTable.isEmpty()) docs = OtherProject::CaseTableSource(other_.caseTable).documentVariables();
    } else {
        DocumentAndCaseVariables(docs, vars);
    }
    // filling_ and the signal block both keep the refill from being recorded as the user's ticks;
    // clearing the list would otherwise wipe what is about to be restored.
    filling_ = true;
    {
        const QSignalBlocker block(MemoList2);
        MemoList2->clear();
        fillCheckList(MemoList2, docs);
        // A reference, so the tick preset just below is also remembered. The itemChanged handler
        // that normally records ticks is silent here.
        QStringList& remembered = otherSource() ? otherDocs_ : thisDocs_;
        // A project with a single document variable has it checked.
        if (otherSource() && remembered.isEmpty() && docs.size() == 1) remembered = docs;
        checkItems(MemoList2, remembered);
    }
    filling_ = false;
    RefreshButtons();
}

// Counterpart of LoadMemoFields for the codes. Because signals are blocked, restoring ticks does
// not move the choice from All to Selected.
void TSimilarRetrievalDlg::ReadCodesList() {
    const QStringList codes =
        otherSource() ? otherTree_->CodeNames() : main_.coding().codebook().Tree().CodeNames();
    filling_ = true;
    {
        const QSignalBlocker block(CodesList);
        CodesList->clear();
        fillCheckList(CodesList, codes);
        checkItems(CodesList, otherSource() ? otherCodes_ : thisCodes_);
    }
    filling_ = false;
    RefreshButtons();
}

void TSimilarRetrievalDlg::isCurrentProjectClick() {
    ReadCodesList();
    LoadMemoFields();
}

// Switching to the other project reuses the one already opened as long as its codebook file
// exists, and asks for a project only otherwise. If the user cancels, the choice returns to the
// current project, whose toggled signal reloads both lists.
void TSimilarRetrievalDlg::isOtherProjectClick() {
    // The time of a cancelled dialog is kept, and a switch arriving just after it goes back to the
    // current project instead of opening the dialog again.
    if (cancel_.justCancelled(QDateTime::currentMSecsSinceEpoch())) {
        isCurrentProject->setChecked(true);
        return;
    }
    if (!other_.optionsFile.isEmpty() && QFileInfo::exists(other_.optionsFile)) {
        try {
            main_.coding().codebook().LoadCodeFile(other_.optionsFile, *otherTree_, false);
        } catch (const std::exception& e) {
            KMisc::hvShowMessage(QString::fromUtf8(e.what()));
        }
        ReadCodesList();
        LoadMemoFields();
        return;
    }
    if (!OpenOtherProject()) {
        cancel_.cancelled(QDateTime::currentMSecsSinceEpoch());
        isCurrentProject->setChecked(true);
    }
}

void TSimilarRetrievalDlg::OpenBtnClick() {
    if (!isOtherProject->isChecked()) {
        // Checking the button runs isOtherProjectClick, which opens the dialog when needed.
        // Returning here avoids a second dialog after it.
        isOtherProject->setChecked(true);
        return;
    }
    OpenOtherProject();
}

// Asks for a project file and makes it the source of examples. Returns false on cancel or failure,
// and other_, its ticks and the displayed path are replaced only after the codebook has loaded.
bool TSimilarRetrievalDlg::OpenOtherProject() {
    const QString chosen =
        chooseProjectFile ? chooseProjectFile()
                          : QFileDialog::getOpenFileName(this, QStringLiteral("Other project"), KMisc::Datapath,
                                                         QStringLiteral("Korvadel projects (*.hprj *.hpj)"));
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
    // Ticks belong to the project they were made in, so they are dropped for a new one. They must
    // be empty before LoadMemoFields, which ticks a lone document variable only when nothing is
    // remembered.
    otherDocs_.clear();
    otherCodes_.clear();
    OtherProjectPath->setText(chosen);
    // The chosen project stays the source.
    filling_ = true;
    isOtherProject->setChecked(true);
    filling_ = false;
    ReadCodesList();
    LoadMemoFields();
    raise();
    return true;
}

// Overridden here because accepting, rejecting and closing a visible QDialog all end in done.
void TSimilarRetrievalDlg::done(int result) {
    // The other project's extracted files go with the window.
    if (other_.package) MainUnit::DeleteKDPTemp();
    QDialog::done(result);
}

bool TSimilarRetrievalDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Panel2 && event->type() == QEvent::MouseButtonDblClick) {
        Panel2DblClick();
        // Returning true ends the handling of the double click; other events go on to QDialog.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TSimilarRetrievalDlg::Label10Click() {
    main_.Codefilter1Click();
}

// Appends the text selected in the document view to the report, with formatting, under a title
// made from the text of the current hit. The selection is checked again here, as the button state
// alone does not guarantee it.
void TSimilarRetrievalDlg::QuoteBtnClick() {
    TDM* dm = main_.dataModule();
    const int row = hits_->CurrentRow();
    if (!dm || !dm->OutTable || row < 1) return;
    try {
        const richtext::RichText& view = main_.casesPane().memo()->Memo();
        if (view.SelLength() <= 0) return;
        dm->AppendRTF(TextRetrievalFrm::QuoteTitle(hits_->rows().value(row).value(2)), QString(), 7,
                      view.SelTextAsRtf());
    } catch (const std::exception& e) {
        // A quote that cannot be written leaves the report and the hits as they were.
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
}

void TSimilarRetrievalDlg::SpeedButton4Click() {
    if (!main_.project().isOpen() || !main_.canEditCodebook()) return;
    // A code of the other project is offered under its own name.
    QString preset;
    if (otherSource() && CodeList->currentItem()) preset = CodeList->currentItem()->text(0);
    const QString name = main_.DefineNewCode(this, main_.execDialog, preset);
    if (name.isEmpty()) return;
    const QStringList codes = main_.coding().codebook().Tree().CodeNames();
    // Refilling the box loses its choice, so the new code is selected afterwards. MatchExactly
    // respects case, unlike the lookup in ShowCode.
    CodeList2->clear();
    CodeList2->addItems(codes);
    CodeList2->setCurrentIndex(CodeList2->findText(name, Qt::MatchExactly));
    // The examples list changes only if it shows this project's codes; those of the other project
    // are not affected by a new code here.
    if (!otherSource()) ReadCodesList();
    updateButtons();
}

// Texts of the hits now in the grid, in grid order, without the heading and without empty rows.
QStringList TSimilarRetrievalDlg::rowTexts() const {
    QStringList texts;
    for (int r = 1; r < hits_->rows().size(); ++r)
        if (!HitList::RowEmpty(hits_->rows()[r])) texts << hits_->rows()[r].value(2);
    return texts;
}

// Developer check of the search quality, started by a double click on the button bar. It shows
// each code in turn and counts the precision of its hits, may then code the hits judged good, and
// reports the result. Outside developer mode it returns an empty list and changes nothing.
QStringList TSimilarRetrievalDlg::Panel2DblClick() {
    if (!KMisc::DeveloperMode) return {};
    QStringList names;
    for (int i = 0; i < CodeList->topLevelItemCount(); ++i) names << CodeList->topLevelItem(i)->text(0);
    // All codes are counted before any coding starts, since the second pass takes hits out of
    // result_ and would lower the counts.
    QVector<PrecisionCount> counts;
    for (const QString& name : names) {
        ShowCode(name);
        counts << CountPrecision(name, rowTexts());
    }
    int coded = 0;
    if (isCoded->isChecked() && main_.canCode()) {
        for (const QString& name : names) {
            ShowCode(name);
            const QStringList texts = rowTexts();
            const QList<int> good = GoodRowsToCode(texts, CodeWordOf(name));
            QList<int> bad;
            // good holds positions from 0 in texts, while removeRows wants grid rows from 1. With
            // four texts and good {0, 2}, positions 1 and 3 are bad, giving rows 2 and 4. This
            // holds when rowTexts has left out no row.
            for (int r = 0; r < texts.size(); ++r)
                if (!good.contains(r)) bad << r + 1;
            // Rows not judged good are removed first, because the coding call below works on the
            // whole list. They stay removed from result_ even if nothing is coded afterwards.
            if (!bad.isEmpty()) removeRows(bad);
            if (good.isEmpty()) continue;
            coded += int(good.size());
            const int done = hits_->CodeAllBtnClick(CodeList2->currentText(),
                                                    CodeRetrievalFrm::CheckListText(lastRun_.searchDocVars), -1, false);
            if (done > 0) {
                if (CodeHits* c = currentCode()) c->lines.clear();
                ShowCode(name);
            }
        }
        if (main_.gridView().GridViewMode()) main_.gridView().UpdateCodeMarks(false);
    }
    const QStringList report =
        PrecisionReport(counts, QString::number(MinSimilarity->value(), 'f', 2), SpinEdit1->value(), coded);
    KMisc::hvShowMessage(report.join(QStringLiteral("\r\n")));
    // Reports of repeated runs are collected in reports_, each followed by two empty lines.
    reports_ << report << QString() << QString();
    return report;
}
