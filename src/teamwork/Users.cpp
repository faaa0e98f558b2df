/*
 * Keeps the project's user table, checks log-ons against it and decides which commands a user's
 * rights allow. Load reads the entries from either of two layouts of the options file, the editing
 * methods change the table in memory, and Save writes it in the newer layout. Rights are a string
 * with one character per right, numbered from 1, so right n stands at index n - 1; the first
 * character marks the administrator. Renames, removals and merges are also noted in the table's
 * list of changes. Passwords are stored as salted digests, and a clear one from an older file is
 * replaced after its user's first successful log-on.
 */
#include "teamwork/Users.h"

#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QRandomGenerator>

#include <algorithm>

#include "core/KMiscOptions.h"
#include "document/CodingCommands.h"

namespace teamwork {

namespace {

const QString kDigestTag = QStringLiteral("pbkdf2-sha256");
// Used for new digests only. Each digest carries its own count, which PasswordMatches reads back,
// so changing this number leaves stored passwords checkable as long as they stay within
// kMaxPasswordIterations.
constexpr int kIterations = 120000;
// PasswordMatches derives this many bytes whatever the stored digest's length, so another value
// here would make the digests already stored fail on their size.
constexpr int kDigestBytes = 32;

// Grows by one with each key derivation, whether a password is being set or checked.
quint64 derivations = 0;

// The password is upper-cased before derivation, so case does not matter at log-on. HashPassword
// and PasswordMatches both come through here; if only one of them changed the text, no stored
// digest would match.
QByteArray derive(const QString& password, const QByteArray& salt, int iterations) {
    ++derivations;
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUpper().toUtf8(), salt,
                                              iterations, kDigestBytes);
}

// Compares without stopping at the first difference, so the time taken tells nothing.
bool sameBytes(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a.at(i) ^ b.at(i));
    return diff == 0;
}

QString entryText(const UserEntry& u) {
    return u.name + u'/' + u.password + u'/' + u.rights + u'/' + u.colour + u'/' + u.file;
}

// Reads back what entryText wrote. Parts that are absent come out empty, and rights shorter than
// minRights are filled up by PadRights.
UserEntry parseEntry(const QString& text, int minRights) {
    const QStringList f = text.split(QLatin1Char('/'));
    UserEntry u;
    u.name = f.value(0);
    u.password = f.value(1);
    u.rights = PadRights(f.value(2), minRights);
    u.colour = f.value(3);
    // The project file is the last part and may hold "/" itself (every path on this system does).
    u.file = f.mid(4).join(QLatin1Char('/'));
    return u;
}

QString namesOf(const QStringList& names) {
    return names.join(QStringLiteral(", "));
}

}  // namespace

// Missing positions are filled with "1": "110" padded to 5 becomes "11011". A string already long
// enough is returned whole, never cut.
QString PadRights(QString rights, int length) {
    while (rights.size() < length) rights += QLatin1Char('1');
    return rights;
}

quint64 PasswordDerivations() {
    return derivations;
}

// Lets CheckLogOn refuse before any derivation is run. A count that is not a number, or is too
// large for 64 bits, is refused too; zero and negative counts pass here and are turned down by
// PasswordMatches.
bool DigestTooCostly(const QString& stored) {
    if (!IsPasswordDigest(stored)) return false;
    bool ok = false;
    const qint64 iterations = stored.section(QLatin1Char(':'), 1, 1).toLongLong(&ok);
    return !ok || iterations > kMaxPasswordIterations;
}

bool IsPasswordDigest(const QString& stored) {
    return stored.startsWith(kDigestTag + u':') && stored.split(QLatin1Char(':')).size() == 4;
}

// The result is tag, iterations, salt and digest joined by ":", the last two in hex. None of the
// parts holds ":" or "/", so the four-part test in IsPasswordDigest and the "/" splitting in
// parseEntry both work on it. An empty password stays empty, which PasswordMatches reads as no
// password set.
QString HashPassword(const QString& password) {
    if (password.isEmpty()) return {};
    QByteArray salt(16, Qt::Uninitialized);
    // The salt is filled as four 32-bit words, so its size must stay a multiple of 4 bytes.
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(salt.data()),
                                         reinterpret_cast<quint32*>(salt.data() + salt.size()));
    return kDigestTag + u':' + QString::number(kIterations) + u':' + QString::fromLatin1(salt.toHex()) + u':' +
           QString::fromLatin1(derive(password, salt, kIterations).toHex());
}

