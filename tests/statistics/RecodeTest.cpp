// Recoding variables on a real case table: the editing of the recoding lines, direct recoding
// with the missing value on either side, nominal recoding with its new labels, new target
// variables, the refusals, the case filter and the command-log entry.

#include "core/DataModuleFixture.h"
#include "core/KMiscNumbers.h"
#include "core/KMiscValueLabels.h"
#include "core/KMiscVariables.h"
#include "statistics/Recode.h"

#include <gtest/gtest.h>

namespace recode_test {

namespace {

using namespace RecodeFrm;

// GRADE and SCORE carry NULL, so a case can hold no number there. NAME is 8 characters wide, which
// matters once a longer text is recoded into a new variable.
const QString kFields =
    QStringLiteral("R3C_N0,CHAR,10;NAME,CHAR,8;GRADE,INTEGER,4,NULL;SCORE,DOUBLE,10,2,NULL;");

// Every test starts from the same five cases, so an expected column reads in the order ann, bob,
// cy, the nameless case, Ann.
class RecodeTest : public kvtest::DataModuleTest {
protected:
    void SetUp() override {
        DataModuleTest::SetUp();
        ASSERT_TRUE(dm->OpenSupDB());
        // The rows hold the edge cases: 5.0 occurs twice, the fourth case has neither name nor
        // score, the fifth has no grade, and Ann differs from ann only in letter case.
        makeCases(kFields, {{QVariant(), QStringLiteral("ann"), 1, 2.5},
                            {QVariant(), QStringLiteral("bob"), 2, 5.0},
                            {QVariant(), QStringLiteral("cy"), 3, 5.0},
                            {QVariant(), QString(), 4, QVariant()},
                            {QVariant(), QStringLiteral("Ann"), QVariant(), 7.0}});
        // Grade 4 gets no label, so it is a value in the data that the labels do not cover.
        KMisc::SetValueLabel(QStringLiteral("GRADE"), 1, QStringLiteral("A"));
        KMisc::SetValueLabel(QStringLiteral("GRADE"), 2, QStringLiteral("B"));
        KMisc::SetValueLabel(QStringLiteral("GRADE"), 3, QStringLiteral("C"));
    }

    // The values of a field in record order, as texts.
    QStringList column(const QString& field) {
        QStringList out;
        // The filter goes off so that the whole table is read, and it stays off afterwards. A test
        // that checks the filter must do so before it calls column().
        dm->Table1.SetFiltered(false);
        for (dm->Table1.First(); !dm->Table1.Eof(); dm->Table1.Next())
            out << dm->Table1.FieldByName(field)->AsString().trimmed();
        return out;
    }

    // Fills the lines from the values found in the table, as "old values, new value" entries. The
    // overwrite setting keeps its default, and the tests that leave it alone rely on that to
    // change the source itself.
    TRecodeRequest request(const QString& var, const std::vector<std::pair<QStringList, QString>>& adds) {
        TRecodeRequest r;
        r.source = DescribeSource(*dm, var);
        r.lines.Start(ExistingValues(*dm, r.source));
        for (const auto& [olds, value] : adds) {
            QList<int> selected;
            // Each Add takes values out of VList and shifts the rest, so positions are looked up
            // afresh for each entry. A text that is no longer in the list would give -1, so an old
            // value can be named only once per request.
            for (const QString& o : olds) selected << int(r.lines.VList.indexOf(o));
            r.lines.Add(selected, value);
        }
        return r;
    }

