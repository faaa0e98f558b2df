// Inter-coder agreement over documents held in memory: places, groups and their counts with two
// and three coders, the tables under each criterion and statistic, and the statistics against
// independent references on random coder pairs.

#include <gtest/gtest.h>

#include <cmath>

#include "retrieval/coding/MemoryRetrievalSource.h"
#include "statistics/CoderAgreement.h"
#include "support/ReferenceScript.h"

namespace coder_agreement_test {

namespace {

using namespace CoderStatFrm;
using retrievaltest::MemoryCase;
using retrievaltest::MemoryRetrievalSource;

const QString kText = QStringLiteral("TEXT");

// Letters of the document notation: each names one coding of a code by a coder.
struct Mark {
    // Stands for the coding in a notation such as "<Athe storm>A", where <A opens it and >A closes
    // it. Two marks with the same letter in one case would overwrite each other in addCase.
    QChar letter;
    QString code, coder;
};

// Holds one in-memory source and one set of results. The order is addCase, then run, then stat,
// table or data; a later run searches the cases gathered so far and replaces the results.
// googletest builds a new fixture for each test, so nothing carries over between tests.
class Agreement : public ::testing::Test {
protected:
    Agreement() { data.SetCodes({{QStringLiteral("X"), QStringLiteral("Topics")}, {QStringLiteral("Y"), QString()}}); }

    void addCase(const QString& desc, const QString& notation, const QVector<Mark>& marks) {
        QHash<QChar, QString> names;
        for (const Mark& m : marks) names.insert(m.letter, retrievaltest::coding(m.code, ++key, m.coder));
        MemoryCase c;
        c.desc = desc;
        c.documents.insert(kText, retrievaltest::rtfOf(notation, names));
        source.cases.append(c);
    }
    // The code x is asked for in lower case while the results are read under X, so codes have to
    // match without regard to case. coderList names the coders known to the search, coders the
    // ones to compare.
    bool run(const QStringList& coders, int overlap = 90) {
        AgreementQuery q;
        q.docVars = {kText};
        q.codes = {QStringLiteral("x"), QStringLiteral("Y")};
        q.coderList = {QStringLiteral("Ann"), QStringLiteral("Anna"), QStringLiteral("Bob"), QStringLiteral("Carol")};
        q.coders = coders;
        q.overlap = overlap;
        q.virtualGroups = virtualGroups;
        return data.Run(q, source, {});
    }
    const CodeStat& stat(const char* code) { return data.AllCodes().at(QString::fromLatin1(code)); }
    QVector<QStringList> table(int criterion, int statistic = FreeMarginal, bool isCommon = false) {
        DisplayOptions o;
        o.criterion = criterion;
        o.statistic = statistic;
        o.isCommon = isCommon;
        o.formatSettings = kv::rt::TFormatSettings();
        return AgreementTable(data, o);
    }

    MemoryRetrievalSource source;
    AgreementData data;
    QStringList virtualGroups;
    int key = 0;
};

const QStringList kAnnBob = {QStringLiteral("Ann"), QStringLiteral("Bob")};
const QStringList kThree = {QStringLiteral("Ann"), QStringLiteral("Bob"), QStringLiteral("Carol")};

TEST_F(Agreement, TwoCodersOnePlaceSharedAndOneNotGiveOneAgreementAndOneDisagreement) {
    addCase(QStringLiteral("Alice"), QStringLiteral("<A<Bthe harbour>A>B was calm, <Cthe storm>C came."),
            {{u'A', "X", "Ann"}, {u'B', "X", "Bob"}, {u'C', "X", "Ann"}});
    ASSERT_TRUE(run(kAnnBob));
    EXPECT_EQ(data.SegmentNo(), 2);
    // Agree counts a pair from both sides, g * (g - 1) for a group of g codings, so Ann and Bob
    // make 2, which the table halves to 1. Disagree counts a pair of coders once: Ann alone at the
    // storm gives 1.
    EXPECT_EQ(stat("X").Agree, 2);
    EXPECT_EQ(stat("X").Disagree, 1);

    const auto rows = table(SegmentsOverlap, KrippendorffsAlpha);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0], QStringList({"CODE", "AGREE ABSENT", "AGREE PRESENT", "DISAGREE", "PERCENT", "  ALPHA  "}));
    // a = 1, d = 1, no place left without X: 50 % and alpha 1 - 1 * 3 / (1 * 3) = 0.
    EXPECT_EQ(rows[1], QStringList({"X", "0", "1", "1", "50.0%", "0.000"}));
    EXPECT_EQ(rows[2], QStringList({"TOTAL", "0", "1", "1", "50.0%", "0.000"}));

