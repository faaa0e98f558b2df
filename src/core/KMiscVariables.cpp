/*
 * Keeps the in-memory list of variable descriptors in step with the case table's fields and with
 * the tab-separated structure file. ReadStructure builds one descriptor per field and then
 * overlays the file's columns by name; SaveStructure writes the same columns back. Look-ups,
 * missing-value tests and the restructure all work on the shared NVar, and the successful look-ups
 * move TempVar. Borrowed labels are stored as positions in NVar, so a change of field order has to
 * go through names: GetLinkedVar before the descriptors are rebuilt, ResetLinkedVar after.
 */
#include "core/KMiscVariables.h"

#include "core/CaseTableHost.h"
#include "core/KMiscEncoding.h"
#include "core/KMiscFolders.h"
#include "core/KMiscNumbers.h"
#include "core/KMiscOptions.h"
#include "core/KMiscText.h"
#include "core/KMiscValueLabels.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/NumberFormat.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <exception>
#include <type_traits>

namespace KMisc {

// Descriptors are held by pointer, so one obtained from GetVar stays valid while the vector grows;
// ClearNVar, and so ReadStructure, ends its life.
std::vector<std::unique_ptr<VariableInfo>> NVar;
VariableInfo* TempVar = nullptr;
QString StringFieldType = QStringLiteral("NVARCHAR");

namespace {

// Used in both directions, by structureLine when writing and applyStructureLine when reading, so a
// change here makes existing files lose their line breaks.
constexpr QChar kLineBreakMark(0x2020);
constexpr int kMissingLength = 20;
// Has to match the number of columns structureLine writes.
constexpr int kStructureColumns = 18;
const QString kNewStructureHeader = QStringLiteral("1111111111111111111111111");

// Substitutes for empty missing-value slots, numbers no variable holds.
constexpr double kEmptyMissing2 = -1.6e307;
constexpr double kEmptyMissing3 = 1.7e308;

// Set by ReadStructure and written back by SaveStructure and StructureFileLinesFor. ClearNVar
// leaves it alone.
QString g_structureHeader;
QStringList g_linkedVars;  // "name<TAB>name of the variable it borrows from"

QString bit(bool b) {
    return b ? QStringLiteral("1") : QStringLiteral("0");
}

bool isAsciiUpper(QChar c) {
    return c >= u'A' && c <= u'Z';
}

// Applies the columns of one structure line to its descriptor, in column order. A number that
// does not convert ends the line there: what came before it stays applied.
void applyStructureLine(VariableInfo& v, const QStringList& items) {
    // Columns count from 1, as in the file format. A column beyond the end of a short line reads
    // as empty, so short lines are accepted.
    auto item = [&](int column) { return items.value(column - 1); };
    // False when the column holds a text that is no whole number; an empty column keeps the
    // descriptor's value.
    auto number = [&](int column, auto& field) {
        const QString t = item(column);
        if (t.isEmpty()) return true;
        int n = 0;
        if (!kv::rt::TryStrToInt(t, n)) return false;
        field = static_cast<std::remove_reference_t<decltype(field)>>(n);
        return true;
    };
    if (!number(2, v.Alignment) || !number(3, v.ReadOnly) || !number(4, v.DisplayWidth) ||
        !number(5, v.Decimal))
        return;
    // Texts are assigned even when their column is empty, unlike numbers, which then keep the
    // descriptor's value.
    v.Missing1 = item(6).left(kMissingLength);
    if (!number(7, v.Range2)) return;
    v.Missing2 = item(8).left(kMissingLength);
    if (!number(9, v.Range3)) return;
    v.Missing3 = item(10).left(kMissingLength);
    if (!number(11, v.LinkToVar) || !number(12, v.QuantitativeOrder)) return;
    v.KeyValue = item(13).left(kMissingLength);
    v.Description = item(14);
    v.Formula = item(15);
    // A description such as "=A+B" with an empty formula column gives the formula "A+B", cut to
    // 255 characters; the description keeps its "=".
    if (v.Formula.isEmpty() && v.Description.startsWith(u'=')) v.Formula = v.Description.mid(1, 255);
    if (!item(18).isEmpty()) v.LongDesc = WithReturn(item(18), kLineBreakMark);
}

QString structureLine(const VariableInfo& v) {
    QStringList c;
    // The order is the file format: applyStructureLine reads by position. The two empty strings
    // fill columns 16 and 17 so that LongDesc lands in column 18.
    c << v.Name << QString::number(v.Alignment) << bit(v.ReadOnly) << QString::number(v.DisplayWidth)
      << QString::number(v.Decimal) << v.Missing1 << bit(v.Range2) << v.Missing2 << bit(v.Range3) << v.Missing3
      << QString::number(v.LinkToVar) << QString::number(v.QuantitativeOrder) << v.KeyValue << v.Description
      << v.Formula << QString() << QString() << NoReturnNoTab(v.LongDesc, kLineBreakMark);
    return c.join(u'\t');
}

// Sets column 5 of one variable's line, or Decimal in the descriptor when no file is given; the
// latter reaches the disk only at the next SaveStructure.
void setKind(const QString& varName, const QString& strFile, quint8 kind) {
    try {
        if (strFile.isEmpty()) {
            if (VariableInfo* v = GetVar(varName)) v->Decimal = kind;
            return;
        }
        QStringList lines;
        if (QFileInfo::exists(strFile)) RobustLoadFromFile(lines, strFile);
        bool found = false;
        for (QString& line : lines) {
            QStringList items = line.split(u'\t');
            if (items.value(0) != varName) continue;
            while (items.size() < kStructureColumns) items << QString();
            // Index 4 is column 5, Decimal. The padding before it makes the index exist on short
            // lines, and columns past the 18th are dropped.
            items[4] = QString::number(kind);
            line = items.mid(0, kStructureColumns).join(u'\t');
            found = true;
            break;
        }
        if (!found) {
            // ReadStructure takes the first line as the header and reads variables from the
            // second, so a new file needs a header before the variable's line.
            if (lines.isEmpty()) lines << kNewStructureHeader;
            // Four tabs put the kind in column 5, leaving columns 2 to 4 empty so that
            // ReadStructure keeps the defaults taken from the field.
            lines << varName + QStringLiteral("\t\t\t\t") + QString::number(kind);
        }
        SaveStringsToFile(lines, strFile);
    } catch (const std::exception&) {
        // Importers mark variables on the way; a failed mark leaves the kind to be found later.
    }
}

// Returning SysMiss means "matches nothing" here, because IsMissing has already answered for a
// value equal to SysMiss before it compares declared values.
double declaredMissing(const QString& text, double whenEmpty) {
    if (text.isEmpty()) return whenEmpty;
    double d = 0;
    // A declared value that is no number cannot equal a number: it stays an ordinary text.
    return kv::rt::TryStrToFloat(text, d) ? d : SysMiss;
}

}  // namespace

TFieldType DefaultStringType() {
    return StringFieldType == QStringLiteral("NVARCHAR") ? ftWideString : ftString;
}

bool IsVisualFoxPro(const QString& fileName) {
    QFile f(CompanionFile(fileName, QStringLiteral(".dbf")));
    if (!f.open(QIODevice::ReadOnly)) return false;
    char c = 0;
    if (f.read(&c, 1) != 1) return false;
    return c == '0' || c == '1' || c == '2';
}

// Only the last extension is replaced: "a.b.dbf" with ".STR" gives "a.b.STR". The exact spelling
// wins over other letter cases, and when nothing exists the exact path is returned, so it can
// serve as the name of a file to create.
QString CompanionFile(const QString& fileName, const QString& extension) {
    const QFileInfo fi(fileName);
    const QString name = fi.fileName();
    const int dot = name.lastIndexOf(u'.');
    const QString wanted = (dot < 0 ? name : name.left(dot)) + extension;
    const QString folder = fi.path();
    const QString path = folder + u'/' + wanted;
    if (QFileInfo::exists(path)) return path;
    const QStringList found = FindFilesNoCase(folder, wanted);
    return found.isEmpty() ? path : found.first();
}

QString StructureFileName() {
    return DbfFile.isEmpty() ? QString() : CompanionFile(DbfFile, QStringLiteral(".STR"));
}

QString ValueLabelFileName() {
    return DbfFile.isEmpty() ? QString() : CompanionFile(DbfFile, QStringLiteral(".VLB"));
}

// TempVar points into NVar, so it is cleared together with it.
void ClearNVar() {
    NVar.clear();
    TempVar = nullptr;
}

VariableInfo* InitNewVar(const QString& name, TFieldType type, int size, int decimals) {
    auto v = std::make_unique<VariableInfo>();
    v->Name = name;
    v->VarType = type;
    v->Decimal = static_cast<quint8>(decimals);
    // Memo fields get a fixed width of 8; others take the field size, with a negative size counted
    // as 0.
    v->DisplayWidth = type == ftMemo ? 8 : static_cast<quint32>(qMax(size, 0));
    v->Alignment = type == ftString || type == ftWideString ? 0 : 1;
    NVar.push_back(std::move(v));
    TempVar = NVar.back().get();
    return TempVar;
}

// The table decides which variables exist and their order. File lines naming no field are ignored,
// and fields without a line keep the InitNewVar defaults.
void ReadStructure(TAdsTable& table) {
    ClearNVar();
    for (int i = 0; i < table.FieldCount(); ++i) {
        const TField* f = table.Fields()[i];
        InitNewVar(f->FieldName(), f->DataType(), f->Size(), 0);
    }
    const QString strFile = StructureFileName();
    if (strFile.isEmpty() || !QFileInfo::exists(strFile)) return;
    QStringList lines;
    RobustLoadFromFile(lines, strFile);
    if (lines.isEmpty()) return;
    g_structureHeader = lines.first();
    CaseHost().Table1DisableControls();
    for (int i = 1; i < lines.size(); ++i) {
        const QStringList items = lines[i].split(u'\t').mid(0, 20);
        for (const auto& v : NVar)
            if (v->Name == items.first()) {
                applyStructureLine(*v, items);
                break;
            }
    }
    CaseHost().Table1EnableControls();
}

void SaveStructure() {
    const QString strFile = StructureFileName();
    if (strFile.isEmpty()) return;
    QStringList lines;
    lines.reserve(static_cast<qsizetype>(NVar.size()) + 1);
    lines << g_structureHeader;
    for (const auto& v : NVar) lines << structureLine(*v);
    SaveStringsToFile(lines, strFile);
    ProjectModified = true;
}

QStringList StructureFileLinesFor(const QStringList& fieldOrder) {
    QStringList lines;
    lines << g_structureHeader;
    for (const QString& name : fieldOrder) {
        const auto it = std::find_if(NVar.begin(), NVar.end(), [&](const auto& v) { return v->Name == name; });
        if (it == NVar.end()) continue;
        VariableInfo& v = **it;
        // The link is changed only while the line is built, then put back, so NVar still describes
        // the current order. With variables A, B, C where C borrows from A (link 0), the order B,
        // C, A writes link 2 for C.
        const qint32 link = v.LinkToVar;
        if (link >= 0 && link < static_cast<int>(NVar.size()))
            v.LinkToVar = static_cast<qint32>(fieldOrder.indexOf(NVar[size_t(link)]->Name));
        lines << structureLine(v);
        v.LinkToVar = link;
    }
    return lines;
}

VariableInfo* GetVar(const QString& name) {
    for (const auto& v : NVar)
        if (v->Name == name) return TempVar = v.get();
    return nullptr;
}

int GetVarNo(const QString& name) {
    for (size_t i = 0; i < NVar.size(); ++i)
        if (NVar[i]->Name == name) {
            TempVar = NVar[i].get();
            return static_cast<int>(i);
        }
    return -1;
}

QString GetVarDesc(const QString& name) {
    const VariableInfo* v = GetVar(name);
    return v ? v->Description : QString();
}

void SetVarDecimal(const QString& name, quint8 value) {
    if (VariableInfo* v = GetVar(name)) v->Decimal = value;
}

void SetVarDescription(const QString& name, const QString& text) {
    if (VariableInfo* v = GetVar(name)) v->Description = text;
}

// The first character is left as it is and only tested: "age group" becomes "AGE_GROUP" and is
// valid, while "1st name" becomes "1ST_NAME" and is refused.
bool ValidVarName(QString& name) {
    QString n = name.toUpper().left(10);
    for (qsizetype i = 1; i < n.size(); ++i)
        if (!(n[i].isDigit() && n[i].unicode() < 128) && !isAsciiUpper(n[i])) n[i] = u'_';
    name = n;
    return !n.isEmpty() && isAsciiUpper(n[0]);
}

// Leading characters that are not letters are dropped until one character is left: "2020 Ventes"
// becomes "2020_VENTES", then "VENTES", but "123" ends as "3". An empty title gives an empty name.
QString FixVarName(const QString& title) {
    QString t = title.toUpper();
    // Done before the loop, which would turn both signs into "_".
    t.replace(u'#', QStringLiteral("NO"));
    t.replace(u'%', QStringLiteral("PCT"));
    static const struct {
        const char16_t* from;
        char16_t to;
    } accents[] = {
        {u"ÀÂÄ", u'A'}, {u"ÈÉÊË", u'E'}, {u"ÌÎÏ", u'I'}, {u"ÒÔÖ", u'O'}, {u"ÙÛÜ", u'U'},
    };
    for (QChar& c : t) {
        if ((c.isDigit() && c.unicode() < 128) || isAsciiUpper(c) || c == u'_') continue;
        QChar to = u'_';
        for (const auto& a : accents)
            if (QStringView(a.from).contains(c)) to = QChar(a.to);
        c = to;
    }
    while (t.size() >= 2 && !isAsciiUpper(t[0])) t.remove(0, 1);
    return t.left(10);
}

void SetAsImage(const QString& varName, const QString& strFile) {
    setKind(varName, strFile, 10);
}

void SetAsDocument(const QString& varName, const QString& strFile) {
    setKind(varName, strFile, 1);
}

// Appends to the remembered list without emptying it, so each call has to be followed by
// ResetLinkedVar or ForgetLinkedVar before the next.
void GetLinkedVar() {
    for (const auto& v : NVar) {
        if (v->LinkToVar == -1) continue;
        if (v->LinkToVar < 0 || v->LinkToVar >= static_cast<int>(NVar.size())) continue;
        g_linkedVars << v->Name + u'\t' + NVar[v->LinkToVar]->Name;
    }
}

void ResetLinkedVar() {
    for (const QString& line : g_linkedVars) {
        VariableInfo* v = GetVar(line.section(u'\t', 0, 0));
        if (!v) continue;
        // GetVarNo gives -1, no link, when the lender no longer exists. Variables that are
        // themselves gone were skipped above.
        v->LinkToVar = GetVarNo(line.section(u'\t', 1));
    }
    g_linkedVars.clear();
    SaveStructure();
}

void ForgetLinkedVar() {
    g_linkedVars.clear();
}

// The order matters: links are noted while the old descriptors exist, ReadStructure replaces those
// descriptors, labels are loaded into the new ones, and ResetLinkedVar then overwrites the old
// link numbers read from the file and saves.
void RestructureCaseTable(TAdsTable& table, const QString& definitions, const QString& dropped) {
    GetLinkedVar();
    table.Close();
    try {
        table.Restructure(definitions, dropped, QString());
    } catch (...) {
        ForgetLinkedVar();
        table.Open();
        throw;
    }
    table.Open();
    ReadStructure(table);
    ReadValueLabels();
    ResetLinkedVar();
}

bool IsMissing(int varNo, double value) {
    if (value == SysMiss || value == MissingInt) return true;
    // A number outside NVar has no declared values, so only the two general codes count for it.
    if (varNo < 0 || varNo >= static_cast<int>(NVar.size())) return false;
    TempVar = NVar[varNo].get();
    return value == declaredMissing(TempVar->Missing1, SysMiss) ||
           value == declaredMissing(TempVar->Missing2, kEmptyMissing2) ||
           value == declaredMissing(TempVar->Missing3, kEmptyMissing3);
}

// Compares text, not numbers: a declared "9" matches "9" but not "9.0". Empty declared slots
// cannot match, since empty text has already returned, and an unknown variable has no missing text
// but the empty one.
bool IsMissing(const QString& varName, const QString& text) {
    if (text.isEmpty()) return true;
    const VariableInfo* v = GetVar(varName);
    return v && (text == v->Missing1 || text == v->Missing2 || text == v->Missing3);
}

void ResetVariables() {
    ClearNVar();
    StringFieldType = QStringLiteral("NVARCHAR");
    g_structureHeader.clear();
    g_linkedVars.clear();
}

}  // namespace KMisc
