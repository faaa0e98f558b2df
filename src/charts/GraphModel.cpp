/*
 * Fills a chart with one series per table row and changes it between bar, line, stacked, radar and
 * area views. Press stores the wanted view in PressedKind and calls its handler, while ChartKind
 * still names the view being left and tells the handler which changes to undo. AsBarChartClick is
 * the common ground: several views first return to it and then apply their own style. SideMin,
 * SideMax, BarIncrement and the Saved...100 fields carry the bar scale across views that overwrite
 * the axes. SwitchClick exchanges rows and columns, and the click and retrieval functions use the
 * last clicked point.
 */
#include "charts/GraphModel.h"

#include "core/KMiscColors.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace Opgraph {

using kv::chart::AxisId;
using kv::chart::MultiArea;
using kv::chart::MultiBar;
using kv::chart::PointerStyle;
using kv::chart::SeriesKind;
using kv::chart::TChartSeries;

namespace {

QString menuText(const QString& text) {
    QString t = text.toUpper();
    // A single ampersand in a menu text marks a shortcut letter; doubled, it is shown as a
    // character.
    t.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return t;
}

}  // namespace

// Reads a table cell as shown: "12.5%" gives 12.5. Empty, unreadable and non-finite cells count as
// 0, so a point exists for each of them.
double CellValue(const QString& text) {
    QString t = text;
    t.remove(QLatin1Char('%'));
    t = t.trimmed();
    if (t.isEmpty()) return 0;
    bool ok = false;
    double v = t.toDouble(&ok);
    // The first attempt takes a decimal point; the default locale is tried afterwards, for
    // instance for a decimal comma.
    if (!ok) v = QLocale().toDouble(t, &ok);
    return ok && std::isfinite(v) ? v : 0;
}

TGraphModel::TGraphModel() {
    chart.SetPaletteIndex(2);
    // This title names what the series stand for; SwitchClick exchanges it with the bottom title.
    chart.rightAxis.title = QStringLiteral("Categories");
}

bool TGraphModel::Fill(const TGraphFill& fill) {
    // Leaves before anything is changed, so the previous chart stays.
    if (fill.rowLabels.isEmpty()) return false;
    FromCodeFreq = fill.fromCodeFreq;
    // Runs before the titles are set, because leaving the horizontal view swaps the left and
    // bottom titles and would put new ones in the wrong place.
    Press(kVertical);
    // Press may have turned 3D on according to Bar3DType; a newly filled chart starts flat.
    View3DDown = false;
    chart.view3D.view3D = false;
    chart.title.clear();
    chart.leftAxis.title = fill.leftTitle;
    chart.bottomAxis.title = fill.bottomTitle;
    chart.rightAxis.title = QStringLiteral("Categories");
    if (chart.legend.alignment == kv::chart::LegendAlignment::Top ||
        chart.legend.alignment == kv::chart::LegendAlignment::Bottom)
        chart.legend.topPos = 0;
    chart.title = fill.titleLines;
    double largest = 0;
    for (int r = 0; r < fill.rowLabels.size(); ++r) {
        // Series are appended to those already there; Clear is what removes old ones.
        TChartSeries& s = chart.AddSeries(fill.rowLabels[r]);
        chart.bottomAxis.SetAutomatic(true);
        KMisc::TColor outline = s.color;
        KMisc::IncContrast(outline);
        s.outlineColor = outline;
        s.outlineVisible = ShowBarOutline;
        s.marks.visible = false;
        s.depth = 50;
        s.marks.arrowLength = 5;
        s.marks.frameVisible = true;
        s.marks.arrowVisible = true;
        // Short or absent rows are filled with empty cells, which CellValue reads as 0, so the
        // series get a point for each column header and stay aligned.
        const QStringList row = static_cast<size_t>(r) < fill.cells.size() ? fill.cells[static_cast<size_t>(r)] : QStringList();
        for (int c = 0; c < fill.columnHeaders.size(); ++c) {
            const double v = CellValue(c < row.size() ? row[c] : QString());
            largest = std::max(largest, v);
            s.Add(v, fill.columnHeaders[c]);
        }
    }
    // A tenth of headroom above the largest cell: 40 gives a top of 44 and, further down, a step
    // of 4. A caller with its own axis supplies both numbers.
    const double top = fill.ownLeftAxis ? fill.leftMaximum : 1.1 * largest;
    chart.leftAxis.SetMinMax(0, top);
    if (fill.ownLeftAxis)
        chart.leftAxis.increment = fill.leftIncrement;
    else if (largest < 2)
        chart.leftAxis.increment = 0.2;
    else if (largest < 5)
        chart.leftAxis.increment = 0.5;
    else
        chart.leftAxis.increment = std::nearbyint(top / 10);  // halves to the even neighbour
    // Keeps the plain bar maximum for the way back from the stacked views, whose axis shows other
    // values.
    SideMax = top;
    chart.bottomAxis.SetMinMax(0, fill.columnHeaders.size() - 1);
    chart.bottomAxis.SetAutomatic(true);
    chart.leftAxis.valueFormat = chart.rightAxis.valueFormat + (fill.percent ? QStringLiteral("%") : QString());
    // Rows are the series again, which is what BuildRetrieval goes by.
    AxisSwitched = false;
    return true;
}

