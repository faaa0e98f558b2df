// A researcher looks for groups of similar sentences that nobody has coded yet: codes one
// sentence, opens Retrieve > Cluster Extraction..., asks for uncoded sentences in clusters of at
// least two, searches, loosens the similarity levels to the loosest, opens the loose cut for
// coding, and on opening the window again finds the same settings.

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>

#include "forms/document/CodingWindowFixture.h"
#include "forms/retrieval/ClusteredCodingFrm.h"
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
}

// The same researcher codes paragraphs by cluster: one paragraph already carries Joy; the tight
// cut groups the two storm paragraphs and the two school paragraphs. In the Clustered Coding
// window Fear goes to the storm cluster by a double click in its code tree, Joy is taken off the
// paragraph that had it, and Apply writes both; a second Apply finds nothing. Saved and reopened,
// the storm paragraphs carry Fear and no longer Joy.
class ClusteredCodingJourney : public codingtest::CodingWindow {
protected:
    void makeProject() override {
        study = path("projects/Study.hprj");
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
    static int rowOf(TClusteredCodingDlg* d, const QString& text) {
        for (int r = 0; r < d->table().rowCount(); ++r)
            if (d->table().row(r).text == text) return r;
        return -1;
    }
};

TEST_F(ClusteredCodingJourney, JourneyCodeAClusterRemoveACodeApplySaveAndReopen) {
    openWithCodes();
    codeText(QStringLiteral("The storm hit the harbour at night."), QStringLiteral("Joy"));
    ASSERT_EQ(codings().size(), 1);

    bool codingShown = false;
    {
        kvtest::ModalSteps steps;
        steps.then<TClusterRetrievalDlg>([&](TClusterRetrievalDlg* d) {
            d->StopListNames->setCurrentIndex(0);
            d->MinClusterSize->setValue(2);
            QTest::mouseClick(d->SearchBtn, Qt::LeftButton);
            EXPECT_EQ(d->Btn1->text(), QStringLiteral(" TIGHT  - 4 items in 2 clusters (80%)"));
            QTest::mouseClick(d->Btn1, Qt::LeftButton);
            d->reject();
        });
        steps.then<TClusteredCodingDlg>([&](TClusteredCodingDlg* d) {
            codingShown = true;
            EXPECT_EQ(d->windowTitle(), QStringLiteral("Clustered Coding"));
            ASSERT_EQ(d->AGrid->rowCount(), 4);
            EXPECT_EQ(d->StatusBar->text(),
                      QStringLiteral("  1 items coded representing 25% of clustered and 20% of all items"));
            const int joyRow = rowOf(d, QStringLiteral("The storm hit the harbour at night."));
            ASSERT_GE(joyRow, 0);
            EXPECT_EQ(d->table().ItemCodes(joyRow), QStringList{QStringLiteral("Joy")});
            EXPECT_TRUE(d->AGrid->item(joyRow, 3)->text().contains(QStringLiteral("<B>Joy</B>")));

            // Fear to the whole storm cluster: its code cell current, a double click on Fear.
            d->AGrid->setCurrentCell(joyRow, 0);
            const auto fear = d->CodeList->findItems(QStringLiteral("Fear"), Qt::MatchExactly | Qt::MatchRecursive);
            ASSERT_EQ(fear.size(), 1);
            d->CodeList->scrollToItem(fear.first());
            const QRect at = d->CodeList->visualItemRect(fear.first());
            // A double click is a click followed by the double-click event.
            QTest::mouseClick(d->CodeList->viewport(), Qt::LeftButton, Qt::NoModifier, at.center());
            QTest::mouseDClick(d->CodeList->viewport(), Qt::LeftButton, Qt::NoModifier, at.center());
            EXPECT_TRUE(d->table().HasClusterCode(QStringLiteral("Fear"), joyRow));
            EXPECT_TRUE(d->AGrid->item(d->table().first(joyRow), 0)->text().contains(QStringLiteral("<B>Fear</B>")));

            // Joy off the paragraph that had it.
            d->AGrid->setCurrentCell(joyRow, 3);
            ASSERT_TRUE(d->RemoveCodeBtn->isEnabled());
            QTest::mouseClick(d->RemoveCodeBtn, Qt::LeftButton);
            EXPECT_TRUE(d->table().ItemCodes(joyRow).isEmpty());

            ui.messages.clear();
            ui.answers = {UiServices::mrYes};
            QTest::mouseClick(d->ApplyBtn, Qt::LeftButton);
            ASSERT_FALSE(ui.messages.empty());
            EXPECT_EQ(ui.messages.front().message, QStringLiteral("Apply 2 new codes; remove 1 codes?"));
            EXPECT_TRUE(d->isVisible()) << "Apply keeps the window open";
            ui.messages.clear();
            QTest::mouseClick(d->ApplyBtn, Qt::LeftButton);
            ASSERT_EQ(ui.messages.size(), 1u);
            EXPECT_EQ(ui.messages.front().message, QStringLiteral("No changes!"));
            ui.messages.clear();
            QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
            EXPECT_TRUE(ui.messages.empty()) << "nothing is pending, so nothing is asked";
        });
        main->menuItem(QStringLiteral("ClusterRetrieval1"))->trigger();
        EXPECT_TRUE(steps.done());
    }
    ASSERT_TRUE(codingShown);

    save();
    reopen();
    main->casesPane().MoveToRecord(1);
    main->casesPane().ReadRecord();
    const QStringList names = codings();
    ASSERT_EQ(names.size(), 2) << names.join(u' ').toStdString();
    for (const QString& name : names) {
        EXPECT_TRUE(name.startsWith(QStringLiteral("Fear:"))) << name.toStdString();
        ASSERT_TRUE(doc().BookmarkSelect(name, true));
        EXPECT_TRUE(doc().SelText().startsWith(QStringLiteral("The storm hit the harbour"))) << doc().SelText().toStdString();
    }
}

}  // namespace

}  // namespace cluster_journey_test
