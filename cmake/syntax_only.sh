#!/bin/sh
# Compiler launcher of the header check: runs the compile it is given (through ccache when that
# comes first) with -fsyntax-only in place of "-c" and without "-o FILE", so that a header is
# parsed and checked without code being made, then leaves an empty FILE so that the build sees
# the step done. The dependency file the compiler writes re-runs the check whenever an included
# header changes.
# With "--parser=COMPILER --replace=BUILD_COMPILER" first, COMPILER parses in place of the build's
# C++ compiler: whether a header compiles on its own does not depend on which compiler asks, and
# one that parses faster does the same check for less.
# Each "--env=NAME=VALUE" is set for the compile (and for ccache, when it comes first).
parser=
replace=
while :; do
    case "${1:-}" in
    --parser=*) parser=${1#--parser=}; shift ;;
    --replace=*) replace=${1#--replace=}; shift ;;
    --env=*) export "${1#--env=}"; shift ;;
    *) break ;;
    esac
done
out=
n=$#
i=0
skip=0
while [ $i -lt $n ]; do
    arg=$1
    shift
    i=$((i + 1))
    if [ $skip -eq 1 ]; then
        out=$arg
        skip=0
    elif [ "$arg" = "-o" ]; then
        skip=1
    elif [ -n "$parser" ] && [ "$arg" = "$replace" ]; then
        set -- "$@" "$parser"
    elif [ "$arg" = "-c" ]; then
        set -- "$@" -fsyntax-only
    else
        set -- "$@" "$arg"
    fi
done
"$@" || exit $?
if [ -n "$out" ]; then : > "$out"; fi
