/*
 * Computes and shows a frequency table and a two-way crosstab of the case table's variables, and
 * passes them on to charts, reports, files, printer and clipboard. After the window is shown,
 * FormActivate fills the variable lists and may run the first frequency; from then on a changed
 * choice by itself computes nothing but re-enables a Search button. Both computations can ask for
 * a date period first and keep it in periods_. Totals are extra cells inside the grids themselves,
 * tracked by freqFooter_ and crossFooter_, so code that reads a grid must leave them out where it
 * wants data.
 */
#include "forms/statistics/VarStatisticsFrm.h"

#include "charts/GraphModel.h"
#include "core/DataM.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/KMiscValueLabels.h"
#include "core/KMiscVariables.h"
#include "forms/charts/ChartFreqFrm.h"
#include "forms/charts/Opgraph.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/statistics/DateTransformFrm.h"
#include "forms/statistics/RecodeFrm.h"
#include "platform/dbf/AdsTable.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace VarStatisticsFrm;

namespace {

// Role of a crosstab header cell whose text is drawn turned by 90 degrees.
constexpr int kVerticalRole = Qt::UserRole + 1;

// Paints the crosstab's column headers, which are ordinary cells of row 0, turned when
// isVerticalClick has set kVerticalRole on them. A cell without the role gets the standard
// painting. The turned cells are drawn by hand, so selection colours and the item's own font don't
// show on them.
class VerticalHeaderDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        if (!index.data(kVerticalRole).toBool()) {
            QStyledItemDelegate::paint(p, option, index);
            return;
        }
        p->save();
        p->fillRect(option.rect, option.palette.window());
        QFont f = option.font;
        f.setBold(true);
        p->setFont(f);
        // The origin moves to the cell's bottom left corner and the axes turn, so text runs
        // upwards. In turned coordinates width and height swap: a cell 30 wide and 90 tall is
        // drawn into a rectangle of 90 by 30.
        p->translate(option.rect.left(), option.rect.bottom());
        p->rotate(-90);
        p->drawText(QRect(0, 0, option.rect.height(), option.rect.width()), Qt::AlignLeft | Qt::AlignVCenter,
                    index.data().toString());
        p->restore();
    }
};

// The flags leave out editing, and vertical centring is added to align, so callers pass the
// horizontal part. The grid that gets the item through setItem owns it.
QTableWidgetItem* Cell(const QString& text, Qt::Alignment align) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    item->setTextAlignment(align | Qt::AlignVCenter);
    return item;
}

// A position with no item reads as an empty string. Grids have such positions after clearContents
// or a new row count, and the tests for data rely on this.
QString CellText(const QTableWidget* grid, int row, int column) {
    const QTableWidgetItem* item = grid->item(row, column);
    return item ? item->text() : QString();
}

void Gauge(double percent) {
    KMisc::SetGaugeDlg(QStringLiteral("Computing"), percent, false);
    QApplication::processEvents();
}

QToolButton* ToolButton(QWidget* parent, const QString& name, const QString& text, const QString& hint) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(text);
    b->setToolTip(hint);
    return b;
}

}  // namespace

TVarStatisticsDlg::TVarStatisticsDlg(TMain& main, TDM& dm, TChartFreqDlg* chartFreq, QWidget* parent)
    : QDialog(parent), main_(main), dm_(dm), chartFreq_(chartFreq) {
    setObjectName(QStringLiteral("VarStatisticsDlg"));
    setWindowTitle(QStringLiteral("Statistics"));
    setSizeGripEnabled(true);
    resize(720, 520);
    execDialog = [](QDialog* d) { return d->exec(); };
    FValueList.SetSorted(false);

    auto* layout = new QVBoxLayout(this);
    Pager = new QTabWidget(this);
    Pager->setObjectName(QStringLiteral("Pager"));
    layout->addWidget(Pager);

    buildFrequencyPage();
    buildCrosstabPage();
    // The pages must exist by now, since connectSignals and RefreshButtons use their widgets
    // without null checks.
    connectSignals();
    RefreshButtons();
}

