/*
 * Finds dates and place names in the chosen documents and lets the user correct the hits, drop
 * them or code them, with or without a tag. A search turns the controls into a query, takes the
 * place names from a hidden location search dialog and hands the resulting rows to the hit list.
 * Those rows are the shared state: row 0 is the header, hits start at 1, and columns are found by
 * title. Most edits change a copy of the rows and end in one common step that writes them back and
 * drops emptied hits. A change of selection or rows refreshes the editors and buttons. The lists
 * have to be filled by the first activation before saved options can be restored.
 */
#include "forms/geo/LocationFinderFrm.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

#include "core/KMiscEncoding.h"
#include "core/KMiscMessages.h"
#include "core/KMiscText.h"
#include "forms/core/CheckLists.h"
#include "forms/core/KMiscForms.h"
#include "forms/geo/DisambiguateLocationFrm.h"
#include "forms/geo/SearchGISFrm.h"
#include "forms/mainwindow/GridExport.h"
#include "forms/retrieval/HitListFrm.h"
#include "geo/LocationLists.h"
#include "platform/runtime/DateTime.h"
#include "retrieval/text/TextRetrieval.h"

using namespace LocationFinder;

namespace {

// Stands first in the location box when a hit has several places. It is recognised by its text and
// means that nothing has been picked.
const QString kSelectALocation = QStringLiteral("Select a location");
// Compared with an entry copied from the hidden location search, so it has to match the wording
// used there.
const QString kMultipleGazetteers = QStringLiteral("Multiple items...");

QToolButton* finderTool(const QString& name, const QString& text, const QString& tip, QWidget* parent) {
    return CheckLists::tool(name, text, tip, parent);
}

}  // namespace

// Shared by all instances, so the state of the tag button carries over to the next opening within
// the same run of the program.
bool TLocationFinderDlg::TagNewCodings = true;

// The order matters: the location search exists before the pages whose handlers use it, and the
// hits page is built before the hit list that takes over its grid.
TLocationFinderDlg::TLocationFinderDlg(LocationFinderServices services, QWidget* parent)
    : QDialog(parent), services_(std::move(services)) {
    setObjectName(QStringLiteral("LocationFinderDlg"));
    setWindowTitle(QStringLiteral("Date and Location Extractor"));
    setSizeGripEnabled(true);
    resize(900, 600);
    // Never shown from here. It serves as the holder of the gazetteers: their names, the loaded
    // lines and the import commands.
    search_ = new TSearchGISDlg(this);
    search_->hide();
    search_->execDialog = services_.execDialog;

    Notebook = new QTabWidget(this);
    auto* page1 = new QWidget(Notebook);
    auto* page2 = new QWidget(Notebook);
    Notebook->addTab(page1, QStringLiteral("Search Expression"));
    Notebook->addTab(page2, QStringLiteral("Search Hits"));
    buildSearchPage(page1);
    buildHitsPage(page2);
    auto* top = new QVBoxLayout(this);
    top->addWidget(Notebook);

    hits_ = new THitList(HitGrid, this, HitList::Traits{QStringLiteral("Date & Location Retrieval - "), 0, u'\t'});
    // The unit is passed as a function, so coding asks for the unit of the latest search at the
    // time it needs it. Without a factory coding_ stays null, and UpdateButtons hides the coding
    // buttons.
    if (services_.newCodingService) coding_ = services_.newCodingService(*hits_, [this] { return resultUnit_; });
    hits_->service = coding_.get();
    hits_->AttachMultilines(isMultiLines);
    if (services_.wireCloudButton)
        services_.wireCloudButton(WordCloudBtn, this, HitGrid);
    else
        WordCloudBtn->hide();
    AIQueryBtn->setVisible(bool(services_.aiQuery));
    connect(AIQueryBtn, &QToolButton::clicked, this, [this] {
        if (!services_.aiQuery) return;
        services_.aiQuery(HitGrid);
        // The query works on the grid itself, so the hit count and the row heights are brought up
        // to date afterwards.
        hits_->ShowNbHits();
        hits_->FitRows();
    });
    HitGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(HitGrid, &QWidget::customContextMenuRequested, this, &TLocationFinderDlg::GridContextMenu);
    // The dialog's object name identifies the kept order, so it has to be set before this call.
    hits_->KeepColumnOrder(objectName());
    // The caption counts hits once there was a search.
    hits_->countInCaption = false;
    Notebook->setTabEnabled(1, false);

    // Moving to another hit shows its date and places in the editors and decides anew which
    // buttons apply.
    connect(HitGrid, &QTableWidget::currentCellChanged, this, [this] {
        ShowHitEditors();
        UpdateButtons();
    });
    connect(hits_, &THitList::hitsChanged, this, [this] {
        ShowHitEditors();
        UpdateButtons();
    });
    RefreshButtons();
}

TLocationFinderDlg::~TLocationFinderDlg() {
    // A dialog that was never activated has not loaded the kept options either; saving it would
    // replace them with the defaults set while building the page.
    if (activated_) KMisc::SaveFormOptions(this);
    // The hit list is a child object and is destroyed only after this class's members. By then
    // coding_ is gone, so the pointer to it is cleared first.
    hits_->service = nullptr;
}

