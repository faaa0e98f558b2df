#!/usr/bin/env python3
"""Reference values for the statistics tests, computed with SciPy on generated data.

Usage: reference_stats.py OUTPUT_FILE

Writes tab-separated lines:
  F <function> <args...> <expected>       probability and special functions
  D <id> <k> <x y;x y;...>               a data set: group X (1..k) and measure Y per case
  S <id> <statistic> <value>              a statistic (or p-value) of data set <id>
Floats are written with repr so that they read back exactly.
"""

import itertools
import random
import sys

import numpy as np
from scipy import special, stats


def main(path):
    rng = random.Random(20261213)
    out = []

    def f(name, *values):
        out.append("\t".join(["F", name] + [repr(float(v)) for v in values]))

    for x in [0.1, 0.5, 1, 1.5, 2, 3.7, 10, 55.5, 171, 1000, 2500.5, 1e5]:
        f("gammaln", x, special.gammaln(x))
    for a, b in [(0.5, 0.5), (1, 3), (2.5, 7), (10, 10), (30, 4), (0.5, 40), (50, 60)]:
        for x in [0.01, 0.2, 0.5, 0.8, 0.99]:
            f("betainc", a, b, x, special.betainc(a, b, x))
    for z in [0, 0.3, 1, 1.96, -1.96, 2.5, 4, 6, -8]:
        f("normal", z, stats.norm.sf(abs(z)))
    for t in [0, 0.5, 1.3, 2.0, -2.7, 4.5]:
        for df in [1, 2, 5, 12, 30, 200]:
            f("student", t, df, stats.t.sf(abs(t), df))
    for F in [0.2, 1, 2.5, 4, 9]:
        for d1, d2 in [(1, 5), (2, 20), (4, 97), (10, 10), (30, 400)]:
            f("fdist", F, d1, d2, stats.f.sf(F, d1, d2))
    # Chi-square over the whole range of degrees of freedom, on both sides of x = a + 1 where the
    # computation switches from the series to the continued fraction.
    for df in [1, 2, 3, 5, 10, 50, 100, 500, 1000, 5000, 10000, 100000]:
        for factor in [0.01, 0.5, 0.9, 0.99, 1.0, 1.01, 1.03, 1.1, 1.5, 2, 4]:
            chi = df * factor
            f("chi2", df, chi, stats.chi2.sf(chi, df))
        for z in [-3, -1, 1, 3, 6]:
            chi = df + z * (2 * df) ** 0.5
            if chi > 0:
                f("chi2", df, chi, stats.chi2.sf(chi, df))
    for n in [1, 5, 20, 60]:
        for p in [0.1, 0.5, 0.77]:
            for k in sorted({0, 1, n // 3, n // 2, n - 1, n}):
                if k >= 0:
                    f("binom_ge", k, n, p, stats.binom.sf(k - 1, n, p))
                    f("binom_eq", k, n, p, stats.binom.pmf(k, n, p))

    # Data sets: X is a group 1..k, Y a count with many ties (as code counts are).
    for ident in range(60):
        k = rng.randint(2, 6)
        n = rng.randint(12, 250)
        maxy = rng.choice([1, 1, 3, 6, 20])
        skip = ident % 7 == 3  # a value column without cases
        groups = [g for g in range(1, k + 1) if not (skip and g == k)]
        bias = {g: rng.random() for g in groups}
        xs, ys = [], []
        for _ in range(n):
            g = rng.choice(groups)
            xs.append(g)
            y = sum(1 for _ in range(maxy) if rng.random() < bias[g])
            ys.append(y)
        if len(set(xs)) < 2 or len(set(ys)) < 2:
            continue
        out.append("\t".join(["D", str(ident), str(k), ";".join(f"{x} {y}" for x, y in zip(xs, ys))]))

        def s(name, value):
            out.append("\t".join(["S", str(ident), name, repr(float(value))]))

        x = np.array(xs, dtype=float)
        y = np.array(ys, dtype=float)
        by_group = [y[x == g] for g in sorted(set(xs))]
        if len(xs) > len(by_group):
            fo = stats.f_oneway(*by_group)
            s("F", fo.statistic)
            s("F.p", fo.pvalue)
        if not skip:
            table = np.array([[np.sum((x == g) & (y == 0)), np.sum((x == g) & (y != 0))]
                              for g in range(1, k + 1)])
            if table.sum(axis=0).min() > 0:
                chi = stats.chi2_contingency(table, correction=False)
                s("chi", chi[0])
                s("chi.p", chi[1])
        s("tau_b", stats.kendalltau(x, y, variant="b").statistic)
        s("tau_c", stats.kendalltau(x, y, variant="c").statistic)
        dyx = stats.somersd(x, y).statistic
        dxy = stats.somersd(y, x).statistic
        s("somers_dyx", dyx)
        s("somers_dxy", dxy)
        s("somers_d", 2 / (1 / dyx + 1 / dxy))
        c = d = 0
        for i, j in itertools.combinations(range(len(xs)), 2):
            prod = (xs[i] - xs[j]) * (ys[i] - ys[j])
            if prod > 0:
                c += 1
            elif prod < 0:
                d += 1
        s("gamma", (c - d) / (c + d))
        s("tau_a", 2 * (c - d) / (n * (n - 1)))
        sp = stats.spearmanr(x, y)
        s("spearman", sp.statistic)
        s("spearman.p", sp.pvalue)
        pe = stats.pearsonr(x, y)
        s("pearson", pe.statistic)
        s("pearson.p", pe.pvalue)

    # Without ties Kendall's S has the variance n(n-1)(2n+5)/18, the one-tailed p-value of the
    # normal approximation is half of SciPy's asymptotic two-sided one.
    for ident in range(1000, 1010):
        n = rng.randint(10, 400)
        xs = rng.sample(range(1, 100000), n)
        ys = [x + rng.gauss(0, 30000) for x in xs]
        out.append("\t".join(["D", str(ident), "0", ";".join(f"{x} {y!r}" for x, y in zip(xs, ys))]))
        kt = stats.kendalltau(xs, ys, method="asymptotic")
        out.append("\t".join(["S", str(ident), "tau_b", repr(float(kt.statistic))]))
        out.append("\t".join(["S", str(ident), "tau.p1", repr(float(kt.pvalue / 2))]))

    with open(path, "w", encoding="utf-8") as fh:
        fh.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main(sys.argv[1])
