/*
 * Turns the lines of a [CODES] section into the code tree and back, and derives lists from the
 * tree for quick look-ups. LoadCodeFile fetches the lines from a project's options file or a
 * codebook file and passes them to LoadCode; SaveCodebook goes the other way through CodebookLines
 * and SaveIniSection2. Both ways refresh the colour, hidden and virtual-group lists of the
 * codebook's own tree, and GetVirtualCodes reads such a list instead of the tree, so a state
 * changed elsewhere shows there after the next refresh. Coder names and colours come from a
 * separate section of the options file.
 */
#include "codebook/Codebook.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

#include "core/Encryp.h"
#include "core/KMiscEncoding.h"
#include "core/KMiscFolders.h"
#include "core/KMiscOptions.h"
#include "core/KMiscText.h"
#include "platform/runtime/CodePage.h"
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/IniFiles.h"

namespace codebook {

namespace {

// A TAB has two uses: it separates the fields of a line, and leading ones give the level of a
// category.
const QChar kTab = u'\t';
// Leading backslashes give the level of a code, so the first character of a line tells a code from
// a category.
const QChar kBackslash = u'\\';
const QChar kMark = QChar(0x2020);    // line breaks in descriptions and the other columns
const QChar kKeywordMark = QChar(27); // line breaks between keywords
const QString kCodesHeader = QStringLiteral("[CODES]");

// A section header ends a section. Codebook lines never are one: a category line, even of a
// top-level category whose name starts with "[", always holds a TAB.
bool isSectionHeader(const QString& line) {
    return line.startsWith(u'[') && !line.contains(kTab);
}

QString escaped(const QString& text, QChar mark = kMark) {
    return KMisc::NoReturnNoTab(text, mark);
}

QString unescaped(const QString& text, QChar mark = kMark) {
    return KMisc::WithReturn(text, mark);
}

// A colour field: a signed 32-bit decimal number, red when it is none.
qint32 colorField(const QString& text) {
    bool ok = false;
    const qint32 value = text.toInt(&ok);
    // Empty text and numbers beyond the signed 32-bit range, such as 4294967295, fail the
    // conversion too and give 255.
    return ok ? value : kDefaultColor;
}

// The name of a [CODES] line: after its indentation, up to its first TAB.
QString lineName(const QString& line) {
    qsizetype start = 0;
    while (start < line.size() && (line.at(start) == kTab || line.at(start) == kBackslash)) ++start;
    const qsizetype tab = line.indexOf(kTab, start);
    // A line of two backslashes, "Joy", a TAB and further fields gives "Joy". Without a TAB the
    // length of -1 takes the rest of the line.
    return line.mid(start, tab < 0 ? -1 : tab - start);
}

// The nearest item at a level below the given one, starting from the cursor.
CodeItem* climbBelow(CodeItem* cursor, int level) {
    while (cursor && cursor->Parent() && cursor->Level() >= level) cursor = cursor->Parent();
    // After a category at level 2, a line of level 1 climbs to its ancestor at level 0. A line
    // that skips levels hangs directly under the cursor. Reaching the root gives null, meaning
    // there is no category to hang under.
    return cursor && cursor->Parent() ? cursor : nullptr;
}

// The first of name, name_2, name_3 ... that no item carries, compared without regard to case.
QString freeName(const CodeTreeModel& tree, const QString& name) {
    QString candidate = name;
    // With "Joy" and "joy_2" in the tree, "Joy" becomes "Joy_3".
    for (int n = 2; tree.FindItem(candidate); ++n) candidate = name + u'_' + QString::number(n);
    return candidate;
}

int compareNoCase(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive);
}

// The lines of an options file. A legacy project's file is in the 8-bit code page. A Unicode
// project's file is UTF-8, except that older versions wrote UTF-8 values into an 8-bit file: in
// a file that is not UTF-8 as a whole, each line is read the way it was written.
QStringList readOptionsFile(const QString& fileName, bool legacyAnsiProject) {
    QFile file(fileName);
    // A folder opens on Linux and reads as empty, which would pass for a file without codes.
    if (!QFileInfo(fileName).isFile() || !file.open(QIODevice::ReadOnly))
        throw kv::rt::EInOutError(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, file.errorString()));
    const QByteArray bytes = file.readAll();
    const bool marked = bytes.startsWith("\xEF\xBB\xBF");
    // A byte order mark overrides the project's setting: a marked file is read as Unicode even in
    // a legacy project.
    if (legacyAnsiProject && !marked) return KMisc::SplitLines(kv::rt::AnsiToString(bytes));
    if (marked || kv::rt::IsValidUtf8(bytes)) {
        QStringList lines;
        KMisc::RobustLoadFromFile(lines, fileName);
        return lines;
    }
    QStringList lines;
    qsizetype start = 0;
    auto take = [&](qsizetype end) {
        const QByteArray line = bytes.mid(start, end - start);
        // A line of plain ASCII is valid UTF-8 and reads the same either way, so the choice
        // matters just for lines with other characters. Splitting the bytes first is possible
        // because CR and LF do not occur within a multi-byte UTF-8 character.
        lines << (kv::rt::IsValidUtf8(line) ? QString::fromUtf8(line) : kv::rt::AnsiToString(line));
    };
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        if (c != '\r' && c != '\n') continue;
        take(i);
        // CR, LF and the pair each end one line; without this step the pair would add an empty
        // line.
        if (c == '\r' && i + 1 < bytes.size() && bytes.at(i + 1) == '\n') ++i;
        start = i + 1;
    }
    // Takes a last line that has no line break. A file that ends in a break gets no extra empty
    // line.
    if (start < bytes.size()) take(bytes.size());
    return lines;
}

}  // namespace

