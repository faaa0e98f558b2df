#!/usr/bin/env python3
"""The extractor's place matching written plainly on dictionaries: index the gazetteer's short
names and, by first word, the names of several words; look up every capitalised word of each
paragraph, and the text after each occurrence of a first word; keep the longest matches. Prints the seconds taken and the number of names found."""
import re
import sys
import time

CUT = re.compile(r"[,./:;\\]| -")
WORD = re.compile(r"[^\W_]+|'", re.UNICODE)


def short_name(name):
    m = CUT.search(name, 1)
    return (name[:m.start()] if m else name).strip().upper()


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        names = f.read().splitlines()
    with open(sys.argv[2], encoding="utf-8") as f:
        paragraphs = f.read().splitlines()
    start = time.perf_counter()
    index = {}
    for i, name in enumerate(names):
        s = short_name(name)
        if len(s) >= 3 and s not in index:
            index[s] = i
    first = {}
    for s in index:
        blank = s.find(" ")
        if blank > 0:
            run = first.setdefault(s[:blank], [set(), 0])
            run[0].add(s)
            run[1] = max(run[1], len(s))
    total = 0
    for text in paragraphs:
        upper = text.upper()
        found = {}
        tried = set()
        for m in re.finditer(r"[^\W_']*(?:'[^\W_']*)*", text):
            word = m.group(0)
            if not word or word[0].upper() != word[0]:
                continue
            w = word.upper()
            if w in tried:
                continue
            tried.add(w)
            if w not in upper:
                continue
            if w in index:
                found[w] = index[w]
                continue
            run = first.get(w)
            if run is None:
                continue
            at = upper.find(w)
            while at >= 0:
                for end in range(at + len(w) + 2, min(at + run[1], len(upper)) + 1):
                    if upper[at:end] in run[0]:
                        found[upper[at:end]] = index[upper[at:end]]
                at = upper.find(w, at + 1)
        total += sum(1 for n in found if not any(o != n and n in o for o in found))
    print(f"{time.perf_counter() - start:.3f} {total}")


if __name__ == "__main__":
    main()
