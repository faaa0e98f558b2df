#pragma once

#include "charts/GraphModel.h"
#include "platform/chart/ChartRenderer.h"

#include <QDialog>
#include <QSizeF>

#include <functional>

class QAction;
class QMenu;
class QToolBar;
class QToolButton;
class TColorPaletteDlg;

// The chart component on screen: draws its chart, reports clicks on bars and 3D drags.
class TChartView : public QWidget {
    Q_OBJECT
public:
    TChartView(kv::chart::TChart& chart, QWidget* parent = nullptr);
    const kv::chart::TChartLayout& layout() const { return layout_; }

signals:
    void seriesClicked(int series, int point, QPoint globalPos);
    void backgroundRightClicked(QPoint globalPos);
    void dragStarted(QPoint pos);
    void dragged(QPoint pos);
    void dragEnded();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    kv::chart::TChart& chart_;
    kv::chart::TChartLayout layout_;
};

// The chart windows' "Save chart" dialog: the picture formats and the chart file.
QString AskChartFileName(QWidget* parent);

// Prints a chart through the print preview, with margins of 5 percent and the proportions it has
// on screen; run shows the preview (tests answer it).
void PrintChartWithPreview(QWidget* parent, const kv::chart::TChart& chart, QSizeF screen,
                           const std::function<int(QDialog*)>& run);

// The "Chart" window: a crosstab's selected rows as a chart, one series per row, with its views,
// exchange of rows and columns, palette, order, options and output.
class TGraphDlg : public QDialog {
    Q_OBJECT
public:
    explicit TGraphDlg(QWidget* parent = nullptr);

    Opgraph::TGraphModel model;
    kv::chart::TChart& BarChart() { return model.chart; }

    // What a crosstab window does: fills the chart, shows the window modally and empties it again
    // when it closes. Without rows it says "Please select rows to chart" and shows nothing.
    int ShowChart(const Opgraph::TGraphFill& fill);

    // Hooks for the outside: modal runs, menus, file names, the report and the retrieval of a
    // clicked bar. Tests answer them.
    std::function<int(QDialog*)> execDialog;
    std::function<QAction*(QMenu*, QPoint)> popupMenu;
    std::function<QString()> askSaveFileName;
    std::function<bool(const QString& title, const QString& description, const kv::chart::TChart&)> appendChart;
    std::function<void(const QString& series, const QString& label, bool switched)> retrieveSegments;
    // The count measure and variable of the last coding-by-variable run, for the report title.
    QString CurrentCountList;
    QString CurrentVarList;

    void setPaletteChooser(TColorPaletteDlg* chooser);

    // Toolbar handlers.
    void KindClick(int kind);
    void SwitchClick();
    void View3DbtnClick();
    void Set3DType(int type);
    void SetAngle(int orientation);
    void SpeedButton1Click();  // edit
    void SpeedButton2Click();  // save
    void HelpBtnClick();       // print
    void AppendChart2Click();
    void ElGraphicButton1Click();  // palette
    void OrderSeriesBtnClick();
    void Copyasbitmap1Click();
    void CopyasMetafile1Click();
    void Copyastexttable1Click();
    void CopyChartClick();
    void Hidemenus1Click();
    void BarChartClickSeries(int series, int point, QPoint globalPos);
    void ChartContextMenu(QPoint globalPos);

    // Mirrors the model's button states on the toolbar.
    void SyncButtons();
    QToolButton* kindButton(int kind) const;

    TChartView* chartView;
    QToolBar* toolBar;
    QToolButton* SpeedButton1;  // "Edit chart"
    QToolButton* CopyChart;
    QToolButton* SpeedButton2;  // "Save chart"
    QToolButton* Switch;
    QToolButton* View3Dbtn;
    QToolButton* HelpBtn;  // "Print chart"
    QToolButton* AppendChart2;
    QToolButton* LabelBtn;
    QToolButton* ElGraphicButton1;  // "Change color palette"
    QToolButton* OrderSeriesBtn;
    QMenu* PopupMenu2;  // click on a bar
    QMenu* CopyMenu;
    QMenu* Menu3D;
    QMenu* LabelMenu;
    QAction* Search1;
    QAction* Remove1;
    QAction* Remove2;
    QAction* Hidemenus1;
    QAction* HideSeparator;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void repaintChart();
    QAction* runMenu(QMenu* menu, QPoint pos);
    int runDialog(QDialog* dialog);

    QList<QPair<int, QToolButton*>> kindButtons_;
    TColorPaletteDlg* paletteChooser_ = nullptr;
};