// --- NamedColorList -------------------------------------------------------------------------

void NamedColorList::Sort() {
    // Has to run after the last entry is added, because IndexOf searches by halves with the same
    // comparison. Names equal apart from case keep their order, so the look-up finds the earlier
    // one.
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const auto& a, const auto& b) { return compareNoCase(a.first, b.first) < 0; });
}

int NamedColorList::IndexOf(const QString& name) const {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), name,
                               [](const auto& e, const QString& n) { return compareNoCase(e.first, n) < 0; });
    if (it == entries_.end() || compareNoCase(it->first, name) != 0) return -1;
    return int(it - entries_.begin());
}

qint32 NamedColorList::ColorOf(const QString& name) const {
    const int i = IndexOf(name);
    return i < 0 ? kDefaultColor : entries_[i].second;
}

NamedColorList ReadCoderColors(const QString& optionsFile) {
    NamedColorList list;
    if (optionsFile.isEmpty()) return list;
    try {
        kv::rt::TIniFile ini(optionsFile);
        const int count = ini.ReadString(QStringLiteral("COLORS"), QStringLiteral("Foreground"), QString()).toInt();
        // A count of 0 or 1, or one that is not a number, gives an empty list, so a single coder
        // gets no entry.
        if (count <= 1) return list;
        for (int i = 1; i <= count; ++i) {
            QString entry = ini.ReadString(QStringLiteral("COLORS"), QStringLiteral("Colour #%1").arg(i), QString());
            // The key is looked up in both spellings, "Colour #1" first and then "Color #1".
            if (entry.isEmpty())
                entry = ini.ReadString(QStringLiteral("COLORS"), QStringLiteral("Color #%1").arg(i), QString());
            const QStringList fields = Encryp::DecryptW(entry, Encryp::CoderListKey()).split(u'/');
            if (fields.isEmpty() || fields.at(0).isEmpty()) continue;
            // The decrypted entry is split at slashes, with the name in the first field and the
            // colour in the fourth. A missing or unreadable colour gives 0 here, not the default
            // red.
            list.Add(fields.at(0), fields.value(3).toInt());
        }
    } catch (const std::exception&) {
        // A colour file that cannot be read gives the colours read so far.
    }
    list.Sort();
    return list;
}

