#pragma once

// Codebook files: exporting the code tree to a codebook file (".kcb") or a REFI-QDA codebook
// (".qdc") and importing a codebook from either, another project's options file (".lpj") or
// package (".hprj", ".hpj"), or a text-mining dictionary (".cat", ".lmodel": any other name).
//
// An export line is a shortened [CODES] line:
//   category  TAB x level, name | state
//   code      "\" x level, name | description | creation stamp | keywords (older place) |
//             colour | state | shortcut | column 4
// so a category comes back without description and in red, and a code without column 5.

#include <QString>
#include <QStringList>

#include "codebook/CodeTreeCommands.h"

namespace codebook {

class Codebook;
class CodeTreeModel;

QStringList ExportLines(const CodeTreeModel& tree);
// Writes the export lines to the name with its extension changed to ".kcb", or as a REFI-QDA
// codebook (".qdc") when exchange is set or the name ends so; the name written, empty when the
// file could not be written.
QString ExportCodebookFile(const CodeTreeModel& tree, const QString& fileName, bool exchange = false);

// "Merge resulted in N new categorie(s) and M new code(s)."
QString MergeSummary(int categories, int codes);

// Imports a codebook file into the codebook, asking whether to merge or to override an existing
// codebook, and saves the codebook. False when nothing was imported (a question answered No, or
// a source that cannot be read, which the user is told about).
bool ImportCodebookFile(Codebook& codebook, const QString& fileName, const CodebookLogFn& log);

}  // namespace codebook
