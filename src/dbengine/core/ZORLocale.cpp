#include "dbengine/core/ZORLocale.h"

#include <QCollator>

#include <atomic>
#include <mutex>

namespace {

std::mutex LocaleLock;
kv::rt::TFormatSettings* Settings = nullptr;  // guarded by LocaleLock; null means the user's
QLocale* CollationLocale = nullptr;
// Bumped on every change so that per-thread collators notice.
std::atomic<int> Generation{0};

}  // namespace

const kv::rt::TFormatSettings& ZORFormatSettings() {
    std::lock_guard<std::mutex> guard(LocaleLock);
    return Settings ? *Settings : kv::rt::SystemFormatSettings();
}

void SetZORFormatSettings(const kv::rt::TFormatSettings& Value) {
    std::lock_guard<std::mutex> guard(LocaleLock);
    // The old object stays alive: callers may still hold a reference to it. Replacing settings is
    // a rare, start-up or test-time act, so the few leaked copies do not matter.
    Settings = new kv::rt::TFormatSettings(Value);
}

QLocale ZORDefaultLocale() {
    std::lock_guard<std::mutex> guard(LocaleLock);
    return CollationLocale ? *CollationLocale : QLocale::system();
}

void SetZORDefaultLocale(const QLocale& Locale) {
    {
        std::lock_guard<std::mutex> guard(LocaleLock);
        delete CollationLocale;
        CollationLocale = new QLocale(Locale);
    }
    ++Generation;
}

void ResetZORLocale() {
    {
        std::lock_guard<std::mutex> guard(LocaleLock);
        Settings = nullptr;
        delete CollationLocale;
        CollationLocale = nullptr;
    }
    ++Generation;
}

int ZORCompareText(const QString& A, const QString& B, bool CaseInsensitive, const QLocale& Locale) {
    // Building a collator is costly and index searches compare constantly: keep one per thread,
    // locale and case rule.
    struct Cached {
        int generation = -1;
        QString name;
        std::unique_ptr<QCollator> exact, folded;
    };
    thread_local Cached cache;
    const int generation = Generation.load();
    if (cache.generation != generation || cache.name != Locale.name() || !cache.exact) {
        cache.generation = generation;
        cache.name = Locale.name();
        cache.exact = std::make_unique<QCollator>(Locale);
        cache.exact->setCaseSensitivity(Qt::CaseSensitive);
        cache.folded = std::make_unique<QCollator>(Locale);
        cache.folded->setCaseSensitivity(Qt::CaseInsensitive);
    }
    const int c = (CaseInsensitive ? cache.folded : cache.exact)->compare(A, B);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}
