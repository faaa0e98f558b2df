/*
 * Cuts a byte view into tokens, one per call, carrying only the position from call to call. A
 * token's word and paramText are slices of the input, so its bytes must outlive them. Every call
 * before the end consumes at least one byte, so a loop until End finishes.
 */
#include "platform/runtime/RtfTokenizer.h"

#include <algorithm>

namespace kv::rt::rtf {

namespace {

bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

Token Tokenizer::next() {
    Token t;
    const qsizetype n = in_.size();
    if (pos_ >= n) return t;
    const char c = in_[pos_++];
    if (c == '{') {
        t.kind = Token::GroupBegin;
        return t;
    }
    if (c == '}') {
        t.kind = Token::GroupEnd;
        return t;
    }
    if (c != '\\') {
        t.kind = Token::Text;
        t.ch = c;
        return t;
    }
    if (pos_ >= n) return t;
    const char d = in_[pos_];
    if (isLetter(d)) {
        const qsizetype start = pos_;
        while (pos_ < n && isLetter(in_[pos_])) ++pos_;
        t.kind = Token::Word;
        // Only the slice is cut; pos_ is already past the whole run, so surplus letters never turn
        // up as text.
        t.word = in_.sliced(start, std::min(pos_ - start, kMaxWordLength));
        const qsizetype paramStart = pos_;
        bool negative = false;
        // Without a digit after it, the minus stays in the input as text.
        if (pos_ + 1 < n && in_[pos_] == '-' && isDigit(in_[pos_ + 1])) {
            negative = true;
            ++pos_;
        }
        long long value = 0;
        while (pos_ < n && isDigit(in_[pos_])) {
            t.hasParam = true;
            // Growth stops at twelve digits, so value cannot overflow; further digits are still
            // consumed.
            if (value < 100000000000LL) value = value * 10 + (in_[pos_] - '0');
            ++pos_;
        }
        if (t.hasParam) {
            t.paramText = in_.sliced(paramStart, pos_ - paramStart);
            t.param = int(std::clamp(negative ? -value : value, -2147483647LL, 2147483647LL));
        }
        // A second blank is text.
        if (pos_ < n && in_[pos_] == ' ') ++pos_;
        return t;
    }
    ++pos_;
    if (d == '\'') {
        t.kind = Token::Hex;
        const int hi = pos_ < n ? hexDigitValue(in_[pos_]) : -1;
        const int lo = pos_ + 1 < n ? hexDigitValue(in_[pos_ + 1]) : -1;
        if (hi >= 0 && lo >= 0) {
            pos_ += 2;
            // For \'e9 this is 14 * 16 + 9 = 233.
            t.byte = hi * 16 + lo;
        }
        return t;
    }
    t.kind = Token::Symbol;
    t.ch = d;
    return t;
}

}  // namespace kv::rt::rtf
