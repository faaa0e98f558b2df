/*
 * Turns what the typed readers of a field give into lines of text, so that two data sets can be
 * compared by comparing strings. A reader runs inside Outcome, which catches what it raises and
 * formats the result through the Show overload that its return type selects. An error thus becomes
 * one more comparable line and does not end the list.
 */
#include "FieldReadOutcomes.h"

#include "platform/dataset/DBTypes.h"

#include <cstring>
#include <exception>

namespace {

QString Show(bool Value) { return Value ? QStringLiteral("true") : QStringLiteral("false"); }
QString Show(int Value) { return QStringLiteral("int ") + QString::number(Value); }
QString Show(qint64 Value) { return QStringLiteral("int64 ") + QString::number(Value); }
// The bit pattern tells apart values that could print alike, such as NaNs with different payloads;
// 2.5 gives 4004000000000000.
QString Show(double Value) {
    quint64 bits = 0;
    std::memcpy(&bits, &Value, sizeof bits);
    return QStringLiteral("double %1 (%2)").arg(QString::number(Value, 'g', 17)).arg(bits, 16, 16, QLatin1Char('0'));
}
QString Show(const QString& Value) {
    return Value.isNull() ? QStringLiteral("null text") : QStringLiteral("text \"%1\"").arg(Value);
}
QString Show(const QDateTime& Value) {
    return Value.isValid() ? QStringLiteral("date-time ") + Value.toString(Qt::ISODateWithMs)
                           : QStringLiteral("invalid date-time");
}

// EDatabaseError is caught first, so its own message is used and a std::exception gets a different
// prefix.
template <class F>
QString Outcome(const char* Reader, F Read) {
    QString shown;
    try {
        shown = Show(Read());
    } catch (const EDatabaseError& e) {
        shown = QStringLiteral("error: ") + e.Message();
    } catch (const std::exception& e) {
        shown = QStringLiteral("other error: ") + QString::fromUtf8(e.what());
    }
    return QString::fromLatin1(Reader) + QStringLiteral(": ") + shown;
}

}  // namespace

QStringList FieldReadOutcomes(const TField* Field) {
    return {
        Outcome("IsNull", [&] { return Field->IsNull(); }),
        Outcome("AsString", [&] { return Field->AsString(); }),
        Outcome("AsInteger", [&] { return Field->AsInteger(); }),
        Outcome("AsLargeInt", [&] { return Field->AsLargeInt(); }),
        Outcome("AsFloat", [&] { return Field->AsFloat(); }),
        Outcome("AsBoolean", [&] { return Field->AsBoolean(); }),
        Outcome("AsDateTime", [&] { return Field->AsDateTime(); }),
        Outcome("DisplayText", [&] { return Field->DisplayText(); }),
    };
}

std::string FieldReadOutcomesText(const TField* Field) {
    return FieldReadOutcomes(Field).join(QLatin1Char('\n')).toStdString();
}
