/*
 * Compiles a dictionary of words and phrases into one regular expression with a capturing group
 * per entry, then counts categories by seeing which group took part in each match. Configure
 * builds the ordered entries, the joined expression and the exclusions; Categorise only reads
 * them. An entry's index in entries_ must stay one below its group number, so the list may not be
 * reordered once the expression is built.
 */
#include "textmining/CategorisationEngine.h"

#include <QMap>

#include <algorithm>
#include <cmath>
#include <stdexcept>


namespace NewLXClass {

namespace {

const QString kWordChar = QStringLiteral("[\\p{L}\\p{N}]");

// "0,5" gives 0.5, while an empty, unreadable or infinite value counts as 1. Zero and negative
// numbers are kept as they are.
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

// The pattern must hold no capturing group of its own, since Categorise finds the entry by group
// number. The look-arounds take no characters, so neighbouring words stay free for the next match.
QString CategorisationEngine::EntryPattern(const QString& entry) {
    QString body;
    const QStringList words = entry.toUpper().split(u'_', Qt::SkipEmptyParts);
    for (qsizetype w = 0; w < words.size(); ++w) {
        if (w > 0) body += QStringLiteral("\\s+");
        for (const QChar c : words[w]) {
            if (c == u'*')
                body += kWordChar + u'*';
            else if (c == u'?')
                body += kWordChar;
            else if (c == u'#')
                body += QStringLiteral("[0-9]");
            else
                body += QRegularExpression::escape(QString(c));
        }
    }
    return QStringLiteral("(?<![\\p{L}\\p{N}])") + body + QStringLiteral("(?![\\p{L}\\p{N}])");
}

void CategorisationEngine::Clear() {
    entries_.clear();
    exclusions_.clear();
    all_ = QRegularExpression();
    configured_ = false;
}

void CategorisationEngine::Configure(const QStringList& dictionary, const QStringList& exclusions) {
    Clear();
    QHash<QString, qsizetype> at;
    for (const QString& line : dictionary) {
        const QStringList f = line.split(u'\t');
        const QString category = f.value(0).trimmed();
        const QString entry = f.value(1).trimmed().toUpper();
        // An entry of underscores alone would leave just the two look-arounds, which match empty
        // stretches.
        if (category.isEmpty() || entry.isEmpty() || entry.count(u'_') == entry.size()) continue;
        // Lines with the same entry share one alternative: a second, identical one could never
        // win, and its category would be lost.
        auto it = at.find(entry);
        if (it == at.end()) {
            it = at.insert(entry, entries_.size());
            entries_.append({entry, {}});
        }
        entries_[*it].categories.append({category, entryValue(f.value(2))});
    }
    // The expression takes the first alternative that fits, so this order decides the winner:
    // SOCIAL_WORKER must stand before SOCIAL. The indices in "at" are void from here on.
    std::stable_sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
        const int wa = wordCount(a.text), wb = wordCount(b.text);
        if (wa != wb) return wa > wb;
        return a.text.size() > b.text.size();
    });
    QStringList alternatives;
    alternatives.reserve(entries_.size());
    for (const Entry& e : entries_) alternatives << u'(' + EntryPattern(e.text) + u')';
    const auto options = QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption;
    if (!entries_.isEmpty()) {
        all_ = QRegularExpression(alternatives.join(u'|'), options);
        if (!all_.isValid()) throw std::runtime_error("The dictionary cannot be read: " + all_.errorString().toStdString());
        all_.optimize();
    }
    for (const QString& line : exclusions) {
        const QString entry = line.trimmed();
        if (entry.isEmpty()) continue;
        QRegularExpression re(QRegularExpression::anchoredPattern(EntryPattern(entry)), options);
        if (re.isValid()) exclusions_.append(re);
    }
    configured_ = true;
}

QVector<CategoryFound> CategorisationEngine::Categorise(const QString& text) const {
    QVector<CategoryFound> out;
    if (entries_.isEmpty() || text.isEmpty()) return out;
    QMap<QString, std::pair<double, QStringList>> found;
    QRegularExpressionMatchIterator it = all_.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString stretch = m.captured(0);
        // The iterator has already passed an excluded stretch, so shorter entries inside it are
        // not tried either.
        if (std::any_of(exclusions_.begin(), exclusions_.end(),
                        [&](const QRegularExpression& x) { return x.match(stretch).hasMatch(); }))
            continue;
        int group = 1;
        while (group <= entries_.size() && m.capturedStart(group) < 0) ++group;
        if (group > entries_.size()) continue;
        const QString expression = stretch.toUpper();
        for (const auto& [category, value] : entries_[group - 1].categories) {
            auto& slot = found[category];
            slot.first += value;
            if (!slot.second.contains(expression)) slot.second.append(expression);
        }
    }
    for (auto f = found.cbegin(); f != found.cend(); ++f) {
        // With entries valued 0.5, three matches sum to 1.5 and report 2; a single match rounds to
        // 0 and is dropped.
        const int frequency = int(std::nearbyint(f->first));
        if (frequency != 0) out.append({f.key(), frequency, f->second});
    }
    return out;
}

}  // namespace NewLXClass
