#pragma once

#include <QWidget>

class QLabel;
class QTimer;

// A short notice ("page added") that hides itself after a moment.
class TFlashDlg : public QWidget {
    Q_OBJECT
public:
    explicit TFlashDlg(QWidget* parent = nullptr);
    void Execute(const QString& text, int durationMs);

    QLabel* Panel1;
    QTimer* Timer1;
};

namespace FlashFrm {
TFlashDlg* FlashDlg();
void FreeFlashDlg();
}  // namespace FlashFrm
