#!/usr/bin/env bash
# Takes the README's pictures of the five windows: each program from the build folder on a small
# fixture in a private home, on a display of its own (Xvfb picks a free number) with openbox, in the light style; the window's
# picture (xwd) becomes NAME.png here (ImageMagick's convert). Usage: docs/screenshots/take.sh
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BIN="${BUILD_DIR:-$ROOT/build}/bin"
OUT="$ROOT/docs/screenshots"
WORK=$(mktemp -d)
wm=
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$WORK/display" >"$WORK/xvfb.log" 2>&1 &
xvfb=$!
cleanup() { kill $wm "$xvfb" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$WORK"; }
trap cleanup EXIT
until [ -s "$WORK/display" ]; do kill -0 "$xvfb" || exit 1; sleep 0.1; done
export DISPLAY=":$(head -n1 "$WORK/display")"
until xdpyinfo >/dev/null 2>&1; do kill -0 "$xvfb" || exit 1; sleep 0.1; done
openbox --sm-disable >"$WORK/wm.log" 2>&1 &
wm=$!
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; do sleep 0.1; done

# A private home: settings, the programs' store and temporary files stay in $WORK.
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" XDG_DATA_HOME="$WORK/home/.local/share"
export QY_REGISTRY_DIR="$XDG_CONFIG_HOME/QuilloryCompanions/registry" TMPDIR="$WORK/tmp"
export LANG=C.UTF-8 LC_ALL=C.UTF-8
unset QT_QPA_PLATFORM
mkdir -p "$HOME" "$TMPDIR" "$QY_REGISTRY_DIR"
# Quillory's program: the tests' stand-in
cat >"$QY_REGISTRY_DIR/HKEY_LOCAL_MACHINE.json" <<JSON
{ "Software\\\\Quillory6": { "Program": { "data": "$ROOT/tests/support/quillory-standin.sh", "type": "sz" } } }
JSON

# Fixtures: a zip backup, a camera card, a Thunderbird profile with Zelvane's settings.
backup="$WORK/Backup"
mkdir -p "$backup/Documents/Letters" "$backup/Documents/Photos"
for f in report.odt budget.ods notes.txt; do head -c 20000 /dev/urandom >"$backup/Documents/$f"; done
printf 'Quarterly letter\n' >"$backup/Documents/Letters/letter.txt"
head -c 50000 /dev/urandom >"$backup/Documents/Photos/holiday.jpg"
(cd "$backup" && zip -qr Documents.zip Documents)
card="$WORK/media/Camera/Card/DCIM/100CANON"
mkdir -p "$card"
for i in 1 2 3; do head -c 30000 /dev/urandom >"$card/IMG_000$i.JPG"; done
export QY_DEVICE_DIRS="$WORK/media"
tb="$HOME/.thunderbird"
mkdir -p "$tb/Profiles/b.mail/Mail"
printf '// prefs\n' >"$tb/Profiles/b.mail/prefs.js"
printf '[Profile0]\nName=default\nIsRelative=1\nPath=Profiles/b.mail\nDefault=1\n' >"$tb/profiles.ini"
mkdir -p "$XDG_CONFIG_HOME/Quillory6"
{ printf '\xff\xfe'; printf '[Config]\r\nBackupDirectory=%s\r\nMailProfile=default\r\n' \
    "$HOME/Backup/Mail" | iconv -f UTF-8 -t UTF-16LE; } >"$XDG_CONFIG_HOME/Quillory6/Zelvane.ini"

shot() {  # shot NAME [ARGS...]
  local name=$1; shift
  local err="$WORK/$name.err"
  "$BIN/$name" "$@" 2>"$err" &
  local pid=$! id=""
  for _ in $(seq 600); do
    id=$(sed -n "s/^$name: window \(0x[0-9a-f]*\) shown\$/\1/p" "$err" | head -n 1)
    [ -n "$id" ] && xwininfo -id "$id" 2>/dev/null | grep -q "IsViewable" && break
    kill -0 "$pid" || { cat "$err" >&2; exit 1; }
    sleep 0.1
  done
  [ -n "$id" ] || { echo "$name: no window" >&2; exit 1; }
  xdotool windowactivate --sync "$id" >/dev/null 2>&1 || true
  # a click into the window first: SHOT_CLICK="X Y" (relative to the window)
  if [ -n "${SHOT_CLICK:-}" ]; then
    # shellcheck disable=SC2086
    xdotool mousemove --window "$id" $SHOT_CLICK click 1
  fi
  # taken again until the window has drawn its controls (more than a few colours) and two
  # pictures half a second apart are the same (lists filled in the background are there)
  local last=""
  for _ in $(seq 120); do
    xwd -silent -id "$id" -out "$WORK/$name.xwd"
    local sum; sum=$(md5sum <"$WORK/$name.xwd")
    [ "$(convert "$WORK/$name.xwd" -format %k info:)" -gt 40 ] && [ "$sum" = "$last" ] && break
    last=$sum
    sleep 0.5
  done
  convert "$WORK/$name.xwd" -strip "PNG8:$OUT/$name.png"
  kill -TERM "$pid"; wait "$pid" || true
}

SHOT_CLICK="120 137" shot mendral "$backup/Documents.zip"
shot kavrin
SHOT_CLICK="36 37" shot pholix
shot trovik
shot zelvane
ls -l "$OUT"/*.png
