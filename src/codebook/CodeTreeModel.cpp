/*
 * Holds the codebook as a tree of nodes owned through unique pointers under an invisible root, and
 * presents it to Qt views as a one-column model. Beside the tree it keeps a hash from folded names
 * to nodes and a cached row number in each node; the functions that add, move, rename and remove
 * items keep these in step and send the matching signals. Between BeginLoad and EndLoad those
 * signals are held back and views get one reset instead. The free functions at the end derive an
 * item's state from its check mark and its ancestors, so ancestors need their state first.
 */
#include "codebook/CodeTreeModel.h"

#include <QColor>

#include <algorithm>
#include <iterator>

#include "core/KMiscColors.h"

namespace codebook {

namespace {

// The look-up form of a name: upper case, and a name that starts with a quote counts the same
// with or without the no-break space stored in front of it.
QString lookupKey(const QString& name) {
    if (name.size() > 1 && name.at(0) == QChar(0xA0) && name.at(1) == u'"') return name.mid(1).toUpper();
    return name.toUpper();
}

}  // namespace

// Counts the ancestors below the invisible root: a top-level category gives 0, a code directly in
// it 1. The root itself also gives 0.
int CodeItem::Level() const {
    int level = 0;
    for (const CodeItem* p = parent_; p && p->parent_; p = p->parent_) ++level;
    return level;
}

CodeTreeModel::CodeTreeModel(QObject* parent) : QAbstractItemModel(parent), root_(std::make_unique<CodeItem>()) {}

CodeTreeModel::~CodeTreeModel() = default;

// --- Qt item model --------------------------------------------------------------------------

CodeItem* CodeTreeModel::ItemOf(const QModelIndex& index) const {
    // An invalid index stands for the root, as Qt models have it, so rowCount of an invalid index
    // gives the number of top-level items.
    return index.isValid() ? static_cast<CodeItem*>(index.internalPointer()) : root_.get();
}

QModelIndex CodeTreeModel::IndexOf(const CodeItem* item) const {
    if (!item || item == root_.get()) return {};
    // The index carries the cached row_, so a stale row number here would give views a wrong
    // position.
    return createIndex(item->row_, 0, const_cast<CodeItem*>(item));
}

QModelIndex CodeTreeModel::index(int row, int column, const QModelIndex& parent) const {
    // hasIndex checks row and column against rowCount and columnCount, which keeps Child(row)
    // within its vector.
    if (!hasIndex(row, column, parent)) return {};
    return createIndex(row, column, ItemOf(parent)->Child(row));
}

QModelIndex CodeTreeModel::parent(const QModelIndex& child) const {
    if (!child.isValid()) return {};
    return IndexOf(ItemOf(child)->parent_);
}

int CodeTreeModel::rowCount(const QModelIndex& parent) const {
    if (parent.column() > 0) return 0;
    return ItemOf(parent)->ChildCount();
}

int CodeTreeModel::columnCount(const QModelIndex&) const {
    return 1;
}

QVariant CodeTreeModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const CodeItem* item = ItemOf(index);
    switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            return item->name_;
        case Qt::ToolTipRole:
            return item->Column(0).isEmpty() ? QVariant() : QVariant(item->Column(0));
        case Qt::ForegroundRole:
            // Codes are drawn in their colour; negative values name system colours, which the
            // view's own palette stands for.
            if (item->category_ || item->color_ < 0) return {};
            // The red part is the low byte of a Windows colour value, so the default 255 comes out
            // as red 255, green 0, blue 0.
            return QColor(KMisc::RedOf(item->color_), KMisc::GreenOf(item->color_), KMisc::BlueOf(item->color_));
        case Qt::CheckStateRole:
            return item->checked_ ? Qt::Checked : Qt::Unchecked;
        case StateRole:
            return item->state_;
        case ColorRole:
            return item->color_;
        case ColumnsRole:
            return item->columns_;
        case IsCategoryRole:
            return item->category_;
        default:
            return {};
    }
}

bool CodeTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::EditRole) return false;
    CodeItem* item = ItemOf(index);
    const QString name = value.toString();
    if (!IsAcceptableName(name, item->category_)) return false;
    const CodeItem* other = FindItem(name);
    // Finding the item itself is no clash: this lets an edit change just the case of a name.
    if (other && other != item) return false;
    return RenameItem(item, name);
}

