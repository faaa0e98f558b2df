/*
 * Leads the user from an exported NVivo project to a new project file. The wizard asks for both
 * file names, runs the import into a work folder, reports counts and unassigned nodes, and then
 * has the new project finished, with pictures stored through ForeignImporters once it is open. The
 * instruction window shares the wizard's project path through a pointer, so a project chosen in
 * either is known to both. The wizard closes as accepted only after a complete run; after a
 * failure it stays open for another try.
 */
#include "forms/exchange/ImportNVivoFrm.h"

#include "core/KMiscMessages.h"
#include "exchange/NvivoImport.h"
#include "forms/exchange/ForeignImporters.h"
#include "import/data/ImportDispatch.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QTextDocument>
#include <QTextBrowser>
#include <QTextStream>
#include <QUrl>
#include <QVBoxLayout>

#include <memory>

namespace {

// The colour sequence of the wizard's codes goes on from one run to the next.
int nvWizardHue = 0;

// Milliseconds are cut to whole seconds, and minutes appear only above 60 seconds: 60000 gives
// "60s", 61000 gives "1m1s", 125999 gives "2m5s".
QString nvElapsed(qint64 ms) {
    const qint64 s = ms / 1000;
    if (s <= 60) return QStringLiteral("%1s").arg(s);
    return QStringLiteral("%1m%2s").arg(s / 60).arg(s % 60);
}

}  // namespace

// The pointer is kept and later read and written without a check, so it must not be null and its
// string must outlive the window.
TInstructionDlg::TInstructionDlg(QString* projectFile, QWidget* parent) : QDialog(parent), projectFile_(projectFile) {
    setWindowTitle(QStringLiteral("Exportation Instructions"));
    auto* layout = new QVBoxLayout(this);
    text_ = new QTextBrowser(this);
    // The links are commands, not pages. With opening left on, the browser would try to load
    // "folders" as a document and lose the instructions.
    text_->setOpenLinks(false);
    text_->setHtml(QStringLiteral(
        "<p>For NVivo 7 to 11:</p><ol>"
        "<li>Create two folders named <b>Documents</b> and <b>Nodes</b> in the folder of your project "
        "(<a href=\"folders\">create them now</a>; <a href=\"project\">open the project</a>).</li>"
        "<li>Export all documents and memos into <b>Documents</b>, with the Name option in its folder-and-name format.</li>"
        "<li>Export all nodes in Reference View into <b>Nodes</b>, with the Name option in its folder-and-hierarchical-name "
        "format, with Description and Paragraph Number.</li>"
        "<li>Rich text is preferred, then .DOCX, then .doc.</li></ol>"));
    connect(text_, &QTextBrowser::anchorClicked, this, &TInstructionDlg::linkClicked);
    layout->addWidget(text_);
    auto* row = new QHBoxLayout;
    auto* print = new QPushButton(QStringLiteral("Print"), this);
    print->setObjectName(QStringLiteral("PrintBtn"));
    connect(print, &QPushButton::clicked, this, &TInstructionDlg::PrintBtnClick);
    auto* close = new QPushButton(QStringLiteral("&Close"), this);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    row->addStretch();
    row->addWidget(print);
    row->addWidget(close);
    layout->addLayout(row);
    resize(600, 420);
}

// A set printDocument takes over completely, so no printer is looked for in that case.
void TInstructionDlg::PrintBtnClick() {
    if (printDocument) {
        printDocument(*text_->document());
        return;
    }
    const QPrinterInfo printer = QPrinterInfo::defaultPrinter();
    if (printer.isNull()) {
        KMisc::hvShowMessage(QStringLiteral("No printer is set up: the instructions cannot be printed."));
        return;
    }
    QPrinter target(printer);
    text_->document()->print(&target);
}

// The link's text selects the action. Creating the folders asks for a project only if none is
// known yet, and the choice is written back to the wizard; opening the project does nothing while
// none is known.
void TInstructionDlg::linkClicked(const QUrl& url) {
    const QString target = url.toString();
    if (target.contains(QLatin1String("folders"))) {
        if (projectFile_->isEmpty())
            *projectFile_ = QFileDialog::getOpenFileName(this, QStringLiteral("NVivo project"), QString(),
                                                         QStringLiteral("Nvivo files (*.nvp)"));
        if (projectFile_->isEmpty()) return;
        const QString folder = QFileInfo(*projectFile_).absolutePath();
        // mkpath also succeeds when the folder is already there, so the link can be used again
        // without harm to exported files.
        QDir(folder).mkpath(QStringLiteral("Documents"));
        QDir(folder).mkpath(QStringLiteral("Nodes"));
        KMisc::hvShowMessage(QStringLiteral("Folders have been created under ") + folder);
    } else if (target.contains(QLatin1String("project")) && !projectFile_->isEmpty()) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(*projectFile_));
    }
}

// Close rejects the dialog, so a caller can tell it from a finished import, which accepts.
TImportNVivoDlg::TImportNVivoDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("NVivo to Korvadel Conversion Wizard"));
    auto* layout = new QVBoxLayout(this);
    intro_ = new QTextBrowser(this);
    intro_->setOpenLinks(false);
    intro_->setHtml(QStringLiteral(
        "<p>Two folders, <b>Documents</b> and <b>Nodes</b>, must be created beside the NVivo project, and the "
        "documents and nodes exported into them.</p><p><a href=\"instructions\">How to export them</a></p>"));
    connect(intro_, &QTextBrowser::anchorClicked, this, &TImportNVivoDlg::linkClicked);
    layout->addWidget(intro_);
    auto* row = new QHBoxLayout;
    importBtn_ = new QPushButton(QStringLiteral("Import an NVivo project"), this);
    closeBtn_ = new QPushButton(QStringLiteral("&Close"), this);
    connect(importBtn_, &QPushButton::clicked, this, &TImportNVivoDlg::Button1Click);
    connect(closeBtn_, &QPushButton::clicked, this, &QDialog::reject);
    row->addWidget(importBtn_);
    row->addStretch();
    row->addWidget(closeBtn_);
    layout->addLayout(row);
    auto* statusRow = new QHBoxLayout;
    status_ = new QLabel(this);
    progress_ = new QProgressBar(this);
    progress_->setVisible(false);
    statusRow->addWidget(status_, 1);
    statusRow->addWidget(progress_);
    layout->addLayout(statusRow);
    resize(560, 360);
}

