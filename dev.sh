#!/usr/bin/env bash
# Korvadel developer commands. Everything a fresh Debian machine needs is set up from here.
#   ./dev.sh test [--asan]        install missing packages, build, run every test
#   ./dev.sh run [ARGS...]        install, build and start the program
#   ./dev.sh bench [FILTER]       build and run the benchmark programs
#   ./dev.sh fuzz NAME SECONDS    build a libFuzzer target with clang and run it from its seeds
#                                 (FUZZ_TIMEOUT: seconds one input may take, 25 by default)
# KV_JOBS sets how many compilers and tests run at once (the number of cores by default).
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$(pwd)
JOBS=${KV_JOBS:-$(nproc 2>/dev/null || echo 2)}
# ccache reuses objects built with precompiled headers only when told that the headers' macros and
# time stamps may be trusted; a machine's own ccache.conf need not say so, and keeps what it says.
# Asked after the packages are installed: on a fresh machine ccache arrives with them.
cache_sloppiness() {
    if [ -z "${CCACHE_SLOPPINESS:-}" ] && command -v ccache >/dev/null; then
        local sloppiness
        sloppiness=$(ccache --get-config sloppiness 2>/dev/null || true)
        export CCACHE_SLOPPINESS="${sloppiness:+$sloppiness,}pch_defines,time_macros"
    fi
}

log() { printf '== %s\n' "$*" >&2; }

