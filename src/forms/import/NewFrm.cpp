/*
 * Offers the ways to start a project and carries the chosen one through to an opened project. A
 * source is picked from a menu whose items mostly carry a number, the tag; ImportFileClick sends
 * the tag to a service, a window of its own or ImportFile, which converts through the importers
 * this dialog registers with NewFrm. While a source works the dialog is usually hidden: success
 * ends in accept, and failure or Cancel in showAgain, which the loop in exec turns into another
 * modal round. The registered importers hold a pointer to the dialog, so they live exactly as long
 * as it does.
 */
#include "forms/import/NewFrm.h"

#include "forms/import/SECFilingFrm.h"

#include "core/CaseTableHost.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "exchange/QdpxImport.h"
#include "exchange/XmlProjectImport.h"
#include "forms/exchange/ForeignImporters.h"
#include "forms/exchange/ImportNVivoFrm.h"
#include "forms/import/Excel3Frm.h"
#include "forms/import/ImportAccess.h"
#include "forms/import/ImportDocFrm.h"
#include "forms/import/ImportRISFrm.h"
#include "forms/import/hvEndNoteX8frm.h"
#include "forms/import/ImportXMLFrm.h"
#include "forms/import/hvFrmImportPST.h"
#include "forms/import/MboxFrm.h"
#include "forms/import/SECFilingFrm.h"
#include "import/documents/DocumentProject.h"
#include "import/documents/TranscriberTools.h"
#include "forms/import/NewFileFrm.h"
#include "import/data/ImportDispatch.h"
#include "import/data/NewFile.h"
#include "import/data/NewProjectServices.h"
#include "import/data/TripleS.h"
#include "mainwindow/MainState.h"
#include "platform/dataimport/HV_Data_Interface.h"
#include "platform/dbf/AdsTable.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include <functional>
#include <memory>
#include <set>

namespace {

// "Caption|*.a;*.b|Caption 2|*.c" as a file dialog's filter.
QString dialogFilter(const QString& filter) {
    // The parts come in pairs of caption and patterns, and Qt wants the patterns in brackets with
    // spaces between them: "Caption|*.a;*.b|Caption 2|*.c" becomes "Caption (*.a *.b);;Caption 2
    // (*.c)".
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    // Testing i + 1 drops a last caption that has no patterns and gives an empty result for an
    // empty filter.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        out << parts[i] + QStringLiteral(" (") + QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' ')) +
                   QLatin1Char(')');
    return out.join(QStringLiteral(";;"));
}

void closeOpenProject() {
    // Without registered services there is nothing to close through, and the call does nothing.
    if (NewProjectServices* services = ProjectServices()) services->CloseTheFile();
}

void notAvailable(const QString& what) {
    KMisc::hvShowMessage(what + QStringLiteral(" is not available in this version"));
}

// Sources that need the Internet.
const std::set<int>& internetTags() {
    // ImportFileClick refuses these tags before it hides the dialog, but only while
    // MainUnit::InternetForbidden is set.
    static const std::set<int> tags = {15, 16, 23, 24, 25, 26, 30, 31, 32, 42};
    return tags;
}

}  // namespace

