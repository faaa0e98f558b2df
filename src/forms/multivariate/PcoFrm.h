#pragma once

// The "Correspondence Analysis" window of a coding-by-variable crosstab: codes and groups as
// labelled points on two axes and, with three axes, in a 3D map turned by mouse or animation;
// the eigenvalues and coordinates; and from the 2D map the removal of codes or groups, the chart
// of a code's row and the retrieval of its segments. The analysis is Pco's; this window draws it.

#include <QDialog>
#include <QImage>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

#include "multivariate/maps/PCOopt.h"
#include "multivariate/maps/Pco.h"
#include "multivariate/maps/PcoMap3D.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QSlider;
class QTabWidget;
class QTableWidget;
class TCodeFreqDlg;
class TFrmAnimation;
class TMain;
class TPcoMap;
class TPco3DMap;
class TPcoChartOpt;
class QTimer;

class TPcoDLG : public QDialog {
    Q_OBJECT
public:
    TPcoDLG(TMain& main, TCodeFreqDlg& owner);
    ~TPcoDLG() override;

    // Builds the table without the removed labels, analyses it, fills the statistics and maps.
    void ComputePCO();
    // fromSlider: the groups' contrast moved; labels are not spread again then.
    void Redraw2D(bool fromSlider = false);
    // Only with three axes; fromSlider as for the 2D map.
    void Redraw3D(bool fromSlider = false);
    // Moves overlapping labels of the codes, then of the groups, apart.
    void AdjustLabels();
    void AdjustLabels3D();
    // Colour the labels by the coordinate the map does not show, or back to their font colour.
    void Gradient2DClick();
    void Gradient3DClick();
    // Opens the chart options on "Chart1" or "Chart2".
    void EditChart(const QString& chartName);
    // The active map page's picture; a null image on the statistics page.
    QImage ActiveMapImage() const;
    // The active map as SVG drawing; empty on the statistics page.
    QByteArray ActiveMapSvg() const;
    void CopyAsBitmap();
    void CopyAsMetafile();
    void CopyAsTextTable();
    // One step of the animated rotation; while recording, the 3D map goes to the video too.
    void AnimationTick();
    // "Start/Stop video recording": down starts a recording, up ends it and shows the frames in
    // the "Edit Video" dialog.
    void VideoBtnClick(bool down);
    bool recording() const { return video_ != nullptr; }
    TFrmAnimation* videoDialog() const { return video_.get(); }
    // F11: the bare view without tabs, toolbars and border, and back.
    void HideMenus();
    // The labels under a point of the map, and the context menu built from them.
    void MapClickedAt(const QPoint& at, const QPoint& global);
    void RemoveLabel(const QString& label);
    void PlotCode(const QString& code);
    void RetrieveCode(const QString& code);
    QImage MapImage() const;
    QImage Map3DImage() const;

    const Pco::Analysis& analysis() const { return analysis_; }
    const QStringList& removedCodes() const { return removedCodes_; }
    const QStringList& removedGroups() const { return removedGroups_; }
    // Where each label stands on the map, in widget pixels (codes first, then groups).
    struct MapPoint {
        QString label;
        bool group = false;
        double x = 0, y = 0;
        std::optional<KMisc::TColor> color;  // the gradient's colour of the label
    };
    const QVector<MapPoint>& points() const { return points_; }
    // The 3D map's points (chart values), codes and groups, with their gradient colours.
    struct Map3DPoint {
        Pco::Point3D at;
        bool group = false;
        std::optional<KMisc::TColor> color;
    };
    const QVector<Map3DPoint>& points3D() const { return points3D_; }
    const Pco::Map3D& map3D() const { return map3D_; }
    QPoint pixelOf3D(const Map3DPoint& p) const;
    Pco::View3D& view3D();
    // The look of each map, as the chart options set it.
    PCOopt::ChartLook look2D, look3D;
    bool showBaseLinesCodes = false, showBaseLinesGroups = false;
    int originWidth = 1;
    TPcoChartOpt* chartOptions() const { return chartOpt_; }
    // Tests answer the chart options dialog themselves; it returns the dialog's result.
    std::function<int(QDialog*)> execDialog;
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
    QPushButton* Gradient2D = nullptr;
    QPushButton* EditChartBtn = nullptr;
    QWidget* Map3DPage = nullptr;
    QWidget* Chart2 = nullptr;  // the 3D map
    QPushButton* Zoom3DBtn = nullptr;
    QPushButton* RotateBtn = nullptr;
    QPushButton* ViewWalls = nullptr;
    QPushButton* AnimateBtn = nullptr;
    QPushButton* BaseLine = nullptr;
    QPushButton* isNoise3D = nullptr;
    QPushButton* Gradient3D = nullptr;
    QPushButton* BitBtn5 = nullptr;  // zoom reset
    QCheckBox* Cat3D = nullptr;
    QCheckBox* Group3D = nullptr;
    QSlider* GroupMult3D = nullptr;
    QPushButton* CopyChart2 = nullptr;
    QPushButton* SpeedButton1 = nullptr;  // save
    QPushButton* EditChartBtn2 = nullptr;
    QPushButton* BitBtn2 = nullptr;  // print
    QPushButton* AppendChartBtn = nullptr;
    QPushButton* VideoBtn = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QTimer* Timer1 = nullptr;  // animation
    QTimer* Timer2 = nullptr;  // the recording caption's blinking
    QTimer* Timer3 = nullptr;  // deferred label adjustment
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
    void show3DTab(bool shown);
    void printImage(bool threeD);
    friend class TPco3DMap;

    TPcoMap* map_ = nullptr;
    TPco3DMap* map3_ = nullptr;
    TPcoChartOpt* chartOpt_ = nullptr;
    QVector<Map3DPoint> points3D_;
    Pco::Map3D map3D_;
    Pco::Animation3D animation_;
    int animationRotation_ = 0, animationElevation_ = 0;
    int pointSize3D_ = 4;
    bool menusHidden_ = false;
    std::unique_ptr<TFrmAnimation> video_;
    QString OldCaption;
    void stopRecording();
    int tabBarHeight_ = 0;
    QWidget* bar2D_ = nullptr;
    QWidget* bar3D_ = nullptr;
    TMain& main_;
    TCodeFreqDlg& owner_;
    bool firstActivation_ = true;
    QStringList groupNames_;
    QStringList removedCodes_, removedGroups_;
    Pco::Analysis analysis_;
    QVector<MapPoint> points_;
    QString codesUnder_, groupsUnder_;

private:
    // The steps of building the window, in the order they run.
    void build2DMapPage();
    void build3DMapPage();
    void buildStatisticsPage();
    void buildMenus();
    void createTimers();
    void connectSignals();
};
