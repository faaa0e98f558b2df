/*
 * Edits the look of one series of a map chart, applying each change to the chart at once. The
 * working settings are in c_: they are loaded from the chart's model, shown by toWidgets, read
 * back by fromWidgets and written to the model by SaveChartSetting. chartName_ picks which of the
 * two maps is meant, and bubbleSeries() which of its series. The constructor first applies the
 * stored settings to both maps; later Edit runs the dialog for one chart and stores the result in
 * the ini file. The loading_ flag keeps filling the widgets from counting as an edit.
 */
#include "forms/multivariate/Chartopt2.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFontDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "core/KMiscFolders.h"
#include "forms/multivariate/ChartColorBox.h"
#include "forms/multivariate/MapChartView.h"

namespace {

// These names select the map in current() and are also passed on as the chart's name when settings
// are read from or written to the ini file.
const QString kPlaneChart = QStringLiteral("Chart1");
const QString kBoxChart = QStringLiteral("Chart2");

template <class W>
W* named(W* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

}  // namespace

TOpChartDlg::TOpChartDlg(const Map& map2D, const Map& map3D, QWidget* parent)
    : QDialog(parent), map2D_(map2D), map3D_(map3D) {
    setObjectName(QStringLiteral("OpChartDlg"));
    setWindowTitle(QStringLiteral("Chart Options"));
    Pages = named(new QTabWidget(this), "Pages");

    auto* points = new QWidget(Pages);
    ViewPoints = named(new QCheckBox(QStringLiteral("View Data Points"), points), "ViewPoints");
    PointStyle = named(new QComboBox(points), "PointStyle");
    PointStyle->addItems(MapChart::MarkerNames());
    PointSize = named(new QSpinBox(points), "PointSize");
    PointSize->setRange(1, 20);
    PointSize->setValue(3);
    BubbleSize = named(new QSpinBox(points), "BubbleSize");
    BubbleSize->setRange(1, 50);
    BubbleSize->setValue(20);
    Shadow = named(new QCheckBox(QStringLiteral("Shadow"), points), "Shadow");
    Transparency = named(new QSpinBox(points), "Transparency");
    Transparency->setRange(0, 100);
    Transparency->setSingleStep(5);
    Transparency->setValue(30);
    {
        auto* f = new QFormLayout(points);
        f->addRow(ViewPoints);
        f->addRow(QStringLiteral("Style:"), PointStyle);
        f->addRow(QStringLiteral("Size:"), PointSize);
        f->addRow(QStringLiteral("Bubble size:"), BubbleSize);
        f->addRow(Shadow);
        f->addRow(QStringLiteral("Transparency:"), Transparency);
    }
    Pages->addTab(points, QStringLiteral("Data Points"));

    auto* labels = new QWidget(Pages);
    ViewLabels = named(new QCheckBox(QStringLiteral("View Labels"), labels), "ViewLabels");
    LabelTransparent = named(new QCheckBox(QStringLiteral("Transparent label"), labels), "LabelTransparent");
    LabelTransparent->setChecked(true);
    LabelBack = ChartColorBox::Make(QStringLiteral("LabelBack"), labels);
    // A new colour box would otherwise start at its first row, Black.
    ChartColorBox::SetColor(LabelBack, kv::chart::clWhite);
    LabelBorder = named(new QCheckBox(QStringLiteral("Border"), labels), "LabelBorder");
    LabelFont = named(new QPushButton(QStringLiteral("Font..."), labels), "LabelFont");
    LabelGap = named(new QSpinBox(labels), "LabelGap");
    LabelGap->setRange(0, 100);
    {
        auto* f = new QFormLayout(labels);
        f->addRow(ViewLabels);
        f->addRow(LabelTransparent);
        f->addRow(QStringLiteral("Background:"), LabelBack);
        f->addRow(LabelBorder);
        f->addRow(LabelFont);
        f->addRow(QStringLiteral("Vertical gap:"), LabelGap);
    }
    Pages->addTab(labels, QStringLiteral("Data Labels"));

    auto* walls = new QWidget(Pages);
    BackColor = ChartColorBox::Make(QStringLiteral("BackColor"), walls);
    ChartColorBox::SetColor(BackColor, kv::chart::clWhite);
    WallsVisible = named(new QCheckBox(QStringLiteral("Walls visible"), walls), "WallsVisible");
    WallsTransparent = named(new QCheckBox(QStringLiteral("Transparent"), walls), "WallsTransparent");
    Dark3D = named(new QCheckBox(QStringLiteral("Dark 3D"), walls), "Dark3D");
    {
        auto* f = new QFormLayout(walls);
        f->addRow(QStringLiteral("Background color:"), BackColor);
        f->addRow(WallsVisible);
        f->addRow(WallsTransparent);
        f->addRow(Dark3D);
    }
    // A single ampersand would mark a shortcut letter in the tab text; the doubled one shows as
    // "&".
    Pages->addTab(walls, QStringLiteral("Wall && Frame"));

    auto* title = new QWidget(Pages);
    ShowTitle = named(new QCheckBox(QStringLiteral("Show Title"), title), "ShowTitle");
    TitleFont = named(new QPushButton(QStringLiteral("Font..."), title), "TitleFont");
    TitleText = named(new QPlainTextEdit(title), "TitleText");
    {
        auto* v = new QVBoxLayout(title);
        auto* h = new QHBoxLayout;
        h->addWidget(ShowTitle);
        h->addStretch();
        h->addWidget(TitleFont);
        v->addLayout(h);
        v->addWidget(TitleText);
    }
    Pages->addTab(title, QStringLiteral("Title"));

    CloseBtn = named(new QPushButton(QStringLiteral("Close"), this), "CloseBtn");
    auto* top = new QVBoxLayout(this);
    top->addWidget(Pages);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(CloseBtn);
    top->addLayout(buttons);
    resize(360, 330);

    // The two choosers are replaceable functions. They return false on cancel, and this one then
    // leaves the caller's colour as it was.
    chooseColor = [this](kv::chart::TColor& color) {
        const QColor c = QColorDialog::getColor(kv::chart::ToQColor(color), this);
        if (!c.isValid()) return false;
        color = kv::chart::FromQColor(c);
        return true;
    };
    chooseFont = [this](QFont& font) {
        bool ok = false;
        font = QFontDialog::getFont(&ok, font, this);
        return ok;
    };

    // Any edit copies the whole set of widgets into c_ and then into the model. Both steps do
    // nothing while loading_ is set.
    auto apply = [this] {
        fromWidgets();
        SaveChartSetting();
    };
    for (QCheckBox* b : {ViewPoints, Shadow, ViewLabels, LabelTransparent, LabelBorder, WallsVisible,
                         WallsTransparent, Dark3D, ShowTitle})
        connect(b, &QCheckBox::toggled, this, apply);
    for (QSpinBox* s : {PointSize, Transparency, LabelGap}) connect(s, &QSpinBox::valueChanged, this, apply);
    connect(PointStyle, &QComboBox::currentIndexChanged, this, apply);
    connect(TitleText, &QPlainTextEdit::textChanged, this, apply);
    // The bubble size has its own handler because it also rescales the map: a value of 20 becomes
    // a scale of 0.2. fromWidgets does not read this box, so c_ gets the value here.
    connect(BubbleSize, &QSpinBox::valueChanged, this, [this](int v) {
        c_.bubbleSize = v;
        // Only a change the user makes in the shown dialog scales the bubbles.
        if (loading_ || !isVisible()) return;
        if (const Map* m = current(); m && m->setBubbleScale) m->setBubbleScale(v / 100.0);
    });
    // activated comes only from a user's choice, even of the row already selected, so the colour
    // dialog can be opened twice in a row and SetColor never triggers this.
    connect(LabelBack, &QComboBox::activated, this, [this](int i) { colorChosen(LabelBack, i); });
    connect(BackColor, &QComboBox::activated, this, [this](int i) { colorChosen(BackColor, i); });
    connect(LabelFont, &QPushButton::clicked, this, [this] { fontClicked(false); });
    connect(TitleFont, &QPushButton::clicked, this, [this] { fontClicked(true); });
    connect(CloseBtn, &QPushButton::clicked, this, &QDialog::accept);

    // Both series of both maps take their stored settings.
    for (const QString& chart : {kPlaneChart, kBoxChart}) {
        ReadChartSetting(chart, true);
        ReadChartSetting(chart, false);
    }
    // With no chart name current() is null, so nothing reaches a chart or the ini file until Edit
    // names one.
    chartName_.clear();
}

// Null when chartName_ is neither known name; callers must check it, and the map's chart too,
// before use.
const TOpChartDlg::Map* TOpChartDlg::current() const {
    if (chartName_ == kPlaneChart) return &map2D_;
    if (chartName_ == kBoxChart) return &map3D_;
    return nullptr;
}

// ReadChartSetting forces the answer so that it can handle a series other than the one the map now
// shows. Otherwise the map's own callback decides, and a missing map or callback means the point
// series.
bool TOpChartDlg::bubbleSeries() const {
    if (forced_) return forcedBubbles_;
    const Map* m = current();
    return m && m->bubbles && m->bubbles();
}

// Loads the model's settings into c_ first, lays the stored ones over them, then writes the result
// back to the model and redraws. The forced series must last through toWidgets, which asks
// bubbleSeries() which controls to enable. chartName_ stays set afterwards, so the constructor
// clears it.
void TOpChartDlg::ReadChartSetting(const QString& chartName, bool bubbles) {
    chartName_ = chartName;
    forced_ = true;
    forcedBubbles_ = bubbles;
    const Map* m = current();
    if (m && m->chart) {
        MapChartOptions::LoadChartSetting(m->chart->model(), bubbles, c_);
        MapChartOptions::ReadStoredSettings(KMisc::Inifilename, chartName,
                                            MapChartOptions::SeriesIndex(bubbles), c_);
        toWidgets();
        MapChartOptions::SaveChartSetting(c_, m->chart->model(), bubbles);
        m->chart->refresh();
    }
    forced_ = false;
}

// Takes the settings from the chart's model, not from the ini file, so the dialog opens with what
// the chart now uses.
void TOpChartDlg::LoadChartSetting() {
    const Map* m = current();
    if (!m || !m->chart) return;
    MapChartOptions::LoadChartSetting(m->chart->model(), bubbleSeries(), c_);
    toWidgets();
}

void TOpChartDlg::SaveChartSetting() {
    if (loading_) return;
    const Map* m = current();
    if (!m || !m->chart) return;
    MapChartOptions::SaveChartSetting(c_, m->chart->model(), bubbleSeries());
    m->chart->refresh();
}

void TOpChartDlg::toWidgets() {
    // Each setter below can emit a change signal. Without the flag, ticking ViewPoints would run
    // fromWidgets at once and overwrite c_.style with the old PointStyle row before the next line
    // could show it.
    loading_ = true;
    const bool bubbles = bubbleSeries();
    const bool box = chartName_ == kBoxChart;
    ViewPoints->setChecked(c_.viewPoints);
    PointStyle->setCurrentIndex(c_.style);
    PointSize->setValue(c_.size);
    BubbleSize->setValue(c_.bubbleSize);
    Shadow->setChecked(c_.shadow);
    Transparency->setValue(c_.transparency);
    ViewLabels->setChecked(c_.viewLabels);
    LabelTransparent->setChecked(c_.labelTransparent);
    ChartColorBox::SetColor(LabelBack, c_.labelBack);
    LabelBorder->setChecked(c_.labelBorder);
    LabelGap->setValue(c_.gap);
    ChartColorBox::SetColor(BackColor, c_.background);
    WallsVisible->setChecked(c_.wallsVisible);
    WallsTransparent->setChecked(c_.wallsTransparent);
    Dark3D->setChecked(c_.dark3D);
    ShowTitle->setChecked(c_.showTitle);
    TitleText->setPlainText(c_.title);
    // Only controls that apply stay enabled: point size or bubble size by series, transparency for
    // Chart1, shadow and the walls for Chart2.
    PointSize->setEnabled(!bubbles);
    BubbleSize->setEnabled(bubbles);
    Transparency->setEnabled(!box);
    Shadow->setEnabled(box);
    for (QCheckBox* w : {WallsVisible, WallsTransparent, Dark3D}) w->setEnabled(box);
    loading_ = false;
}

// Leaves out the bubble size and the two fonts, which their own handlers write straight into c_.
void TOpChartDlg::fromWidgets() {
    if (loading_) return;
    c_.viewPoints = ViewPoints->isChecked();
    c_.style = PointStyle->currentIndex();
    c_.size = PointSize->value();
    c_.shadow = Shadow->isChecked();
    c_.transparency = Transparency->value();
    c_.viewLabels = ViewLabels->isChecked();
    c_.labelTransparent = LabelTransparent->isChecked();
    c_.labelBack = ChartColorBox::ColorOf(LabelBack);
    c_.labelBorder = LabelBorder->isChecked();
    c_.gap = LabelGap->value();
    c_.background = ChartColorBox::ColorOf(BackColor);
    c_.wallsVisible = WallsVisible->isChecked();
    c_.wallsTransparent = WallsTransparent->isChecked();
    c_.dark3D = Dark3D->isChecked();
    c_.showTitle = ShowTitle->isChecked();
    c_.title = TitleText->toPlainText();
}

void TOpChartDlg::colorChosen(QComboBox* box, int index) {
    if (box->itemText(index) == ChartColorBox::kMoreColors) {
        // The box already stands on the row without a colour, so the starting colour has to come
        // from c_.
        kv::chart::TColor color = box == LabelBack ? c_.labelBack : c_.background;
        if (!(chooseColor && chooseColor(color))) {
            // On cancel c_ is unchanged, and refilling the widgets moves the box back from "More
            // colors..." to the earlier colour.
            toWidgets();
            return;
        }
        // The picked colour must be a selected row before fromWidgets runs, since that reads both
        // colours from the boxes.
        ChartColorBox::SetColor(box, color);
    }
    fromWidgets();
    SaveChartSetting();
}

// Works on the font inside c_ by reference, while the chooser edits a separate QFont. No widget
// shows the fonts, so an accepted one goes to the model without fromWidgets.
void TOpChartDlg::fontClicked(bool title) {
    kv::chart::TChartFont& font = title ? c_.titleFont : c_.marksFont;
    QFont f = font.toQFont();
    if (chooseFont && chooseFont(f)) {
        font = ChartColorBox::FromQFont(f, font);
        SaveChartSetting();
        return;
    }
    // Cancelled: the dialog's font is the chart's again.
    if (const Map* m = current(); m && m->chart) {
        // Label fonts belong to a series, so the active one's look is used; the title font is in
        // the frame, which both series share.
        const MapChart::SeriesLook& look =
            bubbleSeries() ? m->chart->model().bubbleLook : m->chart->model().pointLook;
        font = title ? m->chart->model().frame.titleFont : look.marks.font;
    }
}

// Writes only the series active at this moment, under its own index; without a known chart name
// nothing is written.
void TOpChartDlg::store() {
    if (current())
        MapChartOptions::WriteStoredSettings(KMisc::Inifilename, chartName_,
                                             MapChartOptions::SeriesIndex(bubbleSeries()), c_);
}

// The name must be set before loading, because current() depends on it. Edits have already reached
// the chart while the dialog was open, so the settings are stored whatever the result, and closing
// by reject undoes nothing. A given exec function runs the dialog in place of its own exec().
int TOpChartDlg::Edit(const QString& chartName, const std::function<int(QDialog*)>& exec) {
    chartName_ = chartName;
    LoadChartSetting();
    Pages->setCurrentIndex(0);
    const int result = exec ? exec(this) : this->exec();
    store();
    return result;
}
