#!/usr/bin/env python3
"""Reference values for the association statistics of the AI crosstab, from SciPy.

Usage: reference_crosstab.py OUTPUT_FILE

Data sets are what the crosstab computes on: a group X (1..k) and a code's presence Y (0 or 1)
per response. Writes tab-separated lines:
  D <id> <k> <x y;x y;...>      a data set
  S <id> <statistic> <value>     a statistic or p-value of data set <id>
Floats are written with repr so that they read back exactly.

tau-b, tau-c and both Somers' D come from SciPy; tau-a, symmetric D and gamma are made from
SciPy's tau-b and the tie counts (S is the same numerator for all); the p-value of the ordinal
measures is the normal tail of S over the program's own variance formula, with SciPy's normal.
"""

import random
import sys

import numpy as np
from scipy import stats


def pair_counts(x, y):
    n = len(x)
    _, cx = np.unique(x, return_counts=True)
    _, cy = np.unique(y, return_counts=True)
    _, cxy = np.unique(np.stack([x, y], axis=1), axis=0, return_counts=True)
    tie_x = int(np.sum(cx * (cx - 1) // 2))
    tie_y = int(np.sum(cy * (cy - 1) // 2))
    tie_xy = int(np.sum(cxy * (cxy - 1) // 2))
    tie_x2 = float(np.sum(cx * (cx - 1) * (cx - 2) / 3.0))
    tie_y2 = float(np.sum(cy * (cy - 1) * (cy - 2) / 3.0))
    total = n * (n - 1) // 2
    return total, tie_x, tie_y, tie_xy, tie_x2, tie_y2, len(cx), len(cy)


def main(path):
    rng = random.Random(20261217)
    out = []
    sizes = [rng.randint(15, 400) for _ in range(70)] + [60000, 100000]
    for ident, n in enumerate(sizes):
        k = rng.randint(2, 6) if n < 1000 else 5
        bias = {g: rng.uniform(0.1, 0.9) for g in range(1, k + 1)}
        xs = [rng.randint(1, k) for _ in range(n)]
        # Every group present, and the code both carried and not carried.
        for g in range(1, k + 1):
            xs[g - 1] = g
        ys = [1 if rng.random() < bias[g] else 0 for g in xs]
        ys[0], ys[1] = 0, 1
        out.append("\t".join(["D", str(ident), str(k), ";".join(f"{a} {b}" for a, b in zip(xs, ys))]))

        def s(name, value):
            out.append("\t".join(["S", str(ident), name, repr(float(value))]))

        x = np.array(xs, dtype=float)
        y = np.array(ys, dtype=float)
        table = np.array([[np.sum((x == g) & (y == 0)), np.sum((x == g) & (y == 1))] for g in range(1, k + 1)])
        chi = stats.chi2_contingency(table, correction=False)
        s("chi", chi[0])
        s("chi.p", chi[1])
        fo = stats.f_oneway(*[y[x == g] for g in range(1, k + 1)])
        s("F", fo.statistic)
        s("F.p", fo.pvalue)

        taub = stats.kendalltau(x, y, variant="b").statistic
        s("tau_b", taub)
        s("tau_c", stats.kendalltau(x, y, variant="c").statistic)
        dyx = stats.somersd(x, y).statistic
        dxy = stats.somersd(y, x).statistic
        s("somers_dyx", dyx)
        s("somers_dxy", dxy)
        total, tie_x, tie_y, tie_xy, tie_x2, tie_y2, _, _ = pair_counts(x, y)
        untied_x, untied_y = total - tie_x, total - tie_y
        S = taub * np.sqrt(float(untied_x)) * np.sqrt(float(untied_y))
        s("somers_d", 2 * S / (untied_x + untied_y))
        s("tau_a", S / total)
        s("gamma", S / (total - tie_x - tie_y + tie_xy))
        a = float(n) * (n - 1) * (n - 2)
        b = float(n) * (n - 1) / 2
        var = (a / 3 - tie_x2) * (a / 3 - tie_y2) / a + (b - tie_x) * (b - tie_y) / b
        s("tau.p", stats.norm.sf(abs(round(S)) / np.sqrt(abs(var))))

        sp = stats.spearmanr(x, y)
        s("spearman", sp.statistic)
        s("spearman.p", sp.pvalue / 2)
        s("spearman.p2", sp.pvalue)
        pe = stats.pearsonr(x, y)
        s("pearson", pe.statistic)
        s("pearson.p", pe.pvalue / 2)
        s("pearson.p2", pe.pvalue)

    with open(path, "w", encoding="utf-8") as fh:
        fh.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main(sys.argv[1])
