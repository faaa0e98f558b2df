/*
 * Turns names, codebook trees and rows gathered in memory into the files of a new project, and
 * helps to place codings in an editor. Code names and colours go into a CodeNode tree, which
 * CodebookLines flattens to text. CaseTable holds labels and documents until Write puts out the
 * table and then the project file with those lines. A cell can be set only once its variable and
 * its case exist. SafeChild and FindChild turn a name read from a project into a path below its
 * folder, or into nothing.
 */
#include "exchange/ForeignProject.h"

#include "codebook/CodeDefinition.h"
#include "core/KMiscEncoding.h"
#include "core/KMiscNumbers.h"
#include "core/KMiscText.h"
#include "core/KMiscVariables.h"
#include "core/fastdb.h"
#include "document/CodingCommands.h"
#include "document/CodingNames.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/richtext/RichText.h"
#include "platform/runtime/Exceptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace ForeignImport {

namespace {

const QChar kBrokenBar = QChar(0x00A6);
const qint32 kRed = 255;  // red in the low byte

}  // namespace

// Coder and day are read once and stay the same for the whole import, while newKey is a function
// because each coding needs a key of its own.
ImportSettings ImportSettings::FromProgram(bool assignNextColor, int hue) {
    ImportSettings s;
    s.coder = MainUnit::CurrentUser.isEmpty() ? MainUnit::DefaultAdministratorName() : MainUnit::CurrentUser;
    s.day = KMisc::NowStr();
    s.assignNextColor = assignNextColor;
    s.hue = hue;
    s.newKey = [] { return KMisc::RandomKey(); };
    return s;
}

// One character replaces one, so the length stays, but different names can become equal: "a:b" and
// "a;b" both give "a_b". FixCodeName resolves such clashes.
QString FixCodeChars(const QString& name) {
    QString fixed = name;
    for (QChar& c : fixed)
        if (c == u'%' || c == u'&' || c == u':' || c == u';' || c == u'|' || c == kBrokenBar || c == u'{') c = u'_';
    return fixed;
}

void FixCodeName(QString& name, QStringList& used) {
    name = FixCodeChars(name);
    const QString base = name;
    // The number is added to the base, not to the last try: with "FEAR" and "FEAR_2" used, "Fear"
    // becomes "Fear_3". Comparing in capitals makes names that differ only in case count as the
    // same.
    for (int n = 2; used.contains(name.toUpper()); ++n) name = base + u'_' + QString::number(n);
    used << name.toUpper();
}

CodeColors::CodeColors(ImportSettings& settings) : settings_(settings), current_(kRed) {}

qint32 CodeColors::Take() {
    const qint32 color = current_;
    // The colour is moved on after the current one was taken, so the first call gives red whatever
    // the hue is.
    if (settings_.assignNextColor) current_ = codebook::NextAutoColor(settings_.hue);
    return color;
}

// With code "Fear", day "45000", coder "Ann", key "K1" and no memo the name is
// "Fear:45000&Ann%K1¦". The code must have been through FixCodeChars already, because a separator
// inside it is not replaced here.
QString CodingName(const ImportSettings& settings, const QString& code, const QString& memo) {
    const QString key = settings.newKey ? settings.newKey() : KMisc::RandomKey();
    QString name = code + u':' + settings.day + u'&' + settings.coder + u'%' + key + kBrokenBar +
                   KMisc::NoReturnNoTab(memo, MainUnit::kLineBreakMark);
    name.remove(u'{');
    return name;
}

// The parent owns the child. The returned pointer stays valid when more children are added, since
// the vector moves only the unique_ptrs and not the nodes.
CodeNode* CodeNode::Add(const QString& childName, bool isCategory, qint32 childColor) {
    auto child = std::make_unique<CodeNode>();
    child->name = childName;
    child->category = isCategory;
    child->color = childColor;
    children.push_back(std::move(child));
    return children.back().get();
}

namespace {

// The depth is written as leading characters, tabs for a category and backslashes for a code. A
// code "Fear" inside a top category has level 1 and starts with one backslash; its colour stands
// three tabs after the description.
void emitLines(const CodeNode& node, int level, QStringList& lines) {
    const QChar tab = u'\t';
    const QString description = KMisc::NoReturnNoTab(node.description, QChar(0x2020));
    if (node.category)
        lines << QString(level, tab) + node.name + tab + QStringLiteral("0") + tab + description;
    else
        lines << QString(level, u'\\') + node.name + tab + description + tab + tab + tab + QString::number(node.color) +
                     tab + QStringLiteral("2") + tab + tab;
    for (const auto& child : node.children) emitLines(*child, level + 1, lines);
}

}  // namespace

// The root is only a holder and gets no line; its children start at level 0.
QStringList CodebookLines(const CodeNode& root) {
    QStringList lines;
    for (const auto& child : root.children) emitLines(*child, 0, lines);
    return lines;
}

