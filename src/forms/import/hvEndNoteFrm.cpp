/*
 * Shows the dialog for an older reference library and writes the chosen fields and groups as the
 * working case table. ImportEndNote leads: it reads the library into FEndnote, fills the tree and
 * the field list, runs the dialog modally and hands FEndnote to WriteEndNoteTable. The user's
 * ticks travel through the FActive flags of FEndnote's fields and groups, which RefreshButtons and
 * the tree handlers copy from the widgets. The functions in the namespace lay out and remember the
 * options, and TEndNoteX8Dlg uses them too, so a change there alters both dialogs.
 */
#include "forms/import/hvEndNoteFrm.h"

#include "core/KMiscMessages.h"
#include "core/KMiscOptions.h"
#include "import/documents/DocumentConversion.h"
#include "import/references/EndNoteImport.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace hvEndNoteFrm;

namespace {

// Section of the program options shared by both library dialogs, so what one saves the other
// offers.
const QString kEndNoteSection = QStringLiteral("ENDNOTE");
// Holds a group's index in FEndnote.Groups() plus one. A node without the value reads as 0, so 0
// means no group: index 0 is stored as 1, index 2 as 3.
constexpr int kGroupRole = Qt::UserRole + 1;

// Shows the wait cursor for the length of a scope. Qt keeps override cursors on a stack, so the
// destructor takes back just the one set here, on early returns as well.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

// With Qt::ActionsContextMenu the widget builds its menu from its own actions, so adding them is
// enough. The lambdas copy set, because the reference may end with this call while the actions
// live as long as w.
void addMenu(QWidget* w, const QString& check, const QString& uncheck, const std::function<void(bool)>& set) {
    w->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* on = new QAction(check, w);
    auto* off = new QAction(uncheck, w);
    QObject::connect(on, &QAction::triggered, w, [set] { set(true); });
    QObject::connect(off, &QAction::triggered, w, [set] { set(false); });
    w->addAction(on);
    w->addAction(off);
}

}  // namespace

