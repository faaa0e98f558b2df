/*
 * Exercises the data module's support tables: the command log, the links between cases and
 * bookmarks, and the miscellaneous data. The tests write through the module's own routines and
 * mostly read the raw rows back, so they check what is stored as well as what is returned. The
 * support database must be open for a write to take effect, which the fixture sees to before each
 * test. Session number, action counter, category switches and the modified mark are shared static
 * state, so several tests compare before and after instead of expecting absolute values.
 */
#include "DataModuleFixture.h"

#include <QRegularExpression>

#include <set>

namespace kvtest::command_log_test {
namespace {

// --- Command log -----------------------------------------------------------------------------------

class CommandLogTest : public DataModuleTest {
protected:
    void SetUp() override {
        DataModuleTest::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with a
        // closed support database.
        ASSERT_TRUE(dm->OpenSupDB());
    }
    // SessionNo, LogDate, Command, Options, Comment of every entry.
    std::vector<QVariantList> entries() { return rows(QStringLiteral("LogT")); }
};

struct WeightCase {
    const char* code;
    int weight;
};

TEST_F(CommandLogTest, EachCommandWeighsWhetherOrNotItsCategoryIsOn) {
    const WeightCase cases[] = {{"PCC", 100}, {"PRE", 100}, {"PID", 10}, {"CDE", 10}, {"VRE", 1},
                                {"KMC", 1},   {"RID", 1},   {"OP", 0},   {"CL", 0},   {"PSV", 0},
                                {"CMV", 0},   {"", 0}};
    for (bool on : {true, false}) {
        // The switch decides only whether a row is written. The weight is added to
        // ActionsSinceBackup either way, so PCC counts 100 even when its category leaves no trace
        // in the log.
        DataM::LogString[3] = on;
        for (const WeightCase& c : cases) {
            // Counter and table grow through the whole loop, so each command is judged by its
            // difference.
            const int before = DataM::ActionsSinceBackup;
            const size_t rowsBefore = entries().size();
            dm->KeepLog(QString::fromLatin1(c.code), QStringLiteral("opt"), QString(), 3);
            EXPECT_EQ(DataM::ActionsSinceBackup - before, c.weight) << c.code << (on ? " on" : " off");
            EXPECT_EQ(entries().size() - rowsBefore, on ? 1u : 0u) << c.code;
        }
    }
}

TEST_F(CommandLogTest, AnEntryHoldsUserNoteOptionsAndDetailsWithTabsMadeNull) {
    dm->KeepLog(QStringLiteral("VTR"), QStringLiteral("<B>Variable: </B>AGE\tkept"), QStringLiteral("a\tb\t\tc"), 3);
    const auto log = entries();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0][2].toString(), QStringLiteral("VTR"));
    // The fields are joined by tabs: user, an empty note, options, details. Tabs in the details
    // become null characters so that they cannot pass for separators, while the tab inside the
    // options stays. Splitting at tabs therefore gives five parts: Admin, an empty one, the
    // options in two, and the details as one.
    const QString expected = QStringLiteral("Admin\t\t<B>Variable: </B>AGE\tkept\ta") + QChar(u'\0') +
                             QStringLiteral("b") + QChar(u'\0') + QChar(u'\0') + QStringLiteral("c");
    EXPECT_EQ(log[0][3].toString(), expected);
    EXPECT_TRUE(log[0][4].isNull() || log[0][4].toString().isEmpty());
    EXPECT_LE(qAbs(log[0][1].toDateTime().secsTo(QDateTime::currentDateTime())), 60);
    // Nothing about the machine travels with the log.
    EXPECT_EQ(log[0][3].toString().split(u'\t').size(), 5);
}