// Builds the search controls and ties their enabled states together. The variables and gazetteers
// are filled in later, by FormActivate.
void TLocationFinderDlg::buildSearchPage(QWidget* page) {
    MemoList = CheckLists::checkList(QStringLiteral("MemoList"), page);
    SearchUnit = new QComboBox(page);
    SearchUnit->setObjectName(QStringLiteral("SearchUnit"));
    SearchUnit->addItems({QStringLiteral("Paragraphs"), QStringLiteral("Sentence")});
    UncodedBtn = new QCheckBox(QStringLiteral("Uncoded text segments only"), page);
    UncodedBtn->setObjectName(QStringLiteral("UncodedBtn"));

    auto* dates = new QGroupBox(page);
    isDate = new QCheckBox(QStringLiteral("Date reference"), dates);
    isDate->setObjectName(QStringLiteral("isDate"));
    isDate->setChecked(true);
    auto* formatLabel = new QLabel(QStringLiteral("Date format:"), dates);
    isMDY = new QRadioButton(QStringLiteral("MDY"), dates);
    isMDY->setObjectName(QStringLiteral("isMDY"));
    isDMY = new QRadioButton(QStringLiteral("DMY"), dates);
    isDMY->setObjectName(QStringLiteral("isDMY"));
    isYMD = new QRadioButton(QStringLiteral("YMD"), dates);
    isYMD->setObjectName(QStringLiteral("isYMD"));
    isMDY->setChecked(true);
    isSingleYear = new QCheckBox(QStringLiteral("Extract single years ranging from:"), dates);
    isSingleYear->setObjectName(QStringLiteral("isSingleYear"));
    FromDate = new QSpinBox(dates);
    FromDate->setObjectName(QStringLiteral("FromDate"));
    ToDate = new QSpinBox(dates);
    ToDate->setObjectName(QStringLiteral("ToDate"));
    // The range comes before the values: a spin box starts with a maximum of 99 and would cut 1900
    // and 2011 down to it.
    for (QSpinBox* s : {FromDate, ToDate}) s->setRange(0, 2100);
    FromDate->setValue(1900);
    ToDate->setValue(2011);
    auto* toLabel = new QLabel(QStringLiteral("To:"), dates);
    auto* dg = new QGridLayout(dates);
    dg->addWidget(isDate, 0, 0, 1, 4);
    dg->addWidget(formatLabel, 1, 0);
    dg->addWidget(isMDY, 1, 1);
    dg->addWidget(isDMY, 1, 2);
    dg->addWidget(isYMD, 1, 3);
    dg->addWidget(isSingleYear, 2, 0, 1, 4);
    dg->addWidget(FromDate, 3, 0);
    dg->addWidget(toLabel, 3, 1);
    dg->addWidget(ToDate, 3, 2);

    auto* places = new QGroupBox(page);
    isLocation = new QCheckBox(QStringLiteral("Geographic reference"), places);
    isLocation->setObjectName(QStringLiteral("isLocation"));
    auto* gazetteerLabel = new QLabel(QStringLiteral("Gazetteers:"), places);
    LocationType = new QComboBox(places);
    LocationType->setObjectName(QStringLiteral("LocationType"));
    ImportShapefile = new QPushButton(QStringLiteral("Import"), places);
    ImportShapefile->setObjectName(QStringLiteral("ImportShapefile"));
    auto* importMenu = new QMenu(ImportShapefile);
    QAction* fromFile = importMenu->addAction(QStringLiteral("From a file..."));
    fromFile->setObjectName(QStringLiteral("ImportFromFile"));
    QAction* fromServer = importMenu->addAction(QStringLiteral("From server..."));
    fromServer->setObjectName(QStringLiteral("ImportFromServer"));
    ImportShapefile->setMenu(importMenu);
    auto* pg = new QGridLayout(places);
    pg->addWidget(isLocation, 0, 0, 1, 3);
    pg->addWidget(gazetteerLabel, 1, 0);
    pg->addWidget(LocationType, 1, 1);
    pg->addWidget(ImportShapefile, 1, 2);

    RunBtn = new QPushButton(QStringLiteral("Search"), page);
    RunBtn->setObjectName(QStringLiteral("RunBtn"));
    RunBtn->setToolTip(QStringLiteral("Perform search"));
    RunBtn->setAutoDefault(false);

    auto* g = new QGridLayout(page);
    g->addWidget(new QLabel(QStringLiteral("Search in:"), page), 0, 0);
    g->addWidget(MemoList, 1, 0, 4, 1);
    g->addWidget(new QLabel(QStringLiteral("Search unit:"), page), 0, 1);
    g->addWidget(SearchUnit, 1, 1);
    g->addWidget(UncodedBtn, 2, 1);
    g->addWidget(dates, 3, 1);
    g->addWidget(places, 4, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(RunBtn);
    g->addLayout(buttons, 5, 0, 1, 2);

    // The year boxes need both ticks: with the date reference off they are disabled even if single
    // years are ticked. The gazetteer controls follow the geographic tick alone. Each change also
    // decides anew whether a search can start.
    auto enabling = [this, formatLabel, gazetteerLabel, toLabel] {
        const bool d = isDate->isChecked();
        for (QWidget* w : std::initializer_list<QWidget*>{formatLabel, isMDY, isDMY, isYMD, isSingleYear}) w->setEnabled(d);
        const bool years = d && isSingleYear->isChecked();
        for (QWidget* w : std::initializer_list<QWidget*>{FromDate, ToDate, toLabel}) w->setEnabled(years);
        for (QWidget* w : std::initializer_list<QWidget*>{gazetteerLabel, LocationType, ImportShapefile})
            w->setEnabled(isLocation->isChecked());
        RefreshButtons();
    };
    for (QCheckBox* b : {isDate, isSingleYear, isLocation}) connect(b, &QCheckBox::toggled, this, enabling);
    // Ticking a variable changes its item, and the search button depends on at least one tick.
    connect(MemoList, &QListWidget::itemChanged, this, &TLocationFinderDlg::RefreshButtons);
    // From is never above To.
    connect(FromDate, &QSpinBox::valueChanged, this, [this](int v) {
        // From set to 2015 while To is 2011 moves To to 2015. The handler below then finds the two
        // equal and changes nothing, so they do not call each other without end.
        if (v > ToDate->value()) ToDate->setValue(v);
    });
    connect(ToDate, &QSpinBox::valueChanged, this, [this](int v) {
        if (v < FromDate->value()) FromDate->setValue(v);
    });
    // This signal comes only from a choice by the user. Refilling the box or restoring options
    // loads no gazetteer, which is why RunBtnClick asks for the load again.
    connect(LocationType, &QComboBox::activated, this, &TLocationFinderDlg::LocationTypeChange);
    // Copies the location search's entries from the second on, leaving out its first. The former
    // choice is found again by its text, since an import may have moved it, and otherwise the
    // first entry is taken.
    auto refillGazetteers = [this] {
        const QString kept = LocationType->currentText();
        LocationType->clear();
        for (int i = 1; i < search_->LocationType->count(); ++i) LocationType->addItem(search_->LocationType->itemText(i));
        const int at = LocationType->findText(kept);
        LocationType->setCurrentIndex(at >= 0 ? at : 0);
    };
    connect(fromFile, &QAction::triggered, this, [this, refillGazetteers] {
        search_->ImportShpClick();
        refillGazetteers();
    });
    connect(fromServer, &QAction::triggered, this, [this, refillGazetteers] {
        search_->ImportFromServerClick();
        refillGazetteers();
    });
    connect(RunBtn, &QPushButton::clicked, this, &TLocationFinderDlg::RunBtnClick);
    // The search options are kept from one opening to the next.
    for (QWidget* w : std::initializer_list<QWidget*>{SearchUnit, UncodedBtn, isDate, isMDY, isDMY, isYMD, isSingleYear,
                                                       FromDate, ToDate, isLocation, LocationType})
        w->setProperty("Tag", 1);
    // Comes last because it ends in query(), which reads nearly every control made above.
    enabling();
}

// Builds the grid, the two editors above it and the buttons. There are two pairs of coding
// buttons, with and without tags, in the same bar; UpdateButtons shows one pair at a time.
void TLocationFinderDlg::buildHitsPage(QWidget* page) {
    HitGrid = new QTableWidget(page);
    HitGrid->setObjectName(QStringLiteral("HitGrid"));
    CodeList2 = new QComboBox(page);
    CodeList2->setObjectName(QStringLiteral("CodeList2"));
    CodeBtn = finderTool(QStringLiteral("CodeBtn"), QStringLiteral("Code"), QStringLiteral("Code selected hit"), page);
    codeallbtn = finderTool(QStringLiteral("codeallbtn"), QStringLiteral("Code all"), QStringLiteral("Code all hits"), page);
    CodeBtn2 = finderTool(QStringLiteral("CodeBtn2"), QStringLiteral("Code + tag"),
                          QStringLiteral("Code and attach tag to selected hit"), page);
    CodeAllBtn2 = finderTool(QStringLiteral("CodeAllBtn2"), QStringLiteral("Code all + tags"),
                             QStringLiteral("Code and attach tags to all hits"), page);
    TagBtn = finderTool(QStringLiteral("TagBtn"), QStringLiteral("Tag"),
                        QStringLiteral("Keep this button down to attach tags to new codings"), page);
    TagBtn->setCheckable(true);
    // Set before the toggled signal is connected further down. Otherwise the handler would run
    // UpdateButtons while the hit list does not exist yet.
    TagBtn->setChecked(TagNewCodings);
    DelBtn = finderTool(QStringLiteral("DelBtn"), QStringLiteral("Delete"), QStringLiteral("Delete hit from the list"), page);
    SpeedButton4 = finderTool(QStringLiteral("SpeedButton4"), QStringLiteral("New"), QStringLiteral("Define new code"), page);
    QuoteBtn = finderTool(QStringLiteral("QuoteBtn"), QStringLiteral("Quote"),
                          QStringLiteral("Append selected text as a quote to the Pagehold"), page);
    isMultiLines = finderTool(QStringLiteral("isMultiLines"), QStringLiteral("Multilines"), QStringLiteral("Multilines"), page);
    WordCloudBtn = finderTool(QStringLiteral("WordCloudBtn"), QStringLiteral("Cloud"), QStringLiteral("Search table"), page);
    AIQueryBtn = finderTool(QStringLiteral("AIQueryBtn"), QStringLiteral("AI"),
                            QStringLiteral("Run an AI Query on the table below"), page);

    DateEditorPanel = new QWidget(page);
    DateEditor = new QDateEdit(DateEditorPanel);
    DateEditor->setObjectName(QStringLiteral("DateEditor"));
    DateEditor->setCalendarPopup(true);
    DateEditor->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    DeleteDateBtn = new QPushButton(QStringLiteral("Delete Date"), DateEditorPanel);
    DeleteDateBtn->setObjectName(QStringLiteral("DeleteDateBtn"));
    auto* dl = new QHBoxLayout(DateEditorPanel);
    dl->setContentsMargins(0, 0, 0, 0);
    dl->addWidget(new QLabel(QStringLiteral("Date:"), DateEditorPanel));
    dl->addWidget(DateEditor);
    dl->addWidget(DeleteDateBtn);

    LocationEditorPanel = new QWidget(page);
    LocationEditor = new QComboBox(LocationEditorPanel);
    LocationEditor->setObjectName(QStringLiteral("LocationEditor"));
    LocationEditor->setMinimumContentsLength(30);
    btnLocation = new QPushButton(QStringLiteral("Delete locations"), LocationEditorPanel);
    btnLocation->setObjectName(QStringLiteral("btnLocation"));
    auto* ll = new QHBoxLayout(LocationEditorPanel);
    ll->setContentsMargins(0, 0, 0, 0);
    ll->addWidget(new QLabel(QStringLiteral("Location:"), LocationEditorPanel));
    ll->addWidget(LocationEditor, 1);
    ll->addWidget(btnLocation);

    PopupMenu2 = new QMenu(this);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    // Takes the handler as a pointer to a member function, so each menu entry is made and
    // connected in one call.
    auto addItem = [this](const char* name, const QString& caption, void (TLocationFinderDlg::*slot)()) {
        QAction* a = PopupMenu2->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    QAction* other = addItem("RemoveOther", QStringLiteral("Delete other"), &TLocationFinderDlg::RemoveOtherClick);
    QAction* selected =
        addItem("Deleteselected1", QStringLiteral("Delete selected"), &TLocationFinderDlg::DeleteSelectedClick);
    addItem("Select1", QStringLiteral("Select..."), &TLocationFinderDlg::SelectClick);
    PopupMenu2->addSeparator();
    addItem("Deleteall1", QStringLiteral("Remove all locations"), &TLocationFinderDlg::DeleteAllClick);
    PopupMenu2->addSeparator();
    addItem("Disambiguate1", QStringLiteral("Disambiguate..."), &TLocationFinderDlg::DisambiguateClick);
    // The two captions contain the picked place, so they are written anew whenever the menu opens
    // and replace those given above. With nothing picked both entries are disabled; selecting a
    // place also needs another one with the same short name.
    connect(PopupMenu2, &QMenu::aboutToShow, this, [this, other, selected] {
        const QString entry = pickedEntry();
        const int row = currentRow();
        selected->setText(QStringLiteral("Remove \"%1\"").arg(PlaceName(entry)));
        selected->setEnabled(!entry.isEmpty());
        other->setText(QStringLiteral("Select \"%1\"").arg(PlaceName(entry)));
        other->setEnabled(!entry.isEmpty() && HasOtherOfSameShortName(hits_->rows(), column(QStringLiteral("Location")), row, entry));
    });

    auto* v = new QVBoxLayout(page);
    auto* editors = new QHBoxLayout;
    editors->addWidget(DateEditorPanel);
    editors->addWidget(LocationEditorPanel, 1);
    v->addLayout(editors);
    auto* bar = new QHBoxLayout;
    bar->addWidget(isMultiLines);
    bar->addWidget(WordCloudBtn);
    bar->addWidget(AIQueryBtn);
    bar->addStretch();
    bar->addWidget(new QLabel(QStringLiteral("Code:"), page));
    bar->addWidget(CodeList2);
    for (QToolButton* b : {CodeBtn, codeallbtn, CodeBtn2, CodeAllBtn2, TagBtn, DelBtn, SpeedButton4, QuoteBtn})
        bar->addWidget(b);
    v->addLayout(bar);
    v->addWidget(HitGrid, 1);

    // Both buttons of a pair share one handler; the flag says whether a tag is attached.
    connect(CodeBtn, &QToolButton::clicked, this, [this] { CodeBtnClick(false); });
    connect(CodeBtn2, &QToolButton::clicked, this, [this] { CodeBtnClick(true); });
    connect(codeallbtn, &QToolButton::clicked, this, [this] { CodeAllBtnClick(false); });
    connect(CodeAllBtn2, &QToolButton::clicked, this, [this] { CodeAllBtnClick(true); });
    // Writes the shared setting at once, then swaps the visible pair of coding buttons.
    connect(TagBtn, &QToolButton::toggled, this, [this](bool on) {
        TagNewCodings = on;
        UpdateButtons();
    });
    connect(DelBtn, &QToolButton::clicked, this, &TLocationFinderDlg::DelBtnClick);
    connect(SpeedButton4, &QToolButton::clicked, this, &TLocationFinderDlg::DefineNewCode);
    connect(QuoteBtn, &QToolButton::clicked, this, &TLocationFinderDlg::QuoteBtnClick);
    connect(CodeList2, &QComboBox::currentTextChanged, this, &TLocationFinderDlg::UpdateButtons);
    connect(LocationEditor, &QComboBox::activated, this, &TLocationFinderDlg::LocationEditorPick);
    connect(btnLocation, &QPushButton::clicked, this, [this] {
        PopupMenu2->popup(btnLocation->mapToGlobal(QPoint(btnLocation->width(), 0)));
    });
    connect(DateEditor, &QDateEdit::dateChanged, this, &TLocationFinderDlg::DateEditorChange);
    connect(DeleteDateBtn, &QPushButton::clicked, this, &TLocationFinderDlg::DeleteDateClick);
}

// Every dialog opened from this class passes through here or gets the same hook, so a caller can
// run them in its own way.
int TLocationFinderDlg::runDialog(QDialog* dialog) {
    return services_.execDialog ? services_.execDialog(dialog) : dialog->exec();
}

void TLocationFinderDlg::showEvent(QShowEvent* event) {
    // Comes before the base class shows the window, so the lists are filled when it appears. Later
    // showings return at once.
    FormActivate();
    QDialog::showEvent(event);
}

void TLocationFinderDlg::closeEvent(QCloseEvent* event) {
    // Keeps the header row alone, so the hits of a closed dialog do not stay in memory.
    hits_->SetRows({hits_->rows().value(0)});
    QDialog::closeEvent(event);
}

// Runs once. Lists are filled first and options restored last, because a kept choice can only be
// selected if its entry already exists.
void TLocationFinderDlg::FormActivate() {
    if (activated_) return;
    activated_ = true;
    // The header follows from the query, so the column titles exist even before the first search.
    hits_->SetRows({ExtractorHeader(query())});
    Notebook->setTabEnabled(1, false);
    Notebook->setCurrentIndex(0);
    CheckLists::fillCheckList(MemoList, services_.documentVariables);
    // The document on screen is ticked only when filling the list left nothing ticked.
    if (CheckLists::checkedItems(MemoList).isEmpty() && !services_.currentDocumentVariable.isEmpty())
        CheckLists::checkItems(MemoList, {services_.currentDocumentVariable});
    const QStringList codes = services_.codes ? services_.codes() : QStringList();
    CodeList2->clear();
    CodeList2->addItems(codes);
    // No code is chosen in advance, so the coding buttons stay disabled until the user picks one.
    CodeList2->setCurrentIndex(-1);
    // The location search has to fill its own list first, since the loop below copies from it.
    search_->FormActivate();
    LocationType->clear();
    for (int i = 1; i < search_->LocationType->count(); ++i) LocationType->addItem(search_->LocationType->itemText(i));
    LocationType->setCurrentIndex(0);
    // The options of the last opening, the gazetteer chosen then among them.
    KMisc::LoadFormOptions(this);
    // A quote needs both report pages to go to and the right to code.
    QuoteBtn->setVisible(services_.reportPages && services_.canCode);
    RefreshButtons();
    UpdateButtons();
}

// Takes a snapshot of the controls without checking it; RefreshButtons decides whether it is
// enough for a search. The years are passed on even when single years are off.
ExtractorQuery TLocationFinderDlg::query() const {
    ExtractorQuery q;
    q.docVars = CheckLists::checkedItems(MemoList);
    q.sentences = SearchUnit->currentIndex() == 1;
    q.uncodedOnly = UncodedBtn->isChecked();
    q.dates = isDate->isChecked();
    // MDY is what remains when neither of the other two buttons is down.
    q.dateOptions.order = isDMY->isChecked() ? DateOrder::DMY : isYMD->isChecked() ? DateOrder::YMD : DateOrder::MDY;
    q.dateOptions.singleYears = isSingleYear->isChecked();
    q.dateOptions.fromYear = FromDate->value();
    q.dateOptions.toYear = ToDate->value();
    q.places = isLocation->isChecked();
    return q;
}

void TLocationFinderDlg::RefreshButtons() {
    const ExtractorQuery q = query();
    // A search needs at least one variable, at least one of dates and places, and a source to read
    // from. RunBtnClick relies on this state instead of testing the conditions again.
    RunBtn->setEnabled(!q.docVars.isEmpty() && (q.dates || q.places) && services_.newSource);
}

// Makes the hidden location search load the gazetteer named in this dialog's box. The match is by
// text, because the two lists are one entry apart; a name not found there leaves the loaded
// gazetteer alone.
void TLocationFinderDlg::LocationTypeChange() {
    const QString text = LocationType->currentText();
    // "Multiple items..." loads nothing here: the search uses the names the location search
    // lists, for instance several lists ticked there earlier.
    if (text.isEmpty() || text == kMultipleGazetteers) return;
    const int at = search_->LocationType->findText(text);
    if (at < 0) return;
    search_->LocationType->setCurrentIndex(at);
    search_->LocationTypeChange();
}

// Collects the query and, for places, the gazetteer, then runs the extractor and shows its rows.
// The earlier result stays on screen until the new one is ready.
void TLocationFinderDlg::RunBtnClick() {
    // Tested here as well, because the method can also be called without a click on the button.
    if (!RunBtn->isEnabled()) return;
    const ExtractorQuery q = query();
    ExtractorGazetteer gazetteer;
    if (q.places) {
        // A restored or refilled choice has not been loaded yet, so the load is made certain
        // before the names are read.
        LocationTypeChange();
        for (int i = 0; i < search_->ListBox1->count(); ++i) gazetteer.names << search_->ListBox1->item(i)->text();
        gazetteer.lines = search_->loaded();
        const QString abbreviations = QDir(services_.placemarkFolder).filePath(QStringLiteral("abbr.lst"));
        // The abbreviations are optional. The folder is tested too, because an empty path would
        // make QDir look in the current directory.
        if (!services_.placemarkFolder.isEmpty() && QFileInfo::exists(abbreviations)) {
            try {
                KMisc::RobustLoadFromFile(gazetteer.abbreviations, abbreviations);
            } catch (const std::exception& e) {
                // An unreadable abbreviation list leaves the qualifiers to be found as written.
                gazetteer.abbreviations.clear();
                KMisc::ErrorMessage(QString::fromLocal8Bit(e.what()));
            }
        }
    }
    std::unique_ptr<TextRetrievalFrm::TextRetrievalSource> source = services_.newSource();
    // Without a source the method leaves before anything of the previous result has been touched.
    if (!source) return;
    ExtractorOptions options;
    options.formatSettings = services_.formatSettings;
    // At 45 percent the gauge shows the caption and 45; at 100 the caption is empty and the gauge
    // back at 0. A false answer asks the extractor to stop.
    options.progress = [](int percent) {
        KMisc::SetGaugeDlg(percent < 100 ? QStringLiteral("Searching...") : QString(), percent < 100 ? percent : 0, true);
        return !KMisc::StopRequested;
    };
    // The flag is shared by the program. Left over from an earlier stop, it would end this search
    // at its first progress call.
    KMisc::StopRequested = false;
    setCursor(Qt::BusyCursor);
    const ExtractorResult result = RunExtractor(q, gazetteer, *source, options);
    unsetCursor();
    KMisc::SetGaugeDlg(QString(), 0, false);
    // The unit (2 for sentences, 1 for paragraphs) and the variables are kept with the result,
    // because the user may change the controls before coding the hits.
    resultUnit_ = q.sentences ? 2 : 1;
    resultVars_ = q.docVars;
    // Set before the rows are shown, so that the caption already counts this result.
    hits_->countInCaption = true;
    hits_->ShowResult(result.header, result.rows, Notebook, 1);
    ShowHitEditors();
    UpdateButtons();
}

// Looks the title up in the header row. A title in the very first column is answered with -1 just
// like a missing one, so callers may test for above 0 or below 0 alike.
int TLocationFinderDlg::column(const QString& title) const {
    const int c = int(hits_->rows().value(0).indexOf(title));
    return c > 0 ? c : -1;
}

// Counts as the rows do, with the header at 0. Callers take anything below 1 as no hit selected.
int TLocationFinderDlg::currentRow() const {
    return hits_->CurrentRow();
}

// Empty both for the placeholder and for an empty box, so callers need one test for "no place
// picked".
QString TLocationFinderDlg::pickedEntry() const {
    const QString entry = LocationEditor->currentText();
    return entry == kSelectALocation ? QString() : entry;
}

// Fills the two editors from the current hit and hides the one that has nothing to show. The flag
// keeps the method from entering itself and tells DateEditorChange that the date is being set by
// the program, not the user.
void TLocationFinderDlg::ShowHitEditors() {
    if (showing_) return;
    showing_ = true;
    const int row = currentRow();
    const QStringList cells = row > 0 ? hits_->rows().value(row) : QStringList();
    const int dateColumn = column(QStringLiteral("Date"));
    const int locationColumn = column(QStringLiteral("Location"));
    kv::rt::TDateTime date = 0;
    const QString dateText = dateColumn > 0 ? cells.value(dateColumn).trimmed() : QString();
    // Text that cannot be read as a date under the project's format hides the editor, so it cannot
    // be overwritten there by accident.
    const bool dated = !dateText.isEmpty() && kv::rt::TryStrToDate(dateText, date, services_.formatSettings);
    DateEditorPanel->setVisible(dated);
    if (dated) {
        int y = 0, m = 0, d = 0;
        kv::rt::DecodeDate(date, y, m, d);
        DateEditor->setDate(QDate(y, m, d));
    }
    const QStringList lines = locationColumn > 0 ? LocationLines(cells.value(locationColumn)) : QStringList();
    LocationEditorPanel->setVisible(!lines.isEmpty());
    LocationEditor->clear();
    // The placeholder appears only when there is a choice: three places give four entries with
    // none picked, a single place is picked straight away.
    if (lines.size() > 1) LocationEditor->addItem(kSelectALocation);
    LocationEditor->addItems(lines);
    LocationEditor->setCurrentIndex(0);
    btnLocation->setEnabled(!pickedEntry().isEmpty());
    showing_ = false;
}

// Derives the state of all hit buttons from the current row, the code box, the tag button and the
// unit of the last search. It has to run after each change to one of these.
void TLocationFinderDlg::UpdateButtons() {
    const int row = currentRow();
    const QStringList cells = row > 0 ? hits_->rows().value(row) : QStringList();
    // A hit can be used if its second column has text. A result by sentences also needs a
    // selection in the document view, while one by paragraphs does not.
    const bool usable = row > 0 && !cells.value(1).trimmed().isEmpty() &&
                        (resultUnit_ == 1 || (services_.viewHasSelection && services_.viewHasSelection()));
    const bool canCode = services_.canCode && coding_ != nullptr;
    const bool code = usable && canCode && !HitList::CodeOfCodeBox(CodeList2->currentText()).trimmed().isEmpty();
    CodeBtn->setEnabled(code);
    codeallbtn->setEnabled(code);
    DelBtn->setEnabled(usable);
    QuoteBtn->setEnabled(usable && resultUnit_ != 1);
    const int locationColumn = column(QStringLiteral("Location"));
    // Tagging one hit needs a location column and a cell without namesakes, since the tag's
    // coordinates are looked up by the place's name.
    CodeBtn2->setEnabled(code && locationColumn > 3 && !HasNamesakes(cells.value(locationColumn)));
    // Not held back by the location cell: CodeAllBtnClick asks what to do with hits that have
    // several places.
    CodeAllBtn2->setEnabled(code);
    const bool tags = TagBtn->isChecked();
    CodeBtn->setVisible(!tags && canCode);
    codeallbtn->setVisible(!tags && canCode);
    CodeBtn2->setVisible(tags && canCode);
    CodeAllBtn2->setVisible(tags && canCode);
    SpeedButton4->setVisible(canCode);
    SpeedButton4->setEnabled(canCode && services_.defineCode);
}

// Gathers what the coding functions need to attach tags. The mode is the one last chosen in
// CodeAllBtnClick.
TagServices TLocationFinderDlg::tagServices(bool tagging) const {
    TagServices t;
    t.tagging = tagging;
    t.mode = mode_;
    t.formatSettings = services_.formatSettings;
    t.caseId = services_.caseId;
    t.appendLink = services_.appendLink;
    // The lookup below keeps its own copy of these lines, so it still works after this method has
    // returned.
    const QStringList lines = search_->loaded();
    t.coordinates = [lines](const QString& name, QString& latitude, QString& longitude) {
        return SearchGISFrm::GetLatitudeLongitude(lines, name, latitude, longitude);
    };
    return t;
}

// Codes the current hit with the code in the box. Without a coding service, a hit or a code
// nothing happens.
void TLocationFinderDlg::CodeBtnClick(bool tagging) {
    const int row = currentRow();
    const QString code = HitList::CodeOfCodeBox(CodeList2->currentText());
    if (!coding_ || row < 1 || code.isEmpty()) return;
    CodeHit(hits_->rows(), row, code, HitList::Traits{QString(), 0, u'\t'}, *coding_, tagServices(tagging), true);
    if (services_.codingDone) services_.codingDone();
    UpdateButtons();
}

// Codes all hits after settling two questions: how to treat hits with several places, asked only
// when tagging, and whether to go ahead at all. Cancelling either one leaves the documents
// uncoded.
void TLocationFinderDlg::CodeAllBtnClick(bool tagging) {
    const QString code = HitList::CodeOfCodeBox(CodeList2->currentText());
    if (!coding_ || code.isEmpty() || hits_->NbHits() == 0) return;
    const int locationColumn = column(QStringLiteral("Location"));
    if (tagging && locationColumn > 0) {
        // Starts afresh each time, so an answer given for an earlier run does not carry over.
        mode_ = MultiMode::None;
        const int several = int(RowsWithSeveralPlaces(hits_->rows(), locationColumn).size());
        if (several > 0) {
            TCodeAndLinkDlg ask(several, this);
            if (runDialog(&ask) != QDialog::Accepted) return;
            switch (ask.choice()) {
            case 0: mode_ = MultiMode::Skip; break;
            case 1: mode_ = MultiMode::NoGeotag; break;
            // The review only cuts the cells down to one place and codes nothing. The user starts
            // the coding again afterwards, and the question no longer comes up once no hit with
            // several places is left.
            case 2: ReviewMultipleLocations(); return;
            default: mode_ = MultiMode::EachPlace; break;
            }
        }
    }
    if (!KMisc::Confirmer(HitList::CodeAllQuestion(hits_->NbHits()))) return;
    HitList::Rows rows = hits_->rows();
    // Each name is put in brackets: A and B give "[A];[B]", and a single A gives "[A]".
    const QString docVarList = QStringLiteral("[") + resultVars_.join(QStringLiteral("];[")) + u']';
    // Several variables are coded one after the other, so that each document is stored once.
    if (resultVars_.size() > 1) {
        const int variableColumn = column(QStringLiteral("Variable"));
        // The header stays in place because sorting starts at the second row, which exists since
        // there is at least one hit. The stable sort keeps the hits of one variable in their
        // former order.
        std::stable_sort(rows.begin() + 1, rows.end(), [variableColumn](const QStringList& a, const QStringList& b) {
            return a.value(variableColumn) < b.value(variableColumn);
        });
        // The grid takes the same order, so a row number means the same hit in the copy and on
        // screen during coding.
        hits_->SetRows(rows);
    }
    setCursor(Qt::BusyCursor);
    CodeAllHits(rows, code, docVarList, -1, HitList::Traits{QString(), 0, u'\t'}, *coding_, tagServices(tagging));
    unsetCursor();
    if (services_.codingDone) services_.codingDone();
    hits_->SelectRow(1);
    UpdateButtons();
}

// The hit list chooses and removes the row; the editors then have to follow to the hit that is
// current now.
void TLocationFinderDlg::DelBtnClick() {
    hits_->DelBtnClick();
    ShowHitEditors();
    UpdateButtons();
}

// Goes through the hits with several places and lets the user keep one for each. Cancel ends the
// review, but choices already made stay in the table.
void TLocationFinderDlg::ReviewMultipleLocations() {
    const int locationColumn = column(QStringLiteral("Location"));
    // The row numbers are collected once, before the loop. They stay valid because rows are
    // replaced here, not removed.
    for (int row : RowsWithSeveralPlaces(hits_->rows(), locationColumn)) {
        hits_->SelectRow(row);
        TChooseLocationDlg choose(this);
        choose.LocationList->addItems(LocationLines(hits_->rows().value(row).value(locationColumn)));
        // Nothing is chosen in advance, so pressing OK without a choice leaves the hit with all
        // its places.
        choose.LocationList->setCurrentIndex(-1);
        if (runDialog(&choose) != QDialog::Accepted) return;
        const QString chosen = choose.LocationList->currentText();
        if (chosen.isEmpty()) continue;
        QStringList cells = hits_->rows().value(row);
        cells[locationColumn] = LocationCell({chosen});
        hits_->SetRow(row, cells);
    }
    ShowHitEditors();
    UpdateButtons();
}

// The code list is read again from its source instead of adding the name by hand, and the new code
// is then selected. If it is not in the list, no code is selected.
void TLocationFinderDlg::DefineNewCode() {
    if (!services_.defineCode) return;
    const QString name = services_.defineCode(this);
    if (name.isEmpty()) return;
    CodeList2->clear();
    CodeList2->addItems(services_.codes ? services_.codes() : QStringList());
    CodeList2->setCurrentIndex(CodeList2->findText(name, Qt::MatchExactly));
    UpdateButtons();
}

void TLocationFinderDlg::QuoteBtnClick() {
    const int row = currentRow();
    if (row < 1 || !services_.appendQuote) return;
    const QStringList cells = hits_->rows().value(row);
    // The marks that highlight the match in the grid are taken out, as the text goes into a plain
    // title.
    const QString text = KMisc::NoHighlight(cells.value(column(QStringLiteral("Text"))));
    // The title takes at most 30 characters of the passage; the dots follow a shorter one as well.
    const QString title = QStringLiteral("Text Retrieval - ") + text.left(30) + QStringLiteral("...");
    const QString info = QStringLiteral("Case: ") + cells.value(column(QStringLiteral("Case"))) + QStringLiteral("\r\n") +
                         QStringLiteral("Variable: ") + cells.value(column(QStringLiteral("Variable"))) +
                         QStringLiteral("\r\n") + QStringLiteral("Search Unit: ") + SearchUnit->currentText();
    try {
        services_.appendQuote(title, info);
    } catch (const std::exception& e) {
        // A quote that cannot be written leaves the report pages as they were.
        KMisc::ErrorMessage(QString::fromLocal8Bit(e.what()));
    }
}

// Common last step of the edits to places and of deleting a date: rows is the altered copy, and
// changed names the rows touched, where a repeated number does no harm. If an edit left a hit with
// nothing to show, the table is rebuilt without it; otherwise only the touched rows are written.
void TLocationFinderDlg::applyRows(const HitList::Rows& rows, const QVector<int>& changed) {
    const int locationColumn = column(QStringLiteral("Location"));
    const int dateColumn = column(QStringLiteral("Date"));
    const int current = currentRow();
    bool emptied = false;
    for (int r : changed)
        if (HitEmptied(rows.value(r), locationColumn, dateColumn)) emptied = true;
    if (emptied) {
        HitList::Rows kept{rows.value(0)};
        int select = 1;
        for (int r = 1; r < rows.size(); ++r) {
            // Only hits emptied by this edit are dropped; untouched rows stay whatever they
            // contain.
            if (changed.contains(r) && HitEmptied(rows[r], locationColumn, dateColumn)) continue;
            // Follows the current hit to its new number. With row 3 current and row 2 dropped, row
            // 3 is reached when two rows are kept, so 2 is selected. If row 3 itself is dropped,
            // the last kept row before it stays selected.
            if (r <= current) select = int(kept.size());
            kept.append(rows[r]);
        }
        hits_->SetRows(kept);
        // SetRows keeps one empty row when every hit went.
        hits_->SelectRow(std::clamp(select, 1, std::max(1, int(hits_->rows().size()) - 1)));
    } else {
        for (int r : changed) hits_->SetRow(r, rows[r]);
        hits_->FitRows();
    }
    ShowHitEditors();
    UpdateButtons();
}

void TLocationFinderDlg::LocationEditorPick() {
    // Picking a real place opens the menu of what can be done with it at once; going back to the
    // placeholder only disables the button.
    btnLocation->setEnabled(!pickedEntry().isEmpty());
    if (!pickedEntry().isEmpty()) PopupMenu2->popup(btnLocation->mapToGlobal(QPoint(0, btnLocation->height())));
}

// Removes the picked place from the current hit and, if the user agrees, from the other hits as
// well. Both steps work on a copy, so the table changes only in applyRows.
void TLocationFinderDlg::DeleteSelectedClick() {
    const QString entry = pickedEntry();
    const int row = currentRow();
    const int locationColumn = column(QStringLiteral("Location"));
    if (entry.isEmpty() || row < 1 || locationColumn < 0) return;
    HitList::Rows rows = hits_->rows();
    QVector<int> changed = RemovePlace(rows, locationColumn, row, entry, false);
    // Counts the other hits only, so the question is left out when the place occurs nowhere else.
    const int others = OtherHitsWithPlace(rows, locationColumn, row, entry);
    if (others > 0 && KMisc::Confirmer(QStringLiteral("%1 was found %2 time(s)!").arg(PlaceName(entry)).arg(others) +
                                       QStringLiteral("\r\n\r\n") +
                                       QStringLiteral("Do you want to delete all other references?")))
        changed << RemovePlace(rows, locationColumn, row, entry, true);
    applyRows(rows, changed);
}

// Keeps the picked place in the current hit and drops its rivals, then offers the same for the
// other hits. The menu shows this command as selecting the place.
void TLocationFinderDlg::RemoveOtherClick() {
    const QString entry = pickedEntry();
    const int row = currentRow();
    const int locationColumn = column(QStringLiteral("Location"));
    if (entry.isEmpty() || row < 1 || locationColumn < 0) return;
    HitList::Rows rows = hits_->rows();
    QVector<int> changed = KeepOnlyPlace(rows, locationColumn, row, entry, false);
    const int others = OtherHitsWithPlace(rows, locationColumn, row, entry);
    // The number shown includes the current hit: two others are reported as three.
    if (others > 0 && KMisc::Confirmer(QStringLiteral("%1 was found %2 time(s)!").arg(PlaceName(entry)).arg(others + 1) +
                                       QStringLiteral("\r\n\r\n") +
                                       QStringLiteral("Do you want to delete all other references?")))
        changed << KeepOnlyPlace(rows, locationColumn, row, entry, true);
    applyRows(rows, changed);
}

// The user unticks the places to remove. They go from the current hit without a further question;
// one question then covers all of them for the other hits.
void TLocationFinderDlg::SelectClick() {
    const int row = currentRow();
    const int locationColumn = column(QStringLiteral("Location"));
    if (row < 1 || locationColumn < 0) return;
    TSelectLocationDlg select(LocationLines(hits_->rows().value(row).value(locationColumn)), this);
    if (runDialog(&select) != QDialog::Accepted) return;
    const QStringList dropped = select.unchecked();
    // With every place still ticked there is nothing to remove, so no question is asked.
    if (dropped.isEmpty()) return;
    HitList::Rows rows = hits_->rows();
    QVector<int> changed;
    for (const QString& line : dropped) changed << RemovePlace(rows, locationColumn, row, line, false);
    QStringList names;
    for (const QString& line : dropped) names << PlaceName(line);
    if (KMisc::Confirmer(QStringLiteral("Do you want to delete all other references to the following location(s)?") +
                         QStringLiteral("\r\n\r\n") + names.join(QStringLiteral("\r\n"))))
        for (const QString& line : dropped) changed << RemovePlace(rows, locationColumn, row, line, true);
    applyRows(rows, changed);
}

// Empties the location of the current hit and, on request, of the hits with an identical one.
void TLocationFinderDlg::DeleteAllClick() {
    const int row = currentRow();
    const int locationColumn = column(QStringLiteral("Location"));
    if (row < 1 || locationColumn < 0) return;
    HitList::Rows rows = hits_->rows();
    // Counted before the removal, while the current hit still holds the location the others are
    // compared with.
    const int identical = OtherHitsWithSameLocation(rows, locationColumn, row);
    bool everywhere = false;
    if (identical > 0)
        everywhere = KMisc::Confirmer(QStringLiteral("The table contains %1 identical location(s)!").arg(identical) +
                                      QStringLiteral("\r\n\r\n") +
                                      QStringLiteral("Do you want to remove all references to this location?"));
    const QVector<int> changed = RemoveAllPlaces(rows, locationColumn, row, everywhere);
    applyRows(rows, changed);
}

void TLocationFinderDlg::DisambiguateClick() {
    // The editor's entries are the places of the current hit; the placeholder has to be left out
    // because it is not a place.
    QStringList candidates;
    for (int i = 0; i < LocationEditor->count(); ++i)
        if (LocationEditor->itemText(i) != kSelectALocation) candidates << LocationEditor->itemText(i);
    if (candidates.isEmpty()) return;
    TDisambiguateLocationDlg dlg(services_.placemarkFolder, this);
    dlg.execDialog = services_.execDialog;
    dlg.FillGrid(candidates, search_->loaded());
    // The gazetteer is loaded again only when the dialog changed it, so that later lookups of
    // coordinates use the new state.
    if (runDialog(&dlg) == QDialog::Accepted && dlg.changed()) search_->LocationTypeChange();
}

void TLocationFinderDlg::DateEditorChange() {
    const int row = currentRow();
    const int dateColumn = column(QStringLiteral("Date"));
    // Setting the date in ShowHitEditors raises the same signal. Without the flag, merely moving
    // to a hit would rewrite its date cell.
    if (showing_ || row < 1 || dateColumn < 0) return;
    const QDate d = DateEditor->date();
    QStringList cells = hits_->rows().value(row);
    // Written with the format settings that ShowHitEditors reads it with, so the cell can be read
    // as a date again.
    cells[dateColumn] = kv::rt::DateToStr(kv::rt::EncodeDate(d.year(), d.month(), d.day()), services_.formatSettings);
    hits_->SetRow(row, cells);
}

// The type is cleared along with the date. The change then goes through applyRows, which drops the
// hit if nothing is left of it.
void TLocationFinderDlg::DeleteDateClick() {
    const int row = currentRow();
    const int dateColumn = column(QStringLiteral("Date"));
    if (row < 1 || dateColumn < 0) return;
    HitList::Rows rows = hits_->rows();
    rows[row][dateColumn].clear();
    const int typeColumn = column(QStringLiteral("Type"));
    if (typeColumn > 0) rows[row][typeColumn].clear();
    DateEditorPanel->hide();
    applyRows(rows, {row});
}

// A right click first makes the clicked cell current, then opens the place menu on the location
// column and the copy menu elsewhere, including the empty area below the rows.
void TLocationFinderDlg::GridContextMenu(const QPoint& at) {
    const int g = HitGrid->rowAt(at.y());
    const int c = HitGrid->columnAt(at.x());
    // Has to come before the menu: the change of cell refills the location box, from which the
    // place commands take their entry.
    if (g >= 0) HitGrid->setCurrentCell(g, std::max(0, c));
    // Lives only until this method returns, so whoever shows it through the popupMenu hook must
    // not keep the pointer.
    QMenu copyMenu(HitGrid);
    QAction* copy = copyMenu.addAction(QStringLiteral("Copy to clipboard"));
    copy->setObjectName(QStringLiteral("Copytoclipboard1"));
    connect(copy, &QAction::triggered, this, [this] { GridIOUnit::ToClipboard(HitGrid, true); });
    QMenu* menu = g >= 0 && c >= 0 && c == column(QStringLiteral("Location")) ? PopupMenu2 : &copyMenu;
    const QPoint global = HitGrid->viewport()->mapToGlobal(at);
    if (popupMenu)
        popupMenu(menu, global);
    else
        menu->exec(global);
}

// Asks how hits with several places are to be coded. The dialog decides nothing itself; the caller
// reads the answer after it was accepted.
TCodeAndLinkDlg::TCodeAndLinkDlg(int hitsWithSeveralPlaces, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("CodeAndLinkDlg"));
    setWindowTitle(QStringLiteral("Autocoding and tagging"));
    auto* layout = new QVBoxLayout(this);
    Label = new QLabel(
        QStringLiteral("Some hits (%1) contain multiple locations! How do you want to process them?").arg(hitsWithSeveralPlaces),
        this);
    layout->addWidget(Label);
    // The order of the texts is fixed by the switch in CodeAllBtnClick, which acts on the index: 0
    // skips, 1 leaves out the tag, 2 starts the review and 3 codes each place.
    const QStringList texts{QStringLiteral("Do not code those hits"), QStringLiteral("Code without a geotag"),
                            QStringLiteral("Review and select location"), QStringLiteral("Attach a code for each location")};
    auto* group = new QButtonGroup(this);
    for (int i = 0; i < 4; ++i) {
        Choice[i] = new QRadioButton(texts[i], this);
        Choice[i]->setObjectName(QStringLiteral("Choice%1").arg(i));
        group->addButton(Choice[i]);
        layout->addWidget(Choice[i]);
    }
    Choice[0]->setChecked(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    OkBtn = buttons->button(QDialogButtonBox::Ok);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancel"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Gives the index of the chosen button, or 0, the choice that codes least, if none is down.
int TCodeAndLinkDlg::choice() const {
    for (int i = 0; i < 4; ++i)
        if (Choice[i]->isChecked()) return i;
    return 0;
}

// Lists the places of one hit, all ticked at first, so accepting the dialog unchanged removes
// nothing.
TSelectLocationDlg::TSelectLocationDlg(const QStringList& places, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("SelectLocationDlg"));
    setWindowTitle(QStringLiteral("Select location"));
    auto* layout = new QVBoxLayout(this);
    LocationList = new QListWidget(this);
    LocationList->setObjectName(QStringLiteral("LocationList"));
    for (const QString& p : places) {
        auto* item = new QListWidgetItem(p, LocationList);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
    }
    // With this policy Qt builds the context menu from the actions added to the list, so no
    // handler is needed to show it.
    LocationList->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto addAction = [this](const char* name, const QString& caption, const std::function<void()>& f) {
        auto* a = new QAction(caption, LocationList);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, f);
        LocationList->addAction(a);
    };
    addAction("CheckAll1", QStringLiteral("Check all"), [this] { CheckAll(true); });
    addAction("CheckOnly1", QStringLiteral("Check only"), [this] { CheckOnly(); });
    addAction("UncheckAll1", QStringLiteral("Uncheck all"), [this] { CheckAll(false); });
    layout->addWidget(LocationList);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    OkBtn = buttons->button(QDialogButtonBox::Ok);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void TSelectLocationDlg::CheckAll(bool checked) {
    for (int i = 0; i < LocationList->count(); ++i) LocationList->item(i)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

// Leaves a tick on the current row alone. With no current row the index is -1, matches no item,
// and all ticks go.
void TSelectLocationDlg::CheckOnly() {
    for (int i = 0; i < LocationList->count(); ++i)
        LocationList->item(i)->setCheckState(i == LocationList->currentRow() ? Qt::Checked : Qt::Unchecked);
}

// Returns the full text of the entries without a tick, in list order; the caller uses them as the
// places to remove.
QStringList TSelectLocationDlg::unchecked() const {
    QStringList out;
    for (int i = 0; i < LocationList->count(); ++i)
        if (LocationList->item(i)->checkState() != Qt::Checked) out << LocationList->item(i)->text();
    return out;
}
