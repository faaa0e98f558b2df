"""The peer of the concept maps' scaling benchmark: scikit-learn's SMACOF on the same kind of
data (n points in three dimensions scaled to two or three, a fixed number of iterations).
Prints the seconds one run took."""
import sys
import time

import numpy as np
from sklearn.manifold import smacof


def main():
    n, dims, iterations = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
    rng = np.random.default_rng(11)
    pts = rng.uniform(0, 10, size=(n, 3))
    d = np.sqrt(((pts[:, None, :] - pts[None, :, :]) ** 2).sum(axis=2))
    init = rng.uniform(-5, 5, size=(n, dims))
    start = time.perf_counter()
    smacof(d, metric=True, n_components=dims, init=init, n_init=1, max_iter=iterations, eps=-np.inf,
           normalized_stress=False)
    print(time.perf_counter() - start)


if __name__ == "__main__":
    main()
