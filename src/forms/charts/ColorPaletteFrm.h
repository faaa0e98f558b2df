#pragma once

#include "platform/chart/Chart.h"

#include <QDialog>
#include <QMap>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class TCustomPaletteDlg;

// The palette chooser: one of the 21 chart palettes or the custom one, applied at once to the
// chart of the window that opened it (its caller code).
class TColorPaletteDlg : public QDialog {
    Q_OBJECT
public:
    // Caller codes.
    enum { kCodeBarChart = 1, kGraphChart = 2, kProximityPlot = 3, kFrequencyChart = 4 };

    explicit TColorPaletteDlg(QWidget* parent = nullptr);

    // A chart that a caller code recolours; isBar tells whether "Color each" is offered now.
    struct Target {
        kv::chart::TChart* chart = nullptr;
        std::function<void()> repaint;
        std::function<bool()> offersColorEach;
    };
    void setTarget(int whichChart, Target target);

    // Shows the chooser for a caller with its chart's palette index (0 the custom palette).
    void SetPalette(int whichChart, int value);
    // Runs the dialog modally; tests answer it.
    std::function<int(QDialog*)> execDialog;

    void ColorPaletteChange();
    void SelectCustomBtnClick();
    void isColorEachClick();

    int WhichChart() const { return whichChart_; }
    // The preview pie's slice count and palette index.
    int previewCount() const { return previewCount_; }
    int previewPalette() const { return previewPalette_; }
    TCustomPaletteDlg& customPaletteDlg() { return *custom_; }

    QLabel* ChartColorsLabel;
    QComboBox* PaletteList;
    QPushButton* SelectCustomBtn;
    QCheckBox* isColorEach;
    QWidget* Preview;

private:
    void applyTo(const Target& target);

    TCustomPaletteDlg* custom_;
    QMap<int, Target> targets_;
    int whichChart_ = 0;
    int previewCount_ = 0;
    int previewPalette_ = 2;
    bool filling_ = false;
};