// Gives the coder names in file order, or an empty list when the stored count is below fewest (at
// least 1). The test uses the count in the file, so entries that are empty or nameless can still
// leave fewer names than that.
QStringList ReadCoderNames(const QString& optionsFile, int fewest) {
    QStringList names;
    if (optionsFile.isEmpty()) return names;
    try {
        kv::rt::TIniFile ini(optionsFile);
        const int count = ini.ReadString(QStringLiteral("COLORS"), QStringLiteral("Foreground"), QString()).toInt();
        if (count < qMax(1, fewest)) return names;
        for (int i = 1; i <= count; ++i) {
            QString entry = ini.ReadString(QStringLiteral("COLORS"), QStringLiteral("Colour #%1").arg(i), QString());
            if (entry.isEmpty())
                entry = ini.ReadString(QStringLiteral("COLORS"), QStringLiteral("Color #%1").arg(i), QString());
            if (entry.isEmpty()) continue;
            QString plain;
            try {
                // Decryption failures are caught for each entry, so one such entry is tried again
                // as 8-bit text and the loop goes on.
                plain = Encryp::DecryptW(entry, Encryp::CoderListKey());
            } catch (const std::exception&) {
                // An entry of an 8-bit project is scrambled byte for byte.
                plain = QString::fromLatin1(Encryp::DecryptA(entry.toLatin1(), Encryp::CoderListKey()));
            }
            const QString name = plain.section(u'/', 0, 0);
            if (!name.isEmpty()) names.append(name);
        }
    } catch (const std::exception&) {
        // Unlike ReadCoderColors, a failure here drops the names read so far, so callers do not
        // get part of a list.
        names.clear();
    }
    return names;
}

// --- Small text helpers ---------------------------------------------------------------------

QString NoEmptyLine(const QString& text) {
    QStringList kept;
    // Lines of blanks count as empty, while the lines kept are not trimmed. The result has no line
    // break at its end.
    for (const QString& line : KMisc::SplitLines(text))
        if (!line.trimmed().isEmpty()) kept << line;
    return kept.join(QStringLiteral("\r\n"));
}

QString Copies(QChar c, int count) {
    // A negative count gives an empty string just as 0 does.
    return count > 0 ? QString(count, c) : QString();
}

int LevelN(QChar c, const QString& text) {
    int n = 0;
    while (n < text.size() && text.at(n) == c) ++n;
    // Counting stops at the first other character: two backslashes, "a", a backslash and "b" give
    // 2.
    return n;
}

// --- Sections of the options file -----------------------------------------------------------

QStringList GetIniSection(const QString& fileName, const QString& header, bool legacyAnsiProject) {
    QStringList section;
    // A missing file reads as an empty section, while one that exists but cannot be opened makes
    // readOptionsFile throw.
    if (!QFile::exists(fileName)) return section;
    const QStringList file = readOptionsFile(fileName, legacyAnsiProject);
    qsizetype i = 0;
    while (i < file.size() && compareNoCase(file.at(i), header) != 0) ++i;
    // The first step passes the header. If the header was not found, i is then beyond the end and
    // the section stays empty.
    for (++i; i < file.size() && !isSectionHeader(file.at(i)); ++i) {
        if (file.at(i).isEmpty()) continue;
        section << file.at(i);
    }
    return section;
}

