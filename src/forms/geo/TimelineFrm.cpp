/*
 * Draws dated events on a horizontal time bar and runs the dialog around it. TTimeLineView holds
 * the timeline data, paints it and turns mouse input into signals; TTimeLineDlg answers these by
 * changing that data and asking for a repaint. Zooming ends in adjustScale(), which brings the
 * scale, the zoom-out button and the scroll bar back in line with the visible window. While an
 * event is selected its colour field holds a highlight, and the dialog's savedColors_, parallel to
 * the events by index, keeps its own colour. Code that adds, removes or reorders events has to
 * treat both lists alike. TTimeLineOptionsDlg edits the view's settings and fonts directly,
 * reading the settings file when it is created and writing it when it is destroyed.
 */
#include "forms/geo/TimelineFrm.h"

#include <QCheckBox>
#include <QClipboard>
#include <QColorDialog>
#include <QDir>
#include <QFileInfo>
#include <QFontDialog>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>

#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/KMiscOptions.h"
#include "core/UiServices.h"
#include "forms/core/KMiscForms.h"
#include "geo/PlaceMarks.h"
#include "platform/runtime/DateTime.h"
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/IniFiles.h"

using namespace TimelineFrm;

namespace {

const QString kTimelineSection = QStringLiteral("TIMELINE");
// Stands in an event's colour field only while it is selected, so it must not be copied into
// savedColors_ or into the report text.
constexpr TColor kSelectedColor = 0x984E00;

// Goes channel by channel rather than casting, since a TColor and Qt's packed colour need not
// order their bytes alike. The result is opaque.
QColor qColor(TColor c) {
    return QColor(KMisc::RedOf(c), KMisc::GreenOf(c), KMisc::BlueOf(c));
}

// Inverse of qColor(); an alpha value in c is dropped.
TColor windowsColor(const QColor& c) {
    return KMisc::RGBColor(c.red(), c.green(), c.blue());
}

// Reads or writes the settings; a settings file that cannot be used is told, and the timeline
// keeps what it shows.
template <typename F>
void withSettings(F&& f) {
    // Only kv::rt::Exception is caught here; another exception thrown by f passes on to the
    // caller. Values that f assigned before a failure stay assigned.
    try {
        kv::rt::TIniFile ini(KMisc::Inifilename);
        f(ini);
    } catch (const kv::rt::Exception& e) {
        KMisc::ErrorMessage(QString::fromLocal8Bit(e.what()));
    }
}

}  // namespace

TTimeLineView::TTimeLineView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TimeLine"));
    setMinimumSize(600, 300);
    // Without tracking, Qt sends move events only while a button is down, and mouseMoveEvent()
    // could not set the tooltip of the event under the pointer.
    setMouseTracking(true);
    divisionFont = QFont(QStringLiteral("Tahoma"), 8);
    annotationFont = QFont(QStringLiteral("Tahoma"), 8);
}

// Maps the visible window to the width less 10 pixels at each end. In a view 620 wide, a date
// halfway through the window gives 300 + 10 = 310. An empty window gives 0, which avoids a
// division by zero. Dates outside the window are not clipped and give positions beyond the
// margins.
int TTimeLineView::xOf(double date) const {
    const View& v = timeline.view;
    if (v.to <= v.from) return 0;
    return int(std::lround((date - v.from) / (v.to - v.from) * (width() - 20))) + 10;
}

// Inverse of xOf() up to rounding: in a view 620 wide, x = 310 gives the middle of the window. The
// divisor is at least 1, so a view of 20 pixels or less does not divide by zero.
double TTimeLineView::dateOf(int x) const {
    const View& v = timeline.view;
    return v.from + double(x - 10) / std::max(1, width() - 20) * (v.to - v.from);
}

// Searches from the last event back, because later events are painted over earlier ones and the
// topmost should win. The rectangles come from the latest paintEvent(), so the answer refers to
// the events as they were last painted.
int TTimeLineView::eventAt(const QPoint& p) const {
    for (int i = int(hitRects_.size()) - 1; i >= 0; --i)
        if (hitRects_[i].contains(p)) return i;
    return -1;
}

