// A researcher looks at her codes as maps: opens Analyze > Coding Co-occurrences..., reads the 2D
// map turned by its wheel, shows links and bubbles, reproduces a random map from its seed, changes
// the map's look in the chart options, turns and animates the 3D map, appends both maps to the
// report, then asks the proximity plot which codes are closest to Joy, compares two targets back
// to back, narrows to one by a double click, lists the segments behind a bar and appends the
// plot; the report pages and the map settings are there after saving and reopening.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>

#include "codebook/CodeTreeModel.h"
#include "codebook/Codebook.h"
#include "core/DataM.h"
#include "core/KMiscFolders.h"
#include "core/KMiscOptions.h"
#include "forms/core/CheckLists.h"
#include "forms/document/CodingWindowFixture.h"
#include "forms/multivariate/Chartopt2.h"
#include "forms/multivariate/CoocHitFrm.h"
#include "forms/multivariate/Dendrodfm.h"
#include "forms/multivariate/HDProximityFrm.h"
#include "forms/multivariate/Knob.h"
#include "forms/multivariate/MapChartView.h"
#include "forms/multivariate/NetworkFrm.h"
#include "forms/multivariate/hvFrmAnimation.h"
#include "forms/multivariate/SelectCloseFrm.h"
#include "multivariate/cooccurrence/Cooccurrence.h"
#include "multivariate/maps/ConceptMap.h"
#include "platform/runtime/IniFiles.h"
#include "support/ModalSteps.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>

