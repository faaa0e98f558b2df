/*
 * Searches the open project's cases for coded segments and works on the hits. Query() reads the
 * search page into a CodingQuery, RetrieveCodings runs it over a TableRetrievalSource, and the
 * rows found fill the hit list behind the second page. A hidden locator in each hit row (record
 * number, variable and coding name, parted by tabs) is how the commands find the coding again.
 * result_ keeps the column positions of the last search and must match the rows in the list. The
 * export repeats the search without conditions in the hits' cases and writes the codings to a new
 * project.
 */
#include "forms/retrieval/CodeRetrievalFrm.h"

#include "forms/ai/AIAssistant.h"

#include "forms/document/DragDropFrm.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QTextCursor>
#include <QTextDocument>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <array>

#include "forms/core/CheckLists.h"
#include "forms/core/ReportOptionsFrm.h"
#include "forms/core/Reportd.h"
#include "forms/mainwindow/GridExport.h"
#include "mainwindow/GridIOUnit.h"
#include "retrieval/coding/CodeRetrievalRules.h"
#include "retrieval/coding/RetrievalExport.h"
#include "import/data/NewProjectServices.h"
#include "core/KMiscEncoding.h"
#include "core/KMiscNumbers.h"
#include "platform/runtime/DateTime.h"
#include "mainwindow/ProjectLifecycle.h"
#include "codebook/Codebook.h"
#include "codebook/CodeTreeModel.h"
#include "forms/codebook/CodebookCommands.h"
#include "forms/codebook/CodebookDialogs.h"
#include "forms/codebook/EditCode.h"
#include "core/CaseTableHost.h"
#include "core/DataM.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/KMiscOptions.h"
#include "core/KMiscText.h"
#include "core/KMiscVariables.h"
#include "core/KMiscValueLabels.h"
#include "core/fastdb.h"
#include "document/CodingCommands.h"
#include "document/CodingMargin.h"
#include "document/CodingNames.h"
#include "document/CommentMemo.h"
#include "document/DocumentEditing.h"
#include "document/MarginHints.h"
#include "document/ImageCoding.h"
#include "document/ImageStore.h"
#include "forms/document/DocumentCoding.h"
#include "forms/geo/GISMappingFrm.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/retrieval/HitFrm.h"
#include "geo/GISMapping.h"
#include "forms/retrieval/HitListFrm.h"
#include "forms/services/WindowServices.h"
#include "forms/retrieval/QueryFrm.h"
#include "forms/mainwindow/GridViewFrm.h"
#include "forms/richtext/WPRichText.h"
#include "forms/retrieval/TextRetrievalFrm.h"
#include "forms/retrieval/RetrievalFrame.h"
#include "forms/textmining/ClassifyFrm.h"
#include "forms/textmining/WordFreqFrm.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/dbf/MemoStamps.h"
#include "platform/richtext/RichText.h"

using namespace CodeRetrievalFrm;

namespace {

const QChar kCodeRetrievalFrmQueryType = u'C';
// The order matters: GroupByChange turns positions 1 to 4 into columns by their place, and the
// search's added variables start at position 5.
const QStringList kGroupByFixed = {QStringLiteral("<none>"), QStringLiteral("Category"), QStringLiteral("Code"),
                                   QStringLiteral("Case"), QStringLiteral("Coder")};

// What coding retrievals learned of the documents, kept for the session: a later retrieval reads
// only the documents whose stored value changed since (the memo stamps tell) and those with hits.
CodingIndex& sessionCodingIndex() {
    static CodingIndex index;
    return index;
}

// The open project's case table as the pass reads it: every case in the table's order and
// filter, the case that was current made current again afterwards.
class TableRetrievalSource : public RetrievalSource {
public:
    // Both references are borrowed, so a source must not outlive the table it reads.
    TableRetrievalSource(TAdsTable& table, TMain& main) : table_(table), main_(main) {}

    void walk(const std::function<bool(quint32, int, int)>& visit) override {
        main_.windowServices().cases.Walk(table_, visit);
    }
    bool isImageVar(const QString& variable) override { return fastdb::IsImageVar(table_, variable); }
    // A variable that is missing or is no blob gives empty bytes, the same as a case without a
    // document.
    QByteArray storedDocument(const QString& variable) override {
        TField* f = table_.FindField(variable);
        if (!f) return {};
        if (auto* blob = dynamic_cast<TBlobField*>(f)) return blob->AsBytes();
        return {};
    }
    QString caseDesc() override { return main_.casesPane().GetDesc(); }
    // The field's text tells ReadAreas which picture is meant; the areas themselves are in the
    // data module's MMTable. Without that table or the field the text is empty.
    QString areaText(const QString& variable) override {
        TDataSet* images = main_.dataModule() ? main_.dataModule()->MMTable : nullptr;
        TField* f = table_.FindField(variable);
        return images && f ? MMEditFrm::ReadAreas(*images, f->AsString()) : QString();
    }
    QImage areaPicture(const QString& variable, const QString& codingName, int maxSize) override {
        TDataSet* images = main_.dataModule() ? main_.dataModule()->MMTable : nullptr;
        TField* f = table_.FindField(variable);
        if (!images || !f) return {};
        // Must come before LoadCurrentPicture, which is given no key and loads the picture of the
        // row the table stands on. Asking for the areas first also saves loading a picture that
        // has none.
        const QString lines = MMEditFrm::ReadAreas(*images, f->AsString());
        if (lines.isEmpty()) return {};
        const MMEditFrm::DecodedPicture picture = MMEditFrm::LoadCurrentPicture(*images);
        if (picture.image.isNull()) return {};
        return MMEditFrm::GetBitmap(codingName, MMEdit::AreaLines(lines), picture.image, maxSize);
    }
    bool inGridView() override {
        // Without GridFilterForAll the answer is yes for any case; with it the current record has
        // to be in the grid.
        return !GridViewFrm::GridFilterForAll || main_.gridView().IsInGrid(int(table_.AdsGetRecordNum()));
    }
    QString valueOrLabel(const QString& variable) override {
        TField* f = table_.FindField(variable);
        return f ? KMisc::SortValueOrLabel(variable, f->AsString()) : QString();
    }
    bool mayView(const QString& name) override {
        // The access check removes forbidden names from the list it is given, so an empty list
        // afterwards means that the user may not see this one.
        QStringList one{name};
        MainUnit::CheckCodeListAccess(one, KMisc::UserRights, main_.currentUser());
        return !one.isEmpty();
    }
    QString categoryOf(const QString& code) override {
        const codebook::CodeItem* item = main_.coding().codebook().Tree().FindItem(code);
        // Needs a grandparent as well as a parent, because the top of the tree is no category. Joy
        // under Emotions gives "Emotions"; a code right under the top, or one not in the tree,
        // gives its own name.
        if (item && item->Parent() && item->Parent()->Parent()) return item->Parent()->Name();
        return code;
    }
    bool documentStamp(const QString& variable, DocumentStamp& stamp) override {
        TField* f = table_.FindField(variable);
        kv::dbf::MemoStamp memo;
        // The cast of a null field is null, so a missing variable also ends here. On false the
        // stamp is left untouched and the caller has nothing to compare.
        if (!dynamic_cast<TBlobField*>(f) || !AdsMemoStamp(table_, f, memo)) return false;
        stamp.first = memo.block;
        stamp.second = memo.serial;
        return true;
    }
    CodingIndex* codingIndex() override {
        CodingIndex& index = sessionCodingIndex();
        // The index outlives each source, so it is told the table file on every request before it
        // is handed out.
        index.useFor(table_.FileName());
        return &index;
    }

private:
    TAdsTable& table_;
    TMain& main_;
};

using CheckLists::checkList;
using CheckLists::combo;
using CheckLists::tool;

}  // namespace

TMainCodingService::TMainCodingService(TMain& main, THitList& hits) : main_(main), hits_(hits) {}

// Goes to the hit's case and selects its coding in the editor; false when either step fails.
bool TMainCodingService::showHit(int row) {
    const QStringList& cells = hits_.rows().value(row);
    // The locator is taken as the last cell. From "12", tab, "DOCUMENT", tab, "name" come record
    // 12, that variable and the name; section takes the rest of the line, so a tab inside the name
    // does no harm. A row out of range gives record 0 and empty texts.
    const QString locator = cells.value(cells.size() - 1);
    const quint32 record = KMisc::GetToken(locator, 1).toUInt();
    const QString variable = KMisc::GetToken(locator, 2);
    const QString coding = locator.section(u'\t', 2);  // the rest: the coding name
    if (!showCase(record, variable)) return false;
    // Works on the document now in the editor, which is why the case has to be shown first.
    return main_.casesPane().memo()->Memo().BookmarkSelect(coding, true);
}

