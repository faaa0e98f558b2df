#include <functional>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <gtest/gtest.h>

#include "core/KMiscFolders.h"
#include "core/KMiscOptions.h"
#include "core/ScriptedUi.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/mainwindow/MenuEditFrm.h"
#include "forms/mainwindow/SplitterWnd.h"
#include "mainwindow/MainMenuTree.h"
#include "mainwindow/MainState.h"
#include "mainwindow/MenuModes.h"
#include "mainwindow/ProjectLifecycle.h"
#include "mainwindow/ProjectLifecycleStandIn.h"
#include "support/TempDir.h"

namespace main_window_shell_test {

using namespace MainUnit;

namespace {

// The window works on global state in KMisc, MainUnit and MenuEditFrm, so the fixture resets those
// units on both sides of a test. Without this, rights, recent projects or a menu mode set by one
// test would leak into the next.
class MainWindowShell : public kvtest::TempDirTest {
protected:
    // The order matters: the units are reset first, then the paths are pointed into the temporary
    // folder, and the window is built last. A reset after the assignments would undo them, and a
    // window built earlier would start from state left by another test.
    void SetUp() override {
        TempDirTest::SetUp();
        KMisc::ResetFolders();
        KMisc::ResetOptions();
        ResetMainState();
        MenuEditFrm::ResetMenuModes();
        KMisc::Inifilename = path("korvadel.ini");
        KMisc::TempPath = path("work/");
        // Unlike the settings file, the working folder has to exist before a test starts. The
        // tests about leftovers put files in it.
        QDir().mkpath(KMisc::TempPath);
        KMisc::Datapath = path();
        project = writeFile("Study.hprj", "PK");
        main = std::make_unique<TMain>(lifecycle);
        main->resize(1000, 700);
    }
    void TearDown() override {
        // The window is destroyed while the lifecycle and the global state it works on are still
        // as the test left them. Only then are the units reset.
        main.reset();
        ResetMainState();
        MenuEditFrm::ResetMenuModes();
        KMisc::ResetFolders();
        KMisc::ResetOptions();
    }
    // Gives null for an unknown name, and the tests use the result unchecked, so a renamed widget
    // ends in a crash rather than a failed expectation.
    QWidget* child(const char* name) const { return main->findChild<QWidget*>(QString::fromLatin1(name)); }
    QAction* item(const char* name) const { return main->menuItem(QString::fromLatin1(name)); }
    int paneSize(int id) const { return main->pane(id)->paneSize(); }
    // Brings the window to the state most tests start from: exposed, activated once and with the
    // project open. It returns void because the ASSERT macros leave by a bare return.
    void showAndOpen() {
        main->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
        main->FormActivate();  // once shown, the first activation runs before anything else
        main->OpenTheFile(project);
        ASSERT_TRUE(lifecycle.isOpen());
    }