void SaveIniSection2(const QString& fileName, const QString& header, const QStringList& lines,
                     bool legacyAnsiProject) {
    QStringList file;
    // Reading comes before writing: if the file cannot be opened, the exception leaves before
    // anything is overwritten and the other sections are kept.
    if (QFile::exists(fileName)) file = readOptionsFile(fileName, legacyAnsiProject);
    qsizetype start = 0;
    while (start < file.size() && compareNoCase(file.at(start), header) != 0) ++start;
    if (start < file.size()) {
        qsizetype end = start + 1;
        while (end < file.size() && !isSectionHeader(file.at(end))) ++end;
        // Removes the old header and its lines up to the next section header, so the new text
        // replaces the section instead of joining it.
        file.remove(start, end - start);
    }
    while (!file.isEmpty() && file.last().isEmpty()) file.removeLast();
    // The section moves to the end of the file after one empty line. Trailing empty lines were
    // dropped just before; otherwise each save would add another.
    file << QString() << header << lines;
    KMisc::SaveStringsToFile(file, fileName, legacyAnsiProject);
}

// --- Codebook -------------------------------------------------------------------------------

Codebook::Codebook() : tree_(std::make_unique<CodeTreeModel>()) {}

Codebook::~Codebook() = default;

// Writes one line per item, parents before children, which LoadCode relies on to find each parent.
// Names go in unescaped, so they must hold no TAB or line break; setData refuses such names
// through IsAcceptableName.
QStringList Codebook::CodebookLines(const CodeTreeModel& tree) {
    QStringList lines;
    const QVector<CodeItem*> items = tree.Items();
    lines.reserve(items.size());
    // Most fields hold no line break or TAB and go in as they are.
    auto field = [](QString& line, const QString& text, QChar mark = kMark) {
        // Each field brings its own TAB in front, so empty fields still hold their place and the
        // later ones keep their numbers.
        line += kTab;
        bool plain = true;
        for (QChar c : text)
            if (c == u'\r' || c == u'\n' || c == kTab) {
                plain = false;
                break;
            }
        line += plain ? text : escaped(text, mark);
    };
    for (const CodeItem* item : items) {
        QString line;
        line.reserve(64 + item->Name().size());
        if (item->IsCategory()) {
            line += Copies(kTab, item->Level());
            line += item->Name();
            // The order after the name is state, description, colour. LoadCode reads them by
            // number counted from the level, so both have to change together.
            field(line, QString::number(item->State()));
            field(line, item->Column(0));
            field(line, QString::number(item->Color()));
        } else {
            line += Copies(kBackslash, item->Level());
            line += item->Name();
            // LoadCode reads these as fields 2 to 9, with the colour in field 5 and the state in
            // field 6. A new field can go only at the end without shifting what existing files
            // hold.
            field(line, item->Column(0));
            field(line, item->Column(1));
            field(line, item->Column(2));
            field(line, QString::number(item->Color()));
            field(line, QString::number(item->State()));
            field(line, item->Column(3));
            field(line, item->Column(4));
            // Keywords have a line break mark of their own, and LoadCode must undo it with the
            // same one.
            field(line, item->Column(5), kKeywordMark);
        }
        lines << line;
    }
    return lines;
}

void Codebook::SaveCodebook() {
    CodebookChanged = true;
    // Without a project file nothing is written, but the lists, the flags and the callback below
    // are still handled.
    if (!KMisc::LpjFile.isEmpty())
        SaveIniSection2(KMisc::LpjFile, kCodesHeader, CodebookLines(*tree_), KMisc::LegacyAnsiProject);
    GetColorList();
    GetInvisibleList();
    KMisc::ProjectModified = true;
    // Called last, so the listener finds the derived lists already matching the tree.
    if (OnCodebookSaved) OnCodebookSaved();
}

