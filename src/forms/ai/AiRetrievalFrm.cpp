/*
 * Finds text by AI: one page collects the query, the other lists the segments picked by the answer
 * and lets the user code, quote, delete or pass them on. Query reads the controls into one value;
 * RunBtnClick cuts the texts into units, sends their blocks to the engine and turns the answer
 * lines into hit rows. It also stores the unit, variables, description and condition in the result
 * fields, so the hits page keeps working from the query that produced its rows after the first
 * page is edited. The lists are filled by initialize, which must follow the constructor.
 * RefreshButtons governs the first page and UpdateButtons the second.
 */
#include "forms/ai/AiRetrievalFrm.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

#include "ai/AIEngine.h"
#include "codebook/Codebook.h"
#include "codebook/CodeTreeModel.h"
#include "core/CaseTableHost.h"
#include "core/DataM.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/KMiscShell.h"
#include "core/KMiscText.h"
#include "forms/ai/AIAssistant.h"
#include "forms/codebook/CodebookCommands.h"
#include "forms/codebook/CodebookDialogs.h"
#include "forms/core/CheckLists.h"
#include "forms/core/KMiscForms.h"
#include "forms/document/DocumentCoding.h"
#include "forms/document/DragDropFrm.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/mainwindow/GridViewFrm.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/retrieval/HitListFrm.h"
#include "forms/retrieval/QueryFrm.h"
#include "forms/retrieval/RetrievalFrame.h"
#include "forms/services/WindowServices.h"
#include "forms/retrieval/TextRetrievalFrm.h"
#include "forms/richtext/WPRichText.h"
#include "forms/textmining/ClassifyFrm.h"
#include "forms/textmining/WordFreqFrm.h"
#include "mainwindow/ProjectLifecycle.h"
#include "platform/richtext/RichText.h"
#include "retrieval/coding/CodingRetrieval.h"
#include "textmining/CompanionHandOver.h"

using namespace AiRetrieval;
using CheckLists::checkedItems;
using CheckLists::checkItems;
using CheckLists::checkList;
using CheckLists::fillCheckList;
using CheckLists::tool;

namespace {

const QChar kAiRetrievalQueryType = u'A';
const QString kAiRetrievalCaption = QStringLiteral("AI Retrieval - ");
const QString kAiRetrievalListing = QStringLiteral("Text retrieval listing");

bool aiRetrievalRight(int position) {
    return CheckLists::UserHasRight(position);
}

// The order of the hit grid's columns before the user moves any.
QStringList AiRetrievalColumnOrder() {
    return {QStringLiteral("a a a"),    QStringLiteral("Case #"),   QStringLiteral("Case"),
            QStringLiteral("Variable"), QStringLiteral("Paragraph"), QStringLiteral("Segment"),
            QStringLiteral("Code: "),   QStringLiteral("Sentence"), QStringLiteral("Text")};
}

}  // namespace

// The order matters: the pages create HitGrid and the buttons, the frame is built on HitGrid, and
// the hit list comes from the frame. Signals are connected after that, since their handlers use
// frame_, hits_ and history_ and must not run before these are set.
TAiRetrievalDlg::TAiRetrievalDlg(TMain& main, TAIAssistant& ai) : QDialog(&main), main_(main), ai_(ai) {
    setObjectName(QStringLiteral("AiRetrievalDlg"));
    setWindowTitle(QStringLiteral("AI Text Retrieval"));
    setSizeGripEnabled(true);
    resize(900, 600);
    Notebook = new QTabWidget(this);
    auto* page1 = new QWidget(Notebook);
    auto* page2 = new QWidget(Notebook);
    Notebook->addTab(page1, QStringLiteral("Search Expression"));
    Notebook->addTab(page2, QStringLiteral("Search Hits"));
    buildExpressionPage(page1);
    buildHitsPage(page2);
    auto* top = new QVBoxLayout(this);
    top->addWidget(Notebook);

    frame_ = new TRetrievalFrame(*this, HitGrid,
                                 {kAiRetrievalQueryType, kAiRetrievalListing,
                                  QStringLiteral("List of retrieved text segments"), kAiRetrievalListing},
                                 main_.windowServices().grid, main_.queryDlg(), main_);
    hits_ = &frame_->makeHitList(HitList::Traits{kAiRetrievalCaption, 0, u'\t'});
    // The service receives functions and not values, so it sees the unit and first variable of the
    // latest search. Before any search value(0) gives an empty string.
    frame_->setHitService(std::unique_ptr<HitList::CodingService>(NewTextHitService(
        main_, *hits_, [this] { return resultUnit_; }, [this] { return resultVars_.value(0); })));
    hits_->hiddenColumns = {0};
    hits_->AttachMultilines(isMultilines);
    hits_->AttachSearchFooter(SearchTable);
    hits_->EnableCopyMenu();
    hits_->KeepColumnOrder(objectName(), AiRetrievalColumnOrder());
    hits_->shortcutKeys = true;
    // There is nothing to list before the first search, so the hits page starts out disabled.
    Notebook->setTabEnabled(1, false);

    frame_->attachClassifyPanel(MainClassifyServices(main_, QStringLiteral("AI text retrieval")), ClassifyBtn,
                                classifyHost_, [this] { return main_.casesPane().memo()->Memo().Text(); }, [this] {
                                    // Asked for when the panel needs it, because the place of the
                                    // Text column depends on the header of the last search.
                                    // Whole-document hits are classified through kDocumentText in
                                    // place of a column.
                                    if (resultUnit_ == UnitDocuments)
                                        return TRetrievalFrame::ClassifyColumns{0, Classification::kDocumentText, 2};
                                    return TRetrievalFrame::ClassifyColumns{0, column(QStringLiteral("Text")), 0};
                                });
    history_ = LoadHistory();
    connectSignals();
    RefreshButtons();
}

