/*
 * Shows the result of a merge as two read-only grids on two tabs and passes what the user does
 * with a row on to callbacks. SetRows fills both grids through fill, which puts the locator and
 * coding name of each row in two hidden columns. rowChosen and CodeBtnClick read these back, so
 * the dialog keeps no copy of the rows. A callback left unset makes its button or selection do
 * nothing. The constructor must have built both tabs before SetRows or Multilines runs, since they
 * use the grids and toggle buttons directly.
 */
#include "forms/teamwork/MergeHitFrm.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QShowEvent>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/KMiscFolders.h"
#include "mainwindow/StartupSettings.h"

namespace {

// The order must match the cell list in fill, which writes by position. The two empty captions
// belong to the hidden columns 8 and 9.
const QStringList& mergeHitHeaders() {
    static const QStringList headers{QStringLiteral("Category"), QStringLiteral("Code"),  QStringLiteral("Case"),
                                     QStringLiteral("Variable"), QStringLiteral("Text"),  QStringLiteral("Coder"),
                                     QStringLiteral("Date"),     QStringLiteral("Memo"),  QString(),
                                     QString()};
    return headers;
}

QTableWidget* mergeHitGrid(QWidget* parent, const QString& name) {
    auto* grid = new QTableWidget(0, 10, parent);
    grid->setObjectName(name);
    grid->setHorizontalHeaderLabels(mergeHitHeaders());
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Columns 8 and 9 carry the locator and the coding name for rowChosen and CodeBtnClick; they
    // are data, not something to read.
    grid->setColumnHidden(8, true);
    grid->setColumnHidden(9, true);
    return grid;
}

}  // namespace

TMergedHitDlg::TMergedHitDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("MergedHitDlg"));
    setWindowTitle(QStringLiteral("Merge result"));
    setSizeGripEnabled(true);
    auto* layout = new QVBoxLayout(this);
    Pages = new QTabWidget(this);
    layout->addWidget(Pages);
    // With HalvernIni empty no settings are read and the rows start out multiline.
    const bool autosize = KMisc::HalvernIni.isEmpty() ? true : MainUnit::ReadProgramSettings(KMisc::Datapath).autosizeRows;

    // Builds one tab and returns its grid. The slots capture by value because they outlive this
    // lambda and its arguments. Only the "not found" tab gets the buttons that work on the text
    // selection.
    const auto page = [&](const QString& caption, bool found) {
        auto* w = new QWidget(Pages);
        auto* l = new QVBoxLayout(w);
        auto* bar = new QHBoxLayout;
        QTableWidget* grid = mergeHitGrid(w, found ? QStringLiteral("FoundGrid") : QStringLiteral("NotFoundGrid"));
        if (!found) {
            CodeBtn = new QPushButton(QStringLiteral("Assign code to text"), w);
            CodeBtn->setObjectName(QStringLiteral("CodeBtn"));
            bar->addWidget(CodeBtn);
            auto* resize = new QPushButton(QStringLiteral("Resize text selection"), w);
            resize->setObjectName(QStringLiteral("SpeedButton5"));
            bar->addWidget(resize);
            connect(CodeBtn, &QPushButton::clicked, this, &TMergedHitDlg::CodeBtnClick);
            connect(resize, &QPushButton::clicked, this, [this, resize] {
                // The point handed over is the top right corner of the button in screen
                // coordinates.
                if (resizeSelection) resizeSelection(resize->mapToGlobal(QPoint(resize->width(), 0)));
            });
        }
        auto* multi = new QToolButton(w);
        multi->setText(QStringLiteral("Multilines"));
        multi->setCheckable(true);
        // Ticked before toggled is connected: Multilines would otherwise run while FoundGrid or
        // NotFoundGrid is still null.
        multi->setChecked(autosize);
        multi->setObjectName(found ? QStringLiteral("isMultilines1") : QStringLiteral("isMultilines2"));
        bar->addWidget(multi);
        auto* print = new QPushButton(QStringLiteral("Print segment list"), w);
        auto* save = new QPushButton(QStringLiteral("Save table to disk"), w);
        bar->addWidget(print);
        bar->addWidget(save);
        bar->addStretch();
        l->addLayout(bar);
        l->addWidget(grid);
        connect(multi, &QToolButton::toggled, this, [this, found](bool on) { Multilines(found, on); });
        connect(print, &QPushButton::clicked, this, [this, grid] {
            if (printGrid) printGrid(windowTitle(), grid);
        });
        connect(save, &QPushButton::clicked, this, [this, grid] {
            if (saveGrid) saveGrid(windowTitle(), grid);
        });
        connect(grid, &QTableWidget::itemSelectionChanged, this, [this, grid] { rowChosen(grid); });
        Pages->addTab(w, caption);
        (found ? isMultilines1 : isMultilines2) = multi;
        return grid;
    };
    FoundGrid = page(QStringLiteral("Coding added"), true);
    NotFoundGrid = page(QStringLiteral("Coding not found"), false);
    // Connected after both tabs exist, so adding them does not call rowChosen. Changing tabs shows
    // the current row of the grid that comes to the front.
    connect(Pages, &QTabWidget::currentChanged, this, [this](int i) { rowChosen(i == 0 ? FoundGrid : NotFoundGrid); });
    resize(900, 520);
}

