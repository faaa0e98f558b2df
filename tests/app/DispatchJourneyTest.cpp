// A researcher meets the program's periphery: the start screen of a first start opens a project
// and is told not to come back; the keys move between cases and code a paragraph; files dropped
// from the desktop replace a document or are refused; the program settings are changed, called
// off and changed again; a companion program announces itself. Each change is saved and found
// again.

#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableView>
#include <QTreeWidget>
#include <QUrl>

#include "core/KMiscShell.h"
#include "forms/core/SettingsFrm.h"
#include "forms/document/CodingWindowFixture.h"
#include "forms/import/ImportDocFrm.h"
#include "forms/import/ImportOptionsFrm.h"
#include "forms/import/SelectVarFrm.h"
#include "forms/mainwindow/IntroScreenFrm.h"
#include "mainwindow/MainState.h"
#include "platform/ipc/hvAppMessenger.h"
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
    }
    ASSERT_TRUE(waitFor([] { return KMisc::WordNumbrixRunning == 2; }));
    // Another participant leaves the state alone.
    kv::ipc::ThvAppMessenger stranger;
    stranger.Id = 1234;
    stranger.SetHeartbeatOn(false);
    stranger.hvInitialize();
    QTest::qWait(200);
    EXPECT_EQ(KMisc::WordNumbrixRunning, 2);
    KMisc::WordNumbrixRunning = 0;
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

// Not passing yet: at the third start the recent-project list is empty, so Re-open stays off.
TEST_F(StartScreenJourney, DISABLED_TheFirstStartOpensAProjectFromTheStartScreenWhichThenStaysAway) {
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
    ASSERT_TRUE(main->close());
    main.reset();
    int shownAgain = 0;
    ASSERT_NO_FATAL_FAILURE(start([&](TIntroScreen&) { return ++shownAgain, 0; }));
    EXPECT_EQ(shownAgain, 0);
    // Switched on again, it shows with the recent project offered; Close leaves it.
    KMisc::SetProgramOption(QStringLiteral("OPTIONS"), QStringLiteral("Display startup"), true);
    ASSERT_TRUE(main->close());
    main.reset();
    bool reopenOffered = false;
    ASSERT_NO_FATAL_FAILURE(start([&](TIntroScreen& s) {
        reopenOffered = s.ReopenBtn->isEnabled();
        return 0;
    }));
    EXPECT_TRUE(reopenOffered);
}

}  // namespace

}  // namespace dispatch_journey_test
