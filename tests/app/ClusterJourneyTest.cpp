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

using codingtest::CodingWindow;
using namespace ClusteredRetrievalFrm;

TEST_F(CodingWindow, JourneyClusterUncodedSentencesAndOpenTheLooseCut) {
    ResetClusteredRetrievalFrm();
    openWithCodes();
    selectByText(QStringLiteral("Then the storm came."));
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
            EXPECT_EQ(d->windowTitle(), QStringLiteral("Cluster retrieval 3 Hits"));
            EXPECT_FALSE(d->units().join(u'\n').contains(QStringLiteral("Then the storm came.")));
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
    for (const QString& item : received.items) EXPECT_FALSE(item.contains(QStringLiteral("Then the storm came.")));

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
