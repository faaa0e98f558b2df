// The main window's commands that hand the project to the companion programs.

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include "core/DataM.h"
#include "core/KMiscMessages.h"
#include "core/KMiscOptions.h"
#include "core/KMiscShell.h"
#include "core/KMiscWorkFiles.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/mainwindow/MainUnit.h"
#include "mainwindow/HelpLinks.h"
#include "mainwindow/ProjectLifecycle.h"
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
