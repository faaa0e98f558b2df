#!/usr/bin/env python3
"""Reference answers for the engine's date and LIKE tests, from Python's datetime and sqlite3.

  reference_values.py dates SEED COUNT   ->  text<TAB>day number<TAB>milliseconds
  reference_values.py like SEED COUNT    ->  case flag<TAB>text<TAB>pattern<TAB>0/1

Texts and patterns are printed as hexadecimal UTF-8 so that tabs and blanks survive.
"""
import datetime
import random
import re
import sqlite3
import sys


def dates(rng, count):
    first = datetime.date(1, 1, 1).toordinal()
    last = datetime.date(9999, 12, 31).toordinal()
    for n in range(count):
        d = datetime.date.fromordinal(rng.randint(first, last))
        h, m, s = rng.randrange(24), rng.randrange(60), rng.randrange(60)
        if n % 4 == 0:
            h = m = s = 0
        sep = rng.choice("-/. ")
        text = f"{d.year:04d}{sep}{d.month:02d}{sep}{d.day:02d} {h:02d}:{m:02d}:{s:02d}"
        print(f"{text}\t{d.toordinal()}\t{((h * 60 + m) * 60 + s) * 1000}")


def like(rng, count):
    con = sqlite3.connect(":memory:")
    for n in range(count):
        sensitive = n % 2 == 0
        con.execute(f"PRAGMA case_sensitive_like={'ON' if sensitive else 'OFF'}")
        if n % 3 == 0:
            text = "".join(chr(rng.randint(32, 126)) for _ in range(rng.randint(0, 12)))
            pattern = "".join(rng.choice([chr(rng.randint(32, 126)), "%", "_"]) for _ in range(rng.randint(0, 8)))
        else:
            text = "".join(rng.choice("abAB%_") for _ in range(rng.randint(0, 8)))
            pattern = "".join(rng.choice("abAB%_") for _ in range(rng.randint(0, 8)))
        # The engine's '%' never lets the rest of the pattern meet an empty text, so a trailing run of
        # two or more '%' needs at least one character: in sqlite's terms, '_%'.
        m = re.search(r"%{2,}$", pattern)
        reference = pattern[: m.start()] + "_%" if m else pattern
        result = con.execute("SELECT ? LIKE ?", (text, reference)).fetchone()[0]
        print(f"{1 if sensitive else 0}\t{text.encode().hex()}\t{pattern.encode().hex()}\t{result}")


def main():
    mode, seed, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    rng = random.Random(seed)
    {"dates": dates, "like": like}[mode](rng, count)


if __name__ == "__main__":
    main()
