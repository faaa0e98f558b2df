#pragma once

// Clustered coding without the window: the table of clustered items (paragraphs or sentences) in
// their clusters, the codes given to whole clusters and to single items, the codings that already
// cover each item's passage, the memos typed for them, and the editing steps the window maps its
// gestures onto (move, split, merge, take out, add and remove codes, memos). "Apply" then turns
// the table into codings in the documents: what to insert, what to remove and which codings get
// a new memo.
//
// Rows are counted from 0 here; a cluster is a maximal run of consecutive rows with the same
// cluster number, numbered 1, 2, 3 ... from the top after every change of membership. Cluster
// codes live on the cluster's first row only.
//
// The texts shown in the grid are built here as HTML. Document text is escaped before any markup
// is added: items come from e-mails and web pages, and markup inside them must neither render nor
// be read back as a code. Codes are read from the rows, never from rendered cells.

#include <QHash>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

namespace richtext {
class RichText;
}

namespace ClusteredCodingFrm {

enum LocationMode { ParagraphLocators = 1, SentenceLocators = 2 };

// How an existing coding [a, c] stands to an item's passage [s, e] (both ends included).
enum class Relation { None, Same, Within, Includes, Overlaps };
Relation Relate(int a, int c, int s, int e);
// "(within", "(includes", "(overlaps"; empty for None and Same.
QString RelationWord(Relation r);

// One line of an item's code cell: a code the item carries (Same) or a coding it only touches.
struct ItemLine {
    Relation kind = Relation::Same;
    QString code;
    bool operator==(const ItemLine&) const = default;
};

// A memo of the item for a code, as the coding's name holds it after its "¦"; changed = typed in
// this window and not applied yet.
struct MemoEntry {
    QString code;
    bool changed = false;
    QString memo;
    bool operator==(const MemoEntry&) const = default;
};

struct ClusterRow {
    int cluster = 0;
    int item = 0;          // 1-based line of the unit list
    QString locator;       // record, variable, paragraph [, offset, length], TAB-separated
    QString text;          // the item's text as the unit list holds it
    QString shown;         // the text as HTML with the cluster's keywords in bold
    QString keywords;      // the cluster's keywords joined by "|"
    int keywordCount = 0;  // keywords found in the text when the row came in
    double similarity = 0; // keyword count + mean similarity to the cluster's other items
    QStringList clusterCodes;  // the first row of a cluster only
    QVector<ItemLine> lines;
    QStringList codings;   // names of the codings on the same passage
    QVector<MemoEntry> memos;
};

// The pending changes of the whole table.
struct Changes {
    int newCodes = 0;
    int removals = 0;
    int memos = 0;
    int total() const { return newCodes + removals + memos; }
};

// "Apply 2 new codes; remove 1 codes?"; empty when nothing is pending (the caller then says
// "No changes!").
QString ApplyQuestion(const Changes& c);
inline const QString kNoChanges = QStringLiteral("No changes!");
QString LoseChangesQuestion(int total);
// "  %d items coded representing %d%% of clustered and %d%% of all items", halves to even.
QString CountText(int coded, int clustered, int allItems);

// Thresholds of the suggested items: listed from this mean similarity on, and kept when they
// hold a keyword of the cluster or reach the second one.
inline constexpr float kSuggestFrom = 0.15f;
inline constexpr double kKeepFrom = 0.2;

// The words of a text as the word index lists them (upper case), for the root search.
using WordsOf = std::function<QStringList(const QString& text)>;

// Item texts with the cluster's keywords ("|"-separated) in bold, as whole words without regard
// to case; HighlightSimilar also looks for a keyword not found by its root and shows the word
// found in red bold, and gives the number of keywords found either way.
QString Highlight(const QString& text, const QString& keywords);
QString HighlightSimilar(const QString& text, const QString& keywords, const WordsOf& wordsOf, int& found);
// The root a keyword is looked for by: 4, 5, 7 or 8 first characters by its length.
QString Root(const QString& keyword);

// A suggested item for a cluster.
struct Suggestion {
    double score = 0;  // similarity + keyword count
    int keywordCount = 0;
    QString text;     // as the unit list holds it
    QString shown;
    QString locator;  // as the unit list holds it ("|"-separated)
    int item = 0;
};
// similar: (mean similarity, item) of the unclustered items that reached kSuggestFrom; units the
// unit list (line k-1 = item k). Kept and ordered as the suggestion grid shows them.
QVector<Suggestion> RankSuggestions(const QVector<QPair<double, int>>& similar, const QStringList& units,
                                    const QString& keywords, const WordsOf& wordsOf);

// A Windows colour value ($00BBGGRR) as "#rrggbb".
QString ColorToHtml(qint32 color);

class ClusterTable {
public:
    // Fills the table from the handed-over items (unit line, TAB, cluster, TAB, item number) and
    // the keywords of each cluster (line c-1 for cluster c). A line that cannot be read is left
    // out.
    void Load(const QStringList& items, const QStringList& keywords, const WordsOf& wordsOf);

