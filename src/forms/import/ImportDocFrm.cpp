/*
 * Gathers documents and images from folders, drops and a folder search into one list, then hands
 * that list to the import that creates a project or adds to the open one. The lower list is the
 * shared state: its entries are absolute paths, and the upper list shows the focused folder's
 * files that pass the type filter and are not yet chosen. Every change of folder, filter or chosen
 * files therefore rebuilds the upper list and then the button states. Create and Append both run
 * the options dialog first and close this dialog only at the end of their import.
 */
#include "forms/import/ImportDocFrm.h"

#include "core/CaseTableHost.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "forms/import/ImportFoldersFrm.h"
#include "forms/import/ImportOptionsFrm.h"
#include "forms/import/SelectVarFrm.h"
#include "import/documents/DocumentConversion.h"
#include "import/documents/DocumentProject.h"
#include "platform/dbf/AdsTable.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QSplitter>
#include <QStandardPaths>
#include <QTreeView>
#include <QVBoxLayout>

#include <set>

TImportDocDlg::TImportDocDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ImportDocDlg"));
    setWindowTitle(QStringLiteral("Import Documents and Images"));
    setMinimumSize(500, 400);
    setAcceptDrops(true);
    auto* main = new QVBoxLayout(this);
    auto* split = new QSplitter(Qt::Vertical, this);

    auto* top = new QWidget(split);
    auto* topBox = new QVBoxLayout(top);
    auto* typeRow = new QHBoxLayout;
    typeRow->addWidget(new QLabel(QStringLiteral("File type:"), top));
    FileTypes = new QComboBox(top);
    FileTypes->setObjectName(QStringLiteral("FileTypes"));
    FileTypes->addItems(FileTypeItems());
    FileTypes->setMaxVisibleItems(30);
    typeRow->addWidget(FileTypes, 1);
    topBox->addLayout(typeRow);
    auto* shell = new QSplitter(Qt::Horizontal, top);
    folders_model_ = new QFileSystemModel(this);
    folders_model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    folders_model_->setRootPath(QString());
    PathList = new QTreeView(shell);
    PathList->setObjectName(QStringLiteral("PathList"));
    PathList->setModel(folders_model_);
    // Only the name column is kept; the model's further columns describe files, and this tree
    // shows folders alone.
    for (int c = 1; c < folders_model_->columnCount(); ++c) PathList->hideColumn(c);
    PathList->header()->hide();
    FileList = new QListWidget(shell);
    FileList->setObjectName(QStringLiteral("FileList"));
    FileList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    topBox->addWidget(shell, 1);
    auto* row = new QHBoxLayout;
    AddBtn2 = new QPushButton(QStringLiteral("Import"), top);
    AddBtn2->setObjectName(QStringLiteral("AddBtn2"));
    AddBtn = new QPushButton(QStringLiteral("Add"), top);
    AddBtn->setObjectName(QStringLiteral("AddBtn"));
    RemoveBtn = new QPushButton(QStringLiteral("Remove"), top);
    RemoveBtn->setObjectName(QStringLiteral("RemoveBtn"));
    row->addWidget(AddBtn2);
    row->addStretch();
    row->addWidget(AddBtn);
    row->addWidget(RemoveBtn);
    topBox->addLayout(row);

    FileList2 = new QListWidget(split);
    FileList2->setObjectName(QStringLiteral("FileList2"));
    FileList2->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Sorting also fixes the order in which ChosenFiles returns the paths, and so the order handed
    // to the import: by name, not by when a file was added.
    FileList2->setSortingEnabled(true);
    main->addWidget(split, 1);

    auto* bottom = new QHBoxLayout;
    StatusBar = new QLabel(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    bottom->addWidget(StatusBar, 1);
    CreateBtn = new QPushButton(QStringLiteral("Create"), this);
    CreateBtn->setObjectName(QStringLiteral("CreateBtn"));
    AppendBtn = new QPushButton(QStringLiteral("Append"), this);
    AppendBtn->setObjectName(QStringLiteral("AppendBtn"));
    CancelBtn = new QPushButton(QStringLiteral("Cancel "), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    // Buttons in a QDialog are auto-default unless told otherwise, so Enter pressed in one of the
    // lists could start an import or close the dialog.
    for (QPushButton* b : {AddBtn, RemoveBtn, AddBtn2, CreateBtn, AppendBtn, CancelBtn}) b->setAutoDefault(false);
    bottom->addWidget(CreateBtn);
    bottom->addWidget(AppendBtn);
    bottom->addWidget(CancelBtn);
    main->addLayout(bottom);

    // Both dialogs are children of this one and are created once, so every click reuses the same
    // two objects and Qt deletes them with their parent.
    options_ = new TImportOptionsDlg(this);
    folders_ = new TImportFoldersDlg(this);

    chooseProjectFile = [this](const QString& folder, bool* legacy) {
        QFileDialog dialog(this, QString(), folder,
                           QStringLiteral("Korvadel file (*.hprj);;Korvadel legacy format (*.hpj)"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(QStringLiteral("hprj"));
        // A cancel returns an empty name and leaves *legacy as the caller set it. The package kind
        // is read from the filter's text, so the word "legacy" must stay in the second filter and
        // out of the first.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
        *legacy = dialog.selectedNameFilter().contains(QLatin1String("legacy"));
        return dialog.selectedFiles().first();
    };

    connect(FileTypes, &QComboBox::currentIndexChanged, this, [this] { FileTypesChange(); });
    // The selection model exists only since setModel above; setting another model later would
    // replace it and drop this connection.
    connect(PathList->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
        refreshFileList();
        RefreshButtons();
    });
    connect(FileList, &QListWidget::itemSelectionChanged, this, &TImportDocDlg::RefreshButtons);
    connect(FileList, &QListWidget::itemDoubleClicked, this, &TImportDocDlg::AddBtnClick);
    connect(FileList2, &QListWidget::itemSelectionChanged, this, &TImportDocDlg::RefreshButtons);
    connect(AddBtn, &QPushButton::clicked, this, &TImportDocDlg::AddBtnClick);
    connect(RemoveBtn, &QPushButton::clicked, this, &TImportDocDlg::RemoveBtnClick);
    connect(AddBtn2, &QPushButton::clicked, this, &TImportDocDlg::AddBtn2Click);
    connect(CreateBtn, &QPushButton::clicked, this, &TImportDocDlg::CreateBtnClick);
    connect(AppendBtn, &QPushButton::clicked, this, &TImportDocDlg::AppendBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    // The type list was filled before its signal was connected, so the filter has to be built by
    // hand. It comes before the first folder is focused, since an empty filter lets no file
    // through.
    FileTypesChange();
    // The tree opens on the user's documents (or the projects folder within them), not at "/".
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty() || !QFileInfo(documents).isDir()) documents = QDir::homePath();
    SetFocusedFolder(KMisc::Datapath.isEmpty() ? documents : KMisc::Datapath);
    // If the projects folder and the folders above it do not exist, the climb in SetFocusedFolder
    // ends at the root; a missing "/projects", for example, ends at "/" and is replaced by the
    // documents folder.
    if (FocusedFolder() == QDir::rootPath() || FocusedFolder().isEmpty()) SetFocusedFolder(documents);
}

TImportDocDlg::~TImportDocDlg() = default;

// The text is data as well as caption: FileTypesChange reads the patterns between the first "("
// and the next ")". A new entry needs patterns of the form "*.ext" separated by ";", and no
// earlier parenthesis in its name.
QStringList TImportDocDlg::FileTypeItems() {
    return {QStringLiteral("Documents (*.txt;*.rtf;*.doc;*.docx;*.wpd;*.odt;*.htm;*.html;*.pdf;*.trs;*.epub;*.ppt;*.pptx)"),
            QStringLiteral("Graphics (*.bmp;*.wmf;*.jpg;*.jpeg;*.gif;*.png)"),
            QStringLiteral("Text file (*.txt)"),
            QStringLiteral("Rich text files (*.rtf)"),
            QStringLiteral("HTML files (*.htm;*.html)"),
            QStringLiteral("MS Word  (*.doc;*.docx)"),
            QStringLiteral("WordPerfect (*.wpd)"),
            QStringLiteral("OpenOffice (*.odt)"),
            QStringLiteral("EPub Electronic Book (*.epub)"),
            QStringLiteral("PowerPoint (*.ppt;*.pptx)"),
            QStringLiteral("Acrobat PDF (*.pdf)"),
            QStringLiteral("Transcriber (*.trs)"),
            QStringLiteral("Bitmap files (*.bmp)"),
            QStringLiteral("Windows Meta files (*.wmf)"),
            QStringLiteral("JPEG files (*.jpg;*.jpeg)"),
            QStringLiteral("GIF files (*.gif)"),
            QStringLiteral("PNG files (*.png)")};
}

// CreateMode is read at each showing, so the caller must set it before the dialog opens. The file
// list is rebuilt too, as the folder may have changed while the dialog was hidden.
void TImportDocDlg::showEvent(QShowEvent* event) {
    CreateBtn->setVisible(ImportDocFrm::CreateMode);
    AppendBtn->setVisible(!ImportDocFrm::CreateMode);
    if (FileTypes->currentIndex() < 0) FileTypes->setCurrentIndex(0);
    FileTypesChange();
    QDialog::showEvent(event);
}

// Turns the chosen entry into the set of accepted extensions: "JPEG files (*.jpg;*.jpeg)" is cut
// to "*.JPG;*.JPEG", split at ";" and stripped of each star, giving ".JPG" and ".JPEG". An entry
// without parentheses leaves the set empty, and then no file is listed.
void TImportDocDlg::FileTypesChange() {
    const QString text = FileTypes->currentText();
    const int open = text.indexOf(u'(');
    const int close = text.indexOf(u')', open + 1);
    filters_.clear();
    if (open >= 0 && close > open) {
        for (const QString& part : text.mid(open + 1, close - open - 1).toUpper().split(u';', Qt::SkipEmptyParts))
            filters_.insert(part.mid(1));
    }
    refreshFileList();
    RefreshButtons();
}

QString TImportDocDlg::FocusedFolder() const {
    const QModelIndex i = PathList->currentIndex();
    return i.isValid() ? folders_model_->filePath(i) : QString();
}

void TImportDocDlg::SetFocusedFolder(const QString& folder) {
    // A folder not made yet (the default projects folder) focuses the nearest folder above it.
    QString existing = QDir::cleanPath(folder);
    while (!existing.isEmpty() && !QFileInfo(existing).isDir()) {
        const QString up = QFileInfo(existing).path();
        // The path of a root is the root itself, so this ends the climb when not even the root is
        // a folder, as with a drive that is absent.
        if (up == existing) break;
        existing = up;
    }
    const QModelIndex i = folders_model_->index(existing);
    if (!i.isValid()) return;
    PathList->setCurrentIndex(i);
    PathList->scrollTo(i);
    // currentChanged fires only when the index really moves, so focusing the same folder again
    // would otherwise leave the old list standing.
    refreshFileList();
    RefreshButtons();
}

// Clearing the list also drops its selection, on which the Add button depends, so callers follow
// this with RefreshButtons.
void TImportDocDlg::refreshFileList() {
    FileList->clear();
    const QString folder = FocusedFolder();
    if (folder.isEmpty()) return;
    const QStringList chosenList = ChosenFiles();
    const QSet<QString> chosen(chosenList.begin(), chosenList.end());
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files, QDir::Name);
    for (const QFileInfo& e : entries) {
        if (e.suffix().isEmpty()) continue;
        // suffix() gives the part after the last dot: "report.final.docx" is tested as ".DOCX",
        // and upper case on both sides makes the test ignore case.
        if (!filters_.contains(QLatin1Char('.') + e.suffix().toUpper())) continue;
        // This works because AddFiles stores the same absoluteFilePath form; a chosen file leaves
        // the upper list and returns to it when removed.
        if (chosen.contains(e.absoluteFilePath())) continue;
        FileList->addItem(e.fileName());
    }
}

void TImportDocDlg::RefreshButtons() {
    const QString folder = FocusedFolder();
    AddBtn2->setEnabled(!folder.isEmpty() && QFileInfo(folder).isDir());
    AddBtn->setEnabled(!FileList->selectedItems().isEmpty());
    RemoveBtn->setEnabled(!FileList2->selectedItems().isEmpty());
    CreateBtn->setEnabled(FileList2->count() > 0);
    AppendBtn->setEnabled(CreateBtn->isEnabled());
}

QStringList TImportDocDlg::ChosenFiles() const {
    QStringList out;
    for (int i = 0; i < FileList2->count(); ++i) out << FileList2->item(i)->text();
    return out;
}

void TImportDocDlg::AddFiles(const QStringList& files) {
    const QStringList before = ChosenFiles();
    const std::set<QString> known(before.begin(), before.end());
    for (const QString& f : files) {
        const QString full = QFileInfo(f).absoluteFilePath();
        // known holds the names present before the call and spares a search for those; findItems
        // catches a name that occurs twice within files itself. The type filter plays no part
        // here, so it does not limit dropped files.
        if (!known.count(full) && FileList2->findItems(full, Qt::MatchExactly).isEmpty()) FileList2->addItem(full);
    }
    refreshFileList();
    RefreshButtons();
}

void TImportDocDlg::AddBtnClick() {
    const QString folder = FocusedFolder();
    QStringList files;
    // The upper list holds bare names, so they are joined to the focused folder before AddFiles
    // rebuilds that list and its items go away.
    for (QListWidgetItem* item : FileList->selectedItems()) files << QDir(folder).filePath(item->text());
    AddFiles(files);
}

void TImportDocDlg::RemoveBtnClick() {
    // Deleting an item takes it out of its list widget. selectedItems returns a separate list of
    // pointers, so the loop is not disturbed as the widget shrinks.
    qDeleteAll(FileList2->selectedItems());
    refreshFileList();
    RefreshButtons();
}

void TImportDocDlg::AddBtn2Click() {
    folders_->FolderName->setText(FocusedFolder());
    if (folders_->exec() != QDialog::Accepted) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The cursor covers only the adding, where each new path is searched for in the chosen list.
    AddFiles(folders_->ExtractedList());
    QApplication::restoreOverrideCursor();
}

void TImportDocDlg::dragEnterEvent(QDragEnterEvent* event) {
    // Qt delivers the drop only if the drag was accepted on entry; the single files are sorted out
    // later, in dropEvent.
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TImportDocDlg::dropEvent(QDropEvent* event) {
    // Folders, web addresses and names that do not exist are passed over, and the rest of the same
    // drop is still added.
    QStringList files;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile()) files << url.toLocalFile();
    AddFiles(files);
    event->acceptProposedAction();
}

void TImportDocDlg::CreateBtnClick() {
    const QStringList files = ChosenFiles();
    options_->SetFiles(files);
    // Create and Append share options_ and this global flag, so each sets it before the options
    // open; otherwise the value of an earlier pass would remain.
    ImportDocFrm::AppendMode = false;
    if (options_->exec() != QDialog::Accepted || ImportDocFrm::ImportBusy) return;
    const ImportDocFrm::ImportChoices choices = options_->Choices();
    QString folder = KMisc::Datapath;
    // With no projects folder set, the save dialog starts from the path the chosen files have in
    // common.
    if (folder.isEmpty()) folder = ImportDocFrm::CutToSeparator(ImportDocFrm::FindCommonPath(files));
    bool legacy = false;
    const QString package = chooseProjectFile ? chooseProjectFile(folder, &legacy) : QString();
    // Up to here nothing has been written, so a cancel keeps the chosen files and the dialog as
    // they were.
    if (package.isEmpty()) return;
    FileList->setEnabled(false);
    ImportDocFrm::CreateProjectFromDocuments(files, choices, options_->Widths(), package, legacy);
    FileList->setEnabled(true);
    FileList2->clear();
    accept();
}

void TImportDocDlg::AppendBtnClick() {
    const QStringList files = ChosenFiles();
    options_->SetFiles(files);
    ImportDocFrm::AppendMode = true;
    if (options_->exec() != QDialog::Accepted || ImportDocFrm::ImportBusy) return;
    TAdsTable* table = CaseHost().Table1();
    // Append needs an open case table; without one it ends here and the chosen files stay listed.
    if (!table || !table->Active()) return;
    bool pictures = false, documents = false;
    // Each file raises one of the two flags, so "a.png" with "b.docx" sets both and the project
    // must offer an image and a document variable. With "b.docx" alone, a project without image
    // variables will do.
    for (const QString& f : files) (ImportDocFrm::isGraphicFileExtension(f) ? pictures : documents) = true;
    TSelectVarDlg select(this);
    // The lists must be filled before the checks below, which take an empty list to mean that the
    // project has no variable of that kind.
    select.FillVarLists(*table, currentDocumentVariable ? currentDocumentVariable() : QString());
    if (documents && select.VarList2->count() == 0) {
        KMisc::hvShowMessage(QStringLiteral("No document variable in the current project. Cannot import documents!"));
        return;
    }
    if (pictures && select.VarList3->count() == 0) {
        KMisc::hvShowMessage(QStringLiteral("No image variable in the current project. Cannot import images!"));
        return;
    }
    select.VarList4->setEnabled(true);
    select.Label4->setEnabled(true);
    if (select.exec() != QDialog::Accepted) return;
    const ImportDocFrm::ImportChoices choices = options_->Choices();
    ImportDocFrm::AppendTargets targets;
    targets.fileNameVar = TSelectVarDlg::Chosen(select.VarList1);
    // The location list can be used whatever the options say, but its choice counts only if the
    // location option is on; otherwise the target stays empty.
    targets.locationVar = choices.location ? TSelectVarDlg::Chosen(select.VarList4) : QString();
    targets.documentVar = TSelectVarDlg::Chosen(select.VarList2);
    targets.imageVar = TSelectVarDlg::Chosen(select.VarList3);
    ImportDocFrm::AppendDocuments(files, choices, targets);
    FileList2->clear();
    accept();
}
