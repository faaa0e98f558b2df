#pragma once

// The AI table query and the document assistant without their windows: the rows of a result grid
// numbered and cut into blocks, the instructions sent with them, and a filter answer turned into
// the rows to keep.
//
// Row numbers are the grid's row indexes counted from 1 below the title row. The model is asked
// to name rows by these numbers; a number that names no row of the grid is reported and never
// hides or shows anything.

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

namespace AITableQuery {

// What the dialog was opened for (its pop-up menu's tags).
enum Action { None = 0, Filter = 1, Question = 2, RemoveFilter = 3 };

// The program-settings sections of the two histories.
inline const QString kFilterHistory = QStringLiteral("AI Table Filter");
inline const QString kQuestionHistory = QStringLiteral("AI Table Question");
// The letters of the two kinds of saved queries in the program's query store.
inline constexpr QChar kFilterQueryType = u'R';
inline constexpr QChar kQuestionQueryType = u'Q';
// A block of the each-row mode is closed before a row that would take it past this estimate.
inline constexpr int kBlockTokens = 5000;
// OK and "Save query" wait for a question longer than this (trimmed).
inline constexpr int kShortestQuestion = 9;

// The column holding the rows' text: colNo when above 0, else the first titled "Text"; -1 when
// there is none ("Text field not found!").
int TextColumn(const QStringList& titles, int colNo);

// The entry of one row in a block: its number line, the trimmed text, a line of one blank.
QString RowEntry(int row, const QString& text);

struct Blocks {
    QStringList blocks;       // each-row mode: the data files' texts, in order
    QString dataText;         // a question about the data as a whole: all rows in one text
    int multipleDataTokens = 0;
    int maxBlockSize = 0;
    QVector<int> rowsSent;    // the numbers of the rows with text, in grid order
};
// rowTexts[i] is the text cell of row i + 1, highlighting still in it. Rows without text are not
// sent. In each-row mode a block is written before a row that would take its estimate past
// kBlockTokens, so a row larger than that goes alone; an empty block is never written.
Blocks BuildBlocks(const QStringList& rowTexts, bool eachRow, const std::function<int(const QString&)>& estimate);

// The user prompt's instruction after its topic line.
QString FilterInstruction(const QString& question);
QString QuestionInstruction(const QString& question, bool eachRow);

// The rows a filter answer names: a line holding "<" gives the number it holds (at most four
// characters skipped before it), a line without one names a row only when it is exactly its
// number. Sorted, each once.
QVector<int> NamedRows(const QStringList& answerLines);

struct FilterOutcome {
    QVector<int> keep;     // rows of the grid the answer names, sorted
    QVector<int> unknown;  // numbers the answer names that are no row of the grid
    QVector<int> hide;     // rows 1..rowCount to hide
    bool apply = false;    // false when the answer names no row of the grid: nothing changes
};
FilterOutcome FilterRows(const QStringList& answerLines, int rowCount);
// The message for numbers that name no row; empty when there are none.
QString UnknownRowsMessage(const QVector<int>& unknown);

// --- The document assistant ---------------------------------------------------------------
enum DocTask { Summary = 1, BulletSummary = 2, OwnQuestion = 3 };
// The user prompt's line after the topic line.
QString DocInstruction(DocTask task, const QString& question);

}  // namespace AITableQuery
