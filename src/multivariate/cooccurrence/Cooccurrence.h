#pragma once

// Co-occurrence of codes and similarity of cases without the window: the options of an analysis
// and their three stored forms (the "ACC" log text, the saved query of type "O" and the re-run of
// a logged entry), the walk over the cases that counts how often codes occur together or builds
// the cases' coding profiles, and the work files every page of the co-occurrence window reads.
//
// Work files, in the working folder, replaced by every computation; text files are UTF-8 with a
// byte-order mark and CR LF line ends:
//   CROSSDAT.1    n, then the n item names in matrix order
//   CROSSDAT.2    the cross array (KMisc::WriteCrossArrayToFile): n*n+1 items, item 0 a filler,
//                 item (i-1)*n+j the count and similarity of pair (i, j)
//   DATA.MAP      n, the n names, then 1 - similarity(i, j) for i < j in row order, in the
//                 shortest general number form of the locale
//   DATA.CLU      n, the n names in leaf order, then n-1 lines "a b": the item numbers (matrix
//                 order) of the two clusters joined at each step
//   KORVADEL.CL3  the agglomeration schedule (AverageLinkage::NEWTREE)

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <vector>

#include "core/KMiscWorkFiles.h"
#include "document/ImageAreas.h"
#include "multivariate/cooccurrence/AverageLinkage.h"
#include "multivariate/cooccurrence/SimilarityIndexes.h"
#include "platform/runtime/FormatSettings.h"

class sMatrix;

namespace CodeRetrievalFrm {
class RetrievalSource;
}

