/*
 * Holds the dialogs for the coders of a project: adding or editing one, logging on, and the
 * project properties with each coder's rights. TProjectProp works on the caller's request and
 * opens TNewUserDlg on the same user table, so coder changes take effect there at once, while the
 * other properties are written only when its accept succeeds. The rights boxes always stand for
 * the coder selected in the list: showUser loads them and storeRights writes them back, with
 * showing_ keeping the first from setting off the second. Errors come back from the table as
 * texts, and a text that is not empty keeps the dialog open.
 */
#include "forms/teamwork/UsersFrm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QValidator>
#include <QVBoxLayout>

#include "core/KMiscMessages.h"

namespace {

// Drops the characters that delimit coding names, user entries and option lines as they are typed.
class UserTextValidator : public QValidator {
public:
    using QValidator::QValidator;
    // Invalid makes the line edit refuse the change, so a paste that contains one refused
    // character is turned down as a whole.
    State validate(QString& input, int&) const override {
        return teamwork::HasRefusedUserChar(input) ? Invalid : Acceptable;
    }
};

// Used for names and passwords alike, so both refuse the same characters. The validator is owned
// by the field and goes with it.
QLineEdit* userField(QWidget* parent, const char* name, bool secret) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setValidator(new UserTextValidator(e));
    if (secret) e->setEchoMode(QLineEdit::Password);
    return e;
}

// QDialog::accept is virtual, so connecting to it here still reaches the accept of each dialog,
// where the input is checked.
QDialogButtonBox* okCancel(QDialog* dlg) {
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dlg);
    QObject::connect(box, &QDialogButtonBox::accepted, dlg, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, dlg, &QDialog::reject);
    return box;
}

// The position ties a caption to its right: entry n - 1 labels Option[n], so "Coding features" at
// index 3 is Option[4]. Reordering the list would relabel rights already stored.
const char* const kRightCaptions[15] = {
    "Add or delete cases", "Add or delete variables && documents", "Modify documents", "Coding features",
    "Modify codebook", "Assign/remove codings", "View other users' codings", "Coding retrieval && analysis",
    "Content analysis", "Statistical analysis", "View other users' entries", "View command log",
    "View content of variables", "Modify variables", "Can change menu level",
};

