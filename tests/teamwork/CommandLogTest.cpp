// The command log as its viewer reads it: the code dictionary, reading the entries a user may
// see, the cascading filters, notes, deleting and clearing, and re-running a logged analysis.

#include "core/DataModuleFixture.h"
#include "teamwork/CommandLog.h"
#include "teamwork/CommandRerun.h"
#include "teamwork/LogCodes.h"

#include <QDateTime>

namespace command_log_test {
namespace {

using teamwork::LogEntry;
using teamwork::LogFilter;
using teamwork::TCommandLog;

// A string of rights has one character for each right, counted from 1, and "1" grants it. The
// first is the administrator's right.
const QString kAllRights = QStringLiteral("11111111111111111111");
// Everything but the administrator's right and right 12 (other users' entries).
const QString kCoderRights = QStringLiteral("01111111111011111111");

// LogName returns the text of a code and sets the label of its category. The label follows the
// first letter, apart from CL, and falls back to Access for an unknown letter or an empty code. A
// reverted code starts with U and shows the text of the original command in brackets.
TEST(LogCodesTest, EachCodeHasItsTextAndTheLabelOfItsFirstLetter) {
    struct Case {
        const char* code;
        const char* text;
        const char* label;
    };
    const Case cases[] = {
        {"OP", "Open project", "Access"},
        {"CL", "Close project", "Access"},  // "C" would say Codebook
        {"PSV", "Save Project", "Project"},
        {"VRE", "Recode variable", "Variables"},
        {"KHA", "Autocoding from hit list", "Coding"},
        {"RAF", "Apply filter", "Cases"},
        {"ACC", "Coding co-occurrences", "Analysis"},
        {"URC", "(Manual recording)", "Reverted"},
        {"UMC", "(Manual coding)", "Reverted"},
        {"AIR", "AIR", "Analysis"},  // unknown codes show themselves
        {"PMG", "PMG", "Project"},
        {"VDV", "VDV", "Variables"},
        {"XYZ", "XYZ", "Access"},
        {"", "", "Access"},
    };
    for (const Case& c : cases) {
        // Starting from a wrong label shows that LogName sets it for unknown and empty codes too.
        QString label = QStringLiteral("stale");
        EXPECT_EQ(LogFrm::LogName(QString::fromLatin1(c.code), &label), QString::fromLatin1(c.text)) << c.code;
        EXPECT_EQ(label, QString::fromLatin1(c.label)) << c.code;
    }
    for (const char* code : {"KMC", "KHA", "KHM", "KRC", "VAD", "VRN", "CRE", "CMV", "KSR"})
        EXPECT_TRUE(LogFrm::IsUndoable(QString::fromLatin1(code))) << code;
    // A code must match as a whole, so "KM" is not taken for KMC. UMC has already been reverted
    // and cannot be undone a second time.
    for (const char* code : {"PSV", "AKR", "UMC", "KM", "KRM", ""})
        EXPECT_FALSE(LogFrm::IsUndoable(QString::fromLatin1(code))) << code;
    for (const char* code : {"ATR", "ASI", "AIR", "PES", "PED", "VCO", "CCO", "RAF"})
        EXPECT_TRUE(LogFrm::IsRerunnable(QString::fromLatin1(code))) << code;
    for (const char* code : {"KMC", "PSV", "RIF", "OP"})
        EXPECT_FALSE(LogFrm::IsRerunnable(QString::fromLatin1(code))) << code;
    // The first letter is replaced by U and the rest is kept, so KHA turns into UHA, just as KMC
    // turns into UMC.
    EXPECT_EQ(LogFrm::RevertedCode(QStringLiteral("KHA")), QStringLiteral("UHA"));
}

class LogReadingTest : public kvtest::DataModuleTest {
protected:
    void SetUp() override {
        DataModuleTest::SetUp();
        ASSERT_TRUE(dm->OpenSupDB());
    }
    // An entry as TDM::KeepLog writes it, by another user or at a chosen time.
    void write(int session, const QDateTime& when, const QString& code, const QString& user, const QString& text,
               const QString& details = QString()) {
        // Options is one string of four parts split by tabs: user, note, text and details. Tabs
        // inside the details are stored as null characters, since they would otherwise add further
        // parts.
        QString d = details;
        d.replace(u'\t', QChar(u'\0'));
        TDataSet* t = dm->LogTable;
        t->Append();
        t->FieldByName("SessionNo")->SetAsInteger(session);
        t->FieldByName("LogDate")->SetAsDateTime(when);
        t->FieldByName("Command")->SetAsString(code);
        t->FieldByName("Options")->SetAsString(user + "\t\t" + text + "\t" + d);
        t->Post();
    }
    // The raw rows of the log table, past any filtering by TCommandLog. Column 2 is the command
    // and column 3 the options.
    std::vector<QVariantList> stored() { return rows(QStringLiteral("LogT")); }
    // A small log of two sessions by two users.
    void seed() {
        // The tests address these entries by row: 0 to 3 are Ann's in session 7, 4 to 6 are Bob's
        // in session 9. Adding or moving a line here shifts the row numbers they expect.
        write(7, at(0), "OP", "Ann", "");
        write(7, at(1), "KMC", "Ann", "<B>Code: </B>Joy", "K1\t3\tTEXT");
        write(7, at(2), "ATR", "Ann", "<B>Search: </B>joy\r\n<B>Unit: </B>Paragraph");
        write(7, at(3), "CL", "Ann", "<B>Running time: </B>0h 1m 2s");
        write(9, at(4), "OP", "Bob", "");
        write(9, at(5), "VRN", "Bob", "<B>Rename: </B>AGE", "AGE\tYEARS");
        write(9, at(6), "KMC", "Bob", "<B>Code: </B>Fear", "K2\t1\tTEXT");
    }
    // A fixed start time with whole seconds added, so the entries do not depend on the clock.
    static QDateTime at(int seconds) { return QDateTime(QDate(2026, 3, 1), QTime(10, 0, 0)).addSecs(seconds); }
    static QStringList codes(const TCommandLog& log) {
        QStringList out;
        for (const LogEntry& e : log.Entries()) out << e.code;
        return out;
    }
};

TEST_F(LogReadingTest, AnEmptyLogHasNoRowsAndNoChoices) {
    TCommandLog log(*dm, "Admin", kAllRights);
    log.Fill();
    EXPECT_EQ(log.Count(), 0);
    EXPECT_TRUE(log.Users().isEmpty());
    EXPECT_TRUE(log.Categories().isEmpty());
    EXPECT_TRUE(log.Texts().isEmpty());
    EXPECT_TRUE(log.Apply({}).empty());
}

// The details go in with a real tab and must come out with it, although the table holds a null
// character in its place. The user and the session number are not passed to KeepLog; it adds them
// itself.
TEST_F(LogReadingTest, EntriesSplitIntoTheirPartsWithTheDetailsTabsRestored) {
    dm->KeepLog("KHA", "<B>Code: </B>Joy\r\n<B>Number: </B>2", "K1\r\nK2\t[TEXT];[NOTES]", 7);
    TCommandLog log(*dm, "Admin", kAllRights);
    log.Fill();
    ASSERT_EQ(log.Count(), 1);
    const LogEntry& e = log.Entry(0);
    EXPECT_EQ(e.user, "Admin");
    EXPECT_EQ(e.note, "");
    EXPECT_EQ(e.text, "<B>Code: </B>Joy\r\n<B>Number: </B>2");
    EXPECT_EQ(e.details, "K1\r\nK2\t[TEXT];[NOTES]");
    EXPECT_EQ(e.codeAndDetails(), "KHA\tK1\r\nK2\t[TEXT];[NOTES]");
    EXPECT_EQ(e.command(), "Autocoding from hit list");
    EXPECT_EQ(e.category(), "Coding");
    EXPECT_EQ(e.sessionNo, DataM::SessionNo);
    // The stored value keeps exactly four parts.
    EXPECT_EQ(stored()[0][3].toString().count(u'\t'), 3);
}

// The lists of choices are sorted and free of duplicates. Texts are sorted by what is shown and
// not by code, so "Close project" comes first although its entry is the fourth.
TEST_F(LogReadingTest, OnlyRight12ShowsOtherUsersEntriesAndOnlyTheAdministratorTheUserList) {
    seed();
    TCommandLog all(*dm, "Ann", kAllRights);
    all.Fill();
    EXPECT_EQ(codes(all), QStringList({"OP", "KMC", "ATR", "CL", "OP", "VRN", "KMC"}));
    EXPECT_EQ(all.Users(), QStringList({"Ann", "Bob"}));
    EXPECT_EQ(all.Categories(), QStringList({"Access", "Analysis", "Coding", "Variables"}));
    EXPECT_EQ(all.Texts(), QStringList({"Close project", "Manual coding", "Open project", "Rename variable",
                                        "Text Retrieval"}));
    EXPECT_TRUE(all.ShowsUsers());

    // Without right 12 only entries under the given user name are read, so Bob sees three of the
    // seven.
    TCommandLog own(*dm, "Bob", kCoderRights);
    own.Fill();
    EXPECT_EQ(codes(own), QStringList({"OP", "VRN", "KMC"}));
    EXPECT_FALSE(own.ShowsUsers());
    // The user's name must match exactly.
    TCommandLog other(*dm, "bob", kCoderRights);
    other.Fill();
    EXPECT_EQ(other.Count(), 0);
}

// FillMore counts the table rows it reads, not the entries it keeps, and returns true once the end
// is reached. Of the seven rows the first call reads three, all Ann's. The second reads three more
// and keeps only her CL. The third reads the last one, Bob's, and finishes.
TEST_F(LogReadingTest, ALongLogReadInPartsGivesTheSameEntries) {
    seed();
    TCommandLog whole(*dm, "Ann", kCoderRights);
    whole.Fill();
    TCommandLog parts(*dm, "Ann", kCoderRights);
    parts.BeginFill();
    EXPECT_FALSE(parts.FillMore(3));
    EXPECT_EQ(codes(parts), QStringList({"OP", "KMC", "ATR"}));
    EXPECT_FALSE(parts.FillMore(3));  // three table rows read, one of them Ann's
    EXPECT_TRUE(parts.FillMore(3));
    EXPECT_TRUE(parts.Filled());
    EXPECT_EQ(codes(parts), codes(whole));
    // Each entry is found again where it was read.
    for (int r = 0; r < parts.Count(); ++r) EXPECT_TRUE(parts.Locate(r)) << r;
}

// The switches come from the project's file, so it must be written before ReadLogSwitches is
// called. The last argument of KeepLog is the index of the switch that decides: 3 is variables, 6
// analysis and 7 coding.
TEST_F(LogReadingTest, TheProjectsSwitchesDecideWhichCategoriesAreLogged) {
    QFile lpj(KMisc::LpjFile);
    ASSERT_TRUE(lpj.open(QIODevice::WriteOnly));
    lpj.write("[OPTIONS]\r\nLog Coding=0\r\nLog Analysis=1\r\nLog Variables=0\r\n");
    lpj.close();
    teamwork::ReadLogSwitches();
    EXPECT_TRUE(DataM::LogString[1]);
    EXPECT_TRUE(DataM::LogString[2]);  // missing: on
    EXPECT_FALSE(DataM::LogString[3]);
    EXPECT_TRUE(DataM::LogString[6]);
    EXPECT_FALSE(DataM::LogString[7]);
    dm->KeepLog("OP", QString(), QString(), 1);
    // Switch 7 is off, so this call writes nothing, while the ones before and after it do.
    dm->KeepLog("KMC", "<B>Code: </B>Joy", "K1\t1\tTEXT", 7);
    dm->KeepLog("ATR", "<B>Search: </B>joy", QString(), 6);
    // With coding off, a coding leaves no entry, so there is nothing to undo.
    TCommandLog log(*dm, "Admin", kAllRights);
    log.Fill();
    EXPECT_EQ(codes(log), QStringList({"OP", "ATR"}));
}

// The level says how many parts of the filter count: 1 the user, 2 the category as well, 3 the
// text too. An empty part and kAll both let everything through. For Ann, Access and "open
// project", level 2 gives rows 0 and 3, her opening and her closing; level 3 leaves row 0. The
// results are row numbers of the log, in its order.
TEST_F(LogReadingTest, FiltersCascadeFromUserToCategoryToText) {
    seed();
    TCommandLog log(*dm, "Admin", kAllRights);
    log.Fill();
    struct Case {
        LogFilter filter;
        int level;
        std::vector<int> rows;
    };
    const std::vector<Case> cases = {
        {{"", "", ""}, 3, {0, 1, 2, 3, 4, 5, 6}},
        {{teamwork::kAll, teamwork::kAll, teamwork::kAll}, 3, {0, 1, 2, 3, 4, 5, 6}},
        {{"Bob", "", ""}, 1, {4, 5, 6}},
        {{"Bob", "Coding", ""}, 1, {4, 5, 6}},  // level 1 takes the user only
        {{"Bob", "Coding", ""}, 2, {6}},
        {{"", "Coding", "manual CODING"}, 3, {1, 6}},  // the text without regard to case
        {{"Ann", "Access", "open project"}, 3, {0}},
        {{"Ann", "Access", "open project"}, 2, {0, 3}},
        {{"Carl", "", ""}, 3, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(log.Apply(c.filter, c.level), c.rows)
            << c.filter.user.toStdString() << "/" << c.filter.category.toStdString() << "/"
            << c.filter.text.toStdString() << " level " << c.level;
    // The next list of the cascade holds what the rows now shown hold.
    const std::vector<int> bob = log.Apply({"Bob", "", ""}, 1);
    EXPECT_EQ(log.CategoriesOf(bob), QStringList({"Access", "Coding", "Variables"}));
    EXPECT_EQ(log.TextsOf(log.Apply({"Bob", "Coding", ""}, 2)), QStringList({"Manual coding"}));
}

TEST_F(LogReadingTest, NotesGoToTheRightEntryAlsoWithinOneSecondAndKeepTheOtherParts) {
    // Two entries of one session at the same time: only their options tell them apart.
    write(5, at(0), "KMC", "Ann", "<B>Code: </B>A", "K1\t1\tTEXT");
    write(5, at(0), "KMC", "Ann", "<B>Code: </B>B", "K2\t2\tTEXT");
    TCommandLog log(*dm, "Ann", kAllRights);
    log.Fill();
    ASSERT_EQ(log.Count(), 2);
    // The tab in the note becomes a space, because a real one would split the options into five
    // parts and push the text into the details.
    ASSERT_TRUE(log.SaveNote(1, "second\tone"));
    EXPECT_TRUE(log.SaveNote(1, "second\tone"));  // unchanged: nothing to write
    // Entry 0 has the same session, time and code, so a search by those alone could have written
    // the note there. Its options must be unchanged, and in entry 1 only the second part may
    // differ.
    const auto s = stored();
    EXPECT_EQ(s[0][3].toString(), "Ann\t\t<B>Code: </B>A\tK1" + QString(QChar(u'\0')) + "1" + QChar(u'\0') + "TEXT");
    EXPECT_EQ(s[1][3].toString(), "Ann\tsecond one\t<B>Code: </B>B\tK2" + QString(QChar(u'\0')) + "2" + QChar(u'\0') +
                                      "TEXT");
    // Read again, the note is there and the entry can still be found.
    TCommandLog again(*dm, "Ann", kAllRights);
    again.Fill();
    EXPECT_EQ(again.Entry(1).note, "second one");
    EXPECT_EQ(again.Entry(1).details, "K2\t2\tTEXT");
    EXPECT_TRUE(again.Locate(1));
    // An entry deleted meanwhile is not found, and its note changes nothing.
    dm->LogTable->Last();
    dm->LogTable->Delete();
    EXPECT_FALSE(again.SaveNote(1, "lost"));
    EXPECT_EQ(stored().size(), 1u);
}

// Undo depends on the code being undoable and rerun on its being rerunnable, and no entry here
// offers both.
TEST_F(LogReadingTest, UndoAndRerunAreOfferedForTheirCodesOnly) {
    seed();
    write(9, at(7), "UMC", "Bob", "", "K3\t1\tTEXT");
    TCommandLog log(*dm, "Admin", kAllRights);
    log.Fill();
    // Each pair is undo, then rerun. Row 2, the ATR, is the only one to run again; rows 1, 5 and 6
    // can be undone; the UMC in row 7 allows neither.
    const std::vector<std::pair<bool, bool>> expected = {{false, false}, {true, false}, {false, true}, {false, false},
                                                         {false, false}, {true, false}, {true, false}, {false, false}};
    ASSERT_EQ(log.Count(), int(expected.size()));
    for (int r = 0; r < log.Count(); ++r) {
        EXPECT_EQ(log.UndoEnabled(r), expected[size_t(r)].first) << r;
        EXPECT_EQ(log.RerunEnabled(r), expected[size_t(r)].second) << r;
    }
    // Marking changes the code both in the entry in memory and in the table. Undo is therefore
    // refused at once, and still is when the log is read again.
    ASSERT_TRUE(log.MarkReverted(1));
    EXPECT_EQ(log.Entry(1).code, "UMC");
    EXPECT_EQ(log.Entry(1).category(), "Reverted");
    EXPECT_FALSE(log.UndoEnabled(1));
    EXPECT_EQ(stored()[1][2].toString().trimmed(), "UMC");
}

// The keys decide what may go. Ctrl deletes the given row unless it is an access entry, Shift
// deletes it whatever it is, and Ctrl+Shift takes no row and clears out everything except opening
// and closing.
TEST_F(LogReadingTest, DeletingNeedsTheAdministratorAndKeepsWhatTheKeysSpare) {
    seed();
    {
        // Both calls are refused before anything is touched, and each one shows a message, which
        // makes two.
        TCommandLog coder(*dm, "Ann", kCoderRights);
        coder.Fill();
        EXPECT_EQ(coder.Delete(TCommandLog::DeleteKeys::Shift, 1), 0);
        EXPECT_FALSE(coder.Clear());
        EXPECT_EQ(stored().size(), 7u);
        EXPECT_EQ(ui.messages.size(), 2u);
    }
    TCommandLog log(*dm, "Admin", kAllRights);
    log.Fill();
    // Ctrl+Delete spares an access entry, Shift+Delete does not.
    EXPECT_EQ(log.Delete(TCommandLog::DeleteKeys::Ctrl, 0), 0);
    // Rows close up after a deletion, so row numbers held from before no longer fit. Row 1 is the
    // KMC here and the ATR afterwards.
    EXPECT_EQ(log.Delete(TCommandLog::DeleteKeys::Ctrl, 1), 1);
    EXPECT_EQ(codes(log), QStringList({"OP", "ATR", "CL", "OP", "VRN", "KMC"}));
    EXPECT_EQ(log.Delete(TCommandLog::DeleteKeys::Shift, 0), 1);
    EXPECT_EQ(codes(log), QStringList({"ATR", "CL", "OP", "VRN", "KMC"}));
    // Ctrl+Shift+Delete: every entry but opening and closing.
    EXPECT_EQ(log.Delete(TCommandLog::DeleteKeys::CtrlShift, -1), 3);
    EXPECT_EQ(codes(log), QStringList({"CL", "OP"}));
    EXPECT_EQ(stored().size(), 2u);
}

// The administrator's right allows deleting, but without right 12 only Ann's own entries were
// read. Ctrl+Shift+Delete works on those, so her KMC and ATR go while Bob's VRN and KMC stay in
// the table.
TEST_F(LogReadingTest, AnAdministratorWithoutRight12DeletesOnlyTheEntriesShown) {
    seed();
    TCommandLog log(*dm, "Ann", QStringLiteral("11111111111011111111"));
    log.Fill();
    EXPECT_EQ(log.Delete(TCommandLog::DeleteKeys::CtrlShift, -1), 2);
    TCommandLog all(*dm, "Admin", kAllRights);
    all.Fill();
    EXPECT_EQ(codes(all), QStringList({"OP", "CL", "OP", "VRN", "KMC"}));
}

// The table is emptied only after a yes. A no leaves all seven rows in place and makes Clear
// return false.
TEST_F(LogReadingTest, ClearingAsksAndLeavesAnEmptyLogThatTakesNewEntries) {
    seed();
    TCommandLog log(*dm, "Admin", kAllRights);
    log.Fill();
    // The reply that the next question gets from the test's user interface.
    ui.answers = {UiServices::mrNo};
    EXPECT_FALSE(log.Clear());
    EXPECT_EQ(stored().size(), 7u);
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_EQ(ui.messages.back().message, "Are you sur you want to delete all log entries?");
    ui.answers = {UiServices::mrYes};
    EXPECT_TRUE(log.Clear());
    EXPECT_EQ(log.Count(), 0);
    EXPECT_TRUE(stored().empty());
    // The table must still take entries after clearing, and Fill starts over, so the log shows
    // just this one.
    dm->KeepLog("PSV", QString(), QString(), 2);
    log.Fill();
    EXPECT_EQ(codes(log), QStringList({"PSV"}));
}

// Rerun puts the text part of an entry into LogOptionList, one option to a line and without the
// bold tags, calls the handler registered for the code and then empties the list. The window reads
// its settings back through GetOptionStr.
TEST_F(LogReadingTest, ARerunHandsTheOptionLinesToTheRegisteredWindowOnly) {
    seed();
    write(9, at(8), "ASI", "Bob", "<B>Program: </B>stats");
    write(9, at(9), "AIR", "Bob", "<B>Question: </B>why");
    TCommandLog log(*dm, "Admin", kAllRights);
    log.Fill();
    teamwork::RerunDispatch rerun;
    QStringList seen;
    QString unit, missing;
    // The handler copies what it sees, since the list is empty again by the time Rerun returns.
    rerun.Register("ATR", [&] {
        seen = LogFrm::LogOptionList;
        unit = LogFrm::GetOptionStr("Unit:", "none");
        // A row logged before an option existed gives the window its default.
        missing = LogFrm::GetOptionStr("Case sensitive:", "default");
    });
    // Row 2 is the ATR. "Unit: Paragraph" gives "Paragraph" for "Unit:", while "Case sensitive:"
    // has no line and gives the default passed in.
    EXPECT_TRUE(rerun.Rerun(log.Entry(2)));
    EXPECT_EQ(seen, QStringList({"Search: joy", "Unit: Paragraph"}));
    EXPECT_EQ(unit, "Paragraph");
    EXPECT_EQ(missing, "default");
    EXPECT_TRUE(LogFrm::LogOptionList.isEmpty());

    // Rows 7 and 8 are the two entries written after the seed. No handler is registered for either
    // code, so Rerun returns false and shows a message with the command's text, which for an
    // unknown code is the code itself.
    EXPECT_FALSE(rerun.Rerun(log.Entry(7)));
    EXPECT_FALSE(rerun.Rerun(log.Entry(8)));
    ASSERT_EQ(ui.messages.size(), 2u);
    EXPECT_EQ(ui.messages[0].message, "Call back of \"Statistical analysis\" not available yet!");
    EXPECT_EQ(ui.messages[1].message, "Call back of \"AIR\" not available yet!");
    EXPECT_TRUE(LogFrm::LogOptionList.isEmpty());
    // A note is not among the options.
    ASSERT_TRUE(log.SaveNote(2, "Unit: Sentence"));
    EXPECT_TRUE(rerun.Rerun(log.Entry(2)));
    EXPECT_EQ(unit, "Paragraph");
}

}  // namespace
}  // namespace command_log_test
