/*
 * Finds words in a project's documents that the speller does not know, proposes corrections and
 * carries them out. CountProjectWords and BuildWordList make a frequency list, from which
 * TCorrectionTable::Screen fills the rows shown to the user. The user's choices are queued as text
 * lines in actions; nothing reaches the dictionary or the documents until TakeActions empties the
 * queue and returns the pairs for ReplaceWordsAllCases. Corrections are also remembered in
 * autocorrect, whose lines hold a word, a tab and its replacement, and ApplyPriorCorrections can
 * queue them again after a later screening.
 */
#include "textmining/UnknownWords.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSaveFile>
#include <QSet>

#include <algorithm>
#include <cmath>

#include "codebook/FastChangeCodes.h"
#include "core/FastStringList.h"
#include "document/DocumentEditing.h"
#include "document/FindReplace.h"
#include "platform/dbf/AdsTable.h"
#include "platform/richtext/RichText.h"
#include "platform/runtime/StringCompare.h"
#include "textmining/HvSpellcheck.h"
#include "textmining/WordSimilarity.h"

namespace UnknownWords {

bool PriorCorrectionsApplied = false;

void ResetUnknownWords() {
    PriorCorrectionsApplied = false;
}

namespace {

// Separates the fields of a line returned by FindUnknownValidWords, which Screen splits.
const QChar kSep(30);

// Turns a similarity from 0 to 1 into whole per cent: 0.834 becomes 83.
int roundScore(double similarity) {
    return int(std::nearbyint(similarity * 100));
}

QStringList lines(const QString& text) {
    QStringList out;
    for (QString line : text.split(u'\n')) {
        if (line.endsWith(u'\r')) line.chop(1);
        if (!line.isEmpty()) out << line;
    }
    return out;
}

bool lessNoCase(const QString& a, const QString& b) {
    return kv::rt::AnsiCompareText(a, b) < 0;
}

}  // namespace

void CountWords(const QString& text, QHash<QString, qint64>& counts) {
    qsizetype start = -1;
    const qsizetype n = text.size();
    // The loop runs one step past the end, so a word that touches the end of the text is closed as
    // well. Only letters belong to a word: "don't" counts as "don" and "t". Letter case is kept in
    // the keys.
    for (qsizetype i = 0; i <= n; ++i) {
        const bool letter = i < n && text[i].isLetter();
        if (letter && start < 0) start = i;
        if (!letter && start >= 0) {
            ++counts[text.mid(start, i - start)];
            start = -1;
        }
    }
}

void CountProjectWords(TAdsTable& table, const QStringList& variables, QHash<QString, qint64>& counts,
                       const std::function<void(double)>& progress) {
    if (!table.Active() || variables.isEmpty()) return;
    // An edit in progress is posted first, because the walk below moves to other records.
    if (table.State() != dsBrowse) table.Post();
    const MainUnit::CaseTableWalk walk(table);
    // Declared after walk and therefore destroyed before it, so the filter is put back before
    // walk's own destructor runs. Exceptions are swallowed because one leaving a destructor would
    // end the program.
    struct FilterBack {
        TAdsTable& table;
        bool filtered;
        ~FilterBack() {
            try {
                if (table.Active() && table.Filtered() != filtered) table.SetFiltered(filtered);
            } catch (...) {
            }
        }
    } filterBack{table, table.Filtered()};
    if (table.Filtered()) table.SetFiltered(false);
    // At least 1, so the percentage never divides by zero.
    const double total = qMax(1.0, double(table.AdsGetRecordCount(false)));
    int done = 0;
    QElapsedTimer sinceReport;
    sinceReport.start();
    richtext::RichText editor;
    for (table.First(); !table.Eof(); table.Next()) {
        // Progress is reported at most about twice a second, and not at all when the walk takes
        // less than that.
        if (progress && sinceReport.elapsed() > 500) {
            sinceReport.restart();
            progress(done * 100.0 / total);
        }
        ++done;
        for (const QString& variable : variables) {
            if (!table.FindField(variable)) continue;
            MainUnit::LoadDocument(table, variable, editor);
            CountWords(editor.Text() + u' ', counts);
        }
    }
}

void BuildWordList(const QHash<QString, qint64>& counts, const THvSpeller& speller, FastStringList& words) {
    std::vector<std::pair<QString, qint64>> w;
    w.reserve(size_t(counts.size()));
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) w.emplace_back(it.key(), it.value());
    std::sort(w.begin(), w.end(), [](const auto& a, const auto& b) {
        const int c = kv::rt::AnsiCompareStr(a.first, b.first);
        // Words the locale comparison treats as equal are ordered by their code units. The hash
        // gives its entries in no fixed order, so this makes the result repeatable.
        return c != 0 ? c < 0 : a.first < b.first;
    });
    // Merges neighbours that differ only in case. The count moves on to the later entry and the
    // earlier one is blanked, so a run of three variants ends up in its last entry.
    for (size_t q = 1; q < w.size(); ++q) {
        auto& prev = w[q - 1];
        auto& cur = w[q];
        if (prev.first.isEmpty() || cur.first.compare(prev.first, Qt::CaseInsensitive) != 0) continue;
        const bool prevKnown = speller.WordExists(prev.first);
        // A known spelling wins, the earlier one when both are known; when neither is known the
        // more frequent one does. With "xyz" 5 times followed by "Xyz" 2 times, both unknown, the
        // entry becomes "xyz" with 7.
        if (prevKnown || (!speller.WordExists(cur.first) && cur.second < prev.second)) cur.first = prev.first;
        cur.second += prev.second;
        prev = {QString(), 0};
    }
    words.Clear();
    for (const auto& [word, count] : w)
        if (!word.isEmpty()) words.AddTagged(word, count);
    words.CustomSort(CompareDFreq);
}

