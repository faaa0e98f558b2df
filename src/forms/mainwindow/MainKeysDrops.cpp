// The main window's keys, the files dropped on it, the start screen, the program settings and
// the messenger through which companion programs announce themselves.

#include "forms/mainwindow/MainUnit.h"

#include <QApplication>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMimeData>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>

#include "core/CaseTableHost.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/KMiscOptions.h"
#include "core/KMiscShell.h"
#include "document/ParagraphRepair.h"
#include "forms/core/KMiscForms.h"
#include "forms/core/SettingsFrm.h"
#include "forms/document/DocumentCoding.h"
#include "forms/document/MMEditFrm.h"
#include "forms/import/ImportDocFrm.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/mainwindow/GridViewFrm.h"
#include "forms/mainwindow/IntroScreenFrm.h"
#include "forms/mainwindow/SplitterWnd.h"
#include "forms/mainwindow/StopWarningFrm.h"
#include "forms/richtext/WPRichText.h"
#include "import/documents/DocumentConversion.h"
#include "import/documents/DocumentProject.h"
#include "mainwindow/CommandLine.h"
#include "mainwindow/MainDispatch.h"
#include "mainwindow/MainState.h"
#include "mainwindow/PaneRules.h"
#include "mainwindow/ProjectLifecycle.h"
#include "mainwindow/SessionOptions.h"
#include "mainwindow/StartupSettings.h"
#include "platform/dbf/AdsTable.h"
#include "platform/ipc/hvAppMessenger.h"
#include "platform/richtext/RichText.h"
#include "platform/runtime/Exceptions.h"

using namespace MainUnit;

namespace {

// The local files a drag carries; empty when it carries anything else.
QStringList droppedFiles(const QMimeData* data) {
    QStringList files;
    if (!data || !data->hasUrls()) return files;
    for (const QUrl& url : data->urls()) {
        // One address that is not a local file rejects the whole drag: two documents and a web
        // link give an empty list, not two files.
        if (!url.isLocalFile()) return {};
        files << url.toLocalFile();
    }
    return files;
}

// The widget's rectangle in screen coordinates, as DropFiles compares it with a global point. A
// null widget gives an empty rectangle.
QRect screenRect(const QWidget* w) {
    return w ? QRect(w->mapToGlobal(QPoint(0, 0)), w->size()) : QRect();
}

}  // namespace

// Creates the helpers that live as long as the window and connects them. The settings dialog can
// hand over a colour scheme before the warning window exists, which is why ApplyColorScheme checks
// stopWarning_.
void TMain::createPeriphery() {
    settingDlg_ = new TSettingDlg(this);
    settingDlg_->applyScheme = [this](const TColorScheme& scheme) { ApplyColorScheme(scheme); };
    introScreen_ = new TIntroScreen(*this);
    // The main window's messenger: Id 5555, listening; the companions announce themselves here.
    messenger_ = new kv::ipc::ThvAppMessenger(this);
    messenger_->Id = 5555;
    messenger_->Listen = true;
    // A companion that works on the project while this program is not waiting for it (a wait
    // launched from here has its own window) is announced until it leaves.
    stopWarning_ = new TStopWarning(this);
    // The companion is recorded first, whatever its id; the warning follows only for an id that
    // has a name and only while no launched program is being waited for.
    messenger_->OnSubscribe = [this](qint32 id, quint64) {
        KMisc::CompanionSubscribed(id);
        const QString name = KMisc::CompanionName(id);
        if (!name.isEmpty() && !KMisc::ShellExecRunning) stopWarning_->ShowWarning(name);
    };
    messenger_->OnUnsubscribe = [this](qint32 id, quint64) {
        KMisc::CompanionUnsubscribed(id);
        if (!KMisc::CompanionName(id).isEmpty()) stopWarning_->hide();
    };
    // Asked to end, the window closes as its close box would: changes are offered for saving.
    messenger_->QuitApplication = [this] { close(); };
    // Comes after the id, the listening flag and the three handlers, so that whatever it starts
    // finds them in place.
    messenger_->hvInitialize();
    // A filter on the application object also sees the events of other windows, so handleAppEvent
    // has to sort out which ones belong to this window.
    qApp->installEventFilter(this);
    // Drags travel up to the first widget that takes drops; without this one, a file dragged over
    // the case list or the panes would reach no one, and the filter above would never see it.
    setAcceptDrops(true);
    if (QAction* a = menuItem(QStringLiteral("Programsettings1")))
        onCommand(a, &TMain::Programsettings1Click);
    for (const char* name : {"Import2", "Import1"})
        if (QAction* a = menuItem(QString::fromLatin1(name)))
            onCommand(a, &TMain::ImportDocumentClick);
    const std::pair<const char*, int> docQueries[] = {{"extsummary1", 1}, {"Bulletpointssummary1", 2}, {"Askaquestion1", 3}};
    // The number is the task handed to AIDocQuery. It is copied into the lambda under its own name
    // because a structured binding cannot be captured directly before C++20.
    for (const auto& [name, task] : docQueries)
        if (QAction* a = menuItem(QString::fromLatin1(name))) onCommand(a, [this, task = task] { AIDocQuery(task); });
    if (QAction* a = menuItem(QStringLiteral("AIAssistant2")))
        onCommand(a, &TMain::AIAssistantBtnClick);
}

