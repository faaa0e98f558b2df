#pragma once

// Variable definition without its window: the list of variables a user designs (a blank
// project's case table, or variables added to the open project), the rules for their names,
// the field each shown type makes, value labels typed one per line, and creating the table.
//
// A grid row is what the window's grid shows: the name, the shown type ("Nominal/Ordinal",
// "Integer", "Float (2)", "String (30)", "Date" ...), the description, and a hidden column:
// for a nominal variable "@" + the variable whose labels it borrows, or its labels joined by
// CR LF; for a float its decimals; for a string its length.

#include <QString>
#include <QStringList>

#include <vector>

namespace NewFile {

// True while the form designs a new project, false while it adds to the open one.
extern bool CreationMode;

struct VarRow {
    QString name, shownType, description, extra;
    bool empty() const { return name.isEmpty(); }
};

// The grid's data rows (grid row 1 is rows[0]); a new grid holds one empty row.
struct VariableGrid {
    std::vector<VarRow> rows{VarRow{}};
    QStringList names() const;
};

// The type list of the entry form, in order.
const QStringList& DataTypeList();
// Words that may not be variable names.
const QStringList& ReservedWords();

// The type code of a shown type: its place in the type list, else 10 "Integer", 11 "Float",
// 12 "String", else -1.
int DataTypeof(const QString& shownType);
QString AllValues(const QStringList& values);
// Numbers each line of the text from 1: "1 = 'Yes'", "2 = 'No'"; an empty line gets its number too.
void StringToValueList(const QString& text, QStringList& labels);
// The label of a label line: from four characters after " = ", at most 255, last one removed.
QString SToLabel(const QString& labelLine);
// The value editor's OK: lines trimmed, empty ones and repeats (any letter case) dropped.
QStringList CleanValueLines(const QStringList& lines);

// Typing a name: at the start only letters and "_", later also digits (and always the
// editing keys backspace, tab and enter).
bool NameKeyAccepted(QChar key, bool atStart);

// What the user entered for one variable.
struct NewVariable {
    QString name;
    QString dataType;      // an entry of DataTypeList()
    QString description;
    bool isFloat = false;  // "Numeric": floating point rather than integer
    int decimals = 0;
    int stringLength = 10;
    QStringList values;    // "Nominal/Ordinal": its labels
    QString linkToVar;     // "Nominal/Ordinal": borrow this variable's labels instead
};

// The first reason the name cannot be added ("Variable name already exists", "Variable name
// contains illegal characters", NAME + " is a reserved word. Please use another name!"), or
// an empty text. existingFields: the open project's fields when adding to it.
QString CheckVariableName(const QString& name, const VariableGrid& grid, const QStringList& existingFields);
// Adds a row for the variable after the checks; false, after showing the reason, when refused.
bool AddVariable(VariableGrid& grid, const NewVariable& v, const QStringList& existingFields = {});
// Whether "Add" is enabled for an entry.
bool CanAdd(const NewVariable& v);

// Moving and removing the row at a grid index (0 is grid row 1).
void MoveUp(VariableGrid& grid, int index);
void MoveDown(VariableGrid& grid, int index);
void Remove(VariableGrid& grid, int index);
struct ButtonState {
    bool up, down, remove, create;
};
ButtonState UpdateButton(const VariableGrid& grid, int index);

// Appends the field definition of each row (with "R3C_N0" first when withCaseId) to the
// definitions collected for the next table creation.
void DefineFields(const VariableGrid& grid, bool withCaseId);
// Descriptions, labels, borrowed labels, image kind and decimals of the rows, written to the
// descriptors of KMisc::NVar and saved with the structure and value-label files.
void SaveStructData(const VariableGrid& grid);
// Creates a blank case table with the case id and the rows' variables, and its structure and
// value-label files. False (after "Too many variables - maximum 2030" or an error) with nothing
// created.
bool CreateBlankTable(const VariableGrid& grid, const QString& tableFile);
// The whole "Create" of a new project: the table in the work folder, opened and saved as the
// project file (".hprj"). Needs the project lifecycle; false without it.
bool CreateBlankProject(const VariableGrid& grid, const QString& projectFile);
// "Create" when adding to the open project: logs "VAD" with the new names, adds the fields to
// the case table, empties them in every case and saves their structure.
bool AddVariablesToOpenProject(const VariableGrid& grid);
// The text of the "VAD" log entry: the names separated by single blanks.
QString VadLogText(const VariableGrid& grid);

void ResetNewFile();

}  // namespace NewFile