    // The segment list: the shared place's rows name each other, the other row names Bob.
    const auto& seg = data.Segments();
    ASSERT_EQ(seg.size(), 3);
    EXPECT_EQ(seg[0][kSegCoder], QStringLiteral("Ann"));
    EXPECT_EQ(seg[0][kSegAgreeWith], QStringLiteral(" BOB"));
    EXPECT_EQ(seg[0][kSegDisagreeWith], QString());
    EXPECT_EQ(seg[1][kSegAgreeWith], QStringLiteral(" ANN"));
    EXPECT_EQ(seg[2][kSegText], QStringLiteral("the storm"));
    EXPECT_EQ(seg[2][kSegAgreeWith], QString());
    EXPECT_EQ(seg[2][kSegDisagreeWith], QStringLiteral(" BOB"));
    EXPECT_EQ(seg[2][kSegCategory], QStringLiteral("Topics"));
    EXPECT_EQ(seg[2][kSegCase], QStringLiteral("Alice"));
    EXPECT_TRUE(seg[2][kSegKey].startsWith(QStringLiteral("1\tTEXT\tX:"))) << seg[2][kSegKey].toStdString();
    // Positions in the document, markers included; a coding's start steps over the markers before its text.
    EXPECT_EQ(seg[0][kSegStart], QStringLiteral("2"));
    // Each marker takes one position. Two markers come first, so the harbour starts at 2 and its
    // 11 characters end at 12. Two closing markers take 13 and 14, the 11 characters in between 15
    // to 25 and the opening C 26, which puts the storm at 27.
    EXPECT_EQ(seg[2][kSegStart], QStringLiteral("27"));
}

TEST_F(Agreement, ThreeCodersCountPairsAndTheirAbsences) {
    // Place 1 coded X by all three, place 2 by Ann and Bob, place 3 by Carol alone.
    addCase(QStringLiteral("Alice"),
            QStringLiteral("<A<B<Cone two>C>B>A then <D<Ethree four>E>D and <Ffive six>F."),
            {{u'A', "X", "Ann"}, {u'B', "X", "Bob"}, {u'C', "X", "Carol"}, {u'D', "X", "Ann"}, {u'E', "X", "Bob"},
             {u'F', "X", "Carol"}});
    ASSERT_TRUE(run(kThree));
    EXPECT_EQ(data.SegmentNo(), 3);
    // g = 3: Agree += 6; g = 2: Agree += 2, Disagree += 2; g = 1: Disagree += 2.
    EXPECT_EQ(stat("X").Agree, 8);
    EXPECT_EQ(stat("X").Disagree, 4);
    // Free marginal agreement takes chance as one half, so 5 of 9 pairs agreeing gives 2 * 5/9 - 1
    // = 0.111.
    const auto rows = table(SegmentsOverlap, FreeMarginal, true);
    // Pairs: 3 places x 3 pairs = 9; 4 agree, 4 disagree, the pair Ann-Bob at place 3 on absence.
    EXPECT_EQ(rows[1], QStringList({"X", "1", "4", "4", "55.6%", "0.111"}));

    const auto& seg = data.Segments();
    ASSERT_EQ(seg.size(), 6);
    EXPECT_EQ(seg[3][kSegAgreeWith], QStringLiteral(" BOB"));
    EXPECT_EQ(seg[3][kSegDisagreeWith], QStringLiteral(" CAROL"));
    EXPECT_EQ(seg[5][kSegDisagreeWith], QStringLiteral(" ANN BOB"));
}