install_packages() {
    local wanted missing=()
    mapfile -t wanted < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' deps/debian-packages.txt | grep -v '^$')
    # dpkg-query answers for all packages at once, so a machine that has everything is checked quickly.
    local installed
    installed=$(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${wanted[@]}" 2>/dev/null | awk '$2=="installed"{print $1}' || true)
    for p in "${wanted[@]}"; do
        grep -qx -- "$p" <<<"$installed" || missing+=("$p")
    done
    command -v npm >/dev/null || missing+=(npm)
    [ ${#missing[@]} -eq 0 ] && { cache_sloppiness; return 0; }
    log "installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
    cache_sloppiness
}

# configure_and_build DIR [CMAKE OPTIONS...] [-- TARGET]
configure_and_build() {
    local dir=$1; shift
    local opts=() target=()
    while [ $# -gt 0 ]; do
        if [ "$1" = "--" ]; then shift; target=(--target "$@"); break; fi
        opts+=("$1"); shift
    done
    if [ ! -f "$dir/build.ninja" ]; then
        cmake -S "$ROOT" -B "$dir" -G Ninja "${opts[@]}"
    else
        cmake "$dir" "${opts[@]}" >/dev/null
    fi
    cmake --build "$dir" -j "$JOBS" "${target[@]}"
}

# The engine's folders form one order, kept in one list, the folders of src/ another (the
# build's own KV_SRC_FOLDERS), and the windows' families under src/forms/ a third; an include
# against any of them fails the build, but for the edges that the allow lists name, which are listed.
check_include_order() {
    python3 cmake/check_include_order.py src/dbengine/folder-order.txt src/dbengine
    python3 cmake/check_include_order.py --tree src/CMakeLists.txt src --allow src/include-order-allowed.txt
    python3 cmake/check_include_order.py --tree src/forms/folder-order.txt src/forms \
        --allow src/forms/include-order-allowed.txt --prefix forms/
}

# fuzz_seeds NAME DIR: a target's seeds are its own files under fuzz/seeds/NAME and the test
# fixtures in its input format, so that a run starts from real files and not from nothing.
fuzz_seeds() {
    local name=$1 dir=$2
    rm -rf "$dir"; mkdir -p "$dir"
    if [ -d "fuzz/seeds/$name" ]; then cp fuzz/seeds/"$name"/* "$dir"/; fi
    case "$name" in
    rtf_reader|rtf_to_text)
        cp tests/fixtures/core/rtf/*.rtf tests/fixtures/richtext/*.rtf "$dir"/ ;;
    stata_reader|stata_import)
        cp tests/fixtures/stata/*.dta "$dir"/ ;;
    dbf_table)
        # The target reads a 2-byte little-endian table length, the table, then its memo file.
        python3 - tests/fixtures/dbf/peer_vfp.dbf tests/fixtures/dbf/peer_vfp.fpt "$dir/peer_vfp" <<'PY'
import struct, sys
table, memo = (open(p, "rb").read() for p in sys.argv[1:3])
open(sys.argv[3], "wb").write(struct.pack("<H", len(table)) + table + memo)
PY
        ;;
    esac
}

cmd=${1:-test}
[ $# -gt 0 ] && shift
case "$cmd" in
test)
    dir=build; opts=(); timeout=300
    if [ "${1:-}" = "--asan" ]; then dir=build-asan; opts=(-DKV_ASAN=ON -DCMAKE_BUILD_TYPE=Debug); timeout=900; shift; fi
    install_packages
    check_include_order
    configure_and_build "$dir" "${opts[@]}"
    export QT_QPA_PLATFORM=offscreen
    export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
    # Qt's own allocations at exit are not ours to chase.
    export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$ROOT/tests/support/lsan.supp}
    # The engine's tests write through its durable paths, which flush every commit to the disk:
    # that cost more system and waiting time than any other part of a test run, and no test can
    # see it (a test sees what reached the file, never what reached the disk). eatmydata makes
    # the flushes return at once. The sanitizer build keeps them, since its runtime must be the
    # first library a program loads.
    runner=()
    if [ "$dir" = build ] && command -v eatmydata >/dev/null; then runner=(eatmydata); fi
    # Every test has a time limit: the suites carry their own, and this one holds for any test
    # declared without one, so that no hang runs until CI's own limit.
    "${runner[@]}" ctest --test-dir "$dir" --output-on-failure -j "$JOBS" --timeout "$timeout" "$@"
    ;;
run)
    install_packages
    configure_and_build build
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
        echo "No display: run it under a virtual one with: xvfb-run -a ./dev.sh run $*" >&2
        exit 1
    fi
    exec "$ROOT/build/bin/korvadel" "$@"
    ;;
bench)
    install_packages
    configure_and_build build-bench -DKV_BUILD_BENCH=ON -DKV_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=Release
    # Benchmarks that open windows or documents need no display; one program that fails must not keep
    # the others from running, so failures are gathered and named at the end.
    export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
    failed=()
    for b in build-bench/bench/bench_*; do
        [ -x "$b" ] || continue
        log "$b"
        "$b" ${1:+--benchmark_filter="$1"} || failed+=("$(basename "$b")")
    done
    if [ ${#failed[@]} -gt 0 ]; then
        log "failed: ${failed[*]}"
        exit 1
    fi
    ;;
fuzz)
    name=${1:?usage: ./dev.sh fuzz NAME SECONDS}; secs=${2:-60}
    install_packages
    configure_and_build build-fuzz -DKV_BUILD_FUZZ=ON -DKV_BUILD_TESTS=OFF \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -- "fuzz_$name"
    export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$ROOT/tests/support/lsan.supp}
    corpus="build-fuzz/corpus/$name"; mkdir -p "$corpus"
    seeds="build-fuzz/seeds/$name"
    fuzz_seeds "$name" "$seeds"
    # One input that runs longer than the time-out is reported as a hang, with the input kept.
    exec "build-fuzz/fuzz/fuzz_$name" -max_total_time="$secs" -timeout="${FUZZ_TIMEOUT:-25}" \
        -artifact_prefix="build-fuzz/" "$corpus" "$seeds"
    ;;
*)
    echo "usage: ./dev.sh test [--asan] | run [ARGS...] | bench [FILTER] | fuzz NAME SECONDS" >&2
    exit 2
    ;;
esac
