/*
 * Counts the words of database variables, grid columns or a single text and shows them as a cloud
 * and a sortable table, with a second cloud and table for phrases. The free functions at the end
 * fill the shared WordFreqList and call the dialog's WordFreqListToWordCloud, which takes out stop
 * words, fills the views and shows the window. Phrases come later: PhraseTimer polls for a result
 * file and then fills their views. Each of these functions returns at once while WordFreqDlg is
 * null, so the dialog must exist first. After a resize, cloud layout waits for a timer.
 */
#include "forms/textmining/WordFreqFrm.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/KMiscOptions.h"
#include "core/DataM.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/KMiscRichText.h"
#include "forms/mainwindow/GridExport.h"
#include "forms/mainwindow/GridViewFrm.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/retrieval/TextRetrievalFrm.h"
#include "forms/textmining/StopWordsFrm.h"
#include "forms/textmining/TagOptions.h"
#include "forms/textmining/WordCloudView.h"
#include "textmining/StopWordsFrm.h"
#include "textmining/WordFreqFrm.h"

namespace WordFreqFrm {
// A QPointer becomes null by itself when the dialog is destroyed, so the null tests in the run
// functions also cover a window that has gone.
QPointer<TWordFreqDlg> WordFreqDlg;
}

namespace {

const QString kStillComputing = QStringLiteral(" (STILL COMPUTING)");
// The clouds take at most this many entries, while the word table shows the whole list: with 350
// words left after the stop words, WGrid gets 350 rows and WCloud 200 words.
constexpr int kCloudWords = 200;
constexpr int kPhraseRows = 1000;

// Numbers sort as numbers, not as their formatted text.
class NumberItem : public QTableWidgetItem {
public:
    NumberItem(const QString& text, double value) : QTableWidgetItem(text) {
        // The raw number is kept beside the shown text, because as text "1,200" would sort before
        // "950".
        setData(Qt::UserRole, value);
        setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    bool operator<(const QTableWidgetItem& other) const override {
        // Both cells need a number under UserRole; an item without one compares as 0.
        return data(Qt::UserRole).toDouble() < other.data(Qt::UserRole).toDouble();
    }
};

QString thousands(qint64 n) {
    // The English locale is fixed, so 12345 reads "12,345" whatever the language of the system.
    return QLocale(QLocale::English).toString(n);
}

// The grid is made without a parent and gets one from the layout it is added to. Sorting is on
// from the start, so code that fills rows has to switch it off first.
QTableWidget* makeGrid(const QStringList& headers) {
    auto* g = new QTableWidget(0, int(headers.size()));
    g->setHorizontalHeaderLabels(headers);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::ExtendedSelection);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setSortingEnabled(true);
    g->verticalHeader()->hide();
    g->setContextMenuPolicy(Qt::CustomContextMenu);
    return g;
}

// Makes a phrase one stop word entry: "climate change" becomes "climate_change". The parameter is
// a copy, so the caller's text keeps its spaces, which are still needed to find the table row and
// the cloud entry.
QString underscored(QString phrase) {
    return phrase.replace(u' ', u'_');
}

}  // namespace

// The build order counts: the pages and menus create the widgets and actions whose pointers
// connectSignals uses, and RefreshButtons reads both clouds and both grids.
TWordFreqDlg::TWordFreqDlg(TMain& main) : QDialog(&main), main_(main) {
    setObjectName(QStringLiteral("WordFreqDlg"));
    setWindowTitle(QStringLiteral("Word frequency analysis"));
    resize(900, 640);
    auto* outer = new QVBoxLayout(this);
    Pages = new QTabWidget(this);
    outer->addWidget(Pages);

    buildCloudPage();

    buildTablePages();

    buildMenus();

    // The menu and the file prompt are held as functions that can be replaced; the code that uses
    // them also copes with an empty one.
    popupMenu = [](QMenu* menu, QPoint at) { return menu->exec(at); };
    askPictureFile = [this] {
        return QFileDialog::getSaveFileName(this, QStringLiteral("Save word cloud"), QString(),
                                            QStringLiteral("PNG picture (*.png);;SVG picture (*.svg);;JPEG picture "
                                                           "(*.jpg);;Bitmap (*.bmp)"));
    };

    connectSignals();

    ResizeTimer = new QTimer(this);
    ResizeTimer->setInterval(200);
    connect(ResizeTimer, &QTimer::timeout, this, &TWordFreqDlg::resizeTick);
    // Created here but not started: endPhraseRun starts it and WaitForPhrasesTimer stops it.
    PhraseTimer = new QTimer(this);
    PhraseTimer->setInterval(1000);
    connect(PhraseTimer, &QTimer::timeout, this, &TWordFreqDlg::WaitForPhrasesTimer);
    // The caption is remembered before anything is added to it, so the note about computing can be
    // put on and taken off without piling up.
    phrasesCaption_ = isPhrases->text();
    // The phrase input's end starts the polling for the extractor's result.
    RefreshButtons();
}

