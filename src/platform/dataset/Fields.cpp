/*
 * Gives typed access to the values of a data set's current record; the fields hold no values
 * themselves but ask the data set for them. A typed reader first tries ReadScalar, which avoids a
 * variant, and falls back on AsVariant. A write normally goes through the field type's
 * ConvertValue, which brings the value to the type the field stores, and then through SetData to
 * the data set. TFields owns the field objects and links them to the data set, which must be
 * closed for fields to be added, removed or renamed. All text forms of numbers and dates share one
 * set of format settings.
 */
#include "platform/dataset/Fields.h"

#include "platform/dataset/BlobStream.h"
#include "platform/dataset/DBConsts.h"
#include "platform/dataset/DataSet.h"

#include "platform/runtime/DateTime.h"
#include "platform/runtime/NumberFormat.h"

#include <QFile>

#include <cmath>
#include <limits>

namespace {

QString Msg(const char* Text) {
    return QString::fromLatin1(Text);
}

// The settings are built on first use and handed out by reference, so that the functions further
// down can replace them for all fields at once.
kv::rt::TFormatSettings& Settings() {
    static kv::rt::TFormatSettings settings = kv::rt::SystemFormatSettings();
    return settings;
}

// Text forms of numbers and dates follow the program's format settings, as the user sees them
// everywhere else.
QString FloatText(double Value) {
    return kv::rt::FloatToStr(Value, Settings());
}

bool ParseFloat(const QString& Text, double& Value) {
    return kv::rt::TryStrToFloat(Text.trimmed(), Value, Settings());
}

// Takes the clock reading as it stands and labels it UTC. In local time a reading could fall into
// the hour skipped by daylight saving; in UTC each valid date and time exists and none is shifted.
QDateTime Naive(const QDate& Date, const QTime& Time) {
    return QDateTime(Date, Time, Qt::UTC);
}

// The zero day of date-time values; a time alone stands on it.
const QDate ZeroDate(1899, 12, 30);

QString DateText(const QDate& Date) {
    return kv::rt::DateToStr(kv::rt::QDateToDateTime(Date), Settings());
}

QString TimeText(const QTime& Time) {
    return kv::rt::TimeToStr(kv::rt::QTimeToDateTime(Time), Settings());
}

QString DateTimeText(const QDateTime& Value) {
    return kv::rt::DateTimeToStr(kv::rt::QDateTimeToDateTime(Value), Settings());
}

// The user's format settings come first, so a text that both forms could read goes by the
// settings. On failure the result is false and the caller raises the error with its own field
// name.
bool ParseDateTime(const QString& Text, QDateTime& Value) {
    const QString text = Text.trimmed();
    kv::rt::TDateTime dt = 0;
    if (kv::rt::TryStrToDateTime(text, dt, Settings())) {
        Value = Naive(kv::rt::DateTimeToQDate(dt), kv::rt::DateTimeToQTime(dt));
        return Value.isValid();
    }
    // Program code writes dates in ISO form whatever the user's settings.
    static const char* const formats[] = {"yyyy-MM-dd HH:mm:ss.zzz", "yyyy-MM-dd HH:mm:ss",
                                          "yyyy-MM-dd HH:mm",        "yyyy-MM-ddTHH:mm:ss.zzz",
                                          "yyyy-MM-ddTHH:mm:ss",     "yyyy-MM-dd"};
    for (const char* format : formats) {
        // The whole text must fit the format: "2024-03-05 14:30" fails the two forms with seconds
        // and is taken by "yyyy-MM-dd HH:mm".
        QDateTime parsed = QDateTime::fromString(text, QString::fromLatin1(format));
        if (parsed.isValid()) {
            // fromString gives local time; rebuilding the value from its date and time makes both
            // paths return the same kind of value.
            Value = Naive(parsed.date(), parsed.time());
            return true;
        }
    }
    return false;
}

}  // namespace

const kv::rt::TFormatSettings& FieldFormatSettings() {
    return Settings();
}
void SetFieldFormatSettings(const kv::rt::TFormatSettings& Value) {
    // Takes effect at once for showing as well as parsing, in all fields, since values are turned
    // into text only when they are read.
    Settings() = Value;
}
void ResetFieldFormatSettings() {
    Settings() = kv::rt::SystemFormatSettings();
}

// ---------------------------------------------------------------------------------------------
// TFieldScalar

QVariant TFieldScalar::ToVariant() const {
    // Int carries the integers and the boolean alike. A null scalar ends in the default branch as
    // an invalid variant, for which isNull() is true; the fallback paths of the readers depend on
    // that.
    switch (Kind) {
        case skInt32:
            return QVariant(static_cast<int>(Int));
        case skInt64:
            return QVariant(static_cast<qlonglong>(Int));
        case skDouble:
            return QVariant(Float);
        case skText:
            return QVariant(Text);
        case skBool:
            return QVariant(Int != 0);
        default:
            return QVariant();
    }
}

// ---------------------------------------------------------------------------------------------
// TField

TField::TField(TFieldType DataType, int Size) : FDataType(DataType), FSize(Size) {}

TField::~TField() = default;

// A field without a data set may be changed freely; CreateField uses this to set up a field before
// adding it.
void TField::CheckInactive() const {
    if (FDataSet) FDataSet->CheckInactive();
}

void TField::SetFieldName(const QString& Value) {
    CheckInactive();
    // A change of letter case alone needs no search, as names are compared without regard to case.
    // An unattached field is not checked here; TFields::Add does that when the field joins a data
    // set.
    if (FDataSet && Value.compare(FFieldName, Qt::CaseInsensitive) != 0) {
        TField* other = FDataSet->FindField(Value);
        if (other && other != this)
            DatabaseError(Msg(DBConsts::SDuplicateFieldName).arg(Value), FDataSet->Name());
    }
    FFieldName = Value;
}