TEST_F(Agreement, AllThreeAgreeingLeavesNoNegativeAbsence) {
    addCase(QStringLiteral("Alice"), QStringLiteral("<A<B<Cone two>C>B>A."),
            {{u'A', "X", "Ann"}, {u'B', "X", "Bob"}, {u'C', "X", "Carol"}});
    ASSERT_TRUE(run(kThree));
    EXPECT_EQ(stat("X").Agree, 6);
    EXPECT_EQ(stat("X").Disagree, 0);
    // One place offers three pairs. Agree is 6 and halves to 3, so the remainder counted as
    // absence is 3 - 3 = 0.
    EXPECT_EQ(table(SegmentsOverlap, FreeMarginal, true)[1], QStringList({"X", "0", "3", "0", "100.0%", "1.000"}));
}

TEST_F(Agreement, ACodersSecondCodingAtAPlaceJoinsOnlyAGroupStartedByAnother) {
    // Ann first: Bob's two codings both join her group (g = 3 with two coders).
    addCase(QStringLiteral("Alice"), QStringLiteral("<A<B<Cthe storm>C>B>A."),
            {{u'A', "X", "Ann"}, {u'B', "X", "Bob"}, {u'C', "X", "Bob"}});
    ASSERT_TRUE(run(kAnnBob));
    // Three codings give 3 * 2 = 6 although two coders took part: the count runs over codings, and
    // Disagree stays at 0 instead of falling below it.
    EXPECT_EQ(stat("X").Agree, 6);
    EXPECT_EQ(stat("X").Disagree, 0);
    EXPECT_EQ(data.Segments()[0][kSegAgreeWith], QStringLiteral(" BOB BOB")) << "a coder with two codings is named twice";

    // Bob first: his second coding forms a group of its own.
    source.cases.clear();
    // The opening markers now stand in the order B, C, A, so Bob's first coding starts the group.
    // His second cannot join a group he started himself, Ann's joins it, and C is left alone as
    // one disagreement.
    addCase(QStringLiteral("Alice"), QStringLiteral("<B<C<Athe storm>A>C>B."),
            {{u'A', "X", "Ann"}, {u'B', "X", "Bob"}, {u'C', "X", "Bob"}});
    ASSERT_TRUE(run(kAnnBob));
    EXPECT_EQ(stat("X").Agree, 2);
    EXPECT_EQ(stat("X").Disagree, 1);
}

TEST_F(Agreement, OverlapThresholdDecidesThePlaces) {
    // "abcd" and "def" share one character: an overlap of 0 %.
    const QString doc = QStringLiteral("<Aabc<Bd>Aef>B and <D<Cthe harbour>C wall>D.");
    const QVector<Mark> marks = {{u'A', "X", "Ann"}, {u'B', "X", "Bob"}, {u'C', "X", "Ann"}, {u'D', "X", "Bob"}};
    addCase(QStringLiteral("Alice"), doc, marks);
    struct Case {
        // The entry with threshold 0 has to stay last, because the Agree and Disagree checks after
        // the loop read the results of the final run. Between 70 and 65 the two harbour passages
        // become one place; at 5 the passages abcd and def still stay apart.
        int threshold, places;
    };
    // "the harbour" within "the harbour wall": 11 of 16 characters, 68.75 %.
    for (const Case& c : {Case{90, 4}, Case{70, 4}, Case{65, 3}, Case{5, 3}, Case{0, 1}}) {
        ASSERT_TRUE(run(kAnnBob, c.threshold));
        EXPECT_EQ(data.SegmentNo(), c.places) << "threshold " << c.threshold;
    }
    // With threshold 0 every coding matches the first: one place. Ann's first coding gathers both
    // of Bob's (g = 3), her second stands alone.
    EXPECT_EQ(stat("X").Agree, 6);
    EXPECT_EQ(stat("X").Disagree, 1);
}

