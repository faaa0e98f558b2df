#pragma once

// Field objects: typed access to one column of the data set's current record. A field holds no
// value itself; it reads and writes through its data set, which picks the record buffer that
// the data set's state calls for (the active record, the old image, a filter candidate, ...).
//
// Values travel as QVariant in each kind's own type: QString for text and memo fields, int for
// 8- to 32-bit integers, qlonglong for large integers, double for float and currency, bool,
// QDate, QTime, QDateTime (always without time zone, Qt::UTC, so that no local-time gap can
// move a stored value) and QByteArray for BLOB and byte fields. A null QVariant is a null value.

#include "platform/dataset/DBTypes.h"
#include "platform/runtime/FormatSettings.h"

#include <QDateTime>
#include <QIODevice>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

class TDataSet;
class TFields;

// A value of the current record as a data set reads it straight from its record buffer, for the
// typed readers (AsInteger, AsFloat, AsString, AsBoolean, IsNull): they take the common kinds
// from here without a QVariant. Each kind stands for the QVariant the data set's GetFieldData
// gives for the same value (int, qlonglong, double, QString, bool), so that a reader meeting
// a kind it has no shortcut for converts ToVariant() exactly as it converts AsVariant().
struct TFieldScalar {
    enum TKind : quint8 { skNull, skInt32, skInt64, skDouble, skText, skBool };
    TKind Kind = skNull;
    qint64 Int = 0;  // skInt32, skInt64; skBool as 0 or 1
    double Float = 0;
    QString Text;

    bool IsInteger() const { return Kind == skInt32 || Kind == skInt64; }
    QVariant ToVariant() const;
};

// The separators and date patterns fields use for their text forms (AsString, SetAsString).
// The program sets them once at start-up; the default is the user's locale.
const kv::rt::TFormatSettings& FieldFormatSettings();
void SetFieldFormatSettings(const kv::rt::TFormatSettings& Value);
void ResetFieldFormatSettings();

class TField {
public:
    explicit TField(TFieldType DataType = ftUnknown, int Size = 0);
    TField(const TField&) = delete;
    TField& operator=(const TField&) = delete;
    virtual ~TField();

    TDataSet* DataSet() const { return FDataSet; }
    QString FieldName() const { return FFieldName; }
    void SetFieldName(const QString& Value);
    QString DisplayLabel() const { return FDisplayLabel.isEmpty() ? FFieldName : FDisplayLabel; }
    void SetDisplayLabel(const QString& Value) { FDisplayLabel = Value; }
    QString DisplayName() const { return DisplayLabel(); }
    TFieldType DataType() const { return FDataType; }
    int Size() const { return FSize; }
    void SetSize(int Value);
    // 1-based column number for data fields, negative for calculated and lookup fields, 0 while
    // the field is not bound to an open data set.
    int FieldNo() const { return FFieldNo; }
    TFieldKind FieldKind() const { return FFieldKind; }
    void SetFieldKind(TFieldKind Value);
    bool Calculated() const { return FFieldKind == fkCalculated; }
    bool Lookup() const { return FFieldKind == fkLookup; }
    bool Required() const { return FRequired; }
    void SetRequired(bool Value) { FRequired = Value; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool Value) { FReadOnly = Value; }
    bool Visible() const { return FVisible; }
    void SetVisible(bool Value) { FVisible = Value; }
    int Index() const;
    virtual bool IsBlob() const { return false; }
    // Bytes the value takes in the platform's fixed-size record form (0 for BLOBs).
    virtual int DataSize() const { return 0; }

