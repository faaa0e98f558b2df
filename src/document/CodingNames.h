#pragma once

// The coding name: everything the program knows about a text coding is packed into the name of
// its bookmark, and every retrieval reads it back through GetCodeInfo.
//
//   code ":" day "&" coder "%" key ["-" memo digits] "¦" memo
//
// Each part ends at the first occurrence of its separator. The key is ten characters of
// KMisc::RandomKey; the three memo digits list the memo types (0 to 5) that hold text, the first
// of them deciding the colour of the memo box; the memo is one text (older form) or six texts
// joined by U+001F, kept on one line with U+2020 for line breaks and U+001A for TABs. Bulk coders
// write no memo digits, and the coding table may even leave out the "¦".
//
// These are the main window's coding-name routines without the window.

#include <QChar>
#include <QString>
#include <QStringList>

#include "platform/runtime/FormatSettings.h"

namespace richtext {
class RichText;
}

namespace MainUnit {

inline constexpr QChar kMemoSeparator = QChar(0x00A6);   // "¦" between the key part and the memo
inline constexpr QChar kMemoTypeSeparator = QChar(0x1F);  // between the six memo texts
inline constexpr QChar kLineBreakMark = QChar(0x2020);    // "†": a line break inside a name
inline constexpr QChar kMemoEndMark = QChar(0x00A0);      // ends a memo written by the memo command
inline constexpr int kMemoTypeCount = 6;

// The memo digits of the coding decoded last ("000" by default) and the memo type they start
// with. The memo dialog and the memo list read them.
extern QString CodeBytes;
extern int CurrentCommentType;
void ResetCodingNames();

// Decodes a coding name. Missing separators give empty parts; a day number is shown as a date
// (a day count with a fraction as a date and time) in the given format, any other date part as
// it stands. Never fails. Sets CodeBytes and CurrentCommentType.
void GetCodeInfo(const QString& name, QString& code, QString& date, QString& coder, QString& memo,
                 QString& key, const kv::rt::TFormatSettings& fs = kv::rt::SystemFormatSettings());

// The key with its memo digits: the text between "%" and "¦"; empty when the name has no "¦".
QString GetRKey(const QString& name);

// The code of a coding name: its text before the first ":" (the whole name when there is none).
QString CodeOfName(const QString& name);

// A manual coding's name: code ":" day "&" coder "%" key "-000¦". A code given with its category
// path ("Cat\Sub\Code") keeps only the text after the last "\".
QString FormCodingName(const QString& code, const QString& day, const QString& coder, const QString& key);
// The same for a coding made now by the given coder, with a fresh key.
QString NewCodingName(const QString& code, const QString& coder);
// The characters a coder's name cannot hold: they separate the fields of a coding's name, or
// the names of a list of codings.
QString CoderNameForbidden();
// A coder's name that new codings can carry: not blank, none of the forbidden characters, no
// control characters.
bool CoderNameAllowed(const QString& name);

// The memo digits of six memo texts: the types whose text is not blank, in ascending order,
// padded with "0" and cut to three characters.
QString MemoDigits(const QStringList& memoTexts);
// The memo part of a name for six memo texts: each trimmed, joined by U+001F and closed with
// U+00A0; empty when every text is blank. Line breaks and TABs are marked so that the memo stays
// on one line.
QString EncodeMemo(const QStringList& memoTexts);
// The name with a new memo: the part up to "¦" with its memo digits replaced (or "-" and the
// digits appended when it has none), then "¦" and the encoded memo.
QString NameWithMemo(const QString& name, const QString& memoDigits, const QString& encodedMemo);
// The name recoded to another code: the new code followed by the old name from its ":" on.
QString RecodedName(const QString& newCode, const QString& oldName);

// Inserts a coding around the editor's selection. A "{" has no place in a bookmark name and
// becomes a blank. False when the editor refuses (read-only, name already used, empty name).
bool AddBookmark(richtext::RichText& editor, const QString& name);

}  // namespace MainUnit
