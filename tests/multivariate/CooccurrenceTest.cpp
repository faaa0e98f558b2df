/*
 * Checks the co-occurrence engine from the inside out: first the counting of one unit's segments,
 * then whole passes over a project held in memory, and last the texts, tables and exports made
 * from the results. Project is the shared fixture: its notation is turned into stored documents, a
 * pass reads them through the source, and the work files land in a temporary folder where counts()
 * and bytes() read them back. Each pass over a project writes to that same folder, so results have
 * to be read before the next pass runs. The option tests also share a global log list, which has
 * to be filled before options are restored from it.
 */
#include "multivariate/cooccurrence/Cooccurrence.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "core/DataM.h"
#include "core/KMiscText.h"
#include "multivariate/numeric/PMATS.h"
#include "platform/richtext/FastBookmarks.h"
#include "retrieval/coding/MemoryRetrievalSource.h"
#include "support/ReferenceScript.h"

namespace cooccurrence_test {

namespace {

using namespace Cooccurrence;
using retrievaltest::coding;
using retrievaltest::MemoryCase;
using retrievaltest::MemoryRetrievalSource;
using retrievaltest::rtfOf;

// The paragraph arguments default to 0, which puts a segment into one paragraph with its
// neighbours; only the cases of the window rule need to set them.
Segment text(const char* code, int s, int e, int ps = 0, int pe = 0) {
    Segment seg;
    seg.codeS = QString::fromLatin1(code);
    seg.codeN = QString::fromLatin1(code);
    seg.selStart = s;
    seg.selEnd = e;
    seg.parStart = ps;
    seg.parEnd = pe;
    return seg;
}

// The corners go in as left, top, right, bottom. The selection and paragraph fields keep their
// defaults, since only the rectangle and the image flag matter to the image cases.
Segment image(const char* code, int l, int t, int r, int b) {
    Segment seg;
    seg.codeS = seg.codeN = QString::fromLatin1(code);
    seg.isImage = true;
    seg.rect = {l, t, r, b};
    return seg;
}

// Counts one unit of two items A and B; gives {AA, AB, BA, BB}.
std::vector<int> countUnit(QVector<Segment> segs, int mode, int window = 5) {
    // Item numbers start at 1 because they are used directly as row and column of the matrix,
    // which Recall reads from 1 as well.
    QHash<QString, int> index{{QStringLiteral("A"), 1}, {QStringLiteral("B"), 2}};
    sMatrix m(2, 2);
    std::vector<int> counts(2, 0);
    // The call empties the list it is given. countUnit takes the segments by value, so it is the
    // copy that is consumed and the caller's list survives.
    ComputeCooccurrence(segs, mode, window, index, m, counts);
    EXPECT_TRUE(segs.isEmpty()) << "the unit's segments are disposed";
    return {int(m.Recall(1, 1)), int(m.Recall(1, 2)), int(m.Recall(2, 1)), int(m.Recall(2, 2))};
}

// The four expected numbers are ordered AA, AB, BA, BB. Under the within-document rule an item
// counts once however often it is coded. Under the segment rules each coding counts once with
// itself, and a matching pair adds one in each direction. Two overlapping codings of A therefore
// give 2 + 2 = 4 on the diagonal, while two that lie apart give 2.
TEST(CooccurrenceCount, OneUnitUnderEachRule) {
    struct Case {
        const char* what;
        QVector<Segment> segs;
        int mode;
        int window;
        std::vector<int> expected;
    };
    // The cases sit on both sides of each limit. In the window cases the paragraph distance from
    // one coding's end to the other's start has to be smaller than the window: for 4-6 inside 1-10
    // the nearer distance is 6 - 1 = 5, so window 5 fails and window 6 counts, although the ranges
    // nest. For the same segment the start and end differences are added: 1 + 1 = 2 passes, 2 + 1
    // = 3 does not. For images under window 4, a gap of 3 (10 to 13) counts and a gap of 4 does
    // not.
    const Case cases[] = {
        {"distinct items count once per document", {text("A", 0, 3), text("A", 10, 12), text("B", 20, 22)},
         WithinDocument, 5, {1, 1, 1, 1}},
        {"overlapping codings of one code raise its diagonal", {text("A", 0, 5), text("A", 3, 8)}, SegmentOverlap, 5,
         {4, 0, 0, 0}},
        {"codings of one code apart count themselves only", {text("A", 0, 5), text("A", 6, 8)}, SegmentOverlap, 5,
         {2, 0, 0, 0}},
        {"touching ends overlap", {text("A", 0, 5), text("B", 5, 8)}, SegmentOverlap, 5, {1, 1, 1, 1}},
        {"disjoint ranges do not", {text("A", 0, 5), text("B", 6, 8)}, SegmentOverlap, 5, {1, 0, 0, 1}},
        {"window 1: end and start in one paragraph", {text("A", 0, 5, 2, 3), text("B", 6, 8, 3, 4)}, InWindow, 1,
         {1, 1, 1, 1}},
        {"window 1: one paragraph apart", {text("A", 0, 5, 2, 2), text("B", 6, 8, 3, 3)}, InWindow, 1,
         {1, 0, 0, 1}},
        {"4-6 inside 1-10, window 5", {text("A", 40, 60, 4, 6), text("B", 0, 100, 1, 10)}, InWindow, 5,
         {1, 0, 0, 1}},
        {"4-6 inside 1-10, window 6", {text("A", 40, 60, 4, 6), text("B", 0, 100, 1, 10)}, InWindow, 6,
         {1, 1, 1, 1}},
        {"same segment: starts and ends differ by 2 in all", {text("A", 10, 20), text("B", 11, 21)}, SameSegment, 5,
         {1, 1, 1, 1}},
        {"same segment: by 3 is another segment", {text("A", 10, 20), text("B", 12, 21)}, SameSegment, 5,
         {1, 0, 0, 1}},
        {"image areas overlapping", {image("A", 0, 0, 10, 10), image("B", 5, 5, 20, 20)}, SegmentOverlap, 5,
         {1, 1, 1, 1}},
        {"image areas 95 percent alike are one segment",
         {image("A", 0, 0, 100, 100), image("B", 0, 0, 100, 95)}, SameSegment, 5, {1, 1, 1, 1}},
        {"image areas half alike are not", {image("A", 0, 0, 100, 100), image("B", 0, 0, 100, 50)}, SameSegment, 5,
         {1, 0, 0, 1}},
        {"image area within the grown window", {image("A", 0, 0, 10, 10), image("B", 13, 0, 20, 10)}, InWindow, 4,
         {1, 1, 1, 1}},
        {"image area beyond the grown window", {image("A", 0, 0, 10, 10), image("B", 14, 0, 20, 10)}, InWindow, 4,
         {1, 0, 0, 1}},
    };
    for (const Case& c : cases) EXPECT_EQ(countUnit(c.segs, c.mode, c.window), c.expected) << c.what;
}

// A project in memory. Codes of the codings are the capital letters of the notation.
class Project {
public:
    MemoryRetrievalSource source;
    // The folder is deleted together with the Project, so the work files can be read only while
    // the object lives.
    QTemporaryDir dir;
    PassOptions pass;