    // Values of the current record.
    bool IsNull() const;
    void Clear() { SetData(QVariant()); }
    QVariant Value() const { return AsVariant(); }
    void SetValue(const QVariant& Value) { SetAsVariant(Value); }
    QVariant AsVariant() const;
    void SetAsVariant(const QVariant& Value);
    virtual QString AsString() const;
    virtual void SetAsString(const QString& Value);
    virtual int AsInteger() const;
    virtual void SetAsInteger(int Value);
    virtual qint64 AsLargeInt() const;
    virtual void SetAsLargeInt(qint64 Value);
    virtual double AsFloat() const;
    virtual void SetAsFloat(double Value);
    double AsCurrency() const { return AsFloat(); }
    void SetAsCurrency(double Value) { SetAsFloat(Value); }
    virtual bool AsBoolean() const;
    virtual void SetAsBoolean(bool Value);
    virtual QDateTime AsDateTime() const;
    virtual void SetAsDateTime(const QDateTime& Value);
    // Display and edit texts: OnGetText when assigned, else AsString.
    QString Text() const;
    void SetText(const QString& Value);
    QString DisplayText() const;
    // The value before editing began, and the value being posted.
    QVariant OldValue() const;
    QVariant NewValue() const;

    // Raw access used by data sets and controls: false when the value is null.
    bool GetData(QVariant& Value) const;
    void SetData(const QVariant& Value);
    // Runs OnValidate and the kind's own checks on a value about to be stored.
    virtual void Validate(const QVariant& Value);
    // Called by the data set after the value changed; runs OnChange.
    virtual void Change();

    std::function<void(TField* Sender)> OnChange;
    std::function<void(TField* Sender)> OnValidate;
    std::function<void(TField* Sender, QString& Text, bool DisplayText)> OnGetText;
    std::function<void(TField* Sender, const QString& Text)> OnSetText;

    // Lookup fields: the value of LookupResultField in LookupDataSet's record whose
    // LookupKeyFields equal this data set's KeyFields.
    TDataSet* LookupDataSet = nullptr;
    QString KeyFields;
    QString LookupKeyFields;
    QString LookupResultField;
    // Value a new record starts with (text form, converted through SetAsString).
    QString DefaultExpression;

protected:
    // The value through the data set's typed read; false when the data set has none for this
    // field, and the reader asks AsVariant.
    bool ReadScalar(TFieldScalar& Value) const;
    // Converts a value of any type to this kind's own value type; raises the platform's
    // conversion errors for text that is no valid value. Blank text converts to null for the
    // kinds that have no text value, so storing the result clears the field.
    virtual QVariant ConvertValue(const QVariant& Value) const;
    [[noreturn]] void AccessError(const QString& TypeName) const;
    [[noreturn]] void RangeError(double Value, double Min, double Max) const;
    void CheckInactive() const;

private:
    friend class TDataSet;
    friend class TFields;

    TDataSet* FDataSet = nullptr;
    QString FFieldName;
    QString FDisplayLabel;
    TFieldType FDataType;
    int FSize;
    int FFieldNo = 0;
    int FCalcIndex = -1;  // slot in the record's calculated values
    TFieldKind FFieldKind = fkData;
    bool FRequired = false;
    bool FReadOnly = false;
    bool FVisible = true;
};

class TStringField : public TField {
public:
    explicit TStringField(int Size = 20, TFieldType DataType = ftString);
    bool FixedChar() const { return DataType() == ftFixedChar || DataType() == ftFixedWideChar; }
    int DataSize() const override { return Size() + 1; }
    QString AsString() const override;
    void SetAsString(const QString& Value) override;
    int AsInteger() const override;
    void SetAsInteger(int Value) override;
    qint64 AsLargeInt() const override;
    void SetAsLargeInt(qint64 Value) override;
    double AsFloat() const override;
    void SetAsFloat(double Value) override;
    bool AsBoolean() const override;
    void SetAsBoolean(bool Value) override;
    QDateTime AsDateTime() const override;
    void SetAsDateTime(const QDateTime& Value) override;

protected:
    QVariant ConvertValue(const QVariant& Value) const override;
};

class TWideStringField : public TStringField {
public:
    explicit TWideStringField(int Size = 20, TFieldType DataType = ftWideString);
    int DataSize() const override { return (Size() + 1) * 2; }
};

class TGuidField : public TStringField {
public:
    TGuidField();
};

class TNumericField : public TField {
public:
    using TField::TField;
    QString DisplayFormat;
    QString EditFormat;
};