void Codebook::LoadCodeFile(const QString& fileName, CodeTreeModel& tree, bool merge) {
    // The match ignores case and may not be at the very start, so "study.kcb" is a codebook file
    // and a bare ".kcb" is not.
    const bool codebookFile = fileName.toUpper().indexOf(QStringLiteral(".KCB"), 1) > 0;
    QString path = fileName;
    if (!codebookFile) {
        const QFileInfo info(fileName);
        // The last extension is replaced: "data/study.v2.txt" becomes "data/study.v2.lpj". A name
        // without a dot gets ".lpj" added instead.
        path = info.path() + u'/' + info.completeBaseName() + QStringLiteral(".lpj");
        if (!info.fileName().contains(u'.')) path = fileName + QStringLiteral(".lpj");
    }
    if (!QFile::exists(path)) {
        // Working files are named in either case.
        const QFileInfo info(path);
        const QStringList found = KMisc::FindFilesNoCase(info.path(), info.fileName());
        // No file in either case leaves the tree as it was, even when it was to be replaced, and
        // logs nothing.
        if (found.isEmpty()) return;
        path = found.first();
        if (QFileInfo(path).isRelative()) path = QDir(info.path()).filePath(path);
    }
    QStringList lines;
    if (codebookFile)
        Encryp::LoadCompressList(lines, path);
    else
        lines = GetIniSection(path, kCodesHeader, KMisc::LegacyAnsiProject);
    LoadCode(lines, tree, merge);
    // Logs merges alone, with the file name the caller gave and not the path found for it.
    if (merge && KeepLog) KeepLog(QStringLiteral("CIM"), 5, KMisc::Bold(QStringLiteral("From: ")) + fileName);
}

