// The main window's side of the project's users: the project properties and users settings,
// the log-on at opening, the coder switch and the rights check of every command.

#include <QAction>
#include <QDateTime>

#include "codebook/FastChangeCodes.h"
#include "core/DataM.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/KMiscOptions.h"
#include "core/KMiscText.h"
#include "document/CodingCommands.h"
#include "forms/codebook/CodeOperations.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/mainwindow/MenuEditFrm.h"
#include "forms/teamwork/UsersFrm.h"
#include "mainwindow/ProjectFiles.h"
#include "teamwork/CoderChanges.h"
#include "teamwork/CommandLog.h"
#include "teamwork/Users.h"

bool TMain::mayRun(QAction* action) {
    if (!action || teamwork::MayRunCommand(KMisc::UserRights, action->objectName())) return true;
    KMisc::hvShowMessage(QStringLiteral("You do not have the right to use this command."));
    return false;
}

namespace {

// The current user becomes the table's row, with its rights padded to twenty.
void becomeUser(const teamwork::UserEntry& user) {
    MainUnit::CurrentUser = user.name;
    KMisc::UserRights = MainUnit::PadUserRights(user.rights).first;
}

}  // namespace

bool TMain::LogOnAtOpen() {
    userLogon_ = teamwork::IsUserLogon();
    const teamwork::UserTable table = teamwork::UserTable::Load();
    logOnTime_ = QDateTime::currentMSecsSinceEpoch();
    if (!userLogon_) {
        MainUnit::CurrentUser = MainUnit::DefaultAdministratorName();
        const int admin = table.administratorRow();
        if (admin >= 0) becomeUser(table.users.at(admin));
    } else {
        TUserLogDlg dlg(table, this);
        if (dlg.exec() != QDialog::Accepted || dlg.row() < 0) {
            userLogon_ = false;
            return false;
        }
        becomeUser(table.users.at(dlg.row()));
    }
    menuItem(QStringLiteral("SwitchCoder"))->setVisible(userLogon_);
    return true;
}

void TMain::SwitchCoderClick() {
    if (!project_->isOpen() || !userLogon_) return;
    const qint64 seconds = (QDateTime::currentMSecsSinceEpoch() - logOnTime_) / 1000;
    if (dm_)
        dm_->KeepLog(QStringLiteral("CL"),
                     KMisc::Bold(QStringLiteral("Running time: ")) + teamwork::RunningTimeText(seconds), QString(), 1);
    const teamwork::UserTable table = teamwork::UserTable::Load();
    TUserLogDlg dlg(table, this);
    // A cancelled switch keeps the coder who was logged on: the project stays open and whole.
    if (dlg.exec() != QDialog::Accepted || dlg.row() < 0) {
        if (dm_) dm_->KeepLog(QStringLiteral("OP"), QString(), QString(), 1);
        return;
    }
    becomeUser(table.users.at(dlg.row()));
    if (dm_) dm_->KeepLog(QStringLiteral("OP"), QString(), QString(), 1);
    logOnTime_ = QDateTime::currentMSecsSinceEpoch();
    ResetView();
}

void TMain::ProjectPropertiesClick(bool usersOnly, bool miscellaneous) {
    (void)miscellaneous;
    if (!project_->isOpen()) return;
    // The properties hold the user table: only the administrator edits them.
    if (!KMisc::UserRights.startsWith(QLatin1Char('1'))) {
        KMisc::hvShowMessage(QStringLiteral("Only the administrator can change the project properties."));
        return;
    }
    ProjectPropRequest request;
    request.properties = teamwork::ProjectProperties::Load();
    request.users = teamwork::UserTable::Load();
    request.usersOnly = usersOnly;
    request.editCustomMenu = [this] {
        TMenuEditDlg editor(this);
        runDialog(&editor);
    };
    TProjectProp dlg(request, this);
    const bool accepted = dlg.exec() == QDialog::Accepted;
    // The menu editor writes its lists itself: they changed the project even when the properties
    // are cancelled.
    if (request.menuEdited) KMisc::ProjectModified = true;
    if (!accepted) return;
    request.properties.Save();
    teamwork::ReadLogSwitches();
    request.users.Save();
    KMisc::ProjectModified = true;
    // A coder renamed or removed in the table is renamed or removed in the codings too.
    ChangeCoders(request.users.changes);
    const int admin = request.users.administratorRow();
    if (admin >= 0) becomeUser(request.users.users.at(admin));
    userLogon_ = request.users.mustLogOn;
    menuItem(QStringLiteral("SwitchCoder"))->setVisible(userLogon_);
    ResetView();
}

bool TMain::ChangeCoders(const QStringList& changes) {
    if (!project_->isOpen() || teamwork::CoderChangeMap(changes).isEmpty()) return true;
    return codeOperations().runPass(
        QStringLiteral("Updating codings"),
        [&](const codebook::CodingsPassTarget& target, const std::function<bool(double)>& progress) {
            codebook::CodingsPassHooks hooks;
            hooks.progress = progress;
            return teamwork::ChangeCoders(target, changes, hooks, &DataM::ActionsSinceBackup);
        });
}
