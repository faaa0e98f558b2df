/*
 * Checks how KMisc reads, repairs, saves and looks up value labels, the lines such as "1 = 'Male'"
 * that give the numbers of a variable a readable text. The labels sit in each variable's
 * ValueLabel list; reading the .VLB file fills these lists, and saving writes them back to the
 * file and to entry 6 of the host's misc texts. The later tests look up labels of a second project
 * through caches of their own. The fixture builds the table first, because labels attach to
 * variables that the table defines.
 */
#include "VariableFixture.h"

#include <QDir>

namespace k_misc_value_labels_test {

namespace {

using KMisc::VariableInfo;

class LabelTest : public kvtest::VariableTest {
protected:
    void SetUp() override {
        // The base set-up runs first and the table comes next; the variable numbers can be looked
        // up only once the table's fields are known.
        VariableTest::SetUp();
        makeTable("R3C_N0,C,12;NAME,NVARCHAR,20;SEX,INTEGER,4,NULL;SEX2,INTEGER,4,NULL;SCORE,DOUBLE,10,2,NULL;"
                  "DOC,BINARY,10;NOTE,MEMO,10;OK,LOGICAL,1,NULL;BORN,DATE,8,NULL");
        sex = KMisc::GetVarNo("SEX");
        sex2 = KMisc::GetVarNo("SEX2");
        score = KMisc::GetVarNo("SCORE");
    }
    QByteArray vlbBytes() { return readFile(file(".VLB")); }
    // KMisc saves with a byte order mark, while the files written by these tests have none, so the
    // mark also tells a rewritten file from an untouched one.
    static QByteArray withBom(const QByteArray& text) { return QByteArray("\xEF\xBB\xBF") + text; }
    // This is the variable's own list and not a copy, so a test can add labels to it directly. The
    // name must be a field of the table.
    QStringList& labels(const char* var) { return KMisc::GetVar(var)->ValueLabel; }

