/*
 * Checks that coded text segments are copied out of stored case documents into a new case table,
 * and that the layout, value labels, structure lines and codebook section made for it come out as
 * expected. The plain tests call the copying, naming, mode and layout functions directly; the
 * fixture tests fill the options and an in-memory source, call run(), and read the table back by
 * field name. Options must be set before run(), and the table closed before a second run in one
 * test. Documents are written in a small notation where <j opens and >j closes the coding that the
 * letter j stands for.
 */
#include <gtest/gtest.h>

#include <QDate>
#include <QHash>
#include <QMap>

#include <stdexcept>

#include "core/ScriptedUi.h"
#include "core/KMiscVariables.h"
#include "core/fastdb.h"
#include "document/DocNotation.h"
#include "exchange/SegmentExport.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/richtext/RichText.h"
#include "support/TempDir.h"

namespace segment_export_test {

using namespace SegmentExport;

namespace {

// A coding name for a code, made unique by its key.
QString coding(const QString& code, int key, const QString& coder = QStringLiteral("Ann"),
               const QString& memo = QString()) {
    // For code Joy, key 1 and no memo this gives Joy:45000&Ann%K000000001-000¦. The K and nine
    // zero-padded digits make a key of ten characters. The digits after the dash change from 000
    // to 100 when a memo follows the bar.
    return code + QStringLiteral(":45000&") + coder + QStringLiteral("%K") + QString::number(key).rightJustified(9, u'0') +
           (memo.isEmpty() ? QStringLiteral("-000") : QStringLiteral("-100")) + QChar(0x00A6) + memo;
}

QByteArray rtfOf(const QString& notation, const QHash<QChar, QString>& names) {
    richtext::RichText rt;
    doctest::build(rt, notation, names);
    return rt.SaveToRtf();
}

// A variable absent from documents reads as an empty byte array and one absent from values as an
// invalid QVariant, so a test lists just what its case holds.
struct MemoryCase {
    QString desc;
    QMap<QString, QByteArray> documents;
    QMap<QString, QVariant> values = {};
};

// Serves the listed cases to the export. storedDocument(), caseDesc() and value() answer for the
// case that walk() is visiting, so they belong inside the visit callback; outside a walk current
// is -1 and cases[current] would be out of range.
class MemorySource : public Source {
public:
    QVector<MemoryCase> cases;
    QSet<QString> hidden;  // codings the user may not view
    int failAt = -1;       // the case whose documents cannot be read
    int current = -1;

    void walk(const std::function<bool(quint32, int, int)>& visit) override {
        for (int i = 0; i < cases.size(); ++i) {
            current = i;
            // Record numbers start at 1 and positions at 0, so the last of three cases is visited
            // as (3, 2, 3). A false return ends the walk early, and current is still reset below.
            if (!visit(quint32(i + 1), i, int(cases.size()))) break;
        }
        current = -1;
    }
    QByteArray storedDocument(const QString& variable) override {
        // During a walk current is 0 or more, so the default failAt of -1 matches no case. The
        // exception is thrown inside the visit callback, where the export has to deal with it.
        if (current == failAt) throw std::runtime_error("unreadable document");
        return cases[current].documents.value(variable);
    }
    QString caseDesc() override { return cases[current].desc; }
    QVariant value(const QString& variable) override { return cases[current].values.value(variable); }
    // Compares the complete coding name, key included, so hiding one Joy coding leaves the other
    // Joy codings visible.
    bool mayView(const QString& name) override { return !hidden.contains(name); }
};

// What a stored document field holds, as the new project shows it.
struct StoredDoc {
    QString text;
    QStringList codings;
};
StoredDoc docOf(TField* f) {
    richtext::RichText rt;
    // The field must be a blob field: for another type the cast gives null and is then
    // dereferenced. cases() tests the type before it calls this.
    rt.LoadFromBytes(dynamic_cast<TBlobField*>(f)->AsBytes(), richtext::LoadFormat::Auto);
    return {rt.Text(), rt.BookmarkList()};
}

class SegmentExportTest : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // Reset here and again in TearDown(), so that state left in fastdb by one test does not
        // carry over into the next.
        fastdb::ResetFastdb();
        o.memoList = {"TEXT", "NOTES", "PHOTO"};
        o.docVars = {"TEXT"};
        // The order matters: CODE stores positions in this list counted from 1, so Joy is 1, Fear
        // 2 and Storm 3. The distinct categories are numbered the same way, Emotions 1 and Weather
        // 2.
        o.codeList = {{"Joy", "Emotions", "Feeling good"}, {"Fear", "Emotions", "Line one\r\nLine\ttwo"},
                      {"Storm", "Weather", ""}};
    }
    void TearDown() override {
        table.Close();
        fastdb::ResetFastdb();
    }

