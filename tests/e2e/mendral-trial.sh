#!/usr/bin/env bash
# A trial of Mendral as a user meets it: every case that make-backups.sh laid out is restored
# through the window, with the keyboard and the mouse only (xdotool), each into its own new
# folder, and the restored tree is compared with the expected one (contents with diff -r, and the
# files' modification times). Screenshots of every dialog and of the window before and after the
# run go to RESULTS/NAME/*.png: look at them, the trial is what a user sees.
#
#   mendral-trial.sh FIXTURES RESULTS [CASE...]
#
# Needs xdotool and import, and an X server with a window manager in DISPLAY; with TRIAL_DISPLAY
# (":61") the script starts its own Xvfb and openbox there and stops them at the end.
# MENDRAL names the program (default build/bin/mendral of this tree). Prints one line per case,
# "NAME: ok" or "NAME: FAILED (why)", and exits 1 when a case failed.
set -uo pipefail

fixtures=$(cd "${1:?usage: mendral-trial.sh FIXTURES RESULTS [CASE...]}" && pwd)
mkdir -p "${2:?}"
results=$(cd "$2" && pwd)
shift 2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
mendral=${MENDRAL:-$here/../../build/bin/mendral}
if [ -n "${TRIAL_DISPLAY:-}" ]; then
  export DISPLAY=$TRIAL_DISPLAY
  Xvfb "$DISPLAY" -nolisten tcp -screen 0 1280x1024x24 >"$results/xvfb.log" 2>&1 &
  xvfb=$!
  until xdpyinfo >/dev/null 2>&1 || ! kill -0 $xvfb 2>/dev/null; do sleep 0.1; done
  openbox --sm-disable >"$results/openbox.log" 2>&1 &
  wm=$!
  until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window; do sleep 0.1; done
  trap 'kill $wm $xvfb 2>/dev/null' EXIT
fi
: "${DISPLAY:?an X server with a window manager is needed}"

# Places of the controls in the window (980 x 700 on a first start), from its edges; negative
# values count from the right or bottom edge.
src_field=(613 48)
target_field=(435 -146)
restore_button=(-75 -84)
quit_button=(-31 -37)
bak_date=(434 347)
sched_date=(669 149)
# The file list's first row and the row height (selected files; sorted by name).
list_row0=(319 135)
list_step=14
# "zip files" (no mnemonic): on the whole-directory page, and on the page of selected files.
zip_box_dir=(472 526)
zip_box_files=(496 526)

win= pid= shots=0 casedir=
fail() { echo "$1" >>"$casedir/failures"; }

