#!/usr/bin/env python3
"""Times TF-IDF (log10 idf, raw counts) and brute-force cosine neighbours on a corpus file.

Arguments: corpus (one unit a line), queries (one text a line). Prints two numbers: seconds to
build the vectors, seconds to answer every query (the six nearest units of each).
"""
import re
import sys
import time

import numpy as np
from sklearn.feature_extraction.text import CountVectorizer
from sklearn.neighbors import NearestNeighbors


def terms(text):
    out = []
    for word in re.findall(r"[A-Za-z]+", text):
        word = word.upper()
        out.append(word)
        padded = "_" + word + "_"
        out.extend(padded[i:i + 4] for i in range(len(padded) - 3))
    return out


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        texts = f.read().splitlines()
    with open(sys.argv[2], encoding="utf-8") as f:
        queries = f.read().splitlines()
    start = time.perf_counter()
    vectorizer = CountVectorizer(analyzer=terms, lowercase=False)
    counts = vectorizer.fit_transform(texts)
    df = np.asarray((counts > 0).sum(axis=0)).ravel()
    idf = np.log10(counts.shape[0] / df)
    docs = counts.multiply(idf).tocsr()
    nn = NearestNeighbors(n_neighbors=6, metric="cosine", algorithm="brute").fit(docs)
    built = time.perf_counter()
    nn.kneighbors(vectorizer.transform(queries).multiply(idf).tocsr())
    done = time.perf_counter()
    print(built - start, done - built)


if __name__ == "__main__":
    main()