    // Makes the table, runs the export and reads every new case back by field name.
    void run() {
        // Worked out afresh on each call, then used both to create the table and to export into
        // it, so that the fields and the data written to them agree.
        layout = TableLayout(o);
        QString error;
        // A failure here is reported with its message but does not end the test, so the export
        // below is still tried.
        EXPECT_TRUE(CreateCaseTable(layout, path("KVDProj.DBF"), table, error)) << error.toStdString();
        // As the data module's before-post handler gives every new case its key.
        table.BeforePost = [](TDataSet* ds) { ds->FieldByName("R3C_N0")->SetAsString("KEY0000001"); };
        // Besides the count of dropped cases, the result holds the coders and descriptors met,
        // which ValueLabelLines() needs afterwards.
        result = ExportSegments(o, layout, source, table);
    }
    // The new cases, each as field name -> value text (documents as their plain text).
    QVector<QMap<QString, QString>> cases() {
        // The loop leaves the table past its last record, so a caller that wants a certain record
        // must position it again. Looking up an unknown field name in a const row gives an empty
        // string and no error, so a check for empty text proves little unless fieldNames() is
        // checked too.
        QVector<QMap<QString, QString>> out;
        for (table.First(); !table.Eof(); table.Next()) {
            QMap<QString, QString> row;
            for (int i = 0; i < table.FieldCount(); ++i) {
                TField* f = table.Fields()[i];
                row[f->FieldName()] = dynamic_cast<TBlobField*>(f) ? docOf(f).text : f->AsString();
            }
            out.append(row);
        }
        return out;
    }
    QStringList fieldNames() {
        QStringList names;
        for (int i = 0; i < table.FieldCount(); ++i) names.append(table.Fields()[i]->FieldName());
        return names;
    }
    // The row is a zero-based position in the table: 0 stays on the first record and 2 calls
    // Next() twice. The end of the table is not checked, so it must be below the number of new
    // cases.
    StoredDoc stored(int row, const QString& field) {
        table.First();
        for (int i = 0; i < row; ++i) table.Next();
        return docOf(table.FieldByName(field));
    }

    ScriptedUi ui;
    Options o;
    Layout layout;
    MemorySource source;
    TAdsTable table;
    Result result;
};

// j, k and h are three separate Joy codings and f and g two of Fear, told apart by their keys, so
// one document can hold several codings of the same code. Only f has Bea as coder.
const QHash<QChar, QString> kNames = {{u'j', coding("Joy", 1)},   {u'f', coding("Fear", 2, "Bea")},
                                      {u'k', coding("Joy", 3)},   {u's', coding("Storm", 4)},
                                      {u'g', coding("Fear", 5)},  {u'h', coding("Joy", 6)}};

// --- Segment copying ----------------------------------------------------------------------------

