#pragma once

// The "Correspondence Analysis" window of a coding-by-variable crosstab: codes and groups as
// labelled points on two axes, the eigenvalues and coordinates, and from the map the removal of
// codes or groups, the chart of a code's row and the retrieval of its segments. The analysis is
// Pco's; this window draws it.

#include <QDialog>
#include <QImage>
#include <QStringList>

#include <functional>
#include <memory>

#include "multivariate/maps/Pco.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QSlider;
class QTabWidget;
class QTableWidget;
class TCodeFreqDlg;
class TMain;
class TPcoMap;

class TPcoDLG : public QDialog {
    Q_OBJECT
public:
    TPcoDLG(TMain& main, TCodeFreqDlg& owner);
    ~TPcoDLG() override;

    // Builds the table without the removed labels, analyses it, fills the statistics and maps.
    void ComputePCO();
    // fromSlider: the groups' contrast moved; labels are not spread again then.
    void Redraw2D(bool fromSlider = false);
    // Moves overlapping labels of the codes, then of the groups, apart.
    void AdjustLabels();
    // The labels under a point of the map, and the context menu built from them.
    void MapClickedAt(const QPoint& at, const QPoint& global);
    void RemoveLabel(const QString& label);
    void PlotCode(const QString& code);
    void RetrieveCode(const QString& code);
    QImage MapImage() const;

    const Pco::Analysis& analysis() const { return analysis_; }
    const QStringList& removedCodes() const { return removedCodes_; }
    const QStringList& removedGroups() const { return removedGroups_; }
    // Where each label stands on the map, in widget pixels (codes first, then groups).
    struct MapPoint {
        QString label;
        bool group = false;
        double x = 0, y = 0;
    };
    const QVector<MapPoint>& points() const { return points_; }
    QPoint pixelOf(const MapPoint& p) const;
    // The plotted range: left, bottom, right, top in map values.
    QRectF mapRange() const;

    // Tests answer the context menu themselves.
    std::function<void(QMenu*, const QPoint&)> popupMenu;

    QTabWidget* Notebook = nullptr;
    QWidget* Chart1 = nullptr;  // the 2D map
    QPushButton* Zoom2DBtn = nullptr;
    QPushButton* Resize2D = nullptr;
    QPushButton* isNoise = nullptr;
    QLabel* AxisLabel = nullptr;
    QComboBox* WhichAxis = nullptr;
    QCheckBox* Cat2D = nullptr;
    QCheckBox* Group2D = nullptr;
    QSlider* GroupMult = nullptr;
    QPushButton* CopyChart = nullptr;
    QPushButton* AppendChart2 = nullptr;
    QPushButton* SpeedButton2 = nullptr;  // save
    QPushButton* BitBtn3 = nullptr;       // print
    QTableWidget* MGrid = nullptr;
    QPushButton* SpeedButton3 = nullptr;  // save table
    QPushButton* PrintDendo = nullptr;
    QPushButton* ElGraphicButton1 = nullptr;
    QMenu* PopupMenu2 = nullptr;
    QMenu* PlotMenu = nullptr;
    QMenu* RetrievalMenu = nullptr;
    QMenu* RemoveMenu = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void fillStatistics();

    TPcoMap* map_ = nullptr;
    TMain& main_;
    TCodeFreqDlg& owner_;
    bool firstActivation_ = true;
    QStringList groupNames_;
    QStringList removedCodes_, removedGroups_;
    Pco::Analysis analysis_;
    QVector<MapPoint> points_;
    QString codesUnder_, groupsUnder_;
};
