// A coder without the right to modify variables and without the right to assign codings logs on
// to the project and tries every way the main window offers to do either: typing, pasting and
// an edited cell in the variables pane; the coding bar's button, the code's keyboard shortcut,
// a double click and a drop of a code from the code list, and removing a coding through the
// margin's commands, merging codings by manual consolidation, and the two AI extractions that
// make and fill a variable. None of them changes the project, and the commands say why.

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QLineEdit>
#include <QTableWidget>

#include "forms/document/CodingWindowFixture.h"
#include "forms/teamwork/UsersFrm.h"
#include "support/ModalSteps.h"
#include "teamwork/Users.h"

namespace rights_routes_journey_test {

namespace {

using codingtest::CodingWindow;

const QString kRefused = QStringLiteral("You do not have the right to use this command.");

class RightsRoutes : public CodingWindow {
protected:
    // The study with Joy on "the harbour" (coded by the administrator), and a coder Ann who may
    // see everything but neither modify variables nor assign codings; users must log on, and
    // Ann does.
    void logOnAsRestrictedCoder() {
        openWithCodes();
        codeText(QStringLiteral("the harbour"), QStringLiteral("Joy"));
        teamwork::UserTable users = teamwork::UserTable::Load();
        const int admin = users.administratorRow();
        const QString bossPassword = QStringLiteral("Boss7");
        ASSERT_TRUE(users.edit(admin, users.users[admin].name, &bossPassword, {}, {}).isEmpty());
        ASSERT_TRUE(users.add(QStringLiteral("Ann"), QStringLiteral("abc"), {}, admin).isEmpty());
        const int ann = users.indexOf(QStringLiteral("Ann"));
        users.setRight(ann, teamwork::kModifyVariables, false);
        users.setRight(ann, teamwork::kAssignCodings, false);
        users.mustLogOn = true;
        users.Save();
        main->enableSaveCommand();
        save();
        kvtest::ModalSteps logon;
        logon.then<TUserLogDlg>([](TUserLogDlg* dlg) {
            dlg->findChild<QLineEdit*>(QStringLiteral("UserName"))->setText(QStringLiteral("Ann"));
            dlg->findChild<QLineEdit*>(QStringLiteral("Password"))->setText(QStringLiteral("abc"));
            dlg->accept();
        });
        reopen();
        ASSERT_TRUE(logon.done());
        ASSERT_EQ(MainUnit::CurrentUser, QStringLiteral("Ann"));
    }
    QTableWidget* grid() { return main->findChild<QTableWidget*>(QStringLiteral("DataGrid")); }
    int row(const QString& variable) {
        for (int r = 0; r < grid()->rowCount(); ++r)
            if (grid()->item(r, 0) && grid()->item(r, 0)->text().trimmed() == variable) return r;
        return -1;
    }
    QString storedName() {
        return parts->dataModule().Table1.FieldByName(QStringLiteral("NAME"))->AsString().trimmed();
    }
    bool told() {
        for (const auto& m : ui.messages)
            if (m.message == kRefused) return true;
        return false;
    }
};

TEST_F(RightsRoutes, JourneyEveryRouteOfTheTwoRightsIsRefusedWhereItRuns) {
    ASSERT_NO_FATAL_FAILURE(logOnAsRestrictedCoder());
    main->casesPane().MoveToRecord(1);
    ASSERT_EQ(storedName(), QStringLiteral("Alice"));
    const QStringList codingsBefore = codings();
    ASSERT_EQ(codingsBefore.size(), 1);
    ASSERT_GE(row(QStringLiteral("NAME")), 0);

    const auto selectNameCell = [&] {
        grid()->setFocus();
        grid()->setCurrentCell(row(QStringLiteral("NAME")), 1);
    };
    const auto selectStorm = [&] {
        selectByText(QStringLiteral("the storm"));
        memo()->setFocus();
    };
    const struct Route {
        const char* right;
        const char* route;
        bool says;  // an explicit command says why it does nothing
        std::function<void()> act;
    } routes[] = {
        {"modify variables", "typing into the cell", false,
         [&] {
             selectNameCell();
             QTest::keyClicks(grid(), QStringLiteral("Zed"));
             QTest::keyClick(grid(), Qt::Key_Return);
         }},
        {"modify variables", "Ctrl+V into the cell", true,
         [&] {
             QApplication::clipboard()->setText(QStringLiteral("Zed"));
             selectNameCell();
             QTest::keyClick(grid(), Qt::Key_V, Qt::ControlModifier);
         }},
        {"modify variables", "a cell edited by its editor", false,
         [&] { grid()->item(row(QStringLiteral("NAME")), 1)->setText(QStringLiteral("Zed")); }},
        {"assign codings", "the coding bar's button", true,
         [&] {
             selectStorm();
             chooseCode(QStringLiteral("Fear"));
             coding().CodeBtnClick();
         }},
        {"assign codings", "Ctrl+Shift and the code's shortcut", false,
         [&] {
             selectStorm();
             QTest::keyClick(memo(), Qt::Key_J, Qt::ControlModifier | Qt::ShiftModifier);
         }},
        {"assign codings", "a double click in the code list", false,
         [&] {
             selectStorm();
             emit coding().codeList()->itemDoubleClicked(treeItem(QStringLiteral("Fear")), 0);
         }},
        {"assign codings", "a code dropped on the text", true,
         [&] {
             selectStorm();
             coding().CodeListStartDrag(treeItem(QStringLiteral("Fear")));
             coding().TheMemoDragDrop(QPoint(5, 5), false);
         }},
        {"assign codings", "the margin's remove command", true,
         [&] {
             MainUnit::CurrentGCodeS = codingsBefore.first();
             coding().Deletebookmark1Click();
         }},
        {"assign codings", "Codes > Consolidate > Manual", true, [&] { item("Consolidate1")->trigger(); }},
        {"modify variables", "Variables > AI Operations > Extract / Summarize", true,
         [&] { item("Exrtract1")->trigger(); }},
        {"modify variables", "Variables > AI Operations > Information Extraction", true,
         [&] { item("InformationExtraction1")->trigger(); }},
    };
    const int variablesBefore = parts->dataModule().Table1.FieldCount();
    for (const Route& r : routes) {
        ui.messages.clear();
        // A refused command opens no window of its own; one that does is closed and named.
        bool windowOpened = false;
        kvtest::ModalSteps closer;
        closer.then<QDialog>([&](QDialog* d) {
            windowOpened = true;
            d->reject();
        });
        r.act();
        QApplication::processEvents();
        EXPECT_FALSE(windowOpened) << r.right << ": " << r.route;
        EXPECT_EQ(parts->dataModule().Table1.FieldCount(), variablesBefore) << r.right << ": " << r.route;
        EXPECT_EQ(storedName(), QStringLiteral("Alice")) << r.right << ": " << r.route;
        EXPECT_EQ(grid()->item(row(QStringLiteral("NAME")), 1)->text().trimmed(), QStringLiteral("Alice"))
            << r.right << ": " << r.route;
        EXPECT_EQ(codings(), codingsBefore) << r.right << ": " << r.route;
        if (r.says) {
            EXPECT_TRUE(told()) << r.right << ": " << r.route;
        }
    }
}

}  // namespace

}  // namespace rights_routes_journey_test