void TTimeLineView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const Settings& s = timeline.settings;
    QLinearGradient bg(0, 0, 0, height());
    bg.setColorAt(0, qColor(s.background));
    bg.setColorAt(1, qColor(s.backgroundTo));
    p.fillRect(rect(), bg);
    // The bar is 20 pixels high, so the upper limit leaves 5 pixels under it: in a view 300 high,
    // barY lies between 5 and 275. The inner max keeps the upper limit from falling below 5, since
    // std::clamp needs its bounds in order.
    const int barY = std::clamp(VerticalMargin(layoutMode, height()), 5, std::max(5, height() - 25));
    QLinearGradient barFill(0, barY, 0, barY + 20);
    barFill.setColorAt(0, qColor(s.bar));
    barFill.setColorAt(1, qColor(s.barTo));
    p.fillRect(QRect(0, barY, width(), 20), barFill);

    // Division labels along the bar.
    p.setFont(divisionFont);
    p.setPen(Qt::black);
    const View& v = timeline.view;
    if (v.to > v.from) {
        const QVector<double> ticks = DivisionTicks(v, scale);
        // Labels that would overlap are left out; every mark is drawn.
        const int labelEvery = std::max(1, int(ticks.size()) * 110 / std::max(1, width()) + 1);
        for (int i = 0; i < ticks.size(); ++i) {
            const int x = xOf(ticks[i]);
            p.drawLine(x, barY + 20, x, barY + 28);
            // With 20 ticks in 1000 pixels, labelEvery is 20 * 110 / 1000 + 1 = 3 in whole
            // numbers, so ticks 0, 3, 6 and so on get a label. With 5 ticks it is 1 and each tick
            // is labelled.
            if (i % labelEvery != 0) continue;
            QString label;
            try {
                label = kv::rt::FormatDateTime(scale.format, ticks[i]).trimmed();
            } catch (const kv::rt::Exception&) {
                // A scale whose format cannot show this date leaves the mark without a label.
                label.clear();
            }
            // The scale's format can hold line breaks, and drawText() expects a plain newline for
            // them.
            label.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            p.drawText(QRect(x - 60, barY + 28, 120, 32), Qt::AlignHCenter | Qt::AlignTop, label);
        }
    }

    // Events: a marker on the bar and the annotation above or below it.
    hitRects_.clear();
    p.setFont(annotationFont);
    const QFontMetrics fm(annotationFont);
    // No event is skipped in this loop: each adds one rectangle to hitRects_, so an index found by
    // eventAt() is also an index into the events.
    for (int i = 0; i < timeline.events.size(); ++i) {
        const Event& e = timeline.events[i];
        const int x = xOf(e.position);
        const bool sel = i == selected;
        const int size = sel ? 12 : 8;
        const QColor fill = qColor(e.color);
        QStringList lines = e.annotation.split(QStringLiteral("\r\n"));
        int w = 0;
        for (const QString& l : lines) w = std::max(w, fm.horizontalAdvance(l));
        // An index outside the image list, such as a negative one, means that the event is drawn
        // without an icon.
        const QImage* icon = e.imageIndex >= 0 && e.imageIndex < images.size() ? &images[e.imageIndex] : nullptr;
        const int iconW = icon ? icon->width() + 4 : 0;
        // The taller of text and icon sets the height, plus 8 pixels of padding. One line of 14
        // pixels gives 22; with an icon 24 pixels high it is 32.
        const int h = std::max(int(lines.size()) * fm.height(), icon ? icon->height() : 0) + 8;
        const int boxW = w + iconW + 12;
        // Spreads neighbours over three distances from the bar so that their boxes overlap less.
        // With h = 22, events 0, 1 and 2 sit 30, 58 and 86 pixels away, and event 3 starts again
        // at 30.
        const int level = 30 + (i % 3) * (h + 6);
        const int top = e.below ? barY + 20 + level : barY - level - h;
        // Annotations near an end stay whole inside the view; the line still points at the date.
        const QRect box(std::clamp(x - boxW / 2, 2, std::max(2, width() - boxW - 2)), top, boxW, h);
        p.setPen(Qt::black);
        // Uses x and not the middle of the box, which may have been pushed inwards: a box 100 wide
        // for x = 20 would start at -30 and is drawn from 2 instead.
        p.drawLine(x, e.below ? barY + 20 : barY, x, e.below ? box.top() : box.bottom());
        QPainterPath marker;
        // The triangle's base lies on the bar edge facing the annotation, and its tip reaches size
        // pixels into the bar.
        if (e.below) {
            marker.moveTo(x, barY + 20 - size);
            marker.lineTo(x - size / 2.0, barY + 20);
            marker.lineTo(x + size / 2.0, barY + 20);
        } else {
            marker.moveTo(x, barY + size);
            marker.lineTo(x - size / 2.0, barY);
            marker.lineTo(x + size / 2.0, barY);
        }
        marker.closeSubpath();
        p.fillPath(marker, fill);
        p.drawPath(marker);
        p.setBrush(fill);
        if (s.rounded)
            p.drawRoundedRect(box, 5, 5);
        else
            p.drawRect(box);
        // Resets the brush so that the next event's drawPath() draws only an outline over the
        // marker that fillPath() has filled.
        p.setBrush(Qt::NoBrush);
        if (icon) p.drawImage(box.left() + 4, box.top() + 4, *icon);
        p.setPen(sel ? Qt::white : Qt::black);
        p.drawText(box.adjusted(6 + iconW, 4, -4, -4), Qt::AlignLeft | Qt::AlignVCenter, e.annotation.split(QStringLiteral("\r\n")).join(u'\n'));
        // The union is one rectangle around box and marker, so the gap with the connecting line
        // between them also counts as a hit.
        hitRects_ << box.united(QRect(x - size, barY, 2 * size, 20));
    }
}

