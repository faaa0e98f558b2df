#pragma once

#include "charts/BarChartModel.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QImage>
#include <QPoint>
#include <QStringList>

#include <functional>

class QAction;
class QCheckBox;
class QComboBox;
class QMenu;
class QTimer;
class QToolBar;
class QToolButton;
class QVBoxLayout;
class QStackedWidget;
class TChartView;
class TColorPaletteDlg;
class TMain;
class TWordCloudView;

// The code bar chart ("Chart"): one bar per code of the coding-frequency table, of the shown
// document or of an item table handed over, in vertical or horizontal bars, a pie, a donut or a
// word cloud, with the bar menu (segments, remove) and the output commands. One window for the
// run, made by the main window.
class TBarChartDlg : public QDialog {
    Q_OBJECT
public:
    TBarChartDlg(TMain& main, TColorPaletteDlg* paletteChooser, QWidget* parent = nullptr);
    ~TBarChartDlg() override;

    BarChart::TBarChartModel model;

    // Opens the chart for the coding-frequency window or the main window; any other sender gets
    // "no data source". Returns the modal result (0 when nothing was shown).
    int DisplayChart(QObject* sender);
    // Opens the chart on an item table: labels in order, values as tenths.
    int DisplayTableChart(const QStringList& labels, const QVector<int>& tenths, int nTotal, bool isPct,
                          const QString& title);
    // The measure lists after a coding-frequency run.
    void AdjustLists();
    // The document statistics of the shown document.
    void ComputeDocStat();
    // Controls to model, recompute, redraw.
    void ShowChart();

    // Views.
    void AsBarChartClick();
    void asHBarChartClick();
    void AsPieChartClick(bool donut);
    void isWordCloud2Click();
    // A click on a bar (right: the menu at once) and on a cloud word.
    void BarChartClickSeries(int point, QPoint globalPos, bool rightButton);
    void CloudClickWord(Qt::MouseButton button, QPoint globalPos, const QString& word);
    void Hide1Click();
    void Search1Click();
    void Hidemenus1Click();
    void EditChartClick();
    void CopyAsBitmap();
    void CopyAsMetafile();
    void CopyAsTextTable();
    void SaveChartClick();
    void PrintChartClick();
    void AppendChartClick();
    void PaletteClick();
    // "Sort chart": the sorting dialog on this chart.
    void SortChartClick();
    void PreviousCaseBtnClick();
    void NextCaseBtnClick();
    void RefreshButtons();
    // The deferred cloud layout: a resize while the cloud shows.
    void CloudResized();
    void CloudTimerTick();
    bool cloudPending() const { return cloudPending_; }

    // Hooks: modal runs, menus, file names, whether the left button is held (tests answer them).
    std::function<int(QDialog*)> execDialog;
    std::function<QAction*(QMenu*, QPoint)> popupMenu;
    std::function<QString()> askSaveFileName;
    std::function<bool()> leftButtonHeld;

    TChartView* chartView = nullptr;
    TWordCloudView* hvWordCloud1 = nullptr;
    QStackedWidget* Views = nullptr;
    QToolBar* toolBar = nullptr;
    QWidget* DescPanel = nullptr;
    QWidget* DocPanel = nullptr;
    QComboBox* TheLeftAxis = nullptr;
    QComboBox* TheLeftAxis2 = nullptr;
    QCheckBox* isOthers = nullptr;
    QCheckBox* chkViewUncoded = nullptr;
    QCheckBox* isPercent = nullptr;
    QCheckBox* isAllCodes = nullptr;
    QToolButton* PreviousCaseBtn = nullptr;
    QToolButton* NextCaseBtn = nullptr;
    QToolButton* AsBarChart = nullptr;
    QToolButton* asHBarChart = nullptr;
    QToolButton* AsPieChart = nullptr;
    QToolButton* AsDonutChart = nullptr;
    QToolButton* isWordCloud2 = nullptr;
    QToolButton* View3D = nullptr;
    QToolButton* LabelBtn = nullptr;
    QToolButton* PaletteBtn = nullptr;
    QToolButton* EditChart = nullptr;
    QToolButton* CopyChart = nullptr;
    QToolButton* AppendChart = nullptr;
    QToolButton* SaveChart = nullptr;
    QToolButton* PrintChart = nullptr;
    QToolButton* SortChart = nullptr;
    QMenu* BarMenu = nullptr;
    QMenu* CopyMenu = nullptr;
    QMenu* LabelMenu = nullptr;
    QAction* Search1 = nullptr;
    QAction* Hide1 = nullptr;
    QAction* Hidemenus1 = nullptr;
    QTimer* CloudTimer = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void activate();
    void syncControls();
    void readControls();
    void repaintChart();
    void layOutCloud();
    QImage cloudImage() const;
    QAction* runMenu(QMenu* menu, QPoint pos);
    int runDialog(QDialog* dialog);
    int showWindow();

    TMain& main_;
    TColorPaletteDlg* paletteChooser_;
    QStringList sAxis_, sAxis2_;
    QString memoListText_;
    QString lastWord_;
    bool filling_ = false;
    bool cloudPending_ = false;
    QElapsedTimer lastCloudRepaint_;
    QPoint dragFrom_;
    int dragRotation_ = 0, dragElevation_ = 0;
    bool dragging_ = false;

private:
    // The steps of building the window, in the order they run.
    void buildToolBar(QVBoxLayout* top);
    void buildPanels(QVBoxLayout* top);
    void buildMenus();
    void setUpWordCloud();
    void connectSignals();
};
