/*
 * Turns the choices made in a dialog into a text query, runs it over the open case table and lists
 * the hits in a grid. A run goes from Query() through a TextRetrievalSource into RetrieveText, and
 * the result is handed to hits_, the list the retrieval frame keeps over HitGrid. The unit,
 * variables and description of the last run stay in resultUnit_, resultVars_ and resultInfo_,
 * since the widgets may change while its hits are still listed. RefreshButtons keeps the
 * expression page consistent and UpdateButtons the hits page. The free functions supply the case
 * sources, the service that opens a hit in the main window and the services of the classification
 * panel.
 */
#include "forms/retrieval/TextRetrievalFrm.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "forms/codebook/CodebookCommands.h"
#include "forms/core/CheckLists.h"
#include "codebook/Codebook.h"
#include "codebook/CodeTreeModel.h"
#include "core/CaseTableHost.h"
#include "core/DataM.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/KMiscText.h"
#include "forms/document/DocumentCoding.h"
#include "forms/document/DragDropFrm.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/mainwindow/MainUnit.h"
#include "mainwindow/ProjectLifecycle.h"
#include "forms/retrieval/CodeRetrievalFrm.h"
#include "forms/retrieval/HitListFrm.h"
#include "forms/services/WindowServices.h"
#include "forms/retrieval/QueryFrm.h"
#include "forms/retrieval/RetrievalFrame.h"
#include "forms/textmining/ClassifyFrm.h"
#include "forms/textmining/ThesaurusEditorFrm.h"
#include "forms/textmining/ThesaurusFrm.h"
#include "document/DocumentEditing.h"
#include "forms/richtext/WPRichText.h"
#include "forms/textmining/WordFreqFrm.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/richtext/RichText.h"
#include "retrieval/coding/CodingRetrieval.h"
#include "textmining/Thesaurus.h"

using namespace TextRetrievalFrm;

namespace {

const QChar kTextRetrievalFrmQueryType = u'T';

// The case table as the text pass reads it, through the same walk as coding retrieval.
class TableTextSource : public TextRetrievalSource {
public:
    // Takes over the coding retrieval source and forwards to it, so the wrapped source lives
    // exactly as long as this one.
    explicit TableTextSource(std::unique_ptr<CodeRetrievalFrm::RetrievalSource> inner) : inner_(std::move(inner)) {}
    void walk(const std::function<bool(quint32, int, int)>& visit) override { inner_->walk(visit); }
    QByteArray storedDocument(const QString& variable) override { return inner_->storedDocument(variable); }
    QString caseDesc() override { return inner_->caseDesc(); }
    QString valueOrLabel(const QString& variable) override { return inner_->valueOrLabel(variable); }
    bool inGridView() override { return inner_->inGridView(); }
    bool mayView(const QString& name) override { return inner_->mayView(name); }

private:
    std::unique_ptr<CodeRetrievalFrm::RetrievalSource> inner_;
};

// Shows a text hit in the main window: the whole document, a paragraph, a sentence or a coding.
class TextHitService : public TMainCodingService {
public:
    // The unit and the first variable come as callbacks, not values: the service is made once,
    // while both change with each run.
    TextHitService(TMain& main, THitList& hits, std::function<int()> unit, std::function<QString()> firstVariable)
        : TMainCodingService(main, hits), unit_(std::move(unit)), firstVariable_(std::move(firstVariable)) {}

    // The first cell of a row is split at tabs into record, variable and position. For a sentence,
    // "12, NOTES, 3, 10, 25" with tabs for the commas means record 12, variable NOTES, third
    // paragraph, offset 10, length 25. For a coding, everything after the variable is the
    // bookmark.
    bool showHit(int row) override {
        const QStringList f = hits_.rows().value(row).value(0).split(u'\t');
        const quint32 record = f.value(0).toUInt();
        const int unit = unit_();
        // A document hit of keyword retrieval names its variable; one of text retrieval does not.
        const QString variable = unit == UnitDocuments && f.value(1).isEmpty() ? firstVariable_() : f.value(1);
        // The case has to be shown before the memo is read, because the positions below are taken
        // from the text the memo holds at that moment.
        if (!showCase(record, variable)) return false;
        richtext::RichText& memo = main_.casesPane().memo()->Memo();
        if (unit == UnitDocuments) {
            memo.SelectAll();
            return true;
        }
        // The bookmark may itself contain tabs, which the split took apart; joining from the third
        // field on restores it whole.
        if (unit == UnitSegments) return memo.BookmarkSelect(f.mid(2).join(u'\t'), true);
        const QVector<int> starts = memo.PositionOfAllParagraphs();
        const int par = f.value(2).toInt();
        // Paragraphs are counted from 1. A missing or unreadable number converts to 0 and is
        // turned down here instead of indexing before the list.
        if (par < 1 || par > starts.size()) return false;
        const int start = starts[par - 1];
        // The end lies one position before the next paragraph's start and is itself not selected.
        // With starts 0 and 21, the first paragraph ends at 20 and positions 0 to 19 are selected.
        // The last paragraph has no successor and takes its end from the character count.
        const int end = par < starts.size() ? starts[par] - 1 : memo.CharCount() - 1;
        if (unit == UnitParagraphs) {
            memo.SetSelection(start, std::max(0, end - start));
            return true;
        }
        // Stored numbers are kept inside the paragraph. In one of 40 characters, offset 35 with
        // length 10 stays at 35 and the length is cut to 5.
        int offset = std::clamp(f.value(3).toInt(), 0, std::max(0, end - start));
        int length = std::clamp(f.value(4).toInt(), 0, std::max(0, end - start - offset));
        // The stored offset leaves out the blanks between earlier sentences and the markers of
        // codings: the sentence itself is looked for from there on.
        const QStringList& cells = hits_.rows().value(row);
        // The cell is found by the column's title. Without a "Text" column the index is -1,
        // value() then gives an empty string, and no row or column is read out of range.
        const QString sentence = KMisc::NoHighlight(cells.value(int(hits_.rows().value(0).indexOf(QStringLiteral("Text")))));
        const QString flat = memo.TextRange(start, std::max(0, end - start));
        QString plain;
        QVector<int> at;
        // Builds a searchable copy of the paragraph: characters 1 to 3 are dropped, other control
        // characters become blanks, and at[i] holds the place in flat of plain's character i. For
        // "ab", a marker and "cd", plain is "abcd" and at is 0, 1, 3, 4.
        for (int i = 0; i < flat.size(); ++i) {
            const char16_t u = flat[i].unicode();
            if (u == 1 || u == 2 || u == 3) continue;
            plain += u < 32 ? QChar(u' ') : flat[i];
            at.append(i);
        }
        if (!sentence.isEmpty()) {
            qsizetype from = 0;
            while (from < at.size() && at[from] < offset) ++from;
            // The search starts one character before the stored offset and only looks forward, so
            // an equal sentence further up is not taken by mistake. When nothing is found, the
            // clamped stored offset and length stand.
            const qsizetype found = plain.indexOf(sentence, std::max<qsizetype>(0, from - 1), Qt::CaseInsensitive);
            if (found >= 0) {
                offset = at[found];
                // The length is measured in the memo's text, markers included. In the "abcd"
                // example a match on "bc" starts at 1 and ends at 3, so the length is 3 although
                // the match has two characters.
                length = at[found + sentence.size() - 1] + 1 - offset;
            }
        }
        memo.SetSelection(start + offset, length);
        return true;
    }

private:
    std::function<int()> unit_;
    std::function<QString()> firstVariable_;
};

}  // namespace