bool PasswordMatches(const QString& stored, const QString& typed) {
    if (stored.isEmpty()) return typed.isEmpty();
    if (!IsPasswordDigest(stored)) return false;
    const QStringList f = stored.split(QLatin1Char(':'));
    bool ok = false;
    const int iterations = f.at(1).toInt(&ok);
    // The range is checked before derive runs, since the count comes from the file and sets how
    // much work the check costs.
    if (!ok || iterations < 1 || iterations > kMaxPasswordIterations) return false;
    const QByteArray salt = QByteArray::fromHex(f.at(2).toLatin1());
    const QByteArray digest = QByteArray::fromHex(f.at(3).toLatin1());
    return sameBytes(derive(typed, salt, iterations), digest);
}

// The "/" must be among these because it separates the fields of an entry: a name holding it would
// push the rest of its text into the password field when read back.
bool IsRefusedUserChar(QChar c) {
    static const QString refused = QStringLiteral("%&/:=|\u00A6");
    return refused.contains(c);
}

bool HasRefusedUserChar(const QString& text) {
    return std::any_of(text.begin(), text.end(), IsRefusedUserChar);
}

UserTable UserTable::Default() {
    UserTable t;
    t.users.append({MainUnit::DefaultAdministratorName(), QString(), QStringLiteral("11111111111111111111"), {}, {}});
    t.users.append({QStringLiteral("Guest"), QString(), QStringLiteral("00000000000000000000"), {}, {}});
    return t;
}

namespace {

// Where the options file keeps its user entries: the section, and the key of each entry in
// order. Older files list them under CODERS, newer ones under COLORS.
struct EntryKeys {
    QString section;
    QStringList keys;
    bool older = false;
};

// A missing "Foreground" count, read as -1, marks the older layout. A count of 0 is still the
// newer one, with no entries. At most 10000 keys are listed, whatever count the file gives.
EntryKeys entryKeys() {
    EntryKeys e;
    const int count = KMisc::GetLpjOption(QStringLiteral("COLORS"), QStringLiteral("Foreground"), -1);
    e.older = count == -1;
    e.section = e.older ? QStringLiteral("CODERS") : QStringLiteral("COLORS");
    const int n = e.older ? KMisc::GetLpjOption(e.section, QStringLiteral("Nb"), 0) : count;
    for (int i = 1; i <= n && i <= 10000; ++i)
        e.keys << (e.older ? QStringLiteral("User#%1") : QStringLiteral("Colour #%1")).arg(i);
    return e;
}

// An older file keeps passwords in the clear. Each is turned into its digest when its user logs
// on (deriving one costs a fixed, large amount of work, and a file of thousands of users would
// hold the opening for minutes if all were derived there), and the digest replaces it in the file.
void storeDigestOfClearPassword(const QString& name) {
    // The file is read again and only the matching entry is written, under the section and key it
    // came from, so an older file keeps its layout and other users' entries stay untouched.
    const EntryKeys e = entryKeys();
    for (const QString& key : e.keys) {
        UserEntry u = parseEntry(KMisc::GetLpjOption(e.section, key, QString()), 14);
        if (u.name.compare(name, Qt::CaseInsensitive) != 0) continue;
        if (u.password.isEmpty() || IsPasswordDigest(u.password)) continue;
        u.password = HashPassword(u.password);
        KMisc::SetLpjOption(e.section, key, entryText(u));
    }
}

}  // namespace

UserTable UserTable::Load() {
    UserTable t = Default();
    const EntryKeys e = entryKeys();
    t.mustLogOn = KMisc::GetLpjOption(e.section, e.older ? QStringLiteral("User Logon") : QStringLiteral("Custom"), false);
    t.chooseFromList =
        KMisc::GetLpjOption(e.section, e.older ? QStringLiteral("From list") : QStringLiteral("Background"), false);
    QList<UserEntry> read;
    for (const QString& key : e.keys) read.append(parseEntry(KMisc::GetLpjOption(e.section, key, QString()), 14));
    // Fewer than two entries leave the users from Default in place; the two log-on options are
    // taken from the file either way.
    if (read.size() > 1) t.users = read;
    return t;
}

