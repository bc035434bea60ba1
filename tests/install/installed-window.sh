#!/bin/sh
# The check of an installed program's shown window (support/run-under-xvfb.sh runs it through
# QY_XVFB_WINDOW_CHECK): writes the window's icon property (_NET_WM_ICON, as the desktop shows
# it) to OUTDIR/icon. Usage: installed-window.sh WINDOW OUTDIR
set -u
xprop -id "$1" _NET_WM_ICON | head -c 300 >"$2/icon"
