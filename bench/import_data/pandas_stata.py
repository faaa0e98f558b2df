#!/usr/bin/env python3
"""The peer of bench_import_data: pandas writes and reads the same table (N observations of 50
variables: 10 byte, 10 int, 10 long, 5 float, 10 double, 5 str10) as a release-118 file.
Prints the seconds of each step as JSON. Usage: pandas_stata.py FILE N"""
import json
import sys
import time

import numpy as np
import pandas as pd


def table(n):
    row = np.arange(n, dtype=np.int64)
    cols = {}
    for c in range(10):
        cols[f"b{c}"] = ((row * 31 + c) % 100).astype(np.int8)
    for c in range(10):
        cols[f"i{c}"] = ((row * 31 + c) % 30000).astype(np.int16)
    for c in range(10):
        cols[f"l{c}"] = (row * 7 + c).astype(np.int32)
    for c in range(5):
        cols[f"f{c}"] = (row * 0.5 + c).astype(np.float32)
    for c in range(10):
        cols[f"d{c}"] = row * 0.25 + c
    words = np.array([f"w{k:08d}" for k in range(1000)], dtype=object)
    for c in range(5):
        cols[f"s{c}"] = words[(row + c) % 1000]
    return pd.DataFrame(cols)


def main():
    path, n = sys.argv[1], int(sys.argv[2])
    df = table(n)
    t0 = time.perf_counter()
    df.to_stata(path, write_index=False, version=118)
    t1 = time.perf_counter()
    back = pd.read_stata(path)
    t2 = time.perf_counter()
    assert len(back) == n
    json.dump({"write": t1 - t0, "read": t2 - t1}, sys.stdout)


if __name__ == "__main__":
    main()
