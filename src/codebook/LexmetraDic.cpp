#include "codebook/LexmetraDic.h"

#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <cmath>

#include "codebook/Codebook.h"
#include "core/KMiscEncoding.h"
#include "core/KMiscMessages.h"
#include "core/KMiscText.h"
#include "platform/runtime/DateTime.h"
#include "platform/runtime/Exceptions.h"

namespace codebook {

namespace {

const QChar kTab = u'\t';
const QChar kLineMark = QChar(0x2020);
const QString kCategorization = QStringLiteral("[CATEGORIZATION]");
constexpr int kMaxLevels = 20;
// Far beyond any dictionary; a file this large is something else and would only exhaust memory.
constexpr qint64 kMaxDictionaryBytes = 256LL * 1024 * 1024;

struct Entry {
    QString path;  // TAB + name of level 1 + TAB + ... + TAB + own name
    int level = 0;
};

QString caseKey(const QString& text) {
    return text.toCaseFolded();
}

// The dictionary's category lines as entries, in file order.
QVector<Entry> readEntries(const QStringList& dictionary) {
    QVector<Entry> entries;
    QStringList names(kMaxLevels);
    for (const QString& line : dictionary) {
        const int tabs = GetLevel(line);
        const QString text = line.mid(tabs);
        if (text.contains(u'(')) continue;
        // Deeper lines are refused before (CheckLexmetraDictionary); clamping keeps this safe.
        const int level = std::min(tabs + 1, kMaxLevels);
        names[level - 1] = text;
        QString path;
        for (int i = 0; i < level; ++i) path += kTab + names.at(i);
        entries.append({path, level});
    }
    return entries;
}

// For every text that an entry's path holds as TAB + names + TAB, the last entry holding it. An
// entry is a category when a later entry's path holds its own path followed by a TAB, anywhere.
// Names hold no TAB, so such a text always runs from one TAB of the later path to another: the
// runs of its names but the last are all there is to look at.
QHash<QString, int> lastHolders(const QVector<Entry>& entries) {
    QHash<QString, int> last;
    for (int j = 0; j < entries.size(); ++j) {
        const QStringList names = entries.at(j).path.mid(1).split(kTab);
        for (int a = 0; a + 1 < names.size(); ++a) {
            QString run;
            for (int b = a; b + 1 < names.size(); ++b) {
                run += kTab + names.at(b);
                last.insert(run + kTab, j);
            }
        }
    }
    return last;
}

// The keywords on the lines right below the line at index at that stand level TABs deep.
QString keywordsBelow(const QStringList& dictionary, qsizetype at, int level) {
    QStringList keywords;
    for (++at; at < dictionary.size(); ++at) {
        const QString& line = dictionary.at(at);
        if (!line.contains(QStringLiteral(" (")) || GetLevel(line) != level) break;
        const QString text = line.mid(level);
        const QString keyword = text.left(text.indexOf(QStringLiteral(" (")));
        if (!keyword.contains(u'@')) keywords << keyword;
    }
    return keywords.join(kLineMark);
}

qint64 roundedDayNumber(const QDateTime& moment) {
    // Rounded as the runtime rounds: halves to even.
    return qint64(std::nearbyint(kv::rt::QDateTimeToDateTime(moment)));
}

}  // namespace

int GetLevel(const QString& text) {
    int n = 0;
    while (n < text.size() && text.at(n) == kTab) ++n;
    return n;
}

QString FixPrefix(const QString& fullPath, QChar prefix) {
    const int tabs = int(fullPath.count(kTab));
    return QString(tabs, prefix) + fullPath.mid(fullPath.lastIndexOf(kTab) + 1);
}

QString GetKeywordUnder(const QStringList& dictionary, const QString& fullPath) {
    const QString key = caseKey(FixPrefix(fullPath, kTab).mid(1));
    qsizetype at = 0;
    while (at < dictionary.size() && caseKey(dictionary.at(at)) != key) ++at;
    return keywordsBelow(dictionary, at, int(fullPath.count(kTab)));
}

QStringList ReadLexmetraDictionary(const QString& fileName) {
    const QFileInfo info(fileName);
    if (info.isFile() && info.size() > kMaxDictionaryBytes)
        throw kv::rt::EInOutError(QStringLiteral("The file \"%1\" is too large to be a dictionary.").arg(fileName));
    if (fileName.toLower().contains(QStringLiteral(".lmodel")))
        return GetIniSection(fileName, kCategorization, false);
    QStringList lines;
    KMisc::RobustLoadFromFile(lines, fileName);
    return lines;
}

QString CheckLexmetraDictionary(const QStringList& dictionary, const QString& fileName) {
    const QString name = QFileInfo(fileName).fileName();
    bool anyCategory = false;
    for (const QString& line : dictionary) {
        if (line.contains(QChar(0)))
            return QStringLiteral("The file %1 is not a Lexmetra dictionary.").arg(name);
        const int tabs = GetLevel(line);
        if (line.indexOf(u'(', tabs) >= 0) continue;
        if (tabs >= kMaxLevels)
            return QStringLiteral("The dictionary %1 has categories deeper than %2 levels.").arg(name).arg(kMaxLevels);
        anyCategory = true;
    }
    if (!anyCategory) return QStringLiteral("No dictionary could be read from %1").arg(name);
    return QString();
}

QStringList LexmetraDicLines(const QStringList& dictionary, const QString& fileName,
                             const std::function<QDateTime()>& clock) {
    const QVector<Entry> entries = readEntries(dictionary);
    const QHash<QString, int> holders = lastHolders(entries);
    // The first dictionary line of each text, without regard to case, for the keyword look-up.
    QHash<QString, qsizetype> firstLine;
    for (qsizetype i = dictionary.size() - 1; i >= 0; --i) firstLine.insert(caseKey(dictionary.at(i)), i);
    QStringList lines{QString(), QStringLiteral("[CODES]"), QFileInfo(fileName).fileName()};
    const QTime started = clock().time();
    const QString timeDigits = QString::number(started.hour()) + QString::number(started.minute()) +
                               QString::number(started.second());
    for (int i = 0; i < entries.size(); ++i) {
        const Entry& e = entries.at(i);
        if (holders.value(e.path + kTab, -1) > i) {
            lines << FixPrefix(e.path, kTab);
            continue;
        }
        const QString stamp = QString::number(roundedDayNumber(clock())) + u'-' + timeDigits;
        lines << FixPrefix(e.path, u'\\') + kTab + kTab + stamp + kTab +
                     keywordsBelow(dictionary, firstLine.value(caseKey(FixPrefix(e.path, kTab).mid(1)), dictionary.size()),
                                   e.level) +
                     kTab +
                     QStringLiteral("255") + kTab + u'F' + kTab;
    }
    return lines;
}

bool AppendLexmetraDic(Codebook& codebook, const QString& fileName) {
    const QStringList dictionary = ReadLexmetraDictionary(fileName);
    const QString problem = CheckLexmetraDictionary(dictionary, fileName);
    if (!problem.isEmpty()) {
        KMisc::hvShowMessage(problem);
        return false;
    }
    QStringList lines = LexmetraDicLines(dictionary, fileName, [] { return QDateTime::currentDateTime(); });
    // The codebook reads the lines of its section: those after the header, none empty.
    lines.removeFirst();
    lines.removeFirst();
    codebook.LoadCode(lines, true);
    if (codebook.KeepLog) codebook.KeepLog(QStringLiteral("CIM"), 5, KMisc::Bold(QStringLiteral("From: ")) + fileName);
    codebook.SaveCodebook();
    return true;
}

}  // namespace codebook
