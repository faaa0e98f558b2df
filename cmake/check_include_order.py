#!/usr/bin/env python3
"""Reports includes against a folder order: the engine's own, or that of all of src/.

usage: check_include_order.py ORDER_FILE ENGINE_DIR
       check_include_order.py --tree ORDER_FILE SRC_DIR [--allow ALLOW_FILE] [--prefix PREFIX]

ORDER_FILE names folders from the bottom up, one a line ('#' starts a comment); a CMakeLists.txt
gives the folders its set(KV_SRC_FOLDERS ...) names, so that the build's own list is the order.

Engine mode: every file in ENGINE_DIR/<folder> may include "dbengine/<f>/..." for <f> its own
folder or one before it, and "platform/..."; any other quoted include of the tree, and any file in
a folder the list does not name, is reported with its line.

Tree mode: the folders are paths under SRC_DIR (a file belongs to the longest one its path starts
with); a file may include headers of its own folder and of the folders before it. An include of a
folder after it is an upward edge. ALLOW_FILE names edges that are known and not yet cut, one a line
as "FROM -> TO" (folders of the order); those are listed but pass. Any other upward edge, or a file
or include outside every folder of the order, fails. An allowed edge that no longer occurs is
reported so that the list can shrink.

With --prefix, the tree is one folder of src/ whose sub-folders have an order of their own (the
windows' families): only includes that start with PREFIX are checked, without it, and every other
include belongs to the order of src/ and is left to that check."""

import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
OUTSIDE_ALLOWED = ("platform/",)
SOURCE_EXT = (".h", ".cpp", ".inc")