// --- Keys ---------------------------------------------------------------------------------------

bool TMain::handleAppEvent(QObject* watched, QEvent* event) {
    // Returning true consumes the event; false lets it travel on to its widget. An event of a
    // dialog, or of an object that is no widget, does not count as this window's own.
    auto* widget = qobject_cast<QWidget*>(watched);
    const bool mine = widget && widget->window() == this;
    switch (event->type()) {
    case QEvent::ShortcutOverride: {
        // F5 is the assistant's everywhere: no menu shortcut may take it first.
        auto* key = static_cast<QKeyEvent*>(event);
        if (IsApplicationKey(key->key())) {
            // Accepting the override makes Qt deliver the key as an ordinary key press instead of
            // a shortcut; the KeyPress case below then acts on it.
            event->accept();
            return true;
        }
        break;
    }
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        // Tested before the window check, so the key works in dialogs too.
        if (IsApplicationKey(key->key())) {
            AIAssistantBtnClick();
            return true;
        }
        if (!mine) break;
        ctrlKeyDown_ = key->modifiers() & Qt::ControlModifier;
        // A key that FromKeyDown handles never reaches the focused widget; other keys go on to it
        // as usual.
        return FromKeyDown(key->key(), key->modifiers());
    }
    case QEvent::KeyRelease:
        // On a release, Qt reports the modifiers that remain afterwards, so letting go of Ctrl
        // itself clears the flag.
        if (mine) ctrlKeyDown_ = static_cast<QKeyEvent*>(event)->modifiers() & Qt::ControlModifier;
        break;
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // The enter and move events both derive from QDropEvent, so one cast serves for the two.
        auto* drag = static_cast<QDropEvent*>(event);
        // Drags without usable files, such as text moved within the editor, are left to the widget
        // under the pointer.
        if (!mine || droppedFiles(drag->mimeData()).isEmpty()) break;
        drag->acceptProposedAction();
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const QStringList files = droppedFiles(drop->mimeData());
        if (!mine || files.isEmpty()) break;
        drop->acceptProposedAction();
        // The drop position is relative to the widget that received the event, while DropFiles
        // tests screen rectangles, so it is converted here.
        DropFiles(files, widget->mapToGlobal(drop->position().toPoint()));
        return true;
    }
    default: break;
    }
    return false;
}

