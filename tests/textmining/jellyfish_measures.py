"""Peer values for the string measures: python3-jellyfish on the pairs of a tab-separated file.

Usage: jellyfish_measures.py OUT IN. Each line of IN is "a<TAB>b"; each line of OUT holds, for
that pair, the Jaro and Jaro-Winkler similarities (repr, so every bit survives), the
Damerau-Levenshtein and Levenshtein distances, and the Soundex codes of a and of b.
"""
import sys
import warnings

import jellyfish

warnings.simplefilter("ignore")  # 0.8.x warns about its own argument parsing on some builds

out_path, in_path = sys.argv[1], sys.argv[2]
with open(in_path, encoding="utf-8") as src, open(out_path, "w", encoding="utf-8") as out:
    for line in src:
        a, b = line.rstrip("\n").split("\t")
        out.write("\t".join([
            repr(jellyfish.jaro_similarity(a, b)),
            repr(jellyfish.jaro_winkler_similarity(a, b)),
            str(jellyfish.damerau_levenshtein_distance(a, b)),
            str(jellyfish.levenshtein_distance(a, b)),
            jellyfish.soundex(a),
            jellyfish.soundex(b),
        ]) + "\n")