TEST_F(CommandLogTest, EveryOpenStartsANewSession) {
    dm->KeepLog(QStringLiteral("KMC"), QString(), QString(), 7);
    dm->KeepLog(QStringLiteral("OP"), QString(), QString(), 1);
    const int first = DataM::SessionNo;
    dm->KeepLog(QStringLiteral("KMC"), QString(), QString(), 7);
    // The count includes the "OP" that opened the session, so one command after it makes 2.
    EXPECT_EQ(dm->SessionEntryCount, 2);
    // Draw sessions until two differ: the number is drawn anew, not kept.
    std::set<int> sessions{first};
    // Any two draws may happen to be equal, so the test asks only that the first number and five
    // more are not all the same.
    for (int i = 0; i < 5; ++i) {
        dm->KeepLog(QStringLiteral("OP"), QString(), QString(), 1);
        EXPECT_EQ(dm->SessionEntryCount, 1);
        EXPECT_GE(DataM::SessionNo, 0);
        sessions.insert(DataM::SessionNo);
    }
    EXPECT_GT(sessions.size(), 1u);
    const auto log = entries();
    // One entry before the first "OP", that "OP" and its command, then five more "OP" entries: 1 +
    // 2 + 5 = 8.
    ASSERT_EQ(log.size(), 8u);
    EXPECT_EQ(log[0][0].toInt(), 0);  // before the first "OP" of the run
    EXPECT_EQ(log[1][0].toInt(), first);
    EXPECT_EQ(log[2][0].toInt(), first);
    // An "OP" whose category is off starts no session.
    DataM::LogString[1] = false;
    const int current = DataM::SessionNo;
    dm->KeepLog(QStringLiteral("OP"), QString(), QString(), 1);
    EXPECT_EQ(DataM::SessionNo, current);
}

TEST_F(CommandLogTest, NothingIsLoggedWhileTheLogIsClosed) {
    dm->CloseSUP();
    dm->KeepLog(QStringLiteral("PCC"), QString(), QString(), 2);
    // A closed log differs from a category that is switched off: here not even the weight of 100
    // for PCC is counted.
    EXPECT_EQ(DataM::ActionsSinceBackup, 0);
    ASSERT_TRUE(dm->OpenSupDB());
    EXPECT_TRUE(entries().empty());
}

// Writes to the support tables mark the project changed; a new log entry records a command and
// leaves the mark as it was (an analysis that only logged its run changes no data), while a note
// written on an entry is the user's change.
TEST_F(CommandLogTest, PostsToTheSupportTablesMarkTheProjectButANewLogEntryDoesNot) {
    struct Case {
        const char* what;
        std::function<void()> write;
        bool marks;
    };
    const Case cases[] = {
        {"log entry", [&] { dm->KeepLog(QStringLiteral("KMC"), QString(), QString(), 7); }, false},
        {"analysis entry", [&] { dm->KeepLog(QStringLiteral("ACF"), QStringLiteral("<B>Codes:</B> All"), QString(), 6); },
         false},
        {"note on an entry",
         [&] {
             // Relies on the order of the cases: the two before this one have already written
             // entries, so there is a first row to edit.
             dm->LogTable->First();
             dm->LogTable->Edit();
             dm->LogTable->FieldByName(QStringLiteral("Options"))->SetAsString(QStringLiteral("ann\tmy note\t\t"));
             dm->LogTable->Post();
         },
         true},
        {"link", [&] { dm->AppendLink("C", "L", "x"); }, true},
        {"misc", [&] { dm->StoreMiscData(1, QStringLiteral("q")); }, true},
        {"image",
         [&] {
             dm->MMTable->Append();
             dm->MMTable->Post();
         },
         true},
        {"page",
         [&] {
             dm->OutTable->Append();
             dm->OutTable->Post();
         },
         true},
    };
    for (const Case& c : cases) {
        // Both starting states are needed. From false it shows whether a write sets the mark, and
        // from true that a log entry does not clear it.
        for (const bool before : {false, true}) {
            KMisc::ProjectModified = before;
            win.calls.clear();
            c.write();
            EXPECT_EQ(KMisc::ProjectModified, before || c.marks) << c.what << " before " << before;
            // Saving must be enabled even when the mark was already set, since calls was emptied
            // just before the write.
            if (c.marks) {
                EXPECT_TRUE(win.calls.contains(QStringLiteral("enableSave"))) << c.what;
            }
        }
    }
    // Two logging cases run twice each; the note changes a row in place and adds none.
    EXPECT_EQ(entries().size(), 4u) << "both entries were written each time";
}

TEST(LogOptions, ValuesOfALoggedCommand) {
    // An option is found by its label and its value is the rest of the entry, trimmed. Of two
    // entries with the same label the first wins, the case of letters counts, and the colon in the
    // label keeps "Filter #1: " from matching "Filter #10: x". A label that is not there gives the
    // caller's default.
    LogFrm::LogOptionList = {"Filter #1: AGE > 3", "Filter #1: second", "Mode:  exact  ", "Filter #10: x"};
    struct Case {
        const char* label;
        const char* value;
        bool present;
    };
    for (Case c : {Case{"Filter #1: ", "AGE > 3", true}, Case{"Mode:", "exact", true}, Case{"mode:", "dflt", false},
                   Case{"Filter #10: ", "x", true}, Case{"Absent", "dflt", false}}) {
        EXPECT_EQ(LogFrm::GetOptionStr(QString::fromLatin1(c.label), QStringLiteral("dflt")), QString::fromLatin1(c.value))
            << c.label;
        EXPECT_EQ(LogFrm::isOptionStr(QString::fromLatin1(c.label)), c.present) << c.label;
    }
    // The list is static, so it is emptied for whatever runs next.
    LogFrm::LogOptionList.clear();
}

