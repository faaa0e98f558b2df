/*
 * Edits a working copy of the custom stop list in a list box. Execute() copies the shared list in,
 * runs the dialog and writes the copy back only when it is accepted, so Cancel discards the edits.
 * Adding, editing and importing go the same way: an entry is skipped if it is already held,
 * otherwise put in at its sorted place, and then the whole box is normalised through FixStopWords.
 * Anything that rebuilds the box also loses the selection, so the handlers end by refreshing the
 * buttons.
 */
#include "forms/textmining/StopWordsFrm.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>


#include "core/KMiscOptions.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "forms/textmining/Newwdlg.h"
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/StringCompare.h"
#include "textmining/StopWordsFrm.h"

namespace StopWordsFrm {
TStopwordsDlg* StopwordsDlg = nullptr;
}

TStopwordsDlg::TStopwordsDlg(QWidget* owner) : QDialog(owner) {
    setWindowTitle(QStringLiteral("Stop words "));
    StopListView2 = new QListWidget(this);
    StopListView2->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto button = [this](const QString& caption, const QString& hint) {
        auto* b = new QPushButton(caption, this);
        b->setToolTip(hint);
        return b;
    };
    AddExclusionBtn = button(QStringLiteral("Add"), QStringLiteral("Add words"));
    RemoveBtn = button(QStringLiteral("Remove"), QStringLiteral("Remove selected words from the list"));
    Editbtn = button(QStringLiteral("Edit"), QStringLiteral("Edit selected words"));
    Editbtn->setEnabled(false);
    ImportBtn = button(QStringLiteral("Import"), QStringLiteral("Import dictionary from other file formats"));
    OKBtn = button(QStringLiteral("OK"), QString());
    CancelBtn = button(QStringLiteral("Cancel "), QString());

    auto* side = new QVBoxLayout;
    for (QPushButton* b : {AddExclusionBtn, RemoveBtn, Editbtn, ImportBtn}) side->addWidget(b);
    side->addStretch();
    side->addWidget(OKBtn);
    side->addWidget(CancelBtn);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(StopListView2, 1);
    layout->addLayout(side);

    connect(AddExclusionBtn, &QPushButton::clicked, this, &TStopwordsDlg::AddExclusionBtnClick);
    connect(RemoveBtn, &QPushButton::clicked, this, &TStopwordsDlg::RemoveBtnClick);
    connect(Editbtn, &QPushButton::clicked, this, &TStopwordsDlg::EditbtnClick);
    connect(ImportBtn, &QPushButton::clicked, this, &TStopwordsDlg::ImportBtnClick);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(StopListView2, &QListWidget::itemSelectionChanged, this, &TStopwordsDlg::RefreshButtons);

    RunEntryDialog = [](TNewWord& dlg) { return dlg.exec() == QDialog::Accepted; };
    ChooseImportFile = [this] {
        return QFileDialog::getOpenFileName(this, QString(), KMisc::DictPath,
                                            QStringLiteral("Stop words lists (*.stop)"));
    };
    RefreshButtons();
}

QStringList TStopwordsDlg::Items() const {
    QStringList items;
    for (int i = 0; i < StopListView2->count(); ++i) items << StopListView2->item(i)->text();
    return items;
}

// Walks back from the end past the entries that sort after the new one, so the box must already be
// in order. Adding BAT to APPLE and CAT starts at 2, steps over CAT to 1, stops at APPLE and
// inserts at 1. An equal entry goes after the one already there.
void TStopwordsDlg::addSorted(const QString& entry) {
    // The list box keeps the stop list's own order: locale-aware, ignoring case.
    int pos = StopListView2->count();
    while (pos > 0 && kv::rt::AnsiCompareText(StopListView2->item(pos - 1)->text(), entry) > 0) --pos;
    StopListView2->insertItem(pos, entry);
}

// Compares without regard to case, so "Cat" counts as held when "CAT" is in the box.
bool TStopwordsDlg::holds(const QString& entry) const {
    for (int i = 0; i < StopListView2->count(); ++i)
        if (kv::rt::AnsiSameText(StopListView2->item(i)->text(), entry)) return true;
    return false;
}

// Entries are trimmed and blank ones dropped, and each is sorted in by addSorted, so the shared
// list need not arrive in order. Duplicates are not looked for at this point.
void TStopwordsDlg::LoadFromCustomList() {
    StopListView2->clear();
    for (const QString& entry : StopWordsFrm::CustomStopList) {
        const QString trimmed = entry.trimmed();
        if (!trimmed.isEmpty()) addSorted(trimmed);
    }
    RefreshButtons();
}

