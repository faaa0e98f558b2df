#pragma once

// The project notepad's content: one free-form rich text per project, kept in the support
// database as the miscellaneous data of type 2, so that it travels with the project package.

#include <QString>

class TDM;

namespace richtext {
class RichText;
}

namespace TakeNote {

inline constexpr int kNoteType = 2;

// The notepad file older projects kept beside the working case table (".NOTE"); empty when no
// case table is named.
QString OldNoteFile();

// Clears the editor and loads the notepad: the type-2 row when there is one; otherwise the older
// ".NOTE" file when it exists (else nothing), stored at once so that the row exists from then on.
void LoadNote(TDM& dm, richtext::RichText& editor);
// Stores the editor's rich text in the type-2 row, which is made when missing.
void SaveNote(TDM& dm, const richtext::RichText& editor);

// "[" long date " - " long time "]": the stamp "Insert Date & Time" puts at the caret.
QString DateTimeStamp();

}  // namespace TakeNote