// Conditions collected during this opening are written back here, however the dialog was closed,
// and the next constructor loads them again.
TAiRetrievalDlg::~TAiRetrievalDlg() {
    SaveHistory(history_);
}

void TAiRetrievalDlg::buildExpressionPage(QWidget* page) {
    MemoList = checkList(QStringLiteral("MemoList"), page);
    SearchUnit = new QComboBox(page);
    SearchUnit->setObjectName(QStringLiteral("SearchUnit"));
    // Items are added in unit order so that the combo index is the unit itself; Query and SetQuery
    // convert nothing. Segments must remain the last entry, at index 3, because initialize adds or
    // removes it without shifting the others.
    for (int u = UnitDocuments; u <= UnitSegments; ++u) SearchUnit->addItem(UnitCaption(u));
    SearchUnit->setCurrentIndex(UnitParagraphs);
    SearchUnit->setProperty("Tag", 1);
    UncodedBtn = new QCheckBox(QStringLiteral("Uncoded text segments only"), page);
    UncodedBtn->setObjectName(QStringLiteral("UncodedBtn"));
    codeFilter_ = new QWidget(page);
    CodeAll = new QRadioButton(QStringLiteral("All"), codeFilter_);
    CodeAll->setObjectName(QStringLiteral("CodeAll"));
    CodeAll->setProperty("Tag", 1);
    CodeSelected = new QRadioButton(QStringLiteral("Selected:"), codeFilter_);
    CodeSelected->setObjectName(QStringLiteral("CodeSelected"));
    CodeSelected->setProperty("Tag", 1);
    CodeAll->setChecked(true);
    // The group makes the two buttons exclusive, so setting one is enough to clear the other.
    auto* codeChoice = new QButtonGroup(this);
    codeChoice->addButton(CodeAll);
    codeChoice->addButton(CodeSelected);
    CodesList = checkList(QStringLiteral("CodesList"), codeFilter_);
    CodesBtn = tool(QStringLiteral("CodesBtn"), QStringLiteral("..."), QStringLiteral("Code selection"), codeFilter_);
    auto* cf = new QGridLayout(codeFilter_);
    cf->setContentsMargins(0, 0, 0, 0);
    cf->addWidget(CodeAll, 0, 0);
    cf->addWidget(CodeSelected, 0, 1);
    cf->addWidget(CodesBtn, 0, 2);
    cf->addWidget(CodesList, 1, 0, 1, 3);

    auto* query = new QGroupBox(QStringLiteral("AI Query"), page);
    ExpressionStr = new QPlainTextEdit(query);
    ExpressionStr->setObjectName(QStringLiteral("ExpressionStr"));
    ExpressionStr->setPlainText(kDefaultCondition);
    // The filter gives Enter its search meaning in this field; see eventFilter.
    ExpressionStr->installEventFilter(this);
    ShowQueries = tool(QStringLiteral("ShowQueries"), QString(QChar(0x25BC)), QStringLiteral("Select previous AI query"), query);
    SaveQueryBtn = tool(QStringLiteral("SaveQueryBtn"), QStringLiteral("Save"), QStringLiteral("Save query"), query);
    LoadQueryBtn = tool(QStringLiteral("LoadQueryBtn"), QStringLiteral("Load"),
                        QStringLiteral("Load a previously saved query"), query);
    auto* qg = new QGridLayout(query);
    qg->addWidget(new QLabel(QStringLiteral("Please retrieve all text..."), query), 0, 0);
    auto* queryButtons = new QHBoxLayout;
    queryButtons->addStretch();
    queryButtons->addWidget(ShowQueries);
    queryButtons->addWidget(LoadQueryBtn);
    queryButtons->addWidget(SaveQueryBtn);
    qg->addLayout(queryButtons, 0, 1);
    qg->addWidget(ExpressionStr, 1, 0, 1, 2);

    VarList = checkList(QStringLiteral("VarList"), page);
    auto* vars = new QGroupBox(QStringLiteral("Variables in report"), page);
    varGroup_ = vars;
    auto* vg = new QVBoxLayout(vars);
    vg->addWidget(new QLabel(QStringLiteral("Add variables:"), vars));
    vg->addWidget(VarList);

    RunBtn = new QPushButton(QStringLiteral("Search"), page);
    RunBtn->setObjectName(QStringLiteral("RunBtn"));
    // A push button in a QDialog is otherwise an auto-default one, and Enter pressed in another
    // field could start a search.
    RunBtn->setAutoDefault(false);

    auto* g = new QGridLayout(page);
    g->addWidget(new QLabel(QStringLiteral("Search in:"), page), 0, 0);
    g->addWidget(MemoList, 1, 0, 3, 1);
    g->addWidget(new QLabel(QStringLiteral("Search unit:"), page), 0, 1);
    g->addWidget(SearchUnit, 1, 1);
    g->addWidget(UncodedBtn, 2, 1);
    g->addWidget(codeFilter_, 3, 1);
    g->addWidget(vars, 0, 2, 4, 1);
    g->addWidget(query, 4, 0, 1, 3);
    auto* run = new QHBoxLayout;
    run->addStretch();
    run->addWidget(RunBtn);
    g->addLayout(run, 5, 0, 1, 3);
}

