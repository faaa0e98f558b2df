/*
 * Moves the ends of the document view's selection by small steps, from four buttons numbered 1 to
 * 4. A click goes straight to StepClick; a held button is noticed by the event filter, which
 * starts Timer1, and the timer's ticks call the same StepClick until the button is released.
 */
#include "forms/document/ResizeFrm.h"

#include <QApplication>

#include <array>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include "core/KMiscWorkFiles.h"
#include "document/SegmentResize.h"
#include "forms/richtext/WPRichText.h"

TResizeDlg::TResizeDlg(TWPRichText& view, QWidget* parent) : QDialog(parent, Qt::Tool), view_(view) {
    setObjectName(QStringLiteral("ResizeDlg"));
    setWindowTitle(QStringLiteral("RESIZE"));
    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Start of segment:"), this), 0, 0, 1, 2);
    layout->addWidget(new QLabel(QStringLiteral("End of segment:"), this), 0, 2, 1, 2);
    // Addresses of the public members, so that one loop can create each button and store it under
    // its own name.
    QPushButton** buttons[] = {&OvcSpeedButton1, &OvcSpeedButton2, &OvcSpeedButton3, &OvcSpeedButton4};
    const char* captions[] = {"<", ">", "<", ">"};
    for (int i = 0; i < 4; ++i) {
        auto* b = new QPushButton(QString::fromLatin1(captions[i]), this);
        b->setObjectName(QStringLiteral("OvcSpeedButton%1").arg(i + 1));
        // Keeps Enter in the dialog from pressing one of these buttons.
        b->setAutoDefault(false);
        b->installEventFilter(this);
        const int tag = i + 1;
        connect(b, &QPushButton::clicked, this,
                [this, tag] { StepClick(tag, KMisc::IsCTRLDown()); });
        layout->addWidget(b, 1, i);
        *buttons[i] = b;
    }
    Timer1 = new QTimer(this);
    Timer1->setInterval(70);
    connect(Timer1, &QTimer::timeout, this, &TResizeDlg::Timer1Timer);
}

// The range check comes before the cast, so that a tag outside 1 to 4 never becomes a ResizeEdge
// value.
void TResizeDlg::StepClick(int tag, bool ctrl) {
    if (tag < 1 || tag > 4) return;
    ResizeFrm::ResizeStep(view_.Memo(), static_cast<ResizeFrm::ResizeEdge>(tag), ctrl);
    view_.viewport()->update();
}

void TResizeDlg::ButtonMouseDown(int tag) {
    pressed_ = tag;
    ticks_ = 0;
    Timer1->start();
}

void TResizeDlg::ButtonMouseUp() {
    Timer1->stop();
}

void TResizeDlg::Timer1Timer() {
    ++ticks_;
    // The first ticks only wait: a short press is one click.
    if (ticks_ >= 11) StepClick(pressed_, false);
}

bool TResizeDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease) {
        for (int i = 0; i < 4; ++i) {
            QPushButton* b = std::array{OvcSpeedButton1, OvcSpeedButton2, OvcSpeedButton3, OvcSpeedButton4}[i];
            if (watched != b) continue;
            if (event->type() == QEvent::MouseButtonPress)
                ButtonMouseDown(i + 1);
            else
                ButtonMouseUp();
        }
    }
    // The press and release are only observed here and still reach the button, which needs them to
    // emit clicked.
    return QDialog::eventFilter(watched, event);
}

void TResizeDlg::showEvent(QShowEvent* event) {
    Timer1->stop();
    // tag_ holds a top position in pixels, set through SetTag; 0 means none was given and the
    // window stays where it is.
    if (tag_ > 0) move(x(), tag_);
    QDialog::showEvent(event);
}