// Integer kinds: 8-, 16-, 32-bit (int values) and 64-bit (qlonglong values). MinValue and
// MaxValue narrow the allowed range when either is non-zero.
class TIntegerField : public TNumericField {
public:
    explicit TIntegerField(TFieldType DataType = ftInteger);
    int DataSize() const override;
    QString AsString() const override;
    void SetAsString(const QString& Value) override;
    int AsInteger() const override;
    void SetAsInteger(int Value) override;
    qint64 AsLargeInt() const override;
    void SetAsLargeInt(qint64 Value) override;
    double AsFloat() const override;
    void SetAsFloat(double Value) override;
    bool AsBoolean() const override;
    void SetAsBoolean(bool Value) override;
    void Validate(const QVariant& Value) override;
    qint64 MinValue = 0;
    qint64 MaxValue = 0;

protected:
    QVariant ConvertValue(const QVariant& Value) const override;
    qint64 TypeMin() const;
    qint64 TypeMax() const;
};

class TSmallintField : public TIntegerField {
public:
    TSmallintField() : TIntegerField(ftSmallint) {}
};

class TWordField : public TIntegerField {
public:
    TWordField() : TIntegerField(ftWord) {}
};

class TAutoIncField : public TIntegerField {
public:
    TAutoIncField() : TIntegerField(ftAutoInc) {}
};

class TLargeintField : public TIntegerField {
public:
    TLargeintField() : TIntegerField(ftLargeint) {}
};

class TFloatField : public TNumericField {
public:
    explicit TFloatField(TFieldType DataType = ftFloat);
    int DataSize() const override { return 8; }
    QString AsString() const override;
    void SetAsString(const QString& Value) override;
    int AsInteger() const override;
    void SetAsInteger(int Value) override;
    qint64 AsLargeInt() const override;
    void SetAsLargeInt(qint64 Value) override;
    double AsFloat() const override;
    void SetAsFloat(double Value) override;
    void Validate(const QVariant& Value) override;
    bool Currency = false;
    int Precision = 15;
    double MinValue = 0;
    double MaxValue = 0;

protected:
    QVariant ConvertValue(const QVariant& Value) const override;
};

class TCurrencyField : public TFloatField {
public:
    TCurrencyField();
};

class TBooleanField : public TField {
public:
    TBooleanField();
    int DataSize() const override { return 2; }
    QString AsString() const override;
    void SetAsString(const QString& Value) override;
    bool AsBoolean() const override;
    void SetAsBoolean(bool Value) override;
    int AsInteger() const override;
    void SetAsInteger(int Value) override;
    // "True text;False text".
    QString DisplayValues() const { return FDisplayValues; }
    void SetDisplayValues(const QString& Value);

protected:
    QVariant ConvertValue(const QVariant& Value) const override;

private:
    QString FDisplayValues = QStringLiteral("True;False");
    QString FTrueText = QStringLiteral("True");
    QString FFalseText = QStringLiteral("False");
};

// Date, time and date-time fields. AsDateTime of a time field is on 30 December 1899, the
// zero day of date-time values.
class TDateTimeField : public TField {
public:
    explicit TDateTimeField(TFieldType DataType = ftDateTime);
    int DataSize() const override { return DataType() == ftDateTime || DataType() == ftTimeStamp ? 8 : 4; }
    QString AsString() const override;
    void SetAsString(const QString& Value) override;
    QDateTime AsDateTime() const override;
    void SetAsDateTime(const QDateTime& Value) override;
    // The date-time number: days since 30 December 1899, the time of day as the fraction.
    double AsFloat() const override;
    void SetAsFloat(double Value) override;
    QString DisplayFormat;

protected:
    QVariant ConvertValue(const QVariant& Value) const override;
};

class TDateField : public TDateTimeField {
public:
    TDateField() : TDateTimeField(ftDate) {}
};

class TTimeField : public TDateTimeField {
public:
    TTimeField() : TDateTimeField(ftTime) {}
};