void TAiRetrievalDlg::buildHitsPage(QWidget* page) {
    HitGrid = new QTableWidget(page);
    HitGrid->setObjectName(QStringLiteral("HitGrid"));
    CodeList2 = new QComboBox(page);
    CodeList2->setObjectName(QStringLiteral("CodeList2"));
    CodeList2->setMinimumContentsLength(14);
    CodeBtn = tool(QStringLiteral("CodeBtn"), QStringLiteral("Code"), QStringLiteral("Code selected hit"), page);
    CodeAllBtn = tool(QStringLiteral("CodeAllBtn"), QStringLiteral("Code all"), QStringLiteral("Code all hits"), page);
    DelBtn = tool(QStringLiteral("DelBtn"), QStringLiteral("Delete"), QStringLiteral("Delete hit from the list"), page);
    SpeedButton4 = tool(QStringLiteral("SpeedButton4"), QStringLiteral("New"), QStringLiteral("Define new code"), page);
    QuoteBtn = tool(QStringLiteral("QuoteBtn"), QStringLiteral("Quote"),
                    QStringLiteral("Append selected text as a quote to the Pagehold"), page);
    AIQueryBtn = tool(QStringLiteral("AIQueryBtn"), QStringLiteral("AI"), QStringLiteral("Run an AI Query on the table below"),
                      page);
    CloudBtn = tool(QStringLiteral("CloudBtn"), QStringLiteral("Cloud"), QStringLiteral("Word cloud"), page);
    ClassifyBtn = tool(QStringLiteral("ClassifyBtn"), QStringLiteral("Classify"),
                       QStringLiteral("Show/hide automatic document classification panel"), page);
    // The checked state doubles as the sign that the classification panel is open; RunBtnClick
    // unchecks it when the hits are replaced.
    ClassifyBtn->setCheckable(true);
    LexmetraBtn = tool(QStringLiteral("LexmetraBtn"), QStringLiteral("Lexmetra"),
                       QStringLiteral("Run Lexmetra on retrieved segments"), page);
    DragBtn = tool(QStringLiteral("DragBtn"), QStringLiteral("Coding Table"),
                   QStringLiteral("Display Results using the Coding Table"), page);
    SaveToReport = tool(QStringLiteral("SaveToReport"), QStringLiteral("Report"),
                        QStringLiteral("Append table to report\nPress SHIFT key to edit/enter description"), page);
    SaveBtn2 = tool(QStringLiteral("SaveBtn2"), QStringLiteral("Save"), QStringLiteral("Save retrieved text to disk"), page);
    PrintBtn2 = tool(QStringLiteral("PrintBtn2"), QStringLiteral("Print"), QStringLiteral("Print retrieved text"), page);
    isMultilines = tool(QStringLiteral("isMultilines"), QStringLiteral("Multilines"), QStringLiteral("Multilines"), page);
    SearchTable = tool(QStringLiteral("SearchTable"), QStringLiteral("Search"), QStringLiteral("Search table"), page);
    classifyHost_ = new QWidget(page);
    classifyHost_->setObjectName(QStringLiteral("ClassifyHost"));
    // Stays hidden until the classification panel is called up, so the hit table has the full
    // height.
    classifyHost_->hide();
    codeLabel_ = new QLabel(QStringLiteral("CODE:"), page);
    auto* v = new QVBoxLayout(page);
    auto* bar = new QHBoxLayout;
    for (QToolButton* b : {isMultilines, SearchTable, AIQueryBtn, CloudBtn, ClassifyBtn, LexmetraBtn, DragBtn,
                           SaveToReport, SaveBtn2, PrintBtn2})
        bar->addWidget(b);
    bar->addStretch();
    bar->addWidget(codeLabel_);
    bar->addWidget(CodeList2);
    for (QToolButton* b : {CodeBtn, CodeAllBtn, DelBtn, SpeedButton4, QuoteBtn}) bar->addWidget(b);
    v->addLayout(bar);
    v->addWidget(HitGrid, 3);
    v->addWidget(classifyHost_, 2);
}

