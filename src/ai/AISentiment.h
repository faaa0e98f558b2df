#pragma once

// The AI sentiment analysis without its windows: the scale and the request, the model's reply
// lines normalised to "<n>" TAB sentiment TAB pros TAB cons TAB, the score and the pros and cons
// stored into the case table, and the sentiment preview's crosstab (its count matrix and the
// indicator file "Sentiment.tab").

#include "ai/CrosstabStats.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <vector>

class TAIEngine;
class TDM;

namespace AIOpenEnded {
struct Response;
class TCodingPreview;
}  // namespace AIOpenEnded

namespace AISentiment {

// 0 two levels, 1 three levels, 2 five levels.
QStringList ScaleLabels(int scale);

// The user lines of the sentiment request after the topic (the first one by scale, then the
// format lines); withProsCons asks for the pros and cons too.
QStringList RequestLines(int scale, bool withProsCons);
// The two lines a non-English answer language adds; empty for none or English.
QStringList LanguageLines(const QString& language, const QString& languageLine);

// One reply line normalised: the markers become TABs, blanks around TABs go, and a field
// written "none" (when some field is "none" in lower case) becomes empty.
QString NormaliseReplyLine(const QString& line);

struct Entry {
    QString sentiment;  // the first field, trimmed
    QString pros, cons;  // trimmed
};
// The entries of normalised lines by record number: a line with a TAB whose text before the
// first TAB holds a number beginning within its first 5 characters, 0 or more.
QMap<qint64, Entry> ParseNormalisedLines(const QStringList& lines);

// The 1-based position of the label on the scale (letter case ignored), 0 when not on it.
int ScoreOf(const QStringList& scale, const QString& label);

// How many of the answers sent got a sentiment on the scale in the model's reply.
struct ReplyCoverage {
    int sent = 0, scored = 0;
};
ReplyCoverage CoverageOf(const QMap<qint64, Entry>& entries, const QStringList& scale,
                         const QVector<AIOpenEnded::Response>& responses);
// What to tell the user: empty when every answer got its sentiment.
QString CoverageText(const ReplyCoverage& coverage);

// The names of the stored variables.
QString ProName(const QString& prefix);
QString ConName(const QString& prefix);

// The definitions of the new fields.
inline const QString kScoreDefinition = QStringLiteral("Integer,4,Null");
inline const QString kDocumentFieldDefinition = QStringLiteral("BINARY,10");

struct StoreRequest {
    QString scoreVariable;  // empty: no score
    QString prefix;         // empty: no pros and cons
    QStringList scale;
    // Asked before the case table is restructured; false stores nothing.
    std::function<bool(const QString& question)> confirm;
};
struct StoreOutcome {
    bool stored = false;
    int created = 0, replaced = 0;
    int cases = 0;  // cases written
};
// Creates or replaces the fields as needed (after confirmation), then writes each case of the
// entries: its score (empty when the label is not on the scale), and its pros and cons as
// documents unless the field reads "none". Value labels "1" = first label and so on are given
// to the score variable. Raises what the restructure raises; the table is then as it was.
StoreOutcome StoreData(TDM& dm, const StoreRequest& request, const QMap<qint64, Entry>& entries);

struct PreviewRow {
    qint64 number = 0;  // the case
    QString label;      // column 2: the sentiment label, "Pros" or "Cons"
    QStringList codes;  // column 3, one code a line
};

// --- The run ----------------------------------------------------------------------------------
// Data blocks of the run: a block is closed once its text and the next answer together pass
// 20,000 characters, or once it holds more than 74 lines.
inline constexpr int kSentimentBlockChars = 20000;
QList<QStringList> SentimentBlocks(const QVector<AIOpenEnded::Response>& responses);

struct RunRequest {
    int scale = 0;
    bool prosCons = false;  // pros and cons asked for too
    int fileCount = 0;      // data files already written
};
// Asks the model for the sentiment of every answer of the data files and normalises its reply
// lines, which are written to "AI_Response.out" and "pros_cons.out" of the temporary folder.
// False when the run was cancelled or stopped (nothing is written then).
bool DoSentiment(TAIEngine& engine, const RunRequest& request, QStringList& normalised);
QString ProsConsFile();
QString AllResponsesFile();
QString SentimentTabFile();

// The items of the aspect search: pros and cons of each line alternating, "none" left out, an
// empty field kept as an empty item.
QStringList AspectItems(const QStringList& normalised);
// The data lines of the feature classification: "<n.1>" TAB pros and "<n.2>" TAB cons for each
// field neither empty nor "none".
QStringList FeatureDataLines(const QStringList& normalised);
// The feature classification's reply lines by key: n for a pro (n.1), -n for a con (n.2).
QMap<qint64, QStringList> ReadFeatureClassification(const QStringList& replyLines);

// The features step: the features (found by the model in the pros and cons and reviewed, or the
// codes picked) and the classification of every pro and con into them. False when the run was
// cancelled or stopped.
enum class FeatureReview { Apply, Retry, Cancel };
struct FeatureRequest {
    QString variable;         // the document variable: the root of the tree
    QString topic;            // "Those documents are ..." as typed
    bool inductive = true;
    QStringList categories;   // the picked codes ("name" or "name" TAB "description")
    std::function<FeatureReview(QStringList& categories, QStringList& themes)> review;
};
struct FeatureOutcome {
    QStringList categories, themes;
    QMap<qint64, QStringList> classification;  // +n pros, -n cons
};
bool FindFeatures(TAIEngine& engine, const FeatureRequest& request, const QStringList& normalised,
                  FeatureOutcome& outcome);

// --- The sentiment preview ----------------------------------------------------------------------
// The rows of the coding preview in its two views, made from the normalised lines, the answers
// and the classification store (+n the codes of case n's pros, -n of its cons). Rows of the
// pros-and-cons view carry the store key as their number, so that an edit of a row changes the
// entry it came from; the user view shows each case once with the union of both entries.
class TSentimentPreview {
public:
    QStringList scale;        // PreviewScale
    QStringList normalised;   // pros_cons.out
    QStringList answers;      // all.txt
    bool userView = true;

