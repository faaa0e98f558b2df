#!/usr/bin/env python3
"""Random numeric formulas and their values from an evaluator written here, for the formula
evaluator's oracle test. Missing values are None.

Usage: reference_formulas.py OUTPUT_FILE [COUNT]

Writes tab-separated lines:
  ROW <x1> ... <x5>                   the cases, in order ("None" for a missing value)
  F <case> <expected or None> <text>  a formula, the case it is evaluated for, its value
"""

import math
import random
import sys

NAMES = ["X1", "X2", "X3", "X4", "X5"]
FUNCS = ["ABS", "SQRT", "SQR", "SIN", "COS", "TAN", "ASIN", "ACOS", "ATAN", "LN", "LOG", "EXP",
         "TRUNC", "RND", "MOD10"]
ROWSTATS = {"MEAN": 4, "COUNT": 0, "SUM": 1, "VAR": 5, "STDEV": 6, "MIN": 2, "MAX": 3}
COLSTATS = {"VMEAN": 4, "VCOUNT": 0, "VSUM": 1, "VVAR": 5, "VSTDEV": 6, "VMIN": 2, "VMAX": 3}
PREC = {"+": 1, "-": 1, "*": 2, "/": 2, "^": 3}


def finite(v):
    return None if v is None or math.isinf(v) or math.isnan(v) else v


def get_stat(values, kind):
    if not values:
        return None
    n = len(values)
    s = sum(values)
    mean = s / n
    if kind == 0:
        return float(n)
    if kind == 1:
        return s
    if kind == 2:
        return min(values)
    if kind == 3:
        return max(values)
    if kind == 4:
        return mean
    if n < 2:
        return None
    var = sum((v - mean) ** 2 for v in values) / (n - 1)
    if kind == 5:
        return var
    return 0.0 if var == 0 else math.sqrt(var)


def power(x, y):
    if x is None or y is None:
        return None
    try:
        if x > 0:
            return finite(math.exp(y * math.log(x)))
        if x == 0:
            return 0.0 if y > 0 else None
        if y != math.trunc(y):
            return None
        return finite(math.pow(x, y))
    except OverflowError:
        return None


def func(name, x):
    if x is None:
        return None
    try:
        if name == "ABS":
            return abs(x)
        if name == "SQRT":
            return None if x < 0 else math.sqrt(x)
        if name == "SQR":
            return finite(x * x)
        if name == "SIN":
            return math.sin(x)
        if name == "COS":
            return math.cos(x)
        if name == "TAN":
            return None if abs(math.cos(x)) < 1e-300 else math.sin(x) / math.cos(x)
        if name == "ASIN":
            if abs(x) > 1:
                return None
            if 1 - x < 1e-300:
                return math.pi / 2
            if x + 1 < 1e-300:
                return -math.pi / 2
            return math.atan(x / math.sqrt(1 - x * x))
        if name == "ACOS":
            if abs(x) > 1:
                return None
            if abs(x) < 1e-300:
                return math.pi / 2
            return math.atan(math.sqrt(1 - x * x) / x) + (math.pi if x < 0 else 0.0)
        if name == "ATAN":
            return math.atan(x)
        if name == "LN":
            return None if x <= 0 else math.log(x)
        if name == "LOG":
            return None if x <= 0 else math.log(x) / math.log(10.0)
        if name == "EXP":
            return finite(math.exp(x))
        if name == "TRUNC":
            return float(math.trunc(x))
        if name == "RND":
            return float(round(x))
        if name == "MOD10":
            return math.fmod(math.trunc(x), 10.0)
    except (OverflowError, ValueError):
        return None
    raise ValueError(name)


