/*
 * Builds a tabbed dialog that edits a chart in place. SetChartConfig binds the chart and copies
 * its settings into the controls; from then on a change runs ApplyChange, Apply3D or FontClick,
 * which write to the chart and call the repaint function. The flag filling_ keeps the controls
 * from writing back while code is setting them. Until a chart is bound these handlers return at
 * once. There is no way to cancel: Close only shuts the dialog, and the edits stay in the chart.
 */
#include "forms/charts/Chartopt.h"

#include "charts/GraphModel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

using kv::chart::TChart;
using kv::chart::TChartFont;

namespace {

// A multi-line title is kept with carriage returns between its lines.
QString linesToText(const QString& memo) {
    // The way back from textToLines: a memo holding "A\nB" is stored as "A\rB".
    return memo.split(QLatin1Char('\n')).join(QLatin1Char('\r'));
}

// The pair must be replaced first. If single carriage returns went first, "A\r\nB" would become
// "A\n\nB" and gain an empty line.
QString textToLines(const QString& title) {
    QString t = title;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return t;
}

// The starting value 80 lies inside the range of each slider made here. It is set before the
// caller connects the slider, so it reaches no chart.
QSlider* slider(int lo, int hi, const QString& name) {
    auto* s = new QSlider(Qt::Horizontal);
    s->setObjectName(name);
    s->setRange(lo, hi);
    s->setValue(80);
    return s;
}

}  // namespace