// Starts a possible drag and reports a hit at once, on the press and not on the release. The
// position is sent in screen coordinates because the dialog may open a popup menu there.
void TTimeLineView::mousePressEvent(QMouseEvent* event) {
    dragX_ = int(event->position().x());
    dragged_ = false;
    const int hit = eventAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && hit >= 0) emit eventClicked(hit, event->globalPosition().toPoint());
}

void TTimeLineView::mouseMoveEvent(QMouseEvent* event) {
    const int hit = eventAt(event->position().toPoint());
    if (hit >= 0) setToolTip(timeline.events[hit].hint);
    else setToolTip(QString());
    // dragX_ is -1 outside a press, so a move that no press in this view came before does not
    // scroll.
    if (!(event->buttons() & Qt::LeftButton) || dragX_ < 0) return;
    const int dx = int(event->position().x()) - dragX_;
    if (dx == 0) return;
    dragged_ = true;
    View& v = timeline.view;
    // Both dates are taken with the window as it was before this move. Dragging to the right gives
    // a negative shift, so earlier dates come into view.
    const double shift = (dateOf(dragX_) - dateOf(int(event->position().x())));
    const double width = v.to - v.from;
    // Only the start is clamped and the end follows from it, so scrolling never changes the zoom.
    // With a window of 10 to 20 over 1000 usable pixels, a drag of 100 pixels to the right gives 9
    // to 19, unless min stops it. The inner max keeps the bounds in order if the window is as wide
    // as the whole range or wider.
    v.from = std::clamp(v.from + shift, v.min, std::max(v.min, v.max - width));
    v.to = v.from + width;
    // The shift is counted from the previous move and not from the press, since the window has
    // already moved by the earlier steps.
    dragX_ = int(event->position().x());
    emit viewScrolled();
    update();
}

// A left press that moved sideways was a scroll and is not reported, so the dialog leaves the
// selection alone.
void TTimeLineView::mouseReleaseEvent(QMouseEvent* event) {
    dragX_ = -1;
    if (event->button() == Qt::LeftButton && !dragged_) emit released();
}

