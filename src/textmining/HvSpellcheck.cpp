/*
 * Loads word lists into one dictionary that maps each word to a sound key, then checks words
 * against it and proposes corrections. Loading also gathers the alphabet from which replacement
 * and inserted letters are tried, and picks the language that selects the sound key, so
 * dictionaries have to be loaded before words are checked or frequencies indexed. Suggestions
 * makes near variants of a word, ScoreCandidate keeps those the dictionary holds, and a second
 * ranking by sound orders them. FindUnknownValidWords runs that search over a counted word list
 * and reports probable misspellings. Saved dictionaries are gzip files of sorted words, each
 * prefix-coded against the one before.
 */
#include "textmining/HvSpellcheck.h"

#include <QCollator>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/FastStringList.h"
#include "platform/runtime/CodePage.h"
#include "textmining/WideMatch.h"
#include "textmining/WordSimilarity.h"

using namespace WordSimilarity;

// Searched in order for a dictionary given by bare name. File names are appended directly, so an
// entry has to end with a slash.
QStringList DictionaryFolders;

namespace {

// Divides the fields of a report line. A proposal may be two words with a blank between them, so a
// blank could not serve.
const QChar kFieldSep(30);

// Shared by all sorting here, since prefix coding and the index of FastFindMatch both depend on
// the order it gives.
QCollator& WordCollator() {
    // One fixed locale, so that a dictionary written on one machine is prefix-coded in the same
    // order on every other.
    static QCollator collator = [] {
        QCollator c(QLocale(QLocale::English, QLocale::UnitedStates));
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return collator;
}

// The collator calls "Word" and "word" equal, so ties fall back to code unit order. That makes the
// order total and puts identical strings side by side, which SuggestionsNoCase needs to drop
// duplicates.
void SortWords(QStringList& words) {
    QCollator& c = WordCollator();
    std::sort(words.begin(), words.end(), [&](const QString& a, const QString& b) {
        const int r = c.compare(a, b);
        return r != 0 ? r < 0 : a < b;
    });
}

// Follows the current floating-point rounding mode, which by default sends halves to the even
// neighbour: 62.5 gives 62 and 63.5 gives 64.
int RoundHalfEven(double v) {
    return int(std::nearbyint(v));
}

// Takes up to four characters after "Windows-", so "Windows-1252" gives 1252. An empty or
// different name, or one without a number there, gives 65001, which is UTF-8.
qint32 CodePageOf(const QString& encoding) {
    if (encoding.startsWith(QLatin1String("Windows-"), Qt::CaseInsensitive)) {
        bool ok = false;
        const int cp = encoding.mid(8, 4).toInt(&ok);
        if (ok) return cp;
    }
    return 65001;
}

// A code page that cannot be found or applied falls back to UTF-8. EncodeText falls back the same
// way, and the two must stay matched for a saved dictionary to read back.
QString DecodeText(const QByteArray& bytes, qint32 codePage) {
    if (codePage == 65001) return QString::fromUtf8(bytes);
    try {
        return kv::rt::TCodePage::ForName(QStringLiteral("windows-%1").arg(codePage))->ToUnicode(bytes);
    } catch (const std::exception&) {
        return QString::fromUtf8(bytes);
    }
}

QByteArray EncodeText(const QString& text, qint32 codePage) {
    if (codePage == 65001) return text.toUtf8();
    try {
        return kv::rt::TCodePage::ForName(QStringLiteral("windows-%1").arg(codePage))->FromUnicode(text);
    } catch (const std::exception&) {
        return text.toUtf8();
    }
}

// Unpacks one gzip stream held in memory and throws on damaged, truncated or empty input. The zlib
// state is released on each way out once it has been set up.
QByteArray Gunzip(const QByteArray& data) {
    z_stream zs{};
    // Adding 16 to the window bits makes zlib expect a gzip header and trailer instead of its own
    // wrapper.
    if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) throw std::runtime_error("inflateInit2 failed");
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    zs.avail_in = uInt(data.size());
    QByteArray out;
    char buffer[65536];
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        zs.next_out = reinterpret_cast<Bytef*>(buffer);
        zs.avail_out = sizeof buffer;
        rc = inflate(&zs, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) {
            inflateEnd(&zs);
            throw std::runtime_error("Invalid compressed data: the file is not a gzip stream or is damaged");
        }
        out.append(buffer, qsizetype(sizeof buffer - zs.avail_out));
        // Input used up with room left in the buffer means zlib is waiting for bytes that do not
        // exist; without this test a truncated file would be reported as damaged on the next pass.
        // A full buffer is different, as more output may still be pending, so the loop goes on.
        if (rc == Z_OK && zs.avail_in == 0 && zs.avail_out != 0) {
            inflateEnd(&zs);
            throw std::runtime_error("Invalid compressed data: the stream is cut short");
        }
    }
    inflateEnd(&zs);
    return out;
}

