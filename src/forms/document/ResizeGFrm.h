#pragma once

// "Resize": eight arrow buttons that move the edges of the image viewer's selection pixel by
// pixel (ten with Ctrl), repeating while a button is held.

#include <QDialog>

#include <functional>

#include "document/ImageAreas.h"

class QTimer;
class QToolButton;

class TResizeGDlg : public QDialog {
    Q_OBJECT
public:
    explicit TResizeGDlg(QWidget* parent = nullptr);

    // The selection the buttons move and the picture's size; onMoved redraws the frame.
    MMEdit::AreaRect selection;
    int pictureWidth = 0, pictureHeight = 0;
    std::function<void(const MMEdit::AreaRect&)> onMoved;
    // Whether Ctrl is held; tests set their own.
    std::function<bool()> ctrlDown;

    QToolButton* button(int tag) const { return buttons_[tag - 1]; }
    QTimer* Timer1 = nullptr;
    // One press of a button (the click on release).
    void MoveClick(int tag);
    // The timer's tick while a button is held.
    void Timer1Timer();

private:
    QToolButton* buttons_[8] = {};
    int held_ = 0;
    int ticks_ = 0;
};
