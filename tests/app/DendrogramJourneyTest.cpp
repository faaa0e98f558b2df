// A researcher reads the clusters of her codes: opens Analyze > Coding Co-occurrences..., looks at
// the dendrogram, picks another colour palette for the clusters, clicks a code to highlight its
// cluster, lists the pairs of codings behind it, follows one into the document, appends the list
// to the report, does the same from a cell of the co-occurrence table, and finds the report page
// and the palette again after saving and reopening.

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>

#include "charts/ChartPaletteStore.h"
#include "codebook/Codebook.h"
#include "codebook/CodeTreeModel.h"
#include "core/DataM.h"
#include "core/KMiscFolders.h"
#include "core/KMiscOptions.h"
#include "forms/document/CodingWindowFixture.h"
#include "forms/multivariate/ClusterPaletteFrm.h"
#include "forms/multivariate/CoocHitFrm.h"
#include "forms/multivariate/Dendrodfm.h"
#include "forms/multivariate/SilhouetteFrm.h"
#include "forms/multivariate/hvCircularDendrogram.h"
#include "multivariate/clusterviews/ClusterPalette.h"
#include "multivariate/cooccurrence/Cooccurrence.h"
#include "support/ModalSteps.h"

#include <set>

namespace dendrogram_journey_test {

namespace {

class DendrogramJourney : public codingtest::CodingWindow {
protected:
    // Alice's document: Joy on "the harbour", Calm on "calm", Fear on "the storm"; Bruno's: Fear.
    // Within documents Joy and Calm always go together, Fear only half of the time with each.
    void codeThreeCodes() {
        openWithCodes();
        codebook::Codebook& cb = coding().codebook();
        cb.Tree().AddItem(cb.Tree().FindItem(QStringLiteral("Emotions")),
                          {QStringLiteral("Calm"), false, 0x0000FF, 2, false, {"", "", "", "", "", ""}});
        cb.SaveCodebook();
        codeText(QStringLiteral("the harbour"), QStringLiteral("Joy"));
        codeText(QStringLiteral("calm"), QStringLiteral("Calm"));
        codeText(QStringLiteral("the storm"), QStringLiteral("Fear"));
        main->casesPane().NextCaseBtnClick();
        codeText(QStringLiteral("the storm"), QStringLiteral("Fear"));
        main->casesPane().FirstCaseBtnClick();
    }
    static QString cell(QTableWidget* g, int row, int column) {
        return g && g->item(row, column) ? g->item(row, column)->text() : QString();
    }
    static QString hitCell(TCoocHitDlg* list, int row, const char* header) {
        return cell(list->HitGrid, row, list->GetColPos(QString::fromLatin1(header)));
    }
    QStringList pageInfos() {
        QStringList infos;
        TDataSet* out = parts->dataModule().OutTable;
        for (out->First(); !out->Eof(); out->Next()) infos << out->FieldByName(QStringLiteral("PageInfo"))->AsString();
        return infos;
    }
    // The leaf order the tree is drawn in.
    static QStringList leaves() {
        const QStringList clu = Cooccurrence::ReadWorkFile(QDir(KMisc::TempPath).filePath(Cooccurrence::kDataClu));
        return clu.mid(1, clu.value(0).toInt());
    }
};

TEST_F(DendrogramJourney, ClustersPaletteAndTheHitsBehindThem) {
    codeThreeCodes();
    ClusterPalette::Reset();
    const int pagesBefore = int(pageInfos().size());
    QImage beforePalette, afterPalette;
    {
        kvtest::ModalSteps steps;
        steps.then<TDendrogram>([&](TDendrogram* w) {
            w->OccIndicator->setCurrentIndex(Cooccurrence::WithinDocument);
            w->Coefficient->setCurrentIndex(0);
            w->OvcNotebook1->setCurrentIndex(TDendrogram::DendrogramPage);
            ASSERT_TRUE(w->similarityReady());
            ASSERT_EQ(w->NbCluster3->maximum(), 3);
            w->NbCluster3->setValue(2);
            beforePalette = w->dendrogramPicture();
            ASSERT_FALSE(beforePalette.isNull());
            ASSERT_TRUE(w->PaletteBtn->isVisibleTo(w));
            QTest::mouseClick(w->PaletteBtn, Qt::LeftButton);
            afterPalette = w->dendrogramPicture();
            EXPECT_EQ(w->NbCluster3->value(), 2) << "the tree is redrawn for its number of clusters";
            // Zooming sets the tree's font a point larger, then back.
            const int font = w->FontSize->value(), lineHeight = w->dendrogramLineHeight();
            QTest::mouseClick(w->GZoomIn, Qt::LeftButton);
            EXPECT_EQ(w->FontSize->value(), font + 1);
            EXPECT_GT(w->dendrogramLineHeight(), lineHeight);
            QTest::mouseClick(w->GZoomOut, Qt::LeftButton);
            EXPECT_EQ(w->dendrogramLineHeight(), lineHeight);

            // Joy and Calm form one cluster: a click on Joy's row highlights both.
            const QStringList order = leaves();
            ASSERT_EQ(order.size(), 3);
            const int row = int(order.indexOf(QStringLiteral("Joy"))) + 1;
            ASSERT_GT(row, 0);
            const int h = w->dendrogramLineHeight();
            QTest::mouseClick(w->Wtree, Qt::LeftButton, {}, QPoint(20, row * h));
            const QString highlight = w->HighLightedCluster();
            EXPECT_TRUE(highlight.contains(QStringLiteral(";Joy;")) && highlight.contains(QStringLiteral(";Calm;")) &&
                        !highlight.contains(QStringLiteral("Fear")))
                << highlight.toStdString();
            ASSERT_TRUE(w->SearchBtn2->isEnabled());
            main->casesPane().NextCaseBtnClick();
            QTest::mouseClick(w->SearchBtn2, Qt::LeftButton);
            EXPECT_EQ(w->OvcNotebook1->currentIndex(), int(TDendrogram::DendrogramPage));

            // The count of Fear and Joy in the table leads to the pair behind it.
            w->OvcNotebook1->setCurrentIndex(TDendrogram::TablePage);
            ASSERT_EQ(w->CoGrid->rowCount(), 3);
            int fear = -1, joy = -1;
            for (int r = 0; r < 3; ++r) {
                if (w->CoGrid->verticalHeaderItem(r)->text() == QStringLiteral("Fear")) fear = r;
                if (w->CoGrid->verticalHeaderItem(r)->text() == QStringLiteral("Joy")) joy = r;
            }
            ASSERT_GE(fear, 0);
            ASSERT_GE(joy, 0);
            w->CoGrid->setCurrentCell(std::max(fear, joy), std::min(fear, joy));
            EXPECT_EQ(cell(w->CoGrid, std::max(fear, joy), std::min(fear, joy)), QStringLiteral("1"));
            ASSERT_TRUE(w->SearchBtn->isEnabled());
            QTest::mouseClick(w->SearchBtn, Qt::LeftButton);
            EXPECT_EQ(w->OvcNotebook1->currentIndex(), int(TDendrogram::TablePage));
            w->reject();
        });
        steps.then<TClusterPaletteDlg>([&](TClusterPaletteDlg* d) {
            // A fresh settings file starts on "Opera" and its twelve colours.
            EXPECT_EQ(d->ColorPalette->currentText(), QStringLiteral("Opera"));
            EXPECT_EQ(ClusterPalette::ColorCount(), 12);
            EXPECT_FALSE(d->CustomBtn->isEnabled());
            // "Custom..." takes the colours of the custom palette in force.
            d->ColorPalette->setCurrentIndex(ClusterPalette::kCustomEntry);
            EXPECT_TRUE(d->CustomBtn->isEnabled());
            EXPECT_EQ(ClusterPalette::ColorCount(), int(ChartPaletteStore::CustomPalette.size()));
            d->ColorPalette->setCurrentIndex(0);
            EXPECT_EQ(d->ColorPalette->currentText(), QStringLiteral("Excel"));
            EXPECT_EQ(ClusterPalette::PaletteNumber(), 1);
            EXPECT_EQ(ClusterPalette::ColorCount(), 22);
            d->accept();
        });
        steps.then<TCoocHitDlg>([&](TCoocHitDlg* list) {
            EXPECT_EQ(list->windowTitle(), QStringLiteral("List of Hits - 1 Hits"));
            ASSERT_EQ(list->HitGrid->rowCount(), 1);
            EXPECT_EQ(hitCell(list, 0, "Case").trimmed(), QStringLiteral("Case #1"));
            EXPECT_EQ(hitCell(list, 0, "Variable"), QStringLiteral("TEXT"));
            EXPECT_EQ(hitCell(list, 0, "Codes"), QStringLiteral("Calm - Joy"));
            EXPECT_EQ(hitCell(list, 0, "First"), QStringLiteral("calm"));
            EXPECT_EQ(hitCell(list, 0, "Second"), QStringLiteral("the harbour"));
            EXPECT_TRUE(list->WordCloudBtn->isEnabled());
            // Bruno was shown; the hit goes back to Alice and selects both codings.
            const QRect first = list->HitGrid->visualItemRect(list->HitGrid->item(0, list->GetColPos(QStringLiteral("First"))));
            QTest::mouseClick(list->HitGrid->viewport(), Qt::LeftButton, {}, first.center());
            EXPECT_EQ(main->casesPane().GetDesc().trimmed(), QStringLiteral("Case #1"));
            const QString selected = memo()->Memo().SelText();
            EXPECT_TRUE(selected.startsWith(QStringLiteral("the harbour"))) << selected.toStdString();
            EXPECT_TRUE(selected.endsWith(QStringLiteral("calm"))) << selected.toStdString();
            list->SaveToReport->click();
            list->reject();
        });
        steps.then<TCoocHitDlg>([&](TCoocHitDlg* list) {
            ASSERT_EQ(list->HitGrid->rowCount(), 1);
            EXPECT_EQ(hitCell(list, 0, "Codes"), QStringLiteral("Fear - Joy"));
            EXPECT_EQ(hitCell(list, 0, "First"), QStringLiteral("the storm"));
            EXPECT_EQ(hitCell(list, 0, "Second"), QStringLiteral("the harbour"));
            list->reject();
        });
        item("Bycode1")->trigger();
        ASSERT_TRUE(steps.done());
    }
    EXPECT_NE(afterPalette, beforePalette) << "the open tree takes the new palette's colours";
    EXPECT_EQ(KMisc::GetProgramOption(QStringLiteral("CLUSTER"), QStringLiteral("Palette"), 0), 1)
        << "the palette is kept in the settings";

    const QStringList added = pageInfos().mid(pagesBefore);
    ASSERT_EQ(added.size(), 1) << added.join('/').toStdString();
    save();
    reopen();
    EXPECT_EQ(pageInfos().mid(pagesBefore), added) << "the list of hits is kept in the report";

    // The next run starts on the palette chosen.
    ClusterPalette::Reset();
    EXPECT_EQ(ClusterPalette::PaletteNumber(), 1);
    ClusterPalette::Reset();
}


// The same clusters drawn around a circle: a click on Joy's name highlights her cluster for the
// hit list, the circle's options are curved and kept in the settings, and the silhouette of the
// clusters is computed, changes the window's number of clusters and goes to the report.
TEST_F(DendrogramJourney, CircularTreeAndSilhouetteOfTheClusters) {
    codeThreeCodes();
    ClusterPalette::Reset();
    const int pagesBefore = int(pageInfos().size());
    QString highlight, title, titleOneCluster, hoverCaption;
    QStringList circleItems;
    std::vector<int> circleClusters;
    int rows = -1, rowsOneCluster = -1, windowClusters = -1, selectedRow = -2;
    bool hitsEnabled = false, circleShown = false, treeHidden = false;
    CircularDendrogram::Options circleOptions;
    {
        kvtest::ModalSteps steps;
        steps.then<TDendrogram>([&](TDendrogram* w) {
            w->OccIndicator->setCurrentIndex(Cooccurrence::WithinDocument);
            w->Coefficient->setCurrentIndex(0);
            w->OvcNotebook1->setCurrentIndex(TDendrogram::DendrogramPage);
            ASSERT_TRUE(w->similarityReady());
            w->NbCluster3->setValue(2);
            ASSERT_TRUE(w->CircularBtn->isVisibleTo(w));
            QTest::mouseClick(w->CircularBtn, Qt::LeftButton);
            circleShown = w->circular() && w->CircularImage->isVisibleTo(w) && w->CircularOptions->isVisibleTo(w);
            treeHidden = !w->TreeScroll->isVisibleTo(w) && !w->GZoomIn->isVisibleTo(w);
            TCircularDendrogram* circle = w->circularDendrogram();
            ASSERT_FALSE(circle->picture().isNull());
            circleItems = circle->clustering().items;
            circleClusters = circle->clustering().cluster;
            // A click on Joy's name, inside the ring.
            const int joy = int(circleItems.indexOf(QStringLiteral("Joy")));
            ASSERT_GE(joy, 0);
            const CircularDendrogram::Layout& lay = circle->layout();
            const QPoint at = CircularDendrogram::PointAt(lay.cx, lay.cy, lay.R - 8, 360.0 / lay.n * joy);
            QTest::mouseClick(w->CircularImage, Qt::LeftButton, {}, at);
            highlight = w->HighLightedCluster();
            hitsEnabled = w->SearchBtn2->isEnabled();
            QTest::mouseClick(w->CircularOptions, Qt::LeftButton);
            circleOptions = circle->options();
            QTest::mouseClick(w->ElGraphicButton1, Qt::LeftButton);
            windowClusters = w->NbCluster3->value();
            // Back to the tree down the page.
            QTest::mouseClick(w->VerticalDendrogram, Qt::LeftButton);
            EXPECT_FALSE(w->circular());
            EXPECT_TRUE(w->TreeScroll->isVisibleTo(w));
            w->reject();
        });
        steps.then<TCircularDendrogram>([&](TCircularDendrogram* d) {
            EXPECT_LE(d->width(), 1366);
            d->isElliptical->setChecked(true);
            d->TrackBar1->setValue(70);
            d->accept();
        });
        steps.then<TSilhouetteDlg>([&](TSilhouetteDlg* d) {
            rows = d->SilGrid->rowCount();
            title = d->chart().title.value(0);
            // It fits a laptop's screen.
            EXPECT_LE(d->width(), 1366);
            EXPECT_LE(d->height(), 768);
            EXPECT_LE(d->minimumSizeHint().width(), 1366);
            EXPECT_EQ(d->NbCluster->value(), 2);
            // A bar clicked: its item's row is selected and named in the caption.
            d->Chart1->repaint();
            ASSERT_FALSE(d->Chart1->layout().bars.empty());
            QTest::mouseClick(d->Chart1, Qt::LeftButton, {}, d->Chart1->layout().bars[0].rect.center().toPoint());
            selectedRow = d->SilGrid->currentRow();
            hoverCaption = d->windowTitle();
            // One cluster here is one cluster in the co-occurrence window too.
            d->NbCluster->setValue(1);
            rowsOneCluster = d->SilGrid->rowCount();
            titleOneCluster = d->chart().title.value(0);
            d->chooseTarget = [](QToolButton*) { return 1; };
            QTest::mouseClick(d->ReportBtn, Qt::LeftButton);
            d->chooseTarget = [](QToolButton*) { return -1; };
            QTest::mouseClick(d->ReportBtn, Qt::LeftButton);  // no choice, no page
            d->reject();
        });
        item("Bycode1")->trigger();
        ASSERT_TRUE(steps.done());
    }
    EXPECT_TRUE(circleShown);
    EXPECT_TRUE(treeHidden);
    ASSERT_EQ(circleItems.size(), 3);
    EXPECT_EQ(circleItems, leaves());
    EXPECT_EQ(std::set<int>(circleClusters.begin(), circleClusters.end()).size(), 2u);
    // The window keeps its own form of the highlight, which the hit list reads.
    EXPECT_TRUE(highlight.contains(QStringLiteral(";Joy;")) && highlight.contains(QStringLiteral(";Calm;")) &&
                !highlight.contains(QStringLiteral("Fear")) && !highlight.contains(QChar(31)))
        << highlight.toStdString();
    EXPECT_TRUE(hitsEnabled);
    EXPECT_EQ(circleOptions.linkStyle, 2);
    EXPECT_EQ(circleOptions.margin, 70);
    // Fear is alone in its cluster and left out; Joy and Calm always go together.
    EXPECT_EQ(rows, 2);
    EXPECT_TRUE(title.startsWith(QStringLiteral("Average Silhouette Coefficient = 1"))) << title.toStdString();
    EXPECT_TRUE(title.endsWith(QStringLiteral("(0 misclassified)"))) << title.toStdString();
    EXPECT_EQ(selectedRow, 0);
    EXPECT_TRUE(hoverCaption.startsWith(QStringLiteral("Silhouette Analysis - "))) << hoverCaption.toStdString();
    EXPECT_EQ(rowsOneCluster, 3);
    EXPECT_EQ(windowClusters, 1);
    // The circle's options outlive the window in the program settings.
    EXPECT_EQ(KMisc::GetProgramOption(QStringLiteral("DENDROGRAM"), QStringLiteral("Center"), 0), 70);
    EXPECT_FALSE(KMisc::GetProgramOption(QStringLiteral("DENDOGRAM"), QStringLiteral("Circular type"), true));

    const QStringList added = pageInfos().mid(pagesBefore);
    ASSERT_EQ(added.size(), 1) << added.join('/').toStdString();
    save();
    reopen();
    EXPECT_EQ(pageInfos().mid(pagesBefore), added) << "the silhouette table is kept in the report";
}

}  // namespace
}  // namespace dendrogram_journey_test