// Gives null when coding retrieval cannot supply a source, so callers have to test the result
// before walking.
std::unique_ptr<TextRetrievalFrm::TextRetrievalSource> NewTableTextSource(TMain& main) {
    std::unique_ptr<CodeRetrievalFrm::RetrievalSource> inner = NewTableRetrievalSource(main);
    if (!inner) return nullptr;
    return std::make_unique<TableTextSource>(std::move(inner));
}

namespace {

// Walks the cases with the table's filter switched off and, if asked, without its index, then puts
// both back. The other questions go to the wrapped source, except inGridView, which keeps the base
// class's answer.
class AllCasesSource : public TextRetrievalSource {
public:
    AllCasesSource(TAdsTable& table, bool naturalOrder, std::unique_ptr<TextRetrievalSource> inner)
        : table_(table), naturalOrder_(naturalOrder), inner_(std::move(inner)) {}
    void walk(const std::function<bool(quint32, int, int)>& visit) override {
        // The destructor restores the table on every way out of walk, including an exception
        // thrown by the visitor. The index returns before the filter is switched on again.
        struct Restore {
            TAdsTable& t;
            bool filtered;
            QString order;
            ~Restore() {
                if (!order.isEmpty()) t.SetIndexName(order);
                if (filtered) t.SetFiltered(true);
            }
        } restore{table_, table_.Filtered(), naturalOrder_ ? table_.IndexName() : QString()};
        // The old state was captured just above, so it must not be changed any earlier. When
        // natural order was not requested the saved order stays empty, and the index is neither
        // cleared here nor set again afterwards.
        if (restore.filtered) table_.SetFiltered(false);
        if (!restore.order.isEmpty()) table_.SetIndexName(QString());
        inner_->walk(visit);
    }
    QByteArray storedDocument(const QString& variable) override { return inner_->storedDocument(variable); }
    QString caseDesc() override { return inner_->caseDesc(); }
    QString valueOrLabel(const QString& variable) override { return inner_->valueOrLabel(variable); }
    bool mayView(const QString& name) override { return inner_->mayView(name); }

private:
    // Borrowed, not owned: the table must stay open for as long as this source is used.
    TAdsTable& table_;
    bool naturalOrder_;
    std::unique_ptr<TextRetrievalSource> inner_;
};

}  // namespace

// Needs both an active table and an inner source; if either is missing the result is null. The
// table is dereferenced only after that test.
std::unique_ptr<TextRetrievalFrm::TextRetrievalSource> NewAllCasesTextSource(TMain& main, bool naturalOrder) {
    TAdsTable* t = ActiveCaseTable();
    std::unique_ptr<TextRetrievalSource> inner = NewTableTextSource(main);
    if (!t || !inner) return nullptr;
    return std::make_unique<AllCasesSource>(*t, naturalOrder, std::move(inner));
}

// The caller takes over the new object, as the dialog does by wrapping it in a unique_ptr at once.
// The list and main window are held by reference and must outlive it.
HitList::CodingService* NewTextHitService(TMain& main, THitList& hits, std::function<int()> unit,
                                          std::function<QString()> firstVariable) {
    return new TextHitService(main, hits, std::move(unit), std::move(firstVariable));
}

// Appends to the two lists in field order without clearing them, so callers pass in empty ones. A
// field whose kind is neither Document nor None lands in neither list, and R3C_N0 is left out in
// any letter case. With no active table both lists stay as they were.
void DocumentAndCaseVariables(QStringList& docs, QStringList& vars) {
    TAdsTable* t = ActiveCaseTable();
    if (!t) return;
    for (int i = 0; i < t->FieldCount(); ++i) {
        const QString name = t->Fields()[i]->FieldName();
        const MainUnit::DocVarKind kind = MainUnit::KindOfDocVar(*t, name);
        if (kind == MainUnit::DocVarKind::Document)
            docs.append(name);
        else if (kind == MainUnit::DocVarKind::None && name.compare(QStringLiteral("R3C_N0"), Qt::CaseInsensitive) != 0)
            vars.append(name);
    }
}

namespace {

using CheckLists::checkList;
using CheckLists::tool;

// In this form position 5 decides whether the coding unit is offered, 7 whether hits may be coded,
// and 14 whether variables can be added to the report.
bool rightAt(int position) {
    return CheckLists::UserHasRight(position);
}

}  // namespace

