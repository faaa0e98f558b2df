#pragma once

// The variables grid of the current case without its widget: the value texts it shows, which
// cells a user may edit and with which editor, and how an edited or pasted text is stored.

#include <QString>
#include <QStringList>

class TAdsTable;
class TField;

namespace MainUnit {

// Rights positions, counted from 1.
inline constexpr int kRightModifyDocuments = 4;
inline constexpr int kRightViewVariables = 14;
inline constexpr int kRightModifyVariables = 15;

// The value column's text for a field of the current record.
QString GridValueText(TAdsTable& table, TField& field);
// The rows of the grid: every field but the record key, in field order.
QStringList GridVariableNames(TAdsTable& table);

// Whether a cell of the value column may be edited: the user may modify variables, the field is
// neither a document, image nor memo field, and the variable is not read-only.
bool CellEditable(const QString& rights, TAdsTable& table, const QString& variable);

enum class EditorKind { None, LabelList, BoolList, Date, DateTime, Text };
struct EditorChoice {
    EditorKind kind = EditorKind::None;
    QStringList items;  // the drop-down's items
};
// The editor of a variable's value: label texts (without those starting with "*") and
// "<new value>" for labelled variables, "True"/"False" for booleans, a date picker for dates,
// plain text otherwise; None unless the user may modify both variables and documents and the
// variable is not read-only. trueText and falseText are the labels shown for booleans.
EditorChoice ChooseEditor(const QString& rights, TAdsTable& table, const QString& variable,
                          const QString& trueText = QStringLiteral("True"),
                          const QString& falseText = QStringLiteral("False"));

enum class StoreResult { Stored, Invalid, InvalidDate };
// Stores an edited value into the current record and posts it. A boolean is true when the text
// equals the shown label trueText; an empty integer or float becomes null; labels turn into
// their values (without regard to case); a date is read in the user's locale. A text the field
// cannot take is Invalid (the record is left unchanged); a text that is no date is InvalidDate
// ("Invalid value" is shown in both cases).
StoreResult StoreGridValue(TAdsTable& table, const QString& variable, const QString& text,
                           const QString& trueText = QStringLiteral("True"));

// What Ctrl+V puts into a value cell: the clipboard text when the variable takes it; empty with
// a message "Not a valid number" for a number that is not one; nothing for other types.
bool PasteGridValue(TAdsTable& table, const QString& variable, const QString& clipboard, QString& cellText);

}  // namespace MainUnit
