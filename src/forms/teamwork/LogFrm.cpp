/*
 * Shows the command log in a grid and turns the user's actions into calls on log_, undo_ and the
 * callbacks in setup_. Entries are read in parts: FillGrid shows the first, and fillMore runs from
 * a zero timer until the end is reached. The filter yields a list of entry numbers, which
 * TLogGridModel maps to rows and looks up in log_ when a cell is drawn. Replacing that list resets
 * the model and drops the selection, so the entry is noted before the reset and restored by
 * selectEntry. rowChanged then brings the memo and the Undo and Repeat buttons into line.
 */
#include "forms/teamwork/LogFrm.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QSignalBlocker>
#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

#include "core/DataM.h"
#include "mainwindow/MainRights.h"
#include "teamwork/LogCodes.h"

using teamwork::LogEntry;
using teamwork::TCommandLog;

namespace {

// A long log is shown before it is read to its end: its first rows at once, the rest in parts
// between the user's events (the engine reads some 50 rows a millisecond).
constexpr int kFirstRows = 5000;
constexpr int kMoreRows = 5000;

// The order matters beyond the grid: headerData takes its titles by these numbers, data() centres
// the columns up to ColCommand, and the width and search loops stop before ColSession. A new
// column has to respect these three boundaries.
enum Column { ColDate, ColUser, ColCategory, ColCommand, ColOptions, ColMemo, ColSession, ColCode, ColumnCount };

// The option text as one line of plain text.
QString PlainOptions(const QString& text) {
    QString s = text;
    s.remove(QStringLiteral("<B>")).remove(QStringLiteral("</B>"));
    // The pair goes first so that it becomes one space: "a\r\nb" gives "a b". With the single
    // characters replaced first, it would give two.
    s.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(u'\n', u' ').replace(u'\r', u' ');
    return s;
}

}  // namespace

// The grid's rows: the entries the filter lets through, in log order.
class TLogGridModel : public QAbstractTableModel {
public:
    explicit TLogGridModel(const TCommandLog& log) : log_(log) {}

    // beginResetModel runs before rows_ changes, so a listener to modelAboutToBeReset still sees
    // the old rows; the window uses that moment to save an edited memo. The reset clears the
    // view's current index, so callers select an entry again afterwards.
    void setRows(std::vector<int> rows) {
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
    }
    const std::vector<int>& rows() const { return rows_; }
    // Gives -1 for a row outside the list, including the row -1 of an invalid index, so callers
    // can pass an index's row without checking it first.
    int entryAt(int row) const { return row >= 0 && row < int(rows_.size()) ? rows_[size_t(row)] : -1; }
    int rowOf(int entry) const {
        // The binary search relies on rows_ being in ascending entry order. An entry that the
        // filter hides is not found and gives -1: with rows 2, 5, 9, entry 5 is row 1 and entry 6
        // is -1.
        const auto it = std::lower_bound(rows_.begin(), rows_.end(), entry);
        return it != rows_.end() && *it == entry ? int(it - rows_.begin()) : -1;
    }
    // Repaints the one row of the entry and keeps the selection, unlike setRows. For an entry that
    // is filtered out there is nothing to repaint.
    void entryChanged(int entry) {
        const int row = rowOf(entry);
        if (row >= 0) emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
    }
    // Whether a row begins another session than the row above it.
    bool sessionBreak(int row) const {
        // Compares rows as shown, not neighbours in the log, so the blocks also come out right
        // under a filter. With sessions 4, 4, 5 only row 2 is a break; row 0 has no row above it
        // and never is one.
        return row > 0 && row < int(rows_.size()) &&
               log_.Entry(rows_[size_t(row)]).sessionNo != log_.Entry(rows_[size_t(row) - 1]).sessionNo;
    }
    QString text(int row, int column) const {
        const int entry = entryAt(row);
        if (entry < 0) return QString();
        const LogEntry& e = log_.Entry(entry);
        switch (column) {
        case ColDate: return e.dateText();
        case ColUser: return e.user;
        case ColCategory: return e.category();
        case ColCommand: return e.command();
        case ColOptions: return PlainOptions(e.text);
        case ColMemo: return e.note;
        case ColSession: return QString::number(e.sessionNo);
        case ColCode: return e.codeAndDetails();
        default: return QString();
        }
    }

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(rows_.size()); }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : ColumnCount; }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid()) return {};
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return text(index.row(), index.column());
        // Covers date, user, category and command; the free texts after them keep the default
        // alignment. The alignment is passed as an int.
        if (role == Qt::TextAlignmentRole && index.column() <= ColCommand) return int(Qt::AlignCenter);
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        // Indexed by section, so the titles must stay in the order of Column and match it in
        // number.
        static const char* const titles[] = {"DATE", "USER", "CATEGORY", "COMMAND", "OPTIONS", "MEMO", "SESSION", "CODE"};
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < ColumnCount)
            return QString::fromLatin1(titles[section]);
        return {};
    }