namespace concept_map_journey_test {

namespace {

class ConceptMapJourney : public codingtest::CodingWindow {
protected:
    // Alice's document: Joy on "the harbour", Calm on "calm", Fear on "the storm"; Bruno's: Fear.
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
    QStringList pageInfos() {
        QStringList infos;
        TDataSet* out = parts->dataModule().OutTable;
        for (out->First(); !out->Eof(); out->Next())
            infos << out->FieldByName(QStringLiteral("PageInfo"))->AsString();
        return infos;
    }
    static std::vector<std::vector<double>> rows(const TMDS& engine) {
        std::vector<std::vector<double>> out;
        for (int i = 1; i <= engine.Configuration->NumRows(); ++i) {
            std::vector<double> r;
            for (int k = 1; k <= engine.Configuration->NumCols(); ++k)
                r.push_back(engine.Configuration->GetVal(i, k));
            out.push_back(r);
        }
        return out;
    }
};

TEST_F(ConceptMapJourney, MapsChartOptionsAndTheProximityPlot) {
    codeThreeCodes();
    const int pagesBefore = int(pageInfos().size());
    {
        kvtest::ModalSteps steps;
        steps.then<TDendrogram>([&](TDendrogram* w) {
            w->OccIndicator->setCurrentIndex(Cooccurrence::WithinDocument);
            w->Coefficient->setCurrentIndex(0);
            w->RandomLocation->setChecked(true);
            w->RandomSeed->setValue(0);
            ASSERT_TRUE(w->OvcNotebook1->isTabEnabled(TDendrogram::Map2DPage));

            // The 2D map is computed when its page is first shown, turned half round by the wheel.
            w->OvcNotebook1->setCurrentIndex(TDendrogram::Map2DPage);
            ASSERT_TRUE(w->map2DComputed());
            ASSERT_TRUE(w->mds2().Configuration);
            const MapChart::Model& m1 = w->Chart1->model();
            ASSERT_EQ(m1.points.size(), 3u);
            EXPECT_EQ(w->Wheel1->Position(), 180);
            EXPECT_NEAR(m1.points[0].x, -w->mds2().Configuration->GetVal(1, 1), 1e-9);
            EXPECT_NEAR(m1.points[0].y, -w->mds2().Configuration->GetVal(1, 2), 1e-9);
            EXPECT_TRUE(w->StatusPanel->text().startsWith(QStringLiteral("Stress = ")))
                << w->StatusPanel->text().toStdString();
            // The wheel turns by mouse and keys: straight up is the middle, Home its start.
            QTest::mouseClick(w->Wheel1, Qt::LeftButton, {}, QPoint(w->Wheel1->width() / 2, 3));
            EXPECT_EQ(w->Wheel1->Position(), 180);
            QTest::keyClick(w->Wheel1, Qt::Key_Home);
            EXPECT_EQ(w->Wheel1->Position(), 0);
            EXPECT_NEAR(w->Chart1->model().points[0].x, w->mds2().Configuration->GetVal(1, 1), 1e-9);
            // Points are where a click finds them.
            const MapChart::Layout& l = w->Chart1->layout();
            EXPECT_EQ(l.HitTest(l.at[1]), 1);

            // Links between the codes; at a strength bar of 100 there are none.
            QTest::mouseClick(w->LinkBtn, Qt::LeftButton);
            EXPECT_TRUE(w->LinkPanel2->isVisibleTo(w));
            w->LinkMin->setValue(0);
            EXPECT_FALSE(w->Chart1->model().links.empty());
            w->LinkMin->setValue(100);
            EXPECT_TRUE(w->Chart1->model().links.empty());
            QTest::mouseClick(w->isBubble2D, Qt::LeftButton);
            EXPECT_TRUE(w->Chart1->model().bubbles);

            // The seed of the history line reproduces the map; the history keeps one line for it.
            ASSERT_EQ(w->SeedHistory->count(), 1);
            const QString line = w->SeedHistory->itemText(0);
            EXPECT_TRUE(line.startsWith(QStringLiteral("2D - Stress: "))) << line.toStdString();
            const auto first = rows(w->mds2());
            w->RandomSeed->setValue(ConceptMap::SeedOfLine(line));
            QTest::mouseClick(w->Shuffle2, Qt::LeftButton);
            EXPECT_EQ(rows(w->mds2()), first);
            EXPECT_EQ(w->SeedHistory->count(), 1) << "the same line is not added twice";

            // The chart options change the map at once.
            QTest::mouseClick(w->SpeedButton2, Qt::LeftButton);
            EXPECT_EQ(w->Chart1->model().bubbleLook.marks.gap, 7);
            EXPECT_DOUBLE_EQ(w->bubbleFactor2D(), 0.35);
            QTest::mouseClick(w->SaveToReport2, Qt::LeftButton);

            // The 3D map: turned by a drag in rotate mode, animated with its swings.
            w->OvcNotebook1->setCurrentIndex(TDendrogram::Map3DPage);
            ASSERT_TRUE(w->map3DComputed());
            ASSERT_EQ(w->Chart2->model().points.size(), 3u);
            EXPECT_FALSE(w->RotateBtn->isChecked()) << "a computation leaves rotate mode";
            QTest::mouseClick(w->RotateBtn, Qt::LeftButton);
            const int rotation = w->Chart2->model().view.rotation;
            const QPoint from(w->Chart2->width() / 2, w->Chart2->height() / 2);
            QTest::mousePress(w->Chart2, Qt::LeftButton, {}, from);
            QMouseEvent move(QEvent::MouseMove, QPointF(from + QPoint(w->Chart2->width() / 10, 0)),
                             w->Chart2->mapToGlobal(QPointF(from + QPoint(w->Chart2->width() / 10, 0))),
                             Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(w->Chart2, &move);
            QTest::mouseRelease(w->Chart2, Qt::LeftButton, {}, from + QPoint(w->Chart2->width() / 10, 0));
            EXPECT_EQ(w->Chart2->model().view.rotation, (rotation + 10) % 360);
            QTest::mouseClick(w->AnimateBtn, Qt::LeftButton);
            EXPECT_TRUE(w->Timer1->isActive());
            const int base = w->Chart2->model().view.rotation;
            for (int i = 0; i < 13; ++i) w->Timer1Timer();
            EXPECT_EQ(std::abs(w->animation().rotationOffset()), 13);
            EXPECT_EQ(w->animation().rotationLimit(), 13);
            w->Timer1Timer();
            EXPECT_EQ(w->animation().rotationLimit(), 25) << "after the first swing the amplitude is 25";
            EXPECT_EQ(w->Chart2->model().view.rotation, base + w->animation().rotationOffset());
            QTest::mouseClick(w->AnimateBtn, Qt::LeftButton);
            EXPECT_FALSE(w->Timer1->isActive());
            QTest::mouseClick(w->SaveToReport3, Qt::LeftButton);

            // Proximity: the first code is the target; Fear and Joy both go with Calm.
            w->OvcNotebook1->setCurrentIndex(TDendrogram::ProximityPage);
            THDProximityDlg* p = w->HDProximity;
            ASSERT_TRUE(p->isVisibleTo(w));
            ASSERT_EQ(p->TargetList->count(), 3);
            EXPECT_EQ(p->TargetList->item(0)->text(), QStringLiteral("Calm"));
            EXPECT_EQ(p->TargetList->item(0)->checkState(), Qt::Checked);
            ASSERT_EQ(p->CoocGrid->rowCount(), 2);
            EXPECT_EQ(p->CoocGrid->horizontalHeaderItem(5)->text(), QStringLiteral("Jaccard"));
            EXPECT_EQ(p->CoocGrid->item(0, 1)->text(), QStringLiteral("Joy")) << "Joy always goes with Calm";
            EXPECT_EQ(p->chart().SeriesCount(), 1);
            EXPECT_FALSE(p->DualBtn->isEnabled());
            // The explanation of a row.
            p->Tabs->setCurrentIndex(1);
            p->CoocGrid->setCurrentCell(0, 0);
            EXPECT_EQ(w->StatusPanel->text(),
                      QStringLiteral("JOY appears along with CALM 1 time, and without it 0 time.  CALM "
                                     "appears without JOY 0 time."));
            p->Tabs->setCurrentIndex(0);

            // A second target: the dual view sets them back to back.
            p->TargetList->item(1)->setCheckState(Qt::Checked);  // Fear
            EXPECT_EQ(p->chart().SeriesCount(), 2);
            ASSERT_TRUE(p->DualBtn->isEnabled());
            QTest::mouseClick(p->DualBtn, Qt::LeftButton);
            EXPECT_EQ(p->view(), THDProximityDlg::Dual);
            ASSERT_EQ(p->chart().Series(0).Count(), 1);
            EXPECT_LT(p->chart().Series(0).points[0].value, 0) << "Calm's bars point the other way";
            EXPECT_EQ(p->chart().Series(0).points[0].label, QStringLiteral("Joy"));

            // A right click offers the menu; "Retrieve" lists the segments of Joy and Calm.
            p->ChartClickSeries(0, 0, Qt::RightButton, QPoint());
            ASSERT_TRUE(p->barMenu());
            const QList<QAction*> actions = p->barMenu()->actions();
            ASSERT_EQ(actions.size(), 5);
            EXPECT_EQ(actions[4]->text(), QStringLiteral("Retrieve segments with JOY and CALM"));
            ASSERT_TRUE(actions[4]->isEnabled());
            p->barMenu()->hide();
            actions[4]->trigger();

            // Two left clicks on one bar within 0.3 s make its item the single target.
            p->ChartClickSeries(1, 0, Qt::LeftButton, QPoint());
            p->ChartClickSeries(1, 0, Qt::LeftButton, QPoint());
            EXPECT_EQ(CheckLists::checkedItems(p->TargetList), QStringList({"Joy"}));
            EXPECT_EQ(p->chart().SeriesCount(), 1);
            EXPECT_EQ(p->view(), THDProximityDlg::SideBySide);
            QTest::mouseClick(p->ReportBtn, Qt::LeftButton);
            // Item selection by hand shows the list of items to plot.
            QTest::mouseClick(p->SelectBtn, Qt::LeftButton);
            EXPECT_TRUE(p->KeywordList->isVisibleTo(p));

            // F11 gives the maps the whole screen, and takes it back.
            w->OvcNotebook1->setCurrentIndex(TDendrogram::Map2DPage);
            QTest::keyClick(w, Qt::Key_F11);
            EXPECT_TRUE(w->fullScreenMode());
            EXPECT_FALSE(w->Panel2D->isVisibleTo(w));
            QTest::keyClick(w, Qt::Key_F11);
            EXPECT_TRUE(w->Panel2D->isVisibleTo(w));
            w->reject();
        });
        steps.then<TOpChartDlg>([&](TOpChartDlg* d) {
            EXPECT_EQ(d->ChartName(), QStringLiteral("Chart1"));
            EXPECT_TRUE(d->BubbleSize->isEnabled()) << "the map shows bubbles";
            EXPECT_FALSE(d->PointSize->isEnabled());
            d->Pages->setCurrentIndex(1);
            d->LabelGap->setValue(7);
            d->BubbleSize->setValue(35);
            QTest::mouseClick(d->CloseBtn, Qt::LeftButton);
        });
        steps.then<TCoocHitDlg>([&](TCoocHitDlg* list) {
            ASSERT_EQ(list->HitGrid->rowCount(), 1);
            EXPECT_EQ(list->HitGrid->item(0, list->GetColPos(QStringLiteral("Codes")))->text(),
                      QStringLiteral("Calm - Joy"));
            list->reject();
        });
        steps.then<TSelectCloseDlg>([&](TSelectCloseDlg* d) {
            EXPECT_EQ(d->NbItems->value(), 30);
            EXPECT_TRUE(d->AcrossAll->isChecked());
            d->ManualSelect->setChecked(true);
            d->accept();
        });
        item("Bycode1")->trigger();
        ASSERT_TRUE(steps.done());
    }
    const QStringList added = pageInfos().mid(pagesBefore);
    ASSERT_EQ(added.size(), 3) << added.join('/').toStdString();
    EXPECT_TRUE(added[0].contains(QStringLiteral("2D Concept map"))) << added[0].toStdString();
    EXPECT_TRUE(added[1].contains(QStringLiteral("3D Concept map"))) << added[1].toStdString();
    EXPECT_TRUE(added[2].contains(QStringLiteral("Proximity plot"))) << added[2].toStdString();
    // The map's look is kept for the next opening.
    kv::rt::TIniFile ini(KMisc::Inifilename);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Chart1_1"), QStringLiteral("Mark gap"), 0), 7);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Chart1"), QStringLiteral("Bubble size"), 0), 35);

