/*
 * Lets the user pick one code, tick several, choose codes to delete from a document, or set up a
 * consolidation, and hands the choices back to the caller. The selection form has two modes, held
 * in single_: ReadTree starts a single pick, where OK follows the current item, and LoadItems
 * starts ticking, where OK stays enabled and SaveItems copies the ticks back by name. Both rebuild
 * the tree through fill, which marks categories so that the methods reading a choice can leave
 * them out. One of the two has to run before the form is shown. The consolidation dialog starts
 * from values kept in ConsolidateFrm.
 */
#include "forms/codebook/CodebookDialogs.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <functional>

#include "codebook/CodeTreeModel.h"
#include "codebook/ConsolidateFrm.h"
#include "core/KMiscMessages.h"

namespace {

// Wires both buttons to d but adds them to no layout; the caller does that. An empty okText keeps
// Qt's own caption for OK.
QDialogButtonBox* okCancel(QDialog* d, const QString& okText = QString()) {
    auto* b = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, d);
    if (!okText.isEmpty()) b->button(QDialogButtonBox::Ok)->setText(okText);
    QObject::connect(b, &QDialogButtonBox::accepted, d, &QDialog::accept);
    QObject::connect(b, &QDialogButtonBox::rejected, d, &QDialog::reject);
    return b;
}

}  // namespace

// The model is held by reference, so it has to outlive the form. The tree stays empty here, and
// single_ is false until ReadTree sets it.
TSelectTreeForm::TSelectTreeForm(const codebook::CodeTreeModel& model, QWidget* parent)
    : QDialog(parent), model_(model) {
    setObjectName(QStringLiteral("SelectTreeForm"));
    setWindowTitle(QStringLiteral("Code selection"));
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    auto* box = new QVBoxLayout(this);
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("Edit1"));
    search_->setPlaceholderText(QStringLiteral("Search"));
    box->addWidget(search_);
    tree_ = new QTreeWidget(this);
    tree_->setObjectName(QStringLiteral("CodeTree"));
    tree_->setHeaderHidden(true);
    box->addWidget(tree_, 1);
    auto* buttons = new QHBoxLayout;
    define_ = new QPushButton(QStringLiteral("Define new code"), this);
    define_->setObjectName(QStringLiteral("DefineBtn"));
    define_->setVisible(false);
    freq_ = new QPushButton(QStringLiteral("Frequency..."), this);
    freq_->setObjectName(QStringLiteral("FreqBtn"));
    freq_->setToolTip(QStringLiteral("Select codes on frequency/case occurrence"));
    freq_->setVisible(false);
    ok_ = new QPushButton(QStringLiteral("&Ok"), this);
    ok_->setObjectName(QStringLiteral("OkBtn"));
    ok_->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("CancelBtn"));
    buttons->addWidget(define_);
    buttons->addWidget(freq_);
    buttons->addStretch(1);
    buttons->addWidget(ok_);
    buttons->addWidget(cancel);
    box->addLayout(buttons);
    connect(ok_, &QPushButton::clicked, this, &TSelectTreeForm::okClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(freq_, &QPushButton::clicked, this, &TSelectTreeForm::freqClick);
    connect(search_, &QLineEdit::textChanged, this, &TSelectTreeForm::search);
    connect(tree_, &QTreeWidget::currentItemChanged, this, [this] { updateOk(); });
    connect(tree_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        // A double click counts as OK in single-pick mode only, and the enabled test stops it on a
        // category or on the source code itself.
        if (single_ && item && ok_->isEnabled()) okClick();
    });
    // Ticking a category ticks everything below it.
    connect(tree_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item) {
        // A leaf has nothing below it to follow its tick, and a single pick has no ticks at all.
        if (single_ || !item || item->childCount() == 0) return;
        const Qt::CheckState state = item->checkState(0);
        // setCheckState emits itemChanged again. Without the blocker each subcategory would start
        // its own descent while this one is still running.
        const QSignalBlocker block(tree_);
        std::function<void(QTreeWidgetItem*)> down = [&](QTreeWidgetItem* w) {
            for (int i = 0; i < w->childCount(); ++i) {
                w->child(i)->setCheckState(0, state);
                down(w->child(i));
            }
        };
        down(item);
    });
    connect(define_, &QPushButton::clicked, this, [this] {
        if (!defineNewCode) return;
        // The ticks are read before anything is refilled, because fill clears the tree and they
        // exist nowhere else.
        const QStringList checked = CheckedCodes();
        setWindowFlag(Qt::WindowStaysOnTopHint, false);
        const bool added = defineNewCode();
        setWindowFlag(Qt::WindowStaysOnTopHint, true);
        if (!added) return;
        if (single_) {
            fill(codebook::MultiSelectionItems(model_, {}, {}), false);
            updateOk();
        } else {
            QStringList all;
            for (const codebook::CodeItem* it : model_.Items()) all << it->Name();
            fill(codebook::MultiSelectionItems(model_, all, checked), true);
        }
    });
}