// Goes through the lines once, with cursor on the category last met, and uses the indentation of
// each line to find its parent from there. With merge the tree is extended and names already in it
// win; otherwise it is emptied first. There must be no early return between BeginLoad and EndLoad,
// or views would wait for a reset that does not come.
void Codebook::LoadCode(const QStringList& lines, CodeTreeModel& tree, bool merge) {
    CategoryAdded = 0;
    CodeAdded = 0;
    tree.BeginLoad();
    QSet<QString> existingCategories;
    if (merge) {
        for (const CodeItem* item : tree.Items())
            if (item->IsCategory()) existingCategories.insert(item->Name().toUpper());
    } else {
        tree.Clear();
    }

    // Holds a category or null, not a code, because a code line leaves it on the parent it was
    // given.
    CodeItem* cursor = nullptr;
    for (const QString& original : lines) {
        if (original.isEmpty()) continue;
        QString line = original;
        CodeItem* match = tree.FindItem(lineName(line));
        if (line.at(0) != kBackslash) {
            if (match && !match->IsCategory()) {
                // The name belongs to a code, so the category gets another: "Joy" becomes "Joy_2".
                // A name found in a different case comes back unchanged and is dealt with by
                // freeName below.
                line = GetNewCodeName(tree, line);
                match = nullptr;
            }
            if (match) {
                // A category that is already there keeps its own state, colour and description,
                // and the lines that follow are added under it, wherever it stands in the tree.
                cursor = match;
                continue;
            }
            const int level = LevelN(kTab, line);
            CodeItem* parent = tree.Root();
            QString name = KMisc::GetToken(line, 1);
            if (level > 0) {
                parent = climbBelow(cursor, level);
                if (!parent) continue;  // an indented category with nothing to hang under
                // The leading TABs make empty tokens, so at level 1 the name is token 2, the state
                // 3, the description 4 and the colour 5.
                name = KMisc::FixCodeNameWithNBSP(KMisc::GetToken(line, level + 1), true);
            }
            if (name.isEmpty()) continue;
            // The free name above is chosen with case; one that differs from another item's
            // only in case would make two items of one name, and the next load would drop one.
            name = freeName(tree, name);
            bool ok = true;
            const QString stateText = KMisc::GetToken(line, level + 2);
            int state = stateText.isEmpty() ? kCategoryNormal : stateText.toInt(&ok);
            if (!ok) state = kCategoryNormal;
            CodeItemData data;
            data.name = name;
            data.category = true;
            data.state = state;
            // The check mark is not stored but worked out from the state: 6 and 7 mean checked.
            data.checked = state == kCategoryVirtual || state == kCategoryHidden;
            data.columns = QStringList{unescaped(KMisc::GetToken(line, level + 3))};
            data.color = colorField(KMisc::GetToken(line, level + 4));
            CodeItem* item = tree.AddItem(parent, data);
            if (!item) continue;
            // Recomputes the state from the mark and the ancestors: a stored 6 under another
            // virtual group becomes 0. Parents come first in the lines, so theirs is settled by
            // now.
            SetCodeStyle(tree, item, state == kCategoryHidden);
            ++CategoryAdded;
            cursor = item;
            continue;
        }

        if (match && !match->IsCategory()) continue;  // the code is already there and stays
        if (match) line = GetNewCodeName(tree, line);
        const int level = LevelN(kBackslash, line);
        // Moves up until the category is above the code's level: after a category at level 1, a
        // code with one backslash goes into the top-level category.
        cursor = climbBelow(cursor, level);
        if (!cursor) continue;  // a code before any category
        const QString bare = KMisc::GetToken(line, 1).mid(level);
        // existingCategories is filled just for a merge and holds the categories from before it,
        // so in a plain load the second test skips nothing.
        if (bare.isEmpty() || existingCategories.contains(bare.toUpper())) continue;
        CodeItemData data;
        data.name = freeName(tree, KMisc::FixCodeNameWithNBSP(bare, true));
        data.category = false;
        data.columns = QStringList{unescaped(KMisc::GetToken(line, 2)), unescaped(KMisc::GetToken(line, 3)),
                                   unescaped(KMisc::GetToken(line, 4)), unescaped(KMisc::GetToken(line, 7)),
                                   KMisc::GetToken(line, 8), unescaped(KMisc::GetToken(line, 9), kKeywordMark)};
        data.color = colorField(KMisc::GetToken(line, 5));
        const QString stateText = KMisc::GetToken(line, 6);
        bool ok = true;
        // "T" stands for hidden and "F" for normal; other text must be a number, and text that is
        // none, including an empty field, becomes the normal state.
        int state = stateText == QLatin1String("T") ? kCodeHidden : stateText == QLatin1String("F") ? kCodeNormal : stateText.toInt(&ok);
        if (!ok) state = kCodeNormal;
        data.state = state;
        // States above 2 mean checked, so 3 comes back as grouped and 4 as hidden through
        // SetCodeStyle.
        data.checked = ok && state > kCodeNormal;
        CodeItem* item = tree.AddItem(cursor, data);
        if (!item) continue;
        SetCodeStyle(tree, item, state == kCodeHidden);
        ++CodeAdded;
    }

    // From the last item back, so that a chain of empty categories goes entirely.
    const QVector<CodeItem*> items = tree.Items();
    // In the snapshot parents come before their children, so going backwards the pointers still to
    // be visited stay valid after a removal. In a merge this also takes categories that were empty
    // before it.
    for (auto it = items.crbegin(); it != items.crend(); ++it)
        if ((*it)->IsCategory() && (*it)->ChildCount() == 0) tree.RemoveItem(*it);
    tree.EndLoad();

    // The derived lists describe the codebook's own tree, so loading into another tree leaves them
    // alone.
    if (&tree == tree_.get()) {
        GetColorList();
        GetInvisibleList();
    }
}

// --- Derived lists and look-ups -------------------------------------------------------------

void Codebook::GetColorList(const NamedColorList* coderColors) {
    ColorList.Clear();
    if (coderColors) {
        ColorList = *coderColors;
    } else {
        for (const CodeItem* item : tree_->Items())
            if (!item->IsCategory()) ColorList.Add(item->Name(), item->Color());
    }
    // IndexOf and ColorOf need the sorted order, whichever source the entries came from.
    ColorList.Sort();
}

