/*
 * Builds the section retrieval window and carries a search from its controls to a hit list whose
 * hits can be coded. The controls themselves hold the query: Query() reads them into a
 * SectionQuery, SetQuery() writes one back, and saved queries and logged runs both go through this
 * pair. A run hands the query to RetrieveSections and its rows to the hit list, where the first
 * column of each row is a locator that SectionHitService turns into a selection in the main
 * window. Coding a hit puts markers into the document, so the service then corrects the locators
 * of the later hits. The window also keeps the description and variables of the last run, because
 * the controls may change while its hits are still shown.
 */
#include "forms/retrieval/SegmentationFrm.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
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
#include "forms/codebook/EditCode.h"
#include "forms/core/CheckLists.h"
#include "forms/document/DocumentCoding.h"
#include "forms/document/DragDropFrm.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/mainwindow/GridViewFrm.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/retrieval/CodeRetrievalFrm.h"
#include "forms/retrieval/HitListFrm.h"
#include "forms/services/WindowServices.h"
#include "forms/retrieval/QueryFrm.h"
#include "forms/retrieval/RetrievalFrame.h"
#include "forms/retrieval/TextRetrievalFrm.h"
#include "forms/richtext/WPRichText.h"
#include "forms/textmining/ClassifyFrm.h"
#include "platform/dbf/AdsTable.h"
#include "platform/richtext/RichText.h"
#include "retrieval/coding/CodingRetrieval.h"

using namespace SegmentationFrm;
using CheckLists::checkedItems;
using CheckLists::checkItems;
using CheckLists::tool;

namespace {

// Saved queries are stored and looked up by this character, so changing it would hide those
// already saved from the Load button.
const QChar kSegmentationFrmQueryType = u'X';
// Used both as the save title and as the report title; printing has its own title below.
const QString kListTitle = QStringLiteral("Retrieved section listing");
const QString kPrintTitle = QStringLiteral("List of retrieved sections");
// A coding's start and end markers each take a position in the document.
constexpr int kCodingMarkers = 2;

// Shows a section selected in the main window; a coding made there moves the later sections of
// the same document by the positions its markers take.
class SectionHitService : public TMainCodingService {
public:
    SectionHitService(TMain& main, THitList& hits) : TMainCodingService(main, hits) {}

    // Turns a row of the hit list into a selection in the main window. It returns false when the
    // locator cannot be read or the case cannot be shown, and shownRow_ then keeps its earlier
    // value, so codeSelection never takes a row that failed to open as the shown one.
    bool showHit(int row) override {
        quint32 record = 0;
        int start = 0, length = 0;
        QString variable;
        // value() gives an empty row or text for an index out of range, so a bad row number
        // reaches ReadLocator as an empty locator.
        if (!ReadLocator(hits_.rows().value(row).value(0), record, start, length, variable)) return false;
        if (!showCase(record, variable)) return false;
        shownRow_ = row;
        TWPRichText* view = main_.casesPane().memo();
        // The character count bounds the first scroll below. A section at 950 with length 40 in a
        // document of 1000 characters aims at min(1090, 999) = 999; an empty document gives 0 and
        // not -1. Bulk coding skips both scrolls, as it needs only the selection.
        richtext::RichText& memo = view->Memo();
        // Some text after the section shows with it, then the section's start.
        if (!hits_.bulkCoding()) view->ScrollToPosition(std::min(start + length + 100, std::max(0, memo.CharCount() - 1)));
        memo.SetSelection(start, length);
        // The first scroll brought the text behind the section into view; this one comes last so
        // that the start is in view whatever the section's length.
        if (!hits_.bulkCoding()) view->ScrollToPosition(start);
        return true;
    }

    // The base class does the coding and returns an empty key when nothing was coded, in which
    // case the locators stay as they are. After a coding, the sections behind it in the same
    // document have moved, and their rows must follow or the next showHit would select the wrong
    // text.
    QString codeSelection(const QString& code, bool storeNow) override {
        const QString key = TMainCodingService::codeSelection(code, storeNow);
        if (!key.isEmpty() && shownRow_ > 0) {
            // A working copy, so that the shifted rows can be compared with those still in the
            // list.
            HitList::Rows rows = hits_.rows();
            // With two markers, a later section that started at 300 is found at 302 after the
            // coding.
            ShiftLaterSections(rows, shownRow_, kCodingMarkers);
            // Row 0 is the header and holds no locator. Only rows that differ are written back,
            // which spares the grid an update for each untouched hit.
            for (int r = 1; r < rows.size(); ++r)
                if (rows[r] != hits_.rows()[r]) hits_.SetRow(r, rows[r]);
        }
        return key;
    }

private:
    // Stays -1 until showHit first succeeds; codeSelection shifts nothing without a shown row
    // above the header.
    int shownRow_ = -1;
};

}  // namespace

