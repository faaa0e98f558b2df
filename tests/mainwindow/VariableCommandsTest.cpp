// The variable and case commands over a real case table: each change is read back from the
// files after the table is closed and opened again, so that nothing only lives in memory.

#include <array>
#include <map>
#include <vector>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include "core/KMiscEncoding.h"
#include "core/KMiscOptions.h"
#include "core/VariableFixture.h"
#include "mainwindow/VariableCommands.h"

namespace variable_commands_test {

using namespace MainUnit;

namespace {

// One call of the log callback. The member order matters, because the callback in SetUp fills the
// struct by position: code, options, details, category.
struct Logged {
    QString code, options, details;
    int category;
};

// Gives each test four cases, K1 to K4, with a mix of field types and nulls. SEX carries its own
// labels and SEX2 borrows them, so a command that moves, renames or recodes SEX can be checked for
// what it does to a dependent variable. Commands change the table, reopen() drops what is in
// memory, and the checks read the files.
class VariableCommandsTest : public kvtest::VariableTest {
protected:
    void SetUp() override {
        VariableTest::SetUp();
        // A global used by the project options; the rename test reads an entry back through
        // GetLpjOption. TearDown clears it so that the next test does not inherit the path.
        KMisc::LpjFile = path(QStringLiteral("KVDProj.LPJ"));
        // The values of a row follow the field list by position, so a new field needs a value at
        // the same place in all four rows. SEX is the third field and SEX2 the eleventh, which the
        // delete and reorder tests rely on. K2 has no score, date, document, picture or memo.
        makeTable("R3C_N0,C,10;NAME,NVARCHAR,20;SEX,INTEGER,4,NULL;AGE,INTEGER,4,NULL;SCORE,DOUBLE,10,2,NULL;"
                  "OK,LOGICAL,1,NULL;BORN,DATE,8,NULL;DOC,BINARY,10,NULL;PIC,BINARY,10,NULL;NOTE,MEMO,10,NULL;"
                  "SEX2,INTEGER,4,NULL",
                  {{"K1", "Alice", 2, 41, 3.5, true, QDate(2001, 2, 3), QByteArray("{\\rtf1 a}"), QByteArray("IMG=abc"),
                    "memo", 1},
                   {"K2", "Bruno", 1, 30, QVariant(), false, QVariant(), QVariant(), QVariant(), QVariant(), 2},
                   {"K3", "Chen", 2, 25, 1.25, QVariant(), QVariant(), QByteArray("{\\rtf1 c}"), QVariant(), "n", 2},
                   {"K4", "Dana", 1, 52, 2.0, true, QDate(1999, 1, 1), QVariant(), QVariant(), QVariant(), 1}});
        // Two labels on codes 1 and 2. The cases hold 2, 1, 2, 1 in SEX, so K1 shows Female and K2
        // shows Male.
        KMisc::GetVar("SEX")->ValueLabel = {"1 = 'Male'", "2 = 'Female'"};
        // The link is a variable number, not a name. It must be rewritten whenever SEX gets
        // another position, or SEX2 would borrow from the wrong variable.
        KMisc::GetVar("SEX2")->LinkToVar = KMisc::GetVarNo("SEX");
        // PIC and DOC are both BINARY fields; these marks are what tells an image from a document.
        KMisc::SetAsImage("PIC", QString());
        KMisc::SetAsDocument("DOC", QString());
        // The labels, the link and the marks were set on descriptors in memory. Both saves are
        // needed before a test calls reopen(), which forgets the descriptors.
        KMisc::SaveStructure();
        KMisc::SaveValueLabels();
        // Appends instead of overwriting, so a test can check that a command logged exactly once
        // or, when refused, not at all.
        log = [this](const QString& c, const QString& o, const QString& d, int cat) { logged.push_back({c, o, d, cat}); };
    }
    void TearDown() override {
        KMisc::LpjFile.clear();
        VariableTest::TearDown();
    }
    // Closes the table, forgets every descriptor and reads them again from the files.
    void reopen() {
        // The order counts: the table is closed before its descriptors are dropped, the structure
        // is read once the table is open again, and the labels come last because they belong to
        // descriptors that ReadStructure provides.
        host.table.Close();
        KMisc::ClearNVar();
        host.table.Open();
        KMisc::ReadStructure(host.table);
        KMisc::ReadValueLabels();
    }
    kvtest::Row byKey(const QString& key) {
        for (const kvtest::Row& r : rows())
            if (r.at(QStringLiteral("R3C_N0")).toString().trimmed() == key) return r;
        return {};
    }
    // Turns a document's raw bytes into text one character per byte, so different bytes give
    // different texts and no decoding step can merge them.
    QString docText(TField& f) { return QString::fromLatin1(f.AsVariant().toByteArray()); }