private:
    const TCommandLog& log_;
    // Entry numbers, not copies, so a changed note shows as soon as the row is repainted. The
    // numbers go stale when entries are deleted or the log is read again; setRows has to follow.
    std::vector<int> rows_;
};

namespace {

// Each session forms a block: a black line two pixels wide above its first row.
class SessionDelegate : public QStyledItemDelegate {
public:
    SessionDelegate(const TLogGridModel& model, QObject* parent) : QStyledItemDelegate(parent), model_(model) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // The cell is painted first, because its background would otherwise cover the line. Each
        // cell draws only its own stretch of it.
        QStyledItemDelegate::paint(painter, option, index);
        if (model_.sessionBreak(index.row())) painter->fillRect(option.rect.x(), option.rect.y(), option.rect.width(), 2, Qt::black);
    }

private:
    const TLogGridModel& model_;
};

QToolButton* Button(QWidget* parent, const QString& name, const QString& caption, const QString& hint,
                    bool checkable = false) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(caption);
    b->setToolTip(hint);
    b->setCheckable(checkable);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return b;
}

}  // namespace

// setup_ is declared before log_ and undo_ and so is initialised before them. Both must read
// setup_, not the parameter setup, which has been moved from by then.
TLogDlg::TLogDlg(TDM& dm, codebook::Codebook& codebook, LogDlgSetup setup, QWidget* parent)
    : QDialog(parent),
      dm_(dm),
      setup_(std::move(setup)),
      log_(dm, setup_.user, setup_.rights),
      undo_(dm, codebook, setup_.rights, setup_.undoHost) {
    build();
}

// Defined here, where TLogGridModel is a complete type, as the unique_ptr to it requires. The
// option list cleared here is not a member and would otherwise keep its contents after the window
// is gone.
TLogDlg::~TLogDlg() {
    LogFrm::LogOptionList.clear();
}