void TStopwordsDlg::ApplyToCustomList() {
    // The copy is taken before the list is replaced and compared only after normalising. Pressing
    // OK without a real change therefore leaves the project's modified flag alone.
    const QStringList before = StopWordsFrm::CustomStopList;
    StopWordsFrm::CustomStopList = Items();
    StopWordsFrm::FixStopWords(StopWordsFrm::CustomStopList);
    // The list is kept with the project, so a change is one to save.
    if (StopWordsFrm::CustomStopList != before) KMisc::ProjectModified = true;
}

bool TStopwordsDlg::Execute() {
    LoadFromCustomList();
    if (exec() != QDialog::Accepted) return false;
    ApplyToCustomList();
    return true;
}

// Rebuilds the box from the normalised entries. The old items are destroyed, so item pointers and
// the selection do not survive this call.
void TStopwordsDlg::FixStopListView() {
    QStringList items = Items();
    StopWordsFrm::FixStopWords(items);
    StopListView2->clear();
    StopListView2->addItems(items);
}

void TStopwordsDlg::AddExclusionBtnClick() {
    TNewWord dlg(this);
    if (!RunEntryDialog(dlg)) return;
    for (const QString& line : dlg.Lines()) {
        // The entry dialog upper-cases typed text, but a paste made with the mouse can still hold
        // lower case, so each line is converted again here.
        const QString entry = kv::rt::WideUpperCase(line).trimmed();
        if (!holds(entry)) addSorted(entry);
    }
    FixStopListView();
    RefreshButtons();
}

void TStopwordsDlg::RemoveBtnClick() {
    StopListView2->setUpdatesEnabled(false);
    // Goes from the last row to the first, because taking a row out shifts the later ones up and a
    // forward loop would skip some. takeItem() gives up ownership, hence the delete.
    for (int i = StopListView2->count() - 1; i >= 0; --i)
        if (StopListView2->item(i)->isSelected()) delete StopListView2->takeItem(i);
    StopListView2->setUpdatesEnabled(true);
    RefreshButtons();
}

void TStopwordsDlg::EditbtnClick() {
    const QList<QListWidgetItem*> selected = StopListView2->selectedItems();
    if (selected.isEmpty()) return;
    TNewWord dlg(this);
    dlg.setWindowTitle(QStringLiteral("Edit stop words"));
    dlg.Label1->setText(QStringLiteral("Words to edit:"));
    QStringList lines;
    // Collected by row, so the words appear in the order of the list; selectedItems() promises no
    // such order.
    for (int i = 0; i < StopListView2->count(); ++i)
        if (StopListView2->item(i)->isSelected()) lines << StopListView2->item(i)->text();
    dlg.Edit1->setPlainText(lines.join(u'\n'));
    if (RunEntryDialog(dlg)) {
        // The old entries are removed only after OK, so Cancel leaves the list untouched. They
        // must go before the new lines are tested: an unedited CAT would otherwise be found by
        // holds(), not added again, and then lost with the selection.
        for (int i = StopListView2->count() - 1; i >= 0; --i)
            if (StopListView2->item(i)->isSelected()) delete StopListView2->takeItem(i);
        for (const QString& line : dlg.Lines()) {
            const QString entry = kv::rt::WideUpperCase(line).trimmed();
            if (!holds(entry)) addSorted(entry);
        }
        FixStopListView();
    }
    RefreshButtons();
}

void TStopwordsDlg::ImportBtnClick() {
    const QString fileName = ChooseImportFile();
    if (fileName.isEmpty()) return;
    QStringList lines;
    // The file is read completely before the box is touched, so a read error is reported and
    // leaves the list as it was.
    try {
        lines = StopWordsFrm::LoadStopFile(fileName);
    } catch (const kv::rt::EInOutError& e) {
        KMisc::ErrorMessage(e.Message());
        return;
    }
    // Repainting is held back while entries are inserted one at a time and the box is then
    // rebuilt.
    StopListView2->setUpdatesEnabled(false);
    for (const QString& line : lines)
        if (!holds(line)) addSorted(line);
    FixStopListView();
    StopListView2->setUpdatesEnabled(true);
    // Brings the editor back to the front after the file chooser has closed.
    raise();
    activateWindow();
    RefreshButtons();
}

// Removing and editing both work on the selection, so both buttons are enabled only while it is
// not empty.
void TStopwordsDlg::RefreshButtons() {
    const bool any = !StopListView2->selectedItems().isEmpty();
    RemoveBtn->setEnabled(any);
    Editbtn->setEnabled(any);
}
