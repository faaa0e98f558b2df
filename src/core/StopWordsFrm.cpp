#include "core/StopWordsFrm.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <utility>
#include <vector>

#include "core/KMiscFolders.h"
#include "core/KMiscWorkFiles.h"
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/StringCompare.h"

namespace StopWordsFrm {

QStringList CustomStopList;
QStringList CustomStopPhrases;
FastStringList FirstWords;
int StopPhraseMaxWords = 0;

namespace {

bool lessText(const QString& a, const QString& b) {
    return kv::rt::AnsiCompareText(a, b) < 0;
}

void sortStopList(QStringList& list) {
    std::stable_sort(list.begin(), list.end(), lessText);
}

// Joins tokens start .. start + n - 1 with "_".
QString ReturnPhrase(const FastStringList& list, int start, int n) {
    QString phrase = list.Strings(start);
    for (int k = 1; k < n; ++k) {
        phrase += u'_';
        phrase += list.Strings(start + k);
    }
    return phrase;
}

}  // namespace

bool StopListContains(const QStringList& sortedList, QStringView word) {
    qsizetype lo = 0, hi = sortedList.size() - 1;
    while (lo <= hi) {
        const qsizetype mid = (lo + hi) / 2;
        const int c = kv::rt::AnsiCompareText(sortedList[mid], word);
        if (c == 0) return true;
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return false;
}

int StringToWordList(QStringView text, FastStringList& list, bool caseSensitive) {
    list.Clear();
    list.SetSorted(false);
    list.SetCaseSensitive(caseSensitive);
    QString s = caseSensitive ? text.toString() : kv::rt::WideUpperCase(text);
    s += u' ';
    bool inWord = false, lastWasComma = false;
    qsizetype wordStart = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        QChar c = s[i];
        if (c.isLetter()) {
            if (!inWord) {
                inWord = true;
                wordStart = i;
            }
            continue;
        }
        // Apostrophes and hyphens join the parts of one expression, so they split words
        // without breaking a phrase.
        if (c == u'\'' || c == u'-' || c == QChar(0x2019)) c = u' ';
        if (inWord) {
            list.Add(s.mid(wordStart, i - wordStart));
            inWord = false;
            lastWasComma = false;
        }
        if (c != u' ' && !lastWasComma) {
            list.Add(QStringLiteral(","));
            lastWasComma = true;
        }
    }
    return list.Count();
}

void FixStopWords(QStringList& list) {
    const bool isCustom = &list == &CustomStopList;
    if (isCustom) {
        CustomStopPhrases.clear();
        StopPhraseMaxWords = 1;
        FirstWords.Clear();
        FirstWords.SetSorted(true);
    }
    for (qsizetype i = list.size() - 1; i >= 0; --i) {
        QString entry = list[i];
        bool changed = false;
        for (QChar& c : entry) {
            if (!c.isLetter()) {
                c = u'_';
                changed = true;
            }
        }
        if (!changed) continue;
        qsizetype first = 0, last = entry.size();
        while (first < last && entry[first] == u'_') ++first;
        while (last > first && entry[last - 1] == u'_') --last;
        QString fixed;
        fixed.reserve(last - first);
        for (qsizetype k = first; k < last; ++k)
            if (entry[k] != u'_' || fixed.isEmpty() || fixed.back() != u'_') fixed += entry[k];
        if (fixed.isEmpty()) {
            list.removeAt(i);
            continue;
        }
        list[i] = fixed;
        if (isCustom && fixed.contains(u'_')) {
            CustomStopPhrases.append(fixed);
            FirstWords.Add(fixed.left(fixed.indexOf(u'_')));
            StopPhraseMaxWords = std::max(StopPhraseMaxWords, int(fixed.count(u'_')) + 1);
        }
    }
    sortStopList(list);
    if (isCustom) sortStopList(CustomStopPhrases);
}

void RemoveCustomStopWords(FastStringList& list) {
    const int count = list.Count();
    if (count == 0) return;
    std::vector<std::pair<QString, qint64>> kept;
    kept.reserve(count);
    for (int i = 0; i < count; ++i) {
        bool dropped = false;
        if (StopPhraseMaxWords >= 2 && FirstWords.IndexOf(list.Strings(i)) >= 0) {
            // Shorter lengths are tried from the advanced position, so that a phrase starting
            // with the last word of a matched phrase goes too.
            for (int n = StopPhraseMaxWords; n >= 2; --n) {
                if (i > count - n) continue;
                if (StopListContains(CustomStopPhrases, ReturnPhrase(list, i, n))) {
                    i += n - 1;
                    dropped = true;
                }
            }
        }
        const QString& token = list.Strings(i);
        if (dropped || token == u"B" || token == u"," || StopListContains(CustomStopList, token))
            continue;
        kept.emplace_back(token, list.Tag(i));
    }
    list.Clear();
    for (const auto& [token, tag] : kept) list.AddTagged(token, tag);
}

QStringList LoadStopFile(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw kv::rt::EInOutError(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, file.errorString()));
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw kv::rt::EInOutError(QStringLiteral("Cannot read file \"%1\". %2").arg(fileName, file.errorString()));
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
    QString text = QString::fromUtf8(bytes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    QStringList lines = text.split(u'\n');
    // A final line break ends the last line rather than starting an empty one.
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
    return lines;
}

QString StopListFolder() {
    if (!KMisc::GetFileList(KMisc::DictPath + QStringLiteral("*.stop"), true).isEmpty()) return KMisc::DictPath;
    return QStringLiteral(":/stoplists/");
}

QString GuessLanguage(QStringView text) {
    const QString folder = StopListFolder();
    QStringList languages = KMisc::GetFileList(folder + QStringLiteral("*.stop"), true);
    if (languages.isEmpty()) return QString();
    std::vector<QStringList> lists;
    lists.reserve(languages.size());
    FastStringList combined;
    combined.SetSorted(true);
    for (const QString& language : languages) {
        QStringList words = LoadStopFile(folder + language + QStringLiteral(".stop"));
        sortStopList(words);
        for (const QString& w : words) combined.Add(w);
        lists.push_back(std::move(words));
    }
    std::vector<int> hits(languages.size(), 0);
    FastStringList tokens;
    StringToWordList(text, tokens, false);
    for (int t = 0; t < tokens.Count(); ++t) {
        const QString& token = tokens.Strings(t);
        if (combined.IndexOf(token) < 0) continue;
        for (std::size_t k = 0; k < lists.size(); ++k)
            if (StopListContains(lists[k], token)) ++hits[k];
    }
    qsizetype best = 0;
    for (qsizetype k = 1; k < languages.size(); ++k) {
        if (hits[k] > hits[best] || (hits[k] == hits[best] && languages[k] < languages[best])) best = k;
    }
    return languages[best];
}

void ResetStopWords() {
    CustomStopList.clear();
    CustomStopPhrases.clear();
    FirstWords.Clear();
    StopPhraseMaxWords = 0;
}

}  // namespace StopWordsFrm
