/*
 * Counts dictionary entries in a text and sums their values by category. Configure builds one
 * case-insensitive pattern with a capture group for each entry, and Categorise walks its matches
 * and credits the categories of the group that matched. A group's number is the entry's position
 * in entries_ plus one, so that list must not change once the pattern is built. Without a prior
 * Configure there are no entries and the result is empty.
 */
#include "platform/contentanalysis/CategorisationEngine.h"

#include <QMap>

#include <algorithm>
#include <cmath>
#include <stdexcept>


namespace hvCommon {

namespace {

// Takes a decimal comma as a point, so "2,5" gives 2.5. A missing, unreadable or non-finite value
// counts as 1; zero and negative values stand.
double entryValue(const QString& text) {
    bool ok = false;
    QString t = text.trimmed();
    t.replace(u',', u'.');
    const double v = t.toDouble(&ok);
    return ok && std::isfinite(v) ? v : 1.0;
}

int wordCount(const QString& entry) {
    return int(entry.count(u'_')) + 1;
}

}  // namespace

// Accepted signs are escaped so that a "]" or "-" among them stays literal inside the brackets.
QString CategorisationEngine::WordClass(const WordCharacters& chars) {
    QString cls = QStringLiteral("[\\p{L}\\p{N}");
    for (const QChar c : chars.accepted)
        if (!c.isLetterOrNumber()) cls += u'\\' + QString(c);
    return cls + u']';
}

namespace {

// The class of embedded characters that are not word characters already; empty when none.
QString embeddedClass(const WordCharacters& chars) {
    QString cls;
    for (const QChar c : chars.embedded)
        if (!c.isLetterOrNumber() && !chars.accepted.contains(c)) cls += u'\\' + QString(c);
    // A bare "[]" would not close and would take in the pattern after it, so EntryPattern tests
    // for the empty result.
    return cls.isEmpty() ? QString() : u'[' + cls + u']';
}

}  // namespace

// Underscores match any run of white space, so "RUN*_FAST" finds "running fast". The pattern has
// look-arounds but no capture groups of its own, which keeps Configure's group numbers right.
QString CategorisationEngine::EntryPattern(const QString& entry, const WordCharacters& chars) {
    const QString w = WordClass(chars);
    const QString e = embeddedClass(chars);
    QString body;
    const QStringList words = entry.toUpper().split(u'_', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < words.size(); ++i) {
        if (i > 0) body += QStringLiteral("\\s+");
        for (const QChar c : words[i]) {
            if (c == u'*')
                body += w + u'*';
            else if (c == u'?')
                body += w;
            else if (c == u'#')
                body += QStringLiteral("[0-9]");
            else
                body += QRegularExpression::escape(QString(c));
        }
    }
    QString before = QStringLiteral("(?<!") + w + u')';
    QString after = QStringLiteral("(?!") + w + u')';
    // With "-" embedded, CAT is not found in "cat-like" but is found in "cat - like", as the sign
    // binds only with a word character beyond it.
    if (!e.isEmpty()) {
        before += QStringLiteral("(?<!") + w + e + u')';
        after += QStringLiteral("(?!") + e + w + u')';
    }
    return before + body + after;
}

void CategorisationEngine::Clear() {
    entries_.clear();
    exclusions_.clear();
    all_ = QRegularExpression();
    configured_ = false;
}

void CategorisationEngine::Configure(const QStringList& dictionary, const QStringList& exclusions,
                                     const WordCharacters& chars,
                                     const QVector<std::pair<QString, QString>>& aliases) {
    Clear();
    // Positions in entries_, good only until the sort below moves the entries.
    QHash<QString, qsizetype> at;
    for (const QString& line : dictionary) {
        const QStringList f = line.split(u'\t');
        const QString category = f.value(0).trimmed();
        const QString entry = f.value(1).trimmed().toUpper();
        if (category.isEmpty() || entry.isEmpty() || entry.count(u'_') == entry.size()) continue;
        // A repeated entry gathers its categories in one place, because a match reports a single
        // group and a second alternative with the same text would not be reached.
        auto it = at.find(entry);
        if (it == at.end()) {
            it = at.insert(entry, entries_.size());
            entries_.append({entry, {}});
        }
        entries_[*it].categories.append({category, entryValue(f.value(2))});
    }
    // An alias takes the categories of the plain entry it stands for.
    for (const auto& [aliasText, target] : aliases) {
        const QString alias = aliasText.trimmed().toUpper();
        const auto source = at.constFind(target.trimmed().toUpper());
        // An alias never overrides a dictionary entry or an earlier alias, but it may point to an
        // earlier alias.
        if (alias.isEmpty() || source == at.cend() || at.contains(alias)) continue;
        const QString& t = entries_[*source].text;
        if (t.contains(u'*') || t.contains(u'?') || t.contains(u'#')) continue;
        const auto categories = entries_[*source].categories;
        at.insert(alias, entries_.size());
        entries_.append({alias, categories});
    }
    // An excluded phrase takes its words out of the text where it stands, as a longer entry
    // would, so that no entry matches inside it.
    if (!entries_.isEmpty())
        for (const QString& line : exclusions) {
            const QString entry = line.trimmed().toUpper();
            if (entry.count(u'_') > 0 && entry.count(u'_') < entry.size()) entries_.append({entry, {}, true});
        }
    // Alternation takes the first alternative that fits at a position, so NEW_YORK must stand
    // before NEW for "new york" to count as the phrase.
    std::stable_sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
        const int wa = wordCount(a.text), wb = wordCount(b.text);
        if (wa != wb) return wa > wb;
        return a.text.size() > b.text.size();
    });
    QStringList alternatives;
    alternatives.reserve(entries_.size());
    for (const Entry& e : entries_) alternatives << u'(' + EntryPattern(e.text, chars) + u')';
    const auto options = QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption;
    if (!entries_.isEmpty()) {
        all_ = QRegularExpression(alternatives.join(u'|'), options);
        if (!all_.isValid()) throw std::runtime_error("The dictionary cannot be read: " + all_.errorString().toStdString());
        all_.optimize();
    }
    for (const QString& line : exclusions) {
        const QString entry = line.trimmed();
        if (entry.isEmpty()) continue;
        // Anchored, so an exclusion must cover a whole match: NEW drops the match "new" but leaves
        // "new york".
        QRegularExpression re(QRegularExpression::anchoredPattern(EntryPattern(entry, chars)), options);
        if (re.isValid()) exclusions_.append(re);
    }
    configured_ = true;
}

