#pragma once

// "Timeline": the dated links of link retrieval as annotated events on a horizontal time bar.
// The user zooms and scrolls, lays the annotations out above, below or on both sides, recolours
// or deletes events, follows an event to its passage, saves or copies the picture and appends
// the timeline to the report pages. "Timeline Options" sets its colours and fonts. The range,
// scale, annotation texts and the report text come from the geo library's timeline logic.

#include <QColor>
#include <QDialog>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QVector>
#include <QWidget>

#include <functional>

#include "geo/Timeline.h"
#include "platform/runtime/FormatSettings.h"

class QAction;
class QCheckBox;
class QLabel;
class QMenu;
class QPushButton;
class QScrollBar;
class QTimer;
class QToolButton;

struct TimelineServices {
    // Moves the main window to the passage of an event's source (grid column 0 of its row).
    std::function<void(const QString& source)> goTo;
    std::function<void(const QString& title, const QString& text)> appendTimeline;
    // "Show location...": follows an event's link as a click on it in the document view does.
    std::function<void(const QString& link)> showLink;
    std::function<int(QDialog*)> execDialog;
    std::function<QString(const QString& filter, int& filterIndex)> chooseSaveFile;
    QString iconFolder;
    kv::rt::TFormatSettings formatSettings = kv::rt::SystemFormatSettings();
};

// The annotation settings of the "Timeline Annotations Settings" dialog.
struct TimelineAnnotations {
    bool includeDate = true;
    int dateFormat = TimelineFrm::WeekdayDate;
    bool showIcons = true;
    bool exceptDefault = false;
    int iconSize = 24;
};

// The drawing of the time bar and its events.
class TTimeLineView : public QWidget {
    Q_OBJECT
public:
    explicit TTimeLineView(QWidget* parent = nullptr);

    TimelineFrm::Timeline timeline;
    QVector<QImage> images;  // the image list, index = an event's image index
    TimelineFrm::Scale scale;
    int layoutMode = 1;
    int selected = -1;
    QFont divisionFont, annotationFont;

    // The event whose annotation or marker is at a point; -1 for none.
    int eventAt(const QPoint& p) const;
    int xOf(double date) const;
    double dateOf(int x) const;

signals:
    void eventClicked(int index, const QPoint& globalPos);
    void released();
    void viewScrolled();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    mutable QVector<QRect> hitRects_;
    int dragX_ = -1;
    bool dragged_ = false;
};

class TTimeLineDlg : public QDialog {
    Q_OBJECT
public:
    TTimeLineDlg(TimelineServices services, TimelineAnnotations annotations, QWidget* parent = nullptr);
    ~TTimeLineDlg() override;

    TTimeLineView* TimeLine = nullptr;
    QScrollBar* ScrollBar = nullptr;
    QToolButton* ZoomInBtn = nullptr;
    QToolButton* ZoomOutBtn = nullptr;
    QToolButton* Pos0 = nullptr;  // "Align bottom"
    QToolButton* Pos1 = nullptr;  // "Align center"
    QToolButton* Pos2 = nullptr;  // "Align top"
    QToolButton* Synchronize = nullptr;
    QToolButton* SaveBtn = nullptr;
    QToolButton* CopyBtn = nullptr;
    QToolButton* ReportBtn = nullptr;
    QToolButton* EditBtn = nullptr;
    QToolButton* PrintBtn = nullptr;
    QMenu* EventMenu = nullptr;
    QAction* AboveItem = nullptr;
    QAction* BelowItem = nullptr;
    QAction* ShowLocationItem = nullptr;

    // Adds an event; the icon reference draws its icon when the settings ask for icons.
    void AddEvent(const QString& title, const QString& hint, double date, const QString& source, const QString& iconReference);
    // The whole range; then one "Zoom out" as when the timeline is built.
    void SetRange(const TimelineFrm::Range& range);
    const QStringList& sources() const { return sources_; }

    void ZoomInClick();
    void ZoomOutClick();
    void PositionClick(int mode);
    void SelectEvent(int index);
    void DeleteEvent();
    void SetEventBelow(bool below);
    void ChangeEventColor(QRgb windowsColor);
    // "Show location..." of a geographic event.
    void ShowLocationClick();
    // The context menu's items as they are for the selected event.
    void UpdateEventMenu();
    void SaveToFileClick();
    void CopyClick();
    void AppendToReportClick();
    void EditChartClick();
    // The report page text of the timeline as shown.
    QString Serialised() const;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void adjustScale();
    void moveToSelected();
    int runDialog(QDialog* dialog);

    TimelineServices services_;
    TimelineAnnotations annotations_;
    QStringList sources_;
    QHash<QString, int> iconCache_;
    QTimer* deselect_ = nullptr;
    bool eventClicked_ = false;
    QVector<TimelineFrm::TColor> savedColors_;
};

// "Timeline Options": colours, round corners and fonts of a timeline, applied at once and kept in
// the program settings (section "TIMELINE").
class TTimeLineOptionsDlg : public QDialog {
    Q_OBJECT
public:
    explicit TTimeLineOptionsDlg(TTimeLineView& view, QWidget* parent = nullptr);
    ~TTimeLineOptionsDlg() override;

    QPushButton* BkColor = nullptr;
    QPushButton* BkColorTo = nullptr;
    QPushButton* TimeLineFrom = nullptr;
    QPushButton* TimeLineTo = nullptr;
    QPushButton* IndicatorColor = nullptr;
    QCheckBox* RoundCorners = nullptr;
    QPushButton* TimeLineFont = nullptr;
    QPushButton* AnnotationFont = nullptr;
    QLabel* TimeLineFontSample = nullptr;
    QLabel* AnnotationFontSample = nullptr;

    // The colour dialog; tests put their own in place of it.
    std::function<bool(TimelineFrm::TColor& color)> chooseColor;
    // Sets the default annotation colour; events that had the old default take the new one.
    void SetIndicatorColor(TimelineFrm::TColor color);

    // A font as its sample panel shows it: a blank, the name, " Bold", " Italic", a blank, the size.
    static QString FontToStr(const QFont& font);

private:
    void apply();
    TTimeLineView& view_;
};