void TLogDlg::build() {
    setObjectName(QStringLiteral("LogDlg"));
    setWindowTitle(QStringLiteral("Command log"));
    resize(1000, 600);
    auto* layout = new QVBoxLayout(this);

    auto* toolbar = new QWidget(this);
    toolbar->setObjectName(QStringLiteral("ToolPanel"));
    auto* tools = new QHBoxLayout(toolbar);
    tools->setContentsMargins(0, 0, 0, 0);
    FilterBtn = Button(toolbar, QStringLiteral("FilterBtn"), QStringLiteral("Filter"), QStringLiteral("Filter data"), true);
    NoteBtn = Button(toolbar, QStringLiteral("NoteBtn"), QStringLiteral("Note"), QStringLiteral("Add/Edit memo"), true);
    ClearBtn = Button(toolbar, QStringLiteral("ClearBtn"), QStringLiteral("Clear"), QStringLiteral("Clear all log entries"));
    UndoBtn = Button(toolbar, QStringLiteral("UndoBtn"), QStringLiteral("Undo"), QStringLiteral("Undo command"));
    RerunBtn = Button(toolbar, QStringLiteral("RerunBtn"), QStringLiteral("Repeat"), QStringLiteral("Run analysis"));
    PrintBtn = Button(toolbar, QStringLiteral("PrintBtn"), QStringLiteral("Print"), QStringLiteral("Print log"));
    SaveBtn = Button(toolbar, QStringLiteral("SaveBtn"), QStringLiteral("Save"), QStringLiteral("Save log to disk"));
    ReportBtn = Button(toolbar, QStringLiteral("ReportBtn"), QStringLiteral("Report"),
                       QStringLiteral("Append table to report\r\nPress SHIFT key to edit/enter description"));
    SearchBtn = Button(toolbar, QStringLiteral("SearchBtn"), QStringLiteral("Search"), QStringLiteral("Search table"), true);
    for (QToolButton* b : {FilterBtn, NoteBtn, ClearBtn, UndoBtn, RerunBtn, PrintBtn, SaveBtn, ReportBtn, SearchBtn})
        tools->addWidget(b);
    tools->addStretch();
    // A command the main window did not supply is an empty std::function; its button is hidden,
    // and the click handlers test it again before the call.
    PrintBtn->setVisible(bool(setup_.print));
    SaveBtn->setVisible(bool(setup_.save));
    ReportBtn->setVisible(bool(setup_.appendToReport));
    // Lets eventFilter see a double click on the panel, which reveals the session and code
    // columns.
    toolbar->installEventFilter(this);
    layout->addWidget(toolbar);

    FilterPanel = new QWidget(this);
    auto* filters = new QHBoxLayout(FilterPanel);
    filters->setContentsMargins(0, 0, 0, 0);
    UsersLabel = new QLabel(QStringLiteral("Users:"), FilterPanel);
    LF1 = new QComboBox(FilterPanel);
    LF1->setObjectName(QStringLiteral("LF1"));
    LF2 = new QComboBox(FilterPanel);
    LF2->setObjectName(QStringLiteral("LF2"));
    LF3 = new QComboBox(FilterPanel);
    LF3->setObjectName(QStringLiteral("LF3"));
    for (QComboBox* box : {LF1, LF2, LF3}) box->setMinimumContentsLength(14);
    filters->addWidget(UsersLabel);
    filters->addWidget(LF1);
    filters->addWidget(new QLabel(QStringLiteral("Category:"), FilterPanel));
    filters->addWidget(LF2);
    filters->addWidget(new QLabel(QStringLiteral("Labels:"), FilterPanel));
    filters->addWidget(LF3);
    filters->addStretch();
    FilterPanel->hide();
    layout->addWidget(FilterPanel);

    Splitter = new QSplitter(Qt::Vertical, this);
    // The model refers to log_, which is declared earlier in the class and is therefore destroyed
    // after it.
    model_ = std::make_unique<TLogGridModel>(log_);
    LGrid = new QTableView(Splitter);
    LGrid->setObjectName(QStringLiteral("LGrid"));
    LGrid->setModel(model_.get());
    LGrid->setItemDelegate(new SessionDelegate(*model_, LGrid));
    LGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    LGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    LGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    LGrid->setWordWrap(false);
    LGrid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    LGrid->verticalHeader()->hide();
    LGrid->horizontalHeader()->setStretchLastSection(true);
    LGrid->installEventFilter(this);
    Memo = new QTextEdit(Splitter);
    Memo->setObjectName(QStringLiteral("Memo"));
    // Notes are saved through toPlainText, so formatting pasted in would be lost anyway.
    Memo->setAcceptRichText(false);
    Memo->installEventFilter(this);
    Memo->hide();
    layout->addWidget(Splitter, 1);

    SearchFooter = new QWidget(this);
    auto* search = new QHBoxLayout(SearchFooter);
    search->setContentsMargins(0, 0, 0, 0);
    search->addWidget(new QLabel(QStringLiteral("Find:"), SearchFooter));
    SearchEdit = new QLineEdit(SearchFooter);
    SearchEdit->setObjectName(QStringLiteral("SearchEdit"));
    search->addWidget(SearchEdit, 1);
    auto* closeSearch = Button(SearchFooter, QStringLiteral("CloseSearch"), QStringLiteral("Close"), QString());
    search->addWidget(closeSearch);
    SearchFooter->hide();
    layout->addWidget(SearchFooter);

    // The selection model belongs to the model set above; calling setModel again would replace it
    // and this connection would no longer serve the grid. With no previous row, entryAt gives -1
    // and no note is saved for it.
    connect(LGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex&, const QModelIndex& previous) { rowChanged(model_->entryAt(previous.row())); });
    // Last chance to save an edited memo by its row: after the reset the current index is invalid
    // and currentEntry gives -1.
    connect(model_.get(), &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        if (Memo->isVisible() && Memo->document()->isModified()) saveNote(currentEntry());
    });
    connect(FilterBtn, &QToolButton::toggled, this, [this](bool down) {
        FilterPanel->setVisible(down);
        if (down)
            applyFilter(3);
        else
            applyFilter(0);
    });
    // On closing, the text is saved before the memo is hidden; saveNote clears the modified flag,
    // so the loss of focus that may follow does not save again. On opening, the memo takes the
    // current note, and shownNote_ records whose it is, since rowChanged leaves a hidden memo
    // alone.
    connect(NoteBtn, &QToolButton::toggled, this, [this](bool down) {
        if (!down && Memo->document()->isModified()) saveNote(currentEntry());
        Memo->setVisible(down);
        if (down) {
            const int entry = currentEntry();
            Memo->setPlainText(entry >= 0 ? log_.Entry(entry).note : QString());
            Memo->document()->setModified(false);
            shownNote_ = entry;
        }
    });
    connect(LF1, &QComboBox::currentIndexChanged, this, [this] { userChanged(); });
    connect(LF2, &QComboBox::currentIndexChanged, this, [this] { categoryChanged(); });
    connect(LF3, &QComboBox::currentIndexChanged, this, [this] {
        if (!busy_ && filled_) applyFilter(3);
    });
    connect(ClearBtn, &QToolButton::clicked, this, [this] { clearClick(); });
    connect(UndoBtn, &QToolButton::clicked, this, [this] { undoClick(); });
    connect(RerunBtn, &QToolButton::clicked, this, [this] { rerunClick(); });
    connect(PrintBtn, &QToolButton::clicked, this, [this] {
        if (setup_.print) setup_.print(QStringLiteral("Audit trail for project ") + setup_.projectName, LGrid);
    });
    connect(SaveBtn, &QToolButton::clicked, this, [this] {
        if (setup_.save) setup_.save(QStringLiteral("Audit trail"), LGrid);
    });
    connect(ReportBtn, &QToolButton::clicked, this, [this] {
        if (setup_.appendToReport) setup_.appendToReport(QStringLiteral("Audit trail"), LGrid);
    });
    connect(SearchBtn, &QToolButton::toggled, this, [this](bool down) {
        SearchFooter->setVisible(down);
        if (down) SearchEdit->setFocus();
    });
    // Goes through the button instead of hiding the footer directly, so the button and the footer
    // stay in step.
    connect(closeSearch, &QToolButton::clicked, this, [this] { SearchBtn->setChecked(false); });
    connect(SearchEdit, &QLineEdit::returnPressed, this, [this] { searchNext(); });
    // Nothing is selected yet; rowChanged sets both buttons for the entry once there is one.
    UndoBtn->setEnabled(false);
    RerunBtn->setEnabled(false);
}

void TLogDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Only the first showing reads the log; returning from a window opened by Repeat keeps it.
    if (!filled_) FillGrid();
}

int TLogDlg::currentEntry() const {
    return model_->entryAt(LGrid->currentIndex().row());
}

// Starts over from the first part of the log, so it serves the first showing as well as the time
// after clearing. userChanged and categoryChanged return early until busy_ is off and filled_ is
// on.
void TLogDlg::FillGrid() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    busy_ = true;
    log_.BeginFill();
    const bool done = log_.FillMore(kFirstRows);
    {
        // Unchecking would otherwise run the toggled handler and apply a filter in the middle of
        // the fill. With the signal blocked, the panel has to be hidden by hand below.
        const QSignalBlocker block(FilterBtn);
        FilterBtn->setChecked(false);
    }
    FilterPanel->hide();
    refill(LF1, log_.Users(), teamwork::kAll);
    refill(LF2, log_.Categories(), teamwork::kAll);
    refill(LF3, log_.Texts(), teamwork::kAll);
    const bool administrator = log_.ShowsUsers();
    UsersLabel->setVisible(administrator);
    LF1->setVisible(administrator);
    model_->setRows(log_.Apply({}, 0));
    // Session and code are hidden again at each fill, even if a double click had shown them.
    LGrid->setColumnHidden(ColSession, true);
    LGrid->setColumnHidden(ColCode, true);
    sizeColumns();
    busy_ = false;
    filled_ = true;
    selectEntry(log_.Count() - 1);
    QApplication::restoreOverrideCursor();
    // A zero timer fires once the pending events are handled, so the window paints and reacts
    // between the parts. With this as context, the call is dropped if the window is destroyed
    // first.
    if (!done) QTimer::singleShot(0, this, [this] { fillMore(); });
}