TTimeLineDlg::TTimeLineDlg(TimelineServices services, TimelineAnnotations annotations, QWidget* parent)
    : QDialog(parent), services_(std::move(services)), annotations_(annotations) {
    setObjectName(QStringLiteral("TimeLineDlg"));
    setWindowTitle(QStringLiteral("Timeline"));
    setSizeGripEnabled(true);
    resize(1000, 560);
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    auto tool = [this, bar](QToolButton*& b, const char* name, const char* caption) {
        b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(QString::fromLatin1(caption));
        b->setToolTip(QString::fromLatin1(caption));
        bar->addWidget(b);
    };
    tool(ZoomInBtn, "ZoomIn", "Zoom in");
    tool(ZoomOutBtn, "ZoomOut", "Zoom out");
    tool(Pos0, "Pos0", "Align bottom");
    tool(Pos1, "Pos1", "Align center");
    tool(Pos2, "Pos2", "Align top");
    tool(Synchronize, "Synchronize", "Synchronize timeline with main window");
    tool(SaveBtn, "SaveBtn", "Save to file");
    tool(CopyBtn, "CopyBtn", "Copy to clipboard");
    tool(ReportBtn, "ReportBtn", "Append chart to report");
    tool(EditBtn, "EditBtn", "Edit chart");
    tool(PrintBtn, "PrintBtn", "Print ");
    bar->addStretch();
    for (QToolButton* b : {Pos0, Pos1, Pos2, Synchronize}) b->setCheckable(true);
    // Auto-exclusive buttons with the same parent form one group, so checking one alignment
    // unchecks the others. Synchronize is left out and toggles on its own.
    for (QToolButton* b : {Pos0, Pos1, Pos2}) b->setAutoExclusive(true);
    layout->addLayout(bar);
    TimeLine = new TTimeLineView(this);
    layout->addWidget(TimeLine, 1);
    ScrollBar = new QScrollBar(Qt::Horizontal, this);
    ScrollBar->setObjectName(QStringLiteral("ScrollBar"));
    ScrollBar->setRange(0, 1000);
    layout->addWidget(ScrollBar);
    EventMenu = new QMenu(this);
    EventMenu->setObjectName(QStringLiteral("EventMenu"));
    EventMenu->addAction(QStringLiteral("Delete"), this, &TTimeLineDlg::DeleteEvent);
    QMenu* position = EventMenu->addMenu(QStringLiteral("Position"));
    position->setObjectName(QStringLiteral("PositionMenu"));
    AboveItem = position->addAction(QStringLiteral("Above"), this, [this] { SetEventBelow(false); });
    BelowItem = position->addAction(QStringLiteral("Below"), this, [this] { SetEventBelow(true); });
    AboveItem->setCheckable(true);
    BelowItem->setCheckable(true);
    EventMenu->addAction(QStringLiteral("Change color..."), this, [this] {
        if (TimeLine->selected < 0) return;
        // Starts from the kept colour, because the colour field of the selected event holds the
        // highlight.
        const QColor c = QColorDialog::getColor(qColor(savedColors_.value(TimeLine->selected)), this);
        if (c.isValid()) ChangeEventColor(windowsColor(c));
    });
    ShowLocationItem = EventMenu->addAction(QStringLiteral("Show location..."), this, &TTimeLineDlg::ShowLocationClick);
    connect(EventMenu, &QMenu::aboutToShow, this, &TTimeLineDlg::UpdateEventMenu);
    deselect_ = new QTimer(this);
    deselect_->setSingleShot(true);
    deselect_->setInterval(10);
    TimeLine->timeline.imageWidth = TimeLine->timeline.imageHeight = annotations_.iconSize;

    connect(ZoomInBtn, &QToolButton::clicked, this, &TTimeLineDlg::ZoomInClick);
    connect(ZoomOutBtn, &QToolButton::clicked, this, &TTimeLineDlg::ZoomOutClick);
    connect(Pos0, &QToolButton::clicked, this, [this] { PositionClick(0); });
    connect(Pos1, &QToolButton::clicked, this, [this] { PositionClick(1); });
    connect(Pos2, &QToolButton::clicked, this, [this] { PositionClick(2); });
    connect(Synchronize, &QToolButton::toggled, this, [this](bool on) {
        if (on) moveToSelected();
    });
    connect(SaveBtn, &QToolButton::clicked, this, &TTimeLineDlg::SaveToFileClick);
    connect(CopyBtn, &QToolButton::clicked, this, &TTimeLineDlg::CopyClick);
    connect(ReportBtn, &QToolButton::clicked, this, &TTimeLineDlg::AppendToReportClick);
    connect(EditBtn, &QToolButton::clicked, this, &TTimeLineDlg::EditChartClick);
    connect(ScrollBar, &QScrollBar::valueChanged, this, [this](int value) {
        ScrollTo(TimeLine->timeline.view, value);
        TimeLine->update();
    });
    connect(TimeLine, &TTimeLineView::viewScrolled, this, [this] {
        // Without the blocker, setValue() would come back through valueChanged and ScrollTo(),
        // replacing the dragged position with one worked out from the bar's whole-number value.
        const QSignalBlocker block(ScrollBar);
        ScrollBar->setValue(ScrollPosition(TimeLine->timeline.view));
    });
    // A press on an event that is not selected selects it; a press on the selected one opens the
    // menu, whose actions work on TimeLine->selected.
    connect(TimeLine, &TTimeLineView::eventClicked, this, [this](int index, const QPoint& at) {
        eventClicked_ = true;
        if (index == TimeLine->selected)
            EventMenu->popup(at);
        else
            SelectEvent(index);
    });
    connect(TimeLine, &TTimeLineView::released, this, [this] {
        eventClicked_ = false;
        deselect_->start();
    });
    connect(deselect_, &QTimer::timeout, this, [this] {
        if (!eventClicked_) SelectEvent(-1);
    });
    withSettings([this](kv::rt::TIniFile& ini) {
        // Checking the button emits toggled, which calls moveToSelected(); nothing is selected
        // yet, so that call returns without moving the main window.
        Synchronize->setChecked(ini.ReadBool(kTimelineSection, QStringLiteral("Synchronize"), true));
        // The clamp keeps a hand-edited or outdated value within the three layouts.
        TimeLine->layoutMode = std::clamp(ini.ReadInteger(kTimelineSection, QStringLiteral("Position"), 1), 0, 2);
    });
    // This must happen before events are added, because AddEvent() gives them the annotation
    // colour found in the settings. The object is destroyed at the end of the constructor, and its
    // destructor writes the values back, so defaults also reach the settings file.
    TTimeLineOptionsDlg options(*TimeLine, this);  // applies the kept colours and fonts
}

// The child widgets can still be read here, since Qt deletes them only after this body, in the
// base class destructors.
TTimeLineDlg::~TTimeLineDlg() {
    withSettings([this](kv::rt::TIniFile& ini) {
        ini.WriteBool(kTimelineSection, QStringLiteral("Synchronize"), Synchronize->isChecked());
        ini.WriteInteger(kTimelineSection, QStringLiteral("Position"), TimeLine->layoutMode);
        ini.UpdateFile();
    });
}

// The execDialog service, when set, runs the dialog in place of a modal exec().
int TTimeLineDlg::runDialog(QDialog* dialog) {
    return services_.execDialog ? services_.execDialog(dialog) : dialog->exec();
}