void TGraphModel::Clear() {
    chart.RemoveAllSeries();
    chart.bottomAxis.SetAutomatic(true);
}

void TGraphModel::Press(int kind) {
    // Must be set before the handler runs, as View3DbtnClick decides by PressedKind and not by
    // ChartKind.
    PressedKind = kind;
    switch (kind) {
        case kVertical: AsBarChartClick(); break;
        case kHorizontal: AsHorizontalClick(); break;
        case kLine: AsLineChartClick(); break;
        case kStacked: isStackedClick(); break;
        case kStacked100: Stacked100Click(); break;
        case kRadar: RadarBtnClick(); break;
        case kArea: AreaBtnClick(); break;
        case kArea100: Area100Click(); break;
        default: break;
    }
}

void TGraphModel::swapTitles(AxisId a, AxisId b) {
    std::swap(chart.Axis(a).title, chart.Axis(b).title);
}

// Undoes what RadarBtnClick changed beyond the series styles: the series kind and the hidden right
// axis.
void TGraphModel::RecoverBars() {
    for (int i = 0; i < chart.SeriesCount(); ++i) chart.Series(i).kind = SeriesKind::Bar;
    chart.rightAxis.visible = true;
}

// Brings any view back to vertical bars. It first recovers the bar scale from wherever the view
// being left kept it, then resets series and axes. Other handlers call it as their first step and
// set ChartKind to their own value afterwards.
void TGraphModel::AsBarChartClick() {
    const int k = ChartKind;
    auto& left = chart.leftAxis;
    auto& bottom = chart.bottomAxis;
    switch (k) {
        // These two views have the value scale on the left axis, so it is read from there.
        case kVertical:
        case kLine:
            SideMax = left.maximum;
            SideMin = left.minimum;
            break;
        // The horizontal view has its value scale and the value title at the bottom; both move
        // back to the left.
        case kHorizontal:
            SideMax = bottom.maximum;
            SideMin = bottom.minimum;
            swapTitles(AxisId::Left, AxisId::Bottom);
            break;
        // The 100 percent views replaced the step and the maximum, so the values saved on entry
        // are used.
        case kStacked100:
        case kArea100:
            left.increment = SavedIncrement100;
            SideMax = SavedMaximum100;
            break;
        case kRadar: RecoverBars(); break;
        // Stacked and area views need no reading: SideMin and SideMax still hold the bar limits
        // saved when they were entered.
        default: break;
    }
    for (int i = 0; i < chart.SeriesCount(); ++i) {
        TChartSeries& s = chart.Series(i);
        s.penWidth = 1;
        s.brushSolid = true;
        s.transparency = 0;
        // AsLineChartClick copied the series colour to the pointer. Taking it back from there
        // carries over a colour given to the pointer while lines were shown.
        if (k == kLine && s.pointer.color != kv::chart::clNone) s.color = s.pointer.color;
        s.kind = SeriesKind::Bar;
        bottom.SetAutomatic(true);
        s.outlineVisible = ShowBarOutline;
    }
    chart.antiAlias = true;
    left.SetAutomatic(true);
    left.SetMinMax(SideMin, SideMax);
    bottom.SetAutomatic(true);
    left.endPosition = 100;
    left.startPosition = 0;
    left.inverted = false;
    bottom.labelAngle = 0;
    bottom.gridVisible = false;
    left.gridVisible = true;
    left.minorTicksVisible = true;
    bottom.minorTicksVisible = false;
    ChartKind = kVertical;
    LabelButtonVisible = true;
    SetAngle();
    chart.view3D.fontZoom = 100;
    // With the bars pressed this also sets how they stand, side by side or behind each other.
    View3DbtnClick(false);
    // AsHorizontalClick and isStackedClick put this step on their own value axis.
    BarIncrement = left.increment;
}

