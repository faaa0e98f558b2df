// The main window over the program's real project machinery: the data module with its support
// database on the engine, the project's life cycle and the new-project steps, driven through the
// window's menus as a user drives them.

#include <memory>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTextBrowser>
#include <QTest>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include "app/StudyProject.h"
#include "core/DataM.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/KMiscOptions.h"
#include "core/KMiscValueLabels.h"
#include "core/KMiscVariables.h"
#include "core/ProjectPackage.h"
#include "core/ScriptedUi.h"
#include "core/ZORSupportDatabase.h"
#include "core/ZipMaker.h"
#include "core/fastdb.h"
#include "dbengine/engine/ZORLocalSession.h"
#include "forms/import/Excel3Frm.h"
#include "forms/import/NewFileFrm.h"
#include "forms/import/NewFrm.h"
#include "document/DocumentEditing.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/mainwindow/IntroFrm.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/richtext/WPRichText.h"
#include "platform/richtext/RichText.h"
#include "forms/mainwindow/MenuEditFrm.h"
#include "forms/mainwindow/ProgramProject.h"
#include "forms/mainwindow/ProgramProcess.h"
#include "forms/mainwindow/ScheduledBackupFrm.h"
#include "forms/services/WindowServices.h"
#include "teamwork/ProjectProperties.h"
#include "import/data/ImportDispatch.h"
#include "import/data/NewFile.h"
#include "mainwindow/MainState.h"
#include "mainwindow/ProjectFiles.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/runtime/FormatSettings.h"
#include "support/ModalSteps.h"
#include "support/ReferenceScript.h"
#include "support/TempDir.h"

namespace main_window_project_test {

using namespace MainUnit;

namespace {

// Drives a TMain window over a live project session: packages in a temporary folder are opened,
// edited, saved, imported, recovered and closed, and the tests compare the title, status panel,
// messages, log codes and package bytes. SetUp gives each test a new two-case study and a new
// window attached to the session. Questions that go through the ui services take their replies
// from ui.answers and are recorded in ui.messages, while real modal windows are worked by steps
// queued in ModalSteps before the triggering menu item runs. Window, session, data module and the
// KMisc globals share one open project, so a package is closed before a test reopens it directly.
class MainWindowProject : public programtest::ProgramProcessTest {
protected:
    // The order matters: the temporary folder must exist before a path in it is used, the process
    // parts supply the session and data module that build the study, and the window is constructed
    // on that same session.
    void SetUp() override {
        TempDirTest::SetUp();
        startProcess();
        study = path("projects/Study.hprj");
        ASSERT_TRUE(kvtest::MakeStudyProject(
            parts->session(), dm(), study,
            {{QStringLiteral("Alice"), QStringLiteral("Alice talked about the harbour.")},
             {QStringLiteral("Bruno"), QStringLiteral("Bruno remembered the storm.")}}));
        // Building the study may have left messages behind; dropping them lets a test count
        // messages from zero.
        ui.messages.clear();
        main = std::make_unique<TMain>(parts->session());
        // Attaching hooks the session to this window, for example through the session's
        // saveStarting callback. A window that is constructed but not attached lacks these hooks.
        parts->attach(*main);
        main->resize(1000, 700);
    }
    // The window goes first because it was built on the session that endProcess takes down.
    // Resetting is harmless when a test has already destroyed the window itself.
    void TearDown() override {
        main.reset();
        endProcess();
    }

    TDM& dm() { return parts->dataModule(); }
    ProjectSession& session() { return parts->session(); }
    // Callers use the returned action at once, so the name has to be that of an existing menu
    // item.
    QAction* item(const char* name) const { return main->menuItem(QString::fromLatin1(name)); }
    // Panel 0 reads as position and count: "1 / 2" on the first of two cases, "0 / 0" in a project
    // that has no cases yet.
    QString statusText() const { return main->statusPanel(0)->text(); }

    // FormActivate is called by hand once the window is exposed, so the start-up work, such as
    // reading the command line or offering a recovery, has run by the time this helper returns.
    void showAndActivate() {
        main->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
        main->FormActivate();
    }
    // Opens through the window, not through the session alone, so the title, the panes and the
    // recent-files list are brought up to date as well.
    void showAndOpen(const QString& package) {
        showAndActivate();
        main->OpenTheFile(package);
        ASSERT_TRUE(session().isOpen());
    }
    // The command-log codes of the open project, oldest first.
    QStringList logged() {
        QStringList codes;
        TDataSet* log = dm().LogTable;
        // Without an open support database there may be no log table, and the list comes back
        // empty. A caller that takes last() therefore relies on at least one entry being there.
        if (!log) return codes;
        // The walk moves the log table's own cursor and leaves it at the end; the case table and
        // the case shown are not touched.
        for (log->First(); !log->Eof(); log->Next())
            codes << log->FieldByName(QStringLiteral("Command"))->AsString().trimmed();
        return codes;
    }
    // Reads whatever record Table1 stands on, so a check of the name is also a check that the
    // cursor is on the expected case.
    QString caseName() { return dm().Table1.FieldByName(QStringLiteral("NAME"))->AsString().trimmed(); }
    // Searches all messages since the last clear for a part of their text, so it does not tell
    // which came first or how often it appeared.
    bool shown(const QString& part) const {
        for (const auto& m : ui.messages)
            if (m.message.contains(part)) return true;
        return false;
    }
    // Comparing this whole list with an expected one checks wording, number and order together;
    // joined, it also explains a failed expectation.
    QStringList messageTexts() const {
        QStringList texts;
        for (const auto& m : ui.messages) texts << m.message;
        return texts;
    }