// Appends to the events and to savedColors_ together, which keeps their indexes equal. The colour
// is the default annotation colour at the time of the call.
void TTimeLineDlg::AddEvent(const QString& title, const QString& hint, double date, const QString& source,
                            const QString& iconReference) {
    Event e;
    e.annotation = Annotation(title, date, annotations_.includeDate, annotations_.dateFormat, services_.formatSettings);
    e.hint = hint;
    e.position = date;
    // sources_ keeps the order of the calls and is not touched by sorting or deleting, so its
    // indexes are not event indexes. Use Event::source for a given event.
    sources_ << source;
    e.source = source;
    e.color = TimeLine->timeline.settings.annotation;
    if (ShowsIcon(iconReference, annotations_.showIcons, annotations_.exceptDefault)) {
        auto it = iconCache_.constFind(iconReference);
        if (it == iconCache_.cend()) {
            const ChoosePlaceMarks::MarkPicture m =
                ChoosePlaceMarks::GetplaceMarkIcon(iconReference, services_.iconFolder, annotations_.iconSize);
            // The cache maps a reference to its place in the image list, so events with the same
            // icon share one image. A null picture is not cached: the event gets no icon from it,
            // and the next event with that reference tries again.
            if (!m.image.isNull()) {
                TimeLine->images << m.image;
                it = iconCache_.insert(iconReference, int(TimeLine->images.size()) - 1);
            }
        }
        if (it != iconCache_.cend()) e.imageIndex = *it;
    }
    TimeLine->timeline.events << e;
    savedColors_ << e.color;
    // Sides alternate by the count after the append: the first event makes it 1 and goes above,
    // the second makes it 2 and goes below.
    e.below = TimeLine->timeline.events.size() % 2 == 0;
    TimeLine->timeline.events.back().below = e.below;
    if (TimeLine->layoutMode != 1) ApplyLayout(TimeLine->timeline.events, TimeLine->layoutMode);
}

// The visible window starts as the whole range. ZoomOutClick() then also runs adjustScale(), which
// a new range needs for its scale and scroll bar.
void TTimeLineDlg::SetRange(const Range& range) {
    View& v = TimeLine->timeline.view;
    v = {range.min, range.max, range.min, range.max};
    ZoomOutClick();
}

// Has to follow each change of the window's width, as the scale, the zoom-out button and the
// scroll bar's page all depend on it. Scrolling keeps the width and does without it.
void TTimeLineDlg::adjustScale() {
    TimeLine->scale = AdjustScale(TimeLine->timeline.view, services_.formatSettings);
    const View& v = TimeLine->timeline.view;
    ZoomOutBtn->setEnabled(CanZoomOut(v));
    // Covers setMaximum() as well as setValue(), since lowering the maximum can change the value
    // and would scroll the view through valueChanged.
    const QSignalBlocker block(ScrollBar);
    ScrollBar->setPageStep(std::max(1, ScrollPage(v)));
    // Page and maximum add up to 1000: a page of 250 gives a maximum of 750, and the handle fills
    // a quarter of the bar. The maximum is set before the value, because Qt limits a value to the
    // current range.
    ScrollBar->setMaximum(std::max(0, 1000 - ScrollPage(v)));
    ScrollBar->setValue(ScrollPosition(v));
    TimeLine->update();
}

void TTimeLineDlg::ZoomInClick() {
    ZoomIn(TimeLine->timeline.view);
    adjustScale();
}

void TTimeLineDlg::ZoomOutClick() {
    ZoomOut(TimeLine->timeline.view);
    adjustScale();
}

// Puts each event's own colour back before the layout may reorder the events, then rebuilds
// savedColors_ in the new order. Without the first step a highlight would be kept as an event's
// colour. Checking the button does not emit clicked, so this method is not entered again.
void TTimeLineDlg::PositionClick(int mode) {
    TimeLine->layoutMode = std::clamp(mode, 0, 2);
    // Sorting moves events: their kept colours go with them.
    QVector<Event>& ev = TimeLine->timeline.events;
    for (int i = 0; i < ev.size(); ++i) ev[i].color = savedColors_.value(i, ev[i].color);
    // After sorting, the old index could mean a different event, so the selection is dropped.
    TimeLine->selected = -1;
    ApplyLayout(ev, TimeLine->layoutMode);
    savedColors_.clear();
    for (const Event& e : ev) savedColors_ << e.color;
    (mode == 0 ? Pos0 : mode == 2 ? Pos2 : Pos1)->setChecked(true);
    TimeLine->update();
}

// Gives the previously selected event its kept colour before highlighting the new one, so at most
// one event carries the highlight. An index out of range, such as -1, only clears the selection.
void TTimeLineDlg::SelectEvent(int index) {
    QVector<Event>& ev = TimeLine->timeline.events;
    const int old = TimeLine->selected;
    if (old >= 0 && old < ev.size()) ev[old].color = savedColors_.value(old, ev[old].color);
    TimeLine->selected = index >= 0 && index < ev.size() ? index : -1;
    if (TimeLine->selected >= 0) {
        ev[index].color = kSelectedColor;
        if (Synchronize->isChecked()) moveToSelected();
    }
    TimeLine->update();
}

void TTimeLineDlg::moveToSelected() {
    const int i = TimeLine->selected;
    if (i < 0 || i >= TimeLine->timeline.events.size() || !services_.goTo) return;
    // Exceptions are stopped here because this also runs from signal handlers, and Qt does not
    // support throwing through them.
    try {
        services_.goTo(TimeLine->timeline.events[i].source);
    } catch (const std::exception& e) {
        // Not reaching the passage leaves the timeline as it is.
        KMisc::ErrorMessage(QString::fromLocal8Bit(e.what()));
    }
}

