/*
 * Shows counts or percentages of codes by sentiment class in a sortable table and, beside it, in a
 * tree built from the same cells. Execute takes in the data, sizes the table and opens the dialog;
 * fill writes the cells, and a chosen statistic adds two more columns. The table is the working
 * copy: the tree, the chart, the bubble plot and the clipboard text are all made from its current
 * text through Grid(), so they follow its sort order. Rows are therefore matched to their codes by
 * label, not by position, and sorting is switched off while cells are written. Charts, bubble
 * plots and table output leave through the caller's hooks, and one that is not set is skipped.
 */
#include "forms/ai/CrosstabFrm.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <exception>

#include "ai/AISentiment.h"
#include "core/KMiscMessages.h"
#include "forms/statistics/TreeGridFrm.h"

// Both settings are static, so they outlive a dialog: the next one opened starts with the display
// and selection mode last used.
int TCrossDlg::DisplayChoice = 4;
bool TCrossDlg::RowSelectMode = false;

void TCrossDlg::ResetCrossDlg() {
    DisplayChoice = 4;
    RowSelectMode = false;
}

namespace {

// A cell that sorts as a number, with "%" as suffix; text that is no number sorts after numbers.
class CrossNumberItem : public QTableWidgetItem {
public:
    using QTableWidgetItem::QTableWidgetItem;
    // Compares by value, so "7%" comes before "12.5%", which a text comparison would reverse. An
    // empty cell does not parse as a number, so in ascending order it lands after the numbers. Two
    // cells that are both not numeric fall back to the standard item comparison.
    bool operator<(const QTableWidgetItem& other) const override {
        bool ok1 = false, ok2 = false;
        QString a = text(), b = other.text();
        a.remove(u'%');
        b.remove(u'%');
        const double x = a.trimmed().toDouble(&ok1), y = b.trimmed().toDouble(&ok2);
        if (ok1 && ok2) return x < y;
        if (ok1 != ok2) return ok1;
        return QTableWidgetItem::operator<(other);
    }
};

}  // namespace