void UserTable::Save() const {
    const QString colors = QStringLiteral("COLORS");
    // Read before "Foreground" is overwritten below, as the old count tells which rows to blank:
    // with 5 before and 3 users now, rows 4 and 5 are emptied. Writing "Foreground" also makes
    // entryKeys take the newer layout from then on.
    const int before = KMisc::GetLpjOption(colors, QStringLiteral("Foreground"), 0);
    KMisc::SetLpjOption(colors, QStringLiteral("Custom"), mustLogOn);
    KMisc::SetLpjOption(colors, QStringLiteral("Background"), chooseFromList);
    KMisc::SetLpjOption(colors, QStringLiteral("Foreground"), int(users.size()));
    for (int n = 1; n <= users.size(); ++n)
        KMisc::SetLpjOption(colors, QStringLiteral("Colour #%1").arg(n), entryText(users.at(n - 1)));
    // Rows of a longer table read before must not come back.
    for (int n = int(users.size()) + 1; n <= before && n <= 10000; ++n)
        KMisc::SetLpjOption(colors, QStringLiteral("Colour #%1").arg(n), QString());
}

// Compares without regard to case and trims the name asked for, not the stored ones. The first
// match wins; -1 means none.
int UserTable::indexOf(const QString& name) const {
    const QString wanted = name.trimmed().toUpper();
    for (int i = 0; i < users.size(); ++i)
        if (users.at(i).name.toUpper() == wanted) return i;
    return -1;
}

int UserTable::administratorRow() const {
    int row = -1;
    for (int i = 0; i < users.size(); ++i)
        if (users.at(i).isAdministrator()) row = i;
    return row;
}

// Returns an empty string on success, otherwise the message to show, with the table unchanged. The
// other editing methods that return text do the same.
QString UserTable::add(const QString& name, const QString& password, const QString& colour, int templateRow) {
    const QString n = name.trimmed();
    if (n.isEmpty()) return QStringLiteral("User name cannot be left blank");
    if (HasRefusedUserChar(n) || HasRefusedUserChar(password))
        return QStringLiteral("User names and passwords cannot hold % & / : = | or \u00A6");
    if (indexOf(n) >= 0) return QStringLiteral("User name already exists!");
    UserEntry u;
    u.name = n;
    u.password = HashPassword(password);
    u.rights = templateRow >= 0 && templateRow < users.size() ? users.at(templateRow).rights
                                                              : QStringLiteral("00000000000000000000");
    u.rights = PadRights(u.rights, 20);
    // The template may be the administrator's row; clearing the first character keeps the copy
    // from becoming a second administrator.
    u.rights[0] = QLatin1Char('0');
    u.colour = colour;
    users.append(u);
    return {};
}

// A null newPassword keeps the stored one, while a pointer to an empty string removes it.
QString UserTable::edit(int row, const QString& name, const QString* newPassword, const QString& colour,
                        const QString& file) {
    if (row < 0 || row >= users.size()) return QStringLiteral("No user is selected");
    const QString n = name.trimmed();
    if (n.isEmpty()) return QStringLiteral("User name cannot be left blank");
    if (HasRefusedUserChar(n) || (newPassword && HasRefusedUserChar(*newPassword)))
        return QStringLiteral("User names and passwords cannot hold % & / : = | or \u00A6");
    const int other = indexOf(n);
    // Finding the row itself is allowed, so a user can be renamed from "guest" to "Guest".
    if (other >= 0 && other != row) return QStringLiteral("User name already exists!");
    UserEntry& u = users[row];
    // Must come before the name is overwritten. Entries in changes are the old name, a TAB and the
    // new name; remove leaves the second part empty, and mergeInto puts the receiving user's name
    // there.
    if (u.name != n) changes.append(u.name + u'\t' + n);
    u.name = n;
    if (newPassword) u.password = HashPassword(*newPassword);
    u.colour = colour;
    u.file = u.isAdministrator() ? QString() : file;
    return {};
}

QString UserTable::remove(int row) {
    if (row < 0 || row >= users.size()) return QStringLiteral("No user is selected");
    if (users.at(row).isAdministrator()) return QStringLiteral("The administrator cannot be deleted");
    changes.append(users.at(row).name + u'\t');
    users.removeAt(row);
    return {};
}

