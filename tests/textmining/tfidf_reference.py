#!/usr/bin/env python3
"""Reference TF-IDF neighbours for the word-index test.

Reads a corpus (one "class<TAB>text" line per unit) and queries (one text a line), builds the
same terms the index does (upper-cased ASCII letter runs plus the 4-grams of each word padded with
"_"), weights raw counts by the decimal idf log10(N / df), and writes for every query one line:
the class KNeighborsClassifier(metric='cosine', algorithm='brute') predicts, a TAB, and the
cosine with every unit, blank-separated.
"""
import re
import sys

import numpy as np
from sklearn.feature_extraction.text import CountVectorizer
from sklearn.metrics.pairwise import cosine_similarity
from sklearn.neighbors import KNeighborsClassifier


def terms(text):
    out = []
    for word in re.findall(r"[A-Za-z]+", text):
        word = word.upper()
        out.append(word)
        padded = "_" + word + "_"
        out.extend(padded[i:i + 4] for i in range(len(padded) - 3))
    return out


def main():
    corpus_path, queries_path, neighbours, out_path = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
    classes, texts = [], []
    with open(corpus_path, encoding="utf-8") as f:
        for line in f.read().splitlines():
            cls, text = line.split("\t", 1)
            classes.append(cls)
            texts.append(text)
    with open(queries_path, encoding="utf-8") as f:
        queries = f.read().splitlines()

    vectorizer = CountVectorizer(analyzer=terms, lowercase=False)
    counts = vectorizer.fit_transform(texts)
    n = counts.shape[0]
    df = np.asarray((counts > 0).sum(axis=0)).ravel()
    idf = np.log10(n / df)
    docs = counts.multiply(idf).tocsr()
    query_vectors = vectorizer.transform(queries).multiply(idf).tocsr()

    cosines = cosine_similarity(query_vectors, docs)
    knn = KNeighborsClassifier(n_neighbors=neighbours, metric="cosine", algorithm="brute")
    knn.fit(docs, classes)
    predicted = knn.predict(query_vectors)

    with open(out_path, "w", encoding="utf-8") as f:
        for q in range(len(queries)):
            f.write(predicted[q] + "\t" + " ".join(repr(float(v)) for v in cosines[q]) + "\n")


if __name__ == "__main__":
    main()