    // Tests assign answers just before the step that asks and read messages afterwards. It also
    // carries the keyboard modifiers and the event-processing hook that some tests set.
    ScriptedUi ui;
    // Held by pointer so that a test can destroy the window early and look at what its teardown
    // left in the session.
    std::unique_ptr<TMain> main;
    QString study;
};

TEST_F(MainWindowProject, AnOpenedProjectShowsItsNameAndFirstCaseAndClosesWithoutQuestions) {
    // The package's bytes are taken before anything opens it, so the later comparison covers
    // opening, reopening and closing together.
    const QByteArray before = readFile(study);
    showAndOpen(study);
    EXPECT_EQ(main->windowTitle(), QStringLiteral("Korvadel - Study.hprj"));
    EXPECT_EQ(statusText(), QStringLiteral("1 / 2"));
    EXPECT_EQ(caseName(), QStringLiteral("Alice"));
    EXPECT_TRUE(main->findChild<QWidget*>(QStringLiteral("LeftPanel"))->isVisible());
    EXPECT_FALSE(session().isModified());
    // Opening unpacks the package into working files under KMisc::TempPath; the support database
    // is one of them and is removed again on closing.
    EXPECT_TRUE(QFileInfo::exists(KMisc::TempPath + "KVDProj.SUP"));
    // Opening writes its own "OP" entry, yet the project was just seen to be unmodified: a log
    // entry alone does not count as a change worth a question.
    EXPECT_EQ(logged().last(), QStringLiteral("OP"));

    // Opening the open project again is no "in use" of another program, and asks nothing.
    main->OpenTheFile(study);
    ASSERT_TRUE(session().isOpen());
    EXPECT_TRUE(ui.messages.empty()) << messageTexts().join(" | ").toStdString();
    EXPECT_EQ(statusText(), QStringLiteral("1 / 2"));

    // Closing the unchanged project asks nothing, logs no "CL" and leaves the package as it was.
    main->close();
    EXPECT_TRUE(ui.messages.empty()) << messageTexts().join(" | ").toStdString();
    EXPECT_FALSE(session().isOpen());
    // Leftover working files would look like a crashed session at the next start, so an ordinary
    // close has to remove them.
    EXPECT_FALSE(QFileInfo::exists(KMisc::TempPath + "KVDProj.DBF"));
    EXPECT_FALSE(QFileInfo::exists(KMisc::TempPath + "KVDProj.SUP"));
    EXPECT_EQ(readFile(study), before);
    // The window is closed by now, so the session reopens the package directly to read the log
    // that is stored in it.
    ASSERT_TRUE(session().openTheFile(study));
    EXPECT_FALSE(logged().contains(QStringLiteral("CL")));
    session().closeTheFile();
}

TEST_F(MainWindowProject, TheCommandLineOpensTheProjectAtTheNamedCase) {
    // The key of the second case is not known in advance, so the study is opened once to read it
    // and closed again; the window then starts with no project open.
    ASSERT_TRUE(session().openTheFile(study));
    dm().Table1.Last();
    const QString second = dm().Table1.FieldByName(QStringLiteral("R3C_N0"))->AsString().trimmed();
    ASSERT_EQ(second.size(), 10);
    session().closeTheFile();

    // The command line must be set before activation, which is when it is acted on. The first
    // argument names the project after a "kvd:" prefix, the second names the case by its
    // ten-character key.
    main->setCommandLine({"kvd:" + study, "Case=" + second});
    showAndActivate();
    ASSERT_TRUE(session().isOpen());
    EXPECT_EQ(caseName(), QStringLiteral("Bruno"));
    EXPECT_EQ(statusText(), QStringLiteral("2 / 2"));
    EXPECT_TRUE(ui.messages.empty()) << messageTexts().join(" | ").toStdString();

    // A key that matches no case is reported, and the cursor stays where it was instead of falling
    // back to the first case.
    MoveToParamLocation(session(), QString(), QStringLiteral("Case=NOSUCHCASE"), QString(), QString());
    EXPECT_TRUE(shown(QStringLiteral("Case not found!")));
    EXPECT_EQ(caseName(), QStringLiteral("Bruno"));
}

TEST_F(MainWindowProject, AnExchangePackageOnTheCommandLineBecomesTheOpenProjectWhenAccepted) {
    // A tab-separated text with two sections: the structure describes AGE with its label and value
    // labels, the data has a header line and two rows. Those two rows are the two cases the status
    // panel counts later.
    const QString package = writeFile("projects/Team.hpjs",
                                      "[Korvadel_Structure]\nAGE\tAge in years\t1:young;2:old\n"
                                      "[Korvadel_Data]\nAGE\tTOWN\n1\tOslo\n2\tRome\n");
    main->setCommandLine({package});
    ui.answers = {UiServices::mrYes};
    showAndActivate();
    // Using at() makes a missing question fail with an exception instead of reading past the end
    // of the list.
    EXPECT_EQ(ui.messages.at(0).message, QStringLiteral("Do you want to import Team.hpjs as a new project?"));
    ASSERT_TRUE(session().isOpen());
    // The import keeps the folder and base name and changes only the extension, so Team.hpjs
    // becomes Team.hprj, which also heads the recent files.
    EXPECT_EQ(KMisc::ProjectFile, path("projects/Team.hprj"));
    EXPECT_EQ(main->windowTitle(), QStringLiteral("Korvadel - Team.hprj"));
    EXPECT_EQ(statusText(), QStringLiteral("1 / 2"));
    EXPECT_EQ(MyMRU.value(0), path("projects/Team.hprj"));
}

TEST_F(MainWindowProject, AnEditedCaseEnablesSaveAndSaveWritesItIntoThePackage) {
    showAndOpen(study);
    EXPECT_FALSE(item("Save1")->isEnabled());
    dm().Table1.Edit();
    dm().Table1.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Alicia"));
    // Posting the record is the moment the edit counts: session and Save item are checked straight
    // after it, with no event loop run in between.
    dm().Table1.Post();
    EXPECT_TRUE(session().isModified());
    EXPECT_TRUE(item("Save1")->isEnabled());

    item("Save1")->trigger();
    EXPECT_FALSE(session().isModified());
    // lastWritten lists the members the save rewrote in the package. The case table must be among
    // them, whatever the case of its file name.
    EXPECT_TRUE(session().lastWritten().contains(QStringLiteral("KVDProj.DBF"), Qt::CaseInsensitive));
    // The package as it was before the save stays beside the new one under the added extension
    // .bak.
    EXPECT_TRUE(QFileInfo::exists(study + ".bak"));

    // What the package now holds comes back in a fresh open.
    main->close();
    EXPECT_TRUE(ui.messages.empty()) << messageTexts().join(" | ").toStdString();
    ASSERT_TRUE(session().openTheFile(study));
    EXPECT_EQ(caseName(), QStringLiteral("Alicia"));
    // The save's own "PSV" entry is found in the reopened package, so it has to be logged before
    // the support database is packed.
    EXPECT_TRUE(logged().contains(QStringLiteral("PSV")));
    session().closeTheFile();
}

TEST_F(MainWindowProject, ClosingTheWindowWithUnsavedChangesAsksFirst) {
    const QByteArray before = readFile(study);
    showAndOpen(study);
    dm().Table1.Edit();
    dm().Table1.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Alicia"));
    dm().Table1.Post();
    // "No" discards the edit but lets the close go on, so close() returns true and the package
    // keeps its old bytes.
    ui.answers = {UiServices::mrNo};
    EXPECT_TRUE(main->close());
    EXPECT_EQ(messageTexts(), QStringList{QStringLiteral("Do you want to save changes to Study.hprj?")});
    EXPECT_FALSE(session().isOpen());
    EXPECT_EQ(readFile(study), before);
}

TEST_F(MainWindowProject, SavingRightAfterOpeningRewritesOnlyTheOptionsAndTheSupportDatabase) {
    showAndOpen(study);
    ASSERT_TRUE(session().saveProject());
    QStringList written = session().lastWritten();
    // Taking the permitted members out leaves a list that must be empty, so a case table rewritten
    // without an edit fails here and is named in the message.
    written.removeAll("KVDProj.LPJ");
    written.removeAll("KVDProj.SUP");
    // The options file carries the session's running time, so its copy changes with it.
    written.removeAll("KVDProj.lpj.bak");
    EXPECT_TRUE(written.isEmpty()) << written.join(',').toStdString();
}

TEST_F(MainWindowProject, TheSaveReminderAsksOnceItIsDueAndSavingStartsItAgain) {
    showAndOpen(study);
    QApplication::setActiveWindow(main.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(main.get()));
    // Not due yet: nothing is asked.
    main->AskForSaving();
    EXPECT_TRUE(ui.messages.empty());

    // The interval is cut to 20 milliseconds so that the real timer sets the flag; qWaitFor runs
    // the event loop, without which the timer could not fire.
    main->savingPrompt()->start(20);
    ASSERT_TRUE(QTest::qWaitFor([] { return SavePromptDue; }, 2000));
    // Back to a minute, so the timer does not come due again during the test and its remaining
    // time can be measured after the save.
    main->savingPrompt()->setInterval(60000);
    dm().Table1.Edit();
    dm().Table1.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Alicia"));
    dm().Table1.Post();

    // "No" only clears the reminder.
    main->AskForSaving();
    // No answer was scripted for this question, and the outcome is that of a refusal: the reminder
    // is cleared and the project stays modified.
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].message,
              QStringLiteral("You worked at least 30 minutes since the last time you save. Do you want to save your "
                             "project now?"));
    EXPECT_FALSE(SavePromptDue);
    EXPECT_TRUE(session().isModified());

