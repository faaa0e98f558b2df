#include <gtest/gtest.h>

#include <random>
#include <utility>

#include "MemoryRetrievalSource.h"
#include "core/DataM.h"
#include "core/KMiscText.h"
#include "retrieval/coding/SequenceSearch.h"

namespace sequence_search_test {

using namespace CodeSequence;
using namespace retrievaltest;

namespace {

Segment seg(const char* name, const char* code, int start, int end, int parStart = 0, int parEnd = 0) {
    return {QString::fromLatin1(name), QString::fromLatin1(code), start, end, parStart, parEnd};
}

// The pairs of coding names found, "a>b", in the order found.
QStringList found(const QVector<Segment>& segs, const SequenceQuery& q, const QString& flat = QString()) {
    SequenceTables t;
    FindSequences(segs, q, flat, QStringLiteral("\t1\tTEXT\tCase"), t);
    QStringList out;
    for (const QString& line : t.sequences) out << KMisc::GetToken(line, 1) + u'>' + KMisc::GetToken(line, 2);
    return out;
}

SequenceQuery query(bool canOverlap, bool maximum, int n, int unit) {
    SequenceQuery q;
    q.docVars = {QStringLiteral("TEXT")};
    q.canOverlap = canOverlap;
    q.maximum = maximum;
    q.n = n;
    q.unit = unit;
    return q;
}

struct SeqCase {
    const char* what;
    QVector<Segment> segs;
    SequenceQuery q;
    QStringList expected;
};

TEST(FindSequences, ReferencePointsAndDistances) {
    const SequenceQuery follow = query(false, false, 0, Codes);
    const SequenceQuery overlap = query(true, false, 0, Codes);
    const SeqCase cases[] = {
        {"must follow: B starting at A's end is no sequence",
         {seg("a", "A", 0, 10), seg("b", "B", 10, 20)}, follow, {}},
        {"must follow: one after the end is", {seg("a", "A", 0, 10), seg("b", "B", 11, 20)}, follow, {"a>b"}},
        {"must follow: B inside A is none", {seg("a", "A", 0, 30), seg("b", "B", 5, 20)}, follow, {}},
        {"can overlap: B inside A is one", {seg("a", "A", 0, 30), seg("b", "B", 5, 20)}, overlap, {"a>b"}},
        {"can overlap: the same start is none", {seg("a", "A", 5, 30), seg("b", "B", 5, 20)}, overlap, {}},
        {"a code may follow itself", {seg("a1", "A", 0, 5), seg("a2", "A", 8, 9)}, follow, {"a1>a2"}},
        {"every later coding pairs without a maximum",
         {seg("a", "A", 0, 5), seg("b", "B", 8, 9), seg("c", "C", 12, 14)}, follow, {"a>b", "a>c", "b>c"}},
        {"codes, N = 0: a coding wholly between blocks the pair",
         {seg("a", "A", 0, 5), seg("c", "C", 8, 9), seg("b", "B", 12, 14)}, query(false, true, 0, Codes),
         {"a>c", "c>b"}},
        {"codes, N = 1: one between is allowed",
         {seg("a", "A", 0, 5), seg("c", "C", 8, 9), seg("b", "B", 12, 14)}, query(false, true, 1, Codes),
         {"a>c", "a>b", "c>b"}},
        {"codes, N = 0: a coding reaching into B does not count",
         {seg("a", "A", 0, 5), seg("c", "C", 8, 13), seg("b", "B", 12, 14)}, query(false, true, 0, Codes),
         {"a>c", "a>b"}},
        {"paragraphs: B's start paragraph minus A's end paragraph",
         {seg("a", "A", 0, 5, 0, 1), seg("b", "B", 8, 9, 2, 2), seg("c", "C", 12, 14, 3, 3)},
         query(false, true, 1, Paragraphs), {"a>b", "b>c"}},
    };
    for (const SeqCase& c : cases) EXPECT_EQ(found(c.segs, c.q), c.expected) << c.what;
}

TEST(FindSequences, CharactersAndWordsCountTheTextFromAsEndToBsStart) {
    // Positions: "xxAAxx one two xxBBxx"; A ends at 4, B starts at 15.
    const QString flat = QStringLiteral("xxAAx one two xBBxx");
    const QVector<Segment> segs = {seg("a", "A", 2, 4), seg("b", "B", 15, 17)};
    // From position 4 to 15, both included: "x one two xB" is 12 characters, 4 words.
    EXPECT_EQ(found(segs, query(false, true, 12, Characters), flat), QStringList{"a>b"});
    EXPECT_EQ(found(segs, query(false, true, 11, Characters), flat), QStringList{});
    EXPECT_EQ(NbChar(QString(QChar(2)) + QStringLiteral("ab") + QChar(3) + QChar(31)), 2);
    EXPECT_EQ(NbWords(QStringLiteral("x one two xB")), 4);
    EXPECT_EQ(NbWords(QStringLiteral(" -- 12 ab3cd ")), 2);
    EXPECT_EQ(found(segs, query(false, true, 4, Words), flat), QStringList{"a>b"});
    EXPECT_EQ(found(segs, query(false, true, 3, Words), flat), QStringList{});
}

TEST(FindSequences, SelectedCodesAndTheTables) {
    const QVector<Segment> segs = {seg("a1", "A", 0, 5), seg("b1", "B", 8, 9), seg("a2", "A", 12, 14),
                                   seg("b2", "B", 16, 18), seg("c1", "C", 20, 22)};
    SequenceQuery q = query(false, false, 0, Codes);
    q.selected1 = true;
    q.codes1 = {QStringLiteral("a")};  // letter case aside
    q.selected2 = true;
    q.codes2 = {QStringLiteral("B")};
    SequenceTables t;
    FindSequences(segs, q, QString(), QStringLiteral("\t3\tTEXT\tCase 3"), t);
    t.finish(q);
    // Every coding counts in the frequencies, whatever the first-code setting.
    EXPECT_EQ(t.frequency("A"), 2);
    EXPECT_EQ(t.frequency("B"), 2);
    EXPECT_EQ(t.frequency("C"), 1);
    EXPECT_EQ(t.totalB, 2);  // only the ticked second codes
    EXPECT_EQ(t.pairs, QStringList{"A\tB"});
    EXPECT_EQ(t.sequences, (QStringList{"a1\tb1\tA\tB\t3\tTEXT\tCase 3", "a1\tb2\tA\tB\t3\tTEXT\tCase 3",
                                        "a2\tb2\tA\tB\t3\tTEXT\tCase 3"}));
    int ba = 0, ab = 0, nA = 0;
    t.GetBothCodeCount("A", "B", ba, ab, nA);
    EXPECT_EQ(ba, 2);  // a1 and a2 are followed by B
    EXPECT_EQ(ab, 2);  // b1 and b2 are preceded by A
    EXPECT_EQ(nA, 3);
    t.GetBothCodeCount("B", "A", ba, ab, nA);
    EXPECT_EQ(ba + ab + nA, 0);

    q.selected2 = false;  // "Any": every code may be second
    t.finish(q);
    EXPECT_EQ(t.totalB, 5);
}

class SequencePass : public ::testing::Test {
protected:
    void SetUp() override {
        names = {{'a', coding("Alpha", 1)}, {'b', coding("Beta", 2)}, {'c', coding("Alpha", 3)},
                 {'g', coding("Gamma", 4)}, {'d', coding("Beta", 5)}};
        MemoryCase one;
        one.desc = QStringLiteral("One");
        one.documents.insert("TEXT", rtfOf(QStringLiteral("<aFirst>a then <bsecond>b.\nAnd <cthird>c."), names));
        // The second document of the same case begins with Beta: it never pairs with the first.
        one.documents.insert("NOTES", rtfOf(QStringLiteral("<dlate>d words <gmore>g"), names));
        MemoryCase two;
        two.desc = QStringLiteral("Two");
        two.documents.insert("TEXT", QByteArray("{\\rtf1 no codings}"));
        source.cases = {one, two};
        options.knownCodes = {QStringLiteral("Alpha"), QStringLiteral("Beta"), QStringLiteral("Gamma")};
        options.keepLog = [this](const QString& code, const QString& text, const QString&, int category) {
            logs << code + u'|' + QString::number(category) + u'|' + text;
        };
        q.docVars = {QStringLiteral("TEXT"), QStringLiteral("NOTES")};
        q.maximum = false;
    }
    QHash<QChar, QString> names;
    MemoryRetrievalSource source;
    PassOptions options;
    SequenceQuery q;
    QStringList logs;
};

TEST_F(SequencePass, CodingsOfDifferentDocumentsNeverPair) {
    SequenceTables t;
    RunSearch(q, source, options, t);
    ASSERT_EQ(logs.size(), 1);
    EXPECT_TRUE(logs[0].startsWith(QStringLiteral("ACS|6|<B>Search in:</B> [TEXT;NOTES]")));
    EXPECT_EQ(t.pairs, (QStringList{"Alpha\tAlpha", "Alpha\tBeta", "Beta\tAlpha", "Beta\tGamma"}));
    for (const QString& line : t.sequences)
        EXPECT_EQ(KMisc::GetToken(line, 6) == QLatin1String("NOTES"),
                  KMisc::GetToken(line, 1) == names['d'])
            << line.toStdString();
    EXPECT_EQ(t.frequency("Beta"), 2);
    EXPECT_EQ(source.current, -1);  // the walk put the case back
}

TEST_F(SequencePass, VirtualGroupsHiddenAndUnseenCodings) {
    options.virtualGroups = {QStringLiteral("Gamma\tBeta")};
    options.hiddenCodes = {QStringLiteral("alpha")};
    SequenceTables t;
    RunSearch(q, source, options, t);
    // Alpha is hidden; Gamma counts as its group Beta, found by field and not by name.
    EXPECT_EQ(t.pairs, QStringList{"Beta\tBeta"});
    EXPECT_EQ(t.frequency("Beta"), 3);
    int ba = 0, ab = 0, nA = 0;
    t.GetBothCodeCount("Beta", "Beta", ba, ab, nA);
    EXPECT_EQ(ba, 1);
    EXPECT_EQ(ab, 1);
    EXPECT_EQ(nA, 1);
}

TEST_F(SequencePass, ParagraphDistanceOverRealDocuments) {
    q.maximum = true;
    q.unit = Paragraphs;
    q.n = 0;
    q.docVars = {QStringLiteral("TEXT")};
    SequenceTables t;
    RunSearch(q, source, options, t);
    EXPECT_EQ(t.pairs, QStringList{"Alpha\tBeta"});
    q.n = 1;
    RunSearch(q, source, options, t);
    EXPECT_EQ(t.sequences.size(), 3);
}

// Every pair within the distance is a line: a large distance over many codings would fill the
// memory. A run past the bound stops with a message and keeps no part of its tables, since the
// statistics of a part would mislead.
TEST_F(SequencePass, ARunPastTheBoundOfLinesStopsWithAMessageAndKeepsNothing) {
    SequenceTables t;
    RunSearch(q, source, options, t);
    const qsizetype all = t.sequences.size();
    ASSERT_GT(all, 2);
    t.maxLines = all - 1;
    try {
        RunSearch(q, source, options, t);
        ADD_FAILURE() << "no message";
    } catch (const SequenceLimitError& e) {
        EXPECT_TRUE(e.Message().contains(QLatin1String("smaller maximum distance"))) << e.Message().toStdString();
    }
    EXPECT_TRUE(t.sequences.isEmpty());
    EXPECT_TRUE(t.pairs.isEmpty());
    EXPECT_EQ(t.frequency("Alpha"), 0);
    t.maxLines = all;
    RunSearch(q, source, options, t);
    EXPECT_EQ(t.sequences.size(), all);
}

TEST(FindSequences, TheBoundCountsTheLinesFoundNotTheCodings) {
    QVector<Segment> segs;
    for (int i = 0; i < 200; ++i) segs.append(seg("", i % 2 ? "A" : "B", 10 * i, 10 * i + 5, i, i));
    const struct {
        const char* name;
        SequenceQuery q;
        bool stops;
    } rows[] = {
        {"no maximum distance: every later coding follows", query(false, false, 0, Codes), true},
        {"a huge maximum distance", query(false, true, 1000000, Characters), true},
        {"a distance of one code", query(false, true, 1, Codes), false},
    };
    for (const auto& row : rows) {
        SequenceTables t;
        t.maxLines = 5000;  // 200 codings make 19,900 pairs
        bool stopped = false;
        try {
            FindSequences(segs, row.q, QString(2000, u'x'), QStringLiteral("\t1\tTEXT\tCase"), t);
        } catch (const SequenceLimitError&) {
            stopped = true;
        }
        EXPECT_EQ(stopped, row.stops) << row.name;
        EXPECT_LE(t.sequences.size(), 5000) << row.name;
    }
}

TEST_F(SequencePass, HitRowsOfAPairHoldBothTextsAndTheSpan) {
    SequenceTables t;
    RunSearch(q, source, options, t);
    const QVector<QStringList> rows = PairHitRows(t, "Alpha", "Beta", [&](quint32 record, const QString& var) {
        return source.cases.value(int(record) - 1).documents.value(var);
    });
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0][0], QStringLiteral("One"));
    EXPECT_EQ(rows[0][1], QStringLiteral("First"));
    EXPECT_EQ(rows[0][2], QStringLiteral("second"));
    const QStringList locator = rows[0][3].split(u'\t');
    ASSERT_EQ(locator.size(), 4);
    EXPECT_EQ(locator[0], QStringLiteral("1"));
    EXPECT_EQ(locator[1], QStringLiteral("TEXT"));
    EXPECT_LT(locator[2].toInt(), locator[3].toInt());
    // A document that no longer holds the codings leaves the texts empty.
    const QVector<QStringList> gone = PairHitRows(t, "Alpha", "Beta", [](quint32, const QString&) { return QByteArray(); });
    ASSERT_EQ(gone.size(), 1);
    EXPECT_TRUE(gone[0][1].isEmpty() && gone[0][3].isEmpty());
}

