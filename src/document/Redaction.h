#pragma once

// Redaction: passages made unreadable in the documents themselves. Every visible character of a
// passage becomes a full block in "Courier New", and a passage of four characters or more first
// loses characters so that its row of blocks takes about the room the text took in its own font.

#include <QString>
#include <QStringList>

#include <functional>

class TAdsTable;

namespace richtext {
class RichText;
}

namespace RedactFrm {

inline constexpr QChar kBlock = QChar(0x2588);
inline const QString kRedactFont = QStringLiteral("Courier New");

// Width of text drawn in a font family at its default size (pixels of a screen-like device).
double GetSelWidth(const QString& text, const QString& fontName);

// How many characters a line of n characters loses: the nearest integer (halves to even) to
// n - n * w1 / w2, where w1 is its width in its own font and w2 in "Courier New"; none below 4.
int CharactersToDrop(int n, double w1, double w2);

// Redacts one line: the editor's selection from s over n positions.
void RedactLine(richtext::RichText& editor, int s, int n);

// Redacts the editor's selection, line by line; paragraph ends and line breaks stay. Marks the
// editor modified; false when nothing was selected or the editor refused the change.
bool RedactSelectedText(richtext::RichText& editor);

struct RedactRequest {
    QString code;              // codings of this code are redacted
    QStringList fields;        // document fields worked on
    bool deleteCoding = false;  // remove the coding afterwards (its text stays)
    QString rights, user;      // the access filter of the codings the user may see
};

// "Redact document" over every case the table lists: in each chosen field whose stored text has
// codings, the text of every coding of the code (that the user may see) is redacted and, when
// asked, the coding removed; changed documents are written back at once. progress as for the
// other bulk passes. The table stays on the case it started on. Returns the number of passages
// redacted.
int RedactDocuments(TAdsTable& table, const RedactRequest& request,
                    const std::function<bool(double)>& progress = {});

// Rewrites the case table without the space the old versions of rewritten documents left in
// its memo file, so that redacted text survives nowhere on disk.
void DropOldDocumentVersions(TAdsTable& table);

}  // namespace RedactFrm