bool TMain::FromKeyDown(int key, Qt::KeyboardModifiers modifiers) {
    // MainKeyCommand turns the key into a command and this method carries it out. Commands that
    // need a project still return true without one, so the key is swallowed and does nothing;
    // CodeShortcut instead returns false then and lets the key through.
    const TMainKey command = MainKeyCommand(key, modifiers, int(QGuiApplication::screens().size()));
    const bool open = project_->isOpen();
    switch (command) {
    case TMainKey::None: return false;
    case TMainKey::AIAssistant: AIAssistantBtnClick(); return true;
    case TMainKey::HelpContents: Help2Click(); return true;
    case TMainKey::NormalTopLeft:
        showNormal();
        move(1, 1);
        return true;
    case TMainKey::PriorNonEmpty:
    case TMainKey::NextNonEmpty:
        // The first argument is the direction, true for forward; the second asks for the next case
        // that is not empty. PriorRecord and NextRecord below pass false for it and step case by
        // case.
        if (open) cases_->StepCase(command == TMainKey::NextNonEmpty, true);
        return true;
    case TMainKey::CaseFilter:
        if (open) cases_->FilterCmdClick();
        return true;
    case TMainKey::PriorRecord:
    case TMainKey::NextRecord:
        if (open) cases_->StepCase(command == TMainKey::NextRecord, false);
        return true;
    case TMainKey::FirstMonitor:
        // Maximizing fills the screen on which the window lies, so the window is restored and
        // moved first, then maximized again.
        showNormal();
        move(1, y());
        showMaximized();
        return true;
    case TMainKey::SecondMonitor: {
        // Index 1 must exist here; the number of screens was given to MainKeyCommand above. With a
        // second screen starting at 1920 the window moves to 1921, just inside it.
        const QRect second = QGuiApplication::screens().at(1)->geometry();
        showNormal();
        move(second.left() + 1, y());
        showMaximized();
        return true;
    }
    case TMainKey::FixParagraphs: {
        TWPRichText* memo = cases_->memo();
        if (!open || memo->ReadOnly()) return true;
        // Mode 0 is the one the menu's selection command uses. A result of zero means nothing was
        // repaired, and then neither the document nor the project is marked as modified.
        if (MainUnit::FixParagraphs(memo->Memo(), 0) > 0) {
            memo->Memo().SetModified(true);
            memo->viewport()->update();
            KMisc::ProjectModified = true;
        }
        return true;
    }
    // Without an open project the coding is not asked at all.
    case TMainKey::CodeShortcut: return open && coding_->ShortcutKey(key, modifiers);
    }
    return false;
}

void TMain::AIAssistantBtnClick() {
    // The assistant is a hook that may be unset; the key or button then has no effect.
    if (aiAssistant) aiAssistant();
}

// --- Drops and replacing a document -------------------------------------------------------------