TEST_F(Agreement, DocumentsWithOneCoderTakeNoPart) {
    addCase(QStringLiteral("Alice"), QStringLiteral("<Athe storm>A came."), {{u'A', "X", "Ann"}});
    addCase(QStringLiteral("Bruno"), QStringLiteral("<A<Bthe storm>B>A came."), {{u'A', "X", "Ann"}, {u'B', "X", "Dan"}});
    addCase(QStringLiteral("Chris"), QStringLiteral("no codings at all"), {});
    ASSERT_TRUE(run(kAnnBob));
    EXPECT_TRUE(data.AllCases().isEmpty()) << "Dan is no coder of the list";
    EXPECT_TRUE(data.Segments().isEmpty());
    EXPECT_EQ(data.SegmentNo(), 0);
    const auto rows = table(PresenceInCase);
    ASSERT_EQ(rows.size(), 2) << "no row for a code without agreements or disagreements";
    // With no pairs there is nothing to divide by, so percentage and statistic are empty instead
    // of 0.
    EXPECT_EQ(rows[1], QStringList({"TOTAL", "0", "0", "0", "", ""}));
    // Agreement on absence needs a document with two coders of the list as well. Without that
    // rule, uncoded documents such as the one of Chris would raise the agreement on codes nobody
    // used.
    EXPECT_EQ(ComputeAgreement(data, QStringLiteral("X"), PresenceInCase).A0, 0) << "not even agreement on absence";
}

TEST_F(Agreement, ACaseWithoutTheCodeAgreesOnAbsenceOnceWhateverTheCoders) {
    addCase(QStringLiteral("Alice"), QStringLiteral("<A<Bthe storm>B>A came."), {{u'A', "X", "Ann"}, {u'B', "X", "Bob"}});
    addCase(QStringLiteral("Bruno"), QStringLiteral("<A<B<Cthe storm>C>B>A came."),
            {{u'A', "Y", "Ann"}, {u'B', "Y", "Bob"}, {u'C', "Y", "Carol"}});
    ASSERT_TRUE(run(kThree));
    const Counts x = ComputeAgreement(data, QStringLiteral("X"), PresenceInCase);
    // Bruno's three coders form three pairs, yet a case without the code adds just 1 to A0. A case
    // with the code counts the pairs among its own coders, so Carol's silence in Alice is neither
    // agreement nor disagreement.
    EXPECT_EQ(x.A0, 1) << "Bruno, once";
    EXPECT_EQ(x.A1, 1) << "Ann and Bob in Alice; Carol is no coder of Alice's document";
    EXPECT_EQ(x.D, 0);
}

TEST_F(Agreement, FrequenciesAndWordsCompareAsTheirRatio) {
    addCase(QStringLiteral("Alice"),
            QStringLiteral("<Aone>A <Btwo three>B <Cfour>C <Dfive>D <Esix>E and more words here"),
            {{u'A', "X", "Ann"}, {u'B', "X", "Ann"}, {u'C', "X", "Bob"}, {u'D', "X", "Bob"}, {u'E', "X", "Bob"}});
    ASSERT_TRUE(run(kAnnBob));
    const Counts freq = ComputeAgreement(data, QStringLiteral("X"), FrequencyInCase);
    // Ann has 2 codings and Bob 3. The smaller number over the larger is the agreed part and the
    // rest is disagreement, so the pair still adds up to 1 and the counts become fractions.
    EXPECT_DOUBLE_EQ(freq.A1, 2.0 / 3);
    EXPECT_DOUBLE_EQ(freq.D, 1.0 / 3);
    EXPECT_EQ(freq.A0, 0);
    const Counts words = ComputeAgreement(data, QStringLiteral("X"), CodeImportance);
    EXPECT_DOUBLE_EQ(words.A1, 1.0) << "three words each";
    // The counts are shown with one decimal, but the last figure comes from the unrounded values:
    // 2 * 2/3 - 1 = 0.333, where the rounded 0.7 would give 0.4.
    EXPECT_EQ(table(FrequencyInCase)[1], QStringList({"X", "0.0", "0.7", "0.3", "66.7%", "0.333"}));

    DisplayOptions o;
    o.formatSettings = kv::rt::TFormatSettings();
    o.criterion = CodeImportance;
    const auto cases = CaseTable(data, o);
    ASSERT_EQ(cases.size(), 2);
    EXPECT_EQ(cases[0], QStringList({"Case", "Code", "ANN", "BOB", "% Agreement", ""}));
    // Ten words in the document, three coded by each.
    EXPECT_EQ(cases[1], QStringList({"Alice", "X", "30.0%", "30.0%", "100.0%", "1"}));
    o.criterion = FrequencyInCase;
    EXPECT_EQ(CaseTable(data, o)[1], QStringList({"Alice", "X", "2", "3", "66.7%", "1"}));
    o.criterion = PresenceInCase;
    EXPECT_EQ(CaseTable(data, o)[1], QStringList({"Alice", "X", "Yes", "Yes", "100.0%", "1"}));
}