    // "Yes" saves, which clears it and starts its interval again.
    SavePromptDue = true;
    // The flag was set by hand this time, which leaves the timer's own countdown alone until the
    // save restarts it.
    ui.answers = {UiServices::mrYes};
    // Started before the save, so its reading is never shorter than the part of the interval used
    // up since the restart.
    QElapsedTimer saving;
    saving.start();
    main->AskForSaving();
    EXPECT_EQ(ui.messages.size(), 2u);
    EXPECT_FALSE(session().isModified());
    EXPECT_FALSE(SavePromptDue);
    EXPECT_TRUE(main->savingPrompt()->isActive());
    // Started again during the save: no more of the interval has gone than the save took (a
    // loaded machine makes that long).
    EXPECT_GE(main->savingPrompt()->remainingTime(), main->savingPrompt()->interval() - saving.elapsed() - 1000);
}

TEST_F(MainWindowProject, SaveAsBackupAndRestoreRunFromTheMenu) {
    showAndOpen(study);
    const QString copy = path("projects/Copy.hprj");
    // The choosers take the place of the file dialogs. This one checks that the current package is
    // proposed and returns a new name, which then becomes the open project.
    session().choosers.saveAsName = [&](const QString& proposed) {
        EXPECT_EQ(proposed, study);
        return copy;
    };
    item("Saveas1")->trigger();
    ASSERT_TRUE(QFileInfo::exists(copy));
    EXPECT_EQ(main->windowTitle(), QStringLiteral("Korvadel - Copy.hprj"));
    EXPECT_EQ(MyMRU.value(0), copy);
    EXPECT_EQ(statusText(), QStringLiteral("1 / 2"));

    const QString backupFolder = path("backups");
    QDir().mkpath(backupFolder);
    // The proposed archive name is built from the project's name, here Copy since the Save As,
    // followed by a part in parentheses.
    session().choosers.backupArchive = [&](const QString&, const QString&, const QString& name) {
        EXPECT_TRUE(name.startsWith(QStringLiteral("Copy (")) && name.endsWith(QStringLiteral(").ZIP")))
            << name.toStdString();
        return backupFolder + "/Copy.zip";
    };
    item("Backup3")->trigger();
    // The chooser returned Copy.zip, but the archive is looked for as Copy.ZIP: the extension is
    // put into capitals, which matters on a file system that tells the two apart.
    ASSERT_TRUE(QFileInfo::exists(backupFolder + "/Copy.ZIP"));
    EXPECT_TRUE(logged().contains(QStringLiteral("PBK")));

    // A later change is undone by restoring the backup over the open project, which is asked
    // first, then closed and opened again from the archive.
    dm().Table1.Edit();
    dm().Table1.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Alicia"));
    dm().Table1.Post();
    item("Save1")->trigger();
    // The edit has to be saved before the restore. Otherwise closing the project would add a save
    // question, and the expected list of one message would not hold.
    ASSERT_FALSE(session().isModified());
    session().choosers.restoreArchive = [&](const QString&, const QString& folder) {
        EXPECT_EQ(QDir(folder).absolutePath(), path("projects"));
        return backupFolder + "/Copy.ZIP";
    };
    // Restoring into the project's own folder makes the target the open package itself, which is
    // what brings up the overwrite question.
    session().choosers.restoreFolder = [&](const QString&, const QString&) { return path("projects"); };
    ui.messages.clear();
    // The restore's log entry changes no data: closing the saved project asks nothing more.
    ui.answers = {UiServices::mrYes};
    item("Restore1")->trigger();
    EXPECT_EQ(messageTexts(), QStringList({QStringLiteral("Do you want to overwrite the Copy project?")}));
    ASSERT_TRUE(session().isOpen());
    EXPECT_EQ(KMisc::ProjectFile, copy);
    EXPECT_EQ(main->windowTitle(), QStringLiteral("Korvadel - Copy.hprj"));
    EXPECT_EQ(statusText(), QStringLiteral("1 / 2"));
    // The name is Alice again because the backup was taken before the edit, even though Alicia had
    // since been saved into the package.
    EXPECT_EQ(caseName(), QStringLiteral("Alice"));
    // Opening logs "OP", so "PRE" in last place shows that the restore logs itself after the
    // restored project has been opened.
    EXPECT_EQ(logged().last(), QStringLiteral("PRE"));
}

