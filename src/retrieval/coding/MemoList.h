#pragma once

// The memo list without its window: every coding memo of the project, one row per memo text
// (a coding's memo holds up to six texts, one per memo type), with the case, code, coder, date,
// coded text or area picture and document variable; and the changes to the rows after a memo
// was edited in the main window.

#include <QImage>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <utility>

#include "platform/runtime/FormatSettings.h"
#include "retrieval/coding/CodingRetrieval.h"

namespace CommentListFrm {

struct MemoRow {
    int type = 0;
    QString label, memo, caseDesc, code, coder, date, text;
    QImage picture;  // the coded area of an image coding
    QString variable;
    QString recinfo;  // record TAB variable TAB coding name
};

// The memo texts of a coding name with their types: one per non-blank part of a six-part memo,
// or the single text under the type of the name's first memo digit. labels are the six memo
// labels.
QVector<std::pair<int, QString>> MemoTexts(const QString& name);

// "Memo list (1 memo)", "Memo list (N memos)".
QString MemoListCaption(int count);

struct MemoListResult {
    QVector<MemoRow> rows;
    QVector<int> types;  // the memo types present, ascending
};
// Walks the source's cases and collects the memo rows of every coding the coder may see in the
// given document variables. A case that cannot be read is skipped. progress gets percentages
// and returns false to stop.
MemoListResult CollectMemos(CodeRetrievalFrm::RetrievalSource& source, const QStringList& docVars,
                            const QStringList& labels, const std::function<bool(int)>& progress = {},
                            const kv::rt::TFormatSettings& fs = kv::rt::SystemFormatSettings());

// After the memo of the row at current changed from oldName to newName: the rows of that coding
// point at the new name and show the new texts, a type that gained a text gets a row (copied
// from the current row), a type that lost its text loses its last row.
void AfterMemoEdit(QVector<MemoRow>& rows, int current, const QString& oldName, const QString& newName,
                   const QStringList& labels);

// Grouping of the list: rows gathered under a heading per memo type, category of the code,
// code or coder.
enum class MemoGrouping { None, MemoType, Category, Code, Coder };

struct MemoGroup {
    QString title;      // the group's value and its number of rows: "Fear (2)"
    QVector<int> rows;  // indices into the rows, in their list order
};
// The groups of the rows: memo types in type order (titled by their labels), the others by
// their value without regard to case; an empty value (a code outside every category, a coding
// without coder) is its own group "(none)", last. categoryOf gives a code's category.
QVector<MemoGroup> GroupMemoRows(const QVector<MemoRow>& rows, MemoGrouping by,
                                 const std::function<QString(const QString& code)>& categoryOf = {});

}  // namespace CommentListFrm
