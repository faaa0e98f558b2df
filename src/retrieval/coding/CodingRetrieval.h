#pragma once

// Coding retrieval without the window: the coded segments of chosen codes in chosen document
// variables of every case, kept when they stand in a relation to codings of other codes, and
// written as the rows of the hit grid.
//
// The pass reads each document's coding list from its stored text: only a document that
// mentions a bookmark and one of the searched codes is read at all, and then through the fast
// layout scan, which gives positions, paragraphs and text without building the document. Only a
// document the scan cannot vouch for is loaded into an editor.
//
// A source that stamps its stored values and keeps a coding index lets the pass skip even that:
// a document whose stamp is unchanged since an earlier pass is looked at through its index
// entry, and read only when it holds a hit, for the hit's text. Such a pass reads every document
// it has no entry for (without the pre-filter), so that the next pass finds them all.
//
// Hit grid columns: 0 group nodes, 1 "Category", 2 "Code", 3 condition header, 4 "Case",
// 5 "Text", 6 "Coder", 7 "Date", 8 "Words", 9 "% Words", 10 "Memo", 11 "Variable", the added
// variables from column B-1 on, and the locator (record, TAB, document variable, TAB, coding
// name) in the last column B+n. B is 12 with one document variable in the project, else 13.

#include <QImage>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

#include "document/ImageAreas.h"
#include "retrieval/coding/CodingIndex.h"
#include "platform/runtime/FormatSettings.h"

