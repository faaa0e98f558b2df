/*
 * Checks the variable descriptors that KMisc keeps for an open table: their defaults, the
 * structure file they are saved to and read from, lookups by name, image and document marks, and
 * missing values. The descriptors sit in the shared list KMisc::NVar in column order, and the
 * fixture's table supplies them before a test starts. A test typically changes a descriptor
 * through GetVar, saves, compares the raw lines of the file, and reads the table's structure
 * again. The last two tests need no table: they turn free text into variable names.
 */
#include "VariableFixture.h"

#include "core/KMiscNumbers.h"

#include <iterator>

namespace k_misc_variables_test {

namespace {

using KMisc::VariableInfo;

class StructureTest : public kvtest::VariableTest {
protected:
    void SetUp() override {
        VariableTest::SetUp();
        makeTable("R3C_N0,C,12;NAME,NVARCHAR,20;AGE,INTEGER,4,NULL;SCORE,DOUBLE,10,2,NULL;DOC,BINARY,10;"
                  "NOTE,MEMO,10;CODE,C,8");
    }
    // The structure file's lines, without the byte-order mark.
    QStringList strLines() {
        // The first three bytes are the UTF-8 byte-order mark. The last line also ends in a line
        // break, so the split leaves one empty string at the end.
        return QString::fromUtf8(readFile(file(".STR")).mid(3)).split(QStringLiteral("\r\n"));
    }
};

TEST_F(StructureTest, WithoutAFileEveryVariableHasTheDefaults) {
    // An assertion that stops the test, because the loop below indexes NVar up to 6.
    ASSERT_EQ(KMisc::NVar.size(), 7u);
    // Text columns start with alignment 0 and their declared size as width, so NAME gets 20. The
    // others start with alignment 1 and width 0, except the memo with 8. The 10 and 2 declared for
    // SCORE reach neither its width nor its decimals.
    const struct {
        const char* name;
        TFieldType type;
        quint8 alignment;
        quint32 width;
    } cases[] = {
        {"R3C_N0", ftString, 0, 12}, {"NAME", ftWideString, 0, 20}, {"AGE", ftInteger, 1, 0},
        {"SCORE", ftFloat, 1, 0},    {"DOC", ftBlob, 1, 0},         {"NOTE", ftMemo, 1, 8},
        {"CODE", ftString, 0, 8},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const VariableInfo& v = *KMisc::NVar[i];
        EXPECT_EQ(v.Name, QString::fromLatin1(cases[i].name));
        EXPECT_EQ(v.VarType, cases[i].type) << cases[i].name;
        EXPECT_EQ(v.Alignment, cases[i].alignment) << cases[i].name;
        EXPECT_EQ(v.DisplayWidth, cases[i].width) << cases[i].name;
        EXPECT_EQ(v.Decimal, 0);
        EXPECT_TRUE(v.Range2 && v.Range3);
        EXPECT_FALSE(v.ReadOnly);
        EXPECT_EQ(v.LinkToVar, -1);
    }
    KMisc::SaveStructure();
    EXPECT_TRUE(KMisc::ProjectModified);
    const QStringList lines = strLines();
    ASSERT_EQ(lines.size(), 9);  // empty header, seven variables, the end of the last line
    EXPECT_EQ(lines[0], QString());
    // Eighteen columns: name, alignment, read-only, width, decimals, first missing value, Range2,
    // second missing value, Range3, third missing value, link, order, key, description, formula,
    // two empty ones and the long description. The 1s in the seventh and ninth columns are the
    // range flags, which are on by default.
    EXPECT_EQ(lines[3], QStringLiteral("AGE\t1\t0\t0\t0\t\t1\t\t1\t\t-1\t0\t\t\t\t\t\t"));
}

TEST_F(StructureTest, EverythingSurvivesASaveAndARead) {
    VariableInfo& v = *KMisc::GetVar("AGE");
    v.Alignment = 2;
    v.ReadOnly = true;
    v.DisplayWidth = 7;
    v.Decimal = 1;
    v.Missing1 = "-1";
    v.Missing2 = "999";
    v.Missing3 = "n/a";
    // The two flags differ, so exchanging their columns on saving or reading would show.
    v.Range2 = false;
    v.Range3 = true;
    v.LinkToVar = 3;
    v.QuantitativeOrder = 2;
    v.KeyValue = "key";
    v.Description = QString::fromUtf8("Âge du répondant");
    v.Formula = "=AGE*2";
    // Tab and line break are the file's own separators. Saving has to replace them, by U+001A and
    // U+2020, or this text would split its record into more columns and lines; reading puts them
    // back.
    v.LongDesc = "First paragraph,\twith a tab.\r\nSecond paragraph.";
    KMisc::GetVar("DOC")->Decimal = 10;
    KMisc::SaveStructure();
    const QStringList lines = strLines();
    EXPECT_EQ(lines[3], QString::fromUtf8("AGE\t2\t1\t7\t1\t-1\t0\t999\t1\tn/a\t3\t2\tkey\tÂge du répondant\t=AGE*2\t\t\t"
                                          "First paragraph,\u001Awith a tab.\u2020Second paragraph."));

    KMisc::ReadStructure(host.table);
    // Looked up again after the read, so the checks do not depend on the old reference still being
    // valid.
    const VariableInfo& r = *KMisc::GetVar("AGE");
    EXPECT_EQ(r.Alignment, 2);
    EXPECT_TRUE(r.ReadOnly);
    EXPECT_EQ(r.DisplayWidth, 7u);
    EXPECT_EQ(r.Decimal, 1);
    EXPECT_EQ(r.Missing1, QStringLiteral("-1"));
    EXPECT_EQ(r.Missing2, QStringLiteral("999"));
    EXPECT_EQ(r.Missing3, QStringLiteral("n/a"));
    EXPECT_FALSE(r.Range2);
    EXPECT_TRUE(r.Range3);
    EXPECT_EQ(r.LinkToVar, 3);
    EXPECT_EQ(r.QuantitativeOrder, 2);
    EXPECT_EQ(r.KeyValue, QStringLiteral("key"));
    EXPECT_EQ(r.Description, QString::fromUtf8("Âge du répondant"));
    EXPECT_EQ(r.Formula, QStringLiteral("=AGE*2"));
    EXPECT_EQ(r.LongDesc, QStringLiteral("First paragraph,\twith a tab.\r\nSecond paragraph."));
    EXPECT_EQ(KMisc::GetVar("DOC")->Decimal, 10);
    // NAME was not changed, so its width must come back as the default taken from the column size.
    EXPECT_EQ(KMisc::GetVar("NAME")->DisplayWidth, 20u);
}

TEST_F(StructureTest, ReadingAppliesWhatTheLinesHold) {
    // The lines stand in another order than the table's columns, so a line has to find its
    // variable by name and not by position.
    writeText(".STR",
              "HEADER LINE\r\n"
              // a description that is a formula, and an empty formula column
              "SCORE\t1\t0\t10\t2\t\t1\t\t1\t\t-1\t0\t\t=AGE*2\t\r\n"
              // a variable the table no longer has
              "GONE\t1\t0\t10\t0\r\n"
              // a number that does not convert: the items before it stay applied
              "AGE\t2\t1\twide\t3\t99\r\n"
              // missing values and key values are cut to 20 characters
              "CODE\t0\t0\t8\t0\t123456789012345678901234\r\n"
              // a short line leaves the rest at the defaults
              "NAME\t2\r\n");
    KMisc::ReadStructure(host.table);
    // With the formula column empty, a description that starts with an equals sign supplies the
    // formula without that sign, and the description itself stays as it was. A formula read from
    // its own column keeps the sign, as the round trip above shows.
    EXPECT_EQ(KMisc::GetVar("SCORE")->Formula, QStringLiteral("AGE*2"));
    EXPECT_EQ(KMisc::GetVar("SCORE")->Description, QStringLiteral("=AGE*2"));
    EXPECT_EQ(KMisc::GetVar("SCORE")->Decimal, 2);
    EXPECT_EQ(KMisc::GetVarNo("GONE"), -1);
    const VariableInfo& age = *KMisc::GetVar("AGE");
    EXPECT_EQ(age.Alignment, 2);
    EXPECT_TRUE(age.ReadOnly);
    // The word in the width column stops this line only: alignment 2 and read-only were applied
    // before it, while the width and the 3 and 99 after it are dropped.
    EXPECT_EQ(age.DisplayWidth, 0u);
    EXPECT_EQ(age.Decimal, 0);
    EXPECT_TRUE(age.Missing1.isEmpty());
    EXPECT_EQ(KMisc::GetVar("CODE")->Missing1, QStringLiteral("12345678901234567890"));
    EXPECT_EQ(KMisc::GetVar("NAME")->Alignment, 2);
    EXPECT_EQ(KMisc::GetVar("NAME")->DisplayWidth, 20u);
    // One disable is matched by one enable for the whole read, even though a line in the middle
    // failed to convert.
    EXPECT_EQ(host.disables, 1);
    EXPECT_EQ(host.enables, 1);

    KMisc::SaveStructure();
    const QStringList lines = strLines();
    // The header read from the file is written back unchanged. The variable lines come from the
    // descriptors, so a line without a column in the table disappears at the next save.
    EXPECT_EQ(lines[0], QStringLiteral("HEADER LINE"));
    EXPECT_FALSE(lines.join('\n').contains("GONE"));
}

TEST_F(StructureTest, LookUpsAreExactAndSettersIgnoreUnknownNames) {
    EXPECT_EQ(KMisc::GetVarNo("AGE"), 2);
    // A lookup that succeeds also leaves TempVar pointing at the descriptor found.
    EXPECT_EQ(KMisc::TempVar, KMisc::NVar[2].get());
    EXPECT_EQ(KMisc::GetVarNo("age"), -1);
    EXPECT_EQ(KMisc::GetVar("NOSUCH"), nullptr);
    KMisc::SetVarDescription("AGE", "Age");
    KMisc::SetVarDecimal("SCORE", 2);
    KMisc::SetVarDescription("NOSUCH", "x");
    KMisc::SetVarDecimal("NOSUCH", 3);
    EXPECT_EQ(KMisc::GetVarDesc("AGE"), QStringLiteral("Age"));
    EXPECT_EQ(KMisc::GetVarDesc("NOSUCH"), QString());
    EXPECT_EQ(KMisc::GetVar("SCORE")->Decimal, 2);
}

TEST_F(StructureTest, ImageAndDocumentMarks) {
    // In a structure file an importer is writing: created with the all-ones header.
    const QString str = path("New.STR");
    // The mark is the fifth column, the decimals: 10 for an image, 1 for a document. A name not
    // yet in the file gets a new line of just five columns.
    KMisc::SetAsImage("PIC", str);
    KMisc::SetAsDocument("TEXT", str);
    QStringList lines = QString::fromUtf8(readFile(str).mid(3)).split(QStringLiteral("\r\n"));
    EXPECT_EQ(lines.mid(0, 3), (QStringList{"1111111111111111111111111", "PIC\t\t\t\t10", "TEXT\t\t\t\t1"}));
    // An existing line gets its fifth column replaced and is cut to 18 columns.
    KMisc::SetAsDocument("PIC", str);
    lines = QString::fromUtf8(readFile(str).mid(3)).split(QStringLiteral("\r\n"));
    // The line had five columns before, so rewriting it also pads a short line with empty columns
    // up to 18.
    EXPECT_EQ(lines[1], QStringLiteral("PIC\t\t\t\t1\t\t\t\t\t\t\t\t\t\t\t\t\t"));
    // Without a file: the open project's descriptor.
    KMisc::SetAsImage("DOC", QString());
    EXPECT_EQ(KMisc::GetVar("DOC")->Decimal, 10);
    KMisc::SetAsDocument("DOC", QString());
    EXPECT_EQ(KMisc::GetVar("DOC")->Decimal, 1);
    KMisc::SetAsImage("NOSUCH", QString());  // nothing to mark, nothing raised
    // The folder does not exist, so the file cannot be created; the call must still return without
    // raising.
    KMisc::SetAsImage("PIC", path("no/such/folder/x.STR"));
}

TEST_F(StructureTest, MissingValuesByNumberAndByText) {
    VariableInfo& age = *KMisc::GetVar("AGE");
    age.Missing1 = "-1";
    age.Missing2 = "99.5";
    age.Missing3 = "n/a";  // no number: an ordinary value, never an error
    const int ageNo = KMisc::GetVarNo("AGE");
    const int scoreNo = KMisc::GetVarNo("SCORE");  // nothing declared
    // The system values count as missing even for SCORE, which declares none. For AGE, 0 and 98
    // lie between the declared -1 and 99.5 and are still ordinary, so these are single values and
    // not the ends of a range.
    const struct {
        int varNo;
        double value;
        bool missing;
    } numbers[] = {
        {ageNo, KMisc::SysMiss, true}, {ageNo, KMisc::MissingInt, true}, {ageNo, -1, true},
        {ageNo, 99.5, true},          {ageNo, 0, false},                {ageNo, 98, false},
        {scoreNo, KMisc::SysMiss, true}, {scoreNo, KMisc::MissingInt, true}, {scoreNo, 0, false},
        {scoreNo, -1, false},         {scoreNo, -9999, false},
    };
    for (const auto& c : numbers) EXPECT_EQ(KMisc::IsMissing(c.varNo, c.value), c.missing) << c.value;

    // Text is compared exactly: N/A differs from n/a, and -1.0 differs from -1 although the
    // numbers are equal. Empty text is missing even for a name that no variable has.
    const struct {
        const char* var;
        const char* text;
        bool missing;
    } texts[] = {
        {"AGE", "", true},   {"AGE", "-1", true},  {"AGE", "n/a", true}, {"AGE", "N/A", false},
        {"AGE", "-1.0", false}, {"AGE", "5", false}, {"SCORE", "", true}, {"SCORE", "0", false},
        {"NOSUCH", "", true}, {"NOSUCH", "x", false},
    };
    for (const auto& c : texts) EXPECT_EQ(KMisc::IsMissing(c.var, c.text), c.missing) << c.var << " " << c.text;
}

TEST(VariableNames, ValidVarNameNormalisesAndChecks) {
    // The name is changed in place even when it is refused: upper case, underscores for characters
    // not allowed, at most ten characters. The first character decides validity, so ANN_E passes
    // while ÉTE, _X and 1ST do not.
    const struct {
        const char16_t* name;
        bool valid;
        const char16_t* result;
    } cases[] = {
        {u"first name", true, u"FIRST_NAME"}, {u"1st", false, u"1ST"},          {u"année", true, u"ANN_E"},
        {u"abcdefghijkl", true, u"ABCDEFGHIJ"}, {u"_x", false, u"_X"},          {u"", false, u""},
        {u"q1-b", true, u"Q1_B"},             {u"éte", false, u"ÉTE"},
    };
    for (const auto& c : cases) {
        QString name = QString::fromUtf16(c.name);
        EXPECT_EQ(KMisc::ValidVarName(name), c.valid) << name.toStdString();
        EXPECT_EQ(name, QString::fromUtf16(c.result));
    }
}

TEST(VariableNames, FixVarNameMakesNamesOfColumnTitles) {
    // Unlike ValidVarName, this strips accents and leading digits and spells out signs. "%
    // Réponses" becomes PCT_REPONSES and is cut to ten characters, PCT_REPONS. A title of digits
    // keeps its last one and an empty title stays empty, so the result can still be an invalid
    // name.
    const struct {
        const char16_t* title;
        const char* name;
    } cases[] = {
        {u"% Réponses", "PCT_REPONS"}, {u"Année", "ANNEE"},       {u"1st choice", "ST_CHOICE"},
        {u"Ô", "O"},                   {u"#items", "NOITEMS"},    {u"a-b", "A_B"},
        {u"Ïle Ùn Ë", "ILE_UN_E"},     {u"123", "3"},             {u"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KMisc::FixVarName(QString::fromUtf16(c.title)), QString::fromLatin1(c.name)) << c.name;
}

}  // namespace

}  // namespace k_misc_variables_test
