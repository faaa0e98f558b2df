#!/usr/bin/env python3
# Brute-force query-by-example scores with NumPy over the same texts: the word index, the
# feedback weights of coded examples (counted twice) and the score of every unit, then the best
# units. Arguments: output file, input file ("E<TAB>example" and "U<TAB>unit" lines), how many.
# Output: "T<TAB>milliseconds" of the whole computation, then lines: unit number (its line
# among the units), TAB, score.
import math
import re
import sys
import time

import numpy as np

out_path, in_path, keep = sys.argv[1], sys.argv[2], int(sys.argv[3])
examples, units = [], []
with open(in_path, encoding="utf-8") as f:
    for line in f:
        kind, text = line.rstrip("\n").split("\t", 1)
        (examples if kind == "E" else units).append(text)

started = time.perf_counter()
word = re.compile(r"[^\W\d_]+")


def terms(text):
    counts = {}
    for w in word.findall(text.upper()):
        counts[w] = counts.get(w, 0) + 1
    return counts


unit_terms = [terms(u) for u in units]
df = {}
for t in unit_terms:
    for w in t:
        df[w] = df.get(w, 0) + 1
n = len(units)
vocab = {w: i for i, w in enumerate(sorted(df))}
idf = np.zeros(len(vocab))
for w, d in df.items():
    idf[vocab[w]] = round(math.log10(1.2 * n / d) * 10000) / 10000

# The base text is the joined examples, so every example term weighs twice its count.
example_counts = terms("\r\n".join(examples))
q = np.zeros(len(vocab))
in_query = np.zeros(len(vocab), dtype=bool)
for w, c in example_counts.items():
    if w in vocab:
        q[vocab[w]] = round(2 * c * 100) / 100
        in_query[vocab[w]] = True
D = float(np.sum(idf * q * in_query))

rows, cols, vals = [], [], []
for r, t in enumerate(unit_terms):
    for w, c in t.items():
        rows.append(r)
        cols.append(vocab[w])
        vals.append(c)
rows, cols, u = np.array(rows), np.array(cols), np.array(vals, dtype=float)
w_idf = idf[cols]
lu = 1 + np.log10(u)
A = np.bincount(rows, (lu * w_idf) ** 2, minlength=n)
mask = in_query[cols]
B = np.bincount(rows, u * lu * q[cols] ** 2 * w_idf ** 3 * mask, minlength=n)
C = np.bincount(rows, w_idf * mask, minlength=n)
R = np.where(A != 0, 1 / np.where(A != 0, A, 1), 0)
score = np.rint(B * R * C / D * 10000).astype(np.int64)

minimum = round(0.001 * 10000) - 1
best = [(-int(s), units[i], i) for i, s in enumerate(score) if s > minimum]
best.sort()
elapsed = (time.perf_counter() - started) * 1000
with open(out_path, "w", encoding="utf-8") as f:
    f.write(f"T\t{elapsed:.0f}\n")
    for s, _, i in best[:keep]:
        f.write(f"{i}\t{-s}\n")