// Gives the index up to which words count as frequent: a tenth of the list, extended to at most a
// third while the counts are 10 or more. With 300 words the start is 30; if the word at index 45
// is the first below 10, the result is 44. This relies on the list running from frequent to rare.
int FrequentLimit(const FastStringList& words) {
    const int n = words.Count();
    int m = n / 10;
    for (int q = m; q <= n / 3 && q < n; ++q) {
        if (words.Tag(q) < 10) break;
        m = q;
    }
    return m;
}

QString InitialCap(const QString& word) {
    if (word.size() < 2) return word;
    return word.left(1).toUpper() + word.mid(1).toLower();
}

// Three forms are tried so that case alone does not make a word unknown: "LONDON" passes when the
// speller knows "London".
bool IsUnknownWord(const THvSpeller& speller, const QString& word) {
    return !speller.WordExists(word.toLower()) && !speller.WordExists(word) && !speller.WordExists(InitialCap(word));
}

// The wording of the action lines is also their storage format. The functions below parse the same
// prefixes, blanks and arrow, so a change here has to be made there too.
QString IgnoreAction(const QString& word) {
    return QStringLiteral("IGNORE: %1").arg(word);
}
QString AddWordAction(const QString& word) {
    return QStringLiteral("ADD WORD: %1").arg(word);
}
QString ReplaceAction(const QString& word, const QString& replacement) {
    return QStringLiteral("REPLACE: %1 -> %2").arg(word, replacement);
}
bool IsAddAction(const QString& action) {
    return action.startsWith(QLatin1String("ADD WORD:"));
}
bool IsReplaceAction(const QString& action) {
    return action.startsWith(QLatin1String("REPLACE: "));
}

QString PendingWordOf(const QString& action) {
    const qsizetype colon = action.indexOf(u':');
    const qsizetype arrow = action.indexOf(QLatin1String("->"));
    // Without an arrow the position is -1 and lies before the colon, so an "ADD WORD: " line gives
    // an empty text. "REPLACE: teh -> the" gives "teh".
    if (colon < 0 || arrow < colon) return {};
    return action.mid(colon + 1, arrow - colon - 1).trimmed();
}