TEST_F(Agreement, CoderNamesAreMatchedWhole) {
    addCase(QStringLiteral("Alice"), QStringLiteral("<A<Bthe storm>B>A came."), {{u'A', "X", "Anna"}, {u'B', "X", "Bob"}});
    ASSERT_TRUE(run({QStringLiteral("Ann"), QStringLiteral("Anna"), QStringLiteral("Bob")}));
    ASSERT_EQ(data.CaseCodeList().size(), 1u);
    // Ann is the beginning of Anna, so a search for a substring would take Ann for a coder of this
    // document and add pairs that do not exist.
    EXPECT_EQ(data.CaseCodeList().begin()->second.CodersList, QStringList({"ANNA", "BOB"}));
    const Counts c = ComputeAgreement(data, QStringLiteral("X"), PresenceInCase);
    EXPECT_EQ(c.A1, 1) << "only the pair Anna-Bob: Ann is not a coder of the document";
    EXPECT_EQ(c.A0 + c.D, 0);
    DisplayOptions o;
    o.formatSettings = kv::rt::TFormatSettings();
    // Ann's cell is empty rather than a statement that she did not use the code, since she coded
    // nothing in the document.
    EXPECT_EQ(CaseTable(data, o)[1], QStringList({"Alice", "X", "", "Yes", "Yes", "100.0%", "1"}));
}

TEST_F(Agreement, UntickedCodersAndCodesAndGroupedCodes) {
    data.SetCodes({{QStringLiteral("X"), QStringLiteral("Topics")}, {QStringLiteral("G"), QString()}});
    // A group entry is the member code, a TAB and the group. Y is missing from the codes set
    // above, so its codings reach the results through G.
    virtualGroups = {QStringLiteral("Y\tG")};
    addCase(QStringLiteral("Alice"), QStringLiteral("<A<B<Cthe storm>C>B>A came."),
            {{u'A', "Y", "Ann"}, {u'B', "Y", "Bob"}, {u'C', "Y", "Carol"}});
    AgreementQuery q;
    q.docVars = {kText};
    q.codes = {QStringLiteral("G")};
    q.coderList = {QStringLiteral("Ann"), QStringLiteral("Bob"), QStringLiteral("Carol")};
    q.coders = kAnnBob;
    q.virtualGroups = virtualGroups;
    ASSERT_TRUE(data.Run(q, source, {}));
    EXPECT_EQ(stat("G").Agree, 2) << "codings of a grouped code count for the group; Carol is not ticked";
    ASSERT_EQ(data.Segments().size(), 2);
    EXPECT_EQ(data.Segments()[0][kSegCode], QStringLiteral("G"));
    EXPECT_EQ(data.Segments()[0][kSegCategory], QStringLiteral("\\"));
    q.codes = {QStringLiteral("X")};
    ASSERT_TRUE(data.Run(q, source, {}));
    EXPECT_TRUE(data.Segments().isEmpty()) << "only ticked codes are read";
}