class Gen:
    def __init__(self, rng, rows):
        self.rng = rng
        self.rows = rows
        self.zscores = 0
        self.slots = 0

    def column(self, name):
        i = NAMES.index(name)
        return [r[i] for r in self.rows if r[i] is not None]

    # Each node is (text, is_atom, precedence, evaluate(case)).
    def factor(self, depth):
        r = self.rng.random()
        if depth <= 0 or r < 0.25:
            if self.rng.random() < 0.5:
                v = self.rng.choice([0, 1, 2, 3, 10, 0.5, 2.25, 7.125])
                text = repr(v) if isinstance(v, float) else str(v)
                if "." in text and self.rng.random() < 0.3:
                    text = text.replace(".", ",")
                return (text, True, 9, lambda c, v=float(v): v)
            name = self.rng.choice(NAMES)
            i = NAMES.index(name)
            return (name, True, 9, lambda c, i=i: self.rows[c - 1][i])
        if r < 0.35:
            t, atom, _, f = self.factor(depth - 1)
            text = "-" + (t if atom else "(" + t + ")")
            return (text, False, 8, lambda c, f=f: None if f(c) is None else -f(c))
        if r < 0.5:
            name = self.rng.choice(FUNCS)
            t, atom, _, f = self.expr(depth - 1)
            text = name + ("(" + t + ")" if not atom or self.rng.random() < 0.6 else " " + t)
            return (text, True, 9, lambda c, f=f, name=name: func(name, f(c)))
        if r < 0.6:
            name = self.rng.choice(list(ROWSTATS))
            items = []
            for _ in range(self.rng.randint(1, 3)):
                a = self.rng.randrange(5)
                if self.rng.random() < 0.3 and a < 4:
                    b = self.rng.randrange(a + 1, 5)
                    items.append((NAMES[a] + ".." + NAMES[b], list(range(a, b + 1))))
                else:
                    items.append((NAMES[a], [a]))
            idx = [i for _, ii in items for i in ii]
            text = name + "(" + " ".join(t for t, _ in items) + ")"
            kind = ROWSTATS[name]
            return (text, True, 9, lambda c, idx=idx, kind=kind: get_stat(
                [self.rows[c - 1][i] for i in idx if self.rows[c - 1][i] is not None], kind))
        if r < 0.72:
            choice = self.rng.choice(list(COLSTATS) + ["ZSCORE", "LAG", "NEXT"])
            need = 2 if choice == "ZSCORE" else (0 if choice in ("LAG", "NEXT") else 1)
            if self.slots + need > 10:
                choice, need = "LAG", 0
            self.slots += need
            name = self.rng.choice(NAMES)
            i = NAMES.index(name)
            text = choice + "(" + name + ")"
            n = len(self.rows)
            if choice in COLSTATS:
                v = get_stat(self.column(name), COLSTATS[choice])
                f = lambda c, v=v: v
            elif choice == "ZSCORE":
                mean, sd = get_stat(self.column(name), 4), get_stat(self.column(name), 6)

                def f(c, mean=mean, sd=sd, i=i):
                    if sd == 0:
                        return 0.0
                    v = self.rows[c - 1][i]
                    if v is None or mean is None or sd is None:
                        return None
                    return (v - mean) / sd
            elif choice == "LAG":
                f = lambda c, i=i: None if c <= 1 else self.rows[c - 2][i]
            else:
                f = lambda c, i=i, n=n: None if c >= n else self.rows[c][i]
            return (text, True, 9, f)
        t, _, _, f = self.expr(depth - 1)
        return ("(" + t + ")", True, 9, f)

    def expr(self, depth):
        node = self.factor(depth)
        for _ in range(self.rng.randint(0, 2) if depth > 0 else 0):
            op = self.rng.choice(["+", "-", "*", "/", "^"])
            right = self.factor(depth - 1)
            node = self.combine(op, node, right)
        return node

    def combine(self, op, left, right):
        lt, la, lp, lf = left
        rt, ra, rp, rf = right
        p = PREC[op]
        # Left-associative at every level; unary minus binds tighter than any operator.
        if lp < p:
            lt = "(" + lt + ")"
        if rp <= p:
            rt = "(" + rt + ")"

        def f(c):
            x, y = lf(c), rf(c)
            if op == "^":
                return power(x, y)
            if x is None or y is None:
                return None
            if op == "+":
                return finite(x + y)
            if op == "-":
                return finite(x - y)
            if op == "*":
                return finite(x * y)
            return None if y == 0 else finite(x / y)

        return (lt + " " + op + " " + rt, False, p, f)


def main(path, count):
    rng = random.Random(140)
    rows = [[None if rng.random() < 0.15 else rng.choice([-3.5, -1.0, 0.0, 0.25, 1.0, 2.0, 4.0, 9.0, 12.5])
             for _ in NAMES] for _ in range(8)]
    out = ["\t".join(["ROW"] + [repr(v) for v in r]) for r in rows]
    for _ in range(count):
        g = Gen(rng, rows)
        text, _, _, f = g.expr(3)
        case = rng.randint(1, len(rows))
        out.append("\t".join(["F", str(case), repr(f(case)), text]))
    with open(path, "w", encoding="utf-8") as fh:
        fh.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 2000)
