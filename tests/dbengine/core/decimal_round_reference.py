#!/usr/bin/env python3
"""Reference answers for the engine's decimal rounding, from Python's decimal module.

  decimal_round_reference.py SEED COUNT  ->  value<TAB>places<TAB>mode<TAB>expected

Each value is a decimal text of at most 15 significant digits, at most 14 of them before the
rounding position; about a third of them lie exactly
on a midpoint between two results and a third already have no more digits than the places asked,
the cases where binary representation error would tip a naive rounding the wrong way. The
expected result is the decimal text rounded exactly, under the rule numbered as the engine's
rounding modes (0 none ... 9 away from zero).
"""
import random
import sys
from decimal import (ROUND_CEILING, ROUND_DOWN, ROUND_FLOOR, ROUND_HALF_DOWN, ROUND_HALF_EVEN,
                     ROUND_HALF_UP, ROUND_UP, Decimal, localcontext)


def rule(mode, negative):
    """The decimal module's rule for an engine mode; ties towards +/- infinity depend on the sign."""
    if mode == 2:  # ties towards +infinity
        return ROUND_HALF_DOWN if negative else ROUND_HALF_UP
    if mode == 3:  # ties towards -infinity
        return ROUND_HALF_UP if negative else ROUND_HALF_DOWN
    return {1: ROUND_HALF_EVEN, 4: ROUND_HALF_DOWN, 5: ROUND_HALF_UP, 6: ROUND_FLOOR,
            7: ROUND_CEILING, 8: ROUND_DOWN, 9: ROUND_UP}[mode]


def value_text(rng, places):
    kind = rng.randrange(3)
    # The engine forgives a relative error of about 5.5e-16, half a unit of the kept digits once the
    # scaled value nears 1e15; beyond 14 digits before the rounding position a value a hair off a
    # boundary cannot be told from one on it, so the values stay within that.
    int_digits = rng.randint(max(1, -places + 1), min(8, 14 - max(places, 0)))
    if kind == 0:  # a midpoint: one digit more than kept, and that digit a 5
        frac_digits = places + 1
    elif kind == 1:  # already on a result
        frac_digits = max(places, 0)
    else:
        frac_digits = rng.randint(0, max(places, 0) + 4)
    frac_digits = max(0, min(frac_digits, 15 - int_digits))
    digits = [str(rng.randint(1, 9))] + [str(rng.randrange(10)) for _ in range(int_digits - 1 + frac_digits)]
    if kind == 0:
        # The digit just after the last kept one is a 5 and nothing follows it.
        keep = int_digits + places
        if 0 <= keep < len(digits):
            digits[keep] = "5"
            digits[keep + 1:] = ["0"] * (len(digits) - keep - 1)
    text = "".join(digits[:int_digits])
    if frac_digits:
        text += "." + "".join(digits[int_digits:])
    if rng.random() < 0.5:
        text = "-" + text
    return text


def main():
    seed, count = int(sys.argv[1]), int(sys.argv[2])
    rng = random.Random(seed)
    out = []
    with localcontext() as ctx:
        ctx.prec = 40
        for _ in range(count):
            places = rng.randint(-3, 8)
            mode = rng.randrange(10)
            text = value_text(rng, places)
            d = Decimal(text)
            if mode == 0:
                expected = d
            else:
                expected = d.quantize(Decimal(1).scaleb(-places), rounding=rule(mode, d < 0))
            out.append(f"{text}\t{places}\t{mode}\t{float(expected)!r}")
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