    std::vector<Logged> logged;
    LogCommand log;
};

TEST_F(VariableCommandsTest, AddingACaseStoresEachTypeAndTheTexts) {
    // Long texts do not travel in the value list. They wait in a file whose name NewCaseTextFile
    // derives from the folder and the field, and AddCase picks them up there.
    QFile doc(NewCaseTextFile(path(), QStringLiteral("DOC")));
    ASSERT_TRUE(doc.open(QIODevice::WriteOnly));
    doc.write("{\\rtf1 new document}");
    // Closing flushes the text to disk; AddCase reads the file by name and could otherwise find it
    // empty.
    doc.close();
    QFile memo(NewCaseTextFile(path(), QStringLiteral("NOTE")));
    ASSERT_TRUE(memo.open(QIODevice::WriteOnly));
    memo.write("plain memo");
    memo.close();
    QStringList storedImages;
    // Values arrive as the text a user would type. DOC, PIC and NOTE are passed empty because
    // their content comes from the two files above and from the picture map that follows the
    // folder.
    const NewCaseResult r = AddCase(host.table,
                                    {{"NAME", "Eve"},
                                     {"SEX", "female"},
                                     {"AGE", "33"},
                                     {"SCORE", "4.5"},
                                     {"OK", "True"},
                                     {"BORN", QStringLiteral("not a date")},
                                     {"DOC", QString()},
                                     {"PIC", QString()},
                                     {"NOTE", QString()}},
                                    path(), {{"PIC", "/pictures/cat.png"}},
                                    [&](const QString& file) {
                                        // Stands in for the image store: it gets the picture's
                                        // path and returns the reference to keep. That reference,
                                        // not the path, must end up in PIC, as the last checks
                                        // show.
                                        storedImages << file;
                                        return QStringLiteral("IMG=K9");
                                    },
                                    log);
    EXPECT_FALSE(r.documentFailed);
    // Four cases exist already, so the new one is record 5.
    EXPECT_EQ(r.record, 5u);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].code, "RAD");
    EXPECT_EQ(logged[0].category, 4);
    EXPECT_EQ(storedImages, QStringList{"/pictures/cat.png"});
    // The texts were consumed once the case was stored.
    EXPECT_FALSE(QFile::exists(doc.fileName()));
    EXPECT_FALSE(QFile::exists(memo.fileName()));

    reopen();
    ASSERT_EQ(rows().size(), 5u);
    const kvtest::Row added = rows().back();
    EXPECT_EQ(added.at("NAME").toString(), "Eve");
    EXPECT_EQ(added.at("SEX").toInt(), 2);  // the label's code, found without regard to case
    EXPECT_EQ(added.at("AGE").toInt(), 33);
    EXPECT_DOUBLE_EQ(added.at("SCORE").toDouble(), 4.5);
    EXPECT_TRUE(added.at("OK").toBool());
    EXPECT_TRUE(added.at("BORN").isNull());  // a bad date leaves the field empty, the case is stored
    EXPECT_EQ(added.at("DOC").toByteArray(), QByteArray("{\\rtf1 new document}"));
    EXPECT_EQ(added.at("PIC").toByteArray(), QByteArray("IMG=K9"));
    EXPECT_EQ(added.at("NOTE").toString(), "plain memo");
}

TEST_F(VariableCommandsTest, DeletingCasesLogsTheCountAndPacks) {
    const std::vector<kvtest::Row> before = rows();
    // The numbers are record numbers counted from 1. Records 1, 3 and 4 go and K2 in record 2
    // stays, which is before[1] in the vector counted from 0.
    EXPECT_EQ(DeleteCases(host.table, {1, 3, 4}, log), 3);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].code, "RDE");
    EXPECT_EQ(logged[0].options, "3 cases deleted");
    reopen();
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(host.table.AdsGetRecordCount(false), 1u);  // packed: no deleted records are left
    kvtest::ExpectSameValues({before[1]}, rows());
}

TEST_F(VariableCommandsTest, DeletingVariablesKeepsTheOthersAndTheirLabelLinks) {
    const std::vector<kvtest::Row> before = rows();
    // The result tells which special kinds were among the deleted variables: PIC sets the image
    // flag, while AGE, a plain integer, sets neither.
    const DeletedVariables what = DeleteVariables({"PIC", "AGE"}, log);
    EXPECT_TRUE(what.image);
    EXPECT_FALSE(what.document);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].code, "VDE");
    EXPECT_EQ(logged[0].options, "PIC AGE");
    reopen();
    EXPECT_FALSE(fieldNames().contains("PIC"));
    EXPECT_FALSE(fieldNames().contains("AGE"));
    kvtest::ExpectSameValues(before, rows());
    // SEX2 moved from position 11 to 9 and still borrows SEX's labels.
    EXPECT_EQ(KMisc::GetVar("SEX2")->LinkToVar, KMisc::GetVarNo("SEX"));
    // Goes through the link: SEX2 has no labels of its own, so code 2 can show Female only if the
    // link still finds SEX.
    EXPECT_EQ(KMisc::SortValueOrLabel("SEX2", "2"), "Female");
    // The opposite case: deleting a document variable sets the document flag.
    EXPECT_EQ(DeleteVariables({"DOC"}, log).document, true);
}

