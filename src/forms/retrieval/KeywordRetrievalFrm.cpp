/*
 * Searches the project's documents for the keywords of a categorization model and lists the hits
 * on a second tab. CategorizationModelChange loads the chosen model and fills both keyword lists
 * from it. Changes in the criterion controls lead to CheckButtons, which reads them through Query
 * and settles what is shown, bounded and enabled. RunKeywordRetrieval takes the same Query, passes
 * it to RetrieveKeywords with the loaded model and the column list, and gives the rows to the hit
 * list. DoActivate fills the check lists, so it has to run before ticks can be set from a logged
 * run.
 */
#include "forms/retrieval/KeywordRetrievalFrm.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "mainwindow/ProjectLifecycle.h"
#include "codebook/Codebook.h"
#include "codebook/CodeTreeModel.h"
#include "core/CaseTableHost.h"
#include "core/DataM.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/KMiscOptions.h"
#include "forms/codebook/CodebookCommands.h"
#include "forms/core/CheckLists.h"
#include "forms/core/KMiscForms.h"
#include "forms/document/DocumentCoding.h"
#include "forms/document/DragDropFrm.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/mainwindow/GridExport.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/retrieval/HitListFrm.h"
#include "forms/services/WindowServices.h"
#include "forms/textmining/ClassifyFrm.h"
#include "forms/retrieval/QueryFrm.h"
#include "forms/retrieval/RetrievalFrame.h"
#include "forms/retrieval/TextRetrievalFrm.h"
#include "forms/richtext/WPRichText.h"
#include "forms/textmining/WordFreqFrm.h"
#include "mainwindow/GridIOUnit.h"
#include "mainwindow/SessionOptions.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/richtext/RichText.h"
#include "retrieval/coding/CodingRetrieval.h"

using namespace KeywordRetrievalFrm;
using CheckLists::checkedItems;
using CheckLists::checkItems;
using CheckLists::checkList;
using CheckLists::fillCheckList;
using CheckLists::tool;
using CheckLists::UserHasRight;

namespace {

const QChar kKeywordRetrievalFrmQueryType = u'K';
const QString kListTitle = QStringLiteral("Keyword Retrieval list");

// Shown in Memo1 while no model is in use. Each entry of the list becomes one line of the text, so
// the empty entries make the blank lines between the paragraphs.
QString instructions() {
    return QStringList{
        QStringLiteral("The Keyword Retrieval dialog allows to perform searches based on text categorization models "
                       "developed in "),
        QStringLiteral("Lexmetra and stored on disk as model files (.lcat) or on keywords stored in the current project "
                       "codebook."),
        QString(),
        QStringLiteral("To enable this dialog, you first have to select either <keywords in the codebook> to search "
                       "keywords stored "),
        QStringLiteral("in the project codebook or a Lexmetra categorization model. Those models should be stored under "
                       "the MODELS "),
        QStringLiteral("subfolder."),
        QString(),
        QStringLiteral("For more information on how to create Lexmetra categorization model files, see Lexmetra manual "
                       "or help file."),
    }
        .join(u'\n');
}

// The text of every entry in list order, ticked or not. RunKeywordRetrieval passes it with the
// ticked entries, so the column list learns both which variables are wanted and which ones exist.
QStringList allItems(const QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
    return out;
}

// A threshold box that starts fixed at 1, because nothing is ticked yet; CheckButtons raises its
// maximum as keywords are ticked.
QSpinBox* spin(const QString& name, QWidget* parent) {
    auto* s = new QSpinBox(parent);
    s->setObjectName(name);
    s->setRange(1, 1);
    s->setValue(1);
    return s;
}

}  // namespace

