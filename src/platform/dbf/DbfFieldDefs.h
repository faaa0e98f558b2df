#pragma once

// Field-definition texts as the program hands them to the table layer:
//   name,TYPE,len[,dec][,NULL][,(position)]
// joined by ";" into field lists. Type words are case-insensitive; besides the words (CHAR,
// NVARCHAR, INTEGER, DOUBLE, LOGICAL, DATE, TIMESTAMP, MEMO, BINARY, IMAGE, ...) the program's
// own letters are accepted: C character, I integer, D date, L logical, B double, T binary memo
// (a document), Z timestamp, G image, M memo. Change items put the old name in front:
//   old,new[,TYPE,len[,dec][,NULL]][,(position)]

#include "platform/dbf/DbfFormat.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace kv::dbf {

struct FieldDefinition {
    FieldSpec spec;
    bool typeGiven = true;
    int position = 0;  // 1-based place in the new field order; 0 keeps or appends
};

struct FieldChange {
    QString oldName;
    FieldDefinition def;  // def.typeGiven false: only the name (and position) change
};

// Each throws EDbfError with a message naming the faulty item.
FieldDefinition parseFieldDefinition(const QString& text);
std::vector<FieldDefinition> parseFieldList(const QString& list);
QStringList parseDropList(const QString& list);
std::vector<FieldChange> parseChangeList(const QString& list);

// The kind a type word stands for; false when the word is unknown.
bool kindOfTypeWord(const QString& word, FieldKind* kind);

}  // namespace kv::dbf
