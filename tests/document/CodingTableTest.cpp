// The coding table without its window: where a coding lies against a hit, the rows a load
// makes, the codes a row may take, counting and applying the user's changes.

#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <stdexcept>

#include <gtest/gtest.h>

#include "DocNotation.h"
#include "document/CodingNames.h"
#include "document/CodingTable.h"
#include "platform/richtext/FastBookmarks.h"
#include "platform/richtext/RichText.h"

namespace coding_table_test {

using namespace DragDropFrm;

namespace {

// One colour for all codes lets the tests write out the expected cells in full without a colour
// table.
const QString kTag = QStringLiteral("<FONT COLOR=\"#ff0000\">");
QString tagOf(const QString&) {
    return kTag;
}

TEST(CodingTableClassify, ToleranceFollowsTheSpanOfTheCoding) {
    // s and e are the coding's ends, hitStart and hitEnd those of the hit; want is the relation
    // seen from the hit, so RelWithin means that the hit lies inside the coding.
    struct Case {
        int s, e, hitStart, hitEnd;
        Relation want;
        const char* why;
    };
    // A coding is exact when both ends are off by less than the tolerance, which is 4 up to a span
    // of 20 and 5 above it. For 96 to 144 the span is 48, and 4 is less than 5: exact. For 96 to
    // 114 the span is 18, and 4 is not less than 4: within. At 98 to 120 the start is too near for
    // within and the end too far for exact, so no relation is left.
    const Case cases[] = {
        {96, 144, 100, 140, RelExact, "4 before and after, span over 20: tolerance 5"},
        {96, 114, 100, 110, RelWithin, "4 before and after, span 18: tolerance 4"},
        {95, 115, 100, 110, RelWithin, "span exactly 20 keeps tolerance 4, 5 off is within"},
        {97, 113, 100, 110, RelExact, "3 before and after"},
        {95, 115, 100, 110, RelWithin, "5 before and after"},
        {98, 120, 100, 110, RelNone, "exactly 2 before and 10 after passes no test"},
        {110, 130, 100, 140, RelIncludes, "inside the hit"},
        {100, 120, 100, 140, RelIncludes, "same start, ends well before the hit"},
        {90, 120, 100, 140, RelOverlaps, "starts before, ends inside"},
        {110, 150, 100, 140, RelOverlaps, "starts inside, ends after"},
        {150, 160, 100, 140, RelNone, "after the hit"},
        {10, 99, 100, 140, RelNone, "ends before the hit"},
    };
    for (const Case& c : cases) EXPECT_EQ(Classify(c.s, c.e, c.hitStart, c.hitEnd), c.want) << c.why;
}

TEST(CodingTableCells, ClassifiedHitWritesLinesNamesAndMemos) {
    const QString withMemo = QStringLiteral("Hope:45000&Ann%AAAAAAAAAA-000") + QChar(0x00A6) + QStringLiteral("a note");
    const QString empty = QStringLiteral("Fear:45000&Ann%BBBBBBBBBB-000") + QChar(0x00A6);
    // Fear is off by one at both ends and still counts as exact; Life reaches 50 before and 60
    // after the hit, so the hit is within it.
    const QVector<KMisc::PosSet> locs = {
        {QStringLiteral("Hope"), withMemo, 100, 140},
        {QStringLiteral("Fear"), empty, 101, 139},
        {QStringLiteral("Life"), QStringLiteral("Life:1&Bob%CCCCCCCCCC"), 50, 200},
    };
    // ClassifyHit fills three texts side by side: the lines to show, the full names of the exact
    // codings, and their memo lines of code, changed flag and memo. Life appears in the first
    // alone, because a coding that merely surrounds the hit is not the row's to change.
    HitCodes out;
    ClassifyHit(locs, 100, 140, tagOf, out);
    EXPECT_EQ(out.codes, kTag + "<B>Hope</B><B> [!]</B></FONT>\r\n" + kTag + "<B>Fear</B></FONT>\r\n" + "(within" + kTag +
                             "<B> Life</B></FONT>)\r\n");
    EXPECT_EQ(out.exact, withMemo + "\r\n" + empty + "\r\n");
    EXPECT_EQ(out.memos, QStringLiteral("Hope\t0\ta note\r\nFear\t0\t\r\n")) << "an empty memo part still gets its line";
    // PlainOf takes off the colour and bold tags and the memo mark, but keeps the relation words
    // and the line breaks.
    EXPECT_EQ(PlainOf(out.codes), QStringLiteral("Hope\r\nFear\r\n(within Life)\r\n"));
}

TEST(CodingTableCells, FreeCodesAndOwnLines) {
    // The cell mixes own lines and relation lines, and Life is the beginning of Lifeline, so a
    // plain search for a piece of text would give wrong answers.
    const QString cell = CodeLine(kTag, "Hope") + "\r\n" + RelationLine("(within", kTag, "Life") + "\r\n" +
                         RelationLine("(overlaps", kTag, "Lifeline") + "\r\n" + CodeLine(kTag, "Fear", true);
    struct Case {
        const char* code;
        bool free;
    };
    const Case cases[] = {{"Hope", false}, {"Fear", false}, {"Life", false}, {"Lifeline", false},
                          {"Hop", true},   {"Econ", true}};
    // A code is taken when it stands in the cell in any role, also as a relation. It must match as
    // a whole: "Hop" is free although "Hope" is there.
    for (const Case& c : cases) EXPECT_EQ(IsFree(cell, c.code), c.free) << c.code;
    // The memo mark behind Fear must not become part of the code.
    EXPECT_EQ(OwnCodeLines(cell), QStringList({"Hope", "Fear"})) << "relation lines are not offered";
    // Into an empty cell the line goes without a line break before it, which would otherwise read
    // as an empty first line.
    EXPECT_EQ(AppendCode(QString(), kTag, "Joy"), CodeLine(kTag, "Joy"));
    EXPECT_EQ(RemoveReturn("\r\n\r\n"), QStringLiteral("\n")) << "at least one character stays";
    // Each channel takes two lower-case hex digits, so 1 becomes "01", 171 "ab" and 255 "ff".
    EXPECT_EQ(ColorTag(QColor(1, 171, 255)), QStringLiteral("<FONT COLOR=\"#01abff\">"));
}

TEST(CodingTableCells, RebuildRewritesRelationsAsWithinAndMarksMemos) {
    const QString memos = QStringLiteral("Hope\t1\tnew text\r\nFear\t0\t\r\n");
    // The flag beside each code says whether it is the row's own. It carries no kind of relation,
    // so a false one can only come back as "(within". Hope's memo line holds text and brings the
    // mark; Fear's is empty and brings none. The last line has no line break after it.
    const QString cell = RebuildCell({{"Hope", true}, {"Fear", true}, {"Life", false}}, memos, tagOf);
    EXPECT_EQ(cell, CodeLine(kTag, "Hope", true) + "\r\n" + CodeLine(kTag, "Fear") + "\r\n" +
                        RelationLine("(within", kTag, "Life"));
}

TEST(CodingTableMemos, SetAndReadTheMemoOfACode) {
    // A memo line is code, flag and text, parted by tabs. Reading turns the dagger back into a
    // line break.
    QString lines = QStringLiteral("Hope\t0\tline one") + QChar(0x2020) + QStringLiteral("two\r\n");
    EXPECT_EQ(MemoOfCode(lines, "Hope"), QStringLiteral("line one\r\ntwo"));
    // Writing replaces the text, encodes breaks and tabs so that the line stays whole, and sets
    // the flag to 1, by which CountRow later finds the change.
    lines = SetMemo(lines, "Hope", "a\r\nb\tc");
    EXPECT_EQ(lines, QStringLiteral("Hope\t1\ta") + QChar(0x2020) + QStringLiteral("b") + QChar(0x1A) + "c\r\n");
    lines = SetMemo(lines, "Fear", "x");
    EXPECT_EQ(lines.count(u'\n'), 2) << "a code without a line gets one";
    EXPECT_TRUE(AnyComment(lines, "Fear"));
    EXPECT_FALSE(AnyComment(lines, "Joy"));
}

TEST(CodingTableChanges, CountsAndQuestions) {
    const QString economy = QStringLiteral("Economy:45000&Ann%AAAAAAAAAA\r\n");
    const QString hope = QStringLiteral("Hope:45000&Ann%BBBBBBBBBB\r\n");
    struct Case {
        QString codes, exact, memos;
        int added, removed, memoCount;
        const char* why;
    };
    // A row's changes are worked out by comparing its own code lines with the names of its exact
    // codings. A line without a coding is an addition and a coding without a line is a removal, so
    // Econ beside a stored Economy gives one of each. Codes must be equal in full for that; a
    // common beginning is not enough. Memos count by the flag 1 in their line.
    const Case cases[] = {
        {CodeLine(kTag, "Hope"), hope, "", 0, 0, 0, "a listed exact coding counts as nothing"},
        {"", hope, "", 0, 1, 0, "a removed line counts one removal"},
        {CodeLine(kTag, "Econ"), economy, "", 1, 1, 0, "Econ is not Economy"},
        {RelationLine("(within", kTag, "Life"), "", "", 0, 0, 0, "relation lines are never new"},
        {CodeLine(kTag, "Hope"), hope, "Hope\t1\tx\r\n", 0, 0, 1, "a changed memo"},
    };
    for (const Case& c : cases) {
        // Only these three columns are filled, as the counting needs no key and no hit text.
        Row row(kColumnCount);
        row[kCodesCol] = c.codes;
        row[kExactCol] = c.exact;
        row[kMemoCol] = c.memos;
        const Changes got = CountRow(row);
        EXPECT_EQ(got.added, c.added) << c.why;
        EXPECT_EQ(got.removed, c.removed) << c.why;
        EXPECT_EQ(got.memos, c.memoCount) << c.why;
    }
    // The three numbers are added, removed and memos. A part with a zero is left out, and
    // whichever part comes first gets the capital letter.
    EXPECT_EQ(ApplyQuestion({2, 1, 3}), QStringLiteral("Apply 2 new codes; remove 1 codes; modify 3 memos?"));
    EXPECT_EQ(ApplyQuestion({0, 1, 0}), QStringLiteral("Remove 1 codes?"));
    EXPECT_EQ(ApplyQuestion({0, 0, 4}), QStringLiteral("Modify 4 memos?"));
    EXPECT_EQ(ApplyQuestion({0, 2, 4}), QStringLiteral("Remove 2 codes; modify 4 memos?"));
    EXPECT_EQ(LoseQuestion(5), QStringLiteral("Are you sure you want to lose 5 changes?"));
    EXPECT_EQ(TableCaption(12, 3, true), QStringLiteral("Coding Table - 3 out of 12 rows (Filtered)"));
    EXPECT_EQ(TableCaption(12, 12, false), QStringLiteral("Coding Table - 12 rows"));
}

TEST(CodingTableFilterTests, CountAndCodeTests) {
    const QString cell = CodeLine(kTag, "Hope") + "\r\n" + RelationLine("(within", kTag, "Life");
    // The cell has two lines. Test 0 asks for fewer than the number, 1 for just as many and 2 for
    // more: 2 is fewer than 3 but not fewer than 2, equals 2, and is more than 1.
    EXPECT_TRUE(MeetCodingConditions(cell, 0, 3));
    EXPECT_FALSE(MeetCodingConditions(cell, 0, 2));
    EXPECT_TRUE(MeetCodingConditions(cell, 1, 2));
    EXPECT_TRUE(MeetCodingConditions(cell, 2, 1));
    EXPECT_TRUE(MeetCodingConditions(QString(), 1, 0));
    const QString onlyRelation = RelationLine("(within", kTag, "Life");
    EXPECT_TRUE(MeetCodingConditions(onlyRelation, 2, 0)) << "relation lines count as lines";
    EXPECT_FALSE(CodeFound(onlyRelation, {"Life"}, false)) << "but never as a code";
    // One code of the list is enough. The last argument turns the answer round, so with true the
    // cell passes when none of the codes is there.
    EXPECT_TRUE(CodeFound(cell, {"Joy", "Hope"}, false));
    EXPECT_FALSE(CodeFound(cell, {"Hope"}, true));
    EXPECT_TRUE(CodeFound(cell, {"Hop"}, true));
}

TEST(CodingTableFilterTests, MarksAndLookalikesInTheCell) {
    struct Case {
        // cell is the raw text, codes the ones looked for, and lines the number of lines that must
        // be counted.
        QString cell;
        QStringList codes;
        bool found;  // with "is"
        int lines;
    };
    const QString memoLine = kTag + "<B>Hope</B><B> [!]</B></FONT>";
    // A code is found only with a tag directly before and directly after it, which is why Hopes
    // does not stand for Hope. A line that holds nothing but a mark becomes empty once the mark is
    // off, and then it is not counted either.
    const Case cases[] = {
        {memoLine, {"Hope"}, true, 1},  // the mark is taken off before the code is looked for
        {kTag + "<B>Hope [!]</B></FONT>", {"Hope"}, true, 1},
        {kTag + "<B>Hopes</B></FONT>\r\n" + kTag + "<B>Hope</B></FONT>", {"Hope"}, true, 2},
        {kTag + "<B>Hopes</B></FONT>", {"Hope"}, false, 1},
        {"Hope<B>", {"Hope"}, false, 1},  // nothing before it
        {kTag + "<B>Hope", {"Hope"}, false, 1},  // nothing after it
        {"<B></B>", {""}, true, 1},
        {"\r\n\r\n" + memoLine + "\r\n\r\r\n", {"Fear", "Hope"}, true, 1},  // empty lines do not count
        {" [!]\r\n" + memoLine, {"Fear"}, false, 1},  // a line that is only a mark
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CodeFound(c.cell, c.codes, false), c.found) << c.cell.toStdString();
        // Asking the reverse in the same loop makes sure that odd cells do not fail both questions
        // or pass both.
        EXPECT_EQ(CodeFound(c.cell, c.codes, true), !c.found) << c.cell.toStdString();
        EXPECT_TRUE(MeetCodingConditions(c.cell, 1, c.lines)) << c.cell.toStdString();
    }
}

TEST(CodingTableKeys, FieldsAndTheExtraSecondField) {
    // Fields are numbered from 1 and parted by tabs, so field 4 of this key is "5". A field past
    // the end gives an empty text.
    EXPECT_EQ(KeyField("3\tDOC\t2\t5\t9", 4), QStringLiteral("5"));
    EXPECT_EQ(KeyField("3\tDOC", 5), QString());
    // With 2 as the second argument the extra field after the record is cut out; 6 leaves the same
    // key alone. A key of two fields has nothing extra to lose and stays as it is.
    EXPECT_EQ(ShortenKey("3\tX\tDOC\t2", 2), QStringLiteral("3\tDOC\t2"));
    EXPECT_EQ(ShortenKey("3\tX\tDOC\t2", 6), QStringLiteral("3\tX\tDOC\t2"));
    EXPECT_EQ(ShortenKey("3\tDOC", 2), QStringLiteral("3\tDOC"));
}

// In the notation for doctest::build a letter after "<" opens the coding listed here and the same
// letter after ">" closes it. Fear is the one with a memo, and Life belongs to another coder.
const QHash<QChar, QString> kNames = {
    {u'A', QStringLiteral("Hope:45000&Ann%AAAAAAAAAA-000")},
    {u'B', QStringLiteral("Fear:45000&Ann%BBBBBBBBBB-000") + QChar(0x00A6) + QStringLiteral("old")},
    {u'C', QStringLiteral("Life:45000&Bob%CCCCCCCCCC-000")},
};

// A key is record, variable and then a place that depends on the kind: a paragraph number from 1,
// the full name of a coding, or paragraph, offset and length. In the range case "Then" starts at
// offset 13 but the key says 11, so the offset alone would select the wrong words; the hit's text,
// less its tags, finds the right ones.
TEST(CodingTableSelect, HitsOfEachKind) {
    richtext::RichText rt;
    doctest::build(rt, "first line\nx<Ahello world>A\nThe cat sat. Then it slept.", kNames);
    ASSERT_TRUE(SelectSegment(rt, KindParagraph, "1\tDOC\t2", ""));
    EXPECT_EQ(doctest::visible(rt.TextRange(rt.SelStart(), rt.SelLength())), "x<hello world>");

    ASSERT_TRUE(SelectSegment(rt, KindCoding, "1\tDOC\t" + kNames[u'A'], ""));
    EXPECT_EQ(doctest::visible(rt.TextRange(rt.SelStart(), rt.SelLength())), "<hello world>")
        << "widened over the markers";

    // The stored offset is a few characters short; the text puts the selection right.
    ASSERT_TRUE(SelectSegment(rt, KindRange, "1\tDOC\t3\t11\t14", "<B>Then</B> it slept."));
    EXPECT_EQ(rt.SelText(), QStringLiteral("Then it slept."));

    EXPECT_FALSE(SelectSegment(rt, KindParagraph, "1\tDOC\t9", "")) << "no such paragraph";
}

// Stands in for the project. An unknown record throws, and that is how LoadData learns of a record
// it cannot open. Only successful openings are counted in loads.
class FakeDocuments : public HitDocuments {
public:
    QMap<QString, QString> docs;  // "record/variable" -> notation
    int loads = 0;
    QStringList hidden;
    // The throw must come before the count and before the editor is touched.
    void load(quint32 record, const QString& variable, richtext::RichText& editor) override {
        const QString k = QString::number(record) + u'/' + variable;
        if (!docs.contains(k)) throw std::runtime_error("Record not found");
        ++loads;
        doctest::build(editor, docs[k], kNames);
    }
    bool mayView(const QString& name) override { return !hidden.contains(name); }
};

TEST(CodingTableLoad, RowsRepeatsAndOpenedDocuments) {
    FakeDocuments d;
    d.docs["1/DOC"] = "<Ahello world>A\n<Bsecond para>B";
    d.docs["2/DOC"] = "<Chello world>C";
    d.docs["3/DOC"] = "no codings here\nnor here";
    QVector<SourceHit> hits = {
        {"hello world", "1\tDOC\t1"}, {"hello world", "1\tDOC\t1"},  // a repeat
        {"second para", "1\tDOC\t2"}, {"hello world", "2\tDOC\t1"},  {"hello world", "1\tDOC\t1"},
        {"no codings", "3\tDOC\t1"},  {"no codings", "3\tDOC\t1"},  // no codings: no repeat check
    };
    // Seven hits give six rows: the second repeats the first inside one opened document and is
    // dropped. The fifth has the same key again, but record 2 was opened in between, and the
    // memory of ranges starts afresh with each opening. Record 3 has no codings, so both of its
    // equal hits stay.
    const LoadResult r = LoadData(hits, KindParagraph, 0, d, tagOf);
    EXPECT_TRUE(r.error.isEmpty()) << r.error.toStdString();
    EXPECT_TRUE(r.repeats);
    ASSERT_EQ(r.rows.size(), 6);
    // The cell for display has no line break after its last line, while the exact names and the
    // memo lines keep theirs.
    EXPECT_EQ(r.rows[0][kCodesCol], kTag + "<B>Hope</B></FONT>");
    EXPECT_EQ(r.rows[1][kCodesCol], kTag + "<B>Fear</B><B> [!]</B></FONT>");
    EXPECT_EQ(r.rows[1][kMemoCol], QStringLiteral("Fear\t0\told\r\n"));
    EXPECT_EQ(r.rows[2][kExactCol], kNames[u'C'] + "\r\n");
    EXPECT_EQ(r.rows[3][kKeyCol], QStringLiteral("1\tDOC\t1")) << "the same range after another document is kept";
    EXPECT_TRUE(r.rows[4][kCodesCol].isEmpty());
    EXPECT_EQ(r.rows[5][kKeyCol], QStringLiteral("3\tDOC\t1"));
    // The openings are 1, 2, 1 and 3. Keeping the last document open is what spares the others.
    EXPECT_EQ(d.loads, 4) << "a document is opened only when the key's case or variable changes";
}

TEST(CodingTableLoad, HiddenCodingsKeyLayoutAndAFailingRecord) {
    FakeDocuments d;
    d.docs["1/DOC"] = "<Ahello world>A";
    d.hidden = {kNames[u'A']};
    // The second hit names a record that does not exist. The third would load without trouble, and
    // so it shows that nothing after a failure is tried.
    QVector<SourceHit> hits = {{"hello world", "1\tX\tDOC\t1"}, {"gone", "7\tX\tDOC\t1"}, {"late", "1\tX\tDOC\t1"}};
    const LoadResult r = LoadData(hits, KindParagraph, 2, d, tagOf);
    EXPECT_EQ(r.error, QStringLiteral("Record not found"));
    ASSERT_EQ(r.rows.size(), 1) << "the load stops at the failing key";
    EXPECT_TRUE(r.rows[0][kCodesCol].isEmpty()) << "a coding the coder may not see is not listed";
    // LoadData works on the caller's own list, so the shortened keys are what later calls see.
    EXPECT_EQ(hits[0].key, QStringLiteral("1\tDOC\t1")) << "the source's key is shortened too";
}

// A document with many codings nested in, crossing and touching each other, some spanning
// paragraphs, some sharing a start; every paragraph and every coding is a hit. The load must give
// each hit the lines that classifying it against every visible coding gives.
TEST(CodingTableLoad, ManyCodingsGiveTheLinesOfEveryCodingAroundTheHit) {
    QString text;
    for (int p = 0; p < 40; ++p) text += QStringLiteral("Paragraph %1 tells of storms and of quiet days.\n").arg(p);
    richtext::RichText source;
    source.LoadFromBytes(text.toUtf8(), richtext::LoadFormat::Utf8);
    quint32 seed = 11;
    // A small generator of its own gives the same document on every platform. The lowest eight
    // bits are dropped because in such a generator they repeat after short cycles.
    auto next = [&seed](int n) {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 8) % quint32(n));
    };
    QStringList names;
    for (int i = 0; i < 150; ++i) {
        const int chars = source.CharCount() - 1;
        // Every tenth coding starts at the start marker of an earlier one, to get codings with a
        // common start. The test for i > 0 also keeps next from dividing by zero.
        const int start = i % 10 == 0 && i > 0 ? source.Bookmarks().value(next(i)).startMarker : next(chars - 2);
        // Paragraphs are 46 or 47 characters long, so lengths up to 160 run over several of them
        // and lengths up to 30 often stay in one.
        const int length = i % 3 == 0 ? 1 + next(160) : 1 + next(30);
        source.SetSelection(start, std::min(length, chars - start - 1));
        const QString coder = i % 4 == 0 ? QStringLiteral("Bob") : QStringLiteral("Ann");
        // The index is padded to nine digits behind "K", giving ten-character keys that differ,
        // although just nine codes are in use and come up again and again.
        const QString name = QStringLiteral("Code%1:45000&%2%K%3").arg(i % 9).arg(coder).arg(i, 9, 10, QChar(u'0')) +
                             (i % 5 == 0 ? QChar(0x00A6) + QStringLiteral("memo %1").arg(i) : QString());
        // An insertion may be refused, and a name that is not in the document must not become a
        // hit.
        if (MainUnit::AddBookmark(source, name)) names.append(name);
    }
    const QByteArray bytes = source.SaveToRtf();

    class Documents : public HitDocuments {
    public:
        QByteArray bytes;
        void load(quint32, const QString&, richtext::RichText& editor) override { editor.LoadFromBytes(bytes); }
        // The codings of one coder are hidden. They may still be hits themselves, but must not
        // show up in a row's lines.
        bool mayView(const QString& name) override { return !name.contains(QLatin1String("&Bob%")); }
    } documents;
    documents.bytes = bytes;

    QVector<SourceHit> hits;
    for (int p = 1; p <= 40; ++p) hits.append({QStringLiteral("paragraph"), QStringLiteral("1\tDOC\t%1").arg(p)});
    QVector<SourceHit> codingHits;
    for (const QString& n : names) codingHits.append({QStringLiteral("coding"), "1\tDOC\t" + n});

    richtext::RichText editor;
    // The slow way that serves as the measure: a second editor with the same bytes, in which each
    // hit is classified against all visible codings with no short cut.
    editor.LoadFromBytes(bytes);
    QStringList visible = editor.BookmarkList();
    visible.erase(std::remove_if(visible.begin(), visible.end(), [&](const QString& n) { return !documents.mayView(n); }),
                  visible.end());
    // Guards the test itself: with few visible codings left, both ways would agree on almost empty
    // rows.
    ASSERT_GT(visible.size(), 80);
    QVector<KMisc::PosSet> locations;
    KMisc::LocateBookmarks(editor, visible, locations);
    WidenLocations(editor, locations);

    QString allLines;
    for (int kind : {int(KindParagraph), int(KindCoding)}) {
        QVector<SourceHit>& list = kind == KindParagraph ? hits : codingHits;
        const LoadResult r = LoadData(list, kind, 0, documents, tagOf);
        ASSERT_TRUE(r.error.isEmpty()) << r.error.toStdString();
        QSet<QString> ranges;
        int row = 0;
        for (const SourceHit& hit : list) {
            ASSERT_TRUE(SelectSegment(editor, kind, hit.key, hit.text));
            // The end is the last character of the selection, not the one after it, hence the
            // minus one.
            const int hitStart = editor.SelStart(), hitEnd = editor.SelStart() + editor.SelLength() - 1;
            // Hits of one range after the first are dropped as repeats.
            const QString range = QStringLiteral("%1-%2").arg(hitStart).arg(hitEnd);
            // All hits lie in one document that stays open, so one set of ranges serves the whole
            // list. The row number moves on only for a hit that was kept, which keeps rows and
            // hits in step.
            if (ranges.contains(range)) continue;
            ranges.insert(range);
            HitCodes want;
            ClassifyHit(locations, hitStart, hitEnd, tagOf, want);
            allLines += want.codes;
            ASSERT_LT(row, r.rows.size());
            const Row& got = r.rows[row++];
            EXPECT_EQ(got[kKeyCol], hit.key);
            // The row's cell has lost its last line break, so it is put back before comparing; an
            // empty cell never had one.
            EXPECT_EQ(got[kCodesCol] + (want.codes.isEmpty() ? "" : "\r\n"), want.codes) << hit.key.toStdString();
            EXPECT_EQ(got[kExactCol], want.exact) << hit.key.toStdString();
            EXPECT_EQ(got[kMemoCol], want.memos) << hit.key.toStdString();
        }
        // Rows left over here would mean that the load kept a repeat.
        EXPECT_EQ(row, r.rows.size());
    }
    // The document is random, so this makes sure that each relation and a memo mark really came
    // up.
    for (const char* word : {"(within", "(includes", "(overlaps", "[!]"})
        EXPECT_TRUE(allLines.contains(QLatin1String(word))) << "the document has no case of " << word;
}

