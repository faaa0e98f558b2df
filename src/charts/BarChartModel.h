#pragma once

#include "platform/chart/Chart.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <utility>
#include <vector>

// The code bar chart without its window: the data sources (the coding-frequency table, the
// codes of the shown document counted in words, an item table handed over), the measure lists,
// the value axis, the five views and what a click, "Remove" and the report title do. The window
// holds one model, mirrors its state and draws its chart or its word cloud.
namespace BarChart {

using kv::chart::TChart;
using kv::chart::TColor;

// Set by every caller before it opens the window: the next activation recomputes and redraws.
extern bool RefreshNeeded;

enum TSource { dsNone = 0, dsCodeFreq = 1, dsDocument = 2, dsTable = 3 };
enum TViewKind { vkBars = 1, vkHBars = 2, vkCloud = 5, vkDonut = 6 };
// The view button that is down.
enum TPressed { pvBars = 0, pvHBars, pvPie, pvDonut, pvCloud };

// The measure lists as the window is designed.
QStringList FullListDesign();
QStringList CountListDesign();
// The lists after a coding-frequency run: entries after the second removed, then the word and
// pixel measures that run offers; the selected positions kept.
void AdjustLists(QStringList& full, QStringList& count, bool anyWordCount, bool anyText, bool anyGraphic);
// The coding-frequency column of a position of the full list, by the number of count entries.
int MeasureColumn(int fullPosition, int countEntries, bool anyText);
// The value axis for the largest value m: maximum and increment.
void AxisScale(double m, double& maximum, double& increment);
QString ValueFormat(const QString& measure, double increment);

// One coding of the shown document: name, code, first and end position.
struct DocCoding {
    QString name, code;
    int start = 0, end = 0;
};
struct DocStat {
    std::vector<std::pair<QString, double>> items;  // code and words, most words first, ties by name
    double codedWords = 0;
};
// Words per code and words covered by any coding. Overlapping codings count their common words
// once: each coding is compared with the furthest end reached so far (per code for the code's
// words, over all codings for the coded words), so that a coding nested in a longer one never
// counts a stretch twice. allowed: the codings the user may see; wordsIn counts the words of the
// text from a position on for a length.
DocStat ComputeDocStat(QVector<DocCoding> entries, const QStringList& allowed,
                       const std::function<int(int start, int length)>& wordsIn);

// What the coding-frequency window hands over: its grid and the rows selected.
struct FreqTable {
    QVector<QStringList> grid;  // row 0 headers; column 1 the code
    QVector<bool> selected;     // by grid row
    bool anyText = false;
};

struct TClickResult {
    bool popup = false;
    QString retrieveCaption;
};

class TBarChartModel {
public:
    TBarChartModel();

    TChart chart;
    int Source = dsNone;
    std::vector<std::pair<QString, double>> Items;  // label and value
    QStringList Labels;                             // source 2: every code in tree order
    double DocWords = 0, CodedWords = 0;
    QString TableTitle;
    QString CaseDesc;
    FreqTable Freq;
    int ValueColumn = 3;

    // Controls that carry data.
    QStringList FullList = FullListDesign(), CountList = CountListDesign();
    int FullPos = 0, CountPos = 0;
    bool ViewOthers = false, ViewUncoded = false, PercentWords = false, AllCodes = false;

    // View state, kept for the run by the window.
    // 1 vertical bars or pie, 2 horizontal bars (axis titles exchanged), 5 cloud, 6 donut.
    int ViewKind = vkBars;
    int Pressed = pvBars;
    int SelectedIndex = -1;
    TColor SavedColor = 0;
    QString ClickedLabel, ClickedSeriesTitle;
    int LabelAngle = 45;
    bool MenusHidden = false;
    int PaletteIndex = 2;
    bool View3D = false;
    bool ColorEach = true;

    // Bar settings ("BARCHART" section).
    int BarWidth = 70, BarDepth = 100, BarStyle = 0;
    bool Dark3D = true, Outline = false;
    TColor OutlineColor = 12632256;
    void LoadSettings(const QString& iniFile);
    void SaveSettings(const QString& iniFile) const;

    // Sets the document statistics of source 2.
    void SetDocStat(const DocStat& stat, double documentWords);
    // The item table of source 3: values are tenths.
    void SetTable(const QStringList& labels, const QVector<int>& tenths, bool isPct, const QString& title);

    // Recomputes and redraws the chart from the current source, then re-applies the view.
    void ShowChart();
    QString MeasureText() const { return FullList.value(FullPos); }

    // The views.
    void AsBarChartClick();
    void AsHBarChartClick();
    void AsPieChartClick(bool donut);
    // Word cloud: false (nothing changed) when the chart has no series.
    bool isWordCloudClick();
    // The words of the cloud: labels with their values rounded; values that round to 0 or less
    // give no word.
    std::vector<std::pair<QString, int>> CloudWords() const;

    void ResetPalette();
    TClickResult ClickSeries(int index, bool rightButton);
    bool RemoveEnabled() const;
    bool RetrieveEnabled() const { return Source == dsCodeFreq; }
    // "Remove" in a chart view: the highlighted value goes.
    void RemoveHighlighted();
    // "Remove" in the cloud view: every value labelled as the clicked word goes.
    void RemoveLabel(const QString& label);
    void SetAngle(int angle);
    QString ReportTitle() const;
    // "Sort Chart": every series ordered by value or by label (letter case aside), ties kept in
    // their order; the highlighted bar stays highlighted where it lands.
    void SetSortOrder(bool byLabels, bool ascending);

private:
    void swapAxisTitles();
    void applyValueAxis();
    double maxValue_ = 0;
    double increment_ = 1;
};

}  // namespace BarChart
