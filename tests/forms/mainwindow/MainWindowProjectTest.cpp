// The main window over the program's real project machinery: the data module with its support
// database on the engine, the project's life cycle and the new-project steps, driven through the
// window's menus as a user drives them.

#include <memory>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "app/StudyProject.h"
#include "core/DataM.h"
#include "core/KMiscFolders.h"
#include "core/KMiscOptions.h"
#include "core/KMiscValueLabels.h"
#include "core/KMiscVariables.h"
#include "core/ProjectPackage.h"
#include "core/ScriptedUi.h"
#include "core/ZORSupportDatabase.h"
#include "core/ZipMaker.h"
#include "core/fastdb.h"
#include "dbengine/engine/ZORLocalSession.h"
#include "forms/import/NewFileFrm.h"
#include "forms/import/NewFrm.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/mainwindow/MenuEditFrm.h"
#include "forms/mainwindow/ProgramProject.h"
#include "forms/mainwindow/ProgramUnitsReset.h"
#include "import/data/ImportDispatch.h"
#include "import/data/NewFile.h"
#include "mainwindow/MainState.h"
#include "mainwindow/ProjectFiles.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/runtime/FormatSettings.h"
#include "support/TempDir.h"

using namespace MainUnit;

namespace {

class MainWindowProject : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        resetUnits();
        KMisc::Inifilename = path("korvadel.ini");
        for (const char* folder : {"work/KVD_Temp", "projects"}) QDir().mkpath(path(folder));
        KMisc::TempPath = path("work/");
        KMisc::TempPath2 = path("work/KVD_Temp/");
        KMisc::Datapath = path("projects/");
        supportDatabase = std::make_unique<ZORSupportDatabase>();
        parts = std::make_unique<TProgramProject>(*supportDatabase, kv::rt::SystemFormatSettings());
        parts->session().inUseWaitsMs = {10};
        study = path("projects/Study.hprj");
        ASSERT_TRUE(kvtest::MakeStudyProject(
            parts->session(), dm(), study,
            {{QStringLiteral("Alice"), QStringLiteral("Alice talked about the harbour.")},
             {QStringLiteral("Bruno"), QStringLiteral("Bruno remembered the storm.")}}));
        ui.messages.clear();
        main = std::make_unique<TMain>(parts->session());
        parts->attach(*main);
        main->resize(1000, 700);
    }
    void TearDown() override {
        main.reset();
        parts.reset();
        supportDatabase.reset();
        resetUnits();
    }
    static void resetUnits() { programtest::ResetProgramUnits(); }

    TDM& dm() { return parts->dataModule(); }
    ProjectSession& session() { return parts->session(); }
    QAction* item(const char* name) const { return main->menuItem(QString::fromLatin1(name)); }
    QString statusText() const { return main->statusPanel(0)->text(); }

    void showAndActivate() {
        main->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
        main->FormActivate();
    }
    void showAndOpen(const QString& package) {
        showAndActivate();
        main->OpenTheFile(package);
        ASSERT_TRUE(session().isOpen());
    }
    // The command-log codes of the open project, oldest first.
    QStringList logged() {
        QStringList codes;
        TDataSet* log = dm().LogTable;
        if (!log) return codes;
        for (log->First(); !log->Eof(); log->Next())
            codes << log->FieldByName(QStringLiteral("Command"))->AsString().trimmed();
        return codes;
    }
    QString caseName() { return dm().Table1.FieldByName(QStringLiteral("NAME"))->AsString().trimmed(); }
    bool shown(const QString& part) const {
        for (const auto& m : ui.messages)
            if (m.message.contains(part)) return true;
        return false;
    }
    QStringList messageTexts() const {
        QStringList texts;
        for (const auto& m : ui.messages) texts << m.message;
        return texts;
    }

    ScriptedUi ui;
    std::unique_ptr<ZORSupportDatabase> supportDatabase;
    std::unique_ptr<TProgramProject> parts;
    std::unique_ptr<TMain> main;
    QString study;
};

