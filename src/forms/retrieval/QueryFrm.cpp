/*
 * Runs one modal dialog in two modes over a shared store of text lines, whose first character is
 * the query type. SaveQuery and LoadQuery are the entry points: each sets the mode, the type and
 * the visible widgets, fills the list through LoadLists, runs the dialog and then recomputes the
 * global string of existing types. In between, clicks, typing and the list's menu work on that
 * state, and UpdateButtons decides whether Save or Open may be pressed. Without a store both entry
 * points return at once, so setStorage has to come first.
 */
#include "forms/retrieval/QueryFrm.h"

#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "core/KMiscMessages.h"
#include "core/KMiscNumbers.h"
#include "platform/runtime/DateTime.h"

using QueryFrm::QueryStore;

// Both name fields and both action buttons are built here, and SaveQuery or LoadQuery later hides
// the ones its mode doesn't use. The signals are connected once, so the slots have to look at
// saveMode_ instead of being rewired for each run.
TQueryDlg::TQueryDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("QueryDlg"));
    setSizeGripEnabled(true);
    resize(742, 387);
    QList = new QTreeWidget(this);
    QList->setObjectName(QStringLiteral("QList"));
    QList->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Creation Date"), QStringLiteral("Author"),
                            QStringLiteral("Description")});
    QList->setRootIsDecorated(false);
    QList->setSelectionBehavior(QAbstractItemView::SelectRows);
    QList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QList->setContextMenuPolicy(Qt::CustomContextMenu);
    // The tree has the keyboard focus while the user moves through the rows, so its key presses
    // reach the dialog only through this filter; see eventFilter.
    QList->installEventFilter(this);
    NameEdit = new QLineEdit(this);
    NameEdit->setObjectName(QStringLiteral("NameEdit"));
    NameCombo = new QComboBox(this);
    NameCombo->setObjectName(QStringLiteral("NameCombo"));
    NameCombo->setEditable(true);
    Description = new QPlainTextEdit(this);
    Description->setObjectName(QStringLiteral("Description"));
    SaveBtn = new QPushButton(QStringLiteral("Save"), this);
    SaveBtn->setObjectName(QStringLiteral("SaveBtn"));
    OpenBtn = new QPushButton(QStringLiteral(" Open "), this);
    OpenBtn->setObjectName(QStringLiteral("OpenBtn"));
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    ImportBtn = new QPushButton(QStringLiteral("Import"), this);
    ImportBtn->setObjectName(QStringLiteral("ImportBtn"));

    auto* grid = new QGridLayout(this);
    grid->addWidget(QList, 0, 0, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Query name:"), this), 1, 0);
    grid->addWidget(NameEdit, 1, 1);
    grid->addWidget(NameCombo, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("Description:"), this), 3, 0);
    grid->addWidget(Description, 3, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ImportBtn);
    buttons->addStretch();
    buttons->addWidget(SaveBtn);
    buttons->addWidget(OpenBtn);
    buttons->addWidget(CancelBtn);
    grid->addLayout(buttons, 4, 0, 1, 2);
    grid->setRowStretch(0, 1);

    PopupMenu = new QMenu(this);
    QAction* del = PopupMenu->addAction(QStringLiteral("Delete"), this, &TQueryDlg::Delete1Click);
    QAction* ren = PopupMenu->addAction(QStringLiteral("Rename..."), this, &TQueryDlg::Rename1Click);
    QAction* edit = PopupMenu->addAction(QStringLiteral("Edit description..."), this, &TQueryDlg::EditDescription1Click);
    del->setObjectName(QStringLiteral("Delete1"));
    ren->setObjectName(QStringLiteral("Rename1"));
    edit->setObjectName(QStringLiteral("EditDescription1"));
    // The three commands act on the selected row, so they are enabled afresh each time the menu
    // opens. A current item alone isn't enough, because a row can stay current after its selection
    // is gone.
    connect(PopupMenu, &QMenu::aboutToShow, this, [this, del, ren, edit] {
        const bool selected = QList->currentItem() && QList->currentItem()->isSelected();
        for (QAction* a : {del, ren, edit}) a->setEnabled(selected);
    });
    // Qt gives the position in viewport coordinates for a scrolling view, hence the mapping
    // through the viewport and not through the tree itself.
    connect(QList, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PopupMenu->popup(QList->viewport()->mapToGlobal(p)); });

    connect(QList, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { QListClick(item); });
    connect(QList, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) { QListDblClick(item); });
    connect(NameEdit, &QLineEdit::textChanged, this, &TQueryDlg::UpdateButtons);
    connect(NameCombo, &QComboBox::editTextChanged, this, &TQueryDlg::UpdateButtons);
    connect(SaveBtn, &QPushButton::clicked, this, &TQueryDlg::SaveBtnClick);
    connect(OpenBtn, &QPushButton::clicked, this, [this] {
        if (OpenBtn->isEnabled()) accept();
    });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(ImportBtn, &QPushButton::clicked, this, &TQueryDlg::ImportBtnClick);
}