// The e-mail contact is typed from letters, "-", "." and "@" only.
class EmailAddressValidator : public QValidator {
public:
    using QValidator::QValidator;
    // Checks characters, not the form of an address: an empty text or "a@" is Acceptable, so the
    // field can be cleared and typed step by step.
    State validate(QString& input, int&) const override {
        for (const QChar c : input)
            if (!(c == u'-' || c == u'.' || c == u'@' || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')))
                return Invalid;
        return Acceptable;
    }
};

// Entry i labels logSwitch[i] and the key LogKey(i), so the three must keep the same order.
const char* const kLogCaptions[teamwork::ProjectProperties::kLogSwitches] = {
    "Project operations (backup, restore, notes...)", "Variables (add, delete, compute, transform...)",
    "Cases (add, delete...)", "Codebook (add, delete, rename codes...)", "Coding (assign, remove codings...)",
    "Analysis (retrieval, statistics, charts...)",
};

}  // namespace

// A negative row adds a coder, with templateRow handed to the table's add; any other row edits
// that entry. The table is the caller's and must outlive the dialog.
TNewUserDlg::TNewUserDlg(teamwork::UserTable& table, int row, int templateRow, QWidget* parent)
    : QDialog(parent), table_(table), row_(row), templateRow_(templateRow) {
    setWindowTitle(QStringLiteral("Name and password"));
    auto* form = new QFormLayout(this);
    UserName = userField(this, "UserName", false);
    Password1 = userField(this, "Password1", true);
    Password2 = userField(this, "Password2", true);
    FileName = new QLineEdit(this);
    FileName->setObjectName(QStringLiteral("FileName"));
    form->addRow(QStringLiteral("User name:"), UserName);
    form->addRow(QStringLiteral("Enter password:"), Password1);
    form->addRow(QStringLiteral("Re-enter password:"), Password2);
    form->addRow(QStringLiteral("File name and location:"), FileName);
    form->addRow(okCancel(this));
    if (row_ >= 0 && row_ < table_.users.size()) {
        const teamwork::UserEntry& u = table_.users.at(row_);
        UserName->setText(u.name);
        FileName->setText(u.file);
        // The file of an administrator is shown but cannot be changed here.
        FileName->setEnabled(!u.isAdministrator());
        Password1->setPlaceholderText(QStringLiteral("(unchanged)"));
    }
}

// Closes the dialog only once the table has taken the change. A mismatch of the passwords, an
// error text or a declined merge leaves it open with the input intact.
void TNewUserDlg::accept() {
    if (Password1->text() != Password2->text()) {
        KMisc::hvShowMessage(QStringLiteral("Passwords not identical"));
        return;
    }
    QString error;
    if (row_ < 0) {
        error = table_.add(UserName->text(), Password1->text(), QString(), templateRow_);
    } else {
        // An empty field means no new password: edit then gets nullptr instead of a pointer to an
        // empty text, in line with the "(unchanged)" hint.
        const QString pw = Password1->text();
        const teamwork::UserEntry& u = table_.users.at(row_);
        const int other = table_.indexOf(UserName->text().trimmed());
        // Finding the entry's own row is no clash, so a coder can be saved under the name it
        // already has.
        if (other >= 0 && other != row_) {
            // Renamed onto another coder: the two may become one, with both coders' codings.
            KMisc::hvShowMessage(QStringLiteral("User name already exists!"));
            if (!KMisc::Confirmer(QStringLiteral("Do you want to merge coding by ") + u.name +
                                  QStringLiteral(" with those of ") + table_.users.at(other).name + u'?'))
                return;
            // The entry being edited goes into the one that already has the name. The reference u
            // points into the table, so it must not be used after this call.
            error = table_.mergeInto(row_, other);
            if (!error.isEmpty()) {
                KMisc::hvShowMessage(error);
                return;
            }
            QDialog::accept();
            return;
        }
        // The colour is not edited in this dialog and is passed on as it was.
        error = table_.edit(row_, UserName->text(), pw.isEmpty() ? nullptr : &pw, u.colour, FileName->text());
    }
    if (!error.isEmpty()) {
        KMisc::hvShowMessage(error);
        return;
    }
    QDialog::accept();
}

// Creates both a name field and a coder list but puts only one in the form, as chooseFromList
// says; the other is hidden. accept reads the name field in both cases, so a choice in the list
// has to be copied there.
TUserLogDlg::TUserLogDlg(const teamwork::UserTable& table, QWidget* parent) : QDialog(parent), table_(table) {
    setWindowTitle(QStringLiteral("Name and password"));
    auto* form = new QFormLayout(this);
    UserName = userField(this, "UserName", false);
    UserList = new QComboBox(this);
    UserList->setObjectName(QStringLiteral("UserList"));
    for (const teamwork::UserEntry& u : table_.users) UserList->addItem(u.name);
    // No coder is preselected; the user has to pick one, which is what fills UserName.
    UserList->setCurrentIndex(-1);
    Password = userField(this, "Password", true);
    form->addRow(QStringLiteral("Coder name:"), table_.chooseFromList ? static_cast<QWidget*>(UserList) : UserName);
    UserList->setVisible(table_.chooseFromList);
    UserName->setVisible(!table_.chooseFromList);
    form->addRow(QStringLiteral("Enter password:"), Password);
    form->addRow(okCancel(this));
    // textActivated comes from the user's choice only, not from filling the list. A coder without
    // a password is logged on right away; for others the focus moves to the password field.
    connect(UserList, &QComboBox::textActivated, this, [this](const QString& name) {
        UserName->setText(name);
        const int row = table_.indexOf(name);
        if (row >= 0 && table_.users.at(row).password.isEmpty())
            accept();
        else
            Password->setFocus();
    });
}

// CheckLogOn decides and reports the matching row through row_. After a refusal the dialog stays
// open for another try.
void TUserLogDlg::accept() {
    const teamwork::LogOnResult result = teamwork::CheckLogOn(table_, UserName->text(), Password->text(), &row_);
    if (result == teamwork::LogOnResult::Accepted) {
        QDialog::accept();
        return;
    }
    // An unknown name leaves the typed password in place, so only the name has to be corrected;
    // other refusals clear it.
    if (result != teamwork::LogOnResult::NoSuchUser) Password->clear();
    KMisc::hvShowMessage(teamwork::LogOnRefusal(result));
}

// Builds the pages from the request, then connects the coder list and its buttons, and fills the
// list last, when everything showUser touches exists. All pages are built even for usersOnly,
// because accept reads the widgets of each.
TProjectProp::TProjectProp(ProjectPropRequest& request, QWidget* parent) : QDialog(parent), request_(request) {
    auto* layout = new QVBoxLayout(this);
    Pages = new QTabWidget(this);
    Pages->setObjectName(QStringLiteral("Pages"));
    layout->addWidget(Pages);

    auto* descPage = new QWidget(Pages);
    auto* descForm = new QFormLayout(descPage);
    Description = new QPlainTextEdit(descPage);
    Description->setObjectName(QStringLiteral("Description"));
    Description->setPlainText(request_.properties.description);
    ShowDescription = new QCheckBox(QStringLiteral("Show description upon opening"), descPage);
    ShowDescription->setChecked(request_.properties.showDescription);
    MaxLevels = new QSpinBox(descPage);
    // The range also limits the value loaded: a stored 150 would show as 99 and be written back as
    // 99 by accept.
    MaxLevels->setRange(1, 99);
    MaxLevels->setValue(request_.properties.maxLevels);
    descForm->addRow(QStringLiteral("Description:"), Description);
    descForm->addRow(ShowDescription);
    descForm->addRow(QStringLiteral("Maximum levels in the codebook:"), MaxLevels);

    QWidget* logPage = makeLogPage();

    auto* miscPage = new QWidget(Pages);
    auto* miscForm = new QFormLayout(miscPage);
    RightToLeft = new QCheckBox(QStringLiteral("Right to left languages support"), miscPage);
    RightToLeft->setChecked(request_.properties.rightToLeft);
    NoCompression = new QCheckBox(
        QStringLiteral("Disable compression (bigger project file but faster loading and saving)"), miscPage);
    NoCompression->setChecked(request_.properties.noCompression);
    BackupPrompt = new QCheckBox(QStringLiteral("Prompt for backup every:"), miscPage);
    BackupPrompt->setObjectName(QStringLiteral("PromptBackup"));
    BackupPrompt->setChecked(request_.properties.backupPrompt);
    BackupLength = new QSpinBox(miscPage);
    BackupLength->setObjectName(QStringLiteral("BackupN"));
    BackupLength->setRange(1, 999);
    BackupLength->setValue(request_.properties.backupLength);
    BackupUnit = new QComboBox(miscPage);
    BackupUnit->setObjectName(QStringLiteral("BackupUnit"));
    // The index itself is stored as backupUnit, so 0 is hours, 1 days and 2 weeks; the order must
    // stay.
    BackupUnit->addItems({QStringLiteral("Hours"), QStringLiteral("Days"), QStringLiteral("Weeks")});
    BackupUnit->setCurrentIndex(request_.properties.backupUnit);
    auto* backupRow = new QHBoxLayout;
    backupRow->addWidget(BackupPrompt);
    backupRow->addWidget(BackupLength);
    backupRow->addWidget(BackupUnit);
    // Where scheduled backups go; empty: beside the project file.
    BackupDir = new QLineEdit(request_.properties.backupLocation, miscPage);
    BackupDir->setObjectName(QStringLiteral("BackupDir"));
    auto* browse = new QPushButton(QStringLiteral("..."), miscPage);
    browse->setObjectName(QStringLiteral("BackupDirBtn"));
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Backup folder"), BackupDir->text());
        // An empty result means the folder choice was cancelled; the folder entered before is
        // kept.
        if (!folder.isEmpty()) BackupDir->setText(folder);
    });
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(BackupDir, 1);
    folderRow->addWidget(browse);
    miscForm->addRow(RightToLeft);
    miscForm->addRow(NoCompression);
    miscForm->addRow(backupRow);
    miscForm->addRow(QStringLiteral("Backup folder:"), folderRow);
    CustomEmail = new QCheckBox(QStringLiteral("Customize email contact (under Help menu)"), miscPage);
    CustomEmail->setObjectName(QStringLiteral("CustomEmail"));
    CustomEmail->setChecked(request_.properties.customEmail);
    EmailAddress = new QLineEdit(request_.properties.customAddress, miscPage);
    EmailAddress->setObjectName(QStringLiteral("EmailAddress"));
    EmailAddress->setValidator(new EmailAddressValidator(EmailAddress));
    EmailCaption = new QLineEdit(request_.properties.customCaption, miscPage);
    EmailCaption->setObjectName(QStringLiteral("EmailCaption"));
    // Called once by hand below, because the box was ticked before its signal was connected.
    auto enableContact = [this] {
        EmailAddress->setEnabled(CustomEmail->isChecked());
        EmailCaption->setEnabled(CustomEmail->isChecked());
    };
    connect(CustomEmail, &QCheckBox::toggled, this, enableContact);
    enableContact();
    miscForm->addRow(CustomEmail);
    miscForm->addRow(QStringLiteral("Email Address:"), EmailAddress);
    miscForm->addRow(QStringLiteral("Menu caption:"), EmailCaption);
    CustomMenuBtn = new QPushButton(QStringLiteral("Edit"), miscPage);
    CustomMenuBtn->setObjectName(QStringLiteral("CustomMenuBtn"));
    // Without an editor callback the button stays disabled.
    CustomMenuBtn->setEnabled(bool(request_.editCustomMenu));
    connect(CustomMenuBtn, &QPushButton::clicked, this, [this] {
        if (!request_.editCustomMenu) return;
        request_.editCustomMenu();
        // Set as soon as the editor has been run, whatever it changed and however this dialog is
        // closed later.
        request_.menuEdited = true;
    });
    miscForm->addRow(QStringLiteral("Custom menu:"), CustomMenuBtn);

    auto* usersPage = new QWidget(Pages);
    auto* usersGrid = new QGridLayout(usersPage);
    CoderGrid = new QListWidget(usersPage);
    CoderGrid->setObjectName(QStringLiteral("CoderGrid"));
    usersGrid->addWidget(CoderGrid, 0, 0, 6, 1);
    AddBtn = new QPushButton(QStringLiteral("Add"), usersPage);
    AddBtn->setObjectName(QStringLiteral("AddBtn"));
    EditBtn = new QPushButton(QStringLiteral("Edit"), usersPage);
    EditBtn->setObjectName(QStringLiteral("EditBtn"));
    DeleteBtn = new QPushButton(QStringLiteral("Delete"), usersPage);
    DeleteBtn->setObjectName(QStringLiteral("DeleteBtn"));
    AdminBtn = new QPushButton(QStringLiteral("Set as admin"), usersPage);
    AdminBtn->setObjectName(QStringLiteral("AdminBtn"));
    usersGrid->addWidget(AddBtn, 0, 1);
    usersGrid->addWidget(EditBtn, 1, 1);
    usersGrid->addWidget(DeleteBtn, 2, 1);
    usersGrid->addWidget(AdminBtn, 3, 1);
    MustLogOn = new QCheckBox(QStringLiteral("Users must log"), usersPage);
    MustLogOn->setObjectName(QStringLiteral("MustLogOn"));
    MustLogOn->setChecked(request_.users.mustLogOn);
    FromList = new QCheckBox(QStringLiteral("Select from user list"), usersPage);
    FromList->setChecked(request_.users.chooseFromList);
    usersGrid->addWidget(MustLogOn, 6, 0);
    usersGrid->addWidget(FromList, 7, 0);
    auto* rightsBox = new QGridLayout;
    // Option counts from 1, and index 0 is not used here.
    for (int n = 1; n <= 15; ++n) {
        // "&&" is how a caption shows one "&"; a single one would underline the next letter.
        Option[n] = new QCheckBox(QString::fromUtf8(kRightCaptions[n - 1]), usersPage);
        Option[n]->setObjectName(QStringLiteral("Option%1").arg(n));
        // Fills eight rows, then the next column: n = 8 lands in row 7 of column 0, n = 9 in row 0
        // of column 1, n = 15 in row 6. Row 8 is left for the menu level.
        rightsBox->addWidget(Option[n], (n - 1) % 8, (n - 1) / 8);
        connect(Option[n], &QCheckBox::toggled, this, [this] { storeRights(); });
    }
    MenuLevel = new QComboBox(usersPage);
    MenuLevel->addItems({QStringLiteral("Full mode"), QStringLiteral("Short mode"), QStringLiteral("Custom mode")});
    // Connected after addItems, which already moves the index from -1 to 0 and would otherwise
    // call storeRights.
    connect(MenuLevel, &QComboBox::currentIndexChanged, this, [this] { storeRights(); });
    rightsBox->addWidget(new QLabel(QStringLiteral("Menu level:"), usersPage), 8, 0);
    rightsBox->addWidget(MenuLevel, 8, 1);
    usersGrid->addLayout(rightsBox, 0, 2, 8, 1);

    // The pages not added remain children of the tab widget, so they are hidden to keep them from
    // being drawn over it.
    if (request_.usersOnly) {
        Pages->addTab(usersPage, QStringLiteral("Security/Multi-Users"));
        Pages->tabBar()->hide();
        descPage->hide();
        logPage->hide();
        miscPage->hide();
        setWindowTitle(QStringLiteral("Security / Multi-users settings"));
    } else {
        Pages->addTab(descPage, QStringLiteral("Description"));
        Pages->addTab(logPage, QStringLiteral("Command Log"));
        Pages->addTab(miscPage, QStringLiteral("Miscellaneous"));
        Pages->addTab(usersPage, QStringLiteral("Security/Multi-Users"));
        setWindowTitle(QStringLiteral("Project properties"));
    }
    layout->addWidget(okCancel(this));

    connect(CoderGrid, &QListWidget::currentRowChanged, this, [this](int row) { showUser(row); });
    connect(AddBtn, &QPushButton::clicked, this, [this] {
        TNewUserDlg dlg(request_.users, -1, currentRow(), this);
        // Selects the last row, where a newly added coder is expected.
        if (dlg.exec() == QDialog::Accepted) fillUsers(int(request_.users.users.size()) - 1);
    });
    connect(EditBtn, &QPushButton::clicked, this, [this] {
        const int row = currentRow();
        if (row < 0) return;
        TNewUserDlg dlg(request_.users, row, row, this);
        // A rename that merged two coders shortens the list; fillUsers brings the row back into
        // range.
        if (dlg.exec() == QDialog::Accepted) fillUsers(row);
    });
    connect(DeleteBtn, &QPushButton::clicked, this, [this] {
        const int row = currentRow();
        if (row < 0 || !KMisc::Confirmer(QStringLiteral("Are you sure you want to delete this coder and all its codings?")))
            return;
        const QString error = request_.users.remove(row);
        if (!error.isEmpty()) KMisc::hvShowMessage(error);
        // The list is rebuilt after a refused deletion too, with the first coder selected.
        fillUsers(0);
    });
    connect(AdminBtn, &QPushButton::clicked, this, [this] {
        request_.users.setAsAdministrator(currentRow());
        // The row is read before fillUsers clears the list, so the same coder stays selected.
        fillUsers(currentRow());
    });
    fillUsers(0);
}

