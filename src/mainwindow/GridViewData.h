#pragma once

// The grid view of documents without its window: one row per case whose document is not empty,
// with the case description, the document's text cut for a cell, and the HTML code marks of the
// codes used in it; the text and code filter over those rows, the sorts, and the set of record
// numbers that restricts retrievals while the grid filter applies to them.

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/KMiscColors.h"

namespace GridViewFrm {

// Ends every cell text that was cut; the filter, the text-length sort and the quote button
// recognise an incomplete row by it.
inline const QString kSnipNotice = QStringLiteral("***** SEE TEXT EDITOR WINDOW BELOW FOR THE FULL TEXT ****");

// The cut text with everything from the first blank of its last 13 characters on removed (the
// text as it is when none of them is a blank).
QString LastSpacePosition(const QString& cut);
// A document's plain text for a cell: leading characters 9..32 dropped; a text longer than
// maxLength cut at the last blanks before it, followed by "...</P></P>" and the notice.
QString SnipText(const QString& text, int maxLength);
// The same for the document view's copy: leading characters up to 32 dropped, and "..." with two
// line breaks before the notice.
QString WideSnipText(const QString& text, int maxLength);
bool IsSnipped(const QString& cell);
// What "Find similar" starts from: each row's text (without highlighting) cut where its snip
// tail begins, cleaned of link marks and control characters and trimmed, each followed by a
// line break.
QString ExampleText(const QStringList& rowTexts);
// The text filter's expression once the words picked in the word cloud join it: the words alone
// when the filter is off or the expression blank, else joined with AND (the old expression in
// parentheses when it holds a blank, so its own ORs keep their meaning).
QString CloudWordsFilter(bool filterOn, const QString& expression, const QString& words);

// "#rrggbb" in lower case.
QString ColorToHtml(KMisc::TColor color);
// The memo type of a coding name: -1 without a non-blank memo after "¦", else the first digit
// after the first "-" following "%" (0 when there is none).
int CodingMemoType(const QString& codingName);
// The written colour of the memo marker of a memo type (0 to 5).
QString MemoMarkerColor(int memoType);

struct CodeMarkLists {
    // The code's colour; nothing for a code without a colour entry.
    std::function<std::optional<KMisc::TColor>(const QString& code)> colorOf;
    QStringList hidden;  // codes hidden in the code tree
};
// The code-marks cell of one document from the names of the codings the current coder may see.
QString CodeMarkString(const QStringList& visibleCodingNames, const CodeMarkLists& lists);
// Number of lines of a code-marks cell.
int CodeCount(const QString& marks);

// The code condition of the filter, in the order of the dialog's list.
enum CodeFilterKind { IsUncoded = 0, IsCoded, LessThan, MoreThan, ContainsEither, ContainsAll, DontContain };
inline const QStringList kCodeFilterCaptions = {
    QStringLiteral("Is uncoded"),      QStringLiteral("Is coded"),     QStringLiteral("Less than"),
    QStringLiteral("More than"),       QStringLiteral("Contains either"), QStringLiteral("Contains all"),
    QStringLiteral("Don't contain")};

struct GridFilter {
    bool textFilter = false;
    QString expression;
    bool wholeWords = true;
    bool caseSensitive = false;
    bool codeFilter = false;
    int codeFilterType = ContainsEither;
    int nbCodes = 1;
    QStringList codes;  // checked codes
    // The text filter counts only with an expression that is not blank.
    bool textOn() const { return textFilter && !expression.trimmed().isEmpty(); }
};
bool MatchCodeFilter(const QString& marks, const GridFilter& filter);

// The boolean word search the filter runs: words joined by AND, OR and NOT (a blank between two
// words means AND), with parentheses; whole words, no regard to case. The matched words of the
// last evaluation are kept for highlighting.
class GridWordSearch {
public:
    virtual ~GridWordSearch();
    // False, with the message to show, when the expression cannot be read.
    virtual bool Prepare(const QString& expression, QString& error) = 0;
    virtual bool Evaluate(const QString& text) = 0;
    virtual QStringList MatchedWords() const = 0;
};
std::unique_ptr<GridWordSearch> NewGridWordSearch();

// The grid's options, section "GRID" of the program settings.
struct GridOptions {
    int maxLength = 1000;
    bool gridFilter = true;
    bool alphaOnly = false;
    static int ClampLength(int length) { return length < 100 ? 100 : length > 5000 ? 5000 : length; }
    void Read();
    void Write() const;
};

struct GridRow {
    QString desc;       // column 0
    QString text;       // column 1, highlighted while a text filter shows its words
    QString marks;      // column 2
    quint32 record = 0; // column 3
    bool shown = true;  // column 4: "T" or "F"
    QString plain;      // column 5: column 1 without highlighting, while highlighted
    QString sortKey;    // column 6
    // A row opened without its document holds only its record number until it is read; one
    // whose document turns out to hold no text is no row of the grid and is left out everywhere.
    bool read = true;
    bool empty = false;
};

// What the rows read of the open project. walk visits the cases in the table's order and filter
// and puts the current case back afterwards.
class GridSource {
public:
    virtual ~GridSource();
    // visit(record, index, count) returns false to stop.
    virtual void walk(const std::function<bool(quint32 record, int index, int count)>& visit) = 0;
    // The current case's document field as stored (rich text), its description, and the coding
    // names of the stored text the current coder may see.
    virtual QByteArray storedDocument(const QString& variable) = 0;
    virtual QString caseDesc() = 0;
    virtual QStringList visibleCodings(const QByteArray& stored) = 0;
    // A record's whole document as plain text.
    virtual QString documentText(quint32 record, const QString& variable) = 0;
    // Percentage done, at most every half second.
    virtual void progress(const QString& caption, int percent) {
        (void)caption, (void)percent;
    }
    // The word search the text filter runs; the program's own evaluator lives in a later layer
    // and comes in through the source the window gives.
    virtual std::unique_ptr<GridWordSearch> wordSearch(const GridFilter& filter) {
        (void)filter;
        return NewGridWordSearch();
    }
    // While walking: whether the current case's document may hold text, told without reading
    // the document (a source that cannot tell so cheaply says true: the row is read later and
    // dropped when its text is blank).
    virtual bool mayHoldText(const QString& variable) {
        (void)variable;
        return true;
    }
    // Makes a record current for storedDocument, caseDesc and visibleCodings outside a walk;
    // false when it cannot be read now (the row stays unread). readsDone follows a run of seeks.
    virtual bool seek(quint32 record) {
        (void)record;
        return false;
    }
    virtual void readsDone() {}
};

class TGridRows {
public:
    TGridRows();

