#pragma once

// "Resize": the new size of a picture in percent or in pixels, keeping the aspect ratio when
// asked. The viewer resamples the picture to the size chosen.

#include <QDialog>
#include <QSize>

class QCheckBox;
class QLabel;
class QRadioButton;
class QSpinBox;

class TFrmResizeImage : public QDialog {
    Q_OBJECT
public:
    explicit TFrmResizeImage(QWidget* parent = nullptr);

    QRadioButton* rbPercent = nullptr;
    QRadioButton* rbAbsolute = nullptr;
    QSpinBox* sePercent = nullptr;
    QCheckBox* chkMaintain = nullptr;
    QSpinBox* seWidth = nullptr;
    QSpinBox* seHeight = nullptr;

    // Starts from a picture of w x h.
    void SetStart(int w, int h);
    // The size chosen.
    QSize NewSize() const;

    void RefreshButtons();
    void sePercentChange();
    void seSizeChange(bool widthChanged);
    void chkMaintainClick();

private:
    int w_ = 0, h_ = 0;
    double ratio_ = 1;
    bool updating_ = false;
    QLabel *lblPercent_ = nullptr, *lblWidth_ = nullptr, *lblHeight_ = nullptr, *lblPixels1_ = nullptr,
           *lblPixels2_ = nullptr;
};