// The callbacks hold the main window by reference, so it must outlive the services, while the
// report description is copied into the one that needs it. Values such as the models folder are
// read at each call, not when the services are made.
ClassifyServices MainClassifyServices(TMain& main, const QString& reportDescription) {
    ClassifyServices services;
    services.modelsFolder = [] { return KMisc::ModelsPath; };
    services.codebook = [&main] { return &main.coding().codebook(); };
    // A dialog runner installed on the main window takes precedence over exec(). It is tested at
    // the time of the call, so one set later still counts.
    services.execDialog = [&main](QDialog* d) { return main.execDialog ? main.execDialog(d) : d->exec(); };
    services.saveTable = [&main](QTableWidget* g, const QString& title) { main.SaveTableToDisk(true, title, g, true, true); };
    services.printTable = [&main](QTableWidget* g, const QString& title) { main.PrintTheGrid(title, g); };
    services.appendToReport = [&main, reportDescription](QTableWidget* g, const QString& title) {
        main.AppendGridToReport(title, reportDescription, g);
    };
    services.reportPagesOffered = [&main] { return main.reportPagesOffered(); };
    services.caseChanged = [&main] { main.casesPane().ReadRecord(true, false, false); };
    services.listShortcuts = [&main] { main.codebookCommands().Listshortcuts1Click(); };
    return services;
}

// The steps depend on each other: the pages create the widgets, the frame is built on HitGrid,
// hits_ comes from the frame, and the signals are connected last because the handlers use all of
// these.
TSearchDlg::TSearchDlg(TMain& main, services::WindowServices& services)
    : QDialog(&main), main_(main), services_(services) {
    setObjectName(QStringLiteral("SearchDlg"));
    setWindowTitle(QStringLiteral("Text Retrieval"));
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
                                 {kTextRetrievalFrmQueryType, QStringLiteral("Text retrieval listing"),
                                  QStringLiteral("List of retrieved text segments"), QStringLiteral("Text retrieval listing")},
                                 services_.grid, main_.queryDlg(), main_);
    hits_ = &frame_->makeHitList(HitList::Traits{QStringLiteral("Text Retrieval - "), 0, u'\t'});
    // The frame takes ownership of the service. Its callbacks read the stored values of the last
    // run, so listed hits still open by the unit they were found with after another unit is picked
    // in the combo box.
    frame_->setHitService(std::unique_ptr<HitList::CodingService>(
        NewTextHitService(main_, *hits_, [this] { return resultUnit_; }, [this] { return resultVars_.value(0); })));
    frame_->attachCoding([this] { return main_.canCode(); }, main_.coding());
    hits_->AttachMultilines(isMultilines);
    hits_->AttachSearchFooter(SearchTable);
    hits_->EnableCopyMenu();
    hits_->KeepColumnOrder(objectName());
    hits_->shortcutKeys = true;
    hits_->AddTableCommands(services_.ai, services_.companion, nullptr, CloudBtn, true, true);
    // The hits tab starts disabled because there is no result yet; a full reset in InitAll
    // disables it again.
    Notebook->setTabEnabled(1, false);

    frame_->attachClassifyPanel(MainClassifyServices(main_, QStringLiteral("Text retrieval")), ClassifyBtn, classifyHost_,
                                [this] { return main_.casesPane().memo()->Memo().Text(); },
                                [this] {
        // Whole documents are classified by their text in the main window and shown by their case.
        if (resultUnit_ == UnitDocuments) return TRetrievalFrame::ClassifyColumns{0, Classification::kDocumentText, 2};
        // The column is looked up by title at each call, since the header is made anew for each
        // query and a remembered position could become stale.
        return TRetrievalFrame::ClassifyColumns{0, int(hits_->rows().value(0).indexOf(QStringLiteral("Text"))), 0};
                                });

    // Connecting only now keeps the initial values set above from triggering the handlers.
    // RefreshButtons is therefore called once by hand to bring the page into its first state.
    connectSignals();
    RefreshButtons();
}

