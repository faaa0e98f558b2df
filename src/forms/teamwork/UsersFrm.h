#pragma once

// The windows of the project's users: "Project properties" with its users page, the "Name and
// password" dialog that adds or edits a user, and the log-on dialog. The table, its checks and
// its storage are teamwork's (UserTable, ProjectProperties); these windows show them.

#include <QDialog>
#include <QString>

#include <functional>

#include "teamwork/ProjectProperties.h"
#include "teamwork/Users.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;

// Adds a user (row -1) or edits one. Passwords are never shown: when editing, empty password
// fields keep the password as it is.
class TNewUserDlg : public QDialog {
    Q_OBJECT

public:
    TNewUserDlg(teamwork::UserTable& table, int row, int templateRow, QWidget* parent = nullptr);
    void accept() override;

private:
    teamwork::UserTable& table_;
    int row_;
    int templateRow_;
    QLineEdit* UserName = nullptr;
    QLineEdit* Password1 = nullptr;
    QLineEdit* Password2 = nullptr;
    QLineEdit* FileName = nullptr;
};

// The log-on: on OK, row() is the user's row in the table.
class TUserLogDlg : public QDialog {
    Q_OBJECT

public:
    explicit TUserLogDlg(const teamwork::UserTable& table, QWidget* parent = nullptr);
    void accept() override;
    int row() const { return row_; }

private:
    const teamwork::UserTable& table_;
    int row_ = -1;
    QLineEdit* UserName = nullptr;
    QComboBox* UserList = nullptr;
    QLineEdit* Password = nullptr;
};

// What the properties dialog edits; the caller loads and saves it.
struct ProjectPropRequest {
    teamwork::ProjectProperties properties;
    teamwork::UserTable users;
    bool usersOnly = false;  // opened as the users settings
    // "Edit" beside "Custom menu:": the menu editor, shown modally by the caller.
    std::function<void()> editCustomMenu;
    // Set when the menu editor ran: its changes are the project's even when the dialog is cancelled.
    bool menuEdited = false;
};

class TProjectProp : public QDialog {
    Q_OBJECT

public:
    TProjectProp(ProjectPropRequest& request, QWidget* parent = nullptr);
    void accept() override;

private:
    QWidget* makeLogPage();
    void fillUsers(int select);
    void showUser(int row);
    void storeRights();
    void updateButtons();
    int currentRow() const;

    ProjectPropRequest& request_;
    bool showing_ = false;
    QTabWidget* Pages = nullptr;
    QPlainTextEdit* Description = nullptr;
    QCheckBox* ShowDescription = nullptr;
    QSpinBox* MaxLevels = nullptr;
    QCheckBox* RightToLeft = nullptr;
    QCheckBox* NoCompression = nullptr;
    QCheckBox* LogAccess = nullptr;
    QCheckBox* LogSwitch[teamwork::ProjectProperties::kLogSwitches] = {};
    QCheckBox* CustomEmail = nullptr;
    QLineEdit* EmailAddress = nullptr;
    QLineEdit* EmailCaption = nullptr;
    QPushButton* CustomMenuBtn = nullptr;
    QCheckBox* BackupPrompt = nullptr;
    QSpinBox* BackupLength = nullptr;
    QComboBox* BackupUnit = nullptr;
    QLineEdit* BackupDir = nullptr;
    QListWidget* CoderGrid = nullptr;
    QCheckBox* MustLogOn = nullptr;
    QCheckBox* FromList = nullptr;
    QCheckBox* Option[16] = {};
    QComboBox* MenuLevel = nullptr;
    QPushButton* AddBtn = nullptr;
    QPushButton* EditBtn = nullptr;
    QPushButton* DeleteBtn = nullptr;
    QPushButton* AdminBtn = nullptr;
};
