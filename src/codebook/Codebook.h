#pragma once

// The codebook of the open project: its tree, the lists derived from it that the coding margin
// and the retrievals read, and its storage as the [CODES] section of the project options file.
//
// [CODES] holds one line per item in tree order, fields separated by TAB:
//   category  TAB x level, name | state | description | colour
//   code      "\" x level, name | description | creation stamp | keywords (older place) | colour |
//             state | shortcut | column 4 | keywords
// The level counts from 0 at the top, so a code under a top-level category has one "\".
// Colours are signed decimal Windows colour values; line breaks inside a field are written as
// "†" (U+2020; ESC in the keywords) and TABs as character 26. Older sections may hold "T" or
// "F" as a code's state (hidden or not). The section is always the last of the file.

#include <QString>
#include <QStringList>
#include <QVector>
#include <QPair>

#include <functional>
#include <memory>

#include "codebook/CodeTreeModel.h"

namespace codebook {

// Names with their colours, sorted without regard to case, as the margin looks them up.
class NamedColorList {
public:
    void Clear() { entries_.clear(); }
    void Add(const QString& name, qint32 color) { entries_.append({name, color}); }
    void Sort();
    int Count() const { return int(entries_.size()); }
    const QString& Name(int i) const { return entries_[i].first; }
    qint32 Color(int i) const { return entries_[i].second; }
    // Index of the name (no regard to case) in the sorted list, -1 when absent.
    int IndexOf(const QString& name) const;
    // The name's colour; red (255) for a name not in the list.
    qint32 ColorOf(const QString& name) const;

private:
    QVector<QPair<QString, qint32>> entries_;
};

// The coders' colours of a project options file's [COLORS] section: one enciphered
// "name/password/rights/colour/" entry per coder ("Colour #i", or "Color #i"), their number
// under "Foreground". Sorted; empty for a missing file or fewer than two coders.
NamedColorList ReadCoderColors(const QString& optionsFile);
// The coders' names of the same entries, in entry order; nothing else of an entry leaves the
// reader and the file is never written. Empty for a missing file or fewer than `fewest` coders
// (two by default: a lone entry is no coder list to the program's own dialogs).
QStringList ReadCoderNames(const QString& optionsFile, int fewest = 2);

class Codebook {
public:
    Codebook();
    ~Codebook();
    Codebook(const Codebook&) = delete;
    Codebook& operator=(const Codebook&) = delete;

    CodeTreeModel& Tree() { return *tree_; }
    const CodeTreeModel& Tree() const { return *tree_; }

    // --- Lists derived from the tree, rebuilt after every load and save --------------------
    NamedColorList ColorList;        // every code with its colour (or the coders' colours)
    QStringList InvisibleList;       // codes whose stripes are hidden, sorted
    QStringList VirtualMergeList;    // "code<TAB>group" for every grouped code, in tree order
    int CategoryAdded = 0;           // counts of the last load
    int CodeAdded = 0;
    // Raised by every save; retrieval and analysis windows reload their code trees when they
    // find it set, and clear it.
    bool CodebookChanged = false;

    // Told after a save, so that windows showing codes refresh them.
    std::function<void()> OnCodebookSaved;
    // The command log: code, category and text of an entry.
    std::function<void(const QString& code, int category, const QString& text)> KeepLog;

    // --- Storage --------------------------------------------------------------------------
    // Writes the tree into [CODES] of the open project's options file (KMisc::LpjFile), then
    // rebuilds the derived lists and marks the project modified. Raises kv::rt::EInOutError when
    // the file cannot be read or written; the file is then left as it was.
    void SaveCodebook();
    // The [CODES] lines of a tree.
    static QStringList CodebookLines(const CodeTreeModel& tree);

    // Reads a codebook file (".kcb") or the [CODES] section of an options file (any other name
    // is taken as the ".lpj" beside it) into a tree. A missing file changes nothing; an
    // unreadable one raises kv::rt::EInOutError before the tree is touched.
    void LoadCodeFile(const QString& fileName, CodeTreeModel& tree, bool merge);
    void LoadCodeFile(const QString& fileName, bool merge) { LoadCodeFile(fileName, *tree_, merge); }
    // Builds the tree from [CODES] lines (merge: extends it). Lines that cannot be placed are
    // skipped; empty categories are removed afterwards.
    void LoadCode(const QStringList& lines, CodeTreeModel& tree, bool merge);
    void LoadCode(const QStringList& lines, bool merge) { LoadCode(lines, *tree_, merge); }

    // --- Derived lists and look-ups -------------------------------------------------------
    // coderColors: the coders' colours when codings are coloured by coder.
    void GetColorList(const NamedColorList* coderColors = nullptr);
    void GetInvisibleList();
    // Coding names of grouped codes take their group's name as code.
    void GetVirtualCodes(QStringList& names) const;
    // The category path of a code ("Top\Sub"), compared with case; empty when not found.
    QString FindCategory(const QString& codeName) const;
    // The first code whose shortcut is the character; empty when none.
    QString ShortCutToCodeName(QChar shortcut) const;
    // Whether a code (not a category) of that name exists, without regard to case.
    bool CodeNameExists(const QString& name) const;

    // Index in tree order of the first item named as the line's name (no regard to case), -1
    // when none. The line is a [CODES] line: indentation and fields after the name are ignored.
    static int GetItemNo(const CodeTreeModel& tree, const QString& line);
    // The line with its name replaced by the first of name, name_2, name_3 ... that no item of
    // the tree carries exactly.
    static QString GetNewCodeName(const CodeTreeModel& tree, const QString& line);

private:
    std::unique_ptr<CodeTreeModel> tree_;
};

// The lines of a section: the non-empty lines after the line equal to header (no regard to
// case) up to the next section header. A missing file or header gives no lines; an unreadable
// file raises kv::rt::EInOutError. Lines of a Unicode project stored as UTF-8 bytes in an 8-bit
// file are decoded.
QStringList GetIniSection(const QString& fileName, const QString& header, bool legacyAnsiProject);
// Replaces a section with the given lines, moving it to the end of the file.
void SaveIniSection2(const QString& fileName, const QString& header, const QStringList& lines,
                     bool legacyAnsiProject);

// The text without its blank lines.
QString NoEmptyLine(const QString& text);
QString Copies(QChar c, int count);
// How many times the character starts the text.
int LevelN(QChar c, const QString& text);

}  // namespace codebook