// Runs just before the menu opens. Above and Below can be chosen only in layout 1, the same
// condition that SetEventBelow() checks.
void TTimeLineDlg::UpdateEventMenu() {
    const int i = TimeLine->selected;
    const bool any = i >= 0 && i < TimeLine->timeline.events.size();
    const bool center = TimeLine->layoutMode == 1;
    AboveItem->setEnabled(any && center);
    BelowItem->setEnabled(any && center);
    // setChecked() does not emit triggered, so showing the current side does not call
    // SetEventBelow().
    AboveItem->setChecked(any && !TimeLine->timeline.events[i].below);
    BelowItem->setChecked(any && TimeLine->timeline.events[i].below);
    // The source's fourth field is the link text; its first character the link's type.
    ShowLocationItem->setEnabled(any && TimeLine->timeline.events[i].source.section(u'\t', 3, 3).startsWith(u'2'));
}

void TTimeLineDlg::ShowLocationClick() {
    const int i = TimeLine->selected;
    if (i < 0 || i >= TimeLine->timeline.events.size() || !services_.showLink) return;
    // Fields count from 0: a source of "a", "b", "c" and "2x" joined by tabs gives "2x", which
    // passes the test below. A source with fewer than four fields gives an empty text and is
    // refused.
    const QString link = TimeLine->timeline.events[i].source.section(u'\t', 3, 3);
    if (!link.startsWith(u'2')) return;
    try {
        services_.showLink(link);
    } catch (const std::exception& e) {
        // A map that cannot be written or opened leaves the timeline as it is.
        KMisc::ErrorMessage(QString::fromLocal8Bit(e.what()));
    }
}

// Removes the same index from both lists; leaving one out would give the later events their
// neighbours' colours. The selection is cleared and does not move on to the event that takes this
// index.
void TTimeLineDlg::DeleteEvent() {
    const int i = TimeLine->selected;
    if (i < 0) return;
    TimeLine->timeline.events.removeAt(i);
    savedColors_.removeAt(i);
    TimeLine->selected = -1;
    TimeLine->update();
}

void TTimeLineDlg::SetEventBelow(bool below) {
    const int i = TimeLine->selected;
    if (i < 0 || TimeLine->layoutMode != 1) return;
    TimeLine->timeline.events[i].below = below;
    TimeLine->update();
}

// The parameter is typed QRgb but carries a TColor value, as the menu passes the result of
// windowsColor(). Both lists are written: the new colour replaces the highlight at once, and
// deselecting restores that same colour.
void TTimeLineDlg::ChangeEventColor(QRgb color) {
    const int i = TimeLine->selected;
    if (i < 0) return;
    savedColors_[i] = TColor(color);
    TimeLine->timeline.events[i].color = TColor(color);
    TimeLine->update();
}

// Works on a copy, so the highlight stays on screen while the text gets the events' own colours.
// The fonts are filled in here because the view keeps them as QFont objects outside the settings.
QString TTimeLineDlg::Serialised() const {
    Timeline t = TimeLine->timeline;
    for (int i = 0; i < t.events.size(); ++i) t.events[i].color = savedColors_.value(i, t.events[i].color);
    t.settings.divisionFont = TTimeLineOptionsDlg::FontToStr(TimeLine->divisionFont);
    t.settings.annotationFont = TTimeLineOptionsDlg::FontToStr(TimeLine->annotationFont);
    return SaveTimeLineToString(t, services_.formatSettings);
}

void TTimeLineDlg::SaveToFileClick() {
    int filter = 1;
    const QString name = services_.chooseSaveFile
                             ? services_.chooseSaveFile(QStringLiteral("PNG file (*.png)|*.png|JPEG Image File (*.jpg)|*.jpg|"
                                                                       "Bitmaps (*.bmp)|*.bmp|GIF Image (*.gif)|*.gif"),
                                                        filter)
                             : QString();
    if (name.isEmpty()) return;
    const char* formats[] = {"png", "jpg", "bmp", "gif"};
    // The filter index counts from 1 in the order of the filter text, which the formats array must
    // follow: 2 selects "jpg". The clamp keeps an unexpected index inside the array.
    const char* format = formats[std::clamp(filter, 1, 4) - 1];
    const QFileInfo fi(name);
    // The chosen format decides the extension, whatever was typed: "chart.txt" with filter 2
    // becomes "chart.jpg". Only the last suffix is replaced, so "a.b.png" keeps "a.b".
    const QString file = fi.dir().filePath(fi.completeBaseName() + u'.' + QLatin1String(format));
    if (!TimeLine->grab().save(file, format, 100)) Ui().errorBox(QStringLiteral("Cannot write ") + file);
}

void TTimeLineDlg::CopyClick() {
    if (QClipboard* c = QGuiApplication::clipboard()) c->setPixmap(TimeLine->grab());
}

void TTimeLineDlg::AppendToReportClick() {
    if (services_.appendTimeline) services_.appendTimeline(QStringLiteral("Timeline"), Serialised());
}

