#!/usr/bin/env python3
"""Reference values for the multivariate engines, computed with SciPy, scikit-learn and NumPy on
generated data.

Usage: reference_multivariate.py OUTPUT_FILE

Writes tab-separated lines; numbers inside a field are separated by blanks and written with repr
so that they read back exactly. Matrices are row by row.
  COUNTS id n <n*n co-occurrence counts, own counts on the diagonal>
  SIM id kind <n*n similarities, diagonal 1>            kinds 1 Jaccard, 2 Dice, 3 Ochiai, 5 Inclusion
  PROFILE id r m <r*m profile table>
  CASESIM id <r*r case similarities (r + 1) / 2>
  LINK id n <n*n similarities, as 32-bit floats>
  LINKLEVELS id <n-1 join similarities, highest first>
  FCLUSTER id k <n cluster numbers>                     scipy fcluster maxclust
  LINKSETS id <n-1 merged clusters, each its 0-based items joined by ",">
  EIG id n <n*n matrix>
  EIGREF id <n eigenvalues by decreasing magnitude> <n*n eigenvectors, one per eigenvalue, each
        divided by its first component of largest magnitude>
  MDS id n p scale iterations <n*n dissimilarities>
  MDSSTART id <n*p classical start, each axis scaled to +-scale>
  MDSREF id <stress-1 of the raw result> <n*p result after the iterations, each axis scaled>
  CA id V C axes <V*C table>
  CAEIG id <axes eigenvalues> <axes percentages> <axes cumulative percentages>
  CASCORES id scaling <V*axes row scores> <axes*C column scores>
"""

import sys
import warnings

import numpy as np
from scipy.cluster import hierarchy
from scipy.spatial import distance
from sklearn.manifold import smacof


def fmt(values):
    return " ".join(repr(float(v)) for v in np.ravel(values))


def similarities(out, rng):
    for ident in range(6):
        units, n = int(rng.integers(20, 60)), int(rng.integers(3, 12))
        data = rng.random((units, n)) < rng.uniform(0.15, 0.6, size=n)
        # Every code occurs at least once, as the counting pass drops the others.
        for j in range(n):
            if not data[:, j].any():
                data[int(rng.integers(units)), j] = True
        counts = data.T.astype(int) @ data.astype(int)
        out.append(["COUNTS", str(ident), str(n), fmt(counts)])
        own = np.diag(counts).astype(float)
        inclusion = counts / np.minimum.outer(own, own)
        for kind, metric in [(1, "jaccard"), (2, "dice"), (3, "cosine"), (5, None)]:
            if metric is None:
                sim = inclusion
            else:
                sim = 1 - distance.squareform(distance.pdist(data.T, metric))
            np.fill_diagonal(sim, 1)
            out.append(["SIM", str(ident), str(kind), fmt(sim)])
    for ident in range(4):
        r, m = int(rng.integers(3, 15)), int(rng.integers(2, 9))
        profile = rng.integers(0, 6, size=(r, m)).astype(float)
        for i in range(r):
            if np.all(profile[i] == profile[i, 0]):
                profile[i, 0] += 1
        sim = 1 - distance.squareform(distance.pdist(profile, "correlation")) / 2
        np.fill_diagonal(sim, 1)
        out.append(["PROFILE", str(ident), str(r), str(m), fmt(profile)])
        out.append(["CASESIM", str(ident), fmt(sim)])


def upgma_gaps(sim):
    """The smallest margin by which the joined pair beat the next candidate at any step."""
    sim = sim.astype(float).copy()
    sizes = [1] * len(sim)
    active = list(range(len(sim)))
    smallest = np.inf
    while len(active) > 1:
        pairs = sorted(((sim[a, b], a, b) for x, a in enumerate(active) for b in active[x + 1:]), reverse=True)
        if len(pairs) > 1:
            smallest = min(smallest, pairs[0][0] - pairs[1][0])
        _, p, q = pairs[0]
        for i in active:
            if i not in (p, q):
                sim[i, p] = sim[p, i] = (sim[i, p] * sizes[p] + sim[i, q] * sizes[q]) / (sizes[p] + sizes[q])
        sizes[p] += sizes[q]
        active.remove(q)
    return smallest