namespace hvEndNoteFrm {

// Runs once per dialog, since it installs the dialog's layout and a widget takes only one.
// variables and groups must already exist; the layout makes them children of dialog. Signals are
// left for the caller to connect.
LibraryOptions BuildLibraryDialog(QDialog* dialog, QWidget* variables, QWidget* groups) {
    LibraryOptions o;
    o.gbOptions = new QGroupBox(QStringLiteral("Importation options"), dialog);
    o.chkPDF = new QCheckBox(QStringLiteral("Import Documents"), o.gbOptions);
    o.chkRemoveImage = new QCheckBox(QStringLiteral("Remove Images"), o.gbOptions);
    o.chkOnDisk = new QCheckBox(QStringLiteral("On disk only"), o.gbOptions);
    o.FastPDF = new QCheckBox(QStringLiteral("Fast PDF importation (text only)"), o.gbOptions);
    o.chkPDF->setObjectName(QStringLiteral("chkPDF"));
    o.chkRemoveImage->setObjectName(QStringLiteral("chkRemoveImage"));
    o.chkOnDisk->setObjectName(QStringLiteral("chkOnDisk"));
    o.FastPDF->setObjectName(QStringLiteral("FastPDF"));
    o.chkRemoveImage->setChecked(true);
    // Documents come from the library's own folder only; nothing is fetched from the addresses
    // a library holds, so the box stays ticked.
    o.chkOnDisk->setChecked(true);
    o.chkOnDisk->setEnabled(false);
    o.chkOnDisk->setToolTip(QStringLiteral("Documents are taken from the library's PDF folder only"));
    auto* options = new QVBoxLayout(o.gbOptions);
    for (QCheckBox* b : {o.chkPDF, o.chkRemoveImage, o.chkOnDisk, o.FastPDF}) options->addWidget(b);
    o.btnOK = new QPushButton(QStringLiteral("OK"), dialog);
    o.btnOK->setObjectName(QStringLiteral("btnOK"));
    o.btnOK->setDefault(true);
    o.btnCancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    o.btnCancel->setObjectName(QStringLiteral("btnCancel"));
    auto* lists = new QHBoxLayout;
    lists->addWidget(variables);
    lists->addWidget(groups);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(o.btnOK);
    buttons->addWidget(o.btnCancel);
    auto* box = new QVBoxLayout(dialog);
    // The stretch of 1 hands extra height to the two lists rather than to the options and buttons.
    box->addLayout(lists, 1);
    box->addWidget(o.gbOptions);
    box->addLayout(buttons);
    dialog->resize(640, 480);
    return o;
}

// Matches saved names against the item texts, so the list must be filled before the call. A saved
// name that this library does not offer is passed over, and the next save drops it.
void LoadLibraryOptions(QListWidget* fields, const LibraryOptions& o) {
    // Semicolons around the list and the name make the match whole. With "Secondary Author;Year"
    // saved, ";Author;" is not found in ";Secondary Author;Year;", where a plain search for
    // "Author" would succeed. With nothing saved the string is ";;", and the test for an empty
    // text below keeps a nameless field from matching it.
    const QString saved = u';' + KMisc::GetProgramOption(kEndNoteSection, QStringLiteral("SavedFields"), QString()) + u';';
    {
        // Keeps the restored ticks from running the dialog's itemChanged handler row by row. The
        // caller has to refresh its buttons afterwards.
        const QSignalBlocker quiet(fields);
        for (int i = 0; i < fields->count(); ++i) {
            QListWidgetItem* item = fields->item(i);
            const bool on = !item->text().isEmpty() && saved.contains(u';' + item->text() + u';');
            item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
        }
    }
    o.chkPDF->setChecked(KMisc::GetProgramOption(kEndNoteSection, QStringLiteral("Import doc"), false));
    o.chkRemoveImage->setChecked(KMisc::GetProgramOption(kEndNoteSection, QStringLiteral("Remove Image"), true));
    o.FastPDF->setChecked(KMisc::GetProgramOption(kEndNoteSection, QStringLiteral("Fast PDF"), false));
    o.chkOnDisk->setChecked(true);
}

// Joins the names in the form LoadLibraryOptions searches: ticks on Year and Title are stored as
// "Year;Title". With no field ticked an empty string is stored, and the next load leaves the rows
// unticked.
void SaveLibraryOptions(const QListWidget* fields, const LibraryOptions& o) {
    QStringList ticked;
    for (int i = 0; i < fields->count(); ++i)
        if (fields->item(i)->checkState() == Qt::Checked) ticked << fields->item(i)->text();
    KMisc::SetProgramOption(kEndNoteSection, QStringLiteral("SavedFields"), ticked.join(u';'));
    KMisc::SetProgramOption(kEndNoteSection, QStringLiteral("Import doc"), o.chkPDF->isChecked() ? 1 : 0);
    KMisc::SetProgramOption(kEndNoteSection, QStringLiteral("On Disk"), 1);
    KMisc::SetProgramOption(kEndNoteSection, QStringLiteral("Remove Image"), o.chkRemoveImage->isChecked() ? 1 : 0);
    KMisc::SetProgramOption(kEndNoteSection, QStringLiteral("Fast PDF"), o.FastPDF->isChecked() ? 1 : 0);
}

}  // namespace hvEndNoteFrm

