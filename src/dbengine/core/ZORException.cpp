#include "dbengine/core/ZORException.h"

#include "dbengine/core/ZORFormat.h"

EZORException::EZORException(int NativeErrorCode, const QString& ErrorMsg) : NativeError(NativeErrorCode) {
    SetMessage(ErrorMsg + QStringLiteral(" - Native error: ") + QString::asprintf("%.5d", NativeErrorCode));
}

EZORException::EZORException(int NativeErrorCode, const QString& ErrorMsg, const QVariantList& Args)
    : NativeError(NativeErrorCode) {
    QString text;
    if (!ZORTryFormat(ErrorMsg, Args, text)) text = ErrorMsg + QStringLiteral(" Arguments are invalid!");
    SetMessage(text + QStringLiteral(" - Native error: ") + QString::asprintf("%5d", NativeErrorCode));
}

void EZORException::SetMessage(const QString& message) {
    FMessage = message;
    FWhat = message.toUtf8();
}