// --- Links ---------------------------------------------------------------------------------------------

class LinkTest : public CommandLogTest {
protected:
    // RecordID, BookmarkID, Context of every row.
    std::vector<QStringList> links() {
        std::vector<QStringList> out;
        for (const QVariantList& r : rows(QStringLiteral("Link")))
            out.push_back({r[0].toString(), r[1].toString(), r[2].toString()});
        return out;
    }
    QString supModified() {
        // The default "F" makes a mark that was never set read the same as one that is off.
        return KMisc::GetLpjOption(QStringLiteral("OPTIONS"), QStringLiteral("SUP Modified"), "F");
    }
    // Cases A and B in the case table, A current.
    void makeTwoCases() {
        makeCases(QStringLiteral("R3C_N0,CHAR,10;"), {{QStringLiteral("CASEAAAAAA")}, {QStringLiteral("CASEBBBBBB")}});
    }
};

TEST_F(LinkTest, WritersCountEachChangeAndMarkTheSupportDatabase) {
    dm->AppendLink(QStringLiteral("CASEAAAAAA"), QStringLiteral("LINK00000001"), QStringLiteral("http://a"));
    EXPECT_EQ(DataM::ActionsSinceBackup, 1);
    EXPECT_EQ(supModified(), QStringLiteral("T"));
    EXPECT_EQ(dm->GetLink(QStringLiteral("LINK00000001")), QStringLiteral("http://a"));
    EXPECT_EQ(dm->GetLink(QStringLiteral("NOSUCHLINK")), QString());
    dm->ModifyLink(QStringLiteral("LINK00000001"), QStringLiteral("http://b"));
    EXPECT_EQ(dm->LastStamp, QStringLiteral("http://b"));
    EXPECT_EQ(dm->GetLink(QStringLiteral("LINK00000001")), QStringLiteral("http://b"));
    dm->RemoveLink(QStringLiteral("LINK00000001"));
    EXPECT_TRUE(links().empty());
    // The append counted 1, so the change and the removal together add the other 5.
    EXPECT_EQ(DataM::ActionsSinceBackup, 6);
}

// A row stored under the first ten characters of a twelve-character key is found by the whole key.
TEST_F(LinkTest, RowsStoredUnderTenCharactersAreFoundByTheLongerKey) {
    dm->AppendLink(QStringLiteral("CASEAAAAAA"), QStringLiteral("ABCDEFGHIJ"), QStringLiteral("one"));
    dm->AppendLink(QStringLiteral("CASEAAAAAA"), QStringLiteral("OTHERKEY00"), QStringLiteral("two"));
    // The key has twelve characters and no row holds it whole, so the match comes from its first
    // ten, ABCDEFGHIJ. The second row must stay as it is.
    dm->ModifyLink(QStringLiteral("ABCDEFGHIJKL"), QStringLiteral("changed"));
    EXPECT_EQ(links()[0], (QStringList{"CASEAAAAAA", "ABCDEFGHIJ", "changed"}));
    EXPECT_EQ(links()[1][2], QStringLiteral("two"));
    dm->RemoveLink(QStringLiteral("ABCDEFGHIJKL"));
    ASSERT_EQ(links().size(), 1u);
    EXPECT_EQ(links()[0][1], QStringLiteral("OTHERKEY00"));
    // A key that matches neither way removes nothing.
    dm->RemoveLink(QStringLiteral("ZZZZZZZZZZZZ"));
    EXPECT_EQ(links().size(), 1u);
}

