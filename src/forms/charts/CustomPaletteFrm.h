#pragma once

#include "platform/chart/Chart.h"

#include <QDialog>

#include <array>
#include <functional>

class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QToolButton;

// "Custom Palette": named palettes of up to 20 colours kept in the program settings file. Its
// "Apply" makes the shown colours the custom palette (ChartPaletteStore::CustomPalette).
class TCustomPaletteDlg : public QDialog {
    Q_OBJECT
public:
    explicit TCustomPaletteDlg(QWidget* parent = nullptr);

    // Asks for a colour, starting from the given one; false when cancelled. Tests answer it.
    std::function<bool(QColor&)> chooseColor;
    // Asks for a palette name ("Palette name" / "Name:"); false when cancelled.
    std::function<bool(QString&)> askName;

    void LoadPaletteNames();
    void CustomNameChange();
    void Color1Click(int box);
    void NumberChange();
    void SaveBtnClick();
    void NewBtnClick();
    void DeleteBtnClick();
    void ApplyBtnClick();
    void FormActivate();

    QString currentName() const { return currentName_; }
    bool modified() const { return modified_; }
    kv::chart::TColor boxColor(int box) const { return colors_[static_cast<size_t>(box)]; }

    QComboBox* CustomName;
    QSpinBox* Number;
    std::array<QToolButton*, 20> boxes{};
    std::array<QLabel*, 20> labels{};
    QPushButton* NewBtn;
    QPushButton* SaveBtn;
    QPushButton* DeleteBtn;
    QPushButton* ApplyBtn;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void paintBox(int box);
    void savePalette();
    void askToSave(const QString& message);

    std::array<kv::chart::TColor, 20> colors_{};
    QString currentName_;
    bool modified_ = false;
    bool loading_ = false;
};
