#pragma once

// "Proximity plot": which items are closest to chosen target items. Docked into the Proximity page
// of the co-occurrence window, it lists every item that co-occurs with a checked target (table
// tab) and draws the closest ones as horizontal bars, one series per target (plot tab). Clicking
// bars moves items between targets and plotted items and asks for the segments behind a pair.
// It reads the window's work files afresh at every redraw; what else it needs comes through Host.

#include "multivariate/clusterviews/Proximity.h"
#include "platform/chart/ChartRenderer.h"

#include <QElapsedTimer>
#include <QImage>
#include <QWidget>

#include <functional>
#include <vector>

class QListWidget;
class QMenu;
class QTabWidget;
class QTableWidget;
class QToolButton;
class TColorPaletteDlg;
class TProximityChart;
class TSelectCloseDlg;

class THDProximityDlg : public QWidget {
    Q_OBJECT
public:
    // What the co-occurrence window and the main window provide.
    struct Host {
        QString folder;                      // where the work files are
        std::function<QStringList()> items;  // the items of the last analysis
        std::function<bool()> caseSimilarity;
        std::function<QString()> indexName;  // the entry of the window's index list
        std::function<int()> occurrence;     // the window's occurrence entry
        std::function<void(const QString&)> showInfo;
        std::function<void(const QString& item, const QString& target)> retrieve;
        std::function<bool()> reportOffered;
        std::function<void(const QImage&)> savePicture;
        std::function<void(const QImage&)> printPicture;
        std::function<void(const QString& title, const kv::chart::TChart&)> appendChart;
        std::function<void(const QString& title, QTableWidget* grid)> appendGrid;
        std::function<void(const QString& title, QTableWidget* grid)> printGrid;
        std::function<void(const QString& title, QTableWidget* grid)> saveGrid;
    };
    enum View { SideBySide = 1, Stacked = 2, Stacked100 = 3, Dual = 4 };

    THDProximityDlg(Host host, QWidget* parent);

    // Docks into a panel of the window (filling it) and shows.
    void Attach(QWidget* panel);
    // Refills both lists with the items, sorted; no target checked.
    void ResetVarList();
    // What the window does when its page is shown: the lists, the first item as target, the plot.
    void Activate();
    // Recomputes the table, the automatic selection and the plot.
    void SelectBest();
    void FillCoocGrid();
    void CreatePlotClick();
    void SetView(int view);
    // A click on a bar (series and category), with the button and where to open the menu.
    void ChartClickSeries(int series, int point, Qt::MouseButton button, QPoint globalPos);
    void ItemSelectionClick();
    // The table row's explanation in the window's information panel.
    void CoocGridRowChanged(int row);
    QImage ChartImage();

    const kv::chart::TChart& chart() const { return chart_; }
    int view() const { return view_; }
    const std::vector<Proximity::Row>& rows() const { return rows_; }
    QString SelectedCat() const { return selectedCat_; }
    QString SelectedClass() const { return selectedClass_; }
    // The bar menu (tests trigger its entries); built at each right click.
    QMenu* barMenu() const { return barMenu_; }
    // Runs the item-selection dialog; tests answer it.
    std::function<int(QDialog*)> execDialog;

    QListWidget* TargetList;
    QListWidget* KeywordList;
    QTabWidget* Tabs;
    TProximityChart* Chart1;
    QTableWidget* CoocGrid;
    QToolButton* SideBySideBtn;
    QToolButton* StackedBtn;
    QToolButton* Stacked100Btn;
    QToolButton* DualBtn;
    QToolButton* IsAlpha;
    QToolButton* SelectBtn;    // the item-selection dialog
    QToolButton* RetrieveBtn;  // "Search text for keywords"
    QToolButton* CopyBtn;
    QToolButton* SaveBtn;
    QToolButton* PrintBtn;
    QToolButton* ReportBtn;
    QToolButton* EditBtn;
    QToolButton* PaletteBtn;
    QWidget* ToolPanel;
    TSelectCloseDlg* selectDlg() const { return select_; }

private:
    QStringList targets() const;
    QStringList plotted() const;
    void clearSelection();
    void applyView();
    void tabChanged(int tab);
    void enableRetrieve();
    void setTargets(const QStringList& checked);
    void menuAction(int which);

    Host host_;
    kv::chart::TChart chart_;
    std::vector<Proximity::Row> rows_;
    Proximity::Plot plot_;
    int view_ = SideBySide;
    bool dualShown_ = false;
    // The selected bar.
    int selectedIndex_ = -1;
    int selectedSeries_ = -1;
    QString selectedCat_, selectedClass_;
    QElapsedTimer lastClick_;
    TSelectCloseDlg* select_ = nullptr;
    TColorPaletteDlg* palette_ = nullptr;
    QMenu* barMenu_ = nullptr;
    bool filling_ = false;
};

// The bars on screen; clicks report the bar and the button.
class TProximityChart : public QWidget {
    Q_OBJECT
public:
    TProximityChart(kv::chart::TChart& chart, QWidget* parent);
    const kv::chart::TChartLayout& layout() const { return layout_; }

signals:
    void barClicked(int series, int point, Qt::MouseButton button, QPoint globalPos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    kv::chart::TChart& chart_;
    kv::chart::TChartLayout layout_;
};
