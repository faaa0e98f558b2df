/*
 * Lets the user pick mail folders and fields from a mail store and imports them into an output
 * folder. GetEmailsFromPST opens a file and joins RunForStore, which takes a store that is already
 * open, builds the folder tree and runs the dialog modally. The tree nodes hold raw pointers into
 * store_, so the store has to outlive their use and the tree is rebuilt for each new store.
 * btnImportClick gathers the ticks, calls importer_ and accepts only when that succeeds.
 */
#include "forms/import/hvFrmImportPST.h"

#include "core/KMiscMessages.h"

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <functional>

namespace {

// Holds the address of the node's StoreFolder as a number. The store's own node has none, which is
// how btnImportClick tells it from a folder.
constexpr int kFolderRole = Qt::UserRole + 1;

}  // namespace

TFrmImportPST::TFrmImportPST(QWidget* owner) : QDialog(owner) {
    setWindowTitle(QStringLiteral("Import from Outlook"));
    // Made without a parent, like the other boxes and buttons here; the dialog's layout adopts
    // them at the end.
    gbFolders = new QGroupBox(QStringLiteral("Folders:"));
    tvMailBox = new QTreeWidget;
    tvMailBox->setObjectName(QStringLiteral("tvMailBox"));
    tvMailBox->setHeaderHidden(true);
    tvMailBox->setContextMenuPolicy(Qt::CustomContextMenu);
    (new QVBoxLayout(gbFolders))->addWidget(tvMailBox);
    menuDirectoriesRight = new QMenu(this);
    miCheckSubFolders = menuDirectoriesRight->addAction(QStringLiteral("Check Subfolders"));
    miUncheckSubFolders = menuDirectoriesRight->addAction(QStringLiteral("Uncheck Subfolders"));
    connect(tvMailBox, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { menuDirectoriesRight->popup(tvMailBox->viewport()->mapToGlobal(at)); });
    connect(miCheckSubFolders, &QAction::triggered, this, [this] { tickBelow(tvMailBox->currentItem(), true); });
    connect(miUncheckSubFolders, &QAction::triggered, this, [this] { tickBelow(tvMailBox->currentItem(), false); });
    // Makes the changed item the current one, which is the item the context menu acts on.
    // setCurrentItem does not change the item's data, so the handler does not start itself again.
    connect(tvMailBox, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item) {
        tvMailBox->setCurrentItem(item);
        CheckButtons();
    });

    gbVariables = new QGroupBox(QStringLiteral("Variables"));
    chklFields = new QListWidget;
    chklFields->setObjectName(QStringLiteral("chklFields"));
    chklFields->setContextMenuPolicy(Qt::CustomContextMenu);
    // Row i is field i, and btnImportClick passes the ticks on in row order, so the rows must not
    // be sorted or moved.
    for (int i = 0; i < PstImport::kOutlookFieldCount; ++i) {
        auto* item = new QListWidgetItem(PstImport::FieldDisplayName(i), chklFields);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        item->setCheckState(Qt::Checked);
    }
    (new QVBoxLayout(gbVariables))->addWidget(chklFields);
    menuFieldsRight = new QMenu(this);
    miCheckAllFields = menuFieldsRight->addAction(QStringLiteral("Check All"));
    miUncheckAllFields = menuFieldsRight->addAction(QStringLiteral("Uncheck All"));
    connect(chklFields, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { menuFieldsRight->popup(chklFields->viewport()->mapToGlobal(at)); });
    auto tickFields = [this](bool ticked) {
        for (int i = 0; i < chklFields->count(); ++i) chklFields->item(i)->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
        CheckButtons();
    };
    connect(miCheckAllFields, &QAction::triggered, this, [tickFields] { tickFields(true); });
    connect(miUncheckAllFields, &QAction::triggered, this, [tickFields] { tickFields(false); });
    // Connected after the rows are filled: their first ticks would otherwise run CheckButtons
    // before btnImport exists.
    connect(chklFields, &QListWidget::itemChanged, this, [this] { CheckButtons(); });

    btnImport = new QPushButton(QStringLiteral("Import"));
    btnImport->setObjectName(QStringLiteral("btnImport"));
    btnCancel = new QPushButton(QStringLiteral("Cancel"));
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    // Push buttons in a QDialog are auto-default unless told otherwise. Without this, Enter in the
    // tree or the list could press one of them.
    btnImport->setAutoDefault(false);
    btnCancel->setAutoDefault(false);
    connect(btnImport, &QPushButton::clicked, this, &TFrmImportPST::btnImportClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* boxes = new QHBoxLayout;
    boxes->addWidget(gbFolders, 1);
    boxes->addWidget(gbVariables, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnImport);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(boxes);
    layout->addLayout(buttons);

    importer_.OnProgress = [](const QString& text, double percent) { KMisc::SetGaugeDlg(text, percent, false); };
}

TFrmImportPST::~TFrmImportPST() = default;