TEST_F(MainWindowProject, NewMakesABlankProjectThroughTheDialogAndOpensIt) {
    showAndOpen(study);
    bool formRan = false;
    // This callback takes the place of running the dialog modally. Clicking FromBlank calls
    // runVariableForm in turn, so both callbacks must be set before their buttons are clicked.
    main->runNewDialog = [&](TNewDlg& dialog) {
        dialog.runVariableForm = [&](TNewFileForm& form) {
            formRan = true;
            form.show();
            form.varName->setFocus();
            QTest::keyClicks(form.varName, "age");
            form.DataType->setCurrentIndex(form.DataType->findText("Numeric"));
            QTest::mouseClick(form.AddVarBtn, Qt::LeftButton);
            // Has to be set before Create is clicked, which asks for the file. The name returned
            // ends in .lpj, while the project that results is Fresh.hprj.
            form.chooseProjectFile = [&](const QString&) { return path("projects/Fresh.lpj"); };
            QTest::mouseClick(form.CreateBtn, Qt::LeftButton);
            return form.result();
        };
        dialog.show();
        QTest::mouseClick(dialog.FromBlank, Qt::LeftButton);
    };
    item("Newproject1")->trigger();
    ASSERT_TRUE(formRan);
    const QString fresh = path("projects/Fresh.hprj");
    ASSERT_TRUE(QFileInfo::exists(fresh));
    ASSERT_TRUE(session().isOpen());
    EXPECT_EQ(KMisc::ProjectFile, fresh);
    EXPECT_EQ(main->windowTitle(), QStringLiteral("Korvadel - Fresh.hprj"));
    EXPECT_EQ(statusText(), QStringLiteral("0 / 0"));
    EXPECT_FALSE(session().isModified());
    EXPECT_TRUE(dm().Table1.FindField(QStringLiteral("AGE")));

    // A case added to the new project gets its key from the data module.
    dm().Table1.Append();
    dm().Table1.FieldByName(QStringLiteral("AGE"))->SetAsInteger(41);
    dm().Table1.Post();
    // The test fills in only AGE; the ten-character key is there after the post without anyone
    // having typed it.
    EXPECT_EQ(dm().Table1.FieldByName(QStringLiteral("R3C_N0"))->AsString().trimmed().size(), 10);
}

TEST_F(MainWindowProject, ADamagedSupportDatabaseIsKeptBesideTheProjectAndReplaced) {
    // The package with its support database overwritten by garbage.
    const QString members = path("members/");
    // The package is taken apart so that it can be put together again with one member changed.
    ProjectPackage::Extract(study, members, {});
    std::vector<std::pair<QByteArray, QByteArray>> entries;
    for (const QString& name : QDir(members).entryList(QDir::Files)) {
        const bool sup = name.compare("KVDProj.SUP", Qt::CaseInsensitive) == 0;
        // The other members go back byte for byte, so the 8192 letters in place of the support
        // database are the only damage the open can meet.
        entries.push_back({name.toUtf8(), sup ? QByteArray(8192, 'x') : readFile(members + name)});
    }
    ASSERT_TRUE(MakeZip(study, entries));

    showAndOpen(study);
    const QString kept = path("projects/Study.SUP.damaged");
    ASSERT_TRUE(QFileInfo::exists(kept)) << messageTexts().join(" | ").toStdString();
    // The damaged file is kept exactly as it was found, under the project's base name, so nothing
    // in it is lost by the replacement.
    EXPECT_EQ(readFile(kept), QByteArray(8192, 'x'));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_TRUE(ui.messages[0].message.contains(QStringLiteral("is damaged"))) << ui.messages[0].message.toStdString();
    EXPECT_TRUE(ui.messages[0].message.contains(QDir::toNativeSeparators(kept))) << ui.messages[0].message.toStdString();
    // The project opened on a new support database, which logs from here on.
    EXPECT_EQ(statusText(), QStringLiteral("1 / 2"));
    // A single "OP" shows that the old log did not come along: the new database starts with the
    // entry of this very open.
    EXPECT_EQ(logged(), QStringList{QStringLiteral("OP")});
    ASSERT_NE(dm().OutTable, nullptr);

    // Saved, the package carries the new database: the next open is told nothing.
    ASSERT_TRUE(session().saveProject());
    main->close();
    ui.messages.clear();
    ASSERT_TRUE(session().openTheFile(study));
    EXPECT_TRUE(ui.messages.empty()) << messageTexts().join(" | ").toStdString();
    EXPECT_TRUE(logged().contains(QStringLiteral("PSV")));
    // Had the second open found damage again, it would have had to keep another file beside the
    // first; a numbered one must not appear.
    EXPECT_FALSE(QFileInfo::exists(path("projects/Study.SUP.damaged2")));
    session().closeTheFile();
}

TEST_F(MainWindowProject, StartUpOffersToRecoverTheWorkingFilesACrashLeft) {
    // A session that ended without closing: the edited working files are still there.
    ASSERT_TRUE(session().openTheFile(study));
    dm().Table1.Edit();
    dm().Table1.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Alicia"));
    dm().Table1.Post();
    dm().KeepLog(QStringLiteral("VRE"), QString(), QString(), 3);
    // The tables are closed before copying so that the files on disk hold the posted edit and the
    // log entry.
    dm().closeCaseTable();
    dm().CloseSUP();
    const QString left = path("left/");
    QDir().mkpath(left);
    // The list is taken once and used for both copies, so exactly the files that were saved aside
    // are put back.
    const QStringList files = QDir(KMisc::TempPath).entryList(QDir::Files);
    for (const QString& name : files) ASSERT_TRUE(QFile::copy(KMisc::TempPath + name, left + name));
    // A proper close would remove the working files, so it runs with "No" while copies wait in
    // another folder; putting them back gives the state a crash leaves.
    ui.answers = {UiServices::mrNo};
    session().closeTheFile();
    // QFile::copy does not overwrite, so each successful copy also proves that the close had
    // removed that working file.
    for (const QString& name : files) ASSERT_TRUE(QFile::copy(left + name, KMisc::TempPath + name));
    ui.messages.clear();

    ui.answers = {UiServices::mrYes};
    showAndActivate();
    const QString recovered = path("projects/Study (recovered).hprj");
    // Stops the test before the two messages are read by index.
    ASSERT_GE(ui.messages.size(), 2u) << messageTexts().join(" | ").toStdString();
    EXPECT_EQ(ui.messages[0].message, QStringLiteral("Korvadel was closed without saving the last open file!\n"
                                                     "Do you want to recover file Study (recovered).hprj"));
    EXPECT_EQ(ui.messages[1].message, recovered + QStringLiteral(" recovered!"));
    ASSERT_TRUE(QFileInfo::exists(recovered));
    EXPECT_FALSE(QFileInfo::exists(KMisc::TempPath + "KVDProj.DBF"));
    // Recovery writes a package and clears the working files but opens nothing; opening the result
    // is a separate step.
    EXPECT_FALSE(session().isOpen());

    // The recovered package holds the edit and the log entry the crash would have lost.
    main->OpenTheFile(recovered);
    ASSERT_TRUE(session().isOpen());
    EXPECT_EQ(caseName(), QStringLiteral("Alicia"));
    EXPECT_TRUE(logged().contains(QStringLiteral("VRE")));
    EXPECT_EQ(main->windowTitle(), QStringLiteral("Korvadel - Study (recovered).hprj"));
}

