#include "textmining/WordFreqFrm.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QThreadPool>

#include <algorithm>

#include "core/KMiscFolders.h"
#include "core/KMiscNumbers.h"
#include "core/StopWordsFrm.h"
#include "platform/runtime/CodePage.h"
#include "platform/runtime/StringCompare.h"

namespace WordFreqFrm {

FastStringList WordFreqList;
qint64 TotalWordCount = 0;
int NGramMode = 0;
bool FromGridView = false;
QString AddToGridFilter;
FastStringList NGramList;

namespace {

const QString kSentences = QStringLiteral("sentences.txt");
const QString kStop = QStringLiteral("stop.txt");
const QString kHapax = QStringLiteral("hapax.txt");
const QString kPhrases = QStringLiteral("phrases.lst");
constexpr QChar kUnitSep = QChar(31);
// Entries counted fewer times than this are the rare words handed to the extractor.
constexpr qint64 kHapaxBelow = 5;

std::unique_ptr<QFile> gSentences;

QString workFile(const QString& name) {
    return QDir(KMisc::TempPath).filePath(name);
}

// Adds the hash's counts to a counting list and leaves it sorted: new entries are appended and
// sorted once, so that merging many words costs a sort rather than an insertion each.
void mergeCounts(const QHash<QString, qint64>& counts, FastStringList& list) {
    list.SetSorted(true);
    std::vector<std::pair<QString, qint64>> fresh;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it) {
        int index = -1;
        if (list.Count() > 0 && list.Find(it.key(), index))
            list.SetTag(index, list.Tag(index) + it.value());
        else
            fresh.emplace_back(it.key(), it.value());
    }
    if (fresh.empty()) return;
    list.SetSorted(false);
    for (auto& [word, n] : fresh) list.AddTagged(word, n);
    list.SetSorted(true);
}

void writeBomLines(const QString& fileName, const QStringList& lines) {
    QSaveFile f(fileName);
    if (!f.open(QIODevice::WriteOnly)) return;
    f.write("\xEF\xBB\xBF");
    for (const QString& line : lines) {
        f.write(line.toUtf8());
        f.write("\r\n");
    }
    f.commit();
}

QStringList readLines(const QString& fileName) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QString text = kv::rt::Utf8OrAnsiToString(f.readAll());
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList lines = text.split(u'\n', Qt::SkipEmptyParts);
    for (QString& l : lines) l = l.trimmed();
    return lines;
}

}  // namespace

std::function<void(const QString& folder)> StartExtractor = [](const QString& folder) {
    QThreadPool::globalInstance()->start([folder] { ExtractPhraseFiles(folder); });
};

void All4GramsPlusWords(const QString& word) {
    NGramList.Clear();
    NGramList.Add(word);
    const QString padded = u'_' + word + u'_';
    for (qsizetype i = 0; i + 4 <= padded.size(); ++i) NGramList.Add(padded.mid(i, 4));
}

void WFTextToWordFreqList(QStringView text, FastStringList& list, const FastStringList* exclusion, bool clear) {
    if (clear) list.Clear();
    list.SetSorted(true);
    QString s = kv::rt::WideUpperCase(text);
    s += u' ';
    QHash<QString, qint64> counts;
    qsizetype start = -1;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i].isLetter()) {
            if (start < 0) start = i;
            continue;
        }
        if (start < 0) continue;
        const QString word = s.mid(start, i - start);
        start = -1;
        ++TotalWordCount;
        if (exclusion && exclusion->IndexOf(word) >= 0) continue;
        if (NGramMode == 4) {
            All4GramsPlusWords(word);
            for (int k = 0; k < NGramList.Count(); ++k) ++counts[NGramList.Strings(k)];
        } else {
            ++counts[word];
        }
    }
    mergeCounts(counts, list);
}

void WordListToFreqList(const FastStringList& tokens, FastStringList& list, bool clear) {
    if (clear) list.Clear();
    QHash<QString, qint64> counts;
    for (int i = 0; i < tokens.Count(); ++i)
        if (tokens.Strings(i) != QStringLiteral(",")) ++counts[tokens.Strings(i)];
    mergeCounts(counts, list);
}

void SortByCount(FastStringList& list) {
    list.SetSorted(false);
    list.CustomSort(KMisc::CompareDFreq);
}

bool LoadGuessedStopList(QStringView sample) {
    const QString language = StopWordsFrm::GuessLanguage(sample);
    if (language.isEmpty()) return false;
    const QString file = StopWordsFrm::StopListFolder() + language + QStringLiteral(".stop");
    StopWordsFrm::CustomStopList = StopWordsFrm::LoadStopFile(file);
    StopWordsFrm::FixStopWords(StopWordsFrm::CustomStopList);
    return true;
}

double RatePer10K(qint64 count, qint64 total) {
    return total > 0 ? double(count) * 10000.0 / double(total) : 0.0;
}