// A stretch may end exactly at CharCount. The range is tested before the selection is touched, so
// a refused range leaves the editor's selection as it was.
bool InsertCoding(richtext::RichText& editor, int start, int length, const QString& name) {
    if (start < 0 || length < 0 || start + length > editor.CharCount()) return false;
    editor.SetSelection(start, length);
    return MainUnit::AddBookmark(editor, name);
}

bool SelectParagraphs(richtext::RichText& editor, int first, int last) {
    const int count = editor.ParagraphCount();
    if (first < 0 || last < first || last >= count) return false;
    const int start = editor.PositionOfParagraph(first);
    // The end is one before the next paragraph's start, which leaves out the mark between them.
    // With paragraphs starting at 0, 6 and 12, asking for 0 to 1 selects 0 to 11. The last
    // paragraph has no successor, so the document's end is used.
    const int end = last + 1 < count ? editor.PositionOfParagraph(last + 1) - 1 : editor.CharCount() - 1;
    if (start < 0 || end < start) return false;
    editor.SetSelection(start, end - start);
    return true;
}

void LoadLines(richtext::RichText& editor, const QStringList& lines) {
    // The three bytes in front are the UTF-8 byte order mark, which matches the format asked for.
    editor.LoadFromBytes(QByteArray("\xEF\xBB\xBF") + lines.join(QStringLiteral("\r\n")).toUtf8(),
                         richtext::LoadFormat::Utf8);
}

QString SafeChild(const QString& folder, const QString& name) {
    QString n = name.trimmed();
    // Backslashes must become slashes before the tests below, or "..\x" would be one
    // harmless-looking part and not be refused.
    n.replace(u'\\', u'/');
    if (n.isEmpty() || n.startsWith(u'/') || (n.size() > 1 && n.at(1) == u':')) return QString();
    // This has to come before cleanPath, which folds ".." away and would hide it.
    for (const QString& part : n.split(u'/'))
        if (part == QLatin1String("..")) return QString();
    const QString base = QFileInfo(folder).absoluteFilePath();
    const QString joined = QDir::cleanPath(base + u'/' + n);
    // A link inside the folder may still point out of it.
    const QFileInfo info(joined);
    if (info.exists()) {
        const QString real = info.canonicalFilePath();
        const QString realBase = QFileInfo(base).canonicalFilePath();
        // The slash added to both sides keeps "/data/study2" from passing as a child of
        // "/data/study". A path that does not exist yet skips this test and is returned as joined.
        if (real.isEmpty() || realBase.isEmpty() || !(real + u'/').startsWith(realBase + u'/')) return QString();
    }
    return joined;
}

QString FindChild(const QString& folder, const QString& name) {
    const QString safe = SafeChild(folder, name);
    // A refused name ends here as empty, and a name that exists as written needs no search.
    if (safe.isEmpty() || QFileInfo::exists(safe)) return safe;
    QString n = name.trimmed();
    n.replace(u'\\', u'/');
    QString at = QFileInfo(folder).absoluteFilePath();
    for (const QString& part : n.split(u'/', Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".")) continue;
        QString next = at + u'/' + part;
        // When no entry matches, the part is kept as written, so the result can be a path that
        // does not exist. Callers have to test for the file themselves.
        if (!QFileInfo::exists(next)) {
            const QStringList entries = QDir(at).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
            for (const QString& e : entries)
                if (e.compare(part, Qt::CaseInsensitive) == 0) {
                    next = at + u'/' + e;
                    break;
                }
        }
        at = next;
    }
    // The name found is checked again: a link met on the way must not lead out.
    const QString checked = SafeChild(folder, QDir(QFileInfo(folder).absoluteFilePath()).relativeFilePath(at));
    return checked.isEmpty() ? QString() : checked;
}

QStringList LoadTextLines(const QString& fileName, qint64 maxBytes) {
    const QFileInfo info(fileName);
    if (!info.isFile()) throw kv::rt::EInOutError(QStringLiteral("Cannot open file \"%1\".").arg(fileName));
    // The size is tested before loading, so a file over the limit is never read into memory.
    if (info.size() > maxBytes)
        throw kv::rt::EInOutError(QStringLiteral("The file \"%1\" is too large to be imported.").arg(fileName));
    QStringList lines;
    KMisc::RobustLoadFromFile(lines, fileName);
    return lines;
}

int CaseTable::AddVariable(const QString& name, Kind kind) {
    vars_.push_back({name, kind, {}});
    // Cases already there get an empty cell too, which keeps each row as long as vars_; Write
    // indexes rows by variable.
    for (auto& row : rows_) row.emplace_back();
    return int(vars_.size()) - 1;
}