TEST_F(MainWindowProject, AnOpenedProjectShowsItsNameAndFirstCaseAndClosesWithoutQuestions) {
    const QByteArray before = readFile(study);
    showAndOpen(study);
    EXPECT_EQ(main->windowTitle(), QStringLiteral("Korvadel - Study.hprj"));
    EXPECT_EQ(statusText(), QStringLiteral("1 / 2"));
    EXPECT_EQ(caseName(), QStringLiteral("Alice"));
    EXPECT_TRUE(main->findChild<QWidget*>(QStringLiteral("LeftPanel"))->isVisible());
    EXPECT_FALSE(session().isModified());
    EXPECT_TRUE(QFileInfo::exists(KMisc::TempPath + "KVDProj.SUP"));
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
    EXPECT_FALSE(QFileInfo::exists(KMisc::TempPath + "KVDProj.DBF"));
    EXPECT_FALSE(QFileInfo::exists(KMisc::TempPath + "KVDProj.SUP"));
    EXPECT_EQ(readFile(study), before);
    ASSERT_TRUE(session().openTheFile(study));
    EXPECT_FALSE(logged().contains(QStringLiteral("CL")));
    session().closeTheFile();
}

TEST_F(MainWindowProject, TheCommandLineOpensTheProjectAtTheNamedCase) {
    ASSERT_TRUE(session().openTheFile(study));
    dm().Table1.Last();
    const QString second = dm().Table1.FieldByName(QStringLiteral("R3C_N0"))->AsString().trimmed();
    ASSERT_EQ(second.size(), 10);
    session().closeTheFile();

    main->setCommandLine({"kvd:" + study, "Case=" + second});
    showAndActivate();
    ASSERT_TRUE(session().isOpen());
    EXPECT_EQ(caseName(), QStringLiteral("Bruno"));
    EXPECT_EQ(statusText(), QStringLiteral("2 / 2"));
    EXPECT_TRUE(ui.messages.empty()) << messageTexts().join(" | ").toStdString();

    MoveToParamLocation(session(), QString(), QStringLiteral("Case=NOSUCHCASE"), QString(), QString());
    EXPECT_TRUE(shown(QStringLiteral("Case not found!")));
    EXPECT_EQ(caseName(), QStringLiteral("Bruno"));
}

TEST_F(MainWindowProject, AnExchangePackageOnTheCommandLineBecomesTheOpenProjectWhenAccepted) {
    const QString package = writeFile("projects/Team.hpjs",
                                      "[Korvadel_Structure]\nAGE\tAge in years\t1:young;2:old\n"
                                      "[Korvadel_Data]\nAGE\tTOWN\n1\tOslo\n2\tRome\n");
    main->setCommandLine({package});
    ui.answers = {UiServices::mrYes};
    showAndActivate();
    EXPECT_EQ(ui.messages.at(0).message, QStringLiteral("Do you want to import Team.hpjs as a new project?"));
    ASSERT_TRUE(session().isOpen());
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
    dm().Table1.Post();
    EXPECT_TRUE(session().isModified());
    EXPECT_TRUE(item("Save1")->isEnabled());

    item("Save1")->trigger();
    EXPECT_FALSE(session().isModified());
    EXPECT_TRUE(session().lastWritten().contains(QStringLiteral("KVDProj.DBF"), Qt::CaseInsensitive));
    EXPECT_TRUE(QFileInfo::exists(study + ".bak"));

    // What the package now holds comes back in a fresh open.
    main->close();
    EXPECT_TRUE(ui.messages.empty()) << messageTexts().join(" | ").toStdString();
    ASSERT_TRUE(session().openTheFile(study));
    EXPECT_EQ(caseName(), QStringLiteral("Alicia"));
    EXPECT_TRUE(logged().contains(QStringLiteral("PSV")));
    session().closeTheFile();
}

