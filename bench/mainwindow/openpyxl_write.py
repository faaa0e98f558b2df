#!/usr/bin/env python3
"""The peer of the workbook export bench: openpyxl in write-only mode writes the same table
(N rows of 20 columns: 10 numbers with 2 decimals, 5 integers, 5 words, one header row) to FILE.
Prints the seconds of writing (the table is made before the clock starts). Usage:
openpyxl_write.py FILE N"""
import sys
import time

import openpyxl


def main():
    path, n = sys.argv[1], int(sys.argv[2])
    words = [f"word{k:05d}" for k in range(1000)]
    header = [f"C{c}" for c in range(20)]
    rows = []
    for r in range(n):
        row = [round(r * 0.25 + c, 2) for c in range(10)]
        row += [(r * 31 + c) % 30000 for c in range(5)]
        row += [words[(r + c) % 1000] for c in range(5)]
        rows.append(row)
    start = time.perf_counter()
    wb = openpyxl.Workbook(write_only=True)
    ws = wb.create_sheet("Korvadel")
    ws.append(header)
    for row in rows:
        ws.append(row)
    wb.save(path)
    print(f"{time.perf_counter() - start:.3f}")


if __name__ == "__main__":
    main()
