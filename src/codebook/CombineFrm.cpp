/*
 * Turns a list of codes split by separator entries into combinations, names them, adds their codes
 * to the tree and places their codings in a document. GroupsOf builds the sorted groups the other
 * functions work from; a tuple refers to codes by their place in those groups, so it has meaning
 * only with the Groups it was built from. CombineInDocument measures overlaps on the text without
 * markers, collects the codings to wrap, and inserts the new ones afterwards.
 */
#include "codebook/CombineFrm.h"

#include <algorithm>

#include "codebook/CodeMerge.h"
#include "codebook/CodeTreeModel.h"
#include "core/KMiscText.h"
#include "document/CodingMargin.h"
#include "document/CodingNames.h"
#include "platform/richtext/RichText.h"

namespace CombineFrm {

namespace {

// Codes that differ only in case compare equal, so the stable sorts below leave them in the order
// they were given.
bool lessNoCase(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; }

int indexNoCase(const QStringList& list, const QString& s) {
    for (int i = 0; i < list.size(); ++i)
        if (list[i].compare(s, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

// The word count is an output CleanText asks for and is not used here. Trimming keeps blanks at
// either end out of the length.
int cleanLength(const QString& text) {
    int words = 0;
    return int(KMisc::CleanText(text, words, u' ', true).trimmed().size());
}

}  // namespace

Groups GroupsOf(const QStringList& entries) {
    // Starting with one group means an empty list yields one empty group, not none. The entries b,
    // A, separator, c give [A, b] and [c].
    Groups groups(1);
    for (const QString& e : entries) {
        if (e == kSeparator)
            groups.append(QStringList());
        else
            groups.last().append(e);
    }
    for (QStringList& g : groups) std::stable_sort(g.begin(), g.end(), lessNoCase);
    return groups;
}

bool CanCombine(const QStringList& entries) {
    // Three entries are the least that can hold a code, a separator and another code.
    if (entries.size() <= 2) return false;
    const Groups groups = GroupsOf(entries);
    return std::none_of(groups.begin(), groups.end(), [](const QStringList& g) { return g.isEmpty(); });
}

bool CanAddSeparator(const QStringList& entries) { return !entries.isEmpty() && entries.last() != kSeparator; }

QString CombinationsLabel(const Groups& groups) {
    QStringList sizes;
    // Without groups the product must start at 0, or the label would claim one combination. Groups
    // of 2 and 3 codes give "2 x 3 = 6".
    qint64 product = groups.isEmpty() ? 0 : 1;
    for (const QStringList& g : groups) {
        sizes << QString::number(g.size());
        product *= g.size();
    }
    return sizes.join(QStringLiteral(" x ")) + QStringLiteral(" = ") + QString::number(product);
}

QStringList IndexTuples(const Groups& groups) {
    if (groups.isEmpty()) return {};
    QStringList tuples;
    for (int i = 0; i < groups[0].size(); ++i) tuples << QString::number(i);
    // Each round extends the tuples so far with the indexes of the next group: two groups of 2
    // codes give 0-0, 0-1, 1-0 and 1-1. An empty group leaves no tuples at all.
    for (int g = 1; g < groups.size(); ++g) {
        QStringList next;
        for (const QString& t : tuples)
            for (int i = 0; i < groups[g].size(); ++i) next << t + u'\t' + QString::number(i);
        tuples = next;
    }
    std::stable_sort(tuples.begin(), tuples.end(), lessNoCase);
    return tuples;
}

QString CombinationName(const Groups& groups, const QString& tuple) {
    const QStringList idx = tuple.split(u'\t');
    QStringList parts;
    // value() returns an empty string for an index outside the group, so a tuple that does not fit
    // the groups yields blank parts instead of an out-of-range access.
    for (int g = 0; g < idx.size() && g < groups.size(); ++g) parts << groups[g].value(idx[g].toInt());
    return parts.join(QStringLiteral(" x "));
}

QStringList RequiredCodes(const Groups& groups, const QString& tuple) {
    const QStringList idx = tuple.split(u'\t');
    QStringList codes;
    for (int g = 1; g < idx.size() && g < groups.size(); ++g) codes << groups[g].value(idx[g].toInt());
    return codes;
}

QString ConfirmQuestion(int newCount, int existingCount) {
    QString q = QStringLiteral("Are you sure you want to ");
    if (existingCount == 0) {
        q += QStringLiteral("create %1 new codes").arg(newCount);
    } else {
        // With 0 new and 3 existing codes the question mentions overwriting alone.
        if (newCount > 0) q += QStringLiteral("create %1 new codes and ").arg(newCount);
        q += QStringLiteral("overwrite %1 existing codes").arg(existingCount);
    }
    return q + u'?';
}

codebook::CodeItem* AddCombinationCodes(codebook::CodeTreeModel& tree, const QStringList& names, qint32 firstColor,
                                        const std::function<qint32()>& nextColor, const QString& stamp) {
    using namespace codebook;
    // A code of that name cannot hold codes: the combinations then have no home.
    CodeItem* category = FindOrAddTopCategory(tree, kCategoryName);
    if (!category) return nullptr;
    qint32 color = firstColor;
    for (const QString& name : names) {
        if (tree.FindItem(name)) continue;
        CodeItemData data;
        data.name = name;
        data.category = false;
        data.state = kCodeNormal;
        data.color = color;
        data.columns = QStringList{QStringLiteral("Combination of ") + name, stamp, QString()};
        tree.AddItem(category, data);
        // The next colour is drawn only after a code was added, so names already in the tree use
        // none up.
        if (nextColor) color = nextColor();
    }
    return category;
}

double PctOverlap(const QString& plain, int anchorStart, int anchorEnd, int otherStart, int otherEnd) {
    // Codings that merely touch pass this test and are measured. In unbroken letters, an anchor
    // from 0 to 10 and a coding from 0 to 8 give nine covered characters of ten, so 90 percent.
    if (otherStart > anchorEnd || otherEnd < anchorStart) return 0;
    const int anchor = cleanLength(plain.mid(anchorStart, anchorEnd - anchorStart));
    const int later = std::max(anchorStart, otherStart);
    const int earlier = std::min(anchorEnd, otherEnd);
    const int covered = cleanLength(plain.mid(later, std::max(0, earlier - later + 1)));
    if (anchor == 0 || covered == 0) return 0;
    return covered * 100.0 / anchor;
}

int CombineInDocument(richtext::RichText& doc, const DocumentSettings& s) {
    if (s.groups.isEmpty()) return 0;
    // Positions without the markers, as the text reads: a marker is no character of the text.
    const QString all = doc.TextRange(0, doc.CharCount());
    // Maps each position of the raw text to its position without markers. For marker, a, b,
    // marker, c the entries are 0, 0, 1, 2, 2, 3; the extra last one serves a coding that ends at
    // the end of the text.
    QVector<int> plainAt(all.size() + 1);
    QString plain;
    plain.reserve(all.size());
    for (int i = 0; i < all.size(); ++i) {
        plainAt[i] = int(plain.size());
        if (all[i] != QChar(2) && all[i] != QChar(3)) plain += all[i];
    }
    plainAt[all.size()] = int(plain.size());

    QStringList listed;
    for (const QStringList& g : s.groups) listed += g;
    QStringList visible = doc.BookmarkList();
    MainUnit::CheckCodeListAccess(visible, s.rights, s.user);
    struct Position {
        QString name, code;
        int start = 0, end = 0;
    };
    QVector<Position> positions;
    for (const richtext::BookmarkSpan& b : doc.Bookmarks()) {
        if (!visible.contains(b.name)) continue;
        const QString code = MainUnit::CodeOfName(b.name);
        if (indexNoCase(listed, code) < 0) continue;
        const auto at = [&](int pos) { return plainAt[std::clamp(pos, 0, int(all.size()))]; };
        positions.append({b.name, code, at(b.textStart()), at(b.endMarker)});
    }

    const int needed = int(s.groups.size()) - 1;
    QVector<QPair<QString, QString>> inserts;  // bookmark to wrap, combination
    for (const Position& p : positions) {
        const int i = indexNoCase(s.groups[0], p.code);
        if (i < 0) continue;
        QStringList overlapping;
        for (const Position& b : positions)
            if (&b != &p && PctOverlap(plain, p.start, p.end, b.start, b.end) > s.threshold) overlapping << b.code;
        // Repeated codings of one code count several times here, so this is just a quick
        // rejection; the check of each tuple decides.
        if (overlapping.size() < needed) continue;
        // The TAB keeps index 1 from also matching tuples that begin with 10.
        const QString prefix = QString::number(i) + u'\t';
        for (const QString& tuple : s.tuples) {
            if (!tuple.startsWith(prefix)) continue;
            const QStringList required = RequiredCodes(s.groups, tuple);
            const bool met = std::all_of(required.begin(), required.end(),
                                         [&](const QString& c) { return indexNoCase(overlapping, c) >= 0; });
            if (met) inserts.append({p.name, CombinationName(s.groups, tuple)});
        }
    }
    int added = 0;
    // Insertions wait until the measuring is done because new markers shift positions. Bookmarks
    // are found again by name, which such a shift does not affect.
    for (const auto& [name, combination] : inserts) {
        if (!doc.BookmarkSelect(name, true)) continue;
        if (doc.BookmarkInput(s.codingName(combination))) ++added;
    }
    return added;
}

}  // namespace CombineFrm