    // Answers are queued here before the step that asks, and the messages and errors shown are
    // read from here afterwards.
    ScriptedUi ui;
    // Declared before the window, which keeps using it until it is destroyed. Tests also change it
    // directly, for example to mark the project as modified.
    ProjectLifecycleStandIn lifecycle;
    QString project;
    std::unique_ptr<TMain> main;
};

TEST_F(MainWindowShell, MenusCarryTheirNamesCaptionsAndState) {
    // A std::function rather than auto, because the lambda calls itself by name to go down into
    // submenus.
    std::function<void(const std::vector<TMenuSpec>&)> check = [&](const std::vector<TMenuSpec>& items) {
        for (const TMenuSpec& spec : items) {
            QAction* a = main->menuItem(spec.name);
            ASSERT_NE(a, nullptr) << spec.name.toStdString();
            EXPECT_EQ(a->objectName(), spec.name);
            // Separators must be found under their names as well, but their caption is not
            // compared.
            if (!spec.isSeparator()) {
                EXPECT_EQ(a->text(), spec.caption) << spec.name.toStdString();
            }
            check(spec.items);
        }
    };
    check(MainMenuSpec());
    EXPECT_EQ(item("Save1")->shortcut(), QKeySequence(QStringLiteral("Ctrl+S")));
    EXPECT_TRUE(item("Open1")->isEnabled());
    EXPECT_TRUE(item("Newproject1")->isEnabled());
    EXPECT_TRUE(item("ExportDocuments")->isEnabled());
    EXPECT_TRUE(item("Codestatistics2")->isEnabled());
    EXPECT_TRUE(item("Projectfile1")->isEnabled());
    EXPECT_FALSE(item("SwitchCoder")->isVisible());
    // No settings have been read and no project is open here, so this is the state the constructor
    // leaves: the full menu is the default mode.
    EXPECT_TRUE(item("Full1")->isChecked());
    EXPECT_EQ(main->menu(QStringLiteral("ExportMenu"))->objectName(), QStringLiteral("ExportMenu"));
}

TEST_F(MainWindowShell, EmptyWindowShowsOnlyMenuAndStatusBar) {
    main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
    EXPECT_FALSE(child("MainToolBar")->isVisible());
    EXPECT_FALSE(child("Splitter1")->isVisible());
    EXPECT_TRUE(main->statusBar()->isVisible());
    for (const char* menu : {"RecordMenu", "VariableMenu", "CodeMenu", "RetrievalMenu", "AnalyzeMenu"})
        EXPECT_FALSE(item(menu)->isVisible()) << menu;
    EXPECT_TRUE(item("File1")->isVisible());
    main->resize(1000, 600);
    // Lets the pending resize and layout events run, so that ResetView measures the status bar at
    // its settled width.
    QApplication::processEvents();
    main->ResetView();
    // The panel takes what is left after 320 pixels: with a status bar 1000 wide it would be 680.
    EXPECT_EQ(main->statusPanel(1)->width(), main->statusBar()->width() - 320);
}

TEST_F(MainWindowShell, OpeningShowsPanesAndRightsHideThem) {
    showAndOpen();
    EXPECT_TRUE(child("MainToolBar")->isVisible());
    EXPECT_TRUE(child("LeftPanel")->isVisible());
    EXPECT_TRUE(item("RecordMenu")->isVisible());
    EXPECT_TRUE(item("VariableMenu")->isVisible());
    EXPECT_TRUE(item("Reopenproject1")->isEnabled());
    EXPECT_EQ(MyMRU, QStringList({project}));
    EXPECT_TRUE(main->canCode());
    EXPECT_TRUE(main->canEditCodebook());
    EXPECT_NE(static_cast<QTableWidget*>(child("DataGrid"))->editTriggers(), QAbstractItemView::NoEditTriggers);

    // UserRights holds one character for each right, '1' for granted and '0' for withdrawn.
    // Changing it is followed by ResetView, which applies it to the panes, the menus and the grid.
    KMisc::UserRights[13] = QLatin1Char('0');  // no content of variables
    main->ResetView();
    EXPECT_FALSE(child("Pane2")->isVisible());
    EXPECT_FALSE(item("VariableMenu")->isVisible());
    EXPECT_EQ(static_cast<QTableWidget*>(child("DataGrid"))->editTriggers(), QAbstractItemView::NoEditTriggers);
    // A pane that may not be seen drops out of the panel's count; it is not just collapsed.
    EXPECT_EQ(main->leftPanel()->numPanes(), 2);

    // The first right is given back before the next is taken away, so the checks below show the
    // effect of the coding right alone. Pane2 coming back also proves that hiding it was not
    // permanent.
    KMisc::UserRights[13] = QLatin1Char('1');
    KMisc::UserRights[4] = QLatin1Char('0');  // no coding features
    main->ResetView();
    EXPECT_TRUE(child("Pane2")->isVisible());
    EXPECT_FALSE(child("Pane3")->isVisible());
    EXPECT_FALSE(child("CodePanel")->isVisible());
    EXPECT_FALSE(main->canCode());
    EXPECT_FALSE(main->canEditCodebook());
}

// One button does both jobs: the first click on MaxCode collapses the other two panes, the second
// brings them back. Its "restore" property tells which of the two the next click will do, and the
// check marks in the menu follow the panes.
TEST_F(MainWindowShell, PaneButtonsCollapseMaximiseAndRestore) {
    showAndOpen();
    ASSERT_TRUE(item("Record1")->isChecked());
    QTest::mouseClick(static_cast<QToolButton*>(child("MaxCode")), Qt::LeftButton);
    EXPECT_EQ(paneSize(kCasesPane), kCollapsedPane);
    EXPECT_EQ(paneSize(kVariablesPane), kCollapsedPane);
    EXPECT_FALSE(item("Record1")->isChecked());
    EXPECT_TRUE(item("Code2")->isChecked());
    EXPECT_TRUE(child("MaxCode")->property("restore").toBool());

    QTest::mouseClick(static_cast<QToolButton*>(child("MaxCode")), Qt::LeftButton);
    EXPECT_TRUE(item("Record1")->isChecked());
    EXPECT_TRUE(item("Variable2")->isChecked());
    EXPECT_FALSE(child("MaxCode")->property("restore").toBool());

    // Measured rather than written as a number, since the height depends on how the window was
    // laid out. Collapsing and reopening must come back to exactly this size.
    const int before = paneSize(kCasesPane);
    QTest::mouseClick(static_cast<QToolButton*>(child("RecImage")), Qt::LeftButton);
    EXPECT_EQ(paneSize(kCasesPane), kCollapsedPane);
    QTest::mouseClick(static_cast<QToolButton*>(child("RecImage")), Qt::LeftButton);
    EXPECT_EQ(paneSize(kCasesPane), before);
}

TEST_F(MainWindowShell, CloseIsRefusedWhileSavingAndAsksAboutChanges) {
    showAndOpen();
    SavingInProgress = true;
    // close() returns false when the close event was refused. A save in progress refuses outright,
    // with a message and no question.
    EXPECT_FALSE(main->close());
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].message, QStringLiteral("Wait until the file is saved!"));
    // The menu's way out must meet the same refusal as the window's close button.
    item("Quit1")->trigger();
    EXPECT_TRUE(main->isVisible());
    EXPECT_TRUE(lifecycle.isOpen());