void TField::SetSize(int Value) {
    CheckInactive();
    if (Value < 0) DatabaseError(DBConsts::SInvalidFieldSize);
    FSize = Value;
}

void TField::SetFieldKind(TFieldKind Value) {
    CheckInactive();
    FFieldKind = Value;
}

int TField::Index() const {
    // An unattached field has index -1.
    return FDataSet ? FDataSet->Fields().IndexOf(this) : -1;
}

bool TField::GetData(QVariant& Value) const {
    // Cleared first, so that a failed read leaves a null variant; AsVariant ignores the result and
    // relies on this.
    Value = QVariant();
    if (!FDataSet) return false;
    return FDataSet->GetFieldValue(this, Value);
}

// Does no conversion: the value must already have the type this field stores, which is why the
// setters call ConvertValue first unless their argument has that type.
void TField::SetData(const QVariant& Value) {
    if (!FDataSet) DatabaseError(DBConsts::SDataSetClosed);
    FDataSet->SetFieldValue(this, Value);
}

// False means that the value is not available as a scalar, not that it is null: a null value gives
// true with the kind skNull. Callers take the variant path on false.
bool TField::ReadScalar(TFieldScalar& Value) const {
    return FDataSet && FDataSet->GetFieldScalarValue(this, Value);
}

bool TField::IsNull() const {
    TFieldScalar scalar;
    if (ReadScalar(scalar)) return scalar.Kind == TFieldScalar::skNull;
    QVariant value;
    // On the variant path a null value shows as a false result of GetData.
    return !GetData(value);
}

QVariant TField::AsVariant() const {
    // A value the data set reads straight from its record is built once, as the typed readers
    // take it, instead of passing through the data set's variant and its conversion hook. Every
    // value read through Value() comes here: the data set is asked without a hop in between, and
    // a null scalar gives the null variant.
    TFieldScalar scalar;
    if (FDataSet && FDataSet->GetFieldScalarValue(this, scalar)) return scalar.ToVariant();
    QVariant value;
    GetData(value);
    return value;
}

void TField::SetAsVariant(const QVariant& Value) {
    // Null and invalid variants both clear the field, so ConvertValue is not asked to convert a
    // missing value from here.
    if (!Value.isValid() || Value.isNull())
        Clear();
    else
        SetData(ConvertValue(Value));
}

QVariant TField::ConvertValue(const QVariant& Value) const {
    return Value;
}

// Does not return, since DatabaseError raises. The default accessors below depend on this, as they
// have no return statement after the call. A field type overrides the accessors it can serve.
void TField::AccessError(const QString& TypeName) const {
    DatabaseError(Msg(DBConsts::SFieldAccessError).arg(DisplayName(), TypeName));
}

void TField::RangeError(double Value, double Min, double Max) const {
    DatabaseError(
        Msg(DBConsts::SFieldRangeError).arg(FloatText(Value), DisplayName(), FloatText(Min), FloatText(Max)));
}

QString TField::AsString() const {
    AccessError(QStringLiteral("String"));
}
void TField::SetAsString(const QString&) {
    AccessError(QStringLiteral("String"));
}
int TField::AsInteger() const {
    AccessError(QStringLiteral("Integer"));
}
void TField::SetAsInteger(int) {
    AccessError(QStringLiteral("Integer"));
}
qint64 TField::AsLargeInt() const {
    // A type that only has AsInteger gets 64-bit reading through it; types with wider values
    // override this.
    return AsInteger();
}
void TField::SetAsLargeInt(qint64 Value) {
    // Checked before the narrowing cast: 3000000000 raises a range error instead of wrapping to
    // -1294967296.
    if (Value < std::numeric_limits<int>::min() || Value > std::numeric_limits<int>::max())
        RangeError(static_cast<double>(Value), std::numeric_limits<int>::min(),
                   std::numeric_limits<int>::max());
    SetAsInteger(static_cast<int>(Value));
}
double TField::AsFloat() const {
    AccessError(QStringLiteral("Float"));
}
void TField::SetAsFloat(double) {
    AccessError(QStringLiteral("Float"));
}
bool TField::AsBoolean() const {
    AccessError(QStringLiteral("Boolean"));
}
void TField::SetAsBoolean(bool) {
    AccessError(QStringLiteral("Boolean"));
}
QDateTime TField::AsDateTime() const {
    AccessError(QStringLiteral("DateTime"));
}
void TField::SetAsDateTime(const QDateTime&) {
    AccessError(QStringLiteral("DateTime"));
}

// A handler replaces the field's own text entirely. It is told false here and true in DisplayText,
// so it can give a different text for each; the const_cast is needed because it takes a non-const
// field.
QString TField::Text() const {
    if (OnGetText) {
        QString text;
        OnGetText(const_cast<TField*>(this), text, false);
        return text;
    }
    return AsString();
}

void TField::SetText(const QString& Value) {
    // The handler takes over the write as a whole: unless it assigns the field itself, nothing is
    // stored.
    if (OnSetText)
        OnSetText(this, Value);
    else
        SetAsString(Value);
}

QString TField::DisplayText() const {
    if (OnGetText) {
        QString text;
        OnGetText(const_cast<TField*>(this), text, true);
        return text;
    }
    return AsString();
}

QVariant TField::OldValue() const {
    if (!FDataSet) return QVariant();
    switch (FDataSet->State()) {
        case dsBrowse:
            // While browsing nothing has been changed, so the current value is the old one.
            return AsVariant();
        case dsEdit: {
            // In dsOldValue state the data set answers GetData with the value from before the
            // edit. The earlier state has to come back on both ways out, or later reads would go
            // on seeing old values.
            const TDataSetState old = FDataSet->SetTempState(dsOldValue);
            QVariant value;
            try {
                GetData(value);
            } catch (...) {
                FDataSet->RestoreState(old);
                throw;
            }
            FDataSet->RestoreState(old);
            return value;
        }
        default:
            // In the remaining states there is no old value to give, and the result is null.
            return QVariant();
    }
}

