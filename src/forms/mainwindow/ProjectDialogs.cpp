#include "forms/mainwindow/ProjectDialogs.h"

#include "core/KMiscFolders.h"
#include "forms/mainwindow/ScheduledBackupFrm.h"
#include "mainwindow/ProjectFiles.h"
#include "teamwork/ProjectProperties.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QString>
#include <QWidget>

void AttachProjectDialogs(MainUnit::ProjectSession& session, QWidget* owner) {
    const QPointer<QWidget> parent(owner);
    session.choosers.saveAsName = [parent](const QString& proposed) {
        QFileDialog dialog(parent, QString(), QFileInfo(proposed).absolutePath(),
                           QStringLiteral("Korvadel Project files (*.hprj);;Korvadel 4.1 to 6.0 legacy format (*.hpj)"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        const bool legacy = proposed.endsWith(QLatin1String(".hpj"), Qt::CaseInsensitive);
        dialog.selectNameFilter(legacy ? QStringLiteral("Korvadel 4.1 to 6.0 legacy format (*.hpj)")
                                       : QStringLiteral("Korvadel Project files (*.hprj)"));
        dialog.selectFile(QFileInfo(proposed).completeBaseName());
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
        // The chosen entry decides the kind, whatever extension was typed.
        const QString base = QFileInfo(dialog.selectedFiles().first()).absolutePath() + QLatin1Char('/') +
                             QFileInfo(dialog.selectedFiles().first()).completeBaseName();
        return base + (dialog.selectedNameFilter().contains(QLatin1String("*.hpj")) ? QStringLiteral(".hpj")
                                                                                     : QStringLiteral(".hprj"));
    };
    session.choosers.backupArchive = [parent](const QString& title, const QString& folder, const QString& name) {
        QFileDialog dialog(parent, title, folder, QStringLiteral("Archive (*.zip *.ZIP)"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.selectFile(name);
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().first()
                                                                                       : QString();
    };
    session.choosers.restoreArchive = [parent](const QString& title, const QString& folder) {
        return QFileDialog::getOpenFileName(parent, title, folder, QStringLiteral("Archive file (*.ZIP *.zip)"));
    };
    session.choosers.restoreFolder = [parent](const QString& title, const QString& folder) {
        return QFileDialog::getExistingDirectory(parent, title, folder);
    };
    // The backup reminder and folder are project properties, kept in the project's options.
    session.choosers.backupSettings = [] {
        const teamwork::ProjectProperties p = teamwork::ProjectProperties::Load();
        MainUnit::BackupSettings s;
        s.prompt = p.backupPrompt;
        s.n = p.backupLength;
        const MainUnit::BackupUnit units[] = {MainUnit::BackupUnit::Hours, MainUnit::BackupUnit::Days,
                                              MainUnit::BackupUnit::Weeks};
        s.unit = p.backupUnit >= 0 && p.backupUnit <= 2 ? units[p.backupUnit] : MainUnit::BackupUnit::None;
        s.folder = p.backupLocation;
        return s;
    };
    MainUnit::ProjectSession* owned = &session;
    session.choosers.scheduledBackupAction = [parent, owned] {
        // The settings choice is for administrators, and only where the properties can be opened.
        const bool settings = KMisc::UserRights.startsWith(QLatin1Char('1')) && bool(owned->choosers.projectProperties);
        TScheduledBackupDlg dialog(owned->projectFile(), settings, parent);
        dialog.exec();
        return dialog.chosenAction();
    };
}
