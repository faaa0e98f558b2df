/*
 * Builds the engine's exception and turns errors of lower layers into it. Both constructors append
 * the native code to the text. ZORRaiseAsEngineError rethrows the current exception to learn its
 * type, and ZORRaiseIntegerOverflow goes through it as well.
 */
#include "dbengine/core/ZORException.h"

#include "platform/dataset/DBTypes.h"
#include "platform/runtime/Exceptions.h"

#include <new>

EZORException::EZORException(int NativeErrorCode, const QString& ErrorMsg) : NativeError(NativeErrorCode) {
    SetMessage(ErrorMsg + QStringLiteral(" - Native error: ") + QString::asprintf("%.5d", NativeErrorCode));
}

EZORException::EZORException(int NativeErrorCode, const QString& ErrorMsg,
                             std::initializer_list<kv::rt::TVarRec> Args)
    : NativeError(NativeErrorCode) {
    QString text;
    try {
        // Messages are the engine's own, not the user's: no locale, so numbers read the same everywhere.
        text = kv::rt::Format(ErrorMsg, Args, kv::rt::TFormatSettings::Invariant());
    } catch (const kv::rt::Exception&) {
        // A bad format must not replace the error being reported with a formatting error.
        text = ErrorMsg + QStringLiteral(" Arguments are invalid!");
    }
    SetMessage(text + QStringLiteral(" - Native error: ") + QString::asprintf("%5d", NativeErrorCode));
}

void EZORException::SetMessage(const QString& message) {
    FMessage = message;
    // Kept as a member so that the pointer from what() lives as long as the exception.
    FWhat = message.toUtf8();
}

void ZORRaiseCorruptDatabase() {
    throw EZORException(ZORCorruptDatabaseCode, QStringLiteral("Invalid database format"));
}

void ZORRaiseAsEngineError(int Code, const QString& Context) {
    QString text;
    try {
        // With no exception being handled, this bare throw would end the program.
        throw;
    } catch (const EZORException&) {
        throw;
    } catch (const kv::rt::Exception& e) {
        text = e.Message();
    } catch (const EDatabaseError& e) {
        text = e.Message();
    } catch (const std::bad_alloc&) {
        text = QStringLiteral("Out of memory");
    } catch (const std::exception& e) {
        text = QString::fromUtf8(e.what());
    } catch (...) {
        // The edge where whatever a lower layer raised becomes the engine's error: not swallowed.
        text = QStringLiteral("Unknown error");
    }
    if (!Context.isEmpty()) text = Context + QStringLiteral(": ") + text;
    // The text goes in as an argument, so percent signs in it are not read as format codes.
    throw EZORException(Code, QStringLiteral("%s"), {text});
}

void ZORRaiseIntegerOverflow(int Code, const QString& Context) {
    try {
        // Thrown and caught on the spot to give ZORRaiseAsEngineError a current exception to
        // rethrow.
        throw kv::rt::EIntOverflow(QStringLiteral("Integer overflow"));
    } catch (const kv::rt::EIntOverflow&) {
        ZORRaiseAsEngineError(Code, Context);
    }
}
