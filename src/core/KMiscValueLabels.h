#pragma once

// Value labels: the text shown for each coded value of a numeric variable, kept in the
// descriptors (VariableInfo::ValueLabel) and in the project's value-label file.
//
// Label line: the value as first received, " = ", the label between single quotes:
//   1 = 'Male'
// Value-label file: the working data file's name with the extension ".VLB", lines separated by
// CR LF, written by SaveStringsToFile. For every variable with labels, in variable order, a
// header "NAME<TAB>count" and then its label lines; the file ends with one empty line. Headers
// are told from label lines by their tab. The same text is stored as miscellaneous data type 6.

#include <QString>
#include <QStringList>

class TAdsTable;

namespace KMisc {

// Loads the value-label file into the descriptors (just rebuilt by ReadStructure), repairing
// "1=Male" lines into "1='Male'" and dropping labels of string, memo and BLOB variables; the
// file is written again when a line was repaired. A header that promises more lines than follow
// keeps what is there and is reported once.
void ReadValueLabels();
// Writes every variable's labels to the value-label file and to miscellaneous data type 6, and
// marks the project modified. Raises kv::rt::EInOutError when the file cannot be written.
void SaveValueLabels();
// The lines SaveValueLabels writes for the descriptors as they stand.
QStringList ValueLabelFileLines();
// Writes lines made by ValueLabelFileLines as SaveValueLabels does (file and miscellaneous data).
void WriteValueLabelLines(const QStringList& lines);

// The label of a number for a variable (through the labels it borrows), or the number's text
// when the variable has no labels; dates and logical values formatted; empty for other types.
QString SortLabel(double value, int varNo);
// The text to show for a value of a numeric variable: its label, else the number with the
// variable's decimals; missing values give an empty text. Non-numeric variables give the value.
QString SortValueOrLabel(const QString& varName, const QString& value);
// The same by variable number, where a missing value gives "(missing)".
QString SortValueOrLabel(int varNo, const QString& value);
// The label of a label line (or of its label part), without its quotes.
QString TheLabel(const QString& line);
// The value of a label, found without regard to letter case; the label itself when none has it.
QString LabelToValue(int varNo, const QString& label);
bool AnyLabel(int varNo);
// The value of a label, adding the label with the smallest free value when it is new.
QString AddNewLabel(int varNo, const QString& label);
// The same, a new label taking the number of the variable's labels plus one.
QString FastAddNewLabel(int varNo, const QString& label);
// Replaces the label of a value; "Erreur set valuelabel" when the variable does not exist.
void SetValueLabel(const QString& varName, int value, const QString& label);

// Labels of another project's table, read from the value-label file named like fileName; the
// file stays cached until ClearSecondVlb.
QString SecondValueOrLabel(TAdsTable& table, const QString& fileName, const QString& varName,
                           const QString& value);
// The same through a cache of one variable's labels, refilled when another variable is asked for.
QString FastSecondValueOrLabel(TAdsTable& table, const QString& fileName, const QString& varName,
                               const QString& value);
// The value of a label in the value-label file of the table's own file; the default when the
// label is not there.
QString SecondLabeltoValue(TAdsTable& table, const QString& varName, const QString& label,
                           const QString& defaultValue);
void ClearSecondVlb();

// Puts the state of this unit back to its start values (tests).
void ResetValueLabels();

}  // namespace KMisc
