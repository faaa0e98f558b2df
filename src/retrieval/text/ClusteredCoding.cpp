/*
 * Keeps the clustered items as a table of rows, lets clusters, codes and memos be edited there,
 * and writes the outcome into the documents as bookmarks. Load parses the handed-over lines,
 * ReadExistingCodings adds what the documents already hold, and ApplyChanges compares the codes
 * wanted for a row with its codings and inserts, deletes or renames bookmarks. The rows of a
 * cluster stand together and its codes sit on its first row; the editing methods move those codes
 * by hand and then call Renumber, which restores numbers and similarities.
 */
#include "retrieval/text/ClusteredCoding.h"

#include <QMap>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/KMiscNumbers.h"
#include "core/KMiscText.h"
#include "document/CodingCommands.h"
#include "document/CodingNames.h"
#include "document/KMiscCodedText.h"
#include "platform/richtext/FastBookmarks.h"
#include "platform/richtext/RichText.h"
#include "platform/runtime/StringCompare.h"

namespace ClusteredCodingFrm {

namespace {

// Placeholders of the markup while the raw text is still searched: they are no letters, so
// whole-word matching stops at them, and they are replaced only after the text was escaped.
constexpr QChar kBoldOpen = QChar(0xE000);
constexpr QChar kBoldClose = QChar(0xE001);
constexpr QChar kRedOpen = QChar(0xE002);
constexpr QChar kRedClose = QChar(0xE003);
// Parts the memo from the rest of a bookmark name. Readers split at the first one, so a memo may
// contain the character itself.
constexpr QChar kMemoSep = QChar(0x00A6);

QStringList keywordList(const QString& keywords) {
    QStringList list;
    KMisc::GetStrictDelimitedText(list, keywords, u'|');
    return list;
}

QString finishMarkup(const QString& marked) {
    // Escaping has to come before the tags go in, or the tags themselves would be escaped and
    // shown as text.
    QString html = marked.toHtmlEscaped();
    html.replace(kBoldOpen, QStringLiteral("<B>"));
    html.replace(kBoldClose, QStringLiteral("</B>"));
    html.replace(kRedOpen, QStringLiteral("<FONT COLOR=\"#ff0000\"><B>"));
    html.replace(kRedClose, QStringLiteral("</B></FONT>"));
    return html;
}

// Bolds every whole-word occurrence of each keyword; found gets the keywords that changed the text.
QString boldKeywords(const QString& text, const QStringList& keywords, QVector<bool>* found) {
    QString marked = text;
    for (const QString& k : keywords) {
        const QString next = KMisc::ReplaceTextEx(marked, k, kBoldOpen + k + kBoldClose, false, true);
        // One flag per keyword in list order, so HighlightSimilar can match hit[i] with list[i].
        if (found) found->append(next != marked);
        marked = next;
    }
    return marked;
}

bool lessText(const QString& a, const QString& b) {
    return kv::rt::WideCompareText(a, b) < 0;
}

// A sorted list without duplicates (no regard to case), as the program's sorted string lists keep.
QStringList sortedUnique(QStringList list) {
    // Being stable, the sort leaves entries that differ only in case in their given order, and the
    // first of them is the one kept.
    std::stable_sort(list.begin(), list.end(), lessText);
    QStringList out;
    for (const QString& s : list)
        if (out.isEmpty() || kv::rt::WideCompareText(out.back(), s) != 0) out << s;
    return out;
}

// Reduces a code to the part after its last backslash, "Work\Stress" to "Stress", which is the
// form used in bookmark names.
QString codeWithoutPath(const QString& code) {
    const qsizetype slash = code.lastIndexOf(u'\\');
    return slash < 0 ? code : code.mid(slash + 1);
}

bool isMarker(QChar c) {
    return c.unicode() == 2 || c.unicode() == 3;
}

// These characters take up a position in the document but are not part of the visible text that
// SelectItem compares.
bool isObject(QChar c) {
    return c.unicode() >= 1 && c.unicode() <= 3;
}

// A non-empty tag must open a FONT element, because the closing tag is added exactly when a tag
// was given.
QString codeLine(const QString& code, const QString& tag, bool memo) {
    return tag + QStringLiteral("<B>") + code.toHtmlEscaped() + QStringLiteral("</B>") +
           (memo ? QStringLiteral("<B> [!]</B>") : QString()) + (tag.isEmpty() ? QString() : QStringLiteral("</FONT>"));
}

}  // namespace

// --- Relations ------------------------------------------------------------------------------------

Relation Relate(int a, int c, int s, int e) {
    // The coding runs from a to c and the item from s to e, with both ends included.
    if (c < s || a > e) return Relation::None;
    // Small differences at the edges still count as the same place: up to 3 characters, or 4 when
    // the coding is longer. For item 100..150, coding 103..148 is off by 3 and 2, hence Same.
    const int t = c - a > 20 ? 5 : 4;
    if (std::abs(a - s) < t && std::abs(c - e) < t) return Relation::Same;
    // The words describe the item, not the coding: coding 90..160 around item 100..150 means the
    // item lies within it.
    if (a < s - 2 && e + 2 < c) return Relation::Within;
    // Coding 110..130 lies inside item 100..150. One end may coincide with the item's, as in
    // 110..150.
    if ((a > s + 2 && c <= e) || (a >= s && c < e - 2)) return Relation::Includes;
    // One end lies outside and the other inside by more than 2: 90..120 or 130..170 against item
    // 100..150.
    if ((a < s - 2 && s + 2 < c && c < e - 2) || (e + 2 < c && s + 2 < a && a < e - 2)) return Relation::Overlaps;
    return Relation::None;
}

QString RelationWord(Relation r) {
    switch (r) {
    case Relation::Within: return QStringLiteral("(within");
    case Relation::Includes: return QStringLiteral("(includes");
    case Relation::Overlaps: return QStringLiteral("(overlaps");
    default: return {};
    }
}

// --- Texts of the window ------------------------------------------------------------------------

QString ApplyQuestion(const Changes& c) {
    // Parts with a zero count are left out: 3 new codes and 2 memos give "Apply 3 new codes;
    // modify 2 memos?", and no change at all gives an empty string.
    QString q;
    if (c.newCodes > 0) q = QStringLiteral("Apply %1 new codes").arg(c.newCodes);
    if (c.removals > 0)
        q += q.isEmpty() ? QStringLiteral("Remove %1 codes").arg(c.removals) : QStringLiteral("; remove %1 codes").arg(c.removals);
    if (c.memos > 0)
        q += q.isEmpty() ? QStringLiteral("Modify %1 memos").arg(c.memos) : QStringLiteral("; modify %1 memos").arg(c.memos);
    return q.isEmpty() ? q : q + u'?';
}

QString LoseChangesQuestion(int total) {
    return QStringLiteral("Are you sure you want to lose %1 changes?").arg(total);
}

QString CountText(int coded, int clustered, int allItems) {
    // nearbyint follows the current rounding mode, by default half to even, so 1 of 8 (12.5) shows
    // as 12. An empty total gives 0.
    auto percent = [coded](int of) { return of > 0 ? int(std::nearbyint(coded * 100.0 / of)) : 0; };
    return QStringLiteral("  %1 items coded representing %2% of clustered and %3% of all items")
        .arg(coded)
        .arg(percent(clustered))
        .arg(percent(allItems));
}

QString ColorToHtml(qint32 color) {
    const quint32 v = quint32(color);
    // The lowest byte is red, so 255 becomes "#ff0000". The unsigned copy keeps the shifts free of
    // the sign bit.
    return QString::asprintf("#%.2x%.2x%.2x", v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
}

QString Root(const QString& keyword) {
    const qsizetype n = keyword.size();
    // Longer words keep a longer stem: TEACHER (7 letters) gives TEAC, EDUCATION (9) gives EDUCA,
    // and from 12 letters on 8 are kept.
    const int keep = n <= 7 ? 4 : n <= 9 ? 5 : n <= 11 ? 7 : 8;
    return keyword.left(keep);
}

QString Highlight(const QString& text, const QString& keywords) {
    return finishMarkup(boldKeywords(text, keywordList(keywords), nullptr));
}

// Bolds the exact keywords, then looks for a related word, one with the same root, for each
// keyword that is missing and shows it in red. found counts both kinds, so with TEACHER missing
// but TEACHING present the count still rises by one.
QString HighlightSimilar(const QString& text, const QString& keywords, const WordsOf& wordsOf, int& found) {
    const QStringList list = keywordList(keywords);
    QVector<bool> hit;
    QString marked = boldKeywords(text, list, &hit);
    found = int(std::count(hit.begin(), hit.end(), true));
    if (found == list.size() || !wordsOf) return finishMarkup(marked);
    QStringList words = wordsOf(text);
    // Sorting puts words with a common beginning side by side, which lets lower_bound jump to the
    // first of them. The roots are upper case, so wordsOf has to deliver upper-case words.
    std::sort(words.begin(), words.end());
    QStringList upperKeys;
    for (const QString& k : list) upperKeys << k.toUpper();
    for (int i = 0; i < list.size(); ++i) {
        // Keywords of one or two letters are too short to look for relatives.
        if (hit[i] || list[i].size() <= 2) continue;
        const QString root = Root(list[i].toUpper());
        auto it = std::lower_bound(words.begin(), words.end(), root);
        for (; it != words.end() && it->startsWith(root); ++it) {
            // A word that is a keyword in its own right cannot stand in for another one.
            if (upperKeys.contains(*it)) continue;
            const QString word = *it;
            marked = KMisc::ReplaceTextEx(marked, word, kRedOpen + word + kRedClose, false, true);
            ++found;
            // Each word stands in for one keyword at most. The erase invalidates the iterator, so
            // the loop must end right here.
            words.erase(it);
            break;
        }
    }
    return finishMarkup(marked);
}

QVector<Suggestion> RankSuggestions(const QVector<QPair<double, int>>& similar, const QStringList& units,
                                    const QString& keywords, const WordsOf& wordsOf) {
    QVector<QPair<double, Suggestion>> kept;
    for (const auto& [similarity, item] : similar) {
        // Item numbers count from 1, and those outside the unit list are passed over.
        if (item < 1 || item > units.size()) continue;
        const QString& line = units[item - 1];
        Suggestion s;
        s.text = KMisc::GetToken(line, 2);
        s.shown = HighlightSimilar(s.text, keywords, wordsOf, s.keywordCount);
        // Without any keyword, a unit has to earn its place by similarity alone. The score then
        // adds the two: similarity 0.4567 with 2 keywords gives 2.46.
        if (s.keywordCount <= 0 && similarity < kKeepFrom) continue;
        // The key is kept to two decimals, so that equal keys keep their order.
        s.score = std::nearbyint((similarity + s.keywordCount) * 100.0) / 100.0;
        s.locator = KMisc::GetToken(line, 1);
        s.item = item;
        kept.append({s.score, s});
    }
    // The best score comes first; the stable sort leaves equal scores in the order of the incoming
    // list.
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    QVector<Suggestion> out;
    for (const auto& k : kept) out << k.second;
    return out;
}

// --- The table ------------------------------------------------------------------------------------

void ClusterTable::Load(const QStringList& items, const QStringList& keywords, const WordsOf& wordsOf) {
    rows_.clear();
    rows_.reserve(items.size());
    for (const QString& line : items) {
        // The fields are locator, text, cluster number and item number, as HandOver writes them.
        // Lines with fewer fields or unreadable numbers are skipped.
        const QStringList f = line.split(u'\t');
        if (f.size() < 4) continue;
        bool okCluster = false, okItem = false;
        ClusterRow r;
        r.cluster = f[2].toInt(&okCluster);
        r.item = f[3].toInt(&okItem);
        if (!okCluster || !okItem || r.cluster < 1) continue;
        r.locator = QString(f[0]).replace(u'|', u'\t');
        r.text = f[1];
        // Uses the cluster number from the input, so it has to happen before Renumber changes the
        // numbers. A missing keyword line gives an empty string.
        r.keywords = keywords.value(r.cluster - 1);
        r.shown = HighlightSimilar(r.text, r.keywords, wordsOf, r.keywordCount);
        rows_.append(r);
    }
    Renumber();
}

int ClusterTable::first(int r) const {
    // An invalid row comes back unchanged, so callers check the range themselves.
    if (r < 0 || r >= rowCount()) return r;
    while (r > 0 && rows_[r - 1].cluster == rows_[r].cluster) --r;
    return r;
}

int ClusterTable::last(int r) const {
    if (r < 0 || r >= rowCount()) return r;
    while (r + 1 < rowCount() && rows_[r + 1].cluster == rows_[r].cluster) ++r;
    return r;
}

int ClusterTable::clusterCount() const {
    // Renumber counts clusters from 1 downwards through the table, so the last row's number is
    // also their total.
    return rows_.isEmpty() ? 0 : rows_.back().cluster;
}

QVector<int> ClusterTable::clusterItems(int r) const {
    QVector<int> items;
    if (r < 0 || r >= rowCount()) return items;
    for (int k = first(r); k <= last(r); ++k) items << rows_[k].item;
    return items;
}

// Gives each run of equal cluster numbers its place in the table as its new number and recomputes
// similarities. Neighbouring clusters must differ in number beforehand, or they would melt into
// one.
void ClusterTable::Renumber() {
    int number = 0;
    for (int r = 0; r < rowCount();) {
        const int end = last(r);
        ++number;
        QVector<int> items;
        for (int k = r; k <= end; ++k) items << rows_[k].item;
        for (int k = r; k <= end; ++k) {
            rows_[k].cluster = number;
            // Codes are wiped from rows that are not first in their cluster, so a method that
            // changes which row leads must put the codes there before calling this.
            if (k > r) rows_[k].clusterCodes.clear();
            // The score is the keyword count plus the mean similarity to the cluster's items;
            // without the callback the mean counts as 0.
            const double mean = meanSimilarity ? meanSimilarity(items, rows_[k].item) : 0.0;
            rows_[k].similarity = rows_[k].keywordCount + mean;
        }
        r = end + 1;
    }
}

// One above the highest number in use, so a split-off part cannot be taken for a neighbour's.
int ClusterTable::nextClusterNumber() const {
    int n = 0;
    for (const ClusterRow& r : rows_) n = std::max(n, r.cluster);
    return n + 1;
}

// Looks at lines other than Same, that is, codings which merely touch the item. The row must be
// valid; unlike CodeExists, it is not checked here.
bool ClusterTable::HasRelation(const QString& code, int r) const {
    for (const ItemLine& l : rows_[r].lines)
        if (l.kind != Relation::Same && l.code == code) return true;
    return false;
}

bool ClusterTable::CodeExists(const QString& code, int r) const {
    if (r < 0 || r >= rowCount()) return false;
    for (const ItemLine& l : rows_[r].lines)
        if (l.code == code) return true;
    return false;
}

// True as soon as one item of the cluster has no line for the code, whatever the relation of the
// others.
bool ClusterTable::ClusterLacks(const QString& code, int r) const {
    if (r < 0 || r >= rowCount()) return false;
    for (int k = first(r); k <= last(r); ++k)
        if (!CodeExists(code, k)) return true;
    return false;
}

bool ClusterTable::HasClusterCode(const QString& code, int r) const {
    if (r < 0 || r >= rowCount()) return false;
    return rows_[first(r)].clusterCodes.contains(code);
}

bool ClusterTable::AddItemCode(int r, const QString& code) {
    if (r < 0 || r >= rowCount() || code.isEmpty()) return false;
    // A line that merely overlaps or surrounds the item does not stand in the way; the code may
    // still be given to the item itself.
    for (const ItemLine& l : rows_[r].lines)
        if (l.kind == Relation::Same && l.code == code) return false;
    rows_[r].lines.append({Relation::Same, code});
    return true;
}

bool ClusterTable::RemoveItemCode(int r, const QString& code) {
    if (r < 0 || r >= rowCount()) return false;
    auto& lines = rows_[r].lines;
    const qsizetype before = lines.size();
    // Lines with another relation stay, because they belong to codings that do not cover just this
    // item.
    lines.removeIf([&](const ItemLine& l) { return l.kind == Relation::Same && l.code == code; });
    return lines.size() != before;
}

bool ClusterTable::AddClusterCode(int r, const QString& code) {
    if (r < 0 || r >= rowCount() || code.isEmpty()) return false;
    ClusterRow& head = rows_[first(r)];
    // Each gift lends the cluster's keywords again, also to a code the cluster already has.
    codeKeywords[code] += u'|' + head.keywords;
    if (head.clusterCodes.contains(code)) return false;
    head.clusterCodes << code;
    return true;
}

bool ClusterTable::DeleteClusterCode(int r, const QString& code) {
    if (r < 0 || r >= rowCount()) return false;
    ClusterRow& head = rows_[first(r)];
    if (!head.clusterCodes.removeOne(code)) return false;
    auto found = codeKeywords.find(code);
    if (found != codeKeywords.end() && !head.keywords.isEmpty()) {
        QString& list = *found;
        // Takes back one loan of the keywords, together with the bar in front: "|A|B|C|D" without
        // "A|B" leaves "|C|D". The second search serves a list where no bar precedes them.
        qsizetype at = list.indexOf(u'|' + head.keywords);
        if (at >= 0)
            list.remove(at, head.keywords.size() + 1);
        else if ((at = list.indexOf(head.keywords)) >= 0)
            list.remove(at, head.keywords.size());
    }
    return true;
}

QStringList ClusterTable::ItemCodes(int r) const {
    QStringList codes;
    for (const ItemLine& l : rows_[r].lines)
        if (l.kind == Relation::Same) codes << l.code;
    return codes;
}

// Joins the cluster's codes with the item's own, without paths, sorted and without duplicates.
// CountChanges and ApplyChanges both start from this list, so the announced changes and the
// applied ones follow the same rule.
QStringList ClusterTable::WantedCodes(int r) const {
    QStringList all = rows_[first(r)].clusterCodes + ItemCodes(r);
    for (QString& c : all) c = codeWithoutPath(c);
    all.removeAll(QString());
    return sortedUnique(all);
}

QString ClusterTable::MemoOf(int r, const QString& code) const {
    for (const MemoEntry& m : rows_[r].memos)
        if (m.code == code) return m.memo;
    return {};
}

bool ClusterTable::AnyComment(int r, const QString& code) const {
    for (const MemoEntry& m : rows_[r].memos)
        if (m.code == code && !KMisc::TrimControls(m.memo).isEmpty()) return true;
    return false;
}

bool ClusterTable::SetMemo(int r, const QString& code, const QString& memo) {
    if (r < 0 || r >= rowCount()) return false;
    for (MemoEntry& m : rows_[r].memos) {
        if (m.code != code) continue;
        // Writing the same text again is no change. Emptying an existing memo is one, and the
        // empty text is kept so that ApplyChanges can write it.
        if (m.memo == memo) return false;
        m.changed = true;
        m.memo = memo;
        return true;
    }
    if (memo.isEmpty()) return false;
    rows_[r].memos.append({code, true, memo});
    return true;
}

// Gives a joined cluster the keywords and codes of both parts: "A|C" and "B|C" become "A|B|C" on
// each row. The rows must already share one number, and head must be the first of them, since
// last(head) sets the range.
void ClusterTable::joinInto(int head, const QString& otherKeywords, const QStringList& otherCodes) {
    const QString keywords = sortedUnique(keywordList(otherKeywords) + keywordList(rows_[head].keywords)).join(u'|');
    for (int k = head; k <= last(head); ++k) {
        rows_[k].keywords = keywords;
        rows_[k].shown = Highlight(rows_[k].text, keywords);
    }
    QStringList codes = otherCodes + rows_[head].clusterCodes;
    codes.removeAll(QString());
    rows_[head].clusterCodes = sortedUnique(codes);
}

bool ClusterTable::MoveItem(int source, int target) {
    if (source < 0 || source >= rowCount() || target < 0 || target >= rowCount()) return false;
    if (rows_[source].cluster == rows_[target].cluster) return false;
    ClusterRow moved = rows_[source];
    // The cluster's codes stay with the rows that remain.
    if (first(source) == source && last(source) > source) rows_[source + 1].clusterCodes = moved.clusterCodes;
    moved.clusterCodes.clear();
    moved.cluster = rows_[target].cluster;
    moved.keywords = rows_[target].keywords;
    moved.shown = Highlight(moved.text, moved.keywords);
    const bool fromAbove = source < target;
    rows_.removeAt(source);
    // Removing a row above the target moves the target up by one.
    if (fromAbove) --target;
    // The item enters on the side it comes from: at the top of the cluster when it moves down, at
    // the bottom when it moves up. With clusters in rows 0-1 and 2-3, moving row 0 to row 3
    // removes it, shifts the target to 2 and inserts at 1.
    const int at = fromAbove ? first(target) : last(target) + 1;
    rows_.insert(at, moved);
    // Put first, the moved row takes over the cell that holds the target cluster's codes.
    if (fromAbove) std::swap(rows_[at].clusterCodes, rows_[at + 1].clusterCodes);
    Renumber();
    return true;
}

// Returns the first row of the joined cluster, or -1 when a row is invalid or both belong to one
// cluster.
int ClusterTable::MoveCluster(int source, int target) {
    if (source < 0 || source >= rowCount() || target < 0 || target >= rowCount()) return -1;
    if (rows_[source].cluster == rows_[target].cluster) return -1;
    const int sFirst = first(source), sLast = last(source);
    // Copied now because the source rows are about to leave the table; joinInto merges them in at
    // the end.
    const QString keywords = rows_[sFirst].keywords;
    const QStringList codes = rows_[sFirst].clusterCodes;
    QVector<ClusterRow> block = rows_.mid(sFirst, sLast - sFirst + 1);
    const int cluster = rows_[target].cluster;
    for (ClusterRow& r : block) {
        r.cluster = cluster;
        r.clusterCodes.clear();
    }
    const bool fromBelow = sFirst > target;
    rows_.remove(sFirst, block.size());
    // The rows below close the gap: with a block from rows 0-1 and target 4, the target is now row
    // 2.
    if (!fromBelow) target -= int(block.size());
    const int at = fromBelow ? last(target) + 1 : first(target);
    for (int k = 0; k < block.size(); ++k) rows_.insert(at + k, block[k]);
    const int head = first(at);
    // The target's codes were on its first row; above it the block now leads the cluster.
    if (!fromBelow) {
        rows_[head].clusterCodes = rows_[at + block.size()].clusterCodes;
        rows_[at + block.size()].clusterCodes.clear();
    }
    joinInto(head, keywords, codes);
    Renumber();
    return head;
}

int ClusterTable::TakeOut(int r) {
    if (r < 0 || r >= rowCount()) return 0;
    const int item = rows_[r].item;
    // When the first of several rows leaves, the next one inherits the cluster's codes. A lone row
    // takes them along, and the cluster ends with it.
    if (first(r) == r && last(r) > r) rows_[r + 1].clusterCodes = rows_[r].clusterCodes;
    rows_.removeAt(r);
    Renumber();
    return item;
}

// Removes the whole cluster and returns its item numbers from the bottom row to the top.
QVector<int> ClusterTable::TakeOutCluster(int r) {
    QVector<int> items;
    if (r < 0 || r >= rowCount()) return items;
    const int f = first(r), l = last(r);
    for (int k = l; k >= f; --k) items << rows_[k].item;
    rows_.remove(f, l - f + 1);
    Renumber();
    return items;
}

int ClusterTable::InsertSuggestions(int target, const QVector<Suggestion>& chosen) {
    if (target < 0 || target >= rowCount()) return -1;
    const int at = last(target) + 1;
    const ClusterRow& t = rows_[target];
    // The new rows are built in a list of their own because t refers into rows_, and inserting
    // there may move the storage it points to.
    QVector<ClusterRow> added;
    for (const Suggestion& s : chosen) {
        ClusterRow r;
        r.cluster = t.cluster;
        r.item = s.item;
        r.locator = QString(s.locator).replace(u'|', u'\t');
        r.text = s.text;
        r.keywords = t.keywords;
        r.keywordCount = s.keywordCount;
        r.shown = s.shown;
        added << r;
    }
    for (int k = 0; k < added.size(); ++k) rows_.insert(at + k, added[k]);
    Renumber();
    return at;
}

bool ClusterTable::CanSplitAbove(int r) const {
    // There must be a row above in the same cluster; the first row of a cluster has nothing to be
    // split from.
    return r > 0 && r < rowCount() && rows_[r - 1].cluster == rows_[r].cluster;
}

bool ClusterTable::CanSplitBelow(int r) const {
    return r >= 0 && r + 1 < rowCount() && rows_[r + 1].cluster == rows_[r].cluster;
}

bool ClusterTable::SplitAbove(int r) {
    if (!CanSplitAbove(r)) return false;
    const int end = last(r), number = nextClusterNumber();
    // The upper part keeps the cluster's codes, which sit on its first row. The lower part starts
    // without codes but keeps its rows' keywords.
    for (int k = r; k <= end; ++k) rows_[k].cluster = number;
    Renumber();
    return true;
}

bool ClusterTable::SplitBelow(int r) {
    if (!CanSplitBelow(r)) return false;
    // A cut below one row is the cut above the next, so both share one path.
    return SplitAbove(r + 1);
}

int ClusterTable::MergeWithPrevious(int r) {
    if (!CanMergePrevious(r)) return -1;
    const int f = first(r);
    if (f == 0) return -1;
    // The first row of the cluster above, which is to hold the joined codes.
    const int head = first(f - 1);
    const QString keywords = rows_[f].keywords;
    const QStringList codes = rows_[f].clusterCodes;
    for (int k = f; k <= last(r); ++k) rows_[k].cluster = rows_[head].cluster;
    joinInto(head, keywords, codes);
    Renumber();
    return head;
}

int ClusterTable::MergeWithNext(int r) {
    if (!CanMergeNext(r)) return -1;
    // last(r) + 1 is the first row of the following cluster.
    return MergeWithPrevious(last(r) + 1);
}

// A code on a cluster counts for each of its rows, so a coded cluster of 5 items adds 5. Codings
// that only touch an item do not count.
int ClusterTable::CodedCount() const {
    int n = 0;
    for (int r = 0; r < rowCount(); ++r)
        if (!ItemCodes(r).isEmpty() || !rows_[first(r)].clusterCodes.isEmpty()) ++n;
    return n;
}

namespace {
bool hasCodingOf(const QStringList& names, const QString& code) {
    // The colon makes the match end with the code: "Work" does not match a coding of "Workplace".
    const QString prefix = code + u':';
    for (const QString& n : names)
        if (n.startsWith(prefix)) return true;
    return false;
}
}  // namespace

// Foretells what ApplyChanges will do without opening a document. With A and B wanted and two
// codings of A and one of C present, B is one new code and C one removal, and both codings of A
// stay.
Changes ClusterTable::CountChanges() const {
    Changes c;
    for (int r = 0; r < rowCount(); ++r) {
        const ClusterRow& row = rows_[r];
        const QStringList wanted = WantedCodes(r);
        for (const QString& code : wanted)
            if (!hasCodingOf(row.codings, code)) ++c.newCodes;
        // As Apply does: a coding stays while its code is wanted, however many there are.
        for (const QString& name : row.codings)
            if (!wanted.contains(MainUnit::CodeOfName(name))) ++c.removals;
        for (const MemoEntry& m : row.memos)
            if (m.changed) ++c.memos;
    }
    return c;
}

QString ClusterTable::ClusterCell(int r, const std::function<QString(const QString&)>& colorTag) const {
    // The codes are read from the cluster's first row, so any row of the cluster gives the same
    // cell.
    const ClusterRow& head = rows_[first(r)];
    if (head.clusterCodes.isEmpty()) return {};
    QStringList lines;
    for (const QString& code : head.clusterCodes) lines << codeLine(code, colorTag ? colorTag(code) : QString(), false);
    return QStringLiteral("<p align=\"center\">") + lines.join(QStringLiteral("<br>")) + QStringLiteral("</p>");
}

// Codes of the item itself stand bare, with "[!]" if they have a memo that is not blank. Others
// are put in brackets after their relation, such as "(within" before the code.
QString ClusterTable::ItemCell(int r, const std::function<QString(const QString&)>& colorTag) const {
    QStringList lines;
    for (const ItemLine& l : rows_[r].lines) {
        const QString tag = colorTag ? colorTag(l.code) : QString();
        if (l.kind == Relation::Same)
            lines << codeLine(l.code, tag, AnyComment(r, l.code));
        else
            lines << RelationWord(l.kind) + tag + QStringLiteral("<B> ") + l.code.toHtmlEscaped() +
                         (tag.isEmpty() ? QStringLiteral("</B>)") : QStringLiteral("</B></FONT>)"));
    }
    return lines.join(QStringLiteral("<br>"));
}

// --- Find and the code tree's marks ---------------------------------------------------------------

int FindRow(const ClusterTable& table, int from, const QString& text) {
    const QString wanted = text.toUpper();
    if (wanted.isEmpty()) return -1;
    for (int r = std::max(0, from); r < table.rowCount(); ++r)
        if (table.row(r).text.toUpper().contains(wanted)) return r;
    return -1;
}

QStringList DuplicateKeywords(const QHash<QString, QString>& codeKeywords) {
    QHash<QString, int> counts;
    for (const QString& list : codeKeywords)
        for (const QString& k : keywordList(list)) ++counts[k];
    QStringList out;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > 1) out << it.key();
    // The hash has no fixed order, so sorting makes the result repeatable.
    out.sort();
    return out;
}

bool FindStart(const QString& word, const QString& upperText, const QStringList& stopWords) {
    // Words of up to three letters say too little to mark a code.
    if (word.size() <= 3) return false;
    for (const QString& stop : stopWords)
        if (kv::rt::WideCompareText(stop, word) == 0) return false;
    const QString root = Root(word.toUpper());
    // Goes on past hits in the middle of a word until the root stands at a word's start: TEAC
    // matches in "TEACHING" but not where a letter comes before it. The text must already be in
    // upper case.
    for (qsizetype at = upperText.indexOf(root); at >= 0; at = upperText.indexOf(root, at + 1))
        if (at == 0 || !upperText.at(at - 1).isLetter()) return true;
    return false;
}

// Tells whether a code suits a text. Keywords lent out more than once are passed over because they
// do not tell codes apart, but the words of the code's own name are tried in any case.
bool KeywordStandsOut(const QString& code, const QString& keywords, const QString& upperText,
                      const QStringList& duplicates, const QStringList& stopWords) {
    for (const QString& k : keywordList(keywords))
        if (!duplicates.contains(k) && FindStart(k, upperText, stopWords)) return true;
    for (const QString& w : code.toUpper().split(u' ', Qt::SkipEmptyParts))
        if (FindStart(w, upperText, stopWords)) return true;
    return false;
}

// --- The documents ------------------------------------------------------------------------------

DocumentHost::~DocumentHost() = default;

// Takes in the markers next to a coding. SelectItem widens its selection in the same way, so that
// Relate compares like with like.
void ExtendLocation(const richtext::RichText& doc, int& start, int& end) {
    while (start > 0 && isMarker(doc.CharAt(start - 1))) --start;
    while (isMarker(doc.CharAt(end + 1))) ++end;
}

QVector<LocatedCoding> LocateCodings(const richtext::RichText& doc, const std::function<bool(const QString&)>& mayView) {
    QStringList names;
    // A bookmark counts as a coding if its name holds a colon. Without a filter, no coding is held
    // back.
    for (const QString& n : doc.BookmarkList())
        if (n.contains(u':') && (!mayView || mayView(n))) names << n;
    QVector<KMisc::PosSet> located;
    KMisc::LocateBookmarks(doc, names, located);
    QVector<LocatedCoding> out;
    for (const KMisc::PosSet& p : located) {
        LocatedCoding c{p.code, p.name, p.start, p.end};
        ExtendLocation(doc, c.start, c.end);
        out << c;
    }
    return out;
}

// Selects an item in its document from the locator and, for sentences, from its text as well.
// Returns false and leaves the selection alone if the paragraph or the sentence is not there.
bool SelectItem(richtext::RichText& doc, const QString& locator, const QString& itemText, int mode) {
    const QStringList f = QString(locator).replace(u'|', u'\t').split(u'\t');
    const int p = f.value(2).toInt();
    const QVector<int> starts = doc.PositionOfAllParagraphs();
    if (p < 1 || p > starts.size()) return false;
    const int pStart = starts[p - 1];
    const int pEnd = p < starts.size() ? starts[p] - 1 : doc.CharCount() - 1;  // the paragraph end
    int start = pStart, end = pEnd;  // [start, end)
    if (mode == SentenceLocators) {
        const QString flat = doc.TextRange(pStart, pEnd - pStart);
        // The paragraph's visible characters and where each stands.
        QString plain;
        // Grows in step with plain, so at[i] is the document position of visible character i. This
        // leads from a match in the plain text back to the document.
        QVector<int> at;
        for (int i = 0; i < flat.size(); ++i) {
            if (isObject(flat[i])) continue;
            plain += flat[i].unicode() < 32 ? QChar(u' ') : flat[i];
            at << pStart + i;
        }
        const QString wanted = KMisc::NoHighlight(itemText).trimmed().toUpper();
        // The fifth field of a sentence locator is its length, taken as at least 1; at most its
        // first 10 characters serve for the quick comparison below.
        const int length = std::max(1, f.value(4).toInt());
        const int n = std::min<int>(length, 10);
        const QString head = wanted.left(n);
        // Moves to the first visible character at or after the stored offset: offset 12 in a
        // paragraph starting at 100 means position 112 or later. From there up to 51 starting
        // points are tried.
        qsizetype from = 0;
        while (from < at.size() && at[from] < pStart + f.value(3).toInt()) ++from;
        qsizetype found = -1;
        for (int slide = 0; slide <= 50 && from + slide < plain.size(); ++slide)
            if (plain.mid(from + slide, n).toUpper() == head) {
                found = from + slide;
                break;
            }
        // The stored offset drifts when earlier sentences of the paragraph were coded since.
        if (found < 0 && !wanted.isEmpty()) found = plain.toUpper().indexOf(wanted);
        if (found < 0) return false;
        // Keeps the end inside the paragraph if the stored length reaches beyond it.
        const qsizetype stop = std::min<qsizetype>(found + length, plain.size());
        start = at[found];
        // One past the last visible character, so markers standing inside the sentence are
        // selected along with it.
        end = at[stop - 1] + 1;
    }
    while (start > 0 && isMarker(doc.CharAt(start - 1))) --start;
    while (end < pEnd && isMarker(doc.CharAt(end))) ++end;
    doc.SetSelection(start, end - start);
    return true;
}

// Replaces the row's lines, codings and memos with what the document holds, so edits to them not
// yet applied are lost; codes of the cluster stay. codings receives the names that match the item
// itself, the ones ApplyChanges may delete or rename.
void FillItemCodings(ClusterRow& row, const QVector<LocatedCoding>& codings, int s, int e) {
    row.lines.clear();
    row.codings.clear();
    row.memos.clear();
    for (const LocatedCoding& c : codings) {
        const Relation r = Relate(c.start, c.end, s, e);
        if (r == Relation::None) continue;
        row.lines.append({r, c.code});
        if (r != Relation::Same) continue;
        row.codings << c.name;
        const qsizetype bar = c.name.indexOf(kMemoSep);
        // Entered as unchanged, so a memo read from a document is not written back until SetMemo
        // alters it.
        if (bar >= 0) row.memos.append({c.code, false, c.name.mid(bar + 1)});
    }
}

void ReadExistingCodings(ClusterTable& table, DocumentHost& host, int mode, QVector<int> rows) {
    if (rows.isEmpty())
        for (int r = 0; r < table.rowCount(); ++r) rows << r;
    // Brings rows of the same record and variable together, so that a document is loaded once and
    // not again for each of its items.
    std::stable_sort(rows.begin(), rows.end(),
                     [&](int a, int b) { return table.row(a).locator < table.row(b).locator; });
    richtext::RichText doc;
    quint32 record = 0;
    QString variable;
    bool loaded = false;
    QVector<LocatedCoding> codings;
    for (int r : rows) {
        ClusterRow& row = table.row(r);
        const quint32 rec = KMisc::GetToken(row.locator, 1).toUInt();
        const QString var = KMisc::GetToken(row.locator, 2);
        // The loaded flag covers the first row, whose record and variable could happen to equal
        // the starting values.
        if (!loaded || rec != record || var != variable) {
            record = rec;
            variable = var;
            loaded = true;
            codings.clear();
            const QByteArray stored = host.storedDocument(rec, var);
            // Looks for bookmarks in the stored bytes first, which spares loading a document
            // without any.
            if (!richtext::FastBookmarkList(stored).isEmpty() && doc.LoadFromBytes(stored))
                codings = LocateCodings(doc, [&](const QString& n) { return host.mayView(n); });
        }
        // The empty list is tested first because doc may then still hold an earlier document,
        // which must not be searched for this item.
        if (codings.isEmpty() || !SelectItem(doc, row.locator, row.text, mode)) {
            FillItemCodings(row, {}, 0, -1);
            continue;
        }
        const int s = doc.SelStart();
        // Relate wants an inclusive end: a selection at 40 with length 10 covers 40..49.
        FillItemCodings(row, codings, s, s + doc.SelLength() - 1);
    }
}

// Builds a name of the form code:day&coder%key, followed by the broken bar and the memo if there
// is one. hasCodingOf and the memo handling depend on this order.
QString ApplyCodingName(const QString& code, const QString& day, const QString& coder, const QString& key,
                        const QString& memo) {
    QString name = codeWithoutPath(code) + u':' + day + u'&' + coder + u'%' + key;
    if (!memo.isEmpty()) name += kMemoSep + memo;
    return name;
}

namespace {

// The memo typed for a code of the row, taken as written.
QString retrieveComment(ClusterRow& row, const QString& code) {
    QString memo;
    for (MemoEntry& m : row.memos) {
        if (m.code != code || !m.changed) continue;
        memo = m.memo;
        // With the flag cleared, the memo step of ApplyChanges does not rename the bookmark that
        // is just being inserted with this memo.
        m.changed = false;
    }
    return memo;
}

}  // namespace

// Works row by row in three steps: insert codings for wanted codes, delete those no longer wanted,
// then write changed memos into the names. The host stores after each single change, so if a
// document cannot be shown and the exception ends the run, earlier changes remain stored.
ApplyOutcome ApplyChanges(ClusterTable& table, DocumentHost& host, int mode) {
    ApplyOutcome out;
    const int count = table.rowCount();
    for (int r = 0; r < count; ++r) {
        host.progress(count > 0 ? r * 100 / count : 0);
        ClusterRow& row = table.row(r);
        const quint32 rec = KMisc::GetToken(row.locator, 1).toUInt();
        const QString var = KMisc::GetToken(row.locator, 2);
        const QStringList wanted = table.WantedCodes(r);
        QStringList kept;
        richtext::RichText* editor = nullptr;
        auto show = [&]() {
            // The document is fetched at the first change, so a row with nothing to do does not
            // open one.
            if (!editor) editor = host.showDocument(rec, var);
            if (!editor) throw std::runtime_error("The document of an item cannot be shown.");
            return editor;
        };
        for (const QString& code : wanted) {
            if (hasCodingOf(row.codings, code)) {
                kept << code;
                continue;
            }
            richtext::RichText* doc = show();
            if (!SelectItem(*doc, row.locator, row.text, mode)) {
                // The code is not added to kept and the run goes on; notFound rises once for each
                // code that could not be placed.
                ++out.notFound;
                continue;
            }
            const QString name = ApplyCodingName(code, KMisc::NowStr(), host.coder(), KMisc::RandomKey(),
                                                 retrieveComment(row, code));
            {
                // The inner block ends the writable scope before the host stores the document.
                MainUnit::WritableScope writable(*doc);
                if (!MainUnit::AddBookmark(*doc, name)) continue;
                doc->SetSelection(doc->SelStart(), 0);
                doc->SetModified(true);
            }
            // Keeps the row in step with the document, so that the next two steps see the new
            // coding too.
            row.codings << name;
            kept << code;
            ++out.inserted;
            host.store();
        }
        // Each kept code has at least one coding here, so a longer list means extras: codings to
        // delete, or a second coding of a kept code, which stays.
        if (row.codings.size() > kept.size()) {
            // Runs backwards because removeAt shifts the later entries.
            for (qsizetype k = row.codings.size() - 1; k >= 0; --k) {
                const QString name = row.codings[k];
                if (kept.contains(MainUnit::CodeOfName(name))) continue;
                richtext::RichText* doc = show();
                {
                    MainUnit::WritableScope writable(*doc);
                    doc->BookmarkDelete(name, true, false);
                    doc->SetModified(true);
                }
                row.codings.removeAt(k);
                ++out.removed;
                host.store();
            }
        }
        for (MemoEntry& m : row.memos) {
            if (!m.changed) continue;
            const QString prefix = m.code + u':';
            for (QString& name : row.codings) {
                if (!name.startsWith(prefix)) continue;
                const qsizetype bar = name.indexOf(kMemoSep);
                // Keeps the name up to and including the first bar and puts the new memo behind
                // it; a name without a bar gets one. An emptied memo leaves the bar at the end.
                const QString renamed = (bar >= 0 ? name.left(bar + 1) : name + kMemoSep) + m.memo;
                richtext::RichText* doc = show();
                bool done = false;
                {
                    MainUnit::WritableScope writable(*doc);
                    done = MainUnit::ReplaceCodeName(*doc, name, renamed);
                    if (done) doc->SetModified(true);
                }
                if (!done) continue;
                // Updates the list entry too, since later deletions and renames find the bookmark
                // by this name.
                name = renamed;
                ++out.renamed;
                host.store();
            }
            m.changed = false;
        }
    }
    host.progress(100);
    return out;
}

}  // namespace ClusteredCodingFrm
