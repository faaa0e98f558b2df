/*
 * Edits a decimal-degree text field through separate degree, minute, second and hemisphere
 * controls in a popup. Execute splits the field's value over the controls, and from then on a
 * change in a control passes through AdjustValue, which joins them again and overwrites the
 * field's text. The updating_ flag is shared by these paths: while it is set, changes made by the
 * code itself are not written back.
 */
#include "forms/geo/LongitudeEdFrm.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>

#include "core/KMiscNumbers.h"
#include "document/LongitudeEd.h"
#include "platform/runtime/NumberFormat.h"

TLongitudeEditor::TLongitudeEditor(QWidget* parent) : QFrame(parent, Qt::Popup) {
    setObjectName(QStringLiteral("LongitudeEditor"));
    setWindowTitle(QStringLiteral("Longitude Editor"));
    setFrameShape(QFrame::StyledPanel);
    auto* form = new QFormLayout(this);
    Degree = new QSpinBox(this);
    Degree->setObjectName(QStringLiteral("Degree"));
    Degree->setRange(0, 180);
    Minutes = new QSpinBox(this);
    Minutes->setObjectName(QStringLiteral("Minutes"));
    Minutes->setRange(0, 59);
    Seconds = new QLineEdit(this);
    Seconds->setObjectName(QStringLiteral("Seconds"));
    // Seven characters just hold the longest text Execute writes, such as "59.9999".
    Seconds->setMaxLength(7);
    Seconds->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*[.,]?[0-9]*")), Seconds));
    form->addRow(QStringLiteral("Degrees:"), Degree);
    form->addRow(QStringLiteral("Minutes:"), Minutes);
    form->addRow(QStringLiteral("Seconds:"), Seconds);
    auto* hemisphere = new QHBoxLayout;
    isEast = new QRadioButton(QStringLiteral("East"), this);
    isEast->setObjectName(QStringLiteral("isEast"));
    isWest = new QRadioButton(QStringLiteral("West"), this);
    isWest->setObjectName(QStringLiteral("isWest"));
    hemisphere->addWidget(isEast);
    hemisphere->addWidget(isWest);
    form->addRow(hemisphere);
    connect(Degree, &QSpinBox::valueChanged, this, &TLongitudeEditor::DegreeChange);
    connect(Minutes, &QSpinBox::valueChanged, this, &TLongitudeEditor::AdjustValue);
    connect(Seconds, &QLineEdit::textChanged, this, &TLongitudeEditor::AdjustValue);
    connect(isEast, &QRadioButton::toggled, this, &TLongitudeEditor::AdjustValue);
}

void TLongitudeEditor::Execute(QLineEdit* edit, bool isLongitude) {
    if (!edit) return;
    edit_ = edit;
    isLongitude_ = isLongitude;
    // Filling the controls fires their change signals. Without the flag, the half-filled state
    // would overwrite the field that is being read.
    updating_ = true;
    double value = KMisc::RobustStrToFloat(edit->text().trimmed());
    // Text that does not read as a number opens the editor at zero.
    if (value == KMisc::SysMiss) value = 0;
    const LongitudeEd::DMS d = LongitudeEd::DecodeLongitude(value);
    isEast->setText(isLongitude ? QStringLiteral("East") : QStringLiteral("North"));
    isWest->setText(isLongitude ? QStringLiteral("West") : QStringLiteral("South"));
    // The limit is set before the value. After a latitude the maximum is still 90, and a longitude
    // of 120 would be cut to 90.
    Degree->setMaximum(isLongitude ? 180 : 90);
    (value >= 0 ? isEast : isWest)->setChecked(true);
    // The hemisphere carries the sign, so 45.5 shows as 45, 30 and 0.0000 with East, or North for
    // a latitude. Zero counts as East or North.
    Degree->setValue(d.degrees);
    Minutes->setValue(d.minutes);
    Seconds->setText(kv::rt::FloatToStrF(d.seconds, kv::rt::ffFixed, 18, 4));
    updating_ = false;
    adjustSize();
    // A popup is a top-level window, so the field's lower left corner is turned into screen
    // coordinates.
    const QPoint below = edit->mapToGlobal(QPoint(-2, edit->height() - 2));
    move(below);
    show();
}

void TLongitudeEditor::AdjustValue() {
    // edit_ is a guarded pointer that becomes null if the field is destroyed while the editor
    // still exists.
    if (updating_ || !edit_) return;
    double seconds = KMisc::RobustStrToFloat(Seconds->text().trimmed());
    if (seconds == KMisc::SysMiss) seconds = 0;
    const double v = LongitudeEd::EncodeLongitude(Degree->value(), Minutes->value(), isWest->isChecked(), seconds);
    edit_->setText(kv::rt::FloatToStr(v));
}

void TLongitudeEditor::DegreeChange() {
    // At 180 degrees of longitude nothing may be added, so 180 with 30 minutes becomes 180 with 0.
    // The flag holds back the write for each reset, and the call at the end writes the field once.
    if (!updating_ && isLongitude_ && Degree->value() >= 180) {
        const bool was = updating_;
        updating_ = true;
        Minutes->setValue(0);
        Seconds->setText(QStringLiteral("0.00"));
        updating_ = was;
    }
    AdjustValue();
}