QByteArray Gzip(const QByteArray& data) {
    z_stream zs{};
    if (deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2 failed");
    }
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    zs.avail_in = uInt(data.size());
    QByteArray out;
    char buffer[65536];
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        zs.next_out = reinterpret_cast<Bytef*>(buffer);
        zs.avail_out = sizeof buffer;
        // All input is supplied at once, so Z_FINISH is right from the first call. It is repeated,
        // with up to 64 KB taken each time, until zlib reports the end of the stream.
        rc = deflate(&zs, Z_FINISH);
        out.append(buffer, qsizetype(sizeof buffer - zs.avail_out));
    }
    deflateEnd(&zs);
    return out;
}

QByteArray ReadAll(const QString& filename) {
    QFile f(filename);
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error(("Cannot open " + filename).toStdString());
    return f.readAll();
}

// Accepts all three line endings. The pair must be replaced before the lone carriage return, or
// each Windows line end would yield an extra empty line. One empty piece after a final line end is
// dropped, so empty text gives an empty list.
QStringList SplitLines(const QString& text) {
    QString t = text;
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(u'\r', u'\n');
    QStringList lines = t.split(u'\n');
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
    return lines;
}

bool HasUpper(const QString& w) {
    return std::any_of(w.begin(), w.end(), [](QChar c) { return c.isUpper(); });
}

// Cuts any run of three or more equal characters to two, going from the end so that removals do
// not shift the positions still to be visited: "helllo" becomes "hello" and "aaaa" becomes "aa".
QString ReduceTriples(QString w) {
    for (qsizetype i = w.size() - 1; i >= 2; --i) {
        if (i < w.size() && w[i] == w[i - 1] && w[i] == w[i - 2]) w.remove(i, 1);
    }
    return w;
}

}  // namespace

// Replaces the beginning shared with prev by one character, 40 plus its length. After "ABANDON",
// the word "ABANDONED" shares 7 characters and becomes "/ED", since 47 is the slash. A shared
// length of 0 or 1 is left alone because nothing would be saved, and the limit of 22 keeps the
// code at 62 or below, the top of the range UnpackString accepts.
QString PackString(const QString& prev, const QString& word) {
    const qsizetype limit = std::min<qsizetype>({prev.size(), word.size(), 22});
    qsizetype k = 0;
    while (k < limit && prev[k] == word[k]) ++k;
    if (k > 1) return QChar(char16_t(40 + k)) + word.mid(k);
    return word;
}

// Reverses PackString. prev must be the full, already unpacked word before this one: "/ED" after
// "ABANDON" takes 47 - 40 = 7 characters and gives "ABANDONED".
QString UnpackString(const QString& prev, const QString& packed) {
    if (!packed.isEmpty() && packed[0].unicode() >= 40 && packed[0].unicode() <= 62) {
        return prev.left(packed[0].unicode() - 40) + packed.mid(1);
    }
    return packed;
}

// The source is unpacked completely before the destination is opened, so a damaged source leaves
// an existing destination untouched.
void DecompressFile(const QString& source, const QString& destination) {
    const QByteArray out = Gunzip(ReadAll(source));
    QFile f(destination);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(out) != out.size()) {
        throw std::runtime_error(("Cannot write " + destination).toStdString());
    }
}

// Lowest count first. Equal counts are ordered by text, so the result does not depend on the
// earlier order of the list.
int CompareFreq(const FastStringList& list, int index1, int index2) {
    const qint64 a = list.Tag(index1);
    const qint64 b = list.Tag(index2);
    if (a != b) return a < b ? -1 : 1;
    return QString::compare(list.Strings(index1), list.Strings(index2));
}

// Highest count first, with equal counts still in ascending text order. This is not the plain
// reverse of CompareFreq.
int CompareDFreq(const FastStringList& list, int index1, int index2) {
    const qint64 a = list.Tag(index1);
    const qint64 b = list.Tag(index2);
    if (a != b) return a > b ? -1 : 1;
    return QString::compare(list.Strings(index1), list.Strings(index2));
}

THvSpeller::THvSpeller(bool caseSensitive)
    : fDictTempPath(QDir::tempPath() + u'/'), fCaseSensitive(caseSensitive) {}

THvSpeller::~THvSpeller() = default;

