#pragma once

#include <QWidget>

#include "core/UiServices.h"

class QFrame;
class QLabel;
class QProgressBar;
class QToolButton;

// The shared progress window of long operations, with the Stop button they poll.
class TProgressDlg : public QWidget {
    Q_OBJECT
public:
    explicit TProgressDlg(QWidget* parent = nullptr);

    // Applies one decision of KMisc::SetGaugeDlg.
    void Apply(const UiServices::GaugeUpdate& update);
    void ShowStop();
    void HideStop();

    QFrame* Panel1;
    QLabel* Label1;
    QProgressBar* ProgressBar1;
    QToolButton* StopButton;
    QToolButton* SpeedButton1;

protected:
    void resizeEvent(QResizeEvent* event) override;
};

namespace ProgressFrm {
// Created on first use and reused for the whole run.
TProgressDlg* ProgressDlg();
extern bool StopVisible;
// Frees the window (tests, shut-down).
void FreeProgressDlg();
}  // namespace ProgressFrm