QVariant TField::NewValue() const {
    return AsVariant();
}

void TField::Validate(const QVariant& Value) {
    Q_UNUSED(Value);
    // Descendants with limits check them first and then call this, so the handler does not run for
    // a value out of range. It gets the field, not the value, as its argument.
    if (OnValidate) OnValidate(this);
}

void TField::Change() {
    if (OnChange) OnChange(this);
}

// ---------------------------------------------------------------------------------------------
// Text fields

TStringField::TStringField(int Size, TFieldType DataType) : TField(DataType, Size) {}

// Gives the text that is stored. Floats and dates follow the format settings, so that the field's
// own AsFloat and AsDateTime can read them back under the same settings.
QVariant TStringField::ConvertValue(const QVariant& Value) const {
    QString text;
    switch (Value.typeId()) {
        case QMetaType::Double:
        case QMetaType::Float:
            text = FloatText(Value.toDouble());
            break;
        case QMetaType::Bool:
            // The word is spelled out here while SetAsBoolean stores "T" or "F"; AsBoolean looks
            // at the first letter only and reads both.
            text = Value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
            break;
        case QMetaType::QDate:
            text = DateText(Value.toDate());
            break;
        case QMetaType::QDateTime: {
            const QDateTime dt = Value.toDateTime();
            // The time is left out at midnight, so a pure date stays a date in the text.
            text = DateText(dt.date()) +
                   (dt.time() == QTime(0, 0) ? QString() : QLatin1Char(' ') + TimeText(dt.time()));
            break;
        }
        case QMetaType::QByteArray:
            text = QString::fromUtf8(Value.toByteArray());
            break;
        default:
            text = Value.toString();
    }
    // Text longer than the field is cut to its size, as the column cannot hold more.
    if (Size() > 0 && text.size() > Size()) text.truncate(Size());
    return text;
}

QString TStringField::AsString() const {
    TFieldScalar scalar;
    // The result is kept so that the data set is asked once: if a scalar came but was not text, it
    // is converted instead of read again. A null gives an empty string.
    const bool typed = ReadScalar(scalar);
    if (typed && scalar.Kind == TFieldScalar::skText) return scalar.Text;
    return (typed ? scalar.ToVariant() : AsVariant()).toString();
}
void TStringField::SetAsString(const QString& Value) {
    SetData(ConvertValue(Value));
}

int TStringField::AsInteger() const {
    // Parsed as 64 bits first, so "3000000000" is a valid number there and is refused here for its
    // range, with the same message as a text that is no number.
    const qint64 value = AsLargeInt();
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        DatabaseError(Msg(DBConsts::SInvalidIntegerValue).arg(AsString(), DisplayName()));
    return static_cast<int>(value);
}

void TStringField::SetAsInteger(int Value) {
    SetAsString(QString::number(Value));
}

qint64 TStringField::AsLargeInt() const {
    const QString text = AsString().trimmed();
    bool ok = false;
    // Takes plain digits whatever the format settings. An empty text, and so a null field, is an
    // error here, whereas a null integer field reads as 0.
    const qint64 value = text.toLongLong(&ok);
    if (!ok) DatabaseError(Msg(DBConsts::SInvalidIntegerValue).arg(text, DisplayName()));
    return value;
}

void TStringField::SetAsLargeInt(qint64 Value) {
    SetAsString(QString::number(Value));
}

double TStringField::AsFloat() const {
    const QString text = AsString();
    double value = 0;
    if (!ParseFloat(text, value)) DatabaseError(Msg(DBConsts::SInvalidFloatValue).arg(text, DisplayName()));
    return value;
}

void TStringField::SetAsFloat(double Value) {
    SetAsString(FloatText(Value));
}

bool TStringField::AsBoolean() const {
    const QString text = AsString().trimmed();
    // An empty or null text counts as false; otherwise the first letter decides, in either case:
    // "yes" is true, "No" is false, and "1" raises an error.
    if (text.isEmpty()) return false;
    const QChar c = text.at(0).toUpper();
    if (c == QLatin1Char('T') || c == QLatin1Char('Y')) return true;
    if (c == QLatin1Char('F') || c == QLatin1Char('N')) return false;
    DatabaseError(Msg(DBConsts::SInvalidBoolValue).arg(text, DisplayName()));
}

void TStringField::SetAsBoolean(bool Value) {
    SetAsString(Value ? QStringLiteral("T") : QStringLiteral("F"));
}

QDateTime TStringField::AsDateTime() const {
    const QString text = AsString();
    QDateTime value;
    if (!ParseDateTime(text, value))
        DatabaseError(Msg(DBConsts::SInvalidDateTimeValue).arg(text, DisplayName()));
    return value;
}

void TStringField::SetAsDateTime(const QDateTime& Value) {
    // Passes the QDateTime itself to ConvertValue, which writes the date in the user's format and
    // adds the time unless it is midnight.
    SetData(ConvertValue(Value));
}

TWideStringField::TWideStringField(int Size, TFieldType DataType) : TStringField(Size, DataType) {}

TGuidField::TGuidField() : TStringField(38, ftGuid) {}

// ---------------------------------------------------------------------------------------------
// Integer fields

TIntegerField::TIntegerField(TFieldType DataType) : TNumericField(DataType, 0) {}

// This switch and the two below describe the same types, so a new integer type has to be
// considered in all three. Types not named fall to the default, a signed 32-bit integer;
// ftLongWord does so for its size only.
int TIntegerField::DataSize() const {
    switch (DataType()) {
        case ftSmallint:
        case ftWord:
            return 2;
        case ftShortint:
        case ftByte:
            return 1;
        case ftLargeint:
            return 8;
        default:
            return 4;
    }
}

