#!/usr/bin/env python3
"""Random arithmetic formulas valued and checked by Python itself, for the formula evaluator's
second oracle: eval() gives the value of each formula (None when it divides by zero), and
compile() the position of the fault in a formula broken by a stray ")".

Usage: reference_python_arith.py OUTPUT_FILE [COUNT]

Writes tab-separated lines:
  V <expected or None> <text>    a well-formed formula and its value
  E <offset> <text>              a broken formula and the 1-based column Python reports
"""

import random
import sys

NUMBERS = ["0", "1", "2", "3", "7", "10", "0.5", "2.25", "12.75", "1e3", "4E-2"]


def operand(rng, depth):
    r = rng.random()
    if depth <= 0 or r < 0.4:
        return rng.choice(NUMBERS)
    if r < 0.55:
        # One minus sign, before a number or a bracket: the formula language has no "--".
        inner = rng.choice(NUMBERS) if rng.random() < 0.5 else "(" + expr(rng, depth - 1) + ")"
        return "-" + inner
    return "(" + expr(rng, depth - 1) + ")"


def expr(rng, depth):
    parts = [operand(rng, depth)]
    for _ in range(rng.randint(0, 3)):
        parts.append(rng.choice(["+", "-", "*", "/"]))
        parts.append(operand(rng, depth - 1))
    return " ".join(parts)


def value(text):
    try:
        return float(eval(compile(text, "<formula>", "eval"), {"__builtins__": {}}))
    except ZeroDivisionError:
        return None


def top_level_ends(text):
    """Offsets just after an operand at nesting depth 0 (where a stray ')' is unmatched)."""
    ends, depth = [], 0
    for i, c in enumerate(text):
        if c == "(":
            depth += 1
        elif c == ")":
            depth -= 1
        if depth == 0 and (c.isalnum() or c == ")") and (i + 1 == len(text) or text[i + 1] == " "):
            ends.append(i + 1)
    return ends


def main(path, count):
    rng = random.Random(141)
    out = []
    for _ in range(count):
        text = expr(rng, 3)
        out.append("\t".join(["V", repr(value(text)), text]))
        if rng.random() < 0.5:
            at = rng.choice(top_level_ends(text))
            broken = text[:at] + " )" + text[at:]
            try:
                compile(broken, "<formula>", "eval")
            except SyntaxError as e:
                out.append("\t".join(["E", str(e.offset), broken]))
    with open(path, "w", encoding="utf-8") as fh:
        fh.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 2000)
