/*
 * Keeps the thesaurus as a list of text lines, moves it between disk and memory, and turns a
 * category into a search expression. LoadThesaurus fills the shared list at start-up and
 * SaveThesaurus writes it back, both through the pair of file functions. The editing functions
 * work on whatever list they are given: NoSpace builds the word field of a line, and Field and
 * GetThesaurusEntry read lines back. ThesaurusExpression reports a missing category through its
 * flag, and GetThesaurusExpression adds the message to the user.
 */
#include "textmining/Thesaurus.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "core/KMiscMessages.h"
#include "platform/runtime/StringCompare.h"

namespace KMisc {

QStringList Thesaurus;

bool LoadThesaurusFile(const QString& fileName, QStringList& lines) {
    lines.clear();
    QFile in(fileName);
    if (!in.open(QIODevice::ReadOnly)) return false;
    QByteArray bytes = in.readAll();
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
    const QString text = QString::fromUtf8(bytes);
    for (QString line : text.split(u'\n')) {
        if (line.endsWith(u'\r')) line.chop(1);
        if (!line.isEmpty()) lines << line;
    }
    return true;
}

bool SaveThesaurusFile(const QString& fileName, const QStringList& lines) {
    QSaveFile out(fileName);
    if (!out.open(QIODevice::WriteOnly)) return false;
    QByteArray bytes("\xEF\xBB\xBF");
    for (const QString& line : lines) bytes += line.toUtf8() + "\r\n";
    // QSaveFile replaces the old file only on commit. A short write skips the commit, and the
    // previous thesaurus stays intact.
    return out.write(bytes) == bytes.size() && out.commit();
}

namespace {

QString thesaurusIn(const QString& folder) {
    return QDir(folder).filePath(QString::fromLatin1(ThesaurusFrm::kThesaurusFileName));
}

}  // namespace

void LoadThesaurus(const QString& userFolder, const QString& programFolder) {
    Thesaurus.clear();
    const QString user = thesaurusIn(userFolder);
    // Once a user file exists it decides alone: if it cannot be read the thesaurus stays empty,
    // and the installed copy is neither loaded nor written over it.
    if (!userFolder.isEmpty() && QFileInfo(user).isFile()) {
        LoadThesaurusFile(user, Thesaurus);
        return;
    }
    const QString installed = thesaurusIn(programFolder);
    if (!programFolder.isEmpty() && QFileInfo(installed).isFile() && LoadThesaurusFile(installed, Thesaurus) &&
        !userFolder.isEmpty())
        SaveThesaurusFile(user, Thesaurus);
}

void SaveThesaurus(const QString& userFolder) {
    if (userFolder.isEmpty()) return;
    SaveThesaurusFile(thesaurusIn(userFolder), Thesaurus);
}

void ResetThesaurus() {
    Thesaurus.clear();
    ThesaurusFrm::ResultStr.clear();
    ThesaurusFrm::LastError = false;
}

}  // namespace KMisc

