/*
 * Holds suggested codes and codings for editing before they go into the project, then applies them
 * and can take them back. TCodingPreview keeps a code tree, the visible rows and a store of codes
 * by record number; its edits change tree, rows and store together, because the codings that get
 * applied come from the store. ApplyPreview first adds new items to the codebook, renaming where
 * names clash, and then writes each record's codes as bookmarks over its whole document.
 * ApplyRecord notes what was done, and UndoApply works through it backwards.
 */
#include "ai/CodingPreview.h"

#include <QElapsedTimer>

#include <algorithm>

#include "codebook/CodeDefinition.h"
#include "codebook/CodeTreeModel.h"
#include "codebook/Codebook.h"
#include "core/KMiscNumbers.h"
#include "document/CodingNames.h"
#include "document/DocumentEditing.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/richtext/RichText.h"

namespace AIOpenEnded {

using codebook::CodeItem;
using codebook::CodeTreeModel;

namespace {

// Codes in rows and store are matched by this rule, so " Price" and "price" are the same code.
bool sameName(const QString& a, const QString& b) { return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0; }

bool holds(const QStringList& codes, const QString& name) {
    return std::any_of(codes.begin(), codes.end(), [&](const QString& c) { return sameName(c, name); });
}

// Removes every line equal to name; true when one was there.
bool removeAll(QStringList& codes, const QString& name) {
    const qsizetype before = codes.size();
    codes.erase(std::remove_if(codes.begin(), codes.end(), [&](const QString& c) { return sameName(c, name); }),
                codes.end());
    return codes.size() != before;
}

void addOnce(QStringList& codes, const QString& name) {
    if (!holds(codes, name)) codes << name;
}

// Gathers names at all depths beneath the item but not the item's own; with codesOnly, categories
// are searched but not listed.
void collectBelow(const CodeItem* item, QStringList& names, bool codesOnly) {
    for (int i = 0; i < item->ChildCount(); ++i) {
        const CodeItem* child = item->Child(i);
        if (!codesOnly || !child->IsCategory()) names << child->Name();
        collectBelow(child, names, codesOnly);
    }
}

// Rename passes the item itself as except, since otherwise a change of letter case alone would
// clash with its own old name.
CodeItem* codeNamed(const CodeTreeModel& tree, const QString& name, const CodeItem* except = nullptr) {
    for (CodeItem* item : tree.Items())
        if (item != except && !item->IsCategory() && sameName(item->Name(), name)) return item;
    return nullptr;
}

}  // namespace

TCodingPreview::TCodingPreview() : tree_(std::make_unique<CodeTreeModel>()) {}
TCodingPreview::~TCodingPreview() = default;

void TCodingPreview::SetContent(QVector<Row> rows, QMap<qint64, QStringList> store) {
    rows_ = std::move(rows);
    store_ = std::move(store);
    // The figures belong to the former rows and would be wrong for the new ones until StatClick
    // runs again.
    stats_.clear();
}

bool TCodingPreview::IsACode(const CodeItem* item) { return item && !item->IsCategory(); }

QString TCodingPreview::PercentText(double percent) { return QString::number(percent, 'f', 1) + u'%'; }

void TCodingPreview::StatClick() {
    // The row count serves as the base only while NResponses is 0; a number set before is kept.
    if (NResponses == 0) NResponses = int(rows_.size());
    const double n = NResponses;
    stats_.clear();
    const QVector<CodeItem*> items = tree_->Items();
    const auto put = [&](const CodeItem* item, int count) {
        // Three of 12 responses give 25.0; a base of 0 gives 0 instead of a division by zero.
        stats_.insert(item, Stat{count, n > 0 ? count * 100.0 / n : 0.0, true});
    };
    for (const CodeItem* item : items) {
        if (!IsACode(item)) continue;
        int count = 0;
        for (const Row& row : std::as_const(rows_))
            for (const QString& c : row.codes)
                if (sameName(c, item->Name())) ++count;
        put(item, count);
    }
    for (const CodeItem* item : items) {
        // The first item of the tree gets no figures.
        if (!item->IsCategory() || item == items.value(0)) continue;
        QStringList children;
        for (int i = 0; i < item->ChildCount(); ++i) children << item->Child(i)->Name();
        int count = 0;
        // A row counts once for the category however many of its children it holds, so the figure
        // can be lower than the sum of the children's counts. Only direct children are looked at.
        for (const Row& row : std::as_const(rows_))
            if (std::any_of(children.begin(), children.end(), [&](const QString& c) { return holds(row.codes, c); }))
                ++count;
        put(item, count);
    }
}

bool TCodingPreview::AddCoding(int row, const QString& code) {
    if (row < 0 || row >= rows_.size() || code.trimmed().isEmpty()) return false;
    bool changed = false;
    if (!holds(rows_[row].codes, code)) {
        rows_[row].codes << code.trimmed();
        changed = true;
    }
    // The row's number is the key into the store. A row without a store entry is changed on screen
    // only, and no entry is created for it.
    auto it = store_.find(rows_[row].number);
    if (it != store_.end() && !holds(*it, code)) {
        *it << code.trimmed();
        changed = true;
    }
    return changed;
}

bool TCodingPreview::RemoveCoding(int row, const QString& code) {
    if (row < 0 || row >= rows_.size()) return false;
    bool changed = removeAll(rows_[row].codes, code);
    auto it = store_.find(rows_[row].number);
    // The call stands before the || on purpose: the other way round, a removal from the row would
    // keep the store from being changed.
    if (it != store_.end()) changed = removeAll(*it, code) || changed;
    return changed;
}

QString TCodingPreview::NewCode(const QString& name, CodeItem* selected) {
    const QString trimmed = name.trimmed();
    // Names under three characters are ignored without a message; the empty result is the same as
    // for success.
    if (trimmed.size() < 3) return {};
    if (codeNamed(*tree_, trimmed)) return QStringLiteral("Code already exists!");
    codebook::CodeItemData d;
    d.name = trimmed;
    d.category = false;
    d.state = codebook::kCodeNormal;
    d.columns = QStringList{QString(), {}, {}, {}, {}, {}};
    CodeItem* root = tree_->Items().value(0);
    CodeItem* added = nullptr;
    // A selected code has the new one put at its own row under the same parent, a selected
    // category takes it as first child, and with no selection it goes first under the tree's first
    // item.
    if (selected && !selected->IsCategory())
        added = tree_->AddItem(selected->Parent(), d, selected->Row());
    else if (selected)
        added = tree_->AddItem(selected, d, 0);
    else if (root)
        added = tree_->AddItem(root, d, 0);
    return added ? QString() : QStringLiteral("The code cannot be placed there.");
}

QString TCodingPreview::RenameCode(CodeItem* item, const QString& newName) {
    const QString trimmed = newName.trimmed();
    // A missing item, a name under two characters or an unchanged name does nothing and reports no
    // error.
    if (!item || trimmed.size() < 2 || trimmed == item->Name()) return {};
    if (codeNamed(*tree_, trimmed, item)) return QStringLiteral("Code already exists!");
    // Taken before the rename, because the rows and the store still hold the old name and are
    // searched for it.
    const QString old = item->Name();
    if (!tree_->RenameItem(item, trimmed)) return QStringLiteral("Code already exists!");
    // Rows and store list codes, so renaming a category leaves them alone.
    if (IsACode(item)) RenameCodeInGrid(old, trimmed);
    return {};
}

void TCodingPreview::RenameCodeInGrid(const QString& oldName, const QString& newName) {
    const auto rename = [&](QStringList& codes) {
        // Replaced in place, so each code keeps its position in its list.
        for (QString& c : codes)
            if (sameName(c, oldName)) c = newName;
    };
    for (Row& row : rows_) rename(row.codes);
    for (QStringList& codes : store_) rename(codes);
}

bool TCodingPreview::DeleteCode(CodeItem* item) {
    if (!IsACode(item)) return false;
    const QString name = item->Name();
    for (Row& row : rows_) removeAll(row.codes, name);
    for (QStringList& codes : store_) removeAll(codes, name);
    // Name and parent are read while the item is still in the tree.
    CodeItem* parent = item->Parent();
    tree_->RemoveItem(item);
    // A category that lost its last code goes too, but only this one level, and not the root.
    if (parent && parent != tree_->Root() && parent->ChildCount() == 0) tree_->RemoveItem(parent);
    return true;
}

void TCodingPreview::replaceCodes(const QStringList& from, const QString& to) {
    const auto swap = [&](QStringList& codes) {
        bool lost = false;
        for (const QString& name : from) lost = removeAll(codes, name) || lost;
        // Added only where something was removed, and only once: merging A and B into C turns A,
        // X, B into X, C and leaves a list with neither untouched.
        if (lost) addOnce(codes, to);
    };
    for (Row& row : rows_) swap(row.codes);
    for (QStringList& codes : store_) swap(codes);
}

bool TCodingPreview::MergeCode(CodeItem* item, CodeItem* target) {
    if (!IsACode(item) || !IsACode(target) || item == target) return false;
    // Both names are copied before the item is removed, as the replacement needs them afterwards.
    const QString name = item->Name();
    const QString into = target->Name();
    tree_->RemoveItem(item);
    replaceCodes({name}, into);
    return true;
}

bool TCodingPreview::MergeCategory(CodeItem* category) {
    if (!category || !category->IsCategory()) return false;
    CodeItem* parent = category->Parent();
    if (!parent || parent == tree_->Root()) return false;  // a code cannot stand at the top
    QStringList codes;
    // Takes codes from subcategories as well, since the whole branch disappears with the category.
    collectBelow(category, codes, true);
    const QString name = category->Name();
    const int row = category->Row();
    codebook::CodeItemData d;
    d.name = name;
    d.category = false;
    d.state = codebook::kCodeNormal;
    d.columns = QStringList{category->Column(0).trimmed(), {}, {}, {}, {}, {}};
    // The category makes way first, then a code of the same name takes its row; name, row and
    // first column were saved above for this.
    tree_->RemoveItem(category);
    tree_->AddItem(parent, d, row);
    replaceCodes(codes, name);
    return true;
}

bool TCodingPreview::MoveItem(CodeItem* dragged, CodeItem* target) {
    if (!dragged || !target || dragged == target) return false;
    // Climbs from the target to the top: an item cannot be moved into its own branch.
    for (const CodeItem* up = target; up; up = up->Parent())
        if (up == dragged) return false;
    bool moved = false;
    if (IsACode(target)) {
        // Dropping on a code, whether a code or a category is dragged, inserts at that code's row
        // under its parent.
        moved = tree_->MoveItem(dragged, target->Parent(), target->Row());
    } else if (IsACode(dragged)) {
        // The code is already the only child there, so a move would change nothing.
        if (dragged->Parent() == target && target->ChildCount() == 1) return false;
        moved = tree_->MoveItem(dragged, target, target->ChildCount());
    } else {
        // An item without a parent has no level beside it where a category could be placed.
        if (target->Parent() == nullptr) return false;
        moved = tree_->MoveItem(dragged, target->Parent(), target->Row());
    }
    // Category counts depend on their children, so a move makes the old figures wrong.
    if (moved) StatClick();
    return moved;
}

QVector<int> TCodingPreview::FilterRows(const CodeItem* item) const {
    QVector<int> rows;
    const CodeItem* root = tree_->Items().value(0);
    QStringList names;
    if (IsACode(item))
        names << item->Name();
    else if (item && item != root)
        collectBelow(item, names, false);
    for (int r = 0; r < rows_.size(); ++r) {
        // No item, or the first item of the tree, means no filter and gives all rows.
        if (!item || item == root ||
            std::any_of(names.begin(), names.end(), [&](const QString& n) { return holds(rows_[r].codes, n); }))
            rows << r;
    }
    return rows;
}

// --- Applying -------------------------------------------------------------------------------

QStringList WithoutDuplicate(const QStringList& a, const QStringList& b) {
    // The sort ignores letter case but the comparison for repeats does not, so "Cost" and "cost"
    // both stay, next to each other and in their original order.
    QStringList all = a + b;
    std::stable_sort(all.begin(), all.end(),
                     [](const QString& x, const QString& y) { return x.compare(y, Qt::CaseInsensitive) < 0; });
    QStringList out;
    for (const QString& s : std::as_const(all))
        if (!out.contains(s)) out << s;
    return out;
}

namespace {

// UndoApply compares these bytes to see whether a document has changed since, so before, after and
// the later check must all be read this way.
QByteArray stored(TField& field) {
    if (auto* blob = dynamic_cast<TBlobField*>(&field)) return blob->AsBytes();
    return field.AsString().toUtf8();
}

// The first item of the codebook named exactly so that is not a code.
CodeItem* findTheParent(const CodeTreeModel& tree, const QString& name) {
    for (CodeItem* item : tree.Items())
        if (item->IsCategory() && item->Name() == name) return item;
    return nullptr;
}

struct NameEntry {
    bool code = false;
};

// The keys of names are upper case, so the test ignores letter case. If "PRICE_1" is taken,
// "Price" becomes "Price_2".
QString uniqueName(const QString& name, const QHash<QString, NameEntry>& names) {
    for (int k = 1;; ++k) {
        const QString candidate = name + u'_' + QString::number(k);
        if (!names.contains(candidate.toUpper())) return candidate;
    }
}

void saveNewCodes(TCodingPreview& preview, codebook::Codebook& book, const ApplyRequest& request, ApplyRecord& out) {
    CodeTreeModel& main = book.Tree();
    CodeTreeModel& tree = preview.Tree();
    QHash<QString, NameEntry> names;
    for (const CodeItem* item : main.Items()) {
        const QString key = item->Name().toUpper();
        // When several items share a name, the first one decides whether it counts as a code or a
        // category.
        if (!names.contains(key)) names.insert(key, NameEntry{!item->IsCategory()});
    }
    qint32 color = codebook::kDefaultColor;
    int localHue = 0;
    // A hue supplied by the caller is advanced through the pointer, so its colour sequence
    // continues; otherwise a local one starts at 0.
    int& hue = request.hue ? *request.hue : localHue;
    for (CodeItem* item : tree.Items()) {
        CodeItem* previewParent = item->Parent();
        const bool top = !previewParent || previewParent == tree.Root();
        // The parent is looked up by name in the codebook, so a new category has to be added there
        // before the codes beneath it are reached.
        CodeItem* parent = top ? main.Root() : findTheParent(main, previewParent->Name());
        const QString name = item->Name();
        auto entry = names.constFind(name.toUpper());
        if (!item->IsCategory()) {
            QString placed = name;
            // The name belongs to a category in the codebook. The code gets a new name in the
            // preview tree, the rows and the store, so that the codings written later carry it
            // too.
            if (entry != names.constEnd() && !entry->code) {
                placed = uniqueName(name, names);
                tree.RenameItem(item, placed);
                preview.RenameCodeInGrid(name, placed);
                out.renamed << name + u'\t' + placed;
            } else if (entry != names.constEnd()) {
                continue;  // an existing code: its codings join it
            }
            if (!parent || parent == main.Root()) continue;  // a code never stands at the top
            codebook::CodeItemData d;
            d.name = placed;
            d.category = false;
            d.state = codebook::kCodeNormal;
            // A new code takes the colour of its category; new categories get theirs from the
            // automatic sequence.
            d.color = parent->Color();
            d.columns = QStringList{item->Column(0).trimmed(), {}, {}, {}, {}, {}};
            if (main.AddItem(parent, d)) out.createdItems << placed;
        } else {
            QString placed = name;
            if (entry != names.constEnd() && entry->code) {
                placed = uniqueName(name, names);
                // The preview takes the new name too, so that its codes find their parent.
                tree.RenameItem(item, placed);
                out.renamed << name + u'\t' + placed;
            }
            codebook::CodeItemData d;
            d.name = placed;
            d.category = true;
            d.state = codebook::kCategoryNormal;
            d.color = color;
            d.columns = QStringList{item->Column(0).trimmed()};
            // Recorded, and the colour moved on, only when the tree really took the item;
            // UndoApply would otherwise look for items this run did not create.
            if (main.AddItem(parent ? parent : main.Root(), d)) {
                out.createdItems << placed;
                color = codebook::NextAutoColor(hue);
            }
        }
    }
    book.SaveCodebook();
    book.CodebookChanged = true;
}

}  // namespace

ApplyRecord ApplyPreview(TCodingPreview& preview, TAdsTable& table, codebook::Codebook& book,
                         const ApplyRequest& request) {
    ApplyRecord out;
    // Must come first: it may rename codes in the preview's store, and the codings are then
    // written from that store.
    saveNewCodes(preview, book, request, out);
    ApplyStoreCodings(preview.Store(), table, request, out);
    return out;
}

void ApplyStoreCodings(const QMap<qint64, QStringList>& store, TAdsTable& table, const ApplyRequest& request,
                       ApplyRecord& out) {
    if (!table.Active() || MainUnit::KindOfDocVar(table, request.variable) != MainUnit::DocVarKind::Document)
        return;
    // At least 1, so that an empty table does not lead to a division by zero.
    const double n = qMax(1.0, double(table.AdsGetRecordCount(true)));
    int done = 0;
    QElapsedTimer sinceReport;
    sinceReport.start();
    richtext::RichText editor;
    const MainUnit::CaseTableWalk walk(table);
    for (table.First(); !table.Eof(); table.Next()) {
        if (request.progress && sinceReport.elapsed() > 500) {
            sinceReport.restart();
            // A stop leaves the documents already coded as they are; they are listed in the record
            // and can be undone.
            if (!request.progress(done / n * 100)) {
                out.stopped = true;
                break;
            }
        }
        ++done;
        const quint32 record = table.AdsGetRecordNum();
        auto it = store.constFind(record);
        if (it == store.constEnd()) continue;
        QStringList codes = *it;
        std::stable_sort(codes.begin(), codes.end(),
                         [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
        TField* field = table.FindField(request.variable);
        ApplyRecord::Document doc;
        doc.record = record;
        doc.variable = request.variable;
        // The bytes as they were before any change, which UndoApply puts back.
        doc.before = stored(*field);
        MainUnit::LoadDocument(table, request.variable, editor);
        QString previous;
        for (const QString& raw : std::as_const(codes)) {
            const QString code = raw.trimmed();
            if (code.isEmpty() || code == previous) continue;
            // Set before the bookmark is tried, so a repeat directly after a failed one is not
            // tried again.
            previous = code;
            const QString key = request.newKey ? request.newKey() : KMisc::RandomKey();
            // The parts are code, colon, day, ampersand, coder, percent sign, key and the memo
            // separator. The key tells this coding from others with the same code.
            const QString name = code + u':' + (request.day ? request.day() : KMisc::NowStr()) + u'&' + request.coder +
                                 u'%' + key + MainUnit::kMemoSeparator;
            // Selected anew for each code, so that each bookmark spans the whole document.
            editor.SelectAll();
            if (!MainUnit::AddBookmark(editor, name)) continue;
            // Looks the bookmark up by its key to record the name as the editor holds it, because
            // UndoApply deletes by that name; the name built above is the fallback.
            doc.names << editor.BookmarkList().filter(u'%' + key + MainUnit::kMemoSeparator).value(0, name);
            out.keys << key;
        }
        // With no bookmark added, the document is neither stored nor recorded.
        if (doc.names.isEmpty()) continue;
        MainUnit::StoreDocument(table, request.variable, editor);
        // Read back after storing, since the stored form is what UndoApply will find in the table.
        doc.after = stored(*table.FindField(request.variable));
        out.codings += int(doc.names.size());
        out.documents << doc;
    }
}

int UndoApply(const ApplyRecord& record, TAdsTable& table, codebook::Codebook& book) {
    int removed = 0;
    if (table.Active()) {
        richtext::RichText editor;
        const MainUnit::CaseTableWalk walk(table);
        // Newest first, so that if a document was recorded twice, its later state is undone before
        // the earlier one.
        for (auto doc = record.documents.crbegin(); doc != record.documents.crend(); ++doc) {
            table.AdsGotoRecord(doc->record);
            // A record that can no longer be reached is passed over, and its codings are not
            // counted.
            if (table.Eof() || table.AdsGetRecordNum() != doc->record) continue;
            TField* field = table.FindField(doc->variable);
            if (!field) continue;
            // Unchanged since the codings were applied, so the old bytes can go back as a whole.
            if (stored(*field) == doc->after) {
                table.Edit();
                if (auto* blob = dynamic_cast<TBlobField*>(field))
                    blob->SetAsBytes(doc->before);
                else
                    field->SetAsString(QString::fromUtf8(doc->before));
                // A field that was empty before is cleared instead of being left with an empty
                // value.
                if (doc->before.isEmpty()) field->Clear();
                table.Post();
                removed += int(doc->names.size());
                continue;
            }
            // The document was edited in the meantime. Restoring the old bytes would lose that
            // work, so only the recorded bookmarks are removed, and only those really found are
            // counted.
            MainUnit::LoadDocument(table, doc->variable, editor);
            int here = 0;
            for (const QString& name : doc->names)
                if (editor.BookmarkDelete(name, true, false)) ++here;
            if (here > 0) MainUnit::StoreDocument(table, doc->variable, editor);
            removed += here;
        }
    }
    CodeTreeModel& tree = book.Tree();
    bool changed = false;
    // Items are taken back in reverse order of creation, so codes go before the category created
    // ahead of them.
    for (auto name = record.createdItems.crbegin(); name != record.createdItems.crend(); ++name) {
        // Fetched again for each name, because the removal before it has changed the tree.
        const QVector<CodeItem*> items = tree.Items();
        for (auto it = items.crbegin(); it != items.crend(); ++it) {
            // An item that still has children is kept, for instance a category that has received
            // other codes since.
            if ((*it)->Name() == *name && (*it)->ChildCount() == 0) {
                tree.RemoveItem(*it);
                changed = true;
                break;
            }
        }
    }
    // The codebook is saved only when an item was really removed.
    if (changed) {
        book.SaveCodebook();
        book.CodebookChanged = true;
    }
    return removed;
}

}  // namespace AIOpenEnded