    QStringList logged() {
        QStringList out;
        // Keeps the rows whose third value is VRE and returns their fourth, the entry text.
        // Without a table the list is empty, which the tests read as nothing logged.
        if (auto t = db.rowsOf(sup(), QStringLiteral("LogT")))
            for (const MemTable::Row& row : t->Rows)
                if (row.Values[2].toString() == QStringLiteral("VRE")) out << row.Values[3].toString();
        return out;
    }
};

TEST_F(RecodeTest, TheEditorMovesValuesBetweenTheListsAndTheLines) {
    TRecodeEditor e;
    e.Start({"a", "b", "c", "x"});
    EXPECT_EQ(e.VList, (QStringList{"a", "b", "c", "x", "<missing>"}));
    // The positions are given as 1, 0, yet the lines come out in list order, a before b.
    e.Add({1, 0}, QStringLiteral("x"));
    EXPECT_EQ(e.RList, (QStringList{"a -> x", "b -> x"}));
    EXPECT_EQ(e.VList, (QStringList{"c", "<missing>"})) << "the value receiving others is no longer offered";
    EXPECT_EQ(e.NewValues, QStringList{"x"});
    EXPECT_EQ(e.VList2Items(), (QStringList{"c", "x", "<missing>"}));
    // Position 1 is <missing> by now, because a, b and x have left the list.
    e.Add({1}, QStringLiteral("zero"));
    EXPECT_EQ(e.NewValues, (QStringList{"x", "zero"}));
    // Only "a -> x" goes. The value a returns at the end of the list, not at its old place, and x
    // stays a new value because "b -> x" still uses it.
    e.RemoveLine(0);
    EXPECT_EQ(e.VList, (QStringList{"c", "a"})) << "a deleted line gives its value back as it was";
    EXPECT_EQ(e.RList, (QStringList{"b -> x", "<missing> -> zero"}));
    e.Add({0}, QStringLiteral("<missing>"));
    EXPECT_EQ(e.NewValues, (QStringList{"x", "zero"})) << "<missing> is no new value";
    // Start drops the earlier lines and new values. Sorting ignores letter case, so b precedes B2,
    // which a plain character comparison would put first, and <missing> stays last.
    e.Start({"b", "B2", "a"});
    e.Sort();
    EXPECT_EQ(e.VList, (QStringList{"a", "b", "B2", "<missing>"}));
    EXPECT_TRUE(e.CanAdd(true, QStringLiteral(" y ")));
    EXPECT_FALSE(e.CanAdd(true, QStringLiteral("  ")));
    EXPECT_FALSE(e.CanOK(true, QString())) << "no line yet";
}

// GRADE offers its labels, so the unlabelled 4 is not listed. NAME folds Ann into ann and leaves
// out the empty text. SCORE lists the double 5.0 once, written "5".
TEST_F(RecodeTest, ExistingValuesAreLabelsOrTheDistinctValuesInTheirOrder) {
    EXPECT_EQ(ExistingValues(*dm, DescribeSource(*dm, QStringLiteral("GRADE"))),
              (QStringList{"A", "B", "C"}));
    EXPECT_EQ(ExistingValues(*dm, DescribeSource(*dm, QStringLiteral("NAME"))),
              (QStringList{"ann", "bob", "cy"}));
    EXPECT_EQ(ExistingValues(*dm, DescribeSource(*dm, QStringLiteral("SCORE"))),
              (QStringList{"2.5", "5", "7"}));
    const TRecodeSource score = DescribeSource(*dm, QStringLiteral("SCORE"));
    EXPECT_TRUE(score.numeric && score.isFloat && !score.nominal);
}

TEST_F(RecodeTest, TwoLabelsIntoOneRenumbersTheCodesFromOne) {
    const TRecodeRequest r = request(QStringLiteral("GRADE"), {{{"A", "B"}, "X"}});
    ASSERT_EQ(Recode(*dm, r), rrDone);
    // C = 1 and X = 2; the unlabelled 4 finds no code and is emptied.
    EXPECT_EQ(column(QStringLiteral("GRADE")), (QStringList{"2", "2", "1", "", ""}));
    EXPECT_EQ(KMisc::GetVar(QStringLiteral("GRADE"))->ValueLabel, (QStringList{"1 = 'C'", "2 = 'X'"}));
    // The column now stores codes, so the text X is reached only through the new labels.
    EXPECT_EQ(KMisc::SortValueOrLabel(QStringLiteral("GRADE"), QStringLiteral("2")), QStringLiteral("X"));
    ASSERT_EQ(logged().size(), 1);
    EXPECT_TRUE(logged()[0].contains(QStringLiteral("\t\t<B>Overwrite: </B>GRADE\r\nA -> X\r\nB -> X\r\n\t")))
        << logged()[0].toStdString();
}

// Each case is mapped once, from its original value: bob becomes empty and is not then caught by
// the line that turns <missing> into "none". Ann has no line and keeps its spelling.
TEST_F(RecodeTest, DirectRecodingHandlesTheMissingValueOnBothSides) {
    const TRecodeRequest r =
        request(QStringLiteral("NAME"), {{{"<missing>"}, "none"}, {{"bob"}, "<missing>"}});
    ASSERT_EQ(Recode(*dm, r), rrDone);
    EXPECT_EQ(column(QStringLiteral("NAME")), (QStringList{"ann", "", "cy", "none", "Ann"}));
}

TEST_F(RecodeTest, ANewVariableTakesTheSourceTypeAndCopiesWhatIsNotRecoded) {
    TRecodeRequest r = request(QStringLiteral("SCORE"), {{{"5"}, "50"}});
    r.overwrite = false;
    r.newName = QStringLiteral("score2");
    QString target;
    ASSERT_EQ(Recode(*dm, r, &target), rrDone);
    // The name typed as score2 comes back in capitals, and the table and the log use that form.
    EXPECT_EQ(target, QStringLiteral("SCORE2"));
    ASSERT_NE(dm->Table1.FindField(QStringLiteral("SCORE2")), nullptr);
    EXPECT_EQ(dm->Table1.FindField(QStringLiteral("SCORE2"))->DataType(), ftFloat);
    EXPECT_EQ(column(QStringLiteral("SCORE2")), (QStringList{"2.5", "50", "50", "", "7"}));
    EXPECT_EQ(column(QStringLiteral("SCORE")), (QStringList{"2.5", "5", "5", "", "7"}))
        << "the source is kept";
    EXPECT_TRUE(
        logged().value(0).contains(QStringLiteral("<B>Recode: </B>SCORE\r\n<B>Into: </B>SCORE2\r\n")));

    // A string variable into a new one wide enough for its longest text.
    TRecodeRequest s = request(QStringLiteral("NAME"), {{{"cy"}, "a much longer name"}});
    // The new text has 18 characters and NAME holds 8, so copying the source's width would cut it
    // short.
    s.overwrite = false;
    s.newName = QStringLiteral("NAME2");
    ASSERT_EQ(Recode(*dm, s), rrDone);
    EXPECT_EQ(column(QStringLiteral("NAME2")), (QStringList{"ann", "bob", "a much longer name", "", "Ann"}));
}

// "high" is no number, so the result needs codes with labels. Overwriting SCORE that way is
// refused before any value or log entry is written; the same lines into a new variable give an
// integer column.
TEST_F(RecodeTest, ANumberSourceWithATextValueBecomesNominalUnlessAFloatIsOverwritten) {
    TRecodeRequest r = request(QStringLiteral("SCORE"), {{{"5", "7"}, "high"}});
    ASSERT_EQ(Recode(*dm, r), rrFloatToNominal);
    EXPECT_EQ(ui.messages.back().message,
              QStringLiteral("Cannot transform a floating point variable into a nominal one!"));
    EXPECT_EQ(column(QStringLiteral("SCORE")), (QStringList{"2.5", "5", "5", "", "7"}));
    EXPECT_TRUE(logged().isEmpty());

    r.overwrite = false;
    r.newName = QStringLiteral("LEVEL");
    ASSERT_EQ(Recode(*dm, r), rrDone);
    EXPECT_EQ(dm->Table1.FindField(QStringLiteral("LEVEL"))->DataType(), ftInteger);
    // Codes: the values left (2.5) then the new value; the missing score stays empty.
    EXPECT_EQ(column(QStringLiteral("LEVEL")), (QStringList{"1", "2", "2", "", "2"}));
    EXPECT_EQ(KMisc::GetVar(QStringLiteral("LEVEL"))->ValueLabel, (QStringList{"1 = '2.5'", "2 = 'high'"}));
}

// The source's own name is a conflict, while another existing variable leads to a question. Both
// ways out must leave the table and the log as they were.
TEST_F(RecodeTest, NamesThatConflictOrAreRefusedChangeNothing) {
    TRecodeRequest r = request(QStringLiteral("NAME"), {{{"ann"}, "x"}});
    r.overwrite = false;
    r.newName = QStringLiteral("NAME");
    EXPECT_EQ(Recode(*dm, r), rrNameConflict);
    EXPECT_EQ(ui.messages.back().message, QStringLiteral("Conflict in variable names"));
    r.newName = QStringLiteral("GRADE");
    // Queues the No that the overwrite question will receive.
    ui.answers = {UiServices::mrNo};
    EXPECT_EQ(Recode(*dm, r), rrDeclined);
    EXPECT_EQ(ui.messages.back().message, QStringLiteral("Do you want to overwrite GRADE"));
    EXPECT_EQ(column(QStringLiteral("GRADE")), (QStringList{"1", "2", "3", "4", ""}));
    EXPECT_TRUE(logged().isEmpty());
}

// The filter lets only the first case through, yet bob and Ann are recoded too, so Recode has to
// look past the filter and then put it back.
TEST_F(RecodeTest, TheCaseFilterDoesNotLimitTheRecodingAndHoldsAfterwards) {
    dm->Table1.SetFilter(QStringLiteral("GRADE = 1"));
    dm->Table1.SetFiltered(true);
    TRecodeRequest r;
    r.source = DescribeSource(*dm, QStringLiteral("NAME"));
    r.lines.Start({QStringLiteral("ann"), QStringLiteral("bob")});
    r.lines.Add({0, 1}, QStringLiteral("p"));
    ASSERT_EQ(Recode(*dm, r), rrDone);
    // This has to come before column(), which switches the filter off itself.
    EXPECT_TRUE(dm->Table1.Filtered());
    EXPECT_EQ(column(QStringLiteral("NAME")), (QStringList{"p", "p", "cy", "", "p"}))
        << "values match without letter case";
}

}  // namespace

}  // namespace recode_test
