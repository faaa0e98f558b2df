#pragma once

// The work of the Access import dialog: which tables it offers, the project field each Access
// field becomes, and the new case table built from one table with its rows copied.
//
// Field types (Access type codes, see platform/access/MdbDatabase.h) and the fields made:
//   1                    "L" 1
//   2, 3, 4              "I" 4
//   5, 6, 7, 20          "B" 10, 2 decimals
//   8                    "D" 10
//   10, size <= 250      the project's string type with that size
//   10, size > 250; 12   "T" 10 (a document variable)
//   11, 15               no field
//   any other            no field, and the user is told: name + "  Data type unrecognized: " + code

#include "platform/access/MdbDatabase.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace ImportAccess {

struct FieldPlan {
    bool made = false;
    QString letter;  // "L", "I", "B", "D", "T" or the project's string type word
    int length = 0;
    int decimals = 0;
    bool unrecognized = false;
};
FieldPlan FieldForType(int typeCode, int size);

// The tables offered: all but the system tables, whose names begin with "MSys".
QStringList OfferedTables(const QStringList& tableNames);
// An Access field name as a project field name: upper case, cut to 10 characters, leading
// characters dropped until it begins with A-Z, every later character other than 0-9 and A-Z made
// "_"; a name with no letter A-Z becomes "FIELD" and its position counted from 1.
QString ProjectFieldName(const QString& accessName, int position);

// Defines and creates the case table tableFile (the record id first, then one field per field
// the type table makes). mapping receives "PROJECT=Access" per field made, fields its project
// names. Unrecognised types are reported and left out. False when the table cannot be created
// ("Not successful" was shown).
bool Createfile(const std::vector<kv::access::FieldInfo>& fields, const QString& tableFile, QStringList& mapping);

// Builds baseName + ".DBF" from the table of the Access file and copies its rows into it. False
// (with the user told why) when the file or the table cannot be read or the table not made; a
// failure leaves no table behind.
bool ImportAccessTable(const QString& mdbFile, const QString& table, const QString& baseName);

}  // namespace ImportAccess
