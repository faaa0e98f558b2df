/*
 * Builds a dialog that switches image highlighting and framing on or off, tunes both, and reports
 * changes as they happen. The constructor creates the controls with two helpers, sets the
 * defaults, loads the kept options over them and only then connects the signals. From there a
 * changed control runs ApplyChange, which enables or greys the frame controls and calls onChange;
 * the listener can then read the new state through Settings. Leaving the dialog passes through
 * done, which saves the options first.
 */
#include "forms/document/GRHighlightFrm.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include "forms/core/KMiscForms.h"

namespace {

// Adds the new button to the row and returns it for the caller's field. Qt makes radio buttons
// with the same parent exclude each other, so the caller must also put each row's buttons into a
// QButtonGroup of their own.
QRadioButton* radio(QWidget* parent, QLayout* row, const char* name, const QString& text) {
    auto* r = new QRadioButton(text, parent);
    r->setObjectName(QString::fromLatin1(name));
    r->setProperty("Tag", 1);
    row->addWidget(r);
    return r;
}

// The frame colours offered, as Windows colour values.
const std::pair<const char*, KMisc::TColor> kColors[] = {
    {"Yellow", KMisc::RGBColor(255, 255, 0)}, {"Red", KMisc::RGBColor(255, 0, 0)},
    {"Lime", KMisc::RGBColor(0, 255, 0)},     {"Blue", KMisc::RGBColor(0, 0, 255)},
    {"Fuchsia", KMisc::RGBColor(255, 0, 255)}, {"Aqua", KMisc::RGBColor(0, 255, 255)},
    {"White", KMisc::RGBColor(255, 255, 255)}, {"Black", KMisc::RGBColor(0, 0, 0)},
};

}  // namespace

TGrHighLight::TGrHighLight(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("GrHighLight"));
    setWindowTitle(QStringLiteral("Highlight & Framing options"));
    auto* layout = new QVBoxLayout(this);

    auto* onOff = new QHBoxLayout;
    auto* onOffGroup = new QButtonGroup(this);
    isOn = radio(this, onOff, "isOn", QStringLiteral("ON"));
    isOff = radio(this, onOff, "isOff", QStringLiteral("OFF"));
    onOffGroup->addButton(isOn);
    onOffGroup->addButton(isOff);
    onOff->addStretch(1);
    layout->addLayout(onOff);
    layout->addWidget(buildEffects());
    layout->addWidget(buildFraming());
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // The Close button has the reject role, so the box emits rejected; tied to accept, it ends the
    // dialog as Accepted. Escape ends it as Rejected, but both ways reach done.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::accept);
    layout->addWidget(buttons);

    // Defaults, then what was kept.
    isOn->setChecked(true);
    isLighter->setChecked(true);
    Trackbar1->setValue(50);
    isGrayScale->setChecked(true);
    isOutside->setChecked(true);
    isCodeContour->setChecked(true);
    PenSize->setValue(2);
    isCodeColor->setChecked(true);
    PenColor->setCurrentIndex(0);
    // Has to follow the defaults, which would otherwise overwrite the loaded values, and precede
    // the connections below, so that loading does not run ApplyChange control by control.
    KMisc::LoadFormOptions(this);
    loading_ = false;

    // The search also reaches the buttons inside the two group boxes. Going from Lighter to Darker
    // emits toggled twice, off for one and on for the other; acting only on the "on" gives one
    // ApplyChange for each choice.
    for (QRadioButton* r : findChildren<QRadioButton*>())
        connect(r, &QRadioButton::toggled, this, [this](bool on) {
            if (on) ApplyChange();
        });
    connect(Trackbar1, &QSlider::valueChanged, this, &TGrHighLight::ApplyChange);
    connect(PenSize, &QSpinBox::valueChanged, this, &TGrHighLight::ApplyChange);
    connect(PenColor, &QComboBox::currentIndexChanged, this, &TGrHighLight::ApplyChange);
    // Brings the frame controls in line with the loaded frame type. onChange is still empty here,
    // so the starting values are not reported.
    ApplyChange();
}

// Lighter or darker, how much, which effect, inside or outside the area.
QGroupBox* TGrHighLight::buildEffects() {
    auto* effects = new QGroupBox(QStringLiteral("Highlighting effects:"), this);
    auto* effectsLayout = new QVBoxLayout(effects);
    auto* mode = new QHBoxLayout;
    // The three rows of this box share one parent, so each needs its own group. With them Darker,
    // Grayscale and Inside can be chosen together; without them only one of the seven buttons
    // could be on.
    auto* modeGroup = new QButtonGroup(this);
    isLighter = radio(effects, mode, "isLighter", QStringLiteral("Lighter"));
    isDarker = radio(effects, mode, "isDarker", QStringLiteral("Darker"));
    modeGroup->addButton(isLighter);
    modeGroup->addButton(isDarker);
    effectsLayout->addLayout(mode);
    Trackbar1 = new QSlider(Qt::Horizontal, effects);
    Trackbar1->setObjectName(QStringLiteral("Trackbar1"));
    Trackbar1->setRange(0, 100);
    Trackbar1->setPageStep(10);
    Trackbar1->setProperty("Tag", 1);
    effectsLayout->addWidget(Trackbar1);
    auto* type = new QHBoxLayout;
    type->addWidget(new QLabel(QStringLiteral("Type:"), effects));
    auto* typeGroup = new QButtonGroup(this);
    IsNone = radio(effects, type, "IsNone", QStringLiteral("No effect"));
    IsBrightness = radio(effects, type, "IsBrightness", QStringLiteral("Brightness"));
    isGrayScale = radio(effects, type, "isGrayScale", QStringLiteral("Grayscale"));
    for (QRadioButton* r : {IsNone, IsBrightness, isGrayScale}) typeGroup->addButton(r);
    effectsLayout->addLayout(type);
    auto* where = new QHBoxLayout;
    where->addWidget(new QLabel(QStringLiteral("Location:"), effects));
    auto* whereGroup = new QButtonGroup(this);
    isInside = radio(effects, where, "isInside", QStringLiteral("Inside"));
    isOutside = radio(effects, where, "isOutside", QStringLiteral("Outside"));
    whereGroup->addButton(isInside);
    whereGroup->addButton(isOutside);
    effectsLayout->addLayout(where);
    return effects;
}