bool SplitReplaceAction(const QString& action, QString& word, QString& replacement) {
    if (!IsReplaceAction(action)) return false;
    // 9 is the length of "REPLACE: ", and the 4 below that of " -> ". The line is cut at the first
    // arrow.
    const QString rest = action.mid(9);
    const qsizetype arrow = rest.indexOf(QLatin1String(" -> "));
    if (arrow < 0) return false;
    word = rest.left(arrow).trimmed();
    replacement = rest.mid(arrow + 4).trimmed();
    return true;
}

// The model "TEH" turns "the" into "THE", and "Teh" gives "The". A first character without case,
// such as a digit, equals its own upper case and so counts as a capital.
QString MatchCases(const QString& text, const QString& model) {
    if (text.isEmpty() || model.isEmpty()) return text;
    QString s = model.toUpper() == model ? text.toUpper() : text.toLower();
    const QChar first = model[0];
    const bool upperFirst = first.toUpper() == first;
    s.replace(0, 1, upperFirst ? s.left(1).toUpper() : s.left(1).toLower());
    return s;
}

QStringList LoadAutocorrect(const QString& fileName) {
    QStringList out;
    QFile in(fileName);
    if (!in.open(QIODevice::ReadOnly)) return out;
    QByteArray bytes = in.readAll();
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
    for (const QString& line : lines(QString::fromUtf8(bytes))) {
        // The list is built in sorted order, which SetCorrection relies on for its own search. Of
        // lines equal but for case, the first is kept.
        auto it = std::lower_bound(out.begin(), out.end(), line, lessNoCase);
        if (it != out.end() && kv::rt::AnsiCompareText(*it, line) == 0) continue;
        out.insert(it, line);
    }
    return out;
}

bool SaveAutocorrect(const QString& fileName, const QStringList& lines) {
    QSaveFile out(fileName);
    if (!out.open(QIODevice::WriteOnly)) return false;
    QByteArray bytes("\xEF\xBB\xBF");
    for (const QString& line : lines) bytes += line.toUtf8() + "\r\n";
    return out.write(bytes) == bytes.size() && out.commit();
}

void SetCorrection(QStringList& lines, const QString& word, const QString& replacement) {
    // The tab belongs to the prefix, so setting "cat" does not remove the line for "cats". Earlier
    // corrections of the word go first, which leaves it with at most one.
    const QString prefix = word + u'\t';
    lines.removeIf([&](const QString& l) { return l.startsWith(prefix); });
    const QString line = prefix + replacement;
    auto it = std::lower_bound(lines.begin(), lines.end(), line, lessNoCase);
    if (it != lines.end() && kv::rt::AnsiCompareText(*it, line) == 0) return;
    lines.insert(it, line);
}

int ReplaceWordsInDocument(richtext::RichText& editor, const QList<QPair<QString, QString>>& replacements) {
    richtext::FindOptions options;
    options.wholeWord = true;
    options.matchCase = false;
    int total = 0;
    // An upper-case copy of the text serves as a cheap test that spares the full search for words
    // that do not occur.
    QString upper = editor.Text().toUpper();
    for (const auto& pair : replacements) {
        // Plain names, not structured bindings: the lambda below captures them, which clang 14
        // (the fuzzing compiler) does not allow for bindings.
        const QString& word = pair.first;
        const QString& replacement = pair.second;
        if (word.isEmpty() || !upper.contains(word.toUpper())) continue;
        // A correction of letter case only gives every occurrence the replacement's own pattern
        // (done in one pass, so no stand-in word is ever written into the text).
        const bool caseOnly = word.compare(replacement, Qt::CaseInsensitive) == 0;
        const int n = MainUnit::ReplaceAllInDocument(
            editor, word,
            [&](const QString& found) { return MatchCases(replacement, caseOnly ? replacement : found); }, options);
        if (n > 0) {
            total += n;
            // Refreshed after each change, since a later pair may match text that an earlier one
            // put in: with a to b followed by b to c, an "a" ends as "c". The order of the pairs
            // therefore matters.
            upper = editor.Text().toUpper();
        }
    }
    return total;
}

