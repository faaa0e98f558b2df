#pragma once

// The support tables' schema in the form the engine's table component creates tables from: its
// advanced field and index definitions. The engine's side of SupportDatabase builds each table
// with these.

#include "core/SupportDatabase.h"
#include "dbengine/core/ZORTypes.h"

class TZORAdvFieldDefs;
class TZORAdvIndexDefs;

namespace Sup {

TZORAdvancedFieldType EngineType(FieldType type);
// Each clears its destination first.
void ToAdvFieldDefs(const TableSchema& schema, TZORAdvFieldDefs& defs);
void ToAdvIndexDefs(const TableSchema& schema, TZORAdvIndexDefs& defs);

}  // namespace Sup
