/*
 * Turns the fields of a table's current record into texts for a grid, and turns edited or pasted
 * texts back into field values. Both directions branch on the field's data type, and numbers pass
 * through the value labels that KMisc keeps for a variable. A cell first goes through the rights
 * and type tests that decide on editing and the editor; a paste just fills the cell's text, and
 * StoreGridValue is the one place that writes to the table. The functions share the table's
 * current record and the KMisc variable list, so the caller must have the table on the right
 * record before each call.
 */
#include "mainwindow/VariablesGrid.h"

#include <cmath>
#include <stdexcept>
#include <exception>

#include "core/KMiscMessages.h"
#include "core/KMiscNumbers.h"
#include "core/KMiscValueLabels.h"
#include "core/KMiscVariables.h"
#include "core/fastdb.h"
#include "mainwindow/MainRights.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/runtime/DateTime.h"
#include "platform/runtime/NumberFormat.h"

namespace MainUnit {

namespace {

const QString kRecordKey = QStringLiteral("R3C_N0");

bool isBinary(TFieldType type) {
    return type == ftBlob || type == ftGraphic || type == ftTypedBinary || type == ftVarBytes || type == ftBytes;
}
bool isMemo(TFieldType type) {
    return type == ftMemo || type == ftWideMemo || type == ftFmtMemo;
}
bool isString(TFieldType type) {
    return type == ftString || type == ftWideString || type == ftFixedChar || type == ftFixedWideChar;
}
bool isInteger(TFieldType type) {
    return type == ftSmallint || type == ftInteger || type == ftWord || type == ftLargeint || type == ftAutoInc ||
           type == ftShortint || type == ftByte || type == ftLongWord;
}
bool isFloat(TFieldType type) {
    return type == ftFloat || type == ftCurrency || type == ftBCD || type == ftFMTBcd || type == ftSingle ||
           type == ftExtended;
}

// The cut to 250 characters comes before the trim, so the result can be shorter than that.
// Characters below 32, such as tabs and line breaks, become spaces, which keeps the text on one
// line: a tab, "Yes" and a line feed give "Yes".
QString cleanDisplay(QString text) {
    text = text.left(250);
    for (QChar& c : text)
        if (c.unicode() < 32) c = u' ';
    return text.trimmed();
}

// Posts the current record and keeps it current: a record that an edit took out of the filter
// would otherwise give its place to the last record the filter passes.
void postKeepingRecord(TAdsTable& table) {
    const quint32 record = table.AdsGetRecordNum();
    table.Post();
    // A number of 0 counts as no record to return to, and the jump is skipped when the post left
    // the record where it was.
    if (record > 0 && table.AdsGetRecordNum() != record) table.AdsGotoRecord(record);
}

bool variableReadOnly(const QString& variable) {
    const KMisc::VariableInfo* v = KMisc::GetVar(variable);
    // A name KMisc does not know counts as writable, so callers have to check separately that the
    // field exists.
    return v && v->ReadOnly;
}

}  // namespace

QString GridValueText(TAdsTable& table, TField& field) {
    const TFieldType type = field.DataType();
    // String fields are returned as stored, without the cutting and cleaning that labels get at
    // the end.
    if (isString(type)) return field.AsString();
    if (type == ftBoolean) {
        if (field.IsNull() || field.AsString().isEmpty()) return QString();
        return field.AsBoolean() ? QStringLiteral("True") : QStringLiteral("False");
    }
    if (type == ftDate || type == ftDateTime || type == ftTime) return field.AsString();
    if (isBinary(type)) {
        const bool empty = field.IsNull() || field.AsString().isEmpty();
        // Lower case placeholders stand for an empty field and upper case ones for a field with
        // content, so the grid shows the difference without loading the content into the cell.
        if (fastdb::IsImageVar(table, field.FieldName()))
            return empty ? QStringLiteral("[image]") : QStringLiteral("[IMAGE]");
        return empty ? QStringLiteral("[document]") : QStringLiteral("[DOCUMENT]");
    }
    if (isMemo(type)) {
        const bool empty = field.IsNull() || field.AsString().isEmpty();
        return empty ? QStringLiteral("[memo]") : QStringLiteral("[MEMO]");
    }
    if (field.IsNull()) return QString();
    const double value = field.AsFloat();
    // Two markers mean a missing value: SysMiss must match exactly, MissingInt after rounding to a
    // whole number. Both show as an empty cell, as null does, instead of as a strange number.
    if (value == KMisc::SysMiss || std::llround(value) == KMisc::MissingInt) return QString();
    const int varNo = KMisc::GetVarNo(field.FieldName());
    return cleanDisplay(KMisc::SortValueOrLabel(varNo, kv::rt::FloatToStr(value)));
}

QStringList GridVariableNames(TAdsTable& table) {
    QStringList names;
    for (int i = 0; i < table.FieldCount(); ++i) {
        const QString name = table.Fields()[i]->FieldName();
        // The comparison ignores case, so the key is left out however the table spells its name.
        if (name.compare(kRecordKey, Qt::CaseInsensitive) != 0) names << name;
    }
    return names;
}

bool CellEditable(const QString& rights, TAdsTable& table, const QString& variable) {
    // The right is tested before the field is looked up. This test asks for the right to variables
    // alone, while ChooseEditor also asks for the right to documents, so an editable cell can
    // still get no editor.
    if (!HasRight(rights, kRightModifyVariables)) return false;
    TField* field = table.FindField(variable);
    if (!field || isBinary(field->DataType()) || isMemo(field->DataType())) return false;
    return !variableReadOnly(variable);
}

EditorChoice ChooseEditor(const QString& rights, TAdsTable& table, const QString& variable, const QString& trueText,
                          const QString& falseText) {
    EditorChoice choice;
    TField* field = table.FindField(variable);
    if (!field || !HasRight(rights, kRightModifyVariables) || !HasRight(rights, kRightModifyDocuments) ||
        variableReadOnly(variable))
        return choice;
    const int varNo = KMisc::GetVarNo(variable);
    // A negative number means the variable is unknown to KMisc; the editor then follows from the
    // field's data type alone.
    const KMisc::VariableInfo* own = varNo >= 0 ? KMisc::NVar[varNo].get() : nullptr;
    const KMisc::VariableInfo* source = own;
    // A variable linked to another one offers that variable's labels. A link outside the list is
    // ignored and the variable's own labels are used.
    if (own && own->LinkToVar >= 0 && own->LinkToVar < int(KMisc::NVar.size()))
        source = KMisc::NVar[own->LinkToVar].get();
    // Labels take precedence over the data type: a labelled boolean or date gets the label list,
    // not its own editor.
    if (source && !source->ValueLabel.isEmpty()) {
        for (const QString& line : source->ValueLabel) {
            const QString label = KMisc::TheLabel(line);
            if (!label.startsWith(u'*')) choice.items << label;
        }
        // Added last, so the list has an entry even when each label starts with "*". Labels "Yes",
        // "*old" and "No" give Yes, No and <new value>.
        choice.items << QStringLiteral("<new value>");
        choice.kind = EditorKind::LabelList;
        return choice;
    }
    switch (field->DataType()) {
    case ftBoolean:
        choice.kind = EditorKind::BoolList;
        choice.items = {trueText, falseText};
        break;
    case ftDate:
        choice.kind = EditorKind::Date;
        break;
    case ftDateTime:
        choice.kind = EditorKind::DateTime;
        break;
    default:
        choice.kind = EditorKind::Text;
    }
    return choice;
}

// The edit is opened first, then the text is converted by type and posted. A text that is no
// number throws into the handler below, so it ends in the same cancel and message as an error
// raised by the table.
StoreResult StoreGridValue(TAdsTable& table, const QString& variable, const QString& text, const QString& trueText) {
    const QString name = variable.trimmed();
    TField* field = table.FindField(name);
    const int varNo = KMisc::GetVarNo(name);
    if (!field) {
        KMisc::hvShowMessage(QStringLiteral("Invalid value"));
        return StoreResult::Invalid;
    }
    const TFieldType type = field->DataType();
    try {
        table.Edit();
        if (type == ftBoolean) {
            // Anything but an exact match stores false, an empty text included.
            field->SetAsBoolean(text == trueText);
        } else if (isInteger(type)) {
            if (text.trimmed().isEmpty()) {
                field->Clear();
            } else {
                // The label is translated before the number is parsed, so a cell may hold either
                // the label or the value itself.
                const QString value = KMisc::LabelToValue(varNo, text);
                int n = 0;
                if (!kv::rt::TryStrToInt(value.trimmed(), n)) throw std::invalid_argument("not an integer");
                field->SetAsInteger(n);
            }
        } else if (isFloat(type)) {
            if (text.trimmed().isEmpty()) {
                field->Clear();
            } else {
                const QString value = KMisc::LabelToValue(varNo, text);
                double d = 0;
                if (!kv::rt::TryStrToFloat(value.trimmed(), d)) throw std::invalid_argument("not a number");
                field->SetAsFloat(d);
            }
        } else if (type == ftDate || type == ftDateTime) {
            kv::rt::TDateTime when = 0;
            const bool ok = type == ftDate ? kv::rt::TryStrToDate(text, when) : kv::rt::TryStrToDateTime(text, when);
            if (!ok) {
                // Nothing from the text has reached the field here, so this post just ends the
                // edit before the message appears.
                postKeepingRecord(table);
                KMisc::hvShowMessage(QStringLiteral("Invalid value"));
                return StoreResult::InvalidDate;
            }
            field->SetAsDateTime(QDateTime(kv::rt::DateTimeToQDate(when), kv::rt::DateTimeToQTime(when)));
        } else {
            // The remaining types, among them strings, memos and ftTime, are handed over as text,
            // again after label translation.
            field->SetAsString(KMisc::LabelToValue(varNo, text));
        }
        postKeepingRecord(table);
        return StoreResult::Stored;
    } catch (const std::exception&) {
        // Cancel can fail as well; its exception is swallowed so that the user still gets the
        // message and the caller gets a result.
        try {
            table.Cancel();
        } catch (const std::exception&) {
        }
        KMisc::hvShowMessage(QStringLiteral("Invalid value"));
        return StoreResult::Invalid;
    }
}

// Fills cellText and leaves the table alone; storing is a separate call to StoreGridValue. On
// false, cellText keeps what it held.
bool PasteGridValue(TAdsTable& table, const QString& variable, const QString& clipboard, QString& cellText) {
    TField* field = table.FindField(variable);
    if (!field) return false;
    const TFieldType type = field->DataType();
    if (isString(type)) {
        cellText = clipboard;
        return true;
    }
    const int varNo = KMisc::GetVarNo(variable);
    // An integer variable with labels skips this branch and the float branch too, so it reaches
    // the last return and refuses the paste without a message.
    if (isInteger(type) && !KMisc::AnyLabel(varNo)) {
        int n = 0;
        if (kv::rt::TryStrToInt(clipboard.trimmed(), n)) {
            cellText = clipboard.trimmed();
            return true;
        }
        KMisc::hvShowMessage(QStringLiteral("Not a valid number"));
        return false;
    }
    if (isFloat(type)) {
        // RobustStrToFloat reports failure by returning SysMiss, so that value itself cannot be
        // pasted as a number.
        if (KMisc::RobustStrToFloat(clipboard.trimmed()) != KMisc::SysMiss) {
            cellText = clipboard.trimmed();
            return true;
        }
        KMisc::hvShowMessage(QStringLiteral("Not a valid number"));
        return false;
    }
    return false;
}

}  // namespace MainUnit
