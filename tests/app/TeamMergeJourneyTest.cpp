// The administrator brings a coder's work into the master project from the main window: Teamwork
// > "Step 3 - Merge..." merges a copy the coder coded, and "Step 2 && 3 -Synchronize..." pulls
// every coder's copy named in the users table and pushes the merged master back. The merged
// codings sit on the same text in the master after saving and reopening.

#include <QCheckBox>
#include <QCryptographicHash>
#include <QFile>
#include <QLabel>
#include <QFileInfo>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>

#include "core/KMiscOptions.h"
#include "forms/document/CodingWindowFixture.h"
#include "forms/teamwork/AutoMergeFrm.h"
#include "forms/teamwork/MergeFrm.h"
#include "forms/teamwork/MergeHitFrm.h"
#include "support/ModalSteps.h"
#include "teamwork/AutoMerge.h"
#include "teamwork/Users.h"

namespace team_merge_journey_test {

namespace {

using codingtest::CodingWindow;

QByteArray fileDigest(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

bool shownStarting(const ScriptedUi& ui, const QString& text) {
    for (const auto& m : ui.messages)
        if (m.message.startsWith(text)) return true;
    return false;
}

void checkItem(QListWidget* list, const QString& text) {
    ASSERT_NE(list, nullptr);
    const auto found = list->findItems(text, Qt::MatchExactly);
    ASSERT_FALSE(found.isEmpty()) << text.toStdString();
    found.first()->setCheckState(Qt::Checked);
}

class TeamMerge : public CodingWindow {
protected:
    // The coder's copy: the master as saved, coded by the coder (Joy on "the harbour" in Alice's
    // case, Fear on "the storm" in Bruno's) with a new code Hope, saved.
    void makeCodersCopy() {
        openWithCodes();
        // The codebook was written through the model: the save command learns of it here.
        main->enableSaveCommand();
        save();
        coderFile = path("projects/Ann.hprj");
        ASSERT_TRUE(QFile::copy(study, coderFile));
        main->OpenTheFile(coderFile);
        ASSERT_TRUE(parts->session().isOpen());
        codebook::CodeTreeModel& tree = coding().codebook().Tree();
        tree.AddItem(tree.FindItem(QStringLiteral("Emotions")),
                     {QStringLiteral("Hope"), false, 0x0000FF, 2, false, {"", "", "", "", "", ""}});
        coding().codebook().SaveCodebook();
        main->enableSaveCommand();
        codeText(QStringLiteral("the harbour"), QStringLiteral("Joy"));
        main->casesPane().NextCaseBtnClick();
        codeText(QStringLiteral("the storm"), QStringLiteral("Fear"));
        save();
        reopen();
    }
    QStringList codingsOfCase(int record) {
        main->casesPane().MoveToRecord(quint32(record));
        QStringList texts;
        for (const QString& name : codings()) {
            doc().BookmarkSelect(name, true);
            texts << MainUnit::CodeOfName(name) + u'=' + doc().SelText();
        }
        texts.sort();
        return texts;
    }
    QString coderFile;
};

TEST_F(TeamMerge, JourneyACodersCopyIsMergedAndItsCodingsStayOnTheirTextAfterReopening) {
    ASSERT_NO_FATAL_FAILURE(makeCodersCopy());
    main->OpenTheFile(coderFile);
    EXPECT_EQ(codingsOfCase(1), QStringList{QStringLiteral("Joy=the harbour")});
    reopen();
    EXPECT_TRUE(codingsOfCase(1).isEmpty());
    ASSERT_TRUE(item("Merge2")->isEnabled());

    main->chooseDataFile = [&](const QString&) { return coderFile; };
    const QByteArray masterBefore = fileDigest(study);
    int found = -1;
    kvtest::ModalSteps steps;
    steps.then<TMergeDlg>([&](TMergeDlg* dlg) {
             checkItem(dlg->findChild<QListWidget*>(QStringLiteral("DocVar")), QStringLiteral("TEXT"));
             QTest::mouseClick(dlg->findChild<QPushButton*>(QStringLiteral("Next1")), Qt::LeftButton);
             auto* info = dlg->findChild<QLabel*>(QStringLiteral("Info1"));
             ASSERT_NE(info, nullptr);
             EXPECT_EQ(info->text(), QStringLiteral("2 new codings (0 existing coding)"));
             auto* coding = dlg->findChild<QCheckBox*>(QStringLiteral("ImportCoding"));
             ASSERT_TRUE(coding && coding->isEnabled());
             coding->setChecked(true);
             auto* merge = dlg->findChild<QPushButton*>(QStringLiteral("MergeBtn"));
             ASSERT_TRUE(merge->isEnabled());
             QTest::mouseClick(merge, Qt::LeftButton);
         })
        .then<TMergedHitDlg>([&](TMergedHitDlg* dlg) {
            found = dlg->foundGrid()->rowCount();
            EXPECT_EQ(dlg->notFoundGrid()->rowCount(), 0);
            dlg->accept();
        });
    item("Merge2")->trigger();
    ASSERT_TRUE(steps.done());
    EXPECT_EQ(found, 2);
    EXPECT_TRUE(shownStarting(ui, QStringLiteral("MERGE RESULTS\r\n\r\n  2 new coded segment(s)")));
    EXPECT_TRUE(coding().codebook().CodeNameExists(QStringLiteral("Hope")));
    // The merge worked on the working files: a run stopped before saving leaves the master's
    // package as it was.
    EXPECT_EQ(fileDigest(study), masterBefore);
    save();
    reopen();
    EXPECT_EQ(codingsOfCase(1), QStringList{QStringLiteral("Joy=the harbour")});
    EXPECT_EQ(codingsOfCase(2), QStringList{QStringLiteral("Fear=the storm")});
    EXPECT_TRUE(coding().codebook().CodeNameExists(QStringLiteral("Hope")));

    // Merging the same copy again finds nothing new to import.
    steps.then<TMergeDlg>([&](TMergeDlg* dlg) {
        checkItem(dlg->findChild<QListWidget*>(QStringLiteral("DocVar")), QStringLiteral("TEXT"));
        QTest::mouseClick(dlg->findChild<QPushButton*>(QStringLiteral("Next1")), Qt::LeftButton);
        EXPECT_EQ(dlg->findChild<QLabel*>(QStringLiteral("Info1"))->text(),
                  QStringLiteral("0 new coding (2 existing codings)"));
        EXPECT_FALSE(dlg->findChild<QPushButton*>(QStringLiteral("MergeBtn"))->isEnabled());
        dlg->reject();
    });
    item("Merge2")->trigger();
    EXPECT_TRUE(steps.done());

    // Merging the master into itself is refused.
    main->chooseDataFile = [&](const QString&) { return study; };
    ui.messages.clear();
    item("Merge2")->trigger();
    EXPECT_TRUE(shownStarting(ui, QStringLiteral("Cannot merge a file to itself!")));
}

TEST_F(TeamMerge, JourneyTheAdministratorSynchronisesTheCodersCopiesAndPushesTheMasterBack) {
    ASSERT_NO_FATAL_FAILURE(makeCodersCopy());
    teamwork::UserTable users = teamwork::UserTable::Load();
    ASSERT_TRUE(users.add(QStringLiteral("Ann"), QStringLiteral("abc"), QString(), users.administratorRow()).isEmpty());
    const int ann = users.indexOf(QStringLiteral("Ann"));
    ASSERT_TRUE(users.edit(ann, QStringLiteral("Ann"), nullptr, users.users[ann].colour, coderFile).isEmpty());
    users.Save();
    main->enableSaveCommand();
    save();
    ui.messages.clear();
    reopen();
    // The administrator hears of the changed copy when opening the master (and declines).
    EXPECT_TRUE(shownStarting(ui, QStringLiteral("1 of 1 project files have been modified. 0 files(s) in use.")));

    ui.messages.clear();
    // Yes to the teamwork warning (Ann may change documents), yes to pushing back.
    ui.answers = {ScriptedUi::mrYes, ScriptedUi::mrYes};
    kvtest::ModalSteps steps;
    steps.then<TAutomergeDlg>([&](TAutomergeDlg* dlg) {
        auto* synch = dlg->findChild<QPushButton*>(QStringLiteral("SynchBtn"));
        EXPECT_FALSE(synch->isEnabled());
        checkItem(dlg->findChild<QListWidget*>(QStringLiteral("KeyVars")), QStringLiteral("NAME"));
        ASSERT_TRUE(synch->isEnabled());
        QTest::mouseClick(synch, Qt::LeftButton);
        dlg->accept();
    });
    item("Automate1")->trigger();
    ASSERT_TRUE(steps.done());
    EXPECT_TRUE(shownStarting(ui, QStringLiteral("1 file(s) merged\r\r     Ann.hprj")));
    EXPECT_EQ(KMisc::GetLpjOption(QStringLiteral("AUTOMERGE"), QStringLiteral("Key variable"), QString()),
              QStringLiteral("[NAME]"));
    EXPECT_GT(AutoMergeFrm::Stamp(coderFile), AutoMergeFrm::FileModifiedDate(coderFile) - 1);
    // The push saved the master first and copied it over the coder's file, keeping the old one.
    EXPECT_TRUE(QFileInfo::exists(coderFile + QStringLiteral(".bak")));
    EXPECT_EQ(codingsOfCase(1), QStringList{QStringLiteral("Joy=the harbour")});

    // The coder's file now is the merged master: opening it shows the codings too.
    main->OpenTheFile(coderFile);
    ASSERT_TRUE(parts->session().isOpen());
    EXPECT_EQ(codingsOfCase(2), QStringList{QStringLiteral("Fear=the storm")});
}

// The way a coder makes a copy: from the program, File > Save As, and then codes in it. The
// administrator merges it matching the cases on their name only, with no document among the
// keys: the coding the preview counts arrives, is listed in the result window and is still on
// its text after saving and reopening.
TEST_F(TeamMerge, JourneyACopySavedFromTheProgramAndMatchedOnTheCaseNameBringsItsCoding) {
    openWithCodes();
    main->enableSaveCommand();
    save();
    coderFile = path("projects/Ann.hprj");
    parts->session().choosers.saveAsName = [&](const QString&) { return coderFile; };
    item("Saveas1")->trigger();
    ASSERT_TRUE(QFileInfo::exists(coderFile));
    ASSERT_EQ(QFileInfo(KMisc::ProjectFile).fileName(), QStringLiteral("Ann.hprj"));
    codeText(QStringLiteral("the harbour"), QStringLiteral("Joy"));
    save();
    reopen();
    ASSERT_TRUE(codingsOfCase(1).isEmpty());

    main->chooseDataFile = [&](const QString&) { return coderFile; };
    int found = -1;
    QString preview;
    kvtest::ModalSteps steps;
    steps.then<TMergeDlg>([&](TMergeDlg* dlg) {
             checkItem(dlg->findChild<QListWidget*>(QStringLiteral("MatchVar")), QStringLiteral("NAME"));
             QTest::mouseClick(dlg->findChild<QPushButton*>(QStringLiteral("Next1")), Qt::LeftButton);
             preview = dlg->findChild<QLabel*>(QStringLiteral("Info1"))->text();
             dlg->findChild<QCheckBox*>(QStringLiteral("ImportCoding"))->setChecked(true);
             QTest::mouseClick(dlg->findChild<QPushButton*>(QStringLiteral("MergeBtn")), Qt::LeftButton);
         })
        .then<TMergedHitDlg>([&](TMergedHitDlg* dlg) {
            found = dlg->foundGrid()->rowCount();
            dlg->accept();
        });
    item("Merge2")->trigger();
    EXPECT_EQ(preview, QStringLiteral("1 new coding (0 existing coding)"));
    ASSERT_TRUE(steps.done()) << "the result window follows the merge";
    EXPECT_EQ(found, 1);
    EXPECT_TRUE(shownStarting(ui, QStringLiteral("MERGE RESULTS\r\n\r\n  1 new coded segment(s)")));
    EXPECT_EQ(codingsOfCase(1), QStringList{QStringLiteral("Joy=the harbour")});
    save();
    reopen();
    EXPECT_EQ(codingsOfCase(1), QStringList{QStringLiteral("Joy=the harbour")});
    EXPECT_TRUE(codingsOfCase(2).isEmpty());
}

// The merge model over the real project machinery: what pairs cases, what it refuses, what an
// unmatched case and the log bring.
TEST_F(TeamMerge, DuplicateKeysAreRefusedAndUnmatchedCasesAndLogEntriesComeIn) {
    ASSERT_NO_FATAL_FAILURE(makeCodersCopy());
    // The coder adds a case of his own.
    main->OpenTheFile(coderFile);
    TDM& dm = parts->dataModule();
    dm.Table1.Append();
    dm.Table1.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Carla"));
    dm.Table1.FieldByName(QStringLiteral("TEXT"))->SetAsString(QStringLiteral("Carla spoke of the market."));
    dm.Table1.Post();
    save();
    reopen();
    // The master holds a second case whose name and document start like Alice's.
    dm.Table1.Append();
    dm.Table1.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Alice"));
    dm.Table1.FieldByName(QStringLiteral("TEXT"))->SetAsString(QStringLiteral("Alice talked of other things."));
    dm.Table1.Post();

    MergeFrm::TProjectMerge merge(dm, coding().codebook());
    merge.PublicFileToMerge = coderFile;
    ASSERT_TRUE(merge.ReadFileInfo()) << merge.Error.toStdString();
    ASSERT_TRUE(merge.CanMerge);
    ASSERT_EQ(merge.DocVar.size(), 1);
    for (MergeFrm::CheckItem& i : merge.MatchVar) i.checked = i.name == QStringLiteral("NAME");
    merge.DocVar[0].checked = true;
    EXPECT_FALSE(merge.CheckForMatches());
    EXPECT_EQ(merge.Error, QStringLiteral("Error! 2 cases with identical keys!\r\n\r\nNAME = Alice"));
    for (MergeFrm::CheckItem& i : merge.MatchVar) i.checked = false;
    EXPECT_FALSE(merge.CheckForMatches());
    EXPECT_EQ(merge.Error, QStringLiteral("Error! Identical keys!"));

    // The copy was made from the master, so the record keys pair the cases: Carla is new, the
    // log brings the coder's entries.
    for (MergeFrm::CheckItem& i : merge.MatchVar) i.checked = i.name == QStringLiteral("Record key");
    merge.DocVar[0].checked = false;
    EXPECT_TRUE(merge.CheckForMatches()) << merge.Error.toStdString();
    EXPECT_EQ(merge.NewCaseCount, 1);
    EXPECT_EQ(merge.OldCaseCount, 2);  // the master's second Alice has no partner
    EXPECT_EQ(merge.NewCodingCount, 2);
    EXPECT_GT(merge.NewLogCount, 0);
    MergeFrm::OptionState s = merge.CheckButton();
    EXPECT_TRUE(s.cases && s.coding && s.log);
    EXPECT_FALSE(s.merge);
    merge.ImportCases = true;
    merge.ImportLog = true;
    s = merge.CheckButton();
    EXPECT_TRUE(s.merge);
    const int logBefore = dm.LogTable->RecordCount();
    EXPECT_TRUE(merge.DoMerge());
    EXPECT_EQ(merge.CasesAdded, 1);
    EXPECT_EQ(merge.NLogs, merge.NewLogCount);
    // and the codebook's import entry
    EXPECT_EQ(dm.LogTable->RecordCount(), logBefore + merge.NLogs + 1);
    EXPECT_EQ(merge.CodingAdded, 0);  // codings were not asked for
    merge.CloseOther();
    EXPECT_EQ(dm.Table1.RecordCount(), 4);
    dm.Table1.Last();
    EXPECT_EQ(dm.Table1.FieldByName(QStringLiteral("NAME"))->AsString().trimmed(), QStringLiteral("Carla"));
    EXPECT_FALSE(dm.Table1.FieldByName(QStringLiteral("R3C_N0"))->AsString().trimmed().isEmpty());
}

TEST(MergeKeys, StripKeepsTheFirstTenLettersOfAnyScript) {
    EXPECT_EQ(MergeFrm::Strip(QStringLiteral("  12 Hello, wörld! and more")), QStringLiteral("HELLOWÖRLD"));
    EXPECT_EQ(MergeFrm::Strip(QStringLiteral("1234 -- !!")), QString());
    EXPECT_EQ(MergeFrm::is_plural(0, QStringLiteral("a"), QStringLiteral("b")), QStringLiteral("a"));
    EXPECT_EQ(MergeFrm::is_plural(2, QStringLiteral("a"), QStringLiteral("b")), QStringLiteral("b"));
}

}  // namespace

}  // namespace team_merge_journey_test