TEST_F(LinkTest, TheCurrentCasesLinksAndTheirFastCopy) {
    makeTwoCases();
    dm->AppendLink(QStringLiteral("CASEAAAAAA"), QStringLiteral("L1"), QStringLiteral("first"));
    dm->AppendLink(QStringLiteral("CASEBBBBBB"), QStringLiteral("L2"), QStringLiteral("other case"));
    dm->AppendLink(QStringLiteral("CASEAAAAAA"), QStringLiteral("L3"), QStringLiteral("second"));
    // The old entry shows that the list is replaced, not added to. Each new entry is the bookmark
    // key, a tab and the context.
    QStringList list{"stale"};
    dm->RetrieveCaseLinks(list, false);
    EXPECT_EQ(list, (QStringList{"L1\tfirst", "L3\tsecond"}));
    EXPECT_TRUE(dm->LinkTable->Filtered());

    QStringList fast{"stale"};
    dm->FastRetrieveCaseLinks(fast);
    EXPECT_EQ(fast, list);
    // The copy does not follow later changes until it is freed.
    dm->AppendLink(QStringLiteral("CASEAAAAAA"), QStringLiteral("L4"), QStringLiteral("late"));
    // The first fast call filled the copy, and this one answers from it: L4 is in the table but
    // the size stays 2. Code that changes links must call FreeAllProjectLinks before the fast list
    // shows them.
    dm->FastRetrieveCaseLinks(fast);
    EXPECT_EQ(fast.size(), 2);
    DataM::FreeAllProjectLinks();
    dm->FastRetrieveCaseLinks(fast);
    EXPECT_EQ(fast.size(), 3);

    // The case is taken from the current record of Table1, so moving on one record is enough to
    // get the links of the other case.
    dm->Table1.Next();
    dm->RetrieveCaseLinks(list, false);
    EXPECT_EQ(list, (QStringList{"L2\tother case"}));
}

TEST_F(LinkTest, RetrievingIsInertWhileFastBrowsingUnlessForced) {
    makeTwoCases();
    dm->AppendLink(QStringLiteral("CASEAAAAAA"), QStringLiteral("L1"), QStringLiteral("first"));
    DataM::FastBrowsing = true;
    QStringList list{"untouched"};
    // While browsing fast the list is not even cleared, so the caller keeps what it had. The
    // second argument overrides this.
    dm->RetrieveCaseLinks(list, false);
    EXPECT_EQ(list, QStringList{"untouched"});
    dm->RetrieveCaseLinks(list, true);
    EXPECT_EQ(list, QStringList{"L1\tfirst"});
    // Forcing needs an open support database.
    dm->CloseSUP();
    list = {"untouched"};
    dm->RetrieveCaseLinks(list, true);
    EXPECT_EQ(list, QStringList{"untouched"});
}

TEST_F(LinkTest, ACaseKeyCannotWidenTheLinkFilter) {
    // The key itself contains quotes. Put into the filter text as it stands, it would end the
    // string early and turn the rest into a condition of its own, so the row of OTHERCASE1 could
    // come in too.
    makeCases(QStringLiteral("R3C_N0,CHAR,10;"), {{QStringLiteral("X\" OR \"1")}});
    dm->AppendLink(QStringLiteral("OTHERCASE1"), QStringLiteral("L1"), QStringLiteral("not mine"));
    dm->AppendLink(QStringLiteral("X\" OR \"1"), QStringLiteral("L2"), QStringLiteral("mine"));
    QStringList list;
    dm->RetrieveCaseLinks(list, false);
    EXPECT_EQ(list, QStringList{"L2\tmine"});
}

