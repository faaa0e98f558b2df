#pragma once

// The "RESIZE" tool window: four buttons move the start and end of the document view's
// selection (the current coding's text); holding a button down repeats its step.

#include <QDialog>

class QPushButton;
class QTimer;
class TWPRichText;

class TResizeDlg : public QDialog {
    Q_OBJECT
public:
    TResizeDlg(TWPRichText& view, QWidget* parent = nullptr);

    QPushButton* OvcSpeedButton1 = nullptr;  // start: extend to the left
    QPushButton* OvcSpeedButton2 = nullptr;  // start: shrink from the left
    QPushButton* OvcSpeedButton3 = nullptr;  // end: shrink from the right
    QPushButton* OvcSpeedButton4 = nullptr;  // end: extend to the right
    QTimer* Timer1 = nullptr;

    // One click of a button (Tag 1 to 4); ten steps with Ctrl held down.
    void StepClick(int tag, bool ctrl);
    void ButtonMouseDown(int tag);
    void ButtonMouseUp();
    void Timer1Timer();
    int Tag() const { return tag_; }
    void SetTag(int top) { tag_ = top; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    TWPRichText& view_;
    int pressed_ = 0;
    int ticks_ = 0;
    int tag_ = 0;
};