# click X Y: clicks at window coordinates (negative ones from the right or bottom edge).
click() {
  local x=$1 y=$2 w h
  eval "$(xdotool getwindowgeometry --shell "$win" | grep -E '^(WIDTH|HEIGHT)=')"
  w=$WIDTH h=$HEIGHT
  [ "$x" -lt 0 ] && x=$((w + x))
  [ "$y" -lt 0 ] && y=$((h + y))
  activate "$win"
  xdotool mousemove --window "$win" "$x" "$y" click 1
}
# activate ID: raises and focuses a window (xdotool's --sync waits forever for one that is
# active already).
activate() {
  [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ] || timeout 10 xdotool windowactivate --sync "$1"
}
keys() { activate "$win"; xdotool key --clearmodifiers "$@"; }
type_text() { xdotool type --clearmodifiers --delay 8 "$1"; }
fill() { click "$1" "$2"; keys ctrl+a; type_text "$3"; }
shot() {
  shots=$(ls "$casedir"/*.png 2>/dev/null | wc -l)
  import -window root "$casedir/$(printf %02d $((shots + 1)))-$1.png"
}
# The visible windows of the program other than the main window, newest last.
other_windows() {
  xdotool search --onlyvisible --pid "$pid" 2>/dev/null | grep -vx "$win"
}
# wait_until CMD...: polls CMD (up to a minute) while the program runs.
wait_until() {
  local deadline=$(($(date +%s) + 60))
  until "$@"; do
    kill -0 "$pid" 2>/dev/null || return 1
    [ "$(date +%s)" -ge "$deadline" ] && return 1
    sleep 0.2
  done
}
has_dialog() { [ -n "$(other_windows)" ]; }
no_dialog() { [ -z "$(other_windows)" ]; }
# The dialog on top: "ID TITLE".
top_dialog() {
  local id
  id=$(other_windows | tail -n 1)
  [ -n "$id" ] && echo "$id $(xdotool getwindowname "$id")"
}
# answer_dialogs PASSWORD: answers the dialogs of a run until the result was shown: a
# confirmation with Return (Yes, the default), a password prompt (a small dialog under the main
# window's caption) with the password, the result with Return. Every dialog is photographed
# first. Echoes the result dialog's title.
answer_dialogs() {
  local password=$1 d id title result= n=0 last= main h
  main=$(xdotool getwindowname "$win")
  while [ -z "$result" ] && [ $n -lt 30 ]; do
    n=$((n + 1))
    wait_until has_dialog || break
    sleep 0.4
    d=$(top_dialog) || continue
    # The same dialog again: it has not taken the last answer yet (a reused box keeps its id).
    if [ "$d" = "$last" ]; then
      sleep 0.5
      d=$(top_dialog) || continue
      [ "$d" = "$last" ] && continue
    fi
    id=${d%% *} title=${d#* }
    shot "dialog"
    h=$(xdotool getwindowgeometry --shell "$id" | sed -n 's/^HEIGHT=//p')
    activate "$id"
    if [[ $title == Confirm* ]]; then
      xdotool key Return
    elif [ "$title" = "$main" ] && [ "$password" != - ] && [ "${h:-999}" -lt 220 ]; then
      type_text "$password"
      xdotool key Return
    else
      result=$title
      xdotool key Return
    fi
    last=$d
  done
  echo "$result"
}

run_case() {
  local name=$1 way=$2 source=$fixtures/$3 settings=$4 password=$5
  casedir=$results/$name
  rm -rf "$casedir"
  mkdir -p "$casedir/home/.config" "$casedir/home/tmp"
  chmod 700 "$casedir/home"
  shots=0
  local dest="$casedir/restored to"
  env -i PATH=/usr/bin:/bin DISPLAY="$DISPLAY" HOME="$casedir/home" \
    XDG_CONFIG_HOME="$casedir/home/.config" XDG_RUNTIME_DIR="$casedir/home" \
    TMPDIR="$casedir/home/tmp" TZ=UTC LANG=C.UTF-8 QY_TASK_BACKEND=none QY_ANNOUNCE_STARTUP=1 \
    "$mendral" >"$casedir/stdout" 2>"$casedir/stderr" &
  pid=$!
  if ! wait_until grep -q '^mendral: window 0x[0-9a-f]* shown$' "$casedir/stderr"; then
    fail "no window"
    return
  fi
  win=$(($(sed -n 's/^mendral: window \(0x[0-9a-f]*\) shown$/\1/p' "$casedir/stderr" | head -n 1)))
  sleep 0.5

  local word
  if [ "$way" = zip ]; then
    keys alt+z
    wait_until has_dialog
    if [[ " $settings " == *" perdir "* ]]; then
      xdotool key Escape
      wait_until no_dialog
      keys alt+z
      wait_until has_dialog
    fi
    sleep 0.3
    type_text "$source"
    xdotool key Return
    # A password asked on opening (encrypted names).
    sleep 1
    local d
    if d=$(top_dialog) && [[ ${d#* } != "Select zip"* ]]; then
      shot "open-dialog"
      activate "${d%% *}"
      type_text "$password"
      xdotool key Return
    fi
    wait_until no_dialog
  else
    fill "${src_field[@]}" "$source"
    keys Return
    sleep 0.5
    case $way in
      files) keys alt+s ;;
      dir) keys alt+w ;;
      sched) keys alt+f ;;
    esac
    sleep 0.5
  fi
  # The window checks "gz/gze" itself for a folder that holds .gz or .gze files: the box is
  # toggled only where the case wants the other state.
  local gz_shown=0 gz_wanted=0
  if [ "$way" != zip ] && ls -1 "$source" 2>/dev/null | grep -qE '\.(gz|gze)$'; then gz_shown=1; fi
  [[ " $settings " == *" gz "* ]] && gz_wanted=1
  [ $gz_shown = $gz_wanted ] || keys alt+g
  for word in $settings; do
    case $word in
      gz) ;;
      zip) if [ "$way" = files ]; then click "${zip_box_files[@]}"; else click "${zip_box_dir[@]}"; fi ;;
      bak=exclude) keys alt+x ;;
      bak=use) keys alt+u ;;
      date=*)
        local d=${word#date=}
        local typed="${d:8:2} ${d:5:2} ${d:0:4}"
        if [ "$way" = sched ]; then fill "${sched_date[@]}" "$typed"; else fill "${bak_date[@]}" "$typed"; fi
        keys Tab
        ;;
      drive=*) keys alt+y; keys ctrl+a; type_text "${word#drive=}" ;;
    esac
  done
  if [ "$way" = files ] && [[ "$settings" == *select=* ]]; then
    # The names after "select=" up to the end, comma-separated; rows by name order.
    local chosen=${settings#*select=} row first=1 f
    local -a names
    mapfile -t names < <(cd "$source" && ls -1 | LC_ALL=C sort)
    IFS=, read -r -a want <<<"$chosen"
    for f in "${want[@]}"; do
      for row in "${!names[@]}"; do
        [ "${names[$row]}" = "$f" ] || continue
        local y=$((list_row0[1] + row * list_step))
        if [ $first = 1 ]; then
          click "${list_row0[0]}" "$y"
          first=0
        else
          xdotool keydown ctrl
          click "${list_row0[0]}" "$y"
          xdotool keyup ctrl
        fi
      done
    done
  fi
  fill "${target_field[@]}" "$dest"
  keys Escape
  shot "before"
  click "${restore_button[@]}"
  local result
  result=$(answer_dialogs "$password")
  echo "$result" >"$casedir/result-title"
  sleep 0.5
  shot "after"
  # Closed with its quit button (the window manager's Alt+F4 binding may keep the keyboard).
  click "${quit_button[@]}"
  local i
  for i in $(seq 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && { fail "did not close"; kill "$pid"; }
  wait "$pid"
  echo "exit $?" >>"$casedir/stdout"
  cp "$casedir/home/.config/Quillory6/Mendral.log" "$casedir/Mendral.log" 2>/dev/null

  # The comparison: contents, then the files' modification times (whole seconds).
  local expected=$fixtures/$name/expected
  if ! diff -r "$expected" "$dest" >"$casedir/diff" 2>&1; then
    fail "tree differs: $(head -c 300 "$casedir/diff" | tr '\n' ';')"
  fi
  times() { (cd "$1" 2>/dev/null && find . -type f -printf '%P %TY-%Tm-%Td %TH:%TM:%.2TS\n' | LC_ALL=C sort); }
  if ! diff <(times "$expected") <(times "$dest") >"$casedir/times" 2>&1; then
    fail "times differ: $(head -c 300 "$casedir/times" | tr '\n' ';')"
  fi
}

status=0
while IFS=$'\t' read -r name way source settings password; do
  [ "$settings" = - ] && settings=
  if [ $# -gt 0 ] && ! printf '%s\n' "$@" | grep -qx "$name"; then continue; fi
  run_case "$name" "$way" "$source" "$settings" "$password"
  if [ -s "$results/$name/failures" ]; then
    echo "$name: FAILED ($(tr '\n' ' ' <"$results/$name/failures"))"
    status=1
  else
    echo "$name: ok ($(cat "$results/$name/result-title"))"
  fi
done <"$fixtures/cases.tsv"
exit $status
