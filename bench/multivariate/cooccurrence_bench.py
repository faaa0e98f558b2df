#!/usr/bin/env python3
"""Times the peer of the co-occurrence computation: from a table of codings (document, code, one
a line) to the within-document co-occurrence counts (the document-by-code incidence product),
Jaccard similarities and scipy's average linkage with its leaf order.

Arguments: the table, the number of documents, the number of codes. Prints seconds; reading the
file is not timed."""
import sys
import time

import numpy as np
from scipy import sparse
from scipy.cluster import hierarchy
from scipy.spatial import distance


def main():
    path, documents, codes = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    table = np.loadtxt(path, dtype=np.int64)
    start = time.perf_counter()
    incidence = sparse.csr_matrix((np.ones(len(table)), (table[:, 0], table[:, 1])), shape=(documents, codes))
    incidence.data[:] = 1  # duplicates of a code in one document count once
    counts = (incidence.T @ incidence).toarray()
    own = np.diag(counts)
    sim = counts / (own[:, None] + own[None, :] - counts)
    dist = 1 - sim
    np.fill_diagonal(dist, 0)
    z = hierarchy.linkage(distance.squareform(dist, checks=False), "average")
    hierarchy.leaves_list(z)
    print(time.perf_counter() - start)


if __name__ == "__main__":
    main()