// LogAccess is for show only: ticked, disabled and not read by accept. The remaining boxes follow
// the order of logSwitch, which accept uses to write them back.
QWidget* TProjectProp::makeLogPage() {
    auto* page = new QWidget(Pages);
    auto* box = new QVBoxLayout(page);
    box->addWidget(new QLabel(QStringLiteral("Log the following commands:"), page));
    // Opening and closing a project are always written: the log cannot lose who worked when.
    LogAccess = new QCheckBox(QStringLiteral("Project access (opening && closing of projects)"), page);
    LogAccess->setObjectName(QStringLiteral("LogAccess"));
    LogAccess->setChecked(true);
    LogAccess->setEnabled(false);
    box->addWidget(LogAccess);
    for (int i = 0; i < teamwork::ProjectProperties::kLogSwitches; ++i) {
        LogSwitch[i] = new QCheckBox(QString::fromUtf8(kLogCaptions[i]), page);
        // The object name is the stored key with its spaces removed.
        LogSwitch[i]->setObjectName(QString::fromLatin1(teamwork::ProjectProperties::LogKey(i)).remove(u' '));
        LogSwitch[i]->setChecked(request_.properties.logSwitch[i]);
        box->addWidget(LogSwitch[i]);
    }
    box->addStretch();
    return page;
}

