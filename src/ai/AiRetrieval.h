#pragma once

// AI text retrieval without its window: every case's chosen documents are cut into units (whole
// documents, paragraphs, sentences or coded segments), the units are numbered across the run
// and written in blocks, the model is asked which numbers satisfy the user's condition, and the
// numbers it names become the rows of the hit grid.
//
// Unit keys (fields joined by TAB), one per unit in the order of their numbers:
//   documents:      record, variable index
//   paragraphs:     record, variable index, paragraph (from 1)
//   sentences:      record, variable index, paragraph, offset in the paragraph, length,
//                   sentence of the document (from 1), sentence of the paragraph (from 1)
//   coded segments: record, variable index, bookmark name of the coding
// The variable index is the variable's place among the variables searched (from 0).
//
// Hit locators (column 0 of the grid, hidden): record, TAB, variable name, and then the
// paragraph; or the paragraph, offset and length; or the bookmark name. They are the locators
// of text retrieval, so a hit is shown and coded like one.
//
// A block entry is three lines: one blank, "<" n ">", and the unit's text as it was cut.

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

class TAIEngine;

namespace TextRetrievalFrm {
class TextRetrievalSource;
}

namespace AiRetrieval {

// The units, as the "Search unit:" list numbers them.
enum UnitKind { UnitDocuments = 0, UnitParagraphs = 1, UnitSentences = 2, UnitSegments = 3 };
QString UnitCaption(int unit);

inline const QString kDefaultCondition =
    QStringLiteral("containing the name of a country other than the United States");
// A block is written as soon as its text passes this many characters.
inline constexpr int kBlockChars = 15000;

struct Query {
    QStringList docVars;  // checked in "Search in:", in list order
    int unit = UnitParagraphs;
    bool uncodedOnly = false;    // "Uncoded text segments only" (paragraphs and sentences)
    bool codesSelected = false;  // "Selected:" rather than "All" (coded segments)
    QStringList codes;           // ticked codes
    QString condition;           // typed under "Please retrieve all text..."
    QStringList addedVars;       // "Add variables:"
};

// --- Cutting the units ---------------------------------------------------------------------------

// The blocks of a run, filled unit by unit.
class BlockWriter {
public:
    // Stores one unit: a text blank after trimming is left out. Returns whether it was stored.
    bool store(const QString& text, const QString& key);
    // Closes the current block when it holds anything.
    void flush();
    const QStringList& blocks() const { return blocks_; }
    const QStringList& keys() const { return keys_; }
    const QStringList& texts() const { return texts_; }
    int count() const { return int(keys_.size()); }

private:
    QStringList blocks_;
    QString block_;
    QStringList keys_;
    QStringList texts_;
};

// What a hit row needs of its case, read while the case was current.
struct CaseInfo {
    QString desc;
    QStringList added;  // the value or label of each added variable
};

struct Units {
    QStringList blocks;  // the data blocks, in order
    QStringList keys;    // key of unit n at n - 1
    QStringList texts;   // the unit's text as sent
    QHash<quint32, CaseInfo> cases;
    bool stopped = false;
};

// Walks the cases and cuts their documents. progress(percent) is called at most every 250 ms and
// returns false to stop the walk; the units cut until then are kept.
Units CutUnits(const Query& q, TextRetrievalFrm::TextRetrievalSource& source,
               const std::function<bool(int percent)>& progress = {});

// --- The request ---------------------------------------------------------------------------------

// The two user-prompt entries added after the topic line.
QString ConditionLine(const QString& condition);
QString AnswerFormatLines();

// Sends the blocks with the retrieval instruction; the reply lines, empty when the run failed
// or was stopped.
struct RunOutcome {
    bool finished = false;
    QStringList lines;
};
RunOutcome Run(TAIEngine& engine, const QStringList& blocks, const QString& condition);

// --- The reply -----------------------------------------------------------------------------------

// The unit number of a reply line: its run of digits must begin within its first five
// characters; -1 when it does not, when there is none, or when it does not fit an integer.
int GetNumber(const QString& line);

// The titles of the hit grid, the locator's empty title first.
QStringList HeaderFor(const Query& q);
// The hit rows of the reply, one for each line that names a unit of the run, in reply order.
QVector<QStringList> HitRows(const QStringList& replyLines, const Units& units, const Query& q);

// --- Options kept --------------------------------------------------------------------------------

// The "AIR" log text: one bold-labelled line per option (the condition is not part of it).
QString TRInfo(const Query& q);

// Saved queries of type "A": the description and the six fields joined by character 30, and
// back (a malformed content stops the restoring where it fails).
QString SavedQueryDescription(const Query& q);
QString SavedQueryContent(const Query& q);
void QueryFromSavedContent(const QString& content, Query& q);

// The question history: program settings section "AI Queries", keys "1" to "30".
inline const QString kHistorySection = QStringLiteral("AI Queries");
inline constexpr int kHistoryRead = 30;
QStringList LoadHistory();
void SaveHistory(const QStringList& history);
// The same for another program-settings section (the table query keeps one for filters and one
// for questions): newest first, line breaks as U+2020 in the file, empty and repeated ones skipped.
QStringList LoadHistory(const QString& section);
void SaveHistory(const QString& section, const QStringList& history);
// Puts the trimmed question first unless the history holds it already (letter case ignored).
void AddToHistory(QStringList& history, const QString& question);
// The drop-down's line of a question: on one line, at most 100 characters and "...".
QString HistoryLine(const QString& question);

}  // namespace AiRetrieval
