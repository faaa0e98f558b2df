#pragma once

// Code sequences without the window: in each coded document, every pair of codings in which a
// coding of a first code is followed by a coding of a second code, within an optional distance.
// The pass fills a code-frequency table, a sequence table (one line per pair of codings) and the
// sorted list of distinct pairs of codes; the statistics of a pair are computed from these tables
// by the statistics library.
//
// Sequence line: first coding name, second coding name, first code, second code, record number,
// document variable, case description, joined by TAB characters.

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVector>

#include <functional>

#include "platform/richtext/FastBookmarks.h"
#include "platform/runtime/Exceptions.h"
#include "retrieval/coding/CodingRetrieval.h"

namespace CodeSequence {

enum SeparatorUnit { Characters = 0, Words = 1, Paragraphs = 2, Codes = 3 };
// The distance units' item texts, by index.
const QStringList& SeparatorTypeTexts();
// The captions of the two reference points.
QString CanOverlapCaption();
QString MustFollowCaption();

struct SequenceQuery {
    QStringList docVars;  // ticked document variables, in list order
    bool selected1 = false;
    QStringList codes1;   // ticked first codes (used when selected1)
    bool selected2 = false;
    QStringList codes2;
    bool canOverlap = false;  // reference point: the first segment's start (else its end)
    bool maximum = true;      // the maximum distance applies
    int n = 0;                // the maximum distance
    int unit = Codes;         // SeparatorUnit; -1 when none is chosen
};

// One coding of the document being searched, in the order the codings begin.
struct Segment {
    QString codingName;  // the bookmark's own name, by which it is found again
    QString code;        // its code, or the virtual group that stands for it
    int start = 0, end = 0;  // text positions: the markers take none
    int parStart = 0, parEnd = 0;
};

// The most sequence lines one run keeps. Every pair of codings within the distance is a line, so
// a document of ten thousand codings searched with a large distance would otherwise hold tens of
// millions of them (gigabytes).
inline constexpr qsizetype kMaxSequenceLines = 1000000;

// Raised by a run that finds more sequences than its tables may keep; the tables are then empty.
class SequenceLimitError : public kv::rt::Exception {
public:
    explicit SequenceLimitError(qsizetype limit);
};

// The run-wide tables.
struct SequenceTables {
    QHash<QString, int> freq;  // codings per code in the searched documents
    QStringList codeOrder;     // the codes of freq in the order first met
    QStringList sequences;     // sequence lines, sorted after the run
    QStringList pairs;         // distinct "first<TAB>second", sorted after the run
    int totalB = 0;            // frequencies of the codes that may be second codes
    qsizetype maxLines = kMaxSequenceLines;  // more lines than this stop the run
    qint64 examined = 0;  // pairs of codings looked at: the pairs found and one too far per first coding

    void clear();
    int frequency(const QString& code) const { return freq.value(code, 0); }
    // Sorts the lines and pairs and computes totalB; the pass calls it after the walk.
    void finish(const SequenceQuery& q);

    // Counts for the pair (a, b): freqBA the distinct codings of a followed by b, freqAB the
    // distinct codings of b preceded by a; nA the sequence lines whose first code is a.
    void GetBothCodeCount(const QString& a, const QString& b, int& freqBA, int& freqAB, int& nA) const;
    // The sequence lines of one pair, in table order.
    QStringList linesOf(const QString& a, const QString& b) const;

private:
    QHash<QString, QVector<int>> byFirst_;  // lines of each first code, filled by finish
    QHash<QString, bool> pairSeen_;
    friend void FindSequences(const QVector<Segment>&, const SequenceQuery&, QStringView, const QString&,
                              SequenceTables&);
};

// Characters from a coding's end to the next one's start that count as characters (code above
// 31), and words of that text (maximal runs of letters).
int NbChar(const QString& text);
int NbWords(const QString& text);

// The sequences of one document, whose segments come in the order they begin. text is the
// document's characters by position (needed by the "Characters" and "Words" units only: an empty
// text puts no segments apart). caseSuffix is TAB, record, TAB, variable, TAB, case description.
// The work grows with the segments and the pairs found within the distance, not with every pair.
void FindSequences(const QVector<Segment>& segments, const SequenceQuery& q, QStringView text,
                   const QString& caseSuffix, SequenceTables& tables);

// The layout of a stored document: from the fast scan, or by loading it where the scan cannot
// vouch for the positions. False when the text cannot be read.
bool StoredLayout(const QByteArray& stored, richtext::DocLayout& layout);

// What the pass reads besides the cases.
struct PassOptions {
    QStringList knownCodes;     // the first code list's items: every code of the codebook
    QStringList virtualGroups;  // "code<TAB>group"
    QStringList hiddenCodes;    // codes whose codings are left out
    std::function<bool(int percent)> progress;  // at most every 200 ms; false stops
    std::function<void(const QString& code, const QString& text, const QString& details, int category)> keepLog;
};

// The segments of a stored document as the pass takes them: visible codings of known codes, in
// the order they begin. False when the text cannot be read.
bool SegmentsOf(const QByteArray& stored, CodeRetrievalFrm::RetrievalSource& source, const PassOptions& options,
                QVector<Segment>& segments, QString* flatText = nullptr);

// Logs "ACS", walks the cases and fills the tables (emptied first). The current case is put back
// by the source, also when the walk fails. A run that finds more than tables.maxLines sequences
// raises SequenceLimitError and leaves the tables empty: statistics of a part would mislead.
void RunSearch(const SequenceQuery& q, CodeRetrievalFrm::RetrievalSource& source, const PassOptions& options,
               SequenceTables& tables);

// The option string logged under "ACS".
QString CSInfo(const SequenceQuery& q);
// The query from the option lines of a logged run (LogFrm::LogOptionList). Lines that are
// missing keep q's document variables; the codes fall back to "Any".
void QueryFromLogOptions(SequenceQuery& q);
// The content of a saved query of type "S" (nine fields joined by character 30) and back;
// reading keeps what a field cannot give.
QString SavedQueryContent(const SequenceQuery& q);
void QueryFromSavedContent(const QString& content, SequenceQuery& q);

// The rows of the hit grid for one pair: case, first segment's text, second segment's text and
// the locator (record, TAB, variable, TAB, start of the first segment, TAB, the later end).
// documentOf gives a case's stored document; a coding that cannot be found leaves its cells
// empty.
QVector<QStringList> PairHitRows(const SequenceTables& tables, const QString& a, const QString& b,
                                 const std::function<QByteArray(quint32 record, const QString& variable)>& documentOf);
// The chooser's item of a pair, and the pair back from it.
QString PairItem(const QString& a, const QString& b);
bool SplitPairItem(const QString& item, QString& a, QString& b);

}  // namespace CodeSequence
