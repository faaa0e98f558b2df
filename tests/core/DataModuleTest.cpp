/*
 * Drives a TDM data module over a case table in a temporary folder and a support database in
 * memory, then checks what it leaves in the tables, in the program-wide flags and with the window.
 * Tests build the case table with makeCases, act through the module or its tables, and read
 * win.calls, ui.messages or rows() afterwards. The window's call list keeps growing, so a test
 * that counts calls from one step clears it just before that step. Flags such as
 * KMisc::ProjectModified and DataM::FastBrowsing outlive a module, which is why the fixture resets
 * them around every test. Support tables must be opened with OpenSupDB before images are added.
 */
#include "DataModuleFixture.h"

#include "core/KMiscNumbers.h"

#include <QFile>
#include <QRegularExpression>

namespace kvtest::data_module_test {
namespace {

// Rows given to makeCases are positional, so they follow this order: key, name, age. A shorter row
// such as {"A000000001"} leaves NAME and AGE empty. AGE is declared NULL, which lets a test tell
// an empty age from zero.
const QString kCases = QStringLiteral("R3C_N0,CHAR,10;NAME,CHAR,20;AGE,INTEGER,4,NULL;");

// --- Creating the module: date formats -----------------------------------------------------------

struct DateCase {
    const char* userFormat;
    char16_t separator;
    // The table client's format has two-letter day and month and a four-letter year, whatever
    // widths the user has: "M/d/yy" becomes "MM/DD/YYYY".
    const char* clientFormat;
    // The program's own format keeps the user's order, widths and letter case, and just widens a
    // two-digit year: "M/d/yy" gives "M/d/yyyy", and "YY-MM-DD" gives "yyyy-MM-DD", while
    // "YYYY/MM/DD" passes unchanged.
    const char* programFormat;
    char16_t programSeparator;
};

class DateFormatTest : public DataModuleTest, public ::testing::WithParamInterface<DateCase> {};

TEST_P(DateFormatTest, ClientAndProgramFormatsFollowTheUsersShortDate) {
    const DateCase& c = GetParam();
    kv::rt::TFormatSettings user;
    user.ShortDateFormat = QString::fromLatin1(c.userFormat);
    user.DateSeparator = QChar(c.separator);
    // The fixture builds the module without this call, so the settings passed here take the place
    // of the machine's locale and the result doesn't depend on where the test runs.
    dm->DataModuleCreate(user);
    EXPECT_TRUE(AdsGetExact());
    EXPECT_EQ(AdsGetDateFormat(), QString::fromLatin1(c.clientFormat));
    EXPECT_EQ(dm->FormatSettings.ShortDateFormat, QString::fromLatin1(c.programFormat));
    EXPECT_EQ(dm->FormatSettings.DateSeparator, QChar(c.programSeparator));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, DateFormatTest,
    ::testing::Values(DateCase{"dd.MM.yyyy", u'.', "DD.MM.YYYY", "dd.MM.yyyy", u'.'},
                      DateCase{"M/d/yy", u'/', "MM/DD/YYYY", "M/d/yyyy", u'/'},
                      DateCase{"yyyy-MM-dd", u'-', "YYYY-MM-DD", "yyyy-MM-dd", u'-'},
                      DateCase{"d/M/yyyy", u'/', "DD/MM/YYYY", "d/M/yyyy", u'/'},
                      // Month first with "." as separator: the separator the format uses.
                      DateCase{"MM.dd.yy", u'.', "MM.DD.YYYY", "MM.dd.yyyy", u'.'},
                      DateCase{"YY-MM-DD", u'-', "YYYY-MM-DD", "yyyy-MM-DD", u'-'},
                      DateCase{"YYYY/MM/DD", u'/', "YYYY/MM/DD", "YYYY/MM/DD", u'/'}));

// --- Case-table handlers -------------------------------------------------------------------------

TEST_F(DataModuleTest, PostingACaseGivesAnEmptyKeyTenCharactersAndKeepsASetOne) {
    makeCases(kCases);
    // A generated key fills the whole CHAR,10 field with digits and letters, capital W excepted.
    const QRegularExpression shape(QStringLiteral("^[0-9A-VX-Za-z]{10}$"));
    TAdsTable& t = dm->Table1;
    t.Append();
    t.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("first"));
    t.Post();
    // Read back after the post, because the key is filled in while posting. It is kept to compare
    // with the same case after the edit below.
    const QString given = t.FieldByName(QStringLiteral("R3C_N0"))->AsString();
    EXPECT_TRUE(shape.match(given).hasMatch()) << given.toStdString();