TEST(SegmentCopy, OverlapsAreCopiedOnceAndEachSegmentIsFollowedByTwoEmptyParagraphs) {
    struct Case {
        const char* what;
        QString notation;
        QString copied;
    };
    // In the second row j covers "A B", f covers "B C D E" and k just "D". k opens last but closes
    // before f, so a merged segment must run to the furthest end met so far; stopping at k's end
    // would lose the "E". Touching codings share a boundary but no text and stay two segments.
    const Case cases[] = {
        {"two overlapping codings are one segment", "Intro <jwe <flaughed>j and cried>f. Tail",
         "we laughed and cried\r\n\r\n"},
        {"the second reaches beyond the third", "<jA <fB>j C <kD>k E>f F <hG>h",
         "A B C D E\r\n\r\nG\r\n\r\n"},
        {"a segment at the document's end", "Start. <jThe end.>j", "The end.\r\n\r\n"},
        {"a segment over two paragraphs", "One <jtwo\nthree>j four", "two\r\nthree\r\n\r\n"},
        {"text beyond ASCII", "Er sagte: <jÄrger über Ölpreise — 東京>j!", "Ärger über Ölpreise — 東京\r\n\r\n"},
        {"touching codings stay apart", "<jab>j<hcd>h", "ab\r\n\r\ncd\r\n\r\n"},
    };
    for (const Case& c : cases) {
        richtext::RichText source, target;
        doctest::build(source, c.notation, kNames);
        // The codes are passed in upper case while the codings say Joy and Fear, so a plain
        // case-sensitive comparison would find nothing.
        ASSERT_TRUE(GetSpecificCodes(source, target, {"JOY", "FEAR"}, true, false)) << c.what;
        target.RemoveAllBookmarks();
        EXPECT_EQ(target.Text(), c.copied) << c.what;
    }
    richtext::RichText source, target;
    doctest::build(source, "<sRain>s only", kNames);
    // The document is coded with Storm alone, so asking for Joy copies nothing and the call
    // returns false.
    EXPECT_FALSE(GetSpecificCodes(source, target, {"JOY"}, true, false));
}

TEST(SegmentCopy, KeepingCodingsTakesWholeCodingsInsideWithFreshKeysAndDropsHalves) {
    richtext::RichText source, target;
    // Storm lies inside the first Joy; Fear starts inside it and ends outside, so only its start
    // would be copied; the second Storm is hidden from the user.
    const QString hidden = coding("Storm", 7);
    const QHash<QChar, QString> names = {{u'j', coding("Joy", 1)}, {u's', coding("Storm{x", 4)},
                                         {u'f', coding("Fear", 2, "Bea", "note")}, {u'h', coding("Joy", 6)},
                                         {u'g', hidden}};
    doctest::build(source, "<jA <sstorm>s came <fand>j went>f. <hB <gC>g>h", names);
    // Three codings should survive: j and h, which were asked for, and s inside j. The predicate
    // refuses g, but that removes the coding and not its text, so "C" is still part of the second
    // segment.
    ASSERT_TRUE(GetSpecificCodes(source, target, {"JOY"}, true, true, [&](const QString& n) { return n != hidden; }));
    const QStringList kept = target.BookmarkList();
    ASSERT_EQ(kept.size(), 3) << kept.join(" | ").toStdString();
    QSet<QString> keys;
    for (const QString& name : kept) {
        EXPECT_FALSE(source.BookmarkExists(name)) << "a copied coding keeps its old key";
        EXPECT_FALSE(name.contains(u'{'));
        // Takes what follows the first percent sign and cuts it to the ten characters of the key.
        // Three entries in the set mean that the fresh keys differ from one another as well as
        // from the old ones.
        keys.insert(name.section(u'%', 1).left(10));
    }
    EXPECT_EQ(keys.size(), 3);
    // Index 1 is the Storm coding inside the first Joy. Its code has lost the brace, from Storm{x
    // to Stormx, while coder, digits and bar are unchanged.
    EXPECT_TRUE(kept[1].startsWith("Stormx:45000&Ann%")) << kept[1].toStdString();
    EXPECT_TRUE(kept[1].endsWith(QStringLiteral("-000") + QChar(0x00A6)));
    target.RemoveAllBookmarks();
    EXPECT_EQ(target.Text(), "A storm came and\r\n\r\nB C\r\n\r\n");
}

TEST(SegmentCopy, AFreshKeyReplacesOnlyTheKey) {
    const QChar bar(0x00A6);
    // Ten characters after the percent sign are exchanged and whatever follows them stays. The
    // second name has no digits after its key; the third ends with the key and also loses the
    // brace in its code.
    EXPECT_EQ(RenumberedName(QStringLiteral("Joy:45000&Ann%OLDKEY1234-120") + bar + "memo", "NEWKEY5678"),
              QStringLiteral("Joy:45000&Ann%NEWKEY5678-120") + bar + "memo");
    EXPECT_EQ(RenumberedName(QStringLiteral("Joy:45000&Ann%OLDKEY1234") + bar, "NEWKEY5678"),
              QStringLiteral("Joy:45000&Ann%NEWKEY5678") + bar);
    EXPECT_EQ(RenumberedName("Joy{1:45000&Ann%OLDKEY1234", "NEWKEY5678"), "Joy1:45000&Ann%NEWKEY5678");
}

