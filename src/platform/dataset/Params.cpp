/*
 * Holds the values a statement is sent with and turns named references in SQL text into "?" marks.
 * ParseSQL can create the parameters without a type; a later SetValue, called directly or through
 * SetParamValues, fills in value and type and marks the parameter as bound. The list owns its
 * parameters: pointers it hands out stay good while the list grows, but not past RemoveParam,
 * Clear or Assign. Access by name goes through FindParam, so a name used twice in one statement
 * reaches just its first parameter.
 */
#include "platform/dataset/Params.h"

#include "platform/dataset/DBConsts.h"
#include "platform/dataset/FieldDefs.h"

namespace {

// SetValue asks this while a parameter has no type. A variant kind not listed, an invalid one
// included, gives ftUnknown, so the next SetValue tries again.
TFieldType TypeOfValue(const QVariant& Value) {
    switch (Value.typeId()) {
        case QMetaType::QString:
            return ftString;
        case QMetaType::Int:
            return ftInteger;
        case QMetaType::LongLong:
            return ftLargeint;
        case QMetaType::Double:
        case QMetaType::Float:
            return ftFloat;
        case QMetaType::Bool:
            return ftBoolean;
        case QMetaType::QDate:
            return ftDate;
        case QMetaType::QTime:
            return ftTime;
        case QMetaType::QDateTime:
            return ftDateTime;
        case QMetaType::QByteArray:
            return ftBlob;
        default:
            return ftUnknown;
    }
}

bool IsNameEnd(QChar c) {
    return c == u' ' || c == u',' || c == u';' || c == u')' || c == u'\r' || c == u'\n' || c == u'\t';
}

bool IsQuote(QChar c) {
    return c == u'\'' || c == u'"' || c == u'`';
}

}  // namespace

void TParam::SetValue(const QVariant& Value) {
    // A type once known is kept: an ftInteger parameter given the text "5" stays ftInteger and
    // holds the string unconverted.
    if (DataType == ftUnknown) DataType = TypeOfValue(Value);
    FValue = Value.isValid() ? Value : QVariant();
    Bound = true;
}

void TParam::SetTyped(TFieldType Type, const QVariant& Value) {
    DataType = Type;
    FValue = Value;
    Bound = true;
}

void TParam::Assign(const TParam& Source) {
    Name = Source.Name;
    DataType = Source.DataType;
    ParamType = Source.ParamType;
    Bound = Source.Bound;
    Size = Source.Size;
    Precision = Source.Precision;
    NumericScale = Source.NumericScale;
    FValue = Source.FValue;
}

void TParam::AssignParam(const TParam& Source) {
    // Assign overwrites ParamType, so the own kind has to be saved before the call.
    const TParamType own = ParamType;
    Assign(Source);
    if (own != ptUnknown) ParamType = own;
}

TParam* TParams::Items(int Index) const {
    if (Index < 0 || Index >= Count()) DatabaseError(DBConsts::SFieldIndexError);
    return FItems[static_cast<size_t>(Index)].get();
}

TParam* TParams::CreateParam(TFieldType DataType, const QString& Name, TParamType ParamType) {
    FItems.push_back(std::make_unique<TParam>(Name, DataType, ParamType));
    return FItems.back().get();
}

TParam* TParams::AddParam(std::unique_ptr<TParam> Param) {
    FItems.push_back(std::move(Param));
    return FItems.back().get();
}

void TParams::RemoveParam(TParam* Param) {
    for (auto it = FItems.begin(); it != FItems.end(); ++it)
        if (it->get() == Param) {
            // Erasing destroys the parameter, so Param dangles from here on; the loop must end as
            // the iterator is no longer valid.
            FItems.erase(it);
            return;
        }
}

TParam* TParams::FindParam(const QString& Name) const {
    for (const auto& param : FItems)
        if (param->Name.compare(Name, Qt::CaseInsensitive) == 0) return param.get();
    return nullptr;
}

TParam* TParams::ParamByName(const QString& Name) const {
    TParam* param = FindParam(Name);
    if (!param) DatabaseError(QString::fromLatin1(DBConsts::SParameterNotFound).arg(Name));
    return param;
}

