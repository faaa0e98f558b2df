#pragma once

// TCriticalSection: the engine's lock of a database, a stream or a lock manager. The owning thread
// may enter it again (each Enter needs its Leave), as the original's critical sections allow;
// TCriticalSectionGuard leaves on every exit path.

#include <mutex>

namespace kv::rt {

class TCriticalSection {
public:
    void Enter() { mutex_.lock(); }
    bool TryEnter() { return mutex_.try_lock(); }
    void Leave() { mutex_.unlock(); }

private:
    std::recursive_mutex mutex_;
};

class TCriticalSectionGuard {
public:
    explicit TCriticalSectionGuard(TCriticalSection& section) : section_(section) { section_.Enter(); }
    ~TCriticalSectionGuard() { section_.Leave(); }
    TCriticalSectionGuard(const TCriticalSectionGuard&) = delete;
    TCriticalSectionGuard& operator=(const TCriticalSectionGuard&) = delete;

private:
    TCriticalSection& section_;
};

}  // namespace kv::rt
