#!/usr/bin/env python3
"""Independent figures for the clustering of text units, from SciPy.

Input (argv[2]), tab-separated lines:
  N <n>                          number of items
  T <weight> <unit>:<count> ...  one indexed term: its weight and postings (units from 0)
  S <i> <j> <similarity>         a similarity given directly (items from 1)
  C <threshold>                  a cut to report
Output (argv[1]):
  X <i> <j> <cosine>             cosine of the weighted term vectors, when terms were given
  H <similarity>                 1 - each average-linkage merge height, in merge order
  P <threshold> <label> ...      for each item, the smallest item of its cluster when the tree is
                                 cut where merges above the threshold join
"""
import sys

import numpy as np
from scipy.cluster.hierarchy import fcluster, linkage
from scipy.spatial.distance import pdist, squareform

out_path, in_path = sys.argv[1], sys.argv[2]
n = 0
terms = []
given = {}
cuts = []
with open(in_path, encoding="utf-8") as f:
    for line in f:
        fields = line.rstrip("\n").split("\t")
        if fields[0] == "N":
            n = int(fields[1])
        elif fields[0] == "T":
            postings = [tuple(map(int, p.split(":"))) for p in fields[2:] if p]
            terms.append((np.float32(fields[1]), postings))
        elif fields[0] == "S":
            given[(int(fields[1]), int(fields[2]))] = float(fields[3])
        elif fields[0] == "C":
            cuts.append(float(fields[1]))

lines = []
if terms:
    x = np.zeros((n, len(terms)), dtype=np.float64)
    for t, (w, postings) in enumerate(terms):
        for unit, count in postings:
            x[unit, t] = count * float(w)
    # Units without any term have no direction: their cosine with anything is 0.
    norms = np.linalg.norm(x, axis=1)
    s = np.zeros((n, n))
    nz = norms > 0
    if nz.any():
        part = 1.0 - squareform(pdist(x[nz], "cosine"))
        idx = np.flatnonzero(nz)
        s[np.ix_(idx, idx)] = part
    for i in range(1, n):
        for j in range(i):
            lines.append("X\t%d\t%d\t%.9f" % (i + 1, j + 1, s[i, j]))
else:
    s = np.eye(n)
    for (i, j), v in given.items():
        s[i - 1, j - 1] = s[j - 1, i - 1] = v

if n >= 2:
    d = 1.0 - s
    np.fill_diagonal(d, 0.0)
    z = linkage(squareform(d, checks=False), method="average")
    for h in z[:, 2]:
        lines.append("H\t%.9f" % (1.0 - h))
    for c in cuts:
        # Joined strictly above the threshold: cophenetic distance below 1 - c.
        labels = fcluster(z, t=(1.0 - c) - 1e-9, criterion="distance")
        smallest = {}
        for item, label in enumerate(labels, start=1):
            smallest.setdefault(label, item)
        lines.append("P\t%s\t%s" % (c, "\t".join(str(smallest[l]) for l in labels)))

with open(out_path, "w", encoding="utf-8") as f:
    f.write("\n".join(lines) + "\n")