// --- Modes --------------------------------------------------------------------------------------

TEST(SegmentModes, TheModeCountsTheItemsOffered) {
    EXPECT_EQ(SplitVarItems(0), QStringList({"None (store in a single document)", "Above codes", "Current document variables"}));
    EXPECT_EQ(SplitVarItems(1), QStringList({"None (store in a single document)", "Other codes"}));
    EXPECT_EQ(SplitVarItems(2), SplitVarItems(1));
    // The tens digit is the first choice plus one and the units digit is the index into
    // SplitVarItems(), so (0, 2) gives 12 and (1, 1) gives 21. Unit 1 therefore means the codes
    // ticked above in mode 11, but other codes in modes 21 and 31.
    EXPECT_EQ(ModeOf(0, 2), 12);
    EXPECT_EQ(ModeOf(1, 1), 21);
    EXPECT_EQ(ModeOf(2, 0), 30);
}

TEST_F(SegmentExportTest, EveryCodedSegmentGivesACaseWithItsCodeCoderDateAndVariable) {
    o.mode = 20;
    // Fear stands first here, yet CODE must follow the codebook, with Joy 1 and Fear 2. CONTENTVAR
    // does follow the order of docVars, so NOTES is 1 and TEXT is 2.
    o.codes = {"Fear", "Joy"};
    o.docVars = {"NOTES", "TEXT"};
    o.added = {{"AGE", AddedVar::Integer, 4, {}, {}}, {"CITY", AddedVar::String, 20, {}, {}}};
    const QString memoName = coding("Joy", 8, "Cyd", QStringLiteral("Ask again"));
    // Storm is coded in Alice's text but not ticked, so her four codings give three cases. Bruno's
    // single case comes from NOTES.
    source.cases = {
        {"Alice", {{"TEXT", rtfOf("<jHappy>j and <fscared>f, <kglad>k <sstormy>s", kNames)}}, {{"AGE", 34}, {"CITY", "Köln"}}},
        {"Bruno", {{"TEXT", rtfOf("nothing coded", kNames)}, {"NOTES", rtfOf("<mMemo'd>m", {{u'm', memoName}})}}, {{"AGE", 51}}},
    };
    run();
    EXPECT_EQ(fieldNames(), QStringList({"R3C_N0", "CASENO", "CASEDESC", "AGE", "CITY", "CATEGORY", "CODE", "CODER",
                                         "CODEDATE", "CONTENTVAR", "SEGMENT", "MEMO"}));
    const auto rows = cases();
    ASSERT_EQ(rows.size(), 4);
    // Alice's three codings of ticked codes in her TEXT (the second chosen variable), in text order.
    const QStringList segments = {"Happy", "scared", "glad"};
    const QStringList codes = {"1", "2", "1"};
    // Coders are numbered as they are met: Ann 1 and Bea 2 in Alice's text, then Cyd 3 in Bruno's
    // memo coding.
    const QStringList coders = {"1", "2", "1"};
    for (int i = 0; i < 3; ++i) {
        // With one segment to a case the bare text is stored, without the two empty paragraphs
        // that follow segments in the gathering modes.
        EXPECT_EQ(rows[i]["SEGMENT"], segments[i]);
        EXPECT_EQ(rows[i]["CODE"], codes[i]);
        EXPECT_EQ(rows[i]["CATEGORY"], "1");
        EXPECT_EQ(rows[i]["CODER"], coders[i]);
        EXPECT_EQ(rows[i]["CONTENTVAR"], "2");
        EXPECT_EQ(rows[i]["CASENO"], "1");
        EXPECT_EQ(rows[i]["CASEDESC"], "1");
        EXPECT_EQ(rows[i]["AGE"], "34");
        EXPECT_EQ(rows[i]["CITY"], "Köln");
        EXPECT_EQ(rows[i]["R3C_N0"], "KEY0000001");
        table.First();
        for (int r = 0; r < i; ++r) table.Next();
        // The 45000 in the coding names is a count of days from 30 December 1899, which lands on
        // 15 March 2023.
        EXPECT_EQ(table.FieldByName("CODEDATE")->AsDateTime().date(), QDate(2023, 3, 15));
    }
    EXPECT_EQ(rows[3]["CASENO"], "2");
    EXPECT_EQ(rows[3]["CASEDESC"], "2");
    EXPECT_EQ(rows[3]["CONTENTVAR"], "1");
    EXPECT_EQ(rows[3]["CODER"], "3");
    EXPECT_EQ(rows[3]["SEGMENT"], "Memo'd");
    EXPECT_TRUE(rows[3]["MEMO"].contains("Ask again")) << rows[3]["MEMO"].toStdString();
    EXPECT_TRUE(stored(0, "SEGMENT").codings.isEmpty());
    EXPECT_EQ(result.lists.coders, QStringList({"Ann", "Bea", "Cyd"}));
    EXPECT_EQ(result.lists.descriptors, QStringList({"Alice", "Bruno"}));
}