TEST_F(Agreement, MoreThanTenCodersAreRefused) {
    addCase(QStringLiteral("Alice"), QStringLiteral("<A<Bthe storm>B>A came."), {{u'A', "X", "Ann"}, {u'B', "X", "Bob"}});
    // A search that succeeds comes first, so the checks below can tell results wiped by the
    // refused run from results that were never there.
    ASSERT_TRUE(run(kAnnBob));
    QStringList eleven;
    for (int i = 0; i < 11; ++i) eleven << QStringLiteral("C%1").arg(i);
    EXPECT_FALSE(run(eleven));
    EXPECT_FALSE(data.Searched());
    EXPECT_TRUE(data.Segments().isEmpty()) << "the earlier results are gone";
    // The count stands at the one search made above, so the number of coders has to be tested
    // before the source is read.
    EXPECT_EQ(source.walks, 1) << "no search";
}

TEST_F(Agreement, ImageAreasArePlacesOfPixels) {
    MemoryCase c;
    c.desc = QStringLiteral("Picture");
    const QString a = retrievaltest::coding(QStringLiteral("X"), 1, QStringLiteral("Ann"));
    const QString b = retrievaltest::coding(QStringLiteral("X"), 2, QStringLiteral("Bob"));
    const QString d = retrievaltest::coding(QStringLiteral("X"), 3, QStringLiteral("Bob"));
    // An area is left, top, right, bottom. Ann's is 50 by 50 = 2500 pixels and Bob's first, 48 by
    // 50 = 2400, lies inside it and covers 96% of it, so the two share a place. Bob's second area
    // lies elsewhere and stands alone.
    c.images.insert(QStringLiteral("PIC"), QStringLiteral("K1\t200\t100\r\n[10,20,60,70] ") + a +
                                               QStringLiteral("\r\n[12,20,60,70] ") + b +
                                               QStringLiteral("\r\n[100,0,150,10] ") + d);
    source.cases.append(c);
    AgreementQuery q;
    q.docVars = {QStringLiteral("PIC")};
    q.codes = {QStringLiteral("X")};
    q.coderList = kAnnBob;
    q.coders = kAnnBob;
    ASSERT_TRUE(data.Run(q, source, {}));
    EXPECT_EQ(data.SegmentNo(), 2);
    EXPECT_EQ(stat("X").Agree, 2);
    EXPECT_EQ(stat("X").Disagree, 1);
    EXPECT_EQ(data.Segments()[0][kSegStart], QStringLiteral("(10 , 20)"));
    const CaseCodeData& r = data.CaseCodeList().begin()->second;
    // For images the word fields hold pixels: WordCount is the whole picture, 200 * 100, and Words
    // has one sum per coder in the order of q.coders, Ann first.
    EXPECT_EQ(r.WordCount, 20000);
    EXPECT_EQ(r.Words[0], 2500);
    EXPECT_EQ(r.Words[1], 48 * 50 + 50 * 10);
}