    SavingInProgress = false;
    ui.messages.clear();
    lifecycle.setModified(true);
    // No means the changes are dropped and closing goes on; the failed save further down shows the
    // other branch.
    ui.answers = {UiServices::mrNo};
    EXPECT_TRUE(main->close());
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].message, QStringLiteral("Do you want to save changes to Study.hprj?"));
    EXPECT_FALSE(lifecycle.isOpen());
    // The layout and the recent projects were written back.
    EXPECT_NE(KMisc::GetProgramOption(QStringLiteral("OPTIONS"), QStringLiteral("Pane 3"), -1), -1);
    // The recent projects are stored under numbered keys counted from 1. The empty default here,
    // like -1 and 0 around it, differs from the expected value, so each check fails if nothing was
    // written.
    EXPECT_EQ(KMisc::GetProgramOption(QStringLiteral("MRU"), QStringLiteral("1"), QString()), project);
    EXPECT_EQ(KMisc::GetProgramOption(QStringLiteral("OPTIONS"), QStringLiteral("Menu level"), 0), 1);
}

TEST_F(MainWindowShell, ProjectMenuEnablesSaveForChangesOnly) {
    showAndOpen();
    QMenu* project = main->menu(QStringLiteral("File1"));
    // Emitting the signal runs the code that enables the items without opening a popup. That code
    // runs only at this moment, so every change below needs another emit before it can be seen.
    emit project->aboutToShow();
    EXPECT_FALSE(item("Save1")->isEnabled());
    lifecycle.setModified(true);
    emit project->aboutToShow();
    EXPECT_TRUE(item("Save1")->isEnabled());
    EXPECT_TRUE(item("TeamWork")->isEnabled());
    KMisc::UserRights[0] = QLatin1Char('0');  // not an administrator
    emit project->aboutToShow();
    EXPECT_FALSE(item("TeamWork")->isEnabled());
    // The command log follows right 13, not the administrator's.
    EXPECT_TRUE(item("Log1")->isEnabled());
    // Rights are numbered from 1 but indexed from 0, so right 13 is index 12.
    KMisc::UserRights[12] = QLatin1Char('0');
    emit project->aboutToShow();
    EXPECT_FALSE(item("Log1")->isEnabled());

    emit main->menu(QStringLiteral("Help1"))->aboutToShow();
    EXPECT_FALSE(item("Halvernforum1")->isVisible());
}