// The key stored with each dictionary word, comparable only between words coded under the same
// FLanguageNo. Language 99 gives 0 for all words, which switches the distinction by sound off, and
// numbers not listed use the English coding.
qint32 THvSpeller::SoundexLng(const QString& aWord) const {
    if (aWord.isEmpty()) return 0;
    switch (FLanguageNo) {
        case 2: return SoundexFrInt(aWord, 4);
        case 3: return SpanishSoundex(aWord);
        case 4: return ItalianSoundex(aWord);
        case 5: return DutchSoundex(aWord);
        case 99: return 0;
        default: return SoundexInt(aWord, 4);
    }
}

// Records each new character with its nearest ASCII form. The keys decide what OnlyValidChar
// accepts, and fCharStr stays as it was until RebuildCharStr runs.
void THvSpeller::AddCharacters(const QString& word) {
    for (QChar c : word) {
        if (!fCharDict.contains(c)) fCharDict.insert(c, ToAsciiBestFit(QString(c)).at(0));
    }
}

// Leaves out the blank and control characters, so Suggestions does not try them as letters. The
// length of this string drives the cost of a search: with 30 characters, a word of 8 letters gives
// 8 * 30 replacements and 9 * 30 insertions, 510 candidates.
void THvSpeller::RebuildCharStr() {
    QStringList chars;
    for (auto it = fCharDict.cbegin(); it != fCharDict.cend(); ++it) {
        if (it.key().unicode() > 32) chars.append(QString(it.key()));
    }
    SortWords(chars);
    fCharStr = chars.join(QString());
    fNbChar = qint32(fCharStr.size());
}

// Adds to the words already loaded. A file that does not exist is passed over silently, while one
// that exists but cannot be opened or unpacked throws.
void THvSpeller::AddDictionary(const QString& filename) {
    QString path = filename;
    const QFileInfo info(filename);
    if (!filename.contains(u'/') && info.suffix().isEmpty()) {
        path.clear();
        for (const QString& folder : DictionaryFolders) {
            const QString candidate = folder + filename + QStringLiteral(".hdct");
            if (QFileInfo::exists(candidate)) {
                path = candidate;
                break;
            }
        }
    }
    if (path.isEmpty() || !QFileInfo::exists(path)) return;
    // Brings the count up to date on leaving by any route, including an exception from reading the
    // file.
    struct CountGuard {
        THvSpeller* s;
        ~CountGuard() { s->fWordCount = qint32(s->fDict.size()); }
    } guard{this};
    fDictionaryFiles.append(path);
    // The first dictionary with a recognised name settles the language, and this has to happen
    // before the loop below computes sound keys. The bars on both sides demand a whole name, so
    // "ital" does not match "|italian|".
    if (FLanguageNo == 0) {
        const QString bar = u'|' + QFileInfo(path).completeBaseName().toLower() + u'|';
        if (QStringLiteral("|american|british|australian|").contains(bar)) FLanguageNo = 1;
        else if (QStringLiteral(u"|french|français|").contains(bar)) FLanguageNo = 2;
        else if (QStringLiteral("|spanish|").contains(bar)) FLanguageNo = 3;
        else if (QStringLiteral("|italian|").contains(bar)) FLanguageNo = 4;
        else if (QStringLiteral("|dutch|").contains(bar)) FLanguageNo = 5;
    }
    QStringList lines;
    if (QFileInfo(path).suffix().compare(QLatin1String("hdct"), Qt::CaseInsensitive) == 0) {
        DecompressToWordList(path, lines);
    } else {
        lines = SplitLines(QString::fromUtf8(ReadAll(path)));  // fromUtf8 drops a byte-order mark
        if (!lines.isEmpty() && lines[0].startsWith(QChar(0xFEFF))) lines[0].remove(0, 1);
        fEncoding = lines.isEmpty() ? QString() : lines[0];
        fCodePage = CodePageOf(fEncoding);
    }
    qint64 total = 0;
    qint64 below = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QString word = lines[i].trimmed();
        if (!fCaseSensitive) word = word.toUpper();
        const qint32 key = SoundexLng(word);
        total += word.size();
        for (QChar c : word) {
            if (c.unicode() < 123) ++below;
        }
        AddCharacters(word);
        if (!word.isEmpty()) fDict.insert(word, key);
    }
    RebuildCharStr();
    // Accent handling is turned on when fewer than 99 in 100 characters have codes up to that of
    // "z": 985 of 1000 gives 0.985 and turns it on. The figure covers the file just read, so each
    // load replaces the previous answer.
    fRemoveAccent = total > 0 && double(below) / double(total) < 0.99;
}

