/*
 * Keeps the settings, the compiled dictionary and the last results of each numbered engine
 * instance, and turns a text into categories, matched expressions and a token count. Setters store
 * a value and mark the instance dirty where the compiled engine depends on it. Processing a text
 * compiles a dirty instance, blanks the bracketed parts switched off, then runs the categoriser
 * and the token counter on the same blanked text. The query calls read only these stored results,
 * so settings and text must come first. Both text queries answer by reference to one string per
 * instance, which the next of them overwrites.
 */
#include "platform/contentanalysis/ContentAnalysis.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>

#include <stdexcept>
#include <utility>

#include "platform/contentanalysis/CategorisationEngine.h"

namespace hvCommon {

namespace {

// Empty lines are dropped, so consecutive breaks give no entries; a line that holds only blanks is
// kept.
QStringList contentAnalysisLines(const QString& text) {
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    QStringList lines = text.split(breaks);
    lines.removeAll(QString());
    return lines;
}

// (word, stands-for) pairs of TAB-separated lines; lines without a second field are skipped.
QVector<std::pair<QString, QString>> contentAnalysisPairs(const QStringList& lines) {
    QVector<std::pair<QString, QString>> out;
    for (const QString& line : lines) {
        const QString word = line.section(u'\t', 0, 0).trimmed();
        const QString target = line.section(u'\t', 1, 1).trimmed();
        // Both fields are trimmed before this test, so a second field of blanks counts as missing;
        // a third field is ignored.
        if (!word.isEmpty() && !target.isEmpty()) out.append({word, target});
    }
    return out;
}

// The lemmatiser file's lines; throws with the reason when it cannot be read.
QStringList readLemmatizerFile(const QString& fileName) {
    // A lemmatiser is a word list, not a corpus: anything larger is not one.
    constexpr qint64 kLargestLemmatizer = 64 * 1024 * 1024;
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error(("The lemmatizer file " + fileName + " cannot be read").toStdString());
    // Checked before reading, so that an oversized file is not loaded into memory.
    if (f.size() > kLargestLemmatizer)
        throw std::runtime_error(("The lemmatizer file " + fileName + " is too large").toStdString());
    const QByteArray bytes = f.readAll();
    // A byte-order mark decides the encoding, so marked UTF-16 and UTF-32 files are read too;
    // without a mark the bytes are taken as UTF-8.
    auto encoding = QStringConverter::encodingForData(bytes);
    QStringDecoder decode(encoding.value_or(QStringConverter::Utf8));
    QString text = decode(bytes);
    // A mark left in the text would become part of the first word and spoil its pair.
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    return contentAnalysisLines(text);
}

bool wantedBlanked(bool inside, bool wantInside) {
    return inside != wantInside;
}

// The text with the parts the bracket switches leave out turned into blanks, so that the
// positions of the rest do not move.
QString blankBrackets(QString text, bool inBracketsOnly, bool notInBraces, bool notInBrackets) {
    if (!inBracketsOnly && !notInBraces && !notInBrackets) return text;
    // No depth is counted: in "[a [b] c]" the first "]" already ends the bracket, so "c" lies
    // outside. A bracket that is never closed reaches to the end of the text.
    bool inBracket = false, inBrace = false;
    for (QChar& c : text) {
        const QChar original = c;
        // Opening marks change the state before the tests below and closing marks after them, so
        // both marks belong to the inside. With inBracketsOnly, "a [b] c" becomes three blanks,
        // "b" and three blanks.
        if (original == u'[') inBracket = true;
        if (original == u'{') inBrace = true;
        bool blank = false;
        if (inBracketsOnly && wantedBlanked(inBracket, true)) blank = true;
        if (notInBrackets && inBracket) blank = true;
        if (notInBraces && inBrace) blank = true;
        // Once any switch is on, all four marks are blanked, also those of the kind that no switch
        // asks about.
        if (original == u'[' || original == u']' || original == u'{' || original == u'}') blank = true;
        if (blank) c = u' ';
        if (original == u']') inBracket = false;
        if (original == u'}') inBrace = false;
    }
    return text;
}

}  // namespace

// The state behind one instance number: the settings as given, the engine compiled from them, and
// the results of the last text. A new one starts dirty, so its first text compiles the engine even
// when no setter was called.
class ContentAnalysisInstance {
public:
    WordCharacters chars;
    bool numeric = true;
    QStringList exclusions, substitutions, dictionary;
    bool exclusionActive = false, dictionaryActive = false;
    bool inBracketsOnly = false, notInBraces = false, notInBrackets = false;
    QString lemmatizerFile;
    bool lemmatizerActive = false;
    QString dbFile;
    bool dbOpen = false;
    int updates = 0;

    CategorisationEngine engine;
    bool dirty = true;

    QVector<CategoryFound> found;
    quint32 tokens = 0;
    QString returned;

