#pragma once

// The run-time library's exceptions: a failed text-to-number or text-to-date conversion
// (EConvertError), an integer overflow (EIntOverflow), a failed file or I/O operation (EInOutError,
// EOSError with the operating-system error), a settings file that could not be written
// (EIniFileException), a floating-point fault that a computation checks for itself instead of
// letting an infinity or NaN through (EMathError, with EZeroDivide and EInvalidOp). All derive
// from kv::rt::Exception, itself a std::runtime_error, so callers
// catch either the precise kind or everything the runtime raises.

#include <QString>

#include <stdexcept>

namespace kv::rt {

class Exception : public std::runtime_error {
public:
    explicit Exception(const QString& message);
    // The message as the user reads it (what() holds the same text in UTF-8).
    const QString& Message() const noexcept { return message_; }

private:
    QString message_;
};

class EConvertError : public Exception {
public:
    using Exception::Exception;
};

class EIntOverflow : public Exception {
public:
    using Exception::Exception;
};

// A file operation failed; ErrorCode() is the errno value (0 when none applies).
class EInOutError : public Exception {
public:
    EInOutError(const QString& message, int errorCode = 0) : Exception(message), errorCode_(errorCode) {}
    int ErrorCode() const noexcept { return errorCode_; }

private:
    int errorCode_;
};

// An operating-system call failed; ErrorCode() is the errno value.
class EOSError : public EInOutError {
public:
    using EInOutError::EInOutError;
};

class EIniFileException : public Exception {
public:
    using Exception::Exception;
};

// The floating-point faults. Numeric code tests its divisors and arguments and raises these,
// so that a failed computation ends in an error and never in an infinity or NaN on screen.
class EMathError : public Exception {
public:
    using Exception::Exception;
};

// "Floating point division by zero"
class EZeroDivide : public EMathError {
public:
    EZeroDivide();
};

// "Invalid floating point operation"
class EInvalidOp : public EMathError {
public:
    EInvalidOp();
};

}  // namespace kv::rt