TQueryDlg::~TQueryDlg() = default;

// One of the two callbacks is enough to create a store. With neither, the store is dropped,
// hasStorage turns false and the dialog's entry points do nothing.
void TQueryDlg::setStorage(QueryFrm::QueryStorage storage) {
    if (storage.readRecord || storage.writeRecord)
        store_ = std::make_unique<QueryStore>(std::move(storage));
    else
        store_.reset();
}

// The same dialog object serves run after run, so the result of the last one is cleared first. The
// return value comes from execDialog when it is set, otherwise from exec.
int TQueryDlg::runDialog() {
    setResult(0);
    return execDialog ? execDialog(this) : exec();
}

QString TQueryDlg::ExistingQueryTypes() {
    return QueryFrm::ExistingQueryTypes;
}

void TQueryDlg::GetQueryTypes() {
    if (store_)
        store_->GetQueryTypes();
    else
        QueryFrm::ExistingQueryTypes.clear();
}

// Rebuilds the global type string from the lines as they are now stored. SaveQuery and LoadQuery
// call it after the dialog even when it was cancelled, since a deletion made inside the dialog has
// already reached the store.
void TQueryDlg::RefreshQueryTypes() {
    QueryFrm::ExistingQueryTypes = store_ ? QueryStore::QueryTypes(store_->Load()) : QString();
}

