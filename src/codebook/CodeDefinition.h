#pragma once

// Defining and editing codes and categories without windows: what the code dialog and the
// category editor check and change when their OK button is pressed.

#include <QString>
#include <QStringList>
#include <QTime>

#include "codebook/CodeTreeCommands.h"
#include "codebook/CodeTreeModel.h"

class TAdsTable;

namespace richtext {
class RichText;
}

namespace codebook {

class Codebook;

// What the code dialog's fields hold.
struct CodeFields {
    QString name;
    QString category;     // the category path, names joined by "\"
    QString description;  // plain text
    QString keywords;     // one keyword per line
    QString shortcut;     // one character or empty
    qint32 color = kDefaultColor;
};

enum class CodeDialogMode { ManyCodes, OneCode, Edit };

struct CodeDialogOutcome {
    enum Field { NoField, NameField, CategoryField, ShortcutField };
    bool done = false;       // the code was added or changed
    QString message;         // a refusal
    bool errorBox = false;   // shown as an error box rather than the program's message
    Field focus = NoField;   // the field that takes the focus after a refusal
    bool clearFields = false;
    CodeItem* code = nullptr;
    bool renamed = false;    // edit: the name changed (compared exactly)
    QString oldName;
};

// The path as stored: no blanks around its separators, no doubled, leading or trailing one.
QString NormalizeCategoryPath(const QString& path);
// The category whose path equals the given one without regard to case; null when none.
CodeItem* FindCategoryByPath(const CodeTreeModel& tree, const QString& path);
// Creates the missing categories of a path level by level ("CAC" is logged) and gives the last.
CodeItem* CreateCategoryPath(CodeTreeModel& tree, const QString& path, const CodebookLogFn& log);
// "0-" followed by hour, minute and second, unpadded.
QString CreationStamp(const QTime& time);

// The OK (or Add) button of the code dialog. edited: the code being edited (edit mode).
CodeDialogOutcome ApplyCodeDefinition(Codebook& codebook, CodeDialogMode mode, const CodeFields& fields,
                                      CodeItem* edited, int maxLevels, const CodebookLogFn& log,
                                      const QString& creationStamp);

// The OK button of the category editor: an empty text when the category was changed, else the
// error message.
QString ApplyCategoryEdit(CodeTreeModel& tree, CodeItem* category, const QString& name, const QString& description,
                          qint32 color);
// Gives every item below the category the colour.
void SetColorBelow(CodeTreeModel& tree, CodeItem* category, qint32 color);

// A renamed code takes its codings along: every coding of oldCode in the document is renamed to
// newCode, keeping its stamp, coder, key and memo. Returns how many were renamed.
int RenameCodingsOfCode(richtext::RichText& editor, const QString& oldCode, const QString& newCode);
// The same in the given document variables of every case of the table; returns the count.
int RenameCodeInAllDocuments(TAdsTable& table, const QStringList& variables, const QString& oldCode,
                             const QString& newCode, const std::function<bool(double)>& progress = {});

// The automatic colour of the next new code: the hue moves on by 110 degrees.
qint32 NextAutoColor(int& hue);

}  // namespace codebook
