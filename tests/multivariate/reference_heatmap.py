#!/usr/bin/env python3
"""Reference values for the heat map's two-way clustering, computed with SciPy and NumPy on
generated crosstabs.

Usage: reference_heatmap.py OUTPUT_FILE

Writes tab-separated lines; numbers inside a field are separated by blanks and written with repr.
  TABLE id r m <r*m counts, codes in rows, groups in columns>
  COSINE id axis <n*n cosine similarities of the axis's vectors>      axis: rows or columns
  LEVELS id axis <n-1 merge similarities of average linkage, highest first>
"""

import sys

import numpy as np
from scipy.cluster import hierarchy
from scipy.spatial import distance


def fmt(values):
    return " ".join(repr(float(v)) for v in np.ravel(values))


def main(path):
    rng = np.random.default_rng(20261216)
    out = []
    for ident in range(6):
        r, m = int(rng.integers(3, 25)), int(rng.integers(3, 12))
        table = rng.poisson(rng.uniform(0.5, 6), size=(r, m)).astype(float)
        # The crosstab has no empty row or column: a code or group without codings is dropped.
        for i in range(r):
            if not table[i].any():
                table[i, int(rng.integers(m))] = 1
        for j in range(m):
            if not table[:, j].any():
                table[int(rng.integers(r)), j] = 1
        out.append(["TABLE", str(ident), str(r), str(m), fmt(table)])
        for axis, vectors in (("rows", table), ("columns", table.T)):
            d = distance.pdist(vectors, "cosine")
            sim = 1 - distance.squareform(d)
            np.fill_diagonal(sim, 1)
            out.append(["COSINE", str(ident), axis, fmt(sim)])
            levels = 1 - hierarchy.linkage(d, method="average")[:, 2]
            out.append(["LEVELS", str(ident), axis, fmt(levels)])
    with open(path, "w", encoding="utf-8") as f:
        for line in out:
            f.write("\t".join(line) + "\n")


if __name__ == "__main__":
    main(sys.argv[1])