TChartOptions::TChartOptions(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ChartOptions"));
    setWindowTitle(QStringLiteral("Chart options"));
    // Changes the font it is given and returns true, or leaves it untouched and returns false when
    // the font dialog is cancelled.
    chooseFont = [this](TChartFont& f) {
        bool ok = false;
        const QFont chosen = QFontDialog::getFont(&ok, f.toQFont(), this);
        if (!ok) return false;
        f.name = chosen.family();
        f.bold = chosen.bold();
        f.italic = chosen.italic();
        f.underline = chosen.underline();
        f.strikeOut = chosen.strikeOut();
        // A QFont carries a pixel size or a point size, and the unset one is -1. Pixels are stored
        // as a negative height; points are first converted at 96 dots per inch, in whole numbers:
        // 12 points give 12 * 96 / 72 = 16, stored as -16, and 10 points give 13, stored as -13.
        if (chosen.pixelSize() > 0) f.height = -chosen.pixelSize();
        else if (chosen.pointSize() > 0) { f.size = chosen.pointSize(); f.height = -(chosen.pointSize() * 96 / 72); }
        return true;
    };

    Pages = new QTabWidget;
    // Left axis.
    auto* axisPage = new QWidget;
    auto* limits = new QGroupBox(QStringLiteral("Limits"));
    auto* lf = new QFormLayout(limits);
    MaxEdit = new QLineEdit;
    MinEdit = new QLineEdit;
    IncEdit = new QLineEdit;
    lf->addRow(QStringLiteral("Ma&ximum:"), MaxEdit);
    lf->addRow(QStringLiteral("&Minimum:"), MinEdit);
    lf->addRow(QStringLiteral("In&crement:"), IncEdit);
    auto* other = new QGroupBox(QStringLiteral("Other"));
    auto* of = new QVBoxLayout(other);
    GridCheck = new QCheckBox(QStringLiteral("&Vertical grid"));
    GridStyle = new QComboBox;
    GridStyle->addItems({"Solid line", "Dashed line", "Dotted line ", "Dash dot", "Dash dash dot"});
    // Starts with no style chosen; ApplyChange leaves the axis style alone while the index is -1.
    GridStyle->setCurrentIndex(-1);
    MarksCheck = new QCheckBox(QStringLiteral("Display values above bars"));
    ArrowCheck = new QCheckBox(QStringLiteral("Anchor lines"));
    for (QWidget* w : std::initializer_list<QWidget*>{GridCheck, GridStyle, MarksCheck, ArrowCheck}) of->addWidget(w);
    auto* al = new QHBoxLayout(axisPage);
    al->addWidget(limits);
    al->addWidget(other);
    Pages->addTab(axisPage, QStringLiteral("Left Axis"));

    // Titles.
    auto* titlePage = new QWidget;
    auto* tl = new QVBoxLayout(titlePage);
    auto* choices = new QHBoxLayout;
    const char* titleNames[4] = {"&Top", "&Bottom", "&Left", "&Right"};
    // No button may be checked in this loop: toggled runs TitleChoiceClick, which uses the memos
    // and font buttons that only the next loop creates.
    for (int i = 0; i < 4; ++i) {
        TitleRadio[i] = new QRadioButton(QString::fromLatin1(titleNames[i]));
        choices->addWidget(TitleRadio[i]);
        connect(TitleRadio[i], &QRadioButton::toggled, this, [this] { TitleChoiceClick(); });
    }
    tl->addLayout(choices);
    for (int i = 0; i < 4; ++i) {
        auto* row = new QHBoxLayout;
        TitleMemo[i] = new QPlainTextEdit;
        FontBtn[i] = new QPushButton(QStringLiteral("Font..."));
        row->addWidget(TitleMemo[i], 1);
        row->addWidget(FontBtn[i]);
        tl->addLayout(row);
        connect(TitleMemo[i], &QPlainTextEdit::textChanged, this, &TChartOptions::ApplyChange);
        connect(FontBtn[i], &QPushButton::clicked, this, [this, i] { FontClick(i); });
    }
    Pages->addTab(titlePage, QStringLiteral("Titles"));

    // 3D view.
    auto* viewPage = new QWidget;
    auto* vf = new QFormLayout(viewPage);
    ZoomBar = slider(1, 150, QStringLiteral("ZoomBar"));
    Pct3DBar = slider(1, 100, QStringLiteral("Pct3DBar"));
    PerspectiveBar = slider(0, 100, QStringLiteral("PerspectiveBar"));
    BarWidthBar = slider(1, 100, QStringLiteral("BarWidthBar"));
    BarDepthBar = slider(1, 200, QStringLiteral("BarDepthBar"));
    OrthoCheck = new QCheckBox(QStringLiteral("Orthogonal"));
    ShadowCheck = new QCheckBox(QStringLiteral("Bar shadow"));
    vf->addRow(QStringLiteral("Zoom:"), ZoomBar);
    vf->addRow(QStringLiteral("3D Percent:"), Pct3DBar);
    vf->addRow(QStringLiteral("Perspective:"), PerspectiveBar);
    vf->addRow(QStringLiteral("Bar width:"), BarWidthBar);
    vf->addRow(QStringLiteral("Bar depth:"), BarDepthBar);
    vf->addRow(OrthoCheck);
    vf->addRow(ShadowCheck);
    Pages->addTab(viewPage, QStringLiteral("3D View"));
    // A slider reports each step while it is dragged, so the chart follows the movement.
    for (QSlider* s : {ZoomBar, Pct3DBar, PerspectiveBar, BarWidthBar, BarDepthBar})
        connect(s, &QSlider::valueChanged, this, &TChartOptions::Apply3D);
    for (QCheckBox* c : {OrthoCheck, ShadowCheck}) connect(c, &QCheckBox::toggled, this, &TChartOptions::Apply3D);

    // Legend.
    auto* legendPage = new QWidget;
    auto* lg = new QVBoxLayout(legendPage);
    auto* loc = new QGroupBox(QStringLiteral("Location:"));
    auto* locl = new QVBoxLayout(loc);
    const char* legendNames[4] = {"Right", "Top", "Left", "Bottom"};
    for (int i = 0; i < 4; ++i) {
        LegendRadio[i] = new QRadioButton(QString::fromLatin1(legendNames[i]));
        locl->addWidget(LegendRadio[i]);
        // Uses clicked rather than toggled, so that setChecked from code does not run
        // LegendLocationClick, which would replace the offset stored in the chart.
        connect(LegendRadio[i], &QRadioButton::clicked, this, &TChartOptions::LegendLocationClick);
    }
    LegendRadio[0]->setChecked(true);
    auto* offsetRow = new QHBoxLayout;
    LegendOffsetLabel = new QLabel(QStringLiteral("From Top:"));
    LegendOffset = new QSpinBox;
    // The box clamps to this range: a stored topPos of 120 is shown as 100, and the next
    // ApplyChange writes 100.
    LegendOffset->setRange(0, 100);
    offsetRow->addWidget(LegendOffsetLabel);
    offsetRow->addWidget(LegendOffset);
    LegendVisible = new QCheckBox(QStringLiteral("Visible"));
    LegendVisible->setChecked(true);
    lg->addWidget(loc);
    lg->addLayout(offsetRow);
    lg->addWidget(LegendVisible);
    Pages->addTab(legendPage, QStringLiteral("Legend"));

    // The side panel's button gives the caller the advanced editing result; this program has no
    // editor beyond this dialog, so it is not offered.
    AdvancedBtn = new QPushButton(QStringLiteral("Advance chart editing"));
    AdvancedBtn->hide();
    connect(AdvancedBtn, &QPushButton::clicked, this, [this] { done(12); });
    auto* close = new QPushButton(QStringLiteral("Close"));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Pages);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(AdvancedBtn);
    bottom->addWidget(close);
    layout->addLayout(bottom);

    // textEdited comes only from the user's typing, unlike the toggled and value signals below,
    // which setting a control from code also sends. Those are the reason for filling_.
    for (QLineEdit* e : {MaxEdit, MinEdit, IncEdit}) connect(e, &QLineEdit::textEdited, this, &TChartOptions::ApplyChange);
    for (QCheckBox* c : {GridCheck, MarksCheck, ArrowCheck, LegendVisible})
        connect(c, &QCheckBox::toggled, this, &TChartOptions::ApplyChange);
    connect(GridStyle, &QComboBox::currentIndexChanged, this, &TChartOptions::ApplyChange);
    connect(LegendOffset, &QSpinBox::valueChanged, this, &TChartOptions::ApplyChange);
}