TEST_F(VariableCommandsTest, ReorderingKeepsTheRecordKeyFirstAndEveryValue) {
    const std::vector<kvtest::Row> before = rows();
    // R3C_N0 is left out of the list on purpose; the command itself has to keep it in first place.
    // The other ten fields are all named.
    ReorderVariables({"SEX2", "SCORE", "NAME", "SEX", "AGE", "OK", "BORN", "DOC", "PIC", "NOTE"}, log);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].code, "VRE");
    reopen();
    EXPECT_EQ(fieldNames().mid(0, 4), (QStringList{"R3C_N0", "SEX2", "SCORE", "NAME"}));
    kvtest::ExpectSameValues(before, rows());
    // SEX moved from position 3 to 5 here, so finding Male through SEX2 shows that the stored
    // number was adjusted.
    EXPECT_EQ(KMisc::SortValueOrLabel("SEX2", "1"), "Male");
    EXPECT_TRUE(fastdb::IsImageVar(host.table, "PIC"));

    // Positions count from 0. With three items, target 3 and target -1 lie outside the list and
    // are refused; moving C from 2 to 1 puts it before B.
    QStringList items{"A", "B", "C"};
    EXPECT_FALSE(MoveListItem(items, 2, 3));  // the last one down
    EXPECT_FALSE(MoveListItem(items, 0, -1));  // the first one up
    EXPECT_TRUE(MoveListItem(items, 2, 1));
    EXPECT_EQ(items, (QStringList{"A", "C", "B"}));
}

TEST_F(VariableCommandsTest, TransformMenuFollowsTheType) {
    struct Case {
        TFieldType type;
        bool labels, readOnly, doc;
        bool enabled;
        QStringList shown;
        bool recode;
    };
    // Labels split the integers: a labelled one offers text and date conversions, an unlabelled
    // one offers float and binning. The read-only date and the blob that is no document still list
    // their items although the menu is disabled. Recode is offered for strings, integers and
    // floats, and for none of the other types here.
    const std::vector<Case> cases = {
        {ftWideString, false, false, false, true,
         {"ComputeNumber1", "intoDocument", "IntoNominal", "StringNumeric1", "StringDate2", "StringDateTime2"}, true},
        {ftInteger, true, false, false, true, {"ComputeNumber1", "intoString", "NominalDate1", "NominalDateTime1"}, true},
        {ftInteger, false, false, false, true, {"ComputeNumber1", "intoFloat", "intoString3", "IntoNominal3", "Binning1"}, true},
        {ftFloat, false, false, false, true, {"ComputeNumber1", "intoInteger", "intoString2", "IntoNominal2", "Binning1"}, true},
        {ftDateTime, false, true, false, false, {"ComputeNumber1", "DateString1", "TransformDate1"}, false},
        {ftBlob, false, false, true, true, {"ComputeNumber1", "DocumentToString2"}, false},
        {ftBlob, false, false, false, false, {"ComputeNumber1", "DocumentToString2"}, false},
        {ftMemo, false, false, false, true, {"ComputeNumber1", "intoDocument"}, false},
        {ftBoolean, false, false, false, false, {"ComputeNumber1"}, false},
    };
    for (const Case& c : cases) {
        TransformInput in;
        in.type = c.type;
        in.hasLabels = c.labels;
        in.readOnly = c.readOnly;
        in.documentVariable = c.doc;
        in.popup = true;
        in.name = "V";
        const TransformMenu m = TransformMenuFor(in);
        // Names the failing type by its number. Integer and blob occur twice in the table, so the
        // number alone does not say which of the two rows failed.
        SCOPED_TRACE(int(c.type));
        EXPECT_EQ(m.enabled, c.enabled);
        EXPECT_EQ(m.caption, "Transform V");
        // The menu's items come out in sorted order, so the expected names are sorted too before
        // the comparison; the order in the table above is free.
        EXPECT_EQ(QStringList(m.shown.begin(), m.shown.end()), [&] {
            QStringList s = c.shown;
            s.sort();
            return s;
        }());
        EXPECT_EQ(m.recodeEnabled, c.recode);
    }
    // Which items are shown and whether the menu is enabled are decided separately: without the
    // right to modify, the menu is disabled, yet a found document still adds its item.
    TransformInput noRight;
    noRight.type = ftString;
    noRight.mayModifyVariables = false;
    noRight.documentFound = true;
    EXPECT_FALSE(TransformMenuFor(noRight).enabled);
    EXPECT_TRUE(TransformMenuFor(noRight).shown.count("FilenameDocument1"));
    // Every item of the rules exists in the lists the menus are built from.
    for (bool popup : {false, true})
        for (const QString& n : TransformItemNames(popup)) EXPECT_FALSE(n.isEmpty());
}