// Returns at once if the log was read to its end in the meantime, as deleteKey can do while a
// timer is pending.
void TLogDlg::fillMore() {
    if (log_.Filled()) return;
    const int entry = currentEntry();
    // Must be worked out before FillMore raises the count. With 5000 entries read and entry 4999
    // selected, the selection moves on to the new last entry; with entry 1200 selected it stays
    // there.
    const bool followEnd = entry < 0 || entry == log_.Count() - 1;
    const bool done = log_.FillMore(kMoreRows);
    int level = 0;
    const teamwork::LogFilter filter = currentFilter(level);
    model_->setRows(log_.Apply(filter, std::max(level, 1)));
    refreshLists();
    // The selection stays where the user put it, or follows the newest entry read.
    selectEntry(followEnd ? log_.Count() - 1 : entry);
    if (!done) QTimer::singleShot(0, this, [this] { fillMore(); });
}

// Returns the filter and sets level to match: 3 while the Filter button is down, otherwise 0 with
// an empty filter. Callers raise 0 to 1 before they pass it to Apply.
teamwork::LogFilter TLogDlg::currentFilter(int& level) const {
    level = FilterBtn->isChecked() ? 3 : 0;
    if (!level) return {};
    return {LF1->currentText(), LF2->currentText(), LF3->currentText()};
}

// Offers the values of the log as read so far and keeps the user's choices where they still exist.
// While filtering, the categories come from the rows of level 1 and the labels from those of level
// 2, so a list is not narrowed by its own choice.
void TLogDlg::refreshLists() {
    busy_ = true;
    refill(LF1, log_.Users(), LF1->currentText());
    if (FilterBtn->isChecked()) {
        const teamwork::LogFilter f{LF1->currentText(), LF2->currentText(), LF3->currentText()};
        refill(LF2, log_.CategoriesOf(log_.Apply(f, 1)), LF2->currentText());
        refill(LF3, log_.TextsOf(log_.Apply(f, 2)), LF3->currentText());
    } else {
        refill(LF2, log_.Categories(), LF2->currentText());
        refill(LF3, log_.Texts(), LF3->currentText());
    }
    busy_ = false;
}

void TLogDlg::sizeColumns() {
    // Sized to what the first and the last rows hold, at most 350 pixels: measuring every row of
    // a long log would keep the window from opening.
    const QFontMetrics fm(LGrid->font());
    const int rows = model_->rowCount();
    // The session and code columns are left out, as they start hidden.
    for (int c = 0; c < ColSession; ++c) {
        int width = fm.horizontalAdvance(model_->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString()) + 24;
        auto measure = [&](int r) { width = std::max(width, fm.horizontalAdvance(model_->text(r, c)) + 16); };
        for (int r = 0; r < std::min(rows, 100); ++r) measure(r);
        // Starting at 100 or later keeps a row from being measured twice. With 250 rows the loops
        // cover 0 to 99 and 150 to 249, with 150 rows 0 to 99 and 100 to 149, and with 40 rows
        // this one does nothing.
        for (int r = std::max(100, rows - 100); r < rows; ++r) measure(r);
        LGrid->setColumnWidth(c, std::min(width, 350));
    }
}