TEST_F(MainWindowShell, ClickingACaptionActivatesItsArea) {
    showAndOpen();
    // As the checks below show, the first colour is the background of the active caption, the
    // second that of the inactive ones, and the third the active text.
    main->setCaptionColors({Qt::darkBlue, Qt::gray, Qt::yellow, Qt::white});
    QTest::mouseClick(static_cast<QLabel*>(child("CaptionVariable")), Qt::LeftButton);
    EXPECT_EQ(main->activeArea(), 2);
    EXPECT_EQ(child("CaptionVariable")->palette().color(QPalette::Window), QColor(Qt::darkBlue));
    EXPECT_EQ(child("CaptionVariable")->palette().color(QPalette::WindowText), QColor(Qt::yellow));
    EXPECT_EQ(child("CaptionCase")->palette().color(QPalette::Window), QColor(Qt::gray));
    QTest::mouseClick(static_cast<QLabel*>(child("CaptionText")), Qt::LeftButton);
    EXPECT_EQ(main->activeArea(), 4);
    // Activating another area must also repaint the caption that was active before, not only the
    // new one.
    EXPECT_EQ(child("CaptionVariable")->palette().color(QPalette::Window), QColor(Qt::gray));
}

TEST_F(MainWindowShell, ClosingKeepsAProjectWhoseSaveFailed) {
    showAndOpen();
    lifecycle.setModified(true);
    ui.answers = {UiServices::mrYes};  // save, which the stand-in cannot
    // A save that fails cancels the closing, so the changes are not lost. The user gets one error
    // and the project stays open.
    EXPECT_FALSE(main->close());
    EXPECT_TRUE(lifecycle.isOpen());
    EXPECT_EQ(ui.errors.size(), 1u);
}

TEST_F(MainWindowShell, MenuModesFromTheMenu) {
    showAndOpen();
    item("Basic1")->trigger();
    EXPECT_TRUE(SimpleMenuMode);
    EXPECT_TRUE(item("Basic1")->isChecked());
    EXPECT_FALSE(item("ExportMenu")->isVisible());
    EXPECT_FALSE(item("Hyperlink1")->isVisible());
    EXPECT_TRUE(item("Save1")->isVisible());
    EXPECT_TRUE(item("Saveas1")->isVisible());
    // Full and basic are stored as levels 1 and 2; the closing test above finds 1 for an untouched
    // menu.
    EXPECT_EQ(MenuEditFrm::MenuLevel, 2);
    // A later layout change does not bring advanced items back.
    EXPECT_FALSE(item("Appendfromadatafile1")->isVisible());
    // ResetView works out the visibility of menu items again, so it has to respect the menu mode
    // as well as the rights.
    main->ResetView();
    EXPECT_FALSE(item("Appendfromadatafile1")->isVisible());
    EXPECT_FALSE(item("Codesystem1")->isVisible());
    EXPECT_TRUE(item("Add1")->isVisible());

    // The list names the items to hide. Save1 is listed but stays visible, while ExportMenu,
    // hidden by the basic mode and not listed here, comes back.
    KMisc::LpjFile = writeFile("KVDProj.LPJ", "[Settings]\nShort menu=Newproject1,Save1\n");
    item("Custom1")->trigger();
    EXPECT_FALSE(SimpleMenuMode);
    EXPECT_FALSE(item("Newproject1")->isVisible());
    EXPECT_TRUE(item("Save1")->isVisible());
    EXPECT_TRUE(item("ExportMenu")->isVisible());

    item("Full1")->trigger();
    EXPECT_TRUE(item("Newproject1")->isVisible());
    EXPECT_TRUE(item("Restructure1")->isVisible());
}