TNewDlg::TNewDlg(QWidget* owner) : QDialog(owner) {
    setWindowTitle(QStringLiteral("New Project"));
    CreateFromDocuments = new QPushButton(QStringLiteral("Create a project from a list of documents/images"));
    ImportBtn = new QPushButton(QStringLiteral("&Import from datafiles or web services"));
    FromDCW = new QPushButton(QStringLiteral("Run Document Conversion &Wizard"));
    FromBlank = new QPushButton(QStringLiteral("Create a &blank project (design structure)"));
    CloseBtn = new QPushButton(QStringLiteral("&Close"));
    CreateFromDocuments->setObjectName(QStringLiteral("CreateFromDocuments"));
    ImportBtn->setObjectName(QStringLiteral("ImportBtn"));
    FromDCW->setObjectName(QStringLiteral("FromDCW"));
    FromBlank->setObjectName(QStringLiteral("FromBlank"));
    CloseBtn->setObjectName(QStringLiteral("CloseBtn"));
    auto* box = new QVBoxLayout(this);
    for (QPushButton* b : {CreateFromDocuments, ImportBtn, FromDCW, FromBlank, CloseBtn}) {
        b->setAutoDefault(false);
        box->addWidget(b);
    }
    PopupMenu1 = new QMenu(this);
    // The order matters: offerReadableSources walks the finished menu and asks which importers are
    // available, so both have to be in place before it runs.
    buildSourceMenu();
    installImporters();
    offerReadableSources();

    // The two choosers and the form runner can be replaced from outside. An empty string means
    // Cancel, and the callers treat a chooser that is not set the same way.
    chooseDataFile = [this](const QString& title, const QString& filter, const QString& folder) {
        return QFileDialog::getOpenFileName(this, title, folder, dialogFilter(filter));
    };
    chooseProjectFile = [this](const QString& folder, const QString& proposed) {
        QFileDialog dialog(this, QString(), folder, dialogFilter(QStringLiteral("Project file|*.hprj")));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(QStringLiteral("hprj"));
        dialog.selectFile(proposed);
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().first()
                                                                                       : QString();
    };
    runVariableForm = [](TNewFileForm& form) { return form.exec(); };

    connect(CreateFromDocuments, &QPushButton::clicked, this, &TNewDlg::CreateFromDocumentsClick);
    connect(ImportBtn, &QPushButton::clicked, this, &TNewDlg::ImportBtnClick);
    connect(FromDCW, &QPushButton::clicked, this, &TNewDlg::FromDCWClick);
    connect(FromBlank, &QPushButton::clicked, this, &TNewDlg::CreateNewBtn);
    connect(CloseBtn, &QPushButton::clicked, this, &QDialog::reject);
}

// Most importers captured this dialog, so they are taken out of NewFrm before it is gone; a later
// conversion would otherwise call into a deleted object. An importer added to installImporters
// with NewFrm::SetImporter belongs in this list too.
TNewDlg::~TNewDlg() {
    for (NewFrm::Importer i : {NewFrm::Importer::Spreadsheet, NewFrm::Importer::OpenDocument, NewFrm::Importer::Access,
                               NewFrm::Importer::GenericXml, NewFrm::Importer::TripleS, NewFrm::Importer::Transcriber,
                               NewFrm::Importer::Ris, NewFrm::Importer::EndNote, NewFrm::Importer::MBox,
                               NewFrm::Importer::RefiQda, NewFrm::Importer::ProjectXml})
        NewFrm::SetImporter(i, {});
    ForeignImporters::Remove();
}

// Hiding a modal QDialog ends its exec, so hiding it for an import would end the dialog for the
// caller. If showAgain has brought it back, a new modal round starts here instead of returning.
int TNewDlg::exec() {
    int code;
    do {
        // Cleared before each round, so an earlier showAgain cannot start another. The visibility
        // test covers a showAgain made while the dialog was never hidden, as after "Account...": a
        // later Close hides the window and the loop ends.
        shownAgain_ = false;
        code = QDialog::exec();
    } while (shownAgain_ && isVisible() && result() != QDialog::Accepted);
    return code;
}

