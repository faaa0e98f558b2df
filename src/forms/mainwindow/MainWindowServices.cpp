#include "forms/mainwindow/MainWindowServices.h"

#include <QAction>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>

#include "codebook/Codebook.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/KMiscShell.h"
#include "forms/ai/AIAssistant.h"
#include "forms/codebook/CodeSelectionFrm.h"
#include "forms/codebook/CodebookDialogs.h"
#include "forms/document/DocumentCoding.h"
#include "forms/document/DragDropFrm.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/mainwindow/GridExport.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/richtext/WPRichText.h"
#include "core/DataM.h"
#include "mainwindow/ProjectLifecycle.h"
#include "teamwork/Users.h"

TMainWindowServices::TMainWindowServices(TMain& main)
    : main_(main), all_{*this, *this, *this, *this, *this, *this, *this} {}

QString TMainWindowServices::SaveGrid(const QString& title, QTableView* grid) {
    return main_.SaveTableToDisk(true, title, grid, false, true);
}

void TMainWindowServices::PrintGrid(const QString& title, QTableView* grid) { main_.PrintTheGrid(title, grid); }

void TMainWindowServices::AppendGridToReport(const QString& title, const QString& description, QTableView* grid) {
    main_.AppendGridToReport(title, description, grid);
}

void TMainWindowServices::CopyGrid(QTableView* grid) { GridIOUnit::ToClipboard(grid, true); }

bool TMainWindowServices::GoToCase(quint32 record) { return ShowCaseDocument(main_, record, QString(), true); }

bool TMainWindowServices::GoToVariable(quint32 record, const QString& variable) {
    return ShowCaseDocument(main_, record, variable, true) && main_.casesPane().shownVariable() == variable;
}

bool TMainWindowServices::GoToPassage(quint32 record, const QString& variable, int start, int length) {
    if (!GoToVariable(record, variable)) return false;
    TWPRichText* view = main_.casesPane().memo();
    if (!view) return false;
    richtext::RichText& memo = view->Memo();
    if (start < 0 || length < 0 || start + length > memo.Text().size()) return false;
    memo.SetSelection(start, length);
    return true;
}

bool TMainWindowServices::GoToCoding(quint32 record, const QString& variable, const QString& codingName) {
    if (!GoToVariable(record, variable)) return false;
    TWPRichText* view = main_.casesPane().memo();
    return view && view->Memo().BookmarkSelect(codingName, true);
}

bool TMainWindowServices::PickCodes(QWidget* parent, QListWidget* codes) {
    return TSelectTreeForm::PickInto(parent, codes, main_.coding().codebook().Tree());
}

bool TMainWindowServices::PickCodesByFrequency(QListWidget* documents, QListWidget* codes) {
    return main_.codeSelectionDlg().SelectCodes(documents, codes);
}

bool TMainWindowServices::Offered() { return main_.reportPagesOffered(); }

void TMainWindowServices::AppendRtf(const QString& title, const QString& description, int pageKind,
                                    const QByteArray& rtf) {
    if (TDM* dm = main_.dataModule()) dm->AppendRTF(title, description, pageKind, rtf);
}

bool TMainWindowServices::CanAsk() { return WhyNotAsk().isEmpty(); }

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

QString TMainWindowServices::WhyNotHandOver() {
    // The text-mining command of the Analyze menu carries the user's right and the menu mode.
    QAction* command = main_.menuItem(QStringLiteral("RunLexmetra"));
    if (!main_.project().isOpen() || !command || !command->isVisible() || !MayRun(command->objectName()))
        return QStringLiteral("You do not have the right to use this command.");
    if (textmining::CompanionProgram(textmining::Companion::TextMining).isEmpty())
        return textmining::CompanionMissingHint(textmining::Companion::TextMining);
    return {};
}

bool TMainWindowServices::HandOverGrid(const textmining::HandOverGrid& grid, int textColumn1, int textColumn2) {
    const QString why = WhyNotHandOver();
    if (!why.isEmpty()) {
        KMisc::hvShowMessage(why);
        return false;
    }
    const QString program = textmining::CompanionProgram(textmining::Companion::TextMining);
    // A main window beyond the primary screen tells the companion to open on the second one.
    const QScreen* primary = QGuiApplication::primaryScreen();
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

services::WindowServices& TMain::windowServices() {
    if (!services_) services_ = std::make_unique<TMainWindowServices>(*this);
    return services_->all();
}
