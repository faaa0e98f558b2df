#!/usr/bin/env bash
# Runs the program on a virtual X display as a user would: the empty window, a second start that
# is refused without touching the first one's files, a project named on the command line, and a
# clean quit each time. Keeps screenshots of the screens in the artifacts folder.
#   xvfb_start_quit.sh PROGRAM ARTIFACTS PROJECT_MAKER
set -euo pipefail
exe=$1
here=$(cd "$(dirname "$0")" && pwd)
artifacts=$2
maker=$3
mkdir -p "$artifacts"
work=$(mktemp -d)
xvfb_pid=
cleanup() {
    for pid in $(jobs -p); do kill -9 "$pid" 2>/dev/null || true; done
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir -p "$work/fb" "$work/home" "$work/config" "$work/data" "$work/cache" "$work/run"
chmod 700 "$work/run"
Xvfb -displayfd 3 -screen 0 1280x800x24 -fbdir "$work/fb" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "the virtual display did not start"

export DISPLAY=":$(cat "$work/display")" QT_QPA_PLATFORM=xcb HOME="$work/home" XDG_CONFIG_HOME="$work/config" \
    XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/run"
socket="$work/run/Korvadel5"
settings="$work/config/Halvern/korvadel.ini"
workdir="$work/cache/Halvern/work"

screenshot() {
    sleep 2  # let the window paint
    python3 "$here/xwd_to_png.py" "$work/fb/Xvfb_screen0" "$artifacts/$1.png" || fail "no screenshot $1"
}
wait_for_socket() {
    for _ in $(seq 200); do [ -S "$socket" ] && return 0; sleep 0.1; done
    fail "the program did not start"
}
quit() {  # ends the program as the session's end does, and expects a clean exit
    kill -TERM "$1"
    local rc=0
    wait "$1" || rc=$?
    [ "$rc" -eq 0 ] || fail "the program ended with $rc"
}

# 1. The empty window.
"$exe" >"$work/first.log" 2>&1 &
first=$!
wait_for_socket
screenshot empty-window

# 2. A second start is refused and leaves the first one's working files alone.
[ -d "$workdir" ] || fail "no working folder"
# The first instance clears leftovers when it first activates; the marker must outlast that.
for _ in $(seq 20); do
    echo marker >"$workdir/KVDProj.QRY"
    sleep 1
    [ -f "$workdir/KVDProj.QRY" ] && break
done
"$exe" >"$work/second.log" 2>&1 &
second=$!
sleep 3
screenshot second-start
kill -0 "$first" 2>/dev/null || fail "the first instance ended"
kill -TERM "$second" 2>/dev/null || true
wait "$second" 2>/dev/null || true
[ -f "$workdir/KVDProj.QRY" ] || fail "the second start touched the first one's working files"
[ -S "$socket" ] || fail "the second start took the first one's socket"

quit "$first"
grep -qi '^Left panel=' "$settings" || fail "closing did not write the layout"
[ ! -e "$workdir/KVDProj.QRY" ] || fail "closing left the working files"

# 3. A project named on the command line opens; quitting closes it and remembers it. The project
# is a real one, made by the program's own steps: one case with its document.
"$maker" "$work/make" "$work/Study.hprj" >"$work/make.log" 2>&1 || { cat "$work/make.log" >&2; fail "no project to open"; }
before=$(sha256sum "$work/Study.hprj")
"$exe" "kvd:$work/Study.hprj" >"$work/third.log" 2>&1 &
third=$!
wait_for_socket
# The window's title names the open project once it is open.
opened=
for _ in $(seq 100); do
    if xwininfo -root -tree 2>/dev/null | grep -q '"Korvadel - Study.hprj"'; then opened=1; break; fi
    sleep 0.1
done
[ -n "$opened" ] || { xwininfo -root -tree >&2 || true; cat "$work/third.log" >&2; fail "the project did not open"; }
[ -f "$workdir/KVDProj.DBF" ] || fail "the project's case table is not in the working folder"
[ -f "$workdir/KVDProj.SUP" ] || fail "the project's support database is not in the working folder"
screenshot open-project
quit "$third"
grep -q "Study.hprj" "$settings" || fail "the project is not among the recent ones"
[ ! -e "$workdir/KVDProj.DBF" ] || fail "closing left the project's working files"
# Nothing was changed, so closing asked nothing and wrote nothing.
[ "$(sha256sum "$work/Study.hprj")" = "$before" ] || fail "closing an unchanged project rewrote it"
echo "screenshots in $artifacts"