// Builds the two lists first, because BuildLibraryDialog places them in the layout, and connects
// the signals last. The lists stay empty until ImportEndNote fills them.
TEndNoteImportDlg::TEndNoteImportDlg(QWidget* owner) : QDialog(owner) {
    setWindowTitle(QStringLiteral("Select the variables"));
    setObjectName(QStringLiteral("EndNoteImportDlg"));
    gbVariables = new QGroupBox(QStringLiteral("Select variables to import:"), this);
    chkListField = new QListWidget(gbVariables);
    chkListField->setObjectName(QStringLiteral("chkListField"));
    (new QVBoxLayout(gbVariables))->addWidget(chkListField);
    gbGroups = new QGroupBox(QStringLiteral("Groups"), this);
    tvGroups = new QTreeWidget(gbGroups);
    tvGroups->setObjectName(QStringLiteral("tvGroups"));
    tvGroups->setHeaderHidden(true);
    tvGroups->setEditTriggers(QAbstractItemView::NoEditTriggers);
    (new QVBoxLayout(gbGroups))->addWidget(tvGroups);
    const hvEndNoteFrm::LibraryOptions parts = hvEndNoteFrm::BuildLibraryDialog(this, gbVariables, gbGroups);
    gbOptions = parts.gbOptions;
    chkPDF = parts.chkPDF;
    chkRemoveImage = parts.chkRemoveImage;
    chkOnDisk = parts.chkOnDisk;
    FastPDF = parts.FastPDF;
    btnOK = parts.btnOK;
    btnCancel = parts.btnCancel;

    addMenu(chkListField, QStringLiteral("Check All"), QStringLiteral("Uncheck All"), [this](bool on) { checkFields(on); });
    addMenu(tvGroups, QStringLiteral("Check all groups"), QStringLiteral("Uncheck all groups"),
            [this](bool on) { CheckTreeView(on); });
    // Code in this class that sets ticks blocks the widget's signals first, so these two handlers
    // answer to the user's clicks.
    connect(chkListField, &QListWidget::itemChanged, this, [this] { RefreshButtons(); });
    connect(tvGroups, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* node) { tvGroupsNodeCheckedChanged(node); });
    // clicked is not sent by setChecked, so LoadOptions starts no refresh through it and
    // ImportEndNote calls RefreshButtons itself.
    connect(chkPDF, &QCheckBox::clicked, this, [this] { RefreshButtons(); });
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Returns true only when WriteEndNoteTable succeeded. Cancel returns false without a message from
// here, and so does a reading that ends with ready false; the other failures are told first.
bool TEndNoteImportDlg::ImportEndNote(const QString& libraryFile, const QString& workFolder) {
    // Starts from a closed library, whatever state an earlier call left behind.
    FEndnote.CloseEndNote();
    bool ready = false;
    {
        // The block ends before exec, so the dialog opens with the normal cursor.
        WaitCursor wait;
        if (FEndnote.GetEndnoteFileInfo(libraryFile)) {
            try {
                // Fills the tree as well as the reader's groups. An exception from this call or
                // the next closes the library and shows its text.
                GetGroups();
                ready = FEndnote.GetEndNoteReferences();
            } catch (const std::exception& e) {
                FEndnote.CloseEndNote();
                KMisc::hvShowMessage(QString::fromUtf8(e.what()));
                return false;
            }
        } else {
            KMisc::hvShowMessage(QStringLiteral(
                "Korvadel currently does not support .ENL files from EndNote X8 or X9.\r\nWe are working on this and should "
                "release an updated version soon.\r\nMeanwhile, please export the references to a RIS file and import "
                "this file.\r\n\r\nFollow us on social media to be kept informed about this upcoming fix!"));
            return false;
        }
    }
    if (!ready) return false;
    AddVariablesToCheckList();
    // The list was filled and ticked with signals blocked, so this call is what first copies the
    // ticks to FActive and enables or disables OK.
    RefreshButtons();
    if (tvGroups->topLevelItemCount() > 0) tvGroups->setCurrentItem(tvGroups->topLevelItem(0));
    if (exec() != QDialog::Accepted) {
        FEndnote.CloseEndNote();
        return false;
    }
    WaitCursor wait;
    // Reached only after OK, so a cancelled import leaves the remembered options as they were.
    SaveOptions();
    // Brings the FActive flags in line with the field ticks once more before the table is written.
    RefreshButtons();
    EndNoteImportOptions options;
    options.allReferences = FAllReferences;
    options.importDocuments = chkPDF->isChecked();
    options.removeImages = chkRemoveImage->isChecked();
    // Set outside EndNoteImportOptions, so it has to be in place before the writing starts.
    ImportDocFrm::FastPDFImport = FastPDF->isChecked();
    QString error;
    QString folder = workFolder;
    // Gives the folder a closing slash where it has none: "work" becomes "work/", and "work/"
    // stays.
    if (!folder.endsWith(u'/')) folder += u'/';
    const bool made = WriteEndNoteTable(
        FEndnote, folder, options,
        [](const QString& what, double percent) { KMisc::SetGaugeDlg(what, percent, false); }, &error);
    // Comes after the writing, which works from FEndnote, and on success and failure alike.
    FEndnote.CloseEndNote();
    if (!made) KMisc::hvShowMessage(error);
    return made;
}

