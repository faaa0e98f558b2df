#pragma once

// The "Heatmap" window of a coding-by-variable crosstab: codes by groups as coloured cells, both
// axes clustered with their dendrograms beside the grid, the dendrogram pages, the similarity
// and merge tables, the image and table outputs and the segments behind chosen cells. The
// clustering, the orders and the colour scale are HeatMap's; this window shows them.

#include <QDialog>
#include <QImage>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>
#include <vector>

#include "multivariate/clusterviews/HeatMap.h"

class QAction;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QMenu;
class QPushButton;
class QSlider;
class QSpinBox;
class QTabWidget;
class QTableWidget;
class QScrollArea;
class TCodeFreqDlg;
class TMain;
class VMatrix;

// "Heatmap Scale Limits": the data range of the colour scale.
class THeatmapScaleDlg : public QDialog {
    Q_OBJECT
public:
    explicit THeatmapScaleDlg(QWidget* parent = nullptr);
    QDoubleSpinBox* FromXEdit = nullptr;
    QDoubleSpinBox* ToXEdit = nullptr;
    QPushButton* OkBtn = nullptr;
    std::function<void(const QString&)> showMessage;
    void OkBtnClick();
};

class THeatMapDlg : public QDialog {
    Q_OBJECT
public:
    // owner: the coding-by-variable window whose crosstab this shows (its hits, its code list).
    THeatMapDlg(TMain& main, TCodeFreqDlg* owner, QWidget* parent = nullptr);
    ~THeatMapDlg() override;

    void Initialize();
    // The crosstab as the grid shows it: the column headers, the row labels and every cell's text
    // (the "%" already removed), in crosstab order.
    void LoadGrid(const QStringList& headers, const QStringList& rowLabels,
                  const QVector<QStringList>& cells);
    // Clusters rows and columns of a copy of the crosstab counts (codes by groups).
    void RunClusterClick(const VMatrix& counts);
    void UpdateLegend();
    void ResizeGrid();
    void ClearRessources();
    void Finalize();

    void ClusterRowClick();
    void ClusterColClick();
    void SortOrderChange();
    void WNbClusterChange(int value);
    void GNbClusterChange(int value);
    void MinValChange();
    void MaxVal2Change();
    void ElPopupButton1Click();
    void RedrawTree();
    void RedrawTreeGroup();
    void DrawLeftTree();
    void DrawTopTree();
    void ShowStat();
    // The image of the whole heat map, for saving, printing and the report.
    QImage HeatmapImage() const;
    void SaveBtnClick(int action);  // 0 save, 1 print, 2 report
    void ShowHits();

    // What the grid shows at a display position (row and column counted from 0 in the data).
    int displayedCode(int row) const { return rowOrder_.value(row); }
    int displayedGroup(int column) const { return colOrder_.value(column); }
    bool topBorder(int row, int column) const;
    bool leftBorder(int row, int column) const;
    const HeatMap::Legend& legend() const { return legend_; }
    const HeatMap::AxisClustering& rowClusters() const { return rows_; }
    const HeatMap::AxisClustering& columnClusters() const { return cols_; }
    const QImage& codeDendrogram() const { return wImage_; }
    const QImage& groupDendrogram() const { return gImage_; }

    std::function<int(QDialog*)> execDialog;

    QTabWidget* Notebook = nullptr;
    QTableWidget* HeatGrid = nullptr;
    QCheckBox* ClusterRow = nullptr;
    QSpinBox* NbW = nullptr;
    QComboBox* SortOrder = nullptr;
    QCheckBox* ClusterCol = nullptr;
    QSpinBox* NbG = nullptr;
    QComboBox* ColorScheme = nullptr;
    QSlider* MinVal = nullptr;
    QSlider* MaxVal = nullptr;
    QPushButton* ElPopupButton1 = nullptr;
    QSpinBox* FixedFontSize = nullptr;
    QLabel* S[11] = {};
    QLabel* R[11] = {};
    QLabel* LeftTree = nullptr;
    QLabel* TopTree = nullptr;
    QPushButton* ZoomInBtn = nullptr;
    QPushButton* ZoomOutBtn = nullptr;
    QPushButton* HitsBtn = nullptr;
    QPushButton* ReportBtn = nullptr;
    QPushButton* SaveBtn = nullptr;
    QPushButton* PrintBtn = nullptr;
    QAction* ShowHits1 = nullptr;
    // "Code Dendrogram" and "Group Dendrogram".
    QLabel* WTree = nullptr;
    QSpinBox* WNbCluster = nullptr;
    QComboBox* WLeaves = nullptr;
    QSpinBox* WFontSize = nullptr;
    QLabel* GTree = nullptr;
    QSpinBox* GNbCluster = nullptr;
    QComboBox* GLeaves = nullptr;
    QSpinBox* GFontSize = nullptr;
    QPushButton* WSaveBtn = nullptr;
    QPushButton* WPrintBtn = nullptr;
    QPushButton* WReportBtn = nullptr;
    QPushButton* GSaveBtn = nullptr;
    QPushButton* GPrintBtn = nullptr;
    QPushButton* GReportBtn = nullptr;
    // "Clustering Statistics".
    QTabWidget* Notebook2 = nullptr;
    QTableWidget* WordGrid = nullptr;
    QTableWidget* GroupGrid = nullptr;
    QTableWidget* StatGrid = nullptr;
    QPushButton* PrintTableBtn = nullptr;
    QPushButton* SaveTableBtn = nullptr;
    QPushButton* AppendTableBtn = nullptr;
    QAction* CopyToClipboard1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int runDialog(QDialog* dlg);
    void fillHeatGrid();
    void recolour();
    void orderRows();
    void orderColumns(bool leaf);
    void drawDendrogram(bool rows, bool forPanel);
    void fillWordGrid();
    void tablesToHeaders();
    QTableWidget* activeTable() const;
    QImage dendrogramSlice(bool rows, int first, int count) const;

    TMain& main_;
    TCodeFreqDlg* owner_;
    bool initialized_ = false;
    bool firstActivation_ = true;
    bool ready_ = false;   // data loaded and clustered: the handlers act
    QStringList headers_;  // the crosstab's column headers
    QStringList rowLabels_;
    QVector<QStringList> cells_;
    QVector<int> rowOrder_;  // display row -> crosstab row (0-based)
    QVector<int> colOrder_;  // display column -> crosstab column (0-based)
    HeatMap::AxisClustering rows_, cols_;
    std::vector<int> rowLabelsOf_, colLabelsOf_;
    HeatMap::Legend legend_;
    // The dendrograms as the pages show them, and in agglomeration order for the panels.
    QImage wImage_, gImage_, wPanelImage_, gPanelImage_;
    int wLabelWidth_ = 0, gLabelWidth_ = 0, wPitch_ = 1, gPitch_ = 1;

private:
    // The steps of building the window, in the order they run.
    void buildHeatmapPage();
    void buildTreePages();
    void buildStatisticsPage();
    void connectSignals();
};
