/*
 * Builds colour combo boxes whose rows carry the colour as item data, reads and sets the chosen
 * colour, and turns a QFont into a chart font. The last row, which opens a colour dialog
 * elsewhere, has no data, and SetColor relies on it staying last.
 */
#include "forms/multivariate/ChartColorBox.h"

#include <QComboBox>
#include <QSignalBlocker>

#include <utility>

namespace ChartColorBox {

const QString kMoreColors = QStringLiteral("More colors...");

QComboBox* Make(const QString& name, QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    // Red sits in the low byte and blue in the high one, so Maroon is 0x000080 and Navy 0x800000.
    const std::pair<const char*, kv::chart::TColor> colors[] = {
        {"Black", 0x000000},  {"Maroon", 0x000080},  {"Green", 0x008000}, {"Olive", 0x008080},
        {"Navy", 0x800000},   {"Purple", 0x800080},  {"Teal", 0x808000},  {"Gray", 0x808080},
        {"Silver", 0xC0C0C0}, {"Red", 0x0000FF},     {"Lime", 0x00FF00},  {"Yellow", 0x00FFFF},
        {"Blue", 0xFF0000},   {"Fuchsia", 0xFF00FF}, {"Aqua", 0xFFFF00},  {"White", 0xFFFFFF}};
    for (const auto& [label, color] : colors) {
        box->addItem(QString::fromLatin1(label), color);
        box->setItemData(box->count() - 1, kv::chart::ToQColor(color), Qt::DecorationRole);
    }
    box->addItem(kMoreColors);
    return box;
}

// A row without data, such as the last one, gives 0, the same as Black, so replace that choice
// before calling this.
kv::chart::TColor ColorOf(const QComboBox* box) {
    return box->currentData().toInt();
}

void SetColor(QComboBox* box, kv::chart::TColor color) {
    const QSignalBlocker block(box);
    int index = box->findData(color);
    if (index < 0) {
        // With the initial 17 rows the new colour goes in at 16 and the last row moves to 17;
        // index then names the new row.
        index = box->count() - 1;
        box->insertItem(index, QStringLiteral("$%1").arg(color, 6, 16, QLatin1Char('0')).toUpper(), color);
        box->setItemData(index, kv::chart::ToQColor(color), Qt::DecorationRole);
    }
    box->setCurrentIndex(index);
}

kv::chart::TChartFont FromQFont(const QFont& f, const kv::chart::TChartFont& was) {
    kv::chart::TChartFont out = was;
    out.name = f.family();
    // pixelSize() is -1 for a font set in points. A 12 pixel font gives height -12; a point font
    // gives height 0 and its size.
    if (f.pixelSize() > 0) {
        out.height = -f.pixelSize();
    } else {
        out.height = 0;
        out.size = f.pointSize();
    }
    out.bold = f.bold();
    out.italic = f.italic();
    out.underline = f.underline();
    out.strikeOut = f.strikeOut();
    return out;
}

}  // namespace ChartColorBox
