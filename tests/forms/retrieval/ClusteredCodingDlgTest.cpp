// The Clustered Coding window over a real project, opened from the Cluster Extraction window's
// tight cut: gestures change only the window's table until Apply, and closing with pending
// changes asks first.

#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>

#include "forms/document/CodingWindowFixture.h"
#include "forms/document/commentfrm.h"
#include "forms/retrieval/ClusteredCodingFrm.h"
#include "forms/retrieval/ClusteredRetrievalFrm.h"
#include "support/ModalSteps.h"

namespace clustered_coding_dlg_test {

namespace {

using codingtest::CodingWindow;
using namespace ClusteredRetrievalFrm;

// Triggers the popup entry of that object name, in the menu or its submenus.
bool trigger(QMenu* menu, const QString& name) {
    for (QAction* a : menu->actions()) {
        if (a->objectName() == name && a->isEnabled()) {
            a->trigger();
            return true;
        }
        if (a->menu() && trigger(a->menu(), name)) return true;
    }
    return false;
}

class ClusteredCodingWindow : public CodingWindow {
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
    // Opens the window on the tight cut and runs act on it; act closes it.
    void withCoding(const std::function<void(TClusteredCodingDlg&)>& act) {
        kvtest::ModalSteps steps;
        steps.then<TClusterRetrievalDlg>([&](TClusterRetrievalDlg* d) {
            d->StopListNames->setCurrentIndex(0);
            d->MinClusterSize->setValue(2);
            QTest::mouseClick(d->SearchBtn, Qt::LeftButton);
            QTest::mouseClick(d->Btn1, Qt::LeftButton);
            d->reject();
        });
        steps.then<TClusteredCodingDlg>([&](TClusteredCodingDlg* d) { act(*d); });
        main->menuItem(QStringLiteral("ClusterRetrieval1"))->trigger();
        EXPECT_TRUE(steps.done());
    }
    QVector<int> clusters(TClusteredCodingDlg& d) {
        QVector<int> c;
        for (int r = 0; r < d.AGrid->rowCount(); ++r) c << d.AGrid->item(r, 7)->text().toInt();
        return c;
    }
};

TEST_F(ClusteredCodingWindow, GesturesReshapeTheClustersAndClosingAsksForPendingChanges) {
    openWithCodes();
    bool shown = false;
    withCoding([&](TClusteredCodingDlg& d) {
        shown = true;
        ASSERT_EQ(d.AGrid->rowCount(), 4);
        EXPECT_EQ(clusters(d), (QVector<int>{1, 1, 2, 2}));
        EXPECT_EQ(d.AGrid->rowSpan(0, 0), 2);
        EXPECT_TRUE(d.AGrid->isColumnHidden(4));
        EXPECT_EQ(d.StatusBar->text(), QStringLiteral("  0 items coded representing 0% of clustered and 0% of all items"));

        // A code dropped on a cluster's code cell; refused once every item has it.
        auto drop = [](int mode, int row, int column, const QString& code) {
            auto* mime = new QMimeData;
            mime->setData(ClusteredCodingFrm::kDragMime,
                          QStringLiteral("%1\t%2\t%3\t%4").arg(mode).arg(row).arg(column).arg(code).toUtf8());
            return std::unique_ptr<QMimeData>(mime);
        };
        const QPoint cell00 = d.AGrid->visualRect(d.AGrid->model()->index(0, 0)).center();
        auto fear = drop(ClusteredCodingFrm::DragCode, -1, -1, QStringLiteral("Fear"));
        EXPECT_TRUE(d.AGrid->hooks.accepts(fear.get(), cell00));
        d.AGrid->hooks.dropped(fear.get(), cell00);
        EXPECT_TRUE(d.table().HasClusterCode(QStringLiteral("Fear"), 1));
        EXPECT_EQ(d.StatusBar->text(), QStringLiteral("  2 items coded representing 50% of clustered and 40% of all items"));
        d.table().AddItemCode(0, QStringLiteral("Joy"));
        d.table().AddItemCode(1, QStringLiteral("Joy"));
        auto joy = drop(ClusteredCodingFrm::DragCode, -1, -1, QStringLiteral("Joy"));
        EXPECT_FALSE(d.AGrid->hooks.accepts(joy.get(), cell00));

        // The cluster's first item dropped on the other cluster joins it at its top; Fear stays
        // with the row left behind.
        const QString moved = d.table().row(0).text;
        ASSERT_TRUE(d.DropRow(0, 2, 3));
        EXPECT_EQ(clusters(d), (QVector<int>{1, 2, 2, 2}));
        EXPECT_EQ(d.table().row(0).clusterCodes, QStringList{QStringLiteral("Fear")});
        EXPECT_EQ(d.table().row(1).text, moved);
        EXPECT_TRUE(d.table().row(1).clusterCodes.isEmpty());

        // Split from the popup, then merged back with the previous cluster.
        d.popupMenu = [&](QMenu* menu, const QPoint&) { EXPECT_TRUE(trigger(menu, QStringLiteral("Below1"))); };
        d.setCurrentCell(2, 2);
        emit d.AGrid->customContextMenuRequested(d.AGrid->visualRect(d.AGrid->model()->index(2, 2)).center());
        EXPECT_EQ(clusters(d), (QVector<int>{1, 2, 2, 3}));
        d.popupMenu = [&](QMenu* menu, const QPoint&) { EXPECT_TRUE(trigger(menu, QStringLiteral("Mergetoprevious1"))); };
        d.setCurrentCell(3, 0);
        emit d.AGrid->customContextMenuRequested(d.AGrid->visualRect(d.AGrid->model()->index(3, 0)).center());
        EXPECT_EQ(clusters(d), (QVector<int>{1, 2, 2, 2}));

        // A memo for an item's code through the memo dialog.
        d.setCurrentCell(1, 3);
        d.table().AddItemCode(1, QStringLiteral("Joy"));
        d.setCurrentCell(1, 3);
        d.execDialog = [](QDialog* dialog) {
            auto* memo = qobject_cast<TCommentDlg*>(dialog);
            if (!memo) return int(QDialog::Rejected);
            EXPECT_EQ(memo->windowTitle(), QStringLiteral("Memo for Joy"));
            memo->memoBox()->setPlainText(QStringLiteral("Loud"));
            memo->accept();
            return int(QDialog::Accepted);
        };
        QTest::mouseClick(d.CommentBtn, Qt::LeftButton);
        EXPECT_TRUE(d.table().AnyComment(1, QStringLiteral("Joy")));
        EXPECT_TRUE(d.AGrid->item(1, 3)->text().contains(QStringLiteral(" [!]")));

        // Find from the last row: the rows that match lie above, so it asks to start again.
        int firstStorm = -1;
        for (int r = 3; r >= 0; --r)
            if (d.table().row(r).text.contains(QStringLiteral("storm hit"), Qt::CaseInsensitive)) firstStorm = r;
        ASSERT_GE(firstStorm, 0);
        d.setCurrentCell(3, 2);
        ui.messages.clear();
        ui.answers = {UiServices::mrYes};
        d.askFindText = [] { return QStringLiteral("storm hit"); };
        QTest::keyClick(&d, Qt::Key_F, Qt::ControlModifier);
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_EQ(ui.messages.front().message, QStringLiteral("Not found! Do you want to start from the beginning?"));
        EXPECT_EQ(d.currentRow(), firstStorm);

        // Closing with changes pending asks; No keeps the window, Yes closes it.
        const int pending = d.table().CountChanges().total();
        ASSERT_GT(pending, 0);
        ui.messages.clear();
        ui.answers = {UiServices::mrNo};
        d.close();
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_EQ(ui.messages.front().message, QStringLiteral("Are you sure you want to lose %1 changes?").arg(pending));
        EXPECT_TRUE(d.isVisible());
        ui.answers = {UiServices::mrYes};
        QTest::mouseClick(d.BitBtn1, Qt::LeftButton);
        EXPECT_FALSE(d.isVisible());
    });
    EXPECT_TRUE(shown);
    // Nothing reached the documents.
    main->casesPane().MoveToRecord(1);
    main->casesPane().ReadRecord();
    EXPECT_TRUE(codings().isEmpty());
}

}  // namespace

}  // namespace clustered_coding_dlg_test
