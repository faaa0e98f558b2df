#!/usr/bin/env python3
"""Random two-coder presence data with agreement figures from independent references.

Each line: pair number, the first coder's labels, the second coder's labels (one "0"/"1" per
unit), then for those units: percent agreement, free-marginal kappa, Scott's pi and
Krippendorff's alpha ("nan" where a figure is undefined); then the same four figures with one
more unit on which both coders agree on absence.

- Percent agreement: scikit-learn's accuracy_score, times 100.
- Free-marginal kappa (Brennan & Prediger 1981; Randolph 2005): (Po - 1/q) / (1 - 1/q), q = 2.
- Scott's pi (Scott 1955): scikit-learn's cohen_kappa_score on the table made symmetric, that is
  every unit counted once in each coder order. Cohen's chance term then uses the pooled
  proportions of both coders, which is Scott's definition.
- Krippendorff's alpha, nominal, no missing values (Krippendorff 2011, "Computing Krippendorff's
  Alpha-Reliability"): coincidence matrix o_ck, n_c its margins, n their sum,
  alpha = 1 - (n - 1) * sum_{c!=k} o_ck / sum_{c!=k} n_c n_k.
"""
import random
import sys
import warnings

from sklearn.metrics import accuracy_score, cohen_kappa_score


def scott(a, b):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        v = cohen_kappa_score(a + b, b + a)
    return v


def alpha(a, b):
    o = [[0, 0], [0, 0]]
    for x, y in zip(a, b):
        o[x][y] += 1
        o[y][x] += 1
    nc = [sum(o[0]), sum(o[1])]
    n = nc[0] + nc[1]
    do = o[0][1] + o[1][0]
    de = 2 * nc[0] * nc[1]
    if de == 0:
        return float("nan")
    return 1 - (n - 1) * do / de


def fmt(v):
    return "nan" if v != v else repr(float(v))


def main():
    out = open(sys.argv[1], "w")
    rng = random.Random(11213)
    for pair in range(60):
        units = rng.randint(3, 24)
        p1 = rng.random()
        agree = rng.random()
        a = [1 if rng.random() < p1 else 0 for _ in range(units)]
        b = [x if rng.random() < agree else 1 - x for x in a]
        if pair == 0:
            a, b = [1, 1, 0], [1, 1, 0]
        if pair == 1:
            a, b = [0, 0, 0], [0, 0, 0]  # nothing coded: only agreement on absence
        fields = [str(pair), "".join(map(str, a)), "".join(map(str, b))]
        for x, y in ((a, b), (a + [0], b + [0])):
            po = accuracy_score(x, y)
            fields += [fmt(po * 100), fmt((po - 0.5) / 0.5), fmt(scott(x, y)), fmt(alpha(x, y))]
        out.write("\t".join(fields) + "\n")


main()
