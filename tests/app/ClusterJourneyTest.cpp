// A researcher looks for groups of similar sentences that nobody has coded yet: codes one
// sentence, opens Retrieve > Cluster Extraction..., asks for uncoded sentences in clusters of at
// least two, searches, loosens the similarity levels to the loosest, opens the loose cut for
// coding, and on opening the window again finds the same settings.

#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>

#include "forms/document/CodingWindowFixture.h"
#include "forms/retrieval/ClusteredRetrievalFrm.h"
#include "support/ModalSteps.h"

namespace cluster_journey_test {

namespace {

using namespace ClusteredRetrievalFrm;

// Two cases whose sentences fall into two groups of near repeats and a stray one.
class ClusterJourney : public codingtest::CodingWindow {
protected:
    void makeProject() override {
        study = path("projects/Study.hprj");
        ASSERT_TRUE(kvtest::MakeStudyProject(
            parts->session(), parts->dataModule(), study,
            {{QStringLiteral("Alice"),
              QStringLiteral("The storm hit the harbour at night. The storm hit the harbour again at night.\r\n"
                             "Schools hire teachers every spring."),
              {1}},
             {QStringLiteral("Bruno"),
              QStringLiteral("Schools hire teachers every spring again. Bread is baked daily."), {2}}},
            extraVariables));
    }
};

TEST_F(ClusterJourney, JourneyClusterUncodedSentencesAndOpenTheLooseCut) {
    ResetClusteredRetrievalFrm();
    openWithCodes();
    selectByText(QStringLiteral("Schools hire teachers every spring."));
    chooseCode(QStringLiteral("Fear"));
    QTest::mouseClick(coding().codeBtn(), Qt::LeftButton);
    ASSERT_EQ(codings().size(), 1);

    ClusterHandOver received;
    main->clusterDlgPrepared = [&](TClusterRetrievalDlg& d) {
        d.openClusteredCoding = [&](const ClusterHandOver& h) { received = h; };
    };
    {
        kvtest::ModalSteps steps;
        steps.then<TClusterRetrievalDlg>([&](TClusterRetrievalDlg* d) {
            d->Sentences->setChecked(true);
            d->UncodedOnly->setChecked(true);
            d->MinClusterSize->setValue(2);
            d->StopListNames->setCurrentIndex(0);
            QTest::mouseClick(d->SearchBtn, Qt::LeftButton);
            EXPECT_EQ(d->windowTitle(), QStringLiteral("Cluster retrieval 4 Hits"));
            EXPECT_FALSE(d->units().join(u'\n').contains(QStringLiteral("\tSchools hire teachers every spring.")));
            QTest::mouseClick(d->LooserBtn, Qt::LeftButton);
            QTest::mouseClick(d->LooserBtn, Qt::LeftButton);
            EXPECT_FALSE(d->LooserBtn->isEnabled());
            EXPECT_TRUE(d->Btn3->text().startsWith(QStringLiteral(" LOOSE  - "))) << d->Btn3->text().toStdString();
            if (d->Btn3->isVisibleTo(d)) QTest::mouseClick(d->Btn3, Qt::LeftButton);
            d->reject();
        });
        main->menuItem(QStringLiteral("ClusterRetrieval1"))->trigger();
        EXPECT_TRUE(steps.done());
    }
    ASSERT_FALSE(received.items.isEmpty()) << "the loose cut holds a cluster";
    EXPECT_EQ(received.unit, UnitSentences);
    for (const QString& item : received.items)
        EXPECT_FALSE(item.contains(QStringLiteral("\tSchools hire teachers every spring.\t")));

    // The window's settings were kept with the program's settings and come back.
    {
        kvtest::ModalSteps steps;
        steps.then<TClusterRetrievalDlg>([&](TClusterRetrievalDlg* d) {
            EXPECT_TRUE(d->Sentences->isChecked());
            EXPECT_TRUE(d->UncodedOnly->isChecked());
            EXPECT_EQ(d->MinClusterSize->value(), 2);
            EXPECT_FALSE(d->Pages->isTabEnabled(1));
            d->reject();
        });
        main->menuItem(QStringLiteral("ClusterRetrieval1"))->trigger();
        EXPECT_TRUE(steps.done());
    }
    ResetClusteredRetrievalFrm();
}

}  // namespace

}  // namespace cluster_journey_test
