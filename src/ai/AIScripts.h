#pragma once

// The prompts and reply readers shared by the AI coding of open-ended answers and the windows
// that review its result: finding categories in a set of answers, grouping them into themes,
// classifying numbered answers into categories, cutting a long list of answers into numbered
// data files, and turning a category and theme list into a code tree.
//
// Lists exchanged with the model:
//   answer line          "<" number ">" TAB text, line breaks of the text as U+2020
//   category list        "name" TAB "definition" (a line without TAB is a name alone)
//   theme list           a theme line, then TAB + category name for each of its categories
//   classification line  "<" number "> " category names separated by ";"
//
// Every request goes through the request engine and waits for its answer before returning.

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

class TAIEngine;

namespace codebook {
class CodeTreeModel;
}

namespace AIScripts {

// The largest number of answers sent whole when categories are sought (the suggested-codes
// dialog may change it).
extern int SampleLimit;
// Set by the classification: some answer went into "Other", or the model said "No response".
extern bool AnyOther, AnyNoResponse;
void ResetAIScripts();

inline constexpr int kWholeListTokens = 50000;  // largest answer list sent whole for categories
inline constexpr int kSubSampleCap = 64000;     // token cap of a sub-sample
inline constexpr int kDefaultBlockItems = 10000;
inline constexpr QChar kLineMark = QChar(0x2020);

// A uniform integer in [0, bound); the program's own generator when unset.
using Random = std::function<int(int bound)>;

// The line every request of these prompts opens its system part with.
QString CommonSystemLine();

// The position (from 1) of the line's first character with a code of 33 or more when that
// character is "-", else 0.
int ABullet(const QString& line);

// The answer line of one answer.
QString ResponseLine(qint64 number, const QString& text);

// Keeps each line when a random integer below the number of lines is at most limit; above the
// token cap the longest kept lines go until the estimate fits. The kept lines, one per line.
QString SubSample(const QStringList& lines, int limit, int cap, const Random& random = {});

// --- Reply readers (no request) ----------------------------------------------------------
// "CAT: name DEF: definition" lines of a reply as category lines, in reply order.
QStringList ParseCategoryReply(const QStringList& reply);
// The theme list of a grouping reply; revisionNeeded tells that some category was listed under
// no theme or under more than one, or that a listed name is no category.
QStringList ParseThemeReply(const QStringList& reply, const QStringList& categories, bool& revisionNeeded);
// The theme list of a revision reply ("Theme TAB Category" lines).
QStringList ParseRevisionReply(const QStringList& reply);
// The names (first fields, trimmed) of a category list.
QStringList CategoryNames(const QStringList& categories);
// The definition of a category of the list; empty when it has none.
QString GetDescOf(const QStringList& categories, const QString& name);

// Checks classification lines against the known names: a name that is none of them becomes
// "Other". Empty parts are no category and are dropped without becoming "Other"; a line whose
// reply names nothing is left as it is, for the caller to report. Returns whether any line
// changed; sets anyOther and anyNoResponse.
bool ValidateClassification(QStringList& lines, const QStringList& knownNames, bool& anyOther, bool& anyNoResponse);

// The number of a reply line: its first run of digits, a "-" directly before it kept and ","
// between digits skipped. ok false when the line holds no digit.
qint64 GetFirstInteger(const QString& line, bool* ok = nullptr);

// --- Requests -------------------------------------------------------------------------------
// Asks for the categories (or, with aspects, the aspects) found in the answer lines.
void AIfindCategories(TAIEngine& engine, const QString& topic, const QStringList& responses, QStringList& categories,
                      bool aspects, const Random& random = {});
// Groups the categories into themes; asks once more when the first grouping is not a clean one.
void AIGroupCategories(TAIEngine& engine, const QStringList& categories, QStringList& themes);
// Classifies the answers of the data files already written into the categories; the result is
// left in the engine's response file, checked against the category names. With withOther the
// model may also answer "Other" and "No response". False when the run was cancelled or
// stopped (the response file then holds what came before and is left unchecked).
bool AIClassify(TAIEngine& engine, const QString& topic, const QStringList& categories, int fileCount,
                bool withOther);

// Writes the lines into data files of at most maxTokens estimated tokens and maxItems items
// (0: 10,000) each; items are lines, or with onePerLine false paragraphs separated by blank
// lines. Returns the number of files written. Raises kv::rt::EInOutError when a file cannot
// be written.
int AISaveDataToDisk(const QStringList& lines, int maxTokens, int maxItems, bool onePerLine);

// --- Code trees -----------------------------------------------------------------------------
struct TreeLine {
    QString name;
    int level = 0;          // 0 for the root
    bool category = false;  // an item with children
    QString hint;           // a leaf's definition; a single blank for a category
};
// The items of the tree made of a root, the theme list and the category list, in tree order.
QVector<TreeLine> CodeTreeLines(const QString& root, const QStringList& categories, const QStringList& themes);
// Fills a code tree with them (cleared first): categories as categories, leaves as codes with
// their definition as description.
void FillCodeList(const QString& root, codebook::CodeTreeModel& tree, const QStringList& categories,
                  const QStringList& themes);

}  // namespace AIScripts
