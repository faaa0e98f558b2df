#pragma once

#include "charts/ChartFreq.h"

#include <QDialog>
#include <QHash>

#include <functional>

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QToolBar;
class QToolButton;
class TChartView;
class TColorPaletteDlg;

// The "Chart" window of a variable's frequency table: vertical and horizontal bars, a pie, a
// histogram and a box-and-whisker plot, with copies, pictures, palette and label orientation.
// The statistics window opens it on the table it computed last.
class TChartFreqDlg : public QDialog {
    Q_OBJECT
public:
    explicit TChartFreqDlg(TColorPaletteDlg* paletteChooser, QWidget* parent = nullptr);

    ChartFreqFrm::TFreqChartModel model;
    kv::chart::TChart& BarChart() { return model.chart; }

    // What the statistics window does: the view buttons it offers, the first view drawn (bars
    // when offered, else the histogram), then the window shown modally.
    int Open(const ChartFreqFrm::TFreqData& data, bool histogramVisible, bool barsVisible);

    std::function<int(QDialog*)> execDialog;
    std::function<QAction*(QMenu*, QPoint)> popupMenu;
    std::function<QString()> askSaveFileName;
    // Sends the chart to the report pages (the main window's); unset, the button does nothing.
    std::function<bool(const QString& title, const QString& description, const kv::chart::TChart&)> appendChart;

    void ShowBarChart();
    void isVBarClick();
    void isHBarClick();
    void isPieClick();
    void isHistogramClick();
    void isBoxPlotClick();
    void TheLeftAxisChange();
    void View3DClick();
    void CopyChartClick();
    void Copyasbitmap1Click();
    void CopyasMetafile1Click();
    void Copyastexttable1Click();
    void SaveChartBtnClick();
    void ChartOptionsBtnClick();
    void PrintBtnClick();
    void AppendChartBtnClick();
    void ElGraphicButton1Click();
    void isVerticalClick();
    void SetAngle(int orientation);
    void Checkbuttons();

    TChartView* chartView;
    QToolBar* toolBar;
    QLabel* PlotLabel;
    QComboBox* TheLeftAxis;
    QToolButton* isVBar;
    QToolButton* isPie;
    QToolButton* isHBar;
    QToolButton* isHistogram;
    QToolButton* isBoxPlot;
    QToolButton* View3D;
    QToolButton* CopyChart;
    QToolButton* SaveChartBtn;
    QToolButton* ChartOptionsBtn;
    QToolButton* PrintBtn;
    QToolButton* AppendChartBtn;
    QToolButton* LabelBtn;
    QToolButton* PaletteBtn;
    QMenu* CopyMenu;
    QMenu* LabelMenu;

private:
    void repaintChart();
    QAction* runMenu(QMenu* menu, QPoint pos);
    void syncButtons();

    TColorPaletteDlg* paletteChooser_;
    QAction* plotAction_ = nullptr;
    QAction* plotLabelAction_ = nullptr;
    QHash<QToolButton*, QAction*> actions_;
};