// ReadTree runs inside the constructor, when defineNewCode cannot be set yet, so the "Define new
// code" button stays hidden. A caller that wants it sets the function first and then calls
// ReadTree or LoadItems.
TSelectTreeForm::TSelectTreeForm(const codebook::CodeTreeModel& model, const QString& selected,
                                 QWidget* parent)
    : TSelectTreeForm(model, parent) {
    ReadTree(model.FindItem(selected), false);
}

// Parents must come before their children in items: a parent not yet in the made table is taken as
// absent, and the item lands at the top level. Signals are blocked so that no handler sees a
// half-built tree, which leaves the OK button for the callers to set afterwards.
void TSelectTreeForm::fill(const QVector<codebook::PickerItem>& items, bool checks) {
    const QSignalBlocker block(tree_);
    tree_->clear();
    QHash<const codebook::CodeItem*, QTreeWidgetItem*> made;
    for (const codebook::PickerItem& p : items) {
        QTreeWidgetItem* parentItem = made.value(p.item->Parent());
        auto* w = parentItem ? new QTreeWidgetItem(parentItem) : new QTreeWidgetItem(tree_);
        w->setText(0, p.item->Name());
        // True for a category. SelectedCode, CheckedCodes and freqClick rely on this flag to tell
        // categories from codes.
        w->setData(0, Qt::UserRole, p.item->IsCategory());
        if (checks) w->setCheckState(0, p.checked ? Qt::Checked : Qt::Unchecked);
        made.insert(p.item, w);
    }
    tree_->expandAll();
}

// merge changes the title here and makes okClick ask for confirmation. With a null source, source_
// is empty, so any code can be chosen.
void TSelectTreeForm::ReadTree(const codebook::CodeItem* source, bool merge) {
    single_ = true;
    define_->setVisible(bool(defineNewCode));
    merge_ = merge;
    source_ = source ? source->Name() : QString();
    QVector<codebook::PickerItem> items;
    for (const codebook::CodeItem* it : model_.Items()) items.append({it, false});
    fill(items, false);
    if (!source)
        setWindowTitle(QStringLiteral("Code: "));
    else if (merge)
        setWindowTitle(QStringLiteral("Merge ") + source_.toUpper() + QStringLiteral(" into..."));
    else
        setWindowTitle(QStringLiteral("Change from ") + source_.toUpper() + QStringLiteral(" to..."));
    if (source) {
        // The tree opens at the source, where OK is disabled. With source "Anger", the user has to
        // move to another code before OK can be used.
        const auto found = tree_->findItems(source_, Qt::MatchExactly | Qt::MatchRecursive);
        if (!found.isEmpty()) tree_->setCurrentItem(found.first());
    }
    // Needed even after setCurrentItem: with no source, or none found, the current item does not
    // change, no signal arrives, and OK would stay enabled with nothing chosen.
    updateOk();
}

// The check list is written only after OK; on Cancel its ticks stay as they were.
bool TSelectTreeForm::PickInto(QWidget* parent, QListWidget* checkList, const codebook::CodeTreeModel& tree) {
    TSelectTreeForm form(tree, parent);
    form.setWindowTitle(QStringLiteral("Code selection"));
    form.LoadItems(checkList);
    if (form.exec() != QDialog::Accepted) return false;
    form.SaveItems(checkList);
    return true;
}

// A null checkList is treated as an empty one. OK is enabled whatever is ticked, since an empty
// selection is a valid answer here.
void TSelectTreeForm::LoadItems(QListWidget* checkList) {
    single_ = false;
    freq_->setVisible(false);
    define_->setVisible(bool(defineNewCode));
    QStringList names, checked;
    for (int i = 0; checkList && i < checkList->count(); ++i) {
        names << checkList->item(i)->text();
        if (checkList->item(i)->checkState() == Qt::Checked) checked << checkList->item(i)->text();
    }
    fill(codebook::MultiSelectionItems(model_, names, checked), true);
    ok_->setEnabled(true);
}