void TGraphModel::AsHorizontalClick() {
    int k = ChartKind;
    // Radar and area views are first turned into vertical bars, so the switch below has fewer
    // starting points to handle.
    if (k == kRadar || k == kArea || k == kArea100) {
        AsBarChartClick();
        k = kVertical;
    }
    auto& left = chart.leftAxis;
    auto& bottom = chart.bottomAxis;
    double lo = 0, hi = 0;
    switch (k) {
        case kVertical:
        case kLine:
            lo = left.minimum;
            hi = left.maximum;
            swapTitles(AxisId::Left, AxisId::Bottom);
            break;
        case kHorizontal:
            lo = bottom.minimum;
            hi = bottom.maximum;
            break;
        // The left axis shows column totals here, so the limits come from the saved bar scale, and
        // the bars have to be set side by side again.
        case kStacked:
            chart.multiBar = MultiBar::Side;
            lo = SideMin;
            hi = SideMax;
            swapTitles(AxisId::Left, AxisId::Bottom);
            break;
        case kStacked100:
            left.increment = SavedIncrement100;
            chart.multiBar = MultiBar::Side;
            lo = SideMin;
            hi = SavedMaximum100;
            swapTitles(AxisId::Left, AxisId::Bottom);
            break;
        default: break;
    }
    for (int i = 0; i < chart.SeriesCount(); ++i) {
        TChartSeries& s = chart.Series(i);
        s.penWidth = 1;
        s.transparency = 0;
        if (k == kLine && s.pointer.color != kv::chart::clNone) s.color = s.pointer.color;
        s.kind = SeriesKind::HorizBar;
        s.outlineVisible = ShowBarOutline;
    }
    chart.antiAlias = true;
    LabelButtonVisible = false;
    left.SetAutomatic(true);
    bottom.SetAutomatic(true);
    // The value scale now belongs to the bottom axis; the left one carries the categories.
    bottom.SetMinMax(lo, hi);
    bottom.increment = BarIncrement;
    bottom.gridVisible = true;
    left.gridVisible = false;
    // Puts the first category at the top instead of the bottom.
    left.inverted = true;
    left.minorTicksVisible = false;
    bottom.minorTicksVisible = true;
    bottom.labelAngle = 0;
    bottom.labelSeparation = 3;
    chart.view3D.fontZoom = 100;
    if (k == kStacked100) left.automaticMaximum = true;
    ChartKind = kHorizontal;
}