// The encoding line is read from the raw bytes first, since its code page is needed to decode the
// remainder. On return, list holds that line followed by the full words.
void THvSpeller::DecompressToWordList(const QString& filename, QStringList& list) {
    const QByteArray raw = Gunzip(ReadAll(filename));
    qsizetype eol = 0;
    while (eol < raw.size() && raw[eol] != '\r' && raw[eol] != '\n') ++eol;
    fEncoding = QString::fromLatin1(raw.left(eol));
    fCodePage = CodePageOf(fEncoding);
    list = SplitLines(DecodeText(raw, fCodePage));
    for (qsizetype i = 2; i < list.size(); ++i) list[i] = UnpackString(list[i - 1], list[i]);
}

// Writes to the given name with its last suffix replaced by ".hdct". The encoding line and
// fCodePage must agree, as the reader picks its decoder from that line.
bool THvSpeller::SaveToFile(const QString& filename) {
    QStringList words;
    words.reserve(fDict.size());
    for (auto it = fDict.cbegin(); it != fDict.cend(); ++it) words.append(it.key().trimmed());
    SortWords(words);
    QStringList lines;
    lines.reserve(words.size() + 1);
    lines.append(fEncoding);
    for (qsizetype i = 0; i < words.size(); ++i) {
        // Packing is done against the full preceding word, not its packed form, to match the way
        // DecompressToWordList rebuilds the list.
        lines.append(i == 0 ? words[i] : PackString(words[i - 1], words[i]));
    }
    const QFileInfo info(filename);
    const QString target = info.path() + u'/' + info.completeBaseName() + QStringLiteral(".hdct");
    // The data goes to a temporary file that replaces the target on commit, so a failed write
    // leaves the earlier dictionary in place.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly)) return false;
    out.write(Gzip(EncodeText(lines.join(u'\r'), fCodePage)));
    if (!out.commit()) return false;
    return QFileInfo::exists(target);
}

// Takes one word per line. Without adjustCharset the words are found, but characters new to the
// dictionary stay invalid and are not tried as letters in suggestions.
void THvSpeller::AddWords(const QString& words, bool adjustCharset) {
    const QString text = fCaseSensitive ? words : words.toUpper();
    for (const QString& line : SplitLines(text)) {
        const QString word = line.trimmed();
        if (word.isEmpty()) continue;
        fDict.insert(word, SoundexLng(word));
        if (adjustCharset) AddCharacters(word);
    }
    if (adjustCharset) RebuildCharStr();
    fWordCount = qint32(fDict.size());
    // The phonetic list is a copy of the dictionary, so it has to be rebuilt to include the added
    // words.
    if (fPhoneticSuggestions) SetPhonetic(true);
}

void THvSpeller::SetCustomDictionaryFile(const QString& filename) {
    // The name is kept even if there is no such file yet, so that AddToCustomDictionary can create
    // it with the first word.
    FCustomWordsFile = filename;
    if (!QFileInfo::exists(filename)) return;
    FCustomWordList = SplitLines(QString::fromUtf8(ReadAll(filename)));
    SortWords(FCustomWordList);
    AddWords(FCustomWordList.join(u'\n'), true);
}

// A word that differs from a listed one only in case does not enter the custom list again, but it
// still goes to the speller. With no custom file set, the word lasts as long as this object.
void THvSpeller::AddToCustomDictionary(const QString& aWord) {
    const bool known = std::any_of(FCustomWordList.begin(), FCustomWordList.end(), [&](const QString& w) {
        return w.compare(aWord, Qt::CaseInsensitive) == 0;
    });
    if (!known) {
        FCustomWordList.append(aWord);
        SortWords(FCustomWordList);
    }
    AddWords(aWord, true);
    if (FCustomWordsFile.isEmpty()) return;
    QSaveFile out(FCustomWordsFile);
    if (out.open(QIODevice::WriteOnly)) {
        for (const QString& w : FCustomWordList) out.write((w + u'\n').toUtf8());
        out.commit();
    }
}

bool THvSpeller::WordExists(const QString& originalWord) const {
    return fDict.contains(fCaseSensitive ? originalWord : originalWord.toUpper());
}

// Sorting by key, then by word, places words that sound alike next to each other. The index holds
// the position of the first of each group, and Suggestions walks on from there while the key stays
// the same.
void THvSpeller::SetPhonetic(bool value) {
    fPhoneticSuggestions = value;
    fPhoneticList.clear();
    fPhoneticIndex.clear();
    if (!value) return;
    fPhoneticList.reserve(size_t(fDict.size()));
    for (auto it = fDict.cbegin(); it != fDict.cend(); ++it) fPhoneticList.emplace_back(it.key(), it.value());
    std::sort(fPhoneticList.begin(), fPhoneticList.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second < b.second : QString::compare(a.first, b.first) < 0;
    });
    for (size_t i = 0; i < fPhoneticList.size(); ++i) {
        if (!fPhoneticIndex.contains(fPhoneticList[i].second)) fPhoneticIndex.insert(fPhoneticList[i].second, qint32(i));
    }
}