// Builds the widgets and connects them, but loads no data; the table stays empty until Execute is
// called.
TCrossDlg::TCrossDlg(Hooks hooks, QWidget* parent) : QDialog(parent), hooks_(std::move(hooks)) {
    setWindowTitle(QStringLiteral("Crosstabulation"));
    setObjectName(QStringLiteral("CrossDlg"));
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Display:"), this));
    DisplayList_ = new QComboBox(this);
    DisplayList_->addItems(AISentiment::DisplayNames());
    DisplayList_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    top->addWidget(DisplayList_);
    top->addSpacing(10);
    StatLabel_ = new QLabel(QStringLiteral("Statistic:"), this);
    top->addWidget(StatLabel_);
    StatList_ = new QComboBox(this);
    StatList_->addItems(CrosstabStats::StatisticNames());
    StatList_->setMaxVisibleItems(15);
    top->addWidget(StatList_);
    OneTail_ = new QRadioButton(QStringLiteral("1 tail"), this);
    TwoTails_ = new QRadioButton(QStringLiteral("2 tails"), this);
    OneTail_->setChecked(true);
    top->addWidget(OneTail_);
    top->addWidget(TwoTails_);
    top->addStretch();
    auto button = [this, top](const QString& text, const QString& hint) {
        auto* b = new QPushButton(text, this);
        b->setToolTip(hint);
        // Push buttons in a QDialog are auto-default unless told otherwise, and Enter could then
        // press one of them.
        b->setAutoDefault(false);
        top->addWidget(b);
        return b;
    };
    PrintBtn_ = button(QStringLiteral("Print"), QString());
    SaveBtn_ = button(QStringLiteral("Save"), QStringLiteral("Save table to disk"));
    ReportBtn_ =
        button(QStringLiteral("Report"),
               QStringLiteral("Append table to report\r\nPress SHIFT key to edit/enter description"));
    BubbleBtn_ = button(QStringLiteral("Bubble"), QStringLiteral("Bubble plot"));
    CheckBtn_ = button(QStringLiteral("Select"), QStringLiteral("Select items"));
    CheckBtn_->setCheckable(true);
    ClipBtn_ = button(QStringLiteral("Copy"), QStringLiteral("Copy to clipboard"));
    ChartBtn_ = button(QStringLiteral("Chart"), QStringLiteral("Chart selected rows"));

    Pages_ = new QTabWidget(this);
    TreePage_ = new QWidget;
    Pages_->addTab(TreePage_, QStringLiteral("Tree"));
    Grid_ = new QTableWidget(this);
    Grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Without this policy the table would not emit customContextMenuRequested, which opens the
    // menu connected below.
    Grid_->setContextMenuPolicy(Qt::CustomContextMenu);
    Pages_->addTab(Grid_, QStringLiteral("Table"));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(Pages_, 1);

    // Created without a parent, so Qt does not own it here and the destructor has to delete it.
    tree_ = new TTreeGridDlg(nullptr);

    auto* tableMenu = new QMenu(this);
    QMenu* copy = tableMenu->addMenu(QStringLiteral("Copy"));
    connect(copy->addAction(QStringLiteral("Table")), &QAction::triggered, this, [this] { CopyTable(0); });
    connect(copy->addAction(QStringLiteral("Cells")), &QAction::triggered, this, [this] { CopyTable(1); });
    connect(copy->addAction(QStringLiteral("Cells && headers")), &QAction::triggered, this,
            [this] { CopyTable(2); });
    connect(tableMenu->addAction(QStringLiteral("Chart...")), &QAction::triggered, this,
            &TCrossDlg::ChartBtnClick);
    tableMenu->addSeparator();
    QAction* rowSelect = tableMenu->addAction(QStringLiteral("Row select"));
    rowSelect->setCheckable(true);
    connect(rowSelect, &QAction::triggered, this, &TCrossDlg::Rowselect1Click);
    connect(Grid_, &QWidget::customContextMenuRequested, this, [this, tableMenu, rowSelect](const QPoint& p) {
        // The mode is static and can change without this action being triggered, so the check mark
        // is set anew each time the menu opens.
        rowSelect->setChecked(RowSelectMode);
        tableMenu->popup(Grid_->viewport()->mapToGlobal(p));
    });
    auto* clipMenu = new QMenu(this);
    connect(clipMenu->addAction(QStringLiteral("Copy as bitmap")), &QAction::triggered, this,
            [this] { tree_->SaveToBitmap(); });
    connect(clipMenu->addAction(QStringLiteral("Copy as Metafile")), &QAction::triggered, this,
            [this] { tree_->SaveToMetafile(); });
    connect(ClipBtn_, &QPushButton::clicked, this,
            [this, clipMenu] { clipMenu->popup(ClipBtn_->mapToGlobal(QPoint(ClipBtn_->width(), 0))); });

    // The activated signal fires for a user's choice only, not for setCurrentIndex. Code that
    // changes a list's index has to run the matching update itself, as Execute and updateButtons
    // do.
    connect(DisplayList_, &QComboBox::activated, this, &TCrossDlg::DisplayListChange);
    connect(StatList_, &QComboBox::activated, this, [this](int) { StatListChange(); });
    connect(OneTail_, &QRadioButton::clicked, this, [this] { StatListChange(); });
    connect(TwoTails_, &QRadioButton::clicked, this, [this] { StatListChange(); });
    connect(ChartBtn_, &QPushButton::clicked, this, &TCrossDlg::ChartBtnClick);
    connect(BubbleBtn_, &QPushButton::clicked, this, &TCrossDlg::BubbleBtnClick);
    connect(SaveBtn_, &QPushButton::clicked, this, &TCrossDlg::SaveBtnClick);
    connect(PrintBtn_, &QPushButton::clicked, this, &TCrossDlg::PrintBtnClick);
    connect(ReportBtn_, &QPushButton::clicked, this, &TCrossDlg::SaveToReportClick);
    // Connected to toggled rather than clicked, so the check boxes also follow a change of the
    // button's state made from code.
    connect(CheckBtn_, &QPushButton::toggled, this, [this](bool on) { tree_->ShowCheckBoxes(on); });
    connect(Pages_, &QTabWidget::currentChanged, this, [this](int) { updateButtons(); });
    resize(900, 560);
}

TCrossDlg::~TCrossDlg() {
    // The tree dialog is detached from the page it was attached to in Execute before it is
    // deleted.
    tree_->Detach();
    delete tree_;
}

QString TCrossDlg::displayText() const {
    return DisplayList_->currentText();
}

