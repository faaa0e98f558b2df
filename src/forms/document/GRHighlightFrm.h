#pragma once

// "Highlight & Framing options": how the image viewer makes coded areas stand out. Every change
// is shown at once through onChange; the settings are kept in the program settings.

#include <QDialog>

#include <functional>

#include "document/AreaHighlight.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QRadioButton;
class QSlider;
class QSpinBox;

class TGrHighLight : public QDialog {
    Q_OBJECT
public:
    explicit TGrHighLight(QWidget* parent = nullptr);
    ~TGrHighLight() override;

    QRadioButton *isOn = nullptr, *isOff = nullptr;
    QRadioButton *isLighter = nullptr, *isDarker = nullptr;
    QSlider* Trackbar1 = nullptr;
    QRadioButton *IsNone = nullptr, *IsBrightness = nullptr, *isGrayScale = nullptr;
    QRadioButton *isInside = nullptr, *isOutside = nullptr;
    QRadioButton *isNoFrame = nullptr, *isFrame = nullptr, *isContour = nullptr, *isCodeContour = nullptr;
    QSpinBox* PenSize = nullptr;
    QRadioButton *isCodeColor = nullptr, *isSingleColor = nullptr;
    QComboBox* PenColor = nullptr;

    GRHighlightFrm::HighlightSettings Settings() const;
    // Called by every change of a control.
    std::function<void()> onChange;
    void ApplyChange();

protected:
    void done(int result) override;

private:
    QGroupBox* buildEffects();
    QGroupBox* buildFraming();
    bool loading_ = true;
    QLabel* sizeLabel_ = nullptr;
};