    t.Append();
    t.FieldByName(QStringLiteral("R3C_N0"))->SetAsString(QStringLiteral("KEPT000001"));
    t.Post();
    EXPECT_EQ(t.FieldByName(QStringLiteral("R3C_N0"))->AsString(), QStringLiteral("KEPT000001"));

    // Editing a case keeps its key too.
    t.First();
    t.Edit();
    t.FieldByName(QStringLiteral("AGE"))->SetAsInteger(4);
    t.Post();
    EXPECT_EQ(t.FieldByName(QStringLiteral("R3C_N0"))->AsString(), given);

    EXPECT_TRUE(KMisc::ProjectModified);
    // Two appends and one edit make three posts, and every post must reach the window once for the
    // memo and once for the save command.
    EXPECT_EQ(win.calls.count(QStringLiteral("memoSaveData")), 3);
    EXPECT_EQ(win.calls.count(QStringLiteral("enableSave")), 3);
}

TEST_F(DataModuleTest, DuringFastBrowsingAPostLeavesTheWindowAloneButStillMarksTheProject) {
    makeCases(kCases);
    dm->StartFastBrowsing();
    // Opening the table and starting fast browsing may already have called the window. Clearing
    // here leaves just the calls made by the append and the post.
    win.calls.clear();
    dm->Table1.Append();
    dm->Table1.Post();
    // The key doesn't depend on the browsing state: a case added during a bulk pass still needs
    // one.
    EXPECT_EQ(dm->Table1.FieldByName(QStringLiteral("R3C_N0"))->AsString().size(), 10);
    EXPECT_TRUE(KMisc::ProjectModified);
    for (const char* call : {"memoSaveData", "enableSave", "readRecord", "refreshGrid"})
        EXPECT_FALSE(win.calls.contains(QString::fromLatin1(call))) << call;
    dm->StopFastBrowsing();
}

TEST_F(DataModuleTest, TheBeforePostHandlerCanBeRemovedAndAttachedAgain) {
    makeCases(kCases);
    dm->AttachBeforePost(dm->Table1, false);
    dm->Table1.Append();
    dm->Table1.Post();
    // With the handler removed nothing fills the key. The text is trimmed so that a field padded
    // with blanks counts as empty too.
    EXPECT_TRUE(dm->Table1.FieldByName(QStringLiteral("R3C_N0"))->AsString().trimmed().isEmpty());
    dm->AttachBeforePost(dm->Table1, true);
    dm->Table1.Append();
    dm->Table1.Post();
    EXPECT_EQ(dm->Table1.FieldByName(QStringLiteral("R3C_N0"))->AsString().size(), 10);
}

TEST_F(DataModuleTest, PostsToTable2MarkTheProjectOnlyWhenItIsTheCaseTable) {
    makeCases(kCases);
    AdsCreateTable(path(QStringLiteral("other.dbf")), kCases);
    for (const auto& [file, marks] : {std::pair{path(QStringLiteral("other.dbf")), false}, {KMisc::DbfFile, true}}) {
        // Cleared in each round, so that the flag read after the post can come from this round
        // alone.
        KMisc::ProjectModified = false;
        // Both are exclusive: the case table is closed while Table2 holds its file.
        if (marks) dm->Table1.Close();
        dm->Table2.TableName = file;
        dm->Table2.Open();
        dm->Table2.Append();
        dm->Table2.Post();
        // Both files get a key, so the handler on Table2 works for whatever table is open there.
        // Just the project flag depends on the file being KMisc::DbfFile.
        EXPECT_EQ(dm->Table2.FieldByName(QStringLiteral("R3C_N0"))->AsString().size(), 10);
        EXPECT_EQ(KMisc::ProjectModified, marks) << file.toStdString();
        dm->Table2.Close();
    }
}

TEST_F(DataModuleTest, ScrollingReloadsTheCaseUnlessABulkPassOrASwitchHoldsIt) {
    makeCases(kCases, {{QStringLiteral("A000000001")}, {QStringLiteral("A000000002")}});
    struct Case {
        // The switch held on during the round. The address of the local variable none marks the
        // round without a switch, and that variable is put back to false before the moves.
        bool* flag;
        bool reloads;
    };
    bool none = false;
    for (Case c : {Case{&none, true}, Case{&dm->SuppressReloadByPass, false},
                   Case{&DataM::SuppressReloadByImport, false}, Case{&DataM::FastBrowsing, false}}) {
        *c.flag = true;
        if (c.flag == &none) *c.flag = false;
        win.calls.clear();
        // makeCases leaves the first of two cases current, so Last and First are two real moves.
        // That is where the counts of 2 below come from.
        dm->Table1.Last();
        dm->Table1.First();
        EXPECT_EQ(win.calls.count(QStringLiteral("readRecord")), c.reloads ? 2 : 0);
        // The two reload switches stop readRecord but let the grid refresh go on; fast browsing
        // stops both.
        EXPECT_EQ(win.calls.count(QStringLiteral("refreshGrid")), c.flag == &DataM::FastBrowsing ? 0 : 2);
        // The document is saved before every move, whatever the switches.
        EXPECT_EQ(win.calls.count(QStringLiteral("saveMemo")), 2);
        *c.flag = false;
    }
}

TEST_F(DataModuleTest, DeletingACaseDeletesItsImagesFirst) {
    ASSERT_TRUE(dm->OpenSupDB());
    // Three images are stored, but just 111 belongs to the case that will be deleted. The other
    // two show that the deletion doesn't reach further.
    for (int key : {111, 222, 333}) {
        dm->MMTable->Append();
        dm->MMTable->FieldByName(QStringLiteral("MMRandomKey"))->SetAsInteger(key);
        dm->MMTable->Post();
    }
    // The number 333 stands in a BINARY field as document text, not in an IMAGE field as a
    // reference, so image 333 must survive. Image 222 belongs to the second case. The size after
    // the tab in "IMG=111\t640\t480" is not part of the key.
    makeCases(QStringLiteral("R3C_N0,CHAR,10;PIC,IMAGE,10;DOC,BINARY,10,NULL;"),
              {{QStringLiteral("A000000001"), QByteArray("IMG=111\t640\t480"), QByteArray("{\\rtf1 333}")},
               {QStringLiteral("A000000002"), QByteArray("IMG=222\t10\t10"), QVariant()}});
    // The image document goes while the case is still there.
    QStringList caseWhenImageDeleted;
    dm->MMTable->AfterDelete = [&](TDataSet*) {
        caseWhenImageDeleted << dm->Table1.FieldByName(QStringLiteral("R3C_N0"))->AsString();
    };
    dm->Table1.First();
    dm->Table1.Delete();
    EXPECT_EQ(caseWhenImageDeleted, QStringList{"A000000001"});
    std::vector<int> images;
    // The image key MMRandomKey is the fifth value of a stored row, hence index 4. Changing the
    // column order of the MM table would break this line.
    for (const QVariantList& r : rows(QStringLiteral("MM"))) images.push_back(r[4].toInt());
    EXPECT_EQ(images, (std::vector<int>{222, 333}));
    dm->Table1.First();
    // First lands on the second case and one Next reaches the end, so exactly one case is left.
    EXPECT_EQ(dm->Table1.FieldByName(QStringLiteral("R3C_N0"))->AsString(), QStringLiteral("A000000002"));
    dm->Table1.Next();
    EXPECT_TRUE(dm->Table1.Eof());
}

TEST_F(DataModuleTest, ImageReferencesThatNameNoImageDeleteNothing) {
    ASSERT_TRUE(dm->OpenSupDB());
    dm->MMTable->Append();
    dm->MMTable->FieldByName(QStringLiteral("MMRandomKey"))->SetAsInteger(5);
    dm->MMTable->Post();
    // The stored key is 5, so "5x" shows that leading digits are not enough for a match. "IMG=6"
    // carries a number that no row has, and the rest carry no number at all.
    for (const char* reference : {"IMG=", "IMG=abc", "IMG=6", "", "5x"}) {
        dm->DeleteMMFile(QString::fromLatin1(reference));
        EXPECT_EQ(rows(QStringLiteral("MM")).size(), 1u) << reference;
    }
    dm->DeleteMMFile(QStringLiteral("IMG=5\twidth"));  // a whole reference still works after its first item is taken
    EXPECT_EQ(rows(QStringLiteral("MM")).size(), 1u);
    // The bare key with nothing before or after it matches MMRandomKey 5, and the table is empty
    // afterwards.
    dm->DeleteMMFile(QStringLiteral("5"));
    EXPECT_TRUE(rows(QStringLiteral("MM")).empty());
}

// --- Bulk passes -----------------------------------------------------------------------------------

TEST_F(DataModuleTest, TwoDisablesAndOneEnableLeaveTheControlsEnabled) {
    makeCases(kCases, {{QStringLiteral("A000000001")}});
    // Makes the coming disable find a changed document. The recording window sets the flag back to
    // false when it is told to save.
    win.modified = true;
    dm->Table1DisableControls();
    // A modified document was written by a post of the current case.
    EXPECT_TRUE(win.calls.contains(QStringLiteral("memoSaveData")));
    EXPECT_TRUE(dm->Table1.ControlsDisabled());
    // The data source is detached from the table as well as disabled, so enabling must restore
    // both.
    EXPECT_EQ(dm->DataSource1.DataSet(), nullptr);
    EXPECT_FALSE(dm->DataSource1.Enabled());
    dm->Table1DisableControls();
    dm->Table1EnableControls();
    EXPECT_FALSE(dm->Table1.ControlsDisabled());
    EXPECT_EQ(dm->DataSource1.DataSet(), &dm->Table1);
    EXPECT_TRUE(dm->DataSource1.Enabled());
    // The call list was not cleared in this test, so this count covers everything up to here: two
    // disables and one enable gave a single bookmark refresh.
    EXPECT_EQ(win.calls.count(QStringLiteral("bookmarkRefresh")), 1);

    // Table2's pair detaches and reattaches its source.
    dm->Table2DisableControls();
    EXPECT_EQ(dm->DataSource2.DataSet(), nullptr);
    EXPECT_TRUE(dm->Table2.ControlsDisabled());
    dm->Table2EnableControls();
    EXPECT_EQ(dm->DataSource2.DataSet(), &dm->Table2);
    EXPECT_FALSE(dm->Table2.ControlsDisabled());

    // The framework's own counter nests; the module's enable ends it however deep it went.
    dm->Table1.DisableControls();
    dm->Table1.DisableControls();
    dm->Table1EnableControls();
    EXPECT_FALSE(dm->Table1.ControlsDisabled());
}

TEST_F(DataModuleTest, FastBrowsingDoesNotNest) {
    dm->StartFastBrowsing();
    dm->StartFastBrowsing();
    EXPECT_TRUE(DataM::FastBrowsing);
    dm->StopFastBrowsing();
    EXPECT_FALSE(DataM::FastBrowsing);
    dm->StopFastBrowsing();
    // Two starts and two stops leave one begin and one end, each with a memo save before it. A
    // pass that calls a routine with its own start and stop would therefore lose fast browsing
    // when the inner one stops.
    EXPECT_EQ(win.calls, (QStringList{"saveMemo", "beginFast", "saveMemo", "endFast"}));
    // The variable routines switch it through the host, without touching the window.
    dm->AsCaseTableHost().SetFastBrowsing(true);
    EXPECT_TRUE(DataM::FastBrowsing);
    dm->AsCaseTableHost().SetFastBrowsing(false);
    EXPECT_EQ(dm->AsCaseTableHost().Table1(), &dm->Table1);
}

TEST_F(DataModuleTest, WalkingTheCasesVisitsEachOnceAndComesBack) {
    std::vector<QVariantList> values;
    // The number is padded to nine digits, so keys run from K000000001 to K000002000 and fit the
    // ten-character field. The invalid QVariant skips NAME, and AGE equals the record number,
    // which makes the sum below predictable.
    for (int i = 1; i <= 2000; ++i) values.push_back({QStringLiteral("K%1").arg(i, 9, 10, QLatin1Char('0')), QVariant(), i});
    makeCases(kCases, values);
    // Starting in the middle makes the return visible, as neither the first nor the last record
    // would match. The move itself can reload the case, so the call list is cleared after it.
    dm->Table1.AdsGotoRecord(1234);
    win.calls.clear();
    qint64 sum = 0;
    int readsDuring = -1;
    // The callback returns true to go on and false to stop. The case on which it returns false
    // still counts as visited: the later walk with RecNo() < 10 goes on for cases 1 to 9, stops at
    // 10 and returns 10.
    const int visited = dm->WalkCases([&] {
        sum += dm->Table1.FieldByName(QStringLiteral("AGE"))->AsInteger();
        EXPECT_TRUE(DataM::FastBrowsing);
        EXPECT_TRUE(dm->Table1.ControlsDisabled());
        // Overwritten at each case while the call list grows, so a zero from the last case covers
        // the whole walk. The starting value of -1 would give away a callback that never ran.
        readsDuring = int(win.calls.count(QStringLiteral("readRecord")));
        return true;
    });
    EXPECT_EQ(visited, 2000);
    // The ages 1 to 2000 add up to 2001000. A case skipped or visited twice would change the sum,
    // unless the errors happened to cancel out.
    EXPECT_EQ(sum, 2000LL * 2001 / 2);
    EXPECT_EQ(readsDuring, 0);
    EXPECT_FALSE(DataM::FastBrowsing);
    EXPECT_FALSE(dm->Table1.ControlsDisabled());
    EXPECT_EQ(dm->Table1.AdsGetRecordNum(), 1234u);
    // Back on the remembered case, which is shown again.
    EXPECT_EQ(win.calls.count(QStringLiteral("readRecord")), 1);

    // Stopping early, and a filtered table, walk only what they should.
    EXPECT_EQ(dm->WalkCases([&] { return dm->Table1.RecNo() < 10; }), 10);
    dm->Table1.SetFilter(QStringLiteral("AGE <= 5"));
    dm->Table1.SetFiltered(true);
    EXPECT_EQ(dm->WalkCases([] { return true; }), 5);
}

TEST_F(DataModuleTest, TheFilteredCountIsNeverBelowOne) {
    makeCases(kCases);
    // An empty table already gives 1, so callers can divide by the result but can't use it to
    // learn whether there are cases.
    EXPECT_EQ(dm->Table1FilteredRecordCount(), 1);
    for (int age : {1, 2, 3}) {
        dm->Table1.Append();
        dm->Table1.FieldByName(QStringLiteral("AGE"))->SetAsInteger(age);
        dm->Table1.Post();
    }
    EXPECT_EQ(dm->Table1FilteredRecordCount(), 3);
    struct Case {
        const char* filter;
        int count;
    };
    // "AGE > 9" matches nothing and "AGE = 2" matches one case, yet both give 1.
    for (Case c : {Case{"AGE > 1", 2}, Case{"AGE > 9", 1}, Case{"AGE = 2", 1}, Case{"AGE >= 1", 3}}) {
        dm->Table1.SetFilter(QString::fromLatin1(c.filter));
        dm->Table1.SetFiltered(true);
        EXPECT_EQ(dm->Table1FilteredRecordCount(), c.count) << c.filter;
    }
    // The last filter text stays set; switching filtering off is enough to count all three cases
    // again.
    dm->Table1.SetFiltered(false);
    EXPECT_EQ(dm->Table1FilteredRecordCount(), 3);
    dm->Table1.Close();
    EXPECT_EQ(dm->Table1FilteredRecordCount(), 1);
}

TEST_F(DataModuleTest, ClosingTheIndexesWritesAModifiedDocumentFirst) {
    makeCases(kCases, {{QStringLiteral("A000000001")}, {QStringLiteral("A000000002")}});
    dm->Table1.AdsCreateIndex(QStringLiteral("BYKEY"), QStringLiteral("R3C_N0"));
    win.modified = true;
    dm->Table1ADSCloseAllIndexes();
    EXPECT_TRUE(win.calls.contains(QStringLiteral("memoSaveData")));
    EXPECT_TRUE(dm->Table1.IndexName().isEmpty());
}

TEST_F(DataModuleTest, ClearingARecordEmptiesEveryField) {
    makeCases(kCases, {{QStringLiteral("A000000001"), QStringLiteral("Ann"), 41}});
    // The table must be in edit state before the record is cleared, and the caller posts the
    // result.
    dm->Table1.Edit();
    dm->ClearRecord();
    dm->Table1.Post();
    EXPECT_EQ(dm->Table1.FieldByName(QStringLiteral("NAME"))->AsString().trimmed(), QString());
    EXPECT_TRUE(dm->Table1.FieldByName(QStringLiteral("AGE"))->IsNull());
}

// --- Adding or replacing a variable ---------------------------------------------------------------

struct VariableCase {
    const char* name;
    const char* oldName;
    // Type, length, optional decimals and an optional NULL, written as in a field list but without
    // the name in front.
    const char* definition;
    // Replies handed to the user's questions in order. Rows that expect no question leave it
    // empty.
    std::deque<int> answers;
    // 0 means the variable was added or replaced, 1 that the name is invalid, 2 that the name is
    // the variable's own old name, and -1 that the user refused to overwrite.
    int result;
    // The name comes back in capitals through the argument, even when it is refused: "1score"
    // returns as "1SCORE".
    const char* normalised;
    QStringList fields;    // the case table's fields afterwards
    const char* message;   // what the user was shown ("" nothing)
};

class AddOrReplaceVariableTest : public DataModuleTest, public ::testing::WithParamInterface<VariableCase> {};

TEST_P(AddOrReplaceVariableTest, ReturnsWhatHappened) {
    const VariableCase& c = GetParam();
    makeCases(kCases, {{QStringLiteral("A000000001"), QStringLiteral("Ann"), 41},
                       {QStringLiteral("A000000002"), QStringLiteral("Bob"), 7}});
    ui.answers = c.answers;
    // A named variable is needed because the call writes the normalised name back into it.
    QString name = QString::fromLatin1(c.name);
    EXPECT_EQ(dm->AddOrReplaceVariable(QString::fromLatin1(c.oldName), name, QString::fromLatin1(c.definition)),
              c.result);
    EXPECT_EQ(name, QString::fromLatin1(c.normalised));
    ASSERT_TRUE(dm->Table1.Active());
    EXPECT_EQ(dm->Table1.GetFieldNames(), c.fields);
    const QString shown = ui.messages.empty() ? QString() : ui.messages.front().message;
    EXPECT_EQ(shown, QString::fromLatin1(c.message));
    // No outcome may lose a case, including the ones that restructure the table.
    EXPECT_EQ(dm->Table1.AdsGetRecordCount(false), 2u);
    // The variable descriptors follow the table.
    EXPECT_EQ(KMisc::GetVar(QStringLiteral("SCORE")) != nullptr, c.fields.contains(QStringLiteral("SCORE")));
}

// The two rows with "name" differ in the answer alone. With mrNo the fields keep their order; with
// mrYes the old NAME goes and the new one is added at the end, giving R3C_N0, AGE, NAME.
INSTANTIATE_TEST_SUITE_P(
    Cases, AddOrReplaceVariableTest,
    ::testing::Values(
        VariableCase{"1score", "", "Integer,4,NULL", {}, 1, "1SCORE", {"R3C_N0", "NAME", "AGE"}, "Invalid variable name"},
        VariableCase{"age", "AGE", "Integer,4,NULL", {}, 2, "AGE", {"R3C_N0", "NAME", "AGE"}, ""},
        VariableCase{"name", "", "Integer,4,NULL", {UiServices::mrNo}, -1, "NAME", {"R3C_N0", "NAME", "AGE"},
                     "Do you want to overwrite NAME"},
        VariableCase{"score", "", "double,10,2,NULL", {}, 0, "SCORE", {"R3C_N0", "NAME", "AGE", "SCORE"}, ""},
        VariableCase{"name", "", "Integer,4,NULL", {UiServices::mrYes}, 0, "NAME", {"R3C_N0", "AGE", "NAME"},
                     "Do you want to overwrite NAME"}));

TEST_F(DataModuleTest, AConfirmedOverwriteLeavesOneFieldOfTheNewDefinition) {
    makeCases(kCases, {{QStringLiteral("A000000001"), QStringLiteral("Ann"), 41}});
    ui.answers = {UiServices::mrYes};
    QString name = QStringLiteral("NAME");
    ASSERT_EQ(dm->AddOrReplaceVariable(QString(), name, QStringLiteral("Integer,4,NULL")), 0);
    EXPECT_EQ(dm->Table1.GetFieldNames().count(QStringLiteral("NAME")), 1);
    // NAME was a CHAR field, so an integer type proves that the definition was replaced and not
    // merely kept under the same name.
    EXPECT_EQ(dm->Table1.FieldByName(QStringLiteral("NAME"))->DataType(), ftInteger);
    dm->Table1.First();
    EXPECT_EQ(dm->Table1.FieldByName(QStringLiteral("AGE"))->AsInteger(), 41);
    // The user saw the restructure's progress and its end.
    ASSERT_GE(ui.gauges.size(), 2u);
    EXPECT_EQ(ui.gauges.front().message, QStringLiteral("Restructuring"));
    EXPECT_FALSE(ui.gauges.back().visible);
}

TEST_F(DataModuleTest, NumericFieldsOfAnOutsideTable) {
    const QString file = path(QStringLiteral("outside.dbf"));
    AdsCreateTable(file, QStringLiteral("id,INTEGER,4;label,CHAR,10;income,DOUBLE,10,2;born,DATE,8;paid,CURRENCY,8;"));
    // Names come back in capitals, in field order and separated by line breaks. CURRENCY counts as
    // numeric; DATE and CHAR don't.
    EXPECT_EQ(dm->GetDBFNumericFields(file), QStringLiteral("ID\nINCOME\nPAID"));
    EXPECT_EQ(dm->GetDBFNumericFields(path(QStringLiteral("missing.dbf"))), QString());
    // Table4 must not be left open, even after the call with a missing file.
    EXPECT_FALSE(dm->Table4.Active());
}

// --- The project's life cycle through the module ----------------------------------------------------

TEST_F(DataModuleTest, TheLifeCycleLinkReachesTheModule) {
    makeCases(kCases);
    // The calls go through the base class, so this checks the module as code that knows just the
    // link sees it.
    DataModuleLink& link = *dm;
    win.calls.clear();
    link.closeCaseTable();
    EXPECT_FALSE(dm->Table1.Active());
    EXPECT_EQ(win.calls, QStringList{"saveMemo"});  // a modified document is written before closing
    ASSERT_TRUE(link.openCaseTable());
    EXPECT_TRUE(dm->Table1.Active());
    ASSERT_TRUE(link.openSupDb());
    link.storeMiscData(MiscDataType::OptionsFile, QStringLiteral("[OPTIONS]"));
    link.keepLog(QStringLiteral("OP"), QString(), QString(), 1);
    link.closeSup();
    EXPECT_EQ(link.getMiscData(MiscDataType::OptionsFile), QString());  // closed: nothing to read
    ASSERT_TRUE(link.openSupDb());
    EXPECT_EQ(link.getMiscData(MiscDataType::OptionsFile), QStringLiteral("[OPTIONS]"));
    // The entry written by keepLog before closing is still there after reopening, and opening
    // twice added no entry of its own.
    EXPECT_EQ(rows(QStringLiteral("LogT")).size(), 1u);

    // The folder doesn't exist, so opening must fail. The single message counted below also shows
    // that the earlier steps told the user nothing.
    KMisc::DbfFile = path(QStringLiteral("missing/KVDProj.DBF"));
    EXPECT_FALSE(link.openCaseTable());
    EXPECT_EQ(ui.messages.size(), 1u);
}

}  // namespace
}  // namespace kvtest::data_module_test