void Codebook::GetInvisibleList() {
    InvisibleList.clear();
    VirtualMergeList.clear();
    for (const CodeItem* item : tree_->Items()) {
        if (item->IsCategory()) continue;
        if (item->State() == kCodeHidden) InvisibleList << item->Name();
        // An entry is the code, a TAB and its group, such as "Joy", a TAB and "Emotions".
        // GetVirtualCodes splits it at that TAB.
        if (item->State() == kCodeGrouped) VirtualMergeList << item->Name() + kTab + MergeToParent(item);
    }
    InvisibleList.sort(Qt::CaseInsensitive);
}

void Codebook::GetVirtualCodes(QStringList& names) const {
    for (const QString& line : VirtualMergeList) {
        const qsizetype tab = line.indexOf(kTab);
        if (tab < 0) continue;
        // The colon marks the end of the code name, so "Joy" does not match "Joyful:12", while
        // "Joy:12" becomes "Emotions:12" for the group "Emotions".
        const QString code = line.left(tab) + u':';
        const QString group = line.mid(tab + 1) + u':';
        for (QString& name : names)
            if (name.startsWith(code)) name.replace(code, group, Qt::CaseInsensitive);
    }
}

QString Codebook::FindCategory(const QString& codeName) const {
    for (const CodeItem* item : tree_->Items()) {
        if (item->Name() != codeName) continue;
        QStringList path;
        for (const CodeItem* p = item->Parent(); p && p->Parent(); p = p->Parent()) path.prepend(p->Name());
        // A code in Positive within Emotions gives "Emotions\Positive", without the code's own
        // name. A top-level item gives an empty string, the same as a name that is not found.
        return path.join(kBackslash);
    }
    return {};
}

QString Codebook::ShortCutToCodeName(QChar shortcut) const {
    // The case of the shortcut counts and the first code in tree order wins. A code without a
    // shortcut has an empty column, which cannot equal a one-character string.
    for (const CodeItem* item : tree_->Items())
        if (!item->IsCategory() && item->Column(3) == QString(shortcut)) return item->Name();
    return {};
}

bool Codebook::CodeNameExists(const QString& name) const {
    // Walks the codes itself because FindItem could return a category of that name, which must not
    // count here.
    for (const CodeItem* item : tree_->Items())
        if (!item->IsCategory() && compareNoCase(item->Name(), name) == 0) return true;
    return false;
}

// Takes a stored line or a bare name, since lineName skips the indentation and stops at the first
// TAB. The number counts categories and codes alike in tree order from 0; -1 means not found.
int Codebook::GetItemNo(const CodeTreeModel& tree, const QString& line) {
    const CodeItem* found = tree.FindItem(lineName(line));
    if (!found) return -1;
    const QVector<CodeItem*> items = tree.Items();
    return int(items.indexOf(const_cast<CodeItem*>(found)));
}

// Returns the whole line with just the name changed, so the caller can go on reading its level and
// fields: a TAB, "Joy", a TAB and "0" come back with "Joy_2" in the middle.
QString Codebook::GetNewCodeName(const CodeTreeModel& tree, const QString& line) {
    qsizetype start = 0;
    while (start < line.size() && (line.at(start) == kTab || line.at(start) == kBackslash)) ++start;
    const qsizetype tab = line.indexOf(kTab, start);
    const QString indentation = line.left(start);
    const QString name = line.mid(start, tab < 0 ? -1 : tab - start);
    const QString rest = tab < 0 ? QString() : line.mid(tab);
    // A name that starts with a quote is stored with a no-break space in front, so that form
    // must be free as well, or the new item would carry the very name of an existing one.
    auto taken = [&tree](const QString& candidate) {
        return tree.HasExactName(candidate) || tree.HasExactName(KMisc::FixCodeNameWithNBSP(candidate, true));
    };
    QString candidate = name;
    // Case counts in this test: with "joy" in the tree, "Joy" is free and stays as it is. LoadCode
    // therefore passes the result through freeName as well.
    for (int n = 2; taken(candidate); ++n) candidate = name + u'_' + QString::number(n);
    return indentation + candidate + rest;
}

}  // namespace codebook
