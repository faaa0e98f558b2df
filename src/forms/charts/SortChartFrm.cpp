/*
 * Sorts a bar chart as soon as a choice is clicked. Two pairs of radio buttons, one for what to
 * sort on and one for the direction, lead to ChoiceClick, which reads both pairs, hands the result
 * to the model and repaints. The last choice of each pair is remembered to skip repeated clicks.
 * The dialog holds only a reference to the model, which must outlive it.
 */
#include "forms/charts/SortChartFrm.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "charts/BarChartModel.h"

TSortChartDlg::TSortChartDlg(BarChart::TBarChartModel& model, std::function<void()> repaint, QWidget* parent)
    : QDialog(parent), model_(model), repaint_(std::move(repaint)) {
    setObjectName(QStringLiteral("SortChartDlg"));
    setWindowTitle(QStringLiteral("Sort Chart"));
    auto* top = new QVBoxLayout(this);
    auto* groups = new QHBoxLayout;
    // Each pair gets its own group box as parent, because radio buttons exclude one another among
    // siblings; under one parent, choosing an order would clear the sort key.
    auto group = [&](const QString& title, const char* a, const QString& aText, const char* b, const QString& bText,
                     QRadioButton*& first, QRadioButton*& second) {
        auto* box = new QGroupBox(title, this);
        auto* lay = new QVBoxLayout(box);
        first = new QRadioButton(aText, box);
        first->setObjectName(QString::fromLatin1(a));
        second = new QRadioButton(bText, box);
        second->setObjectName(QString::fromLatin1(b));
        first->setChecked(true);
        lay->addWidget(first);
        lay->addWidget(second);
        groups->addWidget(box);
    };
    group(QStringLiteral("Sort on:"), "Frequencies", QStringLiteral("Frequencies"), "Labels", QStringLiteral("Labels"),
          Frequencies, Labels);
    group(QStringLiteral("Order:"), "Ascending", QStringLiteral("Ascending"), "Descending", QStringLiteral("Descending"),
          Ascending, Descending);
    top->addLayout(groups);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons->button(QDialogButtonBox::Close), &QPushButton::clicked, this, &QDialog::accept);
    top->addWidget(buttons);
    lastOn_ = Frequencies;
    lastOrder_ = Ascending;
    for (QRadioButton* b : {Frequencies, Labels, Ascending, Descending})
        connect(b, &QRadioButton::clicked, this, [this, b] { ChoiceClick(b); });
}

void TSortChartDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    firstClick_ = true;
}

void TSortChartDlg::ChoiceClick(QRadioButton* choice) {
    if (!choice) return;
    choice->setChecked(true);
    // last is a reference, so assigning to it updates the member that belongs to the clicked pair.
    QRadioButton*& last = (choice == Frequencies || choice == Labels) ? lastOn_ : lastOrder_;
    const bool again = choice == last;
    last = choice;
    // After opening, a click on the checked Frequencies sorts; a second click there does nothing;
    // a click on Descending differs from lastOrder_ and sorts again.
    if (again && !firstClick_) return;
    firstClick_ = false;
    model_.SetSortOrder(Labels->isChecked(), Ascending->isChecked());
    if (repaint_) repaint_();
}
