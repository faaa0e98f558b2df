#pragma once

// Numbers to text and back, with the run-time library's rules: IntToStr, IntToHex, FloatToStr
// (general format, 15 significant digits), FloatToStrF, FormatFloat ("#,##0.00" patterns),
// CurrToStr, Format (%s %d %u %x %e %f %g %n %m %p with index, '-', width, precision and '*'),
// StrToInt/StrToInt64/StrToFloat/StrToCurr/StrToBool with Try... and ...Def forms. Failed
// conversions raise EConvertError. Every locale-dependent call takes a TFormatSettings; the
// overloads without one use SystemFormatSettings().

#include "platform/runtime/FormatSettings.h"

#include <QString>

#include <initializer_list>

namespace kv::rt {

enum TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };

QString IntToStr(qint64 value);
QString UIntToStr(quint64 value);
// Upper-case hexadecimal of the value's two's complement, at least `digits` digits.
QString IntToHex(quint64 value, int digits);

QString FloatToStr(double value, const TFormatSettings& fs = SystemFormatSettings());
QString FloatToStrF(double value, TFloatFormat format, int precision, int digits,
                    const TFormatSettings& fs = SystemFormatSettings());
QString FormatFloat(const QString& format, double value, const TFormatSettings& fs = SystemFormatSettings());

// Currency values are doubles kept at four decimals (banker's rounding, as the currency type does).
double RoundToCurrency(double value);
QString CurrToStr(double value, const TFormatSettings& fs = SystemFormatSettings());
QString CurrToStrF(double value, TFloatFormat format, int digits,
                   const TFormatSettings& fs = SystemFormatSettings());

// Integers: optional leading blanks, sign, decimal digits or hexadecimal after '$' or "0x".
int StrToInt(const QString& text);
bool TryStrToInt(const QString& text, int& value);
int StrToIntDef(const QString& text, int defaultValue);
qint64 StrToInt64(const QString& text);
bool TryStrToInt64(const QString& text, qint64& value);
qint64 StrToInt64Def(const QString& text, qint64 defaultValue);

// Floats: blanks around, sign, digits with fs.DecimalSeparator, optional exponent; no thousand
// separators. Values beyond the double range are errors, not infinities.
double StrToFloat(const QString& text, const TFormatSettings& fs = SystemFormatSettings());
bool TryStrToFloat(const QString& text, double& value, const TFormatSettings& fs = SystemFormatSettings());
double StrToFloatDef(const QString& text, double defaultValue,
                     const TFormatSettings& fs = SystemFormatSettings());
double StrToCurr(const QString& text, const TFormatSettings& fs = SystemFormatSettings());
bool TryStrToCurr(const QString& text, double& value, const TFormatSettings& fs = SystemFormatSettings());

// "True"/"False" with useBoolStrs, else "-1"/"0".
QString BoolToStr(bool value, bool useBoolStrs = false);
// "true"/"false" in any case, or any number (non-zero is true).
bool StrToBool(const QString& text);
bool TryStrToBool(const QString& text, bool& value);

// One argument of Format.
class TVarRec {
public:
    enum Kind { vtInt32, vtUInt32, vtInt64, vtUInt64, vtDouble, vtString, vtPointer };
    TVarRec(int v) : kind_(vtInt32), i_(v) {}
    TVarRec(unsigned int v) : kind_(vtUInt32), u_(v) {}
    TVarRec(long v) : kind_(vtInt64), i_(v) {}
    TVarRec(unsigned long v) : kind_(vtUInt64), u_(v) {}
    TVarRec(long long v) : kind_(vtInt64), i_(v) {}
    TVarRec(unsigned long long v) : kind_(vtUInt64), u_(v) {}
    TVarRec(double v) : kind_(vtDouble), d_(v) {}
    TVarRec(const QString& v) : kind_(vtString), s_(v) {}
    TVarRec(const char* v) : kind_(vtString), s_(QString::fromUtf8(v)) {}
    TVarRec(QChar v) : kind_(vtString), s_(v) {}
    TVarRec(const void* v) : kind_(vtPointer), u_(reinterpret_cast<quintptr>(v)) {}

    Kind kind() const { return kind_; }
    bool isInteger() const { return kind_ <= vtUInt64; }
    qint64 asInt64() const { return kind_ == vtUInt32 || kind_ == vtUInt64 ? qint64(u_) : i_; }
    quint64 asUInt64() const;
    double asDouble() const { return d_; }
    const QString& asString() const { return s_; }

private:
    Kind kind_;
    qint64 i_ = 0;
    quint64 u_ = 0;
    double d_ = 0;
    QString s_;
};

QString Format(const QString& format, std::initializer_list<TVarRec> args,
               const TFormatSettings& fs = SystemFormatSettings());

}  // namespace kv::rt
