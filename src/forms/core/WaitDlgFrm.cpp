/*
 * Lays out a small frameless window with an icon, a message and an OK button, and fits its width
 * to the message at each showing. OK asks the stillRunning_ callback first: while it answers true
 * the program and the window are minimised, otherwise the dialog is accepted.
 */
#include "forms/core/WaitDlgFrm.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include "forms/core/KMiscForms.h"

namespace WaitDlgFrm {
// Starts as null, and the constructor does not set it; whoever creates the dialog assigns it.
TWaitDlg* WaitDlg = nullptr;
}

// An empty callback is allowed and counts as not running, so OK then closes at once. Label1 starts
// without text; the caller sets it before showing the dialog.
TWaitDlg::TWaitDlg(std::function<bool()> stillRunning, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint), stillRunning_(std::move(stillRunning)) {
    setObjectName(QStringLiteral("WaitDlg"));
    setWindowTitle(QStringLiteral("Wait!"));
    resize(534, 85);
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Box | QFrame::Plain);
    Panel1->setGeometry(rect());
    Image1 = new QLabel(Panel1);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
    Image1->setGeometry(8, 8, 32, 32);
    Label1 = new QLabel(Panel1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(46, 16);
    BitBtn1 = new QPushButton(QStringLiteral("OK"), Panel1);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setGeometry(229, 50, 75, 25);
    connect(BitBtn1, &QPushButton::clicked, this, [this] {
        if (stillRunning_ && stillRunning_()) {
            // The program is still at work: get out of its way instead of closing.
            KMisc::MinimizeApplication();
            showMinimized();
            return;
        }
        done(QDialog::Accepted);
    });
}

// The needed width is the label plus the icon plus three margins of 8. A label of 400 needs 400 +
// 24 + 32 = 456, and the window becomes 461 wide with the extra 5. The panel then fills the window
// and the button is centred again at (461 - 75) / 2 = 193.
void TWaitDlg::FitToLabel() {
    Label1->adjustSize();
    const int needed = Label1->width() + 3 * Image1->x() + Image1->width();
    if (needed != Panel1->width()) {
        resize(needed + width() - Panel1->width() + 5, height());
        Panel1->setGeometry(rect());
        BitBtn1->move((width() - BitBtn1->width()) / 2, BitBtn1->y());
    }
}

// The text may have changed since the last showing, so the fit is repeated here.
void TWaitDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FitToLabel();
}