// Rebuilds the tree and names_ from the store for type_, which must be set before. Clearing the
// tree destroys its items, so callers must not keep an item pointer across this call; they keep
// the row number or the name instead.
void TQueryDlg::LoadLists() {
    names_.clear();
    QList->clear();
    if (!store_) return;
    const QStringList lines = store_->Load();
    for (const QString& line : lines) {
        // The first character of a line is its type; empty lines have none and must be skipped
        // before line[0] is read.
        if (line.isEmpty() || line[0] != type_) continue;
        const QueryFrm::QueryLine q = QueryFrm::SplitLine(line);
        // The date is stored as a day number in text form. When it doesn't parse and gives
        // SysMiss, the stored text is shown unchanged.
        const double day = KMisc::RobustStrToFloat(q.date);
        const QString date =
            day == KMisc::SysMiss ? q.date : kv::rt::DateTimeToStr(kv::rt::TDateTime(day));
        auto* item = new QTreeWidgetItem(QList, {q.name, date, q.author, QueryFrm::DecodeDescription(q.description)});
        // The column shows the decoded description, while the stored form is kept beside it for
        // EditDescription1Click to offer for editing.
        item->setData(3, Qt::UserRole, q.description);
        item->setTextAlignment(1, Qt::AlignCenter);
        item->setTextAlignment(2, Qt::AlignCenter);
        names_.append(q.name);
    }
    // Only names_, which feeds the combo box, is sorted; the tree keeps the order of the stored
    // lines.
    std::sort(names_.begin(), names_.end(), [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    for (int c = 0; c < 3; ++c) QList->resizeColumnToContents(c);
    // Adds 14 pixels of air to the first three columns; the description column is left out of both
    // loops.
    for (int c = 0; c < 3; ++c) QList->setColumnWidth(c, QList->columnWidth(c) + 14);
}

void TQueryDlg::UpdateButtons() {
    if (saveMode_) {
        // A name needs at least four characters after trimming: "abc" and " abc " leave Save
        // disabled, "abcd" enables it.
        SaveBtn->setEnabled(store_ && NameEdit->text().trimmed().size() > 3);
    } else {
        const QString text = NameCombo->currentText();
        // Open needs a name that exists, compared without regard to case, so typing "budget" is
        // enough for a query stored as "Budget".
        OpenBtn->setEnabled(std::any_of(names_.begin(), names_.end(),
                                        [&](const QString& n) { return n.compare(text, Qt::CaseInsensitive) == 0; }));
    }
}

// Gives an empty string when no row is selected, which the menu commands take as nothing to do.
QString TQueryDlg::selectedName() const {
    QTreeWidgetItem* item = QList->currentItem();
    return item && item->isSelected() ? item->text(0) : QString();
}

// Copies the row into the name field of the current mode. Changing that field's text fires
// UpdateButtons at once, which QListDblClick relies on before it saves.
void TQueryDlg::QListClick(QTreeWidgetItem* item) {
    if (!item) return;
    (saveMode_ ? static_cast<void>(NameEdit->setText(item->text(0))) : NameCombo->setEditText(item->text(0)));
    Description->setPlainText(item->text(3));
}

// In load mode the dialog can be accepted without looking at the Open button, because the name
// just copied comes from the list itself.
void TQueryDlg::QListDblClick(QTreeWidgetItem* item) {
    if (!item || !item->isSelected()) return;
    QListClick(item);
    if (saveMode_) {
        // Saves at once; the dialog stays open with the list as it now is.
        if (saveNow()) LoadLists();
    } else {
        accept();
    }
}

void TQueryDlg::SaveBtnClick() {
    if (saveNow()) accept();
}

// Returns true only when the query was written. The button's state is tested here too, because a
// double click gets here without pressing Save and the rule on name length lives in UpdateButtons.
bool TQueryDlg::saveNow() {
    if (!saveMode_ || !store_ || !SaveBtn->isEnabled()) return false;
    const QString name = NameEdit->text().trimmed();
    NameEdit->setText(name);
    QStringList lines = store_->Load();
    // Names are unique without regard to case here: saving "budget" over "Budget" asks first, then
    // removes the old line and adds a new one with the new spelling, date and author. All this
    // happens in a local copy, so a refusal leaves the store as it was.
    const int existing = QueryStore::Find(lines, type_, name, Qt::CaseInsensitive);
    if (existing >= 0) {
        if (!KMisc::Confirmer(QStringLiteral("Name already exists! Do you want to overwrite it?"))) return false;
        lines.removeAt(existing);
    }
    QueryStore::Add(lines, type_, name, kv::rt::Now(), currentUser ? currentUser() : QString(),
                         Description->toPlainText(), content_);
    store_->Save(lines);
    UpdateButtons();
    return true;
}

void TQueryDlg::ImportBtnClick() {
    const QString file = chooseImportFile ? chooseImportFile()
                                          : QFileDialog::getOpenFileName(this, QString(), QString(),
                                                                         QStringLiteral("Korvadel Project (*.hpj *.lpj *.hprj)"));
    if (file.isEmpty()) return;
    KMisc::hvShowMessage(QStringLiteral("Not available yet!"));
    reject();
}

// Selects the row again by its number after LoadLists has rebuilt the tree; a number outside the
// new list, such as -1, is ignored.
void TQueryDlg::reselect(int row) {
    if (row >= 0 && row < QList->topLevelItemCount()) {
        QList->setCurrentItem(QList->topLevelItem(row));
        QList->topLevelItem(row)->setSelected(true);
    }
}

void TQueryDlg::Delete1Click() {
    const QString name = selectedName();
    if (name.isEmpty() || !store_) return;
    store_->Delete(type_, name);
    LoadLists();
    // In load mode the combo box holds its own copy of the names and has to be refilled. Filling
    // an empty combo box makes its first entry current, so the edit text is cleared afterwards.
    if (!saveMode_) {
        NameCombo->clear();
        NameCombo->addItems(names_);
        NameCombo->setEditText(QString());
    }
    UpdateButtons();
}

void TQueryDlg::Rename1Click() {
    const QString name = selectedName();
    if (name.isEmpty() || !store_) return;
    // The row number is taken before LoadLists destroys the current item, so that the renamed
    // query can be selected again.
    const int row = QList->indexOfTopLevelItem(QList->currentItem());
    bool ok = false;
    const QString answer = inputBox ? inputBox(QStringLiteral("Rename Query"), QStringLiteral("New name"), name, &ok)
                                    : QInputDialog::getText(this, QStringLiteral("Rename Query"), QStringLiteral("New name"),
                                                            QLineEdit::Normal, name, &ok);
    if (!ok) return;
    store_->Rename(type_, name, answer);
    LoadLists();
    reselect(row);
    UpdateButtons();
}

void TQueryDlg::EditDescription1Click() {
    const QString name = selectedName();
    if (name.isEmpty() || !store_) return;
    const int row = QList->indexOfTopLevelItem(QList->currentItem());
    // Read before the input box and the reload, while the item still exists. The one-line box gets
    // the stored form of the description, not the decoded text shown in the list.
    const QString stored = QList->currentItem()->data(3, Qt::UserRole).toString();
    bool ok = false;
    const QString answer =
        inputBox ? inputBox(QStringLiteral("Edit description"), QStringLiteral("Description:"), stored, &ok)
                 : QInputDialog::getText(this, QStringLiteral("Edit description"), QStringLiteral("Description:"),
                                         QLineEdit::Normal, stored, &ok);
    if (!ok) return;
    store_->EditDescription(type_, name, answer);
    LoadLists();
    reselect(row);
}

bool TQueryDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == QList && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        Delete1Click();
        // Returning true keeps the key from the tree as well, since it has been dealt with.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TQueryDlg::SaveQuery(QChar type, const QString& description, const QString& content) {
    if (!store_) return;
    // Set before any field changes, because the text signals run UpdateButtons, which chooses its
    // branch by this flag.
    saveMode_ = true;
    Description->setPlainText(description);
    setWindowTitle(QStringLiteral("Save Query"));
    OpenBtn->hide();
    ImportBtn->hide();
    SaveBtn->show();
    Description->setReadOnly(false);
    NameCombo->hide();
    NameEdit->show();
    type_ = type;
    // Held for saveNow, which may run several times while the dialog is open, as each double click
    // saves.
    content_ = content;
    LoadLists();
    NameEdit->setText(QueryStore::ProposedName(store_->Load(), type));
    // Called outright because textChanged stays silent when the proposed name equals the text left
    // from the last run.
    UpdateButtons();
    runDialog();
    RefreshQueryTypes();
}

// Returns the stored content of the chosen query, or an empty string when there is no store or the
// dialog was cancelled.
QString TQueryDlg::LoadQuery(QChar type) {
    if (!store_) return {};
    saveMode_ = false;
    setWindowTitle(QStringLiteral("Load Query"));
    OpenBtn->show();
    ImportBtn->show();
    SaveBtn->hide();
    Description->setReadOnly(true);
    NameEdit->hide();
    NameCombo->show();
    type_ = type;
    content_.clear();
    LoadLists();
    NameCombo->clear();
    NameCombo->addItems(names_);
    NameCombo->setEditText(QString());
    Description->clear();
    UpdateButtons();
    QString result;
    if (runDialog() == QDialog::Accepted) {
        // Finds the stored spelling of what was typed, then reads the store again, so that renames
        // and deletions made in the dialog count.
        const QString typed = NameCombo->currentText();
        for (const QString& n : names_)
            if (n.compare(typed, Qt::CaseInsensitive) == 0) {
                result = QueryStore::Content(store_->Load(), type_, n);
                break;
            }
    }
    RefreshQueryTypes();
    return result;
}