kv::chart::PointerStyle TGraphModel::PointerNo(int n) {
    // Adding 7 keeps the remainder from being negative: -1 gives 6. Numbers repeat after seven, so
    // 7 gives the circle again.
    switch (((n % 7) + 7) % 7) {
        case 0: return PointerStyle::Circle;
        case 1: return PointerStyle::Rectangle;
        case 2: return PointerStyle::Triangle;
        case 3: return PointerStyle::Cross;
        case 4: return PointerStyle::Star;
        case 5: return PointerStyle::DownTriangle;
        default: return PointerStyle::DiagCross;
    }
}

void TGraphModel::AsLineChartClick() {
    int k = ChartKind;
    // As in AsHorizontalClick, these views pass through vertical bars first.
    if (k == kRadar || k == kArea || k == kArea100) {
        AsBarChartClick();
        k = kVertical;
    }
    auto& left = chart.leftAxis;
    auto& bottom = chart.bottomAxis;
    double lo = 0, hi = 0;
    switch (k) {
        case kVertical:
        case kLine:
            lo = left.minimum;
            hi = left.maximum;
            break;
        case kHorizontal:
            lo = bottom.minimum;
            hi = bottom.maximum;
            swapTitles(AxisId::Left, AxisId::Bottom);
            break;
        case kStacked:
            lo = SideMin;
            hi = SideMax;
            break;
        case kStacked100:
            lo = SideMin;
            hi = SavedMaximum100;
            left.increment = SavedIncrement100;
            break;
        default: break;
    }
    for (int i = 0; i < chart.SeriesCount(); ++i) {
        TChartSeries& s = chart.Series(i);
        s.kind = SeriesKind::Line;
        s.transparency = 0;
        s.pointer.visible = true;
        // The first series gets number 1, the rectangle; the circle comes with the seventh.
        s.pointer.style = PointerNo(i + 1);
        s.pointer.horizSize = s.pointer.vertSize = 3;
        s.penWidth = 2;
        // Keeps the colour where AsBarChartClick and AsHorizontalClick look for it on the way
        // back.
        s.pointer.color = s.color;
        s.penVisible = true;
    }
    // A flat line chart is drawn without smoothing.
    chart.antiAlias = View3DDown;
    LabelButtonVisible = true;
    left.SetAutomatic(true);
    left.SetMinMax(lo, hi);
    left.endPosition = 99;
    left.inverted = false;
    bottom.gridVisible = false;
    left.gridVisible = true;
    left.minorTicksVisible = true;
    bottom.minorTicksVisible = false;
    bottom.SetAutomatic(true);
    // Brings the bottom limits up to date before the margin is worked out from them.
    chart.AdjustAxes();
    // The first and last points stand clear of the frame.
    const double bmin = bottom.minimum, bmax = bottom.maximum;
    // A fortieth of the width, at most one position: limits of 0 and 4 give 0.1 and become -0.1
    // and 4.1.
    const double m = std::min((bmax - bmin) / 40, 1.0);
    bottom.SetMinMax(bmin - m, bmax + m);
    SetAngle();
    ChartKind = kLine;
    chart.view3D.fontZoom = 100;
    // Has the last word on the pointers made visible above: they are hidden again while 3D is on.
    View3DbtnClick(false);
}