void TMain::DropFiles(const QStringList& files, const QPoint& globalPos) {
    TImportDocDlg& importer = importDocDlg();  // made when it does not exist yet
    TPane* casesPane = pane(kCasesPane);
    // The case list exists in two forms, and the descriptor tells which one is in use; only that
    // one counts as a drop place.
    QWidget* caseList = cases_->descriptor().tree ? static_cast<QWidget*>(cases_->recordList())
                                                  : static_cast<QWidget*>(cases_->flatList());
    auto* docPanel = findChild<QWidget*>(QStringLiteral("DocPanel"));
    TDropPlaces places;
    // The facts about the window are gathered here, and DropTargetOf alone decides from them, so a
    // new drop place needs a fact here as well as a rule there.
    places.projectOpen = project_->isOpen();
    places.casesPaneVisible = casesPane && casesPane->isVisible();
    places.onCaseGrid = caseList && caseList->isVisible() && DropOn(screenRect(caseList), globalPos);
    places.onDocument = DropOn(screenRect(cases_->memo()), globalPos);
    places.documentShown = docPanel && docPanel->isVisible() && cases_->memo()->isVisible();
    places.onPicture = DropOn(screenRect(mmEditDlg_->ImagePanel()), globalPos);
    places.pictureShown = mmEditDlg_->isVisible();
    switch (DropTargetOf(places)) {
    case TDropTarget::Nothing: return;
    case TDropTarget::CaseGrid: {
        const TDropSplit split = SplitDroppedCases(files);
        // One rejected file stops the whole drop: of three files with one unknown extension, none
        // is imported.
        if (!split.rejected.isEmpty()) {
            KMisc::hvShowMessage(UnknownExtensionMessage(split.rejected));
            return;
        }
        if (split.accepted.isEmpty()) return;
        // Pending edits are written before the import, because afterwards the list or the record
        // is loaded afresh.
        cases_->SaveModifications();
        ImportDocFrm::CreateMode = false;
        importer.FileList2->clear();
        // Passed as a function, so the importer gets the variable that is current when it asks,
        // not the one at the time of the drop.
        importer.currentDocumentVariable = [this] { return project_->currentDocumentVariable(); };
        importer.AddFiles(split.accepted);
        // The importer is reused from drop to drop. Without this reset, an Accepted left by an
        // earlier import would pass for success in the test below.
        importer.setResult(0);
        importer.AppendBtnClick();
        if (importer.result() == QDialog::Accepted) {
            TAdsTable* table = CaseHost().Table1();
            // The list is reloaded at the table's current record, but never below 1: a record
            // number of 0, or a table that is not active, gives 1.
            cases_->LoadRecordList(table && table->Active() ? quint32(std::max(1, table->RecNo())) : 1);
            if (gridView_->GridViewMode()) gridView_->LoadGrid(true);
            enableSaveCommand();
        } else {
            // When the import did not go through, the importer's list is emptied and the current
            // record is read again.
            importer.FileList2->clear();
            readRecord();
        }
        return;
    }
    case TDropTarget::Document: {
        const QString refusal = SingleDropRefusal(files, false);
        if (!refusal.isEmpty()) {
            KMisc::hvShowMessage(refusal);
            return;
        }
        // False says that the user has not been asked yet, so ReplaceDocument puts the question
        // itself if there is text to lose.
        ReplaceDocument(files.first(), false);
        return;
    }
    case TDropTarget::Picture: {
        const QString refusal = SingleDropRefusal(files, true);
        if (!refusal.isEmpty()) {
            KMisc::hvShowMessage(refusal);
            return;
        }
        mmEditDlg_->ReplacePicture(files.first());
        return;
    }
    }
}

void TMain::ImportDocumentClick() {
    // Needs an open project and a shown document variable, and does nothing while the picture
    // window holds a variable.
    if (!project_->isOpen() || cases_->shownVariable().isEmpty() || !mmEditDlg_->variable().isEmpty()) return;
    TAdsTable* table = CaseHost().Table1();
    if (!table || !table->Active() || table->IsEmpty()) return;
    // The question comes before the file dialog, so a user who declines need not choose a file
    // first. An empty document is replaced without asking.
    if (!cases_->memo()->Memo().Text().isEmpty() &&
        !KMisc::Confirmer(QStringLiteral("Do you want to replace the existing document in ") + cases_->shownVariable() +
                          QStringLiteral("?")))
        return;
    importDocDlg();
    // The hook, where set, takes the place of the file dialog. An empty name from either means
    // that nothing was chosen.
    const QString file =
        chooseDocumentFile
            ? chooseDocumentFile()
            : QFileDialog::getOpenFileName(this, QStringLiteral("Open"), KMisc::Datapath,
                                           QStringLiteral("Documents (*.txt *.rtf *.doc *.docx *.odt *.htm *.html "
                                                          "*.pdf *.epub *.ppt *.pptx);;All files (*)"));
    if (file.isEmpty()) return;
    // True keeps ReplaceDocument from asking the same question again.
    ReplaceDocument(file, true);
}