void TWordFreqDlg::buildCloudPage() {
    auto* cloudPage = new QWidget;
    auto* cl = new QVBoxLayout(cloudPage);
    auto* bar = new QHBoxLayout;
    isVertical = toolButton(cloudPage, QStringLiteral("isVertical"), QStringLiteral("Word cloud options"), QStringLiteral("Options"));
    SearchBtn = toolButton(cloudPage, QStringLiteral("SearchBtn"), QStringLiteral("Search the selected word"), QStringLiteral("Search"));
    ExcludeBtn = toolButton(cloudPage, QStringLiteral("ExcludeBtn"), QStringLiteral("Remove and redraw"), QStringLiteral("Remove"));
    ToStopWordsBtn = toolButton(cloudPage, QStringLiteral("ToStopWordsBtn"), QStringLiteral("Add stop word list"), QStringLiteral("Stop word"));
    // The two radio buttons exclude each other because the layout gives them the same parent, so
    // visibleCloud needs to ask just one of them.
    isWords = new QRadioButton(QStringLiteral("Words"));
    isWords->setObjectName(QStringLiteral("isWords"));
    isPhrases = new QRadioButton(QStringLiteral("Phrases"));
    isPhrases->setObjectName(QStringLiteral("isPhrases"));
    isWords->setChecked(true);
    PaletteBtn = toolButton(cloudPage, QStringLiteral("PaletteBtn"), QStringLiteral("Choose color palette"), QStringLiteral("Palette"));
    SpeedButton1 = toolButton(cloudPage, QStringLiteral("SpeedButton1"), QStringLiteral("Edit word cloud"), QStringLiteral("Edit"));
    CopyChart = toolButton(cloudPage, QStringLiteral("CopyChart"), QStringLiteral("Copy to clipboard"), QStringLiteral("Copy"));
    AppendChart2 = toolButton(cloudPage, QStringLiteral("AppendChart2"),
                              QStringLiteral("Append word cloud to report\r\nPress SHIFT key to edit/enter description"),
                              QStringLiteral("Report"));
    SaveChart = toolButton(cloudPage, QStringLiteral("SaveChart"), QStringLiteral("Save word cloud"), QStringLiteral("Save"));
    Printbtn = toolButton(cloudPage, QStringLiteral("Printbtn"), QStringLiteral("Print word cloud"), QStringLiteral("Print"));
    for (QWidget* w : std::initializer_list<QWidget*>{isVertical, SearchBtn, ExcludeBtn, ToStopWordsBtn, isWords, isPhrases})
        bar->addWidget(w);
    bar->addStretch();
    for (QWidget* w : std::initializer_list<QWidget*>{PaletteBtn, SpeedButton1, CopyChart, AppendChart2, SaveChart, Printbtn})
        bar->addWidget(w);
    cl->addLayout(bar);
    Clouds = new QStackedWidget;
    WCloud = new TWordCloudView;
    WCloud->setObjectName(QStringLiteral("WCloud"));
    PCloud = new TWordCloudView;
    PCloud->setObjectName(QStringLiteral("PCloud"));
    // Both clouds get the same shape and palette and differ in the coverage value. WCloud is added
    // first because a stacked widget shows its first page, which matches isWords being checked
    // above.
    for (auto [view, coverage] : {std::pair{WCloud, 90}, std::pair{PCloud, 80}}) {
        hvWordCloud::ThvWordCloud& c = view->cloud();
        c.CloudShape = hvWordCloud::ThvCloudShape::csEllipse;
        c.UsePalette = true;
        c.SetPalette(hvWordCloud::cpOpera);
        c.AutoResizeCoverage = true;
        c.SetCoverage(coverage);
        Clouds->addWidget(view);
    }
    cl->addWidget(Clouds, 1);
    Pages->addTab(cloudPage, QStringLiteral("Word Cloud"));
}

// Builds both table pages with one lambda. The search, remove, options and stop word buttons come
// back through reference parameters, because they are members that connectSignals wires later;
// print, save and report are wired here and no pointer to them is kept.
void TWordFreqDlg::buildTablePages() {
    auto tablePage = [this](QTableWidget* grid, const QString& prefix, QToolButton*& search, const QString& searchHint,
                            QToolButton*& remove, QToolButton*& options, QToolButton*& toStop) {
        auto* page = new QWidget;
        auto* l = new QVBoxLayout(page);
        auto* b = new QHBoxLayout;
        auto* print = toolButton(page, prefix + QStringLiteral("PrintBtn"), QStringLiteral("Print chart"), QStringLiteral("Print"));
        auto* save = toolButton(page, prefix + QStringLiteral("SaveBtn"), QStringLiteral("Save chart"), QStringLiteral("Save"));
        auto* report = toolButton(page, prefix + QStringLiteral("AppendBtn"),
                                  QStringLiteral("Append chart to report\r\nPress SHIFT key to edit/enter description"),
                                  QStringLiteral("Report"));
        connect(print, &QToolButton::clicked, this, &TWordFreqDlg::PrintTableClick);
        connect(save, &QToolButton::clicked, this, &TWordFreqDlg::SaveTableClick);
        connect(report, &QToolButton::clicked, this, &TWordFreqDlg::AppendTableClick);
        // These four get their object names after the lambda returns, as those names do not follow
        // the prefix pattern of the other three. An empty name makes toolButton leave it unset.
        search = toolButton(page, QString(), searchHint, QStringLiteral("Search"));
        remove = toolButton(page, QString(), QStringLiteral("Remove words"), QStringLiteral("Remove"));
        options = toolButton(page, QString(), QStringLiteral("Word cloud options"), QStringLiteral("Options"));
        toStop = toolButton(page, QString(), QStringLiteral("Add stop word list"), QStringLiteral("Stop word"));
        for (QToolButton* t : {search, remove, options, toStop}) b->addWidget(t);
        b->addStretch();
        for (QToolButton* t : {print, save, report}) b->addWidget(t);
        l->addLayout(b);
        l->addWidget(grid, 1);
        return page;
    };
    WGrid = makeGrid({QStringLiteral("Word"), QStringLiteral("Frequency"), QStringLiteral("Rate per 10K")});
    WGrid->setObjectName(QStringLiteral("WGrid"));
    // The calls to addTab fix the page numbers: cloud 0, words 1, phrases 2. currentGrid,
    // DropWords, CopyTable and others compare with these numbers, so moving or inserting a page
    // means changing them too.
    Pages->addTab(tablePage(WGrid, QStringLiteral("W"), SearchGBtn, QStringLiteral("Search the selected word"), RemoveWords,
                            ElGraphicButton5, ToStopWordsBtn2),
                  QStringLiteral("Word Frequencies"));
    SearchGBtn->setObjectName(QStringLiteral("SearchGBtn"));
    RemoveWords->setObjectName(QStringLiteral("RemoveWords"));
    ElGraphicButton5->setObjectName(QStringLiteral("ElGraphicButton5"));
    ToStopWordsBtn2->setObjectName(QStringLiteral("ToStopWordsBtn2"));
    PGrid = makeGrid({QStringLiteral("Phrase"), QStringLiteral("Frequency")});
    PGrid->setObjectName(QStringLiteral("PGrid"));
    Pages->addTab(tablePage(PGrid, QStringLiteral("P"), SearchPhraseBtn, QStringLiteral("Search the selected phrase(s)"),
                            RemovePhraseBtn, ElGraphicButton22, AddPhraseToStopBtn),
                  QStringLiteral("Phrase Frequencies"));
    SearchPhraseBtn->setObjectName(QStringLiteral("SearchPhraseBtn"));
    RemovePhraseBtn->setObjectName(QStringLiteral("RemovePhraseBtn"));
    ElGraphicButton22->setObjectName(QStringLiteral("ElGraphicButton22"));
    AddPhraseToStopBtn->setObjectName(QStringLiteral("AddPhraseToStopBtn"));
}

