#!/bin/sh
# The check of an installed program's shown window (support/run-under-xvfb.sh runs it through
# QY_XVFB_WINDOW_CHECK): writes the window's icon property (_NET_WM_ICON, as the desktop shows
# it) to OUTDIR/icon, then presses F1 in the window and waits (up to a minute) until the browser,
# a stand-in that writes what it was asked to open to $QY_OPENED, was started.
# Usage: installed-window.sh WINDOW OUTDIR
set -u
xprop -id "$1" _NET_WM_ICON | head -c 300 >"$2/icon"
xdotool windowfocus --sync "$1" key F1 || exit 1
deadline=$(( $(date +%s) + 60 ))
until [ -s "$QY_OPENED" ]; do
  if [ "$(date +%s)" -ge "$deadline" ]; then echo "no help was opened" >&2; exit 1; fi
  sleep 0.1
done
