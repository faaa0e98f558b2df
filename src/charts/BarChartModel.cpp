/*
 * Turns code frequencies, one document's word counts or a ready table into a single chart series,
 * with titles, scale and number format, and switches that series between bars, horizontal bars,
 * pie, donut and word cloud. The caller fills the source fields first. ShowChart then rebuilds the
 * series as plain bars and replays the view last pressed. The right axis keeps a copy of the value
 * scale, from which the bar views set whichever axis shows values. ViewKind tells where the axis
 * titles stand, so each view swaps them before it changes ViewKind. The highlight is a position in
 * the first series plus that point's former colour, so rebuilding, sorting or deleting points must
 * update both.
 */
#include "charts/BarChartModel.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/runtime/IniFiles.h"

namespace BarChart {

bool RefreshNeeded = true;

using kv::chart::SeriesKind;
using kv::chart::TChartPoint;
using kv::chart::TChartSeries;

namespace {

const QString kFrequency = QStringLiteral("Frequency");
const QString kCases = QStringLiteral("No of Cases");
// Differs from kWords in the case of one letter: the design lists use this spelling, the lists
// built by AdjustLists the other, so the two do not compare equal.
const QString kWordsDesign = QStringLiteral("No of Words");
const QString kWords = QStringLiteral("No of words");
const QString kPixels = QStringLiteral("No of pixels");
// The percent sign in these entries has a use beyond display: ValueFormat looks for it to choose a
// percentage format.
const QString kPctCodes = QStringLiteral("% of codes");
const QString kPctCases = QStringLiteral("% of cases");
const QString kPctWords = QStringLiteral("% of words");
const QString kPctPixels = QStringLiteral("% of pixels");
const QString kSection = QStringLiteral("BARCHART");
constexpr TColor kSilver = 0xC0C0C0;
constexpr TColor kBlack = 0;

// Under the default rounding mode a half goes to the even neighbour: 16.5 gives 16 and 17.5 gives
// 18.
double roundEven(double x) { return std::nearbyint(x); }

// A cell of the coding-frequency table as a value: its first "%" gone, "," or "." as the
// decimal separator, empty or unreadable as 0.
double cellValue(QString text) {
    // For example "12,5 %" becomes "12.5" and reads as 12.5. Only one percent sign is dropped, so
    // a second one makes the text unreadable and the value 0.
    const int pct = int(text.indexOf(u'%'));
    if (pct >= 0) text.remove(pct, 1);
    text = text.trimmed();
    text.replace(u',', u'.');
    bool ok = false;
    const double v = text.toDouble(&ok);
    return ok ? v : 0;
}

}  // namespace

// The counts fill the first half and their percentages the second half in the same order.
// ShowChart depends on this to pair entry i with entry i + 3, such as "No of Cases" at 1 with "%
// of cases" at 4.
QStringList FullListDesign() { return {kFrequency, kCases, kWordsDesign, kPctCodes, kPctCases, kPctWords}; }
QStringList CountListDesign() { return {kFrequency, kCases, kWordsDesign}; }

// Keeps the first two entries, which are the same in both lists, and rebuilds the rest, so
// repeated calls do not pile up entries. The results have 4 and 2 entries without word counts, 6
// and 3 with text or graphics alone, 8 and 4 with both.
void AdjustLists(QStringList& full, QStringList& count, bool anyWordCount, bool anyText, bool anyGraphic) {
    full = full.mid(0, 2);
    count = count.mid(0, 2);
    if (anyWordCount) {
        if (anyText) {
            full << kWords;
            count << kWords;
        }
        if (anyGraphic) {
            full << kPixels;
            count << kPixels;
        }
    }
    // The percentages go in after all the counts and in the same order, which keeps the full list
    // exactly twice as long as the count list.
    full << kPctCodes << kPctCases;
    if (anyWordCount) {
        if (anyText) full << kPctWords;
        if (anyGraphic) full << kPctPixels;
    }
}

// Turns a position in the full list into a grid column. From column 3 on, the grid alternates a
// count with its percentage: 3 and 4 frequency, 5 and 6 cases, 7 and 8 words, 9 and 10 pixels.
// Positions outside the list are clamped to its ends.
int MeasureColumn(int position, int countEntries, bool anyText) {
    static const int two[] = {3, 5, 4, 6};
    static const int four[] = {3, 5, 7, 9, 4, 6, 8, 10};
    static const int threeText[] = {3, 5, 7, 4, 6, 8};
    static const int threeImage[] = {3, 5, 9, 4, 6, 10};
    position = std::max(0, position);
    if (countEntries == 2) return two[std::min(position, 3)];
    if (countEntries == 4) return four[std::min(position, 7)];
    // Three counts mean either words or pixels as the third, and the list length cannot tell
    // which, so anyText decides. Position 5 is column 8 with text and column 10 with graphics
    // only.
    const int at = std::min(position, 5);
    return anyText ? threeText[at] : threeImage[at];
}

// Leaves a tenth of headroom above the largest value and aims at about ten steps. A largest value
// of 47 gives 51.7, rounded to 52, with steps of 5; a value of 3 gives a maximum of 3.3 with steps
// of 0.5. From 5 upwards the step is at least 1, since 0.55 rounds to 1.
void AxisScale(double m, double& maximum, double& increment) {
    maximum = m > 10 ? roundEven(1.1 * m) : 1.1 * m;
    if (m < 2)
        increment = 0.2;
    else if (m < 5)
        increment = 0.5;
    else
        increment = roundEven(1.1 * m / 10);
}

// Steps below 1, such as 0.2 or 0.5, need the fixed decimal, or neighbouring axis labels could not
// be told apart.
QString ValueFormat(const QString& measure, double increment) {
    if (measure.contains(u'%')) return increment < 1 ? QStringLiteral("#,##0.0%") : QStringLiteral("#,##0.#%");
    return increment < 1 ? QStringLiteral("#,##0.0") : QStringLiteral("#,##0.#");
}

// Sweeps the codings twice: once code by code for the words of each item, once in document order
// for the total. Codings of different codes may overlap, so the items can add up to more than
// codedWords. The entries come by value because both sweeps reorder them.
DocStat ComputeDocStat(QVector<DocCoding> entries, const QStringList& allowed,
                       const std::function<int(int, int)>& wordsIn) {
    DocStat out;
    QStringList sortedAllowed = allowed;
    // The binary search below needs sorted names, so the copy is sorted and the caller's list
    // keeps its order.
    sortedAllowed.sort();
    auto counted = [&](const DocCoding& e) {
        return std::binary_search(sortedAllowed.cbegin(), sortedAllowed.cend(), e.name);
    };
    // The words of a coding against the furthest end reached before it.
    auto words = [&](const DocCoding& e, int reached, bool overlaps) -> double {
        // With the furthest end at 50, a coding from 40 to 80 adds only the words from 51 on, and
        // one from 20 to 45 adds nothing.
        if (!overlaps) return wordsIn(e.start, e.end - e.start);
        if (e.end > reached) return wordsIn(reached + 1, e.end - reached);
        return 0;
    };
    // Brings the codings of one code together in order of their start, which lets a single running
    // end detect their overlaps.
    std::stable_sort(entries.begin(), entries.end(), [](const DocCoding& a, const DocCoding& b) {
        const int c = QString::compare(a.code, b.code, Qt::CaseSensitive);
        return c != 0 ? c < 0 : a.start < b.start;
    });
    QString previous;
    int reached = 0;
    // Maps a code to its index in out.items. It holds only while items are appended, so it must
    // not be used once they are sorted below.
    QHash<QString, int> at;
    for (const DocCoding& e : entries) {
        const bool sameCode = e.code == previous;
        // Each code starts afresh, so an overlap with another code does not reduce its words here.
        if (!sameCode) reached = 0;
        // The filter looks at the coding's name, while the sums are grouped by its code.
        if (counted(e)) {
            const bool overlaps = sameCode && e.start < reached;
            const double w = words(e, reached, overlaps);
            const auto it = at.constFind(e.code);
            if (it == at.constEnd()) {
                at.insert(e.code, int(out.items.size()));
                out.items.emplace_back(e.code, w);
            } else {
                out.items[size_t(it.value())].second += w;
            }
        }
        previous = e.code;
        reached = std::max(reached, e.end);
    }
    // Compares the rounded words, so items that display the same whole number follow each other
    // alphabetically: 12.4 and 11.6 both count as 12.
    std::stable_sort(out.items.begin(), out.items.end(), [](const auto& a, const auto& b) {
        const long long ra = std::llround(a.second), rb = std::llround(b.second);
        return ra != rb ? ra > rb : a.first < b.first;
    });
    // Now the order ignores the code. If A covers 0 to 50 and B covers 40 to 80, B adds only its
    // words from 51 on to the total.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const DocCoding& a, const DocCoding& b) { return a.start < b.start; });
    reached = 0;
    for (const DocCoding& e : entries) {
        if (counted(e)) out.codedWords += words(e, reached, e.start < reached);
        reached = std::max(reached, e.end);
    }
    return out;
}

TBarChartModel::TBarChartModel() {
    chart.view3D.elevation = 344;
    chart.view3D.rotation = 341;
    chart.view3D.perspective = 25;
    chart.view3D.zoom = 90;
    chart.view3D.orthogonal = false;
    chart.legend.visible = false;
    chart.bottomAxis.gridVisible = false;
    chart.bottomAxis.labelSeparation = 5;
    chart.bottomAxis.minorTicksVisible = false;
    // The same palette number that LoadSettings falls back on when the file has no entry.
    chart.SetPaletteIndex(2);
}

void TBarChartModel::LoadSettings(const QString& iniFile) {
    if (iniFile.isEmpty()) return;
    try {
        kv::rt::TMemIniFile ini(iniFile);
        PaletteIndex = ini.ReadInteger(kSection, QStringLiteral("Palette"), 2);
        View3D = ini.ReadBool(kSection, QStringLiteral("3D"), false);
        BarWidth = ini.ReadInteger(kSection, QStringLiteral("BarWidth"), 70);
        BarDepth = ini.ReadInteger(kSection, QStringLiteral("BarDepth"), 100);
        Dark3D = ini.ReadBool(kSection, QStringLiteral("Dark3D"), true);
        Outline = ini.ReadBool(kSection, QStringLiteral("Outline"), false);
        // The default 12632256 is 0xC0C0C0, the value of kSilver.
        OutlineColor = TColor(ini.ReadInteger(kSection, QStringLiteral("Outline Color"), 12632256));
        BarStyle = ini.ReadInteger(kSection, QStringLiteral("Style"), 0);
        // A style outside 0 to 13 falls back to 0; the other numbers are taken as they are read.
        if (BarStyle < 0 || BarStyle > 13) BarStyle = 0;
    } catch (const std::exception&) {
        // An unreadable settings file leaves the design values.
    }
    // Stands after the try block so that the chart gets the current PaletteIndex even when reading
    // failed.
    chart.SetPaletteIndex(PaletteIndex);
}

void TBarChartModel::SaveSettings(const QString& iniFile) const {
    if (iniFile.isEmpty()) return;
    try {
        kv::rt::TMemIniFile ini(iniFile);
        // The palette is taken from the chart itself, the other settings from the model's fields.
        ini.WriteInteger(kSection, QStringLiteral("Palette"), chart.PaletteIndex());
        ini.WriteBool(kSection, QStringLiteral("3D"), View3D);
        ini.WriteInteger(kSection, QStringLiteral("BarWidth"), BarWidth);
        ini.WriteInteger(kSection, QStringLiteral("BarDepth"), BarDepth);
        ini.WriteBool(kSection, QStringLiteral("Dark3D"), Dark3D);
        ini.WriteBool(kSection, QStringLiteral("Outline"), Outline);
        ini.WriteInteger(QStringLiteral("Barchart"), QStringLiteral("Outline Color"), int(OutlineColor));
        ini.WriteInteger(kSection, QStringLiteral("Style"), BarStyle);
        ini.UpdateFile();
    } catch (const std::exception&) {
        // Settings that cannot be written are not worth stopping the program for.
    }
}

// Stores the numbers only. Source stays as it is, unlike in SetTable, and the chart changes at the
// next ShowChart.
void TBarChartModel::SetDocStat(const DocStat& stat, double documentWords) {
    Items = stat.items;
    CodedWords = stat.codedWords;
    DocWords = documentWords;
}

void TBarChartModel::SetTable(const QStringList& labels, const QVector<int>& tenths, bool isPct, const QString& title) {
    Items.clear();
    Labels = labels;
    // The values arrive as whole tenths, so 125 is charted as 12.5. A label without a value gets
    // 0.
    for (int i = 0; i < labels.size(); ++i) Items.emplace_back(labels[i], tenths.value(i) * 0.1);
    PercentWords = isPct;
    TableTitle = title;
    Source = dsTable;
}

// Rebuilds the chart from the current source. The order matters: list positions are settled before
// the column is looked up, the points before the scale, and the scale before the number format.
void TBarChartModel::ShowChart() {
    while (chart.SeriesCount() > 1) chart.RemoveSeries(chart.SeriesCount() - 1);
    if (Source != dsCodeFreq) {
        // The document and table sources name their measure by the form's own entries.
        FullList = FullListDesign();
        CountList = CountListDesign();
    }
    if (FullPos < 0 || FullPos >= FullList.size()) FullPos = 0;
    if (CountPos < 0 || CountPos >= CountList.size()) CountPos = 0;
    // These views offer the count list only, so for them CountPos leads and FullPos follows; in
    // the bar views it is the other way round.
    const bool pieLike = Pressed == pvPie || Pressed == pvDonut || Pressed == pvCloud;
    const int half = int(FullList.size()) / 2;
    if (pieLike) {
        FullPos = std::min(CountPos, int(FullList.size()) - 1);
    } else if (FullPos < half) {
        CountPos = std::min(FullPos, int(CountList.size()) - 1);
    } else {
        // A percentage selects the count it belongs to: with 8 entries, position 6 ("% of words")
        // gives count position 2.
        CountPos = std::min(FullPos - half, int(CountList.size()) - 1);
    }
    ValueColumn = MeasureColumn(FullPos, int(CountList.size()), Freq.anyText);

    chart.RemoveAllSeries();
    auto series = std::make_unique<TChartSeries>();
    series->kind = SeriesKind::Bar;
    series->depth = BarDepth;
    series->barWidthPercent = BarWidth;
    series->outlineColor = OutlineColor;
    series->barStyle = BarStyle;
    series->marks.visible = false;
    series->marks.arrowLength = 5;
    TChartSeries& s = chart.AddSeries(std::move(series));
    // The old points are gone, so an old position would mark the wrong bar.
    SelectedIndex = -1;

    double m = 0;
    QString valueTitle;
    QStringList title;
    if (Source == dsCodeFreq) {
        valueTitle = MeasureText();
        title << QStringLiteral("Distribution of codes (") + valueTitle + u')';
        double others = 0;
        // Row 0 is not charted. Column 1 gives the label, and a row without a selection entry
        // counts as not selected.
        for (int r = 1; r < Freq.grid.size(); ++r) {
            const double v = cellValue(Freq.grid[r].value(ValueColumn));
            if (Freq.selected.value(r)) {
                s.points.push_back({v, Freq.grid[r].value(1), kv::chart::clNone});
                m = std::max(m, v);
            } else if (ViewOthers) {
                // Rows not selected are added up into one bar, so the scale must allow for their
                // sum: 3 and 4 give an "Others" bar of 7.
                others += v;
                m = std::max(m, others);
            }
        }
        if (ViewOthers) s.points.push_back({others, QStringLiteral("Others"), kv::chart::clNone});
    } else if (Source == dsDocument) {
        valueTitle = PercentWords ? QStringLiteral("Percentage of words") : QStringLiteral("Number of words");
        title << CaseDesc;
        // Percentages are of the whole document's words: 50 of 200 gives 25. A document without
        // words gives 0 instead of a division by zero.
        auto scaled = [&](double v) { return PercentWords ? (DocWords > 0 ? v / DocWords * 100 : 0) : v; };
        // Either every code in Labels gets a bar, at 0 when the document does not use it, or only
        // the codes found, in the order of Items.
        if (AllCodes) {
            for (const QString& code : Labels) {
                double v = 0;
                for (const auto& it : Items)
                    if (it.first == code) v = it.second;
                s.points.push_back({scaled(v), code, kv::chart::clNone});
                m = std::max(m, scaled(v));
            }
        } else {
            for (const auto& it : Items) {
                s.points.push_back({scaled(it.second), it.first, kv::chart::clNone});
                m = std::max(m, scaled(it.second));
            }
        }
        if (ViewUncoded) {
            // Subtracts the total in which overlaps count once, not the sum of the bars. With 200
            // words, A at 60, B at 50 and 90 coded in all, 110 are uncoded.
            const double v = scaled(DocWords - CodedWords);
            s.points.push_back({v, QStringLiteral("Uncoded"), kSilver});
            m = std::max(m, v);
        }
    } else if (Source == dsTable) {
        valueTitle = PercentWords ? QStringLiteral("Percentages") : QStringLiteral("Frequency");
        title << TableTitle;
        for (const auto& it : Items) {
            s.points.push_back({it.second, it.first, kv::chart::clNone});
            m = std::max(m, it.second);
        }
    }
    if (Source == dsDocument || Source == dsTable) {
        s.colorEachPoint = true;
        // In the design lists loaded above, 5 is "% of words" and 2 is "No of Words".
        FullPos = PercentWords ? 5 : 2;
        CountPos = 2;
    } else {
        s.colorEachPoint = ColorEach;
    }
    chart.title = title;
    // The titles follow the view still in force. If a different view is pressed, its method swaps
    // them below, so swapping here as well would undo it.
    const bool horizontal = ViewKind == vkHBars;
    chart.leftAxis.title = horizontal ? QStringLiteral("Items") : valueTitle;
    chart.bottomAxis.title = horizontal ? valueTitle : QStringLiteral("Items");
    s.outlineVisible = false;
    maxValue_ = m;
    // Must come before ValueFormat, which needs the increment_ computed here.
    applyValueAxis();
    const QString format = ValueFormat(MeasureText(), increment_);
    chart.leftAxis.valueFormat = format;
    chart.rightAxis.valueFormat = format;
    chart.bottomAxis.valueFormat = horizontal ? format : chart.bottomAxis.valueFormat;

    // The series was created as upright bars on the left axis scale, so any other view has to be
    // applied again.
    switch (Pressed) {
        case pvPie: AsPieChartClick(false); break;
        case pvDonut: AsPieChartClick(true); break;
        case pvCloud: isWordCloudClick(); break;
        case pvHBars: AsHBarChartClick(); break;
        default: break;
    }
}

// Writes the scale to both vertical axes. The horizontal view makes the left one automatic, and
// the right one then still holds the numbers for the way back.
void TBarChartModel::applyValueAxis() {
    double maximum = 0;
    AxisScale(maxValue_, maximum, increment_);
    for (kv::chart::TChartAxis* a : {&chart.leftAxis, &chart.rightAxis}) {
        a->automaticMinimum = a->automaticMaximum = false;
        a->minimum = 0;
        a->maximum = maximum;
        a->increment = increment_;
    }
    chart.bottomAxis.automaticMinimum = chart.bottomAxis.automaticMaximum = true;
    chart.bottomAxis.increment = 0;
}

// A second call undoes the first, so callers test ViewKind first and set it afterwards.
void TBarChartModel::swapAxisTitles() { std::swap(chart.leftAxis.title, chart.bottomAxis.title); }

void TBarChartModel::ResetPalette() {
    chart.SetPaletteIndex(0);
    chart.SetPaletteIndex(PaletteIndex);
    // Without a highlight the point colours are left alone, which keeps the silver that ShowChart
    // gives "Uncoded".
    if (SelectedIndex >= 0) {
        const bool pie = Pressed == pvPie || Pressed == pvDonut;
        for (int i = 0; i < chart.SeriesCount(); ++i) {
            TChartSeries& s = chart.Series(i);
            s.colorEachPoint = pie || ColorEach || Source != dsCodeFreq;
            for (kv::chart::TChartPoint& p : s.points)
                if (p.label != QStringLiteral("Uncoded") || Source != dsDocument) p.color = kv::chart::clNone;
        }
    }
    SelectedIndex = -1;
    SavedColor = 0;
}

void TBarChartModel::AsBarChartClick() {
    ResetPalette();
    while (chart.SeriesCount() > 1) chart.RemoveSeries(chart.SeriesCount() - 1);
    if (chart.SeriesCount() > 0) {
        TChartSeries& s = chart.Series(0);
        s.kind = SeriesKind::Bar;
        s.colorEachPoint = ColorEach || Source != dsCodeFreq;
        s.marks.visible = false;
    }
    chart.leftAxis.automaticMinimum = chart.leftAxis.automaticMaximum = false;
    // The horizontal view may have left this axis automatic and without an increment, so the scale
    // comes back from the right axis.
    chart.leftAxis.minimum = chart.rightAxis.minimum;
    chart.leftAxis.maximum = chart.rightAxis.maximum;
    chart.leftAxis.increment = chart.rightAxis.increment;
    chart.leftAxis.valueFormat = chart.rightAxis.valueFormat;
    if (ViewKind == vkHBars) swapAxisTitles();
    chart.leftAxis.inverted = false;
    chart.bottomAxis.gridVisible = false;
    chart.leftAxis.gridVisible = true;
    chart.bottomAxis.automaticMinimum = chart.bottomAxis.automaticMaximum = true;
    chart.bottomAxis.increment = 0;
    // The horizontal and pie views change the label layout on the axis but leave LabelAngle alone,
    // so the user's choice can be restored here.
    SetAngle(LabelAngle);
    ViewKind = vkBars;
    Pressed = pvBars;
}

void TBarChartModel::AsHBarChartClick() {
    ResetPalette();
    while (chart.SeriesCount() > 1) chart.RemoveSeries(chart.SeriesCount() - 1);
    if (chart.SeriesCount() > 0) {
        TChartSeries& s = chart.Series(0);
        s.kind = SeriesKind::HorizBar;
        s.colorEachPoint = ColorEach || Source != dsCodeFreq;
        s.marks.visible = false;
    }
    chart.leftAxis.automaticMinimum = chart.leftAxis.automaticMaximum = true;
    chart.leftAxis.increment = 0;
    // Turns the item axis round so that the first point stands at the top.
    chart.leftAxis.inverted = true;
    chart.bottomAxis.automaticMinimum = chart.bottomAxis.automaticMaximum = false;
    chart.bottomAxis.minimum = chart.rightAxis.minimum;
    chart.bottomAxis.maximum = chart.rightAxis.maximum;
    chart.bottomAxis.increment = chart.rightAxis.increment;
    chart.bottomAxis.valueFormat = chart.rightAxis.valueFormat;
    // Tested against the old ViewKind, so pressing the horizontal view twice does not swap the
    // titles back.
    if (ViewKind != vkHBars) swapAxisTitles();
    chart.bottomAxis.gridVisible = true;
    chart.leftAxis.gridVisible = false;
    chart.bottomAxis.labelAngle = 0;
    chart.bottomAxis.labelsAlternate = false;
    chart.bottomAxis.labelSeparation = 3;
    chart.bottomAxis.labelFont.bold = false;
    ViewKind = vkHBars;
    Pressed = pvHBars;
}

void TBarChartModel::AsPieChartClick(bool donut) {
    // Going from donut to pie passes through the bar view, which restores the axes and sets
    // ViewKind to vkBars.
    if (ViewKind == vkDonut && !donut) AsBarChartClick();
    ResetPalette();
    while (chart.SeriesCount() > 1) chart.RemoveSeries(chart.SeriesCount() - 1);
    if (ViewKind == vkHBars) swapAxisTitles();
    if (chart.SeriesCount() > 0) {
        TChartSeries& s = chart.Series(0);
        s.kind = SeriesKind::Pie;
        s.marks.visible = true;
        s.marks.transparent = true;
        s.colorEachPoint = true;
        // Document and table points keep their own colours, such as the silver of "Uncoded".
        if (Source == dsCodeFreq)
            for (kv::chart::TChartPoint& p : s.points) p.color = kv::chart::clNone;
    }
    chart.bottomAxis.labelAngle = 0;
    chart.bottomAxis.labelSeparation = 3;
    // A pie shares vkBars with the bar chart, so only Pressed tells the two apart.
    ViewKind = donut ? vkDonut : vkBars;
    Pressed = donut ? pvDonut : pvPie;
}

// Returns false and changes nothing when there is no series. The series keeps its points, from
// which CloudWords takes the words.
bool TBarChartModel::isWordCloudClick() {
    if (chart.SeriesCount() == 0) return false;
    if (ViewKind == vkHBars) swapAxisTitles();
    while (chart.SeriesCount() > 1) chart.RemoveSeries(chart.SeriesCount() - 1);
    View3D = false;
    ViewKind = vkCloud;
    Pressed = pvCloud;
    return true;
}

std::vector<std::pair<QString, int>> TBarChartModel::CloudWords() const {
    std::vector<std::pair<QString, int>> out;
    if (chart.SeriesCount() == 0) return out;
    for (const kv::chart::TChartPoint& p : chart.Series(0).points) {
        // Weights are whole numbers, so small values drop out of the cloud: 0.5 rounds to 0 and is
        // left out, 0.6 becomes 1.
        const int w = int(std::nearbyint(p.value));
        if (w > 0 && !p.label.isEmpty()) out.emplace_back(p.label, w);
    }
    return out;
}

// The first left click on a point highlights it in black; another click on it, or a right click on
// any point, also asks for the popup menu. An index outside the points returns an empty result and
// keeps the highlight.
TClickResult TBarChartModel::ClickSeries(int index, bool rightButton) {
    TClickResult r;
    if (chart.SeriesCount() == 0) return r;
    TChartSeries& s = chart.Series(0);
    if (index < 0 || index >= int(s.points.size())) return r;
    const bool again = index == SelectedIndex;
    // Skipped for the point already highlighted, because its black would otherwise be saved as its
    // original colour.
    if (!again) {
        // SavedColor holds one colour only, so the old point gets its colour back before the new
        // one's is stored.
        if (SelectedIndex >= 0 && SelectedIndex < int(s.points.size())) s.points[size_t(SelectedIndex)].color = SavedColor;
        SavedColor = s.PointColor(index);
        s.points[size_t(index)].color = kBlack;
    }
    ClickedSeriesTitle = s.title;
    ClickedLabel = s.points[size_t(index)].label;
    if (rightButton || again) {
        r.popup = true;
        r.retrieveCaption = QStringLiteral("Retrieve ") + ClickedLabel.toUpper() + QStringLiteral(" segments...");
    }
    SelectedIndex = index;
    return r;
}

// Keeps the last point from being removed. RemoveHighlighted does not check this itself, so
// callers ask here first.
bool TBarChartModel::RemoveEnabled() const { return chart.SeriesCount() > 0 && chart.Series(0).points.size() > 1; }

void TBarChartModel::RemoveHighlighted() {
    if (chart.SeriesCount() == 0 || SelectedIndex < 0) return;
    TChartSeries& s = chart.Series(0);
    if (SelectedIndex < int(s.points.size())) s.Delete(SelectedIndex);
    // Deleting moves the later points down by one, so the old position would now name a neighbour.
    SelectedIndex = -1;
    SavedColor = 0;
}

void TBarChartModel::RemoveLabel(const QString& label) {
    if (chart.SeriesCount() == 0) return;
    TChartSeries& s = chart.Series(0);
    // Runs from the end so that a deletion does not shift the points still to be checked; every
    // point with this label goes.
    for (int i = int(s.points.size()) - 1; i >= 0; --i)
        if (s.points[size_t(i)].label == label) s.Delete(i);
    SelectedIndex = -1;
}

void TBarChartModel::SetSortOrder(bool byLabels, bool ascending) {
    for (int n = 0; n < chart.SeriesCount(); ++n) {
        TChartSeries& s = chart.Series(n);
        std::vector<int> order(s.points.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = int(i);
        // Sorts positions instead of points, so that the highlight can be traced afterwards. Equal
        // points keep their present order in both directions.
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            const TChartPoint& pa = s.points[size_t(a)];
            const TChartPoint& pb = s.points[size_t(b)];
            if (byLabels) {
                const int c = QString::compare(pa.label, pb.label, Qt::CaseInsensitive);
                return ascending ? c < 0 : c > 0;
            }
            return ascending ? pa.value < pb.value : pa.value > pb.value;
        });
        std::vector<TChartPoint> sorted;
        sorted.reserve(order.size());
        for (int i : order) sorted.push_back(s.points[size_t(i)]);
        s.points = std::move(sorted);
        // The highlight and "Remove" go by position in the first series.
        if (n == 0 && SelectedIndex >= 0) {
            // If position 2 was highlighted and the new order is 2, 0, 1, the highlight moves to
            // position 0.
            const auto at = std::find(order.begin(), order.end(), SelectedIndex);
            SelectedIndex = at == order.end() ? -1 : int(at - order.begin());
        }
    }
}

// Two values are modes, not degrees: 0 is plain labels and 1 is alternating labels. Anything above
// is the angle itself, so 90 gives bold labels turned by 90.
void TBarChartModel::SetAngle(int angle) {
    LabelAngle = angle;
    kv::chart::TChartAxis& b = chart.bottomAxis;
    b.labelsAlternate = angle == 1;
    b.labelAngle = angle > 1 ? angle : 0;
    b.labelSeparation = angle == 0 ? 3 : 0;
    b.labelFont.bold = angle > 1;
}

QString TBarChartModel::ReportTitle() const {
    switch (Pressed) {
        case pvPie:
        // Pies and donuts are named from the count list, as CountPos is the choice that leads in
        // those views.
        case pvDonut: return QStringLiteral("Barchart (") + CountList.value(CountPos) + u')';
        case pvHBars: return QStringLiteral("Horizontal barchart (") + MeasureText() + u')';
        case pvCloud: return {};
        default: return QStringLiteral("Barchart (") + MeasureText() + u')';
    }
}

}  // namespace BarChart
