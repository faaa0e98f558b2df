#pragma once

// The co-occurrence window: codes clustered by how often they are applied together, or cases by
// how alike their coding profiles are. The Options page chooses the documents, the codes, the
// kind of analysis and its options; leaving it counts, computes the similarities and clusters
// once (Cooccurrence::OutputSimilarityMatrix), and the result pages read what that left until
// an option changes. Options survive as program settings, as the "ACC" log entry that a re-run
// reads back, and as saved queries of type "O".

#include <QDialog>
#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "multivariate/clusterviews/Proximity.h"
#include "multivariate/cooccurrence/Cooccurrence.h"
#include "multivariate/maps/PcoMap3D.h"
#include "multivariate/numeric/MDS.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QProgressBar;
class QRadioButton;
class QScrollArea;
class QSlider;
class QSpinBox;
class QTabWidget;
class QTableWidget;
class QTimer;
class QToolButton;
class TCircularDendrogram;
class TClusterPaletteDlg;
class TSilhouetteDlg;
class THDProximityDlg;
class TKnob;
class TMapChartView;
class TOpChartDlg;
class TDiagramDlg;
class TFrmAnimation;
class TMain;
class TSelectMatrixDlg;

class TDendrogram : public QDialog {
    Q_OBJECT
public:
    enum Page { OptionsPage = 0, DendrogramPage, Map2DPage, Map3DPage, LinkPage, ProximityPage, TablePage };
    enum TableTab { CoTab = 0, SimilarityTab, AgglomerationTab, CustomTab };

    // FormCreate: the controls, the saved settings.
    explicit TDendrogram(TMain& main);
    // FormDestroy: the settings are written back.
    ~TDendrogram() override;