// ---------------------------------------------------------------------------------------------
// Phrase input

void OpenTextfile(const QString& fileName) {
    gSentences = std::make_unique<QFile>(fileName);
    // Errors while writing the sentence file are not reported: the phrase page then simply
    // stays empty.
    gSentences->open(QIODevice::WriteOnly | QIODevice::Truncate);
    KMisc::RobustDeleteFile(workFile(kPhrases));
}

bool TextFileOpen() {
    return gSentences != nullptr;
}

void ExtractPhrases(const FastStringList& tokens, int unitNumber) {
    if (!gSentences) OpenTextfile(workFile(kSentences));
    QString line = QString::number(unitNumber) + u'\t';
    for (int i = 0; i < tokens.Count(); ++i) {
        if (i) line += u' ';
        line += tokens.Strings(i);
    }
    line += QStringLiteral("\r\n");
    if (gSentences->isOpen()) gSentences->write(line.toUtf8());
}

bool CloseTextFile() {
    if (!gSentences) return false;
    gSentences->close();
    gSentences.reset();
    if (StopWordsFrm::CustomStopList.isEmpty()) {
        QFile f(workFile(kSentences));
        if (f.open(QIODevice::ReadOnly)) LoadGuessedStopList(QString::fromUtf8(f.read(20000)).left(5000));
    }
    writeBomLines(workFile(kStop), StopWordsFrm::CustomStopList);
    QStringList rare;
    for (int i = 0; i < WordFreqList.Count(); ++i)
        if (WordFreqList.Tag(i) < kHapaxBelow) rare << WordFreqList.Strings(i);
    writeBomLines(workFile(kHapax), rare);
    if (StartExtractor) StartExtractor(KMisc::TempPath);
    return true;
}

// The extractor. Method: a phrase is a run of 2 to 4 consecutive tokens inside one unit that
// crosses no "," token (punctuation ends a phrase) and neither begins nor ends with a stop word
// (a stop word may stand inside: "BILL OF RIGHTS"). Runs are counted over all units; those seen
// at least twice are kept. A phrase is then dropped when a longer kept phrase that contains it
// has the same frequency, since it only ever occurs as part of that longer one. The rest is
// listed by frequency, highest first, then longer phrases first, then by text.
// Memory stays bounded on very large inputs: when the table of runs grows past a few million
// entries, the runs seen only once so far are forgotten (a run that is frequent overall comes
// back soon, at the price of undercounting it by what was forgotten). The rare-word list beside
// the input is not needed by this method.
int ExtractPhraseFiles(const QString& folder) {
    const QDir dir(folder);
    QFile in(dir.filePath(kSentences));
    if (!in.open(QIODevice::ReadOnly)) return -1;
    QSet<QString> stop;
    for (const QString& s : readLines(dir.filePath(kStop)))
        if (!s.contains(u'_')) stop.insert(kv::rt::WideUpperCase(s));

    constexpr int kMinWords = 2, kMaxWords = 4, kMinFrequency = 2;
    constexpr qsizetype kPruneAbove = 4'000'000;
    QHash<QString, int> counts;
    while (!in.atEnd()) {
        const QString line = QString::fromUtf8(in.readLine()).trimmed();
        const qsizetype tab = line.indexOf(u'\t');
        if (tab < 0) continue;
        const QStringList tokens = line.mid(tab + 1).split(u' ', Qt::SkipEmptyParts);
        for (qsizetype i = 0; i < tokens.size(); ++i) {
            const QString& first = tokens[i];
            if (first == QStringLiteral(",") || stop.contains(first)) continue;
            QString phrase = first;
            for (qsizetype n = 2; n <= kMaxWords && i + n - 1 < tokens.size(); ++n) {
                const QString& next = tokens[i + n - 1];
                if (next == QStringLiteral(",")) break;
                phrase += u' ';
                phrase += next;
                if (n >= kMinWords && !stop.contains(next)) ++counts[phrase];
            }
        }
        if (counts.size() > kPruneAbove)
            for (auto it = counts.begin(); it != counts.end();) it = it.value() == 1 ? counts.erase(it) : std::next(it);
    }
    struct Entry {
        QString text;
        int frequency;
        int words;
    };
    std::vector<Entry> kept;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
        if (it.value() >= kMinFrequency) kept.push_back({it.key(), it.value(), int(it.key().count(u' ')) + 1});
    // Subsumption: every contiguous sub-phrase of a kept phrase with the same frequency goes.
    QSet<QString> subsumed;
    for (const Entry& e : kept) {
        if (e.words <= kMinWords) continue;
        const QStringList w = e.text.split(u' ');
        for (int len = kMinWords; len < e.words; ++len)
            for (int at = 0; at + len <= e.words; ++at) {
                const QString part = w.mid(at, len).join(u' ');
                if (counts.value(part) == e.frequency) subsumed.insert(part);
            }
    }
    std::erase_if(kept, [&](const Entry& e) { return subsumed.contains(e.text); });
    std::sort(kept.begin(), kept.end(), [](const Entry& a, const Entry& b) {
        if (a.frequency != b.frequency) return a.frequency > b.frequency;
        if (a.words != b.words) return a.words > b.words;
        return a.text < b.text;
    });
    QSaveFile out(dir.filePath(kPhrases));
    if (!out.open(QIODevice::WriteOnly)) return -1;
    out.write("\xEF\xBB\xBF");
    for (const Entry& e : kept)
        out.write((e.text + kUnitSep + QString::number(e.frequency) + QStringLiteral("\r\n")).toUtf8());
    if (!out.commit()) return -1;
    return int(kept.size());
}