void TMain::ReplaceDocument(const QString& file, bool asked) {
    TAdsTable* table = CaseHost().Table1();
    // Checked here again because a dropped file arrives without passing through
    // ImportDocumentClick.
    if (!table || !table->Active() || table->IsEmpty() || cases_->shownVariable().isEmpty()) return;
    richtext::RichText& memo = cases_->memo()->Memo();
    if (!asked && !memo.Text().isEmpty() &&
        !KMisc::Confirmer(QStringLiteral("Do you want to replace the existing document in ") + cases_->shownVariable() +
                          QStringLiteral("?")))
        return;
    // The file is converted into a separate document, so a failure at any point up to the load
    // below leaves the shown text untouched.
    richtext::RichText converted;
    bool text = false;
    try {
        text = ImportDocFrm::ConvertDocFile(converted, file, false, false);
    } catch (const kv::rt::Exception& e) {
        // The program's own exceptions bring their message as text; standard ones carry bytes that
        // have to be decoded first.
        KMisc::hvShowMessage(e.Message());
        return;
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromLocal8Bit(e.what()));
        return;
    }
    // A file that gives no text (unreadable, or of another kind under this name) leaves the
    // document as it was rather than emptying it.
    if (!text) {
        KMisc::hvShowMessage(QStringLiteral("No text could be read from %1").arg(QFileInfo(file).fileName()));
        return;
    }
    // Whatever the kind of file, its content reaches the editor as RTF.
    memo.LoadFromBytes(converted.SaveToRtf(), richtext::LoadFormat::Rtf);
    // Set after the load and before SaveModifications, so that the new text counts as an edit when
    // the case is saved.
    memo.SetModified(true);
    cases_->memo()->viewport()->update();
    // Each replaced document adds one to the counter; the options may be absent.
    if (cases_->options) cases_->options->indexUpdate += 1;
    cases_->SaveModifications();
    KMisc::ProjectModified = true;
    enableSaveCommand();
}

// --- The start screen and the command line --------------------------------------------------------

void TMain::ShowStartScreen() {
    // The screen is prepared only when there is a hook to run it.
    if (!runStartScreen) return;
    KMisc::FormPositionToMainCenter(introScreen_);
    introScreen_->FormActivate();
    runStartScreen(*introScreen_);
}

void TMain::RunCommandLine(const QStringList& args) {
    // A start without arguments returns before the window is raised.
    if (args.isEmpty()) return;
    // Another start asked for this window: it comes to the front first.
    if (isMinimized()) showNormal();
    raise();
    activateWindow();
    // A modal window of this one finishes first; the other start's request then waits its turn.
    if (QApplication::activeModalWidget()) {
        KMisc::hvShowMessage(QStringLiteral("Korvadel already running!"));
        return;
    }
    runCommandLine(args);
}

bool TMain::runCommandLine(const QStringList& args) {
    // Returns true when the start screen should be shown: without a project argument, or when the
    // named project file does not exist. A declined package or a file that is no project gives
    // false. RunCommandLine ignores the result, as its window is already in use.
    const TCommandLine line = ParseCommandLine(args);
    bool startScreen = false;
    switch (line.kind) {
    case TProjectArgKind::Project:
        if (QFileInfo(line.project).isFile())
            OpenTheFile(line.project);
        else
            startScreen = true;
        break;
    case TProjectArgKind::ExchangePackage:
        // An exchange package becomes a new project only when the user agrees.
        if (QFileInfo(line.project).isFile() &&
            KMisc::Confirmer(
                QStringLiteral("Do you want to import %1 as a new project?").arg(QFileInfo(line.project).fileName()))) {
            if (importExchangePackage) {
                // The window is told of a new project only when the import reports success.
                if (importExchangePackage(line.project)) projectChanged();
            } else
                KMisc::hvShowMessage(QStringLiteral("This version cannot import exchange packages."));
        }
        break;
    case TProjectArgKind::NotAProject:
        KMisc::hvShowMessage(QStringLiteral("Not a Korvadel project: %1").arg(line.project));
        break;
    case TProjectArgKind::None: startScreen = true; break;
    }
    // The layout is brought up to date after any project has been opened and before the jump to a
    // location.
    Splitter1Moved();
    StatusBarResize();
    // One of the three is enough: a case given alone still jumps, with the variable and code
    // passed empty.
    if (!line.caseArg.isEmpty() || !line.varArg.isEmpty() || !line.codeArg.isEmpty())
        MoveToParamLocation(*project_, QString(), line.caseArg, line.varArg, line.codeArg);
    return startScreen;
}

