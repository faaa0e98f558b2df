/*
 * Changes the code tree when codes are merged, split or recovered, and builds the texts that go
 * with such changes. No state is kept here: the tree passed in is the only thing shared, and it is
 * changed through its AddItem, RemoveItem and SetColumns. Whatever a new item takes over from an
 * old one is copied before the old one is removed. CheckSplitNames comes before ApplySplit, which
 * takes its names as given. Keywords are read through KeywordsOf and written by the merges to both
 * places it looks at.
 */
#include "codebook/CodeMerge.h"

#include <QVector>

#include "codebook/Codebook.h"
#include "core/KMiscText.h"

namespace codebook {

namespace {

// Goes depth first, so a sub-category's name is followed at once by the names below it: x, B, y
// for a category holding code x and sub-category B with code y.
void collect(const CodeItem* item, QStringList& names) {
    for (int r = 0; r < item->ChildCount(); ++r) {
        names << item->Child(r)->Name();
        collect(item->Child(r), names);
    }
}

void collectItems(CodeItem* item, QVector<CodeItem*>& items) {
    for (int r = 0; r < item->ChildCount(); ++r) {
        items << item->Child(r);
        collectItems(item->Child(r), items);
    }
}

// Keyword texts are kept as lines: a text joined to another starts on a line of its own.
QString joinLines(const QString& first, const QString& second) {
    // The line break goes in only between two texts that need one: "a" and "b" give two lines,
    // while an empty side or a first text that already ends its line adds no blank line.
    if (first.isEmpty() || second.isEmpty() || first.endsWith(u'\n') || first.endsWith(u'\r')) return first + second;
    return first + QStringLiteral("\r\n") + second;
}

}  // namespace

// Each child counts as one plus all that is below it: two codes and a sub-category with one code
// give 1 + 1 + 2 = 4.
int DescendantCount(const CodeItem* item) {
    if (!item) return 0;
    int n = 0;
    for (int r = 0; r < item->ChildCount(); ++r) n += 1 + DescendantCount(item->Child(r));
    return n;
}

QStringList ItemsUnder(const CodeItem* category) {
    QStringList names;
    if (category) collect(category, names);
    return names;
}

// The outer bars are there even without names, so an empty list gives "||".
QString CodeListArgument(const QStringList& names) {
    return u'|' + names.join(u'|') + u'|';
}

// The item must not be null. The number counts sub-categories as well as codes.
QString DeleteDescription(const CodeItem* item) {
    if (item->IsCategory())
        return QStringLiteral("the category ") + item->Name().toUpper() + QStringLiteral(" and its ") +
               QString::number(DescendantCount(item)) + QStringLiteral(" item(s)");
    return QStringLiteral("the code ") + item->Name().toUpper() + QStringLiteral(" and all related codings");
}

// Column 5 wins whenever it holds text, so a change written to column 2 alone would not be seen
// here.
QString KeywordsOf(const CodeItem* item) {
    const QString newer = item->Column(5);
    return newer.isEmpty() ? item->Column(2) : newer;
}

void MergeCodeIntoCode(CodeTreeModel& tree, CodeItem* source, CodeItem* target) {
    // Without the test for the same item, a code merged into itself would be removed from the
    // tree.
    if (!source || !target || source == target) return;
    // A code may carry fewer columns, as those from ApplySplit do with three, and columns 2 and 5
    // must exist before they are assigned.
    QStringList columns = target->Columns();
    while (columns.size() < kCodeColumnCount) columns << QString();
    const QString keywords = NoEmptyLine(joinLines(KeywordsOf(target), KeywordsOf(source)));
    columns[2] = keywords;
    columns[5] = keywords;
    tree.SetColumns(target, columns);
    tree.RemoveItem(source);
}

CodeItem* MergeCategoryIntoCode(CodeTreeModel& tree, CodeItem* category) {
    if (!category || !category->IsCategory()) return nullptr;
    CodeItem* parent = category->Parent();
    if (!parent || parent == tree.Root()) return nullptr;
    QVector<CodeItem*> items;
    collectItems(category, items);
    QString keywords, descriptions;
    // The category's own colour stays only when nothing is below it; otherwise each pass of the
    // loop overwrites it.
    qint32 color = category->Color();
    // From the last item back: the collected texts come out in reverse tree order and the
    // colour is the first item's.
    for (qsizetype i = items.size() - 1; i >= 0; --i) {
        const CodeItem* item = items[i];
        // A sub-category adds no keywords, but its name and description still go into the list
        // below.
        keywords = joinLines(keywords, item->IsCategory() ? QString() : KeywordsOf(item));
        descriptions += QStringLiteral(" \"") + item->Name() + u'"';
        const QString description = item->Column(0);
        if (!description.isEmpty()) descriptions += QStringLiteral(" (") + description + QStringLiteral(") ");
        color = item->Color();
    }
    // These are read while the category is still in the tree; the row puts the new code where the
    // category stood.
    const QString name = category->Name();
    const QString oldDescription = category->Column(0);
    const int row = category->Row();
    tree.RemoveItem(category);
    const QString words = NoEmptyLine(keywords);
    CodeItemData data;
    data.name = name;
    data.category = false;
    data.color = color;
    data.state = kCodeNormal;
    data.columns = QStringList{oldDescription, descriptions.trimmed(), words, QString(), QString(), words};
    return tree.AddItem(parent, data, row);
}

QString CheckSplitNames(const CodeTreeModel& tree, const CodeItem* code, bool underCurrent, QStringList& names) {
    QStringList cleaned;
    for (const QString& line : names) {
        const QString name = line.trimmed();
        if (!name.isEmpty()) cleaned << name;
    }
    names = cleaned;
    QStringList seen;
    for (const QString& name : cleaned) {
        const CodeItem* holder = tree.FindItem(name);
        if (holder && !(underCurrent && holder == code))
            return QStringLiteral("Code name ") + name.toUpper() + QStringLiteral(" already exists");
        // Case is ignored, so "Joy" and "joy" typed together are refused.
        if (seen.contains(name, Qt::CaseInsensitive)) return QStringLiteral("Duplicate item: ") + name.toUpper();
        if (!CodeTreeModel::IsAcceptableName(name, false))
            return QStringLiteral("Invalid code name: ") + name.toUpper();
        seen << name;
    }
    return {};
}

// With underCurrent the code is replaced by a new category item, so callers go on with the
// returned parent and not with the code they passed in.
CodeItem* ApplySplit(CodeTreeModel& tree, CodeItem* code, const QStringList& names, bool underCurrent,
                     const QString& stamp) {
    if (!code || code->IsCategory()) return nullptr;
    CodeItem* parent = code->Parent();
    if (underCurrent) {
        const int row = code->Row();
        CodeItemData data;
        data.name = code->Name();
        data.category = true;
        data.color = code->Color();
        data.state = kCategoryNormal;
        data.columns = QStringList{QString()};
        tree.RemoveItem(code);
        parent = tree.AddItem(parent, data, row);
    }
    if (!parent) return nullptr;
    for (const QString& name : names) {
        CodeItemData data;
        data.name = name;
        data.category = false;
        // Codes placed directly under the root take the default colour instead of a parent's.
        data.color = parent == tree.Root() ? kDefaultColor : parent->Color();
        data.state = kCodeNormal;
        data.columns = QStringList{QString(), stamp, QString()};
        tree.AddItem(parent, data);
    }
    return parent;
}

CodeItem* FindOrAddTopCategory(CodeTreeModel& tree, const QString& name) {
    CodeItem* category = tree.FindItem(name);
    if (!category) {
        CodeItemData data;
        data.name = name;
        data.category = true;
        data.state = kCategoryNormal;
        data.columns = QStringList{QString()};
        category = tree.AddItem(tree.Root(), data);
    }
    // One test covers both a failed AddItem and a found item that is a code.
    return category && category->IsCategory() ? category : nullptr;
}

int AddRecoveredCodes(CodeTreeModel& tree, const QStringList& lostCodes, const QString& stamp) {
    const QString kRecovered = QStringLiteral("Recovered");
    // A code that already bears this name leaves no place for the category, so nothing is added.
    const CodeItem* existing = tree.FindItem(kRecovered);
    if (existing && !existing->IsCategory()) return 0;
    CodeItem* category = nullptr;
    int added = 0;
    for (const QString& name : lostCodes) {
        // The tree is asked again for each name, so a name listed twice is added once.
        if (tree.FindItem(name)) continue;
        // Made only when a code goes into it.
        if (!category) category = FindOrAddTopCategory(tree, kRecovered);
        if (!category) return added;
        CodeItemData data;
        data.name = name;
        data.category = false;
        data.color = kDefaultColor;
        data.state = kCodeNormal;
        data.columns = QStringList{QStringLiteral("Recovered code"), stamp, QString()};
        if (tree.AddItem(category, data)) ++added;
    }
    return added;
}

QString ReplacementSummary(const QStringList& lines) {
    QStringList pairs;
    // Runs parallel to pairs: counts[i] belongs to pairs[i].
    QVector<int> counts;
    for (const QString& line : lines) {
        const QStringList parts = line.split(u'/');
        // Part 0, the key, plays no role in the counting, and value() gives an empty text for a
        // part that is not there. Lines for A to B, A to C and A to B again give 2 and 1.
        const QString pair =
            KMisc::Bold(parts.value(1) + QStringLiteral(" -> ") + parts.value(2) + QStringLiteral(": "));
        const qsizetype at = pairs.indexOf(pair);
        if (at >= 0) {
            ++counts[at];
        } else {
            pairs << pair;
            counts << 1;
        }
    }
    QStringList out;
    for (qsizetype i = 0; i < pairs.size(); ++i) out << pairs[i] + u' ' + QString::number(counts[i]);
    return out.join(QStringLiteral("\r\n"));
}

}  // namespace codebook