std::vector<TPhrase> ReadPhraseFile(const QString& fileName, int maxLines) {
    std::vector<TPhrase> out;
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) return out;
    const QByteArray bytes = f.readAll();
    QString text = kv::rt::BomOrAnsiToString(bytes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QStringList lines = text.split(u'\n', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < lines.size() && i < maxLines; ++i) {
        const qsizetype sep = lines[i].indexOf(kUnitSep);
        bool ok = false;
        const int n = sep < 0 ? 0 : lines[i].mid(sep + 1).trimmed().toInt(&ok);
        if (!ok) continue;
        out.push_back({lines[i].left(sep), n});
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Runs

TWordFreqRun::TWordFreqRun(bool writePhrases) : writePhrases_(writePhrases) {
    WordFreqList.Clear();
    WordFreqList.SetSorted(true);
    TotalWordCount = 0;
}

void TWordFreqRun::AddUnit(QStringView text, int unitNumber) {
    if (!writePhrases_ && StopWordsFrm::StopPhraseMaxWords < 2) {
        countDirectly(text);
        return;
    }
    FastStringList tokens;
    TotalWordCount += StopWordsFrm::StringToWordList(text, tokens, false);
    if (writePhrases_) ExtractPhrases(tokens, unitNumber);
    ++units_;
    StopWordsFrm::RemoveCustomStopWords(tokens);
    for (int i = 0; i < tokens.Count(); ++i)
        if (tokens.Strings(i) != QStringLiteral(",")) ++counts_[tokens.Strings(i)];
}

// The same tokens, stop words and counts as the token list below, without building it: words
// are looked up in place and only a word seen for the first time is copied. Phrase stop entries
// need the list, so they take the other way.
void TWordFreqRun::countDirectly(QStringView text) {
    const QString s = kv::rt::WideUpperCase(text);
    const bool stopWords = !StopWordsFrm::CustomStopList.isEmpty();
    qint64 tokens = 0;
    bool inWord = false, lastWasComma = false;
    qsizetype wordStart = 0;
    auto word = [&](qsizetype end) {
        ++tokens;
        lastWasComma = false;
        const QStringView w(s.constData() + wordStart, end - wordStart);
        if (w == u"B" || (stopWords && StopWordsFrm::StopListContains(StopWordsFrm::CustomStopList, w))) return;
        const QString probe = QString::fromRawData(w.data(), w.size());
        const auto it = counts_.find(probe);
        if (it != counts_.end())
            ++*it;
        else
            counts_.insert(w.toString(), 1);
    };
    for (qsizetype i = 0; i < s.size(); ++i) {
        QChar c = s[i];
        if (c.isLetter()) {
            if (!inWord) {
                inWord = true;
                wordStart = i;
            }
            continue;
        }
        if (c == u'\'' || c == u'-' || c == QChar(0x2019)) c = u' ';
        if (inWord) {
            word(i);
            inWord = false;
        }
        if (c != u' ' && !lastWasComma) {
            ++tokens;
            lastWasComma = true;
        }
    }
    if (inWord) word(s.size());
    TotalWordCount += tokens;
    ++units_;
}

void TWordFreqRun::Finish() {
    mergeCounts(counts_, WordFreqList);
    counts_.clear();
    if (writePhrases_) CloseTextFile();
}

void CountOneText(QStringView text) {
    if (StopWordsFrm::CustomStopList.isEmpty() && text.size() > 300) LoadGuessedStopList(text);
    WordFreqList.Clear();
    WordFreqList.SetSorted(true);
    FastStringList tokens;
    TotalWordCount = StopWordsFrm::StringToWordList(text, tokens, false);
    StopWordsFrm::RemoveCustomStopWords(tokens);
    WordListToFreqList(tokens, WordFreqList, false);
    SortByCount(WordFreqList);
}

void ResetWordFreq() {
    WordFreqList.Clear();
    TotalWordCount = 0;
    NGramMode = 0;
    FromGridView = false;
    AddToGridFilter.clear();
    NGramList.Clear();
    if (gSentences) gSentences.reset();
}

}  // namespace WordFreqFrm