void TNewDlg::installImporters() {
    using NewFrm::Importer;
    ForeignImporters::Install();
    using NewFrm::ImportRequest;
    // Shared by the two spreadsheet importers, which differ only in the window class. The file is
    // loaded before the window is shown, so one that cannot be read never brings up an empty
    // window.
    auto spreadsheet = [this](ImportRequest& r, bool openDocument) {
        std::unique_ptr<TImportSpreadsheetDlg> dialog;
        if (openDocument)
            dialog = std::make_unique<TImportOpenForm>(this);
        else
            dialog = std::make_unique<TImportSpreadsheetDlg>(this);
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const bool loaded = dialog->LoadSpreadsheet(r.dataFile);
        // Override cursors stack, so each set needs one restore. It comes before the early return,
        // or a failed load would leave the wait cursor on.
        QApplication::restoreOverrideCursor();
        if (!loaded) return false;
        dialog->TabFileName = r.remaining + QStringLiteral(".TAB");
        return dialog->exec() == QDialog::Accepted;
    };
    NewFrm::SetImporter(Importer::Spreadsheet, [spreadsheet](ImportRequest& r) { return spreadsheet(r, false); });
    NewFrm::SetImporter(Importer::OpenDocument, [spreadsheet](ImportRequest& r) { return spreadsheet(r, true); });
    // Here the project name is asked for from inside the window, through AskProjectName, and not
    // by ImportFile beforehand. The name that was finally used goes back to the caller in
    // r.projectFile.
    NewFrm::SetImporter(Importer::Access, [this](ImportRequest& r) {
        TImportAccessDlg dialog(this);
        dialog.FileNameEdit->setText(r.dataFile);
        dialog.BaseName = r.remaining;
        const QString folder = QFileInfo(r.dataFile).absolutePath();
        // A project name already in the request wins; otherwise one is derived from the data file.
        const QString proposed = r.projectFile.isEmpty() ? NewFrm::ProposedProjectFile(r.dataFile) : r.projectFile;
        dialog.AskProjectName = [this, folder, proposed] {
            return chooseProjectFile ? chooseProjectFile(folder, proposed) : QString();
        };
        if (!dialog.OpenMDB()) return false;
        if (dialog.exec() != QDialog::Accepted) return false;
        r.projectFile = dialog.ProjectFileName;
        return true;
    });
    NewFrm::SetImporter(Importer::GenericXml, [this](ImportRequest& r) {
        TImportXMLDlg dialog(this);
        return dialog.loadXML(r.dataFile);
    });
    // Has no window of its own, so the wait cursor is the only sign of work.
    NewFrm::SetImporter(Importer::Transcriber, [](ImportRequest& r) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const bool made = TranscriberTools::ImportTranscriber(r.dataFile, r.remaining);
        QApplication::restoreOverrideCursor();
        return made;
    });
    NewFrm::SetImporter(Importer::TripleS,
                        [](ImportRequest& r) { return TripleS::ImportTripleS(r.dataFile, r.remaining); });
    NewFrm::SetImporter(Importer::Ris, [this](ImportRequest& r) {
        TImportRISDlg dialog(this);
        dialog.Remaining = r.remaining;
        return dialog.Execute(r.dataFile);
    });
    NewFrm::SetImporter(Importer::MBox, [this](ImportRequest& r) {
        TfrmMbox dialog(this);
        return dialog.ImportMbox(r.dataFile, r.workFolder);
    });
    NewFrm::SetImporter(Importer::RefiQda, [](ImportRequest& r) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // The result is held by a shared pointer because afterOpen needs it after this importer
        // has returned, and a std::function must be copyable.
        const auto result = std::make_shared<hvImportXML::QdpxImportResult>(hvImportXML::ImportQDPXfile(
            r.dataFile, r.workFolder, [](const QString& message, double percent) { KMisc::SetGaugeDlg(message, percent, false); }));
        KMisc::SetGaugeDlg(QString(), 0, false);
        QApplication::restoreOverrideCursor();
        if (!result->ok) {
            KMisc::hvShowMessage(result->error);
            return false;
        }
        // The pictures go into the picture table of the opened project; then what was left out
        // is told.
        r.afterOpen = [result] {
            if (!result->pictures.empty()) {
                // The tables are looked up when afterOpen runs, not captured now, because they
                // belong to the project that is opened only after the conversion.
                TAdsTable* table = CaseHost().Table1();
                TDataSet* images = CaseHost().ImageTable();
                if (table && table->Active() && images)
                    hvImportXML::StoreQdpxPictures(*result, *table, *images);
                else
                    KMisc::hvShowMessage(QStringLiteral("The pictures cannot be stored: the project has no picture table."));
            }
            // The report follows whether or not pictures were stored, and is skipped when there is
            // nothing to tell.
            const QString report = result->Report();
            if (!report.isEmpty()) KMisc::hvShowMessage(report);
        };
        return true;
    });
    NewFrm::SetImporter(Importer::ProjectXml, [](ImportRequest& r) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        hvImportXML::ThvImportXML reader;
        const bool made = reader.Import(r.dataFile, r.workFolder);
        QApplication::restoreOverrideCursor();
        // The message adds the reader's own error text on a second line, so the reader has to live
        // until after it is shown.
        if (!made) KMisc::hvShowMessage(QStringLiteral("The XML project cannot be imported.") + u'\n' + reader.Error());
        return made;
    });
    NewFrm::SetImporter(Importer::EndNote, [this](ImportRequest& r) {
        TEndNoteX8Dlg dialog(this);
        dialog.WorkFolder = r.workFolder;
        return dialog.ImportEndNoteX(r.dataFile);
    });
}