// The sequences by their plain definition: every later segment tried, every distance counted
// anew from the text.
QStringList byDefinition(const QVector<Segment>& segs, const SequenceQuery& q, const QString& text) {
    auto between = [&](int first, int last) {
        QString out;
        for (int p = std::max(first, 0); p <= std::min(last, int(text.size()) - 1); ++p)
            if (text[p].unicode() > 3) out += text[p];
        return out;
    };
    QStringList out;
    for (qsizetype i = 0; i < segs.size(); ++i) {
        const Segment& a = segs[i];
        if (q.selected1 && !q.codes1.contains(a.code, Qt::CaseInsensitive)) continue;
        const int ref = q.canOverlap ? a.start : a.end;
        for (qsizetype j = i + 1; j < segs.size(); ++j) {
            const Segment& b = segs[j];
            if (q.selected2 && !q.codes2.contains(b.code, Qt::CaseInsensitive)) continue;
            if (b.start <= ref) continue;
            int distance = 0;
            if (q.unit == Characters) distance = NbChar(between(a.end, b.start));
            if (q.unit == Words) {
                int ignored = 0;
                distance = NbWords(KMisc::CleanText(between(a.end, b.start), ignored, u' ', true));
            }
            if (q.unit == Paragraphs) distance = b.parStart - a.parEnd;
            if (q.unit == Codes) {
                for (qsizetype k = i + 1; k < segs.size(); ++k) {
                    if (k == j) continue;
                    if (segs[k].start >= b.start) break;
                    if (segs[k].start > ref && segs[k].end < b.start) ++distance;
                }
                if (distance > q.n) break;
            }
            if (distance > q.n) continue;
            out << a.codingName + u'>' + b.codingName;
        }
    }
    return out;
}