// With no dictionary loaded there is no alphabet to judge by, so any word passes.
bool THvSpeller::OnlyValidChar(const QString& aWord) const {
    if (fDict.isEmpty()) return true;
    return std::all_of(aWord.begin(), aWord.end(), [&](QChar c) { return fCharDict.contains(c); });
}

QString THvSpeller::FindMatch(const QString& pattern) const {
    QStringList matches;
    // A pattern that opens with an ordinary character can match only words starting with it, which
    // spares the others the full wildcard test.
    const bool anyStart = pattern.isEmpty() || QStringLiteral("#*?[").contains(pattern[0]);
    for (auto it = fDict.cbegin(); it != fDict.cend(); ++it) {
        if (!anyStart && !it.key().startsWith(pattern[0])) continue;
        if (WideMatch::isWideMatch(pattern, it.key())) matches.append(it.key());
    }
    SortWords(matches);
    return matches.isEmpty() ? QString() : matches.join(u'\n') + u'\n';
}

// Searches a sorted copy of the dictionary that is built on first use. An empty pattern discards
// the copy, and has to be passed after words are added for them to be found here.
QString THvSpeller::FastFindMatch(const QString& pattern) {
    if (pattern.isEmpty()) {
        FWordList.reset();
        FWordListIndex.reset();
        return {};
    }
    if (!FWordList) {
        FWordList = std::make_unique<QStringList>(fDict.keys());
        SortWords(*FWordList);
        FWordListIndex = std::make_unique<QHash<QString, IndexPos>>();
        for (qsizetype i = 0; i < FWordList->size(); ++i) {
            const QString& w = FWordList->at(i);
            // Each beginning of one to three characters maps to the first and last position where
            // it occurs. Other words may lie between the two, so the matcher still tests
            // everything in the span.
            for (int len = 1; len <= 3 && len <= w.size(); ++len) {
                auto found = FWordListIndex->find(w.left(len));
                if (found == FWordListIndex->end()) {
                    FWordListIndex->insert(w.left(len), IndexPos{qint32(i), qint32(i)});
                } else {
                    found->EndP = qint32(i);
                }
            }
        }
    }
    qsizetype start = 0;
    qsizetype end = FWordList->size() - 1;
    // "ABA*" is looked up as "ABA" and scans that span alone. "A*" is not a beginning found in
    // ordinary words, so the whole list is scanned instead.
    const auto found = FWordListIndex->constFind(pattern.left(3));
    if (found != FWordListIndex->cend()) {
        start = found->StartP;
        end = found->EndP;
    }
    QString out;
    for (qsizetype i = start; i <= end; ++i) {
        if (WideMatch::isWideMatch(pattern, FWordList->at(i))) out += FWordList->at(i) + u'\n';
    }
    return out;
}

void THvSpeller::IndexWordFreqList(const FastStringList& theList) {
    for (int i = 0; i < theList.Count(); ++i) {
        // Words with characters outside the dictionary alphabet are skipped, so the dictionaries
        // have to be loaded first.
        if (OnlyValidChar(theList.Strings(i))) fWordFreq.insert(theList.Strings(i), qint32(theList.Tag(i)));
    }
}

void THvSpeller::ClearWordFreqList() {
    fWordFreq.clear();
}

qint32 THvSpeller::GetWordFreq(const QString& s) const {
    return fWordFreq.value(s, 0);
}

// Adds candidate to list if it is a dictionary word scoring above 60. m is the cut-off shared by
// the whole search and can only rise. The first score given to a candidate stands.
void THvSpeller::ScoreCandidate(const QString& w, const QString& f, const QString& candidate, int kind, double& m,
                                QHash<QString, int>& list) const {
    if (!fDict.contains(candidate)) return;
    const double s = DamerauLevenshteinMin(w, candidate, m);
    int score = RoundHalfEven(s * 100);
    // Equal ASCII forms mean the two words differ in accents at most, which earns 20 points.
    if (fRemoveAccent && f == ToAsciiBestFit(candidate)) score += 20;
    if (kind == 1) {
        score -= 10;
    } else if (s > m + 0.03) {
        // Keeps the cut-off 0.03 below the best similarity so far: a candidate at 0.90 raises m
        // from 0.66 to 0.87, so later ones have to come close to it.
        m = s - 0.03;
    }
    if (score > 60 && !list.contains(candidate)) list.insert(candidate, score);
}

