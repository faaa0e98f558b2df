#include "platform/runtime/Exceptions.h"

namespace kv::rt {

Exception::Exception(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}

}  // namespace kv::rt
