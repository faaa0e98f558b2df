#pragma once

// The variable structure of the open project: one descriptor per case-table field, in field
// order, built from the table's fields and the structure file, and the rules for variable
// names and declared missing values.
//
// Structure file: the working data file's name with the extension ".STR", lines separated by
// CR LF, written by SaveStringsToFile (UTF-8, or the ANSI code page for a legacy project).
//   line 1    a header, kept as read and written back unchanged (empty when none was read)
//   line 2..  one variable a line, 18 columns separated by tabs:
//     1 Name          2 Alignment (0 left, 1 right, 2 centred)   3 ReadOnly ("0"/"1")
//     4 DisplayWidth  5 Decimal (BLOB: 1 document, 10 image, 0/2 not yet known)
//     6 Missing1      7 Range2 ("0"/"1")   8 Missing2   9 Range3 ("0"/"1")   10 Missing3
//     11 LinkToVar (the number of the variable whose labels it borrows, -1 for none)
//     12 QuantitativeOrder   13 KeyValue   14 Description   15 Formula   16, 17 empty
//     18 LongDesc, with every line break turned into U+2020 and every tab into U+001A
//   Only column 18 is escaped; the other texts are written as they are.

#include "core/FastStringList.h"
#include "platform/dataset/DBTypes.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class TAdsTable;

namespace KMisc {

struct VariableInfo {
    QString Name;
    TFieldType VarType = ftUnknown;
    quint8 Alignment = 1;
    quint32 DisplayWidth = 0;
    quint8 Decimal = 0;
    quint8 Precision = 0;  // not kept in the structure file
    bool ReadOnly = false;
    QString Missing1, Missing2, Missing3;  // at most 20 characters each
    QString KeyValue;                      // at most 20 characters
    bool Range2 = true;
    bool Range3 = true;
    QString Description;
    QString LongDesc;
    QString Formula;
    // Label lines "value = 'label'" in the order read or added, and a sorted index over them:
    // each item is a line's text before its first blank, its tag the line's position.
    QStringList ValueLabel;
    FastStringList ValueLabel2;
    qint32 LinkToVar = -1;
    quint8 QuantitativeOrder = 0;
};

// The descriptors of the open project; a variable's number is its field's position.
extern std::vector<std::unique_ptr<VariableInfo>> NVar;
// The descriptor last found or created by these routines (nullptr when none).
extern VariableInfo* TempVar;
// "NVARCHAR" while the project's string fields are Unicode, "CHAR" for 8-bit ones.
extern QString StringFieldType;

// Unicode string when StringFieldType is "NVARCHAR", else 8-bit string.
TFieldType DefaultStringType();
// Whether the ".dbf" of that name begins with a Visual FoxPro signature ("0", "1" or "2").
bool IsVisualFoxPro(const QString& fileName);

// The name with its extension replaced (".STR", ".VLB"...); when a file of that name exists
// only in another letter case, that file.
QString CompanionFile(const QString& fileName, const QString& extension);
// The structure and value-label files of the open project; empty while none is open.
QString StructureFileName();
QString ValueLabelFileName();

// Frees every descriptor and empties NVar.
void ClearNVar();
// Appends a descriptor with the defaults of a new variable and makes it TempVar.
VariableInfo* InitNewVar(const QString& name, TFieldType type, int size, int decimals);

// Rebuilds NVar from the table's fields and the structure file.
void ReadStructure(TAdsTable& table);
// Writes NVar to the structure file and marks the project modified; raises
// kv::rt::EInOutError when the file cannot be written.
void SaveStructure();
// The lines SaveStructure would write once the case table's fields stand in fieldOrder: the
// descriptors of those fields (by name), each borrowed-label link pointing at its lender's place
// in the new order (-1 when the lender is gone).
QStringList StructureFileLinesFor(const QStringList& fieldOrder);

// Look-ups by exact name; GetVar and GetVarNo also set TempVar when found.
VariableInfo* GetVar(const QString& name);
int GetVarNo(const QString& name);
QString GetVarDesc(const QString& name);
void SetVarDecimal(const QString& name, quint8 value);
void SetVarDescription(const QString& name, const QString& text);

// Upper case, at most 10 characters, every character after the first that is not a digit or a
// letter A to Z made "_"; valid when it begins with a letter A to Z. The name is replaced by
// its normalised form either way.
bool ValidVarName(QString& name);
// A variable name made from a column title ("% Réponses" gives "PCT_REPONS").
QString FixVarName(const QString& title);

// Mark a variable as image (Decimal 10) or document (Decimal 1): in the given structure file
// (created when missing), or in the open project's descriptor when no file is given. Errors
// are swallowed.
void SetAsImage(const QString& varName, const QString& strFile);
void SetAsDocument(const QString& varName, const QString& strFile);

// Around a restructure: remember which variables borrow whose labels, by name, and afterwards
// restore the links to the variables' new numbers and save the structure.
void GetLinkedVar();
void ResetLinkedVar();
// Forgets the remembered links (after a restructure that failed).
void ForgetLinkedVar();
// Restructures the open case table (the fields added as Restructure takes them, and those
// dropped) with those links kept across it, then reads the new structure and value labels. A
// restructure that fails leaves the table open as it was, forgets the links and passes its
// error on.
void RestructureCaseTable(TAdsTable& table, const QString& definitions, const QString& dropped);

// Whether a number is missing for a variable: the system-missing value, the integer missing
// code or one of its declared missing values. A declared value that is not a number matches
// no number.
bool IsMissing(int varNo, double value);
// Whether a text is missing: empty, or equal to a declared missing value.
bool IsMissing(const QString& varName, const QString& text);

// Puts the state of this unit back to its start values (tests).
void ResetVariables();

}  // namespace KMisc