    QTabWidget* OvcNotebook1 = nullptr;
    // Options.
    QListWidget* MemoList = nullptr;
    QListWidget* CodeList1 = nullptr;
    // The code-selection tree over the codes, with the frequency selection over "Search in:".
    QToolButton* SpeedButton4 = nullptr;
    // The codes ticked by their frequency or case occurrence in the ticked documents.
    QToolButton* ShowFreq2btn = nullptr;
    QRadioButton* ClusterWord = nullptr;
    QRadioButton* ClusterRecords = nullptr;
    QComboBox* OccIndicator = nullptr;
    QLabel* WindowLabel = nullptr;
    QSpinBox* WindowWord = nullptr;
    QComboBox* Coefficient = nullptr;
    QLabel* DataLabel = nullptr;
    QComboBox* DList = nullptr;
    QCheckBox* Animation = nullptr;
    QSpinBox* ToleranceValue = nullptr;
    QLineEdit* ToleranceV = nullptr;
    QSpinBox* MaxIterations = nullptr;
    QRadioButton* Classic = nullptr;
    QRadioButton* RandomLocation = nullptr;
    QSpinBox* RandomSeed = nullptr;
    QComboBox* SeedHistory = nullptr;
    QToolButton* SaveQueryBtn = nullptr;
    QToolButton* LoadQueryBtn = nullptr;
    // Dendrogram.
    QComboBox* Leaves = nullptr;
    QSpinBox* FontSize = nullptr;
    QSpinBox* NbCluster3 = nullptr;
    QToolButton* DendroBar = nullptr;
    QToolButton* SearchBtn2 = nullptr;
    QToolButton* PrintDendo = nullptr;
    QToolButton* SpeedButton3 = nullptr;
    QToolButton* CopyDendro = nullptr;
    QToolButton* SaveToReport1 = nullptr;
    QToolButton* PaletteBtn = nullptr;  // "Choose a color palette"
    QToolButton* GZoomIn = nullptr;     // the tree's font one point larger
    QToolButton* GZoomOut = nullptr;    // and smaller
    QScrollArea* TreeScroll = nullptr;
    QLabel* Wtree = nullptr;
    // The tree drawn down the page or around a circle, the circle's options and the silhouette.
    QToolButton* VerticalDendrogram = nullptr;
    QToolButton* CircularBtn = nullptr;
    QToolButton* CircularOptions = nullptr;
    QLabel* CircularImage = nullptr;
    QToolButton* ElGraphicButton1 = nullptr;  // "Display cluster silhouette"
    // Tables & Statistics.
    QTabWidget* Notebook3 = nullptr;
    QTableWidget* CoGrid = nullptr;
    QTableWidget* SGrid = nullptr;
    QTableWidget* NCGrid = nullptr;
    QTableWidget* CGrid = nullptr;
    QComboBox* StatList = nullptr;
    QLabel* DisplayLabel = nullptr;
    QToolButton* ChooseBtn = nullptr;
    QToolButton* BubbleBtn = nullptr;
    QToolButton* ChartBtn = nullptr;
    QCheckBox* FullMatrix = nullptr;
    QCheckBox* isHeatmap = nullptr;
    QSlider* HeatmapLevel = nullptr;
    QToolButton* SearchBtn = nullptr;
    QToolButton* SaveNetworkBtn = nullptr;
    QToolButton* SaveStatBtn = nullptr;
    QToolButton* BitBtn5 = nullptr;
    QToolButton* SaveToReport4 = nullptr;
    QToolButton* AllStatisticsBtn = nullptr;
    QToolButton* CopyBtn = nullptr;
    QLabel* StatusPanel = nullptr;
    QProgressBar* Gauge2 = nullptr;
    // 2D Map.
    QWidget* Panel2D = nullptr;
    TMapChartView* Chart1 = nullptr;
    TKnob* Wheel1 = nullptr;
    QSpinBox* NbCluster1 = nullptr;
    QToolButton* isBubble2D = nullptr;
    QToolButton* LinkBtn = nullptr;     // "Show links"
    QWidget* LinkPanel2 = nullptr;
    QSlider* LinkMin = nullptr;         // "Link Strength:"
    QCheckBox* IsThinLines = nullptr;
    QToolButton* Zoom2DBtn = nullptr;
    QToolButton* ZoomOut2 = nullptr;    // "Zoom Reset"
    QToolButton* Shuffle2 = nullptr;    // "New random location"
    QToolButton* SpeedButton2 = nullptr;  // "Edit chart"
    QToolButton* CopyChart2 = nullptr;
    QToolButton* SaveChart2 = nullptr;
    QToolButton* BitBtn3 = nullptr;     // "Print "
    QToolButton* SaveToReport2 = nullptr;
    // 3D Map.
    QWidget* Panel3D = nullptr;
    TMapChartView* Chart2 = nullptr;
    TKnob* Wheel2 = nullptr;
    QSpinBox* NbCluster2 = nullptr;
    QToolButton* isBubble3D = nullptr;
    QToolButton* Link3Btn = nullptr;
    QWidget* LinkPanel3 = nullptr;
    QSlider* Link3Min = nullptr;
    QCheckBox* isThinLines3 = nullptr;
    QToolButton* RotateBtn = nullptr;
    QToolButton* AnimateBtn = nullptr;  // "Animated rotation"
    QToolButton* VideoBtn = nullptr;    // "Start/Stop video recording"
    QToolButton* NetworkBtn = nullptr;  // the network program: Gephi, UCINet, Payek, NetDraw, NetMiner
    QTimer* Timer2 = nullptr;           // the recording caption's blinking, every 400 ms
    QToolButton* ViewWalls = nullptr;   // "Show walls"
    QToolButton* BaseLine = nullptr;    // "Show base lines"
    QToolButton* FlipAxes = nullptr;    // "Flip axes" (hidden)
    QToolButton* Zoom3DBtn = nullptr;
    QToolButton* ZoomOut3 = nullptr;
    QToolButton* Shuffle3 = nullptr;
    QToolButton* SpeedButton1 = nullptr;
    QToolButton* CopyChart = nullptr;
    QToolButton* SaveChart3 = nullptr;
    QToolButton* BitBtn2 = nullptr;
    QToolButton* SaveToReport3 = nullptr;
    // "Keep cluster structure" on the plane map and on the box map; both show one option.
    QToolButton* Boost1 = nullptr;
    QToolButton* Boost2 = nullptr;
    QTimer* Timer1 = nullptr;           // the animation, every 100 ms
    // Proximity.
    QWidget* ProximityPanel = nullptr;
    THDProximityDlg* HDProximity = nullptr;
    TOpChartDlg* OpChart = nullptr;

    // The opening from the main window's two menu items: caption and kind of analysis.
    void OpenAs(const QString& menuCaption, bool codes);
    // Re-runs a logged "ACC" entry (LogFrm::LogOptionList holds its lines) and shows the window.
    int LoadLogOptions();

    Cooccurrence::Options options() const;
    void setOptions(const Cooccurrence::Options& o);
    QString CCInfo() const;
    void SetOptions();
    void SetGauge2(int percent);
    void ShowInfo(const QString& text);

