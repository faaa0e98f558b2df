#pragma once

// The codebook: a tree of categories and codes, the model behind the code tree, every code
// picker and the codebook commands. Categories hold categories and codes; codes are leaves and
// never stand at the top level, which is what the stored form can express.
//
// Each item carries its name (unique in the tree without regard to case, which the dialogs
// ensure), its colour as a Windows colour value ($00BBGGRR), its check mark, and its state, the
// number that tells kind and display at once:
//   categories  0 normal, 6 virtual group (its codes are counted as the group), 7 stripes hidden
//   codes       2 normal, 3 grouped under a virtual group, 4 stripes hidden
// A code has six column texts: 0 description, 1 creation stamp, 2 keywords (older place),
// 3 shortcut, 4 kept as read, 5 keywords; a category only its description.

#include <QAbstractItemModel>
#include <QHash>
#include <QModelIndex>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <functional>
#include <memory>
#include <vector>

namespace codebook {

inline constexpr int kCategoryNormal = 0;
inline constexpr int kCodeNormal = 2;
inline constexpr int kCodeGrouped = 3;
inline constexpr int kCodeHidden = 4;
inline constexpr int kCategoryVirtual = 6;
inline constexpr int kCategoryHidden = 7;
inline constexpr qint32 kDefaultColor = 255;  // pure red, the colour of an unreadable value
inline constexpr int kCodeColumnCount = 6;

// What a new item is made of.
struct CodeItemData {
    QString name;
    bool category = false;
    qint32 color = kDefaultColor;
    int state = kCodeNormal;
    bool checked = false;
    QStringList columns;
};

class CodeItem {
public:
    const QString& Name() const { return name_; }
    bool IsCategory() const { return category_; }
    qint32 Color() const { return color_; }
    int State() const { return state_; }
    bool Checked() const { return checked_; }
    // False once the check mark set an own style (checked items stand out from the tree).
    bool ParentStyle() const { return parentStyle_; }
    const QStringList& Columns() const { return columns_; }
    // A column text; empty when the item has no such column.
    QString Column(int index) const { return columns_.value(index); }

    CodeItem* Parent() const { return parent_; }  // null for the invisible root
    int ChildCount() const { return int(children_.size()); }
    CodeItem* Child(int row) const { return children_[size_t(row)].get(); }
    int Row() const { return row_; }
    // 0 for a top-level item.
    int Level() const;

private:
    friend class CodeTreeModel;
    QString name_;
    bool category_ = true;
    qint32 color_ = kDefaultColor;
    int state_ = kCategoryNormal;
    bool checked_ = false;
    bool parentStyle_ = true;
    QStringList columns_;
    CodeItem* parent_ = nullptr;
    int row_ = 0;
    std::vector<std::unique_ptr<CodeItem>> children_;
};

class CodeTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Roles {
        StateRole = Qt::UserRole + 1,  // int, the state number
        ColorRole,                     // qint32, the Windows colour value
        ColumnsRole,                   // QStringList
        IsCategoryRole,                // bool
    };

    explicit CodeTreeModel(QObject* parent = nullptr);
    ~CodeTreeModel() override;

    // --- Qt item model: one column, the name ----------------------------------------------
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // Edits rename an item. Refused: a name another item carries (no regard to case) and any
    // name IsAcceptableName refuses.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // --- The tree -------------------------------------------------------------------------
    CodeItem* Root() const { return root_.get(); }
    CodeItem* ItemOf(const QModelIndex& index) const;
    QModelIndex IndexOf(const CodeItem* item) const;

    // Adds an item as child row (the end for -1) of parent (Root() for the top level). Refused
    // (null) for a code at the top level, for any child of a code and for a row out of range.
    CodeItem* AddItem(CodeItem* parent, const CodeItemData& data, int row = -1);
    // Moves an item with its subtree; row is counted in newParent before the move. Refused for
    // the moves AddItem refuses and for a move into the item's own subtree.
    bool MoveItem(CodeItem* item, CodeItem* newParent, int row = -1);
    bool RenameItem(CodeItem* item, const QString& name);
    // Removes the item with everything under it.
    bool RemoveItem(CodeItem* item);
    void Clear();

    void SetColor(CodeItem* item, qint32 color);
    void SetColumns(CodeItem* item, const QStringList& columns);
    // Sets state, check mark and style flag at once (the style rule computes them).
    void SetStyle(CodeItem* item, int state, bool checked, bool parentStyle);
    void SetChecked(CodeItem* item, bool checked);
    // Orders the children of every item by less, keeping the order of equal ones; views take it
    // as a reset.
    void SortChildren(const std::function<bool(const CodeItem*, const CodeItem*)>& less);

    // Whether a name may be given: not blank, no control character, none of % & : ; | and the
    // broken bar; no "\\" in a category's name and no "{" in a code's.
    static bool IsAcceptableName(const QString& name, bool category);

    // The first item in tree order whose name equals name without regard to case; null if none.
    // A name starting with a quote matches with or without the no-break space stored before it.
    CodeItem* FindItem(const QString& name) const;
    // Whether some item is named exactly so (case counts).
    bool HasExactName(const QString& name) const;
    // Every item in tree order (parents before their children).
    QVector<CodeItem*> Items() const;
    // The names of every code (no category) in tree order.
    QStringList CodeNames() const;
    int ItemCount() const { return itemCount_; }

    // A load replaces or extends the tree in one step that views take as a reset.
    void BeginLoad();
    void EndLoad();

private:
    void indexSubtree(CodeItem* item, bool add);
    static bool acceptsChild(const CodeItem* parent, bool category);
    static void renumber(CodeItem* parent, int from);
    bool precedes(const CodeItem* a, const CodeItem* b) const;

    std::unique_ptr<CodeItem> root_;
    // Upper-cased name to the items that carry it, so loading is not quadratic in the tree size.
    QHash<QString, QVector<CodeItem*>> byName_;
    int itemCount_ = 0;
    int loading_ = 0;
};

// The style rule: a checked item gets its own style and the checked state of its kind (hidden:
// 4 or 7; else 3 for a code, 6 for a category whose ancestors are no virtual group, 0 under
// one); an unchecked item follows the tree's style in the normal state (2 or 0).
void SetCodeStyle(CodeTreeModel& tree, CodeItem* item, bool hidden);
// True for a code; for a category, false when an ancestor is a virtual group.
bool ParentNotMerged(const CodeItem* item);
bool AnyVirtualParent(const CodeItem* item);
// The group of a grouped code: the nearest virtual-group ancestor, else the top-level ancestor.
QString MergeToParent(const CodeItem* item);

}  // namespace codebook
