#pragma once

// The timeline of dated links without its window: which events the grid rows give and in which
// order, the initial range, zooming and scrolling, the scale of the division labels, the
// annotation text of an event, the ordering of events, and the timeline as the text of a report
// page and back.

#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

#include "core/KMiscColors.h"
#include "platform/runtime/DateTime.h"
#include "platform/runtime/FormatSettings.h"

namespace TimelineFrm {

using KMisc::TColor;

// One dated grid row: its label (column 5), start and optional end.
struct DatedRow {
    QString label;
    std::optional<kv::rt::TDateTime> start, end;
};

struct PlannedEvent {
    QString title;
    kv::rt::TDateTime date = 0;
    int row = 0;
};
// The events of the rows in date order: "START - " label at the start of a row that has an end,
// "END - " label at its end (only with startAndEnd), the label alone for a row without an end.
// Rows without a start give nothing.
QVector<PlannedEvent> PlanEvents(const QVector<DatedRow>& rows, bool startAndEnd);

struct Range {
    double min = 0, max = 0;
};
// The whole range for the earliest and latest dates: a day before and after; above 100 days
// whole years, above 10 days a tenth more on each side.
Range InitialRange(kv::rt::TDateTime earliest, kv::rt::TDateTime latest);

struct View {
    double min = 0, max = 0;  // the whole range
    double from = 0, to = 0;  // the visible part
};
// One step of "Zoom in" (the visible end moves to 95 %) and of "Zoom out".
void ZoomInStep(View& v);
void ZoomOutStep(View& v);
// Ten steps, as the buttons do.
void ZoomIn(View& v);
void ZoomOut(View& v);
bool CanZoomOut(const View& v);
// The scroll bar (0 to 1000): its position and page for the view, and the view for a position.
int ScrollPosition(const View& v);
int ScrollPage(const View& v);
void ScrollTo(View& v, int position);

enum class DivisionType { Year, Month, Day, Hour, Minute };
struct Scale {
    bool changed = true;  // false above 1000 years: the scale is left as it was
    DivisionType type = DivisionType::Day;
    int divisions = 1, subdivisions = 1;
    QString format, subFormat;
};
Scale AdjustScale(const View& v, const kv::rt::TFormatSettings& fs = kv::rt::SystemFormatSettings());
// The dates of the division marks within the visible range: whole units of the scale's type,
// one every "divisions" units; at most maxTicks of them.
QVector<double> DivisionTicks(const View& v, const Scale& s, int maxTicks = 200);

// Annotation date formats ("Format:").
enum DateFormat { ShortDate = 0, ShortDateTime, LongDate, LongDateTime, WeekdayDate, WeekdayDateTime };
QString AnnotationDate(kv::rt::TDateTime date, int format,
                       const kv::rt::TFormatSettings& fs = kv::rt::SystemFormatSettings());
// The annotation: date text, CR LF and the title with includeDate; "Empty event" when empty.
QString Annotation(const QString& title, kv::rt::TDateTime date, bool includeDate, int format,
                   const kv::rt::TFormatSettings& fs = kv::rt::SystemFormatSettings());
// The icon number of an icon reference: characters 2 to 4; -1 when they are no number.
int IconNumberOf(const QString& reference);
// Whether an event shows its icon ("Show icons:" with "All" or "All except default").
bool ShowsIcon(const QString& reference, bool showIcons, bool exceptDefault);

struct Event {
    QString annotation, hint;
    kv::rt::TDateTime position = 0;
    QString source;  // grid column 0 of the row
    int imageIndex = -1;
    TColor color = 0xAAD9FF;  // the annotation colour
    bool below = false;
};
// Ascending by position, ties by annotation, then hint.
void SortIndicators(QVector<Event>& events);
// Layout modes 0 "Align bottom" (all above), 1 "Align center" (alternating, after sorting),
// 2 "Align top" (all below).
void ApplyLayout(QVector<Event>& events, int mode);
// The vertical margin of a layout mode for a timeline of the given height.
int VerticalMargin(int mode, int height);

struct Settings {
    TColor background = 0x984E00, backgroundTo = 0xFFF0D2;
    TColor bar = 0xFFEFE3, barTo = 0xFFD2AF;
    TColor annotation = 0xAAD9FF;
    bool rounded = false;
    QString divisionFont = QStringLiteral(" Tahoma 8");
    QString annotationFont = QStringLiteral(" Tahoma 8");
};

struct Timeline {
    Settings settings;
    int imageWidth = 24, imageHeight = 24;
    View view;
    QVector<Event> events;
};
// The report page text: lines ending CR LF, tab-separated fields, the key first.
QString SaveTimeLineToString(const Timeline& t, const kv::rt::TFormatSettings& fs = kv::rt::SystemFormatSettings());
// Reads the text back; unknown keys are ignored and a failing event line keeps what it had read.
// The rounded flag and the fonts are read in the form the writer uses.
Timeline LoadTimeLineFromString(const QString& text,
                                const kv::rt::TFormatSettings& fs = kv::rt::SystemFormatSettings());

}  // namespace TimelineFrm
