#pragma once

// Text-mining dictionaries merged into the codebook. The text-mining program keeps its
// categorisation dictionaries as indented text, in a ".cat" file or in the [CATEGORIZATION]
// section of a ".lmodel" model file:
//   - the level of a line is 1 + the number of TABs it starts with (at most 20 levels);
//   - a line without "(" is a category named by its text;
//   - a line with "(" is a keyword line: right below its category, one TAB deeper, the keyword
//     being the text before the first " (" (a weight or note follows).
// The dictionary's categories become categories under one category named after the file, its
// innermost categories become codes (red, normal) and the keywords under them the codes'
// keywords. The import always merges into the codebook.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

namespace codebook {

class Codebook;

// The number of TABs the text starts with.
int GetLevel(const QString& text);
// The prefix character once per TAB of a full path, then the text after the path's last TAB.
QString FixPrefix(const QString& fullPath, QChar prefix);
// The keywords of the category of that full path ("\tA\tB"), joined by the codebook's line
// mark: the keyword lines right below the first dictionary line that equals the category's own
// line (no regard to case), without those holding an at sign.
QString GetKeywordUnder(const QStringList& dictionary, const QString& fullPath);

// The lines of a dictionary file: the [CATEGORIZATION] section when the path names a ".lmodel"
// file, else the whole file. Raises kv::rt::EInOutError when the file cannot be read.
QStringList ReadLexmetraDictionary(const QString& fileName);
// Why the lines cannot be taken as a dictionary ("" when they can): binary content, categories
// deeper than 20 levels, or no category at all.
QString CheckLexmetraDictionary(const QStringList& dictionary, const QString& fileName);

// The codebook text of a dictionary, as the [CODES] section of an options file holds it: an
// empty line, "[CODES]", the category named after the file (without its folder), then one line
// per dictionary category in file order. clock gives the current time: once for the time digits
// that every code's creation stamp shares, and for each code's day number.
QStringList LexmetraDicLines(const QStringList& dictionary, const QString& fileName,
                             const std::function<QDateTime()>& clock);

// Reads the dictionary, merges its categories and codes into the codebook and saves it, writing
// the merge into the command log. False, with the user told why, when the file gives no
// dictionary; the codebook is then unchanged. Raises kv::rt::EInOutError for an unreadable file.
bool AppendLexmetraDic(Codebook& codebook, const QString& fileName);

}  // namespace codebook
