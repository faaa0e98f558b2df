#pragma once

// Section retrieval without the window: the sections of documents that begin at a start
// delimiter and end at the end of its paragraph, at the nearest of several end delimiters, or
// after a fixed number of characters, listed as the rows of the hit grid.
//
// Positions are those of the document model (every bookmark marker and object takes one), so a
// row's start and length select exactly its section in the document view. Hit grid columns: 0
// the locator (hidden: record, start, length, document variable, joined by TAB), then "Case #",
// "Case", "Variable", "Nb Words", "Text".

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

#include "retrieval/coding/HitList.h"
#include "retrieval/text/TextRetrieval.h"

namespace SegmentationFrm {

enum EndRule { EndOfParagraph = 1, EndAtString = 2, EndAfterLength = 3 };

inline constexpr int kMaxLength = 1000000;

// The search as the page "Section definition" holds it.
struct SectionQuery {
    QStringList docVars;         // ticked in "Search in:", in list order
    bool startIncluded = false;  // "with:" keeps the start delimiter, "after:" begins after it
    QString startText;
    int endRule = EndOfParagraph;
    bool endIncluded = false;  // with a string delimiter: "after" keeps it, "before" ends in front of it
    QString endText;
    int length = 4;  // characters after the start delimiter, 1 to kMaxLength
    bool wholeWords = false;
    bool caseSensitive = true;
};

QString StartCaption(bool included);  // "with:" / "after:"
QString EndCaption(bool included);    // "after" / "before"
QString EndRuleText(const SectionQuery& q);

// "^t" and "^p" (either letter case) as a tab and a paragraph end.
QString ReplaceControlMarks(const QString& text);

// The end delimiters of an end text (control marks already replaced): alternatives split at "|",
// an unquoted one also at every blank or control character, a double-quoted one kept whole;
// empty ones dropped. "{EOD}" in any letter case is left out and reported through endOfDocument.
QStringList EndAlternatives(const QString& endText, bool* endOfDocument = nullptr);

struct Section {
    int start = 0;
    int length = 0;
    bool operator==(const Section&) const = default;
};

// The sections of one document's flat text (one character per position, paragraph ends as CR,
// the final paragraph end included, as the document model reads them). Sections never overlap;
// an empty one is not listed.
QVector<Section> FindSections(const QString& flat, const SectionQuery& q);

// The run description: the "ASR" log text and the report page description.
QString SRInfo(const SectionQuery& q);
// Reads a logged run description back (its lines with the bold marks removed); what a line does
// not give keeps its value.
void QueryFromLogOptions(const QStringList& lines, SectionQuery& q);
// Saved queries of type "X": the description and the eight fields joined by character 30, and
// back. Reading stops at the first field that cannot be read and keeps the rest as it was.
QString SavedQueryDescription(const SectionQuery& q);
QString SavedQueryContent(const SectionQuery& q);
void QueryFromSavedContent(const QString& content, SectionQuery& q);

QStringList HeaderFor();
// Where the hit grid keeps a row's case and document.
HitList::Traits GridTraits();
// The locator of a row and its parts.
QString Locator(quint32 record, int start, int length, const QString& variable);
bool ReadLocator(const QString& locator, quint32& record, int& start, int& length, QString& variable);

// After the hit of a row was coded: every other hit of the same case and document that starts
// after it moves by shift positions (the coding's markers), its length unchanged, and the coded
// hit itself by the start marker, so that each row still selects exactly its section.
void ShiftLaterSections(HitList::Rows& rows, int row, int shift);

struct SectionRetrievalOptions {
    // Percentage of the walk done, at most every 200 ms. Returns false to stop.
    std::function<bool(int percent)> progress;
    std::function<void(const QString& code, const QString& text, const QString& details, int category)> keepLog;
};

struct SectionRetrievalResult {
    QStringList header;
    QVector<QStringList> rows;  // hit rows, the locator in column 0
    bool stopped = false;
};

// Logs "ASR" first (a run that finds nothing is logged too), then walks the cases.
SectionRetrievalResult RetrieveSections(const SectionQuery& q, TextRetrievalFrm::TextRetrievalSource& source,
                                        const SectionRetrievalOptions& options);

}  // namespace SegmentationFrm
