/*
 * Lets the user pick a chart palette from a list and recolours the registered chart at once, with
 * a small pie as preview. A caller first registers its chart with setTarget under its own code,
 * then opens the chooser with SetPalette, which makes that code the current one. List changes run
 * through ColorPaletteChange, which turns the row into a palette index, refreshes the preview and
 * hands the target to applyTo. The custom palette lives in ChartPaletteStore, shared with the
 * custom palette dialog, and reaches charts as the default palette with index 0.
 */
#include "forms/charts/ColorPaletteFrm.h"

#include "charts/ChartPaletteStore.h"
#include "core/KMiscColors.h"
#include "forms/charts/CustomPaletteFrm.h"
#include "platform/chart/ChartPalettes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include <cmath>

using namespace ChartPaletteStore;

namespace {

// The preview: a pie of equal slices in the palette's colours.
class PalettePreview : public QWidget {
public:
    explicit PalettePreview(TColorPaletteDlg& dlg) : dlg_(dlg) {
        setObjectName(QStringLiteral("Preview"));
        setFixedSize(120, 120);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const int n = dlg_.previewCount();
        if (n <= 0) return;
        const std::vector<kv::chart::TColor> colors = kv::chart::PaletteColors(dlg_.previewPalette());
        const QRectF r = QRectF(rect()).adjusted(6, 6, -6, -6);
        for (int i = 0; i < n; ++i) {
            p.setBrush(kv::chart::ToQColor(colors[static_cast<size_t>(i) % colors.size()]));
            p.setPen(QPen(Qt::white, 1));
            // Qt counts pie angles in sixteenths of a degree, counter-clockwise from three
            // o'clock, so 1440 is the top and a negative span runs clockwise. With n = 4 the
            // slices start at 1440, 0, -1440 and -2880, each spanning -1440.
            p.drawPie(r, static_cast<int>(std::lround(90 * 16 - i * 5760.0 / n)), static_cast<int>(-std::lround(5760.0 / n)));
        }
    }

private:
    TColorPaletteDlg& dlg_;
};

}  // namespace

TColorPaletteDlg::TColorPaletteDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ColorPaletteDlg"));
    setWindowTitle(QStringLiteral(" "));
    setWindowFlags(windowFlags() | Qt::Tool);
    execDialog = [](QDialog* d) { return d->exec(); };
    // Building this child already loads the stored custom palette and makes it the default one,
    // before the chooser is used.
    custom_ = new TCustomPaletteDlg(this);

    ChartColorsLabel = new QLabel(QStringLiteral("Chart colors:"));
    PaletteList = new QComboBox;
    PaletteList->setObjectName(QStringLiteral("PaletteList"));
    PaletteList->addItems(PaletteListNames());
    SelectCustomBtn = new QPushButton(QStringLiteral("..."));
    SelectCustomBtn->setObjectName(QStringLiteral("SelectCustomBtn"));
    isColorEach = new QCheckBox(QStringLiteral("Color each"));
    isColorEach->setObjectName(QStringLiteral("isColorEach"));
    isColorEach->hide();
    Preview = new PalettePreview(*this);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(12, 12, 20, 12);
    grid->addWidget(ChartColorsLabel, 0, 0);
    grid->addWidget(PaletteList, 0, 1);
    grid->addWidget(SelectCustomBtn, 0, 2);
    grid->addWidget(Preview, 0, 3, 2, 1);
    grid->addWidget(isColorEach, 1, 0, 1, 3);

    connect(PaletteList, &QComboBox::currentIndexChanged, this, [this] {
        if (!filling_) ColorPaletteChange();
    });
    connect(SelectCustomBtn, &QPushButton::clicked, this, &TColorPaletteDlg::SelectCustomBtnClick);
    connect(isColorEach, &QCheckBox::clicked, this, &TColorPaletteDlg::isColorEachClick);
}

void TColorPaletteDlg::setTarget(int whichChart, Target target) {
    targets_[whichChart] = std::move(target);
}

void TColorPaletteDlg::SetPalette(int whichChart, int value) {
    whichChart_ = whichChart;
    const Target target = targets_.value(whichChart);
    isColorEach->setVisible((whichChart == kCodeBarChart || whichChart == kFrequencyChart) && target.offersColorEach &&
                            target.offersColorEach());
    filling_ = true;
    // Rows start at 0 and palette indexes at 1, so value 3 selects row 2; 0, negative and too
    // large values land on the custom row. filling_ keeps this from recolouring the chart through
    // the list's signal.
    PaletteList->setCurrentIndex(value <= 0 || value > kCustomListIndex ? kCustomListIndex : value - 1);
    filling_ = false;
    SelectCustomBtn->setEnabled(PaletteList->currentIndex() == kCustomListIndex);
    if (whichChart == kGraphChart && target.chart) target.chart->SetPaletteIndex(value);
    previewPalette_ = value;
    previewCount_ = PreviewCount(PaletteList->currentIndex());
    Preview->update();
    execDialog(this);
}

void TColorPaletteDlg::applyTo(const Target& target) {
    if (!target.chart) return;
    kv::chart::TChart& chart = *target.chart;
    if (PaletteList->currentIndex() == kCustomListIndex) {
        kv::chart::SetDefaultPalette(CustomPalette);
        previewPalette_ = 0;
        // Passing through 1 makes 0 a real change even when the chart was already on the custom
        // palette.
        chart.SetPaletteIndex(1);
        chart.SetPaletteIndex(0);
    } else {
        chart.SetPaletteIndex(previewPalette_);
    }
    for (int i = 0; i < chart.SeriesCount(); ++i) {
        // Works on a copy, so the outline gets the changed contrast while the series keeps its own
        // colour.
        KMisc::TColor outline = chart.Series(i).color;
        KMisc::IncContrast(outline);
        chart.Series(i).outlineColor = outline;
    }
    if (target.repaint) target.repaint();
}

void TColorPaletteDlg::ColorPaletteChange() {
    const int index = PaletteList->currentIndex();
    SelectCustomBtn->setEnabled(index == kCustomListIndex);
    previewPalette_ = index == kCustomListIndex ? 0 : index + 1;
    previewCount_ = PreviewCount(index);
    Preview->update();
    if (!targets_.contains(whichChart_)) return;
    applyTo(targets_.value(whichChart_));
}

void TColorPaletteDlg::SelectCustomBtnClick() {
    if (execDialog(custom_) != QDialog::Accepted) return;
    // Apply does not touch the list row, so no signal would come; the change is run by hand.
    ColorPaletteChange();
    // applyTo has done this already when a chart is registered and the custom row is current; this
    // call covers a code with no target.
    kv::chart::SetDefaultPalette(CustomPalette);
}

void TColorPaletteDlg::isColorEachClick() {
    if (whichChart_ != kCodeBarChart && whichChart_ != kFrequencyChart) return;
    const Target target = targets_.value(whichChart_);
    if (!target.chart) return;
    // Covers the first two series at most; a chart with one series changes that one and an empty
    // chart none.
    for (int i = 0; i < std::min(2, target.chart->SeriesCount()); ++i)
        target.chart->Series(i).colorEachPoint = isColorEach->isChecked();
    if (target.repaint) target.repaint();
}