qint64 TIntegerField::TypeMin() const {
    switch (DataType()) {
        case ftSmallint:
            return std::numeric_limits<qint16>::min();
        case ftWord:
        case ftByte:
        case ftLongWord:
            return 0;
        case ftShortint:
            return std::numeric_limits<qint8>::min();
        case ftLargeint:
            return std::numeric_limits<qint64>::min();
        default:
            return std::numeric_limits<qint32>::min();
    }
}

qint64 TIntegerField::TypeMax() const {
    switch (DataType()) {
        case ftSmallint:
            return std::numeric_limits<qint16>::max();
        case ftWord:
            return std::numeric_limits<quint16>::max();
        case ftByte:
            return std::numeric_limits<quint8>::max();
        case ftShortint:
            return std::numeric_limits<qint8>::max();
        case ftLongWord:
            // 4294967295 does not fit a signed 32-bit integer, one reason why the limits are
            // qint64.
            return std::numeric_limits<quint32>::max();
        case ftLargeint:
            return std::numeric_limits<qint64>::max();
        default:
            return std::numeric_limits<qint32>::max();
    }
}

// Brings the input to a 64-bit integer first, then checks it against the field's type and picks
// the variant type to store. For an ftByte field "300" parses well and then fails the check
// against 255.
QVariant TIntegerField::ConvertValue(const QVariant& Value) const {
    qint64 value = 0;
    switch (Value.typeId()) {
        case QMetaType::QString: {
            const QString text = Value.toString().trimmed();
            // Blank text means no value: the result is null, not 0 and not an error.
            if (text.isEmpty()) return QVariant();
            bool ok = false;
            value = text.toLongLong(&ok);
            if (!ok) DatabaseError(Msg(DBConsts::SInvalidIntegerValue).arg(text, DisplayName()));
            break;
        }
        case QMetaType::Double:
        case QMetaType::Float: {
            // Rounded half to even; values beyond the 64-bit range are no valid value.
            const double d = std::nearbyint(Value.toDouble());
            // The bounds are -2^63, which is allowed, and 2^63, which is not: the largest qint64
            // has no exact double, and casting 2^63 would be undefined. Rounding has come before,
            // so 2.5 arrives as 2 and 3.5 as 4.
            if (!std::isfinite(d) || d < -9.2233720368547758e18 || d >= 9.2233720368547758e18)
                RangeError(Value.toDouble(), static_cast<double>(TypeMin()), static_cast<double>(TypeMax()));
            value = static_cast<qint64>(d);
            break;
        }
        case QMetaType::Bool:
            value = Value.toBool() ? 1 : 0;
            break;
        default: {
            bool ok = false;
            value = Value.toLongLong(&ok);
            if (!ok) DatabaseError(Msg(DBConsts::SInvalidIntegerValue).arg(Value.toString(), DisplayName()));
        }
    }
    // Any qint64 fits this type, so the range check is not needed.
    if (DataType() == ftLargeint) return QVariant(static_cast<qlonglong>(value));
    if (value < TypeMin() || value > TypeMax())
        RangeError(static_cast<double>(value), static_cast<double>(TypeMin()),
                   static_cast<double>(TypeMax()));
    // Values such as 4000000000 are legal here but would not fit the int used for the smaller
    // types.
    if (DataType() == ftLongWord) return QVariant(static_cast<qlonglong>(value));
    return QVariant(static_cast<int>(value));
}

void TIntegerField::Validate(const QVariant& Value) {
    // Limits of 0 and 0 mean that none are set. As soon as one differs from 0 both apply: with
    // MinValue 0 and MaxValue 100, both 101 and -1 are refused. A null passes.
    if (!Value.isNull() && (MinValue != 0 || MaxValue != 0)) {
        const qint64 value = Value.toLongLong();
        if (value < MinValue || value > MaxValue)
            RangeError(static_cast<double>(value), static_cast<double>(MinValue),
                       static_cast<double>(MaxValue));
    }
    TField::Validate(Value);
}

QString TIntegerField::AsString() const {
    TFieldScalar scalar;
    const bool typed = ReadScalar(scalar);
    if (typed && scalar.IsInteger()) return QString::number(scalar.Int);
    const QVariant value = typed ? scalar.ToVariant() : AsVariant();
    // Null gives an empty string, while AsLargeInt gives 0 for it; only the text or IsNull tells
    // the two apart.
    return value.isNull() ? QString() : QString::number(value.toLongLong());
}

void TIntegerField::SetAsString(const QString& Value) {
    SetData(ConvertValue(Value));
}

int TIntegerField::AsInteger() const {
    const qint64 value = AsLargeInt();
    // Needed for ftLargeint and ftLongWord fields, whose values can exceed an int.
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        RangeError(static_cast<double>(value), std::numeric_limits<int>::min(),
                   std::numeric_limits<int>::max());
    return static_cast<int>(value);
}

void TIntegerField::SetAsInteger(int Value) {
    SetData(ConvertValue(QVariant(static_cast<qlonglong>(Value))));
}
qint64 TIntegerField::AsLargeInt() const {
    TFieldScalar scalar;
    const bool typed = ReadScalar(scalar);
    if (typed && scalar.IsInteger()) return scalar.Int;
    // An invalid variant converts to 0, so a null field reads as 0.
    return (typed ? scalar.ToVariant() : AsVariant()).toLongLong();
}
void TIntegerField::SetAsLargeInt(qint64 Value) {
    SetData(ConvertValue(QVariant(static_cast<qlonglong>(Value))));
}
double TIntegerField::AsFloat() const {
    // A double is exact for integers up to 2^53 only; larger values of an ftLargeint field may
    // come out rounded.
    return static_cast<double>(AsLargeInt());
}
void TIntegerField::SetAsFloat(double Value) {
    // ConvertValue rounds half to even: 2.5 is stored as 2.
    SetData(ConvertValue(Value));
}
bool TIntegerField::AsBoolean() const {
    return AsLargeInt() != 0;
}
void TIntegerField::SetAsBoolean(bool Value) {
    SetAsInteger(Value ? 1 : 0);
}