    void FormActivate();
    void OvcNotebook1Change(int page);
    void ResetAll();
    void OccIndicatorChange();
    void CoefficientChange();
    void DListChange();
    void ClusterRecordsClick();
    void ToleranceValueChange();
    void MatrixTypeChange();
    void Notebook3Change(int tab);
    void Allstatistics1Click();
    void Copytoclipboard1Click();
    void SaveQueryBtnClick();
    void LoadQueryBtnClick();
    void SpeedButton4Click();
    void ShowFreq2btnClick();
    // "View hits for selected cells": from the table (SearchBtn) or the highlighted cluster.
    void SearchBtn2Click(QObject* sender);
    void CoGridSelectionChanged();
    // Heat map of the co-occurrence and similarity tables.
    void FindMax1();
    void FindMax2();
    void isHeatmapClick();
    void RefreshHeatmap();
    void HeatmapLevelChange();
    void SaveStatBtnClick();
    void BitBtn5Click();
    void SaveToReport4Click();
    // "Save network data file": the pairs of the table shown, for an outside network program.
    void SaveNetworkBtnClick();
    // The custom matrix: "Select" chooses its rows and columns, the statistic fills it.
    void ChooseBtnClick();
    void FillTheMatrix();
    // The chosen rows and columns (what the selection dialog's OK gives).
    void setCustomItems(const QStringList& rows, const QStringList& columns);
    // "Bubble plot": the entire custom matrix (kind 0) or its selected cells (kind 1) as a bubble
    // chart; with several cells selected the button asks which.
    void BubbleBtnClick();
    void ShowBubbleChart(int kind);
    // "Chart selected cells...": one bar series per selected row of the custom matrix.
    void ChartBtnClick();
    // The custom matrix's pop-up menu: chart, bubble plot and copy of the entire grid or the
    // selected cells.
    QMenu* CustomPopup() const { return customPopup_; }
    // The custom matrix as tab-separated lines: the entire grid with its headers, or the
    // selected cells.
    QString CustomMatrixText(bool selectedOnly) const;
    // The network file's name and filter entry (1 UCINET, 2 Pajek, 3 NetDraw, 4 NetMiner); an
    // empty name on Cancel. Tests put their own in place of the file dialog.
    std::function<std::pair<QString, int>()> chooseNetworkFile;
    // The dendrogram page.
    void DisplayTree();
    void PaintDendrogram(bool fromSpinEdit = false);
    void WtreeMouseDown(int y);
    void DendroBarClick();
    void LeavesChange();
    void FontSizeChange();
    void PrintDendoClick();
    void SpeedButton3Click();
    void CopyDendroClick();
    void SaveDendroToReportClick();
    // "Choose a color palette": the cluster palette, pushed at once to the tree.
    void PaletteBtnClick();
    // The vertical or circular choice.
    void WtreeClick();
    bool circular() const { return circular_; }
    // The circle's options window, made on first use.
    TCircularDendrogram* circularDendrogram();
    void CircularOptionsClick();
    void CircularImageMouseDown(int x, int y);
    // "Display cluster silhouette": the silhouette window, shown modally and freed after.
    void ElGraphicButton1Click();
    // The silhouette window while it is open.
    TSilhouetteDlg* silhouetteDlg() const { return silhouette_; }
    // The items of the last analysis in matrix order (codes, or the cases' names).
    QStringList ClusteredItemsList() const;
    // The Link Analysis page: made the first time the page is opened, then kept.
    TDiagramDlg* diagramPage() const { return diagram_; }
    void CreateDiagramDlgIfNeeded();
    // Hands the diagram the similarity matrix, the item labels and the items to plot.
    void ShowLinkAnalysis();
    // The chooser, made on first use; one per window.
    TClusterPaletteDlg* clusterPaletteDlg() const { return clusterPalette_; }
    const QImage& dendrogramPicture() const { return picture_; }
    int dendrogramLineHeight() const { return lineHeight_; }
    const QString& HighLightedCluster() const { return highLightedCluster_; }

    // What the pages read.
    bool similarityReady() const { return similarityReady_; }
    bool tablesFilled() const { return tablesFlag_; }
    int similarityKind() const { return kind_; }
    int numberOfClusters() const { return numClusters_; }
    const Cooccurrence::Result& result() const { return result_; }
    const std::vector<int>& FColorVect() const { return colors_; }
    const QStringList& VarLabel() const { return readBack_.varLabel; }
    // How many computations ran since the window was made.
    int computations() const { return computations_; }