TEST(FindSequences, AgreesWithThePlainDefinitionOverRandomDocuments) {
    std::mt19937 random(20261217);
    const QString alphabet = QStringLiteral("ab cde\r ") + QChar(1);
    for (int round = 0; round < 60; ++round) {
        QString text;
        const int length = 200 + int(random() % 400);
        for (int i = 0; i < length; ++i) text += alphabet[int(random() % alphabet.size())];
        auto paragraph = [&](int pos) { return int(text.left(pos).count(u'\r')); };
        QVector<Segment> segs;
        int start = 0;
        for (int i = 0; i < 40; ++i) {
            start += int(random() % 12);
            if (start >= length) break;
            const int end = std::min(length, start + 1 + int(random() % 30));
            static const char* const codes[] = {"A", "B", "C"};
            const char* code = codes[random() % 3];
            segs.append(seg("", code, start, end, paragraph(start), paragraph(end)));
            segs.back().codingName = QString::number(i);
        }
        for (int unit = Characters; unit <= Codes; ++unit)
            for (bool canOverlap : {false, true})
                for (int n : {0, 1, 3, 10}) {
                    SequenceQuery q = query(canOverlap, true, n, unit);
                    if (round % 3 == 0) {
                        q.selected2 = true;
                        q.codes2 = {QStringLiteral("b")};
                    }
                    ASSERT_EQ(found(segs, q, text), byDefinition(segs, q, text))
                        << "round " << round << ", unit " << unit << ", n " << n << ", overlap " << canOverlap;
                }
    }
}