TEST_F(SegmentExportTest, KeepSameCasesGathersEveryChosenVariablesSegmentsInOneDocument) {
    o.mode = 10;
    o.codes = {"Joy"};
    o.docVars = {"TEXT", "NOTES"};
    source.cases = {
        {"Alice", {{"TEXT", rtfOf("<jOne>j two <kthree>k", kNames)}, {"NOTES", rtfOf("<hfour>h", kNames)}}},
        {"Bruno", {{"TEXT", rtfOf("<fonly fear>f", kNames)}}},
        // Nothing in the first chosen variable, a segment in the second.
        {"Carla", {{"TEXT", rtfOf("plain", kNames)}, {"NOTES", rtfOf("<jlater>j", kNames)}}},
    };
    run();
    EXPECT_EQ(fieldNames(), QStringList({"R3C_N0", "CASENO", "CASEDESC", "SEGMENT"}));
    const auto rows = cases();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0]["SEGMENT"], "One\r\n\r\nthree\r\n\r\nfour\r\n\r\n");
    // CASENO is the case's number in the source, so Carla stays 3 although hers is the second new
    // case. CASEDESC is a position among the descriptors met, and in this mode Bruno, who has no
    // Joy segment, was not added to them.
    EXPECT_EQ(rows[1]["CASENO"], "3");
    EXPECT_EQ(rows[1]["CASEDESC"], "2");
    EXPECT_EQ(rows[1]["SEGMENT"], "later\r\n\r\n");
    EXPECT_TRUE(stored(0, "SEGMENT").codings.isEmpty()) << "without keep coding the copies hold no codings";

    // With keep coding the codings come along under fresh keys.
    table.Close();
    o.keepCoding = true;
    run();
    const StoredDoc kept = stored(0, "SEGMENT");
    ASSERT_EQ(kept.codings.size(), 3);
    for (const QString& name : kept.codings) EXPECT_TRUE(name.startsWith("Joy:45000&Ann%"));
    // The old name of j must be gone: the start of the name is unchanged, so this is what shows
    // that its key was replaced.
    EXPECT_FALSE(kept.codings.contains(kNames[u'j']));
}

