// The main window's commands that hand the project to the companion programs.

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include "core/DataM.h"
#include "core/KMiscMessages.h"
#include "core/KMiscFolders.h"
#include "core/KMiscOptions.h"
#include "core/KMiscShell.h"
#include "core/KMiscWorkFiles.h"
#include "forms/mainwindow/CasesPane.h"
#include "document/CodingCommands.h"
#include "document/DocumentEditing.h"
#include "platform/dataset/Fields.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/textmining/CADialog.h"
#include "mainwindow/HelpLinks.h"
#include "mainwindow/ProjectLifecycle.h"
#include "platform/runtime/IniFiles.h"
#include "textmining/CompanionHandOver.h"

namespace {

// The maker's update page: the product site's "downloads/updates" with the install's suffix.
QUrl updatePage() {
    QUrl page = MainUnit::HelpLinkAddress(MainUnit::THelpLink::ProductHome, QString(), false, QString());
    page.setPath(QStringLiteral("/downloads/updates"));
    return QUrl(page.toString() + KMisc::GetURLSuffix());
}

}  // namespace

void TMain::updateCompanionItems() {
    const bool open = project_->isOpen();
    const struct {
        const char* item;
        textmining::Companion companion;
    } items[] = {{"RunLexmetra", textmining::Companion::TextMining}, {"RunNumbrix", textmining::Companion::Statistics}};
    for (const auto& i : items) {
        const QString name = QString::fromLatin1(i.item);
        const bool present = !textmining::CompanionProgram(i.companion).isEmpty();
        setItemEnabled(name, open && present);
        if (QAction* a = menuItem(name)) {
            const QString hint = present ? QString() : textmining::CompanionMissingHint(i.companion);
            a->setToolTip(hint);
            a->setStatusTip(hint);
        }
    }
}

void TMain::RunNumbrixClick() {
    if (!project_->isOpen()) return;
    const QString program = textmining::CompanionProgram(textmining::Companion::Statistics);
    if (program.isEmpty()) {
        KMisc::hvShowMessage(textmining::CompanionMissingHint(textmining::Companion::Statistics));
        return;
    }
    if (!KMisc::LegacyAnsiProject && textmining::StatisticsNeedsUpdate(KMisc::GetExeVersion(program))) {
        if (KMisc::Confirmer(QStringLiteral("This version of Korvadel requires an update to Numbrix 2.8.\n"
                                            "Do you want to download this updated version?")))
            QDesktopServices::openUrl(updatePage());
        return;
    }
    cases_->SaveModifications();
    if (TDM* dm = dataModule()) dm->KeepLog(QStringLiteral("ASI"), QString(), QString(), 6);
    setEnabled(false);
    project_->lendCaseTable([&](const QString& table) {
        // The table is named as it lies on disk: on a case-sensitive file system another
        // spelling of its extension would name no file.
        KMisc::ShellExec3(program, QStringLiteral(" \"") + table + u'"', QFileInfo(program).absolutePath() + u'/',
                          QStringLiteral("Busy running Numbrix!  To return to Korvadel, close Numbrix."));
    });
    setEnabled(true);
    // The case table was closed and opened again (or the project opened anew): the panes read it.
    projectChanged();
}

void TMain::RunLexmetraClick() {
    TDM* dm = dataModule();
    if (!project_->isOpen() || !dm || !dm->Table1.Active()) return;
    const QString program = textmining::CompanionProgram(textmining::Companion::TextMining);
    if (program.isEmpty()) {
        KMisc::hvShowMessage(textmining::CompanionMissingHint(textmining::Companion::TextMining));
        return;
    }
    if (textmining::TextMiningNeedsUpdate(KMisc::GetExeVersion(program))) {
        if (KMisc::Confirmer(QStringLiteral("Korvadel 4.1 requires Lexmetra version 7.0.3 or later.\n"
                                            "Do you want to download this updated version?")))
            QDesktopServices::openUrl(updatePage());
        return;
    }
    cases_->SaveModifications();
    // Text fields (strings, memos, documents; not images nor the record id) can be analysed;
    // every other field can be related to.
    QStringList documents;
    QStringList others;
    for (int i = 0; i < dm->Table1.FieldCount(); ++i) {
        const TField* field = dm->Table1.Fields().Fields(i);
        const QString name = field->FieldName();
        if (name.compare(QLatin1String("R3C_N0"), Qt::CaseInsensitive) == 0) continue;
        const MainUnit::DocVarKind kind = MainUnit::KindOfDocVar(dm->Table1, name);
        if (kind == MainUnit::DocVarKind::Image) continue;
        const bool text = kind != MainUnit::DocVarKind::None || field->DataType() == ftString ||
                          field->DataType() == ftWideString;
        (text ? documents : others) << name;
    }
    TCADialog dialog(this, documents, others, cases_->shownVariable());
    if (!contentAnalysisLog_.isEmpty()) dialog.loadLogOptions(contentAnalysisLog_);
    if (runDialog(&dialog) != QDialog::Accepted) return;
    runContentAnalysis(program, dialog.textChoice(), dialog.otherChoice(), dialog.logText());
}

void TMain::runContentAnalysis(const QString& program, const QStringList& text, const QStringList& other,
                               const QString& logText) {
    if (TDM* dm = dataModule()) dm->KeepLog(QStringLiteral("AWO"), logText, QString(), 6);
    setEnabled(false);
    project_->lendCaseTable([&](const QString& table) {
        {
            kv::rt::TIniFile lpj(KMisc::LpjFile);
            KMisc::IniWriteUTF8(lpj, QStringLiteral("KVD"), QStringLiteral("User"), MainUnit::CurrentUser);
            lpj.WriteInteger(QStringLiteral("KVD"), QStringLiteral("Screen"), 1);
            lpj.WriteBool(QStringLiteral("KVD"), QStringLiteral("SelectedCodes"), false);
            KMisc::IniWriteUTF8(lpj, QStringLiteral("KVD"), QStringLiteral("Code list"), QStringLiteral("[]"));
            lpj.WriteInteger(QStringLiteral("KVD"), QStringLiteral("Included"), 0);
            lpj.WriteBool(QStringLiteral("Options"), QStringLiteral("From Numbrix"), false);
        }
        KMisc::ShellExec3(program, textmining::CaseTableParameters(table, text, other),
                          QFileInfo(program).absolutePath() + u'/',
                          QStringLiteral("Busy running Lexmetra! To return to Korvadel, close Lexmetra."));
        kv::rt::TIniFile lpj(KMisc::LpjFile);
        lpj.WriteBool(QStringLiteral("Options"), QStringLiteral("From Numbrix"), true);
        lpj.EraseSection(QStringLiteral("KVD"));
    });
    setEnabled(true);
    projectChanged();
}
