#pragma once

// A new project from an N6 project. The ".STP" file only tells where the project lies: its
// files are in the folder "DATABASE" beside it.
//
//   DOCSYS               from the second line on, one document a line: the first double-quoted
//                        string its name, the second its file name in "DOCFILES"
//   DOCFILES/<file>      the document's text, one paragraph a line
//   IndexSys             from the second line on, one index node a line, depth first:
//                          ("title" "description" "memo file") (("doc" (s . e) ...) ...) n)
//                        where n, the last token, is the number of children that follow at
//                        the next level (below 1: a leaf), and each (s . e) codes the text
//                        units s to e of the document
//   DOCFACTS/<file>      the document's text units: "(a . b) (a . b) ...", each unit a + b
//                        characters of the document from where the one before ended
//   NODEMEMS/<memo>      a node's memo
//
// Documents become cases (FILE labelled with the document's name, DOCUMENT its text), the index
// tree the codebook, node descriptions and memos code descriptions, and the codings cover whole
// paragraphs: from the paragraph where unit s starts to the one where unit e ends.

#include "exchange/ForeignProject.h"

namespace ForeignImport {

// The index tree is read with at most this many open levels; a deeper tree is refused.
inline constexpr int kMaxN6Levels = 29;

ImportResult ImportN6(const QString& stpFile, const QString& workFolder, ImportSettings& settings);

// The text units of one document as (first paragraph, last paragraph) pairs, the last pair
// repeated once at the end; false when the unit list cannot be read.
bool N6UnitTable(const QString& unitText, const richtext::RichText& document, std::vector<std::pair<int, int>>& units);

}  // namespace ForeignImport
