/*
 * Reads the case table's file directly for the case list: one function gathers record numbers in
 * cursor order, and a small reader turns one field of a record into the text its data-set field
 * would show. A reader comes from For, which compares the file's field kind with the field
 * object's class and display settings and hands out nothing when the two could format differently.
 * Its text method then takes record numbers, such as those gathered by the first function, without
 * moving the cursor.
 */
#include "mainwindow/CaseListScan.h"

#include <QDate>
#include <QDateTime>
#include <QString>

#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/dbf/DbfFormat.h"
#include "platform/dbf/DbfTable.h"
#include "platform/runtime/DateTime.h"
#include "platform/runtime/NumberFormat.h"

#include <optional>
#include <vector>

namespace MainUnit {

using kv::dbf::DbfField;
using kv::dbf::DbfFile;
using kv::dbf::DbfTable;
using kv::dbf::EDbfError;
using kv::dbf::FieldKind;

std::vector<quint32> VisibleRecordsInCurrentOrder(const DbfTable& table) {
    std::vector<quint32> records;
    if (!table.isOpen()) return records;
    // The file's full record count is enough room, since a filter or deleted records can only
    // shorten the walk.
    records.reserve(table.file()->recordCount());
    // Each step starts where the last one arrived, so the walk is one pass over the index.
    for (quint32 r = table.step(0, 1); r != 0; r = table.step(r, 1)) records.push_back(r);
    return records;
}

std::optional<RawFieldText> RawFieldText::For(TAdsTable& table, TField& field) {
    // Field numbers count from 1 and the file's columns from 0, so a number below 1 has no column
    // behind it.
    if (!table.Active() || field.FieldNo() < 1) return std::nullopt;
    const int no = field.FieldNo() - 1;
    DbfTable& core = table.Core();
    // The name must agree as well as the number; otherwise a field whose position differs from the
    // file's column would read another column's values.
    if (no >= core.fieldCount() || core.fieldName(no).compare(field.FieldName(), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    const FieldKind kind = core.field(no).kind;
    bool plain = false;
    switch (kind) {
    case FieldKind::Char:
    case FieldKind::WideChar:
    case FieldKind::Varchar:
        plain = dynamic_cast<TStringField*>(&field) != nullptr;
        break;
    case FieldKind::Integer:
    case FieldKind::AutoInc:
        plain = dynamic_cast<TIntegerField*>(&field) != nullptr;
        break;
    case FieldKind::Double:
    case FieldKind::Numeric:
    case FieldKind::Float: {
        auto* f = dynamic_cast<TFloatField*>(&field);
        // text() writes plain FloatToStr output, so a currency or a display format rules the field
        // out here.
        plain = f && !f->Currency && f->DisplayFormat.isEmpty() && !dynamic_cast<TCurrencyField*>(&field);
        break;
    }
    case FieldKind::Logical: {
        auto* f = dynamic_cast<TBooleanField*>(&field);
        plain = f && f->DisplayValues() == QLatin1String("True;False");
        break;
    }
    case FieldKind::Date:
    case FieldKind::DateTime: {
        auto* f = dynamic_cast<TDateTimeField*>(&field);
        // The data type has to match the stored kind, because text() writes a date alone for one
        // and date with time for the other.
        plain = f && f->DisplayFormat.isEmpty() &&
                f->DataType() == (kind == FieldKind::Date ? ftDate : ftDateTime);
        break;
    }
    default:
        break;
    }
    if (!plain) return std::nullopt;
    return RawFieldText(no);
}

QString RawFieldText::text(DbfTable& table, quint32 recno) const {
    const DbfFile& file = *table.file();
    const DbfField& f = table.field(fieldNo_);
    const char* rec = file.record(recno);
    try {
        if (file.isNull(rec, f)) return QString();
        switch (f.kind) {
        case FieldKind::Integer:
        case FieldKind::AutoInc:
            return QString::number(qint64(int(file.integer(rec, f))));
        case FieldKind::Double:
            return kv::rt::FloatToStr(file.number(rec, f), FieldFormatSettings());
        case FieldKind::Numeric:
        case FieldKind::Float:
            if (file.isBlank(rec, f)) return QString();
            return kv::rt::FloatToStr(file.number(rec, f), FieldFormatSettings());
        case FieldKind::Logical:
            if (file.isBlank(rec, f)) return QString();
            return file.logical(rec, f) ? QStringLiteral("True") : QStringLiteral("False");
        case FieldKind::Date: {
            const QDate d = file.date(rec, f);
            if (!d.isValid()) return QString();
            return kv::rt::DateToStr(kv::rt::QDateToDateTime(d), FieldFormatSettings());
        }
        case FieldKind::DateTime: {
            const QDateTime t = file.dateTime(rec, f);
            if (!t.isValid()) return QString();
            // The clock reading is relabelled as UTC, not converted, so a daylight-saving gap of
            // the local zone cannot shift it or make it invalid.
            return kv::rt::DateTimeToStr(kv::rt::QDateTimeToDateTime(QDateTime(t.date(), t.time(), Qt::UTC)),
                                         FieldFormatSettings());
        }
        default:
            return file.text(rec, f);
        }
    } catch (const EDbfError& e) {
        // A damaged cell reads empty, as it does through the data set, and the scan goes on.
        file.reportDamage(recno, f, e.message());
        return QString();
    }
}

}  // namespace MainUnit