TEST_F(MainWindowProject, TheProjectLetsGoOfTheWindowBeforeTheWindowIsTakenApart) {
    // A second window over the same project: the test watches its destroyed signal from before
    // the project hooks itself in, so it sees the state the window's teardown left.
    main.reset();
    auto other = std::make_unique<TMain>(parts->session());
    // Starts as true, so the test also fails if the destroyed signal never arrives.
    bool stillHooked = true;
    QObject::connect(other.get(), &QObject::destroyed, [&] { stillHooked = bool(session().saveStarting); });
    parts->attach(*other);
    // Makes sure the hook was there to begin with; without this, a session that was never attached
    // would pass the check after the reset.
    ASSERT_TRUE(bool(session().saveStarting));
    other.reset();
    EXPECT_FALSE(stillHooked);
}

// A workbook of one sheet, written with Python's zipfile: a header row and two people.
const char* kPeopleXlsx = R"(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1], 'w')
z.writestr('xl/workbook.xml', '<workbook xmlns:r="r"><sheets><sheet name="People" r:id="a"/></sheets></workbook>')
z.writestr('xl/_rels/workbook.xml.rels', '<Relationships><Relationship Id="a" Target="worksheets/s1.xml"/></Relationships>')
cell = lambda ref, text: '<c r="%s" t="inlineStr"><is><t>%s</t></is></c>' % (ref, text)
rows = [('NAME', 'AGE'), ('Alice', '35'), ('Bob', '51')]
xml = ''.join('<row r="%d">%s%s</row>' % (i + 1, cell('A%d' % (i + 1), a), cell('B%d' % (i + 1), b) if i == 0 else '<c r="B%d"><v>%s</v></c>' % (i + 1, b)) for i, (a, b) in enumerate(rows))
z.writestr('xl/worksheets/s1.xml', '<worksheet><sheetData>%s</sheetData></worksheet>' % xml)
z.close()
)";

// The file dialogs as a person answers them: a file picked (and a replacement confirmed), or Cancel.
void pick(kvtest::ModalSteps& steps, const QString& file) {
    // The step runs later, inside the modal loop, when this function has long returned. That is
    // why the file name is captured by value.
    steps.then<QFileDialog>([file](QFileDialog* d) {
        // Typed into its name field, as a person does (a selection alone does not reach
        // the field while it has the focus).
        auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(file);
        // accept() is protected in QFileDialog but public in QDialog. The cast makes it callable,
        // and being virtual it still runs the file dialog's own handling.
        static_cast<QDialog*>(d)->accept();  // as its Open or Save button does
    });
}

TEST_F(MainWindowProject, CancellingAnImportsFileDialogBringsTheNewDialogBackAndLeavesTheWindowUsable) {
    showAndActivate();
    bool shownAgain = false;
    kvtest::ModalSteps steps;
    // Steps are used in the order they are queued, each for a modal window of its type. They must
    // all be queued before the menu item is triggered, since the trigger returns only when the
    // dialogs are over.
    steps.then<TNewDlg>([](TNewDlg* d) { d->SourceItem(3)->trigger(); });  // "Comma Separated Value..."
    steps.then<QFileDialog>([](QFileDialog* d) { d->reject(); });
    // The second step for the same type waits for the dialog to come back after the file dialog's
    // Cancel, and then closes it so that the trigger can return.
    steps.then<TNewDlg>([&](TNewDlg* d) {
        shownAgain = d->isVisible();
        QTest::mouseClick(d->CloseBtn, Qt::LeftButton);
    });
    item("Newproject1")->trigger();
    EXPECT_TRUE(steps.done()) << steps.remaining() << " steps left";
    EXPECT_TRUE(shownAgain);
    // A modal window left behind would keep blocking the main window, and a dialog that was only
    // hidden would still be found among its children.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(main->findChild<TNewDlg*>(), nullptr);

    // The menus open again, and the window closes when asked.
    for (const char* name : {"File1", "Help1"}) {
        QMenu* menu = main->menu(QString::fromLatin1(name));
        ASSERT_NE(menu, nullptr) << name;
        // popup() returns at once where exec() would wait, so the loop can look at the menu and
        // close it again.
        menu->popup(main->mapToGlobal(QPoint(20, 20)));
        EXPECT_TRUE(menu->isVisible()) << name;
        menu->close();
    }
    EXPECT_TRUE(main->close());
}

TEST_F(MainWindowProject, AnImportThatFailsLeavesTheProjectItWouldHaveReplaced) {
    showAndActivate();
    const QByteArray before = readFile(study);
    // The extension picks the spreadsheet import while the content is no workbook, so the failure
    // comes only after the target has been named and its replacement confirmed.
    const QString broken = writeFile("in/Study.xlsx", "not a workbook");
    kvtest::ModalSteps steps;
    steps.then<TNewDlg>([](TNewDlg* d) { d->SourceItem(2)->trigger(); });  // "MS Excel..."
    pick(steps, broken);
    pick(steps, study);  // the project's name: an existing one
    steps.then<QMessageBox>([](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); });  // replace it
    // After the failure the New dialog is back, as it is after a Cancel, and has to be closed for
    // the trigger to return.
    steps.then<TNewDlg>([](TNewDlg* d) { QTest::mouseClick(d->CloseBtn, Qt::LeftButton); });
    item("Newproject1")->trigger();
    EXPECT_TRUE(steps.done()) << steps.remaining() << " steps left";
    EXPECT_EQ(ui.messages.size(), 1u) << messageTexts().join(" | ").toStdString();  // the unreadable workbook
    EXPECT_FALSE(session().isOpen());
    // Agreeing to the replacement must not touch the old package before the import has succeeded;
    // the bytes are the same, and it opens as before.
    EXPECT_EQ(readFile(study), before);
    main->OpenTheFile(study);
    EXPECT_TRUE(session().isOpen());
    EXPECT_EQ(caseName(), QStringLiteral("Alice"));
}

