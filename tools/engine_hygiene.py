#!/usr/bin/env python3
"""Counts what makes the engine, and the rest of src/, hard to change safely, to compare a tree before
and after a clean-up.

usage: tools/engine_hygiene.py [--list] [ROOT]      (ROOT defaults to the tree this file is in)
       tools/engine_hygiene.py --check BASELINE [ROOT]
       tools/engine_hygiene.py --write-baseline BASELINE [ROOT]

Run by hand it sets no limit. With --check it is the ratchet the build's "hygiene" test runs: the
window figures below, per top folder of src/ (each family of src/forms/ apiece), must equal the
checked-in baseline, and every function over 100 lines must be named there with its length. A
figure that rose, a new long function or one that grew fails; a figure that fell fails too, until
the change that lowered it also lowers the baseline (--write-baseline rewrites it from the tree),
so that what was won cannot be lost again unseen. Needs Universal Ctags (`ctags`) on the PATH.

What it counts, and how (all of it approximate: ctags reads one file at a time, without the
preprocessor, and names are matched as text):

  public fields      non-static data members in the public part of a class or struct declared
                     in a header, under src/dbengine and under all of src/ (members of types local
                     to a function left out). "Reached from outside" is the subset whose name appears after `.` or
                     `->` (not `this->`) somewhere under src/ outside the bodies of their own
                     class's member functions. A name shared by two classes counts for both, so
                     this errs high. Plain aggregates (a class or struct with no base class and
                     no member functions other than constructors: an on-disk header, a parsed
                     record, a node of a plan) count too, since code outside them writes their
                     fields as freely as any other's; the figure without them is printed beside.
  F-field reaches    occurrences under src/dbengine of `.F…` / `->F…` (not `this->`, not a call)
                     where F… is the name of a data member some class declares.
  catch (...)        handlers under src/ and under src/dbengine; "rethrow" are those whose body
                     ends in a bare `throw;`, i.e. that clean up by hand and pass the error on;
                     "swallow" are the others, counted also outside destructors' bodies.
  other throws       throw sites under src/dbengine of a type other than EZORException (a bare
                     `throw;` left out), with the types.
  hooks              free functions declared in a header that install process-wide state:
                     Install…, Set…Factory, Set…Handler, Set…Hook, Set…ForTesting.
  singletons         functions returning a non-const reference to a function-local static.
  plain globals      mutable variables at namespace or file scope (not const/constexpr), per
                     top-level folder of src/.
  delete this        occurrences under src/.
  long functions     function bodies (ctags' start to end line, both counted) over 150 and over
                     100 lines under src/, and over 100 lines under src/forms/.
  windows            files outside src/forms/mainwindow that name `TMain&` or include the main
                     window's header; `findChild` calls under src/ given a literal name; plain
                     globals with a comment on the line before or on the same line; includes
                     between the sub-folders of src/forms/ that go against the order of
                     src/forms/folder-order.txt (when that file exists; the bottom first).

Comments and string literals are blanked before any text match."""

import collections
import json
import os
import re
import subprocess
import sys

SOURCE_EXT = (".h", ".hpp", ".cpp", ".cc", ".inc")
HOOK_NAME = re.compile(r"^(Install(?!ed)\w*|Set\w*(Factory|Handler|Hook|ForTesting))$")