void TCrossDlg::Execute(const codebook::CodeItem* codeTree, const QStringList& colList, bool userMode,
                        const CrosstabStats::TFreqMatrix& matrix, const QStringList& rowList,
                        qint64 previewValid, const QString& tabFile) {
    try {
        // Kept as a pointer and read again at each rebuild of the tree, so the code tree must stay
        // alive while the dialog is in use. It may be null; then only the table page is available.
        codeTree_ = codeTree;
        colList_ = colList;
        rowList_ = rowList;
        userMode_ = userMode;
        matrix_ = matrix;
        previewValid_ = previewValid;
        tabFile_ = tabFile;
        k_ = int(colList.size());
        r_ = int(rowList.size());
        // With sorting on, writing an item into the sort column can move its row at once, and the
        // following writes by row number would hit other codes. It is switched on again after the
        // table is filled.
        Grid_->setSortingEnabled(false);
        Grid_->clear();
        // Column 0 holds the code labels and columns 1 to k_ the classes, so three classes give
        // four columns.
        Grid_->setColumnCount(k_ + 1);
        Grid_->setRowCount(r_);
        QStringList headers{QString()};
        headers << colList;
        Grid_->setHorizontalHeaderLabels(headers);
        for (int r = 0; r < r_; ++r) Grid_->setItem(r, 0, new QTableWidgetItem(rowList[r]));
        tree_->Attach(3, TreePage_);
        // Clamped because the remembered choice has to be a position in the list. Setting the
        // index this way does not trigger DisplayListChange, hence the explicit fill that follows.
        DisplayList_->setCurrentIndex(std::clamp(DisplayChoice, 0, int(DisplayList_->count()) - 1));
        fill();
        Grid_->resizeColumnsToContents();
        // Class columns get at least 60 pixels: one fitted to 42 is widened to 60, one fitted to
        // 75 stays.
        for (int c = 1; c <= k_; ++c) Grid_->setColumnWidth(c, std::max(60, Grid_->columnWidth(c)));
        Grid_->setSortingEnabled(true);
        Grid_->setSelectionBehavior(RowSelectMode ? QAbstractItemView::SelectRows
                                                  : QAbstractItemView::SelectItems);
        Grid_->setSelectionMode(RowSelectMode ? QAbstractItemView::MultiSelection
                                              : QAbstractItemView::ExtendedSelection);
        updateButtons();
    } catch (const std::exception&) {
        // A standard exception during the set-up ends the call before the dialog is shown, without
        // a message.
        return;
    }
    // When this hook is set it receives the prepared dialog in place of the modal exec().
    if (hooks_.execDialog)
        hooks_.execDialog(this);
    else
        exec();
}

// Rewrites the class columns for the chosen display and then rebuilds the tree. Statistic columns,
// if present, are left as they are, since they do not depend on the display. Callers switch
// sorting off first, because the loop addresses rows by number.
void TCrossDlg::fill() {
    const int display = DisplayList_->currentIndex();
    // Values go to the row of their code whatever order a sort left the table in.
    for (int row = 0; row < Grid_->rowCount(); ++row) {
        const QTableWidgetItem* label = Grid_->item(row, 0);
        // Turned into a 1-based row for CellText: a label at index 2 of rowList_ gives 3, and one
        // that is missing gives 0 and is skipped. The lookup returns the first match, so labels
        // need to be unique.
        const int r = label ? int(rowList_.indexOf(label->text())) + 1 : 0;
        if (r <= 0) continue;
        for (int c = 1; c <= k_; ++c) {
            auto* item = new CrossNumberItem(AISentiment::CellText(matrix_, display, c, r));
            item->setTextAlignment(Qt::AlignCenter);
            Grid_->setItem(row, c, item);
        }
    }
    rebuildTree();
}

void TCrossDlg::DisplayListChange(int index) {
    // A direct call may pass an index to select; a negative one keeps the current choice and only
    // refreshes the cells.
    if (index >= 0 && DisplayList_->currentIndex() != index) DisplayList_->setCurrentIndex(index);
    DisplayChoice = DisplayList_->currentIndex();
    const bool sorting = Grid_->isSortingEnabled();
    Grid_->setSortingEnabled(false);
    fill();
    // Switching sorting back on makes Qt sort at once, so the rows are reordered by their new
    // values.
    Grid_->setSortingEnabled(sorting);
    updateButtons();
}

QVector<QStringList> TCrossDlg::Grid() const {
    QVector<QStringList> grid;
    QStringList header;
    for (int c = 0; c < Grid_->columnCount(); ++c)
        header << (Grid_->horizontalHeaderItem(c) ? Grid_->horizontalHeaderItem(c)->text() : QString());
    grid << header;
    for (int r = 0; r < Grid_->rowCount(); ++r) {
        QStringList line;
        for (int c = 0; c < Grid_->columnCount(); ++c)
            line << (Grid_->item(r, c) ? Grid_->item(r, c)->text() : QString());
        grid << line;
    }
    return grid;
}

