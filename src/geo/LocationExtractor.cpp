/*
 * Finds dates and place names in a unit of text and builds the link texts that tag them.
 * SearchUnit is the centre: AnyDate reads a date, Gazetteer::Find looks up names,
 * SelectOrExpandLocation decides which of several places of the same name is meant, and MarkWords
 * highlights what was found. The gazetteer is built once and only read afterwards, and its list
 * must keep places with the same short name together. The date reader keeps its results in shared
 * ExtractDates variables, so AnyDate has to read them right after each call, and the order in
 * which units are searched can matter. TagLinkText writes the format that ParseLink reads.
 */
#include "geo/LocationExtractor.h"

#include <algorithm>

#include "core/ExtractDates.h"
#include "core/FastStringList.h"
#include "geo/LocationLists.h"
#include "platform/runtime/NumberFormat.h"

namespace LocationFinder {

namespace {

constexpr QChar kNoBreakSpace(0x00A0);

// Where a gazetteer name's short name ends; -1 when the whole name is the short name.
qsizetype cutPoint(const QString& name) {
    // The search starts at the second character, so the short name never becomes empty through a
    // leading separator. "Paris, Texas" is cut at 5, which gives the short name "PARIS" and the
    // qualifier "Texas". A hyphen cuts only after a blank, so "Stratford-upon-Avon" stays whole.
    for (qsizetype i = 1; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (c == u',' || c == u'.' || c == u'/' || c == u':' || c == u';' || c == u'\\') return i;
        if (c == u' ' && i + 1 < name.size() && name.at(i + 1) == u'-') return i;
    }
    return -1;
}

// The apostrophe belongs to a word when Find splits the text, so "D'Arcy" is looked up as one
// word. The whole-word test below treats it as a boundary instead.
bool isWordChar(QChar c) {
    return c.isLetterOrNumber() || c == u'\'';
}

// Whether text holds word at pos as a whole word.
bool wholeWordAt(const QString& text, qsizetype pos, qsizetype length) {
    if (pos > 0 && text.at(pos - 1).isLetterOrNumber()) return false;
    const qsizetype end = pos + length;
    return end >= text.size() || !text.at(end).isLetterOrNumber();
}

bool containsWholeWord(const QString& text, const QString& word, Qt::CaseSensitivity cs) {
    if (word.isEmpty()) return false;
    // Advancing by one character rather than by the word's length also tries matches that overlap
    // a failed one.
    for (qsizetype at = text.indexOf(word, 0, cs); at >= 0; at = text.indexOf(word, at + 1, cs))
        if (wholeWordAt(text, at, word.size())) return true;
    return false;
}

// Associated terms split at ";" and blanks; a term in double quotes keeps its blanks.
QStringList splitTerms(const QString& terms) {
    QStringList out;
    QString current;
    bool quoted = false;
    auto flush = [&] {
        const QString t = current.trimmed();
        if (!t.isEmpty()) out << t;
        current.clear();
    };
    for (const QChar c : terms) {
        if (c == u'"') {
            // The quote itself is not added to the term. The terms "New York";Hudson river become
            // New York, Hudson and river; after an unclosed quote the whole rest is one term.
            quoted = !quoted;
        } else if (!quoted && (c == u';' || c == u' ')) {
            flush();
        } else {
            current += c;
        }
    }
    flush();
    return out;
}

// One gazetteer entry that a found name may stand for. Only whether the score is zero matters:
// once a stage has dropped the unscored entries, those left all have a score and no later stage
// can drop more by score.
struct Candidate {
    QString name;
    QString qualifier;
    int score = 0;
};

void dropUnscored(QList<Candidate>& candidates) {
    candidates.erase(std::remove_if(candidates.begin(), candidates.end(), [](const Candidate& c) { return c.score == 0; }),
                     candidates.end());
}

// Associated terms found in the text (in capitals) raise their candidate's score; when any was
// found the candidates without evidence go.
void termsStage(QList<Candidate>& candidates, const QString& upperText, const PlaceFacts& facts) {
    bool any = false;
    for (Candidate& c : candidates) {
        // An empty term would be found in every text and so speak for every candidate.
        for (const QString& term : splitTerms(facts.context(c.name).toUpper()))
            if (upperText.contains(term)) {
                ++c.score;
                any = true;
            }
    }
    if (any) dropUnscored(candidates);
}

}  // namespace

QString ShortName(const QString& name) {
    const qsizetype cut = cutPoint(name);
    return (cut < 0 ? name : name.left(cut)).trimmed().toUpper();
}

QString Qualifier(const QString& name) {
    const qsizetype cut = cutPoint(name);
    return cut < 0 ? QString() : name.mid(cut + 1).trimmed();
}

// Short names under three characters are left out. Of equal short names the first position is
// kept, because SelectOrExpandLocation walks forward from there to collect the others.
Gazetteer::Gazetteer(QStringList names) : names_(std::move(names)) {
    nameIndex_.reserve(names_.size());
    for (int i = 0; i < names_.size(); ++i) {
        const QString s = ShortName(names_.at(i));
        if (s.size() >= 3 && !nameIndex_.contains(s)) nameIndex_.insert(s, i);
    }
    for (auto it = nameIndex_.cbegin(); it != nameIndex_.cend(); ++it) {
        const qsizetype blank = it.key().indexOf(u' ');
        if (blank <= 0) continue;
        // Names of several words are also filed under their first word, together with the length
        // of the longest, which limits how far Find has to look ahead.
        Run& run = firstWordIndex_[it.key().left(blank)];
        run.names.insert(it.key());
        run.longest = std::max(run.longest, it.key().size());
    }
}

QList<FoundName> Gazetteer::Find(const QString& text, const QStringList& nonPlacePhrases) const {
    QString upper = text.toUpper();
    // Phrases are compared with the text in capitals, so they must be given in capitals to have an
    // effect. They are removed from upper only; the words are still cut from text, and no position
    // in one is used in the other.
    for (const QString& phrase : nonPlacePhrases) {
        if (phrase.isEmpty()) continue;
        const qsizetype at = upper.indexOf(phrase);
        if (at >= 0) upper.remove(at, phrase.size());
    }
    QSet<QString> tried;
    QHash<QString, int> found;
    auto consider = [&](qsizetype start, qsizetype end) {
        if (end <= start) return;
        const QString word = text.mid(start, end - start);
        // Place names are written with a capital (or in a script without case).
        if (word.at(0).toUpper() != word.at(0)) return;
        const QString w = word.toUpper();
        if (tried.contains(w)) return;
        tried.insert(w);
        if (!upper.contains(w)) return;  // inside a phrase that is not a place
        if (const auto it = nameIndex_.constFind(w); it != nameIndex_.cend()) {
            found.insert(w, it.value());
            return;
        }
        // A longer name is found wherever the text holds it; every such place begins with an
        // occurrence of its first word, so the texts starting there are looked up.
        if (const auto it = firstWordIndex_.constFind(w); it != firstWordIndex_.cend()) {
            const Run& run = it.value();
            for (qsizetype at = upper.indexOf(w); at >= 0; at = upper.indexOf(w, at + 1)) {
                const qsizetype last = std::min(run.longest, upper.size() - at);
                // The shortest longer name adds a blank and one character to the first word. For
                // "NEW" the lengths start at 5, and "NEW YORK" is met at 8, provided the text is
                // long enough.
                for (qsizetype length = w.size() + 2; length <= last; ++length) {
                    const QString candidate = upper.mid(at, length);
                    if (run.names.contains(candidate)) found.insert(candidate, nameIndex_.value(candidate));
                }
            }
        }
    };
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i)
        if (!isWordChar(text.at(i))) {
            consider(start, i);
            start = i + 1;
        }
    // The loop closes a word only at a separator, so a word at the very end of the text needs this
    // call.
    consider(start, text.size());

