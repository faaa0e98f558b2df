/*
 * Carries out what other windows ask for by passing it on to the main window and its panes,
 * dialogs and project. Many methods are plain forwards; several others test a precondition first
 * and answer with false, zero, null or an empty string when it does not hold. Navigation is
 * layered, with GoToPassage and the text branch of GoToCoding resting on GoToVariable. CanAsk and
 * CanHandOver have no test of their own: they are true when the matching WhyNot method returns no
 * reason. For passes over the cases this object also hands itself to the case walker as the views
 * to hold still.
 */
#include "forms/mainwindow/MainWindowServices.h"

#include <QAction>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

#include <exception>

#include "codebook/Codebook.h"
#include "core/CaseTableHost.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/KMiscShell.h"
#include "document/DocumentEditing.h"
#include "forms/ai/AIAssistant.h"
#include "forms/codebook/CodeSelectionFrm.h"
#include "forms/codebook/CodebookDialogs.h"
#include "forms/document/DocumentCoding.h"
#include "forms/document/DragDropFrm.h"
#include "forms/document/MMEditFrm.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/mainwindow/GridExport.h"
#include "forms/mainwindow/GridViewFrm.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/retrieval/QueryFrm.h"
#include "forms/richtext/WPRichText.h"
#include "forms/charts/BarChart.h"
#include "core/DataM.h"
#include "mainwindow/ProjectLifecycle.h"
#include "platform/dbf/AdsTable.h"
#include "teamwork/Users.h"

// The fifteen *this stand for the fifteen public base classes: each converts to the interface that
// the entry at its position in WindowServices expects. Adding an interface means adding the base
// class, the entry and one more *this here, in step with each other.
TMainWindowServices::TMainWindowServices(TMain& main)
    : main_(main),
      all_{*this, *this, *this, *this, *this, *this, *this, *this, *this, *this, *this, *this, *this, *this, *this} {}

QString TMainWindowServices::SaveGrid(const QString& title, QTableView* grid) {
    return main_.SaveTableToDisk(true, title, grid, false, true);
}

void TMainWindowServices::PrintGrid(const QString& title, QTableView* grid) { main_.PrintTheGrid(title, grid); }

void TMainWindowServices::AppendGridToReport(const QString& title, const QString& description, QTableView* grid) {
    main_.AppendGridToReport(title, description, grid);
}

void TMainWindowServices::CopyGrid(QTableView* grid) { GridIOUnit::ToClipboard(grid, true); }

bool TMainWindowServices::GoToCase(quint32 record) { return ShowCaseDocument(main_, record, QString(), true); }

// Showing the case is not enough: the pane must also end up on the variable asked for, or the
// answer is false. The && keeps the order, so the pane is read only after the move has succeeded.
bool TMainWindowServices::GoToVariable(quint32 record, const QString& variable) {
    return ShowCaseDocument(main_, record, variable, true) && main_.casesPane().shownVariable() == variable;
}

// A false answer does not mean that nothing happened: the case and variable may already be on
// screen when the view is missing or the range is refused. Only the selection is left as it was.
bool TMainWindowServices::GoToPassage(quint32 record, const QString& variable, int start, int length) {
    if (!GoToVariable(record, variable)) return false;
    TWPRichText* view = main_.casesPane().memo();
    if (!view) return false;
    richtext::RichText& memo = view->Memo();
    // The range may end exactly at the end of the text. With 10 characters, start 7 and length 3
    // pass because 10 is not greater than 10, while start 8 and length 3 are refused.
    if (start < 0 || length < 0 || start + length > memo.Text().size()) return false;
    memo.SetSelection(start, length);
    return true;
}

// The kind of the variable decides the route, and it is read from the case table before anything
// moves. Without an active table the variable is treated as text.
bool TMainWindowServices::GoToCoding(quint32 record, const QString& variable, const QString& codingName) {
    TAdsTable* table = CaseHost().Table1();
    if (table && table->Active() && MainUnit::KindOfDocVar(*table, variable) == MainUnit::DocVarKind::Image) {
        // A picture's coding is an area, selected in the image viewer.
        if (!ShowCaseDocument(main_, record, variable, true)) return false;
        // The area is looked up by name after the picture is on show, since the viewer has to hold
        // the right picture first. True here means that the picture was reached; the lookup itself
        // reports nothing back.
        main_.mmEditDlg().GBookmarkSelect(codingName);
        return true;
    }
    if (!GoToVariable(record, variable)) return false;
    TWPRichText* view = main_.casesPane().memo();
    return view && view->Memo().BookmarkSelect(codingName, true);
}