void TCrossDlg::rebuildTree() {
    QCoreApplication::processEvents();
    // A null code tree is caught before the call. If no tree results, its tab is disabled and the
    // table is brought to the front, which runs updateButtons through currentChanged if the tree
    // page was showing.
    const bool ok = codeTree_ && tree_->CreateTreeGrid(codeTree_, Grid(), 1, 0);
    Pages_->setTabEnabled(0, ok);
    if (!ok) Pages_->setCurrentIndex(1);
}

void TCrossDlg::StatListChange() {
    const int choice = StatList_->currentIndex();
    // The tail buttons belong to the list positions from 10 on: position 9 hides them, position 10
    // shows them.
    OneTail_->setVisible(choice > 9);
    TwoTails_->setVisible(choice > 9);
    const bool sorting = Grid_->isSortingEnabled();
    Grid_->setSortingEnabled(false);
    // Drops the columns of the previous statistic, so choosing several in turn never piles them
    // up.
    Grid_->setColumnCount(k_ + 1);
    if (Grid_->rowCount() == 0) {
        Grid_->setSortingEnabled(sorting);
        return;
    }
    bool refused = false;
    // The F test is accepted up to 254 classes; from 255 on the list goes back to its first entry
    // and no columns are added.
    if (k_ > 254 && choice == CrosstabStats::csFTest) {
        StatList_->setCurrentIndex(0);
        KMisc::hvShowMessage(QStringLiteral("Too many items for computing F value!"));
        refused = true;
    } else if (choice != CrosstabStats::csNone) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // The statistic goes into column k_ + 1 and its P value into k_ + 2; with three classes
        // these are columns 4 and 5 of six.
        Grid_->setColumnCount(k_ + 3);
        Grid_->setHorizontalHeaderItem(k_ + 1, new QTableWidgetItem(StatList_->currentText()));
        Grid_->setHorizontalHeaderItem(k_ + 2, new QTableWidgetItem(QStringLiteral("P value")));
        try {
            // The user view reads its cases from the indicator file on each recalculation, while
            // the other view derives them from the counts and the number of valid responses.
            CrosstabStats::TDataMatrix m =
                userMode_ ? CrosstabStats::ReadSentimentTab(tabFile_, r_)
                          : CrosstabStats::BuildProsConsMatrix(previewValid_, matrix_, r_);
            // Ranking changes the whole matrix, so it is done once before the loop and not for
            // each code.
            if (choice == CrosstabStats::csSpearman) CrosstabStats::RankAll(m);
            QElapsedTimer shown;
            shown.start();
            for (int row = 0; row < Grid_->rowCount(); ++row) {
                // Progress is reported at most once in 200 ms, so short runs do not spend time on
                // it. The divisor is one more than the row count: with nine rows the fifth gives
                // 50 and the last 90.
                if (shown.elapsed() >= 200) {
                    KMisc::SetGaugeDlg(QStringLiteral("Computing"),
                                       (row + 1) * 100.0 / (Grid_->rowCount() + 1), false);
                    shown.restart();
                }
                // Both cells are created empty first. A code whose statistic cannot be computed
                // keeps them blank, and the later setText calls can rely on the items being there.
                Grid_->setItem(row, k_ + 1, new CrossNumberItem(QString()));
                Grid_->setItem(row, k_ + 2, new CrossNumberItem(QString()));
                const QTableWidgetItem* label = Grid_->item(row, 0);
                // Zero-based here, unlike the 1-based row in fill; a label that is not found is
                // passed on as -1.
                const int code = label ? int(rowList_.indexOf(label->text())) : -1;
                double stat = 0, p = 0;
                if (!CrosstabStats::ComputeStatistic(CrosstabStats::TCrossStat(choice), m, code, k_,
                                                     TwoTails_->isChecked(), stat, p))
                    continue;
                Grid_->item(row, k_ + 1)->setText(CrosstabStats::StatisticText(stat));
                Grid_->item(row, k_ + 2)->setText(CrosstabStats::PValueText(p));
                Grid_->item(row, k_ + 1)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                Grid_->item(row, k_ + 2)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            }
        } catch (const std::exception& e) {
            KMisc::SetGaugeDlg(QString(), 0, false);
            QApplication::restoreOverrideCursor();
            KMisc::hvShowMessage(QString::fromUtf8(e.what()));
            // The wait cursor was taken off so that the message shows with a normal one. It is set
            // again because the restore after this block runs on both paths and needs an override
            // to remove.
            QApplication::setOverrideCursor(Qt::WaitCursor);
        }
        KMisc::SetGaugeDlg(QString(), 0, false);
        QApplication::restoreOverrideCursor();
        Grid_->resizeColumnToContents(k_ + 1);
        Grid_->resizeColumnToContents(k_ + 2);
    }
    // Restored before the tree is rebuilt, so that the tree receives the rows in their sorted
    // order.
    Grid_->setSortingEnabled(sorting);
    if (!refused) rebuildTree();
    QCoreApplication::processEvents();
}