bool CodeTreeModel::IsAcceptableName(const QString& name, bool category) {
    if (name.trimmed().isEmpty()) return false;
    for (QChar c : name) {
        // Separators of coding names and code lists, and what would break a [CODES] line.
        if (c < u' ' || QStringView(u"%&:;|\u00A6").contains(c)) return false;
        // Category names are joined by a backslash into paths, and a stored line that starts with
        // one is read as a code.
        if (category ? c == u'\\' : c == u'{') return false;
    }
    return true;
}

Qt::ItemFlags CodeTreeModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

// --- Changing the tree ----------------------------------------------------------------------

bool CodeTreeModel::acceptsChild(const CodeItem* parent, bool category) {
    // The root is a category by its default fields, so it has to be tested first, or codes would
    // be let in at the top level.
    if (!parent->parent_) return category;  // the root: categories only
    return parent->category_;
}

// Must follow each insertion or removal among the children, starting at the first row that
// shifted, because IndexOf trusts row_.
void CodeTreeModel::renumber(CodeItem* parent, int from) {
    for (int r = from; r < parent->ChildCount(); ++r) parent->children_[size_t(r)]->row_ = r;
}

// Adds an item and its descendants to the name hash and the count, or takes them out. The key
// comes from the current name, so a removal has to run while the nodes still exist and carry the
// name they were indexed under.
void CodeTreeModel::indexSubtree(CodeItem* item, bool add) {
    QVector<CodeItem*> stack{item};
    while (!stack.isEmpty()) {
        CodeItem* it = stack.takeLast();
        const QString key = lookupKey(it->name_);
        if (add) {
            byName_[key].append(it);
            ++itemCount_;
        } else {
            auto found = byName_.find(key);
            if (found != byName_.end()) {
                found->removeOne(it);
                if (found->isEmpty()) byName_.erase(found);
            }
            --itemCount_;
        }
        for (const auto& child : it->children_) stack.append(child.get());
    }
}

// A null parent means the root and a negative row the end. Names are not checked for duplicates
// here; callers that need unique names look them up first.
CodeItem* CodeTreeModel::AddItem(CodeItem* parent, const CodeItemData& data, int row) {
    if (!parent) parent = root_.get();
    if (!acceptsChild(parent, data.category)) return nullptr;
    if (row < 0) row = parent->ChildCount();
    if (row > parent->ChildCount()) return nullptr;
    auto item = std::make_unique<CodeItem>();
    item->name_ = data.name;
    item->category_ = data.category;
    item->color_ = data.color;
    item->state_ = data.state;
    item->checked_ = data.checked;
    item->columns_ = data.columns;
    item->parent_ = parent;
    // Taken before the unique pointer is moved into the parent's vector, since item is null
    // afterwards.
    CodeItem* raw = item.get();
    if (!loading_) beginInsertRows(IndexOf(parent), row, row);
    parent->children_.insert(parent->children_.begin() + row, std::move(item));
    renumber(parent, row);
    indexSubtree(raw, true);
    if (!loading_) endInsertRows();
    return raw;
}

bool CodeTreeModel::MoveItem(CodeItem* item, CodeItem* newParent, int row) {
    if (!item || item == root_.get()) return false;
    if (!newParent) newParent = root_.get();
    if (!acceptsChild(newParent, item->category_)) return false;
    // Walks up from the new parent; meeting the item on the way means it would be moved under
    // itself, which would cut the subtree off the root.
    for (const CodeItem* p = newParent; p; p = p->parent_)
        if (p == item) return false;
    if (row < 0) row = newParent->ChildCount();
    if (row > newParent->ChildCount()) return false;
    CodeItem* oldParent = item->parent_;
    const int oldRow = item->row_;
    // The row is counted before the move, so for an item at row 2 both 2 and 3 mean its present
    // place. Qt's beginMoveRows refuses such a move, so it must not get that far.
    if (oldParent == newParent && (row == oldRow || row == oldRow + 1)) return true;  // stays put
    if (!loading_) beginMoveRows(IndexOf(oldParent), oldRow, oldRow, IndexOf(newParent), row);
    std::unique_ptr<CodeItem> taken = std::move(oldParent->children_[size_t(oldRow)]);
    oldParent->children_.erase(oldParent->children_.begin() + oldRow);
    renumber(oldParent, oldRow);
    // Taking the item out shifted its later siblings up by one: moving row 1 to before row 4 puts
    // it at row 3. The name hash needs no update, as it holds nodes and no positions.
    if (oldParent == newParent && row > oldRow) --row;
    taken->parent_ = newParent;
    newParent->children_.insert(newParent->children_.begin() + row, std::move(taken));
    renumber(newParent, row);
    if (!loading_) endMoveRows();
    return true;
}