def blank_comments_and_strings(text):
    """Replaces comments and string/char literals by spaces, keeping every newline."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if c == "/" and i + 1 < n and text[i + 1] == "/":
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif c == "/" and i + 1 < n and text[i + 1] == "*":
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            m = re.match(r'R"([^(\s]{0,16})\(', text[i:])
            if not m:
                out.append(c)
                i += 1
                continue
            end = text.find(")" + m.group(1) + '"', i + m.end())
            j = n if end < 0 else end + len(m.group(1)) + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c in "\"'":
            if c == "'" and i > 0 and text[i - 1].isalnum():  # digit separator as in 1'000
                out.append(c)
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(" " * (j - i))
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def source_files(root, sub):
    base = os.path.join(root, sub)
    for dirpath, dirnames, filenames in os.walk(base):
        dirnames.sort()
        for name in sorted(filenames):
            if name.endswith(SOURCE_EXT):
                yield os.path.join(dirpath, name)


def run_ctags(root):
    # Run from the root on the relative "src": ctags names a lambda after a hash of the path it was
    # given, and the baseline must name it alike in every checkout.
    cmd = ["ctags", "--output-format=json", "--languages=C++", "--langmap=C++:+.h.inc",
           "--kinds-C++=+pm", "--fields=+neaKZSti", "--fields-C++=+{properties}", "-R", "-f", "-", "src"]
    out = subprocess.run(cmd, check=True, capture_output=True, text=True, cwd=root).stdout
    tags = []
    for line in out.splitlines():
        t = json.loads(line)
        if t.get("_type") == "tag":
            t["path"] = os.path.normpath(t["path"])
            tags.append(t)
    return tags


def matching_brace(text, open_pos):
    depth = 0
    for k in range(open_pos, len(text)):
        if text[k] == "{":
            depth += 1
        elif text[k] == "}":
            depth -= 1
            if depth == 0:
                return k
    return len(text) - 1


def folder_of(path):
    """The ratchet's unit: the top folder of src/, or the family for src/forms/."""
    parts = path.split("/")
    if len(parts) > 3 and parts[1] == "forms":
        return "forms/" + parts[2]
    return parts[1] if len(parts) > 2 else "src"


RATCHET_FIGURES = ("tmain", "findchild", "swallow", "globals", "long100")
RATCHET_HEADER = """# The hygiene ratchet's baseline: what tools/engine_hygiene.py --check compares the tree with.
# One line a folder: FOLDER tmain findchild swallow globals long100, where tmain counts files taking
# the main window (TMain& or TMain*) or including its header outside forms/mainwindow, findchild the
# findChild calls given a literal name, swallow the catch (...) handlers that swallow outside
# destructors, globals the mutable namespace-scope variables, long100 the functions over 100 lines;
# then one "long PATH NAME LENGTH" line for each of those functions. Rewrite it with
# tools/engine_hygiene.py --write-baseline tools/hygiene-baseline.txt in the change that lowers a figure.
"""


def ratchet_lines(per_folder, long100):
    lines = []
    for folder in sorted(per_folder):
        figures = per_folder[folder]
        if any(figures.values()):
            lines.append(folder + " " + " ".join(str(figures[k]) for k in RATCHET_FIGURES))
    for n, name, path in sorted(long100, key=lambda v: (v[2], v[1], v[0])):
        lines.append(f"long {path} {name.replace(' ', '')} {n}")
    return lines


def read_baseline(path):
    folders, longs = {}, collections.defaultdict(list)
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#")[0].split()
            if not line:
                continue
            if line[0] == "long":
                longs[(line[1], line[2])].append(int(line[3]))
            else:
                folders[line[0]] = dict(zip(RATCHET_FIGURES, map(int, line[1:])))
    return folders, longs


def check_ratchet(baseline_path, per_folder, long100):
    """Returns the lines that tell where the tree and the baseline part."""
    base_folders, base_longs = read_baseline(baseline_path)
    problems = []
    for folder in sorted(set(base_folders) | set(per_folder)):
        was = base_folders.get(folder, {})
        now = per_folder.get(folder, {})
        for k in RATCHET_FIGURES:
            a, b = was.get(k, 0), now.get(k, 0)
            if b > a:
                problems.append(f"ROSE {folder} {k}: {a} -> {b}")
            elif b < a:
                problems.append(f"fell {folder} {k}: {a} -> {b} (lower the baseline with it)")
    now_longs = collections.defaultdict(list)
    for n, name, path in long100:
        now_longs[(path, name.replace(" ", ""))].append(n)
    for key in sorted(set(base_longs) | set(now_longs)):
        was, now = sorted(base_longs.get(key, [])), sorted(now_longs.get(key, []))
        if was == now:
            continue
        if len(now) > len(was) or any(b > a for a, b in zip(was, now)):
            problems.append(f"ROSE long function {key[1]} ({key[0]}): {was or 'new'} -> {now}")
        else:
            problems.append(f"fell long function {key[1]} ({key[0]}): {was} -> {now or 'gone'} (lower the baseline with it)")
    return problems


