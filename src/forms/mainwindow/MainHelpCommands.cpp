// The Help menu of the main window: the help file, the web pages and the about box.

#include "forms/mainwindow/MainUnit.h"

#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/KMiscOptions.h"
#include "core/KMiscWorkFiles.h"
#include "forms/mainwindow/IntroFrm.h"
#include "mainwindow/HelpLinks.h"
#include "mainwindow/MainState.h"
#include "mainwindow/ProjectLifecycle.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

using namespace MainUnit;

void TMain::About1Click() {
    TIntro about(this);
    about.exec();
}

QString TMain::HelpFile() {
    // The help travels as the README: beside the program's resources, or where the system's
    // packages keep documentation.
    for (const QString& candidate : {KMisc::ProgramPath + QStringLiteral("README.md"),
                                     KMisc::ProgramPath + QStringLiteral("../doc/korvadel/README.md")})
        if (!KMisc::ProgramPath.isEmpty() && QFileInfo(candidate).isFile())
            return QFileInfo(candidate).absoluteFilePath();
    return {};
}

void TMain::Help2Click() {
    const QString file = HelpFile();
    if (file.isEmpty()) {
        KMisc::hvShowMessage(QStringLiteral("The help file is not installed."));
        return;
    }
    if (openHelp)
        openHelp(file);
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(file));
}

void TMain::openHelpLink(THelpLink link) {
    if (HelpLinkNeedsInternet(link) && InternetForbidden) {
        KMisc::hvShowMessage(QStringLiteral("Internet connection forbidden!"));
        return;
    }
    // The project's own contact is read where its properties keep it; without a project the
    // maker's applies.
    const bool open = project_->isOpen();
    const bool custom =
        open && KMisc::GetLpjOption(QStringLiteral("OPTIONS"), QStringLiteral("Custom email"), QString()) ==
                    QLatin1String("1");
    const QString customAddress =
        open ? KMisc::GetLpjOption(QStringLiteral("OPTIONS"), QStringLiteral("Custom address"), QString()) : QString();
    const QUrl address = HelpLinkAddress(link, KMisc::GetURLSuffix(), custom, customAddress);
    if (openUrl)
        openUrl(address);
    else
        QDesktopServices::openUrl(address);
}

void TMain::Lexmetrahomepage1Click() { openHelpLink(THelpLink::ProductHome); }
void TMain::Halvernhomepage1Click() { openHelpLink(THelpLink::MakerHome); }
void TMain::Whatsnewinv301Click() { openHelpLink(THelpLink::WhatsNew); }
void TMain::Halvernforum1Click() { openHelpLink(THelpLink::Forum); }
void TMain::ContactHalvern1Click() { openHelpLink(THelpLink::Contact); }

void TMain::Help1Click() {
    setItemVisible(QStringLiteral("Halvernforum1"), false);
}