    QList<FoundName> out;
    for (auto it = found.cbegin(); it != found.cend(); ++it) {
        // A name that is part of another found name is dropped: with "NEW YORK" found, "YORK"
        // goes.
        bool inside = false;
        for (auto other = found.cbegin(); other != found.cend() && !inside; ++other)
            inside = other.key() != it.key() && other.key().contains(it.key());
        if (!inside) out.append({it.key(), it.value()});
    }
    // The hash has no defined order; sorting makes the result repeatable.
    std::sort(out.begin(), out.end(), [](const FoundName& a, const FoundName& b) { return a.name < b.name; });
    return out;
}

PlaceFacts FactsOfList(const QStringList& lines) {
    PlaceFacts facts;
    // Both functions capture the list by value, so the facts stay usable after the caller's list
    // is gone.
    facts.context = [lines](const QString& name) { return SearchGISFrm::GetContext(lines, name); };
    facts.isConflict = [lines](const QString& name) { return SearchGISFrm::IsConflict(lines, name); };
    return facts;
}

bool WordInString(const QString& qualifier, const QString& text, const QStringList& abbreviations,
                  const QString& candidatesText, const QString& foundName) {
    // The qualifier itself in the text settles the matter, and the abbreviations are not
    // consulted. Case counts, unlike in the terms stage.
    if (containsWholeWord(text, qualifier, Qt::CaseSensitive)) return true;
    bool found = false;
    // The tab ties the qualifier to the end of a field, so "New" does not pick a line for "New
    // York".
    const QString key = qualifier + u'\t';
    for (const QString& line : abbreviations) {
        if (!line.contains(key)) continue;
        const QString a = SearchGISFrm::FieldOf(line, 2);
        // An abbreviation that is part of the places' own names, or is the found name itself,
        // says nothing about which of them is meant.
        if (a.isEmpty() || candidatesText.contains(a) || a.toUpper() == foundName) {
            found = false;
            continue;
        }
        found = false;
        // A field may list several spellings separated by semicolons, and one of them as a whole
        // word is enough. An empty spelling never matches.
        for (const QString& alt : a.split(u';'))
            if (containsWholeWord(text, alt.trimmed(), Qt::CaseSensitive)) {
                found = true;
                break;
            }
    }
    return found;
}

