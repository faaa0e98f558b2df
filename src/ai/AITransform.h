#pragma once

// Text transformation and extraction without their windows: the case texts numbered by record
// number and cut into blocks, the numbered answers read back, and the answers written into a
// variable of the case table through the data module (so the log, the filter and an undo see
// them like any other change).
//
// Answers are taken only for the records this run sent: a number the run did not send is
// reported and left out, and text before the first numbered line belongs to no case.

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <functional>
#include <optional>

#include "ai/AIScriptFiles.h"

class TAIEngine;
class TDM;

namespace AITransform {

struct Case {
    qint64 number = 0;  // the case's record number
    QString text;       // the plain text sent for it
};

// The entry of one case in a data block.
QString CaseEntry(const Case& c);
// Transformation blocks: a block is written before a case whose text would take it past
// blockSize characters (a single case longer than that still goes, alone).
QStringList TransformBlocks(const QVector<Case>& cases, int blockSize);
// Extraction blocks: a block is closed once its text plus the text of the case just added
// passes 30,000 characters.
QStringList ExtractionBlocks(const QVector<Case>& cases);
inline constexpr int kExtractionBlockChars = 30000;

// Writes the blocks as the engine's data files 1, 2, ... with their token estimates; returns the
// number written. Raises kv::rt::EInOutError when a file cannot be written.
int WriteBlocks(TAIEngine& engine, const QStringList& blocks);

// --- Answers ----------------------------------------------------------------------------------
struct Answers {
    QMap<qint64, QString> byRecord;
    QStringList problems;  // every answer left out, and why
};
// The number of a line that starts a new answer ("<" integer ">"), or nothing.
std::optional<qint64> NumberOfAnswerLine(const QString& trimmedLine);
// Reads answer lines: a numbered line starts an answer, other lines add to it (each followed by
// a line break). Numbers outside sent are reported and their text is dropped; a second answer
// for a record replaces the first and is reported.
Answers ReadAnswers(const QStringList& lines, const QSet<qint64>& sent);
// The problems of a run as the user reads them: the first 20, then how many more.
QString ProblemSummary(const QStringList& problems);
// The lines of a reply file read as UTF-8, whatever its line ends; empty when it cannot be read.
QStringList ReadAnswerFile(const QString& fileName);

// --- Values ------------------------------------------------------------------------------------
// The first integer of an answer ("1,250 items" gives 1250); nothing when it holds none or it
// does not fit 32 bits.
std::optional<int> FirstInteger(const QString& text);
// The first decimal number ("," ends it, "." between digits is the point).
std::optional<double> FirstDouble(const QString& text);
// The position (from 1) of the label the answer names: the whole answer equal to a label, else
// the longest label found in it (letter case ignored); 0 when none.
int MatchLabel(const QStringList& labels, const QString& answer);
// The labels of a task's value-label text: one a line, blank lines dropped.
QStringList LabelsOf(const QString& valueLabels);

// The field definition of a document variable in the case table.
inline const QString kDocumentDefinition = QStringLiteral("BINARY,10,NULL");
// The field definition of the answers of a task of the given output type.
QString TypeDefinition(const QString& variableType, int maxAnswerWidth);
// The widest answer line: characters after the first ">" of trimmed lines holding one (at
// least 1), plus 2.
int MaxAnswerWidth(const QStringList& lines);

// --- Prompts -----------------------------------------------------------------------------------
QString ExtractionInstruction(bool summary, const QString& subject);
// Replaces "$QUESTION$" (any letter case) by the question.
QString InsertQuestion(QString prompt, const QString& question);
// "$TOPIC$", "$LANG$" and "$ROLE$" (any letter case) from the project's AI options.
QString InsertPlaceholders(QString prompt);
// The prompts of "ASK YOUR OWN QUESTION..." (the question already in place).
QString OwnQuestionMultipleTask(const QString& question);
inline constexpr int kOwnQuestionBlockSize = 10000;

// --- Tasks -------------------------------------------------------------------------------------
// The last entry of the script list: a question the user types.
inline const QString kOwnQuestion = QStringLiteral("ASK YOUR OWN QUESTION...");
// The task of an own question, "$QUESTION$" still in its prompts.
AIScriptFiles::ScriptType OwnQuestionTask();
// The task with "$QUESTION$" replaced in both prompts; the task itself keeps its placeholder,
// so the next run asks its own question.
AIScriptFiles::ScriptType WithQuestion(const AIScriptFiles::ScriptType& task, const QString& question);
// The names the script list offers: the scripts of the folder, sorted, then the own question.
QStringList ScriptChoices(const QString& scriptsFolder);
// The type label of the dialog: "of type " + the output type as the user reads it.
QString TypeLabel(const AIScriptFiles::ScriptType& task, bool ownQuestion);

// The dialog's choices kept in the program settings (section "AI") between runs.
struct Options {
    QString script = QStringLiteral("Spell check / translate in specifed language");
    bool allCases = true;
    int output = 2;  // 1 show, 2 store, 3 both
};
Options ReadOptions();
void WriteOptions(const Options& options);

// --- Storing -----------------------------------------------------------------------------------
// What a store changed, enough to put every value back.
struct StoreRecord {
    QString variable;
    struct Value {
        quint32 record = 0;
        QVariant before, after;
    };
    QVector<Value> values;
};

struct StoreRequest {
    QString variable;      // the field written (it exists)
    QString variableType;  // the task's output type: "Nominal" selects value labels
    QStringList labels;    // the nominal labels, in value order
    QString logCommand = QStringLiteral("AIT");  // empty: the store is not logged
    QString logText;
};

// Writes each answer into its case; an answer without a usable value empties the field. Cases
// without an answer keep their value. The labels of a nominal variable are written first.
StoreRecord StoreAnswers(TDM& dm, const StoreRequest& request, const Answers& answers);
// Puts back every value a store changed that is still as the store left it; returns how many.
int UndoStore(TDM& dm, const StoreRecord& record);

// --- A run -------------------------------------------------------------------------------------
struct RunRequest {
    QVector<Case> cases;
    QStringList blocks;  // the data blocks of the cases (one of the block makers above)
    QString systemPrompt, userPrompt;
    int ruleType = 100;
    QString ruleName;
};

struct RunOutcome {
    bool finished = false;  // every block answered
    bool kept = false;      // answers are there to store (finished, or the user kept them)
    Answers answers;
    QStringList answerLines;  // the answer file as read
};

// Sends the blocks and reads the answers back. When the run stops early with answers, keep is
// asked ("Do you want to process results so far?"); without keep the answers so far are kept.
// Either way the answer file stays where it is, so declining loses nothing the service sent.
RunOutcome Run(TAIEngine& engine, const RunRequest& request, const std::function<bool()>& keep);

}  // namespace AITransform
