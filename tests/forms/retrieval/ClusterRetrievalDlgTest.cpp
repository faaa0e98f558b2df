// The Cluster Extraction window over a real project, opened from the main window's menu.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>

#include "forms/core/CheckLists.h"
#include "forms/document/CodingWindowFixture.h"
#include "forms/retrieval/ClusterSettingFrm.h"
#include "forms/retrieval/ClusteredRetrievalFrm.h"
#include "support/ModalSteps.h"

namespace cluster_retrieval_dlg_test {

namespace {

using codingtest::CodingWindow;
using namespace ClusteredRetrievalFrm;

// Runs the cluster extraction window over small generated projects. makeProject writes the project
// file and keeps its path in study, a test opens that file, and withWindow then triggers the menu
// entry and runs the test's checks while the window is modal. What a cut hands over is caught by a
// callback installed before the window is shown, so it can be examined after the window has
// closed. One test works on the similarity dialog alone, and a derived fixture supplies enough
// paragraphs to bring up the question about too many units.
class ClusterWindow : public CodingWindow {
protected:
    void makeProject() override {
        study = path("projects/Study.hprj");
        // The expected numbers below rest on these five paragraphs: two about the storm, two about
        // schools, and one about bread that resembles none of the others. Changing a text or a
        // line break changes the hit count, the clusters and the percentage.
        ASSERT_TRUE(kvtest::MakeStudyProject(
            parts->session(), parts->dataModule(), study,
            {{QStringLiteral("Alice"),
              QStringLiteral("The storm hit the harbour at night.\r\nThe storm hit the harbour again at night.\r\n"
                             "Schools hire teachers every spring."),
              {1}},
             {QStringLiteral("Bruno"),
              QStringLiteral("Schools hire teachers every spring again.\r\nBread is baked daily."), {2}}},
            extraVariables));
    }
    // Opens the window from the menu and runs steps on it while it is shown modally.
    void withWindow(const std::function<void(TClusterRetrievalDlg&)>& act) {
        kvtest::ModalSteps steps;
        // The step has to be registered before the menu entry is triggered, because trigger()
        // returns only after the modal window has closed. A failed ASSERT inside act leaves just
        // that lambda, so reject() still runs and the test cannot hang on an open window.
        steps.then<TClusterRetrievalDlg>([&](TClusterRetrievalDlg* d) {
            act(*d);
            d->reject();
        });
        main->menuItem(QStringLiteral("ClusterRetrieval1"))->trigger();
        EXPECT_TRUE(steps.done());
    }
    static std::array<int, 3> sliders(TClusterSettingDlg* s) {
        return {s->Slider1->value(), s->Slider2->value(), s->Slider3->value()};
    }
};

TEST_F(ClusterWindow, ClustersParagraphsMovesLevelsAndHandsOverACut) {
    main->OpenTheFile(study);
    ASSERT_TRUE(parts->session().isOpen());
    ClusterHandOver received;
    int handOvers = 0;
    // The callback is attached while the window is being prepared, since the window exists only
    // inside the blocking menu call. It stores the hand-over in locals of the test that outlive
    // the window.
    main->clusterDlgPrepared = [&](TClusterRetrievalDlg& d) {
        d.openClusteredCoding = [&](const ClusterHandOver& h) {
            received = h;
            ++handOvers;
            EXPECT_FALSE(d.isVisible()) << "the extraction window steps aside";
        };
    };
    withWindow([&](TClusterRetrievalDlg& d) {
        EXPECT_FALSE(d.Pages->isTabEnabled(1));
        EXPECT_EQ(CheckLists::checkedItems(d.MemoList), QStringList{QStringLiteral("TEXT")});
        EXPECT_EQ(d.StopListNames->itemText(0), QStringLiteral("<None>"));
        EXPECT_EQ(d.StopListNames->itemText(1), QStringLiteral("<Custom List>"));
        d.StopListNames->setCurrentIndex(0);
        // With a minimum of two, the bread paragraph forms no cluster of its own. That leaves 4 of
        // the 5 units in 2 clusters, which is the 80% shown on the button.
        d.MinClusterSize->setValue(2);
        QTest::mouseClick(d.SearchBtn, Qt::LeftButton);
        ASSERT_TRUE(d.Pages->isTabEnabled(1));
        EXPECT_EQ(d.Pages->currentIndex(), 1);
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Cluster retrieval 5 Hits"));
        EXPECT_EQ(d.units().size(), 5) << "the unit list is back from the hit file";
        EXPECT_EQ(d.Btn1->text(), QStringLiteral(" TIGHT  - 4 items in 2 clusters (80%)"));
        EXPECT_TRUE(d.Btn1->isVisibleTo(&d));

        // The settings dialog may be a child of this window or of the main window, so both are
        // searched.
        auto* levels = d.findChild<TClusterSettingDlg*>();
        if (!levels) levels = main->findChild<TClusterSettingDlg*>();
        ASSERT_NE(levels, nullptr);
        EXPECT_EQ(sliders(levels), (std::array<int, 3>{55, 40, 25}));
        // Clicks on a disabled button do nothing, so the loops may click more often than there are
        // steps and still stop at the end of the scale. The starting levels lie two steps above
        // the loosest, which is why two clicks on Tighter restore 55, 40 and 25.
        for (int i = 0; i < 3; ++i) QTest::mouseClick(d.TighterBtn, Qt::LeftButton);
        EXPECT_EQ(sliders(levels), (std::array<int, 3>{95, 90, 85}));
        EXPECT_FALSE(d.TighterBtn->isEnabled());
        EXPECT_TRUE(d.LooserBtn->isEnabled());
        for (int i = 0; i < 5; ++i) QTest::mouseClick(d.LooserBtn, Qt::LeftButton);
        EXPECT_EQ(sliders(levels), (std::array<int, 3>{8, 6, 4}));
        EXPECT_FALSE(d.LooserBtn->isEnabled());
        EXPECT_EQ(levels->Label3->text(), QStringLiteral("4%"));
        QTest::mouseClick(d.TighterBtn, Qt::LeftButton);
        QTest::mouseClick(d.TighterBtn, Qt::LeftButton);
        EXPECT_EQ(sliders(levels), (std::array<int, 3>{55, 40, 25}));

        QTest::mouseClick(d.Btn1, Qt::LeftButton);
        // The window was hidden during the callback and must be back once the callback returns.
        EXPECT_TRUE(d.isVisible());
    });
    EXPECT_EQ(handOvers, 1);
    ASSERT_EQ(received.items.size(), 4);
    EXPECT_EQ(received.unit, UnitParagraphs);
    EXPECT_EQ(received.keywords.size(), 2);
    EXPECT_TRUE(received.keywords[0].split(u'|').contains(QStringLiteral("STORM"))) << received.keywords[0].toStdString();
    // Items are tab-separated records. The document's first paragraph is looked for at the end of
    // the list, so this check depends on the order of the items as well as on their content.
    const QStringList first = received.items.back().split(u'\t');
    EXPECT_EQ(first.value(1), QStringLiteral("The storm hit the harbour at night."));
    EXPECT_EQ(first.value(2), QStringLiteral("1"));
}

TEST_F(ClusterWindow, UsersCannotCrossTheSimilarityLevels) {
    TClusterSettingDlg levels;
    levels.Slider1->setValue(30);  // not above medium (40)
    EXPECT_EQ(levels.Slider1->value(), 55);
    levels.Slider3->setValue(4);  // below 5
    EXPECT_EQ(levels.Slider3->value(), 25);
    levels.Slider2->setValue(50);
    EXPECT_EQ(levels.Slider2->value(), 50);
    EXPECT_EQ(levels.Label2->text(), QStringLiteral("50%"));
    // Equal values are refused too. The slider falls back to 50, the last accepted value, and not
    // to its initial 40.
    levels.Slider2->setValue(55);  // not strictly below tight
    EXPECT_EQ(levels.Slider2->value(), 50);
}

// One document of 20,001 paragraphs besides the study's own.
class LargeClusterWindow : public ClusterWindow {
protected:
    void makeProject() override {
        QStringList paragraphs;
        // The numbers run from 0 to 20000, which gives 20,001 paragraphs; Bruno's single one
        // brings the total to 20,002 units.
        for (int i = 0; i < 20001; ++i) paragraphs << QStringLiteral("Unit %1 here.").arg(i);
        study = path("projects/Study.hprj");
        ASSERT_TRUE(kvtest::MakeStudyProject(parts->session(), parts->dataModule(), study,
                                             {{QStringLiteral("Alice"), paragraphs.join(QStringLiteral("\r\n")), {1}},
                                              {QStringLiteral("Bruno"), QStringLiteral("Short."), {2}}},
                                             extraVariables));
    }
};

TEST_F(LargeClusterWindow, MoreThanTwentyThousandUnitsAskAndNoStopsTheRun) {
    main->OpenTheFile(study);
    ASSERT_TRUE(parts->session().isOpen());
    // The answer must be in place before the window opens, as the question comes up during the
    // click on Search.
    ui.answers = {UiServices::mrNo};
    withWindow([&](TClusterRetrievalDlg& d) {
        QTest::mouseClick(d.SearchBtn, Qt::LeftButton);
        EXPECT_FALSE(d.Pages->isTabEnabled(1));
        // Refusing stops the run after the units were counted: the count and the title are set,
        // but no cluster object exists and the results page stays disabled.
        EXPECT_EQ(d.hitCount(), 20002);
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Cluster retrieval 20002 Hits"));
        EXPECT_EQ(d.cluster(), nullptr);
    });
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_EQ(ui.messages.back().message, kTooManyQuestion);
}

}  // namespace

}  // namespace cluster_retrieval_dlg_test
