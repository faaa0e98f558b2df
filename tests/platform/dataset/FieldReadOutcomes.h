#pragma once

// What every typed reader of a field gives on the current record, as comparable texts: the value
// (doubles by their bits, texts with their null-ness, date-times in ISO form) or the message of
// the error the reader raised. Two ways of reading the same value must give equal lists.

#include "platform/dataset/Fields.h"

#include <QStringList>

#include <string>

// Readers in order: IsNull, AsString, AsInteger, AsLargeInt, AsFloat, AsBoolean, AsDateTime,
// DisplayText; each entry starts with the reader's name.
QStringList FieldReadOutcomes(const TField* Field);
// The same as one text, a line a reader, for comparing in test messages.
std::string FieldReadOutcomesText(const TField* Field);
