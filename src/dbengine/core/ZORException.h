#pragma once

#include <QString>

#include <initializer_list>
#include "platform/runtime/NumberFormat.h"

#include <exception>

// The one exception the engine raises for its own failures. The native code names the site
// that raised it, so a message seen by a user can be traced to one place in the engine.
class EZORException : public std::exception {
public:
    // Message + " - Native error: " + the code zero-padded to five digits.
    EZORException(int NativeErrorCode, const QString& ErrorMsg);
    // ErrorMsg formatted with Args ("%s", "%d", ...); a format that does not fit its arguments
    // keeps the raw text followed by " Arguments are invalid!". The code is right-aligned in five
    // columns here, as the engine has always printed it.
    EZORException(int NativeErrorCode, const QString& ErrorMsg, std::initializer_list<kv::rt::TVarRec> Args);

    int NativeError = 0;

    const QString& Message() const { return FMessage; }
    const char* what() const noexcept override { return FWhat.constData(); }

private:
    void SetMessage(const QString& message);

    QString FMessage;
    QByteArray FWhat;
};

// The error every reader raises for stored bytes that contradict their own sizes (a count, offset
// or reference that would reach outside its page or buffer).
constexpr int ZORCorruptDatabaseCode = 20237;
[[noreturn]] void ZORRaiseCorruptDatabase();

// Call only inside a catch handler, where the engine calls into the runtime, the standard library or
// a data set: raises what was caught as the engine's error Code with the lower layer's own text
// (Context, when given, put in front as "Context: text"). An EZORException passes unchanged, so
// nested boundaries keep the innermost code.
[[noreturn]] void ZORRaiseAsEngineError(int Code, const QString& Context = QString());

// A size, offset, count, id or value that would leave its integer type is refused, never wrapped:
// raised as the engine error Code with the platform's own overflow text, as ZORRaiseAsEngineError
// would report the platform's overflow error.
[[noreturn]] void ZORRaiseIntegerOverflow(int Code, const QString& Context = QString());
