#pragma once

// One pass over the case table's file for the case list: the visible records in the order of
// the table's current index, and the text of a field in a record as the table's data-set field
// gives it. Walking the data set record by record costs a cursor step and a full record copy
// each; the list needs a few fields of every record, so it reads them where they lie.
//
// Everything here answers "cannot" (an empty optional) rather than guess: a caller then walks
// the data set as before.

#include <QString>

#include <optional>
#include <vector>

class TAdsTable;
class TField;

namespace kv::dbf {
class DbfTable;
struct DbfField;
}  // namespace kv::dbf

namespace MainUnit {

// The records that the table's cursor visits (filter and deleted records respected), in the
// order it visits them: that of its current index, or the natural order without one.
std::vector<quint32> VisibleRecordsInCurrentOrder(const kv::dbf::DbfTable& table);

// Reads one field of any record of the table's file with the text its data-set field's
// AsString gives for that record.
class RawFieldText {
public:
    // Nothing for fields whose text form is not plain (display formats, changed boolean texts,
    // memo and binary fields, currencies).
    static std::optional<RawFieldText> For(TAdsTable& table, TField& field);
    QString text(kv::dbf::DbfTable& table, quint32 recno) const;

private:
    explicit RawFieldText(int fieldNo) : fieldNo_(fieldNo) {}
    int fieldNo_;
};

}  // namespace MainUnit