// The order of the steps matters: the pages create the widgets, the frame and hit list are built
// on HitGrid, and only then are signals connected and the controls updated, since those handlers
// use frame_ and hits_.
TSegmentationDlg::TSegmentationDlg(TMain& main, services::WindowServices& services)
    : QDialog(&main), main_(main), services_(services) {
    setObjectName(QStringLiteral("SegmentationDlg"));
    setWindowTitle(QStringLiteral("Section Retrieval"));
    setSizeGripEnabled(true);
    resize(860, 560);
    Notebook = new QTabWidget(this);
    auto* page1 = new QWidget(Notebook);
    auto* page2 = new QWidget(Notebook);
    Notebook->addTab(page1, QStringLiteral("Section definition"));
    Notebook->addTab(page2, QStringLiteral("Search Hits"));

    buildDefinitionPage(page1);

    buildHitsPage(page2);
    auto* top = new QVBoxLayout(this);
    top->addWidget(Notebook);

    // The dialog owns the frame as its QObject child, hence the plain pointer.
    frame_ = new TRetrievalFrame(*this, HitGrid, {kSegmentationFrmQueryType, kListTitle, kPrintTitle, kListTitle}, services_.grid,
                                 main_.queryDlg(), main_);
    hits_ = &frame_->makeHitList(GridTraits());
    // The service keeps a reference to the hit list, so the list has to be made first.
    frame_->setHitService(std::make_unique<SectionHitService>(main_, *hits_));
    // Column 0 carries the locator that showHit reads. It is hidden from the user but must stay in
    // the rows.
    hits_->hiddenColumns = {0};
    hits_->AttachMultilines(isMultilines);
    hits_->AttachSearchFooter(SearchTable);
    hits_->EnableCopyMenu();
    hits_->KeepColumnOrder(objectName());
    hits_->shortcutKeys = true;
    hits_->AddTableCommands(services_.ai, services_.companion, nullptr, ReportBtn, true, true);
    // The list starts with a header row alone, which keeps row 0 reserved for it before the first
    // run too.
    hits_->SetRows({HeaderFor()});
    setWindowTitle(QStringLiteral("Section Retrieval"));
    // There are no hits to show before a search.
    Notebook->setTabEnabled(1, false);
    // The position of the text column is looked up in the header each time the panel opens,
    // because the header belongs to the result of the last run. Column 0 serves as both locator
    // and case column.
    frame_->attachClassifyPanel(MainClassifyServices(main_, QStringLiteral("Section retrieval")), ClassifyBtn, classifyHost_,
                                [this] { return main_.casesPane().memo()->Memo().Text(); },
                                [this] {
        return TRetrievalFrame::ClassifyColumns{0, int(hits_->rows().value(0).indexOf(QStringLiteral("Text"))), 0};
                                });

    // Connecting after the pages are built keeps their initial values from triggering handlers.
    // Setting LenText to 4 would otherwise check E_FL and replace the default rule, the end of the
    // paragraph.
    connectSignals();
    UpdateControls();
}

