// The heat-map window on a crosstab of its own: the orders of rows and columns as the clustering
// check boxes and the sort choice change them, the track bars kept apart, the zoom limits, the
// similarity tables and their outputs.

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>

#include "forms/document/CodingWindowFixture.h"
#include "forms/mainwindow/GridExport.h"
#include "forms/multivariate/HeatMapFrm.h"
#include "statistics/Pmat3.h"

namespace heat_map_dlg_test {

namespace {

using codingtest::CodingWindow;

class HeatMapWindow : public CodingWindow {
protected:
    // Codes in rows, groups in columns: Alpha and Gamma alike, Beta and Delta alike; the group
    // "Empty" has no codings at all.
    void load(THeatMapDlg& dlg) {
        const std::vector<std::vector<double>> counts{{9, 1, 0, 0}, {1, 8, 2, 0}, {8, 2, 0, 0}, {0, 9, 3, 0}};
        matrix = std::make_unique<VMatrix>(4, 4);
        QVector<QStringList> cells;
        for (int r = 0; r < 4; ++r) {
            QStringList line;
            for (int c = 0; c < 4; ++c) {
                matrix->Store(r + 1, c + 1, counts[r][c]);
                line << (counts[r][c] == 0 ? QString() : QString::number(counts[r][c] * 10));
            }
            cells << line;
        }
        HeatMap::ResetHeatMap();
        HeatMap::MaxHeat = 90;
        dlg.Initialize();
        dlg.LoadGrid({"North", "South", "West", "Empty"}, {"Alpha", "Beta", "Gamma", "Delta"}, cells);
        dlg.RunClusterClick(*matrix);
        dlg.UpdateLegend();
        dlg.ResizeGrid();
    }
    static QStringList rows(const THeatMapDlg& dlg) {
        QStringList out;
        for (int r = 0; r < dlg.HeatGrid->rowCount(); ++r) out << dlg.HeatGrid->item(r, 0)->text();
        return out;
    }
    static QStringList columns(const THeatMapDlg& dlg) {
        QStringList out;
        for (int c = 1; c < dlg.HeatGrid->columnCount(); ++c)
            out << dlg.HeatGrid->horizontalHeaderItem(c)->text().trimmed();
        return out;
    }
    std::unique_ptr<VMatrix> matrix;
};

TEST_F(HeatMapWindow, ClusteringAndSortingOrderRowsAndColumns) {
    openWithCodes();
    THeatMapDlg dlg(*main, nullptr);
    load(dlg);
    dlg.show();
    // Alike codes stand together; the empty group joins last and stays at an end.
    const QStringList clustered = rows(dlg);
    EXPECT_EQ(std::abs(clustered.indexOf("Alpha") - clustered.indexOf("Gamma")), 1)
        << clustered.join(',').toStdString();
    EXPECT_EQ(std::abs(clustered.indexOf("Beta") - clustered.indexOf("Delta")), 1)
        << clustered.join(',').toStdString();
    const QStringList leafColumns = columns(dlg);
    EXPECT_EQ(leafColumns.last(), QStringLiteral("Empty"));

    // Rows unclustered: by name, by frequency (largest total first), back to leaf order.
    dlg.ClusterRow->setChecked(false);
    EXPECT_TRUE(dlg.SortOrder->isVisibleTo(&dlg));
    EXPECT_FALSE(dlg.NbW->isVisibleTo(&dlg));
    EXPECT_EQ(rows(dlg), (QStringList{"Alpha", "Beta", "Delta", "Gamma"}));
    dlg.SortOrder->setCurrentIndex(1);
    EXPECT_EQ(rows(dlg), (QStringList{"Delta", "Beta", "Alpha", "Gamma"}));
    EXPECT_FALSE(dlg.topBorder(1, 0)) << "no cluster borders between unclustered rows";
    dlg.ClusterRow->setChecked(true);
    EXPECT_EQ(rows(dlg), clustered);

    // Columns unclustered: the crosstab's order, and the group dendrogram's page goes.
    dlg.ClusterCol->setChecked(false);
    EXPECT_EQ(columns(dlg), (QStringList{"North", "South", "West", "Empty"}));
    EXPECT_FALSE(dlg.Notebook->isTabVisible(2));
    EXPECT_TRUE(dlg.Notebook->isTabVisible(1));
    dlg.ClusterCol->setChecked(true);
    EXPECT_EQ(columns(dlg), leafColumns);

    // Cells follow their code and group through every reordering.
    for (int r = 0; r < dlg.HeatGrid->rowCount(); ++r)
        for (int c = 1; c < dlg.HeatGrid->columnCount(); ++c) {
            const int code =
                QStringList{"Alpha", "Beta", "Gamma", "Delta"}.indexOf(dlg.HeatGrid->item(r, 0)->text());
            const int group = QStringList{"North", "South", "West", "Empty"}.indexOf(columns(dlg)[c - 1]);
            const double count = matrix->Recall(code + 1, group + 1);
            EXPECT_EQ(dlg.HeatGrid->item(r, c)->text(), count == 0 ? QString() : QString::number(count * 10));
        }
}

TEST_F(HeatMapWindow, ClusterCountsBordersTrackBarsAndZoom) {
    openWithCodes();
    THeatMapDlg dlg(*main, nullptr);
    load(dlg);
    dlg.show();
    // Two row clusters: one border, between the two pairs; the dendrogram page follows.
    dlg.WNbCluster->setValue(2);
    EXPECT_EQ(dlg.NbW->value(), 2);
    int borders = 0;
    for (int r = 1; r < 4; ++r) borders += dlg.topBorder(r, 0);
    EXPECT_EQ(borders, 1);
    EXPECT_TRUE(dlg.topBorder(2, 0));
    dlg.NbW->setValue(4);
    borders = 0;
    for (int r = 1; r < 4; ++r) borders += dlg.topBorder(r, 0);
    EXPECT_EQ(borders, 3);

    dlg.MinVal->setValue(99);
    EXPECT_EQ(dlg.MaxVal->value(), 100);
    dlg.MaxVal->setValue(1);
    EXPECT_EQ(dlg.MinVal->value(), 0);
    dlg.MaxVal->setValue(50);
    // 0 to 50 % of 0..90: a cell of 45 or more shows the top colour.
    EXPECT_EQ(dlg.R[10]->text(), QStringLiteral("45.0%"));
    EXPECT_EQ(dlg.legend().high, 45);

    for (int i = 0; i < 20; ++i) QTest::mouseClick(dlg.ZoomOutBtn, Qt::LeftButton);
    EXPECT_EQ(dlg.FixedFontSize->value(), 4);
    dlg.Notebook->setCurrentIndex(1);
    dlg.WFontSize->setValue(30);
    QTest::mouseClick(dlg.findChild<QPushButton*>(QStringLiteral("WZoomIn")), Qt::LeftButton);
    EXPECT_EQ(dlg.WFontSize->value(), 30);
    EXPECT_FALSE(dlg.codeDendrogram().isNull());
    const QImage agglomeration = dlg.codeDendrogram();
    dlg.WLeaves->setCurrentIndex(1);
    EXPECT_NE(dlg.codeDendrogram(), agglomeration) << "the similarity scale is drawn";
}

TEST_F(HeatMapWindow, SimilarityTablesAndTheirOutputs) {
    openWithCodes();
    THeatMapDlg dlg(*main, nullptr);
    load(dlg);
    dlg.show();
    ASSERT_EQ(dlg.WordGrid->rowCount(), 4);
    EXPECT_EQ(dlg.WordGrid->item(0, 1)->text(), QStringLiteral("1.00"));
    EXPECT_EQ(dlg.WordGrid->item(0, 0)->text(), QStringLiteral("Alpha"));
    // Alpha (9,1,0,0) with Gamma (8,2,0,0).
    const double alphaGamma = (72 + 2) / std::sqrt(82.0 * 68.0);
    EXPECT_EQ(dlg.WordGrid->item(0, 3)->text(), QString::number(alphaGamma, 'f', 2));
    // The empty group shares no value with any other: its pairs stay empty, its own cell not.
    ASSERT_EQ(dlg.GroupGrid->rowCount(), 4);
    EXPECT_TRUE(dlg.GroupGrid->item(3, 1)->text().isEmpty());
    EXPECT_EQ(dlg.GroupGrid->item(3, 4)->text(), QStringLiteral("1.00"));
    EXPECT_EQ(dlg.StatGrid->rowCount(), 3 + 3 + 7);

    QStringList titles;
    main->chooseTableFile = [&](const QString& title) {
        titles << title;
        return std::pair{path(QStringLiteral("t%1.csv").arg(titles.size())), int(GridIOUnit::teCsv)};
    };
    ui.answers = {UiServices::mrNo, UiServices::mrNo, UiServices::mrNo};
    for (int tab = 0; tab < 3; ++tab) {
        dlg.Notebook2->setCurrentIndex(tab);
        QTest::mouseClick(dlg.SaveTableBtn, Qt::LeftButton);
    }
    EXPECT_EQ(titles, (QStringList{"Word by Word matrix", "Group by Group matrix", "Clustering statistics"}));
    EXPECT_GT(QFileInfo(path("t2.csv")).size(), 0);

    dlg.ClearRessources();
    dlg.Finalize();
    EXPECT_EQ(dlg.HeatGrid->rowCount(), 2);
    EXPECT_EQ(dlg.StatGrid->rowCount(), 0);
}

}  // namespace

}  // namespace heat_map_dlg_test
