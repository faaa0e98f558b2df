#pragma once

#include "dbengine/core/ZORConverts.h"
#include "dbengine/core/ZORTypes.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

class TZORStream;

// One value of one base type, or null. Field values, literals, defaults, parameters and search keys
// all travel in it. A value keeps its type once it has one: typed setters convert into it.
class TZORVariant {
public:
    explicit TZORVariant(TZORBaseFieldType DataType = bftUnknown);
    ~TZORVariant();
    TZORVariant(const TZORVariant&) = delete;
    TZORVariant& operator=(const TZORVariant&) = delete;

    void Clear(TZORBaseFieldType DataType = bftUnknown);
    void SetNull(TZORBaseFieldType DataType = bftUnknown);
    bool GetIsNull() const { return FIsNull || !FPData; }
    void SetDataType(TZORBaseFieldType DataType);
    void Assign(const TZORVariant* Source, bool CopyDataFlag);
    void SetData(const void* Buffer, qint32 Size, TZORBaseFieldType DataType, bool CopyDataFlag);
    bool CopyDataToAddress(void* Buffer, qint32 MaxSize) const;
    void Cast(TZORBaseFieldType NewDataType);
    void TryToReduceWideStringToAnsiString();

    bool IsNumericDataType() const { return IsNumericFieldType(FDataType); }
    bool IsStringDataType() const { return IsStringFieldType(FDataType); }
    bool IsWideStringDataType() const { return IsWideStringFieldType(FDataType); }
    bool IsBlobDataType() const { return IsBLOBFieldType(FDataType); }
    bool IsDateTimeDataType() const { return IsDateTimeFieldType(FDataType); }
    qint32 StrLen() const;

    void LoadFromStream(TZORStream* Stream);
    void SaveToStream(TZORStream* Stream) const;

    TZORBaseFieldType DataType() const { return FDataType; }
    qint32 DataSize() const { return FDataSize; }
    const void* Data() const { return FPData; }
    bool IsDataLinked() const { return FIsDataLinked; }

    void SetDataAsSignedInt8(qint8 Value);
    qint8 GetDataAsSignedInt8() const;
    void SetDataAsSignedInt16(qint16 Value);
    qint16 GetDataAsSignedInt16() const;
    void SetDataAsSignedInt32(qint32 Value);
    qint32 GetDataAsSignedInt32() const;
    void SetDataAsSignedInt64(qint64 Value);
    qint64 GetDataAsSignedInt64() const;
    void SetDataAsUnsignedInt8(quint8 Value);
    quint8 GetDataAsUnsignedInt8() const;
    void SetDataAsUnsignedInt16(quint16 Value);
    quint16 GetDataAsUnsignedInt16() const;
    void SetDataAsUnsignedInt32(quint32 Value);
    quint32 GetDataAsUnsignedInt32() const;
    void SetDataAsAnsiString(const QByteArray& Value);
    QByteArray GetDataAsAnsiString() const;
    void SetDataAsWideString(const QString& Value);
    QString GetDataAsWideString() const;
    void SetDataAsSingle(float Value);
    float GetDataAsSingle() const;
    void SetDataAsDouble(double Value);
    double GetDataAsDouble() const;
    void SetDataAsExtended(long double Value);
    long double GetDataAsExtended() const;
    void SetDataAsZORDate(qint32 Value);
    qint32 GetDataAsZORDate() const;
    void SetDataAsTDate(TZORPlatformDateTime Value);
    TZORPlatformDateTime GetDataAsTDate() const;
    void SetDataAsZORTime(qint32 Value);
    qint32 GetDataAsZORTime() const;
    void SetDataAsTTime(TZORPlatformDateTime Value);
    TZORPlatformDateTime GetDataAsTTime() const;
    void SetDataAsZORDateTime(const TZORDateTime& Value);
    TZORDateTime GetDataAsZORDateTime() const;
    void SetDataAsTDateTime(TZORPlatformDateTime Value);
    TZORPlatformDateTime GetDataAsTDateTime() const;
    void SetDataAsBoolean(bool Value);
    bool GetDataAsBoolean() const;
    void SetDataAsCurrency(double Value);
    double GetDataAsCurrency() const;

    // Qt variants stand for the platform's: an invalid or null QVariant is null, QString is wide
    // text, QByteArray single-byte text, QDateTime/QDate/QTime a date-time.
    void SetDataAsVariant(const QVariant& Value);
    QVariant GetDataAsVariant() const;

    void InvertValue();
    void Add(const TZORVariant* Value);
    void Mul(const TZORVariant* Value);
    void Division(const TZORVariant* Value);
    TZORCompareResult Compare(const TZORVariant* Value, bool TrueFalseNullLogic, bool CaseInsensitive,
                              bool PartialKey) const;

    // A new buffer of the memory manager holding one value of the type.
    static void AllocMemAndSetData(TZORBaseFieldType DataType, const void* Data, void*& Buffer, qint32& Size);
    static void AllocMemAndSetData(const QByteArray& Text, void*& Buffer, qint32& Size);
    static void AllocMemAndSetData(const QString& Text, void*& Buffer, qint32& Size);

private:
    // Values up to this size (every fixed-size type, short text) live inside the variant, so that
    // setting one allocates nothing.
    static constexpr qint32 InlineSize = 16;

    void FreeData();
    // Room for Size bytes the variant owns: its own inline room where it fits, else a new block.
    void* NewBuffer(qint32 Size);
    void TakeBuffer(void* Buffer, qint32 Size);
    void SetDataValue(const void* Data, TZORBaseFieldType DataType);
    void SetStringValue(const QByteArray* Ansi, const QString* Wide, TZORBaseFieldType DataType);
    // Copies the value, as DataType, into Data (which has room for the type's memory size).
    void GetDataValue(void* Data, TZORBaseFieldType DataType) const;
    QByteArray GetAnsiValue() const;
    QString GetWideValue() const;
    template <class T>
    T GetFixed(TZORBaseFieldType DataType) const;
    enum class TArithmetic { Add, Mul, Div };
    void Arithmetic(const TZORVariant* Value, TArithmetic Op);
    static qint64 IntegerArithmetic(qint64 a, qint64 b, TZORBaseFieldType common, TArithmetic Op);
    static long double FloatArithmetic(long double a, long double b, TArithmetic Op);

    TZORBaseFieldType FDataType = bftUnknown;
    qint32 FDataSize = 0;
    void* FPData = nullptr;
    bool FIsDataLinked = false;
    bool FIsNull = true;
    alignas(16) unsigned char FInline[InlineSize];
};