// Many codings in one document: the work follows the pairs within the distance, not every pair
// of codings.
TEST(FindSequences, ManyCodingsInOneDocumentStayQuick) {
    // 20,000 codings of ten letters, a blank apart, in paragraphs of ten; every fifth coding
    // also covers the next one.
    const int n = 20000;
    QString text;
    QVector<Segment> segs;
    for (int i = 0; i < n; ++i) {
        const int start = int(text.size());
        text += QStringLiteral("abcdefghij");
        const int end = int(text.size());
        segs.append(seg("", i % 3 == 0 ? "A" : "B", start, i % 5 == 0 ? end + 11 : end, i / 10, i / 10));
        segs.back().codingName = QString::number(i);
        text += i % 10 == 9 ? u'\r' : u' ';
    }
    // The pairs looked at are those found and, per first coding, the one too far away that ends
    // its window (trying every pair would be 200 million).
    for (const auto& [unit, distance] : {std::pair{Codes, 1}, {Characters, 25}, {Words, 2}, {Paragraphs, 0}}) {
        SequenceQuery q = query(false, true, distance, unit);
        SequenceTables t;
        FindSequences(segs, q, text, QStringLiteral("\t1\tTEXT\tCase"), t);
        EXPECT_LE(t.examined, t.sequences.size() + n) << "unit " << unit;
        EXPECT_GT(t.sequences.size(), n / 2) << "unit " << unit;
    }
}