// Builds the tree: All References, then All Groups with the sets below it and their groups below
// those. Only group nodes carry kGroupRole, so the others can't switch a group's FActive. A
// library without sets gets the first node alone.
void TEndNoteImportDlg::GetGroups() {
    const QSignalBlocker quiet(tvGroups);
    tvGroups->clear();
    FEndnote.GetGroups();
    auto node = [](QTreeWidgetItem* item) {
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, Qt::Unchecked);
        return item;
    };
    // Has to stay the first top-level node: CheckTreeView and tvGroupsNodeCheckedChanged know it
    // by topLevelItem(0).
    tvGroups->addTopLevelItem(node(new QTreeWidgetItem({QStringLiteral("All References")})));
    if (!FEndnote.GroupSets().empty()) {
        QTreeWidgetItem* all = node(new QTreeWidgetItem({QStringLiteral("All Groups")}));
        tvGroups->addTopLevelItem(all);
        for (const auto& set : FEndnote.GroupSets()) {
            QTreeWidgetItem* s = node(new QTreeWidgetItem(all, {set->FName}));
            // A set names its groups by id, so each id is looked up among the groups; one that
            // matches none gets no node.
            for (const QString& id : set->FGroups)
                for (size_t i = 0; i < FEndnote.Groups().size(); ++i)
                    if (FEndnote.Groups()[i]->FID == id) {
                        QTreeWidgetItem* g = node(new QTreeWidgetItem(s, {FEndnote.Groups()[i]->FName}));
                        g->setData(0, kGroupRole, qulonglong(i + 1));
                    }
        }
    }
    tvGroups->expandAll();
}