// Enables each menu item according to whether its source can be read, then greys out submenus left
// with nothing to offer. findChildren searches all levels, so items in nested submenus are reached
// as well.
void TNewDlg::offerReadableSources() {
    const auto actions = PopupMenu1->findChildren<QAction*>();
    for (QAction* a : actions) {
        // The entry that opens a submenu is a QAction too; its state depends on its contents and
        // is set in the second pass.
        if (a->menu() || a->isSeparator()) continue;
        const int tag = a->data().isValid() ? a->data().toInt() : 0;
        // Items without a tag (news, filings) and the library's sources all wait for the
        // data-import library's services, which this version does not have.
        const NewFrm::Importer importer = NewFrm::ImporterOfTag(tag);
        // Personal-folders files, the exported folders of another tool and filings have a window
        // of their own rather than a row of the dispatch.
        a->setEnabled(tag == 41 || tag == 9 || a == secItem_ ||
                      (importer != NewFrm::Importer::Unknown && NewFrm::ImporterAvailable(importer)));
    }
    // A submenu with nothing to offer is shown greyed, like its items.
    std::function<bool(QMenu*)> anyEnabled = [&](QMenu* menu) {
        bool any = false;
        for (QAction* a : menu->actions()) {
            if (a->isSeparator()) continue;
            // The submenu is worked out before the "or" below, so every submenu is visited even
            // when an enabled item was already found. "PST file..." is always on, for example, so
            // "Outlook..." and above it "E-Mails" stay on.
            const bool on = a->menu() ? anyEnabled(a->menu()) : a->isEnabled();
            if (a->menu()) a->setEnabled(on);
            any = any || on;
        }
        return any;
    };
    anyEnabled(PopupMenu1);
    // The conversion wizard is not part of this version.
    FromDCW->setEnabled(false);
}