// Codings that touch or coincide are ordered by the text as the reader counts it: the hidden
// markers between them take no place.
TEST(SequencePositions, TouchingAndCoincidingCodingsOverRealDocuments) {
    struct Case {
        const char* notation;  // over "alpha beta gamma delta epsilon"
        bool canOverlap;
        QStringList pairs;
    };
    const Case cases[] = {
        // A on 0-5, B on 5-10: B starts where A ends, which is no sequence when B must follow.
        {"<aalpha>a<b beta>b gamma delta epsilon", false, {}},
        {"<aalpha>a <bbeta>b gamma delta epsilon", false, {"A\tB"}},
        // A on 0-5, B on 0-8: the same start, no sequence even when B may overlap.
        {"<a<balpha>a be>bta gamma delta epsilon", true, {}},
        {"<b<aalpha>a be>bta gamma delta epsilon", true, {}},
        {"<aal<bpha>a be>bta gamma delta epsilon", true, {"A\tB"}},
    };
    const QHash<QChar, QString> names = {{u'a', coding("A", 1)}, {u'b', coding("B", 2)}};
    for (const Case& c : cases) {
        MemoryRetrievalSource source;
        MemoryCase one;
        one.documents.insert("TEXT", rtfOf(QString::fromLatin1(c.notation), names));
        source.cases = {one};
        PassOptions options;
        options.knownCodes = {QStringLiteral("A"), QStringLiteral("B")};
        SequenceQuery q = query(c.canOverlap, false, 0, Codes);
        SequenceTables t;
        RunSearch(q, source, options, t);
        EXPECT_EQ(t.pairs, c.pairs) << c.notation;
    }
}

// The distances in characters and words are those of the text between the two codings, markers
// and pictures not read.
TEST_F(SequencePass, CharacterAndWordDistancesOverRealDocuments) {
    names.insert('x', coding("Alpha", 6));
    names.insert('y', coding("Beta", 7));
    MemoryCase c;
    c.documents.insert("TEXT", rtfOf(QStringLiteral("<xone>x two <bthree>b four.\nfive <ysix>y"), names));
    source.cases = {c};
    q.docVars = {QStringLiteral("TEXT")};
    q.maximum = true;
    struct Case {
        int unit, n;
        int sequences;
    };
    // x ends at 3, b starts at 8, ends at 13, y starts at 25. Both ends included, x to b is
    // " two t" (6 characters, 2 words), b to y " four.<CR>five s" (12, 3: the paragraph end is
    // no character and parts no words), x to y 22 characters and 5 words.
    const Case cases[] = {{Characters, 5, 0},  {Characters, 6, 1}, {Characters, 11, 1}, {Characters, 12, 2},
                          {Characters, 21, 2}, {Characters, 22, 3}, {Words, 1, 0},      {Words, 2, 1},
                          {Words, 3, 2},       {Words, 4, 2},       {Words, 5, 3}};
    for (const Case& k : cases) {
        q.unit = k.unit;
        q.n = k.n;
        SequenceTables t;
        RunSearch(q, source, options, t);
        EXPECT_EQ(t.sequences.size(), k.sequences) << "unit " << k.unit << ", n " << k.n;
    }
}