void TSearchDlg::buildExpressionPage(QWidget* page1) {
    MemoList = checkList(QStringLiteral("MemoList"), page1);
    SearchUnit = new QComboBox(page1);
    SearchUnit->setObjectName(QStringLiteral("SearchUnit"));
    // The index in this box is used directly as the unit number by Query() and SetQuery(), so the
    // texts must stay in the order of the Unit constants.
    SearchUnit->addItems(SearchUnitTexts());
    SearchUnit->setCurrentIndex(UnitParagraphs);
    UncodedBtn = new QCheckBox(QStringLiteral("Uncoded text segments only"), page1);
    UncodedBtn->setObjectName(QStringLiteral("UncodedBtn"));
    CodeAll = new QRadioButton(QStringLiteral("All"), page1);
    CodeAll->setObjectName(QStringLiteral("CodeAll"));
    CodeSelected = new QRadioButton(QStringLiteral("Selected:"), page1);
    CodeSelected->setObjectName(QStringLiteral("CodeSelected"));
    CodeAll->setChecked(true);
    // The four radio buttons are created under the same parent, where Qt would treat them as one
    // exclusive set. The two groups keep the choice of codes independent of the choice between
    // searching and retrieving everything.
    auto* codeChoice = new QButtonGroup(this);
    codeChoice->addButton(CodeAll);
    codeChoice->addButton(CodeSelected);
    CodesList = checkList(QStringLiteral("CodesList"), page1);
    IsExpression = new QRadioButton(QStringLiteral("Search for text:"), page1);
    IsExpression->setObjectName(QStringLiteral("IsExpression"));
    isRetrieveAll = new QRadioButton(QStringLiteral("Retrieve all units"), page1);
    isRetrieveAll->setObjectName(QStringLiteral("isRetrieveAll"));
    IsExpression->setChecked(true);
    auto* textChoice = new QButtonGroup(this);
    textChoice->addButton(IsExpression);
    textChoice->addButton(isRetrieveAll);
    ExpressionStr = new QComboBox(page1);
    ExpressionStr->setObjectName(QStringLiteral("ExpressionStr"));
    ExpressionStr->setEditable(true);
    // The combo box never adds entries itself; RunBtnClick puts an expression into the history
    // when it is run.
    ExpressionStr->setInsertPolicy(QComboBox::NoInsert);
    // The expression run is the one typed: the history is offered in the drop-down only, never
    // completed into the text (a longer expression of the history would run instead).
    ExpressionStr->setCompleter(nullptr);
    ExpressionStr->setEditText(QString());
    WholeWord = new QCheckBox(QStringLiteral("Whole words"), page1);
    WholeWord->setObjectName(QStringLiteral("WholeWord"));
    WholeWord->setChecked(true);
    CaseSensitive = new QCheckBox(QStringLiteral("Case sensitive"), page1);
    CaseSensitive->setObjectName(QStringLiteral("CaseSensitive"));
    VarList = checkList(QStringLiteral("VarList"), page1);
    ThesaurusBtn = new QPushButton(QStringLiteral("Thesaurus Search"), page1);
    ThesaurusBtn->setObjectName(QStringLiteral("ThesaurusBtn"));
    ThesaurusBtn->setAutoDefault(false);
    RunBtn = new QPushButton(QStringLiteral("Search"), page1);
    RunBtn->setObjectName(QStringLiteral("RunBtn"));
    // Enter in the expression box runs the search itself; the button must not run it twice.
    RunBtn->setAutoDefault(false);
    SaveQueryBtn = tool(QStringLiteral("SaveQueryBtn"), QStringLiteral("Save"), QStringLiteral("Save query"), page1);
    LoadQueryBtn = tool(QStringLiteral("LoadQueryBtn"), QStringLiteral("Load"),
                        QStringLiteral("Load a previously saved query"), page1);

    auto* g = new QGridLayout(page1);
    g->addWidget(new QLabel(QStringLiteral("Search in:"), page1), 0, 0);
    g->addWidget(MemoList, 1, 0, 3, 1);
    g->addWidget(new QLabel(QStringLiteral("Search unit:"), page1), 0, 1);
    g->addWidget(SearchUnit, 1, 1);
    g->addWidget(UncodedBtn, 2, 1);
    auto* codes = new QVBoxLayout;
    auto* codesHead = new QHBoxLayout;
    codesHead->addWidget(CodeAll);
    codesHead->addWidget(CodeSelected);
    codes->addLayout(codesHead);
    codes->addWidget(CodesList);
    g->addLayout(codes, 3, 1);
    auto* text = new QGroupBox(page1);
    auto* tg = new QGridLayout(text);
    tg->addWidget(IsExpression, 0, 0);
    tg->addWidget(ExpressionStr, 0, 1, 1, 2);
    tg->addWidget(WholeWord, 1, 1);
    tg->addWidget(CaseSensitive, 1, 2);
    tg->addWidget(ThesaurusBtn, 2, 2);
    tg->addWidget(isRetrieveAll, 2, 0);
    g->addWidget(text, 4, 0, 1, 2);
    auto* vars = new QGroupBox(QStringLiteral("Variables in report"), page1);
    auto* vg = new QVBoxLayout(vars);
    vg->addWidget(new QLabel(QStringLiteral("Add variables:"), vars));
    // Adding the list to this layout makes the group box its parent. initialize relies on that:
    // hiding the list's parent hides the caption and frame with it.
    vg->addWidget(VarList);
    g->addWidget(vars, 0, 2, 5, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(LoadQueryBtn);
    buttons->addWidget(SaveQueryBtn);
    buttons->addStretch();
    buttons->addWidget(RunBtn);
    g->addLayout(buttons, 5, 0, 1, 3);
}

void TSearchDlg::buildHitsPage(QWidget* page2) {
    HitGrid = new QTableWidget(page2);
    HitGrid->setObjectName(QStringLiteral("HitGrid"));
    CodeList2 = new QComboBox(page2);
    CodeList2->setObjectName(QStringLiteral("CodeList2"));
    CodeBtn = tool(QStringLiteral("CodeBtn"), QStringLiteral("Code"), QStringLiteral("Code selected hit"), page2);
    CodeAllBtn = tool(QStringLiteral("CodeAllBtn"), QStringLiteral("Code all"), QStringLiteral("Code all hits"), page2);
    DelBtn = tool(QStringLiteral("DelBtn"), QStringLiteral("Delete"), QStringLiteral("Delete hit from the list"), page2);
    DragBtn = tool(QStringLiteral("DragBtn"), QStringLiteral("Coding Table"),
                   QStringLiteral("Display Results using the Coding Table"), page2);
    CloudBtn = tool(QStringLiteral("CloudBtn"), QStringLiteral("Cloud"), QStringLiteral("Word cloud"), page2);
    SaveBtn2 = tool(QStringLiteral("SaveBtn2"), QStringLiteral("Save"), QStringLiteral("Save retrieved text to disk"), page2);
    PrintBtn2 = tool(QStringLiteral("PrintBtn2"), QStringLiteral("Print"), QStringLiteral("Print retrieved text"), page2);
    SaveToReport = tool(QStringLiteral("SaveToReport"), QStringLiteral("Report"),
                        QStringLiteral("Append table to report\nPress SHIFT key to edit/enter description"), page2);
    NewCodeBtn = tool(QStringLiteral("NewCodeBtn"), QStringLiteral("New"), QStringLiteral("Define new code"), page2);
    QuoteBtn = tool(QStringLiteral("QuoteBtn"), QStringLiteral("Quote"),
                    QStringLiteral("Append selected text as a quote to the Pagehold"), page2);
    ClassifyBtn = tool(QStringLiteral("ClassifyBtn"), QStringLiteral("Classify"),
                       QStringLiteral("Classify the hits with a classification model"), page2);
    ClassifyBtn->setCheckable(true);
    // An empty container handed to the frame for the classification panel. It starts hidden, so
    // the grid has the whole height until the panel is opened.
    classifyHost_ = new QWidget(page2);
    classifyHost_->setObjectName(QStringLiteral("ClassifyHost"));
    classifyHost_->hide();
    isMultilines = tool(QStringLiteral("isMultilines"), QStringLiteral("Multilines"), QStringLiteral("Multilines"), page2);
    SearchTable = tool(QStringLiteral("SearchTable"), QStringLiteral("Search"), QStringLiteral("Search table"), page2);
    codeLabel_ = new QLabel(QStringLiteral("CODE:"), page2);
    auto* v = new QVBoxLayout(page2);
    auto* bar = new QHBoxLayout;
    bar->addWidget(isMultilines);
    bar->addWidget(SearchTable);
    bar->addWidget(DelBtn);
    bar->addWidget(DragBtn);
    bar->addWidget(CloudBtn);
    bar->addWidget(SaveBtn2);
    bar->addWidget(PrintBtn2);
    bar->addWidget(SaveToReport);
    bar->addWidget(ClassifyBtn);
    bar->addStretch();
    bar->addWidget(codeLabel_);
    bar->addWidget(CodeList2);
    bar->addWidget(CodeBtn);
    bar->addWidget(CodeAllBtn);
    bar->addWidget(NewCodeBtn);
    bar->addWidget(QuoteBtn);
    v->addLayout(bar);
    // With both parts visible, the stretch factors 3 and 2 share the spare height, about three
    // fifths to the grid and two fifths to the panel.
    v->addWidget(HitGrid, 3);
    v->addWidget(classifyHost_, 2);
}

void TSearchDlg::connectSignals() {
    // The signal comes with each tick set or removed, so whether a search is possible is worked
    // out again at once.
    for (QListWidget* list : {MemoList, CodesList, VarList})
        connect(list, &QListWidget::itemChanged, this, &TSearchDlg::RefreshButtons);
    // Ticking a code also switches the choice to "Selected:". Removing ticks does not switch it
    // back, even when none are left.
    connect(CodesList, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (item->checkState() == Qt::Checked) CodeSelected->setChecked(true);
    });
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{UncodedBtn, CodeAll, CodeSelected, IsExpression,
                                                                       isRetrieveAll, WholeWord, CaseSensitive})
        connect(b, &QAbstractButton::toggled, this, &TSearchDlg::RefreshButtons);
    connect(SearchUnit, &QComboBox::currentIndexChanged, this, &TSearchDlg::RefreshButtons);
    connect(ExpressionStr, &QComboBox::editTextChanged, this, &TSearchDlg::RefreshButtons);
    ExpressionStr->lineEdit()->installEventFilter(this);
    connect(RunBtn, &QPushButton::clicked, this, &TSearchDlg::RunBtnClick);
    frame_->attachQueryButtons(SaveQueryBtn, LoadQueryBtn,
                               {[this] { return SavedQueryDescription(Query()); },
                                [this] { return SavedQueryContent(Query()); },
                                [this](const QString& content) {
                                    // Loading starts from the query now on screen, so whatever
                                    // QueryFromSavedContent does not set keeps its present value.
                                    TextQuery q = Query();
                                    QueryFromSavedContent(content, q);
                                    SetQuery(q);
                                }},
                               [this] { RefreshButtons(); });
    connect(CodeBtn, &QToolButton::clicked, this, &TSearchDlg::CodeBtnClick);
    connect(CodeAllBtn, &QToolButton::clicked, this, &TSearchDlg::CodeAllBtnClick);
    connect(DelBtn, &QToolButton::clicked, this, &TSearchDlg::DelBtnClick);
    connect(DragBtn, &QToolButton::clicked, this, &TSearchDlg::DragBtnClick);
    connect(NewCodeBtn, &QToolButton::clicked, this, &TSearchDlg::NewCodeBtnClick);
    connect(QuoteBtn, &QToolButton::clicked, this, &TSearchDlg::QuoteBtnClick);
    connect(SaveToReport, &QToolButton::clicked, this, &TSearchDlg::SaveToReportClick);
    connect(SaveBtn2, &QToolButton::clicked, this, &TSearchDlg::SaveBtn2Click);
    connect(PrintBtn2, &QToolButton::clicked, this, &TSearchDlg::PrintBtn2Click);
    // The quote button follows the document view's selection.
    connect(main_.casesPane().memo(), &TWPRichText::SelectionChanged, this, &TSearchDlg::UpdateButtons);
    WordFreqFrm::WireCloudButton(main_, CloudBtn, this, HitGrid, {});
    connect(ThesaurusBtn, &QPushButton::clicked, this, &TSearchDlg::ThesaurusBtnClick);
    connect(CodeList2, &QComboBox::currentTextChanged, this, &TSearchDlg::UpdateButtons);
    // Covers changes made by the list itself, which do not pass through this dialog's own button
    // handlers.
    connect(hits_, &THitList::hitsChanged, this, &TSearchDlg::UpdateButtons);
}