void TAiRetrievalDlg::connectSignals() {
    for (QListWidget* list : {MemoList, CodesList, VarList})
        connect(list, &QListWidget::itemChanged, this, &TAiRetrievalDlg::RefreshButtons);
    // Ticking a code switches the choice to "Selected:", so the tick takes effect at once.
    // Unticking does not switch back to "All".
    connect(CodesList, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (item->checkState() == Qt::Checked) CodeSelected->setChecked(true);
    });
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{UncodedBtn, CodeAll, CodeSelected})
        connect(b, &QAbstractButton::toggled, this, &TAiRetrievalDlg::RefreshButtons);
    connect(SearchUnit, &QComboBox::currentIndexChanged, this, &TAiRetrievalDlg::RefreshButtons);
    connect(ExpressionStr, &QPlainTextEdit::textChanged, this, &TAiRetrievalDlg::RefreshButtons);
    connect(RunBtn, &QPushButton::clicked, this, &TAiRetrievalDlg::RunBtnClick);
    frame_->attachQueryButtons(SaveQueryBtn, LoadQueryBtn,
                               {[this] { return SavedQueryDescription(Query()); },
                                [this] { return SavedQueryContent(Query()); },
                                [this](const QString& content) {
                                    // The saved content is read over the current query and not
                                    // over an empty one, so a setting it does not touch keeps what
                                    // the page shows.
                                    AiRetrieval::Query q = Query();
                                    QueryFromSavedContent(content, q);
                                    SetQuery(q);
                                    RefreshButtons();
                                }},
                               [this] { RefreshButtons(); });
    connect(ShowQueries, &QToolButton::clicked, this, &TAiRetrievalDlg::ShowQueriesClick);
    connect(CodesBtn, &QToolButton::clicked, this, &TAiRetrievalDlg::CodesBtnClick);
    connect(CodeBtn, &QToolButton::clicked, this, &TAiRetrievalDlg::CodeBtnClick);
    connect(CodeAllBtn, &QToolButton::clicked, this, &TAiRetrievalDlg::CodeAllBtnClick);
    connect(DelBtn, &QToolButton::clicked, this, &TAiRetrievalDlg::DelBtnClick);
    connect(QuoteBtn, &QToolButton::clicked, this, &TAiRetrievalDlg::QuoteBtnClick);
    connect(SpeedButton4, &QToolButton::clicked, this, &TAiRetrievalDlg::SpeedButton4Click);
    connect(AIQueryBtn, &QToolButton::clicked, this, &TAiRetrievalDlg::AIQueryBtnClick);
    connect(DragBtn, &QToolButton::clicked, this, &TAiRetrievalDlg::DragBtnClick);
    connect(LexmetraBtn, &QToolButton::clicked, this, &TAiRetrievalDlg::LexmetraBtnClick);
    connect(SaveToReport, &QToolButton::clicked, this, &TAiRetrievalDlg::SaveToReportClick);
    connect(SaveBtn2, &QToolButton::clicked, frame_, &TRetrievalFrame::saveTable);
    connect(PrintBtn2, &QToolButton::clicked, frame_, &TRetrievalFrame::printTable);
    // The quote button follows the document view's selection.
    connect(main_.casesPane().memo(), &TWPRichText::SelectionChanged, this, &TAiRetrievalDlg::UpdateButtons);
    WordFreqFrm::WireCloudButton(main_, CloudBtn, this, HitGrid, {});
    connect(CodeList2, &QComboBox::currentTextChanged, this, &TAiRetrievalDlg::UpdateButtons);
    // Hits can also change from within the hit list, so the buttons listen to it and not just to
    // the handlers of this dialog.
    connect(hits_, &THitList::hitsChanged, this, &TAiRetrievalDlg::UpdateButtons);
    // Back on the first page, a codebook changed meanwhile is read again.
    connect(Notebook, &QTabWidget::currentChanged, this, [this](int page) {
        if (page != 0 || !main_.coding().codebook().CodebookChanged) return;
        main_.codebookCommands().ReLoadCodeCheckList(CodesList);
        // The code box on the hits page shows the same codebook, so it is refilled together with
        // the check list.
        fillCodeBox();
    });
}

// Coding needs all three conditions. The result decides whether the coding bar is visible and is
// checked again by the coding handlers, so a direct call cannot get past it.
bool TAiRetrievalDlg::codingBarShown() const {
    return main_.canCode() && aiRetrievalRight(5) && aiRetrievalRight(7);
}

// Refills the code box and keeps the chosen code if the codebook still has it. If it is gone the
// box ends up empty, and UpdateButtons then disables coding.
void TAiRetrievalDlg::fillCodeBox() {
    const QStringList codes = main_.coding().codebook().Tree().CodeNames();
    const QString box = CodeList2->currentText();
    CodeList2->clear();
    CodeList2->addItems(codes);
    // Adding items to an empty combo box selects the first one. Clearing the selection prevents
    // hits from being coded with a code nobody chose.
    CodeList2->setCurrentIndex(-1);
    if (!box.isEmpty() && codes.contains(box)) CodeList2->setCurrentText(box);
}