void TVarStatisticsDlg::buildFrequencyPage() {
    auto* freq = new QWidget(Pager);
    auto* fl = new QVBoxLayout(freq);
    auto* fTop = new QHBoxLayout;
    fTop->addWidget(new QLabel(QStringLiteral("Variable:"), freq));
    VList0 = new QComboBox(freq);
    VList0->setObjectName(QStringLiteral("VList0"));
    fTop->addWidget(VList0, 1);
    ComputeFreqBtn = new QPushButton(QStringLiteral("Search"), freq);
    ComputeFreqBtn->setObjectName(QStringLiteral("ComputeFreqBtn"));
    fTop->addWidget(ComputeFreqBtn);
    isTotal = new QCheckBox(QStringLiteral("Total"), freq);
    isTotal->setObjectName(QStringLiteral("isTotal"));
    fTop->addWidget(isTotal);
    fl->addLayout(fTop);
    auto* fButtons = new QHBoxLayout;
    ChartFreqBtn = new QPushButton(QStringLiteral("Chart selected rows"), freq);
    ChartFreqBtn->setObjectName(QStringLiteral("ChartFreqBtn"));
    SaveFreqBtn =
        ToolButton(freq, QStringLiteral("SaveFreqBtn"), QStringLiteral("Save"), QStringLiteral("Save chart"));
    PrintFreqBtn = ToolButton(freq, QStringLiteral("PrintFreqBtn"), QStringLiteral("Print"),
                              QStringLiteral("Print chart"));
    SaveToReport = ToolButton(freq, QStringLiteral("SaveToReport"), QStringLiteral("Report"),
                              QStringLiteral("Append document to report"));
    for (QWidget* w : std::initializer_list<QWidget*>{ChartFreqBtn, SaveFreqBtn, PrintFreqBtn, SaveToReport})
        fButtons->addWidget(w);
    fButtons->addStretch();
    fl->addLayout(fButtons);
    FGrid = new QTableWidget(0, 4, freq);
    FGrid->setObjectName(QStringLiteral("FGrid"));
    FGrid->setHorizontalHeaderLabels({QStringLiteral("VALUE"), QStringLiteral("FREQUENCY"),
                                      QStringLiteral("TOTAL PERCENT"), QStringLiteral("VALID PERCENT")});
    FGrid->verticalHeader()->hide();
    FGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    FGrid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    fl->addWidget(FGrid, 1);
    Pager->addTab(freq, QStringLiteral("Frequency"));

    FreqPopup = new QMenu(this);
    QMenu* copy = FreqPopup->addMenu(QStringLiteral("Copy"));
    connect(copy->addAction(QStringLiteral("Table")), &QAction::triggered, this,
            [this] { CopyTable(FGrid, 0); });
    connect(copy->addAction(QStringLiteral("Selection")), &QAction::triggered, this,
            [this] { CopyTable(FGrid, 1); });
    connect(copy->addAction(QStringLiteral("Selection && Header")), &QAction::triggered, this,
            [this] { CopyTable(FGrid, 2); });
    Recode1 = FreqPopup->addAction(QStringLiteral("Recode..."));
    Recode1->setObjectName(QStringLiteral("Recode1"));
    connect(Recode1, &QAction::triggered, this, &TVarStatisticsDlg::Recode1Click);
    // The right to recode depends on the variable in VList0, so it's worked out again each time
    // the menu opens.
    connect(FGrid, &QWidget::customContextMenuRequested, this, [this](QPoint pos) {
        Recode1->setEnabled(RecodeAllowed());
        FreqPopup->popup(FGrid->viewport()->mapToGlobal(pos));
    });
}