// The same documents handed out as stored bytes, which loading reads without building them where
// it can, or loaded into the editor by the project: the rows must not tell the two apart.
class StoredDocuments : public HitDocuments {
public:
    QMap<quint32, QByteArray> docs;
    // Chooses the way in: true hands out the bytes, false makes LoadData use load.
    bool asStored = true;
    QVector<quint32> asked;  // the records handed out or loaded, in order
    void load(quint32 record, const QString&, richtext::RichText& editor) override {
        // The record is noted before bytesOf can throw, so a failing record is in the list as
        // well.
        asked.append(record);
        const QByteArray& bytes = bytesOf(record);
        // Empty or unreadable bytes leave an empty document and not the text of the one before.
        if (bytes.isEmpty() || !editor.LoadFromBytes(bytes)) editor.Clear();
    }
    bool stored(quint32 record, const QString&, QByteArray& bytes) override {
        // Returning before the record is noted keeps one opening from being listed twice, since
        // load will note it.
        if (!asStored) return false;
        asked.append(record);
        bytes = bytesOf(record);
        return true;
    }

private:
    // Both ways look records up here, so a missing one fails with the same message in each. The
    // reference points into docs and holds as long as docs is not changed.
    const QByteArray& bytesOf(quint32 record) const {
        const auto it = docs.constFind(record);
        if (it == docs.cend()) throw std::runtime_error("Record not found");
        return *it;
    }
};