// ---------------------------------------------------------------------------------------------
// Float fields

TFloatField::TFloatField(TFieldType DataType) : TNumericField(DataType, 0) {}

TCurrencyField::TCurrencyField() : TFloatField(ftCurrency) {
    Currency = true;
}

// Text is read by the format settings, so the decimal separator is the user's; blank text gives
// null. Other types go through the variant's own conversion, and one that has none to a number
// raises an error.
QVariant TFloatField::ConvertValue(const QVariant& Value) const {
    if (Value.typeId() == QMetaType::QString) {
        const QString text = Value.toString().trimmed();
        if (text.isEmpty()) return QVariant();
        double value = 0;
        if (!ParseFloat(text, value))
            DatabaseError(Msg(DBConsts::SInvalidFloatValue).arg(text, DisplayName()));
        return value;
    }
    bool ok = false;
    const double value = Value.toDouble(&ok);
    if (!ok) DatabaseError(Msg(DBConsts::SInvalidFloatValue).arg(Value.toString(), DisplayName()));
    return value;
}

void TFloatField::Validate(const QVariant& Value) {
    // As for integers, limits of 0 and 0 mean no limits, and a null is not checked.
    if (!Value.isNull() && (MinValue != 0 || MaxValue != 0)) {
        const double value = Value.toDouble();
        if (value < MinValue || value > MaxValue) RangeError(value, MinValue, MaxValue);
    }
    TField::Validate(Value);
}

QString TFloatField::AsString() const {
    TFieldScalar scalar;
    const bool typed = ReadScalar(scalar);
    if (typed && scalar.Kind == TFieldScalar::skDouble) return FloatText(scalar.Float);
    const QVariant value = typed ? scalar.ToVariant() : AsVariant();
    return value.isNull() ? QString() : FloatText(value.toDouble());
}

void TFloatField::SetAsString(const QString& Value) {
    SetData(ConvertValue(Value));
}

