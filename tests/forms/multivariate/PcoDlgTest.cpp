// The correspondence plot of a coding-by-variable crosstab: the axes a table allows, the groups'
// contrast slider, the noise switch, the removal of a group from the map's menu and the
// statistics outputs.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTableWidget>

#include "forms/document/CodingWindowFixture.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/mainwindow/GridExport.h"
#include "forms/multivariate/PcoFrm.h"
#include "forms/statistics/CodeFreqFrm.h"
#include "statistics/Pmat3.h"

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

}  // namespace

}  // namespace pco_dlg_test
