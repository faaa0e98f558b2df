/*
 * Finds words the speller does not accept in the chosen document variables, lets the user queue
 * what to do with them, and then carries the queue out. FindUnknownWords counts the words and
 * screens them into table_, which holds the rows, the filter and the queued actions; FillTable
 * copies the rows of the current tab to the grid. The row buttons only queue actions in table_,
 * and refreshActions mirrors them in ActionList. Documents and the custom dictionary change in
 * ApplyChangesBtnClick. Two small dialogs serve the window: one asks for a replacement, the other
 * sets the filter.
 */
#include "forms/textmining/UnknownWordsFrm.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "core/CaseTableHost.h"
#include "core/FastStringList.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/KMiscOptions.h"
#include "core/fastdb.h"
#include "document/DocumentEditing.h"
#include "forms/core/CheckLists.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/mainwindow/GridExport.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/retrieval/TextRetrievalFrm.h"
#include "forms/textmining/hvSpellConfigFrm.h"
#include "platform/dbf/AdsTable.h"
#include "textmining/HvSpellcheck.h"
#include "textmining/SpellerSettings.h"

using namespace UnknownWords;

namespace {

const QString kCaption = QStringLiteral("Semi-Automatic Spelling Correction");

// Empty when there is no settings folder: the file is then neither read nor written.
QString autocorrectPath() {
    return KMisc::IniPath.isEmpty() ? QString() : KMisc::IniPath + QString::fromLatin1(kAutocorrectFileName);
}

QStringList lines(const QString& text) {
    // Empty parts are skipped so that a closing line break adds no blank suggestion: "the", "ten"
    // and a final break give two entries, not three.
    return text.split(u'\n', Qt::SkipEmptyParts);
}

}  // namespace

// --- Replace Word --------------------------------------------------------------------------------