int TFloatField::AsInteger() const {
    const double value = std::nearbyint(AsFloat());
    // Written as a negated "within range", so that NaN, for which each comparison is false, also
    // raises the error instead of reaching the cast. The error shows the value before rounding.
    if (!(value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max()))
        RangeError(AsFloat(), std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    return static_cast<int>(value);
}

void TFloatField::SetAsInteger(int Value) {
    SetData(static_cast<double>(Value));
}

qint64 TFloatField::AsLargeInt() const {
    const double value = std::nearbyint(AsFloat());
    // The upper bound is excluded, as 2^63 is one more than the largest qint64. NaN is caught as
    // in AsInteger.
    if (!(value >= -9.2233720368547758e18 && value < 9.2233720368547758e18))
        RangeError(AsFloat(), -9.2233720368547758e18, 9.2233720368547758e18);
    return static_cast<qint64>(value);
}

void TFloatField::SetAsLargeInt(qint64 Value) {
    SetData(static_cast<double>(Value));
}
double TFloatField::AsFloat() const {
    TFieldScalar scalar;
    const bool typed = ReadScalar(scalar);
    if (typed && scalar.Kind == TFieldScalar::skDouble) return scalar.Float;
    // A null field reads as 0.
    return (typed ? scalar.ToVariant() : AsVariant()).toDouble();
}
void TFloatField::SetAsFloat(double Value) {
    SetData(Value);
}

// ---------------------------------------------------------------------------------------------
// Boolean fields

TBooleanField::TBooleanField() : TField(ftBoolean, 0) {}

void TBooleanField::SetDisplayValues(const QString& Value) {
    // Only the first semicolon separates: "Yes;No" gives "Yes" and "No". Without one the whole
    // value is the text for true, and false is shown as an empty string, just like null.
    const qsizetype separator = Value.indexOf(QLatin1Char(';'));
    QString trueText = separator < 0 ? Value : Value.left(separator);
    QString falseText = separator < 0 ? QString() : Value.mid(separator + 1);
    FDisplayValues = Value;
    FTrueText = trueText;
    FFalseText = falseText;
}

QVariant TBooleanField::ConvertValue(const QVariant& Value) const {
    if (Value.typeId() == QMetaType::QString) {
        const QString text = Value.toString().trimmed();
        if (text.isEmpty()) return QVariant();
        // A beginning of either display text will do ("T" for "True").
        if (!FTrueText.isEmpty() && FTrueText.startsWith(text, Qt::CaseInsensitive)) return true;
        // The text for true was tried first and wins a shared beginning: with "Ja;Jein" a "J"
        // means true.
        if (!FFalseText.isEmpty() && FFalseText.startsWith(text, Qt::CaseInsensitive)) return false;
        DatabaseError(Msg(DBConsts::SInvalidBoolValue).arg(text, DisplayName()));
    }
    // Any double other than 0 is true, 0.5 included.
    if (Value.typeId() == QMetaType::Double) return Value.toDouble() != 0;
    return Value.toBool();
}

QString TBooleanField::AsString() const {
    TFieldScalar scalar;
    const bool typed = ReadScalar(scalar);
    // The texts are those of SetDisplayValues, so what is shown here can be given back to
    // SetAsString, provided that the two texts are told apart by their beginnings.
    if (typed && scalar.Kind == TFieldScalar::skBool) return scalar.Int != 0 ? FTrueText : FFalseText;
    const QVariant value = typed ? scalar.ToVariant() : AsVariant();
    if (value.isNull()) return QString();
    return value.toBool() ? FTrueText : FFalseText;
}

void TBooleanField::SetAsString(const QString& Value) {
    SetData(ConvertValue(Value));
}

bool TBooleanField::AsBoolean() const {
    TFieldScalar scalar;
    const bool typed = ReadScalar(scalar);
    if (typed && scalar.Kind == TFieldScalar::skBool) return scalar.Int != 0;
    // A null field reads as false, and so as 0 through AsInteger.
    return (typed ? scalar.ToVariant() : AsVariant()).toBool();
}
void TBooleanField::SetAsBoolean(bool Value) {
    SetData(Value);
}
int TBooleanField::AsInteger() const {
    return AsBoolean() ? 1 : 0;
}
void TBooleanField::SetAsInteger(int Value) {
    SetData(Value != 0);
}

// ---------------------------------------------------------------------------------------------
// Date and time fields

TDateTimeField::TDateTimeField(TFieldType DataType) : TField(DataType, 0) {}

// Works in two steps: any accepted input becomes a full date and time in dt, then the field's type
// decides which part is kept. "2024-03-05 14:30" ends as 2024-03-05 in an ftDate field and as
// 14:30 in an ftTime field.
QVariant TDateTimeField::ConvertValue(const QVariant& Value) const {
    QDateTime dt;
    switch (Value.typeId()) {
        case QMetaType::QString: {
            const QString text = Value.toString().trimmed();
            if (text.isEmpty()) return QVariant();
            if (!ParseDateTime(text, dt))
                DatabaseError(Msg(DBConsts::SInvalidDateTimeValue).arg(text, DisplayName()));
            break;
        }
        case QMetaType::QDate:
            dt = Naive(Value.toDate(), QTime(0, 0));
            break;
        case QMetaType::QTime:
            dt = Naive(ZeroDate, Value.toTime());
            break;
        case QMetaType::QDateTime: {
            const QDateTime in = Value.toDateTime();
            // The zone is dropped without converting: 14:30 at +02:00 stays 14:30.
            dt = Naive(in.date(), in.time());
            break;
        }
        case QMetaType::Double:
        case QMetaType::Float:
        case QMetaType::Int:
        case QMetaType::LongLong: {
            // A number is a date-time value: days since 30 December 1899, time as the fraction.
            const double value = Value.toDouble();
            // Tested before the conversion, so that NaN, infinities and days out of range do not
            // reach the helpers. As an example of a valid number, 1.5 is noon on 31 December 1899.
            if (!std::isfinite(value) || value < -693593.0 || value >= 2958466.0)
                DatabaseError(Msg(DBConsts::SInvalidDateTimeValue).arg(Value.toString(), DisplayName()));
            dt = Naive(kv::rt::DateTimeToQDate(value), kv::rt::DateTimeToQTime(value));
            break;
        }
        default:
            DatabaseError(Msg(DBConsts::SInvalidDateTimeValue).arg(Value.toString(), DisplayName()));
    }
    // Catches an invalid QDate, QTime or QDateTime handed in by the caller, which passes the
    // branches above unnoticed.
    if (!dt.isValid())
        DatabaseError(Msg(DBConsts::SInvalidDateTimeValue).arg(Value.toString(), DisplayName()));
    switch (DataType()) {
        case ftDate:
            return dt.date();
        case ftTime:
            return dt.time();
        default:
            return dt;
    }
}

// The opposite of the last step of ConvertValue: a lone date gets midnight and a lone time gets
// the zero day, so callers see one type whatever the field stores. A null field gives an invalid
// QDateTime.
QDateTime TDateTimeField::AsDateTime() const {
    const QVariant value = AsVariant();
    switch (value.typeId()) {
        case QMetaType::QDate:
            return Naive(value.toDate(), QTime(0, 0));
        case QMetaType::QTime:
            return Naive(ZeroDate, value.toTime());
        case QMetaType::QDateTime: {
            const QDateTime dt = value.toDateTime();
            return Naive(dt.date(), dt.time());
        }
        default:
            return QDateTime();
    }
}

double TDateTimeField::AsFloat() const {
    // AsDateTime has no valid value to convert for a null. The 0 returned is also the value of
    // midnight on the zero day, so ask IsNull where the difference matters.
    if (IsNull()) return 0;
    return kv::rt::QDateTimeToDateTime(AsDateTime());
}

void TDateTimeField::SetAsFloat(double Value) {
    SetData(ConvertValue(Value));
}

void TDateTimeField::SetAsDateTime(const QDateTime& Value) {
    // An invalid value means "no value" here; ConvertValue would raise an error for it.
    if (!Value.isValid())
        Clear();
    else
        SetData(ConvertValue(Value));
}

QString TDateTimeField::AsString() const {
    const QVariant value = AsVariant();
    if (value.isNull()) return QString();
    // A DisplayFormat applies to date, time and date-time fields alike, which is why the value
    // goes in as one number: 06:00 in an ftTime field is 0.25. Without it the type picks the form
    // below.
    if (!DisplayFormat.isEmpty()) return kv::rt::FormatDateTime(DisplayFormat, AsFloat(), Settings());
    switch (DataType()) {
        case ftDate:
            return DateText(value.toDate());
        case ftTime:
            return TimeText(value.toTime());
        default:
            return DateTimeText(value.toDateTime());
    }
}

void TDateTimeField::SetAsString(const QString& Value) {
    SetData(ConvertValue(Value));
}

// ---------------------------------------------------------------------------------------------
// Byte fields

TBytesField::TBytesField(int Size, TFieldType DataType) : TField(DataType, Size) {}

// Text is taken as Latin-1, one byte for each character, the same way AsString gives it back;
// characters above U+00FF do not survive. Bytes beyond the size are cut off, and a size of 0 sets
// no limit.
QVariant TBytesField::ConvertValue(const QVariant& Value) const {
    QByteArray bytes =
        Value.typeId() == QMetaType::QString ? Value.toString().toLatin1() : Value.toByteArray();
    if (Size() > 0 && bytes.size() > Size()) bytes.truncate(Size());
    return bytes;
}

QString TBytesField::AsString() const {
    return QString::fromLatin1(AsVariant().toByteArray());
}
void TBytesField::SetAsString(const QString& Value) {
    SetData(ConvertValue(Value));
}

// ---------------------------------------------------------------------------------------------
// BLOB fields

TBlobField::TBlobField(TFieldType DataType) : TField(DataType, 0) {}

// Gives the bytes of a value: binary fields pass bytes on, ftWideMemo uses UTF-16 with the low
// byte first, and other text is UTF-8. BytesToText must stay its exact opposite, since AsBytes and
// SetAsBytes go through the pair.
QByteArray TBlobField::ValueToBytes(const QVariant& Value) const {
    if (Value.isNull()) return QByteArray();
    if (!IsText())
        return Value.typeId() == QMetaType::QString ? Value.toString().toUtf8() : Value.toByteArray();
    const QString text =
        Value.typeId() == QMetaType::QByteArray ? QString::fromUtf8(Value.toByteArray()) : Value.toString();
    if (DataType() == ftWideMemo) {
        QByteArray bytes;
        bytes.resize(text.size() * 2);
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t unit = text.at(i).unicode();
            // The low byte goes first: the euro sign, U+20AC, becomes AC 20.
            bytes[2 * i] = static_cast<char>(unit & 0xFF);
            bytes[2 * i + 1] = static_cast<char>(unit >> 8);
        }
        return bytes;
    }
    return text.toUtf8();
}