    int rowCount() const { return int(rows_.size()); }
    const ClusterRow& row(int r) const { return rows_[r]; }
    ClusterRow& row(int r) { return rows_[r]; }
    const QVector<ClusterRow>& rows() const { return rows_; }

    // First and last row of the row's cluster.
    int first(int r) const;
    int last(int r) const;
    int clusterCount() const;
    // The item numbers of the row's cluster.
    QVector<int> clusterItems(int r) const;

    // Renumbers the clusters from the top, leaves cluster codes on first rows only and recomputes
    // each row's similarity through meanSimilarity(items of its cluster, item) when it is set.
    void Renumber();
    std::function<double(const QVector<int>& clusterItems, int item)> meanSimilarity;

    // --- Codes ------------------------------------------------------------------------------
    // The item has the code as a code line or touches a coding of it.
    bool CodeExists(const QString& code, int r) const;
    bool HasRelation(const QString& code, int r) const;
    // Some item of the cluster lacks the code (a drop of it on the cluster is accepted).
    bool ClusterLacks(const QString& code, int r) const;
    bool HasClusterCode(const QString& code, int r) const;
    // Gives the item a code line; false when it has one already.
    bool AddItemCode(int r, const QString& code);
    // Takes a code line away; relation lines stay. False when there was none.
    bool RemoveItemCode(int r, const QString& code);
    // Gives the row's cluster a code; its keywords are lent to the code's keyword list each time.
    bool AddClusterCode(int r, const QString& code);
    bool DeleteClusterCode(int r, const QString& code);
    QStringList ItemCodes(int r) const;
    // Cluster codes and item codes merged, sorted, without duplicates, without category paths.
    QStringList WantedCodes(int r) const;
    // Each code's keywords joined by "|", as the code tree holds them; the clusters lend theirs.
    QHash<QString, QString> codeKeywords;

    // --- Memos ------------------------------------------------------------------------------
    // The memo of the item for a code as a coding name stores it; empty when there is none.
    QString MemoOf(int r, const QString& code) const;
    bool AnyComment(int r, const QString& code) const;
    // Sets the memo (in its stored form); false, and nothing changes, when it is the same as before.
    bool SetMemo(int r, const QString& code, const QString& memo);

    // --- Membership --------------------------------------------------------------------------
    // Moves one item into the cluster of the target row. False when it is in that cluster.
    bool MoveItem(int source, int target);
    // Joins the source row's cluster to the target row's cluster; returns the joined cluster's
    // first row, -1 when both rows are in one cluster.
    int MoveCluster(int source, int target);
    // Takes an item out of the clusters; returns its item number.
    int TakeOut(int r);
    // Takes a whole cluster out; the item numbers from its last row to its first.
    QVector<int> TakeOutCluster(int r);
    // Inserts suggested items after the target cluster's last row; returns the first new row.
    int InsertSuggestions(int target, const QVector<Suggestion>& chosen);
    bool CanSplitAbove(int r) const;
    bool CanSplitBelow(int r) const;
    // "Above": the row and the rest of its cluster form a new cluster; "Below": the rows after it.
    bool SplitAbove(int r);
    bool SplitBelow(int r);
    bool CanMergePrevious(int r) const { return r >= 0 && r < rowCount() && first(r) > 0; }
    bool CanMergeNext(int r) const { return r >= 0 && last(r) < rowCount() - 1; }
    // Merges the row's cluster with the one above or below; returns the joined cluster's first row.
    int MergeWithPrevious(int r);
    int MergeWithNext(int r);