TReplaceResult ReplaceWordsAllCases(TAdsTable& table, TDataSet* images, const QStringList& variables,
                                    const QList<QPair<QString, QString>>& replacements,
                                    const std::function<bool(double)>& progress) {
    TReplaceResult out;
    if (replacements.isEmpty() || variables.isEmpty()) return out;
    codebook::CodingsPassTarget target;
    target.table = &table;
    target.images = images;
    target.documents = variables;
    // Empty documents are passed over without being loaded into an editor.
    target.worthLoading = [](const QByteArray& stored) { return !stored.isEmpty(); };
    codebook::CodingsPassHooks hooks;
    hooks.progress = progress;
    const codebook::CodingsPassResult r = codebook::ChangeCodingsEverywhere(
        target, [&](richtext::RichText& editor) { return ReplaceWordsInDocument(editor, replacements); }, {}, hooks);
    out.stopped = r.stopped;
    // After a stop both counts stay at their defaults and only the stopped flag tells what
    // happened.
    if (!r.stopped) {
        out.replacements = r.matched;
        out.documentsChanged = r.documentsChanged;
    }
    return out;
}

// --- The correction table ----------------------------------------------------------------------

void TCorrectionTable::Clear() {
    // The queued actions are not touched, so they outlive a Clear.
    rows.clear();
    unknown.clear();
    autocorrect.clear();
}

// The comparison is exact, letter case included, and the first matching row counts.
int TCorrectionTable::SupListNo(const QString& word) const {
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].word == word) return int(i);
    return -1;
}

void TCorrectionTable::ChangeTag(const QString& word, bool tagged) {
    const int i = SupListNo(word);
    if (i >= 0) rows[size_t(i)].tagged = tagged;
}

qint64 TCorrectionTable::UnknownFreq(const QString& word) const {
    for (const auto& [w, f] : unknown)
        if (w == word) return f;
    return 0;
}

void TCorrectionTable::Screen(THvSpeller& speller, const FastStringList& words, const QStringList& pendingWords) {
    rows.clear();
    unknown.clear();
    // The speller is given the word list before it is asked below for unknown words similar to
    // valid ones.
    speller.IndexWordFreqList(words);
    const int m = FrequentLimit(words);
    QSet<QString> reported;
    for (const QString& line : lines(speller.FindUnknownValidWords(words, m))) {
        const QStringList f = line.split(kSep);
        if (f.size() < 4) continue;
        // The fields are the word, its proposed replacement, its count and its score; a line with
        // fewer than four is skipped above.
        rows.push_back({f[0], f[1], f[2].toLongLong(), f[3].toInt(), false});
        reported.insert(f[0].toLower());
    }
    QSet<QString> pending;
    for (const QString& w : pendingWords)
        if (!w.isEmpty()) pending.insert(w.toLower());
    for (int q = words.Count() - 1; q >= 0; --q) {
        const QString word = words.Strings(q);
        const qint64 count = words.Tag(q);
        // A word that already waits in a queued action is left out, so it is not offered a second
        // time.
        if (!IsUnknownWord(speller, word) || pending.contains(word.toLower())) continue;
        // Recorded before the tests below, so that UnknownFreq can also give the count of words
        // that get no row of their own here.
        unknown.append({word, count});
        if (reported.contains(word.toLower())) continue;
        const QStringList suggestions = lines(speller.Suggestions(word, 0.75));
        // A word without any suggestion still gets a row, with an empty replacement and score 0,
        // so the user can deal with it by hand.
        if (suggestions.isEmpty()) {
            rows.push_back({word, QString(), count, 0, false});
            continue;
        }
        const QString& s = suggestions.first();
        const int score = roundScore(WordSimilarity::DamerauLevenshteinMin(word, s, 0.75));
        // Suggestions were asked for from 0.75 up, but a row needs more: a score of 85 is enough
        // for a suggestion of 9 letters and not for one of 8.
        if (score > 86 || (score > 83 && s.size() > 8)) rows.push_back({word, s, count, score, false});
    }
    // Brings the misspellings of one word together; being stable, the sort keeps the order of
    // finding within each group.
    std::stable_sort(rows.begin(), rows.end(), [](const TUnknownRow& a, const TUnknownRow& b) {
        return a.replacement.toLower() < b.replacement.toLower();
    });
}