// Brings the page in line with the user's rights and the open project: units offered, lists,
// default ticks and visible buttons. It clears the lists before filling them, so it can be run
// again.
void TAiRetrievalDlg::initialize() {
    try {
        const bool coding = aiRetrievalRight(5);
        // With all units the combo has four entries and segments sit at index 3. The tests on the
        // count make the step repeatable: with the coding right and four entries nothing is added,
        // and without the right three entries are left alone.
        if (coding && SearchUnit->count() < 4) SearchUnit->addItem(UnitCaption(UnitSegments));
        if (!coding && SearchUnit->count() > 3) SearchUnit->removeItem(UnitSegments);
        varGroup_->setVisible(aiRetrievalRight(14));
        const bool bar = codingBarShown();
        for (QWidget* w : std::initializer_list<QWidget*>{codeLabel_, CodeList2, CodeBtn, CodeAllBtn, DelBtn, SpeedButton4,
                                                          QuoteBtn})
            w->setVisible(bar);
        QStringList docs, vars;
        DocumentAndCaseVariables(docs, vars);
        MemoList->clear();
        VarList->clear();
        CodesList->clear();
        fillCheckList(MemoList, docs);
        fillCheckList(VarList, vars);
        fillCheckList(CodesList, main_.coding().codebook().Tree().CodeNames());
        // The variable shown in the main window is the default place to search; when none is
        // shown, the first document variable takes its place.
        const QString current = main_.casesPane().shownVariable();
        checkItems(MemoList, {current.isEmpty() && !docs.isEmpty() ? docs.first() : current});
        if (SearchUnit->currentIndex() < 0) SearchUnit->setCurrentIndex(UnitParagraphs);
        fillCodeBox();
        // The saved-query buttons follow the menu level.
        const bool savedQueries = main_.queryDlg().hasStorage();
        SaveQueryBtn->setVisible(savedQueries);
        LoadQueryBtn->setVisible(savedQueries);
        const bool pages = main_.reportPagesOffered();
        SaveToReport->setVisible(pages);
        // This has to come after the loop that shows the whole coding bar, because quoting also
        // needs the report pages and narrows what the loop set.
        QuoteBtn->setVisible(bar && pages);
        RefreshButtons();
        UpdateButtons();
    } catch (const std::exception&) {
        KMisc::hvShowMessage(QStringLiteral("Error in AiRetrievalDlg.FormActivate"));
    }
}

// Takes a snapshot of the first page. Settings that do not apply to the unit or the user's rights
// are left out here, so callers need not check them again.
AiRetrieval::Query TAiRetrievalDlg::Query() const {
    AiRetrieval::Query q;
    q.docVars = checkedItems(MemoList);
    // A combo box without a selection reports -1, which becomes the first unit.
    q.unit = std::max(0, SearchUnit->currentIndex());
    // The tick counts for paragraphs and sentences alone. If the user ticks it and then moves to
    // documents, the box is hidden but still ticked; the query says false, and the tick counts
    // again on returning to paragraphs.
    q.uncodedOnly = UncodedBtn->isChecked() && (q.unit == UnitParagraphs || q.unit == UnitSentences);
    q.codesSelected = CodeSelected->isChecked();
    q.codes = checkedItems(CodesList);
    q.condition = ExpressionStr->toPlainText();
    if (aiRetrievalRight(14)) q.addedVars = checkedItems(VarList);
    return q;
}

// Puts a query back into the controls, the reverse of Query.
void TAiRetrievalDlg::SetQuery(const AiRetrieval::Query& q) {
    checkItems(MemoList, q.docVars);
    // A saved query may name a unit this user is not offered. Segments, index 3, with three
    // entries in the combo is passed over and the present unit stays.
    if (q.unit >= 0 && q.unit < SearchUnit->count()) SearchUnit->setCurrentIndex(q.unit);
    UncodedBtn->setChecked(q.uncodedOnly);
    (q.codesSelected ? CodeSelected : CodeAll)->setChecked(true);
    checkItems(CodesList, q.codes);
    ExpressionStr->setPlainText(q.condition);
    checkItems(VarList, q.addedVars);
    // The controls signal just when their value changes, so an explicit refresh covers a query
    // equal to what is already shown.
    RefreshButtons();
}