TEST_F(MainWindowProject, AWorkbookBecomesAProjectThroughTheSpreadsheetWindow) {
    showAndActivate();
    const QString script = writeFile("make.py", kPeopleXlsx);
    // The script writes straight to this path, and Python's zipfile does not create missing
    // folders.
    QDir().mkpath(path("in"));
    QProcess python;
    python.start(kvtest::SystemPython(), {script, path("in/People.xlsx")});
    // The exit code means something only once the process has finished, so the wait is tested
    // first.
    ASSERT_TRUE(python.waitForFinished(60000) && python.exitCode() == 0);
    bool offered = false;
    kvtest::ModalSteps steps;
    steps.then<TNewDlg>([&](TNewDlg* d) {
        // Only what this version reads is offered.
        offered = d->SourceItem(2)->isEnabled() && d->SourceItem(1)->isEnabled() && d->SourceItem(27)->isEnabled() &&
                  d->SourceItem(7)->isEnabled() && d->SourceItem(6)->isEnabled() && !d->SourceItem(24)->isEnabled();
        d->SourceItem(2)->trigger();
    });
    pick(steps, path("in/People.xlsx"));
    // The first file dialog asks for the source and the second for the project to create, so the
    // two picks cannot change places.
    pick(steps, path("projects/People.hprj"));
    // Next is clicked with the window's settings untouched, so the expectations below rest on its
    // defaults.
    steps.then<TImportSpreadsheetDlg>([](TImportSpreadsheetDlg* d) { QTest::mouseClick(d->NextBtn, Qt::LeftButton); });
    item("Newproject1")->trigger();
    EXPECT_TRUE(steps.done()) << steps.remaining() << " steps left";
    EXPECT_TRUE(offered);
    ASSERT_TRUE(session().isOpen());
    EXPECT_EQ(KMisc::ProjectFile, path("projects/People.hprj"));
    EXPECT_EQ(main->windowTitle(), QStringLiteral("Korvadel - People.hprj"));
    // The sheet has three rows; the header row supplied the variable names, which leaves two
    // cases.
    EXPECT_EQ(statusText(), QStringLiteral("1 / 2"));
    EXPECT_EQ(caseName(), QStringLiteral("Alice"));
    EXPECT_EQ(dm().Table1.FieldByName(QStringLiteral("AGE"))->AsString().trimmed(), QStringLiteral("35"));
}

TEST_F(MainWindowProject, WhatIsTypedIntoAProjectWithoutCasesBecomesItsFirstCaseAndIsSaved) {
    showAndActivate();
    main->runNewDialog = [&](TNewDlg& dialog) {
        dialog.runVariableForm = [&](TNewFileForm& form) {
            form.show();
            for (const auto& [name, type] : {std::pair{"age", "Numeric"}, std::pair{"notes", "Document"}}) {
                // The field is emptied first so that the second name is not typed after whatever
                // the first round left in it.
                form.varName->clear();
                form.varName->setFocus();
                QTest::keyClicks(form.varName, name);
                form.DataType->setCurrentIndex(form.DataType->findText(type));
                QTest::mouseClick(form.AddVarBtn, Qt::LeftButton);
            }
            form.chooseProjectFile = [&](const QString&) { return path("projects/Empty.hprj"); };
            QTest::mouseClick(form.CreateBtn, Qt::LeftButton);
            return form.result();
        };
        dialog.show();
        QTest::mouseClick(dialog.FromBlank, Qt::LeftButton);
    };
    item("Newproject1")->trigger();
    ASSERT_TRUE(session().isOpen());
    ASSERT_EQ(statusText(), QStringLiteral("0 / 0"));

    QTableWidget* grid = main->casesPane().dataGrid();
    // Stays -1 when no row is named AGE. The name was typed as "age", so the search also depends
    // on variable names being stored in capitals.
    int ageRow = -1;
    for (int r = 0; r < grid->rowCount(); ++r)
        if (grid->item(r, 0)->text() == QLatin1String("AGE")) ageRow = r;
    ASSERT_GE(ageRow, 0);
    grid->setCurrentCell(ageRow, 1);
    // Column 0 holds the variable names and column 1 the values. Changing the value's text is the
    // edit, and with no case present it first has to create one, which turns "0 / 0" into "1 / 1".
    grid->item(ageRow, 1)->setText(QStringLiteral("41"));
    EXPECT_EQ(statusText(), QStringLiteral("1 / 1"));
    EXPECT_EQ(grid->item(ageRow, 1)->text(), QStringLiteral("41"));
    EXPECT_EQ(main->casesPane().nodes().size(), 1u);

    // The document of the new case, typed into the document view.
    TWPRichText* memo = main->casesPane().memo();
    // Brings the NOTES variable into the document view before the keys are sent, so the text is
    // typed into that document.
    main->casesPane().GetTextVar(QStringLiteral("NOTES"));
    memo->setFocus();
    QTest::keyClicks(memo, QStringLiteral("First words"));
    ASSERT_TRUE(main->casesPane().DocumentModified());

    // Closing asks to save; Yes writes both into the package.
    ui.answers = {UiServices::mrYes};
    EXPECT_TRUE(main->close());
    EXPECT_FALSE(session().isOpen());
    ASSERT_TRUE(session().openTheFile(path("projects/Empty.hprj")));
    EXPECT_EQ(dm().Table1.RecordCount(), 1);
    EXPECT_EQ(dm().Table1.FieldByName(QStringLiteral("AGE"))->AsInteger(), 41);
    // The case that came into being through typing has a key like one that was appended on
    // purpose.
    EXPECT_EQ(dm().Table1.FieldByName(QStringLiteral("R3C_N0"))->AsString().trimmed().size(), 10);
    richtext::RichText notes;
    LoadDocument(dm().Table1, QStringLiteral("NOTES"), notes);
    EXPECT_EQ(notes.Text(), QStringLiteral("First words"));
    session().closeTheFile();
}