TEST_F(LinkTest, MissingLinksOfACopiedDocumentAreAttachedToTheCurrentCase) {
    makeTwoCases();
    // This mark ends the key in a margin entry. Without it twelve characters are taken, so
    // KEYTHREE00039 is looked up as KEYTHREE0003 and the final 9 is dropped. An entry without "%"
    // yields no key.
    const QString cut = QString(QChar(0x00A6));
    // Margin entries of the shown document: codings and links; a link's key stands after "%".
    win.bookmarks = {QStringLiteral("CODE:45000&Admin%KEYONE000001") + cut + QStringLiteral("memo"),
                     QStringLiteral("LINK%KEYTWO0002") + cut,
                     QStringLiteral("LINK%KEYTHREE00039"),  // no cut mark: the twelve characters after "%"
                     QStringLiteral("LINK%KEYHERE0004") + cut, QStringLiteral("no key at all")};
    // The current case is CASEAAAAAA. It already has KEYHERE0004, so that link is not copied, and
    // UNRELATED01 is not in the document. KEYTWO0002 belongs to two other cases and both rows are
    // copied, which gives 1 + 2 + 1 = 4 new links.
    dm->AppendLink(QStringLiteral("CASEBBBBBB"), QStringLiteral("KEYONE000001"), QStringLiteral("one"));
    dm->AppendLink(QStringLiteral("CASEBBBBBB"), QStringLiteral("KEYTWO0002"), QStringLiteral("two"));
    dm->AppendLink(QStringLiteral("CASECCCCCC"), QStringLiteral("KEYTWO0002"), QStringLiteral("two again"));
    dm->AppendLink(QStringLiteral("CASEBBBBBB"), QStringLiteral("KEYTHREE0003"), QStringLiteral("three"));
    dm->AppendLink(QStringLiteral("CASEBBBBBB"), QStringLiteral("KEYHERE0004"), QStringLiteral("here"));
    dm->AppendLink(QStringLiteral("CASEAAAAAA"), QStringLiteral("KEYHERE0004"), QStringLiteral("here"));
    dm->AppendLink(QStringLiteral("CASEBBBBBB"), QStringLiteral("UNRELATED01"), QStringLiteral("x"));
    win.calls.clear();

    EXPECT_EQ(dm->RecoverMissingLinks(), 4);
    const auto all = links();
    // The seven rows written above come first and stay with their own cases; recovering copies
    // links and does not move them.
    std::vector<QStringList> added(all.begin() + 7, all.end());
    EXPECT_EQ(added, (std::vector<QStringList>{{"CASEAAAAAA", "KEYONE000001", "one"},
                                               {"CASEAAAAAA", "KEYTWO0002", "two"},
                                               {"CASEAAAAAA", "KEYTWO0002", "two again"},
                                               {"CASEAAAAAA", "KEYTHREE0003", "three"}}));
    EXPECT_TRUE(win.calls.contains(QStringLiteral("refreshLinks")));
    win.calls.clear();
    // Nothing is missing any more... except the key still recorded under two other cases.
    const int again = dm->RecoverMissingLinks();
    EXPECT_EQ(again, 0);
    // The display is refreshed only when a link was added, so a run that finds nothing leaves the
    // window alone.
    EXPECT_FALSE(win.calls.contains(QStringLiteral("refreshLinks")));
}

// --- Miscellaneous data -------------------------------------------------------------------------------

TEST_F(CommandLogTest, MiscellaneousDataIsOneRowPerType) {
    dm->StoreMiscData(2, QStringLiteral("first"));
    dm->StoreMiscData(9, QStringLiteral("[OPTIONS]"));
    // The second write for type 2 replaces the first text, so two rows remain after three calls,
    // and type 2 is still the first of them.
    dm->StoreMiscData(2, QStringLiteral("second"));
    const auto misc = rows(QStringLiteral("Miscdata"));
    ASSERT_EQ(misc.size(), 2u);
    EXPECT_EQ(misc[0][0].toInt(), 2);
    EXPECT_EQ(misc[0][2].toString(), QStringLiteral("second"));
    EXPECT_EQ(dm->GetMiscData(2), QStringLiteral("second"));
    EXPECT_EQ(dm->GetMiscData(9), QStringLiteral("[OPTIONS]"));
    // A type that was never stored reads as an empty string, not as an error.
    EXPECT_EQ(dm->GetMiscData(5), QString());
    // The variable routines store through the host.
    dm->AsCaseTableHost().StoreMiscData(6, QStringLiteral("labels"));
    EXPECT_EQ(dm->GetMiscData(6), QStringLiteral("labels"));
}

TEST_F(CommandLogTest, NothingIsStoredWhileTheSupportDatabaseIsClosed) {
    dm->StoreMiscData(1, QStringLiteral("kept"));
    dm->CloseSUP();
    // The write is dropped without an error, and the value stored earlier survives closing and
    // reopening.
    dm->StoreMiscData(1, QStringLiteral("lost"));
    ASSERT_TRUE(dm->OpenSupDB());
    EXPECT_EQ(dm->GetMiscData(1), QStringLiteral("kept"));
}

TEST_F(CommandLogTest, ClearingTheWordIndexDeletesBothForms) {
    // Types 3 and 4 are the two that must go; 2 and 8 stand on either side of them to show that
    // nothing else is deleted.
    for (int type : {2, 3, 4, 8}) dm->StoreMiscData(type, QString::number(type));
    dm->ClearWordIndex();
    EXPECT_FALSE(dm->WordIndexExists);
    std::vector<int> left;
    for (const QVariantList& r : rows(QStringLiteral("Miscdata"))) left.push_back(r[0].toInt());
    EXPECT_EQ(left, (std::vector<int>{2, 8}));
    dm->ClearWordIndex();  // twice is harmless
    EXPECT_EQ(rows(QStringLiteral("Miscdata")).size(), 2u);
}

}  // namespace
}  // namespace kvtest::command_log_test
