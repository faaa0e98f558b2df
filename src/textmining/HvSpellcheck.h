#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class FastStringList;

// Folders searched, in order, for a dictionary given by bare name.
extern QStringList DictionaryFolders;

// The prefix coding of ".hdct" lines: a character of code 40 + k replaces the k leading
// characters (2 to 22) a word shares with the word before it.
QString PackString(const QString& prev, const QString& word);
QString UnpackString(const QString& prev, const QString& packed);
// Gunzips Source into Destination; throws std::runtime_error on a damaged stream.
void DecompressFile(const QString& source, const QString& destination);
int CompareFreq(const FastStringList& list, int index1, int index2);
int CompareDFreq(const FastStringList& list, int index1, int index2);

struct IndexPos {
    qint32 StartP = 0;
    qint32 EndP = 0;
};

// The in-memory spelling dictionary behind every spelling tool.
class THvSpeller {
public:
    explicit THvSpeller(bool caseSensitive);
    ~THvSpeller();
    THvSpeller(const THvSpeller&) = delete;
    THvSpeller& operator=(const THvSpeller&) = delete;

    // Throws std::runtime_error when a ".hdct" file is not a valid gzip stream.
    void AddDictionary(const QString& filename);
    void AddWords(const QString& words, bool adjustCharset);
    void SetCustomDictionaryFile(const QString& filename);
    void AddToCustomDictionary(const QString& aWord);
    bool WordExists(const QString& originalWord) const;
    qint32 SoundexLng(const QString& aWord) const;
    void SetPhonetic(bool value);
    bool PhoneticSuggestions() const { return fPhoneticSuggestions; }
    bool OnlyValidChar(const QString& aWord) const;
    QString FindMatch(const QString& pattern) const;
    QString FastFindMatch(const QString& pattern);
    void IndexWordFreqList(const FastStringList& theList);
    void ClearWordFreqList();
    qint32 GetWordFreq(const QString& s) const;
    bool SaveToFile(const QString& filename);
    void DecompressToWordList(const QString& filename, QStringList& list);

    // Suggestions for a misspelt word, best first, one per line.
    QString Suggestions(const QString& originalWord, double minLeven);
    QString SuggestionsNoCase(const QString& originalWord, double minLeven);
    // The screening report: word, replacement, frequency, similarity x 100, separated by char 30.
    QString FindUnknownValidWords(const FastStringList& wordList, int matchFirst);

    int WordCount() const { return fWordCount; }
    int Progress() const { return Fprogress; }
    quint8 LanguageNo() const { return FLanguageNo; }
    QString DictionaryTempPath() const { return fDictTempPath; }
    void SetDictionaryTempPath(const QString& path) { fDictTempPath = path; }
    QString Encoding() const { return fEncoding; }
    QStringList DictionaryFiles() const { return fDictionaryFiles; }
    QString CharStr() const { return fCharStr; }
    bool RemoveAccent() const { return fRemoveAccent; }

private:
    struct Candidate {
        QString word;
        int score;
    };
    void AddCharacters(const QString& word);
    void RebuildCharStr();
    void ScoreCandidate(const QString& w, const QString& f, const QString& candidate, int kind, double& m,
                        QHash<QString, int>& list) const;
    bool BetterSuggestion(const QString& form, const QString& w, const QString& lw, bool hasUpper, bool freqCondition,
                          qint32 freq, double& best, QString& proposal);

    QHash<QString, qint32> fDict;
    QStringList fDictionaryFiles;
    QHash<QString, qint32> fWordFreq;
    qint32 fMaxWordFreq = 0;
    qint32 fMaxWordMult = 0;
    QHash<QChar, QChar> fCharDict;
    QString fCharStr;
    QString fEncoding;
    QString fDictTempPath;
    qint32 fCodePage = 65001;
    qint32 fWordCount = 0;
    qint32 fNbChar = 0;
    bool fCaseSensitive = false;
    qint32 Fprogress = 0;
    bool fPhoneticSuggestions = false;
    std::vector<std::pair<QString, qint32>> fPhoneticList;
    bool fRemoveAccent = false;
    quint8 FLanguageNo = 0;
    std::unique_ptr<QStringList> FWordList;
    std::unique_ptr<QHash<QString, IndexPos>> FWordListIndex;
    QStringList FCustomWordList;
    QString FCustomWordsFile;
    QHash<qint32, qint32> fPhoneticIndex;
};