// Starting from the bars saves their limits in SideMin and SideMax before the axis is stretched to
// the column totals. AreaBtnClick builds on the result.
void TGraphModel::isStackedClick() {
    AsBarChartClick();
    chart.multiBar = MultiBar::Stacked;
    for (int i = 0; i < chart.SeriesCount(); ++i) chart.Series(i).transparency = 0;
    // The largest sum over the series at one category. A series with fewer points adds nothing
    // where it has none.
    double total = 0;
    if (chart.SeriesCount() > 0)
        for (int p = 0; p < chart.Series(0).Count(); ++p) {
            double sum = 0;
            for (int i = 0; i < chart.SeriesCount(); ++i)
                if (p < chart.Series(i).Count()) sum += chart.Series(i).points[static_cast<size_t>(p)].value;
            total = std::max(total, sum);
        }
    chart.antiAlias = true;
    auto& left = chart.leftAxis;
    left.SetAutomatic(true);
    left.automaticMaximum = false;
    // The maximum read here is still that of the bars. With a bar maximum of 22 and a largest
    // total of 45 the axis ends at 49.5; if the totals fit, it stays as it is.
    if (total > left.maximum) {
        left.maximum = 1.1 * total;
        left.increment = BarIncrement;
        left.labelSeparation = 60;
    }
    left.minorTicksVisible = true;
    chart.bottomAxis.minorTicksVisible = false;
    LabelButtonVisible = true;
    ChartKind = kStacked;
    chart.AdjustAxes();
    // Fixes the limits that AdjustAxes has just worked out.
    chart.FreezeAxis(AxisId::Left);
    chart.view3D.fontZoom = 100;
}

// Area100Click builds on this view, so the two values saved here serve both 100 percent views when
// they are left.
void TGraphModel::Stacked100Click() {
    AsBarChartClick();
    chart.multiBar = MultiBar::Stacked100;
    for (int i = 0; i < chart.SeriesCount(); ++i) {
        chart.Series(i).transparency = 0;
        chart.Series(i).outlineVisible = ShowBarOutline;
    }
    chart.antiAlias = true;
    auto& left = chart.leftAxis;
    left.SetAutomatic(true);
    // The limits read here are still the bar view's: the axis adjusts only when drawn.
    SavedIncrement100 = left.increment;
    SavedMaximum100 = left.maximum;
    left.increment = 10;
    left.minorTicksVisible = true;
    chart.bottomAxis.minorTicksVisible = false;
    LabelButtonVisible = true;
    ChartKind = kStacked100;
    chart.AdjustAxes();
    chart.FreezeAxis(AxisId::Left);
    chart.view3D.fontZoom = 100;
}

// Unfilled radar lines are drawn opaque; the stored transparency applies to filled shapes.
// AsBarChartClick resets pen width, brush and transparency when the radar is left.
void TGraphModel::AdjustRadarColor() {
    for (int i = 0; i < chart.SeriesCount(); ++i) {
        TChartSeries& s = chart.Series(i);
        s.pointer.visible = false;
        s.penWidth = 2;
        s.brushSolid = RadarFilled;
        s.transparency = RadarFilled ? RadarTransparency : 0;
    }
}

void TGraphModel::RadarBtnClick() {
    AsBarChartClick();
    LabelButtonVisible = false;
    for (int i = 0; i < chart.SeriesCount(); ++i) chart.Series(i).kind = SeriesKind::Radar;
    // RecoverBars shows this axis again when AsBarChartClick leaves the radar view.
    chart.rightAxis.visible = false;
    AdjustRadarColor();
    ChartKind = kRadar;
    chart.AdjustAxes();
}

void TGraphModel::AreaBtnClick() {
    // Stacked areas need the same scale as stacked bars, up to the largest column total, so that
    // view is built first and its series are then changed to areas.
    isStackedClick();
    for (int i = 0; i < chart.SeriesCount(); ++i) {
        TChartSeries& s = chart.Series(i);
        s.kind = SeriesKind::Area;
        s.penVisible = false;
        s.areaLinesVisible = false;
        s.pointer.style = PointerStyle::Nothing;
    }
    chart.multiArea = MultiArea::Stacked;
    // Replaces the kStacked set by isStackedClick, so that the next handler knows it is leaving
    // areas.
    ChartKind = kArea;
}

void TGraphModel::Area100Click() {
    // Supplies the percent scale and saves the bar step and maximum, which AsBarChartClick reads
    // back for kArea100.
    Stacked100Click();
    for (int i = 0; i < chart.SeriesCount(); ++i) {
        TChartSeries& s = chart.Series(i);
        s.kind = SeriesKind::Area;
        s.areaLinesVisible = false;
        s.pointer.visible = false;
        s.pointer.style = PointerStyle::Nothing;
    }
    chart.multiArea = MultiArea::Stacked100;
    ChartKind = kArea100;
}

