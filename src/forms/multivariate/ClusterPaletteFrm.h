#pragma once

// The cluster palette chooser: one of the 21 chart palettes or the custom one, shown as a pie of
// its colours and pushed at once to the views that colour clusters. The chosen palette is the
// program-wide one of ClusterPalette and outlives the dialog in the program settings.

#include <QDialog>

#include <functional>

class QComboBox;
class QKeyEvent;
class QLabel;
class QPushButton;
class QShowEvent;
class TCustomPaletteDlg;

class TClusterPaletteDlg : public QDialog {
    Q_OBJECT
public:
    // FormCreate: the palette from the settings is selected and applied.
    explicit TClusterPaletteDlg(QWidget* parent);
    // FormDestroy: the palette number and the single colour go back to the settings.
    ~TClusterPaletteDlg() override;

    // Selects the entry of the palette number, shows the dialog modally and, when it closes,
    // gives back the number of the entry then selected.
    void SetPalette(int& paletteNumber);
    // What the open cluster views redraw when the palette changes.
    std::function<void()> paletteChanged;

    void ColorPaletteChange();
    void CustomBtnClick();

    QLabel* ChartColorsLabel = nullptr;
    QComboBox* ColorPalette = nullptr;
    QPushButton* CustomBtn = nullptr;
    QWidget* Chart1 = nullptr;
    TCustomPaletteDlg* customPaletteDlg() const { return custom_; }

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    TCustomPaletteDlg* custom_ = nullptr;
    bool filling_ = false;
};