TEST_F(MainWindowProject, ClosingTheWindowWithUnsavedChangesAsksFirst) {
    const QByteArray before = readFile(study);
    showAndOpen(study);
    dm().Table1.Edit();
    dm().Table1.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Alicia"));
    dm().Table1.Post();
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

    main->savingPrompt()->start(20);
    ASSERT_TRUE(QTest::qWaitFor([] { return SavePromptDue; }, 2000));
    main->savingPrompt()->setInterval(60000);
    dm().Table1.Edit();
    dm().Table1.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Alicia"));
    dm().Table1.Post();

    // "No" only clears the reminder.
    main->AskForSaving();
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].message,
              QStringLiteral("You worked at least 30 minutes since the last time you save. Do you want to save your "
                             "project now?"));
    EXPECT_FALSE(SavePromptDue);
    EXPECT_TRUE(session().isModified());

    // "Yes" saves, which clears it and starts its interval again.
    SavePromptDue = true;
    ui.answers = {UiServices::mrYes};
    main->AskForSaving();
    EXPECT_EQ(ui.messages.size(), 2u);
    EXPECT_FALSE(session().isModified());
    EXPECT_FALSE(SavePromptDue);
    EXPECT_TRUE(main->savingPrompt()->isActive());
    EXPECT_GT(main->savingPrompt()->remainingTime(), 50000);
}

TEST_F(MainWindowProject, SaveAsBackupAndRestoreRunFromTheMenu) {
    showAndOpen(study);
    const QString copy = path("projects/Copy.hprj");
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
    session().choosers.backupArchive = [&](const QString&, const QString&, const QString& name) {
        EXPECT_TRUE(name.startsWith(QStringLiteral("Copy (")) && name.endsWith(QStringLiteral(").ZIP")))
            << name.toStdString();
        return backupFolder + "/Copy.zip";
    };
    item("Backup3")->trigger();
    ASSERT_TRUE(QFileInfo::exists(backupFolder + "/Copy.ZIP"));
    EXPECT_TRUE(logged().contains(QStringLiteral("PBK")));

    // A later change is undone by restoring the backup over the open project, which is asked
    // first, then closed and opened again from the archive.
    dm().Table1.Edit();
    dm().Table1.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Alicia"));
    dm().Table1.Post();
    item("Save1")->trigger();
    ASSERT_FALSE(session().isModified());
    session().choosers.restoreArchive = [&](const QString&, const QString& folder) {
        EXPECT_EQ(QDir(folder).absolutePath(), path("projects"));
        return backupFolder + "/Copy.ZIP";
    };
    session().choosers.restoreFolder = [&](const QString&, const QString&) { return path("projects"); };
    ui.messages.clear();
    // The restore is logged into the open project first, so closing it offers to save that.
    ui.answers = {UiServices::mrYes, UiServices::mrNo};
    item("Restore1")->trigger();
    EXPECT_EQ(messageTexts(), QStringList({QStringLiteral("Do you want to overwrite the Copy project?"),
                                           QStringLiteral("Do you want to save changes to Copy.hprj?")}));
    ASSERT_TRUE(session().isOpen());
    EXPECT_EQ(KMisc::ProjectFile, copy);
    EXPECT_EQ(main->windowTitle(), QStringLiteral("Korvadel - Copy.hprj"));
    EXPECT_EQ(statusText(), QStringLiteral("1 / 2"));
    EXPECT_EQ(caseName(), QStringLiteral("Alice"));
    EXPECT_EQ(logged().last(), QStringLiteral("PRE"));
}

