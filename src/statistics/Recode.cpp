/*
 * Turns a list of "old -> new" texts into a pass over the case table that writes a recoded
 * variable. DescribeSource classifies the field, and that decides how ExistingValues collects and
 * sorts the old values; TRecodeEditor moves those values into lines. Recode then settles whether
 * the target is nominal, creates it if needed, builds a Lookup from the lines and lets RecodeCase
 * apply it case by case. The code list filled by FillLookup serves both the pass and LabelCodes,
 * so a category's position must not change between them.
 */
#include "statistics/Recode.h"

#include "core/DataM.h"
#include "core/KMiscMessages.h"
#include "core/KMiscNumbers.h"
#include "core/KMiscText.h"
#include "core/KMiscValueLabels.h"
#include "core/KMiscVariables.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/runtime/NumberFormat.h"
#include "statistics/VarStatistics.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSet>

#include <algorithm>

namespace RecodeFrm {

namespace {

bool IsNumberText(const QString& text) {
    double v = 0;
    return kv::rt::TryStrToFloat(text.trimmed(), v);
}

double NumberOf(const QString& text) {
    double v = 0;
    return kv::rt::TryStrToFloat(text.trimmed(), v) ? v : KMisc::SysMiss;
}

// Lookups without regard to letter case; the first text given wins.
class Lookup {
public:
    void add(const QString& text, const QString& value) {
        const QString key = text.toCaseFolded();
        // A later entry for the same folded text is ignored, so the order in which FillLookup adds
        // its entries matters.
        if (!map_.contains(key)) map_.insert(key, value);
    }
    bool find(const QString& text, QString& value) const {
        auto it = map_.constFind(text.toCaseFolded());
        if (it == map_.constEnd()) return false;
        value = *it;
        return true;
    }

private:
    QHash<QString, QString> map_;
};

// Follows LinkToVar one step to the variable whose labels are borrowed. A negative or out-of-range
// link gives the variable itself, and an unknown name gives null.
const KMisc::VariableInfo* LabelOwner(const QString& name) {
    const KMisc::VariableInfo* v = KMisc::GetVar(name);
    if (v && v->LinkToVar >= 0 && v->LinkToVar < static_cast<int>(KMisc::NVar.size()))
        return KMisc::NVar[static_cast<size_t>(v->LinkToVar)].get();
    return v;
}

}  // namespace

TRecodeSource DescribeSource(TDM& dm, const QString& name) {
    TRecodeSource s;
    s.name = name;
    const TField* f = dm.Table1.FindField(name);
    if (!f) return s;
    const int varNo = KMisc::GetVarNo(name);
    const bool integer = VarStatisticsFrm::IsIntegerField(dm.Table1, name);
    // Labels make an integer field nominal, which then excludes it from numeric: its values are
    // handled by label, not by size.
    s.nominal = integer && varNo >= 0 && KMisc::AnyLabel(varNo);
    const bool number = integer || f->DataType() == ftFloat;
    s.numeric = number && !s.nominal;
    s.isFloat = f->DataType() == ftFloat && !s.nominal;
    return s;
}

QStringList ExistingValues(TDM& dm, const TRecodeSource& source) {
    QStringList values;
    if (source.nominal) {
        const KMisc::VariableInfo* owner = LabelOwner(source.name);
        if (!owner) return values;
        for (const QString& line : owner->ValueLabel) {
            // In 1 = 'Male' the marker is found at 1, so the text from position 5 is taken and the
            // closing quote cut, leaving Male. A line without the marker goes through TheLabel.
            const qsizetype q = line.indexOf(QStringLiteral(" = '"));
            QString label = q < 0 ? KMisc::TheLabel(line) : line.mid(q + 4);
            if (q >= 0 && label.endsWith(u'\'')) label.chop(1);
            if (label.startsWith(u'*')) continue;
            values << label;
        }
        if (owner->Name == QStringLiteral("FILE"))
            std::sort(values.begin(), values.end(), [](const QString& a, const QString& b) {
                return QString::compare(a, b, Qt::CaseInsensitive) < 0;
            });
        return values;
    }
    TField* f = dm.Table1.FindField(source.name);
    if (!f) return values;
    QSet<QString> seen;
    dm.WalkCases([&] {
        const QString v = dm.Table1.FieldByName(source.name)->AsString().trimmed();
        // Letter case is folded for the comparison, but the first spelling met is kept: Yes
        // followed by yes offers Yes.
        if (!v.isEmpty() && !seen.contains(v.toCaseFolded())) {
            seen.insert(v.toCaseFolded());
            values << v;
        }
        return true;
    });
    if (source.numeric)
        std::stable_sort(values.begin(), values.end(),
                         [](const QString& a, const QString& b) { return NumberOf(a) < NumberOf(b); });
    else
        std::stable_sort(values.begin(), values.end(), [](const QString& a, const QString& b) {
            return QString::compare(a, b, Qt::CaseInsensitive) < 0;
        });
    return values;
}

void TRecodeEditor::Start(const QStringList& existing) {
    VList = existing;
    VList << kMissing;
    RList.clear();
    NewValues.clear();
}

// Lines are written before anything is removed, while the selected positions still fit VList. With
// a, b, c in VList and rows 2 and 0 recoded to x, RList gains "a -> x" and "c -> x" and VList
// keeps b.
void TRecodeEditor::Add(const QList<int>& selected, const QString& newValue) {
    QList<int> rows = selected;
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (int i : rows)
        if (i >= 0 && i < VList.size()) RList << VList[i] + kArrow + newValue;
    // Going from the highest row down keeps the lower positions valid after a removal.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        if (*it >= 0 && *it < VList.size()) VList.removeAt(*it);
    // A value that receives others is no longer offered as an old value.
    VList.removeAll(newValue);
    // kMissing is left out because Recode would otherwise take it for a text that is no number and
    // make a numeric recoding nominal.
    if (newValue != kMissing && !NewValues.contains(newValue)) NewValues << newValue;
}

void TRecodeEditor::RemoveLine(int line) {
    if (line < 0 || line >= RList.size()) return;
    QString oldValue, newValue;
    SplitLine(RList[line], oldValue, newValue);
    VList << oldValue;
    RList.removeAt(line);
}

void TRecodeEditor::Sort() {
    // The marker is taken out first because its "<" would otherwise sort it before the letters; it
    // returns only if it was there.
    const bool hadMissing = VList.removeAll(kMissing) > 0;
    std::stable_sort(VList.begin(), VList.end(), [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    if (hadMissing) VList << kMissing;
}

QStringList TRecodeEditor::VList2Items() const {
    QStringList items = VList;
    for (const QString& v : NewValues) {
        if (items.contains(v)) continue;
        // Without a greater item the value goes before the last one, normally kMissing. With 1, 3
        // and kMissing in items, 2 is inserted before 3, and zz before kMissing.
        qsizetype at = items.size() - 1;
        for (qsizetype i = 0; i < items.size(); ++i)
            if (QString::compare(items[i], v, Qt::CaseSensitive) > 0) {
                at = i;
                break;
            }
        items.insert(std::max<qsizetype>(0, at), v);
    }
    if (!items.contains(kMissing)) items.insert(std::max<qsizetype>(0, items.size() - 1), kMissing);
    return items;
}

void SplitLine(const QString& line, QString& oldValue, QString& newValue) {
    const qsizetype p = line.indexOf(kArrow);
    oldValue = p < 0 ? line : line.left(p);
    newValue = p < 0 ? QString() : line.mid(p + kArrow.size());
}

QString TargetDefinition(const TRecodeRequest& request, bool nominal, int stringWidth) {
    // Nominal is tested first because a numeric source that is given a text as new value gets
    // integer codes, even when it was a float.
    if (nominal) return QStringLiteral("Integer,4,NULL");
    if (request.source.isFloat) return QStringLiteral("DOUBLE,8,2,NULL");
    if (request.source.numeric) return QStringLiteral("Integer,4,NULL");
    return KMisc::StringFieldType + u',' + QString::number(std::clamp(stringWidth, 1, 254)) +
           QStringLiteral(",NULL");
}

QString LogText(const TRecodeRequest& request, const QString& target) {
    QString text;
    if (request.overwrite) {
        text = KMisc::Bold(QStringLiteral("Overwrite: ")) + request.source.name + QStringLiteral("\r\n");
    } else {
        text = KMisc::Bold(QStringLiteral("Recode: ")) + request.source.name + QStringLiteral("\r\n") +
               KMisc::Bold(QStringLiteral("Into: ")) + target + QStringLiteral("\r\n");
    }
    for (const QString& line : request.lines.RList) text += line + QStringLiteral("\r\n");
    return text;
}

namespace {

// The mapping from old to new values; for a nominal target the new values are codes, and Codes
// receives the categories (code = position + 1).
void FillLookup(const TRecodeRequest& request, bool nominal, Lookup& lookup, QStringList& codes) {
    // With c still in VList, b in NewValues and the line "a -> b", codes becomes c, b and the
    // lookup maps c to 1, b to 2 and a to 2. Values left as they were need an entry too, since
    // RecodeCase clears a nominal target where none is found.
    if (nominal) {
        for (const QString& v : request.lines.VList)
            if (v != kMissing && !codes.contains(v)) codes << v;
        for (const QString& v : request.lines.NewValues)
            if (v != kMissing && !codes.contains(v)) codes << v;
        for (qsizetype i = 0; i < codes.size(); ++i) lookup.add(codes[i], QString::number(i + 1));
    }
    for (const QString& line : request.lines.RList) {
        QString oldValue, newValue;
        SplitLine(line, oldValue, newValue);
        // Missing becomes the empty text on both sides: that is the key RecodeCase builds for a
        // missing case, and the result for which it clears the field.
        if (oldValue == kMissing) oldValue.clear();
        if (newValue == kMissing) newValue.clear();
        if (nominal) {
            const qsizetype code = codes.indexOf(newValue);
            lookup.add(oldValue, newValue.isEmpty() || code < 0 ? QString() : QString::number(code + 1));
        } else {
            lookup.add(oldValue, newValue);
        }
    }
}

// The categories become the value labels of the nominal target's codes.
void LabelCodes(const QString& target, const QStringList& codes) {
    KMisc::VariableInfo* v = KMisc::GetVar(target);
    if (!v) return;
    // The labels now belong to the target itself; with a link left in place LabelOwner would go on
    // returning the other variable.
    v->LinkToVar = -1;
    v->ValueLabel.clear();
    v->ValueLabel2.Clear();
    for (qsizetype i = 0; i < codes.size(); ++i)
        v->ValueLabel << QString::number(i + 1) + QStringLiteral(" = '") + codes[i] + u'\'';
    // The text before the first blank is the code. It is tagged with its line's position so that
    // sorting does not lose the way back to ValueLabel.
    for (qsizetype i = 0; i < v->ValueLabel.size(); ++i)
        v->ValueLabel2.AddTagged(v->ValueLabel[i].section(u' ', 0, 0), i);
    v->ValueLabel2.Sort();
    // The cases are already written at this point, so a failed save is reported but does not
    // change Recode's result.
    try {
        KMisc::SaveValueLabels();
        KMisc::SaveStructure();
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
}

// The current case's new value: a nominal code, or the new text (the source's own text copied to
// a new variable where no line recodes it).
void RecodeCase(TAdsTable& table, const TRecodeSource& source, const QString& target, bool nominal, bool sameField,
                int varNo, const Lookup& lookup) {
    TField* src = table.FieldByName(source.name);
    const QString text = src->AsString();
    if (nominal) {
        // The key stays empty for a missing case. The lines of a nominal source were made from
        // labels, hence the detour through SortValueOrLabel for the stored text.
        QString key;
        if (!VarStatisticsFrm::IsMissingText(text))
            key = source.nominal && varNo >= 0 ? KMisc::SortValueOrLabel(source.name, text.trimmed())
                                               : text.trimmed();
        QString code;
        const bool found = lookup.find(key, code);
        table.Edit();
        if (!found || code.isEmpty())
            table.FieldByName(target)->Clear();
        else
            table.FieldByName(target)->SetAsInteger(code.toInt());
        table.Post();
    } else {
        QString newValue;
        const QString key = VarStatisticsFrm::IsMissingText(text) ? QString() : text.trimmed();
        if (lookup.find(key, newValue)) {
            // Recoding in place skips the write when the text already equals the new value; a new
            // variable is written regardless.
            if (newValue != text.trimmed() || !sameField) {
                table.Edit();
                if (newValue.isEmpty())
                    table.FieldByName(target)->Clear();
                else
                    table.FieldByName(target)->SetAsString(newValue);
                table.Post();
            }
        } else if (!sameField) {
            table.Edit();
            if (key.isEmpty())
                table.FieldByName(target)->Clear();
            else
                table.FieldByName(target)->SetAsString(key);
            table.Post();
        }
    }
}

}  // namespace

// The float and name checks come before AddOrReplaceVariable, so those refusals leave the table's
// structure alone. The lookup, the pass, the restored filter and index, the labels and the log
// then follow in that order.
TRecodeResult Recode(TDM& dm, const TRecodeRequest& request, QString* targetName,
                     const std::function<void(double)>& progress) {
    TAdsTable& table = dm.Table1;
    const TRecodeSource& source = request.source;
    if (!table.FindField(source.name)) return rrFailed;

    bool nominal = source.nominal;
    // One new value that is no number turns the whole recoding nominal: 1 and 2 recoded to low and
    // 3 give a target of codes. A float field overwritten in place would have to change its type
    // for that and is refused.
    if (source.numeric) {
        for (const QString& v : request.lines.NewValues)
            if (!IsNumberText(v)) {
                if (source.isFloat && request.overwrite) {
                    KMisc::hvShowMessage(
                        QStringLiteral("Cannot transform a floating point variable into a nominal one!"));
                    return rrFloatToNominal;
                }
                nominal = true;
                break;
            }
    }

    QString target = source.name;
    if (!request.overwrite) {
        target = request.newName.trimmed().toUpper();
        if (target.compare(source.name, Qt::CaseInsensitive) == 0) {
            KMisc::hvShowMessage(QStringLiteral("Conflict in variable names"));
            return rrNameConflict;
        }
        // A new string variable holds the new values and every source text it copies.
        int width = 1;
        if (!nominal && !source.numeric) {
            for (const QString& v : request.lines.NewValues)
                width = std::max(width, static_cast<int>(v.size()));
            dm.WalkCases([&] {
                width = std::max(
                    width, static_cast<int>(table.FieldByName(source.name)->AsString().trimmed().size()));
                return true;
            });
        }
        const QString definition = TargetDefinition(request, nominal, width);
        const int added = dm.AddOrReplaceVariable(source.name, target, definition);
        // A result of -1 with the table still open is read as the user declining; a closed table
        // or another non-zero result is a failure.
        if (added == -1) return table.Active() ? rrDeclined : rrFailed;
        if (added != 0) return rrFailed;
        if (!table.Active() || !table.FindField(target)) return rrFailed;
    }
    if (targetName) *targetName = target;

    QStringList codes;  // nominal: the categories, code = position + 1
    Lookup lookup;
    FillLookup(request, nominal, lookup, codes);

    const bool sameField = target.compare(source.name, Qt::CaseInsensitive) == 0;
    const int varNo = KMisc::GetVarNo(source.name);
    const bool wasFiltered = table.Filtered();
    QElapsedTimer timer;
    timer.start();
    const int total = std::max(1, static_cast<int>(table.AdsGetRecordCount(false)));
    int visited = 0;
    bool failed = false;
    try {
        // Filter and index order are dropped so that a value being written cannot hide or move a
        // case during the walk.
        table.SetFiltered(false);
        table.AdsSetIndexByOrder(0);
        dm.WalkCases([&] {
            ++visited;
            if (progress && timer.elapsed() >= 250) {
                timer.restart();
                progress(100.0 * visited / total);
            }
            RecodeCase(table, source, target, nominal, sameField, varNo, lookup);
            return true;
        });
    } catch (const std::exception& e) {
        // Cancel drops the edit that was under way; cases already posted keep their new values.
        failed = true;
        if (table.State() != dsBrowse) table.Cancel();
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    // Filter and index are restored in separate try blocks, so a failure of the first does not
    // prevent the second.
    try {
        table.SetFiltered(wasFiltered);
    } catch (const std::exception&) {
        // Clean-up only: it must not hide the outcome already on its way to the caller.
    }
    try {
        table.SetIndexName(QStringLiteral("MAIN"));
    } catch (const std::exception&) {
        // Clean-up only: it must not hide the outcome already on its way to the caller.
    }

    // After a failed pass no labels are assigned, while the log entry is written in either case.
    if (nominal && !failed) LabelCodes(target, codes);
    dm.KeepLog(QStringLiteral("VRE"), LogText(request, target), QString(), 3);
    return failed ? rrFailed : rrDone;
}

}  // namespace RecodeFrm