// Ticks the item itself and then everything below it. item is null when the menu is used with no
// current item. The handler for itemChanged moves the current item during the walk, which does no
// harm as the walk follows the pointer it was given.
void TFrmImportPST::tickBelow(QTreeWidgetItem* item, bool ticked) {
    if (!item) return;
    std::function<void(QTreeWidgetItem*)> tick = [&](QTreeWidgetItem* i) {
        i->setCheckState(0, ticked ? Qt::Checked : Qt::Unchecked);
        for (int c = 0; c < i->childCount(); ++c) tick(i->child(c));
    };
    tick(item);
    CheckButtons();
}

// Import needs a ticked field and a ticked node. The store's own node is enough here;
// btnImportClick answers that case with a message.
void TFrmImportPST::CheckButtons() {
    bool field = false;
    for (int i = 0; i < chklFields->count(); ++i) field = field || chklFields->item(i)->checkState() == Qt::Checked;
    bool node = false;
    for (QTreeWidgetItemIterator it(tvMailBox); *it && !node; ++it) node = (*it)->checkState(0) == Qt::Checked;
    btnImport->setEnabled(field && node);
}

// Needs store_ to be set. The nodes start unticked with signals blocked, so the caller runs
// CheckButtons afterwards.
void TFrmImportPST::GetFolderRoot() {
    tvMailBox->clear();
    const QSignalBlocker quiet(tvMailBox);
    auto* root = new QTreeWidgetItem(tvMailBox, {store_->DisplayName()});
    root->setCheckState(0, Qt::Unchecked);
    std::function<void(QTreeWidgetItem*, const kv::mail::StoreFolder&)> add = [&](QTreeWidgetItem* parent,
                                                                                const kv::mail::StoreFolder& folder) {
        // f has to stay a reference: its address is stored in the node, and the address of a copy
        // would be dead after the pass. A folder called Inbox with 12 messages shows as "Inbox
        // (12)", its subfolders not added in.
        for (const kv::mail::StoreFolder& f : folder.folders) {
            auto* node = new QTreeWidgetItem(parent, {f.name + QStringLiteral(" (") + QString::number(f.messageCount) + u')'});
            node->setCheckState(0, Qt::Unchecked);
            node->setData(0, kFolderRole, QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(&f)));
            add(node, f);
        }
    };
    add(root, store_->Root());
    tvMailBox->expandAll();
    tvMailBox->setCurrentItem(root);
}

// Returns false with a message when the file can't be opened; after that the answer is
// RunForStore's.
bool TFrmImportPST::GetEmailsFromPST(const QString& fileName, const QString& outputFolder) {
    outputFolder_ = outputFolder;
    KMisc::SetGaugeDlg(QStringLiteral("Opening PST"), 0, false);
    QString error;
    store_ = PstImport::OpenPst(fileName, &error);
    KMisc::SetGaugeDlg(QString(), 0, false);
    if (!store_) {
        KMisc::hvShowMessage(error);
        return false;
    }
    // Moving store_ into the parameter leaves the member empty until RunForStore moves the store
    // back.
    return RunForStore(std::move(store_), outputFolder);
}

// The tree must be rebuilt straight after store_ is replaced, because nodes from an earlier store
// would point into freed folders.
bool TFrmImportPST::RunForStore(std::unique_ptr<kv::mail::MailStore> store, const QString& outputFolder) {
    store_ = std::move(store);
    outputFolder_ = outputFolder;
    GetFolderRoot();
    CheckButtons();
    return exec() == QDialog::Accepted;
}

// Each failure sets error and leaves made false, so one exit clears the gauge, restores the cursor
// and shows the message.
void TFrmImportPST::btnImportClick() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    std::vector<bool> fields;
    for (int i = 0; i < chklFields->count(); ++i) fields.push_back(chklFields->item(i)->checkState() == Qt::Checked);
    std::vector<const kv::mail::StoreFolder*> folders;
    bool anyNode = false;
    for (QTreeWidgetItemIterator it(tvMailBox); *it; ++it) {
        // Ticking a folder does not tick its subfolders, so only the nodes ticked themselves are
        // gathered.
        if ((*it)->checkState(0) != Qt::Checked) continue;
        anyNode = true;
        const QVariant v = (*it)->data(0, kFolderRole);
        // With only the store's node ticked, anyNode is true and folders stays empty, which leads
        // to "No Emails." below.
        if (v.isValid()) folders.push_back(reinterpret_cast<const kv::mail::StoreFolder*>(v.value<quintptr>()));
    }
    QString error;
    bool made = false;
    if (!anyNode)
        error = QStringLiteral("No Folder selected.");
    else if (folders.empty())
        error = QStringLiteral("No Emails.");  // store nodes carry no messages of their own
    else
        made = importer_.Import(*store_, folders, fields, outputFolder_, &error);
    KMisc::SetGaugeDlg(QString(), 0, false);
    QApplication::restoreOverrideCursor();
    if (!made) {
        // The dialog stays open with its ticks, so the user can change them and try again.
        KMisc::hvShowMessage(error);
        return;
    }
    // Messages that could not be read do not undo the import: they are listed, and the dialog is
    // still accepted.
    if (!importer_.FolderErrors().isEmpty())
        KMisc::hvShowMessage(QStringLiteral("Some messages could not be read:\n") + importer_.FolderErrors().join(u'\n'));
    accept();
}
