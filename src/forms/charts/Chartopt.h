#pragma once

#include "platform/chart/Chart.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QTabWidget;

// "Chart options" of the chart window: titles, axis limits, grid, value marks, legend and 3D
// look, each applied to the chart as soon as it changes. Made for one use.
class TChartOptions : public QDialog {
    Q_OBJECT
public:
    explicit TChartOptions(QWidget* parent = nullptr);

    // Fills the dialog from the chart; kind is the chart window's chart kind (2 horizontal bars).
    // view3D: the window's "3D View" button is down. repaint redraws the chart.
    void SetChartConfig(kv::chart::TChart* chart, int kind, bool view3D, std::function<void()> repaint);
    // Asks for a font; false when cancelled. Tests answer it.
    std::function<bool(kv::chart::TChartFont&)> chooseFont;

    void ApplyChange();
    void LegendLocationClick();
    void TitleChoiceClick();
    void FontClick(int title);
    void Apply3D();

    QTabWidget* Pages;
    QLineEdit* MaxEdit;
    QLineEdit* MinEdit;
    QLineEdit* IncEdit;
    QCheckBox* GridCheck;
    QComboBox* GridStyle;
    QCheckBox* MarksCheck;
    QCheckBox* ArrowCheck;
    QRadioButton* TitleRadio[4];  // Top, Bottom, Left, Right
    QPlainTextEdit* TitleMemo[4];
    QPushButton* FontBtn[4];
    QSlider* ZoomBar;
    QSlider* Pct3DBar;
    QSlider* PerspectiveBar;
    QSlider* BarWidthBar;
    QSlider* BarDepthBar;
    QCheckBox* OrthoCheck;
    QCheckBox* ShadowCheck;
    QRadioButton* LegendRadio[4];  // Right, Top, Left, Bottom
    QSpinBox* LegendOffset;
    QLabel* LegendOffsetLabel;
    QCheckBox* LegendVisible;
    QPushButton* AdvancedBtn;

private:
    kv::chart::TChart* chart_ = nullptr;
    std::function<void()> repaint_;
    bool filling_ = false;
    bool bottomAxisPage_ = false;
    bool barView_ = false;
};