TEST_F(MainWindowShell, FirstActivationReadsSettingsAndTheCommandLine) {
    const QString gone = path("gone.hprj");
    // Written after SetUp has built the window, so the values checked below can only have been
    // read later than the constructor.
    writeFile("korvadel.ini", QStringLiteral("[OPTIONS]\nLeft panel=0\nPrompt to save=1\nPrompt every=15\n"
                                             "Menu level=4\nExport format=2\nLanguage=12\n[MRU]\n1=%1\n2=%2\n")
                                  .arg(gone, project)
                                  .toUtf8());
    // The only case the project knows, so the one asked for on the command line cannot be found.
    lifecycle.caseKeys = {QStringLiteral("CASE000001")};
    // The project path is accepted with the kvd: prefix in front of it. The case is looked up only
    // after the project has been opened.
    main->setCommandLine({QStringLiteral("kvd:") + project, QStringLiteral("Case=NOSUCHCASE")});
    main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
    main->FormActivate();
    EXPECT_FALSE(FirstActivation);
    // The stored width of 0 is raised to 30, so the panel can still be seen and dragged.
    EXPECT_EQ(main->leftPanelWidth(), 30);
    EXPECT_EQ(static_cast<QSplitter*>(child("Splitter1"))->sizes().value(0), 30);
    // The setting is in minutes and the timer in milliseconds: 15 * 60 * 1000 = 900000.
    EXPECT_EQ(main->savingPrompt()->interval(), 900000);
    EXPECT_TRUE(main->savingPrompt()->isActive());
    EXPECT_TRUE(item("Full1")->isChecked());  // level 4 changes nothing
    EXPECT_TRUE(item("ExportMenu")->isVisible());
    // The missing file stood first in the stored list. It is dropped, and the opened project
    // leads.
    EXPECT_EQ(MyMRU.first(), project);
    EXPECT_FALSE(MyMRU.contains(gone));
    EXPECT_TRUE(lifecycle.isOpen());
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].message, QStringLiteral("Case not found!"));

    // Runs once.
    main->FormActivate();
    EXPECT_EQ(ui.messages.size(), 1u);

    // Closing writes back what no window has changed yet, and the layout.
    EXPECT_TRUE(main->close());
    EXPECT_EQ(KMisc::GetProgramOption(QStringLiteral("OPTIONS"), QStringLiteral("Export format"), 0), 2);
    EXPECT_EQ(KMisc::GetProgramOption(QStringLiteral("OPTIONS"), QStringLiteral("Language"), 0), 12);
    // What is written back is the corrected width, not the 0 that was read.
    EXPECT_EQ(KMisc::GetProgramOption(QStringLiteral("OPTIONS"), QStringLiteral("Left panel"), 0), 30);
    EXPECT_EQ(KMisc::GetProgramOption(QStringLiteral("MRU"), QStringLiteral("1"), QString()), project);
}

TEST_F(MainWindowShell, ExchangePackageOnTheCommandLineAsksFirst) {
    const QString package = writeFile("Team.hpjs", "PK");
    QStringList imported;
    // Takes the place of the real import and records each file it is given, so an empty list
    // proves that the import was never started.
    main->importExchangePackage = [&](const QString& file) {
        imported << file;
        return true;
    };
    main->setCommandLine({package});
    ui.answers = {UiServices::mrNo};
    main->FormActivate();
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_TRUE(ui.messages[0].yesNo);
    EXPECT_TRUE(imported.isEmpty());
    EXPECT_FALSE(lifecycle.isOpen());
}

// Files in the working folder at startup mean that the last session did not end properly. Agreeing
// to recover must not cost the user these files when recovery fails: they stay, and the session
// moves to another working folder.
TEST_F(MainWindowShell, LeftoverWorkingFilesAreOfferedBeforeTheyAreDeleted) {
    writeFile("work/KVDProj.DBF", "table");
    writeFile("work/KVDProj.FPT", "memo");
    ui.answers = {UiServices::mrYes};  // recover, which the stand-in cannot
    main->FormActivate();
    ASSERT_GE(ui.messages.size(), 2u);
    EXPECT_TRUE(ui.messages[0].message.startsWith(QStringLiteral("Korvadel was closed without saving")));
    EXPECT_TRUE(QFileInfo::exists(path("work/KVDProj.DBF")));
    EXPECT_TRUE(KMisc::TempPath.endsWith(QStringLiteral("KVD_temp2/")));
}

TEST_F(MainWindowShell, DeclinedRecoveryDeletesTheLeftovers) {
    writeFile("work/KVDProj.DBF", "table");
    ui.answers = {UiServices::mrNo};
    main->FormActivate();
    EXPECT_FALSE(QFileInfo::exists(path("work/KVDProj.DBF")));
    // Once the leftovers are gone the usual working folder can be used, so no second one is
    // needed.
    EXPECT_EQ(KMisc::TempPath, path("work/"));
}

