#!/usr/bin/env python3
"""Times the peers of the multivariate engines on the files the benchmark wrote.

Arguments: a folder with occurrence.txt (units x codes of 0/1), distances.txt (n x n) and
table.txt (rows x columns of counts); the number of MDS iterations; the number of CA axes.
Prints four numbers, seconds: Jaccard similarities from the counts with average linkage,
classical start with SMACOF, correspondence analysis by SVD, and pdist + linkage from the raw
occurrences (for reference).
"""
import os
import sys
import time
import warnings

import numpy as np
from scipy.cluster import hierarchy
from scipy.spatial import distance
from sklearn.manifold import smacof


def main():
    folder, iterations, axes = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    occurrence = np.loadtxt(os.path.join(folder, "occurrence.txt"), dtype=np.uint8).astype(bool)
    d = np.loadtxt(os.path.join(folder, "distances.txt"))
    table = np.loadtxt(os.path.join(folder, "table.txt"))

    # The same work as the engine: from the co-occurrence counts to Jaccard similarities, then
    # average linkage and its leaf order. The counting itself is not timed on either side.
    x = occurrence.astype(np.float64)
    counts = x.T @ x
    start = time.perf_counter()
    own = np.diag(counts)
    sim = counts / (own[:, None] + own[None, :] - counts)
    dist = 1 - sim
    np.fill_diagonal(dist, 0)
    z = hierarchy.linkage(distance.squareform(dist, checks=False), "average")
    hierarchy.leaves_list(z)
    t_cluster = time.perf_counter() - start

    # For reference: scipy's own Jaccard distances from the raw occurrences.
    start = time.perf_counter()
    z = hierarchy.linkage(distance.pdist(occurrence.T, "jaccard"), "average")
    t_pdist = time.perf_counter() - start

    start = time.perf_counter()
    b = -0.5 * d ** 2
    b = b - b.mean(axis=1, keepdims=True) - b.mean(axis=0, keepdims=True) + b.mean()
    w, v = np.linalg.eigh(b)
    init = v[:, np.argsort(-w)[:2]]
    init = init / np.abs(init).max(axis=0)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        smacof(d, metric=True, n_components=2, init=init, n_init=1, max_iter=iterations, eps=-np.inf,
               normalized_stress=False)
    t_mds = time.perf_counter() - start

    start = time.perf_counter()
    p = table / table.sum()
    r, c = p.sum(axis=1), p.sum(axis=0)
    s = (p - np.outer(r, c)) / np.sqrt(np.outer(r, c))
    u, sv, vt = np.linalg.svd(s, full_matrices=False)
    rows = u[:, :axes] / np.sqrt(r)[:, None] * sv[:axes]
    cols = vt[:axes].T / np.sqrt(c)[:, None]
    t_ca = time.perf_counter() - start

    print(t_cluster, t_mds, t_ca, t_pdist)


if __name__ == "__main__":
    main()