// --- Program settings ----------------------------------------------------------------------------

void TMain::Programsettings1Click() {
    // Both values are remembered before the dialog runs, since its controls are overwritten by the
    // user and are compared with these at the end.
    const bool custom = settingDlg_->isCustomTempDir->isChecked();
    const QString temporary = settingDlg_->TempDir->text();
    KMisc::FormPositionToMainCenter(settingDlg_);
    const int result = execDialog ? execDialog(settingDlg_) : settingDlg_->exec();
    if (result != QDialog::Accepted) return;
    TProgramSettings s = settingDlg_->Settings();
    // The search bar's state is taken from the panel itself, not from the dialog. isHidden looks
    // only at the panel's own flag, so a parent that is not shown does not make it count as
    // switched off.
    if (auto* search = findChild<QWidget*>(QStringLiteral("SearchCodePanel"))) s.searchBar = !search->isHidden();
    precision_ = s.precision;
    dateBackup_ = s.dateBackup;
    promptEveryMinutes_ = s.promptEvery;
    // The interval is set before the timer starts, and starting a running timer begins a full
    // interval anew.
    savingPrompt_->setInterval(s.savePromptIntervalMs());
    if (s.promptToSave)
        savingPrompt_->start();
    else
        savingPrompt_->stop();
    // Without a settings file name the new values hold for this run only.
    if (!KMisc::Inifilename.isEmpty()) WriteProgramSettings(s, settingDlg_->StyleNo());
    if (custom != settingDlg_->isCustomTempDir->isChecked() || temporary != settingDlg_->TempDir->text())
        KMisc::hvShowMessage(
            QStringLiteral("Changes to the temporary folder location will only be implemented after restarting Korvadel"));
}

void TMain::ApplyColorScheme(const TColorScheme& scheme) {
    const QColor page = QColor::fromRgb(scheme.page), border = QColor::fromRgb(scheme.border),
                 tab = QColor::fromRgb(scheme.tabBack);
    const int luminosity = SchemeLuminosity(scheme.border);
    // A missing widget is skipped. Filling the background has to be switched on, since a child
    // widget does not otherwise paint its palette's window colour.
    auto paint = [&](QWidget* w, const QColor& colour) {
        if (!w) return;
        QPalette p = w->palette();
        p.setColor(QPalette::Window, colour);
        w->setPalette(p);
        w->setAutoFillBackground(true);
    };
    for (const char* name : {"RightPanel", "CodingBar", "WPToolBar1", "WPToolBar2"})
        paint(findChild<QWidget*>(QString::fromLatin1(name)), page);
    // The border colour's luminosity decides whether the menu bar takes the border colour or the
    // tab colour.
    paint(menuBar(), MenuGradientFromBorder(luminosity) ? border : tab);
    const QColor text = CaptionTextWhite(luminosity) ? QColor(Qt::white) : QColor(Qt::black);
    // Each caption's text is judged against its own background: the active one against the border
    // colour, the inactive one against the tab colour. The two can therefore differ, one white and
    // the other black.
    const QColor inactiveText = CaptionTextWhite(SchemeLuminosity(scheme.tabBack)) ? QColor(Qt::white) : QColor(Qt::black);
    setCaptionColors({border, tab, text, inactiveText});
    // The warning window is created after the settings dialog, so it may not exist yet; once it
    // does, it keeps the page colour for its own use.
    if (stopWarning_) stopWarning_->pageColor = page;
}