int TProjectProp::currentRow() const {
    return CoderGrid->currentRow();
}

// Rebuilds the list from the table. Rows and table entries correspond one to one, and the rest of
// the dialog uses the list row as index into users, so the list must not be sorted or filtered on
// its own. Call it after every change to the number, names or roles of coders.
void TProjectProp::fillUsers(int select) {
    showing_ = true;
    CoderGrid->clear();
    for (const teamwork::UserEntry& u : request_.users.users) {
        // Administrators get a star, the others two spaces in its place.
        auto* item = new QListWidgetItem((u.isAdministrator() ? QStringLiteral("* ") : QStringLiteral("  ")) + u.name);
        if (u.isAdministrator()) {
            QFont f = item->font();
            f.setBold(true);
            item->setFont(f);
            item->setForeground(Qt::red);
        }
        CoderGrid->addItem(item);
    }
    showing_ = false;
    // Brings the wanted row into range: with three coders, 5 selects row 2 and -1 selects row 0.
    CoderGrid->setCurrentRow(qBound(0, select, int(request_.users.users.size()) - 1));
    // Called directly as well, so that the boxes and buttons are up to date even if the selection
    // signal did not fire.
    showUser(CoderGrid->currentRow());
}

void TProjectProp::showUser(int row) {
    if (row < 0 || row >= request_.users.users.size()) return;
    // Each setChecked below may fire toggled. Without this flag storeRights would write the boxes
    // back half loaded, mixing the previous coder's rights into this one's.
    showing_ = true;
    const QString& r = request_.users.users.at(row).rights;
    // Option[n] is the character at index n, so Option[1] reads the second character of the
    // string; only '1' counts as granted. Padding to 20 keeps the index in range for shorter
    // strings.
    for (int n = 1; n <= 15; ++n) Option[n]->setChecked(teamwork::PadRights(r, 20).at(n) == QLatin1Char('1'));
    const QChar level = teamwork::PadRights(r, 20).at(teamwork::kMenuLevel - 1);
    // The character '2' selects "Short mode", '3' "Custom mode", and anything else "Full mode".
    // storeRights does the reverse by storing the index plus 1.
    MenuLevel->setCurrentIndex(level == QLatin1Char('2') ? 1 : level == QLatin1Char('3') ? 2 : 0);
    showing_ = false;
    updateButtons();
}