QVariant TBlobField::BytesToValue(const QByteArray& Bytes) const {
    if (!IsText()) return Bytes;
    return BytesToText(Bytes);
}

QString TBlobField::BytesToText(QByteArrayView Bytes) const {
    if (DataType() == ftWideMemo) {
        QString text;
        // Two bytes make one character, so an odd last byte is dropped: 5 bytes give 2 characters.
        text.resize(Bytes.size() / 2);
        // The bytes are widened as unsigned; a plain signed char such as AC would turn negative
        // and fill the upper bits with ones.
        for (qsizetype i = 0; i < text.size(); ++i)
            text[i] = QChar(static_cast<char16_t>(static_cast<quint8>(Bytes[2 * i]) |
                                                  (static_cast<quint8>(Bytes[2 * i + 1]) << 8)));
        return text;
    }
    return QString::fromUtf8(Bytes);
}

// A text field always hands text to the data set and a binary one always bytes, whichever of the
// two the caller passes.
QVariant TBlobField::ConvertValue(const QVariant& Value) const {
    if (IsText()) {
        if (Value.typeId() == QMetaType::QByteArray) return QString::fromUtf8(Value.toByteArray());
        return Value.toString();
    }
    if (Value.typeId() == QMetaType::QString) return Value.toString().toUtf8();
    return Value.toByteArray();
}

QString TBlobField::AsString() const {
    TFieldScalar scalar;
    const bool typed = ReadScalar(scalar);
    if (typed && scalar.Kind == TFieldScalar::skText && IsText()) return scalar.Text;
    const QVariant value = typed ? scalar.ToVariant() : AsVariant();
    if (IsText()) return value.toString();
    // Binary content is shown one character per byte, so no byte is lost or merged; SetAsString
    // turns such text back the same way.
    return QString::fromLatin1(value.toByteArray());
}

void TBlobField::SetAsString(const QString& Value) {
    SetData(IsText() ? QVariant(Value) : QVariant(Value.toLatin1()));
}

QByteArray TBlobField::AsBytes() const {
    return ValueToBytes(AsVariant());
}
void TBlobField::SetAsBytes(const QByteArray& Value) {
    SetData(BytesToValue(Value));
}
qint64 TBlobField::BlobSize() const {
    // Reads the whole value just to count it. The count is in bytes, not characters: "abc" counts
    // 6 in an ftWideMemo field and 3 in an ftMemo field.
    return AsBytes().size();
}

// Copies in chunks of 64 KB straight into the data set's blob stream, without ConvertValue, so the
// bytes must already be in the form the field stores. Reading starts at the stream's current
// position.
void TBlobField::LoadFromStream(QIODevice& Stream) {
    if (!DataSet()) DatabaseError(DBConsts::SDataSetClosed);
    std::unique_ptr<QIODevice> blob = DataSet()->CreateBlobStream(this, bmWrite);
    char chunk[65536];
    for (;;) {
        const qint64 n = Stream.read(chunk, sizeof chunk);
        if (n <= 0) break;
        // A short write counts as failure, so that a value is not cut off silently; the unique_ptr
        // releases the blob stream when the error is raised.
        if (blob->write(chunk, n) != n) DatabaseError(Msg(DBConsts::SFieldReadOnly).arg(DisplayName()));
    }
    blob->close();
}

void TBlobField::SaveToStream(QIODevice& Stream) const {
    if (!DataSet()) DatabaseError(DBConsts::SDataSetClosed);
    // CreateBlobStream takes a non-const field; the cast only serves that, as the stream is opened
    // for reading.
    std::unique_ptr<QIODevice> blob = DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), bmRead);
    char chunk[65536];
    for (;;) {
        const qint64 n = blob->read(chunk, sizeof chunk);
        if (n <= 0) break;
        if (Stream.write(chunk, n) != n)
            DatabaseError(QStringLiteral("Cannot write the value of field '%1'").arg(DisplayName()));
    }
}

void TBlobField::LoadFromFile(const QString& FileName) {
    QFile file(FileName);
    // Opened without text mode, so line ends are not translated and the field gets the file's
    // exact bytes.
    if (!file.open(QIODevice::ReadOnly))
        DatabaseError(QStringLiteral("Cannot open file \"%1\"").arg(FileName));
    LoadFromStream(file);
}

