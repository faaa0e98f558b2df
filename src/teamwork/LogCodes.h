#pragma once

// The vocabulary of the command log: the three-letter code of every logged command, the text
// the log viewer shows for it and the category label it is listed under, and which codes the
// viewer can undo or re-run.

#include <QString>

namespace LogFrm {

// The text shown for a code: the dictionary's text, the code itself when the dictionary does
// not know it, empty for an empty code. When label is given it receives the code's category
// label ("Access", "Project", "Cases", "Variables", "Codebook", "Coding", "Analysis",
// "Reverted"), decided by the code's first letter.
QString LogName(const QString& code, QString* label = nullptr);
// The category label alone.
QString LogCategory(const QString& code);

// The codes whose command can be reversed from the log.
bool IsUndoable(const QString& code);
// The code a reverted entry carries: its first letter replaced by "U".
QString RevertedCode(const QString& code);
// Whether the viewer offers to run the entry again: every "Analysis" entry and the project,
// case, variable and codebook commands that reopen their dialog.
bool IsRerunnable(const QString& code);

}  // namespace LogFrm
