/*
 * Constructs the runtime's exceptions; the two floating-point faults supply their own fixed texts.
 */
#include "platform/runtime/Exceptions.h"

namespace kv::rt {

// what() reads the base's own converted copy, not message_.
Exception::Exception(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}

EZeroDivide::EZeroDivide() : EMathError(QStringLiteral("Floating point division by zero")) {}

EInvalidOp::EInvalidOp() : EMathError(QStringLiteral("Invalid floating point operation")) {}

}  // namespace kv::rt