    int sex = -1, sex2 = -1, score = -1;
};

TEST_F(LabelTest, ReadingRepairsLinesAndWritesTheFileAgain) {
    writeText(".VLB", "SEX\t3\r\n1=Male\r\n2 = 'Female  '\r\n3 = 'Other'\r\n\r\n");
    KMisc::ReadValueLabels();
    EXPECT_EQ(labels("SEX"), (QStringList{"1='Male'", "2 = 'Female'", "3 = 'Other'"}));
    EXPECT_EQ(vlbBytes(), withBom("SEX\t3\r\n1='Male'\r\n2 = 'Female'\r\n3 = 'Other'\r\n\r\n"));
    // The host receives the same text without the byte order mark.
    EXPECT_EQ(host.misc[6], QStringLiteral("SEX\t3\r\n1='Male'\r\n2 = 'Female'\r\n3 = 'Other'\r\n\r\n"));
    EXPECT_TRUE(KMisc::ProjectModified);
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(LabelTest, TheLastLineIsReadAlsoWithoutAClosingEmptyLine) {
    const QByteArray text = "SEX\t2\r\n1 = 'Male'\r\n2 = 'Female'";
    writeText(".VLB", text);
    KMisc::ReadValueLabels();
    EXPECT_EQ(labels("SEX"), (QStringList{"1 = 'Male'", "2 = 'Female'"}));
    EXPECT_EQ(vlbBytes(), text);  // nothing was repaired, so nothing is written
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(LabelTest, AnOvercountedHeaderKeepsWhatIsThereAndIsReportedOnce) {
    writeText(".VLB",
              "SEX\t5\r\n1 = 'Male'\r\n2 = 'Female'\r\n"
              "SEX2\t1\r\n1 = 'Yes'\r\n"
              "SCORE\t4\r\n1 = 'Low'\r\n\r\n");
    KMisc::ReadValueLabels();
    // The reader has to notice the next header although the count still promises three more lines;
    // otherwise the labels of SEX2 would end up in SEX.
    EXPECT_EQ(labels("SEX"), (QStringList{"1 = 'Male'", "2 = 'Female'"}));
    EXPECT_EQ(labels("SEX2"), QStringList{"1 = 'Yes'"});
    EXPECT_EQ(labels("SCORE"), QStringList{"1 = 'Low'"});
    // Both wrong counts go into a single message that lists the variables.
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_TRUE(ui.messages[0].message.contains("SEX, SCORE")) << ui.messages[0].message.toStdString();
    // The labels read are kept and written with true counts at the next save.
    KMisc::SaveValueLabels();
    EXPECT_EQ(vlbBytes(), withBom("SEX\t2\r\n1 = 'Male'\r\n2 = 'Female'\r\nSEX2\t1\r\n1 = 'Yes'\r\n"
                                  "SCORE\t1\r\n1 = 'Low'\r\n\r\n"));
}

TEST_F(LabelTest, LabelsOfTextVariablesAndUnknownVariablesAreDropped) {
    // The lines under a dropped header must be passed over as well, so that SEX at the end is
    // still read correctly.
    const QByteArray text =
        "NAME\t1\r\n1 = 'x'\r\nGONE\t2\r\n1 = 'a'\r\n2 = 'b'\r\nDOC\t1\r\n1 = 'd'\r\nNOTE\t1\r\n1 = 'n'\r\n"
        "SEX\t1\r\n1 = 'Male'\r\n\r\n";
    writeText(".VLB", text);
    KMisc::ReadValueLabels();
    EXPECT_TRUE(labels("NAME").isEmpty());
    EXPECT_TRUE(labels("DOC").isEmpty());
    EXPECT_TRUE(labels("NOTE").isEmpty());
    EXPECT_EQ(labels("SEX"), QStringList{"1 = 'Male'"});
    EXPECT_EQ(vlbBytes(), text);  // dropping alone does not rewrite the file
    // Leaving labels out is no repair, so the project does not count as changed.
    EXPECT_FALSE(KMisc::ProjectModified);
}

TEST_F(LabelTest, NoFileOrAnEmptyFileGivesNoLabels) {
    KMisc::ReadValueLabels();
    writeText(".VLB", "");
    KMisc::ReadValueLabels();
    for (const auto& v : KMisc::NVar) EXPECT_TRUE(v->ValueLabel.isEmpty());
    EXPECT_FALSE(KMisc::ProjectModified);
}

TEST_F(LabelTest, WritingListsLabelledVariablesInOrder) {
    labels("SEX2") << "1 = 'Yes'";
    labels("SEX") << "1 = 'Male'" << "2\tFemale ";  // an older form: value, tab, label
    // The file follows the order of the table, so SEX comes first although SEX2 was filled before
    // it. The older form is rewritten as value, '=' and quoted label, without its last blank.
    KMisc::SaveValueLabels();
    const QByteArray expected = "SEX\t2\r\n1 = 'Male'\r\n2 = 'Female'\r\nSEX2\t1\r\n1 = 'Yes'\r\n\r\n";
    EXPECT_EQ(vlbBytes(), withBom(expected));
    EXPECT_EQ(host.misc[6], QString::fromLatin1(expected));
    EXPECT_TRUE(KMisc::ProjectModified);
    // Without labels the file holds the empty line alone.
    KMisc::ResetVariables();
    KMisc::ReadStructure(host.table);
    KMisc::SaveValueLabels();
    EXPECT_EQ(vlbBytes(), withBom("\r\n"));
}

TEST_F(LabelTest, NumbersBecomeLabels) {
    labels("SEX") << "1 = 'Male'" << "2 = 'Female'" << "10 = 'Ten'";
    labels("SCORE") << "1.5 = 'Half'";
    // The value is compared as a number. When a variable has labels but none for this value the
    // result is empty, so 3 in SEX shows nothing, whereas the unlabelled SEX2 below shows its
    // number.
    const struct {
        double value;
        int var;
        const char* label;
    } cases[] = {
        {1, sex, "Male"},  {2.0, sex, "Female"}, {10, sex, "Ten"}, {3, sex, ""},  // a value without a label
        {1.5, score, "Half"}, {2, score, ""},
        {7, KMisc::GetVarNo("R3C_N0"), ""},  // text variables have no labels
    };
    for (const auto& c : cases) EXPECT_EQ(KMisc::SortLabel(c.value, c.var), QString::fromLatin1(c.label)) << c.value;
    // A variable without labels shows the number.
    EXPECT_EQ(KMisc::SortLabel(4, sex2), QStringLiteral("4"));
    EXPECT_EQ(KMisc::SortLabel(1, KMisc::GetVarNo("OK")), QStringLiteral("True"));
    EXPECT_EQ(KMisc::SortLabel(0, KMisc::GetVarNo("OK")), QStringLiteral("False"));
    // Only that some text comes back is checked, so the date format is left open here.
    EXPECT_FALSE(KMisc::SortLabel(45000, KMisc::GetVarNo("BORN")).isEmpty());
    // A variable number outside the table gives an empty text and no error.
    EXPECT_EQ(KMisc::SortLabel(1, 99), QString());
}

TEST_F(LabelTest, AStaleIndexIsRebuilt) {
    labels("SEX") << "1 = 'Male'" << "2 = 'Female'";
    // This first lookup makes KMisc build its index of the labels; the changes that follow must
    // not be answered from it.
    EXPECT_EQ(KMisc::SortLabel(2, sex), QStringLiteral("Female"));
    KMisc::SetValueLabel("SEX", 2, "Woman");  // the line moves to the end
    KMisc::SetValueLabel("SEX", 3, "Other");
    // Value 2 has its old line removed and a new one added at the end, so there is one line for
    // each value and not two.
    EXPECT_EQ(labels("SEX"), (QStringList{"1 = 'Male'", "2 = 'Woman'", "3 = 'Other'"}));
    EXPECT_EQ(KMisc::SortLabel(2, sex), QStringLiteral("Woman"));
    EXPECT_EQ(KMisc::SortLabel(3, sex), QStringLiteral("Other"));
    EXPECT_EQ(KMisc::SortLabel(1, sex), QStringLiteral("Male"));
    // An unknown variable is reported in a message and nothing is stored.
    KMisc::SetValueLabel("NOSUCH", 1, "x");
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].message, QStringLiteral("Erreur set valuelabel"));
}

TEST_F(LabelTest, ValuesAreShownAsLabelsOrMissing) {
    labels("SEX") << "1 = 'Male'" << "2 = 'Female'";
    labels("SCORE") << "1 = 'One'";
    // Two decimals make the unlabelled 2.5 appear as "2.50", since a labelled variable formats the
    // numbers it has no label for.
    KMisc::GetVar("SCORE")->Decimal = 2;
    // The two overloads differ for missing values: the one that takes a number says "(missing)",
    // the one that takes a name returns an empty text. An empty value, one that is no number,
    // -9999 and -214748364 all count as missing in a numeric variable; an empty text variable
    // simply stays empty.
    const struct {
        const char* var;
        const char* value;
        const char* byNumber;
        const char* byName;
    } cases[] = {
        {"SEX", "1", "Male", "Male"},
        {"SEX", "7", "7", "7"},
        {"SEX", "-9999", "(missing)", ""},
        {"SEX", "", "(missing)", ""},
        {"SEX", "abc", "(missing)", ""},
        {"SEX", "-214748364", "(missing)", ""},
        {"SCORE", "2.5", "2.50", "2.50"},  // labelled variable, value without a label
        {"SEX2", "2.5", "2.5", "2.5"},     // a variable without labels shows the number
        {"NAME", "Anna", "Anna", "Anna"},  // text variables show the value
        {"DOC", "", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KMisc::SortValueOrLabel(KMisc::GetVarNo(c.var), c.value), QString::fromLatin1(c.byNumber))
            << c.var << " " << c.value;
        EXPECT_EQ(KMisc::SortValueOrLabel(QString::fromLatin1(c.var), c.value), QString::fromLatin1(c.byName))
            << c.var << " " << c.value;
    }
    // A field the table does not have: the value unchanged.
    EXPECT_EQ(KMisc::SortValueOrLabel(QStringLiteral("NOSUCH"), "1"), QStringLiteral("1"));
    EXPECT_EQ(KMisc::SortValueOrLabel(99, "1"), QStringLiteral("1"));
}

TEST_F(LabelTest, LabelsBecomeValues) {
    labels("SEX") << "1 = 'Male'" << "2 = 'Female'" << "3='Other'";
    // Case does not matter when a label is looked up. An unknown label comes back exactly as
    // given, with its outer blanks, so a caller cannot take the result for a number; a label of
    // blanks alone gives an empty text.
    const struct {
        const char16_t* label;
        const char16_t* value;
    } cases[] = {
        {u"male", u"1"}, {u"FEMALE", u"2"}, {u"Female", u"2"}, {u"other", u"3"},
        {u"nobody", u"nobody"}, {u" nobody ", u" nobody "}, {u"", u""}, {u"  ", u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KMisc::LabelToValue(sex, QString::fromUtf16(c.label)), QString::fromUtf16(c.value));
    EXPECT_EQ(KMisc::TheLabel("1 = 'Male'"), QStringLiteral("Male"));
    // The text between the quotes is taken, whether or not a value stands in front.
    EXPECT_EQ(KMisc::TheLabel("'Male'"), QStringLiteral("Male"));
}

TEST_F(LabelTest, AddNewLabelTakesTheSmallestFreeValue) {
    labels("SEX") << "0 = 'Zero'" << "1 = 'One'" << "3 = 'Three'";
    // 0, 1 and 3 are taken, so 2 is the smallest free value, and the blanks around the new label
    // are cut. After that 0 to 3 are taken and "Four" gets 4.
    EXPECT_EQ(KMisc::AddNewLabel(sex, "  Two "), QStringLiteral("2"));
    EXPECT_EQ(labels("SEX").last(), QStringLiteral("2 = 'Two'"));
    EXPECT_EQ(KMisc::AddNewLabel(sex, "TWO"), QStringLiteral("2"));  // exists: nothing added
    EXPECT_EQ(KMisc::AddNewLabel(sex, "Four"), QStringLiteral("4"));
    EXPECT_EQ(KMisc::AddNewLabel(sex, ""), QString());
    EXPECT_EQ(KMisc::AddNewLabel(sex, "   "), QString());
    // Three labels at the start plus "Two" and "Four": the repeated and the blank labels added
    // nothing.
    EXPECT_EQ(labels("SEX").size(), 5);

    // With 50 labels or more the new value comes after the count.
    for (int i = 1; i <= 50; ++i) labels("SEX2") << QStringLiteral("%1 = 'L%1'").arg(i);
    // The values 1 to 50 leave 0 free, yet the result is 50 + 1 = 51: at this size gaps are no
    // longer searched for.
    EXPECT_EQ(KMisc::AddNewLabel(sex2, "New"), QStringLiteral("51"));
    labels("SEX2").removeLast();
    labels("SEX2") << "51 = 'Taken'";
    // The added line is swapped for another with value 51, so the count is again 51 and the next
    // value 52.
    EXPECT_EQ(KMisc::AddNewLabel(sex2, "Next"), QStringLiteral("52"));

    // A repaired line ("1='b'") holds its value too.
    labels("SCORE") << "0 = 'a'" << "1='b'";
    EXPECT_EQ(KMisc::AddNewLabel(score, "c"), QStringLiteral("2"));
}

TEST_F(LabelTest, FastAddNewLabelCountsTheLabels) {
    labels("SEX") << "0 = 'Zero'" << "1 = 'One'" << "3 = 'Three'";
    // The value is the count plus one, 3 + 1 = 4, although 2 is free; AddNewLabel would fill that
    // gap.
    EXPECT_EQ(KMisc::FastAddNewLabel(sex, "Four "), QStringLiteral("4"));
    EXPECT_EQ(KMisc::FastAddNewLabel(sex, "one"), QStringLiteral("1"));
    // Here a blank label uses up a value, 4 + 1 = 5, where AddNewLabel returns an empty text and
    // adds nothing.
    EXPECT_EQ(KMisc::FastAddNewLabel(sex, " "), QStringLiteral("5"));  // a blank label is added empty
    EXPECT_EQ(labels("SEX").mid(3), (QStringList{"4 = 'Four'", "5 = ''"}));
}

TEST_F(LabelTest, BorrowedLabelsAreShownButNeverAddedTo) {
    labels("SEX") << "1 = 'Male'" << "2 = 'Female'";
    // LinkToVar holds the number of the variable whose labels are borrowed; SEX2 has none of its
    // own at this point.
    KMisc::GetVar("SEX2")->LinkToVar = sex;
    EXPECT_TRUE(KMisc::AnyLabel(sex2));
    EXPECT_FALSE(KMisc::AnyLabel(score));
    EXPECT_EQ(KMisc::SortLabel(2, sex2), QStringLiteral("Female"));
    EXPECT_EQ(KMisc::SortValueOrLabel(sex2, "1"), QStringLiteral("Male"));
    EXPECT_EQ(KMisc::LabelToValue(sex2, "male"), QStringLiteral("1"));
    EXPECT_EQ(KMisc::AddNewLabel(sex2, "female"), QStringLiteral("2"));
    // "female" was found among the borrowed labels and returned its value, but a new label goes
    // into SEX2's own list. That list is empty, so the smallest free value is 0, even though SEX
    // starts at 1.
    EXPECT_EQ(KMisc::AddNewLabel(sex2, "Other"), QStringLiteral("0"));
    EXPECT_EQ(labels("SEX2"), QStringList{"0 = 'Other'"});
    EXPECT_EQ(labels("SEX").size(), 2);
}

// Another project's table and labels, as merging reads them.
class OtherProjectLabels : public LabelTest {
protected:
    void SetUp() override {
        LabelTest::SetUp();
        // The folder must exist before the table and the label file are created in it.
        QDir(path()).mkdir("other");
        other = path("other/KVDProj.DBF");
        // XSEX stands before SEX on purpose of the lookup: its name ends in "SEX", so a search
        // that did not compare whole names would return its label 'Wrong'.
        AdsCreateTable(other, "R3C_N0,C,12;XSEX,INTEGER,4,NULL;SEX,INTEGER,4,NULL;SCORE,DOUBLE,10,2,NULL;NAME,C,20");
        writeFile("other/KVDProj.VLB",
                  "XSEX\t1\r\n1 = 'Wrong'\r\nSEX\t2\r\n1 = 'Male'\r\n2 = 'Female'\r\nSCORE\t2\r\n1.50 = 'Half'\r\n"
                  "x = 'Not a number'\r\nNAME\t1\r\n1 = 'Text'\r\n\r\n");
        table.DatabaseName = path("other");
        table.TableName = "KVDProj.DBF";
        table.Open();
    }
    void TearDown() override {
        // The second table is closed before the base class takes down its own set-up, the reverse
        // of the order in SetUp.
        table.Close();
        LabelTest::TearDown();
    }
    QString other;
    TAdsTable table;
};

TEST_F(OtherProjectLabels, TheWholeFileCacheFindsLabelsByNumber) {
    // Values match as numbers, so "1.5" finds the line "1.50", and the line whose value is no
    // number does not disturb its neighbour. Text variables, unknown names and values without a
    // label give the value back.
    const struct {
        const char* var;
        const char* value;
        const char* shown;
    } cases[] = {
        {"SEX", "1", "Male"}, {"SEX", "2", "Female"}, {"SEX", "3", "3"},     {"XSEX", "1", "Wrong"},
        {"SCORE", "1.5", "Half"}, {"NAME", "1", "1"}, {"NOSUCH", "1", "1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KMisc::SecondValueOrLabel(table, other, c.var, c.value), QString::fromLatin1(c.shown))
            << c.var << " " << c.value;
    // The cache stays until cleared.
    writeFile("other/KVDProj.VLB", "SEX\t1\r\n1 = 'Man'\r\n\r\n");
    EXPECT_EQ(KMisc::SecondValueOrLabel(table, other, "SEX", "1"), QStringLiteral("Male"));
    // Clearing makes the next call read the file again. The last check needs no clearing, because
    // another table path is not answered from the labels held for this one.
    KMisc::ClearSecondVlb();
    EXPECT_EQ(KMisc::SecondValueOrLabel(table, other, "SEX", "1"), QStringLiteral("Man"));
    // No label file: the value.
    EXPECT_EQ(KMisc::SecondValueOrLabel(table, path("nowhere.DBF"), "SEX", "1"), QStringLiteral("1"));
}

TEST_F(OtherProjectLabels, TheOneVariableCacheIsRefilledForAnotherVariable) {
    // The first three calls ask for the same variable and the fourth for another, so labels kept
    // from SEX would wrongly give "Male" for XSEX.
    EXPECT_EQ(KMisc::FastSecondValueOrLabel(table, other, "SEX", "2"), QStringLiteral("Female"));
    EXPECT_EQ(KMisc::FastSecondValueOrLabel(table, other, "SEX", "1"), QStringLiteral("Male"));
    EXPECT_EQ(KMisc::FastSecondValueOrLabel(table, other, "SEX", "9"), QStringLiteral("9"));
    EXPECT_EQ(KMisc::FastSecondValueOrLabel(table, other, "XSEX", "1"), QStringLiteral("Wrong"));
    EXPECT_EQ(KMisc::FastSecondValueOrLabel(table, other, "SCORE", "1.50"), QStringLiteral("Half"));
    EXPECT_EQ(KMisc::FastSecondValueOrLabel(table, other, "NAME", "1"), QStringLiteral("1"));
}

TEST_F(OtherProjectLabels, LabelsOfTheTablesOwnFileBecomeValues) {
    // No path is passed: the label file is found from the open table. The last argument comes back
    // when the label is not found, the variable is a text or the name is unknown.
    EXPECT_EQ(KMisc::SecondLabeltoValue(table, "SEX", "Female", "d"), QStringLiteral("2"));
    // LabelToValue ignores case, but this lookup does not, so "female" gives the default.
    EXPECT_EQ(KMisc::SecondLabeltoValue(table, "SEX", "female", "d"), QStringLiteral("d"));  // exact case
    EXPECT_EQ(KMisc::SecondLabeltoValue(table, "SEX", "Wrong", "d"), QStringLiteral("d"));  // another variable's
    EXPECT_EQ(KMisc::SecondLabeltoValue(table, "NAME", "Text", "d"), QStringLiteral("d"));
    EXPECT_EQ(KMisc::SecondLabeltoValue(table, "NOSUCH", "Male", "d"), QStringLiteral("d"));
}

}  // namespace

}  // namespace k_misc_value_labels_test
