#pragma once

// The document portrait: a strip beside the document view with one band per code and one bar
// per coding of the shown document, placed and sized as the coding lies in the text. Clicking a
// bar selects its passage; hovering names its code. Sorted five ways, flat or stacked, zoomed up
// to sixteen times, copied, saved as a picture and added to the report.

#include <QWidget>

#include "retrieval/coding/DocPortrait.h"

class QLabel;
class QMenu;
class QScrollArea;
class QToolButton;
class TMain;

class TDocPortraitDlg : public QWidget {
    Q_OBJECT
public:
    TDocPortraitDlg(TMain& main, QWidget* parent);

    QToolButton* SetupBtn = nullptr;
    QToolButton* ZoomInBtn = nullptr;
    QToolButton* ZoomOutBtn = nullptr;
    QMenu* PopupMenu = nullptr;
    QLabel* LabelColumn = nullptr;
    QLabel* Image = nullptr;  // the portrait, inside the scroll area
    QScrollArea* Scroll = nullptr;

    // Redraws the portrait; nothing while the main window's portrait panel is hidden.
    void DrawPortrait();
    // The main window recomputed its coding margin: the bars are rebuilt at the next drawing.
    void MarginRecomputed() { portrait_.RequestRebuild(); }
    int Zoom() const { return zoom_; }
    void ZoomInClick();
    void ZoomOutClick();
    const DocPortraitFrm::Portrait& portrait() const { return portrait_; }
    // The portrait's hint and click at a point of the picture control.
    QString HintAt(const QPoint& controlPoint) const;
    void ClickAt(const QPoint& controlPoint);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QPoint toPicture(const QPoint& controlPoint) const;
    void chooseSort(int order);

    TMain& main_;
    DocPortraitFrm::Portrait portrait_;
    int zoom_ = 1;
    bool flat_ = false;
    bool stacked_ = false;
    bool drawn_ = false;
};
