/*
 * Shows the categories in one list and the words of the chosen one in another, and edits
 * KMisc::Thesaurus in place. CatList holds only names; the stored line is looked up again by name
 * when needed, so list and thesaurus must change together. New and Edit borrow the caller's editor
 * dialog, store its result, update the list and end in RefreshDialog, which sets the buttons and
 * the word list from the selection. Neither the constructor nor showEvent fills CatList:
 * FillCatList has to be called for that.
 */
#include "forms/textmining/ThesaurusFrm.h"

#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/KMiscMessages.h"
#include "forms/textmining/ThesaurusEditorFrm.h"
#include "textmining/Thesaurus.h"

using namespace ThesaurusFrm;

TThesaurusDlg::TThesaurusDlg(TThesaurusEditorDlg& editor, QWidget* parent) : QDialog(parent), editor_(editor) {
    setObjectName(QStringLiteral("ThesaurusDlg"));
    setWindowTitle(QStringLiteral("Thesaurus Editor"));
    Label1 = new QLabel(QStringLiteral("Categories:"), this);
    CatList = new QListWidget(this);
    CatList->setObjectName(QStringLiteral("CatList"));
    Label2 = new QLabel(QStringLiteral("Content:"), this);
    WordList = new QListWidget(this);
    WordList->setObjectName(QStringLiteral("WordList"));
    // The words are for reading only: the list takes neither focus nor selection, and changes go
    // through Edit.
    WordList->setFocusPolicy(Qt::NoFocus);
    WordList->setSelectionMode(QAbstractItemView::NoSelection);
    WordList->setBackgroundRole(QPalette::Button);
    auto button = [this](const char* name, const QString& text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        return b;
    };
    NewBtn = button("NewBtn", QStringLiteral("New"));
    DeleteBtn = button("DeleteBtn", QStringLiteral("Delete"));
    EditBtn = button("EditBtn", QStringLiteral("Edit"));
    InsertBtn = button("InsertBtn", QStringLiteral("Insert"));
    BitBtn2 = button("BitBtn2", QStringLiteral("&Close"));

    auto* grid = new QGridLayout(this);
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(CatList, 1, 0);
    grid->addWidget(Label2, 0, 1);
    grid->addWidget(WordList, 1, 1);
    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {NewBtn, EditBtn, DeleteBtn}) buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(InsertBtn);
    buttons->addWidget(BitBtn2);
    grid->addLayout(buttons, 1, 2);

    connect(CatList, &QListWidget::itemSelectionChanged, this, &TThesaurusDlg::RefreshDialog);
    connect(NewBtn, &QPushButton::clicked, this, &TThesaurusDlg::NewBtnClick);
    connect(EditBtn, &QPushButton::clicked, this, &TThesaurusDlg::EditBtnClick);
    connect(DeleteBtn, &QPushButton::clicked, this, &TThesaurusDlg::DeleteBtnClick);
    connect(InsertBtn, &QPushButton::clicked, this, &TThesaurusDlg::InsertBtnClick);
    // Close gives no result: the caller inserts nothing (not the last Insert's reference).
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    RefreshDialog();
}

void TThesaurusDlg::showEvent(QShowEvent* event) {
    if (parentWidget()) setPalette(parentWidget()->palette());
    RefreshDialog();
    QDialog::showEvent(event);
}

QString TThesaurusDlg::selectedName() const {
    const QList<QListWidgetItem*> items = CatList->selectedItems();
    return items.isEmpty() ? QString() : items[0]->text();
}

void TThesaurusDlg::selectName(const QString& name) {
    // The match is exact and case sensitive, so a longer name that contains this one is not taken
    // for it. An unknown name leaves the selection as it was.
    const QList<QListWidgetItem*> found = CatList->findItems(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (!found.isEmpty()) CatList->setCurrentItem(found[0]);
}

void TThesaurusDlg::FillCatList() {
    // Sorting is off while the names go in, so that the list is ordered once at the end and not at
    // each insertion.
    CatList->setSortingEnabled(false);
    CatList->clear();
    for (const QString& line : KMisc::Thesaurus) CatList->addItem(Field(line, 1));
    CatList->setSortingEnabled(true);
    CatList->sortItems();
}

void TThesaurusDlg::RefreshDialog() {
    const bool selected = !CatList->selectedItems().isEmpty();
    DeleteBtn->setEnabled(selected);
    EditBtn->setEnabled(selected);
    InsertBtn->setEnabled(selected);
    ShowContent();
}

void TThesaurusDlg::ShowContent() {
    WordList->clear();
    if (CatList->selectedItems().isEmpty()) return;
    // Rows are in sorted order and say nothing about positions in the thesaurus, so the name has
    // to find the line; a negative index means there is none.
    const int i = GetThesaurusEntry(KMisc::Thesaurus, selectedName());
    if (i < 0) return;
    WordList->addItems(ToList(Field(KMisc::Thesaurus[i], 2)));
}

int TThesaurusDlg::execEditor() {
    return execDialog ? execDialog(&editor_) : editor_.exec();
}

void TThesaurusDlg::NewBtnClick() {
    // The editor is shared and keeps its last text, so it is emptied before each new category.
    editor_.SetEntry(QString(), QString());
    if (execEditor() == QDialog::Accepted) {
        const QString name = editor_.Name();
        if (AddCategory(KMisc::Thesaurus, name, editor_.Content()) == TEditResult::Done) {
            CatList->addItem(name);
            CatList->sortItems();
            selectName(name);
        } else {
            KMisc::hvShowMessage(QStringLiteral("A category with this name already exists!"));
        }
    }
    RefreshDialog();
}

void TThesaurusDlg::EditBtnClick() {
    const QString old = selectedName();
    const int i = GetThesaurusEntry(KMisc::Thesaurus, old);
    if (i < 0) return;
    editor_.SetEntry(Field(KMisc::Thesaurus[i], 1), WithSpace(Field(KMisc::Thesaurus[i], 2)));
    if (execEditor() == QDialog::Accepted) {
        const QString name = editor_.Name();
        if (ChangeCategory(KMisc::Thesaurus, i, name, editor_.Content()) == TEditResult::Done) {
            // takeItem hands the item over to the caller, so it has to be deleted here. Adding a
            // fresh item and sorting puts a changed name in its proper place: "ANT" renamed to
            // "WASP" moves down past "BEE".
            delete CatList->takeItem(CatList->row(CatList->selectedItems()[0]));
            CatList->addItem(name);
            CatList->sortItems();
            selectName(name);
        } else {
            KMisc::hvShowMessage(QStringLiteral("A category with this name already exists"));
        }
    }
    RefreshDialog();
}

void TThesaurusDlg::DeleteBtnClick() {
    const QList<QListWidgetItem*> items = CatList->selectedItems();
    if (items.isEmpty()) return;
    const int i = GetThesaurusEntry(KMisc::Thesaurus, items[0]->text());
    if (i >= 0) KMisc::Thesaurus.removeAt(i);
    delete CatList->takeItem(CatList->row(items[0]));
    // Qt moves the current row to a neighbour when a row goes. Clearing it leaves nothing chosen,
    // so a second click on Delete does not remove the next category.
    CatList->clearSelection();
    CatList->setCurrentRow(-1);
    RefreshDialog();
}

void TThesaurusDlg::InsertBtnClick() {
    if (CatList->selectedItems().isEmpty()) return;
    // The text is stored before accept ends the modal loop, so the caller can read it on return.
    // Category "PETS" gives "@PETS".
    ResultStr = u'@' + selectedName();
    accept();
}
