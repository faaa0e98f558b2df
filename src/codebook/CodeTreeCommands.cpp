/*
 * Carries out the commands of the codebook tree, such as moving, grouping, hiding and sorting
 * items, and derives lists, paths and search results from it. The commands share the tick and the
 * state kept in the tree's items; checkAndStyle sets the tick first and then the style.
 * CanDropOnItem is the test to make before DropOnItem, which itself checks neither the depth limit
 * nor whether the target lies inside the dragged item. Functions that work with item positions
 * count in the order of tree.Items(), categories included, so a position holds only until the tree
 * changes.
 */
#include "codebook/CodeTreeCommands.h"

#include <cmath>

#include <QHash>
#include <QMap>

#include <algorithm>

#include "core/KMiscOptions.h"
#include "core/KMiscText.h"

namespace codebook {

namespace {

const QChar kBackslash = u'\\';

bool isCode(const CodeItem* item) {
    return item && !item->IsCategory();
}

// Every item under the given one, parents before their children.
QVector<CodeItem*> below(const CodeItem* item) {
    // A stack replaces recursion. Children are pushed last to first, so that takeLast gives the
    // first child first and the result keeps tree order. The item itself is not in the result and
    // must not be null.
    QVector<CodeItem*> out;
    QVector<CodeItem*> stack;
    for (int r = item->ChildCount() - 1; r >= 0; --r) stack.append(item->Child(r));
    while (!stack.isEmpty()) {
        CodeItem* it = stack.takeLast();
        out.append(it);
        for (int r = it->ChildCount() - 1; r >= 0; --r) stack.append(it->Child(r));
    }
    return out;
}

// Grouping passes hidden as false and hiding passes true; both use the same tick, so the flag is
// what tells them apart.
void checkAndStyle(CodeTreeModel& tree, CodeItem* item, bool checked, bool hidden) {
    tree.SetChecked(item, checked);
    SetCodeStyle(tree, item, hidden);
}

}  // namespace

// A value outside 2 to 9 is replaced by the default, not moved to the nearest limit: 12 does not
// become 9.
int MaxLevels() {
    const int value = KMisc::GetLpjOption(QStringLiteral("OPTIONS"), QStringLiteral("Max levels"), kDefaultMaxLevels);
    return value < 2 || value > 9 ? kDefaultMaxLevels : value;
}

// The root is the item without a parent and is left out. For a code in B, itself in A, the text
// grows from "\B" to "\A\B", with a leading backslash that CategoryPath does not have.
QString ParentPath(const CodeItem* item) {
    QString path;
    for (const CodeItem* p = item ? item->Parent() : nullptr; p && p->Parent(); p = p->Parent())
        path.prepend(kBackslash + p->Name());
    return path.isEmpty() ? QStringLiteral("ROOT") : path;
}

// Includes the category itself, so B in A gives "A\B"; null or the root gives an empty text.
QString CategoryPath(const CodeItem* category) {
    QStringList names;
    for (const CodeItem* p = category; p && p->Parent(); p = p->Parent()) names.prepend(p->Name());
    return names.join(kBackslash);
}

// Gives the levels a dragged category takes up below its target: 1 when it is empty or holds only
// direct children, 2 when a sub-category in it has items of its own, 0 for a code.
int DraggedChildLevel(const CodeItem* item) {
    if (!item || !item->IsCategory()) return 0;
    int depth = 1;
    const int level = item->Level();
    for (const CodeItem* it : below(item)) depth = std::max(depth, it->Level() - level);
    return depth;
}

bool CanDropOnItem(const CodeItem* dragged, const CodeItem* target, int maxLevels) {
    if (!dragged || !target || !target->Parent()) return false;
    // The climb starts at the target itself, so an item can be dropped neither on itself nor on
    // anything below it.
    for (const CodeItem* p = target; p; p = p->Parent())
        if (p == dragged) return false;
    if (!dragged->IsCategory()) return true;
    // With maxLevels 5, a category of depth 2 may go to a target at level 2 (4 <= 4) but not to
    // one at level 3. Codes have passed above without a depth check.
    return target->Level() + DraggedChildLevel(dragged) <= maxLevels - 1;
}

bool DropOnItem(CodeTreeModel& tree, CodeItem* dragged, CodeItem* target, const CodebookLogFn& log) {
    if (!dragged || !target || dragged == target || !target->Parent()) return false;
    // Must be read before the move, as the path follows the item's current parent.
    const QString oldPath = ParentPath(dragged);
    bool moved = false;
    if (!target->IsCategory()) {
        // Dropped on a code, the item becomes its neighbour under the same parent. Below, a
        // category dropped on a category also lands beside it; only a code goes inside.
        moved = tree.MoveItem(dragged, target->Parent(), target->Row());
    } else {
        // An only child dropped on its own category stays put, and the caller is told that nothing
        // moved.
        if (target->ChildCount() == 1 && target->Child(0) == dragged) return false;
        if (dragged->IsCategory())
            moved = tree.MoveItem(dragged, target->Parent(), target->Row());
        else
            moved = tree.MoveItem(dragged, target, -1);
    }
    if (!moved) return false;
    const QString newPath = ParentPath(dragged);
    // A move that only changes the order under the same parent leaves the path equal and is not
    // logged.
    if (newPath != oldPath && log) {
        try {
            log(QStringLiteral("CMV"),
                KMisc::Bold(QStringLiteral("Moved: ")) + dragged->Name() + QStringLiteral("\r\n") +
                    KMisc::Bold(QStringLiteral("From: ")) + oldPath + QStringLiteral("\r\n") +
                    KMisc::Bold(QStringLiteral("To: ")) + newPath,
                dragged->Name() + u'\t' + oldPath, 5);
        } catch (const std::exception&) {
            // The move is done and saved; a log line that cannot be written does not undo it.
        }
    }

    // A move into or out of a virtual group takes the group's state along.
    if (AnyVirtualParent(dragged)) {
        // A hidden category is taken into the group with all its items, but a code dragged by
        // itself joins only from the normal state.
        if (dragged->IsCategory() && (dragged->State() == kCategoryNormal || dragged->State() == kCategoryHidden)) {
            tree.SetChecked(dragged, true);
            for (CodeItem* it : below(dragged)) checkAndStyle(tree, it, true, false);
        } else if (!dragged->IsCategory() && dragged->State() == kCodeNormal) {
            checkAndStyle(tree, dragged, true, false);
        }
    } else {
        // Reached by every move that ends outside a virtual group, also one between plain
        // categories. A dragged category that is itself virtual fits neither test and keeps its
        // group.
        if (dragged->IsCategory() && dragged->State() == kCategoryNormal) {
            tree.SetChecked(dragged, false);
            // Items whose stripes are hidden stay hidden: only the grouping ends.
            for (CodeItem* it : below(dragged))
                if (it->State() != kCodeHidden && it->State() != kCategoryHidden) checkAndStyle(tree, it, false, false);
        } else if (!dragged->IsCategory() && dragged->State() == kCodeGrouped) {
            checkAndStyle(tree, dragged, false, false);
        }
    }
    return true;
}

void VirtualGroup(CodeTreeModel& tree, CodeItem* category, bool shift) {
    if (!category || !category->IsCategory()) return;
    // The state before the call sets the direction: a normal category becomes grouped, one in any
    // other state goes back to normal.
    const bool checked = category->State() == kCategoryNormal;
    tree.SetChecked(category, checked);
    // A category without items changes its tick but does not get the virtual style.
    if (category->ChildCount() > 0) {
        tree.SetStyle(category, checked ? kCategoryVirtual : kCategoryNormal, checked, !checked);
        for (CodeItem* it : below(category)) checkAndStyle(tree, it, checked, false);
    }
    if (!shift) return;
    const int level = category->Level();
    const QVector<CodeItem*> all = tree.Items();
    if (checked) {
        // Grouping with shift reaches the clicked level and those below it and leaves higher
        // levels alone, while ungrouping clears the whole tree.
        for (CodeItem* it : all) {
            if (it->Level() == level && it->ChildCount() > 0)
                tree.SetStyle(it, kCategoryVirtual, true, false);
            else if (it->Level() > level)
                checkAndStyle(tree, it, true, false);
        }
    } else {
        for (CodeItem* it : all) checkAndStyle(tree, it, false, false);
    }
}

void HideStripes(CodeTreeModel& tree, CodeItem* item, bool shift) {
    if (!item) return;
    // The tick decides here, not the state, and it is read before the calls below change it.
    const bool checked = !item->Checked();
    checkAndStyle(tree, item, checked, true);
    for (CodeItem* it : below(item)) checkAndStyle(tree, it, checked, true);
    if (!shift) return;
    const int level = item->Level();
    const QVector<CodeItem*> all = tree.Items();
    // As in VirtualGroup, switching on stops at the clicked level, while switching off clears
    // every item, with hidden false so that no stripes stay hidden.
    for (CodeItem* it : all) {
        if (!checked)
            checkAndStyle(tree, it, false, false);
        else if ((it->Level() == level && it->ChildCount() > 0) || it->Level() > level)
            checkAndStyle(tree, it, true, true);
    }
}

// One ticked item is enough, and an empty category loses its tick. With directOnly only the
// children's own ticks are read, so nested categories have to be brought up to date from the
// innermost outwards.
void RecomputeCategoryCheck(CodeTreeModel& tree, CodeItem* category, bool directOnly) {
    if (!category || !category->IsCategory()) return;
    bool any = false;
    if (directOnly) {
        for (int r = 0; r < category->ChildCount() && !any; ++r) any = category->Child(r)->Checked();
    } else {
        for (const CodeItem* it : below(category))
            if (it->Checked()) {
                any = true;
                break;
            }
    }
    tree.SetChecked(category, any);
}

// Without categoriesToo codes come before categories, and two categories count as equal either way
// round. Their order then depends on the sort leaving equal items as they were.
bool CodeSortLess(const CodeItem* a, const CodeItem* b, bool categoriesToo) {
    if (categoriesToo) return a->Name().compare(b->Name(), Qt::CaseInsensitive) < 0;
    if (isCode(a) && isCode(b)) return a->Name().compare(b->Name(), Qt::CaseInsensitive) < 0;
    return isCode(a) && !isCode(b);
}

void SortCodebook(CodeTreeModel& tree, bool categoriesToo) {
    tree.SortChildren([categoriesToo](const CodeItem* a, const CodeItem* b) { return CodeSortLess(a, b, categoriesToo); });
}

QString ShortcutListText(const CodeTreeModel& tree) {
    QStringList lines;
    for (const CodeItem* it : tree.Items())
        if (!it->Column(3).isEmpty()) lines << QStringLiteral("Ctrl+Shift+") + it->Column(3) + u'\t' + it->Name();
    if (lines.isEmpty()) return QStringLiteral("No shortcuts");
    // All lines begin alike, so this orders them by shortcut.
    lines.sort();
    return lines.join(QStringLiteral("\r\n"));
}

int FindCodeNext(const CodeTreeModel& tree, const QString& text, int start) {
    if (text.isEmpty()) return -1;
    const QVector<CodeItem*> items = tree.Items();
    // A start of -1 begins at the first item. From 5 in a list of 8 the search tries 6 and 7, then
    // 0 to 4; the start item is not tried again.
    for (int i = std::max(start + 1, 0); i < items.size(); ++i)
        if (items[i]->Name().contains(text, Qt::CaseInsensitive)) return i;
    if (start >= 2)
        for (int i = 0; i < start && i < items.size(); ++i)
            if (items[i]->Name().contains(text, Qt::CaseInsensitive)) return i;
    return -1;
}

QSet<const CodeItem*> FilterTreeItems(const CodeTreeModel& tree, const QString& text) {
    QSet<const CodeItem*> shown;
    const QString upper = text.toUpper();
    for (const CodeItem* it : tree.Items()) {
        if (!upper.isEmpty() && !it->Name().toUpper().contains(upper)) continue;
        for (const CodeItem* p = it; p && p->Parent(); p = p->Parent()) {
            // An ancestor already in the set was added together with all of its own ancestors, so
            // the climb can stop there.
            if (shown.contains(p) && p != it) break;
            shown.insert(p);
        }
    }
    return shown;
}

const CodeItem* SearchTreeItem(const CodeTreeModel& tree, const QString& text) {
    if (text.isEmpty()) return nullptr;
    // Matches the beginning of a name only, unlike FindCodeNext and FilterTreeItems, which match
    // anywhere in it.
    for (const CodeItem* it : tree.Items())
        if (it->Name().startsWith(text, Qt::CaseInsensitive)) return it;
    return nullptr;
}

QVector<PickerItem> MultiSelectionItems(const CodeTreeModel& tree, const QStringList& listNames,
                                        const QStringList& checkedNames) {
    const QSet<QString> inList(listNames.begin(), listNames.end());
    const QSet<QString> checked(checkedNames.begin(), checkedNames.end());
    const QVector<CodeItem*> items = tree.Items();
    // From the last item back, so that a category whose items all go goes as well.
    QHash<const CodeItem*, int> keptChildren;
    QSet<const CodeItem*> kept;
    for (auto it = items.crbegin(); it != items.crend(); ++it) {
        const CodeItem* item = *it;
        // A grouped code stays only if the list names it, in the same case. A normal category goes
        // when no child was kept, but a virtual one stays even then.
        const bool drop = (item->State() == kCodeGrouped && !inList.contains(item->Name())) ||
                          (item->IsCategory() && item->State() == kCategoryNormal && keptChildren.value(item) == 0);
        if (drop) continue;
        kept.insert(item);
        // Dropped items are not counted, so a category whose only sub-category was dropped is
        // dropped too.
        keptChildren[item->Parent()] += 1;
    }
    QVector<PickerItem> out;
    QHash<const CodeItem*, int> index;
    for (const CodeItem* item : items) {
        if (!kept.contains(item)) continue;
        // Positions in out differ from those in items once something was dropped, so the check
        // below needs this map.
        index.insert(item, int(out.size()));
        out.append({item, !item->IsCategory() && checked.contains(item->Name())});
    }
    // A category is checked when it holds something and no code below it is unchecked.
    for (auto it = out.rbegin(); it != out.rend(); ++it) {
        if (!it->item->IsCategory() || keptChildren.value(it->item) == 0) continue;
        bool all = true;
        // Only codes are consulted, so the ticks already set on sub-categories have no influence.
        for (const CodeItem* b : below(it->item))
            if (kept.contains(b) && !b->IsCategory() && !out[index.value(b)].checked) {
                all = false;
                break;
            }
        it->checked = all;
    }
    return out;
}

bool SinglePickAllowed(const CodeItem* item, const CodeItem* source) {
    return item && !item->IsCategory() && item != source;
}

int DropDownWidth(int comboWidth, const QVector<QPair<int, int>>& textWidthAndLevel) {
    int width = comboWidth;
    // A text 100 wide at level 2 needs 120 + 60 = 180; the result is never narrower than the combo
    // box.
    for (const auto& [text, level] : textWidthAndLevel)
        width = std::max(width, int(std::lround(text * 1.2)) + 30 * level);
    return width;
}

QStringList CodesReachingFrequency(const QVector<QStringList>& codesPerCase, bool caseOccurrence, int minFreq) {
    struct Stat {
        int codings = 0;
        int cases = 0;
        int lastCase = -1;
    };
    QMap<QString, Stat> stats;  // sorted by name, as the frequency list keeps them
    for (int c = 0; c < codesPerCase.size(); ++c)
        for (const QString& code : codesPerCase[c]) {
            Stat& s = stats[code];
            ++s.codings;
            // Cases are handled one after another, so remembering the last one is enough to count
            // a code once per case. With A, A in the first case and A, B in the second, A has 3
            // codings in 2 cases.
            if (s.lastCase != c) {
                ++s.cases;
                s.lastCase = c;
            }
        }
    QStringList out;
    for (auto it = stats.cbegin(); it != stats.cend(); ++it)
        if ((caseOccurrence ? it->cases : it->codings) >= minFreq) out << it.key();
    return out;
}

QVector<QPair<QString, int>> CodeCheckListItems(const CodeTreeModel& tree) {
    QVector<QPair<QString, int>> out;
    const QVector<CodeItem*> items = tree.Items();
    QHash<const CodeItem*, int> index;
    // Filled before the second pass, so that each code can look up its parent's position.
    for (int i = 0; i < items.size(); ++i) index.insert(items[i], i);
    for (int i = 0; i < items.size(); ++i) {
        if (items[i]->IsCategory()) continue;
        const CodeItem* parent = items[i]->Parent();
        // A code in a category is paired with the position of that category, one directly under
        // the root with its own. The positions count categories, although these are not listed.
        out.append({items[i]->Name(), parent && parent->Parent() ? index.value(parent) : i});
    }
    return out;
}

QStringList CheckListTextNames(const QString& text) {
    QString t = text;
    // Semicolons become tabs so that one split serves both separators: "[A;B]" gives A and B.
    // Brackets go wherever they stand, and blanks around a name stay.
    t.replace(u';', u'\t');
    t.remove(u'[');
    t.remove(u']');
    if (t.size() <= 1) return {};
    return t.split(u'\t', Qt::SkipEmptyParts);
}

}  // namespace codebook