    save();
    reopen();
    EXPECT_EQ(pageInfos().mid(pagesBefore), added) << "the maps and the plot are kept in the report";
}

TEST_F(ConceptMapJourney, CasesGetEqualBubblesAndAProximityTableWithoutCounts) {
    codeThreeCodes();
    kvtest::ModalSteps steps;
    steps.then<TDendrogram>([&](TDendrogram* w) {
        ASSERT_TRUE(w->ClusterRecords->isChecked());
        w->OvcNotebook1->setCurrentIndex(TDendrogram::Map2DPage);
        ASSERT_TRUE(w->map2DComputed());
        QTest::mouseClick(w->isBubble2D, Qt::LeftButton);
        const std::vector<MapChart::Point>& points = w->Chart1->model().points;
        ASSERT_GE(points.size(), 2u);
        // A case's number in the table says nothing about its size.
        for (const MapChart::Point& p : points)
            EXPECT_DOUBLE_EQ(p.radius, points[0].radius) << p.label.toStdString();

        w->OvcNotebook1->setCurrentIndex(TDendrogram::ProximityPage);
        THDProximityDlg* p = w->HDProximity;
        ASSERT_GE(p->TargetList->count(), 2);
        EXPECT_EQ(p->CoocGrid->horizontalHeaderItem(5)->text(), QStringLiteral("Cosine"));
        for (int c = 2; c <= 4; ++c) EXPECT_TRUE(p->CoocGrid->isColumnHidden(c)) << c;
        ASSERT_EQ(p->chart().SeriesCount(), 1);
        ASSERT_GT(p->chart().Series(0).Count(), 0);
        p->ChartClickSeries(0, 0, Qt::LeftButton, QPoint());
        EXPECT_EQ(p->SelectedCat(), p->TargetList->item(0)->text());
        EXPECT_FALSE(p->RetrieveBtn->isEnabled()) << "segments are listed for codes only";
        w->reject();
    });
    item("CaseSimilarity1")->trigger();
    ASSERT_TRUE(steps.done());
}

