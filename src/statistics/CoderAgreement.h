#pragma once

// Inter-coder agreement without the window: one search pass over the chosen document variables
// of every case keeps the codings of the chosen codes made by the chosen coders, numbers the
// places they cover, groups the codings of different coders at one place and fills the tables
// from which the agreement is displayed under any criterion and statistic without searching
// again.
//
// Units of the two families of figures:
// - criteria 0 to 2 count coder pairs per case: a case without the code counts one agreement on
//   absence whatever the number of coders;
// - criterion 3 counts coder pairs per place: a place coded by g of the document's n coders adds
//   g(g-1) to Agree (each agreeing pair twice) and (n-g)g to Disagree. Agreement on absence is
//   what is left of the pairs of every place, n(n-1)/2 at each, once the pairs that agree or
//   disagree on the code are taken away; with two coders that is one per place.

#include <QString>
#include <QStringList>
#include <QVector>

#include <array>
#include <functional>
#include <map>
#include <optional>

#include "document/ImageAreas.h"
#include "platform/runtime/FormatSettings.h"
#include "retrieval/coding/CodingRetrieval.h"

namespace CoderStatFrm {

enum Criterion { PresenceInCase = 0, FrequencyInCase, CodeImportance, SegmentsOverlap };
enum Statistic { FreeMarginal = 0, ScottsPi, KrippendorffsAlpha };
inline constexpr int kMaxCoders = 10;

// The items of the criterion and statistic lists, by index.
const QStringList& CriterionTexts();
const QStringList& StatisticTexts();
// The header of the statistic column: "FREE MARGINAL", "SCOTT'S PI" or "  ALPHA  ".
QString StatisticHeader(int statistic);
// The message shown instead of a search with too many coders ticked.
QString TooManyCodersMessage();

struct CodeStat {
    double Agree = 0;
    double Disagree = 0;
    QString CategoryStr;  // "Top\Sub", "\" for a code without a category
};

struct CaseCodeData {
    QStringList CodersList;  // the upper-cased coders of the document the record was made in
    qint64 WordCount = 0;    // words of that document, or the picture's pixels
    std::array<qint32, kMaxCoders> Freq{};   // codings per coder (the coder's place in CList)
    std::array<qint64, kMaxCoders> Words{};  // their words, or pixels
};

// The codes offered: the tree's codes, codes with hidden stripes and virtual groups, each with
// the path of its category.
struct CodeEntry {
    QString name;
    QString category;
};

struct AgreementQuery {
    QStringList docVars;       // ticked document variables, in list order
    QStringList codes;         // ticked codes
    QStringList coderList;     // every coder of the list, in list order
    QStringList coders;        // the ticked ones, in list order
    int overlap = 90;          // percent
    QStringList virtualGroups; // "code<TAB>group" for every grouped code
};

// Segment list columns; the last holds record, TAB, variable, TAB, coding name.
enum SegmentColumn {
    kSegCase = 0, kSegVariable, kSegStart, kSegCategory, kSegCode, kSegCoder, kSegAgreeWith, kSegDisagreeWith,
    kSegText, kSegKey, kSegColumnCount
};
const QStringList& SegmentHeader();

struct RunOptions {
    kv::rt::TFormatSettings formatSettings = kv::rt::SystemFormatSettings();
    // Percentage of the walk done. Returns false to stop.
    std::function<bool(int percent)> progress;
};

struct NoCaseLess {
    bool operator()(const QString& a, const QString& b) const;
};
using CodeMap = std::map<QString, CodeStat, NoCaseLess>;
using CaseCodeMap = std::map<QString, CaseCodeData, NoCaseLess>;

// What a search leaves for the display. Lists keep the orders the display shows them in.
class AgreementData {
public:
    // Sets the offered codes (the window's first activation); the counts start at 0.
    void SetCodes(const QVector<CodeEntry>& codes);
    // Empties everything a search fills, keeping the codes and resetting their counts.
    void ClearResults();

    // The search pass. False (with nothing searched) when more than kMaxCoders are ticked.
    bool Run(const AgreementQuery& q, CodeRetrievalFrm::RetrievalSource& source, const RunOptions& options);

    // Codes sorted without regard to case.
    const CodeMap& AllCodes() const { return allCodes_; }
    const QStringList& CList() const { return cList_; }
    // "record<TAB>code" keys in text order without regard to case.
    const CaseCodeMap& CaseCodeList() const { return caseCodes_; }
    // "record<TAB>description", sorted.
    const QStringList& AllCases() const { return allCases_; }
    int SegmentNo() const { return segmentNo_; }
    // Coder pairs over every numbered place (n(n-1)/2 each).
    double PairSlots() const { return pairSlots_; }
    const QVector<QStringList>& Segments() const { return segments_; }
    bool Searched() const { return searched_; }

private:
    friend class DocumentPass;
    CodeMap allCodes_;
    QStringList cList_;
    CaseCodeMap caseCodes_;
    QStringList allCases_;
    int segmentNo_ = 0;
    double pairSlots_ = 0;
    QVector<QStringList> segments_;
    bool searched_ = false;
};

// --- The figures --------------------------------------------------------------------------

struct Counts {
    double A0 = 0, A1 = 0, D = 0;
};

// Criteria 0 to 2 for one code over the search's cases.
Counts ComputeAgreement(const AgreementData& data, const QString& code, int criterion);
// The pair amounts of one case-and-code record (its "% Agreement" comes from these).
Counts CaseAgreement(const CaseCodeData& record, const QStringList& cList, int criterion);

// The statistic from A0, A1 and D; nothing when it is not defined (a zero denominator).
// ignoreAbsent: criterion 3 with common absences not counted.
std::optional<double> Corrected(int statistic, Counts c, bool ignoreAbsent);
// (A0 + A1) / (A0 + A1 + D) x 100; nothing when undefined.
std::optional<double> PercentAgreement(Counts c, bool ignoreAbsent);

struct DisplayOptions {
    int criterion = PresenceInCase;
    int statistic = FreeMarginal;
    bool isCommon = false;  // "Common absences as agreements", used with criterion 3
    int precision = 1;      // decimals of percentages
    kv::rt::TFormatSettings formatSettings = kv::rt::SystemFormatSettings();
};

// The agreement table: header row ("CODE" ... statistic), one row per code with agreements or
// disagreements, then "TOTAL"; an undefined cell is empty.
QVector<QStringList> AgreementTable(const AgreementData& data, const DisplayOptions& options);
// The per-case table of criteria 0 to 2: header "Case", "Code", the coders, "% Agreement", "" and
// one row per case-and-code record; the last column holds the record number.
QVector<QStringList> CaseTable(const AgreementData& data, const DisplayOptions& options);

// --- Texts of the window ------------------------------------------------------------------

struct WindowOptions {
    QString memoList, codeList, codersList;  // check-list texts
    int criterion = 0;
    int overlap = 90;
    int statistic = 0;
};
// The logged option text: bold captions with their values, lines joined by CR LF.
QString AGInfo(const WindowOptions& w);
// The content of a saved query of type "I": six fields joined by character 30.
QString SavedQueryContent(const WindowOptions& w);
// Back from a saved query: what a field cannot give stays as it was; a missing criterion or
// statistic becomes -1.
void FromSavedQueryContent(const QString& content, WindowOptions& w);

}  // namespace CoderStatFrm
