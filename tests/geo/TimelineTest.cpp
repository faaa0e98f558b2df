/*
 * Checks the arithmetic and text handling behind a timeline, with no window involved. Dated rows
 * become sorted events, their first and last dates give the initial range, and a View then zooms
 * and scrolls inside that range. The visible span picks a Scale, from which the division marks are
 * computed, so a View passed to DivisionTicks goes through AdjustScale first. The remaining tests
 * cover annotation texts, event placement and the tab-separated text a timeline is saved as. Dates
 * are day numbers held in doubles, with the time of day as the fraction.
 */
#include <gtest/gtest.h>

#include "geo/Timeline.h"
#include "platform/runtime/DateTime.h"

namespace timeline_test {

namespace {

using namespace TimelineFrm;
using kv::rt::EncodeDate;

// Sets each format and separator the expected strings depend on. The two-digit year is deliberate:
// it makes any code that stores a date through ShortDateFormat lose the century, which the
// round-trip test would notice.
kv::rt::TFormatSettings usSettings() {
    kv::rt::TFormatSettings fs = kv::rt::TFormatSettings::Invariant();
    fs.ShortDateFormat = QStringLiteral("M/d/yy");  // two-digit years, as some locales have
    fs.DateSeparator = u'/';
    fs.LongDateFormat = QStringLiteral("MMMM d, yyyy");
    fs.LongTimeFormat = QStringLiteral("hh:nn:ss");
    fs.TimeSeparator = u':';
    return fs;
}

// The rows are out of date order and one has no date, so the test covers both sorting and
// skipping. Only a row with an end date gets the START prefix; "late" keeps its bare title.
TEST(TimelineEvents, DatesOfTwoCenturiesInOrderWithStartAndEnd) {
    const QVector<DatedRow> rows = {
        {QStringLiteral("late"), EncodeDate(2005, 1, 1), std::nullopt},
        {QStringLiteral("early"), EncodeDate(1910, 5, 1), EncodeDate(1925, 1, 1)},
        {QStringLiteral("undated"), std::nullopt, std::nullopt},
    };
    QVector<PlannedEvent> ev = PlanEvents(rows, false);
    ASSERT_EQ(ev.size(), 2);
    EXPECT_EQ(ev[0].title, QStringLiteral("START - early"));
    EXPECT_EQ(ev[1].title, QStringLiteral("late"));
    // With the flag set, the end date becomes an event of its own and sorts between the two
    // starts. Its row is still 1, the index in the input and not in the sorted list.
    ev = PlanEvents(rows, true);
    ASSERT_EQ(ev.size(), 3);
    EXPECT_EQ(ev[1].title, QStringLiteral("END - early"));
    EXPECT_EQ(ev[1].row, 1);
    EXPECT_EQ(ev[1].date, EncodeDate(1925, 1, 1));
    // A long range is widened to whole years. The last date is already a January 1, yet the
    // maximum moves on to 2006, so that event does not sit on the edge.
    const Range r = InitialRange(EncodeDate(1910, 5, 1), EncodeDate(2005, 1, 1));
    EXPECT_EQ(r.min, EncodeDate(1910, 1, 1));
    EXPECT_EQ(r.max, EncodeDate(2006, 1, 1));
}

TEST(TimelineRange, PaddingByLength) {
    // Expected bounds are whole days even when the dates carry a time: d + 0.5 gives d - 1 to d +
    // 1. For the 48-day row, a day either side makes 50 days, a tenth of that is 5, and the result
    // runs from d - 6 to d + 54.
    struct Case {
        double first, last, min, max;
    };
    const double d = EncodeDate(2020, 3, 10);
    const Case cases[] = {
        {d + 0.5, d + 0.5, d - 1, d + 1},          // one dated row: a day either side
        {d, d + 7, d - 1, d + 8},                   // under 10 days: no padding
        {d, d + 48, d - 1 - 5, d + 49 + 5},         // 11 to 100 days: a tenth each side (50 div 10)
        {d, d + 150, EncodeDate(2020, 1, 1), EncodeDate(2021, 1, 1)},  // whole years
    };
    for (const Case& c : cases) {
        const Range r = InitialRange(c.first, c.last);
        EXPECT_EQ(r.min, c.min) << c.last - c.first;
        EXPECT_EQ(r.max, c.max) << c.last - c.first;
    }
}

TEST(TimelineZoom, ZoomInAndOutKeepTheEndAtTheMaximum) {
    // The View fields are min, max, from and to. Here the whole range is visible, so zooming out
    // must change nothing.
    View v{100, 200, 100, 200};
    ZoomOut(v);
    EXPECT_EQ(v.to, 200);
    EXPECT_EQ(v.from, 100);
    EXPECT_FALSE(CanZoomOut(v));
    ZoomIn(v);
    // ZoomIn moves only the right end and equals ten steps of 0.95: the span of 100 shrinks to
    // about 59.87, so the view ends near 159.87.
    EXPECT_NEAR(v.to, 100 + 100 * std::pow(0.95, 10), 1e-9);
    EXPECT_TRUE(CanZoomOut(v));
    View step{100, 200, 100, 150};
    // A single step multiplies the span by 1.052632, roughly 1 / 0.95, so 50 becomes about 52.63.
    // The repeated ZoomOut calls below must then stop exactly at the maximum.
    ZoomOutStep(step);
    EXPECT_NEAR(step.to, 100 + 50 * 1.052632, 1e-9);
    for (int i = 0; i < 3; ++i) ZoomOut(step);
    EXPECT_EQ(step.to, 200);
    EXPECT_GE(step.from, 100);
    // Scroll positions run in thousandths of the whole range: 250 on a range of 100 to 200 puts
    // the left end at 100 + 25 = 125.
    ScrollTo(step, 250);
    EXPECT_NEAR(step.from, 125, 1e-9);
    EXPECT_EQ(ScrollPosition(step), 250);
    View half{0, 1000, 400, 900};
    EXPECT_EQ(ScrollPosition(half), 400);
    // The page is the visible share on the same scale: 500 of 1000 days gives 500.
    EXPECT_EQ(ScrollPage(half), 500);
}

TEST(TimelineScale, DivisionsFollowTheVisibleSpan) {
    const kv::rt::TFormatSettings fs = usSettings();
    // A null format stands for the plain short date, and "hour" for the time above the short date,
    // because both depend on the settings and are put together in the loop. Divisions count units
    // of the type, so the 3-day row expects a division every 24 hours and a subdivision every 6.
    struct Case {
        double span;
        DivisionType type;
        int divisions, subdivisions;
        const char* format;
    };
    const QString sd = fs.ShortDateFormat;
    const Case cases[] = {
        {365.0 * 100, DivisionType::Year, 8, 8, "yyyy"},
        {365.0 * 10, DivisionType::Month, 12, 12, "yyyy"},
        {365.0 * 5, DivisionType::Month, 6, 6, " mmm\r\nyyyy"},
        {365.0 * 2, DivisionType::Month, 3, 3, " mmm\r\nyyyy"},
        {300, DivisionType::Month, 1, 1, " mmm\r\nyyyy"},
        {100, DivisionType::Day, 10, 10, nullptr},
        {20, DivisionType::Day, 2, 2, nullptr},
        {6, DivisionType::Day, 1, 1, nullptr},
        {3, DivisionType::Hour, 24, 6, "hour"},
        {1, DivisionType::Hour, 24, 2, "hour"},
        {8.0 / 24, DivisionType::Hour, 24, 1, "hour"},
        {2.0 / 24, DivisionType::Minute, 15, 15, "  hh:mm"},
    };
    for (const Case& c : cases) {
        const Scale s = AdjustScale({0, 1e6, 1000, 1000 + c.span}, fs);
        ASSERT_TRUE(s.changed);
        EXPECT_EQ(s.type, c.type) << c.span;
        EXPECT_EQ(s.divisions, c.divisions) << c.span;
        EXPECT_EQ(s.subdivisions, c.subdivisions) << c.span;
        const QString expected = !c.format ? sd
                                 : QLatin1String(c.format) == QLatin1String("hour") ? QStringLiteral("  hh:mm\r\n") + sd
                                                                                     : QString::fromLatin1(c.format);
        EXPECT_EQ(s.format, expected) << c.span;
    }
    // 1200 years is beyond the spans that get a scale, which is reported by changed staying false.
    EXPECT_FALSE(AdjustScale({0, 1e7, 0, 365.0 * 1200}, fs).changed);
}

TEST(TimelineScale, DivisionMarksFallOnWholeUnits) {
    // About 98 years gives a division every 8 years. Counting starts at 1903, but January 1 of
    // that year lies before the view, so the first mark is 1911.
    const View years{0, 1e6, EncodeDate(1903, 6, 1), EncodeDate(2001, 6, 1)};
    Scale s = AdjustScale(years);
    QVector<double> ticks = DivisionTicks(years, s);
    ASSERT_FALSE(ticks.isEmpty());
    EXPECT_EQ(ticks.first(), EncodeDate(1911, 1, 1)) << "every 8 years from the first year";
    EXPECT_EQ(ticks[1], EncodeDate(1919, 1, 1));
    const View months{0, 1e6, EncodeDate(2020, 11, 15), EncodeDate(2021, 9, 1)};
    s = AdjustScale(months);
    ticks = DivisionTicks(months, s);
    ASSERT_GE(ticks.size(), 2);
    EXPECT_EQ(ticks[0], EncodeDate(2020, 12, 1)) << "month starts, across the year's end";
    EXPECT_EQ(ticks[1], EncodeDate(2021, 1, 1));
    // The view runs from 0.3 to 2.6 days after January 1, so only the midnights of January 2 and 3
    // fall inside. The times are fractions of a day, hence the tolerance.
    const View hours{0, 1e6, EncodeDate(2020, 1, 1) + 0.3, EncodeDate(2020, 1, 1) + 2.6};
    s = AdjustScale(hours);
    ASSERT_EQ(s.type, DivisionType::Hour);
    ticks = DivisionTicks(hours, s);
    ASSERT_EQ(ticks.size(), 2) << "a mark every 24 hours";
    EXPECT_NEAR(ticks[0], EncodeDate(2020, 1, 2), 1e-9);
    // One-minute marks over a million days would be 1.44 billion; the last argument caps the list.
    // An empty view, below, gives no marks at all.
    EXPECT_LE(DivisionTicks({0, 1e6, 0, 1e6}, {true, DivisionType::Minute, 1, 1, {}, {}}, 50).size(), 50);
    EXPECT_TRUE(DivisionTicks({0, 0, 5, 5}, s).isEmpty());
}

TEST(TimelineAnnotations, DateFormatsAndEmptyEvents) {
    const kv::rt::TFormatSettings fs = usSettings();
    const double date = EncodeDate(2021, 7, 4);
    EXPECT_EQ(AnnotationDate(date, ShortDate, fs), QStringLiteral("7/4/21"));
    EXPECT_EQ(AnnotationDate(date, ShortDateTime, fs), QStringLiteral("7/4/21")) << "no time part: one format lower";
    // 10.5 / 24 of a day is 10:30. The seconds of LongTimeFormat are left out.
    EXPECT_EQ(AnnotationDate(date + 10.5 / 24, ShortDateTime, fs), QStringLiteral("7/4/21 10:30"));
    EXPECT_EQ(AnnotationDate(date, LongDate, fs), QStringLiteral("July 4, 2021"));
    EXPECT_EQ(AnnotationDate(date, WeekdayDate, fs), QStringLiteral("Sunday, July 4, 2021"));
    EXPECT_EQ(Annotation(QString(), date, false, ShortDate, fs), QStringLiteral("Empty event"));
    EXPECT_EQ(Annotation(QStringLiteral("x"), date, true, ShortDate, fs), QStringLiteral("7/4/21\r\nx"));
    // The second flag switches icons off altogether, while the third hides only number 0. A code
    // without digits after the G shows no icon.
    EXPECT_TRUE(ShowsIcon(QStringLiteral("G0"), true, false));
    EXPECT_FALSE(ShowsIcon(QStringLiteral("G0"), true, true));
    EXPECT_TRUE(ShowsIcon(QStringLiteral("G12"), true, true));
    EXPECT_FALSE(ShowsIcon(QStringLiteral("Gx"), true, false));
    EXPECT_FALSE(ShowsIcon(QStringLiteral("G12"), false, false));
    EXPECT_EQ(IconNumberOf(QStringLiteral("G503mine.png")), 503);
}

TEST(TimelineLayout, SortAndAlternate) {
    // Two events share position 1, so their annotations decide the order: "a" comes before "b",
    // and position 3 goes last. Layout 1 alternates above and below in that sorted order; layout 2
    // puts the events below.
    QVector<Event> ev(3);
    ev[0].position = 3;
    ev[1].position = 1;
    ev[1].annotation = QStringLiteral("b");
    ev[2].position = 1;
    ev[2].annotation = QStringLiteral("a");
    ApplyLayout(ev, 1);
    EXPECT_EQ(ev[0].annotation, QStringLiteral("a"));
    EXPECT_EQ(ev[2].position, 3);
    EXPECT_FALSE(ev[0].below);
    EXPECT_TRUE(ev[1].below);
    ApplyLayout(ev, 2);
    EXPECT_TRUE(ev[0].below && ev[2].below);
    EXPECT_EQ(VerticalMargin(0, 300), 240);
    EXPECT_EQ(VerticalMargin(1, 300), 140);
    EXPECT_EQ(VerticalMargin(2, 300), 5);
}

TEST(TimelineText, ReportPageRoundTripKeepsTheCentury) {
    const kv::rt::TFormatSettings fs = usSettings();
    Timeline t;
    t.settings.background = 0xFFFFFF;
    t.settings.rounded = true;
    t.settings.divisionFont = QStringLiteral(" Tahoma Bold 9");
    t.view = {EncodeDate(1900, 1, 1), EncodeDate(2030, 1, 1), EncodeDate(1910, 1, 1), EncodeDate(2020, 1, 1)};
    Event a;
    // Line breaks and tabs are the separators of the saved text, so they are placed inside the
    // fields on purpose. In the annotation the break is stored as U+2020 and the tab becomes a
    // space, so the annotation is not compared after loading; hint and source must come back
    // unchanged.
    a.annotation = QStringLiteral("5/1/1910\r\nSTART - early\tone");
    a.hint = QStringLiteral("<B>Case: </B>Alice\r\nline");
    a.position = EncodeDate(1925, 5, 1) + 0.5;
    a.source = QStringLiteral("1\tInterview\tpos\tlink\ticon");
    a.imageIndex = 2;
    a.color = 0x123456;
    t.events << a;
    const QString text = SaveTimeLineToString(t, fs);
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    EXPECT_EQ(lines[0], QStringLiteral("BackGround\tclWhite\t$00FFF0D2"));
    EXPECT_EQ(lines[2], QStringLiteral("Indicator\t$00AAD9FF\t-1"));
    // Eight settings lines come first, so the first event is at index 8.
    EXPECT_TRUE(lines[8].startsWith(QStringLiteral("Event\t5/1/1910") + QChar(0x2020) + QStringLiteral("START - early one\t")));
    EXPECT_TRUE(lines[8].endsWith(QStringLiteral("\t2\t") + QString::number(0x123456)));

    const Timeline back = LoadTimeLineFromString(text, fs);
    EXPECT_EQ(back.settings.background, 0xFFFFFF);
    EXPECT_TRUE(back.settings.rounded);
    EXPECT_EQ(back.settings.divisionFont, t.settings.divisionFont);
    EXPECT_EQ(back.view.min, t.view.min);
    EXPECT_EQ(back.view.from, t.view.from);
    ASSERT_EQ(back.events.size(), 1);
    EXPECT_DOUBLE_EQ(back.events[0].position, a.position) << "1925 stays 1925 with a two-digit-year locale";
    EXPECT_EQ(back.events[0].source, a.source);
    EXPECT_EQ(back.events[0].hint, a.hint);
    EXPECT_EQ(back.events[0].imageIndex, 2);
    EXPECT_EQ(back.events[0].color, 0x123456);

    // Loading tolerates bad lines: the unknown keyword is skipped, and an event with an unreadable
    // date and missing fields still keeps its annotation.
    const Timeline damaged = LoadTimeLineFromString(
        QStringLiteral("Unknown\tx\r\nEvent\tonly annotation\thint\tnot a date\r\nImage\t99999\t5\r\n"), fs);
    ASSERT_EQ(damaged.events.size(), 1);
    EXPECT_EQ(damaged.events[0].annotation, QStringLiteral("only annotation"));
    EXPECT_EQ(damaged.imageWidth, 24) << "an absurd image size is not taken";
}

}  // namespace

}  // namespace timeline_test