    qint64 PreviewValid() const { return normalised.size(); }
    // Fills the preview's rows from its store for the current view; labels receives column 2.
    void Build(AIOpenEnded::TCodingPreview& preview);
    const QStringList& Labels() const { return labels_; }
    // The case of a row (its number without the sign of a con).
    static qint64 CaseOf(qint64 rowNumber) { return rowNumber < 0 ? -rowNumber : rowNumber; }
    // The classes of the crosstab of the current view.
    QStringList Classes() const;
    // The preview's rows with their labels, for BuildCrosstab.
    QVector<PreviewRow> CrosstabRows(const AIOpenEnded::TCodingPreview& preview) const;

    // Stability-test columns of the pros-and-cons view: run, row key ("n.1" or "n.2"), cell.
    struct RunCell {
        int run = 0;
        qint64 rowNumber = 0;
        QString cell;
    };
    QVector<RunCell> runCells;
    int runCount = 0;

private:
    QStringList labels_;
};

// --- The sentiment preview's crosstab --------------------------------------------------------
struct Crosstab {
    CrosstabStats::TFreqMatrix counts;  // [class][code], classes + 1 by codes + 2
    QStringList tabLines;               // "Sentiment.tab", one line per row
};
// Tabulates the rows' codes against the classes (the scale labels in the user view, "Cons" and
// "Pros" otherwise). A case standing in several rows is counted under each of them and keeps its
// indicators on its first row; its further rows' lines hold zeros.
Crosstab BuildCrosstab(const QStringList& classes, const QStringList& codes, const QVector<PreviewRow>& rows,
                       bool userView, qint64 previewValid);

// The crosstab window's display list, and the text of one cell under a display choice.
QStringList DisplayNames();
QString CellText(const CrosstabStats::TFreqMatrix& counts, int display, int column, int row);

// The left axis of the crosstab's bar chart for the largest bar value.
struct Axis {
    double maximum = 0, increment = 0;
};
Axis ChartAxis(double largest);
// The largest bar value of the chart's cells as the table shows them (the first "%" dropped,
// an empty cell counting 0): the M of ChartAxis.
double LargestBar(const std::vector<QStringList>& cells);

}  // namespace AISentiment
