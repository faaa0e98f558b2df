// Loading and editing the shown document: variable kinds, the read-only rule, stored values in
// and out of an editor, deleting a selection with the codings it cuts, and the paragraph repair
// over all cases.

#include <vector>

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include "core/VariableFixture.h"
#include "document/DocumentEditing.h"
#include "platform/richtext/RichText.h"

namespace document_editing_test {

using namespace MainUnit;

namespace {

// "ab<Acd>Aef<Bgh>Bij": positions a0 b1 <A2 c3 d4 >A5 e6 f7 <B8 g9 h10 >B11 i12 j13.
void build(richtext::RichText& rt) {
    // Clearing first lets build run on a used document as well. The letters go in plain and the
    // codings afterwards, front to back, so the positions for B must already count the two markers
    // of A: g stands at 6 in the plain text and at 8 once A is in.
    rt.Clear();
    rt.InsertText(QStringLiteral("abcdefghij"));
    rt.SetSelection(2, 2);
    // ASSERT_TRUE returns from the function it stands in and so needs a void one, which is why
    // build fills its argument instead of returning a document.
    ASSERT_TRUE(rt.BookmarkInput(QStringLiteral("A")));
    rt.SetSelection(8, 2);
    ASSERT_TRUE(rt.BookmarkInput(QStringLiteral("B")));
    // TextRange reads a start marker as character 2 and an end marker as character 3, one position
    // each, so ten letters and four markers make the 14 positions compared.
    const QChar start(2), end(3);
    ASSERT_EQ(rt.TextRange(0, 14), QStringLiteral("ab") + start + "cd" + end + "ef" + start + "gh" + end + "ij");
}

// A coding with only one of its markers in the selection must lose the other one too, or half a
// coding would be left in the document. Each row therefore checks the remaining letters and the
// remaining names.
TEST(DeleteAnyBookmarksTest, DeletesTheSelectionWithEveryCodingItCuts) {
    struct Case {
        const char* name;
        // Both count positions with the markers included, as in the map above build.
        int start, length;
        QString text;
        QStringList bookmarks;
    };
    // In CutsTheEndOfOne, start 4 and length 3 take d, the end marker of A and e. The letters left
    // are abcfghij, and A goes altogether although its start marker at 2 lies outside. CutsBoth
    // takes 3 to 9, from c to g, so neither name is left.
    const std::vector<Case> cases = {
        {"NoCodingInside", 0, 2, "cdefghij", {"A", "B"}},
        {"CutsTheEndOfOne", 4, 3, "abcfghij", {"B"}},
        {"CutsTheStartOfOne", 7, 3, "abcdehij", {"A"}},
        {"CutsBoth", 3, 7, "abhij", {}},
        {"HoldsAWholeCoding", 2, 4, "abefghij", {"B"}},
    };
    // Deleting changes the document, so each row builds its own.
    for (const Case& c : cases) {
        richtext::RichText rt;
        build(rt);
        rt.SetSelection(c.start, c.length);
        EXPECT_TRUE(DeleteAnyBookmarks(rt)) << c.name;
        EXPECT_EQ(rt.Text(), c.text) << c.name;
        EXPECT_EQ(rt.BookmarkList(), c.bookmarks) << c.name;
    }
    richtext::RichText rt;
    build(rt);
    // With nothing selected the answer is false and both codings stay, even though position 3 lies
    // inside A.
    rt.SetSelection(3, 0);
    EXPECT_FALSE(DeleteAnyBookmarks(rt));
    EXPECT_EQ(rt.BookmarkList(), (QStringList{"A", "B"}));
}

// Unlike the markers of a coding, those of a link survive the deletion of everything around and
// between them.
TEST(DeleteAnyBookmarksTest, LinksInsideKeepTheirMarkers) {
    richtext::RichText rt;
    rt.InsertText(QStringLiteral("xyzw"));
    rt.SetSelection(1, 2);
    ASSERT_TRUE(rt.InputHyperlink(QStringLiteral("T")));
    // Four letters and two link markers make six positions, so this selects the whole content.
    rt.SetSelection(0, 6);
    EXPECT_TRUE(DeleteAnyBookmarks(rt));
    EXPECT_EQ(rt.Text(), QString());
    // CharCount is one more than the positions of the content, hence the subtraction. Text leaves
    // markers out, so it is empty while two positions remain.
    EXPECT_EQ(rt.CharCount() - 1, 2);  // the link's two markers stay
}

// The fourth character of the rights string must be 1 and the flag must be false. A string of
// three characters has no fourth one and counts as a refusal.
TEST(DocumentEditableTest, RightFourAndTheVariablesFlag) {
    EXPECT_TRUE(DocumentEditable("11111111111111111111", false));
    EXPECT_FALSE(DocumentEditable("11111111111111111111", true));
    EXPECT_FALSE(DocumentEditable("11101111111111111111", false));
    EXPECT_FALSE(DocumentEditable("111", false));
}

// Three cases with AGE 1 to 3 for filters to pick from. Each has a document in TEXT, only the
// first has a memo in NOTE, and PIC is null throughout.
class DocumentTableTest : public kvtest::VariableTest {
protected:
    void SetUp() override {
        VariableTest::SetUp();
        makeTable("R3C_N0,C,10;NAME,NVARCHAR,20;TEXT,BINARY,10,NULL;PIC,BINARY,10,NULL;NOTE,MEMO,10,NULL;AGE,INTEGER,4",
                  {{"K1", "one", QByteArray("{\\rtf1\\ansi first line\\par broken\\par end.}"), QVariant(), "plain memo", 1},
                   {"K2", "two", QByteArray("{\\rtf1\\ansi keep\\par this\\par}"), QVariant(), QVariant(), 2},
                   {"K3", "three", QByteArray("{\\rtf1\\ansi a line\\par cut here.}"), QVariant(), QVariant(), 3}});
        // TEXT and PIC are both BINARY fields, so the table alone can't tell a document from an
        // image; these settings do.
        KMisc::SetAsDocument("TEXT", QString());
        KMisc::SetAsImage("PIC", QString());
    }
};

// The names come in the order of the table's fields, with NAME and AGE left out. An unknown
// variable counts as not read-only.
TEST_F(DocumentTableTest, KindsOfDocumentVariables) {
    EXPECT_EQ(DocumentVariables(host.table), (QStringList{"TEXT", "PIC", "NOTE"}));
    EXPECT_EQ(KindOfDocVar(host.table, "TEXT"), DocVarKind::Document);
    EXPECT_EQ(KindOfDocVar(host.table, "PIC"), DocVarKind::Image);
    EXPECT_EQ(KindOfDocVar(host.table, "NOTE"), DocVarKind::Memo);
    EXPECT_EQ(KindOfDocVar(host.table, "AGE"), DocVarKind::None);
    KMisc::GetVar("TEXT")->ReadOnly = true;
    EXPECT_TRUE(DocumentReadonly("TEXT"));
    EXPECT_FALSE(DocumentReadonly("NOTE"));
    EXPECT_FALSE(DocumentReadonly("NOSUCH"));
}

// Goes round by loading, editing, storing and loading into a second editor, so the last text comes
// from the table and not from the first editor. Loading and storing both leave Modified false.
TEST_F(DocumentTableTest, DocumentsAndMemosGoInAndOut) {
    richtext::RichText rt;
    LoadDocument(host.table, "TEXT", rt);
    EXPECT_EQ(rt.Text(), QStringLiteral("first line\r\nbroken\r\nend."));
    EXPECT_FALSE(rt.Modified());
    rt.SetSelStart(0);
    rt.InsertText(QStringLiteral("New "));
    StoreDocument(host.table, "TEXT", rt);
    EXPECT_FALSE(rt.Modified());
    richtext::RichText back;
    LoadDocument(host.table, "TEXT", back);
    EXPECT_EQ(back.Text(), QStringLiteral("New first line\r\nbroken\r\nend."));

    // The same editor is used again: loading the memo replaces the document it held.
    LoadDocument(host.table, "NOTE", rt);
    EXPECT_EQ(rt.Text(), QStringLiteral("plain memo"));
    rt.SetSelStart(0);
    rt.InsertText(QStringLiteral("A "));
    StoreDocument(host.table, "NOTE", rt);
    EXPECT_EQ(host.table.FieldByName("NOTE")->AsString(), QStringLiteral("A plain memo"));
}

TEST_F(DocumentTableTest, FixParagraphsVisitsTheFilteredCasesOnly) {
    host.table.SetFilter("AGE<>2");
    host.table.SetFiltered(true);
    // The first case has two line breaks to join and the third has one, which makes 3.
    const int fixes = FixParagraphsAllCases(host.table, "TEXT");
    EXPECT_EQ(fixes, 3);
    // The filter must go before the reading loop, or the second case would be missed and the index
    // would no longer match the expected list.
    host.table.SetFiltered(false);
    richtext::RichText rt;
    // Case 2 is filtered out: its broken line stays.
    const QStringList expected{"first line broken end.", "keep\r\nthis", "a line cut here."};
    int i = 0;
    for (host.table.First(); !host.table.Eof(); host.table.Next(), ++i) {
        LoadDocument(host.table, "TEXT", rt);
        EXPECT_EQ(rt.Text(), expected.value(i)) << i;
    }
}

// The walk takes the variables in the given order within each case and passes over NOSUCH. The
// last argument sees the stored value before loading and can rule it out, as it does for the
// document with "keep".
TEST_F(DocumentTableTest, ChangesOverAllCasesSkipWriteOnlyWhatChangedAndKeepTheCase) {
    host.table.First();
    host.table.Next();
    // The walk moves through the table, so the current record is noted here to check that it is
    // current again afterwards.
    const quint32 second = host.table.AdsGetRecordNum();
    QStringList seen;
    const int changes = ChangeDocumentsAllCases(
        host.table, {"TEXT", "NOTE", "NOSUCH"},
        [&](richtext::RichText& rt) {
            seen << rt.Text().left(4);
            if (!rt.Text().startsWith(QLatin1String("a line"))) return 0;
            rt.SetSelStart(0);
            rt.InsertText(QStringLiteral("X"));
            // The result is the sum of these return values: one insertion that returns 2 is
            // reported as 2 changes.
            return 2;
        },
        {}, [](const QString& stored) { return !stored.contains(QLatin1String("keep")); });
    EXPECT_EQ(changes, 2);
    // Case 2's document is not worth loading; cases 2 and 3 have empty memos.
    EXPECT_EQ(seen, (QStringList{"firs", "plai", "", "a li", ""}));
    EXPECT_EQ(host.table.AdsGetRecordNum(), second);
    host.table.Last();
    richtext::RichText written;
    LoadDocument(host.table, "TEXT", written);
    EXPECT_EQ(written.Text(), QStringLiteral("Xa line\r\ncut here."));
}

TEST_F(DocumentTableTest, ChangesOverAllCasesStopWhenProgressSaysSo) {
    int visited = 0;
    const auto stopAtOnce = [](double) { return false; };
    // A slow first case makes the walk report before the second.
    const int changes = ChangeDocumentsAllCases(
        host.table, {"TEXT"},
        [&](richtext::RichText&) {
            ++visited;
            QElapsedTimer wait;
            wait.start();
            // Spins until more than 550 ms have passed within the first case; after a quick one
            // the walk might go on without asking for progress.
            while (wait.elapsed() <= 550) {
            }
            return 1;
        },
        stopAtOnce);
    EXPECT_EQ(visited, 1);
    // The case finished before the stop still counts.
    EXPECT_EQ(changes, 1);
}

}  // namespace

// Tabs part the fields and the flags read True or False. An empty previous variable keeps its
// label, so the number of fields stays the same.
TEST(LoadMemoTraceTest, NamesTheRecordTheVariablesAndTheFlags) {
    EXPECT_EQ(MainUnit::LoadMemoTraceLine(12, "TEXT", "NOTES", true, false),
              QStringLiteral("Load Memo\tRecordNum: 12\tPrevious DOC: TEXT\tNew DOC: NOTES\tMemoModified: True\tEditMode: False"));
    EXPECT_EQ(MainUnit::LoadMemoTraceLine(1, "", "TEXT", false, true),
              QStringLiteral("Load Memo\tRecordNum: 1\tPrevious DOC: \tNew DOC: TEXT\tMemoModified: False\tEditMode: True"));
}

}  // namespace document_editing_test