bool TMainCodingService::showCase(quint32 record, const QString& variable) {
    return ShowCaseDocument(main_, record, variable, true);
}

// Puts the code on the present selection and returns the start of the new coding's key; an empty
// result means that nothing was coded. With storeNow false the coding stays in the editor, marked
// as modified, until the case is saved.
QString TMainCodingService::codeSelection(const QString& code, bool storeNow) {
    richtext::RichText& memo = main_.casesPane().memo()->Memo();
    if (!MainUnit::SelectionCodable(memo)) return {};
    const QString name = MainUnit::NewCodingName(code, main_.currentUser());
    {
        MainUnit::WritableScope writable(memo);
        // Taken before the bookmark is added and set again afterwards, so the user's selection is
        // the same whatever AddBookmark does to it.
        const int start = memo.SelStart(), length = memo.SelLength();
        if (!MainUnit::AddBookmark(memo, name)) return {};
        memo.SetModified(true);
        memo.SetSelection(start, length);
    }
    if (storeNow) main_.casesPane().SaveModifications();
    // The part of the key before the first hyphen: "123-45" would give "123".
    return MainUnit::GetRKey(name).section(u'-', 0, 0);
}

QString TMainCodingService::caseDesc() {
    return main_.casesPane().GetDesc();
}

void TMainCodingService::keepLog(const QString& code, const QString& text, const QString& details, int category) {
    if (main_.casesPane().keepLog) main_.casesPane().keepLog(code, text, details, category);
}

void TMainCodingService::beginBulk() {
    // Bulk coding moves through the cases; the one on display is noted here for endBulk, with 0
    // standing for no open table.
    record_ = ActiveCaseTable() ? ActiveCaseTable()->AdsGetRecordNum() : 0;
}

void TMainCodingService::endBulk() {
    main_.coding().ForceBookmarkRefresh();
    if (record_ != 0) {
        main_.casesPane().MoveToRecord(record_);
        main_.casesPane().ReadRecord();
    }
}

void TMainCodingService::listShortcuts() {
    main_.codebookCommands().Listshortcuts1Click();
}

// Codes the selection, or the whole document when nothing is selected, and saves the case. False
// for a shortcut without a code, a user who may not code, or a selection that cannot be coded.
bool TMainCodingService::codeByShortcut(QChar shortcut) {
    const QString code = main_.coding().codebook().ShortCutToCodeName(shortcut);
    if (code.isEmpty() || !main_.canCode()) return false;
    richtext::RichText& memo = main_.casesPane().memo()->Memo();
    if (memo.SelLength() == 0) memo.SelectAll();
    if (!MainUnit::SelectionCodable(memo)) return false;
    main_.coding().AddCodeInmemo(code, false);
    main_.casesPane().SaveModifications();
    return true;
}

// Null without an open case table, so callers have to test for it unless they have checked the
// table themselves. The source refers to that table and must be dropped before it goes.
std::unique_ptr<CodeRetrievalFrm::RetrievalSource> NewTableRetrievalSource(TMain& main) {
    TAdsTable* t = ActiveCaseTable();
    if (!t) return nullptr;
    return std::make_unique<TableRetrievalSource>(*t, main);
}

// The order of the steps is fixed by what they use: the frame needs HitGrid from the hits page,
// connectSignals needs the frame and the hit list, and UpdateButtons reads them all.
TCodeRetrieveDlg::TCodeRetrieveDlg(TMain& main, services::WindowServices& services)
    : QDialog(&main), main_(main), services_(services) {
    setObjectName(QStringLiteral("CodeRetrieveDlg"));
    setWindowTitle(QStringLiteral("Coding Retrieval"));
    setSizeGripEnabled(true);
    resize(900, 600);
    Notebook = new QTabWidget(this);
    auto* page1 = new QWidget(Notebook);
    auto* page2 = new QWidget(Notebook);
    Notebook->addTab(page1, QStringLiteral("Search"));
    Notebook->addTab(page2, QStringLiteral("Search Hits"));

    buildSearchPage(page1);

    buildHitsPage(page2);
    auto* top = new QVBoxLayout(this);
    top->addWidget(Notebook);

    frame_ = new TRetrievalFrame(*this, HitGrid,
                                 {kCodeRetrievalFrmQueryType, QStringLiteral("Code listing"),
                                  QStringLiteral("List of retrieved segments"), QStringLiteral("Coding retrieval")},
                                 services_.grid, main_.queryDlg(), main_);
    // The list is made by the frame; hits_ just points to it for the commands here.
    hits_ = &frame_->makeHitList(HitList::Traits{QStringLiteral("Code retrieval - "), 12, u'\t'});
    frame_->setHitService(std::make_unique<TMainCodingService>(main_, *hits_));
    frame_->attachCoding([this] { return main_.canCode(); }, main_.coding());
    hits_->AddTableCommands(services_.ai, services_.companion, nullptr, WordCloudBtn, true, true,
                            [] { return std::pair{kTextCol, kTextCol}; });
    // Stays shut until a search finds something; RetrieveCodings opens it.
    Notebook->setTabEnabled(1, false);
    // The columns are asked for through a callback because the locator's position is known only
    // after a search and can differ from one search to the next.
    frame_->attachClassifyPanel(MainClassifyServices(main_, QStringLiteral("Coding retrieval")), ClassifyBtn, classifyHost_,
                                [this] { return main_.casesPane().memo()->Memo().Text(); },
                                [this] {
        // The coded segments are classified by their text; the locator identifies each hit.
        return TRetrievalFrame::ClassifyColumns{result_.locatorColumn, CodeRetrievalFrm::kTextCol, 0};
                                });

    connectSignals();
    WordFreqFrm::CloudButtonTraits cloud;
    // Read when the cloud is made and not now, since the grid has no header before the first
    // search.
    cloud.column = [this] {
        const QTableWidgetItem* h = HitGrid->horizontalHeaderItem(kTextCol);
        return h ? h->text() : QStringLiteral("Text");
    };
    WordFreqFrm::WireCloudButton(main_, WordCloudBtn, this, HitGrid, std::move(cloud));
    UpdateButtons();
}

// Builds the controls first and lays them out afterwards. Qt's default tab order follows the order
// of creation, so moving a line here can change how the keyboard goes through the page.
void TCodeRetrieveDlg::buildSearchPage(QWidget* page1) {
    MemoList = checkList(QStringLiteral("MemoList"), page1);
    CodeList1 = checkList(QStringLiteral("CodeList1"), page1);
    isIf = new QCheckBox(QStringLiteral("If:"), page1);
    isIf->setObjectName(QStringLiteral("isIf"));
    IsBool = combo(QStringLiteral("IsBool"), BoolTexts(), page1);
    Criteria = combo(QStringLiteral("Criteria"), CriteriaTexts(), page1);
    CodeList2 = checkList(QStringLiteral("CodeList2"), page1);
    isAnd = new QCheckBox(page1);
    isAnd->setObjectName(QStringLiteral("isAnd"));
    isAndOr = combo(QStringLiteral("isAndOr"), AndOrTexts(), page1);
    isBool2 = combo(QStringLiteral("isBool2"), BoolTexts(), page1);
    Criteria2 = combo(QStringLiteral("Criteria2"), CriteriaTexts(), page1);
    CodeList22 = checkList(QStringLiteral("CodeList22"), page1);
    DistanceV = new QSpinBox(page1);
    DistanceV->setObjectName(QStringLiteral("DistanceV"));
    DistanceV->setRange(1, 100);
    DistanceV->setValue(2);
    VarList = checkList(QStringLiteral("VarList"), page1);
    SearchBtn = new QPushButton(QStringLiteral("Search"), page1);
    SearchBtn->setObjectName(QStringLiteral("SearchBtn"));
    SearchBtn->setToolTip(QStringLiteral("Search coded segments"));
    SaveQueryBtn = tool(QStringLiteral("SaveQueryBtn"), QStringLiteral("Save"), QStringLiteral("Save query"), page1);
    LoadQueryBtn = tool(QStringLiteral("LoadQueryBtn"), QStringLiteral("Load"),
                        QStringLiteral("Load a previously saved query"), page1);

    auto* g = new QGridLayout(page1);
    g->addWidget(new QLabel(QStringLiteral("Search in:"), page1), 0, 0);
    g->addWidget(MemoList, 1, 0);
    CodeTreeBtn = tool(QStringLiteral("CodeTreeBtn"), QStringLiteral("Tree..."),
                       QStringLiteral("Select the codes in the code tree"), page1);
    auto* codesHead = new QHBoxLayout;
    codesHead->addWidget(new QLabel(QStringLiteral("Codes:"), page1));
    codesHead->addStretch(1);
    codesHead->addWidget(CodeTreeBtn);
    g->addLayout(codesHead, 0, 1);
    g->addWidget(CodeList1, 1, 1);
    g->addWidget(new QLabel(QStringLiteral("Add variables:"), page1), 0, 2);
    g->addWidget(VarList, 1, 2);
    auto* conditions = new QGroupBox(QStringLiteral("Conditions"), page1);
    auto* cg = new QGridLayout(conditions);
    cg->addWidget(isIf, 0, 0);
    cg->addWidget(IsBool, 0, 1);
    cg->addWidget(Criteria, 0, 2);
    cg->addWidget(CodeList2, 0, 3);
    cg->addWidget(isAnd, 1, 0);
    auto* second = new QHBoxLayout;
    second->addWidget(isAndOr);
    second->addWidget(isBool2);
    cg->addLayout(second, 1, 1);
    cg->addWidget(Criteria2, 1, 2);
    cg->addWidget(CodeList22, 1, 3);
    g->addWidget(conditions, 2, 0, 1, 3);
    ParameterBox = new QGroupBox(QStringLiteral("Parameter:"), page1);
    ParameterBox->setObjectName(QStringLiteral("ParameterBox"));
    // A first text; UpdateButtons replaces it with the unit that fits the checked variables.
    DistanceL2 = new QLabel(QStringLiteral("paragraphs"), ParameterBox);
    DistanceL2->setObjectName(QStringLiteral("DistanceL2"));
    auto* pg = new QHBoxLayout(ParameterBox);
    pg->addWidget(new QLabel(QStringLiteral("Separated by less than:"), ParameterBox));
    pg->addWidget(DistanceV);
    pg->addWidget(DistanceL2);
    pg->addStretch();
    g->addWidget(ParameterBox, 3, 0, 1, 3);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(LoadQueryBtn);
    buttons->addWidget(SaveQueryBtn);
    buttons->addStretch();
    buttons->addWidget(SearchBtn);
    g->addLayout(buttons, 4, 0, 1, 3);
}

