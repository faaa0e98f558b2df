/*
 * Turns a loaded clustering into a circular tree picture on a label lent by the caller, with a
 * small tool dialog for the drawing options. Create stores the label and the clustering without
 * drawing; a control change or SetOptions then leads to Redraw, which computes the layout, paints
 * it and sets the pixmap. The last layout is kept because SelectCluster looks clicks up in it. The
 * constructor reads the tree length and connection type from the program settings, and the
 * destructor writes them back.
 */
#include "forms/multivariate/hvCircularDendrogram.h"

#include "core/KMiscMessages.h"
#include "core/KMiscOptions.h"
#include "multivariate/clusterviews/ClusterPalette.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>

namespace {

// The tree length and the ToCenter flag are stored under this name, the straight or curved flag
// under the next one. Constructor and destructor must use the same pairs, or a saved choice is not
// found again.
const QString kCircularSection = QStringLiteral("DENDROGRAM");
// The connection type has always been kept under this spelling.
const QString kCircularTypeSection = QStringLiteral("DENDOGRAM");

}  // namespace

TCircularDendrogram::TCircularDendrogram(QWidget* parent) : QDialog(parent, Qt::Tool) {
    setObjectName(QStringLiteral("CircularDendrogram"));
    setWindowTitle(QString());
    TrackBar1 = new QSlider(Qt::Horizontal, this);
    TrackBar1->setObjectName(QStringLiteral("TrackBar1"));
    TrackBar1->setRange(0, 100);
    // Set before the settings are read, so that a read that throws at the first option leaves
    // length 50 and straight links.
    TrackBar1->setValue(50);
    isStraight = new QRadioButton(QStringLiteral("Straight"), this);
    isStraight->setObjectName(QStringLiteral("isStraight"));
    isStraight->setChecked(true);
    isElliptical = new QRadioButton(QStringLiteral("Curved"), this);
    isElliptical->setObjectName(QStringLiteral("isElliptical"));
    ToCenter = new QRadioButton(QStringLiteral("Curved to center"), this);
    ToCenter->setObjectName(QStringLiteral("ToCenter"));
    auto* group = new QButtonGroup(this);
    for (QRadioButton* b : {isStraight, isElliptical, ToCenter}) group->addButton(b);
    FontSizeAdj = new QSpinBox(this);
    FontSizeAdj->setObjectName(QStringLiteral("FontSizeAdj"));
    FontSizeAdj->setRange(-10, 10);
    FontSizeAdj->setValue(0);

    auto* g = new QGridLayout(this);
    g->addWidget(new QLabel(QStringLiteral("Length of tree:"), this), 0, 0);
    g->addWidget(TrackBar1, 0, 1);
    g->addWidget(new QLabel(QStringLiteral("Connection:"), this), 1, 0);
    auto* radios = new QHBoxLayout;
    radios->setSpacing(3);
    for (QRadioButton* b : {isStraight, isElliptical, ToCenter}) radios->addWidget(b);
    radios->addStretch();
    g->addLayout(radios, 1, 1);
    g->addWidget(new QLabel(QStringLiteral("Font size adjustment:"), this), 2, 0);
    g->addWidget(FontSizeAdj, 2, 1, Qt::AlignLeft);

    try {
        TrackBar1->setValue(KMisc::GetProgramOption(kCircularSection, QStringLiteral("Center"), 50));
        // Two stored flags encode three choices: Straight is true/false, Curved false/false and
        // Curved to center false/true. ToCenter is read last and wins, so with neither flag stored
        // both defaults are true and Curved to center ends up checked.
        if (KMisc::GetProgramOption(kCircularTypeSection, QStringLiteral("Circular type"), true))
            isStraight->setChecked(true);
        else
            isElliptical->setChecked(true);
        if (KMisc::GetProgramOption(kCircularSection, QStringLiteral("ToCenter"), true)) ToCenter->setChecked(true);
    } catch (const std::exception&) {
        // Unreadable settings leave the defaults.
    }

    // Connected after the settings are loaded, so restoring the values does not start a drawing.
    connect(TrackBar1, &QSlider::valueChanged, this, &TCircularDendrogram::AdjustCircularOptions);
    for (QRadioButton* b : {isStraight, isElliptical, ToCenter})
        connect(b, &QRadioButton::toggled, this, [this](bool on) {
            // Changing the choice toggles two buttons, one off and one on. Acting on the one that
            // goes on gives a single drawing.
            if (on) AdjustCircularOptions();
        });
    connect(FontSizeAdj, &QSpinBox::valueChanged, this, &TCircularDendrogram::AdjustCircularOptions);
}