// Changes the name without checking it for duplicates or forbidden characters; setData does that
// for edits. The old hash entry has to go before name_ changes, because its key is made from the
// old name.
bool CodeTreeModel::RenameItem(CodeItem* item, const QString& name) {
    if (!item || item == root_.get() || name.isEmpty()) return false;
    if (item->name_ == name) return true;
    auto found = byName_.find(lookupKey(item->name_));
    if (found != byName_.end()) {
        found->removeOne(item);
        if (found->isEmpty()) byName_.erase(found);
    }
    item->name_ = name;
    byName_[lookupKey(name)].append(item);
    if (!loading_) {
        const QModelIndex index = IndexOf(item);
        emit dataChanged(index, index);
    }
    return true;
}

bool CodeTreeModel::RemoveItem(CodeItem* item) {
    if (!item || item == root_.get()) return false;
    CodeItem* parent = item->parent_;
    const int row = item->row_;
    if (!loading_) beginRemoveRows(IndexOf(parent), row, row);
    // Has to come before the erase, which destroys the item and its subtree. Pointers to those
    // nodes are dangling after this call.
    indexSubtree(item, false);
    parent->children_.erase(parent->children_.begin() + row);
    renumber(parent, row);
    if (!loading_) endRemoveRows();
    return true;
}

void CodeTreeModel::Clear() {
    if (!loading_) beginResetModel();
    // The root object stays, so pointers from Root() remain valid while those to other items do
    // not.
    root_->children_.clear();
    byName_.clear();
    itemCount_ = 0;
    if (!loading_) endResetModel();
}

void CodeTreeModel::SetColor(CodeItem* item, qint32 color) {
    if (!item || item == root_.get()) return;
    item->color_ = color;
    if (!loading_) emit dataChanged(IndexOf(item), IndexOf(item));
}

void CodeTreeModel::SetColumns(CodeItem* item, const QStringList& columns) {
    if (!item || item == root_.get()) return;
    item->columns_ = columns;
    if (!loading_) emit dataChanged(IndexOf(item), IndexOf(item));
}

void CodeTreeModel::SetStyle(CodeItem* item, int state, bool checked, bool parentStyle) {
    if (!item || item == root_.get()) return;
    item->state_ = state;
    item->checked_ = checked;
    item->parentStyle_ = parentStyle;
    if (!loading_) emit dataChanged(IndexOf(item), IndexOf(item));
}

void CodeTreeModel::SetChecked(CodeItem* item, bool checked) {
    if (!item) return;
    // Changes the mark and keeps the state number; SetCodeStyle is what derives the state from the
    // mark.
    SetStyle(item, item->state_, checked, item->parentStyle_);
}

void CodeTreeModel::SortChildren(const std::function<bool(const CodeItem*, const CodeItem*)>& less) {
    BeginLoad();
    QVector<CodeItem*> stack{root_.get()};
    while (!stack.isEmpty()) {
        CodeItem* parent = stack.takeLast();
        // Sorting moves the unique pointers and not the nodes, so item addresses and the name hash
        // stay valid. less must be a strict weak ordering.
        std::stable_sort(parent->children_.begin(), parent->children_.end(),
                         [&less](const auto& a, const auto& b) { return less(a.get(), b.get()); });
        renumber(parent, 0);
        for (const auto& child : parent->children_) stack.append(child.get());
    }
    EndLoad();
}

// Loads nest: the counter lets the outermost pair alone send the reset. A sort within a load takes
// it from 1 to 2 and back without a signal.
void CodeTreeModel::BeginLoad() {
    if (loading_++ == 0) beginResetModel();
}

