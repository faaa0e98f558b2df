/*
 * Holds three percentages in descending order by undoing a slider move that would break it. A move
 * reaches changed(), which asks allowed() and either records the new position in previous_ or puts
 * the last recorded one back. SetPositions() passes by that check through the setting_ flag, and
 * FixValues() copies the positions to the labels on either route.
 */
#include "forms/retrieval/ClusterSettingFrm.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>

TClusterSettingDlg::TClusterSettingDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ClusterSettingDlg"));
    setWindowTitle(QStringLiteral("Adjust Similarity Levels"));
    auto* g = new QGridLayout(this);
    const char* captions[] = {"Tight:", "Medium:", "Loose:"};
    QSlider** sliders[] = {&Slider1, &Slider2, &Slider3};
    QLabel** labels[] = {&Label1, &Label2, &Label3};
    for (int i = 0; i < 3; ++i) {
        auto* s = new QSlider(Qt::Horizontal, this);
        s->setObjectName(QStringLiteral("Slider%1").arg(i + 1));
        s->setRange(1, 100);
        // The value goes in before the signal is connected, because changed() reads all three
        // sliders and the later ones are still null here.
        s->setValue(previous_[i]);
        auto* l = new QLabel(this);
        l->setObjectName(QStringLiteral("Label%1").arg(i + 1));
        l->setMinimumWidth(40);
        g->addWidget(new QLabel(QString::fromLatin1(captions[i]), this), i, 0);
        g->addWidget(s, i, 1);
        g->addWidget(l, i, 2);
        *sliders[i] = s;
        *labels[i] = l;
        connect(s, &QSlider::valueChanged, this, [this, s](int v) { changed(s, v); });
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    g->addWidget(buttons, 3, 0, 1, 3);
    g->setColumnStretch(1, 1);
    resize(360, 160);
    FixValues();
}

void TClusterSettingDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FixValues();
}

void TClusterSettingDlg::SetPositions(int tight, int medium, int loose) {
    setting_ = true;
    Slider1->setValue(tight);
    Slider2->setValue(medium);
    Slider3->setValue(loose);
    setting_ = false;
    // Read back from the sliders, since setRange() clamps to 1..100: a request for 0 is stored as
    // 1.
    previous_[0] = Slider1->value();
    previous_[1] = Slider2->value();
    previous_[2] = Slider3->value();
    FixValues();
}

void TClusterSettingDlg::FixValues() {
    Label1->setText(QString::number(Slider1->value()) + u'%');
    Label2->setText(QString::number(Slider2->value()) + u'%');
    Label3->setText(QString::number(Slider3->value()) + u'%');
}

bool TClusterSettingDlg::allowed(const QSlider* slider, int value) const {
    if (slider == Slider1) return value > Slider2->value();
    if (slider == Slider2) return value > Slider3->value() && value < Slider1->value();
    return value < Slider2->value() && value >= 5;
}

void TClusterSettingDlg::changed(QSlider* slider, int value) {
    const int k = slider == Slider1 ? 0 : slider == Slider2 ? 1 : 2;
    if (!setting_ && !allowed(slider, value)) {
        // The slider already holds the refused value when the signal arrives. From 55, 40 and 25,
        // moving the medium one to 56 fails 56 < 55, so 40 returns, with signals blocked to keep
        // changed() from running again.
        const QSignalBlocker block(slider);
        slider->setValue(previous_[k]);
    } else {
        previous_[k] = value;
    }
    FixValues();
}
