# Counts the words of one unit per line with collections.Counter, upper-cased as the program
# counts them; prints the seconds the counting took (reading the file excluded).
import collections
import sys
import time

with open(sys.argv[1], encoding="utf-8") as f:
    lines = f.read().split("\n")
start = time.perf_counter()
counts = collections.Counter()
for line in lines:
    counts.update(line.upper().split())
print(f"{time.perf_counter() - start:.3f} {len(counts)}")
