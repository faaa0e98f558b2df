#include "dbengine/core/ZORLocale.h"

#include <atomic>
#include <mutex>

namespace {

std::mutex LocaleLock;
kv::rt::TFormatSettings* Settings = nullptr;  // guarded by LocaleLock; null means the user's
std::atomic<kv::rt::LCID> DefaultLocale{kv::rt::LOCALE_USER_DEFAULT};

}  // namespace

const kv::rt::TFormatSettings& ZORFormatSettings() {
    std::lock_guard<std::mutex> guard(LocaleLock);
    return Settings ? *Settings : kv::rt::SystemFormatSettings();
}

void SetZORFormatSettings(const kv::rt::TFormatSettings& Value) {
    std::lock_guard<std::mutex> guard(LocaleLock);
    // The old object stays alive: callers may still hold a reference to it. Replacing settings is
    // a rare, start-up or test-time act, so the few copies left behind do not matter.
    Settings = new kv::rt::TFormatSettings(Value);
}

kv::rt::LCID ZORDefaultLocale() {
    return DefaultLocale.load();
}

void SetZORDefaultLocale(kv::rt::LCID Locale) {
    DefaultLocale.store(Locale);
}

void ResetZORLocale() {
    {
        std::lock_guard<std::mutex> guard(LocaleLock);
        Settings = nullptr;
    }
    DefaultLocale.store(kv::rt::LOCALE_USER_DEFAULT);
}
