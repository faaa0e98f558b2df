// The correspondence plot of a coding-by-variable crosstab: the axes a table allows, the groups'
// contrast slider, the noise switch, the removal of a group from the map's menu and the
// statistics outputs; with three axes the 3D map turned by mouse and animation, the colour
// gradients, the chart options and the copies.

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

#include "forms/document/CodingWindowFixture.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/mainwindow/GridExport.h"
#include "forms/multivariate/PCOoptFrm.h"
#include "forms/multivariate/PcoFrm.h"
#include "forms/multivariate/hvFrmAnimation.h"
#include "forms/statistics/CodeFreqFrm.h"
#include "multivariate/maps/PcoColors.h"
#include "platform/runtime/IniFiles.h"
#include "statistics/Pmat3.h"
#include "support/ModalSteps.h"

#include <QFileInfo>

namespace pco_dlg_test {

namespace {

using codingtest::CodingWindow;

class PcoWindow : public CodingWindow {
protected:
    // Fear on "the storm" in both cases, Joy on "calm" in Alice's; the table by NAME.
    void codeTwoCases() {
        CodeFreqFrm::ResetCodeFreqFrm();
        codeFearInBothCasesAndJoyInAlices();
        main->casesPane().SaveModifications();
    }
    static void tabulate(TCodeFreqDlg& freq) {
        freq.FillLists();
        freq.VarList->setCurrentIndex(freq.VarList->findText(QStringLiteral("NAME")));
        freq.RunClick();
    }
    static const TPcoDLG::MapPoint* point(const TPcoDLG& dlg, const QString& label, bool group) {
        for (const TPcoDLG::MapPoint& p : dlg.points())
            if (p.label == label && p.group == group) return &p;
        return nullptr;
    }
};

TEST_F(PcoWindow, GroupContrastNoiseAndRemovalFromTheMapMenu) {
    codeTwoCases();
    TCodeFreqDlg freq(*main);
    tabulate(freq);
    ASSERT_EQ(CodeFreqFrm::NbCrossCols, 2);
    TPcoDLG dlg(*main, freq);
    dlg.show();
    const Pco::Analysis& a = dlg.analysis();
    ASSERT_EQ(a.axes, 1) << "two codes by two cases";
    EXPECT_FALSE(dlg.WhichAxis->isVisibleTo(&dlg)) << "the axis choice needs three axes";
    // The groups in the crosstab's column order.
    QStringList headers;
    for (int c = 1; c <= CodeFreqFrm::NbCrossCols; ++c) headers << freq.grid()[0][c];
    EXPECT_EQ(a.groups, headers);
    EXPECT_EQ(headers.size(), 2);
    // With one axis each point stands on the diagonal; without noise exactly.
    const TPcoDLG::MapPoint* fear = point(dlg, QStringLiteral("Fear"), false);
    ASSERT_TRUE(fear);
    EXPECT_DOUBLE_EQ(fear->x, fear->y);
    EXPECT_DOUBLE_EQ(fear->x, a.code(int(a.codes.indexOf("Fear")), 1));
    const double fearX = fear->x;

    // The groups' contrast: 100 puts every group on the origin, -100 doubles their distance.
    const double alice = point(dlg, QStringLiteral("Alice"), true)->x;
    ASSERT_NE(alice, 0);
    dlg.GroupMult->setValue(100);
    EXPECT_DOUBLE_EQ(point(dlg, QStringLiteral("Alice"), true)->x, 0);
    dlg.GroupMult->setValue(-100);
    EXPECT_DOUBLE_EQ(point(dlg, QStringLiteral("Alice"), true)->x, 2 * alice);
    dlg.GroupMult->setValue(0);
    EXPECT_DOUBLE_EQ(point(dlg, QStringLiteral("Alice"), true)->x, alice);
    // "Groups" unchecked hides the contrast slider.
    dlg.Group2D->setChecked(false);
    EXPECT_FALSE(dlg.GroupMult->isVisibleTo(&dlg));
    dlg.Group2D->setChecked(true);

    // Noise moves points only vertically; switching it off puts them back.
    dlg.isNoise->setChecked(true);
    EXPECT_DOUBLE_EQ(point(dlg, QStringLiteral("Fear"), false)->x, fearX);
    dlg.isNoise->setChecked(false);
    fear = point(dlg, QStringLiteral("Fear"), false);
    EXPECT_DOUBLE_EQ(fear->x, fearX);
    EXPECT_DOUBLE_EQ(fear->y, fearX);

    // A band drawn while "Zoom In" is down narrows the plotted range; "Zoom Reset" restores it.
    const QRectF full = dlg.mapRange();
    dlg.Zoom2DBtn->setChecked(true);
    const QPoint from(dlg.Chart1->width() / 4, dlg.Chart1->height() / 4);
    const QPoint to(dlg.Chart1->width() / 2, dlg.Chart1->height() / 2);
    QTest::mousePress(dlg.Chart1, Qt::LeftButton, {}, from);
    QTest::mouseMove(dlg.Chart1, to);
    QTest::mouseRelease(dlg.Chart1, Qt::LeftButton, {}, to);
    const QRectF zoomed = dlg.mapRange();
    EXPECT_NEAR(zoomed.width(), full.width() / 4, full.width() / 50);
    EXPECT_NEAR(zoomed.left(), full.left() + full.width() / 4, full.width() / 50);
    QTest::mouseClick(dlg.Resize2D, Qt::LeftButton);
    EXPECT_EQ(dlg.mapRange(), full);
    dlg.Zoom2DBtn->setChecked(false);

    // Alice removed from the map's menu: Joy, coded only in her case, goes with her.
    QMenu* shown = nullptr;
    dlg.popupMenu = [&](QMenu* m, const QPoint&) { shown = m; };
    QTest::mouseClick(dlg.Chart1, Qt::RightButton, {},
                      dlg.pixelOf(*point(dlg, QStringLiteral("Alice"), true)));
    ASSERT_TRUE(shown);
    QAction* remove = nullptr;
    for (QAction* act : dlg.RemoveMenu->actions())
        if (act->text() == QStringLiteral("Alice")) remove = act;
    ASSERT_TRUE(remove);
    remove->trigger();
    EXPECT_EQ(dlg.removedGroups(), QStringList{"Alice"});
    EXPECT_EQ(dlg.removedCodes(), QStringList{"Joy"});
    EXPECT_EQ(dlg.analysis().axes, 0);
    EXPECT_TRUE(dlg.points().isEmpty());
    // The statistics still name what is left.
    bool bruno = false;
    for (int r = 0; r < dlg.MGrid->rowCount(); ++r)
        bruno = bruno || (dlg.MGrid->item(r, 1) && dlg.MGrid->item(r, 1)->text() == QStringLiteral("Bruno"));
    EXPECT_TRUE(bruno);

    QString printed, saved;
    main->askPrintTitle = [](QString&) { return true; };
    main->printGrid = [&](const GridIOUnit::TExportGrid&, const QString& title) { printed = title; };
    main->chooseTableFile = [&](const QString& title) {
        saved = title;
        return std::pair{path(QStringLiteral("ca.csv")), int(GridIOUnit::teCsv)};
    };
    ui.answers = {UiServices::mrNo};
    QTest::mouseClick(dlg.PrintDendo, Qt::LeftButton);
    QTest::mouseClick(dlg.SpeedButton3, Qt::LeftButton);
    EXPECT_EQ(printed, QStringLiteral("3D Correspondence analysis"));
    EXPECT_EQ(saved, QStringLiteral("3D Correspondence analysis"));
    CodeFreqFrm::ResetCodeFreqFrm();
}

// Four cases and four codes whose crosstab has three axes: Joy in Alice's and Bruno's cases, Fear
// in Bruno's and Chen's, Hope in Chen's, Calm in Chen's and Dana's.
class PcoWindow3D : public PcoWindow {
protected:
    void makeProject() override {
        study = path("projects/Study.hprj");
        ASSERT_TRUE(
            kvtest::MakeStudyProject(parts->session(), parts->dataModule(), study,
                                     {{QStringLiteral("Alice"), QStringLiteral("alpha words here."), {}},
                                      {QStringLiteral("Bruno"), QStringLiteral("alpha beta words."), {}},
                                      {QStringLiteral("Chen"), QStringLiteral("beta gamma delta."), {}},
                                      {QStringLiteral("Dana"), QStringLiteral("delta at the end."), {}}}));
    }
    void codeFourCases() {
        CodeFreqFrm::ResetCodeFreqFrm();
        openWithCodes();
        codebook::CodeTreeModel& tree = coding().codebook().Tree();
        codebook::CodeItem* emotions = tree.FindItem(QStringLiteral("Emotions"));
        ASSERT_TRUE(emotions);
        tree.AddItem(emotions, {QStringLiteral("Hope"), false, 0x00FFFF, 2, false, {"", "", "", "", "", ""}});
        tree.AddItem(emotions, {QStringLiteral("Calm"), false, 0xFF00FF, 2, false, {"", "", "", "", "", ""}});
        coding().codebook().SaveCodebook();
        const std::vector<std::vector<std::pair<const char*, const char*>>> plan = {
            {{"alpha", "Joy"}},
            {{"alpha", "Joy"}, {"beta", "Fear"}},
            {{"beta", "Fear"}, {"gamma", "Hope"}, {"delta", "Calm"}},
            {{"delta", "Calm"}}};
        for (std::size_t c = 0; c < plan.size(); ++c) {
            if (c > 0) main->casesPane().NextCaseBtnClick();
            for (const auto& [text, code] : plan[c])
                codeText(QString::fromLatin1(text), QString::fromLatin1(code));
        }
        main->casesPane().SaveModifications();
    }
    static std::vector<KMisc::TColor> colorsOf(const TPcoDLG& dlg, bool groups) {
        std::vector<KMisc::TColor> out;
        for (const TPcoDLG::Map3DPoint& m : dlg.points3D())
            if (m.group == groups) out.push_back(m.color.value_or(-1));
        return out;
    }
    static std::vector<double> coordinates(const TPcoDLG& dlg, bool groups, int axis) {
        std::vector<double> out;
        for (const TPcoDLG::Map3DPoint& m : dlg.points3D())
            if (m.group == groups) out.push_back(axis == 1 ? m.at.x : axis == 2 ? m.at.y : m.at.z);
        return out;
    }
};

TEST_F(PcoWindow3D, ThreeDMapTurnsAnimatesAndColoursByTheThirdAxis) {
    ASSERT_NO_FATAL_FAILURE(codeFourCases());
    PCOopt::FourColors() = Pco::FourColors();
    TCodeFreqDlg freq(*main);
    tabulate(freq);
    ASSERT_EQ(CodeFreqFrm::NbCrossCols, 4);
    auto dlg = std::make_unique<TPcoDLG>(*main, freq);
    dlg->resize(1000, 700);
    dlg->show();
    ASSERT_EQ(dlg->analysis().axes, 3);
    const int tab3D = dlg->Notebook->indexOf(dlg->Map3DPage);
    EXPECT_TRUE(dlg->Notebook->isTabVisible(tab3D));
    EXPECT_TRUE(dlg->Gradient2D->isEnabled());
    EXPECT_TRUE(dlg->WhichAxis->isVisibleTo(dlg.get()));
    ASSERT_EQ(dlg->points3D().size(), dlg->analysis().codes.size() + dlg->analysis().groups.size());

    // Rotate mode: a drag to the right by a quarter of the chart turns it by 25 degrees.
    dlg->Notebook->setCurrentWidget(dlg->Map3DPage);
    QTest::mouseClick(dlg->RotateBtn, Qt::LeftButton);
    EXPECT_TRUE(dlg->RotateBtn->isChecked());
    const TPcoDLG::Map3DPoint& first = dlg->points3D().front();
    const QPoint before = dlg->pixelOf3D(first);
    const QPoint centre = dlg->Chart2->rect().center();
    const QPoint right = centre + QPoint(dlg->Chart2->width() / 4, 0);
    QTest::mousePress(dlg->Chart2, Qt::LeftButton, {}, centre);
    QTest::mouseMove(dlg->Chart2, right);
    QTest::mouseRelease(dlg->Chart2, Qt::LeftButton, {}, right);
    EXPECT_EQ(dlg->view3D().rotation, Pco::DragRotation(336, dlg->Chart2->width() / 4, dlg->Chart2->width()));
    EXPECT_EQ(dlg->view3D().elevation, 343);
    EXPECT_NE(dlg->pixelOf3D(first), before) << "the labels turn with the chart";
    // "Zoom In" and "Rotate" exclude each other.
    QTest::mouseClick(dlg->Zoom3DBtn, Qt::LeftButton);
    EXPECT_FALSE(dlg->RotateBtn->isChecked());

    // Animated rotation swings around the turn reached, and stops with its button.
    const int base = dlg->view3D().rotation;
    QTest::mouseClick(dlg->AnimateBtn, Qt::LeftButton);
    EXPECT_TRUE(dlg->Timer1->isActive());
    for (int i = 0; i < 5; ++i) dlg->AnimationTick();
    EXPECT_EQ(std::abs(Pco::WrapDegrees(dlg->view3D().rotation - base + 180) - 180), 5);
    QTest::mouseClick(dlg->AnimateBtn, Qt::LeftButton);
    EXPECT_FALSE(dlg->Timer1->isActive());

    // The 3D gradient colours each series by its third coordinate; off again, no colours.
    QTest::mouseClick(dlg->Gradient3D, Qt::LeftButton);
    EXPECT_EQ(colorsOf(*dlg, false), Pco::Color3DPoints(coordinates(*dlg, false, 3), Pco::FourColors()));
    EXPECT_EQ(colorsOf(*dlg, true), Pco::Color3DPoints(coordinates(*dlg, true, 3), Pco::FourColors()));
    QTest::mouseClick(dlg->Gradient3D, Qt::LeftButton);
    for (const KMisc::TColor c : colorsOf(*dlg, false)) EXPECT_EQ(c, -1);

    // The 2D gradient colours by the axis the map hides: the third, then the first.
    auto code2D = [&](const QString& label) -> std::optional<KMisc::TColor> {
        for (const TPcoDLG::MapPoint& m : dlg->points())
            if (m.label == label && !m.group) return m.color;
        return std::nullopt;
    };
    QStringList codes3D;
    for (const TPcoDLG::Map3DPoint& m : dlg->points3D())
        if (!m.group) codes3D << m.at.label;
    dlg->Notebook->setCurrentIndex(0);
    QTest::mouseClick(dlg->Gradient2D, Qt::LeftButton);
    auto expected = [&](int axis) {
        return Pco::ColorPoints({QStringLiteral("Fear")}, codes3D, coordinates(*dlg, false, axis),
                                Pco::FourColors())[0];
    };
    EXPECT_EQ(code2D(QStringLiteral("Fear")), expected(3));
    dlg->WhichAxis->setCurrentIndex(2);
    EXPECT_EQ(code2D(QStringLiteral("Fear")), expected(1));
    EXPECT_NE(expected(1), expected(3));

    // The chart options of the 3D map: walls off, the back-to colour changed, gradient enabled.
    dlg->Notebook->setCurrentWidget(dlg->Map3DPage);
    bool transparentEnabled = true;
    QString pageShown;
    dlg->execDialog = [&](QDialog* d) {
        auto* opt = static_cast<TPcoChartOpt*>(d);
        opt->show();
        pageShown = opt->Pages->tabText(opt->Pages->currentIndex());
        EXPECT_EQ(opt->PCOChartName(), QStringLiteral("Chart2"));
        opt->WallVisible->setChecked(false);
        transparentEnabled = opt->WallTransparent->isEnabled();
        // A transparent label has no border or background to choose.
        opt->MarksTransparent->setChecked(false);
        EXPECT_TRUE(opt->MarksFrameVisible->isEnabled());
        opt->MarksTransparent->setChecked(true);
        EXPECT_FALSE(opt->MarksFrameVisible->isEnabled());
        EXPECT_FALSE(opt->MarksBackColor->isEnabled());
        EXPECT_TRUE(dlg->look3D.codes.transparent);
        // A cancelled font dialog changes nothing; a confirmed one applies at once.
        const kv::chart::TChartFont font = dlg->look3D.codes.font;
        opt->chooseFont = [](QFont& f) {
            f.setItalic(true);
            return false;
        };
        QTest::mouseClick(opt->ChangeMarksFont, Qt::LeftButton);
        EXPECT_EQ(dlg->look3D.codes.font, font);
        opt->chooseFont = [](QFont& f) {
            f.setItalic(true);
            return true;
        };
        QTest::mouseClick(opt->ChangeMarksFont, Qt::LeftButton);
        EXPECT_TRUE(dlg->look3D.codes.font.italic);
        opt->Gradient->setChecked(true);
        opt->Color3D4->setCurrentIndex(opt->Color3D4->findText(QStringLiteral("Red")));
        Q_EMIT opt->Color3D4->activated(opt->Color3D4->currentIndex());
        opt->hide();
        return int(QDialog::Accepted);
    };
    QTest::mouseClick(dlg->EditChartBtn2, Qt::LeftButton);
    EXPECT_EQ(pageShown, QStringLiteral("Code Labels"));
    EXPECT_FALSE(dlg->look3D.wallsVisible);
    EXPECT_FALSE(dlg->ViewWalls->isChecked());
    EXPECT_TRUE(dlg->look3D.back.clear);
    EXPECT_FALSE(transparentEnabled);
    EXPECT_TRUE(dlg->Gradient3D->isChecked()) << "the dialog's switch is the window's button";
    EXPECT_EQ(PCOopt::FourColors().backTo, 0x0000FF);
    EXPECT_EQ(colorsOf(*dlg, true), Pco::Color3DPoints(coordinates(*dlg, true, 3), PCOopt::FourColors()));

    // "Copy as Metafile" puts an SVG drawing and a bitmap of the 3D map on the clipboard.
    QApplication::clipboard()->clear();
    for (QAction* a : dlg->PopupMenu1->actions())
        if (a->text() == QStringLiteral("Copy as Metafile")) a->trigger();
    const QMimeData* copied = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(copied);
    EXPECT_TRUE(copied->data(QStringLiteral("image/svg+xml")).contains("<svg"));
    EXPECT_TRUE(copied->hasImage());
    EXPECT_TRUE(copied->data(QStringLiteral("image/svg+xml")).contains("Calm"));

    // "Codes" unchecked: the codes go blank and off the map.
    dlg->Cat3D->setChecked(false);
    for (const TPcoDLG::Map3DPoint& m : dlg->points3D()) {
        if (!m.group) {
            EXPECT_EQ(m.at.label, QStringLiteral(" "));
        }
    }

    // F11 on a map page gives the bare view and back; Ctrl+Shift+D starts the presentation.
    QTest::keyClick(dlg.get(), Qt::Key_F11);
    EXPECT_FALSE(dlg->Notebook->tabBar()->isVisibleTo(dlg.get()));
    EXPECT_FALSE(dlg->RotateBtn->isVisibleTo(dlg.get()));
    EXPECT_TRUE(dlg->isVisible());
    QTest::keyClick(dlg.get(), Qt::Key_F11);
    EXPECT_TRUE(dlg->Notebook->tabBar()->isVisibleTo(dlg.get()));
    dlg->Notebook->setCurrentIndex(0);
    QTest::keyClick(dlg.get(), Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(dlg->Notebook->currentWidget(), dlg->Map3DPage);
    EXPECT_TRUE(dlg->Timer1->isActive());
    EXPECT_EQ(dlg->look3D.groups.font.size, 18);
    EXPECT_EQ(dlg->look3D.groups.back, 0x00FFFF);
    // Closing stops the animation.
    dlg->reject();
    EXPECT_FALSE(dlg->Timer1->isActive());
    EXPECT_FALSE(dlg->AnimateBtn->isChecked());

    // Closing the window stores the edited chart's settings and the gradient colours.
    dlg.reset();
    kv::rt::TIniFile ini(KMisc::Inifilename);
    EXPECT_FALSE(ini.ReadBool(QStringLiteral("PCOChart2"), QStringLiteral("Wall visible"), true));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("PCO"), QStringLiteral("To 3D Back"), 0), 0x0000FF);
    PCOopt::FourColors() = Pco::FourColors();
    CodeFreqFrm::ResetCodeFreqFrm();
}

TEST_F(PcoWindow3D, RecordingTheTurningMapIntoAVideo) {
    ASSERT_NO_FATAL_FAILURE(codeFourCases());
    TCodeFreqDlg freq(*main);
    tabulate(freq);
    const QString avi = path(QStringLiteral("turn.avi"));
    int slides = 0;
    {
        TPcoDLG dlg(*main, freq);
        dlg.resize(900, 650);
        dlg.show();
        ASSERT_EQ(dlg.analysis().axes, 3);
        dlg.Notebook->setCurrentWidget(dlg.Map3DPage);
        EXPECT_FALSE(dlg.VideoBtn->isEnabled()) << "disabled until the animation runs";
        QTest::mouseClick(dlg.AnimateBtn, Qt::LeftButton);
        ASSERT_TRUE(dlg.VideoBtn->isEnabled());
        dlg.Timer1->stop();
        QTest::mouseClick(dlg.VideoBtn, Qt::LeftButton);
        ASSERT_TRUE(dlg.recording());
        for (int i = 0; i < 3; ++i) dlg.AnimationTick();
        ASSERT_EQ(dlg.videoDialog()->frameCount(), 3);
        EXPECT_EQ(dlg.videoDialog()->captions(), (QStringList{"Slide1", "Slide2", "Slide3"}));
        kvtest::ModalSteps steps;
        steps.then<TFrmAnimation>([&](TFrmAnimation* v) {
            slides = int(v->slides().size());
            EXPECT_LE(v->width(), 1366);
            EXPECT_LE(v->height(), 768 - 40);
            EXPECT_LE(v->minimumSizeHint().width(), 1366);
            // Captions drawn into the frames at the bottom right, on a background.
            v->gbCaption->setChecked(true);
            v->cbBackground->setChecked(true);
            v->cbPosition->setCurrentIndex(8);
            EXPECT_FALSE(v->previewImage().isNull());
            v->cbCompression->setCurrentIndex(0);  // "None"
            EXPECT_EQ(v->fourCC(), 0u);
            v->chooseVideoFile = [&] { return std::make_pair(path(QStringLiteral("turn")), 1); };
            QTest::mouseClick(v->SaveBtn, Qt::LeftButton);
            EXPECT_EQ(v->lastSaved(), avi);
            // The preview plays there and back with "Return to start".
            v->cbReturn->setChecked(true);
            QTest::mouseClick(v->PreviewBtn, Qt::LeftButton);
            EXPECT_TRUE(v->previewRunning());
            EXPECT_FALSE(v->SaveBtn->isEnabled());
            QStringList played{QString::number(v->selectedRow())};
            while (v->previewRunning() && played.size() < 10) {
                v->PreviewTick();
                played << QString::number(v->selectedRow());
            }
            EXPECT_EQ(played.join(u','), QStringLiteral("0,1,2,1,0"));
            EXPECT_TRUE(v->SaveBtn->isEnabled());
            QTest::mouseClick(v->CloseBtn, Qt::LeftButton);
        });
        QTest::mouseClick(dlg.VideoBtn, Qt::LeftButton);
        EXPECT_TRUE(steps.done());
        EXPECT_FALSE(dlg.recording());
        // Closing while recording leaves no capture behind; recording again starts a new one.
        QTest::mouseClick(dlg.VideoBtn, Qt::LeftButton);
        dlg.AnimationTick();
        ASSERT_TRUE(dlg.recording());
        dlg.close();
        EXPECT_FALSE(dlg.recording());
        EXPECT_FALSE(dlg.VideoBtn->isChecked());
    }
    EXPECT_EQ(slides, 3);
    EXPECT_GT(QFileInfo(avi).size(), 0);
    CodeFreqFrm::ResetCodeFreqFrm();
}

TEST_F(PcoWindow, NoThirdAxisNoThreeDTab) {
    codeTwoCases();
    TCodeFreqDlg freq(*main);
    tabulate(freq);
    TPcoDLG dlg(*main, freq);
    dlg.show();
    ASSERT_LT(dlg.analysis().axes, 3);
    EXPECT_FALSE(dlg.Notebook->isTabVisible(dlg.Notebook->indexOf(dlg.Map3DPage)));
    EXPECT_FALSE(dlg.Gradient2D->isEnabled());
    EXPECT_TRUE(dlg.points3D().isEmpty());
    // Nothing to copy from the statistics page.
    dlg.Notebook->setCurrentIndex(dlg.Notebook->count() - 1);
    EXPECT_TRUE(dlg.ActiveMapImage().isNull());
    EXPECT_TRUE(dlg.ActiveMapSvg().isEmpty());
    CodeFreqFrm::ResetCodeFreqFrm();
}

TEST_F(PcoWindow, EngineRefusalShowsItsMessageAndKeepsTheWindowOpen) {
    codeTwoCases();
    TCodeFreqDlg freq(*main);
    tabulate(freq);
    ASSERT_TRUE(CodeFreqFrm::CrossMatrix);
    ASSERT_EQ(CodeFreqFrm::CrossMatrix->NbCols(), 2);
    // Nothing coded with the second code in either case: a code total of 0.
    for (int g = 1; g <= 2; ++g) CodeFreqFrm::CrossMatrix->Store(2, g, 0);
    ui.messages.clear();
    TPcoDLG dlg(*main, freq);
    dlg.show();
    ASSERT_EQ(ui.messages.size(), 1u);
    // Rows (groups) are checked before columns (codes): the group left empty is named.
    EXPECT_TRUE(ui.messages.front().message.endsWith(QStringLiteral(" has a total of 0; this analysis cannot be computed.")))
        << ui.messages.front().message.toStdString();
    EXPECT_TRUE(dlg.isVisible()) << "the window stays open";
    EXPECT_EQ(dlg.MGrid->rowCount(), 0) << "the statistics are not filled";
    EXPECT_TRUE(dlg.points().isEmpty());
    EXPECT_TRUE(dlg.chartOptions()) << "the rest of the first activation still ran";
    // The map's menu still works on the next activation: nothing breaks when asked to redraw.
    dlg.Redraw2D();
    EXPECT_TRUE(dlg.points().isEmpty());
    CodeFreqFrm::ResetCodeFreqFrm();
}

}  // namespace

}  // namespace pco_dlg_test