// Recomputes the first page's state from a fresh Query each time and keeps nothing between calls,
// so any change may trigger it and repeated calls do no harm.
void TAiRetrievalDlg::RefreshButtons() {
    const AiRetrieval::Query q = Query();
    UncodedBtn->setVisible(q.unit == UnitParagraphs || q.unit == UnitSentences);
    const bool segments = q.unit == UnitSegments;
    codeFilter_->setVisible(segments && aiRetrievalRight(5));
    // The chosen codes matter when the unit is segments and "Selected:" is on; in other cases this
    // passes. The test is on the length of the list's text and not on the number of ticks, and its
    // limit of more than 3 characters equals the 4 or more asked of the variables below.
    const bool codesOk = !(segments && q.codesSelected) || CodeRetrievalFrm::CheckListText(q.codes).size() > 3;
    RunBtn->setEnabled(CodeRetrievalFrm::CheckListText(q.docVars).size() >= 4 && codesOk &&
                       !KMisc::FSansBlanc(q.condition).isEmpty() && ActiveCaseTable());
    // The saved-query buttons are told whether the query could be run, so this must follow the
    // setEnabled call above.
    frame_->refreshQueryButtons(RunBtn->isEnabled());
    ShowQueries->setEnabled(!history_.isEmpty());
    QPalette pal = CodesList->palette();
    // With "All" the codes are greyed by colour and the list stays enabled, because a tick in it
    // is a way to switch to "Selected:".
    pal.setColor(QPalette::Text, q.codesSelected ? QColor(Qt::black) : QColor(192, 192, 192));
    CodesList->setPalette(pal);
}

// Sets the hits page's buttons from the current hit, the selection in the document view and the
// unit of the last search. It reads resultUnit_ and not the combo, since the listed rows belong to
// the search already made.
void TAiRetrievalDlg::UpdateButtons() {
    const int row = hits_->CurrentRow();
    // Row 0 of the hit list is the header, so a real hit starts at row 1, and a row without
    // content does not count as one.
    const bool listed = hits_->NbHits() > 0 && row > 0 && !HitList::RowEmpty(hits_->rows().value(row));
    TWPRichText* view = main_.casesPane().memo();
    const bool viewSelection = view && view->Memo().SelLength() > 0;
    const bool bar = codingBarShown();
    // Below document level the code goes onto a stretch of text, so something must be selected in
    // the view. A whole-document hit needs no selection.
    CodeBtn->setEnabled(bar && listed && !CodeList2->currentText().isEmpty() &&
                        (viewSelection || resultUnit_ == UnitDocuments));
    CodeAllBtn->setEnabled(CodeBtn->isEnabled());
    DelBtn->setEnabled(listed && (viewSelection || resultUnit_ == UnitDocuments));
    // A quote is made from the selected text, which is why document hits are excluded even though
    // they can be deleted.
    QuoteBtn->setEnabled(DelBtn->isEnabled() && resultUnit_ != UnitDocuments);
    SpeedButton4->setEnabled(main_.canEditCodebook());
    for (QToolButton* b : {SaveBtn2, PrintBtn2, SaveToReport, AIQueryBtn, ClassifyBtn}) b->setEnabled(listed);
    CloudBtn->setEnabled(listed && resultUnit_ != UnitDocuments);
    DragBtn->setEnabled(listed && bar && resultUnit_ != UnitDocuments);
    // Follows the main menu's own entry: if it is missing, disabled or hidden, the button is off
    // as well.
    QAction* textMining = main_.menuItem(QStringLiteral("RunLexmetra"));
    LexmetraBtn->setEnabled(listed && resultUnit_ != UnitDocuments && textMining && textMining->isEnabled() &&
                            textMining->isVisible());
}