// Returns one suggestion per line, best first, or nothing for words under three characters. Edits
// are tried first, then words of the same sound, then the word without its surrounding
// punctuation; what they collect is ranked at the end.
QString THvSpeller::Suggestions(const QString& originalWord, double /*minLeven*/) {
    if (originalWord.size() < 3) return {};
    QString w = fCaseSensitive ? originalWord : originalWord.toUpper();
    w = ReduceTriples(w);
    const qsizetype n = w.size();
    const QString f = fRemoveAccent ? ToAsciiBestFit(w) : QString();
    double m = 0.66;
    QHash<QString, int> list;
    // Splits: both halves dictionary words.
    for (qsizetype i = 1; i < n; ++i) {
        const QString left = w.left(i);
        const QString right = w.mid(i);
        if (fDict.contains(left) && fDict.contains(right)) {
            const QString split = left + u' ' + right;
            const double s = DamerauLevenshteinMin(w, split, m);
            // Splits lose 10 points, so a similarity of 0.80 scores 70 and a single word just as
            // close ranks ahead. They do not raise the cut-off.
            const int score = RoundHalfEven(s * 100) - 10;
            if (score > 60 && !list.contains(split)) list.insert(split, score);
        }
    }
    for (qsizetype i = 0; i < n; ++i) ScoreCandidate(w, f, QString(w).remove(i, 1), 2, m, list);
    if (n > 6) ScoreCandidate(w, f, w.mid(2), 2, m, list);
    for (qsizetype i = 0; i + 1 < n; ++i) {
        // Swapping equal letters would only give the word itself again.
        if (w[i] == w[i + 1]) continue;
        QString c = w;
        std::swap(c[i], c[i + 1]);
        ScoreCandidate(w, f, c, 3, m, list);
    }
    for (qsizetype i = 0; i + 2 < n; ++i) {
        if (w[i] == w[i + 2]) continue;
        QString c = w;
        std::swap(c[i], c[i + 2]);
        ScoreCandidate(w, f, c, 4, m, list);
    }
    for (qsizetype i = 0; i < n; ++i) {
        QString c = w;
        for (QChar ch : fCharStr) {
            c[i] = ch;
            ScoreCandidate(w, f, c, 5, m, list);
        }
    }
    // Runs to n inclusive so that a letter is also tried after the last one. The blank is a
    // placeholder that each character of fCharStr overwrites in turn.
    for (qsizetype i = 0; i <= n; ++i) {
        QString c = w;
        c.insert(i, QChar(u' '));
        for (QChar ch : fCharStr) {
            c[i] = ch;
            ScoreCandidate(w, f, c, 6, m, list);
        }
    }
    if (fPhoneticSuggestions) {
        const qint32 k = SoundexLng(w);
        const auto first = fPhoneticIndex.constFind(k);
        if (first != fPhoneticIndex.cend()) {
            for (size_t i = size_t(*first); i < fPhoneticList.size() && fPhoneticList[i].second == k; ++i) {
                const QString& cand = fPhoneticList[i].first;
                // Words of the same sound whose length differs by four or more are passed over
                // before the costlier comparison.
                if (std::abs(cand.size() - n) >= 4) continue;
                if (DamerauLevenshteinMin(w, cand, m) > m) ScoreCandidate(w, f, cand, 7, m, list);
            }
        }
    }
    // A word wrapped in quotes or punctuation: the bare word, or the bare word's suggestions.
    QString stripped = w;
    // Trimming stops at three characters, the least that Suggestions accepts. The nested call
    // below finds nothing more to trim, so it does not recurse again.
    auto validLetter = [&](QChar c) { return c.isLetter() && fCharDict.contains(c); };
    while (stripped.size() >= 4 && !validLetter(stripped.front())) stripped.remove(0, 1);
    while (stripped.size() >= 4 && !validLetter(stripped.back())) stripped.chop(1);
    if (stripped != w) {
        if (fDict.contains(stripped)) {
            ScoreCandidate(stripped, f, stripped, 8, m, list);
        } else {
            list.clear();
            // All start from 0, so the sound bonuses and tie-breaks below decide their order.
            for (const QString& s : SplitLines(Suggestions(stripped, 0.66))) list.insert(s, 0);
        }
    }
    std::vector<Candidate> ranked;
    ranked.reserve(size_t(list.size()));
    for (auto it = list.cbegin(); it != list.cend(); ++it) ranked.push_back({it.key(), it.value()});
    auto sortRanked = [&] {
        std::sort(ranked.begin(), ranked.end(), [](const Candidate& a, const Candidate& b) {
            return a.score != b.score ? a.score > b.score : QString::compare(a.word, b.word) < 0;
        });
    };
    sortRanked();
    if (ranked.size() >= 2) {
        const qint32 k = SoundexLng(w);
        const TDoubleMetaphoneAnswer wKeys = FasterDoubleMetaPhoneKeys(w);
        // Candidates up to 5 points behind the leader may gain 1 point for an equal sound key and
        // 2 for a shared metaphone key. With a leader at 90 the limit is 84, so one at 88 that
        // earns both reaches 91 and overtakes a leader that earns neither. The limit is fixed
        // before any bonus is given.
        const int t = ranked[0].score - 6;
        for (Candidate& c : ranked) {
            if (c.score <= t) continue;
            if (fDict.value(c.word, 0) == k) {
                c.score += 1;
            } else if (FLanguageNo == 2 && PhonexCompare(w, c.word)) {
                c.score += 1;
            }
            if (ShareAKey(wKeys, FasterDoubleMetaPhoneKeys(c.word))) c.score += 2;
        }
        sortRanked();
        if (ranked[0].score == ranked[1].score) {
            // Breaks a tie at the top while the earlier score still dominates: two words at 90
            // with Jaro-Winkler 0.96 and 0.93 become 9096 and 9093. All candidates are rescaled,
            // to keep them comparable.
            for (Candidate& c : ranked) c.score = c.score * 100 + RoundHalfEven(JaroWinkler(w, c.word, true) * 100);
            sortRanked();
        }
        // A word mistyped with a double l is nearer to the adverb than to the adjective. For
        // "JOYFULL" with "JOYFULLY" on top, "JOYFUL" moves to the front if it is among the
        // candidates.
        if (w.endsWith(QLatin1String("ll"), Qt::CaseInsensitive) &&
            ranked[0].word.endsWith(QLatin1String("lly"), Qt::CaseInsensitive)) {
            const QString shorter = ranked[0].word.chopped(2);
            for (Candidate& c : ranked) {
                if (c.word.compare(shorter, Qt::CaseInsensitive) == 0) {
                    c.score = ranked[0].score + 1;
                    // The sort moves the elements this loop is walking over, so the break has to
                    // follow at once.
                    sortRanked();
                    break;
                }
            }
        }
        // Between equal scores the alphabet would put the word ending in A first; for two words of
        // the same length the one ending in E is preferred.
        if (ranked[0].score == ranked[1].score && ranked[0].word.size() == ranked[1].word.size() &&
            ranked[0].word.endsWith(u'A') && ranked[1].word.endsWith(u'E')) {
            std::swap(ranked[0], ranked[1]);
        }
    }
    QString out;
    for (const Candidate& c : ranked) out += c.word + u'\n';
    return out;
}

