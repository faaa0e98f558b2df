/*
 * Scales the value by a power of ten, picks an integer by the rounding mode and scales back. The
 * allowed error is scaled along with the value and shifts it before the pick, so that a near miss
 * of a midpoint or boundary counts as a hit.
 */
#include "dbengine/core/ZORDecimalRound.h"

#include "platform/runtime/Exceptions.h"

#include <QString>

#include <cmath>

namespace {

// Round to nearest, halves to even, as a 64-bit integer.
qint64 RoundToInt64(long double v) {
    // Follows the current floating-point rounding mode; halves go to even only under
    // round-to-nearest.
    const long double r = std::nearbyintl(v);
    // The upper bound is exclusive because 2^63 itself does not fit. Written as a negation, the
    // test also refuses NaN.
    if (!(r >= -9223372036854775808.0L && r < 9223372036854775808.0L))
        throw kv::rt::EIntOverflow(QStringLiteral("Value %1 is out of the 64-bit integer range")
                                       .arg(double(v)));
    return qint64(r);
}

long double PowerOfTen(qint32 n) {
    long double m = 1.0L;
    for (qint32 i = 0; i < n; ++i) m *= 10.0L;
    return m;
}

qint64 ChooseInteger(long double scaled, long double err, tDecimalRoundingCtrl ctrl) {
    const long double mag = std::fabs(scaled);
    switch (ctrl) {
        case drHalfEven: {
            // On a tie the two shifted values round to different neighbours: 3.5 gives 3, which is
            // odd, so the upper one, 4, is taken. For 2.5 the first result, 2, stands.
            qint64 i = RoundToInt64(scaled - err);
            if (i % 2 != 0) i = RoundToInt64(scaled + err);
            return i;
        }
        case drHalfPos: return RoundToInt64(scaled + err);
        case drHalfNeg: return RoundToInt64(scaled - err);
        case drHalfDown: return RoundToInt64(mag - err);
        case drHalfUp: return RoundToInt64(mag + err);
        // 2.7 becomes 2.2 and gives 2. For 3.0 the error lifts 2.5 above the tie, so it stays 3.
        case drRndNeg: return RoundToInt64(scaled - 0.5L + err);
        case drRndPos: return RoundToInt64(scaled + 0.5L - err);
        case drRndDown: return RoundToInt64(mag - 0.5L + err);
        case drRndUp: return RoundToInt64(mag + 0.5L - err);
        case drNone: break;
    }
    return 0;
}

bool WorksOnMagnitude(tDecimalRoundingCtrl ctrl) {
    return ctrl == drHalfDown || ctrl == drHalfUp || ctrl == drRndDown || ctrl == drRndUp;
}

}  // namespace

bool IsNAN(long double Value) { return !std::isfinite(Value); }

long double DecimalRound(long double Value, qint32 NDFD, double MaxRelErr, tDecimalRoundingCtrl Ctrl) {
    if (IsNAN(Value) || Ctrl == drNone) return Value;
    const qint32 places = NDFD < 0 ? -NDFD : NDFD;
    const long double m = PowerOfTen(places);
    const long double relErr = std::fabs(MaxRelErr * Value);
    const long double scaled = NDFD >= 0 ? Value * m : Value / m;
    const long double err = NDFD >= 0 ? relErr * m : relErr / m;
    const qint64 i = ChooseInteger(scaled, err, Ctrl);
    long double result = NDFD >= 0 ? (long double)i / m : (long double)i * m;
    // These modes rounded the magnitude, so the sign is put back here.
    if (WorksOnMagnitude(Ctrl) && Value < 0) result = -result;
    return result;
}

double DecimalRoundDbl(double Value, qint32 NDFD, tDecimalRoundingCtrl Ctrl) {
    return double(DecimalRound(Value, NDFD, DecimalRoundDblMaxRelErr, Ctrl));
}
