// Variables appended from another table: candidates, the fields added with their labels, and
// key matching across codes, labels, texts and dates.

#include "import/data/JoinVar.h"
#include "import/data/NewProjectSupport.h"

#include "core/KMiscValueLabels.h"
#include "platform/dbf/AdsTable.h"

#include <gtest/gtest.h>

namespace kvtest::join_var_test {
namespace {

using JoinVarTest = SourceTableTest;

TEST_F(JoinVarTest, CodesMatchLabelsAndTheFirstRecordOfAKeyWins) {
    // K3 has neither a gender nor a birth date, so it can find no partner by those keys. K2 and K4
    // share both values and must both be filled from the same source record.
    makeTable(QStringLiteral("R3C_N0,C,12;GENDER,I,4,0,NULL;NAME,NVARCHAR,20;BORN,DATE,8,0,NULL"),
              {{QStringLiteral("K1"), 1, QStringLiteral("Smith \"Jo\""), QDate(1970, 1, 2)},
               {QStringLiteral("K2"), 2, QStringLiteral("Ann"), QDate(1980, 3, 4)},
               {QStringLiteral("K3"), QVariant(), QStringLiteral("Bo"), QVariant()},
               {QStringLiteral("K4"), 2, QStringLiteral("Cy"), QDate(1980, 3, 4)}});
    // Position 1 is GENDER; the two calls give Male the value 1 and Female the value 2.
    KMisc::FastAddNewLabel(1, QStringLiteral("Male"));
    KMisc::FastAddNewLabel(1, QStringLiteral("Female"));
    // S1 and S2 have the same keys but different scores, which shows which of them is used. GENDER
    // is text here and a labelled number in the project.
    makeSource(QStringLiteral("R3C_N0,C,12;GENDER,NVARCHAR,10;NAME,NVARCHAR,20;BORN,DATE,8,0,NULL;"
                              "SCORE,DOUBLE,10,2,NULL;NOTE,BINARY,10;LEVEL,I,4,0,NULL"),
               {{QStringLiteral("S1"), QStringLiteral("Female"), QStringLiteral("Ann"), QDate(1980, 3, 4), 2.5,
                 QByteArray("{\\rtf1 note}"), 3},
                {QStringLiteral("S2"), QStringLiteral("Female"), QStringLiteral("Ann"), QDate(1980, 3, 4), 9.0,
                 QVariant(), 1},
                {QStringLiteral("S3"), QStringLiteral("Male"), QStringLiteral("Smith \"Jo\""), QDate(1970, 1, 2),
                 1.5, QVariant(), QVariant()}},
               "LEVEL\t2\r\n1 = 'low'\r\n3 = 'high'\r\n\r\n");

    const JoinVar::Candidates c = JoinVar::FindCandidates(host.table, source);
    // Common variables come in alphabetical order and without R3C_N0, although both tables have
    // it. New variables keep the order of the source.
    EXPECT_EQ(c.common, QStringList({"BORN", "GENDER", "NAME"}));
    EXPECT_EQ(c.newVariables, QStringList({"SCORE", "NOTE", "LEVEL"}));

    // This has to come before FillCases, which writes into the fields created here; the values
    // stay empty until then.
    ASSERT_EQ(JoinVar::AddVariables(host.table, source, sourceFile, c.newVariables), JoinVar::AddResult::Added);
    EXPECT_EQ(fieldNames(), QStringList({"R3C_N0", "GENDER", "NAME", "BORN", "SCORE", "NOTE", "LEVEL"}));
    EXPECT_EQ(host.table.FieldByName(QStringLiteral("SCORE"))->DataType(), ftFloat);
    EXPECT_EQ(host.table.FieldByName(QStringLiteral("NOTE"))->DataType(), ftBlob);
    // An added variable brings its labels along, while the labels of an existing one are left as
    // they were.
    EXPECT_EQ(KMisc::GetVar("LEVEL")->ValueLabel, QStringList({"1 = 'low'", "3 = 'high'"}));
    EXPECT_EQ(KMisc::GetVar("GENDER")->ValueLabel, QStringList({"1 = 'Male'", "2 = 'Female'"}));

    // The project's code 2 is the source's text "Female"; the second "Female" record is never used.
    EXPECT_EQ(JoinVar::FillCases(host.table, source, sourceFile, {QStringLiteral("GENDER"), QStringLiteral("BORN")},
                                 {QStringLiteral("SCORE"), QStringLiteral("NOTE"), QStringLiteral("LEVEL")}),
              3);
    // K1 is Male with the date of S3 and gets 1.5. K2 and K4 both get 2.5 from S1, never the 9.0
    // of S2, and K3 stays empty.
    EXPECT_EQ(column("SCORE"), QStringList({"1.5", "2.5", "", "2.5"}));
    // K1 was matched with S3, whose LEVEL is empty. It still counts among the three, so the result
    // is the number of matched cases and not of values written.
    EXPECT_EQ(column("LEVEL"), QStringList({"", "3", "", "3"}));
    // Between two binary fields the document is copied byte for byte, with its formatting.
    EXPECT_EQ(rows()[1].at(QStringLiteral("NOTE")).toByteArray(), QByteArray("{\\rtf1 note}"));

    // A text key with quotes is a value like any other.
    EXPECT_EQ(JoinVar::FillCases(host.table, source, sourceFile, {QStringLiteral("NAME")}, {QStringLiteral("SCORE")}),
              2);
    // Cy is not in the source, so the 2.5 that K4 got from the earlier fill is cleared. A fill
    // therefore replaces the whole column and does not only add to it.
    EXPECT_EQ(column("SCORE"), QStringList({"1.5", "2.5", "", ""}));
}

TEST_F(JoinVarTest, NumericSourceKeysMatchThroughTheirOwnLabels) {
    makeTable(QStringLiteral("R3C_N0,C,12;PARTY,I,4,0,NULL;CITY,NVARCHAR,10"),
              {{QStringLiteral("K1"), 1, QStringLiteral("Oslo")}, {QStringLiteral("K2"), 2, QStringLiteral("Rome")}});
    KMisc::FastAddNewLabel(1, QStringLiteral("Green"));  // 1
    KMisc::FastAddNewLabel(1, QStringLiteral("Blue"));   // 2
    // In the source Blue is 7 and Green 8; cities are coded there too.
    makeSource(QStringLiteral("PARTY,I,4,0,NULL;CITY,I,4,0,NULL;SIZE,I,4,0,NULL"),
               {{7, 1, 100}, {8, 2, 200}},
               "PARTY\t2\r\n7 = 'Blue'\r\n8 = 'Green'\r\nCITY\t2\r\n1 = 'Oslo'\r\n2 = 'Rome'\r\n\r\n");
    ASSERT_EQ(JoinVar::AddVariables(host.table, source, sourceFile, {QStringLiteral("SIZE")}),
              JoinVar::AddResult::Added);
    EXPECT_EQ(JoinVar::FillCases(host.table, source, sourceFile, {QStringLiteral("PARTY")}, {QStringLiteral("SIZE")}), 2);
    // The first case is Green, which is 8 in the source and has size 200; the second is Blue,
    // which is 7 and has size 100.
    EXPECT_EQ(column("SIZE"), QStringList({"200", "100"}));
    KMisc::ClearSecondVlb();
    // Here the project holds plain text and the source a code, the reverse of GENDER in the test
    // above: Oslo is compared with the label of 1.
    EXPECT_EQ(JoinVar::FillCases(host.table, source, sourceFile, {QStringLiteral("CITY")}, {QStringLiteral("SIZE")}), 2);
    EXPECT_EQ(column("SIZE"), QStringList({"100", "200"}));
    KMisc::ClearSecondVlb();
}

TEST_F(JoinVarTest, TypesAndTheLimitOfVariables) {
    // The letters for a Unicode and for an ANSI project differ only for the two string types. A
    // type that cannot be shown, such as ftBoolean, gives an empty text.
    const struct {
        TFieldType type;
        const char* unicode;
        const char* ansi;
    } letters[] = {{ftString, "K", "C"}, {ftWideString, "K", "C"}, {ftDate, "D", "D"},    {ftMemo, "M", "M"},
                   {ftBlob, "T", "T"},   {ftFloat, "B", "B"},      {ftInteger, "I", "I"}, {ftSmallint, "I", "I"},
                   {ftDateTime, "Z", "Z"}, {ftBCD, "N", "N"},      {ftBoolean, "", ""}};
    for (const auto& l : letters) {
        EXPECT_EQ(JoinVar::TypeLetter(l.type, true), QString::fromLatin1(l.unicode)) << l.type;
        EXPECT_EQ(JoinVar::TypeLetter(l.type, false), QString::fromLatin1(l.ansi)) << l.type;
    }
    makeTable(QStringLiteral("R3C_N0,C,12;ID,I,4"), {{QStringLiteral("K1"), 1}});
    makeSource(QStringLiteral("ID,I,4;X,I,4"), {});
    QStringList many;
    // Repeating one name is enough, since the refusal depends on the number: 2030 more on top of
    // the two existing fields is too many.
    for (int i = 0; i < 2030; ++i) many << QStringLiteral("X");
    EXPECT_EQ(JoinVar::AddVariables(host.table, source, sourceFile, many), JoinVar::AddResult::TooMany);
    // The number is checked before the table is touched, so a refused call leaves the structure as
    // it was.
    EXPECT_EQ(fieldNames(), QStringList({"R3C_N0", "ID"}));
}

}  // namespace
}  // namespace kvtest::join_var_test
