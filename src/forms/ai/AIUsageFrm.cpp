/*
 * Shows the AI usage log in one window, either as a cost summary or as the log lines, in two grids
 * of which one is visible at a time. The constructor leaves both grids empty, so Execute has to
 * run before the dialog is shown; it fills the summary, while the log grid is read from the file
 * again whenever a log view is chosen. The checked radio button is the state that tells what is on
 * screen. The title and the table given to the save, print and report commands are derived from
 * it, so a switch of grid must set the button too.
 */
#include "forms/ai/AIUsageFrm.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "ai/AIUsage.h"
#include "platform/runtime/FormatSettings.h"

namespace {

// Replaces the grid's content, dropping cells beyond the columns Grid created. Columns from
// rightFrom on, counted from 0, are right-aligned: 2 in the summary starts at Prompt, and 5 in the
// log does the same behind Project, Date, Engine, Model and Query.
void Fill(QTableWidget* grid, const QList<QStringList>& rows, int rightFrom) {
    grid->setUpdatesEnabled(false);
    grid->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows[r].size() && c < grid->columnCount(); ++c) {
            auto* item = new QTableWidgetItem(rows[r][c]);
            if (c >= rightFrom) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // The grid takes ownership of the item and deletes the one it held in that cell.
            grid->setItem(r, c, item);
        }
    grid->resizeColumnsToContents();
    grid->setUpdatesEnabled(true);
}

QTableWidget* Grid(const QStringList& titles, QWidget* parent) {
    auto* g = new QTableWidget(0, int(titles.size()), parent);
    g->setHorizontalHeaderLabels(titles);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->verticalHeader()->hide();
    return g;
}

}  // namespace

TAIUsageDlg::TAIUsageDlg(const QString& logFile, const QString& projectName, TableCommands commands, QWidget* parent)
    : QDialog(parent), logFile_(logFile), project_(projectName), commands_(std::move(commands)) {
    setObjectName(QStringLiteral("AIUsageDlg"));
    setWindowTitle(QStringLiteral("AI Engine Usage"));
    resize(820, 520);
    auto* l = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    SummaryBtn = new QRadioButton(QStringLiteral("Summary"), this);
    ProjectLogBtn = new QRadioButton(QStringLiteral("Project log"), this);
    FullLogBtn = new QRadioButton(QStringLiteral("Full log"), this);
    top->addWidget(SummaryBtn);
    top->addWidget(ProjectLogBtn);
    top->addWidget(FullLogBtn);
    top->addStretch(1);
    auto* save = new QPushButton(QStringLiteral("Save"), this);
    save->setToolTip(QStringLiteral("Save table to disk"));
    auto* print = new QPushButton(QStringLiteral("Print"), this);
    print->setToolTip(QStringLiteral("Print table"));
    auto* report = new QPushButton(QStringLiteral("Report"), this);
    report->setToolTip(QStringLiteral("Append table to report\nPress SHIFT key to edit/enter description"));
    top->addWidget(save);
    top->addWidget(print);
    top->addWidget(report);
    l->addLayout(top);
    SummaryGrid = Grid({QStringLiteral("Project"), QStringLiteral("Model"), QStringLiteral("Prompt"), QStringLiteral("Response"),
                        QStringLiteral("Total Tokens"), QStringLiteral("Cost")},
                       this);
    LogGrid = Grid({QStringLiteral("Project"), QStringLiteral("Date"), QStringLiteral("Engine"), QStringLiteral("Model"),
                    QStringLiteral("Query"), QStringLiteral("Prompt"), QStringLiteral("Response"), QStringLiteral("Total"),
                    QStringLiteral("Time"), QStringLiteral("Cost"), QString()},
                   this);
    l->addWidget(SummaryGrid, 1);
    l->addWidget(LogGrid, 1);
    LogGrid->hide();
    // These use clicked and not toggled, so the setChecked calls in showSummary and ShowLog do not
    // call the handlers back.
    connect(SummaryBtn, &QRadioButton::clicked, this, &TAIUsageDlg::showSummary);
    connect(ProjectLogBtn, &QRadioButton::clicked, this, [this] { ShowLog(false); });
    connect(FullLogBtn, &QRadioButton::clicked, this, [this] { ShowLog(true); });
    connect(save, &QPushButton::clicked, this, &TAIUsageDlg::SaveBtnClick);
    connect(print, &QPushButton::clicked, this, &TAIUsageDlg::PrintBtnClick);
    connect(report, &QPushButton::clicked, this, &TAIUsageDlg::ReportBtnClick);
}

void TAIUsageDlg::Execute() {
    // A log not written yet reads as an empty one.
    Fill(SummaryGrid, AIUsage::Summary(AIUsage::ReadLogLines(logFile_), project_, kv::rt::SystemFormatSettings()), 2);
    SummaryBtn->setChecked(true);
    showSummary();
}

void TAIUsageDlg::showSummary() {
    SummaryBtn->setChecked(true);
    LogGrid->hide();
    SummaryGrid->show();
}

// Reads the log file on each call, so lines added while the dialog is open appear at the next
// click. The radio button is set here as well, which keeps title and table right when the method
// is called directly.
void TAIUsageDlg::ShowLog(bool fullList) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    Fill(LogGrid, AIUsage::LogRows(AIUsage::ReadLogLines(logFile_), project_, fullList, kv::rt::SystemFormatSettings()), 5);
    (fullList ? FullLogBtn : ProjectLogBtn)->setChecked(true);
    SummaryGrid->hide();
    LogGrid->show();
    QApplication::restoreOverrideCursor();
}

// Joins the window title and the button text, as in "AI Engine Usage - Summary". Full log is the
// fallback when neither of the other two is checked.
QString TAIUsageDlg::ReturnTitle() const {
    const QRadioButton* checked = SummaryBtn->isChecked() ? SummaryBtn : ProjectLogBtn->isChecked() ? ProjectLogBtn : FullLogBtn;
    return windowTitle() + QStringLiteral(" - ") + checked->text();
}

QTableWidget* TAIUsageDlg::shownTable() const { return SummaryBtn->isChecked() ? SummaryGrid : LogGrid; }

// A command that was not supplied is an empty std::function, and calling it would throw, hence the
// test here and in the two handlers below.
void TAIUsageDlg::SaveBtnClick() {
    if (commands_.save) commands_.save(ReturnTitle(), shownTable());
}
void TAIUsageDlg::PrintBtnClick() {
    if (commands_.print) commands_.print(ReturnTitle(), shownTable());
}
void TAIUsageDlg::ReportBtnClick() {
    if (commands_.report) commands_.report(ReturnTitle(), shownTable());
}