void TCodeRetrieveDlg::buildHitsPage(QWidget* page2) {
    HitGrid = new QTableWidget(page2);
    HitGrid->setObjectName(QStringLiteral("HitGrid"));
    CodeBox = new QComboBox(page2);
    CodeBox->setObjectName(QStringLiteral("CodeBox"));
    GroupBy = new QComboBox(page2);
    GroupBy->setObjectName(QStringLiteral("GroupBy"));
    GroupBy->addItems(kGroupByFixed);
    CodeBtn = tool(QStringLiteral("CodeBtn"), QStringLiteral("Code"), QStringLiteral("Code the selected hit"), page2);
    codeallbtn = tool(QStringLiteral("codeallbtn"), QStringLiteral("Code all"), QStringLiteral("Code all hits"), page2);
    DelBtn = tool(QStringLiteral("DelBtn"), QStringLiteral("Delete"), QStringLiteral("Delete hit from the list"), page2);
    SaveToReport = tool(QStringLiteral("SaveToReport"), QStringLiteral("To report"),
                        QStringLiteral("Append table to report\nPress SHIFT key to edit/enter description"), page2);
    ReportBtn = tool(QStringLiteral("ReportBtn"), QStringLiteral("Report"), QStringLiteral("Create coded segments report"),
                     page2);
    auto* reportMenu = new QMenu(ReportBtn);
    Setup1 = reportMenu->addAction(QStringLiteral("Setup..."));
    Setup1->setObjectName(QStringLiteral("Setup1"));
    ReportBtn->setMenu(reportMenu);
    ReportBtn->setPopupMode(QToolButton::MenuButtonPopup);
    SaveBtn = tool(QStringLiteral("SaveBtn"), QStringLiteral("Save"), QStringLiteral("Save retrieved segments to disk"), page2);
    PrintBtn = tool(QStringLiteral("PrintBtn"), QStringLiteral("Print"), QStringLiteral("Print retrieved segments"), page2);
    ExportBtn = tool(QStringLiteral("ExportBtn"), QStringLiteral("Export"),
                     QStringLiteral("Export retrieved segments to new project file"), page2);
    QuoteBtn = tool(QStringLiteral("QuoteBtn"), QStringLiteral("Quote"),
                    QStringLiteral("Append text segment as quote to the pagehold"), page2);
    SpeedButton4 = tool(QStringLiteral("SpeedButton4"), QStringLiteral("Memo"), QStringLiteral("Add or edit memo"), page2);
    ElGraphicButton1 = tool(QStringLiteral("ElGraphicButton1"), QStringLiteral("Recode"),
                            QStringLiteral("Recode currently selected row"), page2);
    RemoveCodeBtn = tool(QStringLiteral("RemoveCodeBtn"), QStringLiteral("Remove"), QStringLiteral("Remove coding"), page2);
    Colortext = tool(QStringLiteral("Colortext"), QStringLiteral("Colour"),
                     QStringLiteral("Display text with associated code color"), page2);
    Colortext->setCheckable(true);
    WordCloudBtn = tool(QStringLiteral("WordCloudBtn"), QStringLiteral("Cloud"), QStringLiteral("Word cloud"), page2);
    ClassifyBtn = tool(QStringLiteral("ClassifyBtn"), QStringLiteral("Classify"),
                       QStringLiteral("Show/hide automatic document classification panel"), page2);
    ClassifyBtn->setCheckable(true);
    // Empty and hidden here. The constructor passes it to the frame as the place for the
    // classification panel, with ClassifyBtn as its switch.
    classifyHost_ = new QWidget(page2);
    classifyHost_->setObjectName(QStringLiteral("ClassifyHost"));
    classifyHost_->hide();
    // The grid's own actions make up its context menu, in the order in which they are added.
    HitGrid->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* saveQuote = new QAction(QStringLiteral("Save quote"), HitGrid);
    auto* removeCoding = new QAction(QStringLiteral("Remove coding"), HitGrid);
    auto* menuSeparator = new QAction(HitGrid);
    menuSeparator->setSeparator(true);
    HitGrid->addActions({saveQuote, menuSeparator, removeCoding});
    // These run the same handlers as the buttons, but UpdateButtons does not disable them, so the
    // handlers check for a usable hit themselves through showCurrentHit.
    connect(saveQuote, &QAction::triggered, this, &TCodeRetrieveDlg::Savequote1Click);
    connect(removeCoding, &QAction::triggered, this, &TCodeRetrieveDlg::Removecode1Click);
    MapBtn = tool(QStringLiteral("MapBtn"), QStringLiteral("Map"), QStringLiteral("Map retrieved segments"), page2);
    DragBtn = tool(QStringLiteral("DragBtn"), QStringLiteral("Coding Table"),
                   QStringLiteral("Display Results using the Coding Table"), page2);
    auto* v = new QVBoxLayout(page2);
    auto* bar = new QHBoxLayout;
    // Tight, so that the row of commands fits a laptop screen.
    bar->setSpacing(1);
    bar->addWidget(new QLabel(QStringLiteral("Group by:"), page2));
    bar->addWidget(GroupBy);
    for (QToolButton* b : {QuoteBtn, SpeedButton4, ElGraphicButton1, RemoveCodeBtn, Colortext, WordCloudBtn, ClassifyBtn,
                           MapBtn})
        bar->addWidget(b);
    bar->addWidget(DelBtn);
    bar->addWidget(DragBtn);
    bar->addWidget(SaveToReport);
    bar->addWidget(ReportBtn);
    bar->addWidget(SaveBtn);
    bar->addWidget(PrintBtn);
    bar->addWidget(ExportBtn);
    bar->addStretch();
    bar->addWidget(CodeBox);
    bar->addWidget(CodeBtn);
    bar->addWidget(codeallbtn);
    v->addLayout(bar);
    v->addWidget(HitGrid, 3);
    v->addWidget(classifyHost_, 2);
}