void TMergedHitDlg::fill(QTableWidget* grid, const QVector<MergeFrm::HitRow>& rows) {
    // Keeps itemSelectionChanged from reaching rowChosen while the rows are only partly filled.
    QSignalBlocker block(grid);
    grid->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        const MergeFrm::HitRow& h = rows[r];
        const QStringList cells{h.category, h.code, h.caseDesc, h.variable, h.text, h.coder, h.date, h.memo, h.locator, h.name};
        for (int c = 0; c < cells.size(); ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            item->setTextAlignment(c == 4 ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
            grid->setItem(r, c, item);
        }
    }
}

void TMergedHitDlg::SetRows(const QVector<MergeFrm::HitRow>& found, const QVector<MergeFrm::HitRow>& notFound) {
    fill(FoundGrid, found);
    fill(NotFoundGrid, notFound);
    Pages->setTabEnabled(0, FoundGrid->rowCount() > 0);
    Pages->setTabEnabled(1, NotFoundGrid->rowCount() > 0);
    Pages->setCurrentIndex(FoundGrid->rowCount() > 0 ? 0 : 1);
    Multilines(true, isMultilines1->isChecked());
    Multilines(false, isMultilines2->isChecked());
}

// Sizes are worked out again at each showing, so column widths the user dragged do not survive
// hiding the dialog.
void TMergedHitDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    Multilines(true, isMultilines1->isChecked());
    Multilines(false, isMultilines2->isChecked());
}

// Columns are sized and capped before the rows, because the height of a wrapped row depends on its
// column width. A text column measuring 900 is cut to 600 by the loop and then to 400.
void TMergedHitDlg::Multilines(bool found, bool on) {
    QTableWidget* grid = found ? FoundGrid : NotFoundGrid;
    grid->setWordWrap(on);
    grid->resizeColumnsToContents();
    for (int c = 0; c < 8; ++c)
        if (grid->columnWidth(c) > 600) grid->setColumnWidth(c, 600);
    if (grid->columnWidth(4) > 400) grid->setColumnWidth(4, 400);
    if (on)
        grid->resizeRowsToContents();
    else
        for (int r = 0; r < grid->rowCount(); ++r) grid->setRowHeight(r, grid->verticalHeader()->defaultSectionSize());
    for (int r = 0; r < grid->rowCount(); ++r)
        if (grid->rowHeight(r) > 400) grid->setRowHeight(r, 400);
}

void TMergedHitDlg::rowChosen(QTableWidget* grid) {
    if (MergeFrm::Merging || !showRow) return;
    const int row = grid->currentRow();
    // A grid without a current row gives -1, and a row not yet filled has no item in column 8.
    if (row < 0 || !grid->item(row, 8)) return;
    showRow(grid->item(row, 8)->text(), grid->item(row, 9)->text(), grid == FoundGrid);
}

// The row goes only when assignCode reports success, and it is not added to the found grid. When
// the last one goes, the dialog turns to the found tab, or closes as accepted if that grid is
// empty too.
void TMergedHitDlg::CodeBtnClick() {
    const int row = NotFoundGrid->currentRow();
    if (row < 0 || !NotFoundGrid->item(row, 9) || !assignCode) return;
    if (!assignCode(NotFoundGrid->item(row, 9)->text())) return;
    if (NotFoundGrid->rowCount() == 1) {
        NotFoundGrid->setRowCount(0);
        if (FoundGrid->rowCount() > 0) {
            Pages->setCurrentIndex(0);
            Pages->setTabEnabled(1, false);
        } else {
            accept();
        }
        return;
    }
    NotFoundGrid->removeRow(row);
}