// The order of the steps matters: the frame needs HitGrid, and the hit list attaches to buttons
// that buildHitsPage makes, so both pages come first. The signals are connected near the end, so
// filling the model box does not run the handlers, and the last call then puts the controls in
// their starting state.
TKeywordRetrievalDlg::TKeywordRetrievalDlg(TMain& main, services::WindowServices& services)
    : QDialog(&main), main_(main), services_(services) {
    setObjectName(QStringLiteral("KeywordRetrievalDlg"));
    setWindowTitle(QStringLiteral("Keyword Retrieval"));
    setSizeGripEnabled(true);
    setMinimumSize(740, 400);
    resize(900, 620);
    OvcNotebook1 = new QTabWidget(this);
    OvcNotebook1->setObjectName(QStringLiteral("OvcNotebook1"));
    auto* page1 = new QWidget(OvcNotebook1);
    auto* page2 = new QWidget(OvcNotebook1);
    OvcNotebook1->addTab(page1, QStringLiteral("Criterion"));
    OvcNotebook1->addTab(page2, QStringLiteral("Search Hits"));

    buildCriterionPage(page1);

    buildHitsPage(page2);
    auto* top = new QVBoxLayout(this);
    top->addWidget(OvcNotebook1);

    frame_ = new TRetrievalFrame(*this, HitGrid, {kKeywordRetrievalFrmQueryType, kListTitle, kListTitle, kListTitle}, services_.grid,
                                 main_.queryDlg(), main_);
    hits_ = &frame_->makeHitList(HitList::Traits{QStringLiteral("Keyword Retrieval - "), 0, u'\t'});
    // Both functions read the members when they are called, not now, so coding follows the latest
    // run. With no document variable, value(0) gives an empty string.
    frame_->setHitService(std::unique_ptr<HitList::CodingService>(NewTextHitService(
        main_, *hits_, [this] { return resultUnit_; }, [this] { return resultVars_.value(0); })));
    frame_->attachCoding([this] { return main_.canCode(); }, main_.coding());
    // Column 0 holds the locator named in the traits above; it stays in the rows for finding the
    // hit but is kept out of the user's sight.
    hits_->hiddenColumns = {0};
    hits_->AttachMultilines(isMultilines);
    hits_->AttachSearchFooter(SearchTable);
    hits_->EnableCopyMenu();
    // With a null bar the new buttons go into the layout that already holds WordCloudBtn, right
    // after it, so that button must have been placed by buildHitsPage before this call.
    hits_->AddTableCommands(services_.ai, services_.companion, nullptr, WordCloudBtn, true, true);
    hits_->shortcutKeys = true;
    // The tab stays closed until ShowResult has a hit to put on it; InitAll closes it again when
    // the project changes.
    OvcNotebook1->setTabEnabled(1, false);

    // The columns are given as a function because the place of "Text" changes with the added
    // variables and the column order. With no rows at all, value(0) is an empty list and the index
    // is -1.
    frame_->attachClassifyPanel(MainClassifyServices(main_, QStringLiteral("Keyword retrieval")), ClassifyBtn, classifyHost_,
                                [this] { return main_.casesPane().memo()->Memo().Text(); },
                                [this] {
        return TRetrievalFrame::ClassifyColumns{0, int(hits_->rows().value(0).indexOf(QStringLiteral("Text"))), 0};
                                });

    // The codebook is left out at this point; DoActivate reads the list again with it through
    // CheckForInternalKeywords.
    ReadModels(true);
    CategorizationModel->setCurrentIndex(-1);

    connectSignals();
    CategorizationModelChange();
}

// Only makes and places the controls. Which of them are visible is settled later by
// CategorizationModelChange and CheckButtons, so a control added here may need a place in their
// lists too.
void TKeywordRetrievalDlg::buildCriterionPage(QWidget* page1) {
    CategorizationModel = new QComboBox(page1);
    CategorizationModel->setObjectName(QStringLiteral("CategorizationModel"));
    CategorizationModel->setMaxVisibleItems(30);
    SaveQueryBtn = tool(QStringLiteral("SaveQueryBtn"), QStringLiteral("Save"), QStringLiteral("Save query"), page1);
    LoadQueryBtn = tool(QStringLiteral("LoadQueryBtn"), QStringLiteral("Load"),
                        QStringLiteral("Load a previously saved query"), page1);
    Memo1 = new QPlainTextEdit(instructions(), page1);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);

    SearchGroup = new QGroupBox(QStringLiteral("Search"), page1);
    MemoList = checkList(QStringLiteral("MemoList"), SearchGroup);
    SearchUnit = CheckLists::combo(QStringLiteral("SearchUnit"), TextRetrievalFrm::SearchUnitTexts(), SearchGroup);
    SearchUnit->setCurrentIndex(UnitParagraphs);
    CodeAll = new QRadioButton(QStringLiteral("All"), SearchGroup);
    CodeAll->setObjectName(QStringLiteral("CodeAll"));
    CodeSelected = new QRadioButton(QStringLiteral("Selected:"), SearchGroup);
    CodeSelected->setObjectName(QStringLiteral("CodeSelected"));
    CodeAll->setChecked(true);
    auto* codeChoice = new QButtonGroup(this);
    codeChoice->addButton(CodeAll);
    codeChoice->addButton(CodeSelected);
    CodesList = checkList(QStringLiteral("CodesList"), SearchGroup);
    auto* sg = new QGridLayout(SearchGroup);
    sg->addWidget(new QLabel(QStringLiteral("Search in:"), SearchGroup), 0, 0);
    sg->addWidget(MemoList, 1, 0, 3, 1);
    sg->addWidget(new QLabel(QStringLiteral("Search unit:"), SearchGroup), 0, 1);
    sg->addWidget(SearchUnit, 1, 1);
    auto* codesHead = new QHBoxLayout;
    codesHead->addWidget(CodeAll);
    codesHead->addWidget(CodeSelected);
    sg->addLayout(codesHead, 2, 1);
    sg->addWidget(CodesList, 3, 1);

    KeywordGroup = new QGroupBox(QStringLiteral("Keyword filtering"), page1);
    SpinNBCat = spin(QStringLiteral("SpinNBCat"), KeywordGroup);
    KeywordList = checkList(QStringLiteral("KeywordList"), KeywordGroup);
    Button1 = new QPushButton(QStringLiteral("More »"), KeywordGroup);
    Button1->setObjectName(QStringLiteral("Button1"));
    // Push buttons in a QDialog are auto-default, so Enter pressed in another control could click
    // one of them. This is switched off here and for RunBtn, so that Enter does not start a
    // search.
    Button1->setAutoDefault(false);
    TheBoolean = CheckLists::combo(QStringLiteral("TheBoolean"), OperatorTexts(), KeywordGroup);
    TheBoolean->setCurrentIndex(OpAnd);
    SpinNbCat2 = spin(QStringLiteral("SpinNbCat2"), KeywordGroup);
    KeywordList2 = checkList(QStringLiteral("KeywordList2"), KeywordGroup);
    // Never shown: this box only holds whether the second keyword condition is in use.
    // Button1Click flips it, SetQuery sets it, and Query and CheckButtons read it.
    IsSecond = new QCheckBox(KeywordGroup);
    IsSecond->setObjectName(QStringLiteral("IsSecond"));
    IsSecond->hide();
    auto* kg = new QGridLayout(KeywordGroup);
    kg->addWidget(new QLabel(QStringLiteral("If it includes at least:"), KeywordGroup), 0, 0);
    kg->addWidget(SpinNBCat, 0, 1);
    kg->addWidget(new QLabel(QStringLiteral("of these keywords:"), KeywordGroup), 0, 2);
    kg->addWidget(KeywordList, 0, 3);
    kg->addWidget(Button1, 1, 0);
    kg->addWidget(TheBoolean, 2, 0);
    kg->addWidget(SpinNbCat2, 2, 1);
    secondLabel_ = new QLabel(QStringLiteral("of these keywords:"), KeywordGroup);
    secondLabel_->setObjectName(QStringLiteral("SecondLabel"));
    kg->addWidget(secondLabel_, 2, 2);
    kg->addWidget(KeywordList2, 2, 3);

    VarGroup = new QGroupBox(QStringLiteral("Variables in report"), page1);
    VarList = checkList(QStringLiteral("VarList"), VarGroup);
    auto* vg = new QVBoxLayout(VarGroup);
    vg->addWidget(new QLabel(QStringLiteral("Add variables:"), VarGroup));
    vg->addWidget(VarList);
    RunBtn = new QPushButton(QStringLiteral("Search"), page1);
    RunBtn->setObjectName(QStringLiteral("RunBtn"));
    RunBtn->setToolTip(QStringLiteral("Search coded segments"));
    RunBtn->setAutoDefault(false);

    auto* g = new QGridLayout(page1);
    auto* head = new QHBoxLayout;
    head->addWidget(new QLabel(QStringLiteral("Categorization model:"), page1));
    head->addWidget(CategorizationModel, 1);
    head->addWidget(LoadQueryBtn);
    head->addWidget(SaveQueryBtn);
    g->addLayout(head, 0, 0, 1, 2);
    // Memo1 takes the same grid cells as the three groups below, rows 1 and 2 over both columns.
    // That works because CategorizationModelChange shows either the instructions or the groups,
    // never both.
    g->addWidget(Memo1, 1, 0, 2, 2);
    g->addWidget(SearchGroup, 1, 0);
    g->addWidget(VarGroup, 1, 1);
    g->addWidget(KeywordGroup, 2, 0, 1, 2);
    auto* run = new QHBoxLayout;
    run->addStretch();
    run->addWidget(RunBtn);
    g->addLayout(run, 3, 0, 1, 2);
}