// WordPopup serves the word table and both clouds; PhrasePopup serves the phrase table and also
// opens under the three search buttons.
void TWordFreqDlg::buildMenus() {
    WordPopup = new QMenu(this);
    QMenu* retrieve = WordPopup->addMenu(QStringLiteral("Retrieve"));
    QAction* sentences = retrieve->addAction(QStringLiteral("Sentences"));
    QAction* paragraphs = retrieve->addAction(QStringLiteral("Paragraphs"));
    AddToFilterGrid = WordPopup->addAction(QStringLiteral("Add to Filter Grid"));
    QAction* removeRedraw = WordPopup->addAction(QStringLiteral("Remove && Redraw"));
    QAction* toStop = WordPopup->addAction(QStringLiteral("Add to Stop Words"));
    QMenu* copy = WordPopup->addMenu(QStringLiteral("Copy"));
    // This is the action that stands for the whole submenu, so runMenu can hide the submenu
    // through it.
    CopyItem = copy->menuAction();
    QAction* copySelection = copy->addAction(QStringLiteral("Selection"));
    QAction* copyTable = copy->addAction(QStringLiteral("Table"));
    PhrasePopup = new QMenu(this);
    QAction* pSentences = PhrasePopup->addAction(QStringLiteral("Sentences"));
    QAction* pParagraphs = PhrasePopup->addAction(QStringLiteral("Paragraphs"));
    CopyMenu = new QMenu(this);
    QAction* asBitmap = CopyMenu->addAction(QStringLiteral("Copy as Bitmap"));
    QAction* asMetafile = CopyMenu->addAction(QStringLiteral("Copy as Metafile"));
    // The numbers are the units that Retrieve hands to SearchForText: 2 from the sentence items, 1
    // from the paragraph items.
    for (QAction* a : {sentences, pSentences}) connect(a, &QAction::triggered, this, [this] { Retrieve(2); });
    for (QAction* a : {paragraphs, pParagraphs}) connect(a, &QAction::triggered, this, [this] { Retrieve(1); });
    connect(AddToFilterGrid, &QAction::triggered, this, &TWordFreqDlg::AddToFilterGridClick);
    connect(removeRedraw, &QAction::triggered, this, [this] { DropWords(0); });
    connect(toStop, &QAction::triggered, this, [this] { DropWords(1); });
    connect(copySelection, &QAction::triggered, this, [this] { CopyTable(false); });
    connect(copyTable, &QAction::triggered, this, [this] { CopyTable(true); });
    connect(asBitmap, &QAction::triggered, this, &TWordFreqDlg::CopyAsBitmap);
    connect(asMetafile, &QAction::triggered, this, &TWordFreqDlg::CopyAsMetafile);
}

void TWordFreqDlg::connectSignals() {
    // Unlike toggled, clicked is not emitted by setChecked, so isWordsClick and isPhrasesClick can
    // check their button themselves without being called again.
    connect(isWords, &QRadioButton::clicked, this, &TWordFreqDlg::isWordsClick);
    connect(isPhrases, &QRadioButton::clicked, this, &TWordFreqDlg::isPhrasesClick);
    connect(ExcludeBtn, &QToolButton::clicked, this, [this] { DropWords(0); });
    for (QToolButton* b : {ToStopWordsBtn, ToStopWordsBtn2, AddPhraseToStopBtn})
        connect(b, &QToolButton::clicked, this, [this] { DropWords(1); });
    connect(RemoveWords, &QToolButton::clicked, this, &TWordFreqDlg::RemoveWordsClick);
    connect(RemovePhraseBtn, &QToolButton::clicked, this, &TWordFreqDlg::RemoveWordsClick);
    for (QToolButton* b : {isVertical, ElGraphicButton5, ElGraphicButton22})
        connect(b, &QToolButton::clicked, this, &TWordFreqDlg::EditStopListClick);
    // The menu opens at the lower left corner of the pressed button. The pointer b is captured by
    // value, because the loop variable is gone by the time of the click.
    for (QToolButton* b : {SearchBtn, SearchGBtn, SearchPhraseBtn})
        connect(b, &QToolButton::clicked, this, [this, b] { runMenu(PhrasePopup, b->mapToGlobal(QPoint(0, b->height()))); });
    connect(SpeedButton1, &QToolButton::clicked, this, &TWordFreqDlg::EditWordCloudClick);
    connect(PaletteBtn, &QToolButton::clicked, this, &TWordFreqDlg::PaletteBtnClick);
    connect(CopyChart, &QToolButton::clicked, this,
            [this] { runMenu(CopyMenu, CopyChart->mapToGlobal(QPoint(0, CopyChart->height()))); });
    connect(AppendChart2, &QToolButton::clicked, this, &TWordFreqDlg::AppendCloudToReport);
    connect(SaveChart, &QToolButton::clicked, this, &TWordFreqDlg::SaveCloudClick);
    connect(Printbtn, &QToolButton::clicked, this, &TWordFreqDlg::PrintCloudClick);
    connect(Pages, &QTabWidget::currentChanged, this, &TWordFreqDlg::pageChanged);
    for (QTableWidget* g : {WGrid, PGrid}) {
        connect(g, &QTableWidget::itemSelectionChanged, this, &TWordFreqDlg::RefreshButtons);
        // A table reports this point in the coordinates of its viewport, so it is mapped through
        // the viewport; mapped through g, the menu would be off by the height of the header.
        connect(g, &QTableWidget::customContextMenuRequested, this, [this, g](QPoint at) {
            runMenu(g == WGrid ? WordPopup : PhrasePopup, g->viewport()->mapToGlobal(at));
        });
    }
    for (TWordCloudView* v : {WCloud, PCloud}) {
        v->OnClickWord = [this, v](Qt::MouseButton button, Qt::KeyboardModifiers, QPoint at, const QString& word) {
            CloudClickWord(v, button, at, word);
        };
        // A resize just sets the flag and restarts the 200 ms timer. Each further resize starts
        // the wait again, so dragging the window's edge does not lay out the cloud at every step.
        connect(v, &TWordCloudView::resized, this, [this] {
            cloudOutdated_ = true;
            ResizeTimer->start();
        });
        connect(v, &TWordCloudView::mouseReleased, this, &TWordFreqDlg::RefreshButtons);
    }
}

TWordFreqDlg::~TWordFreqDlg() = default;

QToolButton* TWordFreqDlg::toolButton(QWidget* parent, const QString& name, const QString& hint, const QString& text) {
    auto* b = new QToolButton(parent);
    if (!name.isEmpty()) b->setObjectName(name);
    b->setToolTip(hint);
    b->setText(text);
    b->setAutoRaise(true);
    return b;
}

QAction* TWordFreqDlg::runMenu(QMenu* menu, QPoint at) {
    // Both items are set at each opening, because the menus are shared: the filter item depends on
    // FromGridView, which GridColumnsToWordCloud sets, and the copy submenu on the word table
    // being in front.
    AddToFilterGrid->setVisible(WordFreqFrm::FromGridView);
    CopyItem->setVisible(Pages->currentIndex() == 1);
    QAction* chosen = popupMenu ? popupMenu(menu, at) : nullptr;
    if (chosen && popupMenu) chosen->trigger();
    return chosen;
}

// Goes by the radio button and not by the page, so on a table page it still gives the cloud chosen
// last.
TWordCloudView* TWordFreqDlg::visibleCloud() const {
    return isPhrases->isChecked() ? PCloud : WCloud;
}

