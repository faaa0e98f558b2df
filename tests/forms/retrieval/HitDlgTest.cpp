#include <QAction>
#include <QMenu>
#include <QTableWidget>
#include <QToolButton>

#include "forms/document/CodingWindowFixture.h"
#include "forms/retrieval/HitFrm.h"

namespace hit_dlg_test {

namespace {

// Alice (AGE 1) and Bruno (AGE 2) both have "the storm" coded Fear; Alice has "calm" coded Joy.
class HitDlgWindow : public codingtest::CodingWindow {
protected:
    HitDlgWindow() {
        NewFile::NewVariable age;
        age.name = QStringLiteral("AGE");
        age.dataType = QStringLiteral("Numeric");
        extraVariables = {age};
    }
    void SetUp() override {
        CodingWindow::SetUp();
        HitFrm::ResetHitFrm();
        openWithCodes();
        codeText(QStringLiteral("the storm"), QStringLiteral("Fear"));
        codeText(QStringLiteral("calm"), QStringLiteral("Joy"));
        main->casesPane().NextCaseBtnClick();
        codeText(QStringLiteral("the storm"), QStringLiteral("Fear"));
    }
    // One search in a new window; the window is read while it is shown.
    void search(const QStringList& codes, const QString& toShow, const std::optional<QStringList>& values,
                const std::function<void(THitDlg&)>& read) {
        THitDlg dlg(*main, nullptr);
        MainUnit::HitDlgCaption = dlg.windowTitle();
        dlg.searchedVars = {QStringLiteral("TEXT")};
        dlg.execDialog = [&](QDialog* d) {
            if (d == &dlg) {
                dlg.show();
                read(dlg);
            }
            return 0;
        };
        dlg.SearchSegments(QStringLiteral("NAME"), codes, toShow, values);
    }
    static QStringList column(THitDlg& dlg, const QString& title) {
        QStringList out;
        const int c = dlg.GetColPos(title);
        for (int r = 0; r < dlg.HitGrid->rowCount() && c >= 0; ++r)
            out << (dlg.HitGrid->item(r, c) ? dlg.HitGrid->item(r, c)->text() : QString());
        return out;
    }
};

TEST_F(HitDlgWindow, AVariableAddedOnceComesBackInTheNextList) {
    QStringList ages, agesAgain, names;
    search({"fear"}, QStringLiteral(";AGE;"), QStringList{"Bruno", "alice"}, [&](THitDlg& dlg) {
        names = column(dlg, QStringLiteral("NAME"));
        ages = column(dlg, QStringLiteral("AGE"));
        EXPECT_EQ(dlg.VarListText(), QStringLiteral("[AGE]"));
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("List of hits - 2 Hits"));
    });
    EXPECT_EQ(names, (QStringList{"Alice", "Bruno"})) << "group values match whatever their letter case";
    EXPECT_EQ(ages, (QStringList{"1", "2"}));
    EXPECT_EQ(HitFrm::OldHitVarList, QStringLiteral(";AGE;"));
    search({"Joy"}, QString(), std::nullopt, [&](THitDlg& dlg) { agesAgain = column(dlg, QStringLiteral("AGE")); });
    EXPECT_EQ(agesAgain, (QStringList{"1"}));
}

TEST_F(HitDlgWindow, UntickingAVariableTakesItsColumnAwayAndNoHitSaysZero) {
    int columnsBefore = 0, columnsAfter = 0;
    search({"Fear"}, QStringLiteral("AGE"), std::nullopt, [&](THitDlg& dlg) {
        columnsBefore = dlg.HitGrid->columnCount();
        for (QAction* a : dlg.VarMenu->actions()) a->setChecked(false);
        dlg.VarListClose();
        columnsAfter = dlg.HitGrid->columnCount();
        dlg.DeleteCol(QStringLiteral("Coder"));
        EXPECT_EQ(dlg.GetColPos(QStringLiteral("Coder")), -1);
    });
    EXPECT_EQ(columnsAfter, columnsBefore - 1);
    EXPECT_EQ(HitFrm::OldHitVarList, QStringLiteral(";;"));
    QString caption;
    search({"Anger"}, QString(), std::nullopt, [&](THitDlg& dlg) { caption = dlg.windowTitle(); });
    EXPECT_EQ(caption, QStringLiteral("List of hits - 0 Hits"));
}

}  // namespace

}  // namespace hit_dlg_test
