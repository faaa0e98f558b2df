#!/usr/bin/env python3
"""Frequencies and the crosstab of two columns, counted by pandas, for the variable statistics
test: argv[1] is the output, argv[2] a tab-separated file of cases (group, score; empty cells are
missing). Writes "freq<TAB>var<TAB>value<TAB>count" and "cross<TAB>group<TAB>score<TAB>count"."""
import sys

import pandas as pd

out, cases = sys.argv[1], sys.argv[2]
df = pd.read_csv(cases, sep="\t", header=None, names=["NAME", "AGE"], dtype=str, keep_default_na=False)
df = df.replace("", pd.NA)
with open(out, "w", encoding="utf-8") as f:
    for var in ("NAME", "AGE"):
        for value, count in df[var].value_counts(dropna=True).items():
            f.write(f"freq\t{var}\t{value}\t{count}\n")
    table = pd.crosstab(df["NAME"], df["AGE"])
    for group in table.index:
        for score in table.columns:
            f.write(f"cross\t{group}\t{score}\t{int(table.loc[group, score])}\n")
