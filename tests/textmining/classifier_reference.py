#!/usr/bin/env python3
"""Reference classifications for the classifier test.

Reads training cases (one "class<TAB>v1 v2 ..." line each), a line "#", then query vectors (one
"v1 v2 ..." line each) and writes one line per query:
  nb:  the class MultinomialNB(alpha = 1 / number of features) predicts with class-frequency
       priors, TAB, its posterior per class; then the same with uniform priors.
  knn: the votes per class of the k nearest cases by cosine (brute force), TAB, the summed
       similarities per class, TAB, the class KNeighborsClassifier(metric='cosine') predicts.
Classes are in sorted order, as both sides list them.
"""
import sys

import numpy as np
from sklearn.naive_bayes import MultinomialNB
from sklearn.neighbors import KNeighborsClassifier, NearestNeighbors


def main():
    out_path, mode, data_path, k = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    labels, rows, queries = [], [], []
    seen_hash = False
    with open(data_path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line == "#":
                seen_hash = True
            elif seen_hash:
                queries.append([float(v) for v in line.split()])
            else:
                label, values = line.split("\t")
                labels.append(label)
                rows.append([float(v) for v in values.split()])
    X, y, Q = np.array(rows), np.array(labels), np.array(queries)
    out = []
    if mode == "nb":
        alpha = 1.0 / X.shape[1]
        fitted = MultinomialNB(alpha=alpha, fit_prior=True).fit(X, y)
        uniform = MultinomialNB(alpha=alpha, fit_prior=False).fit(X, y)
        for q in Q:
            line = []
            for model in (fitted, uniform):
                p = model.predict_proba([q])[0]
                line.append(model.predict([q])[0] + "\t" + " ".join("%.17g" % v for v in p))
            out.append("\t".join(line))
    else:
        classes = sorted(set(labels))
        nn = NearestNeighbors(n_neighbors=k, metric="cosine", algorithm="brute").fit(X)
        clf = KNeighborsClassifier(n_neighbors=k, metric="cosine", algorithm="brute").fit(X, y)
        dist, idx = nn.kneighbors(Q)
        for qi, q in enumerate(Q):
            votes = {c: 0 for c in classes}
            sims = {c: 0.0 for c in classes}
            for d, i in zip(dist[qi], idx[qi]):
                votes[y[i]] += 1
                sims[y[i]] += 1.0 - d
            out.append(" ".join(str(votes[c]) for c in classes) + "\t" +
                       " ".join("%.17g" % sims[c] for c in classes) + "\t" + clf.predict([q])[0])
    with open(out_path, "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