void TTimeLineDlg::EditChartClick() {
    TTimeLineOptionsDlg options(*TimeLine, this);
    runDialog(&options);
    // The dialog may have recoloured events through SetIndicatorColor(), so the kept colours are
    // taken over again. The selected event is skipped, as its field holds the highlight, which
    // would otherwise become its own colour.
    for (int i = 0; i < TimeLine->timeline.events.size() && i < savedColors_.size(); ++i)
        if (i != TimeLine->selected) savedColors_[i] = TimeLine->timeline.events[i].color;
}

// Lays out the events added before the dialog was shown and checks the matching button. It runs on
// each show event, and PositionClick() clears the selection each time.
void TTimeLineDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    PositionClick(TimeLine->layoutMode);
    adjustScale();
}

void TTimeLineDlg::closeEvent(QCloseEvent* event) {
    QDialog::closeEvent(event);
}

// Creating the dialog already changes the view: the kept settings are read into it and apply()
// repaints it, even if the dialog is never shown.
TTimeLineOptionsDlg::TTimeLineOptionsDlg(TTimeLineView& view, QWidget* parent) : QDialog(parent), view_(view) {
    setObjectName(QStringLiteral("TimeLineOptionsDlg"));
    setWindowTitle(QStringLiteral("Timeline Options"));
    auto* form = new QFormLayout(this);
    auto colorButton = [this](QPushButton*& b, const char* name) {
        b = new QPushButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setFixedWidth(60);
    };
    colorButton(BkColor, "BkColor");
    colorButton(BkColorTo, "BkColorTo");
    colorButton(TimeLineFrom, "TimeLineFrom");
    colorButton(TimeLineTo, "TimeLineTo");
    colorButton(IndicatorColor, "IndicatorColor");
    auto pair = [this](QPushButton* a, QPushButton* b) {
        auto* row = new QHBoxLayout;
        row->addWidget(a);
        row->addWidget(new QLabel(QStringLiteral("To:"), this));
        row->addWidget(b);
        row->addStretch();
        return row;
    };
    form->addRow(QStringLiteral("Background:"), pair(BkColor, BkColorTo));
    form->addRow(QStringLiteral("Timeline:"), pair(TimeLineFrom, TimeLineTo));
    form->addRow(QStringLiteral("Annotations:"), IndicatorColor);
    RoundCorners = new QCheckBox(QStringLiteral("Round corners"), this);
    RoundCorners->setObjectName(QStringLiteral("RoundCorners"));
    form->addRow(RoundCorners);
    TimeLineFont = new QPushButton(QStringLiteral("..."), this);
    TimeLineFont->setObjectName(QStringLiteral("TimeLineFont"));
    TimeLineFontSample = new QLabel(this);
    AnnotationFont = new QPushButton(QStringLiteral("..."), this);
    AnnotationFont->setObjectName(QStringLiteral("AnnotationFont"));
    AnnotationFontSample = new QLabel(this);
    auto fontRow = [this](QPushButton* b, QLabel* sample) {
        auto* row = new QHBoxLayout;
        row->addWidget(sample, 1);
        row->addWidget(b);
        return row;
    };
    form->addRow(QStringLiteral("Date labels:"), fontRow(TimeLineFont, TimeLineFontSample));
    form->addRow(QStringLiteral("Annotation:"), fontRow(AnnotationFont, AnnotationFontSample));
    auto* close = new QPushButton(QStringLiteral("OK"), this);
    form->addRow(close);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    // The view's values are the defaults of what the settings keep.
    Settings& s = view_.timeline.settings;
    withSettings([&](kv::rt::TIniFile& ini) {
        s.background = ini.ReadInteger(kTimelineSection, QStringLiteral("Background color"), s.background);
        s.backgroundTo = ini.ReadInteger(kTimelineSection, QStringLiteral("Background to"), s.backgroundTo);
        s.bar = ini.ReadInteger(kTimelineSection, QStringLiteral("Timeline color"), s.bar);
        s.barTo = ini.ReadInteger(kTimelineSection, QStringLiteral("Timeline to"), s.barTo);
        s.annotation = ini.ReadInteger(kTimelineSection, QStringLiteral("Annotation color"), s.annotation);
        s.rounded = ini.ReadBool(kTimelineSection, QStringLiteral("Annotation rounded"), s.rounded);
        KMisc::TFontSpec f;
        // A text that StringToFont() does not accept leaves the view's current font in place.
        if (KMisc::StringToFont(KMisc::IniReadUTF8(ini, kTimelineSection, QStringLiteral("Timeline font"), QString()), f))
            view_.divisionFont = QFont(f.name, f.size, f.bold ? QFont::Bold : QFont::Normal, f.italic);
        if (KMisc::StringToFont(KMisc::IniReadUTF8(ini, kTimelineSection, QStringLiteral("Annotation font"), QString()), f))
            view_.annotationFont = QFont(f.name, f.size, f.bold ? QFont::Bold : QFont::Normal, f.italic);
    });
    // Set before toggled is connected, so loading the value does not run the handler.
    RoundCorners->setChecked(s.rounded);
    // Returns false and leaves c alone when the colour dialog is cancelled. The buttons call this
    // member at the time of the click, so a replacement assigned after construction takes effect.
    chooseColor = [this](TColor& c) {
        const QColor chosen = QColorDialog::getColor(qColor(c), this);
        if (!chosen.isValid()) return false;
        c = windowsColor(chosen);
        return true;
    };
    // Ties a button to one colour field through a member pointer. The annotation colour takes the
    // way through SetIndicatorColor(), since events already on the bar have to follow it; the
    // others are read from the settings at the next paint.
    auto bindColor = [this](QPushButton* b, TColor Settings::*field) {
        connect(b, &QPushButton::clicked, this, [this, field] {
            TColor c = view_.timeline.settings.*field;
            if (!chooseColor(c)) return;
            if (field == &Settings::annotation)
                SetIndicatorColor(c);
            else
                view_.timeline.settings.*field = c;
            apply();
        });
    };
    bindColor(BkColor, &Settings::background);
    bindColor(BkColorTo, &Settings::backgroundTo);
    bindColor(TimeLineFrom, &Settings::bar);
    bindColor(TimeLineTo, &Settings::barTo);
    bindColor(IndicatorColor, &Settings::annotation);
    connect(RoundCorners, &QCheckBox::toggled, this, [this](bool on) {
        view_.timeline.settings.rounded = on;
        apply();
    });
    connect(TimeLineFont, &QPushButton::clicked, this, [this] {
        bool ok = false;
        const QFont f = QFontDialog::getFont(&ok, view_.divisionFont, this);
        // A cancelled font dialog leaves ok false, and the font stays as it was.
        if (ok) view_.divisionFont = f;
        apply();
    });
    connect(AnnotationFont, &QPushButton::clicked, this, [this] {
        bool ok = false;
        const QFont f = QFontDialog::getFont(&ok, view_.annotationFont, this);
        if (ok) view_.annotationFont = f;
        apply();
    });
    apply();
}

