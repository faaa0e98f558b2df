#pragma once

// Regular expressions over byte text with bounded work. Mail is outside input: a subject built to
// make a backtracking pattern explode must cost a bounded amount of time, not hang the import.
// Each search gives up after a fixed number of matching steps and then counts as "no match";
// Exhausted() tells a caller that wants to know that this happened.

#include <QByteArray>

#include <memory>

namespace kv::mail {

class LimitedRegex {
public:
    struct Options {
        bool multiLine = false;  // "^" also after every line break
        // Steps one search may take before it gives up (PCRE2's match limit).
        unsigned matchLimit = 1'000'000;
    };

    // Throws std::invalid_argument, naming the pattern's fault, when the pattern does not compile.
    explicit LimitedRegex(const QByteArray& pattern);
    LimitedRegex(const QByteArray& pattern, Options options);
    ~LimitedRegex();
    LimitedRegex(const LimitedRegex&) = delete;
    LimitedRegex& operator=(const LimitedRegex&) = delete;

    struct Match {
        qsizetype start = -1;  // -1: no match
        qsizetype end = -1;
        explicit operator bool() const { return start >= 0; }
    };
    // The first match at or after `from`.
    Match Find(QByteArrayView subject, qsizetype from = 0) const;
    // Whether the last search stopped at its limit.
    bool Exhausted() const { return exhausted_; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    mutable bool exhausted_ = false;
};

}  // namespace kv::mail
