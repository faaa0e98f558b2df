#pragma once

// The "Chart Options" dialog of the correspondence maps: the labels, walls, frame and title of
// the 2D map ("Chart1") or the 3D map ("Chart2"), applied to the chart at once, and the four
// colours of the gradients that colour labels by the third axis.

#include <QDialog>
#include <QFont>

#include <functional>

#include "multivariate/maps/PCOopt.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class TPcoDLG;

class TPcoChartOpt : public QDialog {
    Q_OBJECT
public:
    // The dialog's result for "Advance editing".
    static constexpr int kAdvanceEditing = 12;

    // Applies the stored settings to both charts of the window.
    explicit TPcoChartOpt(TPcoDLG& window);
    // Stores the settings of the chart last edited and the gradient colours.
    ~TPcoChartOpt() override;

    // Makes a chart current, loads the controls from it and then from the settings file.
    void ReadChartSetting(const QString& chartName);
    // The current chart's properties into the controls.
    void LoadChartSetting();
    // The controls onto the current chart.
    void SaveChartSetting();
    void SaveSettings();
    void CheckButtons();
    // Opens the dialog on a chart; exec runs it modally (tests answer it). Returns its result.
    int Edit(const QString& chartName, const std::function<int(QDialog*)>& exec = {});

    const QString& PCOChartName() const { return chartName_; }
    const PCOopt::Controls& controls() const { return c_; }

    // Colour and font choosers; tests answer them.
    std::function<bool(kv::chart::TColor&)> chooseColor;
    std::function<bool(QFont&)> chooseFont;

    QTabWidget* Pages;
    QCheckBox* MarksTransparent;
    QComboBox* MarksBackColor;
    QCheckBox* MarksFrameVisible;
    QPushButton* ChangeMarksFont;
    QCheckBox* GroupTransparent;
    QComboBox* GroupBackColor;
    QCheckBox* GroupFrameVisible;
    QPushButton* Button1;  // group font
    QCheckBox* WallVisible;
    QCheckBox* WallTransparent;
    QCheckBox* WallDark3D;
    QComboBox* FrameColor;
    QCheckBox* ShowTitle;
    QPlainTextEdit* TitleText;
    QPushButton* Button2;  // title font
    QCheckBox* Gradient;
    QComboBox* Color3D1;
    QComboBox* Color3D2;
    QComboBox* Color3D3;
    QComboBox* Color3D4;
    QPushButton* SpeedButton1;  // advance editing
    QPushButton* CloseBtn;

private:
    PCOopt::ChartLook* chart();
    void toWidgets();
    void fromWidgets();
    void colorChosen(QComboBox* box, int index, bool gradient);
    void fontClicked(kv::chart::TChartFont& font);
    void gradientToggled(bool on);
    void reapplyGradient();

    TPcoDLG& window_;
    QString chartName_;
    PCOopt::Controls c_;
    bool loading_ = false;
};