// A word without capitals keeps the ranked order of Suggestions. Otherwise the results for both
// spellings are merged and come back alphabetically, so the first line is no longer the best
// guess.
QString THvSpeller::SuggestionsNoCase(const QString& originalWord, double minLeven) {
    const QString first = Suggestions(originalWord, minLeven);
    if (!HasUpper(originalWord)) return first;
    QStringList all = SplitLines(first) + SplitLines(Suggestions(originalWord.toLower(), minLeven));
    SortWords(all);
    all.erase(std::unique(all.begin(), all.end()), all.end());
    return all.isEmpty() ? QString() : all.join(u'\n') + u'\n';
}

// Looks for a suggestion more similar than best, and on success updates best and proposal and
// returns true; otherwise both stay as they were. With freqCondition the suggestion must also be
// more frequent than freq.
bool THvSpeller::BetterSuggestion(const QString& form, const QString& w, const QString& lw, bool hasUpper,
                                  bool freqCondition, qint32 freq, double& best, QString& proposal) {
    QStringList d = SplitLines(Suggestions(form, 0.66));
    if (hasUpper) d += SplitLines(Suggestions(lw, 0.66));
    bool found = false;
    for (const QString& s : d) {
        double sim = DamerauLevenshteinMin(form, s, best);
        // The lower-case form is compared too and the higher value counts, so capitals alone do
        // not make a suggestion look distant.
        if (hasUpper) sim = std::max(sim, DamerauLevenshteinMin(lw, s.toLower(), best));
        if (form.endsWith(QLatin1String("ll")) && s.endsWith(QLatin1String("lly"))) sim -= 0.1;
        if (s.contains(u' ')) sim -= 0.1;
        if (sim <= best) continue;
        if (freqCondition) {
            qint32 sf;
            const qsizetype blank = s.indexOf(u' ');
            if (blank >= 0) {
                // A two-word proposal is as frequent as its rarer half: counts of 120 and 8 give
                // 8.
                sf = std::min(GetWordFreq(s.left(blank)), GetWordFreq(s.mid(blank + 1)));
            } else {
                sf = GetWordFreq(s);
            }
            if (sf <= freq) continue;
        }
        best = sim;
        proposal = s;
        found = true;
    }
    Q_UNUSED(w);
    return found;
}