def read_order(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    if os.path.basename(path) == "CMakeLists.txt":
        m = re.search(r"set\(KV_SRC_FOLDERS\s(.*?)\)", text, re.S)
        if not m:
            raise SystemExit(f"{path}: no set(KV_SRC_FOLDERS ...)")
        text = m.group(1)
    names = [line.split("#", 1)[0].strip() for line in text.splitlines()]
    order = [n for n in names if n]
    if not order or len(set(order)) != len(order):
        raise SystemExit(f"{path}: the folder list is empty or names a folder twice")
    return order


def includes(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        for line_no, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if m:
                yield line_no, m.group(1)


def check(order, engine_dir):
    rank = {name: i for i, name in enumerate(order)}
    problems = []
    for folder in sorted(os.listdir(engine_dir)):
        folder_path = os.path.join(engine_dir, folder)
        if not os.path.isdir(folder_path):
            continue
        if folder not in rank:
            problems.append(f"{folder_path}: folder not in the engine's folder order")
            continue
        for dirpath, _, files in os.walk(folder_path):
            for name in sorted(files):
                if not name.endswith(SOURCE_EXT):
                    continue
                path = os.path.join(dirpath, name)
                for line_no, target in includes(path):
                    if target.startswith(OUTSIDE_ALLOWED):
                        continue
                    parts = target.split("/")
                    if len(parts) < 3 or parts[0] != "dbengine":
                        # A bare name is a file beside this one, in the same folder.
                        if "/" not in target:
                            continue
                        problems.append(f"{path}:{line_no}: includes {target}, outside the engine and platform/")
                        continue
                    to = parts[1]
                    if to not in rank:
                        problems.append(f"{path}:{line_no}: includes {target}, a folder not in the order")
                    elif rank[to] > rank[folder]:
                        problems.append(f"{path}:{line_no}: {folder} includes {target}, which comes after it")
    return problems


def folder_of(rel, order):
    """The longest folder of the order that the path lies in, or None."""
    best = None
    for name in order:
        if rel.startswith(name + "/") and (best is None or len(name) > len(best)):
            best = name
    return best


def read_allowed(path, rank):
    allowed = {}
    with open(path, encoding="utf-8") as f:
        for line_no, line in enumerate(f, 1):
            text = line.split("#", 1)[0].strip()
            if not text:
                continue
            m = re.fullmatch(r"(\S+)\s*->\s*(\S+)(?:\s+(\d+))?", text)
            if not m or m.group(1) not in rank or m.group(2) not in rank:
                raise SystemExit(f"{path}:{line_no}: not an edge \"FROM -> TO [COUNT]\" between folders of the order")
            allowed[(m.group(1), m.group(2))] = (line_no, int(m.group(3)) if m.group(3) else None)
    return allowed


def check_tree(order, src_dir, allowed, prefix=""):
    """Returns (problems, allowed edges found with their first include, allowed edges not found)."""
    rank = {name: i for i, name in enumerate(order)}
    problems = []
    seen = {}
    for dirpath, dirnames, files in os.walk(src_dir):
        dirnames.sort()
        for name in sorted(files):
            if not name.endswith(SOURCE_EXT):
                continue
            path = os.path.join(dirpath, name)
            rel = os.path.relpath(path, src_dir).replace(os.sep, "/")
            folder = folder_of(rel, order)
            if folder is None:
                problems.append(f"{path}: file outside every folder of the order")
                continue
            for line_no, written in includes(path):
                if "/" not in written:
                    continue  # a file beside this one
                if prefix and not written.startswith(prefix):
                    continue
                target = written[len(prefix):]
                to = folder_of(target, order)
                if to is None:
                    problems.append(f"{path}:{line_no}: includes {written}, a folder not in the order")
                elif rank[to] > rank[folder]:
                    where = f"{path}:{line_no}: {folder} includes {written}, which comes after it"
                    if (folder, to) in allowed:
                        seen.setdefault((folder, to), []).append(where)
                    else:
                        problems.append(where)
    stale = [edge for edge in allowed if edge not in seen]
    return problems, seen, stale


def main(argv):
    if len(argv) >= 4 and argv[1] == "--tree":
        allow_file = None
        prefix = ""
        rest = argv[4:]
        while rest:
            if rest[0] == "--allow" and len(rest) >= 2:
                allow_file = rest[1]
            elif rest[0] == "--prefix" and len(rest) >= 2:
                prefix = rest[1]
            else:
                print(__doc__.strip(), file=sys.stderr)
                return 2
            rest = rest[2:]
        order = read_order(argv[2])
        allowed = read_allowed(allow_file, {n: i for i, n in enumerate(order)}) if allow_file else {}
        problems, seen, stale = check_tree(order, argv[3], allowed, prefix)
        for (frm, to), wheres in sorted(seen.items(), key=lambda e: allowed[e[0]][0]):
            print(f"allowed edge {frm} -> {to}: {len(wheres)} include(s), first {wheres[0]}")
            # An edge with a count is a ratchet: more includes fail, and fewer fail until the
            # count is lowered with them, so that a cut include cannot come back unseen.
            line_no, count = allowed[(frm, to)]
            if count is not None and len(wheres) != count:
                verb = "rose" if len(wheres) > count else "fell; lower the count to"
                problems.append(f"{allow_file}:{line_no}: edge {frm} -> {to} allows {count} include(s) and "
                                f"{verb} {len(wheres)}" + (": " + "; ".join(wheres[:3]) if len(wheres) > count else ""))
        for frm, to in stale:
            print(f"{allow_file}:{allowed[(frm, to)][0]}: edge {frm} -> {to} no longer occurs; take it off the list")
            if allowed[(frm, to)][1] is not None:
                problems.append(f"{allow_file}:{allowed[(frm, to)][0]}: edge {frm} -> {to} no longer occurs; take it off the list")
        sys.stdout.flush()
        for p in problems:
            print(p, file=sys.stderr)
        if problems:
            print(f"{len(problems)} include(s) against the folder order ({argv[2]})", file=sys.stderr)
            return 1
        return 0
    if len(argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    problems = check(read_order(argv[1]), argv[2])
    for p in problems:
        print(p, file=sys.stderr)
    if problems:
        print(f"{len(problems)} include(s) against the engine's folder order ({argv[1]})", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