// Writes all boxes and the menu level to the selected coder after any change. The buttons are
// refreshed even while showUser is loading; the table is left alone then.
void TProjectProp::storeRights() {
    updateButtons();
    if (showing_) return;
    const int row = currentRow();
    if (row < 0) return;
    // Positions passed to setRight count from 1, hence n + 1 for the character that showUser reads
    // at index n.
    for (int n = 1; n <= 15; ++n) request_.users.setRight(row, n + 1, Option[n]->isChecked());
    request_.users.setMenuLevel(row, MenuLevel->currentIndex() + 1);
}

// Deleting and promoting are offered only for a selected coder who is not an administrator. The
// boxes below are only greyed out: their ticks stay and are still stored by storeRights.
void TProjectProp::updateButtons() {
    const int row = currentRow();
    const bool notAdmin = row >= 0 && row < request_.users.users.size() && !request_.users.users.at(row).isAdministrator();
    DeleteBtn->setEnabled(notAdmin);
    AdminBtn->setEnabled(notAdmin);
    // "Coding features" governs the codebook, assigning codings, viewing others' codings and
    // retrieval.
    const bool coding = Option[4]->isChecked();
    for (int n : {5, 6, 7, 8}) Option[n]->setEnabled(coding);
    // "View content of variables" governs adding cases and variables, modifying variables, and the
    // content and statistical analyses.
    const bool variables = Option[13]->isChecked();
    for (int n : {1, 14, 9, 2, 10}) Option[n]->setEnabled(variables);
}