// Makes the grid and the tool bar of the second tab. The constructor attaches the shared hit list
// behaviour to these widgets afterwards, so they must all exist when this returns.
void TKeywordRetrievalDlg::buildHitsPage(QWidget* page2) {
    HitGrid = new QTableWidget(page2);
    HitGrid->setObjectName(QStringLiteral("HitGrid"));
    SaveBtn = tool(QStringLiteral("SaveBtn"), QStringLiteral("Save"), QStringLiteral("Save retrieved text to disk"), page2);
    PrintBtn = tool(QStringLiteral("PrintBtn"), QStringLiteral("Print"), QStringLiteral("Print retrieved text"), page2);
    ReportBtn = tool(QStringLiteral("ReportBtn"), QStringLiteral("Report"),
                     QStringLiteral("Append table to report\nPress SHIFT key to edit/enter description"), page2);
    CodeList2 = new QComboBox(page2);
    CodeList2->setObjectName(QStringLiteral("CodeList2"));
    CodeBtn = tool(QStringLiteral("CodeBtn"), QStringLiteral("Code"), QStringLiteral("Code selected hit"), page2);
    CodeAllBtn = tool(QStringLiteral("CodeAllBtn"), QStringLiteral("Code all"), QStringLiteral("Code all hits"), page2);
    DelBtn = tool(QStringLiteral("DelBtn"), QStringLiteral("Delete"), QStringLiteral("Delete hit from the list"), page2);
    DragBtn = tool(QStringLiteral("DragBtn"), QStringLiteral("Coding Table"),
                   QStringLiteral("Display Results using the Coding Table"), page2);
    WordCloudBtn = tool(QStringLiteral("WordCloudBtn"), QStringLiteral("Cloud"), QStringLiteral("Word cloud"), page2);
    ClassifyBtn = tool(QStringLiteral("ClassifyBtn"), QStringLiteral("Classify"),
                       QStringLiteral("Classify the hits with a classification model"), page2);
    ClassifyBtn->setCheckable(true);
    // An empty, hidden holder that the constructor hands to attachClassifyPanel together with
    // ClassifyBtn.
    classifyHost_ = new QWidget(page2);
    classifyHost_->setObjectName(QStringLiteral("ClassifyHost"));
    classifyHost_->hide();
    isMultilines = tool(QStringLiteral("isMultilines"), QStringLiteral("Multilines"), QStringLiteral("Multilines"), page2);
    SearchTable = tool(QStringLiteral("SearchTable"), QStringLiteral("Search"), QStringLiteral("Search table"), page2);
    auto* v = new QVBoxLayout(page2);
    auto* bar = new QHBoxLayout;
    bar->addWidget(isMultilines);
    bar->addWidget(SearchTable);
    bar->addWidget(WordCloudBtn);
    bar->addWidget(SaveBtn);
    bar->addWidget(PrintBtn);
    bar->addWidget(ReportBtn);
    bar->addWidget(DelBtn);
    bar->addWidget(DragBtn);
    bar->addWidget(ClassifyBtn);
    bar->addStretch();
    bar->addWidget(new QLabel(QStringLiteral("CODE:"), page2));
    bar->addWidget(CodeList2);
    bar->addWidget(CodeBtn);
    bar->addWidget(CodeAllBtn);
    v->addLayout(bar);
    // The stretch factors count only while the classification holder is visible: of 500 free
    // pixels the grid then gets about 300 and the holder 200. While the holder is hidden the grid
    // has the whole height.
    v->addWidget(HitGrid, 3);
    v->addWidget(classifyHost_, 2);
}