namespace CodeRetrievalFrm {

enum Criterion { EqualTo = 0, Enclosing, IncludedIn, Overlapping, FollowedBy, PrecededBy, Near };
inline constexpr int kCriterionCount = 7;
// The items of the criterion, relation and conjunction lists, by index.
const QStringList& CriteriaTexts();
const QStringList& BoolTexts();    // "is", "is not"
const QStringList& AndOrTexts();   // "and", "or"

// Grid columns that do not move.
inline constexpr int kCategoryCol = 1, kCodeCol = 2, kConditionCol = 3, kCaseCol = 4, kTextCol = 5, kCoderCol = 6,
                     kDateCol = 7, kWordsCol = 8, kPctWordsCol = 9, kMemoCol = 10, kVariableCol = 11;

// One coding of the document being examined.
struct SegmentInfo {
    QString CodeS;  // full coding name
    QString code;   // its code
    int SelStart = 0, SelEnd = 0;  // coded characters [SelStart, SelEnd), objects at the ends left out;
                                   // text positions, in which the markers take no place
    int ParStart = 0, ParEnd = 0;
    MMEdit::AreaRect Rect;
};

// The criterion between candidate a and other coding b; d is the distance in paragraphs
// (documents) or pixels (images).
bool TextCriterion(int criterion, const SegmentInfo& a, const SegmentInfo& b, int d);
bool ImageCriterion(int criterion, const SegmentInfo& a, const SegmentInfo& b, int d);

// Check-list text: the checked items in list order between "[" and "]", joined by ";".
QString CheckListText(const QStringList& checked);
// The items of a check-list text ("[]" and "" give none).
QStringList CheckListItems(const QString& text);

// The query, as the window's controls hold it.
struct CodingQuery {
    QStringList memoList;  // every entry of the document-variable list, checked or not
    QStringList docVars;   // the checked ones, in list order
    QStringList codes;     // candidate codes
    bool isIf = false;
    int isBool = 0, criteria = 0;
    QStringList codes2;
    bool isAnd = false;
    int isAndOr = 0, isBool2 = 0, criteria2 = 0;
    QStringList codes22;
    int distance = 2;
    QStringList addedVars;
    bool onlyImageVars = false;  // every checked document variable holds images
};

// Whether the Condition column is in use, and its header ("" when it is not).
bool ConditionsShown(const CodingQuery& q);
QString ConditionHeader(const CodingQuery& q);
// Whether the distance takes part (a criterion 4, 5 or 6 in a condition in force).
bool DistanceShown(const CodingQuery& q);
// The option string of the query: the "ACR" log text, the report title and page description.
QString CRInfo(const CodingQuery& q);

// The content of a saved query of type "C": 13 fields joined by character 30 (document
// variables, codes, isIf "T"/"F", relation, criterion, condition codes, isAnd, conjunction,
// relation 2, criterion 2, condition codes 2, added variables, distance), and back. Reading keeps
// what a field cannot give as it was.
QString SavedQueryContent(const CodingQuery& q);
void QueryFromSavedContent(const QString& content, CodingQuery& q);

// What the pass reads of the open project. walk makes each case current in turn (the table's
// order and filter) and puts the current case back afterwards, also when visit throws.
class RetrievalSource {
public:
    virtual ~RetrievalSource();
    // visit(record, index, count) returns false to stop.
    virtual void walk(const std::function<bool(quint32 record, int index, int count)>& visit) = 0;
    virtual bool isImageVar(const QString& variable) = 0;
    // The stored value of a document variable in the current case.
    virtual QByteArray storedDocument(const QString& variable) = 0;
    // The area text of an image variable's image in the current case; empty when none.
    virtual QString areaText(const QString& variable) {
        (void)variable;
        return {};
    }
    // A picture of one area coding, at most maxSize pixels wide and high; null when none.
    virtual QImage areaPicture(const QString& variable, const QString& codingName, int maxSize) {
        (void)variable, (void)codingName, (void)maxSize;
        return {};
    }
    virtual QString caseDesc() = 0;
    // The value of a case variable as the hit lists show it (value or label).
    virtual QString valueOrLabel(const QString& variable) = 0;
    // The grid view's filter, when it applies to retrieval.
    virtual bool inGridView() { return true; }
    // Whether the current user may see a coding.
    virtual bool mayView(const QString& codingName) {
        (void)codingName;
        return true;
    }
    // The category of a code in the code tree (the code itself when it has none).
    virtual QString categoryOf(const QString& code) = 0;
    // The stamp of a document variable's stored value in the current case, without reading it;
    // false when the source cannot tell.
    virtual bool documentStamp(const QString& variable, DocumentStamp& stamp) {
        (void)variable, (void)stamp;
        return false;
    }
    // Where the pass keeps what it read, for the next pass; null: nowhere.
    virtual CodingIndex* codingIndex() { return nullptr; }
};

struct RetrievalOptions {
    int precision = 1;             // decimals of "% Words"
    QChar paragraphMark = QChar(0x00B6);
    QStringList memoTypeLabels;    // the six memo-type labels
    kv::rt::TFormatSettings formatSettings = kv::rt::SystemFormatSettings();
    // Percentage of the walk done; at most every 200 ms. Returns false to stop.
    std::function<bool(int percent)> progress;
    std::function<void(const QString& code, const QString& text, const QString& details, int category)> keepLog;
    bool usePrefilter = true;  // off only to compare results
};

struct HitRow {
    QStringList cells;
    QImage picture;  // image hits: the coded area for the "Text" cell
    quint32 record = 0;
};

struct RetrievalResult {
    QStringList header;
    QVector<HitRow> rows;
    int base = 12;           // B
    int addedCount = 0;      // n
    int locatorColumn = 12;  // B + n
    bool conditionsShown = false;
    int documentsRead = 0;    // documents whose codings were read
    int documentsLoaded = 0;  // of those, loaded into an editor
};

// The caption of the window for a hit count: "Code retrieval - N Hit(s)".
QString HitsCaption(const QString& title, int visible, int total);

// Runs the pass: logs "ACR" first, then walks the cases.
RetrievalResult RetrieveCodings(const CodingQuery& q, RetrievalSource& source, const RetrievalOptions& options);

// The codes a "Retrieve Segments..." on a code tree item retrieves: the code itself, or every
// code below a category, as check-list text; empty when there is none.
QString CodesToRetrieve(const QString& item, bool isCategory, const QStringList& codesBelow);

}  // namespace CodeRetrievalFrm
