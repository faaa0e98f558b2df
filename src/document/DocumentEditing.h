#pragma once

// Loading and editing the shown document without the window: what kind of variable a document
// selector entry is, when the view may be edited, how a stored value reaches an editor and
// back, deleting a selection together with the codings that start or end in it, and the
// paragraph repair over all cases.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

class TAdsTable;
class TField;

namespace richtext {
class RichText;
}

namespace MainUnit {

enum class DocVarKind { None, Document, Image, Memo };

// The kind of a case-table field: a BLOB field of a document variable holds rich text, one of
// an image variable an image reference, a memo field plain text.
DocVarKind KindOfDocVar(TAdsTable& table, const QString& variable);
// The entries of the document selector: document, image and memo variables in field order.
QStringList DocumentVariables(TAdsTable& table);
// Whether a document variable's shown document may be edited: the user has "Modify documents"
// (rights position 4) and the variable is not read-only.
bool DocumentEditable(const QString& rights, bool variableReadOnly);
// The read-only attribute of a variable's descriptor; false when there is none.
bool DocumentReadonly(const QString& variable);

// Loads the current record's value of a document or memo variable into an editor: rich text
// (any format the reader knows) for documents, ANSI text for memos. The editor is unmodified
// afterwards.
void LoadDocument(TAdsTable& table, const QString& variable, richtext::RichText& editor);
// Writes the editor into the current record's field (RTF for documents, ANSI for memos) and
// posts it; the editor is unmodified afterwards.
void StoreDocument(TAdsTable& table, const QString& variable, richtext::RichText& editor);

// The trace line written when the view loads a variable: "Load Memo", the record number, the
// previous and the new variable, whether the view was modified and whether the case table was
// being edited, separated by tabs, flags as "True" or "False".
QString LoadMemoTraceLine(quint32 record, const QString& previous, const QString& now, bool memoModified,
                          bool editMode);

// Deletes the selection and every coding (bookmark) whose start or end marker lies in it; the
// markers of other codings and of links are kept. False when nothing was selected.
bool DeleteAnyBookmarks(richtext::RichText& editor);

// A walk over the case table: its controls stay disabled while it lives, and afterwards the
// table is back on the record it started on (when that still exists), also after an error.
class CaseTableWalk {
public:
    explicit CaseTableWalk(TAdsTable& table);
    ~CaseTableWalk();
    CaseTableWalk(const CaseTableWalk&) = delete;
    CaseTableWalk& operator=(const CaseTableWalk&) = delete;
    quint32 startRecord() const { return record_; }

private:
    TAdsTable& table_;
    quint32 record_ = 0;
};

// Changes documents over every case the table lists (its filter respected): each document of
// the variables whose stored value worthLoading lets through (every one when unset) is loaded
// into a scratch editor, change returns how many changes it made there, and changed documents
// are written back. The table's controls stay disabled meanwhile. progress gets the percentage
// at most every half second and returns false to stop. The table's current record is left
// where it was when it still exists. Returns the number of changes. With fromCurrent the walk
// starts at the current case instead of the first; with onlyCurrent it changes that case alone.
int ChangeDocumentsAllCases(TAdsTable& table, const QStringList& variables,
                            const std::function<int(richtext::RichText&)>& change,
                            const std::function<bool(double)>& progress = {},
                            const std::function<bool(const QString& stored)>& worthLoading = {},
                            bool fromCurrent = false, bool onlyCurrent = false);

// "Fix Paragraphs" for all cases: repairs the variable's document of every case the table
// lists and writes back the changed ones. Returns the number of fixes.
int FixParagraphsAllCases(TAdsTable& table, const QString& variable,
                          const std::function<bool(double)>& progress = {});

// Ctrl+Alt+G in the document view: deletes every picture of the variable's document in every
// case the table lists and writes back the changed ones. Returns the number of pictures removed.
int RemoveGraphicsAllCases(TAdsTable& table, const QString& variable,
                           const std::function<bool(double)>& progress = {});

}  // namespace MainUnit