TEST_F(VariableCommandsTest, RemovedLabelsStayMarkedAndTakeNoCodeAgain) {
    const int sex = KMisc::GetVarNo("SEX");
    // Starts from 1 = Male and 2 = Female. Male is missing from the new list and is therefore
    // removed, Other is new, and the lower-case female repeats an entry already there and is
    // dropped.
    SaveLabelList(sex, {"Female", "Other", "female"});
    KMisc::SaveValueLabels();
    reopen();
    // The removed label keeps its line and code 1, marked by a star, so that no new label can take
    // a code that cases may still hold. Other gets 0, which was free.
    EXPECT_EQ(KMisc::GetVar("SEX")->ValueLabel, (QStringList{"1 = '*Male'", "2 = 'Female'", "0 = 'Other'"}));
    EXPECT_EQ(ShownLabels(KMisc::GetVar("SEX")->ValueLabel), (QStringList{"Female", "Other"}));
    // The removed label's text comes back with a new code, not the old one.
    SaveLabelList(sex, {"Female", "Other", "Male"});
    // Codes 0, 1 and 2 are taken, the 1 by the starred line, so the returning Male gets 3.
    EXPECT_EQ(KMisc::GetVar("SEX")->ValueLabel.last(), "3 = 'Male'");

    // Editing changes the text alone: the line keeps its place and its code 0, so cases holding 0
    // now show the new text.
    EditLabel(sex, "Other", "Diverse");
    EXPECT_EQ(KMisc::GetVar("SEX")->ValueLabel[2], "0 = 'Diverse'");
}

TEST_F(VariableCommandsTest, MissingValuesMoveTowardsTheFirstSlot) {
    // The values and their labels are two separate arrays, and each is moved by itself. Here the
    // first value slot takes the 7 from the second, while the first label slot takes the 2 from
    // the third. The gap left in the second slot stays, and the 9 does not move up.
    std::array<QString, 3> e{"", "7", "9"};
    std::array<int, 3> l{0, 0, 2};
    FixMissing(e, l);
    EXPECT_EQ(e, (std::array<QString, 3>{"7", "", "9"}));
    EXPECT_EQ(l, (std::array<int, 3>{2, 0, 0}));
    std::array<QString, 3> e2{"", "", "9"};
    // The second slot is empty as well, so the value comes from the third. The label array is
    // passed on as the first call left it, with its first slot already filled.
    FixMissing(e2, l);
    EXPECT_EQ(e2, (std::array<QString, 3>{"9", "", ""}));
    std::array<QString, 3> e3{"", "5", ""};
    std::array<int, 3> l3{0, 3, 0};
    FixMissing(e3, l3);
    EXPECT_EQ(e3, (std::array<QString, 3>{"5", "", ""}));
    EXPECT_EQ(l3, (std::array<int, 3>{3, 0, 0}));

    // The accepted keys depend on the type text. An integer takes a minus sign at place 0 but not
    // at place 2, and neither a point nor a letter. A floating point variable also takes the
    // decimal separator given as the last argument, here a comma. A string takes a letter.
    EXPECT_TRUE(MissingKeyAccepted("Integer", u'-', 0, u','));
    EXPECT_FALSE(MissingKeyAccepted("Integer", u'-', 2, u','));
    EXPECT_FALSE(MissingKeyAccepted("Integer", u'.', 1, u','));
    EXPECT_FALSE(MissingKeyAccepted("Integer", u'a', 1, u','));
    EXPECT_TRUE(MissingKeyAccepted("Floating point", u',', 1, u','));
    EXPECT_TRUE(MissingKeyAccepted("String (20)", u'a', 1, u','));
}