// The address of the wizard's own path is handed over. It stays valid because exec returns only
// when the instructions are closed.
void TImportNVivoDlg::linkClicked(const QUrl&) {
    // The wizard stays where it is: hiding a window that runs modally would end it.
    TInstructionDlg instructions(&projectFile_, this);
    instructions.exec();
}

// Cancelling either file dialog ends the run with nothing imported, though a project already
// picked is remembered.
void TImportNVivoDlg::Button1Click() {
    const QString project = QFileDialog::getOpenFileName(this, QStringLiteral("NVivo project"), QFileInfo(projectFile_).absolutePath(),
                                                         QStringLiteral("Nvivo files (*.nvp)"));
    if (project.isEmpty()) return;
    projectFile_ = project;
    QString proposed = QFileInfo(project).completeBaseName();
    // A name with a doubled dot would otherwise keep one: "Study..nvp" has the base name "Study.",
    // and without this the proposal would be "Study..hprj".
    if (proposed.endsWith(u'.')) proposed.chop(1);
    QFileDialog dialog(this, QString(), QFileInfo(project).absolutePath(), QStringLiteral("Korvadel (*.hprj)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("hprj"));
    dialog.selectFile(proposed + QStringLiteral(".hprj"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    // On failure the wizard stays open, with the project still remembered.
    if (ImportNvivo(project, dialog.selectedFiles().first())) accept();
}

// The order matters: the work folder is prepared first because the import writes there, and the
// project is finished last, from the data file the same request names. False means no new project
// was completed.
bool TImportNVivoDlg::ImportNvivo(const QString& projectFile, const QString& packageFile) {
    QElapsedTimer clock;
    clock.start();
    const NewFrm::ImportRequest request = NewFrm::PrepareWorkFolder(QFileInfo(projectFile).absoluteFilePath(), packageFile);
    ForeignImport::ImportSettings settings = ForeignImport::ImportSettings::FromProgram(true, nvWizardHue);
    status_->setText(QStringLiteral("  Importing documents"));
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const ForeignImport::NvivoOutcome out = ForeignImport::ImportNvivo(projectFile, request.workFolder, settings, nvWizardHue);
    KMisc::SetGaugeDlg(QString(), 0, false);
    QApplication::restoreOverrideCursor();
    if (!out.result.ok) {
        // Leaves before any report is written or any project is finished.
        KMisc::hvShowMessage(out.result.error);
        return false;
    }
    status_->setText(QStringLiteral("  DONE!    Documents Imported: %1    Codes imported: %2    Coding assigned: %3     "
                                    "Coding not found: %4     Time: %5")
                         .arg(out.documents)
                         .arg(out.codes)
                         .arg(out.assigned)
                         .arg(out.notAssigned)
                         .arg(nvElapsed(clock.elapsed())));
    if (!out.result.messages.isEmpty()) KMisc::hvShowMessage(out.result.messages.join(u'\n'));
    if (!out.report.isEmpty()) {
        // The report goes beside the new project and replaces an earlier one: "Work/Study.hprj"
        // gives "Work/Study errors.txt".
        const QFileInfo p(packageFile);
        const QString reportFile = p.absolutePath() + u'/' + p.completeBaseName() + QStringLiteral(" errors.txt");
        QFile f(reportFile);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
            // The stream is a temporary, so it is flushed at the end of this statement, before the
            // file is closed.
            QTextStream(&f) << out.report.join(u'\n') << '\n';
            f.close();
            // The path is filled in last, so a percent sign followed by a digit in it cannot be
            // taken for a place marker.
            if (KMisc::Confirmer(QStringLiteral("%1 nodes could not be assigned!\nA list of those nodes have been saved in the "
                                                "following file:\n\n%2\n\nDo you want to open this file?")
                                     .arg(out.notAssigned)
                                     .arg(reportFile)))
                QDesktopServices::openUrl(QUrl::fromLocalFile(reportFile));
        }
    }
    // The pictures go into this import's own project once it is open, or nowhere.
    std::function<void()> afterOpen;
    if (!out.result.pictures.empty()) {
        // A copy of its own, because out is local to this method while the callback may be kept by
        // the project code.
        auto pictures = std::make_shared<ForeignImport::ImportResult>(out.result);
        // The messages were already shown above; left in, AfterOpen would show them a second time.
        pictures->messages.clear();
        afterOpen = [pictures] { ForeignImporters::AfterOpen(*pictures, QString()); };
    }
    if (!NewFrm::FinishNewProject(request.dataFile, packageFile, afterOpen)) return false;
    const QFileInfo p(packageFile);
    // The extension is rebuilt, not kept: "Study.2020.hprj" stays as it is, while a name ending in
    // another extension has that one replaced. Set only after success, so a failed run never
    // reports a new project.
    result_ = p.absolutePath() + u'/' + p.completeBaseName() + QStringLiteral(".hprj");
    return true;
}