def main():
    args = []
    baseline_check = baseline_write = None
    argv = sys.argv[1:]
    while argv:
        a = argv.pop(0)
        if a == "--check" and argv:
            baseline_check = argv.pop(0)
        elif a == "--write-baseline" and argv:
            baseline_write = argv.pop(0)
        elif not a.startswith("--"):
            args.append(a)
    listing = "--list" in sys.argv
    root = os.path.abspath(args[0] if args else os.path.join(os.path.dirname(__file__), ".."))

    texts = {}
    for path in source_files(root, "src"):
        with open(path, encoding="utf-8", errors="replace") as f:
            texts[os.path.relpath(path, root)] = blank_comments_and_strings(f.read())
    tags = run_ctags(root)

    # Types declared inside a function body, whose members are nobody else's business.
    local_types = {t["scope"] + "::" + t["name"] for t in tags
                   if t.get("scopeKind") == "function" and t.get("kind") in ("class", "struct")}
    local_types |= {t["name"] for t in tags
                    if t.get("scopeKind") == "function" and t.get("kind") in ("class", "struct")}

    # Bodies of each class's member functions, per file, for "outside their class".
    bodies = collections.defaultdict(list)  # class name -> [(path, first, last)]
    for t in tags:
        if t.get("kind") == "function" and t.get("scopeKind") in ("class", "struct") and "end" in t:
            bodies[t["scope"]].append((t["path"], t["line"], t["end"]))

    # --- public data members of engine classes -------------------------------------------
    # Plain aggregates: no base class, no member function but constructors.
    def full_name(t):
        scope = t.get("scope")
        return scope + "::" + t["name"] if scope and t.get("scopeKind") in ("class", "struct") else t["name"]
    with_methods = set()
    for t in tags:
        if (t.get("kind") in ("function", "prototype") and t.get("scopeKind") in ("class", "struct")
                and t["name"] != t["scope"].split("::")[-1]):
            with_methods.add(t["scope"])
    plain_aggregates = {full_name(t) for t in tags
                        if t.get("kind") in ("class", "struct") and not t.get("inherits")
                        and full_name(t) not in with_methods}

    tree_all = []
    for t in tags:
        if (t.get("kind") == "member" and t.get("access") == "public"
                and t.get("scopeKind") in ("class", "struct")
                and t["path"].endswith(".h")
                and "static" not in t.get("properties", "")
                and t["scope"] not in local_types):
            tree_all.append(t)
    public_all = [t for t in tree_all if t["path"].startswith("src/dbengine/")]
    public = [t for t in public_all if t["scope"] not in plain_aggregates]
    member_names = {t["name"] for t in tags if t.get("kind") == "member"}

    access_re = re.compile(r"(?<!this)(?:\.|->)\s*([A-Za-z_]\w*)\b(?!\s*\()")
    uses = collections.defaultdict(list)  # name -> [(path, line)]
    for path, text in texts.items():
        for m in access_re.finditer(text):
            uses[m.group(1)].append((path, m.start()))
    line_cache = {}

    def pos_to_line(path, pos):
        starts = line_cache.get(path)
        if starts is None:
            starts = [0] + [i + 1 for i, c in enumerate(texts[path]) if c == "\n"]
            line_cache[path] = starts
        lo, hi = 0, len(starts)
        while lo + 1 < hi:
            mid = (lo + hi) // 2
            if starts[mid] <= pos:
                lo = mid
            else:
                hi = mid
        return lo + 1

    own_ranges = {}

    def own_body(cls, path, line):
        ranges = own_ranges.get(cls)
        if ranges is None:
            ranges = collections.defaultdict(list)
            for owner, spans in bodies.items():
                if owner == cls or owner.startswith(cls + "::"):
                    for p, a, b in spans:
                        ranges[p].append((a, b))
            own_ranges[cls] = ranges
        return any(a <= line <= b for a, b in ranges.get(path, ()))

    def reached_from_outside(fields):
        found = []
        for t in fields:
            cls = t["scope"]
            for path, pos in uses.get(t["name"], ()):
                if not own_body(cls, path, pos_to_line(path, pos)):
                    found.append(t)
                    break
        return found

    tree_reached_all = reached_from_outside(tree_all)
    reached_all = [t for t in tree_reached_all if t["path"].startswith("src/dbengine/")]
    reached = [t for t in reached_all if t["scope"] not in plain_aggregates]
    tree_plain = sum(1 for t in tree_all if t["scope"] in plain_aggregates)
    tree_reached_plain = sum(1 for t in tree_reached_all if t["scope"] in plain_aggregates)

    per_class = collections.Counter(t["scope"] for t in public)
    per_class_reached = collections.Counter(t["scope"] for t in reached)

    f_reaches = 0
    for path, text in texts.items():
        if path.startswith("src/dbengine/"):
            for m in access_re.finditer(text):
                name = m.group(1)
                if re.match(r"F[A-Z]", name) and name in member_names:
                    f_reaches += 1

    # --- catch (...) ---------------------------------------------------------------------
    catch_re = re.compile(r"\bcatch\s*\(\s*\.\.\.\s*\)\s*\{")
    # [handlers, rethrow, swallow, swallow outside destructors]
    catches = {"src": [0, 0, 0, 0], "src/dbengine": [0, 0, 0, 0]}
    rethrow_files = collections.Counter()
    swallow_files = collections.Counter()
    swallow_by_folder = collections.Counter()
    destructors = collections.defaultdict(list)  # path -> [(first, last)]
    for t in tags:
        if t.get("kind") == "function" and "end" in t and t["name"].startswith("~"):
            destructors[t["path"]].append((t["line"], t["end"]))
    for path, text in texts.items():
        for m in catch_re.finditer(text):
            close = matching_brace(text, m.end() - 1)
            body = text[m.end():close].strip()
            rethrows = re.search(r"\bthrow\s*;$", body) is not None
            line = text.count("\n", 0, m.start()) + 1
            in_destructor = any(a <= line <= b for a, b in destructors.get(path, ()))
            for scope in catches:
                if path.startswith(scope + "/"):
                    c = catches[scope]
                    c[0] += 1
                    c[1] += rethrows
                    c[2] += not rethrows
                    c[3] += not rethrows and not in_destructor
            if not rethrows and not in_destructor:
                swallow_by_folder[folder_of(path)] += 1
            if rethrows and path.startswith("src/dbengine/"):
                rethrow_files[path] += 1
            if not rethrows and path.startswith("src/dbengine/"):
                swallow_files[f"{path}:{line}{' (destructor)' if in_destructor else ''}"] += 1

    # --- throws of other types in the engine ---------------------------------------------
    throw_re = re.compile(r"\bthrow\s+(?:std::)?([A-Za-z_][\w:]*)")
    other_throws = collections.Counter()
    for path, text in texts.items():
        if not path.startswith("src/dbengine/"):
            continue
        for m in throw_re.finditer(text):
            kind = m.group(1)
            if kind != "EZORException":
                other_throws[kind] += 1

    # --- hooks, singletons, globals ------------------------------------------------------
    hooks = sorted({t["name"] for t in tags
                    if t.get("kind") in ("prototype", "function") and t["path"].endswith(".h")
                    and t.get("scopeKind") in (None, "namespace") and HOOK_NAME.match(t["name"])})
    singletons = []
    for t in tags:
        if t.get("kind") != "function" or "end" not in t:
            continue
        ret = t.get("typeref", "").replace("typename:", "")
        if not ret.endswith("&") or ret.startswith("const "):
            continue
        lines = texts[t["path"]].split("\n")[t["line"] - 1:t["end"]]
        body = "\n".join(lines)
        kind = ret.rstrip("& ").strip()
        if re.search(r"\bstatic\s+" + re.escape(kind.split("::")[-1]) + r"\b", body):
            singletons.append((t.get("scope", "") + "::" if t.get("scope") else "") + t["name"])
    globals_ = collections.Counter()
    globals_by_folder = collections.Counter()
    for t in tags:
        if t.get("kind") != "variable" or t.get("scopeKind") not in (None, "namespace"):
            continue
        pattern = t.get("pattern", "")
        if re.search(r"\b(const|constexpr|constinit\s+const)\b", pattern) or "extern" in t.get("properties", ""):
            continue
        parts = t["path"].split("/")
        folder = "/".join(parts[1:3]) if parts[1] in ("dbengine", "forms", "platform", "import", "retrieval") else parts[1]
        globals_[folder] += 1
        globals_by_folder[folder_of(t["path"])] += 1

    delete_this = sum(len(re.findall(r"\bdelete\s+this\b", text)) for text in texts.values())

    # --- long functions ------------------------------------------------------------------
    functions = {}
    for t in tags:
        if t.get("kind") == "function" and "end" in t:
            name = (t["scope"] + "::" if t.get("scope") and t.get("scopeKind") != "namespace" else "") + t["name"]
            functions[(t["path"], t["line"])] = (t["end"] - t["line"] + 1, name, t["path"])
    long150 = sorted((v for v in functions.values() if v[0] > 150), reverse=True)
    long100 = sorted((v for v in functions.values() if v[0] > 100), reverse=True)

    # --- windows -------------------------------------------------------------------------
    raw = {}
    for path in texts:
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            raw[path] = f.read()
    outside_main = [p for p in texts if not p.startswith("src/forms/mainwindow/")]
    tmain_files = sorted(p for p in outside_main if re.search(r"\bTMain\s*&", texts[p]))
    main_header_files = sorted(p for p in outside_main
                               if re.search(r'#\s*include\s*"(forms/)?mainwindow/MainUnit\.h"', raw[p]))
    find_child_re = re.compile(r'findChild\s*<[^>]*>\s*\(\s*(?:QStringLiteral\s*\(|QString\s*\(|QLatin1String\s*\()?\s*"')
    find_child = [(p, raw[p].count("\n", 0, m.start()) + 1)
                  for p in texts for m in find_child_re.finditer(raw[p])]
    commented_globals = 0
    for t in tags:
        if t.get("kind") != "variable" or t.get("scopeKind") not in (None, "namespace"):
            continue
        pattern = t.get("pattern", "")
        if re.search(r"\b(const|constexpr|constinit\s+const)\b", pattern) or "extern" in t.get("properties", ""):
            continue
        lines = raw[t["path"]].split("\n")
        here = lines[t["line"] - 1] if t["line"] - 1 < len(lines) else ""
        before = lines[t["line"] - 2].strip() if t["line"] >= 2 else ""
        if "//" in here or before.startswith(("//", "*", "/*")) or before.endswith("*/"):
            commented_globals += 1
    forms_long = sorted((v for v in functions.values() if v[0] > 100 and v[2].startswith("src/forms/")),
                        reverse=True)
    forms_order_file = os.path.join(root, "src/forms/folder-order.txt")
    forms_upward = None
    if os.path.exists(forms_order_file):
        order = [l.split("#")[0].strip() for l in open(forms_order_file)]
        order = [l for l in order if l]
        rank = {f: i for i, f in enumerate(order)}
        forms_upward = collections.Counter()
        inc_re = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
        for p in texts:
            if not p.startswith("src/forms/"):
                continue
            here = p.split("/")[2]
            for m in inc_re.finditer(raw[p]):
                inc = m.group(1)
                target = None
                for cand in (os.path.normpath(os.path.join(os.path.dirname(p), inc)),
                             os.path.normpath(os.path.join("src", inc))):
                    if os.path.exists(os.path.join(root, cand)):
                        target = cand
                        break
                if not target or not target.startswith("src/forms/") or target.count("/") < 3:
                    continue
                there = target.split("/")[2]
                if there != here and rank.get(there, -1) > rank.get(here, -1):
                    forms_upward[f"{here} -> {there}"] += 1

    # --- the ratchet, per folder ----------------------------------------------------------
    taking_main = set(p for p in outside_main if re.search(r"\bTMain\s*[&*]", texts[p])) | set(main_header_files)
    per_folder = collections.defaultdict(lambda: dict.fromkeys(RATCHET_FIGURES, 0))
    for p in taking_main:
        per_folder[folder_of(p)]["tmain"] += 1
    for p, _ in find_child:
        per_folder[folder_of(p)]["findchild"] += 1
    for folder, n in swallow_by_folder.items():
        per_folder[folder]["swallow"] += n
    for folder, n in globals_by_folder.items():
        per_folder[folder]["globals"] += n
    ratchet_long = [(n, re.sub(r"__anon\w+::", "", name), p) for n, name, p in long100]
    for n, name, p in ratchet_long:
        per_folder[folder_of(p)]["long100"] += 1
    if baseline_write:
        with open(baseline_write, "w", encoding="utf-8") as f:
            f.write(RATCHET_HEADER + "\n".join(ratchet_lines(per_folder, ratchet_long)) + "\n")
        print(f"wrote {baseline_write}")
        return 0
    if baseline_check:
        problems = check_ratchet(baseline_check, per_folder, ratchet_long)
        totals = {k: sum(f[k] for f in per_folder.values()) for k in RATCHET_FIGURES}
        print("hygiene figures: " + ", ".join(f"{k} {v}" for k, v in totals.items()))
        for line in problems:
            print(line)
        if problems:
            print(f"{len(problems)} difference(s) from {os.path.relpath(baseline_check, root)}: a figure "
                  "that rose must come down again; where one fell, rewrite the baseline with "
                  "tools/engine_hygiene.py --write-baseline tools/hygiene-baseline.txt")
            return 1
        print("the tree matches the hygiene baseline")
        return 0

    # --- report --------------------------------------------------------------------------
    print(f"public data members in engine header classes: {len(public_all)} "
          f"(without plain aggregates: {len(public)})")
    print(f"  reached from outside their class:           {len(reached_all)} "
          f"(without plain aggregates: {len(reached)})")
    print(f"public data members in header classes of src/: {len(tree_all)} "
          f"(without plain aggregates: {len(tree_all) - tree_plain})")
    print(f"  reached from outside their class:            {len(tree_reached_all)} "
          f"(without plain aggregates: {len(tree_reached_all) - tree_reached_plain})")
    print("  most reached, by class: " + ", ".join(f"{c} {n}" for c, n in per_class_reached.most_common(6)))
    print(f"engine reaches into another object's F-field: {f_reaches}")
    for scope in ("src", "src/dbengine"):
        c = catches[scope]
        print(f"catch (...) in {scope}/: {c[0]} ({c[1]} clean up and rethrow; {c[2]} swallow, "
              f"{c[3]} of them outside destructors)")
    print(f"engine throws of other types than EZORException: {sum(other_throws.values())} of "
          f"{len(other_throws)} types: " + ", ".join(f"{k} {v}" for k, v in other_throws.most_common()))
    print(f"process-wide hooks: {len(hooks)}: {', '.join(hooks)}")
    singletons = sorted({re.sub(r"__anon\w+::", "", s) for s in singletons})
    print(f"singletons: {len(singletons)}: {', '.join(singletons)}")
    print(f"plain globals: {sum(globals_.values())}; by folder: "
          + ", ".join(f"{k} {v}" for k, v in globals_.most_common(8)))
    print(f"delete this: {delete_this}")
    print(f"functions over 150 lines: {len(long150)}; over 100 lines: {len(long100)}")
    long150 = [(n, re.sub(r"__anon\w+::", "", name), p) for n, name, p in long150]
    long100 = [(n, re.sub(r"__anon\w+::", "", name), p) for n, name, p in long100]
    for n, name, path in long150:
        print(f"  {n:4d}  {name}  ({path})")
    print(f"functions over 100 lines in src/forms/: {len(forms_long)}")
    print(f"files outside forms/mainwindow naming TMain&: {len(tmain_files)}; including the main "
          f"window's header: {len(main_header_files)}")
    print(f"findChild with a literal name in src/: {len(find_child)}")
    print(f"plain globals with a comment: {commented_globals} of {sum(globals_.values())}")
    if forms_upward is None:
        print("forms/ sub-folders: no order (src/forms/folder-order.txt missing)")
    else:
        print(f"forms/ sub-folder includes against the order: {sum(forms_upward.values())} in "
              f"{len(forms_upward)} edges" + (": " + ", ".join(f"{k} {v}" for k, v in forms_upward.most_common())
                                             if forms_upward else ""))
    if listing:
        print("functions over 100 lines:")
        for n, name, path in long100:
            print(f"  {n:4d}  {name}  ({path})")
        print("files outside forms/mainwindow naming TMain&:")
        for path in tmain_files:
            print(f"  {path}")
        print("findChild with a literal name:")
        for path, line in find_child:
            print(f"  {path}:{line}")
        print("engine files by clean-up-and-rethrow handlers:")
        for path, n in rethrow_files.most_common():
            print(f"  {n:3d}  {path}")
        print("engine catch (...) handlers that swallow:")
        for where in swallow_files:
            print(f"  {where}")
        print("public data members by class:")
        for c, n in per_class.most_common():
            print(f"  {n:3d}  {c} (reached from outside: {per_class_reached[c]})")


if __name__ == "__main__":
    sys.exit(main())