bool TSearchDlg::eventFilter(QObject* watched, QEvent* event) {
    // Enter in the expression box runs the search once, and goes no further (the combo box and
    // the dialog would act on it as well).
    if (watched == ExpressionStr->lineEdit() && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // A direct call bypasses the button, so its enabled state is tested here. The key is
            // consumed in either case, and Enter does nothing while no search is possible.
            if (RunBtn->isEnabled()) RunBtnClick();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

TSearchDlg::~TSearchDlg() = default;

QStringList TSearchDlg::checkedItems(const QListWidget* list) const {
    return CheckLists::checkedItems(list);
}

void TSearchDlg::checkItems(QListWidget* list, const QStringList& names) const {
    CheckLists::checkItems(list, names);
}

void TSearchDlg::fillList(QListWidget* list, const QStringList& items) {
    CheckLists::fillCheckList(list, items);
}

// Brings the lists in line with the user's rights, the open table and the codebook, and may be
// called repeatedly. A full reset empties the lists first and also throws away the hits; otherwise
// the hits stay.
void TSearchDlg::initialize(bool fullReset) {
    const bool coding = rightAt(5);
    // The coding unit is the fourth and last entry. Testing the count first means repeated calls
    // neither add it twice nor remove another entry.
    if (coding && SearchUnit->count() < 4) SearchUnit->addItem(SearchUnitTexts().value(UnitSegments));
    if (!coding && SearchUnit->count() > 3) SearchUnit->removeItem(UnitSegments);
    VarList->parentWidget()->setVisible(rightAt(14));
    QStringList docs, vars;
    DocumentAndCaseVariables(docs, vars);
    const QStringList codes = main_.coding().codebook().Tree().CodeNames();
    if (fullReset) {
        MemoList->clear();
        VarList->clear();
        CodesList->clear();
    }
    fillList(MemoList, docs);
    fillList(VarList, vars);
    fillList(CodesList, codes);
    if (fullReset) {
        const QString current = main_.casesPane().shownVariable();
        // After a full reset the document shown in the main window is ticked, or the first
        // document variable when none is shown, so a search can start without further choices.
        checkItems(MemoList, {current.isEmpty() && !docs.isEmpty() ? docs.first() : current});
    }
    // With no current entry Query() would turn -1 into unit 0, so the default of paragraphs is put
    // back first.
    if (SearchUnit->currentIndex() < 0) SearchUnit->setCurrentIndex(UnitParagraphs);
    InitAll(fullReset);
    // Every code list is up to date now.
    main_.coding().codebook().CodebookChanged = false;
    RefreshButtons();
}

// Qt sends this event on losing activation as well as on gaining it; only gaining it matters here.
void TSearchDlg::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}

// Reloads the code lists when the codebook has been marked as changed, as it may be edited while
// this dialog is in the background. InitAll is called without clearing, so the present hits
// survive.
void TSearchDlg::FormActivate() {
    if (!main_.project().isOpen() || !main_.coding().codebook().CodebookChanged) return;
    main_.codebookCommands().ReLoadCodeCheckList(CodesList);
    InitAll(false);
    RefreshButtons();
}

void TSearchDlg::InitAll(bool clear) {
    const QStringList codes = main_.coding().codebook().Tree().CodeNames();
    const QString box = CodeList2->currentText();
    CodeList2->clear();
    CodeList2->addItems(codes);
    // Qt selects the first entry when items are added to an empty box. Resetting to -1 avoids
    // offering a code nobody chose; the earlier choice returns only if that code still exists.
    CodeList2->setCurrentIndex(-1);
    if (!box.isEmpty() && codes.contains(box)) CodeList2->setCurrentText(box);
    if (clear) {
        result_ = {};
        // Row 0 is always the header, so an empty list still has one row and hits are counted from
        // 1. Query() reads the lists, which is why initialize fills them before calling this.
        hits_->SetRows({HeaderFor(Query())});
        Notebook->setCurrentIndex(0);
        Notebook->setTabEnabled(1, false);
    }
}

// Reads the widgets as they are, hidden or disabled ones included. The ticked codes are thus
// carried even while "All" is chosen, and codesSelected tells which choice was made. Nothing is
// changed, so it can be called at any time.
TextQuery TSearchDlg::Query() const {
    TextQuery q;
    q.docVars = checkedItems(MemoList);
    q.unit = std::max(0, SearchUnit->currentIndex());
    q.uncodedOnly = UncodedBtn->isChecked();
    q.codesSelected = CodeSelected->isChecked();
    q.codes = checkedItems(CodesList);
    q.retrieveAll = isRetrieveAll->isChecked();
    q.expression = ExpressionStr->currentText();
    q.wholeWords = WholeWord->isChecked();
    q.caseSensitive = CaseSensitive->isChecked();
    q.addedVars = checkedItems(VarList);
    return q;
}

void TSearchDlg::SetQuery(const TextQuery& q) {
    checkItems(MemoList, q.docVars);
    // A unit the box does not offer is ignored and the current one stays. With three entries, for
    // example, a query asking for index 3 leaves the box alone.
    if (q.unit >= 0 && q.unit < SearchUnit->count()) SearchUnit->setCurrentIndex(q.unit);
    UncodedBtn->setChecked(q.uncodedOnly);
    (q.codesSelected ? CodeSelected : CodeAll)->setChecked(true);
    checkItems(CodesList, q.codes);
    (q.retrieveAll ? isRetrieveAll : IsExpression)->setChecked(true);
    ExpressionStr->setEditText(q.expression);
    WholeWord->setChecked(q.wholeWords);
    CaseSensitive->setChecked(q.caseSensitive);
    checkItems(VarList, q.addedVars);
    RefreshButtons();
}

// Works from a fresh Query() and decides what is visible and whether a search may run. It is
// connected to nearly all inputs of the page, so it must not change any of their values.
void TSearchDlg::RefreshButtons() {
    const TextQuery q = Query();
    const bool textUnit = q.unit == UnitParagraphs || q.unit == UnitSentences;
    UncodedBtn->setVisible(textUnit);
    const bool segments = q.unit == UnitSegments;
    CodeAll->setVisible(segments);
    CodeSelected->setVisible(segments);
    CodesList->setVisible(segments);
    for (QWidget* w : std::initializer_list<QWidget*>{ExpressionStr, WholeWord, CaseSensitive}) w->setEnabled(!q.retrieveAll);
    // A list is judged by the length of its text: four characters or more are enough for a search,
    // three or fewer are not. The test on the codes below sets the same limit, written as more
    // than 3.
    const QString docList = CodeRetrievalFrm::CheckListText(q.docVars);
    // Codes matter only for the coding unit with "Selected:" chosen. For paragraphs, or with
    // "All", an empty code list does not hold up the search.
    const bool codesOk = !(segments && q.codesSelected) || CodeRetrievalFrm::CheckListText(q.codes).size() > 3;
    const bool search = docList.size() >= 4 && codesOk && (!q.expression.trimmed().isEmpty() || q.retrieveAll);
    RunBtn->setEnabled(search && ActiveCaseTable());
    frame_->refreshQueryButtons(RunBtn->isEnabled());
    // The list stays usable while "All" is chosen and is merely shown in grey, because ticking a
    // code in it is one way to switch to "Selected:".
    CodesList->setEnabled(true);
    QPalette pal = CodesList->palette();
    pal.setColor(QPalette::Text, q.codesSelected ? Qt::black : Qt::gray);
    CodesList->setPalette(pal);
}

// Depends on the current row, the user's rights, the chosen code, the memo's selection and the
// unit of the last run. It therefore has to run after a change to any of them, resultUnit_
// included.
void TSearchDlg::UpdateButtons() {
    // Row 0 is the header, so having it as the current row does not count as a selected hit.
    const bool selected = hits_->CurrentRow() > 0 && hits_->NbHits() > 0;
    const bool canCode = main_.canCode() && rightAt(7);
    CodeBtn->setEnabled(selected && canCode && !CodeList2->currentText().isEmpty());
    // Follows the single-hit button completely, so coding all hits also needs a current row and a
    // chosen code.
    CodeAllBtn->setEnabled(CodeBtn->isEnabled());
    DelBtn->setEnabled(selected);
    // The coding table works on paragraphs, sentences and codings, not on whole documents.
    DragBtn->setEnabled(hits_->NbHits() > 0 && canCode && resultUnit_ != UnitDocuments);
    for (QWidget* w : std::initializer_list<QWidget*>{codeLabel_, CodeBtn, CodeAllBtn, CodeList2, DragBtn, NewCodeBtn})
        w->setVisible(canCode);
    NewCodeBtn->setEnabled(main_.canEditCodebook());
    // A quote is what the document view shows selected of a paragraph, sentence or coding.
    TWPRichText* view = main_.casesPane().memo();
    const bool viewSelection = view && view->Memo().SelLength() > 0;
    QuoteBtn->setEnabled(selected && viewSelection && resultUnit_ != UnitDocuments);
    const bool pages = main_.reportPagesOffered();
    QuoteBtn->setVisible(canCode && pages);
    SaveToReport->setVisible(pages);
    // Without a current hit, the first one stands in to decide whether there is anything to save,
    // print or report.
    const int row = hits_->CurrentRow() > 0 ? hits_->CurrentRow() : 1;
    const bool listed = hits_->NbHits() > 0 && !HitList::RowEmpty(hits_->rows().value(row));
    for (QToolButton* b : {SaveBtn2, PrintBtn2, SaveToReport}) b->setEnabled(listed);
}

// An empty name means no code was defined, and nothing changes. Otherwise the code box is refilled
// first, because the new name can only be selected once it is in the list; the hits are kept.
void TSearchDlg::NewCodeBtnClick() {
    if (!main_.project().isOpen() || !main_.canEditCodebook()) return;
    const QString name = main_.DefineNewCode(this, main_.execDialog);
    if (name.isEmpty()) return;
    InitAll(false);
    CodeList2->setCurrentIndex(CodeList2->findText(name, Qt::MatchExactly));
    UpdateButtons();
}

// Combines two sources: the hit's row supplies the title, case and variable, while the quoted
// passage is whatever is selected in the document view, taken as RTF to keep its formatting. It
// needs an output table and a current hit.
void TSearchDlg::QuoteBtnClick() {
    TDM* dm = main_.dataModule();
    const int row = hits_->CurrentRow();
    if (!dm || !dm->OutTable || row < 1) return;
    try {
        const richtext::RichText& view = main_.casesPane().memo()->Memo();
        if (view.SelLength() <= 0) return;
        const QStringList& header = hits_->rows().value(0);
        // The cells are fetched by column title because the columns depend on the query. A title
        // that is absent gives an empty text.
        const QStringList cells = hits_->rows().value(row);
        const QString text = cells.value(int(header.indexOf(QStringLiteral("Text"))));
        dm->AppendRTF(QuoteTitle(text),
                      QuoteHeader(cells.value(int(header.indexOf(QStringLiteral("Case")))),
                                  cells.value(int(header.indexOf(QStringLiteral("Variable")))),
                                  SearchUnit->currentText(), ExpressionStr->currentText()),
                      7, view.SelTextAsRtf());
    } catch (const std::exception& e) {
        // A quote that cannot be written leaves the report and the hits as they were.
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
}

// The description belongs to the run that produced the hits, so later changes on the expression
// page do not alter it.
void TSearchDlg::SaveToReportClick() {
    frame_->appendTableToReport(resultInfo_, false);
}

void TSearchDlg::SaveBtn2Click() {
    frame_->saveTable();
}

void TSearchDlg::PrintBtn2Click() {
    frame_->printTable();
}

void TSearchDlg::DragBtnClick() {
    // The enabled state already combines the conditions set in UpdateButtons: hits present, coding
    // allowed and a unit other than whole documents.
    if (!DragBtn->isEnabled()) return;
    const int textCol = int(hits_->rows().value(0).indexOf(QStringLiteral("Text")));
    const int variableCol = int(hits_->rows().value(0).indexOf(QStringLiteral("Variable")));
    // The text column is required. The variable column is not, and is passed on as -1 when the
    // header lacks it.
    if (textCol < 0) return;
    TDragDropDlg::ShowCodingTable(main_, this, HitGrid, textCol, resultUnit_, 0, variableCol);
}

// Runs in fixed order: pending edits are saved, the query is read once, the retrieval runs, the
// facts about the run are stored and only then are the hits shown. That one query serves both the
// run and the stored facts, so they agree.
void TSearchDlg::RunBtnClick() {
    TAdsTable* t = ActiveCaseTable();
    if (!t) return;
    // The search reads stored documents, so text still being edited in the pane has to be written
    // first or it would be missed.
    main_.casesPane().SaveModifications();
    const TextQuery q = Query();
    std::unique_ptr<TextRetrievalSource> table = NewTableTextSource(main_);
    if (!table) return;
    TextRetrievalSource& source = *table;
    TextRetrievalOptions options;
    // The operator language is told from the button's caption; with "Search", as set when the page
    // is built, this option is off.
    options.frenchOperators = RunBtn->text() == QLatin1String("Chercher") || RunBtn->text() == QLatin1String("Buscar");
    options.keepLog = main_.casesPane().keepLog;
    options.showMessage = [](const QString& m) { KMisc::hvShowMessage(m); };
    options.thesaurus = [](const QString& name, bool& missing) {
        return ThesaurusFrm::ThesaurusExpression(KMisc::Thesaurus, name, missing);
    };
    // Called with the percentage done; the return value turns false once a stop has been
    // requested.
    options.progress = [](int percent) {
        KMisc::SetGaugeDlg(QStringLiteral("Searching..."), percent, true);
        return !KMisc::StopRequested;
    };
    // The expression enters the history before the run, so it stays available even if the run
    // fails. The lookup is exact and case sensitive: "Tax" and "tax" become two entries.
    if (!q.retrieveAll && ExpressionStr->findText(q.expression) < 0) ExpressionStr->addItem(q.expression);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The flag, the gauge and the wait cursor are reset after the try block. A standard exception
    // is caught inside, so that code is reached after a failed run too.
    hits_->isRetrieving = true;
    try {
        result_ = RetrieveText(q, source, options);
    } catch (const std::exception& e) {
        // A failed run still yields a header with no rows, which replaces the hits of the run
        // before it.
        result_ = {};
        result_.header = HeaderFor(q);
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    KMisc::SetGaugeDlg(QString(), 0, false);
    hits_->isRetrieving = false;
    QApplication::restoreOverrideCursor();
    // The walk goes through the same case table the pane shows, so the pane reads its record again
    // afterwards.
    main_.casesPane().ReadRecord();
    // Stored before the hits are shown, because filling the list can lead to UpdateButtons and the
    // hit service, and both ask for the unit of the hits.
    resultUnit_ = q.unit;
    resultVars_ = q.docVars;
    resultInfo_ = TRInfo(q);

    // The classification belongs to the previous hits and is cleared before new rows take their
    // place.
    frame_->classifyPanel().ClearGrid();
    hits_->ShowResult(result_.header, result_.rows, Notebook, 1);
    UpdateButtons();
}


// Puts the name chosen in the thesaurus in place of the selected text, or at the caret when
// nothing is selected. If the dialog is cancelled the expression stays as it was.
void TSearchDlg::ThesaurusBtnClick() {
    const int unit = SearchUnit->currentIndex();
    QLineEdit* edit = ExpressionStr->lineEdit();
    // Taken before the dialog opens, so the insertion point is the one the user left. Without a
    // selection the length is 0 and the replacement below becomes a plain insertion.
    const int selStart = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
    const int selLength = edit->hasSelectedText() ? int(edit->selectedText().size()) : 0;
    TThesaurusEditorDlg editor(this);
    TThesaurusDlg thesaurus(editor, this);
    thesaurus.execDialog = main_.execDialog;
    thesaurus.FillCatList();
    const int result = main_.execDialog ? main_.execDialog(&thesaurus) : thesaurus.exec();
    if (result == QDialog::Accepted) {
        QString text = edit->text();
        // Blanks on both sides keep the name from running into neighbouring words; surplus ones
        // are removed further down.
        const QString inserted = u' ' + ThesaurusFrm::ResultStr + u' ';
        text.replace(selStart, selLength, inserted);
        const QString before = text.left(selStart + int(inserted.size()));
        // One pass only shortens a run of blanks, so it is repeated: four become two, then one.
        auto collapse = [](QString s) {
            while (s.contains(QLatin1String("  "))) s.replace(QLatin1String("  "), QLatin1String(" "));
            return s;
        };
        // The text up to the end of the insertion is cleaned like the whole, so its length gives
        // the caret. Inserting "X1" at position 3 of "cat dog" gives the head "cat X1 " with 7
        // characters, and the caret lands just before "dog" in "cat X1 dog".
        QString head = collapse(before);
        while (head.startsWith(u' ')) head.remove(0, 1);
        text = collapse(text).trimmed();
        ExpressionStr->setEditText(text);
        // The caret goes right after the inserted name.
        const int caret = std::min(int(text.size()), int(head.size()));
        edit->setCursorPosition(caret);
    }
    SearchUnit->setCurrentIndex(unit);
    RefreshButtons();
}

// Lets other code start a search. A blank expression does nothing, not even open the dialog.
// Options not given here, such as whole words and case, keep their last state.
void TSearchDlg::SearchForText(const QString& expression, int unit, const QString& docVars) {
    if (expression.trimmed().isEmpty()) return;
    // The reset has to come first, because it fills the lists and ticks a default document that
    // the caller's own choice may then replace.
    initialize(true);
    Notebook->setCurrentIndex(0);
    // An earlier "Retrieve all units" would otherwise make the run ignore the expression.
    IsExpression->setChecked(true);
    ExpressionStr->setEditText(expression);
    show();
    raise();
    if (unit >= 0 && unit < SearchUnit->count()) SearchUnit->setCurrentIndex(unit);
    // The default tick from the reset stays when the caller names no document variables.
    if (!CodeRetrievalFrm::CheckListItems(docVars).isEmpty())
        checkItems(MemoList, CodeRetrievalFrm::CheckListItems(docVars));
    RefreshButtons();
    RunBtnClick();
}

// The reset comes before the logged options are applied, so the lists already hold the names to be
// ticked and no earlier hits remain.
void TSearchDlg::LoadLogOptions() {
    initialize(true);
    frame_->openWithLoggedRun(Notebook, RunBtn, [this](const QStringList& options) {
        // Options the log does not set keep the values on screen after the reset.
        TextQuery q = Query();
        QueryFromLogOptions(options, q);
        SetQuery(q);
    });
}

void TSearchDlg::CodeBtnClick() {
    frame_->codeCurrentHit(CodeList2->currentText());
    UpdateButtons();
}

void TSearchDlg::CodeAllBtnClick() {
    // Uses the variables and unit of the listed hits, not the present ticks, so changing the
    // expression page does not affect how these hits are coded.
    frame_->codeAllHits(CodeList2->currentText(), resultVars_, resultUnit_ == UnitDocuments ? -1 : 3);
    UpdateButtons();
}

void TSearchDlg::DelBtnClick() {
    hits_->DelBtnClick();
    // The deletion may have removed the last hit, so the buttons that need one are checked again.
    UpdateButtons();
}

TClassifyDlg& TSearchDlg::classifyPanel() {
    return frame_->classifyPanel();
}
