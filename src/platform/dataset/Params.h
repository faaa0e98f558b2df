#pragma once

// Parameters of statements and stored requests: named, typed values that a data set sends
// with its command text.

#include "platform/dataset/DBTypes.h"

#include <QDateTime>
#include <QVariant>

#include <memory>
#include <vector>

class TParams;

class TParam {
public:
    TParam() = default;
    TParam(const QString& Name, TFieldType DataType, TParamType ParamType)
        : Name(Name), DataType(DataType), ParamType(ParamType) {}

    QString Name;
    TFieldType DataType = ftUnknown;
    TParamType ParamType = ptUnknown;
    // Whether a value was given (a null counts once it was given explicitly).
    bool Bound = false;
    int Size = 0;
    int Precision = 0;
    int NumericScale = 0;

    QVariant Value() const { return FValue; }
    // Takes the value's type when the parameter has none yet.
    void SetValue(const QVariant& Value);
    bool IsNull() const { return FValue.isNull(); }
    void Clear() { FValue = QVariant(); }

    QString AsString() const { return FValue.toString(); }
    void SetAsString(const QString& Value) { SetTyped(ftString, Value); }
    int AsInteger() const { return FValue.toInt(); }
    void SetAsInteger(int Value) { SetTyped(ftInteger, Value); }
    qint64 AsLargeInt() const { return FValue.toLongLong(); }
    void SetAsLargeInt(qint64 Value) { SetTyped(ftLargeint, static_cast<qlonglong>(Value)); }
    double AsFloat() const { return FValue.toDouble(); }
    void SetAsFloat(double Value) { SetTyped(ftFloat, Value); }
    bool AsBoolean() const { return FValue.toBool(); }
    void SetAsBoolean(bool Value) { SetTyped(ftBoolean, Value); }
    QDateTime AsDateTime() const { return FValue.toDateTime(); }
    void SetAsDateTime(const QDateTime& Value) { SetTyped(ftDateTime, Value); }
    QByteArray AsBlob() const { return FValue.toByteArray(); }
    void SetAsBlob(const QByteArray& Value) { SetTyped(ftBlob, Value); }
    QString AsMemo() const { return FValue.toString(); }
    void SetAsMemo(const QString& Value) { SetTyped(ftMemo, Value); }

    // Copies name, types, value, bound flag, size, precision and scale.
    void Assign(const TParam& Source);
    // As Assign, but keeps this parameter's own kind (input, output, ...) unless it has none.
    void AssignParam(const TParam& Source);

private:
    void SetTyped(TFieldType Type, const QVariant& Value);

    QVariant FValue;
};

class TParams {
public:
    TParams() = default;
    TParams(const TParams&) = delete;
    TParams& operator=(const TParams&) = delete;

    int Count() const { return static_cast<int>(FItems.size()); }
    TParam* Items(int Index) const;
    TParam* operator[](int Index) const { return Items(Index); }
    TParam* CreateParam(TFieldType DataType, const QString& Name, TParamType ParamType);
    TParam* AddParam(std::unique_ptr<TParam> Param);
    void RemoveParam(TParam* Param);
    void Clear() { FItems.clear(); }
    // Name lookups ignore letter case and give the first parameter of that name.
    TParam* FindParam(const QString& Name) const;
    // Raises "Parameter 'X' not found".
    TParam* ParamByName(const QString& Name) const;
    // Replaces this list by copies of Source's parameters.
    void Assign(const TParams& Source);
    // Gives each parameter of Value to the first parameter here with its name; names that are
    // not here are dropped.
    void AssignValues(const TParams& Value);
    bool IsEqual(const TParams& Value) const;
    // Values of a ";"-separated list of names: one value or a QVariantList.
    QVariant ParamValues(const QString& Names) const;
    void SetParamValues(const QString& Names, const QVariant& Values);

    // Replaces every parameter reference in SQL by "?" and returns the text; with DoCreate,
    // adds one parameter per reference in order of appearance (a name used twice gives two).
    // A reference is a colon outside '...', "..." and `...` literals followed by a name that
    // ends at a blank, ",", ";", ")", a line break or the end, or by a name in one of those
    // quotes. "::" stands for one colon. A colon with no name after it is left as it is.
    QString ParseSQL(const QString& SQL, bool DoCreate);

private:
    std::vector<std::unique_ptr<TParam>> FItems;
};