TEST_F(SegmentExportTest, AboveCodesGivesEachTickedCodeAFieldAndDropsCasesWithoutText) {
    o.mode = 11;
    // Joy becomes the field JOY. "1st try" begins with a digit and "Segment" matches a field name
    // the export uses in other modes; they become VAR2 and VAR3 after their positions among the
    // ticked codes.
    o.codeList = {{"Joy", "Emotions", ""}, {"1st try", "Other", ""}, {"Segment", "Other", "About segments"}};
    o.codes = {"Joy", "1st try", "Segment"};
    o.docVars = {"TEXT", "NOTES"};
    const QHash<QChar, QString> names = {{u'j', coding("Joy", 1)}, {u'1', coding("1st try", 2)},
                                         {u's', coding("Segment", 3)}};
    source.cases = {
        {"Alice", {{"TEXT", rtfOf("<jjoy text>j", names)}, {"NOTES", rtfOf("<1first>1 and <sseg>s", names)}}},
        {"Bruno", {{"TEXT", rtfOf("no codings at all", names)}}},
    };
    run();
    EXPECT_EQ(fieldNames(), QStringList({"R3C_N0", "CASENO", "CASEDESC", "JOY", "VAR2", "VAR3"}));
    const auto rows = cases();
    ASSERT_EQ(rows.size(), 1) << "Bruno's case had no text in any code field";
    EXPECT_EQ(rows[0]["JOY"], "joy text\r\n\r\n");
    EXPECT_EQ(rows[0]["VAR2"], "first\r\n\r\n");
    EXPECT_EQ(rows[0]["VAR3"], "seg\r\n\r\n");
    // The descriptor of the dropped case was met all the same.
    EXPECT_EQ(result.lists.descriptors, QStringList({"Alice", "Bruno"}));
    const QStringList str = StructureLines(o, layout, {"HEADER"});
    // The structure line carries the code's own name and description, so a field called VAR3 can
    // still be traced back to Segment.
    EXPECT_EQ(str.last(), QStringLiteral("VAR3\t0\t0\t10\t0") + QString(9, u'\t') + "Segment" + QString(4, u'\t') +
                              "About segments");
}

TEST_F(SegmentExportTest, CurrentDocumentVariablesKeepEachVariablesSegmentsInItsOwnField) {
    o.mode = 12;
    o.codes = {"Fear"};
    o.docVars = {"TEXT", "NOTES"};
    source.cases = {{"Alice", {{"TEXT", rtfOf("<jnot this>j", kNames)}, {"NOTES", rtfOf("<fbut this>f", kNames)}}}};
    run();
    EXPECT_EQ(fieldNames(), QStringList({"R3C_N0", "CASENO", "CASEDESC", "TEXT", "NOTES"}));
    const auto rows = cases();
    ASSERT_EQ(rows.size(), 1);
    // Joy is not ticked, so TEXT stays empty. One document field with text is enough for the case
    // to be written.
    EXPECT_EQ(rows[0]["TEXT"], "");
    EXPECT_EQ(rows[0]["NOTES"], "but this\r\n\r\n");
}

TEST_F(SegmentExportTest, MergedCodedSegmentsGiveOneCasePerCodeFoundInACase) {
    o.mode = 30;
    o.codes = {"Joy", "Fear"};
    o.docVars = {"TEXT", "NOTES"};
    source.cases = {
        {"Alice", {{"TEXT", rtfOf("<jA>j <fB>f", kNames)}, {"NOTES", rtfOf("<kC>k", kNames)}}},
        {"Bruno", {{"TEXT", rtfOf("<gD>g", kNames)}}},
    };
    // An export in another mode before does not change what this one finds.
    o.mode = 20;
    run();
    o.mode = 30;
    // The table is closed before each run because run() creates it again at the same path. The
    // second pass must give the same three rows, with no segments carried over from the first.
    for (int pass = 0; pass < 2; ++pass) {
        table.Close();
        run();
        const auto rows = cases();
        ASSERT_EQ(rows.size(), 3);
        EXPECT_EQ(rows[0]["CODE"], "1");
        // A comes from TEXT and C from NOTES: the Joy segments of both variables are joined in the
        // order of docVars. The field is called SEGMENTS in this mode, not SEGMENT.
        EXPECT_EQ(rows[0]["SEGMENTS"], "A\r\n\r\nC\r\n\r\n");
        EXPECT_EQ(rows[1]["CODE"], "2");
        EXPECT_EQ(rows[1]["SEGMENTS"], "B\r\n\r\n");
        EXPECT_EQ(rows[2]["CASEDESC"], "2");
        EXPECT_EQ(rows[2]["CODE"], "2");
        EXPECT_EQ(rows[2]["CATEGORY"], "1");
    }
}