TEST(CodingTableLoad, StoredBytesGiveTheRowsOfTheLoadedDocument) {
    const QString a = QStringLiteral("Hope:45000&Ann%K1"), b = QStringLiteral("Fear:45000&Ann%K2") + QChar(0x00A6) +
                                                             QStringLiteral("memo"),
                  c = QStringLiteral("Life:45000&Ann%K3");
    auto mark = [](bool start, const QString& name) {
        return QByteArray(start ? "{\\*\\bkmkstart " : "{\\*\\bkmkend ") + name.toUtf8().replace("\xc2\xa6", "\\u166?") +
               "}";
    };
    // RTF writes characters as signed 16-bit numbers, which is why the smile in the first document
    // has negative ones: -10179 plus 65536 is 0xD83D and -8704 plus 65536 is 0xDE00, the two
    // halves of one character.
    StoredDocuments d;
    // Escapes, skipped stand-ins, a surrogate pair, code pages, line breaks: read without the editor.
    d.docs[1] = "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0\\fcharset0 A;}{\\f1\\fcharset204 B;}}\\uc1 Caf\\'e9 na\\u239?ve " +
                mark(true, a) + "\\uc2 \\u8220\\'93\\'94quoted\\u8221??\\uc1  and " + mark(true, b) +
                "\\u-10179?\\u-8704? smile" + mark(false, a) + "\\par \\f1 \\'c0\\'c1\\f0  next\\line line" +
                mark(false, b) + " tail\\tab x\\~y " + mark(true, c) + "end" + mark(false, c) + "\\par last}";
    // What only the editor can place: a table, hidden text, a picture, a link.
    d.docs[2] = "{\\rtf1\\ansi start " + mark(true, a) + "{\\v hidden words }shown\\par\\trowd\\cellx1000\\cellx2000\\intbl one " +
                mark(true, b) + "cell\\cell two\\cell\\row\\pard after{\\pict\\pngblip\\picw2\\pich2 89504e47}" +
                mark(false, a) + " {\\field{\\*\\fldinst HYPERLINK \"http://x\"}{\\fldrslt link}} more" + mark(false, b) +
                "\\par " + mark(true, c) + "closing" + mark(false, c) + "}";
    // A frame character, which the document model turns into a paragraph end.
    d.docs[3] = "{\\rtf1\\ansi before\\u64976?after " + mark(true, a) + "coded text" + mark(false, a) + " rest\\par " +
                mark(true, c) + "second" + mark(false, c) + "}";
    // As the program writes codings, in text outside the code page.
    {
        richtext::RichText rt;
        rt.LoadFromBytes(QString::fromUtf8("Erste Zeile \u00e9t\u00e9 \u4e2d\u6587\nzweite Zeile\tmit Tab\n\ndritte").toUtf8(),
                         richtext::LoadFormat::Utf8);
        rt.SetSelection(6, 14);
        ASSERT_TRUE(MainUnit::AddBookmark(rt, a));
        rt.SetSelection(2, 30);
        ASSERT_TRUE(MainUnit::AddBookmark(rt, b));
        // The place is asked for only now because the markers of the first two codings have moved
        // the text behind them.
        rt.SetSelection(rt.PositionOfParagraph(3), 3);
        ASSERT_TRUE(MainUnit::AddBookmark(rt, c));
        d.docs[4] = rt.SaveToRtf();
    }
    // Two stored values that are no RTF: plain text, and nothing at all. Both ways must make the
    // same of them.
    d.docs[5] = "plain text, no rich text at all\r\nsecond line";
    d.docs[6] = QByteArray();

    // Hits of every kind from the loaded documents: paragraphs, codings (and one the document
    // does not have), and character ranges whose stored offset is a little short.
    QVector<SourceHit> paragraphs, codings, ranges;
    for (auto it = d.docs.cbegin(); it != d.docs.cend(); ++it) {
        richtext::RichText rt;
        // Follows load above, so that the hits are taken from the same text that LoadData will
        // see.
        if (it->isEmpty() || !rt.LoadFromBytes(*it)) rt.Clear();
        const QString rec = QString::number(it.key()) + QStringLiteral("\tDOC\t");
        for (int p = 1; p <= rt.ParagraphCount(); ++p) paragraphs.append({QStringLiteral("para"), rec + QString::number(p)});
        const QVector<int> starts = rt.PositionOfAllParagraphs();
        for (const richtext::BookmarkSpan& s : rt.Bookmarks()) {
            codings.append({QStringLiteral("coding"), rec + s.name});
            rt.BookmarkSelect(s.name, true);
            const int par = rt.ParagraphOf(s.textStart());
            // The offset is counted from the start of the paragraph and made two too small, but
            // not negative: 6 becomes 4 and 1 becomes 0. SelectSegment has to make up for it with
            // the hit's text.
            const int offset = std::max(0, s.textStart() - starts[par] - 2);
            ranges.append({"<B>" + rt.SelText() + "</B>",
                           rec + QStringLiteral("%1\t%2\t%3").arg(par + 1).arg(offset).arg(rt.SelLength())});
        }
        // A coding that is in none of the documents; a hit that cannot be found must be handled
        // alike both ways.
        codings.append({QStringLiteral("coding"), rec + QStringLiteral("Gone:1&x%y")});
    }
    ASSERT_EQ(d.docs[1].count("bkmkstart"), 3);
    richtext::DocLayout layout;
    // Without these two checks the lean reader could turn every document down, and the test would
    // then compare the full reader with itself.
    ASSERT_TRUE(richtext::FastDocumentLayout(d.docs[1], layout)) << "the escapes document takes the lean path";
    ASSERT_TRUE(richtext::FastDocumentLayout(d.docs[4], layout)) << "so do the program's own documents";

    for (int kind : {int(KindParagraph), int(KindCoding), int(KindRange)}) {
        const QVector<SourceHit>& list = kind == KindParagraph ? paragraphs : kind == KindCoding ? codings : ranges;
        // Each run gets a copy of its own because LoadData may change the keys in the list it is
        // given.
        QVector<SourceHit> fastHits = list, fullHits = list;
        // The missing record comes last, so all the real hits have their rows before the load
        // stops, and the error text is compared as well.
        fastHits.append({QStringLiteral("gone"), QStringLiteral("99\tDOC\t1")});
        fullHits.append(fastHits.back());
        d.asStored = true;
        const LoadResult fast = LoadData(fastHits, kind, 0, d, tagOf);
        d.asStored = false;
        const LoadResult full = LoadData(fullHits, kind, 0, d, tagOf);
        EXPECT_EQ(full.error, QStringLiteral("Record not found"));
        EXPECT_EQ(fast.error, full.error);
        EXPECT_EQ(fast.repeats, full.repeats) << kind;
        ASSERT_EQ(fast.rows.size(), full.rows.size()) << kind;
        int coded = 0;
        for (qsizetype r = 0; r < full.rows.size(); ++r) {
            EXPECT_EQ(fast.rows[r], full.rows[r]) << "kind " << kind << ", key " << full.rows[r][kKeyCol].toStdString();
            coded += !full.rows[r][kCodesCol].isEmpty();
        }
        // Rows without codes would be equal too easily, so a minimum must have some.
        EXPECT_GE(coded, 7) << "kind " << kind << ": the hits must meet codings";
    }
}

