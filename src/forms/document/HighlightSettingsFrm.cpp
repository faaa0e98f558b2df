/*
 * Lets the user choose a font and a background colour for highlighting, whether code colours paint
 * the background or the font, and bold. The combos carry each colour as item data, so the caption
 * is only for show and ColorOf reads the number back. The constructor sets defaults before
 * connecting signals; after that a change sends the full Settings to onChange, while OK and Cancel
 * only end the dialog with their result.
 */
#include "forms/document/HighlightSettingsFrm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// Windows colour values ($BBGGRR) with their names.
const std::pair<const char*, qint32> kPalette[] = {
    {"Black", 0x000000},  {"Maroon", 0x000080}, {"Green", 0x008000},   {"Olive", 0x008080},
    {"Navy", 0x800000},   {"Purple", 0x800080}, {"Teal", 0x808000},    {"Gray", 0x808080},
    {"Silver", 0xC0C0C0}, {"Red", 0x0000FF},    {"Lime", 0x00FF00},    {"Yellow", 0x00FFFF},
    {"Blue", 0xFF0000},   {"Fuchsia", 0xFF00FF}, {"Aqua", 0xFFFF00},   {"White", 0xFFFFFF},
    {"Light yellow", 0x80FFFF},
};

QIcon swatch(qint32 color) {
    QPixmap p(16, 16);
    // The lowest byte is red and the third is blue, the reverse of the usual RRGGBB. For 0x80FFFF
    // this gives red 255, green 255 and blue 128, a light yellow.
    p.fill(QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF));
    return QIcon(p);
}

QComboBox* colorCombo(const char* name, QWidget* parent) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QString::fromLatin1(name));
    for (const auto& [caption, color] : kPalette) combo->addItem(swatch(color), QString::fromLatin1(caption), color);
    return combo;
}

}  // namespace

THighlightSettingsDlg::THighlightSettingsDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("HighlightSettingsDlg"));
    setWindowTitle(QStringLiteral("Highlight Settings"));
    auto* layout = new QVBoxLayout(this);
    auto* highlight = new QGroupBox(QStringLiteral("Highlight"), this);
    auto* hl = new QFormLayout(highlight);
    FColor = colorCombo("FColor", highlight);
    BColor = colorCombo("BColor", highlight);
    hl->addRow(QStringLiteral("Font color:"), FColor);
    hl->addRow(QStringLiteral("Background color:"), BColor);
    layout->addWidget(highlight);
    auto* codes = new QGroupBox(QStringLiteral("Code Colors"), this);
    auto* cl = new QFormLayout(codes);
    isBackground = new QRadioButton(QStringLiteral("Background"), codes);
    isBackground->setObjectName(QStringLiteral("isBackground"));
    isFont = new QRadioButton(QStringLiteral("Font"), codes);
    isFont->setObjectName(QStringLiteral("isFont"));
    auto* radios = new QHBoxLayout;
    radios->addWidget(isBackground);
    radios->addWidget(isFont);
    cl->addRow(QStringLiteral("Apply color to:"), radios);
    isBold = new QCheckBox(QStringLiteral("Change font style to Bold"), codes);
    isBold->setObjectName(QStringLiteral("isBold"));
    cl->addRow(isBold);
    layout->addWidget(codes);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral(" Cancel"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // The dialog's own defaults.
    SelectColor(FColor, 0x000000);
    SelectColor(BColor, 0x80FFFF);
    isFont->setChecked(true);
    // Only isBackground is connected of the two radio buttons: they share a parent and exclude
    // each other, so choosing Font switches it off and it still fires. Connecting both would
    // report each switch twice.
    auto changed = [this] {
        if (onChange) onChange(Settings());
    };
    connect(FColor, &QComboBox::currentIndexChanged, this, changed);
    connect(BColor, &QComboBox::currentIndexChanged, this, changed);
    connect(isBackground, &QRadioButton::toggled, this, changed);
    connect(isBold, &QCheckBox::toggled, this, changed);
}

// A colour outside the palette becomes a new last entry named by its six hex digits, so 0x0000C8
// appears as "$0000C8". It stays in the combo, and findData finds it the next time. Once the
// constructor has finished, a changed selection also calls onChange.
void THighlightSettingsDlg::SelectColor(QComboBox* combo, qint32 color) {
    int at = combo->findData(color);
    if (at < 0) {
        combo->addItem(swatch(color), QStringLiteral("$%1").arg(color, 6, 16, QLatin1Char('0')).toUpper(), color);
        at = combo->count() - 1;
    }
    combo->setCurrentIndex(at);
}

// With nothing selected the data is an invalid variant and the result is 0, the same as black.
qint32 THighlightSettingsDlg::ColorOf(const QComboBox* combo) {
    return combo->currentData().toInt();
}

MainUnit::HighlightSettings THighlightSettingsDlg::Settings() const {
    MainUnit::HighlightSettings s;
    s.font = ColorOf(FColor);
    s.background = ColorOf(BColor);
    s.codeColorToBackground = isBackground->isChecked();
    s.bold = isBold->isChecked();
    return s;
}