// The list is both input and output: its items preset the form, and it is written back only when
// the dialog is accepted, so cancelling leaves it alone.
bool TMainWindowServices::PickCodes(QWidget* parent, QListWidget* codes) {
    TSelectTreeForm form(main_.coding().codebook().Tree(), parent);
    form.setWindowTitle(QStringLiteral("Code selection"));
    form.LoadItems(codes);
    // When execDialog is set it runs the form in place of exec(), and its result is judged the
    // same way.
    if ((main_.execDialog ? main_.execDialog(&form) : form.exec()) != QDialog::Accepted) return false;
    form.SaveItems(codes);
    return true;
}

bool TMainWindowServices::PickCodesByFrequency(QListWidget* documents, QListWidget* codes) {
    return main_.codeSelectionDlg().SelectCodes(documents, codes);
}

bool TMainWindowServices::Offered() { return main_.reportPagesOffered(); }

// Does nothing, without a message, when there is no data module or no output table. A standard
// exception raised while appending ends here as an error message, so callers do not need to catch
// it and are not told of the failure.
void TMainWindowServices::AppendRtf(const QString& title, const QString& description, int pageKind,
                                    const QByteArray& rtf) {
    TDM* dm = main_.dataModule();
    if (!dm || !dm->OutTable) return;
    try {
        dm->AppendRTF(title, description, pageKind, rtf);
    } catch (const std::exception& e) {
        KMisc::ErrorMessage(QString::fromLocal8Bit(e.what()));
    }
}

bool TMainWindowServices::CanAsk() { return WhyNotAsk().isEmpty(); }

// The project is tested before the AI engine, so with both lacking the user first reads that no
// project is open.
QString TMainWindowServices::WhyNotAsk() {
    if (!main_.project().isOpen()) return QStringLiteral("No project is open.");
    if (!main_.aiWindows().HasAIService())
        return QStringLiteral("No AI engine is currently configured. Please set up an AI engine in the AI Engine "
                              "Settings to use this feature.");
    return {};
}

void TMainWindowServices::AskAboutTable(QTableView* grid, const QString& caption) {
    if (!CanAsk()) return;
    main_.aiWindows().TableQuery(grid, caption);
}

bool TMainWindowServices::CanHandOver() { return WhyNotHandOver().isEmpty(); }

// A closed project, a missing or hidden menu command and a missing right all give the same first
// message. Only when those pass is the companion program looked for. The null test on the command
// must stay ahead of the calls made through it.
QString TMainWindowServices::WhyNotHandOver() {
    // The text-mining command of the Analyze menu carries the user's right and the menu mode.
    QAction* command = main_.menuItem(QStringLiteral("RunLexmetra"));
    if (!main_.project().isOpen() || !command || !command->isVisible() || !MayRun(command->objectName()))
        return QStringLiteral("You do not have the right to use this command.");
    if (textmining::CompanionProgram(textmining::Companion::TextMining).isEmpty())
        return textmining::CompanionMissingHint(textmining::Companion::TextMining);
    return {};
}

// Asks for the reason again instead of relying on an earlier CanHandOver, because the project, the
// rights or the program may have changed since then. A refusal is shown to the user before false
// is returned.
bool TMainWindowServices::HandOverGrid(const textmining::HandOverGrid& grid, int textColumn1, int textColumn2) {
    const QString why = WhyNotHandOver();
    if (!why.isEmpty()) {
        KMisc::hvShowMessage(why);
        return false;
    }
    const QString program = textmining::CompanionProgram(textmining::Companion::TextMining);
    // A main window beyond the primary screen tells the companion to open on the second one.
    const QScreen* primary = QGuiApplication::primaryScreen();
    // On a primary screen 1920 wide the limit is 1910: a left edge at 1910 still gives screen 1,
    // and 1911 gives screen 2. With no primary screen the answer is 1.
    const int screen = primary && main_.geometry().left() > primary->geometry().width() - 10 ? 2 : 1;
    const textmining::HandOverResult written =
        textmining::WriteGridHandOver(grid, textColumn1, textColumn2, KMisc::TempPath, screen);
    if (!written.tableWritten) {
        // Started on a table that is not there, the companion would only fail in its turn.
        textmining::DeleteHandOverFiles(KMisc::TempPath, false);
        KMisc::hvShowMessage(written.error.isEmpty() ? QStringLiteral("The table could not be written.")
                                                     : written.error);
        return false;
    }
    KMisc::ShellExec3(program, written.parameters, QFileInfo(program).absolutePath() + u'/',
                      QStringLiteral("Busy running Lexmetra! To return to Korvadel, close Lexmetra."));
    // Removal has to follow the call, since the program started there is given the parameters of
    // the files just written.
    textmining::DeleteHandOverFiles(KMisc::TempPath, false);
    return true;
}

ProjectLifecycle& TMainWindowServices::Session() { return main_.project(); }

const codebook::Codebook& TMainWindowServices::Codebook() { return main_.coding().codebook(); }

QString TMainWindowServices::CurrentUser() { return main_.currentUser(); }

QString TMainWindowServices::Rights() { return KMisc::UserRights; }