// Page 2 alone means phrases; on the cloud page the answer is WGrid.
QTableWidget* TWordFreqDlg::currentGrid() const {
    return Pages->currentIndex() == 2 ? PGrid : WGrid;
}

// Leaves cloudOutdated_ and wordsChanged_ as they are. The callers reset them, because the flags
// are shared by both views and not tied to the one laid out here.
void TWordFreqDlg::layOut(TWordCloudView* view) {
    // A hidden window has its size already; the cloud takes it before laying out.
    view->cloud().SetSize(view->width(), view->height());
    view->cloud().GenerateCloud(true);
    view->update();
}

// Turns the filled WordFreqList into the word table and cloud, then shows the window.
// TotalWordCount must come from the same count, since the rates are worked out from it; it is not
// adjusted here for the stop words that are deleted, so the rates stay relative to the full count.
void TWordFreqDlg::WordFreqListToWordCloud() {
    using namespace WordFreqFrm;
    // The order matters twice: the sample for guessing stop words and the words of the cloud are
    // both taken from the front of the list.
    SortByCount(WordFreqList);
    if (StopWordsFrm::CustomStopList.isEmpty()) {
        QString sample;
        // The sample is made of the entries 0 to 30, or fewer in a short list. With 20 words or
        // fewer no guess is made and the stop list stays empty.
        for (int i = 0; i < WordFreqList.Count() && i < 31; ++i) sample += u' ' + WordFreqList.Strings(i);
        if (WordFreqList.Count() > 20) LoadGuessedStopList(sample);
    }
    // Runs backwards, so a deletion does not shift the entries that are still to be tested.
    for (int i = WordFreqList.Count() - 1; i >= 0; --i)
        if (StopWordsFrm::StopListContains(StopWordsFrm::CustomStopList, WordFreqList.Strings(i))) WordFreqList.Delete(i);

    QApplication::setOverrideCursor(Qt::WaitCursor);
    const int n = std::min(kCloudWords, WordFreqList.Count());
    // With sorting on, a row could move as soon as one of its cells is set, and the remaining
    // cells would land in another row.
    WGrid->setSortingEnabled(false);
    // The rows keep the list's order until the user sorts a column.
    WGrid->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    WGrid->clearContents();
    WGrid->setRowCount(WordFreqList.Count());
    int widest = 0;
    const QFontMetrics fm(WGrid->font());
    for (int i = 0; i < WordFreqList.Count(); ++i) {
        const QString& word = WordFreqList.Strings(i);
        const qint64 count = WordFreqList.Tag(i);
        const double rate = RatePer10K(count, TotalWordCount);
        WGrid->setItem(i, 0, new QTableWidgetItem(word));
        WGrid->setItem(i, 1, new NumberItem(thousands(count), double(count)));
        WGrid->setItem(i, 2, new NumberItem(QLocale(QLocale::English).toString(rate, 'f', 1), rate));
        widest = std::max(widest, fm.horizontalAdvance(word));
    }
    WGrid->setSortingEnabled(true);
    hvWordCloud::ThvWordCloud& c = WCloud->cloud();
    c.ClearWords();
    // The tag is a 64-bit number, so it is capped at INT_MAX before the cast to int.
    for (int i = 0; i < n; ++i) c.AddWord(WordFreqList.Strings(i), int(std::min<qint64>(WordFreqList.Tag(i), INT_MAX)));
    layOut(WCloud);
    cloudOutdated_ = false;
    // Has to be cleared before the switch to page 0 below; otherwise pageChanged would lay out the
    // same cloud a second time.
    wordsChanged_ = false;
    // Leaves 20 pixels beside the widest word, up to 300 in all: a widest word of 120 pixels gives
    // a column of 140, one of 400 gives 300.
    WGrid->setColumnWidth(0, std::min(300, widest + 20));
    Pages->setCurrentIndex(0);
    WGrid->clearSelection();
    QApplication::restoreOverrideCursor();
    setWindowTitle(QStringLiteral("Word Frequency Analysis - %1 words").arg(thousands(TotalWordCount)));
    RefreshButtons();
    // A window that is already open is just brought to the front. Otherwise exec() returns when
    // the window is closed, so the run functions that clear WordFreqList do so after that.
    if (isVisible()) {
        raise();
        activateWindow();
    } else if (execDialog) {
        execDialog(this);
    } else {
        exec();
    }
}

// beginPhraseRun also calls this, without a click that would have checked the button, hence the
// setChecked.
void TWordFreqDlg::isWordsClick() {
    isWords->setChecked(true);
    Clouds->setCurrentWidget(WCloud);
    RefreshButtons();
}

void TWordFreqDlg::isPhrasesClick() {
    // setChecked would work on a disabled button too, so this test keeps calls from code away from
    // the phrase cloud while it is held back.
    if (!isPhrases->isEnabled()) return;
    isPhrases->setChecked(true);
    Clouds->setCurrentWidget(PCloud);
    RefreshButtons();
}

// Takes the text of column 0, one per selected row. selectedRows returns rows that are selected as
// a whole, which the SelectRows behavior set in makeGrid provides for.
QStringList TWordFreqDlg::selectedTexts(QTableWidget* grid) const {
    QStringList out;
    const QModelIndexList rows = grid->selectionModel()->selectedRows(0);
    for (const QModelIndex& r : rows) out << r.data().toString();
    return out;
}

// Goes from the bottom up, so removing a row does not move those still to be tested. The
// comparison is exact, including case.
void TWordFreqDlg::deleteRowsWith(QTableWidget* grid, const QString& text) {
    for (int r = grid->rowCount() - 1; r >= 0; --r)
        if (grid->item(r, 0) && grid->item(r, 0)->text() == text) grid->removeRow(r);
}

// The row numbers are copied and sorted from high to low before anything is removed. With rows 2
// and 5 selected, 5 goes first and 2 still means the same row; the other way round, 5 would by
// then be a different row.
void TWordFreqDlg::deleteSelectedRows(QTableWidget* grid) {
    QList<int> rows;
    for (const QModelIndex& r : grid->selectionModel()->selectedRows(0)) rows << r.row();
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    for (int r : rows) grid->removeRow(r);
}