void TParams::Assign(const TParams& Source) {
    // Clearing the list would otherwise destroy the very parameters that are to be copied.
    if (&Source == this) return;
    FItems.clear();
    for (const auto& param : Source.FItems) {
        auto copy = std::make_unique<TParam>();
        copy->Assign(*param);
        FItems.push_back(std::move(copy));
    }
}

void TParams::AssignValues(const TParams& Value) {
    // If Value holds a name twice, both go to the same target and the later one wins.
    for (const auto& source : Value.FItems)
        if (TParam* target = FindParam(source->Name)) target->AssignParam(*source);
}

bool TParams::IsEqual(const TParams& Value) const {
    if (Count() != Value.Count()) return false;
    for (int i = 0; i < Count(); ++i) {
        const TParam* a = FItems[static_cast<size_t>(i)].get();
        const TParam* b = Value.FItems[static_cast<size_t>(i)].get();
        // Position counts, and names are compared with letter case, unlike in FindParam. Size,
        // Precision and NumericScale take no part.
        if (a->Name != b->Name || a->DataType != b->DataType || a->ParamType != b->ParamType ||
            a->Bound != b->Bound || a->Value() != b->Value())
            return false;
    }
    return true;
}

QVariant TParams::ParamValues(const QString& Names) const {
    const QStringList names = SplitFieldNames(Names);
    if (names.size() == 1) return ParamByName(names.first())->Value();
    QVariantList values;
    for (const QString& name : names) values.append(ParamByName(name)->Value());
    return values;
}

void TParams::SetParamValues(const QString& Names, const QVariant& Values) {
    const QStringList names = SplitFieldNames(Names);
    if (names.size() == 1) {
        ParamByName(names.first())->SetValue(Values);
        return;
    }
    const QVariantList values = Values.toList();
    // Checked before any value is set, so a wrong count changes nothing.
    if (values.size() != names.size()) DatabaseError(DBConsts::SKeyValueCount);
    for (qsizetype i = 0; i < names.size(); ++i) ParamByName(names[i])->SetValue(values[i]);
}

QString TParams::ParseSQL(const QString& SQL, bool DoCreate) {
    // Every statement given to a query passes here; one without a colon names no parameter and
    // stands as it is.
    if (!SQL.contains(u':')) return SQL;
    QString result;
    result.reserve(SQL.size());
    QChar literal;  // the quote of the literal we are in, or null
    const qsizetype n = SQL.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = SQL.at(i);
        // A doubled quote needs no case of its own: in 'it''s' the second quote ends the literal,
        // the third opens a new one, and the text is copied unchanged.
        if (!literal.isNull()) {
            if (c == literal) literal = QChar();
            result.append(c);
            ++i;
            continue;
        }
        if (IsQuote(c)) {
            literal = c;
            result.append(c);
            ++i;
            continue;
        }
        if (c != u':') {
            result.append(c);
            ++i;
            continue;
        }
        // Tested before the name scan, which would take the second colon as part of a name: "a::b"
        // gives "a:b" and no parameter.
        if (i + 1 < n && SQL.at(i + 1) == u':') {
            result.append(u':');
            i += 2;
            continue;
        }
        QString name;
        qsizetype next = i + 1;
        if (next < n && IsQuote(SQL.at(next))) {
            const QChar quote = SQL.at(next);
            const qsizetype close = SQL.indexOf(quote, next + 1);
            if (close < 0) {
                // An unclosed quoted name is no reference; the rest is copied as it is.
                result.append(SQL.mid(i));
                break;
            }
            // For :"My Name" at i = 0, next is 1 and close is 9, so the name is the 7 characters
            // from 2 and reading goes on at 10.
            name = SQL.mid(next + 1, close - next - 1);
            next = close + 1;
        } else {
            while (next < n && !IsNameEnd(SQL.at(next))) ++next;
            name = SQL.mid(i + 1, next - i - 1);
        }
        // Only the colon is copied, so the quotes of an empty :"" are read again as an ordinary
        // literal.
        if (name.isEmpty()) {
            result.append(c);
            ++i;
            continue;
        }
        if (DoCreate) CreateParam(ftUnknown, name, ptInput);
        result.append(u'?');
        i = next;
    }
    return result;
}
