// The user table: its default, adding, editing, deleting and the administrator's row, how it is
// stored, the log-on, the rights each command needs and the teamwork warning.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include "core/KMiscOptions.h"
#include "teamwork/Users.h"

namespace users_test {

using namespace teamwork;

class Users : public ::testing::Test {
protected:
    // The options file is only named here, not created. A test that needs content calls
    // writeOptions() before it loads the table.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        KMisc::LpjFile = dir_.filePath(QStringLiteral("KVDPROJ.LPJ"));
    }
    // The file name is global and would otherwise go on pointing into the deleted temporary
    // directory.
    void TearDown() override { KMisc::LpjFile.clear(); }
    // Replaces the whole file, so nothing from an earlier call in the same test remains.
    void writeOptions(const QString& text) {
        QFile f(KMisc::LpjFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
    }
    QString optionsText() {
        QFile f(KMisc::LpjFile);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    QTemporaryDir dir_;
};

// Because of the salt, two digests of one password cannot be compared with each other. A check has
// to go through PasswordMatches().
TEST(Passwords, DigestsAreSaltedComparedWithoutCaseAndNeverHoldTheText) {
    const QString a = HashPassword(QStringLiteral("Secret9"));
    const QString b = HashPassword(QStringLiteral("Secret9"));
    EXPECT_TRUE(IsPasswordDigest(a));
    EXPECT_NE(a, b) << "each digest has its own salt";
    EXPECT_FALSE(a.contains(QStringLiteral("Secret9"), Qt::CaseInsensitive));
    EXPECT_TRUE(PasswordMatches(a, QStringLiteral("Secret9")));
    EXPECT_TRUE(PasswordMatches(a, QStringLiteral("SECRET9")));
    EXPECT_FALSE(PasswordMatches(a, QStringLiteral("Secret8")));
    EXPECT_FALSE(PasswordMatches(a, QString()));
    // No password: only the empty text logs on.
    EXPECT_TRUE(HashPassword(QString()).isEmpty());
    EXPECT_TRUE(PasswordMatches(QString(), QString()));
    EXPECT_FALSE(PasswordMatches(QString(), QStringLiteral("x")));
    // A stored text that is no digest never matches, not even itself.
    EXPECT_FALSE(PasswordMatches(QStringLiteral("ABC"), QStringLiteral("ABC")));
    // It has the prefix of a digest but claims zero iterations. It must match nothing, not even
    // the empty password, which is accepted only where no password is stored.
    EXPECT_FALSE(PasswordMatches(QStringLiteral("pbkdf2-sha256:0:00:00"), QString()));
}

TEST_F(Users, WithoutStoredUsersOrWithOneTheDefaultTableHasAnAdministratorWithoutPasswordAndGuest) {
    // "Foreground" holds the number of users and each "Colour #" line one entry. A file with the
    // single user Ann still gives the default table, in which Ann does not appear.
    for (const QString& options : {QString(), QStringLiteral("[COLORS]\nForeground=1\nColour #1=Ann//0000/0/\n")}) {
        writeOptions(options);
        const UserTable t = UserTable::Load();
        ASSERT_EQ(t.users.size(), 2);
        EXPECT_EQ(t.users[0].name, QStringLiteral("Admin"));
        EXPECT_EQ(t.users[0].rights, QStringLiteral("11111111111111111111"));
        EXPECT_TRUE(t.users[0].password.isEmpty()) << "no built-in password";
        EXPECT_EQ(t.users[1].name, QStringLiteral("Guest"));
        EXPECT_EQ(t.users[1].rights, QStringLiteral("00000000000000000000"));
    }
}

TEST_F(Users, AddEditDeleteAndSetAsAdministrator) {
    UserTable t = UserTable::Default();
    // A new user takes the selected row's rights except the administrator's.
    ASSERT_EQ(t.add(QStringLiteral(" Ann "), QStringLiteral("pw"), QStringLiteral("255"), 0), QString());
    // The blanks around the name are removed before it is stored, so " Ann " cannot become a
    // second user beside "Ann".
    EXPECT_EQ(t.users[2].name, QStringLiteral("Ann"));
    // Copied from row 0, the administrator with twenty times "1", but with position 1 set to "0".
    // Adding a user can thus not create a second administrator.
    EXPECT_EQ(t.users[2].rights, QStringLiteral("01111111111111111111"));
    EXPECT_TRUE(PasswordMatches(t.users[2].password, QStringLiteral("PW")));
    // Refused: a blank name, a name taken (ignoring case), a delimiter character.
    EXPECT_EQ(t.add(QStringLiteral("  "), {}, {}, 0), QStringLiteral("User name cannot be left blank"));
    EXPECT_EQ(t.add(QStringLiteral("ANN"), {}, {}, 0), QStringLiteral("User name already exists!"));
    // The slash separates the fields of a stored entry, so a name containing it could not be read
    // back.
    EXPECT_FALSE(t.add(QStringLiteral("a/b"), {}, {}, 0).isEmpty());
    EXPECT_FALSE(t.add(QStringLiteral("bob"), QStringLiteral("x%y"), {}, 0).isEmpty());
    // The four refused calls must not have added a row.
    ASSERT_EQ(t.users.size(), 3);

    // Renaming records the change; keeping the password leaves the digest as it was.
    const QString digest = t.users[2].password;
    // A null password pointer means that the password is kept. A pointer to a text sets a new one,
    // as the log-on test further down does.
    ASSERT_EQ(t.edit(2, QStringLiteral("Anna"), nullptr, QStringLiteral("1"), QStringLiteral("a.hprj")), QString());
    EXPECT_EQ(t.users[2].password, digest);
    EXPECT_EQ(t.users[2].file, QStringLiteral("a.hprj"));
    // A change is recorded as the old name, a tab and the new name. A deletion uses the same form
    // with nothing after the tab.
    EXPECT_EQ(t.changes, QStringList{QStringLiteral("Ann\tAnna")});
    // The name is compared without case against the other rows, so "guest" collides with "Guest"
    // on an edit just as on an add.
    EXPECT_EQ(t.edit(2, QStringLiteral("guest"), nullptr, {}, {}), QStringLiteral("User name already exists!"));

    // The administrator's row cannot be deleted; another row can, and its removal is recorded.
    EXPECT_FALSE(t.remove(0).isEmpty());
    // Removing Guest moves Anna from row 2 to row 1. The row numbers used below are those after
    // the removal.
    ASSERT_EQ(t.remove(1), QString());
    EXPECT_EQ(t.changes.last(), QStringLiteral("Guest\t"));

    // Exactly one administrator after "Set as admin".
    t.setAsAdministrator(1);
    // Setting a new administrator has to clear position 1 in the former one's row too, or there
    // would be two.
    EXPECT_EQ(t.users[0].rights.at(0), QLatin1Char('0'));
    EXPECT_EQ(t.users[1].rights.at(0), QLatin1Char('1'));
    EXPECT_EQ(t.administratorRow(), 1);
}

TEST_F(Users, RightsArePaddedAndTheMenuLevelIsStoredAtPosition18) {
    writeOptions(QStringLiteral("[COLORS]\nForeground=2\nColour #1=Admin//1/0/\nColour #2=Bob//0000/0/\n"));
    UserTable t = UserTable::Load();
    // The stored "0000" is filled with "1" up to position 14. An entry with few positions thus
    // gets the rights it does not mention, up to that length.
    EXPECT_EQ(t.users[1].rights, QStringLiteral("00001111111111"));
    t.setRight(1, kModifyVariables, false);
    t.setMenuLevel(1, 3);
    // Changing a right past the end first extends the string to twenty with "1". Position 15 then
    // becomes "0" and position 18 the menu level 3: "00001111111111", "0", "11", "3", "11".
    EXPECT_EQ(t.users[1].rights, QStringLiteral("00001111111111011311"));
    t.setRight(1, kAdministrator, true);  // position 1 only through "Set as admin"
    EXPECT_EQ(t.users[1].rights.at(0), QLatin1Char('0'));
}

TEST_F(Users, TheTableIsSavedWithDigestsAndReadBackAndClearPasswordsOfOlderFilesBecomeDigests) {
    // This form has its own section with the count in "Nb" and three fields to an entry: name,
    // password and rights. Both passwords are stored as clear text here.
    writeOptions(QStringLiteral("[CODERS]\nUser Logon=1\nNb=2\nUser#1=Admin/BOSS/1111\nUser#2=Cid/ABC/0111\n"));
    EXPECT_TRUE(IsUserLogon());
    UserTable t = UserTable::Load();
    ASSERT_EQ(t.users.size(), 2);
    EXPECT_TRUE(t.mustLogOn);
    EXPECT_EQ(CheckLogOn(t, QStringLiteral("cid"), QStringLiteral("abc"), nullptr), LogOnResult::Accepted);
    // The table is loaded again because the log-on has to write the digest to the file, not merely
    // hold it in memory.
    EXPECT_TRUE(IsPasswordDigest(UserTable::Load().users[1].password)) << "made a digest at the log-on";

    ASSERT_EQ(t.add(QStringLiteral("Dee"), QStringLiteral("Pass1"), {}, 1), QString());
    // A coder's project file is a path, whose "/" must not end the entry's last field.
    t.users[2].file = QStringLiteral("/home/team/dee/Study.hprj");
    t.Save();
    const QString text = optionsText();
    EXPECT_FALSE(text.contains(QStringLiteral("Pass1"))) << text.toStdString();
    // The setting was read from the older section. Saving the table must carry it over.
    EXPECT_TRUE(IsUserLogon());

    const UserTable back = UserTable::Load();
    ASSERT_EQ(back.users.size(), 3);
    EXPECT_TRUE(back.mustLogOn);
    EXPECT_EQ(back.users[2].name, QStringLiteral("Dee"));
    EXPECT_EQ(back.users[2].rights, t.users[2].rights);
    // The same digest comes back character for character. Deriving it anew while saving would give
    // another salt and so another text.
    EXPECT_EQ(back.users[2].password, t.users[2].password);
    EXPECT_EQ(back.users[2].file, QStringLiteral("/home/team/dee/Study.hprj"));

    // A shorter table leaves no row of the longer one behind.
    t.users.removeLast();
    t.Save();
    // The count alone would hide a leftover entry, so the next line also searches the file for the
    // name.
    EXPECT_EQ(UserTable::Load().users.size(), 2);
    EXPECT_FALSE(optionsText().contains(QStringLiteral("Dee")));
}

// Clear passwords of an older options file are derived lazily: reading the table (opening,
// coder switch, merge checks) derives none, however many users there are; each is derived once,
// at its own user's log-on, and its digest replaces it in the file. A wrong password changes
// nothing.
TEST_F(Users, ClearPasswordsAreDerivedAtTheirUsersLogOnAndTheirDigestsStored) {
    QString many = QStringLiteral("[COLORS]\nForeground=2000\nColour #1=Admin/BOSS/1111/0/\nColour #2=Cid/ABC/0111/0/\n"
                                  "Colour #3=Eve//0111/0/\n");
    // Entries 4 to 2000 join the three above, so the number of lines agrees with the 2000 the
    // header announces.
    for (int n = 4; n <= 2000; ++n) many += QStringLiteral("Colour #%1=User%1/Secret%1/0111/0/\n").arg(n);
    const struct {
        QString options;
        // The start of Cid's line in the given form. The test uses it to look at exactly that
        // entry in the file.
        const char* key;
    } files[] = {
        {QStringLiteral("[CODERS]\nNb=3\nUser#1=Admin/BOSS/1111\nUser#2=Cid/ABC/0111\nUser#3=Eve//0111\n"), "User#2="},
        {QStringLiteral("[COLORS]\nForeground=3\nColour #1=Admin/BOSS/1111/0/\nColour #2=Cid/ABC/0111/0/\n"
                        "Colour #3=Eve//0111/0/\n"),
         "Colour #2="},
        {many, "Colour #2="},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.key);
        writeOptions(f.options);
        // The counter runs on through the whole process, so only differences from a value taken
        // beforehand mean something.
        quint64 before = PasswordDerivations();
        const UserTable first = UserTable::Load();
        EXPECT_EQ(PasswordDerivations(), before) << "reading derives nothing";
        // A clear password can be compared directly, so a wrong attempt costs no derivation and
        // must leave the entry in the file as it was.
        EXPECT_EQ(CheckLogOn(first, QStringLiteral("cid"), QStringLiteral("wrong"), nullptr), LogOnResult::WrongPassword);
        EXPECT_EQ(PasswordDerivations(), before);
        EXPECT_TRUE(optionsText().contains(QString::fromLatin1(f.key) + QStringLiteral("Cid/ABC/")));

        // The table was loaded before the log-on and still holds the clear text "ABC", which "abc"
        // matches because case is ignored.
        EXPECT_EQ(CheckLogOn(first, QStringLiteral("cid"), QStringLiteral("abc"), nullptr), LogOnResult::Accepted);
        EXPECT_EQ(PasswordDerivations() - before, 1u) << "Cid's digest, made once";
        const QString text = optionsText();
        EXPECT_TRUE(text.contains(QString::fromLatin1(f.key) + QStringLiteral("Cid/pbkdf2-sha256:"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Admin/BOSS/"))) << "the others wait for their own log-on";

        // Taken again, since the log-on above has raised the counter by one.
        before = PasswordDerivations();
        const UserTable again = UserTable::Load();
        EXPECT_EQ(PasswordDerivations(), before);
        ASSERT_GE(again.users.size(), 3);
        EXPECT_TRUE(IsPasswordDigest(again.users[1].password));
        // Replacing the password must not disturb the fields after it in the same entry.
        EXPECT_EQ(again.users[1].rights, first.users[1].rights);
        // This log-on is checked against the stored digest and no longer against clear text.
        EXPECT_EQ(CheckLogOn(again, QStringLiteral("cid"), QStringLiteral("abc"), nullptr), LogOnResult::Accepted);
        // Eve has no password, so there is nothing to derive and the empty text is accepted.
        EXPECT_EQ(CheckLogOn(again, QStringLiteral("eve"), QString(), nullptr), LogOnResult::Accepted);
    }
}

// A project file may claim any number of iterations for a digest: one past the bound is refused
// with a message saying why, without deriving anything.
TEST(LogOn, DigestsClaimingTooManyIterationsAreRefusedUnderived) {
    // The same salt and digest go into every case, so the iteration count alone decides the
    // outcome.
    const QString salt = QStringLiteral("00112233445566778899aabbccddeeff");
    const QString digest = QString(64, u'0');
    // The bound itself is still allowed and one more is not. The last number is too large for 64
    // bits, so a count that overflows must be refused too and not wrap around to a small one.
    const struct {
        QString iterations;
        bool costly;
    } cases[] = {
        {QString::number(kMaxPasswordIterations), false},
        {QString::number(kMaxPasswordIterations + 1), true},
        {QStringLiteral("10000000"), true},
        {QStringLiteral("99999999999999999999"), true},
    };
    for (const auto& c : cases) {
        UserTable t = UserTable::Default();
        t.users[1].password = QStringLiteral("pbkdf2-sha256:") + c.iterations + u':' + salt + u':' + digest;
        EXPECT_EQ(DigestTooCostly(t.users[1].password), c.costly) << c.iterations.toStdString();
        // For the count at the bound only the flag is checked. A log-on would carry out the full
        // derivation.
        if (!c.costly) continue;
        const quint64 before = PasswordDerivations();
        EXPECT_EQ(CheckLogOn(t, QStringLiteral("Guest"), QStringLiteral("x"), nullptr), LogOnResult::CostlyDigest);
        // The matching function has to refuse by itself as well, since it can be called without
        // CheckLogOn().
        EXPECT_FALSE(PasswordMatches(t.users[1].password, QStringLiteral("x")));
        EXPECT_EQ(PasswordDerivations(), before) << c.iterations.toStdString();
        EXPECT_TRUE(LogOnRefusal(LogOnResult::CostlyDigest).contains(QStringLiteral("cannot be checked")));
    }
    // Our own digests stay well inside the bound.
    EXPECT_FALSE(DigestTooCostly(HashPassword(QStringLiteral("abc"))));
}

// The name and the password are both accepted with surrounding blanks and in either case, so " ann
// " with "ABC " logs on as Ann. A missing user and a wrong password give different results.
TEST(LogOn, AcceptsAndRefuses) {
    UserTable t = UserTable::Default();
    ASSERT_EQ(t.add(QStringLiteral("Ann"), QStringLiteral("abc"), {}, 1), QString());
    struct Case {
        const char* name;
        const char* password;
        LogOnResult expected;
    } cases[] = {
        {"Ann", "abc", LogOnResult::Accepted},      {" ann ", "ABC ", LogOnResult::Accepted},
        {"Ann", "abd", LogOnResult::WrongPassword}, {"Ann", "", LogOnResult::WrongPassword},
        {"Nobody", "abc", LogOnResult::NoSuchUser}, {"Guest", "", LogOnResult::Accepted},
        {"Guest", "x", LogOnResult::WrongPassword},
    };
    for (const Case& c : cases) {
        int who = -1;
        EXPECT_EQ(CheckLogOn(t, QString::fromLatin1(c.name), QString::fromLatin1(c.password), &who), c.expected)
            << c.name << " / " << c.password;
    }
}

TEST(LogOn, UsersMustLogOnOnlyOnceTheAdministratorHasAPassword) {
    UserTable t = UserTable::Default();
    t.mustLogOn = true;
    // The default administrator has no password. Requiring a log-on would then let anybody in as
    // the administrator, so validate() returns a message.
    EXPECT_FALSE(t.validate().isEmpty());
    const QString pw = QStringLiteral("k3y");
    ASSERT_EQ(t.edit(0, QStringLiteral("Admin"), &pw, {}, {}), QString());
    EXPECT_EQ(t.validate(), QString());
    // Position 1 marks the administrator. Clearing it in row 0 leaves the table with none, as
    // Guest does not have it either.
    t.users[0].rights[0] = QLatin1Char('0');
    EXPECT_FALSE(t.validate().isEmpty()) << "somebody must be the administrator";
}

// Every guarded command is refused to a user lacking exactly its right and allowed with only it.
TEST(CommandRights, EachRightAgainstEachCommandItGuards) {
    const QStringList commands = GuardedCommands();
    // With an empty list the loop below would check nothing and the test would still pass.
    ASSERT_FALSE(commands.isEmpty());
    for (const QString& command : commands) {
        const int right = RightForCommand(command);
        // The value is used as a position counted from 1, and right - 1 as an index below, so it
        // must not be 0 for a guarded command.
        ASSERT_GE(right, 1) << command.toStdString();
        for (int position = 1; position <= 20; ++position) {
            QString rights(20, QLatin1Char('1'));
            rights[position - 1] = QLatin1Char('0');
            // The command may be refused at exactly one of the twenty positions. A refusal at
            // another one would mean that it depends on a right it does not declare.
            EXPECT_EQ(MayRunCommand(rights, command), position != right)
                << command.toStdString() << " without right " << position;
            // The reverse check: the one right is enough, even if all the others are missing.
            QString only(20, QLatin1Char('0'));
            only[right - 1] = QLatin1Char('1');
            EXPECT_TRUE(MayRunCommand(only, command)) << command.toStdString();
        }
        // A short rights string lacks the positions it does not reach.
        EXPECT_FALSE(MayRunCommand(QString(right - 1, QLatin1Char('1')), command)) << command.toStdString();
    }
    EXPECT_EQ(RightForCommand(QStringLiteral("Setting1")), kAdministrator);
    EXPECT_EQ(RightForCommand(QStringLiteral("Log1")), kViewCommandLog);
    // A command that is not guarded runs even for a user with no rights at all.
    EXPECT_TRUE(MayRunCommand(QString(20, QLatin1Char('0')), QStringLiteral("Open1")));
}

// Position 7 is the right to assign codings. Idle has 4, 6 and 8 but not 7 and so must not be
// named, whereas Doc, Book and Seer have 7 and one more right each.
TEST(Teamwork, TheWarningListsOnlyUsersWhoMayAssignCodings) {
    UserTable t = UserTable::Default();
    t.mustLogOn = true;
    //                        1234567890
    t.users.append({QStringLiteral("Doc"), {}, QStringLiteral("0001001000"), {}, {}});
    t.users.append({QStringLiteral("Book"), {}, QStringLiteral("0000011000"), {}, {}});
    t.users.append({QStringLiteral("Seer"), {}, QStringLiteral("0000001100"), {}, {}});
    t.users.append({QStringLiteral("Idle"), {}, QStringLiteral("0001010100"), {}, {}});
    const QString w = TeamworkWarnings(t);
    EXPECT_TRUE(w.contains(QStringLiteral("Some users (Admin, Doc) are allowed to modify documents")))
        << w.toStdString();
    EXPECT_TRUE(w.contains(QStringLiteral("Some users (Admin, Book) are allowed to modify the codebook")));
    // The administrator holds all rights and is listed in the two warnings above, but is left out
    // of this one.
    EXPECT_TRUE(w.contains(QStringLiteral("Some users (Seer) can see codings by other users")));
    EXPECT_FALSE(w.contains(QStringLiteral("Idle")));
    // The advice about logging on depends on mustLogOn, so it is absent here and appears once the
    // flag is turned off below.
    EXPECT_FALSE(w.contains(QStringLiteral("log on")));
    t.mustLogOn = false;
    EXPECT_TRUE(TeamworkWarnings(t).contains(QStringLiteral("Users must log on")));
}

TEST(CoderSwitch, RunningTime) {
    // The parts are not padded with zeros, so 11225 seconds read "3h 7m 5s". Parts that are zero
    // are still shown.
    EXPECT_EQ(RunningTimeText(3 * 3600 + 7 * 60 + 5), QStringLiteral("3h 7m 5s"));
    EXPECT_EQ(RunningTimeText(0), QStringLiteral("0h 0m 0s"));
}

}  // namespace users_test
