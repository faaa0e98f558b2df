/*
 * Lets the user pick the palette that colours clusters and previews it as a pie. A change made
 * through the list or through the custom colours runs through ColorPaletteChange, which first
 * hands the entry to ClusterPalette, then repaints the pie from it, then calls paletteChanged for
 * the listening views. The list index starts at 0 and palette numbers at 1, so each conversion
 * shifts by one. While code sets the list, filling_ mutes its signal, and SetPalette then applies
 * the entry itself.
 */
#include "forms/multivariate/ClusterPaletteFrm.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include <cmath>

#include "charts/ChartPaletteStore.h"
#include "core/KMiscColors.h"
#include "core/KMiscMessages.h"
#include "forms/charts/CustomPaletteFrm.h"
#include "multivariate/clusterviews/ClusterPalette.h"
#include "platform/chart/ChartPalettes.h"

namespace {

// The preview: one slice of equal value per colour of the palette, in order.
class ClusterPalettePreview : public QWidget {
public:
    explicit ClusterPalettePreview(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("Chart1"));
        setFixedSize(120, 120);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const std::vector<KMisc::TColor> colors = ClusterPalette::PreviewColors();
        const int n = int(colors.size());
        if (n == 0) return;
        const QRectF r = QRectF(rect()).adjusted(6, 6, -6, -6);
        for (int i = 0; i < n; ++i) {
            const KMisc::TColor c = colors[std::size_t(i)];
            p.setBrush(QColor(KMisc::RedOf(c), KMisc::GreenOf(c), KMisc::BlueOf(c)));
            p.setPen(QPen(Qt::white, 1));
            // drawPie counts in sixteenths of a degree, so a full circle is 5760 and 90 * 16 is
            // twelve o'clock; the negative span runs clockwise. With 4 colours each slice spans
            // 1440 and they start at 1440, 0, -1440 and -2880.
            p.drawPie(r, int(std::lround(90 * 16 - i * 5760.0 / n)), int(-std::lround(5760.0 / n)));
        }
    }
};

}  // namespace

TClusterPaletteDlg::TClusterPaletteDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ClusterPaletteDlg"));
    setWindowFlags(windowFlags() | Qt::Tool);
    setWindowTitle(QStringLiteral(" "));
    custom_ = new TCustomPaletteDlg(this);
    ChartColorsLabel = new QLabel(QStringLiteral("Chart colors:"), this);
    ColorPalette = new QComboBox(this);
    ColorPalette->setObjectName(QStringLiteral("ColorPalette"));
    ColorPalette->addItems(ChartPaletteStore::PaletteListNames());
    CustomBtn = new QPushButton(QStringLiteral("..."), this);
    CustomBtn->setObjectName(QStringLiteral("CustomBtn"));
    CustomBtn->setToolTip(QStringLiteral("Custom palette"));
    Chart1 = new ClusterPalettePreview(this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 20, 12);
    row->addWidget(ChartColorsLabel);
    row->addWidget(ColorPalette);
    row->addWidget(CustomBtn);
    row->addSpacing(10);
    row->addWidget(Chart1);

    filling_ = true;
    ColorPalette->setCurrentIndex(ClusterPalette::PaletteNumber() - 1);
    filling_ = false;
    CustomBtn->setEnabled(ColorPalette->currentIndex() == ClusterPalette::kCustomEntry);
    connect(ColorPalette, &QComboBox::currentIndexChanged, this, [this] {
        if (!filling_) ColorPaletteChange();
    });
    connect(CustomBtn, &QPushButton::clicked, this, &TClusterPaletteDlg::CustomBtnClick);
}

TClusterPaletteDlg::~TClusterPaletteDlg() {
    KMisc::Trace(QStringLiteral("CP Start"));
    ClusterPalette::Save();
}

// A number outside the list falls back to the default palette. ColorPaletteChange is called
// directly because the muted list sends nothing, and would send nothing anyway if the entry were
// already selected. The dialog result is ignored: however it closes, the selected entry is
// returned, so 3 selects index 2 and comes back as 3 if untouched.
void TClusterPaletteDlg::SetPalette(int& paletteNumber) {
    filling_ = true;
    ColorPalette->setCurrentIndex(
        paletteNumber >= 1 && paletteNumber <= ClusterPalette::kCustomEntry + 1 ? paletteNumber - 1
                                                                                : ClusterPalette::kDefaultPalette - 1);
    filling_ = false;
    ColorPaletteChange();
    exec();
    paletteNumber = ColorPalette->currentIndex() + 1;
}

void TClusterPaletteDlg::ColorPaletteChange() {
    const int entry = ColorPalette->currentIndex();
    CustomBtn->setEnabled(entry == ClusterPalette::kCustomEntry);
    ClusterPalette::ApplyEntry(entry);
    Chart1->update();
    if (entry == ClusterPalette::kCustomEntry) kv::chart::SetDefaultPalette(ChartPaletteStore::CustomPalette);
    if (paletteChanged) paletteChanged();
}

void TClusterPaletteDlg::CustomBtnClick() {
    if (custom_->exec() != QDialog::Accepted) return;
    // Editing the custom colours leaves the list index as it was, so no list signal follows and
    // the change has to be pushed from here.
    ColorPaletteChange();
    kv::chart::SetDefaultPalette(ChartPaletteStore::CustomPalette);
}

void TClusterPaletteDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The size must be settled before the move below, which uses half of it to find the top left
    // corner.
    adjustSize();
    // Centred on the main window, the top of the windows that opened it.
    QWidget* top = parentWidget();
    while (top && top->parentWidget()) top = top->parentWidget();
    if (top) move(top->geometry().center() - rect().center());
}

void TClusterPaletteDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Alt) update();
    QDialog::keyPressEvent(event);
}
