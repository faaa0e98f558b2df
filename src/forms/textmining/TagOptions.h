#pragma once

#include <QDialog>

#include <functional>

#include "platform/chart/Chart.h"

class QCheckBox;
class QComboBox;
class QFontComboBox;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class TWordCloudView;

// "Tag Cloud Options": edits the look of one shown word cloud; every change goes to the cloud at
// once and the dialog only closes. Its last state is kept in section "TAG CLOUD" of the program
// settings file: read when it is made, written when it is destroyed.
class TTagOptionsDlg : public QDialog {
    Q_OBJECT
public:
    explicit TTagOptionsDlg(QWidget* parent = nullptr);
    ~TTagOptionsDlg() override;

    // Shows the cloud's settings and the dialog modally.
    void Execute(TWordCloudView* cloud);
    // Copies the dialog's state to the cloud, then lays it out again or only repaints it.
    void ApplySettings(bool regenerate);
    // Loads a colour scheme's preset into the selectors (nothing for 4 "Custom").
    void LoadScheme(int scheme);

    // Runs the dialog modally; tests replace it.
    std::function<int(QDialog*)> execDialog;
    // Chooses a colour from the current one; an invalid colour on Cancel. Tests replace it.
    std::function<kv::chart::TColor(kv::chart::TColor current, bool& ok)> chooseColor;

    QTabWidget* Pages;
    QRadioButton* isColorEach;
    QComboBox* ColorPalette;
    QRadioButton* isGradient;
    QComboBox* ColorScheme;
    QPushButton* oStartColor;
    QPushButton* oMiddleColor;
    QCheckBox* IsMiddle;
    QPushButton* oEndColor;
    QFontComboBox* FontList;
    QCheckBox* isShadow;
    QSpinBox* ShadowSize;
    QRadioButton* isRectangular;
    QRadioButton* isEllipse;
    QRadioButton* isFromCenter;
    QRadioButton* isRandom;
    QPushButton* BitBtn1;

    kv::chart::TColor startColor() const { return start_; }
    kv::chart::TColor middleColor() const { return middle_; }
    kv::chart::TColor endColor() const { return end_; }
    void setColors(kv::chart::TColor start, kv::chart::TColor middle, kv::chart::TColor end);
    // The font the selector stands for.
    kv::chart::TChartFont selectedFont() const;

private:
    void readSettings();
    void writeSettings();
    void pickColor(int which);
    void showColors();

    TWordCloudView* cloud_ = nullptr;
    kv::chart::TColor start_ = 0x808080, middle_ = 0x808080, end_ = 0;
    kv::chart::TChartFont font_;
    bool loading_ = false;
};
