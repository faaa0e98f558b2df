/*
 * Edits a project's monitoring settings and carries out the checks they ask for.
 * LoadMonitoringInfo copies the stored settings into settings_ and the widgets, and
 * SaveMonitoringInfo takes them back from the widgets; both then point the watcher at the result.
 * Monitor works from settings_, not from the widgets, so edits count for it once they are saved.
 * It is reached from the watcher, from Check Now or from a caller, and either imports new files
 * from a folder or, for a changed data file, leaves the appending to a callback.
 */
#include "forms/import/MonitorFrm.h"

#include "core/CaseTableHost.h"
#include "core/DataM.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/KMiscOptions.h"
#include "core/KMiscValueLabels.h"
#include "core/KMiscVariables.h"
#include "core/fastdb.h"
#include "import/data/FieldKinds.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

constexpr int kLeftInPlace = 8;  // miscellaneous data: files taken from the folder and left there

}  // namespace

TMonitorDlg::TMonitorDlg(QWidget* parent) : QDialog(parent), watcher_(new Monitoring::Watcher(this)) {
    setObjectName(QStringLiteral("MonitorDlg"));
    setWindowTitle(QStringLiteral("Monitoring Settings"));
    rbNoMonitoring = new QRadioButton(QStringLiteral("No Monitoring"), this);
    rbNoMonitoring->setObjectName(QStringLiteral("rbNoMonitoring"));
    rbMonitorFolder = new QRadioButton(QStringLiteral("Monitor new documents or images stored in designated folder"), this);
    rbMonitorFolder->setObjectName(QStringLiteral("rbMonitorFolder"));
    rbMonitorFile = new QRadioButton(QStringLiteral("Monitor data files for changes:"), this);
    rbMonitorFile->setObjectName(QStringLiteral("rbMonitorFile"));
    rbOnline = new QRadioButton(QStringLiteral("Monitor from original online source:"), this);
    rbOnline->setObjectName(QStringLiteral("rbOnline"));
    lblfile = new QLabel(this);
    lblfile->setObjectName(QStringLiteral("lblfile"));
    lblOnline = new QLabel(this);
    // Checked before the signals are connected, so RefreshButtons does not run while the widgets
    // it reads are still missing.
    rbNoMonitoring->setChecked(true);

    pnlMonitor = new QWidget(this);
    edFolder = new QLineEdit(pnlMonitor);
    edFolder->setObjectName(QStringLiteral("edFolder"));
    btnOpen = new QPushButton(QStringLiteral("..."), pnlMonitor);
    cbDocvar = new QComboBox(pnlMonitor);
    cbDocvar->setObjectName(QStringLiteral("cbDocvar"));
    cbFilename = new QComboBox(pnlMonitor);
    cbFilename->setObjectName(QStringLiteral("cbFilename"));
    cbAction = new QComboBox(pnlMonitor);
    cbAction->setObjectName(QStringLiteral("cbAction"));
    // The position of an entry is what gets stored as the action and compared with
    // Monitoring::MoveFiles, so the order here must agree with those constants.
    cbAction->addItems({QStringLiteral("Delete files"), QStringLiteral("Move files to a folder"),
                        QStringLiteral("Leave files in place")});
    pnlStorageFolder = new QWidget(pnlMonitor);
    edStorageFolder = new QLineEdit(pnlStorageFolder);
    edStorageFolder->setObjectName(QStringLiteral("edStorageFolder"));
    BtnFolderSelect = new QPushButton(QStringLiteral("..."), pnlStorageFolder);
    auto* storage = new QHBoxLayout(pnlStorageFolder);
    storage->setContentsMargins(0, 0, 0, 0);
    storage->addWidget(edStorageFolder);
    storage->addWidget(BtnFolderSelect);
    auto* folder = new QGridLayout(pnlMonitor);
    folder->addWidget(new QLabel(QStringLiteral("Folder to monitor:"), pnlMonitor), 0, 0);
    folder->addWidget(edFolder, 0, 1);
    folder->addWidget(btnOpen, 0, 2);
    folder->addWidget(new QLabel(QStringLiteral("Store in variable:"), pnlMonitor), 1, 0);
    folder->addWidget(cbDocvar, 1, 1);
    folder->addWidget(new QLabel(QStringLiteral("Store file name:"), pnlMonitor), 2, 0);
    folder->addWidget(cbFilename, 2, 1);
    folder->addWidget(new QLabel(QStringLiteral("After importation:"), pnlMonitor), 3, 0);
    folder->addWidget(cbAction, 3, 1);
    folder->addWidget(pnlStorageFolder, 4, 1, 1, 2);

    btnOk = new QPushButton(QStringLiteral("Ok"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCheckNow = new QPushButton(QStringLiteral("Check Now"), this);
    btnCheckNow->setObjectName(QStringLiteral("btnCheckNow"));
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(rbMonitorFile);
    fileRow->addWidget(lblfile, 1);
    auto* onlineRow = new QHBoxLayout;
    onlineRow->addWidget(rbOnline);
    onlineRow->addWidget(lblOnline, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnCheckNow);
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto* box = new QVBoxLayout(this);
    box->addWidget(rbNoMonitoring);
    box->addWidget(rbMonitorFolder);
    box->addWidget(pnlMonitor);
    box->addLayout(fileRow);
    box->addLayout(onlineRow);
    box->addLayout(buttons);

    // The four buttons share the dialog as parent, which makes them exclusive. A switch toggles
    // two of them and so refreshes twice, which does no harm because RefreshButtons works
    // everything out anew from the widgets.
    for (QRadioButton* r : {rbNoMonitoring, rbMonitorFolder, rbMonitorFile, rbOnline})
        connect(r, &QRadioButton::toggled, this, &TMonitorDlg::RefreshButtons);
    connect(edFolder, &QLineEdit::textChanged, this, &TMonitorDlg::RefreshButtons);
    connect(edStorageFolder, &QLineEdit::textChanged, this, &TMonitorDlg::RefreshButtons);
    connect(cbDocvar, &QComboBox::currentIndexChanged, this, &TMonitorDlg::RefreshButtons);
    connect(cbAction, &QComboBox::currentIndexChanged, this, &TMonitorDlg::RefreshButtons);
    // Cancelling returns an empty string and leaves the field as it was. When chooseFolder is set
    // it replaces the system dialog.
    auto browse = [this](QLineEdit* edit) {
        const QString chosen =
            chooseFolder ? chooseFolder(edit->text())
                         : QFileDialog::getExistingDirectory(this, QStringLiteral("Document storage folder"), edit->text());
        if (!chosen.isEmpty()) edit->setText(chosen);
    };
    // The browse helper is local to the constructor, so the slots have to hold a copy of it rather
    // than a reference.
    connect(btnOpen, &QPushButton::clicked, this, [=, this] { browse(edFolder); });
    connect(BtnFolderSelect, &QPushButton::clicked, this, [=, this] { browse(edStorageFolder); });
    connect(btnOk, &QPushButton::clicked, this, &TMonitorDlg::btnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnCheckNow, &QPushButton::clicked, this, &TMonitorDlg::btnCheckNowClick);
    // Changes noticed while the dialog is open are passed over, so no import prompt appears while
    // the settings are being edited.
    connect(watcher_, &Monitoring::Watcher::changed, this, [this] {
        if (!isVisible()) Monitor(false);
    });
    RefreshButtons();
}

// Rebuilds the dialog from the stored settings and the variables of the open project. The combo
// boxes have to be filled before the stored names are looked up in them.
void TMonitorDlg::LoadMonitoringInfo() {
    ReloadPending = false;
    settings_ = Monitoring::LoadSettings();
    cbDocvar->clear();
    cbFilename->clear();
    // This entry is always at index 0, so real variables start at index 1; the fallback further
    // down relies on that.
    cbFilename->addItem(QStringLiteral("<none>"));
    if (TAdsTable* t = CaseHost().Table1(); t && t->Active()) {
        // Starts at 1, so the first field is not offered.
        for (int f = 1; f < t->FieldCount(); ++f) {
            TField* field = t->Fields()[f];
            const QString name = field->FieldName();
            // Documents and images need a blob or memo field. A file name goes into an integer
            // variable that has value labels.
            if (FieldKinds::IsBlobOrMemo(field->DataType())) {
                cbDocvar->addItem(name);
            } else if (field->DataType() == ftInteger && KMisc::AnyLabel(KMisc::GetVarNo(name))) {
                cbFilename->addItem(name);
            }
        }
    }
    // A variable named FILE is the default, used when the settings name no variable of their own.
    const int file = cbFilename->findText(QStringLiteral("FILE"));
    if (file >= 0) cbFilename->setCurrentIndex(file);
    // settings_.type is used directly as the index, so this order must match the values of the
    // monitoring types.
    QRadioButton* type[] = {rbNoMonitoring, rbMonitorFolder, rbMonitorFile, rbOnline};
    type[settings_.type]->setChecked(true);
    edFolder->setText(settings_.folder);
    // findText gives -1 for a variable that no longer exists, and the first entry is taken
    // instead. If the list is empty the index stays at -1, which RefreshButtons does not accept
    // for a folder.
    cbDocvar->setCurrentIndex(std::max(0, cbDocvar->findText(settings_.documentVariable)));
    const int fileVar = cbFilename->findText(settings_.fileVariable);
    if (!settings_.fileVariable.isEmpty()) cbFilename->setCurrentIndex(fileVar >= 0 ? fileVar : std::min(1, cbFilename->count() - 1));
    // Keeps a stored value inside the three entries: 5 becomes 2 and -1 becomes 0.
    cbAction->setCurrentIndex(std::clamp(settings_.action, 0, 2));
    edStorageFolder->setText(settings_.storageFolder);
    const Monitoring::RecordedFile recorded = Monitoring::ParseSource(settings_.source);
    // Monitoring a data file is offered only while the recorded file still exists and is of a
    // supported kind. Otherwise the label stays empty, and RefreshButtons reads that as a reason
    // to disable Ok.
    const bool dataFile = QFileInfo(recorded.file).isFile() && Monitoring::SupportedDataFile(recorded.file);
    rbMonitorFile->setEnabled(dataFile);
    lblfile->setText(dataFile ? QFileInfo(recorded.file).fileName() : QString());
    rbOnline->setEnabled(!settings_.connect.isEmpty());
    // The source can hold several parts separated by character 30; the first one is shown.
    lblOnline->setText(settings_.connect.isEmpty() ? QString() : settings_.source.section(QChar(30), 0, 0));
    RefreshButtons();
    watcher_->watch(settings_);
}

void TMonitorDlg::SaveMonitoringInfo() {
    // Starts from the current settings so that values without a widget here, such as source and
    // connect, are kept when saving.
    Monitoring::Settings s = settings_;
    s.type = rbMonitorFolder->isChecked() ? Monitoring::Folder
             : rbMonitorFile->isChecked() ? Monitoring::DataFile
             : rbOnline->isChecked()      ? Monitoring::Online
                                          : Monitoring::NoMonitoring;
    s.folder = edFolder->text();
    s.documentVariable = cbDocvar->currentText();
    s.fileVariable = cbFilename->currentText();
    s.action = cbAction->currentIndex();
    s.storageFolder = edStorageFolder->text();
    Monitoring::SaveSettings(s);
    // settings_ is updated before the watcher is pointed at it, so a new folder or file is watched
    // at once, without reloading.
    settings_ = s;
    watcher_->watch(settings_);
}

// Shows the parts that belong to the chosen type and enables Ok when that type's settings are
// complete. It reads the widgets, except for the online type, which depends on the loaded
// settings_.connect.
void TMonitorDlg::RefreshButtons() {
    const bool folder = rbMonitorFolder->isChecked();
    pnlMonitor->setVisible(folder);
    pnlStorageFolder->setVisible(folder && cbAction->currentIndex() == Monitoring::MoveFiles);
    btnCheckNow->setVisible(rbMonitorFile->isChecked() || rbOnline->isChecked());
    bool ok = rbNoMonitoring->isChecked();
    // An empty path has to be ruled out separately, because QDir takes it as the current
    // directory, which exists. The storage folder is tested the same way, but just when files are
    // to be moved.
    if (folder)
        ok = cbDocvar->currentIndex() >= 0 && QDir(edFolder->text()).exists() && !edFolder->text().isEmpty() &&
             (cbAction->currentIndex() != Monitoring::MoveFiles ||
              (!edStorageFolder->text().isEmpty() && QDir(edStorageFolder->text()).exists()));
    if (rbMonitorFile->isChecked()) ok = !lblfile->text().isEmpty();
    if (rbOnline->isChecked()) ok = !settings_.connect.isEmpty();
    btnOk->setEnabled(ok);
}

void TMonitorDlg::btnOkClick() {
    SaveMonitoringInfo();
    accept();
}

// True means that the file differs from what was recorded and the user has agreed to append.
// MonitorFilename is set whatever the answer, so it is ready for the append callback.
bool TMonitorDlg::FileModified() {
    const Monitoring::RecordedFile recorded = Monitoring::ParseSource(settings_.source);
    MonitorFilename = recorded.file;
    const QFileInfo info(recorded.file);
    if (!recorded.file.isEmpty() && info.isFile() &&
        Monitoring::FileModified(recorded, info.lastModified(), info.size()))
        return KMisc::Confirmer(
            QStringLiteral("The file %1 has been modified. Do you want to append new cases (if any)?").arg(info.fileName()));
    KMisc::hvShowMessage(QStringLiteral("File not modified"));
    return false;
}

void TMonitorDlg::btnCheckNowClick() {
    if (rbMonitorFile->isChecked()) {
        // The order matters: FileModified sets MonitorFilename and asks the user before the
        // callback runs. An unset callback is skipped.
        if (FileModified() && appendFromMonitoredFile) appendFromMonitoredFile();
    } else if (!settings_.source.section(QChar(30), 0, 0).isEmpty()) {
        Monitor(true);
    }
    accept();
}

// Does nothing without an open project. The manual flag makes a check that finds nothing say so,
// in the folder and online cases; checks started by the watcher stay silent there.
void TMonitorDlg::Monitor(bool manual) {
    TAdsTable* table = CaseHost().Table1();
    if (!table || !table->Active()) return;
    switch (settings_.type) {
        case Monitoring::Folder:
            checkFolder(manual);
            break;
        case Monitoring::DataFile:
            if (FileModified() && appendFromMonitoredFile) appendFromMonitoredFile();
            break;
        case Monitoring::Online:
            // The online services are reached through the data-import library's services, which
            // this version does not have.
            if (manual) KMisc::hvShowMessage(QStringLiteral("No new case!"));
            break;
        default:
            break;
    }
}

// Relies on Monitor having checked that the table is open, as it uses the pointer without testing
// it.
void TMonitorDlg::checkFolder(bool manual) {
    TAdsTable* table = CaseHost().Table1();
    const bool images = fastdb::IsImageVar(*table, settings_.documentVariable);
    QStringList leftInPlace;
    // The names are kept as one text with a line for each file. Skipping empty parts makes an
    // empty text give an empty list instead of one blank name.
    if (dataModule) leftInPlace = dataModule->GetMiscData(kLeftInPlace).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    const QStringList found = Monitoring::NewFiles(settings_.folder, images, leftInPlace);
    if (found.isEmpty()) {
        if (manual) KMisc::hvShowMessage(QStringLiteral("No new case!"));
        return;
    }
    // The user is asked before anything is changed, so declining needs no cleanup.
    if (!KMisc::Confirmer(QStringLiteral("%1 new file(s) found! Do you want to import them?").arg(found.size()))) return;
    CaseHost().Table1DisableControls();
    CaseHost().SetFastBrowsing(true);
    int added = 0;
    // An exception is reported here and goes no further, so the steps below still reset the gauge,
    // fast browsing and the table's controls.
    try {
        added = Monitoring::ImportFiles(*table, CaseHost().ImageTable(), settings_, images, found, leftInPlace,
                                        [](const QString& file, double percent) {
                                            KMisc::SetGaugeDlg(QStringLiteral("Importing file ") + file, percent, false);
                                        });
    } catch (const std::exception& e) {
        KMisc::ErrorMessage(QString::fromUtf8(e.what()));
    }
    // Files left in the folder would be found again at the next check, so the list is stored for
    // NewFiles to be given then. This comes after the try block and so also happens when the
    // import stopped with an error.
    if (settings_.action == Monitoring::LeaveFiles && dataModule)
        dataModule->StoreMiscData(kLeftInPlace, leftInPlace.join(QStringLiteral("\r\n")));
    KMisc::SetGaugeDlg(QString(), 0, false);
    CaseHost().SetFastBrowsing(false);
    CaseHost().Table1EnableControls();
    // When no case was added, the project is not marked as modified and the callback is not
    // called.
    if (added > 0) {
        KMisc::ProjectModified = true;
        if (casesAdded) casesAdded();
    }
}