TEST(AgreementStatistics, UndefinedFiguresAreEmptyAndAbsencesCanBeLeftOut) {
    struct Case {
        int statistic;
        // The braces give agreement on absence, agreement on presence, disagreement. With {3, 1,
        // 1}, 4 of 5 pairs agree, so free marginal gives 2 * 0.8 - 1 = 0.6; without the absences 1
        // of 2 agree and it gives 0. Of the 10 single judgements 7 are absent and 3 present, which
        // yields the 0.7 and 0.3 in Scott's pi and the 7 * 3 in alpha.
        Counts c;
        bool ignoreAbsent;
        std::optional<double> expected;
    };
    const Case cases[] = {
        {FreeMarginal, {0, 0, 0}, false, std::nullopt},
        {ScottsPi, {0, 5, 0}, false, std::nullopt},  // every pair agrees present: chance agreement is 1
        {KrippendorffsAlpha, {0, 5, 0}, false, std::nullopt},
        {FreeMarginal, {3, 1, 1}, false, 0.6},
        {FreeMarginal, {3, 1, 1}, true, 0.0},
        {ScottsPi, {3, 1, 1}, false, (0.8 - (0.7 * 0.7 + 0.3 * 0.3)) / (1 - (0.7 * 0.7 + 0.3 * 0.3))},
        {KrippendorffsAlpha, {0, 1, 1}, false, 0.0},
        {KrippendorffsAlpha, {3, 1, 1}, false, 1 - 1.0 * 9 / (7 * 3)},
    };
    for (const Case& c : cases) {
        const auto v = Corrected(c.statistic, c.c, c.ignoreAbsent);
        ASSERT_EQ(v.has_value(), c.expected.has_value()) << c.statistic << " " << c.c.A0 << "/" << c.c.A1 << "/" << c.c.D;
        if (v) {
            EXPECT_NEAR(*v, *c.expected, 1e-12);
        }
    }
    // Four agreements on absence leave no pairs at all once absences are ignored, so there is no
    // percentage.
    EXPECT_FALSE(PercentAgreement({4, 0, 0}, true).has_value());
    EXPECT_DOUBLE_EQ(*PercentAgreement({4, 0, 1}, false), 80);
}