// Goes through wordList, whose tags are word counts, and returns one sorted line per probable
// misspelling. Without indexed frequencies it returns nothing. Entries up to matchFirst are
// compared with more frequent words ahead of them, and those resembling nothing are kept as valid;
// later entries are then compared with these as well.
QString THvSpeller::FindUnknownValidWords(const FastStringList& wordList, int matchFirst) {
    Fprogress = 0;
    if (fWordFreq.isEmpty()) return {};
    QStringList report;
    std::vector<std::pair<QString, qint32>> valid;
    const int count = wordList.Count();
    for (int i = 1; i < count; ++i) {
        Fprogress = RoundHalfEven(double(i) / count * 100);
        // Lets the program respond during a long run. Event handlers execute inside this loop, so
        // they must not change wordList or the dictionary.
        if (i % 100 == 0) QCoreApplication::processEvents();
        const QString w = wordList.Strings(i);
        const qint32 f = qint32(wordList.Tag(i));
        const bool hasUpper = HasUpper(w);
        const QString lw = hasUpper ? w.toLower() : QString();
        if (w.size() < 4 || fDict.contains(w) || (hasUpper && fDict.contains(lw))) continue;
        double best = 0.5;
        QString proposal;
        // Lengths must differ by less than this: by at most 1 for words up to 6 letters, 2 for 7
        // to 11, and 3 beyond that.
        const int tolerance = w.size() > 11 ? 4 : (w.size() > 6 ? 3 : 2);
        bool reported = false;
        if (i <= matchFirst) {
            best = 0.4;
            for (int j = 0; j < i; ++j) {
                const QString& c = wordList.Strings(j);
                // Only a more frequent word can be the correct form of this one.
                if (wordList.Tag(j) <= f || c.isEmpty()) continue;
                // w has at least four characters here; c may be shorter.
                const bool alike = c[0] == w[0] || (c.size() > 1 && c[1] == w[1]) || c[0] == w[1] ||
                                   (c.size() > 1 && c[1] == w[0]) || c[0] == w[2];
                if (!alike || std::abs(c.size() - w.size()) >= tolerance) continue;
                const double s = DamerauLevenshteinMin(w, c, best);
                if (s > best) {
                    best = s;
                    proposal = c;
                }
            }
            BetterSuggestion(w, w, lw, hasUpper, false, f, best, proposal);
            // Puts four-letter words below both thresholds, so in this branch they are not
            // reported, and count as valid if their characters are known or they contain a
            // capital.
            if (w.size() == 4) best -= 5;
            if ((OnlyValidChar(w) && best < 0.6) || (hasUpper && best < 0.7)) {
                valid.emplace_back(w, f);
                continue;
            }
            reported = best > 0.6;
        } else {
            BetterSuggestion(w, w, lw, hasUpper, true, f, best, proposal);
            for (const auto& v : valid) {
                double s = DamerauLevenshteinMin(w, v.first, best);
                if (hasUpper) s = std::max(s, DamerauLevenshteinMin(lw, v.first.toLower(), best));
                if (s > best) {
                    best = s;
                    proposal = v.first;
                }
            }
            if (best < 0.6) {
                double copy = best;
                QString other = proposal;
                if (BetterSuggestion(w, w, lw, hasUpper, false, f, copy, other)) {
                    proposal = other;
                } else {
                    const QString reduced = ReduceTriples(w);
                    if (reduced != w) {
                        // A word with a letter repeated three times gets another try in its
                        // reduced form, with a stricter floor of 0.8. The result is marked down by
                        // 0.1 for the reduction, so 0.92 is reported as 0.82.
                        double floor = 0.8;
                        QString p2 = proposal;
                        if (BetterSuggestion(reduced, w, lw, hasUpper, false, f, floor, p2) && p2 != proposal) {
                            proposal = p2;
                            best = floor - 0.1;
                        }
                    }
                }
            }
            reported = best > 0.6;
            // Applied after the decision to report, so it lowers just the printed figure: a
            // four-letter word at 0.75 is reported with 70.
            if (w.size() == 4) best -= 0.05;
        }
        if (reported && !proposal.isEmpty()) {
            // Fields in order: the word, the proposal, the count of the word, and the similarity
            // as a percentage.
            report.append(w + kFieldSep + proposal + kFieldSep + QString::number(f) + kFieldSep +
                          QString::number(RoundHalfEven(best * 100)));
        }
    }
    Fprogress = 100;
    SortWords(report);
    return report.isEmpty() ? QString() : report.join(u'\n') + u'\n';
}