QVector<CategoryFound> CategorisationEngine::Categorise(const QString& text) const {
    QVector<CategoryFound> out;
    if (entries_.isEmpty() || text.isEmpty()) return out;
    QMap<QString, CategoryFound> found;
    QRegularExpressionMatchIterator it = all_.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString stretch = m.captured(0);
        if (std::any_of(exclusions_.begin(), exclusions_.end(),
                        [&](const QRegularExpression& x) { return x.match(stretch).hasMatch(); }))
            continue;
        // Groups that took no part start at -1, so the first other one is the entry that matched.
        int group = 1;
        while (group <= entries_.size() && m.capturedStart(group) < 0) ++group;
        if (group > entries_.size() || entries_[group - 1].excluded) continue;
        const QString expression = stretch.toUpper();
        // An entry of value 2.5 found twice adds 5 to the value and 2 to the count.
        for (const auto& [category, value] : entries_[group - 1].categories) {
            CategoryFound& slot = found[category];
            slot.value += value;
            ++slot.count;
            if (!slot.expressions.contains(expression)) slot.expressions.append(expression);
        }
    }
    // QMap iterates by sorted key, so the result comes in category order.
    for (auto f = found.begin(); f != found.end(); ++f) {
        f->category = f.key();
        out.append(std::move(*f));
    }
    return out;
}

}  // namespace hvCommon