// Must run after makeHitList, since hits_ is one of the senders.
void TCodeRetrieveDlg::connectSignals() {
    // These signals fire for each item whose check changes, also when the program sets it, so
    // UpdateButtons can run many times in a row.
    for (QListWidget* list : {MemoList, CodeList1, CodeList2, CodeList22, VarList})
        connect(list, &QListWidget::itemChanged, this, &TCodeRetrieveDlg::UpdateButtons);
    for (QCheckBox* box : {isIf, isAnd}) connect(box, &QCheckBox::toggled, this, &TCodeRetrieveDlg::UpdateButtons);
    for (QComboBox* box : {IsBool, Criteria, isAndOr, isBool2, Criteria2})
        connect(box, &QComboBox::currentIndexChanged, this, &TCodeRetrieveDlg::UpdateButtons);
    connect(SearchBtn, &QPushButton::clicked, this, &TCodeRetrieveDlg::RetrieveCodings);
    connect(CodeTreeBtn, &QToolButton::clicked, this, &TCodeRetrieveDlg::CodeTreeBtnClick);
    frame_->attachQueryButtons(SaveQueryBtn, LoadQueryBtn,
                               {[this] { return QStringLiteral("Search for codes ") + CheckListText(Query().codes); },
                                [this] { return SavedQueryContent(Query()); },
                                [this](const QString& content) {
                                    // Starts from the form as it stands, so a setting that the
                                    // saved text leaves alone keeps its present value.
                                    CodingQuery q = Query();
                                    QueryFromSavedContent(content, q);
                                    SetQuery(q);
                                }},
                               [this] { UpdateButtons(); });
    connect(CodeBtn, &QToolButton::clicked, this, &TCodeRetrieveDlg::CodeBtnClick);
    connect(codeallbtn, &QToolButton::clicked, this, &TCodeRetrieveDlg::codeallbtnClick);
    connect(DelBtn, &QToolButton::clicked, this, &TCodeRetrieveDlg::DelBtnClick);
    connect(DragBtn, &QToolButton::clicked, this, &TCodeRetrieveDlg::DragBtnClick);
    connect(MapBtn, &QToolButton::clicked, this, &TCodeRetrieveDlg::MapBtnClick);
    connect(ReportBtn, &QToolButton::clicked, this, &TCodeRetrieveDlg::ReportBtnClick);
    connect(Setup1, &QAction::triggered, this, &TCodeRetrieveDlg::Setup1Click);
    connect(SaveToReport, &QToolButton::clicked, this, &TCodeRetrieveDlg::SaveToReportClick);
    connect(SaveBtn, &QToolButton::clicked, this, &TCodeRetrieveDlg::SaveBtnClick);
    connect(PrintBtn, &QToolButton::clicked, this, &TCodeRetrieveDlg::PrintBtnClick);
    connect(ExportBtn, &QToolButton::clicked, this, &TCodeRetrieveDlg::ExportBtnClick);
    connect(QuoteBtn, &QToolButton::clicked, this, &TCodeRetrieveDlg::Savequote1Click);
    connect(SpeedButton4, &QToolButton::clicked, this, &TCodeRetrieveDlg::SpeedButton4Click);
    connect(ElGraphicButton1, &QToolButton::clicked, this, &TCodeRetrieveDlg::ElGraphicButton1Click);
    connect(RemoveCodeBtn, &QToolButton::clicked, this, &TCodeRetrieveDlg::Removecode1Click);
    connect(Colortext, &QToolButton::toggled, this, &TCodeRetrieveDlg::ColortextClick);
    connect(hits_, &THitList::hitsChanged, this, &TCodeRetrieveDlg::UpdateButtons);
    connect(GroupBy, &QComboBox::currentIndexChanged, this, &TCodeRetrieveDlg::GroupByChange);
    connect(HitGrid, &QTableWidget::currentCellChanged, this, &TCodeRetrieveDlg::UpdateButtons);
}

TCodeRetrieveDlg::~TCodeRetrieveDlg() = default;

QStringList TCodeRetrieveDlg::checkedItems(const QListWidget* list) const {
    return CheckLists::checkedItems(list);
}

void TCodeRetrieveDlg::checkItems(QListWidget* list, const QStringList& names) const {
    CheckLists::checkItems(list, names);
}

void TCodeRetrieveDlg::fillList(QListWidget* list, const QStringList& items) {
    CheckLists::fillCheckList(list, items);
}

void TCodeRetrieveDlg::CodeTreeBtnClick() {
    codebook::Codebook& book = main_.coding().codebook();
    TSelectTreeForm form(book.Tree(), this);
    // Users without the right to edit the codebook get the tree with no callback for new codes.
    if (main_.canEditCodebook())
        form.defineNewCode = [this, &book, &form] {
            TEditCodeDlg dialog(book, &form);
            dialog.Initialize(codebook::CodeDialogMode::OneCode, nullptr);
            if ((execDialog ? execDialog(&dialog) : dialog.exec()) != QDialog::Accepted) return false;
            // Refills the lists while the tree is still open, so a new code already has a row in
            // CodeList1 when SaveItems comes to check it. FillLists covers the other code lists
            // and CodeBox too.
            FillLists();
            return true;
        };
    form.LoadItems(CodeList1);
    // Leaving here on Cancel keeps the checks as they were, though codes defined meanwhile stay in
    // the lists.
    if ((execDialog ? execDialog(&form) : form.exec()) != QDialog::Accepted) return;
    form.SaveItems(CodeList1);
    UpdateButtons();
}

// Sorts the table's variables by kind: documents and images are offered for searching, the rest as
// added columns, with R3C_N0 left out in any spelling of its case. It also rebuilds imageVars_, on
// which Query and UpdateButtons rely.
void TCodeRetrieveDlg::FillLists() {
    QStringList docs, vars;
    imageVars_.clear();
    if (TAdsTable* t = ActiveCaseTable()) {
        for (int i = 0; i < t->FieldCount(); ++i) {
            const QString name = t->Fields()[i]->FieldName();
            const MainUnit::DocVarKind kind = MainUnit::KindOfDocVar(*t, name);
            if (kind == MainUnit::DocVarKind::Document || kind == MainUnit::DocVarKind::Image) {
                docs.append(name);
                if (kind == MainUnit::DocVarKind::Image) imageVars_.append(name);
            } else if (kind == MainUnit::DocVarKind::None && name.compare(QStringLiteral("R3C_N0"), Qt::CaseInsensitive) != 0) {
                vars.append(name);
            }
        }
    }
    const QStringList codes = main_.coding().codebook().Tree().CodeNames();
    // Has to be read before the list is refilled. The first document is checked by default on the
    // first fill only, so a user who has unchecked everything does not find it checked again.
    const bool firstFill = MemoList->count() == 0;
    fillList(MemoList, docs);
    if (firstFill && MemoList->count() > 0) MemoList->item(0)->setCheckState(Qt::Checked);
    fillList(CodeList1, codes);
    fillList(CodeList2, codes);
    fillList(CodeList22, codes);
    fillList(VarList, vars);
    fillCodeBox(codes);
    // The fourteenth character of the rights decides whether variables may be added. A shorter
    // string has no such position and leaves the list visible.
    VarList->setVisible(KMisc::UserRights.size() < 14 || KMisc::UserRights[13] == u'1');
    // Every code list is up to date now.
    main_.coding().codebook().CodebookChanged = false;
    UpdateButtons();
}

void TCodeRetrieveDlg::fillCodeBox(const QStringList& codes) {
    // Clearing the box loses the selection, so it is restored by name. The box is not editable,
    // and setCurrentText then ignores a name that is no longer in it, which leaves the first code
    // selected.
    const QString box = CodeBox->currentText();
    CodeBox->clear();
    CodeBox->addItems(codes);
    if (!box.isEmpty()) CodeBox->setCurrentText(box);
}

void TCodeRetrieveDlg::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // The event comes when the window loses activation as well as when it gains it; the second
    // test keeps the gain.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}

// Catches codebook changes made while another window was active. Just the code lists and CodeBox
// are reloaded, since documents and variables do not depend on the codebook. Without a change it
// returns at once, which keeps frequent activations cheap.
void TCodeRetrieveDlg::FormActivate() {
    if (!main_.project().isOpen() || !main_.coding().codebook().CodebookChanged) return;
    for (QListWidget* list : {CodeList1, CodeList2, CodeList22}) main_.codebookCommands().ReLoadCodeCheckList(list);
    fillCodeBox(main_.coding().codebook().Tree().CodeNames());
    UpdateButtons();
}

// Reads the search page into one value that the search, the report and the export share. It is
// taken at the moment of the call, so after a search it may differ from the query that produced
// the hits.
CodingQuery TCodeRetrieveDlg::Query() const {
    CodingQuery q;
    // memoList holds the documents offered, checked or not; docVars below holds the checked ones.
    for (int i = 0; i < MemoList->count(); ++i) q.memoList.append(MemoList->item(i)->text());
    q.docVars = checkedItems(MemoList);
    q.codes = checkedItems(CodeList1);
    q.isIf = isIf->isChecked();
    q.isBool = IsBool->currentIndex();
    q.criteria = Criteria->currentIndex();
    q.codes2 = checkedItems(CodeList2);
    // The second box can stay checked while the first is off and it is disabled, so it counts only
    // together with isIf.
    q.isAnd = isIf->isChecked() && isAnd->isChecked();
    q.isAndOr = isAndOr->currentIndex();
    q.isBool2 = isBool2->currentIndex();
    q.criteria2 = Criteria2->currentIndex();
    q.codes22 = checkedItems(CodeList22);
    q.distance = DistanceV->value();
    q.addedVars = checkedItems(VarList);
    // The test for an empty list is needed because all_of is true for one; no checked document
    // would otherwise count as images only.
    q.onlyImageVars = !q.docVars.isEmpty() &&
                      std::all_of(q.docVars.begin(), q.docVars.end(), [&](const QString& v) { return imageVars_.contains(v); });
    return q;
}