TEST_F(MainWindowProject, PackOrRepairRunsFromTheMenuAndKeepsTheProjectOpenAndModified) {
    showAndOpen(study);
    ASSERT_TRUE(item("Packfile1")->isEnabled());
    item("Packfile1")->trigger();
    EXPECT_TRUE(session().isOpen());
    // Packing changes no value, but it counts as a change to the project, so the close further
    // down asks to save.
    EXPECT_TRUE(session().isModified());
    EXPECT_EQ(statusText(), QStringLiteral("1 / 2"));
    EXPECT_EQ(caseName(), QStringLiteral("Alice"));
    EXPECT_TRUE(ui.messages.empty()) << messageTexts().join(" | ").toStdString();

    // Ctrl held down repairs the support database as well and shows what the repair found.
    ui.modifiers = Qt::ControlModifier;
    item("Packfile1")->trigger();
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_TRUE(ui.messages[0].message.startsWith(QStringLiteral("Repaired!\n")));
    EXPECT_TRUE(logged().contains(QStringLiteral("OP")));  // the support database is readable again
    ui.modifiers = Qt::NoModifier;

    ui.answers = {UiServices::mrYes};
    EXPECT_TRUE(main->close());
    ASSERT_TRUE(session().openTheFile(study));
    // Both cases must survive the pack, the repair and the save that follows.
    EXPECT_EQ(dm().Table1.RecordCount(), 2);
    session().closeTheFile();
}

TEST_F(MainWindowProject, ClosingAfterEnoughWorkOffersTheScheduledBackupInItsWindow) {
    showAndOpen(study);
    QDir().mkpath(path("backups"));
    // The reminder is a project property, kept in the project's options.
    teamwork::ProjectProperties properties = teamwork::ProjectProperties::Load();
    properties.backupPrompt = true;
    // Unit and length together make an interval of one day, so the last backup, set three days
    // back below, is overdue by two.
    properties.backupUnit = 1;  // days
    properties.backupLength = 1;
    properties.backupLocation = path("backups");
    properties.Save();
    session().options.clocks.lastBackup = QDateTime::currentDateTime().addDays(-3);
    // The number of edits is set by hand in place of real work. Time and work are both prepared,
    // so the offer appears on closing.
    session().options.clocks.editActions = 9;
    dm().Table1.Edit();
    dm().Table1.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Alicia"));
    dm().Table1.Post();

    QString caption;
    int choices = 0;
    kvtest::ModalSteps steps;
    steps.then<TScheduledBackupDlg>([&](TScheduledBackupDlg* d) {
        caption = d->windowTitle();
        choices = d->ActionType->count();
        d->ActionType->setCurrentIndex(0);  // "Create backup now"
        QTest::mouseClick(d->OKBtn, Qt::LeftButton);
    });
    // Two channels are in use: the save question goes through the scripted ui and needs an answer
    // here, the backup offer is a real window and needs the queued step.
    ui.answers = {UiServices::mrYes};  // save the changes first
    EXPECT_TRUE(main->close());
    EXPECT_TRUE(steps.done()) << steps.remaining() << " steps left";
    EXPECT_EQ(caption, QStringLiteral("Scheduled backup of Study"));
    EXPECT_EQ(choices, 4);  // the administrator may also adjust the settings
    // The part in parentheses varies, so the archive is found by pattern; exactly one match shows
    // that the backup ran once.
    const QStringList archives = QDir(path("backups")).entryList({QStringLiteral("Study (*).ZIP")});
    EXPECT_EQ(archives.size(), 1) << archives.join(',').toStdString();
}

TEST_F(MainWindowProject, CutCopyAndPasteFollowTheDocumentsSelection) {
    showAndOpen(study);
    TWPRichText* memo = main->casesPane().memo();
    ASSERT_EQ(memo->Memo().Text(), QStringLiteral("Alice talked about the harbour."));
    EXPECT_FALSE(item("CopyCmd")->isEnabled());
    EXPECT_FALSE(item("CutCmd")->isEnabled());
    memo->setFocus();
    memo->Memo().SetSelStart(0);
    // Five steps to the right with Shift held, from position 0, select the five letters of
    // "Alice".
    for (int i = 0; i < 5; ++i) QTest::keyClick(memo, Qt::Key_Right, Qt::ShiftModifier);
    ASSERT_EQ(memo->Memo().SelLength(), 5);
    EXPECT_TRUE(item("CopyCmd")->isEnabled());
    EXPECT_TRUE(item("CutCmd")->isEnabled());

    item("CopyCmd")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("Alice"));
    item("CutCmd")->trigger();
    EXPECT_EQ(memo->Memo().Text(), QStringLiteral(" talked about the harbour."));
    // Cutting leaves an empty selection, so Cut is disabled again, while Paste is enabled by what
    // the clipboard now holds.
    EXPECT_FALSE(item("CutCmd")->isEnabled());
    ASSERT_TRUE(item("PasteCmd")->isEnabled());
    item("PasteCmd")->trigger();
    EXPECT_EQ(memo->Memo().Text(), QStringLiteral("Alice talked about the harbour."));
    // The text reads as it did at the start, but the document still counts as modified: edits are
    // tracked, not compared with the original.
    EXPECT_TRUE(main->casesPane().DocumentModified());
}