TEST_F(MainWindowShell, CustomMenuEditorRoundTrip) {
    // Advanced options holds one letter for each check box, T for ticked. The single T here
    // belongs to isCA.
    KMisc::LpjFile = writeFile("KVDProj.LPJ", "[Settings]\nShort menu=Hyperlink1\nAdvanced options=FFTF\n");
    TMenuEditDlg dlg;
    dlg.ReadMenuItems();
    EXPECT_TRUE(dlg.isCA()->isChecked());
    EXPECT_FALSE(dlg.isADC()->isChecked());
    QTreeWidgetItem* exportNode = nullptr;
    // Column 1 of the tree holds the name of the menu item, column 0 its caption.
    for (QTreeWidgetItemIterator it(dlg.menuTree()); *it; ++it)
        if ((*it)->text(1) == QLatin1String("ExportMenu")) exportNode = *it;
    ASSERT_NE(exportNode, nullptr);
    EXPECT_EQ(dlg.menuTree()->topLevelItem(0)->text(0), QStringLiteral("PROJECT MENU"));
    // Ticking a menu ticks the items below it at once, before anything is confirmed.
    exportNode->setCheckState(0, Qt::Checked);
    EXPECT_EQ(exportNode->child(0)->checkState(0), Qt::Checked);
    QTest::mouseClick(dlg.okButton(), Qt::LeftButton);
    // The names are saved in tree order, a menu before its items, not in the order of ticking:
    // Hyperlink1 was there first and still comes last.
    EXPECT_EQ(KMisc::GetLpjOption(QStringLiteral("Settings"), QStringLiteral("Short menu"), QString()),
              QStringLiteral("ExportMenu,Projectfile1,Codestatistics2,CodedSegments,ExportDocuments,Hyperlink1"));
    EXPECT_EQ(KMisc::GetLpjOption(QStringLiteral("Settings"), QStringLiteral("Advanced options"), QString()),
              QStringLiteral("FFTF"));
    EXPECT_TRUE(KMisc::ProjectModified);

    // Opening again and confirming untouched keeps both.
    TMenuEditDlg again;
    again.ReadMenuItems();
    again.OkBtnClick();
    EXPECT_EQ(KMisc::GetLpjOption(QStringLiteral("Settings"), QStringLiteral("Short menu"), QString()),
              QStringLiteral("ExportMenu,Projectfile1,Codestatistics2,CodedSegments,ExportDocuments,Hyperlink1"));
    EXPECT_EQ(KMisc::GetLpjOption(QStringLiteral("Settings"), QStringLiteral("Advanced options"), QString()),
              QStringLiteral("FFTF"));
}

TEST(SplitterWnd, DraggingABarResizesThePanesWithinTheirMinima) {
    TSplitterWnd splitter;
    splitter.setOrientation(TSplitterLayout::swHorizontal);
    splitter.resize(200, 813);
    TPane a(1), b(2), c(3);
    a.setPaneSize(91);
    b.setPaneSize(91);
    b.setMinPaneSize(23);
    c.setPaneSize(631);
    c.setMinPaneSize(21);
    for (TPane* p : {&a, &b, &c}) splitter.insertPane(p, true);
    splitter.Loaded();
    splitter.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&splitter));
    // The sizes put the boundaries at 91 and 91 + 91 = 182. A bar three pixels thick lies centred
    // on each, over 90 to 92 and 181 to 183, which leaves b the rows 93 to 180, 88 in all.
    EXPECT_EQ(b.geometry(), QRect(0, 93, 200, 88));

    QSignalSpy resized(&splitter, &TSplitterWnd::paneResize);
    QTest::mousePress(&splitter, Qt::LeftButton, {}, QPoint(50, 91));
    // Bars are counted from 0, and -1 means that none is being dragged.
    EXPECT_EQ(splitter.barDragging(), 0);
    // Built by hand so that it reports the left button as held down, which is what makes the move
    // part of a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(50, 400), splitter.mapToGlobal(QPointF(50, 400)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&splitter, &move);
    QTest::mouseRelease(&splitter, Qt::LeftButton, {}, QPoint(50, 400));
    EXPECT_EQ(resized.count(), 1);
    // The pointer goes to 400, far beyond b, but a stops at 156. The two panes still share 182
    // pixels, so b keeps 26: its minimum of 23 and the bar's 3.
    EXPECT_EQ(a.paneSize(), 182 - 3 - 23);  // stopped by the variables pane's minimum
    EXPECT_EQ(b.paneSize(), 26);
    EXPECT_EQ(splitter.barDragging(), -1);

    splitter.setAllowSizing(false);
    // Pressed at the bar's new place, so only the sizing switch can be the reason that no drag
    // starts.
    QTest::mousePress(&splitter, Qt::LeftButton, {}, QPoint(50, a.paneSize()));
    EXPECT_EQ(splitter.barDragging(), -1);
    QTest::mouseRelease(&splitter, Qt::LeftButton, {}, QPoint(50, a.paneSize()));
    // A thickness below 1 is raised to 1.
    splitter.setThickness(0);
    EXPECT_EQ(splitter.thickness(), 1);
}

}  // namespace

}  // namespace main_window_shell_test