// The 3D map recorded while it turns, pruned and captioned in the "Edit Video" dialog and saved
// as an animated GIF; then the network of the codes handed to Gephi as a GEXF file.
TEST_F(ConceptMapJourney, RecordTheTurningMapAndExportTheNetwork) {
    codeThreeCodes();
    const QString gif = path(QStringLiteral("videos/turn.gif"));
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("videos"))));
    int framesRecorded = 0, slidesAfterDelete = 0;
    QString blink, prefixed, networkFile, netDrawMessage;
    QStringList opened;
    bool videoEnabledBefore = true, runDisabledWhenAllIsolated = false;
    main->askTextHook = [](const QString& caption, const QString&, QString& value) {
        value = caption == QStringLiteral("Insert prefix") ? QStringLiteral("Map ") : QString();
        return true;
    };
    {
        kvtest::ModalSteps steps;
        steps.then<TDendrogram>([&](TDendrogram* w) {
            w->OccIndicator->setCurrentIndex(Cooccurrence::WithinDocument);
            w->OvcNotebook1->setCurrentIndex(TDendrogram::Map3DPage);
            ASSERT_TRUE(w->map3DComputed());
            videoEnabledBefore = w->VideoBtn->isEnabled();
            QTest::mouseClick(w->AnimateBtn, Qt::LeftButton);
            ASSERT_TRUE(w->VideoBtn->isEnabled()) << "recording needs the animation";
            const QString caption = w->windowTitle();
            QTest::mouseClick(w->VideoBtn, Qt::LeftButton);
            ASSERT_TRUE(w->videoDialog());
            // The ticks are driven here, so that the count is known.
            w->Timer1->stop();
            for (int i = 0; i < 4; ++i) w->Timer1Timer();
            framesRecorded = w->videoDialog()->frameCount();
            // The blinking is ticked here too: waiting on the clock fails on a loaded machine.
            ASSERT_TRUE(w->Timer2->isActive()) << "the caption blinks while recording";
            w->Timer2->stop();
            QMetaObject::invokeMethod(w->Timer2, "timeout");
            blink = w->windowTitle();
            QMetaObject::invokeMethod(w->Timer2, "timeout");
            EXPECT_EQ(w->windowTitle(), QStringLiteral("RECORDING!"));
            QTest::mouseClick(w->VideoBtn, Qt::LeftButton);  // ends the recording: the dialog shows
            EXPECT_EQ(w->windowTitle(), caption);
            EXPECT_FALSE(w->videoDialog()) << "the dialog goes with its showing";
            QTest::mouseClick(w->AnimateBtn, Qt::LeftButton);

            // The network: Gephi reads the GEXF file the dialog writes into the work folder.
            w->OvcNotebook1->setCurrentIndex(TDendrogram::DendrogramPage);
            EXPECT_EQ(w->NetworkBtn->text(), QStringLiteral("Gephi"));
            w->prepareNetworkDlg = [&](TNetworkDlg* d) {
                d->startProgram = [&](const QString& program, const QStringList& args) {
                    opened << program + u'|' + args.join(u' ');
                    return true;
                };
                d->execDialog = [&](QDialog* dlg) {
                    auto* n = static_cast<TNetworkDlg*>(dlg);
                    n->Prepare();
                    n->TrackBar1->setValue(500);
                    runDisabledWhenAllIsolated = !n->RunBtn->isEnabled() && !n->SaveBtn->isEnabled();
                    n->TrackBar1->setValue(0);
                    n->NoIsolatedNodes->setChecked(false);
                    return int(QDialog::Accepted);
                };
            };
            QTest::mouseClick(w->NetworkBtn, Qt::LeftButton);
            networkFile = QDir(KMisc::TempPath).filePath(QStringLiteral("Network.gexf"));
            w->SetNetworkProgram(4);
            ui.messages.clear();
            QTest::mouseClick(w->NetworkBtn, Qt::LeftButton);
            if (!ui.messages.empty()) netDrawMessage = ui.messages.back().message;
            w->reject();
        });
        steps.then<TFrmAnimation>([&](TFrmAnimation* v) {
            EXPECT_EQ(v->captions().value(0), QStringLiteral("Slide1"));
            v->AddPrefix();
            prefixed = v->slides().value(0).sCaption;
            v->selectRow(1);
            v->DeleteSlide();
            slidesAfterDelete = int(v->slides().size());
            v->cbDelay->setCurrentText(QStringLiteral("1/15"));
            v->cbReturn->setChecked(true);
            v->chooseVideoFile = [&] { return std::make_pair(path(QStringLiteral("videos/turn.png")), 2); };
            QTest::mouseClick(v->SaveBtn, Qt::LeftButton);
            QTest::mouseClick(v->CloseBtn, Qt::LeftButton);
        });
        item("Bycode1")->trigger();
        ASSERT_TRUE(steps.done());
    }
    EXPECT_FALSE(videoEnabledBefore);
    EXPECT_EQ(framesRecorded, 4);
    EXPECT_EQ(blink, QString()) << "the caption blinks";
    EXPECT_EQ(prefixed, QStringLiteral("Map Slide1"));
    EXPECT_EQ(slidesAfterDelete, 3);
    // The GIF: three slides played there and back, 1/15 s each.
    QImageReader reader(gif);
    EXPECT_EQ(reader.imageCount(), 5);
    EXPECT_TRUE(runDisabledWhenAllIsolated);
    QFile gexf(networkFile);
    ASSERT_TRUE(gexf.open(QIODevice::ReadOnly)) << networkFile.toStdString();
    const QByteArray text = gexf.readAll();
    EXPECT_TRUE(text.startsWith("<?xml"));
    for (const char* code : {"label=\"Calm\"", "label=\"Fear\"", "label=\"Joy\"", "kind=\"frequency\""})
        EXPECT_TRUE(text.contains(code)) << code;
    ASSERT_FALSE(opened.isEmpty());
    EXPECT_EQ(opened.first(), QStringLiteral("|") + networkFile) << "the desktop opens the file";
    EXPECT_EQ(netDrawMessage, QStringLiteral("NetDraw.exe not found!"));
    EXPECT_TRUE(QFileInfo::exists(QDir(KMisc::TempPath).filePath(QStringLiteral("network.vna"))));
    kv::rt::TIniFile ini(KMisc::Inifilename);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("SNA"), QStringLiteral("Application"), 0), 4);
    // The dialog's choices are kept with the project.
    save();
    reopen();
    EXPECT_EQ(KMisc::GetLpjOption(QStringLiteral("NETWORK"), QStringLiteral("Remove Isolated"), true), false);
}