void TSegmentationDlg::buildDefinitionPage(QWidget* page1) {
    MemoList = CheckLists::checkList(QStringLiteral("MemoList"), page1);
    // Each menu entry's object name equals its plain text. The handlers in connectSignals compare
    // that name, so changing an entry here means changing the comparison there.
    auto popupButton = [&](const QString& name, const QStringList& items, QWidget* parent) {
        auto* b = new QToolButton(parent);
        b->setObjectName(name);
        b->setPopupMode(QToolButton::InstantPopup);
        auto* menu = new QMenu(b);
        for (const QString& item : items) menu->addAction(item)->setObjectName(item);
        b->setMenu(menu);
        return b;
    };
    IncludeStart = popupButton(QStringLiteral("IncludeStart"), {QStringLiteral("with"), QStringLiteral("after")}, page1);
    StartText = new QLineEdit(page1);
    StartText->setObjectName(QStringLiteral("StartText"));
    BodBtn = tool(QStringLiteral("BodBtn"), QStringLiteral("{BOD}"), QStringLiteral(" Search from the beginning of the document"),
                  page1);
    E_Eol = new QRadioButton(QStringLiteral("at the end of the paragraph."), page1);
    E_Eol->setObjectName(QStringLiteral("E_Eol"));
    E_Str = new QRadioButton(QStringLiteral("string delimiter:"), page1);
    E_Str->setObjectName(QStringLiteral("E_Str"));
    E_FL = new QRadioButton(QStringLiteral("after a fixed length of"), page1);
    E_FL->setObjectName(QStringLiteral("E_FL"));
    E_Eol->setChecked(true);
    // Exactly one end rule is checked at a time, which lets Query() test two buttons and take the
    // third as the remaining case.
    auto* endGroup = new QButtonGroup(this);
    for (QRadioButton* b : {E_Eol, E_Str, E_FL}) endGroup->addButton(b);
    IncludeEnd = popupButton(QStringLiteral("IncludeEnd"), {QStringLiteral("before"), QStringLiteral("after")}, page1);
    EndText = new QLineEdit(page1);
    EndText->setObjectName(QStringLiteral("EndText"));
    OrBtn = tool(QStringLiteral("OrBtn"), QStringLiteral("OR"), QStringLiteral(" Insert an OR operator"), page1);
    EodBtn = tool(QStringLiteral("EodBtn"), QStringLiteral("{EOD}"), QStringLiteral(" Search for the end of the document"),
                  page1);
    LenText = new QSpinBox(page1);
    LenText->setObjectName(QStringLiteral("LenText"));
    // The minimum of 1 keeps a fixed length of zero or less out of the query.
    LenText->setRange(1, kMaxLength);
    LenText->setValue(4);
    isWholeWord = new QCheckBox(QStringLiteral("Whole words"), page1);
    isWholeWord->setObjectName(QStringLiteral("isWholeWord"));
    CaseSensitive = new QCheckBox(QStringLiteral("Case sensitive"), page1);
    CaseSensitive->setObjectName(QStringLiteral("CaseSensitive"));
    CaseSensitive->setChecked(true);
    RunBtn = new QPushButton(QStringLiteral("Search"), page1);
    RunBtn->setObjectName(QStringLiteral("RunBtn"));
    RunBtn->setAutoDefault(false);
    SaveQueryBtn = tool(QStringLiteral("SaveQueryBtn"), QStringLiteral("Save"), QStringLiteral("Save query"), page1);
    LoadQueryBtn =
        tool(QStringLiteral("LoadQueryBtn"), QStringLiteral("Load"), QStringLiteral("Load a previously saved query"), page1);
    // The captions are the only record of these two choices, so they must be set before Query() is
    // first called. The defaults leave both delimiters out of the section.
    setStartIncluded(false);
    setEndIncluded(false);

    auto* g = new QGridLayout(page1);
    g->addWidget(new QLabel(QStringLiteral("Search in:"), page1), 0, 0);
    g->addWidget(MemoList, 0, 1, 1, 4);
    g->addWidget(new QLabel(QStringLiteral("Section starts"), page1), 1, 0);
    g->addWidget(IncludeStart, 1, 1);
    g->addWidget(StartText, 1, 2, 1, 2);
    g->addWidget(BodBtn, 1, 4);
    g->addWidget(new QLabel(QStringLiteral("Section ends:"), page1), 2, 0);
    g->addWidget(E_Eol, 2, 1, 1, 4);
    g->addWidget(E_Str, 3, 0);
    g->addWidget(IncludeEnd, 3, 1);
    g->addWidget(EndText, 3, 2);
    auto* endButtons = new QHBoxLayout;
    endButtons->addWidget(OrBtn);
    endButtons->addWidget(EodBtn);
    g->addLayout(endButtons, 3, 3, 1, 2);
    g->addWidget(E_FL, 4, 0);
    g->addWidget(LenText, 4, 1);
    g->addWidget(new QLabel(QStringLiteral("characters after the start delimiter."), page1), 4, 2, 1, 3);
    g->addWidget(isWholeWord, 5, 1);
    g->addWidget(CaseSensitive, 5, 2);
    auto* run = new QHBoxLayout;
    run->addWidget(LoadQueryBtn);
    run->addWidget(SaveQueryBtn);
    run->addStretch();
    run->addWidget(RunBtn);
    g->addLayout(run, 6, 0, 1, 5);
}