// Applies the 3D state to the pressed view. For bars Bar3DType decides: 1 puts the series behind
// each other in 3D, 2 side by side in 3D, and other values side by side and flat. The remaining
// views take View3DDown as it stands. The result is true when the button was used on a bar view
// and its type menu should open.
bool TGraphModel::View3DbtnClick(bool fromButton) {
    bool openMenu = false;
    if (PressedKind == kVertical || PressedKind == kHorizontal) {
        if (fromButton) {
            View3DDown = true;
            openMenu = true;
        }
        if (Bar3DType == 1) {
            chart.multiBar = MultiBar::None;
            View3DDown = true;
        } else {
            chart.multiBar = MultiBar::Side;
            View3DDown = Bar3DType == 2;
        }
    } else {
        // Smoothing is off for a flat line chart alone.
        chart.antiAlias = !(PressedKind == kLine && !View3DDown);
        for (int i = 0; i < chart.SeriesCount(); ++i) {
            TChartSeries& s = chart.Series(i);
            if (s.kind == SeriesKind::Line || s.kind == SeriesKind::Area) s.pointer.visible = !View3DDown;
        }
    }
    chart.view3D.view3D = View3DDown;
    return openMenu;
}

// Outside the bar views the type is merely stored; AsBarChartClick applies it once vertical bars
// are pressed.
void TGraphModel::Set3DType(int type) {
    Bar3DType = type;
    View3DbtnClick(false);
}

void TGraphModel::SetLabelOrientation(int value) {
    LabelOrientation = value;
    SetAngle();
}

// 0 sets the labels straight, 1 staggers them, and 2 or more is the angle itself, with bold type
// at 45 and 90.
void TGraphModel::SetAngle() {
    auto& bottom = chart.bottomAxis;
    bottom.labelsAlternate = LabelOrientation == 1;
    bottom.labelAngle = LabelOrientation >= 2 ? LabelOrientation : 0;
    bottom.labelSeparation = LabelOrientation == 0 ? 3 : 0;
    bottom.labelFont.bold = LabelOrientation == 45 || LabelOrientation == 90;
}

// Exchanges rows and columns: 2 series of 3 points become 3 series of 2 points. The new series are
// added behind the old ones, which are needed as the source until they are removed. The pressed
// view is then applied afresh, because the new series start as plain bars.
void TGraphModel::SwitchClick() {
    AxisSwitched = !AxisSwitched;
    const int n = chart.SeriesCount();
    const int m = n > 0 ? chart.Series(0).Count() : 0;
    // In the horizontal view the bottom title belongs to the values; going back to vertical bars
    // puts the category title there, so the exchange of titles below swaps the right pair.
    if (PressedKind == kHorizontal) AsBarChartClick();
    for (int p = 0; p < m; ++p) {
        auto s = std::make_unique<TChartSeries>();
        s->kind = SeriesKind::Bar;
        chart.bottomAxis.SetAutomatic(true);
        s->marks.visible = false;
        s->marks.arrowLength = 5;
        s->marks.frameVisible = false;
        s->marks.arrowVisible = true;
        s->outlineVisible = false;
        s->title = chart.Series(0).points[static_cast<size_t>(p)].label;
        for (int old = 0; old < n; ++old) {
            const TChartSeries& o = chart.Series(old);
            // The old series title becomes the point label, and a missing point becomes 0.
            s->Add(p < o.Count() ? o.points[static_cast<size_t>(p)].value : 0, o.title);
        }
        chart.AddSeries(std::move(s));
    }
    swapTitles(AxisId::Bottom, AxisId::Right);
    // The k-th new series takes the colour the k-th series had before.
    std::vector<kv::chart::TColor> colors;
    // The list covers old and new series, so there is an entry for every new one even when they
    // outnumber the old.
    for (int i = 0; i < chart.SeriesCount(); ++i) colors.push_back(chart.Series(i).color);
    // The old series stand at the front, and the rest move up after each removal, so the index
    // stays 0.
    for (int i = 0; i < n; ++i) chart.RemoveSeries(0);
    for (int k = 0; k < chart.SeriesCount(); ++k) chart.Series(k).color = colors[static_cast<size_t>(k)];

    switch (PressedKind) {
        case kHorizontal: AsHorizontalClick(); break;
        case kArea:
            AreaBtnClick();
            chart.AdjustAxes();
            chart.FreezeAxis(AxisId::Bottom);
            break;
        case kArea100:
            Area100Click();
            chart.AdjustAxes();
            chart.FreezeAxis(AxisId::Bottom);
            break;
        case kStacked100: Stacked100Click(); break;
        case kStacked: isStackedClick(); break;
        case kRadar: RadarBtnClick(); break;
        default: break;
    }
    View3DbtnClick(false);
    // Lines get their markers, pen and side margins again here, since the new series came in as
    // bars.
    if (PressedKind == kLine) AsLineChartClick();
}