// Removes entries from the table and the cloud together; with tag 1 they are also added to
// CustomStopList. On the cloud page it takes the visible cloud's selected word and lays out that
// cloud at once. On a table page it takes the selected rows and sets the flags instead of laying
// out.
void TWordFreqDlg::DropWords(int tag) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const int page = Pages->currentIndex();
    QStringList& stop = StopWordsFrm::CustomStopList;
    if (page == 0) {
        TWordCloudView* view = visibleCloud();
        const QString word = view->cloud().SelectedWord();
        if (!word.isEmpty()) {
            const bool phrases = view == PCloud;
            if (tag == 1) stop << (phrases ? underscored(word) : word);
            deleteRowsWith(phrases ? PGrid : WGrid, word);
            view->cloud().RemoveWord(word);
        }
    } else {
        const bool phrases = page == 2;
        QTableWidget* grid = phrases ? PGrid : WGrid;
        TWordCloudView* view = phrases ? PCloud : WCloud;
        // "Remove && Redraw" only removes; "Add to Stop Words" also keeps the entries as stop words.
        for (const QString& text : selectedTexts(grid)) {
            if (tag == 1) stop << (phrases ? underscored(text) : text);
            view->cloud().RemoveWord(text);
        }
        // Comes after the loop, because the texts there are read from the selection, which goes
        // away with these rows.
        deleteSelectedRows(grid);
    }
    StopWordsFrm::FixStopWords(stop);
    if (tag == 1) {
        // The stop words are kept with the project.
        KMisc::ProjectModified = true;
        main_.enableSaveCommand();
    }
    if (page != 0) {
        wordsChanged_ = true;
        cloudOutdated_ = true;
    } else {
        layOut(visibleCloud());
        cloudOutdated_ = false;
    }
    QApplication::restoreOverrideCursor();
    RefreshButtons();
}

// On a table page this removes the selected rows and their cloud entries like DropWords(0), but
// does not touch the stop list.
void TWordFreqDlg::RemoveWordsClick() {
    const bool phrases = Pages->currentIndex() == 2;
    QTableWidget* grid = phrases ? PGrid : WGrid;
    TWordCloudView* view = phrases ? PCloud : WCloud;
    for (const QString& text : selectedTexts(grid)) view->cloud().RemoveWord(text);
    deleteSelectedRows(grid);
    if (Pages->currentIndex() != 0) {
        wordsChanged_ = true;
        cloudOutdated_ = true;
    } else {
        layOut(view);
    }
    RefreshButtons();
}

// Lets the user edit the stop words, then takes out of the word table and cloud what the list now
// contains. This pass also runs when the editing was cancelled. A word taken off the stop list
// does not come back until the next count, since its row was deleted.
void TWordFreqDlg::EditStopListClick() {
    bool ok = false;
    if (editStopWords) {
        ok = editStopWords();
    } else {
        TStopwordsDlg dlg(this);
        ok = dlg.Execute();
    }
    if (ok && KMisc::ProjectModified) main_.enableSaveCommand();
    int removed = 0;
    for (int r = WGrid->rowCount() - 1; r >= 0; --r) {
        const QString word = WGrid->item(r, 0) ? WGrid->item(r, 0)->text() : QString();
        if (StopWordsFrm::StopListContains(StopWordsFrm::CustomStopList, word)) {
            WGrid->removeRow(r);
            WCloud->cloud().RemoveWord(word);
            ++removed;
        }
    }
    if (removed > 0) layOut(WCloud);
    cloudOutdated_ = false;
    RefreshButtons();
}

// On the cloud page the last clicked word is searched for, on a table page the selected entries
// joined by OR: the rows "tax" and "rate" give "tax OR rate". Without a word or a selected row no
// search is started.
void TWordFreqDlg::Retrieve(int unit) {
    QString expression;
    if (Pages->currentIndex() == 0)
        expression = lastClickedWord_;
    else
        expression = selectedTexts(currentGrid()).join(QStringLiteral(" OR "));
    if (expression.isEmpty()) return;
    main_.searchDlg().SearchForText(expression, unit, QString());
}

// Puts the word cloud's selected word into the shared AddToGridFilter and ends the dialog as
// accepted. In a modal run this makes exec() return; the word stays there until
// GridColumnsToWordCloud next clears it.
void TWordFreqDlg::AddToFilterGridClick() {
    WordFreqFrm::AddToGridFilter = WCloud->cloud().SelectedWord();
    done(QDialog::Accepted);
}

void TWordFreqDlg::EditWordCloudClick() {
    TWordCloudView* view = visibleCloud();
    view->update();
    TTagOptionsDlg dlg(this);
    // When runTagOptions is set it takes the place of showing the dialog, and the result is
    // Accepted. The handler belongs to dlg itself, so the reference to dlg stays valid for as long
    // as the handler exists.
    if (runTagOptions) dlg.execDialog = [this, &dlg](QDialog*) {
        runTagOptions(dlg);
        return int(QDialog::Accepted);
    };
    dlg.Execute(view);
}

void TWordFreqDlg::PaletteBtnClick() {
    // The palette list of the options dialog: the chosen palette goes to both clouds.
    TTagOptionsDlg dlg(this);
    dlg.execDialog = [this, &dlg](QDialog*) {
        if (runTagOptions) {
            dlg.Pages->setCurrentIndex(0);
            runTagOptions(dlg);
            return int(QDialog::Accepted);
        }
        dlg.Pages->setCurrentIndex(0);
        return dlg.exec();
    };
    // The dialog works on WCloud even when the phrase cloud is in front. The palette and
    // UsePalette are copied to PCloud afterwards whatever the dialog's result, which keeps the two
    // alike.
    dlg.Execute(WCloud);
    PCloud->cloud().SetPalette(WCloud->cloud().Palette());
    PCloud->cloud().UsePalette = WCloud->cloud().UsePalette;
    visibleCloud()->update();
}

void TWordFreqDlg::CopyAsBitmap() {
    QApplication::clipboard()->setImage(visibleCloud()->cloud().SaveToBitmap());
}

void TWordFreqDlg::CopyAsMetafile() {
    // A scalable picture: SVG takes the place of the metafile here.
    auto* data = new QMimeData;
    data->setData(QStringLiteral("image/svg+xml"), visibleCloud()->cloud().SaveToMetafile());
    // The clipboard takes ownership of the data object, so it must not be deleted here.
    QApplication::clipboard()->setMimeData(data);
}

void TWordFreqDlg::AppendCloudToReport() {
    TDM* dm = main_.dataModule();
    if (!dm || !dm->OutTable) return;
    QString title = visibleCloud() == WCloud ? QStringLiteral("Word cloud") : QStringLiteral("Phrase cloud");
    QString description;
    // The title and description are asked for when Shift is held, and cancelling that dialog gives
    // up the whole append. Without Shift the default title and an empty description are stored.
    if ((QApplication::keyboardModifiers() & Qt::ShiftModifier) && !main_.editDescription(title, description)) return;
    try {
        dm->AppendWordCloud(title, description, visibleCloud()->cloud().SaveToStream());
    } catch (const std::exception& e) {
        // The failure is reported here and goes no further, because an exception must not pass
        // from a slot into Qt's event loop.
        KMisc::ErrorMessage(QString::fromLocal8Bit(e.what()));
    }
}