    // Every row for the document variable; the filter marks, highlighting and sort are gone.
    void Load(GridSource& source, const QString& variable, int maxLength, const CodeMarkLists& lists);
    // The same rows, but only their record numbers are read now: a row's cells are read from the
    // source when first asked for (At), or by ReadFor and ReadAll. The source must outlive the
    // rows or the next Open, Load or Clear.
    void Open(GridSource& source, const QString& variable, int maxLength, const CodeMarkLists& lists);
    // Reads unread rows in order for about the given time (or a number of rows); answers how many
    // turned out to hold no text.
    int ReadFor(qint64 milliseconds);
    int ReadFirst(int count);
    // Reads every unread row; the whole-grid passes (filter, sorts) start with it.
    int ReadAll();
    bool Complete() const { return unread_ == 0; }
    // A row with its cells read (an unreadable row stays as it is).
    GridRow& At(int index);
    // The code marks of rows read from now on, and of a row read again.
    void SetLists(const CodeMarkLists& lists) { lists_ = lists; }
    const CodeMarkLists& lists() const { return lists_; }
    // No rows, as the grid is left when the view is undocked.
    void Clear();
    const std::vector<GridRow>& rows() const { return rows_; }
    std::vector<GridRow>& rows() { return rows_; }
    // Rows that hold text (while rows are unread, those not yet found blank).
    int Loaded() const { return int(rows_.size()) - empties_; }
    int Shown() const;
    int Coded() const;
    const QString& variable() const { return variable_; }
    int maxLength() const { return maxLength_; }

    // Record numbers of the rows that passed the last filter (after a load, every row), in
    // ascending order.
    const std::vector<quint32>& GridCaseList() const { return caseList_; }
    bool InList(quint32 record) const;

    enum class FilterOutcome { Removed, Applied, NoHit, Rejected };
    // Applies a filter to every row. Removed: neither filter is on (the set is then empty);
    // Rejected: the word search refused the expression (rows unchanged, message in error);
    // NoHit: no row passed (rows all shown again, unhighlighted).
    FilterOutcome ApplyFilter(const GridFilter& filter, GridSource& source, QString& error);
    // Puts back the unhighlighted texts; the marks and the set stay.
    void RemoveHighlighting();
    // Marks rows (indexes into rows()) as removed by the user.
    void RemoveRows(const std::vector<int>& indexes);

    // 0 none, 2 alphabetical, 3 text length, 4 number of codes, 5 record number.
    int LastSortKind() const { return lastSortKind_; }
    // Sorts by a kind; the kind sorted last reverses the order instead.
    void Sort(int kind, bool alphaOnly, GridSource* source);

private:
    void SortByKeys();
    // Orders the set once it is filled, so that InList can search it.
    void settleCaseList();
    // Reads one row from the source already sought; false when it could not be read now.
    bool readRow(GridSource& source, GridRow& row);
    // After the last unread row: the set holds the rows that hold text.
    void finishReading();
    template <class More>
    int readWhile(More more);

    std::vector<GridRow> rows_;
    GridSource* source_ = nullptr;
    CodeMarkLists lists_;
    int unread_ = 0;
    int empties_ = 0;
    size_t nextUnread_ = 0;
    // Plain numbers rather than texts: the list is made for every record when the grid opens.
    std::vector<quint32> caseList_;
    QString variable_;
    int maxLength_ = 500;
    int lastSortKind_ = 0;
};

// The caption of a result window with its hit count: visible and total data rows, and whether
// the only visible data row is empty in column 1. count receives the number of hits.
QString GridHitsCaption(const QString& title, int visibleRows, int totalRows, bool onlyRowEmpty, int& count);
// The width of a text column that takes the room the other visible columns leave.
int ExpandedColumnWidth(int gridWidth, const std::vector<int>& otherVisibleWidths);
// Where a code chosen in the grid's code box takes it: the first code item (image index 2, 3 or
// 4) at or after the index; empty when none.
QString ForceCode(int index, const QStringList& texts, const std::vector<int>& imageIndexes);

}  // namespace GridViewFrm
