#pragma once

// What every hit-list window shares, without the window: the rows of the grid, the memory of
// the last deleted row, the caption with the hit count, and coding one hit or every hit. A
// window differs from the others only by its traits (title, where a row's case and document are
// found) and by the coding service it hands over, which shows a hit in the main window and codes
// what is selected there.

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

namespace HitList {

// The rows of a grid: row 0 the titles, rows 1 and up one hit each. An empty result keeps one
// empty hit row.
using Rows = QVector<QStringList>;

// Whether a row holds nothing.
bool RowEmpty(const QStringList& row);
// The number of hit rows, 0 when the only one is empty.
int HitCount(const Rows& rows);

// The last deleted row, one per program (SaveAndDeleteRow and RestoreDeletedRow).
void ForgetDeletedRow();
bool HasDeletedRow();
// Remembers the row's cells and index and removes it; the only hit row is cleared instead.
void SaveAndDeleteRow(Rows& rows, int row);
// Puts the remembered row back at its index and forgets it; returns that index, -1 when nothing
// was remembered.
int RestoreDeletedRow(Rows& rows);

// The hits grouped by the value of one column: groups in ascending order of their value (case
// ignored, numbers by value), hits keeping their order within a group. An empty row forms no
// group.
struct HitGroup {
    QString value;
    QVector<int> rows;  // indexes into the rows, from 1
};
QVector<HitGroup> GroupRows(const Rows& rows, int column);

// Where a window keeps a hit's case and document.
struct Traits {
    QString title;        // caption before the count, "Code retrieval - "
    int locatorColumn = 0;
    QChar locatorSeparator = u'\t';
    int variableField = 2;  // the locator's field (from 1) naming the document variable
};
quint32 RecordOf(const QStringList& row, const Traits& traits);
QString VariableOf(const QStringList& row, const Traits& traits);

// The main window's side of coding hits.
class CodingService {
public:
    virtual ~CodingService();
    // Shows the hit of a row: moves to its case and document and selects its text. False when
    // the hit cannot be shown.
    virtual bool showHit(int row) = 0;
    // Codes the selection with a new coding of the code and returns the coding's key (empty when
    // nothing was coded). storeNow writes the document into its case afterwards.
    virtual QString codeSelection(const QString& code, bool storeNow) = 0;
    virtual QString caseDesc() = 0;
    virtual void keepLog(const QString& code, const QString& text, const QString& details, int category) = 0;
    // Bulk mode around coding every hit (views hidden, fast browsing); leaving it puts the case
    // that was current back.
    virtual void beginBulk() {}
    virtual void endBulk() {}
    // F2 in a hit grid: the list of code shortcuts.
    virtual void listShortcuts() {}
    // Applies the code bound to a shortcut to the document view's selection (the whole document
    // when nothing is selected); false when no code has that shortcut.
    virtual bool codeByShortcut(QChar shortcut) {
        (void)shortcut;
        return false;
    }
};

// The code of the coding bar's code box: its text after the last "\".
QString CodeOfCodeBox(const QString& text);

// Codes one hit (the row is shown first) and writes "KHM". Returns the key, empty when nothing
// was coded.
QString CodeOneHit(const Rows& rows, int row, const QString& code, const Traits& traits, CodingService& service);

// Whether coding the row must store its document now: the next hit lies in another case or
// document, or there is none. A document is thus stored exactly once, after its last hit, in
// whatever order the rows stand.
bool StoreNow(const Rows& rows, int row, const Traits& traits);

// Codes every hit after the caller has confirmed, in bulk mode, and writes one "KHA" with the
// number coded. Rows are first sorted by document variable when several were searched
// (sortVariableColumn >= 0). Returns the keys. An error ends the loop: the hits coded so far are
// logged and bulk mode is left.
QStringList CodeAllHits(Rows& rows, const QString& code, const QString& docVarList, int sortVariableColumn,
                        const Traits& traits, CodingService& service);
// The question asked first.
QString CodeAllQuestion(int hitCount);

// The search footer: the first hit row after from (from 1; 0 searches from the top), wrapping
// round to the top, with a cell that holds text, ignoring letter case and the "<B>" marks.
// Columns in skip (the locator) are not searched. -1 when no row holds it or text is empty.
int FindRow(const Rows& rows, const QString& text, int from, const QList<int>& skip = {});

// The column-order list of a hit grid: the titles it knows, in the order the user left them.
// The hidden locator stands as "a a a".
QStringList DefaultColumnOrder();
// A column moved by the user: its title goes just after the title now on its left, or first
// when that one is not in the list (or there is none).
void ColumnMoved(QStringList& order, const QString& moved, const QString& leftOf);
// The order a result's columns are shown in: header indexes sorted by their title's place in the
// order list; titles the list does not know yet (variables) are appended to it first, in header
// order. An empty title is the locator.
QVector<int> VisualOrder(QStringList& order, const QStringList& header);

}  // namespace HitList