    // The concept maps.
    void ComputeMDS2();
    void ComputeMDS3();
    void DisplayMDS();
    void SetMDSColor();
    void RescaleMDS();
    void ShowProgressMDS2(int iteration);
    void ShowProgressMDS3(int iteration);
    void AddSeedHistory(const QString& line);
    void Timer1Timer();
    void AnimateBtnClick(bool down);
    // Recording the turning 3D map: down starts, up ends and shows the "Edit Video" dialog.
    void VideoBtnClick(bool down);
    TFrmAnimation* videoDialog() const { return video_.get(); }
    // The network button: its program (1 Gephi, 2 UCINet, 3 Payek, 4 NetDraw, 5 NetMiner) and
    // the run of the network dialog for Gephi and NetDraw; the other three write the table
    // page's file of that format.
    void SetNetworkProgram(int program);
    int networkProgram() const { return networkProgram_; }
    void NetworkBtnClick();
    // Tests answer the network dialog in place of the user.
    std::function<void(class TNetworkDlg*)> prepareNetworkDlg;
    void ViewWallsClick(bool down);
    void FlipAxesClick();
    void NbClusterChange(int value);
    // Either map's "Keep cluster structure": the option turns, and the map of the pressed button
    // is scaled again from the distances as the option leaves them.
    void Boost1Click(bool boxMap);
    bool keepClusters() const { return boostOption_; }
    void ToggleFullScreen();
    bool map2DComputed() const { return map2D_; }
    bool map3DComputed() const { return map3D_; }
    const TMDS& mds2() const { return mds2_; }
    const TMDS& mds3() const { return mds3_; }
    double bubbleFactor2D() const { return bubble2D_; }
    double bubbleFactor3D() const { return bubble3D_; }
    const QString& info2D() const { return info2D_; }
    const QString& info3D() const { return info3D_; }
    const Pco::Animation3D& animation() const { return animation_; }
    bool fullScreenMode() const { return fullScreen_; }
    // Lists the segments behind a pair of items (the proximity plot's retrieval).
    void SearchPair(const QString& item, const QString& target);

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QMenu* customPopup_ = nullptr;
    void makeCustomPopup();
    void readSettings();
    void writeSettings();
    void clearResults();
    bool compute();
    Cooccurrence::Labels labels() const;
    bool textSelected_ = false, imageSelected_ = false;

    TMain& main_;
    bool created_ = false;
    bool firstActivation_ = true;
    bool similarityReady_ = false;
    bool matricesLoaded_ = false;
    bool map2D_ = false, map3D_ = false;
    bool boostOption_ = false;
    bool tablesFlag_ = false;
    int kind_ = 1;
    int numClusters_ = 0;
    int computations_ = 0;
    bool computing_ = false;
    Cooccurrence::Result result_;
    Cooccurrence::ReadBack readBack_;
    std::vector<int> colors_;
    QString highLightedCluster_;
    QImage picture_;
    TSelectMatrixDlg* selectMatrix_ = nullptr;
    TClusterPaletteDlg* clusterPalette_ = nullptr;
    TCircularDendrogram* circularDlg_ = nullptr;
    TSilhouetteDlg* silhouette_ = nullptr;
    bool circular_ = false;
    std::unique_ptr<TFrmAnimation> video_;
    QString oldCaption_;
    int networkProgram_ = 1;
    int networkFormat_ = 0;  // a table-page format preset by the network button
    TDiagramDlg* diagram_ = nullptr;
    // The hit list for the items and pairs given.
    double max1_ = 0, threshold1_ = 0, max2_ = 0, threshold2_ = 0;
    void shade(QTableWidget* g, double& maximum, double& threshold);
    QTableWidget* activeGrid() const;
    QString activeTitle() const;
    int lineHeight_ = 0;
    QStringList leafNames_;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void enableHitButtons();
    int debugLine_ = 0;
    double simMin_ = 0, simMax_ = 1, shadeFactor_ = 100;
    // Settings kept for the pages other windows draw.
    int leaves_ = 0, fontSize_ = 9;
    bool barchart_ = true, heatmap_ = true;

private:
    // The steps of building the window, in the order they run.
    void buildOptionsPage(QWidget* p0);
    void buildDendrogramPage(QWidget* p1);
    void buildTablesPage(QWidget* p6);
    void buildMapPages(QWidget* p2, QWidget* p3);
    void buildProximityPage(QWidget* p5);
    void connectMapSignals();
    void connectSignals();

    // The concept maps' state.
    bool runMDS(int dimensions);
    void drawLinks(TMapChartView* chart, const QSlider* position, const QCheckBox* thin, const QToolButton* shown);
    void listHits(const QStringList& items, const QStringList& pairs, int returnPage);
    TMDS mds2_, mds3_;
    double bubble2D_ = 0.2, bubble3D_ = 0.2;
    QString info2D_, info3D_;
    bool realTime_ = false;
    bool displaying_ = false;
    qint64 lastRedraw_ = 0;
    Pco::Animation3D animation_;
    int baseRotation_ = 336, baseElevation_ = 343;
    bool fullScreen_ = false;
    Proximity::WorkData work_;
    bool workRead_ = false;
    qint32 savedChartColor_ = 0xFFFFFF;
};
