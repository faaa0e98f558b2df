#!/usr/bin/env python3
"""Runs the header check's parser on planted headers: one complete, two missing an include that a
precompiled header holds. Each must get the verdict it gets without a precompiled header, through a
precompiled header, with the same dependency file."""
import os
import subprocess
import sys
import tempfile

parser, clang, fixtures = sys.argv[1:4]
flags = sys.argv[4:]
cases = {"Complete.h": 0, "NoQtInclude.h": 1, "ListUnincluded.h": 1}


def deps(path):
    with open(path) as f:
        return set(f.read().replace("\\\n", " ").partition(": ")[2].split())


failures = []
with tempfile.TemporaryDirectory() as work:
    env = dict(os.environ, KV_HEADER_CHECK_CLANG=clang)
    for header, expected in cases.items():
        source = os.path.join(work, header + ".cpp")
        with open(source, "w") as f:
            f.write(f'#include "{fixtures}/{header}"\n' * 2)
        quick = subprocess.run([parser] + flags + ["-MD", "-MF", source + ".d", "-c", "-fsyntax-only",
                                                   source], cwd=work, env=env, capture_output=True)
        plain = subprocess.run([clang] + flags + ["-MD", "-MF", source + ".plain.d", "-fsyntax-only",
                                                  source], cwd=work, capture_output=True)
        verdict = 0 if quick.returncode == 0 else 1
        if verdict != expected or (plain.returncode == 0) != (expected == 0):
            failures.append(f"{header}: parser {quick.returncode}, plain clang {plain.returncode}, "
                            f"expected {'pass' if expected == 0 else 'fail'}")
        if expected == 0 and deps(source + ".d") != deps(source + ".plain.d"):
            failures.append(f"{header}: dependency file differs from a parse without precompiled header")
    made = [f for f in os.listdir(os.path.join(work, "header_check", "pch")) if f.endswith(".pch")]
    if len(made) < 2:
        failures.append(f"precompiled headers made: {made} (each planted header should have used one)")
print("\n".join(failures) or "header check parser: all verdicts as without precompiled headers")
sys.exit(1 if failures else 0)