    // The decimal separator is fixed so that expected texts such as "0.500" do not depend on the
    // locale of the machine running the tests.
    Project() {
        pass.folder = dir.path();
        pass.formatSettings.DecimalSeparator = u'.';
    }
    // Documents are given in the notation and converted here, whereas image entries are stored as
    // they come and must already be in their stored form. Both maps are keyed by the variable
    // name.
    void addCase(const QString& desc, const QMap<QString, QString>& docs, const QMap<QString, QString>& images = {}) {
        MemoryCase c;
        c.desc = desc;
        for (auto it = docs.cbegin(); it != docs.cend(); ++it) c.documents.insert(it.key(), rtfOf(it.value(), names()));
        c.images = images;
        source.cases.append(c);
    }
    // Upper and lower case of a letter stand for two different codings of the same code, so a
    // document can hold A twice by using A and a. The numbers never collide: A to H get 1 to 8,
    // and a to h get 29 to 36, because the counter runs on from 9 and 20 is added.
    static QHash<QChar, QString> names() {
        QHash<QChar, QString> n;
        int key = 0;
        for (char ch = 'A'; ch <= 'H'; ++ch) n.insert(QChar(ch), coding(QString(QChar(ch)), ++key));
        for (char ch = 'a'; ch <= 'h'; ++ch) n.insert(QChar(ch), coding(QString(QChar(ch)).toUpper(), ++key + 20));
        return n;
    }
    QByteArray bytes(const QString& name) const {
        QFile f(QDir(dir.path()).filePath(name));
        // A file that cannot be opened gives an empty array, so a missing work file shows up as a
        // failed comparison with the expected bytes.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The count of a pair from the work files, by name.
    std::map<std::pair<QString, QString>, int> counts() const {
        // The first line holds the number of items, not a name, and is dropped so that list
        // positions match matrix rows.
        const QStringList items = ReadWorkFile(QDir(dir.path()).filePath(kCrossDat1)).mid(1);
        KMisc::TCrossArray cross;
        KMisc::ReadCrossArrayFromFile(QDir(dir.path()).filePath(kCrossDat2), cross);
        std::map<std::pair<QString, QString>, int> out;
        const qsizetype n = items.size();
        // Cells lie row by row after one leading entry, hence the + 1. With three items, row 1 and
        // column 2 (from 0) are at 1 * 3 + 2 + 1 = 6.
        for (qsizetype i = 0; i < n; ++i)
            for (qsizetype j = 0; j < n; ++j) out[{items[i], items[j]}] = cross[std::size_t(i * n + j + 1)].count;
        return out;
    }
};

// The three variables cover texts and images alike, so a test picks its units through the
// documents it adds and not through these options. Fields not set here keep the defaults of
// Options.
Options codeOptions(int mode, QStringList codes = {"A", "B", "C", "D"}) {
    Options o;
    o.docVars = {QStringLiteral("TEXT"), QStringLiteral("NOTES"), QStringLiteral("IMG")};
    o.codes = codes;
    o.occurrence = mode;
    o.coefficient = 0;
    return o;
}

// Follows one small project through each work file. A is in Ann's text only, while B and C are in
// both texts, so the pair counts are A-b 1, A-C 1 and b-C 2.
TEST(CooccurrencePass, WorkFilesOfASmallProject) {
    Project p;
    p.addCase(QStringLiteral("Ann"), {{QStringLiteral("TEXT"), QStringLiteral("<Aone <Btwo>B>A\nthree <Cfour>C")}});
    p.addCase(QStringLiteral("Bob"), {{QStringLiteral("TEXT"), QStringLiteral("<bfive>b <csix>c")}});
    // The codes are deliberately unsorted, and "b" differs in case from the code B it has to
    // match. The item keeps the spelling of the request, and sorting ignores case, or b would come
    // after C.
    const Result r = OutputSimilarityMatrix(codeOptions(WithinDocument, {"C", "b", "A", "D"}), p.source, p.pass);
    ASSERT_TRUE(r.ready) << r.message.toStdString();
    EXPECT_EQ(r.items, QStringList({"A", "b", "C"})) << "sorted by name, the code never applied left out";
    // These follow the sorted items, not the order of the request: A occurs in one document, b and
    // C in two each.
    EXPECT_EQ(r.itemCounts, std::vector<int>({1, 2, 2}));
    // The literal is split after the byte order mark because a hex escape takes in as many hex
    // digits as follow. Written in one piece, "\xBF3" would be read as a single escape; the same
    // goes for the "b" that starts the schedule below.
    EXPECT_EQ(p.bytes(kCrossDat1), QByteArray("\xEF\xBB\xBF" "3\r\nA\r\nb\r\nC\r\n"));
    // After the labels come distances, 1 minus the similarity, for A-b, A-C and b-C. A-b has
    // similarity 1 / (1 + 2 - 1) = 0.5 and b-C has 2 / (2 + 2 - 2) = 1, which gives distances 0.5
    // and 0.
    EXPECT_EQ(p.bytes(kDataMap), QByteArray("\xEF\xBB\xBF" "3\r\nA\r\nb\r\nC\r\n0.5\r\n0.5\r\n0\r\n"));
    // The closing lines are the merges by item number. Items 2 and 3 (b and C) join first at
    // similarity 1; the group then goes by its first member, so "1 2" joins A to the group of b
    // and C. The schedule shows the same two steps with names and similarities.
    EXPECT_EQ(p.bytes(kDataClu), QByteArray("\xEF\xBB\xBF" "3\r\nA\r\nb\r\nC\r\n2 3\r\n1 2\r\n"));
    EXPECT_EQ(p.bytes(kSchedule), QByteArray("\xEF\xBB\xBF" "b\tC\t1.000\r\nA\tb\t0.500\r\n"));
    KMisc::TCrossArray cross;
    KMisc::ReadCrossArrayFromFile(QDir(p.dir.path()).filePath(kCrossDat2), cross);
    // Four bytes come first, then ten entries of 8 bytes: the leading entry and 3 * 3 cells.
    EXPECT_EQ(p.bytes(kCrossDat2).size(), 4 + 10 * 8);
    // Each entry is a count and a similarity. The first is the leading entry; the cells follow row
    // by row and are symmetric, with the item's own count and similarity 1 on the diagonal.
    const KMisc::TCrossArray expected = {{0, 0},   {1, 1},   {1, 0.5f}, {1, 0.5f}, {1, 0.5f},
                                         {2, 1},   {2, 1},   {1, 0.5f}, {2, 1},    {2, 1}};
    EXPECT_EQ(cross, expected);
    EXPECT_EQ(r.numClusters, 0) << "three items propose no number of clusters";

    ReadBack back;
    ASSERT_TRUE(ReadMatrix(p.dir.path(), back));
    EXPECT_EQ(back.n, 3);
    // The merge lines follow the labels in the same list, so only the first n entries are item
    // names.
    EXPECT_EQ(back.varLabel, QStringList({"A", "b", "C", "2 3", "1 2"}));
    // The distances come back as a full square, row by row from 0: index 1 is A against b, and
    // index 7 is C against b.
    EXPECT_DOUBLE_EQ(back.distance[0 * 3 + 1], 0.5);
    EXPECT_DOUBLE_EQ(back.distance[2 * 3 + 1], 0.0);
}

// The same project is counted under four rules to show what bounds a unit. Ann's A, B and C lie in
// three different places and meet only within the case. Bob's A and D share a text but are
// separated by a space, so they meet within the case and the document but do not overlap.
TEST(CooccurrencePass, UnitsOfCasesDocumentsAndImages) {
    // Case 1: A in the text, B in the notes, C on an image area over a text coding's place.
    Project p;
    p.addCase(QStringLiteral("Ann"),
              {{QStringLiteral("TEXT"), QStringLiteral("<Aabc>A")}, {QStringLiteral("NOTES"), QStringLiteral("<Babc>B")}},
              {{QStringLiteral("IMG"), QStringLiteral("KEY\t100\t100\r\n[0,0,10,10] ") + coding(QStringLiteral("C"), 90)}});
    p.addCase(QStringLiteral("Bob"), {{QStringLiteral("TEXT"), QStringLiteral("<Aabc>A <Dxyz>D")}});
    struct Expect {
        int mode;
        int ab, ac, ad;
    };
    for (const Expect& e : {Expect{WithinCase, 1, 1, 1}, Expect{WithinDocument, 0, 0, 1},
                            Expect{SegmentOverlap, 0, 0, 0}, Expect{SameSegment, 0, 0, 0}}) {
        const Result r = OutputSimilarityMatrix(codeOptions(e.mode), p.source, p.pass);
        ASSERT_TRUE(r.ready);
        // Not const, because operator[] inserts a zero for a pair that has no entry. The counts
        // are taken right after the pass, before the next rule replaces the files.
        auto c = p.counts();
        // The extra parentheses keep the preprocessor from splitting the macro argument at the
        // comma inside the braces.
        EXPECT_EQ((c[{"A", "B"}]), e.ab) << e.mode;
        EXPECT_EQ((c[{"A", "C"}]), e.ac) << "an image and a text never share a unit below the case; mode " << e.mode;
        EXPECT_EQ((c[{"A", "D"}]), e.ad) << e.mode;
        // A is coded once in each of the two cases, so its own count is 2 whichever rule applies.
        EXPECT_EQ((c[{"A", "A"}]), 2) << e.mode;
    }
}

// Covers three ways a pass ends without a result: too few codes asked for, codes that are never
// applied, and a stop by the progress callback.
TEST(CooccurrencePass, MessagesAndStops) {
    Project p;
    p.addCase(QStringLiteral("Ann"), {{QStringLiteral("TEXT"), QStringLiteral("<Aabc>A")}});
    Result r = OutputSimilarityMatrix(codeOptions(WithinCase, {"A"}), p.source, p.pass);
    EXPECT_FALSE(r.ready);
    EXPECT_EQ(r.message, QStringLiteral("Cannot compute similarity matrix! At least 2 codes must me selected."));
    r = OutputSimilarityMatrix(codeOptions(WithinCase, {"E", "F"}), p.source, p.pass);
    EXPECT_FALSE(r.ready);
    EXPECT_EQ(r.message, QStringLiteral("No code found!"));
    // Returning false asks the pass to stop. The callback stays in p.pass, so this check has to
    // come last or the earlier ones would be stopped too.
    p.pass.progress = [](int) { return false; };
    r = OutputSimilarityMatrix(codeOptions(WithinCase), p.source, p.pass);
    EXPECT_FALSE(r.ready) << "a stop leaves nothing to show";
    // The empty message tells a stop apart from a refusal, which gives its reason.
    EXPECT_TRUE(r.message.isEmpty());
}

// Here the rows are cases and the codes form their profiles. Descriptions are trimmed first, so "
// Ann " and "Ann" become equal and the second one gets a number to keep the labels distinct.
TEST(CaseSimilarityPass, ProfilesLabelsAndPercentages) {
    Project p;
    p.addCase(QStringLiteral(" Ann "), {{QStringLiteral("TEXT"), QStringLiteral("<Aone two>A three <Bfour>B")}});
    p.addCase(QStringLiteral("Ann"), {{QStringLiteral("TEXT"), QStringLiteral("<Aone>A <Aone>a two three")}});
    p.addCase(QStringLiteral("Cy"), {{QStringLiteral("TEXT"), QStringLiteral("no codings here")}});
    p.addCase(QStringLiteral("Di"), {{QStringLiteral("TEXT"), QStringLiteral("<Bone two>B")}});
    Options o = codeOptions(WithinCase, {"A", "B"});
    o.codeCooccurrence = false;
    o.dataType = PercentOfWords;
    const Result r = OutputSimilarityMatrix2(o, p.source, p.pass);
    ASSERT_TRUE(r.ready) << r.message.toStdString();
    EXPECT_EQ(r.items, QStringList({"Ann", "Ann #2", "Di"})) << "a case without codings gets no row";
    // In this pass the numbers are the positions of the cases in the project, from 1, and not
    // frequencies. Cy, the third case, has no row, so the list jumps from 2 to 4.
    EXPECT_EQ(r.itemCounts, std::vector<int>({1, 2, 4}));
    // Profiles in percent of words: Ann 50/25, Ann #2 50/0, Di 0/100.
    KMisc::TCrossArray cross;
    KMisc::ReadCrossArrayFromFile(QDir(p.dir.path()).filePath(kCrossDat2), cross);
    // The index is row * 3 + column, with the row from 0 and the column from 1: row 1 is Ann #2
    // and column 3 is Di.
    EXPECT_FLOAT_EQ(cross[1 * 3 + 3].similarity, 0.0f) << "Ann #2 against Di: opposite profiles";
    EXPECT_EQ(cross[1 * 3 + 3].count, 0);
    // The shape of the profile decides, not its size: 50/25 and 50/0 are not equal, yet their
    // similarity is 1.
    EXPECT_FLOAT_EQ(cross[0 * 3 + 2].similarity, 1.0f) << "Ann against Ann #2: both rise from B to A";

    // A single coded case leaves nothing to compare, so the pass refuses with a message. A project
    // of its own keeps the four cases above out of it.
    Project one;
    one.addCase(QStringLiteral("Ann"), {{QStringLiteral("TEXT"), QStringLiteral("<Aone>A")}});
    const Result none = OutputSimilarityMatrix2(o, one.source, one.pass);
    EXPECT_FALSE(none.ready);
    EXPECT_EQ(none.message, QStringLiteral("Not enough cases with codes for co-occurrences analysis!"));
}

// The counts of every rule against numpy's, from an export of the codings of a random project.
TEST(CooccurrencePass, CountsMatchNumpyForEveryRule) {
    Project p;
    // The fixed seed makes runs repeatable. The distributions may map the numbers differently in
    // another standard library, but that does no harm, since the reference is computed from the
    // very documents generated here.
    std::mt19937 rng(95);
    std::uniform_int_distribution<int> codePick(0, 5), lenPick(1, 3), gap(0, 2), par(1, 3);
    for (int c = 0; c < 12; ++c) {
        QMap<QString, QString> docs;
        for (const QString& var : {QStringLiteral("TEXT"), QStringLiteral("NOTES")}) {
            // Nested and overlapping codings: each opens after a word and closes later.
            QString notation;
            // open holds the codings not yet closed, and used the letters already taken in this
            // document. A letter stands for one particular coding, so it must not be opened a
            // second time.
            QVector<QChar> open, used;
            int letter = 0;
            for (int w = 0; w < 14; ++w) {
                // Breaks come before words 4 and 9 (counted from 0), which gives each document
                // three paragraphs for the window rule to tell apart.
                if (w % 5 == 4) notation += u'\n';
                if (gap(rng) == 0 && letter < 8) {
                    // Capitals and small letters alternate with each accepted coding, so one code
                    // can occur twice in a document. The pick of 0 to 5 keeps to the codes A to F
                    // that are requested below.
                    const QChar id = QChar(char((letter % 2 ? 'a' : 'A') + codePick(rng)));
                    if (!used.contains(id)) {
                        notation += u'<' + QString(id);
                        open.append(id);
                        used.append(id);
                        ++letter;
                    }
                }
                notation += QStringLiteral("word ");
                // Closing is tried only after a word has been added, so a coding covers at least
                // one word.
                if (!open.isEmpty() && lenPick(rng) == 1) {
                    // The coding to close is chosen by position and need not be the last one
                    // opened. Closing an earlier one first makes ranges that cross instead of
                    // nesting, which the overlap rule has to handle.
                    const QChar id = open.takeAt(par(rng) % open.size());
                    notation += u'>' + QString(id);
                }
            }
            // Codings still open are closed at the end of the text, so that each start marker has
            // its end.
            for (const QChar id : open) notation += u'>' + QString(id);
            docs.insert(var, notation);
        }
        p.addCase(QStringLiteral("Case %1").arg(c), docs);
    }
    // The export: one line per coding, read from the stored documents.
    const QString exportPath = QDir(p.dir.path()).filePath(QStringLiteral("codings.tsv"));
    {
        QFile f(exportPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The stream and the file live only in this block. Leaving it flushes and closes them,
        // which has to happen before the script reads the export.
        QTextStream out(&f);
        for (int c = 0; c < p.source.cases.size(); ++c)
            for (auto it = p.source.cases[c].documents.cbegin(); it != p.source.cases[c].documents.cend(); ++it) {
                richtext::DocLayout layout;
                ASSERT_TRUE(richtext::FastDocumentLayout(it.value(), layout));
                // Positions without the markers, which are the only objects of these documents.
                auto textPos = [&](int pos) {
                    // Markers take up positions of their own, so the number of markers before a
                    // position is subtracted: position 7 with two markers before it becomes 5.
                    // Without this, codings that touch in the text would look apart to the script.
                    return pos - int(std::count_if(layout.objects.begin(), layout.objects.end(),
                                                   [&](int o) { return o < pos; }));
                };
                // The columns are case, variable, code, start, end, first paragraph and last
                // paragraph. The code is the part of the bookmark name before the first colon. The
                // paragraphs are looked up with the marker positions, as the layout knows them,
                // and the last one is taken just before the end marker so that it belongs to the
                // coded text.
                for (const richtext::BookmarkSpan& b : layout.bookmarks)
                    out << c << '\t' << it.key() << '\t' << b.name.section(u':', 0, 0) << '\t'
                        << textPos(b.textStart()) << '\t' << textPos(b.endMarker) << '\t'
                        << layout.paragraphOf(b.textStart()) << '\t' << layout.paragraphOf(b.endMarker - 1) << '\n';
            }
    }
    // One constant feeds both the script and the options of the pass; with different windows the
    // comparison would mean nothing.
    const int window = 2;
    const std::vector<QStringList> reference = kvtest::RunFolderReferenceScript(
        QStringLiteral("multivariate"), QStringLiteral("reference_cooccurrence.py"),
        {exportPath, QString::number(window)});
    ASSERT_FALSE(reference.empty());
    // The position in this list is passed on as the occurrence rule, so the order has to follow
    // the numeric values of the rules, while the words have to match the first column of the
    // script's output.
    const QStringList modes = {"case", "document", "window", "overlap", "same"};
    for (int mode = 0; mode < modes.size(); ++mode) {
        Options o = codeOptions(mode, {"A", "B", "C", "D", "E", "F"});
        o.window = window;
        const Result r = OutputSimilarityMatrix(o, p.source, p.pass);
        ASSERT_TRUE(r.ready) << r.message.toStdString();
        auto mine = p.counts();
        std::map<std::pair<QString, QString>, int> theirs;
        for (const QStringList& line : reference)
            if (line.value(0) == modes[mode]) theirs[{line.value(1), line.value(2)}] = line.value(3).toInt();
        // Without this check, a rule missing from the output would leave the first comparison loop
        // with nothing to compare.
        ASSERT_FALSE(theirs.empty()) << modes[mode].toStdString();
        for (const auto& [pair, count] : theirs)
            EXPECT_EQ(mine[pair], count) << modes[mode].toStdString() << " " << pair.first.toStdString() << "-"
                                         << pair.second.toStdString();
        // The opposite direction: a pair counted here must also be known to the reference. Zero
        // counts are passed over, because the reference may leave such pairs out.
        for (const auto& [pair, count] : mine)
            if (count != 0) {
                EXPECT_TRUE(theirs.count(pair)) << modes[mode].toStdString();
            }
    }
}

// --- Stored forms of the options -------------------------------------------------------------

Options sample() {
    // Sample options shared by the log and saved-query tests. codeCooccurrence is not set, and the
    // expected texts rely on its default being true.
    Options o;
    o.docVars = {QStringLiteral("TEXT"), QStringLiteral("NOTES")};
    o.codes = {QStringLiteral("Joy"), QStringLiteral("Fear")};
    o.occurrence = InWindow;
    o.window = 3;
    o.coefficient = 1;
    o.dataType = CodeFrequencies;
    o.animation = true;
    o.tolerance = 7;
    o.iterations = 650;
    o.classical = false;
    o.seed = 1234;
    return o;
}

// Puts a logged text where OptionsFromLog looks for it, without its highlighting and split into
// lines. The list is global and keeps its content until it is replaced or cleared.
void useLog(const QString& text) {
    LogFrm::LogOptionList = KMisc::NoHighlight(text).split(QStringLiteral("\r\n"));
}

TEST(CooccurrenceOptions, LogTextAndItsRerun) {
    const Options o = sample();
    EXPECT_EQ(CCInfo(o),
              QStringLiteral("<B>Search in:</B> [TEXT;NOTES]\r\n<B>Codes:</B> [Joy;Fear]\r\n"
                             "Clustering: Code co-occurrences\r\n<B>Occurrence:</B> Windows of n paragraphs\r\n"
                             "<B>Nb of paragraphs:</B> 3\r\n<B>Index:</B> Dice coefficient (occurrence)\r\n"
                             "<B>Real time animation: </B>YES\r\n<B>Tolerance:</B> 7\r\n"
                             "<B>Maximum Iterations:</B> 650\r\n<B>Initial configuration:</B> Randomized location"));
    useLog(CCInfo(o));
    Options back;
    OptionsFromLog(back);
    Options expected = o;
    expected.seed = back.seed;  // the seed is not logged
    EXPECT_EQ(back, expected);

    Options cases = sample();
    cases.codeCooccurrence = false;
    cases.dataType = PercentOfWords;
    cases.classical = true;
    useLog(CCInfo(cases));
    // Starts from defaults again, so that nothing restored by the first round can hide a field
    // that was not read.
    back = Options();
    OptionsFromLog(back);
    EXPECT_FALSE(back.codeCooccurrence);
    EXPECT_EQ(back.dataType, PercentOfWords);
    EXPECT_TRUE(back.classical);

    // Missing lines: the documents stay, no "Clustering" line means case similarity, no
    // configuration line classical scaling; an index no longer in the list leaves none chosen.
    useLog(QStringLiteral("Codes: [A;B]\r\nOccurrence: within document\r\nIndex: Cosine theta (frequency)"));
    // Starts from the filled sample so that both effects show: the documents stay as they were,
    // while animation, which was on, is switched off by the missing line.
    back = sample();
    OptionsFromLog(back);
    EXPECT_EQ(back.docVars, sample().docVars);
    EXPECT_EQ(back.codes, QStringList({"A", "B"}));
    EXPECT_FALSE(back.codeCooccurrence);
    EXPECT_FALSE(back.animation);
    EXPECT_TRUE(back.classical);
    // back is not reset here, so codeCooccurrence has to turn from false to true by the
    // "Clustering" line alone.
    useLog(QStringLiteral("Clustering: Code co-occurrences\r\nOccurrence: within nothing\r\nIndex: Tanimoto"));
    OptionsFromLog(back);
    EXPECT_TRUE(back.codeCooccurrence);
    EXPECT_EQ(back.occurrence, -1);
    EXPECT_EQ(back.coefficient, -1);
    // Leaves the global list empty for tests that run later in the same process.
    LogFrm::LogOptionList.clear();
    EXPECT_EQ(KindOfCoefficient(3), SimilarityIndexes::Jaccard) << "cosine computes Jaccard";
    EXPECT_EQ(KindOfCoefficient(1), SimilarityIndexes::Dice);
}

// Unlike the log, the saved form carries the seed, so the restored options are compared without
// any adjustment.
TEST(CooccurrenceOptions, SavedQueryRoundTrip) {
    const Options o = sample();
    const QString content = SavedQueryContent(o);
    // Each field is followed by character 30, the last one included, so 12 separators mean 12
    // fields.
    EXPECT_EQ(content.count(QChar(30)), 12);
    EXPECT_TRUE(content.endsWith(QChar(30)));
    EXPECT_EQ(content.section(QChar(30), 0, 2), QStringLiteral("[TEXT;NOTES]\x1e[Joy;Fear]\x1eT"));
    Options back;
    OptionsFromSavedContent(content, back);
    EXPECT_EQ(back, o);

    // Splitting gives a thirteenth, empty piece after the last separator, and joining the list
    // puts that separator back. back still holds the values of o, so the results below can only
    // come from the altered fields.
    QStringList f = content.split(QChar(30));
    f[3] = QStringLiteral("x");
    f[5] = QStringLiteral("");
    f[6] = QStringLiteral("Number of pixels");
    OptionsFromSavedContent(f.join(QChar(30)), back);
    EXPECT_EQ(back.occurrence, -1) << "field 4 that is no number";
    EXPECT_EQ(back.coefficient, -1);
    EXPECT_EQ(back.dataType, NumberOfWords);
}

// A merged group is shown as the node that made it. A and AB form node 1, B and C form node 2, and
// the third step names A and B, which by then belong to those nodes. Members have to be matched as
// whole names, or B would be found within AB.
TEST(CooccurrenceTables, AgglomerationNodesAndGrids) {
    const QStringList schedule = {QStringLiteral("A\tAB\t0.900"), QStringLiteral("B\tC\t0.500"),
                                  QStringLiteral("A\tB\t0.300")};
    const QVector<QStringList> rows = AgglomerationRows(schedule);
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0], QStringList({"Node", "Group 1", "Group 2", "Similarity"}));
    EXPECT_EQ(rows[1], QStringList({"1", " A", " AB", "0.900"}));
    EXPECT_EQ(rows[2], QStringList({"2", " B", " C", "0.500"})) << "B is part of AB's name, yet no node";
    EXPECT_EQ(rows[3], QStringList({"3", " Node 1", " Node 2", "0.300"}));