bool TMainWindowServices::MayRun(const QString& command) {
    return teamwork::MayRunCommand(KMisc::UserRights, command);
}

bool TMainWindowServices::MayCode() { return main_.canCode(); }

bool TMainWindowServices::MayEditCodebook() { return main_.canEditCodebook(); }

// Only the last extension is dropped, so a file called survey.2.abc gives survey.2. The result is
// empty while no project is open.
QString TMainWindowServices::ProjectName() {
    return main_.project().isOpen() ? QFileInfo(main_.project().projectFile()).completeBaseName() : QString();
}

// Passing this hands over the private CaseWalkViews side, through which the walker reaches
// PassStarts, StepsEnded and PassEnds. The result is the number of cases visited.
int TMainWindowServices::Walk(TAdsTable& table, const Visit& visit) {
    return casewalk::WalkCaseTable(table, this, visit).visited;
}

// False covers both a pass that could not start and one that did not complete, so a caller cannot
// conclude from it that no case was visited.
bool TMainWindowServices::ForEachCase(const QString& message, const Visit& visit) {
    TAdsTable* table = CaseHost().Table1();
    if (!main_.project().isOpen() || !table || !table->Active()) return false;
    // Pending edits in the pane are stored before the walk, so that the visits read the current
    // text and the table does not move away from unsaved changes.
    main_.casesPane().SaveModifications();
    return casewalk::WalkCasesWithProgress(*table, this, message, visit).complete;
}

// Each switch set here has its own counterpart: StepsEnded clears batchMode and PassEnds enables
// the grid view. batchMode is simply set and cleared, without a count, so passes must not overlap.
void TMainWindowServices::PassStarts() {
    main_.gridView().DisableGridView();
    main_.casesPane().batchMode = true;
}

// Kept apart from PassEnds so that the pane can leave batch mode while the grid view is still
// disabled.
void TMainWindowServices::StepsEnded() { main_.casesPane().batchMode = false; }

void TMainWindowServices::PassEnds() { main_.gridView().EnableGridView(); }

// Zero means that there is no current record. End and beginning of file both being true marks an
// empty table; either one alone does not, so a table standing at one end still gives its record
// number.
quint32 TMainWindowServices::Record() {
    TAdsTable* table = CaseHost().Table1();
    if (!table || !table->Active() || (table->Eof() && table->Bof())) return 0;
    return table->AdsGetRecordNum();
}

QString TMainWindowServices::DocumentVariable() { return main_.casesPane().shownVariable(); }

QString TMainWindowServices::Description() { return main_.casesPane().GetDesc(); }

void TMainWindowServices::StoreEdits() { main_.casesPane().SaveModifications(); }

void TMainWindowServices::Refresh() { main_.casesPane().ReadRecord(); }

void TMainWindowServices::ShowInfo(const QString& text) {
    if (QLabel* panel = main_.statusPanel(1)) panel->setText(text);
}

void TMainWindowServices::ShowBarChart(const QStringList& labels, const QVector<int>& tenths, int total, bool percent,
                                       const QString& title) {
    main_.barChartDlg().DisplayTableChart(labels, tenths, total, percent, title);
}

// The query dialog is itself the store, so the pointer stays the main window's and must not be
// deleted by the caller. Null means there is no storage for saved queries.
FilterEx::SavedQueryStore* TMainWindowServices::Store() {
    return main_.queryDlg().hasStorage() ? &main_.queryDlg() : nullptr;
}

void TMainWindowServices::SavePicture(const QImage& picture) { main_.SavePicture(picture); }

void TMainWindowServices::PrintPicture(const QImage& picture) { main_.PrintGraphic(picture); }

void TMainWindowServices::AppendPictureToReport(const QString& title, const QString& description,
                                                const QPixmap& picture) {
    main_.AppendPictureToReport(title, description, picture);
}

bool TMainWindowServices::AppendChartToReport(const QString& title, const QString& description,
                                              const kv::chart::TChart& chart) {
    return main_.AppendChartToReport(title, description, chart);
}

void TMainWindowServices::KeepLog(const QString& code, const QString& options, const QString& details, int category) {
    // Without an open project there is no log to write to.
    if (main_.casesPane().keepLog) main_.casesPane().keepLog(code, options, details, category);
}

// Points into the pane's own view and passes no ownership. Callers must test for null, which means
// that the pane has no text view.
richtext::RichText* TMainWindowServices::Document() {
    TWPRichText* view = main_.casesPane().memo();
    return view ? &view->Memo() : nullptr;
}

void TMainWindowServices::RedrawCodings() { main_.coding().ForceBookmarkRefresh(); }

// The services object is built on the first request and kept in services_, so later calls get the
// same bundle. The reference is good only as long as that object lives.
services::WindowServices& TMain::windowServices() {
    if (!services_) services_ = std::make_unique<TMainWindowServices>(*this);
    return services_->all();
}