void TVarStatisticsDlg::buildCrosstabPage() {
    auto* cross = new QWidget(Pager);
    auto* cl = new QVBoxLayout(cross);
    auto* cTop = new QGridLayout;
    cTop->addWidget(new QLabel(QStringLiteral("Tabulate:"), cross), 0, 0);
    VList1 = new QComboBox(cross);
    VList1->setObjectName(QStringLiteral("VList1"));
    cTop->addWidget(VList1, 0, 1);
    cTop->addWidget(new QLabel(QStringLiteral("With:"), cross), 1, 0);
    VList2 = new QComboBox(cross);
    VList2->setObjectName(QStringLiteral("VList2"));
    cTop->addWidget(VList2, 1, 1);
    cTop->addWidget(new QLabel(QStringLiteral("Display:"), cross), 0, 2);
    DisplayList = new QComboBox(cross);
    DisplayList->setObjectName(QStringLiteral("DisplayList"));
    DisplayList->addItems({QStringLiteral("Count"), QStringLiteral("Row percent"),
                           QStringLiteral("Column percent"), QStringLiteral("Total percent")});
    cTop->addWidget(DisplayList, 0, 3);
    ShowMissing = new QCheckBox(QStringLiteral("With missing values"), cross);
    ShowMissing->setObjectName(QStringLiteral("ShowMissing"));
    cTop->addWidget(ShowMissing, 1, 2);
    isTotal2 = new QCheckBox(QStringLiteral("Total"), cross);
    isTotal2->setObjectName(QStringLiteral("isTotal2"));
    cTop->addWidget(isTotal2, 1, 3);
    RunBtn = new QPushButton(QStringLiteral("Search"), cross);
    RunBtn->setObjectName(QStringLiteral("RunBtn"));
    cTop->addWidget(RunBtn, 0, 4);
    cl->addLayout(cTop);
    auto* cButtons = new QHBoxLayout;
    ChartBtn = new QPushButton(QStringLiteral("Chart selected rows"), cross);
    ChartBtn->setObjectName(QStringLiteral("ChartBtn"));
    isVertical = ToolButton(cross, QStringLiteral("isVertical"), QStringLiteral("Vertical"),
                            QStringLiteral("Vertical column headers"));
    isVertical->setCheckable(true);
    SaveCrossBtn = ToolButton(cross, QStringLiteral("SaveCrossBtn"), QStringLiteral("Save"),
                              QStringLiteral("Save chart"));
    PrintCrossBtn = ToolButton(cross, QStringLiteral("PrintCrossBtn"), QStringLiteral("Print"),
                               QStringLiteral("Print chart"));
    SaveToReport2 = ToolButton(cross, QStringLiteral("SaveToReport2"), QStringLiteral("Report"),
                               QStringLiteral("Append document to report"));
    FilterBtn = new QPushButton(QStringLiteral("Filter cases"), cross);
    FilterBtn->setObjectName(QStringLiteral("ElGraphicButton1"));
    for (QWidget* w : std::initializer_list<QWidget*>{ChartBtn, isVertical, SaveCrossBtn, PrintCrossBtn,
                                                      SaveToReport2, FilterBtn})
        cButtons->addWidget(w);
    cButtons->addStretch();
    cl->addLayout(cButtons);
    // Row 0 and column 0 of this grid serve as its headers, which is why Qt's own headers are
    // hidden. Data at row r and column c of the crosstab therefore sit at r + 1, c + 1. The blank
    // 2 by 2 grid is the state RefreshButtons takes for no data.
    CGrid = new QTableWidget(2, 2, cross);
    CGrid->setObjectName(QStringLiteral("CGrid"));
    CGrid->horizontalHeader()->hide();
    CGrid->verticalHeader()->hide();
    CGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // setItemDelegate doesn't take ownership, so the grid is made the delegate's parent to have it
    // deleted.
    CGrid->setItemDelegate(new VerticalHeaderDelegate(CGrid));
    CGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    cl->addWidget(CGrid, 1);
    Pager->addTab(cross, QStringLiteral("Crosstab"));
    CrossPopup = new QMenu(this);
    QMenu* ccopy = CrossPopup->addMenu(QStringLiteral("Copy"));
    connect(ccopy->addAction(QStringLiteral("Table")), &QAction::triggered, this,
            [this] { CopyTable(CGrid, 0); });
    connect(ccopy->addAction(QStringLiteral("Cells")), &QAction::triggered, this,
            [this] { CopyTable(CGrid, 1); });
    connect(ccopy->addAction(QStringLiteral("Cells && headers")), &QAction::triggered, this,
            [this] { CopyTable(CGrid, 2); });
    connect(CGrid, &QWidget::customContextMenuRequested, this,
            [this](QPoint pos) { CrossPopup->popup(CGrid->viewport()->mapToGlobal(pos)); });
}

void TVarStatisticsDlg::connectSignals() {
    connect(ComputeFreqBtn, &QPushButton::clicked, this, &TVarStatisticsDlg::ComputeFreqBtnClick);
    // This re-enables the button that ComputeFreqBtnClick turned off.
    connect(VList0, &QComboBox::currentIndexChanged, this, [this] { ComputeFreqBtn->setEnabled(true); });
    connect(isTotal, &QCheckBox::clicked, this, &TVarStatisticsDlg::isTotalClick);
    connect(ChartFreqBtn, &QPushButton::clicked, this, &TVarStatisticsDlg::ChartFreqBtnClick);
    connect(SaveFreqBtn, &QToolButton::clicked, this, &TVarStatisticsDlg::SaveFreqBtnClick);
    connect(PrintFreqBtn, &QToolButton::clicked, this, [this] { main_.PrintTheGrid(freqTitle(), FGrid); });
    connect(SaveToReport, &QToolButton::clicked, this,
            [this] { main_.AppendGridToReport(freqTitle(), QString(), FGrid); });
    connect(VList1, &QComboBox::currentIndexChanged, this, &TVarStatisticsDlg::VList1Change);
    connect(VList2, &QComboBox::currentIndexChanged, this, &TVarStatisticsDlg::VList2Change);
    // Missing values and the kind of display take effect at the next Search, so their controls
    // share the handler that re-enables it.
    connect(ShowMissing, &QCheckBox::clicked, this, &TVarStatisticsDlg::VList2Change);
    connect(DisplayList, &QComboBox::currentIndexChanged, this, &TVarStatisticsDlg::VList2Change);
    connect(RunBtn, &QPushButton::clicked, this, &TVarStatisticsDlg::RunBtnClick);
    connect(isTotal2, &QCheckBox::clicked, this, &TVarStatisticsDlg::isTotal2Click);
    connect(isVertical, &QToolButton::clicked, this, &TVarStatisticsDlg::isVerticalClick);
    connect(ChartBtn, &QPushButton::clicked, this, &TVarStatisticsDlg::ChartBtnClick);
    connect(SaveCrossBtn, &QToolButton::clicked, this, &TVarStatisticsDlg::SaveCrossBtnClick);
    connect(PrintCrossBtn, &QToolButton::clicked, this, [this] { main_.PrintTheGrid(crossTitle(), CGrid); });
    connect(SaveToReport2, &QToolButton::clicked, this,
            [this] { main_.AppendGridToReport(crossTitle(), QString(), CGrid); });
    connect(FilterBtn, &QPushButton::clicked, this, &TVarStatisticsDlg::ElGraphicButton1Click);
}

