#include "forms/document/hvFrmResizeImage.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "document/ImageResize.h"

TFrmResizeImage::TFrmResizeImage(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FrmResizeImage"));
    setWindowTitle(QStringLiteral("Resize"));
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    rbPercent = new QRadioButton(QStringLiteral("By percentage"), this);
    rbPercent->setObjectName(QStringLiteral("rbPercent"));
    rbAbsolute = new QRadioButton(QStringLiteral("By absolute size"), this);
    rbAbsolute->setObjectName(QStringLiteral("rbAbsolute"));
    sePercent = new QSpinBox(this);
    sePercent->setObjectName(QStringLiteral("sePercent"));
    sePercent->setRange(1, 10000);
    sePercent->setValue(100);
    lblPercent_ = new QLabel(QStringLiteral("%"), this);
    chkMaintain = new QCheckBox(QStringLiteral("Maintain aspect ratio"), this);
    chkMaintain->setObjectName(QStringLiteral("chkMaintain"));
    chkMaintain->setChecked(true);
    seWidth = new QSpinBox(this);
    seWidth->setObjectName(QStringLiteral("seWidth"));
    seHeight = new QSpinBox(this);
    seHeight->setObjectName(QStringLiteral("seHeight"));
    for (QSpinBox* s : {seWidth, seHeight}) s->setRange(1, 999999);
    lblWidth_ = new QLabel(QStringLiteral("Width:"), this);
    lblHeight_ = new QLabel(QStringLiteral("Height:"), this);
    lblPixels1_ = new QLabel(QStringLiteral("pixels"), this);
    lblPixels2_ = new QLabel(QStringLiteral("pixels"), this);
    grid->addWidget(rbPercent, 0, 0, 1, 3);
    grid->addWidget(sePercent, 1, 1);
    grid->addWidget(lblPercent_, 1, 2);
    grid->addWidget(rbAbsolute, 2, 0, 1, 3);
    grid->addWidget(chkMaintain, 3, 1, 1, 2);
    grid->addWidget(lblWidth_, 4, 0);
    grid->addWidget(seWidth, 4, 1);
    grid->addWidget(lblPixels1_, 4, 2);
    grid->addWidget(lblHeight_, 5, 0);
    grid->addWidget(seHeight, 5, 1);
    grid->addWidget(lblPixels2_, 5, 2);
    layout->addLayout(grid);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    rbPercent->setChecked(true);
    connect(rbPercent, &QRadioButton::toggled, this, &TFrmResizeImage::RefreshButtons);
    connect(sePercent, &QSpinBox::valueChanged, this, &TFrmResizeImage::sePercentChange);
    connect(seWidth, &QSpinBox::valueChanged, this, [this] { seSizeChange(true); });
    connect(seHeight, &QSpinBox::valueChanged, this, [this] { seSizeChange(false); });
    connect(chkMaintain, &QCheckBox::clicked, this, &TFrmResizeImage::chkMaintainClick);
    RefreshButtons();
}

void TFrmResizeImage::SetStart(int w, int h) {
    w_ = w;
    h_ = h;
    ratio_ = h > 0 ? double(w) / h : 1.0;
    updating_ = true;
    seWidth->setValue(w);
    seHeight->setValue(h);
    updating_ = false;
    RefreshButtons();
    sePercentChange();
}

QSize TFrmResizeImage::NewSize() const {
    if (rbPercent->isChecked()) return hvFrmResizeImage::PercentSize(sePercent->value(), w_, h_);
    return {seWidth->value(), seHeight->value()};
}

void TFrmResizeImage::RefreshButtons() {
    const bool absolute = rbAbsolute->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{chkMaintain, lblWidth_, lblHeight_, seWidth, seHeight, lblPixels1_,
                                                      lblPixels2_})
        w->setEnabled(absolute);
    sePercent->setEnabled(!absolute);
    lblPercent_->setEnabled(!absolute);
}

void TFrmResizeImage::sePercentChange() {
    if (updating_ || w_ <= 0) return;
    const QSize s = hvFrmResizeImage::PercentSize(sePercent->value(), w_, h_);
    updating_ = true;
    seWidth->setValue(std::max(1, s.width()));
    seHeight->setValue(std::max(1, s.height()));
    updating_ = false;
}

void TFrmResizeImage::seSizeChange(bool widthChanged) {
    if (updating_ || !chkMaintain->isChecked()) return;
    updating_ = true;
    if (widthChanged)
        seHeight->setValue(std::max(1, hvFrmResizeImage::HeightForWidth(seWidth->value(), ratio_)));
    else
        seWidth->setValue(std::max(1, hvFrmResizeImage::WidthForHeight(seHeight->value(), ratio_)));
    updating_ = false;
}

void TFrmResizeImage::chkMaintainClick() {
    if (!chkMaintain->isChecked()) return;
    updating_ = true;
    seHeight->setValue(std::max(1, hvFrmResizeImage::HeightForWidth(seWidth->value(), ratio_)));
    updating_ = false;
}