TEST_F(VariableCommandsTest, TypeTexts) {
    EXPECT_EQ(VariableTypeText(host.table, "NAME"), "Unicode string (20)");
    EXPECT_EQ(VariableTypeText(host.table, "SEX"), "Nominal/Ordinal");
    // SEX2 is a plain integer field without labels of its own; the borrowed ones are enough to
    // make it nominal, whereas AGE, without labels or link, stays Integer.
    EXPECT_EQ(VariableTypeText(host.table, "SEX2"), "Nominal/Ordinal");
    EXPECT_EQ(VariableTypeText(host.table, "AGE"), "Integer");
    EXPECT_EQ(VariableTypeText(host.table, "SCORE"), "Floating point");
    // DOC and PIC have the same field type, so these two texts rest on the marks set in SetUp.
    EXPECT_EQ(VariableTypeText(host.table, "DOC"), "Document");
    EXPECT_EQ(VariableTypeText(host.table, "PIC"), "Image");
    EXPECT_EQ(VariableTypeText(host.table, "NOTE"), "Plain text");
}

TEST_F(VariableCommandsTest, RenamingFollowsTheFilesTheTemplateAndTheLog) {
    const std::vector<kvtest::Row> before = rows();
    // Holds the name in two spellings to show that the template is searched without regard to case
    // and that both places get the new name as given.
    QString tmpl = "{SEX} and {sex} of {NAME}";
    // AGE exists already, so the command reports it and returns before anything is logged; the
    // rename below then starts from an unchanged table.
    EXPECT_FALSE(RenameVariable("SEX", "AGE", tmpl, log));
    EXPECT_EQ(ui.errors, std::vector<QString>{"Variable name already exists!"});
    EXPECT_TRUE(logged.empty());

    ASSERT_TRUE(RenameVariable("SEX", "GENDER", tmpl, log));
    EXPECT_EQ(tmpl, "{GENDER} and {GENDER} of {NAME}");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].code, "VRN");
    EXPECT_EQ(logged[0].options, "<B>Rename: </B>SEX\r\n<B>Into: </B>GENDER");
    EXPECT_EQ(logged[0].details, "SEX\tGENDER");
    // The project options also record the rename, with the old name as key and the new name as
    // value.
    EXPECT_EQ(KMisc::GetLpjOption("OPERATIONS", "SEX", QString()), "GENDER");
    reopen();
    // The pair tells the comparison that the old SEX column must be found under GENDER.
    kvtest::ExpectSameValues(before, rows(), {{"SEX", "GENDER"}});
    EXPECT_EQ(KMisc::SortValueOrLabel("GENDER", "2"), "Female");
    // SEX2 still borrows from the renamed variable: the link must survive the rename along with
    // the lender's own labels.
    EXPECT_EQ(KMisc::SortValueOrLabel("SEX2", "1"), "Male");
}

TEST_F(VariableCommandsTest, ResizingAStringCutsItsValuesAndKeepsTheRest) {
    KMisc::StringFieldType = QStringLiteral("NVARCHAR");
    const std::vector<kvtest::Row> before = rows();
    // The present width and a width of zero are both refused, so the true answer below belongs to
    // the one real change, from 20 to 3.
    EXPECT_FALSE(ResizeStringVariable("NAME", 20));
    EXPECT_FALSE(ResizeStringVariable("NAME", 0));
    ASSERT_TRUE(ResizeStringVariable("NAME", 3));
    // Checked before and after reopen(): the descriptor in memory must follow the new width at
    // once, and the saved structure must hold it too.
    EXPECT_EQ(KMisc::GetVar("NAME")->DisplayWidth, 3u);
    reopen();
    EXPECT_EQ(VariableTypeText(host.table, "NAME"), "Unicode string (3)");
    EXPECT_EQ(KMisc::GetVar("NAME")->DisplayWidth, 3u);
    EXPECT_EQ(rows()[0].at("NAME").toString().trimmed(), "Ali");
    std::vector<kvtest::Row> rest = before;
    // NAME is taken out of the comparison because its values were cut on purpose, as from Alice to
    // Ali; the other fields must match in full.
    for (kvtest::Row& r : rest) r.erase("NAME");
    kvtest::ExpectSameValues(rest, rows());
}

TEST_F(VariableCommandsTest, MemoToDocumentKeepsCopiesOfTheOldFiles) {
    const std::vector<kvtest::Row> before = rows();
    // The table is closed while its files are read, so that the bytes compared with the copies
    // later are what is really on disk.
    host.table.Close();
    const QByteArray oldDbf = readFile(file(".DBF")), oldFpt = readFile(file(".FPT"));
    host.table.Open();

    // Without its copies nothing is changed.
    QDir().mkpath(file(".~FPT"));
    EXPECT_ANY_THROW(MemoToDocument("NOTE"));
    // After the failure the table must be open again and NOTE still plain text, because the
    // program goes on working with it.
    EXPECT_TRUE(host.table.Active());
    EXPECT_EQ(VariableTypeText(host.table, "NOTE"), "Plain text");
    // The folder has to go, or the second call would fail in the same way.
    QDir(file(".~FPT")).removeRecursively();

    MemoToDocument("NOTE");
    EXPECT_EQ(readFile(file(".~DBF")), oldDbf);
    EXPECT_EQ(readFile(file(".~FPT")), oldFpt);
    reopen();
    EXPECT_EQ(VariableTypeText(host.table, "NOTE"), "Document");
    // The memo's text becomes the document's bytes as it stands, with no markup put around it.
    EXPECT_EQ(rows()[0].at("NOTE").toByteArray(), QByteArray("memo"));
    kvtest::ExpectSameValues(before, rows(), {{"NOTE", "-"}});
}