void TKeywordRetrievalDlg::connectSignals() {
    // A tick counts as a change of the item, so every tick in one of these lists can change
    // whether a search may start.
    for (QListWidget* list : {MemoList, CodesList, KeywordList, KeywordList2, VarList})
        connect(list, &QListWidget::itemChanged, this, &TKeywordRetrievalDlg::CheckButtons);
    // Ticking a code switches the choice from "All" to "Selected:". Removing a tick does not
    // switch it back, even when it was the last one.
    connect(CodesList, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (item->checkState() == Qt::Checked) CodeSelected->setChecked(true);
    });
    for (QRadioButton* b : {CodeAll, CodeSelected}) connect(b, &QRadioButton::toggled, this, &TKeywordRetrievalDlg::CheckButtons);
    connect(SearchUnit, &QComboBox::currentIndexChanged, this, &TKeywordRetrievalDlg::CheckButtons);
    connect(TheBoolean, &QComboBox::currentIndexChanged, this, &TKeywordRetrievalDlg::CheckButtons);
    // activated comes only from a choice made by the user, not from setCurrentIndex. Code that
    // sets the model itself must therefore call CategorizationModelChange, as selectModel and
    // DoActivate do.
    connect(CategorizationModel, &QComboBox::activated, this, [this] { CategorizationModelChange(); });
    connect(Button1, &QPushButton::clicked, this, &TKeywordRetrievalDlg::Button1Click);
    connect(RunBtn, &QPushButton::clicked, this, &TKeywordRetrievalDlg::RunKeywordRetrieval);
    frame_->attachQueryButtons(SaveQueryBtn, LoadQueryBtn,
                               {[this] { return SavedQueryDescription(Query()); },
                                [this] { return SavedQueryContent(Query()); },
                                [this](const QString& content) {
                                    // Starts from the present state of the controls, so whatever
                                    // QueryFromSavedContent leaves untouched keeps its current
                                    // setting.
                                    KeywordQuery q = Query();
                                    QueryFromSavedContent(content, q);
                                    SetQuery(q);
                                }},
                               [this] { CheckButtons(); });
    connect(CodeBtn, &QToolButton::clicked, this, &TKeywordRetrievalDlg::CodeBtnClick);
    connect(CodeAllBtn, &QToolButton::clicked, this, &TKeywordRetrievalDlg::CodeAllBtnClick);
    connect(DelBtn, &QToolButton::clicked, this, &TKeywordRetrievalDlg::DelBtnClick);
    connect(DragBtn, &QToolButton::clicked, this, &TKeywordRetrievalDlg::DragBtnClick);
    WordFreqFrm::CloudButtonTraits cloud;
    cloud.hideWhileShowing = false;
    WordFreqFrm::WireCloudButton(main_, WordCloudBtn, this, HitGrid, std::move(cloud));
    connect(SaveBtn, &QToolButton::clicked, this, &TKeywordRetrievalDlg::SaveBtnClick);
    connect(PrintBtn, &QToolButton::clicked, this, &TKeywordRetrievalDlg::PrintBtnClick);
    connect(ReportBtn, &QToolButton::clicked, this, &TKeywordRetrievalDlg::ReportBtnClick);
    // Kept between runs of the program with the window's size.
    for (QWidget* w : std::initializer_list<QWidget*>{CodeAll, CodeSelected, SearchUnit, TheBoolean}) w->setProperty("Tag", 1);
    // The code buttons depend on the text in this box, so a change of the code has to refresh them
    // just as a change of the hits does.
    connect(CodeList2, &QComboBox::currentTextChanged, this, &TKeywordRetrievalDlg::updateHitButtons);
    connect(hits_, &THitList::hitsChanged, this, &TKeywordRetrievalDlg::updateHitButtons);
}

TKeywordRetrievalDlg::~TKeywordRetrievalDlg() {
    // The titles stay empty until DoActivate has loaded the column order. A window that was never
    // activated thus saves nothing and cannot replace the stored order with an empty one.
    if (!columns_.titles.isEmpty()) {
        try {
            // An exception that left a destructor would end the program at once, so whatever the
            // save throws is stopped here.
            KMisc::SaveColPos(objectName(), columns_.titles);
        } catch (...) {
            // The column order is a convenience; the program ends all the same.
        }
    }
}

void TKeywordRetrievalDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Only the first showing loads the stored settings; a window that is hidden and shown again
    // keeps what its controls hold. The flag is set before the loading, so a failed read is not
    // tried again at the next showing.
    if (shownOnce_) return;
    shownOnce_ = true;
    try {
        KMisc::LoadFormOptions(this);
    } catch (const std::exception& e) {
        // Settings that cannot be read leave the window as it is.
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    CheckButtons();
}

// Coming back to the window after the codebook changed: the code list is rebuilt keeping its
// ticks, and the coding bar's codes with it.
void TKeywordRetrievalDlg::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // The event also comes when the window loses the focus, which isActiveWindow sorts out. Before
    // DoActivate has filled the lists there is nothing to rebuild.
    if (event->type() != QEvent::ActivationChange || !isActiveWindow() || !filled_) return;
    if (!main_.project().isOpen() || !main_.coding().codebook().CodebookChanged) return;
    main_.codebookCommands().ReLoadCodeCheckList(CodesList);
    // With false only the code box of the hits page is rebuilt; the hits and the chosen model
    // stay.
    InitAll(false);
    CheckButtons();
}

// Settings that cannot be saved are reported, but the window closes all the same.
void TKeywordRetrievalDlg::closeEvent(QCloseEvent* event) {
    try {
        KMisc::SaveFormOptions(this);
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    QDialog::closeEvent(event);
}

// The one rule for searching in coded segments: DoActivate offers that search unit by it,
// CheckButtons shows the choice of codes, and the run gets it as an option.
bool TKeywordRetrievalDlg::hasCodeList() const {
    return UserHasRight(5);
}

// Reads the entries again and keeps the selected one by its text, since its index may have moved:
// "b" at index 1 of a, b is found at index 2 of a, a2, b. An entry that is gone leaves nothing
// selected. The loaded model is not touched, so the caller has to run CategorizationModelChange
// afterwards.
void TKeywordRetrievalDlg::ReadModels(bool noCodebook) {
    const QString current = CategorizationModel->currentText();
    const QStringList models = KeywordRetrievalFrm::ReadModels(KMisc::ModelsPath, KMisc::TempPath, noCodebook);
    const QSignalBlocker block(CategorizationModel);
    CategorizationModel->clear();
    CategorizationModel->addItems(models);
    CategorizationModel->setCurrentIndex(current.isEmpty() ? -1 : int(models.indexOf(current)));
}

// Collects the codes, leaving out categories, and passes them with the temporary folder to the
// function of the same name, then rebuilds the model list with the codebook included. An error is
// reported and the list is still read, so the other models stay on offer.
void TKeywordRetrievalDlg::CheckForInternalKeywords() {
    QVector<CodeKeywords> codes;
    for (const codebook::CodeItem* item : main_.coding().codebook().Tree().Items())
        if (!item->IsCategory()) codes.append({item->Name(), item->Column(2), item->Column(5)});
    try {
        KeywordRetrievalFrm::CheckForInternalKeywords(codes, KMisc::TempPath);
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    ReadModels(false);
}

// An entry that is empty or no longer listed selects nothing. CategorizationModelChange then sees
// an empty text, shows the instructions again and leaves the search disabled.
void TKeywordRetrievalDlg::selectModel(const QString& entry) {
    CategorizationModel->setCurrentIndex(entry.isEmpty() ? -1 : CategorizationModel->findText(entry));
    CategorizationModelChange();
}

// Brings the keyword lists and the visible groups in line with the entry in the model box. Both
// lists get the same keywords. A model that fails to load is deselected before the message is
// shown, and the window falls back to the instructions.
void TKeywordRetrievalDlg::CategorizationModelChange() {
    // While this is set, DoActivate does not start a load of its own.
    loadingModel_ = true;
    // The ticks are taken as texts before the lists are cleared, so a keyword that is also in the
    // newly loaded model can be ticked again.
    const QStringList ticked1 = checkedItems(KeywordList), ticked2 = checkedItems(KeywordList2);
    KeywordList->clear();
    KeywordList2->clear();
    const QString entry = CategorizationModel->currentText();
    if (!entry.isEmpty()) {
        if (model_.LoadModel(ModelFile(entry, KMisc::ModelsPath, KMisc::TempPath))) {
            fillCheckList(KeywordList, model_.CInclusionList);
            fillCheckList(KeywordList2, model_.CInclusionList);
            checkItems(KeywordList, ticked1);
            checkItems(KeywordList2, ticked2);
            // Remembered in the project's options, where DoActivate looks for the model to choose
            // when none is selected. There may be no options, hence the test.
            if (main_.casesPane().options) main_.casesPane().options->keywords = entry;
        } else {
            CategorizationModel->setCurrentIndex(-1);
            KMisc::hvShowMessage(model_.LastError);
        }
    }
    // Both tests are needed: clearing the selection does not empty model_, so an earlier model can
    // still be loaded while the box shows none.
    const bool chosen = CategorizationModel->currentIndex() >= 0 && model_.IsLoaded();
    Memo1->setVisible(!chosen);
    for (QWidget* w : std::initializer_list<QWidget*>{SearchGroup, KeywordGroup, VarGroup, RunBtn}) w->setVisible(chosen);
    // The loop above has just shown this group with the others; a user without the right to it
    // must not see it, so this has to come after the loop.
    if (chosen) VarGroup->setVisible(UserHasRight(14));
    loadingModel_ = false;
    CheckButtons();
}

// Prepares the window for use. The lists are filled anew on a full reset or at the first use in a
// project, which loses their ticks; otherwise only the codes are reloaded, and only after a change
// of the codebook. The model list is read before the stored model is looked up in it.
void TKeywordRetrievalDlg::DoActivate(bool fullReset) {
    const bool coding = hasCodeList();
    {
        // Query takes the index of this box as the unit, so "Coded segments" must stay the fourth
        // entry. The signals are blocked so that CheckButtons does not run on a half-prepared
        // window.
        const QSignalBlocker block(SearchUnit);
        if (coding && SearchUnit->count() < 4) SearchUnit->addItem(QStringLiteral("Coded segments"));
        if (!coding && SearchUnit->count() > 3) SearchUnit->removeItem(UnitSegments);
    }
    CheckForInternalKeywords();
    if (fullReset || !filled_) {
        QStringList docs, vars;
        DocumentAndCaseVariables(docs, vars);
        const QStringList codes = main_.coding().codebook().Tree().CodeNames();
        for (QListWidget* l : {MemoList, VarList, CodesList}) l->clear();
        fillCheckList(MemoList, docs);
        fillCheckList(VarList, vars);
        fillCheckList(CodesList, codes);
        filled_ = true;
        // Every code list is up to date now.
        main_.coding().codebook().CodebookChanged = false;
        // The model chosen last in this project, when it is still offered.
        if (main_.casesPane().options && CategorizationModel->currentIndex() < 0) {
            // Looked up only when no model is selected, so the user's present choice is kept. This
            // sets just the index; the model itself is loaded by the call near the end of the
            // method.
            const int at = CategorizationModel->findText(main_.casesPane().options->keywords);
            if (at >= 0) CategorizationModel->setCurrentIndex(at);
        }
    } else if (main_.coding().codebook().CodebookChanged) {
        main_.codebookCommands().ReLoadCodeCheckList(CodesList);
    }
    const QString current = main_.casesPane().shownVariable();
    if (!current.isEmpty()) {
        // The variable shown in the main window is added to the ticks, not put in their place:
        // with A ticked and B shown, both are searched.
        QStringList ticked = checkedItems(MemoList);
        if (!ticked.contains(current)) ticked << current;
        checkItems(MemoList, ticked);
    }
    // The stored column order is loaded once, at the first activation; later activations keep the
    // order the window has by then.
    if (columns_.titles.isEmpty()) {
        columns_ = ColumnList::Initial();
        QStringList order = columns_.titles;
        KMisc::LoadColPos(objectName(), order);
        columns_.Reorder(order);
    }
    InitAll(false);
    // Needed even when the user chose nothing new, because the steps above may have changed the
    // model box without loading a model or refilling the keyword lists.
    if (!loadingModel_) CategorizationModelChange();
    CheckButtons();
}

// Rebuilds the code box and keeps its text if the codebook still has that code. With clear it also
// drops all that belongs to the former project: the hits, the model choice and the filled state,
// so that the next DoActivate fills the lists again.
void TKeywordRetrievalDlg::InitAll(bool clear) {
    const QStringList codes = main_.coding().codebook().Tree().CodeNames();
    const QString box = CodeList2->currentText();
    CodeList2->clear();
    CodeList2->addItems(codes);
    CodeList2->setCurrentIndex(-1);
    if (!box.isEmpty() && codes.contains(box)) CodeList2->setCurrentText(box);
    if (clear) {
        // Another project: its own stored model is chosen at the next opening of the window.
        {
            const QSignalBlocker block(CategorizationModel);
            CategorizationModel->setCurrentIndex(-1);
        }
        result_ = {};
        filled_ = false;
        // A header row on its own means no hits. The initial columns serve when no column order
        // has been loaded yet.
        hits_->SetRows({HeaderFor(Query(), columns_.titles.isEmpty() ? ColumnList::Initial() : columns_)});
        OvcNotebook1->setCurrentIndex(0);
        OvcNotebook1->setTabEnabled(1, false);
    }
}

KeywordQuery TKeywordRetrievalDlg::Query() const {
    KeywordQuery q;
    q.model = CategorizationModel->currentText();
    q.docVars = checkedItems(MemoList);
    // The index is the unit itself, -1 when nothing is selected; CheckButtons does not allow a
    // search then.
    q.unit = SearchUnit->currentIndex();
    q.codesSelected = CodeSelected->isChecked();
    q.codes = checkedItems(CodesList);
    q.n1 = SpinNBCat->value();
    q.keywords1 = checkedItems(KeywordList);
    q.second = IsSecond->isChecked();
    q.op = TheBoolean->currentIndex();
    q.n2 = SpinNbCat2->value();
    q.keywords2 = checkedItems(KeywordList2);
    q.addedVars = checkedItems(VarList);
    return q;
}

// Puts a query into the controls. The model has to come first, because loading it fills the
// keyword lists in which keywords1 and keywords2 are ticked. CheckButtons at the end brings
// visibility and bounds in line.
void TKeywordRetrievalDlg::SetQuery(const KeywordQuery& q) {
    selectModel(q.model);
    checkItems(MemoList, q.docVars);
    // A unit this user is not offered leaves the box empty: with three entries, index 3 fails the
    // test and becomes -1, so a unit has to be chosen before the search can run.
    SearchUnit->setCurrentIndex(q.unit >= 0 && q.unit < SearchUnit->count() ? q.unit : -1);
    (q.codesSelected ? CodeSelected : CodeAll)->setChecked(true);
    checkItems(CodesList, q.codes);
    IsSecond->setChecked(q.second);
    Button1->setText(q.second ? QStringLiteral("« Less") : QStringLiteral("More »"));
    checkItems(KeywordList, q.keywords1);
    checkItems(KeywordList2, q.keywords2);
    TheBoolean->setCurrentIndex(q.op >= 0 && q.op < TheBoolean->count() ? q.op : -1);
    // The bounds follow the ticks; the values are then brought within them.
    SpinNBCat->setMaximum(9);
    // Without the higher maximum, setValue would cut the value to a bound left from former ticks.
    // With n1 = 3 and two keywords ticked, 3 is accepted here and CheckButtons then lowers it to 2
    // at most.
    SpinNbCat2->setMaximum(9);
    SpinNBCat->setValue(q.n1);
    SpinNbCat2->setValue(q.n2);
    checkItems(VarList, q.addedVars);
    CheckButtons();
}

// Folds the second condition in or out. Its ticks are not removed, so they are back when it is
// unfolded; a folded condition still appears in Query, with second set to false.
void TKeywordRetrievalDlg::Button1Click() {
    IsSecond->setChecked(!IsSecond->isChecked());
    Button1->setText(IsSecond->isChecked() ? QStringLiteral("« Less") : QStringLiteral("More »"));
    CheckButtons();
}

// Can be called at any time, since it works everything out anew from the controls. Call it after
// each change made in code that might not send a signal.
void TKeywordRetrievalDlg::CheckButtons() {
    const KeywordQuery q = Query();
    const bool segments = q.unit == UnitSegments && hasCodeList();
    for (QWidget* w : std::initializer_list<QWidget*>{CodeAll, CodeSelected, CodesList}) w->setVisible(segments);
    QPalette pal = CodesList->palette();
    // Grey shows that the ticks do not count while "All" is chosen. The list stays usable, and
    // ticking a code in it switches to "Selected:".
    pal.setColor(QPalette::Text, q.codesSelected ? QColor(Qt::black) : QColor(192, 192, 192));
    CodesList->setPalette(pal);

    auto bound = [](QSpinBox* s, int ticked) {
        // Worked out before setMaximum, which may itself change the value. The upper bound follows
        // the ticks within 1 to 9: none ticked gives 1, four give 4, twelve give 9.
        const int value = ClampThreshold(s->value(), ticked);
        s->setMaximum(std::clamp(ticked, 1, 9));
        s->setValue(value);
    };
    bound(SpinNBCat, int(q.keywords1.size()));
    bound(SpinNbCat2, int(q.keywords2.size()));
    for (QWidget* w : std::initializer_list<QWidget*>{TheBoolean, SpinNbCat2, KeywordList2, secondLabel_})
        w->setVisible(q.second);

    // isHidden tells whether the group itself was hidden. isVisible would also be false while the
    // window is not shown yet or the other tab is in front, and the check for ticked keywords
    // would then be skipped.
    const bool firstShown = !KeywordGroup->isHidden();
    const bool keywordsOk = (!firstShown || !q.keywords1.isEmpty()) && (!q.second || !q.keywords2.isEmpty());
    // Documents must be chosen whatever the unit; coded segments need "All" or a ticked code.
    const bool codesOk = CodeRetrievalFrm::CheckListText(q.docVars).size() > 3 &&
                         (q.unit != UnitSegments || CodeAll->isChecked() ||
                          CodeRetrievalFrm::CheckListText(q.codes).size() > 3);
    // RunKeywordRetrieval itself tests only the case table and the loaded model, so the other
    // conditions on a query are enforced by this button alone.
    RunBtn->setEnabled(keywordsOk && codesOk && q.unit >= 0 && model_.IsLoaded() && !q.model.isEmpty() && ActiveCaseTable());
    frame_->refreshQueryButtons(RunBtn->isEnabled());
    updateHitButtons();
}

void TKeywordRetrievalDlg::updateHitButtons() {
    // Hit rows count from 1, and CurrentRow gives -1 for no selection or a group row, so a
    // selected group row leaves the coding and delete buttons disabled.
    const bool selected = hits_->CurrentRow() > 0 && hits_->NbHits() > 0;
    const bool canCode = main_.canCode() && UserHasRight(5) && UserHasRight(7);
    // A code box holding nothing but blanks counts as empty.
    CodeBtn->setEnabled(selected && canCode && !CodeList2->currentText().trimmed().isEmpty());
    CodeAllBtn->setEnabled(CodeBtn->isEnabled());
    DelBtn->setEnabled(selected);
    // The coding table works on paragraphs, sentences and codings, not on whole documents.
    DragBtn->setEnabled(hits_->NbHits() > 0 && canCode && resultUnit_ != UnitDocuments);
    for (QWidget* w : std::initializer_list<QWidget*>{CodeBtn, CodeAllBtn, CodeList2, DragBtn}) w->setVisible(canCode);
}

void TKeywordRetrievalDlg::DragBtnClick() {
    if (!DragBtn->isEnabled()) return;
    // Row 0 of the rows holds the column titles, so the index found in it is also the column in
    // the grid. Without a "Text" column there is nothing to show in the coding table; "Variable"
    // may be missing and is then passed as -1.
    const int textCol = int(hits_->rows().value(0).indexOf(QStringLiteral("Text")));
    const int variableCol = int(hits_->rows().value(0).indexOf(QStringLiteral("Variable")));
    if (textCol < 0) return;
    TDragDropDlg::ShowCodingTable(main_, this, HitGrid, textCol, resultUnit_, 0, variableCol);
}

// Runs the search with what the controls hold now. An error is shown and leaves an empty result,
// so old hits never stand under a new query.
void TKeywordRetrievalDlg::RunKeywordRetrieval() {
    if (!ActiveCaseTable() || !model_.IsLoaded()) return;
    main_.casesPane().SaveModifications();
    const KeywordQuery q = Query();
    // Has to come before the search, because both RetrieveKeywords and the header used after an
    // error take their columns from columns_.
    columns_.UpdateAddedVariables(q.addedVars, allItems(VarList));
    std::unique_ptr<TextRetrievalFrm::TextRetrievalSource> source = NewTableTextSource(main_);
    // Leaves before the cursor, the gauge and the retrieving flag are changed, so there is nothing
    // to put back.
    if (!source) return;
    KeywordRetrievalOptions options;
    options.keepLog = main_.casesPane().keepLog;
    options.hasCodeList = hasCodeList();
    // Called during the search with a message and a percentage; returning false asks it to stop,
    // which happens once StopRequested is set.
    options.progress = [](const QString& message, int percent) {
        KMisc::SetGaugeDlg(message, percent, true);
        return !KMisc::StopRequested;
    };
    // Cleared first, since a request left from earlier work would stop this search at its first
    // progress call.
    KMisc::StopRequested = false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    hits_->isRetrieving = true;
    try {
        result_ = RetrieveKeywords(q, model_, *source, columns_, options);
    } catch (const std::exception& e) {
        result_ = {};
        result_.header = HeaderFor(q, columns_);
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    // These steps follow the catch block, so they undo the gauge, the flag and the wait cursor
    // after an error as well. Each setOverrideCursor needs its own restoreOverrideCursor, or the
    // wait cursor would stay.
    KMisc::SetGaugeDlg(QString(), 0, false);
    KMisc::StopRequested = false;
    hits_->isRetrieving = false;
    QApplication::restoreOverrideCursor();
    main_.casesPane().ReadRecord();
    // Taken from the query that ran, so the hit commands keep to that run when the controls are
    // changed later. They are set before ShowResult, which selects the first hit, because the hit
    // service reads the unit and the variable from here.
    resultUnit_ = q.unit;
    resultVars_ = q.docVars;
    resultInfo_ = KRInfo(q, hasCodeList());

    // The classifications shown belong to the former hits, so they go before the new rows arrive.
    frame_->classifyPanel().ClearGrid();
    if (!hits_->ShowResult(result_.header, result_.rows, OvcNotebook1, 1)) KMisc::hvShowMessage(QStringLiteral("No hit!"));
    updateHitButtons();
}

// The full reset comes first, so the lists have entries to tick and carry no old ticks. The logged
// options are then laid over the present query and put into the controls through SetQuery.
void TKeywordRetrievalDlg::LoadLogOptions() {
    DoActivate(true);
    frame_->openWithLoggedRun(OvcNotebook1, RunBtn, [this](const QStringList& options) {
        KeywordQuery q = Query();
        QueryFromLogOptions(options, q);
        SetQuery(q);
    });
}

void TKeywordRetrievalDlg::CodeBtnClick() {
    frame_->codeCurrentHit(CodeList2->currentText());
    updateHitButtons();
}

// Uses the document variables of the run that made the hits, not those ticked now. The "Variable"
// column is looked up in the header because its place can change.
void TKeywordRetrievalDlg::CodeAllBtnClick() {
    frame_->codeAllHits(CodeList2->currentText(), resultVars_,
                        int(hits_->rows().value(0).indexOf(QStringLiteral("Variable"))));
    updateHitButtons();
}

// Deleting may leave no hit or no selection, so the buttons are worked out again.
void TKeywordRetrievalDlg::DelBtnClick() {
    hits_->DelBtnClick();
    updateHitButtons();
}

void TKeywordRetrievalDlg::SaveBtnClick() {
    frame_->saveTable();
}

void TKeywordRetrievalDlg::PrintBtnClick() {
    frame_->printTable();
}

// The description was made when the search ran, so the report describes the listed hits even if
// the criteria have changed since.
void TKeywordRetrievalDlg::ReportBtnClick() {
    frame_->appendTableToReport(resultInfo_, true);
}

TClassifyDlg& TKeywordRetrievalDlg::classifyPanel() {
    return frame_->classifyPanel();
}
