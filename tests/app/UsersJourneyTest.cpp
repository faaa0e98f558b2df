// The administrator gives the project a second user from the main window: Teamwork > Step 1 -
// Users Settings... sets the administrator's password, adds a coder with a password and without
// the right to see the command log, and makes users log on. After saving and reopening, the
// project asks for a log-on, refuses a wrong password, lets the coder in, and the command log
// is refused to that coder when the command runs.

#include <QCheckBox>
#include <QFile>
#include <QKeySequence>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>

#include "forms/document/CodingWindowFixture.h"
#include "forms/mainwindow/MenuEditFrm.h"
#include "forms/teamwork/LogFrm.h"
#include "forms/teamwork/UsersFrm.h"
#include "support/ModalSteps.h"
#include "teamwork/CoderChanges.h"
#include "teamwork/ProjectProperties.h"

namespace users_journey_test {

namespace {

using codingtest::CodingWindow;

void fillUser(TNewUserDlg* dlg, const QString& name, const QString& password) {
    auto* user = dlg->findChild<QLineEdit*>(QStringLiteral("UserName"));
    auto* p1 = dlg->findChild<QLineEdit*>(QStringLiteral("Password1"));
    auto* p2 = dlg->findChild<QLineEdit*>(QStringLiteral("Password2"));
    ASSERT_TRUE(user && p1 && p2);
    if (!name.isEmpty()) user->setText(name);
    p1->setText(password);
    p2->setText(password);
    dlg->accept();
}

void logOn(TUserLogDlg* dlg, const QString& name, const QString& password) {
    auto* user = dlg->findChild<QLineEdit*>(QStringLiteral("UserName"));
    auto* pw = dlg->findChild<QLineEdit*>(QStringLiteral("Password"));
    ASSERT_TRUE(user && pw);
    user->setText(name);
    pw->setText(password);
    dlg->accept();
}

bool shown(const ScriptedUi& ui, const QString& text) {
    for (const auto& m : ui.messages)
        if (m.message == text) return true;
    return false;
}

TEST_F(CodingWindow, JourneyACoderAddedWithAPasswordLogsOnAfterReopeningAndIsRefusedTheCommandLog) {
    main->OpenTheFile(study);
    ASSERT_TRUE(parts->session().isOpen());
    ASSERT_TRUE(item("Setting1")->isEnabled());

    kvtest::ModalSteps steps;
    steps.then<TProjectProp>([&](TProjectProp* dlg) {
             auto* grid = dlg->findChild<QListWidget*>(QStringLiteral("CoderGrid"));
             auto* add = dlg->findChild<QPushButton*>(QStringLiteral("AddBtn"));
             auto* edit = dlg->findChild<QPushButton*>(QStringLiteral("EditBtn"));
             auto* del = dlg->findChild<QPushButton*>(QStringLiteral("DeleteBtn"));
             auto* mustLog = dlg->findChild<QCheckBox*>(QStringLiteral("MustLogOn"));
             auto* seeLog = dlg->findChild<QCheckBox*>(QStringLiteral("Option12"));
             ASSERT_TRUE(grid && add && edit && del && mustLog && seeLog);
             ASSERT_EQ(grid->count(), 2);  // the administrator and Guest
             // Captions holding "&" show it, and no letter of theirs is underlined.
             for (const char* name : {"Option2", "Option8"}) {
                 auto* box = dlg->findChild<QCheckBox*>(QString::fromLatin1(name));
                 ASSERT_NE(box, nullptr) << name;
                 EXPECT_TRUE(box->text().contains(QStringLiteral(" && "))) << box->text().toStdString();
                 EXPECT_TRUE(QKeySequence::mnemonic(box->text()).isEmpty()) << box->text().toStdString();
             }
             // Without an administrator's password nobody can be asked to log on.
             mustLog->setChecked(true);
             dlg->accept();
             ASSERT_TRUE(dlg->isVisible());
             EXPECT_TRUE(shown(ui, QStringLiteral("The administrator needs a password before users must log on.")));
             grid->setCurrentRow(0);
             EXPECT_FALSE(del->isEnabled());
             QTest::mouseClick(edit, Qt::LeftButton);
             QTest::mouseClick(add, Qt::LeftButton);
             ASSERT_EQ(grid->count(), 3);
             EXPECT_EQ(grid->currentRow(), 2);
             seeLog->setChecked(false);
             dlg->accept();
         })
        .then<TNewUserDlg>([](TNewUserDlg* dlg) { fillUser(dlg, QString(), QStringLiteral("Boss7")); })
        .then<TNewUserDlg>([](TNewUserDlg* dlg) { fillUser(dlg, QStringLiteral("Ann"), QStringLiteral("abc")); });
    item("Setting1")->trigger();
    ASSERT_TRUE(steps.done());

    // Only digests of the passwords are stored.
    {
        QFile options(KMisc::LpjFile);
        ASSERT_TRUE(options.open(QIODevice::ReadOnly));
        const QByteArray text = options.readAll();
        EXPECT_TRUE(text.contains("Ann/pbkdf2-sha256:")) << text.toStdString();
        EXPECT_FALSE(text.contains("Boss7"));
    }
    save();

    ui.messages.clear();
    kvtest::ModalSteps logon;
    logon.then<TUserLogDlg>([&](TUserLogDlg* dlg) {
        logOn(dlg, QStringLiteral("Nobody"), QStringLiteral("abc"));
        EXPECT_TRUE(shown(ui, QStringLiteral("User does not exist!")));
        logOn(dlg, QStringLiteral("ann"), QStringLiteral("abd"));
        EXPECT_TRUE(shown(ui, QStringLiteral("Invalid password!")));
        ASSERT_TRUE(dlg->isVisible());
        logOn(dlg, QStringLiteral("ann"), QStringLiteral("ABC"));
    });
    reopen();
    ASSERT_TRUE(logon.done());
    EXPECT_EQ(MainUnit::CurrentUser, QStringLiteral("Ann"));
    EXPECT_TRUE(item("SwitchCoder")->isVisible());

    // The command log is refused where it runs, even with its menu item enabled.
    ui.messages.clear();
    item("Log1")->setEnabled(true);
    kvtest::ModalSteps none(500);
    bool logOpened = false;
    none.then<TLogDlg>([&](TLogDlg* dlg) {
        logOpened = true;
        dlg->reject();
    });
    item("Log1")->trigger();
    EXPECT_FALSE(logOpened);
    EXPECT_TRUE(shown(ui, QStringLiteral("You do not have the right to use this command.")));
    // So are the users settings.
    ui.messages.clear();
    item("Setting1")->setEnabled(true);
    item("Setting1")->trigger();
    EXPECT_TRUE(shown(ui, QStringLiteral("You do not have the right to use this command.")));
}

TEST_F(CodingWindow, JourneyACancelledLogOnLeavesTheProjectClosed) {
    main->OpenTheFile(study);
    ASSERT_TRUE(parts->session().isOpen());
    teamwork::UserTable table = teamwork::UserTable::Load();
    const QString pw = QStringLiteral("Boss7");
    ASSERT_EQ(table.edit(0, table.users[0].name, &pw, {}, {}), QString());
    table.mustLogOn = true;
    table.Save();
    main->ResetView();
    ASSERT_TRUE(item("Save1")->isEnabled());
    save();

    kvtest::ModalSteps logon;
    logon.then<TUserLogDlg>([](TUserLogDlg* dlg) { dlg->reject(); });
    main->OpenTheFile(study);
    ASSERT_TRUE(logon.done());
    EXPECT_FALSE(parts->session().isOpen());
}

// Renaming the administrator and deleting Guest in the users settings carries into the codings:
// the administrator's coding bears the new name and Guest's is gone with its text kept, also
// after saving and reopening.
TEST_F(CodingWindow, JourneyRenamedAndDeletedCodersChangeTheirCodings) {
    openWithCodes();
    const QString administrator = MainUnit::CurrentUser;
    codeText(QStringLiteral("the storm"), QStringLiteral("Fear"));
    MainUnit::CurrentUser = QStringLiteral("Guest");
    codeText(QStringLiteral("calm"), QStringLiteral("Joy"));
    MainUnit::CurrentUser = administrator;
    ASSERT_EQ(codings().size(), 2);
    const QString text = doc().Text();

    kvtest::ModalSteps steps;
    steps.then<TProjectProp>([&](TProjectProp* dlg) {
             auto* grid = dlg->findChild<QListWidget*>(QStringLiteral("CoderGrid"));
             auto* edit = dlg->findChild<QPushButton*>(QStringLiteral("EditBtn"));
             auto* del = dlg->findChild<QPushButton*>(QStringLiteral("DeleteBtn"));
             ASSERT_TRUE(grid && edit && del);
             grid->setCurrentRow(0);
             QTest::mouseClick(edit, Qt::LeftButton);
             grid->setCurrentRow(1);
             ui.answers = {UiServices::mrYes};  // "... delete this coder and all its codings?"
             QTest::mouseClick(del, Qt::LeftButton);
             ASSERT_EQ(grid->count(), 1);
             dlg->accept();
         })
        .then<TNewUserDlg>([](TNewUserDlg* dlg) { fillUser(dlg, QStringLiteral("Chief"), QStringLiteral("Boss7")); });
    item("Setting1")->trigger();
    ASSERT_TRUE(steps.done());

    auto coders = [this] {
        QStringList out;
        for (const QString& name : codings()) out << MainUnit::CodeOfName(name) + u'/' + teamwork::CoderOfCodingName(name);
        return out;
    };
    EXPECT_EQ(coders(), QStringList({QStringLiteral("Fear/Chief")}));
    EXPECT_EQ(doc().Text(), text) << "the text of a removed coding stays";
    save();
    reopen();
    EXPECT_EQ(coders(), QStringList({QStringLiteral("Fear/Chief")}));
}


// Project > Project Properties...: the "Command Log" page switches logging of codings off (opening
// and closing stay logged, and cannot be switched off), the Help menu's e-mail contact is
// customised (the address takes no digits), and "Custom menu:" Edit hides a feature. After
// saving and reopening, codings are still not logged until the switch is turned on again.
TEST_F(CodingWindow, JourneyThePropertiesLogPageSwitchesCodingLogsOffAndTheContactIsKept) {
    openWithCodes();
    ASSERT_TRUE(item("ProjectProperties")->isEnabled());
    QStringList tabs;
    {
        kvtest::ModalSteps steps;
        steps.then<TProjectProp>([&](TProjectProp* dlg) {
                 auto* pages = dlg->findChild<QTabWidget*>(QStringLiteral("Pages"));
                 ASSERT_TRUE(pages);
                 for (int i = 0; i < pages->count(); ++i) tabs << pages->tabText(i);
                 auto* access = dlg->findChild<QCheckBox*>(QStringLiteral("LogAccess"));
                 auto* coding = dlg->findChild<QCheckBox*>(QStringLiteral("LogCoding"));
                 auto* analysis = dlg->findChild<QCheckBox*>(QStringLiteral("LogAnalysis"));
                 auto* custom = dlg->findChild<QCheckBox*>(QStringLiteral("CustomEmail"));
                 auto* address = dlg->findChild<QLineEdit*>(QStringLiteral("EmailAddress"));
                 auto* caption = dlg->findChild<QLineEdit*>(QStringLiteral("EmailCaption"));
                 auto* menuBtn = dlg->findChild<QPushButton*>(QStringLiteral("CustomMenuBtn"));
                 ASSERT_TRUE(access && coding && analysis && custom && address && caption && menuBtn);
                 EXPECT_TRUE(access->isChecked());
                 EXPECT_FALSE(access->isEnabled());
                 // The caption shows its "&" and underlines no letter.
                 EXPECT_TRUE(QKeySequence::mnemonic(access->text()).isEmpty()) << access->text().toStdString();
                 EXPECT_EQ(access->text().replace(QStringLiteral("&&"), QStringLiteral("&")),
                           QStringLiteral("Project access (opening & closing of projects)"));
                 EXPECT_TRUE(coding->isChecked());
                 EXPECT_TRUE(analysis->isChecked());
                 coding->setChecked(false);
                 EXPECT_FALSE(address->isEnabled());
                 custom->setChecked(true);
                 EXPECT_TRUE(address->isEnabled());
                 address->clear();
                 QTest::keyClicks(address, QStringLiteral("team2@lab.example"));
                 EXPECT_EQ(address->text(), QStringLiteral("team@lab.example"));
                 caption->setText(QStringLiteral("Write to the team"));
                 QTest::mouseClick(menuBtn, Qt::LeftButton);
                 dlg->accept();
             })
            .then<TMenuEditDlg>([](TMenuEditDlg* editor) {
                editor->isHeatmap()->setChecked(true);
                QTest::mouseClick(editor->okButton(), Qt::LeftButton);
            });
        item("ProjectProperties")->trigger();
        ASSERT_TRUE(steps.done()) << steps.remaining() << " steps left";
    }
    EXPECT_EQ(tabs, (QStringList{"Description", "Command Log", "Miscellaneous", "Security/Multi-Users"}));
    const qsizetype codingsBefore = logged().count(QStringLiteral("KMC"));
    codeText(QStringLiteral("the storm"), QStringLiteral("Fear"));
    EXPECT_EQ(logged().count(QStringLiteral("KMC")), codingsBefore) << "codings are not logged";
    save();
    reopen();

    const teamwork::ProjectProperties p = teamwork::ProjectProperties::Load();
    EXPECT_FALSE(p.logSwitch[4]) << "Log Coding";
    for (int i : {0, 1, 2, 3, 5}) EXPECT_TRUE(p.logSwitch[i]) << teamwork::ProjectProperties::LogKey(i);
    EXPECT_TRUE(p.customEmail);
    EXPECT_EQ(p.customAddress, QStringLiteral("team@lab.example"));
    EXPECT_EQ(p.customCaption, QStringLiteral("Write to the team"));
    EXPECT_EQ(KMisc::GetLpjOption(QStringLiteral("Settings"), QStringLiteral("Advanced options"), QString()),
              QStringLiteral("FFFT"))
        << "the heat map is hidden at the custom level";
    codeText(QStringLiteral("calm"), QStringLiteral("Joy"));
    EXPECT_EQ(logged().count(QStringLiteral("KMC")), codingsBefore) << "still off after reopening";

    // Switched on again, codings are logged again at once.
    {
        kvtest::ModalSteps steps;
        steps.then<TProjectProp>([](TProjectProp* dlg) {
            auto* coding = dlg->findChild<QCheckBox*>(QStringLiteral("LogCoding"));
            ASSERT_TRUE(coding);
            EXPECT_FALSE(coding->isChecked());
            coding->setChecked(true);
            dlg->accept();
        });
        item("ProjectProperties")->trigger();
        ASSERT_TRUE(steps.done());
    }
    main->casesPane().NextCaseBtnClick();
    codeText(QStringLiteral("the storm"), QStringLiteral("Fear"));
    EXPECT_EQ(logged().count(QStringLiteral("KMC")), codingsBefore + 1);
}

}  // namespace

}  // namespace users_journey_test