// The shared window services over the open project: a pass over every case stores the shown
// document's edits first and puts the case shown back; Stop ends it; without a project nothing runs.
TEST_F(MainWindowProject, TheWindowServicesPassOverTheCasesAndKeepTheCaseShown) {
    services::WindowServices& shared = main->windowServices();
    int visits = 0;
    // Counts the visits and returns true each time, so this callback never ends a pass by itself.
    const auto count = [&](quint32, int, int) { return ++visits > 0; };
    EXPECT_FALSE(shared.cases.ForEachCase(QStringLiteral("Counting"), count)) << "no project is open";
    EXPECT_EQ(visits, 0);
    // Record numbers start at 1, so 0 tells that no case is shown.
    EXPECT_EQ(shared.current.Record(), 0u);
    shared.log.KeepLog(QStringLiteral("ZZ"), QString(), QString(), 2);  // no log to write to: nothing

    showAndOpen(study);
    main->casesPane().NextCaseBtnClick();
    ASSERT_EQ(shared.current.Record(), 2u);
    EXPECT_EQ(shared.current.DocumentVariable(), QStringLiteral("TEXT"));
    richtext::RichText* shown = shared.document.Document();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->Text(), QStringLiteral("Bruno remembered the storm."));
    shown->SetSelStart(0);
    // Nothing is selected at position 0, so replacing the selection inserts "Then " in front of
    // the text. This leaves an unsaved edit that the pass has to store first.
    shown->ReplaceSelection(QStringLiteral("Then "));
    ASSERT_TRUE(main->casesPane().DocumentModified());

    QStringList documents;
    std::vector<int> counts;
    EXPECT_TRUE(shared.cases.ForEachCase(QStringLiteral("Counting"), [&](quint32 record, int, int count) {
        // The record number is put in front of the stored text, so the order of the visits and the
        // content can be checked from one list.
        documents << QString::number(record) + u' ' + dm().Table1.FieldByName(QStringLiteral("TEXT"))->AsString();
        counts.push_back(count);
        return true;
    }));
    ASSERT_EQ(documents.size(), 2);
    EXPECT_TRUE(documents[0].startsWith(QStringLiteral("1 ")));
    EXPECT_TRUE(documents[1].startsWith(QStringLiteral("2 ")));
    // The edit reached the case before the pass (the stored text holds it as a run of its own).
    EXPECT_TRUE(documents[1].contains(QStringLiteral("{Then }{Bruno"))) << documents[1].toStdString();
    // The last argument is the total number of cases, the same on both visits.
    EXPECT_EQ(counts, (std::vector<int>{2, 2}));
    EXPECT_EQ(shared.current.Record(), 2u) << "the case shown is put back";
    EXPECT_EQ(statusText(), QStringLiteral("2 / 2"));
    EXPECT_FALSE(ui.gauges.empty());
    EXPECT_FALSE(ui.gauges.back().visible) << "the progress window closes";

    // Stop pressed while the progress window shows ends the pass before the next case.
    visits = 0;
    // The hook sets the flag while the progress window has its events processed, as a press on
    // Stop would. With no visit counted, the flag must be looked at before the first case.
    ui.onProcessEvents = [] { KMisc::StopRequested = true; };
    EXPECT_FALSE(shared.cases.ForEachCase(QStringLiteral("Counting"), count));
    // Left in place, the hook would raise the flag again whenever events are processed later.
    ui.onProcessEvents = nullptr;
    EXPECT_EQ(visits, 0);
    // The pass clears the flag itself; otherwise the next pass would end before it began.
    EXPECT_FALSE(KMisc::StopRequested);
    EXPECT_EQ(shared.current.Record(), 2u);

    shared.log.KeepLog(QStringLiteral("ZZ"), QStringLiteral("options"), QString(), 2);
    EXPECT_EQ(logged().last(), QStringLiteral("ZZ"));
}

TEST_F(MainWindowProject, HelpShowsTheAboutBoxAndTheLocalHelpAndNoEmptyLanguageMenu) {
    showAndActivate();
    EXPECT_FALSE(item("LanguageMnu")->isVisible());
    // ResetView could bring the menu item back, so its visibility is checked a second time
    // afterwards.
    main->ResetView();
    EXPECT_FALSE(item("LanguageMnu")->isVisible());

    QString version, licences;
    kvtest::ModalSteps steps;
    // The texts are copied out while the box is open, because it may be gone once the trigger
    // returns.
    steps.then<TIntro>([&](TIntro* about) {
        version = about->VersionLabel->text();
        licences = about->Licences->toPlainText();
        QTest::mouseClick(about->OKBtn, Qt::LeftButton);
    });
    ASSERT_TRUE(item("About1")->isEnabled());
    item("About1")->trigger();
    EXPECT_TRUE(steps.done());
    EXPECT_TRUE(version.startsWith(QStringLiteral("Korvadel")));
    for (const char* library : {"Qt", "zlib", "libzip", "FreeXL", "mdbtools", "ReadStat"})
        EXPECT_TRUE(licences.contains(QString::fromLatin1(library))) << library;

    // Contents opens the README kept with the program's resources, or says it is missing.
    QString opened;
    // Replacing the opener keeps a viewer from being started and records which file would have
    // been shown.
    main->openHelp = [&](const QString& file) { opened = file; };
    ASSERT_TRUE(item("Help2")->isEnabled());
    item("Help2")->trigger();
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(messageTexts(), QStringList{QStringLiteral("The help file is not installed.")});
    // The program folder is moved into the temporary folder and a README placed there, so the same
    // menu item now finds its file.
    KMisc::ProgramPath = path("program/");
    const QString readme = writeFile("program/README.md", "# Korvadel\n");
    item("Help2")->trigger();
    EXPECT_EQ(opened, readme);
}

TEST_F(MainWindowProject, NewClosedWithoutChoosingLeavesTheOpenProjectOpen) {
    showAndOpen(study);
    // The pending edit is what makes the test tell: if New closed the project before a choice was
    // made, a save question would show up in the messages.
    dm().Table1.Edit();
    dm().Table1.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Alicia"));
    dm().Table1.Post();
    kvtest::ModalSteps steps;
    steps.then<TNewDlg>([](TNewDlg* d) { QTest::mouseClick(d->CloseBtn, Qt::LeftButton); });
    item("Newproject1")->trigger();
    EXPECT_TRUE(steps.done());
    EXPECT_TRUE(ui.messages.empty()) << messageTexts().join(" | ").toStdString();
    ASSERT_TRUE(session().isOpen());
    EXPECT_TRUE(session().isModified());
    EXPECT_EQ(main->windowTitle(), QStringLiteral("Korvadel - Study.hprj"));
    EXPECT_EQ(statusText(), QStringLiteral("1 / 2"));
    EXPECT_EQ(caseName(), QStringLiteral("Alicia"));
}

TEST_F(MainWindowProject, CancelInTheQuestionOnExitKeepsTheWindowAndTheChanges) {
    showAndOpen(study);
    const QByteArray before = readFile(study);
    dm().Table1.Edit();
    dm().Table1.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Alicia"));
    dm().Table1.Post();
    ui.answers = {UiServices::mrCancel};
    // "Cancel" makes close() return false, which sets it apart from "No": window, project and edit
    // all stay.
    EXPECT_FALSE(main->close());
    EXPECT_EQ(messageTexts(), QStringList{QStringLiteral("Do you want to save changes to Study.hprj?")});
    EXPECT_TRUE(main->isVisible());
    ASSERT_TRUE(session().isOpen());
    EXPECT_TRUE(session().isModified());
    EXPECT_EQ(caseName(), QStringLiteral("Alicia"));
    EXPECT_EQ(readFile(study), before);
    // The close was given up, so no entry for it may be left in the log of the project that goes
    // on.
    EXPECT_FALSE(logged().contains(QStringLiteral("CL")));

    // Asked again, Yes saves and closes.
    ui.answers = {UiServices::mrYes};
    EXPECT_TRUE(main->close());
    EXPECT_FALSE(session().isOpen());
    // The bytes differ from those taken after opening, which shows that the earlier Cancel did not
    // stand in the way of this save.
    EXPECT_NE(readFile(study), before);
}

}  // namespace

}  // namespace main_window_project_test
