#!/usr/bin/env python3
"""Reference values for the silhouette of the co-occurrence clustering, on generated similarity
matrices and partitions.

The program's silhouette treats similarities as closeness: a = mean similarity to the rest of
the item's cluster, b = the largest mean similarity to another cluster (0 when none is above 0,
the first such cluster on ties), s = (a - b) / max(a, b). NumPy computes that formula here; the
libraries' silhouette on distances 1 - S (scikit-learn, SciPy for the distances) has another
denominator but the same sign and the same nearest other cluster, which is checked as well.

Usage: reference_silhouette.py OUTPUT_FILE

Writes tab-separated lines; numbers inside a field are separated by blanks.
  CASE id n <n*n similarities, float32 values written with repr> <n cluster numbers>
  SIL id <per item in matrix order: silhouette> <alternate cluster per item>
  LIB id <per item: sign of sklearn's silhouette (-1, 0, 1)> <nearest other cluster per item>
"""

import sys

import numpy as np
from scipy.spatial import distance
from sklearn.metrics import silhouette_samples


def fmt(values):
    return " ".join(repr(float(v)) for v in np.ravel(values))


def ints(values):
    return " ".join(str(int(v)) for v in np.ravel(values))


def formula(sim, labels):
    n = len(labels)
    clusters = sorted(set(labels))
    sil = np.zeros(n)
    alt = np.zeros(n, dtype=int)
    for x in range(n):
        own = [y for y in range(n) if labels[y] == labels[x] and y != x]
        a = sim[x, own].mean()
        b, best = 0.0, 0
        for c in clusters:
            if c == labels[x]:
                continue
            mean = sim[x, [y for y in range(n) if labels[y] == c]].mean()
            if mean > b:
                b, best = mean, c
        top = a if a > b else b
        sil[x] = 0.0 if top == 0 else (a - b) / top
        alt[x] = best
    return sil, alt


def main(path):
    rng = np.random.default_rng(20261217)
    out = []
    for ident in range(8):
        k = int(rng.integers(2, 6))
        n = int(rng.integers(2 * k, 30))
        # Every cluster has at least two members, the rest fall at random.
        labels = np.concatenate([np.repeat(np.arange(1, k + 1), 2), rng.integers(1, k + 1, n - 2 * k)])
        rng.shuffle(labels)
        centres = rng.uniform(0, 1, size=(k, 3))
        points = centres[labels - 1] + rng.normal(0, 0.35, size=(n, 3))
        d = distance.squareform(distance.pdist(points))
        sim = (1 / (1 + d)).astype(np.float32).astype(np.float64)
        np.fill_diagonal(sim, 1)
        out.append(["CASE", str(ident), str(n), fmt(sim), ints(labels)])
        sil, alt = formula(sim, labels)
        out.append(["SIL", str(ident), fmt(sil), ints(alt)])
        dist = 1 - sim
        np.fill_diagonal(dist, 0)
        lib = silhouette_samples(dist, labels, metric="precomputed")
        nearest = []
        for x in range(n):
            means = {c: dist[x, labels == c].mean() for c in set(labels) if c != labels[x]}
            nearest.append(min(means, key=lambda c: (means[c], c)))
        out.append(["LIB", str(ident), ints(np.sign(np.round(lib, 12))), ints(nearest)])
    with open(path, "w", encoding="utf-8") as f:
        for line in out:
            f.write("\t".join(line) + "\n")


if __name__ == "__main__":
    main(sys.argv[1])