    // --- Counting ---------------------------------------------------------------------------
    // Rows whose item has codes or whose cluster has.
    int CodedCount() const;
    Changes CountChanges() const;

    // --- Cells --------------------------------------------------------------------------------
    // colorTag(code) gives "<FONT COLOR=\"#rrggbb\">" or empty for a code without a colour.
    QString ClusterCell(int r, const std::function<QString(const QString&)>& colorTag) const;
    QString ItemCell(int r, const std::function<QString(const QString&)>& colorTag) const;

private:
    void joinInto(int firstOfTarget, const QString& otherKeywords, const QStringList& otherCodes);
    int nextClusterNumber() const;
    QVector<ClusterRow> rows_;
};

// --- Find and the code tree's marks ---------------------------------------------------------------

inline const QString kNotFoundQuestion = QStringLiteral("Not found! Do you want to start from the beginning?");
// The first row from `from` on whose shown text holds the find text (no regard to case, markup
// left out); -1 when there is none.
int FindRow(const ClusterTable& table, int from, const QString& text);

// The keywords (each code's list split at "|") counted more than once over all codes.
QStringList DuplicateKeywords(const QHash<QString, QString>& codeKeywords);
// Whether a word's root stands in the upper-cased text at its start or after a character that is
// no letter; words of 3 characters or fewer and stop words never do.
bool FindStart(const QString& word, const QString& upperText, const QStringList& stopWords);
// Whether a code is shown in bold for a text: one of its keywords that is no duplicate is found,
// or, when none is, a word of its name.
bool KeywordStandsOut(const QString& code, const QString& keywords, const QString& upperText,
                      const QStringList& duplicates, const QStringList& stopWords);

// --- The documents ------------------------------------------------------------------------------

// One coding located in a document: the positions of its markers, widened over neighbouring
// markers (ExtendLocation).
struct LocatedCoding {
    QString code;
    QString name;
    int start = 0;
    int end = 0;
};
void ExtendLocation(const richtext::RichText& doc, int& start, int& end);
// The codings of a loaded document that mayView lets the coder see, widened.
QVector<LocatedCoding> LocateCodings(const richtext::RichText& doc, const std::function<bool(const QString&)>& mayView);

// Selects an item's passage: its paragraph, or for sentences the stored offset and length in it,
// slid forward until the selected text starts as the item's text does; then widened over the
// markers around it. False when the paragraph does not exist, or when a sentence is not found
// near its stored place nor anywhere in its paragraph (its text changed since it was gathered).
bool SelectItem(richtext::RichText& doc, const QString& locator, const QString& itemText, int mode);

// Fills an item's code lines, coding names and memos from the codings of its document, the
// passage being [s, e].
void FillItemCodings(ClusterRow& row, const QVector<LocatedCoding>& codings, int s, int e);

// What the table reads and writes of the project.
class DocumentHost {
public:
    virtual ~DocumentHost();
    // The stored document of a case's variable (for reading codings).
    virtual QByteArray storedDocument(quint32 record, const QString& variable) = 0;
    virtual bool mayView(const QString& codingName) {
        (void)codingName;
        return true;
    }
    // Makes the case and variable current for coding and gives its editor; null when it cannot.
    virtual richtext::RichText* showDocument(quint32 record, const QString& variable) = 0;
    // Writes the editor's text into the case.
    virtual void store() = 0;
    virtual QString coder() = 0;
    virtual void progress(int percent) { (void)percent; }
};

// Reads the existing codings of the rows (every row when rows is empty), in locator order so that
// each document is read once.
void ReadExistingCodings(ClusterTable& table, DocumentHost& host, int mode, QVector<int> rows = {});

// The name of a new coding: code ":" day "&" coder "%" key, and "¦" memo when there is a memo.
QString ApplyCodingName(const QString& code, const QString& day, const QString& coder, const QString& key,
                        const QString& memo);

struct ApplyOutcome {
    int inserted = 0;
    int removed = 0;
    int renamed = 0;
    int notFound = 0;  // items whose passage could not be found: left as they were
};
// Writes every pending change into the documents, row by row, and updates the rows' codings and
// memo flags so that a second run finds nothing. An error ends the run; what was done stays.
ApplyOutcome ApplyChanges(ClusterTable& table, DocumentHost& host, int mode);

}  // namespace ClusteredCodingFrm