// Narrows the entries behind each found name in stages: qualifier in the unit, associated terms in
// the unit, conflicts, then associated terms in the whole document. For "Paris in Texas" with the
// entries "Paris, France" and "Paris, Texas", the qualifier stage leaves only the second. If
// several remain after all stages, each is listed in the cell.
QString SelectOrExpandLocation(const QString& unitText, QList<FoundName>& found, const Gazetteer& gazetteer,
                               const PlaceFacts& facts, const QStringList& abbreviations,
                               const QString& documentText) {
    const QStringList& names = gazetteer.Names();
    QStringList places;
    const QString upperUnit = unitText.toUpper();
    QString upperDocument;
    QList<FoundName> kept;
    for (const FoundName& f : found) {
        QList<Candidate> candidates;
        // Walks from the first entry with this short name. Longer names that contain it, such as
        // "PARIS HILL", are passed over, and the first name without it ends the walk, so equal
        // names beyond that point would not be seen.
        for (int i = f.position; i >= 0 && i < names.size(); ++i) {
            const QString s = ShortName(names.at(i));
            if (s == f.name)
                candidates.append({names.at(i), Qualifier(names.at(i)), 0});
            else if (!s.contains(f.name))
                break;
        }
        bool withdrawn = false;
        // A name with a single entry is accepted as it is, without any evidence or conflict test.
        if (candidates.size() > 1) {
            QString candidatesText;
            for (const Candidate& c : candidates) candidatesText += c.name + u'\n';
            bool any = false;
            for (Candidate& c : candidates)
                if (!c.qualifier.isEmpty() &&
                    WordInString(c.qualifier, unitText, abbreviations, candidatesText, f.name)) {
                    ++c.score;
                    any = true;
                }
            if (any) dropUnscored(candidates);
            if (candidates.size() > 1) termsStage(candidates, upperUnit, facts);
            // Running backwards keeps the remaining indexes valid while entries are removed.
            for (qsizetype k = candidates.size() - 1; k >= 0; --k)
                if (facts.isConflict(candidates.at(k).name)) {
                    candidates.removeAt(k);
                    withdrawn = true;
                }
            if (candidates.size() > 1) {
                // The document is converted to capitals only when a name is still ambiguous, and
                // then kept for the names that follow.
                if (upperDocument.isNull()) upperDocument = documentText.toUpper();
                termsStage(candidates, upperDocument, facts);
            }
        }
        // The caller's list is narrowed to names from which no entry was withdrawn, and SearchUnit
        // marks only these in the text.
        if (!withdrawn) kept << f;
        for (const Candidate& c : candidates) places << c.name;
    }
    found = kept;
    // "X" tells SearchUnit that names were found but no place was left.
    if (places.isEmpty()) return QStringLiteral("X");
    QString cell;
    // Blanks become no-break spaces, which TagLinkText turns back, and each place ends with its
    // own line break.
    for (QString p : places) cell += p.replace(u' ', kNoBreakSpace) + QStringLiteral("\r\n");
    return cell;
}

