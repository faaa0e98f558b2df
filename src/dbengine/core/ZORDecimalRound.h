#pragma once

// Rounding of binary floating values to decimal places as a person reading the decimal text
// expects: a value that is a hair off a decimal midpoint or boundary only because binary cannot
// hold it exactly (2.675 is 2.67499999...) is treated as lying on it.

#include <QtGlobal>

enum tDecimalRoundingCtrl : quint8 {
    drNone,
    drHalfEven,  // ties to the even neighbour
    drHalfPos,   // ties towards +infinity
    drHalfNeg,   // ties towards -infinity
    drHalfDown,  // ties towards zero
    drHalfUp,    // ties away from zero
    drRndNeg,    // always towards -infinity
    drRndPos,    // always towards +infinity
    drRndDown,   // always towards zero
    drRndUp,     // always away from zero
};

// The relative representation error that DecimalRoundDbl forgives.
constexpr double DecimalRoundDblMaxRelErr = 5.481726184209375e-16;

// Value rounded to NDFD decimal fraction digits (negative NDFD: to tens, hundreds ...). A scaled
// integer part beyond 64 bits raises kv::rt::EIntOverflow.
long double DecimalRound(long double Value, qint32 NDFD, double MaxRelErr, tDecimalRoundingCtrl Ctrl);
double DecimalRoundDbl(double Value, qint32 NDFD, tDecimalRoundingCtrl Ctrl);

// True for NaNs and infinities.
bool IsNAN(long double Value);
