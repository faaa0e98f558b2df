#pragma once

// What deleting, merging, splitting and recovering codes do to the code tree, without windows;
// their codings are changed by FastChangeCodes.

#include <QString>
#include <QStringList>

#include "codebook/CodeTreeModel.h"

namespace codebook {

// Every item below the item, all levels.
int DescendantCount(const CodeItem* item);
// The names of every item below a category in tree order, sub-categories included.
QStringList ItemsUnder(const CodeItem* category);
// "|" + names joined by "|" + "|": the code-list form of the old-code argument.
QString CodeListArgument(const QStringList& names);
// What the delete question names: "the category NAME and its N item(s)" or "the code NAME and
// all related codings", names in capitals.
QString DeleteDescription(const CodeItem* item);

// A code's keywords as the code dialog keeps them (the older and the newer place).
QString KeywordsOf(const CodeItem* item);
// The source's keywords join the target's (empty lines dropped) and the source leaves the tree.
void MergeCodeIntoCode(CodeTreeModel& tree, CodeItem* source, CodeItem* target);
// Every item below the category goes; the category becomes a code in its place, with its old
// description, then the list of the merged names (each in double quotes, with its description
// in brackets, in reverse tree order), their keywords, and the colour of its first item. Null,
// with the tree unchanged, when the category stands at the top level, where no code may stand.
CodeItem* MergeCategoryIntoCode(CodeTreeModel& tree, CodeItem* category);

// Splitting: checks the typed names (trimmed, blank ones dropped; the cleaned list replaces
// names). Empty when they may be used, else the message; with no name left the message is empty
// too and names is empty.
QString CheckSplitNames(const CodeTreeModel& tree, const CodeItem* code, bool underCurrent, QStringList& names);
// Adds the new codes, under the code turned into a category (underCurrent) or beside it; the
// parent's colour, the creation stamp, nothing ticked. Returns the parent.
CodeItem* ApplySplit(CodeTreeModel& tree, CodeItem* code, const QStringList& names, bool underCurrent,
                     const QString& stamp);

// The category of that name (found without regard to case), or a new one at the top level; null
// when an item of that name is a code or the tree refuses the new category.
CodeItem* FindOrAddTopCategory(CodeTreeModel& tree, const QString& name);

// Adds each lost code that no item bears yet to the category "Recovered" (made at the top level
// when missing); returns how many were added.
int AddRecoveredCodes(CodeTreeModel& tree, const QStringList& lostCodes, const QString& stamp);

// The replacements of the search dialog, one "key/code/new code/record/variable" line each,
// counted per pair in order of first appearance: "<B>A -> B: </B> 2", one pair a line.
QString ReplacementSummary(const QStringList& lines);

}  // namespace codebook