namespace {

// "May" and "March" are months only when written so; any other spelling ("may", "MARCH") is a
// plain word and is hidden from the date reader, keeping every other character where it was.
QString hideAmbiguousMonthWords(const QString& text) {
    QString out = text;
    for (const QString& word : {QStringLiteral("May"), QStringLiteral("March")})
        for (qsizetype at = out.indexOf(word, 0, Qt::CaseInsensitive); at >= 0;
             at = out.indexOf(word, at + word.size(), Qt::CaseInsensitive))
            if (wholeWordAt(out, at, word.size()) && QStringView(out).mid(at, word.size()) != word)
                out.replace(at, word.size(), QString(word.size(), u'_'));
    return out;
}

}  // namespace

DateHit AnyDate(const QString& unitText, const DateOptions& options) {
    using namespace ExtractDates;
    const QString text = hideAmbiguousMonthWords(unitText);
    // Both tables are indexed by the order option and must stay in step with its values: 0 is
    // month first, 1 day first, 2 year first, where a date without a year is read month first
    // again.
    static const dFormat full[] = {MDY, DMY, YMD};
    static const partialDate partial[] = {pMD, pDM, pMD};
    const int o = static_cast<int>(options.order);
    DateHit hit;
    kv::rt::TDateTime value = 0;
    auto tokens = [] { return DateTokens.ToStringList(); };
    // The attempts run from the most to the least complete date, so a full date is never reported
    // as a mere day and month. The tokens are copied at once, before another call can replace
    // them.
    if (RobustStrToDate(text, value, full[o])) {
        hit = {QStringLiteral("Full date"), value, tokens()};
    } else if (RobustPartialDate(text, value, partial[o])) {
        hit = {QStringLiteral("Day & Month"), value, tokens()};
    } else if (LongMonthFound) {
        // The month is taken before the next reader call, so that the month-only case uses what
        // the earlier attempts found.
        const int month = LongMonthIndex;
        if (RobustPartialDate(text, value, pMY)) {
            hit = {QStringLiteral("Month & Year"), value, tokens()};
        } else if (LastYear > 0 && kv::rt::TryEncodeDate(LastYear, month, 1, value)) {
            // The year the extractor read last, in this unit or an earlier one.
            hit = {QStringLiteral("Month only"), value, tokens()};
        }
    }
    // A lone year counts only if nothing better was found and it lies in the given range, both
    // ends included. It is stored as 1 January, just as a month without a day is stored as its
    // first day.
    if (hit.kind.isEmpty() && options.singleYears && YearFound && YearValue >= options.fromYear &&
        YearValue <= options.toYear && kv::rt::TryEncodeDate(YearValue, 1, 1, value))
        hit = {QStringLiteral("Year only"), value, tokens()};
    return hit;
}

