#pragma once

// "Sort Chart": sorts the code bar chart on frequencies or labels, ascending or descending; every
// click on a choice sorts at once, and the dialog acts on the chart directly.

#include <QDialog>

#include <functional>

class QRadioButton;

namespace BarChart {
class TBarChartModel;
}

class TSortChartDlg : public QDialog {
    Q_OBJECT
public:
    TSortChartDlg(BarChart::TBarChartModel& model, std::function<void()> repaint, QWidget* parent = nullptr);

    // A click on one of the four choices.
    void ChoiceClick(QRadioButton* choice);

    QRadioButton* Frequencies = nullptr;
    QRadioButton* Labels = nullptr;
    QRadioButton* Ascending = nullptr;
    QRadioButton* Descending = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    BarChart::TBarChartModel& model_;
    std::function<void()> repaint_;
    // The first click after the dialog shows sorts even on the choice already checked.
    bool firstClick_ = true;
    QRadioButton* lastOn_ = nullptr;
    QRadioButton* lastOrder_ = nullptr;
};
