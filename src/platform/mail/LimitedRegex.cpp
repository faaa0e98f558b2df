/*
 * Compiles a byte pattern with PCRE2 once and runs searches under a step limit. The constructor
 * builds the compiled code, a context that carries the limits and a result block sized for the
 * pattern; Find reuses all three and reports a byte range plus a flag. Since searches write to
 * that shared block and flag, one object must not be searched from two threads at once.
 */
#include "platform/mail/LimitedRegex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <stdexcept>
#include <string>

namespace kv::mail {

struct LimitedRegex::Impl {
    pcre2_code* code = nullptr;
    pcre2_match_context* context = nullptr;
    pcre2_match_data* data = nullptr;
    ~Impl() {
        // PCRE2's free functions accept null, so this also works when the constructor throws on a
        // bad pattern before the other fields are set.
        pcre2_match_data_free(data);
        pcre2_match_context_free(context);
        pcre2_code_free(code);
    }
};

LimitedRegex::LimitedRegex(const QByteArray& pattern) : LimitedRegex(pattern, Options{}) {}

LimitedRegex::LimitedRegex(const QByteArray& pattern, Options options) : impl_(std::make_unique<Impl>()) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    const uint32_t flags = options.multiLine ? PCRE2_MULTILINE : 0;
    impl_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.constData()), PCRE2_SIZE(pattern.size()), flags,
                                &error, &offset, nullptr);
    if (!impl_->code) {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(error, message, sizeof message);
        throw std::invalid_argument("regular expression \"" + pattern.toStdString() + "\": " +
                                    reinterpret_cast<const char*>(message) + " at " + std::to_string(offset));
    }
    // JIT runs the same pattern many times faster; where it is not available the interpreter
    // answers the same.
    pcre2_jit_compile(impl_->code, PCRE2_JIT_COMPLETE);
    impl_->context = pcre2_match_context_create(nullptr);
    pcre2_set_match_limit(impl_->context, options.matchLimit);
    pcre2_set_depth_limit(impl_->context, options.matchLimit);
    impl_->data = pcre2_match_data_create_from_pattern(impl_->code, nullptr);
}

LimitedRegex::~LimitedRegex() = default;

LimitedRegex::Match LimitedRegex::Find(QByteArrayView subject, qsizetype from) const {
    exhausted_ = false;
    Match m;
    if (from < 0 || from > subject.size()) return m;
    // An empty view may have no data pointer; PCRE2 wants one.
    static const char empty = 0;
    const char* text = subject.data() ? subject.data() : &empty;
    const int rc = pcre2_match(impl_->code, reinterpret_cast<PCRE2_SPTR>(text), PCRE2_SIZE(subject.size()),
                               PCRE2_SIZE(from), 0, impl_->data, impl_->context);
    if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_JIT_STACKLIMIT) {
        exhausted_ = true;
        return m;
    }
    // Other negative codes, an ordinary no-match among them, leave the flag down.
    if (rc < 0) return m;
    const PCRE2_SIZE* v = pcre2_get_ovector_pointer(impl_->data);
    // The first pair bounds the whole match, end exclusive: "b+" in "abbc" gives 1 and 3. An empty
    // match has equal ends and still counts as found.
    m.start = qsizetype(v[0]);
    m.end = qsizetype(v[1]);
    return m;
}

}  // namespace kv::mail