// Must be called before the dialog is shown. The chart is kept as a bare pointer, so it has to
// outlive the use of the dialog. A null chart leaves the controls as they are and the handlers
// idle.
void TChartOptions::SetChartConfig(TChart* chart, int kind, bool view3D, std::function<void()> repaint) {
    chart_ = chart;
    repaint_ = std::move(repaint);
    if (!chart_) return;
    // Setting the controls one by one fires their signals. Without this flag the first one would
    // run ApplyChange and write the still unfilled controls over the chart.
    filling_ = true;
    TitleMemo[0]->setPlainText(chart->title.join(QLatin1Char('\n')));
    TitleMemo[1]->setPlainText(textToLines(chart->bottomAxis.title));
    TitleMemo[2]->setPlainText(textToLines(chart->leftAxis.title));
    TitleMemo[3]->setPlainText(textToLines(chart->rightAxis.title));
    // The reverse of the alignments table in ApplyChange: the alignment at position 1, Right,
    // gives radio 0, which is labelled Right. Both tables and the radio order must change
    // together.
    const int legendIndex[4] = {2, 0, 1, 3};  // Left, Right, Top, Bottom -> radio
    LegendRadio[legendIndex[static_cast<int>(chart->legend.alignment)]]->setChecked(true);
    LegendVisible->setChecked(chart->legend.visible);
    LegendOffset->setValue(chart->legend.topPos);
    const bool hasSeries = chart->SeriesCount() > 0;
    // The first series stands for them all here, while ApplyChange writes the result to every
    // series.
    MarksCheck->setChecked(hasSeries && chart->Series(0).marks.visible);
    ArrowCheck->setChecked(hasSeries && chart->Series(0).marks.arrowVisible);
    // Horizontal bars have their values along the bottom, so the first page then edits the bottom
    // axis. ApplyChange relies on this flag to write to the same axis that was read.
    bottomAxisPage_ = kind == Opgraph::kHorizontal;
    Pages->setTabText(0, bottomAxisPage_ ? QStringLiteral("Bottom axis") : QStringLiteral("Left Axis"));
    const kv::chart::TChartAxis& axis = bottomAxisPage_ ? chart->bottomAxis : chart->leftAxis;
    // Fifteen digits keep large limits whole, as the text is parsed back in ApplyChange: with the
    // default of six, 1234567 would show as 1.23457e+06 and return as 1234570.
    MinEdit->setText(QString::number(axis.minimum, 'g', 15));
    MaxEdit->setText(QString::number(axis.maximum, 'g', 15));
    IncEdit->setText(QString::number(axis.increment, 'g', 15));
    GridCheck->setChecked(axis.gridVisible);
    GridStyle->setCurrentIndex(axis.gridStyle);
    // The 3D page only while the window shows 3D; the bar settings only for bar views.
    Pages->setTabEnabled(2, view3D);
    ZoomBar->setValue(chart->view3D.zoom);
    PerspectiveBar->setValue(chart->view3D.perspective);
    Pct3DBar->setValue(chart->view3D.chart3DPercent);
    OrthoCheck->setChecked(chart->view3D.orthogonal);
    // Apply3D reads this flag too, and touches the series only for bar views.
    barView_ = kind == Opgraph::kVertical || kind == Opgraph::kHorizontal;
    ShadowCheck->setEnabled(barView_);
    BarWidthBar->setEnabled(barView_);
    if (barView_ && hasSeries) {
        ShadowCheck->setChecked(chart->Series(0).dark3D);
        BarWidthBar->setValue(chart->Series(0).barWidthPercent);
        BarDepthBar->setValue(chart->Series(0).depth);
    }
    TitleRadio[0]->setChecked(true);
    // Called directly because toggled is not sent when the first radio button was already checked.
    TitleChoiceClick();
    // The enabled states are set by hand, since ApplyChange, which normally does it, returns early
    // while filling_ is true.
    ArrowCheck->setEnabled(MarksCheck->isChecked());
    for (QRadioButton* r : LegendRadio) r->setEnabled(LegendVisible->isChecked());
    LegendOffset->setEnabled(LegendVisible->isChecked());
    filling_ = false;
}