// Matches the buttons to the page and the data. Selecting items and copying a picture apply to the
// tree page only, output needs a first row with a label, and charts and statistics need at least
// two classes.
void TCrossDlg::updateButtons() {
    const bool treePage = Pages_->currentIndex() == 0;
    CheckBtn_->setEnabled(treePage);
    ClipBtn_->setEnabled(treePage);
    const bool any = Grid_->rowCount() > 0 && Grid_->item(0, 0) && !Grid_->item(0, 0)->text().isEmpty();
    SaveBtn_->setEnabled(any);
    PrintBtn_->setEnabled(any);
    ReportBtn_->setEnabled(any);
    ChartBtn_->setEnabled(k_ > 1);
    StatList_->setEnabled(k_ > 1);
    StatLabel_->setEnabled(k_ > 1);
    if (k_ < 2 && StatList_->currentIndex() != 0) {
        // The index is reset before StatListChange is called. That call can switch pages and so
        // come back here, and the zero index then keeps it from starting over.
        StatList_->setCurrentIndex(0);
        StatListChange();
    }
    OneTail_->setVisible(StatList_->currentIndex() > 9);
    TwoTails_->setVisible(StatList_->currentIndex() > 9);
}

void TCrossDlg::Rowselect1Click() {
    RowSelectMode = !RowSelectMode;
    // Cleared first so that single cells picked in one mode do not remain selected in the other.
    // In row mode each click adds or removes a row; in cell mode the usual Shift and Ctrl
    // selection applies.
    Grid_->clearSelection();
    Grid_->setSelectionBehavior(RowSelectMode ? QAbstractItemView::SelectRows
                                              : QAbstractItemView::SelectItems);
    Grid_->setSelectionMode(RowSelectMode ? QAbstractItemView::MultiSelection
                                          : QAbstractItemView::ExtendedSelection);
}