class TSQLTimeStampField : public TDateTimeField {
public:
    TSQLTimeStampField() : TDateTimeField(ftTimeStamp) {}
};

// Fixed and variable byte arrays kept in the record.
class TBytesField : public TField {
public:
    explicit TBytesField(int Size = 16, TFieldType DataType = ftBytes);
    int DataSize() const override { return DataType() == ftVarBytes ? Size() + 2 : Size(); }
    QString AsString() const override;
    void SetAsString(const QString& Value) override;

protected:
    QVariant ConvertValue(const QVariant& Value) const override;
};

class TVarBytesField : public TBytesField {
public:
    explicit TVarBytesField(int Size = 16) : TBytesField(Size, ftVarBytes) {}
};

// BLOB fields: values of any length, read and written whole or through streams
// (TDataSet::CreateBlobStream). Binary kinds hold QByteArray; memo kinds hold QString, whose
// stream form is UTF-8 for memos and UTF-16 (little-endian) for wide memos.
class TBlobField : public TField {
public:
    explicit TBlobField(TFieldType DataType = ftBlob);
    bool IsBlob() const override { return true; }
    QString AsString() const override;
    void SetAsString(const QString& Value) override;
    QByteArray AsBytes() const;
    void SetAsBytes(const QByteArray& Value);
    qint64 BlobSize() const;
    // Whether a stream changed the value since the record was read.
    bool Modified = false;

    void LoadFromStream(QIODevice& Stream);
    void SaveToStream(QIODevice& Stream) const;
    // Raise EDatabaseError naming the file when it cannot be opened.
    void LoadFromFile(const QString& FileName);
    void SaveToFile(const QString& FileName) const;

    // Stream form of a value of this field and back.
    QByteArray ValueToBytes(const QVariant& Value) const;
    QVariant BytesToValue(const QByteArray& Bytes) const;
    // The text a memo kind's stream form stands for (BytesToValue's text, without the QVariant).
    QString BytesToText(QByteArrayView Bytes) const;
    bool IsText() const {
        return DataType() == ftMemo || DataType() == ftFmtMemo || DataType() == ftWideMemo;
    }

protected:
    QVariant ConvertValue(const QVariant& Value) const override;
};

class TMemoField : public TBlobField {
public:
    TMemoField() : TBlobField(ftMemo) {}
};

class TWideMemoField : public TBlobField {
public:
    TWideMemoField() : TBlobField(ftWideMemo) {}
};

class TGraphicField : public TBlobField {
public:
    TGraphicField() : TBlobField(ftGraphic) {}
};

// The field kind the framework creates for a field type (string types, integer kinds, ...);
// null for types it has no field kind for.
std::unique_ptr<TField> CreateFieldForType(TFieldType DataType, int Size);

// The fields of a data set, owned by it, in display order.
class TFields {
public:
    explicit TFields(TDataSet* DataSet) : FDataSet(DataSet) {}
    TFields(const TFields&) = delete;
    TFields& operator=(const TFields&) = delete;
    ~TFields();

    // Takes ownership and attaches the field to the data set; raises on a duplicate name and
    // while the data set is open.
    TField* Add(std::unique_ptr<TField> Field);
    std::unique_ptr<TField> Remove(TField* Field);
    // Room for Count fields in all, so that making the fields of an opening grows the list once.
    void Reserve(int Count) { FList.reserve(static_cast<size_t>(Count > 0 ? Count : 0)); }
    void Clear();
    int Count() const { return static_cast<int>(FList.size()); }
    // Raises "Field index out of range".
    TField* Fields(int Index) const;
    TField* operator[](int Index) const { return Fields(Index); }
    int IndexOf(const TField* Field) const;
    // Name lookups ignore letter case.
    TField* FindField(const QString& FieldName) const;
    TField* FieldByName(const QString& FieldName) const;
    TField* FieldByNumber(int FieldNo) const;
    QStringList FieldNames() const;

private:
    TDataSet* FDataSet;
    std::vector<std::unique_ptr<TField>> FList;
};
