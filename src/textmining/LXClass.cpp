/*
 * Scores a text against a categorization dictionary taken from a model and, when the model has a
 * classifier, turns the scores into a feature vector. A model's lines become two sorted
 * dictionaries (words to exclude, words to categorize), a list of rules, and the settings and data
 * of a naive Bayes or nearest-neighbour classifier. Coding a text then pulls words one at a time
 * from Reader, looks each up in the exclusion dictionary and then in the other, and adds entry
 * weights to per-category totals. Rules run over the collected hits once the text has been read,
 * and B is filled last. A model has to be loaded before a text is coded, and the lookup leaves its
 * word count and further matches in members that the coding loop reads straight afterwards.
 */
#include "textmining/LXClass.h"

#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/KMiscContainers.h"
#include "core/KMiscEncoding.h"
#include "textmining/ModelFiles.h"
#include "textmining/WideMatch.h"

namespace LXClass {

namespace {

// The three pattern characters; prepare tests an entry's text for the same three, so a change here
// has to be made there too.
bool isWild(QChar c) {
    return c == u'#' || c == u'*' || c == u'?';
}

// What must follow a full stop, "!" or "?" for it to end a sentence; in "3.5" a digit follows, so
// no sentence is counted.
bool isBreak(QChar c) {
    return c == QChar(2) || c == QChar(3) || c == u'\n' || c == u'\r' || c == u' ';
}

bool matches(const QString& pattern, const QString& word) {
    return WideMatch::isWideMatch(pattern, word);
}

// Empty, malformed and out-of-range numbers all give the fallback, so a damaged numeric field does
// not stop a load by itself.
int toInt(const QString& text, int fallback) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : fallback;
}

std::runtime_error loadError(const QString& why) {
    return std::runtime_error(why.toStdString());
}

}  // namespace

// Fields count from 1. Version 7 and later hold up to four conditions, each with its own distance;
// the older layout holds two that share one distance, and is spread over the same arrays so that
// RuleFires needs no version test.
RuleInfo ParseRule(const QString& line, int formatVersion) {
    using ModelFiles::Field;
    RuleInfo r;
    r.Name = Field(line, 1);
    r.TargetItem = Field(line, 2);
    if (formatVersion >= 7) {
        // RuleFires and the loop below work on four slots, so a stored count of 0 becomes 1 and
        // one of 9 becomes 4.
        r.NbConditions = std::clamp(toInt(Field(line, 3), 1), 1, 4);
        r.MatchAll = toInt(Field(line, 4), 0) != 0;
        r.FullPath = Field(line, 5);
        for (int k = 1; k <= 4; ++k) {
            // Each condition takes four fields after the first five: condition 1 reads fields 6 to
            // 9, condition 2 fields 10 to 13, condition 4 fields 18 to 21.
            const int at = 4 * k + 2;
            r.Operators[std::size_t(k - 1)] = toInt(Field(line, at), 1);
            r.Items[std::size_t(k - 1)] = Field(line, at + 1);
            r.DistanceUnit[std::size_t(k - 1)] = toInt(Field(line, at + 2), 1);
            r.Distance[std::size_t(k - 1)] = toInt(Field(line, at + 3), 0);
        }
    } else {
        r.Operators[0] = toInt(Field(line, 3), 1);
        r.Items[0] = Field(line, 4);
        r.MatchAll = toInt(Field(line, 5), 0) != 0;
        r.Operators[1] = toInt(Field(line, 6), 1);
        r.Items[1] = Field(line, 7);
        // The older layout stores no count: the second condition exists only if its item is filled
        // in.
        r.NbConditions = r.Items[1].isEmpty() ? 1 : 2;
        // Fields 8 and 9 hold the one unit and distance that apply to both conditions.
        for (int k = 0; k < 2; ++k) {
            r.DistanceUnit[std::size_t(k)] = toInt(Field(line, 8), 1);
            r.Distance[std::size_t(k)] = toInt(Field(line, 9), 0);
        }
    }
    return r;
}

