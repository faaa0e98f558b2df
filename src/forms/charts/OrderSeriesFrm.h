#pragma once

#include "platform/chart/Chart.h"

#include <QDialog>

#include <functional>

class QListWidget;
class QRadioButton;
class QToolButton;

// The series-order dialog: moves series, or the categories of every series, up and down. It
// acts on the chart directly.
class TOrderSeriesDlg : public QDialog {
    Q_OBJECT
public:
    explicit TOrderSeriesDlg(QWidget* parent = nullptr);

    // Fills the lists from the chart and shows the dialog modally.
    void Reorder(kv::chart::TChart* chart, std::function<void()> repaint);
    std::function<int(QDialog*)> execDialog;

    void UpBtnClick();
    void DownBtnClick();
    void ChoiceClick();
    void UpdateButtons();

    QRadioButton* SeriesChoice;
    QRadioButton* ValuesChoice;
    QListWidget* SeriesList;
    QListWidget* ValuesList;
    QToolButton* UpBtn;
    QToolButton* DownBtn;

private:
    QListWidget* currentList() const;

    kv::chart::TChart* chart_ = nullptr;
    std::function<void()> repaint_;
};
