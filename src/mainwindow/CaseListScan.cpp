#include "mainwindow/CaseListScan.h"

#include <algorithm>
#include <utility>

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QStringView>

#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/dbf/DbfFormat.h"
#include "platform/dbf/DbfTable.h"
#include "platform/dbf/XbaseExpr.h"
#include "platform/runtime/DateTime.h"
#include "platform/runtime/NumberFormat.h"

namespace MainUnit {

using kv::dbf::DbfField;
using kv::dbf::DbfFile;
using kv::dbf::DbfTable;
using kv::dbf::EDbfError;
using kv::dbf::FieldKind;
using kv::dbf::XType;
using kv::dbf::XValue;

namespace {

bool isNumericKind(FieldKind k) {
    return k == FieldKind::Integer || k == FieldKind::AutoInc || k == FieldKind::Double || k == FieldKind::Numeric ||
           k == FieldKind::Float || k == FieldKind::Currency;
}

// The fields of one record image as an index key sees them: the same values the table gives
// its own expressions (texts padded to the field's width, NULL as NULL, a damaged cell as NULL).
class RecordKeySource : public kv::dbf::XRecordSource {
public:
    explicit RecordKeySource(const DbfTable& table) : table_(table), file_(*table.file()) {}
    void at(quint32 recno, const char* rec) {
        recno_ = recno;
        rec_ = rec;
    }

    int fieldIndex(const QString& name) const override { return table_.fieldNo(name); }
    XType fieldType(int i) const override {
        const FieldKind k = table_.field(i).kind;
        if (isNumericKind(k)) return XType::Numeric;
        if (k == FieldKind::Logical) return XType::Logical;
        if (k == FieldKind::Date) return XType::Date;
        if (k == FieldKind::DateTime) return XType::DateTime;
        return XType::String;
    }
    XValue fieldValue(int i) const override {
        const DbfField& f = table_.field(i);
        const XType t = fieldType(i);
        try {
            if (file_.isNull(rec_, f)) return XValue::nullOf(t);
            switch (t) {
            case XType::Numeric:
                return XValue::number(file_.number(rec_, f));
            case XType::Logical:
                return XValue::logical(file_.logical(rec_, f));
            case XType::Date:
                return XValue::date(file_.date(rec_, f));
            case XType::DateTime:
                return XValue::dateTime(file_.dateTime(rec_, f));
            case XType::String:
                return XValue::string(f.isMemoLike() ? file_.text(rec_, f) : file_.paddedText(rec_, f));
            }
        } catch (const EDbfError& e) {
            file_.reportDamage(recno_, f, e.message());
            return XValue::nullOf(t);
        }
        return {};
    }
    qint64 recordNumber() const override { return recno_; }
    bool recordDeleted() const override { return rec_ && rec_[0] == '*'; }

private:
    const DbfTable& table_;
    const DbfFile& file_;
    quint32 recno_ = 0;
    const char* rec_ = nullptr;
};

struct Key {
    QString s;
    quint64 prefix = 0;  // the first four UTF-16 units, so that most comparisons end early
    double n = 0;
    quint32 recno = 0;
};

Key keyOf(const XValue& v, quint32 recno) {
    Key k;
    k.recno = recno;
    switch (v.type) {
    case XType::String: {
        k.s = v.s;
        const qsizetype len = std::min<qsizetype>(k.s.size(), 4);
        for (qsizetype i = 0; i < 4; ++i) k.prefix = (k.prefix << 16) | (i < len ? k.s.at(i).unicode() : 0u);
        break;
    }
    case XType::Numeric:
        k.n = v.null ? -1e308 : v.n;  // NULL sorts before every number
        break;
    case XType::Logical:
        k.n = v.b ? 1 : 0;
        break;
    case XType::Date:
        k.n = double(v.jd);
        break;
    case XType::DateTime:
        k.n = double(v.jd) * 86400000.0 + double(v.ms);
        break;
    }
    return k;
}

}  // namespace

std::optional<std::vector<quint32>> VisibleRecordsInKeyOrder(DbfTable& table, const QString& keyExpression) {
    if (!table.isOpen()) return std::nullopt;
    const quint32 count = table.file()->recordCount();
    const QString expression = keyExpression.trimmed();
    std::vector<quint32> records;
    records.reserve(count);
    if (expression.isEmpty() || expression.compare(QLatin1String("RECNO()"), Qt::CaseInsensitive) == 0) {
        for (quint32 r = 1; r <= count; ++r)
            if (table.isVisible(r)) records.push_back(r);
        return records;
    }
    RecordKeySource source(table);
    QString error;
    const std::unique_ptr<kv::dbf::XExpr> key = kv::dbf::XExpr::compile(expression, source, &error);
    if (!key) return std::nullopt;
    const bool byText = key->type() == XType::String;
    const kv::dbf::XSettings& settings = kv::dbf::settings::current();
    // Records are visited by record number, so a stable sort on the key alone settles equal
    // keys by record number, as the index does.
    if (!byText) {
        std::vector<Key> keys;
        keys.reserve(count);
        for (quint32 r = 1; r <= count; ++r) {
            if (!table.isVisible(r)) continue;
            source.at(r, table.file()->record(r));
            keys.push_back(keyOf(key->evaluate(source, settings), r));
        }
        std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.n < b.n; });
        for (const Key& k : keys) records.push_back(k.recno);
        return records;
    }
    // Text keys repeat (a group value per case): each distinct key is compared once, and the
    // records are then dealt out by the rank of their key.
    QHash<QString, quint32> ids;
    std::vector<Key> distinct;
    std::vector<std::pair<quint32, quint32>> visible;  // record, key id
    visible.reserve(count);
    for (quint32 r = 1; r <= count; ++r) {
        if (!table.isVisible(r)) continue;
        source.at(r, table.file()->record(r));
        Key k = keyOf(key->evaluate(source, settings), r);
        auto it = ids.constFind(k.s);
        if (it == ids.cend()) {
            it = ids.insert(k.s, quint32(distinct.size()));
            distinct.push_back(std::move(k));
        }
        visible.emplace_back(r, *it);
    }
    std::vector<quint32> byKey(distinct.size());
    for (quint32 i = 0; i < byKey.size(); ++i) byKey[i] = i;
    std::sort(byKey.begin(), byKey.end(), [&distinct](quint32 x, quint32 y) {
        const Key& a = distinct[x];
        const Key& b = distinct[y];
        if (a.prefix != b.prefix) return a.prefix < b.prefix;
        return QStringView(a.s).compare(QStringView(b.s)) < 0;
    });
    std::vector<quint32> start(distinct.size() + 1, 0);
    std::vector<quint32> rank(distinct.size());
    for (quint32 i = 0; i < byKey.size(); ++i) rank[byKey[i]] = i;
    for (const auto& [r, id] : visible) ++start[rank[id] + 1];
    for (size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
    records.resize(visible.size());
    for (const auto& [r, id] : visible) records[start[rank[id]]++] = r;
    return records;
}

std::optional<RawFieldText> RawFieldText::For(TAdsTable& table, TField& field) {
    if (!table.Active() || field.FieldNo() < 1) return std::nullopt;
    const int no = field.FieldNo() - 1;
    DbfTable& core = table.Core();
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