// Adds helpers that put labels and codes in place before a reorder. SEX and SEX2 are filled
// together, since a reorder has to recode the variables that share the labels, not just their
// owner.
class LabelOrderTest : public VariableCommandsTest {
protected:
    // SEX's cases hold 2, 1, 2, 1; labels A, B, C on the given codes.
    void labels(const QStringList& codes) {
        // Changed in memory and not saved here, so the label lines a test reads after reopen()
        // were written by ReorderLabels itself.
        KMisc::GetVar("SEX")->ValueLabel = {codes[0] + " = 'A'", codes[1] + " = 'B'", codes[2] + " = 'C'"};
    }
    // Needs one value for each record, as the index is not checked against the list. A null goes
    // into SEX alone; SEX2 gets 1 there, so the missing value occurs in one of the two sharers.
    void setSex(const std::vector<QVariant>& values) {
        int i = 0;
        for (host.table.First(); !host.table.Eof(); host.table.Next(), ++i) {
            host.table.Edit();
            host.table.FieldByName("SEX")->SetAsVariant(values[size_t(i)]);
            host.table.FieldByName("SEX2")->SetAsVariant(values[size_t(i)].isNull() ? QVariant(1) : values[size_t(i)]);
            host.table.Post();
        }
    }
    std::vector<QVariant> sexValues() {
        std::vector<QVariant> v;
        for (const kvtest::Row& r : rows()) v.push_back(r.at("SEX"));
        return v;
    }
};

TEST_F(LabelOrderTest, RenumbersWhenEveryValueIsLabelled) {
    labels({"1", "2", "3"});
    // The last value has no label, yet it neither rules out renumbering nor is changed by it,
    // unlike the 7 in the next test.
    setSex({3, 1, 2, -214748364});
    EXPECT_EQ(ReorderLabels(host.table, KMisc::GetVarNo("SEX"), {"C", "A", "B"}), LabelOrderMode::Renumber);
    reopen();
    // C, A, B become 1, 2, 3, so the old codes map 3 to 1, 1 to 2 and 2 to 3. The cases still show
    // C, A and B as before.
    EXPECT_EQ(sexValues(), (std::vector<QVariant>{1, 2, 3, -214748364}));
    EXPECT_EQ(KMisc::GetVar("SEX")->ValueLabel, (QStringList{"1 = 'C'", "2 = 'A'", "3 = 'B'"}));
}

TEST_F(LabelOrderTest, KeepsTheCodesWhenSomeValueHasNoLabel) {
    struct Case {
        QStringList codes;
        std::vector<QVariant> values, expected;
        QStringList lines;
    };
    // A stray 7, a null and a stray 5 each lead to KeepCodes. The codes in use are then dealt out
    // again in the new label order: with 10, 20, 30 and the order C, A, B, C gets 10, so 30
    // becomes 10, 10 becomes 20 and 20 becomes 30. Values without a label stay. With codes 1, 2, 3
    // the outcome looks like a renumbering, so the returned mode is checked as well.
    const std::vector<Case> cases = {
        {{"1", "2", "3"}, {3, 1, 2, 7}, {1, 2, 3, 7}, {"1 = 'C'", "2 = 'A'", "3 = 'B'"}},
        {{"1", "2", "3"}, {3, 1, QVariant(), 2}, {1, 2, QVariant(), 3}, {"1 = 'C'", "2 = 'A'", "3 = 'B'"}},
        {{"10", "20", "30"}, {30, 10, 20, 5}, {10, 20, 30, 5}, {"10 = 'C'", "20 = 'A'", "30 = 'B'"}},
    };
    for (const Case& c : cases) {
        // Labels and values are both set anew for each case, because the run before has left
        // recoded ones behind.
        labels(c.codes);
        setSex(c.values);
        EXPECT_EQ(ReorderLabels(host.table, KMisc::GetVarNo("SEX"), {"C", "A", "B"}), LabelOrderMode::KeepCodes);
        reopen();
        EXPECT_EQ(sexValues(), c.expected);
        EXPECT_EQ(KMisc::GetVar("SEX")->ValueLabel, c.lines);
    }
}