// The controls are child widgets, which the base class deletes later, so their values can still be
// read here. An exception must not leave a destructor, as that would end the program; a write that
// throws also skips those after it.
TCircularDendrogram::~TCircularDendrogram() {
    try {
        KMisc::SetProgramOption(kCircularSection, QStringLiteral("Center"), TrackBar1->value());
        KMisc::SetProgramOption(kCircularTypeSection, QStringLiteral("Circular type"), isStraight->isChecked());
        KMisc::SetProgramOption(kCircularSection, QStringLiteral("ToCenter"), ToCenter->isChecked());
    } catch (const std::exception&) {
        // A settings file that cannot be written keeps its old options.
    }
}

void TCircularDendrogram::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    adjustSize();
}

void TCircularDendrogram::Create(QLabel* image, const QStringList& mapList, int minItems, int numClusters,
                                 const QStringList& order) {
    // The label is borrowed, not owned, and must stay alive as long as Redraw can be called.
    image_ = image;
    QStringList messages;
    clustering_ = CircularDendrogram::Load(mapList, minItems, numClusters, order, &messages);
    for (const QString& m : messages) KMisc::hvShowMessage(m);
}

void TCircularDendrogram::AdjustCircularOptions() {
    // Without a visible owner even options_ stays as it was; the next call reads the controls
    // afresh.
    if (!ownerShown || !ownerShown()) return;
    options_.margin = TrackBar1->value();
    options_.toCenter = ToCenter->isChecked();
    options_.fontAdjust = FontSizeAdj->value();
    // Both curved choices use style 2 and differ by toCenter, set above. The bars flag has no
    // control here and is passed through unchanged.
    if (isStraight->isChecked())
        SetOptions(1, false, options_.bars);
    else
        SetOptions(2, true, options_.bars);
}

void TCircularDendrogram::SetOptions(int linkStyle, bool curved, bool bars) {
    options_.linkStyle = linkStyle;
    options_.curved = curved;
    options_.bars = bars;
    Redraw();
}

void TCircularDendrogram::Redraw() {
    if (!image_) return;
    // Each side is at least 100 pixels: a label of 40 x 300 is drawn as 100 x 300.
    const QSize size = image_->size().expandedTo(QSize(100, 100));
    layout_ = CircularDendrogram::LayoutCircle(clustering_, options_, size.width(), size.height(),
                                               CircularDendrogram::FontMeasure(), &ClusterPalette::ClusterColor);
    picture_ = CircularDendrogram::PaintCircle(layout_);
    image_->setPixmap(QPixmap::fromImage(picture_));
    if (!layout_.error.isEmpty()) KMisc::hvShowMessage(layout_.error);
}

void TCircularDendrogram::SelectCluster(int x, int y) {
    if (clustering_.n() == 0) return;
    // The position must refer to the picture drawn last, since layout_ describes that one. The
    // highlight is stored in the clustering so that Redraw shows it, and the callback runs once
    // the picture is up to date.
    clustering_.highlight = CircularDendrogram::SelectCluster(clustering_, layout_, x, y);
    Redraw();
    if (clusterSelected) clusterSelected(CircularDendrogram::HighlightedNames(clustering_.highlight));
}