// Saves however the dialog was closed, as changes take effect at once and there is no cancel. It
// reads through view_, so the view must outlive this object.
TTimeLineOptionsDlg::~TTimeLineOptionsDlg() {
    const Settings& s = view_.timeline.settings;
    auto fontText = [](const QFont& f) {
        KMisc::TFontSpec t;
        t.name = f.family();
        // A font sized in pixels reports a point size of -1; 8 is written in its place.
        t.size = f.pointSize() > 0 ? f.pointSize() : 8;
        t.bold = f.bold();
        t.italic = f.italic();
        return KMisc::FontToString(t);
    };
    withSettings([&](kv::rt::TIniFile& ini) {
        ini.WriteInteger(kTimelineSection, QStringLiteral("Background color"), s.background);
        ini.WriteInteger(kTimelineSection, QStringLiteral("Background to"), s.backgroundTo);
        ini.WriteInteger(kTimelineSection, QStringLiteral("Timeline color"), s.bar);
        ini.WriteInteger(kTimelineSection, QStringLiteral("Timeline to"), s.barTo);
        ini.WriteInteger(kTimelineSection, QStringLiteral("Annotation color"), s.annotation);
        ini.WriteBool(kTimelineSection, QStringLiteral("Annotation rounded"), s.rounded);
        KMisc::IniWriteUTF8(ini, kTimelineSection, QStringLiteral("Timeline font"), fontText(view_.divisionFont));
        KMisc::IniWriteUTF8(ini, kTimelineSection, QStringLiteral("Annotation font"), fontText(view_.annotationFont));
        ini.UpdateFile();
    });
}

// Finds the events to recolour by comparing with the old default, so the setting must be changed
// after the loop. With default A and events coloured A and B, a new colour C gives C and B. An
// event set to A by hand is recoloured too.
void TTimeLineOptionsDlg::SetIndicatorColor(TColor color) {
    Settings& s = view_.timeline.settings;
    for (Event& e : view_.timeline.events)
        if (e.color == s.annotation) e.color = color;
    s.annotation = color;
}

// Bold Tahoma at 8 points gives " Tahoma Bold 8". The same text goes into the report through
// Serialised(), so a change here affects more than the sample labels.
QString TTimeLineOptionsDlg::FontToStr(const QFont& font) {
    QString s = u' ' + font.family();
    if (font.bold()) s += QStringLiteral(" Bold");
    if (font.italic()) s += QStringLiteral(" Italic");
    return s + u' ' + QString::number(font.pointSize() > 0 ? font.pointSize() : 8);
}

// Brings the buttons, the font samples and the view in line with the current settings. It writes
// nothing to the settings file; the destructor does that.
void TTimeLineOptionsDlg::apply() {
    const Settings& s = view_.timeline.settings;
    auto paint = [](QPushButton* b, TColor c) { b->setStyleSheet(QStringLiteral("background-color: %1").arg(qColor(c).name())); };
    paint(BkColor, s.background);
    paint(BkColorTo, s.backgroundTo);
    paint(TimeLineFrom, s.bar);
    paint(TimeLineTo, s.barTo);
    paint(IndicatorColor, s.annotation);
    TimeLineFontSample->setText(FontToStr(view_.divisionFont));
    AnnotationFontSample->setText(FontToStr(view_.annotationFont));
    view_.update();
}
