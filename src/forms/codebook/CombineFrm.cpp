/*
 * Lets the user build a combination of codes, split into groups by separator rows, and choose the
 * overlap and the documents to search. ListBox holds the combination itself: Entries reads it, the
 * tree leaves out the codes already in it, and the buttons and the label are worked out from it.
 * After a change to its codes, RefreshCodeList has to run and then RefreshButtons; a change to
 * separators needs RefreshButtons alone. The rules for a valid combination come from CombineFrm,
 * and the caller reads the result through Entries, Threshold and TickedDocuments.
 */
#include "forms/codebook/CombineFrm.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <functional>

#include "codebook/CodeTreeModel.h"
#include "codebook/CombineFrm.h"

using namespace codebook;

namespace {

constexpr int kCodeRole = Qt::UserRole + 1;  // bool: the tree item is a code

QToolButton* button(QWidget* parent, const char* name, const QString& text, const QString& hint) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(text);
    b->setToolTip(hint);
    return b;
}

// Items in any other state still appear in the tree, but their kCodeRole is false and InBtnClick
// passes them over.
bool isCodeState(int state) { return state == kCodeNormal || state == kCodeGrouped || state == kCodeHidden; }

}  // namespace

// Keeps a reference to tree, which has to outlive the dialog. The two refresh calls come last
// because they use the lists, the search field, the buttons and OkBtn, which must all exist by
// then.
TCombineDlg::TCombineDlg(const CodeTreeModel& tree, const QStringList& documents, const QString& shown,
                         QWidget* parent)
    : QDialog(parent), tree_(tree) {
    setObjectName(QStringLiteral("CombineDlg"));
    setWindowTitle(QStringLiteral("Code Combination"));
    setSizeGripEnabled(true);

    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setPlaceholderText(QStringLiteral("Search"));
    FilterMode = button(this, "FilterMode", QStringLiteral("Search"), QString());
    auto* modes = new QMenu(FilterMode);
    for (const QString& mode : {QStringLiteral("Search"), QStringLiteral("Filter")})
        modes->addAction(mode, this, [this, mode] {
            // The button's caption is the only place the mode is stored, and SearchChange compares
            // it with "Filter", so the caption and that test have to change together. Searching
            // again at once applies the new mode to the text already typed.
            FilterMode->setText(mode);
            SearchChange(Edit1->text());
        });
    FilterMode->setMenu(modes);
    FilterMode->setPopupMode(QToolButton::InstantPopup);
    CodeList = new QTreeWidget(this);
    CodeList->setObjectName(QStringLiteral("CodeList"));
    CodeList->setHeaderHidden(true);
    CodeList->setToolTip(QStringLiteral("Codebook"));
    CodeList->setSelectionMode(QAbstractItemView::ExtendedSelection);

    InBtn = button(this, "InBtn", QStringLiteral(">"), QStringLiteral("Add to the combination"));
    OutBtn = button(this, "OutBtn", QStringLiteral("<"), QStringLiteral("Remove from the combination"));
    DelBtn = button(this, "DelBtn", QStringLiteral("X"), QStringLiteral("Delete separator"));
    ByBtn = button(this, "ByBtn", QStringLiteral("BY"), QStringLiteral("Start a new group"));

    ListBox = new QListWidget(this);
    ListBox->setObjectName(QStringLiteral("ListBox"));
    ListBox->setDragDropMode(QAbstractItemView::InternalMove);
    CombLabel = new QLabel(this);
    CombLabel->setObjectName(QStringLiteral("CombLabel"));

    Overlap = new QSpinBox(this);
    Overlap->setObjectName(QStringLiteral("Overlap"));
    Overlap->setRange(1, 100);
    Overlap->setSingleStep(5);
    Overlap->setValue(80);
    Overlap->setSuffix(QStringLiteral("%"));
    MemoList = new QListWidget(this);
    MemoList->setObjectName(QStringLiteral("MemoList"));
    for (const QString& v : documents) {
        // A document of this name, in any case, is not offered and so can never be ticked.
        if (v.compare(QLatin1String("R3C_N0"), Qt::CaseInsensitive) == 0) continue;
        auto* item = new QListWidgetItem(v, MemoList);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(v == shown ? Qt::Checked : Qt::Unchecked);
    }

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    OkBtn = buttons->button(QDialogButtonBox::Ok);
    OkBtn->setObjectName(QStringLiteral("Okbtn"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layOut(buttons);
    connectControls();
    RefreshCodeList();
    RefreshButtons();
    resize(620, 480);
}

// The code tree, the buttons and the combination side by side over the options.
void TCombineDlg::layOut(QDialogButtonBox* buttons) {
    auto* left = new QVBoxLayout;
    auto* search = new QHBoxLayout;
    search->addWidget(Edit1, 1);
    search->addWidget(FilterMode);
    left->addLayout(search);
    left->addWidget(CodeList, 1);
    auto* middle = new QVBoxLayout;
    middle->addStretch();
    for (QToolButton* b : {InBtn, OutBtn, DelBtn, ByBtn}) middle->addWidget(b);
    middle->addStretch();
    auto* right = new QVBoxLayout;
    auto* caption = new QHBoxLayout;
    caption->addWidget(new QLabel(QStringLiteral("Combinations:"), this));
    caption->addWidget(CombLabel, 1);
    right->addLayout(caption);
    right->addWidget(ListBox, 1);
    auto* lists = new QHBoxLayout;
    lists->addLayout(left, 1);
    lists->addLayout(middle);
    lists->addLayout(right, 1);
    auto* options = new QHBoxLayout;
    options->addWidget(new QLabel(QStringLiteral("Overlap:"), this));
    options->addWidget(Overlap);
    options->addStretch();
    auto* top = new QVBoxLayout(this);
    top->addLayout(lists, 1);
    top->addLayout(options);
    top->addWidget(new QLabel(QStringLiteral("Search in:"), this));
    top->addWidget(MemoList);
    top->addWidget(buttons);
}

void TCombineDlg::connectControls() {
    connect(InBtn, &QToolButton::clicked, this, &TCombineDlg::InBtnClick);
    connect(OutBtn, &QToolButton::clicked, this, &TCombineDlg::OutBtnClick);
    connect(DelBtn, &QToolButton::clicked, this, &TCombineDlg::DelBtnClick);
    connect(ByBtn, &QToolButton::clicked, this, &TCombineDlg::ByBtnClick);
    // Adds the whole selection, as the ">" button does, not just the item under the mouse.
    connect(CodeList, &QTreeWidget::itemDoubleClicked, this, [this] { InBtnClick(); });
    connect(CodeList, &QTreeWidget::itemSelectionChanged, this, &TCombineDlg::RefreshButtons);
    connect(ListBox, &QListWidget::currentRowChanged, this, &TCombineDlg::RefreshButtons);
    // Dragging a row can move a separator or change what stands on either side of it, so the
    // groups, and with them OK and the label, have to be worked out again.
    connect(ListBox->model(), &QAbstractItemModel::rowsMoved, this, &TCombineDlg::RefreshButtons);
    connect(ListBox, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        if (item->text() == CombineFrm::kSeparator)
            DelBtnClick();
        else
            OutBtnClick();
    });
    connect(Edit1, &QLineEdit::textChanged, this, &TCombineDlg::SearchChange);
}

// at must point to a CodeItem; its children get nodes but it does not, so the root stays
// invisible. A null parent puts the nodes at the top level. Categories are kept even when all
// their codes are in the combination: with "Anger" listed, its category stays and only "Anger" is
// missing.
void TCombineDlg::fillTree(QTreeWidgetItem* parent, const void* at) {
    const auto* item = static_cast<const CodeItem*>(at);
    const QStringList listed = Entries();
    for (int i = 0; i < item->ChildCount(); ++i) {
        const CodeItem* child = item->Child(i);
        if (!child->IsCategory() && listed.contains(child->Name())) continue;
        auto* node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(CodeList);
        node->setText(0, child->Name());
        node->setData(0, kCodeRole, !child->IsCategory() && isCodeState(child->State()));
        fillTree(node, child);
    }
}

void TCombineDlg::RefreshCodeList() {
    CodeList->clear();
    fillTree(nullptr, tree_.Root());
    CodeList->expandAll();
    // The new nodes are all visible and unselected, so the search or filter has to be applied
    // again.
    if (!Edit1->text().isEmpty()) SearchChange(Edit1->text());
}

// Rows from top to bottom, separators included; that order is what defines the groups.
QStringList TCombineDlg::Entries() const {
    QStringList out;
    for (int i = 0; i < ListBox->count(); ++i) out << ListBox->item(i)->text();
    return out;
}

// A percentage from 1 to 100, not a fraction.
int TCombineDlg::Threshold() const { return Overlap->value(); }

QStringList TCombineDlg::TickedDocuments() const {
    QStringList out;
    for (int i = 0; i < MemoList->count(); ++i)
        if (MemoList->item(i)->checkState() == Qt::Checked) out << MemoList->item(i)->text();
    return out;
}

void TCombineDlg::RefreshButtons() {
    const QStringList entries = Entries();
    OkBtn->setEnabled(CombineFrm::CanCombine(entries));
    ByBtn->setEnabled(CombineFrm::CanAddSeparator(entries));
    InBtn->setEnabled(!CodeList->selectedItems().isEmpty());
    const QListWidgetItem* current = ListBox->currentItem();
    const bool separator = current && current->text() == CombineFrm::kSeparator;
    // "<" and "X" take turns, depending on whether the current row is a separator. With no current
    // row, "<" is shown but disabled.
    OutBtn->setVisible(!separator);
    DelBtn->setVisible(separator);
    OutBtn->setEnabled(current && !separator);
    DelBtn->setEnabled(separator);
    CombLabel->setText(entries.isEmpty() ? QString() : CombineFrm::CombinationsLabel(CombineFrm::GroupsOf(entries)));
}

// Categories and codes already listed are skipped, so selecting a category together with two codes
// below it adds just the two codes.
void TCombineDlg::InBtnClick() {
    const QStringList listed = Entries();
    bool added = false;
    for (const QTreeWidgetItem* item : CodeList->selectedItems()) {
        if (!item->data(0, kCodeRole).toBool() || listed.contains(item->text(0))) continue;
        ListBox->addItem(item->text(0));
        added = true;
    }
    // Has to wait until the loop is over, because it deletes the tree items the loop reads. If
    // nothing was added, the tree is left alone and keeps its selection.
    if (added) RefreshCodeList();
    RefreshButtons();
}

void TCombineDlg::OutBtnClick() {
    QListWidgetItem* current = ListBox->currentItem();
    if (!current || current->text() == CombineFrm::kSeparator) return;
    // takeItem hands the row over to the caller, so it must be deleted here. The code then
    // reappears in the tree, since it is no longer among the entries.
    delete ListBox->takeItem(ListBox->row(current));
    RefreshCodeList();
    RefreshButtons();
}

void TCombineDlg::DelBtnClick() {
    QListWidgetItem* current = ListBox->currentItem();
    if (!current || current->text() != CombineFrm::kSeparator) return;
    delete ListBox->takeItem(ListBox->row(current));
    // The tree needs no refresh, as separators never appear in it.
    RefreshButtons();
}

// The separator goes to the end, so codes added later fall into the new group: A, B, BY, C gives
// the rows A, B, separator, C.
void TCombineDlg::ByBtnClick() {
    if (!CombineFrm::CanAddSeparator(Entries())) return;
    ListBox->addItem(CombineFrm::kSeparator);
    // No signal for added rows is connected, so the buttons have to be refreshed by hand.
    RefreshButtons();
}

// Filter mode hides what does not match; Search mode shows everything and selects the first match.
// Both look for the text anywhere in the name, in any case, so "ang" finds "Anger" and "Change".
void TCombineDlg::SearchChange(const QString& text) {
    const bool filter = FilterMode->text() == QLatin1String("Filter");
    QList<QTreeWidgetItem*> all;
    std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* item) {
        all << item;
        for (int i = 0; i < item->childCount(); ++i) walk(item->child(i));
    };
    for (int i = 0; i < CodeList->topLevelItemCount(); ++i) walk(CodeList->topLevelItem(i));
    if (filter) {
        // An item stays when it or anything under it holds the text.
        std::function<bool(QTreeWidgetItem*)> show = [&](QTreeWidgetItem* item) {
            bool any = text.isEmpty() || item->text(0).contains(text, Qt::CaseInsensitive);
            // The child is visited before any is tested. The other way round, the first hit would
            // cut the evaluation short and leave later siblings with their old visibility.
            for (int i = 0; i < item->childCount(); ++i) any = show(item->child(i)) || any;
            item->setHidden(!any);
            return any;
        };
        for (int i = 0; i < CodeList->topLevelItemCount(); ++i) show(CodeList->topLevelItem(i));
        return;
    }
    // Brings back whatever an earlier filter hid, also when the text is empty.
    for (QTreeWidgetItem* item : all) item->setHidden(false);
    if (text.isEmpty()) return;
    for (QTreeWidgetItem* item : all)
        if (item->text(0).contains(text, Qt::CaseInsensitive)) {
            // The list allows several selected items, so without this the earlier ones would stay
            // selected and ">" would add them along with the hit. When nothing matches, the
            // selection is left as it was.
            CodeList->clearSelection();
            item->setSelected(true);
            CodeList->scrollToItem(item);
            return;
        }
}
