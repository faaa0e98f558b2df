/*
 * Builds the message in one pass from left to right: plain characters are copied, and each
 * directive takes the next argument, checks its kind, turns it into text and pads it. A directive
 * is read in fixed order: minus sign, width, precision, letter. The first thing that does not fit
 * ends the pass with false, while arguments left over at the end are ignored.
 */
#include "dbengine/core/ZORFormat.h"

namespace {

bool IsIntegerVariant(const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar:
        case QMetaType::Long:
        case QMetaType::ULong:
            return true;
        default:
            return false;
    }
}

bool IsFloatVariant(const QVariant& v) {
    return v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float;
}

bool IsStringVariant(const QVariant& v) {
    return v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QByteArray ||
           v.typeId() == QMetaType::QChar;
}

// A width is a minimum and never cuts the text. With left set the text stands first and the spaces
// follow it.
QString Pad(const QString& s, int width, bool left) {
    if (width <= s.size()) return s;
    const QString fill(width - s.size(), QLatin1Char(' '));
    return left ? s + fill : fill + s;
}

}  // namespace

bool ZORTryFormat(const QString& Format, const QVariantList& Args, QString& Result) {
    QString out;
    int argNo = 0;
    const int n = Format.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = Format[i];
        if (c != QLatin1Char('%')) {
            out += c;
            continue;
        }
        if (++i >= n) return false;
        if (Format[i] == QLatin1Char('%')) {
            out += QLatin1Char('%');
            continue;
        }
        bool left = false;
        if (Format[i] == QLatin1Char('-')) {
            left = true;
            if (++i >= n) return false;
        }
        int width = 0;
        while (i < n && Format[i].isDigit()) width = width * 10 + Format[i++].digitValue();
        int prec = -1;
        if (i < n && Format[i] == QLatin1Char('.')) {
            ++i;
            prec = 0;
            while (i < n && Format[i].isDigit()) prec = prec * 10 + Format[i++].digitValue();
        }
        if (i >= n || argNo >= Args.size()) return false;
        const QVariant& arg = Args[argNo++];
        QString piece;
        switch (Format[i].toLower().unicode()) {
            case 'd': {
                if (!IsIntegerVariant(arg)) return false;
                const qlonglong v = arg.toLongLong();
                // The value becomes unsigned before it is negated, so that the lowest 64-bit
                // number, whose magnitude no signed 64-bit integer holds, still gives its digits.
                QString digits = QString::number(v < 0 ? -(qulonglong)v : (qulonglong)v);
                // For integers the precision is a least number of digits. The sign is added after
                // the zeros, so "%.3d" with -7 gives "-007".
                if (prec > digits.size()) digits = QString(prec - digits.size(), QLatin1Char('0')) + digits;
                piece = v < 0 ? QLatin1Char('-') + digits : digits;
                break;
            }
            case 'u':
            case 'x': {
                if (!IsIntegerVariant(arg)) return false;
                qulonglong v = arg.toULongLong();
                // A negative 32-bit argument prints as its unsigned 32-bit pattern.
                if (arg.typeId() == QMetaType::Int) v = quint32(arg.toInt());
                QString digits = Format[i].toLower() == QLatin1Char('u') ? QString::number(v)
                                                                         : QString::number(v, 16).toUpper();
                if (prec > digits.size()) digits = QString(prec - digits.size(), QLatin1Char('0')) + digits;
                piece = digits;
                break;
            }
            case 's': {
                if (!IsStringVariant(arg)) return false;
                piece = arg.toString();
                // For text the precision is an upper limit: "%.3s" with "table" gives "tab".
                if (prec >= 0) piece.truncate(prec);
                break;
            }
            case 'f':
            case 'e':
            case 'g': {
                if (!IsFloatVariant(arg)) return false;
                const char kind = char(Format[i].toLower().unicode());
                // Without a precision, 'g' shows up to 15 significant digits, while 'f' and 'e'
                // show 2 decimals.
                piece = QString::number(arg.toDouble(), kind == 'g' ? 'g' : kind,
                                        prec >= 0 ? prec : (kind == 'g' ? 15 : 2));
                break;
            }
            default:
                return false;
        }
        out += Pad(piece, width, left);
    }
    // Result is written only here, so a false return leaves the caller's string as it was.
    Result = out;
    return true;
}