void TSegmentationDlg::buildHitsPage(QWidget* page2) {
    HitGrid = new QTableWidget(page2);
    HitGrid->setObjectName(QStringLiteral("HitGrid"));
    SaveBtn = tool(QStringLiteral("SaveBtn"), QStringLiteral("Save"), QStringLiteral("Save retrieved text to disk"), page2);
    PrintBtn = tool(QStringLiteral("PrintBtn"), QStringLiteral("Print"), QStringLiteral("Print retrieved text"), page2);
    ReportBtn = tool(QStringLiteral("ReportBtn"), QStringLiteral("Report"),
                     QStringLiteral("Append table to report\nPress SHIFT key to edit/enter description"), page2);
    DelBtn = tool(QStringLiteral("DelBtn"), QStringLiteral("Delete"), QStringLiteral("Delete hit from the list"), page2);
    CodeList2 = new QComboBox(page2);
    CodeList2->setObjectName(QStringLiteral("CodeList2"));
    NewCodeBtn = tool(QStringLiteral("NewCodeBtn"), QStringLiteral("New"), QStringLiteral("Define new code"), page2);
    CodeBtn = tool(QStringLiteral("CodeBtn"), QStringLiteral("Code"), QStringLiteral("Code selected hit"), page2);
    codeallbtn = tool(QStringLiteral("codeallbtn"), QStringLiteral("Code all"), QStringLiteral("Code all hits"), page2);
    isMultilines = tool(QStringLiteral("isMultilines"), QStringLiteral("Multilines"), QStringLiteral("Multilines"), page2);
    SearchTable = tool(QStringLiteral("SearchTable"), QStringLiteral("Search"), QStringLiteral("Search table"), page2);
    ClassifyBtn = tool(QStringLiteral("ClassifyBtn"), QStringLiteral("Classify"),
                       QStringLiteral("Classify the hits with a classification model"), page2);
    ClassifyBtn->setCheckable(true);
    // Stays hidden until ClassifyBtn opens the panel; the hit grid has the whole page until then
    // and afterwards shares the height 3 to 2.
    classifyHost_ = new QWidget(page2);
    classifyHost_->setObjectName(QStringLiteral("ClassifyHost"));
    classifyHost_->hide();
    auto* v = new QVBoxLayout(page2);
    auto* bar = new QHBoxLayout;
    for (QWidget* w :
         std::initializer_list<QWidget*>{isMultilines, SearchTable, SaveBtn, PrintBtn, ReportBtn, DelBtn, ClassifyBtn})
        bar->addWidget(w);
    bar->addStretch();
    bar->addWidget(new QLabel(QStringLiteral("CODE:"), page2));
    for (QWidget* w : std::initializer_list<QWidget*>{CodeList2, NewCodeBtn, CodeBtn, codeallbtn}) bar->addWidget(w);
    v->addLayout(bar);
    v->addWidget(HitGrid, 3);
    v->addWidget(classifyHost_, 2);
}