// Runs the search from query to hit rows. Errors are reported inside, and the closing steps run
// whether the search succeeded, was stopped or failed.
void TAiRetrievalDlg::RunBtnClick() {
    // The flag refuses a second start, by click or by Enter, while a search is under way.
    if (!RunBtn->isEnabled() || hits_->isRetrieving) return;
    std::unique_ptr<TextRetrievalFrm::TextRetrievalSource> source = NewTableTextSource(main_);
    if (!source) return;
    // Pending edits are saved before the texts are read, so the search sees what the user last
    // typed.
    main_.casesPane().SaveModifications();
    const AiRetrieval::Query q = Query();
    AddToHistory(history_, q.condition);
    RefreshButtons();
    // The grid view stays available for a single document variable and is switched off for
    // several; done switches it on again.
    if (q.docVars.size() > 1)
        main_.gridView().DisableGridView();
    else
        main_.gridView().EnableGridView();
    // Classification results belong to the old hits, so they are cleared and the panel is closed
    // before the rows change.
    frame_->classifyPanel().ClearGrid();
    if (ClassifyBtn->isChecked()) ClassifyBtn->setChecked(false);
    const QString info = TRInfo(q);
    if (main_.casesPane().keepLog) main_.casesPane().keepLog(QStringLiteral("AIR"), info, QString(), 6);
    // From here on the hits page answers for this query. The fields are set before the rows are
    // replaced, so code reacting to the new rows finds the matching unit and variables.
    resultUnit_ = q.unit;
    resultVars_ = q.docVars;
    resultInfo_ = info;
    resultCondition_ = q.condition;
    // Leaves just the header, which removes the old hits before the new search starts.
    hits_->SetRows({HeaderFor(q)});

    QVector<QStringList> rows;
    hits_->isRetrieving = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        // The callback reports progress and returns false once a stop is requested.
        const Units units = CutUnits(q, *source, [](int percent) {
            KMisc::SetGaugeDlg(QStringLiteral(" - Extracting \""), percent, true);
            return !KMisc::StopRequested;
        });
        KMisc::SetGaugeDlg(QString(), 0, false);
        // The wait cursor covers the cutting alone; it is taken off before the engine runs.
        QApplication::restoreOverrideCursor();
        // A stopped extraction or one without units never reaches the engine, and rows stays
        // empty.
        if (!units.stopped && !units.keys.isEmpty()) {
            const RunOutcome outcome = Run(ai_.engine(), units.blocks, q.condition);
            rows = HitRows(outcome.lines, units, q);
        }
    } catch (const std::exception& e) {
        KMisc::SetGaugeDlg(QString(), 0, false);
        // An exception from CutUnits arrives with the wait cursor still set, one from Run after it
        // was restored. The test avoids restoring a cursor that is not there.
        if (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    // Reached after a reported error too; if the flag stayed set, no further search could be
    // started.
    hits_->isRetrieving = false;
    main_.casesPane().ReadRecord();
    // Called even without hits, so an empty result shows the header of the new query and not that
    // of an earlier one.
    hits_->ShowResult(HeaderFor(q), rows, Notebook, 1);
    UpdateButtons();
}


// Lists earlier conditions below the button. The popupMenu callback, when set, shows the menu
// instead; the menu lives on the stack, so it must not be kept after the call.
void TAiRetrievalDlg::ShowQueriesClick() {
    if (history_.isEmpty()) return;
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("QueryList"));
    for (int i = 0; i < history_.size(); ++i) {
        QAction* a = menu.addAction(HistoryLine(history_[i]));
        // The index is captured by value, since the loop variable is gone by the time an entry is
        // chosen.
        connect(a, &QAction::triggered, this, [this, i] { QueryListSelect(i); });
    }
    const QPoint at = ShowQueries->mapToGlobal(QPoint(0, ShowQueries->height()));
    if (popupMenu)
        popupMenu(&menu, at);
    else
        menu.exec(at);
}

// Indexes outside the history are ignored. The condition is put in the field for editing and is
// not run.
void TAiRetrievalDlg::QueryListSelect(int index) {
    if (index < 0 || index >= history_.size()) return;
    ExpressionStr->setPlainText(history_[index]);
    ExpressionStr->setFocus();
    RefreshButtons();
}

void TAiRetrievalDlg::CodesBtnClick() {
    // Opening the picker already selects "Selected:", and cancelling it does not go back to "All".
    CodeSelected->setChecked(true);
    TSelectTreeForm form(main_.coding().codebook().Tree(), this);
    form.setWindowTitle(QStringLiteral("Code selection"));
    form.LoadItems(CodesList);
    // The main window's execDialog callback, when set, takes the place of exec and must return the
    // same result codes.
    const int result = main_.execDialog ? main_.execDialog(&form) : form.exec();
    if (result == QDialog::Accepted) form.SaveItems(CodesList);
    RefreshButtons();
}

// Codes the current hit with the code in the box. The state is tested again because the method can
// be called without the button.
void TAiRetrievalDlg::CodeBtnClick() {
    if (!CodeBtn->isEnabled() || !codingBarShown()) return;
    hits_->CodeBtnClick(CodeList2->currentText());
    main_.coding().ForceBookmarkRefresh();
    UpdateButtons();
}

void TAiRetrievalDlg::CodeAllBtnClick() {
    if (!CodeAllBtn->isEnabled() || !codingBarShown()) return;
    // The hit list gets the variables of the search that made the hits, not those ticked now, and
    // returns how many hits it coded.
    const int coded = hits_->CodeAllBtnClick(CodeList2->currentText(), CodeRetrievalFrm::CheckListText(resultVars_),
                                             column(QStringLiteral("Variable")));
    // The marks in the grid view are redrawn just when something was coded and that view is in
    // use.
    if (coded > 0 && main_.gridView().GridViewMode()) main_.gridView().UpdateCodeMarks(false);
    UpdateButtons();
}

void TAiRetrievalDlg::DelBtnClick() {
    hits_->DelBtnClick();
    UpdateButtons();
}

// Looks the title up in the header row and gives -1 if it is absent. The whole title has to match:
// in a header starting "a a a", "Case #", "Case", the title "Case" gives 2 and not 1. Reading a
// cell with value(-1) yields an empty string.
int TAiRetrievalDlg::column(const QString& title) const {
    return int(hits_->rows().value(0).indexOf(title));
}

