// Redaction: blocks in "Courier New" in place of the text, shortened to about the width the text
// took; per line, codings kept or removed, and across the cases only the chosen code's codings
// that the user may see.

#include <vector>

#include <QDir>
#include <QFile>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

#include "core/VariableFixture.h"
#include "document/DocNotation.h"
#include "document/DocumentEditing.h"
#include "document/Redaction.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/richtext/RichText.h"

namespace redaction_test {

using namespace RedactFrm;

namespace {

int blocks(const QString& s) {
    return int(s.count(kBlock));
}

// A Qt cursor reports the format of the character before it, so the cursor is set one past the
// character asked about.
QString fontAt(richtext::RichText& rt, int pos) {
    QTextCursor c(rt.document());
    c.setPosition(pos + 1);
    const QStringList f = c.charFormat().fontFamilies().toStringList();
    return f.isEmpty() ? QString() : f.first();
}

// The number dropped is n - n * w1 / w2, where w1 is the width of the text and w2 that of the same
// text in the block font. For n = 10 and w1 = 45 of 100 that is 5.5, rounded to 6; w1 = 35 gives
// 6.5, also rounded to 6. A zero w2 gives 0, so there is no division by it.
TEST(CharactersToDropTest, ShorterOnlyFromFourCharactersHalvesToEven) {
    struct Case {
        int n;
        double w1, w2;
        int drop;
    } cases[] = {
        {3, 10, 100, 0},    // three characters stay three blocks
        {4, 70, 100, 1},    // 4 - 2.8 = 1.2
        {10, 60, 100, 4},   // 10 - 6
        {10, 45, 100, 6},   // 5.5 goes to the even 6
        {10, 35, 100, 6},   // 6.5 goes to the even 6
        {10, 100, 100, 0},  // as wide as the blocks
        {10, 120, 100, -2}, // wider than the blocks: nothing is dropped (the caller tests > 0)
        {10, 50, 0, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(CharactersToDrop(c.n, c.w1, c.w2), c.drop) << c.n << ' ' << c.w1;
}

// The selection takes ten of the eleven letters on purpose: the final "a" stays behind, so the
// test can see that the text right after the blocks keeps both its place and its font.
TEST(RedactSelectionTest, AProportionalNameTakesFewerBlocksAboutAsWide) {
    richtext::RichText rt;
    ASSERT_TRUE(rt.LoadFromBytes("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 Dear Alexandrina, hello\\par}"));
    rt.SetSelection(5, 10);
    ASSERT_EQ(rt.SelText(), QStringLiteral("Alexandrin"));
    const double w1 = GetSelWidth(QStringLiteral("Alexandrin"), QStringLiteral("Arial"));
    const double w2 = GetSelWidth(QStringLiteral("Alexandrin"), kRedactFont);
    // The rest rests on this: were the Arial text as wide as the block font, nothing would be
    // dropped and ten blocks would be right.
    ASSERT_LT(w1, w2);
    ASSERT_TRUE(RedactSelectedText(rt));
    const int n = blocks(rt.Text());
    EXPECT_LT(n, 10);
    // The expected count comes from measured widths, since they depend on the fonts installed.
    // With widths of 60 and 100, four of the ten would go and six blocks remain.
    EXPECT_EQ(n, 10 - CharactersToDrop(10, w1, w2));
    EXPECT_EQ(rt.Text(), QStringLiteral("Dear ") + QString(n, kBlock) + QStringLiteral("a, hello"));
    EXPECT_EQ(fontAt(rt, 5), kRedactFont);
    EXPECT_EQ(fontAt(rt, 5 + n), QStringLiteral("Arial"));
    EXPECT_TRUE(rt.Modified());
}

// Below four characters the text is replaced one for one, whatever its width, so "Ann" gives
// exactly three blocks.
TEST(RedactSelectionTest, ThreeCharactersStayThreeBlocks) {
    richtext::RichText rt;
    ASSERT_TRUE(rt.LoadFromBytes("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 by Ann now\\par}"));
    rt.SetSelection(3, 3);
    ASSERT_TRUE(RedactSelectedText(rt));
    EXPECT_EQ(rt.Text(), QStringLiteral("by ") + QString(3, kBlock) + QStringLiteral(" now"));
    // Nothing selected: nothing to do.
    rt.SetSelection(0, 0);
    EXPECT_FALSE(RedactSelectedText(rt));
}

TEST(RedactSelectionTest, EachLineOnItsOwnAndTheBreaksStay) {
    richtext::RichText rt;
    doctest::build(rt, QStringLiteral("x\nabcdefgh\nij"));
    rt.SelectAll();
    ASSERT_TRUE(RedactSelectedText(rt));
    // Text() joins lines with a carriage return and line feed, although the document was built
    // with a bare line feed.
    const QStringList lines = rt.Text().split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 3);
    // A first line of one character is redacted too.
    EXPECT_EQ(lines[0], QString(1, kBlock));
    // Eight letters may be shortened by an amount that depends on the fonts, so only the range 1
    // to 8 is fixed. The last line has two letters, under the limit of four, and its count is
    // exact.
    EXPECT_GE(blocks(lines[1]), 1);
    EXPECT_LE(blocks(lines[1]), 8);
    EXPECT_EQ(lines[1].size(), blocks(lines[1]));
    EXPECT_EQ(lines[2], QString(2, kBlock));
}

TEST(RedactSelectionTest, ACodingAroundTheTextNowCoversTheBlocks) {
    richtext::RichText rt;
    doctest::build(rt, QStringLiteral("a <Asecret>A b"));
    ASSERT_TRUE(rt.BookmarkSelect(QStringLiteral("A"), true));
    ASSERT_TRUE(RedactSelectedText(rt));
    // Finding the coding a second time shows that its markers outlived the replacement of the text
    // between them.
    ASSERT_TRUE(rt.BookmarkSelect(QStringLiteral("A"), true));
    // An empty selection would pass the comparison on the next line, so its length is checked
    // first.
    EXPECT_GT(rt.SelText().size(), 0);
    EXPECT_EQ(rt.SelText(), QString(rt.SelText().size(), kBlock));
    EXPECT_FALSE(rt.Text().contains(QStringLiteral("secret")));
    // A read-only document refuses the redaction even with everything selected, and the false
    // result tells the caller so.
    rt.SetReadOnly(true);
    rt.SelectAll();
    EXPECT_FALSE(RedactSelectedText(rt));
}

class RedactDocumentsTest : public kvtest::VariableTest {
protected:
    // The code stands before the colon and the coder between "&" and "%". John and Mary share a
    // code but differ in coder, while Paris has the same coder as John under another code, so each
    // filter can be tested apart from the other.
    const QString john = QStringLiteral("Names:45000&Admin%AAAAAAAAAA-000\u00a6");
    const QString mary = QStringLiteral("Names:45000&Other%BBBBBBBBBB-000\u00a6");
    const QString paris = QStringLiteral("Place:45000&Admin%CCCCCCCCCC-000\u00a6");
    const QString plain = QStringLiteral("{\\rtf1\\ansi nothing coded about John\\par}");

    void SetUp() override {
        VariableTest::SetUp();
        richtext::RichText rt;
        doctest::build(rt, QStringLiteral("<AJohn>A met <BMary>B in <CParis>C"),
                       {{u'A', john}, {u'B', mary}, {u'C', paris}});
        // Record 1 holds the same coded document in both fields. Record 2 has an uncoded text in
        // TEXT only, and it mentions John, so a redaction that searched for words instead of
        // codings would show up there.
        makeTable("R3C_N0,C,10;TEXT,BINARY,10,NULL;OTHER,BINARY,10,NULL",
                  {{QStringLiteral("K1"), rt.SaveToRtf(), rt.SaveToRtf()}, {QStringLiteral("K2"), plain.toUtf8()}});
        KMisc::SetAsDocument("TEXT", QString());
        KMisc::SetAsDocument("OTHER", QString());
        host.table.First();
    }
    // Moves the table to the given record, counted from 1, and leaves it there; later reads in the
    // same test start from that record.
    void load(const char* field, richtext::RichText& rt, int record = 1) {
        host.table.AdsGotoRecord(record);
        MainUnit::LoadDocument(host.table, QString::fromLatin1(field), rt);
    }
};

TEST_F(RedactDocumentsTest, OnlyTheCodesTheUserMaySeeInTheChosenFields) {
    RedactRequest r;
    r.code = QStringLiteral("Names");
    r.fields = {QStringLiteral("TEXT")};
    // Only the eighth character is 0. With it off, Mary's coding, made by "Other", is out of reach
    // for "Admin", and of the two "Names" codings just John's is redacted, hence the result 1.
    r.rights = QStringLiteral("11111110111");  // without "View other users' codings"
    r.user = QStringLiteral("Admin");
    EXPECT_EQ(RedactDocuments(host.table, r), 1);
    richtext::RichText rt;
    load("TEXT", rt);
    EXPECT_FALSE(rt.Text().contains(QStringLiteral("John")));
    EXPECT_TRUE(rt.Text().contains(QStringLiteral(" met Mary in Paris")));
    // deleteCoding was not set, so all three codings are still there, the redacted one included.
    EXPECT_EQ(rt.BookmarkList().size(), 3);
    // OTHER was not among the chosen fields, so its copy of the same document must still read as
    // before.
    load("OTHER", rt);
    EXPECT_TRUE(rt.Text().startsWith(QStringLiteral("John met")));
    host.table.AdsGotoRecord(2);
    // A record without a matching coding keeps its document character for character; it is not
    // even rewritten in another RTF form.
    EXPECT_EQ(host.table.FieldByName(QStringLiteral("TEXT"))->AsString(), plain);
}

TEST_F(RedactDocumentsTest, EveryCoderWithTheRightAndTheCodingsRemoved) {
    RedactRequest r;
    r.code = QStringLiteral("Names");
    r.fields = {QStringLiteral("TEXT"), QStringLiteral("OTHER")};
    r.rights = QStringLiteral("11111111111");
    r.user = QStringLiteral("Admin");
    r.deleteCoding = true;
    // The result counts redacted codings, not records or documents: John and Mary in each of two
    // fields make 4.
    EXPECT_EQ(RedactDocuments(host.table, r), 4);
    richtext::RichText rt;
    for (const char* field : {"TEXT", "OTHER"}) {
        load(field, rt);
        EXPECT_FALSE(rt.Text().contains(QStringLiteral("John"))) << field;
        EXPECT_FALSE(rt.Text().contains(QStringLiteral("Mary"))) << field;
        EXPECT_TRUE(rt.Text().endsWith(QStringLiteral(" in Paris"))) << field;
        EXPECT_EQ(rt.BookmarkList(), QStringList{paris}) << field;
    }
}

TEST_F(RedactDocumentsTest, OldVersionsLeaveNoTraceInTheTableFiles) {
    RedactRequest r;
    r.code = QStringLiteral("Place");
    r.fields = {QStringLiteral("TEXT"), QStringLiteral("OTHER")};
    r.rights = QStringLiteral("11111111111");
    r.user = QStringLiteral("Admin");
    EXPECT_EQ(RedactDocuments(host.table, r), 2);
    // Record 2 is not where a pass over the table would start, so the check after the call proves
    // that the current record is put back.
    host.table.AdsGotoRecord(2);
    DropOldDocumentVersions(host.table);
    EXPECT_EQ(host.table.AdsGetRecordNum(), 2u);
    // The table is closed before its files are read, so that what is searched is what is left on
    // disk.
    host.table.Close();
    // Every file in the folder is searched, not just the table itself, since a superseded document
    // could linger in a file that the current records no longer point to.
    for (const QString& name : QDir(path()).entryList(QDir::Files)) {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_FALSE(f.readAll().contains("Paris")) << name.toStdString();
    }
}

}  // namespace

}  // namespace redaction_test