    // The layout is that of the work files for two items: the leading entry, then AA, AB, BA and
    // BB.
    const KMisc::TCrossArray cross = {{0, 0}, {3, 1}, {1, 0.25f}, {1, 0.25f}, {2, 1}};
    kv::rt::TFormatSettings fs;
    fs.DecimalSeparator = u',';
    const QVector<QStringList> lower = ResultGrid({"A", "B"}, cross, true, false, fs);
    EXPECT_EQ(lower[0], QStringList({"", " A", " B"}));
    EXPECT_EQ(lower[2], QStringList({"B", "0,250", "1,000"}));
    EXPECT_EQ(lower[1], QStringList({"A", "1,000", ""})) << "the upper triangle stays empty";
    // The second call shows counts in both halves of the table, where the first showed
    // similarities in the lower half and the diagonal.
    EXPECT_EQ(ResultGrid({"A", "B"}, cross, false, true, fs)[1], QStringList({"A", "3", "1"}));
}

// --- The hits behind a count ---------------------------------------------------------------------

TEST(CooccurrenceHits, PairsOfTableCellsAndOfAHighlightedCluster) {
    // Both lists are filled anew by each call, so reusing them carries nothing over from one
    // selection to the next.
    QStringList items, pairs;
    // (column, row), 1-based: a lower cell, a diagonal cell, an upper cell read at (min, max).
    PairsOfCells({" b", "A", "c"}, {{1, 2}, {2, 2}, {3, 1}}, items, pairs);
    EXPECT_EQ(items, QStringList({"A", "b", "c"})) << "labels trimmed, sorted by name";
    EXPECT_EQ(pairs, QStringList({"b\tA", "b\tc"})) << "the lower grid index first; no pair from the diagonal";

    // A cluster arrives as names between semicolons in no fixed order. The names are sorted first
    // and then paired, so three items give 3 * 2 / 2 = 3 pairs.
    PairsOfCluster(QStringLiteral(";C;A;B;"), items, pairs);
    EXPECT_EQ(items, QStringList({"A", "B", "C"}));
    EXPECT_EQ(pairs, QStringList({"A\tB", "A\tC", "B\tC"}));
    PairsOfCluster(QStringLiteral(";A;"), items, pairs);
    EXPECT_TRUE(pairs.isEmpty()) << "a cluster of one item has no pairs";
}

// Hits list pairs of codings, so there can be more of them than the count says. Ann's two codings
// of A each pair with her B, which makes two hits in a document that the within-document rule
// counts once.
TEST(CooccurrenceHits, EachRuleFindsThePairsOfCodingsBehindTheCounts) {
    Project p;
    p.addCase(QStringLiteral("Ann"), {{QStringLiteral("TEXT"), QStringLiteral("<Bone>B<Atwo>A <athree>a\nfour <Cfive>C")}});
    p.addCase(QStringLiteral("Bob"), {{QStringLiteral("TEXT"), QStringLiteral("<Asix>A seven\n<Beight>B")}});
    struct Case {
        const char* what;
        int rule;
        int window;
        QStringList cluster;  // items of the highlighted cluster
        QStringList expected;  // case, first item, second item, first text, second text
    };
    // In Ann's text "one" and "two" touch, "three" follows after a space, and "five" is in the
    // next paragraph. The order of the hits is part of the expectation, and A comes first even
    // when the cluster names B before it, because the pairs are built from sorted names.
    const Case cases[] = {
        {"within document: every pair of codings of the two items", WithinDocument, 5, {"A", "B"},
         {"Ann|A|B|two|one", "Ann|A|B|three|one", "Bob|A|B|six|eight"}},
        {"within case lists by document", WithinCase, 5, {"B", "A"},
         {"Ann|A|B|two|one", "Ann|A|B|three|one", "Bob|A|B|six|eight"}},
        {"touching codings overlap; two codings of one code never pair", SegmentOverlap, 5, {"A", "B", "C"},
         {"Ann|A|B|two|one"}},
        {"window of 1 paragraph: only within one paragraph", InWindow, 1, {"A", "B", "C"},
         {"Ann|A|B|two|one", "Ann|A|B|three|one"}},
        {"window of 2 paragraphs reaches the next one", InWindow, 2, {"A", "B", "C"},
         {"Ann|A|B|two|one", "Ann|A|B|three|one", "Ann|B|C|one|five", "Ann|A|C|two|five", "Ann|A|C|three|five",
          "Bob|A|B|six|eight"}},
        {"same segment", SameSegment, 5, {"A", "B"}, {}},
    };
    for (const Case& c : cases) {
        Options o = codeOptions(c.rule, {"A", "B", "C"});
        o.window = c.window;
        QStringList items, pairs;
        PairsOfCluster(u';' + c.cluster.join(u';') + u';', items, pairs);
        QStringList got;
        for (const CoocHit& h : FindHits(o, p.source, items, pairs, p.pass))
            got << QStringList{h.caseDesc, h.firstItem, h.secondItem, h.firstText, h.secondText}.join(u'|');
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

// Codings of a virtual group's codes count for the group: the group, not the code, is the item
// the hits are asked for.
TEST(CooccurrenceHits, CodesOfAVirtualGroupCountForTheGroup) {
    Project p;
    p.addCase(QStringLiteral("Ann"), {{QStringLiteral("TEXT"), QStringLiteral("<Aone>A <Btwo>B <Cthree>C")}});
    // Each entry is a code, a tab and the group it belongs to. The options still list the plain
    // codes, while the items asked for name the group.
    p.pass.virtualGroups = {QStringLiteral("A\tPair"), QStringLiteral("B\tPair")};
    QStringList items, pairs;
    PairsOfCluster(QStringLiteral(";Pair;C;"), items, pairs);
    QStringList got;
    for (const CoocHit& h : FindHits(codeOptions(WithinDocument, {"A", "B", "C"}), p.source, items, pairs, p.pass))
        got << QStringList{h.firstItem, h.secondItem, h.firstText, h.secondText}.join(u'|');
    EXPECT_EQ(got, QStringList({"C|Pair|three|one", "C|Pair|three|two"}))
        << "two codes of one group never pair with each other";
}

// B stands first in the text, yet A is the first item, since the pair follows the sorted names and
// not the text positions.
TEST(CooccurrenceHits, TheKeyLocatesBothCodings) {
    Project p;
    p.addCase(QStringLiteral("Ann"), {{QStringLiteral("TEXT"), QStringLiteral("<Bone>B <Atwo>A")}});
    QStringList items, pairs;
    PairsOfCluster(QStringLiteral(";A;B;"), items, pairs);
    const QVector<CoocHit> hits = FindHits(codeOptions(WithinDocument, {"A", "B"}), p.source, items, pairs, p.pass);
    // An assertion that ends the test, because the lines below index the first hit.
    ASSERT_EQ(hits.size(), 1);
    EXPECT_EQ(hits[0].variable, QStringLiteral("TEXT"));
    // The full name of the coding is returned, not just its code, which is what tells two codings
    // of one code apart.
    EXPECT_EQ(hits[0].firstCoding, Project::names().value(u'A'));
    EXPECT_EQ(hits[0].secondCoding, Project::names().value(u'B'));
    EXPECT_EQ(hits[0].record, 1u);
}

// --- Heat-map shading ----------------------------------------------------------------------------

TEST(CooccurrenceHeatMap, LevelsAndColours) {
    // With a largest cell of 12, m is 18. Contrast 99 leaves one percent of m as the threshold,
    // 0.18, so 0.2 is already saturated. The level 208 fits a square root scale, 255 * sqrt(12 /
    // 18) = 208.2, where a linear one would give 170.
    const double largest = 12;
    const double m = 1.5 * largest;
    int level = 0;
    ASSERT_TRUE(HeatLevel(largest, HeatThreshold(m, 0), level));
    EXPECT_EQ(level, 208) << "at contrast 0 the largest cell is not saturated";
    EXPECT_DOUBLE_EQ(HeatThreshold(m, 99), 0.015 * largest);
    ASSERT_TRUE(HeatLevel(0.2, HeatThreshold(m, 99), level));
    EXPECT_EQ(level, 255) << "at contrast 99 everything above 1.5 percent of the largest is full yellow";
    ASSERT_TRUE(HeatLevel(0, HeatThreshold(m, 0), level));
    EXPECT_EQ(level, 0);
    // A false result means that the cell is not shaded, so level must not be used after it.
    EXPECT_FALSE(HeatLevel(-1, HeatThreshold(m, 0), level)) << "between -T and 0 the cell keeps its colours";
    EXPECT_FALSE(HeatLevel(0, 0, level)) << "an all-zero table shades nothing";

    // The level becomes equal parts of red and green without blue, a yellow of that brightness.
    // The text turns white on the dark shade so that it stays readable.
    const HeatColor dark = HeatColorOf(100), bright = HeatColorOf(255);
    EXPECT_EQ((std::vector<int>{dark.red, dark.green, dark.blue}), (std::vector<int>{100, 100, 0}));
    EXPECT_TRUE(dark.whiteText);
    EXPECT_FALSE(bright.whiteText);
}

// --- Network files -------------------------------------------------------------------------------

TEST(CooccurrenceNetwork, TheFourFormatsOfATable) {
    // Three items; (1,2) = 2, (1,3) = 0 (no line), (2,3) = 1.
    const QStringList labels = {"Joy", "Fear, deep", "Say \"hi\""};
    // The callback gets item numbers from 1 with the smaller one first, and returns the cell as
    // text.
    const QHash<QString, QString> cells = {{"1 2", "2"}, {"1 3", "0"}, {"2 3", "1"}};
    auto value = [&](int i, int j) { return cells.value(QStringLiteral("%1 %2").arg(i).arg(j)); };
    struct Case {
        int format;
        QStringList expected;
    };
    // The labels are chosen to strain the quoting. Three formats put them in quotes and escape
    // inner quotes with a backslash. NetMiner separates its list by commas, so the comma in "Fear,
    // deep" becomes a space, which leaves two spaces, and the quotes stay as they are.
    const Case cases[] = {
        {Ucinet,
         {"dl n = 3 format = edgelist1", "labels:", R"("Joy", "Fear, deep", "Say \"hi\"")", "data:", "1 2 2", "2 3 1"}},
        {Pajek, {"*Vertices 3", R"( 1 "Joy")", R"( 2 "Fear, deep")", R"( 3 "Say \"hi\"")", "*Arcs", " 1  2 2", " 2  3 1"}},
        {NetDraw, {"*tie data", "from to frequency", R"("Joy" "Fear, deep" 2)", R"("Fear, deep" "Say \"hi\"" 1)"}},
        {NetMiner,
         {"NTF=2.4", "TITLE=Study", "N=3", R"(NODELIST=Joy,Fear  deep,Say "hi")", "", "ADJ#=1", "ADJNAME=Coding", "",
          "TYPE=WLIST", "DIRECTION=NO", "WEIGHT=YES", "", "DATA", "1,2,2", "2,3,1", "", "/DATA"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NetworkFileLines(c.format, labels, value, true, true, QStringLiteral("Study")), c.expected) << c.format;
    EXPECT_EQ(NetworkExtension(NetMiner), QStringLiteral(".ntf"));
    EXPECT_EQ(NetworkExtension(Ucinet), QStringLiteral(".dl"));
}

// The first flag decides whether pair lines are written at all, and the second whether the values
// are frequencies or similarities, as the NetDraw heading shows.
TEST(CooccurrenceNetwork, SimilaritiesOneItemAndTablesWithoutPairs) {
    const QStringList two = {"A", "B"};
    auto comma = [](int, int) { return QStringLiteral("0,500"); };
    EXPECT_EQ(NetworkFileLines(Pajek, two, comma, true, false, {}).last(), QStringLiteral(" 1  2 0.500"))
        << "a decimal point whatever the locale shows";
    // Thirteen lines come before the data in this format, so index 13 is the first pair.
    EXPECT_EQ(NetworkFileLines(NetMiner, two, comma, true, false, {}).value(13), QStringLiteral("1,2,0.500"));
    EXPECT_EQ(NetworkFileLines(NetDraw, two, comma, true, false, {}).value(1), QStringLiteral("from to similarity"));
    auto negative = [](int, int) { return QStringLiteral("-0.2"); };
    // Four lines are the bare Ucinet frame: the header, "labels:", the names and "data:".
    EXPECT_EQ(NetworkFileLines(Ucinet, two, negative, true, false, {}).size(), 4) << "a negative similarity: no line";
    EXPECT_EQ(NetworkFileLines(Ucinet, two, comma, false, false, {}).size(), 4) << "other tabs: no pair line";
    // One item has no pairs, but the frame is still written in full.
    EXPECT_EQ(NetworkFileLines(Ucinet, {"A"}, comma, true, true, {}),
              QStringList({"dl n = 1 format = edgelist1", "labels:", "\"A\"", "data:"}));
    EXPECT_EQ(NetworkFileLines(Pajek, {"A"}, comma, true, true, {}), QStringList({"*Vertices 1", " 1 \"A\"", "*Arcs"}));
}

// --- The custom matrix ---------------------------------------------------------------------------

TEST(CooccurrenceCustomMatrix, StatisticsOfACell) {
    kv::rt::TFormatSettings fs;
    fs.DecimalSeparator = u'.';
    // Row item with 4 occurrences, column item with 2, together 1.
    struct Case {
        int statistic;
        int co, left, top;
        const char* expected;
    };
    // With 1 together, 4 on the left and 2 on top: Jaccard is 1 / (4 + 2 - 1) = 0.2, Dice 2 / (4 +
    // 2) = 0.333, Ochiai 1 / sqrt(4 * 2) = 0.354 and inclusion 1 / min(4, 2) = 0.5. The
    // percentages divide by the top or the left total. The last case has a top total of 0 and
    // expects an empty cell instead of a division by zero.
    const Case cases[] = {
        {StatFrequency, 1, 4, 2, "1"},      {StatPctTop, 1, 4, 2, "50.0%"},  {StatPctLeft, 1, 4, 2, "25.0%"},
        {StatJaccard, 1, 4, 2, "0.200"},    {StatDice, 1, 4, 2, "0.333"},    {StatOchiai, 1, 4, 2, "0.354"},
        {StatInclusion, 1, 4, 2, "0.500"},  {StatJaccard, 3, 3, 3, "1.000"}, {StatJaccard, 0, 3, 3, "0.000"},
        {StatPctTop, 0, 3, 0, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CustomMatrixCell(c.statistic, c.co, c.left, c.top, QString::number(c.co), fs),
                  QString::fromLatin1(c.expected))
            << StatisticTexts().value(c.statistic).toStdString() << " " << c.co;
}

}  // namespace
}  // namespace cooccurrence_test