TVarStatisticsDlg::~TVarStatisticsDlg() = default;

int TVarStatisticsDlg::runDialog(QDialog* dialog) {
    return execDialog ? execDialog(dialog) : dialog->exec();
}

void TVarStatisticsDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The table of the chosen variable is computed once the window stands on the screen, so
    // that the date-period question and "No data!" come over it.
    QTimer::singleShot(0, this, [this] { FormActivate(); });
}

void TVarStatisticsDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Alt) update();
    QDialog::keyPressEvent(event);
}

// Called after each show. The report buttons are brought up to date every time, the rest once, so
// a window shown again keeps its choices and tables.
void TVarStatisticsDlg::FormActivate() {
    for (QToolButton* b : {SaveToReport, SaveToReport2}) b->setVisible(main_.reportPagesOffered());
    if (FirstActivation) {
        FirstActivation = false;
        eligible_ = dm_.Table1.Active() ? EligibleVariables(dm_.Table1) : QStringList();
        // With signals blocked, filling VList1 doesn't run VList1Change for interim indexes; it's
        // called once by hand below, when both lists stand.
        const QSignalBlocker b0(VList0), b1(VList1);
        VList0->clear();
        VList0->addItems(eligible_);
        VList1->clear();
        VList1->addItems(eligible_);
        // CurrentVarName names the variable to start with. If it isn't eligible, the first
        // variable is merely selected and no table is computed.
        const int current = static_cast<int>(eligible_.indexOf(CurrentVarName));
        VList0->setCurrentIndex(current >= 0 ? current : (eligible_.isEmpty() ? -1 : 0));
        VList1->setCurrentIndex(current >= 0 ? current : (eligible_.isEmpty() ? -1 : 0));
        VList1Change();
        if (current >= 0) ComputeFreqBtnClick();
    }
}

// Refused for a variable KMisc doesn't know and for a read-only one. The length is tested before
// at(14), which mustn't be called past the end of a shorter rights string.
bool TVarStatisticsDlg::RecodeAllowed() const {
    const QString var = VList0->currentText();
    const KMisc::VariableInfo* v = KMisc::GetVar(var);
    if (!v || v->ReadOnly) return false;
    // The 15th right is "Modify variables".
    return KMisc::UserRights.size() >= 15 && KMisc::UserRights.at(14) == u'1';
}

// Search is switched off afterwards until VList0 changes, even if the computation failed or found
// no data. Recode1Click calls this method directly, so the disabled button doesn't stop a recount.
void TVarStatisticsDlg::ComputeFreqBtnClick() {
    if (VList0->currentIndex() < 0) return;
    ComputeStats(VList0->currentText());
    RefreshButtons();
    ComputeFreqBtn->setEnabled(false);
}

// Passes the question through DateTransformFrm's variables, which are set before the dialog is
// constructed, and takes the answer from there too. The dialog's exit code isn't looked at, so
// PeriodKind is read back in either case.
void TVarStatisticsDlg::AskPeriod(const QString& var1, bool date1, const QString& var2, bool date2) {
    DateTransformFrm::PeriodVar1IsDate = date1;
    DateTransformFrm::PeriodVar2IsDate = date2;
    DateTransformFrm::CombineVar1 = var1;
    DateTransformFrm::CombineVar2 = var2;
    // True for a date without a time of day. A variable that isn't a date gives false through
    // date1, just as a date/time one does.
    DateTransformFrm::Var1DateOnly = date1 && !IsDateTimeField(dm_.Table1, var1);
    DateTransformFrm::Var2DateOnly = date2 && !IsDateTimeField(dm_.Table1, var2);
    TDateTransformDlg dlg(this);
    runDialog(&dlg);
    periods_.PeriodKind = DateTransformFrm::PeriodKind;
}

bool TVarStatisticsDlg::hasFooter(QTableWidget* grid) const {
    return grid == FGrid ? freqFooter_ : crossFooter_;
}

// Expects at least four texts in each row. Going through zero rows first throws away the old
// items, and with them the selection.
void TVarStatisticsDlg::fillFrequencyGrid(const std::vector<QStringList>& rows) {
    FGrid->setRowCount(0);
    FGrid->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r)
        for (int c = 0; c < 4; ++c)
            FGrid->setItem(r, c,
                           Cell(rows[static_cast<size_t>(r)][c], c == 0 ? Qt::AlignRight : Qt::AlignHCenter));
    FGrid->resizeColumnsToContents();
    for (int c = 0; c < 4; ++c) FGrid->setColumnWidth(c, FGrid->columnWidth(c) + 8);
}