TEST_F(SegmentExportTest, OtherCodesSplitEachSegmentByTheCodingsInsideIt) {
    // Every coded segment of Joy, split by Storm and Fear (the codes not ticked above).
    o.codes = {"Joy"};
    o.codes2 = {"Fear", "Storm"};
    // j contains a Storm and a Fear coding, so it gives one case with both fields filled. k
    // contains neither and gives none. The last Fear coding lies outside Joy, so "out" must not
    // turn up in FEAR.
    source.cases = {{"Alice", {{"TEXT", rtfOf("<jA <sstorm>s and <ffear>f>j <kno others>k <fout>f", kNames)}}}};
    o.mode = 21;
    run();
    EXPECT_EQ(fieldNames(), QStringList({"R3C_N0", "CASENO", "CASEDESC", "CATEGORY", "CODE", "CONTENTVAR", "FEAR",
                                         "STORM", "MEMO"}));
    auto rows = cases();
    ASSERT_EQ(rows.size(), 1) << "the second Joy segment holds no other code";
    EXPECT_EQ(rows[0]["FEAR"], "fear\r\n\r\n");
    EXPECT_EQ(rows[0]["STORM"], "storm\r\n\r\n");

    table.Close();
    o.mode = 31;
    run();
    // Merged cases can join segments from several variables, and CONTENTVAR and MEMO, present in
    // mode 21, are not among the fields here.
    EXPECT_EQ(fieldNames(), QStringList({"R3C_N0", "CASENO", "CASEDESC", "CATEGORY", "CODE", "FEAR", "STORM"}));
    rows = cases();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0]["STORM"], "storm\r\n\r\n");
}

TEST_F(SegmentExportTest, CodingsTheUserMayNotSeeStayBehind) {
    o.mode = 20;
    o.codes = {"Joy", "Fear"};
    source.hidden = {kNames[u'f']};
    source.cases = {{"Alice", {{"TEXT", rtfOf("<jmine>j <ftheirs>f", kNames)}}}};
    run();
    const auto rows = cases();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0]["SEGMENT"], "mine");

    table.Close();
    o.mode = 10;
    run();
    // value(0) gives an empty row if nothing was written, so the check fails instead of reading
    // past the end.
    EXPECT_EQ(cases().value(0)["SEGMENT"], "mine\r\n\r\n");
}

TEST_F(SegmentExportTest, ACaseThatFailsIsDroppedAndTheOthersAreWritten) {
    o.mode = 20;
    o.codes = {"Joy"};
    source.cases = {{"Alice", {{"TEXT", rtfOf("<ja>j", kNames)}}},
                    {"Bruno", {{"TEXT", rtfOf("<kb>k", kNames)}}},
                    {"Carla", {{"TEXT", rtfOf("<hc>h", kNames)}}}};
    // Position 1 is Bruno. The exception from reading his document must cost his case alone: the
    // walk goes on to Carla, who keeps number 3, and dropped becomes 1.
    source.failAt = 1;
    run();
    const auto rows = cases();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0]["SEGMENT"], "a");
    EXPECT_EQ(rows[1]["SEGMENT"], "c");
    EXPECT_EQ(rows[1]["CASENO"], "3");
    EXPECT_EQ(result.dropped, 1);
}

// --- Layout and project files ---------------------------------------------------------------------

TEST(SegmentLayout, FieldsClashingWithTheExportsOwnAreRefusedWithAMessage) {
    Options o;
    o.mode = 20;
    o.codeList = {{"Joy", "Emotions", ""}};
    o.codes = {"Joy"};
    // CODE is a field that mode 20 creates itself, so an added variable of that name would give
    // the table two fields with the same name.
    o.added = {{"CODE", AddedVar::Integer, 4, {}, {}}};
    const Layout l = TableLayout(o);
    EXPECT_EQ(l.error, QStringLiteral("Variable CODE conflicts with Korvadel variables.\r\n"
                                      "Remove this variable from the list or rename it."));
    // Two codes whose field names coincide: the second takes "VAR" and its position.
    o.mode = 11;
    o.added.clear();
    // Upper-casing and turning the dash into an underscore makes JOY_1 of both names. Unlike the
    // clash above, this is settled by renaming, and the error stays empty.
    o.codeList = {{"Joy-1", "", ""}, {"Joy_1", "", ""}};
    o.codes = {"Joy-1", "Joy_1"};
    EXPECT_EQ(TableLayout(o).codeFields, QStringList({"JOY_1", "VAR2"}));
    EXPECT_TRUE(TableLayout(o).error.isEmpty());
}