QString UserTable::mergeInto(int row, int other) {
    if (row < 0 || row >= users.size() || other < 0 || other >= users.size() || row == other)
        return QStringLiteral("No user is selected");
    if (users.at(row).isAdministrator()) return QStringLiteral("The administrator cannot be deleted");
    // Both names are taken before removeAt, which shifts the later rows: with row 1 and other 3,
    // the receiving user ends up at row 2.
    changes.append(users.at(row).name + u'\t' + users.at(other).name);
    users.removeAt(row);
    return {};
}

// Sets the first character for one row and clears it for the rest, so exactly one administrator
// remains. An invalid row changes nothing, which avoids leaving the table without one.
void UserTable::setAsAdministrator(int row) {
    if (row < 0 || row >= users.size()) return;
    for (int i = 0; i < users.size(); ++i) {
        users[i].rights = PadRights(users[i].rights, 20);
        users[i].rights[0] = QLatin1Char(i == row ? '1' : '0');
    }
}

void UserTable::setRight(int row, int position, bool on) {
    // Position 1 is refused because the administrator mark is moved only by setAsAdministrator,
    // which keeps it unique.
    if (row < 0 || row >= users.size() || position < 2 || position > 16) return;
    users[row].rights = PadRights(users[row].rights, 20);
    users[row].rights[position - 1] = QLatin1Char(on ? '1' : '0');
}

void UserTable::setMenuLevel(int row, int level) {
    if (row < 0 || row >= users.size() || level < 1 || level > 3) return;
    users[row].rights = PadRights(users[row].rights, 20);
    // This position holds a digit from "1" to "3" rather than an on/off mark.
    users[row].rights[kMenuLevel - 1] = QChar(u'0' + level);
}

QString UserTable::validate() const {
    const int admin = administratorRow();
    if (admin < 0) return QStringLiteral("One user must be the administrator.");
    // An empty stored password is matched by an empty typed one, so without this rule the
    // administrator's log-on would need no password.
    if (mustLogOn && users.at(admin).password.isEmpty())
        return QStringLiteral("The administrator needs a password before users must log on.");
    return {};
}

// The digest's cost is tested before the password, so such a user gets a refusal of its own
// instead of "Invalid password!". The row is stored in who only on acceptance; on refusal it keeps
// its earlier value.
LogOnResult CheckLogOn(const UserTable& table, const QString& name, const QString& password, int* who) {
    const int row = table.indexOf(name);
    if (row < 0) return LogOnResult::NoSuchUser;
    const QString& stored = table.users.at(row).password;
    if (DigestTooCostly(stored)) return LogOnResult::CostlyDigest;
    const bool clear = !stored.isEmpty() && !IsPasswordDigest(stored);
    // A clear password is compared as a digest is: without regard to case, and without stopping
    // at the first difference.
    const bool matches = clear ? sameBytes(stored.toUpper().toUtf8(), password.trimmed().toUpper().toUtf8())
                               : PasswordMatches(stored, password.trimmed());
    if (!matches) return LogOnResult::WrongPassword;
    if (clear) storeDigestOfClearPassword(table.users.at(row).name);
    if (who) *who = row;
    return LogOnResult::Accepted;
}

QString LogOnRefusal(LogOnResult result) {
    // With no default branch, compilers can warn when a new result is left without a text.
    switch (result) {
    case LogOnResult::NoSuchUser: return QStringLiteral("User does not exist!");
    case LogOnResult::WrongPassword: return QStringLiteral("Invalid password!");
    case LogOnResult::CostlyDigest:
        return QStringLiteral("The password of this user cannot be checked: the project stores it with more than "
                              "%1 iterations. The administrator must set it again.")
            .arg(kMaxPasswordIterations);
    case LogOnResult::Accepted: break;
    }
    return {};
}

// Reads the options as text to tell an absent value from one that is off: a "Custom" of "0"
// answers false at once, and only an absent or empty one falls back to the older section.
bool IsUserLogon() {
    const QString custom = KMisc::GetLpjOption(QStringLiteral("COLORS"), QStringLiteral("Custom"), QString());
    if (!custom.isEmpty()) return custom == QLatin1String("1");
    return KMisc::GetLpjOption(QStringLiteral("CODERS"), QStringLiteral("User Logon"), QString()) ==
           QLatin1String("1");
}