// The counterpart of Query. memoList and onlyImageVars are not set, as Query derives them from the
// list of documents.
void TCodeRetrieveDlg::SetQuery(const CodingQuery& q) {
    checkItems(MemoList, q.docVars);
    checkItems(CodeList1, q.codes);
    isIf->setChecked(q.isIf);
    IsBool->setCurrentIndex(q.isBool);
    Criteria->setCurrentIndex(q.criteria);
    checkItems(CodeList2, q.codes2);
    isAnd->setChecked(q.isAnd);
    isAndOr->setCurrentIndex(q.isAndOr);
    isBool2->setCurrentIndex(q.isBool2);
    Criteria2->setCurrentIndex(q.criteria2);
    checkItems(CodeList22, q.codes22);
    DistanceV->setValue(q.distance);
    checkItems(VarList, q.addedVars);
    // The setters above signal one by one and may have run this on a half-set query; the last call
    // judges the complete one.
    UpdateButtons();
}

void TCodeRetrieveDlg::UpdateButtons() {
    // Setting the criteria below signals back here.
    if (updating_) return;
    // Guards against the signals of the boxes set below. A return added between here and the reset
    // at the end would leave the flag on and stop the dialog from updating.
    updating_ = true;
    CodingQuery q = Query();
    bool hasText = false, hasImage = false;
    // Sets one of the two flags for each checked document. One text and one image variable set
    // both; nothing checked leaves both false.
    for (const QString& v : q.docVars) (imageVars_.contains(v) ? hasImage : hasText) = true;
    // Corrects the criteria inside q where they do not suit images. The boxes are then brought in
    // line with q, and the search button below is judged by the corrected query.
    const QStringList messages = FixGraphicCriteria(q, hasText, hasImage);
    if (!messages.isEmpty()) {
        Criteria->setCurrentIndex(q.criteria);
        Criteria2->setCurrentIndex(q.criteria2);
        for (const QString& m : messages) KMisc::hvShowMessage(m);
    }
    DistanceL2->setText(DistanceUnit(hasText, hasImage));
    ParameterBox->setVisible(ParameterVisible(Criteria->currentIndex(), Criteria2->currentIndex()));
    // The second row of conditions is open only while the first is in use.
    const bool second = isIf->isChecked() && isAnd->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{IsBool, Criteria, CodeList2, isAnd}) w->setEnabled(isIf->isChecked());
    for (QWidget* w : std::initializer_list<QWidget*>{isAndOr, isBool2, Criteria2, CodeList22}) w->setEnabled(second);
    SearchBtn->setEnabled(SearchEnabled(q) && ActiveCaseTable());
    frame_->refreshQueryButtons(SearchBtn->isEnabled());
    const bool anyHit = hits_->NbHits() > 0;
    const bool canCode = main_.canCode();
    // A group row stands for no coding: the commands on one hit wait for a hit row.
    const bool onHit = anyHit && hits_->CurrentRow() > 0;
    DelBtn->setEnabled(onHit);
    CodeBtn->setEnabled(onHit && canCode);
    for (QToolButton* b : {QuoteBtn, RemoveCodeBtn, SpeedButton4, ElGraphicButton1}) b->setEnabled(onHit);
    // imageVars_ covers the whole project, so a single image variable turns coding of all hits off
    // even when the search did not include it.
    codeallbtn->setEnabled(anyHit && canCode && imageVars_.isEmpty());
    // The coding table places codings in text; image areas have no place in it.
    DragBtn->setEnabled(codeallbtn->isEnabled());
    for (QToolButton* b : {ReportBtn, SaveBtn, PrintBtn, SaveToReport, ExportBtn, MapBtn}) b->setEnabled(anyHit);
    updating_ = false;
}

void TCodeRetrieveDlg::MapBtnClick() {
    TGISMappingDlg map(main_, this);
    map.Refill = true;
    map.SourceMode = GISMapping::smCodingRetrieval;
    map.FromAnalysis = true;
    map.execDialog = execDialog;
    map.Execute();
    // Brings this window to the front again once the map returns.
    raise();
}