void TSegmentationDlg::connectSignals() {
    connect(IncludeStart->menu(), &QMenu::triggered, this, [this](QAction* a) {
        setStartIncluded(a->objectName() == QLatin1String("with"));
        StartText->setFocus();
    });
    // Touching this button already selects the string rule, even if the menu is closed without a
    // choice.
    connect(IncludeEnd, &QToolButton::pressed, this, [this] { E_Str->setChecked(true); });
    connect(IncludeEnd->menu(), &QMenu::triggered, this, [this](QAction* a) {
        setEndIncluded(a->objectName() == QLatin1String("after"));
        E_Str->setChecked(true);
        EndText->setFocus();
    });
    // Replaces the whole start text, unlike the two end buttons, which insert into what is already
    // typed.
    connect(BodBtn, &QToolButton::clicked, this, [this] { StartText->setText(QStringLiteral("{BOD}")); });
    connect(OrBtn, &QToolButton::clicked, this, [this] { insertIntoEnd(QStringLiteral("|")); });
    connect(EodBtn, &QToolButton::clicked, this, [this] { insertIntoEnd(QStringLiteral("{EOD}")); });
    // textEdited does not fire on setText(), so SetQuery can fill in the end text of a paragraph
    // or fixed-length query without switching the rule.
    connect(EndText, &QLineEdit::textEdited, this, [this] { E_Str->setChecked(true); });
    // valueChanged also fires when the program sets the value, which is why SetQuery blocks it.
    connect(LenText, &QSpinBox::valueChanged, this, [this] { E_FL->setChecked(true); });
    connect(MemoList, &QListWidget::itemChanged, this, &TSegmentationDlg::UpdateControls);
    connect(StartText, &QLineEdit::textChanged, this, &TSegmentationDlg::UpdateControls);
    connect(EndText, &QLineEdit::textChanged, this, &TSegmentationDlg::UpdateControls);
    for (QRadioButton* b : {E_Eol, E_Str, E_FL}) connect(b, &QRadioButton::toggled, this, &TSegmentationDlg::UpdateControls);
    connect(RunBtn, &QPushButton::clicked, this, &TSegmentationDlg::RunBtnClick);
    frame_->attachQueryButtons(SaveQueryBtn, LoadQueryBtn,
                               {[this] { return SavedQueryDescription(Query()); },
                                [this] { return SavedQueryContent(Query()); },
                                [this](const QString& content) {
                                    // The content is read into a local query first. If the reader
                                    // throws, SetQuery is not reached and the controls keep what
                                    // the user had.
                                    SectionQuery q = Query();
                                    QueryFromSavedContent(content, q);
                                    SetQuery(q);
                                }},
                               [this] { UpdateControls(); });
    connect(CodeBtn, &QToolButton::clicked, this, &TSegmentationDlg::CodeBtnClick);
    connect(codeallbtn, &QToolButton::clicked, this, &TSegmentationDlg::codeallbtnClick);
    connect(NewCodeBtn, &QToolButton::clicked, this, &TSegmentationDlg::NewCodeBtnClick);
    connect(DelBtn, &QToolButton::clicked, this, [this] {
        hits_->DelBtnClick();
        updateHitButtons();
    });
    connect(SaveBtn, &QToolButton::clicked, this, &TSegmentationDlg::SaveBtnClick);
    connect(PrintBtn, &QToolButton::clicked, this, &TSegmentationDlg::PrintBtnClick);
    connect(ReportBtn, &QToolButton::clicked, this, &TSegmentationDlg::ReportBtnClick);
    connect(CodeList2, &QComboBox::currentTextChanged, this, &TSegmentationDlg::updateHitButtons);
    connect(hits_, &THitList::hitsChanged, this, &TSegmentationDlg::updateHitButtons);
}

TSegmentationDlg::~TSegmentationDlg() = default;

// The caption doubles as the stored choice: Query() compares it with StartCaption(true), so the
// text must always come from StartCaption.
void TSegmentationDlg::setStartIncluded(bool with) {
    IncludeStart->setText(StartCaption(with));
}

// Works as for the start: Query() recognises the choice by comparing the caption with
// EndCaption(true).
void TSegmentationDlg::setEndIncluded(bool after) {
    IncludeEnd->setText(EndCaption(after));
}

// Inserts at the cursor, replacing any selected text: with the cursor behind "END", the OR button
// gives "END|", and the next delimiter can be typed at once.
void TSegmentationDlg::insertIntoEnd(const QString& text) {
    EndText->insert(text);
    E_Str->setChecked(true);
    EndText->setFocus();
}

// Refills the lists only when resetFlag was raised. On an ordinary activation the ticked variables
// and the chosen code survive, and just the button states are brought up to date.
void TSegmentationDlg::FormActivate() {
    if (resetFlag) {
        Notebook->setCurrentIndex(0);
        QStringList docs, vars;
        DocumentAndCaseVariables(docs, vars);
        MemoList->clear();
        CheckLists::fillCheckList(MemoList, docs);
        const QString current = main_.casesPane().shownVariable();
        // Ticks the variable shown in the main window, or the first document variable when none is
        // shown.
        checkItems(MemoList, {current.isEmpty() && !docs.isEmpty() ? docs.first() : current});
        const QString box = CodeList2->currentText();
        CodeList2->clear();
        CodeList2->addItems(main_.coding().codebook().Tree().CodeNames());
        // Filling an empty combo box makes its first entry current. Clearing that keeps the coding
        // buttons disabled until the user picks a code.
        CodeList2->setCurrentIndex(-1);
        MemoList->setFocus();
        ReportBtn->setVisible(main_.reportPagesOffered());
        resetFlag = false;
    }
    UpdateControls();
}