// The frame's type, pen size and colour.
QGroupBox* TGrHighLight::buildFraming() {
    auto* framing = new QGroupBox(QStringLiteral("Framing:"), this);
    auto* framingLayout = new QVBoxLayout(framing);
    auto* frameType = new QHBoxLayout;
    frameType->addWidget(new QLabel(QStringLiteral("Type:"), framing));
    auto* frameGroup = new QButtonGroup(this);
    isNoFrame = radio(framing, frameType, "isNoFrame", QStringLiteral("No frame"));
    isFrame = radio(framing, frameType, "isFrame", QStringLiteral("Frame"));
    isContour = radio(framing, frameType, "isContour", QStringLiteral("Contour"));
    isCodeContour = radio(framing, frameType, "isCodeContour", QStringLiteral("Code contour"));
    for (QRadioButton* r : {isNoFrame, isFrame, isContour, isCodeContour}) frameGroup->addButton(r);
    framingLayout->addLayout(frameType);
    auto* size = new QHBoxLayout;
    sizeLabel_ = new QLabel(QStringLiteral("Size:"), framing);
    size->addWidget(sizeLabel_);
    PenSize = new QSpinBox(framing);
    PenSize->setObjectName(QStringLiteral("PenSize"));
    PenSize->setRange(1, 5);
    PenSize->setProperty("Tag", 1);
    size->addWidget(PenSize);
    size->addStretch(1);
    framingLayout->addLayout(size);
    auto* color = new QHBoxLayout;
    auto* colorGroup = new QButtonGroup(this);
    isCodeColor = radio(framing, color, "isCodeColor", QStringLiteral("Code color"));
    isSingleColor = radio(framing, color, "isSingleColor", QStringLiteral("Single color:"));
    colorGroup->addButton(isCodeColor);
    colorGroup->addButton(isSingleColor);
    PenColor = new QComboBox(framing);
    PenColor->setObjectName(QStringLiteral("PenColor"));
    PenColor->setProperty("Tag", 1);
    // The colour is stored as the item's data, and Settings reads it from there, so captions and
    // order can change without touching the reader.
    for (const auto& [name, value] : kColors) PenColor->addItem(QString::fromLatin1(name), int(value));
    color->addWidget(PenColor);
    framingLayout->addLayout(color);
    return framing;
}

TGrHighLight::~TGrHighLight() = default;

GRHighlightFrm::HighlightSettings TGrHighLight::Settings() const {
    using namespace GRHighlightFrm;
    HighlightSettings s;
    s.on = isOn->isChecked();
    s.darker = isDarker->isChecked();
    s.level = Trackbar1->value();
    // Grayscale is what remains when the other two are off, and the framing below falls back to
    // Code contour in the same way. A button added to either row needs its own test, or it is
    // reported as that last choice.
    s.effect = IsNone->isChecked() ? Effect::None : IsBrightness->isChecked() ? Effect::Brightness : Effect::Grayscale;
    s.outside = isOutside->isChecked();
    s.framing = isNoFrame->isChecked()   ? Framing::None
                : isFrame->isChecked()   ? Framing::Frame
                : isContour->isChecked() ? Framing::Contour
                                         : Framing::CodeContour;
    s.penSize = PenSize->value();
    s.codeColor = isCodeColor->isChecked();
    s.penColor = PenColor->currentData().toInt();
    return s;
}

void TGrHighLight::ApplyChange() {
    if (loading_) return;
    const bool framed = !isNoFrame->isChecked();
    // Greyed controls keep their values, so Settings still reports a pen size and colour under No
    // frame, and choosing a frame again brings them back. The frame type buttons are left out
    // because they are the way back.
    for (QWidget* w : std::initializer_list<QWidget*>{sizeLabel_, PenSize, isCodeColor, isSingleColor, PenColor})
        w->setEnabled(framed);
    if (onChange) onChange();
}

// accept and reject both end here, so one override covers both. Saving comes before the base call,
// which hides the dialog and emits finished.
void TGrHighLight::done(int result) {
    KMisc::SaveFormOptions(this);
    QDialog::done(result);
}