def linkage(out, rng):
    ident = 0
    while ident < 5:
        n = int(rng.integers(6, 40))
        points = rng.normal(size=(n, 3)) * [3, 2, 1]
        # A few groups, so that the partitions into k clusters are not all singletons.
        points[: n // 2] += 6
        d = distance.squareform(distance.pdist(points))
        sim = (1 - d / (d.max() * 1.01)).astype(np.float32)
        np.fill_diagonal(sim, 1)
        if upgma_gaps(sim) < 1e-4:
            continue
        dist = 1 - sim.astype(float)
        np.fill_diagonal(dist, 0)
        z = hierarchy.linkage(distance.squareform(dist, checks=False), "average")
        out.append(["LINK", str(ident), str(n), fmt(sim)])
        out.append(["LINKLEVELS", str(ident), fmt(np.sort(1 - z[:, 2])[::-1])])
        members = [[i] for i in range(n)]
        for a, b, _, _ in z:
            members.append(sorted(members[int(a)] + members[int(b)]))
        out.append(["LINKSETS", str(ident), " ".join(",".join(map(str, m)) for m in members[n:])])
        for k in range(2, min(7, n)):
            labels = hierarchy.fcluster(z, k, "maxclust")
            if len(set(labels)) == k:
                out.append(["FCLUSTER", str(ident), str(k), fmt(labels)])
        ident += 1


def normalise_vector(v):
    return v / v[int(np.argmax(np.abs(v)))]


def well_separated(v):
    top = np.sort(np.abs(v))[::-1]
    return len(top) < 2 or top[0] - top[1] > 1e-3 * top[0]


def eigen(out, rng):
    ident = 0
    while ident < 6:
        n = [3, 4, 5, 8, 12, 20][ident]
        q, _ = np.linalg.qr(rng.normal(size=(n, n)))
        # Magnitudes apart by at least a quarter, signs mixed, so that every power run converges.
        magnitudes = 10 * 0.75 ** np.arange(n) * rng.uniform(0.9, 1.0, size=n)
        values = magnitudes * rng.choice([-1, 1], size=n)
        a = (q * values) @ q.T
        a = (a + a.T) / 2
        w, v = np.linalg.eigh(a)
        order = np.argsort(-np.abs(w), kind="stable")
        vectors = [normalise_vector(v[:, i]) for i in order]
        if not all(well_separated(v[:, i]) for i in order):
            continue
        out.append(["EIG", str(ident), str(n), fmt(a)])
        out.append(["EIGREF", str(ident), fmt(w[order]), fmt(np.array(vectors))])
        ident += 1


def scale_axes(x, scale):
    return x * (scale / np.abs(x).max(axis=0))


def mds(out, rng):
    ident = 0
    # The last three are the smallest maps, whose double-centred matrix has all ones in its null
    # space as every such matrix has, but too few rows for rounding to hide it.
    while ident < 7:
        n, p = [12, 20, 30, 50, 3, 4, 5][ident], [2, 3, 2, 3, 2, 2, 3][ident]
        scale = [1, 10, 1, 5, 1, 10, 1][ident]
        iterations = [2, 5, 20, 50, 3, 5, 5][ident]
        points = rng.normal(size=(n, 5)) * [5, 3, 1.6, 0.8, 0.4]
        d = distance.squareform(distance.pdist(points))
        b = -0.5 * d ** 2
        b = b - b.mean(axis=1, keepdims=True) - b.mean(axis=0, keepdims=True) + b.mean()
        w, v = np.linalg.eigh(b)
        order = np.argsort(-w)[:p]
        if not all(well_separated(v[:, i]) for i in order):
            continue
        start = scale_axes(np.column_stack([normalise_vector(v[:, i]) for i in order]), scale)
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            x, _, done = smacof(d, metric=True, n_components=p, init=start, n_init=1, max_iter=iterations,
                                eps=-np.inf, return_n_iter=True, normalized_stress=False)
        assert done == iterations
        dx = distance.pdist(x)
        dd = distance.squareform(d, checks=False)
        stress = np.sqrt(((dx - dd) ** 2).sum() / (dx ** 2).sum())
        out.append(["MDS", str(ident), str(n), str(p), str(scale), str(iterations), fmt(d)])
        out.append(["MDSSTART", str(ident), fmt(start)])
        out.append(["MDSREF", str(ident), fmt([stress]), fmt(scale_axes(x, scale))])
        ident += 1


def correspondence(out, rng):
    ident = 0
    shapes = [(4, 6), (6, 9), (8, 5), (10, 14), (3, 12), (30, 80)]
    while ident < len(shapes):
        rows, cols = shapes[ident]
        # Counts around a structured table, so that the principal inertias are well apart.
        base = rng.gamma(2.0, 2.0, size=(rows, cols))
        base *= np.exp(np.outer(np.linspace(-1.5, 1.5, rows), np.linspace(-1.2, 1.2, cols)))
        table = rng.poisson(base * 8).astype(float)
        if (table.sum(axis=0) == 0).any() or (table.sum(axis=1) == 0).any():
            continue
        n = table.sum()
        p = table / n
        r, c = p.sum(axis=1), p.sum(axis=0)
        s = (p - np.outer(r, c)) / np.sqrt(np.outer(r, c))
        u, sv, vt = np.linalg.svd(s, full_matrices=False)
        axes = min(3, min(rows, cols) - 1)
        inertia = sv ** 2
        if np.any(np.diff(inertia[: axes + 1]) > -0.05 * inertia[: axes + 1].max()):
            continue
        total = inertia.sum()
        eig = inertia[:axes]
        out.append(["CA", str(ident), str(rows), str(cols), str(axes), fmt(table)])
        out.append(["CAEIG", str(ident), fmt(eig), fmt(100 * eig / total), fmt(100 * np.cumsum(eig) / total)])
        row_std = u[:, :axes] / np.sqrt(r)[:, None]
        col_std = vt[:axes].T / np.sqrt(c)[:, None]
        # Signs: the column score of largest magnitude is positive on every axis.
        for k in range(axes):
            if -col_std[:, k].min() > col_std[:, k].max():
                col_std[:, k] *= -1
                row_std[:, k] *= -1
        sigma = np.sqrt(eig)
        for scaling in range(6):
            h = np.where(eig < 0.999, 1 / np.sqrt(1 - eig), 1.0) if scaling >= 3 else np.ones(axes)
            base_scaling = scaling % 3
            if base_scaling == 0:      # by case: columns principal, rows standard
                row_scores, col_scores = row_std * h, col_std * sigma * h
            elif base_scaling == 1:    # by variable: rows principal, columns standard
                row_scores, col_scores = row_std * sigma * h, col_std * h
            else:                      # symmetrical: both principal
                row_scores, col_scores = row_std * sigma * h, col_std * sigma * h
            out.append(["CASCORES", str(ident), str(scaling), fmt(row_scores), fmt(col_scores.T)])
        ident += 1


def main(path):
    rng = np.random.default_rng(20261213)
    out = []
    similarities(out, rng)
    linkage(out, rng)
    eigen(out, rng)
    mds(out, rng)
    correspondence(out, rng)
    with open(path, "w", encoding="utf-8") as f:
        for line in out:
            f.write("\t".join(line) + "\n")


if __name__ == "__main__":
    main(sys.argv[1])
