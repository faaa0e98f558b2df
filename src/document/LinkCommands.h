#pragma once

// The link commands without their windows: creating a link on a passage or a coding, the
// pending source of a link between two places of the project and its completion at a passage
// or a coding, and removing links with whatever they left in other documents. Rows of the Link
// table and documents of other cases are reached through the callbacks of LinkPlace, so the
// commands run over a real project or over a test's stand-ins alike.

#include <QString>
#include <QStringList>

#include <functional>

namespace richtext {
class RichText;
}

namespace HyperlinkFrm {

// The pending source of a link between two places: XRefKey is the whole coding name when the
// source is a coding (it holds ":"), the key of the temporary bookmark around the passage
// otherwise; empty when no source is pending.
extern QString XRefKey;
extern QString xRefRecId;
extern int XRefRecNo;
extern QString xRefVar;
extern QString xRefDesc;
// The record id of the case chosen for a case link.
extern QString LinkCase;
// The key of the link being followed, while it is followed.
extern QString xRefKeys;
void ResetHyperlinkFrm();
bool SourcePending();
void ClearPendingSource();

// The key of a coding name (its ten characters after "%"), which names the coding's link row.
QString CodingKey(const QString& codingName);

// The Link table.
struct LinkRows {
    std::function<void(const QString& caseId, const QString& key, const QString& context)> append;
    std::function<void(const QString& key)> remove;
    std::function<QString(const QString& key)> get;
    std::function<void(const QString& key, const QString& context)> modify;
};

// Where the command runs: the shown document of the current case, and the way to the
// documents of other cases.
struct LinkPlace {
    richtext::RichText* editor = nullptr;
    QString caseId;
    int recordNo = -1;
    QString variable;
    // The variables that hold rich-text documents.
    QStringList documentVariables;
    // The entries of the document selector: documents, pictures and memos. A coding, of text or
    // of a picture's area, can be a link's end in any of them.
    QStringList listedVariables;
    // Runs change on a case's stored document of the variable and stores it (on the shown
    // document when it is that one); false when the case is not found.
    std::function<bool(const QString& caseId, const QString& variable,
                       const std::function<void(richtext::RichText&)>& change)>
        editCase;
    // Writes the shown document into the case table.
    std::function<void()> saveShown;
    std::function<QString()> newKey;
};

// What the link dialog gave: its type entry (0 "Web Page" ... 5 "Text or Coded Segment"), link
// text and description; the geographic and time entries carry their built link string.
struct LinkInput {
    int type = 0;
    QString linkText;
    QString description;
    QString builtLink;  // entries 2 and 3
};
// The link string of a dialog's input for the types that are written at once (0 to 4).
QString LinkStringOf(const LinkInput& in);

// Forgets a pending source; a passage source loses its temporary bookmark in its document.
void RemoveHyperlinkSource(const LinkPlace& place);

// Create on the selected passage: a row and a hyperlink for types 0 to 4; for type 5 the
// passage becomes the pending source. False when nothing was done (no selection).
bool CreatePassageLink(const LinkPlace& place, const LinkRows& rows, const LinkInput& in);
// Create on a coding: its key names the row; for type 5 the coding becomes the pending source.
void CreateCodingLink(const LinkPlace& place, const LinkRows& rows, const QString& codingName, const LinkInput& in);

// Completes the pending link at the selected passage of the shown document.
void SetDestinationAtPassage(const LinkPlace& place, const LinkRows& rows, bool twoWay);
// Completes the pending link at a coding of the shown document (destKey: its key). askBack asks
// whether to link back when the source is a coding. False when nothing was written.
bool SetDestinationAtCoding(const LinkPlace& place, const LinkRows& rows, const QString& destKey,
                            const std::function<bool()>& askBack);

// The bookmark a one-way link ("7") points to, removed from its document.
void RemoveDestinationBookmark(const LinkPlace& place, const QString& link);
// The hyperlinks of the other end of a two-way link ("5"), removed from its document.
void RemoveDestination(const LinkPlace& place, const QString& link);
// Removes the hyperlink at the caret: a web link loses its attribute only; a project link also
// what it left elsewhere and the row its target names. False when no hyperlink is at the caret.
bool RemoveHyperlinkAtCaret(const LinkPlace& place, const LinkRows& rows);
// Removes a coding's link row (and, for a one-way link, its destination bookmark).
void RemoveCodingLink(const LinkPlace& place, const LinkRows& rows, const QString& codingKey, const QString& link);

// The link string after editing: types 2 and 3 as built, 4 as on creation, 5 to 7 keep type
// and target with the new description, 0 and 1 take the new text.
QString EditedLink(const QString& oldLink, const LinkInput& in);

}  // namespace HyperlinkFrm