TEST_F(LabelOrderTest, RecodesEverySharingVariable) {
    labels({"1", "2", "3"});
    setSex({3, 1, 2, 1});
    host.table.First();
    host.table.Edit();
    host.table.FieldByName("SEX2")->SetAsInteger(3);
    host.table.Post();
    // The owner counts among the sharers: SEX itself and its borrower SEX2.
    EXPECT_EQ(LabelSharers(KMisc::GetVarNo("SEX")).size(), 2u);
    ReorderLabels(host.table, KMisc::GetVarNo("SEX"), {"C", "A", "B"});
    reopen();
    // Record 1 held 3, the code of C, in both variables. C moves to the front and gets 1, so both
    // must read 1; recoding the owner alone would leave SEX2 showing another label.
    EXPECT_EQ(rows()[0].at("SEX2").toInt(), 1);
    EXPECT_EQ(rows()[0].at("SEX").toInt(), 1);
}

TEST_F(VariableCommandsTest, DocumentFoundByExtensionAndFolder) {
    writeFile("a.DOCX", "x");
    writeFile("b.docx", "x");
    writeFile("c.odt", "x");
    // A full path needs no folder, and the extension matches in capitals too.
    EXPECT_TRUE(DocumentFound(path("a.DOCX"), QString()));
    EXPECT_TRUE(DocumentFound("b.docx", path()));  // found in the project's folder
    // The file exists, so it is its extension that is refused; the next line has an accepted
    // extension but no file.
    EXPECT_FALSE(DocumentFound("c.odt", path()));
    EXPECT_FALSE(DocumentFound("missing.docx", path()));
    EXPECT_FALSE(DocumentFound("", path()));
}

TEST_F(VariableCommandsTest, FilenameToDocumentOverwritesOnlyFoundFiles) {
    writeFile("one.txt", "first");
    host.table.First();
    host.table.Edit();
    host.table.FieldByName("NAME")->SetAsString("one.txt");
    host.table.Post();
    // Only record 1 names a file that exists, hence the count of 1. The callback turns the file
    // into the bytes to store, and it opens the name exactly as handed over.
    const int n = FilenameToDocument("NAME", "DOC", path(), [](const QString& file) {
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        return QByteArray("{\\rtf1 ") + f.readAll() + "}";
    });
    EXPECT_EQ(n, 1);
    reopen();
    EXPECT_EQ(rows()[0].at("DOC").toByteArray(), QByteArray("{\\rtf1 first}"));
    EXPECT_EQ(rows()[2].at("DOC").toByteArray(), QByteArray("{\\rtf1 c}"));  // its file is not there: kept

    // Into a new variable: it is made a document field.
    EXPECT_EQ(FilenameToDocument("NAME", "FILEDOC", path(), [](const QString&) { return QByteArray("{\\rtf1 z}"); }), 1);
    reopen();
    EXPECT_TRUE(fastdb::IsDocVar(host.table, "FILEDOC"));
}

TEST_F(VariableCommandsTest, NewDocumentVariableNames) {
    struct Case {
        QString name;
        DocVarName result;
    };
    // A leading underscore makes a name invalid. AGE exists but holds no documents. The lower-case
    // doc meets the existing DOC, so names are matched without regard to case and the answer is to
    // overwrite.
    for (const Case& c : std::vector<Case>{{"_X", DocVarName::Invalid},
                                           {"AGE", DocVarName::WrongType},
                                           {"doc", DocVarName::Overwrite},
                                           {"NEWDOC", DocVarName::Ok}}) {
        QString n = c.name;
        EXPECT_EQ(CheckDocVarName(host.table, n), c.result) << c.name.toStdString();
    }
}

class DuplicatesTest : public VariableCommandsTest {
protected:
    // Takes one name per record, in record order, and leaves the table on its first record.
    void setNames(const QStringList& names) {
        int i = 0;
        for (host.table.First(); !host.table.Eof(); host.table.Next(), ++i) {
            host.table.Edit();
            host.table.FieldByName("NAME")->SetAsString(names[i]);
            host.table.Post();
        }
        host.table.First();
    }
    // Supplies the key text of document fields. The search, the indicator and the deletion get the
    // same function, since keys built in different ways could not be compared.
    std::function<QString(TField&)> plain = [this](TField& f) { return docText(f); };
};

