#include "forms/core/ProgressFrm.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QToolButton>

#include "core/KMiscMessages.h"
#include "forms/core/KMiscForms.h"

namespace ProgressFrm {
bool StopVisible = false;
namespace {
QPointer<TProgressDlg> instance;
}
TProgressDlg* ProgressDlg() {
    if (!instance) instance = new TProgressDlg;
    return instance;
}
void FreeProgressDlg() {
    delete instance.data();
}
}  // namespace ProgressFrm

TProgressDlg::TProgressDlg(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("ProgressDlg"));
    setMinimumHeight(63);
    resize(600, 99);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);

    Label1 = new QLabel(Panel1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(8, 8, 500, 16);

    ProgressBar1 = new QProgressBar(Panel1);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setGeometry(8, 28, 580, 25);

    StopButton = new QToolButton(Panel1);
    StopButton->setObjectName(QStringLiteral("StopButton"));
    StopButton->setText(QStringLiteral("Stop"));
    StopButton->setToolTip(QStringLiteral("Stop processing"));
    StopButton->setAutoRaise(true);
    StopButton->setGeometry(262, 63, 71, 26);
    connect(StopButton, &QToolButton::clicked, this, [this] {
        KMisc::StopRequested = true;
        StopButton->clearFocus();
    });

    SpeedButton1 = new QToolButton(Panel1);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setText(QStringLiteral("_"));
    SpeedButton1->setToolTip(QStringLiteral("Minimize application"));
    SpeedButton1->setAutoRaise(true);
    connect(SpeedButton1, &QToolButton::clicked, this, &KMisc::MinimizeApplication);
    HideStop();
}

void TProgressDlg::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Panel1->setGeometry(rect());
    ProgressBar1->resize(width() - 20, ProgressBar1->height());
    SpeedButton1->setGeometry(width() - 26, 2, 22, 20);
}

void TProgressDlg::ShowStop() {
    resize(width(), StopButton->y() + StopButton->height() + 10);
    StopButton->setVisible(true);
    StopButton->setEnabled(true);
    ProgressFrm::StopVisible = true;
}

void TProgressDlg::HideStop() {
    resize(width(), StopButton->y() + 2);
    StopButton->setVisible(false);
    StopButton->setEnabled(false);
    ProgressFrm::StopVisible = false;
}

void TProgressDlg::Apply(const UiServices::GaugeUpdate& update) {
    if (update.visible && !isVisible()) {
        show();
        const QWidget* main = QApplication::activeWindow();
        if (!main || !main->isMinimized()) {
            setWindowState(windowState() & ~Qt::WindowMinimized);
            raise();
        }
        // Centred on the main window when there is one.
        if (QWidget* owner = QApplication::activeWindow(); owner && owner != this)
            move(owner->x() + (owner->width() - width()) / 2, owner->y() + (owner->height() - height()) / 2);
    } else if (!update.visible) {
        Label1->clear();
        close();
    }
    if (update.showStop && !ProgressFrm::StopVisible)
        ShowStop();
    else if (!update.showStop && ProgressFrm::StopVisible)
        HideStop();
    if (Label1->text() != update.message) Label1->setText(update.message);
    ProgressBar1->setValue(update.position);
}
