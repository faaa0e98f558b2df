#pragma once

// The "Chart Options" dialog of the concept maps: data points, data labels, walls and frame,
// title, bubble size and transparency of the plane map ("Chart1") or the box map ("Chart2"), each
// change applied to the map at once. It works on the series the map shows (the bubbles when its
// bubble button is down, else the points). Created with the co-occurrence window, it gives both
// series of both maps their stored settings; closing it stores the settings of what it edited.

#include "multivariate/maps/MapChartOptions.h"

#include <QDialog>
#include <QFont>

#include <functional>

class QCheckBox;
class QComboBox;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class TMapChartView;

class TOpChartDlg : public QDialog {
    Q_OBJECT
public:
    // What the dialog needs of one map: its chart, whether it shows bubbles, and how to set the
    // bubble scale and redraw the maps.
    struct Map {
        TMapChartView* chart = nullptr;
        std::function<bool()> bubbles;
        std::function<void(double)> setBubbleScale;
    };
    // Applies the stored settings to both series of both maps.
    TOpChartDlg(const Map& map2D, const Map& map3D, QWidget* parent);

    // Loads the controls from a chart ("Chart1" or "Chart2") and one series, overrides them from
    // the stored settings and applies them.
    void ReadChartSetting(const QString& chartName, bool bubbleSeries);
    // The current chart and series into the controls; the size, bubble-size and transparency
    // controls show as the series and map allow.
    void LoadChartSetting();
    // The controls onto the current chart (nothing while the controls are being loaded).
    void SaveChartSetting();
    // Opens the dialog on a chart; exec runs it modally (tests answer it). Returns its result.
    int Edit(const QString& chartName, const std::function<int(QDialog*)>& exec = {});

    const QString& ChartName() const { return chartName_; }
    const MapChartOptions::Controls& controls() const { return c_; }
    std::function<bool(kv::chart::TColor&)> chooseColor;
    std::function<bool(QFont&)> chooseFont;

    QTabWidget* Pages;
    QCheckBox* ViewPoints;
    QComboBox* PointStyle;
    QSpinBox* PointSize;
    QSpinBox* BubbleSize;
    QCheckBox* Shadow;
    QSpinBox* Transparency;
    QCheckBox* ViewLabels;
    QCheckBox* LabelTransparent;
    QComboBox* LabelBack;
    QCheckBox* LabelBorder;
    QPushButton* LabelFont;
    QSpinBox* LabelGap;
    QComboBox* BackColor;
    QCheckBox* WallsVisible;
    QCheckBox* WallsTransparent;
    QCheckBox* Dark3D;
    QCheckBox* ShowTitle;
    QPushButton* TitleFont;
    QPlainTextEdit* TitleText;
    QPushButton* CloseBtn;

private:
    const Map* current() const;
    bool bubbleSeries() const;
    void toWidgets();
    void fromWidgets();
    void colorChosen(QComboBox* box, int index);
    void fontClicked(bool title);
    void store();

    Map map2D_, map3D_;
    QString chartName_;
    MapChartOptions::Controls c_;
    bool loading_ = false;
    // While the stored settings load, the series is the one being read, not the one shown.
    bool forced_ = false, forcedBubbles_ = false;
};
