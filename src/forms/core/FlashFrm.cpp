/*
 * Shows a short notice in one shared frameless window, built at the first request and hidden again
 * by a timer rather than destroyed. Execute can be called while a notice is still up: it replaces
 * the text and starts the time anew.
 */
#include "forms/core/FlashFrm.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTimer>

namespace FlashFrm {
namespace {
// QPointer turns null when the window is deleted, so a request after FreeFlashDlg builds a new
// window instead of returning a dangling pointer.
QPointer<TFlashDlg> instance;
}
TFlashDlg* FlashDlg() {
    if (!instance) instance = new TFlashDlg;
    return instance;
}
void FreeFlashDlg() {
    delete instance.data();
}
}  // namespace FlashFrm

TFlashDlg::TFlashDlg(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("FlashDlg"));
    resize(223, 41);
    Panel1 = new QLabel(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(rect());
    Panel1->setAlignment(Qt::AlignCenter);
    Panel1->setFrameStyle(QFrame::Box | QFrame::Plain);
    Panel1->setAutoFillBackground(true);
    QPalette palette = Panel1->palette();
    palette.setColor(QPalette::Window, QColor(240, 250, 255));
    Panel1->setPalette(palette);
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setSingleShot(true);
    connect(Timer1, &QTimer::timeout, this, &QWidget::hide);
}

void TFlashDlg::Execute(const QString& text, int durationMs) {
    Timer1->setInterval(durationMs);
    // Starting a running timer restarts it, so a second notice gets its full duration.
    Timer1->start();
    Panel1->setText(text);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - QPoint(width() / 2, height() / 2));
    show();
    QApplication::beep();
}