// Collects the chosen rows and columns from whichever page is showing, copies their cell texts
// into a chart description and hands it to the chart hook.
void TCrossDlg::ChartBtnClick() {
    if (k_ < 2) return;
    const bool wasRowSelect = RowSelectMode;
    // A local copy, so the tree page can ask for whole rows without changing the table's own
    // selection mode.
    bool rowSelect = RowSelectMode;
    QVector<bool> rows(Grid_->rowCount(), false);
    QVector<bool> cols(k_ + 1, false);
    if (Pages_->currentIndex() == 0) {
        const QVector<bool> picked = tree_->SelectLines(Grid(), 0);
        for (int r = 0; r < Grid_->rowCount(); ++r) rows[r] = picked.value(r + 1);
        rowSelect = true;
    } else {
        for (const QModelIndex& i : Grid_->selectionModel()->selectedIndexes()) {
            rows[i.row()] = true;
            // The label column and the statistic columns are left out of the chart. Rows and
            // columns are gathered separately, so cells (1,2) and (4,3) chart rows 1 and 4 by
            // columns 2 and 3, which makes four values.
            if (i.column() >= 1 && i.column() <= k_) cols[i.column()] = true;
        }
    }
    if (rowSelect) cols.fill(true);
    if (!rows.contains(true)) {
        // Only a row selection gets the message; with no cell selected in cell mode the click does
        // nothing.
        if (rowSelect) KMisc::hvShowMessage(QStringLiteral("Please select rows to chart"));
        RowSelectMode = wasRowSelect;
        return;
    }
    Opgraph::TGraphFill fill;
    fill.fromCodeFreq = false;
    const QString display = displayText();
    fill.titleLines = {display + QStringLiteral(" of ") + QStringLiteral("Code ") + QStringLiteral(" by ") +
                       QStringLiteral("Sentiment")};
    fill.leftTitle = display;
    fill.bottomTitle = QStringLiteral("Sentiment");
    for (int c = 1; c <= k_; ++c)
        if (cols[c]) fill.columnHeaders << Grid_->horizontalHeaderItem(c)->text();
    for (int r = 0; r < Grid_->rowCount(); ++r) {
        if (!rows[r]) continue;
        fill.rowLabels << Grid_->item(r, 0)->text();
        QStringList cells;
        for (int c = 1; c <= k_; ++c)
            if (cols[c]) cells << (Grid_->item(r, c) ? Grid_->item(r, c)->text() : QString());
        fill.cells.push_back(cells);
    }
    // The axis is fitted to the charted cells alone, so large values in rows that were not chosen
    // do not flatten the bars.
    const AISentiment::Axis axis = AISentiment::ChartAxis(AISentiment::LargestBar(fill.cells));
    fill.ownLeftAxis = true;
    fill.leftMaximum = axis.maximum;
    fill.leftIncrement = axis.increment;
    // The axis says "%" for the row, column and total percentages only, as the display list
    // orders them after the counts.
    fill.percent = DisplayList_->currentIndex() >= 1 && DisplayList_->currentIndex() <= 3;
    try {
        if (hooks_.chart) hooks_.chart(fill);
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    RowSelectMode = wasRowSelect;
}

void TCrossDlg::BubbleBtnClick() {
    // The header plus one line per row: 12 codes give 13 lines. Statistic columns are included
    // while they are shown.
    if (hooks_.bubble)
        hooks_.bubble(Grid().mid(0, Grid_->rowCount() + 1), QStringLiteral("Crosstab - Code  by sentiment"));
}

void TCrossDlg::SaveBtnClick() {
    // The visible page decides what is saved: the tree writes itself, the table goes to the
    // caller's hook.
    if (Pages_->currentIndex() == 0) {
        tree_->SaveToDisk();
        return;
    }
    if (hooks_.table.save)
        hooks_.table.save(displayText() + QStringLiteral(" for ") + QStringLiteral("Sentiment"), Grid_);
}

void TCrossDlg::PrintBtnClick() {
    if (Pages_->currentIndex() == 0) {
        tree_->Print();
        return;
    }
    if (hooks_.table.print)
        hooks_.table.print(
            QStringLiteral("Code ") + displayText() + QStringLiteral(" for ") + QStringLiteral("Sentiment"),
            Grid_);
}

// Passes the table whichever page is showing, unlike saving and printing.
void TCrossDlg::SaveToReportClick() {
    if (hooks_.table.report)
        hooks_.table.report(QStringLiteral("Crosstab - ") + QStringLiteral("Code ") + QStringLiteral(" by ") +
                                QStringLiteral("sentiment"),
                            Grid_);
}

// Puts TAB-separated text on the clipboard: mode 0 takes the whole table with its headers, mode 1
// the selected cells, and mode 2 these with their headers and code labels.
void TCrossDlg::CopyTable(int mode) {
    QString out;
    const QVector<QStringList> grid = Grid();
    if (mode == 0) {
        for (const QStringList& line : grid) out += line.join(u'\t') + QStringLiteral("\r\n");
    } else {
        // The selection is widened to its bounding rectangle: cells (1,2) and (3,4) copy rows 1 to
        // 3 by columns 2 to 4, nine cells, including those between that were not selected.
        int top = INT_MAX, bottom = -1, left = INT_MAX, right = -1;
        for (const QModelIndex& i : Grid_->selectionModel()->selectedIndexes()) {
            top = std::min(top, i.row());
            bottom = std::max(bottom, i.row());
            left = std::min(left, i.column());
            right = std::max(right, i.column());
        }
        // With nothing selected the clipboard keeps its content.
        if (bottom < 0) return;
        if (mode == 2) {
            QStringList line;
            // An empty corner cell that keeps the headers above their columns, since each row
            // below then starts with its code label. When the selection begins at column 0 the
            // labels are already part of it, and neither is added.
            if (left > 0) line << QString();
            for (int c = left; c <= right; ++c) line << grid[0].value(c);
            out += line.join(u'\t') + QStringLiteral("\r\n");
        }
        for (int r = top; r <= bottom; ++r) {
            QStringList line;
            if (mode == 2 && left > 0) line << grid[r + 1].value(0);
            for (int c = left; c <= right; ++c) line << grid[r + 1].value(c);
            out += line.join(u'\t') + QStringLiteral("\r\n");
        }
    }
    QGuiApplication::clipboard()->setText(out);
}
