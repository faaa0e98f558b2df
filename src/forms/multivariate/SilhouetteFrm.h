#pragma once

// "Silhouette Analysis": how well each item of the co-occurrence window's clustering sits in its
// cluster, as a table and as horizontal bars with the average in the chart's title. It reads the
// similarities the window wrote (CROSSDAT.2) and the window's clusters; changing the number of
// clusters here changes it in the window and computes again.

#include "multivariate/clusterviews/Silhouette.h"
#include "platform/chart/Chart.h"
#include "platform/chart/ChartRenderer.h"

#include <QDialog>
#include <QImage>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QMenu;
class QSpinBox;
class QSplitter;
class QTableWidget;
class QToolButton;
class TDendrogram;
class TMain;
class TSilhouetteChart;

class TSilhouetteDlg : public QDialog {
    Q_OBJECT
public:
    // FormCreate.
    TSilhouetteDlg(TMain& main, TDendrogram& owner, QWidget* parent = nullptr);
    // FormDestroy.
    ~TSilhouetteDlg() override;

    // Computes, and shows the window modally when it is not shown yet.
    void Execute();
    void Initialize();
    void ComputeSilhouette();
    void NbClusterChange();
    // Every number of clusters from 2 to 95 % of the items; the lines are copied and shown.
    void BatchBtnClick();
    void ShowBatchResults();
    // Hover and click on the chart, by the bar under the mouse (-1: none).
    void ChartHover(int bar);
    void ChartClick(int bar);

    const Silhouette::Result& result() const { return result_; }
    const std::vector<Silhouette::Bar>& bars() const { return bars_; }
    const QStringList& batchResults() const { return batch_; }
    const kv::chart::TChart& chart() const { return chart_; }
    QImage ChartImage();

    // Which of "Chart" and "Table" a toolbar button acts on (0, 1; -1 no choice). Tests answer it.
    std::function<int(QToolButton*)> chooseTarget;
    std::function<int(QDialog*)> execDialog;

    QSpinBox* NbCluster = nullptr;
    TSilhouetteChart* Chart1 = nullptr;
    QTableWidget* SilGrid = nullptr;
    QToolButton* SaveBtn = nullptr;     // "Save chart"
    QToolButton* PrintBtn = nullptr;    // "Print chart"
    QToolButton* ReportBtn = nullptr;   // "Append table to report"
    QToolButton* CopyBtn = nullptr;     // "Copy to clipboard"
    QToolButton* PaletteBtn = nullptr;  // "Choose color palette"
    QToolButton* EditBtn = nullptr;     // "Edit chart"
    QToolButton* BatchBtn = nullptr;
    QWidget* ToolPanel = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void display();
    void toolbarAction(QToolButton* button);
    QStringList items() const;

    TMain& main_;
    TDendrogram& owner_;
    bool running_ = false;
    bool batchRunning_ = false;
    int batchLast_ = 0;
    Silhouette::Result result_;
    std::vector<Silhouette::Bar> bars_;
    QStringList batch_;
    kv::chart::TChart chart_;
};

// The bars on screen; reports the bar under the mouse as it moves and when it is clicked.
class TSilhouetteChart : public QWidget {
    Q_OBJECT
public:
    TSilhouetteChart(kv::chart::TChart& chart, QWidget* parent);
    const kv::chart::TChartLayout& layout() const { return layout_; }
    // The bar (point of the series) at a position; -1 for none.
    int barAt(const QPoint& pos) const;

signals:
    void hovered(int bar);
    void clicked(int bar);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    kv::chart::TChart& chart_;
    kv::chart::TChartLayout layout_;
};
