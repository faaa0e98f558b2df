/*
 * Lets the user pick one code and tick document variables, then runs the redaction over the open
 * case table. Each showing goes through FormActivate, which fills both lists when the project
 * differs from the one they were made for. Changes in either list end in UpdateButtons, so OK is
 * enabled only with a real code and at least one ticked variable. OkBtnClick turns the choices
 * into a request, optionally saves the project under a new name first, does the work behind a
 * progress gauge and finally has the main window read the case again.
 */
#include "forms/document/RedactFrm.h"

#include <exception>

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "codebook/Codebook.h"
#include "codebook/CodeTreeModel.h"
#include "core/CaseTableHost.h"
#include "core/DataM.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "document/CodingCommands.h"
#include "document/Redaction.h"
#include "forms/document/DocumentCoding.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/mainwindow/MainUnit.h"
#include "mainwindow/ProjectLifecycle.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"

namespace {

constexpr int kCodeRole = Qt::UserRole + 1;  // the code's name; empty for a category

}  // namespace

TRedactDlg::TRedactDlg(TMain& main) : QDialog(&main), main_(main) {
    setObjectName(QStringLiteral("RedactDlg"));
    setWindowTitle(QStringLiteral("Redact document"));
    codeList3_ = new QComboBox(this);
    codeList3_->setObjectName(QStringLiteral("CodeList3"));
    memoList_ = new QListWidget(this);
    memoList_->setObjectName(QStringLiteral("MemoList"));
    isDeleteCode_ = new QCheckBox(QStringLiteral("Delete coding after redaction"), this);
    isDeleteCode_->setObjectName(QStringLiteral("isDeleteCode"));
    isInNewFile_ = new QCheckBox(QStringLiteral("Save redacted version into a new project file"), this);
    isInNewFile_->setObjectName(QStringLiteral("isInNewFile"));
    okBtn_ = new QPushButton(QStringLiteral("OK"), this);
    okBtn_->setObjectName(QStringLiteral("OkBtn"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("CancelBtn"));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Code:"), codeList3_);
    form->addRow(QStringLiteral("Document:"), memoList_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(okBtn_);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(isDeleteCode_);
    layout->addWidget(isInNewFile_);
    layout->addLayout(buttons);

    connect(codeList3_, &QComboBox::currentIndexChanged, this, [this] { CodeList3ItemSelectedChange(); });
    connect(memoList_, &QListWidget::itemChanged, this, [this] { UpdateButtons(); });
    connect(okBtn_, &QPushButton::clicked, this, &TRedactDlg::OkBtnClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TRedactDlg::showEvent(QShowEvent* event) {
    FormActivate();
    QDialog::showEvent(event);
}

// While the project file stays the same, a second showing returns early and keeps the earlier
// ticks and code choice. The check needs both members: activated_ tells a first run apart from one
// where the project path happens to equal the initial empty activatedFor_.
void TRedactDlg::FormActivate() {
    // The lists are made once a run, and again when another project was opened since.
    const QString project = main_.project().projectFile();
    if (activated_ && project == activatedFor_) return;
    activated_ = true;
    activatedFor_ = project;
    TAdsTable* table = CaseHost().Table1();
    memoList_->clear();
    if (table && table->Active()) {
        const QString shown = main_.casesPane().shownVariable();
        // Blob fields are offered as documents, apart from R3C_N0. The variable now shown in the
        // cases pane starts ticked, compared without regard to case, so the usual choice needs no
        // click.
        for (int i = 0; i < table->FieldCount(); ++i) {
            TField* f = table->Fields()[i];
            if (f->DataType() != ftBlob || f->FieldName().compare(QLatin1String("R3C_N0"), Qt::CaseInsensitive) == 0)
                continue;
            auto* item = new QListWidgetItem(f->FieldName(), memoList_);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(f->FieldName().compare(shown, Qt::CaseInsensitive) == 0 ? Qt::Checked : Qt::Unchecked);
        }
    }
    // The first item added to an empty combo box becomes current and would signal a change,
    // running CodeList3ItemSelectedChange on a half-filled list. Signals stay blocked to the end
    // of the method, which is why UpdateButtons is called by hand after the index is set to -1.
    const QSignalBlocker quiet(codeList3_);
    codeList3_->clear();
    for (codebook::CodeItem* item : main_.coding().codebook().Tree().Items()) {
        // Two spaces per level show the tree in a flat list: a code at level 2 gets four spaces
        // before its name.
        codeList3_->addItem(QString(item->Level() * 2, u' ') + item->Name(),
                            item->IsCategory() ? QString() : item->Name());
        // The visible text carries the indent, so it can't serve as the code's name. The plain
        // name is kept under kCodeRole, where the selection handler, UpdateButtons and OkBtnClick
        // read it.
        codeList3_->setItemData(codeList3_->count() - 1, item->IsCategory() ? QString() : item->Name(), kCodeRole);
    }
    codeList3_->setCurrentIndex(-1);
    UpdateButtons();
}

// Moves on from a category to a code below it. With a category at 0, another at 1 and a code at 2,
// choosing 0 ends at 2. When no code follows, i reaches count() and the selection is cleared to
// -1. An index of -1 skips the loop and stays as it is.
void TRedactDlg::CodeList3ItemSelectedChange() {
    // A category stands for the first code at or after it.
    int i = codeList3_->currentIndex();
    while (i >= 0 && i < codeList3_->count() && codeList3_->itemData(i, kCodeRole).toString().isEmpty()) ++i;
    if (i != codeList3_->currentIndex()) {
        // Without the blocker, setting the index would call this handler again from inside itself.
        const QSignalBlocker quiet(codeList3_);
        codeList3_->setCurrentIndex(i < codeList3_->count() ? i : -1);
    }
    UpdateButtons();
}

void TRedactDlg::UpdateButtons() {
    bool ticked = false;
    for (int i = 0; i < memoList_->count(); ++i) ticked = ticked || memoList_->item(i)->checkState() == Qt::Checked;
    const bool code = codeList3_->currentIndex() >= 0 && !codeList3_->currentData(kCodeRole).toString().isEmpty();
    okBtn_->setEnabled(code && ticked);
}

void TRedactDlg::OkBtnClick() {
    // The choices are copied into the request before anything is saved or closed, so the later
    // steps no longer depend on the widgets.
    RedactFrm::RedactRequest request;
    request.code = codeList3_->currentData(kCodeRole).toString();
    for (int i = 0; i < memoList_->count(); ++i)
        if (memoList_->item(i)->checkState() == Qt::Checked) request.fields << memoList_->item(i)->text();
    request.deleteCoding = isDeleteCode_->isChecked();
    request.rights = KMisc::UserRights;
    request.user = MainUnit::CurrentUser;
    if (request.code.isEmpty() || request.fields.isEmpty()) return;
    if (isInNewFile_->isChecked()) {
        // Pending edits are stored before the save under a new name, so that the saved project
        // includes them. When saveProjectAs returns false, the method leaves with the dialog still
        // open and nothing redacted.
        main_.casesPane().SaveModifications();
        if (!main_.project().saveProjectAs()) return;
    }
    // Fetched after the save-as step, so that no table pointer from before it is used.
    TAdsTable* table = CaseHost().Table1();
    if (!table || !table->Active()) return;
    accept();
    main_.casesPane().SaveModifications();
    // Cleared so that a stop asked for during an earlier job doesn't end this one at its first
    // progress call, where the callback returns false once the flag is set.
    KMisc::StopRequested = false;
    DataM::FastBrowsing = true;
    redacted_ = 0;
    try {
        redacted_ = RedactFrm::RedactDocuments(*table, request, [](double percent) {
            KMisc::SetGaugeDlg(QStringLiteral("Redacting documents"), percent, true);
            return !KMisc::StopRequested;
        });
        // The old versions of the documents would still hold the redacted words.
        RedactFrm::DropOldDocumentVersions(*table);
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    // Reached after success, a stop or a reported std::exception alike, so the flag and the gauge
    // are reset in each of these cases. The word index is cleared and the record read again
    // because the text they were based on may have changed.
    DataM::FastBrowsing = false;
    KMisc::SetGaugeDlg(QString(), 0, false);
    if (TDM* dm = main_.dataModule()) dm->ClearWordIndex();
    main_.casesPane().ReadRecord(false, true, true);
    main_.coding().ForceBookmarkRefresh();
}