// Remembers the clicked point for Remove1Click, Remove2Click and BuildRetrieval, and returns the
// menu texts. A series index out of range returns an empty menu and keeps the earlier click; a
// point index out of range gives an empty label.
TBarMenu TGraphModel::BarChartClickSeries(int seriesIndex, int pointIndex) {
    TBarMenu menu;
    if (seriesIndex < 0 || seriesIndex >= chart.SeriesCount()) return menu;
    const TChartSeries& s = chart.Series(seriesIndex);
    ClickedPointIndex = pointIndex;
    ClickedSeriesTitle = s.title;
    ClickedLabel = pointIndex >= 0 && pointIndex < s.Count() ? s.points[static_cast<size_t>(pointIndex)].label : QString();
    for (int i = 0; i < chart.SeriesCount(); ++i)
        if (chart.Series(i).title == ClickedSeriesTitle) ClickedSeriesIndex = i;
    menu.removeLabel = QStringLiteral("Remove ") + menuText(ClickedLabel);
    menu.removeSeries = QStringLiteral("Remove ") + menuText(ClickedSeriesTitle);
    menu.searchVisible = FromCodeFreq;
    if (FromCodeFreq)
        menu.searchCaption = QStringLiteral("Retrieve ") + QStringLiteral("segments ") + menuText(ClickedSeriesTitle) +
                             QStringLiteral(" x ") + menuText(ClickedLabel);
    return menu;
}

void TGraphModel::Remove1Click() {
    // The same position goes from all series, so the remaining points still line up by category.
    for (int i = 0; i < chart.SeriesCount(); ++i) chart.Series(i).Delete(ClickedPointIndex);
    // Exchanging twice rebuilds every series from the points that are left.
    SwitchClick();
    SwitchClick();
}

void TGraphModel::Remove2Click() {
    chart.RemoveSeries(ClickedSeriesIndex);
}

// Keeps the starting point and the starting angles; a flat chart does not start a drag.
void TGraphModel::BeginDrag(int x, int y) {
    dragX_ = x;
    dragY_ = y;
    dragRotation_ = chart.view3D.rotation;
    dragElevation_ = chart.view3D.elevation;
    dragging_ = View3DDown;
}

void TGraphModel::DragTo(int x, int y, int chartWidth, int chartHeight) {
    if (!dragging_ || chartWidth <= 0 || chartHeight <= 0) return;
    // Worked out from the start of the drag, not from the last move, so rounding does not add up.
    // 50 pixels on a chart 500 wide turn it by 10.
    chart.view3D.rotation = dragRotation_ + static_cast<int>(std::nearbyint((x - dragX_) * 100.0 / chartWidth));
    // Screen y grows downwards, so the difference is reversed and dragging up raises the
    // elevation.
    chart.view3D.elevation = dragElevation_ + static_cast<int>(std::nearbyint((dragY_ - y) * 100.0 / chartHeight));
}