namespace {

// The value of hit field n (1 category, 2 case, 3 paragraph, 4 sentence, 5 word).
QString hitField(const RuleHit& h, int n) {
    // The numbers as text let RuleFires compare whichever field a distance unit selects; a number
    // outside 1 to 5 gives an empty string on both sides, which compares equal.
    switch (n) {
    case 1: return h.Category;
    case 2: return QString::number(h.CaseNo);
    case 3: return QString::number(h.Paragraph);
    case 4: return QString::number(h.Sentence);
    case 5: return QString::number(h.Word);
    default: return QString();
    }
}

bool sameCategory(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

}  // namespace

// Tests one rule against the hit at index t. Each condition searches the other hits of the same
// case for its item, and the answers are joined by "all" or "any" according to MatchAll.
bool RuleFires(const RuleInfo& rule, const std::vector<RuleHit>& hits, std::size_t t) {
    const RuleHit& target = hits[t];
    std::array<bool, 4> holds;
    // Slots beyond NbConditions keep this value, so it has to be neutral: true when all must hold,
    // false when one is enough.
    holds.fill(rule.MatchAll);
    for (int k = 0; k < rule.NbConditions && k < 4; ++k) {
        const int op = rule.Operators[std::size_t(k)];
        // Operator 1 and values outside 0 to 8 hold without looking at the hits; in a rule that
        // needs only one condition, such an operator makes it fire by itself.
        if (op < 0 || op > 8 || op == 1) {
            holds[std::size_t(k)] = true;
            continue;
        }
        // Even operators from 2 up ask that no matching hit exists, so they start true and turn
        // false on the first one found; the others start false and turn true.
        const bool negative = op == 2 || op == 4 || op == 6 || op == 8;
        bool value = negative;
        const int unit = rule.DistanceUnit[std::size_t(k)];
        for (std::size_t h = 0; h < hits.size(); ++h) {
            if (h == t) continue;
            const RuleHit& c = hits[h];
            if (!sameCategory(c.Category, rule.Items[std::size_t(k)]) || c.CaseNo != target.CaseNo) continue;
            // Unit 1 means anywhere in the case, already checked above. Units 2, 3 and 4 select
            // hit fields 3, 4 and 5, so both hits must share the paragraph, the sentence or the
            // word number.
            if (unit != 1 && hitField(c, unit + 1) != hitField(target, unit + 1)) continue;
            // From operator 3 up the distance applies too. It is counted in words whatever the
            // unit, and its limit is included: with distance 3 and the target at word 10, words 7
            // to 13 qualify.
            if (op >= 3 && std::abs(c.Word - target.Word) > rule.Distance[std::size_t(k)]) continue;
            // Operators 5 and 6 look only after the target and 7 and 8 only before it. A hit with
            // the target's own word number, as overlapping entries produce, satisfies neither
            // side.
            if ((op == 5 || op == 6) && !(c.Word > target.Word)) continue;
            if ((op == 7 || op == 8) && !(c.Word < target.Word)) continue;
            value = !negative;
            // One qualifying hit settles the condition, for positive and negative operators alike.
            break;
        }
        holds[std::size_t(k)] = value;
    }
    if (rule.MatchAll) return std::all_of(holds.begin(), holds.end(), [](bool b) { return b; });
    return std::any_of(holds.begin(), holds.end(), [](bool b) { return b; });
}

// Runs the rules in list order and appends a hit for each firing, so a later rule can use what an
// earlier one added. addWeight is called once per firing; it books the weight and returns the
// category, or an empty string when there is none.
void EvaluateRules(const std::vector<RuleInfo>& rules, std::vector<RuleHit>& hits,
                   const std::function<QString(const QString& name)>& addWeight) {
    for (const RuleInfo& rule : rules) {
        // The target loop stops at the hits present when the rule began. Without this bound, a
        // rule whose target is the category it adds could keep firing on its own additions.
        const std::size_t existing = hits.size();
        for (std::size_t t = 0; t < existing; ++t) {
            if (!sameCategory(hits[t].Category, rule.TargetItem) || !RuleFires(rule, hits, t)) continue;
            const QString category = addWeight(rule.Name);
            // A rule named after no dictionary entry has no category to add.
            if (category.isEmpty()) continue;
            // The new hit keeps the target's case, paragraph, sentence and word, so distances in
            // later rules are measured from there. The "#" keeps it apart from dictionary hits:
            // another rule has to name "#" plus the category to match it.
            RuleHit added = hits[t];
            added.Category = QStringLiteral("#") + category;
            hits.push_back(added);
        }
    }
}

// The word reader: the text in 924-character blocks, the bracket and brace modes and the
// paragraph and sentence counters.
class TLXObject::Reader {
public:
    // Both tables are indexed by character code, and codes from 256 up are never part of a word.
    // setUpReader fills them and the three modes below; start leaves them alone.
    std::array<bool, 256> wordStart{}, embedded{};
    bool inBracketOnly = false, ignoreBracket = false, inBraces = false;
    int paragraph = 1, sentence = 1;