// End text and length are read whatever the end rule is, so a saved query keeps the values of the
// rules not in use.
SectionQuery TSegmentationDlg::Query() const {
    SectionQuery q;
    q.docVars = checkedItems(MemoList);
    q.startIncluded = IncludeStart->text() == StartCaption(true);
    q.startText = StartText->text();
    // Neither of the other two buttons checked means the end of the paragraph.
    q.endRule = E_Str->isChecked() ? EndAtString : E_FL->isChecked() ? EndAfterLength : EndOfParagraph;
    q.endIncluded = IncludeEnd->text() == EndCaption(true);
    q.endText = EndText->text();
    q.length = LenText->value();
    q.wholeWords = isWholeWord->isChecked();
    q.caseSensitive = CaseSensitive->isChecked();
    return q;
}

// The end rule is set after the end text and the length, so that no handler of those fields can
// override the query's own rule.
void TSegmentationDlg::SetQuery(const SectionQuery& q) {
    checkItems(MemoList, q.docVars);
    setStartIncluded(q.startIncluded);
    StartText->setText(q.startText);
    setEndIncluded(q.endIncluded);
    EndText->setText(q.endText);
    {
        // A changed length would otherwise check E_FL through the valueChanged handler.
        const QSignalBlocker block(LenText);
        LenText->setValue(q.length);
    }
    (q.endRule == EndAtString ? E_Str : q.endRule == EndAfterLength ? E_FL : E_Eol)->setChecked(true);
    isWholeWord->setChecked(q.wholeWords);
    CaseSensitive->setChecked(q.caseSensitive);
    UpdateControls();
}

// A search needs a ticked variable, a start text that is more than blanks and an active case
// table. The end text counts only under the string rule: left blank, it disables the button there
// but not under the paragraph rule.
void TSegmentationDlg::UpdateControls() {
    const SectionQuery q = Query();
    RunBtn->setEnabled(!q.docVars.isEmpty() && !q.startText.trimmed().isEmpty() &&
                       (q.endRule != EndAtString || !q.endText.trimmed().isEmpty()) && ActiveCaseTable());
    // A query that cannot run cannot be saved either.
    frame_->refreshQueryButtons(RunBtn->isEnabled());
    updateHitButtons();
}

// Row 0 is the header, so a hit is selected only from row 1 on. Coding needs the main window's
// consent and both user rights; without them the coding controls are hidden, not just disabled.
void TSegmentationDlg::updateHitButtons() {
    const bool selected = hits_->CurrentRow() > 0 && hits_->NbHits() > 0;
    const bool canCode = main_.canCode() && CheckLists::UserHasRight(5) && CheckLists::UserHasRight(7);
    CodeBtn->setEnabled(selected && canCode && !CodeList2->currentText().trimmed().isEmpty());
    // Coding all hits has the same conditions as coding one, including a selected hit and a chosen
    // code.
    codeallbtn->setEnabled(CodeBtn->isEnabled());
    DelBtn->setEnabled(selected);
    for (QWidget* w : std::initializer_list<QWidget*>{CodeBtn, codeallbtn, CodeList2, NewCodeBtn}) w->setVisible(canCode);
    NewCodeBtn->setEnabled(main_.canEditCodebook());
}

