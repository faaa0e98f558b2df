#pragma once

// A new project from a HyperResearch study (".HS2"). The study is text cut into sections at
// each character U+0001, taken one after another:
//
//   1  sources, one a line after a first line that is skipped: file name, folder, kind
//      ("TEXT" for a text, anything else a picture), separated by commas
//   2  case names, one a line
//   3  code names, one a line
//   4  for each case of section 2, five sections: the columns of its coding rows, one value a
//      line (memo flag, code name, kind "TEXT" or "IMAGE", position, source name); the first
//      section gives the number of rows. A text's position is "first,last" (characters from 1)
//   5  the number of memo records
//   6  for each memo record two sections: TAB-separated fields (2 source, 4 position, 5 code),
//      then the memo's text
//
// A section's line break right after the U+0001 and its last line break belong to the
// separator. Counts are never trusted beyond the sections the file has.
//
// Sources are looked for beside the study (in the folder the study names when that folder is
// relative and inside it, else by file name alone): a study never pulls in files from
// elsewhere on the disk.

#include "exchange/ForeignProject.h"

namespace richtext {
class RichText;
}

namespace ForeignImport {

// 10,000,000 minus the number before the position's first comma, as decimal text; empty when
// there is no such number.
QString GetRNumber(const QString& position);

// Where the expected text starts in the selection's text (from 1): 0 when not found.
int MatchPos(const QString& selection, const QString& expected);

ImportResult ImportHS2(const QString& studyFile, const QString& workFolder, ImportSettings& settings);

}  // namespace ForeignImport