int TCorrectionTable::PriorCorrections(const FastStringList& words) const {
    QHash<QString, int> byWord;
    for (const QString& line : autocorrect) {
        const qsizetype tab = line.indexOf(u'\t');
        // A word with several remembered corrections counts once for each of them; lines without a
        // word before the tab are ignored.
        if (tab > 0) ++byWord[line.left(tab)];
    }
    int n = 0;
    for (int i = 1; i < words.Count(); ++i) n += byWord.value(words.Strings(i));
    return n;
}

void TCorrectionTable::ApplyPriorCorrections() {
    for (TUnknownRow& row : rows) {
        const QString prefix = row.word + u'\t';
        for (const QString& line : autocorrect) {
            if (!line.startsWith(prefix)) continue;
            // Only the text up to the next tab is the replacement. Tagging the row takes it off
            // the Best tab, as its correction is now queued.
            actions.append(ReplaceAction(row.word, line.mid(prefix.size()).section(u'\t', 0, 0)));
            row.tagged = true;
        }
    }
}

bool TCorrectionTable::PassesCases(const TUnknownRow& row) const {
    // Both texts are tested together, so "paris" with the proposal "Paris" counts as upper or
    // mixed case.
    const QString text = row.word + row.replacement;
    const bool hasUpper = std::any_of(text.begin(), text.end(), [](QChar c) { return c.isUpper(); });
    switch (casesToShow) {
    case TCases::Lower:
        return !hasUpper;
    case TCases::UpperMixed:
        return hasUpper;
    case TCases::Any:
        break;
    }
    return true;
}

bool TCorrectionTable::Good(const TUnknownRow& row) const {
    return row.score >= minScore && !row.tagged && PassesCases(row) && row.freq >= 1;
}

// Returns indexes into rows, which hold only until rows is rebuilt or sorted. A row that fails
// Good, for instance because it is tagged, falls to the Remaining tab, unless it is a single
// letter or is itself proposed as a replacement in some row.
std::vector<int> TCorrectionTable::Shown(TTab tab) const {
    std::vector<int> out;
    QSet<QString> proposals;
    if (tab == TTab::Remaining)
        for (const TUnknownRow& r : rows) proposals.insert(r.replacement);
    for (size_t i = 0; i < rows.size(); ++i) {
        const TUnknownRow& r = rows[i];
        const bool show = tab == TTab::Best ? Good(r)
                                            : !Good(r) && PassesCases(r) && r.word.size() > 1 &&
                                                  !proposals.contains(r.word);
        if (show) out.push_back(int(i));
    }
    return out;
}

void TCorrectionTable::Ignore(const QStringList& words, TTab tab) {
    for (const QString& w : words) {
        actions.append(IgnoreAction(w));
        if (tab == TTab::Best) ChangeTag(w, true);
    }
}

void TCorrectionTable::AddToDictionary(const QStringList& words) {
    // Only queued here; the word is passed on when TakeActions runs.
    for (const QString& w : words) actions.append(AddWordAction(w));
}

void TCorrectionTable::Replace(const QString& word, const QString& replacement) {
    actions.append(ReplaceAction(word, replacement));
    ChangeTag(word, true);
}

void TCorrectionTable::SetReplacement(const QString& word, const QString& replacement, qint64 freq) {
    // Both sides are lower-cased, so a difference in case does not lower the score. The limit of 0
    // replaces the 0.75 used in Screen, as the user may choose a distant word.
    const int score = roundScore(WordSimilarity::DamerauLevenshteinMin(word.toLower(), replacement.toLower(), 0));
    const int i = SupListNo(word);
    if (i >= 0) {
        TUnknownRow& r = rows[size_t(i)];
        r.replacement = replacement;
        r.score = score;
        r.tagged = true;
    } else {
        rows.push_back({word, replacement, freq, score, true});
    }
}