// "Keep cluster structure" from either map's tool bar: the option shows on both maps, the plane
// map is scaled again from the distances it distorts, a change of the number of clusters scales it
// once more, and the option is there at the next opening as the "Boost Cluster" setting.
TEST_F(ConceptMapJourney, KeepClusterStructureFromBothMaps) {
    codeThreeCodes();
    std::vector<std::vector<double>> plain, kept;
    {
        kvtest::ModalSteps steps;
        steps.then<TDendrogram>([&](TDendrogram* w) {
            w->OccIndicator->setCurrentIndex(Cooccurrence::WithinDocument);
            w->Classic->setChecked(true);
            w->OvcNotebook1->setCurrentIndex(TDendrogram::Map2DPage);
            ASSERT_TRUE(w->map2DComputed());
            ASSERT_NE(w->Boost1, nullptr);
            ASSERT_NE(w->Boost2, nullptr);
            EXPECT_EQ(w->Boost1->toolTip(), QStringLiteral("Keep cluster structure"));
            EXPECT_FALSE(w->keepClusters());
            w->NbCluster1->setMaximum(3);
            w->NbCluster1->setValue(2);
            ASSERT_EQ(w->numberOfClusters(), 2);
            plain = rows(w->mds2());
            QTest::mouseClick(w->Boost1, Qt::LeftButton);
            EXPECT_TRUE(w->keepClusters());
            EXPECT_TRUE(w->Boost1->isChecked());
            EXPECT_TRUE(w->Boost2->isChecked()) << "both maps show the one option";
            ASSERT_TRUE(w->map2DComputed());
            kept = rows(w->mds2());
            EXPECT_NE(kept, plain) << "the plane map is scaled from the distorted distances";
            // One cluster: nothing to keep together, the plain map again.
            w->NbCluster1->setValue(1);
            ASSERT_TRUE(w->map2DComputed());
            EXPECT_EQ(rows(w->mds2()), plain);
            w->NbCluster1->setValue(2);
            EXPECT_EQ(rows(w->mds2()), kept);
            // The box map's button turns the same option.
            w->OvcNotebook1->setCurrentIndex(TDendrogram::Map3DPage);
            QTest::mouseClick(w->Boost2, Qt::LeftButton);
            EXPECT_FALSE(w->keepClusters());
            EXPECT_FALSE(w->Boost1->isChecked());
            EXPECT_TRUE(w->map3DComputed());
            QTest::mouseClick(w->Boost2, Qt::LeftButton);
            EXPECT_TRUE(w->keepClusters());
            w->reject();
        });
        item("Bycode1")->trigger();
        ASSERT_TRUE(steps.done());
    }
    kv::rt::TIniFile ini(KMisc::Inifilename);
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("MDS2"), QStringLiteral("Boost Cluster"), false));
    kvtest::ModalSteps again;
    again.then<TDendrogram>([&](TDendrogram* w) {
        EXPECT_TRUE(w->keepClusters());
        EXPECT_TRUE(w->Boost1->isChecked());
        EXPECT_TRUE(w->Boost2->isChecked());
        w->reject();
    });
    item("Bycode1")->trigger();
    ASSERT_TRUE(again.done());
}

}  // namespace
}  // namespace concept_map_journey_test