void TBlobField::SaveToFile(const QString& FileName) const {
    QFile file(FileName);
    // An existing file is emptied as soon as it is opened, before the first byte of the field has
    // been read.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        DatabaseError(QStringLiteral("Cannot create file \"%1\"").arg(FileName));
    SaveToStream(file);
    // QFile buffers what is written, so a full disk may show only here; closing in the destructor
    // would not report it to the caller.
    if (!file.flush()) DatabaseError(QStringLiteral("Cannot create file \"%1\"").arg(FileName));
}

// ---------------------------------------------------------------------------------------------
// Field kinds by type, and the field list

std::unique_ptr<TField> CreateFieldForType(TFieldType DataType, int Size) {
    // Size matters only to the string and byte types that are given it below; the others ignore
    // it. Types that carry DataType along share one class and tell themselves apart by it.
    switch (DataType) {
        case ftString:
        case ftFixedChar:
            return std::make_unique<TStringField>(Size, DataType);
        case ftWideString:
        case ftFixedWideChar:
            return std::make_unique<TWideStringField>(Size, DataType);
        case ftGuid:
            return std::make_unique<TGuidField>();
        case ftSmallint:
            return std::make_unique<TSmallintField>();
        case ftWord:
            return std::make_unique<TWordField>();
        case ftAutoInc:
            return std::make_unique<TAutoIncField>();
        case ftLargeint:
            return std::make_unique<TLargeintField>();
        case ftInteger:
        case ftShortint:
        case ftByte:
        case ftLongWord:
            return std::make_unique<TIntegerField>(DataType);
        case ftCurrency:
            return std::make_unique<TCurrencyField>();
        case ftFloat:
        case ftBCD:
        case ftFMTBcd:
        case ftExtended:
        case ftSingle:
            return std::make_unique<TFloatField>(DataType);
        case ftBoolean:
            return std::make_unique<TBooleanField>();
        case ftDate:
            return std::make_unique<TDateField>();
        case ftTime:
            return std::make_unique<TTimeField>();
        case ftTimeStamp:
            return std::make_unique<TSQLTimeStampField>();
        case ftDateTime:
            return std::make_unique<TDateTimeField>(DataType);
        case ftBytes:
            return std::make_unique<TBytesField>(Size, DataType);
        case ftVarBytes:
            return std::make_unique<TVarBytesField>(Size);
        case ftMemo:
            return std::make_unique<TMemoField>();
        case ftWideMemo:
            return std::make_unique<TWideMemoField>();
        case ftGraphic:
            return std::make_unique<TGraphicField>();
        case ftBlob:
        case ftFmtMemo:
        case ftTypedBinary:
        case ftOraBlob:
        case ftOraClob:
            return std::make_unique<TBlobField>(DataType);
        default:
            // Null stands for a type without a field class; TFieldDef::CreateField turns it into
            // an error that names the field.
            return nullptr;
    }
}

TFields::~TFields() {
    Clear();
}

// Takes ownership at the call: if a check raises, the field is destroyed with the argument. Fields
// without a name are let in without the duplicate test. A null argument is ignored.
TField* TFields::Add(std::unique_ptr<TField> Field) {
    if (!Field) return nullptr;
    if (FDataSet) FDataSet->CheckInactive();
    if (!Field->FieldName().isEmpty() && FindField(Field->FieldName()))
        DatabaseError(Msg(DBConsts::SDuplicateFieldName).arg(Field->FieldName()),
                      FDataSet ? FDataSet->Name() : QString());
    Field->FDataSet = FDataSet;
    FList.push_back(std::move(Field));
    // Sent last, when the field is linked and in the list, so that a listener looking through the
    // list finds it.
    if (FDataSet) FDataSet->DataEvent(deFieldListChange);
    return FList.back().get();
}

std::unique_ptr<TField> TFields::Remove(TField* Field) {
    for (auto it = FList.begin(); it != FList.end(); ++it) {
        if (it->get() != Field) continue;
        // Checked only once the field is found, so asking for a field that is not in the list
        // gives null even while the data set is open.
        if (FDataSet) FDataSet->CheckInactive();
        std::unique_ptr<TField> result = std::move(*it);
        FList.erase(it);
        // The field leaves as an unattached one and belongs to the caller; it reads as null and
        // can be renamed freely from now on.
        result->FDataSet = nullptr;
        return result;
    }
    return nullptr;
}

void TFields::Clear() {
    // All links are cut before the first field is destroyed, so no field still points to the data
    // set while the list is being taken down. Pointers to the fields held elsewhere end here.
    for (auto& field : FList) field->FDataSet = nullptr;
    FList.clear();
}

TField* TFields::Fields(int Index) const {
    if (Index < 0 || Index >= Count())
        DatabaseError(DBConsts::SFieldIndexError, FDataSet ? FDataSet->Name() : QString());
    return FList[static_cast<size_t>(Index)].get();
}

int TFields::IndexOf(const TField* Field) const {
    for (size_t i = 0; i < FList.size(); ++i)
        if (FList[i].get() == Field) return static_cast<int>(i);
    return -1;
}

// A linear search without regard to letter case. It gives null when nothing matches; FieldByName
// is for callers that need the field to exist.
TField* TFields::FindField(const QString& FieldName) const {
    for (const auto& field : FList)
        if (SameFieldName(field->FFieldName, FieldName)) return field.get();
    return nullptr;
}

TField* TFields::FieldByName(const QString& FieldName) const {
    TField* field = FindField(FieldName);
    if (!field)
        DatabaseError(Msg(DBConsts::SFieldNotFound).arg(FieldName), FDataSet ? FDataSet->Name() : QString());
    return field;
}

// Looks for the number given by the definition, not the position in the list; Fields() takes the
// position, which starts at 0.
TField* TFields::FieldByNumber(int FieldNo) const {
    for (const auto& field : FList)
        if (field->FieldNo() == FieldNo) return field.get();
    return nullptr;
}

QStringList TFields::FieldNames() const {
    QStringList names;
    for (const auto& field : FList) names.append(field->FieldName());
    return names;
}
