#include "core/SupportSchemaZOR.h"

#include "dbengine/components/ZORDataSet.h"
#include "platform/dataset/DBTypes.h"

namespace Sup {

TZORAdvancedFieldType EngineType(FieldType type) {
    switch (type) {
        case FieldType::AutoInc:
            return aftAutoIncInteger;
        case FieldType::Integer:
            return aftInteger;
        case FieldType::DateTime:
            return aftDateTime;
        case FieldType::FixedChar:
            return aftChar;
        case FieldType::WideFixedChar:
            return aftWideChar;
        case FieldType::WideMemo:
            return aftWideMemo;
        case FieldType::Blob:
            return aftBlob;
    }
    return aftUnknown;
}

void ToAdvFieldDefs(const TableSchema& schema, TZORAdvFieldDefs& defs) {
    defs.Clear();
    for (const FieldSchema& f : schema.fields)
        defs.Add(f.name, EngineType(f.type), f.size, f.required, f.compression == Compression::Zlib ? caZLIB : caNone,
                 static_cast<quint8>(f.level));
}

void ToAdvIndexDefs(const TableSchema& schema, TZORAdvIndexDefs& defs) {
    defs.Clear();
    for (const IndexSchema& i : schema.indexes) {
        TZORAdvIndexDef* def = defs.AddIndexDef();
        def->SetName(i.name);
        def->SetFields(i.fields.join(u';'));
        if (i.unique) def->SetOptions(def->Options() | ixUnique);
    }
}

}  // namespace Sup