QString MarkWords(const QString& text, const QStringList& words) {
    // Matches are taken from the unmarked text, longer words first, so that a word is never found
    // again inside a mark (or inside a longer marked name).
    QStringList byLength = words;
    std::stable_sort(byLength.begin(), byLength.end(),
                     [](const QString& a, const QString& b) { return a.size() > b.size(); });
    QList<std::pair<qsizetype, qsizetype>> spans;
    for (const QString& word : byLength) {
        if (word.isEmpty()) continue;
        for (qsizetype at = text.indexOf(word, 0, Qt::CaseInsensitive); at >= 0;
             at = text.indexOf(word, at + 1, Qt::CaseInsensitive)) {
            if (!wholeWordAt(text, at, word.size())) continue;
            const qsizetype end = at + word.size();
            // Spans are half-open, so two that merely touch do not overlap. In "New York" the
            // longer word takes 0 to 8, and "York" at 4 is refused because 4 < 8 and 0 < 8.
            const bool overlaps = std::any_of(spans.cbegin(), spans.cend(), [&](const auto& s) {
                return at < s.first + s.second && s.first < end;
            });
            if (!overlaps) spans.append({at, word.size()});
        }
    }
    // Spans were collected by word length, but the output loop copies the text from left to right
    // and needs them by position.
    std::sort(spans.begin(), spans.end());
    QString out;
    qsizetype done = 0;
    for (const auto& [at, length] : spans) {
        out += text.mid(done, at - done) + QStringLiteral("<B>") + text.mid(at, length).toUpper() +
               QStringLiteral("</B>");
        done = at + length;
    }
    return out + text.mid(done);
}

// Returns true when the unit has a date or a usable place. The hit is cleared first, yet after
// false it can still hold the "X" of a failed place search, so it should be read only after true.
bool SearchUnit(const QString& unitText, const QString& documentText, const UnitSearch& search, UnitHit& hit) {
    hit = UnitHit();
    QStringList marks;
    if (search.dates) {
        const DateHit d = AnyDate(unitText, search.dateOptions);
        hit.type = d.kind;
        hit.date = d.date;
        if (!d.kind.isEmpty()) marks << d.tokens;
    }
    bool placesFound = false;
    if (search.gazetteer) {
        QList<FoundName> found = search.gazetteer->Find(unitText, search.nonPlacePhrases);
        placesFound = !found.isEmpty();
        if (placesFound) {
            hit.location = SelectOrExpandLocation(unitText, found, *search.gazetteer, search.facts,
                                                  search.abbreviations, documentText);
            // Names come in capitals here while the unit has its own spelling; this works because
            // MarkWords ignores case.
            for (const FoundName& f : found) marks << f.name;
        }
        if (hit.location == QLatin1String("X")) {
            // Without a place the unit survives only through its date, and the placeholder must
            // not reach the result.
            if (hit.type.isEmpty()) return false;
            hit.location.clear();
        }
    }
    if (hit.type.isEmpty() && !placesFound) return false;
    hit.text = MarkWords(unitText, marks);
    return true;
}

// A place takes precedence, and its date, if there is one, goes into the start field of the
// geographic link. Only a date without a place makes a time link, and with neither the text is
// empty.
QString TagLinkText(const QString& place, const QString& latitude, const QString& longitude, bool hasDate,
                    kv::rt::TDateTime date) {
    // These are U+001E and U+001F, the separators that ParseLink splits at. The fields must keep
    // its order, longitude before latitude although the parameters come the other way round. The
    // two separators in a row leave the end date empty, and the final one closes the target before
    // an empty description.
    const QChar field(30), part(31);
    const QString dateText = hasDate ? kv::rt::FloatToStr(date) : QString();
    QString name = place;
    name.replace(kNoBreakSpace, u' ');
    name = name.trimmed();
    if (!name.isEmpty())
        return QStringLiteral("2") + field + name + part + longitude + part + latitude + part + dateText + part +
               part + QStringLiteral("G0") + field;
    if (hasDate)
        return QStringLiteral("3") + field + QStringLiteral("Automatic time-tagging") + part + dateText + part + part +
               QStringLiteral("G0") + field;
    return {};
}

}  // namespace LocationFinder
