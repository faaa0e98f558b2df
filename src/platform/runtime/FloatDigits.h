#pragma once

// FloatToDecimal: the decimal digits of a double rounded to a number of significant digits and
// then to a number of decimals, as every float-to-text routine of the runtime renders them.

#include <cstddef>
#include <string>

namespace kv::rt {

constexpr int kNoDecimalLimit = 9999;

struct FloatRec {
    // value = 0.d1d2d3... x 10^exponent; digits has no trailing zeros and is empty for zero.
    int exponent = 0;
    bool negative = false;
    bool nan = false;
    bool inf = false;
    std::string digits;
};

// Rounds to `precision` significant digits (1..18) first and then to `decimals` digits after the
// point; the two steps are kept apart because texts printed by the original round that way
// (2.675 with 15 digits is 2.67500000000000 and so becomes 2.68 at two decimals).
FloatRec FloatToDecimal(double value, int precision, int decimals);

// Cuts a string of decimal digits to its first `keep`, rounding half away from zero; a carry out
// of the first digit adds a digit in front and raises the exponent.
void RoundDigits(std::string& digits, size_t keep, int& exponent);

}  // namespace kv::rt