namespace {

struct Guard {
    const char* command;
    int right;
};

// The commands of the main window and the right each needs, checked when the command runs.
const Guard kGuards[] = {
    {"Setting1", kAdministrator},        {"Duplicate1", kAdministrator},     {"Send1", kAdministrator},
    {"Merge2", kAdministrator},          {"Automate1", kAdministrator},     {"Log1", kViewCommandLog},          {"CodeRetrieval", kCodingRetrieval},
    {"CodeSimilarity1", kCodingRetrieval}, {"Sequence1", kCodingRetrieval},  {"QuotationMatrix1", kCodingRetrieval},
    {"Codefilter1", kCodingRetrieval},   {"Overview1", kCodingRetrieval},    {"Bycode1", kCodingRetrieval},
    {"Bycoders1", kSeeOtherCodings},     {"Textretrieval1", kContentAnalysis}, {"KeywordRetrieval1", kContentAnalysis},
    {"WordCloud1", kContentAnalysis},    {"Wordfrequencies1", kContentAnalysis}, {"Wordclould2", kContentAnalysis},
    {"CaseSimilarity1", kStatistics},    {"Consolidate1", kAssignCodings},  {"Full1", kChangeMenuLevel},
    {"Basic1", kChangeMenuLevel},        {"Custom1", kChangeMenuLevel},     {"ProjectProperties", kAdministrator},
    // The AI extractions make a variable and fill it, as the transformations of variables do.
    {"Exrtract1", kModifyVariables},     {"InformationExtraction1", kModifyVariables},
};

}  // namespace

// Names are compared exactly, case and odd spellings included. A name that differs by one letter
// from the table gives 0, which MayRunCommand takes as open to everyone.
int RightForCommand(const QString& command) {
    for (const Guard& g : kGuards)
        if (command == QLatin1String(g.command)) return g.right;
    return 0;
}

bool MayRunCommand(const QString& rights, const QString& command) {
    const int right = RightForCommand(command);
    if (right == 0) return true;
    // Rights too short to reach the position refuse the command, and the administrator mark gives
    // no general pass: right 5 with "11110" looks at index 4, finds "0" and refuses.
    return right >= 1 && right <= rights.size() && rights.at(right - 1) == QLatin1Char('1');
}

QStringList GuardedCommands() {
    QStringList out;
    for (const Guard& g : kGuards) out.append(QString::fromLatin1(g.command));
    return out;
}

QString TeamworkWarnings(const UserTable& table) {
    QStringList documents, codebook, seeing;
    for (const UserEntry& u : table.users) {
        // Filled with blanks, not with PadRights: missing rights count as not granted here, and
        // the fixed length keeps the lookups below within the string.
        const QString r = u.rights.leftJustified(21, QLatin1Char(' '));
        // Only users who may assign codings can cause a warning about a right. The administrator
        // is left out of the last list alone, and can still appear in the first two.
        if (r.at(kAssignCodings - 1) != QLatin1Char('1')) continue;
        if (r.at(kModifyDocuments - 1) == QLatin1Char('1')) documents.append(u.name);
        if (r.at(kModifyCodebook - 1) == QLatin1Char('1')) codebook.append(u.name);
        if (r.at(kSeeOtherCodings - 1) == QLatin1Char('1') && r.at(0) != QLatin1Char('1')) seeing.append(u.name);
    }
    const QString gap = QStringLiteral("\r\r");
    QString text;
    if (!table.mustLogOn)
        text += QStringLiteral("The option \"Users must log on\" is not set: all coders' operations will be "
                               "logged under the administrator.") + gap;
    if (!documents.isEmpty())
        text += QStringLiteral("Some users (%1) are allowed to modify documents which may create problems when "
                               "merging projects.").arg(namesOf(documents)) + gap;
    if (!codebook.isEmpty())
        text += QStringLiteral("Some users (%1) are allowed to modify the codebook, which may create problems "
                               "when merging projects.").arg(namesOf(codebook)) + gap;
    if (!seeing.isEmpty())
        text += QStringLiteral("Some users (%1) can see codings by other users, which may invalidate coding "
                               "agreement procedures.").arg(namesOf(seeing)) + gap;
    return text;
}

// Hours are not folded into days and nothing is zero-padded: 3725 gives "1h 2m 5s" and 90000 gives
// "25h 0m 0s".
QString RunningTimeText(qint64 seconds) {
    return QStringLiteral("%1h %2m %3s").arg(seconds / 3600).arg(seconds / 60 % 60).arg(seconds % 60);
}

}  // namespace teamwork