// Random pairs of coders against the references of reference_agreement.py (scikit-learn's
// accuracy and Cohen's kappa, and the published definitions of the others), both through whole
// searches: one case per unit under "presence in case", one place per unit under "segments must
// overlap".
TEST(AgreementReference, RandomCoderPairsMatchTheReferences) {
    const auto lines = kvtest::RunFolderReferenceScript(QStringLiteral("statistics"), QStringLiteral("reference_agreement.py"));
    // Without this check an empty answer from the script would let the loop below pass without
    // comparing anything.
    ASSERT_GE(lines.size(), 50u);
    auto expectFigure = [](std::optional<double> ours, const QString& ref, const std::string& what) {
        if (ref == QStringLiteral("nan")) {
            EXPECT_FALSE(ours.has_value()) << what;
            return;
        }
        // A failed assertion leaves this lambda but not the test, so the remaining figures of the
        // pair are still compared.
        ASSERT_TRUE(ours.has_value()) << what;
        EXPECT_NEAR(*ours, ref.toDouble(), 1e-12) << what;
    };
    const QStringList coders = kAnnBob;
    for (const QStringList& f : lines) {
        ASSERT_EQ(f.size(), 11);
        // a and b hold one character per unit, 1 where that coder applied X. The loops run over
        // the length of a, so b must be as long. Fields 3 to 6 are the figures by case, 7 to 10
        // those by place.
        const QString a = f[1], b = f[2];
        const std::string pair = "pair " + f[0].toStdString();
        int key = 0;
        auto name = [&](const char* code, const QString& coder) { return retrievaltest::coding(QString::fromLatin1(code), ++key, coder); };

        // One case per unit; a shared filler coding of Y makes both coders coders of each case.
        MemoryRetrievalSource byCase;
        for (int u = 0; u < a.size(); ++u) {
            // Without the filler, a unit coded X by Ann but not by Bob would be a case with one
            // coder, which takes no part, and the disagreement would be lost. The filler carries
            // Y, so it leaves the counts of X alone.
            QHash<QChar, QString> names{{u'F', name("Y", "Ann")}, {u'G', name("Y", "Bob")},
                                        {u'A', name("X", "Ann")}, {u'B', name("X", "Bob")}};
            QString doc = QStringLiteral("<F<Gfiller text>G>F and ");
            doc += a[u] == u'1' ? QStringLiteral("<A") : QString();
            doc += b[u] == u'1' ? QStringLiteral("<B") : QString();
            doc += QStringLiteral("the unit");
            doc += b[u] == u'1' ? QStringLiteral(">B") : QString();
            doc += a[u] == u'1' ? QStringLiteral(">A") : QString();
            MemoryCase c;
            c.desc = QStringLiteral("Case %1").arg(u);
            c.documents.insert(kText, retrievaltest::rtfOf(doc, names));
            byCase.cases.append(c);
        }
        // One document whose places are the units, with the filler place after them (the reference's
        // extra unit agreed on absence).
        MemoryRetrievalSource byPlace;
        {
            QHash<QChar, QString> names{{u'F', name("Y", "Ann")}, {u'G', name("Y", "Bob")}};
            QString doc;
            // Ann's Y on every unit makes it a place, also where nobody coded X.
            for (int u = 0; u < a.size(); ++u) {
                // Three letters per unit from 0x100 on: unit 0 takes 0x100 to 0x102, unit 1 takes
                // 0x103 to 0x105. They cannot clash with each other or with F and G, which matters
                // because names keeps one coding per letter.
                const QChar la(0x100 + 3 * u), lb(0x101 + 3 * u), ly(0x102 + 3 * u);
                names.insert(la, name("X", "Ann"));
                names.insert(lb, name("X", "Bob"));
                names.insert(ly, name("Y", "Ann"));
                doc += QStringLiteral("<") + ly;
                doc += a[u] == u'1' ? QStringLiteral("<") + la : QString();
                doc += b[u] == u'1' ? QStringLiteral("<") + lb : QString();
                doc += QStringLiteral("unit number %1").arg(u);
                doc += b[u] == u'1' ? QStringLiteral(">") + lb : QString();
                doc += a[u] == u'1' ? QStringLiteral(">") + la : QString();
                doc += QStringLiteral(">") + ly + QStringLiteral(". ");
            }
            doc += QStringLiteral("<F<Gfiller text>G>F");
            MemoryCase c;
            c.desc = QStringLiteral("All units");
            c.documents.insert(kText, retrievaltest::rtfOf(doc, names));
            byPlace.cases.append(c);
        }

        AgreementQuery q;
        q.docVars = {kText};
        q.codes = {QStringLiteral("X"), QStringLiteral("Y")};
        q.coderList = coders;
        q.coders = coders;
        AgreementData data;
        data.SetCodes({{QStringLiteral("X"), QString()}, {QStringLiteral("Y"), QString()}});
        ASSERT_TRUE(data.Run(q, byCase, {}));
        const Counts c0 = ComputeAgreement(data, QStringLiteral("X"), PresenceInCase);
        expectFigure(PercentAgreement(c0, false), f[3], pair + " percent");
        expectFigure(Corrected(FreeMarginal, c0, false), f[4], pair + " free marginal");
        expectFigure(Corrected(ScottsPi, c0, false), f[5], pair + " Scott's pi");
        expectFigure(Corrected(KrippendorffsAlpha, c0, false), f[6], pair + " alpha");

        // This run replaces the results of the first, so the figures by case have to be taken
        // before it.
        ASSERT_TRUE(data.Run(q, byPlace, {}));
        // The filler is the one place beyond the units. If two units merged or one were missed,
        // the figures below would no longer describe the same pairs as the reference.
        ASSERT_EQ(data.SegmentNo(), a.size() + 1) << pair;
        const CodeStat& x = data.AllCodes().at(QStringLiteral("X"));
        Counts c3;
        // Agree holds both sides of a pair and is halved; Disagree below holds a pair once and is
        // taken as it is.
        c3.A1 = x.Agree / 2;
        c3.D = x.Disagree;
        // Two coders make one pair per place, and absence is what remains of the slots. Units 1/1,
        // 1/0 and 0/0 plus the filler give 4 slots, A1 = 1, D = 1 and A0 = 2.
        c3.A0 = data.PairSlots() - (c3.A1 + c3.D);
        expectFigure(PercentAgreement(c3, false), f[7], pair + " places percent");
        expectFigure(Corrected(FreeMarginal, c3, false), f[8], pair + " places free marginal");
        expectFigure(Corrected(ScottsPi, c3, false), f[9], pair + " places Scott's pi");
        expectFigure(Corrected(KrippendorffsAlpha, c3, false), f[10], pair + " places alpha");
    }
}

}  // namespace

}  // namespace coder_agreement_test
