#pragma once

// The text retrieval pass without the window: every case's chosen document variables are cut
// into units (whole documents, paragraphs, sentences or coded segments), each unit is tested
// against a boolean word expression (or simply listed), and the hits are written as the rows of
// the hit grid with the search terms marked bold.
//
// Hit grid columns: 0 the locator (hidden), then "Case #", "Case", "Variable" (all units but
// documents), "Paragraph" / "Sentence" / "Segment" (their unit), "Nb hits", "Text" (all units but
// documents), and the added variables. Locators, fields joined by TAB: documents: record;
// paragraphs: record, variable, paragraph; sentences: record, variable, paragraph, offset of the
// sentence in its paragraph, length of the stored sentence; coded segments: record, variable,
// the coding's bookmark name.

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

#include "platform/richtext/FastBookmarks.h"
#include "retrieval/text/BooleanSearch.h"

namespace TextRetrievalFrm {

enum SearchUnitKind { UnitDocuments = 0, UnitParagraphs = 1, UnitSentences = 2, UnitSegments = 3 };
// The items of the "Search unit:" list, by index.
const QStringList& SearchUnitTexts();
inline const QString kDefaultExpression = QStringLiteral("(power OR conflict) AND NOT war");

// The query, as the window's controls hold it.
struct TextQuery {
    QStringList docVars;  // ticked in "Search in:", in list order
    int unit = UnitParagraphs;
    bool uncodedOnly = false;
    bool codesSelected = false;  // "Selected:" rather than "All"
    QStringList codes;           // ticked codes
    bool retrieveAll = false;
    QString expression = kDefaultExpression;
    bool wholeWords = true;
    bool caseSensitive = false;
    QStringList addedVars;
};

// The run description: the "ATR" log text and the report page description.
QString TRInfo(const TextQuery& q);
// Reads a logged run description back (its lines with the bold marks removed) into the query;
// what a line does not give keeps its value, and without a "Search for text:" line the query
// retrieves all units.
void QueryFromLogOptions(const QStringList& lines, TextQuery& q);
// Saved queries of type "T": the description and the seven fields joined by character 30, and
// back. The retrieve-all choice is not part of a saved query; reading keeps it as it was.
QString SavedQueryDescription(const TextQuery& q);
QString SavedQueryContent(const TextQuery& q);
void QueryFromSavedContent(const QString& content, TextQuery& q);

// A hit quoted on the report pages: the page title from the hit's text (highlighting taken out)
// and the description naming where the quotation comes from and how it was found.
QString QuoteTitle(const QString& hitText);
QString QuoteHeader(const QString& caseDesc, const QString& variable, const QString& unitText,
                    const QString& expression);

// Whether the unit [s, s + length of t) touches a coding of the ranges (first coded character,
// position after the last one). Marker characters 2 and 3 at the ends of t do not count; an
// empty unit counts as touching.
bool TouchesCoding(int s, const QString& t, const QVector<QPair<int, int>>& codings);

// The layout of a stored document; false when it is empty or cannot be read.
bool LoadDocumentLayout(const QByteArray& stored, richtext::DocLayout& layout);
// The paragraphs of a layout: start position and text (marker characters kept, the paragraph
// end left out).
struct DocParagraph {
    int start;
    QString text;
};
QVector<DocParagraph> ParagraphsOf(const richtext::DocLayout& layout);

// What the pass reads of the open project. walk makes each case current in turn (the table's
// order and filter) and puts the current case back afterwards, also when visit throws.
class TextRetrievalSource {
public:
    virtual ~TextRetrievalSource();
    // visit(record, index, count) returns false to stop.
    virtual void walk(const std::function<bool(quint32 record, int index, int count)>& visit) = 0;
    // The stored value of a document variable in the current case.
    virtual QByteArray storedDocument(const QString& variable) = 0;
    virtual QString caseDesc() = 0;
    virtual QString valueOrLabel(const QString& variable) = 0;
    // The grid view's filter, when it applies to retrieval.
    virtual bool inGridView() { return true; }
    // Whether the current user may see a coding.
    virtual bool mayView(const QString& codingName) {
        (void)codingName;
        return true;
    }
};

// A retrieval pass over the cases: visit(record) for each case in the grid view, made current in
// turn; progress (when given) is told the share of cases walked at most every 250 ms, a false
// answer stopping the walk, and 100 at the end. False when the walk was stopped.
bool WalkCasesInView(TextRetrievalSource& source, const std::function<bool(int percent)>& progress,
                     const std::function<void(quint32 record)>& visit);

struct TextRetrievalOptions {
    bool frenchOperators = false;  // the user interface is French or Spanish
    ThesaurusLookup thesaurus;
    QChar paragraphMark = QChar(0x00B6);
    // Percentage of the walk done, at most every 250 ms. Returns false to stop.
    std::function<bool(int percent)> progress;
    std::function<void(const QString& code, const QString& text, const QString& details, int category)> keepLog;
    std::function<void(const QString& message)> showMessage;
};

struct TextRetrievalResult {
    QStringList header;
    QVector<QStringList> rows;  // hit rows, the locator in column 0
    bool expressionFailed = false;
    bool stopped = false;
    int textColumn = -1;  // -1 for documents
};

QStringList HeaderFor(const TextQuery& q);

// Runs the pass: logs "ATR" first, prepares the expression (a fault is shown and the result is
// then empty), then walks the cases.
TextRetrievalResult RetrieveText(const TextQuery& q, TextRetrievalSource& source, const TextRetrievalOptions& options);

}  // namespace TextRetrievalFrm
