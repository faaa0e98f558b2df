/*
 * Expands a Hunspell word list and its affix file into a sorted list of full word forms, and finds
 * such file pairs in a folder. The affix file is read completely before any entry, because it
 * decides the word list's encoding and how flags are split. Each entry is then filtered by its
 * flags, suffixed and prefixed, and the forms meet in one set that drops duplicates. An unreadable
 * word list gives an empty result; an unreadable affix file leaves just the bare words.
 */
#include "textmining/HunspellDictionary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <vector>

namespace KMisc {

namespace {

enum class FlagKind { Single, Long, Numbers };

struct AffixRule {
    QString strip, add;
    QRegularExpression condition;  // empty pattern: any word
};

// count is the number of rules the class's first line announces; while rules holds fewer, further
// lines with the same flag are read as rules.
struct AffixClass {
    bool prefix = false;
    bool cross = false;
    int count = 0;
    std::vector<AffixRule> rules;
};

// The initial values stand when the affix file cannot be read or lacks the SET or FLAG line.
struct AffixFile {
    QString encoding = QStringLiteral("ISO8859-1");
    FlagKind flags = FlagKind::Single;
    QHash<QString, AffixClass> classes;
    QSet<QString> needAffix, onlyInCompound, forbidden;
};

QString decode(const QByteArray& bytes, const QString& encoding) {
    const QString name = encoding.trimmed().toUpper();
    if (name == QLatin1String("UTF-8") || name == QLatin1String("UTF8")) return QString::fromUtf8(bytes);
    QStringDecoder decoder(name.toLatin1().constData());
    // An encoding name Qt does not know falls through to Latin-1, which maps each byte to a
    // character, so decoding still yields text.
    if (decoder.isValid()) return decoder.decode(bytes);
    return QString::fromLatin1(bytes);
}

QByteArray readAll(const QString& fileName, bool* ok) {
    QFile f(fileName);
    *ok = f.open(QIODevice::ReadOnly);
    return *ok ? f.readAll() : QByteArray();
}

// The pieces must equal the flag names in the affix file, as they are looked up there as whole
// strings. "AaBb" gives A, a, B, b as Single but Aa, Bb as Long, where an odd last character is
// dropped; "12,7" gives 12 and 7 as Numbers.
QStringList splitFlags(const QString& text, FlagKind kind) {
    QStringList out;
    switch (kind) {
        case FlagKind::Single:
            for (QChar c : text) out << QString(c);
            break;
        case FlagKind::Long:
            for (qsizetype i = 0; i + 1 < text.size(); i += 2) out << text.mid(i, 2);
            break;
        case FlagKind::Numbers:
            for (const QString& n : text.split(u',', Qt::SkipEmptyParts)) out << n.trimmed();
            break;
    }
    return out;
}

// The condition of a rule ("[^aeiou]y", ".") as a pattern anchored where the affix goes.
QRegularExpression conditionPattern(const QString& condition, bool prefix) {
    // An empty pattern stands for "no condition", and matches() then skips the regular expression.
    if (condition.isEmpty() || condition == QLatin1String(".")) return QRegularExpression();
    QString pattern;
    bool inClass = false;
    for (QChar c : condition) {
        if (c == u'[') {
            inClass = true;
            pattern += c;
        } else if (c == u']') {
            inClass = false;
            // Brackets, a leading ^ within them and a dot outside them keep their pattern meaning;
            // other characters are escaped to stand for themselves. The suffix condition
            // "[^aeiou]y" becomes "[^aeiou]y$", which accepts "city" and refuses "day".
            pattern += c;
        } else if (c == u'^' && inClass && pattern.endsWith(u'[')) {
            pattern += c;
        } else if (c == u'.' && !inClass) {
            pattern += c;
        } else {
            pattern += QRegularExpression::escape(QString(c));
        }
    }
    return QRegularExpression(prefix ? u'^' + pattern : pattern + u'$');
}

AffixFile readAffixes(const QString& affFile) {
    AffixFile aff;
    bool ok = false;
    const QByteArray bytes = readAll(affFile, &ok);
    if (!ok) return aff;
    // The encoding is named in the file itself, in plain ASCII, before any word.
    static const QRegularExpression set(QStringLiteral("^SET\\s+(\\S+)"), QRegularExpression::MultilineOption);
    // Latin-1 can read any bytes, so the SET line is found before the real encoding is known.
    const QRegularExpressionMatch m = set.match(QString::fromLatin1(bytes));
    if (m.hasMatch()) aff.encoding = m.captured(1);
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    for (const QString& raw : decode(bytes, aff.encoding).split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        const QStringList t = line.split(blanks, Qt::SkipEmptyParts);
        const QString& key = t[0];
        if (key == QLatin1String("FLAG") && t.size() > 1) {
            if (t[1] == QLatin1String("long")) aff.flags = FlagKind::Long;
            else if (t[1] == QLatin1String("num")) aff.flags = FlagKind::Numbers;
        } else if (key == QLatin1String("NEEDAFFIX") && t.size() > 1) {
            aff.needAffix.insert(t[1]);
        } else if (key == QLatin1String("ONLYINCOMPOUND") && t.size() > 1) {
            aff.onlyInCompound.insert(t[1]);
        } else if (key == QLatin1String("FORBIDDENWORD") && t.size() > 1) {
            aff.forbidden.insert(t[1]);
        } else if ((key == QLatin1String("PFX") || key == QLatin1String("SFX")) && t.size() >= 4) {
            const QString& flag = t[1];
            auto it = aff.classes.find(flag);
            // An unknown flag, or a class that already has its announced rules, makes this line a
            // header. After "SFX S Y 2" the next two SFX S lines become rules; a third would start
            // the class anew and replace it.
            if (it == aff.classes.end() || int(it->rules.size()) >= it->count) {
                // A class's first line: cross product allowed or not, and its number of rules.
                AffixClass c;
                c.prefix = key == QLatin1String("PFX");
                c.cross = t[2] == QLatin1String("Y");
                c.count = t[3].toInt();
                aff.classes.insert(flag, c);
                continue;
            }
            AffixRule r;
            r.strip = t[2] == QLatin1String("0") ? QString() : t[2];
            QString add = t[3];
            // Flags attached to the affix itself are cut off, so "ed/X" adds just "ed".
            const qsizetype slash = add.indexOf(u'/');
            if (slash >= 0) add.truncate(slash);
            r.add = add == QLatin1String("0") ? QString() : add;
            r.condition = conditionPattern(t.size() > 4 ? t[4] : QString(), it->prefix);
            it->rules.push_back(std::move(r));
        }
    }
    return aff;
}

// Besides the condition, the word must carry the text to be stripped, and a rule that would leave
// an empty form is refused.
bool matches(const AffixRule& r, const QString& word, bool prefix) {
    if (prefix ? !word.startsWith(r.strip) : !word.endsWith(r.strip)) return false;
    if (word.size() <= r.strip.size() && r.add.isEmpty()) return false;
    return r.condition.pattern().isEmpty() || r.condition.match(word).hasMatch();
}

// Needs a word that matches() accepted, since the strip length is removed without a look at the
// letters. Stripping "y" from "city" and adding "ies" gives "cities".
QString apply(const AffixRule& r, const QString& word, bool prefix) {
    return prefix ? r.add + word.mid(r.strip.size()) : word.left(word.size() - r.strip.size()) + r.add;
}

}  // namespace

QStringList ExpandHunspellDictionary(const QString& dicFile, const QString& affFile) {
    bool ok = false;
    const QByteArray bytes = readAll(dicFile, &ok);
    if (!ok) return {};
    const AffixFile aff = readAffixes(affFile);
    QSet<QString> words;
    const QStringList lines = decode(bytes, aff.encoding).split(u'\n');
    static const QRegularExpression fieldEnd(QStringLiteral("[\\t ]"));
    // The first line gives the number of entries.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QString entry = lines[i].trimmed();
        const qsizetype end = entry.indexOf(fieldEnd);
        if (end >= 0) entry.truncate(end);  // morphological fields
        if (entry.isEmpty()) continue;
        QString word = entry, flagText;
        for (qsizetype s = 0; s < entry.size(); ++s) {
            // An escaped slash belongs to the word, as does one in first place: "km\/h/S" splits
            // into "km\/h" and flag S, and the backslash is removed afterwards.
            if (entry[s] == u'/' && s > 0 && entry[s - 1] != u'\\') {
                word = entry.left(s);
                flagText = entry.mid(s + 1);
                break;
            }
        }
        word.replace(QStringLiteral("\\/"), QStringLiteral("/"));
        const QStringList flags = splitFlags(flagText, aff.flags);
        bool onlyCompound = false, forbidden = false, needsAffix = false;
        for (const QString& f : flags) {
            onlyCompound = onlyCompound || aff.onlyInCompound.contains(f);
            forbidden = forbidden || aff.forbidden.contains(f);
            needsAffix = needsAffix || aff.needAffix.contains(f);
        }
        if (onlyCompound || forbidden) continue;
        // Such an entry is only a stem: it stays out of the list itself, but its affixed forms are
        // still built below.
        if (!needsAffix) words.insert(word);
        // Suffixes go first so that prefixes can also be put on the suffixed forms, provided both
        // classes allow the cross product. "lock" with suffix "ed" and prefix "un" gives "locked",
        // "unlock" and "unlocked".
        QStringList crossSuffixed;
        for (const QString& f : flags) {
            const auto it = aff.classes.constFind(f);
            if (it == aff.classes.constEnd() || it->prefix) continue;
            for (const AffixRule& r : it->rules)
                if (matches(r, word, false)) {
                    const QString form = apply(r, word, false);
                    words.insert(form);
                    if (it->cross) crossSuffixed << form;
                }
        }
        for (const QString& f : flags) {
            const auto it = aff.classes.constFind(f);
            if (it == aff.classes.constEnd() || !it->prefix) continue;
            for (const AffixRule& r : it->rules) {
                if (matches(r, word, true)) words.insert(apply(r, word, true));
                if (!it->cross) continue;
                for (const QString& suffixed : crossSuffixed)
                    if (matches(r, suffixed, true)) words.insert(apply(r, suffixed, true));
            }
        }
    }
    QStringList out(words.begin(), words.end());
    // A QSet has no defined order, so the sort is what makes the result repeatable.
    out.sort();
    return out;
}

QStringList HunspellDictionaries(const QString& folder, const QString& language) {
    const QDir dir(folder);
    QStringList found;
    for (const QFileInfo& dic : dir.entryInfoList({QStringLiteral("*.dic")}, QDir::Files | QDir::Readable, QDir::Name))
        if (QFileInfo::exists(dir.filePath(dic.completeBaseName() + QStringLiteral(".aff"))))
            found << dic.absoluteFilePath();
    const QString lang = language.section(u'_', 0, 0);
    // For "en_US", the file en_US ranks 0, en_GB 1 and fr_FR 2. With an empty language all files
    // rank 2.
    auto rank = [&](const QString& file) {
        const QString base = QFileInfo(file).completeBaseName();
        if (!language.isEmpty() && base.compare(language, Qt::CaseInsensitive) == 0) return 0;
        if (!lang.isEmpty() && base.section(u'_', 0, 0).compare(lang, Qt::CaseInsensitive) == 0) return 1;
        return 2;
    };
    // Stability keeps the folder's name order among files of equal rank.
    std::stable_sort(found.begin(), found.end(), [&](const QString& a, const QString& b) { return rank(a) < rank(b); });
    return found;
}

}  // namespace KMisc