void TNewDlg::buildSourceMenu() {
    auto item = [this](QMenu* menu, const QString& caption, int tag) {
        QAction* a = menu->addAction(caption);
        // The tag is kept on the action as well as in the slot, because SourceItem and
        // offerReadableSources find and judge items by it.
        a->setData(tag);
        connect(a, &QAction::triggered, this, [this, tag] { ImportFileClick(tag); });
        return a;
    };
    QMenu* top = PopupMenu1;
    item(top, QStringLiteral("MS Excel..."), 2);
    item(top, QStringLiteral("Comma Separated Value..."), 3);
    item(top, QStringLiteral("Tab Separated Value..."), 4);
    item(top, QStringLiteral("MS Access..."), 1);
    QMenu* stats = top->addMenu(QStringLiteral("Statistical Software"));
    item(stats, QStringLiteral("SPSS data file..."), 5);
    item(stats, QStringLiteral("Stata v8 to v17 data file..."), 6);
    QMenu* survey = top->addMenu(QStringLiteral("Survey"));
    item(survey, QStringLiteral("Survey Monkey..."), 23);
    item(survey, QStringLiteral("Qualtrics..."), 24);
    item(survey, QStringLiteral("SurveyGizmo..."), 30);
    item(survey, QStringLiteral("Voxco..."), 31);
    item(survey, QStringLiteral("QuestionPro..."), 25);
    item(survey, QStringLiteral("TripleS v1.2 ..."), 7);
    QMenu* qual = top->addMenu(QStringLiteral("Qualitative Software"));
    item(qual, QStringLiteral("QSR N6..."), 8);
    item(qual, QStringLiteral("Nvivo..."), 9);
    item(qual, QStringLiteral("Atlas.ti 5 or 6..."), 10);
    item(qual, QStringLiteral("HyperResearch..."), 11);
    item(qual, QStringLiteral("Ethnograph..."), 21);
    item(qual, QStringLiteral("Transana..."), 12);
    item(qual, QStringLiteral("Transcriber..."), 13);
    item(qual, QStringLiteral("REFI-QDA project..."), 28);
    QMenu* refs = top->addMenu(QStringLiteral("Reference Managers"));
    item(refs, QStringLiteral("Endnote..."), 14);
    item(refs, QStringLiteral("Mendeley..."), 15);
    item(refs, QStringLiteral("Zotero..."), 16);
    item(refs, QStringLiteral("RIS file..."), 17);
    QMenu* news = top->addMenu(QStringLiteral("News"));
    // The two news items have slots of their own and carry no tag.
    connect(news->addAction(QStringLiteral("Nexis UNI")), &QAction::triggered, this, &TNewDlg::NexisUNI1Click);
    connect(news->addAction(QStringLiteral("Factiva")), &QAction::triggered, this, &TNewDlg::Factiva1Click);
    item(news, QStringLiteral("RSS Feed..."), 44);
    QMenu* mail = top->addMenu(QStringLiteral("E-Mails"));
    QMenu* outlook = mail->addMenu(QStringLiteral("Outlook..."));
    item(outlook, QStringLiteral("Account..."), 40);
    item(outlook, QStringLiteral("PST file..."), 41);
    item(outlook, QStringLiteral("Outlook.com..."), 42);
    item(mail, QStringLiteral("Hotmail..."), 32);
    item(mail, QStringLiteral("Gmail..."), 26);
    item(mail, QStringLiteral("MBox..."), 18);
    QMenu* others = top->addMenu(QStringLiteral("Others"));
    item(others, QStringLiteral("XML file..."), 27);
    QAction* odbc = others->addAction(QStringLiteral("ODBC Connection..."));
    odbc->setData(22);
    connect(odbc, &QAction::triggered, this, [this] { ImportFileClick(22); });
    // The doubled ampersand shows as one; a single one would mark a shortcut key. The action is
    // remembered because it has no tag by which offerReadableSources could recognise it.
    secItem_ = others->addAction(QStringLiteral("SEC 10-K && 10-Q filings..."));
    connect(secItem_, &QAction::triggered, this, &TNewDlg::SEC10K10Qfilings1Click);
}

// Gives the first item with this tag, or null. The validity test matters because an action without
// data would read as tag 0.
QAction* TNewDlg::SourceItem(int tag) const {
    const auto actions = PopupMenu1->findChildren<QAction*>();
    for (QAction* a : actions)
        if (a->data().isValid() && a->data().toInt() == tag && !a->menu()) return a;
    return nullptr;
}

// Runs each time the dialog becomes visible, so also when it comes back after a failed import.
void TNewDlg::showEvent(QShowEvent* event) {
    if (QAction* refi = SourceItem(28)) refi->setVisible(true);
    hvData_SetUnicode();
    QDialog::showEvent(event);
}

void TNewDlg::ImportBtnClick() {
    // popup returns at once; the choice arrives later through the actions' triggered signals.
    PopupMenu1->popup(ImportBtn->mapToGlobal(ImportBtn->rect().topRight()));
}

// Brings the dialog back after a source failed or was cancelled. Calling show alone is not enough:
// the flag tells exec to make it modal again.
void TNewDlg::showAgain() {
    shownAgain_ = true;
    show();
    raise();
    activateWindow();
}

void TNewDlg::openMade(const QString& packageFile) {
    if (NewProjectServices* services = ProjectServices()) services->OpenTheFile(packageFile);
}