    // Compiles the settings when they changed; the lemmatiser's failure is reported in error.
    void prepare(QString& error) {
        // The lemmatiser file is read only past this point, so a change of the file on disk goes
        // unnoticed until a setter marks the instance dirty again.
        if (!dirty) return;
        QVector<std::pair<QString, QString>> aliases = contentAnalysisPairs(substitutions);
        if (lemmatizerActive && !lemmatizerFile.isEmpty()) {
            try {
                aliases += contentAnalysisPairs(readLemmatizerFile(lemmatizerFile));
            } catch (const std::exception& e) {
                error = QString::fromStdString(e.what());
                // Switched off so that later compilations do not try the file again;
                // SetLemmatizerIsActive(true) gives it another chance. The substitution pairs
                // collected above still go to the engine.
                lemmatizerActive = false;
            }
        }
        engine.Configure(dictionaryActive ? dictionary : QStringList(), exclusionActive ? exclusions : QStringList(), chars,
                         aliases);
        // Cleared last: when Configure throws, the instance stays dirty and the next text compiles
        // it again.
        dirty = false;
    }

    // Counts runs of word characters, joined across single embedded characters: with "-" embedded,
    // "well-being" is one token, without it two.
    quint32 countTokens(const QString& text) const {
        const QString w = CategorisationEngine::WordClass(chars);
        QString e;
        // Letters and digits are left out because they are word characters already, and a
        // backslash before one could give it a special meaning in the pattern.
        for (const QChar c : chars.embedded)
            if (!c.isLetterOrNumber()) e += u'\\' + QString(c);
        QString pattern = w + u'+';
        if (!e.isEmpty()) pattern += QStringLiteral("(?:[") + e + u']' + w + QStringLiteral("+)*");
        const QRegularExpression word(pattern, QRegularExpression::UseUnicodePropertiesOption);
        quint32 n = 0;
        QRegularExpressionMatchIterator it = word.globalMatch(text);
        while (it.hasNext()) {
            const QString token = it.next().captured(0);
            bool digitsOnly = true;
            // Embedded characters do not make a token a word: with "-" embedded and numeric off,
            // "12-3" is skipped like "2021", while "3a" counts.
            for (const QChar c : token)
                if (!c.isDigit() && !chars.embedded.contains(c)) digitsOnly = false;
            if (digitsOnly && !numeric) continue;
            ++n;
        }
        return n;
    }
};

// Constructor and destructor are defined here, where ContentAnalysisInstance is complete, because
// the map's unique_ptr must be able to delete it.
ContentAnalysisLibrary::ContentAnalysisLibrary() = default;
ContentAnalysisLibrary::~ContentAnalysisLibrary() = default;

// Creates the instance on first use, so even a query for an unknown number leaves a fresh instance
// behind.
ContentAnalysisInstance& ContentAnalysisLibrary::at(quint32 instance) {
    auto& slot = instances_[instance];
    if (!slot) slot = std::make_unique<ContentAnalysisInstance>();
    return *slot;
}

void ContentAnalysisLibrary::SetAcceptedCharacters(const QString& characters, quint32 instance) {
    auto& i = at(instance);
    i.chars.accepted = characters;
    i.dirty = true;
}

void ContentAnalysisLibrary::SetAcceptNumericalCharacters(bool accept, quint32 instance) {
    // Not marked dirty: the token counter reads this for each text, and the compiled engine does
    // not depend on it.
    at(instance).numeric = accept;
}

void ContentAnalysisLibrary::SetEmbeddedCharacters(const QString& characters, quint32 instance) {
    auto& i = at(instance);
    i.chars.embedded = characters;
    i.dirty = true;
}

void ContentAnalysisLibrary::SetExclusionList(const QString& list, quint32 instance) {
    auto& i = at(instance);
    i.exclusions = contentAnalysisLines(list);
    i.dirty = true;
}

void ContentAnalysisLibrary::SetExclusionIsActive(bool active, quint32 instance) {
    auto& i = at(instance);
    i.exclusionActive = active;
    i.dirty = true;
}

void ContentAnalysisLibrary::SetSubstitutionList(const QString& list, quint32 instance) {
    auto& i = at(instance);
    i.substitutions = contentAnalysisLines(list);
    i.dirty = true;
}

void ContentAnalysisLibrary::DictionaryCustom(const QString& dictionary, quint32 instance) {
    auto& i = at(instance);
    i.dictionary = contentAnalysisLines(dictionary);
    i.dirty = true;
}

void ContentAnalysisLibrary::SetDictionaryIsActive(bool active, quint32 instance) {
    auto& i = at(instance);
    i.dictionaryActive = active;
    i.dirty = true;
}

void ContentAnalysisLibrary::SetTextInBracketsOnly(bool flag, quint32 instance) {
    // The bracket switches act on the text before matching, so they take effect with the next text
    // without a new compilation.
    at(instance).inBracketsOnly = flag;
}

void ContentAnalysisLibrary::SetTextNotInBracesOnly(bool flag, quint32 instance) {
    at(instance).notInBraces = flag;
}

void ContentAnalysisLibrary::SetTextNotInBracketsOnly(bool flag, quint32 instance) {
    at(instance).notInBrackets = flag;
}

void ContentAnalysisLibrary::SetLemmatizerFileName(const QString& fileName, quint32 instance) {
    auto& i = at(instance);
    i.lemmatizerFile = fileName;
    i.dirty = true;
}

void ContentAnalysisLibrary::SetLemmatizerIsActive(bool active, quint32 instance) {
    auto& i = at(instance);
    i.lemmatizerActive = active;
    i.dirty = true;
}

void ContentAnalysisLibrary::DbFileName(const QString& fileName, quint32 instance) {
    at(instance).dbFile = fileName;
}

void ContentAnalysisLibrary::DbOpen(quint32 instance) {
    at(instance).dbOpen = true;
}

bool ContentAnalysisLibrary::DbIndexingIsFinished(quint32 instance) {
    at(instance);
    return true;
}

void ContentAnalysisLibrary::DbClear(quint32 instance) {
    at(instance);
}

void ContentAnalysisLibrary::DbClose(quint32 instance) {
    at(instance).dbOpen = false;
}

void ContentAnalysisLibrary::BeginUpdate(quint32 instance) {
    ++at(instance).updates;
}

void ContentAnalysisLibrary::EndUpdate(quint32 instance) {
    auto& i = at(instance);
    // An EndUpdate without its BeginUpdate leaves the count at 0.
    if (i.updates > 0) --i.updates;
}

void ContentAnalysisLibrary::ProcessTextString(const QString& text, quint32 /*a*/, quint8 /*b*/, bool /*c*/,
                                               quint32 instance) {
    auto& i = at(instance);
    // Must come before Categorise, which would otherwise run with the old settings. A lemmatiser
    // failure noted in error_ stays there until a later failure replaces it or Reset clears it.
    i.prepare(error_);
    const QString readable = blankBrackets(text, i.inBracketsOnly, i.notInBraces, i.notInBrackets);
    i.found = i.engine.Categorise(readable);
    i.tokens = i.countTokens(readable);
}

const QString& ContentAnalysisLibrary::CategoriesAndFrequencies(quint32 /*a*/, quint8 b, quint32 /*c*/, quint32 /*d*/,
                                                                quint32 instance) {
    auto& i = at(instance);
    QStringList lines;
    // Fifteen significant digits hide the rounding of binary sums: 0.1 + 0.2 is written "0.3", and
    // 3.0 as "3".
    for (const CategoryFound& f : i.found)
        lines << f.category + u'=' + (b ? QString::number(f.value, 'g', 15) : QString::number(f.count));
    i.returned = lines.join(QStringLiteral("\r\n"));
    return i.returned;
}

const QString& ContentAnalysisLibrary::CategoryListOfExpressions(const QString& category, quint32 instance) {
    auto& i = at(instance);
    // Cleared first, so a category without matches gives an empty text. Names are compared
    // exactly, letter case included.
    i.returned.clear();
    for (const CategoryFound& f : i.found)
        if (f.category == category) i.returned = f.expressions.join(QStringLiteral("\r\n"));
    return i.returned;
}

quint32 ContentAnalysisLibrary::NumberOfTokensInDocument(quint32 instance) {
    return at(instance).tokens;
}

// Drops only the results; the settings, the compiled engine and the returned string stay.
void ContentAnalysisLibrary::ClearResults(quint32 instance) {
    auto& i = at(instance);
    i.found.clear();
    i.tokens = 0;
}

void ContentAnalysisLibrary::ClearDLLReturnObject(quint32 instance) {
    at(instance).returned.clear();
}

// Text results handed out by reference for this instance are invalid from here on.
void ContentAnalysisLibrary::Destroy(quint32 instance) {
    instances_.erase(instance);
}

void ContentAnalysisLibrary::Reset() {
    instances_.clear();
    error_.clear();
}

namespace {

bool gContentAnalysisUnavailable = false;

// Never freed while the program runs, so that no binding is left holding a dropped library.
ContentAnalysisLibrary& contentAnalysisLibraryObject() {
    static ContentAnalysisLibrary library;
    return library;
}

}  // namespace

ContentAnalysisLibrary* LoadContentAnalysisLibrary(QString* error) {
    // *error is written only on this path; on success the caller's string keeps what it held.
    if (gContentAnalysisUnavailable) {
        if (error) *error = QStringLiteral("the content-analysis engine is not available");
        return nullptr;
    }
    return &contentAnalysisLibraryObject();
}

void ResetContentAnalysisLibrary() {
    // The library object itself stays, so pointers from LoadContentAnalysisLibrary remain usable.
    contentAnalysisLibraryObject().Reset();
    gContentAnalysisUnavailable = false;
}

void SetContentAnalysisUnavailableForTests(bool unavailable) {
    gContentAnalysisUnavailable = unavailable;
}

}  // namespace hvCommon