    // Resets position, modes in progress and counters for a new text; paragraphs and sentences
    // count from 1.
    void start(const QString& text) {
        source_ = text;
        loaded_ = std::min<qsizetype>(924, text.size());
        buf_ = text.left(loaded_);
        pos_ = 0;
        bracket_ = brace_ = false;
        paragraph = sentence = 1;
    }
    // An exhausted buffer is not the end while source text remains, so a loop on done must also
    // call topUp or it would not advance.
    bool done() const { return pos_ >= buf_.size() && loaded_ >= source_.size(); }
    // Call before each next, which does not load text itself. Afterwards at least 100 unread
    // characters are in the buffer, unless the whole source is loaded. Text is only appended, so
    // pos_ stays valid: a text of 2000 characters is loaded as 924, 924 and 152.
    void topUp() {
        if (buf_.size() - pos_ < 100 && loaded_ < source_.size()) {
            const qsizetype more = std::min<qsizetype>(924, source_.size() - loaded_);
            buf_ += source_.mid(loaded_, more);
            loaded_ += more;
        }
    }
    QString next(bool counting);

private:
    bool isStart(QChar c) const { return c.unicode() < 256 && wordStart[c.unicode()]; }
    bool isEmbedded(QChar c) const { return c.unicode() < 256 && embedded[c.unicode()]; }
    // Stops on the closing character, not after it, or at the end of the buffer when it is not
    // there; the caller takes the step beyond.
    void skipPast(QChar close) {
        const qsizetype e = buf_.indexOf(close, pos_);
        pos_ = e < 0 ? buf_.size() : e;
    }