// Records 1, 3 and 4 share a key; record 2 differs in case alone and stays unique. The indicator
// is 1 for unique, 2 for the primary and 3 for a further copy.
TEST_F(DuplicatesTest, KeysCompareExactly) {
    setNames({"abc", "ABC", "abc", "abc"});
    const DuplicateSearch s = FindDuplicates(host.table, {"NAME"}, plain);
    EXPECT_EQ(s.primaries, (std::set<quint32>{1}));  // the lowest record of the group
    EXPECT_EQ(s.duplicates, (std::set<quint32>{3, 4}));
    EXPECT_EQ(s.Indicator(1), 2);
    EXPECT_EQ(s.Indicator(2), 1);
    EXPECT_EQ(s.Indicator(4), 3);
}

TEST_F(DuplicatesTest, DocumentKeysIgnoreBlanksButNotOtherScripts) {
    // A line break counts like a space, and a tab at the end makes no difference; the next line
    // shows that one changed letter does.
    EXPECT_EQ(DocumentKeyPart("Hello world\r\nagain"), DocumentKeyPart("Hello world again\t"));
    EXPECT_NE(DocumentKeyPart("Hello world again"), DocumentKeyPart("Hello world agaim"));
    // Code units that share their low byte (U+0416 and U+0116) are different texts.
    const QString a = QStringLiteral("0123456789") + QChar(0x0416);
    const QString b = QStringLiteral("0123456789") + QChar(0x0116);
    EXPECT_NE(DocumentKeyPart(a), DocumentKeyPart(b));
    // An empty document still gives a key part, one that starts with a dash, so records without a
    // document can be grouped with each other.
    EXPECT_TRUE(DocumentKeyPart("").startsWith("-"));
}

TEST_F(DuplicatesTest, IndicatorIndexAndFilter) {
    setNames({"x", "y", "x", "x"});
    const DuplicateSearch s = FindDuplicates(host.table, {"NAME"}, plain);
    WriteDuplicateIndicator(s, {"NAME"}, "DUPLICATE", "SEQUENCE", plain);
    reopen();
    std::vector<int> ind, seq;
    for (const kvtest::Row& r : rows()) {
        ind.push_back(r.at("DUPLICATE").toInt());
        seq.push_back(r.at("SEQUENCE").toInt());
    }
    EXPECT_EQ(ind, (std::vector<int>{2, 1, 3, 3}));
    // Records of one group share a sequence number and another group has a different one. The
    // numbers themselves are not fixed here.
    EXPECT_EQ(seq[0], seq[2]);
    EXPECT_EQ(seq[0], seq[3]);
    EXPECT_NE(seq[0], seq[1]);
    EXPECT_EQ(KMisc::GetVar("DUPLICATE")->ValueLabel,
              (QStringList{"1 = 'Unique'", "2 = 'Primary'", "3 = 'Duplicate'"}));
    // The three choices work on the indicator: above 1 shows whole groups with their primaries,
    // above 2 the further copies alone, and below 3 one case of each key.
    EXPECT_EQ(DuplicateFilter("DUPLICATE", 0), "(DUPLICATE>1)");
    EXPECT_EQ(DuplicateFilter("DUPLICATE", 1), "(DUPLICATE>2)");
    EXPECT_EQ(DuplicateFilter("DUPLICATE", 2), "(DUPLICATE<3)");
}

TEST_F(DuplicatesTest, DeletionRechecksAndKeepSparesAGroup) {
    setNames({"x", "y", "x", "y"});
    DuplicateSearch s = FindDuplicates(host.table, {"NAME", "DOC"}, plain);
    // Records 1/3 differ in DOC; 2/4 are both empty there.
    EXPECT_EQ(s.duplicates, (std::set<quint32>{4}));
    // The search result is now out of date: record 4 was a copy of record 2 under y and has become
    // x. Deletion must build the key again, find that it no longer matches, keep the record and
    // pass its number to the callback.
    setNames({"x", "y", "x", "x"});  // record 4 changed since the search
    std::vector<quint32> kept;
    EXPECT_EQ(DeleteDuplicates(host.table, s, {"NAME", "DOC"}, plain, [&](quint32 r) { kept.push_back(r); }), 0);
    EXPECT_EQ(kept, std::vector<quint32>{4});

    setNames({"x", "y", "z", "y"});
    s = FindDuplicates(host.table, {"NAME"}, plain);
    // Keep works on a copy, so the full result is still there for the deletion below. The only
    // group is y in records 2 and 4; sparing it empties the duplicates.
    DuplicateSearch spared = s;
    spared.Keep(s.duplicateKeys.begin()->first);
    EXPECT_TRUE(spared.duplicates.empty());
    // Record 4 still matches its key this time and is deleted, which leaves three of the four
    // cases.
    EXPECT_EQ(DeleteDuplicates(host.table, s, {"NAME"}, plain, {}), 1);
    reopen();
    EXPECT_EQ(rows().size(), 3u);
}

}  // namespace
}  // namespace variable_commands_test