void TEndNoteImportDlg::AddVariablesToCheckList() {
    const QSignalBlocker quiet(chkListField);
    chkListField->clear();
    for (size_t i = 0; i < FEndnote.Fields().size(); ++i) {
        auto* item = new QListWidgetItem(FEndnote.Fields()[i].FDescription, chkListField);
        // Ties the row to its field, so RefreshButtons does not depend on the row's place in the
        // list.
        item->setData(Qt::UserRole, qulonglong(i));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    LoadOptions();
}

void TEndNoteImportDlg::LoadOptions() {
    // The braces fill LibraryOptions by position, so the order must follow the struct's. Two check
    // boxes swapped here would still compile and mix up the saved options.
    hvEndNoteFrm::LoadLibraryOptions(chkListField, {gbOptions, chkPDF, chkRemoveImage, chkOnDisk, FastPDF, btnOK, btnCancel});
}

void TEndNoteImportDlg::SaveOptions() {
    hvEndNoteFrm::SaveLibraryOptions(chkListField, {gbOptions, chkPDF, chkRemoveImage, chkOnDisk, FastPDF, btnOK, btnCancel});
}

// Copies the field ticks to FActive and sets which controls can be used. OK needs at least one
// ticked field and one ticked node, and All References counts as a node.
void TEndNoteImportDlg::RefreshButtons() {
    bool anyField = false;
    for (int i = 0; i < chkListField->count(); ++i) {
        const bool on = chkListField->item(i)->checkState() == Qt::Checked;
        const size_t index = size_t(chkListField->item(i)->data(Qt::UserRole).toULongLong());
        // The bounds test keeps a row whose index has no field from writing past the end.
        if (index < FEndnote.Fields().size()) FEndnote.Fields()[index].FActive = on;
        anyField = anyField || on;
    }
    bool anyNode = false;
    for (QTreeWidgetItemIterator it(tvGroups); *it; ++it) anyNode = anyNode || (*it)->checkState(0) == Qt::Checked;
    btnOK->setEnabled(anyField && anyNode);
    chkRemoveImage->setEnabled(chkPDF->isChecked());
    chkOnDisk->setEnabled(false);
}

// With the list blocked, changing 40 rows causes one refresh instead of up to 40.
void TEndNoteImportDlg::checkFields(bool checked) {
    {
        const QSignalBlocker quiet(chkListField);
        for (int i = 0; i < chkListField->count(); ++i) chkListField->item(i)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    }
    RefreshButtons();
}

// Sets the groups' flags itself, since the blocked signals do not reach
// tvGroupsNodeCheckedChanged.
void TEndNoteImportDlg::CheckTreeView(bool checked) {
    {
        const QSignalBlocker quiet(tvGroups);
        for (QTreeWidgetItemIterator it(tvGroups); *it; ++it)
            if (*it != tvGroups->topLevelItem(0)) (*it)->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
        // All References and a choice of groups exclude each other, so ticking the groups takes
        // its tick away.
        if (checked && tvGroups->topLevelItemCount() > 0) tvGroups->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
    }
    FAllReferences = false;
    for (QTreeWidgetItemIterator it(tvGroups); *it; ++it) {
        const qulonglong g = (*it)->data(0, kGroupRole).toULongLong();
        // A stored 3 addresses Groups()[2]; the 0 of a node without a group is skipped.
        if (g > 0 && g <= FEndnote.Groups().size()) FEndnote.Groups()[g - 1]->FActive = (*it)->checkState(0) == Qt::Checked;
    }
    RefreshButtons();
}

// Carries one changed tick through the tree: down to the nodes below, up through the parents, and
// against All References. FAllReferences and the groups' flags are brought in line before the
// buttons are refreshed.
void TEndNoteImportDlg::tvGroupsNodeCheckedChanged(QTreeWidgetItem* node) {
    // Together with the blocker below, changing_ stops the ticks set here from starting the
    // handler again.
    if (changing_ || !node) return;
    changing_ = true;
    {
        const QSignalBlocker quiet(tvGroups);
        const Qt::CheckState state = node->checkState(0);
        QTreeWidgetItem* all = tvGroups->topLevelItem(0);
        if (node == all) {
            // Ticking All References clears the other nodes, so the last loop then turns the flags
            // of the shown groups off.
            if (state == Qt::Checked)
                for (QTreeWidgetItemIterator it(tvGroups); *it; ++it)
                    if (*it != all) (*it)->setCheckState(0, Qt::Unchecked);
            FAllReferences = state == Qt::Checked;
        } else {
            all->setCheckState(0, Qt::Unchecked);
            FAllReferences = false;
            // Declared as std::function so that the lambda can call itself by name.
            std::function<void(QTreeWidgetItem*)> down = [&](QTreeWidgetItem* n) {
                for (int i = 0; i < n->childCount(); ++i) {
                    n->child(i)->setCheckState(0, state);
                    down(n->child(i));
                }
            };
            down(node);
            // A parent is ticked exactly when its direct children all are. With two of a set's
            // three groups ticked the set stays unticked; the third tick sets it, and the walk
            // goes on to All Groups. The order is upward because each level reads the one just
            // corrected.
            for (QTreeWidgetItem* p = node->parent(); p; p = p->parent()) {
                bool every = true;
                for (int i = 0; i < p->childCount(); ++i) every = every && p->child(i)->checkState(0) == Qt::Checked;
                p->setCheckState(0, every ? Qt::Checked : Qt::Unchecked);
            }
        }
        // Goes over the whole tree, because one click can change many groups.
        for (QTreeWidgetItemIterator it(tvGroups); *it; ++it) {
            const qulonglong g = (*it)->data(0, kGroupRole).toULongLong();
            if (g > 0 && g <= FEndnote.Groups().size())
                FEndnote.Groups()[g - 1]->FActive = (*it)->checkState(0) == Qt::Checked;
        }
    }
    changing_ = false;
    RefreshButtons();
}