namespace Cooccurrence {

// The entries of the window's lists, by index.
enum Occurrence { WithinCase = 0, WithinDocument = 1, InWindow = 2, SegmentOverlap = 3, SameSegment = 4 };
enum DataType { CodeOccurrences = 0, CodeFrequencies = 1, NumberOfWords = 2, PercentOfWords = 3 };
const QStringList& OccurrenceTexts(bool images);
const QStringList& CoefficientTexts();
const QStringList& DataTypeTexts(bool images);
// The similarity kind of an entry of the index list; "Cosine theta (frequency)" computes Jaccard.
int KindOfCoefficient(int index);

// The file names of the work files.
inline const QString kCrossDat1 = QStringLiteral("CROSSDAT.1");
inline const QString kCrossDat2 = QStringLiteral("CROSSDAT.2");
inline const QString kDataMap = QStringLiteral("DATA.MAP");
inline const QString kDataClu = QStringLiteral("DATA.CLU");
inline const QString kSchedule = QStringLiteral("KORVADEL.CL3");

struct Options {
    QStringList docVars;      // checked document variables, in list order
    QStringList codes;        // checked codes, in list order
    bool codeCooccurrence = true;  // else case similarity
    int occurrence = WithinCase;   // -1: none chosen
    int window = 5;                // paragraphs (or pixels for images)
    int coefficient = 0;           // -1: none chosen
    int dataType = CodeFrequencies;  // -1: none chosen
    bool animation = false;
    int tolerance = 6;
    int iterations = 500;
    bool classical = false;
    int seed = 0;
    bool operator==(const Options&) const = default;
};

// The labels the option text uses that depend on the documents chosen: with images only, the
// window is counted in pixels.
struct Labels {
    bool images = false;  // a homogeneous selection of image variables
};

// The option text of the "ACC" log entry (lines joined by CR LF, labels in bold); it also
// describes the analysis where its results are appended to the report.
QString CCInfo(const Options& o, const Labels& labels = {});
// Reads the option lines of a logged entry (LogFrm::LogOptionList) over o: a missing line keeps
// the value, except that a missing "Clustering" line gives case similarity, a missing animation
// line no animation and a missing "Initial configuration:" line classical scaling. An entry
// naming a list item that no longer exists leaves that list without a choice (-1).
void OptionsFromLog(Options& o, const Labels& labels = {});
// The content of a saved query of type "O": twelve fields, each followed by character 30.
QString SavedQueryContent(const Options& o);
// Reads a saved query's fields by position over o; a field 4 or 6 that is no number gives -1.
void OptionsFromSavedContent(const QString& content, Options& o);

// One coded segment of a counting unit.
struct Segment {
    QString codeS;  // the coding's bookmark name
    QString codeN;  // the item it counts for
    int selStart = 0, selEnd = 0;
    int parStart = 0, parEnd = 0;
    int nbWords = 0;  // words of the coded text, counted only where the analysis needs them
    bool isImage = false;
    MMEdit::AreaRect rect;
};

// Counts one unit's segments into the n x n matrix (items numbered from 1 by itemIndex) and
// each segment into counts (entry i-1 for item i); the list is emptied. window is the window
// spin edit's value.
void ComputeCooccurrence(QVector<Segment>& segments, int occurrence, int window, const QHash<QString, int>& itemIndex,
                         sMatrix& matrix, std::vector<int>& counts);

// What the pass needs besides the options and the cases.
struct PassOptions {
    QStringList virtualGroups;  // "code<TAB>group"
    kv::rt::TFormatSettings formatSettings = kv::rt::SystemFormatSettings();
    QString folder;             // where the work files go
    int numClusters = 0;        // the window's number of clusters; 0 lets the clustering propose one
    // Progress of the walk, at most every 200 ms (and of the similarity pass); false stops.
    std::function<bool(int percent)> progress;
    std::function<void(const QString& text)> status;
};

// What a computation leaves for the pages.
struct Result {
    bool ready = false;             // every work file was written
    QString message;                // why not, when a message is due
    QStringList items;              // NewInclusionList: the items in matrix order
    std::vector<int> itemCounts;    // codings of each code, or each case's record number
    AverageLinkage::TJoinList joins;
    std::vector<int> leafOrder;     // item numbers
    QStringList schedule;           // the lines of KORVADEL.CL3
    int numClusters = 0;
    SimilarityIndexes::TSimilarityRange range;
};

// The code co-occurrence pass, then similarity, clustering and every work file. Codings the
// source says the user may not see are left out. Raises what the file writers raise.
Result OutputSimilarityMatrix(const Options& o, CodeRetrievalFrm::RetrievalSource& source, const PassOptions& p);
// The case similarity pass, then the same.
Result OutputSimilarityMatrix2(const Options& o, CodeRetrievalFrm::RetrievalSource& source, const PassOptions& p);

// One co-occurring pair of codings behind a count: first is the coding whose item stands
// earlier in the sorted item list.
struct CoocHit {
    quint32 record = 0;
    QString caseDesc;
    QString variable;
    QString firstCoding, secondCoding;
    QString firstItem, secondItem;
    QString firstText, secondText;  // cleaned text of each coding; empty for image areas
};

// The pairs behind the selected cells of the co-occurrence table (off the diagonal): items is
// the sorted list of their labels, pairs the lines "column<TAB>row". Cells outside the lower
// triangle are read at (min, max) like the counts.
void PairsOfCells(const QStringList& labels, const QVector<QPair<int, int>>& cells, QStringList& items,
                  QStringList& pairs);
// The pairs of a highlighted cluster (";a;b;c;"): every pair of its items.
void PairsOfCluster(const QString& highlight, QStringList& items, QStringList& pairs);

// Scans every case's checked documents for pairs of codings of the items that co-occur under
// the options' rule (within case counts as within document) and whose two items, in either
// order, form one of the pairs. Two codings of one item never form a hit. progress may stop it.
QVector<CoocHit> FindHits(const Options& o, CodeRetrievalFrm::RetrievalSource& source, const QStringList& items,
                          const QStringList& pairs, const PassOptions& p);

// Heat-map shading of the co-occurrence and similarity tables. The maximum M is 1.5 times the
// largest absolute off-diagonal value; the threshold T = (100 - contrast) * M / 100.
double HeatThreshold(double maximum, int contrast);
// The level L of a cell's value: 255 above T, -255 below -T, else round(255 * sqrt(a / T));
// false when it cannot be computed (a between -T and 0, or T of 0), the cell keeps its colours.
bool HeatLevel(double a, double threshold, int& level);
// The black-to-yellow background of a level (red = green = L mod 256, blue 0), and whether the
// text turns white on it (L below 200).
struct HeatColor {
    int red = 0, green = 0, blue = 0;
    bool whiteText = false;
};
HeatColor HeatColorOf(int level);

// The statistics of the custom matrix, by entry of its list.
enum CustomStatistic { StatFrequency = 0, StatPctTop, StatPctLeft, StatJaccard, StatDice, StatOchiai, StatInclusion };
const QStringList& StatisticTexts();
// A cell of the custom matrix in co-occurrence mode: co = the count of the two items, nLeft and
// nTop = the occurrences of the row and the column item, frequency = the count as the table
// shows it. A ratio over no occurrence is left empty.
QString CustomMatrixCell(int statistic, int co, int nLeft, int nTop, const QString& frequency,
                         const kv::rt::TFormatSettings& fs);

// Network files of a table: the items' labels and, for i < j, the value of pair (i, j) as the
// table shows it (empty when there is none). Only pairs whose value is above 0 are written, with
// a decimal point; labels inside double quotes have their quotes escaped.
enum NetworkFormat { Ucinet = 1, Pajek = 2, NetDraw = 3, NetMiner = 4 };
// The format's own extension, with its dot (NetMiner's text files end in ".ntf").
QString NetworkExtension(int format);
// The lines of the file. frequency: the values are co-occurrence counts (else similarities);
// title: the project's name for the NetMiner header; withPairs false writes headers and items only.
QStringList NetworkFileLines(int format, const QStringList& labels, const std::function<QString(int i, int j)>& value,
                             bool withPairs, bool frequency, const QString& title);

// The cluster number of each item (entries 1..n) for k clusters.
std::vector<int> ClusterColors(const Result& r, int k);

// The agglomeration grid: a header row "Node", "Group 1", "Group 2", "Similarity", then one row
// per schedule line; a group already joined at an earlier node is named " Node m" after the
// latest such node, any other a blank and its name.
QVector<QStringList> AgglomerationRows(const QStringList& schedule);
// The group name of a schedule field at node k (1-based).
QString NameOrNode(const QStringList& schedule, int k, const QString& field);

// The co-occurrence (counts) or similarity (three decimals) grid from the work files: n + 1 rows
// and columns, the item names in row 0 (each after a blank) and column 0, the lower triangle
// and the diagonal filled, the upper triangle too when full.
QVector<QStringList> ResultGrid(const QStringList& items, const KMisc::TCrossArray& cross, bool similarity, bool full,
                                const kv::rt::TFormatSettings& fs);

// Writes text lines as the work files hold them (UTF-8, byte-order mark, CR LF after each line),
// replacing the file whole; raises kv::rt::EInOutError.
void WriteWorkFile(const QString& fileName, const QStringList& lines);
// The lines of a work file without its byte-order mark; raises kv::rt::EInOutError.
QStringList ReadWorkFile(const QString& fileName);

// DATA.MAP and DATA.CLU read back: the similarities (1 - |distance|) of every pair and the
// name-and-merge list (the n names, then the n - 1 join lines). False when the files do not
// describe a clustering.
struct ReadBack {
    int n = 0;
    std::vector<double> distance;  // n*n, row major, diagonal 0
    QStringList varLabel;
};
bool ReadMatrix(const QString& folder, ReadBack& out);

}  // namespace Cooccurrence