void CodeTreeModel::EndLoad() {
    if (loading_ > 0 && --loading_ == 0) endResetModel();
}

// --- Looking up -----------------------------------------------------------------------------

bool CodeTreeModel::precedes(const CodeItem* a, const CodeItem* b) const {
    auto path = [](const CodeItem* item) {
        QVector<int> rows;
        for (; item && item->parent_; item = item->parent_) rows.prepend(item->row_);
        return rows;
    };
    const QVector<int> pa = path(a), pb = path(b);
    // Compares the row numbers from the top down. Path 0,2 comes before path 1, and a parent's
    // path 0 before its child's 0,2, because a prefix counts as smaller.
    return std::lexicographical_compare(pa.begin(), pa.end(), pb.begin(), pb.end());
}

CodeItem* CodeTreeModel::FindItem(const QString& name) const {
    const auto found = byName_.constFind(lookupKey(name));
    if (found == byName_.constEnd() || found->isEmpty()) return nullptr;
    // Several items can share a key, listed in the order they were indexed, so the first in tree
    // order has to be found by position.
    CodeItem* first = found->first();
    for (CodeItem* other : *found)
        if (precedes(other, first)) first = other;
    return first;
}

bool CodeTreeModel::HasExactName(const QString& name) const {
    const auto found = byName_.constFind(lookupKey(name));
    if (found == byName_.constEnd()) return false;
    // Comparing within one key is enough, since equal names have equal keys. Names that differ in
    // case or in the leading no-break space share a key but do not match here.
    return std::any_of(found->begin(), found->end(), [&](const CodeItem* item) { return item->name_ == name; });
}

QStringList CodeTreeModel::CodeNames() const {
    QStringList out;
    for (const CodeItem* item : Items())
        if (!item->IsCategory()) out.append(item->Name());
    return out;
}

QVector<CodeItem*> CodeTreeModel::Items() const {
    QVector<CodeItem*> out;
    out.reserve(itemCount_);
    QVector<CodeItem*> stack;
    // Children go onto the stack in reverse so that the first is taken first. With A holding a1
    // and a2, followed by B, the result is A, a1, a2, B. The result is a snapshot of pointers and
    // does not follow later changes.
    for (auto it = root_->children_.rbegin(); it != root_->children_.rend(); ++it) stack.append(it->get());
    while (!stack.isEmpty()) {
        CodeItem* item = stack.takeLast();
        out.append(item);
        for (auto it = item->children_.rbegin(); it != item->children_.rend(); ++it) stack.append(it->get());
    }
    return out;
}

// --- Style rule and groups ------------------------------------------------------------------

bool AnyVirtualParent(const CodeItem* item) {
    for (const CodeItem* p = item ? item->Parent() : nullptr; p && p->Parent(); p = p->Parent())
        if (p->State() == kCategoryVirtual) return true;
    return false;
}

bool ParentNotMerged(const CodeItem* item) {
    if (!item) return false;
    return !item->IsCategory() || !AnyVirtualParent(item);
}

// For a code in Sub within Top, gives "Sub" when Sub is a virtual group, and "Top" when neither
// is. A top-level item or null gives an empty string.
QString MergeToParent(const CodeItem* item) {
    const CodeItem* top = nullptr;
    for (const CodeItem* p = item ? item->Parent() : nullptr; p && p->Parent(); p = p->Parent()) {
        if (p->State() == kCategoryVirtual) return p->Name();
        top = p;
    }
    return top ? top->Name() : QString();
}

// Reads the check mark, so that has to be set beforehand. A checked category under a virtual group
// gets state 0 but keeps its mark, so parents have to be styled before their children. Without a
// mark, hidden has no effect.
void SetCodeStyle(CodeTreeModel& tree, CodeItem* item, bool hidden) {
    if (!item) return;
    if (item->Checked()) {
        int state;
        if (!item->IsCategory())
            state = hidden ? kCodeHidden : kCodeGrouped;
        else
            state = hidden ? kCategoryHidden : (ParentNotMerged(item) ? kCategoryVirtual : kCategoryNormal);
        tree.SetStyle(item, state, true, false);
    } else {
        tree.SetStyle(item, item->IsCategory() ? kCategoryNormal : kCodeNormal, false, true);
    }
}

}  // namespace codebook
