// The main window's first activation: working files a crash left, the stored program settings
// and the command line.

#include "forms/mainwindow/MainUnit.h"

#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "forms/core/SettingsFrm.h"
#include "forms/mainwindow/SplitterWnd.h"
#include "mainwindow/MainState.h"
#include "mainwindow/MenuModes.h"
#include "mainwindow/ProjectLifecycle.h"
#include "textmining/Thesaurus.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QShowEvent>
#include <QSplitter>
#include <QTimer>

using namespace MainUnit;

// Runs the window's one-time start-up when it is first shown or activated. Both event handlers
// queue FormActivate through a zero timer, so it starts from the event loop once the event is
// handled, and more than one call may be waiting. FormActivate then works in a fixed order:
// leftover working files, stored settings and layout, recent files, menu mode, and last the
// command line and start screen. FirstActivation and activating_ together keep extra calls from
// repeating that work.
void TMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // A desktop without a window manager never activates the window; being shown stands in.
    if (FirstActivation) QTimer::singleShot(0, this, &TMain::FormActivate);
}

void TMain::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // Losing activation raises the same event, hence the isActiveWindow test.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && FirstActivation)
        QTimer::singleShot(0, this, &TMain::FormActivate);
}

void TMain::FormActivate() {
    // Stands before the guard, so it runs even on a call that returns at once. One existing file
    // is enough to set the flag. With an empty ProgramPath none of the three counts, not even the
    // one under CommonIniPath.
    for (const QString& file : {KMisc::ProgramPath + QStringLiteral("Internet.no"),
                                KMisc::ProgramPath + QStringLiteral("IO.Res"),
                                KMisc::CommonIniPath + QStringLiteral("IO.Res")})
        if (!KMisc::ProgramPath.isEmpty() && QFileInfo::exists(file)) InternetForbidden = true;
    // The block may show messages, whose event loop must not start it a second time.
    if (!FirstActivation || activating_) return;
    // Covers the time the block runs, since FirstActivation turns false only near its end. The
    // destructor of Done resets it on each way out, an exception included.
    activating_ = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{activating_};
    // The catch block reports the last value reached, so 1051 in its message means that ResetView
    // threw.
    int stage = 0;
    try {
        // Working files left by a crash are offered for recovery before anything deletes them.
        const KMisc::LeftoverOutcome leftover =
            KMisc::TempPath.isEmpty() ? KMisc::LeftoverOutcome::None
                                      : KMisc::OfferLeftoverRecovery([this](const QString& package) {
                                            return project_->recoverLeftover(package);
                                        });
        // After a failed recovery this stays false, so the leftover files are not deleted and the
        // switch to another folder below still happens.
        bool cleared = false;
        if (leftover == KMisc::LeftoverOutcome::RecoveryFailed)
            KMisc::hvShowMessage(QStringLiteral("The project left open by the last session could not be recovered.") +
                                 QLatin1Char('\n') +
                                 QStringLiteral("Its working files are kept; Korvadel will use a different temporary path."));
        else
            cleared = KMisc::TempPath.isEmpty() || KMisc::DeleteKVDProjFiles(true);
        if (!cleared) {
            if (leftover != KMisc::LeftoverOutcome::RecoveryFailed)
                KMisc::hvShowMessage(QStringLiteral("Unable to delete temporary files from a prior session.") +
                                     QLatin1Char('\n') + QStringLiteral("Korvadel will use a different temporary path."));
            KMisc::TempPath += QStringLiteral("KVD_temp2/");
            QDir().mkpath(KMisc::TempPath);
        }

        stage = 1;
        // Must come before the stored project folder replaces Datapath further down.
        const TProgramSettings s = ReadProgramSettings(KMisc::Datapath);
        precision_ = s.precision;
        settingDlg_->Load(s);
        if (InternetForbidden) settingDlg_->ForbidInternet();
        // The stored scheme's colours; its number is already stored.
        ApplyColorScheme(ColorScheme(ColorSchemeIndex(s.style)));
        leftWidth_ = s.leftPanel;
        codePanelWidth_ = s.codePanel;
        languageSetting_ = s.language;
        exportFormat_ = s.exportFormat;
        // The right side gets the rest but at least 100. In a window 1000 wide, a left panel of
        // 300 asks for 300 and 700, one of 950 for 950 and 100.
        splitter1_->setSizes({leftWidth_, qMax(100, width() - leftWidth_)});
        if (auto* splitter2 = findChild<QSplitter*>(QStringLiteral("Splitter2")))
            splitter2->setSizes({qMax(100, splitter2->width() - codePanelWidth_), codePanelWidth_});
        // The panel may still be hidden: its own length is the one the panes share.
        const int third = leftPanel_->layoutModel().length() / 3;
        // A negative stored size means none, and the pane then takes a third of the panel: a
        // length of 600 gives 200. A stored 0 is used as it is.
        pane(kCasesPane)->setPaneSize(s.pane1 >= 0 ? s.pane1 : third);
        pane(kVariablesPane)->setPaneSize(s.pane2 >= 0 ? s.pane2 : third);
        stage = 101;
        KMisc::LoadThesaurus(KMisc::IniPath, KMisc::ProgramPath);
        MyMRU = ReadMRU([](const QString& file) { return QFileInfo::exists(file); });
        stage = 1011;
        RebuildMRU();
        stage = 103;
        savingPrompt_->setInterval(s.savePromptIntervalMs());
        promptEveryMinutes_ = s.promptEvery;
        dateBackup_ = s.dateBackup;
        if (s.promptToSave) savingPrompt_->start();
        findChild<QWidget*>(QStringLiteral("SearchCodePanel"))->setVisible(s.searchBar);
        stage = 104;
        if (!s.projectFolder.isEmpty()) KMisc::Datapath = KMisc::FixPath(s.projectFolder);
        stage = 105;
        switch (s.menuModeToApply()) {
        case mmFull: Full1Click(); break;
        case mmSimple: Basic1Click(); break;
        case mmCustom: Custom1Click(); break;
        default: break;
        }
        stage = 1051;
        // Cleared before the command line runs, so a failure there does not make the next
        // activation repeat the start-up. An exception before this point leaves it true, and the
        // next activation tries again.
        FirstActivation = false;
        ResetView();

        stage = 15;
        const bool noProject = runCommandLine(commandLine_);
        stage = 19;
        if (noProject && settingDlg_->DisplayStartup->isChecked()) ShowStartScreen();
        stage = 21;
    } catch (...) {
        KMisc::hvShowMessage(QStringLiteral("Error in Main.FormActivate #%1").arg(stage));
    }
}

