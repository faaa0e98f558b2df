/*
 * Moves the edges of a picture selection from eight arrow buttons placed around a red frame. The
 * caller sets selection, the picture size and onMoved; clicks and timer ticks both go through
 * MoveClick, which applies the step and then reports the selection.
 */
#include "forms/document/ResizeGFrm.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QTimer>
#include <QToolButton>

#include "document/ImageResize.h"

TResizeGDlg::TResizeGDlg(QWidget* parent) : QDialog(parent, Qt::Tool) {
    setObjectName(QStringLiteral("ResizeGDlg"));
    setWindowTitle(QStringLiteral("Resize"));
    auto* grid = new QGridLayout(this);
    auto* frame = new QFrame(this);
    frame->setFrameShape(QFrame::Box);
    frame->setLineWidth(3);
    frame->setStyleSheet(QStringLiteral("color: red"));
    frame->setMinimumSize(60, 40);
    grid->addWidget(frame, 2, 2);
    // Tag, arrow, place: left out/in, right in/out, top out/in, bottom out/in.
    struct Spec {
        int tag;
        const char* text;
        int row, col;
    };
    // Tags 1 to 8 run in pairs per edge, and the grid places each pair on its own side of the
    // frame at row 2, column 2. buttons_ is indexed by tag - 1.
    const Spec specs[] = {{1, "\u25c0", 2, 0}, {2, "\u25b6", 2, 1}, {3, "\u25c0", 2, 3}, {4, "\u25b6", 2, 4},
                          {5, "\u25b2", 0, 2}, {6, "\u25bc", 1, 2}, {7, "\u25bc", 4, 2}, {8, "\u25b2", 3, 2}};
    for (const Spec& s : specs) {
        auto* b = new QToolButton(this);
        b->setObjectName(QStringLiteral("OvcSpeedButton%1").arg(s.tag));
        b->setText(QString::fromUtf8(s.text));
        b->setProperty("tag", s.tag);
        grid->addWidget(b, s.row, s.col, Qt::AlignCenter);
        buttons_[s.tag - 1] = b;
        const int tag = s.tag;
        // Timer1 is created after this loop, which works because the lambda reads the member when
        // a button is pressed, not when it is connected.
        connect(b, &QToolButton::pressed, this, [this, tag] {
            held_ = tag;
            ticks_ = 0;
            Timer1->start();
        });
        connect(b, &QToolButton::released, this, [this] { Timer1->stop(); });
        connect(b, &QToolButton::clicked, this, [this, tag] { MoveClick(tag); });
    }
    Timer1 = new QTimer(this);
    Timer1->setInterval(ResizeGFrm::kRepeatIntervalMs);
    connect(Timer1, &QTimer::timeout, this, &TResizeGDlg::Timer1Timer);
    ctrlDown = [] { return QApplication::keyboardModifiers().testFlag(Qt::ControlModifier); };
}

// Ctrl is asked for at each step, so pressing or letting go of it during a repeat takes effect at
// the next one. Both callbacks may be unset: no ctrlDown counts as Ctrl not held.
void TResizeGDlg::MoveClick(int tag) {
    ResizeGFrm::MoveEdge(tag, selection, pictureWidth, pictureHeight, ctrlDown && ctrlDown());
    if (onMoved) onMoved(selection);
}

// TickMoves decides from the tick count since the press whether this tick moves the edge.
void TResizeGDlg::Timer1Timer() {
    ++ticks_;
    if (held_ > 0 && ResizeGFrm::TickMoves(ticks_)) MoveClick(held_);
}