// Adds the text selected in the document view as a page. The hit row supplies the title, case and
// variable, but the body is the live selection, which may be shorter than the hit.
void TAiRetrievalDlg::QuoteBtnClick() {
    TDM* dm = main_.dataModule();
    const int row = hits_->CurrentRow();
    if (!dm || !dm->OutTable || row < 1 || resultUnit_ == UnitDocuments) return;
    try {
        const richtext::RichText& view = main_.casesPane().memo()->Memo();
        // Tested here as well as in UpdateButtons, because the selection can be empty on a direct
        // call.
        if (view.SelLength() <= 0) return;
        const QStringList cells = hits_->rows().value(row);
        dm->AppendRTF(TextRetrievalFrm::QuoteTitle(cells.value(column(QStringLiteral("Text")))),
                      TextRetrievalFrm::QuoteHeader(cells.value(column(QStringLiteral("Case"))),
                                                    cells.value(column(QStringLiteral("Variable"))),
                                                    UnitCaption(resultUnit_), resultCondition_),
                      7, view.SelTextAsRtf());
    } catch (const std::exception& e) {
        // A quote that cannot be built adds no page.
        KMisc::ErrorMessage(QString::fromLocal8Bit(e.what()));
    }
}

// Defines a code and selects it in the code box, ready for use on the current hit. An empty name
// means none was defined.
void TAiRetrievalDlg::SpeedButton4Click() {
    if (!main_.project().isOpen() || !main_.canEditCodebook()) return;
    const QString name = main_.DefineNewCode(this, main_.execDialog);
    if (name.isEmpty()) return;
    fillCodeBox();
    // The box is refilled first because the new name is not in it until then. A name that is not
    // found gives -1 and leaves the box without a choice.
    CodeList2->setCurrentIndex(CodeList2->findText(name, Qt::MatchExactly));
    UpdateButtons();
}

// The query may hide or show rows of HitGrid without the hit list knowing, so the count is
// refreshed afterwards, and the row heights too in multiline mode.
void TAiRetrievalDlg::AIQueryBtnClick() {
    if (hits_->NbHits() == 0) return;
    ai_.TableQuery(HitGrid, QStringLiteral("AI Query"), AIQueryBtn);
    hits_->ShowNbHits();
    if (hits_->multilines()) hits_->FitRows();
}


void TAiRetrievalDlg::DragBtnClick() {
    if (!DragBtn->isEnabled()) return;
    const int textCol = column(QStringLiteral("Text"));
    // A header without a Text column gives -1, and the coding table has nothing to work on.
    if (textCol < 0) return;
    TDragDropDlg::ShowCodingTable(main_, this, HitGrid, textCol, resultUnit_, 0, column(QStringLiteral("Variable")));
}

// Writes the hit table to files in the temporary folder and starts the companion program with the
// parameters that describe them. A missing program or a failed write ends in a message and starts
// nothing.
void TAiRetrievalDlg::LexmetraBtnClick() {
    if (!LexmetraBtn->isEnabled()) return;
    const QString program = textmining::CompanionProgram(textmining::Companion::TextMining);
    if (program.isEmpty()) {
        KMisc::hvShowMessage(textmining::CompanionMissingHint(textmining::Companion::TextMining));
        return;
    }
    textmining::HandOverGrid grid;
    for (const QStringList& row : hits_->rows()) grid.cells << row;
    // Marks the first column as hidden, as in the hit list: four columns give true, false, false,
    // false. The header in row 0 supplies the number of columns.
    for (int c = 0; c < hits_->rows().value(0).size(); ++c) grid.hidden << (c == 0);
    const textmining::HandOverResult written =
        textmining::WriteGridHandOver(grid, column(QStringLiteral("Text")), -1, KMisc::TempPath, 1);
    if (!written.tableWritten) {
        KMisc::hvShowMessage(written.error);
        return;
    }
    KMisc::ShellExec3(program, written.parameters, QFileInfo(program).absolutePath() + u'/',
                      QStringLiteral("Busy running Lexmetra! To return to Korvadel, close Lexmetra."));
    // Once ShellExec3 returns, the dialog is brought back to the front, as the other program's
    // window may have covered it.
    raise();
    activateWindow();
}

void TAiRetrievalDlg::SaveToReportClick() {
    // An empty list adds no table to the report, even if the method is called without the button.
    if (hits_->NbHits() == 0) return;
    frame_->appendTableToReport(resultInfo_, false);
}

bool TAiRetrievalDlg::eventFilter(QObject* watched, QEvent* event) {
    // Enter in the condition runs the search; Shift+Enter starts a new line.
    if (watched == ExpressionStr && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !(key->modifiers() & Qt::ShiftModifier)) {
            // The key is swallowed even when the search cannot run, so plain Enter never leaves a
            // line break in the condition.
            if (RunBtn->isEnabled()) RunBtnClick();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Accepting, rejecting and closing a QDialog all pass through here, which makes it the one place
// to clean up. A classification still running is ended first, and the grid view, which a search
// over several variables switches off, is enabled again.
void TAiRetrievalDlg::done(int result) {
    if (frame_->classifyPanel().IsExecuting()) frame_->classifyPanel().EndExecute();
    main_.gridView().EnableGridView();
    QDialog::done(result);
}

TClassifyDlg& TAiRetrievalDlg::classifyPanel() {
    return frame_->classifyPanel();
}
