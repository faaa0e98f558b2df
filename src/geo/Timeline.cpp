/*
 * Does the arithmetic and text work behind a timeline, on dates held as day counts whose fraction
 * is the time of day. Grid rows become date-ordered events and an initial range; zooming and
 * scrolling then move the visible part of a View inside its whole range. The width of that visible
 * part decides the Scale, and the Scale in turn decides where the division marks fall. Events get
 * their annotation text, icon choice and side of the bar separately. Saving and loading mirror
 * each other field by field, so a change to one needs the same change in the other. Nothing is
 * remembered between calls: all state is in the arguments and results.
 */
#include "geo/Timeline.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

#include "core/DataM.h"

namespace TimelineFrm {

namespace {

constexpr QChar kLineMark(0x2020);
// Stands in for a tab inside an event's source, because a real tab would split the field in two
// when the line is read back.
constexpr QChar kTabMark(0x0008);

// Halves go to the even neighbour in the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
int roundEven(double v) {
    return int(std::nearbyint(v));
}

// Line breaks become the mark, tabs and other control characters blanks.
QString oneLine(const QString& text) {
    QString s = text;
    // The pair has to go first; otherwise the loop below would turn CR and LF into two marks for
    // one break.
    s.replace(QStringLiteral("\r\n"), QString(kLineMark));
    QString out;
    out.reserve(s.size());
    for (QChar c : s) {
        if (c == u'\r' || c == u'\n')
            out += kLineMark;
        else if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            out += u' ';
        else
            out += c;
    }
    return out;
}

QString withBreaks(QString text) {
    return text.replace(kLineMark, QStringLiteral("\r\n"));
}

// Dates in the report text carry four-digit years, so that reading them back never moves a
// date into another century.
kv::rt::TFormatSettings fourDigitYears(const kv::rt::TFormatSettings& fs) {
    // Writer and reader both take their settings from here, so with equal input settings they
    // agree on the date layout.
    kv::rt::TFormatSettings f = fs;
    f.ShortDateFormat = DataM::FourDigitYearFormat(fs.ShortDateFormat);
    return f;
}

QString dateTimeText(double v, const kv::rt::TFormatSettings& fs) {
    return kv::rt::DateTimeToStr(v, fs);
}

bool readDateTime(const QString& text, double& v, const kv::rt::TFormatSettings& fs) {
    return kv::rt::TryStrToDateTime(text.trimmed(), v, fs);
}

}  // namespace

// Works in two passes: each date present in a row becomes an entry, then the sorted entries are
// given their titles. A row from 10 to 12 and a plain row at 11 give START, the plain label, END.
QVector<PlannedEvent> PlanEvents(const QVector<DatedRow>& rows, bool startAndEnd) {
    struct Entry {
        double date;
        int row;
        int kind;  // 0 plain start, 1 start with an end, 2 end
    };
    QVector<Entry> entries;
    for (int i = 0; i < rows.size(); ++i) {
        if (rows[i].start) entries.append({*rows[i].start, i, rows[i].end ? 1 : 0});
        if (rows[i].end) entries.append({*rows[i].end, i, 2});
    }
    // Stability matters for equal dates: they stay in row order, and a row whose start and end
    // coincide keeps its start first.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.date < b.date; });
    QVector<PlannedEvent> out;
    for (const Entry& e : entries) {
        const DatedRow& r = rows[e.row];
        // The end of a row without a start was entered too; the test of r.start further down drops
        // it here.
        if (e.kind == 1)
            out.append({QStringLiteral("START - ") + r.label, e.date, e.row});
        else if (e.kind == 2 && startAndEnd && r.start)
            out.append({QStringLiteral("END - ") + r.label, e.date, e.row});
        else if (e.kind == 0)
            out.append({r.label, e.date, e.row});
    }
    return out;
}

// Dates 100 and 120 first give 99 to 121; a tenth of that width of 22, cut to 2, widens it to 97
// to 123. In the whole-year case the extra day counts: an earliest date of 1 January 2020 starts
// the range on 1 January 2019.
Range InitialRange(kv::rt::TDateTime earliest, kv::rt::TDateTime latest) {
    double first = std::trunc(earliest) - 1;
    double last = std::trunc(latest) + 1;
    if (last - first > 100) {
        int y = 0, m = 0, d = 0;
        kv::rt::DecodeDate(first, y, m, d);
        first = kv::rt::EncodeDate(y, 1, 1);
        kv::rt::DecodeDate(last, y, m, d);
        last = kv::rt::EncodeDate(y + 1, 1, 1);
    } else if (last - first > 10) {
        const double pad = std::trunc((last - first) / 10);
        first -= pad;
        last += pad;
    }
    return {first, last};
}

// The visible start stays put, so zooming in closes on the left edge.
void ZoomInStep(View& v) {
    v.to = v.from + (v.to - v.from) * 0.95;
}

void ZoomOutStep(View& v) {
    // The factor is about 1 / 0.95, so a step out undoes a step in unless a limit is met.
    const double a = v.from + (v.to - v.from) * 1.052632;
    if (a > v.max) {
        // What overshoots the right limit is added on the left instead, no further than min. With
        // a range of 0 to 100 and a view of 40 to 98, the new end would be about 101.05, so the
        // view becomes about 38.95 to 100.
        v.to = v.max;
        v.from = std::max(v.min, v.from - (a - v.max));
    } else {
        v.to = a;
    }
}

// Ten steps leave about 60 % of the visible width, since 0.95 to the tenth power is 0.599.
void ZoomIn(View& v) {
    for (int i = 0; i < 10; ++i) ZoomInStep(v);
}

void ZoomOut(View& v) {
    for (int i = 0; i < 10; ++i) ZoomOutStep(v);
}

bool CanZoomOut(const View& v) {
    // Exact comparison of doubles works after zooming out because ZoomOutStep assigns the limits
    // themselves when it reaches them.
    return v.from != v.min || v.to != v.max;
}

// A view of 50 to 100 in a range of 0 to 200 has position 250 and page 250. An empty range gives
// position 0 here and a full page of 1000 in ScrollPage, and avoids a division by zero.
int ScrollPosition(const View& v) {
    if (v.max <= v.min) return 0;
    return roundEven((v.from - v.min) / (v.max - v.min) * 1000);
}

int ScrollPage(const View& v) {
    if (v.max <= v.min) return 1000;
    return roundEven((v.to - v.from) / (v.max - v.min) * 1000);
}

// Keeps the visible width, which is why it is taken before the start moves. The position is not
// limited here: the end stays within max as long as position is at most 1000 minus the page.
void ScrollTo(View& v, int position) {
    const double width = v.to - v.from;
    v.from = v.min + (v.max - v.min) * position / 1000.0;
    v.to = v.from + width;
}

Scale AdjustScale(const View& v, const kv::rt::TFormatSettings& fs) {
    Scale s;
    // Each unit is rounded on its own, and years come from the rounded days: 548 days count as 2
    // years, 547 as 1.
    const int days = roundEven(v.to - v.from);
    const int years = roundEven(days / 365.0);
    const int hours = roundEven((v.to - v.from) * 24);
    const QString monthYear = QStringLiteral(" mmm\r\nyyyy");
    const QString hourDate = QStringLiteral("  hh:mm\r\n") + fs.ShortDateFormat;
    auto set = [&s](DivisionType t, int d, int sub, const QString& f, const QString& sf) {
        s.type = t;
        s.divisions = d;
        s.subdivisions = sub;
        s.format = f;
        s.subFormat = sf;
    };
    // Tested from the widest range down, so each branch relies on the ones above having failed.
    // Integer division sets the steps: 30 years give a mark every 2 years, 45 days one every 4
    // days. The hour and minute branches are reached with days rounded to 0 or 1, except for the
    // one for 2 or 3 days.
    if (years > 1000)
        s.changed = false;
    else if (years >= 24)
        set(DivisionType::Year, years / 12, years / 12, QStringLiteral("yyyy"), QStringLiteral(" "));
    else if (years >= 8)
        set(DivisionType::Month, 12, 12, QStringLiteral("yyyy"), QString());
    else if (years >= 4)
        set(DivisionType::Month, 6, 6, monthYear, QString());
    else if (years >= 2)
        set(DivisionType::Month, 3, 3, monthYear, QString());
    else if (days >= 201)
        set(DivisionType::Month, 1, 1, monthYear, QString());
    else if (days >= 30)
        set(DivisionType::Day, days / 10, days / 10, fs.ShortDateFormat, QString());
    else if (days >= 13)
        set(DivisionType::Day, 2, 2, fs.ShortDateFormat, QString());
    else if (days >= 4)
        set(DivisionType::Day, 1, 1, fs.ShortDateFormat, QString());
    else if (days >= 2)
        set(DivisionType::Hour, 24, 6, hourDate, QStringLiteral("hh:mm"));
    else if (hours > 5)
        set(DivisionType::Hour, 24, hours > 11 ? 2 : 1, hourDate, QStringLiteral("hh:mm"));
    else
        set(DivisionType::Minute, 15, 15, QStringLiteral("  hh:mm"), QString());
    return s;
}

QVector<double> DivisionTicks(const View& v, const Scale& s, int maxTicks) {
    QVector<double> out;
    // Written as a negated comparison so that NaN limits are refused along with empty and reversed
    // ranges.
    if (!(v.to > v.from) || !std::isfinite(v.from) || !std::isfinite(v.to)) return out;
    const int step = std::max(1, s.divisions);
    int y = 0, m = 0, d = 0;
    kv::rt::DecodeDate(v.from, y, m, d);
    // Carries months past December into the following years: month 14 of 2020 is February 2021. A
    // date that cannot be encoded becomes infinity, which ends the loop below.
    auto monthStart = [](int year, int month) {
        year += (month - 1) / 12;
        month = (month - 1) % 12 + 1;
        kv::rt::TDateTime t = 0;
        return kv::rt::TryEncodeDate(year, month, 1, t) ? t : std::numeric_limits<double>::infinity();
    };
    double t = 0;
    for (int k = 0; out.size() < maxTicks; ++k) {
        switch (s.type) {
            case DivisionType::Year:
                t = monthStart(y + k * step, 1);
                break;
            case DivisionType::Month:
                // Counted from the month of the visible start, not from January: a start in
                // mid-May with a step of 3 gives August, November, February.
                t = monthStart(y, m + k * step);
                break;
            case DivisionType::Day:
                t = std::floor(v.from) + double(k) * step;
                break;
            // Hours and minutes on multiples of the step, counted from midnight.
            case DivisionType::Hour:
                // Rounding down puts the first candidate at or before the visible start. With a
                // step of 6 and a start of 10.4, it is 10.25 (06:00), which is skipped, and the
                // next is 10.5 (noon).
                t = (std::floor(v.from * 24 / step) + k) * step / 24.0;
                break;
            case DivisionType::Minute:
                t = (std::floor(v.from * 1440 / step) + k) * step / 1440.0;
                break;
        }
        if (!std::isfinite(t) || t > v.to) break;
        // Candidates before the visible start are passed over without counting towards maxTicks.
        if (t >= v.from) out << t;
    }
    return out;
}

QString AnnotationDate(kv::rt::TDateTime date, int format, const kv::rt::TFormatSettings& fs) {
    const bool hasTime = std::fabs(date - std::trunc(date)) > 1e-9;
    // Odd formats carry the time and the even number before each is the same format without it, so
    // a date at midnight falls back to that one. The numbering of DateFormat has to keep this
    // pairing.
    if (!hasTime && format % 2 == 1) --format;
    QString weekday = fs.LongDateFormat;
    if (!weekday.contains(QLatin1String("ddd"))) weekday = QStringLiteral("dddd, ") + weekday;
    QString pattern;
    switch (format) {
        case ShortDate: pattern = fs.ShortDateFormat; break;
        case ShortDateTime: pattern = fs.ShortDateFormat + u' ' + fs.LongTimeFormat; break;
        case LongDate: pattern = fs.LongDateFormat; break;
        case LongDateTime: pattern = fs.LongDateFormat + u' ' + fs.LongTimeFormat; break;
        case WeekdayDateTime: pattern = weekday + u' ' + fs.LongTimeFormat; break;
        // WeekdayDate ends up here, together with numbers outside the enumeration.
        default: pattern = weekday; break;
    }
    QString s = kv::rt::FormatDateTime(pattern, date, fs);
    if (format % 2 == 1) {
        // The added blank lets one search find zero seconds both at the end and before an AM/PM
        // mark: "14:30:00" becomes "14:30" and "2:30:00 PM" becomes "2:30 PM". The blank is taken
        // off again whether or not anything was found.
        s += u' ';
        const qsizetype at = s.indexOf(QStringLiteral(":00 "));
        if (at >= 0) s.remove(at, 3);
        s.chop(1);
    }
    return s;
}

QString Annotation(const QString& title, kv::rt::TDateTime date, bool includeDate, int format,
                   const kv::rt::TFormatSettings& fs) {
    QString s = includeDate ? AnnotationDate(date, format, fs) + QStringLiteral("\r\n") + title : title;
    // With a date the text is never empty, so the substitute appears just for an empty title
    // without one.
    return s.isEmpty() ? QStringLiteral("Empty event") : s;
}

int IconNumberOf(const QString& reference) {
    bool ok = false;
    // "G012" gives 12 and "G501 x.png" gives 501; a fourth digit would be ignored.
    const int n = reference.mid(1, 3).toInt(&ok);
    return ok && n >= 0 ? n : -1;
}

bool ShowsIcon(const QString& reference, bool showIcons, bool exceptDefault) {
    if (!showIcons) return false;
    const int n = IconNumberOf(reference);
    // Number 0 is the default icon; -1, a reference without a number, fails both tests.
    return n > 0 || (n == 0 && !exceptDefault);
}

void SortIndicators(QVector<Event>& events) {
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
        return std::tie(a.position, a.annotation, a.hint) < std::tie(b.position, b.annotation, b.hint);
    });
}