// Many documents, the lean and the full path mixed, a document opened again after another, and
// a record that does not exist: each document is asked for once per opening and in the order of
// the hits, none past the failing record, and the rows are those the full reader gives.
TEST(CodingTableLoad, DocumentsKeepTheirOrderAndStopAtAFailingRecord) {
    StoredDocuments d;
    for (quint32 r = 1; r <= 90; ++r) {
        // Record 70 is the one that does not exist; hits for it are added all the same.
        if (r == 70) continue;
        const QByteArray name = "Code" + QByteArray::number(r % 5) + ":45000&Ann%K" + QByteArray::number(r);
        QByteArray rtf = "{\\rtf1\\ansi First {\\*\\bkmkstart " + name + "}paragraph of " + QByteArray::number(r) +
                         "{\\*\\bkmkend " + name + "} and more words\\par second paragraph";
        // Every seventh document gets a table, which mixes the two readers within one load.
        if (r % 7 == 0) rtf += "\\par\\trowd\\cellx1000\\intbl cell\\cell\\row\\pard after";  // read by the editor
        d.docs[r] = rtf + "}";
    }
    QVector<SourceHit> hits;
    QVector<quint32> opened;
    // Notes the expected order of opening together with the hits. Two hits in a row on one record
    // must lead to one opening.
    auto add = [&](quint32 r) {
        opened.append(r);
        for (int p = 1; p <= 2; ++p) hits.append({QStringLiteral("text"), QStringLiteral("%1\tDOC\t%2").arg(r).arg(p)});
    };
    for (quint32 r = 1; r <= 90; ++r) {
        add(r);
        // By then record 3 is no longer the open document, so it has to be asked for a second
        // time.
        if (r == 40) add(3);  // opened again after others
    }
    QVector<SourceHit> fullHits = hits;
    d.asStored = false;
    const LoadResult full = LoadData(fullHits, KindParagraph, 0, d, tagOf);
    const QVector<quint32> fullAsked = d.asked;
    d.asked.clear();
    d.asStored = true;
    const LoadResult fast = LoadData(hits, KindParagraph, 0, d, tagOf);

    // Records 1 to 40, then 3 again, then 41 to 70: 71 openings, the last of which fails.
    const QVector<quint32> upToTheFailure = opened.mid(0, opened.indexOf(70) + 1);
    EXPECT_EQ(fullAsked, upToTheFailure);
    EXPECT_EQ(d.asked, upToTheFailure);
    EXPECT_EQ(fast.error, QStringLiteral("Record not found"));
    // The 70 good openings with two paragraphs each give 140 rows.
    ASSERT_EQ(full.rows.size(), (upToTheFailure.size() - 1) * 2) << "every hit before the failing record";
    EXPECT_EQ(fast.rows, full.rows);
    EXPECT_EQ(full.rows[0][kCodesCol], "(includes" + kTag + "<B> Code1</B></FONT>)") << "the hit is the whole paragraph";
}

