#include "platform/runtime/FloatDigits.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kv::rt {

void RoundDigits(std::string& digits, size_t keep, int& exponent) {
    if (keep >= digits.size()) return;
    const bool up = digits[keep] >= '5';
    digits.resize(keep);
    if (!up) return;
    long i = long(keep) - 1;
    while (i >= 0 && digits[size_t(i)] == '9') digits[size_t(i--)] = '0';
    if (i < 0) {
        digits.insert(digits.begin(), '1');
        ++exponent;
    } else {
        ++digits[size_t(i)];
    }
}

FloatRec FloatToDecimal(double value, int precision, int decimals) {
    FloatRec r;
    if (std::isnan(value)) {
        r.nan = true;
        return r;
    }
    if (std::isinf(value)) {
        r.inf = true;
        r.negative = value < 0;
        return r;
    }
    if (value == 0) return r;  // negative zero prints as plain zero
    r.negative = value < 0;
    precision = precision < 1 ? 1 : (precision > 18 ? 18 : precision);
    // Forty digits of the exact binary value, then rounded here half away from zero, so that a
    // value exactly halfway (1234.5 at four digits) rounds up as the original does rather than to
    // even as printf would.
    char buf[80];
    std::snprintf(buf, sizeof buf, "%.39e", std::fabs(value));
    std::string digits;
    const char* p = buf;
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9') digits += *p;
    r.exponent = std::atoi(p + 1) + 1;
    RoundDigits(digits, size_t(precision), r.exponent);
    if (decimals < kNoDecimalLimit) {
        const long keep = long(r.exponent) + decimals;
        if (keep < long(digits.size())) {
            if (keep < 0) {
                digits.clear();
            } else {
                RoundDigits(digits, size_t(keep), r.exponent);
            }
        }
    }
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    if (digits.empty()) {
        r.exponent = 0;
        r.negative = false;
    }
    r.digits = digits;
    return r;
}

}  // namespace kv::rt