// Values count from 1 in order of first use: "A", "B", "A" give 1, 2, 1. 0 stays free to mean an
// empty cell, which Write leaves unset.
int CaseTable::LabelValue(int variable, const QString& label) {
    QStringList& labels = vars_[size_t(variable)].labels;
    const qsizetype at = labels.indexOf(label);
    if (at >= 0) return int(at) + 1;
    labels << label;
    return int(labels.size());
}

// keys_ grows together with rows_, so one index serves both.
int CaseTable::AppendCase() {
    rows_.emplace_back(vars_.size());
    keys_ << KMisc::RandomKey();
    return int(rows_.size()) - 1;
}

// The structure is declared first, then the rows are added, then the project file is written.
// Files of an earlier table of that name are deleted at the start.
bool CaseTable::Write(const QString& workFolder, const QStringList& codebookLines, QString& error) const {
    const QString tableFile = QDir(workFolder).filePath(QStringLiteral("KVDProj.DBF"));
    fastdb::DeleteAllDataFiles(tableFile, false);
    fastdb::CreateNewTable(0);
    KMisc::ClearNVar();
    // Each variable is registered twice, as a KMisc variable and as a table field. The returned
    // record lets the caller add labels or Decimal.
    auto addVar = [](const QString& name, const QString& letter, TFieldType type, int length) {
        KMisc::VariableInfo* v = KMisc::InitNewVar(name, type, length, 0);
        fastdb::CreateField(name, letter, length, 0);
        return v;
    };
    // This field holds the value that Key returns, by which a picture in ImportResult names its
    // case.
    addVar(QStringLiteral("R3C_N0"), QStringLiteral("C"), KMisc::DefaultStringType(), 12);
    for (const Var& v : vars_) {
        switch (v.kind) {
            case Label: {
                KMisc::VariableInfo* info = addVar(v.name, QStringLiteral("I"), ftInteger, 4);
                for (int i = 0; i < v.labels.size(); ++i) {
                    QString label = v.labels[i];
                    label.replace(u'\'', u'`');  // the quote closes a label in the labels file
                    label = KMisc::NoReturnNoTab(label, u' ');
                    // i + 1 matches the numbers LabelValue gave out; the first label "a.txt" is
                    // written as 1 = 'a.txt'.
                    info->ValueLabel << QString::number(i + 1) + QStringLiteral(" = '") + label + u'\'';
                }
                break;
            }
            case Memo:
                addVar(v.name, QStringLiteral("T"), ftBlob, 10)->Decimal = 1;
                break;
            case Image:
                addVar(v.name, QStringLiteral("G"), ftBlob, 4)->Decimal = 10;
                break;
        }
    }
    TAdsTable table;
    try {
        if (!fastdb::CreateAndOpenNewTable(table, tableFile)) {
            error = QStringLiteral("Unable to create data file");
            KMisc::ClearNVar();
            return false;
        }
        for (size_t r = 0; r < rows_.size(); ++r) {
            table.Append();
            table.FieldByName(QStringLiteral("R3C_N0"))->SetAsString(keys_[qsizetype(r)]);
            for (size_t v = 0; v < vars_.size(); ++v) {
                const Cell& cell = rows_[r][v];
                TField* field = table.FieldByName(vars_[v].name);
                // Image variables have no branch here and stay empty; their pictures are handed
                // over in ImportResult.
                if (vars_[v].kind == Label) {
                    if (cell.number > 0) field->SetAsInteger(cell.number);
                } else if (vars_[v].kind == Memo) {
                    if (!cell.bytes.isEmpty()) field->SetAsVariant(cell.bytes);
                }
            }
            table.Post();
        }
        table.Close();
    } catch (const std::exception& e) {
        // The table is closed before its files are deleted, since it may still hold them open.
        table.Close();
        fastdb::DeleteAllDataFiles(tableFile, false);
        KMisc::ClearNVar();
        error = QStringLiteral("Unable to create data file") + u'\n' + QString::fromUtf8(e.what());
        return false;
    }
    QStringList options{QStringLiteral("[DATA]"), QStringLiteral("Single=0"), QString(), QStringLiteral("[OPTIONS]")};
    // Given option lines replace the three defaults as a whole; they are not merged.
    if (optionLines.isEmpty())
        options << QStringLiteral("Description=Case #{CASENUM}") << QStringLiteral("Case Panel=33")
                << QStringLiteral("Variable Panel=33");
    else
        options << optionLines;
    if (!codebookLines.isEmpty()) options << QString() << QStringLiteral("[CODES]") << codebookLines;
    try {
        KMisc::SaveStringsToFile(options, QDir(workFolder).filePath(QStringLiteral("KVDProj.lpj")), false);
    } catch (const std::exception& e) {
        // Without its project file the finished table is of no use, so it is removed as well.
        fastdb::DeleteAllDataFiles(tableFile, false);
        error = QString::fromUtf8(e.what());
        return false;
    }
    return true;
}

}  // namespace ForeignImport