    QString source_, buf_;
    qsizetype loaded_ = 0, pos_ = 0;
    bool bracket_ = false, brace_ = false;
};

// Returns the next word, or an empty string when this call produced none, which does not mean the
// text is finished: callers repeat until done. With counting false the paragraph and sentence
// counters stay as they are, as look-ahead needs.
QString TLXObject::Reader::next(bool counting) {
    const qsizetype end = buf_.size();
    // Jumps straight to the next "[", so paragraph and sentence marks between brackets are not
    // counted in this mode. The position stays on the "[" for the loop below to open the bracket.
    if (inBracketOnly && !bracket_) {
        const qsizetype b = buf_.indexOf(u'[', pos_);
        if (b < 0) {
            pos_ = end;
            return QString();
        }
        pos_ = b;
    }
    // Resumes a brace block whose "}" was not yet in the buffer when an earlier call gave up;
    // brace_ has stayed set since then.
    if (inBraces && brace_) {
        skipPast(u'}');
        if (pos_ < end) {
            brace_ = false;
            ++pos_;
        }
    }
    // Walks over everything that cannot begin a word, counting paragraphs and sentences and
    // following brackets and braces on the way.
    while (pos_ < end && !isStart(buf_[pos_])) {
        const QChar c = buf_[pos_];
        if (counting) {
            // Only the carriage return counts, so a "\r\n" pair makes one paragraph, not two.
            if (c == u'\r') {
                ++paragraph;
            } else if (c == u'!' || c == u'?') {
                // The break test makes a run of marks count once: in "What?! No" the "?" is
                // followed by "!" and is passed over, and only the "!" counts.
                if (pos_ + 1 == end || isBreak(buf_[pos_ + 1])) ++sentence;
            } else if (c == u'.') {
                if (pos_ + 1 == end) {
                    ++sentence;
                } else if (isBreak(buf_[pos_ + 1])) {
                    // A full stop ends a sentence only if the next letter is a capital or no
                    // letter follows in the buffer, so "approx. 5 cm" in lower case goes on as one
                    // sentence.
                    qsizetype l = pos_ + 1;
                    while (l < end && !buf_[l].isLetter()) ++l;
                    if (l == end || buf_[l].isUpper()) ++sentence;
                }
            }
        }
        if (c == u'[') {
            bracket_ = true;
        } else if (c == u']') {
            bracket_ = false;
        } else if (c == u'{') {
            brace_ = true;
            if (inBraces) {
                skipPast(u'}');
                // The "}" is not loaded yet: brace_ stays set, and the next call carries on the
                // search after topUp.
                if (pos_ >= end) return QString();
                brace_ = false;
            }
        } else if (c == u'}') {
            brace_ = false;
        }
        // Also steps over the "}" on which skipPast stopped.
        ++pos_;
    }
    if (ignoreBracket && bracket_) {
        skipPast(u']');
        bracket_ = false;
        return QString();
    }
    const bool reading = !inBracketOnly || (bracket_ && !brace_);
    const qsizetype from = pos_;
    // An embedded character belongs to a word only when a word character follows. With the
    // apostrophe embedded, "don't" is one word, while "dogs' " gives "dogs".
    while (pos_ < end) {
        const QChar c = buf_[pos_];
        if (isStart(c) || (isEmbedded(c) && pos_ + 1 < end && isStart(buf_[pos_ + 1])))
            ++pos_;
        else
            break;
    }
    // Text in brackets only, outside brackets or inside braces within them: the word is passed
    // over unread, so that reading always moves on.
    if (!reading) return QString();
    QString word = buf_.mid(from, pos_ - from);
    // The model's own character list may make the space a word character; the result can then be
    // empty, which callers already handle.
    if (word.startsWith(u' ')) word = word.trimmed();
    return word;
}

TLXObject::TLXObject() : reader_(std::make_unique<Reader>()) {}

// Defined here because destroying reader_ needs the complete Reader type, which only this file
// has.
TLXObject::~TLXObject() = default;

// Returns every part of the model to its empty state but leaves InfoStr, so after a failed load it
// still shows how far reading got.
void TLXObject::clearModel() {
    ModelLoaded = false;
    Options = AnalysisSettings();
    ClassifierOptions = ClassifierSettings();
    from_ = Dictionary();
    exclusion_ = Dictionary();
    ruleWords_.clear();
    categories_.clear();
    featureWeight_.clear();
    totals_.clear();
    hits_.clear();
    RuleList.clear();
    B.clear();
    stemmer_.reset();
    NaiveBayes.SetNbAttributes(1);
    Knn.SetNbAttributes(1);
}

// Failure is reported by exception, never by a false result. The previous model is dropped before
// the file is opened, so it is gone even if the new one cannot be read.
bool TLXObject::LoadModel(const QString& fileName) {
    InfoStr = QStringLiteral("Filename:\t") + QFileInfo(fileName).fileName() + QStringLiteral("\r\n\r\n");
    clearModel();
    QStringList lines;
    if (fileName.contains(QStringLiteral(".lclass"), Qt::CaseInsensitive)) {
        // A plain model is read whole: one beyond the unpacking limit is refused unread.
        if (QFileInfo(fileName).size() > KMisc::MaxUnpackedSize())
            throw loadError(fileName + QStringLiteral(": the model is larger than the unpacking limit"));
        try {
            KMisc::RobustLoadFromFile(lines, fileName);
        } catch (const std::exception& e) {
            throw loadError(fileName + QStringLiteral(": ") + QString::fromUtf8(e.what()));
        }
    } else {
        lines = ModelFiles::ReadModelText(fileName, ModelFiles::Reader::Legacy);
    }
    try {
        LoadModelLines(lines, fileName);
    } catch (const std::exception& e) {
        // Drops whatever was read before the failure, so no half-filled dictionaries remain.
        clearModel();
        throw loadError(fileName + QStringLiteral(": ") + QString::fromUtf8(e.what()));
    }
    return true;
}

// Reads the sections in a fixed order, each header being searched for after the one before it. The
// dictionaries are collected first and prepared at the end, because prepare sorts them and stores
// positions into them.
void TLXObject::LoadModelLines(const QStringList& lines, const QString& fileName) {
    using ModelFiles::Field;
    clearModel();
    InfoStr = QStringLiteral("Filename:\t") + QFileInfo(fileName).fileName() + QStringLiteral("\r\n\r\n");
    if (lines.isEmpty()) throw loadError(QStringLiteral("the model is empty"));
    const QString settings = lines.first();
    AnalysisSettings& o = Options;
    o.PreprocessName = Field(settings, 4);
    // A routine named by a model would run an outside program that came with a file; models
    // that need one are refused rather than run it or be read without it.
    if (!o.PreprocessName.isEmpty())
        throw loadError(QStringLiteral("the model needs the preprocessing routine \"%1\", which this program does not run")
                            .arg(o.PreprocessName));
    InfoStr += QStringLiteral("Preprocessing:\t<none>\r\n");
    o.SubstitutionFile = Field(settings, 3);
    o.isSubstitution = !o.SubstitutionFile.isEmpty();
    InfoStr += QStringLiteral("Lemmatization:\t") + (o.isSubstitution ? o.SubstitutionFile : QStringLiteral("<none>")) +
               QStringLiteral("\r\n");
    const QString letters = Field(settings, 6);
    // Flags are letters at positions counted from 1; a position beyond the end of the string reads
    // as off.
    auto on = [&](int at) { return letters.size() >= at && letters[at - 1] == u'T'; };
    o.isOverlap = on(3);
    o.InBraces = on(7);
    o.IgnoreBracket = on(8);
    o.InBracket = on(9);
    o.ProcessNumeric = on(11);
    o.CaseSensitive = on(12);
    const QString chars = Field(settings, 9);
    // Character 1 separates the characters that can begin a word from those allowed only inside
    // one; without it all belong to the first group.
    const qsizetype split = chars.indexOf(QChar(1));
    o.ValidChars1 = split < 0 ? chars : chars.left(split);
    o.ValidChars2 = split < 0 ? QString() : chars.mid(split + 1).left(255);
    // A missing version counts as 6, which makes ParseRule use the older layout.
    o.LexmetraVersion = toInt(Field(settings, 11), 6);
    o.StemmingFile = Field(settings, 12);
    o.isStemming = !o.StemmingFile.isEmpty();
    if (o.isStemming) stemmer_ = std::make_unique<SnowballStemmer>(SnowballStemmer::AlgorithmFor(o.StemmingFile));

    // The header must be the whole line, and a missing one ends the load.
    auto marker = [&](const QString& name, qsizetype from) {
        const qsizetype at = lines.indexOf(name, from);
        if (at < 0) throw loadError(QStringLiteral("the model has no %1 line").arg(name));
        return at;
    };
    // CodeThisText upper-cases the text under the same condition, so entries and words meet in the
    // same case.
    auto entryText = [&](const QString& t) { return o.CaseSensitive ? t : t.toUpper(); };
    const qsizetype cat = marker(QStringLiteral("[Categorization list]"), 2);
    for (qsizetype i = 2; i < cat; ++i)
        if (!lines[i].isEmpty()) exclusion_.entries.push_back(Entry{entryText(lines[i]), QString(), 1.0});
    InfoStr += QStringLiteral("Excluded words:\t%1\r\n").arg(exclusion_.entries.size());

    const qsizetype rules = marker(QStringLiteral("[Rules]"), cat + 1);
    QSet<QString> dictionaryCategories;
    for (qsizetype i = cat + 1; i < rules; ++i) {
        const QString& line = lines[i];
        if (Field(line, 1).isEmpty()) continue;
        const QString w = Field(line, 3);
        const double weight = w.trimmed().isEmpty() ? 1.0 : ModelFiles::RequireNumber(w, QStringLiteral("dictionary line %1").arg(i + 1));
        from_.entries.push_back(Entry{entryText(Field(line, 1)), Field(line, 2), weight});
        dictionaryCategories.insert(Field(line, 2));
    }
    InfoStr += QStringLiteral("Substitution:\t%1\r\n").arg(from_.entries.size());

    const qsizetype ruleWords = marker(QStringLiteral("[Rule words]"), rules + 1);
    for (qsizetype i = rules + 1; i < ruleWords; ++i)
        if (!lines[i].isEmpty()) RuleList.push_back(ParseRule(lines[i], o.LexmetraVersion));
    InfoStr += QStringLiteral("Rules:\t%1\r\n").arg(RuleList.size());
    const qsizetype statistics = marker(QStringLiteral("[Statistics]"), ruleWords + 1);
    for (qsizetype i = ruleWords + 1; i < statistics; ++i)
        if (!Field(lines[i], 1).isEmpty()) ruleWords_.insert(Field(lines[i], 1).toUpper(), Field(lines[i], 2));

    // Three statistics lines, then anything up to the next header, then the category lines up to
    // the next header (never the last line of the text).
    qsizetype i = statistics + 4;
    while (i < lines.size() && !lines[i].startsWith(u'[')) ++i;
    for (++i; i < lines.size() - 1 && !lines[i].startsWith(u'['); ++i) {
        const QString category = Field(lines[i], 1);
        if (category.isEmpty()) continue;
        // A category without any entry gets one made of its own name with weight 1, so that its
        // name counts when met in a text and a rule of that name finds an entry.
        if (!dictionaryCategories.contains(category)) {
            from_.entries.push_back(Entry{entryText(category), category, 1.0});
            dictionaryCategories.insert(category);
        }
        if (!categories_.contains(category)) categories_ << category;
    }
    std::sort(categories_.begin(), categories_.end());
    InfoStr += QStringLiteral("Dictionary items:\t%1\r\n\r\n").arg(categories_.size());

    ClassifierSettings& c = ClassifierOptions;
    const QStringList cs = ModelFiles::Section(lines, QStringLiteral("[Classifier settings]"));
    if (cs.isEmpty()) {
        InfoStr += QStringLiteral("Classifier:\t<none>\r\n");
    } else {
        // The five lines are read by position below, so the count has to be checked first.
        if (cs.size() < 5) throw loadError(QStringLiteral("the classifier settings have fewer than five lines"));
        c.Method = Field(cs[0], 2);
        c.DataType = toInt(Field(cs[1], 2), -1);
        c.FeatureWeight = toInt(Field(cs[2], 2), -1);
        c.KNNv = toInt(Field(cs[3], 2), -1);
        c.isUniform = Field(cs[4], 2) == QStringLiteral("T");
        InfoStr += QStringLiteral("Classifier:\t") + c.Method + QStringLiteral("\r\n");
        static const char* kinds[] = {"Occurrence", "Frequency", "% of Words", "% of Keywords"};
        static const char* weights[] = {"", " x IDF", " x CHI", " x MAX"};
        if (c.DataType >= 0 && c.DataType <= 3) InfoStr += QStringLiteral("Data:\t") + QString::fromLatin1(kinds[c.DataType]);
        if (c.FeatureWeight >= 0 && c.FeatureWeight <= 3)
            InfoStr += QString::fromLatin1(weights[c.FeatureWeight]) + QStringLiteral("\r\n");
        for (const QString& line : ModelFiles::Section(lines, QStringLiteral("[Attributes]"))) {
            // A line whose second field is not a number is kept whole as the attribute's name and
            // gets no feature weight, which CodeThisText later reads as 0 where it uses stored
            // weights.
            bool ok = false;
            const double w = ModelFiles::Number(Field(line, 2), &ok);
            if (!ok) {
                c.AttributeList << line;
                continue;
            }
            c.AttributeList << Field(line, 1);
            if (categories_.contains(Field(line, 1))) featureWeight_[Field(line, 1)] = w;
        }
        InfoStr += QStringLiteral("Attributes:\t%1\r\n").arg(c.AttributeList.size());
        // One slot per attribute, in the order of AttributeList; CodeThisText fills B by the same
        // index.
        B.assign(std::size_t(c.AttributeList.size()), 0.0);
        const QChar method = c.Method.isEmpty() ? QChar() : c.Method[0].toUpper();
        if (method == u'N') {
            c.LabelList = ModelFiles::Section(lines, QStringLiteral("[Labels]"));
            NaiveBayes.SetNbAttributes(int(c.AttributeList.size()));
            NaiveBayes.LoadFromStringList(ModelFiles::Section(lines, QStringLiteral("[Naive bayes]")));
            InfoStr += QStringLiteral("Number of classes:\t%1\r\n").arg(NaiveBayes.ClassCount());
        } else if (method == u'K') {
            const QStringList db = ModelFiles::Section(lines, QStringLiteral("[Database]"));
            if (db.size() < 2) throw loadError(QStringLiteral("the [Database] section has fewer than two lines"));
            c.DatabaseName = db[0];
            c.Depvar = db[1];
            c.LabelList = ModelFiles::Section(lines, QStringLiteral("[Labels]"));
            Knn.LoadInvertedIndex(ModelFiles::Section(lines, QStringLiteral("[INVERTED INDEX]")));
            Knn.LoadCases(ModelFiles::Section(lines, QStringLiteral("[KNN INDEX]")));
            Knn.SetNbK(c.KNNv);
            InfoStr += QStringLiteral("Number of neighbors:\t%1\r\nIndexed documents:\t%2\r\n Number of classes:\t%3\r\n")
                           .arg(c.KNNv)
                           .arg(Knn.CaseCount())
                           .arg(Knn.ClassCount());
        }
    }
    prepare(from_, true);
    prepare(exclusion_, false);
    setUpReader();
    // Set last, so an exception anywhere above leaves the model marked as not loaded.
    ModelLoaded = true;
}

// Sorts the entries and rebuilds the indexes that find relies on; run it again after any change to
// the entries, since the indexes are positions. The sort is stable, so entries with equal text
// stay in model order and side by side, as the overlap search expects.
void TLXObject::prepare(Dictionary& d, bool startTable) {
    std::stable_sort(d.entries.begin(), d.entries.end(),
                     [](const Entry& a, const Entry& b) { return a.text.compare(b.text, Qt::CaseInsensitive) < 0; });
    d.wildCards.clear();
    d.expressions.clear();
    d.expFirst.clear();
    d.hasPatterns = d.hasExpressions = false;
    for (int i = 0; i < int(d.entries.size()); ++i) {
        const QString& t = d.entries[std::size_t(i)].text;
        const bool pattern = t.contains(u'?') || t.contains(u'*') || t.contains(u'#');
        const bool expression = t.contains(u'_');
        if (pattern) d.hasPatterns = true;
        if (expression) {
            d.hasExpressions = true;
            d.expressions.push_back(i);
            // Keeps the first word, "NEW" for "NEW_YORK", so that find can dismiss most words
            // without trying every expression.
            d.expFirst << t.section(u'_', 0, 0);
        }
        if (pattern || expression) d.wildCards.push_back(i);
    }
    // A first word with "*" can match words that a plain comparison would miss, so the list is
    // emptied, which find takes as "try every expression".
    if (std::any_of(d.expFirst.begin(), d.expFirst.end(), [](const QString& f) { return f.contains(u'*'); }))
        d.expFirst.clear();
    // The leading entries that begin with a wildcard keep their place; the rest are scanned
    // from the highest first letter down.
    auto lead = std::find_if(d.wildCards.begin(), d.wildCards.end(),
                             [&](int i) { return !isWild(d.entries[std::size_t(i)].text.at(0)); });
    std::reverse(lead, d.wildCards.end());
    if (startTable)
        for (int l = 0; l < 26; ++l) {
            const QChar letter(u'A' + l);
            const auto at = std::find_if(d.wildCards.begin(), d.wildCards.end(),
                                         [&](int i) { return d.entries[std::size_t(i)].text.at(0) == letter; });
            // A letter without patterns gets the size of the list, so find's scan ends at once for
            // words that begin with it.
            d.start[std::size_t(l)] = int(at - d.wildCards.begin());
        }
}

// Returns the position of the entry for a non-empty word, or -1. It tries the exact text, then
// patterns, then multi-word expressions, and leaves the number of words matched in nbWordExp_ and
// further entries of equal text in overlap_. The next call overwrites both.
int TLXObject::find(const Dictionary& d, const QString& word, Reader& reader) {
    nbWordExp_ = 1;
    auto exact = [&](const QString& w) {
        // The comparison must stay the same as the sort in prepare, or the binary search misses
        // entries. Among equal texts it lands on the first.
        const auto at = std::lower_bound(d.entries.begin(), d.entries.end(), w, [](const Entry& e, const QString& x) {
            return e.text.compare(x, Qt::CaseInsensitive) < 0;
        });
        return at != d.entries.end() && at->text.compare(w, Qt::CaseInsensitive) == 0 ? int(at - d.entries.begin()) : -1;
    };
    int position = exact(word);
    const QChar first = word.at(0);
    if (position < 0 && d.hasPatterns) {
        std::size_t from = 0;
        // Only from_ has a start table; the exclusion dictionary is scanned from the front.
        if (&d == &from_ && first >= u'A' && first <= u'Z') from = std::size_t(d.start[std::size_t(first.unicode() - u'A')]);
        for (std::size_t i = from; i < d.wildCards.size(); ++i) {
            const QString& p = d.entries[std::size_t(d.wildCards[i])].text;
            const bool wild = isWild(p.at(0));
            // First letters fall along this part of the list, so once one is below the word's no
            // later one can equal it.
            if (!wild && p.at(0) < first) break;
            if ((wild || p.at(0) == first) && matches(p, word)) {
                // Looked up again by text because the scan runs backwards: this gives the first of
                // several equal entries, and noteOverlap then finds the others after it.
                position = exact(p);
                break;
            }
        }
    }
    auto noteOverlap = [&] {
        overlap_.clear();
        if (Options.isOverlap && position >= 0)
            for (std::size_t i = std::size_t(position) + 1;
                 i < d.entries.size() && d.entries[i].text.compare(d.entries[std::size_t(position)].text, Qt::CaseInsensitive) == 0; ++i)
                overlap_.push_back(int(i));
    };
    noteOverlap();
    // Runs even when the word alone has matched, so a longer expression wins: with entries "NEW"
    // and "NEW_YORK", the text "new york" gives the second and nbWordExp_ becomes 2.
    if (d.hasExpressions && (d.expFirst.isEmpty() || d.expFirst.contains(word, Qt::CaseInsensitive))) {
        for (const int e : d.expressions) {
            const QString& text = d.entries[std::size_t(e)].text;
            if (text.at(0) != first && !isWild(text.at(0))) continue;
            const QStringList parts = text.split(u'_');
            if (!matches(parts.first(), word)) continue;
            // Looks ahead on a copy, so a failed attempt consumes nothing. After a match it is the
            // caller that moves the real reader over the extra words.
            Reader copy = reader;
            bool all = true;
            for (qsizetype k = 1; k < parts.size() && all; ++k) {
                copy.topUp();
                QString next;
                while (next.isEmpty() && !copy.done()) next = copy.next(false);
                if (!Options.CaseSensitive) next = next.toUpper();
                // An empty word here means the text ended before the expression did.
                all = !next.isEmpty() && matches(parts[k], next);
            }
            if (all) {
                position = exact(text);
                nbWordExp_ = int(parts.size());
                // The further categories are those of the expression, not of its first word.
                noteOverlap();
                break;
            }
        }
    }
    return position;
}

// Books one entry: its weight goes to the category and to the grand total. If the model has rules,
// one hit is added for each category the rule words give this text, at the reader's current place;
// the case number is 1 because one text is coded at a time.
void TLXObject::addMatch(int position) {
    const Entry& e = from_.entries[std::size_t(position)];
    totals_[e.category] += e.weight;
    TotalCats += e.weight;
    if (!RuleList.empty())
        for (auto it = ruleWords_.constFind(e.text.toUpper()); it != ruleWords_.constEnd() && it.key() == e.text.toUpper(); ++it)
            hits_.push_back(RuleHit{it.value(), 1, reader_->paragraph, reader_->sentence, wordCounter_});
}

// Turns the options into the reader's tables and modes; changed options have no effect on reading
// until this runs again.
void TLXObject::setUpReader() {
    Reader& r = *reader_;
    r.wordStart.fill(false);
    for (int c = 32; c < 256; ++c) r.wordStart[std::size_t(c)] = QChar(c).isLetter();
    for (int c = 0; c < 26; ++c) r.wordStart[std::size_t('A' + c)] = r.wordStart[std::size_t('a' + c)] = true;
    if (Options.ProcessNumeric)
        for (char d = '0'; d <= '9'; ++d) r.wordStart[std::size_t(d)] = true;
    // The mask keeps the index within the 256 slots of the table.
    for (const QChar c : Options.ValidChars1) r.wordStart[c.unicode() & 0xFF] = true;
    r.embedded.fill(false);
    for (const QChar c : Options.ValidChars2) r.embedded[c.unicode() & 0xFF] = true;
    r.inBracketOnly = Options.InBracket;
    r.ignoreBracket = Options.IgnoreBracket;
    r.inBraces = Options.InBraces;
}

// Codes one text, replacing the results of the previous one. Pass reset after changing options or
// entries, since the reader tables, the sort order and the pattern indexes are otherwise used as
// they stand.
void TLXObject::CodeThisText(const QString& text, bool reset) {
    Reader& r = *reader_;
    if (reset) {
        setUpReader();
        prepare(from_, true);
        prepare(exclusion_, false);
    }
    totals_.clear();
    TotalWords = 0;
    TotalCats = 0.0;
    wordCounter_ = 0;
    hits_.clear();
    r.start(Options.CaseSensitive ? text : text.toUpper());
    // Moves the reader over the rest of a matched expression, two more words when nbWordExp_ is 3.
    // Paragraphs and sentences are counted on the way, but the words are not: an expression adds 1
    // to TotalWords.
    auto skipFurther = [&] {
        for (int k = 1; k < nbWordExp_; ++k) {
            QString w;
            while (w.isEmpty() && !r.done()) {
                r.topUp();
                w = r.next(true);
            }
        }
    };
    while (!r.done()) {
        r.topUp();
        QString word = r.next(true);
        if (word.isEmpty()) continue;
        if (stemmer_ && stemmer_->IsValid()) {
            // The stemmer is given lower case, and the stem is raised again to match the
            // upper-cased entries.
            word = stemmer_->Stem(word.toLower());
            if (!Options.CaseSensitive) word = word.toUpper();
            if (word.isEmpty()) continue;
        }
        // Counted before the exclusion test, so excluded words still take part in percentages and
        // word distances.
        ++TotalWords;
        ++wordCounter_;
        if (find(exclusion_, word, r) >= 0) {
            skipFurther();
            continue;
        }
        const int position = find(from_, word, r);
        if (position < 0) continue;
        const std::vector<int> further = overlap_;
        // Comes before addMatch, so the hits of an expression carry the paragraph and sentence of
        // its last word.
        skipFurther();
        addMatch(position);
        for (const int q : further) addMatch(q);
        overlap_.clear();
    }
    // Rules wait for the end of the text because a condition may ask for a hit that comes after
    // its target.
    if (!RuleList.empty() && !hits_.empty())
        EvaluateRules(RuleList, hits_, [&](const QString& name) -> QString {
            const QString key = Options.CaseSensitive ? name : name.toUpper();
            const auto at = std::find_if(from_.entries.begin(), from_.entries.end(),
                                         [&](const Entry& e) { return e.text.compare(key, Qt::CaseInsensitive) == 0; });
            if (at == from_.entries.end()) return QString();
            totals_[at->category] += at->weight;
            return at->category;
        });
    const QChar method = ClassifierOptions.Method.isEmpty() ? QChar() : ClassifierOptions.Method[0].toUpper();
    // Without one of these two classifiers only the totals are wanted, and B is left as it was.
    if (method != u'K' && method != u'N') return;
    B.assign(std::size_t(ClassifierOptions.AttributeList.size()), 0.0);
    double previousWeight = 0.0;
    for (qsizetype q = 0; q < ClassifierOptions.AttributeList.size(); ++q) {
        const QString& name = ClassifierOptions.AttributeList[q];
        const double c = totals_.value(name, 0.0);
        double x = c;
        if (c > 0) {
            // The logarithm damps high totals: 9 gives 1. Type 0 replaces it by 1 for presence,
            // type 2 relates it to the word count (1 in 200 words gives 0.5) and type 3 to the
            // total weight (1 in 20 gives 5). The tests for zero avoid a division by zero.
            x = std::log10(c + 1.0);
            switch (ClassifierOptions.DataType) {
            case 0: x = 1.0; break;
            case 2: x = TotalWords > 0 ? x / TotalWords * 100.0 : 0.0; break;
            case 3: x = TotalCats > 0 ? x / TotalCats * 100.0 : 0.0; break;
            default: break;
            }
            double weight = previousWeight;
            const int fw = ClassifierOptions.FeatureWeight;
            if (fw == 0)
                weight = 1.0;
            else if (fw >= 1 && fw <= 3)
                weight = featureWeight_.value(name, 0.0);
            previousWeight = weight;
            x *= weight;
        }
        B[std::size_t(q)] = x;
    }
}

// The first line with this code wins; an unknown code is returned itself, so there is always
// something to show.
QString TLXObject::GetLabel(const QString& code) const {
    for (const QString& line : ClassifierOptions.LabelList)
        if (ModelFiles::Field(line, 1) == code) return ModelFiles::Field(line, 2);
    return code;
}

// The total from the last text coded, 0 for a category not met; the name must match in case as
// well.
double TLXObject::CategoryTotal(const QString& category) const {
    return totals_.value(category, 0.0);
}

}  // namespace LXClass