TEST(SequenceOptions, OptionStringRerunAndSavedQuery) {
    SequenceQuery q;
    q.docVars = {QStringLiteral("TEXT"), QStringLiteral("NOTES")};
    q.selected1 = true;
    q.codes1 = {QStringLiteral("Joy"), QStringLiteral("Fear")};
    q.selected2 = false;
    q.canOverlap = true;
    q.maximum = true;
    q.n = 3;
    q.unit = Words;
    const QString info = CSInfo(q);
    EXPECT_EQ(info, QStringLiteral("<B>Search in:</B> [TEXT;NOTES]\r\n<B>First code:</B> [Joy;Fear]\r\n"
                                   "<B>Second code:</B> Any\r\n<B>Minimum distance</B>: Start of second segment can "
                                   "overlap first segment\r\n<B>Criterion:</B>: Must be separated by no more than 3 Words"));

    // The log viewer hands the lines over without their bold marks.
    LogFrm::LogOptionList = KMisc::NoHighlight(info).split(QStringLiteral("\r\n"));
    SequenceQuery back;
    back.selected2 = true;
    back.codes2 = {QStringLiteral("Old")};
    QueryFromLogOptions(back);
    EXPECT_EQ(back.docVars, q.docVars);
    EXPECT_TRUE(back.selected1);
    EXPECT_EQ(back.codes1, q.codes1);
    EXPECT_FALSE(back.selected2);
    EXPECT_TRUE(back.codes2.isEmpty());
    EXPECT_TRUE(back.canOverlap);
    EXPECT_TRUE(back.maximum);
    EXPECT_EQ(back.n, 3);
    EXPECT_EQ(back.unit, int(Words));

    // Without a criterion line the maximum is off; an unknown unit leaves none chosen.
    LogFrm::LogOptionList = {QStringLiteral("Search in: [TEXT]"), QStringLiteral("Minimum distance: anything")};
    QueryFromLogOptions(back);
    EXPECT_FALSE(back.maximum);
    EXPECT_FALSE(back.canOverlap);
    EXPECT_FALSE(back.selected1);
    LogFrm::LogOptionList = {QStringLiteral("Criterion:: Must be separated by no more than 7 Lines")};
    QueryFromLogOptions(back);
    EXPECT_EQ(back.n, 7);
    EXPECT_EQ(back.unit, -1);
    LogFrm::LogOptionList.clear();

    const QString content = SavedQueryContent(q);
    EXPECT_EQ(content.split(QChar(30)),
              (QStringList{"[TEXT;NOTES]", "T", "[Joy;Fear]", "F", "", "T", "T", "3", "1"}));
    SequenceQuery loaded;
    QueryFromSavedContent(content, loaded);
    EXPECT_EQ(loaded.docVars, q.docVars);
    EXPECT_EQ(loaded.codes1, q.codes1);
    EXPECT_TRUE(loaded.selected1 && !loaded.selected2 && loaded.canOverlap && loaded.maximum);
    EXPECT_EQ(loaded.n, 3);
    EXPECT_EQ(loaded.unit, int(Words));
    QueryFromSavedContent(QStringLiteral("[A]"), loaded);  // short content: nothing breaks
    EXPECT_EQ(loaded.unit, -1);
}

TEST(SequenceOptions, PairItems) {
    QString a, b;
    EXPECT_EQ(PairItem("Joy", "Fear"), QStringLiteral("Joy -> Fear"));
    ASSERT_TRUE(SplitPairItem(QStringLiteral(" Joy  ->  Fear "), a, b));
    EXPECT_EQ(a, QStringLiteral("Joy"));
    EXPECT_EQ(b, QStringLiteral("Fear"));
    EXPECT_FALSE(SplitPairItem(QStringLiteral("Joy Fear"), a, b));
}

}  // namespace
}  // namespace sequence_search_test
