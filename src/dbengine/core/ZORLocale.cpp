#include "dbengine/core/ZORLocale.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace {

std::mutex LocaleLock;
kv::rt::TFormatSettings* Settings = nullptr;  // guarded by LocaleLock; null means the user's
// Every settings object ever set stays alive until exit: callers may still hold a reference to an
// older one. Settings change rarely (start-up, tests), so the list stays short.
std::vector<std::unique_ptr<kv::rt::TFormatSettings>> AllSettings;
std::atomic<kv::rt::LCID> DefaultLocale{kv::rt::LOCALE_USER_DEFAULT};

}  // namespace

const kv::rt::TFormatSettings& ZORFormatSettings() {
    std::lock_guard<std::mutex> guard(LocaleLock);
    return Settings ? *Settings : kv::rt::SystemFormatSettings();
}

void SetZORFormatSettings(const kv::rt::TFormatSettings& Value) {
    std::lock_guard<std::mutex> guard(LocaleLock);
    AllSettings.push_back(std::make_unique<kv::rt::TFormatSettings>(Value));
    Settings = AllSettings.back().get();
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