// Order matters here: the footer goes first, then the grid is emptied, the period is asked for,
// the values are counted and the rows written. Failure or no data ends early with an empty grid,
// which RefreshButtons then treats as nothing to save or chart.
void TVarStatisticsDlg::ComputeStats(const QString& varName) {
    const bool total = isTotal->isChecked();
    // freqFooter_ must be cleared along with the row. Left true, it would keep isTotalClick from
    // adding a total to the new table, and the chart would drop its last real row.
    if (freqFooter_) {
        FGrid->removeRow(FGrid->rowCount() - 1);
        freqFooter_ = false;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    setWindowTitle(QStringLiteral("Statistics - ") + varName);
    FGrid->setRowCount(0);
    const TVarKind kind = dm_.Table1.Active() ? KindOfField(dm_.Table1, varName) : vkText;
    if (kind == vkDate) {
        // The wait cursor is an application override, so it's lifted while the user answers the
        // question and put back after it.
        QApplication::restoreOverrideCursor();
        AskPeriod(varName, true, QString(), false);
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    bool any = false;
    try {
        // The qualified name is needed: a plain ComputeStats would find this method and not the
        // namespace's function.
        any = VarStatisticsFrm::ComputeStats(dm_, varName, periods_, Gauge);
    } catch (const std::exception& e) {
        KMisc::SetGaugeDlg(QString(), 0, false);
        QApplication::restoreOverrideCursor();
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
        return;
    }
    KMisc::SetGaugeDlg(QString(), 0, false);
    QApplication::restoreOverrideCursor();
    if (!any) {
        KMisc::hvShowMessage(QStringLiteral("No data!"));
        return;
    }
    const auto rows = FrequencyRows(FValueList, StValid, StMissing, [this](const QString& category) {
        return isDate ? periods_.DateLabel(category) : KMisc::SortValueOrLabel(CurrentVarName, category);
    });
    fillFrequencyGrid(rows);
    if (total) isTotalClick();
}

// Brings the footer in line with the check box and does nothing when the two already agree.
// freqFooter_ is what ComputeStats, the chart and recoding use to find out that the last row isn't
// data.
void TVarStatisticsDlg::isTotalClick() {
    if (isTotal->isChecked() && !freqFooter_) {
        if (FGrid->rowCount() == 0) return;
        std::vector<QStringList> rows;
        for (int r = 0; r < FGrid->rowCount(); ++r)
            rows.push_back(
                {CellText(FGrid, r, 0), CellText(FGrid, r, 1), CellText(FGrid, r, 2), CellText(FGrid, r, 3)});
        // Columns 2 and 3 hold percentages and are named as such to TotalRow; column 1 holds
        // counts.
        const QStringList total = TotalRow(rows, 4, {2, 3});
        const int r = FGrid->rowCount();
        FGrid->insertRow(r);
        for (int c = 0; c < 4; ++c) {
            QTableWidgetItem* item = Cell(total[c], c == 0 ? Qt::AlignRight : Qt::AlignHCenter);
            QFont f = item->font();
            f.setBold(true);
            item->setFont(f);
            FGrid->setItem(r, c, item);
        }
        freqFooter_ = true;
    } else if (!isTotal->isChecked() && freqFooter_) {
        FGrid->removeRow(FGrid->rowCount() - 1);
        freqFooter_ = false;
    }
}

void TVarStatisticsDlg::RefreshButtons() {
    RunBtn->setEnabled(VList1->currentIndex() >= 0 && VList2->currentIndex() >= 0);
    const bool crossData =
        CGrid->rowCount() > 1 && CGrid->columnCount() > 1 && !CellText(CGrid, 0, 1).isEmpty();
    for (QWidget* w :
         std::initializer_list<QWidget*>{SaveToReport2, SaveCrossBtn, PrintCrossBtn, isVertical, ChartBtn})
        w->setEnabled(crossData);
    const bool freqData = FGrid->rowCount() > 0 && !CellText(FGrid, 0, 1).isEmpty();
    for (QWidget* w : std::initializer_list<QWidget*>{SaveToReport, SaveFreqBtn, PrintFreqBtn})
        w->setEnabled(freqData);
    // With over 100 values ChartFreqBtnClick opens the chart without bars, so it's offered just
    // for numbers and dates: at 100 a text variable can be charted, at 101 it can't.
    if (FValueList.Count() > 100)
        ChartFreqBtn->setEnabled((isNumeric || isDate) && freqData);
    else
        ChartFreqBtn->setEnabled(freqData);
}

void TVarStatisticsDlg::ChartFreqBtnClick() {
    if (!chartFreq_) return;
    ChartFreqFrm::TFreqData data;
    data.varName = CurrentVarName;
    // The footer isn't a value: 6 grid rows with the total showing mean 5 rows of data.
    const int rows = FGrid->rowCount() - (freqFooter_ ? 1 : 0);
    for (int r = 0; r < rows; ++r)
        data.rows.emplace_back(CellText(FGrid, r, 0), CellText(FGrid, r, 1).toInt());
    for (int i = 0; i < FValueList.Count(); ++i)
        data.values.emplace_back(FValueList.Strings(i), static_cast<int>(FValueList.Tag(i)));
    data.stValid = StValid;
    data.isNumeric = isNumeric;
    data.isDate = isDate;
    data.isDateTime = isDateTime;
    // A histogram needs values on a scale, so a numeric variable marked nominal doesn't get one.
    const bool histogram = (isNumeric || isDate) && !isNominal;
    const bool bars = FValueList.Count() <= 100;
    chartFreq_->Open(data, histogram, bars);
}

// The menu entry is disabled without the right, and the test is repeated here before anything is
// changed. The recode dialog gets the selected values as their displayed texts; with none selected
// it gets an empty list.
void TVarStatisticsDlg::Recode1Click() {
    if (!RecodeAllowed()) return;
    QStringList selected;
    const int rows = FGrid->rowCount() - (freqFooter_ ? 1 : 0);
    for (int r = 0; r < rows; ++r)
        if (FGrid->item(r, 0) && FGrid->item(r, 0)->isSelected()) selected << CellText(FGrid, r, 0);
    {
        TRecodeDlg dlg(dm_, this);
        dlg.execDialog = execDialog;
        dlg.Execute(VList0->currentText(), selected);
    }
    // The data may have been recoded, so the main window's case pane is told to read its record
    // again and the frequencies are counted anew, whatever the dialog's result.
    main_.casesPane().ReadRecord(true, false, true);
    ComputeFreqBtnClick();
}

// Writes tab separated fields with a CRLF after each line, also the last. FGrid has its headings
// in Qt's header, CGrid in row 0 and column 0, and that's why they're collected in two ways. With
// nothing selected, modes 1 and 2 leave the clipboard as it was.
void TVarStatisticsDlg::CopyTable(QTableWidget* grid, int mode) {
    // mode 0 the whole grid, 1 the selected cells, 2 the selected cells with their headers.
    const bool header = grid == FGrid && mode != 1;
    QStringList lines;
    int r0 = 0, r1 = grid->rowCount() - 1, c0 = 0, c1 = grid->columnCount() - 1;
    if (mode != 0) {
        const QList<QTableWidgetSelectionRange> ranges = grid->selectedRanges();
        if (ranges.isEmpty()) return;
        r0 = ranges.first().topRow();
        r1 = ranges.first().bottomRow();
        c0 = ranges.first().leftColumn();
        c1 = ranges.first().rightColumn();
    }
    if (header) {
        QStringList h;
        for (int c = c0; c <= c1; ++c) h << grid->horizontalHeaderItem(c)->text();
        lines << h.join(u'\t');
    } else if (mode == 2 && r0 > 0) {
        QStringList h;
        // The corner cell goes in front when row labels will be added too, which keeps headers
        // above their columns. Selecting columns 2 to 3 in rows 4 to 5 yields three lines of three
        // fields. A selection that starts in row 0 already contains the headers and skips this.
        if (c0 > 0) h << CellText(grid, 0, 0);
        for (int c = c0; c <= c1; ++c) h << CellText(grid, 0, c);
        lines << h.join(u'\t');
    }
    for (int r = r0; r <= r1; ++r) {
        QStringList line;
        if (mode == 2 && grid == CGrid && c0 > 0) line << CellText(grid, r, 0);
        for (int c = c0; c <= c1; ++c) line << CellText(grid, r, c);
        lines << line.join(u'\t');
    }
    QApplication::clipboard()->setText(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
}

QString TVarStatisticsDlg::freqTitle() const { return QStringLiteral("Frequency of ") + CurrentVarName; }

// Uses the variables of the last Search, not the ones now picked in the lists, so that the title
// fits the table on show.
QString TVarStatisticsDlg::crossTitle() const {
    return QStringLiteral("Crosstab of %1 and %2").arg(crosstab_.rowVar, crosstab_.columnVar);
}

void TVarStatisticsDlg::SaveFreqBtnClick() { main_.SaveTableToDisk(true, freqTitle(), FGrid, true, true); }

void TVarStatisticsDlg::SaveCrossBtnClick() { main_.SaveTableToDisk(true, crossTitle(), CGrid, true, true); }

// Leaves the first variable out of the second list, so that none is tabulated with itself, and
// keeps the earlier second choice where it can. With A, B and C and C as the second, picking B
// leaves A and C with C kept; picking C leaves A and B and falls back to A.
void TVarStatisticsDlg::VList1Change() {
    const QString previous = VList2->currentText();
    const QString chosen = VList1->currentText();
    {
        const QSignalBlocker block(VList2);
        VList2->clear();
        for (const QString& v : eligible_)
            if (v != chosen) VList2->addItem(v);
        const int keep = VList2->findText(previous);
        VList2->setCurrentIndex(keep >= 0 ? keep : (VList2->count() > 0 ? 0 : -1));
    }
    RefreshButtons();
    RunBtn->setEnabled(VList1->currentIndex() >= 0 && VList2->currentIndex() >= 0);
}

void TVarStatisticsDlg::VList2Change() {
    RunBtn->setEnabled(VList1->currentIndex() >= 0 && VList2->currentIndex() >= 0);
}

// The filter can change the cases without a change in the lists, so Search is made available again
// by hand.
void TVarStatisticsDlg::ElGraphicButton1Click() {
    if (QAction* filter = main_.menuItem(QStringLiteral("FilterCmd"))) filter->trigger();
    RunBtn->setEnabled(true);
}

void TVarStatisticsDlg::RunBtnClick() {
    if (VList1->currentIndex() < 0 || VList2->currentIndex() < 0) return;
    const bool total = isTotal2->isChecked();
    // The totals take a row and a column here, and both go before the grid gets its new size.
    // crossFooter_ has to fall with them, or isTotal2Click below would add none.
    if (crossFooter_) {
        CGrid->removeRow(CGrid->rowCount() - 1);
        CGrid->removeColumn(CGrid->columnCount() - 1);
        crossFooter_ = false;
    }
    crosstab_.rowVar = VList1->currentText();
    crosstab_.columnVar = VList2->currentText();
    const TVarKind rowKind = KindOfField(dm_.Table1, crosstab_.rowVar);
    const TVarKind columnKind = KindOfField(dm_.Table1, crosstab_.columnVar);
    // One question covers both variables, and its single answer in periods_ applies to whichever
    // of them is a date.
    if (rowKind == vkDate || columnKind == vkDate)
        AskPeriod(crosstab_.rowVar, rowKind == vkDate, crosstab_.columnVar, columnKind == vkDate);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    bool any = false;
    try {
        any = ComputeCrosstab(dm_, crosstab_, ShowMissing->isChecked(), periods_, Gauge);
    } catch (const std::exception& e) {
        KMisc::SetGaugeDlg(QString(), 0, false);
        QApplication::restoreOverrideCursor();
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
        return;
    }
    KMisc::SetGaugeDlg(QString(), 0, false);
    QApplication::restoreOverrideCursor();
    CGrid->clearContents();
    // Shrinking to an empty 2 by 2 grid means that the early return below leaves the chart and
    // save buttons disabled.
    CGrid->setRowCount(2);
    CGrid->setColumnCount(2);
    if (!any) {
        KMisc::hvShowMessage(QStringLiteral("No data!"));
        RefreshButtons();
        return;
    }
    const int nr = crosstab_.rows.Count(), nc = crosstab_.columns.Count();
    CGrid->setRowCount(nr + 1);
    CGrid->setColumnCount(nc + 1);
    // The one category of the missing values keeps its name whatever the variable's type.
    auto header = [](const QString& var, const QString& category) {
        return category == kMissingCategory ? category : KMisc::SortValueOrLabel(var, category);
    };
    CGrid->setItem(0, 0, Cell(QString(), Qt::AlignRight));
    for (int r = 0; r < nr; ++r) {
        QTableWidgetItem* item = Cell(header(crosstab_.rowVar, crosstab_.rows.Strings(r)), Qt::AlignRight);
        QFont f = item->font();
        f.setBold(true);
        item->setFont(f);
        CGrid->setItem(r + 1, 0, item);
    }
    for (int c = 0; c < nc; ++c) {
        QTableWidgetItem* item =
            Cell(header(crosstab_.columnVar, crosstab_.columns.Strings(c)), Qt::AlignHCenter);
        QFont f = item->font();
        f.setBold(true);
        item->setFont(f);
        CGrid->setItem(0, c + 1, item);
    }
    // The list index is cast straight to TDisplay, so the entries added in buildCrosstabPage must
    // stay in that enum's order.
    const auto cells = CrosstabCells(crosstab_, static_cast<TDisplay>(DisplayList->currentIndex()));
    for (int r = 0; r < nr; ++r)
        for (int c = 0; c < nc; ++c)
            CGrid->setItem(r + 1, c + 1, Cell(cells[static_cast<size_t>(r)][c], Qt::AlignHCenter));
    // The header cells are new and carry no kVerticalRole yet, so the button's state is applied to
    // them again before the columns are measured.
    isVerticalClick();
    CGrid->resizeColumnsToContents();
    // Wide columns are held to 200 pixels; column 0 is left out so that row labels keep their full
    // width.
    for (int c = 1; c < CGrid->columnCount(); ++c)
        CGrid->setColumnWidth(c, std::min(200, CGrid->columnWidth(c)));
    RefreshButtons();
    // This must follow RefreshButtons, which enables Search whenever both lists have a choice.
    RunBtn->setEnabled(false);
    if (total) isTotal2Click();
}

// Adds the total row first and the total column second, so the column also runs through the new
// row and gives it a total of its own. A grid of 4 by 5 with headers becomes 5 by 6. Unticking
// removes the last row and the last column, which are still the totals because nothing is appended
// after them.
void TVarStatisticsDlg::isTotal2Click() {
    if (isTotal2->isChecked() && !crossFooter_) {
        if (CGrid->rowCount() < 2 || CellText(CGrid, 0, 1).isEmpty()) return;
        const bool percent = DisplayList->currentIndex() != dCount;
        std::vector<QStringList> rows;
        for (int r = 1; r < CGrid->rowCount(); ++r) {
            QStringList line;
            for (int c = 0; c < CGrid->columnCount(); ++c) line << CellText(CGrid, r, c);
            rows.push_back(line);
        }
        // In the percent displays every column but the labels holds percentages; for counts the
        // list stays empty.
        std::vector<int> percentColumns;
        if (percent)
            for (int c = 1; c < CGrid->columnCount(); ++c) percentColumns.push_back(c);
        const QStringList footer = TotalRow(rows, CGrid->columnCount(), percentColumns);
        const int fr = CGrid->rowCount();
        CGrid->insertRow(fr);
        for (int c = 0; c < footer.size(); ++c)
            CGrid->setItem(fr, c, Cell(footer[c], c == 0 ? Qt::AlignRight : Qt::AlignHCenter));
        const int fc = CGrid->columnCount();
        CGrid->insertColumn(fc);
        CGrid->setItem(0, fc, Cell(QStringLiteral("TOTAL"), Qt::AlignHCenter));
        for (int r = 1; r < CGrid->rowCount(); ++r) {
            QStringList line;
            for (int c = 0; c < fc; ++c) line << CellText(CGrid, r, c);
            CGrid->setItem(r, fc, Cell(RowTotal(line, percent), Qt::AlignHCenter));
        }
        for (int c = 0; c <= fc; ++c) {
            // Just the total row is made bold. It needs an item in every column: the footer filled
            // 0 to fc - 1 and the loop above fc.
            for (int r : {fr}) {
                QFont f = CGrid->item(r, c)->font();
                f.setBold(true);
                CGrid->item(r, c)->setFont(f);
            }
        }
        crossFooter_ = true;
        CGrid->resizeColumnToContents(fc);
    } else if (!isTotal2->isChecked() && crossFooter_) {
        CGrid->removeRow(CGrid->rowCount() - 1);
        CGrid->removeColumn(CGrid->columnCount() - 1);
        crossFooter_ = false;
    }
}

void TVarStatisticsDlg::isVerticalClick() {
    const bool vertical = isVertical->isChecked();
    QFontMetrics fm(CGrid->font());
    QFont bold = CGrid->font();
    bold.setBold(true);
    const QFontMetrics bfm(bold);
    int height = CGrid->rowCount() > 1 ? CGrid->rowHeight(1) : fm.height() + 6;
    for (int c = 1; c < CGrid->columnCount(); ++c) {
        QTableWidgetItem* item = CGrid->item(0, c);
        if (!item) continue;
        // Trimming takes off the space added by an earlier turn; without it repeated calls would
        // lengthen the text.
        const QString text = item->text().trimmed();
        item->setData(kVerticalRole, vertical);
        item->setText(vertical ? QStringLiteral(" ") + text : text);
        // The row must be as tall as the longest header is wide. It's measured in bold, as the
        // delegate paints it, with the width of a W as margin.
        if (vertical) height = std::max(height, bfm.horizontalAdvance(text + QStringLiteral("W")));
    }
    CGrid->setRowHeight(0, height);
}

void TVarStatisticsDlg::ChartBtnClick() {
    // Header and total are taken off: a grid of 5 rows with totals has 3 rows of data.
    const int nr = CGrid->rowCount() - 1 - (crossFooter_ ? 1 : 0);
    const int nc = CGrid->columnCount() - 1 - (crossFooter_ ? 1 : 0);
    if (nr <= 0 || nc <= 0) return;
    Opgraph::TGraphFill fill;
    fill.fromCodeFreq = false;
    fill.leftTitle = DisplayList->currentText();
    fill.bottomTitle = crosstab_.columnVar;
    fill.percent = DisplayList->currentIndex() != dCount;
    // trimmed() removes the space isVerticalClick puts before turned headers.
    for (int c = 1; c <= nc; ++c) fill.columnHeaders << CellText(CGrid, 0, c).trimmed();
    for (int r = 1; r <= nr; ++r) {
        fill.rowLabels << CellText(CGrid, r, 0);
        QStringList line;
        for (int c = 1; c <= nc; ++c) line << CellText(CGrid, r, c);
        fill.cells.push_back(line);
    }
    main_.graphDlg().ShowChart(fill);
}
