/*
 * Keeps the labels of numeric values, as lines like "1 = 'Male'" in each variable's descriptor,
 * and translates between values and labels. ReadValueLabels fills the descriptors from the
 * project's label file, and SaveValueLabels writes them back through ValueLabelFileLines and
 * WriteValueLabelLines. Routines that add or change a label touch only the descriptor, so the
 * caller has to save afterwards. The Second routines look into the label file beside another table
 * instead; two of them answer from caches that live until they are cleared or, for the
 * one-variable cache, until another variable is asked for.
 */
#include "core/KMiscValueLabels.h"

#include "core/CaseTableHost.h"
#include "core/FastStringList.h"
#include "core/KMiscEncoding.h"
#include "core/KMiscMessages.h"
#include "core/KMiscNumbers.h"
#include "core/KMiscOptions.h"
#include "core/KMiscText.h"
#include "core/KMiscVariables.h"
#include "platform/dataset/DBTypes.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/runtime/DateTime.h"
#include "platform/runtime/NumberFormat.h"

#include <QFileInfo>
#include <QSet>
#include <QStringList>

#include <exception>

namespace KMisc {

namespace {

constexpr double kOtherMissing = -9999;

// The first cache: the whole value-label file of another project and its index
// "number text<TAB>variable" -> line.
QStringList g_secondLines;
// The tags are line numbers in g_secondLines, so the two must be filled and cleared together.
FastStringList g_secondIndex;
// Records that a file was loaded, not which one: call ClearSecondVlb before asking about a
// different file.
bool g_secondLoaded = false;
// The second cache: one variable's labels, value text -> label.
QString g_secondValueVar;
// Belongs to the variable named in g_secondValueVar; the file is not part of that key.
// ResetValueLabels empties it, ClearSecondVlb does not.
FastStringList g_secondValueList;

// Narrower than isNumericVar: word and large-integer variables pass SortLabel's test but not this
// one, so SortValueOrLabel returns their values unchanged.
bool isNumericField(TFieldType t) {
    return t == ftSmallint || t == ftInteger || t == ftFloat;
}

bool isNumericVar(TFieldType t) {
    return isNumericField(t) || t == ftWord || t == ftLargeint;
}

// Types whose values are texts or documents: they have no labels.
bool isTextualVar(TFieldType t) {
    return t == ftString || t == ftWideString || t == ftBlob || t == ftMemo;
}

bool isMissingNumber(double d) {
    return d == SysMiss || d == MissingInt || d == kOtherMissing;
}

// Returns null for a number out of range, which covers a negative result of GetVarNo. NVar keeps
// ownership of the descriptor.
VariableInfo* varAt(int varNo) {
    if (varNo < 0 || varNo >= static_cast<int>(NVar.size())) return nullptr;
    return NVar[varNo].get();
}

// The descriptor whose labels a variable shows: the one it borrows from, or its own.
VariableInfo* labelSource(VariableInfo* v) {
    // LinkToVar of -1 means the variable has its own labels. One step is followed, not a chain,
    // and a link to a number that does not exist falls back to the variable itself.
    if (v->LinkToVar == -1) return v;
    VariableInfo* other = varAt(v->LinkToVar);
    return other ? other : v;
}

// The value part of a label line: the text before " =" (or before "=" in a repaired line).
QString valueOfLine(const QString& line) {
    qsizetype p = line.indexOf(QStringLiteral(" ="));
    if (p < 0) p = line.indexOf(u'=');
    return p < 0 ? QString() : line.left(p).trimmed();
}

// The label of a line of another project's file: after its first quote, before its last character.
QString quotedPart(const QString& line) {
    const qsizetype q = line.indexOf(u'\'');
    if (q < 0) return QString();
    // In "1 = 'Male'" the quote is at index 4 of 10 characters, so 10 - 4 - 2 = 4 characters are
    // taken from index 5: "Male".
    return line.mid(q + 1, line.size() - q - 2);
}

// Rebuilds the index from the text before the first blank to the line number. The tags go stale as
// soon as lines are removed or moved, which is why SortLabel checks a hit before using it.
void fixLabelIndex(VariableInfo& v) {
    v.ValueLabel2.Clear();
    for (qsizetype i = 0; i < v.ValueLabel.size(); ++i) {
        const QString& line = v.ValueLabel[i];
        const qsizetype blank = line.indexOf(u' ');
        v.ValueLabel2.AddTagged(blank < 0 ? line : line.left(blank), i);
    }
    v.ValueLabel2.Sort();
}

// The first header line of a variable in a value-label file, -1 when none.
qsizetype headerOf(const QStringList& lines, const QString& varName) {
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (lines[i].contains(u'\t') && lines[i].section(u'\t', 0, 0).trimmed() == varName) return i;
    return -1;
}

bool fieldIsNumeric(TAdsTable& table, const QString& name) {
    const TField* f = table.FindField(name);
    return f && isNumericField(f->DataType());
}

// The field type of a variable: the case table's when it is open, else the descriptor's.
bool typeOfVariable(const QString& name, TFieldType& type) {
    TAdsTable* t = CaseHost().Table1();
    if (t && t->Active()) {
        // An open case table has the last word: a field it lacks is reported as unknown, without a
        // look at the descriptor.
        const TField* f = t->FindField(name);
        if (!f) return false;
        type = f->DataType();
        return true;
    }
    const VariableInfo* v = GetVar(name);
    if (!v) return false;
    type = v->VarType;
    return true;
}

// Repairs one label line as read: "1=Male" gets its quotes; blanks before the closing quote go.
bool repairLabelLine(QString& line) {
    if (!line.contains(u'=')) return false;
    if (!line.contains(u'\'')) {
        line.insert(line.indexOf(u'=') + 1, u'\'');
        line += u'\'';
        return true;
    }
    bool changed = false;
    // Looks at the character before the closing quote, so "1 = 'Male  '" loses its two blanks one
    // at a time. The result tells ReadValueLabels whether the file needs rewriting.
    while (line.size() >= 2 && line.at(line.size() - 2) == u' ') {
        line.remove(line.size() - 2, 1);
        changed = true;
    }
    return changed;
}

}  // namespace

// The file is a run of blocks, each a header of name, tab and number of labels, followed by that
// many label lines. Labels are appended to the descriptors, so their lists must be empty
// beforehand or the labels double.
void ReadValueLabels() {
    const QString file = ValueLabelFileName();
    if (file.isEmpty() || !QFileInfo::exists(file)) return;
    QStringList lines;
    RobustLoadFromFile(lines, file);
    // Every line counts, also a last one without a line break; the empty lines at the end are
    // the file's closing line, not labels.
    qsizetype end = lines.size();
    while (end > 0 && lines[end - 1].isEmpty()) --end;
    bool changed = false;
    QStringList damaged;
    qsizetype i = 0;
    while (i < end) {
        const QString& header = lines[i++];
        // Also passes over label lines that belong to no accepted header, such as those of a
        // variable the project does not know.
        if (!header.contains(u'\t')) continue;
        const QString name = header.section(u'\t', 0, 0).trimmed();
        int count = -1;
        // An unreadable count becomes -1, so no lines are taken and the block is not reported as
        // damaged.
        if (!kv::rt::TryStrToInt(header.section(u'\t', 1, 1).trimmed(), count)) count = -1;
        const int varNo = GetVarNo(name);
        if (varNo < 0) continue;
        VariableInfo& v = *NVar[varNo];
        // Label lines hold no tab: a header that promises more lines than stand before the next
        // header (or the end) keeps the ones that are there, and the damage is reported.
        qsizetype take = 0;
        while (take < count && i + take < end && !lines[i + take].contains(u'\t')) ++take;
        // A header promising 3 labels with only 2 lines before the next header gives take = 2, and
        // the variable is named in the message.
        if (take < count) damaged << name;
        for (qsizetype k = 0; k < take; ++k) {
            QString line = lines[i + k];
            if (repairLabelLine(line)) changed = true;
            v.ValueLabel << line;
        }
        i += take;
        // The lines are read first and dropped afterwards, so that i has already moved past the
        // block.
        if (isTextualVar(v.VarType)) {
            v.ValueLabel.clear();
            v.ValueLabel2.Clear();
        }
    }
    if (!damaged.isEmpty())
        hvShowMessage(QStringLiteral("The value labels file is damaged: some labels of %1 are missing.")
                          .arg(damaged.join(QStringLiteral(", "))));
    // Must wait until the whole file is read: saving rewrites it from the descriptors, and labels
    // not yet read would be lost.
    if (changed) SaveValueLabels();
}

void SaveValueLabels() {
    if (ValueLabelFileName().isEmpty()) return;
    WriteValueLabelLines(ValueLabelFileLines());
}

QStringList ValueLabelFileLines() {
    QStringList lines;
    for (const auto& v : NVar) {
        if (v->ValueLabel.isEmpty()) continue;
        lines << v->Name + u'\t' + QString::number(v->ValueLabel.size());
        for (const QString& line : v->ValueLabel) {
            // A tab inside a label line would make ReadValueLabels take it for a header, so "1",
            // tab, "Male" is written as "1 = 'Male'". Each label still gives exactly one line, as
            // the count in the header promises.
            if (line.contains(u'\t'))
                lines << line.section(u'\t', 0, 0) + QStringLiteral(" = '") + line.section(u'\t', 1, 1).trimmed() +
                             u'\'';
            else
                lines << line;
        }
    }
    // The closing empty line, which ReadValueLabels strips again.
    lines << QString();
    return lines;
}

void WriteValueLabelLines(const QStringList& lines) {
    const QString file = ValueLabelFileName();
    if (file.isEmpty()) return;
    QString text;
    for (const QString& line : lines) text += line + QStringLiteral("\r\n");
    // The labels are kept in two places, with the case host and in the file, and both are written
    // from the same lines.
    CaseHost().StoreMiscData(6, text);
    SaveStringsToFile(lines, file);
    ProjectModified = true;
}

// Takes off one quote at each end, so apostrophes inside the label stay: "2 = 'Don't know'" gives
// "Don't know".
QString TheLabel(const QString& line) {
    QString s = line;
    const qsizetype p = s.indexOf(QStringLiteral(" = "));
    if (p >= 0) s = s.mid(p + 3);
    if (s.startsWith(u'\'')) s.remove(0, 1);
    if (s.endsWith(u'\'')) s.chop(1);
    return s;
}

// For a numeric variable without labels the result is the number as text; with labels but none for
// this value it is empty, which lets the callers fall back to their own number format.
QString SortLabel(double value, int varNo) {
    VariableInfo* own = varAt(varNo);
    if (!own) return QString();
    const TFieldType type = own->VarType;
    if (isNumericVar(type)) {
        const QString text = kv::rt::FloatToStr(value);
        VariableInfo& v = *labelSource(own);
        if (v.ValueLabel.isEmpty()) return text;
        // The blank keeps value 1 from matching the line of value 10.
        const QString prefix = text + u' ';
        int index = 0;
        if (v.ValueLabel2.Find(text, index)) {
            // Labels are added and removed without updating the index, so a hit counts only if its
            // line still exists and starts with this value.
            const qint64 at = v.ValueLabel2.Tag(index);
            if (at >= 0 && at < v.ValueLabel.size() && v.ValueLabel[at].startsWith(prefix))
                return TheLabel(v.ValueLabel[at]);
        }
        // The index missed or was stale: rebuild it for later calls and answer this one by walking
        // the lines.
        fixLabelIndex(v);
        for (const QString& line : v.ValueLabel)
            if (line.startsWith(prefix)) return TheLabel(line);
        return QString();
    }
    if (type == ftBoolean) return value == 1 ? QStringLiteral("True") : QStringLiteral("False");
    if (type == ftDate) return kv::rt::DateToStr(value);
    if (type == ftTime) return kv::rt::TimeToStr(value);
    if (type == ftDateTime) return kv::rt::DateTimeToStr(value);
    return QString();
}

QString SortValueOrLabel(const QString& varName, const QString& value) {
    try {
        TFieldType type = ftUnknown;
        if (!typeOfVariable(varName, type)) return value;
        if (!isNumericField(type)) return value;
        // Text that is no number becomes SysMiss and is then treated like a missing value, which
        // gives an empty result here and "(missing)" in the overload taking a variable number.
        const double d = kv::rt::StrToFloatDef(value, SysMiss);
        const int varNo = GetVarNo(varName);
        if (isMissingNumber(d) || varNo < 0) return QString();
        const QString label = SortLabel(d, varNo);
        if (!label.isEmpty()) return label;
        return kv::rt::FloatToStrF(d, kv::rt::ffFixed, 15, NVar[varNo]->Decimal);
    } catch (const std::exception&) {
        return value;
    }
}

QString SortValueOrLabel(int varNo, const QString& value) {
    try {
        const VariableInfo* v = varAt(varNo);
        if (!v || !isNumericField(v->VarType)) return value;
        const double d = kv::rt::StrToFloatDef(value, SysMiss);
        if (isMissingNumber(d)) return QStringLiteral("(missing)");
        const QString label = SortLabel(d, varNo);
        if (!label.isEmpty()) return label;
        // Reached when the variable has labels but none, or an empty one, for this value. Without
        // any labels SortLabel has already supplied the number as text.
        return kv::rt::FloatToStrF(d, kv::rt::ffFixed, 15, v->Decimal);
    } catch (const std::exception&) {
        return value;
    }
}

QString LabelToValue(int varNo, const QString& label) {
    if (label.trimmed().isEmpty()) return QString();
    VariableInfo* own = varAt(varNo);
    if (!own) return label;
    // The quotes make the whole label match, so "Male" is not found in "2 = 'Female'". Case is
    // ignored by raising both sides.
    const QString needle = u'\'' + label.toUpper() + u'\'';
    for (const QString& line : labelSource(own)->ValueLabel)
        if (line.toUpper().contains(needle)) {
            const qsizetype eq = line.indexOf(u'=');
            return eq < 0 ? QString() : line.left(eq).trimmed();
        }
    // Handing back the label itself says that no line holds it; AddNewLabel and FastAddNewLabel
    // take this as the cue to add one.
    return label;
}

// A variable that borrows labels counts as labelled without a look at the list it borrows from.
bool AnyLabel(int varNo) {
    const VariableInfo* v = varAt(varNo);
    return v && (v->LinkToVar != -1 || !v->ValueLabel.isEmpty());
}

QString AddNewLabel(int varNo, const QString& label) {
    const QString l = label.trimmed();
    VariableInfo* v = varAt(varNo);
    if (l.isEmpty() || !v) return QString();
    const QString found = LabelToValue(varNo, l);
    if (found != l) return found;
    QSet<QString> taken;
    for (const QString& line : v->ValueLabel) taken.insert(valueOfLine(line));
    const int n = static_cast<int>(v->ValueLabel.size());
    // Short lists fill gaps from 0: values 0, 1 and 3 give 2. From 50 labels on the search starts
    // above the count, at 61 for 60 labels, and still steps over values in use.
    int value = n < 50 ? 0 : n + 1;
    while (taken.contains(QString::number(value))) ++value;
    v->ValueLabel << QString::number(value) + QStringLiteral(" = '") + l + u'\'';
    return QString::number(value);
}

QString FastAddNewLabel(int varNo, const QString& label) {
    const QString l = label.trimmed();
    VariableInfo* v = varAt(varNo);
    if (!v) return QString();
    const QString found = LabelToValue(varNo, l);
    if (found != l) return found;
    // Takes the next number without testing whether it is in use, so it suits lists numbered from
    // 1 without gaps: 3 labels give 4.
    const QString value = QString::number(v->ValueLabel.size() + 1);
    v->ValueLabel << value + QStringLiteral(" = '") + l + u'\'';
    return value;
}

void SetValueLabel(const QString& varName, int value, const QString& label) {
    VariableInfo* v = GetVar(varName);
    if (!v) {
        hvShowMessage(QStringLiteral("Erreur set valuelabel"));
        return;
    }
    // The prefix includes " = ", so value 1 does not remove the line of value 10. The new line
    // goes to the end, and a changed label therefore loses its old place.
    const QString prefix = QString::number(value) + QStringLiteral(" = ");
    for (qsizetype i = 0; i < v->ValueLabel.size(); ++i)
        if (v->ValueLabel[i].startsWith(prefix)) {
            v->ValueLabel.removeAt(i);
            break;
        }
    v->ValueLabel << prefix + u'\'' + label + u'\'';
}

QString SecondValueOrLabel(TAdsTable& table, const QString& fileName, const QString& varName,
                           const QString& value) {
    try {
        if (!fieldIsNumeric(table, varName)) return value;
        const QString vlb = CompanionFile(fileName, QStringLiteral(".VLB"));
        if (!QFileInfo::exists(vlb)) return value;
        if (!g_secondLoaded) {
            RobustLoadFromFile(g_secondLines, vlb);
            g_secondLoaded = true;
            QString current;
            for (qsizetype i = 0; i < g_secondLines.size(); ++i) {
                const QString& line = g_secondLines[i];
                if (line.contains(u'\t')) {
                    current = line.section(u'\t', 0, 0).trimmed();
                    continue;
                }
                const qsizetype p = line.indexOf(QStringLiteral(" ="));
                if (p < 0) continue;
                const double d = RobustStrToFloat(line.left(p));
                if (d == SysMiss) continue;
                // The number is rewritten in FloatToStr's form, so a line starting "1.00 =" is
                // found under "1"; callers must pass value in that form. The variable's name
                // belongs to the key because the same value occurs under many variables.
                g_secondIndex.AddTagged(kv::rt::FloatToStr(d) + u'\t' + current, i);
            }
            g_secondIndex.Sort();
        }
        int index = 0;
        if (g_secondIndex.Find(value + u'\t' + varName, index))
            return quotedPart(g_secondLines.value(g_secondIndex.Tag(index)));
        return value;
    } catch (const std::exception&) {
        return value;
    }
}

QString FastSecondValueOrLabel(TAdsTable& table, const QString& fileName, const QString& varName,
                               const QString& value) {
    try {
        if (!fieldIsNumeric(table, varName)) return value;
        const QString vlb = CompanionFile(fileName, QStringLiteral(".VLB"));
        if (!QFileInfo::exists(vlb)) return value;
        // Unlike SecondValueOrLabel, this holds one variable at a time and reads the file again
        // when the name changes, so it pays off when calls for one variable come in a row.
        if (varName != g_secondValueVar) {
            g_secondValueList.SetSorted(false);
            g_secondValueList.Clear();
            // Set even if the file has no header for the variable: the list then stays empty and
            // later calls return value without reading the file again.
            g_secondValueVar = varName;
            QStringList lines;
            RobustLoadFromFile(lines, vlb);
            const qsizetype header = headerOf(lines, varName);
            if (header >= 0)
                for (qsizetype i = header + 1; i < lines.size() && !lines[i].contains(u'\t'); ++i) {
                    const qsizetype p = lines[i].indexOf(QStringLiteral(" ="));
                    if (p < 0) continue;
                    // The key is the text before " =" exactly as the file spells it, so "1.00" is
                    // not found under "1" here.
                    const int at = g_secondValueList.Add(lines[i].left(p));
                    g_secondValueList.StoreStr(at, quotedPart(lines[i]));
                }
            g_secondValueList.Sort();
            g_secondValueList.SetSorted(true);
        }
        int index = 0;
        if (g_secondValueList.Find(value, index)) return g_secondValueList.RecallStr(index);
        return value;
    } catch (const std::exception&) {
        return value;
    }
}

// Reads the file anew on each call and uses neither cache. The comparison is case-sensitive,
// unlike that of LabelToValue.
QString SecondLabeltoValue(TAdsTable& table, const QString& varName, const QString& label,
                           const QString& defaultValue) {
    try {
        if (!fieldIsNumeric(table, varName)) return defaultValue;
        const QString vlb = CompanionFile(table.FileName(), QStringLiteral(".VLB"));
        if (!QFileInfo::exists(vlb)) return defaultValue;
        QStringList lines;
        RobustLoadFromFile(lines, vlb);
        const qsizetype header = headerOf(lines, varName);
        if (header < 0) return defaultValue;
        const QString needle = u'\'' + label + u'\'';
        for (qsizetype i = header + 1; i < lines.size() && !lines[i].contains(u'\t'); ++i)
            if (lines[i].contains(needle)) return valueOfLine(lines[i]);
        return defaultValue;
    } catch (const std::exception&) {
        return defaultValue;
    }
}

// All three belong together: clearing the flag alone would add the next file's entries to the old
// index.
void ClearSecondVlb() {
    g_secondLines.clear();
    g_secondIndex.Clear();
    g_secondLoaded = false;
}

void ResetValueLabels() {
    ClearSecondVlb();
    g_secondValueVar.clear();
    g_secondValueList.SetSorted(false);
    g_secondValueList.Clear();
}

}  // namespace KMisc