// A null docVars counts as no variables. The button is shown after LoadItems because LoadItems
// hides it.
void TSelectTreeForm::LoadItemsWithStat(QListWidget* checkList, const QListWidget* docVars) {
    statVariables_.clear();
    for (int i = 0; docVars && i < docVars->count(); ++i)
        if (docVars->item(i)->checkState() == Qt::Checked) statVariables_ << docVars->item(i)->text();
    LoadItems(checkList);
    freq_->setVisible(!statVariables_.isEmpty());
}

// An empty answer, as on Cancel, leaves the ticks alone. Otherwise they are replaced, not added
// to: for "A\nB" the codes A and B end up ticked and everything else unticked, categories
// included.
void TSelectTreeForm::freqClick() {
    if (!codesByFrequency) return;
    const QStringList codes = codesByFrequency(statVariables_).split(u'\n', Qt::SkipEmptyParts);
    if (codes.isEmpty()) return;
    // Exactly those codes: a category's tick must not spread over its codes here.
    const QSignalBlocker block(tree_);
    for (QTreeWidgetItemIterator it(tree_); *it; ++it)
        (*it)->setCheckState(0, !(*it)->data(0, Qt::UserRole).toBool() && codes.contains((*it)->text(0))
                                    ? Qt::Checked
                                    : Qt::Unchecked);
}

// Sets every row of the list, so a name that is not ticked in the tree, or not in it, is unticked.
// A code that exists in the tree but not in the list is ignored; no rows are added.
void TSelectTreeForm::SaveItems(QListWidget* checkList) const {
    if (!checkList) return;
    const QStringList checked = CheckedCodes();
    for (int i = 0; i < checkList->count(); ++i)
        checkList->item(i)->setCheckState(checked.contains(checkList->item(i)->text()) ? Qt::Checked
                                                                                       : Qt::Unchecked);
}

// Follows tree order and leaves ticked categories out. A category's tick counts only through the
// codes it was spread to.
QStringList TSelectTreeForm::CheckedCodes() const {
    QStringList out;
    for (QTreeWidgetItemIterator it(tree_); *it; ++it)
        if ((*it)->checkState(0) == Qt::Checked && !(*it)->data(0, Qt::UserRole).toBool())
            out << (*it)->text(0);
    return out;
}

QString TSelectTreeForm::SelectedCode() const {
    const QTreeWidgetItem* item = tree_->currentItem();
    return item && !item->data(0, Qt::UserRole).toBool() ? item->text(0) : QString();
}

// Does nothing in ticking mode, where the current item has no meaning for OK. In a single pick the
// source is refused as its own target.
void TSelectTreeForm::updateOk() {
    if (!single_) return;
    const QString code = SelectedCode();
    ok_->setEnabled(!code.isEmpty() && code != source_);
}

// Goes to the first item in tree order whose name starts with the text, in any case: "an" finds
// "Anger" but not "Change". Without a hit the text turns red and the current item stays. A hit may
// be a category, and then OK is disabled.
void TSelectTreeForm::search(const QString& text) {
    QTreeWidgetItem* hit = nullptr;
    for (QTreeWidgetItemIterator it(tree_); *it; ++it)
        if (!text.isEmpty() && (*it)->text(0).startsWith(text, Qt::CaseInsensitive)) {
            hit = *it;
            break;
        }
    QPalette p = search_->palette();
    p.setColor(QPalette::Text, text.isEmpty() || hit ? Qt::black : QColor(255, 0, 0));
    search_->setPalette(p);
    if (hit) {
        tree_->setCurrentItem(hit);
        tree_->scrollToItem(hit);
    }
    updateOk();
}

// Answering No to the merge question closes the form as rejected; it does not return to the tree.
void TSelectTreeForm::okClick() {
    if (single_ && merge_) {
        const bool yes =
            KMisc::Confirmer(QStringLiteral("Are you sure you want to merge ") + source_.toUpper() +
                             QStringLiteral(" into ") + SelectedCode().toUpper());
        done(yes ? QDialog::Accepted : QDialog::Rejected);
        return;
    }
    accept();
}

// Every row starts unticked, so pressing "Delete" straight away gives an empty list unless the
// caller has used TickAll.
TDelCodeDlg::TDelCodeDlg(const QStringList& items, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("DelCodeDlg"));
    setWindowTitle(QStringLiteral("Delete segment codes"));
    auto* box = new QVBoxLayout(this);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("SegmentList"));
    for (const QString& text : items) {
        auto* item = new QListWidgetItem(text, list_);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    box->addWidget(list_, 1);
    box->addWidget(okCancel(this, QStringLiteral("Delete")));
}

