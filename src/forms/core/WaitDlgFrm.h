#pragma once

#include <functional>

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;

// Shown while an outside program runs; OK only closes it once the program has ended.
class TWaitDlg : public QDialog {
    Q_OBJECT
public:
    // stillRunning tells whether the outside program is still running.
    explicit TWaitDlg(std::function<bool()> stillRunning, QWidget* owner = nullptr);

    QFrame* Panel1;
    QLabel* Image1;
    QLabel* Label1;
    QPushButton* BitBtn1;

    // Widens the window so that the label fits beside the icon.
    void FitToLabel();

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::function<bool()> stillRunning_;
};

namespace WaitDlgFrm {
extern TWaitDlg* WaitDlg;
}