QImage TWordFreqDlg::visibleCloudImage() const {
    return visibleCloud()->cloud().SaveToBitmap();
}

void TWordFreqDlg::SaveCloudClick() {
    const QString file = askPictureFile ? askPictureFile() : QString();
    if (file.isEmpty()) return;
    bool ok;
    // The ending chooses the format: ".svg", in upper or lower case, writes the scalable picture.
    // Other names go to QImage::save, which picks the format by the ending and returns false for
    // one it does not know.
    if (file.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive)) {
        QFile f(file);
        // Zero bytes written counts as a failure too, just like the -1 that write returns on an
        // error.
        ok = f.open(QIODevice::WriteOnly) && f.write(visibleCloud()->cloud().SaveToMetafile()) > 0;
    } else {
        ok = visibleCloudImage().save(file);
    }
    if (!ok) KMisc::ErrorMessage(QStringLiteral("Cannot write the file ") + file);
}

void TWordFreqDlg::PrintCloudClick() {
    const QImage image = visibleCloudImage();
    if (printPicture) {
        printPicture(image);
        return;
    }
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted) return;
    QPainter p(&printer);
    const QRect page = p.viewport();
    QSize size = image.size();
    // Fits the picture to the page without distorting it, enlarging it if needed. An image of 800
    // by 400 on a page of 4000 by 6000 becomes 4000 by 2000 and is drawn from the top left corner.
    size.scale(page.size(), Qt::KeepAspectRatio);
    p.drawImage(QRect(page.topLeft(), size), image);
}

// Serves both table pages, as currentGrid finds the grid in front. The window title, which carries
// the word count, is used as the title of the table.
void TWordFreqDlg::SaveTableClick() {
    main_.SaveTableToDisk(true, windowTitle(), currentGrid(), true, true);
}

void TWordFreqDlg::PrintTableClick() {
    main_.PrintTheGrid(windowTitle(), currentGrid());
}

void TWordFreqDlg::AppendTableClick() {
    main_.AppendGridToReport(QStringLiteral("Text retrieval listing"), windowTitle(), currentGrid());
}

void TWordFreqDlg::CopyTable(bool whole) {
    GridIOUnit::ToClipboard(Pages->currentIndex() == 1 ? WGrid : PGrid, whole);
}

// Called every second until phrases.lst exists and is no longer in use. It then fills the phrase
// table and cloud from the file, takes the note off the caption and lets the user switch to
// phrases.
void TWordFreqDlg::WaitForPhrasesTimer() {
    const QString file = QDir(KMisc::TempPath).filePath(QStringLiteral("phrases.lst"));
    if (!QFileInfo::exists(file) || KMisc::FileInUse(file)) {
        isPhrases->setText(phrasesCaption_ + kStillComputing);
        return;
    }
    // The result is there, so polling ends before the file is read and the same phrases are not
    // loaded again at the next tick.
    PhraseTimer->stop();
    const auto phrases = WordFreqFrm::ReadPhraseFile(file, kPhraseRows);
    PGrid->setSortingEnabled(false);
    PGrid->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    PGrid->clearContents();
    PGrid->setRowCount(int(phrases.size()));
    hvWordCloud::ThvWordCloud& c = PCloud->cloud();
    c.ClearWords();
    for (size_t i = 0; i < phrases.size(); ++i) {
        PGrid->setItem(int(i), 0, new QTableWidgetItem(phrases[i].text));
        PGrid->setItem(int(i), 1, new NumberItem(thousands(phrases[i].frequency), phrases[i].frequency));
        // The table gets each phrase read, the cloud those with index 0 to 199.
        if (i < size_t(kCloudWords)) c.AddWord(phrases[i].text, phrases[i].frequency);
    }
    PGrid->setSortingEnabled(true);
    PGrid->resizeColumnsToContents();
    for (int col = 0; col < PGrid->columnCount(); ++col) PGrid->setColumnWidth(col, PGrid->columnWidth(col) + 8);
    // Laid out even while the word cloud is in front, so the phrases are ready when the user
    // switches to them.
    layOut(PCloud);
    // Enabled after the table and cloud are filled, because until then isPhrasesClick has to
    // refuse.
    isPhrases->setEnabled(true);
    isPhrases->setText(phrasesCaption_);
}

// Sets three groups of buttons, each by the selection it acts on: the word in the visible cloud,
// the rows of WGrid, the rows of PGrid. It derives the state afresh from the widgets, so an extra
// call does no harm.
void TWordFreqDlg::RefreshButtons() {
    const bool cloudWord = !visibleCloud()->cloud().SelectedWord().isEmpty();
    for (QToolButton* b : {SearchBtn, ToStopWordsBtn, ExcludeBtn}) b->setEnabled(cloudWord);
    const bool wRows = WGrid->selectionModel()->hasSelection();
    for (QToolButton* b : {SearchGBtn, RemoveWords, ToStopWordsBtn2}) b->setEnabled(wRows);
    const bool pRows = PGrid->selectionModel()->hasSelection();
    for (QToolButton* b : {SearchPhraseBtn, RemovePhraseBtn, AddPhraseToStopBtn}) b->setEnabled(pRows);
    AppendChart2->setVisible(main_.reportPagesOffered());
}

// A first left click on a word just remembers it and enables the buttons; a second click on the
// same word, or a right click on one, opens the menu. Clicking "tax", "rate", "rate" with the left
// button opens it at the third click.
void TWordFreqDlg::CloudClickWord(TWordCloudView* view, Qt::MouseButton button, QPoint at, const QString& word) {
    if (!word.isEmpty() && (word == lastClickedWord_ || button == Qt::RightButton)) {
        // Lets the repaint that pressAt asked for take place before the menu opens, so the new
        // selection can be seen.
        QApplication::processEvents();
        popupWord_ = view->cloud().SelectedWord();
        update();
        // Must be set before the menu runs, because Retrieve takes its word from here. After a
        // right click on a new word it would otherwise search for the one clicked before.
        lastClickedWord_ = word;
        runMenu(WordPopup, view->mapToGlobal(at));
    }
    // An empty word is stored too, so after a press beside the words the next left click on the
    // old word counts as a first click again.
    lastClickedWord_ = word;
    RefreshButtons();
}

void TWordFreqDlg::resizeTick() {
    // While the left button is down the timer keeps running and the layout is put off to a later
    // tick, after the user has let go.
    if (!cloudOutdated_ || (QApplication::mouseButtons() & Qt::LeftButton)) return;
    ResizeTimer->stop();
    cloudOutdated_ = false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    layOut(visibleCloud());
    if (visibleCloud() == PCloud) layOut(WCloud);
    QApplication::restoreOverrideCursor();
}