// Runs the query and replaces the hit list with its result. An error is shown and then treated as
// a search without hits, so the code after the catch runs in both cases.
void TCodeRetrieveDlg::RetrieveCodings() {
    TAdsTable* t = ActiveCaseTable();
    if (!t) return;
    // The pass reads the stored documents, not the editor; codings not yet saved would be missed.
    main_.casesPane().SaveModifications();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const CodingQuery q = Query();
    TableRetrievalSource source(*t, main_);
    RetrievalOptions options;
    options.precision = main_.precision();
    options.memoTypeLabels = MemoTypeFrm::MemoTypeStrings;
    options.keepLog = main_.casesPane().keepLog;
    options.progress = [](int percent) {
        KMisc::SetGaugeDlg(QStringLiteral("Retrieve segments..."), percent, true);
        // False tells the pass that the user has asked to stop.
        return !KMisc::StopRequested;
    };
    hits_->isRetrieving = true;
    try {
        result_ = CodeRetrievalFrm::RetrieveCodings(q, source, options);
    } catch (const std::exception& e) {
        // Drops the previous result, so its column positions cannot be used with a list that is
        // now empty.
        result_ = {};
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    KMisc::SetGaugeDlg(QString(), 0, false);
    hits_->isRetrieving = false;
    QApplication::restoreOverrideCursor();
    // The pass went through the table, so the pane reads its case again.
    main_.casesPane().ReadRecord();

    // Row 0 is the header and hits begin at row 1. The commands here rely on that when they treat
    // a row below 1 as no hit.
    HitList::Rows rows{result_.header};
    for (const HitRow& r : result_.rows) rows.append(r.cells);
    frame_->classifyPanel().ClearGrid();
    // The columns are set before the rows are handed over, because the locator's position comes
    // with this result. The condition column is hidden too when the search had none to show.
    hits_->setLocatorColumn(result_.locatorColumn);
    hits_->hiddenColumns = {result_.locatorColumn};
    if (!result_.conditionsShown) hits_->hiddenColumns.append(kConditionCol);
    hits_->SetRows(rows);
    {
        // The list keeps its five fixed entries and offers this search's added variables; the
        // grouping chosen before is applied again when it still exists.
        const QString chosen = GroupBy->currentText();
        // Keeps clearing and refilling the box from grouping the list at each step; the grouping
        // is applied once below.
        const QSignalBlocker block(GroupBy);
        GroupBy->clear();
        GroupBy->addItems(kGroupByFixed);
        GroupBy->addItems(q.addedVars);
        // findText gives -1 for a variable no longer added, and max turns that into 0, the entry
        // for no grouping.
        GroupBy->setCurrentIndex(std::max(0, GroupBy->findText(chosen)));
    }
    // Called directly, as the signals were blocked. It must come after result_ and the rows are
    // set, because it works out the columns of added variables from result_.
    GroupByChange();
    const bool any = hits_->NbHits() > 0;
    Notebook->setTabEnabled(1, any);
    if (any) {
        Notebook->setCurrentIndex(1);
        hits_->SelectRow(1);
    } else {
        Notebook->setCurrentIndex(0);
    }
    UpdateButtons();
}

// Starts a search for given codes from another window, without conditions. An empty docVars keeps
// the documents already checked, which after a first fill is the first one.
void TCodeRetrieveDlg::FastRetrieve(const QString& codes, const QString& docVars) {
    FillLists();
    isIf->setChecked(false);
    show();
    raise();
    checkItems(CodeList1, CheckListItems(codes));
    if (!CheckListItems(docVars).isEmpty()) checkItems(MemoList, CheckListItems(docVars));
    UpdateButtons();
    RetrieveCodings();
}

void TCodeRetrieveDlg::CodeBtnClick() {
    frame_->codeCurrentHit(CodeBox->currentText());
    UpdateButtons();
}

void TCodeRetrieveDlg::codeallbtnClick() {
    // Takes the documents from the page as it stands now, not as it stood when the hits were
    // found.
    frame_->codeAllHits(CodeBox->currentText(), Query().docVars, kVariableCol);
    UpdateButtons();
}

void TCodeRetrieveDlg::DragBtnClick() {
    // Tested again so that a direct call follows the same rule as the button.
    if (!DragBtn->isEnabled()) return;
    TDragDropDlg::ShowCodingTable(main_, this, HitGrid, CodeRetrievalFrm::kTextCol, DragDropFrm::KindCoding,
                                  result_.locatorColumn, 6);
}

void TCodeRetrieveDlg::DelBtnClick() {
    hits_->DelBtnClick();
    UpdateButtons();
}

// Gathers what the report needs from the hit list and the query. The colour callback refers to
// this dialog, so the input must not outlive it.
CodingReport::Input TCodeRetrieveDlg::ReportInput() const {
    const CodingQuery q = Query();
    CodingReport::Input in;
    in.title = DataM::HTMLToRtf(CRInfo(q));
    const HitList::Rows& rows = hits_->rows();
    in.header = rows.value(0);
    // Skips the header and the empty rows that stand for no hit. Row numbers in the report
    // therefore count in in.rows and differ from those of the grid.
    for (int r = 1; r < rows.size(); ++r)
        if (!HitList::RowEmpty(rows[r])) in.rows.append(rows[r]);
    in.locatorColumn = result_.locatorColumn;
    // base lies one above the index of the first added column: with a base of 10 the added
    // variables start at column 9. GroupByChange counts in the same way.
    in.firstAddedColumn = result_.base - 1;
    in.addedCount = result_.addedCount;
    in.conditionsShown = result_.conditionsShown;
    in.codesChecked = int(q.codes.size());
    in.docVarsChecked = int(q.docVars.size());
    in.projectDocVars = int(q.memoList.size());
    in.codeColor = [this](const QString& code) {
        const codebook::CodeItem* item = main_.coding().codebook().Tree().FindItem(code);
        // Colours keep red in the lowest byte, so 255 shows a code missing from the codebook in
        // pure red.
        return item ? int(item->Color()) : 255;
    };
    // Takes its own copy of the names, so a later FillLists does not change the answer.
    in.isImageVar = [images = imageVars_](const QString& v) { return images.contains(v); };
    return in;
}

// Appends the paragraphs to the report in their order. Picture paragraphs are the one kind that
// may leave nothing behind: without a callback or an image they are skipped.
void WriteCodingReport(TReportDlg& report, const QVector<CodingReport::Paragraph>& paragraphs,
                       const std::function<QImage(int row)>& picture) {
    using CodingReport::Paragraph;
    for (const Paragraph& p : paragraphs) {
        switch (p.kind) {
        case Paragraph::Title:
            report.AddTitle(p.text, 12);
            break;
        case Paragraph::Text:
            report.AddText(p.text, p.indent, p.color);
            break;
        case Paragraph::Italic:
            report.AddItalicText(p.text, p.indent);
            break;
        case Paragraph::Reference:
        case Paragraph::RightReference:
            // Opens an empty paragraph, to the left or the right, and then appends the runs to it,
            // so labels and values can have different styles on one line.
            if (p.kind == Paragraph::Reference) report.AddText(QString(), 0, 0);
            else report.AddRightText(QString());
            for (const CodingReport::Run& run : p.runs) report.AppendText(run.text, run.label ? 3 : 1);
            break;
        case Paragraph::Picture: {
            const QImage image = picture ? picture(p.row) : QImage();
            if (image.isNull()) break;
            QTextCursor c(report.Editor()->Memo().document());
            // A new cursor stands at the start of the document; without this move the image would
            // land above the text.
            c.movePosition(QTextCursor::End);
            c.insertImage(image);
            break;
        }
        }
    }
}

// Writes the paragraphs into the shared report window and shows it. locatorOf turns a paragraph's
// row number into the locator of its hit, and exec, when set, stands in for the modal run.
void ShowCodingReport(TMain& main, QWidget* caller, const QVector<CodingReport::Paragraph>& paragraphs,
                      const std::function<QString(int row)>& locatorOf, const std::function<int(QDialog*)>& exec) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    TReportDlg& report = main.reportDlg();
    report.ClearButtons(caller);
    Reportd::ColorText = false;
    Reportd::RefColor = ReportOptionsFrm::RO_Color;
    report.ClearText();
    for (int& m : report.PageMargins) m = 720;
    std::unique_ptr<RetrievalSource> source = NewTableRetrievalSource(main);
    TAdsTable* t = ActiveCaseTable();
    // Noted because loading pictures moves the table; 0 stands for no table or an empty one.
    const quint32 current = t && !(t->Eof() && t->Bof()) ? t->AdsGetRecordNum() : 0;
    try {
        WriteCodingReport(report, paragraphs, [&](int row) {
            const QString locator = locatorOf(row);
            if (!source || !t) return QImage();
            // areaPicture reads the variable from the case the table stands on, so the hit's
            // record has to be current first.
            t->AdsGotoRecord(KMisc::GetToken(locator, 1).toUInt());
            return source->areaPicture(KMisc::GetToken(locator, 2), locator.section(u'\t', 2), 600);
        });
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    // A report without pictures leaves the table where it was, and the case need not be read
    // again.
    if (t && current != 0 && t->AdsGetRecordNum() != current) {
        t->AdsGotoRecord(current);
        main.casesPane().ReadRecord();
    }
    report.Editor()->Memo().SetSelStart(0);
    // Put back before the report opens, as exec returns only when the user closes it.
    QApplication::restoreOverrideCursor();
    if (exec) exec(&report);
    else report.exec();
}

void TCodeRetrieveDlg::ReportBtnClick() {
    if (hits_->NbHits() == 0) return;
    // Read before the report is made, since ShowCodingReport takes the reference colour from these
    // options.
    ReportOptionsFrm::LoadReportOptions(KMisc::Inifilename);
    const CodingReport::Input in = ReportInput();
    ShowCodingReport(main_, this, CodingReport::BuildReport(in),
                     [&](int row) { return in.rows.value(row).value(in.locatorColumn); }, execDialog);
}

void TCodeRetrieveDlg::Setup1Click() {
    TReportOptionsDlg dialog(this);
    if (execDialog) execDialog(&dialog);
    else dialog.exec();
}

void TCodeRetrieveDlg::SaveToReportClick() {
    if (hits_->NbHits() == 0) return;
    frame_->appendTableToReport(CRInfo(Query()), false);
}

void TCodeRetrieveDlg::SaveBtnClick() {
    if (hits_->NbHits() == 0) return;
    // The dialog is out of the way while the table is saved and comes back whatever the outcome of
    // the save.
    hide();
    frame_->saveTable();
    show();
}

void TCodeRetrieveDlg::PrintBtnClick() {
    if (hits_->NbHits() == 0) return;
    frame_->printTable();
}

// Appends the editor's present selection as a quote, with the case and the coding's details as its
// comment. The hit must be shown beforehand, since text and case are taken from the pane and not
// from the arguments. Without an output table nothing happens.
void AppendHitQuote(TMain& main, const QString& code, const QString& codingName) {
    TDM* dm = main.dataModule();
    if (!dm || !dm->OutTable) return;
    try {
        MainUnit::CodingHintInput hint;
        hint.name = codingName;
        hint.memoLabels = MemoTypeFrm::MemoTypeStrings;
        const QString comment = QStringLiteral("Case: ") + main.casesPane().GetDesc().trimmed() + QStringLiteral("\r\n") +
                                MainUnit::GetCodeHint(hint);
        dm->AppendRTF(QStringLiteral("Coding Retrieval - ") + code, comment, 7,
                      main.casesPane().memo()->Memo().SelTextAsRtf());
    } catch (const std::exception& e) {
        // A quote that cannot be read is not saved; the hits stay as they are.
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
}

// The common first step of the commands on one hit: shows it and returns its coding name, or an
// empty string when there is no hit to work on. row is set in either case but is good for use only
// with a name.
QString TCodeRetrieveDlg::showCurrentHit(int& row) {
    row = hits_->CurrentRow();
    // Rejects the header, no selection and group rows, none of which has a locator.
    if (row < 1 || HitList::RowEmpty(hits_->rows().value(row))) return {};
    const QString locator = hits_->rows()[row].value(result_.locatorColumn);
    const QString name = locator.section(u'\t', 2);
    if (name.isEmpty() || !hits_->service || !hits_->service->showHit(row)) return {};
    // The coding commands work on this shared name and put a new one into it when they change the
    // coding. It is set after the hit is on display, so name and selection belong together.
    MainUnit::CurrentGCodeS = name;
    return name;
}

void TCodeRetrieveDlg::Savequote1Click() {
    int row = 0;
    const QString name = showCurrentHit(row);
    if (name.isEmpty()) return;
    AppendHitQuote(main_, hits_->rows()[row].value(kCodeCol), name);
}

void TCodeRetrieveDlg::SpeedButton4Click() {
    int row = 0;
    const QString name = showCurrentHit(row);
    if (name.isEmpty() || !main_.canCode()) return;
    // Makes room for the main window while the memo is edited there.
    showMinimized();
    main_.coding().EdMemoClick();
    showNormal();
    // A coding's name carries its memo, so an edit gives the coding a new name. The row has to
    // take it over, or its locator would no longer find the coding.
    if (MainUnit::CurrentGCodeS != name) UpdateBookmarkRow(row, MainUnit::CurrentGCodeS);
}

void TCodeRetrieveDlg::ElGraphicButton1Click() {
    int row = 0;
    const QString name = showCurrentHit(row);
    if (name.isEmpty() || !main_.canCode()) return;
    main_.coding().Recodeto1Click();
    // The code is part of the name: an unchanged name means that nothing was recoded and the row
    // still holds.
    if (MainUnit::CurrentGCodeS != name) UpdateBookmarkRow(row, MainUnit::CurrentGCodeS);
}

// Brings one row in line with a renamed coding by reading code and memo out of the new name. Works
// on a copy of the cells, which SetRow then puts back in the list.
void TCodeRetrieveDlg::UpdateBookmarkRow(int row, const QString& newName) {
    if (row < 1 || row >= hits_->rows().size() || newName.isEmpty()) return;
    QStringList cells = hits_->rows()[row];
    QString code, date, coder, memo, key;
    MainUnit::GetCodeInfo(newName, code, date, coder, memo, key, kv::rt::SystemFormatSettings());
    QString& locator = cells[result_.locatorColumn];
    // Record and variable stay and the name is replaced: "12", tab, "DOC", tab, "old" becomes
    // "12", tab, "DOC", tab, "new".
    locator = locator.section(u'\t', 0, 1) + u'\t' + newName;
    cells[kMemoCol] = KMisc::FixComments(memo, false, MemoTypeFrm::MemoTypeStrings, MainUnit::CurrentCommentType);
    cells[kCodeCol] = code;
    hits_->SetRow(row, cells);
}

void TCodeRetrieveDlg::Removecode1Click() {
    int row = 0;
    const QString name = showCurrentHit(row);
    if (name.isEmpty() || !main_.canCode()) return;
    // An area, or a coding no longer in the document, selects nothing: nothing is removed.
    if (main_.casesPane().memo()->Memo().SelLength() == 0) return;
    // The row goes last, after the coding is out of the document and the case is saved. If the
    // removal is refused, the list still shows the hit.
    if (!main_.coding().RemoveCodingNamed(name)) return;
    main_.casesPane().SaveModifications();
    hits_->DelBtnClick();
    UpdateButtons();
}

// Groups the hits by the chosen entry, with -1 standing for none. Position 3, "Case", takes the
// third element, kCaseCol. Position 6, the second added variable, gives column 10 when base is 10,
// from 10 - 1 + 1.
void TCodeRetrieveDlg::GroupByChange() {
    const int i = GroupBy->currentIndex();
    int column = -1;
    if (i >= 1 && i <= 4) column = std::array{kCategoryCol, kCodeCol, kCaseCol, kCoderCol}[size_t(i - 1)];
    else if (i > 4) column = result_.base - 1 + (i - 5);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    hits_->GroupBy(column);
    // The first column is a narrow strip that has a use only while the list is grouped; otherwise
    // its width is 0.
    HitGrid->setColumnWidth(0, column >= 0 ? 20 : 0);
    QApplication::restoreOverrideCursor();
    UpdateButtons();
}

void TCodeRetrieveDlg::ColortextClick() {
    const bool on = Colortext->isChecked();
    for (int r = 0; r < HitGrid->rowCount(); ++r) {
        QColor color;
        if (on) {
            const codebook::CodeItem* item =
                main_.coding().codebook().Tree().FindItem(HitGrid->item(r, kCodeCol) ? HitGrid->item(r, kCodeCol)->text() : QString());
            const int bgr = item ? int(item->Color()) : 255;
            // The lowest byte is red and the third is blue, the reverse of the usual RGB number:
            // 255 gives red 255, green 0, blue 0.
            color = QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
        }
        for (int c : {kTextCol, kCodeCol})
            if (QTableWidgetItem* cell = HitGrid->item(r, c)) cell->setForeground(on ? QBrush(color) : QBrush());
    }
}

void TCodeRetrieveDlg::LoadLogOptions() {
    Notebook->setCurrentIndex(0);
    // Comes before the logged query is applied, because a name can only be checked when the lists
    // have a row for it.
    FillLists();
    // The rules read the logged lines themselves.
    frame_->openWithLoggedRun(Notebook, SearchBtn, [this](const QStringList&) {
        CodingQuery q = Query();
        QueryFromLogOptions(q);
        SetQuery(q);
    });
}

namespace {

// Describes an added variable for the export table. Integer, float and date types are each brought
// down to one kind, and types not named here become text.
RetrievalExport::AddedVar AddedVarOf(TAdsTable& table, const QString& name) {
    RetrievalExport::AddedVar v;
    v.name = name;
    if (TField* f = table.FindField(name)) {
        switch (f->DataType()) {
        case ftSmallint:
        case ftInteger:
        case ftWord:
        case ftAutoInc: v.kind = RetrievalExport::AddedVar::Integer; break;
        case ftBoolean: v.kind = RetrievalExport::AddedVar::Boolean; break;
        case ftFloat:
        case ftCurrency:
        case ftBCD: v.kind = RetrievalExport::AddedVar::Float; break;
        case ftDate:
        case ftDateTime:
        case ftTimeStamp: v.kind = RetrievalExport::AddedVar::Date; break;
        // At least one character wide, even if the field gives its size as 0.
        default: v.kind = RetrievalExport::AddedVar::String; v.size = std::max(1, f->Size()); break;
        }
    }
    // Value labels go along, so they can be written for the new project too.
    if (const KMisc::VariableInfo* info = KMisc::GetVar(name)) v.labelLines = info->ValueLabel;
    return v;
}

void SetFieldValue(TDataSet& table, const RetrievalExport::FieldValue& fv) {
    TField* f = table.FindField(fv.name);
    // A field that the table lacks, or a null value, leaves the new row as Append made it.
    if (!f || fv.value.isNull()) return;
    // Blobs are tested first: they take the bytes as they are, whereas the branches below convert
    // by the type of the value.
    if (auto* blob = dynamic_cast<TBlobField*>(f)) {
        blob->SetAsBytes(fv.value.toByteArray());
    } else if (fv.value.typeId() == QMetaType::QDate) {
        // Dates have no time of their own and are stored as midnight.
        f->SetAsDateTime(QDateTime(fv.value.toDate(), QTime(0, 0)));
    } else if (fv.value.typeId() == QMetaType::Double) {
        f->SetAsFloat(fv.value.toDouble());
    } else if (fv.value.typeId() == QMetaType::Int) {
        f->SetAsInteger(fv.value.toInt());
    } else {
        f->SetAsString(fv.value.toString());
    }
}

// Plain text as rich text.
QByteArray RtfOfPlain(const QString& text) {
    richtext::RichText rt;
    rt.InsertText(text);
    return rt.SaveToRtf();
}

}  // namespace

namespace {

// The case table of the exported project, made afresh and opened; false, with any error shown,
// when it cannot be made.
bool createExportTable(TAdsTable& out, const QString& tableFile, bool hasText, bool hasImage,
                       const QVector<RetrievalExport::AddedVar>& added) {
    // The export uses the same temporary name each time, so the files of an earlier one are
    // removed first.
    fastdb::DeleteAllDataFiles(tableFile, false);
    // The fields are gathered in a list shared by fastdb, from which CreateExec makes the table.
    // Both failure paths clear it, so unused definitions do not stay behind.
    fastdb::CreateNewTable(0);
    for (const RetrievalExport::FieldDef& f : RetrievalExport::ExportFields(hasText, hasImage, added))
        fastdb::CreateField(f.name, f.type, f.length, f.decimals);
    try {
        if (!fastdb::CreateExec(out, tableFile, false)) {
            fastdb::DataFieldDefs.clear();
            return false;
        }
        out.TableName = tableFile;
        out.Open();
    } catch (const std::exception& e) {
        fastdb::DataFieldDefs.clear();
        KMisc::ErrorMessage(QString::fromUtf8(e.what()));
        return false;
    }
    return true;
}

// What each row of the exported table is made of besides its coding.
struct ExportRows {
    // These members are borrowed from the caller's locals; the struct is meant to live no longer
    // than the call that uses it.
    const CodeRetrievalFrm::CodingQuery& query;
    const RetrievalExport::HitLists& lists;
    const QStringList& codeList;
    const QVector<RetrievalExport::AddedVar>& added;
    const QStringList& imageVars;
    bool hasText = false;
    bool hasImage = false;
};

// One row of out per coding; each document of a case is read once, however many codings it
// holds. A coding that cannot be written leaves the rows already written: the count of those
// that failed is returned, with the first error.
int writeExportRows(TAdsTable& cases, TAdsTable& out, CodeRetrievalFrm::RetrievalSource& source,
                    const CodeRetrievalFrm::RetrievalResult& codings, const ExportRows& x, QString& firstError) {
    using namespace RetrievalExport;
    // Record and variable of the document now held in doc or areaText. It starts empty and a key
    // contains a tab, so the first coding is sure to load its document.
    QString loadedKey;
    richtext::RichText doc;
    int docWords = 0;
    QString areaText;
    int failed = 0;
    const kv::rt::TFormatSettings fs = kv::rt::SystemFormatSettings();
    for (const CodeRetrievalFrm::HitRow& row : codings.rows) {
        ExportCoding c = CodingOfHit(row, codings);
        try {
            const QString key = QString::number(c.record) + u'\t' + c.docVar;
            c.image = x.imageVars.contains(c.docVar);
            if (key != loadedKey) {
                loadedKey = key;
                // The source reads from the case the table stands on; the caller returns to the
                // former case afterwards.
                cases.AdsGotoRecord(c.record);
                if (c.image) {
                    areaText = source.areaText(c.docVar);
                } else {
                    doc.LoadFromBytes(source.storedDocument(c.docVar), richtext::LoadFormat::Auto);
                    // Called for the word count it leaves in docWords; it is done once per
                    // document, since the codings in it share the number.
                    KMisc::CleanText(doc.Text(), docWords, QChar(0x00B6), true);
                }
            }
            if (c.image) {
                const QStringList lines = MMEdit::AreaLines(areaText);
                c.pixelsK = MMEdit::GetCodePixels(c.codingName, lines);
                c.imageAreaK = MMEdit::ImageAreaK(lines);
            } else {
                c.docWords = docWords;
                // A coding that cannot be selected leaves segmentRtf empty, and its row is written
                // all the same.
                if (doc.BookmarkSelect(c.codingName, true)) {
                    richtext::RichText segment;
                    segment.LoadFromBytes(doc.SelTextAsRtf(), richtext::LoadFormat::Rtf);
                    // The selection brings its bookmarks along, and the codings they stand for
                    // would otherwise turn up in the new project's segments.
                    segment.RemoveAllBookmarks();
                    c.segmentRtf = segment.SaveToRtf();
                }
            }
            if (!c.memoText.isEmpty()) c.memoRtf = RtfOfPlain(c.memoText);
            out.Append();
            for (const FieldValue& fv : ExportValues(c, KMisc::RandomKey(), x.lists, x.codeList, x.query.docVars,
                                                     x.hasText, x.hasImage, x.added, fs))
                SetFieldValue(out, fv);
            out.Post();
        } catch (const std::exception& e) {
            // An error after Append leaves a half-filled row open. It is cancelled so that the
            // next coding starts from a table at rest; an earlier error leaves nothing to cancel.
            if (out.State() != dsBrowse) out.Cancel();
            // True for the first failure only, since the count is raised after the comparison.
            if (failed++ == 0) firstError = QString::fromUtf8(e.what());
        }
    }
    return failed;
}

}  // namespace

// Writes the codings to a temporary table and has the project services pack it into a new project.
// False means that the export was cancelled, refused or failed; questions and refusals come before
// the temporary table is touched.
bool TCodeRetrieveDlg::ExportBtnClick() {
    using namespace RetrievalExport;
    TAdsTable* t = ActiveCaseTable();
    if (!t || hits_->NbHits() == 0) return false;
    const CodingQuery q = Query();
    // Added variables keep their names in the new table, so one that clashes with a reserved name
    // is refused before a file is asked for.
    const QString reserved = ReservedNameMessage(q.addedVars);
    if (!reserved.isEmpty()) {
        KMisc::hvShowMessage(reserved);
        return false;
    }
    QVector<QStringList> rows;
    for (int r = 1; r < hits_->rows().size(); ++r) rows.append(hits_->rows()[r]);
    const HitLists lists = CollectHitLists(rows, result_.locatorColumn);
    QString chosen;
    if (chooseProjectFile) {
        chosen = chooseProjectFile();
    } else {
        chosen = QFileDialog::getSaveFileName(
            this, QStringLiteral("Export retrieved segments to new project file"),
            exportFolder_.isEmpty() ? KMisc::Datapath : exportFolder_,
            QStringLiteral("Project file (*.hprj);;Project file (legacy format) (*.hpj)"));
    }
    if (chosen.isEmpty()) return false;
    // Kept for the next file dialog, even when the export is refused further down.
    exportFolder_ = QFileInfo(chosen).absolutePath();
    const QString package = ProjectFileName(chosen);
    // The open project must not be replaced by an export of its own segments.
    if (IsCurrentProject(package, KMisc::ProjectFile)) {
        KMisc::hvShowMessage(kSameProjectMessage);
        return false;
    }
    NewProjectServices* services = ProjectServices();
    if (!services) {
        KMisc::ErrorMessage(QStringLiteral("New projects cannot be created: the project services are not available"));
        return false;
    }
    bool hasText = false, hasImage = false;
    for (const QString& v : q.docVars) (imageVars_.contains(v) ? hasImage : hasText) = true;
    QVector<AddedVar> added;
    for (const QString& v : q.addedVars) added.append(AddedVarOf(*t, v));
    QStringList codeList;
    // Takes the codes in the list whether checked or not, unlike q.codes.
    for (int i = 0; i < CodeList1->count(); ++i) codeList.append(CodeList1->item(i)->text());

    main_.casesPane().SaveModifications();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Restores the cursor on whichever return ends the method, the early one below included.
    struct Cursor {
        ~Cursor() { QApplication::restoreOverrideCursor(); }
    } cursor;
    QDir().mkpath(KMisc::TempPath2);
    const QString tableFile = KMisc::TempPath2 + QStringLiteral("KVDProj.DBF");
    TAdsTable out;
    if (!createExportTable(out, tableFile, hasText, hasImage, added)) return false;

    // Every coding of the checked codes in the hits' cases: the pass again, without conditions,
    // over those cases only.
    CodingQuery all = q;
    all.isIf = false;
    all.isAnd = false;
    std::unique_ptr<RetrievalSource> source = NewTableRetrievalSource(main_);
    RetrievalOptions options;
    options.memoTypeLabels = MemoTypeFrm::MemoTypeStrings;
    options.progress = [](int percent) {
        KMisc::SetGaugeDlg(QStringLiteral("Exporting file"), percent, false);
        // This pass cannot be stopped by the user, unlike the search.
        return true;
    };
    RetrievalResult codings;
    try {
        const auto only = OnlyRecords(*source, lists.records);
        codings = CodeRetrievalFrm::RetrieveCodings(all, *only, options);
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    // The rows are written by going from record to record in the case table, so the present one is
    // noted and restored below.
    const quint32 current = t->Eof() && t->Bof() ? 0 : t->AdsGetRecordNum();
    const ExportRows parts{q, lists, codeList, added, imageVars_, hasText, hasImage};
    QString firstError;
    if (const int failed = writeExportRows(*t, out, *source, codings, parts, firstError); failed > 0)
        KMisc::hvShowMessage(QString::number(failed) + QStringLiteral(" coding(s) could not be exported: ") + firstError);
    if (current != 0) t->AdsGotoRecord(current);
    main_.casesPane().ReadRecord();
    KMisc::SetGaugeDlg(QString(), 0, false);
    // Closed before the companion files are made and the package is built from the table on disk.
    out.Close();

    try {
        KMisc::SaveStringsToFile(ValueLabelLines(lists, codeList, q.docVars, added),
                                 KMisc::CompanionFile(tableFile, QStringLiteral(".VLB")));
    } catch (const std::exception& e) {
        // The labels are a convenience: the cases are written without them.
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    services->CreateLPJIfNotExists(tableFile, false);
    const QString structure = KMisc::CompanionFile(tableFile, QStringLiteral(".STR"));
    // Matches the fields that the table was made with: MEMO is there in any case, the other two
    // depend on the kinds of variables searched.
    if (hasText) KMisc::SetAsDocument(QStringLiteral("SEGMENT"), structure);
    KMisc::SetAsDocument(QStringLiteral("MEMO"), structure);
    if (hasImage) KMisc::SetAsDocument(QStringLiteral("IMAGEAREA"), structure);
    KMisc::RemoveFilterSection(KMisc::CompanionFile(tableFile, QStringLiteral(".LPJ")));
    return services->SaveNewKDPFile(KMisc::TempPath2, package, 0);
}

TClassifyDlg& TCodeRetrieveDlg::classifyPanel() {
    return frame_->classifyPanel();
}