// The rights and both log-on switches go into the table first, since validate judges the table as
// a whole. If it objects, the dialog stays open and none of the project properties has been
// written.
void TProjectProp::accept() {
    storeRights();
    request_.users.mustLogOn = MustLogOn->isChecked();
    request_.users.chooseFromList = FromList->isChecked();
    const QString error = request_.users.validate();
    if (!error.isEmpty()) {
        KMisc::hvShowMessage(error);
        return;
    }
    teamwork::ProjectProperties& p = request_.properties;
    p.description = Description->toPlainText();
    p.showDescription = ShowDescription->isChecked();
    p.maxLevels = MaxLevels->value();
    p.rightToLeft = RightToLeft->isChecked();
    p.noCompression = NoCompression->isChecked();
    p.backupPrompt = BackupPrompt->isChecked();
    p.backupLength = BackupLength->value();
    p.backupUnit = BackupUnit->currentIndex();
    p.backupLocation = BackupDir->text().trimmed();
    for (int i = 0; i < teamwork::ProjectProperties::kLogSwitches; ++i) p.logSwitch[i] = LogSwitch[i]->isChecked();
    p.customEmail = CustomEmail->isChecked();
    p.customAddress = EmailAddress->text().trimmed();
    // A menu item needs a caption: an emptied one is the standard caption again.
    p.customCaption = EmailCaption->text().trimmed();
    // The standard caption is taken from a freshly constructed ProjectProperties, so it is defined
    // in one place only.
    if (p.customCaption.isEmpty()) p.customCaption = teamwork::ProjectProperties().customCaption;
    QDialog::accept();
}