void TDelCodeDlg::TickAll() {
    for (int i = 0; i < list_->count(); ++i) list_->item(i)->setCheckState(Qt::Checked);
}

QStringList TDelCodeDlg::TickedCodes() const {
    QStringList codes;
    // The pattern is anchored to the end, so only the count goes: "Year (2020) (4)" gives "Year
    // (2020)".
    static const QRegularExpression count(QStringLiteral(" \\(\\d+\\)$"));
    for (int i = 0; i < list_->count(); ++i)
        if (list_->item(i)->checkState() == Qt::Checked) codes << list_->item(i)->text().remove(count);
    return codes;
}

// Ticks the documents of the last run that are still listed, or the shown document when there are
// none.
TConsolidateDlg::TConsolidateDlg(const QStringList& variables, const QString& shown, bool acrossAllowed,
                                 QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("ConsolidateDlg"));
    setWindowTitle(QStringLiteral("Consolidate Codes"));
    auto* box = new QVBoxLayout(this);
    memoList_ = new QListWidget(this);
    memoList_->setObjectName(QStringLiteral("MemoList"));
    bool any = false;
    for (const QString& v : variables) {
        auto* item = new QListWidgetItem(v, memoList_);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // The documents of the last run, named as whole words in its kept text.
        const bool kept = QRegularExpression(QStringLiteral("(^|[\\[;])") + QRegularExpression::escape(v) +
                                             QStringLiteral("($|[\\];])"))
                              .match(ConsolidateFrm::KeptDocuments)
                              .hasMatch();
        // The name must be bounded by a bracket, a semicolon or an end of the text. With
        // "[Doc10;Doc2]" kept, "Doc2" is ticked but "Doc1" is not, because a 0 follows it.
        // Escaping makes dots and brackets in a name match literally.
        item->setCheckState(kept ? Qt::Checked : Qt::Unchecked);
        any = any || kept;
    }
    if (!any)
        for (int i = 0; i < memoList_->count(); ++i)
            if (memoList_->item(i)->text() == shown) memoList_->item(i)->setCheckState(Qt::Checked);
    auto* row = new QHBoxLayout;
    gap_ = new QCheckBox(QStringLiteral("or separated by no more than"), this);
    gap_->setObjectName(QStringLiteral("GapBox"));
    words_ = new QSpinBox(this);
    words_->setObjectName(QStringLiteral("WordCount"));
    // Set before the value, because a spin box stops at 99 by default and would cut a kept gap of
    // 250.
    words_->setRange(0, 999);
    // A negative kept gap means there is none, and 5 is used; a kept 0 stays 0.
    words_->setValue(ConsolidateFrm::KeptWordGap >= 0 ? ConsolidateFrm::KeptWordGap : 5);
    row->addWidget(gap_);
    row->addWidget(words_);
    row->addWidget(new QLabel(QStringLiteral("words"), this));
    across_ = new QCheckBox(QStringLiteral("Consolidate across coders"), this);
    across_->setObjectName(QStringLiteral("AcrossCoders"));
    across_->setEnabled(acrossAllowed);
    box->addWidget(
        new QLabel(QStringLiteral("Merge overlapping or touching codings of the same code in:"), this));
    box->addWidget(memoList_, 1);
    box->addLayout(row);
    box->addWidget(across_);
    box->addWidget(okCancel(this));
}

QStringList TConsolidateDlg::TickedDocuments() const {
    QStringList names;
    for (int i = 0; i < memoList_->count(); ++i)
        if (memoList_->item(i)->checkState() == Qt::Checked) names << memoList_->item(i)->text();
    return names;
}

// Replaces all document ticks, including those the constructor set. Names match in any case, and a
// logged document that is not in the list is passed over.
void TConsolidateDlg::LoadLogOptions(const QStringList& lines) {
    const ConsolidateFrm::LoggedConsolidation c = ConsolidateFrm::ReadConsolidateOptions(lines);
    for (int i = 0; i < memoList_->count(); ++i) {
        QListWidgetItem* item = memoList_->item(i);
        item->setCheckState(c.documents.contains(item->text(), Qt::CaseInsensitive) ? Qt::Checked : Qt::Unchecked);
    }
    gap_->setChecked(c.gapAllowed);
    words_->setValue(c.wordGap);
}

// Uses the brackets and semicolons that the constructor's pattern looks for, so the two have to
// change together. With nothing ticked it gives "[]", which matches no name.
QString TConsolidateDlg::CheckListText() const {
    return u'[' + TickedDocuments().join(u';') + u']';
}
