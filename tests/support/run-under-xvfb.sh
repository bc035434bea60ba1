#!/bin/sh
# Runs a program on the private X server of the test (DISPLAY), as a user starts it: waits for its
# start-up line and for its window to be mapped, takes the window's picture with xwd, and
# closes it as the session does (SIGTERM). Usage: run-under-xvfb.sh PROGRAM OUTDIR [ARGS...]
# The program writes "NAME: window 0x... shown" to standard error (asked for with
# QY_ANNOUNCE_STARTUP), NAME being its file name.
# Exit: the program's exit code (0 when it ended by that close: 128 + SIGTERM, as every program
# reports a stop signal), or 3 (ended before its window showed), 4 (no window in time),
# 5 (no picture), 6 (the caller's check failed). A caller's check of the shown window:
# QY_XVFB_WINDOW_CHECK names a script that runs with the window's id and OUTDIR before the close.
set -u
prog=$1
out=$2
shift 2
name=$(basename "$prog")
QY_ANNOUNCE_STARTUP=1 "$prog" "$@" >"$out/stdout" 2>"$out/stderr" &
pid=$!

# Waits (up to a minute) until the command in $1 succeeds; polls while the program runs.
wait_for() {
  deadline=$(( $(date +%s) + 60 ))
  until eval "$1"; do
    if ! kill -0 "$pid" 2>/dev/null; then echo "the program ended early" >&2; exit 3; fi
    if [ "$(date +%s)" -ge "$deadline" ]; then echo "timed out: $1" >&2; kill "$pid"; exit 4; fi
    sleep 0.1
  done
}

wait_for 'grep -q "^$name: window 0x[0-9a-f]* shown$" "$out/stderr"'
id=$(sed -n "s/^$name: window \(0x[0-9a-f]*\) shown\$/\1/p" "$out/stderr" | head -n 1)
wait_for 'xwininfo -id "$id" 2>/dev/null | grep -q "Map State: IsViewable"'
xwininfo -root -tree >"$out/tree"
xwd -id "$id" -out "$out/window.xwd" || { kill "$pid"; exit 5; }
if [ -n "${QY_XVFB_WINDOW_CHECK:-}" ]; then
  sh "$QY_XVFB_WINDOW_CHECK" "$id" "$out" || { kill "$pid"; exit 6; }
fi
kill -TERM "$pid"
wait "$pid"
rc=$?
[ "$rc" -eq 143 ] && rc=0
exit $rc
