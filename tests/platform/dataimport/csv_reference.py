"""Reads delimited text files with Python's csv module, as the peer of the data-import tests.

Usage: csv_reference.py OUTPUT SEPARATOR FILE...
Writes one line per file: a JSON object with the rows (lists of strings, empty lines left out)
and whether reading ended on an error (a quoted value left open).
The text is UTF-8 when the bytes are valid UTF-8 (a byte-order mark dropped), else Windows-1252.
"""
import csv
import io
import json
import sys


def decode(data):
    if data.startswith(b"\xef\xbb\xbf"):
        data = data[3:]
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError:
        return data.decode("cp1252")


def main():
    out, sep, files = sys.argv[1], sys.argv[2], sys.argv[3:]
    sep = "\t" if sep == "tab" else ","
    csv.field_size_limit(1 << 30)
    with open(out, "w", encoding="utf-8") as o:
        for name in files:
            with open(name, "rb") as f:
                text = decode(f.read())
            rows, error = [], False
            reader = csv.reader(io.StringIO(text, newline=""), delimiter=sep)
            try:
                for row in reader:
                    if row:
                        rows.append(row)
            except csv.Error:
                error = True
            o.write(json.dumps({"file": name, "rows": rows, "error": error}, ensure_ascii=True) + "\n")


main()