TReplaceWithDlg::TReplaceWithDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ReplaceWithDlg"));
    setWindowTitle(QStringLiteral("Replace Word"));
    FromStr = new QLineEdit(this);
    FromStr->setObjectName(QStringLiteral("FromStr"));
    // The word to replace is fixed by the caller; only ToStr can be edited.
    FromStr->setReadOnly(true);
    ToStr = new QLineEdit(this);
    ToStr->setObjectName(QStringLiteral("ToStr"));
    Suggested = new QListWidget(this);
    Suggested->setObjectName(QStringLiteral("Suggested"));
    AddBtn = new QPushButton(QStringLiteral(">"), this);
    AddBtn->setObjectName(QStringLiteral("AddBtn"));
    AddBtn->setAutoDefault(false);
    OkBtn = new QPushButton(QStringLiteral("OK"), this);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    OkBtn->setDefault(true);
    BitBtn2 = new QPushButton(QStringLiteral("Cancel"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    auto* g = new QGridLayout(this);
    g->addWidget(new QLabel(QStringLiteral("Replace"), this), 0, 0);
    g->addWidget(FromStr, 0, 1);
    g->addWidget(new QLabel(QStringLiteral("With:"), this), 1, 0);
    g->addWidget(ToStr, 1, 1);
    g->addWidget(new QLabel(QStringLiteral("Suggestions:"), this), 2, 0);
    g->addWidget(Suggested, 3, 0, 1, 2);
    g->addWidget(AddBtn, 3, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OkBtn);
    buttons->addWidget(BitBtn2);
    g->addLayout(buttons, 4, 0, 1, 3);
    connect(ToStr, &QLineEdit::textChanged, this, &TReplaceWithDlg::ToStrChange);
    connect(Suggested, &QListWidget::itemClicked, this, &TReplaceWithDlg::ToStrChange);
    connect(Suggested, &QListWidget::itemSelectionChanged, this, &TReplaceWithDlg::ToStrChange);
    connect(Suggested, &QListWidget::itemDoubleClicked, this, &TReplaceWithDlg::AddBtnClick);
    connect(AddBtn, &QPushButton::clicked, this, &TReplaceWithDlg::AddBtnClick);
    connect(OkBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    // The signals report changes only, so the first state of OK and ">" has to be set by hand.
    ToStrChange();
}

void TReplaceWithDlg::ToStrChange() {
    // A replacement of blanks alone counts as none, but the text itself is not trimmed: " the"
    // enables OK and is returned with its blank.
    OkBtn->setEnabled(!ToStr->text().trimmed().isEmpty());
    AddBtn->setEnabled(!Suggested->selectedItems().isEmpty());
}

void TReplaceWithDlg::AddBtnClick() {
    const QList<QListWidgetItem*> items = Suggested->selectedItems();
    if (!items.isEmpty()) ToStr->setText(items[0]->text());
}

// --- Filter panel ---------------------------------------------------------------------------------

TFilterUnknownDlg::TFilterUnknownDlg(QWidget* parent) : QDialog(parent, Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("FilterUnknownDlg"));
    MinScore = new QSpinBox(this);
    MinScore->setObjectName(QStringLiteral("MinScore"));
    MinScore->setRange(60, 95);
    // The value is set before the signal is connected, and changed is still unset at this point,
    // so building the panel triggers no refill of the table.
    MinScore->setValue(kDefaultMinScore);
    AnyCase = new QRadioButton(QStringLiteral("Any case"), this);
    AnyCase->setObjectName(QStringLiteral("AnyCase"));
    AnyCase->setChecked(true);
    LowerCases = new QRadioButton(QStringLiteral("lowercases"), this);
    LowerCases->setObjectName(QStringLiteral("LowerCases"));
    UpperCases = new QRadioButton(QStringLiteral("Upper && mixed cases"), this);
    UpperCases->setObjectName(QStringLiteral("UpperCases"));
    SpeedButton1 = new QToolButton(this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setText(QStringLiteral("x"));
    SpeedButton1->setAutoRaise(true);
    auto* row = new QHBoxLayout(this);
    row->addWidget(new QLabel(QStringLiteral("Minimum score:"), this));
    row->addWidget(MinScore);
    row->addWidget(new QLabel(QStringLiteral("Display:"), this));
    row->addWidget(AnyCase);
    row->addWidget(LowerCases);
    row->addWidget(UpperCases);
    row->addWidget(SpeedButton1);
    connect(MinScore, &QSpinBox::valueChanged, this, &TFilterUnknownDlg::MinScoreClick);
    // Switching from one button to another raises toggled twice, once for the button going off and
    // once for the one going on. Only the second is passed on, so the table is filled once for
    // each switch.
    for (QRadioButton* b : {AnyCase, LowerCases, UpperCases})
        connect(b, &QRadioButton::toggled, this, [this](bool on) {
            if (on) MinScoreClick();
        });
    connect(SpeedButton1, &QToolButton::clicked, this, &QDialog::reject);
}

void TFilterUnknownDlg::MinScoreClick() {
    // Both settings are reported together whichever one moved, so the receiver does not have to
    // remember the other. With neither of the last two buttons checked the answer is Any.
    const TCases cases = LowerCases->isChecked()   ? TCases::Lower
                         : UpperCases->isChecked() ? TCases::UpperMixed
                                                   : TCases::Any;
    if (changed) changed(MinScore->value(), cases);
}

// --- The correction window ---------------------------------------------------------------------

TUnknownWordsDlg::TUnknownWordsDlg(TMain& main) : QDialog(&main), main_(main) {
    setObjectName(QStringLiteral("UnknownWordsDlg"));
    caption_ = kCaption;
    setWindowTitle(caption_);
    // The order matters: the layouts and connections use the widget pointers set by createWidgets,
    // and FillTable needs the grid, the tabs and the buttons. With no rows found yet it leaves one
    // blank row and a title of "0 Items".
    createWidgets();

    layOutWidgets();

    connectSignals();
    FillTable();
}

void TUnknownWordsDlg::createWidgets() {
    auto named = [](auto* w, const char* name) {
        w->setObjectName(QString::fromLatin1(name));
        return w;
    };
    auto button = [&](const char* name, const QString& text) {
        auto* b = named(new QPushButton(text, this), name);
        // Without this, Enter pressed elsewhere in the dialog could press one of these buttons.
        b->setAutoDefault(false);
        return b;
    };
    auto toolButton = [&](const char* name, const QString& text, const QString& hint) {
        auto* b = named(new QToolButton(this), name);
        b->setText(text);
        b->setToolTip(hint);
        return b;
    };
    Label4 = new QLabel(QStringLiteral("Dictionary:"), this);
    Label3 = named(new QLabel(this), "Label3");
    Label3->setTextFormat(Qt::RichText);
    Label1 = new QLabel(QStringLiteral("Search in:"), this);
    MemoList = CheckLists::checkList(QStringLiteral("MemoList"), this);
    MemoList->setMaximumHeight(70);
    RunBtn = button("RunBtn", QStringLiteral("Search"));
    RunBtn->setToolTip(QStringLiteral("Search coded segments"));
    WGridNo = named(new QTabBar(this), "WGridNo");
    WGridNo->addTab(QStringLiteral("Best suggestions"));
    WGridNo->addTab(QStringLiteral("Remaining"));
    FilterBtn = toolButton("FilterBtn", QStringLiteral("Filter"), QStringLiteral("Filter rows"));
    FilterBtn->setCheckable(true);
    CopyTableBtn = toolButton("CopyTableBtn", QStringLiteral("Copy"), QStringLiteral("Copy table"));
    SaveTableBtn = toolButton("SaveTableBtn", QStringLiteral("Save"), QStringLiteral("Save the table to disk"));
    // The column order is relied on throughout: wordAt reads the word from column 0, the
    // replacement is taken from column 1, the frequency from column 2, and the score in column 3
    // gets the red mark.
    WGrid = named(new QTableWidget(0, 4, this), "WGrid");
    WGrid->setHorizontalHeaderLabels({QStringLiteral("WORD"), QStringLiteral("REPLACEMENT"), QStringLiteral("FREQ."),
                                      QStringLiteral("SCORE")});
    for (int c = 0; c < 4; ++c) WGrid->setColumnWidth(c, c < 2 ? 120 : 64);
    WGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    WGrid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    WGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    WGrid->verticalHeader()->hide();
    WGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    IgnoreBtn = button("IgnoreBtn", QStringLiteral("Ignore "));
    ToSpellBtn = button("ToSpellBtn", QStringLiteral("Add to dictionary"));
    ReplaceBtn = button("ReplaceBtn", QStringLiteral("Replace in text "));
    EditReplaceBtn = button("EditReplaceBtn", QStringLiteral(" Edit/Replace "));
    RemoveActionBtn = button("RemoveActionBtn", QStringLiteral("Remove action"));
    Label2 = new QLabel(QStringLiteral("Actions to be performed:"), this);
    ActionList = named(new QListWidget(this), "ActionList");
    ActionList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ApplyChangesBtn = button("ApplyChangesBtn", QStringLiteral("&Perform Actions"));
    // The timer is only prepared here. FindUnknownWords starts it before the screening and stops
    // it afterwards.
    Timer1 = new QTimer(this);
    Timer1->setInterval(500);
    FilterPanel = new TFilterUnknownDlg(this);

    PopupMenu = named(new QMenu(this), "PopupMenu");
    // Adds one menu entry with its slot. An action with a key is also added to WGrid, because a
    // shortcut limited to a widget and its children works only for widgets that own the action;
    // the keys then act while the table has the focus and the menu is closed.
    auto item = [&](const char* name, const QString& text, const QKeySequence& key, auto slot) {
        QAction* a = PopupMenu->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        if (!key.isEmpty()) {
            a->setShortcut(key);
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            WGrid->addAction(a);
        }
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    item("Replaceintext1", QStringLiteral("Replace in text"), QKeySequence(Qt::CTRL | Qt::Key_R),
         [this] { ReplaceBtnClick(false); });
    item("EditReplace1", QStringLiteral("Edit/Replace..."), QKeySequence(Qt::CTRL | Qt::Key_E),
         [this] { ReplaceBtnClick(true); });
    item("Ignore1", QStringLiteral("Ignore"), QKeySequence(Qt::CTRL | Qt::Key_Delete), [this] { RemoveBtnClick(); });
    item("Addtodictionary1", QStringLiteral("Add to dictionary"), QKeySequence(Qt::CTRL | Qt::Key_A),
         [this] { ToSpellBtnClick(); });
    PopupMenu->addSeparator();
    item("Filterrows1", QStringLiteral("Filter rows..."), QKeySequence(), [this] {
        // setChecked does not raise clicked, so the handler is called directly. The button must be
        // checked first, because FilterBtnClick reads an unchecked button as a request to hide the
        // panel.
        FilterBtn->setChecked(true);
        FilterBtnClick();
    });
    item("Find1", QStringLiteral("Find in table..."), QKeySequence(Qt::CTRL | Qt::Key_F), [this] { Find1Click(); });
    item("Retrieve1", QStringLiteral("Retrieve Sentences"), QKeySequence(Qt::CTRL | Qt::Key_S),
         [this] { Retrieve1Click(); });
    PopupMenu->addSeparator();
    QMenu* copy = PopupMenu->addMenu(QStringLiteral("Copy table"));
    connect(copy->addAction(QStringLiteral("as HTML")), &QAction::triggered, this, &TUnknownWordsDlg::asHTML1Click);
    connect(copy->addAction(QStringLiteral("as Text")), &QAction::triggered, this, &TUnknownWordsDlg::asText1Click);
    connect(PopupMenu->addAction(QStringLiteral("Save to disk...")), &QAction::triggered, this,
            &TUnknownWordsDlg::SaveTableBtnClick);
    auto* copyMenu = new QMenu(CopyTableBtn);
    connect(copyMenu->addAction(QStringLiteral("Copy table as HTML")), &QAction::triggered, this,
            &TUnknownWordsDlg::asHTML1Click);
    connect(copyMenu->addAction(QStringLiteral("Copy table as text")), &QAction::triggered, this,
            &TUnknownWordsDlg::asText1Click);
    CopyTableBtn->setMenu(copyMenu);
    CopyTableBtn->setPopupMode(QToolButton::InstantPopup);
}

void TUnknownWordsDlg::layOutWidgets() {
    auto* top = new QGridLayout;
    top->addWidget(Label4, 0, 0);
    top->addWidget(Label3, 0, 1, 1, 2);
    top->addWidget(Label1, 1, 0);
    top->addWidget(MemoList, 1, 1);
    top->addWidget(RunBtn, 1, 2);
    auto* tabs = new QHBoxLayout;
    tabs->addWidget(WGridNo);
    tabs->addStretch();
    tabs->addWidget(FilterBtn);
    tabs->addWidget(CopyTableBtn);
    tabs->addWidget(SaveTableBtn);
    auto* actions = new QVBoxLayout;
    for (QPushButton* b : {IgnoreBtn, ToSpellBtn, ReplaceBtn, EditReplaceBtn}) actions->addWidget(b);
    actions->addWidget(Label2);
    actions->addWidget(ActionList);
    actions->addWidget(RemoveActionBtn);
    actions->addWidget(ApplyChangesBtn);
    auto* middle = new QHBoxLayout;
    auto* gridBox = new QVBoxLayout;
    gridBox->addLayout(tabs);
    gridBox->addWidget(WGrid);
    middle->addLayout(gridBox, 3);
    middle->addLayout(actions, 2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(middle);
}

void TUnknownWordsDlg::connectSignals() {
    connect(Label3, &QLabel::linkActivated, this, &TUnknownWordsDlg::Label3Click);
    connect(MemoList, &QListWidget::itemChanged, this, &TUnknownWordsDlg::CheckButtons);
    connect(RunBtn, &QPushButton::clicked, this, &TUnknownWordsDlg::FindUnknownWords);
    connect(WGridNo, &QTabBar::currentChanged, this, &TUnknownWordsDlg::FillTable);
    connect(FilterBtn, &QToolButton::clicked, this, &TUnknownWordsDlg::FilterBtnClick);
    connect(SaveTableBtn, &QToolButton::clicked, this, &TUnknownWordsDlg::SaveTableBtnClick);
    connect(WGrid, &QTableWidget::itemSelectionChanged, this, &TUnknownWordsDlg::CheckButtons);
    connect(WGrid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu->popup(WGrid->viewport()->mapToGlobal(at)); });
    connect(WGrid->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        // Sorted as text without regard to case, numbers included.
        WGrid->sortItems(column);
    });
    connect(IgnoreBtn, &QPushButton::clicked, this, &TUnknownWordsDlg::RemoveBtnClick);
    connect(ToSpellBtn, &QPushButton::clicked, this, &TUnknownWordsDlg::ToSpellBtnClick);
    connect(ReplaceBtn, &QPushButton::clicked, this, [this] { ReplaceBtnClick(false); });
    connect(EditReplaceBtn, &QPushButton::clicked, this, [this] { ReplaceBtnClick(true); });
    connect(RemoveActionBtn, &QPushButton::clicked, this, &TUnknownWordsDlg::RemoveActionBtnClick);
    connect(ActionList, &QListWidget::itemSelectionChanged, this, &TUnknownWordsDlg::CheckButtons);
    connect(ApplyChangesBtn, &QPushButton::clicked, this, &TUnknownWordsDlg::ApplyChangesBtnClick);
    // Shows how far the speller has come during Screen, which is given no progress callback as the
    // reading step is.
    connect(Timer1, &QTimer::timeout, this, [] {
        if (KMisc::ASpeller)
            KMisc::SetGaugeDlg(QStringLiteral("Automatic spelling correction"), KMisc::ASpeller->Progress(), false);
    });
    // The filter is kept in table_ and not in the panel, so each later FillTable, such as one
    // after a change of tab, uses the same values.
    FilterPanel->changed = [this](int minScore, TCases cases) {
        table_.minScore = minScore;
        table_.casesToShow = cases;
        FillTable();
    };
    // However the panel is closed, the button must come up again; otherwise the next click would
    // only uncheck it.
    connect(FilterPanel, &QDialog::finished, this, [this] { FilterBtn->setChecked(false); });
}

int TUnknownWordsDlg::execChild(QDialog* dialog) {
    // Child dialogs of this window are run through here, so setting execDialog is enough to answer
    // all of them without showing one.
    return execDialog ? execDialog(dialog) : dialog->exec();
}

TTab TUnknownWordsDlg::tab() const {
    // Any index other than 1 counts as the first tab, including the -1 Qt gives for no tab.
    return WGridNo->currentIndex() == 1 ? TTab::Remaining : TTab::Best;
}

void TUnknownWordsDlg::showEvent(QShowEvent* event) {
    setPalette(main_.palette());
    // The variable list is rebuilt only on request, so ticks made by the user survive closing and
    // showing the window again. Without an active case table the list ends up empty, and
    // CheckButtons then turns Search off.
    if (Reinitialise) {
        QStringList docs;
        if (TAdsTable* t = CaseHost().Table1(); t && t->Active()) {
            for (const QString& name : MainUnit::DocumentVariables(*t))
                if (MainUnit::KindOfDocVar(*t, name) == MainUnit::DocVarKind::Document) docs << name;
        }
        // Adding and ticking items would raise itemChanged, and with it CheckButtons, again and
        // again. The signals stay blocked until this branch ends, and one call below catches up.
        const QSignalBlocker block(MemoList);
        MemoList->clear();
        for (const QString& name : docs) {
            auto* it = new QListWidgetItem(name, MemoList);
            it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
            // With no variables remembered all are ticked. Otherwise the names are compared
            // without regard to case: a remembered "NOTES" ticks "Notes" and leaves "Memo"
            // unticked.
            const bool tick = SpellDocVar.isEmpty() ||
                              std::any_of(SpellDocVar.begin(), SpellDocVar.end(),
                                          [&](const QString& v) { return v.compare(name, Qt::CaseInsensitive) == 0; });
            it->setCheckState(tick ? Qt::Checked : Qt::Unchecked);
        }
        Reinitialise = false;
        WGrid->clearSelection();
    }
    CheckButtons();
    ShowDictName();
    QDialog::showEvent(event);
}

void TUnknownWordsDlg::done(int result) {
    // Leaving by any result drops the actions not yet performed. The grid goes back to a single
    // blank row, while the rows in table_ are kept.
    table_.actions.clear();
    refreshActions();
    WGrid->setRowCount(1);
    for (int c = 0; c < 4; ++c) WGrid->setItem(0, c, new QTableWidgetItem);
    FilterPanel->hide();
    QDialog::done(result);
}

void TUnknownWordsDlg::ShowDictName() {
    const KMisc::TSpellerChoice choice = main_.spellConfigDlg()->Choice();
    QStringList names;
    for (qsizetype i = 0; i < choice.names.size(); ++i)
        if (choice.ticked.value(i)) names << choice.names[i];
    // The label is rich text, so a "&" or "<" in a dictionary name has to be escaped or it would
    // be read as markup.
    Label3->setText(QStringLiteral("<a href=\"settings\">") + names.join(QStringLiteral(", ")).toHtmlEscaped() +
                    QStringLiteral("</a>"));
}

void TUnknownWordsDlg::Label3Click() {
    TSpellConfigDlg* settings = main_.spellConfigDlg();
    // The speller gets new options only after OK and only when the dictionaries did change. The
    // label is refreshed in either case.
    if (execChild(settings) == QDialog::Accepted && KMisc::DictionariesChanged) {
        KMisc::SetHvDictionaryOptions(KMisc::ASpeller, KMisc::SpellerLoaded, settings->Choice());
        if (KMisc::ASpeller) KMisc::ASpeller->SetPhonetic(true);
    }
    ShowDictName();
}

void TUnknownWordsDlg::CheckButtons() {
    const QList<int> rows = chosenRows(false);
    // The grid keeps one blank row when it has nothing to show, and that row can be selected. So a
    // selection is not enough: the current row, or the first chosen one when there is no current
    // row, must also hold a word.
    const bool row = !rows.isEmpty() && !wordAt(WGrid->currentRow() >= 0 ? WGrid->currentRow() : rows[0]).isEmpty();
    for (QPushButton* b : {ReplaceBtn, EditReplaceBtn, ToSpellBtn, IgnoreBtn}) b->setEnabled(row);
    ApplyChangesBtn->setEnabled(ActionList->count() > 0);
    RunBtn->setEnabled(!CheckLists::checkedItems(MemoList).isEmpty());
    RemoveActionBtn->setEnabled(!ActionList->selectedItems().isEmpty());
}

void TUnknownWordsDlg::ClearData() {
    table_.Clear();
}

QString TUnknownWordsDlg::wordAt(int row) const {
    // Takes any row number. A row outside the grid, such as the -1 of no current row, and a cell
    // without an item both give an empty word, which callers treat as no row.
    const QTableWidgetItem* it = row >= 0 && row < WGrid->rowCount() ? WGrid->item(row, 0) : nullptr;
    return it ? it->text() : QString();
}

QList<int> TUnknownWordsDlg::chosenRows(bool withCurrent) const {
    QList<int> rows;
    for (const QModelIndex& i : WGrid->selectionModel()->selectedRows()) rows << i.row();
    if (withCurrent && WGrid->currentRow() >= 0 && !rows.contains(WGrid->currentRow())) rows << WGrid->currentRow();
    // The numbers are returned in ascending order and without blank rows. removeGridRows depends
    // on that order, and the callers can use each word without testing it again.
    std::sort(rows.begin(), rows.end());
    rows.removeIf([this](int r) { return wordAt(r).isEmpty(); });
    return rows;
}

void TUnknownWordsDlg::removeGridRows(const QList<int>& rows) {
    // Rows go from the highest number down so that the remaining numbers stay right. For rows 2
    // and 5, removing 2 first would turn the old row 5 into row 4 and the wrong one would go.
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) WGrid->removeRow(*it);
    // As in FillTable, the grid is not left without rows; the blank row holds an item in each
    // column.
    if (WGrid->rowCount() == 0) {
        WGrid->setRowCount(1);
        for (int c = 0; c < 4; ++c) WGrid->setItem(0, c, new QTableWidgetItem);
    }
    WGrid->clearSelection();
}

void TUnknownWordsDlg::refreshActions() {
    // The list is rebuilt whole, so line n of ActionList is entry n of table_.actions.
    // RemoveActionBtnClick passes its row numbers on because of this; sorting this list would
    // break it.
    ActionList->clear();
    ActionList->addItems(table_.actions);
}

void TUnknownWordsDlg::FillTable() {
    // Refilling would otherwise raise selection signals while the rows are half written.
    // CheckButtons is called once at the end instead.
    const QSignalBlocker block(WGrid);
    WGrid->setSortingEnabled(false);
    const std::vector<int> shown = table_.Shown(tab());
    WGrid->clearContents();
    // At least one row is made, and row 0 gets blank items first, so an empty result shows one
    // blank line. When there are rows, the loop below replaces these items.
    WGrid->setRowCount(std::max<int>(1, int(shown.size())));
    for (int c = 0; c < 4; ++c) WGrid->setItem(0, c, new QTableWidgetItem);
    int r = 0;
    // Shown gives indexes into table_.rows, not grid rows; r counts the grid rows. With indexes 4
    // and 9, rows 0 and 1 are written.
    for (int i : shown) {
        const TUnknownRow& row = table_.rows[size_t(i)];
        const QStringList cells = {row.word, row.replacement, QString::number(row.freq), QString::number(row.score)};
        for (int c = 0; c < 4; ++c) {
            auto* it = new QTableWidgetItem(cells[c]);
            if (c >= 2) it->setTextAlignment(Qt::AlignCenter);
            WGrid->setItem(r, c, it);
        }
        if (row.score < kRedScoreBelow) WGrid->item(r, 3)->setForeground(QColor(255, 0, 0));
        // Marks a suggested replacement that the dictionary does not know either. One with a blank
        // in it is several words and cannot be looked up as one, so it is left unmarked, as are
        // all when no speller is loaded.
        if (!row.replacement.isEmpty() && !row.replacement.contains(u' ') && KMisc::ASpeller &&
            !KMisc::ASpeller->WordExists(row.replacement))
            WGrid->item(r, 1)->setForeground(QColor(255, 0, 0));
        ++r;
    }
    // The title counts the words found and not the grid rows, so an empty table reads "0 Items"
    // despite its blank row.
    setWindowTitle(caption_ + QStringLiteral(" - ") + QString::number(shown.size()) + QStringLiteral(" Items"));
    CheckButtons();
}

void TUnknownWordsDlg::FindUnknownWords() {
    TAdsTable* t = CaseHost().Table1();
    if (!t || !t->Active() || !KMisc::ASpeller) return;
    // The variables searched are remembered here. ApplyChangesBtnClick replaces in these and not
    // in the current ticks, so ticking others after a search does not widen the replacement.
    SpellDocVar = CheckLists::checkedItems(MemoList);
    table_.rows.clear();
    table_.unknown.clear();
    // Queued actions survive a new search; their words are handed to Screen along with the new
    // list.
    QStringList pending;
    for (const QString& action : table_.actions) pending << PendingWordOf(action);
    table_.autocorrect = LoadAutocorrect(autocorrectPath());
    TCasesPane& cases = main_.casesPane();
    // Edits still held by the cases pane are saved before the table is read. The pane stays in
    // batch mode until the search is over, also when it fails.
    cases.SaveModifications();
    cases.batchMode = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    FastStringList words;
    try {
        QHash<QString, qint64> counts;
        CountProjectWords(*t, SpellDocVar, counts, [](double percent) {
            KMisc::SetGaugeDlg(QStringLiteral("Reading data"), percent, false);
            // The reading runs on the interface thread, so events are handled here to let the
            // gauge repaint.
            QApplication::processEvents();
        });
        KMisc::SetGaugeDlg(QStringLiteral("Processing candidate words"), 0, false);
        BuildWordList(counts, *KMisc::ASpeller, words);
        // The three steps depend on each other: the counts feed BuildWordList, and its list feeds
        // Screen. The timer covers only the last one.
        Timer1->start();
        KMisc::SetGaugeDlg(QStringLiteral("Spelling correction"), 0, false);
        table_.Screen(*KMisc::ASpeller, words, pending);
        Timer1->stop();
    } catch (const std::exception& e) {
        // The timer must stop on this path too, or it would go on showing the gauge after the
        // search. The code below the block then runs as after a success, so gauge, batch mode and
        // cursor are put back in either case.
        Timer1->stop();
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    KMisc::SetGaugeDlg(QString(), 0, false);
    cases.batchMode = false;
    QApplication::restoreOverrideCursor();
    const int prior = table_.PriorCorrections(words);
    // The tests run from left to right, so the question appears only when there is something to
    // apply and it has not been applied before. The flag is set on Yes alone; after a No the next
    // search asks again.
    if (prior > 0 && !PriorCorrectionsApplied &&
        KMisc::Confirmer(QString::number(prior) +
                         QStringLiteral(" prior spelling corrections have been found and may be applied again. Do "
                                        "you want to apply them?"))) {
        PriorCorrectionsApplied = true;
        table_.ApplyPriorCorrections();
        refreshActions();
    }
    FillTable();
}

void TUnknownWordsDlg::RemoveBtnClick() {
    const QList<int> rows = chosenRows(true);
    QStringList words;
    for (int r : rows) words << wordAt(r);
    table_.Ignore(words, tab());
    refreshActions();
    removeGridRows(chosenRows(false));
    CheckButtons();
}

void TUnknownWordsDlg::ToSpellBtnClick() {
    const QList<int> rows = chosenRows(false);
    // The words are read before any row goes, because table_ is addressed by word and row numbers
    // shift on removal. The words are only queued here; they reach the custom dictionary when the
    // actions are performed.
    QStringList words;
    for (int r : rows) words << wordAt(r);
    table_.AddToDictionary(words);
    refreshActions();
    removeGridRows(rows);
    CheckButtons();
}

void TUnknownWordsDlg::ReplaceBtnClick(bool editMode) {
    // Queues a replacement for each chosen row. A row that has a replacement is queued as it
    // stands, unless editMode is set; a row without one, or any row in editMode, is put to the
    // user first. For "teh" with an empty second column the dialog opens, and typing "the" queues
    // "teh" to "the".
    const QList<int> rows = chosenRows(false);
    if (rows.isEmpty()) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    TReplaceWithDlg dlg(this);
    auto suggestions = [](const QString& word) {
        return KMisc::ASpeller ? lines(KMisc::ASpeller->Suggestions(word, 0.6)) : QStringList();
    };
    QStringList previous;
    for (int r : rows) {
        const QString word = wordAt(r);
        QString replacement = WGrid->item(r, 1) ? WGrid->item(r, 1)->text() : QString();
        bool confirmed = true;
        // One dialog serves all rows, so both texts and the suggestions are set anew for each
        // word. ToStrChange is called by hand because setText raises no signal when the text stays
        // the same.
        if (replacement.isEmpty() || editMode) {
            dlg.FromStr->setText(word);
            dlg.ToStr->setText(replacement);
            dlg.Suggested->clear();
            dlg.Suggested->addItems(suggestions(word));
            dlg.ToStrChange();
            // Override cursors are stacked, so each one set needs its own restore. The wait cursor
            // is lifted while the user answers and put back for the next row.
            QApplication::restoreOverrideCursor();
            const int result = execChild(&dlg);
            QApplication::setOverrideCursor(Qt::WaitCursor);
            const QString typed = dlg.ToStr->text();
            if (result == QDialog::Accepted && !typed.trimmed().isEmpty()) {
                // The replacement just overruled is not a dictionary word itself, so it may be an
                // error that also stands in the documents. It is noted and raised after the loop.
                if (!replacement.isEmpty() && !(KMisc::ASpeller && KMisc::ASpeller->WordExists(replacement)))
                    previous << replacement;
                // The frequency comes from table_ when the word has a row there, otherwise from
                // the grid; without a cell it is 0.
                const int at = table_.SupListNo(word);
                const qint64 freq = at >= 0 ? table_.rows[size_t(at)].freq
                                            : (WGrid->item(r, 2) ? WGrid->item(r, 2)->text().toLongLong() : 0);
                // The new replacement is stored for the word before Replace queues the action
                // below.
                table_.SetReplacement(word, typed, freq);
                replacement = typed;
                if (WGrid->item(r, 1)) WGrid->item(r, 1)->setText(typed);
            } else {
                confirmed = false;
            }
        }
        if (confirmed && !replacement.isEmpty()) table_.Replace(word, replacement);
    }
    removeGridRows(rows);
    for (const QString& old : previous) {
        // A replacement that some row still suggests is not raised; only one that no row uses any
        // longer is offered for correction.
        const bool stillUsed = std::any_of(table_.rows.begin(), table_.rows.end(),
                                           [&](const TUnknownRow& row) { return row.replacement == old; });
        if (stillUsed) continue;
        dlg.FromStr->setText(old);
        dlg.Suggested->clear();
        dlg.Suggested->addItems(suggestions(old));
        dlg.ToStrChange();
        QApplication::restoreOverrideCursor();
        const int result = execChild(&dlg);
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // An overruled replacement was not necessarily found as an unknown word, so its action
        // goes straight into the queue without a table row.
        if (result == QDialog::Accepted && !dlg.ToStr->text().trimmed().isEmpty())
            table_.actions.append(ReplaceAction(old, dlg.ToStr->text()));
    }
    QApplication::restoreOverrideCursor();
    refreshActions();
    CheckButtons();
}

void TUnknownWordsDlg::RemoveActionBtnClick() {
    QList<int> selected;
    for (const QModelIndex& i : ActionList->selectionModel()->selectedRows()) selected << i.row();
    // The row numbers are positions in table_.actions. The grid is then filled from table_ again,
    // because removing an action can alter what it has to show.
    table_.RemoveActions(selected);
    refreshActions();
    FillTable();
}

void TUnknownWordsDlg::ApplyChangesBtnClick() {
    // The corrections are read from disk again before the actions are taken, so that the save
    // below starts from the file as it is now and not from the copy loaded by the last search.
    table_.autocorrect = LoadAutocorrect(autocorrectPath());
    // The right to modify documents is asked for only when a replacement is queued; other actions
    // can be performed without it. A refusal returns before TakeActions, so the queue stays as it
    // was.
    const bool replacing = std::any_of(table_.actions.begin(), table_.actions.end(), IsReplaceAction);
    if (replacing && !CheckLists::UserHasRight(4)) {
        KMisc::hvShowMessage(QStringLiteral("You are not allowed to modify documents."));
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Dictionary words go to the speller through the callback, while replacements come back as
    // pairs, to be made in one pass over all cases below.
    const QList<QPair<QString, QString>> replacements = table_.TakeActions([](const QString& word) {
        if (KMisc::ASpeller) KMisc::ASpeller->AddToCustomDictionary(word);
    });
    refreshActions();
    QString failure;
    TReplaceResult result;
    TAdsTable* t = CaseHost().Table1();
    if (!replacements.isEmpty() && t && t->Active()) {
        TCasesPane& cases = main_.casesPane();
        cases.SaveModifications();
        cases.batchMode = true;
        // A stop left over from an earlier run would end this one at its first progress report.
        // While it runs, the callback returns false as soon as a stop is asked for.
        KMisc::StopRequested = false;
        try {
            result = ReplaceWordsAllCases(*t, CaseHost().ImageTable(), SpellDocVar, replacements, [](double percent) {
                KMisc::SetGaugeDlg(QStringLiteral("Applying "), percent, true);
                return !KMisc::StopRequested;
            });
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        }
        cases.batchMode = false;
        KMisc::SetGaugeDlg(QString(), 0, false);
        // The records may have changed beneath the pane, so it reads its current one again. This
        // comes after batch mode is off.
        cases.ReadRecord(false, true, true);
        // The project counts as modified only when at least one document changed, so a run without
        // matches leaves the save command alone.
        if (result.documentsChanged > 0) {
            KMisc::ProjectModified = true;
            main_.enableSaveCommand();
        }
    }
    if (!autocorrectPath().isEmpty() && !SaveAutocorrect(autocorrectPath(), table_.autocorrect))
        KMisc::hvShowMessage(QStringLiteral("Unable to write ") + autocorrectPath());
    QApplication::restoreOverrideCursor();
    // One message at most is shown, with failure first, then a stop, then the count. When nothing
    // was replaced and nothing went wrong, no message appears. The wait cursor is gone before any
    // of them opens.
    if (!failure.isEmpty())
        KMisc::hvShowMessage(QStringLiteral("Nothing was changed: ") + failure);
    else if (result.stopped)
        KMisc::hvShowMessage(QStringLiteral("Aborted!"));
    else if (result.replacements > 0)
        KMisc::hvShowMessage(QString::number(result.replacements) + QStringLiteral(" replacements!"));
    CheckButtons();
}

void TUnknownWordsDlg::FilterBtnClick() {
    // A checkable button has already changed its state when clicked arrives: unchecked here means
    // that this click was meant to close the panel.
    if (!FilterBtn->isChecked()) {
        FilterPanel->hide();
        return;
    }
    const QPoint at = mapToGlobal(QPoint(FilterBtn->x(), WGrid->y()));
    FilterPanel->move(at);
    // The minimum score can be set only on the first tab, as it has no use for the remaining
    // words.
    FilterPanel->MinScore->setEnabled(tab() == TTab::Best);
    execChild(FilterPanel);
    // This does not rely on the panel's finished signal, which need not come when execDialog
    // answers in its place.
    FilterBtn->setChecked(false);
}

void TUnknownWordsDlg::Find1Click() {
    QString text;
    bool matchCase = false, wholeWord = false;
    // askFindText, when set, supplies the text and both options. The plain input box asks for the
    // text alone, so case is then ignored and parts of words match.
    if (askFindText) {
        if (!askFindText(text, matchCase, wholeWord)) return;
    } else {
        bool ok = false;
        text = QInputDialog::getText(this, QStringLiteral("Find"), QStringLiteral("Find what:"), QLineEdit::Normal,
                                     QString(), &ok);
        if (!ok) return;
    }
    if (text.isEmpty()) return;
    const int found = FindInTable(
        WGrid->rowCount(), WGrid->currentRow(),
        [this](int r) {
            // Each row is searched by its word and its replacement; frequency and score are not
            // looked at.
            return QStringList{wordAt(r), WGrid->item(r, 1) ? WGrid->item(r, 1)->text() : QString()};
        },
        text, matchCase, wholeWord);
    if (found < 0) {
        KMisc::hvShowMessage(QStringLiteral("Not found!"));
        return;
    }
    // The old selection is cleared first because the grid allows several rows to be selected. The
    // row found becomes the current one, which is what the next search is given to work from.
    WGrid->clearSelection();
    WGrid->setCurrentCell(found, 0);
    WGrid->selectRow(found);
}

void TUnknownWordsDlg::Retrieve1Click() {
    const QString word = wordAt(WGrid->currentRow());
    if (word.isEmpty()) return;
    TSearchDlg& search = main_.searchDlg();
    search.CaseSensitive->setChecked(false);
    search.WholeWord->setChecked(true);
    const QStringList vars = CheckLists::checkedItems(MemoList);
    // The ticked variables are passed as one bracketed list, so "Notes" and "Memo" give
    // "[Notes;Memo]".
    search.SearchForText(word, 2, u'[' + vars.join(u';') + u']');
}

void TUnknownWordsDlg::asHTML1Click() {
    auto* data = new QMimeData;
    const GridIOUnit::TExportGrid grid = GridIOUnit::SnapshotOf(WGrid);
    // The table is offered in two formats from one snapshot, so a program that cannot paste HTML
    // still gets the text. The clipboard takes ownership of data, which must not be deleted here.
    data->setHtml(GridIOUnit::PrintHtml(grid, QString()));
    data->setText(GridIOUnit::ClipboardText(grid, true));
    QApplication::clipboard()->setMimeData(data);
}

void TUnknownWordsDlg::asText1Click() {
    GridIOUnit::ToClipboard(WGrid, true);
}

void TUnknownWordsDlg::SaveTableBtnClick() {
    // The window title serves as the table's title, so the number of items shown goes with it.
    main_.SaveTableToDisk(true, windowTitle(), WGrid, false, true);
}
