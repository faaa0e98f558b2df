/*
 * Checks how coding frequencies, word statistics of one document and plain item tables become the
 * bars, titles and axis scale of a chart. A test fills a TBarChartModel from one source, sets the
 * measure and view fields and calls ShowChart, which builds the series that Bars then reads back
 * as label and value pairs. The later view tests act on that drawn chart: they switch its kind,
 * highlight, remove and sort bars without reloading the source. The list, axis and word counting
 * functions are also tested alone, because the model's column, scale and coverage figures can be
 * followed from them.
 */
#include "charts/BarChartModel.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "platform/runtime/IniFiles.h"

namespace bar_chart_model_test {

using namespace BarChart;

namespace {

// The coding-frequency table of three codes with coverage over text.
FreqTable Table() {
    // Row 0 of the grid is the header, so selected has one flag more than there are codes and its
    // first flag belongs to no code. Joy and Hope are selected; Fear is left for the "Others" bar,
    // and Calm has blank cells to show that a code without figures adds nothing.
    FreqTable t;
    t.grid = {{"Category", "Code", "Description", "Count", "% Codes", "Cases", "% Cases", "Nb Words", "% Words"},
              {"\\", "Joy", "", "4", "40.0%", "3", "60.0%", "20", "10.0%"},
              {"\\", "Fear", "", "5", "50.0%", "2", "40.0%", "30", "15.0%"},
              {"\\", "Hope", "", "1", "10.0%", "1", "20.0%", "", ""},
              {"\\", "Calm", "", "", "", "", "", "", ""}};
    t.selected = {false, true, false, true, false};
    t.anyText = true;
    return t;
}

// Reads the first series only, so the model must have drawn a chart with ShowChart before this is
// called.
std::vector<std::pair<QString, double>> Bars(const TBarChartModel& m) {
    std::vector<std::pair<QString, double>> out;
    for (const auto& p : m.chart.Series(0).points) out.emplace_back(p.label, p.value);
    return out;
}

// Words of a plain text: every position is one character, words separated by blanks.
std::function<int(int, int)> WordsOf(const QString& text) {
    // The text is captured by value, so the function stays valid after the caller's string is
    // gone. Blanks at the edges of a stretch add no word, but a word cut in two by a stretch
    // counts in both parts.
    return [text](int start, int length) {
        return int(text.mid(start, length).split(u' ', Qt::SkipEmptyParts).size());
    };
}

}  // namespace

// AdjustLists is called again and again on the same two lists: entries dropped by one call must
// come back when a later call allows them. The full list holds the counts first and then their
// percentages in the same order, which MeasureColumn relies on.
TEST(BarChartLists, MeasuresFollowWhatTheLastRunCounted) {
    QStringList full = FullListDesign(), count = CountListDesign();
    AdjustLists(full, count, false, true, false);
    EXPECT_EQ(full, (QStringList{"Frequency", "No of Cases", "% of codes", "% of cases"}));
    EXPECT_EQ(count, (QStringList{"Frequency", "No of Cases"}));
    AdjustLists(full, count, true, true, true);
    EXPECT_EQ(full, (QStringList{"Frequency", "No of Cases", "No of words", "No of pixels", "% of codes", "% of cases",
                                 "% of words", "% of pixels"}));
    EXPECT_EQ(count.size(), 4);
    AdjustLists(full, count, true, false, true);
    EXPECT_EQ(full, (QStringList{"Frequency", "No of Cases", "No of pixels", "% of codes", "% of cases", "% of pixels"}));

    // The position runs over the full list, twice as long as entries. Counts sit in the odd
    // columns from 3 and percentages in the even ones from 4: with 3 entries, position 4 is the
    // second percentage, column 6. With 3 entries the anyText flag decides whether the third
    // measure is words (7 and 8) or pixels (9 and 10).
    struct Case {
        int entries;
        bool anyText;
        std::vector<int> columns;
    };
    const Case cases[] = {{2, true, {3, 5, 4, 6}},
                          {4, true, {3, 5, 7, 9, 4, 6, 8, 10}},
                          {3, true, {3, 5, 7, 4, 6, 8}},
                          {3, false, {3, 5, 9, 4, 6, 10}}};
    for (const Case& c : cases)
        for (size_t i = 0; i < c.columns.size(); ++i)
            EXPECT_EQ(MeasureColumn(int(i), c.entries, c.anyText), c.columns[i]) << c.entries << " entries, " << i;
}

// The maximum leaves a tenth above the largest value: 1.8 gives 1.98 and 7 gives 7.7. The larger
// cases end on whole numbers, 27.5 becoming 28 but 16.5 becoming 16, so a half goes to the even
// neighbour. An increment below 1 makes the format show one decimal at all times; from 1 on the
// decimal is optional.
TEST(BarChartAxis, ScaleAndFormatOfTheLargestValue) {
    struct Case {
        double m, maximum, increment;
        const char* format;
    };
    const Case cases[] = {{1.8, 1.98, 0.2, "#,##0.0"}, {4, 4.4, 0.5, "#,##0.0"}, {7, 7.7, 1, "#,##0.#"},
                          {25, 28, 3, "#,##0.#"},     {15, 16, 2, "#,##0.#"},  {0, 0, 0.2, "#,##0.0"}};
    for (const Case& c : cases) {
        // Starting from -1, a value no case expects, shows up an output that AxisScale failed to
        // set, also in the case where the maximum is 0.
        double maximum = -1, increment = -1;
        AxisScale(c.m, maximum, increment);
        EXPECT_DOUBLE_EQ(maximum, c.maximum) << c.m;
        EXPECT_DOUBLE_EQ(increment, c.increment) << c.m;
        EXPECT_EQ(ValueFormat("Frequency", increment), QString::fromLatin1(c.format)) << c.m;
    }
    EXPECT_EQ(ValueFormat("% of cases", 0.5), QStringLiteral("#,##0.0%"));
    EXPECT_EQ(ValueFormat("% of cases", 3), QStringLiteral("#,##0.#%"));
}

// A coding is given by name, code, start and end, with the end not included: 0 to 8 covers "aa bb
// cc". The second argument lists the names of the codings that may be counted.
TEST(BarChartDocStat, OverlapsOfOneCodeCountOnceNestedOnesToo) {
    //                      0         1         2         3         4
    //                      0123456789012345678901234567890123456789012345
    const QString text = QStringLiteral("aa bb cc dd ee ff gg hh ii jj kk ll mm nn oo pp");
    // A tail: the second coding starts inside the first and ends after it.
    DocStat s = ComputeDocStat({{"A:1", "A", 0, 8}, {"A:2", "A", 6, 14}}, {"A:1", "A:2"}, WordsOf(text));
    // Two codings of one code give one item. The first has 3 words; of the second only the stretch
    // from 8 to 14 is new, which adds 2.
    ASSERT_EQ(s.items.size(), 1u);
    EXPECT_EQ(s.items[0].second, 5) << "aa bb cc, then dd ee";
    EXPECT_EQ(s.codedWords, 5);
    // Nested: a short coding inside a long one, then one overlapping the long one.
    s = ComputeDocStat({{"A:1", "A", 0, 20}, {"A:2", "A", 3, 5}, {"A:3", "A", 15, 29}}, {"A:1", "A:2", "A:3"},
                       WordsOf(text));
    // The nested coding ends at 5, but the stretch already counted must still reach to 20. Were it
    // pulled back to 5, the third coding would count from 15 and the total would be 12 instead of
    // 10.
    EXPECT_EQ(s.items[0].second, 10) << "aa to gg, then hh ii jj";
    EXPECT_EQ(s.codedWords, 10) << "never more than the coded stretch";
    // Other codes over the same words count for each code, once for the coded words; a coding the
    // user may not see counts nowhere.
    s = ComputeDocStat({{"B:1", "B", 0, 5}, {"A:1", "A", 3, 11}, {"C:1", "C", 30, 44}}, {"A:1", "B:1"}, WordsOf(text));
    // A covers "bb cc dd" and B covers "aa bb", so the items add up to 5 words, while "bb" is
    // coded twice and the coded words are only 4. The items come out with the largest count first,
    // not in the order of the codings.
    ASSERT_EQ(s.items.size(), 2u);
    EXPECT_EQ(s.items[0], (std::pair<QString, double>("A", 3)));
    EXPECT_EQ(s.items[1], (std::pair<QString, double>("B", 2)));
    EXPECT_EQ(s.codedWords, 4);
    // Ties go alphabetically.
    s = ComputeDocStat({{"Z:1", "Z", 0, 2}, {"M:1", "M", 3, 5}}, {"Z:1", "M:1"}, WordsOf(text));
    EXPECT_EQ(s.items[0].first, "M");
}

// FullPos is an index into the list as AdjustLists leaves it, so the lists have to be adjusted
// first. With three counts, position 4 is the second percentage, which leads to column 6 of the
// grid.
TEST(BarChartSources, CodingFrequencyRowsWithOthers) {
    TBarChartModel m;
    m.Source = dsCodeFreq;
    m.Freq = Table();
    AdjustLists(m.FullList, m.CountList, true, true, false);
    m.FullPos = 4;  // "% of cases"
    m.ViewOthers = true;
    m.ShowChart();
    EXPECT_EQ(m.ValueColumn, 6);
    // "Others" is the sum of the codes that are not selected, here Fear's 40 and nothing from
    // Calm. It is no remainder to 100: a case can hold several codes, and the three bars add up to
    // 120.
    EXPECT_EQ(Bars(m), (std::vector<std::pair<QString, double>>{{"Joy", 60}, {"Hope", 20}, {"Others", 40}}));
    EXPECT_EQ(m.chart.title, QStringList{"Distribution of codes (% of cases)"});
    EXPECT_EQ(m.chart.leftAxis.title, "% of cases");
    EXPECT_EQ(m.chart.bottomAxis.title, "Items");
    // The largest bar is 60, and a tenth on top of it gives 66.
    EXPECT_DOUBLE_EQ(m.chart.leftAxis.maximum, 66);
    EXPECT_EQ(m.chart.leftAxis.valueFormat, "#,##0.#%");
    EXPECT_EQ(m.CountPos, 1) << "the count list follows: position 4 of 6 is the second count";
}

// The items add up to 10 words but only 8 are coded, as codes may share words. The uncoded bar has
// to come from the coded words, 20 - 8 = 12, not from the sum of the items.
TEST(BarChartSources, CodesOfTheShownDocumentInWords) {
    TBarChartModel m;
    m.Source = dsDocument;
    m.Labels = {"Joy", "Fear", "Hope"};
    DocStat stat;
    stat.items = {{"Fear", 6}, {"Joy", 4}};
    stat.codedWords = 8;
    m.SetDocStat(stat, 20);
    m.CaseDesc = "Case #1";
    m.ViewUncoded = true;
    m.ShowChart();
    EXPECT_EQ(Bars(m), (std::vector<std::pair<QString, double>>{{"Fear", 6}, {"Joy", 4}, {"Uncoded", 12}}));
    EXPECT_EQ(m.chart.Series(0).points.back().color, kv::chart::RGBColor(192, 192, 192));
    EXPECT_EQ(m.chart.leftAxis.title, "Number of words");
    EXPECT_EQ(m.chart.title, QStringList{"Case #1"});
    EXPECT_EQ(m.MeasureText(), "No of Words");
    m.AllCodes = true;
    m.PercentWords = true;
    m.ShowChart();
    // With AllCodes the bars follow the order of Labels and Hope appears with 0, where the first
    // chart went by the order of the statistic. Shares are taken of the 20 words in the document:
    // 4 is 20%, 6 is 30% and 12 is 60%, more than 100 together because of the shared words.
    EXPECT_EQ(Bars(m), (std::vector<std::pair<QString, double>>{{"Joy", 20}, {"Fear", 30}, {"Hope", 0}, {"Uncoded", 60}}));
    EXPECT_EQ(m.chart.leftAxis.title, "Percentage of words");
    EXPECT_EQ(m.MeasureText(), "% of words");
    // A document without codings: one bar for all its words.
    m.SetDocStat({}, 50);
    // AllCodes is switched off because it would add a zero bar for each label. PercentWords stays
    // on, so the 50 uncoded words show as 100.
    m.AllCodes = false;
    m.ShowChart();
    EXPECT_EQ(Bars(m), (std::vector<std::pair<QString, double>>{{"Uncoded", 100}}));
}

// SetTable takes whole numbers in tenths, so 125 is drawn as 12.5. The flag after the values marks
// them as percentages and decides the axis title.
TEST(BarChartSources, AnItemTableInTenths) {
    TBarChartModel m;
    m.SetTable({"Positive", "Negative"}, {125, 40}, true, "Sentiment");
    m.ShowChart();
    EXPECT_EQ(Bars(m), (std::vector<std::pair<QString, double>>{{"Positive", 12.5}, {"Negative", 4.0}}));
    EXPECT_EQ(m.chart.leftAxis.title, "Percentages");
    EXPECT_EQ(m.chart.title, QStringList{"Sentiment"});
}

// The values are tenths again, so the bars are 0.4, 2 and 7. The horizontal chart exchanges the
// titles of the two axes, and each change to another view has to undo that exactly once.
TEST(BarChartViews, CloudWordsTitlesAndReportTitles) {
    TBarChartModel m;
    m.SetTable({"a", "b", "c"}, {4, 20, 70}, false, "t");
    m.ShowChart();
    m.AsHBarChartClick();
    EXPECT_EQ(m.chart.bottomAxis.title, "Frequency");
    EXPECT_EQ(m.chart.Series(0).kind, kv::chart::SeriesKind::HorizBar);
    EXPECT_EQ(m.ReportTitle(), "Horizontal barchart (No of Words)");
    ASSERT_TRUE(m.isWordCloudClick());
    EXPECT_EQ(m.chart.leftAxis.title, "Frequency") << "the titles are exchanged back";
    const auto words = m.CloudWords();
    EXPECT_EQ(words, (std::vector<std::pair<QString, int>>{{"b", 2}, {"c", 7}})) << "0.4 gives no word";
    EXPECT_EQ(m.ReportTitle(), QString());
    // In the cloud, "Remove" drops every bar of the word.
    m.RemoveLabel("c");
    m.AsBarChartClick();
    // Only "c" is gone: "a" is too small to be a word in the cloud but is still a bar of the
    // series.
    EXPECT_EQ(m.chart.Series(0).points.size(), 2u);

    TBarChartModel d;
    d.Source = dsCodeFreq;
    d.Freq = Table();
    d.ShowChart();
    // The pie views take their measure from the count list, so position 1 means the number of
    // cases. After the redraw FullPos agrees, the reverse of the coding frequency test, where
    // FullPos moves CountPos.
    d.CountPos = 1;
    d.AsPieChartClick(true);
    EXPECT_EQ(d.ReportTitle(), "Barchart (No of Cases)");
    d.ShowChart();
    EXPECT_EQ(d.Pressed, pvDonut) << "a redraw keeps the donut";
    EXPECT_EQ(d.FullPos, 1);
}

TEST(BarChartViews, HighlightMenuAndRemove) {
    TBarChartModel m;
    m.Source = dsCodeFreq;
    m.Freq = Table();
    m.Freq.selected = {false, true, true, true, false};
    m.ShowChart();
    // A reference to the live points, so the colours and the size checked below show what each
    // click and removal did. The points are Joy, Fear and Hope, at 0, 1 and 2.
    auto& points = m.chart.Series(0).points;
    // The colour is read before the first click, since highlighting paints the bar black.
    const kv::chart::TColor before = m.chart.Series(0).PointColor(1);
    TClickResult r = m.ClickSeries(1, false);
    EXPECT_FALSE(r.popup) << "the first left click only highlights";
    EXPECT_EQ(points[1].color, 0u);
    r = m.ClickSeries(1, false);
    EXPECT_TRUE(r.popup);
    EXPECT_EQ(r.retrieveCaption, "Retrieve FEAR segments...");
    m.ClickSeries(2, false);
    EXPECT_EQ(m.chart.Series(0).PointColor(1), before) << "the first bar gets its colour back";
    EXPECT_EQ(points[2].color, 0u);
    EXPECT_TRUE(m.ClickSeries(0, true).popup) << "a right click highlights and opens the menu";
    m.RemoveHighlighted();
    // Joy has been removed, so index 0 is now Fear. Removing that too leaves Hope as the only bar.
    m.ClickSeries(0, false);
    m.RemoveHighlighted();
    EXPECT_FALSE(m.RemoveEnabled()) << "the last bar stays";
    EXPECT_EQ(points.size(), 1u);
    EXPECT_TRUE(m.RetrieveEnabled());
    m.ResetPalette();
    EXPECT_EQ(m.SelectedIndex, -1);
}

// Labels are compared without regard to case, otherwise "Fear" and "Hope" would come before
// "calm". Bars of equal value keep the order they had before the sort, also when it is descending:
// joy stays ahead of calm in the first two cases. The cases run on one model, so each starts from
// the order the one before it left, and moving them can change how ties come out.
TEST(BarChartViews, SortingByValueOrLabelKeepsTiesAndTheHighlight) {
    TBarChartModel m;
    m.Source = dsTable;
    m.SetTable({"joy", "Fear", "calm", "Hope"}, {20, 50, 20, 10}, false, QStringLiteral("Codes"));
    m.ShowChart();
    using Bars_t = std::vector<std::pair<QString, double>>;
    struct Case {
        bool byLabels, ascending;
        Bars_t expected;
    };
    const Case cases[] = {
        {false, true, {{"Hope", 1}, {"joy", 2}, {"calm", 2}, {"Fear", 5}}},
        {false, false, {{"Fear", 5}, {"joy", 2}, {"calm", 2}, {"Hope", 1}}},
        {true, true, {{"calm", 2}, {"Fear", 5}, {"Hope", 1}, {"joy", 2}}},
        {true, false, {{"joy", 2}, {"Hope", 1}, {"Fear", 5}, {"calm", 2}}},
    };
    for (const Case& c : cases) {
        m.SetSortOrder(c.byLabels, c.ascending);
        EXPECT_EQ(Bars(m), c.expected) << "labels " << c.byLabels << " ascending " << c.ascending;
    }
    // The highlighted bar moves with its value: "Remove" then takes that bar, not its old place.
    m.SetSortOrder(true, true);
    m.ClickSeries(1, false);  // Fear
    m.SetSortOrder(false, false);
    EXPECT_EQ(m.SelectedIndex, 0);
    EXPECT_EQ(m.chart.Series(0).points[0].color, 0u) << "still painted black";
    m.RemoveHighlighted();
    // Here calm comes before joy, because the sort by label had put it first and the sort by value
    // kept the tie as it was.
    EXPECT_EQ(Bars(m), (Bars_t{{"calm", 2}, {"joy", 2}, {"Hope", 1}}));
}

// The argument is not always a number of degrees: 1 stands for labels placed alternately at angle
// 0. The values are set one after another on the same model, so each must also undo the bold font
// that 45 switched on.
TEST(BarChartViews, LabelAngles) {
    TBarChartModel m;
    m.SetAngle(45);
    EXPECT_EQ(m.chart.bottomAxis.labelAngle, 45);
    EXPECT_TRUE(m.chart.bottomAxis.labelFont.bold);
    EXPECT_EQ(m.chart.bottomAxis.labelSeparation, 0);
    m.SetAngle(1);
    EXPECT_TRUE(m.chart.bottomAxis.labelsAlternate);
    EXPECT_EQ(m.chart.bottomAxis.labelAngle, 0);
    EXPECT_FALSE(m.chart.bottomAxis.labelFont.bold);
    m.SetAngle(0);
    EXPECT_EQ(m.chart.bottomAxis.labelSeparation, 3);
}

TEST(BarChartSettings, WrittenAndReadBackWithDefaults) {
    QTemporaryDir dir;
    const QString ini = dir.filePath("k.ini");
    TBarChartModel a;
    // The file does not exist yet, so the values checked next are the defaults. The outline colour
    // 12632256 is 0xC0C0C0, a light grey.
    a.LoadSettings(ini);
    EXPECT_EQ(a.BarWidth, 70);
    EXPECT_EQ(a.BarDepth, 100);
    EXPECT_TRUE(a.Dark3D);
    EXPECT_EQ(a.OutlineColor, 12632256u);
    a.BarWidth = 55;
    a.Outline = true;
    // The palette is set on the chart and not in the model's own field, so SaveSettings must take
    // it from the chart for the second model to read 7.
    a.chart.SetPaletteIndex(7);
    a.SaveSettings(ini);
    TBarChartModel b;
    b.LoadSettings(ini);
    EXPECT_EQ(b.BarWidth, 55);
    EXPECT_TRUE(b.Outline);
    EXPECT_EQ(b.PaletteIndex, 7);
    {
        // TMemIniFile keeps changes in memory until UpdateFile, so without that call LoadSettings
        // would still read the old style.
        kv::rt::TMemIniFile f(ini);
        f.WriteInteger("BARCHART", "Style", 14);
        f.UpdateFile();
    }
    b.LoadSettings(ini);
    EXPECT_EQ(b.BarStyle, 0) << "a style out of range counts as 0";
}

}  // namespace bar_chart_model_test
