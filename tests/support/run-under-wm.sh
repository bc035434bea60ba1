#!/bin/sh
# Runs a program on the private X server of the test (DISPLAY), on a desktop with a window manager
# (openbox) and without a notification area: waits until the manager has taken the screen,
# starts the program, waits until the manager has taken a top-level window whose title begins
# with TITLE, writes that window's state as the manager keeps it (xprop WM_STATE and
# _NET_WM_STATE) to OUTDIR/state and the window tree to OUTDIR/tree, and ends the program as the
# session does (SIGTERM). Usage: run-under-wm.sh PROGRAM OUTDIR TITLE [ARGS...]
# Exit: the program's exit code, or 3 (ended before its window came), 4 (no window in time),
# 6 (no window manager in time).
set -u
prog=$1
out=$2
title=$3
shift 3

# The manager names its screen (_NET_SUPPORTING_WM_CHECK) before it enters its event loop and
# drops the map requests that come in between; the start-up command it runs just before the loop
# tells that it manages windows. The command is read by GLib's parser: the path in single quotes.
ready="$out/wm-running"
quoted=$(printf '%s' "$ready" | sed "s/'/'\\\\''/g")
openbox --sm-disable --startup "touch '$quoted'" >"$out/wm.log" 2>&1 &
wm=$!
deadline=$(( $(date +%s) + 60 ))
until [ -e "$ready" ]; do
  if [ "$(date +%s)" -ge "$deadline" ] || ! kill -0 "$wm" 2>/dev/null; then
    echo "no window manager" >&2
    kill "$wm" 2>/dev/null
    exit 6
  fi
  sleep 0.1
done

"$prog" "$@" >"$out/stdout" 2>"$out/stderr" &
pid=$!

# Waits (up to a minute) until the command in $1 succeeds; polls while the program runs.
wait_for() {
  deadline=$(( $(date +%s) + 60 ))
  until eval "$1"; do
    if ! kill -0 "$pid" 2>/dev/null; then echo "the program ended early" >&2; kill "$wm"; exit 3; fi
    if [ "$(date +%s)" -ge "$deadline" ]; then
      echo "timed out: $1" >&2; kill "$pid" "$wm"; exit 4
    fi
    sleep 0.1
  done
}

window_id() {
  xwininfo -root -tree | grep -F "\"$title" | head -n 1 | awk '{print $1}'
}
# The manager has taken the window once it set the window's WM_STATE.
wait_for 'id=$(window_id) && [ -n "$id" ] && xprop -id "$id" WM_STATE 2>/dev/null | grep -q "window state"'
xprop -id "$id" WM_STATE _NET_WM_STATE >"$out/state"
xwininfo -root -tree >"$out/tree"
kill -TERM "$pid"
wait "$pid"
rc=$?
# The close asked for above: every program reports a stop signal as 128 + its number.
[ "$rc" -eq 143 ] && rc=0
kill "$wm" 2>/dev/null
wait "$wm" 2>/dev/null
exit $rc
