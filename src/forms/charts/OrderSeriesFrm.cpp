/*
 * Lets the user reorder a chart's series or its values while the chart stays on screen. Reorder
 * fills both lists from the chart, settles which choice is checked and runs the dialog; after that
 * an arrow click changes the chart first, repeats the move in the visible list and calls repaint_.
 * The lists are plain copies of titles and labels, so row i must keep standing for series or value
 * i.
 */
#include "forms/charts/OrderSeriesFrm.h"

#include "charts/GraphModel.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

TOrderSeriesDlg::TOrderSeriesDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("OrderSeriesDlg"));
    setWindowTitle(QStringLiteral("Order"));
    execDialog = [](QDialog* d) { return d->exec(); };
    SeriesChoice = new QRadioButton(QStringLiteral("Series"));
    ValuesChoice = new QRadioButton(QStringLiteral("Values"));
    SeriesList = new QListWidget;
    ValuesList = new QListWidget;
    UpBtn = new QToolButton;
    UpBtn->setArrowType(Qt::UpArrow);
    DownBtn = new QToolButton;
    DownBtn->setArrowType(Qt::DownArrow);
    auto* choices = new QHBoxLayout;
    choices->addWidget(SeriesChoice);
    choices->addWidget(ValuesChoice);
    auto* lists = new QHBoxLayout;
    lists->addWidget(SeriesList, 1);
    lists->addWidget(ValuesList, 1);
    auto* arrows = new QVBoxLayout;
    arrows->addStretch();
    arrows->addWidget(UpBtn);
    arrows->addWidget(DownBtn);
    arrows->addStretch();
    lists->addLayout(arrows);
    auto* ok = new QPushButton(QStringLiteral("OK"));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(choices);
    layout->addLayout(lists);
    layout->addWidget(ok, 0, Qt::AlignRight);
    // The two radio buttons exclude each other as siblings, so a switch either way toggles
    // SeriesChoice and one connection is enough.
    connect(SeriesChoice, &QRadioButton::toggled, this, &TOrderSeriesDlg::ChoiceClick);
    connect(UpBtn, &QToolButton::clicked, this, &TOrderSeriesDlg::UpBtnClick);
    connect(DownBtn, &QToolButton::clicked, this, &TOrderSeriesDlg::DownBtnClick);
    connect(SeriesList, &QListWidget::currentRowChanged, this, &TOrderSeriesDlg::UpdateButtons);
    connect(ValuesList, &QListWidget::currentRowChanged, this, &TOrderSeriesDlg::UpdateButtons);
}

void TOrderSeriesDlg::Reorder(kv::chart::TChart* chart, std::function<void()> repaint) {
    chart_ = chart;
    repaint_ = std::move(repaint);
    SeriesList->clear();
    ValuesList->clear();
    if (chart_) {
        for (int i = 0; i < chart_->SeriesCount(); ++i) SeriesList->addItem(chart_->Series(i).title);
        // Values are listed by the labels of the first series alone; a chart without series leaves
        // both lists empty.
        if (chart_->SeriesCount() > 0)
            for (const auto& p : chart_->Series(0).points) ValuesList->addItem(p.label);
    }
    // Ordering needs two rows or more. With three series of one point each, only Series is enabled
    // and it gets checked; if neither list has two rows, Series is checked and the arrows stay
    // disabled.
    ValuesChoice->setEnabled(ValuesList->count() > 1);
    SeriesChoice->setEnabled(SeriesList->count() > 1);
    if (!ValuesChoice->isEnabled())
        SeriesChoice->setChecked(true);
    else if (!SeriesChoice->isEnabled())
        ValuesChoice->setChecked(true);
    else if (!SeriesChoice->isChecked() && !ValuesChoice->isChecked())
        SeriesChoice->setChecked(true);
    // Called directly because setChecked emits nothing when the button already has that state, as
    // on a second opening.
    ChoiceClick();
    execDialog(this);
}

QListWidget* TOrderSeriesDlg::currentList() const {
    return SeriesChoice->isChecked() ? SeriesList : ValuesList;
}

void TOrderSeriesDlg::ChoiceClick() {
    SeriesList->setVisible(SeriesChoice->isChecked());
    ValuesList->setVisible(!SeriesChoice->isChecked());
    UpdateButtons();
}

void TOrderSeriesDlg::UpdateButtons() {
    QListWidget* list = currentList();
    const int i = list->currentRow();
    // With no current row i is -1 and both arrows are off; in a list of three, row 0 allows only
    // down and row 2 only up.
    DownBtn->setEnabled(i >= 0 && i < list->count() - 1);
    UpBtn->setEnabled(i > 0);
}

void TOrderSeriesDlg::UpBtnClick() {
    if (!chart_) return;
    QListWidget* list = currentList();
    const int i = list->currentRow();
    const bool moved = SeriesChoice->isChecked() ? Opgraph::MoveSeries(*chart_, i, true) : Opgraph::MoveValue(*chart_, i, true);
    if (!moved) return;
    list->insertItem(i - 1, list->takeItem(i));
    list->setCurrentRow(i - 1);
    if (repaint_) repaint_();
}

void TOrderSeriesDlg::DownBtnClick() {
    if (!chart_) return;
    QListWidget* list = currentList();
    const int i = list->currentRow();
    const bool moved = SeriesChoice->isChecked() ? Opgraph::MoveSeries(*chart_, i, false) : Opgraph::MoveValue(*chart_, i, false);
    if (!moved) return;
    // The row is taken out before the insertion, so i + 1 counts in the shortened list: moving A
    // in A, B, C leaves B, C and inserts at 1, giving B, A, C.
    list->insertItem(i + 1, list->takeItem(i));
    list->setCurrentRow(i + 1);
    if (repaint_) repaint_();
}