// Shows the memo and font button of the chosen title only. A hidden memo keeps its text, and
// ApplyChange still reads all four. Switching fires toggled twice, for the button released and the
// one pressed, which is harmless as the states are read afresh.
void TChartOptions::TitleChoiceClick() {
    for (int i = 0; i < 4; ++i) {
        TitleMemo[i]->setVisible(TitleRadio[i]->isChecked());
        FontBtn[i]->setVisible(TitleRadio[i]->isChecked());
    }
}

// Writes every setting of the axis, title and legend pages, whichever control changed, so the
// controls must already mirror the chart. The 3D page has its own handler.
void TChartOptions::ApplyChange() {
    if (filling_ || !chart_) return;
    TChart& c = *chart_;
    c.title = TitleMemo[0]->toPlainText().split(QLatin1Char('\n'));
    // Splitting an empty text gives a list with one empty line. Clearing it leaves the chart
    // without a title instead of with a blank one.
    if (c.title == QStringList{QString()}) c.title.clear();
    c.bottomAxis.title = linesToText(TitleMemo[1]->toPlainText());
    c.leftAxis.title = linesToText(TitleMemo[2]->toPlainText());
    c.rightAxis.title = linesToText(TitleMemo[3]->toPlainText());
    for (int i = 0; i < c.SeriesCount(); ++i) {
        auto& marks = c.Series(i).marks;
        marks.visible = MarksCheck->isChecked();
        marks.transparent = true;
        marks.arrowColor = kv::chart::clBlack;
        marks.arrowVisible = ArrowCheck->isChecked();
    }
    kv::chart::TChartAxis& axis = bottomAxisPage_ ? c.bottomAxis : c.leftAxis;
    bool okMin = false, okMax = false, okInc = false;
    // Parsing expects a decimal point whatever the system language, which matches how
    // QString::number filled the boxes: "1.5" is accepted, "1,5" is not.
    const double lo = MinEdit->text().toDouble(&okMin), hi = MaxEdit->text().toDouble(&okMax);
    const double inc = IncEdit->text().toDouble(&okInc);
    // Limits that are no numbers, or that cross, are left until they make sense.
    if (okMin && okMax && lo < hi) axis.SetMinMax(lo, hi);
    // Zero is accepted as an increment; a negative number or unreadable text leaves the old one.
    if (okInc && inc >= 0) axis.increment = inc;
    axis.gridVisible = GridCheck->isChecked();
    if (GridStyle->currentIndex() >= 0) axis.gridStyle = GridStyle->currentIndex();
    // The order must match the LegendRadio buttons: Right, Top, Left, Bottom.
    const kv::chart::LegendAlignment alignments[4] = {kv::chart::LegendAlignment::Right, kv::chart::LegendAlignment::Top,
                                                      kv::chart::LegendAlignment::Left, kv::chart::LegendAlignment::Bottom};
    for (int i = 0; i < 4; ++i)
        if (LegendRadio[i]->isChecked()) c.legend.alignment = alignments[i];
    c.legend.visible = LegendVisible->isChecked();
    c.legend.topPos = LegendOffset->value();
    ArrowCheck->setEnabled(MarksCheck->isChecked());
    for (QRadioButton* r : LegendRadio) r->setEnabled(LegendVisible->isChecked());
    LegendOffset->setEnabled(LegendVisible->isChecked());
    if (repaint_) repaint_();
}