// Rebuilds a list with the "all" item on top and selects keep again, or "all" if keep is gone.
// Signals are blocked because clearing and filling change the current index, which would start the
// filter handlers.
void TLogDlg::refill(QComboBox* box, const QStringList& values, const QString& keep) {
    const QSignalBlocker block(box);
    box->clear();
    box->addItem(teamwork::kAll);
    box->addItems(values);
    const int at = box->findText(keep);
    box->setCurrentIndex(at >= 0 ? at : 0);
}

// Selects the entry, or the last row if the filter hides it. With an empty grid, rowChanged still
// runs, to empty the memo and update the buttons.
void TLogDlg::selectEntry(int entry) {
    int row = model_->rowOf(entry);
    if (row < 0) row = model_->rowCount() - 1;
    if (row < 0) {
        rowChanged(-1);
        return;
    }
    const QModelIndex index = model_->index(row, ColDate);
    LGrid->setCurrentIndex(index);
    LGrid->scrollTo(index, QAbstractItemView::PositionAtCenter);
    // Brings memo and buttons up to date even if the current row did not change and no signal
    // came. The -1 says there is no previous entry whose note should be saved.
    rowChanged(-1);
}

// Callers use level 1 after a change of user, 2 after a change of category and 3 for the three
// lists together. Level 0, or a raised Filter button, leaves the filter empty. The entry is read
// first because setRows clears the current index.
void TLogDlg::applyFilter(int level) {
    const int entry = currentEntry();
    teamwork::LogFilter filter;
    if (level > 0 && FilterBtn->isChecked()) {
        filter.user = LF1->currentText();
        filter.category = LF2->currentText();
        filter.text = LF3->currentText();
    }
    model_->setRows(log_.Apply(filter, std::max(level, 1)));
    selectEntry(entry);
}

// Shows the user's rows first, since updateLF2 builds the category list from the rows in the grid.
// If the chosen category survives in the new list, level 3 narrows the rows again; if not, the
// list falls back to "all" and the user's rows stay.
void TLogDlg::userChanged() {
    if (busy_ || !filled_) return;
    applyFilter(1);
    updateLF2(LF2->currentText());
    if (LF2->currentText() != teamwork::kAll) applyFilter(3);
}

// The same steps one list further down: the labels are rebuilt from the rows of the chosen
// category, and a label that survives is applied on top.
void TLogDlg::categoryChanged() {
    if (busy_ || !filled_) return;
    applyFilter(2);
    updateLF3(LF3->currentText());
    if (LF3->currentText() != teamwork::kAll) applyFilter(3);
}

// Reads the rows now in the model, so applyFilter has to run before it.
void TLogDlg::updateLF2(const QString& keep) {
    refill(LF2, log_.CategoriesOf(model_->rows()), keep);
    updateLF3(LF3->currentText());
}

void TLogDlg::updateLF3(const QString& keep) {
    refill(LF3, log_.TextsOf(model_->rows()), keep);
}

void TLogDlg::rowChanged(int previousEntry) {
    const int entry = currentEntry();
    if (Memo->isVisible()) {
        // Saves only if the memo's text belongs to the row being left. Without the comparison with
        // shownNote_, a text could end up on another entry.
        if (Memo->document()->isModified() && previousEntry >= 0 && previousEntry == shownNote_) saveNote(previousEntry);
        Memo->setPlainText(entry >= 0 ? log_.Entry(entry).note : QString());
        Memo->document()->setModified(false);
        shownNote_ = entry;
    }
    UndoBtn->setEnabled(log_.UndoEnabled(entry));
    RerunBtn->setEnabled(log_.RerunEnabled(entry));
}

// Reached from a row change, a model reset, the Note button and a loss of focus. Clearing the
// modified flag at the end keeps the next of these from saving the same text again.
void TLogDlg::saveNote(int entry) {
    if (entry < 0) return;
    if (log_.SaveNote(entry, Memo->toPlainText())) model_->entryChanged(entry);
    Memo->document()->setModified(false);
}