// Converts one data file and opens the project made from it. True means the project was opened and
// the dialog accepted; on false the caller decides what to show next.
bool TNewDlg::ImportFile(int tag, const QString& fileName, bool closeFirst) {
    importType_ = tag;
    // A name that is not an existing file counts as no name, and the user is asked for one.
    const bool given = !fileName.isEmpty() && QFileInfo(fileName).isFile();
    const QString newProjectName = given ? KMisc::TempPath + QStringLiteral("TEMPDB.DBF") : QString();
    hide();
    QString dataFile = given ? QFileInfo(fileName).absoluteFilePath() : QString();
    if (!given) {
        dataFile = chooseDataFile ? chooseDataFile(QStringLiteral("Import data file"), filter_, KMisc::Datapath) : QString();
        if (dataFile.isEmpty()) return false;
    }
    // The open project is closed only once a data file is known, so Cancel in the first file
    // dialog leaves it open.
    if (closeFirst) closeOpenProject();

    QString projectFile = newProjectName.isEmpty() ? NewFrm::ProposedProjectFile(dataFile) : newProjectName;
    // The test ignores case, so "Survey.mdb" goes on with the proposed name, and its importer asks
    // for the real one.
    if (!dataFile.toUpper().contains(QStringLiteral(".MDB")) && newProjectName.isEmpty()) {
        projectFile = chooseProjectFile ? chooseProjectFile(QFileInfo(dataFile).absolutePath(), projectFile) : QString();
        if (projectFile.isEmpty()) return false;
    }
    // The Access window asks for the project's name itself.
    QString chosenProject = projectFile;
    std::function<void()> afterOpen;
    // chosenProject starts as the proposed or chosen name, and the conversion may replace it.
    // afterOpen collects work that has to wait for the opened project.
    const bool converted = NewFrm::ConvertDataFile(dataFile, projectFile, filter_, &chosenProject, &afterOpen);
    // A file passed in by the caller ends here: it was converted under the temporary name, and
    // this dialog neither opens a project nor accepts.
    if (given) return false;
    if (!converted) {
        if (NewProjectServices* services = ProjectServices()) services->Table1EnableControls();
        return false;
    }
    if (!NewFrm::FinishNewProject(dataFile, chosenProject, afterOpen)) return false;
    accept();
    return true;
}

void TNewDlg::ImportFileClick(int tag) {
    if (MainUnit::InternetForbidden && internetTags().count(tag)) {
        KMisc::hvShowMessage(QStringLiteral("Internet connection forbidden!"));
        return;
    }
    importType_ = tag;
    // ImportFile and ImportPstFile offer this filter in their file dialogs, so it has to be set
    // before either is called.
    filter_ = NewFrm::ImportFilter(tag);
    bool success = false;
    // Asked first, so a tag with a library source never reaches the branches for single tags
    // below.
    const QString source = NewFrm::LibrarySourceName(tag);
    if (!source.isEmpty()) {
        hide();
        const QString package = NewFrm::ImportLibrarySource(tag);
        success = !package.isEmpty();
        if (success) openMade(package);
    } else if (tag == 9) {
        hide();
        closeOpenProject();
        TImportNVivoDlg wizard(this);
        wizard.exec();
        // The wizard's last step already opened the project it made.
        success = !wizard.Result().isEmpty();
    } else if (tag == 22) {
        FromQueryClick();
        success = true;
    } else if (tag == 40) {
        // Mail profiles belong to the Outlook program; its personal-folders files are read
        // directly instead.
        notAvailable(QStringLiteral("Importing e-mail from an Outlook profile"));
    } else if (tag == 41) {
        success = ImportPstFile();
    } else {
        success = ImportFile(tag, QString(), true);
    }
    if (success) {
        // ImportFile and ImportPstFile accept the dialog themselves; the test keeps it from being
        // accepted twice.
        if (result() != QDialog::Accepted) accept();
    } else {
        showAgain();
    }
}