void TSegmentationDlg::RunBtnClick() {
    // The method is public and can be called without a click, so it checks the state of the button
    // itself.
    if (!RunBtn->isEnabled()) return;
    // Pending edits are stored before the text source is made, so that the search works on the
    // text the user sees.
    main_.casesPane().SaveModifications();
    const SectionQuery q = Query();
    std::unique_ptr<TextRetrievalFrm::TextRetrievalSource> source = NewTableTextSource(main_);
    // Leaves before the cursor, the stop flag and isRetrieving are touched, so there is nothing to
    // undo here.
    if (!source) return;
    SectionRetrievalOptions options;
    options.keepLog = main_.casesPane().keepLog;
    // Returning false tells the search to stop; the flag is read after each gauge update.
    options.progress = [](int percent) {
        KMisc::SetGaugeDlg(QStringLiteral("Searching"), percent, true);
        return !KMisc::StopRequested;
    };
    // A stop request left from an earlier operation would end this search at its first progress
    // call.
    KMisc::StopRequested = false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    hits_->isRetrieving = true;
    SectionRetrievalResult result;
    // An error must not skip the steps below, or the wait cursor and isRetrieving would stay on.
    // The failed search continues as a result with a header and no hits, and replaces the previous
    // hits like any other.
    try {
        result = RetrieveSections(q, *source, options);
    } catch (const std::exception& e) {
        result = {};
        result.header = HeaderFor();
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    // The source is released before the cases pane reads its record again.
    source.reset();
    KMisc::SetGaugeDlg(QString(), 0, false);
    KMisc::StopRequested = false;
    hits_->isRetrieving = false;
    QApplication::restoreOverrideCursor();
    main_.casesPane().ReadRecord();
    // Description and variables are kept from the query that ran. The report and Code all use
    // these copies, so they still match the hits shown after the user has edited the definition
    // page.
    resultInfo_ = SRInfo(q);
    resultVars_ = q.docVars;
    // The panel's rows belong to the previous hits.
    frame_->classifyPanel().ClearGrid();
    hits_->ShowResult(result.header, result.rows, Notebook, 1);
    // Columns first take the width of their contents, then gain 8 pixels up to a limit of 600: 120
    // becomes 128, while 700 is cut to 600 so that long section text does not push the other
    // columns away. The last column then stretches over the remaining width.
    HitGrid->resizeColumnsToContents();
    for (int c = 0; c < HitGrid->columnCount(); ++c)
        HitGrid->setColumnWidth(c, std::min(600, HitGrid->columnWidth(c) + 8));
    HitGrid->horizontalHeader()->setStretchLastSection(true);
    updateHitButtons();
}

void TSegmentationDlg::CodeBtnClick() {
    if (!main_.canCode() || !CodeBtn->isEnabled()) return;
    // Remembered so that the same hit can be made current again after the coding and the redrawing
    // of the marks.
    const int row = hits_->CurrentRow();
    hits_->CodeBtnClick(CodeList2->currentText());
    main_.coding().ForceBookmarkRefresh();
    hits_->SelectRow(row);
    updateHitButtons();
}

void TSegmentationDlg::codeallbtnClick() {
    if (!main_.canCode() || !codeallbtn->isEnabled()) return;
    // Passes the variables of the run that produced these hits, not those ticked now, together
    // with the column that names each hit's variable.
    hits_->CodeAllBtnClick(CodeList2->currentText(), CodeRetrievalFrm::CheckListText(resultVars_),
                           int(HeaderFor().indexOf(QStringLiteral("Variable"))));
    // A grid on display is loaded again so that it reflects the new codings.
    if (main_.gridView().GridViewMode()) main_.gridView().LoadGrid(true);
    updateHitButtons();
}

void TSegmentationDlg::NewCodeBtnClick() {
    codebook::Codebook& book = main_.coding().codebook();
    TEditCodeDlg dialog(book, this);
    dialog.Initialize(codebook::CodeDialogMode::OneCode, nullptr);
    // Cancelling leaves before the codebook or the code list is touched.
    if ((execDialog ? execDialog(&dialog) : dialog.exec()) != QDialog::Accepted) return;
    // A failed save is reported and the method goes on: the codebook is still marked as changed
    // and the list is still refilled.
    try {
        book.SaveCodebook();
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    book.CodebookChanged = true;
    main_.coding().ForceBookmarkRefresh();
    CodeList2->clear();
    CodeList2->addItems(book.Tree().CodeNames());
    // The new code becomes the current one, ready for the coding buttons; ResultCode() may be
    // null, and then no code is chosen by name.
    if (dialog.ResultCode()) CodeList2->setCurrentText(dialog.ResultCode()->Name());
    updateHitButtons();
}

// Raising the flag makes FormActivate refill the lists first. The variables of the logged run can
// be ticked only once MemoList holds them, and a refill afterwards would wipe the restored ticks.
void TSegmentationDlg::LoadLogOptions() {
    resetFlag = true;
    FormActivate();
    frame_->applyLoggedRun([this](const QStringList& options) {
        // Logged options are read over the current query and then written back in one step, the
        // same path a loaded query takes.
        SectionQuery q = Query();
        QueryFromLogOptions(options, q);
        SetQuery(q);
    });
    RunBtn->setFocus();
}

void TSegmentationDlg::SaveBtnClick() {
    frame_->saveTable();
}

void TSegmentationDlg::PrintBtnClick() {
    frame_->printTable();
}

void TSegmentationDlg::ReportBtnClick() {
    // Uses the description stored by the last run; true lets the user edit title and description
    // by holding Shift.
    frame_->appendTableToReport(resultInfo_, true);
}

TClassifyDlg& TSegmentationDlg::classifyPanel() {
    return frame_->classifyPanel();
}
