#pragma once

// The commands that act on the code tree itself, without windows: moving an item by drag and
// drop, virtual grouping, hiding coding stripes, sorting, the list of shortcuts, find, the
// search bar's filter and search, and what the code pickers of other windows derive from the
// tree (the check list of a multi-selection, the codes a single pick may take, the codes that
// reach a frequency threshold).

#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

#include "codebook/CodeTreeModel.h"

namespace codebook {

// The command log: code, text, details (what its undo reads) and category.
using CodebookLogFn =
    std::function<void(const QString& code, const QString& text, const QString& details, int category)>;

// The deepest level a code may have, counting the top-level category as level 1: the project
// option "Max levels", 5 when it is missing or not a number, kept to 2 to 9.
int MaxLevels();
inline constexpr int kDefaultMaxLevels = 5;

// The parent path of an item: each ancestor's name preceded by "\", from the top; "ROOT" for a
// top-level item.
QString ParentPath(const CodeItem* item);
// The path of a category itself: its names from the top joined by "\".
QString CategoryPath(const CodeItem* category);
// For a dragged category the depth of its subtree, at least 1; 0 for a code.
int DraggedChildLevel(const CodeItem* item);
// Whether the tree accepts the dragged item over the target: never over the item itself or
// anything under it, and a category only where its subtree stays within maxLevels.
bool CanDropOnItem(const CodeItem* dragged, const CodeItem* target, int maxLevels);
// Moves the dragged item as a drop on the target does: before a code target as its sibling; a
// code onto a category as its last child, a category before it. Writes "CMV" when the parent
// path changed and keeps the virtual-group states consistent. True when something moved.
bool DropOnItem(CodeTreeModel& tree, CodeItem* dragged, CodeItem* target, const CodebookLogFn& log);

// Virtual grouping of a category (shift: the same for the whole level, or ends every group).
void VirtualGroup(CodeTreeModel& tree, CodeItem* category, bool shift);
// Hides or shows the coding stripes of an item and everything under it (shift: the whole level,
// or shows every item again).
void HideStripes(CodeTreeModel& tree, CodeItem* item, bool shift);
// Recomputes a category's check mark from the items below it (directOnly: its children).
void RecomputeCategoryCheck(CodeTreeModel& tree, CodeItem* category, bool directOnly);

// The order of two siblings: with categoriesToo by name; otherwise codes by name, codes before
// categories, categories as they stand.
bool CodeSortLess(const CodeItem* a, const CodeItem* b, bool categoriesToo);
void SortCodebook(CodeTreeModel& tree, bool categoriesToo);

// "Ctrl+Shift+X<TAB>name" for every item with a shortcut, sorted; "No shortcuts" without one.
QString ShortcutListText(const CodeTreeModel& tree);

// Find next: the index in tree order of the first item after start whose name contains the text
// (no regard to case), wrapping to the top only when start is 2 or more; -1 when none.
int FindCodeNext(const CodeTreeModel& tree, const QString& text, int start);
// The search bar's filter: the items whose name contains the text (no regard to case) and their
// ancestors. An empty text keeps every item.
QSet<const CodeItem*> FilterTreeItems(const CodeTreeModel& tree, const QString& text);
// The search bar's search: the first item whose name starts with the text, ignoring case.
const CodeItem* SearchTreeItem(const CodeTreeModel& tree, const QString& text);

// --- Code pickers --------------------------------------------------------------------------

// The items a multi-selection shows and which of them are checked. checkedNames are the names
// ticked in the embedding dialog's list, listNames all names of that list.
struct PickerItem {
    const CodeItem* item = nullptr;
    bool checked = false;
};
QVector<PickerItem> MultiSelectionItems(const CodeTreeModel& tree, const QStringList& listNames,
                                        const QStringList& checkedNames);
// Whether a single pick may end on the item: a code other than the source.
bool SinglePickAllowed(const CodeItem* item, const CodeItem* source);

// The drop-down width of a code tree combo: the larger of the combo's width and, over the items
// (text width, level: 0 at the top), the text width x 1.2 to the nearest pixel + 30 x the level.
int DropDownWidth(int comboWidth, const QVector<QPair<int, int>>& textWidthAndLevel);

// Frequency selection. Each case gives the code names of its codings (already filtered for
// access and turned into their virtual groups); the statistic is the number of distinct cases
// (caseOccurrence) or of codings. The codes that reach minFreq, sorted by name.
QStringList CodesReachingFrequency(const QVector<QStringList>& codesPerCase, bool caseOccurrence, int minFreq);

// Every code of the tree in tree order with the absolute index of its parent (its own index at
// the top), as a reloaded check list holds them.
QVector<QPair<QString, int>> CodeCheckListItems(const CodeTreeModel& tree);
// The names of a check list's display text ("[A;B]"), split.
QStringList CheckListTextNames(const QString& text);

}  // namespace codebook
