// A researcher meets the program's periphery: the start screen of a first start opens a project
// and is told not to come back; the keys move between cases and code a paragraph; files dropped
// from the desktop replace a document or are refused; the program settings are changed, called
// off and changed again; a companion program announces itself. Each change is saved and found
// again.

#include <stdexcept>

#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QFileInfo>
#include <QTextEdit>
#include <QTimer>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableView>
#include <QTreeWidget>
#include <QUrl>

#include "core/KMiscFolders.h"
#include "core/KMiscShell.h"
#include "core/ProjectPackage.h"
#include "forms/core/SettingsFrm.h"
#include "forms/document/CodingWindowFixture.h"
#include "forms/import/ImportDocFrm.h"
#include "forms/import/ImportOptionsFrm.h"
#include "forms/import/SelectVarFrm.h"
#include "forms/mainwindow/IntroScreenFrm.h"
#include "forms/mainwindow/StopWarningFrm.h"
#include "forms/multivariate/Dendrodfm.h"
#include "forms/statistics/CodeFreqFrm.h"
#include "mainwindow/HelpLinks.h"
#include "mainwindow/MainState.h"
#include "platform/ipc/hvAppMessenger.h"
#include "platform/runtime/Exceptions.h"
#include "support/ModalSteps.h"
#include "support/Sanitizers.h"