void TGraphModel::EndDrag() {
    dragging_ = false;
}

QString TGraphModel::ReportTitle(const QString& countMeasure, const QString& variable) const {
    return (PressedKind == kLine ? QStringLiteral("Line chart ") : QStringLiteral("Barchart ")) + countMeasure +
           QStringLiteral(" by ") + variable;
}

bool MoveSeries(TChart& chart, int index, bool up) {
    const int other = up ? index - 1 : index + 1;
    // The first series cannot move up nor the last one down; the chart is then left as it is.
    if (index < 0 || index >= chart.SeriesCount() || other < 0 || other >= chart.SeriesCount()) return false;
    chart.ExchangeSeries(index, other);
    return true;
}

bool MoveValue(TChart& chart, int index, bool up) {
    const int other = up ? index - 1 : index + 1;
    if (index < 0 || other < 0 || chart.SeriesCount() == 0) return false;
    if (index >= chart.Series(0).Count() || other >= chart.Series(0).Count()) return false;
    // The exchange is made in each series long enough to hold both points, so that the categories
    // stay aligned.
    for (int i = 0; i < chart.SeriesCount(); ++i) {
        auto& pts = chart.Series(i).points;
        if (index >= static_cast<int>(pts.size()) || other >= static_cast<int>(pts.size())) continue;
        std::swap(pts[static_cast<size_t>(index)].value, pts[static_cast<size_t>(other)].value);
        std::swap(pts[static_cast<size_t>(index)].label, pts[static_cast<size_t>(other)].label);
    }
    return true;
}

QString LabelToValue(const QString& text, const QStringList& labelLines) {
    const QString quoted = QLatin1Char('\'') + text + QLatin1Char('\'');
    for (const QString& line : labelLines)
        if (line.contains(quoted)) {
            const int blank = line.indexOf(QLatin1Char(' '));
            return blank < 0 ? line : line.left(blank);
        }
    return text;
}

void AddToCodeList(const QString& text, const QString& expansion, QStringList& codes) {
    // An unchanged text is one code and is not split, even if it contains a semicolon.
    if (expansion == text) {
        codes << text;
        return;
    }
    for (const QString& member : expansion.split(QLatin1Char(';')))
        if (!member.isEmpty()) codes << member;
}

// Turns the last clicked point into codes and values to search for, so BarChartClickSeries must
// have run before.
TRetrieval BuildRetrieval(const TGraphModel& model, bool combination, const QStringList& labels1,
                          const QStringList& labels2, const std::function<QString(const QString&)>& expand) {
    TRetrieval r;
    // Codes are the series at first; after an exchange of rows and columns they are the point
    // labels.
    const QString code = model.AxisSwitched ? model.ClickedLabel : model.ClickedSeriesTitle;
    QString value = model.AxisSwitched ? model.ClickedSeriesTitle : model.ClickedLabel;
    // Without an expand function the code stands for itself.
    AddToCodeList(code, expand ? expand(code) : code, r.codes);
    if (combination) {
        // The two values of a combination are shown joined by " & " with no-break spaces.
        value.replace(QStringLiteral("\u00A0&\u00A0"), QStringLiteral("\t"));
        const QStringList parts = value.split(QLatin1Char('\t'));
        // value() gives an empty string for a part that is not there, so a text without the joiner
        // does not read past the list.
        r.values << LabelToValue(parts.value(0), labels1) + QLatin1Char('\t') + LabelToValue(parts.value(1), labels2);
    } else {
        r.values << LabelToValue(value, labels1);
    }
    return r;
}

}  // namespace Opgraph