bool TLogDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Memo && event->type() == QEvent::FocusOut && Memo->document()->isModified()) {
        // Uses shownNote_, the entry the text was loaded for, and not the grid's current row.
        saveNote(shownNote_);
    } else if (watched == LGrid && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Delete without Ctrl or Shift passes through to the grid. With one of them the key is
        // used up here, even if deleteKey then does nothing.
        if (key->key() == Qt::Key_Delete && (key->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier))) {
            deleteKey(key->modifiers());
            return true;
        }
    } else if (watched->objectName() == QStringLiteral("ToolPanel") && event->type() == QEvent::MouseButtonDblClick) {
        LGrid->setColumnHidden(ColSession, false);
        LGrid->setColumnHidden(ColCode, false);
    }
    return QDialog::eventFilter(watched, event);
}

void TLogDlg::deleteKey(Qt::KeyboardModifiers modifiers) {
    // The keys belong to the administrator; for anyone else they do nothing.
    if (!MainUnit::HasRight(setup_.rights, 1)) return;
    const bool ctrl = modifiers & Qt::ControlModifier;
    const bool shift = modifiers & Qt::ShiftModifier;
    // The caller has checked that Ctrl or Shift is down, so the last case can only be Shift.
    const auto keys = ctrl && shift ? TCommandLog::DeleteKeys::CtrlShift
                                    : ctrl ? TCommandLog::DeleteKeys::Ctrl : TCommandLog::DeleteKeys::Shift;
    const int row = LGrid->currentIndex().row();
    // The keys act on the whole log: what is not read yet is read first.
    if (keys == TCommandLog::DeleteKeys::CtrlShift)
        while (!log_.FillMore(std::numeric_limits<int>::max())) {
        }
    if (log_.Delete(keys, currentEntry()) == 0) return;
    int level = 0;
    const teamwork::LogFilter filter = currentFilter(level);
    model_->setRows(log_.Apply(filter, std::max(level, 1)));
    refreshLists();
    // Keeps the cursor at the same height in the grid. If one of 10 rows goes, row 7 stays row 7
    // and now holds the entry that moved up, while row 9 becomes row 8, the new last one. Without
    // a current row, entryAt gives -1 and selectEntry takes the last row.
    selectEntry(model_->entryAt(std::min(row, model_->rowCount() - 1)));
}

void TLogDlg::undoClick() {
    const int entry = currentEntry();
    if (!log_.UndoEnabled(entry)) return;
    // The entry is marked as reverted only after the undo succeeded; the && keeps a failed undo
    // from touching the log.
    if (undo_.Undo(log_.Entry(entry)) && log_.MarkReverted(entry)) model_->entryChanged(entry);
    rowChanged(-1);
}

void TLogDlg::rerunClick() {
    const int entry = currentEntry();
    if (!log_.RerunEnabled(entry)) return;
    setup_.rerun.Rerun(log_.Entry(entry));
}

void TLogDlg::clearClick() {
    // If the log was not cleared, the grid, filter and selection stay as they are.
    if (log_.Clear()) FillGrid();
}

void TLogDlg::searchNext() {
    const QString wanted = SearchEdit->text();
    const int rows = model_->rowCount();
    if (wanted.isEmpty() || rows == 0) return;
    const int start = LGrid->currentIndex().row();
    for (int step = 1; step <= rows; ++step) {
        // Starts below the current row and wraps round, trying the current row last. With 10 rows
        // and row 8 current, the order is 9, 0, 1 and so on up to 8. Without a current row, start
        // is -1 and the search begins at row 0. If nothing matches, the selection stays.
        const int row = (start + step) % rows;
        for (int c = 0; c < ColSession; ++c)
            if (model_->text(row, c).contains(wanted, Qt::CaseInsensitive)) {
                LGrid->setCurrentIndex(model_->index(row, c));
                LGrid->scrollTo(model_->index(row, c));
                return;
            }
    }
}