namespace dispatch_journey_test {

namespace {

bool waitFor(const std::function<bool()>& done, int ms = 5000) {
    return QTest::qWaitFor(done, ms * (kSanitized ? 4 : 1));
}

void pick(kvtest::ModalSteps& steps, const QString& file) {
    steps.then<QFileDialog>([file](QFileDialog* d) {
        auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(file);
        static_cast<QDialog*>(d)->accept();
    });
}

// Drops files on a widget of the main window at a point of it, as the desktop does.
void drop(QWidget* on, const QStringList& files, QPoint at = {5, 5}) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& f : files) urls << QUrl::fromLocalFile(f);
    data.setUrls(urls);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(on, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent event(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(on, &event);
}

class DispatchJourney : public codingtest::CodingWindow {
protected:
    // Three cases, the second without a document.
    void makeProject() override {
        study = path("projects/Study.hprj");
        ASSERT_TRUE(kvtest::MakeStudyProject(
            parts->session(), parts->dataModule(), study,
            {{QStringLiteral("Alice"), QStringLiteral("Alice talked about the harbour.\r\nThen the storm came.")},
             {QStringLiteral("Carla"), QString()},
             {QStringLiteral("Bruno"), QStringLiteral("Bruno remembered the storm.")}}));
    }
    QString status() const { return main->statusPanel(0)->text(); }
    QStringList shown() const {
        QStringList m;
        for (const auto& s : ui.messages) m << s.message;
        return m;
    }
};

TEST_F(DispatchJourney, KeysMoveBetweenCasesAndCodeTheParagraph) {
    ASSERT_NO_FATAL_FAILURE(openWithCodes());
    QWidget* grid = main->casesPane().flatList();
    ASSERT_EQ(status(), QStringLiteral("1 / 3"));
    QTest::keyClick(grid, Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(status(), QStringLiteral("2 / 3"));
    QTest::keyClick(grid, Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_EQ(status(), QStringLiteral("1 / 3"));
    // Alt steps over the case without a document, both ways.
    QTest::keyClick(grid, Qt::Key_PageDown, Qt::AltModifier);
    EXPECT_EQ(status(), QStringLiteral("3 / 3"));
    QTest::keyClick(grid, Qt::Key_PageUp, Qt::AltModifier);
    EXPECT_EQ(status(), QStringLiteral("1 / 3"));

    // F5 reaches the assistant from anywhere, and no menu item sees it; F2 too.
    int asked = 0;
    main->aiAssistant = [&] { ++asked; };
    int menuSawF5 = 0;
    QObject::connect(item("AIAssistant2"), &QAction::triggered, [&] { ++menuSawF5; });
    QTest::keyClick(memo(), Qt::Key_F5);
    QTest::keyClick(grid, Qt::Key_F2);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(menuSawF5, 0);

    // Ctrl+Shift+J with nothing selected codes the paragraph under the caret with Joy.
    memo()->setFocus();
    ASSERT_TRUE(waitFor([&] { return memo()->hasFocus(); }));
    doc().SetSelStart(3);
    QTest::keyClick(memo(), Qt::Key_J, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(codings().size(), 1);
    EXPECT_TRUE(codings().first().startsWith(QStringLiteral("Joy"))) << codings().first().toStdString();
    // A letter no code is bound to codes nothing.
    doc().SetSelStart(40);
    QTest::keyClick(memo(), Qt::Key_Q, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(codings().size(), 1);
    save();
    reopen();
    EXPECT_EQ(codings().size(), 1);
}

TEST_F(DispatchJourney, DroppedFilesReplaceTheDocumentOrAreRefused) {
    ASSERT_NO_FATAL_FAILURE(openWithCodes());
    const QString letter = writeFile(QStringLiteral("desk/letter.txt"), "A letter dropped from the desktop.");
    const QString sheet = writeFile(QStringLiteral("desk/budget.xls"), "not a document");
    const QString other = writeFile(QStringLiteral("desk/other.txt"), "Another one.");
    QWidget* view = memo()->viewport();
    const QString before = doc().Text();

    // Two files, or a kind that is no document: refused, nothing changed.
    drop(view, {letter, other});
    drop(view, {sheet});
    EXPECT_EQ(shown(), QStringList({"Cannot drop more than one document", "Unknown file extension"}));
    EXPECT_EQ(doc().Text(), before);

    // Declining the question keeps the document.
    ui.messages.clear();
    ui.answers = {ScriptedUi::mrNo};
    drop(view, {letter});
    ASSERT_EQ(shown(), QStringList({"Do you want to replace the existing document in TEXT?"}));
    EXPECT_EQ(doc().Text(), before);

    // Accepting it replaces the document, which is saved with the project.
    ui.answers = {ScriptedUi::mrYes};
    drop(view, {letter});
    EXPECT_EQ(doc().Text().trimmed(), QStringLiteral("A letter dropped from the desktop."));

    // New cases: a workbook among the files imports nothing and names it.
    ui.messages.clear();
    // The case list the pane shows: the tree when the cases are grouped, the table otherwise.
    auto& cases = main->casesPane();
    QWidget* grid = cases.descriptor().tree ? cases.recordList()->viewport() : cases.flatList()->viewport();
    ASSERT_TRUE(grid->isVisible());
    drop(grid, {other, sheet});
    ASSERT_EQ(shown().size(), 1);
    EXPECT_EQ(shown().first(), QStringLiteral("Unknown file extension\n\n") + sheet);
    EXPECT_EQ(parts->dataModule().Table1.RecordCount(), 3);

    // A document on the case list becomes a new case through the import's own windows.
    kvtest::ModalSteps steps(60000);
    steps.then<TImportOptionsDlg>([](TImportOptionsDlg* d) { QTest::mouseClick(d->OKBtn, Qt::LeftButton); });
    steps.then<TSelectVarDlg>([](TSelectVarDlg* d) {
        EXPECT_EQ(TSelectVarDlg::Chosen(d->VarList2), QStringLiteral("TEXT"));
        d->accept();
    });
    drop(grid, {other});
    ASSERT_TRUE(steps.done()) << steps.remaining() << " steps left";
    EXPECT_EQ(parts->dataModule().Table1.RecordCount(), 4);
    save();
    reopen();
    EXPECT_EQ(parts->dataModule().Table1.RecordCount(), 4);
    main->casesPane().MoveToRecord(1);
    EXPECT_EQ(doc().Text().trimmed(), QStringLiteral("A letter dropped from the desktop."));
}

TEST_F(DispatchJourney, DocumentImportReplacesTheDocumentFromTheMenu) {
    ASSERT_NO_FATAL_FAILURE(openWithCodes());
    const QString letter = writeFile(QStringLiteral("desk/letter.rtf"),
                                     "{\\rtf1\\ansi{\\fonttbl{\\f0 Times;}}\\f0 An {\\b imported} letter.\\par}");
    QAction* import = item("Import2");
    ASSERT_TRUE(import->isEnabled());
    // Cancelling the file choice changes nothing.
    ui.answers = {ScriptedUi::mrYes, ScriptedUi::mrYes};
    main->chooseDocumentFile = [] { return QString(); };
    const QString before = doc().Text();
    import->trigger();
    EXPECT_EQ(doc().Text(), before);
    EXPECT_FALSE(doc().Modified());
    main->chooseDocumentFile = [&] { return letter; };
    import->trigger();
    EXPECT_EQ(doc().Text().trimmed(), QStringLiteral("An imported letter."));
    save();
    reopen();
    EXPECT_EQ(doc().Text().trimmed(), QStringLiteral("An imported letter."));
}

TEST_F(DispatchJourney, ProgramSettingsAreCalledOffAndThenStored) {
    KMisc::HalvernIni = path("Halvern.ini");
    ui.messages.clear();
    QAction* setup = item("Programsettings1");
    ASSERT_TRUE(setup->isEnabled());
    TSettingDlg& dlg = main->settingDlg();
    ASSERT_EQ(dlg.Precision->value(), 1);
    // Cancel: the decimal places come back, the scheme stays applied and stored at once, the
    // flat-table box keeps its new state.
    kvtest::ModalSteps cancel;
    cancel.then<TSettingDlg>([](TSettingDlg* d) {
        d->Precision->setValue(4);
        d->StyleList->setCurrentIndex(d->StyleList->findText(QStringLiteral("Office 2016 Gray")));
        d->StyleListChange();
        d->isFlatGrid->setChecked(false);
        QTest::mouseClick(d->ElPopupButton2, Qt::LeftButton);
    });
    setup->trigger();
    ASSERT_TRUE(cancel.done());
    EXPECT_EQ(dlg.Precision->value(), 1);
    EXPECT_EQ(dlg.StyleList->currentText(), QStringLiteral("Office 2016 Gray"));
    EXPECT_FALSE(dlg.isFlatGrid->isChecked());
    EXPECT_EQ(KMisc::GetProgramOption(QStringLiteral("OPTIONS"), QStringLiteral("Style no"), 0, true), 22);
    EXPECT_EQ(main->precision(), 1);

    // Ok: stored, and the temporary folder change is announced.
    kvtest::ModalSteps ok;
    const QString temp = path("mytemp");
    QDir().mkpath(temp);
    ok.then<TSettingDlg>([temp](TSettingDlg* d) {
        d->Precision->setValue(3);
        d->isCustomTempDir->setChecked(true);
        d->TempDir->setText(temp);
        d->DisplayStartup->setChecked(false);
        QTest::mouseClick(d->OkBtn, Qt::LeftButton);
    });
    setup->trigger();
    ASSERT_TRUE(ok.done());
    EXPECT_EQ(main->precision(), 3);
    EXPECT_EQ(shown(), QStringList(
                           {"Changes to the temporary folder location will only be implemented after restarting Korvadel"}));
    EXPECT_EQ(KMisc::GetProgramOption(QStringLiteral("OPTIONS"), QStringLiteral("Precision"), 0), 3);
    EXPECT_EQ(KMisc::GetProgramOption(QStringLiteral("OPTIONS"), QStringLiteral("Style"), QString()),
              QStringLiteral("Office 2016 Gray"));
    EXPECT_FALSE(KMisc::GetProgramOption(QStringLiteral("OPTIONS"), QStringLiteral("Display startup"), true));
    EXPECT_EQ(KMisc::GetProgramOption(QStringLiteral("OPTIONS"), QStringLiteral("Temporary folder"), QString()), temp);
    // An administrator's file forbids the internet: the box is ticked and locked.
    MainUnit::InternetForbidden = false;
    dlg.ForbidInternet();
    EXPECT_TRUE(MainUnit::InternetForbidden);
    EXPECT_FALSE(dlg.isInternetForbidden->isEnabled());
}

TEST_F(DispatchJourney, ACompanionAnnouncesItselfToTheMainWindow) {
    KMisc::WordNumbrixRunning = 0;
    ASSERT_NE(main->messenger().Handle(), 0u);
    {
        kv::ipc::ThvAppMessenger companion;
        companion.Id = 6677;
        companion.SetHeartbeatOn(false);
        companion.hvInitialize();
        ASSERT_TRUE(waitFor([] { return KMisc::WordNumbrixRunning == 1; }));
        // The user is warned that the companion works on the project while it runs.
        TStopWarning& warning = main->stopWarning();
        ASSERT_TRUE(waitFor([&] { return warning.isVisible(); }));
        EXPECT_EQ(warning.windowTitle(), QStringLiteral("Warning!"));
        EXPECT_EQ(warning.Memo1->toPlainText(),
                  QStringLiteral("WARNING! Korvadel is currently running Lexmetra and cannot be \n"
                                 "accessed until this running program is closed down."));
    }
    ASSERT_TRUE(waitFor([] { return KMisc::WordNumbrixRunning == 2; }));
    EXPECT_TRUE(waitFor([this] { return !main->stopWarning().isVisible(); }));
    // The other companion is named by its own name, not the first one's.
    {
        kv::ipc::ThvAppMessenger statistics;
        statistics.Id = 3333;
        statistics.SetHeartbeatOn(false);
        statistics.hvInitialize();
        ASSERT_TRUE(waitFor([this] { return main->stopWarning().isVisible(); }));
        EXPECT_TRUE(main->stopWarning().Memo1->toPlainText().contains(QStringLiteral("running Numbrix and")));
    }
    ASSERT_TRUE(waitFor([this] { return !main->stopWarning().isVisible(); }));
    // Another participant leaves the state alone.
    kv::ipc::ThvAppMessenger stranger;
    stranger.Id = 1234;
    stranger.SetHeartbeatOn(false);
    stranger.hvInitialize();
    QTest::qWait(200);
    EXPECT_EQ(KMisc::WordNumbrixRunning, 2);
    EXPECT_FALSE(main->stopWarning().isVisible());
    KMisc::WordNumbrixRunning = 0;
}

// Test processes that run at the same time are not one desktop: the companion of the journey
// above, run by another test process, is not announced to this main window (its warning would
// come up over whatever this test has open and close its menus).
TEST_F(DispatchJourney, ACompanionInAnotherTestProcessIsNotAnnouncedHere) {
    ASSERT_FALSE(kvtest::ProcessRuntimeFolder::path().isEmpty());
    EXPECT_TRUE(main->messenger().folder().startsWith(kvtest::ProcessRuntimeFolder::path()))
        << main->messenger().folder().toStdString();
    KMisc::WordNumbrixRunning = 0;
    QProcess other;
    other.setProcessChannelMode(QProcess::MergedChannels);
    // Run as ctest runs it: no report file of this run to overwrite, no share of its tests.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"GTEST_OUTPUT", "GTEST_SHARD_INDEX", "GTEST_TOTAL_SHARDS", "GTEST_SHARD_STATUS_FILE"})
        environment.remove(QString::fromLatin1(name));
    other.setProcessEnvironment(environment);
    other.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=DispatchJourney.ACompanionAnnouncesItselfToTheMainWindow")});
    ASSERT_TRUE(other.waitForStarted());
    bool warned = false;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] { warned |= main->stopWarning().isVisible(); });
    look.start(5);
    const bool finished = waitFor([&] { return other.state() == QProcess::NotRunning; }, 60000);
    if (!finished) other.kill();
    ASSERT_TRUE(finished);
    // What the other process sent has had the time to arrive.
    QTest::qWait(200);
    EXPECT_EQ(other.exitStatus(), QProcess::NormalExit);
    const QString output = QString::fromLocal8Bit(other.readAll());
    EXPECT_EQ(other.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test."))) << output.toStdString();
    EXPECT_FALSE(warned);
    EXPECT_EQ(KMisc::WordNumbrixRunning, 0);
}

TEST_F(DispatchJourney, TheHelpMenuOpensTheWebPagesAndWritesToTheProjectsContact) {
    // An install whose program folder gives a suffix for its web addresses.
    writeFile(QStringLiteral("program/info.lnk"), "?from=study\n");
    QList<QUrl> opened;
    main->openUrl = [&](const QUrl& u) { opened << u; };
    auto open = [&](const char* name) {
        opened.clear();
        ui.messages.clear();
        QAction* a = item(name);
        EXPECT_TRUE(a->isEnabled()) << name;
        const QString programPath = KMisc::ProgramPath;
        KMisc::ProgramPath = path("program/");
        a->trigger();
        KMisc::ProgramPath = programPath;
        return opened.isEmpty() ? QString() : opened.first().toString();
    };
    const QString suffix = QStringLiteral("?from=study");
    EXPECT_EQ(open("Lexmetrahomepage1"), QString::fromLatin1(MainUnit::kProductHomePage) + suffix);
    EXPECT_EQ(open("Halvernhomepage1"), QString::fromLatin1(MainUnit::kMakerHomePage) + suffix);
    EXPECT_EQ(open("Whatsnewinv301"), QString::fromLatin1(MainUnit::kProductNewsPage) + suffix);
    EXPECT_EQ(open("Halvernforum1"), QString::fromLatin1(MainUnit::kMakerForum) + suffix);
    const QString support = QStringLiteral("mailto:") + QString::fromLatin1(MainUnit::kSupportAddress);
    EXPECT_EQ(open("ContactHalvern1"), support);

    // A project with its own contact, switched on in its options, is written to instead.
    ASSERT_NO_FATAL_FAILURE(openWithCodes());
    EXPECT_EQ(open("ContactHalvern1"), support) << "the project's contact is off";
    KMisc::SetLpjOption(QStringLiteral("OPTIONS"), QStringLiteral("Custom email"), QStringLiteral("1"));
    KMisc::SetLpjOption(QStringLiteral("OPTIONS"), QStringLiteral("Custom address"), QStringLiteral("team@study.org"));
    EXPECT_EQ(open("ContactHalvern1"), QStringLiteral("mailto:team@study.org"));

    // An administrator forbade the internet: every item but the forum says so and opens nothing.
    MainUnit::InternetForbidden = true;
    for (const char* name : {"Lexmetrahomepage1", "Halvernhomepage1", "Whatsnewinv301", "ContactHalvern1"}) {
        EXPECT_EQ(open(name), QString()) << name;
        EXPECT_EQ(shown(), QStringList{"Internet connection forbidden!"}) << name;
    }
    EXPECT_EQ(open("Halvernforum1"), QString::fromLatin1(MainUnit::kMakerForum) + suffix);
    EXPECT_TRUE(shown().isEmpty());
    MainUnit::InternetForbidden = false;
}

TEST_F(DispatchJourney, AnalysisWindowsThatCannotBeMadeAreToldAndTheProgramGoesOn) {
    ASSERT_NO_FATAL_FAILURE(openWithCodes());
    // The co-occurrence window fails while it is being set up: "Warning #1", and it still shows.
    main->cooccurrenceDlgPrepared = [](TDendrogram&) { throw std::runtime_error("no chart options"); };
    {
        kvtest::ModalSteps steps;
        steps.then<TDendrogram>([](TDendrogram* w) { w->reject(); });
        ui.messages.clear();
        item("Bycode1")->trigger();
        ASSERT_TRUE(steps.done()) << steps.remaining() << " steps left";
    }
    EXPECT_EQ(shown(), QStringList{"Warning #1"});
    main->cooccurrenceDlgPrepared = nullptr;

    // The coding-by-variable window cannot be made: told with how far it got, and not shown.
    main->codeFreqDlgPrepared = [](TCodeFreqDlg&) { throw std::runtime_error("no lists"); };
    ui.messages.clear();
    MainUnit::AnalysisStage = 0;
    item("Codestatistics1")->trigger();
    EXPECT_EQ(shown(), QStringList{"Can't run this command  1-0"});
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // Made again without the failure, it runs to its end, which the stage records.
    main->codeFreqDlgPrepared = nullptr;
    {
        kvtest::ModalSteps steps;
        steps.then<TCodeFreqDlg>([](TCodeFreqDlg* w) {
            EXPECT_EQ(MainUnit::AnalysisStage, 0);
            w->reject();
        });
        ui.messages.clear();
        item("Codestatistics1")->trigger();
        ASSERT_TRUE(steps.done()) << steps.remaining() << " steps left";
    }
    EXPECT_TRUE(shown().isEmpty());
    EXPECT_EQ(MainUnit::AnalysisStage, 101);
    MainUnit::AnalysisStage = 0;
}

// Save As of a project opened as a bare table, and a file error that a command lets escape: the
// user is told, and the program and the open project with its cases go on.
TEST_F(DispatchJourney, FileErrorsOfCommandsAreToldAndTheProjectStays) {
    const QString bare = path("bare/");
    QDir().mkpath(bare);
    ProjectPackage::Extract(study, bare, {QString()}, {});
    const QStringList tables = KMisc::FindFilesNoCase(bare, QStringLiteral("KVDProj.DBF"));
    ASSERT_EQ(tables.size(), 1);
    main->OpenTheFile(tables.first());
    ASSERT_TRUE(parts->session().isOpen());
    TDataSet& cases = parts->dataModule().Table1;
    ASSERT_EQ(cases.RecordCount(), 3);
    QDir().mkpath(path("out"));
    const QString target = path("out/Saved.hprj");
    parts->session().choosers.saveAsName = [&](const QString&) { return target; };
    ui.messages.clear();
    item("Saveas1")->trigger();
    EXPECT_TRUE(parts->session().isOpen());
    EXPECT_TRUE(cases.Active());
    EXPECT_EQ(cases.RecordCount(), 3);
    ASSERT_FALSE(shown().isEmpty());
    EXPECT_TRUE(shown().last().startsWith(QStringLiteral("File saving failed for ") + target))
        << shown().join(u'|').toStdString();
    // It says why, rather than to try again what cannot succeed.
    EXPECT_FALSE(shown().last().contains(QStringLiteral("Please try again!"))) << shown().last().toStdString();
    EXPECT_FALSE(shown().last().section(u'\n', 1).trimmed().isEmpty()) << shown().last().toStdString();

    // A file error from deep inside a command (here the file chooser) ends that command only.
    parts->session().choosers.saveAsName = [](const QString&) -> QString {
        throw kv::rt::EInOutError(QStringLiteral("Cannot open file /gone/KVDProj.lpj"));
    };
    ui.messages.clear();
    item("Saveas1")->trigger();
    EXPECT_EQ(shown(), QStringList{"Cannot open file /gone/KVDProj.lpj"});
    EXPECT_TRUE(parts->session().isOpen());
    EXPECT_EQ(cases.RecordCount(), 3);
    EXPECT_TRUE(main->isVisible());
}

class StartScreenJourney : public programtest::ProgramProcessTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        startProcess();
        study = path("projects/Study.hprj");
        ASSERT_TRUE(kvtest::MakeStudyProject(parts->session(), parts->dataModule(), study,
                                             {{QStringLiteral("Alice"), QStringLiteral("Alice talked.")}}));
    }
    void TearDown() override {
        main.reset();
        endProcess();
    }
    // Closing the window ends this run of the program; the next start is a new process, which
    // finds only what the settings file kept.
    void restart() {
        ASSERT_TRUE(main->close());
        main.reset();
        endProcess();
        startProcess();
    }
    void start(const std::function<int(TIntroScreen&)>& run) {
        main = std::make_unique<TMain>(parts->session());
        parts->attach(*main);
        main->runStartScreen = run;
        main->resize(1000, 700);
        main->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
        main->FormActivate();
    }
    ScriptedUi ui;
    std::unique_ptr<TMain> main;
    QString study;
};

TEST_F(StartScreenJourney, TheFirstStartOpensAProjectFromTheStartScreenWhichThenStaysAway) {
    kvtest::ModalSteps steps;
    steps.then<TIntroScreen>([](TIntroScreen* s) {
        EXPECT_FALSE(s->ReopenBtn->isEnabled());  // nothing opened yet
        QTest::mouseClick(s->Show, Qt::LeftButton);
        QTest::mouseClick(s->OpenBtn, Qt::LeftButton);
    });
    pick(steps, study);
    ASSERT_NO_FATAL_FAILURE(start([](TIntroScreen& s) { return s.exec(); }));
    ASSERT_TRUE(steps.done()) << steps.remaining() << " steps left";
    ASSERT_TRUE(parts->session().isOpen());
    // "Don't show this dialog in the future" was written at once and the settings follow it.
    EXPECT_FALSE(KMisc::GetProgramOption(QStringLiteral("OPTIONS"), QStringLiteral("Display startup"), true));
    EXPECT_FALSE(main->settingDlg().DisplayStartup->isChecked());

    // The next start shows no start screen.
    ASSERT_NO_FATAL_FAILURE(restart());
    int shownAgain = 0;
    ASSERT_NO_FATAL_FAILURE(start([&](TIntroScreen&) { return ++shownAgain, 0; }));
    EXPECT_EQ(shownAgain, 0);
    EXPECT_FALSE(parts->session().isOpen());
    // Switched on again, it shows with the recent project offered; Re-open pops the recent
    // list under the button, and picking the project opens it and closes the screen.
    KMisc::SetProgramOption(QStringLiteral("OPTIONS"), QStringLiteral("Display startup"), true);
    ASSERT_NO_FATAL_FAILURE(restart());
    bool reopenOffered = false;
    QStringList offered;
    ASSERT_NO_FATAL_FAILURE(start([&](TIntroScreen& s) {
        reopenOffered = s.ReopenBtn->isEnabled();
        QMenu* recent = main->menu(QStringLiteral("Reopenproject1"));
        for (QAction* a : recent->actions()) offered << a->text();
        QTimer::singleShot(0, [&s, recent] {
            QTest::mouseClick(s.ReopenBtn, Qt::LeftButton);
            if (QTest::qWaitFor([recent] { return recent->isVisible(); }, 2000)) {
                QAction* project = recent->actions().first();
                recent->hide();
                project->trigger();
            }
            if (s.isVisible()) s.done(0);
        });
        return s.exec();
    }));
    EXPECT_TRUE(reopenOffered);
    ASSERT_EQ(offered.size(), 1);
    EXPECT_TRUE(offered.first().contains(QStringLiteral("Study.hprj"))) << offered.first().toStdString();
    EXPECT_FALSE(main->introScreen().isVisible());
    EXPECT_TRUE(parts->session().isOpen());
    EXPECT_EQ(QFileInfo(parts->session().projectFile()).fileName(), QStringLiteral("Study.hprj"));
}

}  // namespace

}  // namespace dispatch_journey_test