void ApplyLayout(QVector<Event>& events, int mode) {
    // Alternation goes by index, so the events must be in date order first. This reorders the
    // caller's list, and indexes taken before the call no longer fit; modes 0 and 2 leave the
    // order alone.
    if (mode == 1) SortIndicators(events);
    for (int i = 0; i < events.size(); ++i) events[i].below = mode == 2 || (mode == 1 && i % 2 == 1);
}

// For a height of 200 the margins are 140, 5 and 90 for modes 0, 2 and 1.
int VerticalMargin(int mode, int height) {
    if (mode == 0) return height - 60;
    if (mode == 2) return 5;
    return (height - 20) / 2;
}

// The order of fields is the format, as the reader picks them by index. The below flag of an event
// is not written, so ApplyLayout has to set it again after loading.
QString SaveTimeLineToString(const Timeline& t, const kv::rt::TFormatSettings& fs0) {
    const kv::rt::TFormatSettings fs = fourDigitYears(fs0);
    QStringList lines;
    auto line = [&lines](const QStringList& fields) { lines << fields.join(u'\t'); };
    const Settings& s = t.settings;
    line({QStringLiteral("BackGround"), KMisc::ColorToString(s.background), KMisc::ColorToString(s.backgroundTo)});
    line({QStringLiteral("LineBar"), KMisc::ColorToString(s.bar), KMisc::ColorToString(s.barTo)});
    line({QStringLiteral("Indicator"), KMisc::ColorToString(s.annotation), s.rounded ? QStringLiteral("-1") : QStringLiteral("0")});
    line({QStringLiteral("Timeline Font"), oneLine(s.divisionFont)});
    line({QStringLiteral("Event font"), oneLine(s.annotationFont)});
    line({QStringLiteral("Image"), QString::number(t.imageWidth), QString::number(t.imageHeight)});
    line({QStringLiteral("Max Range"), dateTimeText(t.view.min, fs), dateTimeText(t.view.max, fs)});
    line({QStringLiteral("Range"), dateTimeText(t.view.from, fs), dateTimeText(t.view.to, fs)});
    for (const Event& e : t.events) {
        QString source = e.source;
        source.replace(u'\t', kTabMark);
        line({QStringLiteral("Event"), oneLine(e.annotation), oneLine(e.hint), dateTimeText(e.position, fs), source,
              QString::number(e.imageIndex), QString::number(e.color)});
    }
    return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

Timeline LoadTimeLineFromString(const QString& text, const kv::rt::TFormatSettings& fs0) {
    const kv::rt::TFormatSettings fs = fourDigitYears(fs0);
    Timeline t;
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    for (const QString& l : lines) {
        // Missing fields read as empty through value(), so a short line is harmless, as is the
        // empty piece after the last CR LF.
        const QStringList f = l.split(u'\t');
        const QString key = f.value(0);
        auto color = [&f](int i, TColor& c) {
            // Parsed into a copy, so an unreadable colour leaves the default in place.
            TColor v = c;
            if (KMisc::StringToColor(f.value(i), v)) c = v;
        };
        if (key == QLatin1String("BackGround")) {
            color(1, t.settings.background);
            color(2, t.settings.backgroundTo);
        } else if (key == QLatin1String("LineBar")) {
            color(1, t.settings.bar);
            color(2, t.settings.barTo);
        } else if (key == QLatin1String("Indicator")) {
            color(1, t.settings.annotation);
            const QString r = f.value(2).trimmed();
            t.settings.rounded = r == QLatin1String("-1") || r.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
        } else if (key == QLatin1String("Timeline Font")) {
            t.settings.divisionFont = f.value(1);
        } else if (key == QLatin1String("Event font")) {
            t.settings.annotationFont = f.value(1);
        } else if (key == QLatin1String("Image")) {
            bool ok1 = false, ok2 = false;
            const int w = f.value(1).toInt(&ok1), h = f.value(2).toInt(&ok2);
            // Both sizes must be within 1 to 256, otherwise the default pair stays.
            if (ok1 && ok2 && w > 0 && h > 0 && w <= 256 && h <= 256) {
                t.imageWidth = w;
                t.imageHeight = h;
            }
        } else if (key == QLatin1String("Max Range")) {
            double a = 0, b = 0;
            // Limits are taken in pairs; one unreadable date leaves both as they were.
            if (readDateTime(f.value(1), a, fs) && readDateTime(f.value(2), b, fs)) {
                t.view.min = a;
                t.view.max = b;
            }
        } else if (key == QLatin1String("Range")) {
            double a = 0, b = 0;
            if (readDateTime(f.value(1), a, fs) && readDateTime(f.value(2), b, fs)) {
                t.view.from = a;
                t.view.to = b;
            }
        } else if (key == QLatin1String("Event")) {
            Event e;
            e.annotation = withBreaks(f.value(1));
            e.hint = withBreaks(f.value(2));
            double pos = 0;
            // Without a readable date the event is still added, with position 0 and defaults for
            // the source, image and colour.
            if (readDateTime(f.value(3), pos, fs)) {
                e.position = pos;
                e.source = f.value(4);
                e.source.replace(kTabMark, u'\t');
                bool ok = false;
                const int image = f.value(5).toInt(&ok);
                e.imageIndex = ok ? image : -1;
                // A line that ends before the colour field keeps the default annotation colour.
                if (f.size() > 6) {
                    const qint64 c = f.value(6).toLongLong(&ok);
                    if (ok) e.color = TColor(c);
                }
            }
            t.events << e;
        }
    }
    return t;
}

}  // namespace TimelineFrm