// Choosing a place also resets the offset, to 0 along the top or bottom and to 10 at the sides,
// because it is then measured from another edge. Clicking the place already chosen resets it as
// well.
void TChartOptions::LegendLocationClick() {
    const bool topOrBottom = LegendRadio[1]->isChecked() || LegendRadio[3]->isChecked();
    // Holds back the ApplyChange that setValue would trigger, so the chart is written and
    // repainted once, by the call at the end.
    filling_ = true;
    LegendOffset->setValue(topOrBottom ? 0 : 10);
    LegendOffsetLabel->setText(topOrBottom ? QStringLiteral("From Left:") : QStringLiteral("From Top:"));
    filling_ = false;
    ApplyChange();
}

void TChartOptions::FontClick(int title) {
    if (!chart_ || !chooseFont) return;
    // The number follows the order of TitleMemo: 0 top, 1 bottom, 2 left, and anything else right.
    TChartFont* font = title == 0 ? &chart_->titleFont
                       : title == 1 ? &chart_->bottomAxis.titleFont
                       : title == 2 ? &chart_->leftAxis.titleFont
                                    : &chart_->rightAxis.titleFont;
    // The hook works on a copy, so a cancelled choice cannot leave the chart with a half-changed
    // font.
    TChartFont f = *font;
    if (!chooseFont(f)) return;
    *font = f;
    if (repaint_) repaint_();
}

// Applies the 3D page. The zoom, percent, perspective and orthogonal settings belong to the chart
// as a whole; width, depth and shadow go to every series, and only in bar views, so a pie or
// histogram keeps its own.
void TChartOptions::Apply3D() {
    if (filling_ || !chart_) return;
    TChart& c = *chart_;
    c.view3D.zoom = ZoomBar->value();
    c.view3D.chart3DPercent = Pct3DBar->value();
    c.view3D.perspective = PerspectiveBar->value();
    c.view3D.orthogonal = OrthoCheck->isChecked();
    if (barView_)
        for (int i = 0; i < c.SeriesCount(); ++i) {
            c.Series(i).barWidthPercent = BarWidthBar->value();
            c.Series(i).depth = BarDepthBar->value();
            c.Series(i).dark3D = ShadowCheck->isChecked();
        }
    if (repaint_) repaint_();
}
