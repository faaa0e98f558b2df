/*
 * Adds and edits codes and categories in the codebook tree, and carries a code's new name into the
 * coded documents. ApplyCodeDefinition checks all the fields before it changes the tree, and
 * reports a refusal as a message plus the field to return to. Category paths are cleaned by
 * NormalizeCategoryPath, looked up by FindCategoryByPath and, where levels are missing, built by
 * CreateCategoryPath. Renaming a tree item does not touch the documents: codings hold the code
 * name inside their bookmark names, so the two rename functions near the end have to be run as a
 * separate step.
 */
#include "codebook/CodeDefinition.h"

#include "codebook/Codebook.h"
#include "core/KMiscColors.h"
#include "core/KMiscText.h"
#include "document/CodingCommands.h"
#include "document/CodingNames.h"
#include "document/DocumentEditing.h"
#include "platform/richtext/RichText.h"

namespace codebook {

namespace {

const QChar kBackslash = u'\\';

QString logLine(const QString& label, const QString& text) {
    return KMisc::Bold(label) + text;
}

// Whether an item other than the given one carries the name, without regard to case.
bool nameTaken(const CodeTreeModel& tree, const QString& name, const CodeItem* except = nullptr) {
    const CodeItem* found = tree.FindItem(name);
    // The item being edited does not count as a clash, so it can be saved again under its own
    // name.
    return found && found != except;
}

}  // namespace

QString NormalizeCategoryPath(const QString& path) {
    QString p = path;
    while (p.contains(QStringLiteral("\\ ")) || p.contains(QStringLiteral(" \\"))) {
        p.replace(QStringLiteral("\\ "), QStringLiteral("\\"));
        p.replace(QStringLiteral(" \\"), QStringLiteral("\\"));
    }
    while (p.contains(QStringLiteral("\\\\"))) p.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
    // After the merging, at most one separator is left at either end, so removing one character is
    // enough.
    if (p.endsWith(kBackslash)) p.chop(1);
    if (p.startsWith(kBackslash)) p.remove(0, 1);
    return p.trimmed();
}

// Compares whole paths without regard to case and returns the first match. An empty path, or one
// that names no category, gives null.
CodeItem* FindCategoryByPath(const CodeTreeModel& tree, const QString& path) {
    if (path.isEmpty()) return nullptr;
    for (CodeItem* it : tree.Items())
        if (it->IsCategory() && CategoryPath(it).compare(path, Qt::CaseInsensitive) == 0) return it;
    return nullptr;
}

// Walks down from the root, reusing each level that exists and adding those that do not, and
// returns the deepest one. If an item cannot be added the result is null, and the levels made
// before it stay in the tree. The log entry is written before any level is looked up.
CodeItem* CreateCategoryPath(CodeTreeModel& tree, const QString& path, const CodebookLogFn& log) {
    if (log) log(QStringLiteral("CAC"), path, QString(), 5);
    // Levels after the tenth are dropped without a message.
    const QStringList names = path.split(kBackslash).mid(0, 10);
    CodeItem* parent = tree.Root();
    QString prefix;
    for (const QString& raw : names) {
        const QString name = KMisc::FixCodeNameWithNBSP(raw.trimmed(), true);
        // The prefix grows from the names as they are stored, so the lookup compares like with
        // like.
        prefix = prefix.isEmpty() ? name : prefix + kBackslash + name;
        CodeItem* existing = FindCategoryByPath(tree, prefix);
        if (!existing) {
            CodeItemData data;
            data.name = name;
            data.category = true;
            data.state = kCategoryNormal;
            // A category carries one column, its description, which starts empty.
            data.columns = QStringList{QString()};
            existing = tree.AddItem(parent, data);
            if (!existing) return nullptr;
        }
        parent = existing;
    }
    return parent == tree.Root() ? nullptr : parent;
}

// The parts are not padded with zeros: 9:05:07 gives "0-957".
QString CreationStamp(const QTime& time) {
    return QStringLiteral("0-") + QString::number(time.hour()) + QString::number(time.minute()) +
           QString::number(time.second());
}

namespace {

// Whether the categories of Path that do not exist yet may be made for a code named Name; when
// not, Out says why.
bool newCategoryPathAllowed(CodeTreeModel& tree, const QString& path, const QString& name, int maxLevels,
                            CodeDialogOutcome& out) {
    const QStringList names = path.split(kBackslash);
    // The limit is reached already at equality, because the code itself takes one more level below
    // its categories. With a limit of 5, four categories pass and five are refused.
    if (names.size() >= maxLevels) {
        out.message = QStringLiteral("No more than ") + QString::number(maxLevels) + QStringLiteral(" levels are allowed!");
        out.focus = CodeDialogOutcome::CategoryField;
        return false;
    }
    QString prefix;
    for (const QString& raw : names) {
        const QString level = raw.trimmed();
        prefix = prefix.isEmpty() ? level : prefix + kBackslash + level;
        // Levels that exist need no further check; the rules below concern only names about to be
        // added.
        if (FindCategoryByPath(tree, prefix)) continue;
        if (!CodeTreeModel::IsAcceptableName(level, true)) {
            out.message = QStringLiteral("Category name required");
            out.errorBox = true;
            out.focus = CodeDialogOutcome::CategoryField;
            return false;
        }
        // A new category's name must be free in the tree as a whole, not just under its parent.
        if (tree.FindItem(level)) {
            out.message = QStringLiteral("Name ") + level.toUpper() + QStringLiteral(" already exists!");
            out.focus = CodeDialogOutcome::CategoryField;
            return false;
        }
        // The code is not in the tree yet when it is being added, so the lookup above cannot catch
        // this clash. The level is compared both as typed and in stored form, since the caller
        // passes the code name already converted.
        if (level.compare(name.trimmed(), Qt::CaseInsensitive) == 0 ||
            KMisc::FixCodeNameWithNBSP(level, true).compare(name, Qt::CaseInsensitive) == 0) {
            out.message = QStringLiteral("Cannot create a code and a category with identical names!");
            out.focus = CodeDialogOutcome::CategoryField;
            return false;
        }
    }
    return true;
}

// Moves the edited code into the category at Path (Category, when it exists already), made as
// needed, and logs the move.
void moveCode(CodeTreeModel& tree, CodeItem* edited, CodeItem* category, const QString& path, const QString& name,
              const CodebookLogFn& log) {
    if (!category) category = CreateCategoryPath(tree, path, log);
    // Nothing is moved or logged when the code already sits in the target category.
    if (!category || category == edited->Parent()) return;
    // Must be read before the move, since afterwards the parent is the new category.
    const QString oldPath = ParentPath(edited);
    tree.MoveItem(edited, category, -1);
    if (log)
        log(QStringLiteral("CMV"),
            KMisc::Bold(QStringLiteral("Move:")) + u' ' + u'"' + name + u'"' + QStringLiteral("\r\n") +
                logLine(QStringLiteral("From: "), oldPath) + QStringLiteral("\r\n") +
                KMisc::Bold(QStringLiteral("To:")) + u' ' + kBackslash + path,
            name + u'\t' + oldPath, 5);
}

}  // namespace

// Adds a new code, or applies the fields to the edited one. Checks run from blank fields through
// the category path to shortcut and name clashes, and the first failure returns with its message.
// On success done is set and code points to the item.
CodeDialogOutcome ApplyCodeDefinition(Codebook& codebook, CodeDialogMode mode, const CodeFields& fields,
                                      CodeItem* edited, int maxLevels, const CodebookLogFn& log,
                                      const QString& creationStamp) {
    CodeTreeModel& tree = codebook.Tree();
    CodeDialogOutcome out;
    const bool editing = mode == CodeDialogMode::Edit;
    if (editing && (!edited || edited->IsCategory())) {
        out.message = QStringLiteral("Code name required");
        out.errorBox = true;
        return out;
    }
    const QString path = NormalizeCategoryPath(fields.category);
    // All later comparisons and the stored item use this converted name, not the text as typed.
    const QString name = KMisc::FixCodeNameWithNBSP(fields.name.trimmed(), true);

    // Blank fields first: nothing may be created for them.
    if (!editing && fields.name.trimmed().isEmpty()) {
        out.message = QStringLiteral("Code name required");
        out.errorBox = true;
        out.clearFields = true;
        out.focus = CodeDialogOutcome::NameField;
        return out;
    }
    if (path.isEmpty()) {
        out.message = QStringLiteral("Category name required");
        out.errorBox = true;
        out.focus = CodeDialogOutcome::CategoryField;
        return out;
    }
    if (editing && name.isEmpty()) {
        out.message = QStringLiteral("Code name required");
        out.errorBox = true;
        out.focus = CodeDialogOutcome::NameField;
        return out;
    }
    // Names typed in a field are filtered; a name from elsewhere (a preset) may still break
    // the stored form.
    if (!CodeTreeModel::IsAcceptableName(name, false)) {
        out.message = QStringLiteral("Code name contains characters that are not allowed!");
        out.errorBox = true;
        out.focus = CodeDialogOutcome::NameField;
        return out;
    }

    CodeItem* category = FindCategoryByPath(tree, path);
    // A null category from here on means the path is new but permitted. It is created only after
    // the remaining checks pass, so a refused name or shortcut leaves no empty categories behind.
    if (!category && !newCategoryPathAllowed(tree, path, name, maxLevels, out)) return out;

    // Only the first character counts, in upper case: "ab" becomes "A". An empty shortcut has no
    // owner and so can never clash.
    const QString shortcut = fields.shortcut.left(1).toUpper();
    const QString shortcutOwner = shortcut.isEmpty() ? QString() : codebook.ShortCutToCodeName(shortcut.at(0));
    const QString shortcutMessage = QStringLiteral("Code shortcut already used for ") + shortcutOwner + u'!';
    const QString keywords = fields.keywords;

    if (!editing) {
        if (!shortcutOwner.isEmpty()) {
            out.message = shortcutMessage;
            out.focus = CodeDialogOutcome::ShortcutField;
            return out;
        }
        if (nameTaken(tree, name)) {
            out.message = QStringLiteral("Code name already exists!");
            out.errorBox = true;
            out.focus = CodeDialogOutcome::NameField;
            return out;
        }
        if (!category) category = CreateCategoryPath(tree, path, log);
        if (!category) {
            out.message = QStringLiteral("Category name required");
            out.errorBox = true;
            out.focus = CodeDialogOutcome::CategoryField;
            return out;
        }
        if (log)
            log(QStringLiteral("CAD"),
                logLine(QStringLiteral("Add: "), name) + QStringLiteral("\r\n") + logLine(QStringLiteral("In: "), path),
                QString(), 5);
        CodeItemData data;
        data.name = name;
        data.category = false;
        data.state = kCodeNormal;
        data.color = fields.color;
        // Columns by index: 0 description, 1 creation stamp, 2 keywords, 3 shortcut, 4 empty, 5
        // the keywords again. The editing branch below writes to the same positions.
        data.columns = QStringList{fields.description, creationStamp, keywords, shortcut, QString(), keywords};
        out.code = tree.AddItem(category, data);
        out.done = out.code != nullptr;
        // The fields are kept if the tree refuses the item, so the entry is not lost.
        out.clearFields = out.done;
        out.focus = CodeDialogOutcome::NameField;
        return out;
    }

    // Editing.
    out.oldName = edited->Name();
    // A change of case alone, such as "Anger" to "anger", is no clash with another code, yet the
    // exact comparison further down still treats it as a rename.
    const bool nameChangedNoCase = name.compare(edited->Name(), Qt::CaseInsensitive) != 0;
    if (nameChangedNoCase && nameTaken(tree, name, edited)) {
        out.message = QStringLiteral("Code name already exists!");
        out.errorBox = true;
        out.focus = CodeDialogOutcome::NameField;
        return out;
    }
    // A shortcut is refused only if it was changed and belongs to a different code.
    if (shortcut != edited->Column(3) && !shortcutOwner.isEmpty() && shortcutOwner != edited->Name()) {
        out.message = shortcutMessage;
        out.focus = CodeDialogOutcome::ShortcutField;
        return out;
    }
    if (name != edited->Name()) {
        // Together with oldName, which was taken before the rename, this tells the caller that
        // codings under the old name need renaming.
        out.renamed = true;
        if (log)
            log(QStringLiteral("CRE"),
                logLine(QStringLiteral("Rename: "), edited->Name()) + QStringLiteral("\r\n") +
                    logLine(QStringLiteral("Into: "), name),
                edited->Name() + u'\t' + name, 5);
        tree.RenameItem(edited, name);
    }
    // Starts from the existing columns so that the creation stamp in column 1 and the value in
    // column 4 survive the edit. Short lists are padded first because the values are assigned by
    // index.
    QStringList columns = edited->Columns();
    while (columns.size() < kCodeColumnCount) columns << QString();
    columns[0] = fields.description;
    columns[2] = keywords;
    columns[3] = shortcut;
    columns[5] = keywords;
    tree.SetColumns(edited, columns);
    tree.SetColor(edited, fields.color);

    // This comparison respects case while the category lookup does not. A path typed as "emotions"
    // for "Emotions" therefore enters moveCode, which finds the same parent and leaves the code in
    // place.
    if (CategoryPath(edited->Parent()).compare(path) != 0) moveCode(tree, edited, category, path, name, log);
    out.code = edited;
    out.done = true;
    out.clearFields = true;
    return out;
}

// Returns an empty string on success, otherwise the message to show. Every refusal comes before
// the first change, so the category is then untouched.
QString ApplyCategoryEdit(CodeTreeModel& tree, CodeItem* category, const QString& name, const QString& description,
                          qint32 color) {
    if (!category || !category->IsCategory()) return QStringLiteral("Name already used!");
    const QString trimmed = name.trimmed();
    // A separator within a name would make the category's path read as two levels.
    if (trimmed.contains(kBackslash)) return QStringLiteral("A category cannot contain '\\'");
    const QString stored = KMisc::FixCodeNameWithNBSP(trimmed, true);
    if (!CodeTreeModel::IsAcceptableName(stored, true)) return QStringLiteral("Name already used!");
    if (nameTaken(tree, stored, category)) return QStringLiteral("Name already used!");
    tree.RenameItem(category, stored);
    tree.SetColumns(category, QStringList{description});
    tree.SetColor(category, color);
    return {};
}

// Colours all descendants, both codes and subcategories, but not the given category itself. An
// explicit stack replaces recursion; the visiting order does not matter because each item gets the
// same colour.
void SetColorBelow(CodeTreeModel& tree, CodeItem* category, qint32 color) {
    if (!category) return;
    QVector<CodeItem*> stack;
    for (int r = 0; r < category->ChildCount(); ++r) stack.append(category->Child(r));
    while (!stack.isEmpty()) {
        CodeItem* it = stack.takeLast();
        tree.SetColor(it, color);
        for (int r = 0; r < it->ChildCount(); ++r) stack.append(it->Child(r));
    }
}

// Replaces the part of each matching bookmark name before the first colon and keeps the rest,
// colon included: with "Anger" renamed to "Rage", "Anger:12" becomes "Rage:12". The old code must
// match exactly, case included, and only successful replacements are counted.
int RenameCodingsOfCode(richtext::RichText& editor, const QString& oldCode, const QString& newCode) {
    int renamed = 0;
    for (const QString& name : editor.BookmarkList()) {
        if (MainUnit::CodeOfName(name) != oldCode) continue;
        const qsizetype colon = name.indexOf(u':');
        if (colon < 0) continue;
        if (MainUnit::ReplaceCodeName(editor, name, newCode + name.mid(colon))) ++renamed;
    }
    return renamed;
}

// Runs RenameCodingsOfCode over the documents held in the given variables. The last function looks
// for the RTF control word that opens a bookmark, since stored text without it holds no coding to
// rename.
int RenameCodeInAllDocuments(TAdsTable& table, const QStringList& variables, const QString& oldCode,
                             const QString& newCode, const std::function<bool(double)>& progress) {
    return MainUnit::ChangeDocumentsAllCases(
        table, variables,
        [&](richtext::RichText& editor) { return RenameCodingsOfCode(editor, oldCode, newCode); }, progress,
        [](const QString& stored) { return stored.contains(QLatin1String("bkmkstart")); });
}

// Advances the caller's hue by 110 degrees, so successive colours lie far apart: from 0 it goes
// 110, 220, 330, 80. The sequence passes through 36 hues before it repeats. The caller has to keep
// the hue between calls.
qint32 NextAutoColor(int& hue) {
    hue = (hue + 110) % 360;
    KMisc::TColor color = KMisc::HueToColor(hue);
    KMisc::FixContrast(color);
    return color;
}

}  // namespace codebook