TEST_F(SegmentExportTest, ValueLabelsAndStructureDescribeTheNewVariables) {
    o.mode = 20;
    o.codes = {"Joy", "Storm"};
    o.docVars = {"NOTES", "TEXT"};
    o.added = {{"GENDER", AddedVar::Integer, 4, {}, {"1 = 'female'", "2 = 'male'"}}};
    source.cases = {{"Alice", {{"TEXT", rtfOf("<jx>j <sy>s", kNames)}}, {{"GENDER", 1}}}};
    run();
    // CATEGORY and CODE list the whole codebook, including the unticked Fear, and CONTENTVAR lists
    // NOTES although nothing is coded there, so stored positions match the labels. CASEDESC and
    // CODER list what the export met. A heading gives the field name and the number of label lines
    // below it, such as CODE and 3.
    EXPECT_EQ(ValueLabelLines(o, layout, result.lists),
              QStringList({"CATEGORY\t2", "1 = 'Emotions'", "2 = 'Weather'", "CASEDESC\t1", "1 = 'Alice'", "CODER\t1",
                           "1 = 'Ann'", "CODE\t3", "1 = 'Joy'", "2 = 'Fear'", "3 = 'Storm'", "CONTENTVAR\t2",
                           "1 = 'NOTES'", "2 = 'TEXT'", "GENDER\t2", "1 = 'female'", "2 = 'male'"}));
    const QString own = QString(9, u'\t');
    const QString tail = QString(4, u'\t');
    // The first source line is passed through, and GENDER's own line is reused with one value
    // changed from 3 to -1. The lines follow the order of the table's fields, except that the key
    // field R3C_N0 gets none.
    const QStringList str = StructureLines(o, layout, {"0101010", "GENDER\t1\t0\t8\t0\t\t1\t\t1\t\t3\t0\t\tGender\t\t\t\t"});
    EXPECT_EQ(str, QStringList({"0101010", "CASENO\t2\t0\t10\t0" + own + "Case number" + tail,
                                "CASEDESC\t0\t0\t10\t0" + own + "Case descriptor" + tail,
                                "GENDER\t1\t0\t8\t0\t\t1\t\t1\t\t-1\t0\t\tGender\t\t\t\t",
                                "CATEGORY\t0\t0\t10\t0" + own + "Codebook category" + tail,
                                "CODE\t0\t0\t10\t0" + own + "Code name" + tail,
                                "CODER\t0\t0\t10\t0" + own + "Coder's name" + tail,
                                "CODEDATE\t0\t0\t10\t0" + own + "Date of coding" + tail,
                                "CONTENTVAR\t0\t0\t10\t0" + own + "Name of the document variable" + tail,
                                "SEGMENT\t0\t0\t10\t0" + own + "Coded segment" + tail,
                                "MEMO\t0\t0\t10\t0" + own + "Memo" + tail}));
    // An empty source structure has no first line to pass on, so a line of seven ones takes its
    // place.
    EXPECT_EQ(StructureLines(o, layout, {}).first(), "1111111");
}

TEST(SegmentFiles, TheCodebookSectionIsAppendedToTheNewOptions) {
    const QStringList fresh = {"[DATA]", "Single=0"};
    const QStringList source = {"[OPTIONS]", "Description=x", "[CODES]", "Emotions\t0", "\\Joy\tdesc", "[LATER]", "x=1"};
    // The copy runs from the [CODES] heading up to the next section heading, so [LATER] and its
    // entry stay out, and an empty line separates it from what was there.
    EXPECT_EQ(WithCodebook(fresh, source), QStringList({"[DATA]", "Single=0", "", "[CODES]", "Emotions\t0", "\\Joy\tdesc"}));
    // Without a [CODES] section in the source the new options come back unchanged, with no empty
    // line added.
    EXPECT_EQ(WithCodebook(fresh, {"[OPTIONS]"}), fresh);
}

}  // namespace

}  // namespace segment_export_test
