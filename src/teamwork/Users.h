#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The project's users, their rights and passwords, and which right each command needs. Nothing
// here writes a password in the clear: a user's password is kept as a salted PBKDF2 digest, and
// the log-on compares digests in constant time. A password an older file kept in the clear is
// replaced there by its digest when its user logs on.
namespace teamwork {

// Rights positions, counted from 1.
enum Right : int {
    kAdministrator = 1,
    kAddCases = 2,
    kAddVariablesDocuments = 3,
    kModifyDocuments = 4,
    kCodingFeatures = 5,
    kModifyCodebook = 6,
    kAssignCodings = 7,
    kSeeOtherCodings = 8,
    kCodingRetrieval = 9,
    kContentAnalysis = 10,
    kStatistics = 11,
    kOtherUsersEntries = 12,
    kViewCommandLog = 13,
    kViewVariables = 14,
    kModifyVariables = 15,
    kChangeMenuLevel = 16,
    kMenuLevel = 18,
};

// Pads a rights string with "1" to at least length characters.
QString PadRights(QString rights, int length);

// The stored form of a password: empty for no password, otherwise
// "pbkdf2-sha256:<iterations>:<salt hex>:<digest hex>" of the upper-cased password (passwords are
// compared without regard to case) under a fresh random salt.
QString HashPassword(const QString& password);
// Whether the typed password matches the stored form; an empty stored form accepts only an empty
// password.
bool PasswordMatches(const QString& stored, const QString& typed);
bool IsPasswordDigest(const QString& stored);
// The most iterations a stored digest may ask for: a project file claiming more would hold every
// log-on for seconds or minutes, and is refused. Ours use far fewer.
inline constexpr int kMaxPasswordIterations = 1000000;
// Whether a stored digest asks for more iterations than are accepted.
bool DigestTooCostly(const QString& stored);
// How many digests were derived since the program started: each costs a fixed, large amount of
// work, so tests count them instead of timing.
quint64 PasswordDerivations();

struct UserEntry {
    QString name;
    QString password;  // the stored form (see HashPassword)
    QString rights;
    QString colour;
    QString file;
    bool isAdministrator() const { return rights.startsWith(QLatin1Char('1')); }
};

// A character that may not stand in a user name or password: they delimit coding names, user
// entries and option lines.
bool IsRefusedUserChar(QChar c);
bool HasRefusedUserChar(const QString& text);

class UserTable {
public:
    // The default table: the administrator, with every right and no password, and "Guest",
    // without rights or password.
    static UserTable Default();

    // Reads the table from the open project's options file; the default table when it holds one
    // user or none. Reading derives no digest: passwords an older file keeps in the clear are
    // read as they stand, and each becomes a digest at its user's log-on.
    static UserTable Load();
    // Writes the table and the two log-on switches into the open project's options file.
    void Save() const;

    QList<UserEntry> users;
    bool mustLogOn = false;     // users must log on
    bool chooseFromList = false;  // they pick their name from a list
    // Renamings ("old" TAB "new") and removals ("name" TAB) made since the table was read.
    QStringList changes;

    int indexOf(const QString& name) const;  // ignoring case; -1 when none
    int administratorRow() const;            // the last row with position 1; -1 when none

    // Add: the rights of the row at templateRow without position 1. Returns an error text, or
    // empty on success.
    QString add(const QString& name, const QString& password, const QString& colour, int templateRow);
    // Edit: renames (recording the change) and sets the password when newPassword is given.
    QString edit(int row, const QString& name, const QString* newPassword, const QString& colour,
                 const QString& file);
    // Delete: refused on the administrator's row; records the removal.
    QString remove(int row);
    // A renaming onto another user's name, when the two are to be one: the row goes and its
    // codings are recorded to move to the other user. Refused on the administrator's row.
    QString mergeInto(int row, int other);
    void setAsAdministrator(int row);
    // Stores one right (2..16) or the menu level (18, as digit 1..3) of a row, padding to 20.
    void setRight(int row, int position, bool on);
    void setMenuLevel(int row, int level);
    // Why the table cannot be saved as it is; empty when it can.
    QString validate() const;
};

enum class LogOnResult { Accepted, NoSuchUser, WrongPassword, CostlyDigest };
// The message of a refused log-on.
QString LogOnRefusal(LogOnResult result);
// Checks a log-on: names ignoring case, blanks around name and password removed. On success
// *who receives the row, and a password the options file keeps in the clear is replaced there
// by its digest.
LogOnResult CheckLogOn(const UserTable& table, const QString& name, const QString& password, int* who);

// Whether the project asks for a log-on ("Custom" of "COLORS", else "User Logon" of "CODERS").
bool IsUserLogon();

// The right a main-window command needs (0 when it needs none), and whether the rights allow it.
int RightForCommand(const QString& command);
bool MayRunCommand(const QString& rights, const QString& command);
// The commands that need a right, for tests and the menus.
QStringList GuardedCommands();

// The teamwork warning: empty when there is nothing to warn about.
QString TeamworkWarnings(const UserTable& table);

// The text "Running time: ..." of a coder switch, for a number of seconds.
QString RunningTimeText(qint64 seconds);

}  // namespace teamwork