void TCorrectionTable::RemoveActions(QList<int> indexes) {
    std::sort(indexes.begin(), indexes.end());
    // Sorted and freed of duplicates, so no action is undone or removed twice: 4, 1, 4 becomes 1,
    // 4.
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    for (int i : indexes) {
        if (i < 0 || i >= actions.size()) continue;
        const QString& action = actions[i];
        QString word, replacement;
        if (SplitReplaceAction(action, word, replacement)) {
            replacement = replacement.left(100);
            const int r = SupListNo(word);
            if (r >= 0) {
                // The row takes back the replacement named in the action, which may differ from
                // the one it shows now, and is untagged so that it can be offered again.
                rows[size_t(r)].replacement = replacement;
                rows[size_t(r)].tagged = false;
            } else {
                // A word the last search did not see keeps no count: it shows as found once.
                const qint64 f = UnknownFreq(word);
                rows.push_back({word, replacement, f > 0 ? f : 1,
                                roundScore(WordSimilarity::DamerauLevenshteinMin(word, replacement, 0)), false});
            }
        } else {
            const qsizetype colon = action.indexOf(u':');
            // Skips the colon and the blank after it: "IGNORE: teh" gives "teh".
            ChangeTag(colon < 0 ? action : action.mid(colon + 2), false);
        }
    }
    // Removal runs from the highest index down, so the indexes still to come keep pointing at the
    // right actions. It waits until the loop above has read all of them.
    for (auto it = indexes.crbegin(); it != indexes.crend(); ++it)
        if (*it >= 0 && *it < actions.size()) actions.removeAt(*it);
}

QList<QPair<QString, QString>> TCorrectionTable::TakeActions(const std::function<void(const QString& word)>& addWord) {
    QList<QPair<QString, QString>> replacements;
    // Runs backwards so that removing an action does not shift those still to be visited. The
    // pairs therefore come out with the last queued action first.
    for (qsizetype i = actions.size() - 1; i >= 0; --i) {
        // A copy and not a reference, because the entry is removed from the list further down.
        const QString action = actions[i];
        try {
            QString word, replacement;
            // An "IGNORE: " line matches neither branch and is simply taken off the list.
            if (IsAddAction(action)) {
                const QString w = action.mid(action.indexOf(u':') + 1).trimmed();
                if (addWord && !w.isEmpty()) addWord(w);
            } else if (SplitReplaceAction(action, word, replacement)) {
                replacements.append({word, replacement});
                SetCorrection(autocorrect, word, replacement);
            }
            actions.removeAt(i);
        } catch (const std::exception&) {
            // The action stays in the list; the others are still performed.
        }
    }
    return replacements;
}

bool MatchCell(const QString& cell, const QString& text, bool matchCase, bool wholeWord) {
    const QString c = matchCase ? cell : cell.toLower();
    const QString t = matchCase ? text : text.toLower();
    // wholeWord asks for the whole cell to equal the text, not for a word within it.
    return wholeWord ? c == t : c.contains(t);
}

int FindInTable(int rowCount, int current, const std::function<QStringList(int row)>& cells, const QString& text,
                bool matchCase, bool wholeWord) {
    auto matches = [&](int row) {
        for (const QString& cell : cells(row))
            if (MatchCell(cell, text, matchCase, wholeWord)) return true;
        return false;
    };
    // Looks below the current row first and then wraps round to the top. With 5 rows and current 2
    // the order is 3, 4, 0, 1; the current row itself is not tested. With current -1 the first
    // loop covers the whole table.
    for (int r = current + 1; r < rowCount; ++r)
        if (matches(r)) return r;
    for (int r = 0; r < current && r < rowCount; ++r)
        if (matches(r)) return r;
    return -1;
}

}  // namespace UnknownWords