namespace ThesaurusFrm {

QString ResultStr;
bool LastError = false;

namespace {

bool isBlankOrControl(QChar c) {
    return c.unicode() <= 32;
}

QString trimControl(const QString& s) {
    qsizetype a = 0, b = s.size();
    while (a < b && isBlankOrControl(s[a])) ++a;
    while (b > a && isBlankOrControl(s[b - 1])) --b;
    return s.mid(a, b - a);
}

// Replaces every occurrence of from (ignoring case), left to right without overlaps.
void replaceNoCase(QString& s, const QString& from, const QString& to) {
    qsizetype at = 0;
    while ((at = s.indexOf(from, at, Qt::CaseInsensitive)) >= 0) {
        s.replace(at, from.size(), to);
        // Going on behind the inserted text keeps the search from finding its own replacement
        // again, which would never end when to contains from.
        at += to.size();
    }
}

}  // namespace

// Cuts one word at a time off the front of s and inserts it at its sorted place. "dog cat  Dog"
// first loses its double blank, then gives "cat|dog|", as "Dog" equals a word already there.
QString NoSpace(const QString& text) {
    QString s = text;
    s.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    while (s.contains(QStringLiteral("  "))) s.replace(QStringLiteral("  "), QStringLiteral(" "));
    QStringList words;  // sorted ignoring case, each once ignoring case
    auto addWord = [&](const QString& w) {
        if (w.isEmpty()) return;
        // The search and the equality test use the same comparison, so a word already in the list
        // can only stand at the position found.
        auto it = std::lower_bound(words.begin(), words.end(), w,
                                   [](const QString& a, const QString& b) { return kv::rt::AnsiCompareText(a, b) < 0; });
        if (it != words.end() && kv::rt::AnsiCompareText(*it, w) == 0) return;
        words.insert(it, w);
    };
    for (;;) {
        s = trimControl(s);
        const qsizetype blank = s.indexOf(u' ');
        if (blank < 0) {
            addWord(s);
            break;
        }
        addWord(trimControl(s.left(blank)));
        s.remove(0, blank + 1);
    }
    QString out;
    for (const QString& w : words) out += w + u'|';
    return out;
}

QString WithSpace(const QString& field) {
    QString s = field;
    s.replace(u'|', u' ');
    return s;
}

QStringList ToList(const QString& field) {
    QStringList words = field.split(u'|');
    // The bar after the last word leaves an empty item at the end of the split: "cat|dog|" gives
    // three parts, of which two are words. An empty field gives an empty list.
    if (!words.isEmpty() && words.last().isEmpty()) words.removeLast();
    return words;
}

QString Field(const QString& line, int n) {
    const QStringList parts = line.split(u'\t');
    return n >= 1 && n <= parts.size() ? parts[n - 1] : QString();
}

int GetThesaurusEntry(const QStringList& thesaurus, const QString& name) {
    for (int i = 0; i < thesaurus.size(); ++i)
        if (Field(thesaurus[i], 1) == name) return i;
    return -1;
}

QString ThesaurusExpression(const QStringList& thesaurus, const QString& name, bool& missing) {
    LastError = false;
    missing = false;
    // Names in the list carry no "@", so the mark is taken off before the exact comparison.
    const QString bare = name.startsWith(u'@') ? name.mid(1) : name;
    const int i = GetThesaurusEntry(thesaurus, bare);
    if (i < 0) {
        LastError = true;
        missing = true;
        return {};
    }
    // The added bar gives the first word a bar on both sides like the others, so the operator
    // search below finds it too. The field "and|cat|" becomes "|and|cat|", then "|'AND'|cat|", and
    // ends as " ( 'AND' OR cat ) ".
    QString s = u'|' + Field(thesaurus[i], 2);
    // The search ignores case, so the capital forms already catch "and" and write it as 'AND'.
    for (const char* word : {"NOT", "AND", "OR", "not", "and", "or"}) {
        const QString w = QString::fromLatin1(word);
        replaceNoCase(s, u'|' + w + u'|', QStringLiteral("|'") + w + QStringLiteral("'|"));
    }
    s = s.trimmed();
    while (s.startsWith(u'|')) s.remove(0, 1);
    while (s.endsWith(u'|')) s.chop(1);
    // A category without words is an empty group rather than an operator left dangling.
    if (s.isEmpty()) return QStringLiteral(" ( ) ");
    s.replace(u'|', QStringLiteral(" OR "));
    return QStringLiteral(" ( ") + s + QStringLiteral(" ) ");
}

QString GetThesaurusExpression(const QString& name) {
    bool missing = false;
    const QString out = ThesaurusExpression(KMisc::Thesaurus, name, missing);
    if (missing) {
        const QString bare = name.startsWith(u'@') ? name.mid(1) : name;
        KMisc::hvShowMessage(QStringLiteral("Thesaurus entry ") + bare + QStringLiteral(" not found!"));
    }
    return out;
}

TEditResult AddCategory(QStringList& thesaurus, const QString& name, const QString& content) {
    if (GetThesaurusEntry(thesaurus, name) >= 0) return TEditResult::NameTaken;
    thesaurus.append(name + u'\t' + NoSpace(content));
    return TEditResult::Done;
}

TEditResult ChangeCategory(QStringList& thesaurus, int index, const QString& name, const QString& content) {
    // An index outside the list is refused with the same answer as a name in use.
    if (index < 0 || index >= thesaurus.size()) return TEditResult::NameTaken;
    const int j = GetThesaurusEntry(thesaurus, name);
    // Finding the line itself is allowed, so the content can change under an unchanged name. The
    // lookup returns the first line of that name, so a later duplicate can be changed only by
    // giving it a new name.
    if (j != index && j != -1) return TEditResult::NameTaken;
    thesaurus[index] = name + u'\t' + NoSpace(content);
    return TEditResult::Done;
}

bool NameCharAllowed(QChar c) {
    return c != u' ' && c != u',' && c != u';' && c != u'|';
}

bool ContentCharAllowed(QChar c) {
    return c != u'(' && c != u')' && c != u',' && c != u'@';
}

}  // namespace ThesaurusFrm
