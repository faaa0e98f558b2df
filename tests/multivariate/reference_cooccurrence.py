"""Co-occurrence counts of codes computed with NumPy from an export of the codings, for each
counting rule: within case, within document, within a window of paragraphs, if the segments
overlap, if they are the same segment.

Arguments: output path, export path, window (paragraphs). The export holds one coding a line:
case, document, code, start, end, first paragraph, last paragraph, separated by tabs. Output lines:
rule, code, code, count, for every ordered pair of codes with a count above 0."""

import sys
from collections import defaultdict

import numpy as np

out_path, export_path, window = sys.argv[1], sys.argv[2], int(sys.argv[3])
w = window - 1

rows = []
with open(export_path, encoding="utf-8") as f:
    for line in f:
        case, doc, code, s, e, ps, pe = line.rstrip("\n").split("\t")
        rows.append((case, doc, code, int(s), int(e), int(ps), int(pe)))

codes = sorted({r[2] for r in rows})
index = {c: i for i, c in enumerate(codes)}
n = len(codes)


def units(key):
    groups = defaultdict(list)
    for r in rows:
        groups[key(r)].append(r)
    return groups.values()


def distinct_counts(key):
    m = np.zeros((n, n), dtype=np.int64)
    for unit in units(key):
        present = np.zeros(n, dtype=np.int64)
        present[[index[r[2]] for r in unit]] = 1
        m += np.outer(present, present)
    return m


def pair_counts(rule):
    m = np.zeros((n, n), dtype=np.int64)
    for unit in units(lambda r: (r[0], r[1])):
        idx = np.array([index[r[2]] for r in unit])
        s = np.array([r[3] for r in unit])
        e = np.array([r[4] for r in unit])
        ps = np.array([r[5] for r in unit])
        pe = np.array([r[6] for r in unit])
        together = rule(s, e, ps, pe) | np.eye(len(unit), dtype=bool)
        a, b = np.nonzero(together)
        np.add.at(m, (idx[a], idx[b]), 1)
    return m


results = {
    "case": distinct_counts(lambda r: r[0]),
    "document": distinct_counts(lambda r: (r[0], r[1])),
    "window": pair_counts(lambda s, e, ps, pe: (np.abs(ps[:, None] - pe[None, :]) <= w)
                          | (np.abs(ps[None, :] - pe[:, None]) <= w)),
    "overlap": pair_counts(lambda s, e, ps, pe: (s[:, None] <= e[None, :]) & (s[None, :] <= e[:, None])),
    "same": pair_counts(lambda s, e, ps, pe: (np.abs(s[:, None] - s[None, :]) + np.abs(e[:, None] - e[None, :])) < 3),
}

with open(out_path, "w", encoding="utf-8") as out:
    for rule, m in results.items():
        for i in range(n):
            for j in range(n):
                if m[i, j] > 0:
                    out.write(f"{rule}\t{codes[i]}\t{codes[j]}\t{m[i, j]}\n")