TEST_F(MainWindowProject, NewMakesABlankProjectThroughTheDialogAndOpensIt) {
    showAndOpen(study);
    bool formRan = false;
    main->runNewDialog = [&](TNewDlg& dialog) {
        dialog.runVariableForm = [&](TNewFileForm& form) {
            formRan = true;
            form.show();
            form.varName->setFocus();
            QTest::keyClicks(form.varName, "age");
            form.DataType->setCurrentIndex(form.DataType->findText("Numeric"));
            QTest::mouseClick(form.AddVarBtn, Qt::LeftButton);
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
    EXPECT_EQ(dm().Table1.FieldByName(QStringLiteral("R3C_N0"))->AsString().trimmed().size(), 10);
}

TEST_F(MainWindowProject, ADamagedSupportDatabaseIsKeptBesideTheProjectAndReplaced) {
    // The package with its support database overwritten by garbage.
    const QString members = path("members/");
    ProjectPackage::Extract(study, members, {});
    std::vector<std::pair<QByteArray, QByteArray>> entries;
    for (const QString& name : QDir(members).entryList(QDir::Files)) {
        const bool sup = name.compare("KVDProj.SUP", Qt::CaseInsensitive) == 0;
        entries.push_back({name.toUtf8(), sup ? QByteArray(8192, 'x') : readFile(members + name)});
    }
    ASSERT_TRUE(MakeZip(study, entries));

    showAndOpen(study);
    const QString kept = path("projects/Study.SUP.damaged");
    ASSERT_TRUE(QFileInfo::exists(kept)) << messageTexts().join(" | ").toStdString();
    EXPECT_EQ(readFile(kept), QByteArray(8192, 'x'));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_TRUE(ui.messages[0].message.contains(QStringLiteral("is damaged"))) << ui.messages[0].message.toStdString();
    EXPECT_TRUE(ui.messages[0].message.contains(QDir::toNativeSeparators(kept))) << ui.messages[0].message.toStdString();
    // The project opened on a new support database, which logs from here on.
    EXPECT_EQ(statusText(), QStringLiteral("1 / 2"));
    EXPECT_EQ(logged(), QStringList{QStringLiteral("OP")});
    ASSERT_NE(dm().OutTable, nullptr);

    // Saved, the package carries the new database: the next open is told nothing.
    ASSERT_TRUE(session().saveProject());
    main->close();
    ui.messages.clear();
    ASSERT_TRUE(session().openTheFile(study));
    EXPECT_TRUE(ui.messages.empty()) << messageTexts().join(" | ").toStdString();
    EXPECT_TRUE(logged().contains(QStringLiteral("PSV")));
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
    dm().closeCaseTable();
    dm().CloseSUP();
    const QString left = path("left/");
    QDir().mkpath(left);
    const QStringList files = QDir(KMisc::TempPath).entryList(QDir::Files);
    for (const QString& name : files) ASSERT_TRUE(QFile::copy(KMisc::TempPath + name, left + name));
    ui.answers = {UiServices::mrNo};
    session().closeTheFile();
    for (const QString& name : files) ASSERT_TRUE(QFile::copy(left + name, KMisc::TempPath + name));
    ui.messages.clear();

    ui.answers = {UiServices::mrYes};
    showAndActivate();
    const QString recovered = path("projects/Study (recovered).hprj");
    ASSERT_GE(ui.messages.size(), 2u) << messageTexts().join(" | ").toStdString();
    EXPECT_EQ(ui.messages[0].message, QStringLiteral("Korvadel was closed without saving the last open file!\n"
                                                     "Do you want to recover file Study (recovered).hprj"));
    EXPECT_EQ(ui.messages[1].message, recovered + QStringLiteral(" recovered!"));
    ASSERT_TRUE(QFileInfo::exists(recovered));
    EXPECT_FALSE(QFileInfo::exists(KMisc::TempPath + "KVDProj.DBF"));
    EXPECT_FALSE(session().isOpen());

    // The recovered package holds the edit and the log entry the crash would have lost.
    main->OpenTheFile(recovered);
    ASSERT_TRUE(session().isOpen());
    EXPECT_EQ(caseName(), QStringLiteral("Alicia"));
    EXPECT_TRUE(logged().contains(QStringLiteral("VRE")));
    EXPECT_EQ(main->windowTitle(), QStringLiteral("Korvadel - Study (recovered).hprj"));
}

}  // namespace