// A document with a host around it that has a fixed day and counted keys, so new names can be
// foretold. The host points to rt and its functions hold this object's address, so a fixture must
// not be copied or moved.
struct ApplyFixture {
    richtext::RichText rt;
    int keys = 0;
    ApplyHost host;
    ApplyFixture() {
        host.target.editor = &rt;
        host.coder = QStringLiteral("Zoe");
        host.day = [] { return QStringLiteral("46000"); };
        // Keys run KEY00001, KEY00002 and so on, in the order in which codings are made.
        host.randomKey = [this] { return QStringLiteral("KEY%1").arg(++keys, 5, 10, QChar(u'0')); };
        // With select false the host just answers that the place exists; with true the row's
        // paragraph becomes the selection that a new coding will cover.
        host.locate = [this](const Row& row, bool select) {
            return !select || SelectSegment(rt, KindParagraph, row[kKeyCol], row[kTextCol]);
        };
    }
};

TEST(CodingTableApply, NewRemovedAndMemoChangedCodings) {
    ApplyFixture f;
    // The same text is built twice: rows are loaded from the fake project, while the changes go
    // into the fixture's editor. The keys fit both only as long as the two notations are equal.
    doctest::build(f.rt, "<Ahello world>A\n<Bsecond para>B", kNames);
    FakeDocuments d;
    d.docs["1/DOC"] = "<Ahello world>A\n<Bsecond para>B";
    QVector<SourceHit> hits = {{"hello world", "1\tDOC\t1"}, {"second para", "1\tDOC\t2"}};
    LoadResult r = LoadData(hits, KindParagraph, 0, d, tagOf);
    ASSERT_EQ(r.rows.size(), 2);
    // Row 1: Hope goes, Joy comes with a memo written before Apply.
    r.rows[0][kCodesCol] = CodeLine(kTag, "Joy");
    r.rows[0][kMemoCol] = SetMemo(r.rows[0][kMemoCol], "Joy", "joy memo");
    // Row 2: Fear stays with a new multi-line memo.
    r.rows[1][kMemoCol] = SetMemo(r.rows[1][kMemoCol], "Fear", "new\r\nmemo");
    // Joy's memo counts as a change of its own besides the new code, hence two memos.
    const Changes before = CountChanges(r.rows);
    EXPECT_EQ(before.added, 1);
    EXPECT_EQ(before.removed, 1);
    EXPECT_EQ(before.memos, 2);

    // ApplyRow also writes the outcome back into the row, the new exact names and cleared flags.
    // That is why counting again gives zero, and why applying twice would not add Joy twice.
    for (Row& row : r.rows) ApplyRow(row, f.host);
    const Changes after = CountChanges(r.rows);
    EXPECT_EQ(after.total(), 0) << "after Apply every row is clean";

    // A new coding takes the host's day, coder and key, and has no digits. Fear keeps its old
    // date, coder, key and digits; only the text behind the memo mark changes.
    const QString joy = QStringLiteral("Joy:46000&Zoe%KEY00001") + QChar(0x00A6) + QStringLiteral("joy memo");
    const QString fear = QStringLiteral("Fear:45000&Ann%BBBBBBBBBB-000") + QChar(0x00A6) + QStringLiteral("new") +
                         QChar(0x2020) + QStringLiteral("memo");
    QStringList names = f.rt.BookmarkList();
    names.sort();
    EXPECT_EQ(names, QStringList({fear, joy}));
    EXPECT_EQ(r.rows[0][kExactCol], joy + "\r\n");
    EXPECT_EQ(r.rows[1][kExactCol], fear + "\r\n");
    EXPECT_EQ(r.rows[1][kMemoCol], QStringLiteral("Fear\t0\tnew") + QChar(0x2020) + "memo\r\n");
    // Hope's coding is gone, but its text must still be there, now covered by Joy.
    f.rt.BookmarkSelect(joy, true);
    EXPECT_EQ(f.rt.SelText(), QStringLiteral("hello world"));
}

}  // namespace

}  // namespace coding_table_test