void TWordFreqDlg::pageChanged(int page) {
    // Removals in the word table take entries out of the cloud without a new layout. It is made up
    // for here on the return to the cloud page, once for any number of removals; a mere change of
    // page costs nothing.
    if (page == 0 && wordsChanged_) {
        layOut(WCloud);
        wordsChanged_ = false;
        cloudOutdated_ = false;
    }
    RefreshButtons();
}

void TWordFreqDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    RefreshButtons();
}

void TWordFreqDlg::closeEvent(QCloseEvent* event) {
    QDialog::closeEvent(event);
}

void TWordFreqDlg::done(int result) {
    // The dialog object is used again by later runs, so the selection is dropped before it closes.
    WGrid->clearSelection();
    QDialog::done(result);
}

// ---------------------------------------------------------------------------------------------
// The runs

namespace WordFreqFrm {

// For callers that have filled WordFreqList themselves. Unlike the other run functions, it leaves
// the list filled afterwards.
void WordFreqListToWordCloud() {
    if (WordFreqDlg) WordFreqDlg->WordFreqListToWordCloud();
}

// Counts a single text. beginPhraseRun and endPhraseRun are not called, so the phrase button stays
// as it was.
void StringToWordCloud(const QString& text) {
    if (!WordFreqDlg) return;
    CountOneText(text);
    WordFreqDlg->WordFreqListToWordCloud();
    WordFreqList.Clear();
}

namespace {

// Selects the words cloud and holds the phrases back until the extractor has finished.
void beginPhraseRun(TWordFreqDlg& dlg) {
    // The switch to words comes first, because a disabled button can stay checked and visibleCloud
    // would go on giving the phrase cloud.
    dlg.isWordsClick();
    dlg.isPhrases->setEnabled(false);
}

// Ends what beginPhraseRun began, after success and failure alike. If the run was started, the
// button stays disabled and the timer waits for the result. If not, the button is enabled again
// when the phrase cloud still holds entries from before.
void endPhraseRun(TWordFreqDlg& dlg, bool started) {
    if (started) {
        dlg.isPhrases->setText(dlg.designedPhrasesCaption() + kStillComputing);
        dlg.PhraseTimer->start();
    } else {
        dlg.isPhrases->setEnabled(dlg.PCloud->cloud().Count() > 0);
    }
}

}  // namespace

// Counts the named variables over the records of Table1, leaving out those not in the grid when
// GridFilterForAll is set. The run moves the table, disables its controls and sets FastBrowsing;
// the restore lambda puts these back both after success and after an exception.
void VarListToWordCloud(const QString& names) {
    if (!WordFreqDlg) return;
    TWordFreqDlg& dlg = *WordFreqDlg;
    TMain& main = dlg.main();
    TDM* dm = main.dataModule();
    if (!dm) return;
    TAdsTable& t = dm->Table1;
    if (!t.Active()) return;
    main.saveMemoIfModified();
    QStringList vars;
    // Line breaks, spaces and semicolons all separate names, so "TITLE BODY;NOTES" gives three.
    // Empty parts from doubled separators are dropped.
    for (const QString& part : QString(names).replace(u'\n', u';').replace(u'\r', u';').replace(u' ', u';').split(u';'))
        if (!part.trimmed().isEmpty()) vars << part.trimmed();
    if (vars.isEmpty()) return;
    beginPhraseRun(dlg);
    // 0 means that there is no record to go back to, and restore then leaves the position alone.
    const quint32 record = t.IsEmpty() ? 0 : t.AdsGetRecordNum();
    NGramMode = 0;
    bool started = false;
    DataM::FastBrowsing = true;
    t.DisableControls();
    auto restore = [&] {
        KMisc::SetGaugeDlg(QString(), 0, false);
        if (record > 0) t.AdsGotoRecord(record);
        t.EnableControls();
        DataM::FastBrowsing = false;
    };
    auto plainText = [&t](const QString& var) {
        TField* f = t.FindField(var);
        return f ? KMisc::RTFtoString(f->AsString()) : QString();
    };
    try {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        if (StopWordsFrm::CustomStopList.isEmpty()) {
            QString sample;
            // The sample comes from the first variable alone and ends once it has 1000 characters
            // or more, so a single long document can be enough.
            for (t.First(); !t.Eof() && sample.size() < 1000; t.Next()) {
                if (!sample.isEmpty()) sample += u' ';
                sample += plainText(vars.first());
            }
            LoadGuessedStopList(sample);
        }
        TWordFreqRun run(true);
        // Used as a divisor for the progress shown, hence at least 1: case 50 of 200 gives 25.
        const double count = std::max(1.0, double(t.AdsGetRecordCount(true)));
        QElapsedTimer sinceGauge;
        sinceGauge.start();
        int caseNo = 0;
        for (t.First(); !t.Eof(); t.Next()) {
            // Counted before the filter is applied, so a case keeps the number of its place in the
            // table, and skipped records still move the progress on.
            ++caseNo;
            if (GridViewFrm::GridFilterForAll && !main.gridView().IsInGrid(int(t.AdsGetRecordNum()))) continue;
            if (sinceGauge.elapsed() > 250) {
                sinceGauge.restart();
                KMisc::SetGaugeDlg(QStringLiteral("Processing "), caseNo / count * 100, false);
            }
            // Each variable is a unit of its own, but all the variables of a case carry the same
            // case number.
            for (const QString& var : vars) run.AddUnit(plainText(var), caseNo);
        }
        // Without a single unit there is no phrase result to wait for, and endPhraseRun must not
        // start the timer.
        started = run.Units() > 0;
        run.Finish();
        QApplication::restoreOverrideCursor();
    } catch (...) {
        // Before the exception goes on, the cursor and the table are put back, a text file still
        // open is closed, the partly filled list is emptied and the phrase button is released, so
        // the next run does not start from leftovers.
        QApplication::restoreOverrideCursor();
        restore();
        if (TextFileOpen()) CloseTextFile();
        WordFreqList.Clear();
        endPhraseRun(dlg, false);
        throw;
    }
    // Has to come before the window is shown: that call can block until the user closes it, and
    // the table's controls would stay disabled all that time.
    restore();
    endPhraseRun(dlg, started);
    dlg.WordFreqListToWordCloud();
    WordFreqList.Clear();
}

// Counts the text of one grid column, or of two joined by a space, row by row. The columns are
// found by their headers: without the first nothing is counted, while a second one that is missing
// or the same as the first is left out.
void GridColumnsToWordCloud(QTableView* grid, const QString& column, const QString& secondColumn) {
    if (!WordFreqDlg || !grid || !grid->model()) return;
    TWordFreqDlg& dlg = *WordFreqDlg;
    AddToGridFilter.clear();
    FromGridView = grid == dlg.main().gridView().DVGrid();
    QAbstractItemModel* m = grid->model();
    int textCol = -1, secondCol = -1;
    for (int c = 0; c < m->columnCount(); ++c) {
        const QString header = m->headerData(c, Qt::Horizontal).toString();
        if (header.trimmed() == column) textCol = c;
        if (!secondColumn.isEmpty() && header == secondColumn) secondCol = c;
    }
    // Returns before FastBrowsing is set and the phrase button disabled, so there is nothing to
    // put back yet.
    if (textCol < 0) return;
    if (secondCol == textCol) secondCol = -1;
    // A grid-view row shows a cut document; its whole text is the case's field of the grid's
    // document variable, found by the record number the grid keeps in its fourth column.
    TAdsTable* cases = nullptr;
    quint32 startRecord = 0;
    if (FromGridView) {
        TDM* dm = dlg.main().dataModule();
        if (dm && dm->Table1.Active()) {
            cases = &dm->Table1;
            startRecord = cases->IsEmpty() ? 0 : cases->AdsGetRecordNum();
        }
        DataM::FastBrowsing = true;
    }
    const QString gridVar = FromGridView ? dlg.main().gridView().CurrentGridVar() : QString();
    auto finish = [&] {
        KMisc::SetGaugeDlg(QString(), 0, false);
        if (cases && startRecord > 0) cases->AdsGotoRecord(startRecord);
        if (FromGridView) DataM::FastBrowsing = false;
    };
    beginPhraseRun(dlg);
    NGramMode = 0;
    // A cell may hold RTF, which is recognized by its opening and converted to plain text; other
    // cells are used as they are.
    auto cell = [m](int row, int col) {
        const QString s = m->data(m->index(row, col)).toString();
        return s.startsWith(QStringLiteral("{\\rtf")) ? KMisc::RTFtoString(s) : s;
    };
    // Replaces a shown text that contains the snip notice by the case's full field. When there is
    // no table, grid variable, record number or field, or the record cannot be reached, the shown
    // text is counted instead.
    auto wholeDocument = [&](int row, const QString& shown) {
        if (!cases || gridVar.isEmpty() || !shown.contains(GridViewFrm::kSnipNotice)) return shown;
        const quint32 record = m->data(m->index(row, 3)).toUInt();
        if (record == 0) return shown;
        cases->AdsGotoRecord(record);
        // Compares the position after the move, because on another record the text of the wrong
        // case would be counted for this row.
        if (cases->AdsGetRecordNum() != record) return shown;
        TField* f = cases->FindField(gridVar);
        return f ? KMisc::RTFtoString(f->AsString()) : shown;
    };
    bool started = false;
    try {
        if (StopWordsFrm::CustomStopList.isEmpty()) {
            QString sample;
            // The size is tested before a row is added, so the sample can pass 60000 characters by
            // the length of one row.
            for (int r = 0; r < m->rowCount() && sample.size() <= 60000; ++r) {
                sample += m->data(m->index(r, textCol)).toString();
                if (secondCol >= 0) sample += u' ' + m->data(m->index(r, secondCol)).toString();
            }
            LoadGuessedStopList(sample);
        }
        TWordFreqRun run(true);
        const int rows = m->rowCount();
        QElapsedTimer sinceGauge;
        sinceGauge.start();
        for (int r = 0; r < rows; ++r) {
            if (sinceGauge.elapsed() > 500) {
                sinceGauge.restart();
                KMisc::SetGaugeDlg(QStringLiteral("Processing "), (r + 1) * 100.0 / rows, false);
            }
            QString text = cell(r, textCol);
            if (secondCol >= 0) text += u' ' + cell(r, secondCol);
            // Rows count from 0 but the case numbers given to the run from 1, as in
            // VarListToWordCloud.
            run.AddUnit(wholeDocument(r, text), r + 1);
        }
        started = run.Units() > 0;
        run.Finish();
    } catch (...) {
        // Puts back the same kinds of state as the handler in VarListToWordCloud, except for the
        // wait cursor, which this function does not set.
        finish();
        if (TextFileOpen()) CloseTextFile();
        WordFreqList.Clear();
        endPhraseRun(dlg, false);
        throw;
    }
    // The table returns to its starting record before the window is shown, as that call may block
    // until it is closed.
    finish();
    endPhraseRun(dlg, started);
    dlg.WordFreqListToWordCloud();
    WordFreqList.Clear();
}

namespace {
// Follows the window's activations to keep its cloud button out of sight while the word
// frequency window is showing.
class CloudButtonWatch : public QObject {
public:
    // The watched window is also the parent, so the watch is deleted together with it and nobody
    // has to keep a pointer to it.
    CloudButtonWatch(QToolButton* button, QWidget* window) : QObject(window), button_(button) {
        window->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Activation is followed as well as showing, so the button comes back when the user
        // returns to this window after the word frequency window has closed.
        if (event->type() == QEvent::WindowActivate || event->type() == QEvent::Show)
            if (button_) button_->setVisible(!(WordFreqDlg && WordFreqDlg->isVisible()));
        // The event is just observed; the base class returns false, so the window still handles
        // it.
        return QObject::eventFilter(watched, event);
    }

private:
    // The button may be destroyed before the window, and the pointer then becomes null instead of
    // dangling.
    QPointer<QToolButton> button_;
};
}  // namespace

// Makes a button count the grid of its window. The functions in traits are called at each click,
// so the column names are those valid at that moment; the defaults are "Text" and no second
// column. The connection ends with window, but main and grid are captured without ownership and
// must live as long as clicks can come.
void WireCloudButton(TMain& main, QToolButton* button, QWidget* window, QTableView* grid, CloudButtonTraits traits) {
    if (!button || !window || !grid) return;
    if (traits.hideWhileShowing) new CloudButtonWatch(button, window);
    QObject::connect(button, &QToolButton::clicked, window, [&main, window, grid, traits] {
        const QString column = traits.column ? traits.column() : QStringLiteral("Text");
        const QString second = traits.secondColumn ? traits.secondColumn() : QString();
        // The result is not used. The call stands before the run because GridColumnsToWordCloud
        // returns at once when WordFreqDlg is null.
        main.wordFreqDlg();
        // A modal window cannot step aside: hiding it would end its own run.
        const bool stepAside = window->isVisible() && window->windowModality() == Qt::NonModal;
        if (stepAside) window->hide();
        try {
            GridColumnsToWordCloud(grid, column, second);
        } catch (...) {
            // Without this an exception would leave the window hidden.
            if (stepAside) window->show();
            throw;
        }
        if (stepAside) {
            window->show();
            window->raise();
        }
        // Reached when the run has returned normally; after an exception it is not called.
        if (traits.after) traits.after();
    });
}

}  // namespace WordFreqFrm