// Follows the steps of ImportFile but calls the mail window directly instead of ConvertDataFile,
// so it has to prepare the work folder itself. Each false return makes ImportFileClick show the
// dialog again.
bool TNewDlg::ImportPstFile() {
    hide();
    const QString pst = chooseDataFile ? chooseDataFile(QStringLiteral("Import data file"), filter_, KMisc::Datapath) : QString();
    if (pst.isEmpty()) return false;
    closeOpenProject();
    const QString project =
        chooseProjectFile ? chooseProjectFile(QFileInfo(pst).absolutePath(), NewFrm::ProposedProjectFile(pst)) : QString();
    if (project.isEmpty()) return false;
    const NewFrm::ImportRequest request = NewFrm::PrepareWorkFolder(QFileInfo(pst).absoluteFilePath(), project);
    TFrmImportPST dialog(this);
    if (!dialog.GetEmailsFromPST(request.dataFile, request.workFolder)) {
        if (NewProjectServices* services = ProjectServices()) services->Table1EnableControls();
        return false;
    }
    if (!NewFrm::FinishNewProject(request.dataFile, project)) return false;
    accept();
    return true;
}

void TNewDlg::CreateNewBtn() {
    // Set before the form runs, because TNewFileForm reads it when a variable is added and again
    // on Create. The open project is closed before the form appears, so it stays closed even if
    // the user then cancels.
    NewFile::CreationMode = true;
    closeOpenProject();
    TNewFileForm form(this);
    if (runVariableForm && runVariableForm(form) == QDialog::Accepted) accept();
}

void TNewDlg::CreateFromDocumentsClick() {
    // The mode is on for the whole run of the import dialog and is switched off again whatever its
    // result; the document location from an earlier run is cleared first.
    ImportDocFrm::CreateMode = true;
    ImportDocFrm::DocumentsLocation.clear();
    TImportDocDlg dialog(this);
    const bool made = (runImportDialog ? runImportDialog(dialog) : dialog.exec()) == QDialog::Accepted;
    ImportDocFrm::CreateMode = false;
    if (made) accept();
}

void TNewDlg::FromDCWClick() {
    hide();
    const QString package = NewFrm::RunConversionWizard();
    // The dialog is finished before the package opens and counts as rejected whatever the wizard
    // gave.
    reject();
    if (!package.isEmpty() && QFileInfo::exists(package)) openMade(package);
}

void TNewDlg::NexisUNI1Click() {
    hide();
    const QString package = NewFrm::ImportNews(false);
    // An empty name and a file that does not exist both count as failure and bring the dialog
    // back. On success it is accepted before the package is opened.
    if (!package.isEmpty() && QFileInfo::exists(package)) {
        accept();
        openMade(package);
    } else {
        showAgain();
    }
}

void TNewDlg::Factiva1Click() {
    hide();
    const QString package = NewFrm::ImportNews(true);
    if (!package.isEmpty() && QFileInfo::exists(package)) {
        accept();
        openMade(package);
    } else {
        showAgain();
    }
}

void TNewDlg::SEC10K10Qfilings1Click() {
    hide();
    TSECFilings::Hooks hooks;
    hooks.chooseFilings = [this](const QString& mask) {
        QStringList filters;
        // The mask has one filter a line, and Qt separates patterns by spaces: "*.htm;*.txt"
        // becomes "*.htm *.txt".
        for (const QString& entry : mask.split(QStringLiteral("\r\n"))) filters << QString(entry).replace(u';', u' ');
        QFileDialog dialog(this);
        dialog.setFileMode(QFileDialog::ExistingFiles);
        dialog.setNameFilters(filters);
        return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles() : QStringList();
    };
    hooks.chooseProjectFile = [this] { return chooseProjectFile ? chooseProjectFile(QString(), QString()) : QString(); };
    if (SECFilingFrm::Import10KFilings(std::move(hooks), this)) {
        if (result() != QDialog::Accepted) accept();
    } else {
        showAgain();
    }
}

void TNewDlg::FromQueryClick() {
    // Runs with the dialog still visible, and opens a project only if the query left a package
    // that exists.
    const QString package = NewFrm::ImportFromQuery();
    if (!package.isEmpty() && QFileInfo::exists(package)) openMade(package);
}
